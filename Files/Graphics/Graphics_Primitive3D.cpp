/*
 * Collects 3D vertices into the one shared batch g_Primitive3D and builds shapes out of the same
 * calls. A begin sets the type and texture, the vertex calls append to the array, and the end
 * passes the result to the recorder if one is set, otherwise to the vertex batcher. A primitive
 * that reaches its limit is sent in pieces, with the vertices that join the pieces carried over.
 * The shapes open and close primitives of their own in that same batch, so they do not belong
 * between a begin and its end.
 */
#include "Graphics/Graphics_Primitive3D.h"
#include "Code/Code_Error.h"
#include "Graphics/Graphics_Draw.h"
#include "Graphics/Graphics_Settings.h"
#include "Graphics/Graphics_Texture.h"

#include <cmath>

Primitive3DBatch g_Primitive3D;

namespace
{
Primitive3DBatch& P()
{
    return g_Primitive3D;
}

// The fewest vertices that make one primitive of the type.
int MinimumVertices(int type)
{
    // Type 1 is points, 2 and 3 are line list and strip, 4, 5 and 6 are triangle list, strip and
    // fan.
    return type == 1 ? 1 : type == 2 || type == 3 ? 2 : 3;
}

uint32_t DrawColour()
{
    return DrawState.colour & ~1u;
}

uint32_t OwnColour(uint32_t bgr, float alpha)
{
    return ColourToARGB(bgr | 1u, AlphaToByte(alpha));
}

// Scales u and v from 0..1 across the page region to 0..1 across the whole texture. With a region
// 64 wide at 128 on a page 256 wide, u = 0.5 becomes (64 * 0.5 + 128) / 256 = 0.625.
void MapUV(float& u, float& v)
{
    const Primitive3DBatch& p = P();
    if (!p.mapped) return;
    u = (p.targetWidth * u + p.sourceX) / p.pageWidth;
    v = (p.targetHeight * v + p.sourceY) / p.pageHeight;
}

void Add(float x, float y, float z, float nx, float ny, float nz, uint32_t colour, float u, float v)
{
    Primitive3DBatch& p = P();
    // The flush comes before the append, so a primitive of exactly the limit is not split until
    // another vertex arrives. It leaves at most 3 vertices in the batch.
    if (p.count >= p.limit) GR_3D_FlushFullPrimitive();
    if (p.count >= kPrimitive3DVertices) return;
    p.vertices[p.count++] = ModelVertex{x, y, z, nx, ny, nz, colour, u, v};
}

void AddMapped(float x, float y, float z, float nx, float ny, float nz, uint32_t colour, float u, float v)
{
    MapUV(u, v);
    Add(x, y, z, nx, ny, nz, colour, u, v);
}

// Every shape flushes before and after and draws with texture repeat on.
class ShapeFrame
{
  public:
    ShapeFrame() : m_repeat(GR_Texture_GetRepeat())
    {
        // Vertices already queued must be drawn under the old repeat setting, so they go out
        // before it changes.
        GraphicsFlush();
        GR_Texture_SetRepeat(true);
    }
    ~ShapeFrame()
    {
        // The shape's own vertices need repeat still on when they are drawn, so the flush precedes
        // the restore. Being in the destructor, this also runs on the early returns of the wall
        // and the floor.
        GraphicsFlush();
        GR_Texture_SetRepeat(m_repeat);
    }

