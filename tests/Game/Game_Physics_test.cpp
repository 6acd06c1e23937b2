// Whole games in physics rooms: a box falls onto a static floor and rests
// where Box2D puts it, collision events fire once each way per frame, a
// joint holds, and joints, rooms and changed instances tear down cleanly.
#include "support/Support_Game.h"

#include <box2d/box2d.h>
#include <gtest/gtest.h>
#include <cmath>
#include <string>

using namespace zktest;

namespace
{
// Bound to an instance by its Create event. The box shape takes half sizes in pixels, so this
// floor is 400 x 20, and density 0 makes the body static. The numbers must agree with the floor in
// ReferenceRestingY, where 200 and 10 pixels are 20 and 1 metres.
const char* const kFloorCreate = "var f; f = physics_fixture_create();"
                                 "physics_fixture_set_box_shape(f, 200, 10);"
                                 "physics_fixture_set_density(f, 0);"
                                 "physics_fixture_bind(f, id);"
                                 "physics_fixture_delete(f);";
// A 20 x 20 pixel box; density 1 makes it dynamic. Size, density and friction are repeated in
// ReferenceRestingY, so a change here needs the same change there or the resting heights part. The
// string declares f itself, so code that needs no f of its own can simply be appended to it.
const char* const kBoxCreate = "var f; f = physics_fixture_create();"
                               "physics_fixture_set_box_shape(f, 10, 10);"
                               "physics_fixture_set_density(f, 1);"
                               "physics_fixture_set_friction(f, 0.2);"
                               "physics_fixture_bind(f, id);"
                               "physics_fixture_delete(f);";

// With 0.1 metres per pixel, an instance at (320, 400) has its body at (32, 40) in Box2D. Gravity
// is positive because y grows downwards.
RoomSource PhysicsRoom(const std::string& name)
{
    RoomSource r;
    r.name = name;
    r.physics = true;
    r.gravityY = 10;
    r.pixelsToMetres = 0.1f;
    return r;
}

// The same scene written directly against Box2D: the box's resting y in
// hundredths of a pixel after the given frames of three 1/90 s steps.
long ReferenceRestingY(int frames)
{
    // The world lives on the stack and frees its bodies when the function returns. CreateFixture
    // clones the shape it is given, so the local shapes need not outlive the calls.
    b2World world(b2Vec2(0, 10));
    b2BodyDef fd;
    fd.position.Set(32, 40);
    b2Body* floor = world.CreateBody(&fd);
    b2PolygonShape floorShape;
    floorShape.SetAsBox(20, 1);
    b2FixtureDef ff;
    ff.shape = &floorShape;
    // Box2D mixes the friction of both fixtures in a contact, so the floor needs a value as well
    // as the box.
    ff.friction = 0.2f;
    floor->CreateFixture(&ff);
    b2BodyDef bd;
    bd.type = b2_dynamicBody;
    // The floor's top is at 40 - 1 = 39 and the box is 1 high from its centre, so it falls from 30
    // to about 38 metres, which is about 380 pixels.
    bd.position.Set(32, 30);
    b2Body* box = world.CreateBody(&bd);
    b2PolygonShape boxShape;
    boxShape.SetAsBox(1, 1);
    b2FixtureDef bf;
    bf.shape = &boxShape;
    bf.density = 1;
    bf.friction = 0.2f;
    box->CreateFixture(&bf);
    const float dt = 1.0f / 90.0f;
    for (int i = 0; i < frames; ++i)
    {
        // Steps owed per frame: update speed 90 over room speed 30 gives 3. The loop takes whole
        // steps while more than one is owed, then a last one scaled by what is left: 3 gives three
        // full steps, while 2.5 would give two full ones and a half one.
        float e = 90.0f / 30.0f;
        while (e > 0.0f)
        {
            // The solver's result depends on the step length and on the 10 velocity and 10
            // position iterations. The test compares to a hundredth of a pixel, so these have to
            // match what the game uses.
            world.Step(e > 1.0f ? dt : e * dt, 10, 10);
            e -= 1.0f;
        }
        world.ClearForces();
    }
    // Dividing by 0.1 turns metres back into pixels. The rounding to whole hundredths matches the
    // script's round(y * 100), so the two can be compared as text.
    const float y = box->GetPosition().y / 0.1f;
    return std::lround(y * 100.0f);
}

// The build check is an EXPECT because gtest's ASSERT macros need a function returning void. A
// failed build is therefore recorded, and the run still goes ahead with whatever the buffer holds.
RunResult RunOrFail(const GameSource& g)
{
    std::vector<uint8_t> file;
    std::string error;
    EXPECT_TRUE(BuildGame(g, &file, &error)) << error;
    return RunGame(file);
}
} // namespace

