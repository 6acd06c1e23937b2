// Instance collision tests: box rejection with its half-open sides, the flags,
// and the hand-over to the sprite's mask tests.
#include "Object/Object_Skeleton.h"
#include "Object/Object_Instance.h"
#include "Object/Object_Sprite.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace
{
class Collision : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        // Sprite 0: a 10 x 10 box at the origin, not precise.
        box.m_numb = 1;
        box.m_width = box.m_height = 10;
        box.m_bboxRight = box.m_bboxBottom = 9;
        Sprite_Set(0, &box);
        // Sprite 1: the same size, precise, with only its left half solid.
        half.m_numb = 1;
        half.m_width = half.m_height = 10;
        half.m_bboxRight = half.m_bboxBottom = 9;
        half.m_precise = 1;
        halfMask.assign(100, 0);
        for (int y = 0; y < 10; ++y)
            for (int x = 0; x < 5; ++x)
                halfMask[y * 10 + x] = 1;
        half.SetMasks(1, 10, 10, halfMask);
        Sprite_Set(1, &half);
        // Sprite 2: a box with no frames.
        empty.m_bboxRight = empty.m_bboxBottom = 9;
        Sprite_Set(2, &empty);
    }
    void TearDown() override
    {
        for (int i = 0; i < 4; ++i)
            Sprite_Set(i, nullptr);
    }
    CInstance* Make(float x, float y, int sprite)
    {
        made.push_back(std::make_unique<CInstance>(x, y, 100000 + (int)made.size(), -1, false));
        made.back()->i_spriteindex = sprite;
        made.back()->i_bboxdirty = true;
        return made.back().get();
    }

    CSprite box, half, empty;
    std::vector<uint8_t> halfMask;
    std::vector<std::unique_ptr<CInstance>> made;
};
} // namespace

TEST_F(Collision, PointSidesAreHalfOpen)
{
    CInstance* a = Make(0, 0, 0);
    struct Case
    {
        double x, y;
        bool hit;
    };
    const Case cases[] = {{9.9, 9.9, true}, {0, 0, true}, {10, 5, false}, {-0.1, 5, false}, {5, 10, false}};
    for (const Case& c : cases)
        EXPECT_EQ(a->CollisionPoint(c.x, c.y, true), c.hit) << c.x << "," << c.y;
    EXPECT_FALSE(a->i_bboxdirty);
    a->i_marked = true;
    EXPECT_FALSE(a->CollisionPoint(5, 5, false));
    EXPECT_FALSE(a->CollisionRectangle(-50, -50, 50, 50, false));
    EXPECT_FALSE(a->CollisionEllipse(-50, -50, 50, 50, false));
    EXPECT_FALSE(a->CollisionLine(-50, 5, 50, 5, false));
}

TEST_F(Collision, RectangleAndEllipse)
{
    CInstance* a = Make(0, 0, 0);
    // Corners in any order give the same answer.
    for (bool precise : {false, true})
    {
        EXPECT_TRUE(a->CollisionRectangle(9, 9, 20, 20, precise));
        EXPECT_TRUE(a->CollisionRectangle(20, 20, 9, 9, precise));
        EXPECT_TRUE(a->CollisionRectangle(20, 9, 9, 20, precise));
        EXPECT_FALSE(a->CollisionRectangle(10, 0, 20, 20, precise));
        EXPECT_FALSE(a->CollisionRectangle(20, 20, 10, 0, precise));
    }
    // The ellipse inscribed in (8,8)-(40,40) misses the box's corner (9,9);
    // one across the box's centre column meets it without a corner test.
    EXPECT_FALSE(a->CollisionEllipse(8, 8, 40, 40, false));
    EXPECT_TRUE(a->CollisionEllipse(-20, 8, 30, 40, false));
    EXPECT_TRUE(a->CollisionEllipse(2, 2, 40, 40, false));
    // A degenerate ellipse is the rectangle test.
    EXPECT_TRUE(a->CollisionEllipse(9.2, 9, 8.8, 40, false));
    EXPECT_EQ(a->CollisionEllipse(9.2, 9, 8.8, 40, false), a->CollisionRectangle(9.2, 9, 8.8, 40, false));
}

