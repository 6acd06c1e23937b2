// Boxes dropped onto a floor, made and stepped through the runner's physics
// layer (instances in a room, fixtures bound with their collision categories,
// frames of the room's world: steps, previous positions, write-back into the
// instances, contact records and collision events) and through Box2D alone,
// in the same process, in turn. Prints the layer's processor time over
// Box2D's for making the bodies and for the frames, without collision events
// (the boxes collide through a shared group) and with empty collision events
// between every box and the floor and among the boxes, and whether the last
// positions and angles are the same to the bit on each side.
//
//   zk_bench_physics [--sizes 1000,5000,20000] [--frames 240] [--rounds 5]
//                    [--settle 0] [--only box2d|layer|events]
//
// --settle N plays N frames before the timed ones (the pile at rest, most
// bodies asleep, after some 300).
// Each side keeps its fastest round. --only runs one round of one side at
// each size and prints its times, for an instruction count of one phase:
//
//   valgrind --tool=callgrind --toggle-collect='*StepLayer*' zk_bench_physics --only events --sizes 5000
//   valgrind --tool=callgrind --toggle-collect='*StepBox2D*' zk_bench_physics --only box2d --sizes 5000
#include "Code/Code_Code.h"
#include "Code/Code_Error.h"
#include "Object/Object_Class.h"
#include "Object/Object_Event.h"
#include "Object/Object_Instance.h"
#include "Physics/Physics_World.h"
#include "Room/Room_Class.h"
#include "support/Support_Compile.h"

#include <box2d/box2d.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

namespace
{
constexpr float kScale = 0.1f;    // metres per pixel
constexpr float kHalf = 10.0f;    // a box's half side, pixels
constexpr float kSpacing = 22.0f; // between box centres, pixels
constexpr float kFloorY = 100.0f; // pixels
constexpr int kSpeed = 60;        // room and update speed

int Columns(int boxes)
{
    int c = 40;
    while (c * c < boxes * 2)
        c += 20;
    return c;
}
float BoxX(int i, int columns)
{
    return 100.0f + (float)(i % columns) * kSpacing;
}
float BoxY(int i, int columns)
{
    return kFloorY - 30.0f - (float)(i / columns) * kSpacing;
}
float FloorHalfWidth(int columns)
{
    return (float)columns * kSpacing * 0.5f + 100.0f;
}
float FloorX(int columns)
{
    return 100.0f + (float)(columns - 1) * kSpacing * 0.5f;
}

double CpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return (double)t.tv_sec + (double)t.tv_nsec * 1e-9;
}

uint64_t Mix(uint64_t h, float v)
{
    uint32_t bits;
    std::memcpy(&bits, &v, sizeof(bits));
    return (h ^ bits) * 0x100000001B3ULL;
}

struct Result
{
    double make = 0.0, step = 0.0; // seconds
    uint64_t hash = 0xCBF29CE484222325ULL;
};

// ---- Box2D alone: what a program of its own would do each frame, the step
// and reading every box's position and angle back ----

struct PlainScene
{
    b2World world{b2Vec2(0.0f, 10.0f)};
    std::vector<b2Body*> boxes;
    std::vector<float> xs, ys, as;
};

__attribute__((noinline)) void MakeBox2D(PlainScene& s, int n, int columns)
{
    b2BodyDef fd;
    fd.position.Set(FloorX(columns) * kScale, kFloorY * kScale);
    b2PolygonShape floor;
    floor.SetAsBox(FloorHalfWidth(columns) * kScale, 1.0f);
    s.world.CreateBody(&fd)->CreateFixture(&floor, 0.0f);
    b2PolygonShape box;
    box.SetAsBox(kHalf * kScale, kHalf * kScale);
    b2FixtureDef def;
    def.shape = &box;
    def.density = 1.0f;
    def.friction = 0.2f;
    s.boxes.reserve((size_t)n);
    for (int i = 0; i < n; ++i)
    {
        b2BodyDef bd;
        bd.type = b2_dynamicBody;
        bd.position.Set(BoxX(i, columns) * kScale, BoxY(i, columns) * kScale);
        b2Body* b = s.world.CreateBody(&bd);
        b->CreateFixture(&def);
        s.boxes.push_back(b);
    }
    s.xs.resize((size_t)n);
    s.ys.resize((size_t)n);
    s.as.resize((size_t)n);
}

