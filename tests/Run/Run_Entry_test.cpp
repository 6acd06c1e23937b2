// Runs the real runner binary and checks its start-up behaviour.
#include <gtest/gtest.h>
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>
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
};

std::string ReadAll(const std::string& path)
{
    std::ifstream f(path);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

RunResult RunRunner(const std::string& dir, const std::string& args)
{
    std::string outFile = dir + "/stdout.txt", errFile = dir + "/stderr.txt";
    std::string cmd = "cd '" + dir + "' && SDL_VIDEODRIVER=dummy HOME='" + dir + "' '" + ZK_RUNNER_PATH +
                      "' " + args + " >'" + outFile + "' 2>'" + errFile + "'";
    int status = std::system(cmd.c_str());
    std::string err = ReadAll(errFile);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, ReadAll(outFile) + err, err};
}

std::string MakeDir(const char* name)
{
    std::string d = ::testing::TempDir() + "/zkentry" + std::to_string(getpid()) + "_" + name;
    std::system(("rm -rf '" + d + "' && mkdir -p '" + d + "'").c_str());
    return d;
}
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
    EXPECT_NE(r.out.find("Unable to find game!!"), std::string::npos);
    // Standard error names the file.
    EXPECT_NE(r.err.find("zentravik: unable to read the game file "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("x.win\n"), std::string::npos) << r.err;
    std::ifstream dbg(dir + "/dbg.txt");
    std::stringstream ss;
    ss << dbg.rdbuf();
    EXPECT_NE(ss.str().find("Reading File "), std::string::npos);
    std::system(("rm -rf '" + dir + "'").c_str());
}

TEST(RunnerEntry, AtFilesAreMovedIntoTheirPaths)
{
    std::string dir = MakeDir("atfiles");
    std::ofstream(dir + "/a@b@c.txt") << "moved";
    std::ofstream(dir + "/x@y") << "stays";
    chmod((dir + "/x@y").c_str(), 0444);
    RunRunner(dir, "-game nothing.win");
    std::ifstream moved(dir + "/a/b/c.txt");
    std::string text;
    moved >> text;
    EXPECT_EQ(text, "moved");
    struct stat st;
    EXPECT_NE(stat((dir + "/a@b@c.txt").c_str(), &st), 0);
    EXPECT_EQ(stat((dir + "/x@y").c_str(), &st), 0);
    std::system(("rm -rf '" + dir + "'").c_str());
}

TEST(RunnerEntry, AtFilesNeverLeaveTheWorkingDirectory)
{
    std::string dir = MakeDir("atescape");
    std::string outside = MakeDir("atescape_outside");
    std::ofstream(outside + "/victim.txt") << "original";
    std::string absolute = outside + "/victim.txt";
    for (char& c : absolute)
        if (c == '/') c = '@';
    const std::string names[] = {absolute, "a@..@..@victim.txt", "a@@b.txt", "b@.@c.txt", "lnk@victim.txt"};
    for (const std::string& n : names)
        std::ofstream(dir + "/" + n) << "attack";
    symlink(outside.c_str(), (dir + "/lnk").c_str());
    RunRunner(dir, "-game nothing.win");
    std::ifstream victim(outside + "/victim.txt");
    std::string text;
    victim >> text;
    EXPECT_EQ(text, "original");
    struct stat st;
    for (const std::string& n : names)
        EXPECT_EQ(stat((dir + "/" + n).c_str(), &st), 0) << n << " was moved";
    std::system(("rm -rf '" + dir + "' '" + outside + "'").c_str());
}

// Without a game file the open dialog is asked for one; headless it gives
// none, which ends the run as a cancel does.
TEST(RunnerEntry, NoGameFileAsksForOneAndExitsWithCodeOneWhenNoneIsChosen)
{
    std::string dir = MakeDir("nogame");
    RunResult r = RunRunner(dir, "");
    EXPECT_EQ(r.exitCode, 1);
    const size_t asked = r.err.find("Open: \n");
    const size_t failed = r.err.find("zentravik: no game to play");
    EXPECT_NE(asked, std::string::npos) << r.err;
    EXPECT_NE(failed, std::string::npos) << r.err;
    EXPECT_LT(asked, failed) << r.err;
    std::system(("rm -rf '" + dir + "'").c_str());
}

TEST(RunnerEntry, AFileThatIsNoGameIsNamedWithItsFault)
{
    std::string dir = MakeDir("notagame");
    std::ofstream(dir + "/g.win") << "this is not a game file";
    RunResult r = RunRunner(dir, "-game g.win");
    EXPECT_NE(r.exitCode, 0);
    EXPECT_NE(r.err.find("zentravik: unable to load the game file "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("g.win: Game file is not a FORM container\n"), std::string::npos) << r.err;
    std::system(("rm -rf '" + dir + "'").c_str());
}

// "--help" and "-h" print a usage text that names every switch of the
// README's command-line table, "--version" the runner's name and version;
// each exits 0 without starting a game: nothing of start-up is printed and
// the '@' files of the working directory stay where they are.
TEST(RunnerEntry, HelpAndVersionAnswerWithoutStartingAGame)
{
    std::ifstream readmeFile(std::string(ZK_SOURCE_DIR) + "/README.md");
    std::stringstream readme;
    readme << readmeFile.rdbuf();
    // The table's rows: "| `-game FILE` | ..." (a row may name several switches).
    std::vector<std::string> switches;
    const size_t section = readme.str().find("## Command line\n");
    ASSERT_NE(section, std::string::npos);
    std::istringstream rows(readme.str().substr(section + 3));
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
    ASSERT_GE(switches.size(), 20u) << readme.str();
    for (const char* s : {"--help", "-h", "--version"})
        EXPECT_NE(std::find(switches.begin(), switches.end(), s), switches.end())
            << s << " is not in the README";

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
    std::system(("rm -rf '" + dir + "'").c_str());
}
