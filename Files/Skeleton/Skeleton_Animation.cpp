/*
 * Plays key-framed animation onto a skeleton and builds the timelines it plays. Animation_Mix
 * wraps the times of a looping animation, then sends each timeline through Timeline_Apply, which
 * picks an Apply function by the type in the timeline's head. That function finds the keys around
 * the time with Timeline_SearchFrame, eases between them where the kind has curves, and writes to
 * bones, slots or the draw order, or adds to a FiredEvents list. A timeline is created with a
 * fixed number of keys, filled by its SetFrame function in ascending time order, then given to an
 * Animation, which disposes of it.
 */
#include "Skeleton/Skeleton_Animation.h"
#include "Skeleton/Skeleton_Runtime.h"
#include "Skeleton/Skeleton_Pose.h"

#include <cmath>
#include <cstring>

// The event keeps a pointer to data but does not own it: Event_Dispose frees stringValue and the
// event itself, and leaves data alone.
Event* Event_Create(EventData* data)
{
    Event* self = Runtime_New<Event>();
    if (self != nullptr) self->data = data;
    return self;
}

void Event_Dispose(Event* self)
{
    if (self == nullptr) return;
    Runtime_Free(self->stringValue);
    Runtime_Free(self);
}

// Appends a borrowed pointer. A full array doubles (16, 32, 64 and so on); past the size limit, or
// when memory runs out, the event is not added and the list stays as it was.
void FiredEvents_Add(FiredEvents* self, Event* event)
{
    if (self->count == self->capacity)
    {
        if (self->capacity > (1 << 28)) return;
        int capacity = self->capacity ? self->capacity * 2 : 16;
        Event** events = Runtime_NewArray<Event*>(capacity);
        if (events == nullptr) return;
        if (self->count) std::memcpy(events, self->events, sizeof(Event*) * (size_t)self->count);
        // The old array is released only after its pointers are copied, so a failed allocation
        // above leaves the list usable.
        Runtime_Free(self->events);
        self->events = events;
        self->capacity = capacity;
    }
    self->events[self->count++] = event;
}

// Keeps the array and its capacity, so a list cleared between applications need not allocate again
// until it outgrows them.
void FiredEvents_Clear(FiredEvents* self)
{
    self->count = 0;
}

void FiredEvents_Dispose(FiredEvents* self)
{
    Runtime_Free(self->events);
    self->events = nullptr;
    self->count = self->capacity = 0;
}

