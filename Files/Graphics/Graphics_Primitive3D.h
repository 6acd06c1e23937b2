// The 3D primitive batch and the shapes: vertices with normals, colours and
// texture coordinates collected into one open primitive and handed to the
// vertex batcher when it ends (or, while a model is compiled, to its
// recorder). Long primitives are drawn in pieces and strips and fans continue
// across them.
#pragma once
#include "Render/Render_Recorder.h"

#include <cstdint>

struct TexturePageEntry;

constexpr int kPrimitive3DVertices = 1000;

struct Primitive3DBatch
{
    int type = 0;
    int textureId = -1;
    uint32_t textureSerial = 0; // of the texture when the primitive began
    // A page handle's region, copied at the begin (u and v are mapped into it).
    bool mapped = false;
    float sourceX = 0.0f, sourceY = 0.0f, targetWidth = 0.0f, targetHeight = 0.0f;
    float pageWidth = 0.0f, pageHeight = 0.0f;
    int count = 0;
    int limit = kPrimitive3DVertices;
    ModelVertex vertices[kPrimitive3DVertices] = {};
    GraphicsRecorder* recorder = nullptr;
};
extern Primitive3DBatch g_Primitive3D;

// Texture handles: a texture id, -1 for none, or a texture-page handle. Any
// other value is the run-time error "Illegal texture supplied." and the
// primitive has no texture.
void GR_3D_PrimitiveBegin(int type, int texture);
void GR_3D_PrimitiveEnd();
void GR_3D_Vertex(float x, float y, float z);
void GR_3D_VertexColour(float x, float y, float z, uint32_t colour, float alpha);
void GR_3D_VertexTexture(float x, float y, float z, float u, float v);
void GR_3D_VertexTextureColour(float x, float y, float z, float u, float v, uint32_t colour, float alpha);
void GR_3D_VertexNormal(float x, float y, float z, float nx, float ny, float nz);
void GR_3D_VertexNormalColour(float x, float y, float z, float nx, float ny, float nz, uint32_t colour,
                              float alpha);
void GR_3D_VertexNormalTexture(float x, float y, float z, float nx, float ny, float nz, float u, float v);
void GR_3D_VertexNormalTextureColour(float x, float y, float z, float nx, float ny, float nz, float u, float v,
                                     uint32_t colour, float alpha);
// Appends without the limit check (the block's 36 vertices always fit).
void GR_3D_AddVertexNormalTexture(float x, float y, float z, float nx, float ny, float nz, float u, float v);
// Ends a full primitive and starts it again with the vertices it needs to go on.
void GR_3D_FlushFullPrimitive();

void GR_3D_DrawBlock(float x1, float y1, float z1, float x2, float y2, float z2, int texture, float hrepeat,
                     float vrepeat);
void GR_3D_DrawCylinder(float x1, float y1, float z1, float x2, float y2, float z2, int texture,
                        float hrepeat, float vrepeat, bool closed, int steps);
void GR_3D_DrawCone(float x1, float y1, float z1, float x2, float y2, float z2, int texture, float hrepeat,
                    float vrepeat, bool closed, int steps);
void GR_3D_DrawEllipsoid(float x1, float y1, float z1, float x2, float y2, float z2, int texture,
                         float hrepeat, float vrepeat, int steps);
void GR_3D_DrawWall(float x1, float y1, float z1, float x2, float y2, float z2, int texture, float hrepeat,
                    float vrepeat);
void GR_3D_DrawFloor(float x1, float y1, float z1, float x2, float y2, float z2, int texture, float hrepeat,
                     float vrepeat);
