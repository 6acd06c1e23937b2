#include "Platform/Platform_Memory.h"
#include "Platform/Platform_Console.h"
#include "Host/OS/OS.h"
#include "Host/OS/Sanitizers.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <malloc.h>
#include <map>
#include <mutex>
#include <new>
#include <set>
#include <vector>

#if ZK_ASAN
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

int64_t SumCells(std::atomic<int64_t> CounterCell::*field)
{
    std::lock_guard<std::mutex> guard(g_cellsLock);
    int64_t total = 0;
    for (CounterCell* c = g_cells; c != nullptr; c = c->next)
        total += (c->*field).load(std::memory_order_relaxed);
    return total;
}

inline MemoryBlockHeader* HeaderOf(const void* p)
{
    return reinterpret_cast<MemoryBlockHeader*>(const_cast<char*>(static_cast<const char*>(p)) - 16);
}

// The heap blocks the manager holds (in use, or freed and kept for reuse), by
// address. A pointer is looked up here before the header in front of it is
// read, so a pointer the manager did not make (from malloc, into the middle of
// a block, on the stack) is never read outside its own block. The heap's blocks
// start on 16 bytes and are 32 bytes long at least, so no two of ours start in
// one 32-byte span: a byte for each span says where in it one of ours starts
// (2: at its start, 3: 16 bytes in), or 0. A byte is written with a plain
// store, which costs the heap's calls nothing they would notice. The bytes lie
// in maps of 1 GB of addresses each, made on first use (their pages cost
// memory only once written, 1/32 of the heap's at most) and kept; addresses
// past 48 bits, which the system hands out only when asked to, are kept in a
// set.
class HeldBlocks
{
  public:
    bool Holds(const void* raw)
    {
        const uintptr_t a = reinterpret_cast<uintptr_t>(raw);
        if ((a >> kAddressBits) != 0) [[unlikely]]
            return HoldsHigh(a);
        const std::atomic<uint8_t>* map = m_regions[a >> kRegionShift].load(std::memory_order_acquire);
        return map != nullptr && map[(a & kRegionMask) >> 5].load(std::memory_order_relaxed) == Mark(a);
    }
    // Before the block is handed out.
    void Add(const void* raw) { Set(raw, true); }
    // Before the block goes back to the heap.
    void Remove(const void* raw) { Set(raw, false); }

  private:
    static constexpr unsigned kAddressBits = 48;
    static constexpr unsigned kRegionShift = 30;
    static constexpr uintptr_t kRegionMask = (uintptr_t(1) << kRegionShift) - 1;
    static constexpr size_t kRegions = size_t(1) << (kAddressBits - kRegionShift);
    static constexpr size_t kMapBytes = (size_t(1) << kRegionShift) / 32;

    static uint8_t Mark(uintptr_t a) { return static_cast<uint8_t>(2 | ((a >> 4) & 1)); }

    [[gnu::noinline]] bool HoldsHigh(uintptr_t a)
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_high != nullptr && m_high->count(a) != 0;
    }

    void Set(const void* raw, bool held)
    {
        const uintptr_t a = reinterpret_cast<uintptr_t>(raw);
        if ((a >> kAddressBits) != 0)
        {
            std::lock_guard<std::mutex> guard(m_lock);
            if (m_high == nullptr) m_high = new std::set<uintptr_t>(); // never destroyed: blocks outlive exit
            if (held)
                m_high->insert(a);
            else
                m_high->erase(a);
            return;
        }
        std::atomic<uint8_t>* map = m_regions[a >> kRegionShift].load(std::memory_order_acquire);
        if (map == nullptr) map = MakeMap(a >> kRegionShift);
        map[(a & kRegionMask) >> 5].store(held ? Mark(a) : 0, std::memory_order_relaxed);
    }

    std::atomic<uint8_t>* MakeMap(size_t region)
    {
        std::lock_guard<std::mutex> guard(m_lock);
        std::atomic<uint8_t>* map = m_regions[region].load(std::memory_order_relaxed);
        if (map == nullptr)
        {
            map = static_cast<std::atomic<uint8_t>*>(host::ReserveZeroPages(kMapBytes));
            if (map == nullptr) OutOfMemoryHandler();
            m_regions[region].store(map, std::memory_order_release);
        }
        return map;
    }

    std::atomic<std::atomic<uint8_t>*> m_regions[kRegions]{};
    std::mutex m_lock;
    std::set<uintptr_t>* m_high = nullptr;
};
static_assert(sizeof(std::atomic<uint8_t>) == 1, "the maps are plain bytes");
static_assert(alignof(std::max_align_t) >= 16, "the heap's blocks start on 16 bytes");
// Constant-initialised: blocks are made and freed during static initialisation and after exit.
constinit HeldBlocks g_held;

