// Whole games: instances with precise masks from the game file collide or
// not; the collision, motion, path-planning, activation and room functions
// answer through scripts.
#include "support/GameFileWriter_Path.h"
#include "support/Support_Game.h"

#include <gtest/gtest.h>

using namespace zktest;

namespace
{
// The sprite and parent numbers are positions in the game's sprite and object lists, with -1 for
// none, so reordering either list changes what the callers' numbers refer to.
ObjectSource Object(const std::string& name, int sprite, bool solid, std::vector<EventSource> events = {},
                    int parent = -1)
{
    ObjectSource o;
    o.name = name;
    o.solid = solid;
    o.sprite = sprite;
    o.parent = parent;
    o.events = std::move(events);
    return o;
}

// Each show_debug_message call in a script gives one line of output, so a test lists one entry per
// call, in call order.
std::string Lines(const std::vector<std::string>& lines)
{
    std::string out;
    for (const std::string& l : lines)
        out += l + "\n";
    return out;
}
} // namespace

TEST(CollisionGame, PreciseMasksAndTheCollisionFunctions)
{
    GameSource g;
    // spr_diag: 4 x 4, precise, solid on its diagonal; spr_block: 16 x 16
    // without masks (its whole box is solid).
    g.sprites.push_back(SpriteFromRows("spr_diag", {"#...", ".#..", "..#.", "...#"}));
    SpriteInfo block = SpriteFromRows("spr_block", std::vector<std::string>(16, std::string(16, '.')), false);
    block.masks.clear();
    g.sprites.push_back(block);
    // The probe stands on obj_b's diagonal shifted by small offsets. One pixel right, the boxes
    // overlap but the diagonals run side by side, so the answer is 0; at (+2, +2) the probe's
    // first pixel falls on obj_b's third, so it is 1. The place_free pair brackets the wall at x =
    // 200: from 196 the mask ends at 199, from 197 its last pixel lies on 200. The precise and the
    // box form of collision_point ask about the same empty pixel, so only the mask can explain -4
    // against a hit.
    const std::string probe = R"(
var b; b = instance_find(obj_b, 0);
show_debug_message(place_meeting(b.x + 1, b.y, obj_b));
show_debug_message(place_meeting(b.x, b.y, obj_b));
show_debug_message(place_meeting(b.x + 2, b.y + 2, obj_b));
show_debug_message(place_meeting(b.x + 3, b.y + 1, obj_b));
show_debug_message(instance_place(b.x + 2, b.y + 2, obj_b) == b);
show_debug_message(place_meeting(x, y, -1));
show_debug_message(place_free(196, 0));
show_debug_message(place_free(197, 0));
show_debug_message(place_empty(b.x + 1, b.y));
show_debug_message(collision_point(b.x + 1, b.y + 1, obj_b, true, false) == b);
show_debug_message(collision_point(b.x + 1, b.y, obj_b, true, false));
show_debug_message(collision_point(b.x + 1, b.y, obj_b, false, false) == b);
show_debug_message(collision_rectangle(b.x + 1, b.y, b.x + 3, b.y, obj_b, true, false));
show_debug_message(collision_line(b.x, b.y + 3, b.x + 3, b.y, obj_b, true, false));
show_debug_message(collision_line(b.x, b.y, b.x + 3, b.y + 3, obj_b, true, false) == b);
show_debug_message(collision_circle(b.x + 2, b.y + 2, 1, obj_b, true, false) == b);
show_debug_message(collision_point(x, y, id, true, true));
show_debug_message(collision_rectangle(0, 0, 640, 480, obj_wall, false, false) == instance_find(obj_wall, 0));
show_debug_message(instance_number(obj_wall));
show_debug_message(instance_position(305, 5, obj_wall) == instance_find(obj_child, 0));
show_debug_message(position_empty(250, 250));
show_debug_message(distance_to_point(x + 10, y));
show_debug_message(place_meeting(x, y, 123456789) + instance_exists(-7) + instance_exists(99999));
game_end();
)";
    // Parent 2 is obj_wall, which is why instance_number(obj_wall) counts 2 and a query for
    // obj_wall can return the obj_child instance at x = 300.
    g.objects = {Object("obj_a", 0, false, {{3, 0, probe}}), Object("obj_b", 0, false),
                 Object("obj_wall", 1, true), Object("obj_child", 1, true, {}, 2)};
    RoomSource r;
    r.name = "room0";
    r.instances = {{1, 100, 100, "", 0}, {2, 200, 0, "", 0}, {3, 300, 0, "", 0}, {0, 0, 0, "", 0}};
    g.rooms.push_back(r);
    RunResult run = RunGame(BuildGameOrFail(g));
    ExpectCleanExit(run);
    // The 7 is measured from the edge of the box, not from the origin: the 4 pixel wide sprite at
    // x = 0 ends at 3, and the point lies at 10.
    EXPECT_EQ(run.output, Lines({"0",  "1",  "1", "0", "1",  "0", "1", "0", "1", "1", "-4", "1",
                                 "-4", "-4", "1", "1", "-4", "1", "2", "1", "1", "7", "0"}))
        << run.console;
}

