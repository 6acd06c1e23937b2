// The particle simulation beside a Box2D world: creation and compaction,
// contacts and queries over the sorted proxies, contacts with fixtures,
// the step and its solvers, groups with their triads, and long runs that
// must stay finite.
#include "Physics/Physics_Particle.h"

#include <gtest/gtest.h>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <set>
#include <utility>
#include <vector>

namespace
{
class Particles : public ::testing::Test
{
  protected:
    Particles() : world(b2Vec2(0.0f, 10.0f)), system(&world) {}

    int32_t Add(float x, float y, uint32_t flags = 0, b2Vec2 v = b2Vec2(0, 0))
    {
        ParticleDef def;
        def.flags = flags;
        def.position.Set(x, y);
        def.velocity = v;
        return system.CreateParticle(def);
    }

    b2Body* StaticBox(float x, float y, float hx, float hy, bool sensor = false)
    {
        b2BodyDef bd;
        bd.position.Set(x, y);
        b2Body* body = world.CreateBody(&bd);
        b2PolygonShape shape;
        shape.SetAsBox(hx, hy);
        b2FixtureDef fd;
        fd.shape = &shape;
        fd.isSensor = sensor;
        body->CreateFixture(&fd);
        return body;
    }

    // One world step the way the runner's world takes it.
    void Step(float dt = 1.0f / 60.0f)
    {
        system.Solve(dt);
        system.RecordBodyTransforms();
        world.Step(dt, 8, 3);
    }

    std::set<std::pair<int, int>> ContactPairs() const
    {
        std::set<std::pair<int, int>> out;
        for (int32_t k = 0; k < system.GetParticleContactCount(); ++k)
        {
            const ParticleContact& c = system.GetParticleContacts()[k];
            out.insert({std::min(c.indexA, c.indexB), std::max(c.indexA, c.indexB)});
        }
        return out;
    }

    bool AllFinite()
    {
        const b2Vec2* p = system.GetParticlePositionBuffer();
        const b2Vec2* v = system.GetParticleVelocityBuffer();
        for (int32_t i = 0; i < system.GetParticleCount(); ++i)
            if (!p[i].IsValid() || !v[i].IsValid()) return false;
        return true;
    }

