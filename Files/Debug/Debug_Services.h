// What the runner core uses of the remote debugger, the debug window, the
// profiler and the debug overlay. The calls are safe to make at any time:
// without a server, a window or a profile running they do nothing.
#pragma once
#include "Code/Code_Services.h"

#include <cstdint>

// Fills the script engine's debugger and profiler hooks (g_DebugHooks) with
// the functions below; the entry calls it at start-up.
void Debug_InstallHooks();

void Debug_InitRemoteInterface();
void DebuggerCreateIPSocket();
bool Debug_IsConnected();
void Debug_Tick();
bool Debug_WaitWhilePaused();
// The code-error dialog's text while the game waits on the debugger over an
// error (null otherwise); the next state reply carries it once.
extern char* Debug_PendingErrorText;
void Debug_AppendConsoleText(const char* text);

namespace CDebugForm
{
void Create();
void Close();
void Update();
bool HandleMessage(void* message);
bool IsOpen();
} // namespace CDebugForm
void DebugForm_AddMessage(const char* text);

namespace CProfiler
{
void Start(const char* file, int intervalSeconds);
void BeginFrame();
void EndFrame();
void Begin(int kind, int id);
void End();
void BeginStep();
void EndStep();
void SetPaused(bool paused);
void Finish();
void Shutdown();
} // namespace CProfiler

void Timing_Begin(uint32_t argb, const char* name);
void Timing_End(uint32_t argb, const char* name);
void DebugOverlay_EndFrame();
// The real frame rate that DebugOverlay_EndFrame records (fps_real); 0 until the overlay exists.
extern float DebugOverlay_RealFps;
// The debug overlay's 2D drawing set-up around drawing over the window.
void DebugOverlay_BeginDraw();
void DebugOverlay_EndDraw();
extern int DebugOverlayFlags;
