/*
 * Turns shape calls into coloured vertices and writes them into memory handed out by the batch.
 * One shared record, DrawState, supplies the current ARGB colour, alpha byte, offsets, depth and
 * circle tables, so a setter affects later shapes but not those already written. Shapes given
 * their own colours convert them from BGR with the current alpha first. Circles, ellipses and
 * rounded rectangles draw nothing until the circle tables are built. The user primitive instead
 * gathers vertices inside DrawState between its begin and end, and reaches the batch only at the
 * end.
 */
#include "Graphics/Graphics_Draw.h"
#include "Code/Code_Error.h"
#include "Graphics/Graphics_Texture.h"

#include <algorithm>
#include <cmath>
#include <numbers>

DrawStateRecord DrawState;

namespace
{
// These match the kind numbers of the user primitive. Number 5, the triangle strip, is left out
// because no shape here builds one.
constexpr int kPointList = 1, kLineList = 2, kLineStrip = 3, kTriangleList = 4, kTriangleFan = 6;
// Untextured vertices: {x, y, z, ARGB} for points and thin lines.
struct PlainVertex
{
    float x, y, z;
    uint32_t colour;
};

// The stride of 16 is the size of PlainVertex: three floats and a colour word. If the struct
// grows, this number has to grow with it, or the writes would run past the space asked for.
PlainVertex* Plain(int kind, int count)
{
    return static_cast<PlainVertex*>(Graphics::AllocVerts(kind, nullptr, 16, count));
}

// BatchVertex has two more floats, u and v, which bring the stride to 24. The null texture means
// this serves untextured shapes only.
BatchVertex* Full(int kind, int count)
{
    return static_cast<BatchVertex*>(Graphics::AllocVerts(kind, nullptr, 24, count));
}

void Put(PlainVertex* v, float x, float y, uint32_t c)
{
    *v = {x, y, DrawState.depth, c};
}

// Leaves u and v as they are in the batch memory, since Full asks for no texture. A textured shape
// would have to set them itself.
void Put(BatchVertex* v, float x, float y, uint32_t c)
{
    v->x = x;
    v->y = y;
    v->z = DrawState.depth;
    v->colour = c;
}

// Only the low 24 bits of the given colour count; its top byte is dropped in favour of the current
// draw alpha.
uint32_t WithDrawAlpha(uint32_t bgr)
{
    return ColourToARGB(bgr, DrawState.alpha);
}

// A whole number gets a hundredth more, so a right or bottom edge never
// lands exactly on a pixel centre.
float NudgeWhole(float v)
{
    // For example 20 becomes 20.01, while 20.5 passes unchanged.
    return v == std::floor(v) ? v + 0.01f : v;
}

// The offsets widen the right and bottom edges only: from 0 to 9 with the default offset of 1, the
// quad spans 0 to 10. Callers sort the corners first, so that the widened edges really are the
// right and bottom ones.
void FilledRectangle(float x1, float y1, float x2, float y2, uint32_t c)
{
    const float ox = DrawState.offsetX, oy = DrawState.offsetY;
    BatchVertex* v = Full(kTriangleList, 6);
    Put(v + 0, x1, y1, c);
    Put(v + 1, x2 + ox, y1, c);
    Put(v + 2, x2 + ox, y2 + oy, c);
    Put(v + 3, x2 + ox, y2 + oy, c);
    Put(v + 4, x1, y2 + oy, c);
    Put(v + 5, x1, y1, c);
}

void WideLine(float x1, float y1, float x2, float y2, float width, uint32_t c1, uint32_t c2)
{
    const float ox = DrawState.offsetX, oy = DrawState.offsetY;
    const float X1 = x1 + ox, Y1 = y1 + oy, X2 = x2 + ox, Y2 = y2 + oy;
    const float length = std::sqrt((x2 - x1) * (x2 - x1) + (y2 - y1) * (y2 - y1));
    // A line of no length has no direction to widen across, and the divisions below would be by
    // zero.
    if (length == 0.0f) return;
    // (-t, u) is the step of half a width at right angles to the line. For (0, 0) to (10, 0) with
    // width 4 and offsets of 1, t is 0 and u is 2, so the corners are (1, 3), (11, 3), (11, -1)
    // and (1, -1).
    const float t = (Y2 - Y1) * width / 2.0f / length, u = (X2 - X1) * width / 2.0f / length;
    PlainVertex* v = Plain(kTriangleFan, 4);
    Put(v + 0, X1 - t, Y1 + u, c1);
    Put(v + 1, X2 - t, Y2 + u, c2);
    Put(v + 2, X2 + t, Y2 - u, c2);
    Put(v + 3, X1 + t, Y1 - u, c1);
}

void AddVertex(double x, double y, uint32_t colour, double u, double v)
{
    DrawStateRecord& s = DrawState;
    // Once 1001 vertices are held, further ones are dropped without a report, which keeps the
    // index inside the array.
    if (s.vertexCount > kUserPrimitiveVertices - 1) return;
    if (s.primitiveMapped && s.pageWidth > 0 && s.pageHeight > 0)
    {
        // Turns 0..1 across the entry's region into 0..1 across the whole page. With a region 64
        // wide at source 128 on a page 256 wide, u = 0.5 becomes (32 + 128) / 256 = 0.625.
        u = (s.pageTargetWidth * u + s.pageSourceX) / s.pageWidth;
        v = (s.pageTargetHeight * v + s.pageSourceY) / s.pageHeight;
    }
    BatchVertex& out = s.vertices[s.vertexCount++];
    out = {(float)x, (float)y, s.depth, colour, (float)u, (float)v};
}
} // namespace

