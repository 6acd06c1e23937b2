// What the runner core uses of networking and platform services: the request
// list, Steam, in-app purchases, notifications and the OS values.
#pragma once
#include "Object/Object_Services.h" // IAP_DataMapId

#include <cstdint>

// An asynchronous request on the one global request list (HTTP requests and,
// through subclasses, dialogs and buffer saves and loads). Worker threads
// change only the status and data of their own record; the main thread adds
// records at the head of the list and removes them.
struct HTTP_REQ_CONTEXT;
using HttpStepCallback = void (*)(HTTP_REQ_CONTEXT* request);
// Returns an asynchronous event number, or a value below 60 for none.
using HttpProcessCallback = int (*)(HTTP_REQ_CONTEXT* request, void* userData, int* mapIndex);
using HttpCleanupCallback = void (*)(HTTP_REQ_CONTEXT* request);
struct HTTP_REQ_CONTEXT
{
    // Frees the data block and destroys the header map.
    virtual ~HTTP_REQ_CONTEXT();
    HTTP_REQ_CONTEXT* m_pNext = nullptr;
    bool m_active = true;
    volatile int m_status = 1; // 1 new, 3 receiving, 7 done
    int m_httpStatus = 200;
    HttpStepCallback m_pStep = nullptr;
    HttpProcessCallback m_pProcess = nullptr;
    HttpCleanupCallback m_pCleanup = nullptr;
    void* m_pUserData = nullptr;
    int m_id = 0;
    const char* m_pURL = nullptr;
    int64_t m_contentLength = -1;
    int64_t m_downloaded = 0;
    char* m_pData = nullptr; // result bytes (memory manager; owned)
    int m_dataSize = 0;      // bytes in the data block
    int m_dataLength = 0;    // bytes of it that count as the result
    int m_headerMap = -1;    // ds map of response headers (owned); -1 for none
};
extern HTTP_REQ_CONTEXT* g_pHttpRequests; // head of the request list
// Gives the record the next request id (status 1, HTTP status 200, content
// length -1) and puts it at the head of the request list (main thread); a
// response capacity above 0 gives it a data block of that many 0xFF bytes.
// Returns the id.
int Http_AddRequest(HTTP_REQ_CONTEXT* request, int responseCapacity = 0);
// Unlinks the record and destroys it; nothing happens when it is not listed.
void AsyncRequest_Remove(HTTP_REQ_CONTEXT* request);
// Removes every record on the request list undelivered, each after its cleanup
// callback: the game that made them has ended, so none may work or deliver in
// the next game the runner plays. Worker threads must have ended first.
void AsyncRequest_RemoveAll();
// The record with that id on the request list; null when there is none.
HTTP_REQ_CONTEXT* Http_FindRequest(int id);
// The platform code the profiler and the debugger report: 0 (the desktop).
int OS_GetPlatformType();

// The id the next request record receives.
int Http_NextRequestId();
// Delivers the ended HTTP worker threads' records and starts waiting requests
// (Net_Http.h); the asynchronous pass calls it before walking the list.
void Http_PollThreads();
void IAP_HandleEvents();
void Push_HandleQueue();
void Script_HandleCallbacks();
void Steam_Init();
void Steam_RunCallbacks();
void Steam_Shutdown();
void Services_Tick();
void Services_RegisterPauseEvent();
void Achievement_SaveCache();
void InitSteamFunctions();
void InitPushFunctions();
// Queues a push event (flag, type, text copied); true when the queue lock was taken.
bool Push_Enqueue(int flag, int type, const char* text);
void InitVuzoFunctions();
void InitWin8Functions();
// Groups of the services functions (Net_Functions.cpp): base64 and digests;
// achievement, advertising, clickable and social functions; the social,
// online-save, phone-tile, haptics and analytics functions, which answer fixed
// values here.
void InitDigestFunctions();
void InitSocialServiceFunctions();
void InitInertServiceFunctions();
void InitOSConstants();
// Registers os_type, os_device, os_version, os_browser, browser_width and
// browser_height (read-only), after every other built-in variable.
void InitOSVariables();
double Platform_GetOSVersion();
// The kind of device the game runs on: always -1 here.
double Platform_GetDeviceType();
// The back buffer's width and height (0 before the device exists).
double Platform_GetDisplayWidth();
double Platform_GetDisplayHeight();
