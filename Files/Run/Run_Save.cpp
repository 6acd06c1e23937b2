#include "Run/Run_Save.h"
#include "Run/Run_State.h"
#include "Buffer/Buffer_Reader.h"
#include "Buffer/Buffer_Standard.h"
#include "IO/IO_Input.h"
#include "Object/Object_Class.h"
#include "Object/Object_Instance.h"
#include "Room/Room_Class.h"
#include "Room/Room_Table.h"
#include "Variable/Variable_List.h"
#include "Graphics/Graphics_Services.h"
#include "Platform/Platform_Console.h"
#include "Platform/Platform_File.h"
#include "DS/DS_Services.h"
#include "Platform/Platform_Memory.h"
#include "Platform/Platform_Replace.h"

namespace
{
int g_queuedLoad = -1;    // buffer index of the queued load
int g_temporaryLoad = -1; // buffer made by a file load, deleted after the load

void WriteS32(IBuffer* b, double v)
{
    SValue s;
    Value_SetReal(&s, v);
    b->Write(eBuffer_S32, &s);
}

// The rooms block read aside.
struct LoadedRooms
{
    CRoom** slots = nullptr;
    int count = 0;
    int32_t lastInstanceId = 0;
    int32_t lastTileId = 0;

    void Discard()
    {
        for (int i = 0; i < count; ++i)
            delete slots[i];
        ZK_FREE(slots);
        slots = nullptr;
        count = 0;
    }
};

// Smallest stored form of a room record (its fixed fields), so that a slot
// count can be checked against the bytes left before anything is made.
constexpr int kMinSlotRecord = 4;

bool ReadRooms(IBuffer* b, LoadedRooms* out)
{
    BufferReader in(b);
    int32_t n = in.Count(kMinSlotRecord);
    out->lastInstanceId = in.S32();
    out->lastTileId = in.S32();
    if (!in.ok) return false;
    out->slots = n > 0 ? static_cast<CRoom**>(ZK_ALLOC(sizeof(CRoom*) * static_cast<size_t>(n))) : nullptr;
    out->count = n;
    for (int32_t i = 0; i < n; ++i)
    {
        int32_t present = in.S32();
        if (!in.ok) return false;
        if (present == 0) continue;
        CRoom* room = new CRoom();
        out->slots[i] = room;
        // Instances are registered when the rooms are taken over.
        if (!room->Load(b, false)) return false;
    }
    return true;
}

// Makes the rooms read aside the game's rooms. The old rooms go with their
// instances; each instance leaves the object lists and the id table as it goes,
// so nothing is freed twice.
void TakeRooms(LoadedRooms* loaded)
{
    RunState& r = g_RunState;
    Object_ClearAllInstanceLists();
    for (int i = 0; i < r.keptRoomCount; ++i)
    {
        CRoom* room = r.keptRooms[i];
        r.keptRooms[i] = nullptr;
        if (room == nullptr) continue;
        Run_Room = room;
        delete room;
    }
    Run_Room = nullptr;
    Run_SetKeptRoomCount(loaded->count);
    for (int i = 0; i < loaded->count; ++i)
        r.keptRooms[i] = loaded->slots[i];
    ZK_FREE(loaded->slots);
    loaded->slots = nullptr;
    loaded->count = 0;
    Room_SetLastInstanceId(loaded->lastInstanceId);
    Room_SetLastTileId(loaded->lastTileId);

    Run_Room = Run_GetKeptRoom(r.roomIndex);
    if (Run_Room != nullptr)
    {
        for (CInstance* inst = Run_Room->m_Active.m_pFirst; inst != nullptr; inst = inst->i_next)
        {
            if (inst->i_object != nullptr) inst->i_object->AddInstance(inst);
            if (Instance_Find(inst->i_id) != inst) Instance_AddToHash(inst);
        }
        for (CInstance* inst = Run_Room->m_Deactive.m_pFirst; inst != nullptr; inst = inst->i_next)
            if (Instance_Find(inst->i_id) != inst) Instance_AddToHash(inst);
    }
    Room_SetDisplaySize();
}

bool LoadAll(IBuffer* b)
{
    // The version word, looked at first to tell another version from damage.
    int32_t version = -1;
    if (BufferReader(b).Left() >= 4)
    {
        int32_t at = b->m_Pos;
        version = BufferReader(b).S32();
        b->m_Pos = at;
    }
    SavedRunState state;
    if (!Run_ReadState(b, &state))
    {
        if (version >= 0 && version != SAVE_GAME_VERSION)
            DebugConsole->Output("Game load failed: saved game version %d, expected %d\n",
                                 g_RunState.lastLoadedSaveVersion, SAVE_GAME_VERSION);
        else
            DebugConsole->Output("Game load failed: the saved game is damaged\n");
        return false;
    }
    // The globals as they are now, to put back when a later block is bad.
    Buffer_Standard globals(0, 1, 1);
    Variable_Global_Save(&globals);
    LoadedRooms rooms;
    bool ok = Variable_Global_Load(b);
    bool globalsChanged = ok;
    ok = ok && ReadRooms(b, &rooms);
    // The room the saved game is in must be one of its rooms, and its pending
    // request one the main loop knows: none, end, restart, load, quit, or a
    // room of the game to go to.
    ok = ok && state.roomIndex >= 0 && state.roomIndex < rooms.count &&
         rooms.slots[state.roomIndex] != nullptr;
    ok = ok && (state.requestCode == REQUEST_NONE || state.requestCode == REQUEST_END ||
                state.requestCode == REQUEST_RESTART || state.requestCode == REQUEST_LOAD ||
                state.requestCode == REQUEST_QUIT || Room_Exists(state.requestCode));
    ok = ok && IO_VirtualKeys_Load(b);
    if (!ok)
    {
        rooms.Discard();
        state.Release();
        if (globalsChanged)
        {
            globals.Seek(0, 0);
            Variable_Global_Load(&globals);
        }
        DebugConsole->Output("Game load failed: the saved game is damaged\n");
        return false;
    }
    Run_ApplyState(&state);
    TakeRooms(&rooms);
    return true;
}
} // namespace