TEST(GamePhysics, BoxFallsOntoAStaticFloorAndCollisionEventsFireOnceEachWay)
{
    GameSource g;
    // obj_floor and obj_box have collision events with each other, so their
    // categories collide; three steps a frame still raise one event each way.
    ObjectSource floor{
        "obj_floor", false, false, true, 0, -1, {{0, 0, kFloorCreate}, {4, 1, "global.hf += 1;"}}};
    // Both counters are cleared in the box's end step, so maxb and maxf hold the most events seen
    // between two end steps: one event per physics step would make them 3 rather than 1. hitframes
    // shows that the event repeats while the box rests, and points keeps the contact count read
    // inside the event, since the same variable reads 0 outside it.
    ObjectSource box{
        "obj_box",
        false,
        false,
        true,
        0,
        -1,
        {{0, 0,
          std::string(kBoxCreate) + "global.hb = 0; global.hf = 0; maxb = 0; maxf = 0; frames = 0;"
                                    "hitframes = 0; points = 0;"},
         {4, 0, "global.hb += 1; points = phy_collision_points;"},
         {3, 2,
          "maxb = max(maxb, global.hb); maxf = max(maxf, global.hf);"
          "if (global.hb > 0) hitframes += 1;"
          "global.hb = 0; global.hf = 0; frames += 1;"
          "if (frames == 150) {"
          "  show_debug_message(string(maxb) + \" \" + string(maxf));"
          "  show_debug_message(hitframes > 5);"
          "  show_debug_message(points > 0);"
          "  show_debug_message(string(round(y * 100)));"
          "  show_debug_message(phy_collision_points);"
          "  game_end();"
          "}"}}};
    // The position in this list is the index that the collision events and room instances use: {4,
    // 1} on the floor means obj_box and {4, 0} on the box means obj_floor. Reordering the list
    // means renumbering both.
    g.objects = {floor, box};
    RoomSource r = PhysicsRoom("room0");
    // The room's code raises the update speed to 90, which makes the three steps per frame that
    // ReferenceRestingY repeats.
    r.code = "physics_world_update_speed(90);";
    r.instances.push_back({0, 320, 400, "", 0});
    r.instances.push_back({1, 320, 300, "", 0});
    g.rooms.push_back(r);
    RunResult run = RunOrFail(g);
    ExpectCleanExit(run);
    // In order: events per frame each way, more than five frames with a hit, contact points inside
    // the event, the resting y in hundredths of a pixel, and no contact points outside the event.
    EXPECT_EQ(run.output, "1 1\n1\n1\n" + std::to_string(ReferenceRestingY(150)) + "\n0\n") << run.console;
}

// The same fixtures and positions as the test before, but without collision events, so the box
// must not be stopped. The floor covers y 390 to 410 and the box reaches 10 from its centre, so y
// > 420 means it is wholly below. Sixty frames at 30 a second are 2 seconds, a fall of about 20
// metres or 200 pixels, from 300 to about 500.
TEST(GamePhysics, ObjectsWithoutCollisionEventsPassThroughEachOther)
{
    GameSource g;
    ObjectSource floor{"obj_floor", false, false, true, 0, -1, {{0, 0, kFloorCreate}}};
    ObjectSource box{"obj_box",
                     false,
                     false,
                     true,
                     0,
                     -1,
                     {{0, 0, std::string(kBoxCreate) + "frames = 0;"},
                      {3, 2, "frames += 1; if (frames == 60) { show_debug_message(y > 420); game_end(); }"}}};
    g.objects = {floor, box};
    RoomSource r = PhysicsRoom("room0");
    r.instances.push_back({0, 320, 400, "", 0});
    r.instances.push_back({1, 320, 300, "", 0});
    g.rooms.push_back(r);
    RunResult run = RunOrFail(g);
    ExpectCleanExit(run);
    EXPECT_EQ(run.output, "1\n");
}

