#include "Networking/Net_Services.h"

#include <sys/utsname.h>
#include <cstdlib>

int IAP_DataMapId = -1;

void Http_PollThreads() {}
void IAP_HandleEvents() {}
void Push_HandleQueue() {}
void Script_HandleCallbacks() {}
void Net_Poll() {}
void Net_CloseAll() {}
void Steam_Init() {}
void Steam_RunCallbacks() {}
void Steam_Shutdown() {}
void Services_Tick() {}
void Services_RegisterPauseEvent() {}
void Achievement_SaveCache() {}
void InitNetworkFunctions() {}
void InitSteamFunctions() {}
void InitPushFunctions() {}
void InitVuzoFunctions() {}
void InitWin8Functions() {}
void InitOSConstants() {}
void InitOSVariables() {}

// The kernel release as major * 65536 + minor; -1 when it cannot be read.
double Platform_GetOSVersion()
{
    struct utsname u;
    if (uname(&u) != 0) return -1.0;
    char* end = nullptr;
    long major = std::strtol(u.release, &end, 10);
    long minor = (end && *end == '.') ? std::strtol(end + 1, nullptr, 10) : 0;
    return (double)(major * 65536 + minor);
}

HTTP_REQ_CONTEXT* g_pHttpRequests = nullptr;
