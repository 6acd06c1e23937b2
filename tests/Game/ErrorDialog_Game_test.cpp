// The code-error dialog as a player meets it: on an X display with fonts a
// run-time error opens the "Code Error" dialog and the game waits; its
// buttons are pressed with the pointer.
#include "support/Support_Frames.h"
#include "support/Support_Game.h"
#include "support/Support_XDisplay.h"
#include "support/Support_EventKinds.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

using namespace zktest;

namespace
{
// The colour frame n clears to, as 0xRRGGBB.
uint32_t FrameColour(int n)
{
    return (uint32_t)(n * 20) << 16 | 0x6090;
}

// The runner started by the display's launcher with PATH set to the folder
// given: the test decides whether zenity is within its reach.
void WithRunnerPath(RunOptions* options, const std::string& path)
{
    options->launcher.insert(options->launcher.end(), {"env", "PATH=" + path});
}

// A folder whose only program is a zenity that writes down that it was run
// (and where) and fails, as a zenity that cannot show its window does.
std::string ZenityFolder(const TempDir& dir)
{
    const std::string folder = dir.Path() + "/zenity-bin";
    dir.Write("zenity-bin/zenity", "#!/bin/sh\necho \"$@\" >> '" + dir.Path() + "/zenity-ran'\nexit 1\n");
    chmod((folder + "/zenity").c_str(), 0755);
    return folder;
}

size_t Count(const std::string& text, const std::string& what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}
} // namespace

