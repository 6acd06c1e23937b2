// The vertex batcher: consecutive requests with the same primitive type,
// texture and vertex size share one draw call; quads (sprites, glyphs) are
// four vertices each, drawn through the device's shared index buffer.
// Vertices are written straight into locked vertex buffers taken from a pool
// per format, each resting four frames after its last use. Also the user vertex buffers and the vertex
// declarations of user vertex formats.
#include "Code/Code_Error.h"
#include "Code/Code_ScriptError.h"
#include "Graphics/Graphics_RenderState.h"
#include "Render/Render_API.h"
#include "Platform/Platform_Memory.h"

#include <cstring>

BatchState g_Batch;

namespace
{
// The open-batch texture after a flush: an address no record can have.
PlatformTexture g_noTexture{};
PlatformTexture* const kNoTexture = &g_noTexture;

// The batch kinds beside the primitive types 1 to 6: quads split across the
// diagonal 0-2, and across 1-3.
constexpr int kQuadBatch = 16;
bool IsQuadBatch(int type)
{
    return type == kQuadBatch + (int)host::QUAD_DIAGONAL_02 ||
           type == kQuadBatch + (int)host::QUAD_DIAGONAL_13;
}

// Somewhere to write when a buffer cannot be locked: the batch is dropped.
uint8_t* g_scratch = nullptr;
size_t g_scratchSize = 0;

// One block is shared by all dropped requests. Growing frees the old block without copying, so a
// pointer from an earlier call dies with it.
uint8_t* Scratch(size_t bytes)
{
    if (bytes > g_scratchSize)
    {
        ZK_FREE(g_scratch);
        g_scratch = static_cast<uint8_t*>(ZK_ALLOC(bytes));
        g_scratchSize = bytes;
    }
    return g_scratch;
}

// The codes 16, 24 and 36 are the byte sizes of the layouts they pick: 24 is position 12, colour 4
// and texture coordinates 8. AllocVerts relies on this when it compares a requested code with the
// open batch's stride.
uint32_t MapFormat(uint32_t f)
{
    if (f == 16) return host::FVF_XYZ | host::FVF_DIFFUSE;
    if (f == 24) return host::FVF_XYZ | host::FVF_DIFFUSE | host::FVF_TEX1;
    if (f == 36) return host::FVF_XYZ | host::FVF_NORMAL | host::FVF_DIFFUSE | host::FVF_TEX1;
    return f;
}

int BaseStage()
{
    return g_GraphicsHooks.baseTextureStage ? g_GraphicsHooks.baseTextureStage() : 0;
}

// Creates the device buffer in the first way that works; a failure of both is fatal.
host::VertexBuffer* MakeBuffer(uint32_t format, int bytes, bool wantDynamic, uint32_t fallbackPool,
                               bool* dynamic)
{
    host::Device* d = DeviceState.device;
    uint32_t fvf = (format & kVertexFormatIdBit) ? 0 : format;
    host::VertexBuffer* vb = nullptr;
    *dynamic = false;
    // The out flag must tell which attempt succeeded, because Lock and Write choose their lock
    // flags by it. Format ids pass 0 as the FVF: their layout comes from a declaration.
    if (wantDynamic && !host::Failed(d->CreateVertexBuffer((uint32_t)bytes, host::USAGE_DYNAMIC, fvf,
                                                           host::POOL_SYSTEMMEM, &vb, nullptr)))
    {
        *dynamic = true;
        return vb;
    }
    if (!host::Failed(
            d->CreateVertexBuffer((uint32_t)bytes, host::USAGE_WRITEONLY, fvf, fallbackPool, &vb, nullptr)))
        return vb;
    VM_Error(
        "Fatal Error: Can not create vertex buffer of size %d bytes\n%d vertex buffers allocated with total "
        "size of %d KB\n",
        bytes, g_Batch.buffersCreated, (int)(g_Batch.bytesCreated / 1024));
    return nullptr;
}

void SetStreamFormat(host::Device* d, uint32_t format)
{
    if (format & kVertexFormatIdBit)
    {
        d->SetFVF(0);
        d->SetVertexDeclaration(g_GraphicsHooks.formatDeclaration ? g_GraphicsHooks.formatDeclaration(format)
                                                                  : nullptr);
    }
    else
        d->SetFVF(format);
}
} // namespace

