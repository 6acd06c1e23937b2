// A stop cuts the code running when it comes, and every run that code starts,
// at its next loop turn, wherever that code runs (a room's set-up, a step)
// and however its turns start runs; the rest of a room's set-up that a stop
// lets run ends soon however it is written.
#include "Files_Game.h"
#include "support/GameFileObjects.h"
#include "support/GameFileWriter.h"
#include "support/Support_Game.h"
#include "support/Support_EventKinds.h"

#include <gtest/gtest.h>
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

using namespace zktest;

namespace
{
int Occurrences(const std::string& output, const std::string& text)
{
    int n = 0;
    for (size_t at = output.find(text); at != std::string::npos; at = output.find(text, at + 1))
        ++n;
    return n;
}

// A program the game waits for that sends the runner a termination signal and
// ends, so that the stop comes while the game waits; away from the runner's
// standard streams, whose end the run's end waits for.
const char* const kSignalItself =
    "execute_program(\"true\", \"; exec </dev/null >/dev/null 2>&1; kill -TERM $PPID\", true);";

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

// The stop: a signal from outside once the game says "looping", or one the
// game sends itself through a program it waits for, just before its loop.
struct CutLoop
{
    const char* name;
    Place place;
    const char* turn; // what each turn of the loop runs
    int signal;       // 0: the game signals itself
};

// The first instance (its create event, its creation code, its step, its
// room end of a room change or the room's creation code) loops for ever,
// each turn starting a run; a later instance of the room says so as it is
// made, and in its room end. The game end says how many turns the loop made
// and how many instances its turns made (room end: other 5; game end: other 3).
GameSource CutLoopGame(const CutLoop& c)
{
    const std::string loop = std::string("show_debug_message(\"looping\");") +
                             (c.signal == 0 ? kSignalItself : "") + "while (true) { global.turns += 1; " +
                             c.turn + " } show_debug_message(\"after the loop\");";
    ObjectSource first{"obj_first", false, false, true, 0, -1, {}};
    std::string create = "global.turns = 0; global.made = 0;";
    if (c.place == Place::CreateEvent) create += loop;
    if (c.place == Place::ScriptOfCreateEvent) create += "scr_outer();";
    first.events = {
        {CREATE, 0, create},
        {STEP, 0,
         c.place == Place::Step      ? loop
         : c.place == Place::RoomEnd ? "room_goto(room1);"
                                     : ""},
        {OTHER, 5, c.place == Place::RoomEnd ? loop : ""},
        {OTHER, 3, "show_debug_message(\"game end \" + string(global.turns) + \" \" + string(global.made));"},
    };
    ObjectSource later{"obj_later", false, false, true, 0, -1, {}};
    later.events = {{CREATE, 0, "show_debug_message(\"later made\");"},
                    {OTHER, 5, "show_debug_message(\"room end\");"}};
    ObjectSource made{"obj_made", false, false, true, 0, -1, {}};
    made.events = {{CREATE, 0, "global.made += 1; var k; k = 0; repeat (3) k += 1;"}};
    GameSource game = OneRoomGame({first, later, made}, 30, c.place == Place::RoomCode ? loop : "");
    RoomSource& room = game.rooms[0];
    room.instances = {{0, 0, 0, c.place == Place::CreationCode ? loop : ""}, {1, 0, 0}};
    RoomSource second = room;
    second.name = "room1";
    second.code.clear();
    second.instances.clear();
    game.rooms.push_back(second);
    game.scripts = {{"scr_inner", "var k; k = 0; repeat (3) k += 1; return k;"},
                    {"scr_outer", c.place == Place::ScriptOfCreateEvent ? loop : ""}};
    return game;
}

const char* const kScript = "scr_inner();";
const char* const kScriptExecute = "script_execute(scr_inner);";
const char* const kInstanceCreate = "instance_create(0, 0, obj_made);";

// Each place a run starts, each way a loop's turn starts one; the stop from
// outside (each signal in turn) or sent by the game itself.
const CutLoop kCutLoops[] = {
    {"room creation code, a script", Place::RoomCode, kScript, SIGTERM},
    {"room creation code, script_execute", Place::RoomCode, kScriptExecute, 0},
    {"room creation code, instance_create", Place::RoomCode, kInstanceCreate, SIGHUP},
    {"instance creation code, a script", Place::CreationCode, kScript, 0},
    {"instance creation code, script_execute", Place::CreationCode, kScriptExecute, SIGINT},
    {"instance creation code, instance_create", Place::CreationCode, kInstanceCreate, 0},
    {"create event, a script", Place::CreateEvent, kScript, SIGHUP},
    {"create event, script_execute", Place::CreateEvent, kScriptExecute, 0},
    {"create event, instance_create", Place::CreateEvent, kInstanceCreate, SIGTERM},
    {"a script of the create event, a script", Place::ScriptOfCreateEvent, kScript, 0},
    {"a script of the create event, script_execute", Place::ScriptOfCreateEvent, kScriptExecute, SIGTERM},
    {"a script of the create event, instance_create", Place::ScriptOfCreateEvent, kInstanceCreate, 0},
    {"step, a script", Place::Step, kScript, SIGINT},
    {"step, script_execute", Place::Step, kScriptExecute, 0},
    {"step, instance_create", Place::Step, kInstanceCreate, SIGTERM},
    {"room end of a room change, a script", Place::RoomEnd, kScript, 0},
    {"room end of a room change, script_execute", Place::RoomEnd, kScriptExecute, SIGHUP},
};

void ExpectCut(const CutLoop& c, bool tree)
{
    GameSource game = CutLoopGame(c);
    game.sourceTexts = tree;
    RunOptions options;
    if (tree) options.extraArgs = {"-oldexec"};
    if (c.signal != 0)
        options.whileRunning = [&](int pid, const std::string& console)
        {
            if (console.find("looping\n") == std::string::npos) return true;
            kill(pid, c.signal);
            return false;
        };
    const RunResult r = RunGame(BuildGameOrFail(game), options);
    // The loop never ends by itself: ending before the run's limit is the proof.
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.exitCode, 0) << r.console;
    EXPECT_EQ(Occurrences(r.output, "after the loop"), 0) << r.output;
    EXPECT_EQ(Occurrences(r.output, "later made\n"), 1) << r.output;
    EXPECT_EQ(Occurrences(r.output, "room end\n"), 1) << r.output;
    long long turns = -1, made = -1;
    const size_t at = r.output.find("game end ");
    ASSERT_NE(at, std::string::npos) << r.output << r.console;
    EXPECT_EQ(Occurrences(r.output, "game end "), 1) << r.output;
    ASSERT_EQ(std::sscanf(r.output.c_str() + at, "game end %lld %lld", &turns, &made), 2) << r.output;
    // Stopped before its loop began, the loop ends at its next turn.
    if (c.signal == 0)
    {
        EXPECT_LE(turns, 1) << r.output;
    }
    EXPECT_LE(made, turns) << r.output;
    EXPECT_EQ(r.console.find("ERROR"), std::string::npos) << r.console;
    EXPECT_EQ(r.console.find("The stopped game"), std::string::npos) << r.console;
}
} // namespace

