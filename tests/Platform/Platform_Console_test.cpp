/*
 * Checks that the release and debug consoles format text into separate log files, cut long lines
 * and pass the same text to a window sink. The consoles and sinks are global, so the fixture
 * points them at scratch files before each test and resets them afterwards.
 */
#include "Platform/Platform_Console.h"

#include <gtest/gtest.h>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

namespace
{
// A file that cannot be opened gives an empty string, the same as an empty file.
std::string ReadFile(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

struct ConsoleFiles : ::testing::Test
{
    std::string rel, dbg;
    void SetUp() override
    {
        // The process id keeps test processes running at the same time out of each other's files.
        std::string base = ::testing::TempDir() + "/zkcon" + std::to_string(getpid());
        rel = base + "_rel.txt";
        dbg = base + "_dbg.txt";
        std::remove(rel.c_str());
        std::remove(dbg.c_str());
        ReleaseConsoleObject().SetLogFile(rel.c_str());
        DebugConsoleObject().SetLogFile(dbg.c_str());
    }
    void TearDown() override
    {
        ReleaseConsoleObject().SetLogFile(nullptr);
        DebugConsoleObject().SetLogFile(nullptr);
        g_ConsoleSinks = ConsoleSinks{};
        std::remove(rel.c_str());
        std::remove(dbg.c_str());
    }
};

// Global because the sink lambda captures nothing and needs somewhere to leave its text.
std::string g_sunk;
} // namespace

TEST_F(ConsoleFiles, EachConsoleWritesOnlyItsOwnFile)
{
    DebugConsole->Output("debug %d\n", 1);
    ReleaseConsole->Output("release %s\n", "two");
    DebugConsole->Output(nullptr);
    EXPECT_EQ(ReadFile(dbg), "debug 1\n");
    EXPECT_EQ(ReadFile(rel), "release two\n");
}

TEST_F(ConsoleFiles, LongLinesAreCutAndPercentSignsKept)
{
    g_ConsoleSinks.debugWindow = [](const char* t) { g_sunk = t; };
    std::string line(5000, 'z');
    ReleaseConsole->Output("%s", line.c_str());
    EXPECT_EQ(ReadFile(rel), std::string(4095, 'z'));
    EXPECT_EQ(g_sunk.size(), 4095u);
    // Clears the long line, so the next comparison sees just the text written after it under the
    // same name.
    std::remove(rel.c_str());
    // The percent signs arrive as an argument. Using the finished text as a format again would
    // read arguments that were not passed.
    ReleaseConsole->Output("%s\n", "file%s%d.txt");
    EXPECT_EQ(ReadFile(rel), "file%s%d.txt\n");
    g_sunk.clear();
    ReleaseConsole->Output(nullptr);
    EXPECT_TRUE(g_sunk.empty());
}
