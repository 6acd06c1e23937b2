// The physics world in-process: stepping and write-back, contact records,
// categories, fixture templates, joints and their teardown, and script
// arguments that must never reach Box2D.
#include "Code/Code_Function.h"
#include "Code/Code_Code.h"
#include "Object/Object_Class.h"
#include "Object/Object_Event.h"
#include "Object/Object_Instance.h"
#include "Physics/Physics_Services.h"
#include "Physics/Physics_World.h"
#include "Room/Room_Class.h"
#include "support/Support_Console.h"
#include "support/Support_Compile.h"
#include "support/Support_Game.h"

#include <gtest/gtest.h>
#include <algorithm>
#include <cmath>
#include <map>
#include <tuple>
#include <cstring>
#include <string>
#include <vector>

namespace
{
// Routes both consoles into one capture.
class ScopedMessages
{
  public:
    ScopedMessages() : m_debug(DebugConsole), m_release(ReleaseConsole)
    {
        DebugConsole = &console;
        ReleaseConsole = &console;
    }
    ~ScopedMessages()
    {
        DebugConsole = m_debug;
        ReleaseConsole = m_release;
    }
    int Count(const std::string& what) const
    {
        int n = 0;
        for (size_t at = console.text.find(what); at != std::string::npos;
             at = console.text.find(what, at + 1))
            ++n;
        return n;
    }
    CaptureConsole console;

  private:
    tagIConsole* m_debug;
    tagIConsole* m_release;
};

// Object 0 with a collision event (of no code) with itself while it lives:
// contacts are recorded only while some object has a collision event.
struct CollisionEventOfObjectZero
{
    CollisionEventOfObjectZero()
    {
        Object_Init();
        Object_Add();
        Object_Find(0)->GetOrCreateEvent(EVENT_COLLISION, 0)->m_pSource = "";
        Object_InvalidateEventCache();
    }
    ~CollisionEventOfObjectZero() { Object_FreeAll(); }
};

class PhysicsWorld : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        zktest::EnsureRunnerNames();
        m_room = new CRoom();
        m_room->m_speed = 30;
        Run_Room = m_room;
        m_world = new CPhysicsWorldB2(0.1f, 30);
        m_room->m_pPhysicsWorld = m_world;
    }
    void TearDown() override
    {
        for (CInstance* i = m_room->m_Active.m_pFirst; i != nullptr; i = i->i_next)
            Instance_RemoveFromHash(i);
        m_room->m_Active.Clear(InstanceList::DELETE);
        Run_Room = nullptr;
        delete m_room;
    }

    CInstance* Add(float x, float y, int object = 0)
    {
        CInstance* i = new CInstance(x, y, m_nextId++, object, false);
        m_room->m_Active.InsertByDepth(i);
        Instance_AddToHash(i);
        return i;
    }

    // A box of the given half size (pixels) and density; a shared group lets
    // bodies collide without collision events.
    CPhysicsObjectB2* Box(CInstance* i, float half, float density)
    {
        CPhysicsFixture* f = Fixture_Create();
        f->SetBoxShape(half * 0.1f, half * 0.1f);
        f->m_def.density = density;
        f->m_def.filter.groupIndex = 1;
        EXPECT_GE(m_world->BindFixture(f, i, 0, 0), 0);
        Fixture_Delete(f->m_id);
        return Physics_Object(i);
    }

    double Call(const char* name, CInstance* self, std::vector<double> args)
    {
        int id = -1;
        EXPECT_TRUE(Function_Find(name, &id)) << name;
        const char* n = nullptr;
        TRoutine routine = nullptr;
        int argc = 0;
        Function_GetInfo(id, &n, &routine, &argc);
        EXPECT_EQ(argc, (int)args.size()) << name;
        std::vector<SValue> values(args.size());
        for (size_t k = 0; k < args.size(); ++k)
            Value_SetReal(&values[k], args[k]);
        SValue result;
        Value_SetReal(&result, 0);
        routine(&result, self, nullptr, (int)args.size(), values.data());
        return result.val;
    }

    CRoom* m_room = nullptr;
    CPhysicsWorldB2* m_world = nullptr;
    int m_nextId = 100001;
};

TEST_F(PhysicsWorld, FrameTakesWholeAndPartialStepsAndWritesBack)
{
    CInstance* inst = Add(0, 0);
    CPhysicsObjectB2* o = Box(inst, 5, 1);
    m_world->m_updateSpeed = 45;

    m_world->Update(30, false);
    // One step of 1/45 s and one of 0.5/45 s, semi-implicit Euler under gravity 10.
    const float h1 = 1.0f / 45.0f, h2 = 0.5f * h1;
    const float v1 = 10.0f * h1, y1 = h1 * v1;
    const float v2 = v1 + 10.0f * h2, y2 = y1 + h2 * v2;
    EXPECT_FLOAT_EQ(o->m_body->GetPosition().y, y2);
    EXPECT_FLOAT_EQ(inst->i_y, y2 / 0.1f);
    EXPECT_EQ(o->m_yPrevious, 0.0f);

    // Update speed 0 steps nothing but still writes the body back.
    m_world->m_updateSpeed = 0;
    o->m_body->SetTransform(b2Vec2(2.0f, 3.0f), -kPhysicsPi / 2);
    m_world->Update(30, false);
    EXPECT_EQ(o->m_body->GetPosition().y, 3.0f);
    EXPECT_FLOAT_EQ(inst->i_x, 20.0f);
    EXPECT_FLOAT_EQ(inst->i_imageangle, 90.0f);

    // A paused world writes nothing back; room speed 0 does nothing at all.
    o->m_body->SetTransform(b2Vec2(4.0f, 4.0f), 0.0f);
    m_world->m_paused = true;
    m_world->Update(30, false);
    EXPECT_FLOAT_EQ(inst->i_x, 20.0f);
    m_world->m_paused = false;
    m_world->Update(0, false);
    EXPECT_FLOAT_EQ(inst->i_x, 20.0f);
}

TEST_F(PhysicsWorld, BindPlacesTheBodyByOffsetAndAngle)
{
    CInstance* inst = Add(100, 100);
    inst->i_imageangle = 90;
    CPhysicsFixture* f = Fixture_Create();
    f->SetCircleShape(0.5f);
    f->m_def.density = 0.5f;
    ASSERT_EQ(m_world->BindFixture(f, inst, 10, 0), 0);
    b2Body* body = Physics_Object(inst)->m_body;
    EXPECT_NEAR(body->GetPosition().x, 10.0f, 1e-5);
    EXPECT_NEAR(body->GetPosition().y, 11.0f, 1e-5);
    EXPECT_FLOAT_EQ(body->GetAngle(), -kPhysicsPi / 2);
    EXPECT_EQ(body->GetType(), b2_dynamicBody);

    // A second bind adds fixture 1 and never changes the body type; removed
    // indices are not reused.
    f->m_def.density = 0;
    EXPECT_EQ(m_world->BindFixture(f, inst, 0, 0), 1);
    EXPECT_EQ(body->GetType(), b2_dynamicBody);
    EXPECT_TRUE(Physics_Object(inst)->RemoveFixture(0));
    EXPECT_FALSE(Physics_Object(inst)->RemoveFixture(0));
    EXPECT_EQ(m_world->BindFixture(f, inst, 0, 0), 2);

    // Density 0 gives a static body, or a kinematic one with the flag.
    CInstance* s = Add(0, 0);
    EXPECT_EQ(m_world->BindFixture(f, s, 0, 0), 0);
    EXPECT_EQ(Physics_Object(s)->m_body->GetType(), b2_staticBody);
    f->m_kinematic = true;
    CInstance* k = Add(0, 0);
    m_world->BindFixture(f, k, 0, 0);
    EXPECT_EQ(Physics_Object(k)->m_body->GetType(), b2_kinematicBody);
    // A static body given a velocity turns kinematic and moves.
    Physics_Object(s)->SetLinearVelocity(1, 0);
    EXPECT_EQ(Physics_Object(s)->m_body->GetType(), b2_kinematicBody);
    Fixture_Delete(f->m_id);
}

