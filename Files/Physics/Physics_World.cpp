// The physics world of a room: stepping, writing bodies back into instances,
// collision categories, contact records and the collision events they raise,
// and the physics objects of instances.
#include "Physics/Physics_World.h"
#include "Code/Code_Error.h"
#include "Code/Code_Services.h"
#include "Object/Object_Class.h"
#include "Object/Object_Event.h"
#include "Object/Object_Instance.h"
#include "Platform/Platform_Console.h"
#include "Room/Room_Class.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>

namespace
{
bool Finite(float v)
{
    return std::isfinite(v);
}

// The user data holds the instance pointer that BindFixture stored when it made the body; this is
// the way back from a Box2D body to the game.
CInstance* BodyInstance(b2Body* body)
{
    return body != nullptr ? reinterpret_cast<CInstance*>(body->GetUserData().pointer) : nullptr;
}

// Negative values, NaN and both infinities all become 0, so dampings, densities, frictions and
// restitutions pass Box2D's own checks.
float NonNegative(float v)
{
    return std::isfinite(v) && v > 0.0f ? v : 0.0f;
}

// A value for a body's transform or motion that no float holds is refused
// with a line on the console.
bool FiniteOrSay(float a, float b, const char* what)
{
    if (Finite(a) && Finite(b)) return true;
    char message[256];
    std::snprintf(message, sizeof(message),
                  "The physics body's %s was left as it was: the value is out of range", what);
    Error_ShowRuntime(message, false);
    return false;
}
} // namespace

// Tests the mass data a shape would bring before a fixture is made or its density raised. A
// density of 0, below 0 or NaN passes, because such a fixture brings no mass. With a body given,
// what it already has is added in double precision and held under a quarter of the largest float,
// about 8.5e37: a body of mass 5e37 refuses a fixture of 4e37, as the sum of 9e37 is too much.
bool Physics_MassIsSound(const b2Shape* shape, float density, const b2Body* body)
{
    if (shape == nullptr || !(density > 0.0f)) return true;
    b2MassData md;
    shape->ComputeMass(&md, density);
    if (!std::isfinite(md.mass) || !std::isfinite(md.I) || !md.center.IsValid()) return false;
    // The body sums the masses and inertias of all its fixtures.
    constexpr double kRoom = 0.25 * 3.4028234663852886e38;
    const double mass = (double)md.mass + (body != nullptr ? body->GetMass() : 0.0);
    const double inertia = (double)md.I + (body != nullptr ? std::fabs(body->GetInertia()) : 0.0);
    // The products with the centre are made in float; one that overflows to infinity fails the
    // comparison as well.
    return mass < kRoom && inertia < kRoom && std::fabs(md.mass * md.center.x) < kRoom &&
           std::fabs(md.mass * md.center.y) < kRoom;
}

// The downcast holds because both the factory hook and CopySettings make this type. The result is
// null without a current room and also in a room that has no physics world, so callers test it.
CPhysicsWorldB2* Physics_CurrentWorld()
{
    return Run_Room != nullptr ? static_cast<CPhysicsWorldB2*>(Run_Room->m_pPhysicsWorld) : nullptr;
}

CPhysicsObjectB2* Physics_Object(CInstance* instance)
{
    return instance != nullptr ? static_cast<CPhysicsObjectB2*>(instance->i_physicsbody) : nullptr;
}

// ---------------------------------------------------------------------------
// Filters

uintptr_t PhysicsFixture_FilterWord(uint32_t category, uint32_t mask)
{
    // The category goes in the low 32 bits and the mask in the high 32, which needs a 64-bit
    // uintptr_t. Box2D's own filter words have 16 bits, too few for 32 slots. Category 1 << 3 with
    // mask 1 << 5 gives 0x0000002000000008.
    return (uintptr_t)category | ((uintptr_t)mask << 32);
}

void PhysicsFixture_SetCategory(b2Fixture* fixture, uint32_t category, uint32_t mask)
{
    fixture->GetUserData().pointer = PhysicsFixture_FilterWord(category, mask);
    // Refilter marks the fixture's existing contacts to be checked again and has the broad phase
    // look for new pairs. Changing the word alone would leave pairs as the old bits decided them.
    fixture->Refilter();
}

uint32_t PhysicsFixture_Category(const b2Fixture* fixture)
{
    // The cast is there only because GetUserData has no const form; nothing is written.
    return (uint32_t)(const_cast<b2Fixture*>(fixture)->GetUserData().pointer & 0xFFFFFFFFu);
}

uint32_t PhysicsFixture_Mask(const b2Fixture* fixture)
{
    return (uint32_t)(const_cast<b2Fixture*>(fixture)->GetUserData().pointer >> 32);
}

bool CRunnerContactFilter::ShouldCollide(b2Fixture* a, b2Fixture* b)
{
    const b2Filter& fa = a->GetFilterData();
    const b2Filter& fb = b->GetFilterData();
    // Two fixtures of the same nonzero group ignore categories: a positive group collides, a
    // negative one does not.
    if (fa.groupIndex == fb.groupIndex && fa.groupIndex != 0) return fa.groupIndex > 0;
    // Both sides have to accept each other. A fixture without a slot has category 0 and mask 0, so
    // outside a shared positive group it collides with nothing.
    return (PhysicsFixture_Mask(a) & PhysicsFixture_Category(b)) != 0 &&
           (PhysicsFixture_Category(a) & PhysicsFixture_Mask(b)) != 0;
}

// ---------------------------------------------------------------------------
// Contact listener

void CRunnerContactListener::BeginContact(b2Contact* contact)
{
    // Box2D does not solve sensor contacts, so PostSolve never reports them and they are recorded
    // here, once, when the overlap begins. Solid pairs are left to PostSolve, or their first step
    // would be recorded twice.
    if (!contact->GetFixtureA()->IsSensor() && !contact->GetFixtureB()->IsSensor()) return;
    if (m_world->RecordsContacts()) m_world->RecordContact(contact);
}

// Box2D calls this for a solid contact in each step that solves it, so a lasting touch is recorded
// again every frame, and several times in a frame of several steps.
void CRunnerContactListener::PostSolve(b2Contact* contact, const b2ContactImpulse*)
{
    if (m_world->RecordsContacts()) m_world->RecordContact(contact);
}

// ---------------------------------------------------------------------------
// World

CPhysicsWorldB2::CPhysicsWorldB2(float metresPerPixel, int updateSpeed)
    : m_debug(this), m_world(b2Vec2(0.0f, 10.0f)), m_listener(this)
{
    m_particles = std::make_unique<CPhysicsParticles>(&m_world);
    m_particles->SetDestructionListener(&m_groupListener);
    m_pixelToMetre = metresPerPixel;
    m_updateSpeed = updateSpeed;
    m_iterations = 10;
    m_paused = false;
    m_contacts.reserve(10);
    // Box2D keeps plain pointers to the listener, the filter and the debug drawer. They are
    // members of this world, so it must stay at one address for as long as it lives.
    m_world.SetContactListener(&m_listener);
    m_world.SetContactFilter(&m_filter);
    m_world.SetDebugDraw(&m_debug);
    // Forces a script applies act in every step of the frame; they are
    // cleared once, after the last.
    m_world.SetAutoClearForces(false);
}

CPhysicsWorldB2::~CPhysicsWorldB2()
{
    // The particle system was built on a pointer to the b2World, so it ends while that world still
    // stands.
    m_particles.reset();
    m_world.SetContactListener(nullptr);
    // Joint records of this world go first; the bodies and joints themselves
    // go with the b2World. Instances that still hold a physics object of this
    // world lose it, so none can reach the freed body.
    Joint_ForgetWorld(this);
    std::vector<CPhysicsObjectB2*> objects;
    // The list is moved to a local before the loop, so nothing that runs during the deletes can
    // change the vector being walked.
    objects.swap(m_objects);
    for (CPhysicsObjectB2* object : objects)
    {
        // With m_world null the destructor returns at once. Otherwise it would destroy the body by
        // itself and try to leave lists that are being torn down.
        object->m_world = nullptr;
        object->m_body = nullptr;
        if (object->m_instance != nullptr && object->m_instance->i_physicsbody == object)
            object->m_instance->i_physicsbody = nullptr;
        delete object;
    }
}

