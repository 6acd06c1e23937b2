// Stopping a running game from outside: a termination signal or a window
// close ends even a game stuck in a loop, as a quit does.
#include "support/GameFileObjects.h"
#include "support/GameFileWriter.h"
#include "support/Support_Game.h"
#include "support/Support_EventKinds.h"
#include "support/Support_XDisplay.h"

#include <gtest/gtest.h>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>

using namespace zktest;

// The loop never ends by itself; the signal (a termination signal, Ctrl+C
// or a closed terminal) ends it and the game ends as a quit does: its end
// event runs (and writes its file) and the exit code is 0.
TEST(GameStop, ATerminationSignalEndsAStuckGame)
{
    // A busy loop, and loops of sleeps that never come to a 4096th branch
    // (after a stop a sleep returns at once: a loop of them that ends runs
    // whole, one that never ends is cut after the stop's grace).
    for (const char* loop : {"var i; i = 0; while (true) { i += 1; }", "while (true) sleep(1000);",
                             "repeat (30) sleep(1000); show_debug_message(\"slept\");"})
        for (int signal : {SIGTERM, SIGINT, SIGHUP})
        {
            SCOPED_TRACE(loop);
            ObjectSource stuck{
                "obj_stuck",
                false,
                false,
                true,
                0,
                -1,
                {{STEP, 0, std::string("show_debug_message(\"looping\"); ") + loop},
                 {OTHER, 3, // game end
                  "var f; f = file_text_open_write(\"ended.txt\"); file_text_write_string(f, \"end\");"
                  "file_text_close(f);"}}};
            const std::vector<uint8_t> file = BuildGameOrFail(OneRoomGame({stuck}));
            TempDir dir;
            RunOptions options;
            options.whileRunning = [&](int pid, const std::string& console)
            {
                if (console.find("looping\n") == std::string::npos) return true;
                kill(pid, signal);
                return false;
            };
            RunResult r = RunGameIn(dir, file, options);
            // Without the stop request it never ends: ending before the run's
            // limit is the proof, whatever the machine's speed.
            EXPECT_FALSE(r.timedOut) << signal;
            EXPECT_EQ(r.exitCode, 0) << signal << "\n" << r.console;
            EXPECT_EQ(dir.Read("home/data/TestGame/ended.txt"), "end") << signal;
            const bool ends = std::string(loop).find("slept") != std::string::npos;
            EXPECT_EQ(Occurrences(r.output, "slept\n"), ends ? 1 : 0) << r.output;
        }
}

// After a termination signal the game's end events run as long as the
// runner makes progress (code that runs, a program they wait for), well past
// the few seconds the stop watch gives a runner that makes none. A game-end
// event that never ends and makes no progress (a loop of sleeps) ends the
// process a few seconds later with the watch's exit code, and the runner says
// why on the console, in the -output log and on standard error.
TEST(GameStop, TheEndEventsOfAStopRunWhileTheyMakeProgress)
{
    const struct
    {
        const char* name;
        const char* gameEnd;
        int exitCode;
        bool finished; // says "ge done"
    } cases[] = {
        {"never ends, makes no progress", "while (true) sleep(1000);", 124, false},
        {"runs code for 6 s", "var t; t = current_time; while (current_time - t < 6000) { }", 0, true},
        {"waits 6 s for programs", "repeat (3) execute_program(\"sleep\", \"2\", true);", 0, true},
    };
    const std::string said = "The stopped game made no progress for 5 seconds; the runner ends the process "
                             "(exit code 124).\n";
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        ObjectSource stuck{"obj_stuck",
                           false,
                           false,
                           true,
                           0,
                           -1,
                           {{STEP, 0, "show_debug_message(\"playing\");"},
                            {OTHER, 3, // game end
                             std::string("show_debug_message(\"ending\"); ") + c.gameEnd +
                                 " show_debug_message(\"ge done\");"}}};
        RunOptions options;
        bool sent = false;
        options.whileRunning = [&](int pid, const std::string& console)
        {
            if (console.find("playing\n") == std::string::npos) return true;
            kill(pid, SIGTERM);
            sent = true;
            return false;
        };
        const RunResult r = RunGame(BuildGameOrFail(OneRoomGame({stuck})), options);
        // The endless one never returns: ending before the run's limit is the proof.
        EXPECT_TRUE(sent);
        EXPECT_FALSE(r.timedOut);
        EXPECT_EQ(r.exitCode, c.exitCode) << r.console;
        EXPECT_NE(r.output.find("ending\n"), std::string::npos) << r.output;
        EXPECT_EQ(r.output.find("ge done\n") != std::string::npos, c.finished) << r.output;
        const bool ended = !c.finished;
        EXPECT_EQ(r.output.find(said) != std::string::npos, ended) << r.output;
        EXPECT_EQ(r.console.find("zentravik: " + said) != std::string::npos, ended) << r.console;
    }
}

// A fatal error ends the game with its own report and exit code 1, however
// long the end events it leads to take (a game end that sleeps 6 s): it is
// no stop, and the stop watch is not started; nor does it end the wait for a
// program the code after it starts. So for show_error(..., true) and for an
// error the game's option makes fatal.
TEST(GameStop, AFatalErrorIsNoStop)
{
    const struct
    {
        const char* name;
        const char* error;
        uint32_t flags; // of the game's options
    } cases[] = {
        {"show_error(..., true)", "show_error(\"broken\", true);", 0},
        {"an error made fatal by the game's option", "ds_list_size(99);", 0x200000},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        ObjectSource o{"obj_failing", false, false, true, 0, -1, {}};
        o.events = {{STEP, 0,
                     std::string("show_debug_message(\"playing\"); ") + c.error +
                         "execute_program(\"sleep\", \"1; : > done.txt\", true);"
                         "show_debug_message(\"waited \" + string(file_exists(\"done.txt\")));"},
                    {OTHER, 3, "show_debug_message(\"ending\"); repeat (3) sleep(2000); show_debug_message(\"ge done\");"}};
        GameSource game = OneRoomGame({o});
        game.options.flags |= c.flags;
        const RunResult r = RunGame(BuildGameOrFail(game));
        EXPECT_FALSE(r.timedOut);
        EXPECT_EQ(r.exitCode, 1) << r.console;
        EXPECT_EQ(Occurrences(r.output, "ge done\n"), 1) << r.output;
        EXPECT_EQ(Occurrences(r.output, "waited 1\n"), 1) << r.output;
        EXPECT_NE(r.output.find("ERROR!!! :: "), std::string::npos) << r.output;
        EXPECT_EQ(r.console.find("The stopped game"), std::string::npos) << r.console;
    }
}