// ---- colours ----

uint32_t MakeColourRGB(int red, int green, int blue)
{
    return (uint32_t)(red & 0xFF) | (uint32_t)(green & 0xFF) << 8 | (uint32_t)(blue & 0xFF) << 16;
}

// Red and blue change places: BGR 0x0000FF, which is red, with alpha 255 gives 0xFFFF0000.
uint32_t ColourToARGB(uint32_t bgr, uint32_t alphaByte)
{
    return (alphaByte & 0xFF) << 24 | (bgr & 0xFF) << 16 | (bgr & 0xFF00) | ((bgr >> 16) & 0xFF);
}

uint32_t AlphaToByte(double alpha)
{
    // The range is checked before the cast, because converting an out-of-range or not-a-number
    // double to an integer is undefined. 1.0 gives 255 and 0.5 gives 127, as the fraction is cut
    // off.
    if (alpha > 1.0) return 255;
    if (!(alpha >= 0.0)) return 0; // below 0, or not a number
    return (uint32_t)(alpha * 255.0);
}

uint32_t ColourRGBAToARGB(int red, int green, int blue, uint32_t alphaByte)
{
    return (alphaByte & 0xFF) << 24 | (uint32_t)(red & 0xFF) << 16 | (uint32_t)(green & 0xFF) << 8 |
           (uint32_t)(blue & 0xFF);
}

uint32_t ColourAlphaToARGB(uint32_t bgr, float alpha)
{
    const double scaled = alpha * 255.0;
    // The limits are applied in floating point, so the cast to int never meets a value it cannot
    // hold; not a number ends up as 0.
    int a = scaled > 255.0 ? 255 : !(scaled >= 0.0) ? 0 : (int)scaled;
    return ColourToARGB(bgr, (uint32_t)a);
}

uint32_t ColourSetAlpha(uint32_t argb, uint32_t alphaByte)
{
    return (argb & 0xFFFFFF) | (alphaByte & 0xFF) << 24;
}

// The swap undoes itself, so the same call serves for ARGB to BGR and for BGR to ARGB, with the
// top byte kept in place.
uint32_t ColourSwapRB(uint32_t c)
{
    return (c & 0xFF00FF00u) | (c & 0xFF) << 16 | ((c >> 16) & 0xFF);
}

// f is the share of b: 0 gives a and 1 gives b. Red and blue may be in either order as long as
// both words agree. The loop stops before bit 24, so the result has no alpha and needs one added
// before drawing.
uint32_t ColourMerge(uint32_t a, uint32_t b, double f)
{
    uint32_t out = 0;
    for (int shift = 0; shift < 24; shift += 8)
    {
        const double ca = (a >> shift) & 0xFF, cb = (b >> shift) & 0xFF;
        // Rounds to nearest: 0 and 255 at f = 0.5 give 127.5, stored as 128.
        out |= ((uint32_t)std::lround(cb * f + ca * (1.0 - f)) & 0xFF) << shift;
    }
    return out;
}

// ---- draw state ----

