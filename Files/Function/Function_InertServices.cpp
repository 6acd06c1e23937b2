// Social-network, online-save, phone-tile, haptics and analytics functions of
// the services layer. None of these services exists on this platform: the
// functions check their arguments, report wrong calls and answer fixed
// values, so that games written for other targets run unchanged.
#include "Code/Code_Error.h"
#include "Code/Code_Function.h"
#include "Function/Function_Services.h"
#include "Platform/Platform_Console.h"

namespace
{

// Real 0, and "Illegal argument count" unless exactly `expected` arguments came.
void ZeroExpecting(SValue* result, int argc, int expected)
{
    // The result is set before the count is checked, so a wrong call still returns 0.
    Value_SetReal(result, 0.0);
    if (argc != expected) Error_ShowRuntime("Illegal argument count", false);
}

// Ignores its arguments altogether, so the functions registered with it report no wrong count
// themselves.
void F_Zero(SValue* result, CInstance*, CInstance*, int, SValue*)
{
    Value_SetReal(result, 0.0);
}
// The string counterpart of F_Zero. The plindora queries for login and loading use it too, so they
// answer with an empty string and not with a number.
void F_Empty(SValue* result, CInstance*, CInstance*, int, SValue*)
{
    Value_SetString(result, "");
}

// A fixed state: facebook_login does not change it, so a script that waits for another status
// waits forever.
void F_FacebookStatus(SValue* result, CInstance*, CInstance*, int, SValue*)
{
    Value_SetString(result, "IDLE");
}
// A registered handler has one fixed signature with no room for an expected count, so each count
// gets its own small wrapper around ZeroExpecting.
void F_Zero1(SValue* r, CInstance*, CInstance*, int argc, SValue*)
{
    ZeroExpecting(r, argc, 1);
}
void F_Zero3(SValue* r, CInstance*, CInstance*, int argc, SValue*)
{
    ZeroExpecting(r, argc, 3);
}
void F_Zero4(SValue* r, CInstance*, CInstance*, int argc, SValue*)
{
    ZeroExpecting(r, argc, 4);
}
void F_Zero5(SValue* r, CInstance*, CInstance*, int argc, SValue*)
{
    ZeroExpecting(r, argc, 5);
}
void F_Zero7(SValue* r, CInstance*, CInstance*, int argc, SValue*)
{
    ZeroExpecting(r, argc, 7);
}
// Unlike F_Zero, this one reports a call that brings arguments.
void F_ZeroNone(SValue* r, CInstance*, CInstance*, int argc, SValue*)
{
    ZeroExpecting(r, argc, 0);
}
// Keeps the order of ZeroExpecting, result first and complaint after, but answers with a string
// because a user id and an access token are texts.
void F_EmptyNone(SValue* r, CInstance*, CInstance*, int argc, SValue*)
{
    Value_SetString(r, "");
    if (argc != 0) Error_ShowRuntime("Illegal argument count", false);
}
// Answers -1 where the other calls answer 0, whether or not the count is right. The read and the
// publish request share it.
void F_FacebookRequestPermissions(SValue* r, CInstance*, CInstance*, int argc, SValue*)
{
    Value_SetReal(r, -1.0);
    if (argc != 1) Error_ShowRuntime("Illegal argument count", false);
}

// Printed for a tile call whose arguments pass the check; a call that fails it gets its own usage
// line instead.
const char kNoPhone[] = "Windows Phone functionality not supported on this platform\n";

// A tile function taking one argument of one kind.
template <bool (*Accept)(int, const SValue*, int), const char* Line>
void F_Tile(SValue* result, CInstance*, CInstance*, int argc, SValue* args)
{
    // The answer is 0 for right and wrong calls alike; the difference shows in the console text
    // alone, and no runtime error is raised here.
    Value_SetReal(result, 0.0);
    // The count is tested first, so Accept looks at argument 0 only when exactly one argument
    // came. Printing through "%s" keeps the chosen line from being read as a format string.
    DebugConsole->Output("%s", argc == 1 && Accept(argc, args, 0) ? kNoPhone : Line);
}

// A string literal cannot be a template argument, but a named array with static storage can, so
// each usage line gets a name here. Adjacent literals are joined: kCount becomes "incorrect
// arguments to winphone_tile_count( count )" and a line end.
#define ZK_TILE_LINE(id, text) constexpr char id[] = "incorrect arguments to " text "\n";
ZK_TILE_LINE(kTitle, "winphone_tile_title( title )")
ZK_TILE_LINE(kCount, "winphone_tile_count( count )")
ZK_TILE_LINE(kBackTitle, "winphone_tile_back_title( title )")
ZK_TILE_LINE(kBackContent, "winphone_tile_back_content( content )")
ZK_TILE_LINE(kBackContentWide, "winphone_tile_back_content_wide( content )")
ZK_TILE_LINE(kFrontImage, "winphone_tile_front_image( filename )")
ZK_TILE_LINE(kFrontImageSmall, "winphone_tile_front_image_small( filename )")
ZK_TILE_LINE(kFrontImageWide, "winphone_tile_front_image_wide( filename )")
ZK_TILE_LINE(kBackImage, "winphone_tile_back_image( filename )")
ZK_TILE_LINE(kBackImageWide, "winphone_tile_back_image_wide( filename )")
ZK_TILE_LINE(kBackgroundColor, "winphone_tile_background_color( color )")
ZK_TILE_LINE(kIconImage, "winphone_tile_icon_image( filename )")
ZK_TILE_LINE(kSmallIconImage, "winphone_tile_small_icon_image( filename )")
ZK_TILE_LINE(kSmallBackgroundImage, "winphone_tile_small_background_image( filename )")
#undef ZK_TILE_LINE

void F_TileWideContent(SValue* result, CInstance*, CInstance*, int argc, SValue* args)
{
    // This function has two arguments of different kinds and raises runtime errors, so it does not
    // fit the F_Tile template.
    Value_SetReal(result, 0.0);
    if (argc == 2 && (Arg_IsString(argc, args, 0) || Arg_IsNumber(argc, args, 1)))
    {
        DebugConsole->Output("%s", kNoPhone);
        return;
    }
    DebugConsole->Output("incorrect arguments to winphone_tile_wide_content( content, index )\n");
    // Three arguments give the count message; two arguments that fail the kind test give the type
    // message.
    Error_ShowRuntime(argc != 2 ? "Illegal argument count" : "Illegal argument type", false);
}

void F_TileCycleImages(SValue* result, CInstance*, CInstance*, int argc, SValue* args)
{
    Value_SetReal(result, 0.0);
    // One to nine filenames are accepted, and the kind of the first is the one examined. The range
    // has to be checked here because the function is registered without a fixed count.
    if (argc >= 1 && argc <= 9 && Arg_IsString(argc, args, 0))
    {
        DebugConsole->Output("%s", kNoPhone);
        return;
    }
    DebugConsole->Output(
        "incorrect arguments to winphone_tile_cycle_images( filename1, filename2, ... up to filename9 )\n");
    Error_ShowRuntime("Illegal argument count", false);
}

// The effect player does not exist here.
void F_ImmersionPlayEffect(SValue* result, CInstance*, CInstance*, int argc, SValue*)
{
    Value_SetReal(result, 0.0);
    // A lower bound only: extra arguments pass without a message, and the result is 0 either way.
    if (argc < 1) Error_Show("Too few arguments to immersion_play()", false);
}

// There is no analytics service: the checks only.
void F_AnalyticsEvent(SValue* result, CInstance*, CInstance*, int, SValue*)
{
    Value_SetString(result, "");
}

void F_AnalyticsEventExt(SValue* result, CInstance*, CInstance*, int argc, SValue* args)
{
    Value_SetString(result, "");
    // A call without a string as event name, or with fewer than three arguments and so without a
    // full pair, ends quietly with the empty string.
    if (argc < 1 || !Arg_IsString(argc, args, 0) || argc < 3) return;
    // Argument 0 is the event name and the pairs follow it. With five arguments the pairs (1, 2)
    // and (3, 4) are checked; with four, argument 3 has no partner and is not looked at.
    for (int i = 1; i + 1 < argc; i += 2)
    {
        if (!Arg_IsString(argc, args, i) || !Arg_IsNumber(argc, args, i + 1))
        {
            // The first bad pair ends the check, so one call gives at most one message.
            Error_Show("malformed analytics parameter must be string, number pair", false);
            return;
        }
    }
}
} // namespace

