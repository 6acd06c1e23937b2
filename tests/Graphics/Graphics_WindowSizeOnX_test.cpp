// The window size a game asks for on a real X display, when the window system
// reports the window's old size before the display reset gives the new one
// (the window hidden and shown again, as a window manager that answers late
// or a player's minimise and restore do); and a window manager that maps the
// game window late, or never.
#include "support/Support_EventKinds.h"
#include "support/Support_Game.h"
#include "support/Support_XDisplay.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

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
    RunOptions options = DesktopRunOptions(dir, display);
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

// A window manager that holds the game window's map (busy, or stopped) holds
// up no step: the game plays on unseen, and its window is shown, drawn, once
// it has been mapped.
TEST(WindowOnX, AWindowManagerThatMapsLateHoldsUpNoStep)
{
    if (!HaveXvfb()) GTEST_SKIP() << "no xvfb-run";
    struct Case
    {
        const char* name;
        int mapAfterMs; // -1: never
        const char* output;
    };
    constexpr int kWindowPixels = 320 * 240, kPointerPixels = 64 * 64;
    for (const Case& c : {Case{"never mapped", -1, "ended\n"}, Case{"mapped late", 1500, "seen\n"}})
    {
        SCOPED_TRACE(c.name);
        // Never mapped: the game ends by itself after 20 steps. Mapped late:
        // it ends once the test has seen its window drawn (or after 1,800
        // steps, a minute, when it never is).
        const std::string step =
            "n += 1;"
            "if (file_exists(\"seen.txt\")) { show_debug_message(\"seen\"); game_end(); }"
            "else if (n >= " +
            std::string(c.mapAfterMs < 0 ? "20" : "1800") +
            ") { show_debug_message(\"ended\"); game_end(); }";
        ObjectSource o{"obj",
                       false,
                       false,
                       true,
                       0,
                       -1,
                       {{CREATE, 0, "n = 0; window_set_caption(\"LateMap\");"}, {STEP, 0, step}}};
        GameSource game = OneRoomGame({o});
        game.rooms[0].width = 320;
        game.rooms[0].height = 240;
        game.rooms[0].colour = 0x00FF00;
        TempDir dir;
        VirtualDisplay display(dir, 640, 480);
        RunOptions options = DesktopRunOptions(dir, display);
        // The window manager runs on the display and starts the runner.
        options.launcher.push_back(ZK_LATEWM);
        options.launcher.push_back(std::to_string(c.mapAfterMs));
        int green = 0;
        options.whileRunning = [&](int, const std::string&)
        {
            if (c.mapAfterMs < 0 ||
                display.Run("xwininfo -name LateMap").find("IsViewable") == std::string::npos)
                return true;
            int w = 0, h = 0;
            std::vector<uint32_t> screen;
            if (!ReadXwd(display.ScreenFile(), &w, &h, &screen)) return true;
            green = 0;
            for (uint32_t p : screen)
                green += p == 0x00FF00;
            // The whole window but what the pointer may cover (the X server
            // draws it into the screen).
            if (green < kWindowPixels - kPointerPixels) return true;
            dir.Write("home/data/TestGame/seen.txt", std::string("seen"));
            dir.Write("seen.txt", std::string("seen"));
            return false;
        };
        const RunResult r = RunGameIn(dir, BuildGameOrFail(game), options);
        ExpectCleanExit(r);
        EXPECT_EQ(r.output, c.output) << r.console;
        if (c.mapAfterMs >= 0)
        {
            EXPECT_GE(green, kWindowPixels - kPointerPixels) << r.console;
            EXPECT_LE(green, kWindowPixels) << r.console;
        }
    }
}