    b2World world;
    CPhysicsParticles system;
};

TEST_F(Particles, CreationStopsAtTheMaximumCountAndReducingItKeepsParticles)
{
    system.SetParticleMaxCount(300);
    for (int i = 0; i < 300; ++i)
        ASSERT_EQ(Add((float)i, 0), i);
    EXPECT_EQ(Add(0, 0), -1);
    EXPECT_EQ(system.GetParticleCount(), 300);

    system.SetParticleMaxCount(10); // below the count: nothing goes, nothing grows
    EXPECT_EQ(system.GetParticleCount(), 300);
    EXPECT_EQ(Add(0, 0), -1);
    system.SetParticleMaxCount(0); // no limit again
    EXPECT_EQ(Add(0, 0), 300);
}

TEST_F(Particles, ColourAndUserDataArraysAppearOnFirstUseZeroFilled)
{
    Add(0, 0);
    EXPECT_EQ(system.PeekParticleColorBuffer(), nullptr);
    EXPECT_EQ(system.PeekParticleUserDataBuffer(), nullptr);
    ParticleDef def;
    def.colour = ParticleColour{10, 20, 30, 40};
    def.userData = 7;
    system.CreateParticle(def);
    ASSERT_NE(system.PeekParticleColorBuffer(), nullptr);
    const ParticleColour first = system.PeekParticleColorBuffer()[0];
    EXPECT_TRUE(first.IsZero());
    EXPECT_EQ(system.PeekParticleColorBuffer()[1].b, 30);
    EXPECT_EQ(system.PeekParticleUserDataBuffer()[0], 0);
    EXPECT_EQ(system.PeekParticleUserDataBuffer()[1], 7);
}

TEST_F(Particles, DestroyingParticlesRenumbersContactsAndGroups)
{
    // Eight particles in a row 0.75 apart (diameter 1): each touches the next.
    // Particles 2..5 are a group made from a box filled on the lattice.
    Add(0.0f, 0);
    Add(0.75f, 0);
    b2PolygonShape box;
    box.SetAsBox(1.5f, 0.2f, b2Vec2(2.0f, 0.0f), 0.0f); // lattice points 0.75 .. 3.0
    ParticleGroupDef gd;
    gd.shape = &box;
    gd.position.Set(0.75f, 0.0f);
    CPhysicsParticleGroup* group = system.CreateParticleGroup(gd);
    ASSERT_EQ(group->GetBufferIndex(), 2);
    ASSERT_EQ(group->GetParticleCount(), 4);
    Add(4.5f, 0);
    Add(5.25f, 0);
    system.UpdateContacts(false);
    ASSERT_EQ(ContactPairs().size(), 7u);

    system.DestroyParticle(3, false);
    system.DestroyParticle(5, false);
    system.DestroyParticle(8, false);  // out of range: ignored
    system.DestroyParticle(-1, false); // likewise
    system.SolveZombie();

    ASSERT_EQ(system.GetParticleCount(), 6);
    const float expectedX[] = {0.0f, 0.75f, 1.5f, 3.0f, 4.5f, 5.25f};
    for (int i = 0; i < 6; ++i)
        EXPECT_FLOAT_EQ(system.GetParticlePositionBuffer()[i].x, expectedX[i]) << i;
    EXPECT_EQ(ContactPairs(), (std::set<std::pair<int, int>>{{0, 1}, {1, 2}, {4, 5}}));
    EXPECT_EQ(group->GetBufferIndex(), 2);
    EXPECT_EQ(group->GetParticleCount(), 2);
    EXPECT_EQ(system.GetParticleGroupBuffer()[3], group);
    EXPECT_EQ(system.GetParticleGroupBuffer()[4], nullptr);
}

TEST_F(Particles, AGroupWhoseParticlesAllDiedGoesOnlyWhenDestroyedAutomatically)
{
    b2CircleShape circle;
    circle.m_radius = 1.0f;
    ParticleGroupDef gd;
    gd.shape = &circle;
    CPhysicsParticleGroup* automatic = system.CreateParticleGroup(gd);
    gd.destroyAutomatically = false;
    gd.position.Set(10, 0);
    CPhysicsParticleGroup* kept = system.CreateParticleGroup(gd);
    ASSERT_GT(automatic->GetParticleCount(), 0);
    system.DestroyParticlesInGroup(automatic, false);
    system.DestroyParticlesInGroup(kept, false);
    Step();
    EXPECT_EQ(system.GetParticleCount(), 0);
    EXPECT_EQ(system.GetParticleGroupCount(), 1);
    EXPECT_EQ(system.GetParticleGroupList(), kept);
    EXPECT_EQ(kept->GetParticleCount(), 0);
}

TEST_F(Particles, ContactWeightsAndNormalsFollowDistance)
{
    system.SetParticleRadius(0.05f); // diameter 0.1
    struct Case
    {
        float dx, dy;
        bool contact;
        float weight;
    } cases[] = {
        {0.1f, 0.0f, false, 0},        // exactly one diameter: compared, rejected
        {0.0999f, 0.0f, true, 0.001f}, // just inside
        {0.0f, 0.0f, true, 1.0f},      // coincident
        {0.03f, 0.04f, true, 0.5f},    // next row
        {0.0f, 0.1f, false, 0},        // one diameter away in the next row
    };
    for (const Case& c : cases)
    {
        CPhysicsParticles s(&world);
        s.SetParticleRadius(0.05f);
        ParticleDef def;
        def.position.Set(1.0f, 1.0f);
        s.CreateParticle(def);
        def.position.Set(1.0f + c.dx, 1.0f + c.dy);
        s.CreateParticle(def);
        s.UpdateContacts(false);
        ASSERT_EQ(s.GetParticleContactCount(), c.contact ? 1 : 0) << c.dx << "," << c.dy;
        if (!c.contact) continue;
        const ParticleContact& k = s.GetParticleContacts()[0];
        EXPECT_NEAR(k.weight, c.weight, 2e-3f);
        if (c.dx == 0.0f && c.dy == 0.0f)
        {
            EXPECT_EQ(k.normal.x, 0.0f);
            EXPECT_EQ(k.normal.y, 0.0f);
        }
        else
        {
            // Unit, pointing from A to B.
            const b2Vec2 d =
                s.GetParticlePositionBuffer()[k.indexB] - s.GetParticlePositionBuffer()[k.indexA];
            EXPECT_NEAR(b2Dot(k.normal, d), d.Length(), 3e-4f);
        }
    }
}

// A heap of particles on one spot makes a bounded number of contacts, while
// a fluid's ordinary neighbours all get theirs.
TEST_F(Particles, ContactsOfAHeapAreBoundedPerParticle)
{
    system.SetParticleRadius(0.05f);
    for (int i = 0; i < 2000; ++i)
        Add(1.0f + 1e-4f * (float)(i % 7), 1.0f);
    system.UpdateContacts(false);
    std::vector<int> per((size_t)system.GetParticleCount(), 0);
    for (int32_t k = 0; k < system.GetParticleContactCount(); ++k)
    {
        ++per[(size_t)system.GetParticleContacts()[k].indexA];
        ++per[(size_t)system.GetParticleContacts()[k].indexB];
    }
    EXPECT_LE(*std::max_element(per.begin(), per.end()), kParticleMaxContacts);
    EXPECT_GT(system.GetParticleContactCount(), 2000 * kParticleMaxContacts / 4);

    // A square lattice at 0.6 diameters: each inner particle touches its
    // eight neighbours within a diameter, none left out.
    CPhysicsParticles lattice(&world);
    lattice.SetParticleRadius(0.05f);
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 20; ++x)
        {
            ParticleDef def;
            def.position.Set(0.06f * (float)x, 0.06f * (float)y);
            lattice.CreateParticle(def);
        }
    lattice.UpdateContacts(false);
    EXPECT_EQ(lattice.GetParticleContactCount(), 2 * 19 * 20 + 2 * 19 * 19);
}

// Every particle a box query reports, in order.
struct CollectParticles : ParticleQueryCallback
{
    std::vector<int32_t> seen;
    bool ReportParticle(int32_t i) override
    {
        seen.push_back(i);
        return true;
    }
};

// ---- the plain algorithms, to hold the system's search and solvers to ----

// Row (whole diameters, offset 2048) in the high 12 bits, column in 1/256
// diameter (offset 2048 diameters) in the low 20.
uint32_t PlainTag(b2Vec2 p, float inverseDiameter)
{
    const float x = inverseDiameter * p.x, y = inverseDiameter * p.y;
    return ((uint32_t)(int64_t)(y + 2048.0f) << 20) + (uint32_t)(int64_t)(256.0f * x + 524288.0f);
}

// Particle indices in ascending order of tag, then of index.
std::vector<int32_t> PlainOrder(CPhysicsParticles& s)
{
    std::vector<std::pair<uint32_t, int32_t>> keyed;
    for (int32_t i = 0; i < s.GetParticleCount(); ++i)
        keyed.push_back({PlainTag(s.GetParticlePositionBuffer()[i], 1.0f / s.Diameter()), i});
    std::sort(keyed.begin(), keyed.end());
    std::vector<int32_t> order;
    for (const auto& k : keyed)
        order.push_back(k.second);
    return order;
}

