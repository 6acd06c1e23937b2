// What the runner core uses of particles and physics. Until they exist there
// are no particle systems and no physics worlds. The records the world keeps
// (fixtures, bodies, worlds) are in Object_Physics.h.
#pragma once
#include "Object/Object_Physics.h"

void Physics_InitAssertHandler();
void Particle_InitDefaults();
void Particle_CreateShapeTextures();
void ParticleSystem_UpdateAll();
void Effect_ClearRoomSystems();
void Particle_Shutdown();
void InitParticleFunctions();
void InitPhysicsFunctions();
// Steps the current room's physics world (and moves instances on paths with
// it when anyPath is set).
void PhysicsWorldUpdate(int roomSpeed, bool anyPath);
