// Whole games that change their resources at run time: looking names up,
// running scripts by index, building paths and time lines, changing object
// parents and adding instances and tiles to a room before entering it.
#include "support/Support_Game.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

using namespace zktest;

namespace
{
ObjectSource Probe(const std::string& name, const std::string& create)
{
    ObjectSource o;
    o.name = name;
    o.events = {{0, 0, create}};
    return o;
}

bool Has(const RunResult& r, const std::string& text)
{
    return r.output.find(text) != std::string::npos;
}
} // namespace

// A name shared by an object and a room is the object's; every other kind
// answers with its own type, and constants only through asset_get_index.
TEST(ResourceGame, AssetLookups)
{
    GameSource g;
    g.objects = {Probe("thing", "show_debug_message(asset_get_type('thing'));"
                                "show_debug_message(asset_get_type('room0'));"
                                "show_debug_message(asset_get_type('scr_twice'));"
                                "show_debug_message(asset_get_type('tl_walk'));"
                                "show_debug_message(asset_get_type('c_red'));"
                                "show_debug_message(asset_get_type(3));"
                                "show_debug_message(asset_get_index('thing'));"
                                "show_debug_message(asset_get_index('room0'));"
                                "show_debug_message(asset_get_index('scr_twice'));"
                                "show_debug_message(asset_get_index('c_red'));"
                                "show_debug_message(asset_get_index('no_such_name'));"
                                "game_end();")};
    g.scripts = {{"scr_twice", "return argument0 * 2;"}};
    g.timelines = {{"tl_walk", {{0, "x = 1;"}}}};
    g.rooms = {RoomSource{"room0", 30, 640, 480, false, "", {{0, 0, 0}}},
               RoomSource{"thing", 30, 640, 480, false, "", {}}};
    RunResult r = RunGame(BuildGameOrFail(g));
    ExpectCleanExit(r);
    EXPECT_EQ(r.output, "0\n3\n6\n8\n-1\n-1\n0\n0\n0\n255\n-1\n") << r.console;
}

// script_execute passes what follows the index, gives back the script's
// result and refuses what names no script; argument_count inside is the
// number of arguments that reached the script.
TEST(ResourceGame, ScriptExecute)
{
    GameSource g;
    g.objects = {Probe(
        "obj_probe",
        "show_debug_message(script_execute(scr_count, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15));"
        "show_debug_message(script_execute(scr_last, 'a', 'b'));"
        "show_debug_message(script_execute(scr_count));"
        "show_debug_message(script_execute('scr_count', 1));"
        "show_debug_message(script_execute(99));"
        "show_debug_message(script_exists(scr_last));"
        "show_debug_message(script_get_name(scr_last) + ' ' + script_get_name(99));"
        "game_end();")};
    g.scripts = {{"scr_count", "return argument_count;"},
                 {"scr_last", "return argument[argument_count - 1];"}};
    g.rooms = {RoomSource{"room0", 30, 640, 480, false, "", {{0, 0, 0}}}};
    RunResult r = RunGame(BuildGameOrFail(g));
    ExpectCleanExit(r);
    EXPECT_TRUE(Has(r, "15\nb\n0\n")) << r.output;
    EXPECT_TRUE(Has(r, "1\nscr_last <undefined>\n")) << r.output;
    // Both the string and the unknown index are refused.
    const std::string message = "Trying to execute non-existing script.";
    const size_t first = r.output.find(message);
    ASSERT_NE(first, std::string::npos) << r.output;
    EXPECT_NE(r.output.find(message, first + 1), std::string::npos) << r.output;
}

