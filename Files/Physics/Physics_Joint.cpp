// Joints between instance bodies, kept by id. Box2D stops the process on
// values it cannot take, so every creation checks them first and refuses
// with -1 and a message, or clamps where a value only has a floor.
#include "Code/Code_Error.h"
#include "Physics/Physics_World.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <initializer_list>
#include <map>

namespace
{
// Maps each id to its CPhysicsJoint wrapper. Joint_Create adds entries, and the wrappers are
// deleted by Joint_ForgetWorld or Joint_DeleteAll, whereas Joint_Unregister drops an entry without
// deleting. The Box2D joint inside a wrapper belongs to its b2World, so deleting from this map is
// not the same as destroying a joint in the simulation.
std::map<int, CPhysicsJoint*> g_joints;
// Raised before use, so the first id is 1 and cannot be mistaken for the -1 of a refusal.
// Joint_DeleteAll does not reset it, so an id left over from before does not find a newer joint.
int g_jointCounter = 0;

// Gives 0 for a negative, NaN or infinite value and passes the rest through: -5 becomes 0, 3 stays
// 3.
float NonNegative(float v)
{
    return std::isfinite(v) && v > 0.0f ? v : 0.0f;
}

// Returns the failure id itself, so a creation can report and leave in a single return statement.
int Refuse(const char* message)
{
    Error_ShowRuntime(message, false);
    return -1;
}

// A locked world is in the middle of a step, and Box2D does not take new joints then. The world
// pointer is tested before IsLocked is called on it, and each object before its body is read.
bool Usable(CPhysicsWorldB2* w, CPhysicsObjectB2* a, CPhysicsObjectB2* b)
{
    return w != nullptr && !w->IsLocked() && a != nullptr && b != nullptr && a->m_body != nullptr &&
           b->m_body != nullptr && a->m_world == w && b->m_world == w;
}

// The checks every creation shares; -2 when the joint may be made. Every
// value must be finite once converted (an angle in degrees past the float
// range turns infinite in radians).
int CheckBodies(CPhysicsWorldB2* w, CPhysicsObjectB2* a, CPhysicsObjectB2* b,
                std::initializer_list<float> values)
{
    if (!Usable(w, a, b))
        return Refuse("Unable to create a joint: a body is not in the current physics world");
    // Two different objects could still hold the same body, so the bodies are compared and not the
    // objects.
    if (a->m_body == b->m_body) return Refuse("Unable to create a joint between a body and itself");
    for (float v : values)
        if (!std::isfinite(v)) return Refuse("Unable to create a joint: a value is out of range");
    // Neither an id nor the -1 of Refuse, so callers can test for it and pass anything else
    // straight back as their own result.
    return -2;
}

// Last step of the ordinary creations; the gear joint does its own. The definition must be
// complete and the bodies checked by now. The frequency and damping ratio go into the wrapper
// because Box2D keeps only the stiffness and damping derived from them, and later changes and
// reads need the original figures.
int Make(CPhysicsWorldB2* w, CPhysicsObjectB2* a, CPhysicsObjectB2* b, b2JointDef* def, int kind,
         float frequency = 0.0f, float dampingRatio = 0.0f)
{
    // Creating a joint does not wake its bodies in Box2D, so two sleeping ones would ignore it
    // until something else disturbed them.
    a->m_body->SetAwake(true);
    b->m_body->SetAwake(true);
    CPhysicsJoint* j = Joint_Create(w, def, kind);
    j->frequency = frequency;
    j->dampingRatio = dampingRatio;
    return j->id;
}

// Box2D's stiffness and damping of a spring (linear or angular); false when a
// frequency that large makes them infinite, which the solver turns into NaN.
bool Spring(bool angular, float* stiffness, float* damping, float frequency, float dampingRatio,
            const b2Body* a, const b2Body* b)
{
    // The angular form works from the bodies' rotational inertia, the linear one from their mass.
    // Linear example: two bodies of mass 2 act as a mass of 1, so frequency 1 gives a stiffness of
    // (2 * pi)^2, about 39.5, and a damping ratio of 0.5 gives a damping of about 6.28. Frequency
    // 0 gives 0 for both.
    if (angular)
        b2AngularStiffness(*stiffness, *damping, frequency, dampingRatio, a, b);
    else
        b2LinearStiffness(*stiffness, *damping, frequency, dampingRatio, a, b);
    return std::isfinite(*stiffness) && std::isfinite(*damping);
}

// A distance joint is rigid at frequency 0 (its lengths all equal) and a spring
// about its length otherwise.
bool ApplyDistanceSpring(CPhysicsJoint* j)
{
    // The cast is valid only for a joint of kind 3; SetValue checks the kind before it gets here.
    b2DistanceJoint* d = static_cast<b2DistanceJoint*>(j->joint);
    const float length = d->GetLength();
    if (j->frequency > 0.0f)
    {
        // Computed into locals first, so a false return leaves the Box2D joint as it was. SetValue
        // relies on this when it puts the old setting back.
        float stiffness = 0.0f, damping = 0.0f;
        if (!Spring(false, &stiffness, &damping, j->frequency, j->dampingRatio, d->GetBodyA(), d->GetBodyB()))
            return false;
        // A spring needs room between the two lengths: with equal ones Box2D holds the joint rigid
        // whatever its stiffness.
        d->SetMinLength(0.0f);
        d->SetMaxLength(FLT_MAX);
        d->SetStiffness(stiffness);
        d->SetDamping(damping);
    }
    else
    {
        d->SetStiffness(0.0f);
        d->SetDamping(0.0f);
        // The minimum is set twice because Box2D clamps each length against the other. Growing
        // from 100 to 200, the first call is held at 100 by the old maximum, the second raises the
        // maximum to 200, and the third can then reach 200. Shrinking to 50, the first call must
        // lower the minimum, or the maximum would stop at 100.
        d->SetMinLength(length);
        d->SetMaxLength(length);
        d->SetMinLength(length);
    }
    return true;
}

bool ApplyWheelSpring(CPhysicsJoint* j)
{
    b2WheelJoint* wj = static_cast<b2WheelJoint*>(j->joint);
    float stiffness = 0.0f, damping = 0.0f;
    // As with the distance spring, nothing is written to the joint unless both results are finite.
    if (!Spring(false, &stiffness, &damping, j->frequency, j->dampingRatio, wj->GetBodyA(), wj->GetBodyB()))
        return false;
    wj->SetStiffness(stiffness);
    wj->SetDamping(damping);
    return true;
}

bool ApplyWeldSpring(CPhysicsJoint* j)
{
    // Uses the angular form, since a weld's spring acts on the angle between the bodies. With
    // frequency 0 the stiffness is 0 and Box2D holds the angle rigidly.
    b2WeldJoint* wj = static_cast<b2WeldJoint*>(j->joint);
    float stiffness = 0.0f, damping = 0.0f;
    if (!Spring(true, &stiffness, &damping, j->frequency, j->dampingRatio, wj->GetBodyA(), wj->GetBodyB()))
        return false;
    wj->SetStiffness(stiffness);
    wj->SetDamping(damping);
    return true;
}

// Box2D keeps a body's type and island slot to itself. An explicit
// instantiation may name a private member, which gives the gear joints below
// one way in.
struct BodyTypeTag
{
    using Type = b2BodyType b2Body::*;
    // Declared here and defined by BodyAccess below. The tag argument is what lets the compiler
    // find the function and pick the right overload.
    friend Type BodyMember(BodyTypeTag);
};
struct BodyIslandTag
{
    using Type = int32 b2Body::*;
    friend Type BodyMember(BodyIslandTag);
};
template <typename Tag, typename Tag::Type Member> struct BodyAccess
{
    // Instantiating the template defines this friend, which hands out the member pointer given as
    // template argument. Each tag may be instantiated once, or the function would be defined
    // twice.
    friend typename Tag::Type BodyMember(Tag) { return Member; }
};
template struct BodyAccess<BodyTypeTag, &b2Body::m_type>;
template struct BodyAccess<BodyIslandTag, &b2Body::m_islandIndex>;

// Shows a body to Box2D as dynamic while it lives, and gives it back its type.
class BodyTypeOverride
{
  public:
    // Writes the field directly instead of calling SetType, which would also recompute the mass,
    // wake the body and drop its contacts. None of that may happen for a change that lasts one
    // call.
    explicit BodyTypeOverride(b2Body* body) : m_body(body), m_type(body->*BodyMember(BodyTypeTag()))
    {
        m_body->*BodyMember(BodyTypeTag()) = b2_dynamicBody;
    }
    // A copy would write the saved type back a second time, possibly after the body had changed.
    BodyTypeOverride(const BodyTypeOverride&) = delete;
    BodyTypeOverride& operator=(const BodyTypeOverride&) = delete;
    // Nested overrides of one body unwind correctly. If both joints of a gear drive the same
    // static body, the first saves static and the second saves dynamic; destroyed in reverse, they
    // restore dynamic and then static.
    ~BodyTypeOverride() { m_body->*BodyMember(BodyTypeTag()) = m_type; }

