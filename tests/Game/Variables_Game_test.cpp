// Whole games that read and write built-in variables from script source.
#include "support/Support_Game.h"
#include "support/Support_EventKinds.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

using namespace zktest;

namespace
{

ObjectSource Object(const std::string& name, std::vector<EventSource> events)
{
    ObjectSource o;
    o.name = name;
    o.events = std::move(events);
    return o;
}



std::string Lines(const std::vector<std::string>& lines)
{
    std::string s;
    for (const std::string& l : lines)
        s += l + "\n";
    return s;
}
} // namespace

TEST(VariablesGame, InstanceVariablesConvertAndDeriveTheirValues)
{
    RunResult r = RunGame(BuildGameOrFail(OneRoomGame({Object(
        "obj_probe", {{CREATE, 0,
                       "x = 10.7; show_debug_message(x); show_debug_message(bbox_left);"
                       "solid = -1; show_debug_message(solid);"
                       "visible = 0.5; show_debug_message(visible);"
                       "alarm[12] = 5; show_debug_message(alarm[0]); show_debug_message(alarm);"
                       "image_single = 3; show_debug_message(image_speed); show_debug_message(image_single);"
                       "image_blend = -1; show_debug_message(image_blend);"
                       "path_positionprevious = 1.5; show_debug_message(path_positionprevious);"
                       "depth = -4; show_debug_message(depth);"
                       "show_debug_message(object_index); show_debug_message(id);"
                       "show_debug_message(webgl_enabled); show_debug_message(async_load);"},
                      {STEP, 0, "if (delta_time > 0) show_debug_message(\"delta\"); game_end();"}})})));
    ExpectCleanExit(r);
    EXPECT_EQ(r.output, Lines({"10.70", "10", "1", "0", "5", "5", "0", "3", "4294967295", "1", "-4", "0",
                               "100001", "1", "-1", "delta"}));
}

TEST(VariablesGame, RoomAndRunStateVariables)
{
    GameSource g =
        OneRoomGame({Object("obj_a", {}), Object("obj_b", {})}, 30,
                "show_debug_message(room); show_debug_message(room_first); show_debug_message(room_last);"
                "show_debug_message(room_width);"
                "room_speed = 0.6; show_debug_message(room_speed);"
                "room_caption = \"Caption\"; show_debug_message(room_caption);"
                "show_debug_message(instance_count); show_debug_message(instance_id[1]);"
                "show_debug_message(instance_id[2]); show_debug_message(game_id);"
                "score = 2.5; show_debug_message(score);"
                "transition_kind = 5; show_debug_message(transition_kind);"
                "background_visible[9] = 1; show_debug_message(background_visible[0]);"
                "view_xview[3] = 12.5; show_debug_message(view_xview[3]); show_debug_message(view_xview);"
                "show_debug_message(working_directory);"
                "keyboard_string = \"typed\"; show_debug_message(keyboard_string);"
                "room = 1;");
    RoomSource second;
    second.name = "room1";
    second.code = "show_debug_message(room); show_debug_message(score); game_end();";
    g.rooms.push_back(second);
    TempDir dir;
    RunResult r = RunGameIn(dir, BuildGameOrFail(g));
    ExpectCleanExit(r);
    EXPECT_EQ(r.output, Lines({"0", "0", "1", "640", "1", "Caption", "2", "100002", "-4", "1234", "2", "0",
                               "1", "12.50", "0", dir.Path() + "/", "typed", "1", "2"}));
    EXPECT_NE(r.console.find("BUG: Room transitions don't function well - setting to 0"), std::string::npos);
    EXPECT_NE(r.console.find("####!!!!$$$$$$ pwd - " + dir.Path() + "/\n"), std::string::npos) << r.console;
}

TEST(VariablesGame, LosingTheLastLifeOrHealthPerformsItsEventOnce)
{
    RunResult r = RunGame(BuildGameOrFail(OneRoomGame({Object(
        "obj_player", {{OTHER, 6, "show_debug_message(\"no more lives\");"},
                       {OTHER, 9, "show_debug_message(\"no more health\");"},
                       {STEP, 0,
                        "lives = 1; lives = 0; lives = -1; lives = 1; lives = 0.5; show_debug_message(lives);"
                        "health = 10; health = 0; health = -5; health = 2.5; show_debug_message(health);"
                        "game_end();"}})})));
    ExpectCleanExit(r);
    EXPECT_EQ(r.output, Lines({"no more lives", "no more lives", "0", "no more health", "2.50"}));
}

TEST(VariablesGame, ScriptArguments)
{
    GameSource g = OneRoomGame({Object("obj_caller", {{CREATE, 0,
                                                   "scr_args(3, \"b\"); show_debug_message(argument_count);"
                                                   "game_end();"}})});
    g.scripts = {{"scr_args",
                  "show_debug_message(argument_count); show_debug_message(argument0);"
                  "show_debug_message(argument[1]); argument0 = 7; show_debug_message(argument[0]);"
                  "show_debug_message(argument5);"}};
    RunResult r = RunGame(BuildGameOrFail(g));
    ExpectCleanExit(r);
    EXPECT_EQ(r.output, Lines({"2", "3", "b", "7", "0", "0"}));
}

