// The built-in instance variables: position, motion, appearance, path,
// time line and physics state of the instance that reads or writes them, and
// a few values that do not depend on the instance. Registration order is the
// id (0 to 83); the global group follows.
//
// Getters and setters of per-instance variables fail without an instance.
#include "Object/Object_Variables.h"
#include "Object/Object_Instance.h"
#include "Object/Object_Services.h"
#include "Object/Object_Physics.h"
#include "Room/Room_Class.h"
#include "Room/Room_RunState.h"
#include "Object/Object_Sprite.h"
#include "Variable/Variable_Builtin.h"
#include "Variable/Variable_Convert.h"

#include <cmath>

namespace
{
// Stores the number and returns true, so a getter can write its result and report success in one
// return statement. A false return from a getter therefore means that nothing was stored in the
// result here.
bool Real(SValue* result, double value)
{
    Value_SetReal(result, value);
    return true;
}

// ---- plain fields and fields set through instance operations ----

#define ZK_GET(name, expr)                                                                                   \
    bool name(CInstance* self, int32_t, SValue* result)                                                      \
    {                                                                                                        \
        if (self == nullptr) return false;                                                                   \
        return Real(result, (expr));                                                                         \
    }
// The statement is pasted in after the null test, so it may use self freely, and it reads the new
// value through the parameter named value. Renaming either parameter breaks the rows below. A
// comma inside a row's statement must stay within parentheses, as in a call's argument list, or
// the preprocessor takes it for a further macro argument.
#define ZK_SET(name, statement)                                                                              \
    bool name(CInstance* self, int32_t, SValue* value)                                                       \
    {                                                                                                        \
        if (self == nullptr) return false;                                                                   \
        statement;                                                                                           \
        return true;                                                                                         \
    }

// Flags read as 1 or 0. The blend colour is cast to uint32_t before it becomes a double, so a
// stored int of -1 reads as 4294967295 and not as a negative number. Among the setters, x and y
// each pass the other coordinate along unchanged, because SetPosition takes both. Rows that call a
// method on the instance leave the update to it, while the others store the field and do nothing
// more. VarB1, VarB2 and VarB3 are separate conversions, so keep the one a row already uses.
ZK_GET(GetX, self->i_x)
ZK_GET(GetY, self->i_y)
ZK_GET(GetXPrevious, self->i_xprevious)
ZK_GET(GetYPrevious, self->i_yprevious)
ZK_GET(GetXStart, self->i_xstart)
ZK_GET(GetYStart, self->i_ystart)
ZK_GET(GetHSpeed, self->i_hspeed)
ZK_GET(GetVSpeed, self->i_vspeed)
ZK_GET(GetDirection, self->i_direction)
ZK_GET(GetSpeed, self->i_speed)
ZK_GET(GetFriction, self->i_friction)
ZK_GET(GetGravity, self->i_gravity)
ZK_GET(GetGravityDirection, self->i_gravitydir)
ZK_GET(GetObjectIndex, self->i_objindex)
ZK_GET(GetId, self->i_id)
ZK_GET(GetSolid, self->i_solid ? 1.0 : 0.0)
ZK_GET(GetVisible, self->i_visible ? 1.0 : 0.0)
ZK_GET(GetPersistent, self->i_persistent ? 1.0 : 0.0)
ZK_GET(GetDepth, self->i_depth)
ZK_GET(GetSpriteIndex, self->i_spriteindex)
ZK_GET(GetImageIndex, self->i_imageindex)
ZK_GET(GetImageSingle, self->i_imagespeed != 0.0f ? -1.0 : (double)self->i_imageindex)
ZK_GET(GetImageNumber, self->GetImageNumber())
ZK_GET(GetImageXScale, self->i_imagescalex)
ZK_GET(GetImageYScale, self->i_imagescaley)
ZK_GET(GetImageAngle, self->i_imageangle)
ZK_GET(GetImageAlpha, self->i_imagealpha)
ZK_GET(GetImageBlend, (uint32_t)self->i_imageblend)
ZK_GET(GetImageSpeed, self->i_imagespeed)
ZK_GET(GetMaskIndex, self->i_maskindex)
ZK_GET(GetPathIndex, self->i_pathindex)
ZK_GET(GetPathPosition, self->i_pathposition)
ZK_GET(GetPathPositionPrevious, self->i_pathpositionprevious)
ZK_GET(GetPathSpeed, self->i_pathspeed)
ZK_GET(GetPathScale, self->i_pathscale)
ZK_GET(GetPathOrientation, self->i_pathorientation)
ZK_GET(GetPathEndAction, self->i_pathend)
ZK_GET(GetTimelineIndex, self->i_timelineindex)
ZK_GET(GetTimelinePosition, self->i_timelineposition)
ZK_GET(GetTimelineSpeed, self->i_timelinespeed)
ZK_GET(GetTimelineRunning, self->i_timelinerunning ? 1.0 : 0.0)
ZK_GET(GetTimelineLoop, self->i_timelineloop ? 1.0 : 0.0)

ZK_SET(SetX, self->SetPosition(VarF(value), self->i_y))
ZK_SET(SetY, self->SetPosition(self->i_x, VarF(value)))
ZK_SET(SetXPrevious, self->i_xprevious = VarF(value))
ZK_SET(SetYPrevious, self->i_yprevious = VarF(value))
ZK_SET(SetXStart, self->i_xstart = VarF(value))
ZK_SET(SetYStart, self->i_ystart = VarF(value))
ZK_SET(SetHSpeed, self->SetHSpeed(VarF(value)))
ZK_SET(SetVSpeed, self->SetVSpeed(VarF(value)))
ZK_SET(SetDirection, self->SetDirection(VarF(value)))
ZK_SET(SetSpeed, self->SetSpeed(VarF(value)))
ZK_SET(SetFriction, self->i_friction = VarF(value))
ZK_SET(SetGravity, self->i_gravity = VarF(value))
ZK_SET(SetGravityDirection, self->i_gravitydir = VarF(value))
ZK_SET(SetSolid, self->i_solid = VarB2(value))
ZK_SET(SetVisible, self->i_visible = VarB2(value))
ZK_SET(SetPersistent, self->i_persistent = VarB2(value))
ZK_SET(SetSpriteIndex, self->SetSprite(VarFI(value)))
ZK_SET(SetImageIndex, self->i_imageindex = VarF(value))
ZK_SET(SetImageXScale, self->SetImageXScale(VarF(value)))
ZK_SET(SetImageYScale, self->SetImageYScale(VarF(value)))
ZK_SET(SetImageAngle, self->SetImageAngle(VarF(value)))
ZK_SET(SetImageAlpha, self->i_imagealpha = VarF(value))
ZK_SET(SetImageBlend, self->i_imageblend = (int)VarBits((double)VarF(value)))
ZK_SET(SetImageSpeed, self->i_imagespeed = VarF(value))
ZK_SET(SetPathPosition, self->SetPathPosition(VarF(value)))
ZK_SET(SetPathPositionPrevious, self->SetPathPositionPrevious(VarF(value)))
ZK_SET(SetPathSpeed, self->SetPathSpeed(VarF(value)))
ZK_SET(SetPathScale, self->i_pathscale = VarF(value))
ZK_SET(SetPathOrientation, self->i_pathorientation = VarF(value))
ZK_SET(SetPathEndAction, self->i_pathend = VarFI(value))
ZK_SET(SetTimelineIndex, self->i_timelineindex = VarFI(value))
ZK_SET(SetTimelinePosition, self->i_timelineposition = VarF(value))
ZK_SET(SetTimelineSpeed, self->i_timelinespeed = VarF(value))
ZK_SET(SetTimelineRunning, self->i_timelinerunning = VarB1(value))
ZK_SET(SetTimelineLoop, self->i_timelineloop = VarB1(value))

bool GetAlarm(CInstance* self, int32_t index, SValue* result)
{
    // The index is used only after this test, and a missing instance fails the read instead of
    // giving a default number.
    if (self == nullptr) return false;
    return Real(result, self->GetAlarm(VarIndex(index, 12)));
}

// Puts the index through the same VarIndex call as GetAlarm, so a value written at some index is
// read back from the same slot. Change both calls together. The value itself is converted to a
// whole number with VarFI.
bool SetAlarm(CInstance* self, int32_t index, SValue* value)
{
    if (self == nullptr) return false;
    self->SetAlarm(VarIndex(index, 12), VarFI(value));
    return true;
}

// A new depth re-sorts the instance between passes; the same depth changes
// nothing (a NaN always differs).
bool SetDepth(CInstance* self, int32_t, SValue* value)
{
    if (self == nullptr) return false;
    // The conversion comes before the comparison, so the test sees the value in the precision of
    // the stored field. Writing 0.1 twice matches the second time, although 0.1 as a double
    // differs from its f32 form.
    float f = VarF(value);
    if (f == self->i_depth) return true;
    // The field changes at once, so a script that reads depth back gets the new value, while the
    // instance keeps its old place in the order until the queue is handled. Whoever relies on
    // sorted order must allow for this gap.
    self->i_depth = f;
    // Queues the instance itself, not the old or new depth. After several writes in one pass, what
    // counts is the depth the field holds when the queue is worked through.
    PtrArray_AddUnique(&g_InstanceChangeDepth, self);
    return true;
}

// A new mask marks the bounding box.
ZK_SET(SetMaskIndex, self->SetMaskIndex(VarFI(value)))

// A negative value starts the animation again; a frame number stops it there.
bool SetImageSingle(CInstance* self, int32_t, SValue* value)
{
    if (self == nullptr) return false;
    // Read as a double, so the sign is tested before any rounding to f32. A tiny negative such as
    // -1e-60 still counts as negative here, whereas as a float it would have become -0 and failed
    // the test.
    double d = VarReal(value);
    // Writing -1 sets the speed to 1 and leaves image_index where it was, so the animation goes on
    // from the current frame. Zero is not negative and selects frame 0. A NaN fails the comparison
    // too and takes the other branch.
    if (d < 0.0)
        self->i_imagespeed = 1.0f;
    else
    {
        // Writing 3 stores index 3 and speed 0, after which GetImageSingle sees a zero speed and
        // returns 3. With any other speed it would return -1, so both fields must be set together.
        // A fraction is kept: 2.5 is stored as 2.5.
        self->i_imageindex = (float)d;
        self->i_imagespeed = 0.0f;
    }
    return true;
}

// ---- derived values ----

bool BoundingBoxSide(CInstance* self, int side, SValue* result)
{
    // Common body of the four bbox getters. The side is an index into i_bbox and comes from the
    // BBOX_ constants of CInstance, so it needs no range check as long as callers pass only those.
    if (self == nullptr) return false;
    // Setters may only mark the box as out of date, so it has to be brought up to date before it
    // is read. Without this call a script that moves the instance and then reads bbox_left could
    // get the side from before the move.
    Collision_UpdateBox(self);
    return Real(result, self->i_bbox[side]);
}
// This getter and the next three only adapt BoundingBoxSide to the signature the registry expects.
// The null test is left to that function.
bool GetBBoxLeft(CInstance* self, int32_t, SValue* r)
{
    return BoundingBoxSide(self, CInstance::BBOX_LEFT, r);
}
bool GetBBoxRight(CInstance* self, int32_t, SValue* r)
{
    return BoundingBoxSide(self, CInstance::BBOX_RIGHT, r);
}
bool GetBBoxTop(CInstance* self, int32_t, SValue* r)
{
    return BoundingBoxSide(self, CInstance::BBOX_TOP, r);
}
bool GetBBoxBottom(CInstance* self, int32_t, SValue* r)
{
    return BoundingBoxSide(self, CInstance::BBOX_BOTTOM, r);
}

// A sprite measure (width, height or origin) times the f32 scale; 0 without a sprite.
enum SpriteMeasure
{
    kWidth,
    kHeight,
    kXOrigin,
    kYOrigin
};
// Fails only without an instance. An instance whose sprite does not exist is a normal case and
// succeeds with 0, so scripts can read the size of something that has no picture.
bool SpriteSize(CInstance* self, SpriteMeasure which, SValue* result)
{
    if (self == nullptr) return false;
    // Must come before Sprite_Get, since the pointer that call returns is used below without a
    // test.
    if (!Sprite_Exists(self->i_spriteindex)) return Real(result, 0.0);
    const CSprite* s = Sprite_Get(self->i_spriteindex);
    switch (which)
    {
        case kWidth:
            // The measure is converted to float first and the product is then taken in double. The
            // sign of the scale carries through: width 32 at scale -1.5 gives -48. The f32 scale
            // also shows its rounding: width 100 at scale 0.1 gives about 10.0000001, not exactly
            // 10.
            return Real(result, (double)(float)s->m_width * (double)self->i_imagescalex);
        case kHeight:
            return Real(result, (double)(float)s->m_height * (double)self->i_imagescaley);
        case kXOrigin:
            return Real(result, (double)(float)s->m_xorigin * (double)self->i_imagescalex);
        // Stands for kYOrigin. A measure added to the enum without a case of its own would end up
        // here and return the y origin.
        default:
            return Real(result, (double)(float)s->m_yorigin * (double)self->i_imagescaley);
    }
}
// The four sprite getters differ only in the measure they name. They read the current sprite and
// scale on each call, so nothing has to be refreshed when either one changes.
bool GetSpriteWidth(CInstance* self, int32_t, SValue* r)
{
    return SpriteSize(self, kWidth, r);
}
bool GetSpriteHeight(CInstance* self, int32_t, SValue* r)
{
    return SpriteSize(self, kHeight, r);
}
bool GetSpriteXOffset(CInstance* self, int32_t, SValue* r)
{
    return SpriteSize(self, kXOrigin, r);
}
bool GetSpriteYOffset(CInstance* self, int32_t, SValue* r)
{
    return SpriteSize(self, kYOrigin, r);
}

// ---- values that do not depend on the instance ----

bool GetAsyncLoad(CInstance*, int32_t, SValue* r)
{
    // The instance parameter has no name because it is not used. This getter and the four after it
    // succeed without an instance, unlike the per-instance ones.
    return Real(r, g_AsyncLoadMap);
}
bool GetIapData(CInstance*, int32_t, SValue* r)
{
    return Real(r, IAP_DataMapId);
}
bool GetDisplayAA(CInstance*, int32_t, SValue* r)
{
    return Real(r, Graphics_MultisampleMask);
}
bool GetDeltaTime(CInstance*, int32_t, SValue* r)
{
    return Real(r, (double)g_FrameClock.stepDelta);
}
bool GetWebGLEnabled(CInstance*, int32_t, SValue* r)
{
    // A constant answer: the variable reads as 1 whatever the state of the program.
    return Real(r, 1.0);
}

// ---- physics ----

constexpr float kPiF = 3.14159265f;

// Radians shown in degrees: value * 180 / pi with pi in single precision, the
// product rounded to f32.
double Degrees(float radians)
{
    // Since the divisor is the f32 pi, an angle equal to that same f32 value comes out as exactly
    // 180, and half of it as exactly 90. The cast to float rounds the quotient before it is
    // widened again for the return.
    return (float)((double)radians * 180.0 / (double)kPiF);
}

// Folds two cases into one null result: no instance, and an instance without a body. The macros
// below rely on this, because a non-null body also proves that self may be dereferenced.
CPhysicsObject* Body(CInstance* self)
{
    return self != nullptr && self->i_physicsbody != nullptr ? self->i_physicsbody : nullptr;
}

// The world belongs to the current room and not to the instance, so it is looked up again on each
// call and changes when Run_Room does. Null means either no room or a room without physics.
CPhysicsWorld* World()
{
    return Run_Room != nullptr ? Run_Room->m_pPhysicsWorld : nullptr;
}

// A body in a room with a physics world: the scale (pixels to metres) of that world.
CPhysicsObject* BodyInWorld(CInstance* self, double* scale)
{
    // The scale is written only when both the body and the world exist. Callers must test the
    // returned pointer before they use the scale.
    CPhysicsObject* body = Body(self);
    CPhysicsWorld* world = World();
    if (body == nullptr || world == nullptr) return nullptr;
    *scale = world->m_pixelToMetre;
    return body;
}

// Steps per second, used to turn a speed per second into a speed per step and back. The rows that
// use it have already passed BodyInWorld, which needs a room, so they do not meet the 0 returned
// for a missing room.
double RoomSpeed()
{
    return Run_Room != nullptr ? (double)Run_Room->m_speed : 0.0;
}

// For values that need a body but no unit scale. An instance without physics makes the read fail
// and does not yield 0. The expression may use body as well as self.
#define ZK_BODY_GET(name, expr)                                                                              \
    bool name(CInstance* self, int32_t, SValue* result)                                                      \
    {                                                                                                        \
        CPhysicsObject* body = Body(self);                                                                     \
        if (body == nullptr) return false;                                                                   \
        return Real(result, (expr));                                                                         \
    }
// Setter form of the same check. Some rows write through body and others through
// self->i_physicsbody; both are the same pointer, as Body returns that field.
#define ZK_BODY_SET(name, statement)                                                                         \
    bool name(CInstance* self, int32_t, SValue* value)                                                       \
    {                                                                                                        \
        CPhysicsObject* body = Body(self);                                                                     \
        if (body == nullptr) return false;                                                                   \
        statement;                                                                                           \
        return true;                                                                                         \
    }
// For values kept in metres. The expression gets scale as a local and divides by it to return
// pixels. The starting value 0.0 never reaches that division, because a null body returns first
// and a non-null body means that scale was filled in. A body alone is not enough: without a world
// in the current room the read fails.
#define ZK_WORLD_GET(name, expr)                                                                             \
    bool name(CInstance* self, int32_t, SValue* result)                                                      \
    {                                                                                                        \
        double scale = 0.0;                                                                                  \
        CPhysicsObject* body = BodyInWorld(self, &scale);                                                      \
        if (body == nullptr) return false;                                                                   \
        return Real(result, (expr));                                                                         \
    }
// Here body and object are the same pointer under two names: the rows read the axis they keep
// through body and write through object. Both names, with scale and value, are part of what the
// rows depend on.
#define ZK_WORLD_SET(name, statement)                                                                        \
    bool name(CInstance* self, int32_t, SValue* value)                                                       \
    {                                                                                                        \
        double scale = 0.0;                                                                                  \
        CPhysicsObject* body = BodyInWorld(self, &scale);                                                      \
        if (body == nullptr) return false;                                                                   \
        CPhysicsObject* object = self->i_physicsbody;                                                        \
        statement;                                                                                           \
        return true;                                                                                         \
    }

// Metres from a value in pixels (and per step for the speeds).
float Metres(double scale, const SValue* value, double factor = 1.0)
{
    // With a scale of 0.1, 50 pixels become 5 metres. For a speed the factor is the room speed: 2
    // pixels per step at 30 steps per second give 0.1 * 2 * 30 = 6 metres per second, and the
    // getter turns 6 back into 6 / 0.1 / 30 = 2. The product is formed in double and rounded to
    // f32 once, at the end.
    return (float)(scale * (double)VarF(value) * factor);
}

// Angles go through Degrees when read, while the setters hand the value over as given. A setter
// for one axis passes the body's current value for the other, so only one axis changes. The linear
// velocity rows are in pixels per second, the speed rows in pixels per step: a velocity of (6, 8)
// metres per second at scale 0.1 and room speed 20 reads as velocities 60 and 80, speeds 3 and 4,
// and phy_speed 5. Sleeping is the inverse of the body's awake state.
ZK_BODY_GET(GetPhyRotation, Degrees(body->GetAngle()))
ZK_BODY_SET(SetPhyRotation, self->i_physicsbody->SetRotation(VarF(value)))
ZK_BODY_GET(GetPhyAngularVelocity, Degrees(body->GetAngularVelocity()))
ZK_BODY_SET(SetPhyAngularVelocity, self->i_physicsbody->SetAngularVelocity(VarF(value)))
ZK_BODY_GET(GetPhyAngularDamping, body->GetAngularDamping())
ZK_BODY_SET(SetPhyAngularDamping, body->SetAngularDamping(VarF(value)))
ZK_BODY_GET(GetPhyLinearDamping, body->GetLinearDamping())
ZK_BODY_SET(SetPhyLinearDamping, body->SetLinearDamping(VarF(value)))
ZK_BODY_GET(GetPhyBullet, body->IsBullet() ? 1.0 : 0.0)
ZK_BODY_SET(SetPhyBullet, body->SetBullet(VarB3(value)))
ZK_BODY_GET(GetPhyFixedRotation, body->IsFixedRotation() ? 1.0 : 0.0)
ZK_BODY_SET(SetPhyFixedRotation, body->SetFixedRotation(VarB3(value)))
ZK_BODY_GET(GetPhyActive, body->IsEnabled() ? 1.0 : 0.0)
ZK_BODY_SET(SetPhyActive, body->SetEnabled(VarB3(value)))
ZK_BODY_GET(GetPhyMass, body->GetMass())
ZK_BODY_GET(GetPhyInertia, body->GetInertia())
ZK_BODY_GET(GetPhyDynamic, body->GetType() == CPhysicsObject::Dynamic ? 1.0 : 0.0)
ZK_BODY_GET(GetPhyKinematic, body->GetType() == CPhysicsObject::Kinematic ? 1.0 : 0.0)
ZK_BODY_GET(GetPhySleeping, body->IsAwake() ? 0.0 : 1.0)

ZK_WORLD_GET(GetPhyPositionX, (double)body->GetPosition().x / scale)
ZK_WORLD_GET(GetPhyPositionY, (double)body->GetPosition().y / scale)
ZK_WORLD_SET(SetPhyPositionX, object->SetPosition(Metres(scale, value), body->GetPosition().y))
ZK_WORLD_SET(SetPhyPositionY, object->SetPosition(body->GetPosition().x, Metres(scale, value)))
ZK_WORLD_GET(GetPhyLinearVelocityX, (double)body->GetLinearVelocity().x / scale)
ZK_WORLD_GET(GetPhyLinearVelocityY, (double)body->GetLinearVelocity().y / scale)
ZK_WORLD_SET(SetPhyLinearVelocityX,
             object->SetLinearVelocity(Metres(scale, value), body->GetLinearVelocity().y))
ZK_WORLD_SET(SetPhyLinearVelocityY,
             object->SetLinearVelocity(body->GetLinearVelocity().x, Metres(scale, value)))
ZK_WORLD_GET(GetPhySpeedX, (double)body->GetLinearVelocity().x / scale / RoomSpeed())
ZK_WORLD_GET(GetPhySpeedY, (double)body->GetLinearVelocity().y / scale / RoomSpeed())
ZK_WORLD_SET(SetPhySpeedX,
             object->SetLinearVelocity(Metres(scale, value, RoomSpeed()), body->GetLinearVelocity().y))
ZK_WORLD_SET(SetPhySpeedY,
             object->SetLinearVelocity(body->GetLinearVelocity().x, Metres(scale, value, RoomSpeed())))
ZK_WORLD_GET(GetPhyComX, (double)body->GetWorldCenter().x / scale)
ZK_WORLD_GET(GetPhyComY, (double)body->GetWorldCenter().y / scale)
ZK_WORLD_GET(GetPhySpeed, std::hypot((double)body->GetLinearVelocity().x / scale / RoomSpeed(),
                                     (double)body->GetLinearVelocity().y / scale / RoomSpeed()))
ZK_WORLD_GET(GetPhyPositionXPrevious, (double)self->i_physicsbody->m_xPrevious / scale)
ZK_WORLD_GET(GetPhyPositionYPrevious, (double)self->i_physicsbody->m_yPrevious / scale)

bool GetPhyCollisionPoints(CInstance* self, int32_t, SValue* result)
{
    // Goes by the world alone and does not ask for a body, so this read fails only when the
    // current room has no physics world.
    CPhysicsWorld* world = World();
    if (world == nullptr) return false;
    return Real(result, world->GetContactCount(self));
}

// The contact rows pass their index to the world unchanged.
bool ContactValue(CInstance* self, int32_t index, bool normal, bool wantY, SValue* result)
{
    // Serves all four contact variables. The world delivers x and y together and one of them is
    // dropped, so a script that reads both makes two separate lookups.
    CPhysicsWorld* world = World();
    if (world == nullptr) return false;
    float x = 0.0f, y = 0.0f;
    bool found =
        normal ? world->GetContactNormal(self, index, &x, &y) : world->GetContactPoint(self, index, &x, &y);
    // An index for which the world has no contact makes the read fail. The zeros set above are not
    // passed off as a contact at the origin.
    if (!found) return false;
    // The coordinate is returned as the world delivered it. Unlike in the position rows, there is
    // no division by the scale here.
    return Real(result, wantY ? y : x);
}
// The two flags are in the order normal, wantY. Both are plain bools, so swapping them compiles
// and silently returns a different value: (false, true) is the y of the point, (true, false) the x
// of the normal.
bool GetPhyCollisionX(CInstance* self, int32_t index, SValue* r)
{
    return ContactValue(self, index, false, false, r);
}
bool GetPhyCollisionY(CInstance* self, int32_t index, SValue* r)
{
    return ContactValue(self, index, false, true, r);
}
bool GetPhyNormalX(CInstance* self, int32_t index, SValue* r)
{
    return ContactValue(self, index, true, false, r);
}
bool GetPhyNormalY(CInstance* self, int32_t index, SValue* r)
{
    return ContactValue(self, index, true, true, r);
}

#undef ZK_GET
#undef ZK_SET
#undef ZK_BODY_GET
#undef ZK_BODY_SET
#undef ZK_WORLD_GET
#undef ZK_WORLD_SET
} // namespace

