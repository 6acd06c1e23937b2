// Paths: building, lengths, positions along a path, transformations, the
// path table and the PATH chunk.
#include "Code/Code_Code.h"
#include "Code/Code_Error.h"
#include "Path/Path_Class.h"
#include "Path/Path_Load.h"
#include "Timeline/Timeline_Class.h"
#include "Run/Run_GameFile.h"
#include "support/GameFileWriter.h"
#include "support/GameFileWriter_Path.h"
#include "support/Support_Console.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

using namespace zktest;

namespace
{
// Checks paths at three levels: single CPath objects, the global path table and the PATH chunk of
// a game file built in memory. Most geometry tests fill a path with Fill and read positions back
// with At, comparing them with values worked out by hand. No test asks for a rebuild, so each
// change to a path must itself bring the built points and the length up to date. Table and chunk
// tests use the PathTable fixture, because loaded paths, time lines and code live in globals that
// have to be emptied between tests.
struct Pos
{
    double x, y, speed;
};

Pos At(const CPath& p, double f)
{
    Pos r;
    p.GetPosition(f, &r.x, &r.y, &r.speed);
    return r;
}

// Clears the points first, so one path can be refilled several times within a test. Kind 0 joins
// the points by straight lines, kind 1 by a smooth curve.
void Fill(CPath& p, std::initializer_list<PathPointInfo> points, bool closed, int kind = 0, int precision = 4)
{
    p.ClearPoints();
    p.SetKind(kind);
    p.SetClosed(closed);
    p.SetPrecision(precision);
    for (const PathPointInfo& q : points)
        p.AddPoint(q.x, q.y, q.speed);
}

bool LoadFile(std::vector<uint8_t>& bytes)
{
    g_GameCode.hasCode = false;
    return GameFile_LoadChunks(bytes.data(), (uint32_t)bytes.size());
}

class PathTable : public ::testing::Test
{
  protected:
    void TearDown() override
    {
        Path_FreeAll();
        TimeLine_FreeAll();
        g_GameCode = GameCodeTables{};
    }
};
} // namespace

TEST(Path, StraightClosedAndOpen)
{
    CPath p;
    Fill(p, {{0, 0}, {100, 0}, {100, 100}}, true);
    // Closing adds a copy of the first point at the end, so three points build four. The length is
    // 100 + 100 + 141.42; half of it, 170.71, is the whole first side and 70.71 of the second.
    ASSERT_EQ(p.GetBuiltCount(), 4);
    EXPECT_EQ(p.GetBuiltPoints()[3].x, 0.0f);
    EXPECT_EQ(p.GetBuiltPoints()[3].y, 0.0f);
    EXPECT_NEAR(p.GetLength(), 200.0 + 100.0 * std::sqrt(2.0), 1e-3);
    Pos half = At(p, 0.5);
    EXPECT_NEAR(half.x, 100.0, 1e-3);
    EXPECT_NEAR(half.y, 70.7107, 1e-3);

    // The setter alone drops the closing side. With a length of 200, the fraction 0.75 is 150
    // along: 100 on the first side, then 50 down the second.
    p.SetClosed(false);
    EXPECT_EQ(p.GetBuiltCount(), 3);
    EXPECT_EQ(p.GetLength(), 200.0f);
    Pos a = At(p, 0.5), b = At(p, 0.75);
    EXPECT_EQ(a.x, 100.0);
    EXPECT_EQ(a.y, 0.0);
    EXPECT_EQ(b.x, 100.0);
    EXPECT_EQ(b.y, 50.0);
    // Fractions outside 0..1 give the ends.
    EXPECT_EQ(At(p, -3).x, 0.0);
    EXPECT_EQ(At(p, 7).y, 100.0);
}