TEST_F(PhysicsWorld, RestingPairIsOneRecordWithAManifoldPerStep)
{
    CInstance* floor = Add(0, 100);
    Box(floor, 50, 0);
    CInstance* box = Add(0, 89);
    Box(box, 10, 1);
    b2World* w = m_world->World();
    // While no object has a collision event nothing reads the records, and
    // none are made.
    w->Step(1.0f / 90.0f, 10, 10);
    EXPECT_TRUE(m_world->m_contacts.empty());

    CollisionEventOfObjectZero events;
    for (int i = 0; i < 120; ++i)
        m_world->Update(30, false);
    // Settled and asleep: no longer solved, so nothing is recorded.
    ASSERT_FALSE(Physics_Object(box)->m_body->IsAwake());
    w->Step(1.0f / 90.0f, 10, 10);
    EXPECT_TRUE(m_world->m_contacts.empty());
    // Awake: a frame of three steps gives one record of three manifolds.
    Physics_Object(box)->m_body->SetAwake(true);
    for (int i = 0; i < 3; ++i)
        w->Step(1.0f / 90.0f, 10, 10);
    ASSERT_EQ(m_world->m_contacts.size(), 1u);
    EXPECT_EQ(m_world->m_contacts[0].count, 3);
    EXPECT_NEAR(m_world->ReportWorldManifold(m_world->m_contacts[0].first).normalY, -1.0f, 1e-4);
    m_world->RaiseCollisionEvents();
    EXPECT_TRUE(m_world->m_contacts.empty());
    EXPECT_TRUE(m_world->m_reports.empty());

    // A fixture removed while its record waits is forgotten, not reached.
    w->Step(1.0f / 30.0f, 10, 10);
    ASSERT_EQ(m_world->m_contacts.size(), 1u);
    Physics_Object(box)->RemoveFixture(0);
    EXPECT_EQ(m_world->m_contacts[0].fixtureA == nullptr || m_world->m_contacts[0].fixtureB == nullptr, true);
    m_world->RaiseCollisionEvents();

    // More than eight manifolds in a frame: the warning, the record unchanged.
    Box(box, 10, 1);
    ScopedMessages messages;
    for (int i = 0; i < 10; ++i)
        w->Step(1.0f / 300.0f, 10, 10);
    ASSERT_EQ(m_world->m_contacts.size(), 1u);
    EXPECT_EQ(m_world->m_contacts[0].count, 8);
    EXPECT_EQ(messages.Count("WARNING: Too many manifolds in collision\n"), 2);
    m_world->RaiseCollisionEvents();
}

namespace
{
// Passes each report on to the world, keeping the world manifold the contact
// gives at that moment, by fixture pair.
class ReportSpy : public b2ContactListener
{
  public:
    explicit ReportSpy(CPhysicsWorldB2* world) : m_world(world) {}
    void PostSolve(b2Contact* contact, const b2ContactImpulse*) override
    {
        b2WorldManifold wm;
        contact->GetWorldManifold(&wm);
        seen[Key(contact->GetFixtureA(), contact->GetFixtureB())].push_back(
            {wm, contact->GetManifold()->pointCount});
        m_world->RecordContact(contact);
    }
    static std::pair<const void*, const void*> Key(const void* a, const void* b)
    {
        return std::less<const void*>()(a, b) ? std::make_pair(a, b) : std::make_pair(b, a);
    }
    struct Seen
    {
        b2WorldManifold world;
        int points;
    };
    std::map<std::pair<const void*, const void*>, std::vector<Seen>> seen;

  private:
    CPhysicsWorldB2* m_world;
};
} // namespace

// The contact queries of a collision event read each manifold of the record
// as the contact gave it when it was reported, in report order.
TEST_F(PhysicsWorld, CollisionQueriesReadEachManifoldAsReported)
{
    CollisionEventOfObjectZero events;
    CInstance* floor = Add(0, 100);
    Box(floor, 80, 0);
    CInstance* box = Add(-30, 89);
    Box(box, 10, 1);
    CInstance* ball = Add(30, 80);
    CPhysicsFixture* f = Fixture_Create();
    f->SetCircleShape(1.0f);
    f->m_def.density = 1;
    f->m_def.filter.groupIndex = 1;
    m_world->BindFixture(f, ball, 0, 0);
    Fixture_Delete(f->m_id);
    for (int i = 0; i < 20; ++i)
        m_world->Update(30, false);

    ReportSpy spy(m_world);
    m_world->World()->SetContactListener(&spy);
    for (int i = 0; i < 3; ++i)
        m_world->World()->Step(1.0f / 90.0f, 10, 10);
    // The box on the floor: three manifolds of two points; the ball: three of one.
    ASSERT_EQ(m_world->m_contacts.size(), 2u);
    PhysicsContact r;
    std::vector<int> counts;
    while (m_world->PopContact(&r))
    {
        CInstance* mover = r.fixtureA->GetBody() == Physics_Object(floor)->m_body
                               ? reinterpret_cast<CInstance*>(r.fixtureB->GetBody()->GetUserData().pointer)
                               : reinterpret_cast<CInstance*>(r.fixtureA->GetBody()->GetUserData().pointer);
        const auto& reports = spy.seen[ReportSpy::Key(r.fixtureA, r.fixtureB)];
        ASSERT_EQ(r.count, 3);
        ASSERT_EQ(reports.size(), 3u);
        m_world->m_currentContact = &r;
        const int count = m_world->GetContactCount(mover);
        counts.push_back(count);
        EXPECT_EQ(m_world->GetContactCount(floor), count);
        EXPECT_EQ(m_world->GetContactCount(mover == box ? ball : box), 0);
        int n = 0;
        for (const ReportSpy::Seen& seen : reports)
            for (int p = 0; p < seen.points; ++p, ++n)
            {
                float x = 0, y = 0, nx = 0, ny = 0;
                ASSERT_TRUE(m_world->GetContactPoint(mover, n, &x, &y));
                ASSERT_TRUE(m_world->GetContactNormal(mover, n, &nx, &ny));
                EXPECT_EQ(x, seen.world.points[p].x / 0.1f) << n;
                EXPECT_EQ(y, seen.world.points[p].y / 0.1f) << n;
                EXPECT_EQ(nx, seen.world.normal.x) << n;
                EXPECT_EQ(ny, seen.world.normal.y) << n;
            }
        EXPECT_EQ(n, count);
        float x = 0, y = 0;
        EXPECT_FALSE(m_world->GetContactPoint(mover, count, &x, &y));
        EXPECT_FALSE(m_world->GetContactPoint(mover, -1, &x, &y));
        m_world->m_currentContact = nullptr;
    }
    std::sort(counts.begin(), counts.end());
    EXPECT_EQ(counts, (std::vector<int>{3, 6}));
    EXPECT_EQ(m_world->GetContactCount(box), 0);
    m_world->World()->SetContactListener(nullptr);
}

namespace
{
std::vector<std::string> g_eventLog;
CPhysicsWorldB2* g_eventWorld = nullptr;
std::map<const CInstance*, int> g_eventNames; // the same number for an instance in either world

// physics_test_log(): notes self, other and the contact points the event sees.
void TestLog(SValue* result, CInstance* self, CInstance* other, int, SValue*)
{
    g_eventLog.push_back(std::to_string(g_eventNames[self]) + ">" + std::to_string(g_eventNames[other]) +
                         ":" + std::to_string(g_eventWorld->GetContactCount(self)));
    Value_SetReal(result, 0);
}

// physics_test_reparent(): makes object 2 a child of object 0 the first time.
void TestReparent(SValue* result, CInstance*, CInstance*, int, SValue*)
{
    if (Object_Find(2)->m_parentIndex != 0)
    {
        Object_Find(2)->SetParentIndex(0);
        Object_Find(2)->SetParentObject(Object_Find(0));
        g_eventLog.push_back("reparent");
    }
    Value_SetReal(result, 0);
}

CCode* CompiledEvent(const char* source)
{
    CCode* code = new CCode(source, false);
    EXPECT_TRUE(code->Compile("test")) << source;
    return code;
}
} // namespace

