/*
 * Exercises rooms while they run: building one from a resource room, adding, deactivating and
 * removing instances, scrolling, copying, saving and loading. Room_CopyFrom is the centre of it:
 * with its last argument true it makes instances and tiles from the source's entry records, with
 * false it copies the source's live ones. Instances live in a room's active or deactivated list
 * and also in a global id table, and the tests follow them through both. Id counters, objects and
 * instances are global, so the fixture sets and clears them around each test.
 */
#include "Object/Object_Class.h"
#include "Object/Object_Instance.h"
#include "Object/Object_Physics.h"
#include "Physics/Physics_World.h"
#include "Room/Room_Class.h"
#include "Room/Room_Entry.h"
#include "Room/Room_Table.h"
#include "support/Support_Buffer.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
// Gives each test two objects, back at depth 10 and front at depth 0, and an empty resource room
// with its own entry. The counters are set so that the next instance is 100001 and the next tile
// 10000001. TearDown deletes instances before objects, because objects keep lists of their
// instances.
class RunningRoom : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        Room_SetLastInstanceId(100000);
        Room_SetLastTileId(10000000);
        back = Object_Add();
        front = Object_Add();
        Object_Find(back)->m_depth = 10;
        Object_Find(front)->m_depth = 0;
        resource.CreateOwnEntry();
    }
    void TearDown() override
    {
        resource.Free();
        Room_FreeAll();
        Instance_DeleteAll();
        Object_FreeAll();
    }

    // Appends a plain record to the resource's entry: no creation code, scale 1, and an id chosen
    // by the caller instead of taken from the counter. The returned reference lets a test change
    // one field more.
    RoomInstanceEntry& AddRecord(int x, int y, int object, int id, uint32_t colour = 0xFFFFFFFF)
    {
        RoomInstanceEntry* e = RoomEntry_AppendInstance(resource.m_pEntry);
        e->x = x;
        e->y = y;
        e->objectIndex = object;
        e->id = id;
        e->creationCode = -1;
        e->xscale = 1;
        e->yscale = 1;
        e->colour = colour;
        return *e;
    }

    // Reads the ids in list order, so a comparison checks the order as well as the members.
    static std::vector<int> ActiveIds(const CRoom& room)
    {
        std::vector<int> ids;
        for (CInstance* i = room.m_Active.m_pFirst; i != nullptr; i = i->i_next)
            ids.push_back(i->i_id);
        return ids;
    }
    // These are the ids noted while a room was built, in the order of creation. With a count of 0
    // the result is empty even when the pointer is null.
    static std::vector<int> CreatedIds(const CRoom& room)
    {
        return std::vector<int>(room.m_pCreatedIds, room.m_pCreatedIds + room.m_createdIdCount);
    }

    int back = 0, front = 0;
    CRoom resource;
};
} // namespace

// Building the same room again must give the same instances, since the ids come from the records.
// The list of created ids keeps the entry order, while the active list is sorted by rising depth:
// front's 100003 comes first, then back's 100005 and 100004, which share a depth and keep their
// entry order.
TEST_F(RunningRoom, BuildingTwiceGivesTheSameIdsInEntryOrder)
{
    AddRecord(0, 0, back, 100005);
    // The top byte is the alpha and the rest the blend: 0x80 gives 128/255, about 0.502, and
    // 0xFF0000 remains.
    AddRecord(0, 0, front, 100003, 0x80FF0000);
    AddRecord(0, 0, -1, 100009); // makes nothing
    AddRecord(7, 8, back, 100004).xscale = 2;
    for (int visit = 0; visit < 2; ++visit)
    {
        CRoom* room = new CRoom();
        Room_CopyFrom(room, &resource, true);
        EXPECT_EQ(CreatedIds(*room), (std::vector<int>{100005, 100003, 100004}));
        EXPECT_EQ(ActiveIds(*room), (std::vector<int>{100003, 100005, 100004})); // by depth
        CInstance* tinted = Instance_Find(100003);
        ASSERT_NE(tinted, nullptr);
        EXPECT_EQ(tinted->i_imageblend, 0xFF0000);
        EXPECT_FLOAT_EQ(tinted->i_imagealpha, (float)(128 / 255.0));
        CInstance* scaled = Instance_Find(100004);
        EXPECT_EQ(scaled->i_x, 7.0f);
        EXPECT_EQ(scaled->i_imagescalex, 2.0f);
        EXPECT_EQ(Instance_Find(100009), nullptr);
        // The built room shares the resource's entry. Deleting the room must leave the entry
        // alone, because the second visit builds from it again.
        EXPECT_EQ(room->m_pEntry, resource.m_pEntry);
        // Takes the room's instances out of the id table, which frees their ids for the next
        // visit.
        delete room;
        EXPECT_EQ(Instance_Find(100005), nullptr);
    }
}

