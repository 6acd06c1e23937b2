// The twelve built-in effects, made from two dedicated particle systems (one
// behind everything, one in front) and dedicated particle types whose
// properties are set again before every use, scaled so that effects keep
// their look when the room runs faster than 30 steps per second.
#include "Particle/Particle.h"
#include "Particle/Particle_Internal.h"
#include "Physics/Physics_Services.h"

#include "Platform/Platform_Random.h"
#include "Room/Room_Class.h"
#include "Room/Room_RunState.h"

#include <cmath>

// An index of -1 means the system has not been made; Effect_EnsureSystems fills in both.
int EffectSystemBelow = -1;
int EffectSystemAbove = -1;

namespace
{
// The order is fixed: the values are the kinds passed to Effect_Create, and kRing to kCloud (1 to
// 9) minus one index perSize.
enum EffectKind
{
    kExplosion,
    kRing,
    kEllipse,
    kFirework,
    kSmoke,
    kSmokeUp,
    kStar,
    kSpark,
    kFlare,
    kCloud,
    kRain,
    kSnow,
};

// A type made for the effects: its index and the creation it came from, so
// that a slot a script destroyed and took over is not rewritten.
struct EffectType
{
    int index = -1;
    uint32_t generation = 0;
};

struct EffectTypes
{
    bool made = false;
    // By size, then by layer: the coloured burst and the single particle over it.
    EffectType explosion[3][2];
    EffectType perSize[9][3]; // ring, ellipse, firework, smoke, smoke up, star, spark, flare, cloud
    EffectType rain, snow;
} g_types;

void Make(EffectType& t)
{
    t.index = ParticleType_Create();
    t.generation = ParticleType_Generation(t.index);
}

// The type's index, made again when its record is no longer the one made here.
int Use(EffectType& t)
{
    // The generation tells whether the slot still holds the type made here. If a script destroyed
    // it and another type moved in, a fresh type is made and the script's one is left alone.
    if (t.index < 0 || ParticleType_Generation(t.index) != t.generation) Make(t);
    return t.index;
}

template <class F> void ForEachType(F f)
{
    for (auto& pair : g_types.explosion)
        for (EffectType& t : pair)
            f(t);
    for (auto& kind : g_types.perSize)
        for (EffectType& t : kind)
            f(t);
    f(g_types.rain);
    f(g_types.snow);
}

// Converts a life given for 30 steps per second: at f = 0.5, 20 steps become 40. Speeds are
// multiplied by the same f, so the distance covered stays about the same.
int Lives(double steps, float f)
{
    return ParticleLife((float)std::lround(steps / f));
}

void Orientation360(int t)
{
    ParticleType_Orientation(t, 0, 360, 0, 0, false);
}

void Direction(int t, float min, float max)
{
    ParticleType_Direction(t, min, max, 0, 0);
}

int RoomWidth()
{
    return Run_Room ? Run_Room->m_width : 0;
}
int RoomHeight()
{
    return Run_Room ? Run_Room->m_height : 0;
}

// Two layers: 20 particles in the caller's colour fly out in all directions, and a single black
// one stays in place, growing twice as fast.
void Explosion(int system, float x, float y, int sz, int colour, float f)
{
    static const float kSize[3] = {0.1f, 0.3f, 0.4f}, kInc1[3] = {0.05f, 0.1f, 0.2f},
                       kInc2[3] = {0.1f, 0.2f, 0.4f};
    static const float kSpeed[3] = {2, 4, 7}, kSpeedInc[3] = {-0.1f, -0.18f, -0.2f};
    static const int kLifeMin[3] = {10, 12, 15}, kLifeMax[3] = {15, 17, 20};
    int a = Use(g_types.explosion[sz][0]);
    ParticleType_Shape(a, 10);
    ParticleType_Size(a, kSize[sz], kSize[sz], kInc1[sz] * f, 0);
    ParticleType_Speed(a, kSpeed[sz] * f, kSpeed[sz] * f, kSpeedInc[sz] * f, 0);
    Direction(a, 0, 360);
    Orientation360(a);
    ParticleType_Alpha2(a, 0.6f, 0);
    // The upper life is kept because the black particle uses it for both limits, so it lasts as
    // long as the longest-lived of the burst can.
    int upper = Lives(kLifeMax[sz], f);
    ParticleType_Life(a, Lives(kLifeMin[sz], f), upper);
    Particles_CreateColour(system, x, y, a, colour, 20);

    int b = Use(g_types.explosion[sz][1]);
    ParticleType_Shape(b, 10);
    ParticleType_Size(b, kSize[sz], kSize[sz], kInc2[sz] * f, 0);
    Orientation360(b);
    ParticleType_Alpha2(b, 0.8f, 0);
    ParticleType_Life(b, upper, upper);
    Particles_CreateColour(system, x, y, b, 0, 1);
}

void RingOrEllipse(int system, EffectType& type, bool ellipse, float x, float y, int sz, int colour, float f)
{
    static const float kRingInc[3] = {0.15f, 0.25f, 0.4f}, kEllipseInc[3] = {0.2f, 0.35f, 0.6f};
    static const int kLifeMin[3] = {10, 13, 18}, kLifeMax[3] = {12, 15, 20};
    int t = Use(type);
    ParticleType_Shape(t, 6);
    // Rings and ellipses have separate types, so the flattening set here does not reach the rings.
    if (ellipse) ParticleType_Scale(t, 1, 0.5f);
    ParticleType_Size(t, 0, 0, (ellipse ? kEllipseInc : kRingInc)[sz] * f, 0);
    ParticleType_Alpha2(t, 1, 0);
    ParticleType_Life(t, Lives(kLifeMin[sz], f), Lives(kLifeMax[sz], f));
    Particles_CreateColour(system, x, y, t, colour, 1);
}

void Firework(int system, float x, float y, int sz, int colour, float f)
{
    static const float kSpeedMax[3] = {3, 6, 8}, kGravity[3] = {0.1f, 0.15f, 0.17f};
    static const int kLifeMin[3] = {15, 20, 30}, kLifeMax[3] = {25, 30, 40}, kCount[3] = {75, 150, 250};
    int t = Use(g_types.perSize[kFirework - 1][1]); // one type serves every size
    ParticleType_Shape(t, 8);
    ParticleType_Size(t, 0.1f, 0.2f, 0, 0);
    ParticleType_Speed(t, 0.5f * f, kSpeedMax[sz] * f, 0, 0);
    Direction(t, 0, 360);
    // Direction 270 is down, since 90 is up.
    ParticleType_Gravity(t, kGravity[sz] * f, 270);
    ParticleType_Alpha2(t, 1, 0.4f);
    ParticleType_Life(t, Lives(kLifeMin[sz], f), Lives(kLifeMax[sz], f));
    Particles_CreateColour(system, x, y, t, colour, kCount[sz]);
}

void Smoke(int system, bool rising, float x, float y, int sz, int colour, float f)
{
    static const float kMin[3] = {0.2f, 0.4f, 0.4f}, kMax[3] = {0.4f, 0.7f, 1.0f};
    static const float kSpeedMin[3] = {3, 5, 6}, kSpeedMax[3] = {4, 6, 7};
    static const int kLife[3] = {25, 30, 50}, kCount[3] = {6, 11, 16}, kSpread[3] = {5, 15, 30};
    int t = Use(g_types.perSize[(rising ? kSmokeUp : kSmoke) - 1][sz]);
    ParticleType_Shape(t, 10);
    ParticleType_Size(t, kMin[sz], kMax[sz], -0.01f * f, 0);
    // Rising and plain smoke also have types of their own, so this speed does not carry over to
    // the plain kind.
    if (rising)
    {
        ParticleType_Speed(t, kSpeedMin[sz] * f, kSpeedMax[sz] * f, 0, 0);
        Direction(t, 90, 90);
    }
    ParticleType_Alpha2(t, 0.4f, 0);
    int life = Lives(kLife[sz], f);
    ParticleType_Life(t, life, life);
    int h = kSpread[sz];
    for (int i = 0; i < kCount[sz]; ++i)
    {
        // The random span of 2h is moved back by h so that the puffs surround the point instead of
        // lying to its right and below. For the medium size h is 15. Creating them one at a time
        // gives each puff its own position.
        float px = x - h + (float)Random_Int(2 * h);
        float py = y - h + (float)Random_Int(2 * h);
        Particles_CreateColour(system, px, py, t, colour, 1);
    }
}

void StarSparkFlare(int system, int kind, float x, float y, int sz, int colour, float f)
{
    static const float kSize[3] = {0.4f, 0.75f, 1.2f}, kInc[3] = {-0.02f, -0.03f, -0.04f};
    static const int kLife[3] = {20, 25, 30};
    int t = Use(g_types.perSize[kind - 1][sz]);
    ParticleType_Shape(t, kind == kStar ? 4 : kind == kSpark ? 9 : 8);
    // The small star's maximum is below its minimum: the range always gives 0.4.
    float max = kind == kStar && sz == 0 ? 0.3f : kSize[sz];
    // The shrinking is matched to the life, so a particle starting at kSize reaches zero as it
    // ends: 0.75 - 25 * 0.03 = 0 for the medium size. At f = 0.5 the step halves and the life
    // doubles, which gives the same end.
    ParticleType_Size(t, kSize[sz], max, kInc[sz] * f, 0);
    Orientation360(t);
    int life = Lives(kLife[sz], f);
    ParticleType_Life(t, life, life);
    Particles_CreateColour(system, x, y, t, colour, 1);
}

void Cloud(int system, float x, float y, int sz, int colour, float f)
{
    static const float kSize[3] = {2, 4, 8};
    int t = Use(g_types.perSize[kCloud - 1][sz]);
    ParticleType_Shape(t, 11);
    ParticleType_Scale(t, 1, 0.5f);
    ParticleType_Size(t, kSize[sz], kSize[sz], 0, 0);
    // Three alphas make the cloud fade in from nothing to 0.3 and out again.
    ParticleType_Alpha3(t, 0, 0.3f, 0);
    int life = Lives(100, f);
    ParticleType_Life(t, life, life);
    Particles_CreateColour(system, x, y, t, colour, 1);
}

void Rain(int system, int sz, int colour, float f)
{
    static const int kCount[3] = {2, 5, 9};
    int t = Use(g_types.rain);
    ParticleType_Shape(t, 3);
    ParticleType_Size(t, 0.2f, 0.3f, 0, 0);
    ParticleType_Speed(t, 7 * f, 7 * f, 0, 0);
    Direction(t, 260, 260);
    // The relative flag adds the direction of travel to the angle when drawing, so the drop image
    // follows its path.
    ParticleType_Orientation(t, 0, 0, 0, 0, true);
    ParticleType_Alpha1(t, 0.4f);
    // The life has to carry a drop through the whole room. At height 480 and f = 1 it is 96 steps
    // of 7 pixels, or 672 in all, enough for the start above the top edge and the slight slant.
    int life = Lives(RoomHeight() * 0.2, f);
    ParticleType_Life(t, life, life);
    for (int i = 0; i < kCount[sz]; ++i)
    {
        // Direction 260 leans to the left, so drops that start beyond the right edge drift into
        // the room.
        float px = (float)(Random_Real(1) * 1.2 * RoomWidth());
        // Starts 10 to 30 pixels above the top edge, so drops do not appear in view.
        float py = (float)(Random_Real(20) - 30);
        Particles_CreateColour(system, px, py, t, colour, 1);
    }
}

void Snow(int system, int sz, int colour, float f)
{
    static const int kCount[3] = {1, 3, 7};
    int t = Use(g_types.snow);
    ParticleType_Shape(t, 13);
    ParticleType_Size(t, 0.1f, 0.25f, 0, 0);
    ParticleType_Speed(t, 2.5f * f, 3 * f, 0, 0);
    ParticleType_Direction(t, 240, 300, 0, 20);
    Orientation360(t);
    ParticleType_Alpha1(t, 0.6f);
    // Snow is slower than rain and needs longer: at height 480 and f = 1 this is 240 steps, at
    // least 600 pixels of path.
    int life = Lives(RoomHeight() * 0.5, f);
    ParticleType_Life(t, life, life);
    for (int i = 0; i < kCount[sz]; ++i)
    {
        // Flakes lean either way, so the span extends past both sides for a room of ordinary
        // width: at 640 it runs from -60 to 708.
        float px = (float)(Random_Real(1) * 1.2 * RoomWidth() - 60);
        float py = (float)(Random_Real(20) - 30);
        Particles_CreateColour(system, px, py, t, colour, 1);
    }
}
} // namespace

