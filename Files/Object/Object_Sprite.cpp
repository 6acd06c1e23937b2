/*
 * Keeps the published sprite and background records by index, and gives sprites their bounding
 * box, their collision masks and the pixel tests that use them. Masks lie in one block, one byte
 * per cell, row after row and frame after frame; the builders fill a whole set and hand it to
 * SetMasks, which accepts only the sprite's current size. The tests carry room pixels back through
 * position, scale and angle into the frame and look up the cell there. PreciseCollision does this
 * for two sprites at once, over the overlap of their boxes.
 */
#include "Object/Object_Sprite.h"
#include "Code/Code_Services.h"
#include "Platform/Platform_PagedArray.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <utility>
#include <vector>

namespace
{
// The world model's copies of the sprite and background tables (the engines
// publish into them). Paged like the tables, so the slots of deleted
// resources cost next to nothing.
template <class T> struct PublishedTable
{
    CPagedArray<T*> slots;

    T* Get(int index) const { return index >= 0 ? slots.Get((size_t)index) : nullptr; }
    void Set(int index, T* record)
    {
        // A negative index is ignored, while one past the end grows the table to reach it, so
        // records can be published in any order.
        if (index < 0) return;
        if ((size_t)index >= slots.Count()) slots.Resize((size_t)index + 1);
        slots.Set((size_t)index, record);
    }
    void SetCount(int count) { slots.Resize(count < 0 ? 0 : (size_t)count); }
    int Count() const { return (int)slots.Count(); }
};
PublishedTable<CSprite> g_sprites;
PublishedTable<CBackground> g_backgrounds;
} // namespace

const char* (*g_SpriteNameOf)(int index) = nullptr;

CSprite* Sprite_Get(int index)
{
    return g_sprites.Get(index);
}

void Sprite_Set(int index, CSprite* sprite)
{
    g_sprites.Set(index, sprite);
}

void Sprite_SetCount(int count)
{
    g_sprites.SetCount(count);
}

int Sprite_Count()
{
    return g_sprites.Count();
}

bool Sprite_Exists(int index)
{
    return Sprite_Get(index) != nullptr;
}
CBackground* Background_Get(int index)
{
    return g_backgrounds.Get(index);
}

bool Background_Exists(int index)
{
    return Background_Get(index) != nullptr;
}

void Background_Set(int index, CBackground* background)
{
    g_backgrounds.Set(index, background);
}

int Background_Count()
{
    return g_backgrounds.Count();
}

void Background_SetCount(int count)
{
    g_backgrounds.SetCount(count);
}

// ---------------------------------------------------------------------------
// Mask storage

const uint8_t* CSprite::MaskForFrame(int frame) const
{
    // Masks made for another sprite size are not handed out, because the callers step through them
    // with the sprite's present width and height.
    if (m_maskCount <= 0 || m_maskWidth != m_width || m_maskHeight != m_height) return nullptr;
    // Frames wrap in both directions: with 4 masks, frame 5 gives mask 1, and frame -1 leaves the
    // remainder -1, which becomes 3.
    int i = frame % m_maskCount;
    if (i < 0) i += m_maskCount;
    return m_masks.data() + (size_t)i * (size_t)m_maskWidth * (size_t)m_maskHeight;
}

bool CSprite::SetMasks(int count, int width, int height, std::vector<uint8_t> cells)
{
    // A refused set leaves the present masks as they were, so a builder that must not keep old
    // ones calls FreeMasks first.
    if (count <= 0 || width != m_width || height != m_height || width <= 0 || height <= 0 ||
        cells.size() != (size_t)count * (size_t)width * (size_t)height)
        return false;
    m_masks = std::move(cells);
    m_maskCount = count;
    m_maskWidth = width;
    m_maskHeight = height;
    return true;
}

bool CSprite::SetFileMasks(int count, int width, int height, std::vector<uint8_t> cells)
{
    if (!SetMasks(count, width, height, std::move(cells))) return false;
    // This second copy survives FreeMasks, which lets CreateMask and SetCollisionMask bring the
    // masks back for a sprite that has no pixels to build them from.
    m_fileMasks = m_masks;
    m_fileMaskCount = count;
    return true;
}

void CSprite::FreeMasks()
{
    m_masks.clear();
    m_masks.shrink_to_fit();
    m_maskCount = 0;
    m_maskWidth = m_maskHeight = 0;
}

// ---------------------------------------------------------------------------
// Bounding box

int32_t Sprite_TruncToInt(float v)
{
    // Out-of-range values are clamped, since converting them directly would be undefined. The test
    // is written as a negation so that NaN also enters this branch and becomes 0.
    if (!(v > -2147483648.0f)) return v != v ? 0 : INT32_MIN;
    if (v >= 2147483648.0f) return INT32_MAX;
    return (int32_t)v;
}

