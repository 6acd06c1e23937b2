/*
 * Hands function pointers to the script engine and the graphics layer, so that both reach the
 * debugger, profiler and overlay through their hook tables.
 */
#include "Debug/Debug_Form.h"
#include "Debug/Debug_Overlay.h"
#include "Debug/Debug_Remote.h"
#include "Render/Render_API.h"

void Debug_InstallHooks()
{
    // The in-run tick, because the VM calls this in the middle of a run, where the first room must
    // not start.
    g_DebugHooks.tick = Debug_TickInRun;
    g_DebugHooks.waitWhilePaused = Debug_WaitWhilePaused;
    g_DebugHooks.profilerBegin = CProfiler::Begin;
    g_DebugHooks.profilerEnd = CProfiler::End;
    g_DebugHooks.profilerSetPaused = CProfiler::SetPaused;
    g_GraphicsHooks.overlayInit = DebugOverlay_Init;
    g_GraphicsHooks.overlayFrameStart = Timing_StartFrame;
    g_GraphicsHooks.overlayDraw = DebugOverlay_EndFrame;
    g_GraphicsHooks.overlayPrintFrameRates = DebugOverlay_PrintFpsStats;
    g_GraphicsHooks.timingBegin = Timing_Begin;
    g_GraphicsHooks.timingEnd = Timing_End;
    g_GraphicsHooks.profiling = &Profiler_Recording;
    g_GraphicsHooks.profilerBegin = CProfiler::Begin;
    g_GraphicsHooks.profilerEnd = CProfiler::End;
}