// A fatal error raised in the end events ends that event only: the other
// instances' room ends and game ends still run, once each, whatever ended the
// game (game_end() or a termination signal); a later fatal error is silent,
// and the exit code is 1. Its report reaches standard error, after a stop
// too. For show_error(..., true) and for an error the game's option makes
// fatal, in the VM and in the tree.
TEST(GameStop, AFatalErrorInTheEndEventsEndsOnlyThatEvent)
{
    const char* const kShowError = "show_error(\"broken\", true);";
    const char* const kMadeFatal = "ds_list_size(99);"; // with the game's option
    const struct
    {
        const char* name;
        int event;         // the end event (other 5 or 3) of the first instance that raises
        const char* step;  // of the first instance, in the third frame
        bool signal;       // a termination signal once the game says "playing"
        const char* error; // kMadeFatal: with the option that makes every error fatal
    } cases[] = {
        {"room end after game_end()", 5, "game_end();", false, kShowError},
        {"game end after game_end()", 3, "game_end();", false, kMadeFatal},
        {"game end after a termination signal", 3, "show_debug_message(\"playing\");", true, kMadeFatal},
        {"game end after a termination signal, show_error", 3, "show_debug_message(\"playing\");", true,
         kShowError},
    };
    for (const auto& c : cases)
        for (const bool tree : {false, true})
        {
            SCOPED_TRACE(std::string(c.name) + ", " + c.error + (tree ? ", -oldexec" : ""));
            const std::string raise = std::string("if (n == 1) { ") + c.error + " }";
            ObjectSource o{"obj_ender", false, false, true, 0, -1, {}};
            o.events = {
                {CREATE, 0, "t = 0;"},
                {STEP, 0, std::string("t += 1; if (t == 3 && n == 1) { ") + c.step + " }"},
                {OTHER, 5,
                 "show_debug_message(\"room end \" + string(n));" + std::string(c.event == 5 ? raise : "")},
                {OTHER, 3,
                 "show_debug_message(\"game end \" + string(n));" + std::string(c.event == 3 ? raise : "") +
                     "if (n == 3) show_error(\"second\", true);"},
            };
            ObjectSource next{
                "obj_next", false, false, true, 0, -1, {{CREATE, 0, "show_debug_message(\"next\");"}}};
            GameSource game = OneRoomGame({o, next});
            game.rooms[0].instances = {{0, 0, 0, "n = 1;"}, {0, 0, 0, "n = 2;"}, {0, 0, 0, "n = 3;"}};
            RoomSource second = game.rooms[0];
            second.name = "room1";
            second.instances = {
                {1, 0, 0, "show_debug_message(\"next\");"}}; // its code runs whatever is pending
            game.rooms.push_back(second);
            if (c.error == kMadeFatal) game.options.flags |= 0x200000;
            game.sourceTexts = tree;
            RunOptions options;
            if (tree) options.extraArgs = {"-oldexec"};
            options.launcher = {"sh", "-c", "exec \"$@\" 2> err.txt", "sh"};
            if (c.signal)
                options.whileRunning = [](int pid, const std::string& console)
                {
                    if (console.find("playing\n") == std::string::npos) return true;
                    kill(pid, SIGTERM);
                    return false;
                };
            TempDir dir;
            const RunResult r = RunGameIn(dir, BuildGameOrFail(game), options);
            EXPECT_FALSE(r.timedOut);
            EXPECT_EQ(r.exitCode, 1) << r.console;
            for (const char* event : {"room end ", "game end "})
                for (const char* n : {"1", "2", "3"})
                    EXPECT_EQ(Occurrences(r.output, event + std::string(n) + "\n"), 1) << event << n << "\n"
                                                                                       << r.output;
            EXPECT_EQ(r.output.find("next"), std::string::npos) << r.output;
            // One report, the first.
            EXPECT_EQ(Occurrences(r.output, "ERROR!!! :: "), 1) << r.output;
            EXPECT_EQ(r.output.find("second"), std::string::npos) << r.output;
            const std::string err = dir.Read("err.txt");
            EXPECT_EQ(Occurrences(err, "ERROR in"), 1) << err;
            EXPECT_EQ(err.find("second"), std::string::npos) << err;
        }
}

// A fatal error in the room end of a room change leaves the change to be
// made: the other instances' room ends run, the next room is entered (its
// instances made, their create events and creation codes run, then its room
// start), and the game ends there before its first step, with the room end
// and game end of its instances; one report, on standard error too, and exit
// code 1. In the VM and in the tree, with the runner's own log written.
TEST(GameStop, AFatalErrorInTheRoomEndOfARoomChangeEntersTheNextRoom)
{
    for (const bool tree : {false, true})
    {
        SCOPED_TRACE(tree ? "-oldexec" : "the VM");
        ObjectSource a{"obj_a", false, false, true, 0, -1, {}};
        a.events = {
            {CREATE, 0, "t = 0;"},
            {STEP, 0, "t += 1; if (t == 2 && n == 1) room_goto(room1);"},
            {OTHER, 5,
             "show_debug_message(\"room end a \" + string(n)); if (n == 1) show_error(\"broken\", true);"},
            {OTHER, 3, "show_debug_message(\"game end a \" + string(n));"},
        };
        ObjectSource b{"obj_b", false, false, true, 0, -1, {}};
        b.events = {
            {CREATE, 0, "show_debug_message(\"create b\");"},
            {STEP, 0, "show_debug_message(\"step b\");"},
            {OTHER, 4, "show_debug_message(\"room start b\");"},
            {OTHER, 5, "show_debug_message(\"room end b\"); show_error(\"second\", true);"},
            {OTHER, 3, "show_debug_message(\"game end b\");"},
        };
        GameSource game = OneRoomGame({a, b});
        game.rooms[0].instances = {{0, 0, 0, "n = 1;"}, {0, 0, 0, "n = 2;"}};
        RoomSource second = game.rooms[0];
        second.name = "room1";
        second.instances = {{1, 0, 0, "show_debug_message(\"code b\");"}};
        game.rooms.push_back(second);
        game.sourceTexts = tree;
        RunOptions options;
        options.extraArgs = {"-debugoutput", "debug.txt"};
        if (tree) options.extraArgs.push_back("-oldexec");
        options.launcher = {"sh", "-c", "exec \"$@\" 2> err.txt", "sh"};
        TempDir dir;
        const RunResult r = RunGameIn(dir, BuildGameOrFail(game), options);
        EXPECT_FALSE(r.timedOut);
        EXPECT_EQ(r.exitCode, 1) << r.console;
        std::string lines;
        std::istringstream in(r.output);
        for (std::string line; std::getline(in, line);)
            for (const char* said :
                 {"room end ", "game end ", "create b", "code b", "room start b", "step b"})
                if (line.rfind(said, 0) == 0) lines += line + "|";
        EXPECT_EQ(lines, "room end a 1|room end a 2|create b|code b|room start b|room end b|game end b|")
            << r.output;
        EXPECT_EQ(Occurrences(r.output, "ERROR!!! :: "), 1) << r.output;
        const std::string err = dir.Read("err.txt");
        EXPECT_EQ(Occurrences(err, "ERROR in"), 1) << err;
        EXPECT_NE(err.find("broken"), std::string::npos) << err;
        EXPECT_EQ(err.find("second"), std::string::npos) << err;
        EXPECT_FALSE(dir.Read("debug.txt").empty());
    }
}