inline bool IsGuarded(const void* p)
{
    if (p == nullptr) return false;
    // Blocks of this manager are 16-byte aligned; anything else cannot hold a header we made.
    if ((reinterpret_cast<uintptr_t>(p) & 15u) != 0) return false;
    const MemoryBlockHeader* h = HeaderOf(p);
    if (!g_held.Holds(h)) return false;
    // A block kept for reuse is poisoned under the sanitizer: a second free of it is not ours.
    if (!ZK_CAN_READ(h, 16)) return false;
    return h->guard0 == MemoryManager::kGuard0 && h->guard1 == MemoryManager::kGuard1;
}

// A heap block of ours goes back to the heap.
inline void ReleaseRaw(void* raw)
{
    g_held.Remove(raw);
    std::free(raw);
}

// The aligned pointers handed out (never released), each with the data
// pointer of the guarded block it lies in.
std::mutex g_alignedLock;
std::atomic<bool> g_anyAligned{false};
std::map<const void*, const void*>& AlignedBlocks()
{
    static auto* blocks = new std::map<const void*, const void*>(); // never destroyed
    return *blocks;
}

// The guarded block's data start of an aligned pointer that does not start
// its block, or null.
inline const void* AlignedBase(const void* p)
{
    if (p == nullptr || !g_anyAligned.load(std::memory_order_acquire)) return nullptr;
    std::lock_guard<std::mutex> guard(g_alignedLock);
    const auto it = AlignedBlocks().find(p);
    return it != AlignedBlocks().end() ? it->second : nullptr;
}

// Small blocks that are freed wait in a per-thread cache, one list per size
// class, for the next allocation of their class: scripts make and drop short
// texts by the million (a result of a string function, a copy of a text
// pushed as an argument), and the heap's own path costs several times the
// work of taking a block off a list. Blocks of a class are allocated at the
// class's full size, so any request of the class fits any cached block. Each
// list holds at most kCacheDepth blocks, so a thread keeps at most a few tens
// of KB this way; a thread's lists go back to the heap when it ends. A cached
// block has its guard words spoiled like a freed one, so it is not taken for a
// live block, and under the address sanitizer it is poisoned, so that a use
// after free is still caught.
constexpr size_t kCacheStep = 16;
constexpr size_t kCacheClasses = 16; // requests of 1 to 256 bytes
constexpr size_t kCacheLargest = kCacheClasses * kCacheStep;
constexpr uint32_t kCacheDepth = 16;

struct BlockCache
{
    void* head[kCacheClasses + 1];     // by class; the link lies in the block's first word
    uint32_t count[kCacheClasses + 1]; // written by the owning thread, read by BlocksKeptForReuse
    bool open;                         // blocks may be kept: the release is set up, the thread not ending
    bool closed;                       // the thread is ending: blocks go straight back to the heap
};
// Plain data with a constant initial state, so that it needs no guard on use
// and stays usable during the thread's last destructors.
thread_local BlockCache t_cache;

// The caches of the threads that keep blocks (for BlocksKeptForReuse).
std::mutex g_cachesLock;
std::vector<BlockCache*>& Caches()
{
    static auto* caches = new std::vector<BlockCache*>(); // never destroyed: threads may end after exit
    return *caches;
}

inline void AddToCount(uint32_t& count, int delta)
{
    std::atomic_ref<uint32_t> shared(count);
    shared.store(shared.load(std::memory_order_relaxed) + delta, std::memory_order_relaxed);
}

inline size_t CacheClass(size_t size)
{
    return (size + kCacheStep - 1) / kCacheStep;
}

inline void* CacheTake(size_t cls)
{
    void* raw = t_cache.head[cls];
    if (raw == nullptr) return nullptr;
#if ZK_ASAN
    ASAN_UNPOISON_MEMORY_REGION(raw, cls * kCacheStep + 16);
#endif
    std::memcpy(&t_cache.head[cls], raw, sizeof(void*));
    AddToCount(t_cache.count[cls], -1);
    return raw;
}

