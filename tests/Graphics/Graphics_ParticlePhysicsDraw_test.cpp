// Particle systems and the physics debug drawing in whole games drawn by the
// real runner on the offscreen GL driver, against golden images.
#include "support/Support_Game.h"
#include "support/Support_GoldenGame.h"
#include "support/Support_EventKinds.h"

#include <gtest/gtest.h>
#include <string>

using namespace zktest;

namespace
{
const char* const kBlackRoom = "background_colour = 0; background_showcolour = true;";

// A controller that runs code when created and saves "shot.png" at the end
// of the given step, then ends the game.
ObjectSource Controller(const std::string& create, int shotStep, std::vector<EventSource> more = {})
{
    more.push_back({CREATE, 0, "n = 0;" + create});
    more.push_back({STEP, 0,
                    "n += 1; if (n == " + std::to_string(shotStep) +
                        ") { action_snapshot(\"shot.png\"); game_end(); }"});
    return ObjectSource{"obj_controller", false, false, true, 0, -1, more};
}

ObjectSource Rectangle(const char* name, int depth, const char* colour, int x1, int y1, int x2, int y2)
{
    const std::string code = std::string("draw_set_colour(") + colour + "); draw_rectangle(" + std::to_string(x1) +
                             ", " + std::to_string(y1) + ", " + std::to_string(x2) + ", " + std::to_string(y2) +
                             ", false);";
    return ObjectSource{name, false, false, true, depth, -1, {{DRAW, 0, code}}};
}
} // namespace

// A system at depth 0 is drawn after the instance behind it (depth 10, red)
// and before the one in front (depth -10, blue): its green square covers the
// red one and is covered by the blue one. The front instance is made first,
// so creation order alone would draw it underneath.
TEST(ParticleDrawGame, ASystemIsDrawnBetweenInstancesByDepth)
{
    GameSource game = OneRoomGame(
        {Controller("var t, s; s = part_system_create(); part_system_depth(s, 0);"
                    "t = part_type_create(); part_type_shape(t, pt_shape_square);"
                    "part_type_size(t, 0.5, 0.5, 0, 0); part_type_colour1(t, c_lime);"
                    "part_type_life(t, 100, 100);"
                    "part_particles_create(s, 32, 32, t, 1);",
                    3),
         Rectangle("obj_front", -10, "c_blue", 36, 36, 59, 59), Rectangle("obj_back", 10, "c_red", 4, 4, 27, 27)},
        30, kBlackRoom);
    game.rooms[0].width = 64;
    game.rooms[0].height = 64;
    game.rooms[0].instances = {{1, 0, 0}, {2, 0, 0}, {0, 0, 0}};
    Golden_ExpectGameShot(game, "particles_between_instances", 64, 64);
}

// The built-in explosion at a fixed seed, four steps after it was made.
TEST(ParticleDrawGame, TheExplosionEffectAtAFixedSeed)
{
    GameSource game = OneRoomGame(
        {Controller("random_set_seed(7); effect_create_above(ef_explosion, 48, 48, 1, c_yellow);", 4)}, 30,
        kBlackRoom);
    game.rooms[0].width = 96;
    game.rooms[0].height = 96;
    Golden_ExpectGameShot(game, "particles_explosion", 96, 96);
}

// The fourteen built-in shapes, pixel to snow, in rows of four, each half its
// full size, in white, after one step and one frame.
TEST(ParticleDrawGame, EveryBuiltInShape)
{
    GameSource game = OneRoomGame(
        {Controller("var s, t, k; s = part_system_create();"
                    "for (k = 0; k < 14; k += 1) {"
                    "  t = part_type_create(); part_type_shape(t, k); part_type_size(t, 0.5, 0.5, 0, 0);"
                    "  part_type_life(t, 100, 100);"
                    "  part_particles_create(s, 16 + 32 * (k mod 4), 16 + 32 * (k div 4), t, 1);"
                    "}",
                    2)},
        30, kBlackRoom);
    game.rooms[0].width = 128;
    game.rooms[0].height = 128;
    Golden_ExpectGameShot(game, "particles_shapes", 128, 128);
}

// The debug drawing of a physics world: a box resting on a static floor,
// each shape filled in the colour Box2D gives its body's state.
TEST(PhysicsDrawGame, DebugDrawOfABoxRestingOnAStaticFloor)
{
    auto body = [](const char* name, int halfWidth, int halfHeight, int density, int other) {
        const std::string code = "var f; f = physics_fixture_create();"
                                 "physics_fixture_set_box_shape(f, " +
                                 std::to_string(halfWidth) + ", " + std::to_string(halfHeight) +
                                 ");"
                                 "physics_fixture_set_density(f, " +
                                 std::to_string(density) +
                                 ");"
                                 "physics_fixture_bind(f, id); physics_fixture_delete(f);";
        // A collision event with the other body: without one they pass through each other.
        return ObjectSource{name, false, false, true, 0, -1, {{CREATE, 0, code}, {4, other, "x = x;"}}};
    };
    GameSource game;
    game.objects = {Controller("", 60, {{DRAW, 0, "physics_world_draw_debug(phy_debug_render_shapes);"}}),
                    body("obj_floor", 50, 5, 0, 2), body("obj_box", 8, 8, 1, 1)};
    RoomSource r;
    r.name = "room0";
    r.width = 128;
    r.height = 96;
    r.physics = true;
    r.gravityY = 10;
    r.pixelsToMetres = 0.1f;
    r.code = kBlackRoom;
    r.instances = {{0, 0, 0}, {1, 64, 84}, {2, 64, 40}};
    game.rooms.push_back(r);
    Golden_ExpectGameShot(game, "physics_debug_draw", 128, 96);
}
