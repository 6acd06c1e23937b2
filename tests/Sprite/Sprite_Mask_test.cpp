// Sprite masks and boxes: the automatic box, the mask shapes, the masks of
// the game file kept across rebuilds, and the mask tests of placed frames.
#include "Object/Object_Sprite.h"

#include <gtest/gtest.h>

#include <cmath>

#include <string>
#include <vector>

namespace
{
// A sprite with frame images of its own.
class PixelSprite : public CSprite
{
  public:
    std::vector<std::vector<uint32_t>> frames;
    int FrameBitmapCount() const override { return (int)frames.size(); }
    const uint32_t* FramePixels(int i) const override { return frames[(size_t)i].data(); }
};

// A sprite of one mask given as text rows ('#' solid).
void MakeSprite(CSprite* s, const std::vector<std::string>& rows, int frames = 1)
{
    s->m_width = (int)rows[0].size();
    s->m_height = (int)rows.size();
    s->m_numb = frames;
    s->m_precise = 1;
    s->m_bboxRight = s->m_width - 1;
    s->m_bboxBottom = s->m_height - 1;
    std::vector<uint8_t> cells;
    for (const std::string& r : rows)
        for (char c : r)
            cells.push_back(c == '#');
    ASSERT_TRUE(s->SetMasks(1, s->m_width, s->m_height, cells));
}

std::vector<int> Box(const CSprite& s)
{
    return {s.m_bboxLeft, s.m_bboxTop, s.m_bboxRight, s.m_bboxBottom};
}
} // namespace

TEST(SpriteBox, ModesAndTheAutomaticBox)
{
    PixelSprite s;
    s.m_width = s.m_height = 10;
    s.m_numb = 1;
    s.frames.assign(1, std::vector<uint32_t>(100, 0x00FFFFFFu));
    s.frames[0][3 * 10 + 2] = 0xFF000000u;
    s.frames[0][5 * 10 + 7] = 0x01000000u;
    s.ComputeBoundingBox();
    EXPECT_EQ(Box(s), (std::vector<int>{2, 3, 7, 5}));
    s.SetBBoxMode(3); // not a mode: nothing changes
    EXPECT_EQ(s.m_bboxmode, 0);
    const int32_t manual[4] = {1, 1, 2, 2};
    s.SetBBox(manual); // only in mode 2
    EXPECT_EQ(Box(s), (std::vector<int>{2, 3, 7, 5}));
    s.SetBBoxMode(1);
    EXPECT_EQ(Box(s), (std::vector<int>{0, 0, 9, 9}));
    s.SetBBoxMode(2);
    s.SetBBox(manual);
    EXPECT_EQ(Box(s), (std::vector<int>{1, 1, 2, 2}));
    s.SetBBoxMode(0);
    s.m_transparent = false;
    s.ComputeBoundingBox();
    EXPECT_EQ(Box(s), (std::vector<int>{0, 0, 9, 9}));
    // The culling radius: the farthest corner, raised to a whole number.
    CSprite c;
    c.m_width = c.m_height = 32;
    c.m_xorigin = c.m_yorigin = 16;
    c.ComputeCullRadius();
    EXPECT_EQ(c.m_cullRadius, 23);
}

TEST(SpriteMask, ShapeCells)
{
    const int32_t box[4] = {0, 0, 9, 9};
    struct Case
    {
        int kind, x, y, solid;
    } cases[] = {
        {MASK_ELLIPSE, 0, 4, 1},   {MASK_ELLIPSE, 0, 0, 0},
        {MASK_ELLIPSE, 4, 4, 1},   {MASK_DIAMOND, 4, 0, 1},
        {MASK_DIAMOND, 1, 1, 0},   {MASK_RECTANGLE, 0, 0, 1},
        {MASK_RECTANGLE, 9, 9, 1}, {7, 4, 4, 0},
    };
    for (const Case& c : cases)
    {
        std::vector<uint8_t> mask(100, 9);
        Sprite_FillMask(mask.data(), 10, 10, nullptr, c.kind, 0, box, nullptr);
        EXPECT_EQ(mask[(size_t)c.y * 10 + (size_t)c.x], c.solid) << c.kind << " " << c.x << "," << c.y;
    }
    // A box reaching past the mask fills only the mask's cells.
    const int32_t wide[4] = {-5, -5, 20, 20};
    std::vector<uint8_t> small(4, 0);
    Sprite_FillMask(small.data(), 2, 2, nullptr, MASK_RECTANGLE, 0, wide, nullptr);
    EXPECT_EQ(small, std::vector<uint8_t>(4, 1));
}

