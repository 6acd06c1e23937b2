// The particle engine in process: tables and slots, creation, one update's
// stages, bursts, effects and the depth queries room drawing uses.
#include "Particle/Particle.h"
#include "Physics/Physics_Services.h"
#include "Platform/Platform_Random.h"
#include "Room/Room_Class.h"
#include "Room/Room_RunState.h"
#include "support/Support_Console.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <cstring>
#include <gtest/gtest.h>

namespace
{
// Drives the particle engine through its free functions and then reads the particle records it
// leaves. A typical test creates a system and a type, configures them, adds particles, calls
// ParticleSystem_Update and checks the list returned by ParticleSystem_Get. Tables, random
// generator, Run_Room and g_FrameClock are shared by the whole process, so the fixture empties the
// tables and seeds the generator before each test and puts the globals back afterwards. Tests may
// therefore count on slots starting at 0 and on random draws that repeat.
class Particles : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        Particle_ResetTables();
        Random_Seed(42);
    }
    void TearDown() override
    {
        Particle_ResetTables();
        // The effects test points Run_Room at a CRoom on its own stack. That room is already gone
        // when this runs, so the pointer must not reach the next test.
        Run_Room = nullptr;
        // A measured frame rate left over from one test would change Effect_Scale, and with it
        // particle lives, in a later one.
        g_FrameClock = FrameClock{};
    }
    static Particle& Only(int s)
    {
        // An EXPECT rather than an ASSERT, because ASSERT needs a function returning void. The
        // returned reference points into the system's own list, so callers fetch it again after an
        // update.
        EXPECT_EQ(Particles_Count(s), 1);
        return ParticleSystem_Get(s)->particles[0];
    }
};
} // namespace

TEST_F(Particles, SlotsAreReusedLowestFirstAndClearingKeepsTheBlendFlag)
{
    EXPECT_EQ(ParticleType_Create(), 0);
    EXPECT_EQ(ParticleType_Create(), 1);
    EXPECT_EQ(ParticleType_Create(), 2);
    ParticleType_Blend(0, true);
    ParticleType_Clear(0);
    EXPECT_TRUE(ParticleType_Get(0)->additive); // clearing leaves it
    ParticleType_Destroy(0);
    EXPECT_FALSE(ParticleType_Exists(0));
    EXPECT_EQ(ParticleType_Create(), 0);
    EXPECT_TRUE(ParticleType_Get(0)->additive); // the slot's record is reused as it was
    // Slot 0 was filled again without moving the end of the table, so the next new index is 3.
    EXPECT_EQ(ParticleType_Create(), 3);

    // The two values are the start and the end; the middle one becomes their mean, (1 + 0) / 2 =
    // 0.5.
    ParticleType_Alpha2(1, 1, 0);
    const ParticleType* t = ParticleType_Get(1);
    EXPECT_EQ(t->alpha1, 1.0f);
    EXPECT_EQ(t->alpha2, 0.5f);
    EXPECT_EQ(t->alpha3, 0.0f);
    // Sprite and shape exclude each other: setting a sprite puts the shape back to 0, and setting
    // a shape puts the sprite back to -1.
    ParticleType_Sprite(1, 4, true, false, false);
    EXPECT_EQ(t->shape, 0);
    ParticleType_Shape(1, 5);
    EXPECT_EQ(t->sprite, -1);
    EXPECT_EQ(t->shape, 5);

    // Out-of-range and destroyed indices are ignored.
    ParticleType_Size(-1, 1, 1, 1, 1);
    ParticleType_Size(99, 1, 1, 1, 1);
    // This index was valid once, unlike 77 below. Both must give -1 for a new emitter, and
    // counting a destroyed system gives 0 instead of failing.
    int s = ParticleSystem_Create();
    ParticleSystem_Destroy(s);
    EXPECT_EQ(ParticleEmitter_Create(s), -1);
    EXPECT_EQ(Particles_Count(s), 0);
    EXPECT_EQ(ParticleEmitter_Create(77), -1);
}

