/*
 * Keeps a growable table of time lines in three parallel arrays and, inside each time line,
 * entries sorted by step. TimeLine_LoadChunk fills the table from the game file, TimeLine_Prepare
 * then compiles the events, and the lookups serve whatever runs them. An entry is an event
 * pointer, an odd script reference or 0. Removing an entry does not delete its event: it moves to
 * a shared released list, which TimeLine_Init and TimeLine_FreeAll empty after dropping the table.
 * Slots may be null, and later indices shift down when a time line is deleted.
 */
#include "Timeline/Timeline_Class.h"
#include "Code/Code_Error.h"
#include "Object/Object_Event.h"
#include "Platform/Platform_Console.h"
#include "Platform/Platform_Memory.h"

#include <cstdio>
#include <cstring>

namespace
{
CTimeLine** g_timelines = nullptr;
// Names of loaded time lines point into the game data file; those of time
// lines added at run time are owned copies (g_ownedNames says which).
const char** g_names = nullptr;
bool* g_ownedNames = nullptr;
int g_count = 0;

// Code events taken out of time lines. The moment being performed may be the
// one a script removes (timeline_moment_clear, timeline_clear and
// timeline_delete inside a moment), so events are only deleted when the whole
// table is released. Only loaded moments have code events, so this holds no
// more than the game file gave.
CEvent** g_released = nullptr;
int g_releasedCount = 0;
int g_releasedCapacity = 0;

// Must run after the time lines are gone, since their destructors still append to this list
// through Clear.
void DeleteReleasedEvents()
{
    for (int i = 0; i < g_releasedCount; ++i)
        delete g_released[i];
    ZK_FREE(g_released);
    g_released = nullptr;
    g_releasedCount = g_releasedCapacity = 0;
}

// Only owned copies are freed; a name inside the file data, or an empty literal, is merely
// forgotten.
void ReleaseName(int i)
{
    if (g_ownedNames[i]) ZK_FREE(const_cast<char*>(g_names[i]));
    g_names[i] = nullptr;
    g_ownedNames[i] = false;
}

void Resize(int count)
{
    // When shrinking, the slots past the new end give up their time lines and names before the
    // arrays lose them; deleting a null slot does nothing.
    for (int i = count; i < g_count; ++i)
    {
        delete g_timelines[i];
        ReleaseName(i);
    }
    if (count == 0)
    {
        ZK_FREE(g_timelines);
        ZK_FREE(g_names);
        ZK_FREE(g_ownedNames);
        g_timelines = nullptr;
        g_names = nullptr;
        g_ownedNames = nullptr;
    }
    else
    {
        g_timelines = static_cast<CTimeLine**>(ZK_REALLOC(g_timelines, sizeof(CTimeLine*) * (size_t)count));
        g_names = static_cast<const char**>(ZK_REALLOC(g_names, sizeof(char*) * (size_t)count));
        g_ownedNames = static_cast<bool*>(ZK_REALLOC(g_ownedNames, sizeof(bool) * (size_t)count));
        for (int i = g_count; i < count; ++i)
        {
            g_timelines[i] = nullptr;
            g_names[i] = nullptr;
            g_ownedNames[i] = false;
        }
    }
    g_count = count;
}

// Installed as the TimeLine_GetMoment hook. A moment with entry 0 still fills in its step but
// returns false, as there is nothing to perform.
bool GetMoment(int timeline, int moment, TimeLineMoment* out)
{
    CTimeLine* t = TimeLine_Get(timeline);
    if (t == nullptr || moment < 0 || moment >= t->GetCount()) return false;
    out->entry = t->GetEvent(moment);
    out->step = t->GetTime(moment);
    return out->entry != 0;
}

void InstallHooks()
{
    TimeLine_GetMoment = GetMoment;
}

struct InstallTimeLineHooks
{
    InstallTimeLineHooks() { InstallHooks(); }
} g_installTimeLineHooks;

// Drops the half-built table and returns false, so callers can return its result directly. Both
// numbers are passed for every format; snprintf ignores arguments the format does not use.
bool Fail(const char* format, uint32_t a, uint32_t b = 0)
{
    char text[160];
    std::snprintf(text, sizeof(text), format, a, b);
    DebugConsole->Output("TimeLine_LoadChunk: %s\n", text);
    Resize(0);
    return false;
}
} // namespace

// ===========================================================================
// CTimeLine

CTimeLine::CTimeLine() = default;

CTimeLine::~CTimeLine()
{
    Clear();
    ZK_FREE(m_entries);
    ZK_FREE(m_steps);
}

void CTimeLine::Release(intptr_t entry)
{
    // Odd entries are script references, not objects.
    if (entry == 0 || (entry & 1) != 0) return;
    if (g_releasedCount == g_releasedCapacity)
    {
        g_releasedCapacity = g_releasedCapacity * 2 + 16;
        g_released =
            static_cast<CEvent**>(ZK_REALLOC(g_released, sizeof(CEvent*) * (size_t)g_releasedCapacity));
    }
    g_released[g_releasedCount++] = reinterpret_cast<CEvent*>(entry);
}