TEST(Path, DegeneratePaths)
{
    CPath empty;
    Pos e = At(empty, 0.3);
    EXPECT_EQ(e.x, 0.0);
    EXPECT_EQ(e.y, 0.0);
    EXPECT_EQ(e.speed, 100.0);
    EXPECT_EQ(empty.GetLength(), 0.0f);

    CPath one;
    // A single point gives a path of length 0, so there is no distance to divide. Each fraction
    // must still give that point with its own speed of 40, not the default of 100.
    Fill(one, {{7, -3, 40}}, true);
    for (double f : {0.0, 0.4, 1.0})
    {
        Pos q = At(one, f);
        EXPECT_EQ(q.x, 7.0);
        EXPECT_EQ(q.y, -3.0);
        EXPECT_EQ(q.speed, 40.0);
    }
    // Out-of-range points read as the shared zero point; edits there do nothing.
    EXPECT_EQ(one.GetPoint(5).x, 0.0f);
    one.ChangePoint(5, 1, 1, 1);
    one.DeletePoint(-1);
    one.InsertPoint(3, 1, 1, 1);
    EXPECT_EQ(one.GetNumber(), 1);
}

TEST(Path, SmoothBuilding)
{
    // Two points: no curve pieces, the straight segment.
    CPath two;
    Fill(two, {{0, 0}, {100, 0}}, false, 1);
    EXPECT_EQ(two.GetBuiltCount(), 2);
    EXPECT_EQ(two.GetLength(), 100.0f);

    // Precision 0: the end points only; precision 1: one point per inner point
    // at (P + 6Q + R) / 8.
    CPath p;
    Fill(p, {{0, 0}, {80, 0}, {80, 80}, {0, 80}}, false, 1, 0);
    EXPECT_EQ(p.GetBuiltCount(), 2);
    p.SetPrecision(1);
    ASSERT_EQ(p.GetBuiltCount(), 4);
    const SPathBuiltPoint* b = p.GetBuiltPoints();
    // Each inner point is pulled slightly towards its neighbours: (0 + 480 + 80) / 8 = 70 across
    // and 80 / 8 = 10 down. The ends of an open curve stay exactly where they are.
    EXPECT_EQ(b[1].x, (0 + 6 * 80 + 80) / 8.0f);
    EXPECT_EQ(b[1].y, (0 + 0 + 80) / 8.0f);
    EXPECT_EQ(b[2].x, (80 + 6 * 80 + 0) / 8.0f);
    EXPECT_EQ(b[2].y, (0 + 6 * 80 + 80) / 8.0f);
    EXPECT_EQ(b[3].x, 0.0f);
    EXPECT_EQ(b[3].y, 80.0f);

    // Deeper precision refines long legs; a closed curve ends where it began.
    p.SetPrecision(8);
    p.SetClosed(true);
    int n = p.GetBuiltCount();
    EXPECT_GT(n, 20);
    EXPECT_EQ(p.GetBuiltPoints()[0].x, p.GetBuiltPoints()[n - 1].x);
    EXPECT_EQ(p.GetBuiltPoints()[0].y, p.GetBuiltPoints()[n - 1].y);
    // The length stored in a built point is the running total from the start, so it can never go
    // down.
    for (int i = 1; i < n; ++i)
        EXPECT_GE(p.GetBuiltPoints()[i].length, p.GetBuiltPoints()[i - 1].length);

    // A closed curve with precision 0 has no points at all.
    p.SetPrecision(0);
    EXPECT_EQ(p.GetBuiltCount(), 0);
    EXPECT_EQ(p.GetLength(), 0.0f);
}

TEST(Path, SettersClampAndSpeedsInterpolate)
{
    CPath p;
    p.SetPrecision(12);
    EXPECT_EQ(p.GetPrecision(), 8);
    p.SetPrecision(-2);
    EXPECT_EQ(p.GetPrecision(), 0);
    // An unknown kind falls back to 0 and is not clamped to the nearest valid value: 2 gives 0,
    // not 1. Precision, by contrast, is clamped to 0..8.
    for (int kind : {2, -1, 99})
    {
        p.SetKind(kind);
        EXPECT_EQ(p.GetKind(), 0) << kind;
    }
    p.SetKind(1);
    EXPECT_EQ(p.GetKind(), 1);

    CPath s;
    // The closed path runs there and back, 200 in all. 0.25 is halfway out, between speeds 100 and
    // 50, and 0.75 is halfway back, between 50 and 100; both give 75.
    Fill(s, {{0, 0, 100}, {100, 0, 50}}, true);
    EXPECT_NEAR(At(s, 0.25).speed, 75.0, 1e-4);
    EXPECT_NEAR(At(s, 0.75).speed, 75.0, 1e-4);
}

