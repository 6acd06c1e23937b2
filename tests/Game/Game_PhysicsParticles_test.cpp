// Whole games with particles in physics rooms: particle data copied into
// buffers, group slots and their reuse, groups falling onto a floor, and the
// message for a room without a world.
#include "support/Support_Game.h"

#include <gtest/gtest.h>
#include <string>

using namespace zktest;

namespace
{
RoomSource PhysicsRoom()
{
    RoomSource r;
    r.name = "room0";
    r.physics = true;
    r.gravityY = 10;
    r.pixelsToMetres = 0.1f;
    return r;
}

RunResult RunOrFail(const GameSource& g)
{
    std::vector<uint8_t> file;
    std::string error;
    EXPECT_TRUE(BuildGame(g, &file, &error)) << error;
    return RunGame(file);
}
} // namespace

TEST(GamePhysicsParticles, ParticleDataIsWrittenIntoBuffersAndThePositionKept)
{
    GameSource g;
    // Particle 0 has no colour and no category (neither array exists yet);
    // particle 1 is red (255) at full alpha with category 7, particle 2 a
    // wall particle in blue (0xFF0000) at half alpha with category 9.
    // Positions in pixels at 0.1 m per pixel.
    const std::string create =
        "var b; b = buffer_create(64, 0, 1);"
        "show_debug_message(physics_particle_create(0, 50, 50, 0, 0, 0, 0, 0));"
        "physics_particle_set_category_flags(3, 64);"
        "physics_particle_get_data_particle(0, b, 25);"
        "show_debug_message(string(buffer_peek(b, 0, 5)) + \" \" + string(buffer_peek(b, 4, 5)) + \" \""
        "  + string(buffer_peek(b, 8, 6)));"
        "show_debug_message(physics_particle_create(0, 100, 200, 10, 0, 255, 1, 7));"
        "show_debug_message(physics_particle_create(4, 300, 200, 0, 0, 16711680, 0.5, 9));"
        "buffer_seek(b, 0, 4);"
        "physics_particle_get_data(b, 2);"
        "show_debug_message(buffer_tell(b));"
        "show_debug_message(string(buffer_peek(b, 12, 8)) + \" \" + string(buffer_peek(b, 16, 8)) + \" \""
        "  + string(buffer_peek(b, 20, 8)) + \" \" + string(buffer_peek(b, 24, 8)));"
        "physics_particle_get_data_particle(2, b, 31);"
        "show_debug_message(buffer_tell(b));"
        "show_debug_message(buffer_read(b, 5));"
        "show_debug_message(buffer_read(b, 8)); show_debug_message(buffer_read(b, 8));"
        "show_debug_message(buffer_read(b, 8)); show_debug_message(buffer_read(b, 8));"
        "show_debug_message(buffer_read(b, 5));"
        "show_debug_message(buffer_read(b, 6));"
        "buffer_poke(b, 40, 5, 1234);"
        "physics_particle_get_data_particle(3, b, 31);" // index == count: nothing
        "show_debug_message(buffer_peek(b, 40, 5));"
        "physics_particle_set_category_flags(9, 32);"
        "physics_particle_set_flags(5, 1);" // out of range: nothing
        "var l; l = ds_list_create(); ds_list_add(l, 0, 0, 1000, 1000, 7);"
        "physics_particle_delete_region_poly(l);"             // two corners: no shape, nothing deleted
        "physics_particle_delete_region_circle(100, 200, 5);" // marks particle 1
        "buffer_seek(b, 0, 40);"
        "physics_particle_get_data(b, 1);"
        "show_debug_message(string(buffer_peek(b, 40, 5)) + \" \" + string(buffer_peek(b, 44, 5)) + \" \""
        "  + string(buffer_peek(b, 48, 5)));"
        "game_end();";
    ObjectSource o{"obj_water", false, false, true, 0, -1, {{0, 0, create}}};
    g.objects = {o};
    RoomSource r = PhysicsRoom();
    r.instances.push_back({0, 0, 0, "", 0});
    g.rooms.push_back(r);
    RunResult run = RunOrFail(g);
    ExpectCleanExit(run);
    EXPECT_EQ(run.output,
              "0\n0 0 0\n1\n2\n4\n100 200 300 200\n4\n4\n300\n200\n0\n0\n2130706687\n9\n1234\n0 2 32\n")
        << run.console;
}