namespace
{
// The draw alpha: clamped to 0..1 first (not a number counts as 0), then x 255 truncated.
uint32_t UnitToByte(double alpha)
{
    return alpha >= 0.0 ? (uint32_t)(std::min(alpha, 1.0) * 255.0) : 0;
}
} // namespace

// Alpha is part of the stored colour word, so it is put back in here and survives a colour change.
void GR_Draw_SetColour(uint32_t bgr)
{
    DrawState.colour = ColourToARGB(bgr, DrawState.alpha);
}

void GR_Draw_SetColourRGB(int red, int green, int blue)
{
    DrawState.colour = ColourRGBAToARGB(red, green, blue, DrawState.alpha);
}

void GR_Draw_SetColourRGBA(int red, int green, int blue, double alpha)
{
    DrawState.alpha = UnitToByte(alpha);
    DrawState.colour = ColourRGBAToARGB(red, green, blue, DrawState.alpha);
}

// Alpha is kept twice and both copies must agree: the byte is applied to colours passed in by a
// caller, the colour word is used by shapes that take none.
void GR_Draw_SetAlpha(double alpha)
{
    DrawState.alpha = UnitToByte(alpha);
    DrawState.colour = ColourSetAlpha(DrawState.colour, DrawState.alpha);
}

uint32_t GR_Draw_GetColour()
{
    return ColourSwapRB(DrawState.colour);
}

int GR_Draw_GetColourRed()
{
    return (int)((DrawState.colour >> 16) & 0xFF);
}

int GR_Draw_GetColourGreen()
{
    return (int)((DrawState.colour >> 8) & 0xFF);
}

int GR_Draw_GetColourBlue()
{
    return (int)(DrawState.colour & 0xFF);
}

uint32_t GR_Draw_GetColourARGB()
{
    return DrawState.colour;
}

// Works from the stored byte, so the value may differ a little from the one set: 0.5 is kept as
// 127 and comes back as about 0.498.
double GR_Draw_GetAlpha()
{
    return DrawState.alpha / 255.0;
}

void GR_Draw_Clear(uint32_t bgr)
{
    Graphics::Clear(bgr, 1.0f, 0, 7);
}

void GR_Draw_ClearAlpha(uint32_t bgr, double alpha)
{
    // The colour's own top byte is masked off first, or its bits would mix with the alpha being
    // placed there. The word stays in BGR order, as in GR_Draw_Clear.
    Graphics::Clear((bgr & 0xFFFFFF) | AlphaToByte(alpha) << 24, 1.0f, 0, 7);
}

void GR_Draw_Init()
{
    // A precision of 24 gives circles of 24 straight edges and rounded corners of six.
    GR_Draw_SetCirclePrecision(24);
}

// ---- primitives ----

void GR_Draw_Point(float x, float y)
{
    Put(Plain(kPointList, 1), x + DrawState.offsetX, y + DrawState.offsetY, DrawState.colour);
}

void GR_Draw_PointColour(float x, float y, uint32_t c)
{
    Put(Plain(kPointList, 1), x + DrawState.offsetX, y + DrawState.offsetY, WithDrawAlpha(c));
}

void GR_Draw_Line(float x1, float y1, float x2, float y2)
{
    const float ox = DrawState.offsetX, oy = DrawState.offsetY;
    PlainVertex* v = Plain(kLineList, 2);
    Put(v + 0, x1 + ox, y1 + oy, DrawState.colour);
    Put(v + 1, x2 + ox, y2 + oy, DrawState.colour);
}

void GR_Draw_LineColour(float x1, float y1, float x2, float y2, uint32_t c1, uint32_t c2)
{
    const float ox = DrawState.offsetX, oy = DrawState.offsetY;
    PlainVertex* v = Plain(kLineList, 2);
    Put(v + 0, x1 + ox, y1 + oy, WithDrawAlpha(c1));
    Put(v + 1, x2 + ox, y2 + oy, WithDrawAlpha(c2));
}

void GR_Draw_LineWidth(float x1, float y1, float x2, float y2, float width)
{
    WideLine(x1, y1, x2, y2, width, DrawState.colour, DrawState.colour);
}

void GR_Draw_LineWidthColour(float x1, float y1, float x2, float y2, float width, uint32_t c1, uint32_t c2)
{
    WideLine(x1, y1, x2, y2, width, WithDrawAlpha(c1), WithDrawAlpha(c2));
}