TEST(Path, Transformations)
{
    CPath p;
    Fill(p, {{-1, 0, 100}, {1, 0, 50}}, false);
    // Turns anticlockwise about the centre of the path, here (0, 0). As y points down, (1, 0) goes
    // to (0, -1).
    p.Rotate(90);
    EXPECT_NEAR(p.GetPoint(1).x, 0.0, 1e-6);
    EXPECT_NEAR(p.GetPoint(1).y, -1.0, 1e-6);
    EXPECT_EQ(p.GetPoint(1).speed, 50.0f);

    Fill(p, {{0, 0}, {10, 0}, {10, 20}}, false);
    // Mirrors about the middle of the extent, not about 0: with x from 0 to 10 the axis is 5, so 0
    // and 10 swap. Flip does the same for y about 10.
    p.Mirror();
    EXPECT_EQ(p.GetPoint(0).x, 10.0f);
    EXPECT_EQ(p.GetPoint(1).x, 0.0f);
    p.Flip();
    EXPECT_EQ(p.GetPoint(2).y, 0.0f);
    EXPECT_EQ(p.GetPoint(0).y, 20.0f);
    // Scales about the centre (5, 10): x = 10 becomes 5 + 5 * 2 = 15, and y = 20 becomes 10 + 10 *
    // 0.5 = 15.
    p.Scale(2, 0.5);
    EXPECT_EQ(p.GetPoint(0).x, 15.0f);
    EXPECT_EQ(p.GetPoint(1).x, -5.0f);
    EXPECT_EQ(p.GetPoint(0).y, 15.0f);
    p.Shift(5, -15);
    EXPECT_EQ(p.GetPoint(1).x, 0.0f);
    EXPECT_EQ(p.GetPoint(0).y, 0.0f);

    // Reverse, append (also to itself), insert and delete keep the built list current.
    Fill(p, {{0, 0}, {30, 0}}, false);
    p.Reverse();
    EXPECT_EQ(At(p, 0).x, 30.0);
    // Source and target are the same list, so only the points present before the call may be
    // copied. The x values become 30, 0, 30, 0, three legs of 30.
    p.Append(&p);
    EXPECT_EQ(p.GetNumber(), 4);
    EXPECT_EQ(p.GetLength(), 90.0f);
    // Goes in front of the first point (30, 0), adding a leg of 40: 90 + 40 = 130.
    p.InsertPoint(0, 30, 40, 100);
    EXPECT_EQ(p.GetLength(), 130.0f);
    p.DeletePoint(0);
    EXPECT_EQ(p.GetLength(), 90.0f);
    CPath copy;
    copy.Assign(&p);
    EXPECT_EQ(copy.GetNumber(), 4);
    EXPECT_EQ(copy.GetLength(), 90.0f);
    EXPECT_FALSE(copy.GetClosed());
}

