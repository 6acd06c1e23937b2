// The older stream form of the path table: hand-written records, the
// compressed per-slot form, and damaged streams that must leave the table as
// it was.
#include "Path/Path_Class.h"
#include "Path/Path_Load.h"
#include "support/Support_Console.h"
#include "support/Support_StreamBytes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace zktest;

namespace
{
// A present slot: name, then the path record (version 530).
StreamBytes Slot(const std::string& name, int kind, bool closed, int precision, const std::vector<std::vector<double>>& pts)
{
    StreamBytes s;
    // The loader reads these fields strictly in order: presence flag, name, record version, kind,
    // closed, precision and point count, then x, y and speed as three doubles per point.
    s.I(1).S(name).I(530).I(kind).I(closed ? 1 : 0).I(precision).I((int32_t)pts.size());
    for (const auto& p : pts) s.D(p[0]).D(p[1]).D(p[2]);
    return s;
}

bool Load(const std::vector<uint8_t>& b)
{
    return LoadStreamBytes(b, Path_LoadStream);
}

class PathStream : public ::testing::Test
{
  protected:
    // The path table is global, so what one test loads would be seen by the next.
    void TearDown() override { Path_FreeAll(); }
};
} // namespace

TEST_F(PathStream, ReadsBothVersions)
{
    const StreamBytes square = Slot("square", 0, true, 4, {{0, 0, 100}, {40, 0, 50}, {40, 30, 100}, {0, 30, 100}});
    const StreamBytes line = Slot("line", 1, false, 2, {{10, 20, 100}, {70, 20, 100}});

    StreamBytes inlineForm;
    // In this form the slots follow one another uncompressed, and an absent slot is just a 0 flag.
    // It still takes index 1, so the line ends up at 2.
    inlineForm.I(420).I(3).Add(square).I(0).Add(line);
    ASSERT_TRUE(Load(inlineForm.b));
    ASSERT_EQ(Path_Count(), 3);
    EXPECT_STREQ(Path_GetName(0), "square");
    EXPECT_FALSE(Path_Exists(1)); // absent slots stay empty
    EXPECT_STREQ(Path_GetName(2), "line");
    const CPath* p = Path_Get(0);
    EXPECT_EQ(p->GetNumber(), 4);
    EXPECT_TRUE(p->GetClosed());
    EXPECT_EQ(p->GetPrecision(), 4);
    EXPECT_EQ(p->GetPoint(1).speed, 50.0f);
    // The stream stores no length. The closing side counts: 40 + 30 + 40 + 30 = 140.
    EXPECT_EQ(p->GetLength(), 140.0f); // rebuilt from the points
    EXPECT_EQ(Path_Get(2)->GetKind(), 1);
    EXPECT_FALSE(Path_Get(2)->GetClosed());
    EXPECT_EQ(Path_FindByName("line"), 2);

    StreamBytes packedForm;
    StreamBytes empty;
    empty.I(0);
    // Here each slot is a compressed block of its own, even an absent one, whose content is the
    // single 0 flag.
    packedForm.I(800).I(2).Packed(empty).Packed(line);
    ASSERT_TRUE(Load(packedForm.b));
    // The second load replaces the table instead of adding to it: 2 slots, not 5.
    ASSERT_EQ(Path_Count(), 2);
    EXPECT_FALSE(Path_Exists(0));
    EXPECT_EQ(Path_Get(1)->GetLength(), 60.0f);
    EXPECT_STREQ(Path_GetName(1), "line");
}

TEST_F(PathStream, DamagedStreamsLeaveTheTableAsItWas)
{
    const StreamBytes line = Slot("line", 0, false, 4, {{0, 0, 100}, {10, 0, 100}});
    StreamBytes good;
    good.I(420).I(1).Add(line);
    std::vector<uint8_t> truncated = good.b;
    // Cuts into the speed of the last point, while the point count still promises two whole
    // points.
    truncated.resize(truncated.size() - 3);
    StreamBytes otherTable, otherRecord, hugeCount, hugePoints, negative, badPacked, packedBadRecord;
    otherTable.I(421).I(0);
    otherRecord.I(420).I(1).I(1).S("x").I(531).I(0).I(0).I(4).I(0);
    hugeCount.I(420).I(0x7fffffff).I(0);
    // At 24 bytes a point this count needs 6,442,450,944 bytes, which does not fit in 32 bits, so
    // a wrapped size must not pass the check.
    hugePoints.I(420).I(1).I(1).S("x").I(530).I(0).I(0).I(4).I(0x10000000).D(1).D(2).D(3);
    negative.I(420).I(1).I(1).S("x").I(530).I(0).I(0).I(4).I(-1);
    badPacked.I(800).I(1).I(8).I(0x01020304).I(5); // not a zlib stream
    StreamBytes wrongVersionSlot;
    wrongVersionSlot.I(1).S("x").I(500).I(0).I(0).I(4).I(0);
    // The compression itself is sound; only the record version inside is unknown, so the failure
    // comes after unpacking.
    packedBadRecord.I(800).I(1).Packed(wrongVersionSlot);
    const std::vector<std::pair<const char*, std::vector<uint8_t>>> cases = {
        {"empty", {}},
        {"unknown table version", otherTable.b},
        {"unknown record version", otherRecord.b},
        {"truncated points", truncated},
        {"count beyond the stream", hugeCount.b},
        {"points beyond the stream", hugePoints.b},
        {"negative point count", negative.b},
        {"damaged compressed slot", badPacked.b},
        {"compressed slot with a bad record", packedBadRecord.b},
    };
    ScopedDebugCapture quiet;
    for (const auto& [what, bytes] : cases)
    {
        // Loaded anew for each case, so that one failure cannot hide or cause another. A refused
        // stream must leave this single path in place.
        ASSERT_TRUE(Load(good.b));
        EXPECT_FALSE(Load(bytes)) << what;
        ASSERT_EQ(Path_Count(), 1) << what;
        EXPECT_STREQ(Path_GetName(0), "line") << what;
        EXPECT_EQ(Path_Get(0)->GetLength(), 10.0f) << what;
    }
}
