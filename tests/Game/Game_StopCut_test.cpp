// A stop ends the game after the frame it came in: every event, set-up,
// script, loop and instance creation of that frame runs as without it. Only
// code still running a grace after the stop is cut, at its next loop turn;
// what the frame has left then runs, and the end events run once.
#include "Files_Game.h"
#include "support/GameFileObjects.h"
#include "support/GameFileWriter.h"
#include "support/Support_Game.h"
#include "support/Support_EventKinds.h"

#include <gtest/gtest.h>
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

using namespace zktest;

namespace
{
// Where the looping code runs.
enum class Place
{
    RoomCode,
    CreationCode,
    CreateEvent,
    ScriptOfCreateEvent, // a script the first create event calls
    Step,
    RoomEnd, // of a room change the step asks for
};

// The loop and its stop: a signal from outside once the game says
// "looping", or one the game sends itself through a program it waits for,
// just before its loop. `turns` turns, or endless (0).
struct StopLoop
{
    const char* name;
    Place place;
    const char* turn; // what each turn of the loop runs
    int signal;       // 0: the game signals itself
};

// The first instance (its create event, its creation code, its step, its
// room end of a room change or the room's creation code) loops, each turn
// starting a run; a later instance of the room says so as it is made, and in
// its room end; room1's instance says so as it is made. A persistent reporter
// says in its game end how many turns the loop made and how many instances
// its turns made.
GameSource StopLoopGame(const StopLoop& c, int turns)
{
    const std::string test = turns > 0 ? "global.turns < " + std::to_string(turns) : std::string("true");
    const std::string loop =
        std::string("show_debug_message(\"looping\");") + (c.signal == 0 ? kSignalItself : "") + "while (" +
        test + ") { global.turns += 1; " + c.turn + " } show_debug_message(\"after the loop\");";
    ObjectSource report{"obj_report", true, false, true, 0, -1, {}};
    report.events = {
        {CREATE, 0, "global.turns = 0; global.made = 0; global.inner = 0;"},
        {OTHER, 3,
         "show_debug_message(\"game end \" + string(global.turns) + \" \" + string(global.made) + \" \" + "
         "string(global.inner));"},
    };
    ObjectSource first{"obj_first", false, false, true, 0, -1, {}};
    first.events = {
        {CREATE, 0,
         c.place == Place::CreateEvent           ? loop
         : c.place == Place::ScriptOfCreateEvent ? "scr_outer();"
                                                 : ""},
        {STEP, 0,
         c.place == Place::Step      ? loop
         : c.place == Place::RoomEnd ? "room_goto(room1);"
                                     : ""},
        {OTHER, 5, c.place == Place::RoomEnd ? loop : ""},
    };
    ObjectSource later{"obj_later", false, false, true, 0, -1, {}};
    later.events = {{CREATE, 0, "show_debug_message(\"later made\");"},
                    {OTHER, 5, "show_debug_message(\"room end\");"}};
    ObjectSource made{"obj_made", false, false, true, 0, -1, {}};
    made.events = {
        {CREATE, 0, "global.made += 1; var k; k = 0; while (k < 3) { k += 1; global.inner += 1; }"}};
    ObjectSource next{"obj_next", false, false, true, 0, -1, {}};
    next.events = {{CREATE, 0, "show_debug_message(\"room1 made\");"}};
    GameSource game =
        OneRoomGame({report, first, later, made, next}, 30, c.place == Place::RoomCode ? loop : "");
    RoomSource& room = game.rooms[0];
    room.instances = {{0, 0, 0}, {1, 0, 0, c.place == Place::CreationCode ? loop : ""}, {2, 0, 0}};
    RoomSource second = room;
    second.name = "room1";
    second.code.clear();
    second.instances = {{4, 0, 0}};
    game.rooms.push_back(second);
    game.scripts = {{"scr_inner", "var k; k = 0; repeat (3) { k += 1; global.inner += 1; } return k;"},
                    {"scr_outer", c.place == Place::ScriptOfCreateEvent ? loop : ""}};
    return game;
}

const char* const kScript = "scr_inner();";
const char* const kScriptExecute = "script_execute(scr_inner);";
const char* const kInstanceCreate = "instance_create(0, 0, obj_made);";

// Each place a run starts, each way a loop's turn starts one; the stop from
// outside (each signal in turn) or sent by the game itself.
const StopLoop kStopLoops[] = {
    {"room creation code, a script", Place::RoomCode, kScript, SIGTERM},
    {"room creation code, instance_create", Place::RoomCode, kInstanceCreate, 0},
    {"instance creation code, script_execute", Place::CreationCode, kScriptExecute, SIGINT},
    {"instance creation code, instance_create", Place::CreationCode, kInstanceCreate, 0},
    {"create event, a script", Place::CreateEvent, kScript, 0},
    {"create event, instance_create", Place::CreateEvent, kInstanceCreate, SIGHUP},
    {"a script of the create event, script_execute", Place::ScriptOfCreateEvent, kScriptExecute, 0},
    {"a script of the create event, instance_create", Place::ScriptOfCreateEvent, kInstanceCreate, SIGTERM},
    {"step, a script", Place::Step, kScript, 0},
    {"step, instance_create", Place::Step, kInstanceCreate, SIGINT},
    {"room end of a room change, script_execute", Place::RoomEnd, kScriptExecute, 0},
    {"room end of a room change, instance_create", Place::RoomEnd, kInstanceCreate, SIGHUP},
};

const char* const kCutLine =
    "The stopped game's frame ran on for 2 seconds after the stop: its code was cut at a loop turn.";

struct StopRun
{
    RunResult r;
    double fromStop = 0; // seconds from the stop (or the start) to the end
};

StopRun RunStopLoop(const StopLoop& c, int turns, bool tree)
{
    GameSource game = StopLoopGame(c, turns);
    game.sourceTexts = tree;
    RunOptions options;
    if (tree) options.extraArgs = {"-oldexec"};
    using Clock = std::chrono::steady_clock;
    Clock::time_point stopAt = Clock::now();
    if (c.signal != 0)
        options.whileRunning = [&](int pid, const std::string& console)
        {
            if (console.find("looping\n") == std::string::npos) return true;
            stopAt = Clock::now();
            kill(pid, c.signal);
            return false;
        };
    StopRun run;
    run.r = RunGame(BuildGameOrFail(game), options);
    run.fromStop = std::chrono::duration<double>(Clock::now() - stopAt).count();
    return run;
}

// What every stopped run shows: the rest of the set-up made, the room end of
// the room (and, after a room change, room1 entered) and the game end once,
// exit code 0, no error and no word of the watch.
void ExpectEndedOnce(const StopLoop& c, const RunResult& r, long long* turns, long long* made,
                     long long* inner)
{
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.exitCode, 0) << r.console;
    EXPECT_EQ(Occurrences(r.output, "later made\n"), 1) << r.output;
    EXPECT_EQ(Occurrences(r.output, "room end\n"), 1) << r.output;
    EXPECT_EQ(Occurrences(r.output, "room1 made\n"), c.place == Place::RoomEnd ? 1 : 0) << r.output;
    const size_t at = r.output.find("game end ");
    ASSERT_NE(at, std::string::npos) << r.output << r.console;
    EXPECT_EQ(Occurrences(r.output, "game end "), 1) << r.output;
    ASSERT_EQ(std::sscanf(r.output.c_str() + at, "game end %lld %lld %lld", turns, made, inner), 3)
        << r.output;
    EXPECT_EQ(r.console.find("ERROR"), std::string::npos) << r.console;
    EXPECT_EQ(r.console.find("The stopped game made"), std::string::npos) << r.console;
    EXPECT_EQ(r.console.find("did not end"), std::string::npos) << r.console;
}

