// Stopping a running game from outside: a termination signal or a window
// close ends even a game stuck in a loop, as a quit does.
#include "support/GameFileWriter.h"
#include "support/Support_Game.h"
#include "support/Support_EventKinds.h"
#include "support/Support_XDisplay.h"

#include <gtest/gtest.h>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

using namespace zktest;

// The loop never ends by itself; the signal (a termination signal, Ctrl+C
// or a closed terminal) ends it and the game ends as a quit does: its end
// event runs (and writes its file) and the exit code is 0.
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
    for (int signal : {SIGTERM, SIGINT, SIGHUP})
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

// A game-end event that never ends (the stop request it follows is spent):
// the process still ends a few seconds after the termination signal, with
// the exit code the stop gives, and says why.
TEST(GameStop, AGameEndThatNeverEndsEndsAfterTheStop)
{
    ObjectSource stuck{"obj_stuck",
                       false,
                       false,
                       true,
                       0,
                       -1,
                       {{STEP, 0, "show_debug_message(\"playing\");"},
                        {OTHER, 3, // game end
                         "show_debug_message(\"ending\"); var i; i = 0; while (true) { i += 1; }"}}};
    TempDir dir;
    RunOptions options;
    bool sent = false;
    options.whileRunning = [&](int pid, const std::string& console)
    {
        if (console.find("playing\n") == std::string::npos) return true;
        kill(pid, SIGTERM);
        sent = true;
        return false;
    };
    RunResult r = RunGameIn(dir, BuildGameOrFail(OneRoomGame({stuck})), options);
    // The end event never returns: ending before the run's limit is the proof.
    EXPECT_TRUE(sent);
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.exitCode, 0) << r.console;
    EXPECT_NE(r.console.find("ending\n"), std::string::npos) << r.console;
    EXPECT_NE(r.console.find("did not end within a few seconds of the stop request"), std::string::npos)
        << r.console;
}

// The same under -oldexec: the tree interpreter's loops look at the stop as
// the VM's branches do (a game of source texts: the tree runs its code).
TEST(GameStop, ATerminationSignalEndsALoopOfTheTreeInterpreter)
{
    GameFileWriter w;
    w.AddOneRoomHeader();
    RoomInfo room;
    room.codeText = "show_debug_message(\"looping\"); var i; i = 0; while (true) { i += 1; }";
    AddRooms(w, {room}, true, false);
    RunOptions options;
    options.extraArgs = {"-oldexec"};
    options.whileRunning = [&](int pid, const std::string& console)
    {
        if (console.find("looping\n") == std::string::npos) return true;
        kill(pid, SIGTERM);
        return false;
    };
    RunResult r = RunGame(w.Build(), options);
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.exitCode, 0) << r.console;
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

namespace
{
// A game that waits in a modal dialog in its third step, then says what the
// dialog answered; its end event writes a file.
struct WaitingDialog
{
    const char* name;
    const char* call;   // the expression that shows the dialog
    const char* title;  // the dialog window's
    int windows;        // windows of that title while it waits (the game's own has the caption)
    const char* answer; // printed after it: as if cancelled
    bool chooser;       // the desktop's file chooser (zenity)
};

const WaitingDialog kWaitingDialogs[] = {
    {"show_message", "show_message(\"waiting\")", "Dialog game", 2, "answered 1", false},
    {"show_question", "show_question(\"waiting?\")", "Dialog game", 2, "answered 0", false},
    {"a non-fatal error's dialog", "ds_list_size(99)", "Code Error", 1, "answered 0", false},
    {"get_string", "get_string(\"waiting\", \"typed\")", "Dialog game", 2, "answered ", false},
    {"get_open_filename", "get_open_filename(\"All|*.*\", \"\")", "Open", 1, "answered ", true},
};

GameSource WaitingDialogGame(const WaitingDialog& d)
{
    ObjectSource o{"obj_asker", false, false, true, 0, -1, {}};
    o.events = {
        {CREATE, 0, "n = 0; window_set_caption(\"Dialog game\");"},
        {STEP, 0,
         std::string("n += 1; if (n == 3) { show_debug_message(\"asking\"); var a; a = ") + d.call +
             "; show_debug_message(\"answered \" + string(a)); }"},
        {OTHER, 3, // game end
         "var f; f = file_text_open_write(\"ended.txt\"); file_text_write_string(f, \"end\");"
         "file_text_close(f);"},
    };
    GameSource game = OneRoomGame({o}, 30);
    game.rooms[0].width = 64;
    game.rooms[0].height = 48;
    game.windowWidth = 64;
    game.windowHeight = 48;
    return game;
}

// Windows of the title on the display.
int WindowsTitled(const VirtualDisplay& display, const std::string& title)
{
    const std::string tree = display.Run("xwininfo -root -tree"), named = "\"" + title + "\":";
    int n = 0;
    for (size_t at = tree.find(named); at != std::string::npos; at = tree.find(named, at + 1))
        ++n;
    return n;
}
} // namespace

