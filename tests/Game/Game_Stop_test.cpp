// Stopping a running game from outside: a termination signal or a window
// close ends even a game stuck in a loop, as a quit does.
#include "support/Support_Game.h"

#include <gtest/gtest.h>
#include <csignal>
#include <string>

using namespace zktest;

namespace
{
enum
{
    CREATE = 0,
    STEP = 3,
    OTHER = 7,
};
} // namespace

// The loop never ends by itself; the signal ends it and the game ends
// as a quit does: its end event runs (and writes its file) and the exit code is 0.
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
    for (int signal : {SIGTERM, SIGINT})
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