namespace
{
// Brings an angle into -180..180. Values far outside first lose whole turns at
// once, so a huge or infinite angle cannot keep the loops turning.
float WrapAngle(float amount)
{
    // An infinity would never leave the loops below, so it goes back unchanged, as does a NaN.
    if (!std::isfinite(amount)) return amount;
    // At 1e10 a float's neighbours lie 1024 apart, so taking off 360 would round back to the same
    // value and the loop would not end. fmod removes the whole turns first.
    if (amount > 1e6f || amount < -1e6f) amount = std::fmod(amount, 360.0f);
    // 270 becomes -90 and -190 becomes 170, while exactly 180 or -180 stays as it is.
    while (amount > 180)
        amount -= 360;
    while (amount < -180)
        amount += 360;
    return amount;
}

float Clamp01(float percent)
{
    return percent < 0 ? 0 : (percent > 1 ? 1 : percent);
}

// Floats per key: the key time followed by its values. It must agree with the layout the SetFrame
// functions write, or Timeline_GetDuration reads a value as a time.
int StrideOf(int type)
{
    switch (type)
    {
        case TIMELINE_ROTATE:
            return 2;
        case TIMELINE_SCALE:
        case TIMELINE_TRANSLATE:
            return 3;
        case TIMELINE_COLOR:
            return 5;
        default:
            return 1;
    }
}

// Every timeline kind keeps its key times in frames; this reads them generically.
struct FramesView
{
    int count;
    const float* frames;
};

// The casts rely on each timeline struct having its Timeline head as the very first member,
// directly or through CurveTimeline. An unknown type gives an empty view, and so a duration of 0.
FramesView FramesOf(const Timeline* self)
{
    switch (self->type)
    {
        case TIMELINE_SCALE:
        case TIMELINE_ROTATE:
        case TIMELINE_TRANSLATE:
        {
            auto t = reinterpret_cast<const BoneTimeline*>(self);
            return {t->framesCount, t->frames};
        }
        case TIMELINE_COLOR:
        {
            auto t = reinterpret_cast<const ColorTimeline*>(self);
            return {t->framesCount, t->frames};
        }
        case TIMELINE_ATTACHMENT:
        {
            auto t = reinterpret_cast<const AttachmentTimeline*>(self);
            return {t->framesCount, t->frames};
        }
        case TIMELINE_EVENT:
        {
            auto t = reinterpret_cast<const EventTimeline*>(self);
            return {t->framesCount, t->frames};
        }
        case TIMELINE_DRAWORDER:
        {
            auto t = reinterpret_cast<const DrawOrderTimeline*>(self);
            return {t->framesCount, t->frames};
        }
        case TIMELINE_FFD:
        {
            auto t = reinterpret_cast<const FFDTimeline*>(self);
            return {t->framesCount, t->frames};
        }
    }
    return {0, nullptr};
}

// Percent of the way from the key before position f to the key at f, eased by
// the segment between them.
float FramePercent(const CurveTimeline* curves, const float* frames, int f, int step, float time)
{
    const float frameTime = frames[f];
    // With keys at times 1 and 3 and time 1.5, this is 1 - (-1.5 / -2) = 0.25. The divisor is not
    // zero because the callers have the earlier key at or before time and the key at f after it.
    const float percent = 1 - (time - frameTime) / (frames[f - step] - frameTime);
    // f / step is the number of the later key, and a segment is numbered by its earlier key, hence
    // the 1 taken off: f = 4 with step 2 is key 2, eased by segment 1.
    return CurveTimeline_GetCurvePercent(curves, f / step - 1, Clamp01(percent));
}

// Stores the type before it allocates, since Timeline_Dispose chooses what to free by it when
// creation fails. There is one segment between each two neighbouring keys, so 4 keys need 3 * 6 =
// 18 floats, and 0 or 1 key needs none.
bool InitCurves(CurveTimeline* self, int type, int frameCount)
{
    self->super.type = type;
    if (frameCount > 1)
    {
        self->curvesCount = (frameCount - 1) * CURVE_SEGMENT_SIZE;
        self->curves = Runtime_NewArray<float>(self->curvesCount);
        if (self->curves == nullptr) return false;
    }
    return true;
}

BoneTimeline* NewBoneTimeline(int type, int frameCount, int stride)
{
    // The upper limit keeps the products with the stride and with the 6 floats of a curve segment
    // inside an int.
    if (frameCount < 0 || frameCount > (1 << 26)) return nullptr;
    BoneTimeline* self = Runtime_New<BoneTimeline>();
    if (self == nullptr) return nullptr;
    self->framesCount = frameCount * stride;
    self->frames = Runtime_NewArray<float>(self->framesCount);
    // InitCurves stands first in the condition so that it runs even when frames is null; the
    // disposal below needs the type it sets.
    if (!InitCurves(&self->super, type, frameCount) || (frameCount > 0 && self->frames == nullptr))
    {
        Timeline_Dispose(&self->super.super);
        return nullptr;
    }
    return self;
}

// Turns the bone toward its setup rotation plus the keyed angle by the fraction alpha, starting
// from its present rotation and going the short way round. Before the first key the bone is left
// alone.
void ApplyRotate(const BoneTimeline* self, Skeleton* skeleton, float time, float alpha)
{
    const float* frames = self->frames;
    const int n = self->framesCount;
    // Written as a negated comparison so that a NaN time also returns here instead of reaching the
    // search.
    if (n < 2 || !(time >= frames[0])) return;
    Bone* bone = skeleton->bones[self->boneIndex];
    // From the last key on, its value is held. This also ensures the two keys that
    // Timeline_SearchFrame needs: with a single key, frames[0] is the last one and the function
    // ends here.
    if (time >= frames[n - 2])
    {
        float amount = WrapAngle(bone->data->rotation + frames[n - 1] - bone->rotation);
        bone->rotation += amount * alpha;
        return;
    }
    const int f = Timeline_SearchFrame(frames, n, time, 2);
    const float lastValue = frames[f - 1];
    const float percent = FramePercent(&self->super, frames, f, 2, time);
    // The step between the keys is wrapped too: from 170 to -170 the difference of -340 becomes
    // 20, so the bone passes through 180 rather than swinging back through 0.
    float amount = WrapAngle(frames[f + 1] - lastValue);
    amount = WrapAngle(bone->data->rotation + (lastValue + amount * percent) - bone->rotation);
    bone->rotation += amount * alpha;
}

// Both kinds share the layout time, x, y and differ only in the base value and the bone fields
// written. Scale keys add to the setup scale rather than multiply it: with a setup scale of 2, a
// key of 1.5 aims at 1 + 1.5 = 2.5. With alpha 1 the target is reached; a smaller alpha covers
// that fraction of the distance from the present value.
void ApplyTranslateOrScale(const BoneTimeline* self, Skeleton* skeleton, float time, float alpha)
{
    const float* frames = self->frames;
    const int n = self->framesCount;
    if (n < 3 || !(time >= frames[0])) return;
    Bone* bone = skeleton->bones[self->boneIndex];
    const bool scale = self->super.super.type == TIMELINE_SCALE;
    // A scale key of 1 means the setup scale; a translate key is added to the setup position.
    const float baseX = scale ? bone->data->scaleX - 1 : bone->data->x;
    const float baseY = scale ? bone->data->scaleY - 1 : bone->data->y;
    // References into the bone, so the assignments below change it directly.
    float& targetX = scale ? bone->scaleX : bone->x;
    float& targetY = scale ? bone->scaleY : bone->y;
    if (time >= frames[n - 3])
    {
        targetX += (baseX + frames[n - 2] - targetX) * alpha;
        targetY += (baseY + frames[n - 1] - targetY) * alpha;
        return;
    }
    const int f = Timeline_SearchFrame(frames, n, time, 3);
    const float lastX = frames[f - 2], lastY = frames[f - 1];
    const float percent = FramePercent(&self->super, frames, f, 3, time);
    targetX += (baseX + lastX + (frames[f + 1] - lastX) * percent - targetX) * alpha;
    targetY += (baseY + lastY + (frames[f + 2] - lastY) * percent - targetY) * alpha;
}

// Color keys are absolute: unlike the bone timelines, nothing from the setup pose is added to
// them.
void ApplyColor(const ColorTimeline* self, Skeleton* skeleton, float time, float alpha)
{
    const float* frames = self->frames;
    const int n = self->framesCount;
    if (n < 5 || !(time >= frames[0])) return;
    float r, g, b, a;
    if (time >= frames[n - 5])
    {
        r = frames[n - 4], g = frames[n - 3], b = frames[n - 2], a = frames[n - 1];
    }
    else
    {
        const int f = Timeline_SearchFrame(frames, n, time, 5);
        const float lastR = frames[f - 4], lastG = frames[f - 3], lastB = frames[f - 2],
                    lastA = frames[f - 1];
        const float percent = FramePercent(&self->super, frames, f, 5, time);
        r = lastR + (frames[f + 1] - lastR) * percent;
        g = lastG + (frames[f + 2] - lastG) * percent;
        b = lastB + (frames[f + 3] - lastB) * percent;
        a = lastA + (frames[f + 4] - lastA) * percent;
    }
    Slot* slot = skeleton->slots[self->slotIndex];
    // Below 1 the slot's present color is blended toward the key; from 1 upward the color is
    // simply replaced, which also keeps an alpha above 1 from overshooting.
    if (alpha < 1)
    {
        slot->r += (r - slot->r) * alpha;
        slot->g += (g - slot->g) * alpha;
        slot->b += (b - slot->b) * alpha;
        slot->a += (a - slot->a) * alpha;
    }
    else
    {
        slot->r = r, slot->g = g, slot->b = b, slot->a = a;
    }
}

// Index of the key frame in effect at time (stride 1); -1 before the first.
int KeyAt(const float* frames, int n, float time)
{
    if (n < 1 || !(time >= frames[0])) return -1;
    // Also covers a single key, for which the search below must not be called. With keys at 0, 1
    // and 3 and time 1.5, the search gives 2, the first later key, so key 1 is in effect.
    if (time >= frames[n - 1]) return n - 1;
    return Timeline_SearchFrame(frames, n, time, 1) - 1;
}

// Attachments switch at their key and are not blended, so alpha plays no part. A key without a
// name passes null to the slot instead of looking one up.
void ApplyAttachment(const AttachmentTimeline* self, Skeleton* skeleton, float time)
{
    const int frameIndex = KeyAt(self->frames, self->framesCount, time);
    if (frameIndex < 0) return;
    const char* name = self->attachmentNames[frameIndex];
    Slot_SetAttachment(skeleton->slots[self->slotIndex],
                       name ? Skeleton_GetAttachmentForSlotIndex(skeleton, self->slotIndex, name) : nullptr);
}

void ApplyDrawOrder(const DrawOrderTimeline* self, Skeleton* skeleton, float time)
{
    const int frameIndex = KeyAt(self->frames, self->framesCount, time);
    // The stored orders hold exactly slotsCount entries each, so a skeleton with another number of
    // slots is skipped rather than read or written past an array's end.
    if (frameIndex < 0 || self->slotsCount != skeleton->slotsCount || self->slotsCount == 0) return;
    // Each entry names the setup slot for that drawing position: an order of 2, 0, 1 puts setup
    // slot 2 at position 0.
    const int* order = self->drawOrders[frameIndex];
    if (order == nullptr)
        std::memcpy(skeleton->drawOrder, skeleton->slots, sizeof(Slot*) * (size_t)skeleton->slotsCount);
    else
        for (int i = 0; i < self->slotsCount; i++)
            skeleton->drawOrder[i] = skeleton->slots[order[i]];
}

// Writes the keyed vertices into the slot's own buffer, interpolated between two keys and blended
// by alpha. This happens only while the slot holds the very attachment the timeline was made for,
// compared by pointer.
void ApplyFFD(const FFDTimeline* self, Skeleton* skeleton, float time, float alpha)
{
    Slot* slot = skeleton->slots[self->slotIndex];
    if (slot->attachment != self->attachment) return;
    const float* frames = self->frames;
    const int n = self->framesCount;
    if (n < 1 || !(time >= frames[0]))
    {
        // Before the first key the slot is marked as having no vertices of its own; the buffer and
        // its capacity remain for later use.
        slot->attachmentVerticesCount = 0;
        return;
    }
    const int count = self->frameVerticesCount;
    // The capacity is kept apart from the count, so a buffer whose count was set to 0 is taken up
    // again without allocating. A larger one replaces it only once it has been obtained.
    if (slot->attachmentVerticesCount < count && slot->attachmentVerticesCapacity < count)
    {
        float* vertices = Runtime_NewArray<float>(count);
        if (vertices == nullptr)
        {
            slot->attachmentVerticesCount = 0;
            return;
        }
        Runtime_Free(slot->attachmentVertices);
        slot->attachmentVertices = vertices;
        slot->attachmentVerticesCapacity = count;
    }
    slot->attachmentVerticesCount = count;
    float* vertices = slot->attachmentVertices;
    if (time >= frames[n - 1])
    {
        const float* last = self->frameVertices[n - 1];
        if (alpha < 1)
            for (int i = 0; i < count; i++)
                vertices[i] += (last[i] - vertices[i]) * alpha;
        else if (count > 0)
            std::memcpy(vertices, last, sizeof(float) * (size_t)count);
        return;
    }
    const int f = Timeline_SearchFrame(frames, n, time, 1);
    const float* prev = self->frameVertices[f - 1];
    const float* next = self->frameVertices[f];
    const float percent = FramePercent(&self->super, frames, f, 1, time);
    for (int i = 0; i < count; i++)
    {
        const float value = prev[i] + (next[i] - prev[i]) * percent;
        if (alpha < 1)
            vertices[i] += (value - vertices[i]) * alpha;
        else
            vertices[i] = value;
    }
}

// Fires the frames after lastTime up to time; no wrapping.
void FireEvents(const EventTimeline* self, float lastTime, float time, FiredEvents* events)
{
    const float* frames = self->frames;
    const int n = self->framesCount;
    // The interval leaves out lastTime and includes time, so an event is not fired twice by
    // consecutive calls in which one call's time is the next one's lastTime. The caller must
    // ensure at least one key.
    if (lastTime >= frames[n - 1]) return;
    if (!(time >= frames[0])) return;
    int frameIndex = 0;
    if (lastTime >= frames[0])
    {
        // lastTime lies before the last key, so there are two keys or more.
        frameIndex = Timeline_SearchFrame(frames, n, lastTime, 1);
        const float frameTime = frames[frameIndex];
        while (frameIndex > 0 && frames[frameIndex - 1] == frameTime)
            frameIndex--;
    }
    // Keys sharing a time all fire, in stored order. With keys at 0, 0.5, 0.5 and 1, going from
    // 0.2 to 0.5 fires keys 1 and 2, and the next call from 0.5 starts at key 3.
    for (; frameIndex < n && time >= frames[frameIndex]; frameIndex++)
        FiredEvents_Add(events, self->events[frameIndex]);
}

void ApplyEvent(const EventTimeline* self, float lastTime, float time, FiredEvents* events)
{
    if (events == nullptr || self->framesCount < 1) return;
    if (lastTime > time)
    {
        // The animation looped: the rest of the loop first, then from its start.
        FireEvents(self, lastTime, 2147483648.0f, events);
        // A start of -1 lies before a key at time 0, which therefore fires again on each loop; a
        // start of 0 would count it as already passed.
        lastTime = -1;
    }
    FireEvents(self, lastTime, time, events);
}
} // namespace

