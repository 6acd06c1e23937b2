/*
 * Exercises the tile array of a single room: adding, finding by point, layer or id, deleting,
 * sorting and changing whole layers. MakeTile supplies plain visible tiles, and AddTile gives them
 * ids from a counter that lives outside the room, so the fixture resets that counter before each
 * test. Results are array indices, with -1 for no match, and they shift when tiles are deleted or
 * sorted. Depth doubles as the layer key and as the split between foreground and background.
 */
#include "Room/Room_Class.h"
#include "Room/Room_Table.h"

#include <gtest/gtest.h>

namespace
{
RoomTile MakeTile(float x, float y, int w, int h, float depth, float xscale = 1.0f, float yscale = 1.0f)
{
    // Zeroes the fields not set below, the id among them; AddTile assigns the id.
    RoomTile t{};
    t.x = x;
    t.y = y;
    t.width = w;
    t.height = h;
    t.depth = depth;
    t.xscale = xscale;
    t.yscale = yscale;
    t.blend = 0xFFFFFF;
    t.alpha = 1.0f;
    t.visible = true;
    return t;
}

class RoomTiles : public ::testing::Test
{
  protected:
    // The counter outlives each room, so without this reset the first id would depend on which
    // tests ran before.
    void SetUp() override { Room_SetLastTileId(10000000); }
    CRoom room;
};
} // namespace

TEST_F(RoomTiles, AddGivesNextIdsAndGrowsByTen)
{
    EXPECT_EQ(room.AddTile(MakeTile(0, 0, 16, 16, 0)), 0);
    EXPECT_EQ(room.m_pTiles[0].id, 10000001);
    EXPECT_EQ(Room_GetLastTileId(), 10000001);
    EXPECT_EQ(room.m_tileCapacity, 10);
    for (int i = 1; i < 11; ++i)
        room.AddTile(MakeTile(0, 0, 16, 16, 0));
    // The eleventh tile no longer fits the first ten places, so the capacity goes up to 20.
    EXPECT_EQ(room.GetTileCount(), 11);
    EXPECT_EQ(room.m_tileCapacity, 20);
    EXPECT_EQ(room.m_LastTile, 10);
}

TEST_F(RoomTiles, FindAndDeleteAtPointUseDifferentEdges)
{
    room.AddTile(MakeTile(0, 0, 16, 16, 5));
    // Finding is half-open: the right edge is outside.
    EXPECT_EQ(room.FindTileAt(16, 8, false), -1);
    EXPECT_EQ(room.FindTileAt(15, 8, false), 0);
    EXPECT_EQ(room.FindTileAt(15, 8, true), -1); // depth 5 is background
    // Deleting is inclusive on all edges.
    room.DeleteTilesAt(16, 8, false);
    EXPECT_EQ(room.GetTileCount(), 0);
    // Removing the last tile gives the array back as well, leaving a null pointer and zero
    // capacity.
    EXPECT_EQ(room.m_tileCapacity, 0);
    EXPECT_EQ(room.m_pTiles, nullptr);
    // The next addition makes room for ten again.
    room.AddTile(MakeTile(0, 0, 16, 16, 5));
    EXPECT_EQ(room.m_tileCapacity, 10);
}

TEST_F(RoomTiles, DepthZeroIsBackgroundForFindingAndEitherSideForDeleting)
{
    room.AddTile(MakeTile(0, 0, 16, 16, 0));
    // The last argument asks for foreground, which for finding means a depth below zero; depth 0
    // does not qualify.
    EXPECT_EQ(room.FindTileAt(4, 4, true), -1);
    EXPECT_EQ(room.FindTileAt(4, 4, false), 0);
    // Deleting treats depth 0 as belonging to both sides, so the foreground call removes it too.
    room.DeleteTilesAt(4, 4, true);
    EXPECT_EQ(room.GetTileCount(), 0);

    room.AddTile(MakeTile(0, 0, 16, 16, 0));
    room.AddTile(MakeTile(0, 0, 16, 16, -1));
    room.AddTile(MakeTile(0, 0, 16, 16, 1));
    room.DeleteTilesAt(4, 4, false); // drops depths 0 and 1, keeps -1
    ASSERT_EQ(room.GetTileCount(), 1);
    EXPECT_EQ(room.m_pTiles[0].depth, -1.0f);
}

TEST_F(RoomTiles, ScaleWidensTheRectangle)
{
    room.AddTile(MakeTile(10, 10, 16, 8, 1, 2.0f, 0.5f));
    // Scaled size is 16 * 2 = 32 by 8 * 0.5 = 4, so the tile covers x from 10 up to 42 and y from
    // 10 up to 14, far edges excluded.
    EXPECT_EQ(room.FindTileAt(41, 13, false), 0);
    EXPECT_EQ(room.FindTileAt(42, 13, false), -1);
    EXPECT_EQ(room.FindTileAt(41, 14, false), -1);
}

