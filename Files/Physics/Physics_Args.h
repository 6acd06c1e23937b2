// Helpers shared by the physics script functions, which read their arguments
// through Code/Code_Args.h: the finite-number check every value passes before
// it reaches Box2D or the particle simulation, and the current world with its scale.
#pragma once
#include "Code/Code_Args.h"
#include "Code/Code_Error.h"
#include "Code/Code_Function.h"
#include "Physics/Physics_World.h"

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdio>

namespace physics_args
{
inline void Message(const char* text)
{
    Error_ShowRuntime(text, false);
}

inline void Result(SValue* result, double value)
{
    Value_SetReal(result, value);
}

// Every argument from 'first' on (up to 'end') must be a finite number that a
// float holds, also once multiplied by the world's scale (pixels become metres).
// The message numbers arguments from 1, as a fatal report does. A handler reads
// the arguments before 'first' itself before it calls this, so that a wrong
// kind is reported for the first wrong argument.
inline bool FiniteArgs(const char* name, int argc, const SValue* args, int first = 0, int end = INT_MAX)
{
    CPhysicsWorldB2* w = Physics_CurrentWorld();
    const double scale = w != nullptr ? std::max(1.0, std::fabs((double)w->m_pixelToMetre)) : 1.0;
    for (int i = first; i < argc && i < end; ++i)
    {
        const double v = Arg_GetReal(argc, args, i);
        const char* what = !std::isfinite(v)                ? "is not a finite number"
                           : std::fabs(v) * scale > FLT_MAX ? "is out of range"
                                                            : nullptr;
        if (what == nullptr) continue;
        char message[256];
        std::snprintf(message, sizeof(message), "%s: argument %d %s", name, i + 1, what);
        Message(message);
        return false;
    }
    return true;
}

// Arguments first .. first + count - 1 in single precision, each read in its
// own turn: a wrong one is reported by position, the first one first.
inline void Floats(int argc, const SValue* args, int first, int count, float* out)
{
    for (int i = 0; i < count; ++i)
        out[i] = Arg_GetFloat(argc, args, first + i);
}

inline CPhysicsWorldB2* World()
{
    return Physics_CurrentWorld();
}

inline float Scale()
{
    CPhysicsWorldB2* w = World();
    return w != nullptr ? w->m_pixelToMetre : 1.0f;
}
} // namespace physics_args