void CSprite::ComputeCullRadius()
{
    // The radius is the distance from the origin to the farthest corner, rounded up. A 32 by 32
    // sprite with its origin at 16, 16 has 256 + 256 = 512, whose root is about 22.6, so the
    // radius is 23. The offsets are 64-bit because their squares can pass the int range.
    const int64_t ox = m_xorigin, oy = m_yorigin, rx = (int64_t)m_width - ox, by = (int64_t)m_height - oy;
    const double sx[2] = {(double)(float)(double)(ox * ox), (double)(float)(double)(rx * rx)};
    const double sy[2] = {(double)(float)(double)(oy * oy), (double)(float)(double)(by * by)};
    double best = 0;
    for (double a : sx)
        for (double b : sy)
            best = std::max(best, std::ceil((double)std::sqrt((float)(a + b))));
    m_cullRadius = best >= 2147483647.0 ? 2147483647 : (int32_t)best;
}

void CSprite::ComputeBoundingBox()
{
    // The radius depends on size and origin but not on the box mode, so it is brought up to date
    // before the early returns below.
    ComputeCullRadius();
    // Mode 2 means a box given through SetBBox, which must not be overwritten by a measured one.
    if (m_bboxmode == 2) return;
    if (m_bboxmode == 1 || !m_transparent)
    {
        m_bboxLeft = m_bboxTop = 0;
        m_bboxRight = m_width - 1;
        m_bboxBottom = m_height - 1;
        return;
    }
    if (m_numb <= 0)
    {
        m_bboxLeft = m_bboxTop = m_bboxRight = m_bboxBottom = 0;
        return;
    }
    if (m_kind == 1)
    {
        // The bounds of all the vector frames; without vector data the box stays.
        if (m_vector != nullptr)
        {
            m_bboxLeft = Sprite_TruncToInt(m_vectorBounds[0]);
            m_bboxRight = Sprite_TruncToInt(m_vectorBounds[1]);
            m_bboxTop = Sprite_TruncToInt(m_vectorBounds[2]);
            m_bboxBottom = Sprite_TruncToInt(m_vectorBounds[3]);
        }
        return;
    }
    // Skeleton and page-backed sprites have no pixels to measure and keep
    // the box they have.
    const int frames = FrameBitmapCount();
    if (m_kind != 0 || frames <= 0 || m_width <= 0 || m_height <= 0) return;
    // Left and top start at the far edges and right and bottom at 0, so the first pixel with
    // non-zero alpha sets all four and later ones, in any frame, widen the box. When no pixel has
    // alpha, a 32 by 32 sprite ends with left 31 and right 0.
    int l = m_width - 1, t = m_height - 1, r = 0, b = 0;
    for (int f = 0; f < frames; ++f)
    {
        const uint32_t* p = FramePixels(f);
        if (p == nullptr) continue;
        for (int y = 0; y < m_height; ++y)
            for (int x = 0; x < m_width; ++x)
                if ((p[(size_t)y * (size_t)m_width + (size_t)x] & 0xFF000000u) != 0)
                {
                    l = std::min(l, x);
                    r = std::max(r, x);
                    t = std::min(t, y);
                    b = std::max(b, y);
                }
    }
    m_bboxLeft = l;
    m_bboxTop = t;
    m_bboxRight = r;
    m_bboxBottom = b;
}

void CSprite::SetBBoxMode(int mode)
{
    // Unknown modes and the present mode change nothing. Switching to mode 2 keeps the former box
    // as the starting point, because ComputeBoundingBox returns before touching it.
    if (mode < 0 || mode > 2 || mode == m_bboxmode) return;
    m_bboxmode = mode;
    ComputeBoundingBox();
}

void CSprite::SetBBox(const int32_t rect[4])
{
    if (m_bboxmode != 2) return;
    m_bboxLeft = rect[0];
    m_bboxTop = rect[1];
    m_bboxRight = rect[2];
    m_bboxBottom = rect[3];
}

// ---------------------------------------------------------------------------
// Mask building

namespace
{
// Mask sets beyond this many cells are not built: the sprite then collides
// by its box.
constexpr uint64_t kMaxMaskCells = uint64_t(1) << 28;

// Dividing the limit by the count avoids a product of three factors that could overflow. For 100
// frames the limit per frame is 2684354 cells, so 1024 by 1024 (1048576) fits; for 300 frames it
// is 894784 and the same size is refused.
bool MaskSetFits(int64_t count, int64_t width, int64_t height)
{
    if (count <= 0 || width <= 0 || height <= 0) return false;
    const uint64_t cells = (uint64_t)width * (uint64_t)height;
    return cells <= kMaxMaskCells / (uint64_t)count;
}
} // namespace