// A non-fatal error shows the dialog with Abort, Ignore, Copy and Clear, and
// the game waits for it: Copy puts the dialog's text (the error's report) on
// the clipboard and keeps the dialog open, Ignore lets the game go on (its
// next frames are drawn and its output goes on), and Abort of a later error
// ends the game as a fatal error does, with exit code 1. A fatal error's
// dialog offers no Ignore; Abort ends the game. On an X server without fonts
// (as on a bare server) the dialog cannot open and the game goes on past its
// errors, zenity installed or not: no box of zenity's stands in for it.
TEST(ErrorDialogGame, IgnoreGoesOnAndAbortEndsTheGame)
{
    if (std::system("command -v xvfb-run > /dev/null 2>&1") != 0) GTEST_SKIP() << "no xvfb-run";
    const std::string kMessage = "Data structure with index does not exist.";
    struct Case
    {
        const char* name;
        const char* step; // after n += 1 and the step's line
        std::vector<CodeErrorButton> answers;
        std::vector<int> buttonsSeen; // per dialog shown
        int lastStep;                 // the last step that printed
        int errors;                   // reported
    } cases[] = {
        {"a non-fatal error ignored, another aborted",
         "if (n == 2) ds_list_size(99);"
         "if (n == 3) show_debug_message(\"clipboard \" + clipboard_get_text());"
         "if (n == 5) ds_list_size(98);",
         {CodeErrorButton::Copy, CodeErrorButton::Ignore, CodeErrorButton::Abort},
         {4, 4, 4},
         5,
         2},
        {"a fatal error", "if (n == 2) room_goto(99);", {CodeErrorButton::Abort}, {3}, 2, 1},
    };
    auto game = [](const std::string& step)
    {
        ObjectSource o;
        o.name = "obj";
        o.events = {{CREATE, 0, "n = 0; window_set_position(0, 0);"},
                    {STEP, 0,
                     "n += 1; show_debug_message(\"step \" + string(n));" + step + "if (n == 8) game_end();"},
                    {DRAW, 0, "draw_clear(make_colour_rgb(n * 20, 96, 144));"}};
        GameSource g = OneRoomGame({o}, 9999);
        g.rooms[0].width = 64;
        g.rooms[0].height = 48;
        return BuildGameOrFail(g);
    };
    // Where the X server has no fonts the dialog cannot open: its text goes
    // to standard error and the game takes the default answer, Ignore, with
    // zenity on the runner's PATH or not.
    for (const bool zenity : {true, false})
    {
        SCOPED_TRACE(zenity ? "zenity on PATH" : "no zenity");
        TempDir dir;
        VirtualDisplay bare(dir, 1024, 768, "-fp built-ins");
        CodeErrorDialogs none(bare, {});
        RunOptions o = bare.Options();
        WithRunnerPath(&o, zenity ? ZenityFolder(dir) : dir.Path() + "/no-programs");
        o.environment["ZK_DEVICE"] = "gl";
        o.environment["ASAN_OPTIONS"] = "detect_leaks=0";
        o.timeoutSeconds = 90;
        o.whileRunning = std::ref(none);
        const RunResult r = RunGameIn(dir, game("if (n == 2) ds_list_size(99);"), o);
        ExpectCleanExit(r);
        EXPECT_TRUE(none.Seen().empty());
        EXPECT_TRUE(CodeErrorDialogs::ShownInText(r.console)) << r.console;
        EXPECT_NE(r.console.find(kMessage), std::string::npos) << r.console;
        EXPECT_NE(r.output.find("step 8\n"), std::string::npos) << r.output;
        EXPECT_EQ(dir.Read("zenity-ran"), "");
    }
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        TempDir dir;
        VirtualDisplay display(dir, 1024, 768);
        CodeErrorDialogs dialogs(display, c.answers);
        std::vector<std::string> consoleAtDialog;
        const std::string frames = dir.Path() + "/frames.bin";
        RunOptions options = WithPresentedFrames(display.Options(), frames);
        WithRunnerPath(&options, ZenityFolder(dir)); // the X box is shown, never zenity's
        options.environment["ZK_DEVICE"] = "gl";
        options.environment["ASAN_OPTIONS"] += ":detect_leaks=0";
        options.timeoutSeconds = 90;
        options.whileRunning = [&](int pid, const std::string& console)
        {
            const size_t before = dialogs.Seen().size();
            dialogs(pid, console);
            if (dialogs.Seen().size() > before) consoleAtDialog.push_back(console);
            return true;
        };
        const RunResult r = RunGameIn(dir, game(c.step), options);
        if (dialogs.Seen().empty() && CodeErrorDialogs::ShownInText(r.console))
            GTEST_SKIP() << "the X server has no fonts: the dialog cannot open";
        EXPECT_FALSE(r.timedOut) << r.console;
        EXPECT_EQ(r.exitCode, 1) << r.console;
        EXPECT_EQ(dialogs.Seen(), c.buttonsSeen) << r.console;
        // Each dialog held the game at the step that raised the error.
        ASSERT_FALSE(consoleAtDialog.empty());
        EXPECT_NE(consoleAtDialog[0].find("step 2\n"), std::string::npos) << consoleAtDialog[0];
        EXPECT_EQ(consoleAtDialog[0].find("step 3\n"), std::string::npos) << consoleAtDialog[0];
        // The output goes on to the step of the last error, and no further.
        const std::string last = "step " + std::to_string(c.lastStep) + "\n";
        EXPECT_NE(r.output.find(last), std::string::npos) << r.output;
        EXPECT_EQ(r.output.find("step " + std::to_string(c.lastStep + 1) + "\n"), std::string::npos)
            << r.output;
        EXPECT_EQ(Count(r.output, "ERROR!!! :: "), (size_t)c.errors) << r.output;
        EXPECT_EQ(dir.Read("zenity-ran"), "");
        // Every frame up to the one before the aborted step was drawn and
        // shown, the frames after an ignored error included.
        PresentedFrameReader reader(frames);
        std::vector<uint32_t> shown;
        for (PresentedFrame f; reader.Next(&f);)
            if ((f.Rgb(0, 0) & 0xFFFF) == 0x6090 && (shown.empty() || shown.back() != f.Rgb(0, 0)))
                shown.push_back(f.Rgb(0, 0));
        std::vector<uint32_t> want;
        for (int n = 1; n < c.lastStep; ++n)
            want.push_back(FrameColour(n));
        EXPECT_EQ(shown, want);
        if (c.answers[0] == CodeErrorButton::Copy)
        {
            // The dialog's text: a rule, then the report line by line.
            const size_t at = r.output.find("clipboard ");
            ASSERT_NE(at, std::string::npos) << r.output;
            const std::string copied = r.output.substr(at, r.output.find("\nstep 4\n") - at);
            for (const std::string& part : {"clipboard \r\n" + std::string(43, '_') + "\r\n" +
                                                std::string(92, '#') + "\r\nERROR in\r\naction number 1\r\n",
                                            "\r\nfor object obj:\r\n\r\n" + kMessage + "\r\n"})
                EXPECT_NE(copied.find(part), std::string::npos) << part << "\n---\n" << copied;
        }
    }
}