// The neighbour search one contact at a time, with its bounds on contacts
// per particle and proxies scanned.
std::vector<ParticleContact> PlainContacts(CPhysicsParticles& s)
{
    const std::vector<int32_t> order = PlainOrder(s);
    const b2Vec2* x = s.GetParticlePositionBuffer();
    const uint32_t* flags = s.GetParticleFlagsBuffer();
    const float inverseDiameter = 1.0f / s.Diameter();
    std::vector<uint32_t> tag;
    for (int32_t i : order)
        tag.push_back(PlainTag(x[i], inverseDiameter));
    std::vector<int32_t> count(order.size(), 0);
    std::vector<ParticleContact> out;
    auto add = [&](size_t a, size_t b)
    {
        const b2Vec2 d = x[order[b]] - x[order[a]];
        const float d2 = b2Dot(d, d);
        if (!(d2 < s.Diameter() * s.Diameter())) return;
        if (count[a] >= kParticleMaxContacts || count[b] >= kParticleMaxContacts) return;
        ++count[a];
        ++count[b];
        const float r = Particle_InvSqrt(d2);
        out.push_back(
            {order[a], order[b], flags[order[a]] | flags[order[b]], 1.0f - d2 * r * inverseDiameter, r * d});
    };
    const size_t n = order.size();
    size_t c = 0;
    for (size_t a = 0; a < n; ++a)
    {
        for (size_t b = a + 1; b < n && b <= a + kParticleMaxScan && tag[b] <= tag[a] + 0x100; ++b)
            add(a, b);
        while (c < n && tag[c] < tag[a] + 0xFFF00)
            ++c;
        for (size_t b = c; b < n && b < c + kParticleMaxScan && tag[b] <= tag[a] + 0x100100; ++b)
            add(a, b);
    }
    return out;
}

template <typename T> bool SameBits(const T& a, const T& b)
{
    return std::memcmp(&a, &b, sizeof(T)) == 0;
}

// Random particles over a few rows, with coincident ones (equal tags) and a
// heap that reaches the bounds, created in no spatial order.
void Scatter(CPhysicsParticles& s, int count, float width, float height, unsigned seed)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> ux(0.0f, width), uy(0.0f, height), uv(-3.0f, 3.0f);
    for (int i = 0; i < count; ++i)
    {
        ParticleDef def;
        def.flags = i % 5 == 0 ? (uint32_t)kParticleViscous : 0u;
        if (i % 7 == 3)
            def.position = s.GetParticlePositionBuffer()[i / 2];
        else if (i % 11 == 5)
            def.position.Set(0.5f * width + 1e-4f * (float)(i % 3), 0.5f * height);
        else
            def.position.Set(ux(random), uy(random));
        // Some velocities of -0: nothing that leaves them alone may make them 0.
        def.velocity = i % 4 == 0 ? b2Vec2(-0.0f, -0.0f) : b2Vec2(uv(random), uv(random));
        s.CreateParticle(def);
    }
}

// A block of columns x rows particles at the fluid's spacing of 0.75
// diameters (or another), each moved by up to a tenth of a diameter.
void Block(CPhysicsParticles& s, int columns, int rows, unsigned seed, float spacing = 0.75f)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> jitter(-0.1f, 0.1f);
    const float stride = spacing * s.Diameter();
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < columns; ++x)
        {
            ParticleDef def;
            def.position.Set(stride * (float)x + jitter(random), stride * (float)y + jitter(random));
            s.CreateParticle(def);
        }
}

TEST_F(Particles, ContactsComeInTheOrderOfTheSortedProxiesBitForBit)
{
    // The proxies' sort takes as many digit passes as the tags' span needs:
    // all at one spot (none), one row a few diameters long (one), one long
    // row (two), many rows (three). The search takes its path without the
    // bound on contacts per particle when no particle would go past it, with
    // no counting where the tags alone show none can (the blocks at the
    // fluid's spacing) and with it elsewhere (a dense row), and its bounded
    // path when one does (the heaps). Tags are found four particles at a
    // time, and one at a time for a group with a coordinate whose row or
    // column lies past the 32-bit integers (the far cases: such tags wrap).
    struct Case
    {
        int count;
        float width, height;
        int columns, rows; // a block instead of scattered particles
        float spacing;
        bool far = false; // some particles, in clumps, far off in x or y
    } cases[] = {{50, 0.0f, 0.0f, 0, 0, 0},     {300, 3.0f, 0.5f, 0, 0, 0},
                 {600, 40.0f, 0.5f, 0, 0, 0},   {3000, 60.0f, 30.0f, 0, 0, 0},
                 {0, 0.0f, 0.0f, 90, 1, 0.75f}, {0, 0.0f, 0.0f, 41, 23, 0.75f},
                 {0, 0.0f, 0.0f, 60, 1, 0.08f}, {301, 20.0f, 10.0f, 0, 0, 0, true}};
    int bounded = 0, counted = 0, sparse = 0;
    for (const Case& c : cases)
    {
        CPhysicsParticles s(&world);
        s.SetParticleRadius(0.5f);
        if (c.columns > 0)
            Block(s, c.columns, c.rows, (unsigned)c.columns, c.spacing);
        else
            Scatter(s, c.count, c.width, c.height, (unsigned)c.count);
        const int32_t n = s.GetParticleCount();
        if (c.far)
        {
            b2Vec2* x = s.GetParticlePositionBuffer();
            const b2Vec2 spots[] = {{3e7f, 1.0f}, {-3e7f, 2.0f}, {5.0f, 5e9f}, {1e8f, -4e9f}};
            for (int32_t i = 0; i < n; i += 9)
                x[i] = spots[(i / 9) % 4] + b2Vec2(0.1f * (float)(i % 5), 0.0f);
        }
        s.UpdateContacts(false);
        const std::vector<ParticleContact> expected = PlainContacts(s);
        ASSERT_EQ(s.GetParticleContactCount(), (int32_t)expected.size()) << n;
        for (size_t k = 0; k < expected.size(); ++k)
            ASSERT_TRUE(SameBits(s.GetParticleContacts()[k], expected[k])) << n << " contact " << k;
        std::vector<int> per((size_t)n, 0);
        for (const ParticleContact& k : expected)
        {
            ++per[(size_t)k.indexA];
            ++per[(size_t)k.indexB];
        }
        const int most = n ? *std::max_element(per.begin(), per.end()) : 0;
        if (s.Sparse())
        {
            EXPECT_LT(most, kParticleMaxContacts) << n;
        }
        (most >= kParticleMaxContacts ? bounded : s.Sparse() ? sparse : counted) += 1;

        // A box query reports in the same order: by tag, then by index.
        if (c.far) continue;
        CollectParticles collect;
        b2AABB all;
        all.lowerBound.Set(-1.0f, -1.0f);
        all.upperBound.Set(c.width + 0.75f * (float)c.columns + 1.0f,
                           c.height + 0.75f * (float)c.rows + 1.0f);
        s.QueryAABB(&collect, all);
        EXPECT_EQ(collect.seen, PlainOrder(s)) << n;
    }
    EXPECT_GT(bounded, 0);
    EXPECT_GT(counted, 0);
    EXPECT_GT(sparse, 1);
}

