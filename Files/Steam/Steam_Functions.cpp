// The Steam script functions. Each checks its arguments, then that Steam is
// running, and calls one Steam operation; while Steam is not running every
// function but steam_initialised answers -1 (the text ones an empty string)
// and prints nothing.
#include "Code/Code_Args.h"
#include "Code/Code_Function.h"
#include "Networking/Net_Services.h"
#include "Platform/Platform_Memory.h"
#include "Steam/Steam_Api.h"

#include <cmath>
#include <cstring>

namespace
{
// Short names for the argument kinds, so that the lists given to the macros below read as
// signatures: 3, S, S, R is two texts and a number.
constexpr int R = VALUE_REAL;
constexpr int S = VALUE_STRING;

// The common start: -1 (or no text), then the argument check and Steam.
#define STEAM_BEGIN(...)                                                                                     \
    Value_SetReal(r, -1.0);                                                                                  \
    if (!Arg_CheckKinds(argc, args, __VA_ARGS__) || !Steam_IsInitialised()) return
// Both macros expand to several statements with a bare return and use the names r, argc and args,
// so they belong at the top level of a function made with STEAM_FN. The result is set first
// because the return leaves it as the answer.
#define STEAM_BEGIN_TEXT(...)                                                                                \
    Value_SetStringOwned(r, nullptr);                                                                        \
    if (!Arg_CheckKinds(argc, args, __VA_ARGS__) || !Steam_IsInitialised()) return

// The two instance parameters have no names because no function here depends on the calling
// instance.
#define STEAM_FN(name) void name(SValue* r, CInstance*, CInstance*, int argc, SValue* args)

STEAM_FN(F_SteamActivateOverlay)
{
    STEAM_BEGIN(1, R);
    // Script numbers are doubles; this helper turns the argument into the int that the Steam
    // operation takes.
    Value_SetReal(r, Steam_ActivateOverlay(Arg_RoundedClamped(argc, args, 0)));
}
STEAM_FN(F_SteamIsOverlayEnabled)
{
    STEAM_BEGIN(0);
    Value_SetReal(r, Steam_IsOverlayEnabled());
}
STEAM_FN(F_SteamIsOverlayActivated)
{
    STEAM_BEGIN(0);
    Value_SetReal(r, Steam_IsOverlayActivated());
}
STEAM_FN(F_SteamGetPersonaName)
{
    STEAM_BEGIN_TEXT(0);
    // The name stays with the Steam layer, so it is not handed over with the owned form that
    // F_SteamFileRead uses.
    Value_SetString(r, Steam_GetPersonaName());
}
// This one skips the common start, since it has to answer while Steam is not running. It gives 0
// then, where the other number functions give -1.
void F_SteamInitialised(SValue* r, CInstance*, CInstance*, int, SValue*)
{
    Value_SetReal(r, Steam_IsInitialised() ? 1.0 : 0.0);
}
STEAM_FN(F_SteamIsCloudEnabledForApp)
{
    STEAM_BEGIN(0);
    Value_SetReal(r, SteamCloud_IsEnabledForApp());
}
STEAM_FN(F_SteamIsCloudEnabledForAccount)
{
    STEAM_BEGIN(0);
    Value_SetReal(r, SteamCloud_IsEnabledForAccount());
}
STEAM_FN(F_SteamFilePersisted)
{
    STEAM_BEGIN(1, S);
    // A result of 0 means no, while -1 means that the question could not be asked, so scripts
    // should compare with 1 and not just test for a nonzero value.
    Value_SetReal(r, SteamCloud_FilePersisted(Arg_TextOrEmpty(argc, args, 0)));
}
STEAM_FN(F_SteamGetQuotaTotal)
{
    STEAM_BEGIN(0);
    // The operation already returns a double, so quotas beyond the range of an int come through.
    Value_SetReal(r, SteamCloud_QuotaTotal());
}
STEAM_FN(F_SteamGetQuotaFree)
{
    STEAM_BEGIN(0);
    Value_SetReal(r, SteamCloud_QuotaFree());
}
// The size is bounded by the text given: never more bytes than it holds.
STEAM_FN(F_SteamFileWrite)
{
    STEAM_BEGIN(3, S, S, R);
    const char* data = Arg_TextOrEmpty(argc, args, 1);
    int size = Arg_RoundedClamped(argc, args, 2);
    // The length stops at the first zero byte, so that is also the most that can be written.
    int length = static_cast<int>(std::strlen(data));
    // For the text "hello", a size of 3 writes "hel", a size of 10 is cut to 5, and a size of -3
    // becomes 0.
    if (size < 0) size = 0;
    if (size > length) size = length;
    Value_SetReal(r, SteamCloud_FileWrite(Arg_TextOrEmpty(argc, args, 0), data, size));
}
STEAM_FN(F_SteamFileWriteFile)
{
    STEAM_BEGIN(2, S, S);
    // The cloud name comes first and the local file second. The local one is looked up in the save
    // area and then in the bundle.
    Value_SetReal(r,
                  SteamCloud_FileWriteFile(Arg_TextOrEmpty(argc, args, 0), Arg_TextOrEmpty(argc, args, 1)));
}
STEAM_FN(F_SteamFileRead)
{
    STEAM_BEGIN_TEXT(1, S);
    // The block from SteamCloud_FileRead passes to the value here and must not be freed in this
    // function. A null result gives the same answer as the early return, so a script cannot tell
    // an unreadable file from Steam not running.
    Value_SetStringOwned(r, SteamCloud_FileRead(Arg_TextOrEmpty(argc, args, 0)));
}
STEAM_FN(F_SteamFileDelete)
{
    STEAM_BEGIN(1, S);
    Value_SetReal(r, SteamCloud_FileDelete(Arg_TextOrEmpty(argc, args, 0)));
}
STEAM_FN(F_SteamFileExists)
{
    STEAM_BEGIN(1, S);
    Value_SetReal(r, SteamCloud_FileExists(Arg_TextOrEmpty(argc, args, 0)));
}
STEAM_FN(F_SteamFileSize)
{
    STEAM_BEGIN(1, S);
    Value_SetReal(r, SteamCloud_FileSize(Arg_TextOrEmpty(argc, args, 0)));
}
STEAM_FN(F_SteamFileShare)
{
    STEAM_BEGIN(1, S);
    // The 1 comes back before the upload has ended, and no later value tells the script how it
    // went; the outcome goes to the console only.
    Value_SetReal(r, SteamCloud_FileShare(Arg_TextOrEmpty(argc, args, 0)));
}
STEAM_FN(F_SteamPublishWorkshopFile)
{
    STEAM_BEGIN(4, S, S, S, S);
    // The order is file, preview, title, description. An empty preview text publishes without one,
    // but a nonempty one must already be in the cloud, as must the file.
    Value_SetReal(r, SteamWorkshop_Publish(Arg_TextOrEmpty(argc, args, 0), Arg_TextOrEmpty(argc, args, 1),
                                           Arg_TextOrEmpty(argc, args, 2), Arg_TextOrEmpty(argc, args, 3)));
}
STEAM_FN(F_SteamIsScreenshotRequested)
{
    STEAM_BEGIN(0);
    // Asking uses up the request, so a script has to act on the first 1 it receives.
    Value_SetReal(r, SteamScreenshots_IsRequested());
}
STEAM_FN(F_SteamSendScreenshot)
{
    STEAM_BEGIN(3, S, R, R);
    // A missing file also answers -1, the same as Steam not running; otherwise the answer is the
    // handle.
    Value_SetReal(r, SteamScreenshots_Send(Arg_TextOrEmpty(argc, args, 0), Arg_RoundedClamped(argc, args, 1),
                                           Arg_RoundedClamped(argc, args, 2)));
}
STEAM_FN(F_SteamIsUserLoggedOn)
{
    STEAM_BEGIN(0);
    Value_SetReal(r, SteamUser_IsLoggedOn());
}
// The 64-bit id whole, as a 64-bit integer value.
STEAM_FN(F_SteamGetUserSteamId)
{
    STEAM_BEGIN(0);
    // A double cannot hold every integer above 2 to the power of 53: 9007199254740993 would become
    // 9007199254740992, a different id. When the common start returns early, the answer is still
    // the real number -1, so the result has two possible kinds.
    Value_SetInt64(r, static_cast<int64_t>(SteamUser_GetSteamId()));
}
STEAM_FN(F_SteamUserOwnsDlc)
{
    STEAM_BEGIN(1, R);
    Value_SetReal(r, Steam_UserOwnsDLC(Arg_RoundedClamped(argc, args, 0)));
}
STEAM_FN(F_SteamUserInstalledDlc)
{
    STEAM_BEGIN(1, R);
    Value_SetReal(r, Steam_UserInstalledDLC(Arg_RoundedClamped(argc, args, 0)));
}
STEAM_FN(F_SteamSetAchievement)
{
    STEAM_BEGIN(1, S);
    Value_SetReal(r, SteamStats_SetAchievement(Arg_TextOrEmpty(argc, args, 0)));
}
STEAM_FN(F_SteamGetAchievement)
{
    STEAM_BEGIN(1, S);
    Value_SetReal(r, SteamStats_GetAchievement(Arg_TextOrEmpty(argc, args, 0)));
}
STEAM_FN(F_SteamClearAchievement)
{
    STEAM_BEGIN(1, S);
    Value_SetReal(r, SteamStats_ClearAchievement(Arg_TextOrEmpty(argc, args, 0)));
}
STEAM_FN(F_SteamSetStatInt)
{
    STEAM_BEGIN(2, S, R);
    // The value is rounded to a whole number first, so fractions do not survive here;
    // F_SteamSetStatFloat keeps them.
    Value_SetReal(r,
                  SteamStats_SetStatInt(Arg_TextOrEmpty(argc, args, 0), Arg_RoundedClamped(argc, args, 1)));
}
STEAM_FN(F_SteamSetStatFloat)
{
    STEAM_BEGIN(2, S, R);
    // The value is narrowed to single precision, so a script may read back a slightly different
    // number: 0.1 returns as about 0.100000001.
    Value_SetReal(r, SteamStats_SetStatFloat(Arg_TextOrEmpty(argc, args, 0), Arg_Float(argc, args, 1)));
}
STEAM_FN(F_SteamSetStatAvgRate)
{
    STEAM_BEGIN(3, S, R, R);
    // The count is passed in single precision and the length in double, matching the parameters of
    // the operation.
    Value_SetReal(r, SteamStats_SetStatAvgRate(Arg_TextOrEmpty(argc, args, 0), Arg_Float(argc, args, 1),
                                               Arg_Real(argc, args, 2)));
}
STEAM_FN(F_SteamGetStatInt)
{
    STEAM_BEGIN(1, S);
    Value_SetReal(r, SteamStats_GetStatInt(Arg_TextOrEmpty(argc, args, 0)));
}
STEAM_FN(F_SteamGetStatFloat)
{
    STEAM_BEGIN(1, S);
    // This takes the same kind of name as F_SteamGetStatInt but returns a double, so a fraction is
    // kept.
    Value_SetReal(r, SteamStats_GetStatFloat(Arg_TextOrEmpty(argc, args, 0)));
}
STEAM_FN(F_SteamGetStatAvgRate)
{
    STEAM_BEGIN(1, S);
    Value_SetReal(r, SteamStats_GetStatAvgRate(Arg_TextOrEmpty(argc, args, 0)));
}
STEAM_FN(F_SteamResetAllStats)
{
    STEAM_BEGIN(0);
    // Achievements have their own function below; the two call separate operations and must not be
    // swapped.
    Value_SetReal(r, SteamStats_ResetAll());
}
STEAM_FN(F_SteamResetAllStatsAchievements)
{
    STEAM_BEGIN(0);
    Value_SetReal(r, SteamStats_ResetAllWithAchievements());
}
STEAM_FN(F_SteamStatsReady)
{
    STEAM_BEGIN(0);
    Value_SetReal(r, SteamStats_Ready());
}
STEAM_FN(F_SteamCreateLeaderboard)
{
    STEAM_BEGIN(3, S, R, R);
    // The sort and display values are passed on as given, with no range check at this level.
    Value_SetReal(r,
                  SteamLeaderboard_Create(Arg_TextOrEmpty(argc, args, 0), Arg_RoundedClamped(argc, args, 1),
                                          Arg_RoundedClamped(argc, args, 2)));
}
STEAM_FN(F_SteamUploadScore)
{
    STEAM_BEGIN(2, S, R);
    Value_SetReal(r,
                  SteamLeaderboard_Upload(Arg_TextOrEmpty(argc, args, 0), Arg_RoundedClamped(argc, args, 1)));
}
STEAM_FN(F_SteamDownloadScoresAroundUser)
{
    STEAM_BEGIN(3, S, R, R);
    // The three download functions share one operation and differ in its second argument: 1 here,
    // 0 for the plain range and 2 for friends.
    Value_SetReal(r, SteamLeaderboard_Download(Arg_TextOrEmpty(argc, args, 0), 1,
                                               Arg_RoundedClamped(argc, args, 1),
                                               Arg_RoundedClamped(argc, args, 2)));
}
STEAM_FN(F_SteamDownloadScores)
{
    STEAM_BEGIN(3, S, R, R);
    Value_SetReal(r, SteamLeaderboard_Download(Arg_TextOrEmpty(argc, args, 0), 0,
                                               Arg_RoundedClamped(argc, args, 1),
                                               Arg_RoundedClamped(argc, args, 2)));
}
STEAM_FN(F_SteamDownloadFriendsScores)
{
    STEAM_BEGIN(1, S);
    // The friends form takes no range from the script, so both ends are passed as 0.
    Value_SetReal(r, SteamLeaderboard_Download(Arg_TextOrEmpty(argc, args, 0), 2, 0, 0));
}
} // namespace

