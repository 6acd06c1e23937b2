// The window size a game asks for on a real X display, when the window system
// reports the window's old size before the display reset gives the new one
// (the window hidden and shown again, as a window manager that answers late
// or a player's minimise and restore do).
#include "support/Support_EventKinds.h"
#include "support/Support_Game.h"
#include "support/Support_XDisplay.h"

#include <gtest/gtest.h>

#include <string>

using namespace zktest;

TEST(WindowSizeOnX, ASizeReportedBeforeTheResetDoesNotUndoTheGamesRequest)
{
    if (!HaveXvfb()) GTEST_SKIP() << "no xvfb-run";
    // Step 3 asks for the size and waits until the test has hidden and shown
    // the window (the wait is bounded: without the test's answer it goes on).
    const std::string step =
        "n += 1;"
        "if (n == 3) { window_set_size(1001, 599); show_debug_message(\"asked\"); var t; t = current_time;"
        "  while (!file_exists(\"shown.txt\") && current_time - t < 30000) {} }"
        "if (n == 6) { show_debug_message(string(window_get_width()) + \"x\" + string(window_get_height()));"
        "  game_end(); }";
    ObjectSource o{"obj",
                   false,
                   false,
                   true,
                   0,
                   -1,
                   {{CREATE, 0, "n = 0; window_set_caption(\"SizeRace\");"}, {STEP, 0, step}}};
    GameSource game = OneRoomGame({o});
    game.rooms[0].width = 800;
    game.rooms[0].height = 600;
    TempDir dir;
    VirtualDisplay display(dir, 1280, 1024);
    RunOptions options = display.Options();
    options.environment["ZK_DEVICE"] = "gl";
    options.environment["ASAN_OPTIONS"] = "detect_leaks=0";
    bool shown = false;
    options.whileRunning = [&](int, const std::string& console)
    {
        if (console.find("asked\n") == std::string::npos) return true;
        std::string id = display.Run("xdotool search --name SizeRace");
        id = id.substr(0, id.find('\n'));
        int status = -1;
        display.Run("xdotool windowunmap --sync " + id + " windowmap --sync " + id, &status);
        shown = status == 0;
        dir.Write("home/data/TestGame/shown.txt", std::string("shown"));
        dir.Write("shown.txt", std::string("shown"));
        return false;
    };
    const RunResult r = RunGameIn(dir, BuildGameOrFail(game), options);
    ExpectCleanExit(r);
    EXPECT_TRUE(shown) << r.console;
    EXPECT_EQ(r.output, "asked\n1001x599\n") << r.console;
}