namespace
{
// An outline is a line strip, so the first corner is repeated as a fourth vertex to close it. The
// offsets are not added to a triangle's corners.
void Triangle(float x1, float y1, float x2, float y2, float x3, float y3, uint32_t a1, uint32_t a2,
              uint32_t a3, bool outline)
{
    BatchVertex* v = Full(outline ? kLineStrip : kTriangleList, outline ? 4 : 3);
    Put(v + 0, x1, y1, a1);
    Put(v + 1, x2, y2, a2);
    Put(v + 2, x3, y3, a3);
    if (outline) Put(v + 3, x1, y1, a1);
}
} // namespace

void GR_Draw_Triangle(float x1, float y1, float x2, float y2, float x3, float y3, bool outline)
{
    const uint32_t c = DrawState.colour;
    Triangle(x1, y1, x2, y2, x3, y3, c, c, c, outline);
}

void GR_Draw_TriangleColour(float x1, float y1, float x2, float y2, float x3, float y3, uint32_t c1,
                            uint32_t c2, uint32_t c3, bool outline)
{
    Triangle(x1, y1, x2, y2, x3, y3, WithDrawAlpha(c1), WithDrawAlpha(c2), WithDrawAlpha(c3), outline);
}

void GR_Draw_Rectangle(float x1, float y1, float x2, float y2, bool outline)
{
    // Sorted because the filled form adds the offsets to the second corner, which has to be the
    // right and bottom one.
    if (x1 > x2) std::swap(x1, x2);
    if (y1 > y2) std::swap(y1, y2);
    const uint32_t c = DrawState.colour;
    if (!outline)
    {
        FilledRectangle(x1, y1, x2, y2, c);
        return;
    }
    const float ox = DrawState.offsetX, oy = DrawState.offsetY;
    // The outline is shifted as a whole by the offsets, whereas the filled form moves only its far
    // edges.
    const float xs[4] = {x1 + ox, x2 + ox, x2 + ox, x1 + ox}, ys[4] = {y1 + oy, y1 + oy, y2 + oy, y2 + oy};
    BatchVertex* v = Full(kLineStrip, 5);
    // The fifth vertex wraps round to corner 0 and closes the strip.
    for (int i = 0; i < 5; ++i)
        Put(v + i, xs[i % 4], ys[i % 4], c);
    // The strip may leave a corner pixel unlit: the corners as points too.
    PlainVertex* p = Plain(kPointList, 4);
    for (int i = 0; i < 4; ++i)
        Put(p + i, xs[i], ys[i], c);
}

void GR_Draw_RectangleColour(float x1, float y1, float x2, float y2, uint32_t c1, uint32_t c2, uint32_t c3,
                             uint32_t c4, bool outline)
{
    // The offset goes onto the second corner before sorting. The colours are not swapped along
    // with the coordinates, so c1 belongs to whichever corner ends up top-left.
    float right = x2 + DrawState.offsetX, bottom = y2 + DrawState.offsetY;
    if (x1 > right) std::swap(x1, right);
    if (y1 > bottom) std::swap(y1, bottom);
    right = NudgeWhole(right);
    bottom = NudgeWhole(bottom);
    const uint32_t a1 = WithDrawAlpha(c1);
    // Five vertices serve both forms: the repeated first corner closes the strip, and in the fan
    // it only adds a triangle of no area.
    BatchVertex* v = Full(outline ? kLineStrip : kTriangleFan, 5);
    Put(v + 0, x1, y1, a1);
    Put(v + 1, right, y1, WithDrawAlpha(c2));
    Put(v + 2, right, bottom, WithDrawAlpha(c3));
    Put(v + 3, x1, bottom, WithDrawAlpha(c4));
    Put(v + 4, x1, y1, a1);
}

// Limited to 4..64 and rounded down to a multiple of four: 30 becomes 28 and 3 becomes 4.
// GR_Draw_RoundRectCore needs the multiple to cut the circle into equal quarters, and the upper
// limit keeps index n inside the tables of 67 entries.
void GR_Draw_SetCirclePrecision(int n)
{
    n = std::clamp(n, 4, 64);
    n = 4 * (n / 4);
    DrawState.circlePrecision = n;
    // Runs up to and including n, which repeats the starting angle, so the shape loops can read
    // entry i + 1 without wrapping.
    for (int i = 0; i <= n; ++i)
    {
        DrawState.cosTable[i] = (float)std::cos(2.0 * i * std::numbers::pi / n);
        DrawState.sinTable[i] = (float)std::sin(2.0 * i * std::numbers::pi / n);
    }
}

