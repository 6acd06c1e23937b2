// The skeletal-animation runtime's allocation and host hooks. Every block the
// runtime owns (records, arrays, name copies) comes from the allocation hooks;
// the host hooks are the runtime's only way out to files and textures.
#pragma once
#include <cstddef>

struct AtlasPage;

using RuntimeAllocFn = void* (*)(size_t size);
using RuntimeAllocWithOriginFn = void* (*)(size_t size, const char* file, int line);
using RuntimeFreeFn = void (*)(void* block);

// Replaces the allocation hooks; a null alloc or release restores malloc or free.
// allocWithOrigin, when set, is used instead of alloc.
void Runtime_SetAllocHooks(RuntimeAllocFn alloc, RuntimeAllocWithOriginFn allocWithOrigin,
                           RuntimeFreeFn release);

void* Runtime_AllocAt(size_t size, const char* file, int line);
void* Runtime_CallocAt(size_t count, size_t size, const char* file, int line);
#define Runtime_Alloc(size) Runtime_AllocAt((size), __FILE__, __LINE__)
#define Runtime_Calloc(count, size) Runtime_CallocAt((count), (size), __FILE__, __LINE__)
void Runtime_Free(void* block);

// An owned copy of text (none for none).
char* Runtime_CopyString(const char* text);
// Zero-filled array of count records of T; none when count is not positive.
template <typename T> T* Runtime_NewArray(int count)
{
    return count > 0 ? static_cast<T*>(Runtime_Calloc((size_t)count, sizeof(T))) : nullptr;
}
template <typename T> T* Runtime_New()
{
    return static_cast<T*>(Runtime_Calloc(1, sizeof(T)));
}

// What the host gives the runtime. Any entry left null keeps its default:
// createTexture and disposeTexture do nothing (a page keeps texture 0 and the
// size its atlas text states), readFile reads the file whole with stdio.
struct RuntimeHost
{
    // Loads the page's image: sets page->rendererObject and, from the image,
    // page->width and page->height.
    void (*createTexture)(AtlasPage* page, const char* path);
    void (*disposeTexture)(AtlasPage* page);
    // The file's bytes in a block of Runtime_Alloc, followed by a NUL that
    // *length does not count; none when it cannot be read.
    char* (*readFile)(const char* path, int* length);
};

// Installs the host's hooks; none restores every default.
void Runtime_SetHost(const RuntimeHost* host);

void AtlasPage_CreateTexture(AtlasPage* page, const char* path);
void AtlasPage_DisposeTexture(AtlasPage* page);
char* Runtime_ReadFile(const char* path, int* length);