// The ball starts level with the anchor and 100 pixels to its right, so the joint makes it a
// pendulum 10 metres long. With gravity 10 it needs about 1.85 seconds, or 56 frames, to swing
// down to y 200. Sixty frames are thus just enough for lowest to pass 190, while the distance to
// the anchor may vary by less than a pixel.
TEST(GamePhysics, DistanceJointHoldsASwingingBall)
{
    GameSource g;
    // Shared start of both Create scripts. It declares f and leaves it open, so the density and
    // the bind have to follow in the same script.
    const std::string circle =
        "var f; f = physics_fixture_create(); physics_fixture_set_circle_shape(f, 10);";
    ObjectSource anchor{"obj_anchor",
                        false,
                        false,
                        true,
                        0,
                        -1,
                        {{0, 0, circle + "physics_fixture_set_density(f, 0); physics_fixture_bind(f, id);"}}};
    // The joint is made in the first step rather than in Create, when both instances have bound
    // their fixtures and so have bodies to join. shortest starts at 1000, well above the real 100,
    // so that the first distance replaces it.
    ObjectSource ball{
        "obj_ball",
        false,
        false,
        true,
        0,
        -1,
        {{0, 0,
          circle + "physics_fixture_set_density(f, 1); physics_fixture_bind(f, id);"
                   "frames = 0; lowest = y; longest = 0; shortest = 1000;"},
         {3, 0,
          "if (frames == 0) joint = physics_joint_distance_create(obj_anchor, id, 320, 100, 420, 100, 0);"},
         {3, 2,
          "frames += 1; lowest = max(lowest, y);"
          "var d; d = point_distance(320, 100, x, y);"
          "longest = max(longest, d); shortest = min(shortest, d);"
          "if (frames == 60) {"
          "  show_debug_message(joint);"
          "  show_debug_message(lowest > 190);"
          "  show_debug_message(longest - shortest < 1);"
          "  game_end();"
          "}"}}};
    g.objects = {anchor, ball};
    RoomSource r = PhysicsRoom("room0");
    r.instances.push_back({0, 320, 100, "", 0});
    r.instances.push_back({1, 420, 100, "", 0});
    g.rooms.push_back(r);
    RunResult run = RunOrFail(g);
    ExpectCleanExit(run);
    // The first line is the id of the joint, 1 for the first one made here; the other two are the
    // checks on the swing and the length.
    EXPECT_EQ(run.output, "1\n1\n1\n") << run.console;
}