// Writes one frame's mask, either from the pixels' alpha or as a shape drawn in the box, then adds
// the solid cells of another mask when one is given. The box holds left, top, right and bottom,
// sides inclusive, and may reach beyond the mask.
void Sprite_FillMask(uint8_t* mask, int width, int height, const uint32_t* pixels, int kind, int tolerance,
                     const int32_t box[4], const uint8_t* first)
{
    if (mask == nullptr || width <= 0 || height <= 0) return;
    const size_t cells = (size_t)width * (size_t)height;
    if (kind == MASK_PRECISE)
    {
        // The alpha byte is compared in its place, as the top byte of the word.
        const uint32_t limit = (uint32_t)tolerance;
        // Without pixels the whole frame becomes empty. With a tolerance of 0 a pixel is solid as
        // soon as its alpha is not zero.
        for (size_t k = 0; k < cells; ++k)
            mask[k] = pixels != nullptr && (pixels[k] & 0xFF000000u) > limit ? 1 : 0;
    }
    else
    {
        std::fill(mask, mask + cells, 0);
        const int64_t l = box[0], t = box[1], r = box[2], b = box[3];
        // Only the cells of the box that lie in the mask are visited.
        const int64_t x0 = std::max<int64_t>(l, 0), x1 = std::min<int64_t>(r, width - 1);
        const int64_t y0 = std::max<int64_t>(t, 0), y1 = std::min<int64_t>(b, height - 1);
        // The centre is a whole cell and the radii reach half a cell past it. A box from 0 to 10
        // has centre 5 and radius 5.5, so column 0 gives 5 / 5.5, about 0.91, and can be solid.
        // The comparisons below are strict: a cell exactly on the outline is left empty.
        const int64_t cx = (l + r) / 2, cy = (t + b) / 2;
        const float rx = (float)((double)(cx - l) + 0.5), ry = (float)((double)(cy - t) + 0.5);
        for (int64_t y = y0; y <= y1; ++y)
            for (int64_t x = x0; x <= x1; ++x)
            {
                bool solid = false;
                if (kind == MASK_RECTANGLE)
                    solid = true;
                else if ((kind == MASK_ELLIPSE || kind == MASK_DIAMOND) && rx > 0 && ry > 0)
                {
                    const float u = (float)(x - cx) / rx, v = (float)(y - cy) / ry;
                    solid = kind == MASK_ELLIPSE ? u * u + v * v < 1.0f : std::fabs(u) + std::fabs(v) < 1.0f;
                }
                mask[(size_t)y * (size_t)width + (size_t)x] = solid ? 1 : 0;
            }
    }
    if (first != nullptr)
        for (size_t k = 0; k < cells; ++k)
            if (first[k] != 0) mask[k] = 1;
}

// Rebuilds the whole set from the frames' alpha. The old masks go first, so an early return that
// restores nothing leaves the sprite without masks, and the single-sprite tests then count it as
// solid.
void CSprite::CreateMask()
{
    FreeMasks();
    if (!m_precise || !m_transparent || m_numb <= 0 || m_kind != 0) return;
    if (m_pageBacked || FrameBitmapCount() <= 0)
    {
        // No pixels: the game file's masks serve again.
        if (m_fileMaskCount > 0) SetMasks(m_fileMaskCount, m_width, m_height, m_fileMasks);
        return;
    }
    if (!MaskSetFits(m_numb, m_width, m_height)) return;
    const size_t cells = (size_t)m_width * (size_t)m_height;
    std::vector<uint8_t> masks((size_t)m_numb * cells);
    const int32_t box[4] = {0, 0, m_width - 1, m_height - 1};
    // The set holds one mask for each of the m_numb frames; a frame with no bitmap gets an empty
    // mask and so touches nothing.
    for (int i = 0; i < m_numb; ++i)
        Sprite_FillMask(masks.data() + (size_t)i * cells, m_width, m_height,
                        i < FrameBitmapCount() ? FramePixels(i) : nullptr, MASK_PRECISE, 0, box, nullptr);
    SetMasks(m_numb, m_width, m_height, std::move(masks));
}

void CSprite::SetPrecise(bool precise)
{
    if ((m_precise != 0) == precise) return;
    m_precise = precise ? 1 : 0;
    // For the other kinds only the flag changes here; CreateVectorMasks reads it the next time
    // vector masks are made.
    if (m_kind == 0) CreateMask();
}