// A path built point by point: positions along it, the last point at and
// beyond the end, a point index outside it, and the centre-based changes.
TEST(ResourceGame, PathBuiltAtRunTime)
{
    GameSource g;
    g.objects = {Probe("obj_probe",
                       "var p; p = path_add(); path_set_closed(p, false);"
                       "path_add_point(p, 0, 0, 100); path_add_point(p, 100, 0, 50);"
                       "path_add_point(p, 100, 50, 100);"
                       "show_debug_message(path_get_name(p) + ' ' + string(path_get_number(p)));"
                       "show_debug_message(path_get_length(p));"
                       "show_debug_message(string(path_get_x(p, 0.5)) + ',' + string(path_get_y(p, 0.5)));"
                       "show_debug_message(string(path_get_x(p, 2)) + ',' + string(path_get_y(p, 2)));"
                       "show_debug_message(path_get_speed(p, 100 / 150));"
                       "show_debug_message(path_get_point_x(p, 99));"
                       "path_mirror(p); show_debug_message(path_get_point_x(p, 0));"
                       "var q; q = path_duplicate(p); path_reverse(q);"
                       "show_debug_message(path_get_point_y(q, 0));"
                       "path_delete(p); show_debug_message(path_exists(p));"
                       "show_debug_message(path_get_x(p, 0));"
                       "path_append(p, q); path_duplicate(p);"
                       "game_end();")};
    g.rooms = {RoomSource{"room0", 30, 640, 480, false, "", {{0, 0, 0}}}};
    RunResult r = RunGame(BuildGameOrFail(g));
    ExpectCleanExit(r);
    EXPECT_TRUE(Has(r, "__newpath0 3\n150\n75,0\n100,50\n50\n0\n100\n50\n0\n-1\n")) << r.output;
    EXPECT_TRUE(Has(r, "Appending to non-existing path.")) << r.output;
    EXPECT_TRUE(Has(r, "Trying to duplicate non-existing path.")) << r.output;
}

// Moments added at run time run scripts; a second script on the same step
// replaces the first.
TEST(ResourceGame, TimelineOfScripts)
{
    GameSource g;
    g.objects = {Probe("obj_probe",
                       "var t; t = timeline_add();"
                       "timeline_moment_add_script(t, 2, scr_b);"
                       "timeline_moment_add_script(t, 0, scr_a);"
                       "timeline_moment_add_script(t, 2, scr_c);"
                       "show_debug_message(timeline_get_name(t) + ' ' + string(timeline_size(t)) + ' ' +"
                       "  string(timeline_max_moment(t)));"
                       "timeline_index = t; timeline_running = true;")};
    g.objects[0].events.push_back({3, 0, "if (timeline_position > 4) game_end();"});
    g.scripts = {{"scr_a", "show_debug_message('a');"},
                 {"scr_b", "show_debug_message('b');"},
                 {"scr_c", "show_debug_message('c');"}};
    g.rooms = {RoomSource{"room0", 30, 640, 480, false, "", {{0, 0, 0}}}};
    RunResult r = RunGame(BuildGameOrFail(g));
    ExpectCleanExit(r);
    EXPECT_EQ(r.output, "__newtimeline0 2 2\na\nc\n") << r.console;
}

// Deleting a time line takes its slot out: the later ones, the game file's
// included, move down one index with their names and moments, and the next
// one added takes the last index again, so adding and deleting one a frame
// leaves nothing behind. An instance runs the time line now at its index.
TEST(ResourceGame, TimelineDeleteMovesTheLaterOnesDown)
{
    GameSource g;
    g.objects = {Probe("obj_probe",
                       "var t; t = timeline_add();"
                       "show_debug_message(string(t) + ' ' + timeline_get_name(t));"
                       "show_debug_message(timeline_delete(0));"
                       "show_debug_message(timeline_get_name(0) + ' ' + timeline_get_name(1) + ' ' +"
                       "  timeline_get_name(2) + ' ' + timeline_get_name(-1));"
                       "show_debug_message(string(timeline_exists(1)) + string(timeline_exists(2)) +"
                       "  string(timeline_size(0)) + string(timeline_size(2)));"
                       "repeat (1000) timeline_delete(timeline_add());"
                       "t = timeline_add(); show_debug_message(string(t) + ' ' + timeline_get_name(t));"
                       "show_debug_message(asset_get_index('tl_second'));"
                       "timeline_index = 0; timeline_running = true;")};
    g.objects[0].events.push_back({3, 0, "if (timeline_position > 3) game_end();"});
    g.timelines = {
        {"tl_first", {{0, "show_debug_message('first');"}}},
        {"tl_second", {{0, "show_debug_message('second 0');"}, {2, "show_debug_message('second 2');"}}}};
    g.rooms = {RoomSource{"room0", 30, 640, 480, false, "", {{0, 0, 0}}}};
    RunResult r = RunGame(BuildGameOrFail(g));
    ExpectCleanExit(r);
    EXPECT_EQ(r.output, "2 __newtimeline2\n1\ntl_second __newtimeline2 <undefined> <undefined>\n1020\n"
                        "2 __newtimeline2\n0\n"
                        "second 0\nsecond 2\n")
        << r.console;
}

