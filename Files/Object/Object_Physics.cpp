#include "Object/Object_Physics.h"
#include "Object/Object_Instance.h"

#include <cmath>
#include <memory>
#include <vector>

namespace
{
std::vector<std::unique_ptr<CPhysicsFixture>> g_fixtures;
}

void CPhysicsFixture::SetCircleShape(float radius)
{
    m_shape = Circle;
    m_radius = radius;
    m_pointCount = 0;
}

void CPhysicsFixture::SetPolygonShape()
{
    m_shape = Polygon;
    m_pointCount = 0;
}

void CPhysicsFixture::AddPolygonPoint(float x, float y)
{
    if (m_shape != Polygon || m_pointCount >= 8) return;
    m_points[m_pointCount][0] = x;
    m_points[m_pointCount][1] = y;
    ++m_pointCount;
}

CPhysicsFixture* Fixture_Create()
{
    g_fixtures.push_back(std::make_unique<CPhysicsFixture>());
    g_fixtures.back()->m_id = (int)g_fixtures.size() - 1;
    return g_fixtures.back().get();
}

CPhysicsWorld::CPhysicsWorld(double pixelsToMetres, int updateSpeed)
    : m_pixelToMetre((float)pixelsToMetres), m_updateSpeed(updateSpeed)
{
}

CPhysicsWorld::~CPhysicsWorld() = default;

CPhysicsWorld* CPhysicsWorld::CopyFrom(const CPhysicsWorld* other)
{
    CPhysicsWorld* world = new CPhysicsWorld(other->m_pixelToMetre, other->m_updateSpeed);
    world->m_iterations = other->m_iterations;
    world->m_gravityX = other->m_gravityX;
    world->m_gravityY = other->m_gravityY;
    return world;
}

void CPhysicsWorld::SetGravity(double x, double y)
{
    m_gravityX = (float)x;
    m_gravityY = (float)y;
}

void CPhysicsWorld::CreateBody(CPhysicsFixture* fixture, CInstance* instance, float offsetX, float offsetY)
{
    if (fixture == nullptr || instance == nullptr || fixture->m_shape == CPhysicsFixture::None) return;
    CPhysicsObject* object = new CPhysicsObject();
    object->m_fixture = *fixture;
    object->m_offsetX = offsetX;
    object->m_offsetY = offsetY;
    delete instance->i_physicsbody;
    instance->i_physicsbody = object;
    ++m_bodyCount;
}

void CPhysicsWorld::DestroyBody(CPhysicsObject* object)
{
    if (object == nullptr) return;
    delete object;
    if (m_bodyCount > 0) --m_bodyCount;
}

int CPhysicsWorld::GetContactCount(CInstance*)
{
    return 0;
}

bool CPhysicsWorld::GetContactPoint(CInstance*, int, float*, float*)
{
    return false;
}

bool CPhysicsWorld::GetContactNormal(CInstance*, int, float*, float*)
{
    return false;
}

void CPhysicsBody::SetTransform(PhysicsVec2 position, float angle)
{
    m_position = position;
    m_angle = angle;
}

void CPhysicsBody::SetLinearVelocity(PhysicsVec2 velocity)
{
    if (m_type == Static) return;
    m_linearVelocity = velocity;
}

void CPhysicsBody::SetAngularVelocity(float omega)
{
    if (m_type == Static) return;
    m_angularVelocity = omega;
}

float CPhysicsBody::GetInertia() const
{
    return m_inertia + m_mass * (m_localCentre.x * m_localCentre.x + m_localCentre.y * m_localCentre.y);
}

PhysicsVec2 CPhysicsBody::GetWorldCenter() const
{
    float c = std::cos(m_angle), s = std::sin(m_angle);
    PhysicsVec2 w;
    w.x = c * m_localCentre.x - s * m_localCentre.y + m_position.x;
    w.y = s * m_localCentre.x + c * m_localCentre.y + m_position.y;
    return w;
}

namespace
{
constexpr float kPiF = 3.14159265f;
}

void CPhysicsObject::SetPosition(float x, float y)
{
    m_body.SetTransform(PhysicsVec2{x, y}, m_body.GetAngle());
    m_body.SetAwake(true);
}

void CPhysicsObject::SetRotation(float degrees)
{
    m_body.SetTransform(m_body.GetPosition(), (float)((double)degrees * (double)kPiF / 180.0));
    m_body.SetAwake(true);
}

void CPhysicsObject::SetLinearVelocity(float vx, float vy)
{
    m_body.SetLinearVelocity(PhysicsVec2{vx, vy});
    if (vx != 0.0f || vy != 0.0f) m_body.SetAwake(true);
}

void CPhysicsObject::SetAngularVelocity(float degrees)
{
    if (m_body.GetType() != CPhysicsBody::Static)
    {
        m_body.SetAngularVelocity((float)((double)degrees * (double)kPiF / 180.0));
        if (degrees != 0.0f) m_body.SetAwake(true);
    }
    m_body.SetAwake(true);
}
