#include "Run/Run_CommandLine.h"
#include "Platform/Platform_Console.h"
#include "Platform/Platform_Memory.h"

#include <gtest/gtest.h>
#include <cstdlib>
#include <string>
#include <vector>

namespace
{
std::vector<std::string> Tokens(const char* line)
{
    CommandLine_FreeArguments();
    std::vector<std::string> out;
    const char* p = line;
    while (*p)
    {
        int before = g_ArgumentCount;
        p = CommandLine_NextToken(p);
        if (g_ArgumentCount > before) out.push_back(g_Token);
    }
    return out;
}

struct ParseFixture : ::testing::Test
{
    void SetUp() override
    {
        ZK_FREE(g_GameFileName);
        g_GameFileName = nullptr;
        g_Switches = RunnerSwitches{};
    }
    void TearDown() override
    {
        ZK_FREE(g_GameFileName);
        g_GameFileName = nullptr;
        CommandLine_FreeArguments();
        ReleaseConsoleObject().SetLogFile(nullptr);
        DebugConsoleObject().SetLogFile(nullptr);
        for (char** s : {&g_Switches.exitFile, &g_Switches.dirArgument, &g_Switches.recordFile,
                         &g_Switches.profileFile})
        {
            ZK_FREE(*s);
            *s = nullptr;
        }
    }
};
} // namespace

TEST(CommandLine, TokeniserQuotesAndBlanks)
{
    struct Case
    {
        const char* line;
        std::vector<std::string> tokens;
    } cases[] = {
        {"a b\tc", {"a", "b", "c"}},
        {"  lead  trail  ", {"lead", "trail"}},
        {"-game \"/My Games/g.win\"", {"-game", "/My Games/g.win"}},
        {"x\"a b\"y\"c\"", {"xa byc"}},
        {"\"\"", {""}},
        {"caf\xc3\xa9 x", {"caf\xc3\xa9", "x"}},
    };
    for (const auto& c : cases) EXPECT_EQ(Tokens(c.line), c.tokens) << c.line;
    CommandLine_FreeArguments();
}

TEST(CommandLine, AreaIsCutAt8191Characters)
{
    std::string huge(9000, 'x');
    CommandLine_Set(huge.c_str());
    EXPECT_EQ(std::string(g_CommandLine).size(), 8191u);
    std::vector<char*> argv = {const_cast<char*>("prog"), const_cast<char*>("with blank")};
    CommandLine_SetFromArgs(2, argv.data());
    EXPECT_STREQ(g_CommandLine, "prog \"with blank\"");
}

TEST(CommandLine, LongTokensAndManyTokensStayInBounds)
{
    // One 8,191-character token is cut to the token buffer and still consumed whole.
    std::string one(8191, 'y');
    CommandLine_Set(one.c_str());
    EXPECT_EQ(Tokens(g_CommandLine).size(), 1u);
    EXPECT_EQ(std::string(g_Token).size(), (size_t)kTokenSize - 1);
    // 4,095 two-character tokens: the list keeps its first hundred.
    std::string many;
    for (int i = 0; i < 4095; ++i) many += "a ";
    CommandLine_Set(many.c_str());
    ParseCommandLine(g_CommandLine);
    EXPECT_EQ(g_ArgumentCount, kMaxArguments);
    CommandLine_FreeArguments();
}

TEST_F(ParseFixture, DebugCountsOnlyBeforeAGameIsKnown)
{
    ParseCommandLine("prog -debug -game g.win");
    EXPECT_TRUE(g_Switches.debugMode);
    EXPECT_STREQ(g_GameFileName, "g.win");
    ZK_FREE(g_GameFileName);
    g_GameFileName = nullptr;
    ParseCommandLine("prog -game g.win -debug");
    EXPECT_FALSE(g_Switches.debugMode);
}

TEST_F(ParseFixture, SwitchesTakeTheirArgumentsAndResetsApply)
{
    ParseCommandLine("prog -trace -oldexec -noaudio -exit e.win -dir d -profiledump p.txt 7 -record r.dat");
    EXPECT_TRUE(g_Switches.trace);
    EXPECT_FALSE(g_Switches.useBytecode);
    EXPECT_TRUE(g_Switches.noAudio);
    EXPECT_STREQ(g_Switches.exitFile, "e.win");
    EXPECT_STREQ(g_Switches.dirArgument, "d");
    EXPECT_STREQ(g_Switches.profileFile, "p.txt");
    EXPECT_EQ(g_Switches.profileInterval, 7);
    EXPECT_TRUE(g_Switches.recording);
    EXPECT_STREQ(g_Switches.recordFile, "r.dat");
    EXPECT_EQ(g_GameFileName, nullptr);
    EXPECT_EQ(g_ArgumentCount, 13);
    // A second parse (a restart) resets the per-parse switches and keeps the others.
    ParseCommandLine("-game other.win");
    EXPECT_TRUE(g_Switches.trace);
    EXPECT_TRUE(g_Switches.useBytecode);
    EXPECT_FALSE(g_Switches.noAudio);
    EXPECT_FALSE(g_Switches.recording);
    EXPECT_STREQ(g_GameFileName, "other.win");
    // A missing argument reads as an empty token.
    ParseCommandLine("-game");
    EXPECT_STREQ(g_GameFileName, "");
}

TEST_F(ParseFixture, OutputSwitchesNameTheLogFiles)
{
    ParseCommandLine("prog -output \"rel log.txt\" -debugoutput dbg.txt");
    EXPECT_STREQ(ReleaseConsoleObject().LogFile(), "rel log.txt");
    EXPECT_STREQ(DebugConsoleObject().LogFile(), "dbg.txt");
}

TEST(CommandLine, SaveDirectoryIsKnownOnceTheGameIsNamedAndStaysOneFolderDeep)
{
    std::string saved = getenv("XDG_DATA_HOME") ? getenv("XDG_DATA_HOME") : "";
    setenv("XDG_DATA_HOME", "/tmp/zk_data_home", 1);
    Run_SetGameIdentity(nullptr, false);
    EXPECT_EQ(GetSaveDirectory(), nullptr);
    Run_SetGameIdentity("", false);
    EXPECT_EQ(GetSaveDirectory(), nullptr);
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
    Run_SetGameIdentity(nullptr, false);
    if (saved.empty())
        unsetenv("XDG_DATA_HOME");
    else
        setenv("XDG_DATA_HOME", saved.c_str(), 1);
}