// Parent changes follow at once in the inherited events and in which new
// instances count as the parent's, and a change that would close a cycle,
// however long, is refused and changes nothing.
TEST(ResourceGame, ObjectParents)
{
    GameSource g;
    ObjectSource top = Probe("obj_top", "");
    top.events = {{7, 10, "show_debug_message('top user event');"}};
    ObjectSource middle = Probe("obj_middle", "");
    ObjectSource bottom = Probe("obj_bottom", "");
    ObjectSource probe = Probe(
        "obj_probe", "object_set_parent(obj_middle, obj_top); object_set_parent(obj_bottom, obj_middle);"
                     "object_set_parent(obj_top, obj_bottom);"
                     "object_set_parent(obj_top, obj_top);"
                     "show_debug_message(object_get_parent(obj_top));"
                     "show_debug_message(object_is_ancestor(obj_bottom, obj_top));"
                     "show_debug_message(object_is_ancestor(obj_top, -1));"
                     "var b; b = instance_create(0, 0, obj_bottom);"
                     "with (b) event_user(0);"
                     "show_debug_message(instance_number(obj_top));"
                     "object_set_parent(obj_middle, -5);"
                     "show_debug_message(object_get_parent(obj_middle));"
                     "with (b) event_user(0);"
                     "instance_create(0, 0, obj_bottom);"
                     "show_debug_message(instance_number(obj_top));"
                     "show_debug_message('end'); game_end();");
    g.objects = {top, middle, bottom, probe};
    g.rooms = {RoomSource{"room0", 30, 640, 480, false, "", {{3, 0, 0}}}};
    RunResult r = RunGame(BuildGameOrFail(g));
    ExpectCleanExit(r);
    const std::string cycle = "Creating a cycle in the parent relation.";
    const size_t first = r.output.find(cycle);
    ASSERT_NE(first, std::string::npos) << r.output;
    EXPECT_NE(r.output.find(cycle, first + 1), std::string::npos) << r.output;
    // The instance made after the chain was cut is not one of obj_top's.
    EXPECT_TRUE(Has(r, "-1\n1\n1\ntop user event\n1\n-1\n1\nend\n")) << r.output;
}