// Replaces box and masks together. Modes 0 and 1 both take the full frame, mode 2 takes the given
// rectangle, and other modes keep the present box. The stored m_bboxmode is not changed, so a
// later ComputeBoundingBox still follows the old mode. Kinds 1 and 2 are left alone entirely.
void CSprite::SetCollisionMask(bool separate, int bboxMode, const int32_t rect[4], int kind, int tolerance)
{
    if (m_kind == 1 || m_kind == 2) return;
    FreeMasks();
    if (bboxMode == 0 || bboxMode == 1)
    {
        m_bboxLeft = m_bboxTop = 0;
        m_bboxRight = m_width - 1;
        m_bboxBottom = m_height - 1;
    }
    else if (bboxMode == 2)
    {
        m_bboxLeft = rect[0];
        m_bboxTop = rect[1];
        m_bboxRight = rect[2];
        m_bboxBottom = rect[3];
    }
    // The box is already set at this point, so a set too large to build still leaves the sprite
    // with the requested box.
    if (!MaskSetFits(m_numb, m_width, m_height)) return;
    const bool pixels = !m_pageBacked && FrameBitmapCount() > 0;
    if (!pixels && kind == MASK_PRECISE)
    {
        // A sprite without pixels keeps the game file's masks for a precise shape.
        if (m_fileMaskCount > 0) SetMasks(m_fileMaskCount, m_width, m_height, m_fileMasks);
        return;
    }
    const size_t cells = (size_t)m_width * (size_t)m_height;
    std::vector<uint8_t> masks((size_t)m_numb * cells);
    const int32_t box[4] = {m_bboxLeft, m_bboxTop, m_bboxRight, m_bboxBottom};
    for (int i = 0; i < m_numb; ++i)
    {
        const uint32_t* frame = pixels && i < FrameBitmapCount() ? FramePixels(i) : nullptr;
        // Unless the masks are separate, each later frame is joined with the finished mask of
        // frame 0, so frame 0 must be filled first. The pointer stays valid because the vector is
        // sized before the loop and does not grow.
        const uint8_t* first = separate || i == 0 ? nullptr : masks.data();
        Sprite_FillMask(masks.data() + (size_t)i * cells, m_width, m_height, frame, kind, tolerance, box,
                        first);
    }
    SetMasks(m_numb, m_width, m_height, std::move(masks));
}

// Unpacks run-length coded masks, one byte string per frame. A frame with null data, or one whose
// runs end early, keeps zeros in its remaining cells. The old masks are freed even when the sprite
// is not precise and no new ones are made.
void CSprite::CreateVectorMasks(const uint8_t* const* data, const int* lengths, int count)
{
    if (data == nullptr || lengths == nullptr) return;
    FreeMasks();
    if (!m_precise || !MaskSetFits(count, m_width, m_height)) return;
    const size_t cells = (size_t)m_width * (size_t)m_height;
    std::vector<uint8_t> masks((size_t)count * cells, 0);
    for (int i = 0; i < count; ++i)
    {
        uint8_t* mask = masks.data() + (size_t)i * cells;
        size_t at = 0;
        // Runs stop at the end of the mask.
        for (int k = 0; k < lengths[i] && data[i] != nullptr && at < cells; ++k)
        {
            // The top bit is the cell value and the low seven bits are the run length less one:
            // 0x83 writes four solid cells, 0x05 writes six empty ones.
            const uint8_t b = data[i][k];
            const size_t run = std::min<size_t>((size_t)(b & 0x7F) + 1, cells - at);
            std::fill(mask + at, mask + at + run, (uint8_t)(b >> 7));
            at += run;
        }
    }
    SetMasks(count, m_width, m_height, std::move(masks));
}

// ---------------------------------------------------------------------------
// Mask tests. A room pixel is carried back into the frame through the
// placement; angles turn with pi as its nearest single-precision value.

