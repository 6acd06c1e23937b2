// Runs the real runner binary and checks its start-up behaviour.
#include "support/RunnerProcess.h"
#include "support/Support_ExfatMount.h"
#include "support/Support_Game.h"

#include <gtest/gtest.h>
#include <algorithm>
#include <cctype>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <dirent.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <poll.h>
#include <sstream>
#include <string>
#include <thread>
#include <vector>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
struct RunResult
{
    int exitCode;
    std::string out; // standard output, then standard error
    std::string err; // standard error alone
    long peakKb = 0; // the largest memory the run held (its launcher's included)
};

std::string ReadAll(const std::string& path)
{
    std::ifstream f(path);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

// Starts the runner (or the copy named) in dir with these arguments, each
// passed as it is (after the launcher's, when one is given), its standard
// output going to outFile (default dir/stdout.txt), in the tests' own
// environment.
RunResult RunRunner(const std::string& dir, std::vector<std::string> args, std::string outFile = "",
                    const std::vector<std::string>& launcher = {}, const std::string& runner = ZK_RUNNER_PATH)
{
    if (outFile.empty()) outFile = dir + "/stdout.txt";
    const std::string errFile = dir + "/stderr.txt";
    args.insert(args.begin(), runner);
    args.insert(args.begin(), launcher.begin(), launcher.end());
    pid_t pid = fork();
    if (pid == 0)
    {
        const int in = open("/dev/null", O_RDONLY);
        const int out = open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
        const int err = open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
        if (in < 0 || out < 0 || err < 0 || chdir(dir.c_str()) != 0) _exit(126);
        dup2(in, 0);
        dup2(out, 1);
        dup2(err, 2);
        zktest::SetRunnerEnvironment(dir);
        zktest::ExecArguments(args);
    }
    int status = -1;
    struct rusage usage = {};
    if (pid > 0) wait4(pid, &status, 0, &usage);
    std::string err = ReadAll(errFile);
    struct stat st;
    const bool file = stat(outFile.c_str(), &st) == 0 && S_ISREG(st.st_mode); // not a device
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, (file ? ReadAll(outFile) : "") + err, err,
            usage.ru_maxrss};
}

// The same with the arguments written as a shell would split them (no quotes).
RunResult RunRunner(const std::string& dir, const std::string& args)
{
    std::vector<std::string> words;
    std::istringstream in(args);
    for (std::string w; in >> w;)
        words.push_back(w);
    return RunRunner(dir, words);
}

// Put before a run that might wait for good (on a named pipe): past this
// time the run is killed, and its exit code (137) fails the test.
const std::vector<std::string> kTimeLimit = {"timeout", "-s", "KILL", "120"};

