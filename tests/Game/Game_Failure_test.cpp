// Games that cannot be played, and games that fail while they play: each ends
// the runner by itself, promptly, with a message and a non-zero exit code
// (never a signal), or is refused and the game goes on as it was.
#include "support/DebugClient.h"
#include "support/GameFileWriter.h"
#include "support/Support_Game.h"
#include "support/Support_EventKinds.h"

#include <gtest/gtest.h>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

using namespace zktest;

namespace
{
void ExpectCleanFailure(const RunResult& r, const std::string& message)
{
    EXPECT_FALSE(r.timedOut) << r.console;
    EXPECT_NE(r.exitCode, 0) << r.console;
    // 128 + the signal's number when a signal ended it (an exit code of -1 is 255).
    EXPECT_FALSE(r.exitCode > 128 && r.exitCode <= 128 + 64) << "ended by a signal\n" << r.console;
    EXPECT_NE(r.console.find(message), std::string::npos) << r.console;
    EXPECT_EQ(r.console.find("Sanitizer"), std::string::npos) << r.console;
    EXPECT_EQ(r.console.find("runtime error"), std::string::npos) << r.console;
}
} // namespace

// A file that holds no game to play is refused, wherever the load finds it
// out: one line on standard error says why, and nothing is left behind (no
// save area, no folder of the runner's).
TEST(GameFailure, AFileWithoutAGameIsRefused)
{
    const std::vector<uint8_t> good = BuildGameOrFail(OneRoomGame({}, 30, "game_end();"));
    uint32_t header, size, code, codeSize;
    ASSERT_TRUE(FindChunk(good, "GEN8", &header, &size));
    ASSERT_TRUE(FindChunk(good, "CODE", &code, &codeSize));
    struct Case
    {
        const char* name;
        std::vector<uint8_t> bytes;
        const char* reason;
    };
    std::vector<Case> cases = {{"only the container", {'F', 'O', 'R', 'M', 0, 0, 0, 0}, "damaged"},
                               {"a damaged code table after the header", good, "CODE: table"},
                               {"an unknown chunk", good, "unknown chunk"},
                               // (a header whose version places the room order where this file has none)
                               {"no room", good, "it has no room to start"}};
    WriteU32(cases[1].bytes, code, 0x40000000);
    std::memcpy(cases[2].bytes.data() + code - 8, "XXXX", 4);
    cases[3].bytes[header + 1] = 10;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const RunResult r = RunGameIn(dir, c.bytes);
        ExpectCleanFailure(r, std::string("zentravik: unable to load the game file ") + dir.Path() + "/game.win: ");
        EXPECT_NE(r.console.find(c.reason), std::string::npos) << r.console;
        std::vector<std::string> left;
        for (const auto& e : std::filesystem::recursive_directory_iterator(dir.Path() + "/home"))
            left.push_back(e.path().string());
        for (const std::string& l : left) ADD_FAILURE() << "left: " << l;
    }
}

// The window is made at the header's size: one damaged byte there gives a
// size no window or back buffer can have, and the file is refused as damaged.
TEST(GameFailure, AHeaderWindowSizeOutOfRangeIsRefused)
{
    const std::vector<uint8_t> game = BuildGameOrFail(OneRoomGame({}, 30, "game_end();"));
    uint32_t header, size;
    ASSERT_TRUE(FindChunk(game, "GEN8", &header, &size));
    struct Case
    {
        uint32_t offset, value;
    } cases[] = {{60, 0xA8000000u /* -1,476,395,008 */}, {64, 100000u}};
    for (const Case& c : cases)
    {
        std::vector<uint8_t> bad = game;
        for (int i = 0; i < 4; ++i)
            bad[header + c.offset + i] = static_cast<uint8_t>(c.value >> (8 * i));
        ExpectCleanFailure(RunGame(bad), "window size");
    }
}

