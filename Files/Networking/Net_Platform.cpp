/*
 * Holds the state shared by the platform services and runs script calls that were queued for
 * later. ScriptCallbackQueue_Add flattens a call into a queue under a lock;
 * ScriptCallbackQueue_Process empties the queue and executes the scripts once the lock is
 * released. Pausing has two stages: a request only sets a flag, and OSPause_Tick, reached through
 * Services_Tick, turns it into the state that OSPause_IsPaused reports until a later tick ends it.
 * The start-up functions register the constants and prepare the achievement cache, the purchases
 * and the callback lock.
 */
#include "Networking/Net_Platform.h"
#include "Networking/Net_AchievementCache.h"
#include "Networking/Net_IAP.h"
#include "Code/Code_Constant.h"
#include "Code/Code_Error.h"
#include "Code/Code_ScriptError.h"
#include "DS/DS_Stack.h"
#include "Networking/Net_Services.h"
#include "Object/Object_Instance.h"
#include "Platform/Platform_Console.h"
#include "Platform/Platform_Thread.h"
#include "Script/Script_Main.h"
#include "Variable/Variable_Convert.h"

#include <vector>

void (*g_ServicesFunctions)() = nullptr;

namespace
{
Mutex* g_CallbackMutex = nullptr;
int g_CallbackQueue = -1;
bool g_PauseRequested = false;
bool g_OSPaused = false;
bool g_AchievementsEnabled = false;

Mutex& CallbackMutex()
{
    if (g_CallbackMutex == nullptr) g_CallbackMutex = new Mutex("comsztlcallbacks");
    return *g_CallbackMutex;
}

// A queued real as an integer; NaN and values beyond int range give -1.
int Truncate(const SValue& v)
{
    double d = VarReal(&v);
    // Written as a negated range test so that NaN, for which both comparisons are false, is caught
    // too. 1.9 gives 1, and 3000000000 gives -1.
    if (!(d > -2147483648.0 && d < 2147483648.0)) return -1;
    return static_cast<int>(d);
}

// Names may share a value: os_win32 and os_windows are both 0. Each os_llvm_ value is 65536 plus
// that of the plain system, so os_llvm_linux is 65536 + 6 = 65542.
const struct
{
    const char* name;
    double value;
} kOSConstants[] = {
    {"os_unknown", -1},
    {"os_win32", 0},
    {"os_windows", 0},
    {"os_macosx", 1},
    {"os_psp", 2},
    {"os_ios", 3},
    {"os_android", 4},
    {"os_symbian", 5},
    {"os_linux", 6},
    {"os_winphone", 7},
    {"os_tizen", 8},
    {"os_win8native", 9},
    {"os_llvm_win32", 65536},
    {"os_llvm_macosx", 65537},
    {"os_llvm_psp", 65538},
    {"os_llvm_ios", 65539},
    {"os_llvm_android", 65540},
    {"os_llvm_symbian", 65541},
    {"os_llvm_linux", 65542},
    {"os_llvm_winphone", 65543},
    {"device_ios_unknown", -1},
    {"device_ios_iphone", 0},
    {"device_ios_iphone_retina", 1},
    {"device_ios_ipad", 2},
    {"device_ios_ipad_retina", 3},
    {"device_ios_iphone5", 4},
    {"device_emulator", 256},
    {"device_tablet", 2},
    {"browser_not_a_browser", -1},
    {"browser_unknown", 0},
    {"browser_ie", 1},
    {"browser_firefox", 2},
    {"browser_chrome", 3},
    {"browser_safari", 4},
    {"browser_safari_mobile", 5},
    {"browser_opera", 6},
    {"browser_android_default", 7},
    {"browser_windows_store", 8},
    {"browser_tizen", 9},
    {"browser_ie_mobile", 10},
    {"of_challenge_win", 0},
    {"of_challenge_lose", 1},
    {"of_challenge_tie", 2},
    {"leaderboard_type_number", 0},
    {"leaderboard_type_time_mins_secs", 1},
    {"achievement_our_info", 1002},
    {"achievement_friends_info", 1003},
    {"achievement_leaderboard_info", 1004},
    {"achievement_achievement_info", 1005},
    {"achievement_pic_loaded", 1006},
    {"achievement_challenge_completed", 1007},
    {"achievement_challenge_completed_by_remote", 1008},
    {"achievement_challenge_received", 1009},
    {"achievement_challenge_list_received", 1010},
    {"achievement_challenge_launched", 1011},
    {"achievement_filter_all_players", 0},
    {"achievement_filter_friends_only", 1},
    {"achievement_type_achievement_challenge", 0},
    {"achievement_type_achievement_score", 1},
    {"asset_unknown", -1},
    {"asset_object", 0},
    {"asset_sprite", 1},
    {"asset_sound", 2},
    {"asset_room", 3},
    {"asset_background", 4},
    {"asset_path", 5},
    {"asset_script", 6},
    {"asset_font", 7},
    {"asset_timeline", 8},
    // ds_type_map .. ds_type_priority follow here; the built-in constant
    // table already holds them with the same values.
};
} // namespace

void InitOSConstants()
{
    for (const auto& c : kOSConstants)
        Constant_AddReal(c.name, c.value);
}

