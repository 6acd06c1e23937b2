/*
 * Keeps a table of vertex formats and a table of vertex buffers, both addressed by index. A format
 * is put together element by element in g_building, then moves to its table and gets a device
 * declaration. GetElement uses its offsets and bits to place each value in a buffer and to tell
 * when a vertex is complete. Submit copies complete vertices into the batch, or draws the device
 * buffer that Freeze filled. The device layer reads declarations and strides from the same format
 * table through two hooks.
 */
#include "Graphics/Graphics_Vertex.h"
#include "Graphics/Graphics_Draw.h"
#include "Graphics/Graphics_Texture.h"
#include "Platform/Platform_Memory.h"

#include <cstring>
#include <string>
#include <vector>

namespace
{
// ---- formats ----
std::vector<VertexFormat*> g_formats;
VertexFormat* g_building = nullptr;
// A single set bit for the next element; 0 both when no format is being built and when all 32 bits
// are used up.
uint32_t g_nextBit = 0;

host::VertexDeclaration* FormatDeclaration(uint32_t id)
{
    VertexFormat* f = VertexFormat_Get((int)id);
    return f ? f->declaration : nullptr;
}

int FormatStride(uint32_t id)
{
    VertexFormat* f = VertexFormat_Get((int)id);
    return f ? f->stride : 0;
}

// ---- buffers ----
std::vector<Buffer_Vertex*> g_buffers;

void FreeDeviceBuffer(Buffer_Vertex* b)
{
    if (b->deviceBuffer)
    {
        b->deviceBuffer->ReleaseBuffer();
        delete b->deviceBuffer;
        b->deviceBuffer = nullptr;
    }
}
} // namespace

// ---- formats ----

int VertexFormat_TypeSize(int type)
{
    static const int kSize[7] = {0, 4, 8, 12, 16, 4, 4};
    return type >= 1 && type <= 6 ? kSize[type] : 0;
}

int VertexFormat_AddElement(VertexFormat* f, int type, int usage, int bit)
{
    void* p = ZK_REALLOC(f->elements, sizeof(VertexFormatElementRecord) * (size_t)(f->elementCount + 1));
    f->elements = static_cast<VertexFormatElementRecord*>(p);
    // The stride so far is the new element's offset: type 3 followed by type 5 gives offsets 0 and
    // 12 and a stride of 16. An unknown type adds no bytes.
    f->elements[f->elementCount++] = {f->stride, type, usage, bit};
    f->mask |= bit;
    f->stride += VertexFormat_TypeSize(type);
    return f->stride;
}

VertexFormat* VertexFormat_Register(VertexFormat* f)
{
    f->id = (int32_t)g_formats.size() | (int32_t)kVertexFormatIdBit;
    g_formats.push_back(f);
    return f;
}

VertexFormat* VertexFormat_Get(int id)
{
    // The sign is tested as well because -1 has every bit set, the format bit included.
    if (id < 0 || !(id & (int)kVertexFormatIdBit)) return nullptr;
    size_t index = (size_t)(id & ~(int)kVertexFormatIdBit);
    return index < g_formats.size() ? g_formats[index] : nullptr;
}

// Buffers keep plain pointers to these records, so none may use its format after this call.
void VertexFormat_FreeAll()
{
    for (VertexFormat* f : g_formats)
    {
        if (f->declaration) f->declaration->Release();
        ZK_FREE(f->elements);
        delete f;
    }
    g_formats.clear();
    if (g_building)
    {
        ZK_FREE(g_building->elements);
        delete g_building;
        g_building = nullptr;
    }
    g_nextBit = 0;
}

void VertexFormat_InstallHooks()
{
    g_GraphicsHooks.formatDeclaration = FormatDeclaration;
    g_GraphicsHooks.formatStride = FormatStride;
}

VertexFormat* VertexFormat_Building()
{
    return g_building;
}