// Takes the bounding box with its corners in either order, since the radii use absolute
// differences. Filled, it is one triangle per segment, shading from the centre colour to the edge
// colour; the outline uses the edge colour alone.
void GR_Draw_EllipseCore(float x1, float y1, float x2, float y2, uint32_t centre, uint32_t edge, bool outline)
{
    const DrawStateRecord& s = DrawState;
    const int n = s.circlePrecision;
    if (n < 4) return;
    const float cx = (x1 + x2) / 2, cy = (y1 + y2) / 2, rx = std::fabs(x1 - x2) / 2,
                ry = std::fabs(y1 - y2) / 2;
    if (outline)
    {
        BatchVertex* v = Full(kLineStrip, n + 1);
        for (int i = 0; i <= n; ++i)
            Put(v + i, cx + s.cosTable[i] * rx, cy + s.sinTable[i] * ry, edge);
        return;
    }
    BatchVertex* v = Full(kTriangleList, 3 * n);
    for (int i = 0; i < n; ++i, v += 3)
    {
        Put(v + 0, cx, cy, centre);
        Put(v + 1, cx + s.cosTable[i] * rx, cy + s.sinTable[i] * ry, edge);
        Put(v + 2, cx + s.cosTable[i + 1] * rx, cy + s.sinTable[i + 1] * ry, edge);
    }
}

void GR_Draw_Circle(float x, float y, float r, bool outline)
{
    GR_Draw_EllipseCore(x - r, y - r, x + r, y + r, DrawState.colour, DrawState.colour, outline);
}

void GR_Draw_CircleColour(float x, float y, float r, uint32_t c1, uint32_t c2, bool outline)
{
    GR_Draw_EllipseCore(x - r, y - r, x + r, y + r, WithDrawAlpha(c1), WithDrawAlpha(c2), outline);
}

void GR_Draw_Ellipse(float x1, float y1, float x2, float y2, bool outline)
{
    GR_Draw_EllipseCore(x1, y1, x2, y2, DrawState.colour, DrawState.colour, outline);
}

void GR_Draw_EllipseColour(float x1, float y1, float x2, float y2, uint32_t c1, uint32_t c2, bool outline)
{
    GR_Draw_EllipseCore(x1, y1, x2, y2, WithDrawAlpha(c1), WithDrawAlpha(c2), outline);
}

void GR_Draw_RoundRectCore(float x1, float y1, float x2, float y2, float cornerWidth, float cornerHeight,
                           uint32_t centre, uint32_t edge, bool outline)
{
    const DrawStateRecord& s = DrawState;
    const int n = s.circlePrecision;
    if (n < 4) return;
    const float w = std::fabs(x2 - x1), h = std::fabs(y2 - y1);
    // The corner sizes are full widths and heights of the corner ellipses, not radii, which is why
    // they are halved below. Limiting them to the box turns an oversized corner into a plain
    // ellipse.
    const float rw = std::min(cornerWidth, w), rh = std::min(cornerHeight, h);
    // Distance from the middle to the corner centres. A box 100 wide with corners 20 wide gives sx
    // = 50 - 10 = 40, and the arc radius of 10 then reaches the edge at 50.
    const float sx = w / 2 - rw / 2, sy = h / 2 - rh / 2;
    const float cx = (x1 + x2) / 2, cy = (y1 + y2) / 2;
    // One centre, four arcs of n / 4 + 1 vertices and one closing vertex: for n = 24 that is 1 +
    // 28 + 1 = 30.
    const int count = n + 6;
    BatchVertex* v = Full(outline ? kLineStrip : kTriangleFan, count);
    int k = 0;
    Put(v + k++, cx, cy, centre);
    // Four arcs from the lower right, clockwise on screen; each arc's ends
    // repeat the neighbouring arc's, so the straight edges join them.
    const float arcX[4] = {cx + sx, cx - sx, cx - sx, cx + sx},
                arcY[4] = {cy + sy, cy + sy, cy - sy, cy - sy};
    for (int arc = 0; arc < 4; ++arc)
        for (int i = arc * n / 4; i <= (arc + 1) * n / 4; ++i)
            Put(v + k++, arcX[arc] + s.cosTable[i] * rw / 2, arcY[arc] + s.sinTable[i] * rh / 2, edge);
    // Closes the shape with a copy of the first arc vertex. An outline also has its centre
    // replaced by that vertex, or a line would run out from the middle.
    v[k++] = v[1];
    if (outline) v[0] = v[1];
}

