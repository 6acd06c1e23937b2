// Argument helpers shared by the physics script functions: conversions, the
// finite-number check every value passes before it reaches Box2D or the
// particle simulation, and the current world with its scale.
#pragma once
#include "Code/Code_Error.h"
#include "Code/Code_Function.h"
#include "Physics/Physics_World.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>

namespace physics_args
{
inline void Message(const char* text)
{
    Error_ShowRuntime(text, false);
}

inline double Real(const SValue* args, int i)
{
    return Arg_GetReal(args, i);
}

inline float F(const SValue* args, int i)
{
    return (float)Arg_GetReal(args, i);
}

// The nearest integer; -1 for values no 32-bit integer holds.
inline int Nearest(const SValue* args, int i)
{
    const double d = Arg_GetReal(args, i);
    if (!(d > -2147483648.5 && d < 2147483647.5)) return -1;
    return (int)std::nearbyint(d);
}

inline bool Flag(const SValue* args, int i)
{
    return Arg_GetReal(args, i) > 0.5;
}

inline void Result(SValue* result, double value)
{
    Value_SetReal(result, value);
}

// Every argument from 'first' on must be a finite number that a float holds,
// also once multiplied by the world's scale (pixels become metres).
inline bool FiniteArgs(const char* name, const SValue* args, int argc, int first = 0)
{
    CPhysicsWorldB2* w = Physics_CurrentWorld();
    const double scale = w != nullptr ? std::max(1.0, std::fabs((double)w->m_pixelToMetre)) : 1.0;
    for (int i = first; i < argc; ++i)
    {
        const double v = Arg_GetReal(args, i);
        const char* what = !std::isfinite(v)                ? "is not a finite number"
                           : std::fabs(v) * scale > FLT_MAX ? "is out of range"
                                                            : nullptr;
        if (what == nullptr) continue;
        char message[256];
        std::snprintf(message, sizeof(message), "%s: argument %d %s", name, i, what);
        Message(message);
        return false;
    }
    return true;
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
