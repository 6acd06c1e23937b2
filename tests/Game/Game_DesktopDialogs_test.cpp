// The dialogs of a game on a desktop, as the desktop ends them: each closed
// with its own close button, the runner killed while one waits, the X server
// gone during play or while one waits. Each run has an X server of its own.
#include "support/Support_EventKinds.h"
#include "support/Support_Game.h"
#include "support/Support_XDisplay.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using namespace zktest;

namespace
{
bool HaveZenity()
{
    return system("command -v zenity > /dev/null 2>&1") == 0;
}

// One dialog a game can wait in.
struct GameDialog
{
    const char* name;
    const char* call;   // the expression that shows it
    const char* title;  // its window's
    bool ownProcess;    // shown by a process of its own (a box, the file chooser)
    bool chooser;       // the desktop's file chooser (zenity)
    const char* closed; // printed after its own close button closed it; null: shown again
    const char* stopped; // printed after a stop request answered it (as if cancelled)
};

const GameDialog kDialogs[] = {
    {"show_message", "show_message(\"waiting\")", "Dialog game", true, false, "answered 1", "answered 1"},
    {"show_question", "show_question(\"Delete your save?\")", "Dialog game", true, false, "answered 0",
     "answered 0"},
    {"a non-fatal error's dialog", "ds_list_size(99)", "Code Error", true, false, nullptr, "answered 0"},
    {"get_string", "get_string(\"waiting\", \"typed\")", "Dialog game", false, false, "answered ",
     "answered "},
    {"get_open_filename", "get_open_filename(\"All|*.*\", \"\")", "Open", true, true, "answered ",
     "answered "},
};

// Where a dialog game asks.
enum class AskIn
{
    Step,           // its third step, then it ends the game
    GameEnd,        // its game-end event (the third step loops until a stop)
    StepAndGameEnd, // its third step (the game plays on), and its game-end event
};

// A game whose one instance opens a file in the save area for writing and
// keeps it open, then asks with the call (in its third step by default), says
// what the dialog answered and ends the game (without a call it plays on).
// Its end event closes the file and writes another. The window is 64 x 48
// pixels, smaller than any dialog.
GameSource DialogGame(const char* call, AskIn where = AskIn::Step)
{
    const std::string ask = call == nullptr ? std::string()
                                            : std::string("show_debug_message(\"asking\"); var a; a = ") +
                                                  call + "; show_debug_message(\"answered \" + string(a));";
    std::string step = "n += 1; if (n == 3) show_debug_message(\"playing\");";
    if (call != nullptr)
        step = where == AskIn::GameEnd
                   ? "n += 1; if (n == 3) { show_debug_message(\"playing\"); while (true) {} }"
               : where == AskIn::Step ? "n += 1; if (n == 3) { " + ask + " game_end(); }"
                                      : "n += 1; if (n == 3) { " + ask + " }";
    ObjectSource o{"obj_asker", false, false, true, 0, -1, {}};
    o.events = {
        {CREATE, 0,
         "n = 0; window_set_caption(\"Dialog game\"); held = file_text_open_write(\"held.txt\");"
         "file_text_write_string(held, \"kept\");"},
        {STEP, 0, step},
        {OTHER, 3, // game end
         (where != AskIn::Step ? ask : std::string()) +
             "file_text_close(held); var f; f = file_text_open_write(\"ended.txt\");"
             "file_text_write_string(f, \"end\"); file_text_close(f);"},
    };
    GameSource game = SmallWindowGame({o});
    return game;
}

// The dialog's window: one of the title that is not the 64 x 48 game window.
std::string DialogWindow(const VirtualDisplay& display, const std::string& title)
{
    std::istringstream windows(display.Run("xwininfo -root -tree"));
    const std::string named = "\"" + title + "\":";
    for (std::string line; std::getline(windows, line);)
    {
        const size_t at = line.find(named);
        if (at == std::string::npos || line.find(" 64x48+") != std::string::npos) continue;
        std::istringstream id(line.substr(0, at));
        std::string window;
        id >> window;
        return window;
    }
    return "";
}

// The game window's id (the 64 x 48 window of the game's caption).
std::string GameWindow(const VirtualDisplay& display)
{
    std::istringstream windows(display.Run("xwininfo -root -tree"));
    for (std::string line; std::getline(windows, line);)
        if (line.find("\"Dialog game\":") != std::string::npos && line.find(" 64x48+") != std::string::npos)
        {
            std::istringstream id(line);
            std::string window;
            id >> window;
            return window;
        }
    return "";
}

// The window a window is transient for, as xprop prints it ("" when none).
std::string TransientFor(const VirtualDisplay& display, const std::string& window)
{
    const std::string out = display.Run("xprop -id " + window + " WM_TRANSIENT_FOR");
    const size_t hash = out.find("# ");
    if (hash == std::string::npos) return "";
    std::string id = out.substr(hash + 2);
    while (!id.empty() && (id.back() == '\n' || id.back() == ' '))
        id.pop_back();
    return id;
}

long Number(const std::string& hex)
{
    return std::strtol(hex.c_str(), nullptr, 0);
}

std::string ReadFile(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// A process of the run: the runner, a dialog process it started (a box,
// the file chooser) — found by the run's own home in their environment.
struct RunProcess
{
    int pid = 0;
    bool runner = false; // the runner itself (else a dialog's process)
};

std::vector<RunProcess> ProcessesOfRun(const TempDir& dir)
{
    std::vector<RunProcess> found;
    const std::string home = "HOME=" + dir.Path() + "/home";
    DIR* proc = opendir("/proc");
    if (proc == nullptr) return found;
    while (dirent* e = readdir(proc))
    {
        const int pid = std::atoi(e->d_name);
        if (pid <= 0) continue;
        const std::string base = "/proc/" + std::string(e->d_name);
        const std::string environment = ReadFile(base + "/environ");
        bool ours = false;
        for (size_t at = 0; at < environment.size(); at = environment.find('\0', at) + 1)
        {
            if (environment.compare(at, home.size() + 1, home + '\0') == 0) ours = true;
            if (environment.find('\0', at) == std::string::npos) break;
        }
        char exe[4096];
        const ssize_t n = readlink((base + "/exe").c_str(), exe, sizeof exe - 1);
        if (!ours || n <= 0) continue;
        const std::string program(exe, (size_t)n);
        const std::string command = ReadFile(base + "/cmdline");
        const bool runnerProgram = program.find("zentravik") != std::string::npos;
        if (!runnerProgram && program.find("zenity") == std::string::npos) continue;
        found.push_back({pid, runnerProgram && command.find("--zk-") == std::string::npos});
    }
    closedir(proc);
    return found;
}

// Sends the signal to the run's runner; false when it was not found.
bool SignalRunner(const TempDir& dir, int signal)
{
    bool sent = false;
    for (const RunProcess& p : ProcessesOfRun(dir))
        if (p.runner) kill(p.pid, signal), sent = true;
    return sent;
}

// The files a process holds open.
std::vector<std::string> OpenFiles(int pid)
{
    std::vector<std::string> files;
    const std::string base = "/proc/" + std::to_string(pid) + "/fd";
    DIR* fds = opendir(base.c_str());
    if (fds == nullptr) return files;
    while (dirent* e = readdir(fds))
    {
        char target[4096];
        const ssize_t n = readlink((base + "/" + e->d_name).c_str(), target, sizeof target - 1);
        if (n > 0) files.emplace_back(target, (size_t)n);
    }
    closedir(fds);
    return files;
}

int ParentOf(int pid)
{
    const std::string stat = ReadFile("/proc/" + std::to_string(pid) + "/stat");
    const size_t close = stat.rfind(')');
    int parent = 0;
    if (close != std::string::npos) std::sscanf(stat.c_str() + close + 1, " %*c %d", &parent);
    return parent;
}

// The X server's process, from its lock file.
int ServerOf(const TempDir& dir)
{
    std::istringstream lines(ReadFile(dir.Path() + "/display"));
    std::string display;
    std::getline(lines, display);
    if (display.size() < 2 || display[0] != ':') return 0;
    return std::atoi(ReadFile("/tmp/.X" + display.substr(1) + "-lock").c_str());
}

} // namespace

// Each dialog closed with its own close button (the window manager's close
// request, as its X or Alt+F4 send it): a box answers as Escape does
// (show_question 0: a player dismissing "Delete your save?" does not confirm
// it), the text input and the file chooser as Cancel; the code-error dialog,
// which has no close box, comes back. A box and the chooser are kept with the
// game window (transient for it), so a click on the game does not hide them.
TEST(DesktopDialogs, EachDialogClosedByItsOwnCloseButton)
{
    if (!HaveXvfb()) GTEST_SKIP() << "no xvfb-run";
    for (const GameDialog& d : kDialogs)
    {
        SCOPED_TRACE(d.name);
        if (d.chooser && !HaveZenity())
        {
            std::printf("[ SKIPPED  ] %s: zenity is not installed\n", d.name);
            continue;
        }
        TempDir dir;
        VirtualDisplay display(dir, 640, 480);
        RunOptions options = DesktopRunOptions(dir, display);
        std::string closedWindow;
        bool gone = false, shownAgain = false;
        options.whileRunning = [&](int, const std::string& console)
        {
            if (console.find("asking\n") == std::string::npos) return true;
            const std::string window = DialogWindow(display, d.title);
            gone = gone || (!closedWindow.empty() && window.empty());
            if (window.empty() || (!closedWindow.empty() && !gone)) return true;
            if (gone)
            {
                // The code-error dialog again: a stop request ends the game.
                shownAgain = true;
                SignalRunner(dir, SIGTERM);
                return false;
            }
            if (d.ownProcess)
            {
                EXPECT_EQ(Number(TransientFor(display, window)), Number(GameWindow(display)))
                    << "the dialog is not kept with the game window";
            }
            // Asked again until it has taken the request (its window may not handle it yet).
            int status = -1;
            display.Run(std::string(ZK_CLOSEWINDOW) + " -window " + window, &status);
            if (status != 0) return true;
            closedWindow = window;
            return true;
        };
        const RunResult r = RunGameIn(dir, BuildGameOrFail(DialogGame(d.call)), options);
        if (closedWindow.empty() && r.output.find("answered") != std::string::npos)
            GTEST_SKIP() << "the X server shows no dialog (no fonts):\n" << r.console;
        EXPECT_FALSE(r.timedOut) << r.console;
        EXPECT_EQ(r.exitCode, 0) << r.console;
        EXPECT_FALSE(closedWindow.empty()) << r.console;
        if (d.closed != nullptr)
            EXPECT_NE(r.output.find(std::string(d.closed) + "\n"), std::string::npos) << r.output;
        else
            EXPECT_TRUE(shownAgain) << r.console;
        EXPECT_EQ(dir.Read("home/data/TestGame/ended.txt"), "end");
    }
}

namespace
{
// How long the processes of a killed runner may stay: well above the few
// milliseconds they take, short of "for good".
constexpr auto kGoneWithin = std::chrono::seconds(5);
} // namespace

// The runner killed (SIGKILL: the memory killer, a kill -9 of a game that
// seemed stuck) while a dialog of its own process waits, or while the
// start-up file chooser does: the dialog's processes end with it, and none
// of them ever held the game's open save file. The X server stays up
// meanwhile (the runner's launcher waits after it), so only the runner's
// end can take them down.
TEST(DesktopDialogs, AKilledRunnerTakesItsDialogsAlong)
{
    if (!HaveXvfb()) GTEST_SKIP() << "no xvfb-run";
    struct Case
    {
        const GameDialog* dialog; // null: the start-up chooser
    };
    std::vector<Case> cases;
    for (const GameDialog& d : kDialogs)
        if (d.ownProcess) cases.push_back({&d});
    cases.push_back({nullptr});
    for (const Case& c : cases)
    {
        const bool chooser = c.dialog == nullptr || c.dialog->chooser;
        SCOPED_TRACE(c.dialog ? c.dialog->name : "the start-up chooser");
        if (chooser && !HaveZenity())
        {
            std::printf("[ SKIPPED  ] %s: zenity is not installed\n",
                        c.dialog ? c.dialog->name : "the start-up chooser");
            continue;
        }
        TempDir dir;
        VirtualDisplay display(dir, 640, 480);
        RunOptions options = DesktopRunOptions(dir, display);
        // Without a game file named (a second -game with no name) the runner asks for one.
        if (c.dialog == nullptr) options.extraArgs = {"-game", ""};
        options.launcher.insert(options.launcher.end(), {"sh", "-c", "\"$@\"; exec sleep 60", "sh"});
        const std::string title = c.dialog ? c.dialog->title : "Open";
        const std::string held = dir.Path() + "/home/data/TestGame/held.txt";
        bool killed = false, gone = false;
        int dialogs = 0;
        options.whileRunning = [&](int, const std::string& console)
        {
            if (c.dialog != nullptr && console.find("asking\n") == std::string::npos) return true;
            if (DialogWindow(display, title).empty()) return true;
            int runner = 0;
            for (const RunProcess& p : ProcessesOfRun(dir))
            {
                if (p.runner)
                {
                    runner = p.pid;
                    continue;
                }
                ++dialogs;
                for (const std::string& file : OpenFiles(p.pid))
                    EXPECT_NE(file, held) << "a dialog's process holds the game's save file";
            }
            if (runner == 0) return true;
            const int launcher = ParentOf(runner);
            kill(runner, SIGKILL);
            killed = true;
            for (auto until = std::chrono::steady_clock::now() + kGoneWithin;
                 !gone && std::chrono::steady_clock::now() < until;
                 std::this_thread::sleep_for(std::chrono::milliseconds(20)))
                gone = ProcessesOfRun(dir).empty();
            // The launcher's wait is over: the run ends, and its X server with it.
            kill(launcher, SIGKILL);
            return false;
        };
        const RunResult r =
            RunGameIn(dir, BuildGameOrFail(DialogGame(c.dialog ? c.dialog->call : nullptr)), options);
        if (!killed && r.output.find("answered") != std::string::npos)
            GTEST_SKIP() << "the X server shows no dialog (no fonts):\n" << r.console;
        EXPECT_FALSE(r.timedOut) << r.console;
        EXPECT_TRUE(killed) << r.console;
        EXPECT_GT(dialogs, 0) << "no process of the dialog was found";
        EXPECT_TRUE(gone) << "the dialog's processes outlived the runner";
    }
}

// A termination signal or a closed terminal (SIGHUP) while the start-up
// chooser waits: the chooser goes at once, as Cancel, and the runner exits
// with code 1 as when no game is chosen. (The game's own chooser is in the
// table of GameStop.AQuitRequestEndsAWaitingDialog.)
TEST(DesktopDialogs, AStopRequestEndsTheStartUpChooser)
{
    if (!HaveXvfb()) GTEST_SKIP() << "no xvfb-run";
    if (!HaveZenity()) GTEST_SKIP() << "zenity is not installed";
    for (int signal : {SIGTERM, SIGHUP})
    {
        SCOPED_TRACE(signal);
        TempDir dir;
        VirtualDisplay display(dir, 640, 480);
        RunOptions options = DesktopRunOptions(dir, display);
        options.extraArgs = {"-game", ""};
        bool sent = false;
        options.whileRunning = [&](int, const std::string&)
        {
            if (DialogWindow(display, "Open").empty()) return true;
            sent = SignalRunner(dir, signal);
            return !sent;
        };
        const RunResult r = RunGameIn(dir, BuildGameOrFail(DialogGame(nullptr)), options);
        // zenity never ends by itself: ending before the run's limit is the proof.
        EXPECT_FALSE(r.timedOut) << r.console;
        EXPECT_TRUE(sent);
        EXPECT_EQ(r.exitCode, 1) << r.console;
        EXPECT_NE(r.console.find("no game to play"), std::string::npos) << r.console;
    }
}

// Started with no game file, the runner asks for one with the desktop's file
// chooser (here a stand-in zenity that picks a file): the game picked is
// played wherever it lies, from a folder outside the one the runner was
// started in as from that folder itself; its own folder is where it lies (a
// file beside it is read there).
TEST(DesktopDialogs, TheStartUpChooserPlaysAGameFromAnyFolder)
{
    if (!HaveXvfb()) GTEST_SKIP() << "no xvfb-run";
    ObjectSource o{"obj_main", false, false, true, 0, -1, {}};
    o.events = {{CREATE, 0,
                 "show_debug_message(working_directory); var f; f = file_text_open_read(\"beside.txt\");"
                 "show_debug_message(file_text_read_string(f)); file_text_close(f); game_end();"}};
    const std::vector<uint8_t> game = BuildGameOrFail(SmallWindowGame({o}));
    for (const bool elsewhere : {true, false})
    {
        SCOPED_TRACE(elsewhere ? "from another folder" : "from the starting folder");
        TempDir dir, other;
        const std::string folder = elsewhere ? other.Path() + "/Downloads/My games \xC3\xA9" : dir.Path();
        const std::string picked = folder + "/picked.win";
        std::filesystem::create_directories(folder);
        std::ofstream(picked, std::ios::binary).write(reinterpret_cast<const char*>(game.data()),
                                                     static_cast<std::streamsize>(game.size()));
        std::ofstream(folder + "/beside.txt") << "beside the picked game";
        dir.Write("chooser/zenity", "#!/bin/sh\necho \"$@\" > '" + dir.Path() + "/chooser-ran'\nprintf '%s\\n' '" +
                                        picked + "'\n");
        chmod((dir.Path() + "/chooser/zenity").c_str(), 0755);
        VirtualDisplay display(dir, 640, 480);
        RunOptions options = DesktopRunOptions(dir, display);
        options.launcher.insert(options.launcher.end(),
                                {"env", "PATH=" + dir.Path() + "/chooser:" + std::getenv("PATH")});
        options.extraArgs = {"-game", ""};
        const RunResult r = RunGameIn(dir, {}, options);
        ExpectCleanExit(r);
        EXPECT_NE(dir.Read("chooser-ran").find("--file-selection"), std::string::npos);
        EXPECT_EQ(r.output, folder + "/\nbeside the picked game\n") << r.console;
        EXPECT_EQ(r.console.find("not allowing"), std::string::npos) << r.console;
    }
}

// Started with no game file on a desktop without a file chooser (no zenity
// on the runner's PATH), the runner says that none was found and how to name
// a game, and exits with code 1.
TEST(DesktopDialogs, NoStartUpChooserIsSaid)
{
    if (!HaveXvfb()) GTEST_SKIP() << "no xvfb-run";
    TempDir dir;
    VirtualDisplay display(dir, 640, 480);
    RunOptions options = DesktopRunOptions(dir, display);
    std::filesystem::create_directories(dir.Path() + "/no-programs");
    options.launcher.insert(options.launcher.end(), {"env", "PATH=" + dir.Path() + "/no-programs"});
    options.extraArgs = {"-game", ""};
    const RunResult r = RunGameIn(dir, {}, options);
    EXPECT_EQ(r.exitCode, 1) << r.console;
    EXPECT_NE(
        r.console.find("zentravik: no game to play: there is no data.win beside the runner, no -game FILE "
                       "was given and no file chooser was found to choose one (install zenity, or give "
                       "the game with -game FILE)\n"),
        std::string::npos)
        << r.console;
    EXPECT_EQ(r.console.find("no game file was chosen"), std::string::npos) << r.console;
}

// The X server goes away (a logout that closes the display first) during
// play, or while a dialog waits: the game ends as from a stop request, as
// far as a lost display allows: nothing more is drawn, a waiting dialog
// answers as if cancelled, the end events run and the exit code is 0.
TEST(DesktopDialogs, TheGameEndsWhenItsDisplayGoesAway)
{
    if (!HaveXvfb()) GTEST_SKIP() << "no xvfb-run";
    struct Case
    {
        const char* name;
        const GameDialog* dialog; // null: during play
        const char* answer;
    };
    const Case cases[] = {
        {"during play", nullptr, nullptr},
        {"show_question", &kDialogs[1], "answered 0"},
        {"get_open_filename", &kDialogs[4], "answered "},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        if (c.dialog != nullptr && c.dialog->chooser && !HaveZenity())
        {
            std::printf("[ SKIPPED  ] %s: zenity is not installed\n", c.name);
            continue;
        }
        TempDir dir;
        VirtualDisplay display(dir, 640, 480);
        RunOptions options = DesktopRunOptions(dir, display);
        // xvfb-run's own end fails once its server is gone: the runner's exit code is kept apart.
        options.launcher.insert(options.launcher.end(),
                                {"sh", "-c", "\"$@\"; echo $? > " + dir.Path() + "/exit-code", "sh"});
        bool killed = false;
        options.whileRunning = [&](int, const std::string& console)
        {
            if (console.find(c.dialog ? "asking\n" : "playing\n") == std::string::npos) return true;
            if (c.dialog != nullptr && DialogWindow(display, c.dialog->title).empty()) return true;
            const int server = ServerOf(dir);
            if (server <= 0) return true;
            kill(server, SIGKILL);
            killed = true;
            return false;
        };
        const RunResult r =
            RunGameIn(dir, BuildGameOrFail(DialogGame(c.dialog ? c.dialog->call : nullptr)), options);
        if (!killed && r.output.find("answered") != std::string::npos)
            GTEST_SKIP() << "the X server shows no dialog (no fonts):\n" << r.console;
        EXPECT_TRUE(killed) << r.console;
        EXPECT_FALSE(r.timedOut) << r.console;
        EXPECT_EQ(dir.Read("exit-code"), "0\n") << r.console;
        EXPECT_NE(r.console.find("The display is gone"), std::string::npos) << r.console;
        if (c.answer != nullptr)
        {
            EXPECT_NE(r.output.find(std::string(c.answer) + "\n"), std::string::npos) << r.output;
        }
        EXPECT_EQ(dir.Read("home/data/TestGame/ended.txt"), "end");
        EXPECT_EQ(dir.Read("home/data/TestGame/held.txt"), "kept");
    }
}

// A window close comes from a player at the screen: after one, while the
// step loops or while a dialog of the step waits (which it answers as if
// cancelled), each dialog the end events open (a message, a question, the
// code-error dialog, a text input, the file chooser) shows and waits for an
// answer as in any frame, where after a signal or a lost display it answers
// at once. A termination signal during that wait answers it as if cancelled
// and cuts nothing of the end events: they go on to their end.
TEST(DesktopDialogs, AfterAWindowCloseTheEndEventsDialogsWait)
{
    if (!HaveXvfb()) GTEST_SKIP() << "no xvfb-run";
    for (AskIn where : {AskIn::GameEnd, AskIn::StepAndGameEnd})
        for (const GameDialog& d : kDialogs)
        {
            const bool inStep = where == AskIn::StepAndGameEnd;
            SCOPED_TRACE(std::string(d.name) + (inStep ? ", closed while one of the step waits" : ""));
            if (d.chooser && !HaveZenity())
            {
                std::printf("[ SKIPPED  ] %s: zenity is not installed\n", d.name);
                continue;
            }
            TempDir dir;
            VirtualDisplay display(dir, 640, 480);
            RunOptions options = DesktopRunOptions(dir, display);
            bool closed = false, shown = false;
            options.whileRunning = [&](int, const std::string& console)
            {
                if (!closed)
                {
                    // The close goes to the game window once the step loops or asks.
                    if (console.find(inStep ? "asking\n" : "playing\n") == std::string::npos) return true;
                    if (inStep && DialogWindow(display, d.title).empty()) return true;
                    const std::string game = GameWindow(display);
                    if (game.empty()) return true;
                    int status = -1;
                    display.Run(std::string(ZK_CLOSEWINDOW) + " -window " + game, &status);
                    closed = status == 0;
                    return true;
                }
                // The step's dialog has gone by then: its process ended before it went on.
                if (Occurrences(console, "asking\n") < (inStep ? 2 : 1)) return true;
                if (DialogWindow(display, d.title).empty()) return true;
                shown = true;
                SignalRunner(dir, SIGTERM);
                return false;
            };
            const RunResult r = RunGameIn(dir, BuildGameOrFail(DialogGame(d.call, where)), options);
            if (!shown && (CodeErrorDialogs::ShownInText(r.console) ||
                           r.console.find("Dialog game: ") != std::string::npos))
                GTEST_SKIP() << "the X server shows no dialog (no fonts):\n" << r.console;
            EXPECT_TRUE(closed) << r.console;
            EXPECT_TRUE(shown) << r.output << r.console;
            EXPECT_FALSE(r.timedOut) << r.console;
            EXPECT_EQ(r.exitCode, 0) << r.console;
            EXPECT_EQ(Occurrences(r.output, std::string(d.stopped) + "\n"), inStep ? 2 : 1) << r.output;
            EXPECT_EQ(dir.Read("home/data/TestGame/ended.txt"), "end");
        }
}

// A window close starts the stop watch as a signal does. A box of the end
// events waits for the player at the screen past the watch's five seconds
// without progress (its wait is progress); a game-end event that never ends
// is ended all the same, with the runner saying so and exit code 124.
TEST(DesktopDialogs, AfterAWindowCloseTheStopWatchWaitsForThePlayerButNotForEver)
{
    if (!HaveXvfb()) GTEST_SKIP() << "no xvfb-run";
    const std::string said = "The stopped game made no progress for 5 seconds; the runner ends the process "
                             "(exit code 124).\n";
    for (bool endless : {false, true})
    {
        SCOPED_TRACE(endless ? "a game-end event that never ends" : "a box of the game-end event");
        const GameDialog& d = kDialogs[1]; // show_question
        GameSource game = DialogGame(d.call, AskIn::GameEnd);
        if (endless) game.objects[0].events.back().code = "show_debug_message(\"asking\"); while (true) sleep(1000);";
        TempDir dir;
        VirtualDisplay display(dir, 640, 480);
        RunOptions options = DesktopRunOptions(dir, display);
        bool closed = false, shown = false;
        std::chrono::steady_clock::time_point shownAt;
        options.whileRunning = [&](int, const std::string& console)
        {
            if (!closed)
            {
                if (console.find("playing\n") == std::string::npos) return true;
                const std::string window = GameWindow(display);
                if (window.empty()) return true;
                int status = -1;
                display.Run(std::string(ZK_CLOSEWINDOW) + " -window " + window, &status);
                closed = status == 0;
                return true;
            }
            if (endless || console.find("asking\n") == std::string::npos) return true;
            if (!shown)
            {
                if (DialogWindow(display, d.title).empty()) return true;
                shown = true;
                shownAt = std::chrono::steady_clock::now();
            }
            // Still waiting for the player well past the watch's five seconds.
            if (std::chrono::steady_clock::now() - shownAt < std::chrono::seconds(7)) return true;
            EXPECT_FALSE(DialogWindow(display, d.title).empty());
            SignalRunner(dir, SIGTERM);
            return false;
        };
        const RunResult r = RunGameIn(dir, BuildGameOrFail(game), options);
        if (!endless && !shown && r.console.find("Dialog game: ") != std::string::npos)
            GTEST_SKIP() << "the X server shows no dialog (no fonts):\n" << r.console;
        EXPECT_TRUE(closed) << r.console;
        EXPECT_FALSE(r.timedOut) << r.console;
        EXPECT_NE(r.output.find("asking\n"), std::string::npos) << r.output;
        EXPECT_EQ(r.exitCode, endless ? 124 : 0) << r.console;
        EXPECT_EQ(r.output.find(said) != std::string::npos, endless) << r.output;
        if (!endless)
        {
            EXPECT_TRUE(shown) << r.console;
            EXPECT_EQ(Occurrences(r.output, std::string(d.stopped) + "\n"), 1) << r.output;
            EXPECT_EQ(dir.Read("home/data/TestGame/ended.txt"), "end");
        }
    }
}

// The time a box of the end events waits for the player does not count against
// the watch's 60 seconds, but a box that answers at once waits for no one.
// After a window close the game end's first box waits for the player; 15 s
// later a termination signal answers it, and from then on the boxes answer at
// once: a loop on them (a question that never gets its yes, and a message)
// is ended by the watch with exit code 124, 60 s after the end events began
// plus the time the first box waited. Lasts some 80 s: the watch's limit itself.
TEST(DesktopDialogs, TheWatchLeavesOutTheWaitOfABoxButNotBoxesAnsweredAtOnce)
{
    if (!HaveXvfb()) GTEST_SKIP() << "no xvfb-run";
    ObjectSource o{"obj_asker", false, false, true, 0, -1, {}};
    o.events = {
        {CREATE, 0, "n = 0; window_set_caption(\"Dialog game\");"},
        {STEP, 0, "n += 1; if (n == 3) show_debug_message(\"playing\");"},
        {OTHER, 3, // game end
         "show_debug_message(\"asking\"); show_message(\"goodbye\"); show_debug_message(\"answered\");"
         "while (!show_question(\"Really quit?\")) show_message(\"bye\");"},
    };
    TempDir dir;
    VirtualDisplay display(dir, 640, 480);
    RunOptions options = DesktopRunOptions(dir, display);
    options.timeoutSeconds = 240;
    bool closed = false, sent = false;
    using Clock = std::chrono::steady_clock;
    Clock::time_point shownAt, sentAt;
    options.whileRunning = [&](int, const std::string& console)
    {
        if (!closed)
        {
            if (console.find("playing\n") == std::string::npos) return true;
            const std::string window = GameWindow(display);
            if (window.empty()) return true;
            int status = -1;
            display.Run(std::string(ZK_CLOSEWINDOW) + " -window " + window, &status);
            closed = status == 0;
            return true;
        }
        if (shownAt == Clock::time_point())
        {
            if (console.find("asking\n") == std::string::npos || DialogWindow(display, "Dialog game").empty())
                return true;
            shownAt = Clock::now();
        }
        if (Clock::now() - shownAt < std::chrono::seconds(15)) return true;
        sent = SignalRunner(dir, SIGTERM);
        sentAt = Clock::now();
        return !sent;
    };
    const RunResult r = RunGameIn(dir, BuildGameOrFail(SmallWindowGame({o})), options);
    const auto afterSignal = std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - sentAt);
    if (!sent && r.console.find("Dialog game: ") != std::string::npos)
        GTEST_SKIP() << "the X server shows no dialog (no fonts):\n" << r.console;
    EXPECT_TRUE(closed) << r.console;
    EXPECT_TRUE(sent) << r.console;
    EXPECT_FALSE(r.timedOut) << r.console;
    EXPECT_EQ(r.exitCode, 124) << r.console;
    EXPECT_NE(r.output.find("answered\n"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("The stopped game did not end within 60 seconds; the runner ends the process "
                            "(exit code 124).\n"),
              std::string::npos)
        << r.output;
    // Counted from the end events' start, less the first box's wait: not
    // some 45 s after the signal, as it would be with that wait counted.
    EXPECT_GE(afterSignal.count(), 52) << r.output;
    // Answered at once, not shown: a box that could not open prints its text instead.
    EXPECT_EQ(r.console.find("bye"), std::string::npos);
}

namespace
{
// How the game's end comes before its end events open their three boxes (a
// message, the question "Save before quitting?", a message), and when the
// game window is closed.
struct EndingClose
{
    const char* name;
    const char* ending;     // the third step's code
    bool closeInFirstBox;   // else the close comes while the step loops
};

const EndingClose kEndingCloses[] = {
    {"game_end(), closed while the first box waits", "game_end();", true},
    {"game_restart(), closed while the first box waits", "game_restart();", true},
    {"closed while the step loops", "while (true) {}", false},
};

GameSource ThreeBoxesGame(const EndingClose& e)
{
    const std::string ask = "show_debug_message(\"answered \" + string(";
    ObjectSource o{"obj_asker", false, false, true, 0, -1, {}};
    o.events = {
        {CREATE, 0, "n = 0; window_set_caption(\"Dialog game\");"},
        {OTHER, 2, "show_debug_message(\"game start\");"},
        {STEP, 0, std::string("n += 1; if (n == 3) { show_debug_message(\"playing\"); ") + e.ending + " }"},
        {OTHER, 3, // game end
         "show_debug_message(\"asking\");" + ask + "show_message(\"first\")));" + ask +
             "show_question(\"Save before quitting?\")));" + ask +
             "show_message(\"last\"))); var f; f = file_text_open_write(\"ended.txt\");"
             "file_text_write_string(f, \"end\"); file_text_close(f);"},
    };
    return SmallWindowGame({o});
}
} // namespace

// A window close answers the one box it finds waiting (a message answers as
// OK), and the boxes the end events open after it show and wait for the
// player: so after game_end(), when the close comes while the first of the
// game end's boxes waits, as after a close in an ordinary frame. A close
// during the end events of game_restart() leaves the game ended, as a
// termination signal does: the game does not start again.
TEST(DesktopDialogs, AfterAWindowCloseTheEndEventsLaterBoxesWait)
{
    if (!HaveXvfb()) GTEST_SKIP() << "no xvfb-run";
    for (const EndingClose& e : kEndingCloses)
    {
        SCOPED_TRACE(e.name);
        TempDir dir;
        VirtualDisplay display(dir, 640, 480);
        RunOptions options = DesktopRunOptions(dir, display);
        bool closed = false;
        std::string game; // the game window
        std::vector<size_t> seen; // the buttons of each box the test answered
        std::chrono::steady_clock::time_point clickedAt;
        options.whileRunning = [&](int, const std::string& console)
        {
            if (!closed)
            {
                if (console.find(e.closeInFirstBox ? "asking\n" : "playing\n") == std::string::npos) return true;
                if (e.closeInFirstBox && DialogWindow(display, "Dialog game").empty()) return true;
                game = GameWindow(display);
                if (game.empty()) return true;
                int status = -1;
                display.Run(std::string(ZK_CLOSEWINDOW) + " -window " + game, &status);
                closed = status == 0;
                return true;
            }
            // The next box, once the one before it has answered. A click the
            // box did not take yet is made again.
            const int answered = Occurrences(console, "answered ");
            if (answered >= 3) return false;
            const auto now = std::chrono::steady_clock::now();
            if ((size_t)answered < seen.size() + (e.closeInFirstBox ? 1 : 0))
            {
                if (seen.empty() || now - clickedAt < std::chrono::seconds(2)) return true;
                seen.pop_back();
            }
            DialogOnScreen box;
            if (!display.FindDialog("Dialog game", &box, game) || box.buttons.empty()) return true;
            seen.push_back(box.buttons.size());
            display.Click(box.buttons[0].first, box.buttons[0].second);
            clickedAt = now;
            return true;
        };
        const RunResult r = RunGameIn(dir, BuildGameOrFail(ThreeBoxesGame(e)), options);
        if (seen.empty() && r.console.find("Dialog game: ") != std::string::npos)
            GTEST_SKIP() << "the X server shows no dialog (no fonts):\n" << r.console;
        EXPECT_TRUE(closed) << r.console;
        EXPECT_FALSE(r.timedOut) << r.console;
        EXPECT_EQ(r.exitCode, 0) << r.console;
        // Each box after the close was on the screen: the question with its
        // two buttons, the messages with one.
        const std::vector<size_t> boxes =
            e.closeInFirstBox ? std::vector<size_t>{2, 1} : std::vector<size_t>{1, 2, 1};
        EXPECT_EQ(seen, boxes) << r.output;
        if (e.closeInFirstBox)
        {
            EXPECT_NE(r.output.find("asking\nanswered 1\n"), std::string::npos) << r.output;
        }
        EXPECT_EQ(Occurrences(r.output, "answered "), 3) << r.output;
        EXPECT_EQ(Occurrences(r.output, "game start\n"), 1) << r.output;
        EXPECT_EQ(Occurrences(r.output, "asking\n"), 1) << r.output;
        EXPECT_EQ(dir.Read("home/data/TestGame/ended.txt"), "end");
    }
}

namespace
{
// The window system's process of a box: the one a box's own process started.
int BoxWindowProcess(const TempDir& dir)
{
    const std::vector<RunProcess> processes = ProcessesOfRun(dir);
    for (const RunProcess& p : processes)
        for (const RunProcess& parent : processes)
            if (!p.runner && !parent.runner && ParentOf(p.pid) == parent.pid) return p.pid;
    return 0;
}
} // namespace

// Each dialog of a process of its own killed from outside while it waits:
// its window (xdotool windowkill, as xkill or a desktop's force quit does),
// or the process that holds the box's window (SIGTERM). It answers as its
// own close button does, never as a box that could not be shown (whose
// answer is the default, Yes): show_question 0, the file chooser Cancel; the
// code-error dialog comes back.
TEST(DesktopDialogs, EachDialogKilledFromOutsideAnswersAsItsCloseButton)
{
    if (!HaveXvfb()) GTEST_SKIP() << "no xvfb-run";
    struct Case
    {
        const GameDialog* dialog;
        bool byProcess; // SIGTERM to the box's window process, else its window killed
    };
    std::vector<Case> cases;
    for (const GameDialog& d : kDialogs)
        if (d.ownProcess) cases.push_back({&d, false});
    cases.push_back({&kDialogs[1], true});
    for (const Case& c : cases)
    {
        const GameDialog& d = *c.dialog;
        SCOPED_TRACE(std::string(d.name) + (c.byProcess ? ", its process" : ", its window"));
        if (d.chooser && !HaveZenity())
        {
            std::printf("[ SKIPPED  ] %s: zenity is not installed\n", d.name);
            continue;
        }
        TempDir dir;
        VirtualDisplay display(dir, 640, 480);
        RunOptions options = DesktopRunOptions(dir, display);
        bool killed = false, gone = false, shownAgain = false;
        int looks = 0; // at the dialog's window before it is killed
        options.whileRunning = [&](int, const std::string& console)
        {
            if (console.find("asking\n") == std::string::npos) return true;
            const std::string window = DialogWindow(display, d.title);
            gone = gone || (killed && window.empty());
            if (window.empty() || (killed && !gone)) return true;
            // Killed once it has stood on the screen a while, as a player kills it.
            if (!killed && ++looks < 10) return true;
            if (killed)
            {
                // The code-error dialog again: a stop request ends the game.
                shownAgain = true;
                SignalRunner(dir, SIGTERM);
                return false;
            }
            if (c.byProcess)
            {
                const int box = BoxWindowProcess(dir);
                if (box <= 0) return true;
                kill(box, SIGTERM);
            }
            else
            {
                int status = -1;
                display.Run("xdotool windowkill " + window, &status);
                if (status != 0) return true;
            }
            killed = true;
            return true;
        };
        const RunResult r = RunGameIn(dir, BuildGameOrFail(DialogGame(d.call)), options);
        if (!killed && r.output.find("answered") != std::string::npos)
            GTEST_SKIP() << "the X server shows no dialog (no fonts):\n" << r.console;
        EXPECT_FALSE(r.timedOut) << r.console;
        EXPECT_EQ(r.exitCode, 0) << r.console;
        EXPECT_TRUE(killed) << r.console;
        if (d.closed != nullptr)
            EXPECT_NE(r.output.find(std::string(d.closed) + "\n"), std::string::npos) << r.output;
        else
            EXPECT_TRUE(shownAgain) << r.console;
        // Nor is it reported as a box that could not open.
        EXPECT_EQ(r.console.find(std::string(d.title) + ": "), std::string::npos) << r.console;
        EXPECT_EQ(dir.Read("home/data/TestGame/ended.txt"), "end");
    }
}

// The X server goes away as the game starts: after the window is made, while
// its drawing is made (before the game can stop on it), as the first frames
// are drawn and the window is mapped, and once it plays. No moment crashes
// the runner or leaves it waiting for the server for good: it says the
// display is gone and ends with the lost display's exit code 0, with the
// game's end events once it has started (the very moment the window is
// mapped ends it at once, so the first frames' case may end either way).
TEST(DesktopDialogs, ADisplayLostAsTheGameStartsEndsItCleanly)
{
    if (!HaveXvfb()) GTEST_SKIP() << "no xvfb-run";
    const struct
    {
        const char* after; // the console's line the server is killed after
        bool started;      // the game had started: its end event runs
    } cases[] = {
        {"Init Graphics\n", false},
        {"Entering main loop.\n", true},
        {"Application Surface created", false},
        {"playing\n", true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.after);
        TempDir dir;
        VirtualDisplay display(dir, 640, 480);
        RunOptions options = DesktopRunOptions(dir, display);
        options.launcher.insert(options.launcher.end(),
                                {"sh", "-c", "\"$@\"; echo $? > " + dir.Path() + "/exit-code", "sh"});
        bool killed = false;
        options.whileRunning = [&](int, const std::string& console)
        {
            if (console.find(c.after) == std::string::npos) return true;
            const int server = ServerOf(dir);
            if (server <= 0) return true;
            kill(server, SIGKILL);
            killed = true;
            return false;
        };
        const RunResult r = RunGameIn(dir, BuildGameOrFail(DialogGame(nullptr)), options);
        EXPECT_TRUE(killed) << r.console;
        EXPECT_FALSE(r.timedOut) << r.console;
        EXPECT_EQ(dir.Read("exit-code"), "0\n") << r.console;
        EXPECT_NE(r.console.find("The display is gone"), std::string::npos) << r.console;
        EXPECT_EQ(r.console.find("Sanitizer"), std::string::npos) << r.console;
        if (c.started)
        {
            EXPECT_EQ(dir.Read("home/data/TestGame/ended.txt"), "end");
        }
    }
}