  private:
    b2Body* m_body;
    b2BodyType m_type;
};

// Box2D stops the process on limits that cross; they reach it in order.
void OrderLimits(float a, float b, float* lower, float* upper)
{
    *lower = std::min(a, b);
    *upper = std::max(a, b);
}

void WakeBoth(b2Joint* j)
{
    j->GetBodyA()->SetAwake(true);
    j->GetBodyB()->SetAwake(true);
}
} // namespace

// Makes the Box2D joint and registers a wrapper for it, without any checks: the world must be
// unlocked and the definition valid. The kind must match the definition's type, because later
// casts depend on it alone. The bodies are not woken here; callers do that.
CPhysicsJoint* Joint_Create(CPhysicsWorldB2* world, const b2JointDef* def, int kind)
{
    CPhysicsJoint* j = new CPhysicsJoint();
    j->world = world;
    j->joint = world->World()->CreateJoint(def);
    j->id = ++g_jointCounter;
    j->kind = kind;
    g_joints[j->id] = j;
    return j;
}

CPhysicsJoint* Joint_Find(int id)
{
    auto it = g_joints.find(id);
    return it != g_joints.end() ? it->second : nullptr;
}

// Searches the whole registry, so the cost grows with the number of joints. The helper joints a
// gear keeps in its links have no entry of their own and give nullptr.
CPhysicsJoint* Joint_FindByB2Joint(const b2Joint* joint)
{
    for (auto& entry : g_joints)
        if (entry.second->joint == joint) return entry.second;
    return nullptr;
}

