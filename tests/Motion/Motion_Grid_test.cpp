// Motion-planning grids: cell addressing and clipping, the breadth-first
// route with its diagonal rule and fixed neighbour order, the grid table,
// and marking instances.
#include "Motion/Motion_Grid.h"
#include "Object/Object_Instance.h"
#include "Path/Path_Class.h"
#include "Object/Object_Sprite.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace
{
using Points = std::vector<std::pair<float, float>>;

Points PointsOf(const CPath& path)
{
    Points p;
    for (int i = 0; i < path.GetNumber(); ++i)
        p.emplace_back(path.GetPoint(i).x, path.GetPoint(i).y);
    return p;
}

bool NoPositiveCell(const CGrid& g)
{
    for (int i = 0; i < g.m_cellCount; ++i)
        if (g.m_pCells[i] > 0) return false;
    return true;
}
} // namespace

TEST(MotionGrid, StraightRouteThroughCellCentres)
{
    CGrid g(0, 0, 10, 1, 32, 32);
    CPath path;
    ASSERT_TRUE(g.Path(&path, 5, 5, 300, 5, false));
    Points want = {{5, 5}};
    for (int h = 1; h <= 8; ++h)
        want.emplace_back(h * 32 + 16, 16);
    want.emplace_back(300, 5);
    EXPECT_EQ(PointsOf(path), want);
    EXPECT_EQ(path.GetKind(), 0);
    EXPECT_FALSE(path.GetClosed());
    EXPECT_TRUE(NoPositiveCell(g));

    // Start and goal in one cell: two points.
    ASSERT_TRUE(g.Path(&path, 1, 2, 30, 31, true));
    EXPECT_EQ(PointsOf(path), (Points{{1, 2}, {30, 31}}));
}

TEST(MotionGrid, DiagonalsNeedBothSideCellsFree)
{
    CGrid g(0, 0, 2, 2, 10, 10);
    CPath path;
    // All free: one diagonal step with diagonals, else around by the left-hand cell.
    ASSERT_TRUE(g.Path(&path, 5, 5, 15, 15, true));
    EXPECT_EQ(PointsOf(path), (Points{{5, 5}, {15, 15}}));
    ASSERT_TRUE(g.Path(&path, 5, 5, 15, 15, false));
    EXPECT_EQ(PointsOf(path), (Points{{5, 5}, {5, 15}, {15, 15}}));
    // One side cell blocked: the diagonal is not taken.
    g.AddCell(0, 1);
    ASSERT_TRUE(g.Path(&path, 5, 5, 15, 15, true));
    EXPECT_EQ(PointsOf(path), (Points{{5, 5}, {15, 5}, {15, 15}}));
    // Both blocked: no route at all.
    g.AddCell(1, 0);
    EXPECT_FALSE(g.Path(&path, 5, 5, 15, 15, true));
    EXPECT_EQ(PointsOf(path), (Points{{5, 5}, {15, 5}, {15, 15}})); // untouched
    EXPECT_TRUE(NoPositiveCell(g));
}

TEST(MotionGrid, BacktrackNeverCutsABlockedCorner)
{
    // The goal cell (0,1) has two neighbours one step nearer the start:
    // (1,2) diagonally past the blocked (0,2), and (1,0) with both side cells
    // free. Only the second is a legal step.
    CGrid g(0, 0, 4, 4, 10, 10);
    g.AddCell(0, 2);
    g.AddCell(2, 1);
    g.AddCell(3, 3);
    CPath path;
    ASSERT_TRUE(g.Path(&path, 35, 15, 5, 15, true));
    EXPECT_EQ(PointsOf(path), (Points{{35, 15}, {35, 5}, {25, 5}, {15, 5}, {5, 15}}));
}

TEST(MotionGrid, EndsOutsideOrBlockedLeaveThePathAlone)
{
    CGrid g(100, 100, 4, 4, 16, 16);
    CPath path;
    path.AddPoint(1, 2, 50);
    g.AddCell(3, 3);
    EXPECT_FALSE(g.Path(&path, 105, 105, 160, 160, false)); // goal blocked
    EXPECT_FALSE(g.Path(&path, 99, 105, 110, 110, false));   // start outside
    EXPECT_FALSE(g.Path(&path, 105, 105, 164, 110, false));  // goal just outside
    EXPECT_EQ(PointsOf(path), (Points{{1, 2}}));
    EXPECT_FALSE(g.Path(nullptr, 105, 105, 110, 110, false));
    EXPECT_TRUE(NoPositiveCell(g));
}

