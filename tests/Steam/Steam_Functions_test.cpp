// The Steam script functions in-process: their registration, their argument
// checks, and a second start after a failed one.
#include "Code/Code_Error.h"
#include "Code/Code_Function.h"
#include "Networking/Net_Services.h"
#include "Platform/Platform_GameFile.h"
#include "Steam/Steam_Api.h"
#include "support/Support_Console.h"
#include "support/Support_ScriptWorld.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

// Order matters here: Steam is started and fails first, then the function table and the script
// calls are checked in that same state, with no library loaded.
TEST(SteamFunctions, RegisteredWithTheirCountsAndFailedStartStays)
{
    // The path cannot exist, so the load fails the same way on a machine that has a Steam library.
    // It must be set before InitSteamFunctions, which also makes the first start.
    setenv("ZK_STEAM_LIBRARY", "/nonexistent/libsteam_api.so", 1);
    const int32_t savedAppId = g_GameFile.steamAppId;
    g_GameFile.steamAppId = 480;
    // Functions registered before this point are left out: the loop below reads the table from
    // here on.
    const int start = g_FunctionCount;
    std::string console;
    {
        // The text is copied out before the block ends, since the capture goes with it.
        ScopedDebugCapture capture;
        InitSteamFunctions();
        console = capture.console.text;
    }
    EXPECT_NE(console.find("SteamInit failed: Error loading steam_api.dll\n"), std::string::npos) << console;
    {
        ScopedDebugCapture capture;
        // A failed start still counts as the one start: the second call prints this single line
        // and reports no new load.
        Steam_Init();
        EXPECT_EQ(capture.console.text, "Steam already initialised\n");
    }
    g_GameFile.steamAppId = savedAppId;
    unsetenv("ZK_STEAM_LIBRARY");

    const std::vector<std::pair<std::string, int>> expected = {
        {"steam_activate_overlay", 1},
        {"steam_is_overlay_enabled", 0},
        {"steam_is_overlay_activated", 0},
        {"steam_get_persona_name", 0},
        {"steam_initialised", 0},
        {"steam_is_cloud_enabled_for_app", 0},
        {"steam_is_cloud_enabled_for_account", 0},
        {"steam_file_persisted", 1},
        {"steam_get_quota_total", 0},
        {"steam_get_quota_free", 0},
        {"steam_file_write", 3},
        {"steam_file_write_file", 2},
        {"steam_file_read", 1},
        {"steam_file_delete", 1},
        {"steam_file_exists", 1},
        {"steam_file_size", 1},
        {"steam_file_share", 1},
        {"steam_publish_workshop_file", 4},
        {"steam_is_screenshot_requested", 0},
        {"steam_send_screenshot", 3},
        {"steam_is_user_logged_on", 0},
        {"steam_get_user_steam_id", 0},
        {"steam_user_owns_dlc", 1},
        {"steam_user_installed_dlc", 1},
        {"steam_set_achievement", 1},
        {"steam_get_achievement", 1},
        {"steam_clear_achievement", 1},
        {"steam_set_stat_int", 2},
        {"steam_set_stat_float", 2},
        {"steam_set_stat_avg_rate", 3},
        {"steam_get_stat_int", 1},
        {"steam_get_stat_float", 1},
        {"steam_get_stat_avg_rate", 1},
        {"steam_reset_all_stats", 0},
        {"steam_reset_all_stats_achievements", 0},
        {"steam_stats_ready", 0},
        {"steam_create_leaderboard", 3},
        {"steam_upload_score", 2},
        {"steam_download_scores_around_user", 3},
        {"steam_download_scores", 3},
        {"steam_download_friends_scores", 1},
    };
    std::vector<std::pair<std::string, int>> registered;
    for (int i = start; i < g_FunctionCount; ++i)
        registered.emplace_back(g_Functions[i].name, g_Functions[i].argumentCount);
    // Comparing whole vectors checks names, argument counts, order and number at once, so an added
    // or moved function fails here too.
    EXPECT_EQ(registered, expected);

    // Wrong arguments are reported; Steam off answers -1 or no text, silently.
    zktest::ScriptWorld world;
    const bool display = Error_DisplayEnabled;
    Error_DisplayEnabled = false;
    Error_Reset();
    ScopedDebugCapture capture;
    // The second argument is a number where text belongs.
    EXPECT_EQ(world.RunNumber("return steam_file_write('a', 2, 1);"), -1);
    // Error_Last may be null, which std::string must not be built from; empty text fails the
    // search instead.
    EXPECT_NE(std::string(Error_Last != nullptr ? Error_Last : "").find("Illegal argument type"),
              std::string::npos);
    // Clears the error just provoked, so that the null check below speaks for the well-formed
    // calls alone.
    Error_Reset();
    EXPECT_EQ(world.RunNumber("return steam_set_stat_avg_rate('a', 1, 2);"), -1);
    EXPECT_EQ(world.RunText("return steam_get_persona_name();"), "");
    EXPECT_EQ(world.RunNumber("return steam_initialised();"), 0);
    EXPECT_EQ(Error_Last, nullptr);
    // The capture began before the wrong call, so that call too must have printed nothing to the
    // console.
    EXPECT_EQ(capture.console.text, "");
    Error_DisplayEnabled = display;
}
