// The physics_* script functions: worlds, fixture templates, bodies and
// joints. Pixel arguments are scaled to metres with the current room's world;
// a value that would reach Box2D as NaN or infinity is refused with a message.
#include "Code/Code_Error.h"
#include "Code/Code_Args.h"
#include "Code/Code_Function.h"
#include "Object/Object_Class.h"
#include "Object/Object_Instance.h"
#include "Physics/Physics_Args.h"
#include "Physics/Physics_Services.h"
#include "Physics/Physics_World.h"
#include "Room/Room_Class.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace
{
const char* const kNoWorld = "The current room does not have a physics world representation";
const char* const kNoRoom = "No room is available to create a physics world for";
const char* const kNoFixture = "The physics fixture does not exist";
const char* const kNoBody = "The instance does not have an associated physics representation";
const char* const kNoBindWorld = "Cannot bind a fixture if no physics world exists for the current room";
const char* const kNoJoint = "A joint does not exist";

using namespace physics_args;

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
    if (target == -1) target = self != nullptr ? self->i_id : -1;
    if (target == -3)
    {
        if (Run_Room == nullptr) return true;
        for (CInstance* i = Run_Room->m_Active.m_pFirst; i != nullptr;)
        {
            CInstance* next = i->i_next;
            if (Live(i)) visit(i);
            i = next;
        }
        return true;
    }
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
    if (o == nullptr) return true;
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
    const int id = std::isfinite(value) && std::fabs(value) < 2e9 ? (int)std::nearbyint(value) : -4;
    if (id == -1) return self;
    if (id == -2) return other;
    if (id < 0) return nullptr;
    if (id < 100000)
    {
        CObject* o = Object_Find(id);
        if (o == nullptr) return nullptr;
        for (SLinkedListNode<CInstance>* n = o->m_InstancesRecursive.m_pFirst; n != nullptr; n = n->m_pNext)
            if (n->m_pObj != nullptr) return n->m_pObj;
        return nullptr;
    }
    return Instance_Find(id);
}

// ---- world ----

