// A growable list of pointers, used for the pending instance changes. Lists
// that grow long keep a side index so that adding stays constant time.
#pragma once

struct PtrArrayIndexSlot
{
    void* pointer;
    int index;
};

struct PtrArray
{
    void** items = nullptr; // memory manager block
    int capacity = 0;
    int count = 0;
    PtrArrayIndexSlot* index = nullptr; // open-addressed pointer -> position, null while the list is short
    int indexCapacity = 0;              // power of two
};

void PtrArray_Init(PtrArray* list, int capacity);
void PtrArray_Free(PtrArray* list);
// The pointer's index, appending it when absent. The block doubles first when
// the list is full, also when the pointer turns out to be present.
int PtrArray_AddUnique(PtrArray* list, void* pointer);
// Removes the first occurrence, keeping the order of the rest; false when absent.
bool PtrArray_Remove(PtrArray* list, void* pointer);
int PtrArray_IndexOf(const PtrArray* list, const void* pointer);
void PtrArray_Clear(PtrArray* list);
