#include "Run/Run_Game.h"
#include "Run/Run_Dialog.h"
#include "Run/Run_Error.h"
#include "Run/Run_Extension.h"
#include "Run/Run_CommandLine.h"
#include "Run/Run_Main.h"
#include "Run/Run_Mainloop.h"
#include "Run/Run_Window.h"
#include "Run/Run_Startup.h"
#include "Object/Object_Class.h"
#include "Object/Object_Event.h"
#include "Object/Object_Instance.h"
#include "Room/Room_Class.h"
#include "Room/Room_Table.h"
#include "Code/Code_Code.h"
#include "Code/Code_Error.h"
#include "Code/VM_Exec.h"
#include "Extension/Extension_Main.h"
#include "IO/IO_Input.h"
#include "Option/Option_Main.h"
#include "Graphics/Graphics_Services.h"
#include "Graphics/Graphics_Surface.h"
#include "Graphics/Graphics_Transition.h"
#include "Graphics/Graphics_View.h"
#include "Physics/Physics_Services.h"
#include "Debug/Debug_Services.h"
#include "Platform/Platform_Console.h"
#include "Platform/Platform_Memory.h"
#include "Host/Window/Window.h"

namespace
{
// The persistent instances set aside by EndRoom for the next StartRoom.
CInstance** g_carry = nullptr;
int g_carryCount = 0;
int g_carryCapacity = 0;

void Carry_Reset(int capacity)
{
    ZK_FREE(g_carry);
    g_carry = capacity > 0
                  ? static_cast<CInstance**>(ZK_ALLOC(sizeof(CInstance*) * static_cast<size_t>(capacity)))
                  : nullptr;
    g_carryCount = 0;
    g_carryCapacity = capacity;
}

void Carry_Append(CInstance* copy)
{
    if (g_carryCount >= g_carryCapacity)
    {
        int capacity = g_carryCount + 6;
        g_carry =
            static_cast<CInstance**>(ZK_REALLOC(g_carry, sizeof(CInstance*) * static_cast<size_t>(capacity)));
        g_carryCapacity = capacity;
    }
    g_carry[g_carryCount++] = copy;
}

void FreeKeptRooms()
{
    RunState& r = g_RunState;
    for (int i = 0; i < r.keptRoomCount; ++i)
    {
        // Each room is the running one while it goes, so its instances'
        // bodies leave its own physics world.
        CRoom* room = r.keptRooms[i];
        r.keptRooms[i] = nullptr;
        if (room == nullptr) continue;
        Run_Room = room;
        delete room;
    }
    Run_SetKeptRoomCount(0);
    Run_Room = nullptr;
}
} // namespace

int Run_CarryCount()
{
    return g_carryCount;
}

void Run_FreeCarryList()
{
    for (int i = 0; i < g_carryCount; ++i)
    {
        g_carry[i]->Free();
        delete g_carry[i];
    }
    Carry_Reset(0);
}

bool StartGame()
{
    g_GameEnded = false;
    // A restart whose game-end event raised an error the code could not go on
    // from: the game stays ended (no library or extension code, no first room).
    if (Run_GameHalted()) return true;
    DebugConsole->Output("StartGame()\n");
    Object_BuildEventLists();
    RunState& r = g_RunState;
    r.score = 0;
    r.lives = -1;
    r.cursorSprite = -1;
    r.stepCounter = 0;
    r.transitionKind = 0;
    r.requestedTransition = 0;
    if (g_Switches.debugMode && !CDebugForm::IsOpen())
    {
        DebugConsole->Output("Create Debug Form\n");
        CDebugForm::Create();
    }
    Library_RunInitCode();
    if (!Extension_RunInitFunctions()) return false;
    Window_SetCursor(g_GameOptions.showCursor ? 0 : -1);
    FreeKeptRooms();
    Run_SetKeptRoomCount(Room_Count());
    Run_FreeCarryList();
    if (Room_First() < 0)
    {
        // A game without rooms has nothing to play: it ends after its first frame.
        DebugConsole->Output("No room to start\n");
        g_RunState.requestCode = REQUEST_END;
    }
    else if (!g_DebuggerSettings.waitForDebugger)
        StartRoom(Room_First(), true);
    if (Run_GameHalted()) return true; // an error ended the game in its first room's events
    DebugConsole->Output("StartGame() - DONE\n");
    MemoryManager::DumpMemory();
    return true;
}

