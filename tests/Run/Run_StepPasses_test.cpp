// The step's passes that apply world rules, run in-process with sprites put
// into the sprite table (games cannot carry sprites yet): collision step-back
// and events, instances made and destroyed during a pass, and the outside-room
// and boundary tests.
#include "Code/Code_Code.h"
#include "Code/Code_Error.h"
#include "Object/Object_Class.h"
#include "Object/Object_Command.h"
#include "Object/Object_Event.h"
#include "Object/Object_Instance.h"
#include "Room/Room_Class.h"
#include "Room/Room_Table.h"
#include "Run/Run_Main.h"
#include "Run/Run_State.h"
#include "Run/Run_Step.h"
#include "Object/Object_Sprite.h"
#include "support/Support_Console.h"
#include "support/Support_Game.h"
#include "support/Support_EventKinds.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>

using zktest::CREATE, zktest::DESTROY, zktest::STEP, zktest::COLLISION, zktest::OTHER;

namespace
{
class StepPasses : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        zktest::EnsureRunnerNames();
        Error_DisplayEnabled = false;
        Error_Reset();
        Object_Init();
        // Sprite 0: a 10 x 10 box at the origin.
        box.m_numb = 1;
        box.m_width = box.m_height = 10;
        box.m_bboxRight = box.m_bboxBottom = 9;
        Sprite_Set(0, &box);
        Room_SetLastInstanceId(100000);
        room = new CRoom();
        room->m_width = 100;
        room->m_height = 100;
        Run_Room = room;
        g_RunState.requestCode = REQUEST_NONE;
        saved = ReleaseConsole;
        ReleaseConsole = &output;
    }
    void TearDown() override
    {
        ReleaseConsole = saved;
        Run_Room = nullptr;
        room->FreeActiveInstances();
        delete room;
        Instance_DeleteAll();
        PtrArray_Clear(&g_InstanceChangeObject);
        PtrArray_Clear(&g_InstanceChangeDepth);
        PtrArray_Clear(&g_InstanceChangeActivation);
        Object_FreeEventLists();
        Object_FreeAll();
        Sprite_Set(0, nullptr);
        Error_Reset();
        Error_DisplayEnabled = true;
        g_RunState.requestCode = REQUEST_NONE;
    }

    // A new object (its index) with the sprite, or none when sprite is -1.
    int AddObject(int sprite = 0, bool solid = false)
    {
        int index = Object_Add();
        Object_Find(index)->m_spriteIndex = sprite;
        Object_Find(index)->SetSolid(solid);
        return index;
    }
    // Gives the object a handler compiled from source.
    void On(int object, int type, int sub, const char* source)
    {
        texts.emplace_back(source);
        CCode* code = new CCode(texts.back().c_str(), false);
        ASSERT_TRUE(code->Compile(("handler" + std::to_string(texts.size())).c_str())) << Code_ErrorText;
        CEvent* e = Object_Find(object)->GetOrCreateEvent(type, sub);
        delete e->m_pCode;
        e->m_pCode = code;
        e->m_pSource = "";
    }
    CInstance* Make(int object, double x, double y)
    {
        Object_BuildEventLists();
        CInstance* i = Command_CreateInstance(object, x, y);
        EXPECT_NE(i, nullptr);
        return i;
    }
    // Runs steps and returns what the handlers printed.
    std::string Steps(int n)
    {
        Object_BuildEventLists();
        output.text.clear();
        for (int i = 0; i < n; ++i)
            DoAStep();
        return output.text;
    }

    CSprite box;
    CRoom* room = nullptr;
    CaptureConsole output;
    tagIConsole* saved = nullptr;
    std::deque<std::string> texts;
};
} // namespace

TEST_F(StepPasses, SolidCollisionStepsBackBeforeTheEventsAndAfterTheRetry)
{
    int mover = AddObject(), wall = AddObject(0, true);
    On(mover, COLLISION, wall, "show_debug_message('mover hit'); show_debug_message(x);");
    On(wall, COLLISION, mover, "show_debug_message('wall hit'); show_debug_message(other.x);");
    CInstance* a = Make(mover, 0, 0);
    CInstance* b = Make(wall, 12, 0);
    a->i_hspeed = 5;
    // The move to 5 meets the wall: both go back, the events run (the mover's
    // first, its pair being listed), both move once more, still meet, and go
    // back again.
    EXPECT_EQ(Steps(1), "mover hit\n0\nwall hit\n0\n");
    EXPECT_EQ(a->i_x, 0.0f);
    EXPECT_EQ(b->i_x, 12.0f);

    // Not solid: no step-back, the events see the positions after the move.
    b->i_solid = false;
    EXPECT_EQ(Steps(1), "mover hit\n5\nwall hit\n5\n");
    EXPECT_EQ(a->i_x, 5.0f);
    // Apart: no event.
    a->SetPosition(60, 60);
    EXPECT_EQ(Steps(1), "");
}