// Only the first float of the segment is written, because CurveTimeline_GetCurvePercent returns on
// the marker before it reads the other five.
void CurveTimeline_SetLinear(CurveTimeline* self, int frameIndex)
{
    const int i = frameIndex * CURVE_SEGMENT_SIZE;
    if (frameIndex >= 0 && i < self->curvesCount) self->curves[i] = CURVE_LINEAR;
}

void CurveTimeline_SetStepped(CurveTimeline* self, int frameIndex)
{
    const int i = frameIndex * CURVE_SEGMENT_SIZE;
    if (frameIndex >= 0 && i < self->curvesCount) self->curves[i] = CURVE_STEPPED;
}

// Prepares a cubic Bezier from (0, 0) to (1, 1) with the control points (cx1, cy1) and (cx2, cy2),
// to be walked in ten equal parameter steps by addition alone. It stores the first, second and
// third differences for x and y in turn. For cx1 = 0.25 and cx2 = 0.75, t1x is 0.25 and t2x is
// -0.5, so c[0] = 0.075 + 0.0075 - 0.0005 = 0.082, the curve's x after one step.
void CurveTimeline_SetCurve(CurveTimeline* self, int frameIndex, float cx1, float cy1, float cx2, float cy2)
{
    const int i = frameIndex * CURVE_SEGMENT_SIZE;
    if (frameIndex < 0 || i >= self->curvesCount) return;
    const float t1x = cx2 - 2 * cx1, t1y = cy2 - 2 * cy1;
    const float t2x = (cx1 - cx2) * 3 + 1, t2y = (cy1 - cy2) * 3 + 1;
    float* c = self->curves + i;
    // This value shares its place with the linear and stepped markers. With cx1 and cx2 at zero or
    // above it is at least about 0.001, so it cannot be mistaken for either.
    c[0] = cx1 * 0.3f + t1x * 0.03f + t2x * 0.001f;
    c[1] = cy1 * 0.3f + t1y * 0.03f + t2y * 0.001f;
    c[2] = t1x * 0.06f + t2x * 0.006f;
    c[3] = t1y * 0.06f + t2y * 0.006f;
    c[4] = t2x * 0.006f;
    c[5] = t2y * 0.006f;
}