inline void CachePut(void* raw, size_t cls)
{
    std::memcpy(raw, &t_cache.head[cls], sizeof(void*));
    t_cache.head[cls] = raw;
    AddToCount(t_cache.count[cls], 1);
#if ZK_ASAN
    ASAN_POISON_MEMORY_REGION(raw, cls * kCacheStep + 16);
#endif
}

struct CacheRelease
{
    bool armed = false;
    ~CacheRelease()
    {
        const bool listed = t_cache.open; // the thread kept blocks at some time
        t_cache.open = false;
        t_cache.closed = true;
        for (size_t cls = 1; cls <= kCacheClasses; ++cls)
            while (void* raw = CacheTake(cls))
                ReleaseRaw(raw);
        if (!listed) return;
        std::lock_guard<std::mutex> guard(g_cachesLock);
        std::vector<BlockCache*>& caches = Caches();
        caches.erase(std::find(caches.begin(), caches.end(), &t_cache));
    }
};
thread_local CacheRelease t_cacheRelease;

// Large blocks. A game that reads a file of a few hundred KB, keeps it a
// while and frees it (a font added and deleted, a buffer loaded), or a
// script that builds a large array every step, soon asks for the same sizes
// again. From the heap, other blocks split the holes the first left in the
// meantime, so the heap grew a block at a time; from mappings of their own
// (1 MB and more, see InstallHandler), each would cost its pages cleared
// and mapped again. The last few large blocks freed wait here for the next
// request each fits closely (a block a little larger than the request at
// most), the oldest going back when more than kSparesMaxBytes wait, and any
// that waited kSpareFrames frames. A font added keeps a file block and an
// index of this size: eight slots serve a few fonts added in one step.
constexpr size_t kSpareMin = 256u << 10, kSpareMax = 4u << 20, kSpareSlack = 64u << 10;
constexpr size_t kSparesMaxBytes = 8u << 20, kSpareSlots = 8;
constexpr uint64_t kSpareFrames = 600;
struct Spares
{
    std::mutex lock;
    void* blocks[kSpareSlots] = {};  // oldest first
    size_t sizes[kSpareSlots] = {};  // usable bytes
    uint64_t kept[kSpareSlots] = {}; // the frame each was kept in
    size_t count = 0, bytes = 0;
    uint64_t frame = 0;
    void Drop(size_t i)
    {
        bytes -= sizes[i];
        for (size_t k = i + 1; k < count; ++k)
            blocks[k - 1] = blocks[k], sizes[k - 1] = sizes[k], kept[k - 1] = kept[k];
        --count;
    }
};
Spares& TheSpares()
{
    static auto* spares = new Spares(); // never destroyed: blocks may be freed after exit
    return *spares;
}

void KeepSpare(void* raw)
{
    const size_t usable = malloc_usable_size(raw);
#if ZK_ASAN
    ASAN_POISON_MEMORY_REGION(raw, usable);
#endif
    void* out[kSpareSlots + 1];
    size_t n = 0;
    {
        Spares& s = TheSpares();
        std::lock_guard<std::mutex> guard(s.lock);
        while (s.count > 0 && (s.count == kSpareSlots || s.bytes + usable > kSparesMaxBytes))
        {
            out[n++] = s.blocks[0];
            s.Drop(0);
        }
        s.blocks[s.count] = raw;
        s.kept[s.count] = s.frame;
        s.sizes[s.count++] = usable;
        s.bytes += usable;
    }
    for (size_t i = 0; i < n; ++i)
        ReleaseRaw(out[i]);
}

// A kept block that serves a request of `total` bytes (header included), or null.
void* TakeSpare(size_t total)
{
    if (total < kSpareMin || total > kSpareMax) return nullptr;
    Spares& s = TheSpares();
    void* raw = nullptr;
    {
        std::lock_guard<std::mutex> guard(s.lock);
        for (size_t i = s.count; i-- > 0;) // the most recent first
            if (s.sizes[i] >= total && s.sizes[i] - total <= kSpareSlack)
            {
                raw = s.blocks[i];
                s.Drop(i);
                break;
            }
    }
#if ZK_ASAN
    if (raw != nullptr) ASAN_UNPOISON_MEMORY_REGION(raw, malloc_usable_size(raw));
#endif
    return raw;
}

