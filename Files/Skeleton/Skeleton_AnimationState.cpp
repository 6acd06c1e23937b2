/*
 * Plays animations on numbered tracks and crossfades from one to its successor.
 * AnimationState_Update advances the times and AnimationState_Apply then poses the skeleton; they
 * are meant to run in turn, because Update decides queue starts and track endings from the
 * lastTime that Apply records. A track entry heads two lists: next holds what is queued behind it,
 * previous what it is fading from. SetCurrent swaps a track's entry and takes the fade length from
 * the table in AnimationStateData. Listeners run in the middle of this work and can change the
 * tracks, so a track's slot is compared again after many of those calls.
 */
#include "Skeleton/Skeleton_AnimationState.h"
#include "Skeleton/Skeleton_Runtime.h"

#include <cmath>
#include <cstring>

// ---- state data ----

struct ToEntry
{
    Animation* animation;
    float duration;
    ToEntry* next;
};

// One outer node per from-animation, with an inner list of targets, so a fade from A to B is
// stored apart from a fade from B to A.
struct MixEntry
{
    Animation* animation;
    ToEntry* toEntries;
    MixEntry* next;
};

// Only skeletonData is set here. The entries list and defaultMix rely on Runtime_New handing out
// zeroed memory, as SetMix and GetMix walk the list without further setup.
AnimationStateData* AnimationStateData_Create(SkeletonData* skeletonData)
{
    AnimationStateData* self = Runtime_New<AnimationStateData>();
    self->skeletonData = skeletonData;
    return self;
}

// Frees the table and the data itself, but not the skeleton data or the animations it points at.
// SetCurrent reads this data, so it has to outlive the states that use it.
void AnimationStateData_Dispose(AnimationStateData* self)
{
    if (self == nullptr) return;
    for (MixEntry* e = self->entries; e;)
    {
        for (ToEntry* t = e->toEntries; t;)
        {
            ToEntry* next = t->next;
            Runtime_Free(t);
            t = next;
        }
        MixEntry* next = e->next;
        Runtime_Free(e);
        e = next;
    }
    Runtime_Free(self);
}

// Finds or adds the node for from, then the one for to beneath it. Setting the same pair again
// overwrites its duration, so a pair is held once.
void AnimationStateData_SetMix(AnimationStateData* self, Animation* from, Animation* to, float duration)
{
    MixEntry* from_entry = self->entries;
    while (from_entry && from_entry->animation != from)
        from_entry = from_entry->next;
    if (from_entry == nullptr)
    {
        from_entry = Runtime_New<MixEntry>();
        from_entry->animation = from;
        from_entry->next = self->entries;
        self->entries = from_entry;
    }
    ToEntry* to_entry = from_entry->toEntries;
    while (to_entry && to_entry->animation != to)
        to_entry = to_entry->next;
    if (to_entry == nullptr)
    {
        to_entry = Runtime_New<ToEntry>();
        to_entry->animation = to;
        to_entry->next = from_entry->toEntries;
        from_entry->toEntries = to_entry;
    }
    to_entry->duration = duration;
}

void AnimationStateData_SetMixByName(AnimationStateData* self, const char* fromName, const char* toName,
                                     float duration)
{
    Animation* from = SkeletonData_FindAnimation(self->skeletonData, fromName);
    // Both names are resolved before SetMix runs, so an unknown name leaves the table unchanged.
    if (from == nullptr) return;
    Animation* to = SkeletonData_FindAnimation(self->skeletonData, toName);
    if (to == nullptr) return;
    AnimationStateData_SetMix(self, from, to, duration);
}

float AnimationStateData_GetMix(const AnimationStateData* self, const Animation* from, const Animation* to)
{
    for (const MixEntry* e = self->entries; e; e = e->next)
        if (e->animation == from)
        {
            for (const ToEntry* t = e->toEntries; t; t = t->next)
                if (t->animation == to) return t->duration;
            // A from-animation has at most one node, so no later node can hold this pair and the
            // default applies.
            break;
        }
    return self->defaultMix;
}

// ---- entries ----

