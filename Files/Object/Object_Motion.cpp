// Instance motion: position, speed and direction kept in step with horizontal
// and vertical speed, friction and gravity, and following a path. Fields are
// single precision and arithmetic in between is double; recomputed speeds and
// directions within 0.0001 of a whole number snap to it, so a motion straight
// up has exactly 0 horizontal speed.
#include "Object/Object_Instance.h"
#include "Object/Object_Motion.h"
#include "Path/Path_Class.h"
#include "Path/Path_Load.h"
#include "Object/Object_Sprite.h"

#include <cmath>

namespace
{
constexpr double kPi = 3.1415927410125732; // the f32 nearest pi
// The test in Snap is strict: a distance of exactly this much does not snap.
constexpr float kSnap = 0.0001f;

// Marks each place where a double is cut to single precision. Adding or dropping one of these
// roundings changes the low bits of positions and speeds, so they belong to the result.
inline float F32(double v)
{
    return (float)v;
}

// 2.99995 becomes 3 and 2.9 stays as it is. For NaN and infinity the distance is NaN, the
// comparison fails and the value comes back unchanged.
float Snap(float v)
{
    double r = std::nearbyint((double)v);
    float distance = F32(std::fabs((double)v - r));
    return distance < kSnap ? F32(r) : v;
}

// Where an instance following a path stands at a fraction of it: the path's
// point relative to its first point, turned by the orientation and scaled,
// from the start point.
void PathPlacement(const CPath* path, double position, float orientation, float scale, float xstart,
                   float ystart, float* x, float* y)
{
    float r = F32((double)orientation * kPi / 180.0);
    const double c = F32(std::cos((double)r)), s = F32(std::sin((double)r));
    double px, py, sp;
    path->GetPosition(position, &px, &py, &sp);
    // Taking the offset from the first point makes position 0 land exactly on the start point.
    // With y growing downwards, the signs below turn counterclockwise on screen: at orientation 90
    // and scale 1 an offset of (10, 0) becomes (0, -10).
    double rx = F32(px - path->GetX(0.0)), ry = F32(py - path->GetY(0.0));
    *x = F32((c * rx + s * ry) * (double)scale + (double)xstart);
    *y = F32((c * ry - s * rx) * (double)scale + (double)ystart);
}

// Path end actions.
enum
{
    // i_pathend may hold other values too; AdvancePath sends those to its default case.
    PATH_END_STOP = 0,
    PATH_END_RESTART = 1,
    PATH_END_CONTINUE = 2,
    PATH_END_REVERSE = 3,
};
} // namespace

// ===========================================================================
// Setters

void CInstance::SetPosition(double x, double y)
{
    // The stored side is a float widened to double. Passing 0.1 again therefore never matches the
    // stored value and marks the box dirty each time, while 0.5 does match.
    if (x == (double)i_x && y == (double)i_y) return;
    i_x = F32(x);
    i_y = F32(y);
    i_bboxdirty = true;
}

void CInstance::SetImageXScale(double scale)
{
    if (scale == (double)i_imagescalex) return;
    i_imagescalex = F32(scale);
    i_bboxdirty = true;
}

void CInstance::SetImageYScale(double scale)
{
    if (scale == (double)i_imagescaley) return;
    i_imagescaley = F32(scale);
    i_bboxdirty = true;
}

void CInstance::SetImageAngle(double angle)
{
    if (angle == (double)i_imageangle) return;
    i_imageangle = F32(angle);
    i_bboxdirty = true;
}

void CInstance::SetMaskIndex(int index)
{
    if (index == i_maskindex) return;
    i_maskindex = index;
    i_bboxdirty = true;
}

void CInstance::SetSpeed(double speed)
{
    // An unchanged speed leaves i_hspeed and i_vspeed as they are, without computing them again
    // from the direction.
    if (speed == (double)i_speed) return;
    i_speed = F32(speed);
    ComputeHVSpeed();
}

void CInstance::SetHSpeed(double hspeed)
{
    if (hspeed == (double)i_hspeed) return;
    // The component is stored first because ComputeDirectionSpeed reads both components from the
    // fields.
    i_hspeed = F32(hspeed);
    ComputeDirectionSpeed();
}

void CInstance::SetVSpeed(double vspeed)
{
    if (vspeed == (double)i_vspeed) return;
    i_vspeed = F32(vspeed);
    ComputeDirectionSpeed();
}