// Headless, a box shown after a stop answers at once as if cancelled, as on
// a desktop, and shows (prints) nothing: one that the rest of a room's set-up
// shows after a termination signal cut the splash's creation code, and one
// of the end events. Without a stop each would take its default answer (yes,
// the default text, the default file). In the VM and in the tree.
TEST(GameStop, HeadlessBoxesAfterAStopAnswerAsCancelled)
{
    const struct
    {
        const char* label;
        const char* call;
        const char* answer;
        const char* shown; // what a box shown headless prints
    } boxes[] = {
        {"question", "show_question(\"Delete the old save?\")", "0", "Delete the old save?"},
        {"action question", "action_if_question(\"Really delete?\")", "0", "Really delete?"},
        {"string", "get_string(\"Your name\", \"typed\")", "", "Your name"},
        {"integer", "get_integer(\"A number\", \"12\")", "0", "A number"},
        {"save name", "get_save_filename(\"Saves|*.sav\", \"slot.sav\")", "", "slot.sav"},
        {"open name", "get_open_filename(\"All|*.*\", \"present.txt\")", "", "present.txt"},
        {"message", "show_message(\"Goodbye\")", "1", "Goodbye"},
    };
    std::string asks;
    for (const auto& b : boxes)
        asks += std::string("show_debug_message(prefix + \"") + b.label + " \" + string(" + b.call + "));";
    ObjectSource asker{"obj_asker", false, false, true, 0, -1, {}};
    asker.events = {{CREATE, 0, "var prefix; prefix = \"create \";" + asks},
                    {OTHER, 3, "var prefix; prefix = \"end \";" + asks}};
    ObjectSource splash{"obj_splash", false, false, true, 0, -1, {}};
    GameSource game = OneRoomGame({splash, asker});
    game.rooms[0].instances = {{0, 0, 0, "show_debug_message(\"waiting\"); while (true) {}"}, {1, 0, 0}};
    for (const bool tree : {false, true})
    {
        SCOPED_TRACE(tree ? "-oldexec" : "VM");
        game.sourceTexts = tree;
        RunOptions options;
        if (tree) options.extraArgs = {"-oldexec"};
        options.extraFiles["present.txt"] = "here";
        options.whileRunning = [](int pid, const std::string& console)
        {
            if (console.find("waiting\n") == std::string::npos) return true;
            kill(pid, SIGTERM);
            return false;
        };
        const RunResult r = RunGame(BuildGameOrFail(game), options);
        EXPECT_FALSE(r.timedOut);
        EXPECT_EQ(r.exitCode, 0) << r.console;
        for (const auto& b : boxes)
        {
            for (const char* when : {"create ", "end "})
                EXPECT_EQ(Occurrences(r.output, when + std::string(b.label) + " " + b.answer + "\n"), 1)
                    << when << b.label << "\n"
                    << r.output;
            EXPECT_EQ(r.console.find(b.shown), std::string::npos) << b.shown << "\n" << r.console;
        }
    }
}

// The same under -oldexec: the tree interpreter's loops look at the stop as
// the VM's branches do (a game of source texts: the tree runs its code).
TEST(GameStop, ATerminationSignalEndsALoopOfTheTreeInterpreter)
{
    for (const char* loop : {"var i; i = 0; while (true) { i += 1; }", "while (true) sleep(1000);"})
    {
        SCOPED_TRACE(loop);
        GameFileWriter w;
        w.AddOneRoomHeader();
        RoomInfo room;
        room.codeText = std::string("show_debug_message(\"looping\"); ") + loop;
        AddRooms(w, {room}, true, false);
        RunOptions options;
        options.extraArgs = {"-oldexec"};
        options.whileRunning = [&](int pid, const std::string& console)
        {
            if (console.find("looping\n") == std::string::npos) return true;
            kill(pid, SIGTERM);
            return false;
        };
        RunResult r = RunGame(w.Build(), options);
        EXPECT_FALSE(r.timedOut);
        EXPECT_EQ(r.exitCode, 0) << r.console;
    }
}

namespace
{
// How a loop of the step event starts a nested run in each of its turns.
enum class NestedCall
{
    ScriptExecute, // script_execute(scr_inner): a run of the VM's own
    EventUser,     // event_user(0): the event's run
    TreeScript,    // scr_inner() under -oldexec: a run of the tree interpreter
};

// A game whose step event counts its turns in global.calls and starts a
// nested run in each, whose loop of `inner` turns adds one to global.total
// per turn; its loop makes `outer` turns (by default the most a repeat
// takes, over two thousand million: far more than a run's limit lets pass),
// then the game ends. It says "looping" and writes looping.txt in the save
// area as it begins, and says "end <calls> <total>" in its game-end event. A
// game of source texts under -oldexec, so that the tree runs all of its code.
std::vector<uint8_t> NestedLoopGame(NestedCall call, int inner, int outer = 2147483647)
{
    const std::string count =
        "var i; for (i = 0; i < " + std::to_string(inner) + "; i += 1) global.total += 1;";
    const std::string create = "global.calls = 0; global.total = 0;";
    const std::string step = "show_debug_message(\"looping\"); var f; f = "
                             "file_text_open_write(\"looping.txt\"); file_text_close(f);"
                             "repeat (" +
                             std::to_string(outer) + ") { global.calls += 1; " +
                             (call == NestedCall::ScriptExecute ? "script_execute(scr_inner);"
                              : call == NestedCall::EventUser   ? "event_user(0);"
                                                                : "scr_inner();") +
                             " } game_end();";
    // The end event's own loop passes several counted branches before it
    // says so: a request left over from the stop (a window close's queued
    // quit messages) must not cut it.
    const std::string end =
        "var k; k = 0; repeat (30000) k += 1;"
        "show_debug_message(\"end \" + string(global.calls) + \" \" + string(global.total));";
    if (call == NestedCall::TreeScript)
    {
        GameFileWriter w;
        w.AddOneRoomHeader();
        GameCodeCompiler::AddSourceScriptChunk(w, {{"scr_inner", count}});
        ObjectInfo o;
        o.name = "obj_looper";
        ObjectEventInfo e;
        e.type = CREATE, e.source = create;
        o.events.push_back(e);
        e.type = STEP, e.source = step;
        o.events.push_back(e);
        e.type = OTHER, e.sub = 3, e.source = end; // game end
        o.events.push_back(e);
        AddObjects(w, {o});
        RoomInfo room;
        RoomInstanceInfo instance;
        instance.id = 100001;
        room.instances = {instance};
        AddRooms(w, {room}, true, false);
        return w.Build();
    }
    ObjectSource o{
        "obj_looper", false, false, true, 0, -1, {{CREATE, 0, create}, {STEP, 0, step}, {OTHER, 3, end}}};
    if (call == NestedCall::EventUser) o.events.push_back({OTHER, 10, count}); // user event 0
    GameSource game = OneRoomGame({o});
    if (call == NestedCall::ScriptExecute) game.scripts = {{"scr_inner", count}};
    return BuildGameOrFail(game);
}

// The "end <calls> <total>" line of a run's output: false when missing.
bool EndCounts(const std::string& output, long long* calls, long long* total)
{
    const size_t at = output.find("end ");
    return at != std::string::npos && std::sscanf(output.c_str() + at, "end %lld %lld", calls, total) == 2;
}

const struct
{
    const char* name;
    NestedCall call;
    int inner;
    int signal; // what stops it in the signal's test
} kNestedLoops[] = {
    {"script_execute, 3 turns", NestedCall::ScriptExecute, 3, SIGTERM},
    {"script_execute, 4095 turns", NestedCall::ScriptExecute, 4095, SIGTERM},
    {"event_user, 3 turns", NestedCall::EventUser, 3, SIGHUP},
    {"event_user, 4095 turns", NestedCall::EventUser, 4095, SIGTERM},
    {"a script under -oldexec, 10 turns", NestedCall::TreeScript, 10, SIGTERM},
    {"a script under -oldexec, 4095 turns", NestedCall::TreeScript, 4095, SIGINT},
};

RunOptions NestedLoopOptions(NestedCall call)
{
    RunOptions options;
    if (call == NestedCall::TreeScript) options.extraArgs = {"-oldexec"};
    return options;
}
} // namespace

