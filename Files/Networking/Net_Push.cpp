// Local push notifications and the store-app functions of another system:
// the script functions exist so that games calling them run, and answer with
// a console line and a neutral result. The push-event queue is there for a
// platform that delivers notifications; nothing fills it here.
#include "Code/Code_Function.h"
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

void F_PushLocalNotification(SValue* r, CInstance*, CInstance*, int, SValue*)
{
    Value_SetReal(r, 0.0);
    DebugConsole->Output("Push notification functionality not supported on this platform\n");
}

void F_PushMinusOne(SValue* r, CInstance*, CInstance*, int, SValue*)
{
    Value_SetReal(r, -1.0);
}

void F_Win8(SValue* r, CInstance*, CInstance*, int, SValue*)
{
    Value_SetReal(r, 0.0);
    DebugConsole->Output("Windows8 functionality not supported\n");
}

const struct
{
    const char* name;
    int argc;
} kWin8Functions[] = {
    {"win8_livetile_tile_notification", 4},
    {"win8_livetile_tile_clear", 0},
    {"win8_livetile_badge_notification", 1},
    {"win8_livetile_badge_clear", 0},
    {"win8_livetile_queue_enable", 1},
    {"win8_appbar_enable", 1},
    {"win8_appbar_add_element", 6},
    {"win8_appbar_remove_element", 1},
    {"win8_share_image", 3},
    {"win8_share_screenshot", 2},
    {"win8_share_file", 3},
    {"win8_share_url", 3},
    {"win8_share_text", 3},
    {"win8_settingscharm_add_entry", 2},
    {"win8_settingscharm_add_html_entry", 3},
    {"win8_settingscharm_add_xaml_entry", 4},
    {"win8_settingscharm_set_xaml_property", 4},
    {"win8_settingscharm_get_xaml_property", 3},
    {"win8_settingscharm_remove_entry", 1},
    {"win8_search_enable", 1},
    {"win8_search_disable", 0},
    {"win8_search_add_suggestions", 1},
    {"win8_device_touchscreen_available", 0},
    {"win8_secondarytile_pin", 8},
    {"win8_secondarytile_delete", 1},
    {"win8_secondarytile_badge_notification", 2},
    {"win8_livetile_notification_begin", 1},
    {"win8_livetile_notification_secondary_begin", 2},
    {"win8_livetile_notification_expiry", 1},
    {"win8_livetile_notification_tag", 1},
    {"win8_livetile_notification_text_add", 1},
    {"win8_livetile_notification_image_add", 1},
    {"win8_livetile_notification_end", 0},
};
} // namespace

void InitPushFunctions()
{
    DebugConsole->Output("InitPushFunctions...");
    Function_Add("push_local_notification", F_PushLocalNotification, 4);
    Function_Add("push_get_first_local_notification", F_PushMinusOne, 1);
    Function_Add("push_get_next_local_notification", F_PushMinusOne, 1);
    Function_Add("push_cancel_local_notification", F_PushMinusOne, 1);
}

void InitWin8Functions()
{
    for (const auto& f : kWin8Functions)
        Function_Add(f.name, F_Win8, f.argc);
}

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
