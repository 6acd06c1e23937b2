// Room transitions: the step count and script-transition tables, the capture
// of both rooms into surfaces, and two effects half-way drawn on the GL backend.
#include "Graphics_Fixture.h"
#include "Graphics/Graphics_Draw.h"
#include "Graphics/Graphics_Services.h"
#include "Graphics/Graphics_Surface.h"
#include "Graphics/Graphics_Transition.h"
#include "Run/Run_DrawRoom.h"
#include "support/Support_Console.h"
#include "support/Support_Golden.h"

TEST(Transition, StepsAndScriptKinds)
{
    GR_Transition_FreeAll();
    EXPECT_EQ(GR_Transition_GetSteps(), 80);
    GR_Transition_SetSteps(0);
    EXPECT_EQ(GR_Transition_GetSteps(), 1);
    GR_Transition_SetSteps(12);
    EXPECT_EQ(GR_Transition_GetSteps(), 12);
    GR_Transition_Register(1000, "trans_mine", 3);
    EXPECT_EQ(GR_Transition_TableSize(), 2000);
    GR_Transition_Register(0, "ignored", 3);
    GR_Transition_Register(1000000, "ignored", 3);
    EXPECT_EQ(GR_Transition_TableSize(), 2000);
    ScopedDebugCapture capture;
    EXPECT_TRUE(TransFunctionExists(21));
    EXPECT_FALSE(TransFunctionExists(22));
    EXPECT_EQ(capture.console.text, "TransFunctionExists()\n");
    GR_Transition_FreeAll();
}

namespace
{
// Draws the "old room": a red field with a yellow block.
void OldRoom()
{
    GR_Draw_ClearAlpha(0x2020C0, 1);
    GR_Draw_SetColour(0x00FFFF);
    GR_Draw_Rectangle(10, 10, 40, 30, false);
}

class TransitionFrame : public GLFrame
{
  protected:
    void SetUp() override
    {
        GLFrame::SetUp();
        if (IsSkipped()) return;
        g_AppSurface = AppSurfaceState{};
        g_RoomDraw = RoomDrawState{};
        DrawState = DrawStateRecord{};
        GR_Draw_Init();
        GR_Surface_InstallHooks();
        GR_Transition_FreeAll();
        g_TransitionHooks.drawCurrentRoom = OldRoom;
    }
    void TearDown() override
    {
        g_TransitionHooks = TransitionHooks{};
        GR_Transition_FreeAll();
        GR_Surface_EmptyTargetStack();
        GR_Surface_FreeAll();
        GLFrame::TearDown();
    }
    // Starts the transition, draws the "new room" (a blue field with a green
    // disc) into its capture and draws the effect half-way.
    std::vector<uint8_t> HalfWay(int kind)
    {
        EXPECT_TRUE(GR_Transition_Start(kind));
        EXPECT_GE(GR_Transition_OldSurface(), 0);
        EXPECT_GE(GR_Transition_NewSurface(), 0);
        GR_Draw_ClearAlpha(0xC04020, 1);
        GR_Draw_SetColour(0x00C000);
        GR_Draw_Circle(60, 36, 14, false);
        EXPECT_TRUE(GR_Surface_ResetTarget());
        EXPECT_EQ(GR_Surface_StackDepth(), 0);
        GR_Transition_DrawStep(kind, 0.5);
        return Frame();
    }
};
} // namespace

TEST_F(TransitionFrame, PushLeftHalfWay)
{
    std::vector<uint8_t> f = HalfWay(15);
    ASSERT_FALSE(f.empty());
    std::string message;
    EXPECT_TRUE(zktest::Golden_Compare("transition_push_left", f.data(), kW, kH, &message)) << message;
}

TEST_F(TransitionFrame, InterlacedColumnsHalfWay)
{
    GR_Transition_SetSteps(8);
    std::vector<uint8_t> f = HalfWay(10);
    ASSERT_FALSE(f.empty());
    std::string message;
    EXPECT_TRUE(zktest::Golden_Compare("transition_interlaced", f.data(), kW, kH, &message)) << message;
}

TEST_F(TransitionFrame, FadeThroughBlackIsBlackHalfWay)
{
    std::vector<uint8_t> f = HalfWay(21);
    ASSERT_FALSE(f.empty());
    int lit = 0;
    for (size_t i = 0; i < f.size(); i += 4)
        if (f[i] > 1 || f[i + 1] > 1 || f[i + 2] > 1) ++lit;
    EXPECT_EQ(lit, 0);
}

TEST_F(TransitionFrame, FinishPlaysEveryStepAndFreesBothSurfaces)
{
    GR_Transition_SetSteps(1);
    ASSERT_TRUE(GR_Transition_Start(20));
    int before = GR_Surface_Count();
    ScopedDebugCapture capture;
    EXPECT_FALSE(GR_Transition_Finish());
    EXPECT_EQ(GR_Transition_OldSurface(), -1);
    EXPECT_EQ(GR_Surface_Count(), before - 2);
    EXPECT_EQ(GR_Surface_StackDepth(), 0);
    size_t frames = 0;
    for (size_t at = capture.console.text.find("TF: 2.1\n"); at != std::string::npos;
         at = capture.console.text.find("TF: 2.1\n", at + 1))
        ++frames;
    EXPECT_EQ(frames, 2u); // fractions 0 and 1
    // A kind that is not built in only ends the frame.
    ASSERT_TRUE(GR_Transition_Start(40));
    EXPECT_EQ(GR_Transition_OldSurface(), -1);
}