namespace
{
void RoundRect(float x1, float y1, float x2, float y2, float cornerWidth, float cornerHeight, uint32_t centre,
               uint32_t edge, bool outline)
{
    // The core accepts corners in either order, but the nudge must land on the right and bottom
    // edges, so they are sorted here.
    if (x1 > x2) std::swap(x1, x2);
    if (y1 > y2) std::swap(y1, y2);
    GR_Draw_RoundRectCore(x1, y1, NudgeWhole(x2), NudgeWhole(y2), cornerWidth, cornerHeight, centre, edge,
                          outline);
}
} // namespace

void GR_Draw_RoundRect(float x1, float y1, float x2, float y2, float cornerWidth, float cornerHeight,
                       bool outline)
{
    RoundRect(x1, y1, x2, y2, cornerWidth, cornerHeight, DrawState.colour, DrawState.colour, outline);
}

void GR_Draw_RoundRectColour(float x1, float y1, float x2, float y2, float cornerWidth, float cornerHeight,
                             uint32_t c1, uint32_t c2, bool outline)
{
    RoundRect(x1, y1, x2, y2, cornerWidth, cornerHeight, WithDrawAlpha(c1), WithDrawAlpha(c2), outline);
}

void GR_Draw_Arrow(float x1, float y1, float x2, float y2, float headSize)
{
    const float length = std::sqrt((x2 - x1) * (x2 - x1) + (y2 - y1) * (y2 - y1));
    if (length == 0.0f) return;
    // Keeps the head from being longer than the line itself.
    const float size = std::min(headSize, length);
    const uint32_t c = DrawState.colour;
    const float ox = DrawState.offsetX, oy = DrawState.offsetY;
    PlainVertex* shaft = Plain(kLineList, 2);
    Put(shaft + 0, x1 + ox, y1 + oy, c);
    Put(shaft + 1, x2 + ox, y2 + oy, c);
    // (dx, dy) runs back from the tip to the middle of the head's base, and a third of it, turned
    // sideways, is half the base. For (0, 0) to (30, 0) with size 9, the base corners are (21, 3)
    // and (21, -3).
    const float dx = size * (x2 - x1) / length, dy = size * (y2 - y1) / length;
    BatchVertex* v = Full(kTriangleList, 3);
    Put(v + 0, x2 - dx - dy / 3, y2 - dy + dx / 3, c);
    Put(v + 1, x2, y2, c);
    Put(v + 2, x2 - dx + dy / 3, y2 - dy - dx / 3, c);
}

void GR_Draw_Button(float x1, float y1, float x2, float y2, bool raised)
{
    const uint32_t light = WithDrawAlpha(raised ? 0xFFFFFF : 0x808080);
    const uint32_t dark = WithDrawAlpha(raised ? 0x808080 : 0xFFFFFF);
    // Two triangles split the button from bottom-left to top-right, with one shade for the
    // top-left half and the other for the bottom-right. The face drawn over them afterwards leaves
    // only the rim showing as a bevel.
    BatchVertex* v = Full(kTriangleList, 6);
    Put(v + 0, x1, y1, light);
    Put(v + 1, x2, y1, light);
    Put(v + 2, x1, y2, light);
    Put(v + 3, x1, y2, dark);
    Put(v + 4, x2, y1, dark);
    Put(v + 5, x2, y2, dark);
    float fx1 = x1 + 2, fy1 = y1 + 2, fx2 = x2 - 2, fy2 = y2 - 2;
    // A button under four units wide or high makes the inset edges cross, so they are sorted again
    // for FilledRectangle.
    if (fx1 > fx2) std::swap(fx1, fx2);
    if (fy1 > fy2) std::swap(fy1, fy2);
    FilledRectangle(fx1, fy1, fx2, fy2, DrawState.colour);
}

