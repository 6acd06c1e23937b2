// The older stream form of a room (hand-written records) and the test that
// tells whether an address lies in the loaded game data file.
#include "Object/Object_Class.h"
#include "Object/Object_Instance.h"
#include "Platform/Platform_Memory.h"
#include "Room/Room_Class.h"
#include "Room/Room_Table.h"
#include "Run/Run_GameFile.h"
#include "support/Support_Console.h"
#include "support/Support_StreamBytes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace zktest;

namespace
{
// Each test shares one room plus two objects whose depths, 0 and 10, decide where their instances
// land in the active list.
class RoomStream : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        front = Object_Add();
        back = Object_Add();
        Object_Find(front)->m_depth = 0;
        Object_Find(back)->m_depth = 10;
    }
    void TearDown() override
    {
        // The room gives up its contents first, while the objects its instances were built from
        // still exist; the object table goes last.
        room.Free();
        Room_FreeAll();
        Instance_DeleteAll();
        Object_FreeAll();
    }
    bool Load(const std::vector<uint8_t>& b)
    {
        // Every call loads into the same member room, so a second load in one test meets whatever
        // the first one left there.
        return LoadStreamBytes(b, [&](CStream* s) { return room.LoadFromStream(s); });
    }
    std::vector<int> ActiveIds() const
    {
        std::vector<int> ids;
        for (CInstance* i = room.m_Active.m_pFirst; i != nullptr; i = i->i_next)
            ids.push_back(i->i_id);
        return ids;
    }

    CRoom room;
    int front = -1, back = -1;
};

StreamBytes Header(int32_t version = 541)
{
    StreamBytes s;
    s.I(version).S("Level one").I(320).I(200).I(60).I(1).I(0x102030).I(0).S("x = 1;");
    return s;
}

StreamBytes Body(int front, int back)
{
    // A count leads the backgrounds, instances and tiles; the views carry an enable flag before
    // theirs. An instance is x, y, object, id and code text, so the first one sits at (30, 40)
    // with id 100002.
    StreamBytes s;
    // One background: visible, foreground, index 3, at (5, 6), tiled across
    // only, speeds (1, 2), not stretched.
    s.I(1).I(1).I(1).I(3).I(5).I(6).I(1).I(0).I(1).I(2).I(0);
    // Views enabled, one view following no object.
    s.I(1).I(1).I(1).I(10).I(20).I(300).I(180).I(0).I(0).I(640).I(360).I(16).I(24).I(4).I(-1).I(-1);
    // Two instances, the deeper one first; the active list ascends by depth.
    s.I(2).I(30).I(40).I(back).I(100002).S("").I(10).I(20).I(front).I(100001).S("y = 2;");
    // One tile.
    s.I(1).I(8).I(16).I(3).I(32).I(0).I(16).I(16).I(1000).I(10000001);
    return s;
}
} // namespace

TEST_F(RoomStream, ReadsAHandWrittenRoom)
{
    StreamBytes all = Header();
    all.Add(Body(front, back));
    ASSERT_TRUE(Load(all.b));
    EXPECT_STREQ(room.m_pCaption, "Level one");
    EXPECT_EQ(room.m_width, 320);
    EXPECT_EQ(room.m_height, 200);
    EXPECT_EQ(room.m_speed, 60);
    EXPECT_TRUE(room.m_persistent);
    EXPECT_EQ(room.m_colour, 0x102030u);
    EXPECT_FALSE(room.m_showColour);
    EXPECT_STREQ(room.m_pCreationCodeText, "x = 1;");
    EXPECT_NE(room.m_pCreationCode, nullptr);
    EXPECT_FALSE(room.m_physicsWorld);

    const RoomBackground& b = room.m_Backgrounds[0];
    EXPECT_TRUE(b.visible && b.foreground && b.htiled);
    EXPECT_FALSE(b.vtiled);
    EXPECT_EQ(b.index, 3);
    EXPECT_EQ(b.x, 5.0f);
    EXPECT_EQ(b.vspeed, 2.0f);
    // The background record holds no blend value, so this is the default the room fills in.
    EXPECT_EQ(b.blend, 0xFFFFFFu);
    EXPECT_FALSE(room.m_Backgrounds[1].visible);

    EXPECT_TRUE(room.m_enableViews);
    const RoomView& v = room.m_Views[0];
    EXPECT_EQ(v.viewX, 10.0f);
    EXPECT_EQ(v.viewHeight, 180.0f);
    EXPECT_EQ(v.portWidth, 640);
    EXPECT_EQ(v.hborder, 16);
    EXPECT_EQ(v.vspeed, -1);
    EXPECT_EQ(v.followObject, -1);

    // The stream lists 100002 first, but its object has depth 10, so it sorts behind 100001 at
    // depth 0.
    EXPECT_EQ(ActiveIds(), (std::vector<int>{100001, 100002}));
    EXPECT_EQ(room.m_Active.m_pLast->i_x, 30.0f);
    EXPECT_EQ(Instance_Find(100001), nullptr); // not registered by id

    ASSERT_EQ(room.GetTileCount(), 1);
    const RoomTile& t = room.m_pTiles[0];
    EXPECT_EQ(t.x, 8.0f);
    EXPECT_EQ(t.left, 32);
    EXPECT_EQ(t.depth, 1000.0f);
    EXPECT_EQ(t.id, 10000001);
    // A tile record ends with its depth and id; scale and visibility are not in the stream and
    // come from defaults.
    EXPECT_EQ(t.xscale, 1.0f);
    EXPECT_TRUE(t.visible);
}