// The game stops itself just before its loop, so that the stop comes in the
// frame of the loop whatever the machine's speed.
void ExpectWholeFrame(StopLoop c, bool tree)
{
    c.signal = 0;
    const StopRun run = RunStopLoop(c, 40, tree);
    const RunResult& r = run.r;
    long long turns = -1, made = -1, inner = -1;
    ExpectEndedOnce(c, r, &turns, &made, &inner);
    EXPECT_EQ(Occurrences(r.output, "after the loop\n"), 1) << r.output;
    EXPECT_EQ(turns, 40);
    EXPECT_EQ(made, c.turn == kInstanceCreate ? 40 : 0);
    EXPECT_EQ(inner, 120);
    EXPECT_EQ(r.console.find("The stopped game"), std::string::npos) << r.console;
}

void ExpectCutAfterTheGrace(const StopLoop& c, bool tree)
{
    const StopRun run = RunStopLoop(c, 0, tree);
    const RunResult& r = run.r;
    long long turns = -1, made = -1, inner = -1;
    ExpectEndedOnce(c, r, &turns, &made, &inner);
    EXPECT_EQ(Occurrences(r.output, "after the loop"), 0) << r.output;
    EXPECT_GT(turns, 1);
    EXPECT_LE(made, turns);
    // each turn's run whole: the cut falls at a loop turn, the inner loop's too
    EXPECT_GE(inner, 3 * (turns - 1));
    EXPECT_LE(inner, 3 * turns);
    // said once, on the console, in the -output log and on standard error
    EXPECT_EQ(Occurrences(r.output, kCutLine), 1) << r.output;
    EXPECT_EQ(Occurrences(r.console, kCutLine), 2) << r.console;
    EXPECT_EQ(Occurrences(r.console, std::string("zentravik: ") + kCutLine), 1) << r.console;
    EXPECT_LT(run.fromStop, 7.0);
}
} // namespace

// A stop ends the game after the frame it came in, wherever the frame's code
// runs (a room's set-up, a step, a room change's room end, whose next room is
// then entered) and however its loop's turns start runs (a script,
// script_execute, an instance whose create event loops): every turn runs,
// the code after the loop too, then the rest of the frame, and the end events
// once, with exit code 0.
TEST(GameStopCut, AStopEndsTheGameAfterTheWholeFrame)
{
    for (const bool tree : {false, true})
        for (const StopLoop& c : kStopLoops)
        {
            SCOPED_TRACE(std::string(c.name) + (tree ? ", -oldexec" : ""));
            ExpectWholeFrame(c, tree);
        }
}

