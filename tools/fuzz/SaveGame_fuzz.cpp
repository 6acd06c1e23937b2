// libFuzzer target: a saved game loaded into a running game (run state,
// global variables, kept rooms with their instances, virtual keys). A load
// either takes over whole or leaves the game as it was; the game is then
// torn down as the runner's shutdown does.
#include "Fuzz_Support.h"
#include "Buffer/Buffer_Standard.h"
#include "Object/Object_Instance.h"
#include "Room/Room_Class.h"
#include "Run/Run_Game.h"
#include "Run/Run_Save.h"
#include "Run/Run_State.h"
#include "Variable/Variable_List.h"

#include <cstring>

namespace
{
// A persistent room 0 with one active and one deactivated instance.
void BeginRun()
{
    Run_InitGlobals();
    Variable_Global_Init();
    Run_SetKeptRoomCount(1);
    CRoom* room = new CRoom();
    room->m_persistent = true;
    g_RunState.keptRooms[0] = room;
    g_RunState.roomIndex = 0;
    Run_Room = room;
    CInstance* active = new CInstance(10.0f, 20.0f, 100001, 0, false);
    room->m_Active.InsertByDepth(active);
    Instance_AddToHash(active);
    CInstance* sleeping = new CInstance(0.0f, 0.0f, 100002, 0, false);
    sleeping->i_deactivated = true;
    room->m_Deactive.Append(sleeping);
    Instance_AddToHash(sleeping);
}

void EndRun()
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
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::Quiet();
    fuzz::PreInit();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > 1 << 20) return 0;
    BeginRun();
    int index = Buffer_CreateOfKind((int)size, 1, 1);
    std::memcpy(Buffer_Get(index)->m_pData, data, size);
    if (Run_QueueLoadBuffer(index)) Run_DoQueuedLoad();
    Buffer_Delete(index);
    EndRun();
    return 0;
}
