/*
 * Routes the runtime's allocations, frees, file reads and texture calls through replaceable
 * function pointers. The setters put a default in place of a null, so the pointers called without
 * a test are never null. The default file reader allocates through the same hooks, which lets its
 * block go to Runtime_Free.
 */
#include "Skeleton/Skeleton_Runtime.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace
{
RuntimeAllocFn g_alloc = std::malloc;
RuntimeAllocWithOriginFn g_allocWithOrigin = nullptr;
RuntimeFreeFn g_free = std::free;

void NoTexture(AtlasPage*, const char*) {}
void NoDispose(AtlasPage*) {}

// Clears *length first, so a failure leaves 0 there along with the null result.
char* ReadWholeFile(const char* path, int* length)
{
    if (length) *length = 0;
    if (path == nullptr) return nullptr;
    FILE* f = std::fopen(path, "rbe");
    if (f == nullptr) return nullptr;
    char* block = nullptr;
    long size = -1;
    if (std::fseek(f, 0, SEEK_END) == 0) size = std::ftell(f);
    // The limit keeps the size within the int of *length; the extra byte holds the closing NUL.
    if (size >= 0 && size < INT32_MAX && std::fseek(f, 0, SEEK_SET) == 0)
    {
        block = static_cast<char*>(Runtime_Alloc((size_t)size + 1));
        if (block != nullptr && std::fread(block, 1, (size_t)size, f) == (size_t)size)
        {
            block[size] = 0;
            if (length) *length = (int)size;
        }
        else
        {
            Runtime_Free(block);
            block = nullptr;
        }
    }
    std::fclose(f);
    return block;
}

RuntimeHost g_host = {NoTexture, NoDispose, ReadWholeFile};
} // namespace

// Blocks carry no record of their allocator, so swap hooks only while no block is outstanding;
// Runtime_Free would otherwise hand an old block to the new release.
void Runtime_SetAllocHooks(RuntimeAllocFn alloc, RuntimeAllocWithOriginFn allocWithOrigin,
                           RuntimeFreeFn release)
{
    g_alloc = alloc ? alloc : std::malloc;
    g_allocWithOrigin = allocWithOrigin;
    g_free = release ? release : std::free;
}

void* Runtime_AllocAt(size_t size, const char* file, int line)
{
    return g_allocWithOrigin ? g_allocWithOrigin(size, file, line) : g_alloc(size);
}

void* Runtime_CallocAt(size_t count, size_t size, const char* file, int line)
{
    // Rejects a product that would wrap to a small block; a zero size must skip the division.
    if (size != 0 && count > SIZE_MAX / size) return nullptr;
    void* block = Runtime_AllocAt(count * size, file, line);
    if (block != nullptr) std::memset(block, 0, count * size);
    return block;
}

void Runtime_Free(void* block)
{
    if (block != nullptr) g_free(block);
}

char* Runtime_CopyString(const char* text)
{
    if (text == nullptr) return nullptr;
    size_t n = std::strlen(text);
    char* copy = static_cast<char*>(Runtime_Alloc(n + 1));
    if (copy != nullptr) std::memcpy(copy, text, n + 1);
    return copy;
}

void Runtime_SetHost(const RuntimeHost* host)
{
    // Entries are copied one by one, so the host's struct need not outlive the call.
    g_host.createTexture = (host && host->createTexture) ? host->createTexture : NoTexture;
    g_host.disposeTexture = (host && host->disposeTexture) ? host->disposeTexture : NoDispose;
    g_host.readFile = (host && host->readFile) ? host->readFile : ReadWholeFile;
}

void AtlasPage_CreateTexture(AtlasPage* page, const char* path)
{
    g_host.createTexture(page, path);
}

void AtlasPage_DisposeTexture(AtlasPage* page)
{
    g_host.disposeTexture(page);
}

char* Runtime_ReadFile(const char* path, int* length)
{
    return g_host.readFile(path, length);
}
