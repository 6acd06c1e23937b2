// The particle simulation of a physics world: many small equal circles
// (water, powder, elastic and rigid matter) that move under gravity, push each
// other apart, collide with the world's fixtures and push back on its bodies.
// It lives beside the Box2D world of a CPhysicsWorldB2: the world solves the
// particles immediately before each Box2D step with the same time step, after
// recording every body's transform of the step before.
//
// Particle data is a structure of arrays indexed 0 .. count-1; neighbours are
// found through proxies sorted by a spatial tag (row, then position along the
// row; particles of equal tags by index). Groups own contiguous index ranges.
// All lengths are metres, times seconds, arithmetic single precision.
#pragma once
#include <box2d/box2d.h>

#include <cstdint>
#include <vector>

// Particle flags (a particle may combine several).
enum : uint32_t
{
    kParticleWater = 0,
    kParticleZombie = 0x2,         // destroyed: removed at the start of the next solve
    kParticleWall = 0x4,           // velocity forced to zero; infinite mass towards bodies
    kParticleSpring = 0x8,         // groups of it get spring pairs
    kParticleElastic = 0x10,       // groups of it get elastic triads
    kParticleViscous = 0x20,       //
    kParticlePowder = 0x40,        // no isotropic pressure; repulsion only when packed
    kParticleTensile = 0x80,       // surface tension
    kParticleColourMixing = 0x100, // colours of touching particles blend
    kParticleDestructionListener = 0x200,
};

// Group flags.
enum : uint32_t
{
    kParticleGroupSolid = 1, // resists penetration by other groups
    kParticleGroupRigid = 2, // moves as one rigid body
};

struct ParticleColour
{
    uint8_t r = 0, g = 0, b = 0, a = 0;
    bool IsZero() const { return (r | g | b | a) == 0; }
};

struct ParticleDef
{
    uint32_t flags = 0;
    b2Vec2 position{0.0f, 0.0f};
    b2Vec2 velocity{0.0f, 0.0f};
    ParticleColour colour;
    intptr_t userData = 0; // opaque word (the runner keeps a category in it)
};

struct ParticleContact
{
    int32_t indexA, indexB;
    uint32_t flags; // both particles' flags
    float weight;   // 1 at full overlap, 0 at one diameter apart
    b2Vec2 normal;  // unit, from A to B
};

struct ParticleBodyContact
{
    int32_t index;
    b2Body* body;
    float weight;
    b2Vec2 normal; // unit, from the particle into the fixture
    float mass;    // effective mass; 0 when neither side can move
};

struct ParticleProxy
{
    int32_t index;
    uint32_t tag;
};

struct ParticlePair
{
    int32_t indexA, indexB;
    uint32_t flags;
    float strength;
    float distance; // rest length
};

struct ParticleTriad
{
    int32_t indexA, indexB, indexC;
    uint32_t flags;
    float strength;
    b2Vec2 pa, pb, pc; // rest offsets from the centroid
};

class CPhysicsParticles;

struct ParticleGroupDef
{
    uint32_t flags = 0;
    uint32_t groupFlags = 0;
    b2Vec2 position{0.0f, 0.0f};
    float angle = 0.0f;
    b2Vec2 linearVelocity{0.0f, 0.0f};
    float angularVelocity = 0.0f;
    ParticleColour colour;
    float strength = 1.0f;
    const b2Shape* shape = nullptr; // null: an empty group
    bool destroyAutomatically = true;
    intptr_t userData = 0;
};

class CPhysicsParticleGroup
{
  public:
    int32_t GetBufferIndex() const { return m_first; }
    int32_t GetParticleCount() const { return m_last - m_first; }
    uint32_t GetGroupFlags() const { return m_groupFlags; }
    void SetGroupFlags(uint32_t flags) { m_groupFlags = flags; }
    intptr_t GetUserData() const { return m_userData; }
    void SetUserData(intptr_t data) { m_userData = data; }
    const b2Transform& GetTransform() const { return m_transform; }
    b2Vec2 GetPosition() const { return m_transform.p; }
    float GetAngle() const { return m_transform.q.GetAngle(); }
    float GetMass();
    float GetInertia();
    b2Vec2 GetCenter();
    b2Vec2 GetLinearVelocity();
    float GetAngularVelocity();
    CPhysicsParticleGroup* GetNext() const { return m_next; }

