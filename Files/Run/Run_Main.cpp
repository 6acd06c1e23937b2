#include "Run/Run_Main.h"
#include "Run/Run_Error.h"
#include "Debug/Debug_Form.h"
#include "Debug/Debug_Overlay.h"
#include "Debug/Debug_Remote.h"
#include "IO/IO_Input.h"
#include "Room/Room_Table.h"
#include "Option/Option_Main.h"
#include "Platform/Platform_Console.h"
#include "Run/Run_Game.h"
#include "Run/Run_Startup.h"
#include "Debug/Debug_Profiler.h"
#include "Run/Run_CommandLine.h"
#include "Host/Window/Window.h"
#include "Run/Run_Window.h"
#include "Networking/Net_Vuzo.h"
#include "Platform/Platform_Memory.h"
#include "Platform/Platform_OS.h"
#include "Platform/Platform_SlotFile.h"
#include "Run/Run_GameFile.h"
#include "DS/DS_Services.h"
#include "Graphics/Graphics_D3D.h"
#include "Room/Room_Command.h"
#include "Run/Run_Step.h"
#include "Code/VM_Exec.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

bool g_RestartRequested = false;
bool g_ExitGameGiven = false;
char* g_PendingGameName = nullptr;
char* g_PendingExitGameName = nullptr;

int ProcessMessages()
{
    // A fatal error ends the frame loop here as a quit message would, but it
    // is no stop request: the code running goes on, and no dialog or wait
    // takes it for one.
    if (Run_TakeFatalErrorEnd()) g_Running = false;
    for (;;)
    {
        // A termination signal ends the game as a quit message does.
        if (OS_StopRequested)
        {
            g_Running = false;
            return 1;
        }
        host::WindowMessage message;
        host::EventKind k = host::Events_Poll(&message);
        if (k == host::EventKind::None) break;
        if (k == host::EventKind::Quit)
        {
            // Seen inside a frame (a wait of the game's code, a dialog's
            // pump), it starts no more of the game's code either.
            VM_TakeStopRequest();
            g_Running = false;
            // The game's end events run: the request is kept for after them,
            // and what the close left queued behind it (the window's close,
            // the quit its end posts) is handled too, so that no quit stays
            // for a later dialog of theirs to take for a new one.
            if (g_GameEnded) continue;
            return 1;
        }
        if (CDebugForm::IsOpen() && CDebugForm::HandleMessage(&message)) continue;
        Window_Proc(message);
    }
    // Input of the debug window's own windows, taken by the pump above.
    if (CDebugForm::IsOpen()) CDebugForm::HandleMessage(nullptr);
    return 0;
}

void Run_ReportFailure(const char* format, ...)
{
    std::fflush(stdout);
    std::fputs("zentravik: ", stderr);
    va_list args;
    va_start(args, format);
    std::vfprintf(stderr, format, args);
    va_end(args);
    std::fputc('\n', stderr);
    std::fflush(stderr);
}

void Run_ReportUnwritable(const char* option, const char* file, const char* reason)
{
    Run_ReportFailure("cannot write the %s file %s: %s", option, file, reason);
}

void Run_ExitProcess(int code)
{
    // The run's own temporary folder goes with it, as at the normal end.
    File_DeleteTempDirectory();
    std::fflush(stdout);
    std::fflush(stderr);
    std::exit(code);
}

// Without a window nothing hands out the focus, so the game is not held.
bool Window_IsGameWindowActive()
{
    return WindowShared.windowActive != 0 || !Window_Exists();
}

void Runner_InstallHooks()
{
    g_ScriptRunner.processMessages = ProcessMessages;
    g_ConsoleSinks.logFailure = [](bool debugConsole, const char* file, const char* reason)
    { Run_ReportUnwritable(debugConsole ? "-debugoutput" : "-output", file, reason); };
    Run_InstallErrorSink();
    // Code that runs after a stop it took (a window close too) waits for no
    // program and no dialog.
    OS_StopTakenByCode = VM_StopTaken;
    // A dialog closed by a quit request has seen the request: what the frame
    // has left starts no run. One of the game's end events has answered the
    // window's close: what the close left queued is handled now, so that the
    // next dialog waits for the player as after a close in any frame.
    host::Dialogs_SetQuitHandler(
        []
        {
            VM_TakeStopRequest();
            if (g_GameEnded) ProcessMessages();
        });
    // What the services functions read of the runner and hand to it.
    g_ServicesRunner.configName = []() -> const char* { return g_GameFile.configName; };
    g_ServicesRunner.exitFile = []() -> const char* { return g_Switches.exitFile; };
    g_ServicesRunner.runNext = [](char* game, char* exitFile)
    {
        ZK_FREE(g_PendingGameName);
        ZK_FREE(g_PendingExitGameName);
        g_PendingGameName = game;
        g_PendingExitGameName = exitFile;
    };
    // parameter_count and parameter_string read the argument list.
    g_CommandLineParameters.count = []() { return g_ArgumentCount; };
    g_CommandLineParameters.at = [](int i) -> const char* { return g_Arguments[i]; };
    g_ProfilerHooks.gameFile = []() -> const char* { return g_GameFileName; };
    // The remote debugger enters the first room once it lets the game run.
    g_DebugRunner.startFirstRoom = []()
    {
        g_DebuggerSettings.waitForDebugger = false;
        if (Room_First() >= 0) StartRoom(Room_First(), true);
    };
    g_DebugRunner.bringToFront = Window_BringToFront;
    g_DebugRunner.mouseLeftDown = []() { return IO_GetMouseButton(0) == 1; };
    // The debug overlay's hidden click sequences read device 0's mouse.
    g_DebugOverlayHooks.leftReleased = []() { return IO_Button_Released(1, 0); };
    g_DebugOverlayHooks.mouse = [](int* x, int* y)
    {
        *x = IO_GetMouseX(0);
        *y = IO_GetMouseY(0);
    };
    g_DebugOverlayHooks.remoteDebugging = []() { return g_DebuggerSettings.active; };
    // The banner's game version comes from the game's constants.
    g_DebugOverlayHooks.gameVersion = [](int* major, int* minor)
    {
        *major = g_GameOptions.versionMajor;
        *minor = g_GameOptions.versionMinor;
    };
    // The debug window's run controls.
    g_DebugFormHooks.runStart = Run_Start;
    g_DebugFormHooks.runStop = Run_Stop;
    g_DebugFormHooks.processMessages = [] { ProcessMessages(); };
    g_DebugFormHooks.stepOnce = Run_DebugStep;
    g_DebugFormHooks.restart = []()
    {
        Command_RestartGame();
        if (g_Paused)
        {
            Run_Start();
            Mainloop_Process();
        }
        if (!g_Running) EndGame();
    };
}

void Run_DebugStep()
{
    ProcessMessages();
    DoAStep();
    SlotFile_EndOfStep();
    RunState& r = g_RunState;
    if (r.requestCode == REQUEST_NONE && r.drawingEnabled)
    {
        GR_D3D_Finish_Frame(true);
        GR_D3D_Start_Frame();
    }
    Run_ActOnRequest();
    ProcessMessages();
}
