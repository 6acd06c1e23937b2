// Instance commands: creating, changing and destroying instances, moving them
// relative to other instances, and asking what lies at a place. The script
// functions of the function library check and convert their arguments and
// call these with the calling instance.
//
// Object selectors: OBJECT_ALL (-3) is every instance of the running room's
// active list; a value above 99999 is an instance id; any other value is an
// object index, meaning the instances of the object and of its descendants.
// Searches pass over marked and deactivated instances.
#pragma once

class CInstance;

inline constexpr int OBJECT_ALL = -3;

// The text followed by n in decimal digits, in one static buffer (valid until
// the next call).
const char* Command_NumberMessage(const char* text, int n);

// Creates an instance of the object in the running room and performs its
// create event; null (after a non-fatal error) when the object does not exist
// or no room is running. The instance is returned also when its create event
// destroyed it.
CInstance* Command_CreateInstance(int objectIndex, double x, double y);
// Performs the destroy event once and marks the instance; the room removes it.
void Command_DestroyInstance(CInstance* instance);
// Changes the instance into another object, with the destroy event of the old
// and the create event of the new one when performEvents is set.
void Command_ChangeInstance(CInstance* instance, int objectIndex, bool performEvents);
void Command_SetSprite(CInstance* instance, int spriteIndex);
// Live instances of the selector; for an object also those changed into it
// this step that are still in other objects' lists.
int Command_InstanceNumber(int object);

// Moving an instance.
void Command_MoveSnap(CInstance* instance, double hsnap, double vsnap);
void Command_Wrap(CInstance* instance, bool horizontal, bool vertical);
void Command_MoveTowardsPoint(CInstance* instance, double x, double y, double speed);
void Command_MoveContact(CInstance* instance, double direction, double maxDistance, bool againstAll);
// True when the instance ended up free.
bool Command_MoveOutside(CInstance* instance, double direction, double maxDistance, bool againstAll);
void Command_MoveBounce(CInstance* instance, bool advanced, bool againstAll);

// Placement: the instance is put at (x, y) for the test and put back.
// Empty: no instance of the active list meets it; free: no solid one does.
bool Command_PlaceEmpty(CInstance* instance, double x, double y);
bool Command_PlaceFree(CInstance* instance, double x, double y);
bool Command_PlaceTest(CInstance* instance, double x, double y, bool empty);
CInstance* Command_InstancePlace(CInstance* instance, double x, double y, int object);
bool Command_PlaceMeeting(CInstance* instance, int object, double x, double y);

// The first live instance of the selector that the shape meets; with notMe
// the calling instance is passed over.
CInstance* Command_CollisionPoint(CInstance* instance, double x, double y, int object, bool precise, bool notMe);
CInstance* Command_CollisionRectangle(CInstance* instance, double x1, double y1, double x2, double y2, int object,
                                      bool precise, bool notMe);
CInstance* Command_CollisionEllipse(CInstance* instance, double x1, double y1, double x2, double y2, int object,
                                    bool precise, bool notMe);
CInstance* Command_CollisionLine(CInstance* instance, double x1, double y1, double x2, double y2, int object,
                                 bool precise, bool notMe);

// Position queries.
CInstance* Command_InstancePosition(double x, double y, int object);
bool Command_PositionMeeting(double x, double y, int object);
CInstance* Command_InstanceNearest(double x, double y, int object);
CInstance* Command_InstanceFurthest(double x, double y, int object);
void Command_PositionDestroy(double x, double y);
void Command_PositionChange(double x, double y, int object, bool performEvents);
