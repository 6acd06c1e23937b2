// A game's dialogs and keys on a real X display as a player meets them: the
// asynchronous dialogs that let the game play on, full screen given back once
// a box is closed, and Alt+F4 where no window manager takes it. Each run has
// an X server of its own.
#include "support/Support_EventKinds.h"
#include "support/Support_Game.h"
#include "support/Support_XDisplay.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

using namespace zktest;

namespace
{
long long NowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// A window of this title on the screen, passing over windows of the game's
// size (w x h): its id, place and size.
struct Found
{
    std::string id;
    int x = 0, y = 0, width = 0, height = 0;
};

// Every window of this title on the screen (mapped).
std::vector<Found> WindowsTitled(const VirtualDisplay& display, const std::string& title)
{
    std::vector<Found> found;
    std::istringstream windows(display.Run("xwininfo -root -tree"));
    const std::string named = "\"" + title + "\":";
    for (std::string line; std::getline(windows, line);)
    {
        const size_t at = line.find(named);
        if (at == std::string::npos) continue;
        std::istringstream fields(line.substr(at + named.size()));
        std::string field, size, place;
        while (fields >> field)
        {
            if (field.find('x') != std::string::npos && field.find('+') != std::string::npos) size = field;
            if (field[0] == '+') place = field;
        }
        Found f;
        std::istringstream(line.substr(0, at)) >> f.id;
        if (std::sscanf(size.c_str(), "%dx%d", &f.width, &f.height) != 2 ||
            std::sscanf(place.c_str(), "+%d+%d", &f.x, &f.y) != 2)
            continue;
        if (display.Run("xwininfo -id " + f.id).find("IsViewable") != std::string::npos) found.push_back(f);
    }
    return found;
}

// A window of this title that is not of the game's size (w x h).
bool FindWindow(const VirtualDisplay& display, const std::string& title, const std::string& notSize,
                Found* out)
{
    for (const Found& f : WindowsTitled(display, title))
        if (std::to_string(f.width) + "x" + std::to_string(f.height) != notSize)
        {
            *out = f;
            return true;
        }
    return false;
}

// The id of the window of this title that has the game's size (64 x 48).
std::string GameWindowId(const VirtualDisplay& display, const std::string& title)
{
    std::istringstream windows(display.Run("xwininfo -root -tree"));
    std::string id;
    for (std::string line; std::getline(windows, line);)
        if (line.find("\"" + title + "\":") != std::string::npos && line.find(" 64x48+") != std::string::npos)
            std::istringstream(line) >> id;
    return id;
}

// The game writes and reads its files in its save area; the test's marks go there.
void Mark(const TempDir& dir, const std::string& name)
{
    dir.Write("home/data/TestGame/" + name, std::string("x"));
}

// The window manager evilwm on the display, up before the runner starts.
void UnderEvilwm(RunOptions* options)
{
    options->launcher.insert(
        options->launcher.end(),
        {"sh", "-c",
         "evilwm -fn fixed > /dev/null 2>&1 & i=0;"
         " until xprop -root _NET_SUPPORTING_WM_CHECK 2> /dev/null | grep -q 'window id';"
         " do i=$((i + 1)); [ $i -gt 400 ] && break; sleep 0.05; done; exec \"$@\"",
         "sh"});
}

// The runner among the processes of the run's group (the launcher's id): not
// a dialog's process of its own.
int RunnerOf(int group)
{
    int found = 0;
    DIR* proc = opendir("/proc");
    if (proc == nullptr) return 0;
    while (dirent* e = readdir(proc))
    {
        const int pid = std::atoi(e->d_name);
        if (pid <= 0) continue;
        const std::string base = "/proc/" + std::string(e->d_name);
        std::ifstream statFile(base + "/stat");
        std::string stat((std::istreambuf_iterator<char>(statFile)), std::istreambuf_iterator<char>());
        const size_t close = stat.rfind(')');
        int parent = 0, pgrp = 0;
        if (close == std::string::npos ||
            std::sscanf(stat.c_str() + close + 1, " %*c %d %d", &parent, &pgrp) != 2 || pgrp != group)
            continue;
        char exe[4096];
        const ssize_t n = readlink((base + "/exe").c_str(), exe, sizeof exe - 1);
        std::ifstream cmdFile(base + "/cmdline");
        const std::string command((std::istreambuf_iterator<char>(cmdFile)),
                                  std::istreambuf_iterator<char>());
        if (n > 0 && std::string(exe, (size_t)n).find("zentravik") != std::string::npos &&
            command.find("--zk-") == std::string::npos)
            found = pid;
    }
    closedir(proc);
    return found;
}

bool HaveEvilwm()
{
    return std::system("command -v evilwm > /dev/null 2>&1") == 0;
}

// The asynchronous dialog event's map as the game prints it: each key the
// event may carry that the map holds, "key=value" in this order.
const char kPrintMap[] =
    "var s, k, i; s = \"event\"; k[0] = \"id\"; k[1] = \"status\"; k[2] = \"result\"; k[3] = \"value\";"
    "k[4] = \"username\"; k[5] = \"password\";"
    "for (i = 0; i < 6; i += 1) if (ds_map_exists(async_load, k[i]))"
    "  s += \" \" + k[i] + \"=\" + string(ds_map_find_value(async_load, k[i]));"
    "show_debug_message(s);";
} // namespace