float Effect_Scale()
{
    double speed = Run_Room ? Run_Room->m_speed : 0;
    double fps = g_FrameClock.fps;
    // Follows the room speed while the measured rate keeps up, and the measured rate when it lags.
    // Speed 60 at 60 fps gives 30 / 60 = 0.5; at 40 fps the ratio is 1.5, so the result is 30 / 40
    // = 0.75. With either at 30 or less the scale is 1, which also keeps zero out of the
    // divisions.
    if (speed > 30 && fps > 30) return (float)(speed / fps < 1.2 ? 30 / speed : 30 / fps);
    return 1;
}

void Effect_EnsureSystems()
{
    // Tested on every call because a script may have destroyed the system since the last effect.
    // Larger depths lie further back, so 100000 puts this one behind and -100000 puts the other in
    // front.
    if (!ParticleSystem_Exists(EffectSystemBelow))
    {
        EffectSystemBelow = ParticleSystem_Create();
        ParticleSystem_Depth(EffectSystemBelow, 100000);
    }
    if (!ParticleSystem_Exists(EffectSystemAbove))
    {
        EffectSystemAbove = ParticleSystem_Create();
        ParticleSystem_Depth(EffectSystemAbove, -100000);
    }
    if (!g_types.made)
    {
        // The types are all created together at the first effect; after that, Use replaces single
        // ones that were lost.
        ForEachType(Make);
        g_types.made = true;
    }
}