  private:
    friend class CPhysicsParticles;
    void UpdateStatistics();

    CPhysicsParticles* m_system = nullptr;
    int32_t m_first = 0, m_last = 0;
    uint32_t m_groupFlags = 0;
    float m_strength = 1.0f;
    CPhysicsParticleGroup* m_prev = nullptr;
    CPhysicsParticleGroup* m_next = nullptr;
    int32_t m_timestamp = -1;
    float m_mass = 0.0f, m_inertia = 0.0f;
    b2Vec2 m_center{0.0f, 0.0f};
    b2Vec2 m_linearVelocity{0.0f, 0.0f};
    float m_angularVelocity = 0.0f;
    b2Transform m_transform;
    bool m_destroyAutomatically = true;
    bool m_toBeDestroyed = false;
    bool m_toBeSplit = false;
    intptr_t m_userData = 0;
};

// Told of particles (with kParticleDestructionListener) and groups as they go.
class IParticleDestructionListener
{
  public:
    virtual ~IParticleDestructionListener() = default;
    virtual void SayGoodbye(int32_t index) = 0;
    virtual void SayGoodbye(CPhysicsParticleGroup* group) = 0;
};

// A box query over fixtures and then particles. The default particle report
// answers false, so a callback that handles only fixtures sees at most one.
class ParticleQueryCallback : public b2QueryCallback
{
  public:
    bool ReportFixture(b2Fixture*) override { return true; }
    virtual bool ReportParticle(int32_t) { return false; }
};

// A ray cast over fixtures and then particles; each report returns the new
// maximum fraction (0 ends the cast).
class ParticleRayCastCallback : public b2RayCastCallback
{
  public:
    float ReportFixture(b2Fixture*, const b2Vec2&, const b2Vec2&, float fraction) override
    {
        return fraction;
    }
    virtual float ReportParticle(int32_t, const b2Vec2&, const b2Vec2&, float) { return 0.0f; }
};

// A per-particle array: system-owned (userCapacity 0) or the caller's.
template <typename T> struct ParticleBuffer
{
    T* data = nullptr;
    int32_t userCapacity = 0;
};

// A record list that keeps its capacity: first 256 records, then doubling.
template <typename T> struct ParticleRecords
{
    T* data = nullptr;
    int32_t count = 0;
    int32_t capacity = 0;
    T& Append();
    // Room for at least n records without growing again (same doubling).
    void Reserve(int32_t n);
    void Free();
    T* begin() { return data; }
    T* end() { return data + count; }
};

struct ParticleStep
{
    float dt;
    float inv_dt;
};

// No system holds more particles than this, whatever its maximum count says:
// a script's shape must not be able to take all memory.
constexpr int32_t kParticleHardLimit = 1 << 20;
// Lattice points one group may try to fill.
constexpr double kParticleMaxLatticePoints = 16.0 * 1024 * 1024;
// Contacts one particle takes part in within a step, and proxies one search
// from a particle looks at: a dense fluid has about a dozen neighbours, so
// only particles heaped on top of each other reach these, and no heap can
// make a step's contacts grow with the square of its particles.
constexpr int32_t kParticleMaxContacts = 32;
constexpr int32_t kParticleMaxScan = 64;

// Why the last creation left particles out, for the script functions' lines.
struct ParticleRefusal
{
    int32_t full = 0;     // particles refused: the system was full
    bool lattice = false; // a group's shape needed more lattice points than allowed
};

class CPhysicsParticles
{
  public:
    explicit CPhysicsParticles(b2World* world);
    ~CPhysicsParticles();
    CPhysicsParticles(const CPhysicsParticles&) = delete;
    CPhysicsParticles& operator=(const CPhysicsParticles&) = delete;