void CInstance::SetDirection(double direction)
{
    double d = direction;
    // Adding or subtracting 360 one turn at a time is exact down to the last
    // turn, so far-off values are brought near the circle first: the result is
    // the same and the loops stay short. An infinite value becomes NaN.
    if (!std::isfinite(d))
        d = std::fmod(d, 360.0);
    else if (std::fabs(d) > 720.0)
        d = std::fmod(d, 360.0);
    // At most two turns are left at this point: -1000 was brought to -280 above and becomes 80
    // here. NaN fails both loop tests and passes through.
    while (d < 0)
        d = F32(d + 360.0);
    while (d > 360)
        d = F32(d - 360.0);
    // The loops let exactly 360 through, and this turns it into 0, so a finite direction ends at 0
    // or above and below 360. Unlike the other motion setters there is no early return, so the
    // components are always recomputed.
    i_direction = F32(std::fmod(d, 360.0));
    ComputeHVSpeed();
}

void CInstance::SetPathPosition(double position)
{
    // Positions are fractions of the path, held to 0 to 1. NaN fails both comparisons and is
    // stored as it is.
    i_pathposition = F32(position < 0.0 ? 0.0 : (position > 1.0 ? 1.0 : position));
}

void CInstance::SetPathPositionPrevious(double position)
{
    i_pathpositionprevious = F32(position < 0.0 ? 0.0 : (position > 1.0 ? 1.0 : position));
}

void CInstance::SetPathSpeed(double speed)
{
    i_pathspeed = F32(speed);
}

// ===========================================================================
// Motion

void CInstance::ComputeHVSpeed()
{
    // i_speed and i_direction are only read here. Direction 90 at speed 4 gives a vertical speed
    // of -4, since y grows downwards, and Snap removes the tiny horizontal rest that the cosine
    // leaves.
    float r = F32((double)i_direction * kPi / 180.0);
    i_hspeed = Snap(F32((double)F32(std::cos((double)r)) * (double)i_speed));
    i_vspeed = Snap(F32((double)F32(std::sin((double)r)) * -(double)i_speed));
    i_bboxdirty = true;
}

void CInstance::ComputeDirectionSpeed()
{
    float direction;
    // Straight up, straight down and standing still get exact angles. When both components are 0
    // the direction becomes 0, so a caller that wants to stop but keep the heading must go through
    // i_speed and ComputeHVSpeed.
    if (i_hspeed == 0.0f)
        direction = i_vspeed > 0.0f ? 270.0f : (i_vspeed < 0.0f ? 90.0f : 0.0f);
    else
    {
        // atan2 measures with y downwards, so the angle is mirrored into 0 to 360: components (3,
        // -3) give -45 and become 45, while (3, 3) give 45 and become 315.
        float a = F32((double)F32(std::atan2((double)i_vspeed, (double)i_hspeed)) * 180.0 / kPi);
        direction = a <= 0.0f ? -a : F32(360.0 - (double)a);
    }
    direction = Snap(direction);
    // Snap can raise an angle just below 360 to 360 itself, which has to be stored as 0.
    i_direction = F32(std::fmod((double)direction, 360.0));
    double h = i_hspeed, v = i_vspeed;
    // The root is never negative. A negative speed thus comes back from its components as a
    // positive one with the direction turned by 180.
    i_speed = Snap(F32(std::sqrt((double)F32(v * v + h * h))));
    i_bboxdirty = true;
}

void CInstance::AddMotion(double direction, double speed)
{
    float r = F32(direction * kPi / 180.0);
    i_hspeed = F32((double)F32(std::cos((double)r)) * speed + (double)i_hspeed);
    // Subtracted because y grows downwards. Adding direction 90 with speed 4 to a horizontal speed
    // of 3 gives about (3, -4), which ComputeDirectionSpeed turns into speed 5.
    i_vspeed = F32((double)i_vspeed - (double)F32(std::sin((double)r)) * speed);
    ComputeDirectionSpeed();
}

void CInstance::ApplyFrictionAndGravity()
{
    if (i_friction != 0.0f)
    {
        float s = i_speed;
        // Friction pulls the speed towards 0 from either side: at friction 1, speed 3 becomes 2
        // and -3 becomes -2.
        float n = s > 0.0f ? F32((double)s - i_friction) : F32((double)s + i_friction);
        // Friction stops an instance but never turns it round: speed 0.5 with friction 2 would
        // give -1.5, so it is set to 0.
        if ((s > 0.0f && n < 0.0f) || (s < 0.0f && n > 0.0f))
        {
            i_speed = 0.0f;
            ComputeHVSpeed();
        }
        else if (s != 0.0f && n != s)
        {
            // An instance at rest stays at rest although n is not 0 then. When friction is too
            // small to change the float, the components are left alone as well.
            i_speed = n;
            ComputeHVSpeed();
        }
    }
    // Comes after friction, so the pull added in this step is not slowed until the next one.
    if (i_gravity != 0.0f) AddMotion(i_gravitydir, i_gravity);
}

// ===========================================================================
// Paths

