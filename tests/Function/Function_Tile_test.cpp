// The tile functions over a room set up in the test, and the registry of the
// graphics functions.
#include "Function_Fixture.h"
#include "Room/Room_Class.h"

#include <string>
#include <vector>

namespace
{
// Runs each test against an empty room of its own by pointing the global Run_Room at m_room. The
// scripts and the direct calls on m_room therefore see the same tiles.
class TileFunctions : public FunctionTest
{
  protected:
    void SetUp() override
    {
        FunctionTest::SetUp();
        int id;
        // The lookup keeps the graphics functions from being registered again when an earlier test
        // in the process has already done it.
        if (!Function_Find("tile_add", &id)) InitGraphicsFunctions();
        m_saved = Run_Room;
        Run_Room = &m_room;
    }
    void TearDown() override
    {
        // m_room dies with the fixture, so the global must stop pointing at it here.
        Run_Room = m_saved;
        FunctionTest::TearDown();
    }
    // A background tile of w x h at (x, y); its id.
    int Add(float x, float y, int w, int h, float depth)
    {
        // Value-initialised, so the fields not set below are zero.
        RoomTile t{};
        t.x = x;
        t.y = y;
        t.width = w;
        t.height = h;
        t.depth = depth;
        t.xscale = t.yscale = 1.0f;
        t.alpha = 1.0f;
        t.visible = true;
        // AddTile gives an index into m_pTiles; the script functions take the tile's id, so that
        // is what gets returned.
        const int index = m_room.AddTile(t);
        return m_room.m_pTiles[index].id;
    }
    std::string Id(int id) { return std::to_string(id); }

    CRoom m_room;
    CRoom* m_saved = nullptr;
};
} // namespace

TEST_F(TileFunctions, FindExcludesTheRightEdgeWhileDeleteAtIncludesIt)
{
    // The tile covers x from 0 up to 32. Finding at 31 hits and at 32 misses, yet the delete at 32
    // removes it.
    const int id = Add(0, 0, 32, 32, 0);
    EXPECT_EQ(Number("return tile_find(31, 10, false);"), id);
    EXPECT_EQ(Number("return tile_find(32, 10, false);"), -1.0);
    EXPECT_EQ(Number("return tile_find(10, 10, true);"), -1.0); // depth 0 is a background tile
    Number("tile_delete_at(32, 10, true);");                    // ... yet deleted from either side
    EXPECT_EQ(Number("return tile_exists(" + Id(id) + ");"), 0.0);
    EXPECT_EQ(m_room.GetTileCount(), 0);
}

TEST_F(TileFunctions, ListsOfIdsAndPlaces)
{
    // No tiles: the real 0, not an array.
    EXPECT_EQ(Number("var a; a = tile_get_ids_at_depth(5); return is_real(a) + 10 * is_array(a);"), 1.0);
    // a and c share depth 5 with b between them, so a list for that depth has to skip a tile.
    const int a = Add(0, 0, 16, 16, 5), b = Add(20, 0, 16, 16, -3), c = Add(40, 0, 16, 16, 5);
    EXPECT_EQ(Text("var a; a = tile_get_ids_at_depth(5); return string(a[0]) + ',' + string(a[1]);"),
              Id(a) + "," + Id(c));
    // With tiles in the room but none at the depth, the result is an array holding a single 0,
    // unlike the plain 0 of a room without tiles.
    EXPECT_EQ(
        Text("var a; a = tile_get_ids_at_depth(7); return string(array_length_1d(a)) + ':' + string(a[0]);"),
        "1:0");
    // A new depth keeps the tile's place in the room.
    Number("tile_set_depth(" + Id(a) + ", 9);");
    EXPECT_EQ(Text("var a; a = tile_get_ids(); return string(a[0]) + ',' + string(a[1]) + ',' + string(a[2]);"),
              Id(a) + "," + Id(b) + "," + Id(c));
    // Valid indices are 0 to 2; each of these two misses gives -1.
    EXPECT_EQ(Number("return tile_get_id(-1) + tile_get_id(3);"), -2.0);
    EXPECT_EQ(Number("return tile_get_id(1);"), b);
    EXPECT_EQ(Reported(), "");
    // A text is refused even when it holds a number.
    Number("tile_get_id('1');");
    EXPECT_NE(Reported().find("Incorrect argument type"), std::string::npos);
    Number("tile_get_ids_at_depth('5');");
    EXPECT_NE(Reported().find("Incorrect arguments"), std::string::npos);
}

TEST_F(TileFunctions, LayersAndSingleTileChanges)
{
    // a and b overlap at depth 5; c lies exactly on a but at depth 6, so it shows whether a layer
    // call touches other depths.
    const int a = Add(0, 0, 16, 16, 5), b = Add(8, 8, 16, 16, 5), c = Add(0, 0, 16, 16, 6);
    Number("tile_layer_hide(5);");
    EXPECT_EQ(Number("return tile_get_visible(" + Id(a) + ") + tile_get_visible(" + Id(b) + ");"), 0.0);
    EXPECT_EQ(Number("return tile_get_visible(" + Id(c) + ");"), 1.0);
    Number("tile_layer_show(5);");
    EXPECT_EQ(Number("return tile_get_visible(" + Id(b) + ");"), 1.0);
    // Both contain (12, 12); b's centre (16, 16) is nearer than a's (8, 8)? Equal: the first wins.
    EXPECT_EQ(Number("return tile_layer_find(5, 12, 12);"), a);
    // Both contain (15, 15), but b's centre is 1 away on each axis and a's is 7.
    EXPECT_EQ(Number("return tile_layer_find(5, 15, 15);"), b);
    Number("tile_layer_shift(5, 100, 0);");
    EXPECT_EQ(Number("return tile_get_x(" + Id(b) + ");"), 108.0);
    Number("tile_set_scale(" + Id(c) + ", 2, 0.5); tile_set_blend(" + Id(c) + ", 255); tile_set_alpha(" +
           Id(c) + ", 1.5); tile_set_region(" + Id(c) + ", 1, 2, 3, 4);");
    // The values run together as 2, 0.50, 255, 1.50, 1 and 4; the alpha of 1.5 is kept, not
    // limited to 1.
    EXPECT_EQ(
        Text("var t; t = " + Id(c) +
             "; return string(tile_get_xscale(t)) + string(tile_get_yscale(t)) + string(tile_get_blend(t)) + "
             "string(tile_get_alpha(t)) + string(tile_get_left(t)) + string(tile_get_height(t));"),
        "20.502551.5014");
    Number("tile_layer_depth(5, 7);");
    EXPECT_EQ(Number("return tile_get_depth(" + Id(a) + ");"), 7.0);
    // a and b have just moved to depth 7, so both go and only c remains.
    Number("tile_layer_delete(7);");
    EXPECT_EQ(Number("return tile_get_count();"), 1.0);

    EXPECT_EQ(Number("return tile_get_x(12345);"), 0.0);
    EXPECT_NE(Reported().find("Tile does not exist."), std::string::npos);
    EXPECT_EQ(Number("return tile_add(54321, 0, 0, 16, 16, 0, 0, 0);"), -1.0);
    EXPECT_NE(Reported().find("Background does not exist."), std::string::npos);
    // The refused tile_add left nothing behind in the room.
    EXPECT_EQ(m_room.GetTileCount(), 1);
}
