#include "Physics/Physics_Services.h"

void Physics_InitAssertHandler() {}
void Particle_InitDefaults() {}
void Particle_CreateShapeTextures() {}
void ParticleSystem_UpdateAll() {}
void Effect_ClearRoomSystems() {}
void Particle_Shutdown() {}
void InitParticleFunctions() {}
void InitPhysicsFunctions() {}
void PhysicsWorldUpdate(int, bool) {}