    // ---- operations of the world (refused while the world steps) ----
    bool IsLocked() const { return m_locked || m_world->IsLocked(); }
    // The new index, -1 when full, 0 while locked.
    int32_t CreateParticle(const ParticleDef& def);
    // Marks the particle; an index outside 0 .. count-1 is ignored.
    void DestroyParticle(int32_t index, bool callDestructionListener);
    int32_t DestroyParticlesInShape(const b2Shape& shape, const b2Transform& xf,
                                    bool callDestructionListener);
    CPhysicsParticleGroup* CreateParticleGroup(const ParticleGroupDef& def);
    // What the creations since the last call refused, cleared by the call.
    ParticleRefusal TakeRefusal();
    // True when the hard limit rather than the maximum count is what is full.
    bool AtHardLimit() const { return m_count >= kParticleHardLimit; }
    // Ignored unless a and b are two different groups of this system.
    void JoinParticleGroups(CPhysicsParticleGroup* a, CPhysicsParticleGroup* b);
    void DestroyParticlesInGroup(CPhysicsParticleGroup* group, bool callDestructionListener);
    void DestroyParticleGroup(CPhysicsParticleGroup* group);

    int32_t GetParticleCount() const { return m_count; }
    int32_t GetParticleGroupCount() const { return m_groupCount; }
    CPhysicsParticleGroup* GetParticleGroupList() const { return m_groupList; }
    bool HasGroup(const CPhysicsParticleGroup* group) const;
    void SetParticleMaxCount(int32_t count) { m_maxCount = count; }
    int32_t GetParticleMaxCount() const { return m_maxCount; }
    void SetParticleDensity(float density);
    float GetParticleDensity() const { return m_density; }
    void SetParticleGravityScale(float scale) { m_gravityScale = scale; }
    float GetParticleGravityScale() const { return m_gravityScale; }
    void SetParticleDamping(float damping) { m_dampingStrength = damping; }
    float GetParticleDamping() const { return m_dampingStrength; }
    void SetParticleRadius(float radius);
    float GetParticleRadius() const { return m_diameter * 0.5f; }

    uint32_t* GetParticleFlagsBuffer() { return m_flags.data; }
    b2Vec2* GetParticlePositionBuffer() { return m_positions.data; }
    b2Vec2* GetParticleVelocityBuffer() { return m_velocities.data; }
    CPhysicsParticleGroup** GetParticleGroupBuffer() { return m_groupBuffer; }
    ParticleColour* GetParticleColorBuffer();
    intptr_t* GetParticleUserDataBuffer();
    // The colour and user-data arrays when they exist, else null (reading
    // without creating them).
    const ParticleColour* PeekParticleColorBuffer() const { return m_colours.data; }
    const intptr_t* PeekParticleUserDataBuffer() const { return m_userData.data; }
    void SetParticleFlagsBuffer(uint32_t* data, int32_t capacity);
    void SetParticlePositionBuffer(b2Vec2* data, int32_t capacity);
    void SetParticleVelocityBuffer(b2Vec2* data, int32_t capacity);
    void SetParticleColorBuffer(ParticleColour* data, int32_t capacity);
    void SetParticleUserDataBuffer(intptr_t* data, int32_t capacity);

    const ParticleContact* GetParticleContacts() const { return m_contacts.data; }
    int32_t GetParticleContactCount() const { return m_contacts.count; }
    const ParticleBodyContact* GetParticleBodyContacts() const { return m_bodyContacts.data; }
    int32_t GetParticleBodyContactCount() const { return m_bodyContacts.count; }
    int32_t GetPairCount() const { return m_pairs.count; }
    const ParticlePair* GetPairs() const { return m_pairs.data; }
    int32_t GetTriadCount() const { return m_triads.count; }
    const ParticleTriad* GetTriads() const { return m_triads.data; }
    const float* GetDepthBuffer() const { return m_depth; }
    float ComputeParticleCollisionEnergy() const;

    // Box query and ray cast: the fixtures of the world first, then the particles.
    void QueryWorld(ParticleQueryCallback* callback, const b2AABB& aabb);
    void RayCastWorld(ParticleRayCastCallback* callback, const b2Vec2& point1, const b2Vec2& point2);
    // The particle parts alone.
    void QueryAABB(ParticleQueryCallback* callback, const b2AABB& aabb);
    void RayCast(ParticleRayCastCallback* callback, const b2Vec2& point1, const b2Vec2& point2);

    void SetDestructionListener(IParticleDestructionListener* listener) { m_listener = listener; }