// A frame that loops for ever is cut at a loop turn two seconds after the
// stop, and says so once; the rest of the frame then runs (the set-up's later
// instance is made, the room change is made) and the end events once, well
// within seven seconds of the stop.
TEST(GameStopCut, AnEndlessLoopIsCutAtALoopTurnAfterTheGraceInTheVM)
{
    for (const StopLoop& c : kStopLoops)
    {
        SCOPED_TRACE(c.name);
        ExpectCutAfterTheGrace(c, false);
    }
}

TEST(GameStopCut, AnEndlessLoopIsCutAtALoopTurnAfterTheGraceInTheTreeInterpreter)
{
    for (const StopLoop& c : kStopLoops)
    {
        SCOPED_TRACE(c.name);
        ExpectCutAfterTheGrace(c, true);
    }
}

// A frame in which every one of many instances loops for ever: each cut
// leaves the rest of the frame to run, but no code of it gets a grace of its
// own once five seconds have passed since the stop, so the game still ends
// within seven seconds of the stop, having said the cut once; the end events
// run whole, in the VM and under -oldexec.
TEST(GameStopCut, AFrameOfManyEndlessLoopsStillEndsWithinSevenSeconds)
{
    for (const bool tree : {false, true})
    {
        SCOPED_TRACE(tree ? "-oldexec" : "VM");
        ObjectSource looper{"obj_looper", false, false, true, 0, -1, {}};
        looper.events = {{STEP, 0,
                          "show_debug_message(\"looping\"); global.loops += 1; while (true) { global.turns += 1; }"},
                         {OTHER, 3, "global.ends += 1;"}};
        ObjectSource report{"obj_report", true, false, true, 0, -1, {}};
        report.events = {{CREATE, 0, "global.loops = 0; global.turns = 0; global.ends = 0;"},
                         {OTHER, 3,
                          "show_debug_message(\"game end \" + string(global.loops) + \" \" + "
                          "string(global.ends));"}};
        GameSource game = OneRoomGame({report, looper}, 30, "");
        // the report last, so that its game end comes after the loopers'
        game.rooms[0].instances.clear();
        for (int i = 0; i < 8; ++i)
            game.rooms[0].instances.push_back({1, 0, 0});
        game.rooms[0].instances.push_back({0, 0, 0});
        game.sourceTexts = tree;
        RunOptions options;
        if (tree) options.extraArgs = {"-oldexec"};
        using Clock = std::chrono::steady_clock;
        Clock::time_point stopAt = Clock::now();
        options.whileRunning = [&](int pid, const std::string& console)
        {
            if (console.find("looping\n") == std::string::npos) return true;
            stopAt = Clock::now();
            kill(pid, SIGTERM);
            return false;
        };
        const RunResult r = RunGame(BuildGameOrFail(game), options);
        const double fromStop = std::chrono::duration<double>(Clock::now() - stopAt).count();
        EXPECT_FALSE(r.timedOut);
        EXPECT_EQ(r.exitCode, 0) << r.console;
        // every looper's step started, and every instance's game end ran
        EXPECT_EQ(Occurrences(r.output, "game end 8 8\n"), 1) << r.output;
        EXPECT_EQ(Occurrences(r.output, kCutLine), 1) << r.output;
        EXPECT_EQ(r.console.find("The stopped game made"), std::string::npos) << r.console;
        EXPECT_LT(fromStop, 7.0);
    }
}

namespace
{
// What a later create event of the set-up does after the stop.
struct LaterCreate
{
    const char* name;
    const char* code;
    int instances;
};

const LaterCreate kLaterCreates[] = {
    {"sleeps a second", "sleep(1000);", 10},
    {"waits for a key", "while (!keyboard_check(vk_space)) {}", 2},
};

// The first instance's creation code is stopped (from outside, or by the
// game itself through a program it waits for); the instances after it each
// count themselves as their create event begins, then do what the case says.
// The end events (other 5 and 3) say the count and the instances there are.
GameSource LaterCreatesGame(const LaterCreate& l, bool itself)
{
    ObjectSource first{"obj_first", false, false, true, 0, -1, {}};
    first.events = {
        {CREATE, 0, "global.began = 0;"},
        {OTHER, 5, "show_debug_message(\"room end\");"},
        {OTHER, 3,
         "show_debug_message(\"game end \" + string(global.began) + \" \" + "
         "string(instance_number(obj_later)));"},
    };
    ObjectSource later{"obj_later", false, false, true, 0, -1, {}};
    later.events = {{CREATE, 0, std::string("global.began += 1;") + l.code}};
    GameSource game = OneRoomGame({first, later});
    RoomSource& room = game.rooms[0];
    const std::string stop = itself ? std::string("show_debug_message(\"waiting\");") + kSignalItself
                                    : "show_debug_message(\"waiting\"); while (true) {}";
    room.instances = {{0, 0, 0, stop}};
    for (int i = 0; i < l.instances; ++i)
        room.instances.push_back({1, 0, 0});
    return game;
}
} // namespace