// Shows that the flag alone decides where tiles come from, with no falling back from one source to
// the other. The first part gives the resource a live tile but an entry without tiles, the second
// copies the live tile, the third builds from an entry tile.
TEST_F(RunningRoom, TilesComeFromTheEntryOrFromTheSource)
{
    // A loaded entry without a tile list gives no tiles, even when the source has some.
    RoomEntry* bare = RoomEntry_New();
    resource.m_pEntry = bare;
    RoomTile t{};
    t.width = t.height = 8;
    t.xscale = t.yscale = 1;
    resource.AddTile(t);
    int sourceId = resource.m_pTiles[0].id;
    CRoom built;
    Room_CopyFrom(&built, &resource, true);
    EXPECT_EQ(built.GetTileCount(), 0);

    // Without the flag the source's tiles are copied, ids included.
    CRoom copied;
    Room_CopyFrom(&copied, &resource, false);
    ASSERT_EQ(copied.GetTileCount(), 1);
    // The copy is sized to the tiles it takes and has no spare capacity.
    EXPECT_EQ(copied.m_tileCapacity, 1);
    EXPECT_EQ(copied.m_pTiles[0].id, sourceId);

    // Entry tiles: blend and alpha from the colour word, visible.
    resource.CreateOwnEntry();
    // The colour word splits as it does for instances: 0x40 gives alpha 64/255, about 0.251, and
    // 0x112233 is the blend. The id is the next one from the tile counter.
    int id = resource.AddEntryTile(2, 1, 2, 16, 16, 40, 50, -5, 2.0, 0.5, 0x40112233);
    EXPECT_EQ(id, Room_GetLastTileId());
    CRoom fromEntry;
    Room_CopyFrom(&fromEntry, &resource, true);
    ASSERT_EQ(fromEntry.GetTileCount(), 1);
    const RoomTile& e = fromEntry.m_pTiles[0];
    EXPECT_EQ(e.id, id);
    EXPECT_EQ(e.x, 40.0f);
    EXPECT_EQ(e.depth, -5.0f);
    EXPECT_EQ(e.blend, 0x112233u);
    EXPECT_FLOAT_EQ(e.alpha, (float)(0x40 / 255.0));
    EXPECT_TRUE(e.visible);
}

// Adding to the entry changes what later builds make, not what exists now: the id is reserved at
// once, but looking it up gives null until a room is built.
TEST_F(RunningRoom, EntryInstanceIdIsGivenAtOnceAndUsedAtTheNextBuild)
{
    int id = resource.AddEntryInstance(12.9, -3.7, front);
    EXPECT_EQ(id, 100001);
    EXPECT_EQ(Room_GetLastInstanceId(), 100001);
    EXPECT_EQ(Instance_Find(id), nullptr);
    const RoomInstanceEntry& e = resource.m_pEntry->instances[0];
    // Positions are cut toward zero and not rounded down: 12.9 becomes 12 and -3.7 becomes -3.
    EXPECT_EQ(e.x, 12);
    EXPECT_EQ(e.y, -3);
    EXPECT_EQ(e.colour, 0xFFFFFFFFu);
    CRoom room;
    Room_CopyFrom(&room, &resource, true);
    EXPECT_NE(Instance_Find(id), nullptr);
}

TEST_F(RunningRoom, AddedInstancesTakeNextIdsAndDepthOrder)
{
    CRoom room;
    CInstance* a = room.AddInstance(0, 0, back);
    CInstance* b = room.AddInstance(0, 0, front);
    CInstance* c = room.AddInstance(0, 0, back);
    EXPECT_EQ(a->i_id, 100001);
    EXPECT_EQ(c->i_id, 100003);
    // Front's instance goes ahead of both others through its lower depth, although it was made
    // second. Equal depths keep the order of creation.
    EXPECT_EQ(ActiveIds(room), (std::vector<int>{b->i_id, a->i_id, c->i_id}));
    EXPECT_EQ(Instance_Find(b->i_id), b);
}

