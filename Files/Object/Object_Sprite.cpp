#include "Object/Object_Sprite.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <vector>

namespace
{
std::vector<CSprite*> g_sprites;
}

CSprite* Sprite_Get(int index)
{
    if (index < 0 || (size_t)index >= g_sprites.size()) return nullptr;
    return g_sprites[(size_t)index];
}

void Sprite_Set(int index, CSprite* sprite)
{
    if (index < 0 || index > 0xFFFFF) return;
    if ((size_t)index >= g_sprites.size()) g_sprites.resize((size_t)index + 1, nullptr);
    g_sprites[(size_t)index] = sprite;
}

bool Sprite_Exists(int index) { return Sprite_Get(index) != nullptr; }
bool Background_Exists(int) { return false; }
CBackground* Background_Get(int) { return nullptr; }

// ---------------------------------------------------------------------------
// Mask tests: every room pixel in question is carried back into the frame's
// mask through the placement (position, origin, scales, angle).

namespace
{
struct Placement
{
    const CSprite* sprite;
    const uint8_t* mask; // null: every cell of the box is solid
    int x, y;
    double c, s, xscale, yscale;
};

bool Place(const CSprite* sprite, int frame, int x, int y, float xscale, float yscale, float angle,
           Placement* p)
{
    if (sprite->m_numb <= 0) return false;
    p->sprite = sprite;
    p->mask = nullptr;
    if (sprite->m_ppMasks != nullptr && sprite->m_maskCount > 0)
    {
        int n = sprite->m_maskCount;
        p->mask = sprite->m_ppMasks[((frame % n) + n) % n];
    }
    p->x = x;
    p->y = y;
    double r = (double)(float)((double)angle * 3.1415927410125732 / 180.0);
    p->c = std::cos(r);
    p->s = std::sin(r);
    p->xscale = xscale;
    p->yscale = yscale;
    return true;
}

bool Solid(const Placement& p, int px, int py)
{
    if (p.mask == nullptr) return true;
    if (p.xscale == 0.0 || p.yscale == 0.0) return false;
    double dx = (double)px - p.x, dy = (double)py - p.y;
    double lx = p.c * dx - p.s * dy, ly = p.s * dx + p.c * dy;
    double u = std::floor(lx / p.xscale + p.sprite->m_xorigin);
    double v = std::floor(ly / p.yscale + p.sprite->m_yorigin);
    if (!(u >= 0.0 && u < p.sprite->m_width && v >= 0.0 && v < p.sprite->m_height)) return false;
    return p.mask[(size_t)v * (size_t)p.sprite->m_width + (size_t)u] != 0;
}

// The cells of a rectangle that also lie in the box, as inclusive bounds;
// false when none do.
bool Clip(const int32_t box[4], int left, int top, int right, int bottom, int out[4])
{
    out[0] = std::max(left, (int)box[0]);
    out[1] = std::max(top, (int)box[1]);
    out[2] = std::min(right, (int)box[2]);
    out[3] = std::min(bottom, (int)box[3]);
    return out[0] <= out[2] && out[1] <= out[3];
}
} // namespace

bool CSprite::PointCollision(int frame, const int32_t*, int x, int y, float xscale, float yscale, float angle,
                             int px, int py) const
{
    Placement p;
    if (!Place(this, frame, x, y, xscale, yscale, angle, &p)) return false;
    return Solid(p, px, py);
}

bool CSprite::RectangleCollision(int frame, const int32_t* box, int x, int y, float xscale, float yscale,
                                 float angle, const int32_t* rect) const
{
    Placement p;
    int area[4];
    if (!Place(this, frame, x, y, xscale, yscale, angle, &p) ||
        !Clip(box, rect[0], rect[1], rect[2], rect[3], area))
        return false;
    for (int j = area[1]; j <= area[3]; ++j)
        for (int i = area[0]; i <= area[2]; ++i)
            if (Solid(p, i, j)) return true;
    return false;
}

bool CSprite::EllipseCollision(int frame, const int32_t* box, int x, int y, float xscale, float yscale,
                               float angle, const int32_t* rect) const
{
    Placement p;
    int area[4];
    if (!Place(this, frame, x, y, xscale, yscale, angle, &p) ||
        !Clip(box, rect[0], rect[1], rect[2], rect[3], area))
        return false;
    double cx = ((double)rect[0] + rect[2]) / 2.0, cy = ((double)rect[1] + rect[3]) / 2.0;
    double hw = ((double)rect[2] - rect[0]) / 2.0, hh = ((double)rect[3] - rect[1]) / 2.0;
    for (int j = area[1]; j <= area[3]; ++j)
        for (int i = area[0]; i <= area[2]; ++i)
        {
            double ex = hw > 0.0 ? ((double)i - cx) / hw : 0.0, ey = hh > 0.0 ? ((double)j - cy) / hh : 0.0;
            if (ex * ex + ey * ey <= 1.0 && Solid(p, i, j)) return true;
        }
    return false;
}

bool CSprite::LineCollision(int frame, const int32_t* box, int x, int y, float xscale, float yscale,
                            float angle, int x1, int y1, int x2, int y2) const
{
    if (x1 == x2 || y1 == y2)
    {
        int32_t rect[4] = {std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2)};
        return RectangleCollision(frame, box, x, y, xscale, yscale, angle, rect);
    }
    Placement p;
    int area[4];
    if (!Place(this, frame, x, y, xscale, yscale, angle, &p) ||
        !Clip(box, std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2), area))
        return false;
    // One cell per step along the longer axis, inside the box only.
    const bool alongX = std::abs((int64_t)x2 - x1) >= std::abs((int64_t)y2 - y1);
    const double slope =
        alongX ? ((double)y2 - y1) / ((double)x2 - x1) : ((double)x2 - x1) / ((double)y2 - y1);
    const int from = alongX ? area[0] : area[1], to = alongX ? area[2] : area[3];
    for (int t = from; t <= to; ++t)
    {
        double other = alongX ? y1 + ((double)t - x1) * slope : x1 + ((double)t - y1) * slope;
        int o = (int)std::nearbyint(other);
        int i = alongX ? t : o, j = alongX ? o : t;
        if (i >= area[0] && i <= area[2] && j >= area[1] && j <= area[3] && Solid(p, i, j)) return true;
    }
    return false;
}

bool PreciseCollision(const CSprite* first, int frame1, const int32_t* box1, int x1, int y1, float xscale1,
                      float yscale1, float angle1, const CSprite* second, int frame2, const int32_t* box2,
                      int x2, int y2, float xscale2, float yscale2, float angle2)
{
    Placement a, b;
    int area[4];
    if (first == nullptr || second == nullptr ||
        !Place(first, frame1, x1, y1, xscale1, yscale1, angle1, &a) ||
        !Place(second, frame2, x2, y2, xscale2, yscale2, angle2, &b) ||
        !Clip(box1, box2[0], box2[1], box2[2], box2[3], area))
        return false;
    for (int j = area[1]; j <= area[3]; ++j)
        for (int i = area[0]; i <= area[2]; ++i)
            if (Solid(a, i, j) && Solid(b, i, j)) return true;
    return false;
}