// The controller takes things apart in an awkward order. At frame 5 it deletes r1 while the gear
// joint still refers to it; Box2D wants a gear joint destroyed before the joints it links. At
// frame 8 it turns w1 into an object without a fixture while a distance joint holds it. At frames
// 12 and 20 it leaves room0 and comes back, and it keeps stepping until frame 40 so that a
// dangling body or joint has time to show.
TEST(GamePhysics, JointsRoomsAndChangedInstancesTearDownCleanly)
{
    GameSource g;
    const std::string body = "var f; f = physics_fixture_create(); physics_fixture_set_box_shape(f, 8, 8);"
                             "physics_fixture_set_density(f, DENSITY); physics_fixture_bind(f, id);"
                             "physics_fixture_delete(f);";
    // Works on a copy, so body stays a template. The search is case-sensitive and so skips the
    // "density" in the function name; 7 is the length of the placeholder, which must be present
    // because replace throws when find returns npos.
    auto withDensity = [&](const char* d)
    {
        std::string s = body;
        s.replace(s.find("DENSITY"), 7, d);
        return s;
    };
    // Has the same flag set as the persistent controller below, so it too goes along when the room
    // changes.
    ObjectSource ground{"obj_ground", true, false, true, 0, -1, {{0, 0, withDensity("0")}}};
    ObjectSource wheel{"obj_wheel", false, false, true, 0, -1, {{0, 0, withDensity("1")}}};
    // Has no events and so binds no fixture: an instance changed into it no longer has a use for
    // its old body.
    ObjectSource plain{"obj_plain", false, false, true, 0, -1, {}};
    // The controller is persistent and drives both rooms.
    ObjectSource ctrl{"obj_ctrl",
                      true,
                      false,
                      true,
                      0,
                      -1,
                      {{0, 0, "frames = 0;"},
                       {3, 2,
                        "frames += 1;"
                        "if (frames == 2) {"
                        "  w1 = 100002; w2 = 100003; g0 = 100001;"
                        "  r1 = physics_joint_revolute_create(g0, w1, 300, 300, 0, 0, 0, 10, 1, 1, 0);"
                        "  r2 = physics_joint_revolute_create(g0, w2, 360, 300, 0, 0, 0, 10, 1, 1, 0);"
                        "  gear = physics_joint_gear_create(w1, w2, r1, r2, 2);"
                        "  show_debug_message(gear > r2);"
                        "}"
                        "if (frames == 5) physics_joint_delete(r1);"
                        "if (frames == 8) {"
                        "  d = physics_joint_distance_create(w1, w2, 300, 300, 360, 300, 0);"
                        "  physics_joint_weld_create(g0, w2, 360, 300, 90, 0, 0, 0);"
                        "  with (w1) instance_change(obj_plain, true);"
                        "  show_debug_message(physics_joint_get_value(d, phy_joint_length_1));"
                        "}"
                        "if (frames == 12) room_goto(room1);"
                        "if (frames == 20) room_goto(room0);"
                        "if (frames == 40) { show_debug_message(\"done\"); game_end(); }"}}};
    g.objects = {ground, wheel, plain, ctrl};
    RoomSource r0 = PhysicsRoom("room0");
    // Being persistent, room0 keeps its instances while room1 runs, so from frame 20 the same
    // bodies and remaining joints are stepped again rather than made anew.
    r0.persistent = true;
    // The ids are fixed because the controller's script names the bodies by number: 100001 is the
    // ground, 100002 and 100003 the wheels. The first number in each entry is the index into
    // g.objects.
    r0.instances = {{0, 320, 400, "", 100001},
                    {1, 300, 300, "", 100002},
                    {1, 360, 300, "", 100003},
                    {3, 0, 0, "", 100004}};
    RoomSource r1 = PhysicsRoom("room1");
    r1.instances = {{1, 100, 100, "", 0}};
    g.rooms = {r0, r1};
    RunResult run = RunOrFail(g);
    ExpectCleanExit(run);
    // The distance joint went with w1's body: its id no longer names a joint.
    EXPECT_EQ(run.output.rfind("1\n", 0), 0u) << run.output;
    // Reading the length of the lost joint gives an error report that does not end the game. Its
    // text lies between the script's own lines, so the output is checked in pieces rather than as
    // a whole.
    EXPECT_NE(run.output.find("A joint does not exist"), std::string::npos) << run.output;
    // The last 7 characters are "0\ndone\n": the 0 that the failed read returned, then the message
    // from frame 40.
    EXPECT_EQ(run.output.substr(run.output.size() - 7), "0\ndone\n") << run.output;
}