// The drain raises, from the top of the stack down, the event of each
// record's first instance with the second, then of the second with the
// first, as performing both through their instances does: a world drained so
// beside one drained that way gives the same events in the same order, with
// pairs that have no event skipped and a handler that a first event brings
// (here by reparenting) found for the second.
TEST_F(PhysicsWorld, CollisionEventsRunInTheOrderOfTheRecords)
{
    zktest::EnsureCompiler();
    int id = -1;
    if (!Function_Find("physics_test_log", &id)) Function_Add("physics_test_log", TestLog, 0);
    if (!Function_Find("physics_test_reparent", &id)) Function_Add("physics_test_reparent", TestReparent, 0);
    // 0 ball, 1 wall, 2 crate: balls have events with balls and walls, walls
    // with balls and crates, crates none until the first event of a wall
    // with a crate makes crates children of balls.
    Object_Init();
    for (int i = 0; i < 3; ++i)
        Object_Add();
    for (auto [a, b, code] :
         {std::tuple{0, 0, "physics_test_log();"}, std::tuple{0, 1, "physics_test_log();"},
          std::tuple{1, 0, "physics_test_log();"},
          std::tuple{1, 2, "physics_test_log(); physics_test_reparent();"}})
    {
        CEvent* e = Object_Find(a)->GetOrCreateEvent(EVENT_COLLISION, b);
        e->m_pCode = CompiledEvent(code);
        e->m_pSource = "";
    }
    Object_InvalidateEventCache();

    CPhysicsWorldB2* second = new CPhysicsWorldB2(0.1f, 30);
    g_eventNames.clear();
    for (CPhysicsWorldB2* w : {m_world, second})
    {
        CPhysicsFixture* f = Fixture_Create();
        f->m_def.filter.groupIndex = 1; // everything collides
        f->SetBoxShape(20.0f, 1.0f);
        auto make = [&](int k, int object, float x, float y)
        {
            CInstance* i = Add(x, y, object);
            g_eventNames[i] = k;
            w->BindFixture(f, i, 0, 0);
        };
        make(0, 1, 0, 100);
        f->m_def.density = 1;
        for (int k = 1; k <= 12; ++k)
        {
            if (k % 3 == 0)
                f->SetCircleShape(0.6f);
            else
                f->SetBoxShape(0.5f, 0.5f);
            make(k, k % 3 == 1 ? 2 : 0, -60.0f + 10.0f * (float)k, 90.0f - 3.0f * (float)(k % 4));
        }
        Fixture_Delete(f->m_id);
    }

    size_t events = 0;
    bool reparented = false;
    for (int frame = 0; frame < 40; ++frame)
    {
        std::vector<std::string> logs[2];
        for (int side = 0; side < 2; ++side)
        {
            CPhysicsWorldB2* w = side == 0 ? m_world : second;
            for (int i = 0; i < 2; ++i)
                w->World()->Step(1.0f / 60.0f, 10, 10);
            Object_Find(2)->SetParentIndex(-1);
            Object_Find(2)->SetParentObject(nullptr);
            g_eventWorld = w;
            g_eventLog.clear();
            if (side == 0)
                w->RaiseCollisionEvents();
            else
            {
                PhysicsContact r;
                while (w->PopContact(&r))
                {
                    if (r.fixtureA == nullptr || r.fixtureB == nullptr) continue;
                    auto* a = reinterpret_cast<CInstance*>(r.fixtureA->GetBody()->GetUserData().pointer);
                    auto* b = reinterpret_cast<CInstance*>(r.fixtureB->GetBody()->GetUserData().pointer);
                    if (a == nullptr || b == nullptr) continue;
                    w->m_currentContact = &r;
                    PerformEvent_Instance(a, b, EVENT_COLLISION, b->i_objindex);
                    if (r.fixtureA != nullptr && r.fixtureB != nullptr)
                        PerformEvent_Instance(b, a, EVENT_COLLISION, a->i_objindex);
                    w->m_currentContact = nullptr;
                }
            }
            logs[side] = g_eventLog;
        }
        ASSERT_EQ(logs[0], logs[1]) << "frame " << frame;
        events += logs[0].size();
        reparented = reparented || std::find(logs[0].begin(), logs[0].end(), "reparent") != logs[0].end();
    }
    EXPECT_GT(events, 100u);
    EXPECT_TRUE(reparented);
    delete second;
    Object_FreeAll();
}

TEST_F(PhysicsWorld, CategoriesLinkPartnersAndTheThirtyThirdIsRefused)
{
    // Every object 0..32 has a collision event with itself; 0 also with 1.
    std::vector<CollisionPair> pairs;
    for (int i = 0; i < 33; ++i)
        pairs.push_back({i, i, nullptr, nullptr});
    pairs.push_back({0, 1, nullptr, nullptr});
    CollisionPairList saved = g_CollisionPairs;
    g_CollisionPairs.pairs = pairs.data();
    g_CollisionPairs.count = (int)pairs.size();
    ScopedMessages messages;
    for (int i = 0; i < 32; ++i)
        EXPECT_EQ(m_world->AssignCategory(i), i);
    EXPECT_EQ(m_world->m_categories[0].maskBits, 0x3u);
    EXPECT_EQ(m_world->m_categories[1].maskBits, 0x3u);
    EXPECT_EQ(m_world->m_categories[5].maskBits, 0x20u);
    EXPECT_EQ(m_world->AssignCategory(32), -1);
    EXPECT_EQ(messages.Count("Unable to assign a collision category for object"), 1);
    // An object without collision events has no category.
    EXPECT_EQ(m_world->AssignCategory(40), -1);
    EXPECT_EQ(messages.Count("Unable to assign a collision category for object"), 1);
    g_CollisionPairs = saved;

    // The 32-bit words decide, not Box2D's 16-bit ones.
    CRunnerContactFilter filter;
    CInstance* a = Add(0, 0);
    CInstance* b = Add(0, 0);
    b2Fixture* fa = Box(a, 5, 1)->m_body->GetFixtureList();
    b2Fixture* fb = Box(b, 5, 1)->m_body->GetFixtureList();
    b2Filter none;
    none.groupIndex = 0;
    fa->SetFilterData(none);
    fb->SetFilterData(none);
    PhysicsFixture_SetCategory(fa, 1u << 31, 1u << 20);
    PhysicsFixture_SetCategory(fb, 1u << 20, 1u << 31);
    EXPECT_TRUE(filter.ShouldCollide(fa, fb));
    PhysicsFixture_SetCategory(fb, 1u << 20, 1u << 30);
    EXPECT_FALSE(filter.ShouldCollide(fa, fb));
}

TEST_F(PhysicsWorld, ChildrenWithTheirParentsPairsShareItsCategory)
{
    // Objects 1 and 2 are children of 0; 0 (and so 1) collides with 3, and 2
    // also with itself.
    Object_Init();
    for (int i = 0; i < 4; ++i)
        Object_Add();
    for (int child : {1, 2})
    {
        Object_Find(child)->SetParentIndex(0);
        Object_Find(child)->SetParentObject(Object_Find(0));
    }
    std::vector<CollisionPair> pairs = {{0, 3, nullptr, nullptr},
                                        {1, 3, nullptr, nullptr},
                                        {2, 3, nullptr, nullptr},
                                        {2, 2, nullptr, nullptr}};
    CollisionPairList saved = g_CollisionPairs;
    g_CollisionPairs.pairs = pairs.data();
    g_CollisionPairs.count = (int)pairs.size();
    const int child = m_world->AssignCategory(1);
    EXPECT_EQ(m_world->m_categories[child].objectIndex, 0);
    EXPECT_EQ(m_world->AssignCategory(0), child);
    const int own = m_world->AssignCategory(2);
    EXPECT_NE(own, child);
    EXPECT_EQ(m_world->m_categories[own].objectIndex, 2);
    // 3 links with both when it gets its own slot.
    const int other = m_world->AssignCategory(3);
    EXPECT_EQ(m_world->m_categories[other].maskBits,
              m_world->m_categories[child].categoryBits | m_world->m_categories[own].categoryBits);
    EXPECT_NE(m_world->m_categories[own].maskBits & m_world->m_categories[other].categoryBits, 0u);
    g_CollisionPairs = saved;
    Object_FreeAll();
}

