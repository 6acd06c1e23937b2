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
#include "Platform/Platform_PagedArray.h"

#include <cstddef>
#include <memory>
#include <string>
#include <utility>
#include <vector>

template <class T, class Deleter = std::default_delete<T>> class CResourceTable
{
  public:
    using Record = std::unique_ptr<T, Deleter>;
    // A slot's contents, kept only while the slot holds something. The slots
    // are pages of pointers that go when all their slots are emptied, so
    // games that add and delete resources all the time leave (almost) nothing
    // behind for the deleted ones.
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

    size_t Count() const { return m_slots.Count(); }
    bool InRange(int index) const { return index >= 0 && (size_t)index < m_slots.Count(); }
    // The record at index; null for an index out of range or an empty slot.
    T* Get(int index) const
    {
        const Slot* slot = index >= 0 ? m_slots.Get((size_t)index) : nullptr;
        return slot != nullptr ? slot->record.get() : nullptr;
    }
    // The slot when it holds a record, else null.
    const Slot* Existing(int index) const
    {
        return Get(index) != nullptr ? m_slots.Get((size_t)index) : nullptr;
    }
    // The name of a slot holding a record, null when it holds none or has no name.
    const char* Name(int index) const
    {
        const Slot* slot = Existing(index);
        return slot != nullptr && slot->named ? slot->name.c_str() : nullptr;
    }
    // The first index whose slot holds a record named exactly so; -1 when none.
    int Find(const char* name) const
    {
        if (name == nullptr) return -1;
        const size_t i = m_slots.FindIf(
            [name](size_t, const Slot* slot) { return slot->record != nullptr && slot->named && slot->name == name; });
        return i < m_slots.Count() ? (int)i : -1;
    }

    // Grows with empty slots or cuts off the slots from count on, with their records.
    void Resize(size_t count)
    {
        m_slots.ForEach(
            [this](size_t i, const Slot* slot) {
                if (slot->record != nullptr) Publish(i, nullptr);
            },
            count);
        m_slots.Resize(count);
        if (m_publishCount != nullptr) m_publishCount((int)count);
    }
    void SetName(size_t i, std::string name)
    {
        Slot& slot = Contents(i);
        slot.name = std::move(name);
        slot.named = true;
    }
    // Puts a record into slot i (destroying what was there); the name stays.
    void Place(size_t i, Record record)
    {
        Slot& slot = Contents(i);
        slot.record = std::move(record);
        Publish(i, slot.record.get());
    }
    // A new slot at the end with this name and record; returns its index.
    size_t Append(std::string name, Record record)
    {
        const size_t i = m_slots.Count();
        Resize(i + 1);
        SetName(i, std::move(name));
        Place(i, std::move(record));
        return i;
    }
    // Empties the slot of its record and name; false when it holds no record.
    bool Delete(int index)
    {
        if (Get(index) == nullptr) return false;
        Publish((size_t)index, nullptr);
        m_slots.Set((size_t)index, nullptr);
        return true;
    }
    // Replaces the whole table with slots made elsewhere (a loaded stream).
    void Adopt(std::vector<Slot>&& slots)
    {
        Resize(0);
        m_slots.Resize(slots.size());
        for (size_t i = 0; i < slots.size(); ++i)
            if (slots[i].record != nullptr) m_slots.Set(i, std::make_unique<Slot>(std::move(slots[i])));
        if (m_publishCount != nullptr) m_publishCount((int)m_slots.Count());
        m_slots.ForEach([this](size_t i, const Slot* slot) { Publish(i, slot->record.get()); });
    }

    template <class F> void ForEach(F&& f)
    {
        m_slots.ForEach([&f](size_t, const Slot* slot) {
            if (slot->record != nullptr) f(slot->record.get());
        });
    }

  private:
    // The contents of slot i, made when the slot has none.
    Slot& Contents(size_t i)
    {
        if (m_slots.Get(i) == nullptr) m_slots.Set(i, std::make_unique<Slot>());
        return *m_slots.Get(i);
    }
    void Publish(size_t i, T* record)
    {
        if (m_publish != nullptr) m_publish((int)i, record);
    }

    CPagedArray<std::unique_ptr<Slot>> m_slots;
    PublishFn m_publish;
    PublishCountFn m_publishCount;
};