  private:
    bool m_repeat;
};

// The lower bound gives a closed outline and keeps the divisions by steps away from 0; the upper
// bound matches the 129 entries of Ring. At 128 steps a side strip has 258 vertices, well below
// the batch limit.
int ClampSteps(int steps)
{
    return steps < 3 ? 3 : steps > 128 ? 128 : steps;
}

// Cosines and sines of steps + 1 angles around the circle; the last repeats the first so that
// outlines close. steps must have been through ClampSteps, or the arrays overflow.
struct Ring
{
    float c[129], s[129];
    explicit Ring(int steps)
    {
        for (int i = 0; i <= steps; ++i)
        {
            c[i] = std::cos(i * 2.0f * 3.1415927f / steps);
            s[i] = std::sin(i * 2.0f * 3.1415927f / steps);
        }
    }
};

void BottomFan(float cx, float cy, float rx, float ry, float z1, int texture, int steps, const Ring& r)
{
    GR_3D_PrimitiveBegin(6, texture);
    GR_3D_VertexNormalTexture(cx, cy, z1, 0, 0, -1, 0, 0);
    // Runs backwards around the circle, opposite to the cylinder's top fan, so that the winding
    // faces down like the normal.
    for (int i = steps; i >= 0; --i)
        GR_3D_VertexNormalTexture(cx + r.c[i] * rx, cy + r.s[i] * ry, z1, 0, 0, -1, 0, 0);
    GR_3D_PrimitiveEnd();
}
} // namespace

void GR_3D_PrimitiveBegin(int type, int texture)
{
    Primitive3DBatch& p = P();
    p.count = 0;
    p.type = type;
    // 999 is a multiple of 3, so a full triangle list is cut between triangles; 1000 does the same
    // for the pairs of a line list.
    p.limit = type == 4 ? 999 : kPrimitive3DVertices;
    p.mapped = false;
    p.textureId = -1;
    p.textureSerial = 0;
    if (texture == -1) return;
    // A live texture id is tried first; only other values are looked up as page handles.
    if (GR_Texture_Exists(texture))
    {
        p.textureId = texture;
        p.textureSerial = GR_Texture_Serial(texture);
        return;
    }
    TexturePageEntry page;
    PlatformTexture* t = GR_TexturePage_FromHandle(texture, &page) ? GR_Texture_Get(page.texture) : nullptr;
    if (t == nullptr)
    {
        Error_ShowRuntime("Illegal texture supplied.", true);
        return;
    }
    // Set only once the page's texture is found, because MapUV divides by the page size stored
    // below. After the error above the primitive stays unmapped and without a texture.
    p.mapped = true;
    p.sourceX = page.sourceX;
    p.sourceY = page.sourceY;
    p.targetWidth = page.targetWidth;
    p.targetHeight = page.targetHeight;
    p.textureId = page.texture;
    p.textureSerial = GR_Texture_Serial(page.texture);
    p.pageWidth = (float)t->Width();
    p.pageHeight = (float)t->Height();
}

void GR_3D_PrimitiveEnd()
{
    Primitive3DBatch& p = P();
    // Too few vertices for one primitive, or an unknown type, draws nothing. The batch keeps its
    // type and texture either way, which lets GR_3D_FlushFullPrimitive carry on with them.
    if (p.type < 1 || p.type > 6 || p.count < MinimumVertices(p.type)) return;
    if (p.recorder)
    {
        p.recorder->AddPrimitive(p.type, p.count, p.vertices);
        return;
    }
    ModelVertex* out = static_cast<ModelVertex*>(Graphics::AllocVerts(
        p.type, GR_Texture_GetIfSame(p.textureId, p.textureSerial), sizeof(ModelVertex), p.count));
    std::copy(p.vertices, p.vertices + p.count, out);
}