// An error the running code cannot go on from, raised inside a call (a
// built-in's own check, also in a script a built-in started) or by an
// instruction: the report, then nothing more of the game runs (the rest of the
// code, another instance's step, the end events, a file the code would
// write), and the game ends through the normal shutdown: exit code 255 and no
// complaint of the sound library about a device left open.
TEST(GameFailure, AScriptErrorEndsTheGameThroughTheNormalShutdown)
{
    struct Case
    {
        const char* code;
        const char* message;
    } cases[] = {
        {"buffer_async_group_end(); file_text_close(file_text_open_write(\"after.txt\")); "
         "show_debug_message(\"after-call\");",
         "no matching buffer_group_begin"},
        {"script_execute(scr_bad); file_text_close(file_text_open_write(\"after.txt\")); "
         "show_debug_message(\"after-call\");",
         "no matching buffer_group_begin"},
        {"var s; s = \"a\"; s = s - 1; file_text_close(file_text_open_write(\"after.txt\")); "
         "show_debug_message(\"after-call\");",
         "DoSub :: Execution Engine - Cannot operate on string type"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.code);
        GameSource game = OneRoomGame(
            {{"obj_err", false, false, true, 0, -1,
              {{CREATE, 0, c.code}, {OTHER, 3, "show_debug_message(\"game-end-event\");"},
               {OTHER, 5, "show_debug_message(\"room-end-event\");"}}},
             {"obj_other", false, false, true, 0, -1,
              {{STEP, 0, "show_debug_message(\"other-stepped\"); game_end();"}}}});
        game.scripts = {{"scr_bad", "buffer_async_group_end(); show_debug_message(\"inside-script\");"}};
        TempDir dir;
        const RunResult r = RunGameIn(dir, BuildGameOrFail(game));
        EXPECT_FALSE(r.timedOut) << r.console;
        EXPECT_EQ(r.exitCode, 255) << r.console;
        EXPECT_NE(r.output.find(c.message), std::string::npos) << r.output;
        for (const char* never : {"after-call", "inside-script", "other-stepped", "game-end-event", "room-end-event", "alc_cleanup",
                                  "Sanitizer"})
            EXPECT_EQ(r.console.find(never), std::string::npos) << never << "\n" << r.console;
        for (const auto& e : std::filesystem::recursive_directory_iterator(dir.Path()))
            EXPECT_NE(e.path().filename(), "after.txt");
    }
}

// Recursion without end: the message box (the running code's name as its
// text, "Stack overflow..." as its caption), then the run that overflowed ends
// as at its normal end, without a report: the rest of that code does not run,
// and the game goes on (its next step) and ends as it would. A run started by
// a built-in ends alone: the code that called the built-in goes on after the
// call.
TEST(GameFailure, EndlessRecursionShowsTheStackOverflowAndTheGameGoesOn)
{
    struct Case
    {
        const char* create;
        bool restRuns;
    } cases[] = {
        {"scr_deep(0); show_debug_message(\"rest-of-create\");", false},
        {"script_execute(scr_deep, 0); show_debug_message(\"rest-of-create\");", true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.create);
        GameSource game = OneRoomGame({{"obj_deep", false, false, true, 0, -1,
                                        {{CREATE, 0, c.create},
                                         {STEP, 0, "show_debug_message(\"next-step\"); game_end();"}}}});
        // Unbounded growth took minutes and ran into the run's limit; a bounded
        // depth ends in a few seconds, even under the sanitizers.
        game.scripts = {{"scr_deep", "return scr_deep(argument0 + 1);"}};
        const RunResult r = RunGame(BuildGameOrFail(game));
        ExpectCleanExit(r);
        EXPECT_NE(r.console.find("Stack overflow...: "), std::string::npos) << r.console;
        EXPECT_NE(r.console.find("scr_deep"), std::string::npos) << r.console;
        EXPECT_EQ(r.console.find("rest-of-create") != std::string::npos, c.restRuns) << r.console;
        EXPECT_NE(r.console.find("next-step"), std::string::npos) << r.console;
        EXPECT_EQ(r.console.find("FATAL ERROR"), std::string::npos) << r.console;
        EXPECT_EQ(r.console.find("alc_cleanup"), std::string::npos) << r.console;
    }
}