namespace
{
TrackEntry* NewEntry(AnimationState* state)
{
    TrackEntry* e = Runtime_New<TrackEntry>();
    e->state = state;
    e->timeScale = 1;
    // A last time below zero means nothing has been applied yet. Even a single play of zero length
    // then completes on its first Apply: -1 < 0 and 0 >= 0.
    e->lastTime = -1;
    e->mix = 1;
    return e;
}

// Follows previous but never next. SetCurrent depends on this: it can free an outgoing entry whose
// next is the very entry being promoted.
void DisposeEntry(TrackEntry* e)
{
    // Disposing an entry disposes the entry it mixes from first.
    while (e)
    {
        TrackEntry* previous = e->previous;
        Runtime_Free(e);
        e = previous;
    }
}

// An entry and every entry queued after it.
void DisposeQueue(TrackEntry* e)
{
    while (e)
    {
        TrackEntry* next = e->next;
        DisposeEntry(e);
        e = next;
    }
}

// Makes sure the slot exists and returns what it holds. With 1 track and index 3, the array grows
// to 4 slots, the old pointer is copied, and null is returned because slot 3 is new; the new slots
// must come zeroed from Runtime_NewArray. The index must not be negative, which the public callers
// check.
TrackEntry* ExpandToIndex(AnimationState* self, int index)
{
    if (index < self->tracksCount) return self->tracks[index];
    TrackEntry** tracks = Runtime_NewArray<TrackEntry*>(index + 1);
    if (self->tracksCount > 0)
        std::memcpy(tracks, self->tracks, sizeof(TrackEntry*) * (size_t)self->tracksCount);
    Runtime_Free(self->tracks);
    self->tracks = tracks;
    self->tracksCount = index + 1;
    return nullptr;
}

// Sends a notification to the entry's listener, then the state's; false when
// the track's entry changed meanwhile (the caller stops with that track).
bool Notify(AnimationState* self, int index, TrackEntry* entry, EventType type, Event* event, int loopCount)
{
    if (entry->listener)
    {
        entry->listener(self, index, type, event, loopCount);
        if (index >= self->tracksCount || self->tracks[index] != entry) return false;
    }
    if (self->listener)
    {
        self->listener(self, index, type, event, loopCount);
        if (index >= self->tracksCount || self->tracks[index] != entry) return false;
    }
    return true;
}

// Sends END for the outgoing entry, decides what the new one fades from, stores it, then sends
// START. The track takes ownership of the entry.
void SetCurrent(AnimationState* self, int index, TrackEntry* entry)
{
    TrackEntry* current = ExpandToIndex(self, index);
    if (current)
    {
        TrackEntry* previous = current->previous;
        // Detached so that freeing current later does not also free the older entry, which may be
        // kept as the source of the new fade.
        current->previous = nullptr;
        if (current->listener) current->listener(self, index, ANIMATION_END, nullptr, 0);
        if (self->listener) self->listener(self, index, ANIMATION_END, nullptr, 0);
        // A listener may have cleared or replaced the track.
        if (index < self->tracksCount && self->tracks[index] != current)
        {
            DisposeEntry(previous);
            current = nullptr;
            previous = nullptr;
        }
        else
        {
            entry->mixDuration = AnimationStateData_GetMix(self->data, current->animation, entry->animation);
            if (entry->mixDuration > 0)
            {
                entry->mixTime = 0;
                // A second switch while the first is less than half mixed keeps mixing from the older entry.
                if (previous && current->mixDuration > 0 && current->mixTime / current->mixDuration < 0.5f)
                {
                    // With 0.1 of a 0.4 fade done, 0.25 is below 0.5, so the older entry is still
                    // the dominant pose. It stays as the source and current is dropped.
                    entry->previous = previous;
                    previous = current;
                }
                else
                    entry->previous = current;
            }
            else
            {
                // No crossfade: the entry replaces the current one outright.
                DisposeEntry(previous);
                previous = current;
            }
            // By now previous names the one entry that is not kept, or null. A track therefore
            // never fades from more than one entry at a time.
            DisposeEntry(previous);
        }
    }
    else
        ExpandToIndex(self, index);
    self->tracks[index] = entry;
    if (entry->listener)
    {
        entry->listener(self, index, ANIMATION_START, nullptr, 0);
        if (index >= self->tracksCount || self->tracks[index] != entry) return;
    }
    if (self->listener) self->listener(self, index, ANIMATION_START, nullptr, 0);
}
} // namespace

// ---- state ----