void CPhysicsWorldB2::SetGravity(float x, float y)
{
    // A value that is not finite leaves the old gravity in place, without a message.
    if (!Finite(x) || !Finite(y)) return;
    m_world.SetGravity(b2Vec2(x, y));
    if (x == 0.0f && y == 0.0f) return;
    // Sleeping bodies are not integrated, so they would stay hanging under the old gravity until
    // something touched them. Zero gravity gives them no reason to move, hence the return above.
    for (b2Body* b = m_world.GetBodyList(); b != nullptr; b = b->GetNext())
        if (b->GetType() == b2_dynamicBody && !b->IsAwake()) b->SetAwake(true);
}

PhysicsVec2 CPhysicsWorldB2::GetGravity() const
{
    b2Vec2 g = m_world.GetGravity();
    return PhysicsVec2{g.x, g.y};
}

// Copies the scale, update speed, iteration count and gravity. Bodies, joints, particles, category
// slots and the paused state are not carried over. The new world belongs to the caller.
CPhysicsWorld* CPhysicsWorldB2::CopySettings() const
{
    CPhysicsWorldB2* copy = new CPhysicsWorldB2(m_pixelToMetre, m_updateSpeed);
    copy->m_iterations = m_iterations;
    copy->m_world.SetGravity(m_world.GetGravity());
    return copy;
}

void CPhysicsWorldB2::CreateObjectBody(CInstance* instance, const PhysicsShapeSpec& spec)
{
    if (instance == nullptr) return;
    // The template takes an id like any other, and is gone after the bind.
    CPhysicsFixture* fixture = Fixture_Create();
    if (spec.kind == PhysicsShapeSpec::Circle)
        fixture->SetCircleShape(spec.radius);
    else if (spec.kind == PhysicsShapeSpec::Polygon)
    {
        fixture->SetPolygonShape();
        for (const PhysicsVec2& p : spec.points)
            fixture->AddPoint(p.x, p.y);
    }
    fixture->m_linearDamping = spec.linearDamping;
    fixture->m_angularDamping = spec.angularDamping;
    fixture->m_def.isSensor = spec.sensor;
    // The group index has 16 bits. A plain cast would wrap 40000 to -25536 and turn a group that
    // collides into one that does not; the clamp gives 32767.
    fixture->m_def.filter.groupIndex = (int16)std::clamp(spec.group, -32768, 32767);
    fixture->m_def.density = spec.density;
    fixture->m_def.restitution = spec.restitution;
    fixture->m_def.friction = spec.friction;
    fixture->m_awake = spec.awake;
    fixture->m_kinematic = spec.kinematic;
    // The template is deleted below whether or not the bind succeeds. Box2D clones the shape when
    // it makes a fixture, so a new body needs nothing from it afterwards.
    BindFixture(fixture, instance, 0.0f, 0.0f);
    Fixture_Delete(fixture->m_id);
}

// ---- stepping ----

void CPhysicsWorldB2::Update(int roomSpeed, bool advancePaths)
{
    // Also keeps the division below away from zero.
    if (roomSpeed <= 0) return;
    // Paths advance even while the world is paused; all that follows, collision events included,
    // waits for the pause to end.
    if (advancePaths) UpdatePaths();
    if (m_paused) return;
    StorePreviousPositions();
    const float dt = m_updateSpeed > 0 ? 1.0f / (float)m_updateSpeed : 0.0f;
    // The number of steps this frame owes, with a fraction for the last one. At 60 updates and a
    // room speed of 40 it is 1.5: one step of 1/60 s, then one of 0.5/60 s, together 1/40 s, the
    // length of the room's frame. An update speed of 0 or less gives no step, but the passes after
    // the loop still run.
    float e = (float)m_updateSpeed / (float)roomSpeed;
    const int iterations = std::max(0, m_iterations);
    while (e > 0.0f)
    {
        float step = e > 1.0f ? dt : e * dt;
        // The particles move first with the same time step, carried by the
        // bodies' motion since the transforms recorded before the last step;
        // their impulses act in the body solve that follows.
        m_particles->Solve(step);
        m_particles->RecordBodyTransforms();
        Physics_GuardGearIslands(&m_world);
        m_world.Step(step, iterations, iterations);
        e -= 1.0f;
    }
    m_world.ClearForces();
    // Instances take their new places before any collision script runs, so scripts see the state
    // after the step. Raising the events here, and not from the listener, also means the world is
    // no longer locked, and a script may destroy bodies, fixtures and joints.
    UpdateInstances();
    RaiseCollisionEvents();
}

void CPhysicsWorldB2::UpdatePaths()
{
    if (Run_Room == nullptr) return;
    for (CInstance* inst = Run_Room->m_Active.m_pFirst; inst != nullptr;)
    {
        // Taken before the event below runs script, so the walk does not depend on what that
        // script does to this instance's links.
        CInstance* next = inst->i_next;
        if (inst->i_pathindex >= 0)
        {
            if (inst->AdvancePath()) PerformEvent_Instance(inst, inst, 7, 8);
            CPhysicsObjectB2* object = Physics_Object(inst);
            // The solver moves dynamic bodies, so only static and kinematic ones are put at the
            // path position. Pixels become metres by multiplying: at a scale of 0.1, x 250 is 25
            // m.
            if (object != nullptr && object->m_body != nullptr && object->m_body->GetType() != b2_dynamicBody)
                object->SetPosition((float)((double)inst->i_x * m_pixelToMetre),
                                    (float)((double)inst->i_y * m_pixelToMetre));
        }
        inst = next;
    }
}

// Every body of the world is the body of one physics object of this list,
// and its user data is that object's instance, whose physics object it is:
// the per-frame passes over the bodies go through the list.

void CPhysicsWorldB2::StorePreviousPositions()
{
    // Runs once a frame before the first step, so the stored values, in metres, are where the
    // frame began. UpdateInstances falls back on them.
    for (CPhysicsObjectB2* object : m_objects)
    {
        if (object->m_body == nullptr) continue;
        const b2Vec2 p = object->m_body->GetPosition();
        object->m_xPrevious = p.x;
        object->m_yPrevious = p.y;
    }
}

void CPhysicsWorldB2::UpdateInstances()
{
    for (CPhysicsObjectB2* object : m_objects)
    {
        b2Body* b = object->m_body;
        if (b == nullptr) continue;
        if (!b->GetPosition().IsValid() || !std::isfinite(b->GetAngle()) ||
            !b->GetLinearVelocity().IsValid() || !std::isfinite(b->GetAngularVelocity()))
        {
            // Nothing a script gives can do this, but a body that lost its
            // numbers goes back to where the frame began, at rest, rather
            // than carry NaN into its instance and its neighbours.
            b2Vec2 back(object->m_xPrevious, object->m_yPrevious);
            // The stored position may itself be unusable; the origin is the last resort.
            if (!back.IsValid()) back.SetZero();
            b->SetTransform(back, std::isfinite(b->GetAngle()) ? b->GetAngle() : 0.0f);
            b->SetLinearVelocity(b2Vec2(0.0f, 0.0f));
            b->SetAngularVelocity(0.0f);
            Error_ShowRuntime("A physics body's position was lost to overflow; it was put back at rest",
                              false);
        }
        CInstance* inst = object->m_instance;
        if (inst == nullptr) continue;
        // The offset is in pixels and turns with the body. It is added here because BindFixture
        // took it off: at scale 0.1 and angle 0, an instance at 120 with offset 20 has its body at
        // (120 - 20) * 0.1 = 10 m, and 10 / 0.1 + 20 gives 120 again.
        float ox = object->m_offsetX;
        float oy = object->m_offsetY;
        const float a = b->GetAngle();
        if (ox != 0.0f || oy != 0.0f)
        {
            const float c = std::cos(a), s = std::sin(a);
            const float rx = ox * c - oy * s, ry = ox * s + oy * c;
            ox = rx;
            oy = ry;
        }
        inst->i_x = b->GetPosition().x / m_pixelToMetre + ox;
        inst->i_y = b->GetPosition().y / m_pixelToMetre + oy;
        // Image angles are in degrees and run opposite to the body's radians. BindFixture negates
        // in the same way, so an image angle of 90 becomes about -1.571 and comes back as 90.
        inst->SetImageAngle((double)(-a * 180.0f / kPhysicsPi));
        // The position and angle were written directly, so the old bounding box no longer fits.
        inst->i_bboxdirty = true;
    }
}