// Instances and tiles added to a room's definition appear when the room is
// entered; room settings changed beforehand hold there too.
TEST(ResourceGame, RoomBuiltBeforeEntering)
{
    GameSource g;
    ObjectSource maker =
        Probe("obj_maker", "var id1, id2;"
                           "id1 = room_instance_add(room1, 10.7, 20, obj_seen);"
                           "id2 = room_instance_add(room1, 30, 40, obj_seen);"
                           "show_debug_message(id2 - id1);"
                           "show_debug_message(room_instance_add(77, 0, 0, obj_seen));"
                           "room_set_width(room1, 320.4); room_set_caption(room1, 'made');"
                           "show_debug_message(room_tile_add(room1, 5, 0, 0, 8, 8, 0, 0, 0));"
                           "show_debug_message(room_tile_add_ext(room1, 5, 0, 0, 8, 8, 0, 0, 0, 1, 1, 1));"
                           "show_debug_message(room_duplicate(42));"
                           "room_assign(room1, 42);"
                           "room_goto(room1);");
    ObjectSource seen = Probe("obj_seen", "show_debug_message('seen ' + string(x) + ' ' + string(y));");
    // Its step runs after every instance of the room was created.
    ObjectSource report = Probe("obj_report", "");
    report.events.push_back({3, 0,
                             "show_debug_message(string(room_width) + ' ' + room_caption + ' ' +"
                             "string(instance_number(obj_seen))); game_end();"});
    g.objects = {maker, seen, report};
    g.rooms = {RoomSource{"room0", 30, 640, 480, false, "", {{0, 0, 0}}},
               RoomSource{"room1", 30, 640, 480, false, "", {{2, 0, 0}}}};
    RunResult r = RunGame(BuildGameOrFail(g));
    ExpectCleanExit(r);
    EXPECT_TRUE(Has(r, "1\n-1\n")) << r.output;
    EXPECT_TRUE(Has(r, "Background does not exist.")) << r.output;
    EXPECT_TRUE(Has(r, "Trying to duplicate non-existing room.")) << r.output;
    EXPECT_TRUE(Has(r, "Error assigning a room.")) << r.output;
    EXPECT_TRUE(Has(r, "seen 10 20\nseen 30 40\n")) << r.output;
    EXPECT_TRUE(Has(r, "320 made 2\n")) << r.output;
}

// The legacy sound table: a failed add adds nothing and a failed replace
// keeps the sound that was there. While the audio engine owns the sounds the
// table is left alone and sound_exists asks the engine.
TEST(ResourceGame, SoundTable)
{
    const std::vector<uint8_t> wav = ToneWav(0.1);
    RunOptions options;
    options.extraFiles["tone.wav"] = std::string(wav.begin(), wav.end());
    struct Case
    {
        bool newAudio;
        std::string expected;
    } cases[] = {
        {false, "1 snd_tone 0 -1\n-1\n1\n1 0 1\n0\n0\n1\n<undefined>\n"},
        {true, "1\n0\n0\n0\n0\n1\n0\n"},
    };
    for (const Case& c : cases)
    {
        const std::string code =
            c.newAudio
                ? "show_debug_message(sound_exists(0)); show_debug_message(sound_add('tone.wav', 0, true));"
                  "show_debug_message(sound_exists(1)); show_debug_message(sound_replace(0, 'tone.wav', 0, "
                  "0));"
                  "show_debug_message(sound_delete(0)); show_debug_message(sound_exists(0));"
                  "show_debug_message(sound_delete(7)); game_end();"
                : "show_debug_message(string(sound_exists(0)) + ' ' + sound_get_name(0) + ' ' +"
                  "  string(sound_get_kind(0)) + ' ' + string(sound_get_kind(7)));"
                  "show_debug_message(sound_add('missing.wav', 0, false));"
                  "show_debug_message(sound_add('tone.wav', 0, true));"
                  "show_debug_message(string(sound_exists(1)) + ' ' + string(sound_exists(2)) + ' ' +"
                  "  string(sound_get_preload(1)));"
                  "show_debug_message(sound_replace(0, 'missing.wav', 0, false));"
                  "show_debug_message(sound_get_kind(0));"
                  "show_debug_message(sound_delete(0)); show_debug_message(sound_get_name(0));"
                  "sound_delete(7); sound_replace(7, 'tone.wav', 0, 0); game_end();";
        GameSource g = OneRoomGame({Probe("obj_probe", code)});
        g.newAudio = c.newAudio;
        g.sounds = {{"snd_tone", 0, 1.0f, ".wav", wav}};
        RunResult r = RunGame(BuildGameOrFail(g), options);
        ExpectCleanExit(r);
        if (c.newAudio)
        {
            EXPECT_EQ(r.output, c.expected) << r.console;
            continue;
        }
        EXPECT_TRUE(Has(r, c.expected)) << r.output;
        EXPECT_TRUE(Has(r, "Trying to delete non-existing sound.")) << r.output;
        EXPECT_TRUE(Has(r, "Trying to replace non-existing sound.")) << r.output;
    }
}

