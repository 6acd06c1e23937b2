// Drawing particle systems: built-in shapes as textured quads, sprite
// particles through the sprite drawer, and the depth queries room drawing
// uses to place systems between instances and tiles.
#include "Graphics/Graphics_Draw.h"
#include "Graphics/Graphics_Settings.h"
#include "Render/Render_API.h"
#include "Particle/Particle.h"
#include "Particle/Particle_Draw.h"
#include "Particle/Particle_Internal.h"
#include "Physics/Physics_Services.h"

#include "Object/Object_Sprite.h"
#include "Platform/Platform_BuiltinImage.h"

#include <cmath>

ParticleDrawHooks g_ParticleDrawHooks;

namespace
{
// Indexed by shape number; an entry is null until Particle_CreateTextures runs and again after
// Particle_FreeTextures.
PlatformTexture* g_shapeTextures[14] = {};

void SetAdditive(bool additive)
{
    GR_SetBlendMode(additive ? 1 : 0);
}

// A triangle wave for w from 0 up to 4: 0 gives -1, 1 gives 0, 2 gives 1 and 3 gives 0 again.
double Triangle(double w)
{
    return (w > 2 ? 4 - w : w) - 1;
}

// Particle colours keep red in the low byte and the vertex wants it in the third, so red and blue
// change places. Colour 0x0000FF at alpha 1 becomes 0xFFFF0000.
uint32_t VertexColour(const Particle& p)
{
    double a = (double)p.alpha * 255.0;
    // The negated test also catches NaN, and large values are limited before the cast, since
    // converting a double that is out of range is undefined.
    uint32_t alpha = !(a >= 0) ? 0 : a >= 256 ? 255 : (uint32_t)a;
    if (alpha > 255) alpha = 255;
    uint32_t c = (uint32_t)p.colour;
    return (alpha << 24) | ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF);
}

// The whole part of a coordinate, kept inside the range a float vertex can
// hold sensibly.
float Truncated(float v)
{
    // Only NaN differs from itself.
    if (!(v == v)) return 0;
    return std::trunc(v);
}

void DrawShape(const Particle& p, const ParticleType& t, PlatformTexture* texture, float sx, float sy,
               double angle, double size)
{
    struct Vertex
    {
        float x, y, z;
        uint32_t colour;
        float u, v;
    };
    // The size is passed to AllocVerts as the vertex stride, so padding or a new field would break
    // the layout.
    static_assert(sizeof(Vertex) == 24);
    float cx = Truncated(p.x + sx), cy = Truncated(p.y + sy);
    // These are half extents: at scale 1 and size 1 the quad is 64 pixels wide.
    double hx = 32.0 * t.xScale * size, hy = 32.0 * t.yScale * size;
    const double corners[4][2] = {{-hx, -hy}, {hx, -hy}, {hx, hy}, {-hx, hy}};
    float px[4], py[4];
    if (std::fabs(angle) < 0.01)
    {
        for (int i = 0; i < 4; ++i)
        {
            px[i] = (float)(cx + corners[i][0]);
            py[i] = (float)(cy + corners[i][1]);
        }
    }
    else
    {
        // Degrees to radians. Because y grows downwards, the signs are chosen so that positive
        // angles turn anticlockwise: at 90 degrees an offset of (32, 0) becomes (0, -32), which is
        // up.
        double a = angle * 0.017453292, s = std::sin(a), c = std::cos(a);
        for (int i = 0; i < 4; ++i)
        {
            double dx = corners[i][0], dy = corners[i][1];
            px[i] = (float)(cx + c * dx + s * dy);
            py[i] = (float)(cy - s * dx + c * dy);
        }
    }
    float z = DrawState.depth;
    uint32_t colour = VertexColour(p);
    Vertex* v = static_cast<Vertex*>(Graphics::AllocVerts(4, texture, sizeof(Vertex), 6));
    // TL, TR, BR, BR, BL, TL
    const int order[6] = {0, 1, 2, 2, 3, 0};
    const float uv[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    for (int i = 0; i < 6; ++i)
    {
        int k = order[i];
        v[i] = Vertex{px[k], py[k], z, colour, uv[k][0], uv[k][1]};
    }
}

// Draws from `from` up to but not including `to`. The indices are signed so that the backward pass
// can end at -1; with no particles it starts there too and draws nothing.
void DrawParticles(const ParticleSystem& s, long long from, long long to, int step)
{
    bool additive = false;
    for (long long i = from; i != to; i += step)
    {
        const Particle& p = s.particles[(size_t)i];
        // This ends the pass for the remaining particles as well, and keeps the division by life
        // below from meeting zero.
        if (p.life < 1) break;
        const ParticleType* t = ParticleType_Record(p.type);
        if (t == nullptr) break;
        CSprite* sprite = nullptr;
        long long frame = 0;
        PlatformTexture* texture = nullptr;
        // An existing sprite takes precedence over the built-in shape.
        if (Sprite_Exists(t->sprite) && (sprite = Sprite_Get(t->sprite)) != nullptr)
        {
            int frames = sprite->m_numb;
            if (frames < 1) break;
            if (!t->animate)
                frame = p.frameOffset;
            else if (t->stretch)
                frame = (long long)p.age * frames / p.life +
                        p.frameOffset; // in 64 bits: age × frames overflows 32
            else
                frame = (long long)p.frameOffset + p.age;
        }
        else
        {
            if (t->shape < 0 || t->shape > 13) break;
            texture = g_shapeTextures[t->shape];
        }
        long long age = p.age, seed = p.seed;
        // The wiggle repeats every 16 steps, and the added 16 keeps the remainder positive for a
        // negative seed. Age 5 with seed 3 gives 11, so m is 2.75 and the wave 0.25. The size
        // below uses the seed once instead of twice, so the two swings differ in phase between
        // particles.
        double m = (double)(((age + 2 * seed) % 16 + 16) % 16) / 4.0;
        double angle = p.orientation + (t->orientationRelative ? p.direction : 0.0f) +
                       t->orientationWiggle * Triangle(m);
        double n = (double)(((age + seed) % 16 + 16) % 16) / 4.0;
        double size = p.size + t->sizeWiggle * Triangle(n);
        // The mode is switched only where it changes from the previous particle, starting from the
        // assumption that normal blending is set.
        if (t->additive != additive)
        {
            additive = t->additive;
            SetAdditive(additive);
        }
        if (sprite != nullptr)
        {
            if (g_ParticleDrawHooks.drawSprite)
            {
                int frames = sprite->m_numb;
                // Wraps the frame into range, negative ones included: with 4 frames, 7 becomes 3
                // and -1 becomes 3.
                int f = (int)(((frame % frames) + frames) % frames);
                g_ParticleDrawHooks.drawSprite(sprite, f, p.x + s.x, p.y + s.y, (float)(t->xScale * size),
                                               (float)(t->yScale * size), (float)angle, p.colour, p.alpha);
            }
        }
        else
            DrawShape(p, *t, texture, s.x, s.y, angle, size);
    }
    // Also reached by the breaks above, so additive blending does not leak into whatever is drawn
    // next.
    SetAdditive(false);
}
} // namespace

