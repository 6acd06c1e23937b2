// The motion, collision and instance groups of the "Game.." registration:
// each file registers its own functions, InitMotionFunctions calls them in
// order.
#pragma once

void InitMotionPlanningFunctions();
void InitCollisionFunctions();
void InitInstanceFunctions();
