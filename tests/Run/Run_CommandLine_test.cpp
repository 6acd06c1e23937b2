/*
 * Checks the path of the command line from raw arguments to tokens, and from tokens to switches,
 * game name and log files. CommandLine_Set and CommandLine_SetFromArgs store the tokens in
 * g_CommandLine under a length limit, and ParseCommandLine turns tokens into g_Arguments,
 * g_Switches and g_GameFileName. These globals survive a parse, some of them on purpose, so tests
 * that depend on a fresh state use the fixture. The last test covers how the save directory is
 * built from the game's name.
 */
#include "Run/Run_CommandLine.h"
#include "Platform/Platform_Console.h"
#include "Platform/Platform_Memory.h"

#include <gtest/gtest.h>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>
#include <string>
#include <vector>

namespace
{
struct ParseFixture : ::testing::Test
{
    void SetUp() override
    {
        ZK_FREE(g_GameFileName);
        g_GameFileName = nullptr;
        // The whole struct is overwritten, so strings it owns have to be freed before this point,
        // which TearDown does.
        g_Switches = RunnerSwitches{};
    }
    void TearDown() override
    {
        ZK_FREE(g_GameFileName);
        g_GameFileName = nullptr;
        CommandLine_FreeArguments();
        ReleaseConsoleObject().SetLogFile(nullptr);
        DebugConsoleObject().SetLogFile(nullptr);
        // Each of these switches owns a heap copy of its argument. The pointers are nulled as
        // well, so that a later parse or free does not meet a dead block.
        for (char** s : {&g_Switches.exitFile, &g_Switches.dirArgument, &g_Switches.recordFile,
                         &g_Switches.profileFile})
        {
            ZK_FREE(*s);
            *s = nullptr;
        }
    }
};
} // namespace

TEST(CommandLine, EachArgumentIsOneTokenAsGiven)
{
    std::vector<std::string> args = {"prog", "with blank", "\"quoted\"", "", "caf\xc3\xa9", "x\"a b\"y"};
    std::vector<char*> argv;
    // The pointers lead into the strings of args, which must therefore stay unchanged while argv
    // is in use.
    for (std::string& a : args)
        argv.push_back(a.data());
    CommandLine_SetFromArgs((int)argv.size(), argv.data());
    EXPECT_EQ(g_CommandLine, args);
    ParseCommandLine(g_CommandLine);
    ASSERT_EQ(g_ArgumentCount, (int)args.size());
    for (size_t i = 0; i < args.size(); ++i)
        EXPECT_EQ(g_Arguments[i], args[i]);
    // Tokens that are no switch, the program's path aside.
    EXPECT_EQ(CommandLine_OtherArguments(), std::vector<std::string>(args.begin() + 1, args.end()));
    CommandLine_FreeArguments();
}

TEST(CommandLine, TheLineIsCutAt8191Characters)
{
    // The token that crosses the limit is cut there and nothing follows it.
    CommandLine_Set({std::string(9000, 'x'), "after"});
    ASSERT_EQ(g_CommandLine.size(), 1u);
    EXPECT_EQ(g_CommandLine[0].size(), 8191u);
    // The blank between tokens counts too: 1 + 1 + 8189 is exactly 8191, so the second token is
    // whole and "b" finds no room.
    CommandLine_Set({"a", std::string(8189, 'y'), "b"});
    EXPECT_EQ(g_CommandLine, (std::vector<std::string>{"a", std::string(8189, 'y')}));
    // One character more than fits, so the last token loses one and equals the result above.
    CommandLine_Set({"a", std::string(8190, 'y')});
    EXPECT_EQ(g_CommandLine, (std::vector<std::string>{"a", std::string(8189, 'y')}));
}

TEST(CommandLine, LongTokensAndManyTokensStayInBounds)
{
    // A token is cut to 4,095 characters.
    ParseCommandLine({"-game", std::string(8000, 'y')});
    EXPECT_EQ(std::string(g_GameFileName).size(), (size_t)kTokenSize - 1);
    EXPECT_EQ(std::string(g_Arguments[1]).size(), (size_t)kTokenSize - 1);
    // The parser leaves the game name to its caller, and this test has no fixture to free it.
    ZK_FREE(g_GameFileName);
    g_GameFileName = nullptr;
    // 4,095 tokens: the list keeps its first hundred, and a switch after them still counts.
    std::vector<std::string> many(4095, "a");
    many.push_back("-noaudio");
    ParseCommandLine(many);
    EXPECT_EQ(g_ArgumentCount, kMaxArguments);
    EXPECT_TRUE(g_Switches.noAudio);
    // An empty list is valid input too, and parsing it resets the noAudio switch set above.
    ParseCommandLine(std::vector<std::string>{});
    CommandLine_FreeArguments();
}