// ---- contacts ----

bool CPhysicsWorldB2::RecordsContacts() const
{
    // If no object has a collision event, nothing could use the records, and the listener is
    // spared the work of keeping them.
    return Object_AnyHasEventOfType(EVENT_COLLISION);
}

void CPhysicsWorldB2::RecordContact(b2Contact* contact)
{
    b2Fixture* const ca = contact->GetFixtureA();
    b2Fixture* const cb = contact->GetFixtureB();
    // The edges of one chain are one fixture to the game.
    b2Fixture* fa = ca;
    b2Fixture* fb = cb;
    if (!m_chainLead.empty())
    {
        fa = LeadFixture(ca);
        fb = LeadFixture(cb);
    }
    PhysicsContact& r = ContactRecord(fa, fb);
    // One pair keeps at most eight reports in a frame; later ones are dropped with a warning,
    // while those already kept still count.
    if (r.count >= 8)
    {
        DebugConsole->Output("WARNING: Too many manifolds in collision\n");
        return;
    }
    PhysicsContactReport report;
    // The manifold is copied because Box2D may update or free the contact before the events run.
    // The transforms and radii come from the edge really touched, not from the chain's lead, since
    // the manifold is expressed in that edge's shape.
    report.manifold = *contact->GetManifold();
    report.transformA = ca->GetBody()->GetTransform();
    report.transformB = cb->GetBody()->GetTransform();
    report.radiusA = ca->GetShape()->m_radius;
    report.radiusB = cb->GetShape()->m_radius;
    report.next = -1;
    // The reports of all pairs share one vector, and each record links its own by index, which
    // stays valid when the vector grows. If a pair's reports land at 0 and 2 with another pair's
    // at 1, then first is 0, the next of report 0 is 2, and last is 2.
    const int32_t at = (int32_t)m_reports.size();
    m_reports.push_back(report);
    if (r.last >= 0)
        m_reports[(size_t)r.last].next = at;
    else
        r.first = at;
    r.last = at;
    ++r.count;
}

namespace
{
// Only the low bits choose a slot once the caller has masked the result, so the high bits are
// folded down into them. The two addresses are weighted differently, so callers must pass the
// lower one first to find a pair again.
size_t PairSlot(const b2Fixture* lo, const b2Fixture* hi)
{
    uint64_t h =
        (uint64_t)(uintptr_t)lo * 0x9E3779B97F4A7C15ULL ^ (uint64_t)(uintptr_t)hi * 0xC2B2AE3D27D4EB4FULL;
    return (size_t)(h ^ (h >> 29));
}
} // namespace

// Finds the record of a pair, in either order, or makes one. The index is an open-addressed table
// with linear probing that maps pairs to numbers in m_contacts. The reference returned holds only
// until the next record is added.
PhysicsContact& CPhysicsWorldB2::ContactRecord(b2Fixture* fa, b2Fixture* fb)
{
    // Keeps the table at most half full, so the probe below always reaches a free entry and ends.
    // An empty table grows on the first call, and one of 64 grows when 32 entries are in use.
    if ((m_contactIndexUsed + 1) * 2 > m_contactIndex.size()) GrowContactIndex();
    // std::less gives a total order even for unrelated pointers, which the plain operator does not
    // promise.
    const bool inOrder = std::less<const b2Fixture*>()(fa, fb);
    const b2Fixture* lo = inOrder ? fa : fb;
    const b2Fixture* hi = inOrder ? fb : fa;
    const size_t mask = m_contactIndex.size() - 1;
    const uint32_t top = (uint32_t)m_contacts.size();
    for (size_t at = PairSlot(lo, hi) & mask;; at = (at + 1) & mask)
    {
        ContactIndexEntry& e = m_contactIndex[at];
        // An entry with an older stamp is free: EndContactFrame empties the table by moving the
        // stamp on, not by clearing it.
        if (e.stamp != m_contactStamp)
        {
            e = ContactIndexEntry{lo, hi, top, m_contactStamp};
            ++m_contactIndexUsed;
            break;
        }
        if (e.lo != lo || e.hi != hi) continue;
        // The record still names this pair unless one of its fixtures was
        // removed since (and the address came back for a new fixture).
        if (e.record < top)
        {
            PhysicsContact& r = m_contacts[e.record];
            if ((r.fixtureA == fa && r.fixtureB == fb) || (r.fixtureA == fb && r.fixtureB == fa)) return r;
        }
        // The entry is kept and pointed at the record about to be made, so the probe chains
        // running through it stay whole.
        e.record = top;
        break;
    }
    PhysicsContact& r = m_contacts.emplace_back();
    // The record keeps the order of its first report, not the address order, so which instance
    // gets its event first does not depend on where memory was allocated.
    r.fixtureA = fa;
    r.fixtureB = fb;
    return r;
}

void CPhysicsWorldB2::GrowContactIndex()
{
    std::vector<ContactIndexEntry> old;
    old.swap(m_contactIndex);
    // Starting at 64 and doubling keeps the size a power of two, as the mask requires. New entries
    // carry stamp 0, which EndContactFrame never leaves as the current stamp, so they count as
    // free.
    m_contactIndex.assign(std::max<size_t>(64, old.size() * 2), ContactIndexEntry{nullptr, nullptr, 0, 0});
    const size_t mask = m_contactIndex.size() - 1;
    for (const ContactIndexEntry& e : old)
    {
        // Entries of earlier frames are left behind. The live ones are placed again because their
        // slot depends on the size; their number is unchanged, so m_contactIndexUsed stays as it
        // is.
        if (e.stamp != m_contactStamp) continue;
        size_t at = PairSlot(e.lo, e.hi) & mask;
        while (m_contactIndex[at].stamp == m_contactStamp)
            at = (at + 1) & mask;
        m_contactIndex[at] = e;
    }
}

void CPhysicsWorldB2::EndContactFrame()
{
    m_reports.clear();
    m_contactIndexUsed = 0;
    // Moving the stamp on frees every entry at once. When the counter wraps to 0 the entries are
    // cleared and it restarts at 1, since a stamp left from the earlier round could otherwise look
    // current.
    if (++m_contactStamp == 0)
    {
        for (ContactIndexEntry& e : m_contactIndex)
            e.stamp = 0;
        m_contactStamp = 1;
    }
}

bool CPhysicsWorldB2::PopContact(PhysicsContact* out)
{
    // The reports are dropped only when the list has run empty, so they outlast the events of the
    // last record, which read them by index.
    if (m_contacts.empty())
    {
        EndContactFrame();
        return false;
    }
    *out = m_contacts.back();
    // Records leave from the back, so the pair recorded last is handled first.
    m_contacts.pop_back();
    return true;
}

// The stored manifold is in local coordinates. It is worked out in world space, in metres, from
// the transforms and radii saved with it, so the answer stays right after a script has moved or
// destroyed the bodies.
PhysicsWorldManifold CPhysicsWorldB2::ReportWorldManifold(int32_t report) const
{
    const PhysicsContactReport& r = m_reports[(size_t)report];
    b2WorldManifold wm{};
    wm.Initialize(&r.manifold, r.transformA, r.radiusA, r.transformB, r.radiusB);
    return PhysicsWorldManifold{
        wm.normal.x, wm.normal.y, {{wm.points[0].x, wm.points[0].y}, {wm.points[1].x, wm.points[1].y}}};
}

// Has to run before a fixture is freed. Records that name it keep their place, so the numbers in
// the index still hold, but lose the pointer; RaiseCollisionEvents passes over them.
void CPhysicsWorldB2::ForgetFixture(b2Fixture* fixture)
{
    for (PhysicsContact& r : m_contacts)
    {
        if (r.fixtureA == fixture) r.fixtureA = nullptr;
        if (r.fixtureB == fixture) r.fixtureB = nullptr;
    }
    // The record whose events are running has already left the list and needs the same treatment.
    // This is how the second event of a pair learns that the first removed a fixture.
    if (m_currentContact != nullptr)
    {
        if (m_currentContact->fixtureA == fixture) m_currentContact->fixtureA = nullptr;
        if (m_currentContact->fixtureB == fixture) m_currentContact->fixtureB = nullptr;
    }
}