TEST(GamePhysicsParticles, GroupSlotsAreReusedAndGroupsFallOntoAFloor)
{
    GameSource g;
    ObjectSource floor{
        "obj_floor",
        false,
        false,
        true,
        0,
        -1,
        {{0, 0,
          "var f; f = physics_fixture_create(); physics_fixture_set_box_shape(f, 300, 10);"
          "physics_fixture_set_density(f, 0); physics_fixture_bind(f, id); physics_fixture_delete(f);"}}};
    ObjectSource water{
        "obj_water",
        false,
        false,
        true,
        0,
        -1,
        {{0, 0,
          "physics_particle_set_radius(0.5);" // 0.05 m
          "physics_particle_group_begin(0, 0, 320, 300, 0, 0, 0, 0, 16777215, 1, 1, 3);"
          "physics_particle_group_box(5, 5, 0);" // a 1 m square
          "g0 = physics_particle_group_end(0);"
          "physics_particle_group_circle(3, 0);"
          "g1 = physics_particle_group_end(0);"
          "show_debug_message(string(g0) + \" \" + string(g1));"
          "show_debug_message(physics_particle_group_count(g0));"
          "physics_particle_group_delete(g0);"
          "physics_particle_group_polygon(0);"
          "physics_particle_group_add_point(0, 0, 0); physics_particle_group_add_point(10, 0, 0);"
          "g2 = physics_particle_group_end(0);" // two corners: an empty group
          "show_debug_message(string(g2) + \" \" + string(physics_particle_group_count(g2)));"
          "var c1; c1 = physics_particle_group_count(g1);"
          "physics_particle_group_join(g1, g1);" // the same group: nothing happens
          "show_debug_message(c1 > 0 && physics_particle_group_count(g1) == c1);"
          "physics_particle_group_begin(0, 0, 320, 200, 0, 0, 0, 0, 16777215, 1, 1, 4);"
          "physics_particle_group_box(10, 10, 0);"
          "g3 = physics_particle_group_end(0);"
          "show_debug_message(g3);"
          "y0 = physics_particle_group_get_centre_y(g3);"
          "frames = 0;"},
         {3, 0,
          "frames += 1;"
          "if (frames == 90) {"
          "  show_debug_message(physics_particle_group_get_centre_y(g3) > y0 + 50);"
          "  show_debug_message(physics_particle_group_get_centre_y(g3) < 400);"
          "  show_debug_message(physics_particle_group_count(g3));"
          "  show_debug_message(physics_particle_count() == physics_particle_group_count(g1)"
          "    + physics_particle_group_count(g3));"
          "  game_end();"
          "}"}}};
    g.objects = {floor, water};
    RoomSource r = PhysicsRoom();
    r.instances.push_back({0, 320, 420, "", 0});
    r.instances.push_back({1, 0, 0, "", 0});
    g.rooms.push_back(r);
    RunResult run = RunOrFail(g);
    ExpectCleanExit(run);
    EXPECT_EQ(run.output, "0 1\n169\n0 0\n1\n2\n1\n1\n729\n1\n") << run.console;
}

TEST(GamePhysicsParticles, ARoomWithoutAWorldGetsTheMessage)
{
    GameSource g;
    ObjectSource o{"obj",
                   false,
                   false,
                   true,
                   0,
                   -1,
                   {{0, 0, "show_debug_message(physics_particle_count()); game_end();"}}};
    g.objects = {o};
    RoomSource r;
    r.name = "room0";
    r.instances.push_back({0, 0, 0, "", 0});
    g.rooms.push_back(r);
    RunResult run = RunOrFail(g);
    ExpectCleanExit(run);
    // A non-fatal error report, then the script goes on with the result -1.
    EXPECT_NE(run.output.find(
                  "physics_particle_count() The current room does not have a physics world representation"),
              std::string::npos);
    ASSERT_GE(run.output.size(), 3u);
    EXPECT_EQ(run.output.substr(run.output.size() - 3), "-1\n") << run.output;
}