TEST_F(RoomStream, BadStreamsLeaveTheRoomReset)
{
    StreamBytes good = Header();
    good.Add(Body(front, back));
    std::vector<uint8_t> truncated = good.b;
    // Drops the final word, the tile's id, so the failure comes after everything else has been
    // read.
    truncated.resize(truncated.size() - 4);
    StreamBytes captionPastEnd, hugeBackgrounds, hugeInstances, instanceTextPastEnd;
    // The caption claims 1000 bytes while a single word follows it.
    captionPastEnd.I(541).I(1000).I(0);
    hugeBackgrounds = Header();
    hugeBackgrounds.I(0x10000000).I(0);
    hugeInstances = Header();
    // No backgrounds, views disabled with a count of zero, then an instance count of 0x7fffffff
    // with one word left to back it.
    hugeInstances.I(0).I(0).I(0).I(0x7fffffff).I(0);
    instanceTextPastEnd = Header();
    // One instance at (0, 0) with id 5 claims 400 bytes of code text, but 16 bytes remain.
    instanceTextPastEnd.I(0).I(0).I(0).I(1).I(0).I(0).I(front).I(5).I(400).I(0).I(0).I(0).I(0);
    const std::vector<std::pair<const char*, std::vector<uint8_t>>> cases = {
        {"empty", {}},
        {"other version", Header(540).Add(Body(front, back)).b},
        {"truncated tiles", truncated},
        {"caption past the end", captionPastEnd.b},
        {"background count beyond the stream", hugeBackgrounds.b},
        {"instance count beyond the stream", hugeInstances.b},
        {"instance code past the end", instanceTextPastEnd.b},
    };
    ScopedDebugCapture quiet;
    for (const auto& [what, bytes] : cases)
    {
        // A good load comes before each bad one, so the checks below prove that old contents are
        // cleared rather than that an empty room stayed empty.
        ASSERT_TRUE(Load(good.b)) << what;
        EXPECT_FALSE(Load(bytes)) << what;
        EXPECT_EQ(room.m_pCaption, nullptr) << what;
        // 640 is the default width; the good stream had set 320.
        EXPECT_EQ(room.m_width, 640) << what;
        EXPECT_FALSE(room.m_Backgrounds[0].visible) << what;
        EXPECT_EQ(room.m_Active.m_pFirst, nullptr) << what;
        EXPECT_EQ(room.GetTileCount(), 0) << what;
        EXPECT_EQ(room.m_pCreationCodeText, nullptr) << what;
    }
}

TEST(GameFileContains, OnlyTheBytesOfTheLoadedFile)
{
    // A stack address lies outside any loaded file.
    int elsewhere = 0;
    EXPECT_FALSE(GameFile_Contains(&elsewhere));
    uint8_t* block = static_cast<uint8_t*>(ZK_ALLOC(16));
    GameFile_SetBlock(block, 16);
    EXPECT_TRUE(GameFile_Contains(block));
    EXPECT_TRUE(GameFile_Contains(block + 15));
    // The range is half-open: with 16 bytes, offsets 0 to 15 belong to the file and offset 16 does
    // not.
    EXPECT_FALSE(GameFile_Contains(block + 16));
    EXPECT_FALSE(GameFile_Contains(block - 1));
    EXPECT_FALSE(GameFile_Contains(nullptr));
    GameFile_Free();
    // The stale pointer is merely compared here, not read; freeing the file must also forget its
    // range.
    EXPECT_FALSE(GameFile_Contains(block));
}
