// Rigid-body physics on Box2D: the world of a room with its contact records,
// collision categories and debug renderer, the physics object of an instance,
// fixture templates and joints. Positions and lengths inside are in metres;
// the script functions convert pixels with the world's scale.
#pragma once
#include "Object/Object_Physics.h"
#include "Physics/Physics_Particle.h"

#include <box2d/box2d.h>

#include <cstdint>
#include <map>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

class CEvent;
class CInstance;
class CPhysicsFixture;
class CPhysicsObjectB2;
class CPhysicsWorldB2;
struct CPhysicsJoint;

constexpr float kPhysicsPi = 3.1415927410125732f;

// ---------------------------------------------------------------------------
// Contacts of one frame, merged per fixture pair.

struct PhysicsWorldManifold
{
    float normalX, normalY;
    float points[2][2]; // metres
};

// One report of a pair: the contact's manifold with the transforms and radii
// its world manifold is worked out from, when a collision event reads it.
struct PhysicsContactReport
{
    b2Manifold manifold;
    b2Transform transformA, transformB;
    float radiusA, radiusB;
    int32_t next; // the record's next report, -1 after its last
};

// A fixture pair's record: its reports of the frame in report order.
struct PhysicsContact
{
    b2Fixture* fixtureA = nullptr; // null once the fixture was removed
    b2Fixture* fixtureB = nullptr;
    int count = 0;      // reports, 1..8
    int32_t first = -1; // its first report
    int32_t last = -1;  // its last report
};

class CRunnerContactListener : public b2ContactListener
{
  public:
    explicit CRunnerContactListener(CPhysicsWorldB2* world) : m_world(world) {}
    void BeginContact(b2Contact* contact) override;
    void PostSolve(b2Contact* contact, const b2ContactImpulse* impulse) override;

  private:
    CPhysicsWorldB2* m_world;
};

// Box2D's own filter holds 16-bit words; categories here are 32 bits wide, so
// each fixture keeps its category (low word) and mask (high word) in its user
// data and this filter decides.
class CRunnerContactFilter : public b2ContactFilter
{
  public:
    bool ShouldCollide(b2Fixture* a, b2Fixture* b) override;
};
// The user data word of a fixture with this category and mask.
uintptr_t PhysicsFixture_FilterWord(uint32_t category, uint32_t mask);
// Changes a fixture's filter; its contacts are filtered again in the next step.
void PhysicsFixture_SetCategory(b2Fixture* fixture, uint32_t category, uint32_t mask);
uint32_t PhysicsFixture_Category(const b2Fixture* fixture);
uint32_t PhysicsFixture_Mask(const b2Fixture* fixture);

// Draws the world in room coordinates with the 2D primitives.
class CPhysicsDebugRender : public b2Draw
{
  public:
    explicit CPhysicsDebugRender(CPhysicsWorldB2* world) : m_world(world) {}
    void DrawPolygon(const b2Vec2* vertices, int32 count, const b2Color& color) override;
    void DrawSolidPolygon(const b2Vec2* vertices, int32 count, const b2Color& color) override;
    void DrawCircle(const b2Vec2& center, float radius, const b2Color& color) override;
    void DrawSolidCircle(const b2Vec2& center, float radius, const b2Vec2& axis,
                         const b2Color& color) override;
    void DrawSegment(const b2Vec2& p1, const b2Vec2& p2, const b2Color& color) override;
    void DrawTransform(const b2Transform& xf) override;
    void DrawPoint(const b2Vec2& p, float size, const b2Color& color) override;
    // The particles after the shapes; colours null when the particles have none.
    void DrawParticles(const b2Vec2* centres, float radius, const ParticleColour* colours, int32 count);

    // The colour of the last thing drawn (red lowest).
    uint32_t m_colour = 0;
    // Debug-draw packing of a Box2D colour: each component scaled to 0..255.
    static uint32_t PackColour(const b2Color& color);

  private:
    void SetColour(const b2Color& color);
    void UseColour(uint32_t colour);
    CPhysicsWorldB2* m_world;
};

// ---------------------------------------------------------------------------

struct PhysicsCategory
{
    int objectIndex = -1; // -1: free
    uint32_t categoryBits = 0;
    uint32_t maskBits = 0;
};

