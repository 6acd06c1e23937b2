// The grid object: resizing, its string form and damaged texts, sorting rows
// over mixed kinds, and shuffling.
#include "DS/DS_Grid.h"
#include "DS/DS_Value.h"
#include "Platform/Platform_Memory.h"
#include "Platform/Platform_Stream.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <gtest/gtest.h>
#include <string>

namespace
{
std::string WriteHex(const CDS_Grid& g)
{
    CStream s;
    g.Write(&s);
    char* text = DsStream_ToHex(&s);
    std::string out = text != nullptr ? text : "";
    ZK_FREE(text);
    return out;
}

void SetReal(CDS_Grid& g, int x, int y, double d)
{
    SValue v;
    Value_SetReal(&v, d);
    ASSERT_TRUE(g.ApplyCell(DS_APPLY_SET, x, y, &v));
}

void SetText(CDS_Grid& g, int x, int y, const char* s)
{
    SValue v;
    Value_SetString(&v, s);
    ASSERT_TRUE(g.ApplyCell(DS_APPLY_SET, x, y, &v));
    Value_Free(&v);
}
} // namespace

TEST(DsGrid, ResizeKeepsSharedCells)
{
    CDS_Grid g(3, 2);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) SetReal(g, x, y, x * 10 + y + 1);
    SetText(g, 1, 1, "kept");
    ASSERT_TRUE(g.Resize(2, 3));
    EXPECT_EQ(g.Width(), 2);
    EXPECT_EQ(g.Height(), 3);
    EXPECT_EQ(g.Cell(0, 0)->val, 1);
    EXPECT_EQ(g.Cell(1, 0)->val, 11);
    EXPECT_EQ(g.Cell(0, 1)->val, 2);
    EXPECT_STREQ(g.Cell(1, 1)->str, "kept");
    EXPECT_EQ(g.Cell(0, 2)->kind, VALUE_REAL);
    EXPECT_EQ(g.Cell(1, 2)->val, 0);
    EXPECT_EQ(g.Cell(2, 0), nullptr);
    // A size beyond the limit changes nothing.
    EXPECT_FALSE(g.Resize(1 << 20, 1 << 20));
    EXPECT_STREQ(g.Cell(1, 1)->str, "kept");
    // Sizes of 0 give no cells; a grid created so keeps the sizes given.
    CDS_Grid empty(0, 5);
    EXPECT_EQ(empty.Width(), 0);
    EXPECT_EQ(empty.Height(), 5);
    EXPECT_EQ(empty.Cell(0, 0), nullptr);
    CDS_Grid huge(1 << 20, 1 << 20);
    EXPECT_EQ(huge.Cell(0, 0), nullptr);
    EXPECT_EQ(WriteHex(huge), "590200000000000000000000");
}

TEST(DsGrid, StringFormRoundTripAndDamagedTexts)
{
    CDS_Grid one(1, 1);
    EXPECT_EQ(WriteHex(one), "590200000100000001000000000000000000000000000000");

    // Cells are written column by column.
    CDS_Grid g(2, 2);
    SetReal(g, 1, 0, 2);
    SetText(g, 0, 1, "a");
    EXPECT_EQ(WriteHex(g), "59020000" "02000000" "02000000"
                           "000000000000000000000000"   // (0,0)
                           "010000000100000061"         // (0,1)
                           "000000000000000000000040"   // (1,0)
                           "000000000000000000000000"); // (1,1)
    CDS_Grid back(1, 1);
    ASSERT_TRUE(back.Read(WriteHex(g).c_str(), false));
    EXPECT_EQ(WriteHex(back), WriteHex(g));

    const char* damaged[] = {
        "59020000FFFFFFFF01000000",                 // a negative width
        "5902000001000000FFFFFFFF",                 // a negative height
        "59020000FFFF0000FFFF000000000000",         // more cells than the data holds
        "5902000001000000010000000900000000000000", // a cell of unknown kind
        ("590200000100000001000000" "01000000FFFFFF7F"), // a text beyond the data
        "2D0100000100000000000000000000000000F03F", // a list's form
    };
    for (const char* text : damaged)
    {
        std::string before = WriteHex(g);
        EXPECT_FALSE(g.Read(text, false)) << text;
        EXPECT_EQ(WriteHex(g), before) << text;
    }
}

