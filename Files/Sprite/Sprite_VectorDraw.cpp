// Vector sprites on the device: the textures of embedded images and
// gradients, and drawing a frame's display objects as triangles in the
// vertex batch, with the stencil buffer for clipping objects.
#include "Sprite/Sprite_Vector.h"

#include "Graphics/Graphics_D3D.h"
#include "Graphics/Graphics_Draw.h"
#include "Graphics/Graphics_RenderState.h"
#include "Graphics/Graphics_Swf.h"
#include "Graphics/Graphics_Texture.h"
#include "Render/Render_API.h"
#include "Image/Image_Decode.h"
#include "Platform/Platform_Maths.h"
#include "Platform/Platform_Memory.h"

#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace
{
// The engine's render-state ids this code changes.
enum
{
    kStateDepthWrite = 4,
    kStateColourWrite = 24,
    kStateStencilEnable = 25,
    kStateStencilPass = 28,
    kStateStencilCompare = 29,
    kStateStencilRef = 30,
    kStencilKeep = 1,
    kStencilIncrement = 7,
    kStencilDecrement = 8,
    kCompareEqual = 3,
    kCompareAlways = 8,
    kSamplerAddressU = 2, // the manager's sampler kinds for addressing (1 clamp, 0 wrap)
    kSamplerAddressV = 3,
};

// Copies the 16 floats as they stand; both sides hold translation in elements 12 and 13, so no
// transpose is needed. The byte count is the destination's, so the two arrays must keep the same
// size.
Matrix4 ToMatrix4(const VectorMatrix& v)
{
    Matrix4 m;
    std::memcpy(m.m, v.m, sizeof m.m);
    return m;
}

Matrix4 Translation(float x, float y)
{
    Matrix4 m{};
    m.m[0] = m.m[5] = m.m[10] = m.m[15] = 1.0f;
    m.m[12] = x, m.m[13] = y;
    return m;
}

Matrix4 Scaling(float x, float y)
{
    Matrix4 m{};
    m.m[0] = x, m.m[5] = y, m.m[10] = m.m[15] = 1.0f;
    return m;
}

// Products are written in the order the steps act on a point: a first, then b. Swapping the
// arguments moves translations to the wrong side of scaling or rotation.
Matrix4 Mul(const Matrix4& a, const Matrix4& b)
{
    Matrix4 out;
    Matrix_Multiply(out, a, b);
    return out;
}

// (x, y) through the 2D part of a matrix.
inline void Apply(const Matrix4& m, float x, float y, float* ox, float* oy)
{
    *ox = x * m.m[0] + y * m.m[4] + m.m[12];
    *oy = x * m.m[1] + y * m.m[5] + m.m[13];
}

// ---- textures ----

uint32_t* RawPixels(const VectorItem& item, const uint8_t* data, size_t size)
{
    // Runs before the casts below: a negative side would turn into a huge size_t, and a height of
    // zero would wrap h - 1.
    if (item.width <= 0 || item.height <= 0 || item.width > kImageMaxSide || item.height > kImageMaxSide)
        return nullptr;
    size_t w = (size_t)item.width, h = (size_t)item.height;
    const uint8_t* part1 = data + item.partOffset[0];
    const uint8_t* part3 = data + item.partOffset[2];
    size_t l1 = item.partLength[0], l3 = item.partLength[2];
    // The pixels must be in the data: a header's size alone never sizes a
    // texture (a few bytes could otherwise ask for a gigabyte).
    size_t stride = (w + 3) & ~(size_t)3;
    // Kinds 5 and 8 hold one palette index per pixel in rows padded to four bytes; the last row
    // may lack its padding. A 5 x 3 image has stride 8 and needs 2 * 8 + 5 = 21 bytes. The other
    // kinds need four bytes per pixel.
    size_t needed = item.imageKind == 5 || item.imageKind == 8 ? (h - 1) * stride + w : w * h * 4;
    if (l1 < needed) return nullptr;
    // The buffer passes to the caller, which releases it with ZK_FREE.
    auto* out = static_cast<uint32_t*>(ZK_ALLOC(w * h * 4));
    // Source bytes run red, green, blue, alpha: 10 20 30 FF (hex) becomes the word FF102030.
    auto argb = [](const uint8_t* p)
    { return (uint32_t)p[3] << 24 | (uint32_t)p[0] << 16 | (uint32_t)p[1] << 8 | p[2]; };
    if (item.imageKind == 5 || item.imageKind == 8)
    {
        for (size_t y = 0; y < h; ++y)
            for (size_t x = 0; x < w; ++x)
            {
                size_t index = part1[y * stride + x];
                if (index * 4 + 4 <= l3) out[y * w + x] = argb(part3 + index * 4);
            }
    }
    else
    {
        for (size_t i = 0; i < w * h; ++i)
            out[i] = argb(part1 + i * 4);
    }
    (void)size;
    return out;
}

// Picks a decoder by imageKind, uploads the result and releases the pixels. The decoders write the
// size into locals, so a failed decode leaves the item's own size and its texture of -1 unchanged.
void DecodeBitmap(VectorItem& item, const VectorData& v, const uint8_t* data, size_t size)
{
    const uint8_t* part1 = data + item.partOffset[0];
    // The decoders take an int length, so a larger unsigned one is capped instead of turning
    // negative.
    int l1 = (int)std::min<uint32_t>(item.partLength[0], INT32_MAX);
    int width = item.width, height = item.height;
    uint32_t* pixels = nullptr;
    bool png = false;
    switch (item.imageKind)
    {
        case 0:
        {
            // Kind 0 images share one table block, stored once for the whole data. It must come
            // before the image's own bytes for the decoder to see a complete stream.
            std::vector<uint8_t> joined(data + v.jpegTableOffset,
                                        data + v.jpegTableOffset + v.jpegTableLength);
            joined.insert(joined.end(), part1, part1 + l1);
            pixels = Image_DecodeJPEG(joined.data(), (int)joined.size(), &width, &height);
            break;
        }
        case 1:
        case 2:
            pixels = Image_DecodeJPEG(part1, l1, &width, &height);
            if (pixels && item.imageKind == 2)
            {
                // One alpha byte per pixel, inflated from part 2.
                std::vector<uint8_t> alpha((size_t)width * height);
                // In: the room in the buffer; out: the bytes inflated. If inflating fails, every
                // pixel keeps the decoder's alpha; if the stream is short, the pixels past its end
                // do.
                uLongf length = (uLongf)alpha.size();
                if (uncompress(alpha.data(), &length, data + item.partOffset[1], item.partLength[1]) == Z_OK)
                    for (size_t i = 0; i < (size_t)length && i < alpha.size(); ++i)
                        pixels[i] = (pixels[i] & 0x00FFFFFFu) | (uint32_t)alpha[i] << 24;
            }
            break;
        case 3:
            pixels = Image_DecodePNG(part1, l1, &width, &height, false);
            png = true;
            break;
        case 4:
            pixels = Image_DecodeGIF(part1, l1, &width, &height);
            break;
        case 5:
        case 6:
        case 7:
        case 8:
        case 9:
            pixels = RawPixels(item, data, size);
            break;
        default:
            break;
    }
    if (pixels != nullptr && width > 0 && height > 0)
    {
        int id = GR_Texture_CreateFromImage(width, height, pixels, width * height * 4);
        if (GR_Texture_Exists(id))
        {
            item.texture = id;
            item.platform = GR_Texture_Get(id);
        }
        // The decoded size replaces the one in the data. For the raw kinds 5 to 9 the two are
        // equal.
        item.width = width;
        item.height = height;
    }
    // The PNG decoder's buffer is released by its own call, which runs even when decoding gave
    // nothing; buffers of the other kinds go back through ZK_FREE.
    if (png)
        Image_FreePNG();
    else if (pixels)
        ZK_FREE(pixels);
}

// Bakes the stops into a small texture that DrawPart samples. Another gradientKind leaves the
// style without a texture, and DrawPart then skips its fills.
void MakeGradient(VectorFillStyle& f)
{
    std::vector<uint32_t> pixels;
    int w, h;
    if (f.gradientKind == 0)
    {
        // Linear: texel i holds the colour at position i, and the single row serves every v.
        w = 256, h = 1;
        for (int i = 0; i < 256; ++i)
            pixels.push_back(Vector_GradientColourAt(f, i));
    }
    else if (f.gradientKind == 1)
    {
        w = h = 64;
        for (int r = 0; r < 64; ++r)
            for (int c = 0; c < 64; ++c)
            {
                // Radial: the position grows with the distance from texel (31, 31). Column 41 of
                // row 31 is 10 away and gets position 82; corner (0, 0) is nearly 44 away, gives
                // about 360 and is clamped to 255 by the lookup.
                float d = std::sqrt((float)((c - 31) * (c - 31) + (r - 31) * (r - 31)));
                pixels.push_back(Vector_GradientColourAt(f, (int)(d / 31.0f * 255.0f)));
            }
    }
    else
        return;
    int id = GR_Texture_CreateFromImage(w, h, pixels.data(), w * h * 4);
    if (GR_Texture_Exists(id))
    {
        f.texture = id;
        f.platform = GR_Texture_Get(id);
    }
}

// ---- drawing ----

struct Colours
{
    uint8_t draw[4];   // blue, green, red, alpha of the draw colour
    // With zero alpha here, the object's multiply has no effect on fringe alpha, so the outer
    // edge's alpha is fringeAdd[3] alone, clamped.
    uint8_t fringe[4]; // the same with alpha 0
};

uint8_t Clamp(int32_t v)
{
    return (uint8_t)(v < 0 ? 0 : v > 255 ? 255 : v);
}

// The vertex colour of a solid fill or stroke (source given) or of a
// gradient or bitmap fill (no source), through the object's colour transform.
uint32_t VertexColour(const uint8_t draw[4], const int32_t multiply[4], const int32_t add[4],
                      const uint32_t* source)
{
    uint32_t out = 0;
    for (int k = 0; k < 4; ++k)
    {
        // 64 bits, because multiply is an unchecked 32-bit value from the data and its product
        // with a channel can exceed 32 bits.
        int64_t v = draw[k];
        // Dividing by 256, not 255, costs a little: 255 by 255 gives 254. In the next step a
        // multiply of 256 leaves a channel unchanged.
        if (source) v = (((int64_t)((*source >> (8 * k)) & 255) * v) >> 8);
        v = ((v * multiply[k]) >> 8) + add[k];
        // The first clamp to -1..256 makes the cast to 32 bits lossless while still marking values
        // as too low or too high for Clamp.
        out |= (uint32_t)Clamp((int32_t)std::clamp<int64_t>(v, -1, 256)) << (8 * k);
    }
    return out;
}

// The work areas of transformed points, reused by every draw.
std::vector<float>& WorkPoints()
{
    // Room for 65536 points, all that a 16-bit index can name; DrawPart refuses larger parts. The
    // area is shared, so its contents last only until the next DrawPart.
    static std::vector<float> points(65536 * 2);
    return points;
}
std::vector<float>& WorkFringe()
{
    // Separate from WorkPoints because a fringe quad reads inner and outer points together.
    static std::vector<float> points(65536 * 2);
    return points;
}

// Writes n vertices through a callback, in batches the batcher accepts.
template <typename F> void Triangles(PlatformTexture* texture, size_t vertices, F&& fill)
{
    // A multiple of three, so no triangle is split between two batches.
    const size_t kChunk = 65535 / 3 * 3;
    for (size_t done = 0; done < vertices; done += kChunk)
    {
        size_t n = std::min(kChunk, vertices - done);
        auto* v = static_cast<BatchVertex*>(Graphics::AllocVerts(host::PT_TRIANGLELIST, texture, 24, (int)n));
        // The callback gets the index within the whole run, not within the batch, so it need not
        // know about chunks.
        for (size_t i = 0; i < n; ++i)
            fill(done + i, &v[i]);
    }
}

// What stays the same for all parts of one object. The pointers are borrowed from the caller and
// are valid only during its DrawShape call.
struct ShapeContext
{
    Matrix4 M;
    // Shape units per unit of stored offset; DrawShape works it out from the screen scale.
    float fringeScale = 1.0f;
    bool fringe = false;
    const Colours* colours;
    const VectorObject* object;
    const VectorData* data;
};

// Draws one fill or one stroke; a null style means a stroke in solidColour. It first settles
// texture, texture matrix and colours, then transforms each point once into the work area, and
// last emits the fringe and the triangles that index those points.
void DrawPart(const ShapeContext& c, const std::vector<float>& points, const std::vector<uint16_t>& triangles,
              const std::vector<uint16_t>& edges, const std::vector<float>& offsets,
              const VectorFillStyle* style, uint32_t solidColour)
{
    size_t count = points.size() / 2;
    if (triangles.empty() || count == 0 || count > 65536) return;
    float depth = DrawState.depth;
    PlatformTexture* texture = nullptr;
    Matrix4 uv{};
    bool textured = false;
    const uint32_t* source = nullptr;
    if (style == nullptr || style->kind == kVectorFillSolid)
    {
        if (style != nullptr) solidColour = style->colour;
        source = &solidColour;
        // Solid parts normally have no texture; while a shader is active they get the white one,
        // so that a shader that samples still has something to read.
        if (g_GraphicsHooks.shaderActive && g_GraphicsHooks.shaderActive() && g_Graphics.whiteTexture)
            texture = g_Graphics.whiteTexture;
    }
    else if (style->kind == kVectorFillGradient)
    {
        if (style->platform == nullptr) return;
        texture = style->platform;
        textured = true;
        // Maps gradient space -16384..16384 to texture 0..1: -16384 / 32768 + 0.5 = 0, and 0 lands
        // on 0.5.
        uv = Mul(ToMatrix4(style->matrix),
                 Mul(Scaling(1.0f / 32768.0f, 1.0f / 32768.0f), Translation(0.5f, 0.5f)));
        // Clamping carries the end colours on beyond that square. Vector_Draw puts the caller's
        // sampler states back.
        g_RenderStateManager.SetSamplerState(0, kSamplerAddressU, 1); // clamp
        g_RenderStateManager.SetSamplerState(0, kSamplerAddressV, 1);
    }
    else if (style->kind == kVectorFillBitmap)
    {
        if (style->bitmapItem < 0 || (size_t)style->bitmapItem >= c.data->items.size()) return;
        const VectorItem& item = c.data->items[(size_t)style->bitmapItem];
        if (item.platform == nullptr) return;
        texture = item.platform;
        textured = true;
        uint32_t mode = (style->repeat == 1 || style->repeat == 3) ? 1 : 0; // clamp or wrap
        g_RenderStateManager.SetSamplerState(0, kSamplerAddressU, mode);
        g_RenderStateManager.SetSamplerState(0, kSamplerAddressV, mode);
        // The style's matrix gives a position in texels, and dividing by the texture size makes it
        // 0..1: texel 64 of 128 becomes 0.5.
        uv = Mul(ToMatrix4(style->matrix),
                 Scaling(1.0f / (float)texture->Width(), 1.0f / (float)texture->Height()));
    }
    else
        return;
    const VectorObject& o = *c.object;
    uint32_t colour = VertexColour(c.colours->draw, o.multiply, o.add, source);
    uint32_t fringeColour = VertexColour(c.colours->fringe, o.multiply, o.fringeAdd, source);
    std::vector<float>& P = WorkPoints();
    for (size_t i = 0; i < count; ++i)
        Apply(c.M, points[2 * i], points[2 * i + 1], &P[2 * i], &P[2 * i + 1]);
    // Texture coordinates come from the untransformed shape position (px, py), so the fill moves,
    // scales and turns with the shape.
    auto vertex = [&](BatchVertex* out, const float* at, float px, float py, uint32_t col)
    {
        out->x = at[0], out->y = at[1], out->z = depth, out->colour = col;
        out->u = out->v = 0.0f;
        if (textured) Apply(uv, px, py, &out->u, &out->v);
    };
    // Offsets are used by point index, so a list shorter than the points turns the fringe off for
    // this part.
    bool fringe = c.fringe && !edges.empty() && offsets.size() >= count * 2;
    if (fringe)
    {
        std::vector<float>& Q = WorkFringe();
        const Matrix4& M = c.M;
        float s = c.fringeScale;
        for (size_t i = 0; i < count; ++i)
        {
            float dx = offsets[2 * i] * s, dy = offsets[2 * i + 1] * s;
            // An offset is a direction: it takes the matrix's scale and rotation but not its
            // translation, which P already holds.
            Q[2 * i] = P[2 * i] + dx * M.m[0] + dy * M.m[4];
            Q[2 * i + 1] = P[2 * i + 1] + dx * M.m[1] + dy * M.m[5];
        }
        // Two triangles per edge (a, b): (Pa, Pb, Qa) and (Qa, Pb, Qb).
        Triangles(texture, edges.size() / 2 * 6,
                  [&](size_t n, BatchVertex* out)
                  {
                      // Six vertices per edge: n = 9 is edge 1, k = 3, corner 2, the outer point
                      // of that edge's first end. Even corners belong to a, odd ones to b.
                      size_t e = n / 6, k = n % 6;
                      uint16_t a = edges[2 * e], b = edges[2 * e + 1];
                      static const int kCorner[6] = {0, 1, 2, 2, 1, 3}; // Pa, Pb, Qa, Qa, Pb, Qb
                      int corner = kCorner[k];
                      uint16_t i = corner == 0 || corner == 2 ? a : b;
                      bool outer = corner >= 2;
                      // Outer corners move in shape space too, so a gradient or bitmap runs on
                      // into the fringe instead of smearing.
                      float px = points[2 * i] + (outer ? offsets[2 * i] * s : 0.0f);
                      float py = points[2 * i + 1] + (outer ? offsets[2 * i + 1] * s : 0.0f);
                      vertex(out, outer ? &Q[2 * i] : &P[2 * i], px, py, outer ? fringeColour : colour);
                  });
    }
    // Comes after the fringe, so the solid part covers it where they overlap. An incomplete last
    // triple is dropped.
    Triangles(texture, triangles.size() / 3 * 3,
              [&](size_t n, BatchVertex* out)
              {
                  uint16_t i = triangles[n];
                  vertex(out, &P[2 * i], points[2 * i], points[2 * i + 1], colour);
              });
}

// Draws one object's shape through its matrix and then the placement. Hidden objects, item indices
// out of range and items that are not shapes draw nothing; bitmap items show only as fills of
// shapes.
void DrawShape(const VectorData& v, const VectorObject& o, const Matrix4& placement, const Colours& colours,
               bool fringe)
{
    if (o.visible == 0 || o.item < 0 || (size_t)o.item >= v.items.size()) return;
    const VectorItem& item = v.items[(size_t)o.item];
    if (item.kind != kVectorItemShape) return;
    ShapeContext c;
    c.M = Mul(ToMatrix4(o.matrix), placement);
    c.colours = &colours;
    c.object = &o;
    c.data = &v;
    c.fringe = fringe;
    if (fringe)
    {
        Matrix4 world, view, projection;
        Graphics::GetMatrix(kMatrixWorld, world.m);
        Graphics::GetMatrix(kMatrixView, view.m);
        Graphics::GetMatrix(kMatrixProjection, projection.m);
        Matrix4 all = Mul(Mul(Mul(c.M, world), view), projection);
        int w = 0, h = 0;
        GR_GetScreenSize(&w, &h);
        // Projects a shape point to pixels, without adding the half-screen shift or flipping y,
        // since only distances between results are used.
        auto screen = [&](float x, float y, float* sx, float* sy)
        {
            float cx = x * all.m[0] + y * all.m[4] + all.m[12];
            float cy = x * all.m[1] + y * all.m[5] + all.m[13];
            float cw = x * all.m[3] + y * all.m[7] + all.m[15];
            if (cw == 0.0f) cw = 1.0f;
            *sx = cx / cw * (float)w * 0.5f;
            *sy = cy / cw * (float)h * 0.5f;
        };
        float x0, y0, x1, y1, x2, y2;
        screen(0, 0, &x0, &y0);
        screen(1, 0, &x1, &y1);
        screen(0, 1, &x2, &y2);
        float L = std::max(std::hypot(x1 - x0, y1 - y0), std::hypot(x2 - x0, y2 - y0));
        // L is the pixel length of one shape unit along the longer axis. With L = 0.05 and level 1
        // the scale is 40 units, so an offset of length 1 spans 2 pixels whatever the sprite's
        // scale. A degenerate or non-finite L falls back to 1.
        c.fringeScale = (L > 0.0f && std::isfinite(L) ? 1.0f / (0.5f * L) : 1.0f) * g_SwfAntiAliasLevel;
    }
    for (const VectorSubShape& s : item.shapes)
        for (const VectorPath& p : s.paths)
        {
            // Fill before stroke, so the line lies over the edge of its fill. A negative or too
            // large style index skips that part.
            if (p.fillStyle >= 0 && (size_t)p.fillStyle < s.fills.size())
                DrawPart(c, p.fillPoints, p.fillTriangles, p.fillFringe, p.fillOffsets,
                         &s.fills[(size_t)p.fillStyle], 0);
            if (p.lineColour >= 0 && (size_t)p.lineColour < s.lineColours.size())
                DrawPart(c, p.strokePoints, p.strokeTriangles, p.strokeFringe, p.strokeOffsets, nullptr,
                         s.lineColours[(size_t)p.lineColour]);
        }
}
} // namespace