__attribute__((noinline)) void PlayBox2D(PlainScene& s, int frames)
{
    for (int f = 0; f < frames; ++f)
    {
        s.world.Step(1.0f / (float)kSpeed, 10, 10);
        for (size_t i = 0; i < s.boxes.size(); ++i)
        {
            const b2Vec2 p = s.boxes[i]->GetPosition();
            s.xs[i] = p.x / kScale;
            s.ys[i] = p.y / kScale;
            s.as[i] = s.boxes[i]->GetAngle();
        }
    }
}

int g_settle = 0; // untimed frames before the timed ones

// The timed frames (a function of their own for an instruction count).
__attribute__((noinline)) void StepBox2D(PlainScene& s, int frames)
{
    PlayBox2D(s, frames);
}

Result RunBox2D(int n, int frames)
{
    const int columns = Columns(n);
    PlainScene s;
    Result r;
    double t = CpuSeconds();
    MakeBox2D(s, n, columns);
    r.make = CpuSeconds() - t;
    PlayBox2D(s, g_settle);
    t = CpuSeconds();
    StepBox2D(s, frames);
    r.step = CpuSeconds() - t;
    for (b2Body* b : s.boxes)
    {
        r.hash = Mix(r.hash, b->GetPosition().x);
        r.hash = Mix(r.hash, b->GetPosition().y);
        r.hash = Mix(r.hash, b->GetAngle());
    }
    return r;
}

// ---- the runner's layer ----

CCode* Compiled(const char* source)
{
    CCode* code = new CCode(source, false);
    if (!code->Compile("bench"))
    {
        std::fprintf(stderr, "compile: %s\n", Code_ErrorText ? Code_ErrorText : "");
        std::exit(1);
    }
    return code;
}

struct LayerScene
{
    CRoom* room = nullptr;
    CPhysicsWorldB2* world = nullptr;
    std::vector<CInstance*> boxes;
    CInstance* floor = nullptr;
};

// Objects 0 (floor) and 1 (box); with events, empty collision events between
// box and box and between box and floor, each way.
void MakeObjects(bool events)
{
    Object_Init();
    const int floor = Object_Add();
    const int box = Object_Add();
    if (events)
        for (auto [a, b] : {std::pair{box, box}, std::pair{box, floor}, std::pair{floor, box}})
        {
            CEvent* e = Object_Find(a)->GetOrCreateEvent(EVENT_COLLISION, b);
            e->m_pCode = Compiled("");
            e->m_pSource = "";
        }
    Object_BuildEventLists();
}

__attribute__((noinline)) void MakeLayer(LayerScene& s, bool events)
{
    CPhysicsFixture* f = Fixture_Create();
    f->m_def.filter.groupIndex = events ? 0 : 1; // without events the boxes collide through their group
    f->m_def.friction = 0.2f;
    f->SetBoxShape(FloorHalfWidth(Columns((int)s.boxes.size())) * kScale, 1.0f);
    s.world->BindFixture(f, s.floor, 0, 0);
    f->SetBoxShape(kHalf * kScale, kHalf * kScale);
    f->m_def.density = 1.0f;
    for (CInstance* inst : s.boxes)
        s.world->BindFixture(f, inst, 0, 0);
    Fixture_Delete(f->m_id);
}

__attribute__((noinline)) void PlayLayer(LayerScene& s, int frames)
{
    for (int f = 0; f < frames; ++f)
        s.world->Update(kSpeed, false);
}

__attribute__((noinline)) void StepLayer(LayerScene& s, int frames)
{
    PlayLayer(s, frames);
}