void CInstance::StartPath(int pathIndex, double speed, double scale, double orientation, bool relative,
                          int endAction)
{
    i_pathindex = pathIndex;
    // A negative index ends the current path and leaves the other path fields as they were.
    if (pathIndex < 0) return;
    CPath* path = Path_Get(pathIndex);
    // Written as a negated test so that a NaN length is refused too. AdvancePath divides by the
    // length.
    if (path == nullptr || !(path->GetLength() > 0.0f))
    {
        i_pathindex = -1;
        return;
    }
    i_pathspeed = F32(speed);
    // A negative speed runs the path backwards, so it starts at the far end.
    i_pathposition = speed >= 0.0 ? 0.0f : 1.0f;
    i_pathpositionprevious = i_pathposition;
    i_pathscale = F32(scale);
    // A negative scale cancels the path. Speed, position and scale are already stored by then,
    // while orientation, end action and start point keep their old values.
    if (scale < 0.0)
    {
        i_pathindex = -1;
        return;
    }
    i_pathorientation = F32(orientation);
    i_pathend = endAction;
    if (!relative)
    {
        // The path is followed where it lies: its first point maps onto
        // itself, and the instance starts at the mapped start position (also
        // when it runs the path backwards from its end).
        i_pathxstart = F32(path->GetX(0.0));
        i_pathystart = F32(path->GetY(0.0));
        float x, y;
        PathPlacement(path, i_pathposition, i_pathorientation, i_pathscale, i_pathxstart, i_pathystart, &x,
                      &y);
        SetPosition(x, y);
        return;
    }
    // The path's first point is laid on the current position, and nothing moves until AdvancePath
    // runs. A path from (100, 100) to (200, 100) run backwards from (10, 20) first places the
    // instance near (110, 20).
    i_pathxstart = i_x;
    i_pathystart = i_y;
}

bool CInstance::AdvancePath()
{
    if (i_pathindex < 0) return false;
    CPath* path = Path_Get(i_pathindex);
    if (path == nullptr || !(path->GetLength() > 0.0f)) return false;
    const double length = path->GetLength();
    const double scale = i_pathscale;
    float r = F32((double)i_pathorientation * kPi / 180.0);
    // The same rounding as in PathPlacement, so that the lap offset below agrees with the placed
    // points.
    const double c = F32(std::cos((double)r)), s = F32(std::sin((double)r));

    // The point speed is a percentage: 100 moves the path speed in pixels per
    // step at scale 1.
    double px, py, sp;
    path->GetPosition(i_pathposition, &px, &py, &sp);
    // Dividing by the scale keeps the speed in pixels: at scale 2 the path is twice as long on
    // screen, so point speed 100 gives 0.5 here.
    float f = F32(sp / (scale * 100.0));
    // The step becomes a fraction of the path: speed 4 on a path of length 200 adds 0.02 when f is
    // 1.
    float position = F32(((double)i_pathspeed * f) / length + (double)i_pathposition);

    bool ended = false;
    if (position >= 1.0f || position <= 0.0f)
    {
        // Read before the switch, which may change i_pathspeed. A resting instance at position 0
        // or 1 also gets in here, but must not report an end.
        ended = i_pathspeed != 0.0f;
        switch (i_pathend)
        {
            case PATH_END_STOP:
                if (i_pathspeed != 0.0f)
                {
                    position = 1.0f;
                    // Stops later steps only. This step still places the instance below, through
                    // the path pointer fetched above.
                    i_pathindex = -1;
                }
                break;
            case PATH_END_RESTART:
                // The overshoot carries into the next lap: 1.03 goes on at 0.03, and -0.02 at
                // 0.98.
                position = position < 0.0f ? F32((double)position + 1.0) : F32((double)position - 1.0);
                break;
            case PATH_END_CONTINUE:
            {
                // The next lap starts where this one ended.
                double dx = path->GetX(1.0) - path->GetX(0.0);
                double dy = path->GetY(1.0) - path->GetY(0.0);
                // The way from first to last point, turned and scaled like the path itself. It is
                // 0 for a closed path; from (0, 0) to (100, 0) at scale 2 and orientation 0 each
                // forward lap shifts the start by 200.
                float ox = F32((c * dx + s * dy) * scale);
                float oy = F32((c * dy - s * dx) * scale);
                if (position < 0.0f)
                {
                    i_pathxstart = F32((double)i_pathxstart - ox);
                    i_pathystart = F32((double)i_pathystart - oy);
                    position = F32((double)position + 1.0);
                }
                else
                {
                    i_pathxstart = F32((double)i_pathxstart + ox);
                    i_pathystart = F32((double)i_pathystart + oy);
                    position = F32((double)position - 1.0);
                }
                break;
            }
            case PATH_END_REVERSE:
                if (position < 0.0f)
                {
                    // Bounces off the end by the overshoot: -0.03 becomes 0.03 here, and 1.02
                    // becomes 0.98 in the branch below. The sign of the path speed is set outright
                    // to point back into the path.
                    position = -position;
                    i_pathspeed = std::fabs(i_pathspeed);
                }
                else
                {
                    position = F32(2.0 - (double)position);
                    i_pathspeed = -std::fabs(i_pathspeed);
                }
                break;
            default:
                position = 1.0f;
                i_pathindex = -1;
                break;
        }
    }
    i_pathposition = position;

    float nx, ny;
    PathPlacement(path, position, i_pathorientation, i_pathscale, i_pathxstart, i_pathystart, &nx, &ny);

    // The motion follows the placement: the direction of travel stays while
    // the speeds end at 0.
    float hs = F32((double)nx - (double)i_x);
    // The distance moved is treated as a speed for a moment, just to get a direction from it.
    // After this call the direction may still mix the new horizontal with the old vertical speed;
    // the second call settles it.
    if (hs != i_hspeed)
    {
        i_hspeed = hs;
        ComputeDirectionSpeed();
    }
    float vs = F32((double)ny - (double)i_y);
    if (vs != i_vspeed)
    {
        i_vspeed = vs;
        ComputeDirectionSpeed();
    }
    // Cleared through i_speed because ComputeDirectionSpeed would reset the direction to 0. The
    // components must end at 0, or Motion_MoveBySpeed would move the instance a second time in
    // this step.
    if (i_speed != 0.0f)
    {
        i_speed = 0.0f;
        ComputeHVSpeed();
    }
    if (nx != i_x || ny != i_y)
    {
        i_x = nx;
        i_y = ny;
        i_bboxdirty = true;
    }
    return ended;
}

