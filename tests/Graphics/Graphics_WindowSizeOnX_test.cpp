// The window size a game asks for on a real X display, when the window system
// reports the window's old size before the display reset gives the new one
// (the window hidden and shown again, as a window manager that answers late
// or a player's minimise and restore do); a window manager that maps the
// game window late, or never; and a game that starts in full screen or in a
// window, with a window manager and without one.
#include "support/Support_EventKinds.h"
#include "support/Support_Game.h"
#include "support/Support_XDisplay.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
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

namespace
{
// The game window as X sees it: its client area's place and size, and the
// window manager's state of it.
struct XWindow
{
    int x = -1, y = -1, width = 0, height = 0;
    bool fullscreenState = false;
    std::string text; // what was read, for a failure's message
};

int FieldOf(const std::string& text, const std::string& name)
{
    const size_t at = text.find(name);
    return at == std::string::npos ? -1 : std::atoi(text.c_str() + at + name.size());
}

XWindow LookAt(const VirtualDisplay& display, const std::string& title)
{
    XWindow w;
    const std::string info = display.Run("xwininfo -name " + title);
    const std::string state = display.Run("xprop -name " + title + " _NET_WM_STATE");
    w.x = FieldOf(info, "Absolute upper-left X:");
    w.y = FieldOf(info, "Absolute upper-left Y:");
    w.width = FieldOf(info, "Width:");
    w.height = FieldOf(info, "Height:");
    w.fullscreenState = state.find("_NET_WM_STATE_FULLSCREEN") != std::string::npos;
    w.text = info.find("IsViewable") == std::string::npos ? "not shown" : info + state;
    return w;
}

constexpr int kScreenW = 640, kScreenH = 400; // not the room's shape: the scaling shows
constexpr int kRoomW = 320, kRoomH = 240;
constexpr uint32_t kRoomColour = 0x00FF00, kWindowColour = 0xFFFFFF;

// Full screen: the whole screen, in the window manager's full-screen state
// where one runs. A window: the room's size, centred (the frame a window
// manager adds may move it by its size) and wholly on the screen.
bool Settled(const XWindow& w, bool fullscreen, bool windowManager)
{
    if (w.text == "not shown") return false;
    if (fullscreen)
        return w.x == 0 && w.y == 0 && w.width == kScreenW && w.height == kScreenH &&
               (w.fullscreenState || !windowManager);
    const int offX = w.x + w.width / 2 - kScreenW / 2, offY = w.y + w.height / 2 - kScreenH / 2;
    return w.width == kRoomW && w.height == kRoomH && !w.fullscreenState && w.x >= 0 && w.y >= 0 &&
           w.x + w.width <= kScreenW && w.y + w.height <= kScreenH && std::abs(offX) <= 32 &&
           std::abs(offY) <= 32;
}

// What the screen shows in full screen, every pixel: the room scaled to the
// screen's height and centred between bars of the window colour when the game
// keeps its aspect ratio, else stretched over the whole screen.
int WrongPixels(const VirtualDisplay& display, bool keepAspect, std::string* first)
{
    // The X server draws the pointer into the screen (a window manager may
    // have moved it): what it may cover is not looked at.
    const std::string pointer = display.Run("xdotool getmouselocation --shell");
    const int px = FieldOf(pointer, "X="), py = FieldOf(pointer, "Y=");
    const std::string screenFile = display.ScreenFile();
    int w = 0, h = 0;
    std::vector<uint32_t> pixels;
    if (!ReadXwd(screenFile, &w, &h, &pixels) || w != kScreenW || h != kScreenH)
    {
        *first = "no screen";
        return w * h + 1;
    }
    const int shown = kRoomW * kScreenH / kRoomH, left = (kScreenW - shown) / 2; // 533 wide from 53
    int wrong = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
        {
            // A pixel at the edge of the picture may take either colour.
            if (keepAspect && (std::abs(x - left) <= 1 || std::abs(x - left - shown) <= 1)) continue;
            if (std::abs(x - px) < 32 && std::abs(y - py) < 32) continue;
            const bool room = !keepAspect || (x > left && x < left + shown);
            const uint32_t want = room ? kRoomColour : kWindowColour, got = pixels[(size_t)y * w + x];
            if (got != want && wrong++ == 0)
                *first = "at " + std::to_string(x) + "," + std::to_string(y) + ": " + std::to_string(got);
        }
    return wrong;
}

// Starts the game (a full-screen game file or a windowed one, with or without
// -inawindow) on a virtual X screen, with the window manager evilwm or none;
// looks at the window once it has settled in the mode it starts in, then after
// Alt+Enter and after Alt+Enter again. At each look the game prints
// window_get_fullscreen() and the window's size.
void PlayFullScreenAndWindowed(bool windowManager)
{
    struct Case
    {
        const char* name;
        uint32_t infoFlags; // 1: start in full screen; 16: keep the aspect ratio
        bool inAWindow;
        bool startsFullscreen;
    };
    const Case cases[] = {
        {"full-screen game file", 0x11, false, true},
        {"full-screen game file, -inawindow", 0x11, true, false},
        {"windowed game file", 0, false, false},
        {"windowed game file, -inawindow", 0, true, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::string step =
            "if (k < 3 && file_exists(\"look\" + string(k) + \".txt\")) {"
            "  show_debug_message(\"look \" + string(k) + \" \" + string(window_get_fullscreen()) + \" \" +"
            "    string(window_get_width()) + \"x\" + string(window_get_height())); k += 1; }"
            "if (file_exists(\"end.txt\")) game_end();";
        ObjectSource o{"obj",
                       false,
                       false,
                       true,
                       0,
                       -1,
                       {{CREATE, 0, "k = 0; window_set_caption(\"FullProbe\");"}, {STEP, 0, step}}};
        GameSource game = OneRoomGame({o});
        game.rooms[0].width = kRoomW;
        game.rooms[0].height = kRoomH;
        game.rooms[0].colour = kRoomColour;
        game.infoFlags = c.infoFlags;
        TempDir dir;
        VirtualDisplay display(dir, kScreenW, kScreenH);
        RunOptions options = DesktopRunOptions(dir, display);
        options.timeoutSeconds = 240;
        if (c.inAWindow) options.leadingArgs.push_back("-inawindow");
        if (windowManager)
        {
            // The window manager runs on the display before the runner starts.
            options.launcher.insert(
                options.launcher.end(),
                {"sh", "-c",
                 "evilwm -fn fixed > /dev/null 2>&1 & i=0;"
                 " until xprop -root _NET_SUPPORTING_WM_CHECK 2> /dev/null | grep -q 'window id';"
                 " do i=$((i + 1)); [ $i -gt 400 ] && break; sleep 0.05; done; exec \"$@\"",
                 "sh"});
        }
        auto write = [&](const std::string& name)
        {
            dir.Write("home/data/TestGame/" + name, std::string("x"));
            dir.Write(name, std::string("x"));
        };
        // Each look: the window as it settled (or as it was when it did not).
        std::vector<XWindow> seen;
        std::vector<bool> settled;
        std::vector<std::string> screens;
        int look = 0;
        bool asked = false; // the game was asked to print this look
        long long since = 0, lastLook = 0;
        options.whileRunning = [&](int, const std::string& console)
        {
            const long long now = std::chrono::duration_cast<std::chrono::milliseconds>(
                                      std::chrono::steady_clock::now().time_since_epoch())
                                      .count();
            if (since == 0) since = now;
            if (now - lastLook < 100) return true;
            lastLook = now;
            const bool fullscreen = c.startsFullscreen != (look == 1);
            if (!asked)
            {
                const XWindow w = LookAt(display, "FullProbe");
                const bool ok = Settled(w, fullscreen, windowManager);
                // The picture follows the window at the next frame.
                std::string wrong;
                const int n = ok && fullscreen ? WrongPixels(display, (c.infoFlags & 16) != 0, &wrong) : 0;
                // A busy machine may take long to switch; a window that never
                // settles, or a screen never filled, is the failure.
                if ((!ok || n != 0) && now - since < 60000) return true;
                seen.push_back(w);
                settled.push_back(ok);
                if (n != 0) screens.push_back(std::to_string(n) + " wrong, first " + wrong);
                write("look" + std::to_string(look) + ".txt");
                asked = true;
                return true;
            }
            if (console.find("look " + std::to_string(look) + " ") == std::string::npos) return true;
            if (++look == 3)
            {
                write("end.txt");
                return false;
            }
            display.Run("xdotool key alt+Return");
            asked = false;
            since = now;
            return true;
        };
        const RunResult r = RunGameIn(dir, BuildGameOrFail(game), options);
        ExpectCleanExit(r);
        const std::string full = "1 " + std::to_string(kScreenW) + "x" + std::to_string(kScreenH),
                          window = "0 " + std::to_string(kRoomW) + "x" + std::to_string(kRoomH);
        const std::string& a = c.startsFullscreen ? full : window;
        const std::string& b = c.startsFullscreen ? window : full;
        EXPECT_EQ(r.output, "look 0 " + a + "\nlook 1 " + b + "\nlook 2 " + a + "\n") << r.console;
        ASSERT_EQ(seen.size(), 3u) << r.console;
        for (size_t i = 0; i < seen.size(); ++i)
            EXPECT_TRUE(settled[i]) << "look " << i << ": " << seen[i].text;
        for (const std::string& s : screens)
            EXPECT_EQ(s, "");
    }
}
} // namespace

// A game file that asks for full screen starts in it: the whole screen, the
// window manager's full-screen state, window_get_fullscreen() 1, the picture
// over the whole screen as the game's scaling says; -inawindow starts it in a
// window of the room's size, centred. Alt+Enter goes to a window and back.
TEST(WindowOnX, AGameStartsInFullScreenOrInAWindowAsItsFileAndTheCommandLineSay)
{
    if (!HaveXvfb()) GTEST_SKIP() << "no xvfb-run";
    PlayFullScreenAndWindowed(false);
}

TEST(WindowOnX, UnderAWindowManagerAGameStartsInFullScreenOrInAWindowAsItsFileAndTheCommandLineSay)
{
    if (!HaveXvfb()) GTEST_SKIP() << "no xvfb-run";
    if (std::system("command -v evilwm > /dev/null 2>&1") != 0) GTEST_SKIP() << "no evilwm (window manager)";
    PlayFullScreenAndWindowed(true);
}
