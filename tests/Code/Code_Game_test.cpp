// Games written as script source, run through the real runner.
#include "support/GameFileWriter.h"
#include "support/GameFileObjects.h"
#include "support/GameFileWriter_Room.h"
#include "support/RunnerProcess.h"
#include "support/Support_CompileGame.h"
#include "support/Support_Game.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

using namespace zktest;

namespace
{
// Both ways of supplying scripts use this table, compiled chunks and plain source text. Together
// the scripts cover recursion, a global written from a script, and a continue that leaves a switch
// to reach the enclosing for loop.
const std::vector<ScriptSource> kScripts = {
    {"fib", "if (argument0 < 2) return argument0;\nreturn fib(argument0 - 1) + fib(argument0 - 2);"},
    {"greet", "var s;\ns = 'Hello, ' + argument0;\nglobal.last = s;\nreturn s;"},
    {"tally", "var i, t;\nt = 0;\nfor (i = 0; i < argument0; i += 1)\n{\n    switch (i mod 3)\n    {\n"
              "        case 0: continue;\n        default: t += fib(i);\n    }\n}\nreturn t;"},
};

// Checks only for sanitizer reports and a timeout. The exit code is left to the caller, because a
// game with a broken script must end with a nonzero code and still pass here. EXPECT is used so
// that the caller's own checks still run and print their output after a failure.
void ExpectCleanRun(const RunResult& r)
{
    EXPECT_EQ(r.console.find("AddressSanitizer"), std::string::npos) << r.console;
    EXPECT_EQ(r.console.find("runtime error"), std::string::npos) << r.console;
    EXPECT_FALSE(r.timedOut);
}
// The runner's variable names registered for these games are dropped after
// each test: the interpreter tests of this program compile without them.
class CompiledGame : public ::testing::Test
{
  protected:
    // GoogleTest calls this even when an ASSERT ends the test body early, so a failed test leaves
    // no names behind for the next one.
    void TearDown() override { ForgetRunnerVariables(); }
};
} // namespace

TEST_F(CompiledGame, ScriptSourceCompiledIntoTheCodeChunks)
{
    EnsureRunnerNames();
    GameFileWriter w;
    GameOptionsInfo options;
    // Constants are given as expression text, not values: GAME_SPEED has to come out as 60.
    options.constants = {{"GAME_SPEED", "30 * 2"}, {"TITLE", "\"Demo \" + \"game\""}};
    w.AddOneRoomHeader({}, options);
    GameCodeCompiler compiler(w);
    // tally calls fib, and the event code below calls greet and tally, so the scripts are declared
    // before any code is compiled.
    compiler.DeclareScripts(kScripts);
    ASSERT_TRUE(compiler.AddScriptChunk()) << compiler.Error();
    // An event code using the scripts, its variables and strings.
    ASSERT_GE(compiler.Compile("Object.player.Create",
                               "lives = 3; name = greet('player'); total = tally(10) + GAME_SPEED;"),
              0)
        << compiler.Error();
    RoomInfo room;
    // game_end lets the process finish by itself; without it the run would have no end of its own
    // to give an exit code.
    room.code = compiler.Compile("ztl_Room_room0_Create", "game_end();");
    ASSERT_GE(room.code, 0) << compiler.Error();
    AddRooms(w, {room});
    // Called after the last Compile, so that the room's code is included too.
    w.AddCodeChunks();
    RunResult r = RunGame(w.Build());
    ExpectCleanRun(r);
    EXPECT_EQ(r.exitCode, 0) << r.console;
    EXPECT_EQ(r.console.find("Error on load"), std::string::npos) << r.console;
    EXPECT_NE(r.console.find("Script_Prepare() \n"), std::string::npos) << r.console;
    EXPECT_NE(r.console.find("Finished PrepareGame()"), std::string::npos) << r.console;
}

TEST_F(CompiledGame, ScriptsGivenAsSourceTextCompileAtStart)
{
    GameFileWriter w;
    w.AddOneRoomHeader();
    GameCodeCompiler::AddSourceScriptChunk(w, kScripts);
    RoomInfo room;
    room.codeText = "game_end();";
    AddRooms(w, {room}, true, false);
    RunResult r = RunGame(w.Build());
    ExpectCleanRun(r);
    EXPECT_EQ(r.exitCode, 0) << r.console;
    EXPECT_NE(r.console.find("Finished PrepareGame()"), std::string::npos) << r.console;
}