// Copies the joining vertices out, sends the batch through GR_3D_PrimitiveEnd, then puts them at
// the front as the start of the next piece. Points and lists carry nothing over, since their
// pieces share no vertices.
void GR_3D_FlushFullPrimitive()
{
    Primitive3DBatch& p = P();
    ModelVertex kept[3];
    int keep = 0;
    const int n = p.count;
    switch (p.type)
    {
        case 3:
            if (n >= 1) kept[keep++] = p.vertices[n - 1];
            break;
        case 5:
            if (n >= 2)
            {
                // An odd count repeats the second-last so the winding goes on.
                kept[keep++] = p.vertices[n - 2];
                // Strip triangles alternate in winding. With 5 vertices v0 to v4 the next
                // triangle, v3 v4 v5, is the fourth; restarting with v3 v3 v4 adds one empty
                // triangle and makes it the second, which winds the same way.
                if (n % 2 == 1) kept[keep++] = p.vertices[n - 2];
                kept[keep++] = p.vertices[n - 1];
            }
            break;
        case 6:
            if (n >= 2)
            {
                // Each fan triangle uses the centre, so it is carried over along with the last rim
                // vertex.
                kept[keep++] = p.vertices[0];
                kept[keep++] = p.vertices[n - 1];
            }
            break;
        default:
            break;
    }
    GR_3D_PrimitiveEnd();
    for (int i = 0; i < keep; ++i)
        p.vertices[i] = kept[i];
    p.count = keep;
}

void GR_3D_Vertex(float x, float y, float z)
{
    Add(x, y, z, 0, 0, 0, DrawColour(), 0, 0);
}

void GR_3D_VertexColour(float x, float y, float z, uint32_t colour, float alpha)
{
    Add(x, y, z, 0, 0, 0, OwnColour(colour, alpha), 0, 0);
}

void GR_3D_VertexTexture(float x, float y, float z, float u, float v)
{
    AddMapped(x, y, z, 0, 0, 0, DrawColour(), u, v);
}

void GR_3D_VertexTextureColour(float x, float y, float z, float u, float v, uint32_t colour, float alpha)
{
    AddMapped(x, y, z, 0, 0, 0, OwnColour(colour, alpha), u, v);
}

void GR_3D_VertexNormal(float x, float y, float z, float nx, float ny, float nz)
{
    Add(x, y, z, nx, ny, nz, DrawColour(), 0, 0);
}

void GR_3D_VertexNormalColour(float x, float y, float z, float nx, float ny, float nz, uint32_t colour,
                              float alpha)
{
    Add(x, y, z, nx, ny, nz, OwnColour(colour, alpha), 0, 0);
}

void GR_3D_VertexNormalTexture(float x, float y, float z, float nx, float ny, float nz, float u, float v)
{
    AddMapped(x, y, z, nx, ny, nz, DrawColour(), u, v);
}

void GR_3D_VertexNormalTextureColour(float x, float y, float z, float nx, float ny, float nz, float u, float v,
                                     uint32_t colour, float alpha)
{
    AddMapped(x, y, z, nx, ny, nz, OwnColour(colour, alpha), u, v);
}

void GR_3D_AddVertexNormalTexture(float x, float y, float z, float nx, float ny, float nz, float u, float v)
{
    Primitive3DBatch& p = P();
    // There is no flush here: a vertex beyond the array is dropped.
    if (p.count >= kPrimitive3DVertices) return;
    MapUV(u, v);
    p.vertices[p.count++] = ModelVertex{x, y, z, nx, ny, nz, DrawColour(), u, v};
}