CEvent* CPhysicsWorldB2::CollisionHandler(int object, int other, int* owner)
{
    // A memo of eight entries, one possible place per pair of objects. Object 3 against 5 gives 98
    // and place 2; object 3 against 13 gives 106 and place 2 too, so the later one replaces the
    // earlier. An answer of no handler is remembered as well, and all hold until
    // Object_EventGeneration changes.
    HandlerMemo& m = m_handlers[(uint32_t)(object * 31 + other) & 7u];
    if (m.object != object || m.other != other || m.generation != Object_EventGeneration)
    {
        CObject* o = Object_Find(object);
        m.object = object;
        m.other = other;
        m.generation = Object_EventGeneration;
        // Object_FindEvent is given the address to report another owner; without a lookup the
        // object itself stands as owner.
        m.owner = object;
        m.event = o != nullptr ? Object_FindEvent(o, EVENT_COLLISION, other, &m.owner) : nullptr;
    }
    *owner = m.owner;
    return m.event;
}

void CPhysicsWorldB2::RaiseCollisionEvents()
{
    while (PopContact(&m_current))
    {
        PhysicsContact& r = m_current;
        // A fixture of this pair was removed after the contact was recorded, by an earlier event
        // for example.
        if (r.fixtureA == nullptr || r.fixtureB == nullptr) continue;
        CInstance* a = BodyInstance(r.fixtureA->GetBody());
        CInstance* b = BodyInstance(r.fixtureB->GetBody());
        if (a == nullptr || b == nullptr) continue;
        int ownerA = 0, ownerB = 0;
        CEvent* ea = CollisionHandler(a->i_objindex, b->i_objindex, &ownerA);
        // A pair neither of whose objects has an event for the other raises nothing.
        if (ea == nullptr && CollisionHandler(b->i_objindex, a->i_objindex, &ownerB) == nullptr) continue;
        // Set only while this pair's events run. The contact queries read it, so outside these
        // events they answer with zero or false.
        m_currentContact = &m_current;
        PerformEvent_Handler(ea, ownerA, a, b, EVENT_COLLISION, b->i_objindex);
        // The first event may have torn down either body (instance_destroy,
        // instance_change, physics_remove_fixture): the record then names
        // no fixture and the instance may be gone, so the second event is
        // only raised while both fixtures still stand. Its handler is looked
        // up after the first ran, which may have changed objects or parents.
        if (r.fixtureA != nullptr && r.fixtureB != nullptr)
        {
            CEvent* eb = CollisionHandler(b->i_objindex, a->i_objindex, &ownerB);
            PerformEvent_Handler(eb, ownerB, b, a, EVENT_COLLISION, a->i_objindex);
        }
        m_currentContact = nullptr;
    }
}

namespace
{
// Lets a query answer only for the two instances of the current pair. A side whose fixture has
// been forgotten no longer matches, even though its reports are still there.
bool Involves(const PhysicsContact* r, CInstance* instance)
{
    if (r == nullptr || instance == nullptr) return false;
    if (r->fixtureA != nullptr && BodyInstance(r->fixtureA->GetBody()) == instance) return true;
    if (r->fixtureB != nullptr && BodyInstance(r->fixtureB->GetBody()) == instance) return true;
    return false;
}

// The report and point of the n-th contact point of the record.
bool FindPoint(const std::vector<PhysicsContactReport>& reports, const PhysicsContact* r, int n,
               int32_t* report, int* point)
{
    // n counts through all reports of the record in order of arrival. With reports of 2 and 1
    // points, n = 2 passes the first, leaves base at 2 and gives point 0 of the second. The
    // outputs are untouched when false is returned.
    if (n < 0) return false;
    int base = 0;
    int32_t at = r->first;
    for (int i = 0; i < r->count && at >= 0; ++i, at = reports[(size_t)at].next)
    {
        const int k = reports[(size_t)at].manifold.pointCount;
        if (n < base + k)
        {
            *report = at;
            *point = n - base;
            return true;
        }
        base += k;
    }
    return false;
}
} // namespace

int CPhysicsWorldB2::GetContactCount(CInstance* instance)
{
    if (!Involves(m_currentContact, instance)) return 0;
    int n = 0;
    int32_t at = m_currentContact->first;
    // The same walk as in FindPoint, so the valid numbers for a point run from 0 to this sum less
    // one.
    for (int i = 0; i < m_currentContact->count && at >= 0; ++i, at = m_reports[(size_t)at].next)
        n += m_reports[(size_t)at].manifold.pointCount;
    return n;
}

bool CPhysicsWorldB2::GetContactPoint(CInstance* instance, int n, float* x, float* y)
{
    int32_t report = -1;
    int p = 0;
    if (!Involves(m_currentContact, instance) || !FindPoint(m_reports, m_currentContact, n, &report, &p))
        return false;
    // World points are in metres; dividing by the scale gives room pixels.
    const PhysicsWorldManifold w = ReportWorldManifold(report);
    *x = w.points[p][0] / m_pixelToMetre;
    *y = w.points[p][1] / m_pixelToMetre;
    return true;
}

bool CPhysicsWorldB2::GetContactNormal(CInstance* instance, int n, float* x, float* y)
{
    int32_t report = -1;
    int p = 0;
    if (!Involves(m_currentContact, instance) || !FindPoint(m_reports, m_currentContact, n, &report, &p))
        return false;
    // The normal is a direction, so it is not scaled. All points of one report share it, and it
    // runs from the contact's fixture A to its fixture B whichever instance asks.
    const PhysicsWorldManifold w = ReportWorldManifold(report);
    *x = w.normalX;
    *y = w.normalY;
    return true;
}

// ---- categories ----

int CPhysicsWorldB2::AssignCategory(int objectIndex)
{
    // Collects the objects this one is paired with, gets a slot and opens the masks of both sides.
    // The result is -1 without partners or without a free slot, and the fixture then gets an empty
    // filter.
    std::vector<int> partners;
    for (int i = 0; i < g_CollisionPairs.count; ++i)
    {
        const CollisionPair& p = g_CollisionPairs.pairs[i];
        // A pair of an object with itself matches both sides but is listed only once.
        if (p.objectIndex == objectIndex && p.otherIndex == objectIndex)
            partners.push_back(objectIndex);
        else if (p.objectIndex == objectIndex)
        {
            if (p.otherIndex != -1) partners.push_back(p.otherIndex);
        }
        else if (p.otherIndex == objectIndex)
        {
            if (p.objectIndex != -1) partners.push_back(p.objectIndex);
        }
    }
    if (partners.empty()) return -1;
    const int owner = FindCategoryOwner(objectIndex, (int)partners.size());
    const int slot = GetCategory(owner);
    if (slot < 0) return -1;
    // A partner without a slot is passed over; when its own turn comes, the same code links the
    // two. If object 4 holds slot 0 and its partner 7 takes slot 1, the mask of slot 1 gains bit 1
    // and that of slot 0 gains bit 2. Slots whose mask really grew are marked, so existing bodies
    // are refiltered later.
    for (int p : partners)
        for (int s = 0; s < 32; ++s)
            if (m_categories[s].objectIndex == p && m_categories[s].objectIndex != -1)
            {
                const uint32_t before = m_categories[slot].maskBits, otherBefore = m_categories[s].maskBits;
                m_categories[slot].maskBits |= m_categories[s].categoryBits;
                m_categories[s].maskBits |= m_categories[slot].categoryBits;
                if (m_categories[slot].maskBits != before) m_changedSlots |= 1u << slot;
                if (m_categories[s].maskBits != otherBefore) m_changedSlots |= 1u << s;
            }
    return slot;
}

// Lets children share a slot with their parent, as there are only 32. The walk climbs while the
// parent takes part in as many pairs as the object has partners; the numbers are compared, not the
// pairs themselves. With 2 partners, a parent in 2 pairs and a grandparent in 3, the parent is the
// owner.
int CPhysicsWorldB2::FindCategoryOwner(int objectIndex, int partnerCount)
{
    int owner = objectIndex;
    CObject* current = Object_Find(objectIndex);
    // The parent chain is bounded by the number of objects, so a corrupt cycle
    // of parents cannot hold the walk.
    for (int guard = 0; current != nullptr && current->m_pParent != nullptr && guard <= g_ObjectNumber;
         ++guard)
    {
        const int parent = current->m_pParent->m_index;
        int count = 0;
        for (int i = 0; i < g_CollisionPairs.count; ++i)
        {
            const CollisionPair& p = g_CollisionPairs.pairs[i];
            if ((p.objectIndex == parent && p.otherIndex != -1) ||
                (p.otherIndex == parent && p.objectIndex != -1))
                ++count;
        }
        if (count != partnerCount) break;
        owner = parent;
        current = current->m_pParent;
    }
    return owner;
}