TEST_F(PathTable, TableOperations)
{
    Path_Init();
    EXPECT_EQ(Path_Add(), 0);
    EXPECT_EQ(Path_Add(), 1);
    EXPECT_EQ(Path_Add(), 2);
    EXPECT_EQ(Path_Add(), 3);
    EXPECT_STREQ(Path_GetName(3), "__newpath3");
    EXPECT_EQ(Path_FindByName("__newpath2"), 2);
    // Names are compared with case.
    EXPECT_EQ(Path_FindByName("__NEWPATH2"), -1);

    // Must be open for the expected length of 50; closed, the way back would make it 100.
    Path_Get(1)->SetClosed(false);
    Path_Get(1)->AddPoint(0, 0, 100);
    Path_Get(1)->AddPoint(0, 50, 100);
    EXPECT_TRUE(Path_Delete(2));
    EXPECT_FALSE(Path_Delete(2));
    EXPECT_FALSE(Path_Exists(2));
    EXPECT_STREQ(Path_GetName(2), "<undefined>");
    EXPECT_EQ(Path_FindByName("__newpath2"), -1);
    EXPECT_EQ(Path_Count(), 4); // the slot stays, indices are not reused

    // The copy goes to a new slot at the end, not into the empty slot 2, and gets a generated name
    // rather than that of its source.
    int dup = Path_Duplicate(1);
    EXPECT_EQ(dup, 4);
    EXPECT_STREQ(Path_GetName(4), "__newpath4");
    EXPECT_EQ(Path_Get(4)->GetLength(), 50.0f);
    EXPECT_EQ(Path_Duplicate(2), -1);

    // An empty destination slot gets a new path; the source must exist.
    EXPECT_TRUE(Path_Assign(2, 1));
    EXPECT_EQ(Path_Get(2)->GetLength(), 50.0f);
    EXPECT_FALSE(Path_Assign(9, 1));
    EXPECT_FALSE(Path_Assign(0, 9));
    {
        CaptureConsole capture;
        tagIConsole* saved = ReleaseConsole;
        ReleaseConsole = &capture;
        EXPECT_FALSE(Path_Assign(1, 1));
        // Put back before the check, because the capture object goes out of scope at the end of
        // this block.
        ReleaseConsole = saved;
        EXPECT_NE(capture.text.find("ERROR: Can not assign a path to itself!"), std::string::npos)
            << capture.text;
    }
    EXPECT_EQ(Path_Get(1)->GetLength(), 50.0f);
    EXPECT_EQ(Path_Get(-1), nullptr);
    EXPECT_EQ(Path_Get(5), nullptr);
}

TEST_F(PathTable, LoadsThePathChunk)
{
    GameFileWriter w;
    w.AddHeader();
    PathInfo a;
    a.name = "path_square";
    a.closed = 1;
    a.points = {{0, 0, 100}, {100, 0, 100}, {100, 100, 50}};
    // An absent entry still takes up its index, so the curve after it is found at 2.
    PathInfo gap;
    gap.present = false;
    PathInfo b;
    b.name = "path_curve";
    b.kind = 1;
    b.precision = 1;
    b.points = {{0, 0}, {80, 0}, {80, 80}};
    AddPaths(w, {a, gap, b});
    std::vector<uint8_t> bytes = w.Build();
    ASSERT_TRUE(LoadFile(bytes));
    ASSERT_EQ(Path_Count(), 3);
    EXPECT_FALSE(Path_Exists(1));
    EXPECT_EQ(Path_FindByName("path_curve"), 2);
    CPath* p = Path_Get(0);
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(p->GetClosed());
    EXPECT_EQ(p->GetNumber(), 3);
    EXPECT_EQ(p->GetPoint(2).speed, 50.0f);
    EXPECT_NEAR(p->GetLength(), 341.4214, 1e-3);
    // At precision 1 the curve has one point for its single inner point, plus the two ends.
    EXPECT_EQ(Path_Get(2)->GetBuiltCount(), 3);
}

