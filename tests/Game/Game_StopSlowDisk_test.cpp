// A stopped game's saves on a slow disk: the time the runner waits for the
// disk while it writes, syncs or closes a file is progress, so the stop watch
// lets such a save finish, while a game that only hangs is still ended.
#include "support/GameFileObjects.h"
#include "support/Support_EventKinds.h"
#include "support/Support_Game.h"

#include <gtest/gtest.h>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>

using namespace zktest;

namespace
{
const char kSaveArea[] = "home/data/TestGame/";

struct SlowSave
{
    const char* name;
    const char* step;    // says the line the stop is sent on
    const char* gameEnd; // then says "ge done"
    const char* file;    // in the save area
    // What the file holds afterwards: the text, or (with '=' first) the same
    // bytes as the named file of the save area.
    std::string holds;
    int exitCode;
};

// 1 MB of sevens, saved to slow/big.bin.
#define BIG_SAVE                                                                                                \
    "var b; b = buffer_create(1048576, 0, 1); buffer_fill(b, 0, 1, 7, 1048576);"                               \
    "buffer_save(b, \"slow/big.bin\");"
#define PLAYING "show_debug_message(\"stop now\");"

std::string Lines(const std::string& line, int count)
{
    std::string text;
    for (int i = 0; i < count; ++i)
        text += line;
    return text;
}

void PrintTo(const SlowSave& c, std::ostream* out)
{
    *out << c.name;
}

class StopOnASlowDisk : public ::testing::TestWithParam<SlowSave>
{
};
} // namespace

// The save area's folder "slow" is a slow disk (tests/fixtures/filefaults):
// each sync there takes 3 s, and each write handed to a file 20 ms, so each
// of these saves waits for the disk more than the 5 s the watch gives a
// stopped runner that makes no progress. Stopped by a termination signal,
// the game's end events run and the runner closes what they left open: each
// save finishes whole, and the exit code is 0. A game end that hangs (a slot
// merely open is no write under way) is still ended after 5 s with 124.
TEST_P(StopOnASlowDisk, ASaveWaitingForTheDiskIsProgress)
{
    const SlowSave& c = GetParam();
    ObjectSource saver{"obj_saver",
                       false,
                       false,
                       true,
                       0,
                       -1,
                       {{CREATE, 0, "saved = false;"},
                        {STEP, 0, c.step},
                        {OTHER, 3, // game end
                         std::string("show_debug_message(\"ending\"); ") + c.gameEnd +
                             " show_debug_message(\"ge done\");"}}};
    TempDir dir;
    std::filesystem::create_directories(dir.Path() + "/" + kSaveArea + "slow");
    RunOptions options;
    const char* asan = std::getenv("ASAN_OPTIONS");
    options.environment = {
        {"LD_PRELOAD", ZK_FILEFAULTS},
        // It comes before the sanitizer's runtime.
        {"ASAN_OPTIONS", std::string(asan != nullptr ? asan : "") + ":verify_asan_link_order=0"},
        {"ZK_FAULTS_FOLDER", dir.Path() + "/" + kSaveArea + "slow"},
        {"ZK_FAULTS_SYNC_MS", "3000"},
        {"ZK_FAULTS_WRITE_MS", "20"},
    };
    bool sent = false;
    options.whileRunning = [&](int pid, const std::string& console)
    {
        if (console.find("stop now\n") == std::string::npos) return true;
        kill(pid, SIGTERM);
        sent = true;
        return false;
    };
    const RunResult r = RunGameIn(dir, BuildGameOrFail(OneRoomGame({saver})), options);
    EXPECT_TRUE(sent);
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.exitCode, c.exitCode) << r.console;
    const bool finished = c.exitCode == 0;
    EXPECT_EQ(r.output.find("ge done\n") != std::string::npos, finished) << r.output;
    EXPECT_EQ(r.output.find("made no progress for 5 seconds") == std::string::npos, finished) << r.output;
    const std::string held = dir.Read(kSaveArea + std::string(c.file));
    const std::string expected = c.holds[0] == '=' ? dir.Read(kSaveArea + c.holds.substr(1)) : c.holds;
    EXPECT_FALSE(c.holds[0] == '=' && expected.empty());
    EXPECT_TRUE(held == expected) << held.size() << " bytes, " << expected.size() << " expected";
}

INSTANTIATE_TEST_SUITE_P(
    Saves, StopOnASlowDisk,
    ::testing::Values(
        // The whole-file writes: a buffer's, and a saved game's.
        SlowSave{"BufferSave", PLAYING, BIG_SAVE, "slow/big.bin", std::string(1048576, '\7'), 0},
        SlowSave{"GameSave", PLAYING, "game_save(\"game.sav\"); game_save(\"slow/game.sav\");", "slow/game.sav",
                 "=game.sav", 0},
        // A slot's writes (each handed to the file at once) and its close.
        SlowSave{"SlotWritesAndClose", PLAYING,
                 "var f; f = file_text_open_write(\"slow/log.txt\");"
                 "repeat (300) file_text_write_string(f, \"line \");"
                 "file_text_close(f);",
                 "slow/log.txt", Lines("line ", 300), 0},
        // An asynchronous save the game end asks for, written by the runner
        // after the end events.
        SlowSave{"AsyncSaveOfTheGameEnd", PLAYING,
                 "var b; b = buffer_create(1048576, 0, 1); buffer_fill(b, 0, 1, 7, 1048576);"
                 "buffer_async_group_begin(\"slow\"); buffer_save_async(b, \"big.bin\", 0, 1048576);"
                 "buffer_async_group_end();",
                 "slow/big.bin", std::string(1048576, '\7'), 0},
        // A slot the game left open, closed by the runner after the end events.
        SlowSave{"SlotClosedByTheRunner", PLAYING,
                 "var f; f = file_text_open_write(\"slow/open.txt\"); file_text_write_string(f, \"kept\");",
                 "slow/open.txt", "kept", 0},
        // A save under way in a step when the stop comes.
        SlowSave{"SaveUnderWayAtTheStop",
                 "if (!saved) { saved = true; show_debug_message(\"stop now\"); " BIG_SAVE " }", "",
                 "slow/big.bin", std::string(1048576, '\7'), 0},
        // A game end that only hangs with a slot open: no progress. (What
        // the slot handed over is in the file, as through a kill.)
        SlowSave{"HangWithASlotOpen", PLAYING,
                 "var f; f = file_text_open_write(\"slow/open.txt\"); file_text_write_string(f, \"kept\");"
                 "while (true) sleep(1000);",
                 "slow/open.txt", "kept", 124}),
    [](const ::testing::TestParamInfo<SlowSave>& info) { return std::string(info.param.name); });
