// Whole games that use the service functions the runner core relies on:
// player_run and the restart loop, the command-line parameters, the
// configuration name, the platform constants, and the instance, object and
// inherited-event functions.
#include "support/Support_Game.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

using namespace zktest;

namespace
{
enum
{
    CREATE = 0,
    DESTROY = 1,
};

ObjectSource Object(const std::string& name, std::vector<EventSource> events, int parent = -1)
{
    ObjectSource o;
    o.name = name;
    o.parent = parent;
    o.events = std::move(events);
    return o;
}
} // namespace

// The second game's name is one token of the new turn's command line, also
// with blanks and double quotes in it.
TEST(ServicesGame, PlayerRunStartsTheOtherGameInANewTurn)
{
    for (const std::string name : {"second.win", "second \"big\" game.win"})
    {
        SCOPED_TRACE(name);
        GameSource first = OneRoomGame(
            {Object("obj_first", {{CREATE, 0,
                                   "show_debug_message(parameter_string(1)); show_debug_message(os_get_config());"
                                   "player_run('" + name + "', '');"}})});
        GameSource second = OneRoomGame(
            {Object("obj_second", {{CREATE, 0,
                                    "show_debug_message('second'); show_debug_message(parameter_count());"
                                    "show_debug_message(parameter_string(0)); "
                                    "show_debug_message(string_pos('" + name + "', parameter_string(1)) > 0);"
                                    "show_debug_message(parameter_string(2) == ''); game_end();"}})});
        second.name = "SecondGame";
        RunOptions o;
        std::vector<uint8_t> secondFile = BuildGameOrFail(second);
        o.extraFiles[name] = std::string(secondFile.begin(), secondFile.end());
        RunResult r = RunGame(BuildGameOrFail(first), o);
        ExpectCleanExit(r);
        // The second turn's command line is only "-game" and the file.
        EXPECT_EQ(r.output, "-game\nDefault\nsecond\n2\n-game\n1\n1\n") << r.console;
    }
}

TEST(ServicesGame, PlatformConstants)
{
    GameSource g = OneRoomGame(
        {Object("obj_probe",
                {{CREATE, 0,
                  "show_debug_message(os_win32 + os_llvm_winphone + device_emulator + browser_ie_mobile);"
                  "show_debug_message(achievement_challenge_launched + asset_timeline + ds_type_priority);"
                  "show_debug_message(os_unknown + leaderboard_type_time_mins_secs); game_end();"}})});
    RunResult r = RunGame(BuildGameOrFail(g));
    ExpectCleanExit(r);
    EXPECT_EQ(r.output, "65809\n1025\n0\n");
}

TEST(ServicesGame, InstanceAndObjectFunctions)
{
    GameSource g;
    g.objects = {
        Object("obj_maker",
               {{CREATE, 0,
                 "var made; made = instance_create(20, 30, obj_made); show_debug_message(made);"
                 "show_debug_message(instance_create(0, 0, 99));"
                 "show_debug_message(instance_create('a', 0, obj_made));"
                 "show_debug_message(place_free(20, 30));"
                 "show_debug_message(collision_line(0, 30, 100, 30, obj_made, false, false));"
                 "with (made) instance_change(obj_changed, true);"
                 "with (made) instance_destroy();"
                 "show_debug_message(object_add()); show_debug_message(object_delete(99));"
                 "object_set_parent(obj_made, obj_made); object_set_parent(obj_made, obj_changed);"
                 "object_set_parent(obj_made, 77); game_end();"}}),
        Object("obj_made", {{CREATE, 0, "show_debug_message('made ' + probe());"},
                            {DESTROY, 0, "show_debug_message('made destroyed');"}}),
        // The child's create event also runs its parent's.
        Object("obj_changed",
               {{CREATE, 0, "show_debug_message('changed created'); action_inherited();"},
                {DESTROY, 0, "show_debug_message('changed destroyed');"}},
               1),
    };
    g.scripts = {{"probe", "return 'here';"}};
    g.rooms = {RoomSource{"room0", 30, 640, 480, false, "", {{0, 0, 0}}}};
    RunResult r = RunGame(BuildGameOrFail(g));
    ExpectCleanExit(r);
    EXPECT_NE(r.output.find("made here\n100002\n"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("Creating instance for non-existing object: 99"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("instance_create( ) error: Illegal type"), std::string::npos) << r.output;
    // Without sprites the instance at (20, 30) is free there, and an imprecise
    // line through its position meets it.
    EXPECT_NE(r.output.find("\n1\n100002\nmade destroyed\nchanged created\nmade here\nchanged destroyed\n3\n"),
              std::string::npos)
        << r.output;
    EXPECT_NE(r.output.find("Trying to delete non-existing object."), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("Creating a cycle in the parent relation."), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("Setting a non-existing parent."), std::string::npos) << r.output;
}