int CPhysicsWorldB2::GetCategory(int owner)
{
    // An owner that already has a slot keeps it, so this search has to finish before a free one is
    // taken.
    for (int s = 0; s < 32; ++s)
        if (m_categories[s].objectIndex == owner) return s;
    for (int s = 0; s < 32; ++s)
        if (m_categories[s].objectIndex == -1)
        {
            // Slot s stands for bit 1 << s, so no two owners of this world share a category bit.
            // The mask starts empty and AssignCategory fills it.
            m_categories[s].objectIndex = owner;
            m_categories[s].categoryBits = 1u << s;
            m_categories[s].maskBits = 0;
            return s;
        }
    const char* name = Object_GetName(owner);
    char message[1024];
    std::snprintf(message, sizeof(message),
                  "Unable to assign a collision category for object %s.\nConsider using parenting to reduce "
                  "collision overheads where possible.",
                  name != nullptr ? name : "");
    Error_ShowRuntime(message, false);
    return -1;
}

void CPhysicsWorldB2::ApplyCategoryFilters()
{
    // Every body whose object has a slot takes its slot's filter. Only the
    // fixtures that can differ from it are visited: those of the slots whose
    // bits grew and of the objects given a fixture with another filter since
    // the last time. They are visited in Box2D's body order (newest first),
    // as a walk over every body would, so the broad phase hears of each
    // change in the same order.
    m_refilter.clear();
    // Each turn clears the lowest set bit, so 0b1010 visits slots 1 and 3.
    for (uint32_t slots = m_changedSlots; slots != 0; slots &= slots - 1)
    {
        const std::vector<CPhysicsObjectB2*>& list = m_slotObjects[std::countr_zero(slots)];
        m_refilter.insert(m_refilter.end(), list.begin(), list.end());
    }
    for (CPhysicsObjectB2* object : m_changedObjects)
    {
        // Reset because the object leaves the queue, so a later fixture can put it there again.
        object->m_filterChanged = false;
        m_refilter.push_back(object);
    }
    m_changedSlots = 0;
    m_changedObjects.clear();
    // Body numbers are unique, so the sort also brings repeats of one object together, as when it
    // is queued both by its slot and by itself, and unique can then remove them.
    std::sort(m_refilter.begin(), m_refilter.end(),
              [](const CPhysicsObjectB2* a, const CPhysicsObjectB2* b)
              { return a->m_bodyNumber > b->m_bodyNumber; });
    m_refilter.erase(std::unique(m_refilter.begin(), m_refilter.end()), m_refilter.end());
    for (CPhysicsObjectB2* object : m_refilter)
    {
        if (object->m_body == nullptr || object->m_category < 0 || object->m_category >= 32) continue;
        const PhysicsCategory& c = m_categories[object->m_category];
        // Fixtures that already carry the right bits are skipped, since refiltering makes Box2D
        // check their contacts again for nothing.
        for (b2Fixture* f = object->m_body->GetFixtureList(); f != nullptr; f = f->GetNext())
            if (PhysicsFixture_Category(f) != c.categoryBits || PhysicsFixture_Mask(f) != c.maskBits)
                PhysicsFixture_SetCategory(f, c.categoryBits, c.maskBits);
    }
}

// ---- bodies ----

int CPhysicsWorldB2::BindFixture(CPhysicsFixture* fixture, CInstance* instance, float offsetX, float offsetY)
{
    // Returns the index of the fixture on its physics object, or -1 if nothing was bound. Box2D
    // cannot create bodies or fixtures while it steps, so a locked world refuses.
    if (fixture == nullptr || instance == nullptr || IsLocked()) return -1;
    const char* name = instance->i_object != nullptr && instance->i_object->m_pName != nullptr
                           ? instance->i_object->m_pName
                           : "";
    if (!fixture->BuildShape(instance)) return -1;
    if (fixture->m_shape == nullptr)
    {
        char message[1024];
        std::snprintf(message, sizeof(message), "No fixture shape data present for %s\n", name);
        Error_Show(message, true);
        return -1;
    }
    // Must come before the bits are read, as the call may take a new slot or widen the mask of one
    // in use.
    const int slot = AssignCategory(instance->i_objindex);
    const uint32_t category = slot >= 0 ? m_categories[slot].categoryBits : 0;
    const uint32_t mask = slot >= 0 ? m_categories[slot].maskBits : 0;
    fixture->m_categoryBits = category;
    fixture->m_maskBits = mask;

    // Values Box2D would refuse (it stops the process on them) are mended here.
    b2FixtureDef def = fixture->m_def;
    def.density = NonNegative(def.density);
    def.friction = NonNegative(def.friction);
    def.restitution = NonNegative(def.restitution);
    def.shape = fixture->m_shape.get();
    // A new fixture carries its filter from the start, as Box2D's own filter
    // would: it has no contacts yet, and the broad phase pairs it in the next
    // step whatever its filter.
    def.userData.pointer = PhysicsFixture_FilterWord(category, mask);

    CPhysicsObjectB2* object = Physics_Object(instance);
    // Decides whether the fixture joins a body already in this world; only then does that body's
    // mass count in the check below.
    const bool sameBody = object != nullptr && object->m_world == this && object->m_body != nullptr;
    if (!Physics_MassIsSound(def.shape, def.density, sameBody ? object->m_body : nullptr))
    {
        char message[1024];
        std::snprintf(message, sizeof(message),
                      "The fixture's mass is out of range (shape or density) for %s", name);
        Error_ShowRuntime(message, false);
        return -1;
    }
    if (sameBody)
    {
        std::vector<b2Fixture*> fixtures = CreateFixtures(object->m_body, fixture, def);
        // A filter other than the body's slot's is set right at the next new body.
        const int own = object->m_category;
        // The flag keeps an object from being queued twice. The destructor erases a single entry
        // and relies on that.
        if (own >= 0 && own < 32 && !object->m_filterChanged && !fixtures.empty() &&
            (m_categories[own].categoryBits != category || m_categories[own].maskBits != mask))
        {
            object->m_filterChanged = true;
            m_changedObjects.push_back(object);
        }
        return object->AddFixture(std::move(fixtures));
    }
    if (object != nullptr)
    {
        // A body in another room's world: the instance starts again here.
        delete object;
        instance->i_physicsbody = nullptr;
    }

    b2BodyDef bd;
    // Density decides first: a fixture with mass makes a dynamic body even if it is marked
    // kinematic. The type is chosen when the body is made; fixtures bound to it later do not
    // change it.
    if (def.density > 0.0f)
        bd.type = b2_dynamicBody;
    else if (fixture->m_kinematic)
        bd.type = b2_kinematicBody;
    else
        bd.type = b2_staticBody;
    float a = -instance->i_imageangle * kPhysicsPi / 180.0f;
    if (!Finite(a)) a = 0.0f;
    // The offset turns with the body before it is taken off the position. An image angle of -90
    // gives a = pi / 2 and turns the offset (10, 0) into (0, 10).
    float ox = offsetX, oy = offsetY;
    if (ox != 0.0f || oy != 0.0f)
    {
        const float c = std::cos(a), s = std::sin(a);
        const float rx = ox * c - oy * s, ry = ox * s + oy * c;
        ox = rx;
        oy = ry;
    }
    bd.position.Set((instance->i_x - ox) * m_pixelToMetre, (instance->i_y - oy) * m_pixelToMetre);
    if (!bd.position.IsValid()) bd.position.SetZero();
    bd.angle = a;
    bd.linearDamping = NonNegative(fixture->m_linearDamping);
    bd.angularDamping = NonNegative(fixture->m_angularDamping);
    bd.allowSleep = true;
    bd.awake = fixture->m_awake;
    bd.enabled = true;
    bd.gravityScale = 1.0f;
    // A plain pointer that BodyInstance reads back, so the instance has to exist for as long as
    // the body does.
    bd.userData.pointer = reinterpret_cast<uintptr_t>(instance);
    b2Body* body = m_world.CreateBody(&bd);
    std::vector<b2Fixture*> fixtures = CreateFixtures(body, fixture, def);
    object = new CPhysicsObjectB2(this, body, instance, slot, offsetX, offsetY);
    instance->i_physicsbody = object;
    const int index = object->AddFixture(std::move(fixtures));
    // Taking a slot may have widened the masks of others, so bodies made earlier are brought up to
    // date before the next step.
    ApplyCategoryFilters();
    return index;
}

