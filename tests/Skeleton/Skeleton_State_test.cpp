// Tracks and crossfades of the animation state, and the bounding-box polygons
// with their hit tests.
#include "Skeleton/Skeleton_AnimationState.h"
#include "Skeleton/Skeleton_Attachment.h"
#include "Skeleton/Skeleton_Runtime.h"
#include "Skeleton/Skeleton_Pose.h"
#include "Skeleton/Skeleton_Bounds.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
// One bone with a setup x of 0, one slot, and animations that hold the bone at
// a fixed x for a given duration.
struct Rig
{
    SkeletonData* data = SkeletonData_Create();
    Skeleton* skeleton = nullptr;
    AnimationStateData* stateData = nullptr;
    AnimationState* state = nullptr;

    Rig()
    {
        data->bones = Runtime_NewArray<BoneData*>(1);
        data->bones[0] = BoneData_Create("root", nullptr);
        data->bonesCount = 1;
        data->slots = Runtime_NewArray<SlotData*>(2);
        data->slots[data->slotsCount++] = SlotData_Create("a", data->bones[0]);
        data->slots[data->slotsCount++] = SlotData_Create("b", data->bones[0]);
        data->animations = Runtime_NewArray<Animation*>(4);
        Hold("a", 10, 1);
        Hold("b", 20, 1);
        Hold("c", 30, 1);
        Hold("long", 40, 2);
        skeleton = Skeleton_Create(data);
        stateData = AnimationStateData_Create(data);
        state = AnimationState_Create(stateData);
        state->listener = Listen;
        state->rendererObject = this;
    }
    ~Rig()
    {
        AnimationState_Dispose(state);
        AnimationStateData_Dispose(stateData);
        Skeleton_Dispose(skeleton);
        SkeletonData_Dispose(data);
    }
    void Hold(const char* name, float x, float duration)
    {
        Animation* a = Animation_Create(name, 1);
        a->duration = duration;
        BoneTimeline* t = TranslateTimeline_Create(2);
        t->boneIndex = 0;
        TranslateTimeline_SetFrame(t, 0, 0, x, 0);
        TranslateTimeline_SetFrame(t, 1, duration, x, 0);
        Animation_AddTimeline(a, &t->super.super);
        data->animations[data->animationsCount++] = a;
    }
    Animation* Find(const char* name) { return SkeletonData_FindAnimation(data, name); }
    // Updates and applies, from the setup pose.
    float Step(float delta)
    {
        AnimationState_Update(state, delta);
        Skeleton_SetToSetupPose(skeleton);
        AnimationState_Apply(state, skeleton);
        return skeleton->bones[0]->x;
    }
    static void Listen(AnimationState* state, int track, EventType type, Event*, int loops)
    {
        Rig* rig = static_cast<Rig*>(state->rendererObject);
        static const char* kNames[] = {"start", "end", "complete", "event"};
        rig->heard.push_back(std::to_string(track) + " " + kNames[type] +
                             (type == ANIMATION_COMPLETE ? " " + std::to_string(loops) : ""));
    }
    std::vector<std::string> heard;
};
} // namespace

TEST(AnimationState, ACrossfadeMixesByItsShareOfTheMixTime)
{
    Rig rig;
    AnimationStateData_SetMixByName(rig.stateData, "a", "b", 0.2f);
    AnimationStateData_SetMixByName(rig.stateData, "a", "nothing", 9); // unknown names change nothing
    EXPECT_EQ(AnimationStateData_GetMix(rig.stateData, rig.Find("a"), rig.Find("b")), 0.2f);
    EXPECT_EQ(AnimationStateData_GetMix(rig.stateData, rig.Find("b"), rig.Find("a")), 0.0f);
    AnimationState_SetAnimationByName(rig.state, 0, "a", 1);
    EXPECT_EQ(rig.Step(0.5f), 10.0f);
    TrackEntry* b = AnimationState_SetAnimationByName(rig.state, 0, "b", 1);
    ASSERT_NE(b->previous, nullptr);
    EXPECT_EQ(b->previous->animation, rig.Find("a"));
    EXPECT_NEAR(rig.Step(0.1f), 15.0f, 1e-4); // half-way: alpha 0.5
    EXPECT_NEAR(rig.Step(0.1f), 20.0f, 1e-4); // mixed in: the previous entry is gone
    EXPECT_EQ(b->previous, nullptr);
    EXPECT_EQ(rig.heard, (std::vector<std::string>{"0 start", "0 end", "0 start"}));
}