AnimationState* AnimationState_Create(AnimationStateData* data)
{
    AnimationState* self = Runtime_New<AnimationState>();
    self->data = data;
    self->timeScale = 1;
    return self;
}

// Frees playing, fading and queued entries without sending END. The AnimationStateData is left
// alone.
void AnimationState_Dispose(AnimationState* self)
{
    if (self == nullptr) return;
    FiredEvents_Dispose(&self->events);
    for (int i = 0; i < self->tracksCount; ++i)
        DisposeQueue(self->tracks[i]);
    Runtime_Free(self->tracks);
    Runtime_Free(self);
}

void AnimationState_Update(AnimationState* self, float delta)
{
    delta *= self->timeScale;
    for (int i = 0; i < self->tracksCount; ++i)
    {
        TrackEntry* current = self->tracks[i];
        if (current == nullptr) continue;
        current->time += delta * current->timeScale;
        if (current->previous)
        {
            // The fade advances at the outgoing entry's speed, so slowing that entry also
            // lengthens the fade in real time.
            float previousDelta = delta * current->previous->timeScale;
            current->previous->time += previousDelta;
            current->mixTime += previousDelta;
        }
        TrackEntry* next = current->next;
        if (next)
        {
            // Once the current entry was applied past the delay, the surplus carries over as the
            // new start time. With a delay of 1.5 and a lastTime of 1.6 the next one starts at
            // 0.1; at 1.4 the result is negative and it waits. Since lastTime is not wrapped, this
            // also works behind a looping entry.
            next->time = current->lastTime - next->delay;
            if (next->time >= 0) SetCurrent(self, i, next);
        }
        else if (!current->loop && current->lastTime >= current->endTime)
            AnimationState_ClearTrack(self, i);
    }
}

// Poses the skeleton track by track in ascending order, so a higher track works on top of what
// lower ones set. Events are sent after the pose is applied, then completion, then lastTime moves
// on.
void AnimationState_Apply(AnimationState* self, Skeleton* skeleton)
{
    for (int i = 0; i < self->tracksCount; ++i)
    {
        TrackEntry* current = self->tracks[i];
        if (current == nullptr) continue;
        // The event list is shared by the tracks, so it is emptied before each one; otherwise a
        // track would send the events of the one before it.
        FiredEvents_Clear(&self->events);
        float time = current->time;
        if (!current->loop && time > current->endTime) time = current->endTime;
        TrackEntry* previous = current->previous;
        if (previous == nullptr)
        {
            if (current->mix == 1)
                Animation_Apply(current->animation, skeleton, current->lastTime, time, current->loop,
                                &self->events);
            else
                Animation_Mix(current->animation, skeleton, current->lastTime, time, current->loop,
                              &self->events, current->mix);
        }
        else
        {
            // A previous entry is only set when mixDuration is above zero, so the division holds.
            // For example, 0.1 of a 0.4 fade with mix 1 gives 0.25.
            float alpha = current->mixTime / current->mixDuration * current->mix;
            float previousTime = previous->time;
            if (!previous->loop && previousTime > previous->endTime) previousTime = previous->endTime;
            // The outgoing pose goes down first as the base to blend over. The null event list
            // keeps a fading animation from firing events.
            Animation_Apply(previous->animation, skeleton, previousTime, previousTime, previous->loop,
                            nullptr);
            if (alpha >= 1)
            {
                alpha = 1;
                DisposeEntry(current->previous);
                current->previous = nullptr;
            }
            Animation_Mix(current->animation, skeleton, current->lastTime, time, current->loop, &self->events,
                          alpha);
        }
        bool sameTrack = true;
        for (int e = 0; e < self->events.count && sameTrack; ++e)
            sameTrack = Notify(self, i, current, ANIMATION_EVENT, self->events.events[e], 0);
        // The entry may have been freed by the listener, so nothing of it is touched any more, not
        // even lastTime.
        if (!sameTrack) continue;
        // Completion: a loop's wrap, or reaching the end of a single play.
        bool complete;
        // With an endTime of 2, going from 1.9 to 2.1 compares 1.9 with 0.1 and so counts as a
        // wrap; the count below is then 1.
        if (current->loop)
            complete = current->endTime > 0 &&
                       std::fmod(current->lastTime, current->endTime) > std::fmod(time, current->endTime);
        else
            complete = current->lastTime < current->endTime && time >= current->endTime;
        if (complete)
        {
            // Whole loops played; a time no int counts the loops of (a script
            // may set any) gives 0.
            const double loops = current->endTime > 0 ? (double)time / current->endTime : 0.0;
            const int count = loops > -2147483649.0 && loops < 2147483648.0 ? (int)loops : 0;
            if (!Notify(self, i, current, ANIMATION_COMPLETE, nullptr, count)) continue;
        }
        // Stores the unclamped time. For a single play this ends at or past endTime, which stops a
        // second completion and lets Update clear the track.
        current->lastTime = current->time;
    }
}