// Maps the time fraction to the eased fraction: unchanged for linear, 0 for stepped, which holds
// the earlier key until the next. For a curve it walks the points until x reaches percent and
// interpolates on that straight piece. An index without a segment counts as linear.
float CurveTimeline_GetCurvePercent(const CurveTimeline* self, int frameIndex, float percent)
{
    const int i = frameIndex * CURVE_SEGMENT_SIZE;
    if (frameIndex < 0 || i >= self->curvesCount) return percent;
    const float* c = self->curves + i;
    float dfx = c[0];
    if (dfx == CURVE_LINEAR) return percent;
    if (dfx == CURVE_STEPPED) return 0;
    float dfy = c[1], ddfx = c[2], ddfy = c[3];
    const float dddfx = c[4], dddfy = c[5];
    float x = dfx, y = dfy;
    // Tests the points after steps 1 to 9; the tenth is the fixed end point handled after the
    // loop.
    for (int left = 8;; left--)
    {
        if (x >= percent)
        {
            // dfx and dfy still hold the step that led to this point, so subtracting them gives
            // the point before it, which is (0, 0) for the first.
            const float lastX = x - dfx, lastY = y - dfy;
            return lastY + (y - lastY) * (percent - lastX) / (x - lastX);
        }
        if (left == 0) break;
        // The order matters: each difference is advanced by the one above it before that one
        // changes itself, and the point moves last.
        dfx += ddfx, dfy += ddfy;
        ddfx += dddfx, ddfy += dddfy;
        x += dfx, y += dfy;
    }
    return y + (1 - y) * (percent - x) / (1 - x); // the last point is (1, 1)
}