TEST_F(Particles, CreationDrawsLivesAndSizesInRangeAndGrowsByHundreds)
{
    int s = ParticleSystem_Create(), t = ParticleType_Create();
    // The upper bound is exclusive, so lives run from 10 to 19. With 250 draws over ten equally
    // likely values the lowest is practically certain to appear, which is what sawTen checks.
    ParticleType_Life(t, 10, 20);
    ParticleType_Size(t, 0.4f, 0.3f, 0, 0); // maximum below minimum: always the minimum
    Particles_Create(s, 5, 6, t, 250);
    const ParticleSystem& sys = *ParticleSystem_Get(s);
    // Creating particles directly rounds storage up to whole hundreds: 250 needs 300. Clearing
    // gives the storage back as well, hence the capacity of 0 at the end.
    EXPECT_EQ(sys.capacity, 300);
    ASSERT_EQ(Particles_Count(s), 250);
    bool sawTen = false;
    for (const Particle& p : sys.particles)
    {
        EXPECT_GE(p.life, 10);
        EXPECT_LE(p.life, 19);
        sawTen |= p.life == 10;
        EXPECT_EQ(p.size, 0.4f);
        EXPECT_EQ(p.x, 5.0f);
        EXPECT_EQ(p.previousY, 6.0f);
        EXPECT_GE(p.seed, 0);
        EXPECT_LT(p.seed, 100000);
    }
    EXPECT_TRUE(sawTen);
    Particles_Clear(s);
    EXPECT_EQ(Particles_Count(s), 0);
    EXPECT_EQ(sys.capacity, 0);
}

TEST_F(Particles, CreationWithAMissingSystemOrTypeSaysSoOnce)
{
    ScopedDebugCapture capture;
    int s = ParticleSystem_Create();
    Particles_Create(s, 0, 0, 5, 10);
    // Both the system and the type are missing here, yet only the system is reported, so the
    // system is checked first. The call after it has a valid system and type with a count of 0 and
    // stays silent.
    Particles_Create(9, 0, 0, 5, 10);
    Particles_Create(s, 0, 0, ParticleType_Create(), 0);
    // The two literals join into one string, and comparing it whole also rules out a third
    // message.
    EXPECT_EQ(capture.console.text, "part_particles_create :: particle type does not exist!"
                                    "part_particles_create :: particle system does not exist!");
    EXPECT_EQ(Particles_Count(s), 0);
}

TEST_F(Particles, LifeStageAgesKillsAndSpawns)
{
    int s = ParticleSystem_Create();
    int a = ParticleType_Create(), b = ParticleType_Create(), c = ParticleType_Create();
    // The smallest life that matters here: the particle reaches age 1 in the first update and dies
    // there, leaving one b at its place (3, 4).
    ParticleType_Life(a, 1, 1);
    ParticleType_Death(a, -1, b); // -1: always one
    ParticleType_Life(b, 50, 50);
    ParticleType_Step(c, 1, b);
    ParticleType_Life(c, 50, 50);
    Particles_Create(s, 3, 4, a, 1);
    Particles_Create(s, 7, 8, c, 1);
    ParticleSystem_Update(s);
    const auto& list = ParticleSystem_Get(s)->particles;
    // Survivors close the gap left by the dead and new particles go to the end in the order of
    // their parents. So c moves to index 0, followed by the b from a and then the b from c.
    ASSERT_EQ(list.size(), 3u); // a died; c lives; two b were spawned
    EXPECT_EQ(list[0].type, c);
    // Spawned particles are processed in the same pass: they are one step old.
    EXPECT_EQ(list[1].type, b);
    EXPECT_EQ(list[1].age, 1);
    EXPECT_EQ(list[1].x, 3.0f);
    EXPECT_EQ(list[2].type, b);
    EXPECT_EQ(list[2].x, 7.0f);
}

