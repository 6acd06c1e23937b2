// Whole games that print the results of the math, string, event, variable and
// date functions through show_debug_message.
#include "Function_Random.h"
#include "support/Support_Game.h"
#include "support/Support_EventKinds.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <string>
#include <vector>

using namespace zktest;

namespace
{
// Builds small one-room games from script source, runs them and compares what they print with the
// expected lines. Each game does its work in a create event and calls game_end there, so one run
// gives one fixed output. Object packs a name, its events and a parent index into a source object,
// and Lines turns the expected values into the same newline-ended text. Two tests also change the
// TZ variable around the run and put it back before they check anything.
ObjectSource Object(const std::string& name, std::vector<EventSource> events, int parent = -1)
{
    ObjectSource o;
    o.name = name;
    o.events = std::move(events);
    o.parent = parent;
    return o;
}

// Ends every entry with a newline, the last one included, as show_debug_message does; joining with
// separators instead would make the whole-output comparisons fail.
std::string Lines(const std::vector<std::string>& lines)
{
    std::string s;
    for (const std::string& l : lines)
        s += l + "\n";
    return s;
}
} // namespace

TEST(FunctionGame, MathStringAndRandomResults)
{
    // The reference generator starts from the script's seed. irandom(1000) includes its upper
    // bound, so it has 1001 outcomes and is matched by Draw(1001).
    Well512 reference(12345);
    std::vector<std::string> expected;
    for (int i = 0; i < 10; ++i)
        expected.push_back(std::to_string(reference.Draw(1001)));
    // These follow the script's calls in order. The seed reads back as 12345 even after ten draws.
    // Halves round to even, so 2.5 gives 2 and -2.5 gives -2. With y growing downwards, a point 10
    // below lies at 270 degrees and a step of 10 at 90 degrees is -10 in y. String positions start
    // at 1, so copying 3 characters from 2 in 'hello' gives 'ell'.
    expected.insert(expected.end(), {"12345", "2", "-2", "270", "20", "-10", "3.14", "ell", "aXYbc", "4",
                                     "1.50", "bbb", "C"});
    RunResult r = RunGame(BuildGameOrFail(OneRoomGame({Object(
        "obj_probe",
        {{CREATE, 0,
          "random_set_seed(12345); var i; for (i = 0; i < 10; i += 1) show_debug_message(irandom(1000));"
          "show_debug_message(random_get_seed());"
          "show_debug_message(round(2.5)); show_debug_message(round(-2.5));"
          "show_debug_message(point_direction(0, 0, 0, 10)); show_debug_message(angle_difference(10, 350));"
          "show_debug_message(lengthdir_y(10, 90));"
          "show_debug_message(string_format(3.14159, 1, 2)); show_debug_message(string_copy('hello', 2, 3));"
          "show_debug_message(string_insert('XY', 'abc', 2)); show_debug_message(string_pos('lo', 'hello'));"
          "show_debug_message(string(1.5)); show_debug_message(string_replace_all('aaa', 'a', 'b'));"
          "show_debug_message(string_upper(chr(99)));"
          "game_end();"}})})));
    ExpectCleanExit(r);
    // The whole output is compared, so an extra, missing or reordered message fails the test.
    EXPECT_EQ(r.output, Lines(expected));
}