// Binary search over keys sorted by time, returning a float position rather than a key number. The
// last key is taken to be later than time without being tested, so callers deal with times at or
// past it first. For keys 0, 1, 2, 3 with step 1 and time 1.5, the range 0..2 shrinks to 0..1,
// then to 1..1, giving 2.
int Timeline_SearchFrame(const float* frames, int framesCount, float time, int step)
{
    int low = 0, high = framesCount / step - 2;
    if (high <= 0) return step;
    int current = high / 2;
    for (;;)
    {
        // A key exactly at time counts as passed, so the result is strictly later and the key
        // before it is the one in effect.
        if (frames[(current + 1) * step] <= time)
            low = current + 1;
        else
            high = current;
        if (low == high) return (low + 1) * step;
        current = (low + high) / 2;
    }
}

// Only event timelines use lastTime and events; attachment, draw order and event timelines ignore
// alpha. An unknown type does nothing.
void Timeline_Apply(const Timeline* self, Skeleton* skeleton, float lastTime, float time, FiredEvents* events,
                    float alpha)
{
    switch (self->type)
    {
        case TIMELINE_ROTATE:
            ApplyRotate(reinterpret_cast<const BoneTimeline*>(self), skeleton, time, alpha);
            break;
        case TIMELINE_SCALE:
        case TIMELINE_TRANSLATE:
            ApplyTranslateOrScale(reinterpret_cast<const BoneTimeline*>(self), skeleton, time, alpha);
            break;
        case TIMELINE_COLOR:
            ApplyColor(reinterpret_cast<const ColorTimeline*>(self), skeleton, time, alpha);
            break;
        case TIMELINE_ATTACHMENT:
            ApplyAttachment(reinterpret_cast<const AttachmentTimeline*>(self), skeleton, time);
            break;
        case TIMELINE_EVENT:
            ApplyEvent(reinterpret_cast<const EventTimeline*>(self), lastTime, time, events);
            break;
        case TIMELINE_DRAWORDER:
            ApplyDrawOrder(reinterpret_cast<const DrawOrderTimeline*>(self), skeleton, time);
            break;
        case TIMELINE_FFD:
            ApplyFFD(reinterpret_cast<const FFDTimeline*>(self), skeleton, time, alpha);
            break;
    }
}