TEST_F(Particles, ASelfSpawningChainEndsWithinTheUpdate)
{
    int s = ParticleSystem_Create(), t = ParticleType_Create();
    // Each particle spawns another of its own type, and spawned ones are handled in the same pass,
    // so the list grows while it is being walked. Without a cut-off the update would never return.
    ParticleType_Step(t, 1, t);
    Particles_Create(s, 0, 0, t, 1);
    ParticleSystem_Update(s);
    int after = Particles_Count(s);
    EXPECT_GT(after, 1);
    EXPECT_LE(after, 65536 + 64 + 1);
}

TEST_F(Particles, MotionGravityAndAttractors)
{
    int s = ParticleSystem_Create(), t = ParticleType_Create();
    // Angles run anticlockwise with y pointing down, so 270 is down the screen. Gravity is added
    // before the move: speed goes from 0 to 0.5 and y from 10 to 10.5 in the same update.
    ParticleType_Gravity(t, 0.5f, 270);
    Particles_Create(s, 10, 10, t, 1);
    ParticleSystem_Update(s);
    Particle& p = Only(s);
    EXPECT_NEAR(p.direction, 270.0f, 1e-4);
    EXPECT_NEAR(p.speed, 0.5f, 1e-6);
    EXPECT_NEAR(p.y, 10.5f, 1e-5);
    EXPECT_NEAR(p.x, 10.0f, 1e-5);

    // A non-additive attractor moves by its force for this step only.
    int s2 = ParticleSystem_Create(), u = ParticleType_Create();
    int at = ParticleAttractor_Create(s2);
    ParticleAttractor_Position(s2, at, 30, 0);
    // The particle is 30 from the attractor and inside its reach of 100, so it moves the full
    // force of 2 along x. As the force is not additive, speed stays 0.
    ParticleAttractor_Force(s2, at, 2, 100, 0, false);
    Particles_Create(s2, 0, 0, u, 1);
    ParticleSystem_Get(s2)->particles[0].direction = 45;
    ParticleSystem_Update(s2);
    Particle& q = Only(s2);
    EXPECT_NEAR(q.x, 2.0f, 1e-5);
    EXPECT_NEAR(q.y, 0.0f, 1e-5);
    EXPECT_EQ(q.speed, 0.0f);
    EXPECT_EQ(q.direction, 45.0f); // no velocity: the direction stays

    // Out of reach: nothing moves.
    ParticleAttractor_Position(s2, at, 500, 0);
    ParticleSystem_Update(s2);
    EXPECT_NEAR(Only(s2).x, 2.0f, 1e-5);
}

