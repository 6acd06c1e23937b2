// Instance motion: the coupled speed setters with their snapping, friction and
// gravity, following paths with every end action, and the per-instance work
// of the movement, outside-room and boundary passes.
#include "Object/Object_Instance.h"
#include "Object/Object_Motion.h"
#include "Path/Path_Class.h"
#include "Path/Path_Load.h"
#include "Object/Object_Sprite.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
class Motion : public ::testing::Test
{
  protected:
    void SetUp() override { Path_Init(); }
    void TearDown() override
    {
        Path_FreeAll();
        Sprite_Set(0, nullptr);
    }

    // A straight open path through the points, every point speed `speed`.
    int MakePath(std::initializer_list<std::pair<float, float>> points, float speed = 100)
    {
        int index = Path_Add();
        CPath* p = Path_Get(index);
        p->SetClosed(false);
        for (auto [x, y] : points)
            p->AddPoint(x, y, speed);
        return index;
    }

    CInstance inst{0, 0, 100001, -1, false};
};
} // namespace

TEST_F(Motion, DirectionIsKeptOnTheCircle)
{
    struct Case
    {
        double in;
        float out;
    };
    const Case cases[] = {{-90, 270}, {720, 0}, {360, 0}, {359.5, 359.5f}, {-720.25, 359.75f}};
    for (const Case& c : cases)
    {
        inst.SetDirection(c.in);
        EXPECT_FLOAT_EQ(inst.i_direction, c.out) << c.in;
    }
    // A far-off or infinite direction ends at once.
    inst.SetDirection(1e38);
    EXPECT_GE(inst.i_direction, 0.0f);
    EXPECT_LT(inst.i_direction, 360.0f);
    inst.SetDirection(INFINITY);
    EXPECT_TRUE(std::isnan(inst.i_direction));
}

TEST_F(Motion, SpeedsAreCoupledAndSnapped)
{
    inst.SetSpeed(5);
    inst.SetDirection(90);
    EXPECT_EQ(inst.i_hspeed, 0.0f); // snapped, not a residue of the cosine
    EXPECT_EQ(inst.i_vspeed, -5.0f);
    EXPECT_TRUE(inst.i_bboxdirty);

    inst.SetHSpeed(3);
    inst.SetVSpeed(-4);
    EXPECT_FLOAT_EQ(inst.i_direction, 53.1301f);
    EXPECT_EQ(inst.i_speed, 5.0f);

    inst.SetHSpeed(0);
    inst.SetVSpeed(0);
    EXPECT_EQ(inst.i_direction, 0.0f);
    EXPECT_EQ(inst.i_speed, 0.0f);
    inst.SetVSpeed(2);
    EXPECT_EQ(inst.i_direction, 270.0f);

    // motion_add: two equal motions at right angles.
    CInstance other(0, 0, 100002, -1, false);
    other.AddMotion(0, 3);
    other.AddMotion(90, 3);
    EXPECT_FLOAT_EQ(other.i_hspeed, 3.0f);
    EXPECT_EQ(other.i_vspeed, -3.0f);
    EXPECT_EQ(other.i_direction, 45.0f);
    EXPECT_FLOAT_EQ(other.i_speed, 4.2426405f);
}

TEST_F(Motion, SettersStoreOnlyChanges)
{
    inst.i_bboxdirty = false;
    inst.SetPosition(0, 0);
    EXPECT_FALSE(inst.i_bboxdirty);
    inst.SetPosition(0, 1.5);
    EXPECT_TRUE(inst.i_bboxdirty);
    EXPECT_EQ(inst.i_y, 1.5f);
    inst.i_bboxdirty = false;
    inst.SetImageXScale(1);
    inst.SetImageAngle(0);
    inst.SetMaskIndex(-1);
    EXPECT_FALSE(inst.i_bboxdirty);
    inst.SetImageYScale(NAN); // NaN always counts as a change
    EXPECT_TRUE(inst.i_bboxdirty);

    inst.SetPathPosition(1.5);
    EXPECT_EQ(inst.i_pathposition, 1.0f);
    inst.SetPathPosition(-2);
    EXPECT_EQ(inst.i_pathposition, 0.0f);
    inst.SetPathPositionPrevious(7);
    EXPECT_EQ(inst.i_pathpositionprevious, 1.0f);
}