TEST(SpriteMask, PreciseMasksFromPixels)
{
    PixelSprite s;
    s.m_width = 2;
    s.m_height = 1;
    s.m_numb = 3;
    s.m_precise = 1;
    s.frames = {{0x01000000u, 0}, {0, 0}, {0, 0xFF000000u}};
    const int32_t none[4] = {0, 0, 0, 0};
    // Tolerance 128 still takes alpha 1: the alpha is compared as the top byte.
    s.SetCollisionMask(false, 0, none, MASK_PRECISE, 128);
    ASSERT_EQ(s.MaskCount(), 3);
    EXPECT_EQ(s.MaskForFrame(1)[0], 1); // frame 1 shares frame 0's cells
    EXPECT_EQ(s.MaskForFrame(1)[1], 0);
    EXPECT_EQ(s.MaskForFrame(2)[0], 1); // frame 2: its own pixel and frame 0's
    EXPECT_EQ(s.MaskForFrame(2)[1], 1);
    EXPECT_EQ(s.MaskForFrame(-1), s.MaskForFrame(2)); // negatives fold up
    s.SetCollisionMask(true, 0, none, MASK_PRECISE, 0);
    EXPECT_EQ(s.MaskForFrame(1)[0], 0);
    s.SetPrecise(false);
    EXPECT_FALSE(s.HasMasks());
}

TEST(SpriteMask, GameFileMasksSurviveRebuilds)
{
    CSprite s;
    s.m_width = s.m_height = 4;
    s.m_numb = 1;
    s.m_precise = 1;
    s.m_pageBacked = true;
    std::vector<uint8_t> file(16, 0);
    file[5] = 1;
    ASSERT_TRUE(s.SetFileMasks(1, 4, 4, file));
    s.SetPrecise(false);
    EXPECT_FALSE(s.HasMasks());
    s.SetPrecise(true);
    ASSERT_TRUE(s.HasMasks());
    EXPECT_EQ(std::vector<uint8_t>(s.MaskForFrame(0), s.MaskForFrame(0) + 16), file);
    // A shape needs no pixels; going back to precise brings the file's masks.
    const int32_t box[4] = {0, 0, 3, 3};
    s.SetCollisionMask(true, 2, box, MASK_RECTANGLE, 0);
    EXPECT_EQ(s.MaskForFrame(0)[0], 1);
    s.SetCollisionMask(true, 2, box, MASK_PRECISE, 0);
    EXPECT_EQ(s.MaskForFrame(0)[0], 0);
    EXPECT_EQ(s.MaskForFrame(0)[5], 1);
    // Masks of another size than the sprite's are refused; a size changed
    // afterwards leaves the masks unused.
    EXPECT_FALSE(s.SetMasks(1, 4, 4, std::vector<uint8_t>(15, 1)));
    EXPECT_FALSE(s.SetMasks(1, 5, 4, std::vector<uint8_t>(20, 1)));
    s.m_width = 8;
    EXPECT_EQ(s.MaskForFrame(0), nullptr);
    // A size no mask set should take: no masks, the box decides.
    s.m_width = s.m_height = 1 << 30;
    const int32_t big[4] = {0, 0, (1 << 30) - 1, (1 << 30) - 1};
    s.SetCollisionMask(true, 2, big, MASK_ELLIPSE, 0);
    EXPECT_FALSE(s.HasMasks());
}

TEST(SpriteMask, VectorRunsStopAtTheMaskEnd)
{
    CSprite s;
    s.m_width = 4;
    s.m_height = 2;
    s.m_precise = 1;
    const uint8_t runs[] = {0x85, 0x00, 0xFF, 0xFF}; // 6 solid, 1 free, then far more than fits
    const uint8_t* data[] = {runs};
    const int lengths[] = {4};
    s.m_width = 4;
    s.CreateVectorMasks(data, lengths, 1);
    ASSERT_EQ(s.MaskCount(), 1);
    const uint8_t* m = s.MaskForFrame(0);
    EXPECT_EQ(std::vector<uint8_t>(m, m + 8), (std::vector<uint8_t>{1, 1, 1, 1, 1, 1, 0, 1}));
}

