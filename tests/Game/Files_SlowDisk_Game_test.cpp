// A start beside a dead run's saves on a disk that answers slowly or not at
// all: the game starts within a few seconds whatever the disk does, the start
// says which folders it left, the runner's end waits for nothing there, and
// a start once the disk is quick again puts the old saves back.
#include "Game/Files_Game.h"
#include "support/Support_EventKinds.h"
#include "support/Support_Game.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace zktest;
namespace fs = std::filesystem;

namespace
{
// The test fixture's FUSE server (tests/fixtures/slowfs) mounted over a
// folder, passing every call through to a backing folder after the wait its
// control file holds (-1: none answered). Unmounted when it goes, whatever
// the test did, with every waiting call answered first.
class SlowDisk
{
  public:
    SlowDisk(const std::string& folder, const std::string& backing)
        : m_folder(folder), m_control(backing + ".wait")
    {
        if (geteuid() != 0 || std::string(ZK_SLOWFS).empty() || ::access("/dev/fuse", R_OK | W_OK) != 0)
            return;
        SetWait(0);
        struct stat above, at;
        if (::stat((folder + "/..").c_str(), &above) != 0) return;
        m_server = ::fork();
        if (m_server == 0)
        {
            // (the server goes with the test, which may die: its mount with it)
            ::prctl(PR_SET_PDEATHSIG, SIGTERM);
            const int null = ::open("/dev/null", O_RDWR);
            ::dup2(null, 1);
            ::execl(ZK_SLOWFS, "slowfs", backing.c_str(), m_control.c_str(), folder.c_str(), "-f", "-o",
                    "fsname=slowfs,auto_unmount", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        for (int i = 0; i < 500 && m_server > 0; ++i)
        {
            if (::stat(folder.c_str(), &at) == 0 && at.st_dev != above.st_dev)
            {
                m_mounted = true;
                return;
            }
            if (::waitpid(m_server, nullptr, WNOHANG) == m_server)
            {
                m_server = -1;
                return;
            }
            ::usleep(20000);
        }
    }
    ~SlowDisk()
    {
        SetWait(0);
        for (int i = 0; m_mounted && i < 100; ++i)
        {
            if (::umount2(m_folder.c_str(), 0) == 0 || errno == EINVAL)
                m_mounted = false;
            else
                ::usleep(50000);
        }
        if (m_mounted) ::umount2(m_folder.c_str(), MNT_DETACH);
        if (m_server <= 0) return;
        ::kill(m_server, SIGTERM);
        for (int i = 0; i < 200 && ::waitpid(m_server, nullptr, WNOHANG) == 0; ++i)
            ::usleep(25000);
        if (::kill(m_server, SIGKILL) == 0) ::waitpid(m_server, nullptr, 0);
    }
    SlowDisk(const SlowDisk&) = delete;
    SlowDisk& operator=(const SlowDisk&) = delete;
    bool Made() const { return m_mounted; }
    // Each call answered after this many milliseconds; -1: none answered.
    void SetWait(int milliseconds) const { WriteFile(m_control, std::to_string(milliseconds)); }

  private:
    std::string m_folder, m_control;
    pid_t m_server = -1;
    bool m_mounted = false;
};

const char* const kLeft = "were not looked at in time: a later start finishes them";

// A game of another name (its save area elsewhere) that says it started and
// ends some steps later (so that the test sees the line while it plays).
const std::vector<uint8_t>& OtherGame()
{
    static const std::vector<uint8_t> game = []
    {
        ObjectSource o;
        o.name = "obj_other";
        o.events = {{CREATE, 0, "steps = 0; show_debug_message('started');"},
                    {STEP, 0, "steps += 1; if (steps > 20) game_end();"}};
        GameSource other = OneRoomGame({o}, 60);
        other.name = "OtherGame";
        return BuildGameOrFail(other);
    }();
    return game;
}

// Waits until no process holds a record's lock (a look a start cut, held in
// a call of the disk until it answers): true once none does.
bool RecordsFree(const std::string& records)
{
    for (int i = 0; i < 1500 && fs::exists(records); ++i)
    {
        bool free = true;
        for (const auto& e : fs::directory_iterator(records))
        {
            const int fd = ::open(e.path().c_str(), O_RDONLY | O_CLOEXEC);
            free = free && fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0;
            if (fd >= 0) ::close(fd);
        }
        if (free) return true;
        ::usleep(20000);
    }
    return !fs::exists(records);
}

// Runs the other game: how long it took to start (to its first line) and in
// all.
RunResult TimedStart(const TempDir& dir, double* started, double* ended)
{
    const auto t0 = std::chrono::steady_clock::now();
    *started = -1;
    RunOptions timing;
    timing.whileRunning = [&](int, const std::string& console)
    {
        if (console.find("started\n") == std::string::npos) return true;
        *started = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        return false;
    };
    const RunResult r = RunGameIn(dir, OtherGame(), timing);
    *ended = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    return r;
}
} // namespace

// A run killed while its slots wrote saves (the old files kept aside) leaves
// them for the next start; its save folder then lies behind a disk that
// answers each call late, or never. Each start meanwhile opens the game
// within a few seconds (it took 27 to 51 s when each folder had a limit of
// its own), says once that it left the folders, and ends without waiting on
// the disk; once the disk answers at once, a start puts every old save back.
TEST(FilesSlowDiskGame, AStartIsNotHeldUpBySlowOrHungDisks)
{
    const struct
    {
        const char* name;
        int wait;                         // milliseconds a call; -1: the disk does not answer
        std::vector<std::string> folders; // below the save area, each with a save the run wrote
        int appended;                     // files the run appended to besides
    } cases[] = {
        {"1.5 s a call", 1500, {""}, 0},
        {"4 s a call", 4000, {""}, 0},
        {"0.1 s a call, 200 appended files", 100, {""}, 200},
        {"ten folders, no answer", -1, {"d0", "d1", "d2", "d3", "d4", "d5", "d6", "d7", "d8", "d9"}, 0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string save = SaveArea(dir), backing = dir.Path() + "/backing",
                          records = dir.Path() + "/home/state/zentravik/replacing";
        std::string code;
        for (size_t i = 0; i < c.folders.size(); ++i)
        {
            const std::string name = c.folders[i].empty() ? "sav.txt" : c.folders[i] + "/sav.txt";
            WriteFile(save + "/" + name, "old");
            code += "f" + std::to_string(i) + " = file_text_open_write('" + name +
                    "'); file_text_write_string(f" + std::to_string(i) + ", 'first');";
        }
        for (int i = 0; i < c.appended; ++i)
        {
            WriteFile(save + "/log" + std::to_string(i) + ".txt", "line\n");
            code += "a" + std::to_string(i) + " = file_text_open_append('log" + std::to_string(i) +
                    ".txt'); file_text_write_string(a" + std::to_string(i) + ", 'more');";
        }
        ObjectSource o;
        o.name = "obj_writer";
        o.events = {{0, 0, code + "show_debug_message('written'); while (true) {}"}};
        RunOptions killing;
        killing.whileRunning = [&](int pid, const std::string& console)
        {
            if (console.find("written\n") == std::string::npos) return true;
            kill(pid, SIGKILL);
            return false;
        };
        const RunResult killed = RunGameIn(dir, BuildGameOrFail(OneRoomGame({o}, 60)), killing);
        ASSERT_EQ(killed.exitCode, 128 + SIGKILL) << killed.console;
        ASSERT_FALSE(fs::is_empty(records));
        std::vector<std::string> logs;
        for (int i = 0; i < c.appended; ++i)
            logs.push_back(ReadFile(save + "/log" + std::to_string(i) + ".txt"));
        fs::rename(save, backing);
        fs::create_directories(save);
        {
            SlowDisk disk(save, backing);
            if (!disk.Made()) GTEST_SKIP() << "no FUSE disk can be mounted here";
            disk.SetWait(c.wait);
            // Two starts while the disk stays as it is: each leaves the saves.
            for (int start = 0; start < 2; ++start)
            {
                double started = 0, ended = 0;
                const RunResult r = TimedStart(dir, &started, &ended);
                ASSERT_FALSE(r.timedOut);
                ExpectCleanExit(r);
                EXPECT_GE(started, 0) << r.console;
                EXPECT_LT(started, 10.0) << r.console;
                EXPECT_LT(ended, 20.0) << r.console;
                // (said once, on standard output and error and in the -output log, naming each folder)
                EXPECT_EQ(Occurrences(r.console, kLeft), 2) << r.console;
                EXPECT_EQ(Occurrences(r.console,
                                      std::string("zentravik: The saves a run that ended early left in ") +
                                          (c.folders[0].empty() ? save : save + "/d")),
                          1)
                    << r.console;
                // (the -output log goes on across the starts)
                EXPECT_EQ(Occurrences(r.output, kLeft), start + 1) << r.output;
                for (const std::string& folder : c.folders)
                {
                    const std::string named = folder.empty() ? save : save + "/" + folder;
                    EXPECT_TRUE(r.console.find(named + " ") != std::string::npos ||
                                r.console.find(named + ",") != std::string::npos)
                        << named << "\n"
                        << r.console;
                }
                EXPECT_TRUE(fs::exists(records) && !fs::is_empty(records));
            }
            // Once the disk answers at once (and the looks the starts cut
            // have ended), a start finishes what the run left.
            disk.SetWait(0);
            ASSERT_TRUE(RecordsFree(records));
            const RunResult quick = RunGameIn(dir, OtherGame());
            ExpectCleanExit(quick);
            EXPECT_EQ(quick.console.find(kLeft), std::string::npos) << quick.console;
            for (const std::string& folder : c.folders)
                EXPECT_EQ(ReadFile(save + "/" + (folder.empty() ? "" : folder + "/") + "sav.txt"), "old");
            for (int i = 0; i < c.appended; ++i)
                EXPECT_EQ(ReadFile(save + "/log" + std::to_string(i) + ".txt"), logs[i]);
        }
        EXPECT_FALSE(fs::exists(dir.Path() + "/home/state/zentravik"));
    }
}

// Runs of three games killed while their slots wrote saves leave three
// records of different folders: one start settles them side by side, and
// puts every old save back as it puts back one.
TEST(FilesSlowDiskGame, AStartSettlesTheRecordsOfSeveralDeadRuns)
{
    TempDir dir;
    const std::string records = dir.Path() + "/home/state/zentravik/replacing";
    const std::vector<std::string> names = {"GameOne", "GameTwo", "GameThree"};
    for (const std::string& name : names)
    {
        const std::string save = dir.Path() + "/home/data/" + name;
        WriteFile(save + "/sav.txt", "old " + name);
        ObjectSource o;
        o.name = "obj_writer";
        o.events = {{CREATE, 0,
                     "f = file_text_open_write('sav.txt'); file_text_write_string(f, 'first');"
                     "show_debug_message('written'); while (true) {}"}};
        GameSource game = OneRoomGame({o}, 60);
        game.name = name;
        RunOptions killing;
        killing.whileRunning = [&](int pid, const std::string& console)
        {
            if (console.find("written\n") == std::string::npos) return true;
            kill(pid, SIGKILL);
            return false;
        };
        const RunResult killed = RunGameIn(dir, BuildGameOrFail(game), killing);
        ASSERT_EQ(killed.exitCode, 128 + SIGKILL) << killed.console;
        // (kept aside, so that the next run's start does not settle it)
        fs::create_directories(dir.Path() + "/aside");
        for (const auto& e : fs::directory_iterator(records))
            fs::rename(e.path(), dir.Path() + "/aside/" + e.path().filename().string());
    }
    for (const auto& e : fs::directory_iterator(dir.Path() + "/aside"))
        fs::rename(e.path(), records + "/" + e.path().filename().string());
    ASSERT_EQ(std::distance(fs::directory_iterator(records), fs::directory_iterator()), 3);
    const RunResult r = RunGameIn(dir, OtherGame());
    ExpectCleanExit(r);
    EXPECT_EQ(r.console.find(kLeft), std::string::npos) << r.console;
    for (const std::string& name : names)
    {
        EXPECT_EQ(ReadFile(dir.Path() + "/home/data/" + name + "/sav.txt"), "old " + name);
        EXPECT_EQ(Tree(dir.Path() + "/home/data/" + name), (std::vector<std::string>{"sav.txt"}));
    }
    EXPECT_FALSE(fs::exists(dir.Path() + "/home/state/zentravik"));
}
