/*
 * Keeps the game's scripts in two parallel arrays, the objects and their owned names, which share
 * one count. The table is filled from the game file's chunk or from an older stream, then
 * Script_Prepare compiles it, and after that scripts are found by name or index and executed. A
 * slot may be empty, so users of an index check for null as well as for the range. Both loaders
 * start a new code generation once the new table is in place.
 */
#include "Script/Script_Main.h"
#include "Code/Code_Code.h"
#include "Code/Code_Error.h"
#include "Code/Code_Function.h"
#include "Code/VM_Exec.h"
#include "Platform/Platform_String.h"
#include "Code/VM_Instructions.h"
#include "Platform/Platform_Console.h"
#include "Platform/Platform_Memory.h"
#include "Platform/Platform_Stream.h"

#include <cstdio>
#include <cstring>

CScript** g_Scripts = nullptr;
int g_ScriptCount = 0;

namespace
{
char** g_ScriptNames = nullptr;

// Deletes the scripts but keeps the arrays and the count, so the slots can still be walked
// afterwards. With names false the name strings stay allocated too, and a later step has to free
// them.
void FreeTable(bool names)
{
    for (int i = 0; i < g_ScriptCount; ++i)
    {
        delete g_Scripts[i];
        g_Scripts[i] = nullptr;
        if (names)
        {
            ZK_FREE(g_ScriptNames[i]);
            g_ScriptNames[i] = nullptr;
        }
    }
}

// Scripts are found by name for the function registry's lookup.
[[maybe_unused]] const bool s_lookupHooked = (g_FunctionLookup.scriptFind = Script_Find, true);
} // namespace

bool Script_LoadChunk(const uint8_t* chunk, size_t size)
{
    g_FunctionLookup.scriptFind = Script_Find;
    Script_FreeAll();
    if (size < 4)
    {
        DebugConsole->Output("Error on load\nSCPT chunk too short\n");
        return false;
    }
    uint32_t count = VM_ReadU32(chunk);
    // The sum is made in 64 bits: a count of 0x40000000 needs 4 GB of offsets, which 32 bits would
    // wrap to 0 and let through.
    if (4 + 4ull * count > size)
    {
        DebugConsole->Output("Error on load\nSCPT count %u does not fit the chunk\n", count);
        return false;
    }
    // Script_FreeAll left the names in place. They must be freed while g_ScriptCount still holds
    // the old count and before the array is resized.
    for (int i = 0; i < g_ScriptCount; ++i)
        ZK_FREE(g_ScriptNames[i]);
    MemoryManager::SetLengthT(g_Scripts, sizeof(CScript*) * count, __FILE__, __LINE__);
    MemoryManager::SetLengthT(g_ScriptNames, sizeof(char*) * count, __FILE__, __LINE__);
    g_ScriptCount = (int)count;
    VM_NewCodeGeneration(); // script calls resolved before look again
    // All slots are cleared before any record is read, so an early return leaves a table that can
    // be walked and freed.
    for (uint32_t i = 0; i < count; ++i)
    {
        g_Scripts[i] = nullptr;
        g_ScriptNames[i] = nullptr;
    }
    const GameCodeTables& t = g_GameCode;
    for (uint32_t i = 0; i < count; ++i)
    {
        uint32_t off = VM_ReadU32(chunk + 4 + 4 * (size_t)i);
        // Offset 0 marks an absent script; its slot stays null and the later indices do not shift.
        if (off == 0) continue;
        // A record is two 32-bit words, hence the 8 bytes; the wider type keeps an offset near the
        // 32-bit limit from wrapping.
        if (t.file == nullptr || (uint64_t)off + 8 > t.fileLength)
        {
            DebugConsole->Output("Error on load\nScript %u lies outside the file\n", i);
            return false;
        }
        CScript* s = new CScript();
        if (!s->LoadFromChunk(t.file + off, t.fileLength - off))
        {
            delete s;
            DebugConsole->Output("Error on load\nScript %u points outside the file\n", i);
            return false;
        }
        g_Scripts[i] = s;
        // The table keeps its own copy, while the script's name goes on pointing into the game
        // file.
        g_ScriptNames[i] = String_Duplicate(s->GetName());
    }
    return true;
}

namespace
{
// One entry of the stream table: an absent entry leaves the slot empty.
bool LoadStreamEntry(CStream* in, CScript** script, char** name)
{
    // Returns true for an absent entry as well. On a failure after the name was read, the new
    // script and name are already in the caller's slots, and the caller frees them.
    if (in->GetSize() - in->GetPosition() < 4) return false;
    if (!in->ReadBool()) return true;
    if (in->GetSize() - in->GetPosition() < 4) return false;
    char* text = nullptr;
    in->ReadString(&text);
    *name = text != nullptr ? text : String_Duplicate("");
    *script = new CScript();
    (*script)->SetName(*name);
    return (*script)->LoadFromStream(in);
}
} // namespace

