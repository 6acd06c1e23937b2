// Achievement, leaderboard, advertising, clickable-ad and social-network
// functions of the services layer. The platform has none of these services:
// the functions check their arguments, report misuse and answer what an
// absent service answers.
#include "Code/Code_Error.h"
#include "Code/Code_Function.h"
#include "Function/Function_Services.h"
#include "Networking/Net_Platform.h"
#include "Platform/Platform_Console.h"

namespace
{

// "Illegal argument count" unless argc is as expected; false then.
bool CountIs(int argc, int expected)
{
    if (argc == expected) return true;
    Error_ShowRuntime("Illegal argument count", false);
    return false;
}
// Hands its argument back, so it can follow CountIs in one condition. Short-circuiting then gives
// at most one report per call: a wrong count is reported without the types being looked at.
bool TypeOk(bool ok)
{
    if (!ok) Error_ShowRuntime("Illegal argument type", false);
    return ok;
}
// True for an empty argument list. Callers check the count first, so argc is already the expected
// number when the loop runs.
bool AllNumbers(int argc, const SValue* args)
{
    for (int i = 0; i < argc; ++i)
        if (!Arg_IsNumber(argc, args, i)) return false;
    return true;
}
// The slot an argument names; "Illegal advertising slot number" outside 0 .. 4.
bool SlotOk(double d)
{
    // Both bounds are exclusive because the value is still a real: -0.5 and 4.9 pass, as slots 0
    // and 4, while -1 and 5 are refused. A NaN fails both comparisons and is refused as well.
    if (d > -1.0 && d < 5.0) return true; // truncates to 0 .. 4
    Error_ShowRuntime("Illegal advertising slot number", false);
    return false;
}

// Looks at neither the count nor the arguments, so a call that reaches it reports nothing.
void F_Zero(SValue* r, CInstance*, CInstance*, int, SValue*)
{
    Value_SetReal(r, 0.0);
}

// The expected count is a template parameter because a routine is not told which count it was
// registered with. Each N makes a separate function that can be registered on its own.
template <int N> void F_Count(SValue* r, CInstance*, CInstance*, int argc, SValue*)
{
    Value_SetReal(r, 0.0);
    // The returned bool can be dropped: the answer is 0 for a right count and for a wrong one, and
    // only the report differs.
    CountIs(argc, N);
}

void F_AchievementAvailable(SValue* r, CInstance*, CInstance*, int argc, SValue*)
{
    Value_SetReal(r, 0.0);
    // The count is tested first, so a misused call answers 0 without asking the achievement cache.
    if (CountIs(argc, 0) && AchievementCache_IsEnabled()) Value_SetReal(r, 1.0);
}

// Leaves a line on the release console and answers 0. The arguments are not read.
void F_AchievementEvent(SValue* r, CInstance*, CInstance*, int, SValue*)
{
    Value_SetReal(r, 0.0);
    ReleaseConsole->Output("Calling F_Vuzo_AchievementEvent\n");
}

// achievement_post, achievement_increment, achievement_post_score: a name and
// a value; posted only while the achievement cache is on (never here).
void F_AchievementPost(SValue* r, CInstance*, CInstance*, int argc, SValue* args)
{
    Value_SetReal(r, 0.0);
    // Wants a string followed by a number. The types are examined only once the count is known to
    // be two, and the answer is 0 on either path.
    if (!CountIs(argc, 2) || !TypeOk(Arg_IsString(argc, args, 0) && Arg_IsNumber(argc, args, 1))) return;
}

void F_MapLeaderboard(SValue* r, CInstance*, CInstance*, int argc, SValue*)
{
    Value_SetReal(r, 0.0);
    // Two or three arguments are both accepted, which is why CountIs, with its single expected
    // number, is not used here.
    if (argc != 2 && argc != 3) Error_ShowRuntime("Illegal argument count", false);
}

// The one function of this group that answers with a text. The empty string is stored before the
// check, so a wrong count gives it too.
void F_AcceptChallenge(SValue* r, CInstance*, CInstance*, int argc, SValue*)
{
    Value_SetString(r, "");
    CountIs(argc, 0);
}

// For functions whose N arguments must all be numbers. The count check returns early, so a call
// with both a wrong count and a wrong type is reported once, for the count.
template <int N> void F_AllReal(SValue* r, CInstance*, CInstance*, int argc, SValue* args)
{
    Value_SetReal(r, 0.0);
    if (!CountIs(argc, N)) return;
    TypeOk(AllNumbers(argc, args));
}

void F_AdsMove(SValue* r, CInstance*, CInstance*, int argc, SValue* args)
{
    Value_SetReal(r, 0.0);
    if (!CountIs(argc, 3) || !TypeOk(AllNumbers(argc, args))) return;
    // The slot is the last of the three arguments. It is checked only after all three are known to
    // be numbers, so Arg_Real reads a real number here.
    SlotOk(Arg_Real(argc, args, 2));
}

// ads_disable, ads_get_display_width, ads_get_display_height: one slot.
void F_AdsSlot(SValue* r, CInstance*, CInstance*, int argc, SValue* args)
{
    Value_SetReal(r, 0.0);
    if (!CountIs(argc, 1) || !TypeOk(Arg_IsNumber(argc, args, 0))) return;
    // A slot outside the range is reported, but the answer is 0 as for a valid one.
    SlotOk(Arg_Real(argc, args, 0));
}

void F_LeaveRating(SValue* r, CInstance*, CInstance*, int argc, SValue* args)
{
    Value_SetReal(r, 0.0);
    if (!CountIs(argc, 4)) return;
    // The four tests stop at the first argument that is not a string, and one report stands for
    // them all.
    TypeOk(Arg_IsString(argc, args, 0) && Arg_IsString(argc, args, 1) && Arg_IsString(argc, args, 2) &&
           Arg_IsString(argc, args, 3));
}

// Registers one routine under two names with the same count, so a script gets the same behaviour
// from either name.
void Add2(const char* name, const char* alias, TRoutine routine, int count)
{
    Function_Add(name, routine, count);
    Function_Add(alias, routine, count);
}
} // namespace

