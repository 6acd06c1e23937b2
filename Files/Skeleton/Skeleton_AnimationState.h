// Playing animations on numbered tracks, with crossfades between the
// animation a track plays and the one that replaces it, and a queue of
// animations to start later.
#pragma once
#include "Skeleton/Skeleton_Animation.h"
#include "Skeleton/Skeleton_Data.h"

struct AnimationState;
struct TrackEntry;

enum EventType
{
    ANIMATION_START = 0,
    ANIMATION_END = 1,
    ANIMATION_COMPLETE = 2,
    ANIMATION_EVENT = 3,
};

// Called with (state, track index, type, event for ANIMATION_EVENT, loop count
// for ANIMATION_COMPLETE).
typedef void (*AnimationStateListener)(AnimationState* state, int trackIndex, EventType type, Event* event,
                                       int loopCount);

struct MixEntry; // one from-animation with its to-animations

struct AnimationStateData
{
    SkeletonData* skeletonData;
    float defaultMix;
    MixEntry* entries; // newest first
};

AnimationStateData* AnimationStateData_Create(SkeletonData* skeletonData);
void AnimationStateData_Dispose(AnimationStateData* self);
void AnimationStateData_SetMix(AnimationStateData* self, Animation* from, Animation* to, float duration);
void AnimationStateData_SetMixByName(AnimationStateData* self, const char* fromName, const char* toName,
                                     float duration);
float AnimationStateData_GetMix(const AnimationStateData* self, const Animation* from, const Animation* to);

struct TrackEntry
{
    AnimationState* state;
    TrackEntry* next;     // queued after this one
    TrackEntry* previous; // being mixed from
    Animation* animation;
    int loop;
    float delay, time, lastTime, endTime, timeScale;
    AnimationStateListener listener;
    float mixTime, mixDuration, mix;
    void* rendererObject;
};

struct AnimationState
{
    AnimationStateData* data;
    float timeScale;
    AnimationStateListener listener;
    int tracksCount;
    TrackEntry** tracks;
    void* rendererObject;
    FiredEvents events;
};

AnimationState* AnimationState_Create(AnimationStateData* data);
void AnimationState_Dispose(AnimationState* self);
void AnimationState_Update(AnimationState* self, float delta);
void AnimationState_Apply(AnimationState* self, Skeleton* skeleton);
void AnimationState_ClearTracks(AnimationState* self);
void AnimationState_ClearTrack(AnimationState* self, int trackIndex);
// Replaces what the track plays (dropping its queue); the new entry.
TrackEntry* AnimationState_SetAnimation(AnimationState* self, int trackIndex, Animation* animation, int loop);
TrackEntry* AnimationState_SetAnimationByName(AnimationState* self, int trackIndex, const char* name,
                                              int loop);
// Queues an animation after the track's last entry; delay <= 0 starts it when
// the last entry ends, less the mix between the two.
TrackEntry* AnimationState_AddAnimation(AnimationState* self, int trackIndex, Animation* animation, int loop,
                                        float delay);
TrackEntry* AnimationState_AddAnimationByName(AnimationState* self, int trackIndex, const char* name,
                                              int loop, float delay);
// The track's entry; none past the track count.
TrackEntry* AnimationState_GetCurrent(const AnimationState* self, int trackIndex);
