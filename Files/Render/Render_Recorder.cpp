/*
 * Gathers model vertices into triangle, line and point lists and draws them at an offset from
 * static vertex buffers. AddPrimitive converts and appends through Grow, which manages the arrays
 * in memory; Draw makes a buffer for each filled list when it has none and reuses it afterwards. A
 * finished buffer does not follow changes to its array, so primitives belong before the first draw
 * or after ReleaseBuffers, which SetColour calls itself.
 */
#include "Render/Render_Recorder.h"
#include "Graphics/Graphics_Settings.h"
#include "Platform/Platform_Maths.h"
#include "Platform/Platform_Memory.h"

#include <cstring>

namespace
{
// The vertices in memory stay, so the next draw can build the buffer again.
void Release(RecorderArray& a)
{
    if (a.buffer)
    {
        a.buffer->ReleaseBuffer();
        delete a.buffer;
        a.buffer = nullptr;
    }
}

// The new vertices are already counted on return, so the caller must fill all n. Growing may move
// the array, which is why the start is kept as an index.
ModelVertex* Append(RecorderArray& a, int n)
{
    int at = a.count;
    if (!GraphicsRecorder::Grow(a, n)) return nullptr;
    return a.vertices + at;
}

void DrawArray(RecorderArray& a, int type, PlatformTexture* texture)
{
    if (a.count <= 0) return;
    if (a.buffer == nullptr)
    {
        // Trims spare room before the upload; if that fails the old array is still valid, so the
        // result is not needed.
        GraphicsRecorder::Grow(a, -1);
        BatchVertexBuffer* b = new BatchVertexBuffer{};
        if (!b->Create(kModelVertexFVF, a.count, 0))
        {
            // No buffer this time: nothing is drawn and the next draw tries again.
            b->ReleaseBuffer();
            delete b;
            return;
        }
        b->Write(a.vertices, a.count * (int)sizeof(ModelVertex));
        b->used = a.count;
        a.buffer = b;
    }
    Graphics::DrawVertexBuffer(type, a.count, texture, a.buffer);
}
} // namespace

GraphicsRecorder::~GraphicsRecorder()
{
    ReleaseBuffers();
    ZK_FREE(triangles.vertices);
    ZK_FREE(lines.vertices);
    ZK_FREE(points.vertices);
}

bool GraphicsRecorder::Grow(RecorderArray& a, int n)
{
    if (n == 0) return true;
    if (n == -1)
    {
        if (a.count != a.capacity && a.count > 0)
        {
            void* p = ZK_REALLOC(a.vertices, (size_t)a.count * sizeof(ModelVertex));
            if (p == nullptr) return false;
            a.vertices = static_cast<ModelVertex*>(p);
            a.capacity = a.count;
        }
        return true;
    }
    if (n < 0) return false;
    int64_t needed = (int64_t)a.count + n;
    // Keeps the byte size within a signed 32-bit value, at most 59652323 vertices of 36 bytes.
    if (needed > 0x7FFFFFFF / (int64_t)sizeof(ModelVertex)) return false;
    if (needed > a.capacity)
    {
        // Capacity doubles until it fits: 4 held and 5 added need 9, so 4 becomes 16.
        int64_t capacity = a.capacity == 0 ? n : a.capacity;
        while (capacity < needed)
            capacity *= 2;
        if (capacity > 0x7FFFFFFF / (int64_t)sizeof(ModelVertex)) capacity = needed;
        void* p = ZK_REALLOC(a.vertices, (size_t)capacity * sizeof(ModelVertex));
        if (p == nullptr) return false;
        a.vertices = static_cast<ModelVertex*>(p);
        a.capacity = (int)capacity;
    }
    a.count = (int)needed;
    return true;
}

void GraphicsRecorder::AddPrimitive(int type, int n, const ModelVertex* v)
{
    if (v == nullptr || n <= 0) return;
    ModelVertex* out;
    switch (type)
    {
        case 2:
            if ((out = Append(lines, n))) std::memcpy(out, v, (size_t)n * sizeof(ModelVertex));
            break;
        case 3:
            // Each inner point is doubled: 4 points make 3 lines, or 6 vertices.
            if (n < 2 || !(out = Append(lines, 2 * n - 2))) break;
            for (int i = 0; i + 1 < n; ++i)
            {
                *out++ = v[i];
                *out++ = v[i + 1];
            }
            break;
        case 4:
            if ((out = Append(triangles, n))) std::memcpy(out, v, (size_t)n * sizeof(ModelVertex));
            break;
        case 5:
            // A strip of 5 gives 3 triangles, or 9 vertices.
            if (n < 3 || !(out = Append(triangles, 3 * n - 6))) break;
            for (int i = 0; i + 2 < n; ++i)
            {
                // Odd triangles are turned round so every one keeps the strip's winding.
                if (i % 2 == 0)
                    *out++ = v[i], *out++ = v[i + 1], *out++ = v[i + 2];
                else
                    *out++ = v[i + 2], *out++ = v[i + 1], *out++ = v[i];
            }
            break;
        case 6:
            if (n < 3 || !(out = Append(triangles, 3 * n - 6))) break;
            for (int i = 0; i + 2 < n; ++i)
                *out++ = v[0], *out++ = v[i + 1], *out++ = v[i + 2];
            break;
        default:
            if ((out = Append(points, n))) std::memcpy(out, v, (size_t)n * sizeof(ModelVertex));
            break;
    }
}

// Vertices with bit 0 set in their colour never match the recorder's, so they keep their own.
void GraphicsRecorder::SetColour(uint32_t c)
{
    c &= ~1u;
    for (RecorderArray* a : {&triangles, &lines, &points})
        for (int i = 0; i < a->count; ++i)
            if (a->vertices[i].colour == colour) a->vertices[i].colour = c;
    ReleaseBuffers();
    colour = c;
}

void GraphicsRecorder::Draw(float x, float y, float z)
{
    // Earlier batched drawing must go out before the world matrix changes.
    GraphicsFlush();
    Matrix4 world, moved, translation{{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, x, y, z, 1}};
    Graphics::GetMatrix(kMatrixWorld, world.m);
    Matrix_Multiply(moved, translation, world);
    Graphics::SetMatrix(kMatrixWorld, moved.m);
    bool repeat = GR_Texture_GetRepeat();
    GR_Texture_SetRepeat(true);
    DrawArray(triangles, 4, texture);
    DrawArray(lines, 2, texture);
    DrawArray(points, 1, texture);
    g_Batch.type = -1;
    GR_Texture_SetRepeat(repeat);
    Graphics::SetMatrix(kMatrixWorld, world.m);
}

void GraphicsRecorder::ReleaseBuffers()
{
    Release(triangles);
    Release(lines);
    Release(points);
}