TEST_F(StepPasses, InstancesMadeOrDestroyedDuringAPass)
{
    // Objects 0 to 3; the step pass walks them in this order.
    int killer = AddObject(), victim = AddObject(), spawner = AddObject(), child = AddObject();
    On(killer, STEP, 0, "with (1) instance_destroy();");
    On(victim, STEP, 0, "show_debug_message('victim step');");
    On(victim, DESTROY, 0, "show_debug_message('victim destroyed');");
    On(spawner, CREATE, 0, "made = 0;");
    On(spawner, STEP, 1, "if (made == 0) { made = 1; instance_create(0, 0, 3); }");
    On(child, CREATE, 0, "show_debug_message('child create');");
    On(child, STEP, 1, "show_debug_message('child begin');");
    On(child, STEP, 0, "show_debug_message('child step');");
    On(child, STEP, 2, "show_debug_message('child end');");
    Make(killer, 0, 0);
    const int victimId = Make(victim, 0, 0)->i_id;
    Make(spawner, 0, 0);
    // The victim is destroyed before its turn in the step pass and gets no
    // step event. The child made in the begin-step pass misses that pass only.
    EXPECT_EQ(Steps(1), "child create\nvictim destroyed\nchild step\nchild end\n");
    EXPECT_EQ(Instance_Find(victimId), nullptr); // removed at the end of the step
    EXPECT_EQ(Steps(1), "child begin\nchild step\nchild end\n");
}

TEST_F(StepPasses, OutsideRoomOncePerExitAndBoundaryWhileCrossing)
{
    // One instance with the 10 x 10 sprite, one without (a point).
    int boxed = AddObject(), point = AddObject(-1);
    for (int o : {boxed, point})
    {
        On(o, OTHER, 0, "show_debug_message(name + ' outside'); show_debug_message(x);");
        On(o, OTHER, 1, "show_debug_message(name + ' boundary'); show_debug_message(x);");
    }
    On(boxed, CREATE, 0, "name = 'boxed'; hspeed = 15;");
    On(point, CREATE, 0, "name = 'point'; hspeed = 15;");
    Make(boxed, 80, 50);
    Make(point, 80, 50);
    // The room is 100 wide. At 95 the box (95 to 104) crosses the edge while
    // the point is inside; at 110 both are outside (once) and not inside; at
    // 125 only the boundary events run again.
    EXPECT_EQ(Steps(1), "boxed boundary\n95\n");
    EXPECT_EQ(Steps(1), "boxed outside\n110\npoint outside\n110\nboxed boundary\n110\npoint boundary\n110\n");
    EXPECT_EQ(Steps(1), "boxed boundary\n125\npoint boundary\n125\n");
}

// The animation ends when the index, taken as an integer, reaches the image
// count (it wraps back by the count) or falls below 0 (it wraps forward); an
// index beyond the integer range is the integer indefinite, below every count:
// it ends nothing and stays where it is.
TEST_F(StepPasses, AnimationEndAtTheLastImageAndNotForIndicesBeyondTheIntegerRange)
{
    box.m_numb = 4;
    const int object = AddObject();
    On(object, OTHER, 7, "show_debug_message('end');");
    struct Case
    {
        double index, speed;
        const char* printed; // over two steps
        float after;
    } cases[] = {
        {2.5, 1.0, "end\n", 0.5f},              // 3.5, then 4.5 wraps to 0.5
        {3.0, 1.0, "end\n", 1.0f},              // 4 wraps to 0, then 1
        {0.5, -1.0, "end\n", 2.5f},             // -0.5 wraps to 3.5, then 2.5
        {0.0, 0.0, "", 0.0f},                   // still
        {2147483648.0, 1.0, "", 2147483648.0f}, // 2^31
        {1e10, 1.0, "", 1e10f},                 // far beyond
        {4294967297.0, 1.0, "", 4294967296.0f}, // 2^32 + 1, 2^32 as f32
        {INFINITY, 1.0, "", INFINITY},          // moving
        {INFINITY, 0.0, "", INFINITY},          // still
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.index);
        CInstance* i = Make(object, 50, 50);
        i->i_imageindex = (float)c.index;
        i->i_imagespeed = (float)c.speed;
        EXPECT_EQ(Steps(2), c.printed);
        EXPECT_EQ(i->i_imageindex, c.after);
        Command_DestroyInstance(i);
        Steps(1);
    }
}