// A stop request seen at a branch inside a nested run (a script started by
// script_execute, a user event, a script of the tree interpreter) ends that
// run and every run it is nested in, up to the step event's own: the endless
// loop ends, the game's end event runs and the exit code is 0. Only the run
// that was under way when the stop came is cut short: every earlier call
// added its whole count.
TEST(GameStop, ATerminationSignalEndsALoopThatStartsNestedRuns)
{
    for (const auto& loop : kNestedLoops)
    {
        SCOPED_TRACE(std::string(loop.name) + ", signal " + std::to_string(loop.signal));
        RunOptions options = NestedLoopOptions(loop.call);
        options.whileRunning = [&](int pid, const std::string& console)
        {
            if (console.find("looping\n") == std::string::npos) return true;
            kill(pid, loop.signal);
            return false;
        };
        const RunResult r = RunGame(NestedLoopGame(loop.call, loop.inner), options);
        // Without the stop the loop runs to its end: ending before the run's
        // limit is the proof, whatever the machine's speed.
        EXPECT_FALSE(r.timedOut);
        EXPECT_EQ(r.exitCode, 0) << r.console;
        long long calls = 0, total = 0;
        if (!EndCounts(r.output, &calls, &total))
        {
            ADD_FAILURE() << "no end event\n" << r.output << r.console;
            continue;
        }
        EXPECT_GE(calls, 1);
        EXPECT_LE(total, calls * loop.inner);
        EXPECT_GE(total, (calls - 1) * loop.inner);
    }
}

// With no stop the polls cut no run short: a loop of the same nested runs
// over many 4096th branches ends by itself with every turn counted.
TEST(GameStop, NestedRunsGoOnOverTheirPollsWithoutAStop)
{
    for (const auto& loop : kNestedLoops)
    {
        SCOPED_TRACE(loop.name);
        const int calls = 100000 / (loop.inner + 2);
        const RunResult r =
            RunGame(NestedLoopGame(loop.call, loop.inner, calls), NestedLoopOptions(loop.call));
        ExpectCleanExit(r);
        EXPECT_NE(r.output.find("end " + std::to_string(calls) + " " +
                                std::to_string((long long)calls * loop.inner) + "\n"),
                  std::string::npos)
            << r.output;
    }
}

// Closing the window while such a loop runs (a window manager's close request
// on a virtual X display) ends it the same way, in the VM and in the tree;
// the quit messages the close leaves queued do not cut the end event's loop.
TEST(GameStop, ClosingTheWindowEndsALoopThatStartsNestedRuns)
{
    if (system("command -v xvfb-run > /dev/null 2>&1") != 0) GTEST_SKIP() << "no xvfb-run";
    for (NestedCall call : {NestedCall::ScriptExecute, NestedCall::TreeScript})
    {
        SCOPED_TRACE(call == NestedCall::ScriptExecute ? "script_execute" : "-oldexec");
        TempDir dir;
        RunOptions options = OnVirtualDisplay(NestedLoopOptions(call));
        // The GL driver keeps a few blocks until the process ends (see the GL tests).
        options.environment["ASAN_OPTIONS"] = "detect_leaks=0";
        options.launcher.push_back(ZK_CLOSEWINDOW);
        options.launcher.push_back(dir.Path() + "/home/data/TestGame/looping.txt");
        const RunResult r = RunGameIn(dir, NestedLoopGame(call, 100), options);
        EXPECT_FALSE(r.timedOut);
        EXPECT_EQ(r.exitCode, 0) << r.console;
        EXPECT_NE(r.console.find("asked 1 window(s) to close"), std::string::npos) << r.console;
        long long calls = 0, total = 0;
        if (!EndCounts(r.output, &calls, &total))
        {
            ADD_FAILURE() << "no end event\n" << r.output << r.console;
            continue;
        }
        EXPECT_LE(total, calls * 100);
        EXPECT_GE(total, (calls - 1) * 100);
    }
}

namespace
{
// A game whose code says "looping" and then loops until a termination signal
// stops it, and what its end events must show: lines the output holds the
// given number of times, and texts neither the output nor the console holds.
struct StoppedStepCase
{
    const char* name;
    GameSource game;
    std::vector<std::pair<std::string, int>> counted;
    std::vector<std::string> never;
};

const char* const kLoopForever = "show_debug_message(\"looping\"); while (true) {}";

// Its first instance loops in its first step; four later instances of the
// step pass each fill a 3,000-cell array and mark it done in theirs. Each
// says in its game-end event whether its array and mark agree.
GameSource LaterInstancesGame()
{
    ObjectSource looper{"obj_looper", false, false, true, 0, -1, {}};
    looper.events = {{STEP, 0, kLoopForever}};
    ObjectSource filler{"obj_filler", false, false, true, 0, -1, {}};
    filler.events = {
        {CREATE, 0, "cells = 0; filled = false;"},
        {STEP, 0, "if (!filled) { var i; for (i = 0; i < 3000; i += 1) cells[i] = i; filled = true; }"},
        {OTHER, 3, // game end
         "var n; n = array_length_1d(cells);"
         "if ((n == 0 && !filled) || (n == 3000 && filled)) show_debug_message(\"filler agrees\");"
         "else show_debug_message(\"filler torn \" + string(n));"},
    };
    GameSource game = OneRoomGame({looper, filler});
    for (int i = 0; i < 3; ++i)
        game.rooms[0].instances.push_back({1, 0, 0});
    return game;
}

// Its draw event sets a surface as the target and loops before it resets it.
GameSource SurfaceDrawGame()
{
    ObjectSource o{"obj_drawer", false, false, true, 0, -1, {}};
    o.events = {
        {CREATE, 0, "s = -1;"},
        {DRAW, 0,
         std::string("if (s < 0) s = surface_create(16, 16); surface_set_target(s);") + kLoopForever +
             "surface_reset_target();"},
        {OTHER, 3, "show_debug_message(\"game end\");"},
    };
    return OneRoomGame({o});
}

// Its step asks for a restart (once: health keeps its value over one), then loops.
GameSource RestartThenLoopGame()
{
    ObjectSource o{"obj_restarter", false, false, true, 0, -1, {}};
    o.events = {
        {CREATE, 0, "show_debug_message(\"create\");"},
        {OTHER, 2, "show_debug_message(\"game start\");"},
        {STEP, 0, std::string("if (health == 100) { health = 99; game_restart();") + kLoopForever + "}"},
        {OTHER, 3, "show_debug_message(\"game end\");"},
    };
    return OneRoomGame({o});
}

// Its step asks for the second room, whose instance says so, then loops; it
// goes along (persistent) and says its game end there.
GameSource RoomChangeThenLoopGame()
{
    ObjectSource mover{"obj_mover", true, false, true, 0, -1, {}};
    mover.events = {{STEP, 0, std::string("room_goto(room1);") + kLoopForever},
                    {OTHER, 3, "show_debug_message(\"game end\");"}};
    ObjectSource arrival{"obj_arrival", false, false, true, 0, -1, {}};
    arrival.events = {{CREATE, 0, "show_debug_message(\"room1 create\");"}};
    GameSource game = OneRoomGame({mover, arrival});
    game.rooms[0].instances.pop_back();
    RoomSource second = game.rooms[0];
    second.name = "room1";
    second.instances = {{1, 0, 0}};
    game.rooms.push_back(second);
    return game;
}
} // namespace