TEST_F(ParseFixture, DebugCountsOnlyBeforeAGameIsKnown)
{
    ParseCommandLine({"prog", "-debug", "-game", "g.win"});
    EXPECT_TRUE(g_Switches.debugMode);
    EXPECT_STREQ(g_GameFileName, "g.win");
    // The name outlasts a parse. It is dropped here so that the -game of the second line is what
    // makes its -debug come too late.
    ZK_FREE(g_GameFileName);
    g_GameFileName = nullptr;
    ParseCommandLine({"prog", "-game", "g.win", "-debug"});
    EXPECT_FALSE(g_Switches.debugMode);
}

TEST_F(ParseFixture, SwitchesTakeTheirArgumentsAndResetsApply)
{
    ParseCommandLine({"prog", "-trace", "-oldexec", "-noaudio", "-exit", "e.win", "-dir", "d", "-profiledump",
                      "p.txt", "7", "-record", "r.dat"});
    EXPECT_TRUE(g_Switches.trace);
    EXPECT_FALSE(g_Switches.useBytecode);
    EXPECT_TRUE(g_Switches.noAudio);
    EXPECT_STREQ(g_Switches.exitFile, "e.win");
    EXPECT_STREQ(g_Switches.dirArgument, "d");
    EXPECT_STREQ(g_Switches.profileFile, "p.txt");
    // The -profiledump switch takes two arguments, the file and then the interval.
    EXPECT_EQ(g_Switches.profileInterval, 7);
    EXPECT_TRUE(g_Switches.recording);
    EXPECT_STREQ(g_Switches.recordFile, "r.dat");
    // Each file name above was used up by its switch, so none was mistaken for the game.
    EXPECT_EQ(g_GameFileName, nullptr);
    // All tokens are kept as arguments, the program's path, the switches and their values
    // included.
    EXPECT_EQ(g_ArgumentCount, 13);
    // A second parse (a restart) resets the per-parse switches and keeps the others.
    ParseCommandLine({"-game", "other.win"});
    EXPECT_TRUE(g_Switches.trace);
    EXPECT_TRUE(g_Switches.useBytecode);
    EXPECT_FALSE(g_Switches.noAudio);
    EXPECT_FALSE(g_Switches.recording);
    EXPECT_STREQ(g_GameFileName, "other.win");
    // A missing argument reads as an empty token.
    ParseCommandLine({"-game"});
    EXPECT_STREQ(g_GameFileName, "");
}

TEST_F(ParseFixture, OutputSwitchesNameTheLogFiles)
{
    // The process id keeps test runs at the same time from sharing files. The blanks in the
    // release name show that a token is not split again.
    const std::string base = ::testing::TempDir() + "zk_logs_" + std::to_string(getpid());
    const std::string release = base + " rel log.txt", debug = base + "_dbg.txt";
    ParseCommandLine({"prog", "-output", release, "-debugoutput", debug});
    EXPECT_EQ(std::string(ReleaseConsoleObject().LogFile()), release);
    EXPECT_EQ(std::string(DebugConsoleObject().LogFile()), debug);
    std::remove(release.c_str());
    std::remove(debug.c_str());
}

TEST(CommandLine, SaveDirectoryIsKnownOnceTheGameIsNamedAndStaysOneFolderDeep)
{
    // The value is copied because setenv may invalidate the pointer getenv returned. An unset and
    // an empty variable both read as empty here, and both end up unset afterwards.
    std::string saved = getenv("XDG_DATA_HOME") ? getenv("XDG_DATA_HOME") : "";
    setenv("XDG_DATA_HOME", "/tmp/zk_data_home", 1);
    Run_SetGameIdentity(nullptr, false);
    EXPECT_EQ(GetSaveDirectory(), nullptr);
    Run_SetGameIdentity("", false);
    EXPECT_EQ(GetSaveDirectory(), nullptr);
    // Separators of either kind become underscores, so "../../etc" turns into the single folder
    // name ".._.._etc". The name ".." has no separator but would still lead out of the folder, so
    // it is replaced as a whole.
    struct
    {
        const char* name;
        const char* dir;
    } cases[] = {
        {"My Game", "/tmp/zk_data_home/My Game/"},
        {"../../etc", "/tmp/zk_data_home/.._.._etc/"},
        {"a\\b/c", "/tmp/zk_data_home/a_b_c/"},
        {"..", "/tmp/zk_data_home/_/"},
    };
    for (const auto& c : cases)
    {
        Run_SetGameIdentity(c.name, false);
        ASSERT_NE(GetSaveDirectory(), nullptr) << c.name;
        EXPECT_STREQ(GetSaveDirectory(), c.dir);
    }
    // The identity is dropped as well, so no later test sees a save directory below the temporary
    // data folder.
    Run_SetGameIdentity(nullptr, false);
    if (saved.empty())
        unsetenv("XDG_DATA_HOME");
    else
        setenv("XDG_DATA_HOME", saved.c_str(), 1);
}