// ===========================================================================
// The step's per-instance work

bool Motion_MoveInstance(CInstance* instance)
{
    // The order matters. Friction and gravity act on the speeds first, then a followed path
    // replaces that motion and leaves the speeds at 0, so the last call moves only instances that
    // are not held by a path.
    instance->ApplyFrictionAndGravity();
    bool ended = instance->AdvancePath();
    Motion_MoveBySpeed(instance);
    return ended;
}

void Motion_MoveBySpeed(CInstance* instance)
{
    // The sum is rounded before the call, so a speed too small to change the float position
    // compares equal and the box stays clean.
    instance->SetPosition(F32((double)instance->i_x + (double)instance->i_hspeed),
                          F32((double)instance->i_y + (double)instance->i_vspeed));
}

void Motion_StepBack(CInstance* instance)
{
    // Goes through SetPosition so that the box is marked dirty. Speeds, direction and i_pathindex
    // are not taken back.
    instance->SetPosition(instance->i_xprevious, instance->i_yprevious);
    instance->i_pathposition = instance->i_pathpositionprevious;
}

bool Instance_HasExtent(CInstance* instance)
{
    // Either one is enough: an instance without a sprite is still tested by its box when it has a
    // mask.
    return Sprite_Exists(instance->i_spriteindex) || Sprite_Exists(instance->i_maskindex);
}

namespace
{
bool PointOutside(const CInstance* instance, double left, double top, double right, double bottom)
{
    double x = instance->i_x, y = instance->i_y;
    // The edges belong to the rectangle: a point at x equal to right is not outside.
    return x < left || x > right || y < top || y > bottom;
}
} // namespace

bool Instance_OutsideRectangle(CInstance* instance, double left, double top, double right, double bottom)
{
    if (!Instance_HasExtent(instance)) return PointOutside(instance, left, top, right, bottom);
    // The setters only mark the box dirty, so i_bbox may be stale until this call.
    if (instance->i_bboxdirty) instance->Compute_BoundingBox();
    const int32_t* b = instance->i_bbox;
    // True only when the box and the rectangle share nothing, not even an edge: a box from 10 to
    // 20 still counts as inside a rectangle whose left is 20.
    return !(left <= b[CInstance::BBOX_RIGHT] && b[CInstance::BBOX_LEFT] <= right &&
             top <= b[CInstance::BBOX_BOTTOM] && b[CInstance::BBOX_TOP] <= bottom);
}

bool Instance_CrossesRectangle(CInstance* instance, double left, double top, double right, double bottom)
{
    // A point cannot lie partly outside, so without an extent this test and
    // Instance_OutsideRectangle agree.
    if (!Instance_HasExtent(instance)) return PointOutside(instance, left, top, right, bottom);
    if (instance->i_bboxdirty) instance->Compute_BoundingBox();
    const int32_t* b = instance->i_bbox;
    // True as soon as one side sticks out, and also when the box is wholly outside. A box from 10
    // to 20 crosses a rectangle from 0 to 15, though Instance_OutsideRectangle is false for it.
    return !(b[CInstance::BBOX_LEFT] >= left && b[CInstance::BBOX_RIGHT] <= right &&
             b[CInstance::BBOX_TOP] >= top && b[CInstance::BBOX_BOTTOM] <= bottom);
}