// What once ended the process or lost a body: a tiny box, a gear joint over
// joints that drive a static body, a ground chain drawn right to left, a
// force at update speed 60 in a room of speed 30, and an impulse past the
// float range. The game runs to its end and every body stays in play.
TEST(GamePhysics, TinyBoxesGearsOnStaticBodiesReversedChainsForcesAndHugeImpulses)
{
    GameSource g;
    const std::string fixture = "var f; f = physics_fixture_create();";
    // Begins with the bind call, so a script can put an assignment in front of it, as obj_tiny
    // does with "made = " to keep the returned value.
    const std::string bind = "physics_fixture_bind(f, id); physics_fixture_delete(f);";
    // The instance stands at (0, 0), so the chain's points are also room positions, a line at y
    // 400. No density is set, and the body stays put. The collision event has no code, but its
    // presence is what lets ground and box collide.
    ObjectSource ground{"obj_ground",
                        false,
                        false,
                        true,
                        0,
                        -1,
                        {{0, 0,
                          fixture +
                              "physics_fixture_set_chain_shape(f, 0);"
                              "physics_fixture_add_point(f, 600, 400);"
                              "physics_fixture_add_point(f, 320, 400);"
                              "physics_fixture_add_point(f, 40, 400);" +
                              bind},
                         {4, 1, ""}}};
    ObjectSource box{"obj_box",
                     false,
                     false,
                     true,
                     0,
                     -1,
                     {{0, 0,
                       fixture +
                           "physics_fixture_set_box_shape(f, 10, 10);"
                           "physics_fixture_set_density(f, 1);" +
                           bind},
                      {4, 0, ""}}};
    // Half sizes of 0.001 pixels are 0.0001 metres, an area of 4e-8 square metres. That is below
    // Box2D's b2_epsilon, about 1.2e-7, which its polygon mass computation asserts against. The
    // bind must still return 0 and the body must still fall.
    ObjectSource tiny{"obj_tiny",
                      false,
                      false,
                      true,
                      0,
                      -1,
                      {{0, 0,
                        fixture +
                            "physics_fixture_set_box_shape(f, 0.001, 0.001);"
                            "physics_fixture_set_density(f, 1);"
                            "made = " +
                            bind + " start = y;"}}};
    // Used three times: 100004 takes the force, 100005 and 100006 turn on the joints that the gear
    // links.
    ObjectSource wheel{"obj_wheel",
                       false,
                       false,
                       true,
                       0,
                       -1,
                       {{0, 0,
                         fixture +
                             "physics_fixture_set_circle_shape(f, 8);"
                             "physics_fixture_set_density(f, 1);" +
                             bind}}};
    // No density is set, so the body is static. It is the second body of both revolute joints, the
    // one a Box2D gear joint acts on.
    ObjectSource anchor{"obj_anchor",
                        false,
                        false,
                        true,
                        0,
                        -1,
                        {{0, 0, fixture + "physics_fixture_set_box_shape(f, 8, 8);" + bind}}};
    // The force of 10 N should last the whole frame, both steps of 1/60 s: 10 / 30 = 0.333 kg m/s,
    // which is 3.33 with the velocity in pixels, and times 3 gives 10. Lasting one step it would
    // give 5. The impulse of 1e39 exceeds the float limit of about 3.4e38 and must be refused,
    // leaving the box at rest near y 390. x == x is false for NaN, so it shows that the geared
    // wheel still has a real position.
    ObjectSource ctrl{
        "obj_ctrl",
        false,
        false,
        true,
        0,
        -1,
        {{0, 0, "frames = 0;"},
         {3, 0,
          "frames += 1;"
          "if (frames == 1) {"
          "  r1 = physics_joint_revolute_create(100005, 100007, 100, 100, 0, 0, 0, 0, 0, 0, 0);"
          "  r2 = physics_joint_revolute_create(100006, 100007, 160, 100, 0, 0, 0, 0, 0, 0, 0);"
          "  gear = physics_joint_gear_create(100005, 100006, r1, r2, 1);"
          "  with (100004) physics_apply_force(x, y, 10, 0);"
          "  with (100002) physics_apply_impulse(x, y, power(10, 39), 0);"
          "}"},
         {3, 2,
          "if (frames == 1) with (100004) other.pushed = round(phy_linear_velocity_x * phy_mass * 3);"
          "if (frames == 60) {"
          "  show_debug_message(gear > r2);"
          "  show_debug_message(pushed);"
          "  with (100002) show_debug_message(y > 385 && y < 391);"
          "  with (100003) show_debug_message(made == 0 && y > start + 50);"
          "  with (100005) show_debug_message(x == x && y == y);"
          "  game_end();"
          "}"}}};
    g.objects = {ground, box, tiny, wheel, anchor, ctrl};
    RoomSource r = PhysicsRoom("room0");
    r.code = "physics_world_update_speed(60);";
    // The wheels 100005 and 100006 stand exactly on the anchor points of r1 and r2, and the ids
    // are the ones the controller's script uses. The controller comes last.
    r.instances = {{0, 0, 0, "", 100001},     {1, 320, 340, "", 100002}, {2, 500, 100, "", 100003},
                   {3, 60, 100, "", 100004},  {3, 100, 100, "", 100005}, {3, 160, 100, "", 100006},
                   {4, 130, 100, "", 100007}, {5, 0, 0, "", 100008}};
    g.rooms.push_back(r);
    RunResult run = RunOrFail(g);
    ExpectCleanExit(run);
    EXPECT_NE(run.output.find("physics_apply_impulse: argument 3 is out of range"), std::string::npos)
        << run.output;
    const std::string tail = "1\n10\n1\n1\n1\n";
    // An ASSERT, because the subtraction in the next check would wrap around if the output were
    // shorter than the tail.
    ASSERT_GE(run.output.size(), tail.size()) << run.output;
    EXPECT_EQ(run.output.substr(run.output.size() - tail.size()), tail) << run.output << run.console;
}