// Steam_Init runs first, but its outcome is not tested: the names are registered either way, so a
// game that uses them still finds them and gets the answers for Steam not running.
void InitSteamFunctions()
{
    Steam_Init();
    // The last argument is the number of script arguments. It has to agree with the count in the
    // function's STEAM_BEGIN line, so change both together.
    Function_Add("steam_activate_overlay", F_SteamActivateOverlay, 1);
    Function_Add("steam_is_overlay_enabled", F_SteamIsOverlayEnabled, 0);
    Function_Add("steam_is_overlay_activated", F_SteamIsOverlayActivated, 0);
    Function_Add("steam_get_persona_name", F_SteamGetPersonaName, 0);
    // Scripts can call this one first to learn whether the answers of the others mean anything.
    Function_Add("steam_initialised", F_SteamInitialised, 0);
    Function_Add("steam_is_cloud_enabled_for_app", F_SteamIsCloudEnabledForApp, 0);
    Function_Add("steam_is_cloud_enabled_for_account", F_SteamIsCloudEnabledForAccount, 0);
    Function_Add("steam_file_persisted", F_SteamFilePersisted, 1);
    Function_Add("steam_get_quota_total", F_SteamGetQuotaTotal, 0);
    Function_Add("steam_get_quota_free", F_SteamGetQuotaFree, 0);
    Function_Add("steam_file_write", F_SteamFileWrite, 3);
    Function_Add("steam_file_write_file", F_SteamFileWriteFile, 2);
    Function_Add("steam_file_read", F_SteamFileRead, 1);
    Function_Add("steam_file_delete", F_SteamFileDelete, 1);
    Function_Add("steam_file_exists", F_SteamFileExists, 1);
    Function_Add("steam_file_size", F_SteamFileSize, 1);
    Function_Add("steam_file_share", F_SteamFileShare, 1);
    Function_Add("steam_publish_workshop_file", F_SteamPublishWorkshopFile, 4);
    Function_Add("steam_is_screenshot_requested", F_SteamIsScreenshotRequested, 0);
    Function_Add("steam_send_screenshot", F_SteamSendScreenshot, 3);
    Function_Add("steam_is_user_logged_on", F_SteamIsUserLoggedOn, 0);
    Function_Add("steam_get_user_steam_id", F_SteamGetUserSteamId, 0);
    Function_Add("steam_user_owns_dlc", F_SteamUserOwnsDlc, 1);
    Function_Add("steam_user_installed_dlc", F_SteamUserInstalledDlc, 1);
    Function_Add("steam_set_achievement", F_SteamSetAchievement, 1);
    Function_Add("steam_get_achievement", F_SteamGetAchievement, 1);
    Function_Add("steam_clear_achievement", F_SteamClearAchievement, 1);
    Function_Add("steam_set_stat_int", F_SteamSetStatInt, 2);
    Function_Add("steam_set_stat_float", F_SteamSetStatFloat, 2);
    Function_Add("steam_set_stat_avg_rate", F_SteamSetStatAvgRate, 3);
    Function_Add("steam_get_stat_int", F_SteamGetStatInt, 1);
    Function_Add("steam_get_stat_float", F_SteamGetStatFloat, 1);
    Function_Add("steam_get_stat_avg_rate", F_SteamGetStatAvgRate, 1);
    Function_Add("steam_reset_all_stats", F_SteamResetAllStats, 0);
    Function_Add("steam_reset_all_stats_achievements", F_SteamResetAllStatsAchievements, 0);
    Function_Add("steam_stats_ready", F_SteamStatsReady, 0);
    Function_Add("steam_create_leaderboard", F_SteamCreateLeaderboard, 3);
    Function_Add("steam_upload_score", F_SteamUploadScore, 2);
    // This and the next entry take the same three arguments, so exchanging their functions would
    // go unnoticed at registration and only show in the scores returned.
    Function_Add("steam_download_scores_around_user", F_SteamDownloadScoresAroundUser, 3);
    Function_Add("steam_download_scores", F_SteamDownloadScores, 3);
    Function_Add("steam_download_friends_scores", F_SteamDownloadFriendsScores, 1);
}