void GR_3D_DrawBlock(float x1, float y1, float z1, float x2, float y2, float z2, int texture, float h, float v)
{
    ShapeFrame frame;
    GR_3D_PrimitiveBegin(4, texture);
    struct Corner
    {
        float x, y, z, u, v;
    };
    auto face = [&](float nx, float ny, float nz, Corner a, Corner b, Corner c, Corner d) {
        // Splits the face into triangles a b c and c d a; six faces of six vertices make the 36.
        for (const Corner& k : {a, b, c, c, d, a})
            GR_3D_AddVertexNormalTexture(k.x, k.y, k.z, nx, ny, nz, k.u, k.v);
    };
    // The corner order of each face makes its winding agree with its normal. The normals are
    // fixed, so both point outwards only when x1 < x2, y1 < y2 and z1 < z2.
    face(0, 0, -1, {x1, y1, z1, 0, 0}, {x1, y2, z1, 0, v}, {x2, y2, z1, h, v}, {x2, y1, z1, h, 0});
    face(0, 0, 1, {x1, y1, z2, 0, 0}, {x2, y1, z2, h, 0}, {x2, y2, z2, h, v}, {x1, y2, z2, 0, v});
    face(0, 1, 0, {x1, y2, z1, 0, 0}, {x1, y2, z2, 0, v}, {x2, y2, z2, h, v}, {x2, y2, z1, h, 0});
    face(1, 0, 0, {x2, y2, z1, 0, 0}, {x2, y2, z2, 0, v}, {x2, y1, z2, h, v}, {x2, y1, z1, h, 0});
    face(0, -1, 0, {x2, y1, z1, 0, 0}, {x2, y1, z2, 0, v}, {x1, y1, z2, h, v}, {x1, y1, z1, h, 0});
    face(-1, 0, 0, {x1, y1, z1, 0, 0}, {x1, y1, z2, 0, v}, {x1, y2, z2, h, v}, {x1, y2, z1, h, 0});
    GR_3D_PrimitiveEnd();
}

void GR_3D_DrawCylinder(float x1, float y1, float z1, float x2, float y2, float z2, int texture, float h,
                        float v, bool closed, int steps)
{
    ShapeFrame frame;
    steps = ClampSteps(steps);
    const Ring r(steps);
    float cx = (x1 + x2) / 2, cy = (y1 + y2) / 2, rx = (x2 - x1) / 2, ry = (y2 - y1) / 2;
    if (closed)
    {
        GR_3D_PrimitiveBegin(6, texture);
        GR_3D_VertexNormalTexture(cx, cy, z2, 0, 0, 1, 0, v);
        for (int i = 0; i <= steps; ++i)
            GR_3D_VertexNormalTexture(cx + r.c[i] * rx, cy + r.s[i] * ry, z2, 0, 0, 1, 0, v);
        GR_3D_PrimitiveEnd();
    }
    GR_3D_PrimitiveBegin(5, texture);
    for (int i = 0; i <= steps; ++i)
    {
        // The normal is the unit circle direction, not scaled by the radii. u reaches h on the
        // repeated last column: with 4 steps and h = 2 it runs 0, 0.5, 1, 1.5, 2.
        float px = cx + r.c[i] * rx, py = cy + r.s[i] * ry, u = i * h / steps;
        GR_3D_VertexNormalTexture(px, py, z2, r.c[i], r.s[i], 0, u, v);
        GR_3D_VertexNormalTexture(px, py, z1, r.c[i], r.s[i], 0, u, 0);
    }
    GR_3D_PrimitiveEnd();
    if (closed) BottomFan(cx, cy, rx, ry, z1, texture, steps, r);
}

void GR_3D_DrawCone(float x1, float y1, float z1, float x2, float y2, float z2, int texture, float h, float v,
                    bool closed, int steps)
{
    ShapeFrame frame;
    steps = ClampSteps(steps);
    const Ring r(steps);
    float cx = (x1 + x2) / 2, cy = (y1 + y2) / 2, rx = (x2 - x1) / 2, ry = (y2 - y1) / 2;
    GR_3D_PrimitiveBegin(5, texture);
    for (int i = 0; i <= steps; ++i)
    {
        float u = i * h / steps;
        // The tip is repeated for each column so that it can carry that column's u.
        GR_3D_VertexNormalTexture(cx, cy, z2, 0, 0, 1, u, v);
        GR_3D_VertexNormalTexture(cx + r.c[i] * rx, cy + r.s[i] * ry, z1, r.c[i], r.s[i], 0, u, 0);
    }
    GR_3D_PrimitiveEnd();
    if (closed) BottomFan(cx, cy, rx, ry, z1, texture, steps, r);
}