TEST(GamePhysics, WheelAndFrictionJointsHoldTheirBodiesAsTheirArgumentsSay)
{
    GameSource g;
    const std::string bind = "physics_fixture_bind(f, id); physics_fixture_delete(f);";
    ObjectSource anchor{"obj_anchor",
                        false,
                        false,
                        true,
                        0,
                        -1,
                        {{0, 0,
                          "var f; f = physics_fixture_create(); physics_fixture_set_box_shape(f, 5, 5);"
                          "physics_fixture_set_density(f, 0);" +
                              bind}}};
    // Both wheels share this object and differ in the motor flag of their joints, 1 for w1 and 0
    // for w2, so the second shows that a wheel without a motor does not turn.
    ObjectSource wheel{"obj_wheel",
                       false,
                       false,
                       true,
                       0,
                       -1,
                       {{0, 0,
                         "var f; f = physics_fixture_create(); physics_fixture_set_circle_shape(f, 10);"
                         "physics_fixture_set_density(f, 1);" +
                             bind}}};
    ObjectSource box{"obj_box",
                     false,
                     false,
                     true,
                     0,
                     -1,
                     {{0, 0,
                       "var f; f = physics_fixture_create(); physics_fixture_set_box_shape(f, 5, 5);"
                       "physics_fixture_set_density(f, 1);" +
                           bind}}};
    // Two wheels hang on springs along a vertical axis, one turned by its motor
    // at 5 radians a second; a box of 1 kg (10 N of weight) is held by a
    // friction joint of 100 N, another slowed by one of 1 N, a third falls free.
    ObjectSource ctrl{
        "obj_ctrl",
        false,
        false,
        true,
        0,
        -1,
        {{0, 0,
          "frames = 0;"
          "w1 = physics_joint_wheel_create(100001, 100002, 200, 120, 0, 1, 1, 1000, 5, 4, 0.7, 0);"
          "w2 = physics_joint_wheel_create(100001, 100003, 300, 120, 0, 1, 0, 1000, 5, 4, 0.7, 0);"
          "f1 = physics_joint_friction_create(100001, 100004, 400, 120, 100, 10, 0);"
          "f2 = physics_joint_friction_create(100001, 100005, 500, 120, 1, 10, 0);"
          "show_debug_message(w1 >= 0 && w2 >= 0 && f1 >= 0 && f2 >= 0);"},
         {3, 0,
          "frames += 1;"
          "if (frames == 60) {"
          "  with (100002) show_debug_message(string(abs(phy_angular_velocity) > 280"
          "    && abs(phy_angular_velocity) < 293) + ' ' + string(abs(x - 200) < 1 && y > 110 && y < 160));"
          "  with (100003) show_debug_message(string(abs(phy_angular_velocity) < 1) + ' '"
          "    + string(abs(x - 300) < 1 && y > 110 && y < 160));"
          "  with (100004) show_debug_message(abs(y - 120) < 2);"
          "  with (100005) other.slowed = y;"
          "  with (100006) other.fell = y;"
          "  show_debug_message(string(slowed > 200) + ' ' + string(fell > slowed + 5));"
          "  game_end();"
          "}"}}};
    g.objects = {anchor, wheel, box, ctrl};
    RoomSource r = PhysicsRoom("room0");
    // The controller must stay last: its Create code makes the joints, and the bodies exist once
    // the Create code of the other instances has bound their fixtures.
    r.instances = {{0, 200, 100, "", 100001}, {1, 200, 120, "", 100002}, {1, 300, 120, "", 100003},
                   {2, 400, 120, "", 100004}, {2, 500, 120, "", 100005}, {2, 600, 120, "", 100006},
                   {3, 0, 0, "", 100007}};
    g.rooms.push_back(r);
    RunResult run = RunOrFail(g);
    ExpectCleanExit(run);
    EXPECT_EQ(run.output, "1\n1 1\n1 1\n1\n1 1\n") << run.console;
}

