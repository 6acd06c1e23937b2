// The buffer functions: the script interface to the buffer table, and the
// asynchronous save and load of buffer contents in named groups.
#include "Function/Function_Services.h"
#include "Code/Code_Args.h"
#include "Buffer/Buffer_Standard.h"
#include "Code/Code_Error.h"
#include "Code/Code_Function.h"
#include "Code/Code_ScriptError.h"
#include "DS/DS_Map.h"
#include "Networking/Net_Services.h"
#include "Platform/Platform_File.h"
#include "Platform/Platform_Console.h"
#include "Platform/Platform_Memory.h"
#include "Platform/Platform_StopWatch.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace
{
// Largest size a script may give a buffer.
constexpr double kMaxScriptBufferSize = 0x40000000;

// A real truncated toward zero into the 32-bit range (NaN gives 0).
int Int(double d)
{
    // NaN has to be caught first: every ordered comparison with it is false, so it would slip past
    // both bounds to the cast, where its conversion is undefined.
    if (!(d == d)) return 0;
    // The bounds are tested on the double because casting a value outside the int range is
    // undefined. 3e9 gives 2147483647, and -2.9 passes both tests and gives -2.
    if (d >= 2147483647.0) return 2147483647;
    if (d <= -2147483648.0) return static_cast<int>(-2147483647 - 1);
    return static_cast<int>(d);
}

// Frees whatever the result holds before overwriting it. Handlers rely on this to set their
// failure value first and replace it later, so that each early return leaves a defined result.
void SetReal(SValue* result, double d)
{
    Value_Free(result);
    Value_SetReal(result, d);
}

// Checks the count and that every argument whose bit is set in realMask is a
// real and every one in stringMask is a string; reports the failure with the
// given prefix and returns false.
bool CheckArgs(const char* prefix, int argc, const SValue* args, int count, unsigned realMask,
               unsigned stringMask)
{
    std::string p = prefix;
    // The count must match exactly, neither fewer nor more. After a true return, positions 0 to
    // count - 1 can be read without going past the arguments given.
    if (argc != count)
    {
        Error_ShowRuntime((p + "Illegal argument count").c_str(), false);
        return false;
    }
    for (int i = 0; i < count; ++i)
    {
        // Bit i of a mask stands for argument i. Masks 13 (binary 1101) and 2 (binary 0010) ask
        // for reals at 0, 2 and 3 and a string at 1. An argument in neither mask passes with any
        // kind, and the caller must check it itself.
        bool bad = ((realMask >> i & 1) && !Arg_IsReal(argc, args, i)) ||
                   ((stringMask >> i & 1) && !Arg_IsString(argc, args, i));
        if (bad)
        {
            Error_ShowRuntime((p + "Illegal argument type").c_str(), false);
            return false;
        }
    }
    return true;
}

// The buffer of the first argument, reporting an unresolved index.
IBuffer* BufferArg(const char* prefix, int argc, const SValue* args)
{
    // The index is truncated like any other number, so 2.7 looks up buffer 2. The null return is
    // already reported; callers only have to stop.
    IBuffer* b = Buffer_Get(Int(Arg_Real(argc, args, 0)));
    if (b == nullptr) Error_ShowRuntime((std::string(prefix) + "Illegal Buffer Index").c_str(), false);
    return b;
}

// The result stays -1 unless all checks pass, after which it is whatever Buffer_CreateOfKind
// returns.
void F_BufferCreate(SValue* result, CInstance*, CInstance*, int argc, SValue* args)
{
    SetReal(result, -1);
    if (!CheckArgs("buffer_create: ", argc, args, 3, 7, 0)) return;
    // The limits are compared as reals, before Int truncates or clamps. So 0.5 is refused here
    // instead of becoming a size of 0, and 5e9 is refused instead of being clamped to the largest
    // int.
    if (Arg_Real(argc, args, 0) < 1 || Arg_Real(argc, args, 0) > kMaxScriptBufferSize)
    {
        Error_ShowRuntime("buffer_create: Illegal size", false);
        return;
    }
    if (Arg_Real(argc, args, 2) < 1 || Arg_Real(argc, args, 2) > 1024)
    {
        Error_ShowRuntime("buffer_create: Illegal alignment size", false);
        return;
    }
    SetReal(result, Buffer_CreateOfKind(Int(Arg_Real(argc, args, 0)), Int(Arg_Real(argc, args, 1)),
                                        Int(Arg_Real(argc, args, 2))));
}

// The index is not looked up through BufferArg, so this handler itself reports no unresolved one.
// The result is 0 either way.
void F_BufferDelete(SValue* result, CInstance*, CInstance*, int argc, SValue* args)
{
    SetReal(result, 0);
    if (!CheckArgs("", argc, args, 1, 1, 0)) return;
    Buffer_Delete(Int(Arg_Real(argc, args, 0)));
}

void F_BufferWrite(SValue* result, CInstance*, CInstance*, int argc, SValue* args)
{
    SetReal(result, -1);
    // Mask 3 covers only the index and the type. The third argument is left out because the kind
    // it must have depends on the type, which is tested below.
    if (!CheckArgs("", argc, args, 3, 3, 0)) return;
    IBuffer* b = BufferArg("", argc, args);
    if (b == nullptr) return;
    int type = Int(Arg_Real(argc, args, 1));
    // The string type needs a string value and every other type needs a real. The test comes
    // before Write so that a mismatched record never reaches the buffer.
    if (type == eBuffer_String ? !Arg_IsString(argc, args, 2) : !Arg_IsReal(argc, args, 2))
    {
        Error_ShowRuntime("Wrong ztl type for buffer type", false);
        return;
    }
    SetReal(result, b->Write(type, Arg_Record(argc, args, 2)));
}

void F_BufferRead(SValue* result, CInstance*, CInstance*, int argc, SValue* args)
{
    SetReal(result, 0);
    if (!CheckArgs("", argc, args, 2, 3, 0)) return;
    IBuffer* b = BufferArg("", argc, args);
    // Read stores the value in the result itself. The 0 set at the start is what a script sees
    // after a wrong call or an unresolved buffer.
    if (b != nullptr) b->Read(Int(Arg_Real(argc, args, 1)), result);
}

void F_BufferPeek(SValue* result, CInstance*, CInstance*, int argc, SValue* args)
{
    SetReal(result, 0);
    if (!CheckArgs("", argc, args, 3, 7, 0)) return;
    IBuffer* b = BufferArg("", argc, args);
    if (b != nullptr) b->Peek(Int(Arg_Real(argc, args, 1)), Int(Arg_Real(argc, args, 2)), result);
}

// Mask 15 requires all four arguments to be real, the value included. buffer_write, by contrast,
// also takes a string when the type calls for one.
void F_BufferPoke(SValue* result, CInstance*, CInstance*, int argc, SValue* args)
{
    SetReal(result, 0);
    if (!CheckArgs("", argc, args, 4, 15, 0)) return;
    IBuffer* b = BufferArg("", argc, args);
    if (b != nullptr)
        b->Poke(Int(Arg_Real(argc, args, 1)), Int(Arg_Real(argc, args, 2)), Arg_Record(argc, args, 3));
}

void F_BufferSeek(SValue* result, CInstance*, CInstance*, int argc, SValue* args)
{
    SetReal(result, -1);
    if (!CheckArgs("", argc, args, 3, 7, 0)) return;
    IBuffer* b = BufferArg("", argc, args);
    if (b != nullptr) SetReal(result, b->Seek(Int(Arg_Real(argc, args, 1)), Int(Arg_Real(argc, args, 2))));
}

// Passes 0 and -1 for the two numbers that buffer_save_ext takes from the script.
void F_BufferSave(SValue* result, CInstance*, CInstance*, int argc, SValue* args)
{
    SetReal(result, 0);
    if (!CheckArgs("", argc, args, 2, 1, 2)) return;
    IBuffer* b = BufferArg("", argc, args);
    if (b != nullptr) b->Save(Arg_TextOrEmpty(argc, args, 1), 0, -1);
}

void F_BufferSaveExt(SValue* result, CInstance*, CInstance*, int argc, SValue* args)
{
    SetReal(result, 0);
    // Mask 13 with string mask 2: a buffer index, a file name, then two numbers.
    if (!CheckArgs("", argc, args, 4, 13, 2)) return;
    IBuffer* b = BufferArg("", argc, args);
    if (b != nullptr)
        b->Save(Arg_TextOrEmpty(argc, args, 1), Int(Arg_Real(argc, args, 2)), Int(Arg_Real(argc, args, 3)));
}

// A new grow buffer filled by the given step; it takes a slot only when the step succeeds.
template <typename Fill> void LoadNew(SValue* result, Fill fill)
{
    // The new buffer belongs to this function until Buffer_AddToTable takes it. The fill step gets
    // a plain pointer and returns 0 for failure.
    auto* b = new Buffer_Standard();
    if (fill(b) == 0)
    {
        // No slot refers to the buffer yet, so it has to be deleted here or it would leak. The
        // result is not touched, which is why callers must set their failure value before calling
        // LoadNew.
        delete b;
        Error_ShowRuntime("Cannot load buffer file", false);
        return;
    }
    // The script gets the table index. From here on the buffer is reached and deleted through the
    // table.
    SetReal(result, Buffer_AddToTable(b));
}

void F_BufferLoad(SValue* result, CInstance*, CInstance*, int argc, SValue* args)
{
    SetReal(result, -1);
    if (!CheckArgs("", argc, args, 1, 0, 1)) return;
    const char* name = Arg_TextOrEmpty(argc, args, 0);
    // The lambda captures the name by reference, which is sound because LoadNew runs it before
    // returning and keeps no copy.
    LoadNew(result, [&](IBuffer* b) { return b->Load(name, 0, -1, 0); });
}

// Loads into a buffer that already exists, where buffer_load makes a new one. The third argument
// takes the place of the 0 that buffer_load passes last.
void F_BufferLoadExt(SValue* result, CInstance*, CInstance*, int argc, SValue* args)
{
    SetReal(result, 0);
    if (!CheckArgs("", argc, args, 3, 5, 2)) return;
    IBuffer* b = BufferArg("", argc, args);
    if (b != nullptr) b->Load(Arg_TextOrEmpty(argc, args, 1), 0, -1, Int(Arg_Real(argc, args, 2)));
}

void F_BufferCopy(SValue* result, CInstance*, CInstance*, int argc, SValue* args)
{
    SetReal(result, 0);
    if (!CheckArgs("", argc, args, 5, 31, 0)) return;
    // The source index is argument 0 and the destination index is argument 3. Both are resolved
    // before anything is copied, so one bad index leaves both buffers unchanged.
    IBuffer* source = Buffer_Get(Int(Arg_Real(argc, args, 0)));
    IBuffer* destination = Buffer_Get(Int(Arg_Real(argc, args, 3)));
    if (source == nullptr || destination == nullptr)
    {
        Error_ShowRuntime("Illegal Source Buffer Index", false);
        return;
    }
    // Two equal indexes resolve to the same pointer. Refusing them here means Copy is never called
    // from a script with overlapping ranges of one buffer.
    if (source == destination)
    {
        Error_ShowRuntime("Source and Destination buffers can't be the same", false);
        return;
    }
    source->Copy(Int(Arg_Real(argc, args, 1)), Int(Arg_Real(argc, args, 2)), destination,
                 Int(Arg_Real(argc, args, 4)));
}

// The script's order differs from Fill's: argument 4 is passed second, ahead of arguments 2 and 3.
// Keep this reordering in mind when changing either side.
void F_BufferFill(SValue* result, CInstance*, CInstance*, int argc, SValue* args)
{
    SetReal(result, 0);
    if (!CheckArgs("", argc, args, 5, 31, 0)) return;
    IBuffer* b = BufferArg("", argc, args);
    if (b != nullptr)
        b->Fill(Int(Arg_Real(argc, args, 1)), Int(Arg_Real(argc, args, 4)), Int(Arg_Real(argc, args, 2)),
                Arg_Record(argc, args, 3), -1, true);
}

void F_BufferGetSize(SValue* result, CInstance*, CInstance*, int argc, SValue* args)
{
    SetReal(result, -1);
    if (!CheckArgs("", argc, args, 1, 1, 0)) return;
    IBuffer* b = BufferArg("", argc, args);
    if (b != nullptr) SetReal(result, b->m_Size);
}

// Reads the position without moving it. Since a failed call gives -1, a script can tell it from a
// position of 0.
void F_BufferTell(SValue* result, CInstance*, CInstance*, int argc, SValue* args)
{
    SetReal(result, -1);
    if (!CheckArgs("", argc, args, 1, 1, 0)) return;
    IBuffer* b = BufferArg("", argc, args);
    if (b != nullptr) SetReal(result, b->m_Pos);
}

// Size 0 is let through, although buffer_create asks for at least 1. A fraction is dropped, so
// 10.9 resizes to 10, and NaN fails the first comparison and changes nothing.
void F_BufferResize(SValue* result, CInstance*, CInstance*, int argc, SValue* args)
{
    SetReal(result, 0);
    if (!CheckArgs("", argc, args, 2, 3, 0)) return;
    IBuffer* b = BufferArg("", argc, args);
    // Negative and absurd sizes leave the buffer as it is.
    if (b != nullptr && Arg_Real(argc, args, 1) >= 0 && Arg_Real(argc, args, 1) <= kMaxScriptBufferSize)
        b->Resize(Int(Arg_Real(argc, args, 1)));
}

// Default for the two hash functions, so that a script gets a string even from a failed call and
// can go on using the result as text.
void EmptyText(SValue* result)
{
    Value_Free(result);
    Value_SetString(result, "");
}

void F_BufferMD5(SValue* result, CInstance*, CInstance*, int argc, SValue* args)
{
    EmptyText(result);
    if (!CheckArgs("", argc, args, 3, 7, 0)) return;
    IBuffer* b = BufferArg("", argc, args);
    if (b != nullptr) b->MD5(result, Int(Arg_Real(argc, args, 1)), Int(Arg_Real(argc, args, 2)));
}

void F_BufferSHA1(SValue* result, CInstance*, CInstance*, int argc, SValue* args)
{
    EmptyText(result);
    if (!CheckArgs("", argc, args, 3, 7, 0)) return;
    IBuffer* b = BufferArg("", argc, args);
    if (b != nullptr) b->SHA1(result, Int(Arg_Real(argc, args, 1)), Int(Arg_Real(argc, args, 2)));
}

// Here the failure value is the real -1, not an empty string as for the hashes, so an empty
// encoding can be told from a failed call.
void F_BufferBase64Encode(SValue* result, CInstance*, CInstance*, int argc, SValue* args)
{
    SetReal(result, -1);
    if (!CheckArgs("", argc, args, 3, 7, 0)) return;
    IBuffer* b = BufferArg("", argc, args);
    if (b != nullptr) b->Base64Encode(result, Int(Arg_Real(argc, args, 1)), Int(Arg_Real(argc, args, 2)));
}

// Decodes into a new buffer through LoadNew. If the decoder returns 0, no slot is taken, the error
// is reported and the result stays -1.
void F_BufferBase64Decode(SValue* result, CInstance*, CInstance*, int argc, SValue* args)
{
    SetReal(result, -1);
    if (!CheckArgs("", argc, args, 1, 0, 1)) return;
    const char* text = Arg_TextOrEmpty(argc, args, 0);
    LoadNew(result, [&](IBuffer* b) { return b->Base64Decode(text, 0, -1); });
}

// Decodes into an existing buffer at the place given by argument 2, where buffer_base64_decode
// passes 0.
void F_BufferBase64DecodeExt(SValue* result, CInstance*, CInstance*, int argc, SValue* args)
{
    SetReal(result, 0);
    if (!CheckArgs("", argc, args, 3, 5, 2)) return;
    IBuffer* b = BufferArg("", argc, args);
    if (b != nullptr) b->Base64Decode(Arg_TextOrEmpty(argc, args, 1), Int(Arg_Real(argc, args, 2)), -1);
}

void F_BufferSizeOf(SValue* result, CInstance*, CInstance*, int argc, SValue* args)
{
    SetReal(result, -1);
    if (!CheckArgs("", argc, args, 1, 1, 0)) return;
    SetReal(result, Buffer_SizeOf(Int(Arg_Real(argc, args, 0))));
}

// Gives the address of the buffer's own bytes, not of a copy, so it is good only while the buffer
// keeps that storage. A failed call gives a null pointer.
void F_BufferGetAddress(SValue* result, CInstance*, CInstance*, int argc, SValue* args)
{
    Value_Free(result);
    Value_SetPointer(result, nullptr);
    if (!CheckArgs("buffer_get_address: ", argc, args, 1, 1, 0)) return;
    IBuffer* b = BufferArg("buffer_get_address: ", argc, args);
    if (b != nullptr) Value_SetPointer(result, b->m_pData);
}

void F_BufferGetSurface(SValue* result, CInstance*, CInstance*, int argc, SValue* args)
{
    SetReal(result, -1);
    const char* prefix = "Error in buffer_get_surface(): ";
    if (!CheckArgs(prefix, argc, args, 5, 31, 0)) return;
    IBuffer* b = BufferArg(prefix, argc, args);
    if (b == nullptr) return;
    int surface = Int(Arg_Real(argc, args, 1));
    // The surface check goes through a function pointer that may be unset. It is tested first, and
    // with no check installed every surface counts as missing.
    if (g_BufferSurface.exists == nullptr || !g_BufferSurface.exists(surface))
    {
        Error_ShowRuntime("Error in buffer_get_surface(): surface does not exist", false);
        return;
    }
    b->GetSurface(surface, Int(Arg_Real(argc, args, 2)), Int(Arg_Real(argc, args, 3)),
                  Int(Arg_Real(argc, args, 4)));
}

void F_BufferSetSurface(SValue* result, CInstance*, CInstance*, int, SValue*)
{
    SetReal(result, -1);
    Error_ShowRuntime("Error in buffer_set_surface(): Not yet implemented.", false);
}

// ---------------------------------------------------------------- asynchronous save and load

// One file of a group. Load entries find their buffer again by index and
// serial at the time of the work, so a buffer deleted meanwhile is never
// touched, even when a new buffer has taken its slot.
struct AsyncFileEntry
{
    // Entries form a singly linked list. RecordAsync pushes at the head, so the newest entry comes
    // first.
    AsyncFileEntry* next = nullptr;
    // Used by loads only, together with the index below. Saves leave both at their defaults
    // because they carry their bytes with them.
    uint64_t bufferSerial = 0;
    int bufferIndex = -1;
    char* fileName = nullptr;
    // Used by saves only: the bytes taken from the buffer when the script made the call. The entry
    // owns them and FreeEntries releases them.
    unsigned char* data = nullptr;
    // For a save, the number of bytes actually taken. For a load, the size the script asked for,
    // passed on to Buffer_CopyIn.
    int size = 0;
    int offset = 0;
    uint64_t unmade = 0; // a save's mark among those not made yet (OS_SaveQueued)
};

// Releases a whole list and does nothing for null. A save dropped before it was made has its mark
// ended here, so it does not stay counted as unmade; loads and finished saves arrive with a mark
// of 0.
void FreeEntries(AsyncFileEntry* e)
{
    while (e != nullptr)
    {
        // The link is read before the entry that holds it is deleted.
        AsyncFileEntry* next = e->next;
        OS_SaveEnded(e->unmade);
        ZK_FREE(e->fileName);
        ZK_FREE(e->data);
        delete e;
        e = next;
    }
}

// One group on its way through the request list. It owns the entries and the name and frees both
// when destroyed. One save flag covers the whole list, so a request holds either saves or loads,
// never a mix.
struct ASYNC_SAVE_LOAD_REQ_CONTEXT : HTTP_REQ_CONTEXT
{
    AsyncFileEntry* m_entries = nullptr;
    char* m_groupName = nullptr;
    bool m_save = false;
    bool m_bufferGone = false; // a load found its buffer deleted: the event reports failure
    ~ASYNC_SAVE_LOAD_REQ_CONTEXT() override
    {
        FreeEntries(m_entries);
        ZK_FREE(m_groupName);
    }
};

// Non-null exactly while a group is open, between buffer_async_group_begin and a successful
// buffer_async_group_end. It is an owned copy of the script's text.
char* g_GroupName = nullptr;
// Entries recorded but not yet handed to a request. RecordAsync refuses to mix the kinds, so at
// most one of these two lists holds anything.
AsyncFileEntry* g_PendingSaves = nullptr;
AsyncFileEntry* g_PendingLoads = nullptr;

// Does all the file work of a group in one call and sets status 7 at the end. The test at the top
// makes a second call harmless, which matters because Buffer_WriteQueuedSaves can also run it.
void AsyncGroup_Work(HTTP_REQ_CONTEXT* request)
{
    auto* r = static_cast<ASYNC_SAVE_LOAD_REQ_CONTEXT*>(request);
    if (r->m_status == 7) return;
    if (r->m_save)
    {
        char folder[1025];
        File_SavePath(folder, sizeof folder, r->m_groupName);
        for (AsyncFileEntry* e = r->m_entries; e != nullptr; e = e->next)
        {
            std::string path = std::string(folder) + "/" + e->fileName;
            if (folder[0] != '\0') File_WriteToSave(path.c_str(), e->data, static_cast<size_t>(e->size));
            OS_SaveEnded(e->unmade);
            // Clearing the mark keeps FreeEntries from ending the same one again when the request
            // is destroyed.
            e->unmade = 0;
        }
    }
    else
    {
        for (AsyncFileEntry* e = r->m_entries; e != nullptr; e = e->next)
        {
            IBuffer* b = Buffer_GetSame(e->bufferIndex, e->bufferSerial);
            if (b == nullptr)
            {
                // One deleted buffer makes the whole group report failure, but the loop goes on
                // and the remaining files are still loaded.
                r->m_bufferGone = true;
                continue;
            }
            std::string name = std::string(r->m_groupName) + "/" + e->fileName;
            size_t length = 0;
            // A file in the save area wins over one of the same name in the bundle, so a game can
            // ship a default file and later replace it with its own.
            unsigned char* data = File_ExistsSave(name.c_str()) ? File_LoadFromSave(name.c_str(), &length)
                                                                : File_LoadFromBundle(name.c_str(), &length);
            if (data == nullptr) continue;
            // The length is checked before it is narrowed to int; the limit of 0x40000000 fits. An
            // empty file or one above the limit leaves the buffer as it was.
            if (length > 0 && length <= static_cast<size_t>(kMaxScriptBufferSize))
                Buffer_CopyIn(b, data, static_cast<int>(length), 0, e->size, e->offset, true, false, false);
            // The loaded bytes belong to this loop and are freed whether or not they were copied
            // in.
            ZK_FREE(data);
        }
    }
    r->m_status = 7;
}

// Builds the map for the script's event from the request's id and a status of 1, or 0 if a buffer
// was gone. It uses the flag that AsyncGroup_Work leaves behind, so it must run after the work.
int AsyncGroup_Result(HTTP_REQ_CONTEXT* request, void*, int* mapIndex)
{
    const bool failed = static_cast<ASYNC_SAVE_LOAD_REQ_CONTEXT*>(request)->m_bufferGone;
    DsMapPair pairs[2] = {{"id", static_cast<double>(request->m_id), nullptr},
                          {"status", failed ? 0.0 : 1.0, nullptr}};
    *mapIndex = DsMap_FromPairs(2, pairs);
    return 72;
}

int MakeRequest(AsyncFileEntry** pending, bool save, const char* groupName)
{
    auto* r = new ASYNC_SAVE_LOAD_REQ_CONTEXT();
    // The list changes owner here. The caller's head is then cleared, so that the next group
    // starts empty and no entry is freed twice.
    r->m_entries = *pending;
    *pending = nullptr;
    // The request needs its own copy: buffer_async_group_end frees the group name right after this
    // call, and the "default" passed outside a group is a literal that must not be freed.
    r->m_groupName = ZK_STRDUP(groupName);
    r->m_save = save;
    r->m_pProcess = AsyncGroup_Result;
    int id = Http_AddRequest(r);
    r->m_pStep = AsyncGroup_Work;
    return id;
}

// The asynchronous functions check their arguments as every buffer function
// does (a wrong count or kind is reported, not fatal, and gives the default
// result) before reading them, so a wrong call records nothing.
void F_BufferAsyncGroupBegin(SValue* result, CInstance*, CInstance*, int argc, SValue* args)
{
    SetReal(result, 0);
    if (!CheckArgs("", argc, args, 1, 0, 1)) return;
    // A second begin is refused and the open group keeps its name and entries.
    if (g_GroupName != nullptr)
    {
        VM_Error("only one buffer group at a time");
        return;
    }
    g_GroupName = ZK_STRDUP(Arg_TextOrEmpty(argc, args, 0));
}

void F_BufferAsyncGroupEnd(SValue* result, CInstance*, CInstance*, int argc, SValue* args)
{
    SetReal(result, -1);
    if (!CheckArgs("", argc, args, 0, 0, 0)) return;
    if (g_GroupName == nullptr)
    {
        VM_Error("no matching buffer_group_begin");
        return;
    }
    int id = -1;
    // Only one of the lists can hold entries, so the order of these tests does not decide anything
    // between saves and loads.
    if (g_PendingLoads != nullptr)
        id = MakeRequest(&g_PendingLoads, false, g_GroupName);
    else if (g_PendingSaves != nullptr)
        id = MakeRequest(&g_PendingSaves, true, g_GroupName);
    else
    {
        VM_Error("no content in group to save");
        return;
    }
    // Must come after MakeRequest, which reads the name. Setting it to null closes the group and
    // lets the next begin through.
    ZK_FREE(g_GroupName);
    g_GroupName = nullptr;
    SetReal(result, id);
}

// Records a save or load entry; returns the request id outside a group.
void RecordAsync(SValue* result, int argc, SValue* args, bool save)
{
    // Inside a group this -1 is also the answer of a successful call, since the one id for all
    // entries comes from buffer_async_group_end.
    SetReal(result, -1);
    // (buffer, file name, offset, size)
    if (!CheckArgs("", argc, args, 4, 0xD, 0x2)) return;
    // Tested before anything is allocated, so a refused call leaves the pending list as it was.
    if ((save && g_PendingLoads != nullptr) || (!save && g_PendingSaves != nullptr))
    {
        VM_Error("mixing async save and loads in the same group");
        return;
    }
    int index = Int(Arg_Real(argc, args, 0));
    IBuffer* b = Buffer_Get(index);
    if (b == nullptr)
    {
        Error_ShowRuntime("Illegal Buffer Index", false);
        return;
    }
    auto* e = new AsyncFileEntry();
    e->fileName = ZK_STRDUP(Arg_TextOrEmpty(argc, args, 1));
    e->offset = Int(Arg_Real(argc, args, 2));
    e->size = Int(Arg_Real(argc, args, 3));
    if (save)
    {
        // The bytes are taken now; later changes to the buffer do not reach the file.
        int length = 0;
        b->GetRange(&e->data, &length, e->offset, e->size);
        // The requested size is replaced by the length GetRange reports, so the later write uses
        // the size of the bytes really held.
        e->size = length;
        // Registers the save under the group and file name, for example "default/a.sav" outside a
        // group. The mark lasts until the file work or FreeEntries ends it.
        e->unmade = OS_SaveQueued(
            (std::string(g_GroupName != nullptr ? g_GroupName : "default") + "/" + e->fileName).c_str());
    }
    else
    {
        e->bufferSerial = Buffer_Serial(index);
        e->bufferIndex = index;
    }
    // Pointing at the list head lets the push below and MakeRequest serve both kinds, and lets
    // MakeRequest clear the right global.
    AsyncFileEntry** pending = save ? &g_PendingSaves : &g_PendingLoads;
    e->next = *pending;
    *pending = e;
    // With no group open, the entry just recorded becomes a request of its own at once and its id
    // is the result.
    if (g_GroupName == nullptr) SetReal(result, MakeRequest(pending, save, "default"));
}

void F_BufferSaveAsync(SValue* result, CInstance*, CInstance*, int argc, SValue* args)
{
    RecordAsync(result, argc, args, true);
}

void F_BufferLoadAsync(SValue* result, CInstance*, CInstance*, int argc, SValue* args)
{
    RecordAsync(result, argc, args, false);
}
} // namespace

