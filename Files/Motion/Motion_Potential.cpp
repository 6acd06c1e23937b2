/*
 * Moves an instance towards a point one step at a time, or records a whole walk in a path. The
 * step functions ask Motion_IsFree about a spot, then set direction and position on the instance
 * itself. The path functions repeat those steps on the real instance, collecting points as they
 * go, so its place is saved first and restored at the end. The potential functions also obey one
 * shared set of settings.
 */
#include "Motion/Motion_Potential.h"
#include "Object/Object_Command.h"
#include "Object/Object_Instance.h"
#include "Path/Path_Class.h"

#include <cmath>

PotentialSettings g_PotentialSettings;

namespace
{
constexpr double kPiF = 3.1415927410125732; // pi in single precision

inline float F32(double v)
{
    return static_cast<float>(v);
}

// The distance from the instance to (x, y), rounded as the steps compare it.
double DistanceTo(const CInstance* instance, double x, double y)
{
    double dx = x - instance->i_x, dy = y - instance->i_y;
    return F32(std::sqrt((double)F32(dx * dx + dy * dy)));
}

// Brings an angle near the circle in one go; far or infinite values would
// make the one-turn-at-a-time loops endless or very long.
double NearCircle(double a)
{
    // 1000 becomes 280. An infinite angle becomes NaN, for which the loops' comparisons all fail,
    // so they end.
    return std::fabs(a) > 720.0 || !std::isfinite(a) ? std::fmod(a, 360.0) : a;
}

struct SavedPlace
{
    float x, y, direction;
};
SavedPlace Save(const CInstance* i)
{
    return {i->i_x, i->i_y, i->i_direction};
}
void Restore(CInstance* i, const SavedPlace& s)
{
    i->SetPosition(s.x, s.y);
    i->SetDirection(s.direction);
}

void StartPath(CPath* path, const CInstance* instance)
{
    path->ClearPoints();
    path->SetKind(0);
    path->SetClosed(false);
    path->AddPoint(instance->i_x, instance->i_y, 100);
}
} // namespace

void Motion_PotentialSettings(double maxrot, double rotstep, double ahead, bool onspot)
{
    // NaN counts as below 1: the step and path loops rely on sane values.
    g_PotentialSettings.maxrot = !(maxrot >= 1) ? 1 : maxrot;
    g_PotentialSettings.rotstep = !(rotstep >= 1) ? 1 : rotstep;
    g_PotentialSettings.ahead = !(ahead >= 1) ? 1 : ahead;
    g_PotentialSettings.onspot = onspot;
}

bool Motion_IsFree(CInstance* instance, double x, double y, int object, bool checkAll)
{
    if (object != OBJECT_ALL) return !Command_PlaceMeeting(instance, object, x, y);
    return checkAll ? Command_PlaceEmpty(instance, x, y) : Command_PlaceFree(instance, x, y);
}

double Motion_PointDirection(double x1, double y1, double x2, double y2)
{
    const float dx = F32(x2 - x1), dy = F32(y2 - y1);
    if (dx == 0.0f)
    {
        if (dy > 0) return 270;
        if (dy < 0) return 90;
        return 0;
    }
    // Room y grows downwards while angles grow anticlockwise, so the sign of atan2 is turned: from
    // (0, 0) to (10, 10) it gives 45 and the result is 315.
    const float d = F32(std::atan2((double)dy, (double)dx) * 180.0 / kPiF);
    return d <= 0 ? -(double)d : 360.0 - d;
}

double Motion_AngleDifference(double a, double b)
{
    a = NearCircle(a);
    b = NearCircle(b);
    while (a <= 0)
        a += 360;
    while (a >= 360)
        a -= 360;
    while (b < 0)
        b += 360;
    while (b >= 360)
        b -= 360;
    // The shorter way round: 350 and 10 differ by 340, which becomes 20.
    const double c = std::fabs(b - a);
    return c > 180 ? 360 - c : c;
}

// True means the target was within this step, not that the instance moved: a spot that is not free
// leaves it in place either way.
bool Motion_LinearStep(CInstance* instance, double x, double y, double stepSize, int object, bool checkAll)
{
    if ((double)instance->i_x == x && (double)instance->i_y == y) return true;
    const double dist = DistanceTo(instance, x, y);
    double tx = x, ty = y;
    bool reached = true;
    if (stepSize < dist)
    {
        // From (0, 0) to (30, 40) the distance is 50, so a step of 10 aims at (6, 8).
        tx = instance->i_x + (x - instance->i_x) * stepSize / dist;
        ty = instance->i_y + (y - instance->i_y) * stepSize / dist;
        reached = false;
    }
    if (Motion_IsFree(instance, tx, ty, object, checkAll))
    {
        // Set before the position, since the angle is measured from where the instance still
        // stands.
        instance->SetDirection(Motion_PointDirection(instance->i_x, instance->i_y, tx, ty));
        instance->SetPosition(tx, ty);
    }
    return reached;
}