// Removes the entry only. The wrapper and its Box2D joint stay as they are, and the wrapper is no
// longer reached by the two clean-up functions below.
void Joint_Unregister(CPhysicsJoint* joint)
{
    g_joints.erase(joint->id);
}

// Deletes the wrappers of one world and makes no call to destroy their Box2D joints. Pointers to
// these wrappers are invalid afterwards.
void Joint_ForgetWorld(CPhysicsWorldB2* world)
{
    for (auto it = g_joints.begin(); it != g_joints.end();)
    {
        if (it->second->world == world)
        {
            delete it->second;
            // The erased iterator is dead, so the loop goes on from the one erase returns and
            // steps forward itself only when nothing was removed.
            it = g_joints.erase(it);
        }
        else
            ++it;
    }
}

void Joint_DeleteAll()
{
    for (auto& entry : g_joints)
        delete entry.second;
    g_joints.clear();
}

// A gear counts once, however many helper joints it has.
int Joint_Count()
{
    return (int)g_joints.size();
}

// ---- creation ----

int Physics_CreateDistanceJoint(CPhysicsWorldB2* w, CPhysicsObjectB2* a, CPhysicsObjectB2* b, b2Vec2 anchor1,
                                b2Vec2 anchor2, bool collide)
{
    if (int r = CheckBodies(w, a, b, {anchor1.x, anchor1.y, anchor2.x, anchor2.y}); r != -2) return r;
    b2DistanceJointDef def;
    // Takes the anchors in world coordinates and sets all three lengths to their present distance,
    // which makes the joint rigid: anchors at (0, 0) and (3, 4) give length 5. A spring comes only
    // later, through SetValue.
    def.Initialize(a->m_body, b->m_body, anchor1, anchor2);
    def.collideConnected = collide;
    return Make(w, a, b, &def, 3);
}

