// What the runner core uses of particles and physics. The physics world and
// bodies are in Physics_World.h; the world model sees them through
// Object_Physics.h.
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
// Lets the world model make physics worlds (called by the entry at start-up).
void Physics_InstallHooks();
// Frees the fixture templates and joint records left at exit.
void Physics_Shutdown();