intptr_t CTimeLine::GetEvent(int i) const
{
    return (i >= 0 && i < m_count) ? m_entries[i] : 0;
}

int CTimeLine::GetTime(int i) const
{
    return (i >= 0 && i < m_count) ? m_steps[i] : 0;
}

int CTimeLine::FindMoment(int step) const
{
    for (int i = 0; i < m_count; ++i)
        if (m_steps[i] == step) return i;
    return -1;
}

// With steps 0, 10 and 20, position 10 gives 1, 10.5 gives 2 and 25 gives 3, the count.
int CTimeLine::FirstMomentFrom(double position) const
{
    int i = 0;
    while (i < m_count && (double)m_steps[i] < position)
        ++i;
    return i;
}

int CTimeLine::LastMomentUpTo(double position) const
{
    int i = m_count - 1;
    while (i >= 0 && (double)m_steps[i] > position)
        --i;
    return i;
}

// With steps 0, 10 and 20, step 15 returns 1 without a match, so the caller inserts at 2; step 10
// returns 1 with *exists true.
int CTimeLine::InsertionPlace(int step, bool* exists) const
{
    int i = m_count - 1;
    while (i >= 0 && m_steps[i] > step)
        --i;
    *exists = i >= 0 && m_steps[i] == step;
    return i;
}

void CTimeLine::Reserve(int count)
{
    if (count <= m_capacity) return;
    int capacity = count + 8;
    m_entries = static_cast<intptr_t*>(ZK_REALLOC(m_entries, sizeof(intptr_t) * (size_t)capacity));
    m_steps = static_cast<int32_t*>(ZK_REALLOC(m_steps, sizeof(int32_t) * (size_t)capacity));
    m_capacity = capacity;
}

void CTimeLine::InsertAt(int index, int step, intptr_t entry)
{
    Reserve(m_count + 1);
    std::memmove(m_entries + index + 1, m_entries + index, sizeof(intptr_t) * (size_t)(m_count - index));
    std::memmove(m_steps + index + 1, m_steps + index, sizeof(int32_t) * (size_t)(m_count - index));
    m_entries[index] = entry;
    m_steps[index] = step;
    ++m_count;
}

void CTimeLine::InsertScriptMoment(int step, int script)
{
    bool exists;
    int after = InsertionPlace(step, &exists);
    // Script 5 is stored as 11: the low bit is what tells it from an event pointer, which is even.
    // A step already present keeps its moment.
    if (!exists) InsertAt(after + 1, step, (intptr_t)script * 2 + 1);
}

// Replaces what an existing moment runs; a step without a moment is ignored, not added. The old
// event is only set aside, so it may be the one now running.
void CTimeLine::SetMomentScript(int step, int script)
{
    int i = FindMoment(step);
    if (i < 0) return;
    Release(m_entries[i]);
    m_entries[i] = (intptr_t)script * 2 + 1;
}

void CTimeLine::AddMoment(int step)
{
    bool exists;
    int after = InsertionPlace(step, &exists);
    if (!exists) InsertAt(after + 1, step, reinterpret_cast<intptr_t>(new CEvent()));
}

void CTimeLine::DeleteMoment(int step)
{
    int i = FindMoment(step);
    if (i < 0) return;
    Release(m_entries[i]);
    std::memmove(m_entries + i, m_entries + i + 1, sizeof(intptr_t) * (size_t)(m_count - i - 1));
    std::memmove(m_steps + i, m_steps + i + 1, sizeof(int32_t) * (size_t)(m_count - i - 1));
    --m_count;
}

void CTimeLine::Clear()
{
    for (int i = 0; i < m_count; ++i)
        Release(m_entries[i]);
    m_count = 0;
}

bool CTimeLine::LoadFromChunk(const GameFileView& file, uint64_t entry)
{
    Clear();
    uint32_t n;
    // Covers all n pairs of step and record offset at once, so the reads in the loop stay within
    // the file. The product is taken in 64 bits and cannot wrap.
    if (!file.U32(entry + 4, &n) || !file.Has(entry + 8, (uint64_t)n * 8)) return false;
    Reserve((int)n);
    for (uint32_t i = 0; i < n; ++i)
    {
        int32_t step = (int32_t)file.U32At(entry + 8 + 8 * (uint64_t)i);
        uint32_t record = file.U32At(entry + 12 + 8 * (uint64_t)i);
        // The lookups and inserts rely on ascending, unique steps.
        if (m_count > 0 && step <= m_steps[m_count - 1])
        {
            Clear();
            return false;
        }
        intptr_t moment = 0;
        if (record != 0)
        {
            // The record is an event entry as in the objects: a sub-number the
            // moment does not use, then the action list.
            CEvent* event = new CEvent();
            if (!event->Load(file, (uint64_t)record + 4))
            {
                // Not yet part of the time line, so it is deleted directly; Clear hands the
                // earlier ones to the released list.
                delete event;
                Clear();
                return false;
            }
            moment = reinterpret_cast<intptr_t>(event);
        }
        // Appended without InsertAt, since Reserve made room for n moments and the order was just
        // checked.
        m_entries[m_count] = moment;
        m_steps[m_count] = step;
        ++m_count;
    }
    return true;
}

