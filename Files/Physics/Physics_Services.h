// What the runner core uses of particles and physics. Until they exist there
// are no particle systems and no physics worlds.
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

// The physics object of an instance: its body and the fixture it was made from.
class CPhysicsObject
{
  public:
    CPhysicsFixture m_fixture; // copy of the fixture the body was made from
    float m_offsetX = 0.0f, m_offsetY = 0.0f;
    float m_xPrevious = 0.0f, m_yPrevious = 0.0f;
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
};

void Physics_InitAssertHandler();
void Particle_InitDefaults();
void Particle_CreateShapeTextures();
void ParticleSystem_UpdateAll();
void Effect_ClearRoomSystems();
void Particle_Shutdown();
void InitParticleFunctions();
void InitPhysicsFunctions();
// Steps the current room's physics world (and moves instances on paths with
// it when anyPath is set).
void PhysicsWorldUpdate(int roomSpeed, bool anyPath);
