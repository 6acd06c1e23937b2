// Recorded model geometry: the primitives a 3D model produces on its first
// draw with one texture, kept as triangle, line and point lists and drawn
// from static vertex buffers made on first use.
#pragma once
#include "Render/Render_API.h"

#include <cstdint>

// 36 bytes: position, normal, ARGB colour, texture coordinates (FVF 0x152).
struct ModelVertex
{
    float x, y, z, nx, ny, nz;
    uint32_t colour;
    float u, v;
};
static_assert(sizeof(ModelVertex) == 36, "model vertices are 36 bytes");
constexpr uint32_t kModelVertexFVF = 0x152;

struct RecorderArray
{
    ModelVertex* vertices = nullptr;
    BatchVertexBuffer* buffer = nullptr;
    int count = 0, capacity = 0;
};

class GraphicsRecorder
{
  public:
    GraphicsRecorder* next = nullptr;
    GraphicsRecorder* previous = nullptr;
    uint32_t colour = 0xFFFFFFFEu; // bit 0 always clear
    int textureHandle = -1;
    PlatformTexture* texture = nullptr;
    RecorderArray triangles, lines, points;

    GraphicsRecorder() = default;
    GraphicsRecorder(const GraphicsRecorder&) = delete;
    GraphicsRecorder& operator=(const GraphicsRecorder&) = delete;
    ~GraphicsRecorder();

    // Strips and fans become lists; a count below the type's minimum adds nothing.
    void AddPrimitive(int type, int count, const ModelVertex* vertices);
    // Re-colours the vertices that carry the recorder's colour.
    void SetColour(uint32_t colour);
    void Draw(float x, float y, float z);
    void ReleaseBuffers();
    // n = 0 nothing; n = -1 shrinks the array to its count; otherwise makes room
    // for n more vertices and counts them. False when the memory cannot be had.
    static bool Grow(RecorderArray& array, int n);
};
