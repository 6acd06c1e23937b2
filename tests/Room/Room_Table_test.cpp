/*
 * Checks the global room table: its play order, lookup by index and name, and the ways a room is
 * added, duplicated or assigned. Tests fill the table through MakeRooms, set an order where they
 * need one, and then query by index. The table is shared by all of them, so the fixture empties it
 * after each test. Duplicating and assigning build rooms from a source's entry, which is why the
 * helper gives every room an entry of its own.
 */
#include "Object/Object_Class.h"
#include "Object/Object_Instance.h"
#include "Platform/Platform_Memory.h"
#include "Room/Room_Class.h"
#include "Room/Room_Entry.h"
#include "Room/Room_Load.h"
#include "Room/Room_Table.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace
{
void SetOrder(std::vector<int32_t> order)
{
    // The count is in entries, not bytes: {3, 1, 2} passes 3 for 12 bytes of data.
    Room_SetOrder(reinterpret_cast<const uint8_t*>(order.data()), (int)order.size());
}

// A table of count rooms named rm0, rm1, ...
void MakeRooms(int count)
{
    Room_TableResize(count);
    for (int i = 0; i < count; ++i)
    {
        CRoom* room = new CRoom();
        std::string name = "rm" + std::to_string(i);
        room->SetName(name.c_str());
        room->CreateOwnEntry();
        // The table holds the room from here on; Room_FreeAll in TearDown releases it, so there is
        // no delete in the tests.
        Room_TableSet(i, room, name.c_str());
    }
}

class RoomTable : public ::testing::Test
{
  protected:
    void TearDown() override
    {
        Room_FreeAll();
        Object_FreeAll();
    }
};
} // namespace

TEST_F(RoomTable, PreviousAndNextWalkTheOrder)
{
    MakeRooms(4);
    SetOrder({3, 1, 2});
    EXPECT_EQ(Room_First(), 3);
    EXPECT_EQ(Room_Last(), 2);
    // Neighbours follow the order 3, 1, 2 and not the index, so room 1 lies between 3 and 2.
    EXPECT_EQ(Room_Previous(1), 3);
    EXPECT_EQ(Room_Next(1), 2);
    EXPECT_EQ(Room_Previous(3), -1);
    EXPECT_EQ(Room_Next(2), -1);
    // The new room gets index 4 in the table but no place in the order, so it has no neighbour on
    // either side.
    int added = Room_Add();
    EXPECT_EQ(Room_Previous(added), -1);
    EXPECT_EQ(Room_Next(added), -1);

    SetOrder({2});
    EXPECT_EQ(Room_Previous(2), -1);
    EXPECT_EQ(Room_Next(2), -1);

    // An empty order gives no room index at all.
    SetOrder({});
    EXPECT_EQ(Room_First(), -1);
    EXPECT_EQ(Room_Last(), -1);
}

TEST_F(RoomTable, AddNamesTheNewRoomByItsIndex)
{
    MakeRooms(5);
    // Rooms 0 to 4 exist, so the next free index is 5, and the generated name carries it.
    EXPECT_EQ(Room_Add(), 5);
    EXPECT_STREQ(Room_GetName(5), "__newroom5");
    EXPECT_EQ(Room_FindByName("__newroom5"), 5);
    // Name lookup is case-sensitive.
    EXPECT_EQ(Room_FindByName("__NewRoom5"), -1);
    CRoom* room = Room_Get(5);
    ASSERT_NE(room, nullptr);
    EXPECT_EQ(room->m_width, 640);
    ASSERT_NE(room->m_pEntry, nullptr);
    EXPECT_TRUE(room->m_pEntry->hasInstances);
    EXPECT_EQ(room->m_pEntry->instanceCount, 0);
}

