#include "Physics/Physics_Services.h"

void Physics_InitAssertHandler() {}
void InitPhysicsFunctions() {}
void PhysicsWorldUpdate(int, bool) {}