// Each asynchronous dialog opens while the game plays on: its steps go on
// (printed each second) while the dialog waits on the screen, and the answer
// comes in the asynchronous dialog event with the map of its kind. The box is
// answered with its first button, a form with its OK button.
TEST(DialogsOnX, AnAsynchronousDialogLetsTheGamePlayOn)
{
    if (!HaveXvfb()) GTEST_SKIP() << "no xvfb-run";
    struct Case
    {
        const char* call;
        const char* title;
        bool form; // our own window (OK at the lower right), else a box
        const char* event;
    };
    const Case cases[] = {
        {"show_message_async(\"Saved.\")", "Async game", false, "event id=0 status=1\n"},
        {"show_question_async(\"Play again?\")", "Async game", false,
         "event id=0 status=1 result=1 value=1\n"},
        {"get_string_async(\"Your score\", \"12abc\")", "Async game", true,
         "event id=0 status=1 result=12abc value=12\n"},
        {"get_login_async(\"bob\", \"secret\")", "Login", true,
         "event id=0 status=4 username=bob password=secret\n"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.call);
        ObjectSource o{"obj_asker", false, false, true, 0, -1, {}};
        o.events = {
            {CREATE, 0, "n = 0; window_set_caption(\"Async game\");"},
            {STEP, 0,
             std::string("n += 1; if (n == 3) show_debug_message(\"asked \" + string(") + c.call +
                 "));"
                 "if (n mod 30 == 0) show_debug_message(\"step \" + string(n));"
                 "if (n > 3000) game_end();"},
            {OTHER, 63, std::string(kPrintMap) + "game_end();"},
        };
        TempDir dir;
        VirtualDisplay display(dir, 640, 480);
        RunOptions options = DesktopRunOptions(dir, display);
        int stepsBefore = -1, stepsWhileOpen = 0;
        long long seenAt = 0, clickedAt = 0;
        options.whileRunning = [&](int, const std::string& console)
        {
            if (console.find("asked 0\n") == std::string::npos) return true;
            if (console.find("event id=") != std::string::npos) return false;
            Found w;
            if (!FindWindow(display, c.title, "64x48", &w)) return true;
            const long long now = NowMs();
            if (seenAt == 0)
            {
                seenAt = now;
                stepsBefore = Occurrences(console, "step ");
                return true;
            }
            if (clickedAt == 0) stepsWhileOpen = Occurrences(console, "step ") - stepsBefore;
            // Two seconds of play while it waits, or the wait gives up; a
            // click the dialog did not take yet is made again.
            if ((clickedAt == 0 && stepsWhileOpen < 2 && now - seenAt < 15000) || now - clickedAt < 2000)
                return true;
            if (c.form)
                display.Click(w.x + w.width - 150, w.y + w.height - 26);
            else
            {
                DialogOnScreen box;
                if (!display.FindDialog(c.title, &box, GameWindowId(display, c.title)) || box.buttons.empty())
                    return true;
                display.Click(box.buttons[0].first, box.buttons[0].second);
            }
            clickedAt = now;
            return true;
        };
        const RunResult r = RunGameIn(dir, BuildGameOrFail(SmallWindowGame({o})), options);
        if (seenAt == 0 && r.console.find("Async game: ") != std::string::npos)
            GTEST_SKIP() << "the X server shows no box (no fonts):\n" << r.console;
        ExpectCleanExit(r);
        EXPECT_NE(clickedAt, 0) << r.console;
        EXPECT_GE(stepsWhileOpen, 2) << "the game did not play on while the dialog waited\n" << r.output;
        EXPECT_NE(r.output.find(c.event), std::string::npos) << r.output;
    }
}