int Count(const std::string& text, const std::string& part)
{
    int n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

// The folders MakeDir made for the test that runs: they go when it ends,
// passed or failed.
class MadeFolders : public ::testing::EmptyTestEventListener
{
  public:
    void OnTestEnd(const ::testing::TestInfo&) override
    {
        for (const std::string& d : folders)
            zktest::RemoveTree(d);
        folders.clear();
    }
    std::vector<std::string> folders;
};
MadeFolders* const g_madeFolders = []
{
    auto* listener = new MadeFolders;
    ::testing::UnitTest::GetInstance()->listeners().Append(listener); // owned by the listeners
    return listener;
}();

std::string MakeDir(const char* name)
{
    std::string d = ::testing::TempDir();
    if (!d.empty() && d.back() == '/') d.pop_back();
    d += "/zkentry" + std::to_string(getpid()) + "_" + name;
    zktest::RemoveTree(d);
    std::filesystem::create_directories(d);
    g_madeFolders->folders.push_back(d);
    return d;
}

bool Exists(const std::string& path)
{
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

// A launcher putting the file-fault library (tests/fixtures/filefaults)
// into the runner, for the paths inside folder, with these settings
// ("ZK_FAULTS_SMB=1", ...).
std::vector<std::string> WithFileFaults(const std::string& folder, const std::vector<std::string>& settings)
{
    std::vector<std::string> launcher = {"env", std::string("LD_PRELOAD=") + ZK_FILEFAULTS,
                                         // It comes before the sanitizer's runtime.
                                         "ASAN_OPTIONS=verify_asan_link_order=0", "ZK_FAULTS_FOLDER=" + folder};
    launcher.insert(launcher.end(), settings.begin(), settings.end());
    return launcher;
}

// A game that prints its parameters, one a line, and ends.
std::vector<uint8_t> ParameterGame()
{
    zktest::ObjectSource o;
    o.name = "obj";
    o.events = {
        {0, 0,
         "for (i = 0; i < parameter_count(); i += 1) show_debug_message(\"[\" + parameter_string(i) + "
         "\"]\"); game_end();"}};
    return zktest::BuildGameOrFail(zktest::OneRoomGame({o}));
}

void WriteGame(const std::string& path, const std::vector<uint8_t>& bytes = ParameterGame())
{
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

// The lines a reader of the named pipe gets, read as `cat` reads them: it
// waits for a writer and stops at the end of the first one (with the pipe
// opened before the runner starts, so the runner finds a reader). With
// leaveAfter, it stops reading once that text has come and then makes the
// file named leftFile.
class PipeReader
{
  public:
    PipeReader(const std::string& pipe, std::string leaveAfter = "", std::string leftFile = "")
        : m_fd(open(pipe.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)), m_leaveAfter(std::move(leaveAfter)),
          m_leftFile(std::move(leftFile))
    {
        if (m_fd >= 0) m_thread = std::thread([this] { Read(); });
    }
    ~PipeReader() { Join(); }
    bool Opened() const { return m_fd >= 0; }
    const std::string& Text()
    {
        Join();
        return m_text;
    }

  private:
    void Read()
    {
        // poll sees the end only once a writer has come and gone.
        for (;;)
        {
            pollfd p = {m_fd, POLLIN, 0};
            if (poll(&p, 1, 120000) <= 0) break;
            char buffer[4096];
            const ssize_t n = read(m_fd, buffer, sizeof buffer);
            if (n < 0 && errno == EAGAIN) continue;
            if (n <= 0) break;
            m_text.append(buffer, static_cast<size_t>(n));
            if (!m_leaveAfter.empty() && m_text.find(m_leaveAfter) != std::string::npos) break;
        }
        close(m_fd);
        if (!m_leftFile.empty()) std::ofstream(m_leftFile) << "left";
    }
    void Join()
    {
        if (m_thread.joinable()) m_thread.join();
    }
    int m_fd;
    std::string m_leaveAfter, m_leftFile, m_text;
    std::thread m_thread;
};
} // namespace

TEST(RunnerEntry, MissingGameFileFailsWithItsTexts)
{
    std::string dir = MakeDir("missing");
    RunResult r = RunRunner(dir, "-game /nonexistent/x.win -debugoutput dbg.txt");
    EXPECT_NE(r.exitCode, 0);
    EXPECT_NE(r.out.find("RunnerLoadGame: /nonexistent/x.win\n"), std::string::npos) << r.out;
    // A file missing from the game's folder is looked for in the save area.
    EXPECT_NE(r.out.find("FAILED to load File "), std::string::npos);
    EXPECT_NE(r.out.find("x.win\n"), std::string::npos);
    // Standard error names the file and why it cannot be read.
    EXPECT_NE(r.err.find("zentravik: unable to read the game file /nonexistent/x.win: No such file or "
                         "directory\n"),
              std::string::npos)
        << r.err;
    std::ifstream dbg(dir + "/dbg.txt");
    std::stringstream ss;
    ss << dbg.rdbuf();
    EXPECT_NE(ss.str().find("Reading File "), std::string::npos);
}

// The '@' files are the game's own flattened files: they are moved when the
// working directory is the folder of the game file, and only then (not
// without a game, not for a game elsewhere, not for a file that is no game).
TEST(RunnerEntry, AtFilesAreMovedOnlyInTheGamesOwnFolder)
{
    std::string other = MakeDir("atother");
    WriteGame(other + "/game.win");
    struct Case
    {
        const char* name;
        std::vector<std::string> args;
        bool moved;
    } cases[] = {
        {"the game in the working directory", {"-game", "game.win"}, true},
        {"the game in it, named by its full path", {"-game", "@DIR@/game.win"}, true},
        {"a missing game", {"-game", "nothere.win"}, false},
        {"no game at all", {}, false},
        {"a game elsewhere", {"-game", other + "/game.win"}, false},
        {"the working directory named as the game", {"-game", "."}, false},
        {"a file there that is no game", {"-game", "mygame.zip"}, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::string dir = MakeDir("atfiles");
        WriteGame(dir + "/game.win");
        std::ofstream(dir + "/mygame.zip") << "not a game";
        std::ofstream(dir + "/a@b@c.txt") << "moved";
        std::ofstream(dir + "/john@example.com.txt") << "mail";
        std::ofstream(dir + "/x@y") << "stays";
        chmod((dir + "/x@y").c_str(), 0444);
        // A '\\' in a name spells a separator too; the file of that name is
        // the one moved, not the one its name would lead to.
        std::ofstream(dir + "/sub\\f@g") << "named with a backslash";
        mkdir((dir + "/sub").c_str(), 0755);
        std::ofstream(dir + "/sub/f@g") << "inside sub";
        std::vector<std::string> args = c.args;
        for (std::string& a : args)
            if (a.rfind("@DIR@", 0) == 0) a = dir + a.substr(5);
        RunRunner(dir, args);
        EXPECT_EQ(Exists(dir + "/a@b@c.txt"), !c.moved);
        EXPECT_EQ(Exists(dir + "/john@example.com.txt"), !c.moved);
        EXPECT_EQ(Exists(dir + "/john"), c.moved);
        if (c.moved)
        {
            EXPECT_EQ(ReadAll(dir + "/a/b/c.txt"), "moved");
            EXPECT_EQ(ReadAll(dir + "/john/example.com.txt"), "mail");
            EXPECT_EQ(ReadAll(dir + "/sub/f/g"), "named with a backslash");
        }
        EXPECT_EQ(Exists(dir + "/sub\\f@g"), !c.moved);
        EXPECT_EQ(ReadAll(dir + "/sub/f@g"), "inside sub");
        // A read-only file stays where it is.
        EXPECT_TRUE(Exists(dir + "/x@y"));
    }
}

TEST(RunnerEntry, AtFilesNeverLeaveTheWorkingDirectory)
{
    std::string dir = MakeDir("atescape");
    std::string outside = MakeDir("atescape_outside");
    std::ofstream(outside + "/victim.txt") << "original";
    WriteGame(dir + "/game.win");
    std::string absolute = outside + "/victim.txt";
    for (char& c : absolute)
        if (c == '/') c = '@';
    const std::string names[] = {absolute, "a@..@..@victim.txt", "a@@b.txt", "b@.@c.txt", "lnk@victim.txt"};
    for (const std::string& n : names)
        std::ofstream(dir + "/" + n) << "attack";
    symlink(outside.c_str(), (dir + "/lnk").c_str());
    RunRunner(dir, "-game game.win");
    std::ifstream victim(outside + "/victim.txt");
    std::string text;
    victim >> text;
    EXPECT_EQ(text, "original");
    struct stat st;
    for (const std::string& n : names)
        EXPECT_EQ(stat((dir + "/" + n).c_str(), &st), 0) << n << " was moved";
}

// An '@' file never takes the place of what already has the name it spells
// (a file, an empty one too, a folder, a link, even a dangling one): both
// stay as they were. Names that are free are taken, in new folders and in
// existing ones: also where the disk takes no move that refuses to replace,
// no links and no file made only where none is (SMB through FUSE).
TEST(RunnerEntry, AtFilesNeverReplaceWhatIsThere)
{
    for (const bool smb : {false, true})
    {
        SCOPED_TRACE(smb ? "SMB through FUSE" : "a local disk");
        std::string dir = MakeDir("atreplace");
        WriteGame(dir + "/game.win");
        mkdir((dir + "/ex").c_str(), 0755);
        std::ofstream(dir + "/ex/ist.txt") << "old bytes";
        std::ofstream(dir + "/ex/empty.txt");
        mkdir((dir + "/ex/folder").c_str(), 0755);
        symlink("ist.txt", (dir + "/ex/link").c_str());
        symlink("nowhere", (dir + "/ex/dangling").c_str());
        struct Case
        {
            const char* name;
            const char* target;
            bool moved;
        } cases[] = {
            {"ex@ist.txt", "ex/ist.txt", false}, {"ex@empty.txt", "ex/empty.txt", false},
            {"ex@folder", "ex/folder", false},   {"ex@link", "ex/link", false},
            {"ex@dangling", "ex/dangling", false}, {"ex@new.txt", "ex/new.txt", true},
            {"ne@w.txt", "ne/w.txt", true},
        };
        for (const Case& c : cases)
            std::ofstream(dir + "/" + c.name) << "new bytes of " << c.name;
        RunResult r = RunRunner(dir, {"-game", "game.win"}, "",
                                smb ? WithFileFaults(dir, {"ZK_FAULTS_SMB=1"}) : std::vector<std::string>{});
        EXPECT_EQ(r.exitCode, 0) << r.out;
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.name);
            EXPECT_EQ(Exists(dir + "/" + c.name), !c.moved);
            if (c.moved)
                EXPECT_EQ(ReadAll(dir + "/" + c.target), "new bytes of " + std::string(c.name));
            else
                EXPECT_EQ(ReadAll(dir + "/" + c.name), "new bytes of " + std::string(c.name));
        }
        EXPECT_EQ(ReadAll(dir + "/ex/ist.txt"), "old bytes");
        EXPECT_EQ(ReadAll(dir + "/ex/empty.txt"), "");
        struct stat st;
        EXPECT_TRUE(stat((dir + "/ex/folder").c_str(), &st) == 0 && S_ISDIR(st.st_mode));
        char to[64] = {};
        EXPECT_GT(readlink((dir + "/ex/link").c_str(), to, sizeof to - 1), 0);
        EXPECT_STREQ(to, "ist.txt");
        std::memset(to, 0, sizeof to);
        EXPECT_GT(readlink((dir + "/ex/dangling").c_str(), to, sizeof to - 1), 0);
        EXPECT_STREQ(to, "nowhere");
        // What stays is said once, with a count.
        EXPECT_EQ(Count(r.out, "Not moving"), 1) << r.out;
        EXPECT_NE(r.out.find(" and 4 more: the path it spells exists\n"), std::string::npos) << r.out;
    }
}

// Where no move at all can be made (SMB through FUSE refusing the rename
// too), the '@' files stay, and that is said once for all of them.
TEST(RunnerEntry, AtFilesThatCannotBeMovedAreSaidOnce)
{
    const std::string dir = MakeDir("atrefused");
    WriteGame(dir + "/game.win");
    for (const char* name : {"a@b.txt", "a@c.txt", "d@e.txt"})
        std::ofstream(dir + "/" + name) << name;
    RunResult r = RunRunner(dir, {"-game", "game.win"}, "", WithFileFaults(dir, {"ZK_FAULTS_SMB=2"}));
    EXPECT_EQ(r.exitCode, 0) << r.out;
    for (const char* name : {"a@b.txt", "a@c.txt", "d@e.txt"})
        EXPECT_EQ(ReadAll(dir + "/" + name), name);
    EXPECT_EQ(Count(r.out, "Not moving"), 1) << r.out;
    EXPECT_NE(r.out.find(" and 2 more: Permission denied\n"), std::string::npos) << r.out;
    EXPECT_FALSE(Exists(dir + "/a/b.txt"));
    EXPECT_FALSE(Exists(dir + "/d/e.txt"));
}

// The '@' files are moved on every kind of disk, never replacing what is
// there: also where the system takes no move that refuses to replace, nor
// links (exFAT and FAT through FUSE). There a kill during the moves (here
// just before a file is renamed over the empty file that took its name
// first) leaves nothing the next start does not finish: each start moves
// what the last one left, and no empty file is left at a target, while an
// empty file the game made is never replaced. A note of moves that a power
// cut left after they were all made (its removal lost) goes with the next
// start, though no '@' file is left to move.
TEST(RunnerEntry, AtFilesAreMovedOnEveryKindOfDisk)
{
    using Kind = zktest::FileSystemMount::Kind;
    const struct
    {
        const char* name;
        Kind kind;
        bool links; // or a move that refuses to replace: no empty file is made first
    } disks[] = {{"tmpfs", Kind::Tmpfs, true}, {"exFAT", Kind::Exfat, false}, {"FAT", Kind::Fat, false}};
    const std::string dir = MakeDir("atdisks");
    const std::vector<uint8_t> game = ParameterGame();
    std::string skipped;
    for (const auto& disk : disks)
    {
        SCOPED_TRACE(disk.name);
        const std::string folder = dir + "/" + disk.name;
        zktest::FileSystemMount mount(disk.kind, folder);
        if (!mount.Made())
        {
            skipped += std::string(" ") + disk.name;
            continue;
        }
        WriteGame(folder + "/game.win", game);
        mkdir((folder + "/ex").c_str(), 0755);
        std::ofstream(folder + "/ex/ist.txt") << "old";
        const struct
        {
            const char *name, *target;
            bool moved;
        } files[] = {{"a@b.txt", "a/b.txt", true},
                     {"x@y@z.txt", "x/y/z.txt", true},
                     {"ex@ist.txt", "ex/ist.txt", false}};
        for (const auto& f : files)
            std::ofstream(folder + "/" + f.name) << "new " << f.name;
        RunResult r = RunRunner(folder, std::vector<std::string>{"-game", "game.win"});
        EXPECT_EQ(r.exitCode, 0) << r.out;
        for (const auto& f : files)
        {
            SCOPED_TRACE(f.name);
            EXPECT_EQ(Exists(folder + "/" + f.name), !f.moved);
            EXPECT_EQ(ReadAll(folder + "/" + f.target), f.moved ? "new " + std::string(f.name) : "old");
        }

        // Starts killed at the first rename over an empty file, the third,
        // the second, then one that ends.
        constexpr int kFiles = 30;
        for (int i = 0; i < kFiles; ++i)
            std::ofstream(folder + "/k@" + std::to_string(i)) << "file " << i;
        std::ofstream(folder + "/ex/empty.txt");
        std::ofstream(folder + "/ex@empty.txt") << "new";
        const auto halfMoved = [&] {
            int n = 0;
            for (int i = 0; i < kFiles; ++i)
                n += Exists(folder + "/k@" + std::to_string(i)) && Exists(folder + "/k/" + std::to_string(i)) &&
                     ReadAll(folder + "/k/" + std::to_string(i)).empty();
            return n;
        };
        const std::string notes = folder + "/home/state/zentravik/moving";
        std::map<std::string, std::string> leftNotes; // a killed start's, by name
        for (const int killAt : {1, 3, 2, 0})
        {
            SCOPED_TRACE("killed at rename " + std::to_string(killAt));
            const bool killed = killAt != 0 && !disk.links;
            r = RunRunner(folder, {"-game", "game.win"}, "",
                          WithFileFaults(folder, {"ZK_FAULTS_KILL_AT_RENAME=" + std::to_string(killAt)}));
            EXPECT_EQ(r.exitCode, killed ? -1 : 0) << r.out;
            EXPECT_EQ(halfMoved(), killed ? 1 : 0);
            if (killed)
                for (const auto& e : std::filesystem::directory_iterator(notes))
                    leftNotes[e.path().string()] = ReadAll(e.path().string());
        }
        for (int i = 0; i < kFiles; ++i)
        {
            SCOPED_TRACE(i);
            EXPECT_FALSE(Exists(folder + "/k@" + std::to_string(i)));
            EXPECT_EQ(ReadAll(folder + "/k/" + std::to_string(i)), "file " + std::to_string(i));
        }
        EXPECT_EQ(ReadAll(folder + "/ex/empty.txt"), "");
        EXPECT_EQ(ReadAll(folder + "/ex@empty.txt"), "new");
        // The runner's notes of the moves went with them.
        EXPECT_TRUE(!Exists(notes) || std::filesystem::is_empty(notes));
        EXPECT_EQ(leftNotes.empty(), disk.links);
        for (const auto& [path, bytes] : leftNotes)
            std::ofstream(path, std::ios::binary) << bytes;
        for (const char* name : {"ex@empty.txt", "ex@ist.txt"})
            std::filesystem::remove(folder + "/" + name);
        r = RunRunner(folder, std::vector<std::string>{"-game", "game.win"});
        EXPECT_EQ(r.exitCode, 0) << r.out;
        EXPECT_TRUE(!Exists(notes) || std::filesystem::is_empty(notes));
        EXPECT_EQ(ReadAll(folder + "/ex/empty.txt"), "");
        EXPECT_EQ(ReadAll(folder + "/k/0"), "file 0");
    }
    if (!skipped.empty()) std::printf("not mounted (needs root and the tools):%s\n", skipped.c_str());
}

// Without a game file the desktop's chooser is asked for one (tested in
// DesktopDialogs); headless there is none to ask, and the run ends as a
// cancel ends it: one line says there is no game. A game file that cannot be
// read ends the run as early. Either way the run's temporary folder goes.
TEST(RunnerEntry, NoGameFileHeadlessExitsWithCodeOneAndOneLine)
{
    std::string dir = MakeDir("nogame");
    const std::string temp = dir + "/tmp";
    mkdir(temp.c_str(), 0700);
    struct Case
    {
        std::vector<std::string> args;
        std::string said;
    } cases[] = {
        {{}, "zentravik: no game to play: there is no data.win beside the runner, no -game FILE was given and no "
             "game file was chosen\n"},
        {{"-game", "absent.win"},
         "zentravik: unable to read the game file " + dir + "/absent.win: No such file or directory\n"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.said);
        RunResult r = RunRunner(dir, c.args, "", {"env", "TMPDIR=" + temp});
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.err, c.said);
        EXPECT_TRUE(std::filesystem::is_empty(temp));
    }
}

