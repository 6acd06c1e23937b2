#include "Networking/Net_Services.h"
#include "Platform/Platform_Memory.h"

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
static int g_NextRequestId = 0;

HTTP_REQ_CONTEXT::~HTTP_REQ_CONTEXT()
{
    ZK_FREE(m_pData);
}

int Http_AddRequest(HTTP_REQ_CONTEXT* request)
{
    request->m_id = g_NextRequestId++;
    request->m_status = 1;
    request->m_httpStatus = 200;
    request->m_pNext = g_pHttpRequests;
    g_pHttpRequests = request;
    return request->m_id;
}

HTTP_REQ_CONTEXT* Http_FindRequest(int id)
{
    for (HTTP_REQ_CONTEXT* r = g_pHttpRequests; r != nullptr; r = r->m_pNext)
        if (r->m_id == id) return r;
    return nullptr;
}