// A stop while an asynchronous dialog waits (the game window's close, a
// termination signal) takes the dialog down before the game's end events run;
// no answer comes, and the game ends with its end events and exit code 0.
TEST(DialogsOnX, AStopTakesAnAsynchronousDialogDown)
{
    if (!HaveXvfb()) GTEST_SKIP() << "no xvfb-run";
    for (const bool byClose : {true, false})
    {
        SCOPED_TRACE(byClose ? "window closed" : "SIGTERM");
        ObjectSource o{"obj_asker", false, false, true, 0, -1, {}};
        o.events = {
            {CREATE, 0, "n = 0; window_set_caption(\"Async game\");"},
            {STEP, 0,
             "n += 1; if (n == 3) show_debug_message(\"asked \" + string(get_string_async(\"Name?\", "
             "\"x\")));"},
            {OTHER, 63, "show_debug_message(\"answered\");"},
            // The end event waits (for at most 20 s) until the test has looked at the screen.
            {OTHER, 3,
             "show_debug_message(\"ending\"); var t; t = current_time;"
             "while (!file_exists(\"looked.txt\") && current_time - t < 20000) {}"
             "show_debug_message(\"ended\");"},
        };
        TempDir dir;
        VirtualDisplay display(dir, 640, 480);
        RunOptions options = DesktopRunOptions(dir, display);
        bool stopped = false, openAtEnd = true, looked = false;
        options.whileRunning = [&](int pid, const std::string& console)
        {
            Found w;
            if (!stopped)
            {
                if (console.find("asked 0\n") == std::string::npos ||
                    !FindWindow(display, "Async game", "64x48", &w))
                    return true;
                if (byClose)
                {
                    const std::string id = GameWindowId(display, "Async game");
                    int status = -1;
                    if (id.empty()) return true;
                    display.Run(std::string(ZK_CLOSEWINDOW) + " -window " + id, &status);
                    stopped = status == 0;
                }
                else
                {
                    const int runner = RunnerOf(pid);
                    stopped = runner > 0 && kill(runner, SIGTERM) == 0;
                }
                return true;
            }
            if (console.find("ending\n") == std::string::npos) return true;
            openAtEnd = FindWindow(display, "Async game", "64x48", &w);
            Mark(dir, "looked.txt");
            looked = true;
            return false;
        };
        const RunResult r = RunGameIn(dir, BuildGameOrFail(SmallWindowGame({o})), options);
        ExpectCleanExit(r);
        EXPECT_TRUE(looked) << r.console;
        EXPECT_FALSE(openAtEnd) << "the dialog was still open in the end events";
        EXPECT_EQ(r.output.find("answered"), std::string::npos) << r.output;
        EXPECT_NE(r.output.find("ending\nended\n"), std::string::npos) << r.output;
    }
}

namespace
{
constexpr int kScreenW = 640, kScreenH = 400, kRoomW = 320, kRoomH = 240;

// The game window ("Full game", in a window or over the whole screen), with
// no window manager: its place and size.
bool GameWindowNow(const VirtualDisplay& display, Found* out)
{
    for (const Found& f : WindowsTitled(display, "Full game"))
        if ((f.width == kScreenW && f.height == kScreenH) || (f.width == kRoomW && f.height == kRoomH))
        {
            *out = f;
            return true;
        }
    return false;
}
} // namespace

