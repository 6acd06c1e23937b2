// What the script engine asks of the layers above it: the runner's message
// pump, the window for dialogs, the debugger and the profiler. Each owner
// fills its part at start-up (Runner_InstallHooks, Graphics_InstallHooks,
// Debug_InstallHooks); until then a hook does the least: no pump, no window,
// no debugger, no profile. Errors go to the error sink (Code_Error.h).
#pragma once
#include <cstdint>

class CDebugServer;

struct ScriptRunnerHooks
{
    // Drains the window's messages; non-zero when the game is to end (a quit
    // message or a stop request).
    int (*processMessages)() = nullptr;
    // Takes a full-screen window back to a window before a dialog shows.
    void (*restoreWindowed)() = nullptr;
};
extern ScriptRunnerHooks g_ScriptRunner;

int Code_ProcessMessages();
void Code_RestoreWindowed();

// Process exit code: 0 unless start-up or the game failed.
extern int g_ExitCode;

struct DebugHooks
{
    // Serves the remote debugger's requests.
    void (*tick)() = nullptr;
    // Holds while the debugger keeps the game paused.
    bool (*waitWhilePaused)() = nullptr;
    // The profiler's records (kind 0 a built-in function, 1 a script or event code).
    void (*profilerBegin)(int kind, int id) = nullptr;
    void (*profilerEnd)() = nullptr;
    void (*profilerSetPaused)(bool paused) = nullptr;
};
extern DebugHooks g_DebugHooks;

void Debugger_Tick();
bool Debugger_WaitWhilePaused();
void Profiler_Begin(int kind, int id);
void Profiler_End();
void Profiler_SetPaused(bool paused);

// The debugger's state the VM reads.
extern CDebugServer* Debug_ServerInstance; // null while no debugger is served
extern int64_t Debug_LastTickTime;
// The VM state held at a debugger stop (breakpoint or step); null otherwise.
extern struct VMState* Debug_StoppedVM;
extern bool& Profiler_Recording;
