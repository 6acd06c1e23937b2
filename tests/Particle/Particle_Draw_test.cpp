// Particle drawing on the recording device: shape quads, draw order, the
// blend switches, the pass that a particle without life ends and the frames
// of stretched sprite particles.
#include "Graphics/Graphics_Fixture.h"
#include "Graphics/Graphics_Settings.h"
#include "Particle/Particle.h"
#include "Particle/Particle_Draw.h"
#include "Object/Object_Sprite.h"
#include "Platform/Platform_Random.h"
#include "Sprite/Sprite_Main.h"

#include <cstdio>
#include <cstring>
#include <gtest/gtest.h>
#include <vector>

namespace
{
struct Vertex
{
    float x, y, z;
    uint32_t colour;
    float u, v;
};

class ParticleDrawing : public RecordedDevice
{
  protected:
    void SetUp() override
    {
        RecordedDevice::SetUp();
        Open();
        Particle_ResetTables();
        Random_Seed(1);
    }
    void TearDown() override
    {
        g_ParticleDrawHooks = ParticleDrawHooks{};
        Particle_ResetTables();
        RecordedDevice::TearDown();
    }
    // The vertices of the last draw call since the last look; *draws gets the count of calls.
    static std::vector<Vertex> Drawn(int* draws = nullptr)
    {
        GraphicsFlush();
        if (draws) *draws = host::Recording_Log().Count("DrawPrimitive");
        std::vector<Vertex> out;
        if (host::Recording_Log().Count("DrawPrimitive") == 0) return out;
        unsigned type = 0, start = 0, count = 0;
        for (const std::string& line : host::Recording_Log().calls)
            std::sscanf(line.c_str(), "DrawPrimitive %u %u %u", &type, &start, &count);
        const std::vector<uint8_t>& bytes = host::Recording_LastDrawBytes();
        out.resize(count * 3);
        if (out.empty() || bytes.size() < out.size() * sizeof(Vertex)) return {};
        std::memcpy(out.data(), bytes.data(), out.size() * sizeof(Vertex));
        host::Recording_Log().calls.clear();
        return out;
    }
};
} // namespace

TEST_F(ParticleDrawing, ShapesAreQuadsOnTheWholePixelInDrawOrderWithBlendSwitches)
{
    int s = ParticleSystem_Create(), add = ParticleType_Create(), normal = ParticleType_Create();
    ParticleType_Blend(add, true);
    ParticleType_Colour1(add, 0x0000FF); // red
    ParticleType_Alpha1(add, 0.5f);
    Particles_Create(s, 10.9f, 20.2f, add, 1);
    Particles_Create(s, 100, 100, normal, 1);
    Particles_Create(s, 200, 100, add, 1);
    host::Recording_Log().calls.clear();
    ParticleSystem_Draw(s);
    int draws = 0;
    std::vector<Vertex> v = Drawn(&draws);
    // Each blend switch (additive, normal, additive) ends a batch; the last is the newest particle.
    EXPECT_EQ(draws, 3);
    ASSERT_EQ(v.size(), 6u);
    EXPECT_EQ(v[0].x, 200 - 32.0f);
    EXPECT_EQ(v[2].y, 100 + 32.0f);
    // The pass leaves the normal blend mode.
    EXPECT_EQ(g_GraphicsSettings.sourceBlend, 5);
    EXPECT_EQ(g_GraphicsSettings.destinationBlend, 6);

    // Newest first.
    for (Particle& p : ParticleSystem_Get(s)->particles)
        p.type = add;
    ParticleSystem_DrawOrder(s, false);
    ParticleSystem_Draw(s);
    v = Drawn(&draws);
    EXPECT_EQ(draws, 1); // one blend mode for all: one batch
    ASSERT_EQ(v.size(), 18u);
    EXPECT_EQ(v[0].x, 200 - 32.0f);
    EXPECT_EQ(v[12].x, 10 - 32.0f);
    EXPECT_EQ(v[12].y, 20 - 32.0f);
    const float uv[6][2] = {{0, 0}, {1, 0}, {1, 1}, {1, 1}, {0, 1}, {0, 0}};
    for (int i = 0; i < 6; ++i)
    {
        EXPECT_EQ(v[12 + i].u, uv[i][0]);
        EXPECT_EQ(v[12 + i].v, uv[i][1]);
        EXPECT_EQ(v[12 + i].colour, 0x7FFF0000u); // alpha 127, red into bits 16-23
    }
}

TEST_F(ParticleDrawing, AParticleWithoutLifeEndsThePass)
{
    int s = ParticleSystem_Create(), t = ParticleType_Create(), dead = ParticleType_Create();
    ParticleType_Life(dead, 0, 0);
    Particles_Create(s, 0, 0, t, 1);
    Particles_Create(s, 0, 0, dead, 1);
    Particles_Create(s, 0, 0, t, 1);
    ParticleSystem_Draw(s);
    EXPECT_EQ(Drawn().size(), 6u);
    // A rotated quad keeps its centre.
    Particles_Clear(s);
    ParticleType_Orientation(t, 90, 90, 0, 0, false);
    Particles_Create(s, 50, 50, t, 1);
    ParticleSystem_Draw(s);
    std::vector<Vertex> v = Drawn();
    ASSERT_EQ(v.size(), 6u);
    EXPECT_NEAR(v[0].x, 50 - 32.0f, 1e-3); // top-left turned a quarter anticlockwise
    EXPECT_NEAR(v[0].y, 50 + 32.0f, 1e-3);
}

TEST_F(ParticleDrawing, StretchedSpriteFramesSpanTheWholeOfALongLife)
{
    Sprite_Init();
    const int sprite = Sprite_Create();
    Sprite_Get(sprite)->m_numb = 4;
    static int frame;
    frame = -1;
    g_ParticleDrawHooks.drawSprite = [](CSprite*, int f, float, float, float, float, float, int, float) { frame = f; };
    int s = ParticleSystem_Create(), t = ParticleType_Create();
    ParticleType_Sprite(t, sprite, true, true, false);
    Particles_Create(s, 0, 0, t, 1);
    Particle& p = ParticleSystem_Get(s)->particles[0];
    // Three quarters through a life of two billion steps: age x frames passes 32 bits.
    p.life = 2000000000;
    p.age = 1500000000;
    ParticleSystem_Draw(s);
    EXPECT_EQ(frame, 3);
    Sprite_Init();
}
