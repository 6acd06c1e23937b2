// The services that do not exist here: fixed answers, the console lines of
// the phone-tile functions and the errors of wrong calls.
#include "Function_Fixture.h"
#include "Networking/Net_Services.h"
#include "support/Support_Console.h"

namespace
{
// The two groups of functions are looked up separately, because one may already be registered
// while the other is not.
class InertServices : public FunctionTest
{
  protected:
    void SetUp() override
    {
        FunctionTest::SetUp();
        int id;
        if (!Function_Find("facebook_status", &id)) InitInertServiceFunctions();
        if (!Function_Find("ads_move", &id)) InitSocialServiceFunctions();
    }
};
} // namespace

TEST_F(InertServices, AnswersConsoleLinesAndErrors)
{
    const std::string noPhone = "Windows Phone functionality not supported on this platform\n";
    // Rows probe the limits: advertising slot 4 is accepted, while 5 and -1 are refused. A wrong
    // argument may give a console line, a reported error or both: winphone_tile_count('5') only
    // prints its usage, but winphone_tile_wide_content(1, 'a') also reports an error. In
    // analytics_event_ext a last name without a value passes, while text in place of a number is
    // reported.
    struct Case
    {
        const char* source; // a call
        // Results are compared as text, which tells a function that returns an empty string from
        // one that returns the number 0.
        const char* result; // the returned value as string() gives it
        // This is a std::string and not a pointer like the others, because some rows copy the
        // shared noPhone line into it.
        std::string console;
        const char* error; // part of the reported error, "" for none
    } cases[] = {
        {"facebook_status()", "IDLE", "", ""},
        {"achievement_available()", "0", "", ""},
        {"Vuzo_AchievementsAvailable()", "0", "", ""},
        {"achievement_post('a', 1)", "0", "", ""},
        {"achievement_post(1, 1)", "0", "", "Illegal argument type"},
        {"ads_move(0, 0, 5)", "0", "", "Illegal advertising slot number"},
        {"ads_move(0, 0, 4)", "0", "", ""},
        {"ads_get_display_width(-1)", "0", "", "Illegal advertising slot number"},
        {"Vuzo_DisableAds(5)", "0", "", "Illegal advertising slot number"},
        {"ads_enable(1, 2, 'x')", "0", "", "Illegal argument type"},
        {"shop_leave_rating('a', 'b', 'c', 'd')", "0", "", ""},
        {"openfeint_accept_challenge()", "", "", ""},
        {"clickable_add(1, 2, 3, 4, 5, 6)", "0", "", ""},
        {"facebook_init()", "0", "", ""},
        {"facebook_request_read_permissions('x')", "-1", "", ""},
        {"facebook_user_id()", "", "", ""},
        {"plindoraLoad('x')", "", "", ""},
        {"extension_stubfunc_string()", "", "", ""},
        {"extension_stubfunc_real()", "0", "", ""},
        {"winphone_tile_title('t')", "0", noPhone, ""},
        {"winphone_tile_count('5')", "0", "incorrect arguments to winphone_tile_count( count )\n", ""},
        {"winphone_tile_background_colour('red')", "0",
         "incorrect arguments to winphone_tile_background_color( color )\n", ""},
        {"winphone_tile_wide_content(1, 2)", "0", noPhone, ""},
        {"winphone_tile_wide_content(1, 'a')", "0",
         "incorrect arguments to winphone_tile_wide_content( content, index )\n", "Illegal argument type"},
        {"winphone_tile_cycle_images('a', 'b', 'c')", "0", noPhone, ""},
        {"winphone_tile_cycle_images(1)", "0",
         "incorrect arguments to winphone_tile_cycle_images( filename1, filename2, ... up to filename9 )\n",
         "Illegal argument count"},
        {"immersion_play_effect(2.6)", "0", "", ""},
        {"analytics_event('start')", "", "", ""},
        {"analytics_event_ext('level', 'score', 10, 'time', 3, 'odd')", "", "", ""},
        {"analytics_event_ext('level', 'score', 'high')", "", "",
         "malformed analytics parameter must be string, number pair"},
    };
    for (const Case& c : cases)
    {
        // The capture lives for one pass of the loop, so lines printed by one call are not counted
        // against the next.
        ScopedDebugCapture capture;
        EXPECT_EQ(Text(std::string("return string(") + c.source + ");"), c.result) << c.source;
        std::string console = capture.console.text;
        std::string error = Reported();
        // The console must match exactly, so a row with an empty text also proves that the call
        // prints nothing. The error below is matched by a part of its text.
        EXPECT_EQ(console, c.console) << c.source;
        // A search for an empty string would succeed in any error text, so a row without an error
        // is compared for equality instead.
        if (c.error[0] == 0)
            EXPECT_EQ(error, "") << c.source;
        else
            EXPECT_NE(error.find(c.error), std::string::npos) << c.source << ": " << error;
    }
}
