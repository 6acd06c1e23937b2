// What other function groups use of the collision functions.
#pragma once

class CInstance;

// The distance between the bounding boxes of b and a (single precision);
// 1000000 when b is null, is a, or is destroyed or deactivated.
double Instance_BoxDistance(CInstance* b, CInstance* a);
