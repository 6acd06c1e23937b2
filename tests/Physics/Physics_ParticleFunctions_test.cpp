// The particle script functions in-process: drawing with a sprite frame on
// the recording device (the quad of each matching particle from the frame's
// page entry, the particle's colour, the scaled, turned and tinted form), and
// arguments the simulation must never see.
#include "Code/Code_Function.h"
#include "Graphics/Graphics_Fixture.h"
#include "Graphics/Graphics_Texture.h"
#include "Object/Object_Sprite.h"
#include "Physics/Physics_World.h"
#include "Platform/Platform_GameFile.h"
#include "Room/Room_Class.h"
#include "support/Support_Console.h"
#include "support/Support_Game.h"

#include <cmath>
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

class ParticleFunctions : public RecordedDevice
{
  protected:
    void SetUp() override
    {
        RecordedDevice::SetUp();
        Open();
        zktest::EnsureRunnerNames();
        m_texture = GR_Texture_Create(64, 32, false);
        ASSERT_GE(m_texture, 0);
        // A game-file image holding one page entry at offset 8: the 8 x 8
        // region at (16, 8) of the texture, kept pixels at (1, 2).
        m_image.assign(64, 0);
        TexturePageEntry e{16, 8, 8, 8, 1, 2, 8, 8, 10, 10, (int16_t)m_texture};
        std::memcpy(m_image.data() + 8, &e, sizeof(e));
        m_savedFile = g_GameFile.file;
        g_GameFile.file.base = m_image.data();
        g_GameFile.file.length = (uint32_t)m_image.size();
        m_sprite.m_pageEntries = {reinterpret_cast<TexturePageEntry*>(m_image.data() + 8)};
        m_sprite.m_numb = 1;
        m_sprite.m_xorigin = 5;
        m_sprite.m_yorigin = 5;
        Sprite_Set(0, &m_sprite);
        m_room = new CRoom();
        Run_Room = m_room;
        m_world = new CPhysicsWorldB2(0.1f, 30);
        m_room->m_pPhysicsWorld = m_world;
    }
    void TearDown() override
    {
        Run_Room = nullptr;
        delete m_room;
        Sprite_Set(0, nullptr);
        g_GameFile.file = m_savedFile;
        GR_Texture_Free(m_texture);
        RecordedDevice::TearDown();
    }

    void AddParticle(float x, float y, uint32_t flags, ParticleColour colour, intptr_t category)
    {
        ParticleDef def;
        def.flags = flags;
        def.position.Set(x * 0.1f, y * 0.1f);
        def.colour = colour;
        def.userData = category;
        m_world->m_particles->CreateParticle(def);
    }

    static double Call(const char* name, std::vector<double> values)
    {
        int id = -1;
        EXPECT_TRUE(Function_Find(name, &id));
        if (id < 0) return -999;
        const char* n;
        TRoutine routine;
        int argc;
        Function_GetInfo(id, &n, &routine, &argc);
        std::vector<SValue> args(values.size());
        for (size_t i = 0; i < values.size(); ++i)
            Value_SetReal(&args[i], values[i]);
        SValue result{};
        routine(&result, nullptr, nullptr, (int)args.size(), args.data());
        return Arg_GetReal(1, &result, 0);
    }

    static std::vector<Vertex> Drawn()
    {
        GraphicsFlush();
        std::vector<Vertex> out;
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

    int m_texture = -1;
    std::vector<uint8_t> m_image;
    GameFileView m_savedFile;
    CSprite m_sprite;
    CRoom* m_room = nullptr;
    CPhysicsWorldB2* m_world = nullptr;
};
} // namespace