    // ---- driven by the world ----
    // One step of dt seconds (nothing but the time stamp when dt <= 0 or
    // there are no particles).
    void Solve(float dt);
    // Keeps every body's transform as the one the next solve carries particles from.
    void RecordBodyTransforms();
    // Drops what refers to a body about to be destroyed (its recorded
    // transform, its body contacts), so a new body at the same address is not
    // taken for it.
    void ForgetBody(const b2Body* body);
    // Debug drawing: calls draw(positions, radius, colours or null, count) when particles exist.
    template <typename DrawFn> void Draw(DrawFn draw) const
    {
        if (m_count > 0) draw(m_positions.data, GetParticleRadius(), m_colours.data, m_count);
    }

    // ---- internals shared by the particle files ----
    float GetParticleStride() const { return 0.75f * m_diameter; }
    float GetParticleMass() const;
    float GetParticleInvMass() const;
    float GetCriticalVelocity(const ParticleStep& step) const { return m_diameter * step.inv_dt; }
    float GetCriticalVelocitySquared(const ParticleStep& step) const;
    float GetCriticalPressure(const ParticleStep& step) const;
    int32_t GetTimestamp() const { return m_timestamp; }
    float Diameter() const { return m_diameter; }

    void UpdateContacts(bool exceptZombie);
    // Tags and sorts the proxies when particles were created since the last
    // sort, so that queries and the collision test see them.
    void RefreshProxies();
    void UpdateBodyContacts();
    void SolveCollision(const ParticleStep& step);
    void SolveZombie();
    void RotateBuffer(int32_t start, int32_t mid, int32_t end);
    // The run of sorted proxies whose tags lie between the tags of the box's corners.
    void ProxyRun(const b2AABB& aabb, const ParticleProxy** first, const ParticleProxy** last) const;
    // The same run without the proxies, row by row, whose columns lie well
    // left or right of the box: spans of the run in order, holding every
    // proxy of the run whose particle lies in the box (edges included), as
    // long as no particle is more than drift in x from where its tag was
    // found. A box of one row, or of many rows for the run's length, gives
    // the run whole.
    struct ProxySpan
    {
        const ParticleProxy* first;
        const ParticleProxy* last;
    };
    const std::vector<ProxySpan>& ProxySpans(const b2AABB& aabb, float drift);
    // How far in x a particle may be from where its tag was found: the
    // particles' last move when it came after the sort, else 0 (positions
    // change only through the system's own steps).
    float TagDrift() const { return m_tagDrift; }
    // True when, by the tags of the last contact update alone, no particle
    // can have more than kParticleMaxContacts contacts.
    bool Sparse() const;
    // The previous transform of a body (its current one when none is recorded).
    b2Transform PreviousTransform(const b2Body* body) const;
    b2World* World() const { return m_world; }

  private:
    friend class CPhysicsParticleGroup;
    template <typename T> T* RequestParticleBuffer(T* buffer);
    template <typename T>
    void ReallocateParticleBuffer(ParticleBuffer<T>* buffer, int32_t newCapacity, bool deferred);
    template <typename T> void SetParticleBuffer(ParticleBuffer<T>* buffer, T* data, int32_t capacity);
    // The contacts' proxy pairs, with or without the bound on contacts per
    // particle; then their particles, flags, weights and normals, and whether
    // every particle stayed within the bound (when asked to check).
    void SearchContacts(bool bounded);
    bool FinishContacts(bool checkBound);
    void SolveWall();
    void SolvePressure(const ParticleStep& step);
    // Damping takes the contacts in the order of depth that pressure found.
    void SolveDamping(const ParticleStep& step);
    // m_depthOrder from m_depthOf: the contacts by depth, stable.
    void OrderByDepth(int32_t deepest);
    void SolveViscous();
    void SolvePowder(const ParticleStep& step);
    void SolveTensile(const ParticleStep& step);
    void SolveColourMixing();
    void SolveRigid(const ParticleStep& step);
    void SolveElastic(const ParticleStep& step);
    void SolveSpring(const ParticleStep& step);
    void SolveSolid(const ParticleStep& step);
    void ComputeDepthForGroup(CPhysicsParticleGroup* group);
    void CreateParticleTriad(int32_t a, int32_t b, int32_t c, float strength);
    void FreeGroup(CPhysicsParticleGroup* group);