TEST(MotionGrid, CellsAndRectanglesClipToTheGrid)
{
    CGrid g(0, 0, 4, 3, 32, 32);
    EXPECT_EQ(g.GetCell(-1, 0), -1);
    EXPECT_EQ(g.GetCell(0, 3), -1);
    EXPECT_EQ(g.GetCell(3, 2), 0);
    g.ClearCell(4, 0);
    g.AddCell(4, 0);
    g.AddRectangle(-10, -10, 5, 5); // truncation towards zero: cell (0,0)
    EXPECT_EQ(g.GetCell(0, 0), -1);
    EXPECT_EQ(g.GetCell(1, 0), 0);
    EXPECT_EQ(g.GetCell(0, 1), 0);
    g.AddRectangle(1000, 70, 40, 40); // corners in any order, clipped
    for (int h = 1; h < 4; ++h)
        for (int v = 1; v < 3; ++v)
            EXPECT_EQ(g.GetCell(h, v), -1) << h << "," << v;
    g.ClearRectangle(40, 40, 40, 40);
    EXPECT_EQ(g.GetCell(1, 1), 0);
    EXPECT_EQ(g.GetCell(2, 1), -1);
    g.ClearAll();
    EXPECT_TRUE(NoPositiveCell(g));
    EXPECT_EQ(g.GetCell(2, 1), 0);

    // Degenerate sizes make a usable grid instead of dividing by zero.
    CGrid odd(0, 0, -3, 2, 0, -5);
    EXPECT_EQ(odd.m_cellCount, 0);
    odd.AddRectangle(0, 0, 100, 100);
    CPath path;
    EXPECT_FALSE(odd.Path(&path, 0, 0, 0, 0, false));
}

TEST(MotionGrid, TableReusesSlotsAndIgnoresBadIds)
{
    int a = MPGrid_Create(0, 0, 2, 2, 8, 8);
    int b = MPGrid_Create(0, 0, 2, 2, 8, 8);
    EXPECT_EQ(b, a + 1);
    MPGrid_AddCell(a, 1, 1);
    EXPECT_EQ(MPGrid_GetCell(a, 1, 1), -1);
    MPGrid_Destroy(a);
    EXPECT_EQ(MPGrid_Get(a), nullptr);
    EXPECT_EQ(MPGrid_GetCell(a, 0, 0), -1);
    CPath path;
    EXPECT_FALSE(MPGrid_PathByIndex(a, &path, 1, 1, 2, 2, false));
    MPGrid_AddCell(-1, 0, 0);
    MPGrid_Draw(99);
    EXPECT_EQ(MPGrid_Create(0, 0, 3, 3, 8, 8), a); // the empty slot again
    EXPECT_EQ(MPGrid_GetCell(a, 1, 1), 0);
    EXPECT_TRUE(MPGrid_PathByIndex(b, &path, 1, 1, 12, 12, true));
    EXPECT_EQ(MPGrid_Create(0, 0, 1 << 14, 1 << 14, 1, 1), -1); // too many cells
    MPGrid_FreeAll();
    EXPECT_EQ(MPGrid_Get(b), nullptr);
}

TEST(MotionGrid, LargeSearchGrowsTheQueue)
{
    // With diagonals the frontier from the centre is a square ring, longer
    // than the queue's first 4096 entries well before the corner.
    const int n = 1201;
    int id = MPGrid_Create(0, 0, n, n, 1, 1);
    CPath path;
    ASSERT_TRUE(MPGrid_PathByIndex(id, &path, 600, 600, 0, 0, true));
    EXPECT_EQ(path.GetNumber(), 601);
    EXPECT_EQ(PointsOf(path)[1], (std::pair<float, float>(599, 599)));
    EXPECT_TRUE(NoPositiveCell(*MPGrid_Get(id)));
    MPGrid_FreeAll();
}

TEST(MotionGrid, AddInstanceMarksItsBoxOrItsMask)
{
    // A 10 x 10 sprite whose mask has only its top-left pixel solid.
    CSprite s;
    s.m_numb = 1;
    s.m_width = s.m_height = 10;
    s.m_bboxRight = s.m_bboxBottom = 9;
    s.m_precise = 1;
    std::vector<uint8_t> mask(100, 0);
    mask[0] = 1;
    ASSERT_TRUE(s.SetMasks(1, 10, 10, mask));
    Sprite_Set(0, &s);
    CInstance inst(5, 5, 100001, -1, false);
    inst.i_spriteindex = 0;
    inst.i_bboxdirty = true;

    CGrid box(0, 0, 4, 4, 8, 8);
    box.AddInstance(&inst, false);
    CGrid precise(0, 0, 4, 4, 8, 8);
    precise.AddInstance(&inst, true);
    for (int h = 0; h < 4; ++h)
        for (int v = 0; v < 4; ++v)
        {
            EXPECT_EQ(box.GetCell(h, v), h < 2 && v < 2 ? -1 : 0) << h << "," << v;
            EXPECT_EQ(precise.GetCell(h, v), h == 0 && v == 0 ? -1 : 0) << h << "," << v;
        }
    Sprite_Set(0, nullptr);
}