bool Motion_LinearPath(CInstance* instance, CPath* path, double x, double y, double stepSize, int object,
                       bool checkAll)
{
    if (path == nullptr || !(stepSize > 0)) return false;
    const SavedPlace saved = Save(instance);
    path->ClearPoints();
    path->SetKind(0);
    path->SetClosed(false);
    for (;;)
    {
        const float px = instance->i_x, py = instance->i_y;
        path->AddPoint(px, py, 100);
        if (Motion_LinearStep(instance, x, y, stepSize, object, checkAll))
        {
            path->AddPoint(x, y, 100);
            Restore(instance, saved);
            return true;
        }
        // A step that left the instance in place would repeat for ever, so the walk gives up. The
        // points gathered so far stay in the path.
        if (instance->i_x == px && instance->i_y == py) break;
    }
    Restore(instance, saved);
    return false;
}

bool Motion_PotentialTryHeading(double direction, CInstance* instance, double stepSize, int object, bool checkAll)
{
    // Measured against the way the instance faces now: with maxrot 30 and facing 0, heading 350 is
    // 10 away and allowed, 40 is not.
    if (Motion_AngleDifference(direction, instance->i_direction) > g_PotentialSettings.maxrot) return false;
    const float r = F32(direction * kPiF / 180.0);
    const float c = F32(std::cos((double)r)), s = F32(std::sin((double)r));
    const double x = instance->i_x, y = instance->i_y;
    const double ahead = g_PotentialSettings.ahead;
    // The far spot is probed first: step 4 with ahead 3 looks 12 units out. y is subtracted
    // because it grows downwards. Only this spot and the landing spot are tested, not the ground
    // between.
    if (!Motion_IsFree(instance, x + c * stepSize * ahead, y - s * stepSize * ahead, object, checkAll)) return false;
    const double nx = x + c * stepSize, ny = y - s * stepSize;
    if (!Motion_IsFree(instance, nx, ny, object, checkAll)) return false;
    instance->SetDirection(direction);
    instance->SetPosition(nx, ny);
    return true;
}

bool Motion_PotentialStep(CInstance* instance, double x, double y, double stepSize, int object, bool checkAll)
{
    if ((double)instance->i_x == x && (double)instance->i_y == y) return true;
    if (stepSize >= DistanceTo(instance, x, y))
    {
        if (Motion_IsFree(instance, x, y, object, checkAll))
        {
            instance->SetDirection(Motion_PointDirection(instance->i_x, instance->i_y, x, y));
            instance->SetPosition(x, y);
        }
        return true;
    }
    const double g = Motion_PointDirection(instance->i_x, instance->i_y, x, y);
    const double rotstep = g_PotentialSettings.rotstep;
    for (double m = 0; m < 180; m += rotstep)
    {
        // Widens to both sides of the target direction: with rotstep 10, after g itself come g -
        // 10, g + 10, g - 20 and so on. The first heading that works moves the instance; false
        // means not there yet.
        if (Motion_PotentialTryHeading(g - m, instance, stepSize, object, checkAll)) return false;
        if (Motion_PotentialTryHeading(g + m, instance, stepSize, object, checkAll)) return false;
    }
    // No heading worked, perhaps only because of the turn limit. Turning by maxrot brings others
    // within reach at the next call.
    if (g_PotentialSettings.onspot) instance->SetDirection(instance->i_direction + g_PotentialSettings.maxrot);
    return false;
}

bool Motion_PotentialPath(CInstance* instance, CPath* path, double x, double y, double stepSize, double factor,
                          int object, bool checkAll)
{
    if (path == nullptr || !(factor >= 1) || !(stepSize > 0)) return false;
    const SavedPlace saved = Save(instance);
    StartPath(path, instance);
    // A distance of 100 with factor 4 gives 400. The length is compared after each step, so the
    // last one may pass it.
    const double limit = DistanceTo(instance, x, y) * factor;
    // Steps that do not make the path longer at most turn the instance: after
    // a whole turn of them (or one, when it may not turn on the spot) it is
    // stuck, and the length limit alone would never end the walk.
    const double turns = g_PotentialSettings.onspot ? std::ceil(360.0 / g_PotentialSettings.maxrot) + 1 : 1;
    int still = 0;
    do
    {
        const float before = path->GetLength();
        if (Motion_PotentialStep(instance, x, y, stepSize, object, checkAll))
        {
            path->AddPoint(x, y, 100);
            Restore(instance, saved);
            return true;
        }
        path->AddPoint(instance->i_x, instance->i_y, 100);
        if (!(path->GetLength() > before))
        {
            // With onspot set and maxrot 30, the walk ends at the 13th step in a row without
            // growth.
            if (++still >= turns) break;
        }
        else
            still = 0;
    } while (!(path->GetLength() > limit));
    Restore(instance, saved);
    return false;
}