TEST(DsGrid, SortOrdersRowsByColumnAcrossKinds)
{
    // Column 0 holds the row's name, column 1 its key.
    CDS_Grid g(2, 5);
    const char* names[] = {"r0", "r1", "r2", "r3", "r4"};
    for (int y = 0; y < 5; ++y) SetText(g, 0, y, names[y]);
    SetReal(g, 1, 0, 3);
    SetText(g, 1, 1, "b");
    SetReal(g, 1, 2, 1);
    SetText(g, 1, 3, "a");
    SetReal(g, 1, 4, -2);
    auto order = [&]() {
        std::string s;
        for (int y = 0; y < 5; ++y) s += g.Cell(0, y)->str;
        return s;
    };
    g.Sort(1, true); // strings first, then reals
    EXPECT_EQ(order(), "r3r1r4r2r0");
    g.Sort(1, false);
    EXPECT_EQ(order(), "r0r2r4r1r3");
    g.Sort(2, true); // outside the grid
    EXPECT_EQ(order(), "r0r2r4r1r3");
    EXPECT_STREQ(g.Cell(1, 3)->str, "b");
}

TEST(DsGrid, ShuffleKeepsCellsAndSingleRows)
{
    CDS_Grid row(5, 1);
    for (int x = 0; x < 5; ++x) SetReal(row, x, 0, x);
    std::string before = WriteHex(row);
    row.Shuffle();
    EXPECT_EQ(WriteHex(row), before);

    CDS_Grid g(4, 4);
    for (int i = 0; i < 16; ++i) SetReal(g, i % 4, i / 4, i);
    g.Shuffle();
    double sum = 0;
    for (int i = 0; i < 16; ++i) sum += g.Cell(i % 4, i / 4)->val;
    EXPECT_EQ(sum, 120);
}

namespace
{
// The grid as rows of cell digits ("." for a string cell), rows split by '/'.
std::string Pattern(const CDS_Grid& g)
{
    std::string s;
    for (int y = 0; y < g.Height(); ++y)
    {
        if (y > 0) s += '/';
        for (int x = 0; x < g.Width(); ++x)
        {
            const SValue* c = g.Cell(x, y);
            s += c->kind == VALUE_REAL ? static_cast<char>('0' + static_cast<int>(c->val)) : '.';
        }
    }
    return s;
}

SValue Real(double d)
{
    SValue v;
    Value_SetReal(&v, d);
    return v;
}
} // namespace

TEST(DsGridRegion, RegionsTakeCornersInAnyOrderAndClip)
{
    CDS_Grid g(5, 4);
    SValue one = Real(1), two = Real(2), three = Real(3);
    g.ApplyRegion(DS_APPLY_SET, 3, 2, 1, 1, &one);
    EXPECT_EQ(Pattern(g), "00000/01110/01110/00000");
    g.ApplyRegion(DS_APPLY_ADD, -5, -5, 1, 1, &one);
    EXPECT_EQ(Pattern(g), "11000/12110/01110/00000");
    g.ApplyRegion(DS_APPLY_MULTIPLY, 1, 1, 1, 100, &three);
    EXPECT_EQ(Pattern(g), "11000/16110/03110/00000");
    // Wholly outside: nothing; corners at the ends of the 32-bit range: everything.
    g.ApplyRegion(DS_APPLY_SET, 5, 0, 9, 9, &two);
    g.ApplyRegion(DS_APPLY_SET, 0, -10, 4, -1, &two);
    EXPECT_EQ(Pattern(g), "11000/16110/03110/00000");
    g.ApplyRegion(DS_APPLY_ADD, INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX, &one);
    EXPECT_EQ(Pattern(g), "22111/27221/14221/11111");
    // A grid without cells (its size beyond the limit) is never scanned.
    CDS_Grid huge(1 << 20, 1 << 20);
    huge.ApplyRegion(DS_APPLY_SET, 0, 0, INT32_MAX, INT32_MAX, &one);
    EXPECT_EQ(huge.GetSum(0, 0, INT32_MAX, INT32_MAX), 0);
    EXPECT_EQ(huge.GetMax(0, 0, 5, 5), nullptr);
}