// After a stop in a room's set-up (and after the cut of a creation code that
// loops for ever) the create events of the rest of the set-up run: their
// sleeps return at once, and a loop on a key that never comes is cut after a
// grace of its own. The game ends with every instance made, the end events
// run once, exit code 0 and no word of the watch, in the VM and in the tree.
TEST(GameStopCut, TheRestOfASetUpAfterAStopWaitsForNoPlayer)
{
    for (const LaterCreate& l : kLaterCreates)
        for (const bool itself : {false, true})
            for (const bool tree : {false, true})
            {
                SCOPED_TRACE(std::string(l.name) + (itself ? ", signalled by the game" : ", signalled") +
                             (tree ? ", -oldexec" : ""));
                GameSource game = LaterCreatesGame(l, itself);
                game.sourceTexts = tree;
                RunOptions options;
                if (tree) options.extraArgs = {"-oldexec"};
                if (!itself)
                    options.whileRunning = [&](int pid, const std::string& console)
                    {
                        if (console.find("waiting\n") == std::string::npos) return true;
                        kill(pid, SIGTERM);
                        return false;
                    };
                const RunResult r = RunGame(BuildGameOrFail(game), options);
                EXPECT_FALSE(r.timedOut);
                EXPECT_EQ(r.exitCode, 0) << r.console;
                const std::string all = std::to_string(l.instances);
                EXPECT_EQ(Occurrences(r.output, "game end " + all + " " + all + "\n"), 1)
                    << r.output << r.console;
                EXPECT_EQ(Occurrences(r.output, "room end\n"), 1) << r.output;
                const bool cut = !itself || l.code[0] == 'w';
                EXPECT_EQ(Occurrences(r.output, kCutLine), cut ? 1 : 0) << r.output;
                EXPECT_EQ(r.console.find("The stopped game made"), std::string::npos) << r.console;
                EXPECT_EQ(r.console.find("ERROR"), std::string::npos) << r.console;
            }
}

// A room_goto() or game_end() that a create event of a room's set-up calls
// leaves the rest of the room's instances without their create event (their
// creation codes still run), with or without a stop: while the request is
// pending only a persistent instance gets its create event.
TEST(GameStopCut, ARequestOfTheSetUpLeavesTheLaterInstancesWithoutTheirCreateEvent)
{
    for (const char* request : {"room_goto(room1);", "game_end();"})
        for (const bool stop : {false, true})
        {
            SCOPED_TRACE(std::string(request) + (stop ? ", signalled by the game" : ""));
            ObjectSource first{"obj_first", false, false, true, 0, -1, {}};
            first.events = {{CREATE, 0, std::string(stop ? kSignalItself : "") + request}};
            ObjectSource plain{"obj_plain", false, false, true, 0, -1, {}};
            plain.events = {{CREATE, 0, "show_debug_message(\"plain create\");"}};
            ObjectSource keep{"obj_keep", true, false, true, 0, -1, {}};
            keep.events = {{CREATE, 0, "show_debug_message(\"keep create\");"},
                           {OTHER, 3, "show_debug_message(\"keep end\");"}};
            ObjectSource ender{"obj_ender", false, false, true, 0, -1, {}};
            ender.events = {{CREATE, 0, "game_end();"}};
            GameSource game = OneRoomGame({first, plain, keep, ender});
            RoomSource& room = game.rooms[0];
            room.instances = {{0, 0, 0}, {1, 0, 0, "show_debug_message(\"plain code\");"}, {2, 0, 0}};
            RoomSource second = room;
            second.name = "room1";
            second.instances = {{3, 0, 0}};
            game.rooms.push_back(second);
            const RunResult r = RunGame(BuildGameOrFail(game));
            EXPECT_FALSE(r.timedOut);
            EXPECT_EQ(r.exitCode, 0) << r.console;
            EXPECT_EQ(Occurrences(r.output, "plain create\n"), 0) << r.output;
            EXPECT_EQ(Occurrences(r.output, "plain code\n"), 1) << r.output;
            EXPECT_EQ(Occurrences(r.output, "keep create\n"), 1) << r.output;
            EXPECT_EQ(Occurrences(r.output, "keep end\n"), 1) << r.output;
        }
}