// The candidates of a fixture are the particles of the proxies' run over its
// box that lie in the box. Walking only the run's spans near the box's
// columns finds the same ones in the same order, also after the particles
// moved (up to the drift given) since their tags were found.
TEST_F(Particles, ProxySpansHoldEveryCandidateOfTheRunInOrder)
{
    std::mt19937 random(11);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    for (const float move : {0.0f, 0.02f, 0.6f})
    {
        CPhysicsParticles s(&world);
        s.SetParticleRadius(0.5f);
        Scatter(s, 4000, 80.0f, 40.0f, 5);
        s.UpdateContacts(false); // sorts by the positions now
        float drift = 0.0f;
        b2Vec2* x = s.GetParticlePositionBuffer();
        for (int32_t i = 0; i < s.GetParticleCount(); ++i)
        {
            const b2Vec2 d(move * (2.0f * unit(random) - 1.0f), move * (2.0f * unit(random) - 1.0f));
            x[i] += d;
            drift = std::max(drift, std::fabs(d.x));
        }
        auto inside = [&](const b2AABB& box, const ParticleProxy* first, const ParticleProxy* last,
                          std::vector<int32_t>* out)
        {
            for (const ParticleProxy* p = first; p < last; ++p)
                if (box.lowerBound.x <= x[p->index].x && x[p->index].x <= box.upperBound.x &&
                    box.lowerBound.y <= x[p->index].y && x[p->index].y <= box.upperBound.y)
                    out->push_back(p->index);
        };
        // Walls through every row, a floor, boxes of all sizes, one row, out of range.
        std::vector<b2AABB> boxes;
        auto add = [&](float x0, float y0, float x1, float y1)
        {
            b2AABB box;
            box.lowerBound.Set(x0, y0);
            box.upperBound.Set(x1, y1);
            boxes.push_back(box);
        };
        add(-2.0f, -10.0f, 0.5f, 50.0f);
        add(79.5f, -10.0f, 82.0f, 50.0f);
        add(-5.0f, 38.5f, 85.0f, 42.0f);
        add(30.2f, 10.1f, 30.2f, 10.9f);
        add(1e7f, 0.0f, 1e7f + 5.0f, 40.0f);
        add(-1e7f, 0.0f, 40.0f, 40.0f);
        for (int i = 0; i < 300; ++i)
        {
            const float x0 = 90.0f * unit(random) - 5.0f, y0 = 50.0f * unit(random) - 5.0f;
            add(x0, y0, x0 + 20.0f * unit(random) * unit(random), y0 + 30.0f * unit(random) * unit(random));
        }
        size_t walked = 0, run = 0;
        for (const b2AABB& box : boxes)
        {
            const ParticleProxy *first, *last;
            s.ProxyRun(box, &first, &last);
            std::vector<int32_t> whole, spans;
            inside(box, first, last, &whole);
            for (const CPhysicsParticles::ProxySpan& span : s.ProxySpans(box, drift))
            {
                ASSERT_TRUE(first <= span.first && span.first < span.last && span.last <= last);
                inside(box, span.first, span.last, &spans);
                walked += (size_t)(span.last - span.first);
            }
            ASSERT_EQ(spans, whole) << move << " " << box.lowerBound.x << "," << box.lowerBound.y;
            run += (size_t)(last - first);
        }
        EXPECT_LT(walked, run / 2) << move; // the walls walk far less than their rows
    }
}

// The box of the particles' positions (and moves) that the collision and
// body contact queries take: the same values as the plain loop of b2Min and
// b2Max, for odd and even counts, zeros of both signs and infinities; with a
// NaN anywhere, the same bits.
TEST(ParticleStep, BoundsGiveThePlainLoopsBox)
{
    const float nan = std::nanf(""), inf = INFINITY;
    struct Case
    {
        int count;
        bool moves;
        int nanAt; // -1: none
        bool zeros;
    } cases[] = {{0, true, -1, false},  {1, false, -1, false}, {2, true, -1, true}, {7, true, -1, true},
                 {64, false, -1, true}, {65, true, -1, false}, {9, true, 4, false}, {9, false, 8, false},
                 {8, true, 7, false},   {33, true, 0, true}};
    std::mt19937 random(3);
    std::uniform_real_distribution<float> unit(-50.0f, 50.0f);
    for (const Case& c : cases)
    {
        std::vector<b2Vec2> x((size_t)c.count), v((size_t)c.count);
        for (int i = 0; i < c.count; ++i)
        {
            x[(size_t)i].Set(unit(random), unit(random));
            v[(size_t)i].Set(unit(random), unit(random));
            if (c.zeros && i % 3 == 0) x[(size_t)i].Set(i % 2 ? -0.0f : 0.0f, i % 6 ? 0.0f : -0.0f);
            if (c.zeros && i % 3 == 0) v[(size_t)i].SetZero();
        }
        if (c.count > 5)
        {
            x[1].x = inf;
            v[2].y = -inf;
        }
        if (c.nanAt >= 0) (c.moves ? v : x)[(size_t)c.nanAt].x = nan;
        const float dt = 1.0f / 60.0f;
        b2AABB plain;
        plain.lowerBound.Set(3.4028235e38f, 3.4028235e38f);
        plain.upperBound.Set(-3.4028235e38f, -3.4028235e38f);
        for (int i = 0; i < c.count; ++i)
        {
            const b2Vec2 p1 = x[(size_t)i];
            const b2Vec2 p2 = c.moves ? p1 + dt * v[(size_t)i] : p1;
            plain.lowerBound = b2Min(plain.lowerBound, b2Min(p1, p2));
            plain.upperBound = b2Max(plain.upperBound, b2Max(p1, p2));
        }
        const b2AABB box = Particle_Bounds(x.data(), c.moves ? v.data() : nullptr, dt, c.count);
        if (c.nanAt >= 0)
        {
            EXPECT_TRUE(SameBits(box, plain)) << c.count << " " << c.nanAt;
            continue;
        }
        EXPECT_EQ(box.lowerBound.x, plain.lowerBound.x) << c.count;
        EXPECT_EQ(box.lowerBound.y, plain.lowerBound.y) << c.count;
        EXPECT_EQ(box.upperBound.x, plain.upperBound.x) << c.count;
        EXPECT_EQ(box.upperBound.y, plain.upperBound.y) << c.count;
    }
}

