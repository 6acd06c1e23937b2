// CDS_List: the ds list, a growable array of values with positional access,
// search, sorting, shuffling and the list string form (magic 301).
//
// Contract
// - Elements are slots 0 .. count-1; storage beyond the count holds real 0.
// - An element that is a real with the map or list mark names a structure the
//   list owns: Clear (and so destruction) destroys it; Delete and Copy do not.
#pragma once
#include "Code/Code_Value.h"
#include <cstdint>

class CStream;

class CDS_List
{
  public:
    CDS_List() = default;
    virtual ~CDS_List();
    CDS_List(const CDS_List&) = delete;
    CDS_List& operator=(const CDS_List&) = delete;

    int Size() const { return m_count; }
    SValue* At(int pos) { return pos >= 0 && pos < m_count ? &m_items[pos] : nullptr; }
    void Add(const SValue* value);
    // Appends the value itself (not a copy): the list takes what it holds and
    // the value is left real 0. False, the value untouched, when full.
    bool AddMoved(SValue* value);
    // Room for at least that many elements without growing again.
    void Reserve(int capacity);
    // False (nothing done) when pos < 0 or pos > count.
    bool Insert(int pos, const SValue* value);
    // pos >= 0; grows the list to pos + 1 when needed. `oldValue` (when given)
    // receives the slot's previous value (real 0 for a new slot).
    bool Set(int pos, const SValue* value, SValue* oldValue = nullptr);
    bool Replace(int pos, const SValue* value);
    bool Delete(int pos);
    int FindIndex(const SValue* value) const;
    // A copy of the element with its marks cleared; real 0 outside.
    void FindValue(int pos, SValue* out) const;
    void Sort(bool ascending);
    void Shuffle();
    void Clear();
    void Copy(const CDS_List* source);
    void Write(CStream* s) const;
    // Replaces the contents from a string form; false (unchanged) for another
    // magic or a damaged text.
    bool Read(const char* hex, bool legacy);

    bool m_busy = false; // being cleared: marks naming this list are skipped

  private:
    // The capacity a full list grows to: 16 more, or an eighth more from 128.
    int NextCapacity() const { return m_capacity + (m_capacity < 128 ? 16 : m_capacity / 8); }
    int m_count = 0;
    int m_capacity = 0;
    SValue* m_items = nullptr;
};

int DsList_AllocSlot();
CDS_List* DsList_Get(int64_t index);
int DsList_Create();
// Add an integer (as a real) or a copy of a text; a missing list is reported.
void DsList_AddInt(int index, int64_t value);
void DsList_AddString(int index, const char* text);