class CPhysicsWorldB2 : public CPhysicsWorld
{
  public:
    CPhysicsWorldB2(float metresPerPixel, int updateSpeed);
    ~CPhysicsWorldB2() override;

    void SetGravity(float x, float y) override;
    PhysicsVec2 GetGravity() const override;
    CPhysicsWorld* CopySettings() const override;
    void CreateObjectBody(CInstance* instance, const PhysicsShapeSpec& spec) override;
    int GetContactCount(CInstance* instance) override;
    bool GetContactPoint(CInstance* instance, int point, float* x, float* y) override;
    bool GetContactNormal(CInstance* instance, int point, float* x, float* y) override;

    // One frame (the step's movement pass).
    void Update(int roomSpeed, bool advancePaths);
    void UpdatePaths();
    void StorePreviousPositions();
    void UpdateInstances();
    void RaiseCollisionEvents();

    // The fixture a contact record names: a chain's first edge for any of its
    // edges, else the fixture itself.
    b2Fixture* LeadFixture(b2Fixture* fixture) const;
    // Creates the fixtures of a template on a body: one, or a chain's edges.
    std::vector<b2Fixture*> CreateFixtures(b2Body* body, const CPhysicsFixture* fixture, b2FixtureDef def);
    // Forgets a fixture about to be destroyed: in the contact records and as a chain edge.
    void ForgetDestroyedFixture(b2Fixture* fixture);

    // Contacts.
    // Whether contacts are recorded: only while some object has a collision
    // event, since nothing else reads the records.
    bool RecordsContacts() const;
    void RecordContact(b2Contact* contact);
    bool PopContact(PhysicsContact* out);
    void ForgetFixture(b2Fixture* fixture);
    // The world manifold of a record's report, as the contact gave it then.
    PhysicsWorldManifold ReportWorldManifold(int32_t report) const;

    // Categories.
    int AssignCategory(int objectIndex);
    int FindCategoryOwner(int objectIndex, int partnerCount);
    int GetCategory(int owner);
    void ApplyCategoryFilters();

    // Binds a template to the instance: the fixture index within its body, or -1.
    int BindFixture(CPhysicsFixture* fixture, CInstance* instance, float offsetX, float offsetY);

    // Tears down a physics object's body: the gear joints on its joints, its
    // joints and their records, its fixtures in the contact records, then the body.
    void DestroyObjectBody(CPhysicsObjectB2* object);
    // Destroys a joint of this world (with the gear joints built on it first).
    void DestroyJoint(CPhysicsJoint* joint);

    void DrawDebug(int flags);

    b2World* World() { return &m_world; }
    bool IsLocked() const { return m_world.IsLocked(); }

    std::vector<PhysicsContact> m_contacts;      // the stack, last pushed on top
    std::vector<PhysicsContactReport> m_reports; // the records' reports, emptied after the drain
    PhysicsContact* m_currentContact = nullptr;
    PhysicsCategory m_categories[32];
    // The world's particles; destroyed before the b2World they refer to.
    std::unique_ptr<CPhysicsParticles> m_particles;
    // Groups as scripts name them: slot indices, emptied on deletion or join.
    std::vector<CPhysicsParticleGroup*> m_groupSlots;
    // The definition and shape physics_particle_group_* calls build up.
    ParticleGroupDef m_pendingGroup;
    std::unique_ptr<b2Shape> m_pendingShape;
    int m_pendingPolygonCount = 0; // vertices given to a pending polygon
    b2Vec2 m_pendingPolygon[b2_maxPolygonVertices];

    // The slot of a new group: the first empty one, else the first of a grown table.
    int AddGroupSlot(CPhysicsParticleGroup* group);
    // The group of a slot, null for an invalid or empty one.
    CPhysicsParticleGroup* GroupInSlot(int slot) const;

    // Empties the slot of a group the particle system destroys.
    class GroupSlotListener : public IParticleDestructionListener
    {
      public:
        explicit GroupSlotListener(CPhysicsWorldB2* world) : m_world(world) {}
        void SayGoodbye(int32_t) override {}
        void SayGoodbye(CPhysicsParticleGroup* group) override;

      private:
        CPhysicsWorldB2* m_world;
    };
    GroupSlotListener m_groupListener{this};
    CPhysicsDebugRender m_debug;