// A program that the rest of a set-up waits for after a stop is waited for:
// the code after the call relies on it. A later create event backs the
// player's save up with a program (which takes a moment to start copying)
// and then deletes the save: the backup holds the save, from outside the
// runner's stop as from the game's own, in the VM and in the tree.
TEST(GameStopCut, TheRestOfASetUpAfterAStopWaitsForTheProgramsItStarts)
{
    ObjectSource later{"obj_later", false, false, true, 0, -1, {}};
    later.events = {{CREATE, 0,
                     "execute_program(\"sh\", '-c \"sleep 0.3; cp home/data/TestGame/save.dat "
                     "home/data/TestGame/backup.dat\" </dev/null >/dev/null 2>&1', true);"
                     "file_delete(\"save.dat\"); show_debug_message(\"backed up\");"},
                    {OTHER, 3, "show_debug_message(\"game end\");"}};
    ObjectSource splash{"obj_splash", false, false, true, 0, -1, {}};
    for (const bool itself : {false, true})
        for (const bool tree : {false, true})
        {
            SCOPED_TRACE(std::string(itself ? "signalled by the game" : "signalled") +
                         (tree ? ", -oldexec" : ""));
            GameSource game = OneRoomGame({splash, later});
            const std::string stop = itself ? std::string("show_debug_message(\"waiting\");") + kSignalItself
                                            : "show_debug_message(\"waiting\"); while (true) {}";
            game.rooms[0].instances = {{0, 0, 0, stop}, {1, 0, 0}};
            game.sourceTexts = tree;
            RunOptions options;
            if (tree) options.extraArgs = {"-oldexec"};
            if (!itself)
                options.whileRunning = [&](int pid, const std::string& console)
                {
                    if (console.find("waiting\n") == std::string::npos) return true;
                    kill(pid, SIGTERM);
                    return false;
                };
            TempDir dir;
            dir.Write("home/data/TestGame/save.dat", "progress");
            const RunResult r = RunGameIn(dir, BuildGameOrFail(game), options);
            EXPECT_FALSE(r.timedOut);
            EXPECT_EQ(r.exitCode, 0) << r.console;
            EXPECT_EQ(Occurrences(r.output, "backed up\n"), 1) << r.output;
            EXPECT_EQ(Occurrences(r.output, "game end\n"), 1) << r.output;
            EXPECT_EQ(dir.Read("home/data/TestGame/backup.dat"), "progress");
            EXPECT_EQ(dir.Read("home/data/TestGame/save.dat"), "");
        }
}

namespace
{

// A create event of nested ifs, switches, && and ||, a loop of each kind
// (with continue, break and a switch inside), a script call, an instance made
// and an exit. Each "@" is a point the game may stop itself at.
const char* const kBranchyCode = R"(var i, k;
@show_debug_message("a");
if (global.on && !global.off) {
    @show_debug_message("b");
    if (global.off || global.on) { @show_debug_message("c"); } else show_debug_message("x1");
} else show_debug_message("x2");
k = 2;
switch (k) {
    case 1: show_debug_message("x3"); break;
    case 2: @show_debug_message("d");
    case 3: show_debug_message("e"); break;
    default: show_debug_message("x4");
}
@i = 0;
while (i < 3) { show_debug_message("w" + string(i)); if (i == 1 && global.on) { @show_debug_message("w!"); } i += 1; }
@i = 0;
do { i += 1; if (i == 2) { @continue; } show_debug_message("u" + string(i)); } until (i >= 3);
@for (i = 0; i < 4; i += 1) {
    switch (i) {
        case 0: @show_debug_message("s0"); break;
        case 1: @continue;
        case 2: @break;
    }
    show_debug_message("f" + string(i));
    if (i == 2) break;
}
@repeat (2) { @show_debug_message("r"); }
@with (obj_item) { @show_debug_message("with"); }
@show_debug_message("script " + string(scr_twice(3)));
@instance_create(0, 0, obj_made);
@show_debug_message("made " + string(instance_number(obj_made)));
if (global.on || global.off) { @show_debug_message("exit"); exit; }
show_debug_message("x5");
)";


// Three items, then the controller whose create event is the code, then a
// later instance of the set-up, whose create event, run after the stop, branches,
// calls a script and loops; unstopped, the controller's step ends the game.
GameSource BranchyGame(const std::string& code, bool tree)
{
    ObjectSource item{"obj_item", false, false, true, 0, -1, {}};
    item.events = {{CREATE, 0, "global.on = 1; global.off = 0; global.go = 1;"}};
    ObjectSource ctl{"obj_ctl", false, false, true, 0, -1, {}};
    ctl.events = {
        {CREATE, 0, code},
        {STEP, 0, "game_end();"},
        {OTHER, 5, "show_debug_message(\"room end\");"},
        {OTHER, 3, "show_debug_message(\"game end \" + string(instance_number(obj_made)));"},
    };
    ObjectSource later{"obj_later", false, false, true, 0, -1, {}};
    later.events = {{CREATE, 0, R"(show_debug_message("later");
if (global.on && (global.off || global.on)) { show_debug_message("later if"); } else show_debug_message("x6");
switch (global.on) { case 1: show_debug_message("later case"); break; default: show_debug_message("x7"); }
show_debug_message("later script " + string(scr_twice(4)));
repeat (3) { if (global.on) show_debug_message("later repeat"); }
show_debug_message("later after");)"}};
    ObjectSource made{"obj_made", false, false, true, 0, -1, {}};
    made.events = {{CREATE, 0, "if (global.on || global.off) show_debug_message(\"made create\");"}};
    GameSource game = OneRoomGame({item, ctl, later, made});
    game.rooms[0].instances = {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {1, 0, 0}, {2, 0, 0}};
    game.scripts = {{"scr_twice", "return argument0 * 2;"}};
    game.sourceTexts = tree;
    return game;
}

// The lines the game printed (the runner's own lines aside).
std::vector<std::string> GameLines(const std::string& output)
{
    std::vector<std::string> lines;
    std::istringstream in(output);
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) lines.push_back(line);
    return lines;
}