TEST_F(Particles, DeflectorsChangersAndDestroyers)
{
    int s = ParticleSystem_Create(), t = ParticleType_Create();
    ParticleType_Speed(t, 10, 10, 0, 0);
    ParticleType_Direction(t, 30, 30, 0, 0);
    // The region holds the whole move, and no kind is set, so the default applies. The step of 10
    // at 30 degrees is (8.66, -5); mirroring gives direction 360 - 30 = 330 and y = 5, with x
    // untouched.
    int d = ParticleDeflector_Create(s);
    ParticleDeflector_Region(s, d, -100, 100, -100, 100);
    Particles_Create(s, 0, 0, t, 1);
    ParticleSystem_Update(s);
    Particle& p = Only(s);
    EXPECT_NEAR(p.direction, 330.0f, 1e-4);
    EXPECT_NEAR(p.y, 10 * std::sin(30 * M_PI / 180), 1e-4); // mirrored: the move went up by 5
    EXPECT_NEAR(p.x, 10 * std::cos(30 * M_PI / 180), 1e-4);

    // Changer of kind motion: colour and size stay, speed and direction come from the new type.
    int s2 = ParticleSystem_Create(), from = ParticleType_Create(), to = ParticleType_Create();
    ParticleType_Colour1(from, 0x112233);
    ParticleType_Size(from, 2, 2, 0, 0);
    ParticleType_Speed(to, 4, 4, 0, 0);
    ParticleType_Direction(to, 90, 90, 0, 0);
    // Differs from the old colour on purpose, so a changer that took over more than the motion
    // would show up.
    ParticleType_Colour1(to, 0x445566);
    int c = ParticleChanger_Create(s2);
    ParticleChanger_Region(s2, c, -10, 10, -10, 10, 0);
    ParticleChanger_Types(s2, c, from, to);
    ParticleChanger_Kind(s2, c, 2);
    Particles_Create(s2, 0, 0, from, 1);
    ParticleSystem_Update(s2);
    Particle& q = Only(s2);
    EXPECT_EQ(q.type, to);
    EXPECT_EQ(q.colour, 0x112233);
    EXPECT_EQ(q.size, 2.0f);
    EXPECT_EQ(q.speed, 4.0f);
    EXPECT_EQ(q.direction, 90.0f);

    // An ellipse destroyer removes the centre and keeps the corner.
    int s3 = ParticleSystem_Create(), still = ParticleType_Create();
    int k = ParticleDestroyer_Create(s3);
    // The ellipse fills the box, with centre (50, 50) and radius 50. The point (2, 2) lies inside
    // the box but about 68 from the centre, so it survives.
    ParticleDestroyer_Region(s3, k, 0, 100, 0, 100, 1);
    Particles_Create(s3, 50, 50, still, 1);
    Particles_Create(s3, 2, 2, still, 1);
    ParticleSystem_Update(s3);
    EXPECT_EQ(Only(s3).x, 2.0f);
    // A line-shaped destroyer removes nothing.
    ParticleDestroyer_Region(s3, k, 0, 100, 0, 100, 3);
    ParticleSystem_Update(s3);
    EXPECT_EQ(Particles_Count(s3), 1);
}

TEST_F(Particles, BurstsStreamsAndTheAutomaticFlag)
{
    int s = ParticleSystem_Create(), t = ParticleType_Create();
    int e = ParticleEmitter_Create(s);
    // The line shape runs from corner (0, 0) to corner (100, 50), so each particle must satisfy y
    // = x / 2.
    ParticleEmitter_Region(s, e, 0, 100, 0, 50, 3, 0);
    ParticleEmitter_Burst(s, e, t, 40);
    ASSERT_EQ(Particles_Count(s), 40);
    // An emitter burst into an empty system reserves exactly what it needs, unlike
    // Particles_Create, which would round 40 up to 100.
    EXPECT_EQ(ParticleSystem_Get(s)->capacity, 40);
    for (const Particle& p : ParticleSystem_Get(s)->particles)
        EXPECT_NEAR(p.y, p.x / 2, 1e-4);

    Particles_Clear(s);
    ParticleEmitter_Stream(s, e, t, 3);
    // The flag only takes the system out of ParticleSystem_UpdateAll; a direct
    // ParticleSystem_Update still runs its stream.
    ParticleSystem_AutomaticUpdate(s, false);
    ParticleSystem_UpdateAll();
    EXPECT_EQ(Particles_Count(s), 0);
    ParticleSystem_Update(s);
    EXPECT_EQ(Particles_Count(s), 3);
    ParticleSystem_AutomaticUpdate(s, true);
    ParticleSystem_UpdateAll();
    EXPECT_EQ(Particles_Count(s), 6);

    // A stream of -4 gives one particle with chance 1 in 4.
    Particles_Clear(s);
    ParticleEmitter_Stream(s, e, t, -4);
    // No particle may die during the 400 updates, so that the count equals the number born. About
    // 400 / 4 = 100 are expected, and the bounds of 60 and 140 are more than four standard
    // deviations away.
    ParticleType_Life(t, 100000, 100000);
    for (int i = 0; i < 400; ++i)
        ParticleSystem_Update(s);
    EXPECT_GT(Particles_Count(s), 60);
    EXPECT_LT(Particles_Count(s), 140);

    // A burst of an absurd number is cut at the system's limit instead of exhausting memory.
    ScopedDebugCapture capture;
    ParticleEmitter_Burst(s, e, 99, 2000000000);
    EXPECT_EQ(capture.console.text, "part_particles_create :: particle type does not exist!");
}