  public:
    // Solver strengths; only damping is settable from outside.
    float m_pressureStrength = 0.05f;
    float m_dampingStrength = 1.0f;
    float m_elasticStrength = 0.25f;
    float m_springStrength = 0.25f;
    float m_viscousStrength = 0.25f;
    float m_surfaceTensionStrengthA = 0.1f;
    float m_surfaceTensionStrengthB = 0.2f;
    float m_powderStrength = 0.5f;
    float m_ejectionStrength = 0.5f;
    float m_colourMixingStrength = 0.5f;

  private:
    int32_t m_timestamp = 0;
    uint32_t m_allParticleFlags = 0;
    uint32_t m_allGroupFlags = 0;
    float m_density = 1.0f, m_inverseDensity = 1.0f;
    float m_gravityScale = 1.0f;
    float m_diameter = 1.0f, m_inverseDiameter = 1.0f, m_squaredDiameter = 1.0f;
    int32_t m_count = 0;
    int32_t m_internalAllocatedCapacity = 0;
    int32_t m_maxCount = 0;
    bool m_locked = false;
    bool m_proxiesDirty = false; // proxies appended since the last sort
    float m_tagDrift = 0.0f;

    ParticleBuffer<uint32_t> m_flags;
    ParticleBuffer<b2Vec2> m_positions;
    ParticleBuffer<b2Vec2> m_velocities;
    float* m_accumulation = nullptr;
    b2Vec2* m_accumulation2 = nullptr;
    float* m_depth = nullptr;
    ParticleBuffer<ParticleColour> m_colours;
    CPhysicsParticleGroup** m_groupBuffer = nullptr;
    ParticleBuffer<intptr_t> m_userData;

    ParticleRecords<ParticleProxy> m_proxies;
    ParticleRecords<ParticleProxy> m_proxyScratch; // the other half of the proxies' radix sort
    ParticleRecords<ParticleContact> m_contacts;
    ParticleRecords<ParticleBodyContact> m_bodyContacts;
    ParticleRecords<ParticlePair> m_pairs;
    ParticleRecords<ParticleTriad> m_triads;

    int32_t m_groupCount = 0;
    CPhysicsParticleGroup* m_groupList = nullptr;

    b2World* m_world;
    IParticleDestructionListener* m_listener = nullptr;
    // Bodies and their transforms of the last recording, sorted by body.
    std::vector<std::pair<const b2Body*, b2Transform>> m_previous;
    std::vector<int32_t> m_newIndices; // scratch of the compaction
    std::vector<ProxySpan> m_spans;    // scratch of ProxySpans
    // Scratch of UpdateContacts, one of each for every sorted proxy (tags and
    // coordinates kProxyPad more).
    static constexpr int32_t kProxyPad = 4;
    std::vector<uint32_t> m_proxyTags;
    std::vector<float> m_proxyX, m_proxyY;
    std::vector<uint32_t> m_proxyFlags;
    std::vector<int32_t> m_contactCounts;
    ParticleRecords<int32_t> m_pairA, m_pairB; // the search's pairs of proxies
    // Scratch of SolvePressure and SolveDamping: each contact's depth, the
    // contacts by depth, where each depth starts, each particle's depth so far.
    std::vector<int32_t> m_depthOf, m_depthOrder, m_depthStart, m_lastDepth;
    ParticleRefusal m_refusal;
};

// Distance d from a fixture child to a world point and the unit normal n
// pointing from the shape towards the point (d negative inside a circle or
// polygon).
void Particle_ShapeDistance(const b2Shape* shape, const b2Transform& xf, const b2Vec2& p, int32_t child,
                            float* distance, b2Vec2* normal);
// The box of the points positions[i] and, with velocities, positions[i] +
// dt velocities[i] (from FLT_MAX to -FLT_MAX for none), by b2Min and b2Max.
b2AABB Particle_Bounds(const b2Vec2* positions, const b2Vec2* velocities, float dt, int32_t count);
// 1 / sqrt(x) by the integer estimate and one Newton step.
float Particle_InvSqrt(float x);