TEST(AnimationState, ASecondSwitchBeforeHalfMixedMixesFromTheOldest)
{
    Rig rig;
    rig.stateData->defaultMix = 1;
    AnimationState_SetAnimationByName(rig.state, 0, "a", 1);
    rig.Step(0.1f);
    AnimationState_SetAnimationByName(rig.state, 0, "b", 1);
    rig.Step(0.2f); // b is 20% mixed
    TrackEntry* c = AnimationState_SetAnimationByName(rig.state, 0, "c", 1);
    ASSERT_NE(c->previous, nullptr);
    EXPECT_EQ(c->previous->animation, rig.Find("a"));
    rig.Step(0.6f); // 60% mixed
    TrackEntry* a = AnimationState_SetAnimationByName(rig.state, 0, "a", 1);
    ASSERT_NE(a->previous, nullptr);
    EXPECT_EQ(a->previous->animation, rig.Find("c"));
}

TEST(AnimationState, EndsCompletionsAndTheQueue)
{
    Rig rig;
    // A single play ends once its last time reaches its end, and the next update clears it.
    AnimationState_SetAnimationByName(rig.state, 0, "a", 0);
    rig.Step(0.6f);
    rig.Step(0.6f); // 1.2 held at the end: complete once
    EXPECT_EQ(AnimationState_GetCurrent(rig.state, 0)->lastTime, 1.2f);
    rig.Step(0.1f);
    EXPECT_EQ(AnimationState_GetCurrent(rig.state, 0), nullptr);
    EXPECT_EQ(rig.heard, (std::vector<std::string>{"0 start", "0 complete 1", "0 end"}));

    // A loop from 0.9 to 1.1 completes with loop count 1.
    rig.heard.clear();
    AnimationState_SetAnimationByName(rig.state, 1, "b", 1);
    rig.Step(0.9f);
    rig.Step(0.2f);
    EXPECT_EQ(rig.heard, (std::vector<std::string>{"1 start", "1 complete 1"}));

    // Queued with delay 0 after a one-second animation and a 0.25 mix: starts at 0.75.
    rig.heard.clear();
    AnimationStateData_SetMixByName(rig.stateData, "a", "c", 0.25f);
    AnimationState_SetAnimationByName(rig.state, 2, "a", 0);
    TrackEntry* c = AnimationState_AddAnimationByName(rig.state, 2, "c", 0, 0);
    EXPECT_FLOAT_EQ(c->delay, 0.75f);
    rig.Step(0.5f);
    rig.Step(0.2f); // last time 0.5 → nothing yet
    EXPECT_NE(AnimationState_GetCurrent(rig.state, 2), c);
    rig.Step(0.1f); // last time 0.7
    EXPECT_NE(AnimationState_GetCurrent(rig.state, 2), c);
    rig.Step(0.1f); // last time 0.8 >= 0.75
    EXPECT_EQ(AnimationState_GetCurrent(rig.state, 2), c);
    EXPECT_NEAR(c->time, 0.05f, 1e-5);

    // Adding to an empty track makes the entry current at once, without a start.
    rig.heard.clear();
    AnimationState_AddAnimationByName(rig.state, 5, "long", 1, 0);
    EXPECT_NE(AnimationState_GetCurrent(rig.state, 5), nullptr);
    EXPECT_TRUE(rig.heard.empty());
    AnimationState_ClearTracks(rig.state);
    EXPECT_EQ(rig.state->tracksCount, 0);
    EXPECT_EQ(AnimationState_GetCurrent(rig.state, 5), nullptr);
}

namespace
{
Polygon* Square(float x0, float y0, float x1, float y1)
{
    Polygon* p = Polygon_Create(8);
    const float v[8] = {x0, y0, x1, y0, x1, y1, x0, y1};
    for (int i = 0; i < 8; ++i)
        p->vertices[i] = v[i];
    p->count = 8;
    return p;
}
} // namespace