void VertexFormat_BeginBuilding()
{
    g_building = new VertexFormat();
    g_nextBit = 1;
}

bool VertexFormat_BuildingFull()
{
    return g_nextBit == 0;
}

void VertexFormat_AddBuildingElement(int type, int usage)
{
    VertexFormat_AddElement(g_building, type, usage, (int)g_nextBit);
    // The 32nd shift pushes the bit out and leaves 0, which VertexFormat_BuildingFull tests for.
    g_nextBit <<= 1;
}

VertexFormat* VertexFormat_EndBuilding()
{
    // From here the table owns the record; g_building is cleared below so that
    // VertexFormat_FreeAll cannot free it twice.
    VertexFormat* f = VertexFormat_Register(g_building);
    std::vector<VertexFormatElement> elements;
    for (int i = 0; i < f->elementCount; ++i)
        elements.push_back({f->elements[i].type, f->elements[i].usage, f->elements[i].offset});
    f->declaration = VertexFormat_CreateDeclaration(elements.data(), (int)elements.size());
    g_building = nullptr;
    g_nextBit = 0;
    return f;
}

// ---- buffers ----

// Resolves a texture handle for drawing; false for a value that is none of
// a texture id, -1 or a texture-page handle.
bool VertexBuffer_TextureOfHandle(int handle, PlatformTexture** out)
{
    *out = nullptr;
    // No texture is a valid choice: the result is true with a null texture.
    if (handle == -1) return true;
    if (GR_Texture_Exists(handle))
    {
        *out = GR_Texture_Get(handle);
        return true;
    }
    TexturePageEntry page;
    if (!GR_TexturePage_FromHandle(handle, &page)) return false;
    *out = GR_Texture_Get(page.texture);
    return true;
}

// Grows by half plus one stride until the request fits: from 0 with stride 16, a need of 40 goes
// 0, 16, 40. On failure data and capacity stay as they were.
bool Buffer_Vertex::Grow(uint32_t needed)
{
    if (needed <= capacity) return true;
    // 64 bits keep the growth from wrapping before it is compared with the largest block.
    uint64_t grown = capacity;
    uint32_t stride = building ? (uint32_t)building->stride : 0;
    while (grown < needed)
        grown = grown + grown / 2 + (stride ? stride : 16);
    if (grown > MemoryManager::kMaxBlock) return false;
    void* p = ZK_REALLOC(data, (size_t)grown);
    if (p == nullptr) return false;
    std::memset(static_cast<uint8_t*>(p) + capacity, 0, (size_t)(grown - capacity));
    data = static_cast<uint8_t*>(p);
    capacity = (uint32_t)grown;
    return true;
}

bool Buffer_Vertex::ReserveVertex()
{
    return building && Grow(writeOffset + (uint32_t)building->stride);
}

uint8_t* Buffer_Vertex::GetElement(int usage, int type, bool* seen)
{
    *seen = false;
    if (building == nullptr) return nullptr;
    for (int i = 0; i < building->elementCount; ++i)
    {
        const VertexFormatElementRecord& e = building->elements[i];
        // Usage 0 matches any usage, which GetElementOfType relies on.
        if ((usage && e.usage != usage) || e.type != type) continue;
        // Skipping a written element lets a second one of the same type and usage be filled by the
        // next call.
        if (writtenMask & (uint32_t)e.bit)
        {
            *seen = true;
            continue;
        }
        if (writeOffset + (uint32_t)e.offset + (uint32_t)VertexFormat_TypeSize(e.type) > capacity)
            return nullptr;
        // Taken before writeOffset may advance below. The caller must store its value before the
        // next Grow, which can move the block.
        uint8_t* at = data + writeOffset + e.offset;
        writtenMask |= (uint32_t)e.bit;
        // The last missing element completes the vertex, so the next call starts on a fresh one.
        if (writtenMask == (uint32_t)building->mask)
        {
            writtenMask = 0;
            ++vertexCount;
            writeOffset += (uint32_t)building->stride;
        }
        return at;
    }
    return nullptr;
}

