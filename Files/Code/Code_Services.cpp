/*
 * Forwards the script engine's requests to hooks that other layers install. Each wrapper tests its
 * pointer first because both hook tables start out null: without a hook the message pump returns
 * 0, the pause wait returns false, and the others do nothing.
 */
#include "Code/Code_Services.h"
#include "Platform/Platform_StopWatch.h"

ScriptRunnerHooks g_ScriptRunner;
DebugHooks g_DebugHooks;
int g_ExitCode = 0;

CDebugServer* Debug_ServerInstance = nullptr;
int64_t Debug_LastTickTime = 0;
VMState* Debug_StoppedVM = nullptr;

int Code_ProcessMessages()
{
    // Running code (its 4096th branches) and the waits that pump show that
    // the runner is not stuck.
    OS_NoteProgress();
    // Progress has been noted by now even when no pump is installed.
    return g_ScriptRunner.processMessages != nullptr ? g_ScriptRunner.processMessages() : 0;
}

void Code_RestoreWindowed()
{
    if (g_ScriptRunner.restoreWindowed != nullptr) g_ScriptRunner.restoreWindowed();
}

void Debugger_Tick()
{
    if (g_DebugHooks.tick != nullptr) g_DebugHooks.tick();
}

bool Debugger_WaitWhilePaused()
{
    return g_DebugHooks.waitWhilePaused != nullptr && g_DebugHooks.waitWhilePaused();
}

void Profiler_Begin(int kind, int id)
{
    if (g_DebugHooks.profilerBegin != nullptr) g_DebugHooks.profilerBegin(kind, id);
}

void Profiler_End()
{
    if (g_DebugHooks.profilerEnd != nullptr) g_DebugHooks.profilerEnd();
}

void Profiler_SetPaused(bool paused)
{
    if (g_DebugHooks.profilerSetPaused != nullptr) g_DebugHooks.profilerSetPaused(paused);
}
