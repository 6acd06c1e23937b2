// Animations: named sets of timelines, each a sorted list of key frames for
// one property of a bone or slot, the draw order or events.
#pragma once
#include "Skeleton/Skeleton_Data.h"

struct Skeleton;

struct Event
{
    EventData* data;
    int intValue;
    float floatValue;
    char* stringValue;
};

Event* Event_Create(EventData* data);
void Event_Dispose(Event* self);

// The events one application fires, borrowed from their timelines. It grows as
// events are added, so no application loses one.
struct FiredEvents
{
    Event** events;
    int count;
    int capacity;
};

void FiredEvents_Add(FiredEvents* self, Event* event);
void FiredEvents_Clear(FiredEvents* self);
void FiredEvents_Dispose(FiredEvents* self); // frees the array, not the events

enum TimelineType
{
    TIMELINE_SCALE = 0,
    TIMELINE_ROTATE = 1,
    TIMELINE_TRANSLATE = 2,
    TIMELINE_COLOR = 3,
    TIMELINE_ATTACHMENT = 4,
    TIMELINE_EVENT = 5,
    TIMELINE_DRAWORDER = 6,
    TIMELINE_FFD = 7
};

// The head of every timeline.
struct Timeline
{
    int type;
};

void Timeline_Apply(const Timeline* self, Skeleton* skeleton, float lastTime, float time, FiredEvents* events,
                    float alpha);
void Timeline_Dispose(Timeline* self);
// Time of the timeline's last key frame, 0 without frames.
float Timeline_GetDuration(const Timeline* self);

// Six floats per segment between key frames; the first marks the kind.
constexpr float CURVE_LINEAR = 0;
constexpr float CURVE_STEPPED = -1;
constexpr int CURVE_SEGMENT_SIZE = 6;

struct CurveTimeline
{
    Timeline super;
    int curvesCount; // floats
    float* curves;
};

// Segment setters for the segment after frameIndex; a frame with no segment
// after it (the last) is left alone.
void CurveTimeline_SetLinear(CurveTimeline* self, int frameIndex);
void CurveTimeline_SetStepped(CurveTimeline* self, int frameIndex);
void CurveTimeline_SetCurve(CurveTimeline* self, int frameIndex, float cx1, float cy1, float cx2, float cy2);
float CurveTimeline_GetCurvePercent(const CurveTimeline* self, int frameIndex, float percent);

// Position of the first key frame later than time in frames (framesCount
// floats, a key time every step floats); callers ensure two frames or more.
int Timeline_SearchFrame(const float* frames, int framesCount, float time, int step);

// Rotate (time, angle), translate and scale (time, x, y), for one bone.
struct BoneTimeline
{
    CurveTimeline super;
    int framesCount; // floats
    float* frames;
    int boneIndex;
};

BoneTimeline* RotateTimeline_Create(int frameCount);
void RotateTimeline_SetFrame(BoneTimeline* self, int frameIndex, float time, float angle);
BoneTimeline* TranslateTimeline_Create(int frameCount);
void TranslateTimeline_SetFrame(BoneTimeline* self, int frameIndex, float time, float x, float y);
BoneTimeline* ScaleTimeline_Create(int frameCount);
void ScaleTimeline_SetFrame(BoneTimeline* self, int frameIndex, float time, float x, float y);

struct ColorTimeline
{
    CurveTimeline super;
    int framesCount; // floats: time, r, g, b, a
    float* frames;
    int slotIndex;
};

ColorTimeline* ColorTimeline_Create(int frameCount);
void ColorTimeline_SetFrame(ColorTimeline* self, int frameIndex, float time, float r, float g, float b,
                            float a);

struct AttachmentTimeline
{
    Timeline super;
    int framesCount;
    float* frames;
    int slotIndex;
    char** attachmentNames; // per frame, or none
};

AttachmentTimeline* AttachmentTimeline_Create(int frameCount);
void AttachmentTimeline_SetFrame(AttachmentTimeline* self, int frameIndex, float time,
                                 const char* attachmentName);

struct EventTimeline
{
    Timeline super;
    int framesCount;
    float* frames;
    Event** events; // owned
};

EventTimeline* EventTimeline_Create(int frameCount);
// Takes the event over.
void EventTimeline_SetFrame(EventTimeline* self, int frameIndex, float time, Event* event);

struct DrawOrderTimeline
{
    Timeline super;
    int framesCount;
    float* frames;
    int** drawOrders; // per frame slotsCount setup indices, or none for the setup order
    int slotsCount;
};

DrawOrderTimeline* DrawOrderTimeline_Create(int frameCount, int slotsCount);
// Copies drawOrder (slotsCount setup indices, each a valid slot index) or none.
void DrawOrderTimeline_SetFrame(DrawOrderTimeline* self, int frameIndex, float time, const int* drawOrder);

struct FFDTimeline
{
    CurveTimeline super;
    int framesCount;
    float* frames;
    int frameVerticesCount;
    float** frameVertices;
    int slotIndex;
    Attachment* attachment; // borrowed
};

FFDTimeline* FFDTimeline_Create(int frameCount, int frameVerticesCount);
void FFDTimeline_SetFrame(FFDTimeline* self, int frameIndex, float time, const float* vertices);

struct Animation
{
    char* name;
    float duration;
    int timelinesCount;
    Timeline** timelines;
    int timelinesCapacity;
};

// An animation with room for capacity timelines and none yet.
Animation* Animation_Create(const char* name, int capacity);
// Takes the timeline over; false (the timeline disposed) when there is no room.
bool Animation_AddTimeline(Animation* self, Timeline* timeline);
void Animation_Dispose(Animation* self);
// Applies every timeline with alpha 1; a looping animation wraps both times.
void Animation_Apply(const Animation* self, Skeleton* skeleton, float lastTime, float time, int loop,
                     FiredEvents* events);
void Animation_Mix(const Animation* self, Skeleton* skeleton, float lastTime, float time, int loop,
                   FiredEvents* events, float alpha);
