#include "support/Support_VectorBlob.h"

#include <cstring>

namespace zktest
{
namespace
{
struct Words
{
    std::vector<uint8_t> b;
    Words& W(uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            b.push_back((uint8_t)(v >> (8 * i)));
        return *this;
    }
    Words& F(float f)
    {
        uint32_t w;
        std::memcpy(&w, &f, 4);
        return W(w);
    }
    Words& Rgba(uint32_t r, uint32_t g, uint32_t bl, uint32_t a)
    {
        return W(r | g << 8 | bl << 16 | a << 24);
    }
};

// A shape of one sub-shape, one fill style and one path: a polygon (fan
// triangles over the points, in twentieths of a pixel), with an outline
// stroke of width 2 pixels along its first edge in the given colour when
// strokeAlpha is not 0.
void Shape(Words& d, int id, const std::vector<float>& xy, bool gradient, uint32_t strokeAlpha)
{
    d.W(1).W((uint32_t)id).F(0).F(400).F(0).F(400).W(1);
    d.W(1).W(strokeAlpha ? 1 : 0).W(1);
    if (gradient)
    {
        // u = x / 400 across the shape: 400 twentieths map onto 32768 units.
        d.W(2).W(0).F(81.92f).F(0).F(-16384).F(0).F(0).F(0).W(0).W(0).W(0);
        d.W(3).W(0).Rgba(255, 255, 0, 255).W(128).Rgba(0, 160, 255, 255).W(255).Rgba(255, 0, 255, 255);
    }
    else
        d.W(1).Rgba(220, 40, 40, 255);
    if (strokeAlpha) d.Rgba(255, 255, 255, strokeAlpha);
    uint32_t n = (uint32_t)xy.size() / 2;
    d.W(0).W(0).W(strokeAlpha ? 0 : 0xFFFFFFFFu);
    d.W(n).W(0).W(n - 2).W(strokeAlpha ? 4 : 0).W(strokeAlpha ? 2 : 0).W(0).W(0).W(0).W(0);
    for (float v : xy)
        d.F(v);
    for (uint32_t i = 1; i + 1 < n; ++i)
        d.W(0).W(i).W(i + 1);
    if (strokeAlpha)
    {
        float x0 = xy[0], y0 = xy[1], x1 = xy[2], y1 = xy[3];
        for (float v : {x0, y0 - 20, x1, y1 - 20, x1, y1 + 20, x0, y0 + 20})
            d.F(v);
        d.W(0).W(1).W(2).W(0).W(2).W(3);
    }
}

void Object(Words& d, int item, int depth, int clipDepth, float tx, float ty)
{
    d.W(1).W((uint32_t)item).W((uint32_t)depth).W((uint32_t)clipDepth);
    d.W(256).W(256).W(256).W(256).W(0).W(0).W(0).W(0);
    d.F(0).F(20).F(0).F(20);
    d.F(1).F(0).F(tx).F(0).F(1).F(ty).W(0).W(0).W(0);
}

} // namespace

// Three items: a red square with a white top edge, a gradient square, and a
// triangle used as a clipping object over the gradient.
std::vector<uint8_t> VectorSpriteBlob()
{
    Words d;
    d.W(0x80000000u).W(6).W(3);
    const std::vector<float> square = {0, 0, 400, 0, 400, 400, 0, 400};
    Shape(d, 1, square, false, 255);
    Shape(d, 2, square, true, 0);
    Shape(d, 3, {0, 400, 200, 0, 400, 400}, false, 0);
    d.W(0).W(1).F(0).F(1920).F(0).F(1280).W(0).W(0).W(0);
    d.W(5).F(0).F(1920).F(0).F(1280);
    Object(d, 0, 1, 0, 100, 100);  // red square, white top edge, at (5, 5) px
    Object(d, 2, 2, 3, 560, 100);  // clip: the triangle, up to depth 3
    Object(d, 1, 3, 0, 560, 100);  // the gradient, clipped to the triangle
    Object(d, 1, 4, 0, 1000, 100); // the gradient again, after the clip
    Object(d, 0, 5, 0, 1000, 500); // red square below it
    return d.b;
}
} // namespace zktest
