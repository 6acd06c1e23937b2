// CDS_Priority: the ds priority queue, pairs of a value and a priority kept in
// two unsorted parallel arrays, with its string form (magic 501).
//
// Contract
// - Pairs are slots 0 .. count-1 of both arrays, in the order of addition,
//   except that every removal moves the last pair into the removed one's place.
// - Every search is a linear scan under DsValue_Compare; among equal priorities
//   (or equal values) the pair at the lowest position is the one found.
// - Storage grows by 16 pairs; slots beyond the count hold real 0.
#pragma once
#include "Code/Code_Value.h"
#include <cstdint>

class CStream;

class CDS_Priority
{
  public:
    CDS_Priority() = default;
    virtual ~CDS_Priority();
    CDS_Priority(const CDS_Priority&) = delete;
    CDS_Priority& operator=(const CDS_Priority&) = delete;

    int Size() const { return m_count; }
    // The value and the priority of the pair at a storage position, or null.
    SValue* ValueAt(int i) const { return i >= 0 && i < m_count ? &m_values[i] : nullptr; }
    const SValue* PriorityAt(int i) const { return i >= 0 && i < m_count ? &m_priorities[i] : nullptr; }
    void Add(const SValue* value, const SValue* priority);
    // Gives the first pair whose value is equal a copy of the priority; false when none.
    bool ChangePriority(const SValue* value, const SValue* priority);
    // The priority of the first pair whose value is equal, or null.
    const SValue* FindPriority(const SValue* value) const;
    // Removes the first pair whose value is equal; false when none.
    bool DeleteValue(const SValue* value);
    // Removes the pair of least (greatest) priority; `out` (released first)
    // receives its value, real 0 when the queue is empty.
    void DeleteMin(SValue* out) { DeleteBest(-1, out); }
    void DeleteMax(SValue* out) { DeleteBest(1, out); }
    // The value of least (greatest) priority, or null when empty.
    const SValue* FindMin() const { return m_count > 0 ? &m_values[Best(-1)] : nullptr; }
    const SValue* FindMax() const { return m_count > 0 ? &m_values[Best(1)] : nullptr; }
    void Clear();
    void Copy(const CDS_Priority* source);
    void Write(CStream* s) const;
    // Replaces the contents from a string form; false (unchanged) for another
    // magic or a damaged text.
    bool Read(const char* hex, bool legacy);

  private:
    // Position of the least (sign -1) or greatest (sign 1) priority; count > 0.
    int Best(int sign) const;
    int FindValue(const SValue* value) const;
    void DeleteBest(int sign, SValue* out);
    // Releases pair `pos` and moves the last pair into its place.
    void RemoveAt(int pos);

    int m_count = 0;
    int m_valueCapacity = 0;
    SValue* m_values = nullptr;
    int m_priorityCapacity = 0;
    SValue* m_priorities = nullptr;
};

CDS_Priority* DsPriority_Get(int64_t index);