// Setting i_deactivated moves nothing by itself. ApplyActivationChanges compares the flag with the
// list the instance is in and moves it when they disagree.
TEST_F(RunningRoom, ActivationChangesFollowTheFlagsOnly)
{
    CRoom room;
    CInstance* a = room.AddInstance(0, 0, back);
    CInstance* b = room.AddInstance(0, 0, front);
    CObject* backObject = Object_Find(back);
    ASSERT_EQ(backObject->m_Instances.m_Count, 1);

    a->i_deactivated = true;
    room.ApplyActivationChanges();
    EXPECT_EQ(room.m_Deactive.m_pFirst, a);
    EXPECT_EQ(room.m_Active.m_Count, 1);
    // A deactivated instance also leaves its object's list, so walks over an object's instances do
    // not meet it.
    EXPECT_EQ(backObject->m_Instances.m_Count, 0);
    EXPECT_EQ(Instance_Find(a->i_id), a); // stays in the id table

    // Reactivated and deactivated again before the next call: stays deactivated.
    a->i_deactivated = false;
    // Two changes cancel out, since just the flag's state at the time of the call counts.
    a->i_deactivated = true;
    room.ApplyActivationChanges();
    EXPECT_EQ(room.m_Deactive.m_Count, 1);

    a->i_deactivated = false;
    room.ApplyActivationChanges();
    EXPECT_EQ(room.m_Deactive.m_Count, 0);
    // Coming back, the instance is placed by depth again, behind front's instance, and rejoins its
    // object's list.
    EXPECT_EQ(ActiveIds(room), (std::vector<int>{b->i_id, a->i_id}));
    EXPECT_EQ(backObject->m_Instances.m_Count, 1);
}

// Removal deletes marked instances from the active list and leaves marked ones in the deactivated
// list. The second half covers an instance whose flag and list disagree at that moment.
TEST_F(RunningRoom, RemovingMarkedInstances)
{
    CRoom room;
    CInstance* a = room.AddInstance(0, 0, back);
    CInstance* b = room.AddInstance(0, 0, front);
    CInstance* c = room.AddInstance(0, 0, back);
    // The ids are read now because removal deletes the instances, after which a and c must not be
    // dereferenced.
    int idA = a->i_id, idC = c->i_id;
    b->i_deactivated = true;
    room.ApplyActivationChanges();
    b->i_marked = true; // deactivated and marked: left where it is
    a->i_marked = true;
    // Puts the instance in the global list of pending depth changes. Removal must take it out, or
    // that list would hold a pointer to a deleted instance.
    PtrArray_AddUnique(&g_InstanceChangeDepth, a);
    room.RemoveMarkedInstances();
    EXPECT_EQ(Instance_Find(idA), nullptr);
    EXPECT_EQ(PtrArray_IndexOf(&g_InstanceChangeDepth, a), -1);
    EXPECT_EQ(room.m_Deactive.m_pFirst, b);
    EXPECT_EQ(ActiveIds(room), (std::vector<int>{idC}));

    // Deactivated and destroyed in the same step, before the move to the
    // deactivated list: it is taken out of the list it is really in.
    c->i_deactivated = true;
    c->i_marked = true;
    room.RemoveMarkedInstances();
    EXPECT_EQ(room.m_Active.m_Count, 0);
    // The one left is b: c was never moved here, although its flag was set.
    EXPECT_EQ(room.m_Deactive.m_Count, 1);
    EXPECT_EQ(Instance_Find(idC), nullptr);
    PtrArray_Clear(&g_InstanceChangeDepth);
}

// Copies a live room with the flag false. Each list is carried over into the same list of the
// copy, as new instances that keep their ids and positions.
TEST_F(RunningRoom, CopyCarriesActiveAndDeactivatedInstances)
{
    CRoom source;
    source.m_pPhysicsWorld = new CPhysicsWorldB2(0.5f, 30);
    source.m_pPhysicsWorld->SetGravity(1, 2);
    CInstance* a = source.AddInstance(3, 4, back);
    CInstance* b = source.AddInstance(5, 6, front);
    b->i_deactivated = true;
    source.ApplyActivationChanges();
    CRoom copy;
    Room_CopyFrom(&copy, &source, false);
    ASSERT_EQ(copy.m_Active.m_Count, 1);
    ASSERT_EQ(copy.m_Deactive.m_Count, 1);
    EXPECT_EQ(copy.m_Active.m_pFirst->i_id, a->i_id);
    EXPECT_NE(copy.m_Active.m_pFirst, a);
    EXPECT_EQ(copy.m_Deactive.m_pFirst->i_x, 5.0f);
    EXPECT_EQ(copy.m_pCreatedIds, nullptr); // copies get no create event
    // The physics world is a new, empty one with the same settings.
    ASSERT_NE(copy.m_pPhysicsWorld, nullptr);
    EXPECT_NE(copy.m_pPhysicsWorld, source.m_pPhysicsWorld);
    EXPECT_EQ(copy.m_pPhysicsWorld->m_pixelToMetre, 0.5f);
    EXPECT_EQ(copy.m_pPhysicsWorld->GetGravity().y, 2.0f);
}