void F_WorldCreate(SValue*, CInstance*, CInstance*, int argc, SValue* args)
{
    if (Run_Room == nullptr)
    {
        Message(kNoRoom);
        return;
    }
    if (!FiniteArgs("physics_world_create", argc, args)) return;
    const float scale = Arg_GetFloat(argc, args, 0);
    if (Run_Room->m_pPhysicsWorld != nullptr)
    {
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

void F_WorldGravity(SValue*, CInstance*, CInstance*, int argc, SValue* args)
{
    if (!NeedWorldInRoom() || !FiniteArgs("physics_world_gravity", argc, args)) return;
    // Beyond this a body's weight (mass times gravity) can overflow in a step.
    constexpr double kMostGravity = 1e30;
    if (std::fabs(Arg_GetReal(argc, args, 0)) > kMostGravity ||
        std::fabs(Arg_GetReal(argc, args, 1)) > kMostGravity)
    {
        Message("physics_world_gravity: the gravity is out of range");
        return;
    }
    World()->SetGravity(Arg_GetFloat(argc, args, 0), Arg_GetFloat(argc, args, 1));
}

void F_WorldUpdateSpeed(SValue*, CInstance*, CInstance*, int argc, SValue* args)
{
    if (!NeedWorldInRoom()) return;
    // At most 10,000 steps a second: a larger figure would hold the frame.
    World()->m_updateSpeed = std::clamp(Arg_GetIndex(argc, args, 0), 0, 10000);
}

void F_WorldUpdateIterations(SValue*, CInstance*, CInstance*, int argc, SValue* args)
{
    if (!NeedWorldInRoom()) return;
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
    World()->DrawDebug(std::isfinite(d) && std::fabs(d) < 2e9 ? (int)d : 0);
}

void F_PauseEnable(SValue*, CInstance*, CInstance*, int argc, SValue* args)
{
    if (World() == nullptr)
    {
        Message("physics_pause_enable() The current room does not have a physics world representation");
        return;
    }
    World()->m_paused = (Arg_GetReal(argc, args, 0) > 0.5);
}

// ---- fixtures ----

CPhysicsFixture* FixtureArg(int argc, const SValue* args)
{
    CPhysicsFixture* f = Fixture_Find(Arg_GetIndex(argc, args, 0));
    if (f == nullptr) Message(kNoFixture);
    return f;
}

void F_FixtureCreate(SValue* result, CInstance*, CInstance*, int, SValue*)
{
    Result(result, Fixture_Create()->m_id);
}

#define ZK_FIXTURE_SET(fname, statement)                                                                     \
    void fname(SValue*, CInstance*, CInstance*, int argc, SValue* args)                                      \
    {                                                                                                        \
        CPhysicsFixture* f = FixtureArg(argc, args);                                                         \
        if (f == nullptr) return;                                                                            \
        statement;                                                                                           \
    }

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
ZK_FIXTURE_SHAPE(F_FixtureSetBoxShape,
                 f->SetBoxShape(Arg_GetFloat(argc, args, 1) * s, Arg_GetFloat(argc, args, 2) * s))
ZK_FIXTURE_SHAPE(F_FixtureSetEdgeShape,
                 f->SetEdgeShape(Arg_GetFloat(argc, args, 1) * s, Arg_GetFloat(argc, args, 2) * s,
                                 Arg_GetFloat(argc, args, 3) * s, Arg_GetFloat(argc, args, 4) * s))
ZK_FIXTURE_SHAPE(F_FixtureAddPoint,
                 if (!f->AddPoint(Arg_GetFloat(argc, args, 1) * s, Arg_GetFloat(argc, args, 2) * s))
                     Message("The fixture must be a polygon shape, convex, ordered clockwise and have no "
                             "more than 8 points"))

int BindFixture(int fixtureId, int target, CInstance* self, float ox, float oy)
{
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
    if (target == -1 && self == nullptr) return -1;
    int result = -1;
    ForTargets(target, self, "  is not valid.", [&](CInstance* i) { result = w->BindFixture(f, i, ox, oy); });
    return result;
}

void F_FixtureBind(SValue* result, CInstance* self, CInstance*, int argc, SValue* args)
{
    Result(result, BindFixture(Arg_GetIndex(argc, args, 0), Arg_GetIndex(argc, args, 1), self, 0.0f, 0.0f));
}

void F_FixtureBindExt(SValue* result, CInstance* self, CInstance*, int argc, SValue* args)
{
    if (!FiniteArgs("physics_fixture_bind_ext", argc, args, 2))
    {
        Result(result, -1);
        return;
    }
    Result(result, BindFixture(Arg_GetIndex(argc, args, 0), Arg_GetIndex(argc, args, 1), self,
                               Arg_GetFloat(argc, args, 2), Arg_GetFloat(argc, args, 3)));
}

void F_FixtureDelete(SValue*, CInstance*, CInstance*, int argc, SValue* args)
{
    Fixture_Delete(Arg_GetIndex(argc, args, 0));
}

// ---- bodies ----

// Self's physics object in a room with a world, or null after the message.
CPhysicsObjectB2* BodyInWorld(CInstance* self, const char* name, const SValue* args, int argc)
{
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

#define ZK_BODY_APPLY(fname, scriptName, method)                                                             \
    void fname(SValue*, CInstance* self, CInstance*, int argc, SValue* args)                                 \
    {                                                                                                        \
        CPhysicsObjectB2* o = BodyInWorld(self, scriptName, args, argc);                                     \
        if (o == nullptr) return;                                                                            \
        const float s = Scale();                                                                             \
        if (!o->method(Arg_GetFloat(argc, args, 0) * s, Arg_GetFloat(argc, args, 1) * s,                     \
                       Arg_GetFloat(argc, args, 2), Arg_GetFloat(argc, args, 3)))                            \
            Message(scriptName ": the push would take the body's speed out of range");                       \
    }

ZK_BODY_APPLY(F_ApplyForce, "physics_apply_force", ApplyForce)
ZK_BODY_APPLY(F_ApplyImpulse, "physics_apply_impulse", ApplyImpulse)
ZK_BODY_APPLY(F_ApplyLocalForce, "physics_apply_local_force", ApplyLocalForce)
ZK_BODY_APPLY(F_ApplyLocalImpulse, "physics_apply_local_impulse", ApplyLocalImpulse)

void F_ApplyTorque(SValue*, CInstance* self, CInstance*, int argc, SValue* args)
{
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
    if (o != nullptr && !o->ApplyAngularImpulse(Arg_GetFloat(argc, args, 0)))
        Message("physics_apply_angular_impulse: the push would take the body's speed out of range");
}

void F_MassProperties(SValue*, CInstance* self, CInstance*, int argc, SValue* args)
{
    CPhysicsObjectB2* o = BodyInWorld(self, "physics_mass_properties", args, argc);
    if (o == nullptr) return;
    const float s = Scale();
    if (!o->SetMassProperties(Arg_GetFloat(argc, args, 0), Arg_GetFloat(argc, args, 1) * s,
                              Arg_GetFloat(argc, args, 2) * s, Arg_GetFloat(argc, args, 3)))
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
    if (o != nullptr) o->DrawDebug(1.0f / World()->m_pixelToMetre);
}

bool Overlaps(CPhysicsObjectB2* self, const b2Transform& xf, CPhysicsObjectB2* other)
{
    if (self == nullptr || other == nullptr || self->m_body == nullptr || other->m_body == nullptr)
        return false;
    const b2Transform& oxf = other->m_body->GetTransform();
    // A chain is tested by its first edge (its first child).
    CPhysicsWorldB2* w = World();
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
    const float angle = Arg_GetFloat(argc, args, 2) * kPhysicsPi / 180.0f;
    if (!std::isfinite(angle))
    {
        Message("physics_test_overlap: argument 2 is out of range");
        return;
    }
    b2Transform xf(b2Vec2(Arg_GetFloat(argc, args, 0) * s, Arg_GetFloat(argc, args, 1) * s), b2Rot(angle));
    bool hit = false;
    ForTargets(Arg_GetIndex(argc, args, 3), self, "physics_test_overlap:   is not valid.",
               [&](CInstance* i)
               {
                   if (!hit && Overlaps(o, xf, Physics_Object(i))) hit = true;
               });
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
    const int index = Arg_GetIndex(argc, args, 1);
    double r = -1;
    // Removal destroys no instance, but a list is taken first all the same.
    std::vector<CInstance*> targets;
    if (!ForTargets(Arg_GetIndex(argc, args, 0), self, "  is not valid.",
                    [&](CInstance* i) { targets.push_back(i); }))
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
#define ZK_FIXTURE_PUT(fname, method)                                                                        \
    void fname(SValue* result, CInstance* self, CInstance*, int argc, SValue* args)                          \
    {                                                                                                        \
        CPhysicsObjectB2* o = Physics_Object(self);                                                          \
        if (o == nullptr)                                                                                    \
        {                                                                                                    \
            Message(kNoBody);                                                                                \
            return;                                                                                          \
        }                                                                                                    \
        o->method(Arg_GetIndex(argc, args, 0), Arg_GetFloat(argc, args, 1));                                 \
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
        Message(World() != nullptr ? ownMessage : kNoWorld);
        return false;
    }
    if (World() == nullptr)
    {
        Message(kNoWorld);
        return false;
    }
    return true;
}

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
#define ZK_JOINT_END }

ZK_JOINT_BEGIN(
    F_JointDistanceCreate, "physics_joint_distance_create",
    "physics_joint_distance_create: An instance does not have an associated physics representation")
Result(result,
       Physics_CreateDistanceJoint(w, jb.a, jb.b,
                                   b2Vec2(Arg_GetFloat(argc, args, 2) * s, Arg_GetFloat(argc, args, 3) * s),
                                   b2Vec2(Arg_GetFloat(argc, args, 4) * s, Arg_GetFloat(argc, args, 5) * s),
                                   (Arg_GetReal(argc, args, 6) > 0.5)));
ZK_JOINT_END

ZK_JOINT_BEGIN(F_JointRopeCreate, "physics_joint_rope_create",
               "physics_rope_distance_create: An instance does not have an associated physics representation")
Result(result,
       Physics_CreateRopeJoint(w, jb.a, jb.b,
                               b2Vec2(Arg_GetFloat(argc, args, 2) * s, Arg_GetFloat(argc, args, 3) * s),
                               b2Vec2(Arg_GetFloat(argc, args, 4) * s, Arg_GetFloat(argc, args, 5) * s),
                               Arg_GetFloat(argc, args, 6) * s, (Arg_GetReal(argc, args, 7) > 0.5)));
ZK_JOINT_END

ZK_JOINT_BEGIN(
    F_JointRevoluteCreate, "physics_joint_revolute_create",
    "physics_joint_revolute_create: An instance does not have an associated physics representation")
Result(result, Physics_CreateRevoluteJoint(
                   w, jb.a, jb.b, b2Vec2(Arg_GetFloat(argc, args, 2) * s, Arg_GetFloat(argc, args, 3) * s),
                   Arg_GetFloat(argc, args, 4) * kPhysicsPi / 180.0f,
                   Arg_GetFloat(argc, args, 5) * kPhysicsPi / 180.0f, (Arg_GetReal(argc, args, 6) > 0.5),
                   Arg_GetFloat(argc, args, 7), Arg_GetFloat(argc, args, 8),
                   (Arg_GetReal(argc, args, 9) > 0.5), (Arg_GetReal(argc, args, 10) > 0.5)));
ZK_JOINT_END

ZK_JOINT_BEGIN(
    F_JointPrismaticCreate, "physics_joint_prismatic_create",
    "physics_joint_prismatic_create: An instance does not have an associated physics representation")
Result(result,
       Physics_CreatePrismaticJoint(w, jb.a, jb.b,
                                    b2Vec2(Arg_GetFloat(argc, args, 2) * s, Arg_GetFloat(argc, args, 3) * s),
                                    b2Vec2(Arg_GetFloat(argc, args, 4), Arg_GetFloat(argc, args, 5)),
                                    Arg_GetFloat(argc, args, 6) * s, Arg_GetFloat(argc, args, 7) * s,
                                    (Arg_GetReal(argc, args, 8) > 0.5), Arg_GetFloat(argc, args, 9),
                                    Arg_GetFloat(argc, args, 10), (Arg_GetReal(argc, args, 11) > 0.5),
                                    (Arg_GetReal(argc, args, 12) > 0.5)));
ZK_JOINT_END

const char* const kPulleyMessage =
    "physics_joint_pulley_create: An instance does not have an associated physics representation";

ZK_JOINT_BEGIN(F_JointPulleyCreate, "physics_joint_pulley_create", kPulleyMessage)
Result(result,
       Physics_CreatePulleyJoint(w, jb.a, jb.b,
                                 b2Vec2(Arg_GetFloat(argc, args, 2) * s, Arg_GetFloat(argc, args, 3) * s),
                                 b2Vec2(Arg_GetFloat(argc, args, 4) * s, Arg_GetFloat(argc, args, 5) * s),
                                 b2Vec2(Arg_GetFloat(argc, args, 6), Arg_GetFloat(argc, args, 7)),
                                 b2Vec2(Arg_GetFloat(argc, args, 8), Arg_GetFloat(argc, args, 9)),
                                 Arg_GetFloat(argc, args, 10), (Arg_GetReal(argc, args, 11) > 0.5)));
ZK_JOINT_END

ZK_JOINT_BEGIN(F_JointWheelCreate, "physics_joint_wheel_create", kPulleyMessage)
Result(result,
       Physics_CreateWheelJoint(w, jb.a, jb.b,
                                b2Vec2(Arg_GetFloat(argc, args, 2) * s, Arg_GetFloat(argc, args, 3) * s),
                                b2Vec2(Arg_GetFloat(argc, args, 4), Arg_GetFloat(argc, args, 5)),
                                (Arg_GetReal(argc, args, 6) > 0.5), Arg_GetFloat(argc, args, 7),
                                Arg_GetFloat(argc, args, 8), Arg_GetFloat(argc, args, 9),
                                Arg_GetFloat(argc, args, 10), (Arg_GetReal(argc, args, 11) > 0.5)));
ZK_JOINT_END

ZK_JOINT_BEGIN(F_JointWeldCreate, "physics_joint_weld_create", kPulleyMessage)
Result(result, Physics_CreateWeldJoint(
                   w, jb.a, jb.b, b2Vec2(Arg_GetFloat(argc, args, 2) * s, Arg_GetFloat(argc, args, 3) * s),
                   -Arg_GetFloat(argc, args, 4) * kPhysicsPi / 180.0f, Arg_GetFloat(argc, args, 5),
                   Arg_GetFloat(argc, args, 6), (Arg_GetReal(argc, args, 7) > 0.5)));
ZK_JOINT_END

ZK_JOINT_BEGIN(F_JointFrictionCreate, "physics_joint_friction_create", kPulleyMessage)
Result(result,
       Physics_CreateFrictionJoint(w, jb.a, jb.b,
                                   b2Vec2(Arg_GetFloat(argc, args, 2) * s, Arg_GetFloat(argc, args, 3) * s),
                                   Arg_GetFloat(argc, args, 4), Arg_GetFloat(argc, args, 5),
                                   (Arg_GetReal(argc, args, 6) > 0.5)));
ZK_JOINT_END

void F_JointGearCreate(SValue* result, CInstance* self, CInstance* other, int argc, SValue* args)
{
    Result(result, -1);
    JointBodies jb;
    if (!ResolveJointBodies(
            "physics_joint_gear_create: An instance does not have an associated physics representation", self,
            other, argc, args, &jb))
        return;
    CPhysicsJoint* j1 = Joint_Find(Arg_GetIndex(argc, args, 2));
    CPhysicsJoint* j2 = Joint_Find(Arg_GetIndex(argc, args, 3));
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
    CPhysicsJoint* j = Joint_Find(Arg_GetIndex(argc, args, 0));
    // The joint goes from the world it lives in.
    if (j != nullptr) j->world->DestroyJoint(j);
}

void F_JointEnableMotor(SValue*, CInstance*, CInstance*, int argc, SValue* args)
{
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
    j->SetValue(Arg_GetIndex(argc, args, 1), Arg_GetFloat(argc, args, 2));
}
} // namespace

void InitPhysicsParticleFunctions();

void InitPhysicsFunctions()
{
    InitPhysicsParticleFunctions();
    Function_Add("physics_world_create", F_WorldCreate, 1);
    Function_Add("physics_world_gravity", F_WorldGravity, 2);
    Function_Add("physics_world_update_speed", F_WorldUpdateSpeed, 1);
    Function_Add("physics_world_update_iterations", F_WorldUpdateIterations, 1);
    Function_Add("physics_world_draw_debug", F_WorldDrawDebug, 1);
    Function_Add("physics_pause_enable", F_PauseEnable, 1);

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