std::vector<b2Fixture*> CPhysicsWorldB2::CreateFixtures(b2Body* body, const CPhysicsFixture* fixture,
                                                        b2FixtureDef def)
{
    if (fixture->m_kind != CPhysicsFixture::ChainShape) return {body->CreateFixture(&def)};
    // A chain is made of two-sided edges, each knowing its neighbours, so it
    // holds bodies from either side as the edge shapes do.
    const std::vector<b2Vec2>& p = fixture->m_chainPoints;
    const size_t n = p.size();
    // Four points make 4 edges in a loop, the last running from point 3 back to point 0, and 3
    // edges in an open chain.
    const size_t edges = fixture->m_chainLoop ? n : n - 1;
    std::vector<b2Fixture*> out;
    out.reserve(edges);
    for (size_t i = 0; i < edges; ++i)
    {
        b2EdgeShape edge;
        edge.SetTwoSided(p[i], p[(i + 1) % n]);
        // At the two ends of an open chain there is no neighbour, and the edge's own end point
        // stands in for it.
        edge.m_vertex0 = fixture->m_chainLoop || i > 0 ? p[(i + n - 1) % n] : p[i];
        edge.m_vertex3 = fixture->m_chainLoop || i + 2 < n ? p[(i + 2) % n] : p[i + 1];
        // The edge lives only for this turn of the loop, which is enough because CreateFixture
        // clones the shape. The definition was passed by value, so the caller's keeps its own
        // shape.
        def.shape = &edge;
        out.push_back(body->CreateFixture(&def));
        // Every edge after the first points to the first, which stands for the whole chain. A body
        // resting on two edges thus gets one contact record and one round of events.
        if (i > 0) m_chainLead[out.back()] = out.front();
    }
    return out;
}

b2Fixture* CPhysicsWorldB2::LeadFixture(b2Fixture* fixture) const
{
    auto it = m_chainLead.find(fixture);
    return it != m_chainLead.end() ? it->second : fixture;
}

// Has to run for each fixture before it is freed, or a new fixture at the same address would pass
// for an edge of the old chain. Erasing its own key is enough, because the edges of a chain are
// destroyed together.
void CPhysicsWorldB2::ForgetDestroyedFixture(b2Fixture* fixture)
{
    ForgetFixture(fixture);
    m_chainLead.erase(fixture);
}

void CPhysicsWorldB2::DestroyObjectBody(CPhysicsObjectB2* object)
{
    // A second call for the same object does nothing.
    if (object == nullptr || object->m_body == nullptr) return;
    b2Body* body = object->m_body;
    // Gathered first, because destroying a joint unlinks it from the very list being walked.
    std::vector<b2Joint*> joints;
    for (b2JointEdge* e = body->GetJointList(); e != nullptr; e = e->next)
        joints.push_back(e->joint);
    for (b2Joint* j : joints)
    {
        // A joint may already be gone as a gear joint of an earlier one.
        CPhysicsJoint* record = Joint_FindByB2Joint(j);
        if (record != nullptr) DestroyJoint(record);
    }
    // DestroyBody frees the fixtures with the body, so contact records and chain entries have to
    // let go of them before that.
    for (b2Fixture* f = body->GetFixtureList(); f != nullptr; f = f->GetNext())
        ForgetDestroyedFixture(f);
    m_particles->ForgetBody(body);
    m_world.DestroyBody(body);
    object->m_body = nullptr;
    object->m_fixtures.clear();
}

void CPhysicsWorldB2::DestroyJoint(CPhysicsJoint* joint)
{
    if (joint == nullptr || joint->world != this || IsLocked()) return;
    b2Joint* j = joint->joint;
    // Gear joints keep pointers to the joints they couple: they go first.
    if (j->GetType() == e_revoluteJoint || j->GetType() == e_prismaticJoint)
    {
        // Collected before any is destroyed, since the recursive calls take joints out of the
        // world's list.
        std::vector<CPhysicsJoint*> gears;
        for (b2Joint* g = m_world.GetJointList(); g != nullptr; g = g->GetNext())
        {
            if (g->GetType() != e_gearJoint) continue;
            b2GearJoint* gear = static_cast<b2GearJoint*>(g);
            if (gear->GetJoint1() == j || gear->GetJoint2() == j)
            {
                CPhysicsJoint* record = Joint_FindByB2Joint(g);
                if (record != nullptr) gears.push_back(record);
            }
        }
        // The recursion is one level deep: a gear joint is neither revolute nor prismatic, so it
        // does not look for gears of its own.
        for (CPhysicsJoint* g : gears)
            DestroyJoint(g);
    }
    // The record leaves the registry first, so no lookup can return it while its Box2D joints are
    // going. The links are further joints that belong to the same record and end with it.
    Joint_Unregister(joint);
    for (b2Joint* link : joint->links)
        m_world.DestroyJoint(link);
    m_world.DestroyJoint(j);
    delete joint;
}

// ---------------------------------------------------------------------------
// Physics object

CPhysicsObjectB2::CPhysicsObjectB2(CPhysicsWorldB2* world, b2Body* body, CInstance* instance, int slot,
                                   float offsetX, float offsetY)
    : m_world(world), m_body(body), m_instance(instance), m_offsetX(offsetX), m_offsetY(offsetY),
      m_category(slot)
{
    // Gives UpdateInstances a place to put the body back to even if no frame has stored one yet.
    m_xPrevious = body->GetPosition().x;
    m_yPrevious = body->GetPosition().y;
    // Numbers rise with each new body, which lets ApplyCategoryFilters rebuild Box2D's
    // newest-first order by sorting.
    m_bodyNumber = world->m_bodyCount++;
    // Each object remembers its place in the lists, so that it can leave them without a search.
    m_objectPlace = world->m_objects.size();
    world->m_objects.push_back(this);
    if (m_category >= 0 && m_category < 32)
    {
        m_slotPlace = world->m_slotObjects[m_category].size();
        world->m_slotObjects[m_category].push_back(this);
    }
}

namespace
{
// Takes the object out of a list that keeps each object's place in it.
void TakeOut(std::vector<CPhysicsObjectB2*>& list, size_t CPhysicsObjectB2::*place, CPhysicsObjectB2* object)
{
    const size_t at = object->*place;
    // If the place no longer names this object, the list is left alone.
    if (at >= list.size() || list[at] != object) return;
    // The last entry fills the gap and learns its new place: taking B from A, B, C, D leaves A, D,
    // C with D at place 1. Removing the last entry assigns it to itself and then drops it. The
    // order of the list is not kept.
    list[at] = list.back();
    list[at]->*place = at;
    list.pop_back();
}
} // namespace

CPhysicsObjectB2::~CPhysicsObjectB2()
{
    // The world's destructor clears m_world before it deletes its objects; there is then nothing
    // left to leave.
    if (m_world == nullptr) return;
    // The instance's own pointer to this object is not cleared here; whoever deletes the object
    // does that, as BindFixture does.
    m_world->DestroyObjectBody(this);
    TakeOut(m_world->m_objects, &CPhysicsObjectB2::m_objectPlace, this);
    if (m_category >= 0 && m_category < 32)
        TakeOut(m_world->m_slotObjects[m_category], &CPhysicsObjectB2::m_slotPlace, this);
    if (m_filterChanged)
    {
        auto& changed = m_world->m_changedObjects;
        // The flag is set only together with the push into this list, so the search finds the
        // object.
        changed.erase(std::find(changed.begin(), changed.end(), this));
    }
}

