// The game-structure reply: every code with its bytecode, the objects with
// their event handlers, the scripts, the names of functions and variables,
// the string table, the creation codes of rooms and their instances, and the
// time lines. Each section starts with its tag.
#include "Code/Code_Code.h"
#include "Code/Code_Function.h"
#include "Debug/Debug_Remote.h"
#include "Debug/Debug_Wire.h"
#include "Object/Object_Class.h"
#include "Object/Object_Event.h"
#include "Platform/Platform_GameFile.h"
#include "Room/Room_Class.h"
#include "Room/Room_Entry.h"
#include "Room/Room_Table.h"
#include "Script/Script_Main.h"
#include "Timeline/Timeline_Class.h"
#include "Variable/Variable_Builtin.h"
#include "Variable/Variable_Names.h"

namespace
{
// Written in place of a missing name, so that the field is still there for the reader.
constexpr const char* kNull = "<null>";

enum : uint32_t
{
    kTagVersion = 0x5645525F,   // VER_
    kTagCodes = 0x434F4445,     // CODE
    kTagObjects = 0x4F424A5F,   // OBJ_
    kTagScripts = 0x53435254,   // SCRT
    kTagNames = 0x46554E43,     // FUNC
    kTagCreation = 0x43434F44,  // CCOD
    kTagTimelines = 0x544D4C4E, // TMLN
};

void WriteCodes(DebugWriter& w)
{
    w.U32(kTagCodes);
    // The count is known only after the walk, so a zero holds its place and PatchU32 fills it in.
    // The other sections do the same where they skip entries.
    const int at = w.Pos();
    w.U32(0);
    uint32_t n = 0;
    for (const CCode* c = g_pFirstCode; c != nullptr; c = c->next, ++n)
    {
        w.U32(static_cast<uint32_t>(c->index));
        w.String(c->name, kNull);
        const VMBuffer* b = c->code;
        const int size = b != nullptr && b->m_data != nullptr && b->m_size > 0 ? b->m_size : 0;
        w.U32(static_cast<uint32_t>(size));
        const int from = w.Pos();
        // Copies the bytecode as it stands in memory, so the breakpoint words must be out, as they
        // are while PollServer runs commands. A code without data sends size 0 and no bytes.
        w.Bytes(size > 0 ? b->m_data : nullptr, size);
        w.PadFrom(from);
    }
    w.PatchU32(at, n);
}

void WriteObject(DebugWriter& w, const CObject* o)
{
    w.U32(static_cast<uint32_t>(o->m_index));
    w.U32(o->m_flags);
    // Signed fields travel as their 32-bit pattern: -1 arrives as 0xFFFFFFFF.
    w.U32(static_cast<uint32_t>(o->m_spriteIndex));
    w.U32(static_cast<uint32_t>(o->m_maskIndex));
    w.U32(static_cast<uint32_t>(o->m_depth));
    w.U32(static_cast<uint32_t>(o->m_parentIndex));
    w.String(o->m_pName, kNull);
    // Each event type writes its count even when it has no events, because the reader can tell the
    // type only by its position.
    for (int type = 0; type < EVENT_KEYRELEASE + 1; ++type)
    {
        const ObjectEventArray& events = o->m_eventTable[type];
        const int at = w.Pos();
        w.U32(0);
        uint32_t present = 0;
        for (int sub = 0; sub < events.length; ++sub)
        {
            const CEvent* e = events.events != nullptr ? events.events[sub] : nullptr;
            // Absent handlers are left out and the count covers those written: with 4 places and
            // handlers at 0 and 3, the count is 2, followed by entries 0 and 3.
            if (e == nullptr || !e->IsPresent()) continue;
            const CCode* code = e->m_pCode;
            w.U32(static_cast<uint32_t>(sub));
            // A handler that is present but has no code still gets its entry, with kDebugMissing,
            // handle 0 and the null name.
            w.U32(code != nullptr ? static_cast<uint32_t>(code->index) : kDebugMissing);
            w.U64(Debug_CodeHandle(code));
            w.String(code != nullptr ? code->name : nullptr, kNull);
            ++present;
        }
        w.PatchU32(at, present);
    }
}

void WriteObjects(DebugWriter& w)
{
    w.U32(kTagObjects);
    const int at = w.Pos();
    w.U32(0);
    uint32_t n = 0;
    if (g_ObjectHash != nullptr && g_ObjectHash->GetBuckets() != nullptr)
    {
        auto* buckets = g_ObjectHash->GetBuckets();
        // The mask is the last bucket's index, hence the inclusive bound. Objects come out in
        // bucket order, so each one carries its own index.
        for (int b = 0; b <= g_ObjectHash->GetMask(); ++b)
            for (auto* node = buckets[b].m_pFirst; node != nullptr; node = node->m_pNext)
                if (node->m_pObj != nullptr)
                {
                    WriteObject(w, node->m_pObj);
                    ++n;
                }
    }
    w.PatchU32(at, n);
}

void WriteScripts(DebugWriter& w)
{
    w.U32(kTagScripts);
    const int at = w.Pos();
    w.U32(0);
    uint32_t n = 0;
    for (int i = 0; i < Script_Count(); ++i)
    {
        const CScript* s = Script_Get(i);
        const CCode* code = s != nullptr ? s->GetCode() : nullptr;
        // Skips scripts that have no code to name. The number sent is the code's index, not the
        // script's place i.
        if (code == nullptr || code->index < 0) continue;
        w.U32(static_cast<uint32_t>(code->index));
        w.U64(Debug_CodeHandle(code));
        w.String(s->GetName(), kNull);
        ++n;
    }
    w.PatchU32(at, n);
}

void WriteNames(DebugWriter& w)
{
    w.U32(kTagNames);
    w.U32(static_cast<uint32_t>(g_FunctionCount));
    // An unnamed function still takes its place, since the count is already written and a name's
    // position is its function number.
    for (int i = 0; i < g_FunctionCount; ++i)
        w.String(g_Functions[i].name, kNull);
    int at = w.Pos();
    w.U32(0);
    uint32_t n = 0;
    for (int i = 0; i < g_BuiltinVariableCount; ++i)
        if (g_BuiltinVariables[i].name != nullptr)
        {
            w.String(g_BuiltinVariables[i].name);
            ++n;
        }
    w.PatchU32(at, n);
    const int users = Variable_UserNameCount();
    w.U32(static_cast<uint32_t>(users));
    for (int i = 0; i < users; ++i)
    {
        // User variables are sent with their id, which starts at VARIABLE_USER_BASE rather than at
        // 0.
        w.U32(static_cast<uint32_t>(VARIABLE_USER_BASE + i));
        w.String(Variable_Name(VARIABLE_USER_BASE + i), kNull);
    }
    // The string table's handle: its place in the loaded game file.
    w.U64(static_cast<uint64_t>(reinterpret_cast<uintptr_t>(g_GameCode.stringOffsets)));
    const int strings = Code_StringCount();
    w.U32(static_cast<uint32_t>(strings));
    for (int i = 0; i < strings; ++i)
        w.String(Code_GetString(i), kNull);
}

// The name the debug-information file gives the instance with this running
// number, or null (no debug file, no entry, an entry without a text).
const char* InstanceName(uint32_t number)
{
    const GameFileState& g = g_GameFile;
    if (g.debug.base == nullptr || number >= g.instCount) return nullptr;
    uint32_t entry = 0, text = 0;
    // Two steps lead to the text: number 3 reads the entry's offset at instOffsets + 12, and the
    // entry's first word is the text's offset. The 4ull makes the sum 64 bits wide, so a large
    // number cannot wrap. The result points into the loaded file and must not be freed.
    if (!g.debug.U32(g.instOffsets + 4ull * number, &entry) || !g.debug.U32(entry, &text) || text == 0 ||
        text >= g.debug.length)
        return nullptr;
    // The loader checked that a NUL follows every text of the table.
    return reinterpret_cast<const char*>(g.debug.base + text);
}

void WriteCreationCodes(DebugWriter& w)
{
    // Counts the instances written across all rooms, not per room: if the first room writes 2, the
    // next room's first one is number 2.
    uint32_t running = 0;
    w.U32(kTagCreation);
    const int rooms = Room_Count();
    w.U32(static_cast<uint32_t>(rooms));
    for (int i = 0; i < rooms; ++i)
    {
        const CRoom* room = Room_Get(i);
        w.String(room != nullptr ? room->m_pName : nullptr, kNull);
        const CCode* creation = room != nullptr ? room->m_pCreationCode : nullptr;
        if (creation != nullptr && creation->index >= 0)
        {
            w.U32(static_cast<uint32_t>(creation->index));
            w.U64(Debug_CodeHandle(creation));
        }
        else
            w.U32(kDebugMissing);
        const int at = w.Pos();
        w.U32(0);
        uint32_t n = 0;
        const RoomEntry* entry = room != nullptr ? room->m_pEntry : nullptr;
        for (int k = 0; entry != nullptr && entry->instances != nullptr && k < entry->instanceCount; ++k)
        {
            const RoomInstanceEntry& placed = entry->instances[k];
            const CCode* code = placed.objectIndex >= 0 ? Code_Get(placed.creationCode) : nullptr;
            // An instance skipped here does not advance the running number, so this test also
            // decides which name each later instance gets.
            if (code == nullptr || code->index == -1) continue;
            w.U32(static_cast<uint32_t>(code->index));
            w.U64(Debug_CodeHandle(code));
            w.String(InstanceName(running++), kNull);
            w.U32(static_cast<uint32_t>(placed.objectIndex));
            ++n;
        }
        w.PatchU32(at, n);
    }
}

// A moment's entry is 0 for none, an odd number for a script, or a pointer to an event. Entry 11
// is odd, so it means script 5 (11 >> 1); an aligned event pointer has its lowest bit clear and
// cannot be mistaken for one.
const CCode* MomentCode(intptr_t entry)
{
    if (entry == 0) return nullptr;
    if ((entry & 1) != 0)
    {
        const CScript* s = Script_Get(static_cast<int>(entry >> 1));
        return s != nullptr ? s->GetCode() : nullptr;
    }
    return reinterpret_cast<const CEvent*>(entry)->m_pCode;
}

void WriteTimelines(DebugWriter& w)
{
    w.U32(kTagTimelines);
    const int count = TimeLine_Count();
    w.U32(static_cast<uint32_t>(count));
    for (int i = 0; i < count; ++i)
    {
        const CTimeLine* t = TimeLine_Get(i);
        // A missing time line keeps its place with the null name, and one without an object sends
        // 0 moments, so the count written above holds.
        w.String(TimeLine_Exists(i) ? TimeLine_GetName(i) : nullptr, kNull);
        const int moments = t != nullptr ? t->GetCount() : 0;
        w.U32(static_cast<uint32_t>(moments));
        for (int m = 0; m < moments; ++m)
        {
            const CCode* code = MomentCode(t->GetEvent(m));
            w.U32(static_cast<uint32_t>(t->GetTime(m)));
            w.U32(code != nullptr ? static_cast<uint32_t>(code->index) : kDebugMissing);
            // The handle is sent even without a code, as 0, so every moment has the same size.
            w.U64(Debug_CodeHandle(code));
        }
    }
}
} // namespace

// The sections carry counts but no byte lengths, so a reader must go through them in this order,
// field by field. A field added or dropped in one of them shifts everything after it.
void Debug_WriteGameStructure(DebugWriter& w)
{
    w.U32(kTagVersion);
    w.U32(4);
    w.U32(0); // the platform code of the system's own platform
    WriteCodes(w);
    WriteObjects(w);
    WriteScripts(w);
    WriteNames(w);
    WriteCreationCodes(w);
    WriteTimelines(w);
}
