// The debug window's single step of a paused game acts on the room and game
// requests of its step as the main loop does: a player_run game turns into a
// quit, a restart leaves the game's random generator where it was, and a room
// change goes through the transition a script asked for. Run in-process on an
// empty game of two rooms.
#include "Code/Code_Code.h"
#include "Code/Code_Error.h"
#include "Object/Object_Class.h"
#include "Object/Object_Command.h"
#include "Object/Object_Event.h"
#include "Platform/Platform_Memory.h"
#include "Platform/Platform_Random.h"
#include "Room/Room_Class.h"
#include "Room/Room_Table.h"
#include "Run/Run_Game.h"
#include "Run/Run_Main.h"
#include "Run/Run_State.h"
#include "support/Support_Console.h"
#include "support/Support_EventKinds.h"
#include "support/Support_Game.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>

namespace
{
struct StepCase
{
    const char* name;
    const char* step;             // the object's step event
    std::function<void()> before; // what is set up besides
    std::function<void()> expect; // what holds after one debug step
};

class DebugStep : public ::testing::TestWithParam<StepCase>
{
  protected:
    void SetUp() override
    {
        zktest::EnsureRunnerNames();
        Error_DisplayEnabled = false;
        Error_Reset();
        Object_Init();
        Room_Init();
        Room_Add();
        Room_Add();
        Room_SetLastInstanceId(100000);
        saved = ReleaseConsole;
        ReleaseConsole = &output;
        g_RunState.drawingEnabled = false; // no device: no frame, no transition drawn
        Run_SetKeptRoomCount(Room_Count());
        StartRoom(0, false);
        g_Running = true;
        g_Paused = true;
    }
    void TearDown() override
    {
        EndGame();
        Run_SetKeptRoomCount(0);
        Run_Room = nullptr;
        Room_FreeAll();
        Object_FreeEventLists();
        Object_FreeAll();
        ZK_FREE(g_PendingGameName);
        g_PendingGameName = nullptr;
        ReleaseConsole = saved;
        Error_Reset();
        Error_DisplayEnabled = true;
        g_RunState = RunState{};
        g_Running = false;
        g_Paused = false;
    }

    CaptureConsole output;
    tagIConsole* saved = nullptr;
    std::string source;
};

TEST_P(DebugStep, ActsOnTheRequestAsTheMainLoopDoes)
{
    const StepCase& c = GetParam();
    const int object = Object_Add();
    source = c.step;
    CCode* code = new CCode(source.c_str(), false);
    ASSERT_TRUE(code->Compile("step")) << Code_ErrorText;
    CEvent* e = Object_Find(object)->GetOrCreateEvent(zktest::STEP, 0);
    e->m_pCode = code;
    e->m_pSource = "";
    Object_BuildEventLists();
    ASSERT_NE(Command_CreateInstance(object, 0, 0), nullptr);
    if (c.before) c.before();
    Run_DebugStep();
    c.expect();
}

// The C library's first draw after it is seeded as at start-up.
int FirstDrawAfterStartSeed()
{
    std::srand(2101988);
    const int first = std::rand();
    std::srand(1);
    return first;
}

INSTANTIATE_TEST_SUITE_P(
    Requests, DebugStep,
    ::testing::Values(StepCase{"PlayerRunGame", "x += 1;", [] { g_PendingGameName = ZK_STRDUP("next.win"); },
                               []
                               {
                                   EXPECT_FALSE(g_Running);
                                   EXPECT_EQ(g_RunState.requestCode, REQUEST_QUIT);
                               }},
                      StepCase{"Restart", "random_set_seed(7); random(1); game_restart();", nullptr,
                               [first = FirstDrawAfterStartSeed()]
                               {
                                   EXPECT_TRUE(g_Running);
                                   EXPECT_EQ(Random_GetSeed(), 7u); // not seeded again
                                   EXPECT_EQ(std::rand(), first);
                                   // The game has no room order: the new game ends at once.
                                   EXPECT_EQ(g_RunState.requestCode, REQUEST_END);
                               }},
                      StepCase{"RoomChange", "transition_kind = 21; room_goto(1);", nullptr,
                               []
                               {
                                   EXPECT_TRUE(g_Running);
                                   EXPECT_EQ(g_RunState.roomIndex, 1);
                                   EXPECT_EQ(g_RunState.requestCode, REQUEST_NONE);
                                   EXPECT_EQ(g_RunState.requestedTransition, 0); // taken by the room change
                               }}),
    [](const ::testing::TestParamInfo<StepCase>& info) { return std::string(info.param.name); });
} // namespace