// Resources added and deleted many times over (past several hundred slots, so
// whole runs of emptied slots lie behind the live ones), for each kind of
// table: the deleted ones stay gone, new ones take the next index (indices
// are never reused), the game's own sprite and the last added stay, and a
// slot past the end names nothing. A deleted slot in range can be filled
// again by replace; one past the end cannot.
TEST(ResourceGame, ManyAddedAndDeletedResourcesKeepTheirIndices)
{
    struct Kind
    {
        const char* name;
        std::string add, del, exists, getName;
    };
    const std::vector<Kind> kinds = {
        {"sprite", "sprite_add(\"dot.png\", 1, false, false, 0, 0)", "sprite_delete", "sprite_exists",
         "sprite_get_name"},
        {"font", "font_add_sprite_ext(0, \"a\", false, 0)", "font_delete", "font_exists", "font_get_name"},
        {"background", "background_add(\"dot.png\", false, false)", "background_delete", "background_exists",
         "background_get_name"},
        {"path", "path_add()", "path_delete", "path_exists", "path_get_name"},
    };
    std::string code = "var i, r, keep, mid, last;\n";
    for (const Kind& k : kinds)
    {
        code +=
            "for (i = 0; i < 600; i += 1) { r = " + k.add + "; if (i == 300) mid = r; " + k.del + "(r); }\n";
        code += "last = r; keep = " + k.add + ";\n";
        code += "r = \"" + std::string(k.name) +
                " \" + string(mid) + \" \" + string(last) + \" \" + string(keep);\n";
        for (const char* index : {"-1", "0", "mid", "last", "keep", "keep + 1"})
            code += "r += \" \" + string(" + k.exists + "(" + index + "));\n";
        code += "show_debug_message(r + \" \" + " + k.getName + "(mid) + \" \" + " + k.getName + "(keep));\n";
    }
    // A deleted font slot is still in range of the count: replace fills it.
    // One past the end is an error.
    code += R"(
show_debug_message(string(font_replace_sprite_ext(300, 0, "b", false, 0)) + " " + string(font_exists(300)));
show_debug_message("past the end");
show_debug_message(string(font_replace_sprite_ext(601, 0, "b", false, 0)) + " " + string(font_exists(601)));
show_debug_message(string(sprite_add("dot.png", 1, false, false, 0, 0)) + " " + string(font_add_sprite_ext(0, "a", false, 0)) + " " + string(path_add()));
sprite_index = 601;
show_debug_message(string(sprite_width) + " " + string(sprite_get_width(0)));
game_end();
)";
    GameSource g = OneRoomGame({Probe("obj_churn", code)});
    SpriteInfo game;
    game.name = "spr_game";
    game.width = game.height = 3;
    g.sprites = {game};
    RunOptions options;
    const std::vector<uint8_t> dot = PngFromPixels(2, 2, std::vector<uint32_t>(4, 0xFF336699u));
    options.extraFiles["dot.png"] = std::string(dot.begin(), dot.end());
    TempDir dir;
    RunResult r = RunGameIn(dir, BuildGameOrFail(g), options);
    EXPECT_EQ(r.exitCode, 0) << r.console;
    const std::string before = "sprite 301 600 601 0 1 0 0 1 0 <undefined> __newsprite601\n"
                               "font 300 599 600 0 0 0 0 1 0 <undefined> __newfont600\n"
                               "background 300 599 600 0 0 0 0 1 0 <undefined> __newbackground600\n"
                               "path 300 599 600 0 0 0 0 1 0 <undefined> __newpath600\n"
                               "1 1\n"
                               "past the end\n";
    const std::string after = "0 0\n"
                              "602 601 601\n"
                              "2 3\n";
    EXPECT_EQ(r.output.substr(0, before.size()), before) << r.output;
    EXPECT_NE(r.output.find("Trying to replace non-existing font.", before.size()), std::string::npos)
        << r.output;
    ASSERT_GE(r.output.size(), after.size());
    EXPECT_EQ(r.output.substr(r.output.size() - after.size()), after) << r.output;
}
