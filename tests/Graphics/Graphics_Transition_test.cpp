// Room transitions: the step count and script-transition tables, the capture
// of both rooms into surfaces, and two effects half-way drawn on the GL backend.
#include "Graphics_Fixture.h"
#include "Graphics/Graphics_Draw.h"
#include "Graphics/Graphics_Services.h"
#include "Graphics/Graphics_Surface.h"
#include "Graphics/Graphics_Transition.h"
#include "Run/Run_DrawRoom.h"
#include "support/Support_Console.h"
#include "support/Support_Game.h"
#include "support/Support_Golden.h"
#include "support/Support_GoldenGame.h"

#include <map>
#include <sstream>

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

namespace
{
std::vector<std::string> LinesStarting(const std::string& text, std::initializer_list<const char*> prefixes)
{
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        for (const char* p : prefixes)
            if (line.rfind(p, 0) == 0) out.push_back(line);
    return out;
}
} // namespace

// A script sets transition_kind and changes rooms: the room left is drawn
// once more into the first capture (its draw event runs with the change put
// aside), the new room is drawn into the second before its first step, and
// the effect takes steps + 1 presented frames. Without a kind nothing of this
// happens.
TEST(TransitionGame, ARoomChangePlaysTheKindAScriptAskedFor)
{
    using namespace zktest;
    auto game = [](bool ask)
    {
        std::string step = "n += 1; show_debug_message(\"step \" + string(room) + \" \" + string(n));"
                           "if (room == 0 && n == 2) { transition_steps = 4;";
        step += ask ? "transition_kind = 15;" : "";
        step += "show_debug_message(\"kind \" + string(transition_kind)); room_goto_next(); }"
                "if (room == 1 && n == 2) game_end();";
        ObjectSource walker{"obj_walker", false, false, true, 0, -1,
                            {{0, 0, "n = 0;"}, {3, 0, step}, {8, 0, "show_debug_message(\"draw \" + string(room));"}}};
        GameSource g;
        g.objects = {walker};
        g.rooms = {RoomSource{"room0", 60, 64, 48, false, "", {{0, 0, 0}}},
                   RoomSource{"room1", 60, 64, 48, false, "", {{0, 0, 0}}}};
        return BuildGameOrFail(g);
    };
    auto expectRun = [](const TempDir& dir, const RunResult& r, bool ask)
    {
        ExpectCleanExit(r);
        std::vector<std::string> expect = {"step 0 1", "draw 0", "step 0 2", "kind 0"};
        if (ask) expect.insert(expect.end(), {"draw 0", "draw 1"});
        expect.insert(expect.end(), {"step 1 1", "draw 1", "step 1 2"});
        EXPECT_EQ(LinesStarting(r.output, {"step", "draw", "kind"}), expect) << ask;
        const std::string debug = dir.Read("debug.txt");
        EXPECT_EQ(LinesStarting(debug, {"TF: 2.1"}).size(), ask ? 5u : 0u);
        EXPECT_EQ(debug.find("Unbalanced surface stack"), std::string::npos);
    };
    std::map<bool, size_t> presents;
    for (bool ask : {true, false})
    {
        TempDir dir;
        RunOptions o;
        o.extraArgs = {"-debugoutput", dir.Path() + "/debug.txt"};
        o.environment = {{"ZK_DEVICE", "recording"}, {"ZK_DEVICE_LOG", dir.Path() + "/device.log"}};
        expectRun(dir, RunGameIn(dir, game(ask), o), ask);
        presents[ask] = LinesStarting(dir.Read("device.log"), {"Present"}).size();
    }
    EXPECT_EQ(presents[true], presents[false] + 5);
    // The same on the GL device, with real surfaces behind the captures.
    if (!Golden_OffscreenDriver()) return;
    TempDir dir;
    RunOptions o;
    o.extraArgs = {"-debugoutput", dir.Path() + "/debug.txt"};
    o.environment = {{"SDL_VIDEODRIVER", "offscreen"}, {"ZK_DEVICE", "gl"}};
    expectRun(dir, RunGameIn(dir, game(true), o), true);
}