float Timeline_GetDuration(const Timeline* self)
{
    FramesView view = FramesOf(self);
    const int stride = StrideOf(self->type);
    // Steps back one whole key from the end: a rotate timeline with 3 keys has 6 floats, and its
    // last time is at position 4.
    return view.count >= stride ? view.frames[view.count - stride] : 0;
}

// Also serves the create functions when an allocation fails, so the arrays of per-frame pointers
// are tested before they are walked. What those pointers own goes before the arrays that hold
// them.
void Timeline_Dispose(Timeline* self)
{
    if (self == nullptr) return;
    switch (self->type)
    {
        case TIMELINE_SCALE:
        case TIMELINE_ROTATE:
        case TIMELINE_TRANSLATE:
        {
            auto t = reinterpret_cast<BoneTimeline*>(self);
            Runtime_Free(t->super.curves);
            Runtime_Free(t->frames);
            break;
        }
        case TIMELINE_COLOR:
        {
            auto t = reinterpret_cast<ColorTimeline*>(self);
            Runtime_Free(t->super.curves);
            Runtime_Free(t->frames);
            break;
        }
        case TIMELINE_ATTACHMENT:
        {
            auto t = reinterpret_cast<AttachmentTimeline*>(self);
            if (t->attachmentNames)
                for (int i = 0; i < t->framesCount; i++)
                    Runtime_Free(t->attachmentNames[i]);
            Runtime_Free(t->attachmentNames);
            Runtime_Free(t->frames);
            break;
        }
        case TIMELINE_EVENT:
        {
            auto t = reinterpret_cast<EventTimeline*>(self);
            if (t->events)
                for (int i = 0; i < t->framesCount; i++)
                    Event_Dispose(t->events[i]);
            Runtime_Free(t->events);
            Runtime_Free(t->frames);
            break;
        }
        case TIMELINE_DRAWORDER:
        {
            auto t = reinterpret_cast<DrawOrderTimeline*>(self);
            if (t->drawOrders)
                for (int i = 0; i < t->framesCount; i++)
                    Runtime_Free(t->drawOrders[i]);
            Runtime_Free(t->drawOrders);
            Runtime_Free(t->frames);
            break;
        }
        case TIMELINE_FFD:
        {
            // The attachment is not freed here, as the timeline only borrows it.
            auto t = reinterpret_cast<FFDTimeline*>(self);
            if (t->frameVertices)
                for (int i = 0; i < t->framesCount; i++)
                    Runtime_Free(t->frameVertices[i]);
            Runtime_Free(t->frameVertices);
            Runtime_Free(t->super.curves);
            Runtime_Free(t->frames);
            break;
        }
    }
    Runtime_Free(self);
}

BoneTimeline* RotateTimeline_Create(int frameCount)
{
    return NewBoneTimeline(TIMELINE_ROTATE, frameCount, 2);
}

// Like the other SetFrame functions, this does not check frameIndex, which must lie from 0 to one
// less than the frameCount given at creation.
void RotateTimeline_SetFrame(BoneTimeline* self, int frameIndex, float time, float angle)
{
    const int i = frameIndex * 2;
    self->frames[i] = time;
    self->frames[i + 1] = angle;
}