// A cut after a stop's grace ends only the run it fell in: the rest of that
// frame runs as it would (later instances' steps: none left half done), a
// draw event cut between surface_set_target and surface_reset_target brings
// no report the game did not cause, a restart the stopped step asked for is
// not made (its end events run once), and a room change it asked for is
// made: the game ends in the next room.
TEST(GameStop, ACutEndsOnlyTheRunItFellIn)
{
    const StoppedStepCase cases[] = {
        {"later instances of the step", LaterInstancesGame(), {{"filler agrees\n", 4}}, {"filler torn"}},
        {"a draw event with a surface set", SurfaceDrawGame(), {{"game end\n", 1}}, {"Unbalanced", "ERROR"}},
        {"game_restart in the stopped step",
         RestartThenLoopGame(),
         {{"create\n", 1}, {"game start\n", 1}, {"game end\n", 1}},
         {}},
        {"room_goto in the stopped step",
         RoomChangeThenLoopGame(),
         {{"room1 create\n", 1}, {"game end\n", 1}},
         {}},
    };
    for (const StoppedStepCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        RunOptions options;
        options.whileRunning = [&](int pid, const std::string& console)
        {
            if (console.find("looping\n") == std::string::npos) return true;
            kill(pid, SIGTERM);
            return false;
        };
        const RunResult r = RunGame(BuildGameOrFail(c.game), options);
        EXPECT_FALSE(r.timedOut);
        EXPECT_EQ(r.exitCode, 0) << r.console;
        for (const auto& [line, times] : c.counted)
            EXPECT_EQ(Occurrences(r.output, line), times) << line << "\n" << r.output;
        for (const std::string& text : c.never)
        {
            EXPECT_EQ(r.output.find(text), std::string::npos) << r.output;
            EXPECT_EQ(r.console.find(text), std::string::npos) << r.console;
        }
    }
}

namespace
{
// Its game-end event says "ending" and writes ending.txt, waits until the
// test has written go.txt into the save area (the requests are sent
// meanwhile), then counts to 20,000 and says so. Stopped by a signal in a
// loop of its step, or ended by game_end() in it.
GameSource WaitingGameEndGame(bool loop)
{
    ObjectSource o{"obj_ender", false, false, true, 0, -1, {}};
    o.events = {
        {STEP, 0, loop ? kLoopForever : "show_debug_message(\"looping\"); game_end();"},
        {OTHER, 3,
         "show_debug_message(\"ending\"); var f; f = file_text_open_write(\"ending.txt\"); "
         "file_text_close(f);"
         "while (!file_exists(\"go.txt\")) {} var n; n = 0; repeat (20000) n += 1;"
         "show_debug_message(\"game end done \" + string(n));"},
    };
    return OneRoomGame({o});
}
} // namespace

// Once the end events have begun no request cuts them: a hang-up after the
// termination signal (a logout from a terminal), Ctrl+C twice, or a
// termination signal (or three) during the end events of an ordinary
// game_end(). They run to their end and the exit code is 0.
TEST(GameStop, RequestsDuringTheEndEventsCutNothing)
{
    const struct
    {
        const char* name;
        int first; // 0: the game ends itself
        std::vector<int> later;
    } cases[] = {
        {"SIGTERM, then SIGHUP", SIGTERM, {SIGHUP}},
        {"Ctrl+C twice", SIGINT, {SIGINT}},
        {"game_end(), then SIGTERM", 0, {SIGTERM}},
        {"game_end(), then SIGTERM three times", 0, {SIGTERM, SIGTERM, SIGTERM}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        TempDir dir;
        RunOptions options;
        bool sent = false;
        options.whileRunning = [&](int pid, const std::string& console)
        {
            if (c.first != 0 && !sent && console.find("looping\n") != std::string::npos)
            {
                kill(pid, c.first);
                sent = true;
            }
            if (console.find("ending\n") == std::string::npos) return true;
            for (int signal : c.later)
                kill(pid, signal);
            dir.Write("home/data/TestGame/go.txt", "");
            return false;
        };
        const RunResult r = RunGameIn(dir, BuildGameOrFail(WaitingGameEndGame(c.first != 0)), options);
        EXPECT_FALSE(r.timedOut);
        EXPECT_EQ(r.exitCode, 0) << r.console;
        EXPECT_EQ(Occurrences(r.output, "game end done 20000\n"), 1) << r.output << r.console;
    }
}

namespace
{
// A persistent instance starts a transition of the most steps there are (far
// longer than any run's limit) into the second room; that room's start event,
// which comes before the transition's frames, says so on the console and in
// a file in the save area. The game's end writes another file.
GameSource EndlessTransitionGame()
{
    ObjectSource o{"obj_mover", true, false, true, 0, -1, {}};
    o.events = {
        {STEP, 0,
         "if (room == room0) { transition_kind = 20; transition_steps = 2147483647;"
         "  show_debug_message(transition_steps); room_goto(room1); }"},
        {OTHER, 4, // room start
         "if (room == room1) { show_debug_message(\"transition\");"
         "  var f; f = file_text_open_write(\"transition.txt\"); file_text_close(f); }"},
        {OTHER, 3, // game end
         "var f; f = file_text_open_write(\"ended.txt\"); file_text_write_string(f, \"end\");"
         "file_text_close(f);"},
    };
    GameSource game = OneRoomGame({o}, 30);
    RoomSource second = game.rooms[0];
    second.name = "room1";
    second.instances.clear();
    game.rooms.push_back(second);
    for (RoomSource& r : game.rooms)
        r.width = 64, r.height = 48;
    game.windowWidth = 64;
    game.windowHeight = 48;
    return game;
}
} // namespace

// Every frame of a transition handles the window's messages and stop requests
// as any frame does: a termination signal ends the game within a frame, its
// end event runs and the exit code is 0.
TEST(GameStop, ATerminationSignalEndsATransition)
{
    TempDir dir;
    RunOptions options;
    options.whileRunning = [&](int pid, const std::string& console)
    {
        if (console.find("transition\n") == std::string::npos) return true;
        kill(pid, SIGTERM);
        return false;
    };
    RunResult r = RunGameIn(dir, BuildGameOrFail(EndlessTransitionGame()), options);
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.exitCode, 0) << r.console;
    EXPECT_NE(r.output.find("2147483647\n"), std::string::npos) << r.output;
    EXPECT_EQ(dir.Read("home/data/TestGame/ended.txt"), "end");
}

// Closing the window during a transition (a window manager's close request on
// a virtual X display) ends the game the same way.
TEST(GameStop, ClosingTheWindowEndsATransition)
{
    if (system("command -v xvfb-run > /dev/null 2>&1") != 0) GTEST_SKIP() << "no xvfb-run";
    TempDir dir;
    RunOptions options = OnVirtualDisplay();
    // The GL driver keeps a few blocks until the process ends (see the GL tests).
    options.environment["ASAN_OPTIONS"] = "detect_leaks=0";
    options.launcher.push_back(ZK_CLOSEWINDOW);
    options.launcher.push_back(dir.Path() + "/home/data/TestGame/transition.txt");
    RunResult r = RunGameIn(dir, BuildGameOrFail(EndlessTransitionGame()), options);
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.exitCode, 0) << r.console;
    EXPECT_NE(r.console.find("asked 1 window(s) to close"), std::string::npos) << r.console;
    EXPECT_EQ(dir.Read("home/data/TestGame/ended.txt"), "end");
}