namespace Graphics
{
// Adds up the parts the format bits name: position, normal, colour and texture coordinates make 12
// + 12 + 4 + 8 = 36. A format id asks the hook; without one the result is 0, which the callers
// here refuse.
int GetVertexStride(uint32_t format)
{
    if (format & kVertexFormatIdBit)
        return g_GraphicsHooks.formatStride ? g_GraphicsHooks.formatStride(format) : 0;
    int s = 0;
    if (format & host::FVF_XYZ) s += 12;
    if (format & host::FVF_XYZRHW) s += 16;
    if (format & host::FVF_NORMAL) s += 12;
    if (format & host::FVF_DIFFUSE) s += 4;
    if (format & host::FVF_TEX1) s += 8;
    return s;
}

// Eight vertices make 4 separate lines (2), 7 joined lines (3), 2 separate triangles with two
// vertices left over (4), 6 joined triangles (5, 6) or 2 quads. Too few vertices can give 0 or
// less, so callers test for a count below 1.
int PrimitiveCount(int type, int n)
{
    switch (type)
    {
        case 2:
            return n / 2;
        case 3:
            return n - 1;
        case 4:
            return n / 3;
        case 5:
        case 6:
            return n - 2;
        case kQuadBatch + host::QUAD_DIAGONAL_02:
        case kQuadBatch + host::QUAD_DIAGONAL_13:
            return n / 4;
        default:
            return n;
    }
}

int GetMaxBatchVerts()
{
    return 65536;
}

BatchVertexBuffer* CreateBatchBuffer(uint32_t format, int n)
{
    int capacity = n > g_Batch.minimumSize ? n : g_Batch.minimumSize;
    int stride = GetVertexStride(format);
    int64_t bytes = (int64_t)capacity * stride;
    if (stride <= 0 || bytes <= 0 || bytes > 0x7FFFFFFF)
    {
        VM_Error("Fatal Error: Can not create vertex buffer of size %d bytes\n%d vertex buffers allocated "
                 "with total "
                 "size of %d KB\n",
                 (int)bytes, g_Batch.buffersCreated, (int)(g_Batch.bytesCreated / 1024));
        return nullptr;
    }
    bool dynamic;
    host::VertexBuffer* vb = MakeBuffer(format, (int)bytes, true, host::POOL_DEFAULT, &dynamic);
    if (vb == nullptr) return nullptr;
    BatchVertexBuffer* b = new BatchVertexBuffer{};
    b->buffer = vb;
    b->flags = dynamic ? kBufferDynamic : 0;
    b->format = format;
    b->stride = stride;
    b->capacity = capacity;
    // Seven frames back passes the rest test in FindBatchBuffer at once. The frame counter starts
    // at 10, so the unsigned subtraction does not wrap.
    b->lastUseFrame = g_Batch.frame - 7;
    b->prev = g_Batch.poolTail;
    if (g_Batch.poolTail)
        g_Batch.poolTail->next = b;
    else
        g_Batch.poolHead = b;
    g_Batch.poolTail = b;
    ++g_Batch.buffersCreated;
    g_Batch.bytesCreated += bytes;
    return b;
}

BatchVertexBuffer* FindBatchBuffer(int n, uint32_t format)
{
    // A buffer last used in frame 10 is free again from frame 15 on, since 10 + 4 < 15.
    // EndBatchFrame, not Lock, stamps lastUseFrame, so within one frame a buffer can take several
    // batches one after another until its room runs out.
    for (BatchVertexBuffer* b = g_Batch.poolHead; b; b = b->next)
        if (b->format == format && b->capacity - b->used >= n && b->lastUseFrame + 4 < g_Batch.frame)
            return b;
    return CreateBatchBuffer(format, n);
}

// Joins the request to the open batch, or flushes and opens a new one. The caller must fill the
// returned memory before the next flush, which unlocks it; a further request may cause one.
void* AllocVerts(int type, PlatformTexture* texture, uint32_t f, int n)
{
    BatchState& s = g_Batch;
    if (n < 0) n = 0;
    BatchVertexBuffer* b = s.buffer;
    // Strips and fans (3, 5, 6) never join, because their primitives share vertices and two shapes
    // would be connected. Changed render states also end the batch, since one draw call has one
    // set of states.
    if (b && b->locked && type == s.type && texture == s.texture && (int)f == s.stride && type != 3 &&
        type != 5 && type != 6 && b->used + n <= b->capacity && !g_RenderStateManager.HasDirtyStates())
    {
        // locked points at vertex lockStart, not at the buffer's start: with lockStart 100, used
        // 106 and stride 24 the new vertices go 144 bytes in.
        void* p = b->locked + (size_t)(b->used - b->lockStart) * b->stride;
        b->used += n;
        return p;
    }
    GraphicsFlush();
    uint32_t format = MapFormat(f);
    int stride = GetVertexStride(format);
    // The flush left type at -1, so what the caller writes into the scratch block is not drawn.
    // Even n = 0 gets room for one vertex.
    if (DeviceState.device == nullptr || stride <= 0)
        return Scratch((size_t)(stride > 0 ? stride : 36) * (n ? n : 1));
    s.type = type;
    s.texture = texture;
    s.stride = stride;
    b = FindBatchBuffer(n, format);
    s.buffer = b;
    if (b == nullptr)
    {
        s.type = -1;
        return Scratch((size_t)stride * (n ? n : 1));
    }
    b->Lock();
    s.locked = b->locked;
    if (b->locked == nullptr)
    {
        // The device gave no memory: the batch is dropped.
        s.type = -1;
        s.buffer = nullptr;
        return Scratch((size_t)stride * (n ? n : 1));
    }
    void* p = b->locked + (size_t)(b->used - b->lockStart) * b->stride;
    b->used += n;
    return p;
}

void* AllocQuads(int diagonal, PlatformTexture* texture, uint32_t format, int count)
{
    if (diagonal != (int)host::QUAD_DIAGONAL_13) diagonal = (int)host::QUAD_DIAGONAL_02;
    return AllocVerts(kQuadBatch + diagonal, texture, format, count > 0 && count < (1 << 28) ? count * 4 : 0);
}

// Gives back the last n vertices of the open batch, so it must come before a flush draws them. The
// stop at lockStart keeps earlier batches in the buffer: with lockStart 100 and used 112,
// returning 20 leaves 100, not 92.
void ReturnVerts(int n)
{
    BatchVertexBuffer* b = g_Batch.buffer;
    if (b == nullptr || n <= 0) return;
    b->used = b->used - n < b->lockStart ? b->lockStart : b->used - n;
}

void DrawBatch(int type, int n)
{
    BatchVertexBuffer* b = g_Batch.buffer;
    if (b == nullptr) return;
    // Unlocked even when nothing is drawn: the next batch starts its own lock
    // after these vertices instead of drawing them again.
    b->Unlock();
    int count = PrimitiveCount(type, n);
    if (count < 1) return;
    host::Device* d = DeviceState.device;
    SetStreamFormat(d, b->format);
    // The offset makes the batch's first vertex number 0, so the draws below start at 0 wherever
    // the batch lies in the buffer.
    d->SetStreamSource(0, b->buffer, (uint32_t)(b->lockStart * b->stride), (uint32_t)b->stride);
    if (IsQuadBatch(type))
        d->DrawQuads((uint32_t)(type - kQuadBatch), 0, (uint32_t)count);
    else
        d->DrawPrimitive(type >= 1 && type <= 6 ? (uint32_t)type : host::PT_POINTLIST, 0, (uint32_t)count);
    ++g_Batch.drawCalls;
}

// Starts the rest of each buffer locked during the frame and empties it for its next turn. The
// open batch is abandoned, not drawn, so GraphicsFlush has to run first if its vertices are
// wanted.
void EndBatchFrame()
{
    for (BatchVertexBuffer* b = g_Batch.poolHead; b; b = b->next)
    {
        if (b->locked && (b->flags & kBufferLocked)) b->Unlock();
        if (b->flags & kBufferUsed)
        {
            b->used = 0;
            b->lastUseFrame = g_Batch.frame;
            b->flags &= ~(uint32_t)kBufferUsed;
        }
    }
    ++g_Batch.frame;
    g_Batch.buffer = nullptr;
    g_Batch.locked = nullptr;
    g_Batch.type = -1;
    if (DeviceState.smallBatch) g_Batch.minimumSize = 4096;
}

// Walks the pool only: a buffer set up through Create is not on that list and needs ReleaseBuffer.
// Pending vertices are dropped.
void FreeBatchBuffers()
{
    BatchVertexBuffer* b = g_Batch.poolHead;
    while (b)
    {
        BatchVertexBuffer* next = b->next;
        if (b->buffer) b->buffer->Release();
        delete b;
        b = next;
    }
    g_Batch.poolHead = g_Batch.poolTail = nullptr;
    g_Batch.buffer = nullptr;
    g_Batch.locked = nullptr;
    g_Batch.type = -1;
    ZK_FREE(g_scratch);
    g_scratch = nullptr;
    g_scratchSize = 0;
}

bool IsVertexBufferValid(BatchVertexBuffer*)
{
    return true;
}

void DrawVertexBuffer(int type, int n, PlatformTexture* texture, BatchVertexBuffer* b)
{
    if (b == nullptr || n <= 0 || DeviceState.device == nullptr) return;
    // This must come before SetTexture: it draws the queued vertices first, keeping the drawing
    // order, and binds their texture to this same stage.
    GraphicsFlush();
    SetTexture(BaseStage(), texture);
    int count = PrimitiveCount(type, n);
    if (count < 1) return;
    b->Unlock();
    host::Device* d = DeviceState.device;
    SetStreamFormat(d, b->format);
    d->SetStreamSource(0, b->buffer, (uint32_t)(b->lockStart * b->stride), (uint32_t)b->stride);
    d->DrawPrimitive(type >= 1 && type <= 6 ? (uint32_t)type : host::PT_POINTLIST, 0, (uint32_t)count);
    ++g_Batch.drawCalls;
}
} // namespace Graphics