TEST_F(RoomTable, BadIndicesGiveNoValidResult)
{
    MakeRooms(2);
    // Slot 1 is now in range but empty, a different case from -1 and 2, which are out of range.
    // The table still counts two slots.
    Room_TableSet(1, nullptr, nullptr);
    EXPECT_EQ(Room_Duplicate(1), -1);
    EXPECT_EQ(Room_Duplicate(-1), -1);
    EXPECT_EQ(Room_Duplicate(2), -1);
    // The destination comes first: here the empty slot 1 is the source, and in the next call index
    // 5 is a missing destination.
    EXPECT_FALSE(Room_Assign(0, 1));
    EXPECT_FALSE(Room_Assign(5, 0));
    EXPECT_EQ(Room_Get(-1), nullptr);
    EXPECT_EQ(Room_Get(2), nullptr);
    EXPECT_STREQ(Room_GetName(7), "<undefined>");
    EXPECT_EQ(Room_Count(), 2);
}

TEST_F(RoomTable, DuplicateBuildsFromTheSourceEntryAndOwnsAnEmptyOne)
{
    int object = Object_Add();
    MakeRooms(1);
    CRoom* source = Room_Get(0);
    source->m_width = 1000;
    source->SetCaption("cap");
    // Written to the source's entry, which is what Room_Duplicate builds the copy's instance from.
    source->AddEntryInstance(5, 6, object);
    int dup = Room_Duplicate(0);
    ASSERT_EQ(dup, 1);
    EXPECT_STREQ(Room_GetName(1), "__newroom1");
    CRoom* copy = Room_Get(1);
    EXPECT_EQ(copy->m_width, 1000);
    EXPECT_STREQ(copy->m_pCaption, "cap");
    EXPECT_TRUE(copy->m_ownsEntry);
    EXPECT_NE(copy->m_pEntry, source->m_pEntry);
    // The placed instance lives in the copy's active list, while the copy's own entry stays empty.
    EXPECT_EQ(copy->m_pEntry->instanceCount, 0);
    ASSERT_EQ(copy->m_Active.m_Count, 1);
    CInstance* held = copy->m_Active.m_pFirst;
    EXPECT_EQ(held->i_x, 5.0f);
    EXPECT_EQ(copy->m_createdIdCount, 1);
    // A resource's instances are not among the live ones until a visit builds them.
    EXPECT_EQ(Instance_Find(held->i_id), nullptr);
    EXPECT_EQ(Object_Find(object)->m_Instances.m_Count, 0);
    CRoom running;
    Room_CopyFrom(&running, copy, true);
    ASSERT_EQ(running.m_Active.m_Count, 1);
    // The visit builds a separate live instance under the same id, and that one is found by id and
    // counted by its object.
    EXPECT_EQ(Instance_Find(held->i_id), running.m_Active.m_pFirst);
    EXPECT_EQ(Object_Find(object)->m_Instances.m_Count, 1);
}

TEST_F(RoomTable, AssignReplacesAndFreesTheDestination)
{
    MakeRooms(2);
    Room_Get(1)->m_speed = 99;
    Room_Get(1)->AddEntryTile(0, 0, 0, 16, 16, 32, 48, 5, 1, 1, 0xFFFFFFFF);
    ASSERT_TRUE(Room_Assign(0, 1));
    // Fetched after the assign because the old room 0 has been freed; a pointer taken earlier
    // would dangle.
    CRoom* room = Room_Get(0);
    EXPECT_EQ(room->m_speed, 99);
    EXPECT_EQ(room->m_pEntry, Room_Get(1)->m_pEntry); // shares the source's entry
    ASSERT_EQ(room->GetTileCount(), 1);
    EXPECT_EQ(room->m_pTiles[0].x, 32.0f);
    // The name belongs to the destination slot and survives the replacement.
    EXPECT_STREQ(Room_GetName(0), "rm0");

    // Assigning again and again does not pile up rooms: each replaced one is freed.
    int64_t blocks = MemoryManager::BlocksInUse();
    // The baseline was taken after a first assign, so each round swaps one room for an equal one
    // and the block count must come out level.
    for (int i = 0; i < 50; ++i)
        ASSERT_TRUE(Room_Assign(0, 1));
    EXPECT_EQ(MemoryManager::BlocksInUse(), blocks);

    // A room assigned onto itself keeps its settings.
    ASSERT_TRUE(Room_Assign(1, 1));
    EXPECT_EQ(Room_Get(1)->m_speed, 99);
}