  private:
    friend class CPhysicsObjectB2;
    // The record of a fixture pair in this frame's stack, pushed when it has none.
    PhysicsContact& ContactRecord(b2Fixture* fa, b2Fixture* fb);
    void GrowContactIndex();
    // Drops the reports and the pair index once the stack is empty.
    void EndContactFrame();
    // The collision event of an object with another (its handler and owner),
    // remembered for the last few pairs of objects while objects and events
    // stay as they are.
    CEvent* CollisionHandler(int object, int other, int* owner);
    struct HandlerMemo
    {
        int object = -1, other = -1;
        uint32_t generation = 0;
        CEvent* event = nullptr;
        int owner = 0;
    };
    HandlerMemo m_handlers[8];

    b2World m_world;
    CRunnerContactListener m_listener;
    CRunnerContactFilter m_filter;
    PhysicsContact m_current;
    // Where each fixture pair's record of this frame sits in the stack, so a
    // report finds it without walking the records: open addressing on the
    // pair; entries stamped with an earlier frame count as empty, so the
    // index is emptied by a new stamp.
    struct ContactIndexEntry
    {
        const b2Fixture* lo;
        const b2Fixture* hi;
        uint32_t record;
        uint32_t stamp;
    };
    std::vector<ContactIndexEntry> m_contactIndex; // a power of two long
    uint32_t m_contactStamp = 1;
    uint32_t m_contactIndexUsed = 0;

    std::vector<CPhysicsObjectB2*> m_objects; // live physics objects of this world
    // Physics objects by category slot, and what changed since the filters
    // were last applied: slots whose bits grew, and objects given a fixture
    // whose filter is not their slot's. Applying the filters visits only those.
    std::vector<CPhysicsObjectB2*> m_slotObjects[32];
    uint32_t m_changedSlots = 0;
    std::vector<CPhysicsObjectB2*> m_changedObjects;
    std::vector<CPhysicsObjectB2*> m_refilter; // scratch of ApplyCategoryFilters
    uint64_t m_bodyCount = 0;                  // bodies made, for their order in Box2D's list
    // The edges of chains after their first, each to its first.
    std::unordered_map<const b2Fixture*, b2Fixture*> m_chainLead;
};

class CPhysicsObjectB2 : public CPhysicsObject
{
  public:
    CPhysicsObjectB2(CPhysicsWorldB2* world, b2Body* body, CInstance* instance, int slot, float offsetX,
                     float offsetY);
    ~CPhysicsObjectB2() override;

    PhysicsVec2 GetPosition() const override;
    float GetAngle() const override;
    PhysicsVec2 GetLinearVelocity() const override;
    float GetAngularVelocity() const override;
    float GetMass() const override;
    float GetInertia() const override;
    PhysicsVec2 GetWorldCenter() const override;
    float GetLinearDamping() const override;
    void SetLinearDamping(float damping) override;
    float GetAngularDamping() const override;
    void SetAngularDamping(float damping) override;
    Type GetType() const override;
    bool IsBullet() const override;
    void SetBullet(bool flag) override;
    bool IsAwake() const override;
    bool IsFixedRotation() const override;
    void SetFixedRotation(bool flag) override;
    bool IsEnabled() const override;
    void SetEnabled(bool flag) override;
    void SetPosition(float x, float y) override;
    void SetRotation(float degrees) override;
    void SetLinearVelocity(float vx, float vy) override;
    void SetAngularVelocity(float degrees) override;

    // Stores the fixtures of one bind under the next index; a chain's are its
    // edges, the first of them standing for the whole.
    int AddFixture(std::vector<b2Fixture*> fixtures);
    bool RemoveFixture(int index);
    b2Fixture* FindFixture(int index) const;

    // Each is false, with nothing applied, when a value is not finite or the
    // push would take the body's speed beyond range (a tiny body's inverse
    // mass makes a large push infinite).
    bool ApplyForce(float px, float py, float fx, float fy);
    bool ApplyImpulse(float px, float py, float ix, float iy);
    bool ApplyLocalForce(float px, float py, float fx, float fy);
    bool ApplyLocalImpulse(float px, float py, float ix, float iy);
    bool ApplyTorque(float torque);
    bool ApplyAngularImpulse(float impulse);
    // False (nothing changed) when the values would make Box2D's mass invalid.
    bool SetMassProperties(float mass, float cx, float cy, float inertia);