PhysicsVec2 CPhysicsObjectB2::GetPosition() const
{
    // Without a body, the getters here answer with zero, false or Static.
    if (m_body == nullptr) return {};
    return PhysicsVec2{m_body->GetPosition().x, m_body->GetPosition().y};
}
float CPhysicsObjectB2::GetAngle() const
{
    return m_body != nullptr ? m_body->GetAngle() : 0.0f;
}
PhysicsVec2 CPhysicsObjectB2::GetLinearVelocity() const
{
    if (m_body == nullptr) return {};
    return PhysicsVec2{m_body->GetLinearVelocity().x, m_body->GetLinearVelocity().y};
}
float CPhysicsObjectB2::GetAngularVelocity() const
{
    return m_body != nullptr ? m_body->GetAngularVelocity() : 0.0f;
}
float CPhysicsObjectB2::GetMass() const
{
    return m_body != nullptr ? m_body->GetMass() : 0.0f;
}
float CPhysicsObjectB2::GetInertia() const
{
    return m_body != nullptr ? m_body->GetInertia() : 0.0f;
}
PhysicsVec2 CPhysicsObjectB2::GetWorldCenter() const
{
    if (m_body == nullptr) return {};
    return PhysicsVec2{m_body->GetWorldCenter().x, m_body->GetWorldCenter().y};
}
float CPhysicsObjectB2::GetLinearDamping() const
{
    return m_body != nullptr ? m_body->GetLinearDamping() : 0.0f;
}
void CPhysicsObjectB2::SetLinearDamping(float damping)
{
    if (m_body != nullptr) m_body->SetLinearDamping(NonNegative(damping));
}
float CPhysicsObjectB2::GetAngularDamping() const
{
    return m_body != nullptr ? m_body->GetAngularDamping() : 0.0f;
}
void CPhysicsObjectB2::SetAngularDamping(float damping)
{
    if (m_body != nullptr) m_body->SetAngularDamping(NonNegative(damping));
}
CPhysicsObject::Type CPhysicsObjectB2::GetType() const
{
    if (m_body == nullptr) return Static;
    switch (m_body->GetType())
    {
        case b2_dynamicBody:
            return Dynamic;
        case b2_kinematicBody:
            return Kinematic;
        default:
            return Static;
    }
}
bool CPhysicsObjectB2::IsBullet() const
{
    return m_body != nullptr && m_body->IsBullet();
}
void CPhysicsObjectB2::SetBullet(bool flag)
{
    if (m_body != nullptr) m_body->SetBullet(flag);
}
bool CPhysicsObjectB2::IsAwake() const
{
    return m_body != nullptr && m_body->IsAwake();
}
bool CPhysicsObjectB2::IsFixedRotation() const
{
    return m_body != nullptr && m_body->IsFixedRotation();
}
void CPhysicsObjectB2::SetFixedRotation(bool flag)
{
    if (m_body != nullptr && !m_body->GetWorld()->IsLocked()) m_body->SetFixedRotation(flag);
}
bool CPhysicsObjectB2::IsEnabled() const
{
    return m_body != nullptr && m_body->IsEnabled();
}
void CPhysicsObjectB2::SetEnabled(bool flag)
{
    // Enabling or disabling a body creates or removes its broad-phase proxies, which Box2D does
    // not allow during a step, so the call is dropped then.
    if (m_body != nullptr && !m_body->GetWorld()->IsLocked()) m_body->SetEnabled(flag);
}

void CPhysicsObjectB2::SetPosition(float x, float y)
{
    // The position is in metres. A bad value is reported even during a step, whereas a good one is
    // then dropped in silence.
    if (m_body == nullptr || !FiniteOrSay(x, y, "position") || m_body->GetWorld()->IsLocked()) return;
    m_body->SetTransform(b2Vec2(x, y), m_body->GetAngle());
    // SetTransform does not wake a body; asleep, it would not respond to its new surroundings.
    m_body->SetAwake(true);
}

void CPhysicsObjectB2::SetRotation(float degrees)
{
    const float radians = degrees * kPhysicsPi / 180.0f; // infinite past the float range
    // Both values are checked because the product can overflow on its own: 2e38 degrees is finite,
    // but times pi it exceeds the float range.
    if (m_body == nullptr || !FiniteOrSay(degrees, radians, "rotation") || m_body->GetWorld()->IsLocked())
        return;
    m_body->SetTransform(m_body->GetPosition(), radians);
    m_body->SetAwake(true);
}

void CPhysicsObjectB2::SetLinearVelocity(float vx, float vy)
{
    if (m_body == nullptr || !FiniteOrSay(vx, vy, "velocity")) return;
    const bool moving = vx != 0.0f || vy != 0.0f;
    // Box2D ignores a velocity on a static body, so one that is told to move becomes kinematic. A
    // zero velocity leaves it static, and a locked world keeps the type.
    if (moving && m_body->GetType() == b2_staticBody && !m_body->GetWorld()->IsLocked())
        m_body->SetType(b2_kinematicBody);
    if (m_body->GetType() != b2_staticBody)
    {
        if (moving) m_body->SetAwake(true);
        m_body->SetLinearVelocity(b2Vec2(vx, vy));
    }
    m_body->SetAwake(true);
}

void CPhysicsObjectB2::SetAngularVelocity(float degrees)
{
    const float radians = degrees * kPhysicsPi / 180.0f; // infinite past the float range
    if (m_body == nullptr || !FiniteOrSay(degrees, radians, "angular velocity")) return;
    // Unlike a linear velocity, a spin does not turn a static body into a kinematic one; it is not
    // applied.
    if (m_body->GetType() != b2_staticBody) m_body->SetAngularVelocity(radians);
    m_body->SetAwake(true);
}

int CPhysicsObjectB2::AddFixture(std::vector<b2Fixture*> fixtures)
{
    // Indexes only rise and are not used again after a removal, so an old index held by a script
    // cannot come to name a newer fixture. All edges of a chain share one.
    const int index = m_fixtureCounter++;
    for (b2Fixture* f : fixtures)
        if (f != nullptr && f->GetBody() != m_body) return index;
    m_fixtures[index] = std::move(fixtures);
    return index;
}

b2Fixture* CPhysicsObjectB2::FindFixture(int index) const
{
    auto it = m_fixtures.find(index);
    // The first fixture answers for the whole set, which for a chain is its lead edge.
    return it != m_fixtures.end() && !it->second.empty() ? it->second.front() : nullptr;
}

bool CPhysicsObjectB2::RemoveFixture(int index)
{
    auto it = m_fixtures.find(index);
    if (it == m_fixtures.end()) return false;
    if (m_body != nullptr)
    {
        // During a step the fixture stays, and so does its entry, so a later call can still remove
        // it.
        if (m_body->GetWorld()->IsLocked()) return false;
        for (b2Fixture* f : it->second)
        {
            if (f == nullptr) continue;
            // Waiting contact records must drop the pointer before DestroyFixture frees it.
            if (m_world != nullptr) m_world->ForgetDestroyedFixture(f);
            m_body->DestroyFixture(f);
        }
    }
    m_fixtures.erase(it);
    return true;
}

namespace
{
// The most a single push may change a body's speed by (metres or radians per
// second); far beyond any game, far below where a step's arithmetic overflows.
constexpr double kSpeedRoom = 1e30;

bool Finite4(float a, float b, float c, float d)
{
    return std::isfinite(a) && std::isfinite(b) && std::isfinite(c) && std::isfinite(d);
}

// The inverse of the inertia about the centre of mass, as the body holds it.
double InverseInertia(const b2Body* body)
{
    // GetInertia is about the body's origin, so the share due to the centre's distance is taken
    // off: a mass of 2 with its centre at (3, 0) and an inertia of 20 leaves 20 - 2 * 9 = 2, and
    // the inverse is 0.5. A body that cannot turn gives 0.
    const b2Vec2 lc = body->GetLocalCenter();
    const double inertia =
        (double)body->GetInertia() - (double)body->GetMass() * ((double)lc.x * lc.x + (double)lc.y * lc.y);
    return inertia > 0.0 ? 1.0 / inertia : 0.0;
}

// The change of angular speed a torque (over one second) or an angular
// impulse gives the body, on top of what it has.
bool TurnIsSound(const b2Body* body, float amount, double base)
{
    return std::fabs((double)amount) * InverseInertia(body) + base < kSpeedRoom;
}

// The linear and angular change a push (or a force over one second) at a
// world point gives the body, measured in double precision.
bool PushIsSound(const b2Body* body, b2Vec2 point, b2Vec2 push, double linearBase, double angularBase)
{
    const double invMass = body->GetMass() > 0.0f ? 1.0 / body->GetMass() : 0.0;
    const double invI = InverseInertia(body);
    const b2Vec2 c = body->GetWorldCenter();
    const double rx = (double)point.x - c.x, ry = (double)point.y - c.y;
    // The speed gained is the length of the push over the mass: (6, 8) on a mass of 2 gives 10 / 2
    // = 5. The turn gained is the cross product of the arm, measured from the centre of mass, with
    // the push, times the inverse inertia.
    const double linear = std::hypot((double)push.x, (double)push.y) * invMass + linearBase;
    const double angular = std::fabs(rx * push.y - ry * push.x) * invI + angularBase;
    return linear < kSpeedRoom && angular < kSpeedRoom;
}
} // namespace

