// One step of a particle system: life and spawning, motion under gravity and
// attractors, deflectors, changers, destroyers, appearance, then the emitters'
// streams. Dead particles leave the list by one in-place compaction per stage.
#include "Graphics/Graphics_D3D.h"
#include "Particle/Particle.h"
#include "Particle/Particle_Internal.h"

#include "Platform/Platform_Console.h"
#include "Platform/Platform_Random.h"

#include <algorithm>
#include <cmath>

namespace
{
// Degrees to radians. Directions are kept in degrees, while the C math functions take radians.
constexpr double kRad = 3.14159265358979323846 / 180.0;
const ParticleType kNoType{};

// Falls back to kNoType when the type has no record, so callers can read fields without a null
// test.
const ParticleType& TypeOf(const Particle& p)
{
    const ParticleType* t = ParticleType_Record(p.type);
    return t ? *t : kNoType;
}

// Stages mark particles with alive = false and leave the removal to this call, because erasing one
// by one would shift the list under a running loop. The survivors keep their order.
void Compact(ParticleSystem& s)
{
    s.particles.erase(
        std::remove_if(s.particles.begin(), s.particles.end(), [](const Particle& p) { return !p.alive; }),
        s.particles.end());
}

// The spawn rule: n > 0 makes n, a negative n one with chance 1 in -n. The
// budget bounds what one life stage may create, so that a chain of spawns
// that feeds itself within the pass (a type that step-spawns itself) ends.
void Spawn(int si, float x, float y, int number, int type, long long& budget)
{
    long long n = 0;
    // With number -4, a draw of 0.2 gives 0.8, which truncates to 0 and makes one particle; a draw
    // of 0.3 gives 1.2, truncates to 1 and makes none.
    if (number > 0)
        n = number;
    else if (number < 0)
        n = (long long)(Random_Real(1) * -(double)number) == 0 ? 1 : 0;
    if (n == 0) return;
    if (budget <= 0) return;
    // A request larger than what remains is cut down, not refused, so the budget can reach 0 but
    // never go below it.
    if (n > budget) n = budget;
    budget -= n;
    Particles_Create(si, x, y, type, (int)n);
}

void UpdateLife(int si, ParticleSystem& s)
{
    // The budget grows with the list: 100 particles allow 6400 + 65536 = 71936 new ones in this
    // pass.
    long long budget = 64LL * (long long)s.particles.size() + 65536;
    // The size is read again on each turn, so particles a spawn appends are aged in this same
    // pass. An index is used because growth would invalidate iterators, and p must not be touched
    // after Spawn for the same reason.
    for (size_t i = 0; i < s.particles.size(); ++i)
    {
        Particle& p = s.particles[i];
        ++p.age;
        const ParticleType& t = TypeOf(p);
        // The spawns may grow the list: copy what they need first.
        float x = p.x, y = p.y;
        // A particle of life 1 dies on its first pass. The dying step makes the death spawn
        // instead of the step spawn, not both.
        if (p.age >= p.life)
        {
            p.alive = false;
            Spawn(si, x, y, t.deathNumber, t.deathType, budget);
        }
        else
            Spawn(si, x, y, t.stepNumber, t.stepType, budget);
    }
    Compact(s);
}

// Turns a velocity back into the stored direction and speed. Here y grows downwards while angles
// grow anticlockwise, so the sign of atan2 is turned round: (1, 1) gives a = 45 and a direction of
// 315. A zero vector keeps the old direction and gets speed 0.
void VectorToMotion(double vx, double vy, Particle& p)
{
    double direction = p.direction;
    if (vx != 0)
    {
        double a = std::atan2(vy, vx) * 180.0 / 3.14159265358979323846;
        direction = a <= 0 ? -a : 360 - a;
    }
    else if (vy > 0)
        direction = 270;
    else if (vy < 0)
        direction = 90;
    // Brings the angle into 0 up to 360, also when an old direction outside that range was kept.
    direction -= 360.0 * std::floor(direction / 360.0);
    p.direction = (float)direction;
    p.speed = (float)std::sqrt(vx * vx + vy * vy);
}

// Expects w from 0 up to 4 and returns a wave between -1 and 1: 0 gives -1, 1 gives 0, 2 gives 1
// and 3 gives 0 again.
double Triangle(double w)
{
    return (w > 2 ? 4 - w : w) - 1;
}

void UpdateMotion(ParticleSystem& s)
{
    const bool attractors = !s.attractors.empty();
    for (Particle& p : s.particles)
    {
        const ParticleType& t = TypeOf(p);
        // UpdateDeflectors mirrors the position about this saved point, so it must be stored
        // before the particle moves.
        p.previousX = p.x;
        p.previousY = p.y;
        p.speed += t.speedIncrement;
        if (p.speed < 0) p.speed = 0;
        p.direction += t.directionIncrement;
        p.orientation += t.orientationIncrement;
        // Sum of the pulls from non-additive attractors. It shifts the position in this step and
        // is not carried into the speed.
        double ox = 0, oy = 0;
        // The trip through a vector and back is skipped when nothing would bend the motion.
        if (t.gravityAmount != 0 || attractors)
        {
            double vx = p.speed * std::cos(p.direction * kRad);
            double vy = -p.speed * std::sin(p.direction * kRad);
            if (t.gravityAmount != 0)
            {
                vx += t.gravityAmount * std::cos(t.gravityDirection * kRad);
                vy += -t.gravityAmount * std::sin(t.gravityDirection * kRad);
            }
            for (const auto& a : s.attractors)
            {
                if (!a->exists) continue;
                double dx = a->x - p.x, dy = a->y - p.y;
                double d = std::sqrt(dx * dx + dy * dy);
                // The negated test also rejects a d that is not a number, and a d of 0 would
                // divide by zero below.
                if (!(d <= a->distance) || d == 0 || a->force == 0 || a->distance == 0) continue;
                double px = a->force * dx / d, py = a->force * dy / d;
                // The pull is constant by default, fades linearly for kind 1 and by the square for
                // kind 2. At d = 25 with distance 100, k is 0.75 for kind 1 and 0.5625 for kind 2.
                double k = 1;
                if (a->kind == 1)
                    k = (a->distance - d) / a->distance;
                else if (a->kind == 2)
                    k = ((a->distance - d) / a->distance) * ((a->distance - d) / a->distance);
                px *= k;
                py *= k;
                // An additive pull enters the velocity and so builds up from step to step.
                if (a->additive)
                {
                    vx += px;
                    vy += py;
                }
                else
                {
                    ox += px;
                    oy += py;
                }
            }
            VectorToMotion(vx, vy, p);
        }
        // The wiggles: triangle waves whose phase is the particle's seed.
        long long age = p.age, seed = p.seed;
        // The double modulo keeps the phase non-negative for a negative sum: -5 becomes 19. Age 5
        // with seed 2 gives 11 / 6 = 1.83, for a wave value of 0.83. This wave repeats after 24
        // steps, the speed wave after 20.
        double u = (double)(((age + 3 * seed) % 24 + 24) % 24) / 6.0;
        double v = (double)(((age + 4 * seed) % 20 + 20) % 20) / 5.0;
        // The wiggled values go into locals, so the stored direction and speed do not drift.
        double direction = p.direction + t.directionWiggle * Triangle(u);
        double speed = p.speed + t.speedWiggle * Triangle(v);
        p.x = (float)(p.x + std::cos(direction * kRad) * speed + ox);
        p.y = (float)(p.y - std::sin(direction * kRad) * speed + oy);
    }
}

template <class R> bool Inside(const R& r, const Particle& p)
{
    return r.xMin <= p.x && p.x <= r.xMax && r.yMin <= p.y && p.y <= r.yMax;
}

// An empty or inverted region is refused here, which also keeps PassesShape from dividing by zero.
template <class R> bool Usable(const R& r)
{
    return r.exists && r.xMin < r.xMax && r.yMin < r.yMax;
}

// Ellipse (1) and diamond (2) tests in the region's unit square.
template <class R> bool PassesShape(const R& r, const Particle& p)
{
    // Maps the region to -1 through 1 on both axes: with xMin 100 and xMax 200, an x of 175 gives
    // 0.5.
    double nx = (p.x - (r.xMin + r.xMax) / 2.0) * 2.0 / (r.xMax - r.xMin);
    double ny = (p.y - (r.yMin + r.yMax) / 2.0) * 2.0 / (r.yMax - r.yMin);
    if (r.shape == 1) return nx * nx + ny * ny <= 1;
    if (r.shape == 2) return std::fabs(nx) + std::fabs(ny) <= 1;
    return true;
}

void UpdateDeflectors(ParticleSystem& s)
{
    for (const auto& d : s.deflectors)
    {
        if (!Usable(*d)) continue;
        for (Particle& p : s.particles)
        {
            if (!Inside(*d, p)) continue;
            if (d->kind == 1)
            {
                // Reverses the horizontal part of the motion: 30 becomes 150, and 200 becomes -20,
                // then 340.
                p.direction = 180 - p.direction;
                if (p.direction < 0) p.direction += 360;
                // Mirrors the step about its start: from 10 to 13 becomes 7. The other branch does
                // the same with y.
                p.x = p.previousX - (p.x - p.previousX);
            }
            else
            {
                p.direction = 360 - p.direction;
                p.y = p.previousY - (p.y - p.previousY);
            }
            p.speed -= d->friction;
            if (p.speed < 0) p.speed = 0;
        }
    }
}

// Changers run in list order, so a particle changed by one can match the fromType of a later one
// in the same step.
void UpdateChangers(ParticleSystem& s)
{
    for (const auto& c : s.changers)
    {
        if (!Usable(*c)) continue;
        for (Particle& p : s.particles)
        {
            if (p.type != c->fromType || !Inside(*c, p)) continue;
            // A shape other than 1 or 2 covers the whole rectangle.
            if ((c->shape == 1 || c->shape == 2) && !PassesShape(*c, p)) continue;
            Particle fresh;
            Particle_Init(p.x, p.y, c->toType, &fresh);
            p.type = c->toType;
            // Kind 0 replaces the whole record, kind 1 takes over the looks, and other kinds take
            // speed and direction. In the last two, age and life stay as they were.
            if (c->kind == 0)
                p = fresh;
            else if (c->kind == 1)
            {
                p.colour = fresh.colour;
                p.alpha = fresh.alpha;
                p.size = fresh.size;
                p.frameOffset = fresh.frameOffset;
                p.orientation = fresh.orientation;
            }
            else
            {
                p.speed = fresh.speed;
                p.direction = fresh.direction;
            }
        }
    }
}

void UpdateDestroyers(ParticleSystem& s)
{
    for (const auto& d : s.destroyers)
    {
        // Unlike a changer, a destroyer with an unknown shape does nothing.
        if (!Usable(*d) || d->shape < 0 || d->shape > 2) continue;
        for (Particle& p : s.particles)
            if (Inside(*d, p) && PassesShape(*d, p)) p.alive = false;
    }
    Compact(s);
}

void UpdateAppearance(ParticleSystem& s)
{
    for (Particle& p : s.particles)
    {
        const ParticleType& t = TypeOf(p);
        p.size += t.sizeIncrement;
        if (p.size < 0) p.size = 0;
        p.colour = Particle_ComputeColour(p);
        if (p.life >= 1)
        {
            // f runs from 0 at birth to 2 at the end of life, with alpha2 in the middle. With life
            // 40, age 10 gives 0.5, halfway from alpha1 to alpha2; age 30 gives 1.5, halfway from
            // alpha2 to alpha3.
            float f = 2.0f * (float)p.age / (float)p.life;
            p.alpha = f < 1 ? (1 - f) * t.alpha1 + f * t.alpha2 : (2 - f) * t.alpha2 + (f - 1) * t.alpha3;
        }
        else
            p.alpha = t.alpha2;
    }
}
} // namespace