TEST_F(Motion, FrictionStopsAtZeroAndGravityAddsMotion)
{
    struct Case
    {
        float speed, friction, after;
    };
    const Case cases[] = {{0.5f, 1, 0}, {-3, 1, -2}, {3, 1, 2}, {0, 1, 0}, {-0.5f, 1, 0}};
    for (const Case& c : cases)
    {
        CInstance i(0, 0, 1, -1, false);
        i.SetSpeed(c.speed);
        i.i_friction = c.friction;
        i.ApplyFrictionAndGravity();
        EXPECT_EQ(i.i_speed, c.after) << c.speed;
    }
    inst.i_gravity = 0.5f;
    inst.ApplyFrictionAndGravity();
    inst.ApplyFrictionAndGravity();
    EXPECT_EQ(inst.i_vspeed, 1.0f);
    EXPECT_NEAR(inst.i_hspeed, 0.0f, 1e-6); // the cosine's residue is not snapped here
    EXPECT_EQ(inst.i_direction, 270.0f);
}

TEST_F(Motion, PathAdvancesByPointSpeed)
{
    int line = MakePath({{0, 0}, {100, 0}});
    inst.SetPosition(500, 500);
    inst.StartPath(line, 4, 1, 0, false, 0);
    EXPECT_EQ(inst.i_x, 0.0f); // placed at the path's start
    EXPECT_FALSE(inst.AdvancePath());
    EXPECT_FLOAT_EQ(inst.i_pathposition, 0.04f);
    EXPECT_FLOAT_EQ(inst.i_x, 4.0f);
    // The direction of travel stays, the speeds end at 0.
    EXPECT_EQ(inst.i_direction, 0.0f);
    EXPECT_EQ(inst.i_speed, 0.0f);
    EXPECT_EQ(inst.i_hspeed, 0.0f);

    int slow = MakePath({{0, 0}, {100, 0}}, 50);
    CInstance half(0, 0, 2, -1, false);
    half.StartPath(slow, 4, 1, 0, true, 0);
    half.AdvancePath();
    EXPECT_FLOAT_EQ(half.i_pathposition, 0.02f);

    // Scale 2 halves the fraction per step; orientation 90 turns the path upwards.
    CInstance turned(10, 10, 3, -1, false);
    turned.StartPath(line, 4, 2, 90, true, 0);
    turned.AdvancePath();
    EXPECT_FLOAT_EQ(turned.i_pathposition, 0.02f);
    EXPECT_NEAR(turned.i_x, 10.0f, 1e-5);
    EXPECT_NEAR(turned.i_y, 6.0f, 1e-5);
    EXPECT_EQ(turned.i_direction, 90.0f);
}

TEST_F(Motion, StartPathRefusals)
{
    int line = MakePath({{0, 0}, {100, 0}});
    int flat = MakePath({{5, 5}});
    inst.StartPath(-3, 4, 1, 0, false, 0);
    EXPECT_EQ(inst.i_pathindex, -3);
    inst.StartPath(99, 4, 1, 0, false, 0);
    EXPECT_EQ(inst.i_pathindex, -1);
    inst.StartPath(flat, 4, 1, 0, false, 0);
    EXPECT_EQ(inst.i_pathindex, -1);
    inst.StartPath(line, -4, -1, 0, false, 0);
    EXPECT_EQ(inst.i_pathindex, -1);
    EXPECT_EQ(inst.i_pathposition, 1.0f); // written before the scale was refused
    EXPECT_EQ(inst.i_pathscale, -1.0f);
    EXPECT_FALSE(inst.AdvancePath());

    // Absolute and backwards: the instance starts at the path's end point and
    // follows the path where it lies.
    CInstance back(50, 50, 9, -1, false);
    back.StartPath(line, -10, 1, 0, false, 0);
    EXPECT_EQ(back.i_x, 100.0f);
    EXPECT_EQ(back.i_y, 0.0f);
    back.AdvancePath();
    EXPECT_FLOAT_EQ(back.i_x, 90.0f);
}