TEST_F(Particles, SameSeedSameParticles)
{
    auto run = []
    {
        // Both the slots and the generator have to start afresh, or the second run would use other
        // indices and other draws.
        Particle_ResetTables();
        Random_Seed(7);
        int s = ParticleSystem_Create(), t = ParticleType_Create(), u = ParticleType_Create();
        ParticleType_Life(t, 20, 40);
        ParticleType_Speed(t, 1, 3, -0.01f, 0.5f);
        ParticleType_Direction(t, 0, 360, 1, 10);
        ParticleType_ColourHSV(t, 0, 255, 100, 200, 50, 255);
        ParticleType_Death(t, 2, u);
        ParticleType_Life(u, 5, 9);
        ParticleType_Colour3(u, 0xFF, 0xFF00, 0xFF0000);
        int e = ParticleEmitter_Create(s);
        ParticleEmitter_Region(s, e, 0, 200, 0, 100, 1, 1);
        ParticleEmitter_Stream(s, e, t, 5);
        int a = ParticleAttractor_Create(s);
        ParticleAttractor_Position(s, a, 100, 50);
        ParticleAttractor_Force(s, a, 0.3f, 80, 2, true);
        for (int i = 0; i < 100; ++i)
            ParticleSystem_Update(s);
        std::string dump;
        char line[256];
        for (const Particle& p : ParticleSystem_Get(s)->particles)
        {
            // The %a format writes floats exactly in hexadecimal, so even a difference in the last
            // bit makes the dumps unequal.
            std::snprintf(line, sizeof line, "%d %d %d %d %a %a %a %a %a %a %a %d %a %a %d %d\n", p.alive,
                          p.type, p.age, p.life, p.x, p.y, p.previousX, p.previousY, p.speed, p.direction,
                          p.orientation, p.colour, p.alpha, p.size, p.frameOffset, p.seed);
            dump += line;
        }
        return dump;
    };
    std::string first = run(), second = run();
    // Guards against two empty dumps comparing equal.
    EXPECT_GT(std::count(first.begin(), first.end(), '\n'), 100);
    EXPECT_EQ(first, second);
}

TEST_F(Particles, DepthQueriesWalkFromBackToFront)
{
    // -1e9 is the answer for "no system left to draw"; a drawing loop stops on it.
    EXPECT_EQ(ParticleSystem_MaxDrawDepth(), -1e9f);
    int a = ParticleSystem_Create(), b = ParticleSystem_Create(), c = ParticleSystem_Create();
    int hidden = ParticleSystem_Create();
    ParticleSystem_Depth(a, 0);
    ParticleSystem_Depth(b, 10);
    ParticleSystem_Depth(c, -5);
    // This would be the highest depth if systems without automatic drawing were counted.
    ParticleSystem_Depth(hidden, 50);
    ParticleSystem_AutomaticDraw(hidden, false);
    float d = ParticleSystem_MaxDrawDepth();
    EXPECT_EQ(d, 10.0f);
    // Each answer is fed into the next query, which returns the highest depth strictly below it.
    // The depths were set out of order, so the walk cannot rely on creation order.
    EXPECT_EQ(d = ParticleSystem_NextDrawDepth(d), 0.0f);
    EXPECT_EQ(d = ParticleSystem_NextDrawDepth(d), -5.0f);
    EXPECT_EQ(ParticleSystem_NextDrawDepth(d), -1e9f);
}