// The order matters: deflectors need the previous position set by UpdateMotion, and emitters come
// last, so what they create is not aged or moved until the next update.
void ParticleSystem_Update(int si)
{
    ParticleSystem* s = ParticleSystem_Get(si);
    if (s == nullptr) return;
    UpdateLife(si, *s);
    UpdateMotion(*s);
    if (!s->deflectors.empty()) UpdateDeflectors(*s);
    if (!s->changers.empty()) UpdateChangers(*s);
    if (!s->destroyers.empty()) UpdateDestroyers(*s);
    UpdateAppearance(*s);
    for (size_t i = 0; i < s->emitters.size(); ++i)
    {
        const ParticleEmitter& e = *s->emitters[i];
        if (e.exists && e.number != 0) ParticleEmitter_Burst(si, (int)i, e.type, e.number);
    }
}

void ParticleSystem_UpdateAll()
{
    CProfileScope scope(11);
    for (size_t i = 0; i < ParticleSystemTable.size(); ++i)
    {
        const ParticleSystem& s = *ParticleSystemTable[i];
        // Systems without automaticUpdate are left for an explicit call to ParticleSystem_Update.
        if (s.exists && s.automaticUpdate) ParticleSystem_Update((int)i);
    }
}

void ParticleEmitter_Burst(int si, int i, int t, int n)
{
    ParticleEmitter* e = ParticleComponent_Get<ParticleEmitter>(si, i);
    if (e == nullptr) return;
    if (n < 0)
    {
        // A negative n makes a single particle, and only when the draw is 0.
        if (Random_Int(n) != 0) return;
        n = 1;
    }
    if (n == 0) return;
    ParticleSystem& s = *ParticleSystem_Get(si);
    if (!ParticleType_Exists(t))
    {
        // Every particle of the burst would be refused with the same line: say it once.
        Particles_Create(si, e->xMin, e->yMin, t, 1);
        return;
    }
    // Caps the burst so that the system stays within kMaxParticles; a list already at or over the
    // limit leaves n at 0.
    long long room = (long long)kMaxParticles - (long long)s.particles.size();
    if (n > room) n = (int)std::max(0LL, room);
    if (n == 0) return;
    // Reserving for the whole burst at once spares repeated growth in the loop below.
    long long need = (long long)s.particles.size() + n;
    if (s.capacity <= need)
    {
        s.capacity = (int)need;
        Particles_Reserve(s, (size_t)need);
    }
    const float xmin = e->xMin, xmax = e->xMax, ymin = e->yMin, ymax = e->yMax;
    const int shape = e->shape, distribution = e->distribution;
    // Points outside the shape are drawn again without counting, so the burst still places n
    // particles.
    for (int placed = 0; placed < n;)
    {
        float fx = Particle_RandomRange(0, 1, distribution);
        float fy = Particle_RandomRange(0, 1, distribution);
        // One axis, picked at random, is drawn again with distribution 0, so distribution 2 holds
        // on the other axis alone.
        if (distribution == 2 && shape != 3)
        {
            if (Random_Real(1) < 0.5)
                fx = Particle_RandomRange(0, 1, 0);
            else
                fy = Particle_RandomRange(0, 1, 0);
        }
        // A circle of radius 0.5 in the unit square, stretched to an ellipse by the region. The
        // point (0.9, 0.9) gives 0.32 and is drawn again.
        if (shape == 1 && (fx - 0.5f) * (fx - 0.5f) + (fy - 0.5f) * (fy - 0.5f) > 0.25f) continue;
        if (shape == 2 && std::fabs(fx - 0.5f) + std::fabs(fy - 0.5f) > 0.5f) continue;
        // Equal fractions put the point on the line from (xMin, yMin) to (xMax, yMax).
        if (shape == 3) fy = fx;
        Particles_Create(si, xmin + fx * (xmax - xmin), ymin + fy * (ymax - ymin), t, 1);
        ++placed;
    }
}