TEST(ParticleStep, PressureAndDampingGiveThePlainLoopsResultsBitForBit)
{
    // Gravity of -0 leaves velocities of -0 as they are, so the damping of
    // pairs that do not approach meets some. Some particles are past the
    // speed limit, and the count is odd (the step takes particles in pairs
    // and fours, the last ones alone).
    b2World world(b2Vec2(-0.0f, -0.0f));
    CPhysicsParticles s(&world);
    s.SetParticleRadius(0.5f);
    Scatter(s, 2003, 50.0f, 25.0f, 7);
    const float dt = 1.0f / 60.0f;
    const int32_t n = s.GetParticleCount();
    for (int32_t i = 0; i < n; i += 13)
        s.GetParticleVelocityBuffer()[i] *= 40.0f;
    std::vector<b2Vec2> x(s.GetParticlePositionBuffer(), s.GetParticlePositionBuffer() + n);
    std::vector<b2Vec2> v(s.GetParticleVelocityBuffer(), s.GetParticleVelocityBuffer() + n);
    s.Solve(dt);

    // Gravity (none) and the speed limit, the move, the contacts.
    const float limit = s.GetCriticalVelocitySquared({dt, 1.0f / dt});
    for (int32_t i = 0; i < n; ++i)
    {
        v[i] += dt * world.GetGravity();
        if (b2Dot(v[i], v[i]) > limit) v[i] *= std::sqrt(limit / b2Dot(v[i], v[i]));
        x[i] += dt * v[i];
        ASSERT_TRUE(SameBits(x[i], s.GetParticlePositionBuffer()[i])) << i;
    }
    const std::vector<ParticleContact> contacts = PlainContacts(s);
    ASSERT_EQ(s.GetParticleContactCount(), (int32_t)contacts.size());
    // Viscosity, then pressure, then damping, one contact after another.
    for (const ParticleContact& c : contacts)
        if (c.flags & kParticleViscous)
        {
            const b2Vec2 f = s.m_viscousStrength * c.weight * (v[c.indexB] - v[c.indexA]);
            v[c.indexA] += f;
            v[c.indexB] -= f;
        }
    std::vector<float> acc((size_t)n, 0.0f);
    for (const ParticleContact& c : contacts)
    {
        acc[c.indexA] += c.weight;
        acc[c.indexB] += c.weight;
    }
    const float pressurePerWeight = s.m_pressureStrength * s.GetCriticalPressure({dt, 1.0f / dt});
    for (float& a : acc)
        a = pressurePerWeight * b2Max(0.0f, b2Min(a, 5.0f) - 1.0f);
    const float velocityPerPressure = dt / (s.GetParticleDensity() * s.Diameter());
    for (const ParticleContact& c : contacts)
    {
        const b2Vec2 f = velocityPerPressure * c.weight * (acc[c.indexA] + acc[c.indexB]) * c.normal;
        v[c.indexA] -= f;
        v[c.indexB] += f;
    }
    int approaching = 0, minusZero = 0;
    for (const ParticleContact& c : contacts)
    {
        const float vn = b2Dot(v[c.indexB] - v[c.indexA], c.normal);
        if (vn < 0.0f)
        {
            const b2Vec2 f = s.GetParticleDamping() * c.weight * vn * c.normal;
            v[c.indexA] += f;
            v[c.indexB] -= f;
            ++approaching;
        }
    }
    for (int32_t i = 0; i < n; ++i)
    {
        ASSERT_TRUE(SameBits(v[i], s.GetParticleVelocityBuffer()[i])) << i;
        minusZero += std::signbit(v[i].x) && v[i].x == 0.0f;
    }
    // Both outcomes of the damping test were taken, and -0 survived.
    EXPECT_GT(approaching, 100);
    EXPECT_LT(approaching, (int)contacts.size() - 100);
    EXPECT_GT(minusZero, 0);
}