TEST(RunnerEntry, AFileThatIsNoGameIsNamedWithItsFault)
{
    std::string dir = MakeDir("notagame");
    std::ofstream(dir + "/g.win") << "this is not a game file";
    RunResult r = RunRunner(dir, "-game g.win");
    EXPECT_NE(r.exitCode, 0);
    EXPECT_NE(r.err.find("zentravik: unable to load the game file "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("g.win: Game file is not a FORM container\n"), std::string::npos) << r.err;
}

// "--help" and "-h" print a usage text that names every switch of the
// table of docs/command-line.md, "--version" the runner's name and version;
// each exits 0 without starting a game: nothing of start-up is printed and
// the '@' files of the working directory stay where they are.
TEST(RunnerEntry, HelpAndVersionAnswerWithoutStartingAGame)
{
    std::ifstream docsFile(std::string(ZK_SOURCE_DIR) + "/docs/command-line.md");
    std::stringstream docs;
    docs << docsFile.rdbuf();
    // The table's rows: "| `-game FILE` | ..." (a row may name several switches).
    std::vector<std::string> switches;
    const size_t section = docs.str().find("## Switches\n");
    ASSERT_NE(section, std::string::npos);
    std::istringstream rows(docs.str().substr(section + 3));
    for (std::string row; std::getline(rows, row) && row.rfind("## ", 0) != 0;)
    {
        if (row.rfind("| `", 0) != 0) continue;
        const std::string cell = row.substr(2, row.find(" |", 2) - 2);
        for (size_t at = cell.find('`'); at != std::string::npos;
             at = cell.find('`', cell.find('`', at + 1) + 1))
        {
            const std::string entry = cell.substr(at + 1, cell.find('`', at + 1) - at - 1);
            switches.push_back(entry.substr(0, entry.find(' ')));
        }
    }
    ASSERT_GE(switches.size(), 20u) << docs.str();
    for (const char* s : {"--help", "-h", "--version"})
        EXPECT_NE(std::find(switches.begin(), switches.end(), s), switches.end())
            << s << " is not in docs/command-line.md";

    std::string dir = MakeDir("help");
    for (const char* args : {"--help", "-h", "--help -game nothing.win", "--version"})
    {
        SCOPED_TRACE(args);
        std::ofstream(dir + "/a@b.txt") << "stays";
        RunResult r = RunRunner(dir, args);
        EXPECT_EQ(r.exitCode, 0) << r.out;
        EXPECT_EQ(r.err, "");
        struct stat st;
        EXPECT_EQ(stat((dir + "/a@b.txt").c_str(), &st), 0) << "the '@' file was moved";
        for (const char* startUp : {"RunnerLoadGame", "no game to play", "Open:"})
            EXPECT_EQ(r.out.find(startUp), std::string::npos) << r.out;
        if (std::string(args) == "--version")
        {
            EXPECT_EQ(r.out.rfind("Zentravik runner ", 0), 0u) << r.out;
            EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1) << r.out;
            EXPECT_TRUE(std::isdigit((unsigned char)r.out[std::strlen("Zentravik runner ")])) << r.out;
            continue;
        }
        EXPECT_EQ(r.out.rfind("Usage: zentravik [switches]\n", 0), 0u) << r.out;
        for (const std::string& s : switches)
        {
            // Named as a word of its own: "-exit" is not found inside "-exitcode".
            bool named = false;
            for (size_t at = r.out.find(s); at != std::string::npos && !named; at = r.out.find(s, at + 1))
                named = (at == 0 || r.out[at - 1] == ' ') &&
                        (at + s.size() == r.out.size() || std::strchr(" ,\n", r.out[at + s.size()]));
            EXPECT_TRUE(named) << s << " is missing from:\n" << r.out;
        }
    }
    // Further on the command line they are the game's own parameters.
    RunResult r = RunRunner(dir, "-game nothing.win --help");
    EXPECT_NE(r.exitCode, 0);
    EXPECT_NE(r.out.find("RunnerLoadGame"), std::string::npos) << r.out;
}