TEST_F(CompiledGame, ACompileErrorInAScriptStopsTheGame)
{
    GameFileWriter w;
    w.AddHeader();
    w.AddOptions();
    // The error sits on the second line of the second script, so the report has to pick out both.
    // Position 10 counts from 1 and is the semicolon in "a = (1 + ;".
    GameCodeCompiler::AddSourceScriptChunk(w, {{"fine", "return 1;"}, {"broken", "var a;\na = (1 + ;"}});
    RunResult r = RunGame(w.Build());
    ExpectCleanRun(r);
    EXPECT_NE(r.exitCode, 0) << r.console;
    EXPECT_NE(r.output.find("COMPILATION ERROR in Script: broken\nError in code at line 2:\n   a = (1 + ;\n\n"
                            "at position 10: Unexpected symbol in expression."),
              std::string::npos)
        << r.output << r.console;
    EXPECT_NE(r.console.find("Failed to compile the scripts."), std::string::npos) << r.console;
}

TEST_F(CompiledGame, OldExecRunsSourceCodeThroughTheTree)
{
    // A game of source texts only: the room's creation code and the scripts
    // are compiled at start and, with -oldexec, run from their trees.
    GameFileWriter w;
    GameOptionsInfo options;
    options.constants = {{"GAME_SPEED", "30 * 2"}};
    w.AddOneRoomHeader({}, options);
    // word builds 'tree' with +=. sum skips multiples of 3: 1 + 2 + 4 + 5 + 7 + 8 = 27, and 27 +
    // GAME_SPEED prints as 87.
    GameCodeCompiler::AddSourceScriptChunk(
        w, {{"word", "var s;\ns = 'tr';\ns += 'ee';\nreturn s;"},
            {"sum", "var i, t;\nt = 0;\nfor (i = 0; i < 10; i += 1)\n{\n    switch (i mod 3)\n    {\n"
                    "        case 0: continue;\n        default: t += i;\n    }\n}\nreturn t;"}});
    RoomInfo room;
    room.codeText =
        "game_end();\nshow_debug_message('Hello, ' + word());\nshow_debug_message(sum() + GAME_SPEED);\n"
        "n = 'a';\nshow_debug_message(1 + n);\nshow_debug_message('not reached');";
    AddRooms(w, {room}, true, false);
    RunOptions run;
    run.extraArgs = {"-oldexec"};
    RunResult r = RunGame(w.Build(), run);
    ExpectCleanRun(r);
    // The run-time error is reported as a non-fatal error and the game goes on.
    EXPECT_EQ(r.output.rfind("Hello, tree\n", 0), 0u) << r.output << r.console;
    EXPECT_NE(r.output.find("Hello, tree\n"
                            "87\n"),
              std::string::npos)
        << r.output;
    EXPECT_NE(r.output.find("Error in code at line 5:\n   show_debug_message(1 + n);\n\nat position 24: "
                            "Wrong type of arguments to +."),
              std::string::npos)
        << r.output;
    // The error ends this piece of code, though not the game.
    EXPECT_EQ(r.output.find("not reached"), std::string::npos) << r.output;
}

TEST_F(CompiledGame, OldExecReadsNoLocalBeforeTheFirstAssignmentAndSkipsEmptyRoomCode)
{
    // An object's create event reads a declared local before any local is set;
    // the room has no creation code, so there is nothing to run for it.
    GameFileWriter w;
    w.AddOneRoomHeader();
    ObjectInfo o;
    o.name = "obj_reader";
    ObjectEventInfo create;
    // game_end is again first, ahead of the failing read. Position 20 is the u inside the call's
    // parentheses.
    create.source = "game_end();\nvar u;\nshow_debug_message(u);";
    o.events = {create};
    AddObjects(w, {o});
    RoomInfo room;
    RoomInstanceInfo inst;
    inst.id = 100001;
    room.instances = {inst};
    AddRooms(w, {room}, true, false);
    RunOptions run;
    run.extraArgs = {"-oldexec"};
    RunResult r = RunGame(w.Build(), run);
    ExpectCleanRun(r);
    EXPECT_NE(r.output.find("at position 20: Unknown variable u"), std::string::npos)
        << r.output << r.console;
    // Reading the unset local must give the ordinary unknown-variable report, not an internal
    // failure.
    EXPECT_EQ(r.output.find("Internal Error"), std::string::npos) << r.output;
}
