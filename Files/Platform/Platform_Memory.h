// The one allocator of the runner's own code. Every block carries a 16-byte
// guarded header so the manager can tell its own blocks from foreign ones and
// keep running totals of the bytes and blocks in use. The manager also records
// where its blocks lie, and reads no header in front of a pointer it did not
// make: a pointer from malloc (freed through free) or any other is never read.
#pragma once
#include <cstddef>
#include <cstdint>

struct MemoryBlockHeader
{
    uint32_t size;   // requested size; top bit never set for a guarded block
    uint32_t guard0; // 0xDEADC0DE
    uint32_t guard1; // 0xBAADB00B
    uint32_t zero;   // 0
};
static_assert(sizeof(MemoryBlockHeader) == 16, "header is 16 bytes");

namespace MemoryManager
{
inline constexpr uint32_t kGuard0 = 0xDEADC0DEu;
inline constexpr uint32_t kGuard1 = 0xBAADB00Bu;
// Largest block the manager hands out: the header's size word keeps its top bit clear.
inline constexpr size_t kMaxBlock = 0x7FFFFFF0u;

void* Alloc(size_t size, const char* file, int line, bool clear);
void Free(void* p);
bool IsAllocated(const void* p);
void* ReAlloc(void* p, size_t size, const char* file, int line);
void* SetLength(void** pp, size_t size, const char* file, int line);
size_t GetSize(const void* p);
void* AllocAligned(size_t size, size_t alignment, const char* file, int line, bool clear);
void DumpMemory();

// Running totals (bytes requested by live guarded blocks, live guarded blocks).
int64_t BytesInUse();
int64_t BlocksInUse();
// Freed small blocks that threads keep for their next allocations (not in use;
// a thread hands its own back to the heap when it ends).
int64_t BlocksKeptForReuse();
// The bytes of the large blocks (256 KB to 4 MB each, headers included) kept
// after they were freed for the next requests of about their sizes.
int64_t LargeBytesKeptForReuse();
// Called once a frame: large blocks kept unused for 600 frames go back.
void EndFrameForLargeBlocks();

// A copy of a NUL-terminated text in a new block; null for null.
char* StrDup(const char* text, const char* file, int line);

template <typename T> T* SetLengthT(T*& p, size_t size, const char* file, int line)
{
    void* v = p;
    SetLength(&v, size, file, line);
    p = static_cast<T*>(v);
    return p;
}
} // namespace MemoryManager

// Shows "Out of Memory!" and ends the process with exit code -1.
[[noreturn]] void OutOfMemoryHandler();

#define ZK_ALLOC(size) MemoryManager::Alloc((size), __FILE__, __LINE__, true)
#define ZK_ALLOC_NOCLEAR(size) MemoryManager::Alloc((size), __FILE__, __LINE__, false)
#define ZK_REALLOC(p, size) MemoryManager::ReAlloc((p), (size), __FILE__, __LINE__)
#define ZK_FREE(p) MemoryManager::Free(p)
#define ZK_STRDUP(s) MemoryManager::StrDup((s), __FILE__, __LINE__)