// A game file that cannot be read, on a desktop: the message box is titled
// with the runner's name (no game window names it yet) and its OK ends the
// run with exit code 1; the failure line names the file and the reason.
TEST(ErrorDialogGame, AGameThatCannotBeReadIsShownInATitledBox)
{
    if (!HaveXvfb()) GTEST_SKIP() << "no xvfb-run";
    TempDir dir;
    VirtualDisplay display(dir, 800, 600);
    RunOptions options = display.Options();
    const std::string missing = dir.Path() + "/missing.win";
    options.extraArgs = {"-game", missing}; // over the game written for the run
    options.environment["ASAN_OPTIONS"] = "detect_leaks=0";
    options.timeoutSeconds = 90;
    bool answered = false;
    long long lastLook = 0;
    options.whileRunning = [&](int, const std::string&)
    {
        const long long now = std::chrono::duration_cast<std::chrono::milliseconds>(
                                  std::chrono::steady_clock::now().time_since_epoch())
                                  .count();
        if (now - lastLook < 200) return true;
        lastLook = now;
        DialogOnScreen box;
        if (!display.FindDialog("Zentravik", &box) || box.buttons.size() != 1) return true;
        // OK ends the run, and xvfb-run takes its X server down with it, often
        // before xdotool has returned: the click's own status says nothing. The
        // exit code and the run's end within its time say it reached the box.
        display.Click(box.buttons[0].first, box.buttons[0].second);
        answered = true;
        return false;
    };
    const RunResult r = RunGameIn(dir, {}, options);
    if (!answered && r.console.find("Zentravik: Unable to find game!!\n") != std::string::npos)
        GTEST_SKIP() << "the X server has no fonts: the box cannot open";
    EXPECT_TRUE(answered) << r.console;
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.console.find("zentravik: unable to read the game file " + missing +
                             ": No such file or directory\n"),
              std::string::npos)
        << r.console;
}

// The keys a player presses as the dialog appears (it has the keyboard's
// focus, as a window manager gives it): Return, Enter of the keypad and
// Escape choose neither Abort nor Ignore; only a button's own press ends the
// dialog. Copy's press after them shows that the dialog was still up (it
// comes back), then the button given ends it as always.
TEST(ErrorDialogGame, KeysChooseNoButton)
{
    if (!HaveXvfb()) GTEST_SKIP() << "no xvfb-run";
    const struct
    {
        const char* name;
        const char* step;
        CodeErrorButton last;
        int buttons;  // the dialog offers
        int exitCode; // of the run
    } cases[] = {
        {"a non-fatal error", "if (n == 2) ds_list_size(99);", CodeErrorButton::Ignore, 4, 0},
        {"a fatal error", "if (n == 2) room_goto(99);", CodeErrorButton::Abort, 3, 1},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        ObjectSource o;
        o.name = "obj";
        o.events = {{CREATE, 0, "n = 0; window_set_position(0, 0);"},
                    {STEP, 0,
                     std::string("n += 1; show_debug_message(\"step \" + string(n));") + c.step +
                         "if (n == 4) game_end();"}};
        GameSource g = OneRoomGame({o}, 9999);
        g.rooms[0].width = 64;
        g.rooms[0].height = 48;
        TempDir dir;
        VirtualDisplay display(dir, 1024, 768);
        CodeErrorDialogs dialogs(display, {CodeErrorButton::Copy, c.last});
        RunOptions options = display.Options();
        options.environment["ZK_DEVICE"] = "gl";
        options.environment["ASAN_OPTIONS"] = "detect_leaks=0";
        options.timeoutSeconds = 90;
        bool keysSent = false;
        options.whileRunning = [&](int pid, const std::string& console)
        {
            if (keysSent) return dialogs(pid, console);
            DialogOnScreen d;
            if (!display.FindDialog("Code Error", &d)) return true;
            int status = -1;
            display.Run("xdotool windowfocus --sync " + d.window + " key Return KP_Enter Escape", &status);
            keysSent = status == 0;
            return true;
        };
        const RunResult r = RunGameIn(dir, BuildGameOrFail(g), options);
        if (!keysSent && CodeErrorDialogs::ShownInText(r.console))
            GTEST_SKIP() << "the X server has no fonts: the dialog cannot open";
        EXPECT_TRUE(keysSent) << r.console;
        EXPECT_FALSE(r.timedOut) << r.console;
        EXPECT_EQ(r.exitCode, c.exitCode) << r.console;
        EXPECT_EQ(dialogs.Seen(), std::vector<int>({c.buttons, c.buttons})) << r.console;
        if (c.last == CodeErrorButton::Ignore)
        {
            EXPECT_NE(r.output.find("step 4\n"), std::string::npos) << r.output;
        }
    }
}