// Must be given the very block that was parsed, because items keep offsets into it. Ids are
// overwritten, so free the old textures before calling this again.
void Vector_MakeTextures(VectorData& v, const uint8_t* data, size_t size)
{
    for (VectorItem& item : v.items)
    {
        if (item.kind == kVectorItemBitmap) DecodeBitmap(item, v, data, size);
        for (VectorSubShape& s : item.shapes)
            for (VectorFillStyle& f : s.fills)
                if (f.kind == kVectorFillGradient) MakeGradient(f);
    }
}

// Resetting ids to -1 makes a second call harmless. Bitmap fills hold no id of their own, only an
// item index, so each texture is freed once.
void Vector_FreeTextures(VectorData& v)
{
    for (VectorItem& item : v.items)
    {
        if (item.texture >= 0) GR_Texture_Free(item.texture);
        item.texture = -1;
        item.platform = nullptr;
        for (VectorSubShape& s : item.shapes)
            for (VectorFillStyle& f : s.fills)
            {
                if (f.texture >= 0) GR_Texture_Free(f.texture);
                f.texture = -1;
                f.platform = nullptr;
            }
    }
}

// Saves the states it changes, walks the frame's objects in order while keeping the clipping
// objects in the stencil, then undoes the stencil counts and restores the states.
void Vector_Draw(const VectorData& v, int frame, float ox, float oy, float x, float y, float sx, float sy,
                 float angle, uint32_t colour, float alpha)
{
    if (v.items.empty() || v.frames.empty()) return;
    int n = (int)v.frames.size();
    frame %= n;
    // The remainder keeps the sign: frame -1 of 5 gives -1, then 4.
    if (frame < 0) frame += n;
    const VectorFrame& f = v.frames[(size_t)frame];
    CRenderStateManager& r = g_RenderStateManager;
    const int kSaved[6] = {kStateStencilRef,  kStateStencilEnable, kStateStencilCompare,
                           kStateStencilPass, kStateColourWrite,   kStateDepthWrite};
    uint32_t saved[6];
    for (int i = 0; i < 6; ++i)
        saved[i] = r.GetRenderState(kSaved[i]);
    uint32_t savedU = r.GetSamplerState(0, kSamplerAddressU), savedV = r.GetSamplerState(0, kSamplerAddressV);
    // These read saved by position, so the order of kSaved must not change without them.
    uint32_t colourWrite = saved[4], depthWrite = saved[5];

    uint32_t c = ColourAlphaToARGB(colour, alpha);
    Colours colours;
    for (int k = 0; k < 4; ++k)
        colours.draw[k] = colours.fringe[k] = (uint8_t)(c >> (8 * k));
    colours.fringe[3] = 0;

    Matrix4 rotation;
    Matrix_RotateZ(rotation, angle);
    // Shape units are twentieths of a pixel. The origin is removed first, in those units, so that
    // scaling and rotation turn about it. With ox = 10 and sx = 2, a point at 300 lands (300 -
    // 200) * 0.1 = 10 pixels from x.
    Matrix4 placement =
        Mul(Mul(Mul(Translation(-ox / 0.05f, -oy / 0.05f), Scaling(0.05f * sx, 0.05f * sy)), rotation),
            Translation(x, y));

    // Clipping objects in force: drawn into the stencil (incrementing), every
    // object below their clip depth tests for stencil = their count.
    std::vector<const VectorObject*> clips;
    // Changes only the stencil: colour and depth writes are off and the compare passes everywhere.
    // No fringe, so the mask is the bare triangles.
    auto drawClip = [&](const VectorObject& o, uint32_t op)
    {
        r.SetRenderState(kStateStencilEnable, 1);
        r.SetRenderState(kStateStencilCompare, kCompareAlways);
        r.SetRenderState(kStateStencilPass, op);
        r.SetRenderState(kStateColourWrite, 0);
        r.SetRenderState(kStateDepthWrite, 0);
        DrawShape(v, o, placement, colours, false);
        // Sends the batched triangles out while the states set above still hold.
        GraphicsFlush();
    };
    auto testClips = [&]
    {
        // With two clips in force, a pixel covered once by each holds 2 and passes; one inside a
        // single clip holds 1 and fails. This counts from a stencil of zero.
        r.SetRenderState(kStateStencilRef, (uint32_t)clips.size());
        r.SetRenderState(kStateStencilCompare, kCompareEqual);
        r.SetRenderState(kStateStencilPass, kStencilKeep);
        r.SetRenderState(kStateColourWrite, colourWrite);
        r.SetRenderState(kStateDepthWrite, depthWrite);
    };
    for (const VectorObject& o : f.objects)
    {
        bool removed = false;
        // Backwards, so erasing does not disturb indices still to be visited. A clip with
        // clipDepth 5 still holds at depth 5 and ends at depth 6; it is not brought back, so
        // objects need to come in rising depth.
        for (size_t i = clips.size(); i-- > 0;)
            if (clips[i]->clipDepth < o.depth)
            {
                const VectorObject* gone = clips[i];
                clips.erase(clips.begin() + (long)i);
                // Drawing the same shape again with decrement takes its count back out of the
                // stencil.
                drawClip(*gone, kStencilDecrement);
                removed = true;
            }
        // drawClip leaves colour writes off; this turns them on again and sets the new count.
        if (removed) testClips();
        if (o.clipDepth > 0)
        {
            if (clips.size() >= f.objects.size()) continue; // bounded by the frame's objects
            drawClip(o, kStencilIncrement);
            clips.push_back(&o);
            testClips();
            continue;
        }
        if (clips.empty()) r.SetRenderState(kStateStencilEnable, 0);
        DrawShape(v, o, placement, colours, g_SwfAntiAlias);
    }
    // The last objects must be drawn under their clip test before the states change.
    GraphicsFlush();
    // Clips still open at the end of the frame are taken out too, so the next draw does not start
    // from leftover counts.
    for (const VectorObject* o : clips)
        drawClip(*o, kStencilDecrement);
    for (int i = 0; i < 6; ++i)
        r.SetRenderState(kSaved[i], saved[i]);
    r.SetSamplerState(0, kSamplerAddressU, savedU);
    r.SetSamplerState(0, kSamplerAddressV, savedV);
}

