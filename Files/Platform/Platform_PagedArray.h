// CPagedArray: a growable array of pointers by index, kept as pages of
// PageSlots pointers under a page directory. Resource tables use it, where
// indices are never reused: a game that adds and deletes a resource every
// frame leaves an empty slot a frame, and here a page whose slots are all
// empty is freed, so a long run of them costs one directory entry per page
// (8 bytes per 256 slots) and nothing else.
//
// Contract
// - Count() slots, indices 0 .. Count() - 1. A slot holds a pointer or null;
//   Get gives null for an empty slot, a slot of a freed page and any index at
//   or past the count. Get is constant-time: the directory, then the page.
// - Growing the count (Resize) allocates only the directory; a page is made
//   when a slot of it gets a pointer and freed when its last pointer goes.
// - P is a raw pointer (the array does not own what it points to) or a
//   std::unique_ptr (it does: emptying or cutting off a slot destroys what it
//   held, after the array is consistent again).
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

template <class P, size_t PageSlots = 256> class CPagedArray
{
    static_assert(PageSlots != 0 && (PageSlots & (PageSlots - 1)) == 0, "pages hold a power of two slots");

    template <class T> static T* Raw(T* p) { return p; }
    template <class T, class D> static T* Raw(const std::unique_ptr<T, D>& p) { return p.get(); }

  public:
    using Pointer = decltype(Raw(std::declval<const P&>()));
    static constexpr size_t kPageSlots = PageSlots;

    constexpr CPagedArray() = default;
    CPagedArray(const CPagedArray&) = delete;
    CPagedArray& operator=(const CPagedArray&) = delete;

    size_t Count() const { return m_count; }

    Pointer Get(size_t i) const
    {
        if (i >= m_count) return nullptr;
        const Page* page = m_pages[i / PageSlots].get();
        return page != nullptr ? Raw(page->slots[i % PageSlots]) : nullptr;
    }

    // Puts p into slot i (i < Count()), replacing what was there.
    void Set(size_t i, P p)
    {
        std::unique_ptr<Page>& page = m_pages[i / PageSlots];
        if (page == nullptr)
        {
            if (p == nullptr) return;
            page = std::make_unique<Page>();
        }
        P& slot = page->slots[i % PageSlots];
        page->live += (p != nullptr ? 1 : 0) - (slot != nullptr ? 1 : 0);
        // What the slot held goes last, with the array consistent again.
        [[maybe_unused]] P old = std::exchange(slot, std::move(p));
        if (page->live == 0) page.reset();
    }

    // Grows with empty slots or cuts off the slots from count on.
    void Resize(size_t count)
    {
        const size_t pages = (count + PageSlots - 1) / PageSlots;
        std::vector<std::unique_ptr<Page>> cut;
        if (pages < m_pages.size())
        {
            cut.assign(std::make_move_iterator(m_pages.begin() + (ptrdiff_t)pages),
                       std::make_move_iterator(m_pages.end()));
            m_pages.resize(pages);
        }
        // The slots past the count on the last page kept.
        for (size_t i = count; i < m_count && i < pages * PageSlots; ++i)
            Set(i, nullptr);
        if (count == 0)
            std::vector<std::unique_ptr<Page>>().swap(m_pages);
        else
            m_pages.resize(pages);
        m_count = count;
    }

    // The first index from `from` on whose slot holds a pointer that pred(index,
    // pointer) accepts; Count() when none. Empty pages are skipped whole; pred
    // may change the array.
    template <class F> size_t FindIf(F&& pred, size_t from = 0) const
    {
        for (size_t i = from; i < m_count;)
        {
            const Page* page = i / PageSlots < m_pages.size() ? m_pages[i / PageSlots].get() : nullptr;
            if (page == nullptr)
            {
                i = (i / PageSlots + 1) * PageSlots;
                continue;
            }
            const Pointer p = Raw(page->slots[i % PageSlots]);
            if (p != nullptr && pred(i, p)) return i;
            ++i;
        }
        return m_count;
    }
    // f(index, pointer) for every slot holding a pointer, in index order.
    template <class F> void ForEach(F&& f, size_t from = 0) const
    {
        FindIf(
            [&](size_t i, Pointer p)
            {
                f(i, p);
                return false;
            },
            from);
    }

  private:
    struct Page
    {
        P slots[PageSlots] = {};
        size_t live = 0; // slots holding a pointer
    };

    std::vector<std::unique_ptr<Page>> m_pages; // one entry per PageSlots slots of the count
    size_t m_count = 0;
};