int Physics_CreateRopeJoint(CPhysicsWorldB2* w, CPhysicsObjectB2* a, CPhysicsObjectB2* b, b2Vec2 anchor1,
                            b2Vec2 anchor2, float maxLength, bool collide)
{
    if (int r = CheckBodies(w, a, b, {anchor1.x, anchor1.y, anchor2.x, anchor2.y, maxLength}); r != -2)
        return r;
    // A distance joint without a spring, slack below its maximum length.
    b2DistanceJointDef def;
    // Filled in by hand because Initialize would fix the length at the anchors' present distance.
    // The world anchors therefore have to be converted to each body's own coordinates here.
    def.bodyA = a->m_body;
    def.bodyB = b->m_body;
    def.localAnchorA = a->m_body->GetLocalPoint(anchor1);
    def.localAnchorB = b->m_body->GetLocalPoint(anchor2);
    // A length of 0 or below becomes b2_linearSlop, so the maximum stays above the minimum of 0.
    def.maxLength = std::max(NonNegative(maxLength), b2_linearSlop);
    def.minLength = 0.0f;
    def.length = def.maxLength;
    def.stiffness = 0.0f;
    def.damping = 0.0f;
    def.collideConnected = collide;
    // Kind 10 keeps ropes apart from kind 3, though both are a b2DistanceJoint, so the length and
    // spring selectors leave a rope alone.
    return Make(w, a, b, &def, 10);
}

int Physics_CreateRevoluteJoint(CPhysicsWorldB2* w, CPhysicsObjectB2* a, CPhysicsObjectB2* b, b2Vec2 anchor,
                                float lower, float upper, bool limit, float maxTorque, float speed,
                                bool motor, bool collide)
{
    if (int r = CheckBodies(w, a, b, {anchor.x, anchor.y, lower, upper, maxTorque, speed}); r != -2) return r;
    b2RevoluteJointDef def;
    def.Initialize(a->m_body, b->m_body, anchor);
    // The angles are in radians. Limits given the wrong way round, such as 1.5 and 0.5, are
    // swapped to 0.5 and 1.5 and not refused.
    OrderLimits(lower, upper, &def.lowerAngle, &def.upperAngle);
    def.enableLimit = limit;
    def.maxMotorTorque = NonNegative(maxTorque);
    def.motorSpeed = speed;
    def.enableMotor = motor;
    def.collideConnected = collide;
    return Make(w, a, b, &def, 1);
}

int Physics_CreatePrismaticJoint(CPhysicsWorldB2* w, CPhysicsObjectB2* a, CPhysicsObjectB2* b, b2Vec2 anchor,
                                 b2Vec2 axis, float lower, float upper, bool limit, float maxForce,
                                 float speed, bool motor, bool collide)
{
    if (int r = CheckBodies(w, a, b, {anchor.x, anchor.y, axis.x, axis.y, lower, upper, maxForce, speed});
        r != -2)
        return r;
    // Box2D normalises the axis, and one this short gives no usable direction. Its length
    // otherwise has no effect: (0, 5) and (0, 1) mean the same.
    if (axis.Length() < b2_epsilon)
        return Refuse("Unable to create a prismatic joint: the axis has no length");
    b2PrismaticJointDef def;
    def.Initialize(a->m_body, b->m_body, anchor, axis);
    OrderLimits(lower, upper, &def.lowerTranslation, &def.upperTranslation);
    def.enableLimit = limit;
    def.maxMotorForce = NonNegative(maxForce);
    def.motorSpeed = speed;
    def.enableMotor = motor;
    def.collideConnected = collide;
    return Make(w, a, b, &def, 2);
}

int Physics_CreatePulleyJoint(CPhysicsWorldB2* w, CPhysicsObjectB2* a, CPhysicsObjectB2* b, b2Vec2 ground1,
                              b2Vec2 ground2, b2Vec2 local1, b2Vec2 local2, float ratio, bool collide)
{
    if (int r = CheckBodies(
            w, a, b,
            {ground1.x, ground1.y, ground2.x, ground2.y, local1.x, local1.y, local2.x, local2.y, ratio});
        r != -2)
        return r;
    // Box2D asserts on a ratio this small, so it has to be refused before Initialize runs.
    if (!(ratio > b2_epsilon)) return Refuse("Unable to create a pulley joint: the ratio must be above 0");
    b2PulleyJointDef def;
    // The ground points are already in world coordinates, but the anchors arrive in each body's
    // own. Initialize wants world ones, so they go through the body's transform.
    def.Initialize(a->m_body, b->m_body, ground1, ground2, b2Mul(a->m_body->GetTransform(), local1),
                   b2Mul(b->m_body->GetTransform(), local2), ratio);
    def.collideConnected = collide;
    return Make(w, a, b, &def, 4);
}

