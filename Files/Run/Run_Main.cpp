#include "Run/Run_Main.h"
#include "Debug/Debug_Services.h"
#include "Debug/Debug_Profiler.h"
#include "Run/Run_CommandLine.h"
#include "Host/Window/Window.h"
#include "Run/Run_Window.h"

#include <cstdio>
#include <cstdlib>

volatile bool g_Running = false;
bool g_RestartRequested = false;
bool g_Paused = false;
bool g_ExitGameGiven = false;
char* g_PendingGameName = nullptr;
char* g_PendingExitGameName = nullptr;

int ProcessMessages()
{
    for (;;)
    {
        host::WindowMessage message;
        host::EventKind k = host::Events_Poll(&message);
        if (k == host::EventKind::None) break;
        if (k == host::EventKind::Quit)
        {
            g_Running = false;
            return 0;
        }
        Window_Proc(message);
    }
    return 0;
}

void Run_ExitProcess(int code)
{
    std::fflush(stdout);
    std::fflush(stderr);
    std::exit(code);
}

// Without a window nothing hands out the focus, so the game is not held.
bool Window_IsGameWindowActive() { return WindowShared.windowActive != 0 || !Window_Exists(); }

void Runner_InstallHooks()
{
    g_ScriptRunner.processMessages = ProcessMessages;
    g_ScriptRunner.exitProcess = Run_ExitProcess;
    g_ProfilerHooks.gameFile = []() -> const char* { return g_GameFileName; };
}