TEST(CollisionGame, MovingIntoContactAndAroundAWall)
{
    GameSource g;
    SpriteInfo block = SpriteFromRows("spr_block", std::vector<std::string>(16, std::string(16, '#')), false);
    g.sprites.push_back(block);
    // The path that mp_grid_path fills.
    g.addChunks = [](GameFileWriter& w) {
        // This placeholder ends at (1, 0), so a mover that arrives at (152, 8) can only have
        // followed the points mp_grid_path put in its place.
        AddPaths(w, {PathInfo{true, "path0", 0, 0, 4, {{0, 0, 100}, {1, 0, 100}}}});
    };
    // The rectangle up to y = 127 blocks column 4 in rows 0 to 7, so cell (4, 7) reads -1, cell
    // (4, 8) reads 0 and a way round exists below. In the second grid it reaches 159 and closes
    // all ten rows, so the search must fail. That failing search is also given path 0, and the
    // later path_start relies on it leaving the first search's points in place.
    const std::string mover = R"(
move_contact_solid(0, 0);
show_debug_message(x);
move_outside_solid(90, 5);
show_debug_message(y);
var grid; grid = mp_grid_create(0, 0, 10, 10, 16, 16);
mp_grid_add_rectangle(grid, 64, 0, 79, 127);
show_debug_message(mp_grid_get_cell(grid, 4, 7));
show_debug_message(mp_grid_get_cell(grid, 4, 8));
show_debug_message(mp_grid_path(grid, 0, 8, 8, 152, 8, false));
var full; full = mp_grid_create(0, 0, 10, 10, 16, 16);
mp_grid_add_rectangle(full, 64, 0, 79, 159);
show_debug_message(mp_grid_path(full, 0, 8, 8, 152, 8, true));
var dsg; dsg = ds_grid_create(10, 10);
mp_grid_to_ds_grid(grid, dsg);
show_debug_message(ds_grid_get(dsg, 4, 0) + ds_grid_get(dsg, 5, 0));
x = 8; y = 8;
path_start(0, 16, 0, true);
)";
    // The mover covers 16 pixels a step and the wall column is 16 wide, so it cannot jump across
    // without one step landing inside. The extra line would then break the comparison of the whole
    // output.
    const std::string follow = R"(
if (x >= 64 && x < 80 && y < 128) show_debug_message("through the wall");
)";
    const std::string arrived = R"(
show_debug_message(round(x));
show_debug_message(round(y));
game_end();
)";
    // The mover has no sprite: its box is its position. The wall is solid.
    ObjectSource m = Object("obj_mover", 0, false, {{0, 0, mover}, {3, 0, follow}, {7, 8, arrived}});
    g.objects = {m, Object("obj_wall", 0, true)};
    RoomSource r;
    r.name = "room0";
    r.instances = {{1, 100, 300, "", 0}, {0, 0, 300, "", 0}};
    g.rooms.push_back(r);
    RunResult run = RunGame(BuildGameOrFail(g));
    ExpectCleanExit(run);
    // Contact stops flush against the wall at 100 (84 + 16).
    EXPECT_EQ(run.output, Lines({"84", "300", "-1", "0", "1", "0", "-1", "152", "8"})) << run.console;
}

TEST(CollisionGame, ActivationWithinOneStepAndRoomOrder)
{
    // Some lines pack two answers into one number. After the region call, 10 means no obj_t left
    // (0) and the probe itself still active (1 * 10), as the region was told to spare the caller.
    // The 9 is -1 for no room before the first, plus 10 for room 1 after it.
    const std::string probe = R"(
instance_deactivate_object(obj_t);
show_debug_message(instance_find(obj_t, 0));
show_debug_message(instance_exists(obj_t));
instance_activate_object(obj_t);
show_debug_message(instance_exists(obj_t));
show_debug_message(instance_number(obj_parent));
instance_deactivate_region(0, 0, 100, 100, true, true);
show_debug_message(instance_number(obj_t) + instance_exists(id) * 10);
instance_activate_all();
show_debug_message(room_previous(room_first) + room_next(room_first) * 10);
room_goto_next();
)";
    GameSource g;
    g.objects = {Object("obj_probe", -1, false, {{0, 0, probe}}), Object("obj_parent", -1, false),
                 Object("obj_t", -1, false, {}, 1)};
    RoomSource r;
    r.name = "room0";
    r.instances = {{2, 50, 50, "", 0}, {1, 500, 50, "", 0}, {0, 10, 10, "", 0}};
    g.rooms.push_back(r);
    RoomSource last;
    last.name = "room1";
    // The probe's own room_goto_next succeeds and leads here; this second one has no room to go to
    // and raises the fatal error the test expects.
    last.code = "room_goto_next();";
    g.rooms.push_back(last);
    RunResult run = RunGame(BuildGameOrFail(g));
    EXPECT_FALSE(run.timedOut);
    EXPECT_NE(run.exitCode, 0) << run.console;
    EXPECT_NE(run.console.find("Moving to next room after the last room."), std::string::npos) << run.console;
    // A sanitizer abort would also give a non-zero exit code, so it is ruled out separately.
    EXPECT_EQ(run.console.find("Sanitizer"), std::string::npos) << run.console;
    // The fatal report follows the lines the probe wrote.
    EXPECT_EQ(run.output.rfind(Lines({"-4", "0", "1", "2", "10", "9"}), 0), 0u) << run.output;
}

