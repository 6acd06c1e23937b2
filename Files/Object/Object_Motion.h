// What the step's movement, outside-room and boundary passes do to one
// instance, built on the motion and collision operations of CInstance.
#pragma once

class CInstance;

// One instance's movement in the movement pass: friction and gravity, one
// step along its path, then its speed added to its position. True when the
// path ended in this step (the caller performs the end-of-path event).
bool Motion_MoveInstance(CInstance* instance);

// Moves the instance by its horizontal and vertical speed.
void Motion_MoveBySpeed(CInstance* instance);

// Back to the previous position and previous path position (solid collisions).
void Motion_StepBack(CInstance* instance);

// True when the instance's sprite or mask sprite exists: the outside and
// boundary tests then use its bounding box, else its position.
bool Instance_HasExtent(CInstance* instance);

// Outside-room and outside-view test: true when the instance's box does not
// overlap the rectangle (sides inclusive), or, without extent, when its
// position lies outside it.
bool Instance_OutsideRectangle(CInstance* instance, double left, double top, double right, double bottom);

// Boundary test: true when the instance's box is not wholly inside the
// rectangle, or, without extent, when its position lies outside it.
bool Instance_CrossesRectangle(CInstance* instance, double left, double top, double right, double bottom);
