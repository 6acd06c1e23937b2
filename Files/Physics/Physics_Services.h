// What the runner core uses of particles and physics. Until they exist there
// are no particle systems and no physics worlds.
#pragma once

void Physics_InitAssertHandler();
void Particle_InitDefaults();
void Particle_CreateShapeTextures();
void ParticleSystem_UpdateAll();
void Effect_ClearRoomSystems();
void Particle_Shutdown();
void InitParticleFunctions();
void InitPhysicsFunctions();