bool CTimeLine::Compile()
{
    for (int i = 0; i < m_count; ++i)
    {
        Event_Type = EVENT_TIMELINE;
        Event_Number = m_steps[i];
        intptr_t e = m_entries[i];
        if (e == 0 || (e & 1) != 0) continue;
        if (!reinterpret_cast<CEvent*>(e)->Compile()) return false;
    }
    return true;
}

// ===========================================================================
// The table

void TimeLine_Init()
{
    InstallHooks();
    Resize(0);
    DeleteReleasedEvents();
}

bool TimeLine_LoadChunk(const GameFileView& file, const GameFileChunk& chunk)
{
    // A reload drops the old time lines but leaves their events on the released list until
    // TimeLine_Init or TimeLine_FreeAll.
    Resize(0);
    uint32_t count;
    // A 12-byte chunk has room for at most 2 offsets after the count. The multiplication is
    // widened because a count of 0x40000000 times 4 would become 0 in 32 bits.
    if (chunk.size < 4 || !file.Has(chunk.offset, chunk.size) || !file.U32(chunk.offset, &count) ||
        (uint64_t)count * 4 > (uint64_t)chunk.size - 4)
        return Fail("the time line table lies outside the chunk", 0);
    Resize((int)count);
    for (uint32_t i = 0; i < count; ++i)
    {
        uint32_t entry = file.U32At((uint64_t)chunk.offset + 4 + 4 * (uint64_t)i);
        // An offset of 0 leaves the slot null, so the later time lines keep their indices.
        if (entry == 0) continue;
        if (!file.Has(entry, 8))
            return Fail("time line %u: entry at offset %u lies outside the file", i, entry);
        uint32_t nameOffset = file.U32At(entry);
        const char* name = nameOffset != 0 ? file.String(nameOffset) : "";
        if (name == nullptr) return Fail("time line %u: name lies outside the file", i);
        CTimeLine* t = new CTimeLine();
        // Stored before loading, so that Fail can delete it through Resize if the moments are
        // rejected.
        g_timelines[i] = t;
        // Not copied: the file data must outlive the table.
        g_names[i] = name;
        if (!t->LoadFromChunk(file, entry))
            return Fail("time line %u: moments lie outside the file or are not in ascending order", i);
    }
    return true;
}

bool TimeLine_Prepare()
{
    for (int i = 0; i < g_count; ++i)
    {
        if (g_timelines[i] == nullptr) continue;
        // Error reports name the time line and the step.
        Event_Object = i;
        if (!g_timelines[i]->Compile()) return false;
    }
    return true;
}

int TimeLine_Count()
{
    return g_count;
}

bool TimeLine_Exists(int index)
{
    return index >= 0 && index < g_count && g_timelines[index] != nullptr;
}

CTimeLine* TimeLine_Get(int index)
{
    return (index >= 0 && index < g_count) ? g_timelines[index] : nullptr;
}

const char* TimeLine_GetName(int index)
{
    if (!TimeLine_Exists(index)) return "<undefined>";
    return g_names[index] != nullptr ? g_names[index] : "";
}

// Names compare case-sensitively, and with duplicates the lowest index wins.
int TimeLine_FindByName(const char* name)
{
    if (name == nullptr) return -1;
    for (int i = 0; i < g_count; ++i)
        if (g_timelines[i] != nullptr && g_names[i] != nullptr && std::strcmp(g_names[i], name) == 0)
            return i;
    return -1;
}

int TimeLine_Add()
{
    int index = g_count;
    // Must precede the writes below: it makes the slot and may move all three arrays.
    Resize(g_count + 1);
    char name[32];
    std::snprintf(name, sizeof(name), "__newtimeline%d", index);
    g_names[index] = ZK_STRDUP(name);
    g_ownedNames[index] = true;
    g_timelines[index] = new CTimeLine();
    return index;
}

bool TimeLine_Delete(int index)
{
    if (!TimeLine_Exists(index)) return false;
    // The destructor hands the events to the released list, so a running event stays alive when
    // its own moment deletes this time line.
    delete g_timelines[index];
    ReleaseName(index);
    // Deleting index 1 of 4 moves 2 slots down; an index of a later time line held elsewhere is
    // then one too high.
    const size_t later = (size_t)(g_count - index - 1);
    std::memmove(g_timelines + index, g_timelines + index + 1, sizeof(CTimeLine*) * later);
    std::memmove(g_names + index, g_names + index + 1, sizeof(char*) * later);
    std::memmove(g_ownedNames + index, g_ownedNames + index + 1, sizeof(bool) * later);
    // The last slot now repeats its neighbour: forget it before shrinking.
    g_timelines[g_count - 1] = nullptr;
    g_names[g_count - 1] = nullptr;
    g_ownedNames[g_count - 1] = false;
    Resize(g_count - 1);
    return true;
}

void TimeLine_Shutdown()
{
    TimeLine_FreeAll();
}

void TimeLine_FreeAll()
{
    Resize(0);
    DeleteReleasedEvents();
}
