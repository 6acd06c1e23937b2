/*
 * Checks how the options chunk of a game file becomes g_GameOptions and the globals that follow
 * it. Each test fills a GameOptionsInfo, which is written into a game file in memory and taken
 * through the pre-pass and the main pass, in that order. The results are read from globals that
 * outlive a load, so the fixture frees the file and resets the options after each test. Some tests
 * load several times in a row to show which values a new load replaces and which it leaves.
 */
#include "Code/Code_Error.h"
#include "Option/Option_Main.h"
#include "Run/Run_Game.h"
#include "Run/Run_State.h"
#include "Run/Run_Window.h"
#include "Variable/Variable_List.h"
#include "Run/Run_CommandLine.h"
#include "Run/Run_GameFile.h"
#include "Platform/Platform_Memory.h"
#include "support/GameFileWriter.h"

#include <gtest/gtest.h>
#include <cstring>

using namespace zktest;

namespace
{
// Builds a file with a header of the version and the options, runs the main pass.
bool LoadOptions(const GameOptionsInfo& o, uint8_t version = 13)
{
    GameFileWriter w;
    GameHeaderInfo h;
    h.version = version;
    w.AddHeader(h);
    w.AddOptions(o);
    std::vector<uint8_t> bytes = w.Build();
    // Tests call this helper repeatedly, so the file of the previous call is released before a new
    // block is set.
    GameFile_Free();
    // The bytes are copied to a block of their own because the vector ends with this function,
    // while the block stays set as the game file until GameFile_Free.
    uint8_t* block = static_cast<uint8_t*>(ZK_ALLOC(bytes.size()));
    std::memcpy(block, bytes.data(), bytes.size());
    GameFile_SetBlock(block, (uint32_t)bytes.size());
    // The main pass runs only when the pre-pass accepted the bytes, so false can come from either.
    return GameFile_PrePass(block, (uint32_t)bytes.size()) &&
           GameFile_LoadChunks(block, (uint32_t)bytes.size());
}
} // namespace

class Options : public testing::Test
{
  protected:
    void TearDown() override
    {
        GameFile_Free();
        Options_Reset();
        g_Switches.inAWindow = false;
    }
};

TEST_F(Options, BothLayoutsReadTheSameSettings)
{
    for (bool old : {false, true})
    {
        GameOptionsInfo o;
        o.oldLayout = old;
        // Seven bits for the seven options expected true below. The cursor bit 0x10 is left out,
        // so showCursor must come out false although its default is true.
        o.flags = 0x1 | 0x4 | 0x80 | 0x8000 | 0x200000 | 0x400000 | 0x800000;
        o.scale = 50;
        o.windowColour = 0x123456;
        o.colourDepth = 2;
        o.resolution = 3;
        o.refresh = 4;
        o.text26 = "text";
        o.value28 = 7;
        ASSERT_TRUE(LoadOptions(o)) << old;
        const GameOptions& g = g_GameOptions;
        EXPECT_TRUE(g.fullscreen);
        EXPECT_TRUE(g.newAudioEngine);
        EXPECT_TRUE(g.switchDisplayMode);
        EXPECT_TRUE(g.freezeWhenInactive);
        EXPECT_TRUE(g.allErrorsFatal);
        EXPECT_TRUE(g.unsetVariablesAreErrors);
        EXPECT_TRUE(g.option33);
        EXPECT_FALSE(g.showCursor);
        EXPECT_FALSE(g.altEnterFullscreen);
        EXPECT_FALSE(g.option25);
        EXPECT_EQ(g.scale, 50);
        EXPECT_EQ(g.windowColour, 0x123456);
        EXPECT_EQ(g.colourDepthCode, 2);
        EXPECT_EQ(g.resolutionCode, 3);
        EXPECT_EQ(g.refreshCode, 4);
        EXPECT_STREQ(g.text26, "text");
        EXPECT_EQ(g.value28, old ? 7 : 1); // the new layout stores 1 for any non-zero value
        // Loading does not by itself clear option33, as the test of format version four shows.
        // Without this line the second layout could pass on the value left by the first.
        g_GameOptions.option33 = false;
    }
}

TEST_F(Options, VersionThreeIsRejectedAndDefaultsStay)
{
    GameOptionsInfo o;
    o.layoutVersion = 3;
    // Had these fields been read, fullscreen would be on, the scale 5 and the cursor hidden, since
    // 0x10 is not set. Each expectation below therefore tells a default from a value read.
    o.flags = 0x1;
    o.scale = 5;
    ASSERT_TRUE(LoadOptions(o)); // a rejected layout is not a load failure
    EXPECT_FALSE(g_GameOptions.fullscreen);
    EXPECT_EQ(g_GameOptions.scale, 100);
    EXPECT_EQ(g_GameOptions.value28, 255);
    EXPECT_TRUE(g_GameOptions.showCursor);
}

TEST_F(Options, InAWindowForcesFullscreenOff)
{
    g_Switches.inAWindow = true;
    GameOptionsInfo o;
    o.flags = 0x1;
    ASSERT_TRUE(LoadOptions(o));
    EXPECT_FALSE(g_GameOptions.fullscreen);
}

