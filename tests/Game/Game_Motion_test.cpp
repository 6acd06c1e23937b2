// Whole games: instances move by their speeds, friction and gravity in the
// step's movement pass and leave the room.
#include "support/Support_Game.h"

#include <gtest/gtest.h>

using namespace zktest;

TEST(GameMotion, SpeedFrictionAndGravityMoveInstancesOutOfTheRoom)
{
    GameSource g;
    ObjectSource mover{"obj_mover",
                       false,
                       false,
                       true,
                       0,
                       -1,
                       {{0, 0, "hspeed = 30; friction = 0.5; gravity = 0.25; gravity_direction = 270;"},
                        {7, 0, "show_debug_message(x); show_debug_message(y); game_end();"}}};
    g.objects = {mover};
    RoomSource r;
    r.name = "room0";
    r.instances.push_back({0, 0, 0, "", 0});
    g.rooms.push_back(r);
    std::vector<uint8_t> file;
    std::string error;
    ASSERT_TRUE(BuildGame(g, &file, &error)) << error;
    RunResult run = RunGame(file);
    EXPECT_FALSE(run.timedOut) << run.console;
    EXPECT_EQ(run.exitCode, 0) << run.console;
    EXPECT_EQ(run.console.find("AddressSanitizer"), std::string::npos) << run.console;
    EXPECT_EQ(run.console.find("runtime error"), std::string::npos) << run.console;
    // Each step friction takes 0.5 off the speed and gravity adds 0.25 down;
    // in the 29th step x passes the room's right edge and the outside-room
    // event runs once (values from a single-precision model of the rules).
    EXPECT_EQ(run.output, "653.93\n89.34\n") << run.output;
}