bool Script_LoadFromStream(CStream* stream)
{
    // These numbers mean something else in a single script's record: there 400 is the compressed
    // form and 800 the plain one.
    constexpr int32_t kInline = 400, kCompressed = 800;
    if (stream == nullptr || stream->GetSize() - stream->GetPosition() < 8) return false;
    const int32_t version = stream->ReadInt32();
    if (version != kInline && version != kCompressed) return false;
    // The count is bounded by the bytes left before anything is allocated: with 12 bytes
    // remaining, at most 3 entries are accepted.
    const int32_t count = stream->ReadInt32();
    // Every entry takes at least four bytes.
    if (count < 0 || count > (stream->GetSize() - stream->GetPosition()) / 4) return false;
    // The new table is built in local arrays, so damaged data leave the current scripts untouched.
    // The extra element keeps the size above zero for an empty table.
    CScript** scripts = static_cast<CScript**>(ZK_ALLOC(sizeof(CScript*) * ((size_t)count + 1)));
    char** names = static_cast<char**>(ZK_ALLOC(sizeof(char*) * ((size_t)count + 1)));
    for (int32_t i = 0; i < count; ++i)
    {
        scripts[i] = nullptr;
        names[i] = nullptr;
    }
    bool ok = true;
    for (int32_t i = 0; i < count && ok; ++i)
    {
        if (version == kCompressed)
        {
            CStream* sub = stream->ReadCompressedSubStream();
            ok = sub != nullptr && LoadStreamEntry(sub, &scripts[i], &names[i]);
            // Each compressed entry has a stream of its own, which is released whether or not the
            // entry loaded.
            CStream_Delete(sub);
        }
        else
            ok = LoadStreamEntry(stream, &scripts[i], &names[i]);
    }
    if (!ok)
    {
        for (int32_t i = 0; i < count; ++i)
        {
            delete scripts[i];
            ZK_FREE(names[i]);
        }
        ZK_FREE(scripts);
        ZK_FREE(names);
        DebugConsole->Output("Script_LoadFromStream: the script data are damaged\n");
        return false;
    }
    // The old table is dropped only now that every entry has loaded; doing this after the
    // assignments would free the new one.
    Script_Shutdown();
    g_Scripts = scripts;
    g_ScriptNames = names;
    g_ScriptCount = count;
    VM_NewCodeGeneration();
    return true;
}

// Stops at the first script that fails to compile and shows its error; the scripts before it keep
// their new code, and those after it are not reached.
bool Script_Prepare()
{
    VM_NewCodeGeneration();
    for (int i = 0; i < g_ScriptCount; ++i)
    {
        CScript* s = g_Scripts[i];
        if (s == nullptr) continue;
        if (!s->Compile())
        {
            char text[2048];
            std::snprintf(text, sizeof text, "COMPILATION ERROR in Script: %s\n%s",
                          s->GetName() ? s->GetName() : "", Code_ErrorText ? Code_ErrorText : "");
            Error_Show(text, true);
            return false;
        }
    }
    return true;
}

bool Script_Exists(int index)
{
    return index >= 0 && index < g_ScriptCount && g_Scripts[index] != nullptr;
}

// Null stands for both an index out of range and an empty slot.
CScript* Script_Get(int index)
{
    if (index < 0 || index >= g_ScriptCount) return nullptr;
    return g_Scripts[index];
}

const char* Script_GetName(int index)
{
    // The object is tested too, since after Script_FreeAll the names are still there without their
    // scripts.
    if (!Script_Exists(index) || g_ScriptNames[index] == nullptr) return "<undefined>";
    return g_ScriptNames[index];
}

int Script_Find(const char* name)
{
    // The comparison is exact and case-sensitive, and of two scripts with the same name the lower
    // index wins.
    if (name == nullptr) return -1;
    for (int i = 0; i < g_ScriptCount; ++i)
        if (g_Scripts[i] != nullptr && g_ScriptNames[i] != nullptr &&
            std::strcmp(g_ScriptNames[i], name) == 0)
            return i;
    return -1;
}

int Script_Count()
{
    return g_ScriptCount;
}

bool Script_Execute(int index, CInstance* self, CInstance* other, int argc, SValue* result,
                    const SValue* args)
{
    // The script's code exists only after Script_Prepare has compiled it; until then GetCode gives
    // null.
    if (!Script_Exists(index)) return false;
    if (argc < 0) argc = 0;
    if (argc > kMaxScriptArguments) argc = kMaxScriptArguments;
    // The script sees copies of args in argument slots of its own; the
    // caller's come back unchanged.
    const bool ok = VM_WithArguments(
        argc, args, [&] { return Code_ExecuteQuiet(self, other, g_Scripts[index]->GetCode(), result); });
    if (!ok)
    {
        // The message is put together in a local buffer because the current error text is part of
        // it; anything beyond 1023 characters is cut off.
        char text[1024];
        std::snprintf(text, sizeof text, "In script %s:\n%s", Script_GetName(index),
                      Code_ErrorText ? Code_ErrorText : "");
        Code_SetErrorText(text);
    }
    return ok;
}

void Script_FreeAll()
{
    FreeTable(false);
}

void Script_Shutdown()
{
    // This has to come first, as it walks both arrays by the count that is cleared below.
    FreeTable(true);
    ZK_FREE(g_Scripts);
    ZK_FREE(g_ScriptNames);
    g_Scripts = nullptr;
    g_ScriptNames = nullptr;
    g_ScriptCount = 0;
    VM_NewCodeGeneration();
}