TEST(GameFailure, ASavedGameWithADamagedRequestIsRefusedAndTheGameGoesOn)
{
    TempDir dir;
    RunResult saved = RunGameIn(
        dir,
        BuildGameOrFail(OneRoomGame(
            {{"obj_s", false, false, true, 0, -1, {{CREATE, 0, "game_save(\"s.sav\"); game_end();"}}}})));
    ExpectCleanExit(saved);
    std::string path;
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir.Path()))
        if (e.path().filename() == "s.sav") path = e.path().string();
    ASSERT_FALSE(path.empty());
    std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
    const uint32_t request = 1308622847u; // run state: version, game id, room, then the request
    f.seekp(12);
    f.write(reinterpret_cast<const char*>(&request), 4);
    f.close();

    RunResult loaded = RunGameIn(
        dir, BuildGameOrFail(OneRoomGame(
                 {{"obj_s",
                   false,
                   false,
                   true,
                   0,
                   -1,
                   {{CREATE, 0, "game_load(\"s.sav\"); n = 0;"},
                    {STEP, 0, "n += 1; if (n == 3) { show_debug_message(\"on\"); game_end(); }"}}}})));
    ExpectCleanExit(loaded);
    EXPECT_NE(loaded.console.find("Game load failed: the saved game is damaged"), std::string::npos)
        << loaded.console;
    EXPECT_EQ(loaded.console.find("Unable to enter room"), std::string::npos) << loaded.console;
    EXPECT_NE(loaded.output.find("on\n"), std::string::npos) << loaded.output;
}

// The locals an error report lists hold what the code had stored in them when
// the error came, under both ways of running code: translated, and one
// instruction at a time (as while a debug server runs). In s = s + "k" + f(),
// the error comes after s was read and before it is stored: from a built-in,
// from inside a script (whose own local is listed), and from the add itself,
// which ends the game.
TEST(GameFailure, AnErrorReportListsWhatTheLocalsHold)
{
    GameSource game =
        OneRoomGame({{"obj_fail",
                      false,
                      false,
                      true,
                      0,
                      -1,
                      {{CREATE, 0,
                        "var s; s = 'abc'; s = s + 'k' + file_text_read_string(99);"
                        "show_debug_message('s ' + s);"
                        "var t; t = 'tuv'; t = t + 'k' + scr_fail(); show_debug_message('t ' + t);"
                        "var u; u = 'uvw'; u = u + 'k' + 5;"}}}});
    game.scripts = {{"scr_fail", "var r; r = 'rst'; r = r + '!' + file_text_read_string(98); return r;"}};
    for (const bool oneByOne : {false, true})
    {
        SCOPED_TRACE(oneByOne ? "one instruction at a time" : "translated");
        game.debugger = oneByOne;
        const std::vector<uint8_t> file = BuildGameOrFail(game);
        TempDir dir;
        std::string output;
        if (!oneByOne)
        {
            RunResult r = RunGameIn(dir, file);
            EXPECT_FALSE(r.timedOut);
            EXPECT_NE(r.exitCode, 0);
            EXPECT_EQ(r.console.find("Sanitizer"), std::string::npos) << r.console;
            output = r.output;
        }
        else
        {
            // The game waits for a debugger before its first room; one that
            // comes and goes lets it run on with the debug server.
            RunnerChild runner;
            DebugClient debugger;
            ASSERT_TRUE(runner.Start(dir.Path(), file));
            ASSERT_TRUE(debugger.Connect(runner.Port())) << debugger.Error() << runner.Output();
            debugger.Close();
            EXPECT_NE(runner.Wait(60000), 0) << runner.Output();
            EXPECT_EQ(runner.Output().find("Sanitizer"), std::string::npos) << runner.Output();
            std::ifstream in(dir.Path() + "/out.txt", std::ios::binary);
            output.assign(std::istreambuf_iterator<char>(in), {});
        }
        // Each report's local list, then what the code went on with, in this order.
        const char* const expected[] = {
            "Local Variables : \\ns\\(\\d+\\) = \"abc\"\\n", "s abck\\n",
            "Local Variables : \\nr\\(\\d+\\) = \"rst\"\\n", "t tuvkrst!\\n",
            "Local Variables : \\n(\\w+\\(\\d+\\) = [^\\n]*\\n)*u\\(\\d+\\) = \"uvw\"\\n"};
        size_t at = 0;
        for (const char* pattern : expected)
        {
            std::smatch m;
            const std::string rest = output.substr(at);
            ASSERT_TRUE(std::regex_search(rest, m, std::regex(pattern))) << pattern << "\n" << output;
            at += static_cast<size_t>(m.position(0) + m.length(0));
        }
    }
}