int Physics_CreateWheelJoint(CPhysicsWorldB2* w, CPhysicsObjectB2* a, CPhysicsObjectB2* b, b2Vec2 anchor,
                             b2Vec2 axis, bool motor, float maxTorque, float speed, float frequency,
                             float dampingRatio, bool collide)
{
    if (int r = CheckBodies(w, a, b,
                            {anchor.x, anchor.y, axis.x, axis.y, maxTorque, speed, frequency, dampingRatio});
        r != -2)
        return r;
    if (axis.Length() < b2_epsilon) return Refuse("Unable to create a wheel joint: the axis has no length");
    b2WheelJointDef def;
    def.Initialize(a->m_body, b->m_body, anchor, axis);
    def.enableMotor = motor;
    def.maxMotorTorque = NonNegative(maxTorque);
    def.motorSpeed = speed;
    def.collideConnected = collide;
    // Clamped before the spring is computed, so the figures stored in the wrapper are the ones the
    // stiffness was made from.
    frequency = NonNegative(frequency);
    dampingRatio = NonNegative(dampingRatio);
    // The stiffness depends on the bodies' masses at this moment. A later change of mass does not
    // update it until the frequency or damping ratio is set again.
    if (!Spring(false, &def.stiffness, &def.damping, frequency, dampingRatio, a->m_body, b->m_body))
        return Refuse("Unable to create a wheel joint: the frequency is out of range");
    return Make(w, a, b, &def, 7, frequency, dampingRatio);
}

int Physics_CreateWeldJoint(CPhysicsWorldB2* w, CPhysicsObjectB2* a, CPhysicsObjectB2* b, b2Vec2 anchor,
                            float referenceAngle, float frequency, float dampingRatio, bool collide)
{
    if (int r = CheckBodies(w, a, b, {anchor.x, anchor.y, referenceAngle, frequency, dampingRatio}); r != -2)
        return r;
    b2WeldJointDef def;
    def.Initialize(a->m_body, b->m_body, anchor);
    // Must follow Initialize, which sets the angle to the bodies' present difference: 0.2 for
    // bodies at 0.5 and 0.7 radians. The caller's angle, in radians, replaces it.
    def.referenceAngle = referenceAngle;
    def.collideConnected = collide;
    frequency = NonNegative(frequency);
    dampingRatio = NonNegative(dampingRatio);
    if (!Spring(true, &def.stiffness, &def.damping, frequency, dampingRatio, a->m_body, b->m_body))
        return Refuse("Unable to create a weld joint: the frequency is out of range");
    return Make(w, a, b, &def, 8, frequency, dampingRatio);
}

int Physics_CreateFrictionJoint(CPhysicsWorldB2* w, CPhysicsObjectB2* a, CPhysicsObjectB2* b, b2Vec2 anchor,
                                float maxForce, float maxTorque, bool collide)
{
    if (int r = CheckBodies(w, a, b, {anchor.x, anchor.y, maxForce, maxTorque}); r != -2) return r;
    b2FrictionJointDef def;
    def.Initialize(a->m_body, b->m_body, anchor);
    // A limit of 0, which a negative value also becomes, leaves that part of the friction without
    // effect.
    def.maxForce = NonNegative(maxForce);
    def.maxTorque = NonNegative(maxTorque);
    def.collideConnected = collide;
    return Make(w, a, b, &def, 9);
}