// Drops an open group and all it has recorded, without making the saves. Requests already handed
// over own their lists and are not affected. The globals are set to null, so it can be called
// again or followed by a new group.
void Buffer_ClearAsyncPending()
{
    ZK_FREE(g_GroupName);
    g_GroupName = nullptr;
    FreeEntries(g_PendingSaves);
    g_PendingSaves = nullptr;
    FreeEntries(g_PendingLoads);
    g_PendingLoads = nullptr;
}

void Buffer_WriteQueuedSaves()
{
    // The list also holds requests of other kinds, so the cast picks out the save and load ones,
    // and loads and inactive requests are passed over. The work is done here, before the function
    // returns.
    for (HTTP_REQ_CONTEXT* r = g_pHttpRequests; r != nullptr; r = r->m_pNext)
        if (auto* save = dynamic_cast<ASYNC_SAVE_LOAD_REQ_CONTEXT*>(r);
            save != nullptr && save->m_save && r->m_active)
            AsyncGroup_Work(save);
    if (g_GroupName == nullptr || g_PendingSaves == nullptr) return;
    // A group never ended holds saves the game asked for that no one makes.
    std::vector<const char*> names; // newest first
    // The names are borrowed from the entries, which stay in place for the rest of this function.
    for (const AsyncFileEntry* e = g_PendingSaves; e != nullptr; e = e->next)
        names.push_back(e->fileName);
    const size_t count = names.size();
    // Group "slot" with saves a and b gives: The save group "slot" was not ended: its 2 saves were
    // not made: slot/a, slot/b.
    std::string text = "The save group \"" + std::string(g_GroupName) + "\" was not ended: its " +
                       std::to_string(count) + (count == 1 ? " save was" : " saves were") + " not made: ";
    // The list is newest first, so indexing from the back names the saves in the order the game
    // asked for them: with three names, i = 0 takes names[2].
    for (size_t i = 0; i < count && i < size_t(kSavesNamed); ++i)
        text += std::string(i > 0 ? ", " : "") + g_GroupName + "/" + names[count - 1 - i];
    if (count > size_t(kSavesNamed)) text += " and " + std::to_string(count - kSavesNamed) + " more";
    text += ".";
    Console_Tell((text + "\n").c_str());
    // Flushing stdout before writing to stderr keeps the two messages in order when both go to the
    // same terminal.
    std::fflush(stdout);
    std::fprintf(stderr, "zentravik: %s\n", text.c_str());
    std::fflush(stderr);
}

