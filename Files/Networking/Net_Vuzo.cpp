// The services layer's start-up: the OS, device, browser, achievement, asset
// and ds type constants, and the services script functions built so far
// (the configuration name and player_run).
#include "Networking/Net_Vuzo.h"
#include "Code/Code_Constant.h"
#include "Code/Code_Error.h"
#include "Code/Code_Function.h"
#include "Networking/Net_Services.h"
#include "Platform/Platform_File.h"
#include "Platform/Platform_Memory.h"

#include <cstring>

ServicesRunnerHooks g_ServicesRunner;

namespace
{
struct NamedReal
{
    const char* name;
    double value;
};

// In registration order.
const NamedReal kOSConstants[] = {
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
    {"ds_type_map", 1},
    {"ds_type_list", 2},
    {"ds_type_stack", 3},
    {"ds_type_queue", 4},
    {"ds_type_grid", 5},
    {"ds_type_priority", 6},
};
static_assert(sizeof(kOSConstants) / sizeof(kOSConstants[0]) == 75, "the platform constants");

// The runner's path of a file a script names: the bundle when only the bundle
// has it, else the save area (at most 1,023 characters).
char* MapPath(const char* name)
{
    char path[1024];
    if (!File_ExistsSave(name) && File_ExistsBundle(name))
        File_BundlePath(path, sizeof path, name);
    else
        File_SavePath(path, sizeof path, name);
    return ZK_STRDUP(path);
}

// os_get_config, Vuzo_GetConfig (): the configuration name of the game file.
void F_OsGetConfig(SValue* result, CInstance*, CInstance*, int, SValue*)
{
    const char* name = g_ServicesRunner.configName != nullptr ? g_ServicesRunner.configName() : nullptr;
    Value_SetStringOwned(result, name != nullptr && name[0] != 0 ? ZK_STRDUP(name) : nullptr);
}

// player_run (game file, exit file): ends this game and runs the other one.
void F_PlayerRun(SValue* result, CInstance*, CInstance*, int argc, SValue* args)
{
    if (argc != 2)
    {
        Error_ShowRuntime("Incorrect arguments to player_run()", false);
        return;
    }
    const char* game = Arg_GetString(args, 0);
    const char* exitName = Arg_GetString(args, 1);
    if (game == nullptr || exitName == nullptr) return;
    char* gamePath = MapPath(game);
    char* exitPath;
    if (exitName[0] == 0)
    {
        const char* given = g_ServicesRunner.exitFile != nullptr ? g_ServicesRunner.exitFile() : nullptr;
        exitPath = given != nullptr ? ZK_STRDUP(given) : nullptr;
    }
    else
        exitPath = MapPath(exitName);
    if (g_ServicesRunner.runNext != nullptr)
        g_ServicesRunner.runNext(gamePath, exitPath);
    else
    {
        ZK_FREE(gamePath);
        ZK_FREE(exitPath);
    }
}
} // namespace

void InitOSConstants()
{
    for (const NamedReal& c : kOSConstants)
        Constant_AddReal(c.name, c.value);
}

void InitVuzoFunctions()
{
    Function_Add("os_get_config", F_OsGetConfig, 0);
    Function_Add("Vuzo_GetConfig", F_OsGetConfig, 0);
    Function_Add("player_run", F_PlayerRun, 2);
}