// Couples two revolute or prismatic joints so that the first one's angle or translation plus ratio
// times the second's stays constant. With ratio 2, the second moving by 1 moves the first by -2.
// It does not go through Make, because the type override must cover the construction alone and the
// helper joints are added afterwards.
int Physics_CreateGearJoint(CPhysicsWorldB2* w, CPhysicsObjectB2* a, CPhysicsObjectB2* b, CPhysicsJoint* j1,
                            CPhysicsJoint* j2, float ratio)
{
    // A missing joint or one of the wrong kind gives -1 without a message, unlike the refusals
    // below.
    if (j1 == nullptr || j2 == nullptr) return -1;
    auto geared = [](CPhysicsJoint* j) { return j->kind == 1 || j->kind == 2; };
    if (!geared(j1) || !geared(j2)) return -1;
    if (!Usable(w, a, b) || j1->world != w || j2->world != w)
        return Refuse("Unable to create a gear joint: a body or joint is not in the current physics world");
    if (!std::isfinite(ratio)) return Refuse("Unable to create a gear joint: the ratio is not a number");
    // Box2D drives the second body of each joint (it takes the first as
    // ground) and replaces the bodies of the definition by those two; the
    // definition's pair only marks existing contacts for filtering. It must
    // be two bodies all the same, so an instance geared to itself lends the
    // other side a driven body.
    b2Body* driven1 = j1->joint->GetBodyB();
    b2Body* driven2 = j2->joint->GetBodyB();
    b2GearJointDef def;
    def.bodyA = a->m_body;
    def.bodyB = b->m_body;
    // Example: a and b are both body X. If driven2 is another body it is used; if it is X too,
    // driven1 is tried, and then the first body of each joint in turn.
    if (def.bodyA == def.bodyB) def.bodyB = driven2 != def.bodyA ? driven2 : driven1;
    if (def.bodyA == def.bodyB) def.bodyB = j1->joint->GetBodyA();
    if (def.bodyA == def.bodyB) def.bodyB = j2->joint->GetBodyA();
    if (def.bodyA == def.bodyB) return Refuse("Unable to create a gear joint: it has no second body");
    def.joint1 = j1->joint;
    def.joint2 = j2->joint;
    def.ratio = ratio;
    def.collideConnected = false;
    a->m_body->SetAwake(true);
    b->m_body->SetAwake(true);
    // Declared outside the block so that it outlives the overrides. Their types must be restored
    // before the ties below, which look for static bodies and would find none while both still
    // passed as dynamic.
    CPhysicsJoint* j = nullptr;
    {
        // Box2D stops the process unless both driven bodies are dynamic, yet
        // its arithmetic takes a static or kinematic one as it is: they pass
        // the check as dynamic for the construction alone.
        BodyTypeOverride first(driven1);
        BodyTypeOverride second(driven2);
        j = Joint_Create(w, &def, 6);
    }
    // The gear reads the ground bodies of both joints in the island of its
    // driven bodies. A static driven body carries no island across to its
    // joint's ground, so that ground is tied to the other driven body by a
    // joint of no force, and is always solved with the gear.
    auto tie = [&](b2Body* staticSide, b2Body* ground, b2Body* otherSide)
    {
        // No tie is needed when the driven body is not static, since it then links its ground into
        // the island itself, or when the ground already is the other driven body. With the other
        // side static as well, a tie could not carry the island either.
        if (staticSide->GetType() != b2_staticBody || ground == staticSide || ground == otherSide ||
            otherSide->GetType() == b2_staticBody)
            return;
        b2FrictionJointDef link;
        link.bodyA = ground;
        link.bodyB = otherSide;
        link.maxForce = 0.0f;
        link.maxTorque = 0.0f;
        // Without this the helper joint would stop the two bodies from colliding with each other.
        link.collideConnected = true;
        // Created directly in the world and not through Joint_Create, so it gets no id; the gear's
        // wrapper is what keeps hold of it.
        j->links.push_back(w->World()->CreateJoint(&link));
    };
    tie(driven1, j1->joint->GetBodyA(), driven2);
    tie(driven2, j2->joint->GetBodyA(), driven1);
    return j->id;
}

// Has to run before the world is stepped, and again before later steps, as bodies may be disabled
// in between. An enabled body gets a fresh slot when it joins an island, so overwriting the stale
// one loses nothing.
void Physics_GuardGearIslands(b2World* world)
{
    // A gear reads its four bodies by their slots in the island being solved.
    // A disabled body is in no island and keeps the slot of an island long
    // gone, perhaps past the end of this one's arrays: slot 0 is always in
    // them (a wrong body read, never memory outside).
    for (b2Joint* j = world->GetJointList(); j != nullptr; j = j->GetNext())
    {
        if (j->GetType() != e_gearJoint) continue;
        b2GearJoint* gear = static_cast<b2GearJoint*>(j);
        // The bodies are taken from the two geared joints, because the gear's own pair holds only
        // the driven ones.
        for (b2Body* body : {gear->GetJoint1()->GetBodyA(), gear->GetJoint1()->GetBodyB(),
                             gear->GetJoint2()->GetBodyA(), gear->GetJoint2()->GetBodyB()})
            if (!body->IsEnabled()) body->*BodyMember(BodyIslandTag()) = 0;
    }
}

// ---- motor and values ----

