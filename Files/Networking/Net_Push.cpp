// The push-event queue of local push notifications: there for a platform that
// delivers notifications; nothing fills it here. The push_* and win8_* script
// functions are in Net_Functions.cpp.
#include "Networking/Net_Services.h"
#include "Platform/Platform_Console.h"
#include "Platform/Platform_Thread.h"

#include <cstring>
#include <string>

namespace
{
struct PushEvent
{
    PushEvent* next = nullptr;
    int flag = 0;
    int type = 0;
    std::string text;
};

Mutex* g_PushMutex = nullptr;
PushEvent* g_PushHead = nullptr;
} // namespace

bool Push_Enqueue(int flag, int type, const char* text)
{
    PushEvent* e = new PushEvent;
    e->flag = flag != 0 ? 1 : 0;
    e->type = type;
    if (text != nullptr) e->text = text;
    DebugConsole->Output("Queue PushEvent: type=%d\n", type);
    if (g_PushMutex == nullptr) g_PushMutex = new Mutex("PushQMutex");
    bool locked = g_PushMutex->Lock();
    e->next = g_PushHead;
    g_PushHead = e;
    g_PushMutex->Unlock();
    return locked;
}

// Nothing delivers notifications here: queued events stay queued.
void Push_HandleQueue() {}