TEST_F(Particles, BoxQueryExcludesEdgesAndRayCastFromInsideReportsTheExit)
{
    Add(1.0f, 1.0f);
    Add(3.0f, 1.0f);
    system.UpdateContacts(false);

    CollectParticles collect;
    b2AABB box;
    box.lowerBound.Set(1.0f, 0.0f); // particle 0 lies on the edge
    box.upperBound.Set(4.0f, 2.0f);
    system.QueryAABB(&collect, box);
    EXPECT_EQ(collect.seen, std::vector<int32_t>{1});

    // Only fixtures handled: the particle part still reports once.
    struct FixturesOnly : ParticleQueryCallback
    {
        int reports = 0;
        bool ReportParticle(int32_t i) override
        {
            ++reports;
            return ParticleQueryCallback::ReportParticle(i);
        }
    } fixturesOnly;
    box.lowerBound.Set(0.0f, 0.0f);
    system.QueryWorld(&fixturesOnly, box);
    EXPECT_EQ(fixturesOnly.reports, 1);

    struct Ray : ParticleRayCastCallback
    {
        int32_t index = -1;
        b2Vec2 point{0, 0};
        float fraction = -1;
        float ReportParticle(int32_t i, const b2Vec2& p, const b2Vec2&, float f) override
        {
            index = i;
            point = p;
            fraction = f;
            return f;
        }
    } ray;
    // From the centre of particle 0 (diameter 1) upwards: the entry root is
    // negative, the exit lies one diameter up.
    system.RayCast(&ray, b2Vec2(1.0f, 1.0f), b2Vec2(1.0f, -3.0f));
    EXPECT_EQ(ray.index, 0);
    EXPECT_NEAR(ray.point.y, 0.0f, 1e-5f);
    EXPECT_NEAR(ray.fraction, 0.25f, 1e-6f);
}

TEST_F(Particles, BodyContactsWithFixtures)
{
    system.SetParticleRadius(0.05f);
    StaticBox(0.0f, 1.0f, 1.0f, 0.5f); // top face at y = 0.5
    StaticBox(5.0f, 1.0f, 1.0f, 0.5f, true);
    struct Case
    {
        float x, y;
        uint32_t flags;
        bool contact;
    } cases[] = {
        {0.0f, 0.45f, 0, true},             // 0.05 above the face
        {0.0f, 0.4f, 0, false},             // exactly one diameter above
        {0.0f, 0.46f, kParticleWall, true}, // wall particle on a static body
        {5.0f, 0.45f, 0, false},            // over the sensor
    };
    for (const Case& c : cases)
    {
        CPhysicsParticles s(&world);
        s.SetParticleRadius(0.05f);
        ParticleDef def;
        def.flags = c.flags;
        def.position.Set(c.x, c.y);
        s.CreateParticle(def);
        s.UpdateContacts(false);
        s.UpdateBodyContacts();
        ASSERT_EQ(s.GetParticleBodyContactCount(), c.contact ? 1 : 0) << c.x << "," << c.y;
        if (!c.contact) continue;
        const ParticleBodyContact& k = s.GetParticleBodyContacts()[0];
        EXPECT_NEAR(k.weight, 1.0f - (0.5f - c.y) / 0.1f, 1e-4f);
        EXPECT_NEAR(k.normal.y, 1.0f, 1e-6f); // into the fixture
        // A wall particle against a body that cannot move exchanges nothing.
        if (c.flags & kParticleWall)
            EXPECT_EQ(k.mass, 0.0f);
        else
            EXPECT_NEAR(k.mass, 1.0f / s.GetParticleInvMass(), 1e-6f);
    }
}

TEST_F(Particles, FastParticlesStopOutsideFixturesAndPassThroughSensors)
{
    world.SetGravity(b2Vec2(0, 0));
    system.SetParticleRadius(0.05f);
    StaticBox(0.0f, 1.0f, 1.0f, 0.5f);
    StaticBox(5.0f, 1.0f, 1.0f, 0.5f, true);
    b2BodyDef bd;
    bd.type = b2_dynamicBody;
    bd.position.Set(10.0f, 1.0f);
    b2Body* dynamicBox = world.CreateBody(&bd);
    b2PolygonShape shape;
    shape.SetAsBox(1.0f, 0.5f);
    dynamicBox->CreateFixture(&shape, 1.0f);

    const float dt = 1.0f / 60.0f;
    // Falling at the speed limit (one diameter per step) from just above each box.
    Add(0.0f, 0.45f, 0, b2Vec2(0, 6.0f));
    Add(5.0f, 0.45f, 0, b2Vec2(0, 6.0f));
    Add(10.0f, 0.45f, 0, b2Vec2(0, 6.0f));
    system.RecordBodyTransforms();
    system.Solve(dt);
    const b2Vec2* p = system.GetParticlePositionBuffer();
    EXPECT_NEAR(p[0].y, 0.5f - b2_linearSlop, 1e-5f);   // placed the slop outside the face
    EXPECT_NEAR(p[1].y, 0.55f, 1e-5f);                  // the sensor does not stop it
    EXPECT_EQ(system.GetParticleBodyContactCount(), 2); // the two solid boxes only
    system.ForgetBody(dynamicBox);                      // about to go: nothing may keep pointing at it
    EXPECT_EQ(system.GetParticleBodyContactCount(), 1);
    EXPECT_NE(system.GetParticleBodyContacts()[0].body, dynamicBox);
    // The dynamic box took the stopped momentum along the normal only.
    world.Step(dt, 8, 3);
    EXPECT_GT(dynamicBox->GetLinearVelocity().y, 0.0f);
    EXPECT_NEAR(dynamicBox->GetLinearVelocity().x, 0.0f, 1e-6f);
}

TEST_F(Particles, SolveCapsSpeedAndOnlyStampsAnEmptySystem)
{
    system.Solve(1.0f / 60.0f);
    EXPECT_EQ(system.GetTimestamp(), 1);
    system.SetParticleRadius(0.05f);
    Add(0, 0, 0, b2Vec2(0, 100.0f));
    system.Solve(1.0f / 60.0f);
    EXPECT_NEAR(system.GetParticleVelocityBuffer()[0].Length(), 6.0f, 1e-4f);
}