// Draws the open batch, then has the state manager send its pending changes; in the other order,
// vertices queued under the old states would be drawn with the new ones.
void GraphicsFlush()
{
    bool profiling = g_GraphicsHooks.profiling && *g_GraphicsHooks.profiling && g_GraphicsHooks.profilerBegin;
    if (profiling) g_GraphicsHooks.profilerBegin(6, 14);
    BatchState& s = g_Batch;
    if (s.type >= 0)
    {
        Graphics::SetTexture(BaseStage(), s.texture);
        if (s.buffer) Graphics::DrawBatch(s.type, s.buffer->used - s.buffer->lockStart);
        // Counting the buffer as full sends the next batch to another one; EndBatchFrame empties
        // it again.
        if (DeviceState.smallBatch && s.buffer) s.buffer->used = s.buffer->capacity;
        s.type = -1;
        s.texture = kNoTexture;
        s.stride = 0;
    }
    g_RenderStateManager.Flush();
    if (profiling && g_GraphicsHooks.profilerEnd) g_GraphicsHooks.profilerEnd();
}

void BatchVertexBuffer::Lock()
{
    if (flags & kBufferLocked) return;
    lockStart = used;
    uint32_t lockFlags;
    // The first lock in a frame may discard a dynamic buffer's old contents. Later ones promise
    // with LOCK_NOOVERWRITE to leave earlier vertices alone, so the device need not wait for draws
    // still reading them. With used 100 and stride 24 the lock starts at byte 2400.
    if (!(flags & kBufferUsed))
    {
        lockFlags = (flags & kBufferDynamic) ? uint32_t(host::LOCK_DISCARD) : 0u;
        flags |= kBufferUsed;
    }
    else if (!(flags & kBufferDynamic))
        lockFlags = 0;
    else
        lockFlags = used == 0 ? host::LOCK_DISCARD : host::LOCK_NOOVERWRITE;
    void* p = nullptr;
    if (host::Failed(
            buffer->Lock((uint32_t)(used * stride), (uint32_t)((capacity - used) * stride), &p, lockFlags)))
    {
        locked = nullptr;
        return;
    }
    locked = static_cast<uint8_t*>(p);
    flags |= kBufferLocked;
}

