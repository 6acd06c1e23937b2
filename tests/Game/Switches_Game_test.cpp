// Whole games run with the switches of the command line, the options file and
// the game file's options: call tracing, the two error options, -noerrors,
// and resource names in code the runner compiles itself.
#include "support/GameFileWriter_Room.h"
#include "support/Support_Game.h"
#include "support/Support_EventKinds.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

using namespace zktest;

namespace
{
ObjectSource Object(const std::string& name, std::vector<EventSource> events)
{
    ObjectSource o;
    o.name = name;
    o.events = std::move(events);
    return o;
}

GameSource CallingGame()
{
    GameSource g =
        OneRoomGame({Object("obj_caller", {{CREATE, 0, "show_debug_message(twice(4)); game_end();"}})});
    g.scripts = {{"twice", "return argument0 * 2;"}};
    return g;
}

// The game's options with the given flags added to the defaults.
GameSource WithFlags(GameSource g, uint32_t flags)
{
    g.options.flags |= flags;
    return g;
}

constexpr uint32_t kAllErrorsFatal = 0x200000, kUnsetVariablesAreErrors = 0x400000;
const char kDialogRule[] = "___________________________________________"; // the code-error dialog's text
} // namespace

TEST(SwitchesGame, TraceFromTheCommandLineOrTheOptionsFile)
{
    std::vector<uint8_t> file = BuildGameOrFail(CallingGame());
    RunResult plain = RunGame(file);
    ExpectCleanExit(plain);
    EXPECT_EQ(plain.output, "8\n");
    EXPECT_EQ(plain.console.find("func call = "), std::string::npos) << plain.console;

    RunOptions fromSwitch;
    fromSwitch.extraArgs = {"-trace"};
    RunOptions fromIni;
    fromIni.extraFiles["options.ini"] = "[DEFAULT]\nTrace=1\n";
    for (const RunOptions& o : {fromSwitch, fromIni})
    {
        RunResult r = RunGame(file, o);
        ExpectCleanExit(r);
        EXPECT_EQ(r.output, "8\n");
        for (const char* line : {"script = ztl_Object_obj_caller_Create_0\n", "script call = twice\n",
                                 "func call = show_debug_message\n", "func call = game_end\n"})
            EXPECT_NE(r.console.find(line), std::string::npos) << line << "\n" << r.console;
    }
}

TEST(SwitchesGame, UnsetVariablesAreErrorsWhenTheGameSaysSo)
{
    GameSource g = OneRoomGame({Object(
        "obj_reader",
        {{CREATE, 0, "zz_set = 1; show_debug_message(zz_set); show_debug_message(zz); game_end();"}})});
    RunResult lenient = RunGame(BuildGameOrFail(g));
    ExpectCleanExit(lenient);
    EXPECT_EQ(lenient.output, "1\n0\n");

    RunResult strict = RunGame(BuildGameOrFail(WithFlags(g, kUnsetVariablesAreErrors)));
    EXPECT_FALSE(strict.timedOut);
    EXPECT_NE(strict.exitCode, 0) << strict.console;
    EXPECT_EQ(strict.output.rfind("1\nERROR!!! :: ", 0), 0u) << strict.output;
    EXPECT_NE(strict.output.find("Variable Get "), std::string::npos) << strict.output;
    EXPECT_NE(strict.output.find(".zz("), std::string::npos) << strict.output;
}

TEST(SwitchesGame, EveryErrorIsFatalWhenTheGameSaysSo)
{
    // ds_list_size of a list that does not exist is a non-fatal error: the
    // game goes on to its end, unless the option makes every error fatal.
    GameSource g =
        OneRoomGame({Object("obj_erring", {{CREATE, 0, "ds_list_size(99); show_debug_message('on');"},
                                           {STEP, 0, "show_debug_message('stepped'); game_end();"}})});
    RunResult lenient = RunGame(BuildGameOrFail(g));
    ExpectCleanExit(lenient);
    EXPECT_NE(lenient.output.find("Data structure with index does not exist."), std::string::npos);
    EXPECT_NE(lenient.output.find("on\nstepped\n"), std::string::npos) << lenient.output;

    RunResult fatal = RunGame(BuildGameOrFail(WithFlags(g, kAllErrorsFatal)));
    EXPECT_FALSE(fatal.timedOut);
    EXPECT_NE(fatal.exitCode, 0) << fatal.console;
    EXPECT_NE(fatal.output.find("Data structure with index does not exist."), std::string::npos);
    EXPECT_EQ(fatal.output.find("stepped"), std::string::npos) << fatal.output;
}

TEST(SwitchesGame, NoErrorsCoversOnlyTheStartBeforeTheOptionsAreRead)
{
    // The game's options turn the error display on again: an error while the
    // game runs still shows the dialog and the variable dumps.
    GameSource g =
        OneRoomGame({Object("obj_erring", {{CREATE, 0, "kept = 5; ds_list_size(99); game_end();"}})});
    RunOptions o;
    o.extraArgs = {"-noerrors"};
    RunResult r = RunGame(BuildGameOrFail(g), o);
    ExpectCleanExit(r);
    EXPECT_NE(r.console.find(kDialogRule), std::string::npos) << r.console;
    EXPECT_NE(r.output.find("Self Variables : \n"), std::string::npos) << r.output;
}

TEST(SwitchesGame, RoomNamesAreConstantsInCodeCompiledAtRunTime)
{
    // A game of source texts: the runner compiles the room creation code itself.
    GameFileWriter w;
    GameHeaderInfo header;
    header.roomOrder = {0, 1};
    w.AddHeader(header);
    w.AddOptions();
    RoomInfo first, second;
    first.name = "r_first";
    first.codeText = "show_debug_message(r_second + 100); show_debug_message(r_first); game_end();";
    second.name = "r_second";
    AddRooms(w, {first, second}, true, false);
    RunResult r = RunGame(w.Build());
    ExpectCleanExit(r);
    EXPECT_EQ(r.output, "101\n0\n");
}

TEST(SwitchesGame, ResourceNamesAndGlobalvarCompileAsTheRunnerReadsThem)
{
    // Object, room and time-line names read as their indices; a globalvar name
    // is the global of that name.
    GameSource g;
    g.objects = {Object("obj_b", {{CREATE, 0,
                                   "globalvar gv; gv = 42; show_debug_message(global.gv);"
                                   "show_debug_message(obj_a); show_debug_message(r_two);"
                                   "show_debug_message(tl_x);"
                                   "with (obj_a) show_debug_message('visited a');"
                                   "with (obj_b) show_debug_message('visited b'); game_end();"}}),
                 Object("obj_a", {})};
    g.timelines = {{"tl_w", {}}, {"tl_x", {}}};
    RoomSource one, two;
    one.name = "r_one";
    one.instances = {{0, 0, 0}}; // one obj_b, no obj_a
    two.name = "r_two";
    g.rooms = {one, two};
    RunResult r = RunGame(BuildGameOrFail(g));
    ExpectCleanExit(r);
    EXPECT_EQ(r.output, "42\n1\n1\n1\nvisited b\n");
}
