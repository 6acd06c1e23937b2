// Instance helpers shared by the motion, collision and instance functions,
// which read their arguments through Code/Code_Args.h.
#pragma once
#include "Code/Code_Args.h"
#include "Code/Code_Function.h"
#include "Object/Object_Instance.h"

namespace fnarg
{
// -1 and -2 stand for the ids of self and other where those exist.
inline int SelfOther(int selector, const CInstance* self, const CInstance* other)
{
    if (selector == -1 && self != nullptr) return self->i_id;
    if (selector == -2 && other != nullptr) return other->i_id;
    return selector;
}
inline bool Live(const CInstance* i)
{
    return i != nullptr && !i->i_marked && !i->i_deactivated;
}
} // namespace fnarg
