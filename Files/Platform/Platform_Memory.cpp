#include "Platform/Platform_Memory.h"
#include "Platform/Platform_Console.h"
#include "Host/OS/OS.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <malloc.h>
#include <mutex>
#include <new>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#define ZK_CAN_READ(p, n)                                                                                    \
    (__asan_region_is_poisoned(const_cast<void*>(static_cast<const void*>(p)), (n)) == nullptr)
#else
#define ZK_CAN_READ(p, n) true
#endif

namespace
{
// The totals of bytes and blocks in use are kept per thread, so that an
// allocation or a free costs two plain additions instead of two locked ones.
// A thread's cell goes into a list the first time it allocates; the totals
// are the sums over the list. Cells hold running differences, so a cell
// released by a thread that ended keeps counting for the next thread that
// takes it, and the sums stay right.
struct CounterCell
{
    std::atomic<int64_t> bytes{0};
    std::atomic<int64_t> blocks{0};
    CounterCell* next = nullptr;
    bool taken = true;
};

std::mutex g_cellsLock;
CounterCell* g_cells = nullptr;
thread_local CounterCell* t_cell = nullptr;

CounterCell* TakeCell();

// Hands the thread's cell back when the thread ends.
struct CellRelease
{
    ~CellRelease()
    {
        std::lock_guard<std::mutex> guard(g_cellsLock);
        if (t_cell != nullptr) t_cell->taken = false;
        t_cell = nullptr;
    }
};
thread_local CellRelease t_release;

CounterCell* TakeCell()
{
    CounterCell* cell = nullptr;
    {
        std::lock_guard<std::mutex> guard(g_cellsLock);
        for (CounterCell* c = g_cells; c != nullptr; c = c->next)
            if (!c->taken)
            {
                c->taken = true;
                cell = c;
                break;
            }
        if (cell == nullptr)
        {
            cell = new CounterCell();
            cell->next = g_cells;
            g_cells = cell;
        }
    }
    t_cell = cell;
    (void)&t_release; // makes the thread release the cell when it ends
    return cell;
}

inline void Count(int64_t bytes, int64_t blocks)
{
    CounterCell* c = t_cell != nullptr ? t_cell : TakeCell();
    // Only the owning thread writes a cell; readers sum with relaxed loads.
    c->bytes.store(c->bytes.load(std::memory_order_relaxed) + bytes, std::memory_order_relaxed);
    c->blocks.store(c->blocks.load(std::memory_order_relaxed) + blocks, std::memory_order_relaxed);
}

int64_t SumCells(bool bytes)
{
    std::lock_guard<std::mutex> guard(g_cellsLock);
    int64_t total = 0;
    for (CounterCell* c = g_cells; c != nullptr; c = c->next)
        total += (bytes ? c->bytes : c->blocks).load(std::memory_order_relaxed);
    return total;
}

inline MemoryBlockHeader* HeaderOf(const void* p)
{
    return reinterpret_cast<MemoryBlockHeader*>(const_cast<char*>(static_cast<const char*>(p)) - 16);
}

inline bool IsGuarded(const void* p)
{
    if (p == nullptr) return false;
    // Blocks of this manager are 16-byte aligned; anything else cannot hold a header we made.
    if ((reinterpret_cast<uintptr_t>(p) & 15u) != 0) return false;
    const MemoryBlockHeader* h = HeaderOf(p);
    if (!ZK_CAN_READ(h, 16)) return false;
    return h->guard0 == MemoryManager::kGuard0 && h->guard1 == MemoryManager::kGuard1;
}

// An aligned pointer that does not start its block carries 0x80000000 + distance
// in the word before it; the distance leads back to the guarded data start.
inline const void* AlignedBase(const void* p)
{
    if (p == nullptr || (reinterpret_cast<uintptr_t>(p) & 3u) != 0) return nullptr;
    uint32_t marker;
    if (!ZK_CAN_READ(static_cast<const char*>(p) - 4, 4)) return nullptr;
    std::memcpy(&marker, static_cast<const char*>(p) - 4, 4);
    if ((marker & 0x80000000u) == 0) return nullptr;
    uint32_t dist = marker & 0x7FFFFFFFu;
    if (dist == 0 || dist >= 8192) return nullptr;
    const void* base = static_cast<const char*>(p) - dist;
    return IsGuarded(base) ? base : nullptr;
}

struct InstallHandler
{
    InstallHandler()
    {
        std::set_new_handler([] { OutOfMemoryHandler(); });
        // Scripts make and drop arrays, texts and lists all the time. By default
        // the C heap hands its free top back to the system as soon as it passes
        // 128 KB and asks for it again on the next growth, so a script that
        // builds an array of a few hundred KB each step pays for the system
        // calls and for the pages to be cleared again on every run. The heap
        // keeps up to 64 MB of free top instead, and blocks up to 4 MB come
        // from it rather than from mappings of their own.
        mallopt(M_MMAP_THRESHOLD, 4 << 20);
        mallopt(M_TRIM_THRESHOLD, 64 << 20);
    }
} g_install;
} // namespace

