// The instance, object and event functions of the function library that the
// world model's own commands serve: creating, destroying and changing
// instances, placement and line tests, object resources and the inherited
// event of the action library.
#include "Function/Function_Instance.h"
#include "Code/Code_Error.h"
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
        if (Value_Kind(&args[i]) == VALUE_STRING)
        {
            Error_ShowRuntime("instance_create( ) error: Illegal type", false);
            return;
        }
    CInstance* made = Command_CreateInstance(Truncated(args[2]), Coordinate(args[0]), Coordinate(args[1]));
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
    if (self != nullptr && argc >= 2) Command_ChangeInstance(self, Truncated(args[0]), Flag(args[1]));
}

// object_set_parent (obj, par).
void F_ObjectSetParent(SValue*, CInstance*, CInstance*, int argc, SValue* args)
{
    if (argc < 2) return;
    const int index = Truncated(args[0]), parent = Truncated(args[1]);
    CObject* object = Object_Find(index);
    if (object == nullptr) return;
    if (parent < 0)
        object->SetParentIndex(-1);
    else
    {
        CObject* record = Object_Find(parent);
        if (record == nullptr)
        {
            Error_ShowRuntime("Setting a non-existing parent.", false);
            return;
        }
        if (parent == index || record->IsDescendantOf(index))
        {
            Error_ShowRuntime("Creating a cycle in the parent relation.", false);
            return;
        }
        object->SetParentIndex(parent);
        object->SetParentObject(record);
    }
    Object_BuildEventLists();
}

// object_add (): a new object without events; its index.
void F_ObjectAdd(SValue* result, CInstance*, CInstance*, int, SValue*)
{
    Value_SetReal(result, Object_Add());
}

// object_delete (obj): 1, or 0 when there is no such object.
void F_ObjectDelete(SValue* result, CInstance*, CInstance*, int argc, SValue* args)
{
    Value_SetReal(result, 0);
    const int index = argc >= 1 ? Truncated(args[0]) : -1;
    if (!Object_Exists(index))
    {
        Error_ShowRuntime("Trying to delete non-existing object.", false);
        return;
    }
    Object_Delete(index);
    Value_SetReal(result, 1);
}

// object_event_clear (obj, type, number): the event keeps its code; the lists are rebuilt.
void F_ObjectEventClear(SValue*, CInstance*, CInstance*, int argc, SValue* args)
{
    if (argc < 3) return;
    CObject* object = Object_Find(Truncated(args[0]));
    const int type = Truncated(args[1]);
    if (object == nullptr || type < 0 || type > 11) return;
    CEvent* event = object->GetEvent(type, Truncated(args[2]));
    if (event == nullptr) return;
    event->Clear();
    Object_BuildEventLists();
}

// action_inherited (): the parent's handler of the running event.
void F_ActionInherited(SValue*, CInstance* self, CInstance* other, int, SValue*)
{
    CObject* object = Object_Find(Event_Object);
    if (object == nullptr || !Object_Exists(object->m_parentIndex)) return;
    PerformEvent_Object(self, other, object->m_parentIndex, Event_Type, Event_Number);
}
