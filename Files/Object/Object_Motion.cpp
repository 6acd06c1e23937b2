// Instance motion: position, speed and direction kept in step with horizontal
// and vertical speed, friction and gravity. Fields are single precision and
// arithmetic in between is double; results within 0.0001 of a whole number
// snap to it, so a motion straight up has exactly 0 horizontal speed.
#include "Object/Object_Instance.h"

#include <cmath>

namespace
{
constexpr double kPi = 3.1415927410125732; // the f32 nearest pi
constexpr float kSnap = 0.0001f;

float Snap(float v)
{
    double r = std::nearbyint(static_cast<double>(v));
    float distance = static_cast<float>(std::fabs(static_cast<double>(v) - r));
    return distance < kSnap ? static_cast<float>(r) : v;
}
} // namespace

void CInstance::SetPosition(double x, double y)
{
    // NaN counts as different, as any comparison with it fails.
    if (!(x == static_cast<double>(i_x)) || !(y == static_cast<double>(i_y)))
    {
        i_x = static_cast<float>(x);
        i_y = static_cast<float>(y);
        i_bboxdirty = true;
    }
}

void CInstance::ComputeHVSpeed()
{
    float r = static_cast<float>(static_cast<double>(i_direction) * kPi / 180.0);
    i_hspeed = Snap(static_cast<float>(static_cast<double>(static_cast<float>(std::cos(r))) * i_speed));
    i_vspeed = Snap(static_cast<float>(static_cast<double>(static_cast<float>(std::sin(r))) *
                                       -static_cast<double>(i_speed)));
    i_bboxdirty = true;
}

void CInstance::ComputeDirectionSpeed()
{
    float direction;
    if (i_hspeed == 0.0f)
        direction = i_vspeed > 0 ? 270.0f : (i_vspeed < 0 ? 90.0f : 0.0f);
    else
    {
        float a = static_cast<float>(static_cast<double>(static_cast<float>(std::atan2(
                                         static_cast<double>(i_vspeed), static_cast<double>(i_hspeed)))) *
                                     180.0 / kPi);
        direction = a <= 0 ? -a : static_cast<float>(360.0 - a);
    }
    direction = Snap(direction);
    i_direction = static_cast<float>(std::fmod(static_cast<double>(direction), 360.0));
    double sq = static_cast<double>(i_vspeed) * i_vspeed + static_cast<double>(i_hspeed) * i_hspeed;
    i_speed = Snap(static_cast<float>(std::sqrt(static_cast<double>(static_cast<float>(sq)))));
    i_bboxdirty = true;
}

void CInstance::AddMotion(double direction, double speed)
{
    float r = static_cast<float>(direction * kPi / 180.0);
    i_hspeed = static_cast<float>(static_cast<double>(static_cast<float>(std::cos(r))) * speed + i_hspeed);
    i_vspeed = static_cast<float>(i_vspeed - static_cast<double>(static_cast<float>(std::sin(r))) * speed);
    ComputeDirectionSpeed();
}

void CInstance::ApplyFrictionAndGravity()
{
    if (i_friction != 0.0f)
    {
        float s = i_speed;
        float n = s > 0 ? static_cast<float>(static_cast<double>(s) - i_friction)
                        : static_cast<float>(static_cast<double>(s) + i_friction);
        if ((s > 0 && n < 0) || (s < 0 && n > 0))
        {
            i_speed = 0.0f;
            ComputeHVSpeed();
        }
        else if (s != 0 && n != s)
        {
            i_speed = n;
            ComputeHVSpeed();
        }
    }
    if (i_gravity != 0.0f) AddMotion(i_gravitydir, i_gravity);
}

bool CInstance::AdvancePath()
{
    return false;
}

bool CInstance::CollisionPoint(float, float, bool)
{
    return false;
}

bool Collision_Instance(CInstance*, CInstance*)
{
    return false;
}

// The setters store only a value that differs (a NaN always differs).
void CInstance::SetSpeed(float speed)
{
    if (static_cast<double>(speed) == i_speed) return;
    i_speed = speed;
    ComputeHVSpeed();
}

void CInstance::SetHSpeed(float hspeed)
{
    if (static_cast<double>(hspeed) == i_hspeed) return;
    i_hspeed = hspeed;
    ComputeDirectionSpeed();
}

void CInstance::SetVSpeed(float vspeed)
{
    if (static_cast<double>(vspeed) == i_vspeed) return;
    i_vspeed = vspeed;
    ComputeDirectionSpeed();
}

void CInstance::SetDirection(float direction)
{
    double d = direction;
    if (std::isfinite(d))
    {
        // Far from the circle, adding 360 in single precision changes nothing: reduce first.
        if (std::fabs(d) > 1e6) d = std::fmod(d, 360.0);
        while (d < 0)
            d = static_cast<float>(d + 360.0);
        while (d > 360)
            d = static_cast<float>(d - 360.0);
    }
    i_direction = static_cast<float>(std::fmod(d, 360.0));
    ComputeHVSpeed();
}