void StartRoom(int n, bool gameStart)
{
    g_GameEnded = false;
    // After an error that ended the game (in the room end of a room change)
    // no room is entered.
    if (Run_GameHalted()) return;
    RunState& r = g_RunState;
    r.requestCode = REQUEST_NONE;
    if (gameStart) IO_Clear();
    Effect_ClearRoomSystems();
    // Only an existing room can be entered; anything else ends the game.
    if (!Room_Exists(n))
    {
        ReleaseConsole->Output("Unable to enter room %d: there is no such room\n", n);
        Run_FreeCarryList();
        Run_Room = nullptr;
        r.requestCode = REQUEST_QUIT;
        g_ExitCode = 1;
        return;
    }
    if (n >= r.keptRoomCount) Run_SetKeptRoomCount(n + 1);
    r.roomIndex = n;
    bool built = false;
    if (r.keptRooms[n] == nullptr)
    {
        CRoom* room = new CRoom();
        r.keptRooms[n] = room;
        Run_Room = room;
        Room_CopyFrom(room, Room_Get(n), true);
        built = true;
    }
    else
    {
        Run_Room = r.keptRooms[n];
        for (CInstance* inst = Run_Room->m_Active.m_pFirst; inst != nullptr; inst = inst->i_next)
        {
            if (inst->i_object != nullptr) inst->i_object->AddInstance(inst);
            Instance_AddToHash(inst);
        }
        // Deactivated instances were taken out of the id table when the room was left.
        for (CInstance* inst = Run_Room->m_Deactive.m_pFirst; inst != nullptr; inst = inst->i_next)
            if (Instance_Find(inst->i_id) != inst) Instance_AddToHash(inst);
    }
    CRoom* room = Run_Room;
    Room_SetDisplaySize();
    // Persistent instances carried over from the room left.
    for (int i = 0; i < g_carryCount; ++i)
    {
        CInstance* copy = g_carry[i];
        CInstance* target = nullptr;
        for (CInstance* inst = room->m_Active.m_pFirst; inst != nullptr; inst = inst->i_next)
            if (inst->i_id == copy->i_id)
            {
                target = inst;
                break;
            }
        if (target != nullptr)
        {
            target->CopyFrom(copy, true);
            target->RecreatePhysicsBody(room);
        }
        else
        {
            target = new CInstance(copy->i_x, copy->i_y, copy->i_id, copy->i_objindex, false);
            target->CopyFrom(copy, true);
            target->CreatePhysicsBody(room);
            room->m_Active.InsertByDepth(target);
            Instance_AddToHash(target);
        }
        target->i_carriedover = true;
        copy->Free();
        delete copy;
    }
    Carry_Reset(0);

    if (built)
    {
        // Create events and creation codes in creation order.
        for (int i = 0; i < room->m_createdIdCount; ++i)
        {
            CInstance* inst = Instance_Find(room->m_pCreatedIds[i]);
            if (inst == nullptr) continue;
            if (inst->i_carriedover)
            {
                inst->i_carriedover = false;
                continue;
            }
            if (inst->i_marked) continue;
            PerformEvent_Object(inst, inst, inst->i_objindex, EVENT_CREATE, 0);
            if (inst->i_creationcode != nullptr)
            {
                SValue result{};
                Code_ExecuteOrReport(inst, inst, inst->i_creationcode, &result);
                Value_Free(&result);
            }
            inst->i_created = true;
        }
        room->FreeCreatedIds();
    }
    room->RemoveMarkedInstances();
    if (gameStart)
    {
        PerformEvent_All(EVENT_OTHER, 2);
        if (Run_Room == room) room->RemoveMarkedInstances();
    }
    if (built && room->m_pCreationCode != nullptr)
    {
        CInstance* temp = new CInstance(0.0f, 0.0f, 0, 0, false);
        SValue result{};
        Code_ExecuteOrReport(temp, temp, room->m_pCreationCode, &result);
        Value_Free(&result);
        temp->Free();
        delete temp;
    }
    PerformEvent_All(EVENT_OTHER, 4);
    if (Run_Room == room) room->RemoveMarkedInstances();
}

