#include "Debug/Debug_Services.h"

CDebugServer* Debug_ServerInstance = nullptr;
int64_t Debug_LastTickTime = 0;
bool Debug_EvaluatingExpression = false;
char* Debug_PendingErrorText = nullptr;
bool Profiler_Recording = false;
int DebugOverlayFlags = 0;
float DebugOverlay_RealFps = 0.0f;

bool CDebugServer::Start(int) { return false; }
void CDebugServer::Shutdown() {}
void Debug_InitRemoteInterface() {}
void DebuggerCreateIPSocket() {}
bool Debug_IsConnected() { return false; }
void Debug_Tick() {}
bool Debug_WaitWhilePaused() { return false; }
void Debug_AppendConsoleText(const char*) {}

namespace CDebugForm
{
void Create() {}
void Close() {}
void Update() {}
bool HandleMessage(void*) { return false; }
bool IsOpen() { return false; }
} // namespace CDebugForm
void DebugForm_AddMessage(const char*) {}


void Timing_Begin(uint32_t, const char*) {}
void Timing_End(uint32_t, const char*) {}
void DebugOverlay_EndFrame() {}
void DebugOverlay_BeginDraw() {}
void DebugOverlay_EndDraw() {}