std::string Joined(const std::vector<std::string>& lines)
{
    std::string all;
    for (const std::string& l : lines)
        all += l + " | ";
    return all;
}

RunResult RunBranchy(int point, bool tree)
{
    RunOptions options;
    if (tree) options.extraArgs = {"-oldexec"};
    return RunGame(BuildGameOrFail(BranchyGame(StopAt(kBranchyCode, point), tree)), options);
}

// Every line, the rest of the set-up's included, once each.
const std::string kAllLines = "a | b | c | d | e | w0 | w1 | w! | w2 | u1 | u3 | s0 | f0 | f2 | r | r | with "
                              "| with | with | script 6 | "
                              "made create | made 1 | exit | later | later if | later case | later script 8 "
                              "| later repeat | later repeat | "
                              "later repeat | later after | room end | game end 1 | ";
} // namespace

// A game that stops itself at any point of its set-up's code (ifs and elses,
// a switch, && and ||, a loop of each kind with continue, break and a switch,
// a with, a script call, an instance made) prints every line it prints
// without a stop, in the VM as under -oldexec: the rest of the set-up runs,
// an instance made after the stop gets its create event, the end events run
// once and the exit code is 0.
TEST(GameStopCut, AStopAtAnyPointOfTheFrameLetsItsCodeRunWhole)
{
    ASSERT_EQ(StopPoints(kBranchyCode), 20);
    for (int point = 0; point <= 20; ++point)
        for (const bool tree : {false, true})
        {
            SCOPED_TRACE("stop point " + std::to_string(point) + (tree ? ", -oldexec" : ""));
            const RunResult r = RunBranchy(point, tree);
            EXPECT_FALSE(r.timedOut);
            EXPECT_EQ(r.exitCode, 0) << r.console;
            EXPECT_EQ(Joined(GameLines(r.output)), kAllLines);
            EXPECT_EQ(r.console.find("ERROR"), std::string::npos) << r.console;
            EXPECT_EQ(r.console.find("The stopped game"), std::string::npos) << r.console;
        }
}