void Particle_CreateTextures()
{
    for (int k = 0; k < 14; ++k)
        g_shapeTextures[k] = static_cast<PlatformTexture*>(BuiltinImage_CreateTexture((uint32_t)k + 1));
}

void Particle_FreeTextures()
{
    for (PlatformTexture*& t : g_shapeTextures)
    {
        if (t) Graphics::FreeTexture(t);
        t = nullptr;
    }
}

PlatformTexture* Particle_ShapeTexture(int shape)
{
    return shape >= 0 && shape < 14 ? g_shapeTextures[shape] : nullptr;
}

void ParticleSystem_Draw(int si)
{
    ParticleSystem* s = ParticleSystem_Get(si);
    if (s == nullptr) return;
    bool interpolation = g_GraphicsSettings.interpolate[0] != 0;
    long long count = (long long)s->particles.size();
    if (s->oldToNew)
        DrawParticles(*s, 0, count, 1);
    else
        DrawParticles(*s, count - 1, -1, -1);
    GR_Texture_SetInterpolation(interpolation);
}

// A result of -1e9 means that no system draws automatically.
float ParticleSystem_MaxDrawDepth()
{
    float best = -1e9f;
    for (const auto& s : ParticleSystemTable)
        if (s->exists && s->automaticDraw && s->depth > best) best = s->depth;
    return best;
}

// The strict comparison lets a caller walk down the depths without repeating one. With systems at
// 100, 0 and -50, the maximum is 100, then 0 and -50 follow, and after that -1e9 ends the walk.
float ParticleSystem_NextDrawDepth(float depth)
{
    float best = -1e9f;
    for (const auto& s : ParticleSystemTable)
        if (s->exists && s->automaticDraw && s->depth < depth && s->depth > best) best = s->depth;
    return best;
}

void ParticleSystem_DrawAtDepth(float depth)
{
    for (size_t i = 0; i < ParticleSystemTable.size(); ++i)
    {
        const ParticleSystem& s = *ParticleSystemTable[i];
        // Depths are floats, so they match within 0.01; systems sharing a depth are drawn in table
        // order.
        if (s.exists && s.automaticDraw && std::fabs(s.depth - depth) < 0.01f) ParticleSystem_Draw((int)i);
    }
}

void Particle_CreateShapeTextures()
{
    Particle_CreateTextures();
}