TEST(CollisionGame, MasksShorterThanDeclaredAreRefused)
{
    // Were the file accepted, this create event would end the game normally and the exit code
    // check would fail.
    GameSource g = OneRoomGame({Object("obj", 0, false, {{0, 0, "game_end();"}})});
    SpriteInfo s = SpriteFromRows("spr", {"##", "##"});
    // The declared count goes up to 50 while the mask data stays that of one 2 x 2 sprite, so
    // reading them all would run past the chunk.
    s.maskCountOverride = 50;
    g.sprites.push_back(s);
    RunResult run = RunGame(BuildGameOrFail(g));
    EXPECT_FALSE(run.timedOut);
    EXPECT_NE(run.exitCode, 0) << run.console;
    EXPECT_NE(run.console.find("Sprite_LoadChunk: sprite 0: masks lie outside the chunk"), std::string::npos)
        << run.console;
    EXPECT_EQ(run.console.find("Sanitizer"), std::string::npos) << run.console;
}

TEST(CollisionGame, CollisionEventsFollowTheMasks)
{
    // a moves right one pixel a step towards b; their boxes meet at x = 3,
    // their diagonals only at x = 5. Without precise masks the box decides.
    for (bool precise : {true, false})
    {
        GameSource g;
        g.sprites.push_back(SpriteFromRows("spr_diag", {"#...", ".#..", "..#.", "...#"}, precise));
        // Event {4, 1} is the collision with object 1, obj_b. It prints x at the first contact and
        // ends the game, so the output is that one number.
        g.objects = {
            Object("obj_a", 0, false, {{0, 0, "hspeed = 1;"}, {4, 1, "show_debug_message(x); game_end();"}}),
            Object("obj_b", 0, false)};
        RoomSource r;
        r.name = "room0";
        // With b at (6, 1), a's box spans 3 to 6 when x = 3 and touches b's left column. The
        // diagonals need a's second pixel (x + 1, 1) on b's first (6, 1), which gives x = 5.
        r.instances = {{0, 0, 0, "", 0}, {1, 6, 1, "", 0}};
        g.rooms.push_back(r);
        RunResult run = RunGame(BuildGameOrFail(g));
        ExpectCleanExit(run);
        EXPECT_EQ(run.output, precise ? "5\n" : "3\n") << run.console;
    }
}

TEST(CollisionGame, MotionAndInstanceFunctionsMoveAndFindInstances)
{
    // The direction of 90 degrees leaves a tiny rounding rest in hspeed, hence the tolerance. A
    // snap of 0 leaves that axis alone: x stays 5 while y goes from 7 to 0. The place_snapped
    // answers are weighted 1, 2 and 4, so the sum 3 says that the first two hold and that 64 is no
    // multiple of 48.
    const std::string probe = R"(
motion_set(90, 2);
show_debug_message(abs(hspeed) < 0.0001);
show_debug_message(vspeed);
speed = 0;
x = 5; y = 7;
move_snap(0, 16);
show_debug_message(x);
show_debug_message(y);
x = -1;
move_wrap(true, false, 0);
show_debug_message(x);
move_random(32, 32);
show_debug_message((x mod 32) + (y mod 32));
x = 64; y = 32;
show_debug_message(place_snapped(32, 32) + place_snapped(0, 16) * 2 + place_snapped(48, 0) * 4);
var c; c = instance_copy(false);
show_debug_message(c > id && instance_exists(c) && c.x == 64);
show_debug_message(instance_nearest(300, 300, obj_other) == instance_find(obj_other, 1));
show_debug_message(instance_furthest(300, 300, obj_other) == instance_find(obj_other, 0));
show_debug_message(instance_nearest(300, 300, instance_find(obj_other, 0)));
position_destroy(300, 300);
show_debug_message(instance_number(obj_other));
game_end();
)";
    GameSource g;
    g.sprites.push_back(SpriteFromRows("spr_dot", {"##", "##"}));
    g.objects = {Object("obj_probe", -1, false, {{3, 0, probe}}), Object("obj_other", 0, false)};
    RoomSource r;
    r.name = "room0";
    r.instances = {{1, 10, 10, "", 0}, {1, 300, 300, "", 0}, {0, 0, 0, "", 0}};
    g.rooms.push_back(r);
    RunResult run = RunGame(BuildGameOrFail(g));
    ExpectCleanExit(run);
    // The 639 is -1 wrapped by a room width of 640. The final 1 is the obj_other left at (10, 10)
    // once position_destroy has removed the one at (300, 300).
    EXPECT_EQ(run.output, Lines({"1", "-2", "5", "0", "639", "0", "3", "1", "1", "1", "-4", "1"}))
        << run.console;
}
