// The run state, its saved-game block, base64 and the frame wait.
#include "Run/Run_State.h"
#include "Run/Run_Mainloop.h"
#include "Run/Run_GameFile.h"
#include "Buffer/Buffer_Standard.h"
#include "Platform/Platform_Memory.h"

#include <gtest/gtest.h>
#include <cstring>
#include <string>
#include <vector>

namespace
{
// Copies the used bytes only, since the buffer's allocation may be larger than what was written.
std::vector<unsigned char> Bytes(const IBuffer& b)
{
    return {b.m_pData, b.m_pData + b.m_UsedSize};
}

// The caller deletes the result. The bytes go straight into m_pData, not through the buffer's own
// writing. The check for an empty vector matters because its data() may be null, which memcpy must
// not be given even for 0 bytes.
Buffer_Standard* BufferOf(const std::vector<unsigned char>& bytes)
{
    auto* b = new Buffer_Standard(static_cast<int>(bytes.size()), 1, 1);
    if (!bytes.empty()) std::memcpy(b->m_pData, bytes.data(), bytes.size());
    return b;
}

// The slot owns its text as a heap block, so a literal is duplicated before it is stored. The old
// block is freed first, so text must not point into it.
void SetCaption(char*& slot, const char* text)
{
    ZK_FREE(slot);
    slot = text ? ZK_STRDUP(text) : nullptr;
}
} // namespace

TEST(RunState, StartValues)
{
    // A stray value, so that the 0 below proves the reset.
    g_RunState.score = 99;
    Run_InitGlobals();
    const RunState& r = g_RunState;
    EXPECT_EQ(r.requestCode, -1);
    EXPECT_EQ(r.score, 0);
    EXPECT_TRUE(r.showScore);
    EXPECT_EQ(r.lives, -1);
    EXPECT_DOUBLE_EQ(r.health, 100.0);
    EXPECT_EQ(r.captionScore, nullptr);
    ASSERT_NE(r.captionHealth, nullptr);
    EXPECT_STREQ(r.captionHealth, "Health: ");
    EXPECT_EQ(r.cursorSprite, -1);
    EXPECT_TRUE(r.drawingEnabled);
    EXPECT_EQ(r.lastLoadedSaveVersion, 0);
    Run_FreeGlobals();
}

TEST(RunState, SavedBlockRoundTripsAndMissingCaptionsAreTheByte4)
{
    Run_InitGlobals();
    RunState& r = g_RunState;
    // captionScore already starts as null, so now both captions are missing.
    SetCaption(r.captionHealth, nullptr);
    r.score = 1234;
    r.lives = 3;
    r.health = 42.5;
    r.roomIndex = 2;
    r.stepCounter = 77;
    r.drawingEnabled = false;
    g_GameFile.gameId = 555;
    Buffer_Standard out(0, 1, 1);
    Run_SaveState(&out);
    std::vector<unsigned char> saved = Bytes(out);
    // version, game id, room, request, transition, score, show, set: 8 words, then the caption.
    ASSERT_GT(saved.size(), 34u);
    // 851 is 0x0353, stored low byte first as 0x53, 0x03.
    EXPECT_EQ(saved[0] | saved[1] << 8, 851);
    // Eight words of 4 bytes put the score caption at offset 32. A null caption is written as the
    // one-character string 4 with its ending 0.
    EXPECT_EQ(saved[32], 0x04);
    EXPECT_EQ(saved[33], 0x00);

    // Everything checked below, apart from the health caption and the room, gets another value
    // first, so a match must come from the block. The caption is set to show that byte 4 loads as
    // null, not as a text.
    SetCaption(r.captionScore, "changed");
    r.score = r.lives = r.stepCounter = 0;
    r.health = 1;
    r.drawingEnabled = true;
    g_GameFile.gameId = 0;
    Buffer_Standard* in = BufferOf(saved);
    ASSERT_TRUE(Run_LoadState(in));
    EXPECT_EQ(r.score, 1234);
    EXPECT_EQ(r.lives, 3);
    EXPECT_DOUBLE_EQ(r.health, 42.5);
    EXPECT_EQ(r.roomIndex, 2);
    EXPECT_EQ(r.stepCounter, 77);
    EXPECT_FALSE(r.drawingEnabled);
    EXPECT_EQ(g_GameFile.gameId, 555);
    EXPECT_EQ(r.captionScore, nullptr);
    EXPECT_EQ(r.captionHealth, nullptr);
    EXPECT_EQ(r.lastLoadedSaveVersion, 851);
    delete in;
    Run_FreeGlobals();
}