namespace
{
// The broad phase's buffer of proxies to pair in the next step, read through
// its private members: it shows which fixtures were created or had their
// filter changed, in order.
struct MoveBufferTag
{
    using Type = int32* b2BroadPhase::*;
    friend Type BroadPhaseMember(MoveBufferTag);
};
struct MoveCountTag
{
    using Type = int32 b2BroadPhase::*;
    friend Type BroadPhaseMember(MoveCountTag);
};
template <typename Tag, typename Tag::Type Member> struct BroadPhaseAccess
{
    friend typename Tag::Type BroadPhaseMember(Tag) { return Member; }
};
template struct BroadPhaseAccess<MoveBufferTag, &b2BroadPhase::m_moveBuffer>;
template struct BroadPhaseAccess<MoveCountTag, &b2BroadPhase::m_moveCount>;

b2BroadPhase& BroadPhase(b2World* world)
{
    return const_cast<b2ContactManager&>(world->GetContactManager()).m_broadPhase;
}

// The fixtures the broad phase was told of since entry `from`.
std::vector<const b2Fixture*> MovedSince(b2World* world, int from)
{
    b2BroadPhase& bp = BroadPhase(world);
    std::vector<const b2Fixture*> out;
    for (int i = from; i < bp.*BroadPhaseMember(MoveCountTag()); ++i)
    {
        const int proxy = (bp.*BroadPhaseMember(MoveBufferTag()))[i];
        out.push_back(proxy < 0 ? nullptr : static_cast<b2FixtureProxy*>(bp.GetUserData(proxy))->fixture);
    }
    return out;
}
} // namespace

// Category filters after each of a table of binds (new bodies and further
// fixtures), category changes and deletions are those a walk over every body
// at each new body gives: after a new body every body of an object with a
// slot has its slot's filter on every fixture, at other times nothing but the
// new fixtures changes; and the broad phase hears of the changed fixtures in
// the walk's order (Box2D's body list, then each body's fixture list).
TEST_F(PhysicsWorld, CategoryFiltersAreThoseAWalkOverEveryBodyGives)
{
    // 1 is a child of 0 with as many pairs, so it shares 0's slot; 0 and 1
    // collide with 2, 2 with itself, 3 with 4; 5 has no collision events.
    Object_Init();
    for (int i = 0; i < 6; ++i)
        Object_Add();
    auto setParent = [](int child, int parent)
    {
        Object_Find(child)->SetParentIndex(parent);
        Object_Find(child)->SetParentObject(parent >= 0 ? Object_Find(parent) : nullptr);
    };
    setParent(1, 0);
    std::vector<CollisionPair> pairs = {{0, 2, nullptr, nullptr},
                                        {1, 2, nullptr, nullptr},
                                        {2, 2, nullptr, nullptr},
                                        {3, 4, nullptr, nullptr}};
    CollisionPairList saved = g_CollisionPairs;
    g_CollisionPairs.pairs = pairs.data();
    g_CollisionPairs.count = (int)pairs.size();

    CPhysicsFixture* f = Fixture_Create();
    f->SetBoxShape(0.5f, 0.5f);
    f->m_def.density = 1;
    b2World* w = m_world->World();
    std::vector<CInstance*> made(10, nullptr);
    struct Step
    {
        char op; // 'b' bind to instance a of object b, 'p' object a's parent becomes b, 'd' delete a's body
        int a, b;
    };
    const Step steps[] = {
        {'b', 0, 2}, // slot of 2, linked to itself
        {'b', 1, 5}, // no slot
        {'b', 2, 0}, // slot of 0: 2's mask grows, so instance 0 is filtered again
        {'b', 3, 1}, // 0's slot
        {'b', 4, 3}, // slot of 3, no partner yet
        {'b', 2, 0}, // a further fixture with its body's filter
        {'p', 1, -1},
        {'b', 3, 1}, // 1 now has a slot of its own: a fixture with another filter, and 2's mask
                     // grows
        {'b', 1, 5}, // a further fixture without a slot
        {'b', 5, 4}, // slot of 4: 3's mask grows; instance 3's new fixture goes back to its body's filter
        {'b', 3, 1}, // another fixture with another filter,
        {'d', 3, 0}, // and its body deleted before a new body
        {'b', 6, 2}, // nothing changed
        {'b', 7, 5},
        {'d', 0, 0},
        {'p', 1, 0},
        {'b', 8, 1}, // 0's slot again
        {'b', 9, 4},
    };
    int stepNumber = 0;
    for (const Step& step : steps)
    {
        SCOPED_TRACE(stepNumber++);
        std::map<const b2Fixture*, uintptr_t> before;
        for (b2Body* b = w->GetBodyList(); b != nullptr; b = b->GetNext())
            for (b2Fixture* x = b->GetFixtureList(); x != nullptr; x = x->GetNext())
                before[x] = x->GetUserData().pointer;
        const int from = BroadPhase(w).*BroadPhaseMember(MoveCountTag());
        bool newBody = false;
        std::vector<const b2Fixture*> created;
        if (step.op == 'b')
        {
            if (made[(size_t)step.a] == nullptr) made[(size_t)step.a] = Add((float)step.a * 30.0f, 0, step.b);
            CInstance* i = made[(size_t)step.a];
            newBody = Physics_Object(i) == nullptr;
            ASSERT_GE(m_world->BindFixture(f, i, 0, 0), 0);
            created.push_back(Physics_Object(i)->m_body->GetFixtureList());
        }
        else if (step.op == 'p')
            setParent(step.a, step.b);
        else
        {
            delete made[(size_t)step.a]->i_physicsbody;
            made[(size_t)step.a]->i_physicsbody = nullptr;
        }

        // The filters the walk leaves, and the fixtures it changes in order.
        std::vector<const b2Fixture*> expected = created;
        for (b2Body* b = w->GetBodyList(); b != nullptr; b = b->GetNext())
        {
            CPhysicsObjectB2* o = Physics_Object(reinterpret_cast<CInstance*>(b->GetUserData().pointer));
            const bool walked = newBody && o->m_category >= 0;
            for (b2Fixture* x = b->GetFixtureList(); x != nullptr; x = x->GetNext())
            {
                if (std::find(created.begin(), created.end(), x) != created.end()) continue;
                const PhysicsCategory& c = m_world->m_categories[walked ? o->m_category : 0];
                const uintptr_t want =
                    walked ? PhysicsFixture_FilterWord(c.categoryBits, c.maskBits) : before[x];
                EXPECT_EQ(x->GetUserData().pointer, want) << "fixture of instance " << o->m_instance->i_id;
                if (want != before[x]) expected.push_back(x);
            }
        }
        EXPECT_EQ(MovedSince(w, from), expected);
    }
    Fixture_Delete(f->m_id);
    g_CollisionPairs = saved;
    Object_FreeAll();
}

