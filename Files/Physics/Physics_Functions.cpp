// The physics_* script functions: worlds, fixture templates, bodies and
// joints. Pixel arguments are scaled to metres with the current room's world;
// a value that would reach Box2D as NaN or infinity is refused with a message.
// Then the physics_particle_* functions: particles and particle groups of the
// current room's world, their flags, their data copied into buffers, and
// drawing them with a sprite frame. Pixels and degrees are converted here;
// groups are named by slot indices of the world.
#include "Buffer/Buffer_IBuffer.h"
#include "Buffer/Buffer_Standard.h"
#include "Code/Code_Args.h"
#include "Code/Code_Error.h"
#include "Code/Code_Function.h"
#include "DS/DS_List.h"
#include "DS/DS_Table.h"
#include "Graphics/Graphics_Draw.h"
#include "Graphics/Graphics_Texture.h"
#include "Object/Object_Class.h"
#include "Object/Object_Instance.h"
#include "Object/Object_Sprite.h"
#include "Physics/Physics_Args.h"
#include "Physics/Physics_Services.h"
#include "Physics/Physics_World.h"
#include "Platform/Platform_GameFile.h"
#include "Render/Render_API.h"
#include "Room/Room_Class.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <initializer_list>
#include <string>

namespace
{
const char* const kNoWorld = "The current room does not have a physics world representation";
const char* const kNoRoom = "No room is available to create a physics world for";
const char* const kNoFixture = "The physics fixture does not exist";
const char* const kNoBody = "The instance does not have an associated physics representation";
const char* const kNoBindWorld = "Cannot bind a fixture if no physics world exists for the current room";
const char* const kNoJoint = "A joint does not exist";

using namespace physics_args;

// Instances marked for removal or deactivated are passed over by the walks in ForTargets.
bool Live(CInstance* i)
{
    return i != nullptr && !i->i_marked && !i->i_deactivated;
}

// Calls visit for each instance a bind or removal target names: -1 self, -3
// every active instance, an id above 99,999 that instance, else the
// instances of the object and its descendants. False for a missing id.
template <typename Visit>
bool ForTargets(int target, CInstance* self, const char* missingMessage, Visit visit)
{
    // Self is turned into its own id and then takes the single-instance path below. Without a self
    // the value stays -1 and goes on to the object lookup.
    if (target == -1) target = self != nullptr ? self->i_id : -1;
    if (target == -3)
    {
        if (Run_Room == nullptr) return true;
        for (CInstance* i = Run_Room->m_Active.m_pFirst; i != nullptr;)
        {
            // The next link is read before the visit, so the walk goes on even if the visit moves
            // this instance out of the list.
            CInstance* next = i->i_next;
            if (Live(i)) visit(i);
            i = next;
        }
        return true;
    }
    // An instance named by id is visited without the Live test that the other two walks apply.
    if (target > 99999)
    {
        CInstance* i = Instance_Find(target);
        if (i == nullptr)
        {
            Message(missingMessage);
            return false;
        }
        visit(i);
        return true;
    }
    CObject* o = Object_Find(target);
    // An unknown object is not an error: nothing is visited and true is returned, unlike a missing
    // instance id.
    if (o == nullptr) return true;
    // The instances are gathered first and visited afterwards, so a visit cannot disturb the
    // linked list while it is being walked.
    std::vector<CInstance*> list;
    for (SLinkedListNode<CInstance>* n = o->m_InstancesRecursive.m_pFirst; n != nullptr; n = n->m_pNext)
        if (Live(n->m_pObj)) list.push_back(n->m_pObj);
    for (CInstance* i : list)
        visit(i);
    return true;
}

// -1 self, -2 other, below 100,000 the first instance of the object (or its
// descendants), else the instance of that id.
CInstance* ResolveInstance(double value, CInstance* self, CInstance* other)
{
    // Rounds to the nearest id. Values that are not finite or too large for an int become -4,
    // which ends in the null return for negative ids, because converting them directly would be
    // undefined.
    const int id = std::isfinite(value) && std::fabs(value) < 2e9 ? (int)std::nearbyint(value) : -4;
    if (id == -1) return self;
    if (id == -2) return other;
    if (id < 0) return nullptr;
    if (id < 100000)
    {
        CObject* o = Object_Find(id);
        if (o == nullptr) return nullptr;
        // Takes the first instance in the list, without the Live test.
        for (SLinkedListNode<CInstance>* n = o->m_InstancesRecursive.m_pFirst; n != nullptr; n = n->m_pNext)
            if (n->m_pObj != nullptr) return n->m_pObj;
        return nullptr;
    }
    return Instance_Find(id);
}

// ---- world ----

void F_WorldCreate(SValue*, CInstance*, CInstance*, int argc, SValue* args)
{
    // A room has one world. A second call does not build another but updates the scale and speed
    // of the one there; this function does not touch the bodies already in it.
    if (Run_Room == nullptr)
    {
        Message(kNoRoom);
        return;
    }
    if (!FiniteArgs("physics_world_create", argc, args)) return;
    const float scale = Arg_GetFloat(argc, args, 0);
    if (Run_Room->m_pPhysicsWorld != nullptr)
    {
        // The negated comparison refuses zero and negative scales. The scale is a divisor wherever
        // metres are turned back into pixels, so it must stay above zero.
        if (!(scale > 0.0f))
        {
            Message("The physics world scale must be a positive number");
            return;
        }
        Run_Room->m_pPhysicsWorld->m_pixelToMetre = scale;
        Run_Room->m_pPhysicsWorld->m_updateSpeed = Run_Room->m_speed;
        return;
    }
    Run_Room->m_pPhysicsWorld = PhysicsWorld_Create(scale, Run_Room->m_speed);
}

// Guards the world settings. It tells a missing room from a room without a world, so that the
// script gets the fitting message.
bool NeedWorldInRoom()
{
    if (Run_Room == nullptr)
    {
        Message(kNoRoom);
        return false;
    }
    if (World() == nullptr)
    {
        Message(kNoWorld);
        return false;
    }
    return true;
}

// The two components go to the world as given, without the pixel scale.
void F_WorldGravity(SValue*, CInstance*, CInstance*, int argc, SValue* args)
{
    if (!NeedWorldInRoom() || !FiniteArgs("physics_world_gravity", argc, args)) return;
    // Beyond this a body's weight (mass times gravity) can overflow in a step.
    constexpr double kMostGravity = 1e30;
    // The range is tested on the doubles, before they are narrowed to float.
    if (std::fabs(Arg_GetReal(argc, args, 0)) > kMostGravity ||
        std::fabs(Arg_GetReal(argc, args, 1)) > kMostGravity)
    {
        Message("physics_world_gravity: the gravity is out of range");
        return;
    }
    const float x = Arg_GetFloat(argc, args, 0);
    const float y = Arg_GetFloat(argc, args, 1);
    World()->SetGravity(x, y);
}

void F_WorldUpdateSpeed(SValue*, CInstance*, CInstance*, int argc, SValue* args)
{
    // The clamp below also turns a negative speed into 0.
    if (!NeedWorldInRoom()) return;
    // At most 10,000 steps a second: a larger figure would hold the frame.
    World()->m_updateSpeed = std::clamp(Arg_GetIndex(argc, args, 0), 0, 10000);
}

void F_WorldUpdateIterations(SValue*, CInstance*, CInstance*, int argc, SValue* args)
{
    if (!NeedWorldInRoom()) return;
    // The upper bound keeps a mistaken argument from making a step take very long; negative counts
    // become 0.
    World()->m_iterations = std::clamp(Arg_GetIndex(argc, args, 0), 0, 1000);
}

void F_WorldDrawDebug(SValue*, CInstance*, CInstance*, int argc, SValue* args)
{
    if (World() == nullptr)
    {
        Message(kNoWorld);
        return;
    }
    const double d = Arg_GetReal(argc, args, 0);
    // Converting a double outside the int range is undefined, so such values are drawn with flags
    // 0.
    World()->DrawDebug(std::isfinite(d) && std::fabs(d) < 2e9 ? (int)d : 0);
}

void F_PauseEnable(SValue*, CInstance*, CInstance*, int argc, SValue* args)
{
    if (World() == nullptr)
    {
        Message("physics_pause_enable() The current room does not have a physics world representation");
        return;
    }
    // Script truth values are numbers, and anything above 0.5 counts as true throughout these
    // functions.
    World()->m_paused = (Arg_GetReal(argc, args, 0) > 0.5);
}

// ---- fixtures ----

CPhysicsFixture* FixtureArg(int argc, const SValue* args)
{
    // Looks up the template named by argument 0 and reports a missing one, so callers simply
    // return on null.
    CPhysicsFixture* f = Fixture_Find(Arg_GetIndex(argc, args, 0));
    if (f == nullptr) Message(kNoFixture);
    return f;
}

void F_FixtureCreate(SValue* result, CInstance*, CInstance*, int, SValue*)
{
    Result(result, Fixture_Create()->m_id);
}

// Defines a script function that changes one property of a template. The statement is pasted in
// after the lookup and may use f, argc and args; the property's own value is argument 1.
#define ZK_FIXTURE_SET(fname, statement)                                                                     \
    void fname(SValue*, CInstance*, CInstance*, int argc, SValue* args)                                      \
    {                                                                                                        \
        CPhysicsFixture* f = FixtureArg(argc, args);                                                         \
        if (f == nullptr) return;                                                                            \
        statement;                                                                                           \
    }

// Takes no value and can therefore only switch the flag on. Among the setters below, the collision
// group is clamped because Box2D holds it in 16 bits: 40000 becomes 32767, where a bare cast would
// wrap to -25536.
ZK_FIXTURE_SET(F_FixtureSetKinematic, f->m_kinematic = true)
ZK_FIXTURE_SET(F_FixtureSetAwake, f->m_awake = (Arg_GetReal(argc, args, 1) > 0.5))
ZK_FIXTURE_SET(F_FixtureSetDensity, f->m_def.density = Arg_GetFloat(argc, args, 1))
ZK_FIXTURE_SET(F_FixtureSetRestitution, f->m_def.restitution = Arg_GetFloat(argc, args, 1))
ZK_FIXTURE_SET(F_FixtureSetFriction, f->m_def.friction = Arg_GetFloat(argc, args, 1))
ZK_FIXTURE_SET(F_FixtureSetCollisionGroup,
               f->m_def.filter.groupIndex = (int16)std::clamp(Arg_GetIndex(argc, args, 1), -32768, 32767))
ZK_FIXTURE_SET(F_FixtureSetSensor, f->m_def.isSensor = (Arg_GetReal(argc, args, 1) > 0.5))
ZK_FIXTURE_SET(F_FixtureSetLinearDamping, f->m_linearDamping = Arg_GetFloat(argc, args, 1))
ZK_FIXTURE_SET(F_FixtureSetAngularDamping, f->m_angularDamping = Arg_GetFloat(argc, args, 1))
ZK_FIXTURE_SET(F_FixtureSetPolygonShape, f->SetPolygonShape())
ZK_FIXTURE_SET(F_FixtureSetChainShape, f->SetChainShape((Arg_GetReal(argc, args, 1) > 0.5)))

#define ZK_FIXTURE_SHAPE(fname, statement)                                                                   \
    void fname(SValue*, CInstance*, CInstance*, int argc, SValue* args)                                      \
    {                                                                                                        \
        CPhysicsFixture* f = FixtureArg(argc, args);                                                         \
        if (f == nullptr) return;                                                                            \
        if (World() == nullptr)                                                                              \
        {                                                                                                    \
            Message(kNoWorld);                                                                               \
            return;                                                                                          \
        }                                                                                                    \
        const float s = Scale();                                                                             \
        statement;                                                                                           \
    }

ZK_FIXTURE_SHAPE(F_FixtureSetCircleShape, f->SetCircleShape(Arg_GetFloat(argc, args, 1) * s))
ZK_FIXTURE_SHAPE(F_FixtureSetBoxShape, float v[2]; Floats(argc, args, 1, 2, v);
                 f->SetBoxShape(v[0] * s, v[1] * s))
ZK_FIXTURE_SHAPE(F_FixtureSetEdgeShape, float v[4]; Floats(argc, args, 1, 4, v);
                 f->SetEdgeShape(v[0] * s, v[1] * s, v[2] * s, v[3] * s))
ZK_FIXTURE_SHAPE(F_FixtureAddPoint, float v[2]; Floats(argc, args, 1, 2, v);
                 if (!f->AddPoint(v[0] * s, v[1] * s))
                     Message("The fixture must be a polygon shape, convex, ordered clockwise and have no "
                             "more than 8 points"))

int BindFixture(int fixtureId, int target, CInstance* self, float ox, float oy)
{
    // Shared by both bind functions. Template, world and self are checked in that order before an
    // instance is visited, and -1 is returned if one is missing.
    CPhysicsFixture* f = Fixture_Find(fixtureId);
    if (f == nullptr)
    {
        Message(kNoFixture);
        return -1;
    }
    CPhysicsWorldB2* w = World();
    if (w == nullptr)
    {
        Message(kNoBindWorld);
        return -1;
    }
    // Without this, a target of -1 with no self would reach ForTargets as an object index.
    if (target == -1 && self == nullptr) return -1;
    int result = -1;
    // The result is overwritten at each target, so a bind to several instances returns the value
    // for the last one visited, and -1 if there was none.
    ForTargets(target, self, "  is not valid.", [&](CInstance* i) { result = w->BindFixture(f, i, ox, oy); });
    return result;
}

void F_FixtureBind(SValue* result, CInstance* self, CInstance*, int argc, SValue* args)
{
    const int fixture = Arg_GetIndex(argc, args, 0);
    const int target = Arg_GetIndex(argc, args, 1);
    Result(result, BindFixture(fixture, target, self, 0.0f, 0.0f));
}

void F_FixtureBindExt(SValue* result, CInstance* self, CInstance*, int argc, SValue* args)
{
    const int fixture = Arg_GetIndex(argc, args, 0);
    const int target = Arg_GetIndex(argc, args, 1);
    // The check starts at argument 2, the first offset; the two ids before it have already been
    // read as integers.
    if (!FiniteArgs("physics_fixture_bind_ext", argc, args, 2))
    {
        Result(result, -1);
        return;
    }
    float offset[2];
    Floats(argc, args, 2, 2, offset);
    // The offsets are passed on as the script gave them, not multiplied by the scale here.
    Result(result, BindFixture(fixture, target, self, offset[0], offset[1]));
}

void F_FixtureDelete(SValue*, CInstance*, CInstance*, int argc, SValue* args)
{
    // The outcome is dropped, so deleting an unknown id passes without a message.
    Fixture_Delete(Arg_GetIndex(argc, args, 0));
}

// ---- bodies ----

// Self's physics object in a room with a world, or null after the message.
CPhysicsObjectB2* BodyInWorld(CInstance* self, const char* name, const SValue* args, int argc)
{
    // The common guard of the body functions: the body, then the world, then finite arguments. It
    // shows its own message, so a caller that gets null must just return.
    CPhysicsObjectB2* o = Physics_Object(self);
    if (o == nullptr)
    {
        Message(kNoBody);
        return nullptr;
    }
    if (World() == nullptr)
    {
        Message(kNoWorld);
        return nullptr;
    }
    if (!FiniteArgs(name, argc, args)) return nullptr;
    return o;
}

// Defines the four push functions, which share one layout: the first two arguments are a position
// in pixels and are scaled to metres, the last two are the push itself and go through unscaled.
// The method returns false when it refuses the push, which leads to the message.
#define ZK_BODY_APPLY(fname, scriptName, method)                                                             \
    void fname(SValue*, CInstance* self, CInstance*, int argc, SValue* args)                                 \
    {                                                                                                        \
        CPhysicsObjectB2* o = BodyInWorld(self, scriptName, args, argc);                                     \
        if (o == nullptr) return;                                                                            \
        const float s = Scale();                                                                             \
        float v[4];                                                                                          \
        Floats(argc, args, 0, 4, v);                                                                         \
        if (!o->method(v[0] * s, v[1] * s, v[2], v[3]))                                                      \
            Message(scriptName ": the push would take the body's speed out of range");                       \
    }

ZK_BODY_APPLY(F_ApplyForce, "physics_apply_force", ApplyForce)
ZK_BODY_APPLY(F_ApplyImpulse, "physics_apply_impulse", ApplyImpulse)
ZK_BODY_APPLY(F_ApplyLocalForce, "physics_apply_local_force", ApplyLocalForce)
ZK_BODY_APPLY(F_ApplyLocalImpulse, "physics_apply_local_impulse", ApplyLocalImpulse)

void F_ApplyTorque(SValue*, CInstance* self, CInstance*, int argc, SValue* args)
{
    // Checks by hand and not through BodyInWorld: a torque has no position, so neither a scale nor
    // the current room's world is needed.
    CPhysicsObjectB2* o = Physics_Object(self);
    if (o == nullptr)
    {
        Message(kNoBody);
        return;
    }
    if (!FiniteArgs("physics_apply_torque", argc, args)) return;
    if (!o->ApplyTorque(Arg_GetFloat(argc, args, 0)))
        Message("physics_apply_torque: the push would take the body's speed out of range");
}

void F_ApplyAngularImpulse(SValue*, CInstance* self, CInstance*, int argc, SValue* args)
{
    CPhysicsObjectB2* o = BodyInWorld(self, "physics_apply_angular_impulse", args, argc);
    // A null body has been reported already, so the test on o also keeps a second message from
    // appearing.
    if (o != nullptr && !o->ApplyAngularImpulse(Arg_GetFloat(argc, args, 0)))
        Message("physics_apply_angular_impulse: the push would take the body's speed out of range");
}

void F_MassProperties(SValue*, CInstance* self, CInstance*, int argc, SValue* args)
{
    CPhysicsObjectB2* o = BodyInWorld(self, "physics_mass_properties", args, argc);
    if (o == nullptr) return;
    const float s = Scale();
    float v[4];
    Floats(argc, args, 0, 4, v);
    // Mass and inertia are passed as given; the centre is scaled from pixels. With mass 2 and a
    // centre 0.5 metres away, the inertia has to exceed 2 * 0.25 = 0.5.
    if (!o->SetMassProperties(v[0], v[1] * s, v[2] * s, v[3]))
        Message(
            "physics_mass_properties: the inertia must exceed mass times the squared distance of the centre");
}

void F_DrawDebug(SValue*, CInstance* self, CInstance*, int, SValue*)
{
    if (World() == nullptr)
    {
        Message(kNoWorld);
        return;
    }
    CPhysicsObjectB2* o = Physics_Object(self);
    // Passes the inverse of the scale, pixels per metre: a scale of 0.1 gives 10. An instance
    // without a body draws nothing and shows no message.
    if (o != nullptr) o->DrawDebug(1.0f / World()->m_pixelToMetre);
}

bool Overlaps(CPhysicsObjectB2* self, const b2Transform& xf, CPhysicsObjectB2* other)
{
    // Tests self's fixtures as if the body stood at xf, while the other body is taken where it is
    // now. Self is not moved. A missing body on either side means no overlap.
    if (self == nullptr || other == nullptr || self->m_body == nullptr || other->m_body == nullptr)
        return false;
    const b2Transform& oxf = other->m_body->GetTransform();
    // A chain is tested by its first edge (its first child).
    CPhysicsWorldB2* w = World();
    // Lets through just the fixture that leads its set, so the other edges of a chain are skipped
    // on both sides. Without a world each fixture is tested.
    auto tested = [w](b2Fixture* f) { return w == nullptr || w->LeadFixture(f) == f; };
    for (b2Fixture* a = self->m_body->GetFixtureList(); a != nullptr; a = a->GetNext())
        for (b2Fixture* b = other->m_body->GetFixtureList(); b != nullptr; b = b->GetNext())
            if (tested(a) && tested(b) && b2TestOverlap(a->GetShape(), 0, b->GetShape(), 0, xf, oxf))
                return true;
    return false;
}

void F_TestOverlap(SValue* result, CInstance* self, CInstance*, int argc, SValue* args)
{
    CPhysicsObjectB2* o = BodyInWorld(self, "physics_test_overlap", args, argc);
    if (o == nullptr) return;
    const float s = Scale();
    float v[3];
    Floats(argc, args, 0, 3, v);
    // Degrees to radians in single precision. The argument may be finite and the product still
    // overflow: 3e38 times pi is infinity, which the next test catches before a transform is made
    // of it.
    const float angle = v[2] * kPhysicsPi / 180.0f;
    if (!std::isfinite(angle))
    {
        Message("physics_test_overlap: argument 3 is out of range");
        return;
    }
    b2Transform xf(b2Vec2(v[0] * s, v[1] * s), b2Rot(angle));
    bool hit = false;
    ForTargets(Arg_GetIndex(argc, args, 3), self, "physics_test_overlap:   is not valid.",
               [&](CInstance* i)
               {
                   // Once a hit is found, the remaining targets are visited but not tested.
                   if (!hit && Overlaps(o, xf, Physics_Object(i))) hit = true;
               });
    // A missing target instance has shown its message by now and also gives 0.
    Result(result, hit ? 1 : 0);
}

void F_RemoveFixture(SValue* result, CInstance* self, CInstance*, int argc, SValue* args)
{
    if (World() == nullptr)
    {
        Message(kNoBindWorld);
        Result(result, -1);
        return;
    }
    const int target = Arg_GetIndex(argc, args, 0);
    const int index = Arg_GetIndex(argc, args, 1);
    // Starts at -1, which remains if no target has a physics object. Otherwise the last target
    // that has one decides between 1 for removed and 0 for not.
    double r = -1;
    // Removal destroys no instance, but a list is taken first all the same.
    std::vector<CInstance*> targets;
    if (!ForTargets(target, self, "  is not valid.", [&](CInstance* i) { targets.push_back(i); }))
    {
        Result(result, -1);
        return;
    }
    for (CInstance* i : targets)
    {
        CPhysicsObjectB2* o = Physics_Object(i);
        if (o != nullptr) r = o->RemoveFixture(index) ? 1 : 0;
    }
    Result(result, r);
}

// Defines a getter for a property of one of self's bound fixtures, chosen by the index in argument
// 0. Without a body the result is -1.
#define ZK_FIXTURE_GET(fname, method)                                                                        \
    void fname(SValue* result, CInstance* self, CInstance*, int argc, SValue* args)                          \
    {                                                                                                        \
        CPhysicsObjectB2* o = Physics_Object(self);                                                          \
        if (o == nullptr)                                                                                    \
        {                                                                                                    \
            Message(kNoBody);                                                                                \
            Result(result, -1);                                                                              \
            return;                                                                                          \
        }                                                                                                    \
        Result(result, o->method(Arg_GetIndex(argc, args, 0)));                                              \
    }
// The matching setter: index in argument 0, new value in argument 1. It acts on the body's own
// fixture, not on the template it was bound from.
#define ZK_FIXTURE_PUT(fname, method)                                                                        \
    void fname(SValue* result, CInstance* self, CInstance*, int argc, SValue* args)                          \
    {                                                                                                        \
        CPhysicsObjectB2* o = Physics_Object(self);                                                          \
        if (o == nullptr)                                                                                    \
        {                                                                                                    \
            Message(kNoBody);                                                                                \
            return;                                                                                          \
        }                                                                                                    \
        const int index = Arg_GetIndex(argc, args, 0);                                                       \
        const float value = Arg_GetFloat(argc, args, 1);                                                     \
        o->method(index, value);                                                                             \
        Result(result, 0);                                                                                   \
    }

ZK_FIXTURE_GET(F_GetFriction, GetFixtureFriction)
ZK_FIXTURE_GET(F_GetDensity, GetFixtureDensity)
ZK_FIXTURE_GET(F_GetRestitution, GetFixtureRestitution)
ZK_FIXTURE_PUT(F_SetFriction, SetFixtureFriction)
ZK_FIXTURE_PUT(F_SetDensity, SetFixtureDensity)
ZK_FIXTURE_PUT(F_SetRestitution, SetFixtureRestitution)

// ---- joints ----

struct JointBodies
{
    // Both are borrowed pointers; the struct just carries them from ResolveJointBodies to the
    // create call.
    CPhysicsObjectB2* a = nullptr;
    CPhysicsObjectB2* b = nullptr;
};

// Resolves inst1 and inst2 (the first two arguments) to bodies in the current
// world; false after the message.
bool ResolveJointBodies(const char* ownMessage, CInstance* self, CInstance* other, int argc,
                        const SValue* args, JointBodies* out)
{
    CInstance* inst[2] = {nullptr, nullptr};
    for (int k = 0; k < 2; ++k)
    {
        // Special values such as self and other are allowed here. The lookup takes the raw number,
        // while the message shows it as an integer.
        inst[k] = ResolveInstance(Arg_GetReal(argc, args, k), self, other);
        if (inst[k] == nullptr)
        {
            char message[256];
            std::snprintf(message, sizeof(message), "Unable to find instance: %d",
                          Arg_GetIndex(argc, args, k));
            Message(message);
            return false;
        }
    }
    out->a = Physics_Object(inst[0]);
    out->b = Physics_Object(inst[1]);
    if (out->a == nullptr || out->b == nullptr)
    {
        // With no world in the room, that is the more useful thing to report than the missing
        // body, so it takes the place of the joint's own message.
        Message(World() != nullptr ? ownMessage : kNoWorld);
        return false;
    }
    // Both instances can have physics objects while the current room has no world, and the joint
    // has to be made in that world.
    if (World() == nullptr)
    {
        Message(kNoWorld);
        return false;
    }
    return true;
}

// Opens a joint function and leaves its body open for the lines up to ZK_JOINT_END. Result is set
// to -1 first so that each early return reports "no joint". The code in between can use jb, w and
// the scale s. Numbers are checked from argument 2 on, after the two instances.
#define ZK_JOINT_BEGIN(fname, scriptName, own)                                                               \
    void fname(SValue* result, CInstance* self, CInstance* other, int argc, SValue* args)                    \
    {                                                                                                        \
        Result(result, -1);                                                                                  \
        JointBodies jb;                                                                                      \
        if (!ResolveJointBodies(own, self, other, argc, args, &jb)) return;                                  \
        if (!FiniteArgs(scriptName, argc, args, 2)) return;                                                  \
        CPhysicsWorldB2* w = World();                                                                        \
        const float s = w->m_pixelToMetre;                                                                   \
        (void)s;
// Supplies the closing brace that ZK_JOINT_BEGIN leaves out, so the two must be used in pairs.
#define ZK_JOINT_END }

ZK_JOINT_BEGIN(
    F_JointDistanceCreate, "physics_joint_distance_create",
    "physics_joint_distance_create: An instance does not have an associated physics representation")
float v[4];
// Two anchor points in pixels, x and y for the first body and then for the second; both are scaled
// to metres below.
Floats(argc, args, 2, 4, v);
const bool collide = Arg_GetReal(argc, args, 6) > 0.5;
Result(result, Physics_CreateDistanceJoint(w, jb.a, jb.b, b2Vec2(v[0] * s, v[1] * s),
                                           b2Vec2(v[2] * s, v[3] * s), collide));
ZK_JOINT_END

ZK_JOINT_BEGIN(F_JointRopeCreate, "physics_joint_rope_create",
               "physics_rope_distance_create: An instance does not have an associated physics representation")
float v[5];
// Two anchors and the greatest length. The length is a distance in pixels too, so it is scaled
// like the anchors.
Floats(argc, args, 2, 5, v);
const bool collide = Arg_GetReal(argc, args, 7) > 0.5;
Result(result, Physics_CreateRopeJoint(w, jb.a, jb.b, b2Vec2(v[0] * s, v[1] * s), b2Vec2(v[2] * s, v[3] * s),
                                       v[4] * s, collide));
ZK_JOINT_END

ZK_JOINT_BEGIN(
    F_JointRevoluteCreate, "physics_joint_revolute_create",
    "physics_joint_revolute_create: An instance does not have an associated physics representation")
float v[4];
// An anchor in pixels, then the two limit angles in degrees. The angles become radians below: 90
// gives about 1.571.
Floats(argc, args, 2, 4, v);
const bool limit = Arg_GetReal(argc, args, 6) > 0.5;
float motion[2];
// The two motor values sit between the limit and motor switches, at arguments 7 and 8, so they are
// read apart from the first four. They are passed on without conversion.
Floats(argc, args, 7, 2, motion);
const bool motor = Arg_GetReal(argc, args, 9) > 0.5;
const bool collide = Arg_GetReal(argc, args, 10) > 0.5;
Result(result,
       Physics_CreateRevoluteJoint(w, jb.a, jb.b, b2Vec2(v[0] * s, v[1] * s), v[2] * kPhysicsPi / 180.0f,
                                   v[3] * kPhysicsPi / 180.0f, limit, motion[0], motion[1], motor, collide));
ZK_JOINT_END

ZK_JOINT_BEGIN(
    F_JointPrismaticCreate, "physics_joint_prismatic_create",
    "physics_joint_prismatic_create: An instance does not have an associated physics representation")
float v[6];
// Anchor, axis, then the two limits. The axis is a direction and stays unscaled; the limits are
// distances along it and are scaled.
Floats(argc, args, 2, 6, v);
const bool limit = Arg_GetReal(argc, args, 8) > 0.5;
float motion[2];
Floats(argc, args, 9, 2, motion);
const bool motor = Arg_GetReal(argc, args, 11) > 0.5;
const bool collide = Arg_GetReal(argc, args, 12) > 0.5;
Result(result, Physics_CreatePrismaticJoint(w, jb.a, jb.b, b2Vec2(v[0] * s, v[1] * s), b2Vec2(v[2], v[3]),
                                            v[4] * s, v[5] * s, limit, motion[0], motion[1], motor, collide));
ZK_JOINT_END

const char* const kPulleyMessage =
    "physics_joint_pulley_create: An instance does not have an associated physics representation";

ZK_JOINT_BEGIN(F_JointPulleyCreate, "physics_joint_pulley_create", kPulleyMessage)
float v[9];
// Nine numbers follow the two instances, so the collide switch is at argument 2 + 9 = 11. The
// first four are scaled here; the other five are handed over as given.
Floats(argc, args, 2, 9, v);
const bool collide = Arg_GetReal(argc, args, 11) > 0.5;
Result(result,
       Physics_CreatePulleyJoint(w, jb.a, jb.b, b2Vec2(v[0] * s, v[1] * s), b2Vec2(v[2] * s, v[3] * s),
                                 b2Vec2(v[4], v[5]), b2Vec2(v[6], v[7]), v[8], collide));
ZK_JOINT_END

ZK_JOINT_BEGIN(F_JointWheelCreate, "physics_joint_wheel_create", kPulleyMessage)
float v[4];
// An anchor, which is scaled, and an axis, which as a direction is not.
Floats(argc, args, 2, 4, v);
const bool motor = Arg_GetReal(argc, args, 6) > 0.5;
float motion[4];
// Four values for the motor and spring follow the motor switch at argument 6, so they are
// arguments 7 to 10 and the collide switch is 11.
Floats(argc, args, 7, 4, motion);
const bool collide = Arg_GetReal(argc, args, 11) > 0.5;
Result(result, Physics_CreateWheelJoint(w, jb.a, jb.b, b2Vec2(v[0] * s, v[1] * s), b2Vec2(v[2], v[3]), motor,
                                        motion[0], motion[1], motion[2], motion[3], collide));
ZK_JOINT_END

ZK_JOINT_BEGIN(F_JointWeldCreate, "physics_joint_weld_create", kPulleyMessage)
float v[5];
// An anchor, an angle and two further values. The angle is negated as well as turned into radians,
// so 90 degrees is passed as about -1.571.
Floats(argc, args, 2, 5, v);
const bool collide = Arg_GetReal(argc, args, 7) > 0.5;
Result(result, Physics_CreateWeldJoint(w, jb.a, jb.b, b2Vec2(v[0] * s, v[1] * s), -v[2] * kPhysicsPi / 180.0f,
                                       v[3], v[4], collide));
ZK_JOINT_END

ZK_JOINT_BEGIN(F_JointFrictionCreate, "physics_joint_friction_create", kPulleyMessage)
float v[4];
// The anchor is scaled; the two values after it are passed on as the script gave them.
Floats(argc, args, 2, 4, v);
const bool collide = Arg_GetReal(argc, args, 6) > 0.5;
Result(result, Physics_CreateFrictionJoint(w, jb.a, jb.b, b2Vec2(v[0] * s, v[1] * s), v[2], v[3], collide));
ZK_JOINT_END

void F_JointGearCreate(SValue* result, CInstance* self, CInstance* other, int argc, SValue* args)
{
    // Written out without the joint macros, because arguments 2 and 3 are ids of existing joints
    // and not plain numbers; only the ratio in argument 4 needs the finite check.
    Result(result, -1);
    JointBodies jb;
    if (!ResolveJointBodies(
            "physics_joint_gear_create: An instance does not have an associated physics representation", self,
            other, argc, args, &jb))
        return;
    CPhysicsJoint* j1 = Joint_Find(Arg_GetIndex(argc, args, 2));
    CPhysicsJoint* j2 = Joint_Find(Arg_GetIndex(argc, args, 3));
    // A gear couples two other joints, so both must still exist when it is made.
    if (j1 == nullptr || j2 == nullptr)
    {
        Message(kNoJoint);
        return;
    }
    if (!FiniteArgs("physics_joint_gear_create", argc, args, 4)) return;
    Result(result, Physics_CreateGearJoint(World(), jb.a, jb.b, j1, j2, Arg_GetFloat(argc, args, 4)));
}

void F_JointDelete(SValue*, CInstance*, CInstance*, int argc, SValue* args)
{
    if (World() == nullptr)
    {
        Message(kNoWorld);
        return;
    }
    // An unknown id is passed over in silence, so deleting a joint twice does no harm.
    CPhysicsJoint* j = Joint_Find(Arg_GetIndex(argc, args, 0));
    // The joint goes from the world it lives in.
    if (j != nullptr) j->world->DestroyJoint(j);
}

void F_JointEnableMotor(SValue*, CInstance*, CInstance*, int argc, SValue* args)
{
    // Joints are found by id alone; a world in the current room is not asked for here, nor in the
    // two functions below.
    CPhysicsJoint* j = Joint_Find(Arg_GetIndex(argc, args, 0));
    if (j == nullptr)
    {
        Message(kNoJoint);
        return;
    }
    j->EnableMotor(Arg_GetIndex(argc, args, 1) > 0.5);
}

void F_JointGetValue(SValue* result, CInstance*, CInstance*, int argc, SValue* args)
{
    CPhysicsJoint* j = Joint_Find(Arg_GetIndex(argc, args, 0));
    if (j == nullptr)
    {
        Message(kNoJoint);
        Result(result, 0);
        return;
    }
    // The selector says which of the joint's values is wanted; what it means is left to the joint.
    Result(result, j->GetValue(Arg_GetIndex(argc, args, 1)));
}

void F_JointSetValue(SValue*, CInstance*, CInstance*, int argc, SValue* args)
{
    CPhysicsJoint* j = Joint_Find(Arg_GetIndex(argc, args, 0));
    if (j == nullptr)
    {
        Message(kNoJoint);
        return;
    }
    // Uses the same kind of selector as F_JointGetValue, with the new value after it.
    const int selector = Arg_GetIndex(argc, args, 1);
    const float value = Arg_GetFloat(argc, args, 2);
    j->SetValue(selector, value);
}
} // namespace

// ---- particles of the physics world ----

namespace
{
// Kept in double so that a product with a script's number is rounded once, when it is stored as
// float.
constexpr double kRadiansPerDegree = 3.141592653589793 / 180.0;

// Reports the missing world with the function's message prefix; null then.
CPhysicsWorldB2* NeedWorld(const char* prefix)
{
    // The particle functions call this after storing their default result, so a null return can
    // simply leave the function.
    CPhysicsWorldB2* w = World();
    if (w == nullptr)
    {
        const std::string text =
            std::string(prefix) + "() The current room does not have a physics world representation";
        Message(text.c_str());
    }
    return w;
}

// The low 32 bits of a value truncated to an integer (0 for values no
// integer holds).
uint32_t Bits(double d)
{
    // The limits lie just inside the range of a 64-bit integer, outside which the conversion is
    // undefined; NaN fails the comparison too. Going through int64 keeps the low bits: -1 gives
    // 0xFFFFFFFF and 4294967297 gives 1.
    if (!(d > -9.2e18 && d < 9.2e18)) return 0;
    return (uint32_t)(int64_t)d;
}

// Flags are read through Bits, so a mask with the top bit set arrives whole, and a value out of
// range becomes 0 without needing a finite check.
uint32_t Flags(int argc, const SValue* args, int i)
{
    return Bits(Arg_GetReal(argc, args, i));
}

// Pixels times the scale as metres; false (with a message) when the product
// leaves the float range, which would fill the simulation with infinities.
bool Metres(const char* name, float scale, std::initializer_list<double> pixels, float* out)
{
    for (double p : pixels)
    {
        // The product is made in double and then narrowed; 1e39 at a scale of 1 is finite as a
        // double but infinite as a float. Earlier values may already be in out when a later one
        // fails, so callers must not use it after false. out needs one slot per listed value.
        const float m = (float)(p * scale);
        if (!std::isfinite(m))
        {
            const std::string text = std::string(name) + ": a position or velocity is out of range";
            Message(text.c_str());
            return false;
        }
        *out++ = m;
    }
    return true;
}

// Colour bytes from a red-lowest colour and an alpha of 0..1.
ParticleColour Colour(int argc, const SValue* args, int colour, int alpha)
{
    // The lowest byte is red: 0x0080FF gives red 255, green 128 and blue 0.
    const uint32_t bits = Bits(Arg_GetReal(argc, args, colour));
    const double a = Arg_GetReal(argc, args, alpha) * 255.0;
    ParticleColour out;
    out.r = (uint8_t)(bits & 0xFF);
    out.g = (uint8_t)((bits >> 8) & 0xFF);
    out.b = (uint8_t)((bits >> 16) & 0xFF);
    // The alpha is limited before the cast, and the negated test sends NaN to 0. An alpha of 0.5
    // gives 127.5, cut to 127.
    out.a = !(a > 0.0) ? 0 : a >= 255.0 ? 255 : (uint8_t)a;
    return out;
}

// A line for the particles the last creation left out.
void ReportRefusal(CPhysicsWorldB2* w, const char* name)
{
    // Fetches the record of the last creation and turns it into at most two messages, one for a
    // shape too large to fill and one for a lack of room.
    const ParticleRefusal refusal = w->m_particles->TakeRefusal();
    char message[256];
    if (refusal.lattice)
    {
        std::snprintf(message, sizeof(message),
                      "%s: the group's shape needs more than %.0f lattice points; it was left empty", name,
                      kParticleMaxLatticePoints);
        Message(message);
    }
    if (refusal.full > 0)
    {
        // Two causes are told apart: the fixed upper limit, which a script cannot raise, and the
        // world's own maximum or buffers.
        if (w->m_particles->AtHardLimit())
            std::snprintf(message, sizeof(message),
                          "%s: the world holds its most of %d particles; %d were not created", name,
                          (int)kParticleHardLimit, (int)refusal.full);
        else
            std::snprintf(message, sizeof(message),
                          "%s: the world holds all the particles its maximum count (%d) or buffers allow; %d "
                          "were not created",
                          name, (int)w->m_particles->GetParticleMaxCount(), (int)refusal.full);
        Message(message);
    }
}

void SetResult(SValue* result, double value)
{
    Result(result, value);
}

// ---- particles ----

void F_ParticleCreate(SValue* result, CInstance*, CInstance*, int argc, SValue* args)
{
    // The result is -1 until the particle exists, so every early return reads as a failure.
    SetResult(result, -1);
    CPhysicsWorldB2* w = NeedWorld("physics_particle_create");
    if (w == nullptr) return;
    // Flags may be any bit pattern, so they are read through Bits and the finite check starts at
    // argument 1.
    const uint32_t flags = Flags(argc, args, 0);
    if (!FiniteArgs("physics_particle_create", argc, args, 1)) return;
    float m[4];
    if (!Metres("physics_particle_create", w->m_pixelToMetre,
                {Arg_GetReal(argc, args, 1), Arg_GetReal(argc, args, 2), Arg_GetReal(argc, args, 3),
                 Arg_GetReal(argc, args, 4)},
                m))
        return;
    ParticleDef def;
    def.flags = flags;
    def.position.Set(m[0], m[1]);
    def.velocity.Set(m[2], m[3]);
    def.colour = Colour(argc, args, 5, 6);
    def.userData = Arg_GetIndex(argc, args, 7);
    // Drops whatever an earlier creation left on record, so that the report below speaks of this
    // particle alone.
    w->m_particles->TakeRefusal();
    SetResult(result, w->m_particles->CreateParticle(def));
    ReportRefusal(w, "physics_particle_create");
}

void F_ParticleDelete(SValue* result, CInstance*, CInstance*, int argc, SValue* args)
{
    SetResult(result, 0);
    CPhysicsWorldB2* w = NeedWorld("physics_particle_delete");
    if (w != nullptr) w->m_particles->DestroyParticle(Arg_GetIndex(argc, args, 0), false);
}

void DestroyInShape(CPhysicsWorldB2* w, const b2Shape& shape, float x, float y)
{
    // The shape is described around its own origin, already in metres. x and y are in pixels and
    // place it in the world, without rotation.
    b2Transform xf;
    xf.Set(b2Vec2(x * w->m_pixelToMetre, y * w->m_pixelToMetre), 0.0f);
    w->m_particles->DestroyParticlesInShape(shape, xf, false);
}

void F_ParticleDeleteRegionCircle(SValue* result, CInstance*, CInstance*, int argc, SValue* args)
{
    SetResult(result, 0);
    CPhysicsWorldB2* w = NeedWorld("physics_particle_delete_region_circle");
    if (w == nullptr || !FiniteArgs("physics_particle_delete_region_circle", argc, args)) return;
    float v[3];
    Floats(argc, args, 0, 3, v);
    b2CircleShape circle;
    // The radius is in pixels like the centre, but it is scaled here because DestroyInShape
    // converts the position alone.
    circle.m_radius = v[2] * w->m_pixelToMetre;
    DestroyInShape(w, circle, v[0], v[1]);
}

void F_ParticleDeleteRegionBox(SValue* result, CInstance*, CInstance*, int argc, SValue* args)
{
    SetResult(result, 0);
    CPhysicsWorldB2* w = NeedWorld("physics_particle_delete_region_box");
    if (w == nullptr || !FiniteArgs("physics_particle_delete_region_box", argc, args)) return;
    float v[4];
    Floats(argc, args, 0, 4, v);
    b2PolygonShape box;
    // SetAsBox takes half sizes, so arguments 2 and 3 reach from the centre to the sides: 10 and 5
    // clear an area of 20 by 10 pixels.
    box.SetAsBox(v[2] * w->m_pixelToMetre, v[3] * w->m_pixelToMetre);
    DestroyInShape(w, box, v[0], v[1]);
}

void F_ParticleDeleteRegionPoly(SValue* result, CInstance*, CInstance*, int argc, SValue* args)
{
    SetResult(result, 0);
    CPhysicsWorldB2* w = NeedWorld("physics_particle_delete_region_poly");
    if (w == nullptr) return;
    // The argument is a ds_list holding x and y in turn, in pixels.
    CDS_List* list = DsList_Get(Ds_IndexNearest(&Arg_At(argc, args, 0)));
    if (list == nullptr)
    {
        Ds_ReportMissing();
        return;
    }
    b2Vec2 points[b2_maxPolygonVertices];
    int count = 0;
    // Stepping by two with the test on k + 1 drops an unpaired last value. Points past the polygon
    // limit are ignored, which also keeps the array from overflowing.
    for (int k = 0; k + 1 < list->Size() && count < b2_maxPolygonVertices; k += 2)
    {
        // The list entries need no finite check here, because Physics_BuildPolygon refuses corners
        // that are not finite.
        const float x = (float)Arg_GetReal(1, list->At(k), 0);
        const float y = (float)Arg_GetReal(1, list->At(k + 1), 0);
        points[count++].Set(x * w->m_pixelToMetre, y * w->m_pixelToMetre);
    }
    // Fewer than three usable corners make no shape: nothing is deleted.
    b2PolygonShape polygon;
    if (!Physics_BuildPolygon(&polygon, points, count)) return;
    // The corners are world positions already, so the shape is placed at the origin.
    DestroyInShape(w, polygon, 0.0f, 0.0f);
}

void F_ParticleSetFlags(SValue* result, CInstance*, CInstance*, int argc, SValue* args)
{
    SetResult(result, 0);
    CPhysicsWorldB2* w = NeedWorld("physics_particle_group_delete");
    if (w == nullptr) return;
    const int index = Arg_GetIndex(argc, args, 0);
    // The flags are written straight into the particle buffer, so the index has to be checked
    // here. Particle indices run from 0 to the count less one.
    if (index < 0 || index >= w->m_particles->GetParticleCount()) return;
    w->m_particles->GetParticleFlagsBuffer()[index] = Flags(argc, args, 1);
}

void F_ParticleSetCategoryFlags(SValue* result, CInstance*, CInstance*, int argc, SValue* args)
{
    SetResult(result, 0);
    CPhysicsWorldB2* w = NeedWorld("physics_particle_group_delete");
    if (w == nullptr) return;
    const int category = Arg_GetIndex(argc, args, 0);
    const uint32_t flags = Flags(argc, args, 1);
    CPhysicsParticles* p = w->m_particles.get();
    // The category buffer may not exist yet, and is null then. Each particle counts as category 0
    // in that case, so a category other than 0 matches none.
    const intptr_t* userData = p->PeekParticleUserDataBuffer();
    uint32_t* all = p->GetParticleFlagsBuffer();
    for (int32_t i = 0; i < p->GetParticleCount(); ++i)
        if (category == 0 || (userData != nullptr ? userData[i] : 0) == category) all[i] = flags;
}

// ---- groups ----

CPhysicsParticleGroup* Group(CPhysicsWorldB2* w, int argc, const SValue* args, int i)
{
    // Accepts a null world and gives a null group, so the callers can test the group alone after
    // NeedWorld.
    return w != nullptr ? w->GroupInSlot(Arg_GetIndex(argc, args, i)) : nullptr;
}

void F_ParticleSetGroupFlags(SValue* result, CInstance*, CInstance*, int argc, SValue* args)
{
    SetResult(result, 0);
    CPhysicsWorldB2* w = NeedWorld("physics_particle_group_delete");
    if (CPhysicsParticleGroup* g = Group(w, argc, args, 0)) g->SetGroupFlags(Flags(argc, args, 1));
}

void F_ParticleGetGroupFlags(SValue* result, CInstance*, CInstance*, int argc, SValue* args)
{
    // Two defaults are in play: -1 stays when there is no world, and an empty slot gives 0.
    SetResult(result, -1);
    CPhysicsWorldB2* w = NeedWorld("physics_particle_create");
    if (w == nullptr) return;
    CPhysicsParticleGroup* g = Group(w, argc, args, 0);
    SetResult(result, g != nullptr ? g->GetGroupFlags() : 0);
}

// First step of building a group. This stores the group's properties in the world, one of the
// circle, box or polygon functions stores a shape, and F_ParticleGroupEnd creates the group from
// both. The arguments are checked before the pending definition is touched, so a refused call
// leaves the previous one in place.
void F_ParticleGroupBegin(SValue* result, CInstance*, CInstance*, int argc, SValue* args)
{
    SetResult(result, 0);
    CPhysicsWorldB2* w = NeedWorld("physics_particle_group_begin");
    if (w == nullptr) return;
    const uint32_t flags = Flags(argc, args, 0);
    const uint32_t groupFlags = Flags(argc, args, 1);
    if (!FiniteArgs("physics_particle_group_begin", argc, args, 2)) return;
    float m[4];
    // Position is arguments 2 and 3, velocity 5 and 6; argument 4 between them is the angle and
    // must not be scaled.
    if (!Metres("physics_particle_group_begin", w->m_pixelToMetre,
                {Arg_GetReal(argc, args, 2), Arg_GetReal(argc, args, 3), Arg_GetReal(argc, args, 5),
                 Arg_GetReal(argc, args, 6)},
                m))
        return;
    ParticleGroupDef& def = w->m_pendingGroup;
    def.flags = flags;
    def.groupFlags = groupFlags;
    def.position.Set(m[0], m[1]);
    // The angle changes sign as well as unit: 90 degrees is stored as about -1.571.
    def.angle = (float)(-Arg_GetReal(argc, args, 4) * kRadiansPerDegree);
    def.linearVelocity.Set(m[2], m[3]);
    def.angularVelocity = (float)(Arg_GetReal(argc, args, 7) * kRadiansPerDegree);
    def.colour = Colour(argc, args, 8, 9);
    def.strength = Arg_GetFloat(argc, args, 10);
    def.destroyAutomatically = true;
    def.userData = Arg_GetIndex(argc, args, 11);
}

void F_ParticleGroupCircle(SValue* result, CInstance*, CInstance*, int argc, SValue* args)
{
    SetResult(result, 0);
    CPhysicsWorldB2* w = NeedWorld("physics_particle_group_circle");
    // Just the first argument, the radius, is read and checked.
    if (w == nullptr || !FiniteArgs("physics_particle_group_circle", argc, args, 0, 1)) return;
    auto circle = std::make_unique<b2CircleShape>();
    // A negative radius is taken as its size. The new shape replaces the pending one, and the
    // corner count is reset so that points of an unfinished polygon are forgotten.
    circle->m_radius = std::fabs(Arg_GetFloat(argc, args, 0) * w->m_pixelToMetre);
    w->m_pendingShape = std::move(circle);
    w->m_pendingPolygonCount = 0;
}

void F_ParticleGroupBox(SValue* result, CInstance*, CInstance*, int argc, SValue* args)
{
    SetResult(result, 0);
    CPhysicsWorldB2* w = NeedWorld("physics_particle_group_box");
    if (w == nullptr || !FiniteArgs("physics_particle_group_box", argc, args, 0, 2)) return;
    // Both are half sizes in pixels. A zero becomes 1, so the box still has an area: 0 by 4 makes
    // a box 2 pixels wide and 8 high.
    float hw = Arg_GetFloat(argc, args, 0), hh = Arg_GetFloat(argc, args, 1);
    if (hw == 0.0f) hw = 1.0f;
    if (hh == 0.0f) hh = 1.0f;
    auto box = std::make_unique<b2PolygonShape>();
    box->SetAsBox(hw * w->m_pixelToMetre, hh * w->m_pixelToMetre);
    w->m_pendingShape = std::move(box);
    w->m_pendingPolygonCount = 0;
}

void F_ParticleGroupPolygon(SValue* result, CInstance*, CInstance*, int, SValue*)
{
    SetResult(result, 0);
    CPhysicsWorldB2* w = NeedWorld("physics_particle_group_polygon");
    if (w == nullptr) return;
    // An empty polygon: its corners arrive through add_point and are set at the end.
    auto polygon = std::make_unique<b2PolygonShape>();
    // The count of 0 is the mark by which PendingIsPolygon knows a polygon still waiting for its
    // corners.
    polygon->m_count = 0;
    w->m_pendingShape = std::move(polygon);
    w->m_pendingPolygonCount = 0;
}

// A box is also of the polygon type in Box2D, but SetAsBox gives it four corners. The test for no
// corners therefore tells an open polygon from a finished box.
bool PendingIsPolygon(const CPhysicsWorldB2* w)
{
    return w->m_pendingShape != nullptr && w->m_pendingShape->GetType() == b2Shape::e_polygon &&
           static_cast<const b2PolygonShape*>(w->m_pendingShape.get())->m_count == 0;
}

void F_ParticleGroupAddPoint(SValue* result, CInstance*, CInstance*, int argc, SValue* args)
{
    SetResult(result, 0);
    CPhysicsWorldB2* w = NeedWorld("physics_particle_group_add_point");
    if (w == nullptr || !FiniteArgs("physics_particle_group_add_point", argc, args, 0, 2)) return;
    // Points are ignored without a message when no open polygon is pending or when it is full. The
    // second test also protects the fixed array.
    if (!PendingIsPolygon(w) || w->m_pendingPolygonCount >= b2_maxPolygonVertices) return;
    float v[2];
    Floats(argc, args, 0, 2, v);
    // Corners are kept in the world, in metres, and not in the pending shape, whose count must
    // stay 0 until the end.
    w->m_pendingPolygon[w->m_pendingPolygonCount++].Set(v[0] * w->m_pixelToMetre, v[1] * w->m_pixelToMetre);
}

// Last step of building a group: joins the stored properties with the stored shape, creates the
// particles and returns the slot index of the new group. The pending data is not cleared here, so
// a further call without a new begin starts from the same description.
void F_ParticleGroupEnd(SValue* result, CInstance*, CInstance*, int, SValue*)
{
    SetResult(result, -1);
    CPhysicsWorldB2* w = NeedWorld("physics_particle_group_end");
    if (w == nullptr) return;
    // Works on a copy, so the shape pointer set below, which may point at a local polygon, does
    // not end up in the world's pending definition.
    ParticleGroupDef def = w->m_pendingGroup;
    // Declared out here and not inside the branch, because def.shape may point to it until the
    // group has been created.
    b2PolygonShape polygon;
    def.shape = w->m_pendingShape.get();
    if (PendingIsPolygon(w))
    {
        // The polygon as given; fewer than three usable corners make an empty shape.
        def.shape = nullptr;
        if (Physics_BuildPolygon(&polygon, w->m_pendingPolygon, w->m_pendingPolygonCount))
            def.shape = &polygon;
    }
    // Clears the old record first, as F_ParticleCreate does.
    w->m_particles->TakeRefusal();
    CPhysicsParticleGroup* group = w->m_particles->CreateParticleGroup(def);
    ReportRefusal(w, "physics_particle_group_end");
    // Scripts are given a slot index, not the group itself. If no group was made, the result
    // remains -1.
    if (group != nullptr) SetResult(result, w->AddGroupSlot(group));
}

void F_ParticleGroupJoin(SValue* result, CInstance*, CInstance*, int argc, SValue* args)
{
    SetResult(result, 0);
    CPhysicsWorldB2* w = NeedWorld("physics_particle_group_join");
    // Group accepts a null world, so the null tests below also cover a room without one.
    CPhysicsParticleGroup* to = Group(w, argc, args, 0);
    CPhysicsParticleGroup* from = Group(w, argc, args, 1);
    // A group joined to itself stays as it is.
    if (to == nullptr || from == nullptr || to == from) return;
    // The particles of from pass into to. Afterwards each slot that named from is emptied, so its
    // index reads as "no group" and does not lead to a group that has been merged away.
    w->m_particles->JoinParticleGroups(to, from);
    for (CPhysicsParticleGroup*& slot : w->m_groupSlots)
        if (slot == from) slot = nullptr;
}

void F_ParticleGroupDelete(SValue* result, CInstance*, CInstance*, int argc, SValue* args)
{
    SetResult(result, 0);
    CPhysicsWorldB2* w = NeedWorld("physics_particle_group_delete");
    CPhysicsParticleGroup* g = Group(w, argc, args, 0);
    if (g == nullptr) return;
    // The particles are destroyed while the group is still known; the slot is emptied after that.
    // The index needs no range check, since the same argument has just found a group in that slot.
    w->m_particles->DestroyParticlesInGroup(g, false);
    w->m_groupSlots[(size_t)Arg_GetIndex(argc, args, 0)] = nullptr;
}

// The group getters: a value of the group's, 0 for an empty slot.
template <typename Get>
void GroupValue(SValue* result, const char* prefix, int argc, const SValue* args, Get get)
{
    // Common part of the getters below. get receives the group and the scale, and the ones that
    // return a length or a speed divide by the scale to come back to pixels.
    SetResult(result, 0);
    CPhysicsWorldB2* w = NeedWorld(prefix);
    if (CPhysicsParticleGroup* g = Group(w, argc, args, 0)) SetResult(result, get(g, w->m_pixelToMetre));
}

void F_ParticleGroupCount(SValue* r, CInstance*, CInstance*, int argc, SValue* args)
{
    // A plain number, so the scale is left unnamed and unused.
    GroupValue(r, "physics_particle_group_count", argc, args,
               [](CPhysicsParticleGroup* g, float) { return (double)g->GetParticleCount(); });
}
void F_ParticleGroupGetMass(SValue* r, CInstance*, CInstance*, int argc, SValue* args)
{
    // The mass is returned as the simulation holds it, without conversion; so is the inertia
    // below.
    GroupValue(r, "physics_particle_group_get_mass", argc, args,
               [](CPhysicsParticleGroup* g, float) { return (double)g->GetMass(); });
}
void F_ParticleGroupGetInertia(SValue* r, CInstance*, CInstance*, int argc, SValue* args)
{
    GroupValue(r, "physics_particle_group_get_inertia", argc, args,
               [](CPhysicsParticleGroup* g, float) { return (double)g->GetInertia(); });
}
void F_ParticleGroupGetCentreX(SValue* r, CInstance*, CInstance*, int argc, SValue* args)
{
    // Metres back to pixels: 2 metres at a scale of 0.1 are 20 pixels.
    GroupValue(r, "physics_particle_group_get_centre_x", argc, args,
               [](CPhysicsParticleGroup* g, float s) { return (double)(g->GetCenter().x / s); });
}
void F_ParticleGroupGetCentreY(SValue* r, CInstance*, CInstance*, int argc, SValue* args)
{
    GroupValue(r, "physics_particle_group_get_centre_y", argc, args,
               [](CPhysicsParticleGroup* g, float s) { return (double)(g->GetCenter().y / s); });
}
void F_ParticleGroupGetVelX(SValue* r, CInstance*, CInstance*, int argc, SValue* args)
{
    // A speed holds a length too, so it is divided by the scale like a position.
    GroupValue(r, "physics_particle_group_get_vel_x", argc, args,
               [](CPhysicsParticleGroup* g, float s) { return (double)(g->GetLinearVelocity().x / s); });
}
void F_ParticleGroupGetVelY(SValue* r, CInstance*, CInstance*, int argc, SValue* args)
{
    GroupValue(r, "physics_particle_group_get_vel_y", argc, args,
               [](CPhysicsParticleGroup* g, float s) { return (double)(g->GetLinearVelocity().y / s); });
}
void F_ParticleGroupGetAngVel(SValue* r, CInstance*, CInstance*, int argc, SValue* args)
{
    // The simulation keeps radians per second; the script gets degrees per second. The scale plays
    // no part in an angle.
    GroupValue(r, "physics_particle_group_get_x", argc, args,
               [](CPhysicsParticleGroup* g, float)
               { return (double)g->GetAngularVelocity() * 180.0 / 3.141592653589793; });
}
void F_ParticleGroupGetX(SValue* r, CInstance*, CInstance*, int argc, SValue* args)
{
    GroupValue(r, "physics_particle_group_get_x", argc, args,
               [](CPhysicsParticleGroup* g, float s) { return (double)(g->GetPosition().x / s); });
}
void F_ParticleGroupGetY(SValue* r, CInstance*, CInstance*, int argc, SValue* args)
{
    GroupValue(r, "physics_particle_group_get_y", argc, args,
               [](CPhysicsParticleGroup* g, float s) { return (double)(g->GetPosition().y / s); });
}
void F_ParticleGroupGetAngle(SValue* r, CInstance*, CInstance*, int argc, SValue* args)
{
    GroupValue(r, "physics_particle_group_get_angle", argc, args,
               [](CPhysicsParticleGroup* g, float)
               { return (double)g->GetAngle() * 180.0 / 3.141592653589793; });
}

// ---- data into buffers ----

void WriteParticleData(CPhysicsWorldB2* w, int bufferIndex, uint32_t flags, int32_t first, int32_t last)
{
    // Writes the chosen fields of the particles from first up to, but not including, last. The
    // three data functions differ just in the range they pass.
    IBuffer* buffer = Buffer_Get(bufferIndex);
    if (buffer == nullptr)
    {
        Message("Illegal Buffer Index");
        return;
    }
    CPhysicsParticles* p = w->m_particles.get();
    const int32_t count = p->GetParticleCount();
    // first must name an existing particle, so an empty world ends here. An empty range inside the
    // world is allowed and writes nothing.
    if (!(first >= 0 && first < count && first <= last && last <= count)) return;
    const float s = w->m_pixelToMetre;
    const uint32_t* particleFlags = p->GetParticleFlagsBuffer();
    const b2Vec2* positions = p->GetParticlePositionBuffer();
    const b2Vec2* velocities = p->GetParticleVelocityBuffer();
    // Colours and categories that were never given read as zero.
    const ParticleColour* colours = p->PeekParticleColorBuffer();
    const intptr_t* userData = p->PeekParticleUserDataBuffer();
    // Remembers the write position, which is restored at the end, so that the script can read the
    // data from where it stood without seeking back.
    const int start = buffer->Seek(1, 0);
    SValue v{};
    // One SValue is reused for each write, since the buffer takes its numbers in that form.
    auto put = [&](int type, double value)
    {
        Value_SetReal(&v, value);
        buffer->Write(type, &v);
    };
    for (int32_t i = first; i < last; ++i)
    {
        // The order within a particle's record is fixed: flags, position, velocity, colour,
        // category. Fields not asked for take no room, so a reader must use the same flags: 3
        // gives three values per particle, the flags, x and y.
        if (flags & 1) put(eBuffer_U32, particleFlags[i]);
        if (flags & 2)
        {
            put(eBuffer_F32, positions[i].x / s);
            put(eBuffer_F32, positions[i].y / s);
        }
        if (flags & 4)
        {
            put(eBuffer_F32, velocities[i].x / s);
            put(eBuffer_F32, velocities[i].y / s);
        }
        if (flags & 8)
        {
            const ParticleColour c = colours != nullptr ? colours[i] : ParticleColour{};
            // Packed with alpha in the highest byte and blue in the lowest: alpha 255 with red 1,
            // green 2, blue 3 gives 0xFF010203. This is not the red-lowest order in which scripts
            // pass colours in.
            put(eBuffer_U32, (double)((uint32_t)c.a << 24 | (uint32_t)c.r << 16 | (uint32_t)c.g << 8 | c.b));
        }
        if (flags & 16) put(eBuffer_S32, (double)(userData != nullptr ? userData[i] : 0));
    }
    buffer->Seek(0, start);
}

void F_ParticleGetData(SValue* result, CInstance*, CInstance*, int argc, SValue* args)
{
    // The result remains -1 after a successful write as well; the data reaches the script through
    // the buffer.
    SetResult(result, -1);
    CPhysicsWorldB2* w = NeedWorld("physics_particle_data");
    if (w == nullptr) return;
    const int buffer = Arg_GetIndex(argc, args, 0);
    const uint32_t flags = Flags(argc, args, 1);
    WriteParticleData(w, buffer, flags, 0, w->m_particles->GetParticleCount());
}

void F_ParticleGetDataParticle(SValue* result, CInstance*, CInstance*, int argc, SValue* args)
{
    SetResult(result, -1);
    CPhysicsWorldB2* w = NeedWorld("physics_particle_get_data_particle");
    if (w == nullptr) return;
    const int index = Arg_GetIndex(argc, args, 0);
    // An index outside the world's particles leaves quietly, before the buffer is looked up.
    if (index < 0 || index >= w->m_particles->GetParticleCount()) return;
    const int buffer = Arg_GetIndex(argc, args, 1);
    const uint32_t flags = Flags(argc, args, 2);
    WriteParticleData(w, buffer, flags, index, index + 1);
}

void F_ParticleGroupGetData(SValue* result, CInstance*, CInstance*, int argc, SValue* args)
{
    SetResult(result, -1);
    CPhysicsWorldB2* w = NeedWorld("physics_particle_group_get_data");
    CPhysicsParticleGroup* g = Group(w, argc, args, 0);
    if (g == nullptr) return;
    const int buffer = Arg_GetIndex(argc, args, 1);
    const uint32_t flags = Flags(argc, args, 2);
    // A group's particles lie next to each other in the world's buffers, so a start index and a
    // count describe them fully.
    WriteParticleData(w, buffer, flags, g->GetBufferIndex(), g->GetBufferIndex() + g->GetParticleCount());
}

// ---- drawing ----

// What both drawing functions take first: the flags and category the
// particles must match and the sprite frame.
struct DrawSelection
{
    // The defaults choose nothing to draw; ReadSelection fills in the four fields from the first
    // four arguments.
    uint32_t mask = 0;
    int category = 0;
    int spriteIndex = -1;
    double sub = 0.0;
};

DrawSelection ReadSelection(int argc, const SValue* args)
{
    DrawSelection s;
    s.mask = Flags(argc, args, 0);
    s.category = Arg_GetIndex(argc, args, 1);
    s.spriteIndex = Arg_GetIndex(argc, args, 2);
    s.sub = Arg_GetReal(argc, args, 3);
    return s;
}

struct DrawOptions
{
    // When extended is false, the scale, angle and colour are not used and each particle is drawn
    // in its own colour. When true, colour replaces the particles' own.
    bool extended = false;
    float xScale = 1.0f, yScale = 1.0f, angle = 0.0f;
    uint32_t colour = 0; // device ARGB for every vertex
};

// The page entry of a sprite frame, null when the sprite or frame has none.
const TexturePageEntry* FrameEntry(int spriteIndex, int frame)
{
    if (!Sprite_Exists(spriteIndex)) return nullptr;
    CSprite* sprite = Sprite_Get(spriteIndex);
    if (sprite == nullptr || sprite->m_pageEntries.empty()) return nullptr;
    const int n = (int)sprite->m_pageEntries.size();
    // Wraps the frame number both ways. The second addition is needed because % keeps the sign in
    // C++: with 4 frames, 5 gives 1 and -1 gives 3.
    return sprite->m_pageEntries[(size_t)(((frame % n) + n) % n)];
}

// Works in two passes over the particles: the first counts the matches, the second writes six
// vertices for each. The sprite's corners, relative to a particle, are worked out once in between,
// since every particle shares them.
void DrawParticles(CPhysicsWorldB2* w, const DrawSelection& selection, const DrawOptions& o)
{
    CPhysicsParticles* p = w->m_particles.get();
    const uint32_t mask = selection.mask;
    const int category = selection.category;
    const int spriteIndex = selection.spriteIndex;
    // Rounds down before the integer conversion, so -0.5 becomes frame -1, the last one after
    // wrapping, and not frame 0.
    const int frame = Real_TruncInt32(std::floor(selection.sub));
    const TexturePageEntry* entry = FrameEntry(spriteIndex, frame);
    if (entry == nullptr) return;
    const TextureEntry* texture = GR_Texture_Entry(entry->texture);
    if (texture == nullptr || texture->texture == nullptr) return;

    const int32_t count = p->GetParticleCount();
    const uint32_t* flags = p->GetParticleFlagsBuffer();
    const intptr_t* userData = p->PeekParticleUserDataBuffer();
    const ParticleColour* colours = p->PeekParticleColorBuffer();
    auto matches = [&](int32_t i)
    {
        // A particle without flags matches whatever the mask is; otherwise one shared bit is
        // enough. Category 0 selects every category, and a missing category buffer reads as 0.
        const intptr_t c = userData != nullptr ? userData[i] : 0;
        return (flags[i] == 0 || (flags[i] & mask) != 0) && (category == 0 || c == category);
    };
    // The vertex space has to be asked for in one piece, so the matches are counted beforehand.
    // Both passes must use the same test, or the second would write past that space.
    int matching = 0;
    for (int32_t i = 0; i < count; ++i)
        matching += matches(i);
    // Leaves before asking for vertices, as a request for none would serve nothing.
    if (matching == 0) return;

    CSprite* sprite = Sprite_Get(spriteIndex);
    // A zero size is treated as 1, so the quad does not collapse.
    const float cw = entry->targetWidth != 0 ? entry->targetWidth : 1;
    const float ch = entry->targetHeight != 0 ? entry->targetHeight : 1;
    // Where the frame's image starts relative to the sprite's origin, which is the point laid on
    // the particle. An image at 2 in a sprite with origin 16 starts at -14.
    const float ox = (float)(entry->targetX - sprite->m_xorigin);
    const float oy = (float)(entry->targetY - sprite->m_yorigin);
    float l = ox, t = oy, r = ox + cw, b = oy + ch;
    if (o.extended)
    {
        // Scaling works from the sprite's origin, so the offset is scaled along with the size. A
        // negative scale puts right before left and so mirrors the image.
        l = ox * o.xScale;
        t = oy * o.yScale;
        r = l + cw * o.xScale;
        b = t + ch * o.yScale;
    }
    // Pixel positions on the texture page times the inverse page size give texture coordinates
    // from 0 to 1.
    const float u0 = entry->sourceX * texture->inverseWidth;
    const float v0 = entry->sourceY * texture->inverseHeight;
    const float u1 = (entry->sourceX + entry->sourceWidth) * texture->inverseWidth;
    const float v1 = (entry->sourceY + entry->sourceHeight) * texture->inverseHeight;
    // Corner offsets TL, TR, BR, BL, turned when drawn at an angle.
    float cx[4] = {l, r, r, l}, cy[4] = {t, t, b, b};
    // Angles under 0.001 radians are left out, which saves the sine and cosine for the usual
    // upright case.
    if (o.extended && std::fabs(o.angle) >= 0.001f)
    {
        const float c = std::cos(o.angle), s = std::sin(o.angle);
        for (int k = 0; k < 4; ++k)
        {
            // Both old values are saved first, since the new x would otherwise spoil the new y.
            // With y pointing down, a positive angle turns counter-clockwise on screen: (1,0) at
            // 90 degrees becomes (0,-1), straight up.
            const float u = cx[k], v = cy[k];
            cx[k] = u * c + v * s;
            cy[k] = -u * s + v * c;
        }
    }
    const float uu[4] = {u0, u1, u1, u0}, vv[4] = {v0, v0, v1, v1};
    // Two triangles make the quad, top-left, top-right, bottom-right and then bottom-right,
    // bottom-left, top-left. They share the diagonal and run in the same direction.
    const int order[6] = {0, 1, 2, 2, 3, 0};

    struct Vertex
    {
        float x, y, z;
        uint32_t colour;
        float u, v;
    };
    // Three floats, a packed colour and two floats make 12 + 4 + 8 = 24 bytes. Padding would shift
    // the vertices in the shared buffer, so the size is checked when compiling.
    static_assert(sizeof(Vertex) == 24);
    Vertex* out =
        static_cast<Vertex*>(Graphics::AllocVerts(4, texture->texture, sizeof(Vertex), 6 * matching));
    // The quads are drawn at the current drawing depth, not at one of their own.
    const float z = DrawState.depth;
    const float inverseScale = 1.0f / w->m_pixelToMetre;
    const b2Vec2* positions = p->GetParticlePositionBuffer();
    for (int32_t i = 0; i < count; ++i)
    {
        if (!matches(i)) continue;
        const float px = positions[i].x * inverseScale, py = positions[i].y * inverseScale;
        uint32_t colour = o.colour;
        if (!o.extended)
        {
            // A world whose particles were never given a colour has no colour buffer; the default
            // ParticleColour stands in.
            const ParticleColour c = colours != nullptr ? colours[i] : ParticleColour{};
            colour = (uint32_t)c.a << 24 | (uint32_t)c.r << 16 | (uint32_t)c.g << 8 | c.b;
        }
        for (int k = 0; k < 6; ++k)
        {
            // Positions and texture coordinates are picked by the same corner number, which keeps
            // the image the right way round on the turned quad.
            const int corner = order[k];
            *out++ = Vertex{px + cx[corner], py + cy[corner], z, colour, uu[corner], vv[corner]};
        }
    }
}

void F_ParticleDraw(SValue* result, CInstance*, CInstance*, int argc, SValue* args)
{
    SetResult(result, 0);
    CPhysicsWorldB2* w = NeedWorld("physics_particles_draw");
    if (w == nullptr) return;
    const DrawSelection selection = ReadSelection(argc, args);
    // Default options leave extended false, so the sprite is drawn at its own size and in the
    // particles' colours.
    DrawParticles(w, selection, DrawOptions{});
}

void F_ParticleDrawExt(SValue* result, CInstance*, CInstance*, int argc, SValue* args)
{
    SetResult(result, 0);
    CPhysicsWorldB2* w = NeedWorld("physics_particles_draw");
    if (w == nullptr) return;
    const DrawSelection selection = ReadSelection(argc, args);
    // The first four arguments belong to the selection, so the check begins at the x scale in
    // argument 4.
    if (!FiniteArgs("physics_particle_draw_ext", argc, args, 4)) return;
    DrawOptions o;
    o.extended = true;
    o.xScale = Arg_GetFloat(argc, args, 4);
    o.yScale = Arg_GetFloat(argc, args, 5);
    o.angle = (float)(Arg_GetReal(argc, args, 6) * kRadiansPerDegree);
    const uint32_t c = Bits(Arg_GetReal(argc, args, 7));
    const double a = Arg_GetReal(argc, args, 8) * 255.0;
    // The same limiting as in Colour: NaN and negative values give 0, 1 and above give 255.
    const uint32_t alpha = !(a > 0.0) ? 0 : a >= 255.0 ? 255 : (uint32_t)a;
    // Swaps red and blue while adding the alpha: the script's 0x0080FF with full alpha becomes
    // 0xFFFF8000. The green byte keeps its place.
    o.colour = alpha << 24 | (c & 0xFF) << 16 | (c & 0xFF00) | ((c >> 16) & 0xFF);
    DrawParticles(w, selection, o);
}

// ---- settings ----

void F_ParticleCount(SValue* result, CInstance*, CInstance*, int, SValue*)
{
    // -1 tells a room without a world from a world that holds no particles, which gives 0.
    SetResult(result, -1);
    if (CPhysicsWorldB2* w = NeedWorld("physics_particle_count"))
        SetResult(result, w->m_particles->GetParticleCount());
}

void F_ParticleGetMaxCount(SValue* result, CInstance*, CInstance*, int, SValue*)
{
    SetResult(result, -1);
    if (CPhysicsWorldB2* w = NeedWorld("physics_particle_max_count"))
        SetResult(result, w->m_particles->GetParticleMaxCount());
}

void F_ParticleGetRadius(SValue* result, CInstance*, CInstance*, int, SValue*)
{
    SetResult(result, 0);
    // The radius is kept in metres and returned in pixels, the reverse of F_ParticleSetRadius.
    if (CPhysicsWorldB2* w = NeedWorld("physics_particle_radius"))
        SetResult(result, w->m_particles->GetParticleRadius() / w->m_pixelToMetre);
}

void F_ParticleGetDensity(SValue* result, CInstance*, CInstance*, int, SValue*)
{
    // Density is not converted on the way out, nor when it is set, so a script reads back the unit
    // it wrote. Damping and gravity scale work the same way.
    SetResult(result, 0);
    if (CPhysicsWorldB2* w = NeedWorld("physics_particle_density"))
        SetResult(result, w->m_particles->GetParticleDensity());
}

void F_ParticleGetDamping(SValue* result, CInstance*, CInstance*, int, SValue*)
{
    SetResult(result, 0);
    if (CPhysicsWorldB2* w = NeedWorld("physics_particle_damping"))
        SetResult(result, w->m_particles->GetParticleDamping());
}

void F_ParticleGetGravityScale(SValue* result, CInstance*, CInstance*, int, SValue*)
{
    SetResult(result, 0);
    if (CPhysicsWorldB2* w = NeedWorld("physics_particle_gravity_scale"))
        SetResult(result, w->m_particles->GetParticleGravityScale());
}

void F_ParticleSetMaxCount(SValue* result, CInstance*, CInstance*, int argc, SValue* args)
{
    SetResult(result, 0);
    CPhysicsWorldB2* w = NeedWorld("physics_particle_set_max_count");
    // A negative maximum would read as "no room" to nothing else: refused.
    if (w != nullptr && Arg_GetIndex(argc, args, 0) >= 0)
        w->m_particles->SetParticleMaxCount(Arg_GetIndex(argc, args, 0));
}

// The settings the simulation divides by or multiplies every step with must
// be finite, and the radius and density above zero; others are refused with a
// message instead of filling the world with NaN.
bool Setting(const char* name, int argc, const SValue* args, bool positive)
{
    // Checks the first argument alone. The positive test is written so that zero is refused along
    // with negative values.
    if (!FiniteArgs(name, argc, args, 0, 1)) return false;
    if (positive && !(Arg_GetReal(argc, args, 0) > 0.0))
    {
        const std::string text = std::string(name) + ": the value must be above zero";
        Message(text.c_str());
        return false;
    }
    return true;
}

void F_ParticleSetRadius(SValue* result, CInstance*, CInstance*, int argc, SValue* args)
{
    SetResult(result, 0);
    CPhysicsWorldB2* w = NeedWorld("physics_particle_set_radius");
    // The world is tested first, so a room without one gives a single message. The value is
    // checked in pixels and scaled afterwards.
    if (w != nullptr && Setting("physics_particle_set_radius", argc, args, true))
        w->m_particles->SetParticleRadius(Arg_GetFloat(argc, args, 0) * w->m_pixelToMetre);
}

void F_ParticleSetDensity(SValue* result, CInstance*, CInstance*, int argc, SValue* args)
{
    SetResult(result, 0);
    CPhysicsWorldB2* w = NeedWorld("physics_particle_set_radius");
    if (w != nullptr && Setting("physics_particle_set_density", argc, args, true))
        w->m_particles->SetParticleDensity(Arg_GetFloat(argc, args, 0));
}

void F_ParticleSetDamping(SValue* result, CInstance*, CInstance*, int argc, SValue* args)
{
    SetResult(result, 0);
    CPhysicsWorldB2* w = NeedWorld("physics_particle_set_damping");
    // Zero and negative values pass here, as they do for the gravity scale; just the finite check
    // applies.
    if (w != nullptr && Setting("physics_particle_set_damping", argc, args, false))
        w->m_particles->SetParticleDamping(Arg_GetFloat(argc, args, 0));
}

void F_ParticleSetGravityScale(SValue* result, CInstance*, CInstance*, int argc, SValue* args)
{
    SetResult(result, 0);
    CPhysicsWorldB2* w = NeedWorld("physics_particle_set_gravity_scale");
    if (w != nullptr && Setting("physics_particle_set_gravity_scale", argc, args, false))
        w->m_particles->SetParticleGravityScale(Arg_GetFloat(argc, args, 0));
}
} // namespace

// Binds each script name to its handler together with a number of arguments. Handlers read
// arguments by position, so the number has to cover the highest index read: F_ParticleGroupBegin
// reads up to index 11 and is entered with 12.
void InitPhysicsParticleFunctions()
{
    Function_Add("physics_particle_create", F_ParticleCreate, 8);
    Function_Add("physics_particle_delete", F_ParticleDelete, 1);
    Function_Add("physics_particle_delete_region_circle", F_ParticleDeleteRegionCircle, 3);
    Function_Add("physics_particle_delete_region_box", F_ParticleDeleteRegionBox, 4);
    Function_Add("physics_particle_delete_region_poly", F_ParticleDeleteRegionPoly, 1);
    Function_Add("physics_particle_set_flags", F_ParticleSetFlags, 2);
    Function_Add("physics_particle_set_category_flags", F_ParticleSetCategoryFlags, 2);
    Function_Add("physics_particle_set_group_flags", F_ParticleSetGroupFlags, 2);
    Function_Add("physics_particle_get_group_flags", F_ParticleGetGroupFlags, 1);
    // The functions from here to physics_particle_group_end are the steps of building a group and
    // are meant to be called in this order: begin, one shape, points if it is a polygon, end.
    Function_Add("physics_particle_group_begin", F_ParticleGroupBegin, 12);
    // Some group functions are entered with one argument more than their handler reads; the extra
    // one is ignored.
    Function_Add("physics_particle_group_circle", F_ParticleGroupCircle, 2);
    Function_Add("physics_particle_group_box", F_ParticleGroupBox, 3);
    Function_Add("physics_particle_group_polygon", F_ParticleGroupPolygon, 1);
    Function_Add("physics_particle_group_add_point", F_ParticleGroupAddPoint, 3);
    Function_Add("physics_particle_group_end", F_ParticleGroupEnd, 1);
    Function_Add("physics_particle_group_join", F_ParticleGroupJoin, 2);
    Function_Add("physics_particle_group_delete", F_ParticleGroupDelete, 1);
    Function_Add("physics_particle_group_count", F_ParticleGroupCount, 1);
    Function_Add("physics_particle_group_get_mass", F_ParticleGroupGetMass, 1);
    Function_Add("physics_particle_group_get_inertia", F_ParticleGroupGetInertia, 1);
    Function_Add("physics_particle_group_get_centre_x", F_ParticleGroupGetCentreX, 1);
    Function_Add("physics_particle_group_get_centre_y", F_ParticleGroupGetCentreY, 1);
    Function_Add("physics_particle_group_get_vel_x", F_ParticleGroupGetVelX, 1);
    Function_Add("physics_particle_group_get_vel_y", F_ParticleGroupGetVelY, 1);
    Function_Add("physics_particle_group_get_ang_vel", F_ParticleGroupGetAngVel, 1);
    Function_Add("physics_particle_group_get_x", F_ParticleGroupGetX, 1);
    Function_Add("physics_particle_group_get_y", F_ParticleGroupGetY, 1);
    Function_Add("physics_particle_group_get_angle", F_ParticleGroupGetAngle, 1);
    // Functions with 0 arguments read a setting or a total of the current room's world.
    Function_Add("physics_particle_count", F_ParticleCount, 0);
    Function_Add("physics_particle_get_data", F_ParticleGetData, 2);
    Function_Add("physics_particle_get_data_particle", F_ParticleGetDataParticle, 3);
    Function_Add("physics_particle_group_get_data", F_ParticleGroupGetData, 3);
    Function_Add("physics_particle_draw", F_ParticleDraw, 4);
    Function_Add("physics_particle_draw_ext", F_ParticleDrawExt, 9);
    Function_Add("physics_particle_get_max_count", F_ParticleGetMaxCount, 0);
    Function_Add("physics_particle_get_radius", F_ParticleGetRadius, 0);
    Function_Add("physics_particle_get_density", F_ParticleGetDensity, 0);
    Function_Add("physics_particle_get_damping", F_ParticleGetDamping, 0);
    Function_Add("physics_particle_get_gravity_scale", F_ParticleGetGravityScale, 0);
    Function_Add("physics_particle_set_max_count", F_ParticleSetMaxCount, 1);
    Function_Add("physics_particle_set_radius", F_ParticleSetRadius, 1);
    Function_Add("physics_particle_set_density", F_ParticleSetDensity, 1);
    Function_Add("physics_particle_set_damping", F_ParticleSetDamping, 1);
    Function_Add("physics_particle_set_gravity_scale", F_ParticleSetGravityScale, 1);
}

// Enters the particle functions first and then the rest, so one call makes the whole physics set
// known to scripts.
void InitPhysicsFunctions()
{
    InitPhysicsParticleFunctions();
    Function_Add("physics_world_create", F_WorldCreate, 1);
    Function_Add("physics_world_gravity", F_WorldGravity, 2);
    Function_Add("physics_world_update_speed", F_WorldUpdateSpeed, 1);
    Function_Add("physics_world_update_iterations", F_WorldUpdateIterations, 1);
    Function_Add("physics_world_draw_debug", F_WorldDrawDebug, 1);
    Function_Add("physics_pause_enable", F_PauseEnable, 1);

    // A template's material and shape can be set in any order between create and bind, except that
    // points need a polygon or chain shape to be chosen first.
    Function_Add("physics_fixture_create", F_FixtureCreate, 0);
    Function_Add("physics_fixture_set_kinematic", F_FixtureSetKinematic, 1);
    Function_Add("physics_fixture_set_awake", F_FixtureSetAwake, 2);
    Function_Add("physics_fixture_set_density", F_FixtureSetDensity, 2);
    Function_Add("physics_fixture_set_restitution", F_FixtureSetRestitution, 2);
    Function_Add("physics_fixture_set_friction", F_FixtureSetFriction, 2);
    Function_Add("physics_fixture_set_collision_group", F_FixtureSetCollisionGroup, 2);
    Function_Add("physics_fixture_set_sensor", F_FixtureSetSensor, 2);
    Function_Add("physics_fixture_set_linear_damping", F_FixtureSetLinearDamping, 2);
    Function_Add("physics_fixture_set_angular_damping", F_FixtureSetAngularDamping, 2);
    Function_Add("physics_fixture_set_circle_shape", F_FixtureSetCircleShape, 2);
    Function_Add("physics_fixture_set_box_shape", F_FixtureSetBoxShape, 3);
    Function_Add("physics_fixture_set_edge_shape", F_FixtureSetEdgeShape, 5);
    Function_Add("physics_fixture_set_polygon_shape", F_FixtureSetPolygonShape, 1);
    Function_Add("physics_fixture_set_chain_shape", F_FixtureSetChainShape, 2);
    Function_Add("physics_fixture_add_point", F_FixtureAddPoint, 3);
    Function_Add("physics_fixture_bind", F_FixtureBind, 2);
    Function_Add("physics_fixture_bind_ext", F_FixtureBindExt, 4);
    Function_Add("physics_fixture_delete", F_FixtureDelete, 1);

    // The functions in this block act on the calling instance's own body; no instance is passed
    // for it.
    Function_Add("physics_apply_force", F_ApplyForce, 4);
    Function_Add("physics_apply_impulse", F_ApplyImpulse, 4);
    Function_Add("physics_apply_angular_impulse", F_ApplyAngularImpulse, 1);
    Function_Add("physics_apply_local_force", F_ApplyLocalForce, 4);
    Function_Add("physics_apply_local_impulse", F_ApplyLocalImpulse, 4);
    Function_Add("physics_apply_torque", F_ApplyTorque, 1);
    Function_Add("physics_mass_properties", F_MassProperties, 4);
    Function_Add("physics_draw_debug", F_DrawDebug, 0);
    Function_Add("physics_test_overlap", F_TestOverlap, 4);
    Function_Add("physics_remove_fixture", F_RemoveFixture, 2);
    Function_Add("physics_get_friction", F_GetFriction, 1);
    Function_Add("physics_get_density", F_GetDensity, 1);
    Function_Add("physics_get_restitution", F_GetRestitution, 1);
    Function_Add("physics_set_friction", F_SetFriction, 2);
    Function_Add("physics_set_density", F_SetDensity, 2);
    Function_Add("physics_set_restitution", F_SetRestitution, 2);

    // The argument numbers of the joint functions add up from their parts: two instances, four
    // anchor numbers and the collide switch make 7 here.
    Function_Add("physics_joint_distance_create", F_JointDistanceCreate, 7);
    Function_Add("physics_joint_rope_create", F_JointRopeCreate, 8);
    Function_Add("physics_joint_revolute_create", F_JointRevoluteCreate, 11);
    Function_Add("physics_joint_prismatic_create", F_JointPrismaticCreate, 13);
    Function_Add("physics_joint_pulley_create", F_JointPulleyCreate, 12);
    Function_Add("physics_joint_wheel_create", F_JointWheelCreate, 12);
    Function_Add("physics_joint_gear_create", F_JointGearCreate, 5);
    Function_Add("physics_joint_weld_create", F_JointWeldCreate, 8);
    Function_Add("physics_joint_friction_create", F_JointFrictionCreate, 7);
    Function_Add("physics_joint_enable_motor", F_JointEnableMotor, 2);
    Function_Add("physics_joint_get_value", F_JointGetValue, 2);
    Function_Add("physics_joint_set_value", F_JointSetValue, 3);
    Function_Add("physics_joint_delete", F_JointDelete, 1);
}