// A game in full screen shows in a window while a box is open (here an
// asynchronous one, while the game plays on), and is in full screen again
// once the box is closed: the window covers the screen,
// window_get_fullscreen() says 1, and the first Alt+Enter takes it to a
// window of the room's size.
TEST(DialogsOnX, AFullScreenGameIsInFullScreenAgainAfterABox)
{
    if (!HaveXvfb()) GTEST_SKIP() << "no xvfb-run";
    for (const bool async : {true})
    {
        SCOPED_TRACE(async ? "show_message_async" : "show_message");
        const std::string ask = async ? "show_message_async(\"Saved.\");"
                                      : "show_message(\"Saved.\"); show_debug_message(\"answered\");";
        ObjectSource o{"obj", false, false, true, 0, -1, {}};
        o.events = {
            {CREATE, 0, "n = 0; k = 0; window_set_caption(\"Full game\");"},
            {STEP, 0,
             "n += 1; if (n == 3) { show_debug_message(\"asking\"); " + ask +
                 " }"
                 "if (k < 2 && file_exists(\"look\" + string(k) + \".txt\")) {"
                 "  show_debug_message(\"look \" + string(k) + \" \" + string(window_get_fullscreen()) + \" "
                 "\" +"
                 "    string(window_get_width()) + \"x\" + string(window_get_height())); k += 1; }"
                 "if (file_exists(\"end.txt\")) game_end();"},
            {OTHER, 63, "show_debug_message(\"answered\");"},
        };
        GameSource game = OneRoomGame({o});
        game.rooms[0].width = kRoomW;
        game.rooms[0].height = kRoomH;
        game.infoFlags = 0x1; // full screen
        TempDir dir;
        VirtualDisplay display(dir, kScreenW, kScreenH);
        RunOptions options = DesktopRunOptions(dir, display);
        options.timeoutSeconds = 480; // a busy machine may take long to show the box and switch
        int phase = 0;
        bool windowedWhileOpen = false;
        Found afterBox, afterAltEnter;
        long long since = 0;
        options.whileRunning = [&](int, const std::string& console)
        {
            Found g;
            const bool seen = GameWindowNow(display, &g);
            const bool full = seen && g.x == 0 && g.y == 0 && g.width == kScreenW;
            const long long now = NowMs();
            switch (phase)
            {
                case 0: // the box: answered with its button
                {
                    if (console.find("asking\n") == std::string::npos) return true;
                    DialogOnScreen box;
                    if (!display.FindDialog("Full game", &box, seen ? g.id : "") || box.buttons.empty())
                        return true;
                    windowedWhileOpen = seen && !full;
                    display.Click(box.buttons[0].first, box.buttons[0].second);
                    phase = 1;
                    since = now;
                    return true;
                }
                case 1: // full screen again (or the wait gives up)
                    if (console.find("answered\n") == std::string::npos)
                    {
                        // (a click made before the box was raised over the
                        // game's window reached the game: the box is looked
                        // for and clicked again)
                        if (now - since > 10000) phase = 0;
                        return true;
                    }
                    if (!full && now - since < 15000) return true;
                    afterBox = g;
                    Mark(dir, "look0.txt");
                    phase = 2;
                    return true;
                case 2:
                    if (console.find("look 0 ") == std::string::npos) return true;
                    display.Run("xdotool key alt+Return");
                    phase = 3;
                    since = now;
                    return true;
                case 3: // a window
                    if ((!seen || full) && now - since < 15000) return true;
                    afterAltEnter = g;
                    Mark(dir, "look1.txt");
                    phase = 4;
                    return true;
                default:
                    if (console.find("look 1 ") == std::string::npos) return true;
                    Mark(dir, "end.txt");
                    return false;
            }
        };
        const RunResult r = RunGameIn(dir, BuildGameOrFail(game), options);
        if (phase == 0 && r.console.find("Full game: ") != std::string::npos)
            GTEST_SKIP() << "the X server shows no box (no fonts):\n" << r.console;
        ExpectCleanExit(r);
        EXPECT_TRUE(windowedWhileOpen) << "the game stayed in full screen over its box";
        EXPECT_NE(r.output.find("look 0 1 640x400\nlook 1 0 320x240\n"), std::string::npos) << r.output;
        EXPECT_EQ(afterBox.width, kScreenW);
        EXPECT_EQ(afterBox.height, kScreenH);
        EXPECT_EQ(afterAltEnter.width, kRoomW);
        EXPECT_EQ(afterAltEnter.height, kRoomH);
    }
}

