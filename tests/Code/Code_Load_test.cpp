// Bytecode from a game file is checked once at load; code that could not run
// safely stops the game before it starts.
#include "Code/VM_Exec.h"
#include "Code/VM_Instructions.h"
#include "Run/Run_Error.h"
#include "Run/Run_Main.h"
#include "Test_Functions.h"
#include "support/GameFileWriter.h"
#include "support/GameFileWriter_Room.h"
#include "support/Support_Game.h"
#include "support/RunnerProcess.h"
#include "support/Test_VM.h"

#include <gtest/gtest.h>
#include <cstdlib>
#include <string>

using namespace zktest;

namespace
{
// A game of one room whose creation code ends the game, with one more code
// entry of the given words.
std::vector<uint8_t> GameWithCode(const std::vector<uint32_t>& words)
{
    EnsureRunnerNames();
    GameFileWriter w;
    w.AddOneRoomHeader();
    w.AddCode("ztl_Object_obj_bad_Create_0", words);
    RoomInfo room;
    room.code = (int32_t)AddAssembledCode(w, "ztl_Room_room0_Create", "call.i game_end 0\npopz.v\n");
    AddRooms(w, {room});
    w.StringIndex("only string");
    return w.Build();
}

void ExpectRefused(const RunResult& r, const std::string& reason)
{
    EXPECT_NE(r.exitCode, 0);
    EXPECT_FALSE(r.timedOut);
    EXPECT_NE(r.console.find("Invalid code in ztl_Object_obj_bad_Create_0: " + reason), std::string::npos)
        << r.console;
    EXPECT_NE(r.console.find("Failed to load the game"), std::string::npos) << r.console;
    EXPECT_EQ(r.console.find("ERROR: AddressSanitizer"), std::string::npos);
    EXPECT_EQ(r.console.find("runtime error:"), std::string::npos);
    EXPECT_EQ(r.console.find("Run_Start"), std::string::npos);
}

// The runner's variable names registered for these games are dropped after
// each test: other tests of this program compile without them.
class CodeLoad : public ::testing::Test
{
  protected:
    void TearDown() override { ForgetRunnerVariables(); }
};
} // namespace

TEST_F(CodeLoad, ABranchOutsideTheCodeIsRefused)
{
    RunResult r = RunGame(GameWithCode({VM_MakeWord(eVM_PUSH, eVMT_Error, 0, 1), VM_MakeBranch(eVM_BT, 40)}));
    ExpectRefused(r, "branch leads outside the code (target 164) at offset 00000004");
}

TEST_F(CodeLoad, AStringIndexOutsideTheTableIsRefused)
{
    // The file's string table holds the code's name, the header's names and
    // the one string; index 50 lies beyond it.
    RunResult r = RunGame(GameWithCode(
        {VM_MakeWord(eVM_PUSH, eVMT_String, 0, 0), 50, VM_MakeWord(eVM_POPZ, eVMT_String, 0, 0)}));
    ExpectRefused(r, "string index 50 outside the string table");
}

TEST_F(CodeLoad, ADebuggerStopCarryingAnOperandIsRefused)
{
    // The stop resumes at its own word, so the operand would run as code.
    RunResult r =
        RunGame(GameWithCode({VM_MakeWord(eVM_BREAK, eVMT_Double, 0, 0), 0x9E000000u, 0xFFFFFFFFu}));
    ExpectRefused(r, "debugger stop with an operand at offset 00000000");
}

// The loop shape of compiled game code for a continue inside a switch inside
// a loop: the continue leaves the switch value on the stack. The code must
// load and run, and the values it leaves behind must never be taken for
// anything else.
TEST_F(CodeLoad, ContinueInsideASwitchLeavesItsValueBehindAndStillRuns)
{
    // i = 0; n = 0; while (i < 5) { i += 1; switch (i) { case 2: case 4: continue; } n += 1; }
    // show_debug_message(n); game_end();
    const char* source = R"(push.e 0
pop.v.i self.i
push.e 0
pop.v.i self.n
Repeat:
push.v self.i
push.e 5
slt.i.v
bf End
push.v self.i
push.e 1
add.i.v
pop.v.v self.i
push.v self.i
dup.v 0
push.e 2
seq.i.v
bt Clause
dup.v 0
push.e 4
seq.i.v
bt Clause
b SwitchEnd
Clause:
b Repeat
SwitchEnd:
popz.v
push.v self.n
push.e 1
add.i.v
pop.v.v self.n
b Repeat
End:
push.v self.n
call.i show_debug_message 1
popz.v
call.i game_end 0
popz.v
)";
    GameSource game = OneRoomGame({{"obj_loop", false, false, true, 0, -1, {{0, 0, "", 0}}}});
    game.addChunks = [&](GameFileWriter& w) { AddAssembledCode(w, "ztl_Object_obj_loop_Create_0", source); };
    RunResult r = RunGame(BuildGameOrFail(game));
    ExpectCleanExit(r);
    EXPECT_EQ(r.console.find("Invalid code"), std::string::npos) << r.console;
    EXPECT_EQ(r.output, "3\n");
}

TEST_F(CodeLoad, GoodCodeLoads)
{
    RunResult r = RunGame(GameWithCode(
        {VM_MakeWord(eVM_PUSH, eVMT_String, 0, 0), 0, VM_MakeWord(eVM_POPZ, eVMT_String, 0, 0)}));
    EXPECT_EQ(r.exitCode, 0) << r.console;
    EXPECT_EQ(r.console.find("Invalid code"), std::string::npos);
}

// The runner's sink after a fatal VM error: the report, the game marked as
// ended with exit code -1 (the main loop then ends it through the normal
// shutdown), and the runs stopped until the run ends. In a child process, since
// the game stays ended.
TEST(CodeLoadDeathTest, AFatalVMErrorEndsTheGameWithAFailure)
{
    vmtest::RegisterTestFunctions();
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            SValue r = RunAsm("push.i 1\npush.i 0\ndiv.i.i\nconv.i.v\n");
            (void)r;
            std::exit(Run_GameHalted() && !VM_RunsStopping() ? g_ExitCode & 0xFF : 0);
        },
        ::testing::ExitedWithCode(255), "DoDiv :: Divide by zero");
}