BoneTimeline* TranslateTimeline_Create(int frameCount)
{
    return NewBoneTimeline(TIMELINE_TRANSLATE, frameCount, 3);
}

void TranslateTimeline_SetFrame(BoneTimeline* self, int frameIndex, float time, float x, float y)
{
    const int i = frameIndex * 3;
    self->frames[i] = time;
    self->frames[i + 1] = x;
    self->frames[i + 2] = y;
}

BoneTimeline* ScaleTimeline_Create(int frameCount)
{
    return NewBoneTimeline(TIMELINE_SCALE, frameCount, 3);
}

void ScaleTimeline_SetFrame(BoneTimeline* self, int frameIndex, float time, float x, float y)
{
    // Scale keys have the same three-float layout; only the type set at creation makes their
    // values act as scales.
    TranslateTimeline_SetFrame(self, frameIndex, time, x, y);
}

ColorTimeline* ColorTimeline_Create(int frameCount)
{
    if (frameCount < 0 || frameCount > (1 << 26)) return nullptr;
    ColorTimeline* self = Runtime_New<ColorTimeline>();
    if (self == nullptr) return nullptr;
    self->framesCount = frameCount * 5;
    self->frames = Runtime_NewArray<float>(self->framesCount);
    if (!InitCurves(&self->super, TIMELINE_COLOR, frameCount) || (frameCount > 0 && self->frames == nullptr))
    {
        Timeline_Dispose(&self->super.super);
        return nullptr;
    }
    return self;
}

void ColorTimeline_SetFrame(ColorTimeline* self, int frameIndex, float time, float r, float g, float b,
                            float a)
{
    float* f = self->frames + frameIndex * 5;
    f[0] = time, f[1] = r, f[2] = g, f[3] = b, f[4] = a;
}

namespace
{
// A stride-1 timeline with one extra array of per-frame pointers.
template <typename T, typename P> T* NewKeyTimeline(int type, int frameCount, P** T::*extra)
{
    if (frameCount < 0 || frameCount > (1 << 26)) return nullptr;
    T* self = Runtime_New<T>();
    if (self == nullptr) return nullptr;
    // Set before the arrays are allocated, so that Timeline_Dispose takes the right case if one of
    // them fails.
    self->super.type = type;
    self->framesCount = frameCount;
    self->frames = Runtime_NewArray<float>(frameCount);
    self->*extra = Runtime_NewArray<P*>(frameCount);
    if (frameCount > 0 && (self->frames == nullptr || self->*extra == nullptr))
    {
        Timeline_Dispose(&self->super);
        return nullptr;
    }
    return self;
}
} // namespace

AttachmentTimeline* AttachmentTimeline_Create(int frameCount)
{
    return NewKeyTimeline<AttachmentTimeline, char>(TIMELINE_ATTACHMENT, frameCount,
                                                    &AttachmentTimeline::attachmentNames);
}

void AttachmentTimeline_SetFrame(AttachmentTimeline* self, int frameIndex, float time,
                                 const char* attachmentName)
{
    self->frames[frameIndex] = time;
    // The old name is released before the new one is copied, so attachmentName must not be the
    // string already stored in this frame.
    Runtime_Free(self->attachmentNames[frameIndex]);
    self->attachmentNames[frameIndex] = Runtime_CopyString(attachmentName);
}

EventTimeline* EventTimeline_Create(int frameCount)
{
    return NewKeyTimeline<EventTimeline, Event>(TIMELINE_EVENT, frameCount, &EventTimeline::events);
}

void EventTimeline_SetFrame(EventTimeline* self, int frameIndex, float time, Event* event)
{
    self->frames[frameIndex] = time;
    // Replacing a key disposes of the event it held, so the event passed in must not be that same
    // one.
    Event_Dispose(self->events[frameIndex]);
    self->events[frameIndex] = event;
}

DrawOrderTimeline* DrawOrderTimeline_Create(int frameCount, int slotsCount)
{
    DrawOrderTimeline* self = NewKeyTimeline<DrawOrderTimeline, int>(TIMELINE_DRAWORDER, frameCount,
                                                                     &DrawOrderTimeline::drawOrders);
    if (self != nullptr) self->slotsCount = slotsCount;
    return self;
}