namespace
{
constexpr double kPi = 3.1415927410125732;

// Sine and cosine of -angle, each kept in single precision.
void Turn(float angle, double* s, double* c)
{
    // The angle is negated because the tests go from the room back into the frame. At 90 degrees s
    // is -1 and c about 0, so the pixel one above the sprite's position maps to one column right
    // of the origin.
    const double a = (double)(float)(-(double)angle * kPi / 180.0);
    *s = (double)(float)std::sin(a);
    *c = (double)(float)std::cos(a);
}

// a / b, with the quotients of a zero divisor spelled out: infinite, or not
// a number for 0 / 0.
inline double Quotient(double a, double b)
{
    // A scale of 0 ends up here. Its infinite or NaN results are turned by Whole into coordinates
    // outside any frame, so such a sprite hits no cell instead of dividing by zero.
    if (b != 0.0) return a / b;
    if (a == 0.0 || a != a) return std::nan("");
    return a > 0 ? HUGE_VAL : -HUGE_VAL;
}

// A whole number that fits an int64 (values beyond are pushed out of any frame).
inline int64_t Whole(double v)
{
    // NaN and huge values are sorted out before the cast, which would be undefined for them.
    if (!(v == v)) return INT64_MIN;
    if (v <= -9.0e18) return INT64_MIN;
    if (v >= 9.0e18) return INT64_MAX;
    return (int64_t)v;
}

// The frame under test with its size. Cell checks the bounds before it reads, so callers may pass
// any coordinates, including the extreme values from Whole.
struct Frame
{
    const CSprite* s;
    const uint8_t* mask; // null: solid over the frame
    int64_t w, h;
    bool Cell(int64_t fx, int64_t fy) const
    {
        return fx >= 0 && fx < w && fy >= 0 && fy < h && (mask == nullptr || mask[fy * w + fx] != 0);
    }
};

// The four-test common rules: a sprite without masks counts as solid (true
// at once); one without frames never collides.
enum class Start
{
    Solid,
    Never,
    Test
};
// Sets up the frame and decides whether cells need testing at all. The mask check comes before the
// frame count, so a sprite with neither masks nor frames is solid. Masks of the wrong size also
// give Solid, which means that f->mask is never null when Test is returned.
Start Common(const CSprite* s, int frame, Frame* f)
{
    if (!s->HasMasks()) return Start::Solid;
    if (s->m_numb <= 0) return Start::Never;
    f->s = s;
    f->mask = s->MaskForFrame(frame);
    if (f->mask == nullptr) return Start::Solid;
    f->w = s->m_width;
    f->h = s->m_height;
    return Start::Test;
}

// The general mapping, floored after narrowing to single precision.
struct General
{
    // The placement widened to double once, so that Map can be called for many pixels without
    // working out the sine and cosine again.
    double s, c, sx, sy, ox, oy, x, y;
    General(const CSprite* sp, int px0, int py0, float xscale, float yscale, float angle)
    {
        Turn(angle, &s, &c);
        sx = xscale;
        sy = yscale;
        ox = sp->m_xorigin;
        oy = sp->m_yorigin;
        x = px0;
        y = py0;
    }
    void Map(double px, double py, int64_t* fx, int64_t* fy) const
    {
        // The offset from the sprite's position is turned back, divided by the scale and moved by
        // the origin. Narrowing before the floor matters at cell edges: 2.99999999 becomes 3 in
        // single precision and lands in cell 3, not 2.
        const double dx = px - x, dy = py - y;
        *fx = Whole(std::floor((double)(float)(Quotient(dx * c + dy * s, sx) + ox)));
        *fy = Whole(std::floor((double)(float)(Quotient(dy * c - dx * s, sy) + oy)));
    }
};

inline bool Unturned(float angle)
{
    // Angles closer to zero than about 0.0001 degrees count as none. A full turn of 360 does not,
    // and takes the general mapping.
    return std::fabs(angle) < 9.999999747378752e-05f;
}

// The overlap of box and rect, inclusive; false when empty.
bool Overlap(const int32_t* box, const int32_t* rect, int64_t out[4])
{
    // The sides are stored as 64-bit values so that loops over the area can step past the largest
    // int without overflowing.
    out[0] = std::max(box[0], rect[0]);
    out[1] = std::max(box[1], rect[1]);
    out[2] = std::min(box[2], rect[2]);
    out[3] = std::min(box[3], rect[3]);
    return out[0] <= out[2] && out[1] <= out[3];
}

// Walks the room pixels of area (rows of columns) that pass the filter and
// reports whether one maps onto a solid cell.
template <typename Filter>
bool WalkArea(const Frame& f, const int64_t area[4], int x, int y, float xscale, float yscale, float angle,
              Filter keep)
{
    if (xscale == 1.0f && yscale == 1.0f && Unturned(angle))
    {
        // Unscaled: only the columns and rows inside the frame are visited.
        const int64_t dx = (int64_t)f.s->m_xorigin - x, dy = (int64_t)f.s->m_yorigin - y;
        // A frame column is the room column plus dx. With x 100, origin 16 and width 32, dx is
        // -84, so only room columns 84 to 115 are walked, which keeps the row reads below inside
        // the mask.
        const int64_t l = std::max(area[0], -dx), r = std::min(area[2], f.w - 1 - dx);
        const int64_t t = std::max(area[1], -dy), b = std::min(area[3], f.h - 1 - dy);
        for (int64_t py = t; py <= b; ++py)
        {
            // The mask is read without a null check here, so a frame must have passed Common with
            // Start::Test before it comes to this function.
            const uint8_t* row = f.mask + (py + dy) * f.w;
            for (int64_t px = l; px <= r; ++px)
                if (row[px + dx] != 0 && keep(px, py)) return true;
        }
        return false;
    }
    const General g(f.s, x, y, xscale, yscale, angle);
    for (int64_t py = area[1]; py <= area[3]; ++py)
        for (int64_t px = area[0]; px <= area[2]; ++px)
        {
            // The filter runs first because it can spare the costlier mapping of the pixel.
            if (!keep(px, py)) continue;
            int64_t fx, fy;
            g.Map((double)px, (double)py, &fx, &fy);
            if (f.Cell(fx, fy)) return true;
        }
    return false;
}
} // namespace