TEST_F(Options, FormatVersionFourLeavesOption33)
{
    for (bool old : {false, true})
    {
        // The option is preset to the opposite of its bit 0x800000, once each way, so a load that
        // did read the bit would show up in both checks.
        g_GameOptions.option33 = true;
        GameOptionsInfo o;
        o.oldLayout = old;
        o.flags = 0;
        ASSERT_TRUE(LoadOptions(o, 4));
        EXPECT_TRUE(g_GameOptions.option33) << old;
        g_GameOptions.option33 = false;
        o.flags = 0x800000;
        ASSERT_TRUE(LoadOptions(o, 4));
        EXPECT_FALSE(g_GameOptions.option33) << old;
    }
}

TEST_F(Options, ConstantsAndVersions)
{
    GameOptionsInfo o;
    // The two version constants are also turned into numbers, "2" into versionMajor 2. A constant
    // with an empty value still counts and keeps its index, but its value pointer is null.
    o.constants = {{"VersionMajor", "2"}, {"VersionMinor", "1"}, {"empty", ""}, {"Speed", "12.5"}};
    ASSERT_TRUE(LoadOptions(o));
    const GameOptions& g = g_GameOptions;
    ASSERT_EQ(g.constantCount, 4);
    EXPECT_EQ(g.versionMajor, 2);
    EXPECT_EQ(g.versionMinor, 1);
    EXPECT_STREQ(g.constantNames[3], "Speed");
    EXPECT_STREQ(g.constantValues[3], "12.5");
    EXPECT_EQ(g.constantValues[2], nullptr);
    // Copies, not pointers into the file.
    EXPECT_TRUE(MemoryManager::IsAllocated(g.constantNames[0]));
    Options_Reset();
    EXPECT_EQ(g_GameOptions.constantCount, 0);
    EXPECT_EQ(g_GameOptions.constantNames, nullptr);
}

TEST_F(Options, BadDataFailsTheLoad)
{
    GameOptionsInfo o;
    o.constants = {{"a", "b"}};
    GameFileWriter w;
    w.AddHeader();
    w.AddOptions(o);
    std::vector<uint8_t> good = w.Build();
    uint32_t at, size;
    // The offsets patched below are relative to the position found here, so they hold wherever the
    // chunk lies in the file.
    ASSERT_TRUE(FindChunk(good, "OPTN", &at, &size));
    for (int k = 0; k < 3; ++k)
    {
        // Every round damages a fresh copy in one place, so each failure has a single cause.
        std::vector<uint8_t> b = good;
        if (k == 0) WriteU32(b, at + 60, 0x20000000);  // constant count
        if (k == 1) WriteU32(b, at + 64, 0xFFFFFF00u); // name offset
        if (k == 2) WriteU32(b, at + 52, 3);           // text offset not at a string
        GameFile_Free();
        uint8_t* block = static_cast<uint8_t*>(ZK_ALLOC(b.size()));
        std::memcpy(block, b.data(), b.size());
        GameFile_SetBlock(block, (uint32_t)b.size());
        // The pre-pass still accepts the damaged bytes; it is the main pass that must refuse them.
        ASSERT_TRUE(GameFile_PrePass(block, (uint32_t)b.size()));
        EXPECT_FALSE(GameFile_LoadChunks(block, (uint32_t)b.size())) << k;
    }
}

TEST_F(Options, GameStartSetsTheCursorTheOptionsAsk)
{
    // A game without rooms: the start sets the cursor, then asks for the end.
    for (bool show : {false, true})
    {
        GameOptionsInfo o;
        // Bit 0x10 asks for the cursor. The other default flags stay as they are.
        o.flags = show ? (o.flags | 0x10) : (o.flags & ~0x10u);
        ASSERT_TRUE(LoadOptions(o));
        // This value is neither of the two expected, so the cursor seen afterwards must have been
        // set by StartGame.
        Window_SetCursor(-3);
        ASSERT_TRUE(StartGame());
        EXPECT_EQ(Window_GetCursor(), show ? 0 : -1) << show;
    }
    // The start of a game without rooms leaves an end request behind, which must not reach the
    // next test.
    g_RunState.requestCode = REQUEST_NONE;
}

TEST_F(Options, NoErrorsLastsUntilTheOptionsAreRead)
{
    ParseCommandLine({"prog", "-noerrors"});
    EXPECT_FALSE(Error_DisplayEnabled);
    // The main pass resets the options, which turns the error display on again,
    // and copies the two error options to the error reporter and the variables.
    GameOptionsInfo o;
    o.flags |= 0x200000 | 0x400000;
    ASSERT_TRUE(LoadOptions(o));
    EXPECT_TRUE(Error_DisplayEnabled);
    EXPECT_TRUE(Error_AllFatal);
    EXPECT_TRUE(g_UnsetVariablesAreErrors);
    // A second load with both bits off shows that the two globals follow each load and do not stay
    // on once set.
    o.flags &= ~(0x200000u | 0x400000u);
    ASSERT_TRUE(LoadOptions(o));
    EXPECT_FALSE(Error_AllFatal);
    EXPECT_FALSE(g_UnsetVariablesAreErrors);
    CommandLine_FreeArguments();
}
