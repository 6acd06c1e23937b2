// Built-in functions given several arguments of the wrong kind: the fatal
// report names the first wrong one, whichever compiler built the runner (a
// handler reads its checked arguments one statement at a time, never two
// inside one call's argument list, whose order C++ leaves open).
#include "support/Support_EventKinds.h"
#include "support/Support_Game.h"

#include <gtest/gtest.h>
#include <string>

using namespace zktest;

namespace
{
struct ReportCase
{
    const char* code;   // the call, after the set-up every case shares
    const char* report; // the first report line the run gives
    bool fatal;
    // What the report line holds; empty: "incorrect type" for a fatal report,
    // "Illegal argument" for another.
    const char* key = "";
};

// The first line of the text that holds `what`; empty when none does.
std::string FirstLineWith(const std::string& text, const std::string& what)
{
    const size_t at = text.find(what);
    if (at == std::string::npos) return "";
    const size_t start = text.rfind('\n', at) + 1; // npos + 1 is 0
    const size_t end = text.find('\n', at);
    return text.substr(start, end == std::string::npos ? std::string::npos : end - start);
}
} // namespace

TEST(ArgumentOrderGame, TheReportNamesTheFirstWrongArgument)
{
    const ReportCase cases[] = {
        {"array_get_2D(a, \"x\", \"y\");", "array_get_2D argument 2 incorrect type expecting a Number", true},
        {"array_set_2D(a, \"x\", \"y\", 1);", "array_set_2D argument 2 incorrect type expecting a Number",
         true},
        {"ds_grid_set_disk(g, \"x\", \"y\", \"r\", 1);",
         "ds_grid_set_disk argument 2 incorrect type expecting a Number", true},
        {"ds_grid_get_sum(g, 0, \"y1\", \"x2\", \"y2\");",
         "ds_grid_get_sum argument 3 incorrect type expecting a Number", true},
        {"ds_grid_add_grid_region(g, g, 0, 0, \"x2\", \"y2\", \"x\", \"y\");",
         "ds_grid_add_grid_region argument 5 incorrect type expecting a Number", true},
        {"external_define(1, 2, 0, 0, 0);", "external_define argument 1 incorrect type expecting a String",
         true},
        {"external_define1(1, 2, \"k\", 0);", "external_define1 argument 1 incorrect type expecting a String",
         true},
        {"audio_play_sound_at(0, 0, \"y\", \"z\", 1, 1, 1, false, 1);",
         "audio_play_sound_at argument 3 incorrect type expecting a Number", true},
        {"physics_fixture_set_box_shape(f, \"w\", \"h\");",
         "physics_fixture_set_box_shape argument 2 incorrect type expecting a Number", true},
        // The library and the name come before the count and the kinds.
        {"external_define(1, \"cos\", 0, 0, \"n\");",
         "external_define argument 1 incorrect type expecting a String", true},
        {"external_define(1, \"cos\", 0, 0, 1, \"k\");",
         "external_define argument 1 incorrect type expecting a String", true},
        // The fixture and the instance come before the offsets, the flags
        // before the positions, the instance before the fixture index.
        {"physics_fixture_bind_ext(f, \"t\", \"x\", \"y\");",
         "physics_fixture_bind_ext argument 2 incorrect type expecting a Number", true},
        {"physics_particle_create(\"f\", 10, \"y\", 0, 0, 0, 1, 0);",
         "physics_particle_create argument 1 incorrect type expecting a Number", true},
        {"physics_remove_fixture(\"t\", \"i\");",
         "physics_remove_fixture argument 1 incorrect type expecting a Number", true},
        {"physics_particle_group_begin(\"a\", \"b\", \"c\", \"d\", \"e\", \"f\", \"g\", \"h\", \"i\", \"j\", "
         "\"k\", \"l\");",
         "physics_particle_group_begin argument 1 incorrect type expecting a Number", true},
        {"physics_particle_draw_ext(\"a\", \"b\", \"c\", \"d\", \"e\", \"f\", \"g\", \"h\", \"i\");",
         "physics_particle_draw_ext argument 1 incorrect type expecting a Number", true},
        // The runner's own range messages number the arguments as the fatal reports do.
        {"physics_test_overlap(x, y, power(10, 40), -3);", "physics_test_overlap: argument 3 is out of range",
         false, ": argument "},
        {"physics_fixture_bind_ext(f, id, 0, power(10, 39));",
         "physics_fixture_bind_ext: argument 4 is out of range", false, ": argument "},
        // The network functions check every kind first, with a report the game goes on from.
        {"network_set_timeout(0, \"r\", \"w\");", "Illegal argument type", false},
    };
    for (const ReportCase& c : cases)
    {
        SCOPED_TRACE(c.code);
        GameSource g = OneRoomGame({{"obj_calls",
                                     false,
                                     false,
                                     true,
                                     0,
                                     -1,
                                     {{CREATE, 0,
                                       std::string("a[1] = 0; g = ds_grid_create(4, 4);"
                                                   "f = physics_fixture_create();"
                                                   "physics_fixture_set_box_shape(f, 4, 4);"
                                                   "physics_fixture_bind(f, id);") +
                                           c.code + "show_debug_message(\"went on\"); game_end();"}}}});
        g.rooms[0].physics = true;
        RunResult r = RunGame(BuildGameOrFail(g));
        EXPECT_FALSE(r.timedOut);
        const std::string key = *c.key ? c.key : c.fatal ? "incorrect type" : "Illegal argument";
        EXPECT_EQ(FirstLineWith(r.output, key), c.report) << r.output;
        if (!c.fatal)
        {
            EXPECT_EQ(r.output.find("incorrect type"), std::string::npos) << r.output;
        }
        EXPECT_EQ(r.exitCode != 0, c.fatal) << r.console;
        EXPECT_EQ(r.output.find("went on") == std::string::npos, c.fatal) << r.output;
    }
}