TEST_F(PhysicsWorld, FixtureTemplates)
{
    CPhysicsFixture* f = Fixture_Create();
    CPhysicsFixture* g = Fixture_Create();
    EXPECT_EQ(g->m_id, f->m_id + 1);
    const int gid = g->m_id;
    EXPECT_TRUE(Fixture_Delete(gid));
    EXPECT_FALSE(Fixture_Delete(gid));
    EXPECT_EQ(Fixture_Create()->m_id, gid + 1);

    ScopedMessages messages;
    // Clockwise on screen: accepted; anti-clockwise fails at the third point.
    f->SetPolygonShape();
    for (b2Vec2 p : {b2Vec2(0, 0), b2Vec2(1, 0), b2Vec2(1, 1), b2Vec2(0, 1)})
        EXPECT_TRUE(f->AddPoint(p.x, p.y));
    f->SetPolygonShape();
    EXPECT_TRUE(f->AddPoint(0, 0));
    EXPECT_TRUE(f->AddPoint(0, 1));
    EXPECT_FALSE(f->AddPoint(1, 1));
    EXPECT_EQ(messages.Count("is concave or ordered anti-clockwise"), 1);
    // A ninth point is refused and changes nothing.
    f->SetPolygonShape();
    for (int i = 0; i < 8; ++i)
    {
        const float a = -2.0f * kPhysicsPi * (float)i / 8.0f;
        EXPECT_TRUE(f->AddPoint(std::cos(a), -std::sin(a))) << i;
    }
    EXPECT_FALSE(f->AddPoint(0.5f, 0.5f));
    EXPECT_EQ(f->m_vertices.size(), 8u);
    // A box has no vertex list; back to a polygon starts empty.
    f->SetBoxShape(1, 1);
    EXPECT_FALSE(f->AddPoint(0, 0));
    f->SetPolygonShape();
    EXPECT_TRUE(f->m_vertices.empty());
    // A chain grows 8, 12, 18, 27.
    f->SetChainShape(false);
    std::vector<int> capacities;
    for (int i = 0; i < 20; ++i)
    {
        EXPECT_TRUE(f->AddPoint((float)i, (float)(i % 2)));
        if (capacities.empty() || capacities.back() != f->m_vertexCapacity)
            capacities.push_back(f->m_vertexCapacity);
    }
    EXPECT_EQ(capacities, (std::vector<int>{8, 12, 18, 27}));
    // The chain is built again at every bind, as one fixture index over its
    // nineteen edges.
    EXPECT_EQ(m_world->BindFixture(f, Add(0, 0), 0, 0), 0);
    CInstance* chained = Add(0, 0);
    EXPECT_EQ(m_world->BindFixture(f, chained, 0, 0), 0);
    EXPECT_EQ(f->m_chainPoints.size(), 20u);
    EXPECT_EQ(Physics_Object(chained)->m_body->GetFixtureList() != nullptr, true);
    int edges = 0;
    for (b2Fixture* e = Physics_Object(chained)->m_body->GetFixtureList(); e != nullptr; e = e->GetNext())
        edges += e->GetType() == b2Shape::e_edge ? 1 : 0;
    EXPECT_EQ(edges, 19);
    EXPECT_EQ(Physics_Object(chained)->m_fixtures.size(), 1u);
    Fixture_Delete(f->m_id);
}

TEST_F(PhysicsWorld, ShapesBox2DWouldRefuseAreRefusedAtTheBind)
{
    ScopedMessages messages;
    struct Case
    {
        const char* what;
        void (*make)(CPhysicsFixture*);
    };
    const Case cases[] = {
        {"collinear polygon",
         [](CPhysicsFixture* f)
         {
             f->SetPolygonShape();
             f->m_vertices = {b2Vec2(0, 0), b2Vec2(1, 0), b2Vec2(2, 0)};
         }},
        {"polygon of coincident points",
         [](CPhysicsFixture* f)
         {
             f->SetPolygonShape();
             f->m_vertices = {b2Vec2(0, 0), b2Vec2(0, 0), b2Vec2(1, 1)};
         }},
        {"one-point chain",
         [](CPhysicsFixture* f)
         {
             f->SetChainShape(false);
             f->AddPoint(0, 0);
         }},
        {"two-point loop",
         [](CPhysicsFixture* f)
         {
             f->SetChainShape(true);
             f->AddPoint(0, 0);
             f->AddPoint(1, 0);
         }},
        {"chain of one point given twice",
         [](CPhysicsFixture* f)
         {
             f->SetChainShape(false);
             f->AddPoint(1, 1);
             f->AddPoint(1, 1);
         }},
        {"zero-length edge", [](CPhysicsFixture* f) { f->SetEdgeShape(1, 1, 1, 1); }},
        {"box of no size", [](CPhysicsFixture* f) { f->SetBoxShape(0, 1); }},
        {"NaN radius", [](CPhysicsFixture* f) { f->SetCircleShape(std::nanf("")); }},
        {"NaN vertex", [](CPhysicsFixture* f) { f->SetEdgeShape(0, 0, std::nanf(""), 1); }},
    };
    for (const Case& c : cases)
    {
        CPhysicsFixture* f = Fixture_Create();
        f->m_def.density = 1;
        c.make(f);
        CInstance* i = Add(0, 0);
        EXPECT_EQ(m_world->BindFixture(f, i, 0, 0), -1) << c.what;
        EXPECT_EQ(i->i_physicsbody, nullptr) << c.what;
        Fixture_Delete(f->m_id);
    }
    // Negative material values are clamped, not passed on.
    CPhysicsFixture* f = Fixture_Create();
    f->SetCircleShape(1);
    f->m_def.density = -1;
    f->m_def.friction = std::nanf("");
    f->m_linearDamping = -2;
    CInstance* i = Add(0, 0);
    EXPECT_EQ(m_world->BindFixture(f, i, 0, 0), 0);
    EXPECT_EQ(Physics_Object(i)->m_body->GetType(), b2_staticBody);
    EXPECT_EQ(Physics_Object(i)->m_body->GetLinearDamping(), 0.0f);
    Fixture_Delete(f->m_id);
}

TEST_F(PhysicsWorld, JointsFromScripts)
{
    ScopedMessages messages;
    CInstance* a = Add(0, 0);
    CInstance* b = Add(100, 0);
    Box(a, 5, 0);
    Box(b, 5, 1);
    const double ia = a->i_id, ib = b->i_id;

    const double rev = Call("physics_joint_revolute_create", a, {ia, ib, 50, 0, -45, 45, 1, 0, 0, 0, 0});
    ASSERT_GT(rev, 0);
    CPhysicsJoint* r = Joint_Find((int)rev);
    EXPECT_FLOAT_EQ(static_cast<b2RevoluteJoint*>(r->joint)->GetLowerLimit(), -kPhysicsPi / 4);
    EXPECT_FLOAT_EQ(static_cast<b2RevoluteJoint*>(r->joint)->GetUpperLimit(), kPhysicsPi / 4);
    EXPECT_NEAR(Call("physics_joint_get_value", a, {rev, 19}), -45, 1e-4);

    const double weld = Call("physics_joint_weld_create", a, {ia, ib, 50, 0, 90, 0, 0, 0});
    EXPECT_FLOAT_EQ(Call("physics_joint_get_value", a, {weld, 8}), -kPhysicsPi / 2);

    const double dist = Call("physics_joint_distance_create", a, {ia, ib, 0, 0, 100, 0, 0});
    EXPECT_NEAR(Call("physics_joint_get_value", a, {dist, 15}), 10, 1e-5);
    Call("physics_joint_set_value", a, {dist, 15, 2});
    EXPECT_NEAR(Call("physics_joint_get_value", a, {dist, 15}), 2, 1e-6);

    const double rope = Call("physics_joint_rope_create", a, {ia, ib, 0, 0, 100, 0, 300, 0});
    EXPECT_EQ(Call("physics_joint_get_value", a, {rope, 7}), 0);
    EXPECT_NEAR(Call("physics_joint_get_value", a, {rope, 22}), 30, 1e-5);

    // A gear needs two revolute or prismatic joints.
    const int before = Joint_Count();
    EXPECT_EQ(Call("physics_joint_gear_create", a, {ia, ib, rev, dist, 1}), -1);
    EXPECT_EQ(Joint_Count(), before);
    // One instance on both sides and one joint twice are made all the same.
    const double selfGear = Call("physics_joint_gear_create", a, {ia, ia, rev, rev, 1});
    EXPECT_GT(selfGear, 0);
    Call("physics_joint_delete", a, {selfGear});

    // Limits given in reverse order reach Box2D in order, limit on or off.
    for (double on : {0.0, 1.0})
    {
        const double pri =
            Call("physics_joint_prismatic_create", a, {ia, ib, 0, 0, 1, 0, 10, -10, on, 0, 0, 0, 0});
        ASSERT_GT(pri, 0);
        b2PrismaticJoint* p = static_cast<b2PrismaticJoint*>(Joint_Find((int)pri)->joint);
        EXPECT_FLOAT_EQ(p->GetLowerLimit(), -1.0f);
        EXPECT_FLOAT_EQ(p->GetUpperLimit(), 1.0f);
        Call("physics_joint_delete", a, {pri});
    }
    const double rev2 = Call("physics_joint_revolute_create", a, {ia, ib, 50, 0, 30, -30, 1, 0, 0, 0, 0});
    b2RevoluteJoint* r2 = static_cast<b2RevoluteJoint*>(Joint_Find((int)rev2)->joint);
    EXPECT_FLOAT_EQ(r2->GetLowerLimit(), -kPhysicsPi / 6);
    Call("physics_joint_set_value", a, {rev2, 19, 60}); // above the upper limit: the two swap
    EXPECT_FLOAT_EQ(r2->GetLowerLimit(), kPhysicsPi / 6);
    EXPECT_FLOAT_EQ(r2->GetUpperLimit(), kPhysicsPi / 3);
    Call("physics_joint_delete", a, {rev2});
    EXPECT_EQ(Joint_Count(), before);

    // Values Box2D would stop on are refused with -1.
    EXPECT_EQ(Call("physics_joint_distance_create", a, {ia, ia, 0, 0, 1, 0, 0}), -1);
    EXPECT_EQ(Call("physics_joint_pulley_create", a, {ia, ib, 0, -10, 100, -10, 0, 0, 0, 0, 0, 0}), -1);
    EXPECT_EQ(Call("physics_joint_weld_create", a, {ia, ib, std::nan(""), 0, 0, 0, 0, 0}), -1);
    EXPECT_EQ(Call("physics_joint_revolute_create", a, {ia, 123456, 0, 0, 0, 0, 0, 0, 0, 0, 0}), -1);
    EXPECT_EQ(messages.Count("Unable to find instance: 123456"), 1);
    EXPECT_EQ(Joint_Count(), before);

    // Unknown ids: a message, no effect.
    EXPECT_EQ(Call("physics_joint_get_value", a, {999999, 0}), 0);
    EXPECT_EQ(messages.Count("A joint does not exist"), 1);
    Call("physics_joint_delete", a, {999999});
    Call("physics_joint_delete", a, {rope});
    EXPECT_EQ(Joint_Find((int)rope), nullptr);
}