TEST(FunctionGame, EventsAndVariablesByName)
{
    // User event 3 is number 13 of the OTHER events. The parent defines that one but not 14, so
    // event_inherited in the child's event 14 prints nothing.
    ObjectSource parent = Object("obj_parent", {{OTHER, 13, "show_debug_message('parent user 3');"}});
    ObjectSource child = Object("obj_child",
                                {{CREATE, 0,
                                  "event_user(3);"
                                  "event_perform(ev_other, 14);"
                                  "event_perform_object(0, ev_other, 13);"
                                  "global.kept = 1;"
                                  "variable_global_set('kept', 5); show_debug_message(global.kept);"
                                  "show_debug_message(variable_global_get('kept'));"
                                  "variable_global_set('score', 7); show_debug_message(score);"
                                  "show_debug_message(variable_global_get('score'));"
                                  "show_debug_message(variable_global_exists('never_set_anywhere'));"
                                  "variable_local_set('mine', 'text'); show_debug_message(mine);"
                                  "show_debug_message(variable_local_get('mine'));"
                                  "variable_local_array_set('arr', 2, 9); show_debug_message(arr[2]);"
                                  "variable_local_array2_set('arr', 1, 3, 4); show_debug_message(arr[1, 3]);"
                                  "show_debug_message(variable_local_array2_get('arr', 1, 3));"
                                  "show_debug_message(variable_local_array_get('arr', -1));"
                                  "variable_global_array_set('list', 31999, 6);"
                                  "show_debug_message(variable_global_array_get('list', 31999));"
                                  "show_debug_message(variable_global_array_get('list', 32000));"
                                  "game_end();"},
                                 {OTHER, 13, "show_debug_message('child user 3'); event_inherited();"},
                                 {OTHER, 14, "show_debug_message('user 4'); event_inherited();"}},
                                0);
    GameSource g = OneRoomGame({parent, child});
    // Without this the parent's instance would also be in the room. The object itself must stay
    // first in the list, because the child names its parent by index 0.
    g.rooms[0].instances.erase(g.rooms[0].instances.begin()); // only the child
    RunResult r = RunGame(BuildGameOrFail(g));
    ExpectCleanExit(r);
    const std::string out = r.output;
    // The second 'parent user 3' comes from event_perform_object, which runs the parent's event
    // directly and skips the child's. The 1 shows that a global counts as existing although it was
    // never set, and the 0 that reading index -1 gives zero with no message in between.
    const std::string head = Lines({"child user 3", "parent user 3", "user 4", "parent user 3", "5", "5", "7",
                                    "7", "1", "text", "text", "9", "4", "4", "0", "6"});
    EXPECT_EQ(out.substr(0, head.size()), head);
    EXPECT_NE(out.find("Array index >= 32000"), std::string::npos);
    // Reading index 32000 reports the limit but does not end the game: the call still yields 0,
    // which is the last line printed.
    EXPECT_EQ(out.substr(out.size() - 2), "0\n");
}

TEST(FunctionGame, DatesBeforeNineteenSeventyStopTheGame)
{
    const char* savedTz = std::getenv("TZ");
    // The value is copied before setenv, which may invalidate the text getenv returned. Afterwards
    // the pointer serves only to tell whether TZ was set at all.
    const std::string saved = savedTz ? savedTz : "";
    setenv("TZ", "UTC0", 1);
    RunResult r = RunGame(BuildGameOrFail(OneRoomGame({Object(
        "obj_probe", {{CREATE, 0,
                       "date_set_timezone(timezone_utc);"
                       "show_debug_message(date_get_hour(date_create_datetime(2000, 1, 1, 12, 0, 0)));"
                       "show_debug_message(date_create_datetime(1969, 12, 31, 0, 0, 0));"
                       "show_debug_message('not reached'); game_end();"}})})));
    if (savedTz)
        setenv("TZ", saved.c_str(), 1);
    else
        unsetenv("TZ");
    // The first date prints 12, then the 1969 date ends the run with an error, so neither the last
    // message nor game_end is reached.
    EXPECT_NE(r.exitCode, 0);
    EXPECT_EQ(r.output.substr(0, 3), "12\n");
    EXPECT_NE(r.output.find("invalid date conversion - dates earlier than 1 Jan 1970 will be incorrect"),
              std::string::npos)
        << r.output << r.console;
    EXPECT_EQ(r.output.find("not reached"), std::string::npos);
}

// The current-time variables follow the time-zone setting of the date functions.
TEST(FunctionGame, CurrentTimeVariablesFollowTheTimeZoneSetting)
{
    const char* savedTz = std::getenv("TZ");
    const std::string saved = savedTz ? savedTz : "";
    // In POSIX notation the sign is reversed: JST-9 is nine hours ahead of UTC, with no summer
    // time to shift the result.
    setenv("TZ", "JST-9", 1);
    RunResult r = RunGame(BuildGameOrFail(
        OneRoomGame({Object("obj_probe", {{CREATE, 0,
                                           "var u, l; date_set_timezone(timezone_utc); u = current_hour;"
                                           "show_debug_message(u == date_get_hour(date_current_datetime()));"
                                           "date_set_timezone(timezone_local); l = current_hour;"
                                           "show_debug_message(l == date_get_hour(date_current_datetime()));"
                                           "show_debug_message((l - u + 24) mod 24); game_end();"}})})));
    if (savedTz)
        setenv("TZ", saved.c_str(), 1);
    else
        unsetenv("TZ");
    ExpectCleanExit(r);
    // The two 1s say that current_hour agrees with the date functions in each setting. Adding 24
    // before mod keeps the difference positive over midnight: at 20 UTC the local hour is 5, and 5
    // - 20 + 24 is 9.
    EXPECT_EQ(r.output, Lines({"1", "1", "9"}));
}