TEST_F(Collision, LinesAreClippedToTheBox)
{
    CInstance* a = Make(0, 0, 0);
    EXPECT_TRUE(a->CollisionLine(-100, 5, 100, 5, false));
    EXPECT_TRUE(a->CollisionLine(100, 5, -100, 5, false));
    EXPECT_FALSE(a->CollisionLine(-100, -5, 100, -5, false)); // wholly above
    EXPECT_FALSE(a->CollisionLine(-100, 10, 100, 10, false)); // on the row below
    // A steep line clipped to x 0..10 passes above the box.
    EXPECT_FALSE(a->CollisionLine(-10, 0, 20, -30, false));
    EXPECT_TRUE(a->CollisionLine(-10, 20, 20, -10, false));
}

TEST_F(Collision, InstancesTouchingEdgeToEdgeDoNotCollide)
{
    CInstance* a = Make(0, 0, 0);
    CInstance* b = Make(10, 0, 0);
    EXPECT_FALSE(Collision_Instance(a, b));
    b->SetPosition(9, 9);
    EXPECT_TRUE(Collision_Instance(a, b));
    EXPECT_TRUE(Collision_Instance(b, a));
    EXPECT_FALSE(Collision_Instance(a, a));
    b->i_marked = true;
    EXPECT_FALSE(Collision_Instance(a, b));
}

TEST_F(Collision, PreciseMasksDecideWhenAsked)
{
    // Instance p's solid half is x 0..4; q's box covers x 6..15.
    CInstance* p = Make(0, 0, 1);
    CInstance* q = Make(6, 0, 0);
    EXPECT_TRUE(Collision_Instance(p, q, false));
    EXPECT_FALSE(Collision_Instance(p, q, true)); // a precise sprite against a plain one: pixel test
    EXPECT_FALSE(Collision_Instance(q, p, true));
    q->SetPosition(4, 0);
    EXPECT_TRUE(Collision_Instance(q, p, true));

    EXPECT_TRUE(p->CollisionPoint(7, 5, false));
    EXPECT_FALSE(p->CollisionPoint(7, 5, true));
    EXPECT_TRUE(p->CollisionPoint(4, 5, true));
    EXPECT_FALSE(p->CollisionRectangle(6, 0, 20, 20, true));
    EXPECT_TRUE(p->CollisionRectangle(4, 0, 20, 20, true));
    EXPECT_FALSE(p->CollisionLine(6, -5, 9, 20, true));
    EXPECT_TRUE(p->CollisionLine(3, -5, 9, 20, true));
    EXPECT_FALSE(p->CollisionEllipse(6, 0, 20, 9, true));
    EXPECT_TRUE(p->CollisionEllipse(2, 0, 12, 9, true));

    // Mirrored, the solid half is on the other side (x 1..5 after the flip about x 0 is -4..0).
    p->SetImageXScale(-1);
    p->SetPosition(10, 0);
    EXPECT_FALSE(p->CollisionPoint(4, 5, true));
    EXPECT_TRUE(p->CollisionPoint(7, 5, true));
}

TEST_F(Collision, MaskWithoutFrames)
{
    CInstance* a = Make(0, 0, 2);
    EXPECT_FALSE(a->CollisionPoint(5, 5, false));
    EXPECT_TRUE(a->CollisionRectangle(0, 0, 5, 5, false));
    CInstance* b = Make(0, 0, 0);
    EXPECT_FALSE(Collision_Instance(a, b, false));
    // The mask index takes over from the sprite.
    a->SetMaskIndex(0);
    EXPECT_TRUE(a->CollisionPoint(5, 5, false));
    EXPECT_TRUE(Collision_Instance(a, b, false));
}

TEST_F(Collision, SkeletonInstancesUseTheSkeletonTests)
{
    // A skeleton sprite whose skeleton gives no box and touches nothing: the
    // sprite's own box is used for rejection and precise tests go to the skeleton.
    CSkeletonSprite data(1.0f);
    CSprite skel;
    skel.m_kind = 2;
    skel.m_pSkeleton = &data;
    skel.m_numb = 1;
    skel.m_bboxRight = skel.m_bboxBottom = 9;
    skel.m_precise = 1;
    Sprite_Set(3, &skel);
    CInstance* s = Make(0, 0, 3);
    CInstance* b = Make(5, 5, 0);
    ASSERT_NE(s->GetSkeleton(), nullptr);
    EXPECT_TRUE(Collision_Instance(s, b, false));
    EXPECT_TRUE(Collision_Instance(b, s, false));
    EXPECT_FALSE(Collision_Instance(s, b, true));
    EXPECT_FALSE(Collision_Instance(b, s, true));
    EXPECT_TRUE(s->CollisionPoint(5, 5, false));
    EXPECT_FALSE(s->CollisionPoint(5, 5, true));
    b->SetPosition(20, 20);
    EXPECT_FALSE(Collision_Instance(s, b, false));
}
