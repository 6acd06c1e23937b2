// The registrars of the built-in instance and global variables, kept with the
// world model whose records they reach. Registration order is the id. The
// instance group so far: position, motion, identity and alarms (ids 0 to 15);
// the rest follows as the world model grows.
#include "Variable/Variable_Builtin.h"
#include "Object/Object_Instance.h"

#include <cmath>

namespace
{
double Real(const SValue* v)
{
    return v->val;
}
// To single precision, then to the nearest integer (halves to even); values
// beyond the 32-bit range are held at its ends, NaN gives 0.
int FI(const SValue* v)
{
    double r = std::nearbyint(static_cast<double>(static_cast<float>(v->val)));
    if (!(r == r)) return 0;
    if (r >= 2147483647.0) return 2147483647;
    if (r <= -2147483648.0) return -2147483647 - 1;
    return static_cast<int>(r);
}

#define ZK_FIELD_GET(name, expr)                                                                             \
    bool name(CInstance* self, int32_t, SValue* result)                                                      \
    {                                                                                                        \
        if (self == nullptr) return false;                                                                   \
        Value_SetReal(result, (expr));                                                                       \
        return true;                                                                                         \
    }
ZK_FIELD_GET(GetX, self->i_x)
ZK_FIELD_GET(GetY, self->i_y)
ZK_FIELD_GET(GetXPrevious, self->i_xprevious)
ZK_FIELD_GET(GetYPrevious, self->i_yprevious)
ZK_FIELD_GET(GetXStart, self->i_xstart)
ZK_FIELD_GET(GetYStart, self->i_ystart)
ZK_FIELD_GET(GetHSpeed, self->i_hspeed)
ZK_FIELD_GET(GetVSpeed, self->i_vspeed)
ZK_FIELD_GET(GetDirection, self->i_direction)
ZK_FIELD_GET(GetSpeed, self->i_speed)
ZK_FIELD_GET(GetFriction, self->i_friction)
ZK_FIELD_GET(GetGravity, self->i_gravity)
ZK_FIELD_GET(GetGravityDirection, self->i_gravitydir)
ZK_FIELD_GET(GetObjectIndex, self->i_objindex)
ZK_FIELD_GET(GetId, self->i_id)
#undef ZK_FIELD_GET

#define ZK_FIELD_SET(name, statement)                                                                        \
    bool name(CInstance* self, int32_t, SValue* value)                                                       \
    {                                                                                                        \
        if (self == nullptr) return false;                                                                   \
        statement;                                                                                           \
        return true;                                                                                         \
    }
ZK_FIELD_SET(SetX, self->SetPosition(static_cast<float>(Real(value)), self->i_y))
ZK_FIELD_SET(SetY, self->SetPosition(self->i_x, static_cast<float>(Real(value))))
ZK_FIELD_SET(SetXPrevious, self->i_xprevious = static_cast<float>(Real(value)))
ZK_FIELD_SET(SetYPrevious, self->i_yprevious = static_cast<float>(Real(value)))
ZK_FIELD_SET(SetXStart, self->i_xstart = static_cast<float>(Real(value)))
ZK_FIELD_SET(SetYStart, self->i_ystart = static_cast<float>(Real(value)))
ZK_FIELD_SET(SetHSpeed, self->SetHSpeed(static_cast<float>(Real(value))))
ZK_FIELD_SET(SetVSpeed, self->SetVSpeed(static_cast<float>(Real(value))))
ZK_FIELD_SET(SetDirection, self->SetDirection(static_cast<float>(Real(value))))
ZK_FIELD_SET(SetSpeed, self->SetSpeed(static_cast<float>(Real(value))))
ZK_FIELD_SET(SetFriction, self->i_friction = static_cast<float>(Real(value)))
ZK_FIELD_SET(SetGravity, self->i_gravity = static_cast<float>(Real(value)))
ZK_FIELD_SET(SetGravityDirection, self->i_gravitydir = static_cast<float>(Real(value)))
#undef ZK_FIELD_SET

// An index outside 0..11 (no index, a two-dimensional one) selects alarm 0.
int AlarmIndex(int32_t index)
{
    return index >= 0 && index < 12 ? index : 0;
}

bool GetAlarm(CInstance* self, int32_t index, SValue* result)
{
    if (self == nullptr) return false;
    Value_SetReal(result, self->GetAlarm(AlarmIndex(index)));
    return true;
}

bool SetAlarm(CInstance* self, int32_t index, SValue* value)
{
    if (self == nullptr) return false;
    self->SetAlarm(AlarmIndex(index), FI(value));
    return true;
}
} // namespace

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
    BuiltinVar_Add("alarm", GetAlarm, SetAlarm);
}

void BuiltinVar_RegisterGlobal() {}