TEST(RunState, AnotherVersionOrAShortBlockChangesNothing)
{
    Run_InitGlobals();
    RunState& r = g_RunState;
    r.score = 10;
    Buffer_Standard out(0, 1, 1);
    Run_SaveState(&out);
    std::vector<unsigned char> saved = Bytes(out);
    r.score = 20;

    std::vector<unsigned char> old = saved;
    // 850 and 851 share the high byte 3, so only the first byte of the block really changes.
    old[0] = 850 & 0xFF;
    old[1] = 850 >> 8;
    Buffer_Standard* b = BufferOf(old);
    EXPECT_FALSE(Run_LoadState(b));
    // The version found is recorded even though the block is refused; the rest of the state must
    // stay.
    EXPECT_EQ(r.lastLoadedSaveVersion, 850);
    EXPECT_EQ(r.score, 20);
    delete b;

    // Tries every proper prefix, from no bytes to one byte short. The score word ends at byte 24,
    // so longer cuts do contain the saved 10, and the 20 must still stand: nothing may be applied
    // before the whole block has been read.
    for (size_t cut = 0; cut < saved.size(); ++cut)
    {
        Buffer_Standard* part = BufferOf(std::vector<unsigned char>(saved.begin(), saved.begin() + cut));
        EXPECT_FALSE(Run_LoadState(part)) << cut;
        EXPECT_EQ(r.score, 20) << cut;
        delete part;
    }
    Run_FreeGlobals();
}

TEST(Base64, EncodeAndDecode)
{
    // The lengths 3, 1, 2 and 6 cover a full group, both kinds of padding and more than one group.
    struct Case
    {
        const char* bytes;
        const char* text;
    } cases[] = {{"abc", "YWJj"}, {"a", "YQ=="}, {"ab", "YWI="}, {"hello!", "aGVsbG8h"}};
    for (const Case& c : cases)
    {
        char text[32] = {};
        Base64_Encode(reinterpret_cast<const unsigned char*>(c.bytes), std::strlen(c.bytes), text);
        EXPECT_STREQ(text, c.text);
        unsigned char back[32] = {};
        int n = Base64_Decode(c.text, sizeof back, back, true);
        EXPECT_EQ(n, static_cast<int>(std::strlen(c.bytes)));
        EXPECT_STREQ(reinterpret_cast<char*>(back), c.bytes);
    }
    // Decoding stops at '=' and at the first character outside the alphabet,
    // and never writes more than capacity - 1 bytes.
    unsigned char out[8] = {};
    // The first group gives 3 bytes; the second, after '=', is ignored.
    EXPECT_EQ(Base64_Decode("YWJj=YWJj", sizeof out, out, true), 3);
    // Two letters carry 12 bits, enough for one whole byte; the 4 left over are dropped.
    EXPECT_EQ(Base64_Decode("YW Jj", sizeof out, out, true), 1);
    // The fill makes untouched bytes visible. The text holds 6 bytes, but a capacity of 4 leaves
    // room for 3 and the ending 0 at out[3], so out[4] must keep 0x55.
    std::memset(out, 0x55, sizeof out);
    EXPECT_EQ(Base64_Decode("YWJjYWJj", 4, out, true), 3);
    EXPECT_EQ(out[3], 0);
    EXPECT_EQ(out[4], 0x55);
    // Empty input does not even get an ending 0, so a caller must terminate the text itself in
    // that case.
    char empty[4] = {'x', 0, 0, 0};
    Base64_Encode(reinterpret_cast<const unsigned char*>(""), 0, empty);
    EXPECT_EQ(empty[0], 'x'); // nothing written
}

TEST(FrameClock, WaitFollowsTheRoomSpeed)
{
    struct Case
    {
        int speed;
        // Both times are in microseconds. The wait is 1000000 / speed, rounded down, less the
        // elapsed time, held between 0 and 1000000: 33333 - 10000 = 23333 at speed 30. The
        // negative elapsed time would give 6000000 and is cut to one second.
        int64_t elapsed, wait;
    } cases[] = {
        {30, 10000, 23333},                      // a step that took 10 ms at 30 steps a second
        {30, 40000, 0},                          // a late frame does not wait
        {60, 0, 16666},         {1, 0, 1000000}, // speed 1: a whole second
        {1, -5000000, 1000000},                  // never more than a second
    };
    for (const Case& c : cases)
        EXPECT_EQ(Mainloop_FrameWait(c.speed, c.elapsed), c.wait) << c.speed << " " << c.elapsed;
}