TEST(SpriteCollision, PreciseCases)
{
    // Two 4 x 4 sprites, solid only in one corner cell each.
    CSprite a, b, l;
    MakeSprite(&a, {"....", "....", "....", "...#"});
    MakeSprite(&b, {"#...", "....", "....", "...."});
    const int32_t boxA[4] = {0, 0, 3, 3};
    // b at (3, 3): its solid cell lands on a's.
    const int32_t boxB[4] = {3, 3, 6, 6};
    EXPECT_TRUE(PreciseCollision(&a, 0, boxA, 0, 0, 1, 1, 0, &b, 0, boxB, 3, 3, 1, 1, 0));
    // One pixel further: the boxes overlap, the solid cells do not.
    const int32_t boxB2[4] = {3, 2, 6, 5};
    EXPECT_FALSE(PreciseCollision(&a, 0, boxA, 0, 0, 1, 1, 0, &b, 0, boxB2, 3, 2, 1, 1, 0));
    // Without frames nothing collides.
    CSprite empty;
    MakeSprite(&empty, {"#"}, 0);
    EXPECT_FALSE(PreciseCollision(&a, 0, boxA, 0, 0, 1, 1, 0, &empty, 0, boxA, 0, 0, 1, 1, 0));

    // Scale 1.0000001 takes the scaled mapping: a pixel half a cell left of
    // the frame truncates to column 0.
    CSprite col;
    MakeSprite(&col, {"#..."});
    col.m_xorigin = 0;
    const int32_t point[4] = {-1, 0, -1, 0};
    CSprite dot;
    MakeSprite(&dot, {"#"});
    EXPECT_TRUE(PreciseCollision(&col, 0, point, 0, 0, 2.0000002f, 1, 0, &dot, 0, point, -1, 0, 1, 1, 0));
    EXPECT_FALSE(PreciseCollision(&col, 0, point, 0, 0, 1, 1, 0, &dot, 0, point, -1, 0, 1, 1, 0));

    // Rotated: an L whose foot points right turns 90 degrees counter-clockwise
    // so the foot points up.
    MakeSprite(&l, {"#...", "#...", "#...", "####"});
    const int32_t boxL[4] = {-4, -4, 4, 4};
    const int32_t up[4] = {3, -4, 3, -4}, right[4] = {3, 3, 3, 3};
    EXPECT_TRUE(PreciseCollision(&l, 0, boxL, 0, 0, 1, 1, 90, &dot, 0, up, 3, -4, 1, 1, 0));
    EXPECT_FALSE(PreciseCollision(&l, 0, boxL, 0, 0, 1, 1, 90, &dot, 0, right, 3, 3, 1, 1, 0));
    EXPECT_TRUE(PreciseCollision(&l, 0, boxL, 0, 0, 1, 1, 0, &dot, 0, right, 3, 3, 1, 1, 0));
}

TEST(SpriteCollision, ShapesAgainstAPreciseSprite)
{
    // A ring: solid border, free inside.
    CSprite s;
    MakeSprite(&s, {"#####", "#...#", "#...#", "#...#", "#####"}, 3);
    const int32_t box[4] = {10, 10, 14, 14};
    auto rect = [&](int l, int t, int r, int b)
    {
        const int32_t q[4] = {l, t, r, b};
        return s.RectangleCollision(0, box, 10, 10, 1, 1, 0, q);
    };
    EXPECT_TRUE(s.PointCollision(0, box, 10, 10, 1, 1, 0, 10, 10));
    EXPECT_FALSE(s.PointCollision(0, box, 10, 10, 1, 1, 0, 12, 12));
    // A point half a pixel left of the frame floors to -1.
    EXPECT_FALSE(s.PointCollision(0, box, 10, 10, 2, 1, 0, 9, 10));
    // Turned half round, the ring lies up and left of its position.
    EXPECT_TRUE(s.PointCollision(0, box, 10, 10, 1, 1, 180, 9, 6));
    EXPECT_FALSE(s.PointCollision(0, box, 10, 10, 1, 1, 180, 8, 8));
    EXPECT_FALSE(rect(11, 11, 13, 13));
    EXPECT_TRUE(rect(11, 11, 14, 13));
    EXPECT_FALSE(rect(20, 20, 30, 30));
    const int32_t inner[4] = {11, 11, 13, 13}, whole[4] = {10, 10, 14, 14};
    EXPECT_FALSE(s.EllipseCollision(0, box, 10, 10, 1, 1, 0, inner));
    EXPECT_TRUE(s.EllipseCollision(0, box, 10, 10, 1, 1, 0, whole));
    // Two pixels wide: the right column is outside the ellipse, the left is not excluded.
    const int32_t thin[4] = {11, 10, 12, 14};
    EXPECT_FALSE(s.EllipseCollision(0, box, 10, 10, 1, 1, 0, (const int32_t[4]){12, 11, 13, 13}));
    EXPECT_TRUE(s.EllipseCollision(0, box, 10, 10, 1, 1, 0, thin));
    // Lines: a horizontal one through the hollow, one across the border, a diagonal inside.
    EXPECT_FALSE(s.LineCollision(0, box, 10, 10, 1, 1, 0, 11, 12, 13, 12));
    EXPECT_TRUE(s.LineCollision(0, box, 10, 10, 1, 1, 0, 11, 12, 14, 12));
    EXPECT_FALSE(s.LineCollision(0, box, 10, 10, 1, 1, 0, 11, 11, 13, 13));
    EXPECT_TRUE(s.LineCollision(0, box, 10, 10, 1, 1, 0, 10, 10, 13, 13));
    // Without masks the whole box counts; with masks but no frames nothing does.
    CSprite plain;
    plain.m_numb = 1;
    EXPECT_TRUE(plain.PointCollision(0, box, 10, 10, 1, 1, 0, 99, 99));
    s.m_numb = 0;
    EXPECT_FALSE(s.PointCollision(0, box, 10, 10, 1, 1, 0, 10, 10));
}