// Does nothing on an unlocked buffer, so callers need not check. lockStart stays, because
// DrawBatch still needs it for the stream offset.
void BatchVertexBuffer::Unlock()
{
    if (!(flags & kBufferLocked)) return;
    buffer->Unlock();
    flags &= ~(uint32_t)kBufferLocked;
    locked = nullptr;
}

// Sets up a buffer outside the batch pool, so the frame-end reset does not touch it. The value 2
// in createFlags asks for a dynamic buffer, but kBufferDynamic is set only if that attempt
// succeeded.
bool BatchVertexBuffer::Create(uint32_t f, int count, int createFlags)
{
    format = f;
    stride = Graphics::GetVertexStride(f);
    capacity = count;
    lastUseFrame = 0;
    int64_t bytes = (int64_t)count * stride;
    if (DeviceState.device == nullptr || bytes <= 0 || bytes > 0x7FFFFFFF) return false;
    bool dynamic;
    uint32_t pool = DeviceState.plainInterface ? host::POOL_MANAGED : host::POOL_DEFAULT;
    buffer = MakeBuffer(f, (int)bytes, (createFlags & 2) != 0, pool, &dynamic);
    if (buffer == nullptr) return false;
    if (dynamic) flags |= kBufferDynamic;
    ++g_Batch.buffersCreated;
    g_Batch.bytesCreated += bytes;
    return true;
}

