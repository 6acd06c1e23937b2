/*
 * Answers the OS and display variables that scripts read, forwards a few calls to Steam, in-app
 * purchases and the achievement cache, and keeps the global list of asynchronous requests. A
 * request gets its id and its place at the head of the list in Http_AddRequest, is looked up by
 * that id, and is destroyed by one of the two remove functions. The list has no lock, so adding
 * and removing belong on the main thread.
 */
#include "Networking/Net_Services.h"
#include "Networking/Net_AchievementCache.h"
#include "Networking/Net_IAP.h"
#include "Steam/Steam_Api.h"
#include "Graphics/Graphics_Services.h"
#include "Variable/Variable_Builtin.h"
#include "Platform/Platform_Memory.h"
#include "DS/DS_Map.h"

#include <sys/utsname.h>
#include <cstdlib>
#include <cstring>

void Steam_RunCallbacks()
{
    Steam_Process();
}

void IAP_HandleEvents()
{
    IAP_PumpEvents();
}

void Achievement_SaveCache()
{
    AchievementCache_Save();
}

namespace
{
bool GetOSType(CInstance*, int32_t, SValue* result)
{
    Value_SetReal(result, 0.0);
    return true;
}
bool GetOSDevice(CInstance*, int32_t, SValue* result)
{
    Value_SetReal(result, Platform_GetDeviceType());
    return true;
}
bool GetOSVersion(CInstance*, int32_t, SValue* result)
{
    Value_SetReal(result, Platform_GetOSVersion());
    return true;
}
bool GetOSBrowser(CInstance*, int32_t, SValue* result)
{
    Value_SetReal(result, -1.0);
    return true;
}
bool GetBrowserWidth(CInstance*, int32_t, SValue* result)
{
    Value_SetReal(result, Platform_GetDisplayWidth());
    return true;
}
bool GetBrowserHeight(CInstance*, int32_t, SValue* result)
{
    Value_SetReal(result, Platform_GetDisplayHeight());
    return true;
}
} // namespace

void InitOSVariables()
{
    BuiltinVar_Add("os_type", GetOSType, nullptr);
    BuiltinVar_Add("os_device", GetOSDevice, nullptr);
    BuiltinVar_Add("os_version", GetOSVersion, nullptr);
    BuiltinVar_Add("os_browser", GetOSBrowser, nullptr);
    BuiltinVar_Add("browser_width", GetBrowserWidth, nullptr);
    BuiltinVar_Add("browser_height", GetBrowserHeight, nullptr);
}

double Platform_GetDeviceType()
{
    return -1.0;
}

double Platform_GetDisplayWidth()
{
    return g_DisplayState.backBufferWidth;
}

double Platform_GetDisplayHeight()
{
    return g_DisplayState.backBufferHeight;
}

// The kernel release as major * 65536 + minor; -1 when it cannot be read.
double Platform_GetOSVersion()
{
    struct utsname u;
    if (uname(&u) != 0) return -1.0;
    char* end = nullptr;
    // The number ends at the first character that is no digit: release "6.8.0-45-generic" gives 6
    // and 8, so 6 * 65536 + 8 = 393224. Without a dot after the major number, minor is 0.
    long major = std::strtol(u.release, &end, 10);
    long minor = (end && *end == '.') ? std::strtol(end + 1, nullptr, 10) : 0;
    return (double)(major * 65536 + minor);
}

HTTP_REQ_CONTEXT* g_pHttpRequests = nullptr;
// Not set back when the list is emptied, so a late lookup with an old id does not find a newer
// request.
static int g_NextRequestId = 0;

HTTP_REQ_CONTEXT::~HTTP_REQ_CONTEXT()
{
    ZK_FREE(m_pData);
    if (m_headerMap != -1) DsMap_Delete(m_headerMap);
}

int Http_AddRequest(HTTP_REQ_CONTEXT* request, int responseCapacity)
{
    request->m_id = g_NextRequestId++;
    request->m_status = 1;
    request->m_httpStatus = 200;
    request->m_contentLength = -1;
    if (responseCapacity > 0)
    {
        // A block the record already has is freed first, or it would leak.
        ZK_FREE(request->m_pData);
        request->m_pData = static_cast<char*>(ZK_ALLOC_NOCLEAR(static_cast<size_t>(responseCapacity)));
        std::memset(request->m_pData, 0xFF, static_cast<size_t>(responseCapacity));
        request->m_dataSize = responseCapacity;
        // The filler bytes do not count as a result.
        request->m_dataLength = 0;
    }
    request->m_pNext = g_pHttpRequests;
    g_pHttpRequests = request;
    return request->m_id;
}

// The loop holds the address of the pointer that leads to a record, so the head needs no special
// case: removing A from A, B sets g_pHttpRequests to B. The cleanup callback is not called here,
// unlike in AsyncRequest_RemoveAll.
void AsyncRequest_Remove(HTTP_REQ_CONTEXT* request)
{
    for (HTTP_REQ_CONTEXT** link = &g_pHttpRequests; *link != nullptr; link = &(*link)->m_pNext)
        if (*link == request)
        {
            *link = request->m_pNext;
            delete request;
            return;
        }
}

void AsyncRequest_RemoveAll()
{
    while (g_pHttpRequests != nullptr)
    {
        HTTP_REQ_CONTEXT* r = g_pHttpRequests;
        // Unlinked before the callback runs, so the callback cannot find the record in the list.
        // The head is read afresh each round, so a request added by a callback is removed too.
        g_pHttpRequests = r->m_pNext;
        if (r->m_pCleanup != nullptr) r->m_pCleanup(r);
        delete r;
    }
}

// Reserves nothing: the answer stays the same until a request is added.
int Http_NextRequestId()
{
    return g_NextRequestId;
}

HTTP_REQ_CONTEXT* Http_FindRequest(int id)
{
    for (HTTP_REQ_CONTEXT* r = g_pHttpRequests; r != nullptr; r = r->m_pNext)
        if (r->m_id == id) return r;
    return nullptr;
}

int OS_GetPlatformType()
{
    return 0;
}