TEST_F(PhysicsWorld, TeardownTakesGearJointsAndJointRecordsWithIt)
{
    CInstance* ground = Add(0, 0);
    CInstance* w1 = Add(100, 0);
    CInstance* w2 = Add(200, 0);
    Box(ground, 5, 0);
    Box(w1, 5, 1);
    Box(w2, 5, 1);
    CPhysicsObjectB2* g = Physics_Object(ground);
    CPhysicsObjectB2* o1 = Physics_Object(w1);
    CPhysicsObjectB2* o2 = Physics_Object(w2);
    const int base = Joint_Count();
    int r1 = Physics_CreateRevoluteJoint(m_world, g, o1, b2Vec2(10, 0), 0, 0, false, 0, 0, false, false);
    int r2 = Physics_CreateRevoluteJoint(m_world, g, o2, b2Vec2(20, 0), 0, 0, false, 0, 0, false, false);
    int gear = Physics_CreateGearJoint(m_world, o1, o2, Joint_Find(r1), Joint_Find(r2), 2.0f);
    ASSERT_GT(gear, 0);
    EXPECT_EQ(Joint_Count(), base + 3);

    // Deleting a revolute joint under a gear joint takes the gear first.
    o1->ApplyAngularImpulse(5);
    Call("physics_joint_delete", ground, {(double)r1});
    EXPECT_EQ(Joint_Find(gear), nullptr);
    EXPECT_EQ(Joint_Count(), base + 1);
    for (int i = 0; i < 60; ++i)
        m_world->Update(30, false);

    // Rebuilding a body with joints (instance_change) leaves no record behind.
    r1 = Physics_CreateRevoluteJoint(m_world, g, o1, b2Vec2(10, 0), 0, 0, false, 0, 0, false, false);
    gear = Physics_CreateGearJoint(m_world, o1, o2, Joint_Find(r1), Joint_Find(r2), 1.0f);
    delete ground->i_physicsbody; // the ground carries both revolute joints
    ground->i_physicsbody = nullptr;
    EXPECT_EQ(Joint_Count(), base);
    for (int i = 0; i < 60; ++i)
        m_world->Update(30, false);

    // A world freed while instances hold bodies leaves them none.
    Physics_CreateDistanceJoint(m_world, o1, o2, b2Vec2(10, 0), b2Vec2(20, 0), false);
    m_room->m_pPhysicsWorld = nullptr;
    delete m_world;
    m_world = nullptr;
    EXPECT_EQ(w1->i_physicsbody, nullptr);
    EXPECT_EQ(w2->i_physicsbody, nullptr);
    EXPECT_EQ(Joint_Count(), base);
}

// Reaction and motor figures are read with 1 / update speed as the inverse
// time step (the impulse divided by the update speed), as games tuned to them
// expect; pinned here.
TEST_F(PhysicsWorld, JointReactionIsReadWithTheInverseOfTheUpdateSpeed)
{
    CInstance* a = Add(0, 0);
    CInstance* b = Add(0, 50);
    Box(a, 5, 0);
    Box(b, 5, 1);
    m_world->SetGravity(0, 10);
    const double id =
        Call("physics_joint_distance_create", a, {(double)a->i_id, (double)b->i_id, 0, 0, 0, 50, 0});
    for (int i = 0; i < 30; ++i)
        m_world->Update(30, false);
    CPhysicsJoint* j = Joint_Find((int)id);
    const double got = Call("physics_joint_get_value", a, {id, 5});
    EXPECT_FLOAT_EQ((float)got, j->joint->GetReactionForce(1.0f / 30.0f).y);
    // The body's weight is 10 N (1 kg at 10 m/s2) and the figure is that / 30^2.
    EXPECT_NEAR(std::fabs(got), 10.0 / 900.0, 1e-4);
}