// A game waiting for a program it started (execute_program with wait; its
// command line goes to the shell, which here writes its process id, away
// from the runner's standard streams) waits for it through a stop: the code
// after the call relies on what it did. A termination signal or the window's
// close is taken once the program has ended (a second later, its file
// written), and the game then ends as from any frame, with its end event and
// exit code 0. Ctrl+C or a closed terminal sent to the runner alone ends
// the program: one that sleeps ten minutes ends soon, and so does the wait.
// No program is left running.
TEST(GameStop, AProgramTheGameWaitsForIsWaitedForThroughAStop)
{
    const bool haveDisplay = system("command -v xvfb-run > /dev/null 2>&1") == 0;
    const struct
    {
        int signal;         // 0: the window's close button
        const char* then;   // what the program does once its process id is written
        const char* waited; // what the step says after the wait
    } cases[] = {
        {SIGTERM, "sleep 1; : > done.txt", "waited 1"},
        {0, "sleep 1; : > done.txt", "waited 1"},
        {SIGINT, "exec sleep 600", "waited 0"},
        {SIGHUP, "exec sleep 600", "waited 0"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.signal);
        if (c.signal == 0 && !haveDisplay)
        {
            std::printf("[ SKIPPED  ] a close request: no xvfb-run\n");
            continue;
        }
        ObjectSource o{"obj_waiter", false, false, true, 0, -1, {}};
        o.events = {
            {CREATE, 0, "n = 0;"},
            {STEP, 0,
             std::string("n += 1; if (n == 3) { show_debug_message(\"waiting\");"
                         " execute_program(\"true\", \"; exec </dev/null >/dev/null 2>&1; echo $$ > prog.tmp;"
                         " mv prog.tmp prog.pid; ") +
                 c.then +
                 "\", true); show_debug_message(\"waited \" + string(file_exists(\"done.txt\"))); }"},
            {OTHER, 3, // game end
             "var f; f = file_text_open_write(\"ended.txt\"); file_text_write_string(f, \"end\");"
             "file_text_close(f);"},
        };
        const std::vector<uint8_t> file = BuildGameOrFail(SmallWindowGame({o}));
        TempDir dir;
        std::unique_ptr<VirtualDisplay> display;
        RunOptions options;
        if (c.signal == 0)
        {
            display = std::make_unique<VirtualDisplay>(dir, 640, 480);
            options = DesktopRunOptions(dir, *display);
            options.launcher.insert(options.launcher.end(), {ZK_CLOSEWINDOW, dir.Path() + "/prog.pid"});
        }
        else
            options.whileRunning = [&](int pid, const std::string&)
            {
                if (dir.Read("prog.pid").empty()) return true;
                kill(pid, c.signal);
                return false;
            };
        const RunResult r = RunGameIn(dir, file, options);
        const int program = std::atoi(dir.Read("prog.pid").c_str());
        EXPECT_FALSE(r.timedOut) << r.console;
        EXPECT_EQ(r.exitCode, 0) << r.console;
        if (c.signal == 0)
        {
            EXPECT_NE(r.console.find("asked 1 window(s) to close"), std::string::npos) << r.console;
        }
        EXPECT_EQ(Occurrences(r.output, std::string(c.waited) + "\n"), 1) << r.output;
        EXPECT_EQ(dir.Read("home/data/TestGame/ended.txt"), "end");
        ASSERT_GT(program, 0) << r.console;
        EXPECT_NE(kill(program, 0), 0) << "the program was left running";
        kill(program, SIGKILL);
    }
}

namespace
{
// A game that waits in a modal dialog in its third step, then says what the
// dialog answered; its end event writes a file.
struct WaitingDialog
{
    const char* name;
    const char* call;   // the expression that shows the dialog
    const char* title;  // the dialog window's
    int windows;        // windows of that title while it waits (the game's own has the caption)
    const char* answer; // printed after it: as if cancelled
    bool chooser;       // the desktop's file chooser (zenity)
};

const WaitingDialog kWaitingDialogs[] = {
    {"show_message", "show_message(\"waiting\")", "Dialog game", 2, "answered 1", false},
    {"show_question", "show_question(\"waiting?\")", "Dialog game", 2, "answered 0", false},
    {"a non-fatal error's dialog", "ds_list_size(99)", "Code Error", 1, "answered 0", false},
    {"get_string", "get_string(\"waiting\", \"typed\")", "Dialog game", 2, "answered ", false},
    {"get_open_filename", "get_open_filename(\"All|*.*\", \"\")", "Open", 1, "answered ", true},
};

GameSource WaitingDialogGame(const WaitingDialog& d)
{
    ObjectSource o{"obj_asker", false, false, true, 0, -1, {}};
    o.events = {
        {CREATE, 0, "n = 0; window_set_caption(\"Dialog game\");"},
        {STEP, 0,
         std::string("n += 1; if (n == 3) { show_debug_message(\"asking\"); var a; a = ") + d.call +
             "; show_debug_message(\"answered \" + string(a)); }"},
        {OTHER, 3, // game end
         "var f; f = file_text_open_write(\"ended.txt\"); file_text_write_string(f, \"end\");"
         "file_text_close(f);"},
    };
    GameSource game = SmallWindowGame({o});
    return game;
}

// Windows of the title on the display.
int WindowsTitled(const VirtualDisplay& display, const std::string& title)
{
    const std::string tree = display.Run("xwininfo -root -tree"), named = "\"" + title + "\":";
    int n = 0;
    for (size_t at = tree.find(named); at != std::string::npos; at = tree.find(named, at + 1))
        ++n;
    return n;
}
} // namespace

// A termination signal, a closed terminal (SIGHUP) or a window manager's
// close request while the game waits in a modal dialog (a message, a
// question, a non-fatal error's dialog, a text input, the file chooser where
// zenity is installed) on an X server with fonts: the dialog goes as if
// cancelled, the game goes on to the end of its step and ends as from any
// frame, with its end event and exit code 0. Without it the game waits for an
// answer for ever: ending before the run's limit is the proof.
TEST(GameStop, AQuitRequestEndsAWaitingDialog)
{
    if (system("command -v xvfb-run > /dev/null 2>&1") != 0) GTEST_SKIP() << "no xvfb-run";
    const struct
    {
        const char* name;
        const char* launcherSwitch; // closewindow's
        const char* said;
    } requests[] = {
        {"a termination signal", "-term", "sent the termination signal"},
        {"a closed terminal", "-hup", "sent the hang-up signal"},
        {"a close request", nullptr, "asked "},
    };
    const bool haveChooser = system("command -v zenity > /dev/null 2>&1") == 0;
    for (const WaitingDialog& d : kWaitingDialogs)
        for (const auto& q : requests)
        {
            SCOPED_TRACE(std::string(d.name) + ", " + q.name);
            if (d.chooser && !haveChooser)
            {
                std::printf("[ SKIPPED  ] %s: zenity is not installed\n", d.name);
                break;
            }
            TempDir dir;
            VirtualDisplay display(dir, 640, 480);
            RunOptions options = DesktopRunOptions(dir, display);
            const std::string marker = dir.Path() + "/dialog-shown";
            options.launcher.push_back(ZK_CLOSEWINDOW);
            if (q.launcherSwitch) options.launcher.push_back(q.launcherSwitch);
            options.launcher.push_back(marker);
            // The request goes once the dialog's window is there.
            options.whileRunning = [&](int, const std::string& console)
            {
                if (console.find("asking\n") == std::string::npos) return true;
                if (WindowsTitled(display, d.title) < d.windows) return true;
                dir.Write("dialog-shown", "");
                return false;
            };
            const RunResult r = RunGameIn(dir, BuildGameOrFail(WaitingDialogGame(d)), options);
            if (r.console.find("closewindow: the program ended before the marker") != std::string::npos &&
                r.output.find("answered") != std::string::npos)
                GTEST_SKIP() << "the X server shows no dialog (no fonts):\n" << r.console;
            EXPECT_FALSE(r.timedOut) << r.console;
            EXPECT_EQ(r.exitCode, 0) << r.console;
            EXPECT_NE(r.console.find(std::string("closewindow: ") + q.said), std::string::npos) << r.console;
            EXPECT_NE(r.output.find(std::string(d.answer) + "\n"), std::string::npos) << r.output;
            EXPECT_EQ(dir.Read("home/data/TestGame/ended.txt"), "end");
        }
}

