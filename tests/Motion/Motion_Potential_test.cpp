// Straight-line and potential-field motion: direction and angle helpers, the
// settings, single steps against obstacles, and the walks recorded as paths.
#include "Code/Code_Error.h"
#include "Motion/Motion_Potential.h"
#include "Object/Object_Class.h"
#include "Object/Object_Command.h"
#include "Object/Object_Instance.h"
#include "Path/Path_Class.h"
#include "Room/Room_Class.h"
#include "Room/Room_Table.h"
#include "Object/Object_Sprite.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

TEST(MotionHelpers, PointDirectionAndAngleDifference)
{
    struct Case
    {
        // Room coordinates have y growing downwards, so a target at y 10 lies at 270 degrees and
        // one at y -10 at 90. Two equal points have no direction, and the expected answer is then
        // 0.
        double x2, y2, want;
    } cases[] = {{0, 10, 270}, {10, 0, 0}, {0, -10, 90}, {-10, 0, 180}, {0, 0, 0}, {10, -10, 45}, {10, 10, 315}};
    for (const Case& c : cases)
        EXPECT_NEAR(Motion_PointDirection(0, 0, c.x2, c.y2), c.want, 1e-4) << c.x2 << "," << c.y2;
    // The result is the shorter way round, without a sign: 350 and 10 are 20 apart across zero,
    // not 340. In the fourth case 730 wraps to 10 and -30 to 330, which leaves 40.
    EXPECT_EQ(Motion_AngleDifference(350, 10), 20);
    EXPECT_EQ(Motion_AngleDifference(0, 360), 0);
    EXPECT_EQ(Motion_AngleDifference(-90, 90), 180);
    EXPECT_EQ(Motion_AngleDifference(720 + 10, -30), 40);
    // Far-off and infinite angles do not hang.
    EXPECT_TRUE(std::isfinite(Motion_AngleDifference(1e300, 10)));
    // No value is expected for an infinite angle; the check is that the call returns.
    Motion_AngleDifference(std::numeric_limits<double>::infinity(), 10);
}

TEST(MotionHelpers, SettingsRaiseSmallValuesToOne)
{
    Motion_PotentialSettings(0, 0, 0, false);
    EXPECT_EQ(g_PotentialSettings.maxrot, 1);
    EXPECT_EQ(g_PotentialSettings.rotstep, 1);
    EXPECT_EQ(g_PotentialSettings.ahead, 1);
    EXPECT_FALSE(g_PotentialSettings.onspot);
    // A NaN is not greater than 1 either, so it must end up as 1 like a small value, while 5.5 has
    // to pass through unrounded.
    Motion_PotentialSettings(std::nan(""), 5.5, 2, true);
    EXPECT_EQ(g_PotentialSettings.maxrot, 1);
    EXPECT_EQ(g_PotentialSettings.rotstep, 5.5);
    // The settings are global and outlive the test, so they are put back to the values the fixture
    // below also uses.
    Motion_PotentialSettings(30, 10, 3, true);
}

namespace
{
// A small world with a current room and three objects that share one 10 x 10 sprite: object 0 is
// the mover, 1 the solid obstacle, 2 an obstacle that is not solid. The state it sets up is
// global, so TearDown has to undo it for the next test.
class MotionWorld : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        Error_DisplayEnabled = false;
        Object_Init();
        for (int i = 0; i < 3; ++i)
        {
            Object_Add();
            Object_Find(i)->m_spriteIndex = 0;
        }
        Object_Find(1)->SetSolid(true);
        box.m_numb = 1;
        box.m_width = box.m_height = 10;
        // The right and bottom edges are inclusive: 0 to 9 makes ten pixels.
        box.m_bboxRight = box.m_bboxBottom = 9;
        Sprite_Set(0, &box);
        Room_SetLastInstanceId(100000);
        room = new CRoom();
        Run_Room = room;
        Motion_PotentialSettings(30, 10, 3, true);
    }
    void TearDown() override
    {
        // Cleared first, so that the global does not point at a room that is being deleted.
        Run_Room = nullptr;
        room->FreeActiveInstances();
        delete room;
        Instance_DeleteAll();
        PtrArray_Clear(&g_InstanceChangeObject);
        PtrArray_Clear(&g_InstanceChangeDepth);
        Object_FreeEventLists();
        Object_FreeAll();
        Sprite_Set(0, nullptr);
        Motion_PotentialSettings(30, 10, 3, true);
        Error_DisplayEnabled = true;
    }
    CInstance* Make(int object, double x, double y) { return room->AddInstance(x, y, object); }

    CSprite box;
    CRoom* room = nullptr;
};
} // namespace

TEST_F(MotionWorld, IsFreeChoosesTheInstancesThatCount)
{
    CInstance* me = Make(0, 0, 0);
    Make(2, 20, 0); // not solid
    Make(1, 40, 0); // solid
    // At x 15 the mover covers 15 to 24 and meets only the instance at 20. With OBJECT_ALL the
    // last argument decides whether instances that are not solid count; with an object index only
    // that object's instances count, solid or not.
    EXPECT_TRUE(Motion_IsFree(me, 15, 0, OBJECT_ALL, false));
    EXPECT_FALSE(Motion_IsFree(me, 15, 0, OBJECT_ALL, true));
    EXPECT_TRUE(Motion_IsFree(me, 15, 0, 1, true));
    EXPECT_FALSE(Motion_IsFree(me, 15, 0, 2, false));
    EXPECT_FALSE(Motion_IsFree(me, 35, 0, OBJECT_ALL, false));
}

