/*
 * Provides the plain skeleton state, which knows its skeleton data and a duration, and chooses
 * between it and the runtime's own states. Skeleton_CreateInstance and Skeleton_CopyInstance ask
 * g_SkeletonHooks first and fall back to the plain state, so a state made before the hooks are
 * filled stays plain. The data pointer is borrowed: a copy shares it and the destructor does not
 * delete it.
 */
#include "Object/Object_Skeleton.h"
#include "Code/Code_Args.h"
#include "Room/Room_Class.h"

CSkeletonInstance::CSkeletonInstance(CSkeletonSprite* data) : m_data(data)
{
    if (data != nullptr) m_duration = data->DefaultAnimationDuration();
}

CSkeletonInstance::CSkeletonInstance(const CSkeletonInstance* other)
{
    // Copying from null gives a state without data and with duration 0.
    if (other == nullptr) return;
    m_data = other->m_data;
    m_duration = other->m_duration;
}

CSkeletonInstance::~CSkeletonInstance() = default;

SkeletonHooks g_SkeletonHooks;

CSkeletonInstance* Skeleton_CreateInstance(CSkeletonSprite* data)
{
    if (g_SkeletonHooks.create != nullptr) return g_SkeletonHooks.create(data);
    return new CSkeletonInstance(data);
}

CSkeletonInstance* Skeleton_CopyInstance(const CSkeletonInstance* other)
{
    if (g_SkeletonHooks.copy != nullptr) return g_SkeletonHooks.copy(other);
    return new CSkeletonInstance(other);
}

int CSkeletonInstance::GetFrameCount() const
{
    double speed = (Run_Room != nullptr) ? (double)Run_Room->m_speed : 30.0;
    // Adding 0.5 before truncating rounds to the nearest frame: 0.52 seconds at speed 30 is 15.6,
    // then 16.1, so 16 frames.
    return Real_TruncInt32((double)m_duration * speed + 0.5);
}

bool CSkeletonInstance::GetBoundingBox(int32_t*, int, float, float, float, float, float)
{
    return false;
}

bool CSkeletonInstance::PointCollision(int, float, float, float, float, float, float, float)
{
    return false;
}

bool CSkeletonInstance::RectangleCollision(int, float, float, float, float, float, float, float, float, float)
{
    return false;
}

bool CSkeletonInstance::LineCollision(int, float, float, float, float, float, float, float, float, float)
{
    return false;
}

bool CSkeletonInstance::EllipseCollision(int, float, float, float, float, float, int, int, int, int)
{
    return false;
}

bool CSkeletonInstance::SkeletonCollision(int, float, float, float, float, float, CSkeletonInstance*, int,
                                          float, float, float, float, float)
{
    return false;
}

bool CSkeletonInstance::SpriteCollision(int, float, float, float, float, float, CSprite*, const int32_t*, int,
                                        float, float, float, float, float)
{
    return false;
}
