// The grid object: resizing, its string form and damaged texts, sorting rows
// over mixed kinds, and shuffling.
#include "DS/DS_Grid.h"
#include "DS/DS_Value.h"
#include "Platform/Platform_Memory.h"
#include "Platform/Platform_Stream.h"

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
        "590200000100000001000000" "01000000FFFFFF7F", // a text beyond the data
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