bool CSprite::PointCollision(int frame, const int32_t*, int x, int y, float xscale, float yscale, float angle,
                             int px, int py) const
{
    Frame f;
    switch (Common(this, frame, &f))
    {
        case Start::Solid:
            return true;
        case Start::Never:
            return false;
        case Start::Test:
            break;
    }
    int64_t fx, fy;
    // An unturned sprite needs no sine or cosine. The quotient stays in double precision here,
    // while General narrows it before the floor.
    if (Unturned(angle))
    {
        fx = Whole(std::floor(Quotient((double)px - x, xscale) + m_xorigin));
        fy = Whole(std::floor(Quotient((double)py - y, yscale) + m_yorigin));
    }
    else
        General(this, x, y, xscale, yscale, angle).Map(px, py, &fx, &fy);
    return f.Cell(fx, fy);
}

bool CSprite::RectangleCollision(int frame, const int32_t* box, int x, int y, float xscale, float yscale,
                                 float angle, const int32_t* rect) const
{
    Frame f;
    switch (Common(this, frame, &f))
    {
        case Start::Solid:
            return true;
        case Start::Never:
            return false;
        case Start::Test:
            break;
    }
    int64_t area[4];
    if (!Overlap(box, rect, area)) return false;
    return WalkArea(f, area, x, y, xscale, yscale, angle, [](int64_t, int64_t) { return true; });
}

bool CSprite::EllipseCollision(int frame, const int32_t* box, int x, int y, float xscale, float yscale,
                               float angle, const int32_t* rect) const
{
    Frame f;
    switch (Common(this, frame, &f))
    {
        case Start::Solid:
            return true;
        case Start::Never:
            return false;
        case Start::Test:
            break;
    }
    int64_t area[4];
    if (!Overlap(box, rect, area)) return false;
    // Centre and radii are whole numbers: a rectangle from 0 to 9 has centre 4 and radius 4, so
    // pixel 8 lies on the outline and pixel 9 outside.
    const int64_t cx = ((int64_t)rect[0] + rect[2]) / 2, cy = ((int64_t)rect[1] + rect[3]) / 2;
    const double rx = (float)(((int64_t)rect[2] - rect[0]) / 2),
                 ry = (float)(((int64_t)rect[3] - rect[1]) / 2);
    return WalkArea(f, area, x, y, xscale, yscale, angle,
                    [&](int64_t px, int64_t py)
                    {
                        const double u = Quotient((double)(px - cx), rx), v = Quotient((double)(py - cy), ry);
                        // The negated comparison keeps pixels on the outline and also NaN. With a
                        // radius of 0 the centre row or column gives 0 / 0 and is kept, while
                        // other rows or columns give infinity and are dropped, so a flat ellipse
                        // still acts as a line.
                        return !(u * u + v * v > 1.0);
                    });
}

bool CSprite::LineCollision(int frame, const int32_t* box, int x, int y, float xscale, float yscale,
                            float angle, int x1, int y1, int x2, int y2) const
{
    Frame f;
    switch (Common(this, frame, &f))
    {
        case Start::Solid:
            return true;
        case Start::Never:
            return false;
        case Start::Test:
            break;
    }
    // A vertical or horizontal line is a rectangle one pixel thick, and has no slope to follow.
    // Putting the y values in order lets a vertical line run upwards or downwards.
    if (x1 == x2 || y1 == y2)
    {
        const int32_t rect[4] = {x1, std::min(y1, y2), x2, std::max(y1, y2)};
        return RectangleCollision(frame, box, x, y, xscale, yscale, angle, rect);
    }
    const General g(this, x, y, xscale, yscale, angle);
    auto solid = [&](double dx, double dy)
    {
        // The same mapping as General::Map, but without narrowing to single precision before the
        // floor.
        return f.Cell(Whole(std::floor(Quotient(dx * g.c + dy * g.s, xscale) + m_xorigin)),
                      Whole(std::floor(Quotient(dy * g.c - dx * g.s, yscale) + m_yorigin)));
    };
    // The walk steps along the longer axis, so the other coordinate changes by at most one pixel
    // per step and the line has no gaps. The ends are swapped when needed because the loops only
    // count upwards.
    if (std::llabs((int64_t)x2 - x1) >= std::llabs((int64_t)y2 - y1))
    {
        if (x2 < x1)
        {
            std::swap(x1, x2);
            std::swap(y1, y2);
        }
        // From 0, 0 to 10, 5 the slope is 0.5, so column 3 is tested at y 1.5; the fraction goes
        // into the mapping unrounded. Only the stepping axis is limited to the box, and Cell
        // rejects what falls outside the frame on the other.
        const double k = (float)(((double)y2 - y1) / ((double)x2 - x1));
        for (int64_t px = std::max(box[0], x1); px <= std::min(box[2], x2); ++px)
            if (solid((double)(px - x), (double)(px - x1) * k + y1 - y)) return true;
    }
    else
    {
        if (y2 < y1)
        {
            std::swap(x1, x2);
            std::swap(y1, y2);
        }
        const double k = (float)(((double)x2 - x1) / ((double)y2 - y1));
        for (int64_t py = std::max(box[1], y1); py <= std::min(box[3], y2); ++py)
            if (solid((double)(py - y1) * k + x1 - x, (double)(py - y))) return true;
    }
    return false;
}