// A termination signal, a closed terminal (SIGHUP) or a window manager's
// close request while the game waits in a modal dialog (a message, a
// question, a non-fatal error's dialog, a text input, the file chooser where
// zenity is installed) on an X server with fonts: the dialog goes as if
// cancelled, the game goes on to the end of its step and ends as from any
// frame, with its end event and exit code 0. Without it the game waits for an
// answer for ever: ending before the run's limit is the proof.
TEST(GameStop, AQuitRequestEndsAWaitingDialog)
{
    if (system("command -v xvfb-run > /dev/null 2>&1") != 0) GTEST_SKIP() << "no xvfb-run";
    const struct
    {
        const char* name;
        const char* launcherSwitch; // closewindow's
        const char* said;
    } requests[] = {
        {"a termination signal", "-term", "sent the termination signal"},
        {"a closed terminal", "-hup", "sent the hang-up signal"},
        {"a close request", nullptr, "asked "},
    };
    const bool haveChooser = system("command -v zenity > /dev/null 2>&1") == 0;
    for (const WaitingDialog& d : kWaitingDialogs)
        for (const auto& q : requests)
        {
            SCOPED_TRACE(std::string(d.name) + ", " + q.name);
            if (d.chooser && !haveChooser)
            {
                std::printf("[ SKIPPED  ] %s: zenity is not installed\n", d.name);
                break;
            }
            TempDir dir;
            VirtualDisplay display(dir, 640, 480);
            RunOptions options = display.Options();
            options.environment["ZK_DEVICE"] = "gl";
            options.environment["ASAN_OPTIONS"] = "detect_leaks=0";
            // No session bus: nothing may wait on one.
            options.environment["DBUS_SESSION_BUS_ADDRESS"] = "unix:path=" + dir.Path() + "/no-bus";
            options.timeoutSeconds = 90;
            const std::string marker = dir.Path() + "/dialog-shown";
            options.launcher.push_back(ZK_CLOSEWINDOW);
            if (q.launcherSwitch) options.launcher.push_back(q.launcherSwitch);
            options.launcher.push_back(marker);
            // The request goes once the dialog's window is there.
            options.whileRunning = [&](int, const std::string& console)
            {
                if (console.find("asking\n") == std::string::npos) return true;
                if (WindowsTitled(display, d.title) < d.windows) return true;
                dir.Write("dialog-shown", "");
                return false;
            };
            const RunResult r = RunGameIn(dir, BuildGameOrFail(WaitingDialogGame(d)), options);
            if (r.console.find("closewindow: the program ended before the marker") != std::string::npos &&
                r.output.find("answered") != std::string::npos)
                GTEST_SKIP() << "the X server shows no dialog (no fonts):\n" << r.console;
            EXPECT_FALSE(r.timedOut) << r.console;
            EXPECT_EQ(r.exitCode, 0) << r.console;
            EXPECT_NE(r.console.find(std::string("closewindow: ") + q.said), std::string::npos) << r.console;
            EXPECT_NE(r.output.find(std::string(d.answer) + "\n"), std::string::npos) << r.output;
            EXPECT_EQ(dir.Read("home/data/TestGame/ended.txt"), "end");
        }
}