void AnimationState_ClearTracks(AnimationState* self)
{
    for (int i = 0; i < self->tracksCount; ++i)
        AnimationState_ClearTrack(self, i);
    // The array itself stays allocated until ExpandToIndex replaces it or the state is disposed.
    self->tracksCount = 0;
}

void AnimationState_ClearTrack(AnimationState* self, int trackIndex)
{
    if (trackIndex < 0 || trackIndex >= self->tracksCount) return;
    TrackEntry* current = self->tracks[trackIndex];
    if (current == nullptr) return;
    // END goes out while the slot still holds the entry, so a listener can reach it through
    // AnimationState_GetCurrent.
    if (current->listener) current->listener(self, trackIndex, ANIMATION_END, nullptr, 0);
    if (self->listener) self->listener(self, trackIndex, ANIMATION_END, nullptr, 0);
    // A listener may have replaced or cleared the track already.
    if (trackIndex < self->tracksCount && self->tracks[trackIndex] == current)
        self->tracks[trackIndex] = nullptr;
    DisposeQueue(current);
}

// The returned entry belongs to the state and is freed when its track moves on, so it must not be
// kept beyond that. A null animation gives an entry with endTime 0.
TrackEntry* AnimationState_SetAnimation(AnimationState* self, int trackIndex, Animation* animation, int loop)
{
    if (trackIndex < 0) return nullptr;
    TrackEntry* current = ExpandToIndex(self, trackIndex);
    if (current)
    {
        // The queue goes before the switch, since SetCurrent frees or fades the outgoing entry
        // without looking at its next.
        DisposeQueue(current->next);
        current->next = nullptr;
    }
    TrackEntry* entry = NewEntry(self);
    entry->animation = animation;
    entry->loop = loop;
    entry->endTime = animation ? animation->duration : 0;
    SetCurrent(self, trackIndex, entry);
    return entry;
}

TrackEntry* AnimationState_SetAnimationByName(AnimationState* self, int trackIndex, const char* name,
                                              int loop)
{
    return AnimationState_SetAnimation(self, trackIndex,
                                       SkeletonData_FindAnimation(self->data->skeletonData, name), loop);
}

TrackEntry* AnimationState_AddAnimation(AnimationState* self, int trackIndex, Animation* animation, int loop,
                                        float delay)
{
    if (trackIndex < 0) return nullptr;
    TrackEntry* entry = NewEntry(self);
    entry->animation = animation;
    entry->loop = loop;
    entry->endTime = animation ? animation->duration : 0;
    TrackEntry* last = ExpandToIndex(self, trackIndex);
    if (last)
    {
        // Appends at the tail, so the delay counts from the entry queued just before, not from the
        // one now playing.
        while (last->next)
            last = last->next;
        last->next = entry;
    }
    else
        self->tracks[trackIndex] = entry;
    if (delay <= 0)
    {
        // With an endTime of 2 and a mix of 0.5, a delay of 0 becomes 1.5, so the fade ends as the
        // last entry does; a delay of -0.25 starts it earlier, at 1.25.
        if (last)
            delay += last->endTime - AnimationStateData_GetMix(self->data, last->animation, animation);
        else
            delay = 0;
    }
    entry->delay = delay;
    return entry;
}

TrackEntry* AnimationState_AddAnimationByName(AnimationState* self, int trackIndex, const char* name,
                                              int loop, float delay)
{
    return AnimationState_AddAnimation(
        self, trackIndex, SkeletonData_FindAnimation(self->data->skeletonData, name), loop, delay);
}

TrackEntry* AnimationState_GetCurrent(const AnimationState* self, int trackIndex)
{
    if (trackIndex < 0 || trackIndex >= self->tracksCount) return nullptr;
    return self->tracks[trackIndex];
}