// Alt+F4 ends the game, with its end events and exit code 0, where no window
// manager takes the key: with none at all, and under one that binds no such
// key (evilwm). The end events run once.
TEST(DialogsOnX, AltF4EndsTheGameWhereNoWindowManagerTakesIt)
{
    if (!HaveXvfb()) GTEST_SKIP() << "no xvfb-run";
    for (const bool evilwm : {false, true})
    {
        SCOPED_TRACE(evilwm ? "under evilwm" : "no window manager");
        if (evilwm && !HaveEvilwm())
        {
            std::printf("[ SKIPPED  ] no evilwm (window manager)\n");
            continue;
        }
        ObjectSource o{"obj", false, false, true, 0, -1, {}};
        o.events = {
            {CREATE, 0, "n = 0; window_set_caption(\"Alt game\");"},
            {STEP, 0,
             "n += 1; if (n == 3) show_debug_message(\"playing\");"
             "if (n == 900) { show_debug_message(\"not ended\"); game_end(); }"},
            {OTHER, 3, "show_debug_message(\"game end\");"},
        };
        TempDir dir;
        VirtualDisplay display(dir, 640, 480);
        RunOptions options = DesktopRunOptions(dir, display);
        if (evilwm) UnderEvilwm(&options);
        bool pressed = false;
        options.whileRunning = [&](int, const std::string& console)
        {
            Found w;
            if (console.find("playing\n") == std::string::npos || !FindWindow(display, "Alt game", "0x0", &w))
                return true;
            // The pointer over the window gives it the keys (no window manager hands out the focus).
            display.Run("xdotool mousemove " + std::to_string(w.x + w.width / 2) + " " +
                        std::to_string(w.y + w.height / 2) + " sleep 0.3 key alt+F4");
            pressed = true;
            return false;
        };
        const RunResult r = RunGameIn(dir, BuildGameOrFail(SmallWindowGame({o})), options);
        ExpectCleanExit(r);
        EXPECT_TRUE(pressed) << r.console;
        EXPECT_EQ(r.output, "playing\ngame end\n") << r.console;
    }
}