TEST_F(MotionWorld, LinearStep)
{
    CInstance* me = Make(0, 0, 0);
    // The goal is 10 away and the step 4, so one step ends at y 4 and the result is false.
    EXPECT_FALSE(Motion_LinearStep(me, 0, 10, 4, OBJECT_ALL, true));
    EXPECT_EQ(me->i_y, 4.0f);
    EXPECT_EQ(me->i_direction, 270.0f);
    EXPECT_TRUE(Motion_LinearStep(me, 0, 4, 4, OBJECT_ALL, true)); // already there
    // The goal 3 pixels away but blocked: reached, yet not moved.
    Make(1, 0, 15);
    EXPECT_TRUE(Motion_LinearStep(me, 0, 7, 4, OBJECT_ALL, false));
    EXPECT_EQ(me->i_y, 4.0f);
}

TEST_F(MotionWorld, LinearPathRecordsTheStepsAndRestoresTheInstance)
{
    CInstance* me = Make(0, 0, 0);
    me->SetDirection(123);
    CPath path;
    ASSERT_TRUE(Motion_LinearPath(me, &path, 10, 0, 4, OBJECT_ALL, false));
    // The start plus three steps; the last step is cut from 4 to the 2 pixels that remain, so the
    // path ends exactly on the goal.
    ASSERT_EQ(path.GetNumber(), 4);
    const float xs[] = {0, 4, 8, 10};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(path.GetPoint(i).x, xs[i]);
    EXPECT_EQ(me->i_x, 0.0f);
    EXPECT_EQ(me->i_direction, 123.0f);

    Make(1, 30, 0); // blocks from x 21 on
    EXPECT_FALSE(Motion_LinearPath(me, &path, 50, 0, 4, OBJECT_ALL, false));
    EXPECT_EQ(path.GetPoint(path.GetNumber() - 1).x, 20.0f);
    EXPECT_EQ(me->i_x, 0.0f);
    EXPECT_FALSE(Motion_LinearPath(me, &path, 50, 0, 0, OBJECT_ALL, false));
    EXPECT_FALSE(Motion_LinearPath(me, nullptr, 50, 0, 4, OBJECT_ALL, false));
}

TEST_F(MotionWorld, PotentialStepTurnsAwayFromAnObstacle)
{
    CInstance* me = Make(0, 0, 0);
    Make(1, 14, -8); // ahead to the right, reaching down to y 1
    me->SetDirection(0);
    EXPECT_FALSE(Motion_PotentialStep(me, 100, 0, 2, OBJECT_ALL, false));
    // Headings 0, 350 and 10 meet the obstacle three steps ahead; 340 is the
    // first that clears it (g - m is tried before g + m).
    EXPECT_FLOAT_EQ(me->i_direction, 340.0f);
    // One step of 2 at heading 340 moves x by about 1.88.
    EXPECT_GT(me->i_x, 1.0f);
    EXPECT_TRUE(Motion_IsFree(me, me->i_x, me->i_y, OBJECT_ALL, false));

    // Walled in with no turning allowed: no move; on the spot it turns by maxrot.
    CInstance* boxed = Make(0, 200, 200);
    // Each wall leaves a gap of 2 pixels, less than the step of 4.
    Make(1, 212, 200);
    Make(1, 188, 200);
    Make(1, 200, 212);
    Make(1, 200, 188);
    boxed->SetDirection(0);
    EXPECT_FALSE(Motion_PotentialStep(boxed, 300, 200, 4, OBJECT_ALL, false));
    EXPECT_EQ(boxed->i_x, 200.0f);
    EXPECT_EQ(boxed->i_direction, 30.0f);
    // Within one step of the goal: there in one move.
    EXPECT_TRUE(Motion_PotentialStep(me, me->i_x + 1, me->i_y, 2, OBJECT_ALL, false));
}

TEST_F(MotionWorld, PotentialPathReachesTheGoalOrGivesUp)
{
    CInstance* me = Make(0, 0, 0);
    // It covers y -3 to 6, right across the straight line to the goal, so the walk has to go round
    // it.
    Make(1, 40, -3);
    CPath path;
    ASSERT_TRUE(Motion_PotentialPath(me, &path, 100, 0, 3, 4, OBJECT_ALL, false));
    EXPECT_EQ(path.GetPoint(0).x, 0.0f);
    EXPECT_EQ(path.GetPoint(path.GetNumber() - 1).x, 100.0f);
    EXPECT_EQ(me->i_x, 0.0f);

    // An instance that cannot move at all: the walk ends, with false.
    CInstance* boxed = Make(0, 200, 200);
    Make(1, 211, 200);
    Make(1, 189, 200);
    Make(1, 200, 211);
    Make(1, 200, 189);
    EXPECT_FALSE(Motion_PotentialPath(boxed, &path, 400, 200, 4, 2, OBJECT_ALL, false));
    EXPECT_EQ(boxed->i_x, 200.0f);
    // With turning on the spot off the boxed instance does not even change its heading, and the
    // walk must still end. TearDown turns the setting on again.
    Motion_PotentialSettings(30, 10, 3, false);
    EXPECT_FALSE(Motion_PotentialPath(boxed, &path, 400, 200, 4, 2, OBJECT_ALL, false));
    EXPECT_FALSE(Motion_PotentialPath(me, &path, 100, 0, 3, 0.5, OBJECT_ALL, false));
}
