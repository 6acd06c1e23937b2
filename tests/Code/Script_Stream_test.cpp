// The older stream form of the script table: hand-written entries holding
// either a scrambled text block or a plain text, the compressed per-entry form,
// and damaged streams that must leave the table as it was.
#include "Platform/Platform_Memory.h"
#include "Platform/Platform_Stream.h"
#include "Script/Script_Main.h"
#include "support/Support_Console.h"
#include "support/Support_StreamBytes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace zktest;

namespace
{
// A length-prefixed text run through the forward substitution of the key
// stored texts are scrambled with.
StreamBytes Scrambled(const std::string& text, int32_t claimedLength = -1)
{
    StreamBytes plain;
    // The length goes into the same buffer as the text, so the loop below scrambles both. A
    // claimed length replaces only the prefix: Scrambled("abc", 1000) writes 1000 ahead of three
    // text bytes.
    plain.I(claimedLength < 0 ? (int32_t)text.size() : claimedLength);
    plain.b.insert(plain.b.end(), text.begin(), text.end());
    uint8_t forward[256], inverse[256];
    CStream_BuildSubstitution(40736, forward, inverse);
    for (uint8_t& c : plain.b) c = forward[c];
    return plain;
}

StreamBytes ScrambledEntry(const std::string& name, const StreamBytes& block)
{
    StreamBytes e;
    // The leading 1 marks a filled slot, where a lone 0 stands for an empty one. The 400 after the
    // name selects the scrambled block; PlainEntry writes 800 there for plain text.
    e.I(1).S(name).I(400).Packed(block);
    return e;
}

StreamBytes PlainEntry(const std::string& name, const std::string& text)
{
    StreamBytes e;
    e.I(1).S(name).I(800).S(text);
    return e;
}

std::string Text(int index)
{
    char* t = Script_Get(index)->GetText();
    // The text is copied before it is freed, because each GetText call hands its caller a block to
    // release. A null result becomes "<null>", so it can't pass for an empty text.
    std::string s = t != nullptr ? t : "<null>";
    ZK_FREE(t);
    return s;
}

bool Load(const std::vector<uint8_t>& b)
{
    return LoadStreamBytes(b, Script_LoadFromStream);
}

class ScriptStream : public ::testing::Test
{
  protected:
    // The script table is global, so it is emptied before the next test.
    void TearDown() override { Script_Shutdown(); }
};
} // namespace

TEST_F(ScriptStream, ReadsBothVersionsAndUnscramblesStoredTexts)
{
    const StreamBytes first = ScrambledEntry("scr_first", Scrambled("a = 1;\nreturn a;"));
    const StreamBytes second = PlainEntry("scr_second", "return 2;");
    StreamBytes absent;
    absent.I(0);

    StreamBytes inlineForm;
    // Table version 400 puts the entries one after another. The absent entry still takes index 1,
    // which is why scr_second is found at 2.
    inlineForm.I(400).I(3).Add(first).Add(absent).Add(second);
    ASSERT_TRUE(Load(inlineForm.b));
    ASSERT_EQ(Script_Count(), 3);
    EXPECT_STREQ(Script_GetName(0), "scr_first");
    EXPECT_STREQ(Script_Get(0)->GetName(), "scr_first");
    EXPECT_FALSE(Script_Exists(1));
    EXPECT_EQ(Script_Find("scr_second"), 2);
    EXPECT_EQ(Text(0), "a = 1;\nreturn a;");
    EXPECT_EQ(Text(0), "a = 1;\nreturn a;"); // the held block stays scrambled
    EXPECT_EQ(Text(2), "return 2;");

    StreamBytes packedForm;
    // Table version 800 compresses each entry by itself. The entries are swapped here, and the
    // count of 2 shows that a load replaces the earlier three slots instead of adding to them.
    packedForm.I(800).I(2).Packed(second).Packed(first);
    ASSERT_TRUE(Load(packedForm.b));
    ASSERT_EQ(Script_Count(), 2);
    EXPECT_EQ(Text(0), "return 2;");
    EXPECT_EQ(Text(1), "a = 1;\nreturn a;");

    // A stored text whose length runs past its block gives an empty text.
    StreamBytes lying;
    lying.I(400).I(1).Add(ScrambledEntry("scr_lying", Scrambled("abc", 1000)));
    // The load succeeds although the inner length is false; the mismatch shows only when the text
    // is asked for.
    ASSERT_TRUE(Load(lying.b));
    EXPECT_EQ(Text(0), "");
}

TEST_F(ScriptStream, DamagedStreamsLeaveTheTableAsItWas)
{
    StreamBytes good;
    good.I(400).I(1).Add(PlainEntry("scr_kept", "return 1;"));
    std::vector<uint8_t> truncated = good.b;
    // The script text is written last, so the cut falls inside it while the header, name and
    // version stay whole.
    truncated.resize(truncated.size() - 2);
    StreamBytes otherTable, otherRecord, hugeCount, hugeText, badBlock, packedBad, nameOnly;
    otherTable.I(401).I(0);
    otherRecord.I(400).I(1).I(1).S("x").I(500).S("y");
    // The count asks for 1073741824 entries, but one zero follows.
    hugeCount.I(800).I(0x40000000).I(0);
    hugeText.I(400).I(1).I(1).S("x").I(800).I(0x7fffffff).I(0);
    // The block's length of 8 is true, covering the two integers after it, so it is the unpacking
    // that must fail and not a bounds check.
    badBlock.I(400).I(1).I(1).S("x").I(400).I(8).I(0x01020304).I(5); // not a zlib stream
    packedBad.I(800).I(1).Packed(otherRecord);
    nameOnly.I(400).I(1).I(1).S("x");
    const std::vector<std::pair<const char*, std::vector<uint8_t>>> cases = {
        {"empty", {}},
        {"unknown table version", otherTable.b},
        {"unknown record version", otherRecord.b},
        {"truncated text", truncated},
        {"count beyond the stream", hugeCount.b},
        {"text length beyond the stream", hugeText.b},
        {"damaged scrambled block", badBlock.b},
        {"compressed entry with a bad record", packedBad.b},
        {"entry without its record", nameOnly.b},
    };
    ScopedDebugCapture quiet;
    for (const auto& [what, bytes] : cases)
    {
        // Each case starts from a fresh good table, so a load that changed it before failing is
        // caught in that case and can't affect the next.
        ASSERT_TRUE(Load(good.b));
        EXPECT_FALSE(Load(bytes)) << what;
        ASSERT_EQ(Script_Count(), 1) << what;
        EXPECT_STREQ(Script_GetName(0), "scr_kept") << what;
        EXPECT_EQ(Text(0), "return 1;") << what;
    }
}