namespace
{
// The scaled mapping pixel by pixel, as the reference for the run walk.
bool ScaledByPixel(const CSprite& a, int ax, int ay, float as, const CSprite& b, int bx, int by, float bs,
                   const int32_t area[4])
{
    const double ia = (float)(1.0 / as), ib = (float)(1.0 / bs);
    for (int64_t px = area[0]; px <= area[2]; ++px)
        for (int64_t py = area[1]; py <= area[3]; ++py)
        {
            const int64_t fxa = (int64_t)std::trunc((double)(px - ax) * ia + a.m_xorigin);
            const int64_t fya = (int64_t)std::trunc((double)(py - ay) * ia + a.m_yorigin);
            const int64_t fxb = (int64_t)std::trunc((double)(px - bx) * ib + b.m_xorigin);
            const int64_t fyb = (int64_t)std::trunc((double)(py - by) * ib + b.m_yorigin);
            auto in = [](const CSprite& s, int64_t x, int64_t y) {
                return x >= 0 && x < s.m_width && y >= 0 && y < s.m_height &&
                       s.MaskForFrame(0)[y * s.m_width + x] != 0;
            };
            if (in(a, fxa, fya) && in(b, fxb, fyb)) return true;
        }
    return false;
}
} // namespace

TEST(SpriteCollision, ScaledWalksAgreeWithThePixelWalk)
{
    CSprite a, b;
    MakeSprite(&a, {"#..#.", ".#...", "..#..", "#...#"});
    MakeSprite(&b, {"..#", "#..", ".#."});
    a.m_xorigin = 2;
    b.m_yorigin = 1;
    const float scales[] = {1.0000001f, 2.5f, 0.3f, -1.5f, 3.0f, 8.0f, -20.0f};
    int differing = 0, hits = 0;
    for (float as : scales)
        for (float bs : scales)
            for (int dx = -6; dx <= 6; ++dx)
                for (int dy = -6; dy <= 6; ++dy)
                {
                    const int32_t area[4] = {-20, -20, 20, 20};
                    const bool expect = ScaledByPixel(a, 0, 0, as, b, dx, dy, bs, area);
                    const bool got =
                        PreciseCollision(&a, 0, area, 0, 0, as, as, 0, &b, 0, area, dx, dy, bs, bs, 0);
                    differing += expect != got;
                    hits += expect;
                }
    EXPECT_EQ(differing, 0);
    EXPECT_GT(hits, 100);
    // A huge scale on both sides ends at once: the walk follows the cells.
    const int32_t huge[4] = {-2000000000, -2000000000, 2000000000, 2000000000};
    EXPECT_TRUE(PreciseCollision(&a, 0, huge, 0, 0, 1e8f, 1e8f, 0, &a, 0, huge, 0, 0, 1e8f, 1e8f, 0));
    EXPECT_FALSE(PreciseCollision(&a, 0, huge, 0, 0, 1e8f, 1e8f, 0, &b, 0, huge, 0, 0, 1e8f, 1e8f, 0));
}