TEST(DsGridRegion, DisksUseCellCornersAndTheirBoundingBox)
{
    struct Case
    {
        double xm, ym, r;
        const char* pattern;
    } cases[] = {
        {3, 2, 1, "00000/00010/00111/00010/00000"},
        {3, 2, 0, "00000/00000/00010/00000/00000"},
        {2.5, 2.5, 0.5, "00000/00000/00000/00000/00000"},
        {2.5, 2.5, 0.75, "00000/00000/00110/00110/00000"},
        {0, 0, 2, "11100/11000/10000/00000/00000"},
        {4, 4, 1.5, "00000/00000/00000/00011/00011"},
        {3, 2, -1, "00000/00000/00000/00000/00000"},
        {NAN, 2, 1, "00000/00000/00000/00000/00000"},
        {2, 2, NAN, "00000/00000/00000/00000/00000"},
        {2, 2, INFINITY, "11111/11111/11111/11111/11111"},
    };
    SValue one = Real(1);
    for (const Case& c : cases)
    {
        CDS_Grid g(5, 5);
        g.ApplyDisk(DS_APPLY_SET, c.xm, c.ym, c.r, &one);
        EXPECT_EQ(Pattern(g), c.pattern) << c.xm << "," << c.ym << " r " << c.r;
        int cells = 0;
        for (const char* p = c.pattern; *p; ++p) cells += *p == '1';
        EXPECT_EQ(g.GetDiskSum(c.xm, c.ym, c.r), cells);
    }
}

TEST(DsGridRegion, AggregatesSkipOtherKindsAndFollowTheFirstCell)
{
    CDS_Grid g(3, 3);
    SetReal(g, 0, 0, 1);
    SetReal(g, 1, 0, 2);
    SetText(g, 2, 0, "x");
    EXPECT_EQ(g.GetSum(0, 0, 2, 0), 3);
    EXPECT_EQ(g.GetMean(0, 0, 2, 0), 1.5);
    EXPECT_EQ(g.GetMean(2, 0, 2, 0), 0); // no real cell
    EXPECT_EQ(g.GetMean(7, 7, 9, 9), 0); // empty selection
    EXPECT_EQ(g.GetMax(7, 7, 9, 9), nullptr);

    // Column 0 is visited first: "b" there makes max and min work on strings.
    SetText(g, 0, 0, "b");
    SetText(g, 0, 1, "\xC3\xA9"); // a byte above 127 sorts after ASCII
    SetText(g, 1, 1, "c");
    SetReal(g, 2, 2, 100);
    SetReal(g, 2, 1, -100);
    EXPECT_STREQ(g.GetMax(0, 0, 2, 2)->str, "\xC3\xA9");
    // Column 1 starts with the real 2: the strings are skipped.
    EXPECT_EQ(g.GetMax(1, 0, 2, 2)->kind, VALUE_REAL);
    EXPECT_EQ(g.GetMax(1, 0, 2, 2)->val, 100);
    EXPECT_EQ(g.GetMin(1, 0, 2, 2)->val, -100);
    EXPECT_STREQ(g.GetMin(0, 0, 2, 2)->str, "b");
    EXPECT_STREQ(g.GetMax(0, 0, 1, 1)->str, "\xC3\xA9");
    // Disks: around (1, 1) the first cell is (0, 1); around (2, 1) it is (1, 1).
    EXPECT_STREQ(g.GetDiskMax(1, 1, 1)->str, "\xC3\xA9");
    EXPECT_STREQ(g.GetDiskMin(1, 1, 1)->str, "c");
    EXPECT_STREQ(g.GetDiskMax(2, 1, 1)->str, "x");
    EXPECT_STREQ(g.GetDiskMin(2, 1, 1)->str, "c");
    EXPECT_EQ(g.GetDiskMean(2, 1, 1), 0); // -100 and 100
    EXPECT_EQ(g.GetDiskSum(1, 1, 5), 2);
}