void InitVuzoFunctions()
{
    AchievementCache_Clear();
    // Called only to create the lock now, since its creation on first use is not itself guarded.
    CallbackMutex();
    AchievementCache_Load();
    InitIAPFunctions();
    AchievementCache_SetEnabled(false);
    if (g_ServicesFunctions != nullptr) g_ServicesFunctions();
}

void Services_Tick()
{
    AchievementCache_Tick();
    OSPause_Tick();
}

void Services_RegisterPauseEvent()
{
    OSPause_Request();
}

void Script_HandleCallbacks()
{
    ScriptCallbackQueue_Process();
}

void ScriptCallbackQueue_Add(int script, int argc, const SValue* args)
{
    if (argc < 0 || (argc > 0 && args == nullptr)) argc = 0;
    std::vector<DsQueuePair> pairs;
    pairs.reserve(static_cast<size_t>(argc) + 2);
    // A call is stored as script, argument count, then the arguments: script 12 with 5 and "hi"
    // becomes 12, 2, 5, "hi". A null text pointer marks a real, which is why a null string is
    // stored as an empty text.
    pairs.push_back({static_cast<double>(script), nullptr});
    pairs.push_back({static_cast<double>(argc), nullptr});
    for (int i = 0; i < argc; ++i)
    {
        if (Value_Kind(&args[i]) == VALUE_STRING)
            pairs.push_back({0.0, args[i].str != nullptr ? args[i].str : ""});
        else
            pairs.push_back({VarReal(&args[i]), nullptr});
    }
    Mutex& mutex = CallbackMutex();
    mutex.Lock();
    if (g_CallbackQueue < 0 || DsQueue_Get(g_CallbackQueue) == nullptr) g_CallbackQueue = DsQueue_Create();
    // The whole record goes in under one lock, so calls queued by two threads cannot mix their
    // values.
    DsQueue_Enqueue(g_CallbackQueue, static_cast<int>(pairs.size()), pairs.data());
    mutex.Unlock();
}

void ScriptCallbackQueue_Process()
{
    if (g_CallbackQueue < 0) return;
    std::vector<SValue> values;
    Mutex& mutex = CallbackMutex();
    mutex.Lock();
    if (DsQueue_Get(g_CallbackQueue) != nullptr)
    {
        // Only the emptying needs the lock. The scripts run after its release and may queue
        // further calls, which wait for the next pass.
        while (DsQueue_Size(g_CallbackQueue) > 0)
        {
            SValue v{};
            DsQueue_Dequeue(g_CallbackQueue, &v);
            values.push_back(v);
        }
    }
    mutex.Unlock();

    // The calls belong to no instance; they run on a temporary one, as the
    // VM runs nothing without a self instance.
    CInstance* temp = nullptr;
    const size_t n = values.size();
    size_t i = 0;
    while (i < n)
    {
        int script = Truncate(values[i++]);
        int count = i < n ? Truncate(values[i++]) : 0;
        if (count < 0) count = 0;
        // A count larger than what is left is cut down, so args stays within the array: 5 with
        // only 2 values left becomes 2.
        if (static_cast<size_t>(count) > n - i) count = static_cast<int>(n - i);
        const SValue* args = count > 0 ? &values[i] : nullptr;
        // Advanced before the script is checked, so a call to an unknown script is skipped
        // together with its arguments.
        i += static_cast<size_t>(count);
        if (script < 0 || !Script_Exists(script)) continue;
        if (temp == nullptr) temp = new CInstance(0.0f, 0.0f, 0, 0, false);
        SValue result{};
        bool ok = Script_Execute(script, temp, temp, count, &result, args);
        // The error is shown and its flag cleared, so the remaining calls still run.
        if (!ok || Code_ErrorFlag)
        {
            Error_ShowRuntime(Code_ErrorText != nullptr ? Code_ErrorText : "", false);
            Code_ErrorFlag = false;
        }
        Value_Free(&result);
    }
    if (temp != nullptr)
    {
        temp->Free();
        delete temp;
    }
    // Freed only after the last call, as args pointed into this array.
    for (SValue& v : values)
        Value_Free(&v);
}

void OSPause_Request()
{
    g_PauseRequested = true;
}

void OSPause_Set(bool paused)
{
    if (paused)
    {
        g_PauseRequested = true;
        return;
    }
    // Ending a pause works at once and also cancels a request not yet ticked, while starting one
    // waits for OSPause_Tick.
    g_OSPaused = false;
    g_PauseRequested = false;
}

void OSPause_Tick()
{
    // A single request gives a pause that lasts from this tick to the next one; a new request
    // before each tick keeps it going.
    if (g_PauseRequested)
    {
        DebugConsole->Output("Pause event has been registered for this frame\n");
        g_OSPaused = true;
        g_PauseRequested = false;
    }
    else if (g_OSPaused)
    {
        DebugConsole->Output("Pause event has been unregistered\n");
        g_OSPaused = false;
    }
}

bool OSPause_IsPaused()
{
    return g_OSPaused;
}

void AchievementCache_SetEnabled(bool enabled)
{
    g_AchievementsEnabled = enabled;
}

bool AchievementCache_IsEnabled()
{
    return g_AchievementsEnabled;
}