TEST(SkeletonBounds, PolygonTests)
{
    Polygon* p = Square(0, 0, 10, 10);
    struct Case
    {
        float x, y;
        bool inside;
    } points[] = {{5, 5, true}, {0, 5, false}, {10, 5, true}, {-1, 5, false}, {5, 11, false}};
    for (const Case& c : points)
        EXPECT_EQ(Polygon_ContainsPoint(p, c.x, c.y), c.inside) << c.x << "," << c.y;
    EXPECT_FALSE(Polygon_IntersectsSegment(p, 2, 2, 8, 8));    // wholly inside
    EXPECT_TRUE(Polygon_IntersectsSegment(p, 5, 5, 15, 5));    // leaves through the right edge
    EXPECT_FALSE(Polygon_IntersectsSegment(p, 12, 0, 12, 10)); // beside it
    Polygon_Dispose(p);
}

TEST(SkeletonBounds, UpdateCollectsShownBoxesAndReusesPolygons)
{
    // The boxes below are laid out with y up; the engine's start-up turns y
    // down for the whole process, and other tests here may have run it.
    Bone_SetYDown(0);
    SkeletonData* data = SkeletonData_Create();
    data->bones = Runtime_NewArray<BoneData*>(1);
    data->bones[0] = BoneData_Create("root", nullptr);
    data->bonesCount = 1;
    data->slots = Runtime_NewArray<SlotData*>(3);
    for (const char* name : {"hidden", "box", "other"})
        data->slots[data->slotsCount++] = SlotData_Create(name, data->bones[0]);
    Skeleton* skeleton = Skeleton_Create(data);
    skeleton->x = 100;
    skeleton->y = 50;
    Skeleton_UpdateWorldTransform(skeleton);

    auto makeBox = [](int n)
    {
        BoundingBoxAttachment* box = BoundingBoxAttachment_Create("box");
        box->verticesCount = n;
        box->vertices = Runtime_NewArray<float>(n);
        const float square[8] = {0, 0, 10, 0, 10, 10, 0, 10};
        for (int i = 0; i < n; ++i)
            box->vertices[i] = i < 8 ? square[i] : 5;
        return box;
    };
    BoundingBoxAttachment* square = makeBox(8);
    BoundingBoxAttachment* other = makeBox(8);
    SkeletonBounds* bounds = SkeletonBounds_Create();
    SkeletonBounds_Update(bounds, skeleton, true);
    EXPECT_EQ(bounds->count, 0); // nothing shown: no polygons, the box inverted
    EXPECT_GT(bounds->minX, bounds->maxX);
    EXPECT_EQ(SkeletonBounds_ContainsPoint(bounds, 105, 55), nullptr);

    Slot_SetAttachment(skeleton->slots[1], &square->super);
    Slot_SetAttachment(skeleton->slots[2], &other->super);
    SkeletonBounds_Update(bounds, skeleton, true);
    ASSERT_EQ(bounds->count, 2);
    EXPECT_EQ(bounds->minX, 100.0f);
    EXPECT_EQ(bounds->maxY, 60.0f);
    EXPECT_EQ(SkeletonBounds_ContainsPoint(bounds, 105, 55), square);
    EXPECT_EQ(SkeletonBounds_IntersectsSegment(bounds, 105, 55, 200, 55), square);
    EXPECT_EQ(SkeletonBounds_IntersectsSegment(bounds, 102, 52, 108, 58), nullptr);
    EXPECT_TRUE(SkeletonBounds_AabbContainsPoint(bounds, 100, 60));
    EXPECT_TRUE(SkeletonBounds_AabbIntersectsSegment(bounds, 90, 55, 120, 56));
    EXPECT_FALSE(SkeletonBounds_AabbIntersectsSegment(bounds, 90, 40, 120, 45));
    Polygon* kept = bounds->polygons[0];

    // A bigger box in the second position replaces only that polygon.
    BoundingBoxAttachment* bigger = makeBox(12);
    Slot_SetAttachment(skeleton->slots[2], &bigger->super);
    SkeletonBounds_Update(bounds, skeleton, false);
    EXPECT_EQ(bounds->polygons[0], kept);
    EXPECT_EQ(bounds->polygons[1]->capacity, 12);
    EXPECT_EQ(SkeletonBounds_GetPolygon(bounds, bigger), bounds->polygons[1]);

    SkeletonBounds_Dispose(bounds);
    Skeleton_Dispose(skeleton);
    for (BoundingBoxAttachment* b : {square, other, bigger})
        Attachment_Dispose(&b->super);
    SkeletonData_Dispose(data);
}