namespace
{
// The cases a stop leaves to code that branches before its loops: what the
// game's rooms and objects are, what it must print (in order, once each) and
// what never.
struct BranchCase
{
    const char* name;
    std::function<GameSource()> game;
    std::vector<std::string> printed;
    std::vector<std::string> never;
    uint32_t flags = 0; // set in the game's options
    bool cut = false;   // a loop that never ends is cut
    // a file of the save area: its contents before the run, and after
    const char* file = nullptr;
    const char* before = "";
    const char* after = "";
};

// A splash whose creation code loops for ever after the stop, then a settings controller whose
// create event reads the stored settings when their file is there and whose
// game end writes them back.
GameSource SettingsGame()
{
    ObjectSource splash{"obj_splash", false, false, true, 0, -1, {}};
    ObjectSource settings{"obj_settings", false, false, true, 0, -1, {}};
    settings.events = {
        {CREATE, 0,
         "if (file_exists(\"settings.ini\")) { ini_open(\"settings.ini\"); best = ini_read_real(\"s\", "
         "\"best\", "
         "0); volume = ini_read_real(\"s\", \"volume\", 0); ini_close(); }"},
        {OTHER, 3,
         "ini_open(\"settings.ini\"); ini_write_real(\"s\", \"best\", best); ini_write_real(\"s\", "
         "\"volume\", "
         "volume); ini_close(); show_debug_message(\"saved \" + string(best) + \" \" + string(volume));"},
    };
    GameSource game = OneRoomGame({splash, settings});
    game.rooms[0].instances[0].code = std::string("show_debug_message(\"splash\");") + kSignalItself +
                                      " while (true) {} show_debug_message(\"after the splash\");";
    return game;
}

// A persistent room of a controller and 30 counters, entered again from a
// second room; the stop comes in the controller's room start then, and each
// counter's room start counts itself.
GameSource PersistentRoomGame()
{
    ObjectSource ctl{"obj_ctl", false, false, true, 0, -1, {}};
    ctl.events = {
        {CREATE, 0, "global.entries = 0; global.count = 0;"},
        {STEP, 0, "room_goto(room1);"},
        {OTHER, 4, std::string("global.entries += 1; if (global.entries == 2) {") + kSignalItself + "}"},
        {OTHER, 3, "show_debug_message(\"room starts \" + string(global.count));"},
    };
    ObjectSource counter{"obj_counter", false, false, true, 0, -1, {}};
    counter.events = {{OTHER, 4, "if (global.entries == 2) global.count += 1;"}};
    ObjectSource back{"obj_back", false, false, true, 0, -1, {}};
    back.events = {{STEP, 0, "room_goto(room0);"}};
    GameSource game = OneRoomGame({ctl, counter, back});
    RoomSource& room = game.rooms[0];
    room.persistent = true;
    room.instances = {{0, 0, 0}};
    for (int i = 0; i < 30; ++i)
        room.instances.push_back({1, 0, 0});
    RoomSource second;
    second.name = "room1";
    second.instances = {{2, 0, 0}};
    game.rooms.push_back(second);
    return game;
}

// A step whose loop of five turns waits in its first for the program that
// sends the stop, then prints through an if in each, and after the loop.
GameSource WaitedStepGame()
{
    ObjectSource o{"obj", false, false, true, 0, -1, {}};
    o.events = {
        {STEP, 0,
         std::string("var i; for (i = 0; i < 5; i += 1) { if (i == 0) { ") + kSignalItself +
             " } if (i >= 0) show_debug_message(\"line \" + string(i)); } show_debug_message(\"after\");"},
        {OTHER, 3, "show_debug_message(\"game end\");"},
    };
    return OneRoomGame({o});
}

// A splash (looping for ever after the stop, or not), then a controller whose
// create event loads a score table of five in a for loop and three keys
// through a script that loops; its game end writes them back.
GameSource ScoresGame(bool forEver)
{
    ObjectSource splash{"obj_splash", false, false, true, 0, -1, {}};
    ObjectSource ctl{"obj_ctl", false, false, true, 0, -1, {}};
    ctl.events = {
        {CREATE, 0,
         "var i; ini_open(\"scores.ini\"); for (i = 0; i < 5; i += 1) scores[i] = ini_read_real(\"s\", "
         "\"s\" + string(i), -1); scr_keys(); ini_close();"},
        {OTHER, 3,
         "var i, t; ini_open(\"scores.ini\"); t = \"scores\"; for (i = 0; i < 5; i += 1) { "
         "ini_write_real(\"s\", \"s\" + string(i), scores[i]); t += \" \" + string(scores[i]); } "
         "show_debug_message(t); t = \"keys\"; i = 0; do { ini_write_real(\"k\", \"k\" + string(i), "
         "keys[i]); t += \" \" + string(keys[i]); i += 1; } until (i == 3); ini_close(); "
         "show_debug_message(t);"},
    };
    GameSource game = OneRoomGame({splash, ctl});
    game.rooms[0].instances[0].code = std::string("show_debug_message(\"splash\");") + kSignalItself +
                                      (forEver ? " while (true) {}" : "") +
                                      " show_debug_message(\"splash shown\");";
    game.scripts = {{"scr_keys", "var i; i = 0; while (i < 3) { keys[i] = ini_read_real(\"k\", \"k\" + "
                                 "string(i), -1); i += 1; }"}};
    return game;
}

GameSource ScoresAfterAnEndlessSplash()
{
    return ScoresGame(true);
}

GameSource ScoresAfterASplash()
{
    return ScoresGame(false);
}

// After the stop the step deletes the save, then calls the script that writes
// it anew (through a loop).
GameSource SaveAgainGame()
{
    ObjectSource o{"obj", false, false, true, 0, -1, {}};
    o.events = {{STEP, 0, std::string(kSignalItself) + "file_delete(\"save.dat\"); scr_write_save();"}};
    GameSource game = OneRoomGame({o});
    game.scripts = {{"scr_write_save",
                     "var f, i; f = file_text_open_write(\"save.dat\"); for (i = 1; i <= 3; "
                     "i += 1) file_text_write_string(f, \"level\" + string(i) + \" \"); "
                     "file_text_close(f); show_debug_message(\"saved\");"}};
    return game;
}

// After the stop the controller makes an instance whose create event loops,
// and then tells it its owner, which the instance's game end reads.
GameSource OwnedInstanceGame()
{
    ObjectSource ctl{"obj_ctl", false, false, true, 0, -1, {}};
    ctl.events = {
        {CREATE, 0,
         std::string("global.ctl = id;") + kSignalItself +
             "d = instance_create(0, 0, obj_d); d.owner = id; show_debug_message(\"owner given\");"}};
    ObjectSource d{"obj_d", false, false, true, 0, -1, {}};
    d.events = {
        {CREATE, 0, "var k; k = 0; while (k < 1000) k += 1; show_debug_message(\"made \" + string(k));"},
        {OTHER, 3, "show_debug_message(\"owned \" + string(owner == global.ctl));"}};
    GameSource game = OneRoomGame({ctl, d});
    game.rooms[0].instances = {{0, 0, 0}};
    return game;
}

// After the stop a with over three items destroys them all in its first turn:
// the walk goes on over the destroyed ones, and the code after the with runs.
GameSource WithOverDestroyedGame()
{
    ObjectSource item{"obj_item", false, false, true, 0, -1, {}};
    ObjectSource ctl{"obj_ctl", false, false, true, 0, -1, {}};
    ctl.events = {
        {STEP, 0,
         std::string(kSignalItself) +
             "var n; n = 0; with (obj_item) { show_debug_message(\"turn \" + string(n)); n += 1; "
             "if (n == 1) with (obj_item) instance_destroy(); } show_debug_message(\"after with \" + "
             "string(n) + \" \" + string(instance_number(obj_item)));"},
        {OTHER, 3, "show_debug_message(\"game end\");"}};
    GameSource game = OneRoomGame({item, ctl});
    game.rooms[0].instances = {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {1, 0, 0}};
    return game;
}

constexpr uint32_t kUnsetVariablesAreErrors = 0x400000;
constexpr const char* kScores =
    "[s]\r\ns0=100\r\ns1=200\r\ns2=300\r\ns3=400\r\ns4=500\r\n[k]\r\nk0=11\r\nk1=12\r\nk2=13\r\n";

const BranchCase kBranchCases[] = {
    {"settings read in the rest of the set-up",
     SettingsGame,
     {"splash\n", "saved 9999 0.80\n"},
     {"after the splash", "saved 0 0"},
     0,
     true},
    {"settings read in the rest of the set-up, unset variables errors",
     SettingsGame,
     {"splash\n", "saved 9999 0.80\n"},
     {"after the splash", "saved 0 0", "FATAL"},
     kUnsetVariablesAreErrors,
     true},
    {"a score table and keys loaded in loops after a splash that loops for ever",
     ScoresAfterAnEndlessSplash,
     {"splash\n", "scores 100 200 300 400 500\n", "keys 11 12 13\n"},
     {"splash shown", "-1", "FATAL"},
     kUnsetVariablesAreErrors,
     true,
     "scores.ini",
     kScores,
     "s4=500"},
    {"a score table and keys loaded in loops after a splash",
     ScoresAfterASplash,
     {"splash shown\n", "scores 100 200 300 400 500\n", "keys 11 12 13\n"},
     {"-1", "FATAL"},
     kUnsetVariablesAreErrors,
     false,
     "scores.ini",
     kScores,
     "k2=13"},
    {"a persistent room entered again", PersistentRoomGame, {"room starts 30\n"}, {}},
    {"the code after a waited program",
     WaitedStepGame,
     {"line 0\n", "line 1\n", "line 4\n", "after\n", "game end\n"},
     {}},
    {"a save deleted, then written by a script",
     SaveAgainGame,
     {"saved\n"},
     {},
     0,
     false,
     "save.dat",
     "old",
     "level1 level2 level3 "},
    {"an instance made after the stop, its create event looping",
     OwnedInstanceGame,
     {"made 1000\n", "owner given\n", "owned 1\n"},
     {"FATAL"},
     kUnsetVariablesAreErrors},
    {"a with over instances its first turn destroys",
     WithOverDestroyedGame,
     {"turn 0\n", "turn 1\n", "turn 2\n", "after with 3 0\n", "game end\n"},
     {}},
};
} // namespace

