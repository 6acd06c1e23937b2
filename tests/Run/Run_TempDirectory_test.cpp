// The runner's own temporary directories in the system's temporary directory:
// a runner that was killed leaves its directory behind, and the next runner to
// start removes it; a live runner's directory, and anything that is not a
// runner's, stays.
#include "support/Support_Game.h"
#include "support/Support_EventKinds.h"

#include <gtest/gtest.h>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

using namespace zktest;
namespace fs = std::filesystem;

namespace
{
std::set<std::string> Names(const std::string& dir)
{
    std::set<std::string> names;
    for (const fs::directory_entry& e : fs::directory_iterator(dir))
        names.insert(e.path().filename().string());
    return names;
}
} // namespace

TEST(RunnerTempDirectory, AKilledRunnersDirectoryGoesAtTheNextStart)
{
    TempDir root;
    const std::string temp = root.Path() + "/tmp";
    // Not a runner's: a directory of the runner's form without a lock file,
    // and a link of that form to a directory elsewhere, beside a lock file
    // that no process holds (which goes as a stale one).
    fs::create_directories(temp + "/zt_ttt_7");
    fs::create_directories(root.Path() + "/elsewhere");
    std::ofstream(root.Path() + "/elsewhere/keep.txt") << "kept";
    fs::create_directory_symlink(root.Path() + "/elsewhere", temp + "/zt_ttt_8");
    std::ofstream(temp + "/zt_ttt_8.lock") << "1\n";
    const std::set<std::string> strangers = {"zt_ttt_7", "zt_ttt_8"};

    // The first runner says where its directory is and runs until it is
    // killed; files are put into its directory meanwhile.
    ObjectSource waits{"obj_waits",
                       false,
                       false,
                       true,
                       0,
                       -1,
                       {{CREATE, 0, "show_debug_message(\"started \" + temp_directory);"},
                        {STEP, 0, "var i; i = 0; while (i < 100000) i += 1;"}}};
    ObjectSource ends{"obj_ends", false, false, true, 0, -1, {{CREATE, 0, "game_end();"}}};
    const std::vector<uint8_t> waiting = BuildGameOrFail(OneRoomGame({waits}));
    const std::vector<uint8_t> ending = BuildGameOrFail(OneRoomGame({ends}));
    RunOptions options;
    options.environment = {{"TEMP", temp}};

    std::string firstDir;
    bool keptWhileAlive = false;
    RunOptions first = options;
    first.whileRunning = [&](int pid, const std::string& console)
    {
        const size_t at = console.find("started ");
        if (at == std::string::npos || console.find('\n', at) == std::string::npos) return true;
        firstDir = console.substr(at + 8, console.find('\n', at) - at - 8);
        fs::create_directories(firstDir + "/sub");
        std::ofstream(firstDir + "/sub/note.txt") << "note";
        // A runner that starts and ends while the first lives leaves it alone.
        ExpectCleanExit(RunGame(ending, options));
        keptWhileAlive = fs::is_directory(firstDir) && fs::exists(firstDir + ".lock");
        kill(pid, SIGKILL);
        return false;
    };
    RunResult killed = RunGame(waiting, first);
    ASSERT_FALSE(killed.timedOut) << killed.console;
    EXPECT_EQ(killed.exitCode, 128 + SIGKILL);
    ASSERT_EQ(firstDir.rfind(temp + "/zt_ttt_", 0), 0u) << killed.console;
    EXPECT_TRUE(keptWhileAlive);
    EXPECT_TRUE(fs::exists(firstDir + "/sub/note.txt")) << "the killed runner's directory is left behind";

    // The next start removes the killed runner's directory and its lock file;
    // its own goes at its end.
    ExpectCleanExit(RunGame(ending, options));
    EXPECT_EQ(Names(temp), strangers);
    EXPECT_TRUE(fs::exists(root.Path() + "/elsewhere/keep.txt"));
}