Result RunLayer(int n, int frames, bool events)
{
    const int columns = Columns(n);
    MakeObjects(events);
    LayerScene s;
    s.room = new CRoom();
    s.room->m_speed = kSpeed;
    Run_Room = s.room;
    s.world = new CPhysicsWorldB2(kScale, kSpeed);
    s.room->m_pPhysicsWorld = s.world;
    s.floor = new CInstance(FloorX(columns), kFloorY, 100000, 0, false);
    s.room->m_Active.InsertByDepth(s.floor);
    for (int i = 0; i < n; ++i)
    {
        CInstance* inst = new CInstance(BoxX(i, columns), BoxY(i, columns), 100001 + i, 1, false);
        s.room->m_Active.InsertByDepth(inst);
        s.boxes.push_back(inst);
    }
    Result r;
    double t = CpuSeconds();
    MakeLayer(s, events);
    r.make = CpuSeconds() - t;
    PlayLayer(s, g_settle);
    t = CpuSeconds();
    StepLayer(s, frames);
    r.step = CpuSeconds() - t;
    for (CInstance* inst : s.boxes)
    {
        CPhysicsObjectB2* o = Physics_Object(inst);
        r.hash = Mix(r.hash, o->m_body->GetPosition().x);
        r.hash = Mix(r.hash, o->m_body->GetPosition().y);
        r.hash = Mix(r.hash, o->m_body->GetAngle());
    }
    s.room->m_Active.Clear(InstanceList::DELETE);
    Run_Room = nullptr;
    delete s.room;
    Object_FreeEventLists();
    Object_FreeAll();
    return r;
}

void Keep(Result* best, const Result& r, bool first)
{
    if (first)
    {
        *best = r;
        return;
    }
    best->make = std::min(best->make, r.make);
    best->step = std::min(best->step, r.step);
}
} // namespace

int main(int argc, char** argv)
{
    std::vector<int> sizes = {1000, 5000, 20000};
    int frames = 240, rounds = 5;
    std::string only;
    for (int i = 1; i + 1 < argc; i += 2)
    {
        const std::string a = argv[i];
        if (a == "--sizes")
        {
            sizes.clear();
            for (const char* p = argv[i + 1]; *p != '\0';)
            {
                char* end = nullptr;
                sizes.push_back((int)std::strtol(p, &end, 10));
                p = *end == ',' ? end + 1 : end;
                if (end == p && *p != '\0') break;
            }
        }
        else if (a == "--frames")
            frames = std::atoi(argv[i + 1]);
        else if (a == "--rounds")
            rounds = std::atoi(argv[i + 1]);
        else if (a == "--settle")
            g_settle = std::atoi(argv[i + 1]);
        else if (a == "--only")
            only = argv[i + 1];
    }
    zktest::EnsureCompiler();
    if (!only.empty())
    {
        for (int n : sizes)
        {
            const Result r = only == "box2d" ? RunBox2D(n, frames) : RunLayer(n, frames, only == "events");
            std::printf("%s %d boxes: make %.2f ms, %d frames %.1f ms\n", only.c_str(), n, r.make * 1e3,
                        frames, r.step * 1e3);
        }
        return 0;
    }
    std::printf("%d frames of 1/%d s (10 iterations) after %d, fastest of %d rounds, processor time\n",
                frames, kSpeed, g_settle, rounds);
    std::printf("%7s | %9s %9s %6s | %9s %9s %6s | %9s %6s | %s\n", "boxes", "make B2", "make us", "ratio",
                "frame B2", "frame us", "ratio", "+events", "ratio", "same positions");
    for (int n : sizes)
    {
        Result plain, layer, events;
        for (int k = 0; k < rounds; ++k)
        {
            // In turn, so that a change in the machine's load falls on all three.
            Keep(&plain, RunBox2D(n, frames), k == 0);
            Keep(&layer, RunLayer(n, frames, false), k == 0);
            Keep(&events, RunLayer(n, frames, true), k == 0);
        }
        const double perFrame = 1e3 / (double)frames;
        std::printf("%7d | %7.2fms %7.2fms %6.2f | %7.3fms %7.3fms %6.3f | %7.3fms %6.3f | %s\n", n,
                    plain.make * 1e3, layer.make * 1e3, layer.make / plain.make, plain.step * perFrame,
                    layer.step * perFrame, layer.step / plain.step, events.step * perFrame,
                    events.step / plain.step,
                    plain.hash == layer.hash && plain.hash == events.hash ? "yes" : "NO");
        std::fflush(stdout);
    }
    return 0;
}