TEST_F(Particles, PressureNeedsAWeightOfOneButPowderPushesApart)
{
    world.SetGravity(b2Vec2(0, 0));
    // Two particles 0.1 diameters apart: contact weight 0.9.
    Add(0.0f, 0.0f);
    Add(0.1f, 0.0f);
    system.Solve(1.0f / 60.0f);
    ASSERT_EQ(system.GetParticleContactCount(), 1);
    EXPECT_NEAR(system.GetParticleContacts()[0].weight, 0.9f, 5e-4f);
    EXPECT_EQ(system.GetParticleVelocityBuffer()[0].x, 0.0f);

    CPhysicsParticles powder(&world);
    ParticleDef def;
    def.flags = kParticlePowder;
    powder.CreateParticle(def);
    def.position.Set(0.1f, 0.0f);
    powder.CreateParticle(def);
    powder.Solve(1.0f / 60.0f);
    EXPECT_LT(powder.GetParticleVelocityBuffer()[0].x, 0.0f);
    EXPECT_GT(powder.GetParticleVelocityBuffer()[1].x, 0.0f);
}

TEST_F(Particles, ColourMixingOfRedAndBlue)
{
    world.SetGravity(b2Vec2(0, 0));
    ParticleDef def;
    def.flags = kParticleColourMixing;
    def.colour = ParticleColour{255, 0, 0, 255};
    system.CreateParticle(def);
    def.position.Set(0.5f, 0.0f);
    def.colour = ParticleColour{0, 0, 255, 255};
    system.CreateParticle(def);
    system.Solve(1.0f / 60.0f);
    ASSERT_EQ(system.GetParticleContactCount(), 1);
    // The contact runs from the particle earlier in tag order; red is first here.
    ASSERT_EQ(system.GetParticleContacts()[0].indexA, 0);
    const ParticleColour& red = system.PeekParticleColorBuffer()[0];
    const ParticleColour& blue = system.PeekParticleColorBuffer()[1];
    EXPECT_EQ((std::vector<int>{red.r, red.g, red.b, red.a}), (std::vector<int>{127, 0, 127, 255}));
    EXPECT_EQ((std::vector<int>{blue.r, blue.g, blue.b, blue.a}), (std::vector<int>{128, 0, 128, 255}));
}

TEST_F(Particles, GroupsFillShapesOnTheLattice)
{
    system.SetParticleRadius(0.05f);
    b2PolygonShape box;
    box.SetAsBox(0.5f, 0.5f);
    ParticleGroupDef gd;
    gd.shape = &box;
    gd.position.Set(3.0f, 2.0f);
    CPhysicsParticleGroup* g = system.CreateParticleGroup(gd);
    EXPECT_EQ(g->GetParticleCount(), 169);
    EXPECT_NEAR(g->GetCenter().x, 3.0f, 1e-4f);
    EXPECT_NEAR(g->GetMass(), 169 * system.GetParticleMass(), 1e-4f);

    ParticleGroupDef empty;
    CPhysicsParticleGroup* e = system.CreateParticleGroup(empty);
    EXPECT_EQ(e->GetBufferIndex(), 169);
    EXPECT_EQ(e->GetParticleCount(), 0);
    EXPECT_EQ(system.GetParticleGroupCount(), 2);

    // A shape far too large to fill makes an empty group rather than taking
    // every byte of memory.
    b2CircleShape huge;
    huge.m_radius = 1e5f;
    gd.shape = &huge;
    EXPECT_EQ(system.CreateParticleGroup(gd)->GetParticleCount(), 0);
    EXPECT_EQ(system.GetParticleCount(), 169);
}

TEST_F(Particles, ElasticGroupsGetTriadsAndJoiningAddsThemOnlyAcrossTheSeam)
{
    world.SetGravity(b2Vec2(0, 0));
    system.SetParticleRadius(0.05f);
    b2PolygonShape box;
    box.SetAsBox(0.2f, 0.2f);
    ParticleGroupDef gd;
    gd.flags = kParticleElastic | kParticleSpring;
    gd.shape = &box;
    CPhysicsParticleGroup* a = system.CreateParticleGroup(gd);
    const int32_t triadsA = system.GetTriadCount();
    const int32_t pairsA = system.GetPairCount();
    EXPECT_GT(triadsA, 0);
    EXPECT_GT(pairsA, 0);
    gd.position.Set(0.375f, 0.0f); // touching the first
    CPhysicsParticleGroup* b = system.CreateParticleGroup(gd);
    const int32_t triadsAB = system.GetTriadCount();
    EXPECT_GT(triadsAB, triadsA);
    const int32_t countA = a->GetParticleCount(), countB = b->GetParticleCount();

    system.JoinParticleGroups(a, a); // ignored: the group stays
    EXPECT_EQ(system.GetParticleGroupCount(), 2);

    system.JoinParticleGroups(a, b);
    EXPECT_EQ(system.GetParticleGroupCount(), 1);
    EXPECT_EQ(a->GetParticleCount(), countA + countB);
    ASSERT_GT(system.GetTriadCount(), triadsAB);
    for (int32_t k = triadsAB; k < system.GetTriadCount(); ++k)
    {
        const ParticleTriad& t = system.GetTriads()[k];
        const int below = (t.indexA < countA) + (t.indexB < countA) + (t.indexC < countA);
        EXPECT_TRUE(below == 1 || below == 2) << k;
    }

    // The shape at rest keeps still under the elastic and spring solvers.
    for (int i = 0; i < 10; ++i)
        Step();
    const b2Vec2* v = system.GetParticleVelocityBuffer();
    for (int32_t i = 0; i < system.GetParticleCount(); ++i)
        EXPECT_LT(v[i].Length(), 1.0f) << i;
    EXPECT_TRUE(AllFinite());
}