void Effect_Create(bool below, int kind, float x, float y, int size, int colour)
{
    Effect_EnsureSystems();
    int system = below ? EffectSystemBelow : EffectSystemAbove;
    // Sizes other than 0 and 2 count as medium, so 7 behaves like 1.
    int sz = size == 0 ? 0 : size == 2 ? 2 : 1;
    float f = Effect_Scale();
    switch (kind)
    {
        case kExplosion:
            Explosion(system, x, y, sz, colour, f);
            break;
        case kRing:
            RingOrEllipse(system, g_types.perSize[kRing - 1][sz], false, x, y, sz, colour, f);
            break;
        case kEllipse:
            RingOrEllipse(system, g_types.perSize[kEllipse - 1][sz], true, x, y, sz, colour, f);
            break;
        case kFirework:
            Firework(system, x, y, sz, colour, f);
            break;
        case kSmoke:
        case kSmokeUp:
            Smoke(system, kind == kSmokeUp, x, y, sz, colour, f);
            break;
        case kStar:
        case kSpark:
        case kFlare:
            StarSparkFlare(system, kind, x, y, sz, colour, f);
            break;
        case kCloud:
            Cloud(system, x, y, sz, colour, f);
            break;
        case kRain:
            Rain(system, sz, colour, f);
            break;
        case kSnow:
            Snow(system, sz, colour, f);
            break;
        // An unknown kind makes no particles, though the systems and types have been set up by
        // now.
        default:
            break;
    }
}

// Removes the particles but keeps both systems and the types for the next effect.
void Effect_Clear()
{
    if (EffectSystemBelow != -1) Particles_Clear(EffectSystemBelow);
    if (EffectSystemAbove != -1) Particles_Clear(EffectSystemAbove);
}

// Drops the indices without destroying anything, which suits a moment when the tables themselves
// go away. The next Effect_Create then builds the systems and types anew.
void Effect_Forget()
{
    EffectSystemBelow = EffectSystemAbove = -1;
    g_types = EffectTypes{};
}

void Effect_ClearRoomSystems()
{
    Effect_Clear();
}