namespace MemoryManager
{
void* Alloc(size_t size, const char* file, int line, bool clear)
{
    if (size == 0) return nullptr;
    if (size > kMaxBlock) OutOfMemoryHandler();
    // glibc has no new-mode: a refused heap request reaches the handler from here.
    void* raw = clear ? std::calloc(1, size + 16) : std::malloc(size + 16);
    if (raw == nullptr) OutOfMemoryHandler();
    host::AdviseLargeBlock(raw, size + 16);
    MemoryBlockHeader* h = static_cast<MemoryBlockHeader*>(raw);
    h->size = static_cast<uint32_t>(size);
    h->guard0 = kGuard0;
    h->guard1 = kGuard1;
    h->zero = 0;
    Count(static_cast<int64_t>(size), 1);
    return static_cast<char*>(raw) + 16;
}

void Free(void* p)
{
    if (p == nullptr) return;
    if (IsGuarded(p))
    {
        MemoryBlockHeader* h = HeaderOf(p);
        Count(-static_cast<int64_t>(h->size & 0x7FFFFFFFu), -1);
        // Spoil the guard so a second free of the same pointer is not taken for a live block.
        h->guard0 = 0;
        h->guard1 = 0;
        std::free(h);
        return;
    }
    if (AlignedBase(p) != nullptr) return; // aligned blocks are never released
    std::free(p);
}

bool IsAllocated(const void* p)
{
    return IsGuarded(p) || AlignedBase(p) != nullptr;
}

void* ReAlloc(void* p, size_t size, const char* file, int line)
{
    if (p == nullptr) return size == 0 ? nullptr : Alloc(size, file, line, true);
    size_t old;
    if (IsGuarded(p))
        old = HeaderOf(p)->size & 0x7FFFFFFFu;
    else
        old = malloc_usable_size(p); // a foreign block: callers should not pass one, keep its bytes anyway
    if (IsGuarded(p) && old >= size) return p; // blocks never shrink
    void* n = Alloc(size, file, line, true);
    std::memcpy(n, p, old < size ? old : size);
    Free(p);
    return n;
}

void* SetLength(void** pp, size_t size, const char* file, int line)
{
    *pp = ReAlloc(*pp, size, file, line);
    return *pp;
}

size_t GetSize(const void* p)
{
    if (p == nullptr || !IsGuarded(p)) return 0;
    return HeaderOf(p)->size & 0x7FFFFFFFu;
}

void* AllocAligned(size_t size, size_t alignment, const char* file, int line, bool clear)
{
    if (alignment == 0 || (alignment & (alignment - 1)) != 0 || alignment > 8192) alignment = 16;
    size_t total = size + alignment - 1;
    char* base = static_cast<char*>(Alloc(total, file, line, clear));
    if (base == nullptr) return nullptr;
    uintptr_t a = (reinterpret_cast<uintptr_t>(base) + alignment - 1) & ~(uintptr_t)(alignment - 1);
    char* aligned = reinterpret_cast<char*>(a);
    {
        // Aligned blocks are never released; the list keeps them reachable.
        static std::mutex lock;
        static std::vector<void*>* kept = new std::vector<void*>();
        std::lock_guard<std::mutex> guard(lock);
        kept->push_back(HeaderOf(base));
    }
    if (aligned != base)
    {
        uint32_t marker = 0x80000000u + static_cast<uint32_t>(aligned - base);
        std::memcpy(aligned - 4, &marker, 4);
    }
    return aligned;
}

void DumpMemory()
{
    long long used = SumCells(true);
    DebugConsole->Output("Total memory used = %d(0x%08lx) bytes\n", (int)used, (unsigned long)used);
}

int64_t BytesInUse()
{
    return SumCells(true);
}
int64_t BlocksInUse()
{
    return SumCells(false);
}

char* StrDup(const char* text, const char* file, int line)
{
    if (text == nullptr) return nullptr;
    size_t n = std::strlen(text);
    char* p = static_cast<char*>(Alloc(n + 1, file, line, false));
    std::memcpy(p, text, n + 1);
    return p;
}
} // namespace MemoryManager

void OutOfMemoryHandler()
{
    ShowMessageBoxCaption("Out of Memory!", "Fatal Memory Error");
    std::_Exit(-1);
}
