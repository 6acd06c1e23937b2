// The pool of room entries (see Room_Entry.h).
#include "Room/Room_Entry.h"

#include <new>

#include "Platform/Platform_Memory.h"

namespace
{
// Holds pointers, so growing the array moves only these and the entry addresses kept in rooms stay
// valid.
RoomEntry** g_entries = nullptr;
int g_entryCount = 0;
int g_entryCapacity = 0;

// Growing may move the list, so a record pointer from an earlier append must not be used after the
// next one.
template <typename T> T* Append(T*& records, int32_t& count, bool& present)
{
    // Grown one record at a time, like the lists it stands for: run-time
    // additions to a room resource are rare.
    records = static_cast<T*>(ZK_REALLOC(records, sizeof(T) * (count + 1)));
    present = true;
    T* record = &records[count++];
    *record = T{};
    return record;
}
} // namespace

RoomEntry* RoomEntry_New()
{
    if (g_entryCount == g_entryCapacity)
    {
        // Capacity runs 0, 16, 48, 112.
        g_entryCapacity = g_entryCapacity * 2 + 16;
        g_entries = static_cast<RoomEntry**>(ZK_REALLOC(g_entries, sizeof(RoomEntry*) * g_entryCapacity));
    }
    // Placement new runs the member initialisers on the raw block, so both lists start absent with
    // null pointers.
    RoomEntry* entry = new (ZK_ALLOC(sizeof(RoomEntry))) RoomEntry();
    g_entries[g_entryCount++] = entry;
    return entry;
}

RoomInstanceEntry* RoomEntry_AppendInstance(RoomEntry* entry)
{
    return Append(entry->instances, entry->instanceCount, entry->hasInstances);
}

RoomTileEntry* RoomEntry_AppendTile(RoomEntry* entry)
{
    return Append(entry->tiles, entry->tileCount, entry->hasTiles);
}

// Any m_pEntry still pointing into the pool dangles afterwards.
void RoomEntry_FreeAll()
{
    for (int i = 0; i < g_entryCount; ++i)
    {
        ZK_FREE(g_entries[i]->instances);
        ZK_FREE(g_entries[i]->tiles);
        ZK_FREE(g_entries[i]);
    }
    ZK_FREE(g_entries);
    // Null and zero counts let the next RoomEntry_New start a fresh pool.
    g_entries = nullptr;
    g_entryCount = 0;
    g_entryCapacity = 0;
}

int RoomEntry_PoolCount()
{
    return g_entryCount;
}
