// 1,000 dynamic boxes falling into a pile on a static floor: one frame of the
// physics world (step, previous positions, write-back into instances,
// collision records) beside the same scene stepped directly with Box2D. The
// ratio of the two is the physics layer's overhead.
#include "Object/Object_Instance.h"
#include "Physics/Physics_World.h"
#include "Room/Room_Class.h"

#include <benchmark/benchmark.h>
#include <vector>

namespace
{
constexpr int kBodies = 1000;

// The boxes start on a grid of 40 columns, 22 pixels apart. At 0.1 metres a pixel that is 2.2 m
// between the centres of boxes 2 m wide. Box 41 starts at (122, 72).
float BoxX(int i)
{
    return 100.0f + (float)(i % 40) * 22.0f;
}
float BoxY(int i)
{
    return 50.0f + (float)(i / 40) * 22.0f;
}

void BM_PhysicsWorldFrame(benchmark::State& state)
{
    CRoom* room = new CRoom();
    room->m_speed = 60;
    Run_Room = room;
    // Instances are placed in pixels and Box2D works in metres, 0.1 to a pixel, so the floor at
    // (540, 800) matches the direct scene's body at (54, 80).
    CPhysicsWorldB2* world = new CPhysicsWorldB2(0.1f, 60);
    room->m_pPhysicsWorld = world;
    CPhysicsFixture* f = Fixture_Create();
    f->m_def.filter.groupIndex = 1; // collide without collision events
    f->SetBoxShape(50.0f, 1.0f);
    CInstance* floor = new CInstance(540, 800, 100000, 0, false);
    room->m_Active.InsertByDepth(floor);
    world->BindFixture(f, floor, 0, 0);
    // One fixture serves both kinds of body, so the floor has to be bound before the shape and
    // density change for the boxes.
    f->SetBoxShape(1.0f, 1.0f);
    f->m_def.density = 1.0f;
    for (int i = 0; i < kBodies; ++i)
    {
        CInstance* inst = new CInstance(BoxX(i), BoxY(i), 100001 + i, 0, false);
        room->m_Active.InsertByDepth(inst);
        world->BindFixture(f, inst, 0, 0);
    }
    Fixture_Delete(f->m_id);
    for (auto _ : state)
        world->Update(60, false);
    // The instances go while Run_Room still points at their room, and the pointer is cleared
    // before the room is deleted.
    room->m_Active.Clear(InstanceList::DELETE);
    Run_Room = nullptr;
    delete room;
}
// Both benchmarks run a fixed 300 frames, because a frame's cost changes as the pile builds up:
// the ratio needs the same stretch of the fall.
BENCHMARK(BM_PhysicsWorldFrame)->Unit(benchmark::kMillisecond)->Iterations(300);

void BM_Box2DDirectFrame(benchmark::State& state)
{
    b2World world(b2Vec2(0, 10));
    b2BodyDef fd;
    fd.position.Set(54, 80);
    b2PolygonShape shape;
    shape.SetAsBox(50.0f, 1.0f);
    world.CreateBody(&fd)->CreateFixture(&shape, 0.0f);
    shape.SetAsBox(1.0f, 1.0f);
    std::vector<b2Body*> bodies;
    for (int i = 0; i < kBodies; ++i)
    {
        b2BodyDef bd;
        bd.type = b2_dynamicBody;
        bd.position.Set(BoxX(i) * 0.1f, BoxY(i) * 0.1f);
        b2Body* b = world.CreateBody(&bd);
        b->CreateFixture(&shape, 1.0f);
        bodies.push_back(b);
    }
    std::vector<float> xs(kBodies), ys(kBodies);
    for (auto _ : state)
    {
        world.Step(1.0f / 60.0f, 10, 10);
        world.ClearForces();
        for (int i = 0; i < kBodies; ++i)
        {
            // Back to pixels, in place of the write-back into instances.
            xs[(size_t)i] = bodies[(size_t)i]->GetPosition().x / 0.1f;
            ys[(size_t)i] = bodies[(size_t)i]->GetPosition().y / 0.1f;
        }
        benchmark::DoNotOptimize(xs.data());
    }
}
BENCHMARK(BM_Box2DDirectFrame)->Unit(benchmark::kMillisecond)->Iterations(300);
} // namespace