namespace
{
// Two monitors of 640 x 480 side by side on one 1280 x 480 screen; the game
// plays on the right one.
constexpr int kMonitorW = 640, kMonitorH = 480, kRight = 640;

// One step of a game on the right monitor: what the game does when told,
// the dialog that opens (answered with one of its buttons, left to right, or
// a key), what happens while that dialog waits, and whether the game covers
// the right monitor once the step is done.
struct MonitorStep
{
    std::string code;  // run by the game when told
    const char* title; // the dialog it opens (null: none)
    int button;        // the button that answers it
    // While it waits: "alt+Return" (to the game window) or the game's code (null: none).
    const char* meanwhile;
    bool fullAfter;
    // The key that answers it, pressed in its window (null: its button). The
    // file chooser's buttons are not found by their pixels.
    const char* key = nullptr;
};

// The game window ("Monitor game", of the room's size or a monitor's): its
// id, place and size.
bool MonitorGameWindow(const VirtualDisplay& display, Found* out)
{
    for (const Found& f : WindowsTitled(display, "Monitor game"))
        if ((f.width == kMonitorW && f.height == kMonitorH) || (f.width == 320 && f.height == 240))
        {
            *out = f;
            return true;
        }
    return false;
}

bool OnRightMonitor(const Found& w, bool full)
{
    if (full) return w.x == kRight && w.y == 0 && w.width == kMonitorW && w.height == kMonitorH;
    return w.width == 320 && w.height == 240 && w.x >= kRight && w.x + w.width <= kRight + kMonitorW;
}

// The window a window is transient for (0 for none).
long TransientOf(const VirtualDisplay& display, const std::string& window)
{
    const std::string out = display.Run("xprop -id " + window + " WM_TRANSIENT_FOR");
    const size_t hash = out.find("# ");
    return hash == std::string::npos ? 0 : std::strtol(out.c_str() + hash + 2, nullptr, 0);
}

// Plays the steps under the window manager (empty: none), checking where each
// dialog shows (on the right monitor, centred on the game window, owned by
// it), that one asked to wait over a full-screen request is still on the
// screen (its pixels read back) with the game in a window, and that the game
// ends up as the step says. The output must hold `expected`.
void PlayOnTheRightMonitor(const std::string& wm, const std::vector<MonitorStep>& steps,
                           const std::vector<std::string>& expected)
{
    std::string told, meanwhile;
    for (size_t i = 0; i < steps.size(); ++i)
    {
        told += "case " + std::to_string(i) + ": " + steps[i].code + "; break;";
        const char* m = steps[i].meanwhile;
        if (m != nullptr && std::string(m) != "alt+Return")
            meanwhile += "case " + std::to_string(i) + ": " + m + "; break;";
    }
    ObjectSource o{"obj", false, false, true, 0, -1, {}};
    o.events = {
        {CREATE, 0, "k = 0; m = -1; f = 0; window_set_caption(\"Monitor game\");"},
        {STEP, 0,
         "if (file_exists(\"go\" + string(k) + \".txt\")) { kk = k; k += 1; switch (kk) { " + told +
             " } show_debug_message(\"did \" + string(kk)); }"
             "if (k > 0 && m < k - 1 && file_exists(\"while\" + string(k - 1) + \".txt\")) { m = k - 1;"
             "  switch (m) { " +
             meanwhile +
             " } }"
             "if (window_get_fullscreen() != f) { f = window_get_fullscreen();"
             "  show_debug_message(\"fullscreen \" + string(f)); }"
             "if (file_exists(\"end.txt\")) game_end();"},
        {OTHER, 63, kPrintMap},
    };
    GameSource game = OneRoomGame({o});
    game.rooms[0].width = 320;
    game.rooms[0].height = 240;
    TempDir dir;
    VirtualDisplay display(dir, 2 * kMonitorW, kMonitorH);
    RunOptions options = DesktopRunOptions(dir, display);
    options.timeoutSeconds = 900; // many dialogs, each slow to show on a busy machine
    const std::string setup = "xrandr --setmonitor left 640/169x480/127+0+0 screen;"
                              " xrandr --setmonitor right 640/169x480/127+640+0 none";
    std::string start = setup;
    if (!wm.empty())
        start +=
            "; (setsid " + std::string(wm == "openbox" ? "openbox --sm-disable" : "evilwm -fn fixed") +
            " > /dev/null 2>&1 &); i=0; until xprop -root _NET_SUPPORTING_WM_CHECK 2> /dev/null | grep -q "
            "'window id'; do i=$((i + 1)); [ $i -gt 400 ] && break; sleep 0.05; done";
    options.launcher.insert(options.launcher.end(), {"sh", "-c", start + "; exec \"$@\"", "sh"});
    size_t step = 0;
    int stage = 0; // 0 tell; 1 dialog looked for; 2 meanwhile done; 3 answered?; 4 settle
    long long since = 0, lastLook = 0, shownAt = 0;
    std::string candidate;
    int answersBefore = 0;
    bool meanwhileDone = false;
    std::vector<std::string> failures;
    bool noFonts = false;
    auto fail = [&](const std::string& what)
    { failures.push_back("step " + std::to_string(step) + ": " + what); };
    options.whileRunning = [&](int, const std::string& console)
    {
        if (!display.Up()) return true;
        const long long now = NowMs();
        if (now - lastLook < 150) return true;
        lastLook = now;
        const MonitorStep& s = steps[step];
        const std::string id = std::to_string(step);
        Found game;
        const bool seen = MonitorGameWindow(display, &game);
        // A modal dialog's step ends with its answer; an asynchronous one's
        // answer comes in the dialog event.
        const bool async = s.code.find("_async") != std::string::npos;
        const bool done = console.find("did " + id + "\n") != std::string::npos;
        const bool answered = async ? Occurrences(console, "event id=") > answersBefore : done;
        switch (stage)
        {
            case 0:
                answersBefore = Occurrences(console, "event id=");
                meanwhileDone = false;
                shownAt = 0;
                candidate.clear();
                // The pointer, which the X server draws into the screen, away
                // from where the dialog is looked for.
                display.Run("xdotool mousemove 4 4");
                Mark(dir, "go" + id + ".txt");
                since = now;
                stage = s.title != nullptr ? 1 : 4;
                return true;
            case 1:
            case 2:
            {
                // A key or click that took long to reach it answered it meanwhile.
                if (stage == 1 && answered)
                {
                    stage = 4;
                    since = now;
                    return true;
                }
                DialogOnScreen d;
                bool found = false;
                if (s.key != nullptr)
                {
                    Found w;
                    found = FindWindow(display, s.title, "", &w);
                    d.window = w.id;
                    d.x = w.x;
                    d.y = w.y;
                    d.width = w.width;
                    d.height = w.height;
                }
                else
                    found = display.FindDialog(s.title, &d, seen ? game.id : "") &&
                            (int)d.buttons.size() > s.button;
                if (!found)
                {
                    if (console.find(std::string(s.title) + ": ") != std::string::npos) noFonts = true;
                    if (noFonts) return false;
                    if (now - since > 120000)
                    {
                        fail(stage == 2 ? "the dialog went out of sight" : "no dialog");
                        return false;
                    }
                    return true;
                }
                // The same place twice in a row: it is drawn and settled.
                const std::string key = d.window + " " + std::to_string(d.x) + "," + std::to_string(d.y);
                if (key != candidate)
                {
                    candidate = key;
                    return true;
                }
                if (stage == 1)
                {
                    // The game in a window while its dialog is open; the
                    // dialog centred on the game window (a window manager's
                    // frame aside), wholly on its monitor (one wider than
                    // the monitor wholly on the screen, its middle on the
                    // monitor) and owned by it. A busy machine may take a
                    // while to get there; one that never does is the failure.
                    const bool full = seen && OnRightMonitor(game, true);
                    const int cx = d.x + d.width / 2, cy = d.y + d.height / 2;
                    const bool fits = d.width <= kMonitorW;
                    const bool placed = seen && d.y >= 0 && d.y + d.height <= kMonitorH &&
                                        (fits ? std::abs(cx - (game.x + game.width / 2)) <= 40 &&
                                                    std::abs(cy - (game.y + game.height / 2)) <= 40 &&
                                                    d.x >= kRight && d.x + d.width <= kRight + kMonitorW
                                              : cx >= kRight && d.x >= 0 && d.x + d.width <= 2 * kMonitorW);
                    const bool owned =
                        seen && TransientOf(display, d.window) == std::strtol(game.id.c_str(), nullptr, 0);
                    if (shownAt == 0) shownAt = now;
                    if ((full || !placed || !owned) && now - shownAt < 30000) return true;
                    if (full) fail("the game stayed in full screen over the dialog");
                    if (!placed)
                        fail("the dialog at " + std::to_string(d.x) + "," + std::to_string(d.y) + " " +
                             std::to_string(d.width) + "x" + std::to_string(d.height) + ", the game at " +
                             std::to_string(game.x) + "," + std::to_string(game.y) + " " +
                             std::to_string(game.width) + "x" + std::to_string(game.height));
                    if (!owned) fail("the dialog is not the game window's");
                    if (s.meanwhile != nullptr && !meanwhileDone)
                    {
                        meanwhileDone = true;
                        if (std::string(s.meanwhile) == "alt+Return")
                            display.Run("xdotool mousemove " + std::to_string(game.x + 4) + " " +
                                        std::to_string(game.y + 4) + " windowfocus " + game.id +
                                        " sleep 0.3 key alt+Return");
                        else
                            Mark(dir, "while" + id + ".txt");
                        stage = 2;
                        since = now;
                        candidate.clear();
                        return true;
                    }
                }
                else
                {
                    // Full screen asked for while it waits: the game said so,
                    // and a few frames later it is still in sight (found by
                    // its pixels) over a game in a window.
                    const size_t asked = console.find("fullscreen 1\n", console.rfind("did "));
                    if (asked == std::string::npos && now - since < 60000) return true;
                    if (asked == std::string::npos) fail("the full-screen request did not reach the game");
                    if (now - since < 3000) return true;
                    if (!seen || !OnRightMonitor(game, false))
                        fail("the game left its window while the dialog waited");
                }
                if (s.key != nullptr)
                    display.Run("xdotool windowfocus --sync " + d.window + " key " + s.key);
                else
                    display.Click(d.buttons[s.button].first, d.buttons[s.button].second);
                stage = 3;
                since = now;
                return true;
            }
            case 3:
                if (!answered)
                {
                    // Answered by the game when the click reached the dialog; a
                    // click it did not take yet is made again.
                    if (now - since > 10000)
                    {
                        display.Run("xdotool mousemove 4 4");
                        stage = 1;
                        candidate.clear();
                    }
                    return true;
                }
                stage = 4;
                since = now;
                return true;
            default:
                if (!done || (s.title != nullptr && !answered)) return true;
                if ((!seen || !OnRightMonitor(game, s.fullAfter)) && now - since < 60000) return true;
                if (!seen || !OnRightMonitor(game, s.fullAfter))
                    fail(std::string("the game is not ") + (s.fullAfter ? "full screen" : "in a window") +
                         " on the right monitor");
                if (++step == steps.size())
                {
                    Mark(dir, "end.txt");
                    return false;
                }
                stage = 0;
                return true;
        }
    };
    const RunResult r = RunGameIn(dir, BuildGameOrFail(game), options);
    if (noFonts) GTEST_SKIP() << "the X server shows no box (no fonts):\n" << r.console;
    ExpectCleanExit(r);
    EXPECT_EQ(step, steps.size()) << r.console;
    for (const std::string& e : expected)
        EXPECT_NE(r.output.find(e), std::string::npos) << e << "\n" << r.output;
    for (const std::string& f : failures)
        ADD_FAILURE() << f;
}
} // namespace