// The offset moves the fixture and not the instance, so the ground still prints 320 400 after the
// bind. The overlap tests and the two falling boxes then check that the shape is met at x 140 to
// 340 rather than at 220 to 420, where it would lie without the offset.
TEST(GamePhysics, AFixtureBoundWithAnOffsetIsWhereBodiesAndOverlapTestsMeetIt)
{
    GameSource g;
    // The ground instance stands at (320, 400); its 200 x 20 box is bound 80
    // pixels left of it, from x 140 to 340.
    ObjectSource ground{
        "obj_ground",
        false,
        false,
        true,
        0,
        -1,
        {{0, 0,
          "var f; f = physics_fixture_create(); physics_fixture_set_box_shape(f, 100, 10);"
          "physics_fixture_set_density(f, 0);"
          "show_debug_message(physics_fixture_bind_ext(f, id, 80, 0)); physics_fixture_delete(f);"
          "show_debug_message(string(x) + ' ' + string(y));"}}};
    // A static bar 80 x 4, tried at places and angles against the ground's box.
    ObjectSource probe{
        "obj_probe",
        false,
        false,
        true,
        0,
        -1,
        {{0, 0,
          "var f; f = physics_fixture_create(); physics_fixture_set_box_shape(f, 40, 2);"
          "physics_fixture_set_density(f, 0); physics_fixture_bind(f, id); physics_fixture_delete(f);"
          "show_debug_message(string(physics_test_overlap(150, 380, 90, obj_ground)) + ' '"
          "  + string(physics_test_overlap(150, 380, 0, obj_ground)) + ' '"
          "  + string(physics_test_overlap(400, 380, 90, obj_ground)) + ' '"
          "  + string(physics_test_overlap(330, 380, 90, 100001)) + ' '"
          "  + string(physics_test_overlap(330, 380, 90, obj_box)));"}}};
    // A box dropped over the ground's box comes to rest on it (the box has a
    // collision event with the ground, so the two meet); one dropped where
    // the instance stands but its box does not falls on.
    ObjectSource box{
        "obj_box",
        false,
        false,
        true,
        0,
        -1,
        {{0, 0,
          "frames = 0; var f; f = physics_fixture_create(); physics_fixture_set_box_shape(f, 5, 5);"
          "physics_fixture_set_density(f, 1); physics_fixture_bind(f, id); physics_fixture_delete(f);"},
         {3, 0,
          "frames += 1;"
          "if (frames == 90) {"
          "  if (x < 300) show_debug_message(y > 380 && y < 390);"
          "  else { show_debug_message(y > 500); game_end(); }"
          "}"},
         {4, 0, ""}}};
    g.objects = {ground, probe, box};
    RoomSource r = PhysicsRoom("room0");
    // The boxes fall at x 200, over the shifted ground, and at x 400, which the ground would cover
    // without its offset. The one at 400 comes second because it ends the game, after the other
    // has printed its line.
    r.instances = {{0, 320, 400, "", 100001},
                   {1, 100, 100, "", 100002},
                   {2, 200, 300, "", 100003},
                   {2, 400, 300, "", 100004}};
    g.rooms.push_back(r);
    RunResult run = RunOrFail(g);
    ExpectCleanExit(run);
    // The ground's box covers y 390 to 410. Upright at (150, 380) the bar reaches y 420 and hits;
    // lying flat it ends at 382 and misses; upright at x 400 it is past the right edge at 340. At
    // x 330 it hits the ground when asked by instance id, but no obj_box is there. The box at rest
    // has y near 390 - 5 = 385.
    EXPECT_EQ(run.output, "0\n320 400\n1 0 0 1 0\n1\n1\n") << run.console;
}
