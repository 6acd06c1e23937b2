// What the world model knows of physics: the physics object of an instance
// (its body, read and written by the phy_* variables), the physics world of a
// room, and the settings an object's physics properties give a new body. The
// physics engine (Files/Physics) implements both classes and makes worlds
// through g_PhysicsHooks, filled by Physics_InstallHooks; without it no room
// gets a world and no instance a body.
#pragma once
#include <cstdint>
#include <vector>

class CInstance;

struct PhysicsVec2
{
    float x = 0.0f, y = 0.0f;
};

// The physics object of an instance: one body in the world it was made in,
// which it knows, so tearing it down never depends on the current room.
// Deleting it destroys the body with its joints.
class CPhysicsObject
{
  public:
    enum Type
    {
        Static = 0,
        Kinematic = 1,
        Dynamic = 2
    };
    virtual ~CPhysicsObject() = default;

    float m_xPrevious = 0.0f, m_yPrevious = 0.0f; // metres, before the last frame's steps

    // The body, in metres, radians and seconds.
    virtual PhysicsVec2 GetPosition() const = 0;
    virtual float GetAngle() const = 0;
    virtual PhysicsVec2 GetLinearVelocity() const = 0;
    virtual float GetAngularVelocity() const = 0;
    virtual float GetMass() const = 0;
    // About the body's origin.
    virtual float GetInertia() const = 0;
    virtual PhysicsVec2 GetWorldCenter() const = 0;
    virtual float GetLinearDamping() const = 0;
    virtual void SetLinearDamping(float damping) = 0;
    virtual float GetAngularDamping() const = 0;
    virtual void SetAngularDamping(float damping) = 0;
    virtual Type GetType() const = 0;
    virtual bool IsBullet() const = 0;
    virtual void SetBullet(bool flag) = 0;
    virtual bool IsAwake() const = 0;
    virtual bool IsFixedRotation() const = 0;
    virtual void SetFixedRotation(bool flag) = 0;
    virtual bool IsEnabled() const = 0;
    virtual void SetEnabled(bool flag) = 0;

    // Moves the body (metres), keeping its angle, and wakes it.
    virtual void SetPosition(float x, float y) = 0;
    // Degrees (the body's own sense, not image_angle's); woken.
    virtual void SetRotation(float degrees) = 0;
    // Metres per second; a static body given a velocity becomes kinematic.
    virtual void SetLinearVelocity(float vx, float vy) = 0;
    // Degrees per second; not applied to a static body; the body is woken.
    virtual void SetAngularVelocity(float degrees) = 0;
};

// The body an object's physics properties describe, in metres (the instance
// code scales the object's points by the world's scale and the image scale).
struct PhysicsShapeSpec
{
    enum Kind
    {
        None,
        Circle,
        Polygon
    };
    Kind kind = None;
    float radius = 0.0f;
    std::vector<PhysicsVec2> points;
    float density = 0.0f, restitution = 0.0f, friction = 0.2f;
    float linearDamping = 0.0f, angularDamping = 0.0f;
    bool sensor = false, awake = true, kinematic = false;
    int group = 0;
};

// The physics world of a room.
class CPhysicsWorld
{
  public:
    virtual ~CPhysicsWorld() = default;

    float m_pixelToMetre = 0.1f; // metres per pixel
    int m_updateSpeed = 30;      // steps per second
    int m_iterations = 10;
    bool m_paused = false;

    // Metres per second squared.
    virtual void SetGravity(float x, float y) = 0;
    virtual PhysicsVec2 GetGravity() const = 0;
    // A new empty world with this one's scale, update speed, iterations and
    // gravity.
    virtual CPhysicsWorld* CopySettings() const = 0;
    // Gives the instance its first body from its object's properties.
    virtual void CreateObjectBody(CInstance* instance, const PhysicsShapeSpec& spec) = 0;

    // The contact whose collision events run, when it involves the instance
    // (points divided by the scale, normals unscaled); 0 and false otherwise.
    virtual int GetContactCount(CInstance* instance) = 0;
    virtual bool GetContactPoint(CInstance* instance, int point, float* x, float* y) = 0;
    virtual bool GetContactNormal(CInstance* instance, int point, float* x, float* y) = 0;
};

struct PhysicsHooks
{
    CPhysicsWorld* (*createWorld)(float metresPerPixel, int updateSpeed) = nullptr;
};
extern PhysicsHooks g_PhysicsHooks;

// A new world, or null when no physics engine is installed.
CPhysicsWorld* PhysicsWorld_Create(float metresPerPixel, int updateSpeed);