TEST_F(RoomTiles, FindInLayerPicksNearestCentreAndEarliestOfEquals)
{
    room.AddTile(MakeTile(0, 0, 20, 20, 3));       // centre (10, 10)
    room.AddTile(MakeTile(10, 0, 20, 20, 3));      // centre (20, 10)
    room.AddTile(MakeTile(14, 0, 20, 20, 4));      // other layer
    EXPECT_EQ(room.FindTileInLayer(3, 15, 10), 0); // equally near: the earlier one
    // At x 16 the centres are 6 and 4 away, so the second tile wins; at 15 both were 5 away.
    EXPECT_EQ(room.FindTileInLayer(3, 16, 10), 1);
    EXPECT_EQ(room.FindTileInLayer(4, 16, 10), 2);
    // A tile must contain the point to compete: layer 3 ends at x 30, so 40 finds nothing however
    // near a centre is.
    EXPECT_EQ(room.FindTileInLayer(3, 40, 10), -1);
    EXPECT_EQ(room.FindTileInLayer(3.5, 15, 10), -1);
}

TEST_F(RoomTiles, FindByIdUsesCacheButNotAStaleOne)
{
    room.AddTile(MakeTile(0, 0, 8, 8, 0));
    int b = room.AddTile(MakeTile(0, 0, 8, 8, 0));
    int idB = room.m_pTiles[b].id;
    int idA = room.m_pTiles[0].id;
    EXPECT_EQ(room.FindTileById(idB), 1);
    room.DeleteTile(1);
    // DeleteTile leaves the cached index alone, so a lookup has to check it against the count
    // before using it.
    EXPECT_EQ(room.m_LastTile, 1); // the cache still points past the end
    EXPECT_EQ(room.FindTileById(idB), -1);
    // A successful search moves the cache to the index it found.
    EXPECT_EQ(room.FindTileById(idA), 0);
    EXPECT_EQ(room.m_LastTile, 0);
    // Indices outside the array are ignored.
    room.DeleteTile(-1);
    room.DeleteTile(5);
    EXPECT_EQ(room.GetTileCount(), 1);
}

TEST_F(RoomTiles, SortIsDescendingAndStable)
{
    // The x values serve as tags showing insertion order: among equal depths, 2 stays before 5 and
    // 1 before 3.
    room.AddTile(MakeTile(1, 0, 8, 8, 5));
    room.AddTile(MakeTile(2, 0, 8, 8, 10));
    room.AddTile(MakeTile(3, 0, 8, 8, 5));
    room.AddTile(MakeTile(4, 0, 8, 8, -2));
    room.AddTile(MakeTile(5, 0, 8, 8, 10));
    room.SortTiles();
    const float depths[] = {10, 10, 5, 5, -2};
    const float xs[] = {2, 5, 1, 3, 4};
    for (int i = 0; i < 5; ++i)
    {
        EXPECT_EQ(room.m_pTiles[i].depth, depths[i]) << i;
        EXPECT_EQ(room.m_pTiles[i].x, xs[i]) << i;
    }
}

TEST_F(RoomTiles, LayerOperationsTouchOnlyTheExactDepth)
{
    room.AddTile(MakeTile(0, 0, 8, 8, 7));
    // Half a unit away from its neighbours, to show that layers match by exact depth and not by
    // rounding.
    room.AddTile(MakeTile(0, 0, 8, 8, 7.5f));
    room.AddTile(MakeTile(20, 0, 8, 8, 7));
    room.HideTileLayer(7);
    EXPECT_FALSE(room.m_pTiles[0].visible);
    EXPECT_TRUE(room.m_pTiles[1].visible);
    EXPECT_FALSE(room.m_pTiles[2].visible);
    room.ShowTileLayer(7);
    EXPECT_TRUE(room.m_pTiles[0].visible);
    room.ShiftTileLayer(7, 1.5, -2);
    EXPECT_EQ(room.m_pTiles[0].x, 1.5f);
    EXPECT_EQ(room.m_pTiles[2].y, -2.0f);
    EXPECT_EQ(room.m_pTiles[1].x, 0.0f);
    room.SetTileLayerDepth(7.5, 3);
    EXPECT_EQ(room.m_pTiles[1].depth, 3.0f);
    // After the shift this tile covers x 21.5 to 29.5 and y -2 to 6, so (22, 0) is inside; the
    // other tile at depth 7 ends at x 9.5.
    room.DeleteTilesInLayerAt(7, 22, 0); // only the tile at x 21.5 contains it
    ASSERT_EQ(room.GetTileCount(), 2);
    EXPECT_EQ(room.m_pTiles[1].depth, 3.0f);
    room.DeleteTileLayer(7);
    ASSERT_EQ(room.GetTileCount(), 1);
    EXPECT_EQ(room.m_pTiles[0].depth, 3.0f);
    room.ClearTiles();
    EXPECT_EQ(room.GetTileCount(), 0);
    // Clearing also resets the cached index, unlike DeleteTile.
    EXPECT_EQ(room.m_LastTile, -1);
}