    float GetFixtureDensity(int index) const;
    float GetFixtureFriction(int index) const;
    float GetFixtureRestitution(int index) const;
    void SetFixtureDensity(int index, float value);
    void SetFixtureFriction(int index, float value);
    void SetFixtureRestitution(int index, float value);

    void DrawDebug(float factor);

    CPhysicsWorldB2* m_world; // null once the world is gone
    b2Body* m_body;
    CInstance* m_instance;
    float m_offsetX, m_offsetY; // pixels
    int m_category;
    int m_fixtureCounter = 0;
    std::map<int, std::vector<b2Fixture*>> m_fixtures;

    // The body's place in Box2D's body list, newest first: the count of bodies
    // the world had made before it.
    uint64_t m_bodyNumber = 0;
    // Its places in the world's lists of objects and of its slot's objects.
    size_t m_objectPlace = 0, m_slotPlace = 0;
    bool m_filterChanged = false; // in the world's list of changed objects
};

// True when a fixture of the shape at this density (above 0) gives a body a
// finite mass, centre and inertia, alone or on the given body with its own.
bool Physics_MassIsSound(const b2Shape* shape, float density, const b2Body* body);

// The current room's world, or null.
CPhysicsWorldB2* Physics_CurrentWorld();
// The instance's physics object, or null.
CPhysicsObjectB2* Physics_Object(CInstance* instance);

// ---------------------------------------------------------------------------
// Fixture templates.

class CPhysicsFixture
{
  public:
    enum Kind
    {
        NoShape,
        CircleShape,
        BoxShape,
        EdgeShape,
        ChainShape,
        PolygonShape
    };
    CPhysicsFixture();

    int m_id = 0;
    float m_linearDamping = 0.0f, m_angularDamping = 0.0f;
    bool m_awake = true, m_kinematic = false, m_chainLoop = false;
    Kind m_kind = NoShape;
    std::vector<b2Vec2> m_vertices;
    int m_vertexCapacity = 0;
    b2FixtureDef m_def; // shape points at m_shape
    std::unique_ptr<b2Shape> m_shape;
    // A chain's points as the last bind built them (coincident ones dropped).
    std::vector<b2Vec2> m_chainPoints;
    uint32_t m_categoryBits = 1, m_maskBits = 0xFFFF;

    void SetCircleShape(float radius);
    void SetBoxShape(float halfWidth, float halfHeight);
    void SetEdgeShape(float x1, float y1, float x2, float y2);
    void SetChainShape(bool loop);
    void SetPolygonShape();
    bool AddPoint(float x, float y);
    bool CheckConvex();
    // Builds the polygon or the chain's points from the vertex list; false
    // (with a message) when the shape cannot be given to Box2D.
    bool BuildShape(CInstance* instance);

  private:
    void ClearShape();
};

// Fills the polygon from 3 to 8 points as b2PolygonShape::Set does (points
// closer than half the linear slop welded, the convex hull, normals and
// centroid), without its checks. A polygon too small for that welding is
// built from its hull unwelded, with its normals and centroid worked out in
// double precision. False, with the shape untouched, for points that make no
// polygon with an area (too few, not finite, all in a line).
bool Physics_BuildPolygon(b2PolygonShape* shape, const b2Vec2* vertices, int count);

// The polygon of every box and polygon fixture. Its mass is Box2D's own
// arithmetic without the check that stops the process on an area below
// 1.2e-7 square metres, so a tiny box weighs and moves as that arithmetic
// gives. A shape of no area at all weighs nothing, and the inertia about the
// body origin always exceeds mass times the squared distance of the centre, as
// Box2D's mass reset needs. Clones are of this class too, in the block
// Box2D frees as a plain polygon.
class PhysicsPolygonShape : public b2PolygonShape
{
  public:
    b2Shape* Clone(b2BlockAllocator* allocator) const override;
    void ComputeMass(b2MassData* massData, float density) const override;
};

CPhysicsFixture* Fixture_Create();
CPhysicsFixture* Fixture_Find(int id);
bool Fixture_Delete(int id);
void Fixture_DeleteAll();