namespace
{
// A game whose end events each open the same dialog after a stop: the
// room-end event of its first instance (which destroys the second, whose
// destroy event opens it too) and its game-end event; each says what the
// dialog answered.
GameSource EndEventDialogsGame(const char* call)
{
    const std::string say = std::string("\" + string(") + call + "));";
    ObjectSource first{"obj_first", false, false, true, 0, -1, {}};
    first.events = {
        {CREATE, 0, "n = 0; window_set_caption(\"Dialog game\");"},
        {STEP, 0, "n += 1; if (n == 3) show_debug_message(\"playing\");"},
        {OTHER, 5, // room end
         "show_debug_message(\"room end " + say + " with (obj_second) instance_destroy();"},
        {OTHER, 3, // game end
         "show_debug_message(\"game end " + say},
    };
    ObjectSource second{"obj_second", false, false, true, 0, -1, {}};
    second.events = {{DESTROY, 0, "show_debug_message(\"destroy " + say}};
    GameSource game = SmallWindowGame({first, second});
    return game;
}
} // namespace

// A stop request (a termination signal, Ctrl+C, a closed terminal) ends the
// frame loop; the game's end events then run in full, and a dialog they open
// (a goodbye message, a question, a text input, a non-fatal error's dialog,
// the file chooser) answers at once as if cancelled instead of waiting for a
// player who asked the game to end. Without it the run waits in the first
// dialog until closewindow gives up on it.
TEST(GameStop, DialogsOfTheEndEventsAnswerAtOnceAfterAStop)
{
    if (system("command -v xvfb-run > /dev/null 2>&1") != 0) GTEST_SKIP() << "no xvfb-run";
    const bool haveChooser = system("command -v zenity > /dev/null 2>&1") == 0;
    const struct
    {
        const char* call;
        const char* answer; // as if cancelled
        const char* launcherSwitch;
        bool chooser;
    } cases[] = {
        {"show_message(\"goodbye\")", "1", "-term", false},
        {"show_question(\"goodbye?\")", "0", "-term", false},
        {"show_question(\"goodbye?\")", "0", "-int", false},
        {"show_question(\"goodbye?\")", "0", "-hup", false},
        {"get_string(\"goodbye\", \"typed\")", "", "-term", false},
        {"ds_list_size(99)", "0", "-term", false},
        {"get_open_filename(\"All|*.*\", \"\")", "", "-term", true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::string(c.call) + " " + c.launcherSwitch);
        if (c.chooser && !haveChooser)
        {
            std::printf("[ SKIPPED  ] %s: zenity is not installed\n", c.call);
            continue;
        }
        TempDir dir;
        VirtualDisplay display(dir, 640, 480);
        RunOptions options = DesktopRunOptions(dir, display);
        options.launcher.insert(options.launcher.end(),
                                {ZK_CLOSEWINDOW, c.launcherSwitch, dir.Path() + "/playing"});
        options.whileRunning = [&](int, const std::string& console)
        {
            if (console.find("playing\n") == std::string::npos) return true;
            dir.Write("playing", "");
            return false;
        };
        const RunResult r = RunGameIn(dir, BuildGameOrFail(EndEventDialogsGame(c.call)), options);
        EXPECT_FALSE(r.timedOut) << r.console;
        EXPECT_EQ(r.exitCode, 0) << r.console;
        EXPECT_NE(r.console.find("closewindow: sent the"), std::string::npos) << r.console;
        for (const char* event : {"room end ", "destroy ", "game end "})
            EXPECT_NE(r.output.find(event + std::string(c.answer) + "\n"), std::string::npos) << r.output;
        // Answered, not shown: a box that could not open prints its text instead.
        EXPECT_EQ(r.console.find("goodbye"), std::string::npos) << r.console;
        EXPECT_FALSE(CodeErrorDialogs::ShownInText(r.console)) << r.console;
    }
}

namespace
{
// The shell command of a program that writes its process id into prog.pid
// and then sleeps a second, away from the runner's standard streams.
const char* const kSleepingProgram = "execute_program(\"true\", \"; exec </dev/null >/dev/null 2>&1; "
                                     "echo $$ > prog.tmp; mv prog.tmp prog.pid; exec sleep 1\", true);";

// Where a stop comes while a room is being set up (or left), and the code
// around it: the first instance's create event, creation code, step and
// room-end event, and the room's creation code. Each stops at "waiting".
struct SetUpStop
{
    const char* name;
    const char* create = "";
    const char* creationCode = "";
    const char* roomCode = "";
    const char* step = "";
    const char* roomEnd = "";
    bool program = false; // the stop comes once the program it waits for has started
};

const char* const kWaitForStop = "show_debug_message(\"waiting\"); while (true) {}";

const SetUpStop kSetUpStops[] = {
    {"in the first instance's create event", kWaitForStop},
    {"in the first instance's creation code", "", kWaitForStop},
    {"in the room's creation code", "", "", kWaitForStop},
    {"while a step waits for a program, which then makes instances", "", "", "",
     "if (!asked) { asked = 1; show_debug_message(\"waiting\"); program = 1; var k; k = instance_create(0, 0, "
     "obj_made); show_debug_message(\"made \" + string(ds_exists(k.made, ds_type_list)));"
     "action_create_object(obj_made, 0, 0); with (k) instance_copy(true);"
     "with (instance_create(0, 0, obj_plain)) instance_change(obj_made, true); }",
     "", true},
    {"in the room end of a room_goto", "", "", "", "room_goto(room1);", kWaitForStop},
    {"in the room end of a room_goto with a transition", "", "", "",
     "transition_kind = 20; transition_steps = 10; room_goto(room1);", kWaitForStop},
};

// The first room holds the first instance and two keepers, which make a list
// in their create events and use and destroy it in their end events; the
// first instance's game-start and room-start events set what its game end
// reports. A second room's instance would say so as it is made. The step
// that waits for a program makes instances each way there is (create,
// action, copy, change), each of which makes a list in its create event.
GameSource SetUpStopGame(const SetUpStop& s, bool strict)
{
    std::string step = s.step;
    if (s.program) step.replace(step.find("program = 1;"), 12, kSleepingProgram);
    ObjectSource first{"obj_first", false, false, true, 0, -1, {}};
    first.events = {
        {CREATE, 0, std::string("asked = 0; roomstarted = 0; ") + s.create},
        {OTHER, 2, "global.started = 1;"}, // game start
        {OTHER, 4, "roomstarted = 1;"},    // room start
        {STEP, 0, step},
        {OTHER, 5, s.roomEnd}, // room end
        {OTHER, 3, "show_debug_message(\"first end \" + string(global.started + roomstarted));"},
    };
    ObjectSource keeper{"obj_keeper", false, false, true, 0, -1, {}};
    keeper.events = {
        {CREATE, 0, "hk_list = ds_list_create(); ds_list_add(hk_list, id);"},
        {OTHER, 5, "show_debug_message(\"keeper room end \" + string(ds_list_find_value(hk_list, 0) == id));"},
        {OTHER, 3,
         "show_debug_message(\"keeper end \" + string(ds_list_find_value(hk_list, 0) == id));"
         "ds_list_destroy(hk_list);"},
    };
    ObjectSource made{"obj_made", false, false, true, 0, -1, {}};
    made.events = {{CREATE, 0, "made = ds_list_create();"},
                   {OTHER, 3, "ds_list_destroy(made); show_debug_message(\"made end\");"}};
    ObjectSource arrival{"obj_arrival", false, false, true, 0, -1, {}};
    arrival.events = {{CREATE, 0, "show_debug_message(\"room1 create\");"}};
    ObjectSource plain{"obj_plain", false, false, true, 0, -1, {}};
    GameSource game = OneRoomGame({first, keeper, made, arrival, plain}, 30, s.roomCode);
    RoomSource& room = game.rooms[0];
    room.instances = {{0, 0, 0, s.creationCode}, {1, 0, 0}, {1, 0, 0}};
    RoomSource second = room;
    second.name = "room1";
    second.code.clear();
    second.instances = {{3, 0, 0}};
    game.rooms.push_back(second);
    if (strict) game.options.flags |= 0x400000; // reading an unset variable is an error
    return game;
}
} // namespace

