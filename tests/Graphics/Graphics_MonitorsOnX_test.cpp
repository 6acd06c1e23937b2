// A game on an X screen shown on two monitors, on a screen that changes its
// size under it, and under a window manager that ends or starts while it
// plays: where its window is, what the screen shows (read back pixel by
// pixel), where a click lands, and what window_get_fullscreen() and
// display_get_width/height() give.
#include "support/Support_EventKinds.h"
#include "support/Support_Game.h"
#include "support/Support_XDisplay.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

using namespace zktest;

namespace
{
constexpr int kRoomW = 320, kRoomH = 240;
constexpr uint32_t kRoomColour = 0x00FF00;

struct Rect
{
    int x = 0, y = 0, w = 0, h = 0;
};

int FieldOf(const std::string& text, const std::string& name)
{
    const size_t at = text.find(name);
    return at == std::string::npos ? -1 : std::atoi(text.c_str() + at + name.size());
}

// The game window as X sees it: its client area, the frame a window manager
// put round it (_NET_FRAME_EXTENTS: left, right, top, bottom), and whether
// it is in the window manager's full-screen state.
struct XWindow
{
    Rect client;
    int frame[4] = {0, 0, 0, 0};
    bool fullscreenState = false;
    bool framed = false; // a window manager holds it in a frame
    bool shown = false;
    std::string text;
};

XWindow LookAt(const VirtualDisplay& display)
{
    XWindow w;
    const std::string info = display.Run("xwininfo -children -stats -name Monitors");
    const std::string props = display.Run("xprop -name Monitors _NET_WM_STATE _NET_FRAME_EXTENTS");
    w.client = {FieldOf(info, "Absolute upper-left X:"), FieldOf(info, "Absolute upper-left Y:"),
                FieldOf(info, "Width:"), FieldOf(info, "Height:")};
    w.fullscreenState = props.find("_NET_WM_STATE_FULLSCREEN") != std::string::npos;
    const size_t extents = props.find("_NET_FRAME_EXTENTS(CARDINAL) = ");
    if (extents != std::string::npos)
        std::sscanf(props.c_str() + extents, "_NET_FRAME_EXTENTS(CARDINAL) = %d, %d, %d, %d", &w.frame[0],
                    &w.frame[1], &w.frame[2], &w.frame[3]);
    w.shown = info.find("IsViewable") != std::string::npos;
    w.framed = info.find("Parent window id:") != std::string::npos &&
               info.find("(the root window)", info.find("Parent window id:")) == std::string::npos;
    w.text = info + props;
    return w;
}

// One look at the running game: what is done first (a shell command on the
// display), where the window must settle, and a click on the screen.
struct Phase
{
    std::string action;
    bool fullscreen;
    Rect monitor; // full screen: the window covers it; a window: centred on it
    int clickX = -1, clickY = -1;
    int windowManager = -1; // 0, 1: one runs from this phase on (-1: as at the start)
    Rect picture;           // where the room shows, letterboxed (none: the whole monitor)
};

// Full screen: the window is the monitor, in the window manager's state when
// one runs. A window: the room's size, wholly on the monitor, its frame
// centred on it (to a pixel, for the halves of an odd frame).
bool Settled(const XWindow& w, const Phase& p, bool windowManager)
{
    if (!w.shown || w.framed != windowManager) return false;
    const Rect& m = p.monitor;
    if (p.fullscreen)
        return w.client.x == m.x && w.client.y == m.y && w.client.w == m.w && w.client.h == m.h &&
               (w.fullscreenState || !windowManager);
    const int left = w.client.x - w.frame[0], top = w.client.y - w.frame[2];
    const int width = w.client.w + w.frame[0] + w.frame[1], height = w.client.h + w.frame[2] + w.frame[3];
    auto centred = [&](int x, int y, int cw, int ch)
    { return std::abs(2 * (x - m.x) + cw - m.w) <= 2 && std::abs(2 * (y - m.y) + ch - m.h) <= 2; };
    return w.client.w == kRoomW && w.client.h == kRoomH && !w.fullscreenState && left >= m.x && top >= m.y &&
           left + width <= m.x + m.w && top + height <= m.y + m.h &&
           (centred(left, top, width, height) || centred(w.client.x, w.client.y, w.client.w, w.client.h));
}

// The screen as the X server shows it now, every pixel.
bool ReadScreen(const VirtualDisplay& display, const TempDir& dir, int* w, int* h,
                std::vector<uint32_t>* pixels)
{
    const std::string file = dir.Path() + "/root.xwd";
    std::remove(file.c_str());
    display.Run("xwd -root -silent -out '" + file + "'");
    return ReadXwd(file, w, h, pixels);
}

// Full screen: the room stretched over `m` (the monitor, or the part of it a
// letterbox leaves), and nothing of it beyond.
int WrongPixels(const VirtualDisplay& display, const TempDir& dir, const Rect& m, bool letterboxed,
                std::string* first)
{
    const std::string pointer = display.Run("xdotool getmouselocation --shell");
    const int px = FieldOf(pointer, "X="), py = FieldOf(pointer, "Y=");
    int w = 0, h = 0;
    std::vector<uint32_t> pixels;
    if (!ReadScreen(display, dir, &w, &h, &pixels))
    {
        *first = "no screen";
        return 1;
    }
    int wrong = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
        {
            // The X server draws the pointer into the screen.
            if (std::abs(x - px) < 32 && std::abs(y - py) < 32) continue;
            // A pixel at a letterbox's edge may take either colour.
            if (letterboxed && (std::abs(x - m.x) <= 1 || std::abs(x - m.x - m.w) <= 1)) continue;
            const bool inside = x >= m.x && x < m.x + m.w && y >= m.y && y < m.y + m.h;
            const bool room = pixels[(size_t)y * w + x] == kRoomColour;
            if (room != inside && wrong++ == 0)
                *first = "at " + std::to_string(x) + "," + std::to_string(y) + " of " + std::to_string(w) +
                         "x" + std::to_string(h);
        }
    return wrong;
}

std::string Quoted(const std::string& text)
{
    std::string q = "'";
    for (char c : text)
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// A launcher that sets the display up (the shell command `setup`) before the
// runner starts.
std::vector<std::string> SetUpFirst(const std::string& setup)
{
    return {"sh", "-c", setup + "; exec \"$@\"", "sh"};
}

// Starts a window manager on the display and waits until it runs.
std::string StartWindowManager(const std::string& wm)
{
    const std::string start = wm == "openbox" ? "openbox --sm-disable" : "evilwm -fn fixed";
    return "xprop -root -remove _NET_SUPPORTING_WM_CHECK; (setsid " + start +
           " > /dev/null 2>&1 &); i=0; until xprop -root _NET_SUPPORTING_WM_CHECK 2> /dev/null | grep -q "
           "'window id';"
           " do i=$((i + 1)); [ $i -gt 400 ] && break; sleep 0.05; done";
}

bool HaveTool(const std::string& name)
{
    return std::system(("command -v " + name + " > /dev/null 2>&1").c_str()) == 0;
}

// Plays the game through the phases; at each the game prints
// window_get_fullscreen(), the display's size and the window's, and where a
// click landed in the room; that must be `expected`.
void Play(int screenW, int screenH, const std::string& setup, bool windowManager, uint32_t infoFlags,
          const std::vector<Phase>& phases, const std::string& expected)
{
    const std::string step =
        "if (mouse_check_button_released(1)) show_debug_message(\"click \" + string(mouse_x) + \",\" + "
        "string(mouse_y));"
        "if (file_exists(\"look\" + string(k) + \".txt\")) {"
        "  var at; at = \"\"; if (window_get_fullscreen()) at = \" at \" + string(window_get_x()) + \",\" +"
        "    string(window_get_y());"
        "  show_debug_message(\"look \" + string(k) + \" \" + string(window_get_fullscreen()) + \" \" +"
        "    string(display_get_width()) + \"x\" + string(display_get_height()) + \" \" +"
        "    string(window_get_width()) + \"x\" + string(window_get_height()) + at); k += 1; }"
        "if (file_exists(\"end.txt\")) game_end();";
    ObjectSource o{"obj",
                   false,
                   false,
                   true,
                   0,
                   -1,
                   {{CREATE, 0, "k = 0; window_set_caption(\"Monitors\");"}, {STEP, 0, step}}};
    GameSource game = OneRoomGame({o});
    game.rooms[0].width = kRoomW;
    game.rooms[0].height = kRoomH;
    game.rooms[0].colour = kRoomColour;
    game.infoFlags = infoFlags;
    TempDir dir;
    VirtualDisplay display(dir, screenW, screenH);
    RunOptions options = DesktopRunOptions(dir, display);
    options.timeoutSeconds = 240;
    if (!setup.empty())
    {
        const std::vector<std::string> first = SetUpFirst(setup);
        options.launcher.insert(options.launcher.end(), first.begin(), first.end());
    }
    auto write = [&](const std::string& name)
    {
        dir.Write("home/data/TestGame/" + name, std::string("x"));
        dir.Write(name, std::string("x"));
    };
    size_t phase = 0;
    int stage = 0; // 0: act; 1: settle; 2: click seen; 3: look printed
    long long since = 0, lastLook = 0;
    std::vector<std::string> failures;
    size_t clicks = 0;
    bool underWM = windowManager;
    options.whileRunning = [&](int, const std::string& console)
    {
        const long long now = std::chrono::duration_cast<std::chrono::milliseconds>(
                                  std::chrono::steady_clock::now().time_since_epoch())
                                  .count();
        if (!display.Up()) return true;
        const Phase& p = phases[phase];
        if (stage == 0)
        {
            if (!p.action.empty()) display.Run("sh -c " + Quoted(p.action));
            since = now;
            stage = 1;
            return true;
        }
        if (now - lastLook < 100) return true;
        lastLook = now;
        if (stage == 1)
        {
            const XWindow w = LookAt(display);
            if (p.windowManager >= 0) underWM = p.windowManager == 1;
            const bool ok = Settled(w, p, underWM);
            std::string wrong;
            const bool letterboxed = p.picture.w > 0;
            const int n = ok && p.fullscreen ? WrongPixels(display, dir, letterboxed ? p.picture : p.monitor,
                                                           letterboxed, &wrong)
                                             : 0;
            // A busy machine may take long to switch; one that never settles is the failure.
            if ((!ok || n != 0) && now - since < 60000) return true;
            if (!ok) failures.push_back("phase " + std::to_string(phase) + ": window " + w.text);
            if (n != 0)
                failures.push_back("phase " + std::to_string(phase) + ": " + std::to_string(n) +
                                   " wrong pixels, first " + wrong);
            if (p.clickX >= 0)
            {
                display.Run("xdotool mousemove --sync " + std::to_string(p.clickX) + " " +
                            std::to_string(p.clickY) + " click 1");
                ++clicks;
            }
            stage = 2;
            since = now;
            return true;
        }
        if (stage == 2)
        {
            size_t seen = 0;
            for (size_t at = console.find("click "); at != std::string::npos;
                 at = console.find("click ", at + 1))
                ++seen;
            if (seen < clicks && now - since < 30000) return true;
            write("look" + std::to_string(phase) + ".txt");
            stage = 3;
            return true;
        }
        if (console.find("look " + std::to_string(phase) + " ") == std::string::npos) return true;
        if (++phase == phases.size())
        {
            write("end.txt");
            return false;
        }
        stage = 0;
        return true;
    };
    const RunResult r = RunGameIn(dir, BuildGameOrFail(game), options);
    ExpectCleanExit(r);
    EXPECT_EQ(r.output, expected) << r.console;
    for (const std::string& f : failures)
        ADD_FAILURE() << f;
}

// Two monitors of 640 x 480 side by side on one 1280 x 480 screen, as a
// desktop with two outputs has them.
const std::string kTwoMonitors = "xrandr --setmonitor left 640/169x480/127+0+0 screen;"
                                 " xrandr --setmonitor right 640/169x480/127+640+0 none";

// Monitors of two sizes and shapes on one 1440 x 600 screen: 640 x 400 on
// the left, 800 x 600 on its right. A window made in the middle of the
// screen is more on the right one.
const std::string kTwoSizes = "xrandr --setmonitor left 640/169x400/106+0+0 screen;"
                              " xrandr --setmonitor right 800/211x600/158+640+0 none";
} // namespace

// A full-screen game on two monitors covers the one its window is on with
// its picture: a click lands where the picture shows it, and the display is
// that monitor. Alt+Enter gives a window wholly on it, centred, and back.
// With no window manager, evilwm and openbox.
TEST(MonitorsOnX, AFullScreenGameCoversOneMonitorAndAWindowOpensOnIt)
{
    if (!HaveXvfb()) GTEST_SKIP() << "no xvfb-run";
    if (!HaveTool("xrandr") || !HaveTool("xwd")) GTEST_SKIP() << "no xrandr or xwd";
    const Rect left{0, 0, 640, 480};
    // Screen (480, 120) is the room's (240, 60), stretched twice as wide and high.
    const std::vector<Phase> phases = {
        {"", true, left, 480, 120},
        {"xdotool key alt+Return", false, left},
        {"xdotool key alt+Return", true, left, 160, 360},
    };
    const std::string expected = "click 240,60\nlook 0 1 640x480 640x480 at 0,0\n"
                                 "look 1 0 640x480 320x240\n"
                                 "click 80,180\nlook 2 1 640x480 640x480 at 0,0\n";
    for (const char* wm : {"", "evilwm", "openbox"})
    {
        SCOPED_TRACE(*wm ? wm : "no window manager");
        if (*wm && !HaveTool(wm))
        {
            ADD_FAILURE() << "no " << wm << " (scripts/install-deps.sh test)";
            continue;
        }
        Play(1280, 480, kTwoMonitors + (*wm ? "; " + StartWindowManager(wm) : ""), *wm != '\0', 0x1, phases,
             expected);
    }
}

// The screen changes its size under a full-screen game: the game follows it
// (window, picture, clicks, display size), and Alt+Enter then gives a window
// centred on the screen as it is. Then the screen grows back.
TEST(MonitorsOnX, AFullScreenGameFollowsTheScreensSize)
{
    if (!HaveXvfb()) GTEST_SKIP() << "no xvfb-run";
    if (!HaveTool("xrandr") || !HaveTool("xwd")) GTEST_SKIP() << "no xrandr or xwd";
    const std::string to640 = "xrandr --newmode small 0 640 0 0 0 480 0 0 0; xrandr --addmode screen small;"
                              " xrandr --output screen --mode small --fb 640x480";
    const std::string to800 = "xrandr --output screen --mode 800x600 --fb 800x600";
    const Rect big{0, 0, 800, 600}, small{0, 0, 640, 480};
    const std::vector<Phase> phases = {
        {"", true, big},
        {to640, true, small, 480, 120},
        {"xdotool key alt+Return", false, small},
        {"xdotool key alt+Return", true, small},
        {to800, true, big, 400, 300},
    };
    const std::string expected = "look 0 1 800x600 800x600 at 0,0\n"
                                 "click 240,60\nlook 1 1 640x480 640x480 at 0,0\n"
                                 "look 2 0 640x480 320x240\n"
                                 "look 3 1 640x480 640x480 at 0,0\n"
                                 "click 160,120\nlook 4 1 800x600 800x600 at 0,0\n";
    Play(800, 600, "", false, 0x1, phases, expected);
}

// A window manager that starts under a full-screen game takes it into its
// full-screen state; one that ends leaves it covering the screen. Either way
// window_get_fullscreen() says 1 and the picture covers the screen.
TEST(MonitorsOnX, AFullScreenGameStaysSoWhenAWindowManagerStartsOrEnds)
{
    if (!HaveXvfb()) GTEST_SKIP() << "no xvfb-run";
    if (!HaveTool("xwd")) GTEST_SKIP() << "no xwd";
    if (!HaveTool("openbox")) FAIL() << "no openbox (scripts/install-deps.sh test)";
    const Rect screen{0, 0, 640, 480};
    const std::vector<Phase> phases = {
        {"", true, screen},
        {StartWindowManager("openbox"), true, screen, -1, -1, 1},
        // openbox ends once its check window is gone.
        {"w=$(xprop -root _NET_SUPPORTING_WM_CHECK | sed 's/.* //'); openbox --exit; i=0;"
         " while xwininfo -id \"$w\" > /dev/null 2>&1 && [ $i -lt 200 ]; do i=$((i + 1)); sleep 0.05; done",
         true, screen, 480, 120, 0},
        {"xdotool key alt+Return", false, screen},
    };
    const std::string expected = "look 0 1 640x480 640x480 at 0,0\n"
                                 "look 1 1 640x480 640x480 at 0,0\n"
                                 "click 240,60\nlook 2 1 640x480 640x480 at 0,0\n"
                                 "look 3 0 640x480 320x240\n";
    // No window manager at the start; openbox's state is looked for only while it runs.
    Play(640, 480, "", false, 0x1, phases, expected);
}

// A windowed game opens centred on the screen under a window manager that
// frames it, and a round trip through full screen puts it back centred.
TEST(MonitorsOnX, AWindowOpensCentredAndComesBackCentredFromFullScreen)
{
    if (!HaveXvfb()) GTEST_SKIP() << "no xvfb-run";
    if (!HaveTool("xwd")) GTEST_SKIP() << "no xwd";
    const Rect screen{0, 0, 800, 600};
    const std::vector<Phase> phases = {
        {"", false, screen},
        {"xdotool key alt+Return", true, screen, 400, 300},
        {"xdotool key alt+Return", false, screen},
    };
    const std::string expected = "look 0 0 800x600 320x240\n"
                                 "click 160,120\nlook 1 1 800x600 800x600 at 0,0\n"
                                 "look 2 0 800x600 320x240\n";
    for (const char* wm : {"evilwm", "openbox"})
    {
        SCOPED_TRACE(wm);
        if (!HaveTool(wm))
        {
            ADD_FAILURE() << "no " << wm << " (scripts/install-deps.sh test)";
            continue;
        }
        Play(800, 600, StartWindowManager(wm), true, 0, phases, expected);
    }
}

// A full-screen game that keeps its aspect ratio starts on the monitor its
// window was made over, the second one here. Another program moves the
// window to the other monitor, a smaller and wider one, and back (sized and
// moved), as a desktop's "move to the other monitor" does: each time the
// game covers the monitor it is on now with its picture (letterboxed on the
// wider one), a click lands where the picture shows it, and the display's
// size and the window's place are that monitor's. With no window manager,
// evilwm and openbox.
TEST(MonitorsOnX, AFullScreenGameMovedToAnotherMonitorCoversThatOne)
{
    if (!HaveXvfb()) GTEST_SKIP() << "no xvfb-run";
    if (!HaveTool("xrandr") || !HaveTool("xwd")) GTEST_SKIP() << "no xrandr or xwd";
    const Rect left{0, 0, 640, 400}, right{640, 0, 800, 600};
    // The room 400 high on the left, 533 wide from 53.
    const Rect letterboxed{53, 0, 533, 400};
    const std::string window = "w=$(xdotool search --name Monitors | head -n 1); xdotool ";
    // Room (160, 120) shows at (640 + 400, 300) on the right; the screen's
    // (401, 101) on the left is the room's (348 x 320 / 534, 101 x 240 /
    // 400). The way back is sized first, then moved.
    const std::vector<Phase> phases = {
        {"", true, right, 1040, 300},
        {window + "windowmove $w 0 0", true, left, 401, 101, -1, letterboxed},
        {window + "windowsize $w 800 600 windowmove $w 640 0", true, right, 840, 450},
    };
    const std::string expected = "click 160,120\nlook 0 1 800x600 800x600 at 640,0\n"
                                 "click 208,60\nlook 1 1 640x400 640x400 at 0,0\n"
                                 "click 80,180\nlook 2 1 800x600 800x600 at 640,0\n";
    for (const char* wm : {"", "evilwm", "openbox"})
    {
        SCOPED_TRACE(*wm ? wm : "no window manager");
        if (*wm && !HaveTool(wm))
        {
            ADD_FAILURE() << "no " << wm << " (scripts/install-deps.sh test)";
            continue;
        }
        Play(1440, 600, kTwoSizes + (*wm ? "; " + StartWindowManager(wm) : ""), *wm != '\0', 0x11, phases,
             expected);
    }
}