TEST_F(PathTable, MalformedPathChunksFailTheLoad)
{
    struct Case
    {
        const char* what;
        PathInfo path;
    };
    PathInfo tooMany;
    tooMany.points = {{1, 2}};
    // Only one point follows in the file. A count this large must be refused by comparing it with
    // the bytes that are left, without the multiplication wrapping round.
    tooMany.pointCountOverride = 0x20000000;
    PathInfo wrapped;
    wrapped.points = {{1, 2}};
    wrapped.pointCountOverride = 0xFFFFFFFFu;
    for (const Case& c : {Case{"count beyond the file", tooMany}, Case{"count near 2^32", wrapped}})
    {
        GameFileWriter w;
        w.AddHeader();
        // The valid path comes first, so the check for an empty table also proves that paths read
        // before the failure are not kept.
        AddPaths(w, {PathInfo{}, c.path});
        std::vector<uint8_t> bytes = w.Build();
        EXPECT_FALSE(LoadFile(bytes)) << c.what;
        EXPECT_EQ(Path_Count(), 0) << c.what;
    }

    // An entry offset and a name offset that point outside the file; a table
    // longer than its chunk.
    GameFileWriter w;
    w.AddHeader();
    PathInfo ok;
    ok.points = {{0, 0}, {5, 5}};
    AddPaths(w, {ok});
    std::vector<uint8_t> good = w.Build();
    uint32_t at, size;
    ASSERT_TRUE(FindChunk(good, "PATH", &at, &size));
    // The chunk data starts with the number of entries, followed by their file offsets. In an
    // entry the name offset comes first and the precision lies 12 bytes in; the pokes below rely
    // on this layout.
    const uint32_t entry = ReadU32(good, at + 4);
    struct Poke
    {
        uint32_t where, value;
    };
    for (Poke poke : {Poke{at + 4, (uint32_t)good.size() - 8}, Poke{entry, (uint32_t)good.size() + 100},
                      Poke{at, 1000}, Poke{entry + 12, 1u << 30}})
    {
        // Each poke works on a fresh copy, so only one field is wrong at a time.
        std::vector<uint8_t> bad = good;
        WriteU32(bad, poke.where, poke.value);
        bool loaded = LoadFile(bad);
        if (poke.where == entry + 12)
        {
            // A precision no editor writes is held to the deepest one.
            ASSERT_TRUE(loaded);
            EXPECT_EQ(Path_Get(0)->GetPrecision(), 8);
            continue;
        }
        EXPECT_FALSE(loaded) << poke.where;
        EXPECT_EQ(Path_Count(), 0);
    }
}

// Corrupted copies of a file with paths and time lines are refused or loaded
// cleanly, never read outside the block.
TEST_F(PathTable, CorruptedChunksNeverBreakTheLoader)
{
    GameFileWriter w;
    w.AddHeader();
    PathInfo p;
    p.kind = 1;
    p.closed = 1;
    p.points = {{0, 0}, {50, 0, 70}, {50, 50}, {0, 50, 30}};
    AddPaths(w, {p, PathInfo{false}, p});
    TimeLineInfo t;
    t.moments = {{0, -1, "a = 1;"}, {10, -1, "b = 2;"}, {20, -1, "", true}};
    AddTimeLines(w, {t, TimeLineInfo{false}, t});
    const std::vector<uint8_t> good = w.Build();
    uint32_t at, size, tat, tsize;
    ASSERT_TRUE(FindChunk(good, "PATH", &at, &size));
    ASSERT_TRUE(FindChunk(good, "TMLN", &tat, &tsize));
    // Damage is limited to the stretch from the path data to the end of the time line data, which
    // relies on the writer placing TMLN after PATH.
    const uint32_t from = at, to = tat + tsize;
    // A fixed seed, so that a failing round can be repeated.
    std::mt19937 rng(7);
    int loaded = 0, refused = 0;
    ScopedDebugCapture quiet;
    for (int n = 0; n < 3000; ++n)
    {
        std::vector<uint8_t> b = good;
        for (int e = 1 + (int)(rng() % 3); e > 0; --e)
        {
            size_t pos = from + rng() % (to - from);
            // Odd rounds replace single bytes with random values. Even rounds move an aligned
            // 32-bit word by -32 to 31, which yields counts and offsets that are only slightly
            // wrong and so look plausible.
            if (n % 2)
                b[pos] = (uint8_t)rng();
            else if (pos + 4 <= b.size())
                WriteU32(b, pos & ~(size_t)3, ReadU32(b, pos & ~(size_t)3) + (int32_t)(rng() % 64) - 32);
        }
        (LoadFile(b) ? loaded : refused)++;
        // Keeps the captured messages from piling up over 3000 rounds.
        quiet.console.text.clear();
    }
    // Both outcomes must be common; if nearly all copies were refused early, the deeper parts of
    // the loader would hardly be reached.
    EXPECT_GT(loaded, 100);
    EXPECT_GT(refused, 100);
}