uint8_t* Buffer_Vertex::GetElementOfType(int type, bool* seen)
{
    return GetElement(0, type, seen);
}

int VertexBuffer_Create(int size)
{
    if (size < 0) size = 0;
    Buffer_Vertex* b = new Buffer_Vertex();
    b->data = static_cast<uint8_t*>(ZK_ALLOC((size_t)(size ? size : 1)));
    // A size of 0 still gets a one-byte block, but capacity stays 0, so the first vertex makes it
    // grow.
    b->capacity = (uint32_t)size;
    // The lowest empty slot is reused, so a deleted buffer's index can later name a new one.
    for (size_t i = 0; i < g_buffers.size(); ++i)
        if (g_buffers[i] == nullptr)
        {
            g_buffers[i] = b;
            return (int)i;
        }
    size_t at = g_buffers.size();
    g_buffers.resize(at == 0 ? 32 : at * 2, nullptr);
    g_buffers[at] = b;
    return (int)at;
}

Buffer_Vertex* VertexBuffer_Get(int index)
{
    return index >= 0 && (size_t)index < g_buffers.size() ? g_buffers[(size_t)index] : nullptr;
}

bool VertexBuffer_Delete(int index)
{
    Buffer_Vertex* b = VertexBuffer_Get(index);
    if (b == nullptr) return false;
    ZK_FREE(b->data);
    FreeDeviceBuffer(b);
    delete b;
    g_buffers[(size_t)index] = nullptr;
    return true;
}

void VertexBuffer_Freeze(Buffer_Vertex* b)
{
    if (b == nullptr || b->frozen || b->contents == nullptr || b->vertexCount == 0) return;
    BatchVertexBuffer* d = new BatchVertexBuffer{};
    // If creation fails, the buffer stays unfrozen and can still be drawn from memory.
    if (!d->Create((uint32_t)b->contents->id, (int)b->vertexCount, 0))
    {
        d->ReleaseBuffer();
        delete d;
        return;
    }
    uint64_t bytes = (uint64_t)b->vertexCount * (uint32_t)b->contents->stride;
    if (bytes > b->capacity) bytes = b->capacity;
    d->Write(b->data, (int)bytes);
    d->used = (int)b->vertexCount;
    b->deviceBuffer = d;
    b->frozen = true;
    ZK_FREE(b->data);
    b->data = nullptr;
    b->capacity = 0;
}

void VertexBuffer_Submit(Buffer_Vertex* b, int type, int texture)
{
    if (b == nullptr || b->contents == nullptr || b->vertexCount == 0) return;
    PlatformTexture* t = nullptr;
    if (!VertexBuffer_TextureOfHandle(texture, &t)) return;
    // Tested before the size check, since freezing frees the data and sets capacity to 0.
    if (b->frozen)
    {
        Graphics::DrawVertexBuffer(type, (int)b->vertexCount, t, b->deviceBuffer);
        return;
    }
    // Whole vertices only: a half-written last vertex is not drawn.
    uint64_t bytes = (uint64_t)b->vertexCount * (uint32_t)b->contents->stride;
    if (bytes > b->capacity || bytes > 0x7FFFFFFF) return;
    void* out = Graphics::AllocVerts(type, t, (uint32_t)b->contents->id, (int)b->vertexCount);
    if (out) std::memcpy(out, b->data, (size_t)bytes);
}

void VertexBuffer_FreeDeviceBuffers()
{
    for (Buffer_Vertex* b : g_buffers)
        if (b) FreeDeviceBuffer(b);
}

void VertexBuffer_FreeAll()
{
    // Empty slots are ignored by VertexBuffer_Delete.
    for (size_t i = 0; i < g_buffers.size(); ++i)
        VertexBuffer_Delete((int)i);
    g_buffers.clear();
}