TEST_F(Motion, PathEndActions)
{
    int line = MakePath({{0, 0}, {100, 0}});
    struct Case
    {
        const char* what;
        double speed;
        int end;
        float position, x, pathSpeed;
        int index;
    };
    // Four steps of 30 from 0 (or back from 1) reach the end on the fourth.
    const Case cases[] = {
        {"stop", 30, 0, 1.0f, 100, 30, -1},    {"stop backwards", -30, 0, 1.0f, 100, -30, -1},
        {"restart", 30, 1, 0.2f, 20, 30, 0},   {"restart backwards", -30, 1, 0.8f, 80, -30, 0},
        {"continue", 30, 2, 0.2f, 120, 30, 0}, {"continue backwards", -30, 2, 0.8f, -20, -30, 0},
        {"reverse", 30, 3, 0.8f, 80, -30, 0},  {"reverse backwards", -30, 3, 0.2f, 20, 30, 0},
        {"unknown", 30, 9, 1.0f, 100, 30, -1},
    };
    for (const Case& c : cases)
    {
        CInstance i(0, 0, 5, -1, false);
        i.StartPath(line, c.speed, 1, 0, false, c.end);
        bool ended = false;
        for (int k = 0; k < 4; ++k)
        {
            EXPECT_FALSE(ended) << c.what;
            ended = i.AdvancePath();
        }
        EXPECT_TRUE(ended) << c.what;
        EXPECT_NEAR(i.i_pathposition, c.position, 1e-5) << c.what;
        EXPECT_NEAR(i.i_x, c.x, 1e-3) << c.what;
        EXPECT_EQ(i.i_pathspeed, c.pathSpeed) << c.what;
        EXPECT_EQ(i.i_pathindex, c.index < 0 ? -1 : line) << c.what;
    }

    // Continue keeps moving on in the same direction lap after lap.
    CInstance lap(0, 0, 6, -1, false);
    lap.StartPath(line, 50, 1, 0, false, 2);
    for (int k = 0; k < 5; ++k)
        lap.AdvancePath();
    EXPECT_NEAR(lap.i_x, 250.0f, 1e-3);
    EXPECT_EQ(lap.i_pathxstart, 200.0f);

    // With path speed 0 at an end nothing is reported and stop changes nothing.
    CInstance still(0, 0, 7, -1, false);
    still.StartPath(line, 0, 1, 0, false, 0);
    EXPECT_FALSE(still.AdvancePath());
    EXPECT_EQ(still.i_pathindex, line);
}

TEST_F(Motion, MovementPassPerInstance)
{
    int line = MakePath({{0, 0}, {100, 0}});
    inst.SetHSpeed(2);
    inst.SetVSpeed(-1);
    EXPECT_FALSE(Motion_MoveInstance(&inst));
    EXPECT_EQ(inst.i_x, 2.0f);
    EXPECT_EQ(inst.i_y, -1.0f);

    CInstance walker(0, 0, 8, -1, false);
    walker.StartPath(line, 60, 1, 0, false, 0);
    EXPECT_FALSE(Motion_MoveInstance(&walker));
    EXPECT_TRUE(Motion_MoveInstance(&walker)); // the end of the path this step
    EXPECT_EQ(walker.i_x, 100.0f);
    EXPECT_EQ(walker.i_pathindex, -1);

    walker.i_xprevious = 40;
    walker.i_yprevious = 3;
    walker.i_pathpositionprevious = 0.25f;
    Motion_StepBack(&walker);
    EXPECT_EQ(walker.i_x, 40.0f);
    EXPECT_EQ(walker.i_y, 3.0f);
    EXPECT_EQ(walker.i_pathposition, 0.25f);
}

TEST_F(Motion, OutsideAndBoundaryTests)
{
    // Without a sprite the position decides, edges inclusive.
    inst.SetPosition(640, 0);
    EXPECT_FALSE(Instance_HasExtent(&inst));
    EXPECT_FALSE(Instance_OutsideRectangle(&inst, 0, 0, 640, 480));
    EXPECT_FALSE(Instance_CrossesRectangle(&inst, 0, 0, 640, 480));
    inst.SetPosition(640.5, 0);
    EXPECT_TRUE(Instance_OutsideRectangle(&inst, 0, 0, 640, 480));
    EXPECT_TRUE(Instance_CrossesRectangle(&inst, 0, 0, 640, 480));

    // With a sprite the box decides: a 10 x 10 box at the room's right edge
    // crosses the boundary but is not outside until it has left.
    CSprite s;
    s.m_numb = 1;
    s.m_bboxRight = 9;
    s.m_bboxBottom = 9;
    Sprite_Set(0, &s);
    inst.i_spriteindex = 0;
    inst.SetPosition(635, 100);
    EXPECT_TRUE(Instance_HasExtent(&inst));
    EXPECT_FALSE(Instance_OutsideRectangle(&inst, 0, 0, 640, 480));
    EXPECT_TRUE(Instance_CrossesRectangle(&inst, 0, 0, 640, 480));
    inst.SetPosition(640, 100);
    EXPECT_FALSE(Instance_OutsideRectangle(&inst, 0, 0, 640, 480));
    inst.SetPosition(641, 100);
    EXPECT_TRUE(Instance_OutsideRectangle(&inst, 0, 0, 640, 480));
    inst.SetPosition(630, 470);
    EXPECT_FALSE(Instance_CrossesRectangle(&inst, 0, 0, 640, 480));
    // A mask alone gives extent too.
    inst.i_spriteindex = -1;
    inst.i_maskindex = 0;
    EXPECT_TRUE(Instance_HasExtent(&inst));
}