void CPhysicsJoint::EnableMotor(bool flag)
{
    // Kinds without a motor ignore the call. For the others both bodies are woken even if the flag
    // does not change.
    switch (kind)
    {
        case 1:
            WakeBoth(joint);
            static_cast<b2RevoluteJoint*>(joint)->EnableMotor(flag);
            break;
        case 2:
            WakeBoth(joint);
            static_cast<b2PrismaticJoint*>(joint)->EnableMotor(flag);
            break;
        case 7:
            WakeBoth(joint);
            static_cast<b2WheelJoint*>(joint)->EnableMotor(flag);
            break;
        default:
            break;
    }
}

// The reaction and motor figures are read with 1 / update speed as Box2D's
// inverse time step, as games have always seen them (the impulse of a step
// divided by the update speed, not the force).
double CPhysicsJoint::GetValue(int selector) const
{
    // At update speed 60 a step's impulse of 6 reads as 0.1. With update speed 0 the factor is 0,
    // which avoids the division and makes these figures read 0.
    const float invDt = world->m_updateSpeed != 0 ? 1.0f / (float)world->m_updateSpeed : 0.0f;
    // At most one of the three pointers is set, by kind. A selector that does not apply to this
    // kind of joint falls through to 0.
    b2RevoluteJoint* rev = kind == 1 ? static_cast<b2RevoluteJoint*>(joint) : nullptr;
    b2PrismaticJoint* pri = kind == 2 ? static_cast<b2PrismaticJoint*>(joint) : nullptr;
    b2WheelJoint* whe = kind == 7 ? static_cast<b2WheelJoint*>(joint) : nullptr;
    switch (selector)
    {
        case 0:
            return joint->GetAnchorA().x;
        case 1:
            return joint->GetAnchorA().y;
        case 2:
            return joint->GetAnchorB().x;
        case 3:
            return joint->GetAnchorB().y;
        case 4:
            return joint->GetReactionForce(invDt).x;
        case 5:
            return joint->GetReactionForce(invDt).y;
        case 6:
            return joint->GetReactionTorque(invDt);
        case 7:
            if (rev) return rev->GetMotorSpeed();
            if (pri) return pri->GetMotorSpeed();
            if (whe) return whe->GetMotorSpeed();
            return 0.0;
        // In radians, unlike the limits of selectors 19 and 20. For a weld it is the angle the
        // joint was made with, not the present one.
        case 8:
            if (rev) return rev->GetJointAngle();
            if (kind == 8) return static_cast<b2WeldJoint*>(joint)->GetReferenceAngle();
            return 0.0;
        case 9:
            if (rev) return rev->GetMotorTorque(invDt);
            if (whe) return whe->GetMotorTorque(invDt);
            return 0.0;
        case 10:
            if (rev) return rev->GetMaxMotorTorque();
            if (whe) return whe->GetMaxMotorTorque();
            return 0.0;
        case 11:
            if (pri) return pri->GetJointTranslation();
            if (whe) return whe->GetJointTranslation();
            return 0.0;
        case 12:
            if (pri) return pri->GetJointSpeed();
            if (whe) return whe->GetJointLinearSpeed();
            return 0.0;
        case 13:
            return pri ? pri->GetMotorForce(invDt) : 0.0;
        case 14:
            return pri ? pri->GetMaxMotorForce() : 0.0;
        case 15:
            // The length the joint aims for, not the bodies' present distance. The pulley's two
            // lengths are likewise those fixed at creation.
            if (kind == 3) return static_cast<b2DistanceJoint*>(joint)->GetLength();
            if (kind == 4) return static_cast<b2PulleyJoint*>(joint)->GetLengthA();
            return 0.0;
        case 16:
            return kind == 4 ? static_cast<b2PulleyJoint*>(joint)->GetLengthB() : 0.0;
        // Read from the wrapper, since Box2D holds only the derived stiffness and damping.
        case 17:
            return kind == 3 || kind == 7 || kind == 8 ? dampingRatio : 0.0;
        case 18:
            return kind == 3 || kind == 7 || kind == 8 ? frequency : 0.0;
        case 19:
            // The limits are stored in radians and given in degrees: about 1.5708 reads as 90.
            return rev ? rev->GetLowerLimit() * 180.0f / kPhysicsPi : 0.0;
        case 20:
            return rev ? rev->GetUpperLimit() * 180.0f / kPhysicsPi : 0.0;
        case 21:
            return rev ? (rev->IsLimitEnabled() ? 1.0 : 0.0) : 0.0;
        case 22:
            return kind == 10 ? static_cast<b2DistanceJoint*>(joint)->GetMaxLength() : 0.0;
        case 23:
            return kind == 9 ? static_cast<b2FrictionJoint*>(joint)->GetMaxTorque() : 0.0;
        case 24:
            return kind == 9 ? static_cast<b2FrictionJoint*>(joint)->GetMaxForce() : 0.0;
        default:
            return 0.0;
    }
}