// Each call has argument slots of its own: writes (to a given slot or one
// above argument_count) stay in it across the calls it makes, script_execute
// runs its script with fresh slots, and an event run from inside a script
// sees that script's arguments. The inner script reads its slots after a call
// deep enough that the stack grows, run by script_execute and called.
TEST(VariablesGame, ArgumentsOfNestedCalls)
{
    GameSource g = OneRoomGame(
        {Object("obj_caller",
                {{CREATE, 0, "scr_outer(1, 'two'); show_debug_message(argument_count); game_end();"}})});
    g.objects.push_back(Object(
        "obj_child",
        {{CREATE, 0, "show_debug_message('child ' + string(argument_count) + ' ' + string(argument0));"}}));
    g.scripts = {{"scr_outer", "argument0 = 5; argument[6] = 'six';"
                               "show_debug_message(script_execute(scr_inner, 'a', 'b', 'c'));"
                               "show_debug_message(string(argument_count) + ' ' + string(argument0) + ' ' + "
                               "argument1 + ' ' + argument6);"
                               "instance_create(0, 0, obj_child);"
                               "show_debug_message(scr_inner(argument1));"
                               "show_debug_message(argument6);"},
                 {"scr_inner", "argument1 = 'changed'; scr_deep(300);"
                               "return string(argument_count) + argument1 + string(argument6);"},
                 {"scr_deep", "if (argument0 > 0) scr_deep(argument0 - 1);"}};
    RunResult r = RunGame(BuildGameOrFail(g));
    ExpectCleanExit(r);
    EXPECT_EQ(r.output, Lines({"3changed0", "2 5 two six", "child 2 5", "1changed0", "six", "0"}));
}

// Writes that fail end the game with an error report.
TEST(VariablesGame, FailedWritesAndMissingArgumentsAreErrors)
{
    struct Case
    {
        std::string code, message;
    };
    const Case cases[] = {
        {"id = 5;", "Variable set failed id - read only variable?"},
        {"instance_count = 1;", "Variable set failed instance_count - read only variable?"},
        {"room_speed = 0.4;", "Trying to set the room speed to a value <= 0."},
        {"room_speed = 0.4;", "Variable set failed room_speed - read only variable?"},
        {"scr_two(1); ", "illegal access of argument, argument is not provided to script"},
    };
    for (const Case& c : cases)
    {
        GameSource g = OneRoomGame({Object("obj_bad", {{CREATE, 0, c.code + "show_debug_message(\"after\");"}})});
        g.scripts = {{"scr_two", "return argument[1];"}};
        RunResult r = RunGame(BuildGameOrFail(g));
        EXPECT_NE(r.exitCode, 0) << c.code << "\n" << r.console;
        EXPECT_EQ(r.console.find("AddressSanitizer"), std::string::npos) << r.console;
        EXPECT_NE(r.output.find(c.message), std::string::npos) << c.code << "\n" << r.output;
    }
}

// An array stored into an element of itself, round after round, in each kind
// of variable: every block made on the way is released by the end of the run
// (the leak checker of the sanitizer build reports none), and each round's
// value still holds the round before it.
TEST(VariablesGame, ArraysStoredIntoThemselvesAreReleased)
{
    for (const char* a : {"a", "self.b", "global.c"})
    {
        const std::string name = a;
        const std::string code = (name == "a" ? std::string("var a, i; ") : std::string("var i; ")) + name +
                                 "[0] = 0; for (i = 1; i < 400; i += 1) { " + name + "[i] = " + name +
                                 "; " + name + "[i, 1] = " + name + "; }"
                                 "show_debug_message(array_length_1d(" +
                                 name + ")); show_debug_message(array_length_1d(" + name + "[399]));" +
                                 "game_end();";
        RunResult r = RunGame(BuildGameOrFail(OneRoomGame({Object("obj", {{CREATE, 0, code}})})));
        ExpectCleanExit(r);
        EXPECT_EQ(r.output, "400\n399\n") << a;
        EXPECT_EQ(r.console.find("LeakSanitizer"), std::string::npos) << a << "\n" << r.console.substr(0, 4000);
    }
}

// fps_real comes from the work of the frame before: one whose step changes the
// room did a step's work too (here a measurable loop), so the next room reads
// a finite rate below a million, not the rate of an empty frame.
TEST(VariablesGame, FpsRealOfAFrameThatChangesTheRoom)
{
    GameSource g =
        OneRoomGame({Object("obj_worker", {{STEP, 0,
                                            "var s, i; s = 0; for (i = 0; i < 20000; i += 1) s += sqrt(i);"
                                            "room_goto_next();"}})});
    RoomSource second;
    second.name = "room1";
    second.code = "show_debug_message(fps_real > 0 && fps_real < 100000); game_end();";
    g.rooms.push_back(second);
    RunResult r = RunGame(BuildGameOrFail(g));
    ExpectCleanExit(r);
    EXPECT_EQ(r.output, "1\n");
}
