// Skeleton sprites drawn by the real runner on the offscreen GL driver,
// against a golden image: an instance's own posed skeleton, draw_skeleton in
// another skin and animation (at an alpha above 1) and mirrored, and the
// outline of draw_skeleton_collision.
#include "support/Support_Game.h"
#include "support/Support_GoldenGame.h"
#include "support/Support_SkeletonRig.h"

#include <gtest/gtest.h>

using namespace zktest;

TEST(SkeletonDrawGame, PosedSkeletonsInSkinsAndTheirOutline)
{
    // The instance shows frame 30 of "walk" at room speed 60 (0.5 s: the arm at 45 degrees).
    ObjectSource rig;
    rig.name = "obj_rig";
    rig.sprite = 0;
    rig.events = {{0, 0, "image_speed = 0; image_index = 30;"}};
    ObjectSource controller;
    controller.name = "obj_controller";
    controller.depth = -10;
    controller.events = {
        {0, 0, "n = 0;"},
        {3, 0, "n += 1; if (n == 2) { action_snapshot(\"shot.png\"); game_end(); }"},
        {8, 0,
         "draw_skeleton(spr_rig, \"wave\", \"blue\", 0, 96, 40, 1, 1, 0, c_white, 1.5);"
         "draw_skeleton(spr_rig, \"walk\", \"\", 30, 32, 100, -1, 1, 0, c_white, 1);"
         "draw_set_colour(c_yellow);"
         "draw_skeleton_collision(spr_rig, \"\", 0, 96, 100, 1, 1, 0, c_white);"},
    };
    GameSource game;
    game.sprites = {RigSprite()};
    game.objects = {rig, controller};
    RoomSource r;
    r.name = "room0";
    r.width = r.height = 128;
    r.speed = 60;
    r.code = "background_colour = 0; background_showcolour = true;";
    r.instances = {{0, 32, 40, "", 0}, {1, 0, 0, "", 0}};
    game.rooms.push_back(r);
    Golden_ExpectGameShot(game, "skeleton_posed", 128, 128);
}