void DrawOrderTimeline_SetFrame(DrawOrderTimeline* self, int frameIndex, float time, const int* drawOrder)
{
    self->frames[frameIndex] = time;
    Runtime_Free(self->drawOrders[frameIndex]);
    // Cleared at once, so that a null order or a failed copy leaves the frame meaning the setup
    // order instead of pointing at freed memory.
    self->drawOrders[frameIndex] = nullptr;
    if (drawOrder == nullptr || self->slotsCount <= 0) return;
    int* copy = Runtime_NewArray<int>(self->slotsCount);
    if (copy == nullptr) return;
    std::memcpy(copy, drawOrder, sizeof(int) * (size_t)self->slotsCount);
    self->drawOrders[frameIndex] = copy;
}

FFDTimeline* FFDTimeline_Create(int frameCount, int frameVerticesCount)
{
    if (frameCount < 0 || frameCount > (1 << 26) || frameVerticesCount < 0) return nullptr;
    FFDTimeline* self = Runtime_New<FFDTimeline>();
    if (self == nullptr) return nullptr;
    self->framesCount = frameCount;
    self->frames = Runtime_NewArray<float>(frameCount);
    self->frameVertices = Runtime_NewArray<float*>(frameCount);
    self->frameVerticesCount = frameVerticesCount;
    if (!InitCurves(&self->super, TIMELINE_FFD, frameCount) ||
        (frameCount > 0 && (self->frames == nullptr || self->frameVertices == nullptr)))
    {
        Timeline_Dispose(&self->super.super);
        return nullptr;
    }
    return self;
}

void FFDTimeline_SetFrame(FFDTimeline* self, int frameIndex, float time, const float* vertices)
{
    self->frames[frameIndex] = time;
    Runtime_Free(self->frameVertices[frameIndex]);
    // A frame is always frameVerticesCount floats, so application never reads past one.
    float* copy = static_cast<float*>(Runtime_Calloc((size_t)self->frameVerticesCount + 1, sizeof(float)));
    // The buffer starts out zeroed, so a frame given no vertices holds zeros. The extra float in
    // its size keeps the request above zero when frameVerticesCount is 0.
    if (copy != nullptr && vertices != nullptr && self->frameVerticesCount > 0)
        std::memcpy(copy, vertices, sizeof(float) * (size_t)self->frameVerticesCount);
    self->frameVertices[frameIndex] = copy;
}

Animation* Animation_Create(const char* name, int capacity)
{
    Animation* self = Runtime_New<Animation>();
    if (self == nullptr) return nullptr;
    self->name = Runtime_CopyString(name);
    self->timelines = Runtime_NewArray<Timeline*>(capacity);
    // Without the array the capacity is recorded as 0, so Animation_AddTimeline refuses each
    // timeline instead of writing through null.
    self->timelinesCapacity = self->timelines ? capacity : 0;
    return self;
}

// Ownership passes even on failure, so the caller must not use or dispose of a timeline after a
// refusal. The animation's duration is not changed by adding one.
bool Animation_AddTimeline(Animation* self, Timeline* timeline)
{
    if (timeline == nullptr) return false;
    if (self->timelinesCount >= self->timelinesCapacity)
    {
        Timeline_Dispose(timeline);
        return false;
    }
    self->timelines[self->timelinesCount++] = timeline;
    return true;
}

void Animation_Dispose(Animation* self)
{
    if (self == nullptr) return;
    for (int i = 0; i < self->timelinesCount; i++)
        Timeline_Dispose(self->timelines[i]);
    Runtime_Free(self->timelines);
    Runtime_Free(self->name);
    Runtime_Free(self);
}

void Animation_Apply(const Animation* self, Skeleton* skeleton, float lastTime, float time, int loop,
                     FiredEvents* events)
{
    Animation_Mix(self, skeleton, lastTime, time, loop, events, 1);
}

// Timelines run in the order they were added, each working on what the earlier ones left. That
// matters for ApplyFFD, which tests the slot's attachment at the moment it runs. Fired events are
// added to whatever the list already holds.
void Animation_Mix(const Animation* self, Skeleton* skeleton, float lastTime, float time, int loop,
                   FiredEvents* events, float alpha)
{
    // A duration of 0 would make fmod return NaN, so such an animation is not wrapped.
    if (loop && self->duration != 0)
    {
        time = std::fmod(time, self->duration);
        // Both times are wrapped separately, and that is how ApplyEvent notices a loop: with
        // duration 2, going from 1.9 to 2.1 becomes 1.9 and about 0.1, so lastTime is greater than
        // time.
        lastTime = std::fmod(lastTime, self->duration);
    }
    for (int i = 0; i < self->timelinesCount; i++)
        Timeline_Apply(self->timelines[i], skeleton, lastTime, time, events, alpha);
}