// A game on the second monitor, in a window and in full screen: each dialog
// opens centred on the game window, on its monitor, owned by it (a box, the
// text and login forms, the error dialog; modal and asynchronous). Full
// screen asked for while an asynchronous dialog waits (Alt+Enter, the game's
// call) leaves the game in a window with the dialog in sight and answerable;
// once it is answered the game covers its monitor. No window manager,
// openbox and evilwm, each dialog kind once.
TEST(DialogsOnX, DialogsOpenOverTheGameOnItsMonitorAndStayInSight)
{
    if (!HaveXvfb()) GTEST_SKIP() << "no xvfb-run";
    if (std::system("command -v xrandr > /dev/null 2>&1") != 0) GTEST_SKIP() << "no xrandr";
    const std::string toRight = "window_set_position(800, 120)";
    // The file chosen (its name), or nothing.
    auto chose = [](const std::string& call)
    { return "show_debug_message(\"chose \" + filename_name(" + call + "))"; };
    struct Run
    {
        const char* wm;
        std::vector<MonitorStep> steps;
        std::vector<std::string> expected;
    };
    const Run runs[] = {
        {"",
         {{toRight, nullptr, 0, nullptr, false},
          {"show_message(\"On the right\")", "Monitor game", 0, nullptr, false},
          {"show_message_async(\"Saved.\")", "Monitor game", 0, "alt+Return", true},
          {"get_string(\"Name?\", \"ann\")", "Monitor game", 0, nullptr, true},
          {chose("get_save_filename(\"text|*.txt\", \"mine\")"), "Save As", 0, nullptr, true, "Return"}},
         {"event id=0 status=1\n", "chose mine.txt\n"}},
        {"openbox",
         {{toRight, nullptr, 0, nullptr, false},
          {"show_question(\"Sure?\")", "Monitor game", 0, nullptr, false},
          {chose("get_open_filename(\"text|*.txt\", \"\")"), "Open", 0, nullptr, false, "Escape"},
          {"get_string_async(\"Name?\", \"bob\")", "Monitor game", 0, "alt+Return", true},
          {"ds_list_size(99)", "Code Error", 1, nullptr, true}},
         {"event id=0 status=1 result=bob value=0\n"}},
        {"evilwm",
         {{toRight, nullptr, 0, nullptr, false},
          {"get_login_async(\"cy\", \"pw\")", "Login", 0, "window_set_fullscreen(1)", true},
          {"show_question_async(\"Again?\")", "Monitor game", 0, nullptr, true},
          {chose("get_open_filename_ext(\"text|*.txt\", \"\", \"\", \"Pick a level\")"), "Pick a level", 0,
           nullptr, true, "Escape"}},
         {"event id=0 status=3 username=cy password=pw\n", "event id=1 status=1 result=1 value=1\n",
          "chose \n"}},
    };
    for (const Run& run : runs)
    {
        SCOPED_TRACE(*run.wm ? run.wm : "no window manager");
        if (*run.wm && std::system((std::string("command -v ") + run.wm + " > /dev/null 2>&1").c_str()) != 0)
        {
            ADD_FAILURE() << "no " << run.wm << " (scripts/install-deps.sh test)";
            continue;
        }
        PlayOnTheRightMonitor(run.wm, run.steps, run.expected);
    }
}