bool CPhysicsObjectB2::ApplyForce(float px, float py, float fx, float fy)
{
    if (!Finite4(px, py, fx, fy)) return false;
    // False means the values were refused. A body that forces do not move is no error, so the
    // answer is true although nothing is applied.
    if (m_body == nullptr || m_body->GetType() != b2_dynamicBody) return true;
    if (!PushIsSound(m_body, b2Vec2(px, py), b2Vec2(fx, fy), 0.0, 0.0)) return false;
    m_body->ApplyForce(b2Vec2(fx, fy), b2Vec2(px, py), true);
    return true;
}

bool CPhysicsObjectB2::ApplyImpulse(float px, float py, float ix, float iy)
{
    if (!Finite4(px, py, ix, iy)) return false;
    if (m_body == nullptr || m_body->GetType() != b2_dynamicBody) return true;
    // An impulse changes the velocity at once, so the present speeds are the base it adds to.
    const b2Vec2 v = m_body->GetLinearVelocity();
    if (!PushIsSound(m_body, b2Vec2(px, py), b2Vec2(ix, iy), std::hypot((double)v.x, (double)v.y),
                     std::fabs((double)m_body->GetAngularVelocity())))
        return false;
    m_body->ApplyLinearImpulse(b2Vec2(ix, iy), b2Vec2(px, py), true);
    return true;
}

bool CPhysicsObjectB2::ApplyLocalForce(float px, float py, float fx, float fy)
{
    if (!Finite4(px, py, fx, fy)) return false;
    if (m_body == nullptr || m_body->GetType() != b2_dynamicBody) return true;
    // The force is only rotated into the world, while the point is rotated and moved. ApplyForce
    // then checks the results again, since the conversion itself may overflow.
    const b2Vec2 f = m_body->GetWorldVector(b2Vec2(fx, fy));
    const b2Vec2 p = m_body->GetWorldPoint(b2Vec2(px, py));
    return ApplyForce(p.x, p.y, f.x, f.y);
}

bool CPhysicsObjectB2::ApplyLocalImpulse(float px, float py, float ix, float iy)
{
    if (!Finite4(px, py, ix, iy)) return false;
    if (m_body == nullptr || m_body->GetType() != b2_dynamicBody) return true;
    const b2Vec2 i = m_body->GetWorldVector(b2Vec2(ix, iy));
    const b2Vec2 p = m_body->GetWorldPoint(b2Vec2(px, py));
    return ApplyImpulse(p.x, p.y, i.x, i.y);
}

bool CPhysicsObjectB2::ApplyTorque(float torque)
{
    if (!std::isfinite(torque)) return false;
    if (m_body == nullptr || m_body->GetType() != b2_dynamicBody) return true;
    if (!TurnIsSound(m_body, torque, 0.0)) return false;
    m_body->ApplyTorque(torque, true);
    return true;
}

bool CPhysicsObjectB2::ApplyAngularImpulse(float impulse)
{
    if (!std::isfinite(impulse)) return false;
    if (m_body == nullptr || m_body->GetType() != b2_dynamicBody) return true;
    if (!TurnIsSound(m_body, impulse, std::fabs((double)m_body->GetAngularVelocity()))) return false;
    m_body->ApplyAngularImpulse(impulse, true);
    return true;
}

bool CPhysicsObjectB2::SetMassProperties(float mass, float cx, float cy, float inertia)
{
    if (m_body == nullptr || m_body->GetWorld()->IsLocked()) return false;
    if (m_body->GetType() != b2_dynamicBody) return true; // Box2D ignores it
    // Box2D takes a mass of 0 or less as 1, and needs a positive inertia about
    // the centre of mass when one is given.
    const float m = mass > 0.0f ? mass : 1.0f;
    // The inertia is given about the body's origin and must exceed mass times squared distance to
    // the centre: with mass 2 and centre (3, 0), 20 passes and 18 is refused. The negated form
    // also refuses a result that is NaN.
    if (inertia > 0.0f && !m_body->IsFixedRotation() && !(inertia - m * (cx * cx + cy * cy) > 0.0f))
        return false;
    b2MassData data;
    data.mass = mass;
    data.center.Set(cx, cy);
    data.I = inertia;
    m_body->SetMassData(&data);
    return true;
}

float CPhysicsObjectB2::GetFixtureDensity(int index) const
{
    b2Fixture* f = FindFixture(index);
    return f != nullptr ? f->GetDensity() : 0.0f;
}
float CPhysicsObjectB2::GetFixtureFriction(int index) const
{
    b2Fixture* f = FindFixture(index);
    return f != nullptr ? f->GetFriction() : 0.0f;
}
float CPhysicsObjectB2::GetFixtureRestitution(int index) const
{
    b2Fixture* f = FindFixture(index);
    return f != nullptr ? f->GetRestitution() : 0.0f;
}
void CPhysicsObjectB2::SetFixtureDensity(int index, float value)
{
    b2Fixture* f = FindFixture(index);
    if (f == nullptr || m_body->GetWorld()->IsLocked()) return;
    value = NonNegative(value);
    // The body's present mass still includes this fixture at its old density, so the sum tested is
    // on the high side.
    if (!Physics_MassIsSound(f->GetShape(), value, m_body))
    {
        Error_ShowRuntime("physics_set_density: the fixture's mass would be out of range", false);
        return;
    }
    // A chain's edges have no area: its density is read from the first.
    for (b2Fixture* edge : m_fixtures[index])
        if (edge != nullptr) edge->SetDensity(value);
    // SetDensity alone leaves the body's mass as it was. The reset works it out from the fixtures
    // again, which also replaces values given through SetMassProperties.
    m_body->ResetMassData();
}
void CPhysicsObjectB2::SetFixtureFriction(int index, float value)
{
    auto it = m_fixtures.find(index);
    if (it == m_fixtures.end()) return;
    for (b2Fixture* f : it->second)
        if (f != nullptr) f->SetFriction(NonNegative(value));
}
void CPhysicsObjectB2::SetFixtureRestitution(int index, float value)
{
    auto it = m_fixtures.find(index);
    if (it == m_fixtures.end()) return;
    for (b2Fixture* f : it->second)
        if (f != nullptr) f->SetRestitution(NonNegative(value));
}

// ---- group slots ----

int CPhysicsWorldB2::AddGroupSlot(CPhysicsParticleGroup* group)
{
    // The lowest free slot is used first. The index returned is how the group is named later, so a
    // group in use is never moved to another slot.
    for (size_t i = 0; i < m_groupSlots.size(); ++i)
        if (m_groupSlots[i] == nullptr)
        {
            m_groupSlots[i] = group;
            return (int)i;
        }
    const size_t n = m_groupSlots.size();
    // Grows by about half and always by at least one: 0 becomes 1, 1 becomes 3, 3 becomes 6. The
    // new slots beyond n are null and so free.
    const size_t grown = (3 * n + 3) / 2;
    m_groupSlots.resize(grown, nullptr);
    m_groupSlots[n] = group;
    return (int)n;
}

CPhysicsParticleGroup* CPhysicsWorldB2::GroupInSlot(int slot) const
{
    // A number outside the table and a free slot both give null, so callers need one test.
    if (slot < 0 || (size_t)slot >= m_groupSlots.size()) return nullptr;
    return m_groupSlots[(size_t)slot];
}

void CPhysicsWorldB2::GroupSlotListener::SayGoodbye(CPhysicsParticleGroup* group)
{
    // A group can go without a script asking (its particles all destroyed):
    // its slot must not keep naming the freed record.
    for (CPhysicsParticleGroup*& slot : m_world->m_groupSlots)
        if (slot == group) slot = nullptr;
}