TEST_F(ParticleFunctions, MatchingParticlesAreFrameQuadsInTheirColour)
{
    AddParticle(10, 20, 0, ParticleColour{255, 0, 0, 128}, 3); // water: always matches the mask
    AddParticle(50, 50, kParticleWall, ParticleColour{}, 3);   // not in the mask
    AddParticle(90, 60, kParticleViscous, ParticleColour{0, 0, 255, 255}, 4);
    AddParticle(70, 70, kParticleViscous, ParticleColour{}, 5); // another category
    Call("physics_particle_draw", {(double)kParticleViscous, 0, 0, 0});
    std::vector<Vertex> v = Drawn();
    ASSERT_EQ(v.size(), 18u); // particles 0, 2 and 3
    // Left = x + (page x offset - origin), top likewise, a frame of 8 x 8.
    const float corners[6][2] = {{6, 17}, {14, 17}, {14, 25}, {14, 25}, {6, 25}, {6, 17}};
    const float uv[6][2] = {{0.25f, 0.25f}, {0.375f, 0.25f}, {0.375f, 0.5f},
                            {0.375f, 0.5f}, {0.25f, 0.5f},   {0.25f, 0.25f}};
    for (int k = 0; k < 6; ++k)
    {
        EXPECT_NEAR(v[(size_t)k].x, corners[k][0], 1e-4f) << k;
        EXPECT_NEAR(v[(size_t)k].y, corners[k][1], 1e-4f) << k;
        EXPECT_FLOAT_EQ(v[(size_t)k].u, uv[k][0]) << k;
        EXPECT_FLOAT_EQ(v[(size_t)k].v, uv[k][1]) << k;
        EXPECT_EQ(v[(size_t)k].colour, 0x80FF0000u) << k; // ARGB
    }
    EXPECT_EQ(v[6].colour, 0xFF0000FFu);

    // Category 4 only.
    Call("physics_particle_draw", {(double)kParticleViscous, 4, 0, 0});
    v = Drawn();
    ASSERT_EQ(v.size(), 6u);
    EXPECT_NEAR(v[0].x, 86.0f, 1e-4f);

    // No sprite, or no particle matching: nothing is drawn.
    Call("physics_particle_draw", {(double)kParticleViscous, 0, 7, 0});
    Call("physics_particle_draw", {(double)kParticleViscous, 99, 0, 0});
    EXPECT_TRUE(Drawn().empty());
}

TEST_F(ParticleFunctions, TheExtendedFormScalesTurnsAndTints)
{
    AddParticle(100, 100, 0, ParticleColour{1, 2, 3, 4}, 0);
    // Twice the size, a quarter turn, red (red lowest) at half alpha.
    Call("physics_particle_draw_ext", {0, 0, 0, 0, 2, 2, 90, 255, 0.5});
    std::vector<Vertex> v = Drawn();
    ASSERT_EQ(v.size(), 6u);
    // Top-left offset (-8, -6) turns to (-6, 8); bottom-right (8, 10) to (10, -8).
    EXPECT_NEAR(v[0].x, 94.0f, 1e-4f);
    EXPECT_NEAR(v[0].y, 108.0f, 1e-4f);
    EXPECT_NEAR(v[2].x, 110.0f, 1e-4f);
    EXPECT_NEAR(v[2].y, 92.0f, 1e-4f);
    EXPECT_EQ(v[0].colour, 0x7FFF0000u);
}

TEST_F(ParticleFunctions, ValuesTheSimulationCannotTakeAreRefused)
{
    CPhysicsParticles* p = m_world->m_particles.get();
    // Pixels whose metres leave the float range.
    EXPECT_EQ(Call("physics_particle_create", {0, 1e300, 0, 0, 0, 0, 1, 0}), -1);
    EXPECT_EQ(Call("physics_particle_create", {0, 10, 10, 0, -1e300, 0, 1, 0}), -1);
    EXPECT_EQ(p->GetParticleCount(), 0);
    Call("physics_particle_group_begin", {0, 0, 1e300, 0, 0, 0, 0, 0, 0, 1, 1, 0});
    EXPECT_EQ(m_world->m_pendingGroup.position.x, 0.0f);
    // A radius or density of zero or below, and settings that are not numbers.
    Call("physics_particle_set_radius", {0});
    Call("physics_particle_set_density", {-1});
    Call("physics_particle_set_gravity_scale", {std::nan("")});
    Call("physics_particle_set_max_count", {-5});
    EXPECT_EQ(p->GetParticleRadius(), 0.5f);
    EXPECT_EQ(p->GetParticleDensity(), 1.0f);
    EXPECT_EQ(p->GetParticleGravityScale(), 1.0f);
    EXPECT_EQ(p->GetParticleMaxCount(), 0);
    // Sound values are taken, in pixels where they are lengths.
    Call("physics_particle_set_radius", {2});
    EXPECT_FLOAT_EQ((float)Call("physics_particle_get_radius", {}), 2.0f);
    EXPECT_EQ(Call("physics_particle_create", {0, 10, 10, 0, 0, 0, 1, 0}), 0);
}