namespace
{
// The last p' in [p, last] with f(p') == v, where f(p) == v and f is
// monotone: a gallop, then a bisection.
template <typename F> int64_t RunEnd(F f, int64_t p, int64_t last, int64_t v)
{
    // The value at lo equals v throughout. The step doubles until a different value is found at
    // hi, and the bisection closes the gap. If the run from 0 ends at 12, lo goes 0, 1, 3, 7, the
    // probe at 15 fails, and 11, 13 and 12 are tried before 12 is returned.
    int64_t lo = p, hi = 0, step = 1;
    for (;;)
    {
        if (step > last - lo)
        {
            // The next step would pass last, so last itself is tested. As f is monotone, an equal
            // value there means that the whole stretch is equal.
            if (lo == last || f(last) == v) return last;
            hi = last;
            break;
        }
        if (f(lo + step) != v)
        {
            hi = lo + step;
            break;
        }
        lo += step;
        step *= 2;
    }
    while (hi - lo > 1)
    {
        const int64_t mid = lo + (hi - lo) / 2;
        if (f(mid) == v)
            lo = mid;
        else
            hi = mid;
    }
    return lo;
}

// Opens the engine's "PreciseCollision" scope while the profiler records.
struct PreciseScope
{
    bool open;
    // The state at the start is remembered so that the scope is closed only if it was opened here,
    // even when recording is switched on in between. As a destructor closes it, each return of the
    // collision test is covered.
    PreciseScope() : open(Profiler_Recording)
    {
        if (open) Profiler_Begin(6, 3);
    }
    ~PreciseScope()
    {
        if (open && Profiler_Recording) Profiler_End();
    }
};

// One sprite of a pair with its placement; i and j are the reciprocals of the scales, so the loops
// multiply instead of dividing.
struct Placed
{
    Frame f;
    int64_t x, y, ox, oy;
    double i, j, s, c;
    bool Solid(int64_t fx, int64_t fy) const { return f.Cell(fx, fy); }
};

void Place(Placed* p, const CSprite* s, int frame, int x, int y, float xscale, float yscale, float angle)
{
    p->f.s = s;
    // This does not go through Common: a sprite without usable masks keeps a null mask and counts
    // as solid over its own frame, still placed, scaled and turned, instead of ending the test
    // with true.
    p->f.mask = s->MaskForFrame(frame);
    p->f.w = s->m_width;
    p->f.h = s->m_height;
    p->x = x;
    p->y = y;
    p->ox = s->m_xorigin;
    p->oy = s->m_yorigin;
    p->i = (float)Quotient(1.0, xscale);
    p->j = (float)Quotient(1.0, yscale);
    Turn(angle, &p->s, &p->c);
}
} // namespace