// Replaces the contents from the start and does not append. Input that is too long is cut: a
// buffer of 100 vertices of 24 bytes takes 2400 bytes out of 3000.
void BatchVertexBuffer::Write(const void* bytes, int count)
{
    if ((flags & kBufferLocked) || bytes == nullptr || buffer == nullptr || count <= 0) return;
    if (count > capacity * stride) count = capacity * stride;
    void* p = nullptr;
    if (host::Failed(buffer->Lock(0, (uint32_t)count, &p,
                                  (flags & kBufferDynamic) ? uint32_t(host::LOCK_DISCARD) : 0u)))
    {
        Error_ShowRuntime("Error: Could not update vertex buffer", false);
        return;
    }
    std::memcpy(p, bytes, (size_t)count);
    if (host::Failed(buffer->Unlock())) Error_ShowRuntime("Error: Could not unlock vertex buffer", false);
}

void BatchVertexBuffer::ReleaseBuffer()
{
    if (buffer) buffer->Release();
    // With the pointer cleared, a second call releases nothing and Write returns early.
    buffer = nullptr;
    flags = 0;
    locked = nullptr;
}

host::VertexDeclaration* VertexFormat_CreateDeclaration(const VertexFormatElement* elements, int count)
{
    if (DeviceState.device == nullptr || count < 0) return nullptr;
    // One entry more than count, for the closing entry whose stream 0xFF ends a Direct3D vertex
    // declaration.
    host::VertexElement* list =
        static_cast<host::VertexElement*>(ZK_ALLOC(sizeof(host::VertexElement) * (size_t)(count + 1)));
    for (int i = 0; i < count; ++i)
    {
        const VertexFormatElement& e = elements[i];
        static const uint8_t kType[7] = {0, 0, 1, 2, 3, 4, 5};
        static const uint8_t kUsage[15] = {0, 0, 10, 3, 5, 1, 1, 6, 6, 7, 8, 9, 11, 12, 13};
        uint8_t usage = e.usage >= 1 && e.usage <= 14 ? kUsage[e.usage] : 0;
        // The usage index counts the earlier elements that map to the same device
        // usage, so two engine usages sharing one (blend weights, tangents) stay apart.
        uint8_t index = 0;
        // Usages 5 and 6 both map to 1, so with one of each in a format the earlier gets index 0
        // and the later index 1.
        for (int j = 0; j < i; ++j)
        {
            int u = elements[j].usage;
            if ((u >= 1 && u <= 14 ? kUsage[u] : 0) == usage) ++index;
        }
        list[i] = {
            0, (uint16_t)e.offset, e.type >= 1 && e.type <= 6 ? kType[e.type] : (uint8_t)0, 0, usage, index};
    }
    list[count] = {0xFF, 0, host::DECLTYPE_UNUSED, 0, 0, 0};
    host::VertexDeclaration* d = nullptr;
    if (host::Failed(DeviceState.device->CreateVertexDeclaration(list, &d))) d = nullptr;
    ZK_FREE(list);
    return d;
}