TEST_F(PhysicsWorld, ScriptArgumentsThatAreNotNumbersNeverReachTheBody)
{
    ScopedMessages messages;
    CInstance* inst = Add(0, 0);
    CPhysicsObjectB2* o = Box(inst, 5, 1);
    const double nan = std::nan("");
    Call("physics_apply_force", inst, {0, 0, nan, 0});
    Call("physics_apply_impulse", inst, {nan, 0, 1, 0});
    Call("physics_apply_torque", inst, {INFINITY});
    Call("physics_mass_properties", inst, {1, 0, 0, nan});
    Call("physics_world_gravity", inst, {nan, 10});
    // An inertia Box2D cannot take (below m * d^2 about the origin) is refused.
    Call("physics_mass_properties", inst, {1, 100, 0, 0.5});
    for (int i = 0; i < 10; ++i)
        m_world->Update(30, false);
    EXPECT_TRUE(o->m_body->GetPosition().IsValid());
    EXPECT_TRUE(std::isfinite(o->m_body->GetAngularVelocity()));
    EXPECT_EQ(m_world->GetGravity().y, 10.0f);
    EXPECT_EQ(messages.Count("is not a finite number"), 5);
    EXPECT_EQ(messages.Count("physics_mass_properties: the inertia"), 1);

    // Beyond the float range, and pushes that would make a tiny body's speed
    // infinite: refused with a line, no position lost.
    Call("physics_apply_impulse", inst, {0, 0, 1e39, 0});
    Call("physics_apply_torque", inst, {-1e39});
    EXPECT_EQ(messages.Count("is out of range"), 2);
    CInstance* tiny = Add(50, 0);
    CPhysicsFixture* t = Fixture_Create();
    t->SetBoxShape(1e-5f, 1e-5f);
    t->m_def.density = 1;
    ASSERT_EQ(m_world->BindFixture(t, tiny, 0, 0), 0);
    Fixture_Delete(t->m_id);
    Call("physics_apply_impulse", tiny, {50, 0, 3e38, 0});
    Call("physics_apply_force", tiny, {60, 0, 0, 3e38});
    Call("physics_apply_angular_impulse", tiny, {3e38});
    EXPECT_EQ(messages.Count("the push would take the body's speed out of range"), 3);
    Physics_Object(tiny)->SetLinearVelocity(INFINITY, 0);
    EXPECT_EQ(messages.Count("The physics body's velocity was left as it was"), 1);
    for (int i = 0; i < 10; ++i)
        m_world->Update(30, false);
    EXPECT_TRUE(o->m_body->GetPosition().IsValid());
    EXPECT_TRUE(Physics_Object(tiny)->m_body->GetPosition().IsValid());
    EXPECT_TRUE(std::isfinite(tiny->i_x) && std::isfinite(tiny->i_y));

    // Finite values whose products overflow: a spring's stiffness, a body's weight.
    const double ids[2] = {(double)inst->i_id, (double)tiny->i_id};
    EXPECT_EQ(Call("physics_joint_weld_create", inst, {ids[0], ids[1], 0, 0, 0, 3e38, 1, 0}), -1);
    const double weld = Call("physics_joint_weld_create", inst, {ids[0], ids[1], 0, 0, 0, 2, 1, 0});
    Call("physics_joint_set_value", inst, {weld, 18, 3e38});
    EXPECT_EQ(Call("physics_joint_get_value", inst, {weld, 18}), 2);
    Call("physics_world_gravity", inst, {0, 3e38});
    EXPECT_EQ(m_world->GetGravity().y, 10.0f);
    EXPECT_EQ(messages.Count("the frequency is out of range"), 1);
    EXPECT_EQ(messages.Count("the spring would be out of range"), 1);
    EXPECT_EQ(messages.Count("the gravity is out of range"), 1);

    // Fixture functions with unknown ids or without a world.
    EXPECT_EQ(Call("physics_fixture_bind", inst, {987654, -1}), -1);
    EXPECT_EQ(messages.Count("The physics fixture does not exist"), 1);
    const double f = Call("physics_fixture_create", inst, {});
    m_room->m_pPhysicsWorld = nullptr;
    Call("physics_fixture_set_circle_shape", inst, {f, 10});
    EXPECT_EQ(Fixture_Find((int)f)->m_shape, nullptr);
    EXPECT_EQ(Call("physics_fixture_bind", inst, {f, -1}), -1);
    EXPECT_EQ(messages.Count("Cannot bind a fixture if no physics world exists for the current room"), 1);
    EXPECT_EQ(Call("physics_get_density", Add(0, 0), {0}), -1);
    m_room->m_pPhysicsWorld = m_world;
    EXPECT_EQ(Call("physics_get_density", inst, {7}), 0);
    Call("physics_fixture_delete", inst, {f});
}

// Boxes and polygons far below Box2D's area check are made, weigh what
// Box2D's arithmetic gives, and fall like any body: as the first fixture at
// two scales, as a second fixture on a live body, and as a polygon of points.
TEST_F(PhysicsWorld, TinyFixturesAreMadeAndFall)
{
    ScopedMessages messages;
    struct Case
    {
        const char* what;
        float scale;
        bool onLiveBody, polygon;
    };
    const Case cases[] = {
        {"box at scale 0.1", 0.1f, false, false},
        {"box at scale 0.01", 0.01f, false, false},
        {"box on a live body", 0.1f, true, false},
        {"polygon at scale 0.1", 0.1f, false, true},
    };
    for (const Case& c : cases)
    {
        m_world->m_pixelToMetre = c.scale;
        CInstance* i = Add(100, 100);
        const double id = i->i_id;
        if (c.onLiveBody) Box(i, 5, 1);
        const double f = Call("physics_fixture_create", i, {});
        if (c.polygon)
        {
            Call("physics_fixture_set_polygon_shape", i, {f});
            for (b2Vec2 p : {b2Vec2(0, 0), b2Vec2(0.002f, 0), b2Vec2(0.002f, 0.001f)})
                Call("physics_fixture_add_point", i, {f, p.x, p.y});
        }
        else
            Call("physics_fixture_set_box_shape", i, {f, 0.001, 0.001});
        Call("physics_fixture_set_density", i, {f, 1});
        Call("physics_fixture_set_collision_group", i, {f, 1});
        const double index = Call("physics_fixture_bind", i, {f, id});
        EXPECT_EQ(index, c.onLiveBody ? 1 : 0) << c.what;
        Call("physics_fixture_delete", i, {f});
        CPhysicsObjectB2* o = Physics_Object(i);
        ASSERT_NE(o, nullptr) << c.what;
        EXPECT_EQ(o->m_body->GetType(), b2_dynamicBody) << c.what;
        // Mass as Box2D's own triangle sum gives it for a box: 4 hw hh.
        const float h = 0.001f * c.scale;
        const float expected = c.polygon ? 0.5f * (0.002f * c.scale) * h : 4.0f * h * h;
        b2MassData md;
        ASSERT_NE(o->FindFixture((int)index), nullptr) << c.what;
        o->FindFixture((int)index)->GetMassData(&md);
        EXPECT_NEAR(md.mass, expected, expected * 1e-4f) << c.what;
        for (int k = 0; k < 10; ++k)
            m_world->Update(30, false);
        EXPECT_TRUE(o->m_body->GetPosition().IsValid()) << c.what;
        EXPECT_GT(i->i_y, 101.0f) << c.what;
    }
    EXPECT_EQ(messages.Count("ERROR"), 0) << messages.console.text;
}

// Polygons of ordinary size are built and weighed exactly as Box2D does it.
TEST(PhysicsPolygon, OrdinaryPolygonsAreBuiltAndWeighedAsBox2DDoes)
{
    const std::vector<std::vector<b2Vec2>> polygons = {
        {{0, 0}, {1, 0}, {1, 1}, {0, 1}},
        {{0, 1}, {1, 1}, {1, 0}, {0, 0}},
        {{3.1f, -2}, {5, 0.5f}, {4, 3}, {1.5f, 2.2f}, {1, -0.7f}},
        {{10, 10}, {10.3f, 10.01f}, {10.2f, 10.4f}},
        {{-40, 7}, {-38, 6}, {-36, 7}, {-35, 9}, {-36, 11}, {-38, 12}, {-40, 11}, {-41, 9}},
        {{0, 0}, {0.001f, 0}, {1, 0}, {1, 1}}, // a point closer than the weld distance
    };
    for (size_t k = 0; k < polygons.size(); ++k)
    {
        const std::vector<b2Vec2>& p = polygons[k];
        b2PolygonShape theirs;
        theirs.Set(p.data(), (int32)p.size());
        PhysicsPolygonShape ours;
        ASSERT_TRUE(Physics_BuildPolygon(&ours, p.data(), (int)p.size())) << k;
        ASSERT_EQ(ours.m_count, theirs.m_count) << k;
        EXPECT_EQ(std::memcmp(ours.m_vertices, theirs.m_vertices, sizeof(b2Vec2) * (size_t)ours.m_count), 0)
            << k;
        EXPECT_EQ(std::memcmp(ours.m_normals, theirs.m_normals, sizeof(b2Vec2) * (size_t)ours.m_count), 0)
            << k;
        EXPECT_EQ(std::memcmp(&ours.m_centroid, &theirs.m_centroid, sizeof(b2Vec2)), 0) << k;
        b2MassData a, b;
        ours.ComputeMass(&a, 2.5f);
        theirs.ComputeMass(&b, 2.5f);
        EXPECT_EQ(a.mass, b.mass) << k;
        EXPECT_EQ(a.I, b.I) << k;
        EXPECT_EQ(std::memcmp(&a.center, &b.center, sizeof(b2Vec2)), 0) << k;
    }
    // Points in a line make no polygon.
    const b2Vec2 line[] = {{0, 0}, {1, 1}, {2, 2}};
    b2PolygonShape none;
    EXPECT_FALSE(Physics_BuildPolygon(&none, line, 3));
}