// A stop (here a termination signal) while a room is being set up: in the
// first instance's create event or creation code, in the room's creation
// code (each looping for ever, so cut after the stop's grace), or in a step
// while it waits for a program, after which the code goes on to make
// instances. The room's set-up, and the making of each instance, go on to
// their end: the end events find every instance of the room made (its create
// event run) and the room started, whether reading an unset variable is an
// error or not, in the VM and in the tree. A stop in the room end of a room
// change (cut there) lets the other room ends run once and the next room be
// entered, as the frame would without the stop; the game ends there.
TEST(GameStop, AStopWhileARoomIsSetUpEndsTheGameWithEveryInstanceMade)
{
    for (const SetUpStop& s : kSetUpStops)
        for (const bool strict : {true, false})
            for (const bool tree : {false, true})
            {
                SCOPED_TRACE(std::string(s.name) + (strict ? ", strict" : ", lax") + (tree ? ", -oldexec" : ""));
                GameSource game = SetUpStopGame(s, strict);
                game.sourceTexts = tree;
                TempDir dir;
                RunOptions options;
                if (tree) options.extraArgs = {"-oldexec"};
                options.whileRunning = [&](int pid, const std::string& console)
                {
                    if (s.program ? dir.Read("prog.pid").empty() : console.find("waiting\n") == std::string::npos)
                        return true;
                    kill(pid, SIGTERM);
                    return false;
                };
                const RunResult r = RunGameIn(dir, BuildGameOrFail(game), options);
                if (const int program = std::atoi(dir.Read("prog.pid").c_str()); program > 0) kill(program, SIGKILL);
                EXPECT_FALSE(r.timedOut);
                EXPECT_EQ(r.exitCode, 0) << r.console;
                // after a room change the game ends in room1, without the first room's instances
                const bool changed = s.roomEnd[0] != '\0';
                EXPECT_EQ(Occurrences(r.output, "first end 2\n"), changed ? 0 : 1) << r.output << r.console;
                EXPECT_EQ(Occurrences(r.output, "keeper end 1\n"), changed ? 0 : 2) << r.output;
                EXPECT_EQ(Occurrences(r.output, "keeper room end 1\n"), 2) << r.output;
                EXPECT_EQ(Occurrences(r.output, "room1 create\n"), changed ? 1 : 0) << r.output;
                EXPECT_EQ(Occurrences(r.output, "made 1\n"), s.program ? 1 : 0) << r.output;
                EXPECT_EQ(Occurrences(r.output, "made end\n"), s.program ? 4 : 0) << r.output;
                for (const char* text : {"ERROR", "Unknown variable", "Unbalanced", "The stopped game made"})
                    EXPECT_EQ(r.console.find(text), std::string::npos) << text << "\n" << r.console;
            }
}

// The first room's first create event waits in a box ("Welcome!") when the
// player closes the window, or a termination signal comes: the box answers
// as if cancelled, the code that asked goes on, the room's set-up goes on to
// its end (the later instances made, the room started), and the end events
// find no unset variable, with reading one an error. The later create events
// of the set-up, which each wait for a program and then show a box, wait for
// the program (it has written its file) but not for the box after either stop.
TEST(GameStop, AStopWhileTheFirstCreateEventWaitsInABox)
{
    if (system("command -v xvfb-run > /dev/null 2>&1") != 0) GTEST_SKIP() << "no xvfb-run";
    const SetUpStop welcome{"a box in the first create event",
                            "window_set_caption(\"Dialog game\"); show_debug_message(\"asking\");"
                            "show_message(\"Welcome!\"); show_debug_message(\"welcomed\");"};
    GameSource game = SetUpStopGame(welcome, true);
    ObjectSource late{"obj_late", false, false, true, 0, -1, {}};
    late.events = {
        {CREATE, 0,
         "execute_program(\"true\", \"; exec </dev/null >/dev/null 2>&1; sleep 0.2; echo $$ >> late.pid\","
         " true); show_message(\"Later\");"
         " show_debug_message(\"late made \" + string(file_exists(\"late.pid\")));"}};
    game.objects.push_back(late);
    for (int i = 0; i < 3; ++i)
        game.rooms[0].instances.push_back({static_cast<int>(game.objects.size()) - 1, 0, 0});
    for (RoomSource& room : game.rooms)
        room.width = 64, room.height = 48;
    game.windowWidth = 64, game.windowHeight = 48;
    for (const char* request : {"-term", ""})
    {
        SCOPED_TRACE(*request != 0 ? "a termination signal" : "a close request");
        TempDir dir;
        VirtualDisplay display(dir, 640, 480);
        RunOptions options = DesktopRunOptions(dir, display);
        const std::string marker = dir.Path() + "/box-shown";
        options.launcher.push_back(ZK_CLOSEWINDOW);
        if (*request != 0) options.launcher.push_back(request);
        options.launcher.push_back(marker);
        options.whileRunning = [&](int, const std::string& console)
        {
            if (console.find("asking\n") == std::string::npos || WindowsTitled(display, "Dialog game") < 2)
                return true;
            dir.Write("box-shown", "");
            return false;
        };
        const RunResult r = RunGameIn(dir, BuildGameOrFail(game), options);
        std::istringstream programs(dir.Read("late.pid"));
        for (int program = 0; programs >> program;)
            if (program > 0) kill(program, SIGKILL);
        if (r.console.find("closewindow: the program ended before the marker") != std::string::npos &&
            r.output.find("welcomed") != std::string::npos)
            GTEST_SKIP() << "the X server shows no dialog (no fonts):\n" << r.console;
        EXPECT_FALSE(r.timedOut) << r.console;
        EXPECT_EQ(r.exitCode, 0) << r.console;
        EXPECT_EQ(Occurrences(r.output, "welcomed\n"), 1) << r.output;
        EXPECT_EQ(Occurrences(r.output, "late made 1\n"), 3) << r.output;
        EXPECT_EQ(r.console.find("Later"), std::string::npos) << r.console;
        EXPECT_EQ(Occurrences(r.output, "first end 2\n"), 1) << r.output << r.console;
        EXPECT_EQ(Occurrences(r.output, "keeper end 1\n"), 2) << r.output;
        EXPECT_EQ(Occurrences(r.output, "keeper room end 1\n"), 2) << r.output;
        EXPECT_EQ(r.console.find("ERROR"), std::string::npos) << r.console;
    }
}
