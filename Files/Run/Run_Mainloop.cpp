#include "Run/Run_Mainloop.h"
#include "Run/Run_Dialog.h"
#include "Run/Run_Graphics.h"
#include "Run/Run_Window.h"
#include "Run/Run_Game.h"
#include "Run/Run_Error.h"
#include "Run/Run_Main.h"
#include "Run/Run_Save.h"
#include "Run/Run_Step.h"
#include "Room/Room_Class.h"
#include "IO/IO_Input.h"
#include "Graphics/Graphics_Services.h"
#include "Sound/Sound_Services.h"
#include "Debug/Debug_Services.h"
#include "Debug/Debug_Profiler.h"
#include "Platform/Platform_Console.h"
#include "Platform/Platform_SlotFile.h"
#include "Platform/Platform_Time.h"
#include "Code/VM_Exec.h"
#include "Host/Window/Window.h"

#include <cstdlib>

int Mainloop_RoomSpeed()
{
    if (Run_Room == nullptr) return 60;
    if (Run_Room->m_speed <= 0) Run_Room->m_speed = 1;
    return Run_Room->m_speed;
}

int64_t Mainloop_FrameWait(int speed, int64_t elapsed)
{
    long double w = 1000000.0L / static_cast<long double>(speed) - static_cast<long double>(elapsed);
    if (w < 0) w = 0;
    // Truncated, narrowed to single precision, limited to a second, truncated again.
    float f = static_cast<float>(static_cast<int64_t>(w));
    if (f > 1000000.0f) f = 1000000.0f;
    return static_cast<int64_t>(f);
}

int Mainloop_Process()
{
    // Whichever way the frame ends, the writing slots opened in it put their
    // new files on the disk.
    struct StepEnd
    {
        ~StepEnd() { SlotFile_EndOfStep(); }
    } stepEnd;
    if (Run_GameHalted() || VM_StopTaken())
    {
        // An error ended the game (at its start, or in the pump), or a stop
        // request came before this frame began: the frame loop ends.
        g_Running = false;
        return 60;
    }
    FrameClock& c = g_FrameClock;
    CProfiler::BeginFrame();
    c.frameStart = Time_NowMicros();
    if (c.nextFrameTime > c.frameStart) c.nextFrameTime = c.frameStart; // the clock went back
    int speed = Mainloop_RoomSpeed();
    c.elapsed = c.frameStart - c.nextFrameTime;
    // The profiler's own time in the last frame is not the game's.
    if (Profiler_Recording) c.elapsed -= Profiler_LastFrameOverhead;
    c.wait = Mainloop_FrameWait(speed, c.elapsed);
    if (c.frameSync) RoomSpeedSync(c.wait);
    if (!g_Running)
    {
        // The pump of the wait saw a quit message or a window close.
        CProfiler::EndFrame();
        return 60;
    }
    c.nextFrameTime = c.frameStart + c.wait;

    // Frames per whole second of the clock.
    if (c.fpsSecondStart > c.nextFrameTime) c.fpsSecondStart = c.nextFrameTime;
    if (c.nextFrameTime / 1000000 > c.fpsSecondStart / 1000000)
    {
        c.fps = c.framesCounted;
        c.framesCounted = 0;
        c.fpsSecondStart = c.nextFrameTime;
    }
    ++c.framesCounted;

    SoundTick();
    if (!g_Paused)
    {
        // A box or dialog took the game out of full screen: with none open
        // any more, the game is in full screen again (unless it has since
        // asked for a window).
        if (DeviceState.leftFullscreenForDialog && DialogQueue_ShownId() < 0)
        {
            DeviceState.leftFullscreenForDialog = false;
            if (Window_GetFullscreen() && !DeviceState.fullscreen) Window_RequestDisplayReset();
        }
        if (c.displayResetPending)
        {
            Run_DisplayReset();
            c.displayResetPending = false;
        }
        GR_D3D_Start_Frame();
        CProfiler::BeginStep();
        DoAStep();
        CProfiler::EndStep();
        if (Run_GameHalted())
        {
            // An error ended the game inside the step: the frame is not shown,
            // and the room change or restart it asked for is not made. A stop
            // ends the game after the whole frame.
            g_Running = false;
            CProfiler::EndFrame();
            return 60;
        }
        IO_DrawVirtualKeys();
        // A frame after which the room changes is not shown, nor one drawn
        // after the display went away.
        GR_D3D_Finish_Frame(g_RunState.requestCode < 0 && g_RunState.drawingEnabled && !host::Display_Lost());
        if (!Run_ActOnRequest()) return 60;
    }
    CProfiler::EndFrame();
    Debug_Tick();
    return Mainloop_RoomSpeed();
}

bool Run_ActOnRequest()
{
    RunState& r = g_RunState;
    // player_run: this game ends so that the runner can start the other.
    if (g_PendingGameName != nullptr) r.requestCode = REQUEST_QUIT;
    switch (r.requestCode)
    {
        case REQUEST_QUIT:
        case REQUEST_END:
            g_Running = false;
            return false;
        case REQUEST_LOAD:
            Run_LoadGameRequest();
            break;
        case REQUEST_RESTART:
        {
            // The game's random generator goes on where it was; the C
            // library's starts again from the seed the game first started with.
            // A stop in the frame that asked for it, or in its end events:
            // the game stays ended.
            const bool stopped = VM_StopTaken();
            EndGame();
            if (stopped || VM_StopTaken())
            {
                g_Running = false;
                return false;
            }
            StartGame();
            std::srand(2101988);
            break;
        }
        case REQUEST_NONE:
            break;
        default:
            if (r.requestCode >= 0)
                Run_SwitchRoomWithTransition(r.requestCode);
            else
                r.requestCode = REQUEST_NONE; // a code no path acts on
            break;
    }
    if (Run_GameHalted() || VM_StopTaken())
    {
        // An error ended the game in the events of the room change or
        // restart, or a stop came in this frame: the game ends (in the room
        // entered, when the frame changed it).
        g_Running = false;
        return false;
    }
    return true;
}

void Run_EnterMainLoop()
{
    FrameClock& c = g_FrameClock;
    c.nextFrameTime = c.fpsSecondStart = Time_NowMicros();
    c.fps = 0;
    c.framesCounted = 0;
    ProcessMessages();
    DebugConsole->Output("**********************************.\n");
    DebugConsole->Output("Entering main loop.\n");
    DebugConsole->Output("**********************************.\n");
    c.stepStart = Time_NowMicros();
}