// A gear joint is made over joints whose second body is static or kinematic,
// as Box2D's arithmetic allows, and couples the wheels it can reach.
TEST_F(PhysicsWorld, GearJointsOverStaticAndKinematicBodies)
{
    ScopedMessages messages;
    m_world->SetGravity(0, 0);
    CInstance* ground = Add(0, 0);
    CInstance* w1 = Add(100, 0);
    CInstance* w2 = Add(200, 0);
    CInstance* slider = Add(300, 0);
    Box(ground, 5, 0);
    Box(w1, 5, 1);
    Box(w2, 5, 1);
    Box(slider, 5, 1);
    const double g = ground->i_id, a = w1->i_id, b = w2->i_id, s = slider->i_id;
    const int base = Joint_Count();
    const int bodies = m_world->World()->GetJointCount();
    auto revolute = [&](double i1, double i2, double x) {
        return Call("physics_joint_revolute_create", ground, {i1, i2, x, 0, 0, 0, 0, 0, 0, 0, 0});
    };

    // Both joints drive the static ground: made, though nothing turns it.
    const double r1 = revolute(a, g, 100), r2 = revolute(b, g, 200);
    const double onGround = Call("physics_joint_gear_create", ground, {a, b, r1, r2, 1});
    EXPECT_GT(onGround, 0);
    const double pri =
        Call("physics_joint_prismatic_create", ground, {s, g, 300, 0, 1, 0, -10, 10, 1, 0, 0, 0, 0});
    EXPECT_GT(Call("physics_joint_gear_create", ground, {a, s, r1, pri, 2}), 0);
    for (int k = 0; k < 5; ++k)
        m_world->Update(30, false);
    Call("physics_joint_delete", ground, {r1});
    Call("physics_joint_delete", ground, {r2});
    Call("physics_joint_delete", ground, {pri});
    EXPECT_EQ(Joint_Count(), base);

    // One joint drives the ground, the other a wheel: turning the first wheel
    // turns the second (angle of wheel 2 = angle of wheel 1 / ratio).
    const double j1 = revolute(a, g, 100), j2 = revolute(g, b, 200);
    const double mixed = Call("physics_joint_gear_create", ground, {a, b, j1, j2, 2});
    ASSERT_GT(mixed, 0);
    Physics_Object(w1)->ApplyAngularImpulse(0.5f);
    for (int k = 0; k < 30; ++k)
        m_world->Update(30, false);
    const float t1 = Physics_Object(w1)->m_body->GetAngle(), t2 = Physics_Object(w2)->m_body->GetAngle();
    EXPECT_GT(std::fabs(t1), 0.1f);
    EXPECT_NEAR(t2, t1 / 2, 1e-3f);
    // A disabled wheel is in no island: the gear still steps safely.
    Physics_Object(w1)->SetEnabled(false);
    for (int k = 0; k < 5; ++k)
        m_world->Update(30, false);
    EXPECT_TRUE(Physics_Object(w2)->m_body->GetPosition().IsValid());
    Physics_Object(w1)->SetEnabled(true);
    // Deleting a joint under the gear takes the gear and what it added.
    Call("physics_joint_delete", ground, {j1});
    EXPECT_EQ(Joint_Find((int)mixed), nullptr);
    Call("physics_joint_delete", ground, {j2});
    EXPECT_EQ(m_world->World()->GetJointCount(), bodies);

    // A kinematic driven body.
    CInstance* belt = Add(400, 0);
    CPhysicsFixture* f = Fixture_Create();
    f->SetBoxShape(0.5f, 0.5f);
    f->m_kinematic = true;
    m_world->BindFixture(f, belt, 0, 0);
    Fixture_Delete(f->m_id);
    const double k1 = revolute(a, belt->i_id, 400), k2 = revolute(b, g, 200);
    EXPECT_GT(Call("physics_joint_gear_create", ground, {a, b, k1, k2, 1}), 0);
    for (int k = 0; k < 5; ++k)
        m_world->Update(30, false);
    EXPECT_TRUE(Physics_Object(w1)->m_body->GetPosition().IsValid());
    EXPECT_EQ(messages.Count("ERROR"), 0) << messages.console.text;
}

// A force acts in every step of the frame it was applied in, and is gone
// after it: update speed 60 in a room of speed 30 takes two steps of 1/60 s.
TEST_F(PhysicsWorld, AForceActsInEveryStepOfItsFrame)
{
    m_world->SetGravity(0, 0);
    m_world->m_updateSpeed = 60;
    CInstance* inst = Add(0, 0);
    CPhysicsObjectB2* o = Box(inst, 10, 1);
    Call("physics_apply_force", inst, {0, 0, 10, 0});
    m_world->Update(30, false);
    float v = 0.0f;
    const float h = 1.0f / 60.0f;
    for (int k = 0; k < 2; ++k)
        v += h * (o->m_body->GetMass() > 0 ? 1.0f / o->m_body->GetMass() : 0.0f) * 10.0f;
    EXPECT_FLOAT_EQ(o->m_body->GetLinearVelocity().x, v);
    m_world->Update(30, false);
    EXPECT_FLOAT_EQ(o->m_body->GetLinearVelocity().x, v);
}

// Chains hold bodies from either side, whichever way their points run: a
// ground line drawn both ways, and a closed loop both ways with one box on
// it and one inside it.
TEST_F(PhysicsWorld, ChainsHoldBodiesFromEitherSide)
{
    struct Case
    {
        const char* what;
        bool loop;
        std::vector<b2Vec2> points;
    };
    const Case cases[] = {
        {"ground left to right", false, {{0, 300}, {200, 300}, {400, 300}}},
        {"ground right to left", false, {{400, 300}, {200, 300}, {0, 300}}},
        {"loop clockwise", true, {{0, 100}, {400, 100}, {400, 300}, {0, 300}}},
        {"loop anti-clockwise", true, {{0, 100}, {0, 300}, {400, 300}, {400, 100}}},
    };
    for (const Case& c : cases)
    {
        CInstance* wall = Add(0, 0);
        const double f = Call("physics_fixture_create", wall, {});
        Call("physics_fixture_set_chain_shape", wall, {f, c.loop ? 1.0 : 0.0});
        for (const b2Vec2& p : c.points)
            Call("physics_fixture_add_point", wall, {f, p.x, p.y});
        Call("physics_fixture_set_collision_group", wall, {f, 1});
        ASSERT_EQ(Call("physics_fixture_bind", wall, {f, (double)wall->i_id}), 0) << c.what;
        Call("physics_fixture_delete", wall, {f});
        CInstance* above = Add(200, c.loop ? 50 : 250);
        CInstance* inside = c.loop ? Add(200, 200) : nullptr;
        Box(above, 10, 1);
        if (inside != nullptr) Box(inside, 10, 1);
        for (int k = 0; k < 60; ++k)
            m_world->Update(30, false);
        const float top = c.loop ? 100.0f : 300.0f;
        EXPECT_NEAR(above->i_y, top - 10.0f, 1.0f) << c.what;
        if (inside != nullptr)
        {
            EXPECT_NEAR(inside->i_y, 290.0f, 1.0f) << c.what;
        }
        for (CInstance* i : {wall, above, inside})
            if (i != nullptr)
            {
                delete i->i_physicsbody;
                i->i_physicsbody = nullptr;
            }
    }
}

TEST(PhysicsDebug, ColoursScaleTo255)
{
    EXPECT_EQ(CPhysicsDebugRender::PackColour(b2Color(1, 1, 1)), 0xFFFFFFu);
    EXPECT_EQ(CPhysicsDebugRender::PackColour(b2Color(0.5f, 0, 1)), 0xFF007Fu);
    EXPECT_EQ(CPhysicsDebugRender::PackColour(b2Color(2, -1, 0)), 0x0000FFu);
}
} // namespace