// The freeing of a guarded block (guards spoiled) that the short path of Free
// does not take: the thread's first one, a large block, a full list, a thread
// that is ending.
[[gnu::noinline]] void FreeSlow(MemoryBlockHeader* h, size_t size)
{
    Count(-static_cast<int64_t>(size), -1);
    if (size - 1 < kCacheLargest && !t_cache.closed)
    {
        if (!t_cache.open)
        {
            {
                std::lock_guard<std::mutex> guard(g_cachesLock);
                Caches().push_back(&t_cache);
            }
            t_cacheRelease.armed = true; // makes the thread empty its lists when it ends
            t_cache.open = true;
        }
        const size_t cls = CacheClass(size);
        if (t_cache.count[cls] < kCacheDepth)
        {
            CachePut(h, cls);
            return;
        }
    }
    else if (size + 16 >= kSpareMin && size + 16 <= kSpareMax)
    {
        KeepSpare(h);
        return;
    }
    ReleaseRaw(h);
}

// An allocation that the short path of Alloc does not serve: from the heap,
// at the full size of its class for a small block.
[[gnu::noinline]] void* AllocSlow(size_t size, bool clear)
{
    if (size == 0) return nullptr;
    if (size > MemoryManager::kMaxBlock) OutOfMemoryHandler();
    void* raw;
    if (size <= kCacheLargest)
    {
        const size_t cls = CacheClass(size);
        raw = CacheTake(cls);
        if (raw != nullptr)
        {
            if (clear) std::memset(static_cast<char*>(raw) + 16, 0, cls * kCacheStep);
        }
        else
        {
            // glibc has no new-mode: a refused heap request reaches the handler from here.
            raw = clear ? std::calloc(1, cls * kCacheStep + 16) : std::malloc(cls * kCacheStep + 16);
            if (raw == nullptr) OutOfMemoryHandler();
            g_held.Add(raw);
        }
    }
    else if ((raw = TakeSpare(size + 16)) != nullptr)
    {
        if (clear) std::memset(static_cast<char*>(raw) + 16, 0, size);
    }
    else
    {
        raw = clear ? std::calloc(1, size + 16) : std::malloc(size + 16);
        if (raw == nullptr) OutOfMemoryHandler();
        g_held.Add(raw);
        host::AdviseLargeBlock(raw, size + 16);
    }
    MemoryBlockHeader* h = static_cast<MemoryBlockHeader*>(raw);
    h->size = static_cast<uint32_t>(size);
    h->guard0 = MemoryManager::kGuard0;
    h->guard1 = MemoryManager::kGuard1;
    h->zero = 0;
    Count(static_cast<int64_t>(size), 1);
    return static_cast<char*>(raw) + 16;
}

// A block without our header: an aligned one is never released, anything else
// goes to the heap. Kept out of line so that the common free stays short.
[[gnu::noinline]] void FreeForeign(void* p)
{
    if (AlignedBase(p) != nullptr) return;
    std::free(p);
}

struct InstallHandler
{
    InstallHandler()
    {
        std::set_new_handler([] { OutOfMemoryHandler(); });
        // A refused allocation that reaches no handler (an array length no
        // allocation can serve, an exception left uncaught) ends the same way.
        static const std::terminate_handler s_previous = std::set_terminate(
            []
            {
                if (std::exception_ptr pending = std::current_exception())
                {
                    try
                    {
                        std::rethrow_exception(pending);
                    }
                    catch (const std::bad_alloc&)
                    {
                        OutOfMemoryHandler();
                    }
                    catch (...)
                    {
                    }
                }
                if (s_previous != nullptr) s_previous();
                std::abort();
            });
        // Scripts make and drop arrays, texts and lists all the time. By default
        // the C heap hands its free top back to the system as soon as it passes
        // 128 KB and asks for it again on the next growth, so a script that
        // builds an array of a few hundred KB each step pays for the system
        // calls and for the pages to be cleared again on every run. The heap
        // keeps up to 2 MB of free top instead, and blocks under 1 MB come
        // from it. Blocks of 1 MB and more get mappings of their own, which go
        // back whole when freed: the GL driver replaces its 1 MB stream buffer
        // whenever it fills, and from the heap each took a hole or the top
        // that smaller blocks then split, so the heap grew 1 MB at a time for
        // minutes. (The C library's own moving threshold rises to the largest
        // mapped block freed, which puts these on the heap again.) The heap
        // still serves a large block from its top when the top has room, so
        // the top kept is about the size of the blocks it is for: with up to
        // 64 MB kept, 1 MB blocks landed there and left holes that smaller
        // blocks split. The soak game's frames ask for no heap growth with
        // 2 MB either. Large blocks of the runner's own, and the device's
        // large textures, are kept for reuse (see KeepSpare).
        mallopt(M_MMAP_THRESHOLD, 1 << 20);
        mallopt(M_TRIM_THRESHOLD, 2 << 20);
    }
} g_install;
} // namespace

