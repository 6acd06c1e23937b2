// Whole games with a skeleton sprite of the game file: the skeleton functions
// from scripts, the frame count an instance reports, and its bounding box and
// collisions from the skeleton's bounding-box polygon.
#include "support/Support_Game.h"
#include "support/Support_SkeletonRig.h"

#include <gtest/gtest.h>

using namespace zktest;

namespace
{
std::string Lines(const std::vector<std::string>& lines)
{
    std::string out;
    for (const std::string& l : lines)
        out += l + "\n";
    return out;
}

// The lines the game said through its script "say" (marked "= "), without
// the marks; run-time error reports and the rest are left out.
std::string Said(const std::string& output)
{
    std::string out;
    size_t at = 0;
    while (at < output.size())
    {
        size_t end = output.find('\n', at);
        if (end == std::string::npos) end = output.size();
        if (output.compare(at, 2, "= ") == 0) out += output.substr(at + 2, end - at - 2) + "\n";
        at = end + 1;
    }
    return out;
}
} // namespace

TEST(SkeletonGame, TheSkeletonFunctionsFromScripts)
{
    GameSource g;
    g.scripts = {{"say", "show_debug_message(\"= \" + string(argument0));"}};
    g.sprites = {RigSprite(), SpriteFromRows("spr_block", {"##", "##"})};
    const std::string create = R"(
say(image_number);
say(skeleton_animation_get());
say(skeleton_skin_get());
say(skeleton_animation_get_duration("wave"));
say(skeleton_attachment_get("arm"));
say(skeleton_attachment_set("arm", "claw"));
say(skeleton_attachment_get("arm"));
say(skeleton_attachment_set("arm", 99));
say("[" + skeleton_attachment_get("arm") + "]");
image_index = 7;
say(skeleton_animation_set("wave"));
say(image_index);
say(skeleton_animation_get() + " " + string(image_number));
say(skeleton_animation_set_ext("walk", 1));
say(skeleton_animation_get_ext(1));
say("[" + skeleton_animation_get_ext(-1) + skeleton_animation_get_ext(4) + "]");
say(skeleton_skin_set("blue"));
say(skeleton_skin_get());
say(skeleton_animation_mix(1, 2, 0.2));
say(skeleton_animation_mix("wave", "walk", 0.2));
say(skeleton_animation_set(3));
var m; m = ds_map_create();
say(skeleton_bone_data_get("arm", m));
say(string(ds_map_find_value(m, "x")) + " " + ds_map_find_value(m, "parent"));
say(skeleton_bone_data_get("leg", m));
say(skeleton_collision_draw_set(0.5));
say(string(bbox_left) + " " + string(bbox_top) + " " + string(bbox_right) + " " + string(bbox_bottom));
say(collision_rectangle(95, 95, 105, 105, obj_rig, true, false) == id);
say(collision_point(100, 100, obj_rig, true, false) == id);
say(collision_point(120, 100, obj_rig, true, false));
say(collision_line(90, 100, 110, 100, obj_rig, true, false) == id);
)";
    // An instance without a skeleton: every function gives its first result.
    const std::string plain = R"(
say(string(skeleton_animation_set("walk")) + " [" + skeleton_animation_get() + "] "
    + string(skeleton_bone_data_get("arm", 0)));
)";
    // Its "Animation Update" event runs whenever the instance's skeleton is
    // posed for drawing.
    const std::string step = R"(
steps += 1;
if (steps == 3) { say(global.updates >= 2); game_end(); }
)";
    ObjectSource rig;
    rig.name = "obj_rig";
    rig.sprite = 0;
    rig.events = {{0, 0, "steps = 0; global.updates = 0;" + create}, {3, 0, step}, {7, 58, "global.updates += 1;"}};
    ObjectSource other;
    other.name = "obj_plain";
    other.sprite = 1;
    other.events = {{0, 0, plain}};
    g.objects = {rig, other};
    RoomSource r;
    r.name = "room0";
    r.speed = 60;
    r.instances = {{0, 100, 100, "", 0}, {1, 300, 300, "", 0}};
    g.rooms.push_back(r);
    RunResult run = RunGame(BuildGameOrFail(g));
    ExpectCleanExit(run);
    EXPECT_EQ(Said(run.output), Lines({"120", "walk", "default", "1", "arm", "1", "claw", "1", "[]", "1", "0", "wave 60",
                                 "1", "walk", "[]", "1", "blue", "-1", "1", "-1", "1", "8 root", "0", "1",
                                 "84 84 116 116", "1", "1", "-4", "1", "-1 [] -1", "1"}))
        << run.console;
    // Names given as numbers are refused, never read as texts.
    EXPECT_NE(run.output.find("skeleton_animation_mix: Illegal argument type"), std::string::npos);
    EXPECT_NE(run.output.find("skeleton_animation_set: Illegal argument type"), std::string::npos);
}

// sprite_add of a ".json" file reads the atlas beside it; the sprite then
// animates instances like one of the game file. A ".json" without its atlas
// is tried as an image and fails.
TEST(SkeletonGame, SpriteAddOfASkeletonFile)
{
    GameSource g;
    g.scripts = {{"say", "show_debug_message(\"= \" + string(argument0));"}};
    const std::string create = R"(
var s; s = sprite_add("rig.json", 1, false, false, 0, 0);
say(s >= 0);
sprite_index = s;
say(image_number);
say(skeleton_animation_get() + " " + skeleton_skin_get());
say(sprite_add("lonely.json", 1, false, false, 0, 0));
// An attachment made from a sprite frame is found by name; a negative frame makes none.
var p; p = sprite_add("rig.png", 1, false, false, 0, 0);
say(skeleton_attachment_create("patch", p, 0, 4, 0, 1, 1, 0));
say(skeleton_attachment_create("none", p, -1, 4, 0, 1, 1, 0));
skeleton_attachment_set("arm", "patch");
say(skeleton_attachment_get("arm"));
skeleton_attachment_set("arm", "none");
say(skeleton_attachment_get("arm"));
sprite_replace(s, "rig.json", 1, false, false, 0, 0);
say(skeleton_animation_get());
game_end();
)";
    ObjectSource o;
    o.name = "obj_probe";
    o.events = {{0, 0, create}};
    g.objects = {o};
    RoomSource r;
    r.name = "room0";
    r.instances = {{0, 100, 100, "", 0}};
    g.rooms.push_back(r);
    RunOptions options;
    const std::vector<uint8_t> png = PngFromPixels(64, 64, RigPagePixels());
    options.extraFiles = {{"rig.json", kRigJson},
                          {"rig.atlas", kRigAtlas},
                          {"rig.png", std::string(png.begin(), png.end())},
                          {"lonely.json", kRigJson}};
    RunResult run = RunGame(BuildGameOrFail(g), options);
    ExpectCleanExit(run);
    // The instance keeps its skeleton over the replaced sprite's data.
    EXPECT_EQ(Said(run.output), Lines({"1", "60", "walk default", "-1", "1", "1", "patch", "patch", "walk"})) << run.console;
}