TEST_F(Particles, ElasticTriadsCoverLongThinGroupsAndEmptyGroupsHaveNone)
{
    system.SetParticleRadius(0.05f);
    ParticleGroupDef gd;
    gd.flags = kParticleElastic;
    CPhysicsParticleGroup* empty = system.CreateParticleGroup(gd); // no shape, no generators
    EXPECT_EQ(empty->GetParticleCount(), 0);
    EXPECT_EQ(system.GetTriadCount(), 0);

    // Three columns, fifty-odd rows: the grid is far taller than wide, and
    // every particle must still own a cell and sit in a triangle.
    b2PolygonShape strip;
    strip.SetAsBox(0.1f, 2.0f);
    gd.shape = &strip;
    CPhysicsParticleGroup* g = system.CreateParticleGroup(gd);
    ASSERT_GT(g->GetParticleCount(), 150);
    std::vector<bool> used((size_t)system.GetParticleCount(), false);
    for (int32_t k = 0; k < system.GetTriadCount(); ++k)
    {
        const ParticleTriad& t = system.GetTriads()[k];
        used[(size_t)t.indexA] = used[(size_t)t.indexB] = used[(size_t)t.indexC] = true;
    }
    for (int32_t i = g->GetBufferIndex(); i < system.GetParticleCount(); ++i)
        EXPECT_TRUE(used[(size_t)i]) << i;
}

TEST_F(Particles, SolidGroupsHaveDepthBelowTheSurface)
{
    system.SetParticleRadius(0.05f);
    b2PolygonShape box;
    box.SetAsBox(0.5f, 0.5f);
    ParticleGroupDef gd;
    gd.groupFlags = kParticleGroupSolid;
    gd.shape = &box;
    CPhysicsParticleGroup* g = system.CreateParticleGroup(gd);
    const float* depth = system.GetDepthBuffer();
    ASSERT_NE(depth, nullptr);
    float deepest = 0.0f;
    int surface = 0;
    for (int32_t i = g->GetBufferIndex(); i < g->GetBufferIndex() + g->GetParticleCount(); ++i)
    {
        deepest = std::max(deepest, depth[i]);
        surface += depth[i] == 0.0f;
    }
    EXPECT_GT(surface, 0);
    EXPECT_GT(deepest, 0.1f);
    EXPECT_LT(deepest, 1.0f);
}

TEST_F(Particles, ARigidGroupKeepsItsSpacing)
{
    system.SetParticleRadius(0.05f);
    b2PolygonShape box;
    box.SetAsBox(0.3f, 0.2f);
    ParticleGroupDef gd;
    gd.groupFlags = kParticleGroupRigid;
    gd.shape = &box;
    gd.angularVelocity = 2.0f;
    gd.linearVelocity.Set(1.0f, 0.0f);
    CPhysicsParticleGroup* g = system.CreateParticleGroup(gd);
    const int32_t n = g->GetParticleCount();
    auto distances = [&]
    {
        std::vector<float> d;
        const b2Vec2* p = system.GetParticlePositionBuffer();
        for (int32_t i = 1; i < n; ++i)
            d.push_back(b2Distance(p[0], p[i]));
        return d;
    };
    const std::vector<float> before = distances();
    for (int i = 0; i < 100; ++i)
        Step();
    const std::vector<float> after = distances();
    for (size_t i = 0; i < before.size(); ++i)
        EXPECT_NEAR(after[i], before[i], 1e-3f) << i;
    EXPECT_GT(g->GetPosition().y, 1.0f); // fell with gravity as one body
    EXPECT_NE(g->GetAngle(), 0.0f);
}

TEST_F(Particles, DamBreakOverAStaticBoxStaysFinite)
{
    system.SetParticleRadius(0.05f);
    // A tank: floor and two walls, and a block in the middle of the floor.
    StaticBox(0.0f, 2.1f, 2.0f, 0.1f);
    StaticBox(-2.1f, 0.0f, 0.1f, 2.2f);
    StaticBox(2.1f, 0.0f, 0.1f, 2.2f);
    StaticBox(0.0f, 1.8f, 0.3f, 0.2f);
    // A row of wall particles on the floor and a column of water at the left.
    b2PolygonShape strip;
    strip.SetAsBox(1.9f, 0.05f);
    ParticleGroupDef wall;
    wall.flags = kParticleWall;
    wall.shape = &strip;
    wall.position.Set(0.0f, 1.95f);
    system.CreateParticleGroup(wall);
    b2PolygonShape column;
    column.SetAsBox(0.5f, 1.0f);
    ParticleGroupDef water;
    water.shape = &column;
    water.position.Set(-1.4f, 0.8f);
    system.CreateParticleGroup(water);
    ASSERT_GT(system.GetParticleCount(), 300);
    for (int i = 0; i < 600; ++i)
        Step();
    ASSERT_TRUE(AllFinite());
    // Everything stays in the tank.
    const b2Vec2* p = system.GetParticlePositionBuffer();
    for (int32_t i = 0; i < system.GetParticleCount(); ++i)
    {
        EXPECT_LT(std::fabs(p[i].x), 2.1f) << i;
        EXPECT_LT(p[i].y, 2.1f) << i;
    }
}

TEST_F(Particles, OperationsAreRefusedWhileTheWorldSteps)
{
    struct Listener : b2ContactListener
    {
        CPhysicsParticles* system;
        int32_t created = -2;
        CPhysicsParticleGroup* group = reinterpret_cast<CPhysicsParticleGroup*>(1);
        void BeginContact(b2Contact*) override
        {
            created = system->CreateParticle(ParticleDef{});
            ParticleGroupDef gd;
            group = system->CreateParticleGroup(gd);
        }
    } listener;
    listener.system = &system;
    world.SetContactListener(&listener);
    StaticBox(0, 1, 1, 0.1f);
    b2BodyDef bd;
    bd.type = b2_dynamicBody;
    bd.position.Set(0, 0.5f);
    b2Body* b = world.CreateBody(&bd);
    b2PolygonShape s;
    s.SetAsBox(0.5f, 0.5f);
    b->CreateFixture(&s, 1.0f);
    world.Step(1.0f / 60.0f, 8, 3);
    EXPECT_EQ(listener.created, 0);
    EXPECT_EQ(listener.group, nullptr);
    EXPECT_EQ(system.GetParticleCount(), 0);
    world.SetContactListener(nullptr);
}
} // namespace
