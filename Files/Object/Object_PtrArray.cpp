/*
 * Keeps an ordered array of distinct pointers, with a hash index beside it once the list has
 * reached 16 entries. Adding and removing go through PtrArray_IndexOf, which reads the index when
 * there is one and scans the items otherwise, so items and index must change together. The index
 * maps a pointer to its position; it stays in use when the list shrinks again and goes away in
 * PtrArray_Free.
 */
#include "Object/Object_PtrArray.h"
#include "Platform/Platform_Memory.h"

#include <cstdint>
#include <cstring>

namespace
{
// Below this many entries a linear search is as fast as the index.
constexpr int kIndexFrom = 16;

inline uint32_t HashPointer(const void* p)
{
    uint64_t v = (uint64_t)(uintptr_t)p;
    v ^= v >> 33;
    v *= 0xff51afd7ed558ccdULL;
    v ^= v >> 33;
    return (uint32_t)v;
}

// Linear probing from the hashed slot, wrapped by the mask. IndexRebuild gives the table at least
// twice as many slots as the list can hold, so an empty slot ends the search. Null marks an empty
// slot, so a null pointer cannot be found through the index.
void IndexInsert(PtrArray* list, void* pointer, int position)
{
    uint32_t mask = (uint32_t)list->indexCapacity - 1;
    uint32_t h = HashPointer(pointer) & mask;
    while (list->index[h].pointer != nullptr)
        h = (h + 1) & mask;
    list->index[h].pointer = pointer;
    list->index[h].index = position;
}

// Rebuilds the index for the present items, sized for the block's capacity.
void IndexRebuild(PtrArray* list)
{
    if (list->count < kIndexFrom && list->index == nullptr) return;
    // Doubling from 64 keeps the size a power of two, as the masks need: a capacity of 100 gives
    // 256 slots.
    int want = 64;
    while (want < list->capacity * 2)
        want *= 2;
    if (want != list->indexCapacity)
    {
        ZK_FREE(list->index);
        list->index = static_cast<PtrArrayIndexSlot*>(ZK_ALLOC(sizeof(PtrArrayIndexSlot) * (size_t)want));
        list->indexCapacity = want;
    }
    else
        std::memset(list->index, 0, sizeof(PtrArrayIndexSlot) * (size_t)want);
    for (int i = 0; i < list->count; ++i)
    {
        // Keep the first occurrence only (a pointer is listed at most once anyway).
        bool seen = false;
        uint32_t mask = (uint32_t)list->indexCapacity - 1;
        for (uint32_t h = HashPointer(list->items[i]) & mask; list->index[h].pointer != nullptr;
             h = (h + 1) & mask)
            if (list->index[h].pointer == list->items[i])
            {
                seen = true;
                break;
            }
        if (!seen) IndexInsert(list, list->items[i], i);
    }
}
} // namespace

void PtrArray_Init(PtrArray* list, int capacity)
{
    // The old blocks are freed first, so the list must already be initialised, not raw memory.
    PtrArray_Free(list);
    if (capacity < 1) capacity = 1;
    list->items = static_cast<void**>(ZK_ALLOC(sizeof(void*) * (size_t)capacity));
    list->capacity = capacity;
    list->count = 0;
}

void PtrArray_Free(PtrArray* list)
{
    ZK_FREE(list->items);
    ZK_FREE(list->index);
    list->items = nullptr;
    list->index = nullptr;
    list->indexCapacity = 0;
    list->capacity = 0;
    list->count = 0;
}

int PtrArray_IndexOf(const PtrArray* list, const void* pointer)
{
    if (list->index != nullptr)
    {
        uint32_t mask = (uint32_t)list->indexCapacity - 1;
        for (uint32_t h = HashPointer(pointer) & mask; list->index[h].pointer != nullptr; h = (h + 1) & mask)
            if (list->index[h].pointer == pointer) return list->index[h].index;
        return -1;
    }
    for (int i = 0; i < list->count; ++i)
        if (list->items[i] == pointer) return i;
    return -1;
}

int PtrArray_AddUnique(PtrArray* list, void* pointer)
{
    if (list->count >= list->capacity)
    {
        int capacity = list->capacity > 0 ? list->capacity * 2 : 32;
        list->items = static_cast<void**>(ZK_REALLOC(list->items, sizeof(void*) * (size_t)capacity));
        list->capacity = capacity;
        // A larger block needs more slots to keep the index at most half full.
        if (list->index != nullptr) IndexRebuild(list);
    }
    int found = PtrArray_IndexOf(list, pointer);
    if (found >= 0) return found;
    list->items[list->count] = pointer;
    int position = list->count++;
    if (list->index != nullptr)
        IndexInsert(list, pointer, position);
    else if (list->count >= kIndexFrom)
        IndexRebuild(list);
    return position;
}

bool PtrArray_Remove(PtrArray* list, void* pointer)
{
    int i = PtrArray_IndexOf(list, pointer);
    if (i < 0) return false;
    std::memmove(&list->items[i], &list->items[i + 1], sizeof(void*) * (size_t)(list->count - i - 1));
    --list->count;
    // The entries behind the removed one moved down by one, so their stored positions are out of
    // date.
    if (list->index != nullptr) IndexRebuild(list);
    return true;
}

void PtrArray_Clear(PtrArray* list)
{
    list->count = 0;
    if (list->index != nullptr)
        std::memset(list->index, 0, sizeof(PtrArrayIndexSlot) * (size_t)list->indexCapacity);
}
