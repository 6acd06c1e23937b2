// Stopping a running game from outside: a termination signal or a window
// close ends even a game stuck in a loop, as a quit does.
#include "support/Support_Game.h"
#include "support/Support_EventKinds.h"

#include <gtest/gtest.h>
#include <csignal>
#include <cstdlib>
#include <string>

using namespace zktest;

// The loop never ends by itself; the signal ends it and the game ends
// as a quit does: its end event runs (and writes its file) and the exit code is 0.
TEST(GameStop, ATerminationSignalEndsAStuckGame)
{
    ObjectSource stuck{"obj_stuck",
                       false,
                       false,
                       true,
                       0,
                       -1,
                       {{STEP, 0, "show_debug_message(\"looping\"); var i; i = 0; while (true) { i += 1; }"},
                        {OTHER, 3, // game end
                         "var f; f = file_text_open_write(\"ended.txt\"); file_text_write_string(f, \"end\");"
                         "file_text_close(f);"}}};
    const std::vector<uint8_t> file = BuildGameOrFail(OneRoomGame({stuck}));
    for (int signal : {SIGTERM, SIGINT})
    {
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
