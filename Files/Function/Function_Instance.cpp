// The instance, object and event functions of the function library that the
// world model's own commands serve: creating, destroying and changing
// instances, placement and line tests, object resources and the inherited
// event of the action library.
#include "Function/Function_Instance.h"
#include "Code/Code_Error.h"
#include "Code/Code_Args.h"
#include "Code/Code_Function.h"
#include "Code/Code_Operator.h"
#include "Object/Object_Class.h"
#include "Object/Object_Command.h"
#include "Object/Object_Event.h"
#include "Object/Object_Instance.h"

#include <cmath>

namespace
{
// Conversions of the arguments: reals read from the payload.
float Coordinate(const SValue& v)
{
    return static_cast<float>(v.val);
}
int Truncated(const SValue& v)
{
    const double t = std::trunc(v.val);
    return t >= -2147483648.0 && t <= 2147483647.0 ? static_cast<int>(t) : -1;
}
bool Flag(const SValue& v)
{
    return v.val >= 0.5;
}
} // namespace

// instance_create (x, y, obj): the new instance's id, or -1.
void F_InstanceCreate(SValue* result, CInstance*, CInstance*, int argc, SValue* args)
{
    Value_SetReal(result, -1);
    if (argc < 3) return;
    for (int i = 0; i < 3; ++i)
        if (Arg_IsString(argc, args, i))
        {
            Error_ShowRuntime("instance_create( ) error: Illegal type", false);
            return;
        }
    CInstance* made =
        Command_CreateInstance(Truncated(Arg_At(argc, args, 2)), Coordinate(Arg_At(argc, args, 0)),
                               Coordinate(Arg_At(argc, args, 1)));
    if (made != nullptr) Value_SetReal(result, made->i_id);
}

// instance_destroy (): self's destroy event runs once and self is marked.
void F_InstanceDestroy(SValue*, CInstance* self, CInstance*, int, SValue*)
{
    if (self != nullptr) Command_DestroyInstance(self);
}

// instance_change (obj, perform): self becomes an instance of obj.
void F_InstanceChange(SValue*, CInstance* self, CInstance*, int argc, SValue* args)
{
    if (self != nullptr && argc >= 2)
        Command_ChangeInstance(self, Truncated(Arg_At(argc, args, 0)), Flag(Arg_At(argc, args, 1)));
}

// action_inherited (): the parent's handler of the running event.
void F_ActionInherited(SValue*, CInstance* self, CInstance* other, int, SValue*)
{
    CObject* object = Object_Find(Event_Object);
    if (object == nullptr || !Object_Exists(object->m_parentIndex)) return;
    PerformEvent_Object(self, other, object->m_parentIndex, Event_Type, Event_Number);
}