// The code of the frame after a stop runs whole, and so does the rest of a
// room's set-up after a splash cut for looping for ever: the settings, score
// tables and keys a controller loads in loops and through scripts are there
// for its game end to write back over the player's file; a persistent room
// entered again counts its instances; the code after a waited program runs
// its loop's turns; a save deleted is written again by the script called
// next; an instance made after the stop, whose create event loops, is given
// its owner; a with goes on over the instances its first turn destroyed. The
// same in the VM as under -oldexec.
TEST(GameStopCut, CodeAfterAStopRunsAsWithoutOne)
{
    for (const BranchCase& c : kBranchCases)
        for (const bool tree : {false, true})
        {
            SCOPED_TRACE(std::string(c.name) + (tree ? ", -oldexec" : ""));
            TempDir dir;
            WriteFile(SaveArea(dir) + "/settings.ini", "[s]\r\nbest=9999\r\nvolume=0.8\r\n");
            if (c.file != nullptr) WriteFile(SaveArea(dir) + "/" + c.file, c.before);
            GameSource game = c.game();
            game.sourceTexts = tree;
            game.options.flags |= c.flags;
            RunOptions options;
            if (tree) options.extraArgs = {"-oldexec"};
            const RunResult r = RunGameIn(dir, BuildGameOrFail(game), options);
            EXPECT_FALSE(r.timedOut);
            EXPECT_EQ(r.exitCode, 0) << r.console;
            for (const std::string& line : c.printed)
                EXPECT_EQ(Occurrences(r.output, line), 1) << line << "\n" << r.output;
            for (const std::string& text : c.never)
                EXPECT_EQ(Occurrences(r.output + r.console, text), 0) << text << "\n"
                                                                      << r.output << r.console;
            EXPECT_EQ(Occurrences(r.output, kCutLine), c.cut ? 1 : 0) << r.output;
            EXPECT_EQ(r.console.find("The stopped game made"), std::string::npos) << r.console;
            if (c.file != nullptr)
            {
                const std::string after = ReadFile(SaveArea(dir) + "/" + c.file);
                EXPECT_NE(after.find(c.after), std::string::npos) << after;
            }
            // the stored settings kept (written back, or untouched)
            const std::string stored = ReadFile(SaveArea(dir) + "/settings.ini");
            EXPECT_NE(stored.find("best=9999"), std::string::npos) << stored;
            EXPECT_NE(stored.find("volume=0.8"), std::string::npos) << stored;
        }
}