// Each call takes the next id, so x is 0, alarm is 15 and webgl_enabled is 83. Inserting, removing
// or moving a row shifts the ids of the rows after it, and a change in the number of rows also
// shifts the group registered next. A null third argument means that the variable has no setter.
void BuiltinVar_RegisterInstance()
{
    BuiltinVar_Add("x", GetX, SetX);
    BuiltinVar_Add("y", GetY, SetY);
    BuiltinVar_Add("xprevious", GetXPrevious, SetXPrevious);
    BuiltinVar_Add("yprevious", GetYPrevious, SetYPrevious);
    BuiltinVar_Add("xstart", GetXStart, SetXStart);
    BuiltinVar_Add("ystart", GetYStart, SetYStart);
    BuiltinVar_Add("hspeed", GetHSpeed, SetHSpeed);
    BuiltinVar_Add("vspeed", GetVSpeed, SetVSpeed);
    BuiltinVar_Add("direction", GetDirection, SetDirection);
    BuiltinVar_Add("speed", GetSpeed, SetSpeed);
    BuiltinVar_Add("friction", GetFriction, SetFriction);
    BuiltinVar_Add("gravity", GetGravity, SetGravity);
    BuiltinVar_Add("gravity_direction", GetGravityDirection, SetGravityDirection);
    BuiltinVar_Add("object_index", GetObjectIndex, nullptr);
    BuiltinVar_Add("id", GetId, nullptr);
    // One of the few rows whose handlers use the index argument; the contact point and normal rows
    // are the others. The remaining handlers ignore it.
    BuiltinVar_Add("alarm", GetAlarm, SetAlarm);
    BuiltinVar_Add("solid", GetSolid, SetSolid);
    BuiltinVar_Add("visible", GetVisible, SetVisible);
    BuiltinVar_Add("persistent", GetPersistent, SetPersistent);
    BuiltinVar_Add("depth", GetDepth, SetDepth);
    // The box sides follow from other state and are worked out when read, so there is no field of
    // their own to set.
    BuiltinVar_Add("bbox_left", GetBBoxLeft, nullptr);
    BuiltinVar_Add("bbox_right", GetBBoxRight, nullptr);
    BuiltinVar_Add("bbox_top", GetBBoxTop, nullptr);
    BuiltinVar_Add("bbox_bottom", GetBBoxBottom, nullptr);
    BuiltinVar_Add("sprite_index", GetSpriteIndex, SetSpriteIndex);
    BuiltinVar_Add("image_index", GetImageIndex, SetImageIndex);
    BuiltinVar_Add("image_single", GetImageSingle, SetImageSingle);
    BuiltinVar_Add("image_number", GetImageNumber, nullptr);
    // The sprite sizes have no setter either. A script changes them through sprite_index,
    // image_xscale or image_yscale.
    BuiltinVar_Add("sprite_width", GetSpriteWidth, nullptr);
    BuiltinVar_Add("sprite_height", GetSpriteHeight, nullptr);
    BuiltinVar_Add("sprite_xoffset", GetSpriteXOffset, nullptr);
    BuiltinVar_Add("sprite_yoffset", GetSpriteYOffset, nullptr);
    BuiltinVar_Add("image_xscale", GetImageXScale, SetImageXScale);
    BuiltinVar_Add("image_yscale", GetImageYScale, SetImageYScale);
    BuiltinVar_Add("image_angle", GetImageAngle, SetImageAngle);
    BuiltinVar_Add("image_alpha", GetImageAlpha, SetImageAlpha);
    BuiltinVar_Add("image_blend", GetImageBlend, SetImageBlend);
    BuiltinVar_Add("image_speed", GetImageSpeed, SetImageSpeed);
    BuiltinVar_Add("mask_index", GetMaskIndex, SetMaskIndex);
    // Read-only, in contrast to timeline_index below, which is an ordinary field that scripts may
    // assign.
    BuiltinVar_Add("path_index", GetPathIndex, nullptr);
    BuiltinVar_Add("path_position", GetPathPosition, SetPathPosition);
    BuiltinVar_Add("path_positionprevious", GetPathPositionPrevious, SetPathPositionPrevious);
    BuiltinVar_Add("path_speed", GetPathSpeed, SetPathSpeed);
    BuiltinVar_Add("path_scale", GetPathScale, SetPathScale);
    BuiltinVar_Add("path_orientation", GetPathOrientation, SetPathOrientation);
    BuiltinVar_Add("path_endaction", GetPathEndAction, SetPathEndAction);
    BuiltinVar_Add("timeline_index", GetTimelineIndex, SetTimelineIndex);
    BuiltinVar_Add("timeline_position", GetTimelinePosition, SetTimelinePosition);
    BuiltinVar_Add("timeline_speed", GetTimelineSpeed, SetTimelineSpeed);
    BuiltinVar_Add("timeline_running", GetTimelineRunning, SetTimelineRunning);
    BuiltinVar_Add("timeline_loop", GetTimelineLoop, SetTimelineLoop);
    // These two ignore the instance although they stand among rows that use it. They hold ids 51
    // and 52, so they cannot be moved to join the similar rows at the end.
    BuiltinVar_Add("async_load", GetAsyncLoad, nullptr);
    BuiltinVar_Add("iap_data", GetIapData, nullptr);
    BuiltinVar_Add("phy_rotation", GetPhyRotation, SetPhyRotation);
    BuiltinVar_Add("phy_position_x", GetPhyPositionX, SetPhyPositionX);
    BuiltinVar_Add("phy_position_y", GetPhyPositionY, SetPhyPositionY);
    BuiltinVar_Add("phy_angular_velocity", GetPhyAngularVelocity, SetPhyAngularVelocity);
    BuiltinVar_Add("phy_linear_velocity_x", GetPhyLinearVelocityX, SetPhyLinearVelocityX);
    BuiltinVar_Add("phy_linear_velocity_y", GetPhyLinearVelocityY, SetPhyLinearVelocityY);
    BuiltinVar_Add("phy_speed_x", GetPhySpeedX, SetPhySpeedX);
    BuiltinVar_Add("phy_speed_y", GetPhySpeedY, SetPhySpeedY);
    BuiltinVar_Add("phy_angular_damping", GetPhyAngularDamping, SetPhyAngularDamping);
    BuiltinVar_Add("phy_linear_damping", GetPhyLinearDamping, SetPhyLinearDamping);
    BuiltinVar_Add("phy_bullet", GetPhyBullet, SetPhyBullet);
    BuiltinVar_Add("phy_fixed_rotation", GetPhyFixedRotation, SetPhyFixedRotation);
    BuiltinVar_Add("phy_active", GetPhyActive, SetPhyActive);
    // From this row, id 66, to the end there are no setters.
    BuiltinVar_Add("phy_mass", GetPhyMass, nullptr);
    BuiltinVar_Add("phy_inertia", GetPhyInertia, nullptr);
    BuiltinVar_Add("phy_com_x", GetPhyComX, nullptr);
    BuiltinVar_Add("phy_com_y", GetPhyComY, nullptr);
    BuiltinVar_Add("phy_speed", GetPhySpeed, nullptr);
    BuiltinVar_Add("phy_dynamic", GetPhyDynamic, nullptr);
    BuiltinVar_Add("phy_kinematic", GetPhyKinematic, nullptr);
    BuiltinVar_Add("phy_sleeping", GetPhySleeping, nullptr);
    BuiltinVar_Add("phy_position_xprevious", GetPhyPositionXPrevious, nullptr);
    BuiltinVar_Add("phy_position_yprevious", GetPhyPositionYPrevious, nullptr);
    // Gives the number of contacts for the instance, which a script needs in order to choose an
    // index for the four rows that follow.
    BuiltinVar_Add("phy_collision_points", GetPhyCollisionPoints, nullptr);
    BuiltinVar_Add("phy_collision_x", GetPhyCollisionX, nullptr);
    BuiltinVar_Add("phy_collision_y", GetPhyCollisionY, nullptr);
    BuiltinVar_Add("phy_col_normal_x", GetPhyNormalX, nullptr);
    BuiltinVar_Add("phy_col_normal_y", GetPhyNormalY, nullptr);
    BuiltinVar_Add("display_aa", GetDisplayAA, nullptr);
    BuiltinVar_Add("delta_time", GetDeltaTime, nullptr);
    BuiltinVar_Add("webgl_enabled", GetWebGLEnabled, nullptr);
}