// Every argument reaches the game as the shell gave it: a game path with
// double quotes, blanks and letters beyond ASCII is played, and the game's own
// parameters keep their quotes, blanks and emptiness; parameter_string(0) is
// the runner's own path.
TEST(RunnerEntry, ArgumentsReachTheGameAsTheShellGaveThem)
{
    std::string dir = MakeDir("arguments");
    const std::string game = dir + "/my \"best\" g\xc3\xa4me.win";
    const std::vector<uint8_t> bytes = ParameterGame();
    std::ofstream(game, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    const std::vector<std::string> own = {"say \"hi\"", "two  words", "", "na\xc3\xafve", "\"", "-x=\"a b\""};
    std::vector<std::string> args = {"-game", game, "-output", "out.txt"};
    args.insert(args.end(), own.begin(), own.end());
    RunResult r = RunRunner(dir, args);
    EXPECT_EQ(r.exitCode, 0) << r.out;
    std::string expected = "[" + std::string(ZK_RUNNER_PATH) + "]\n";
    for (const std::string& a : args)
        expected += "[" + a + "]\n";
    EXPECT_EQ(ReadAll(dir + "/out.txt"), expected);
}

// A game file that cannot be read is named with the system's reason on the
// failure line (and, on a display, in the message box titled with the
// runner's name); headless the reason is said once. A named pipe is refused
// at once, never waited on.
TEST(RunnerEntry, AStartUpFailureSaysWhy)
{
    std::string dir = MakeDir("whynot");
    chmod(dir.c_str(), 0755);
    mkdir((dir + "/folder.win").c_str(), 0755);
    ASSERT_EQ(mkfifo((dir + "/pipe.win").c_str(), 0644), 0);
    symlink("loop.win", (dir + "/loop.win").c_str());
    // A sparse file past the largest block the runner reads (2 GB).
    const int big = open((dir + "/big.win").c_str(), O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(big, 0);
    ASSERT_EQ(ftruncate(big, 0x80000000LL), 0);
    close(big);
    std::ofstream(dir + "/locked.win") << "FORM";
    chmod((dir + "/locked.win").c_str(), 0);
    // Root reads any file: it is denied only as another user.
    const bool root = geteuid() == 0;
    const bool asOther = root && std::system("command -v setpriv >/dev/null 2>&1") == 0;
    const std::vector<std::string> otherUser = {"setpriv", "--reuid=65534", "--regid=65534",
                                                "--clear-groups"};
    // A runner waiting on the pipe fails the test instead of holding it.
    std::vector<std::string> launcher = kTimeLimit;
    struct Case
    {
        const char* file;
        const char* reason;
    } cases[] = {
        {"missing.win", "No such file or directory"},
        {"folder.win", "Is a directory"},
        {"loop.win", "Too many levels of symbolic links"},
        {"big.win", "File too large"},
        {"locked.win", "Permission denied"},
        {"pipe.win", "Not a regular file"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.file);
        const bool locked = std::string(c.reason) == "Permission denied";
        if (locked && root && !asOther) continue; // no other user to deny it to
        const std::string path = dir + "/" + c.file;
        std::vector<std::string> before = launcher;
        if (locked && root) before.insert(before.end(), otherUser.begin(), otherUser.end());
        RunResult r = RunRunner(dir, {"-game", c.file}, "", before);
        EXPECT_EQ(r.exitCode, 1) << r.out;
        const std::string line = "zentravik: unable to read the game file " + path + ": " + c.reason + "\n";
        EXPECT_NE(r.err.find(line), std::string::npos) << r.err;
        EXPECT_EQ(Count(r.err, c.reason), 1) << r.err;
        EXPECT_EQ(r.err.find("Unable to find game!!"), std::string::npos) << r.err;
    }
}

// A big file that cannot be a game, a small game file followed by 2 GB or a
// video, is refused from its first bytes and its length: it is never read
// whole, so the refusal costs neither the wait nor the memory.
TEST(RunnerEntry, ABigFileThatIsNoGameIsRefusedUnread)
{
    std::string dir = MakeDir("bignogame");
    const std::vector<uint8_t> game = ParameterGame();
    // Just under the largest file the runner reads whole (sparse: no disk).
    const off_t length = 0x7FFFFF00;
    const std::string video("\0\0\0 ftypisom", 12); // an MP4 file's head
    struct Case
    {
        const char* file;
        std::string head;
        std::string reason;
    } cases[] = {
        {"padded.win", std::string(game.begin(), game.end()),
         "Game file: FORM size " + std::to_string(game.size() - 8) + " does not match the file length " +
             std::to_string(length)},
        {"video.mp4", video, "Game file is not a FORM container"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.file);
        const std::string path = dir + "/" + c.file;
        std::ofstream(path, std::ios::binary) << c.head;
        ASSERT_EQ(truncate(path.c_str(), length), 0);
        RunResult r = RunRunner(dir, std::vector<std::string>{"-game", c.file});
        EXPECT_EQ(r.exitCode, 1) << r.out;
        EXPECT_EQ(r.err, "zentravik: unable to load the game file " + path + ": " + c.reason + "\n");
        // Reading it would have taken 2 GB.
        EXPECT_LT(r.peakKb, 1024L * 1024) << "the file was read whole";
    }
}

// A switch's file that cannot be used is said once on standard error, as is
// a switch without its FILE: the game is played without its log or its
// recording (a full device fails every write), while a replay that cannot be
// read or is no recording (a game file, an empty file, one cut inside a
// frame) ends the run with an error, as the player asked for it. Named pipes
// are never waited on: the game's options.ini and debug file as pipes are
// passed over, a replay from one is refused, a recording into one that no
// one reads is refused.
TEST(RunnerEntry, UnusableSwitchFilesAreSaid)
{
    std::string dir = MakeDir("switchfiles");
    const std::vector<uint8_t> bytes = ParameterGame();
    std::ofstream(dir + "/game.win", std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    mkdir((dir + "/folder").c_str(), 0755);
    for (const char* pipe : {"/pipe", "/options.ini", "/game.zkdebug"})
        ASSERT_EQ(mkfifo((dir + pipe).c_str(), 0644), 0) << pipe;
    const bool full = access("/dev/full", W_OK) == 0;
    struct Case
    {
        std::vector<std::string> args;
        std::string said;
        int exitCode;
    } cases[] = {
        {{"-output", "/nonexistent/dir/out.txt"},
         "zentravik: cannot write the -output file /nonexistent/dir/out.txt: No such file or directory\n",
         0},
        {{"-debugoutput", "folder"},
         "zentravik: cannot write the -debugoutput file folder: Is a directory\n",
         0},
        {{"-record", "/nonexistent/dir/input.rec"},
         "zentravik: cannot write the -record file /nonexistent/dir/input.rec: No such file or directory\n",
         0},
        {{"-record", "folder"}, "zentravik: cannot write the -record file folder: Is a directory\n", 0},
        {{"-record", "pipe"},
         "zentravik: cannot write the -record file pipe: No such device or address\n",
         0},
        {{"-output", "/dev/full"},
         "zentravik: cannot write the -output file /dev/full: No space left on device\n",
         0},
        {{"-debugoutput", "/dev/full"},
         "zentravik: cannot write the -debugoutput file /dev/full: No space left on device\n",
         0},
        {{"-record", "/dev/full"},
         "zentravik: cannot write the -record file /dev/full: No space left on device\n",
         0},
        {{"-output"}, "zentravik: -output lacks its FILE argument\n", 0},
        {{"-debugoutput"}, "zentravik: -debugoutput lacks its FILE argument\n", 0},
        {{"-record"}, "zentravik: -record lacks its FILE argument\n", 0},
        {{"-playback", "missing.rec"},
         "zentravik: cannot play back the -playback file missing.rec: No such file or directory\n",
         1},
        {{"-playback", "folder"},
         "zentravik: cannot play back the -playback file folder: Is a directory\n",
         1},
        {{"-playback", "pipe"},
         "zentravik: cannot play back the -playback file pipe: Not a regular file\n",
         1},
        {{"-playback"}, "zentravik: -playback lacks its FILE argument\n", 1},
        {{"-playback", "game.win"},
         "zentravik: cannot play back the -playback file game.win: it is no input recording (shorter than a "
         "frame of 3034 bytes)\n",
         1},
        {{"-playback", "notes.txt"},
         "zentravik: cannot play back the -playback file notes.txt: it is no input recording (its frame 1 holds "
         "no input state)\n",
         1},
        {{"-playback", "empty.rec"}, "zentravik: cannot play back the -playback file empty.rec: it is empty\n", 1},
        {{"-playback", "cut.rec"},
         "zentravik: cannot play back the -playback file cut.rec: it ends inside a frame (a recording is whole "
         "frames of 3034 bytes)\n",
         1},
    };
    std::ofstream(dir + "/empty.rec");
    std::ofstream(dir + "/notes.txt") << std::string(10000, 'x');
    std::ofstream(dir + "/cut.rec") << std::string(3034 + 100, '\0');
    for (const Case& c : cases)
    {
        std::string shown;
        for (const std::string& a : c.args)
            shown += " " + a;
        SCOPED_TRACE(shown);
        if (!full && shown.find("/dev/full") != std::string::npos) continue;
        std::vector<std::string> args = {"-game", "game.win"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        RunResult r = RunRunner(dir, args, "", kTimeLimit);
        EXPECT_EQ(r.exitCode, c.exitCode) << r.out;
        // Said once, and nothing else is said of it.
        EXPECT_EQ(Count(r.err, c.said), 1) << r.err;
        EXPECT_EQ(Count(r.err, "zentravik: "), 1) << r.err;
        // The game played unless its replay was missing.
        EXPECT_EQ(r.out.find("[" + std::string(ZK_RUNNER_PATH) + "]") != std::string::npos, c.exitCode == 0)
            << r.out;
    }
}

// A named pipe called data.win beside the runner is its game, refused at once
// as any other file that is no game file.
TEST(RunnerEntry, APipeBesideTheRunnerIsRefused)
{
    std::string dir = MakeDir("pipebeside");
    const std::string runner = dir + "/zentravik";
    // A second name of the runner (on the same file system), with the pipe beside it.
    if (link(ZK_RUNNER_PATH, runner.c_str()) != 0)
        GTEST_SKIP() << "cannot link the runner: " << strerror(errno);
    ASSERT_EQ(mkfifo((dir + "/data.win").c_str(), 0644), 0);
    RunResult r = RunRunner(dir, {}, "", kTimeLimit, runner);
    EXPECT_EQ(r.exitCode, 1) << r.out;
    EXPECT_EQ(r.err, "zentravik: unable to read the game file " + dir + "/data.win: Not a regular file\n");
}

// Without a game, an argument that names a file is taken for the game the
// player meant; arguments that name none, and files given to a switch, are not.
TEST(RunnerEntry, AFileNamedWithoutItsSwitchIsSuggested)
{
    std::string dir = MakeDir("didyoumean");
    for (const char* name : {"mygame.win", "my game's.win", "log.txt"})
        std::ofstream(dir + "/" + name) << "x";
    struct Case
    {
        std::vector<std::string> args;
        const char* hint; // null: none
    } cases[] = {
        {{"mygame.win"}, "zentravik: did you mean -game mygame.win?\n"},
        {{"--foo", "my game's.win"}, "zentravik: did you mean -game 'my game'\\''s.win'?\n"},
        {{"--foo", "-v", "-help"}, nullptr},
        {{"-output", "log.txt"}, nullptr},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.args.back());
        RunResult r = RunRunner(dir, c.args);
        EXPECT_EQ(r.exitCode, 1) << r.out;
        EXPECT_NE(r.err.find("zentravik: no game to play"), std::string::npos) << r.err;
        if (c.hint != nullptr)
            EXPECT_NE(r.err.find(c.hint), std::string::npos) << r.err;
        else
            EXPECT_EQ(r.err.find("did you mean"), std::string::npos) << r.err;
    }
}

// An answer that cannot be written (a full device) is a failure, said on
// standard error.
TEST(RunnerEntry, AnAnswerThatCannotBeWrittenFails)
{
    if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
    std::string dir = MakeDir("full");
    for (const char* answer : {"--help", "--version"})
    {
        SCOPED_TRACE(answer);
        RunResult r = RunRunner(dir, {answer}, "/dev/full");
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.err, "zentravik: write error: No space left on device\n");
    }
}

// Standard output whose reader went away (the runner piped through `head`)
// fails its writes; the game plays to its end, and what it starts runs with
// the usual action of SIGPIPE, as from a shell.
TEST(RunnerEntry, AStandardOutputWithoutReaderEndsNothing)
{
    std::string dir = MakeDir("noreader");
    zktest::ObjectSource o;
    o.name = "obj";
    o.events = {{0, 0,
                 "for (i = 0; i < 2000; i += 1) show_debug_message(\"line \" + string(i));"
                 "execute_program(\"/bin/sh\", \"-c 'grep SigIgn /proc/self/status > " +
                     dir +
                     "/ignored.txt'\", 1);"
                     "show_debug_message(\"last\"); game_end();"}};
    const std::vector<uint8_t> bytes = zktest::BuildGameOrFail(zktest::OneRoomGame({o}));
    std::ofstream(dir + "/game.win", std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const pid_t pid = fork();
    if (pid == 0)
    {
        const int err = open((dir + "/stderr.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
        if (err < 0 || chdir(dir.c_str()) != 0) _exit(126);
        close(fds[0]); // no reader from the start: every write to standard output fails
        dup2(fds[1], 1);
        dup2(err, 2);
        signal(SIGPIPE, SIG_DFL);
        zktest::SetRunnerEnvironment(dir);
        zktest::ExecArguments(
            {"timeout", "-s", "KILL", "120", ZK_RUNNER_PATH, "-game", "game.win", "-output", "out.txt"});
    }
    close(fds[0]);
    close(fds[1]);
    int status = -1;
    ASSERT_GT(pid, 0);
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0) << ReadAll(dir + "/stderr.txt");
    const std::string out = ReadAll(dir + "/out.txt");
    EXPECT_NE(out.find("line 1999\n"), std::string::npos);
    EXPECT_NE(out.find("last\n"), std::string::npos);
    // SigIgn's mask, in hexadecimal: SIGPIPE (13) is bit 12.
    const std::string ignored = ReadAll(dir + "/ignored.txt");
    ASSERT_EQ(ignored.rfind("SigIgn:", 0), 0u) << ignored;
    EXPECT_EQ(std::stoull(ignored.substr(7), nullptr, 16) & (1ull << (SIGPIPE - 1)), 0u) << ignored;
}

// A runner started with standard input, output and error closed (by a
// launcher, a service) has them on /dev/null: its own files (its lock) and
// the game's (files, sockets) take none of their numbers, so the console's
// lines reach only the log and each file the game writes holds only its own
// bytes. The game waits, once its files are open, until the test has looked.
TEST(RunnerEntry, ClosedStandardStreamsTakeNoneOfTheGamesFiles)
{
    const std::string dir = MakeDir("closedstd");
    const std::string saves = dir + "/home/data/TestGame/";
    zktest::ObjectSource o;
    o.name = "obj";
    o.events = {{0, 0,
                 "show_debug_message(\"first\");"
                 "t = file_text_open_write(\"a.txt\"); b = file_bin_open(\"b.bin\", 1);"
                 "u = file_text_open_write(\"c.txt\"); s = network_create_socket(0);" // tcp
                 "show_debug_message(\"between\");"
                 "file_text_write_string(t, \"A\"); file_bin_write_byte(b, 66); file_text_write_string(u, \"C\");"
                 "buf = buffer_create(1, 0, 1); buffer_write(buf, 1, 68);" // fixed, u8
                 "buffer_save(buf, \"d.bin\"); show_debug_message(\"saved\");"
                 "r = file_text_open_write(\"ready.txt\"); file_text_close(r);"},
                {3, 0,
                 "if (file_exists(\"go.txt\")) { file_text_close(t); file_bin_close(b); file_text_close(u);"
                 "network_destroy(s); show_debug_message(\"last\"); game_end(); }"}};
    WriteGame(dir + "/game.win", zktest::BuildGameOrFail(zktest::OneRoomGame({o})));
    const pid_t pid = fork();
    if (pid == 0)
    {
        if (chdir(dir.c_str()) != 0) _exit(126);
        zktest::SetRunnerEnvironment(dir);
        for (int fd = 0; fd <= 2; ++fd)
            close(fd);
        zktest::ExecArguments({ZK_RUNNER_PATH, "-game", "game.win", "-output", "out.txt"});
    }
    ASSERT_GT(pid, 0);
    int status = -1;
    bool ended = false;
    for (int waited = 0; !Exists(saves + "ready.txt") && !ended && waited < 12000; ++waited)
    {
        ended = waitpid(pid, &status, WNOHANG) == pid;
        usleep(10000);
    }
    std::string held;
    for (int fd = 0; fd <= 2; ++fd)
    {
        char to[512] = {};
        readlink(("/proc/" + std::to_string(pid) + "/fd/" + std::to_string(fd)).c_str(), to, sizeof to - 1);
        held += std::to_string(fd) + " -> " + to + "\n";
    }
    EXPECT_EQ(held, "0 -> /dev/null\n1 -> /dev/null\n2 -> /dev/null\n");
    std::ofstream(saves + "go.txt") << "go";
    if (!ended)
    {
        for (int waited = 0; !ended && waited < 12000; ++waited)
        {
            ended = waitpid(pid, &status, WNOHANG) == pid;
            if (!ended) usleep(10000);
        }
        if (!ended)
        {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
        }
    }
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
    const std::string out = ReadAll(dir + "/out.txt");
    for (const char* line : {"first\n", "between\n", "saved\n", "last\n"})
        EXPECT_NE(out.find(line), std::string::npos) << line << out;
    EXPECT_EQ(ReadAll(saves + "a.txt"), "A");
    EXPECT_EQ(ReadAll(saves + "b.bin"), "B");
    EXPECT_EQ(ReadAll(saves + "c.txt"), "C");
    EXPECT_EQ(ReadAll(saves + "d.bin"), "D");
}

// What a game starts (execute_program, execute_shell) holds none of the
// runner's files: not the game's open file slots, not its log. The programs
// outlive the runner and are looked at once it has ended.
TEST(RunnerEntry, StartedProgramsHoldNoneOfTheGamesFiles)
{
    const std::string dir = MakeDir("startedfds");
    // Durations no other process has, to find the programs by.
    const std::string tag = std::to_string(getpid() % 100000);
    const std::string programSleep = "61." + tag, shellSleep = "62." + tag;
    zktest::ObjectSource o;
    o.name = "obj";
    o.events = {{0, 0,
                 "t = file_text_open_write(\"a.txt\"); file_text_write_string(t, \"x\");"
                 "b = file_bin_open(\"b.bin\", 1); file_bin_write_byte(b, 1);"
                 "execute_program(\"/bin/sleep\", \"" +
                     programSleep + "\", false); execute_shell(\"/bin/sleep\", \"" + shellSleep +
                     "\"); show_debug_message(\"started\"); game_end();"}};
    WriteGame(dir + "/game.win", zktest::BuildGameOrFail(zktest::OneRoomGame({o})));
    RunResult r = RunRunner(dir, {"-game", "game.win", "-output", "out.txt"});
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_NE(ReadAll(dir + "/out.txt").find("started\n"), std::string::npos) << r.out;
    for (const std::string& duration : {programSleep, shellSleep})
    {
        SCOPED_TRACE(duration);
        // The program, found by its command line (it may still be starting).
        const std::string wanted = std::string("/bin/sleep") + '\0' + duration + '\0';
        pid_t found = 0;
        for (int tries = 0; tries < 1000 && found == 0; ++tries)
        {
            DIR* proc = opendir("/proc");
            ASSERT_NE(proc, nullptr);
            while (dirent* e = readdir(proc))
                if (std::isdigit(static_cast<unsigned char>(e->d_name[0])) &&
                    ReadAll(std::string("/proc/") + e->d_name + "/cmdline") == wanted)
                    found = std::atoi(e->d_name);
            closedir(proc);
            if (found == 0) usleep(10000);
        }
        ASSERT_NE(found, 0) << "the program did not start";
        std::vector<std::string> held;
        const std::string fds = "/proc/" + std::to_string(found) + "/fd";
        DIR* d = opendir(fds.c_str());
        ASSERT_NE(d, nullptr);
        while (dirent* e = readdir(d))
        {
            const std::string n = e->d_name;
            if (n == "." || n == ".." || n == "0" || n == "1" || n == "2") continue;
            char to[512] = {};
            readlink((fds + "/" + n).c_str(), to, sizeof to - 1);
            held.push_back(n + " -> " + to);
        }
        closedir(d);
        kill(found, SIGKILL);
        std::string list;
        for (const std::string& h : held)
            list += h + "\n";
        EXPECT_TRUE(held.empty()) << list;
    }
}

// -output into a named pipe: a reader waiting on it gets the whole log, and
// one that goes away is said once while the game plays on to its end.
TEST(RunnerEntry, ALogIntoANamedPipeReachesItsReader)
{
    const std::string dir = MakeDir("logpipe");
    zktest::ObjectSource o;
    o.name = "obj";
    // Step: once the reader has gone (its file made), two lines more, then the end.
    o.events = {{0, 0, "show_debug_message(\"first\"); steps = 0;"},
                {3, 0,
                 "steps += 1; if (file_exists(\"left\") || steps > 3000) { show_debug_message(\"after\");"
                 "show_debug_message(\"after again\"); game_end(); }"}};
    WriteGame(dir + "/game.win", zktest::BuildGameOrFail(zktest::OneRoomGame({o})));
    ASSERT_EQ(mkfifo((dir + "/pipe").c_str(), 0644), 0);
    {
        SCOPED_TRACE("a waiting reader");
        std::ofstream(dir + "/left") << "left";
        PipeReader reader(dir + "/pipe");
        ASSERT_TRUE(reader.Opened());
        RunResult r = RunRunner(dir, {"-game", "game.win", "-output", "pipe"}, "", kTimeLimit);
        EXPECT_EQ(r.exitCode, 0) << r.out;
        EXPECT_EQ(r.err, "");
        const std::string& text = reader.Text();
        EXPECT_NE(text.find("first\nafter\nafter again\n"), std::string::npos) << text;
        std::remove((dir + "/left").c_str());
    }
    {
        SCOPED_TRACE("a reader that leaves");
        PipeReader reader(dir + "/pipe", "first\n", dir + "/left");
        ASSERT_TRUE(reader.Opened());
        RunResult r = RunRunner(dir, {"-game", "game.win", "-output", "pipe"}, "", kTimeLimit);
        EXPECT_EQ(r.exitCode, 0) << r.out;
        EXPECT_EQ(r.err, "zentravik: cannot write the -output file pipe: Broken pipe\n");
        EXPECT_NE(r.out.find("after again\n"), std::string::npos) << r.out;
        EXPECT_NE(reader.Text().find("first\n"), std::string::npos);
    }
    {
        SCOPED_TRACE("no reader");
        RunResult r = RunRunner(dir, {"-game", "game.win", "-output", "pipe"}, "", kTimeLimit);
        EXPECT_EQ(r.exitCode, 0) << r.out;
        EXPECT_EQ(r.err, "zentravik: cannot write the -output file pipe: No such device or address\n");
    }
}

// A '\' in a path the player gives is a character of its name: a game in a
// folder whose name holds one is played, its switch files are written there,
// and the game's own names still read '\' as a separator.
TEST(RunnerEntry, ABackslashInAGivenPathIsPartOfTheName)
{
    const std::string dir = MakeDir("backslash");
    const std::string folder = dir + "/back\\slash";
    mkdir(folder.c_str(), 0755);
    mkdir((folder + "/in").c_str(), 0755);
    std::ofstream(folder + "/in/side.txt") << "inside";
    zktest::ObjectSource o;
    o.name = "obj";
    o.events = {{0, 0,
                 "f = file_text_open_read(\"in\" + chr(92) + \"side.txt\");"
                 "show_debug_message(\"read \" + file_text_read_string(f)); file_text_close(f);"
                 "show_debug_message(\"folder \" + working_directory); game_end();"}};
    const std::vector<uint8_t> game = zktest::BuildGameOrFail(zktest::OneRoomGame({o}));
    WriteGame(folder + "/game.win", game);
    WriteGame(dir + "/back\\slash.win", game);
    struct Case
    {
        const char* name;
        std::string workIn;
        std::vector<std::string> args;
        std::string output;
    } cases[] = {
        {"the game's folder named from above",
         dir,
         {"-game", "back\\slash/game.win", "-output", "back\\slash/o.txt"},
         folder + "/o.txt"},
        {"the game's folder as the working one",
         folder,
         {"-game", folder + "/game.win", "-output", "o\\2.txt"},
         folder + "/o\\2.txt"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        RunResult r = RunRunner(c.workIn, c.args);
        EXPECT_EQ(r.exitCode, 0) << r.out;
        EXPECT_EQ(r.err, "");
        const std::string log = ReadAll(c.output);
        EXPECT_NE(log.find("read inside\n"), std::string::npos) << log;
        EXPECT_NE(log.find("folder " + folder + "/\n"), std::string::npos) << log;
    }
    // A game file whose own name holds one.
    mkdir((dir + "/in").c_str(), 0755);
    std::ofstream(dir + "/in/side.txt") << "beside";
    RunResult r = RunRunner(dir, std::vector<std::string>{"-game", "back\\slash.win"});
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_EQ(r.err, "");
    EXPECT_NE(r.out.find("read beside\n"), std::string::npos) << r.out;
}