// The number after each handler is its registered argument count. It equals the count that handler
// passes to CheckArgs, where it has such a check, so change the two together.
void InitBufferFunctions()
{
    Function_Add("buffer_create", F_BufferCreate, 3);
    Function_Add("buffer_delete", F_BufferDelete, 1);
    Function_Add("buffer_write", F_BufferWrite, 3);
    Function_Add("buffer_read", F_BufferRead, 2);
    Function_Add("buffer_peek", F_BufferPeek, 3);
    Function_Add("buffer_poke", F_BufferPoke, 4);
    Function_Add("buffer_seek", F_BufferSeek, 3);
    Function_Add("buffer_save", F_BufferSave, 2);
    Function_Add("buffer_save_ext", F_BufferSaveExt, 4);
    Function_Add("buffer_load", F_BufferLoad, 1);
    Function_Add("buffer_load_ext", F_BufferLoadExt, 3);
    Function_Add("buffer_save_async", F_BufferSaveAsync, 4);
    Function_Add("buffer_load_async", F_BufferLoadAsync, 4);
    Function_Add("buffer_async_group_begin", F_BufferAsyncGroupBegin, 1);
    Function_Add("buffer_async_group_end", F_BufferAsyncGroupEnd, 0);
    Function_Add("buffer_copy", F_BufferCopy, 5);
    Function_Add("buffer_fill", F_BufferFill, 5);
    Function_Add("buffer_get_size", F_BufferGetSize, 1);
    Function_Add("buffer_tell", F_BufferTell, 1);
    Function_Add("buffer_resize", F_BufferResize, 2);
    Function_Add("buffer_md5", F_BufferMD5, 3);
    Function_Add("buffer_sha1", F_BufferSHA1, 3);
    Function_Add("buffer_base64_encode", F_BufferBase64Encode, 3);
    Function_Add("buffer_base64_decode", F_BufferBase64Decode, 1);
    Function_Add("buffer_base64_decode_ext", F_BufferBase64DecodeExt, 3);
    Function_Add("buffer_sizeof", F_BufferSizeOf, 1);
    Function_Add("buffer_get_address", F_BufferGetAddress, 1);
    Function_Add("buffer_get_surface", F_BufferGetSurface, 5);
    Function_Add("buffer_set_surface", F_BufferSetSurface, 5);
}