// ---------------------------------------------------------------------------
// Joints.

struct CPhysicsJoint
{
    CPhysicsWorldB2* world = nullptr;
    b2Joint* joint = nullptr;
    int id = 0;
    int kind =
        0; // 1 revolute, 2 prismatic, 3 distance, 4 pulley, 6 gear, 7 wheel, 8 weld, 9 friction, 10 rope
    // Spring settings as scripts give them; Box2D keeps stiffness and damping.
    float frequency = 0.0f, dampingRatio = 0.0f;
    // A gear joint's joints of no force that keep its ground bodies in its
    // island; they go with it.
    std::vector<b2Joint*> links;

    void EnableMotor(bool flag);
    double GetValue(int selector) const;
    void SetValue(int selector, float value);
};

CPhysicsJoint* Joint_Create(CPhysicsWorldB2* world, const b2JointDef* def, int kind);
CPhysicsJoint* Joint_Find(int id);
CPhysicsJoint* Joint_FindByB2Joint(const b2Joint* joint);
// Forgets the records of a world's joints (the world is being deleted).
void Joint_ForgetWorld(CPhysicsWorldB2* world);
void Joint_Unregister(CPhysicsJoint* joint);
void Joint_DeleteAll();
int Joint_Count();

// Joint creation; every length is already in metres, angles in radians.
// Each returns the new joint's id, or -1 (with a message) when Box2D would
// refuse the values.
int Physics_CreateDistanceJoint(CPhysicsWorldB2* w, CPhysicsObjectB2* a, CPhysicsObjectB2* b, b2Vec2 anchor1,
                                b2Vec2 anchor2, bool collide);
int Physics_CreateRopeJoint(CPhysicsWorldB2* w, CPhysicsObjectB2* a, CPhysicsObjectB2* b, b2Vec2 anchor1,
                            b2Vec2 anchor2, float maxLength, bool collide);
int Physics_CreateRevoluteJoint(CPhysicsWorldB2* w, CPhysicsObjectB2* a, CPhysicsObjectB2* b, b2Vec2 anchor,
                                float lower, float upper, bool limit, float maxTorque, float speed,
                                bool motor, bool collide);
int Physics_CreatePrismaticJoint(CPhysicsWorldB2* w, CPhysicsObjectB2* a, CPhysicsObjectB2* b, b2Vec2 anchor,
                                 b2Vec2 axis, float lower, float upper, bool limit, float maxForce,
                                 float speed, bool motor, bool collide);
int Physics_CreatePulleyJoint(CPhysicsWorldB2* w, CPhysicsObjectB2* a, CPhysicsObjectB2* b, b2Vec2 ground1,
                              b2Vec2 ground2, b2Vec2 local1, b2Vec2 local2, float ratio, bool collide);
int Physics_CreateWheelJoint(CPhysicsWorldB2* w, CPhysicsObjectB2* a, CPhysicsObjectB2* b, b2Vec2 anchor,
                             b2Vec2 axis, bool motor, float maxTorque, float speed, float frequency,
                             float dampingRatio, bool collide);
int Physics_CreateWeldJoint(CPhysicsWorldB2* w, CPhysicsObjectB2* a, CPhysicsObjectB2* b, b2Vec2 anchor,
                            float referenceAngle, float frequency, float dampingRatio, bool collide);
int Physics_CreateFrictionJoint(CPhysicsWorldB2* w, CPhysicsObjectB2* a, CPhysicsObjectB2* b, b2Vec2 anchor,
                                float maxForce, float maxTorque, bool collide);
int Physics_CreateGearJoint(CPhysicsWorldB2* w, CPhysicsObjectB2* a, CPhysicsObjectB2* b, CPhysicsJoint* j1,
                            CPhysicsJoint* j2, float ratio);

// Keeps every gear joint's bodies readable in the step that follows.
void Physics_GuardGearIslands(b2World* world);

// ---------------------------------------------------------------------------

// Reports a failed check of a value on its way to Box2D (non-fatal), with the
// context text set by Physics_SetAssertContext.
void Physics_AssertHandler(bool condition, const wchar_t* expression);
void Physics_SetAssertContext(const char* text);
