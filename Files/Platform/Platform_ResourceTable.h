// CResourceTable: the table of one kind of resource (sprites, backgrounds,
// sounds, fonts, paths): owned records by index, each slot with an optional name.
//
// Contract
// - Slots are only appended or cut off at the end; deleting a resource
//   empties its slot and the indices of the others never change. A slot cut
//   off by Resize is given back: the next append takes its index again.
// - A slot may hold a record without a name (a record made in an emptied
//   slot); such a slot is never found by name.
// - Where the records are also published elsewhere (the world model's
//   tables), the owner passes hooks: publish(i, record) runs whenever slot i
//   gets or loses its record (null), publishCount(n) whenever the count
//   changes.
#pragma once
#include <cstddef>
#include <memory>
#include <string>
#include <utility>
#include <vector>

template <class T, class Deleter = std::default_delete<T>> class CResourceTable
{
  public:
    using Record = std::unique_ptr<T, Deleter>;
    struct Slot
    {
        Record record;
        std::string name;
        bool named = false;
    };
    using PublishFn = void (*)(int index, T* record);
    using PublishCountFn = void (*)(int count);

    constexpr explicit CResourceTable(PublishFn publish = nullptr, PublishCountFn publishCount = nullptr)
        : m_publish(publish), m_publishCount(publishCount)
    {
    }
    CResourceTable(const CResourceTable&) = delete;
    CResourceTable& operator=(const CResourceTable&) = delete;

    size_t Count() const { return m_slots.size(); }
    bool InRange(int index) const { return index >= 0 && (size_t)index < m_slots.size(); }
    // The record at index; null for an index out of range or an empty slot.
    T* Get(int index) const { return InRange(index) ? m_slots[(size_t)index].record.get() : nullptr; }
    // The slot when it holds a record, else null.
    Slot* Existing(int index) { return Get(index) != nullptr ? &m_slots[(size_t)index] : nullptr; }
    Slot& At(size_t i) { return m_slots[i]; }
    // The name of a slot holding a record, null when it holds none or has no name.
    const char* Name(int index) const
    {
        if (Get(index) == nullptr || !m_slots[(size_t)index].named) return nullptr;
        return m_slots[(size_t)index].name.c_str();
    }
    // The first index whose slot holds a record named exactly so; -1 when none.
    int Find(const char* name) const
    {
        if (name == nullptr) return -1;
        for (size_t i = 0; i < m_slots.size(); ++i)
            if (m_slots[i].record != nullptr && m_slots[i].named && m_slots[i].name == name) return (int)i;
        return -1;
    }

    // Grows with empty slots or cuts off the slots from count on, with their records.
    void Resize(size_t count)
    {
        for (size_t i = count; i < m_slots.size(); ++i)
            if (m_slots[i].record != nullptr) Publish(i, nullptr);
        m_slots.resize(count);
        if (m_publishCount != nullptr) m_publishCount((int)count);
    }
    void SetName(size_t i, std::string name)
    {
        m_slots[i].name = std::move(name);
        m_slots[i].named = true;
    }
    // Puts a record into slot i (destroying what was there); the name stays.
    void Place(size_t i, Record record)
    {
        m_slots[i].record = std::move(record);
        Publish(i, m_slots[i].record.get());
    }
    // A new slot at the end with this name and record; returns its index.
    size_t Append(std::string name, Record record)
    {
        const size_t i = m_slots.size();
        Resize(i + 1);
        SetName(i, std::move(name));
        Place(i, std::move(record));
        return i;
    }
    // Empties the slot of a record and its name; false when it holds none.
    bool Delete(int index)
    {
        Slot* slot = Existing(index);
        if (slot == nullptr) return false;
        Publish((size_t)index, nullptr);
        slot->record.reset();
        slot->name.clear();
        slot->named = false;
        return true;
    }
    // Replaces the whole table with slots made elsewhere (a loaded stream).
    void Adopt(std::vector<Slot>&& slots)
    {
        Resize(0);
        m_slots = std::move(slots);
        if (m_publishCount != nullptr) m_publishCount((int)m_slots.size());
        for (size_t i = 0; i < m_slots.size(); ++i)
            if (m_slots[i].record != nullptr) Publish(i, m_slots[i].record.get());
    }

    template <class F> void ForEach(F&& f)
    {
        for (Slot& slot : m_slots)
            if (slot.record != nullptr) f(slot.record.get());
    }
    const std::vector<Slot>& Slots() const { return m_slots; }

  private:
    void Publish(size_t i, T* record)
    {
        if (m_publish != nullptr) m_publish((int)i, record);
    }

    std::vector<Slot> m_slots;
    PublishFn m_publish;
    PublishCountFn m_publishCount;
};