// Looks for one room pixel that is solid in both sprites. The boxes limit the search, so pixels
// outside their overlap are not considered. Three walks follow, from the cheapest case to the
// general one: unscaled, scaled, and turned. Null sprites and sprites without frames never
// collide.
bool PreciseCollision(const CSprite* first, int frame1, const int32_t* box1, int x1, int y1, float xscale1,
                      float yscale1, float angle1, const CSprite* second, int frame2, const int32_t* box2,
                      int x2, int y2, float xscale2, float yscale2, float angle2)
{
    PreciseScope scope;
    if (first == nullptr || second == nullptr || first->m_numb <= 0 || second->m_numb <= 0) return false;
    int64_t area[4];
    if (!Overlap(box1, box2, area)) return false;
    Placed a, b;
    Place(&a, first, frame1, x1, y1, xscale1, yscale1, angle1);
    Place(&b, second, frame2, x2, y2, xscale2, yscale2, angle2);

    if (a.i == 1.0 && a.j == 1.0 && b.i == 1.0 && b.j == 1.0 && angle1 == 0.0f && angle2 == 0.0f)
    {
        // Exact: whole-number offsets; only the rows and columns inside both
        // frames are visited, one mask row pointer per row.
        const int64_t ax = a.ox - a.x, ay = a.oy - a.y, bx = b.ox - b.x, by = b.oy - b.y;
        // Adding ax or bx turns a room column into a frame column. Two sprites 32 wide with origin
        // 0 at x 100 and 120 cover columns 100 to 131 and 120 to 151, so at most 120 to 131 are
        // walked.
        const int64_t l = std::max({area[0], -ax, -bx}),
                      r = std::min({area[2], a.f.w - 1 - ax, b.f.w - 1 - bx});
        const int64_t t = std::max({area[1], -ay, -by}),
                      bt = std::min({area[3], a.f.h - 1 - ay, b.f.h - 1 - by});
        if (l > r || t > bt) return false;
        // The range was just found not to be empty, so two solid frames share at least one pixel.
        if (a.f.mask == nullptr && b.f.mask == nullptr) return true;
        for (int64_t py = t; py <= bt; ++py)
        {
            const uint8_t* ra = a.f.mask != nullptr ? a.f.mask + (py + ay) * a.f.w : nullptr;
            const uint8_t* rb = b.f.mask != nullptr ? b.f.mask + (py + by) * b.f.w : nullptr;
            for (int64_t px = l; px <= r; ++px)
                if ((ra == nullptr || ra[px + ax] != 0) && (rb == nullptr || rb[px + bx] != 0)) return true;
        }
        return false;
    }
    if (angle1 == 0.0f && angle2 == 0.0f)
    {
        // Scaled. A column maps to the same two frame columns over a run of
        // room columns, a row likewise. Up to a scale of 4 the runs are short
        // and the pixels are walked; beyond, each run of columns and rows is
        // tested once, so the cost follows the frames' cells, not the room
        // pixels of a huge scale. Both walks give the same answer.
        auto fxa = [&](int64_t px) { return Whole(std::trunc((double)(px - a.x) * a.i + (double)a.ox)); };
        // Truncation, unlike the floor in General, also sends results between -1 and 0 to cell 0.
        // These four mappings only rise or only fall as the room coordinate grows, which is what
        // RunEnd relies on.
        auto fxb = [&](int64_t px) { return Whole(std::trunc((double)(px - b.x) * b.i + (double)b.ox)); };
        auto fya = [&](int64_t py) { return Whole(std::trunc((double)(py - a.y) * a.j + (double)a.oy)); };
        auto fyb = [&](int64_t py) { return Whole(std::trunc((double)(py - b.y) * b.j + (double)b.oy)); };
        // The values are reciprocals, so 0.25 stands for a scale of 4. At a scale of 8 the
        // reciprocal is 0.125 and about eight neighbouring room columns share one frame column.
        // One such axis in either sprite is enough to choose the run walk.
        const bool longRuns = !(std::fabs(a.i) >= 0.25 && std::fabs(a.j) >= 0.25 && std::fabs(b.i) >= 0.25 &&
                                std::fabs(b.j) >= 0.25);
        if (!longRuns)
        {
            for (int64_t px = area[0]; px <= area[2]; ++px)
            {
                const int64_t ca = fxa(px), cb = fxb(px);
                // A column outside either frame cannot hold a hit, so its rows are skipped.
                if (ca < 0 || ca >= a.f.w || cb < 0 || cb >= b.f.w) continue;
                for (int64_t py = area[1]; py <= area[3]; ++py)
                    if (a.Solid(ca, fya(py)) && b.Solid(cb, fyb(py))) return true;
            }
            return false;
        }
        for (int64_t px = area[0]; px <= area[2];)
        {
            const int64_t ca = fxa(px), cb = fxb(px);
            // The shorter of the two runs is taken, so that both frame columns stay the same from
            // px to columnsEnd and testing px answers for all of them.
            const int64_t columnsEnd = std::min(RunEnd(fxa, px, area[2], ca), RunEnd(fxb, px, area[2], cb));
            if (ca >= 0 && ca < a.f.w && cb >= 0 && cb < b.f.w)
                for (int64_t py = area[1]; py <= area[3];)
                {
                    const int64_t ra = fya(py), rb = fyb(py);
                    if (a.Solid(ca, ra) && b.Solid(cb, rb)) return true;
                    // Rows advance by the same rule; the added one moves to the first row where
                    // either frame row changes, so the loop makes progress even for runs of a
                    // single row.
                    py = std::min(RunEnd(fya, py, area[3], ra), RunEnd(fyb, py, area[3], rb)) + 1;
                }
            px = columnsEnd + 1;
        }
        return false;
    }
    // With a turn, both frame coordinates depend on both room coordinates, so there are no common
    // columns or rows to reuse and each pixel is mapped by itself. The result is truncated as in
    // the scaled walk.
    auto map = [](const Placed& p, int64_t px, int64_t py, int64_t* fx, int64_t* fy)
    {
        const double dx = (double)(px - p.x), dy = (double)(py - p.y);
        *fx = Whole(std::trunc((dx * p.c + dy * p.s) * p.i + (double)p.ox));
        *fy = Whole(std::trunc((dy * p.c - dx * p.s) * p.j + (double)p.oy));
    };
    for (int64_t px = area[0]; px <= area[2]; ++px)
        for (int64_t py = area[1]; py <= area[3]; ++py)
        {
            int64_t fx, fy;
            map(a, px, py, &fx, &fy);
            // The second sprite is mapped only where the first is solid, which saves half the work
            // on empty pixels.
            if (!a.Solid(fx, fy)) continue;
            map(b, px, py, &fx, &fy);
            if (b.Solid(fx, fy)) return true;
        }
    return false;
}