TEST_F(Particles, EffectsMakeTheirSystemsAndTypesAndScaleWithTheFrameRate)
{
    CRoom room;
    room.m_width = 640;
    room.m_height = 480;
    Run_Room = &room;
    Effect_Create(false, 12, 0, 0, 1, 0); // no such kind: systems and types only
    EXPECT_TRUE(ParticleSystem_Exists(EffectSystemAbove));
    EXPECT_TRUE(ParticleSystem_Exists(EffectSystemBelow));
    EXPECT_EQ(ParticleSystem_Get(EffectSystemBelow)->depth, 100000.0f);
    EXPECT_EQ(ParticleSystem_Get(EffectSystemAbove)->depth, -100000.0f);
    // The effect types fill slots 0 to 34, which is why the next type created gets 35.
    EXPECT_EQ(ParticleTypeTable.size(), 35u);
    EXPECT_EQ(Particles_Count(EffectSystemAbove), 0);
    EXPECT_EQ(ParticleType_Create(), 35);

    // Rain ignores the position: drops across 1.2 room widths, above the room.
    Effect_Create(true, 10, 500, 500, 2, 0xFFFFFF);
    ASSERT_EQ(Particles_Count(EffectSystemBelow), 9);
    for (const Particle& p : ParticleSystem_Get(EffectSystemBelow)->particles)
    {
        EXPECT_GE(p.x, 0.0f);
        EXPECT_LT(p.x, 768.0f);
        EXPECT_GE(p.y, -30.0f);
        EXPECT_LT(p.y, -10.0f);
        EXPECT_EQ(p.life, 96); // 480 * 0.2
    }
    // Any size but 0 and 2 is medium; an explosion is 20 particles and one black.
    Effect_Create(false, 0, 1, 2, 7, 0xFF);
    ASSERT_EQ(Particles_Count(EffectSystemAbove), 21);
    const Particle& last = ParticleSystem_Get(EffectSystemAbove)->particles.back();
    EXPECT_EQ(last.colour, 0);
    EXPECT_EQ(last.life, 17);

    // At room speed 60 and 60 measured frames, lives double.
    room.m_speed = 60;
    g_FrameClock.fps = 60;
    // The scale is 30 divided by the frame rate: 30 / 60 = 0.5. Lives are divided by it, so they
    // double and the effect lasts as long in seconds.
    EXPECT_EQ(Effect_Scale(), 0.5f);
    g_FrameClock.fps = 45;
    EXPECT_FLOAT_EQ(Effect_Scale(), 30.0f / 45.0f);
    g_FrameClock.fps = 60;
    Effect_Clear();
    Effect_Create(false, 0, 0, 0, 1, 0);
    for (const Particle& p : ParticleSystem_Get(EffectSystemAbove)->particles)
        if (p.colour != 0)
        {
            EXPECT_GE(p.life, 24);
            EXPECT_LE(p.life, 33);
        }

    // A script that destroys an effect type and makes its own in that slot keeps it.
    int slot = 0; // the first type the effects made
    ParticleType_Destroy(slot);
    // The lowest free slot is handed out first, so the new type lands exactly where an effect type
    // used to be. Running all twelve kinds must then leave its shape and life alone.
    EXPECT_EQ(ParticleType_Create(), slot);
    ParticleType_Shape(slot, 2);
    ParticleType_Life(slot, 3, 3);
    for (int kind = 0; kind < 12; ++kind)
        Effect_Create(false, kind, 10, 10, 0, 0);
    EXPECT_EQ(ParticleType_Get(slot)->shape, 2);
    EXPECT_EQ(ParticleType_Get(slot)->lifeMin, 3);

    // The room change clears the effect particles and keeps the systems.
    Effect_ClearRoomSystems();
    EXPECT_EQ(Particles_Count(EffectSystemAbove), 0);
    EXPECT_TRUE(ParticleSystem_Exists(EffectSystemAbove));
}