void GR_3D_DrawEllipsoid(float x1, float y1, float z1, float x2, float y2, float z2, int texture, float h,
                         float v, int steps)
{
    ShapeFrame frame;
    steps = ClampSteps(steps);
    const Ring r(steps);
    float cx = (x1 + x2) / 2, cy = (y1 + y2) / 2, cz = (z1 + z2) / 2;
    float rx = (x2 - x1) / 2, ry = (y2 - y1) / 2, rz = (z2 - z1) / 2;
    // Half as many bands as steps, rounded up, because they span 180 degrees and not 360: 24 steps
    // give 12 bands of 15 degrees.
    const int rings = (steps + 1) / 2;
    for (int k = 0; k < rings; ++k)
    {
        // Angles run from the top (z2) down. The lower angle of one band is computed just as the
        // upper angle of the next, so neighbouring strips meet without a gap.
        float a0 = k * 3.1415927f / rings, a1 = (k + 1) * 3.1415927f / rings;
        float sa0 = std::sin(a0), ca0 = std::cos(a0), sa1 = std::sin(a1), ca1 = std::cos(a1);
        GR_3D_PrimitiveBegin(5, texture);
        for (int j = 0; j <= steps; ++j)
        {
            float u = j * h / steps;
            GR_3D_VertexNormalTexture(cx + r.c[j] * sa0 * rx, cy + r.s[j] * sa0 * ry, cz + ca0 * rz,
                                      r.c[j] * sa0, r.s[j] * sa0, ca0, u, k * v / rings);
            GR_3D_VertexNormalTexture(cx + r.c[j] * sa1 * rx, cy + r.s[j] * sa1 * ry, cz + ca1 * rz,
                                      r.c[j] * sa1, r.s[j] * sa1, ca1, u, (k + 1) * v / rings);
        }
        GR_3D_PrimitiveEnd();
    }
}

void GR_3D_DrawWall(float x1, float y1, float z1, float x2, float y2, float z2, int texture, float h, float v)
{
    ShapeFrame frame;
    float length = std::sqrt((x2 - x1) * (x2 - x1) + (y2 - y1) * (y2 - y1));
    // Only x and y count here: a wall with no horizontal extent has no direction to take a normal
    // from, and the division below would be by 0.
    if (length == 0.0f) return;
    // The wall's direction turned a quarter in the xy plane: from (0, 0) to (10, 0) the normal is
    // (0, -1).
    float nx = (y2 - y1) / length, ny = -(x2 - x1) / length;
    GR_3D_PrimitiveBegin(6, texture);
    GR_3D_VertexNormalTexture(x1, y1, z1, nx, ny, 0, 0, 0);
    GR_3D_VertexNormalTexture(x2, y2, z1, nx, ny, 0, h, 0);
    GR_3D_VertexNormalTexture(x2, y2, z2, nx, ny, 0, h, v);
    GR_3D_VertexNormalTexture(x1, y1, z2, nx, ny, 0, 0, v);
    GR_3D_PrimitiveEnd();
}

void GR_3D_DrawFloor(float x1, float y1, float z1, float x2, float y2, float z2, int texture, float h, float v)
{
    ShapeFrame frame;
    float length = std::sqrt((z2 - z1) * (z2 - z1) + (x2 - x1) * (x2 - x1));
    if (length == 0.0f) return;
    // The floor slopes along x and is level along y, so the normal has no y part. A rise of 4 over
    // a run of 3 has length 5 and gives (-0.8, 0, 0.6).
    float nx = -(z2 - z1) / length, nz = (x2 - x1) / length;
    GR_3D_PrimitiveBegin(6, texture);
    GR_3D_VertexNormalTexture(x1, y1, z1, nx, 0, nz, 0, 0);
    GR_3D_VertexNormalTexture(x1, y2, z1, nx, 0, nz, 0, v);
    GR_3D_VertexNormalTexture(x2, y2, z2, nx, 0, nz, h, v);
    GR_3D_VertexNormalTexture(x2, y1, z2, nx, 0, nz, h, 0);
    GR_3D_PrimitiveEnd();
}