void Run_SaveRooms(IBuffer* b)
{
    const RunState& r = g_RunState;
    WriteS32(b, r.keptRoomCount);
    WriteS32(b, Room_GetLastInstanceId());
    WriteS32(b, Room_GetLastTileId());
    for (int i = 0; i < r.keptRoomCount; ++i)
    {
        if (r.keptRooms[i] != nullptr)
        {
            WriteS32(b, 1);
            r.keptRooms[i]->Save(b);
        }
        else
            WriteS32(b, 0);
    }
}

bool Run_LoadRooms(IBuffer* b)
{
    LoadedRooms rooms;
    if (!ReadRooms(b, &rooms))
    {
        rooms.Discard();
        return false;
    }
    TakeRooms(&rooms);
    return true;
}

void Run_SaveGameToBuffer(IBuffer* b)
{
    Run_SaveState(b);
    Variable_Global_Save(b);
    Run_SaveRooms(b);
    IO_VirtualKeys_Save(b);
}

bool Run_SaveGame(const char* name)
{
    int index = Buffer_CreateOfKind(131072, 1, 1);
    IBuffer* b = Buffer_Get(index);
    b->m_UsedSize = 0; // the saved game is the bytes written
    Run_SaveGameToBuffer(b);
    char path[1024];
    File_SavePath(path, sizeof path, name);
    // The save area may not exist yet on a first save.
    if (path[0] != 0) File_CreateParentDirectories(path);
    bool ok = path[0] != 0 && _WriteFile(path, b->m_pData, static_cast<size_t>(b->m_UsedSize));
    Buffer_Delete(index);
    return ok;
}

bool Run_SaveGameToBufferIndex(int index)
{
    IBuffer* b = Buffer_Get(index);
    if (b == nullptr) return false;
    Run_SaveGameToBuffer(b);
    return true;
}

void Run_LoadGame(const char* name)
{
    char path[kMappedPathSize];
    path[0] = 0;
    if (File_ExistsSave(name))
        File_SavePath(path, sizeof path, name);
    else if (File_ExistsBundle(name))
        File_BundlePath(path, sizeof path, name);
    size_t size = 0;
    unsigned char* bytes = File_LoadWhole(path, &size);
    if (bytes == nullptr)
    {
        DebugConsole->Output("WARNING: Game load failed, %s not found\n", path);
        return;
    }
    int index = Buffer_CreateOfKind(static_cast<int>(size), 1, 1);
    IBuffer* b = Buffer_Get(index);
    b->WriteBytes(bytes, 1, static_cast<int>(size));
    b->Seek(0, 0);
    ZK_FREE(bytes);
    if (Run_QueueLoadBuffer(index))
        g_temporaryLoad = index;
    else
        Buffer_Delete(index); // a load is queued already: this one is dropped, not kept
}

bool Run_QueueLoadBuffer(int index)
{
    if (g_temporaryLoad >= 0 || g_queuedLoad >= 0)
    {
        DebugConsole->Output("WARNING: Load game being ignored due to load game already queued\n");
        return false;
    }
    if (Buffer_Get(index) == nullptr)
    {
        DebugConsole->Output("WARNING: No buffer available for %d\n", index);
        return false;
    }
    g_queuedLoad = index;
    return true;
}

bool Run_DoQueuedLoad()
{
    if (g_queuedLoad < 0) return false;
    int index = g_queuedLoad;
    g_queuedLoad = -1;
    bool ok = false;
    // The buffer is looked up again: a script may have deleted it since.
    if (IBuffer* b = Buffer_Get(index))
        ok = LoadAll(b);
    else
        DebugConsole->Output("WARNING: No buffer available for %d\n", index);
    if (g_temporaryLoad >= 0)
    {
        Buffer_Delete(g_temporaryLoad);
        g_temporaryLoad = -1;
    }
    return ok;
}

void Run_LoadGameRequest()
{
    g_RunState.requestCode = REQUEST_NONE;
    IO_Clear();
    Run_LoadGame(g_RunState.loadFileName);
}

void Run_ClearQueuedLoad()
{
    g_queuedLoad = -1;
    if (g_temporaryLoad >= 0) Buffer_Delete(g_temporaryLoad);
    g_temporaryLoad = -1;
}