bool EndRoom(bool gameEnd)
{
    CRoom* room = Run_Room;
    if (room == nullptr) return true;
    room->RemoveMarkedInstances();

    // Events run with no request pending; a request made by them is dropped.
    // After an error that ended the game none runs. A fatal error in one of
    // them ends that event only: the others run, and the game then ends (a
    // room change is made first: the frame loop ends at its next look).
    bool fatal = false;
    if (!Run_GameHalted())
    {
        int kept = g_RunState.requestCode;
        g_RunState.requestCode = REQUEST_NONE;
        Run_BeginEndEvents();
        PerformEvent_All(EVENT_OTHER, 5);
        room->RemoveMarkedInstances();
        if (gameEnd)
        {
            PerformEvent_All(EVENT_OTHER, 3);
            room->RemoveMarkedInstances();
        }
        fatal = Run_EndEndEvents();
        g_RunState.requestCode = fatal && gameEnd ? REQUEST_QUIT : kept;
    }
    IO_VirtualKey_DeleteAll();

    Run_FreeCarryList();
    Carry_Reset(10);
    CInstance* next;
    for (CInstance* inst = room->m_Active.m_pFirst; inst != nullptr; inst = next)
    {
        next = inst->i_next;
        if (inst->i_marked || inst->i_deactivated || !inst->i_persistent) continue;
        CInstance* copy = new CInstance(inst->i_x, inst->i_y, inst->i_id, inst->i_objindex, false);
        copy->CopyFrom(inst, false);
        Carry_Append(copy);
        inst->i_marked = true;
    }
    room->RemoveMarkedInstances();

    RunState& r = g_RunState;
    int slot = -1;
    for (int i = 0; i < r.keptRoomCount; ++i)
        if (r.keptRooms[i] == room) slot = i;
    if (room->m_persistent && slot >= 0)
    {
        // The room stays with its instances, out of the object lists and the id table.
        for (CInstance* inst = room->m_Active.m_pFirst; inst != nullptr; inst = inst->i_next)
        {
            if (inst->i_marked || inst->i_deactivated || inst->i_persistent) continue;
            if (inst->i_object != nullptr) inst->i_object->RemoveInstance(inst);
            Instance_RemoveFromHash(inst);
        }
        for (CInstance* inst = room->m_Deactive.m_pFirst; inst != nullptr; inst = inst->i_next)
            Instance_RemoveFromHash(inst);
    }
    else
    {
        if (slot >= 0) r.keptRooms[slot] = nullptr;
        delete room;
    }
    Run_Room = nullptr;
    return true;
}

bool SwitchRoom(int n)
{
    if (!EndRoom(false)) return false;
    StartRoom(n, false);
    return true;
}

void Run_SwitchRoomWithTransition(int n)
{
    RunState& r = g_RunState;
    const int kind = r.requestedTransition;
    r.requestedTransition = 0;
    // Only the built-in effects play, and only while the room is drawn.
    if (!GR_Transition_IsBuiltIn(kind) || !r.drawingEnabled)
    {
        SwitchRoom(n);
        return;
    }
    // One frame holds both captures: the room being left is drawn into the
    // first surface, the new room (started, not yet stepped) into the
    // second; Finish then plays the effect over its own frames.
    GR_D3D_Start_Frame();
    GR_Transition_Start(kind);
    const bool switched = SwitchRoom(n);
    if (switched && GR_Transition_NewSurface() >= 0 && Run_Room != nullptr &&
        g_TransitionHooks.drawCurrentRoom)
        g_TransitionHooks.drawCurrentRoom();
    // An error that ended the game in one of the captures' events, or a stop
    // in the switch: the captures go unplayed and nothing more is shown.
    GR_Transition_Finish(!Run_GameHalted() && !VM_StopTaken());
}

void Run_DrawRoomForTransition()
{
    // Draw events run only with no request pending; the capture's own target
    // stays bound under the room drawing.
    RunState& r = g_RunState;
    const int kept = r.requestCode;
    r.requestCode = REQUEST_NONE;
    const int base = g_RoomDraw.baseStackDepth;
    g_RoomDraw.baseStackDepth = GR_Surface_StackDepth();
    DrawRoom();
    g_RoomDraw.baseStackDepth = base;
    r.requestCode = kept;
}

bool g_GameEnded = false;

void EndGame()
{
    if (g_GameEnded) return;
    g_GameEnded = true;
    // An asynchronous dialog still waiting goes with the game before its end
    // events run; a restart keeps it for the game that starts again.
    if (g_RunState.requestCode != REQUEST_RESTART || VM_StopTaken()) DialogAsync_CloseShown();
    VM_HoldStopRequests(true);
    if (g_Switches.debugMode) CDebugForm::Close();
    EndRoom(true);
    FreeKeptRooms();
    if (!Run_GameHalted() && Extension_RunFinalFunctions()) Window_SetCursor(0);
    VM_HoldStopRequests(false);
}

void Run_Start()
{
    if (!g_Running)
    {
        g_Running = true;
        StartGame();
        if (Run_GameHalted()) return; // the frame loop ends at once
    }
    g_Running = true;
    g_Paused = false;
    Run_EnterMainLoop();
    if (g_DebuggerSettings.waitForDebugger)
    {
        g_Paused = true;
        CProfiler::Start(nullptr, 0);
        ReleaseConsole->Output("...Waiting for debugger to connect...\n");
    }
    else if (g_Switches.profileFile != nullptr)
        CProfiler::Start(g_Switches.profileFile, g_Switches.profileInterval);
}

void Run_Stop()
{
    g_Running = false;
    g_Paused = false;
    if (g_Switches.debugMode) return;
    EndGame();
    host::Events_PostQuit();
}