namespace MemoryManager
{
void* Alloc(size_t size, const char* file, int line, bool clear)
{
    // The short path: a small block off its list (no call, so nothing to save).
    CounterCell* c = t_cell;
    const size_t cls = CacheClass(size);
    if (size - 1 < kCacheLargest && c != nullptr && t_cache.head[cls] != nullptr)
    {
        MemoryBlockHeader* h = static_cast<MemoryBlockHeader*>(CacheTake(cls));
        if (clear)
        {
            // The class's whole block, 8 bytes at a time.
            uint64_t* words = reinterpret_cast<uint64_t*>(h + 1);
            for (size_t i = 0; i < cls * 2; ++i)
                words[i] = 0;
        }
        h->size = static_cast<uint32_t>(size);
        h->guard0 = kGuard0;
        h->guard1 = kGuard1;
        h->zero = 0;
        c->bytes.store(c->bytes.load(std::memory_order_relaxed) + static_cast<int64_t>(size),
                       std::memory_order_relaxed);
        c->blocks.store(c->blocks.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
        return h + 1;
    }
    return AllocSlow(size, clear);
}

void Free(void* p)
{
    if (p == nullptr) return;
    if (IsGuarded(p))
    {
        MemoryBlockHeader* h = HeaderOf(p);
        const size_t size = h->size & 0x7FFFFFFFu;
        // Spoil the guard so a second free of the same pointer is not taken for a live block.
        h->guard0 = 0;
        h->guard1 = 0;
        // The short path: a small block onto its list (no call, so nothing to save).
        CounterCell* c = t_cell;
        const size_t cls = CacheClass(size);
        if (size - 1 < kCacheLargest && t_cache.open && c != nullptr && t_cache.count[cls] < kCacheDepth)
        {
            c->bytes.store(c->bytes.load(std::memory_order_relaxed) - static_cast<int64_t>(size),
                           std::memory_order_relaxed);
            c->blocks.store(c->blocks.load(std::memory_order_relaxed) - 1, std::memory_order_relaxed);
            CachePut(h, cls);
            return;
        }
        FreeSlow(h, size);
        return;
    }
    FreeForeign(p);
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
    if (aligned != base)
    {
        uint32_t marker = 0x80000000u + static_cast<uint32_t>(aligned - base);
        std::memcpy(aligned - 4, &marker, 4);
        // Such a block is never released; the table knows it (and keeps it reachable).
        std::lock_guard<std::mutex> guard(g_alignedLock);
        AlignedBlocks()[aligned] = base;
        g_anyAligned.store(true, std::memory_order_release);
    }
    return aligned;
}

void DumpMemory()
{
    long long used = SumCells(&CounterCell::bytes);
    DebugConsole->Output("Total memory used = %d(0x%08lx) bytes\n", (int)used, (unsigned long)used);
}

int64_t BytesInUse()
{
    return SumCells(&CounterCell::bytes);
}
int64_t BlocksInUse()
{
    return SumCells(&CounterCell::blocks);
}
int64_t BlocksKeptForReuse()
{
    std::lock_guard<std::mutex> guard(g_cachesLock);
    int64_t total = 0;
    for (BlockCache* cache : Caches())
        for (uint32_t& count : cache->count)
            total += std::atomic_ref<uint32_t>(count).load(std::memory_order_relaxed);
    return total;
}

void EndFrameForLargeBlocks()
{
    void* out[kSpareSlots];
    size_t n = 0;
    {
        Spares& s = TheSpares();
        std::lock_guard<std::mutex> guard(s.lock);
        ++s.frame;
        while (s.count > 0 && s.frame - s.kept[0] > kSpareFrames)
        {
            out[n++] = s.blocks[0];
            s.Drop(0);
        }
    }
    for (size_t i = 0; i < n; ++i)
        ReleaseRaw(out[i]);
}

int64_t LargeBytesKeptForReuse()
{
    Spares& s = TheSpares();
    std::lock_guard<std::mutex> guard(s.lock);
    return (int64_t)s.bytes;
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
