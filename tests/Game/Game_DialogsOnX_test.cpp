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

int Occurrences(const std::string& text, const std::string& what)
{
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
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
