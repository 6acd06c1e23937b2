// Straight-line and potential-field motion towards a goal, avoiding other
// instances, and the same walks recorded into a path without moving the
// instance. The object argument is an object index, an instance id, or -3
// for all instances; with -3, checkAll chooses between every instance and
// the solid ones only.
#pragma once

class CInstance;
class CPath;

struct PotentialSettings
{
    double maxrot = 30; // largest turn in degrees in one step
    double rotstep = 10; // angle between the headings tried
    double ahead = 3;   // steps ahead that must be free
    bool onspot = true; // turn on the spot when no heading works
};
extern PotentialSettings g_PotentialSettings;

// Stores the values, raising each of the first three to 1 when below 1.
void Motion_PotentialSettings(double maxrot, double rotstep, double ahead, bool onspot);

bool Motion_IsFree(CInstance* instance, double x, double y, int object, bool checkAll);
// Direction in degrees from the first point to the second (0 right, 90 up).
double Motion_PointDirection(double x1, double y1, double x2, double y2);
// The smaller angle between two directions, 0 to 180.
double Motion_AngleDifference(double a, double b);

// One step towards (x, y); true when the goal is reached (also when the step
// there was blocked).
bool Motion_LinearStep(CInstance* instance, double x, double y, double stepSize, int object, bool checkAll);
bool Motion_LinearPath(CInstance* instance, CPath* path, double x, double y, double stepSize, int object,
                       bool checkAll);
bool Motion_PotentialTryHeading(double direction, CInstance* instance, double stepSize, int object, bool checkAll);
bool Motion_PotentialStep(CInstance* instance, double x, double y, double stepSize, int object, bool checkAll);
// The walk is given up (false) once the path is longer than factor times the
// straight distance, or when the instance cannot move at all.
bool Motion_PotentialPath(CInstance* instance, CPath* path, double x, double y, double stepSize, double factor,
                          int object, bool checkAll);
