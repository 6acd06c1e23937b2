// What the runner core uses of the remote debugger, the debug window, the
// profiler and the debug overlay. Until they exist: no server, no window, no
// profile; the calls are safe to make at any time.
#pragma once
#include <cstdint>

class CDebugServer
{
  public:
    CDebugServer() = default;
    bool Start(int port);
    void Shutdown();
};
extern CDebugServer* Debug_ServerInstance;
void Debug_InitRemoteInterface();
void DebuggerCreateIPSocket();
bool Debug_IsConnected();
void Debug_Tick();
extern int64_t Debug_LastTickTime;
bool Debug_WaitWhilePaused();
extern bool Debug_EvaluatingExpression;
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
extern bool Profiler_Recording;

void Timing_Begin(uint32_t argb, const char* name);
void Timing_End(uint32_t argb, const char* name);
void DebugOverlay_EndFrame();
// The real frame rate that DebugOverlay_EndFrame records (fps_real); 0 until the overlay exists.
extern float DebugOverlay_RealFps;
// The debug overlay's 2D drawing set-up around drawing over the window.
void DebugOverlay_BeginDraw();
void DebugOverlay_EndDraw();
extern int DebugOverlayFlags;
