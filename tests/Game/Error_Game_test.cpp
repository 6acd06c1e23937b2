// Whole games that raise script errors, one of each kind of place and route:
// what the runner prints (standard output and error together), what its
// release console writes to the -output file and its exit code must stay the
// texts kept in tests/fixtures/errors, byte for byte.
//
// ZK_ERROR_EXPECT_WRITE=1 writes the expected files instead of comparing;
// ZK_ERROR_RUNNER names another runner to play the games; ZK_ERROR_GAMES_DIR
// keeps each game file there (<case>.win) for a side-by-side run of two runners.
#include "support/Support_Game.h"
#include "support/Support_EventKinds.h"

#include <gtest/gtest.h>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

using namespace zktest;

namespace
{
struct ErrorCase
{
    const char* name;
    GameSource game;
    std::vector<std::string> leadingArgs;
};

ObjectSource Object(const std::string& name, std::vector<EventSource> events, int sprite = -1)
{
    ObjectSource o;
    o.name = name;
    o.sprite = sprite;
    o.events = std::move(events);
    return o;
}

// The object under test, and one that ends the game after a few steps if
// nothing else has; reading a variable never set is an error.
GameSource OneObject(std::vector<EventSource> events, const std::string& roomCode = "")
{
    GameSource g = OneRoomGame(
        {Object("obj_err", std::move(events)),
         Object("obj_stop", {{CREATE, 0, "t = 0;"}, {STEP, 0, "t += 1; if (t > 3) game_end();"}})},
        30, roomCode);
    g.options.flags |= 0x400000;
    return g;
}

// Temporary paths, addresses and the memory the build uses differ from run to run.
std::string Steady(std::string text)
{
    // (the run's folder, in whatever temporary folder TMPDIR names)
    text = std::regex_replace(text, std::regex("[^\\s'\"]*/zktest_[A-Za-z0-9]+"), "<dir>");
    text = std::regex_replace(text, std::regex("Total memory used = [0-9]+\\(0x[0-9A-Fa-f]+\\)"),
                              "Total memory used = <bytes>");
    return std::regex_replace(text, std::regex("0x[0-9a-fA-F]{4,}"), "0x<address>");
}

std::vector<ErrorCase> Cases()
{
    std::vector<ErrorCase> cases;
    // Messages that let the game go on (the dialog's default answer is Ignore),
    // then error_occurred and error_last.
    cases.push_back({"nonfatal_messages",
                     OneObject({{CREATE, 0, "show_error(\"soft one\", false); show_error(\"soft two\", false);"},
                                {STEP, 0,
                                 "show_debug_message(string(error_occurred) + \"|\" + error_last); "
                                 "game_end();"}})});
    // A fatal error lets the code that raised it run on to its end; nothing
    // after the first fatal error is shown.
    cases.push_back({"fatal_in_create_then_more",
                     OneObject({{CREATE, 0,
                                 "show_debug_message(\"before\"); show_error(\"hard\", true); "
                                 "show_debug_message(\"after\"); show_error(\"second\", true); "
                                 "show_error(\"third\", false);"},
                                {STEP, 0, "show_debug_message(\"stepped\");"}})});
    // The instruction's own errors end the process at once.
    cases.push_back({"vm_error_in_step", OneObject({{STEP, 0, "var a; a = 1; y = nosuchvar + a;"}})});
    cases.push_back({"vm_error_in_draw", OneObject({{DRAW, 0, "show_debug_message(\"draw\"); z = missing;"}})});
    cases.push_back({"fatal_in_draw", OneObject({{DRAW, 0, "show_error(\"in draw\", true);"}})});
    cases.push_back({"vm_error_in_alarm", OneObject({{CREATE, 0, "alarm[0] = 2;"}, {ALARM, 0, "q = absent;"}})});
    cases.push_back({"fatal_in_alarm", OneObject({{CREATE, 0, "alarm[3] = 1;"}, {ALARM, 3, "show_error(\"alarm\", true);"}})});
    cases.push_back({"error_in_user_event",
                     OneObject({{CREATE, 0, "event_user(2);"}, {OTHER, 12, "show_error(\"user\", false); u = gone;"}})});
    cases.push_back({"error_in_destroy",
                     OneObject({{STEP, 0, "instance_destroy();"}, {DESTROY, 0, "show_error(\"destroyed\", true);"}})});
    {
        GameSource g = OneObject({{CREATE, 0, "timeline_index = tl_err; timeline_running = true;"}});
        g.timelines = {{"tl_err", {{0, "show_debug_message(\"moment\");"}, {2, "show_error(\"tl\", false); t = none;"}}}};
        cases.push_back({"error_in_timeline", g});
    }
    cases.push_back({"fatal_in_room_code", OneObject({{STEP, 0, "game_end();"}}, "show_error(\"room code\", true);")});
    cases.push_back({"vm_error_in_room_code", OneObject({{STEP, 0, "game_end();"}}, "var r; r = 3; w = unknownvar;")});
    {
        GameSource g = OneObject({{STEP, 0, "game_end();"}});
        g.rooms[0].instances[0].code = "show_error(\"instance code\", false); k = nothing;";
        cases.push_back({"error_in_instance_code", g});
    }
    {
        // Nested script calls: the "called from" frames, the script's locals.
        GameSource g = OneObject({{CREATE, 0, "var mine; mine = \"event local\"; scr_outer(7);"}});
        g.scripts = {{"scr_outer", "var o; o = argument0 * 2;\nreturn scr_inner(o);"},
                     {"scr_inner", "var i, s;\ni = argument0;\ns = \"text\";\nreturn i + undefined_here;"}};
        cases.push_back({"nested_scripts_vm_error", g});
    }
    {
        GameSource g = OneObject({{CREATE, 0, "hp = 10; global.lives = 3; scr_outer(1);"}});
        g.scripts = {{"scr_outer", "var level; level = argument0;\nscr_inner();\nshow_debug_message(\"back\");"},
                     {"scr_inner", "var here; here = 5;\nshow_error(\"inner fatal\", true);\nshow_debug_message(\"on\");"}};
        cases.push_back({"nested_scripts_fatal", g});
    }
    cases.push_back({"locals_and_self",
                     OneObject({{CREATE, 0,
                                 "var a, b; a = 1; b = \"two\"; name = \"me\"; global.g = 4; "
                                 "show_error(\"with locals\", false); game_end();"}})});
    // A built-in that raises through the argument check or its own check ends
    // the process there.
    cases.push_back(
        {"builtin_argument_type",
         OneObject({{CREATE, 0, "show_debug_message(\"call\"); string_format(1, \"text\", 0);"}})});
    cases.push_back({"builtin_vm_error", OneObject({{CREATE, 0, "buffer_async_group_end(); show_debug_message(\"no\");"}})});
    cases.push_back({"builtin_nonfatal",
                     OneObject({{CREATE, 0, "sprite_delete(999); font_delete(42); show_debug_message(\"ok\"); game_end();"}})});
    cases.push_back({"string_arithmetic", OneObject({{CREATE, 0, "var s; s = \"a\"; s = s - 1;"}})});
    cases.push_back({"array_index_of_real", OneObject({{CREATE, 0, "n = 5; show_debug_message(n[1]);"}})});
    {
        GameSource g;
        g.sprites.push_back(SpriteFromRows("spr_box", {"##", "##"}, false));
        g.objects = {Object("obj_a", {{0, 0, "hspeed = 1;"}, {COLLISION, 1, "show_error(\"hit\", false); c = nope;"}}, 0),
                     Object("obj_b", {{CREATE, 0, "t = 0;"}, {STEP, 0, "t += 1; if (t > 5) game_end();"}}, 0)};
        g.options.flags |= 0x400000;
        RoomSource r;
        r.name = "room0";
        r.instances = {{0, 0, 0, "", 0}, {1, 4, 0, "", 0}};
        g.rooms.push_back(r);
        cases.push_back({"error_in_collision", g});
    }
    {
        // The game's option that makes every shown error fatal.
        GameSource g = OneObject({{CREATE, 0, "show_error(\"made fatal\", false); show_debug_message(\"x\");"}});
        g.options.flags |= 0x200000;
        cases.push_back({"all_errors_fatal_option", g});
    }
    cases.push_back({"noerrors_switch",
                     OneObject({{CREATE, 0, "show_error(\"quiet\", false); show_debug_message(\"y\");"},
                                {STEP, 0, "show_error(\"stepping\", true);"}}),
                     {"-noerrors"}});
    {
        GameSource g = OneObject({{CREATE, 0, "scr_deep(0);"}});
        g.scripts = {{"scr_deep", "return scr_deep(argument0 + 1);"}};
        cases.push_back({"stack_overflow", g});
    }
    return cases;
}

std::string Slurp(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string Describe(const RunResult& r)
{
    return "exit " + std::to_string(r.exitCode) + (r.timedOut ? " timed out" : "") + "\n--- console\n" +
           Steady(r.console) + "--- output\n" + Steady(r.output);
}
} // namespace

TEST(ErrorGame, EveryRouteGivesTheSameTexts)
{
    const char* write = std::getenv("ZK_ERROR_EXPECT_WRITE");
    const char* runner = std::getenv("ZK_ERROR_RUNNER");
    const char* gamesDir = std::getenv("ZK_ERROR_GAMES_DIR");
    const std::string dir = std::string(ZK_SOURCE_DIR) + "/tests/fixtures/errors/";
    for (const ErrorCase& c : Cases())
    {
        SCOPED_TRACE(c.name);
        const std::vector<uint8_t> file = BuildGameOrFail(c.game);
        if (gamesDir != nullptr)
        {
            std::ofstream(std::string(gamesDir) + "/" + c.name + ".win", std::ios::binary)
                .write(reinterpret_cast<const char*>(file.data()), (std::streamsize)file.size());
        }
        RunOptions options;
        options.leadingArgs = c.leadingArgs;
        options.timeoutSeconds = 60;
        if (runner != nullptr) options.runner = runner;
        const std::string got = Describe(RunGame(file, options));
        if (write != nullptr)
        {
            std::ofstream(dir + c.name + ".txt", std::ios::binary) << got;
            continue;
        }
        EXPECT_EQ(got, Slurp(dir + c.name + ".txt"));
    }
}

// A file that holds no game: the loader's refusal and its exit code.
TEST(ErrorGame, AFileWithoutAGame)
{
    const std::vector<uint8_t> formOnly = {'F', 'O', 'R', 'M', 0, 0, 0, 0};
    RunOptions options;
    if (const char* runner = std::getenv("ZK_ERROR_RUNNER")) options.runner = runner;
    const std::string got = Describe(RunGame(formOnly, options));
    const std::string path = std::string(ZK_SOURCE_DIR) + "/tests/fixtures/errors/no_game.txt";
    if (std::getenv("ZK_ERROR_EXPECT_WRITE") != nullptr)
        std::ofstream(path, std::ios::binary) << got;
    else
        EXPECT_EQ(got, Slurp(path));
}
