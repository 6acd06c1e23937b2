/*
 * Makes physics worlds through the hook in g_PhysicsHooks and hands back its result unchanged.
 */
#include "Object/Object_Physics.h"

PhysicsHooks g_PhysicsHooks;

CPhysicsWorld* PhysicsWorld_Create(float metresPerPixel, int updateSpeed)
{
    return g_PhysicsHooks.createWorld != nullptr ? g_PhysicsHooks.createWorld(metresPerPixel, updateSpeed)
                                                 : nullptr;
}
