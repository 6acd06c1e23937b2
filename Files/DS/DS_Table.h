// The six process-wide ds index tables through which scripts name their
// structures, and the conventions of the ds_ script functions.
//
// Contract
// - A table is {capacity, slot array, count}; an empty slot holds null. A new
//   structure takes the first null slot below the count, else slot `count`
//   (the array grows by 16 slots when full, by half its size once large).
//   Slots are never given back.
// - Structures live until destroyed by script or by the container that owns
//   them under a mark; they survive rooms and game restarts.
#pragma once
#include "Code/Code_Value.h"
#include "Platform/Platform_Memory.h"
#include <cstdint>

class CDS_Map;
class CDS_List;
class CDS_Stack;
class CDS_Queue;
class CDS_Grid;
class CDS_Priority;

enum : int
{
    DS_TYPE_MAP = 1,
    DS_TYPE_LIST = 2,
    DS_TYPE_STACK = 3,
    DS_TYPE_QUEUE = 4,
    DS_TYPE_GRID = 5,
    DS_TYPE_PRIORITY = 6,
};

template <typename T> struct DsTable
{
    int32_t capacity = 0;
    T** slots = nullptr;
    int32_t count = 0;
    // Every slot below this one holds a structure, so the search for the first
    // null slot starts here. Slots are emptied only through Free, which keeps it.
    int32_t filledBelow = 0;

    int AllocSlot()
    {
        for (int32_t i = filledBelow; i < count; ++i)
            if (slots[i] == nullptr)
            {
                filledBelow = i;
                return i;
            }
        filledBelow = count;
        if (count >= capacity)
        {
            // At least 16 slots more, and half as many again in a large table,
            // so that making n structures copies the slot array O(n) times
            // over, not O(n^2 / 16); which slot is taken does not change.
            const int32_t more = count / 2 > 16 && count / 2 < INT32_MAX - count ? count / 2 : 16;
            slots = static_cast<T**>(ZK_REALLOC(slots, sizeof(T*) * static_cast<size_t>(count + more)));
            for (int32_t i = count; i < count + more; ++i)
                slots[i] = nullptr;
            capacity = count + more;
        }
        return count++;
    }
    T* Get(int64_t index) const { return index >= 0 && index < count ? slots[index] : nullptr; }
    // Empties a slot (the structure is the caller's to destroy).
    void Free(int64_t index)
    {
        if (!InRange(index)) return;
        slots[index] = nullptr;
        if (index < filledBelow) filledBelow = static_cast<int32_t>(index);
    }
    bool InRange(int64_t index) const { return index >= 0 && index < count; }
    // Stores a structure in a new slot; its index.
    int Insert(T* item)
    {
        int index = AllocSlot();
        slots[index] = item;
        return index;
    }
};

extern DsTable<CDS_Map> g_DsMaps;
extern DsTable<CDS_List> g_DsLists;
extern DsTable<CDS_Stack> g_DsStacks;
extern DsTable<CDS_Queue> g_DsQueues;
extern DsTable<CDS_Grid> g_DsGrids;
extern DsTable<CDS_Priority> g_DsPriorities;

// Whether the table of a ds_type_ code has a structure at the index.
bool Ds_Exists(int64_t index, int kind);

// The index argument of a ds_ function: the argument's real payload to the
// nearest integer (ties to even), or truncated toward zero. A payload that is
// not a finite number within the 32-bit range gives -1 (no structure).
int64_t Ds_IndexNearest(const SValue* arg);
int64_t Ds_IndexTrunc(const SValue* arg);

// Reports "Data structure with index does not exist." (non-fatal).
void Ds_ReportMissing();

// Destroys the structure a marked value names (a map for the map mark, else a
// list) and empties its slot. Out-of-range indices, empty slots and a
// structure that is being cleared right now (a cycle of marks) are skipped.
void Ds_DestroyMarked(const SValue* value);
// The same by table and index.
void DsMap_DestroyIndex(int64_t index);
void DsList_DestroyIndex(int64_t index);

// The slot arrays of the kinds the debugger lists; the count through `count`.
CDS_Stack** DsStack_GetTable(int* count);
CDS_Queue** DsQueue_GetTable(int* count);
CDS_Priority** DsPriority_GetTable(int* count);
CDS_Grid** DsGrid_GetTable(int* count);