TEST(GamePhysicsParticles, ABoxRegionDeletesWhatItCoversAndAGroupsDataIsItsOwnParticles)
{
    GameSource g;
    // Without gravity the particles stay where they are made. Four single
    // particles of categories 1 to 4; the box centred on (125, 100), 80 x 20,
    // covers the first two, which are gone after the next step; a box over
    // the room takes the rest. Then two groups: a square at (320, 300) of
    // category 3 and a circle at (500, 300) of category 4, each read back
    // from a buffer (positions and categories): every particle is its own
    // group's, where the group was made.
    const std::string create = "physics_particle_create(0, 100, 100, 0, 0, 0, 1, 1);"
                               "physics_particle_create(0, 150, 100, 0, 0, 0, 1, 2);"
                               "physics_particle_create(0, 300, 100, 0, 0, 0, 1, 3);"
                               "physics_particle_create(0, 100, 300, 0, 0, 0, 1, 4);"
                               "physics_particle_delete_region_box(125, 100, 40, 10);"
                               "frames = 0;";
    const std::string step =
        "frames += 1;"
        "if (frames == 2) {"
        "  var b, n, i, sum; b = buffer_create(256, 1, 1);"
        "  n = physics_particle_count(); physics_particle_get_data(b, 16); sum = 0;"
        "  for (i = 0; i < n; i += 1) sum += buffer_read(b, 6);"
        "  show_debug_message(string(n) + ' ' + string(sum));"
        "  physics_particle_delete_region_box(0, 0, 1000, 1000);"
        "}"
        "if (frames == 4) {"
        "  show_debug_message(physics_particle_count());"
        "  physics_particle_group_begin(0, 0, 320, 300, 0, 0, 0, 0, 16777215, 1, 1, 3);"
        "  physics_particle_group_box(10, 10, 0); g0 = physics_particle_group_end(0);"
        "  physics_particle_group_begin(0, 0, 500, 300, 0, 0, 0, 0, 16777215, 1, 1, 4);"
        "  physics_particle_group_circle(10, 0); g1 = physics_particle_group_end(0);"
        "  var k, grp, b, n, i, px, py, c, inside, same;"
        "  for (k = 0; k < 2; k += 1) {"
        "    grp = g0; if (k == 1) grp = g1;"
        "    b = buffer_create(16, 1, 1); n = physics_particle_group_count(grp);"
        "    physics_particle_group_get_data(grp, b, 2 | 16);"
        "    inside = 0; same = 0;"
        "    for (i = 0; i < n; i += 1) {"
        "      px = buffer_read(b, 8); py = buffer_read(b, 8); c = buffer_read(b, 6);"
        "      if (abs(px - (320 + 180 * k)) <= 11 && abs(py - 300) <= 11) inside += 1;"
        "      if (c == 3 + k) same += 1;"
        "    }"
        "    show_debug_message(string(n > 3) + ' ' + string(inside == n) + ' ' + string(same == n));"
        "  }"
        "  game_end();"
        "}";
    ObjectSource o{"obj_water", false, false, true, 0, -1, {{0, 0, create}, {3, 0, step}}};
    g.objects = {o};
    RoomSource r = PhysicsRoom();
    r.gravityY = 0;
    r.instances.push_back({0, 0, 0, "", 0});
    g.rooms.push_back(r);
    RunResult run = RunOrFail(g);
    ExpectCleanExit(run);
    EXPECT_EQ(run.output, "2 7\n0\n1 1 1\n1 1 1\n") << run.console;
}