TEST(DsGridRegion, SearchesFindTheFirstCellInColumnOrder)
{
    CDS_Grid g(4, 6);
    SetText(g, 2, 0, "k");
    SetText(g, 1, 5, "k");
    SValue key;
    Value_SetString(&key, "k");
    EXPECT_TRUE(g.ValueExists(0, 0, 3, 5, &key));
    EXPECT_EQ(g.ValueX(0, 0, 3, 5, &key), 1);
    EXPECT_EQ(g.ValueY(0, 0, 3, 5, &key), 5);
    EXPECT_EQ(g.ValueX(3, 4, 2, 0, &key), 2);
    EXPECT_EQ(g.ValueY(3, 4, 2, 0, &key), 0);
    EXPECT_FALSE(g.ValueExists(3, 0, 3, 5, &key));
    EXPECT_EQ(g.ValueX(3, 0, 3, 5, &key), -1);
    EXPECT_EQ(g.ValueY(3, 0, 3, 5, &key), -1);
    EXPECT_TRUE(g.ValueDiskExists(1, 4, 1, &key));
    EXPECT_EQ(g.ValueDiskX(1.5, 2.5, 3, &key), 1);
    EXPECT_EQ(g.ValueDiskY(1.5, 2.5, 3, &key), 5);
    EXPECT_EQ(g.ValueDiskX(3, 3, 1, &key), -1);
    EXPECT_EQ(g.ValueDiskY(3, 3, 1, &key), -1);
    Value_Free(&key);
    // Reals match under the ds precision.
    SValue nearZero = Real(1e-9);
    EXPECT_EQ(g.ValueX(1, 0, 3, 5, &nearZero), 1);
}

TEST(DsGridRegion, GridRegionsCopyOverlapsWithoutSmearing)
{
    auto row = [](const char* digits) {
        CDS_Grid* g = new CDS_Grid(static_cast<int>(std::strlen(digits)), 1);
        for (int x = 0; digits[x]; ++x) SetReal(*g, x, 0, digits[x] - '0');
        return g;
    };
    struct Case
    {
        int64_t x1, x2, xpos;
        const char* after;
    } cases[] = {
        {0, 3, 1, "001235"}, // shifted right within itself
        {1, 5, 0, "123455"}, // shifted left
        {0, 5, -2, "234545"}, // a negative position drops the first columns
        {3, 0, 4, "012301"}, // clipped against the right edge
        {0, 5, INT32_MAX, "012345"},
        {INT32_MIN, INT32_MAX, INT32_MIN, "012345"},
    };
    for (const Case& c : cases)
    {
        CDS_Grid* g = row("012345");
        g->ApplyGridRegion(DS_APPLY_SET, g, c.x1, 0, c.x2, 0, c.xpos, 0);
        EXPECT_EQ(Pattern(*g), c.after) << c.x1 << ".." << c.x2 << " at " << c.xpos;
        delete g;
    }
    // Two dimensions at once, down and right within one grid.
    CDS_Grid sq(3, 3);
    for (int i = 0; i < 9; ++i) SetReal(sq, i % 3, i / 3, i + 1);
    sq.ApplyGridRegion(DS_APPLY_SET, &sq, 0, 0, 1, 1, 1, 1);
    EXPECT_EQ(Pattern(sq), "123/412/745");
    sq.ApplyGridRegion(DS_APPLY_ADD, &sq, 1, 1, 2, 2, 0, 0);
    EXPECT_EQ(Pattern(sq), "243/862/745");

    // Rows 0 to 2 placed far right: one column lands, still only rows 0 to 2.
    CDS_Grid src(4, 10), dst(4, 10);
    SValue five = Real(5);
    src.ApplyRegion(DS_APPLY_SET, 0, 0, 3, 9, &five);
    dst.ApplyGridRegion(DS_APPLY_SET, &src, 0, 0, 3, 2, 3, 0);
    EXPECT_EQ(dst.GetSum(0, 0, 3, 9), 15);
    EXPECT_EQ(dst.GetSum(3, 0, 3, 2), 15);

    // Strings join and multiply leaves them alone.
    CDS_Grid a(2, 1), b(2, 1);
    SetText(a, 0, 0, "a");
    SetReal(a, 1, 0, 3);
    SetText(b, 0, 0, "b");
    SetReal(b, 1, 0, 4);
    a.ApplyGridRegion(DS_APPLY_ADD, &b, 0, 0, 1, 0, 0, 0);
    EXPECT_STREQ(a.Cell(0, 0)->str, "ab");
    a.ApplyGridRegion(DS_APPLY_MULTIPLY, &b, 0, 0, 1, 0, 0, 0);
    a.ApplyGridRegion(DS_APPLY_ADD, &a, 0, 0, 0, 0, 0, 0); // onto itself
    EXPECT_STREQ(a.Cell(0, 0)->str, "abab");
    EXPECT_EQ(a.Cell(1, 0)->val, 28);
}