// Uses the first and the last layer to show that the loop reaches both ends. Neither is visible,
// so scrolling does not depend on that. Two steps give 2 * 1.5 = 3 and 2 * -2 = -4.
TEST_F(RunningRoom, ScrollingMovesEveryLayer)
{
    CRoom room;
    room.m_Backgrounds[0].hspeed = 1.5f;
    room.m_Backgrounds[7].vspeed = -2.0f;
    room.ScrollBackgrounds();
    room.ScrollBackgrounds();
    EXPECT_EQ(room.m_Backgrounds[0].x, 3.0f);
    EXPECT_EQ(room.m_Backgrounds[7].y, -4.0f);
}

// Fills a room with values away from the defaults, saves it, loads it into a new room and saves
// that again. Equal bytes cover saved fields that are not checked one by one, but cannot show what
// saving itself drops.
TEST_F(RunningRoom, SavedRecordRoundTripsByteForByte)
{
    CRoom room;
    room.SetCaption("Saved");
    room.m_speed = 45;
    room.m_persistent = true;
    room.m_colour = 0x102030;
    room.m_Backgrounds[2].visible = true;
    room.m_Backgrounds[2].x = 12.25f;
    room.m_Backgrounds[2].alpha = 0.5f;
    room.m_enableViews = true;
    room.m_Views[1].visible = true;
    room.m_Views[1].viewX = 10.75f;
    room.m_Views[1].angle = 30.0f;
    room.m_Views[1].surfaceId = 3;
    RoomTile t{};
    t.x = 1.5f;
    t.width = 16;
    t.height = 8;
    t.depth = 4.0f;
    t.xscale = t.yscale = 1;
    t.blend = 0xABCDEF;
    t.alpha = 0.25f;
    t.visible = true;
    room.AddTile(t);
    // The same tile is added twice, and each copy takes its own id from the counter.
    room.AddTile(t);
    CInstance* a = room.AddInstance(10, 20, back);
    room.AddInstance(30, 40, front);
    // Leaves one instance in each list, so that both are saved and must come back in the right
    // one.
    a->i_deactivated = true;
    room.ApplyActivationChanges();

    TestBuffer first;
    room.Save(&first);
    std::vector<unsigned char> saved = first.Bytes();

    int32_t lastTile = Room_GetLastTileId();
    first.Rewind();
    CRoom loaded;
    ASSERT_TRUE(loaded.Load(&first, false));
    EXPECT_EQ(Room_GetLastTileId(), lastTile); // loading uses up no tile ids
    // The view position is saved as a whole number, so 10.75 returns as 10. The second save still
    // matches because 10 is written the same way.
    EXPECT_EQ(loaded.m_Views[1].viewX, 10.0f);
    EXPECT_STREQ(loaded.m_pCaption, "Saved");
    ASSERT_EQ(loaded.GetTileCount(), 2);
    EXPECT_EQ(loaded.m_pTiles[1].id, room.m_pTiles[1].id);
    EXPECT_EQ(loaded.m_Active.m_Count, 1);
    EXPECT_EQ(loaded.m_Deactive.m_Count, 1);
    EXPECT_EQ(loaded.m_pCreationCode, nullptr);

    TestBuffer second;
    loaded.Save(&second);
    EXPECT_EQ(second.Bytes(), saved);

    // A record cut short anywhere fails cleanly.
    for (size_t cut : {size_t(0), size_t(3), size_t(40), saved.size() / 2, saved.size() - 1})
    {
        TestBuffer truncated;
        truncated.SetBytes(std::vector<unsigned char>(saved.begin(), saved.begin() + cut));
        CRoom partial;
        EXPECT_FALSE(partial.Load(&truncated, false)) << cut;
    }
}