void Vector_DrawTiled(const VectorData& v, int frame, float xo, float yo, int width, int height, float x,
                      float y, float sx, float sy, float clipLeft, float clipTop, float clipWidth,
                      float clipHeight, uint32_t colour, float alpha)
{
    // A zero scale would give tiles of no size, and the steps below divide by that size.
    if (sx == 0.0f || sy == 0.0f) return;
    float ox = xo * sx, tw = std::fabs(sx) * (float)width;
    // For a mirrored sprite this gives the origin's distance from the tile's left edge: xo = 10,
    // width 32, sx = -1 gives -10, then 22.
    if (ox < 0) ox += tw;
    float oy = yo * sy, th = std::fabs(sy) * (float)height;
    if (oy < 0) oy += th;
    if (tw <= 0.0f || th <= 0.0f) return;
    // Uses floor, so a negative value wraps upwards: -5 with a tile of 32 gives 27.
    auto posmod = [](float value, float t)
    { return t <= 0 ? value : (value / t - std::floor(value / t)) * t; };
    // Where the first tile's edge lies relative to the clip edge, moved into -tw..0 below. With x
    // = 100, clipLeft = 0, ox = 10 and tw = 32, 90 wraps to 26 and then becomes -6.
    float dx = posmod(x - clipLeft - ox, tw), dy = posmod(y - clipTop - oy, th);
    if (dx > 0) dx -= tw;
    if (dy > 0) dy -= th;
    // One more than fits, because the first tile may begin almost a full tile early: a width of
    // 100 with tiles of 32 takes 4 + 1 columns. Doubles keep huge counts from overflowing.
    double columns = std::ceil(clipWidth / tw) + 1, rows = std::ceil(clipHeight / th) + 1;
    // Written as a negated test so that a NaN count is refused as well.
    if (!(columns * rows <= 1e6)) return; // a tile too small for the area draws nothing
    // The origin's position in the first tile, since Vector_Draw places the origin, not the
    // corner. It therefore gets the unscaled xo and yo and scales them itself.
    float firstX = ox + clipLeft + dx, firstY = oy + clipTop + dy;
    for (int row = 0; row < (int)rows; ++row)
        for (int column = 0; column < (int)columns; ++column)
            Vector_Draw(v, frame, xo, yo, firstX + (float)column * tw, firstY + (float)row * th, sx, sy, 0.0f,
                        colour, alpha);
}
