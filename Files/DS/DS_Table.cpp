/*
 * Holds the tables that turn script indices into structures, converts script numbers to indices,
 * and destroys maps and lists by index. Destroying a container can reach others it owns through
 * marked values; Ds_DestroyMarked handles these one after another from a waiting list instead of
 * by recursion.
 */
#include "DS/DS_Table.h"
#include "Code/Code_Error.h"
#include "DS/DS_List.h"
#include "DS/DS_Map.h"
#include "DS/DS_Value.h"

#include <cmath>
#include <vector>

DsTable<CDS_Map> g_DsMaps;
DsTable<CDS_List> g_DsLists;
DsTable<CDS_Stack> g_DsStacks;
DsTable<CDS_Queue> g_DsQueues;
DsTable<CDS_Grid> g_DsGrids;
DsTable<CDS_Priority> g_DsPriorities;

bool Ds_Exists(int64_t index, int kind)
{
    switch (kind)
    {
        case DS_TYPE_MAP: return g_DsMaps.Get(index) != nullptr;
        case DS_TYPE_LIST: return g_DsLists.Get(index) != nullptr;
        case DS_TYPE_STACK: return g_DsStacks.Get(index) != nullptr;
        case DS_TYPE_QUEUE: return g_DsQueues.Get(index) != nullptr;
        case DS_TYPE_GRID: return g_DsGrids.Get(index) != nullptr;
        case DS_TYPE_PRIORITY: return g_DsPriorities.Get(index) != nullptr;
        default: return false;
    }
}

int64_t Ds_IndexNearest(const SValue* arg)
{
    double d = arg->val;
    // Written as a negated range test so that NaN fails it too. Under the default rounding 2.5
    // gives 2 and 3.5 gives 4.
    if (!(d > -2147483648.5 && d < 2147483647.5)) return -1;
    return static_cast<int64_t>(std::nearbyint(d));
}

int64_t Ds_IndexTrunc(const SValue* arg)
{
    double d = arg->val;
    // The bounds are wider than for rounding, as the fraction is dropped: 2147483647.9 still gives
    // 2147483647, and -0.5 gives 0.
    if (!(d > -2147483649.0 && d < 2147483648.0)) return -1;
    return static_cast<int64_t>(d);
}

void Ds_ReportMissing()
{
    Error_ShowRuntime("Data structure with index does not exist.", false);
}

void DsMap_DestroyIndex(int64_t index)
{
    CDS_Map* map = g_DsMaps.Get(index);
    if (map == nullptr || map->m_busy) return;
    // The slot is emptied before the delete, so a mark naming this index that is met during
    // destruction finds nothing.
    g_DsMaps.Free(index);
    delete map;
}

void DsList_DestroyIndex(int64_t index)
{
    CDS_List* list = g_DsLists.Get(index);
    if (list == nullptr || list->m_busy) return;
    g_DsLists.Free(index);
    delete list;
}

void Ds_DestroyMarked(const SValue* value)
{
    if (!DsValue_IsMarked(value)) return;
    // A structure met while another one is being destroyed waits in a list
    // that the outermost call empties: nesting of any depth is destroyed
    // without the native stack growing per level. Nothing runs in between,
    // so the order is not seen; the slots emptied are the same.
    thread_local std::vector<SValue> t_waiting;
    thread_local bool t_destroying = false;
    if (t_destroying)
    {
        // Stored by value, because the container holding the mark is being torn down.
        t_waiting.push_back(*value);
        return;
    }
    t_destroying = true;
    SValue next = *value;
    for (;;)
    {
        const int64_t index = Ds_IndexTrunc(&next);
        if ((next.kind & DS_MARK_MAP) != 0)
            DsMap_DestroyIndex(index);
        else
            DsList_DestroyIndex(index);
        if (t_waiting.empty()) break;
        // Taken from the back: if a map held marks for lists 4 and 7, 7 goes first, then whatever
        // 7 added, then 4. A second mark for the same structure finds an empty slot.
        next = t_waiting.back();
        t_waiting.pop_back();
    }
    t_destroying = false;
}

CDS_Stack** DsStack_GetTable(int* count)
{
    if (count != nullptr) *count = g_DsStacks.count;
    // This is the live array: it may contain nulls, and the pointer goes stale when the table
    // grows.
    return g_DsStacks.slots;
}

CDS_Queue** DsQueue_GetTable(int* count)
{
    if (count != nullptr) *count = g_DsQueues.count;
    return g_DsQueues.slots;
}

CDS_Priority** DsPriority_GetTable(int* count)
{
    if (count != nullptr) *count = g_DsPriorities.count;
    return g_DsPriorities.slots;
}

CDS_Grid** DsGrid_GetTable(int* count)
{
    if (count != nullptr) *count = g_DsGrids.count;
    return g_DsGrids.slots;
}