void CPhysicsJoint::SetValue(int selector, float value)
{
    // Values that are not finite, and calls made during a step, are dropped without a message.
    // Selectors absent from the switch are read-only.
    if (!std::isfinite(value) || world->IsLocked()) return;
    b2RevoluteJoint* rev = kind == 1 ? static_cast<b2RevoluteJoint*>(joint) : nullptr;
    b2PrismaticJoint* pri = kind == 2 ? static_cast<b2PrismaticJoint*>(joint) : nullptr;
    b2WheelJoint* whe = kind == 7 ? static_cast<b2WheelJoint*>(joint) : nullptr;
    switch (selector)
    {
        case 7:
            // Wakes the bodies even when the speed is the one already set.
            if (rev || pri || whe) WakeBoth(joint);
            if (rev) rev->SetMotorSpeed(value);
            if (pri) pri->SetMotorSpeed(value);
            if (whe) whe->SetMotorSpeed(value);
            break;
        case 10:
            if (rev) rev->SetMaxMotorTorque(NonNegative(value));
            if (whe) whe->SetMaxMotorTorque(NonNegative(value));
            break;
        case 14:
            if (pri) pri->SetMaxMotorForce(NonNegative(value));
            break;
        case 15:
            if (kind == 3)
            {
                static_cast<b2DistanceJoint*>(joint)->SetLength(value);
                // SetLength changes the target only. A rigid joint is held by its minimum and
                // maximum, so without this call it would stay at the old length.
                ApplyDistanceSpring(this);
            }
            break;
        case 17:
        case 18:
        {
            if (kind != 3 && kind != 7 && kind != 8) break;
            // A reference into the wrapper, because the apply functions read the settings from
            // there. The new value must be in place before the call, and the old one is kept for
            // undoing it.
            float& setting = selector == 17 ? dampingRatio : frequency;
            const float old = setting;
            setting = NonNegative(value);
            bool (*apply)(CPhysicsJoint*) = kind == 3   ? ApplyDistanceSpring
                                            : kind == 7 ? ApplyWheelSpring
                                                        : ApplyWeldSpring;
            // A frequency of 1e30, for instance, overflows once squared. The apply function then
            // leaves the Box2D joint alone, and restoring the setting keeps wrapper and joint in
            // agreement.
            if (!apply(this))
            {
                setting = old;
                Error_ShowRuntime("physics_joint_set_value: the spring would be out of range", false);
            }
            break;
        }
        case 19:
        case 20:
            if (rev)
            {
                // Box2D sets both limits in one call, so the one not being changed is read back
                // first.
                float lower = rev->GetLowerLimit(), upper = rev->GetUpperLimit();
                (selector == 19 ? lower : upper) = value * kPhysicsPi / 180.0f;
                if (!std::isfinite(lower) || !std::isfinite(upper)) break;
                // A limit set past the other changes places with it: with 0 and 90 degrees,
                // setting the lower to 120 gives 90 to 120, and selector 19 then reads 90. The
                // inputs are passed by value, so writing over the same variables does no harm.
                OrderLimits(lower, upper, &lower, &upper);
                rev->SetLimits(lower, upper);
            }
            break;
        case 21:
            // Any value above 0.5 counts as true.
            if (rev) rev->EnableLimit(value > 0.5f);
            break;
        case 22:
            // Same floor as at creation, so a rope cannot be set to a zero or negative length.
            if (kind == 10)
                static_cast<b2DistanceJoint*>(joint)->SetMaxLength(std::max(value, b2_linearSlop));
            break;
        case 23:
            if (kind == 9) static_cast<b2FrictionJoint*>(joint)->SetMaxTorque(NonNegative(value));
            break;
        case 24:
            if (kind == 9) static_cast<b2FrictionJoint*>(joint)->SetMaxForce(NonNegative(value));
            break;
        default:
            break;
    }
}