void GR_Draw_Healthbar(float x1, float y1, float x2, float y2, float amount, uint32_t back,
                       uint32_t minColour, uint32_t midColour, uint32_t maxColour, int direction,
                       bool showBack, bool showBorder)
{
    if (showBack)
    {
        GR_Draw_RectangleColour(x1, y1, x2, y2, back, back, back, back, false);
        if (showBorder) GR_Draw_RectangleColour(x1, y1, x2, y2, 0, 0, 0, 0, true);
    }
    amount = std::clamp(amount, 0.0f, 100.0f);
    // At 0 the background and its border, if asked for, are already drawn; only the bar is left
    // out.
    if (amount == 0.0f) return;
    const float f = amount / 100.0f;
    // Each case moves one side and keeps the opposite one fixed: 1 holds the right, 2 the top, 3
    // the bottom and other values the left. With x from 0 to 100 and an amount of 25, the default
    // case ends the bar at 25.
    switch (direction)
    {
        case 1:
            x1 = x2 - (x2 - x1) * f;
            break;
        case 2:
            y2 = y1 + (y2 - y1) * f;
            break;
        case 3:
            y1 = y2 - (y2 - y1) * f;
            break;
        default:
            x2 = x1 + (x2 - x1) * f;
            break;
    }
    // Two blends meet at 50: an amount of 25 is half way from minColour to midColour, and 75 is
    // half way from midColour to maxColour.
    const uint32_t c = amount <= 50.0f ? ColourMerge(minColour, midColour, amount / 50.0)
                                       : ColourMerge(midColour, maxColour, (amount - 50.0) / 50.0);
    GR_Draw_RectangleColour(x1, y1, x2, y2, c, c, c, c, false);
    if (showBorder) GR_Draw_RectangleColour(x1, y1, x2, y2, 0, 0, 0, 0, true);
}

// ---- the user primitive ----

void GR_Draw_PrimitiveBegin(int kind, int texture)
{
    // The fields are reset before the texture is examined, so after a failed lookup no texture or
    // mapping of the previous primitive remains.
    DrawStateRecord& s = DrawState;
    s.vertexCount = 0;
    s.primitiveKind = kind;
    s.primitiveMapped = false;
    s.primitiveTexture = -1;
    s.primitiveSerial = 0;
    if (texture == -1) return;
    // An existing texture id is taken before a page handle is tried, and its u and v are then used
    // unmapped.
    if (GR_Texture_Exists(texture))
    {
        s.primitiveTexture = texture;
        s.primitiveSerial = GR_Texture_Serial(texture);
        return;
    }
    // Anything else must be a live handle the texture getters gave out.
    TexturePageEntry page;
    PlatformTexture* t = GR_TexturePage_FromHandle(texture, &page) ? GR_Texture_Get(page.texture) : nullptr;
    if (t == nullptr)
    {
        Error_ShowRuntime("Illegal texture supplied.", true);
        return;
    }
    s.primitiveMapped = true;
    s.pageSourceX = page.sourceX;
    s.pageSourceY = page.sourceY;
    s.pageTargetWidth = page.targetWidth;
    s.pageTargetHeight = page.targetHeight;
    s.primitiveTexture = page.texture;
    s.primitiveSerial = GR_Texture_Serial(page.texture);
    s.pageWidth = t->Width();
    s.pageHeight = t->Height();
}

void GR_Draw_Vertex(double x, double y)
{
    AddVertex(x, y, DrawState.colour, 0.0, 0.0);
}

void GR_Draw_VertexColour(double x, double y, uint32_t c, double alpha)
{
    // Takes the alpha from the argument, unlike the coloured shapes, which apply the current draw
    // alpha.
    AddVertex(x, y, ColourToARGB(c, AlphaToByte(alpha)), 0.0, 0.0);
}

void GR_Draw_VertexTexture(double x, double y, double u, double v)
{
    AddVertex(x, y, DrawState.colour, u, v);
}

void GR_Draw_VertexTextureColour(double x, double y, double u, double v, uint32_t c, double alpha)
{
    AddVertex(x, y, ColourToARGB(c, AlphaToByte(alpha)), u, v);
}

void GR_Draw_PrimitiveEnd()
{
    const DrawStateRecord& s = DrawState;
    // The count is not cleared here but by the next begin.
    if (s.primitiveKind < 1 || s.primitiveKind > 6 || s.vertexCount == 0) return;
    // The serial noted at the begin goes along with the id, so the lookup can tell whether the id
    // still means the same texture.
    BatchVertex* v = static_cast<BatchVertex*>(Graphics::AllocVerts(
        s.primitiveKind, GR_Texture_GetIfSame(s.primitiveTexture, s.primitiveSerial), 24, s.vertexCount));
    std::copy(s.vertices, s.vertices + s.vertexCount, v);
}