// A stop cuts the code running when it comes at its next loop turn, in a
// room's set-up (the room's and an instance's creation code, a create event
// and a script it calls) as in a step or a room change's room end (whose
// other room ends run, and whose next room is not entered), also where each turn of its loop
// calls a script, runs one through script_execute or makes an instance (its
// create event begins, and making it clears no stop): the code after the
// loop never runs, the rest of the set-up makes every instance, the end
// events run once and the exit code is 0.
TEST(GameStopCut, AStopCutsALoopThatStartsRunsInTheVM)
{
    for (const CutLoop& c : kCutLoops)
    {
        SCOPED_TRACE(c.name);
        ExpectCut(c, false);
    }
}

TEST(GameStopCut, AStopCutsALoopThatStartsRunsInTheTreeInterpreter)
{
    for (const CutLoop& c : kCutLoops)
    {
        SCOPED_TRACE(c.name);
        ExpectCut(c, true);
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
    {"waits for a key", "while (!keyboard_check(vk_space)) {}", 5},
    {"sleeps a second", "sleep(1000);", 10},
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

// After a stop in a room's set-up, the create events of the rest of the
// set-up begin, but like any code after a stop they do not wait: a loop on a
// key ends at its next turn, sleeps return at once (boxes: see the stop
// tests; a program they wait for is waited for: below). The game ends soon
// with every instance made, the end events run once, exit code 0 and no word
// of the watch, in the VM and in the tree.
TEST(GameStopCut, TheRestOfASetUpAfterAStopWaitsForNothing)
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
                EXPECT_EQ(r.console.find("The stopped game"), std::string::npos) << r.console;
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
// The stop the game sends itself, the first time its point is reached.
const std::string kStopOnce = std::string("if (global.go) { global.go = 0; ") + kSignalItself + " }";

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

int StopPoints(const std::string& code)
{
    return (int)std::count(code.begin(), code.end(), '@');
}

// The code with its point `chosen` (from 1; 0: none) made a stop.
std::string StopAt(const std::string& code, int chosen)
{
    std::string made;
    int point = 0;
    for (const char c : code)
        if (c != '@')
            made += c;
        else if (++point == chosen)
            made += kStopOnce;
    return made;
}

// Three items, then the controller whose create event is the code, then a
// later instance of the set-up, whose create event, run in the stop, branches,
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

// Where the game stops itself (a point of the code, 0: nowhere) and the lines
// it prints.
struct StopPoint
{
    int point;
    std::string lines;
};

const std::string kLoops = "w0 | w1 | w! | w2 | u1 | u3 | s0 | f0 | f2 | r | r | ";
// The rest of the set-up, begun in the stop: through its branches and its
// script call to its repeat's next turn; then the end events.
const std::string kRestInTheStop =
    "later | later if | later case | later script 8 | later repeat | room end | game end ";

const StopPoint kStopPoints[] = {
    // no stop: every line
    {0, "a | b | c | d | e | " + kLoops +
            "with | with | with | script 6 | made create | made 1 | exit | later | later if | later case | "
            "later script 8 | later repeat | later repeat | later repeat | later after | room end | game end "
            "1 | "},
    // first: on through the ifs and the switch to the while's next turn
    {1, "a | b | c | d | e | w0 | " + kRestInTheStop + "0 | "},
    // at a continue in a for loop's switch: to the for's next turn
    {11, "a | b | c | d | e | w0 | w1 | w! | w2 | u1 | u3 | s0 | f0 | " + kRestInTheStop + "0 | "},
    // in a with's body: the next instance does not run it
    {16, "a | b | c | d | e | " + kLoops + "with | " + kRestInTheStop + "0 | "},
    // before an instance is made: it is made, its create event runs, and the
    // code goes on to its exit
    {18, "a | b | c | d | e | " + kLoops + "with | with | with | script 6 | made create | made 1 | exit | " +
             kRestInTheStop + "1 | "},
};
} // namespace

// Code after a stop runs through if and else, switch, && and || to its next
// loop turn (where a loop goes back for another turn, or a with moves to its
// next instance), in the VM as in the tree interpreter: a game that stops
// itself at points of such code prints the same lines in both, the rest of
// the set-up runs (its create events begin in the stop and branch the same
// way), an instance the stopped code makes gets its create event, the end
// events run once and the exit code is 0. (Every point of such code, in both
// tiers of the VM and the tree: InterpretTest.AStoppedRunEndsAtItsNextLoopTurn.)
TEST(GameStopCut, CodeAfterAStopRunsToItsNextLoopTurnInTheVMAsInTheTree)
{
    ASSERT_EQ(StopPoints(kBranchyCode), 20);
    for (const StopPoint& p : kStopPoints)
        for (const bool tree : {false, true})
        {
            SCOPED_TRACE("stop point " + std::to_string(p.point) + (tree ? ", -oldexec" : ""));
            const RunResult r = RunBranchy(p.point, tree);
            EXPECT_FALSE(r.timedOut);
            EXPECT_EQ(r.exitCode, 0) << r.console;
            EXPECT_EQ(Joined(GameLines(r.output)), p.lines);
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
};

// A splash whose creation code the stop cuts, then a settings controller whose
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
// sends the stop, then prints through an if in each.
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

constexpr uint32_t kUnsetVariablesAreErrors = 0x400000;

const BranchCase kBranchCases[] = {
    {"settings read in the rest of the set-up",
     SettingsGame,
     {"splash\n", "saved 9999 0.80\n"},
     {"after the splash", "saved 0 0"}},
    {"settings read in the rest of the set-up, unset variables errors",
     SettingsGame,
     {"splash\n", "saved 9999 0.80\n"},
     {"after the splash", "saved 0 0", "FATAL"},
     kUnsetVariablesAreErrors},
    {"a persistent room entered again", PersistentRoomGame, {"room starts 30\n"}, {}},
    {"the code after a waited program", WaitedStepGame, {"line 0\n", "game end\n"}, {"line 1", "after"}},
};
} // namespace

// The rest of a room's set-up after a stop runs its create events and room
// starts through their ifs (the settings a controller reads are there for its
// game end to write back; a persistent room entered again counts its
// instances), and the code that waited for the program that sent the stop
// runs on through an if to its loop's next turn, in the VM as under -oldexec.
TEST(GameStopCut, CodeAfterAStopBranchesAsWithoutOne)
{
    for (const BranchCase& c : kBranchCases)
        for (const bool tree : {false, true})
        {
            SCOPED_TRACE(std::string(c.name) + (tree ? ", -oldexec" : ""));
            TempDir dir;
            WriteFile(SaveArea(dir) + "/settings.ini", "[s]\r\nbest=9999\r\nvolume=0.8\r\n");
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
            EXPECT_EQ(r.console.find("The stopped game"), std::string::npos) << r.console;
            // the stored settings kept (written back, or untouched)
            const std::string stored = ReadFile(SaveArea(dir) + "/settings.ini");
            EXPECT_NE(stored.find("best=9999"), std::string::npos) << stored;
            EXPECT_NE(stored.find("volume=0.8"), std::string::npos) << stored;
        }
}
