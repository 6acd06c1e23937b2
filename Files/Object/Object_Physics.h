// The physics records the world model keeps: fixtures, bodies, the physics
// object of an instance and the physics world of a room.
#pragma once
#include <cstdint>

class CInstance;

// A fixture definition: the shape (in metres) and the body and fixture
// properties an instance's body is made with.
class CPhysicsFixture
{
  public:
    enum Shape { None, Circle, Polygon };
    Shape m_shape = None;
    float m_radius = 0.0f;
    int m_pointCount = 0;
    float m_points[8][2] = {};
    float m_linearDamping = 0.0f, m_angularDamping = 0.0f;
    bool m_awake = true, m_kinematic = false;
    float m_friction = 0.2f, m_restitution = 0.1f, m_density = 0.5f;
    bool m_sensor = false;
    int16_t m_group = 0;
    int m_id = -1;

    void SetCircleShape(float radius);
    void SetPolygonShape();
    // At most 8 points; further ones are ignored.
    void AddPolygonPoint(float x, float y);
};

// A new fixture, entered in the fixture table under the next fixture id.
CPhysicsFixture* Fixture_Create();

struct PhysicsVec2
{
    float x = 0.0f, y = 0.0f;
};

// The body of a physics object, with the part of the Box2D body interface the
// runner core uses (metres, radians, seconds). Until the physics library is
// wired in it is a plain record: it keeps what is written and simulates
// nothing.
class CPhysicsBody
{
  public:
    enum Type
    {
        Static = 0,
        Kinematic = 1,
        Dynamic = 2
    };
    Type m_type = Dynamic;
    PhysicsVec2 m_position;
    float m_angle = 0.0f;
    PhysicsVec2 m_linearVelocity;
    float m_angularVelocity = 0.0f;
    float m_mass = 0.0f;
    float m_inertia = 0.0f; // about the centre of mass
    PhysicsVec2 m_localCentre;
    float m_linearDamping = 0.0f, m_angularDamping = 0.0f;
    bool m_bullet = false, m_awake = true, m_fixedRotation = false, m_enabled = true;

    PhysicsVec2 GetPosition() const { return m_position; }
    float GetAngle() const { return m_angle; }
    void SetTransform(PhysicsVec2 position, float angle);
    PhysicsVec2 GetLinearVelocity() const { return m_linearVelocity; }
    void SetLinearVelocity(PhysicsVec2 velocity);
    float GetAngularVelocity() const { return m_angularVelocity; }
    void SetAngularVelocity(float omega);
    float GetMass() const { return m_mass; }
    // About the body's origin: about the centre of mass plus mass times the
    // squared length of the local centre of mass.
    float GetInertia() const;
    PhysicsVec2 GetLocalCenter() const { return m_localCentre; }
    PhysicsVec2 GetWorldCenter() const;
    float GetLinearDamping() const { return m_linearDamping; }
    void SetLinearDamping(float damping) { m_linearDamping = damping; }
    float GetAngularDamping() const { return m_angularDamping; }
    void SetAngularDamping(float damping) { m_angularDamping = damping; }
    Type GetType() const { return m_type; }
    bool IsBullet() const { return m_bullet; }
    void SetBullet(bool flag) { m_bullet = flag; }
    bool IsAwake() const { return m_awake; }
    void SetAwake(bool flag) { m_awake = flag; }
    bool IsFixedRotation() const { return m_fixedRotation; }
    void SetFixedRotation(bool flag) { m_fixedRotation = flag; }
    bool IsEnabled() const { return m_enabled; }
    void SetEnabled(bool flag) { m_enabled = flag; }
};

// The physics object of an instance: its body and the fixture it was made from.
class CPhysicsObject
{
  public:
    CPhysicsFixture m_fixture; // copy of the fixture the body was made from
    float m_offsetX = 0.0f, m_offsetY = 0.0f;
    float m_xPrevious = 0.0f, m_yPrevious = 0.0f; // metres, before the last world step
    CPhysicsBody m_body;

    CPhysicsBody* GetBody() { return &m_body; }
    // Moves the body (metres), keeping its angle, and wakes it.
    void SetPosition(float x, float y);
    // Degrees; the position is kept and the body woken.
    void SetRotation(float degrees);
    // Metres per second; wakes the body when the velocity is not zero.
    void SetLinearVelocity(float vx, float vy);
    // Degrees per second; not applied to a static body; the body is woken.
    void SetAngularVelocity(float degrees);
};

// The physics world of a room. Until the physics library is wired in, a world
// only keeps its scale and the bodies it made.
class CPhysicsWorld
{
  public:
    CPhysicsWorld(double pixelsToMetres, int updateSpeed);
    ~CPhysicsWorld();
    float m_pixelToMetre;
    int m_updateSpeed;
    int m_bodyCount = 0;
    int m_iterations = 10;
    float m_gravityX = 0.0f, m_gravityY = 0.0f;

    // A new empty world with the other's scale, update speed, iterations and
    // gravity; no bodies are copied.
    static CPhysicsWorld* CopyFrom(const CPhysicsWorld* other);
    void SetGravity(double x, double y);

    // Makes the instance's body from the fixture and stores it as the
    // instance's physics object; no body without shape data.
    void CreateBody(CPhysicsFixture* fixture, CInstance* instance, float offsetX, float offsetY);
    // Destroys the body of a physics object; the caller forgets the object.
    void DestroyBody(CPhysicsObject* object);

    // The current collision record's contact points, when the record involves
    // the instance (positions divided by the scale). No contacts are recorded
    // until the physics library is wired in: 0 and false.
    int GetContactCount(CInstance* instance);
    bool GetContactPoint(CInstance* instance, int point, float* x, float* y);
    bool GetContactNormal(CInstance* instance, int point, float* x, float* y);
};
