// Saved games in the process: the queued load, the kept rooms with their
// deactivated instances, and damaged saved games.
#include "Run/Run_Game.h"
#include "Run/Run_Save.h"
#include "Run/Run_State.h"
#include "Buffer/Buffer_Standard.h"
#include "Object/Object_Instance.h"
#include "Room/Room_Class.h"
#include "Variable/Variable_List.h"
#include "Variable/Variable_Names.h"
#include "Platform/Platform_Memory.h"

#include <gtest/gtest.h>
#include <cstring>
#include <vector>

namespace
{
int LiveBuffers()
{
    int n = 0;
    for (int i = 0; i < 256; ++i)
        if (Buffer_Get(i) != nullptr) ++n;
    return n;
}

// A buffer holding only a run-state version word.
int VersionBuffer(int version)
{
    int index = Buffer_CreateOfKind(4, 1, 1);
    SValue v;
    Value_SetReal(&v, version);
    Buffer_Get(index)->Write(eBuffer_S32, &v);
    Buffer_Get(index)->Seek(0, 0);
    return index;
}

CInstance* NewInstance(int id, bool deactivated)
{
    CInstance* inst = new CInstance(10.0f, 20.0f, id, 0, false);
    inst->i_deactivated = deactivated;
    return inst;
}

// A running persistent room in slot 0 with one active and one deactivated instance.
class KeptRooms : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        Run_InitGlobals();
        Variable_Global_Init();
        Run_SetKeptRoomCount(1);
        CRoom* room = new CRoom();
        room->m_persistent = true;
        g_RunState.keptRooms[0] = room;
        g_RunState.roomIndex = 0;
        Run_Room = room;
        CInstance* active = NewInstance(100001, false);
        room->m_Active.InsertByDepth(active);
        Instance_AddToHash(active);
        CInstance* sleeping = NewInstance(100002, true);
        room->m_Deactive.Append(sleeping);
        Instance_AddToHash(sleeping);
    }
    void TearDown() override
    {
        for (int i = 0; i < g_RunState.keptRoomCount; ++i)
        {
            Run_Room = g_RunState.keptRooms[i];
            delete g_RunState.keptRooms[i];
            g_RunState.keptRooms[i] = nullptr;
        }
        Run_Room = nullptr;
        Run_SetKeptRoomCount(0);
        Run_FreeCarryList();
        Run_ClearQueuedLoad();
        Instance_DeleteAll();
        Run_FreeGlobals();
    }
};
} // namespace

TEST(SavedGame, TheFirstLoadQueuedInAStepWinsAndNoBufferLeaks)
{
    Run_InitGlobals();
    int before = LiveBuffers();
    int first = VersionBuffer(850);
    int second = VersionBuffer(849);
    EXPECT_TRUE(Run_QueueLoadBuffer(first));
    EXPECT_FALSE(Run_QueueLoadBuffer(second));
    EXPECT_FALSE(Run_QueueLoadBuffer(12345)); // no such buffer
    EXPECT_FALSE(Run_DoQueuedLoad());         // another version: refused
    EXPECT_EQ(g_RunState.lastLoadedSaveVersion, 850);
    EXPECT_FALSE(Run_DoQueuedLoad()); // nothing queued any more
    // The script's buffers stay the script's.
    EXPECT_NE(Buffer_Get(first), nullptr);
    EXPECT_NE(Buffer_Get(second), nullptr);
    Buffer_Delete(first);
    Buffer_Delete(second);

    // A buffer deleted by the script after queueing is not used.
    int gone = VersionBuffer(848);
    EXPECT_TRUE(Run_QueueLoadBuffer(gone));
    Buffer_Delete(gone);
    EXPECT_FALSE(Run_DoQueuedLoad());
    EXPECT_EQ(g_RunState.lastLoadedSaveVersion, 850);
    EXPECT_EQ(LiveBuffers(), before);
    Run_FreeGlobals();
}

TEST_F(KeptRooms, LoadAfterLeavingAPersistentRoomWithDeactivatedInstances)
{
    Buffer_Standard saved(0, 1, 1);
    Run_SaveGameToBuffer(&saved);

    // Leave the room: it stays kept with both instances, out of the id table.
    CRoom* kept = Run_Room;
    EndRoom(false);
    EXPECT_EQ(Run_Room, nullptr);
    ASSERT_EQ(g_RunState.keptRooms[0], kept);
    EXPECT_EQ(Instance_Find(100001), nullptr);
    EXPECT_EQ(Instance_Find(100002), nullptr);

    // Loading frees the kept room and its instances once each.
    int index = Buffer_CreateOfKind(saved.m_UsedSize, 1, 1);
    std::memcpy(Buffer_Get(index)->m_pData, saved.m_pData, static_cast<size_t>(saved.m_UsedSize));
    ASSERT_TRUE(Run_QueueLoadBuffer(index));
    ASSERT_TRUE(Run_DoQueuedLoad());
    Buffer_Delete(index);
    ASSERT_NE(Run_Room, nullptr);
    EXPECT_EQ(Run_Room, g_RunState.keptRooms[0]);
    ASSERT_NE(Run_Room->m_Active.m_pFirst, nullptr);
    EXPECT_EQ(Run_Room->m_Active.m_pFirst->i_id, 100001);
    ASSERT_NE(Run_Room->m_Deactive.m_pFirst, nullptr);
    EXPECT_EQ(Run_Room->m_Deactive.m_pFirst->i_id, 100002);
    EXPECT_EQ(Instance_Find(100001), Run_Room->m_Active.m_pFirst);
}

TEST_F(KeptRooms, ADamagedSavedGameLeavesTheGameAsItWas)
{
    SValue seven;
    Value_SetReal(&seven, 7);
    int id = Variable_AddUserName("saved_game_probe");
    Variable_Global_Set(id, ARRAY_INDEX_NONE, &seven);
    Buffer_Standard saved(0, 1, 1);
    Run_SaveGameToBuffer(&saved);
    std::vector<unsigned char> bytes(saved.m_pData, saved.m_pData + saved.m_UsedSize);

    SValue eight;
    Value_SetReal(&eight, 8);
    Variable_Global_Set(id, ARRAY_INDEX_NONE, &eight);
    g_RunState.score = 42;
    CRoom* room = Run_Room;
    CInstance* active = room->m_Active.m_pFirst;

    // Cut inside the rooms block and at the last byte: each load is refused whole.
    for (size_t cut : {bytes.size() - 600, bytes.size() - 1})
    {
        int index = Buffer_CreateOfKind(static_cast<int>(cut), 1, 1);
        std::memcpy(Buffer_Get(index)->m_pData, bytes.data(), cut);
        ASSERT_TRUE(Run_QueueLoadBuffer(index));
        EXPECT_FALSE(Run_DoQueuedLoad()) << cut;
        Buffer_Delete(index);
        EXPECT_EQ(g_RunState.score, 42) << cut;
        EXPECT_EQ(Run_Room, room);
        EXPECT_EQ(room->m_Active.m_pFirst, active);
        EXPECT_EQ(Instance_Find(100001), active);
        SValue g{};
        Variable_Global_Get(id, ARRAY_INDEX_NONE, &g);
        EXPECT_EQ(g.val, 8.0) << cut;
    }
}