void InitSocialServiceFunctions()
{
    struct Plain
    {
        const char* name;
        // Passed to Function_Add only; F_Zero does not check it again.
        int count;
    };
    // Answer 0 whatever their arguments are (the platform operations behind
    // some of them are empty; the fixed answers are 0 here).
    const Plain plain[] = {
        {"achievement_show_achievements", 0},
        {"achievement_show_leaderboards", 0},
        {"achievement_load_friends", 0},
        {"achievement_load_progress", 0},
        {"achievement_send_challenge", 5},
        {"achievement_get_challenges", 0},
        {"achievement_reset", 0},
        {"clickable_add", 6},
        {"clickable_add_ext", 8},
        {"clickable_change", 4},
        {"clickable_change_ext", 5},
        {"clickable_delete", 1},
        {"clickable_exists", 1},
        {"clickable_set_style", 2},
        {"playhaven_hide_notification_badge", 0},
        {"playhaven_update_notification_badge", 0},
        {"ads_engagement_launch", 1},
        {"pocketchange_display_shop", 0},
        {"pocketchange_display_reward", 0},
        {"achievement_show", 2},
        {"achievement_get_pic", 1},
        {"achievement_get_info", 1},
        {"achievement_load_leaderboard", 4},
        {"achievement_show_challenge_notifications", 3},
        {"playhaven_position_notification_badge", 4},
        {"ads_setup", 2},
        {"ads_set_reward_callback", 1},
        {"ads_engagement_available", 1},
        {"ads_engagement_active", 1},
        {"playhaven_add_notification_badge", 5},
        {"ads_interstitial_available", 0},
        {"ads_interstitial_display", 0},
    };
    for (const Plain& p : plain)
        Function_Add(p.name, F_Zero, p.count);

    // For the F_Count and F_AllReal entries the number in angle brackets is what the routine
    // checks and the last argument is what is registered. The two must be kept equal.
    Add2("achievement_login", "Vuzo_LoginAchievements", F_Count<0>, 0);
    Add2("achievement_logout", "Vuzo_LogoutAchievements", F_Count<0>, 0);
    Add2("openfeint_start", "Vuzo_OF_StartDashboard", F_Count<0>, 0);
    Function_Add("ads_event_preload", F_Count<1>, 1);
    Function_Add("ads_event", F_Count<1>, 1);
    Add2("achievement_map_achievement", "Vuzo_OF_AddAchievement", F_Count<2>, 2);
    Add2("openfeint_send_challenge", "Vuzo_OF_SendChallenge", F_Count<3>, 3);
    Add2("openfeint_send_invite", "Vuzo_OF_SendInvite", F_Count<1>, 1);
    Add2("openfeint_send_social", "Vuzo_OF_SendSocial", F_Count<3>, 3);
    Add2("openfeint_set_url", "Vuzo_OF_SetURL", F_Count<1>, 1);
    Add2("openfeint_send_result", "Vuzo_OF_SendChallengeResult", F_Count<2>, 2);

    Add2("achievement_available", "Vuzo_AchievementsAvailable", F_AchievementAvailable, 0);
    Add2("achievement_login_status", "Vuzo_OF_IsOnline", F_Count<0>, 0);
    Function_Add("achievement_event", F_AchievementEvent, 1);
    Add2("achievement_post", "Vuzo_PostAchievement", F_AchievementPost, 2);
    Function_Add("achievement_increment", F_AchievementPost, 2);
    Add2("achievement_post_score", "Vuzo_PostScore", F_AchievementPost, 2);
    // Registered with the larger of the two counts that the routine accepts.
    Add2("achievement_map_leaderboard", "Vuzo_OF_AddLeaderboard", F_MapLeaderboard, 3);
    Add2("openfeint_accept_challenge", "Vuzo_OF_AcceptChallenge", F_AcceptChallenge, 0);
    // Both names need numbers throughout but differ in how many, five here and three for
    // ads_enable, so each gets its own instance of the template and they are not paired through
    // Add2.
    Function_Add("Vuzo_EnableAds", F_AllReal<5>, 5);
    Function_Add("ads_enable", F_AllReal<3>, 3);
    Function_Add("ads_move", F_AdsMove, 3);
    Add2("ads_disable", "Vuzo_DisableAds", F_AdsSlot, 1);
    Function_Add("ads_get_display_width", F_AdsSlot, 1);
    Function_Add("ads_get_display_height", F_AdsSlot, 1);
    Add2("shop_leave_rating", "Vuzo_LeaveRating", F_LeaveRating, 4);
}