// Binds each script name to its handler. The last number is the argument count of the script
// function, and -1 stands for a varying count. A handler that serves several names must suit them
// all, so changing F_Zero or F_Empty changes services that have nothing to do with each other.
void InitInertServiceFunctions()
{
    Function_Add("facebook_init", F_Zero, 0);
    Function_Add("facebook_login", F_Zero1, 1);
    Function_Add("facebook_status", F_FacebookStatus, 0);
    Function_Add("facebook_graph_request", F_Zero4, 4);
    Function_Add("facebook_dialog", F_Zero3, 3);
    // Registered with one argument, but F_Zero does not check the count as F_Zero1 would.
    Function_Add("facebook_launch_offerwall", F_Zero, 1);
    Function_Add("facebook_post_message", F_Zero7, 7);
    Function_Add("facebook_send_invite", F_Zero5, 5);
    Function_Add("facebook_user_id", F_EmptyNone, 0);
    Function_Add("facebook_accesstoken", F_EmptyNone, 0);
    Function_Add("facebook_logout", F_ZeroNone, 0);
    Function_Add("facebook_check_permission", F_Zero1, 1);
    Function_Add("facebook_request_read_permissions", F_FacebookRequestPermissions, 1);
    Function_Add("facebook_request_publish_permissions", F_FacebookRequestPermissions, 1);

    Function_Add("plindoraLogin", F_Empty, 2);
    Function_Add("plindoraSave", F_Empty, 2);
    Function_Add("plindoraLoad", F_Empty, 1);
    Function_Add("plindoraIsLoggedIn", F_Empty, 0);
    Function_Add("plindoraIsLoaded", F_Empty, 0);

    // The two template arguments choose the kind test and the usage line; they must match the
    // function named on the same line, as nothing else ties them together.
    Function_Add("winphone_tile_title", F_Tile<Arg_IsString, kTitle>, 1);
    Function_Add("winphone_tile_count", F_Tile<Arg_IsNumber, kCount>, 1);
    Function_Add("winphone_tile_back_title", F_Tile<Arg_IsString, kBackTitle>, 1);
    Function_Add("winphone_tile_back_content", F_Tile<Arg_IsString, kBackContent>, 1);
    Function_Add("winphone_tile_back_content_wide", F_Tile<Arg_IsString, kBackContentWide>, 1);
    Function_Add("winphone_tile_front_image", F_Tile<Arg_IsString, kFrontImage>, 1);
    Function_Add("winphone_tile_front_image_small", F_Tile<Arg_IsString, kFrontImageSmall>, 1);
    Function_Add("winphone_tile_front_image_wide", F_Tile<Arg_IsString, kFrontImageWide>, 1);
    Function_Add("winphone_tile_back_image", F_Tile<Arg_IsString, kBackImage>, 1);
    Function_Add("winphone_tile_back_image_wide", F_Tile<Arg_IsString, kBackImageWide>, 1);
    Function_Add("winphone_tile_background_color", F_Tile<Arg_IsNumber, kBackgroundColor>, 1);
    // Both spellings share one handler, so a wrong call of this one prints the usage line with the
    // spelling "color".
    Function_Add("winphone_tile_background_colour", F_Tile<Arg_IsNumber, kBackgroundColor>, 1);
    Function_Add("winphone_tile_icon_image", F_Tile<Arg_IsString, kIconImage>, 1);
    Function_Add("winphone_tile_small_icon_image", F_Tile<Arg_IsString, kSmallIconImage>, 1);
    Function_Add("winphone_tile_small_background_image", F_Tile<Arg_IsString, kSmallBackgroundImage>, 1);
    Function_Add("winphone_tile_wide_content", F_TileWideContent, 2);
    // The count varies, so F_TileCycleImages enforces its range of one to nine itself.
    Function_Add("winphone_tile_cycle_images", F_TileCycleImages, -1);

    Function_Add("immersion_play_effect", F_ImmersionPlayEffect, 1);
    Function_Add("immersion_stop", F_Zero, 0);

    Function_Add("analytics_event", F_AnalyticsEvent, 1);
    // Also of varying length: a name followed by any number of pairs, which the handler walks
    // through itself.
    Function_Add("analytics_event_ext", F_AnalyticsEventExt, -1);

    Function_Add("extension_stubfunc_real", F_Zero, 0);
    Function_Add("extension_stubfunc_string", F_Empty, 0);
}