// Particles a creation leaves out are reported on the console: a full world
// (the maximum count, then the hard limit of 1,048,576) and a group shape
// needing more than 16,777,216 lattice points.
TEST_F(ParticleFunctions, RefusedParticlesAreReported)
{
    CaptureConsole console;
    tagIConsole* saved = ReleaseConsole;
    tagIConsole* savedDebug = DebugConsole;
    ReleaseConsole = &console;
    DebugConsole = &console;
    auto seen = [&](const char* what) { return console.text.find(what) != std::string::npos; };

    Call("physics_particle_set_max_count", {2});
    EXPECT_EQ(Call("physics_particle_create", {0, 10, 10, 0, 0, 0, 1, 0}), 0);
    EXPECT_EQ(Call("physics_particle_create", {0, 20, 10, 0, 0, 0, 1, 0}), 1);
    EXPECT_FALSE(seen("were not created"));
    EXPECT_EQ(Call("physics_particle_create", {0, 30, 10, 0, 0, 0, 1, 0}), -1);
    EXPECT_TRUE(seen("physics_particle_create: the world holds all the particles its maximum count (2)"));
    Call("physics_particle_set_max_count", {0});

    // A box of 4,000 pixels a side at 0.1 m a pixel and the default radius:
    // about 1.1 million lattice points, past the hard limit.
    Call("physics_particle_group_begin", {0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 0});
    Call("physics_particle_group_box", {4000, 4000, 0});
    EXPECT_GE(Call("physics_particle_group_end", {0}), 0);
    EXPECT_EQ(m_world->m_particles->GetParticleCount(), kParticleHardLimit);
    EXPECT_TRUE(seen("physics_particle_group_end: the world holds its most of 1048576 particles"));

    // A shape past the lattice bound is left empty.
    console.text.clear();
    Call("physics_particle_group_begin", {0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 0});
    Call("physics_particle_group_box", {1e6, 1e6, 0});
    Call("physics_particle_group_end", {0});
    EXPECT_TRUE(seen("needs more than 16777216 lattice points"));
    ReleaseConsole = saved;
    DebugConsole = savedDebug;
}

TEST_F(ParticleFunctions, AGroupThatGoesWithItsLastParticleEmptiesItsSlot)
{
    Call("physics_particle_group_begin", {0, 0, 100, 100, 0, 0, 0, 0, 0, 1, 1, 0});
    Call("physics_particle_group_box", {10, 10, 0});
    ASSERT_EQ(Call("physics_particle_group_end", {0}), 0);
    const int n = (int)Call("physics_particle_group_count", {0});
    ASSERT_GT(n, 0);
    // Every particle deleted one by one: the group goes at the next solve
    // without a script asking, and its slot must not name the freed record.
    for (int i = 0; i < n; ++i)
        Call("physics_particle_delete", {(double)i});
    m_world->m_particles->Solve(1.0f / 30.0f);
    EXPECT_EQ(m_world->m_particles->GetParticleGroupCount(), 0);
    EXPECT_EQ(m_world->GroupInSlot(0), nullptr);
    EXPECT_EQ(Call("physics_particle_group_count", {0}), 0);
    EXPECT_EQ(Call("physics_particle_group_end", {0}), 0); // the slot is taken again
}
