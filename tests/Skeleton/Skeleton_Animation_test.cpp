// Timelines built in code and applied to a one-bone skeleton: interpolation,
// curves, angle wrapping, events across a loop, draw order and deform.
#include "Skeleton/Skeleton_Animation.h"
#include "Skeleton/Skeleton_Attachment.h"
#include "Skeleton/Skeleton_Runtime.h"
#include "Skeleton/Skeleton_Pose.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace
{
// Allowed error for angles, which pass through interpolation and wrapping and need not come out
// exact.
constexpr float kTolerance = 1e-4f;

// One bone (setup x 1, rotation 0, scale 2) and three slots on it.
struct Rig
{
    // The data is created first and filled in the constructor; the skeleton is then built from it,
    // so bones and slots have to be in place before Skeleton_Create.
    SkeletonData* data = SkeletonData_Create();
    Skeleton* skeleton = nullptr;

    Rig()
    {
        data->bones = Runtime_NewArray<BoneData*>(1);
        data->bones[0] = BoneData_Create("root", nullptr);
        data->bones[0]->x = 1;
        data->bones[0]->scaleX = 2;
        data->bonesCount = 1;
        data->slots = Runtime_NewArray<SlotData*>(3);
        // The count serves as the next free index, so it is right after every slot added.
        for (const char* name : {"a", "b", "c"})
            data->slots[data->slotsCount++] = SlotData_Create(name, data->bones[0]);
        skeleton = Skeleton_Create(data);
    }
    ~Rig()
    {
        // The skeleton goes first, because it was built on the data.
        Skeleton_Dispose(skeleton);
        SkeletonData_Dispose(data);
    }
    Bone* Root() { return skeleton->bones[0]; }
};

void Apply(const Timeline* timeline, Skeleton* skeleton, float time, float alpha = 1)
{
    // Timelines are applied on their own here, without an animation, a last time that matters or
    // an event list. Alpha 1 goes all the way to the timeline's value.
    Timeline_Apply(timeline, skeleton, -1, time, nullptr, alpha);
}

TEST(SkeletonAnimation, RotationTakesTheShortWayRound)
{
    Rig rig;
    BoneTimeline* rotate = RotateTimeline_Create(2);
    RotateTimeline_SetFrame(rotate, 0, 0, 350);
    RotateTimeline_SetFrame(rotate, 1, 1, 10);
    struct Case
    {
        // From 350 to 10 the plain difference is -340, which wraps to +20. At 0.25 the angle is
        // 350 + 5 = 355, or -5; at 0.75 it is 365, or 5. Before the first key the bone is left
        // alone, and after the last key its value holds.
        float time, rotation;
    } cases[] = {{-0.5f, 0}, {0, -10}, {0.25f, -5}, {0.75f, 5}, {1, 10}, {3, 10}};
    for (const Case& c : cases)
    {
        // Applying turns the bone from its present rotation, so every case has to start from 0.
        rig.Root()->rotation = 0;
        Apply(&rotate->super.super, rig.skeleton, c.time);
        EXPECT_NEAR(rig.Root()->rotation, c.rotation, kTolerance) << c.time;
    }
    // Half way in with alpha 0.5 from a bone at 0: half of -5.
    rig.Root()->rotation = 0;
    Apply(&rotate->super.super, rig.skeleton, 0.25f, 0.5f);
    EXPECT_NEAR(rig.Root()->rotation, -2.5f, kTolerance);
    // Far-off angles are wrapped without turning forever.
    RotateTimeline_SetFrame(rotate, 1, 1, 1e30f);
    // Taking 360 from a float of 1e30 leaves it unchanged, so wrapping by repeated subtraction
    // would never end. Only the return of the call matters here and for infinity below; the
    // resulting angle is not checked.
    Apply(&rotate->super.super, rig.skeleton, 2);
    RotateTimeline_SetFrame(rotate, 1, 1, std::numeric_limits<float>::infinity());
    Apply(&rotate->super.super, rig.skeleton, 2);
    Timeline_Dispose(&rotate->super.super);
}

TEST(SkeletonAnimation, TranslateAndScaleAreRelativeToTheSetupPose)
{
    Rig rig;
    BoneTimeline* translate = TranslateTimeline_Create(3);
    TranslateTimeline_SetFrame(translate, 0, 0, 0, 0);
    TranslateTimeline_SetFrame(translate, 1, 1, 10, -4);
    TranslateTimeline_SetFrame(translate, 2, 2, 10, 6);
    // The curve belongs to the segment that starts at its frame, so this affects the way from key
    // 1 to key 2 and leaves the first segment linear.
    CurveTimeline_SetStepped(&translate->super, 1);
    Apply(&translate->super.super, rig.skeleton, 0.5f);
    // Halfway to the second key the offset is (5, -2), and it is added to the setup position,
    // whose x is 1.
    EXPECT_FLOAT_EQ(rig.Root()->x, 1 + 5);
    EXPECT_FLOAT_EQ(rig.Root()->y, -2);
    // The stepped segment holds the earlier key until the next key's time.
    Apply(&translate->super.super, rig.skeleton, 1.99f);
    EXPECT_FLOAT_EQ(rig.Root()->y, -4);
    Apply(&translate->super.super, rig.skeleton, 2);
    EXPECT_FLOAT_EQ(rig.Root()->y, 6);
    // A stepped segment reports no progress however close the time is to the next key.
    EXPECT_FLOAT_EQ(CurveTimeline_GetCurvePercent(&translate->super, 1, 0.99f), 0);

    BoneTimeline* scale = ScaleTimeline_Create(1);
    ScaleTimeline_SetFrame(scale, 0, 0, 1, 3);
    // The time is past the only key, so that key's value applies. Scale keys multiply the setup
    // scale: 2 times 1 for x.
    Apply(&scale->super.super, rig.skeleton, 5);
    EXPECT_FLOAT_EQ(rig.Root()->scaleX, 2); // a key of 1 is the setup scale
    EXPECT_FLOAT_EQ(rig.Root()->scaleY, 3);
    Timeline_Dispose(&translate->super.super);
    Timeline_Dispose(&scale->super.super);
}

TEST(SkeletonAnimation, BezierCurves)
{
    BoneTimeline* timeline = RotateTimeline_Create(2);
    CurveTimeline* curve = &timeline->super;
    // With control points at (0, 0) and (1, 1) the curve is a straight line, so the result should
    // equal the input within the tolerance.
    CurveTimeline_SetCurve(curve, 0, 0, 0, 1, 1);
    for (float p : {0.0f, 0.1f, 0.33f, 0.5f, 0.8f, 1.0f})
        EXPECT_NEAR(CurveTimeline_GetCurvePercent(curve, 0, p), p, 0.02f) << p;
    // Ease in and out: symmetric about the middle, slow at the ends.
    CurveTimeline_SetCurve(curve, 0, 0.5f, 0, 0.5f, 1);
    EXPECT_NEAR(CurveTimeline_GetCurvePercent(curve, 0, 0.5f), 0.5f, 0.01f);
    EXPECT_LT(CurveTimeline_GetCurvePercent(curve, 0, 0.2f), 0.15f);
    EXPECT_GT(CurveTimeline_GetCurvePercent(curve, 0, 0.8f), 0.85f);
    CurveTimeline_SetLinear(curve, 0);
    EXPECT_FLOAT_EQ(CurveTimeline_GetCurvePercent(curve, 0, 0.3f), 0.3f);
    // The last frame has no segment after it: setting one changes nothing.
    CurveTimeline_SetStepped(curve, 1);
    // Frame 5 is beyond the two frames of this timeline and has to be ignored in the same way; the
    // first segment is still linear.
    CurveTimeline_SetCurve(curve, 5, 1, 1, 1, 1);
    EXPECT_FLOAT_EQ(CurveTimeline_GetCurvePercent(curve, 0, 0.3f), 0.3f);
    Timeline_Dispose(&timeline->super.super);
}

TEST(SkeletonAnimation, KeyFrameSearch)
{
    const float frames[] = {0, 1, 2, 3, 4};
    struct Case
    {
        float time;
        // The search gives the position of the first key later than the time. A time equal to a
        // key belongs to the segment after it, so 1 gives 2.
        int position;
    } cases[] = {{0, 1}, {0.5f, 1}, {1, 2}, {2.5f, 3}, {3.9f, 4}};
    for (const Case& c : cases)
        EXPECT_EQ(Timeline_SearchFrame(frames, 5, c.time, 1), c.position) << c.time;
    // With a step of 2 only the even positions are times, and the 9s must be skipped. For 1.5 the
    // next key is time 2, at position 4 of the array, not the second or third pair.
    const float pairs[] = {0, 9, 1, 9, 2, 9};
    EXPECT_EQ(Timeline_SearchFrame(pairs, 6, 1.5f, 2), 4);
    // The second argument counts array elements, not keys, so 4 limits the search to the first two
    // pairs.
    EXPECT_EQ(Timeline_SearchFrame(pairs, 4, 0.5f, 2), 2);
}

// Applies the animation over one span of time and returns the numbers of the events fired, in
// firing order, so a test can compare them as a list.
std::vector<int> Fire(const Animation* animation, Skeleton* skeleton, float lastTime, float time, bool loop)
{
    FiredEvents fired = {};
    Animation_Apply(animation, skeleton, lastTime, time, loop, &fired);
    std::vector<int> values;
    for (int i = 0; i < fired.count; i++)
        values.push_back(fired.events[i]->intValue);
    // The list's storage is released only after the numbers have been copied out of the events.
    FiredEvents_Dispose(&fired);
    return values;
}

TEST(SkeletonAnimation, EventsAcrossALoopAndAtEqualTimes)
{
    Rig rig;
    EventData* data = EventData_Create("e");
    const float times[] = {0.05f, 0.5f, 0.5f, 0.95f};
    EventTimeline* events = EventTimeline_Create(4);
    for (int i = 0; i < 4; i++)
    {
        Event* event = Event_Create(data);
        // The number identifies the event in the results; events 1 and 2 share the time 0.5.
        event->intValue = i;
        EventTimeline_SetFrame(events, i, times[i], event);
    }
    Animation* animation = Animation_Create("loop", 1);
    ASSERT_TRUE(Animation_AddTimeline(animation, &events->super));
    // The loop needs the duration to wrap times, here after 1.
    animation->duration = 1;

    // The time 1.1 wraps to 0.1, so the end of the loop fires first, with the event at 0.95, and
    // then its beginning, with the one at 0.05.
    EXPECT_EQ(Fire(animation, rig.skeleton, 0.9f, 1.1f, true), (std::vector<int>{3, 0}));
    // A span includes its end, so both events at 0.5 fire, in the order they were set. The next
    // call starts at 0.5 and must not fire them again.
    EXPECT_EQ(Fire(animation, rig.skeleton, 0.2f, 0.5f, false), (std::vector<int>{1, 2}));
    EXPECT_EQ(Fire(animation, rig.skeleton, 0.5f, 0.7f, false), (std::vector<int>{}));
    EXPECT_EQ(Fire(animation, rig.skeleton, -1, 0.01f, false), (std::vector<int>{}));
    // A last time of -1 lies before the first key, so nothing at the start is missed.
    EXPECT_EQ(Fire(animation, rig.skeleton, -1, 2, false), (std::vector<int>{0, 1, 2, 3}));
    EXPECT_EQ(Fire(animation, rig.skeleton, 0.95f, 3, false), (std::vector<int>{}));
    // Without a list nothing is gathered; odd times neither crash nor hang.
    Animation_Apply(animation, rig.skeleton, 0.2f, 0.6f, false, nullptr);
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    Fire(animation, rig.skeleton, nan, 0.5f, false);
    Fire(animation, rig.skeleton, inf, 0.5f, false);
    Fire(animation, rig.skeleton, 0.2f, nan, false);
    // The timeline and its events were handed to the animation and are not disposed separately.
    // The event data is, after the events that were created from it.
    Animation_Dispose(animation);
    EventData_Dispose(data);
}

TEST(SkeletonAnimation, FiredEventsGrowPastSixtyFour)
{
    Rig rig;
    EventData* data = EventData_Create("e");
    EventTimeline* events = EventTimeline_Create(200);
    for (int i = 0; i < 200; i++)
    {
        Event* event = Event_Create(data);
        event->intValue = i;
        // The cast comes before the division; in integers the first hundred events would all be at
        // time 0.
        EventTimeline_SetFrame(events, i, (float)i / 100, event);
    }
    Animation* animation = Animation_Create("many", 1);
    Animation_AddTimeline(animation, &events->super);
    std::vector<int> fired = Fire(animation, rig.skeleton, -1, 5, false);
    // This is an ASSERT because the next line reads element 199.
    ASSERT_EQ(fired.size(), 200u);
    EXPECT_EQ(fired[199], 199);
    Animation_Dispose(animation);
    EventData_Dispose(data);
}

TEST(SkeletonAnimation, ColourAttachmentAndDrawOrder)
{
    Rig rig;
    Slot* a = rig.skeleton->slots[0];
    ColorTimeline* color = ColorTimeline_Create(2);
    ColorTimeline_SetFrame(color, 0, 0, 1, 1, 1, 1);
    ColorTimeline_SetFrame(color, 1, 1, 0, 0.5f, 1, 0);
    Apply(&color->super.super, rig.skeleton, 0.5f);
    // Halfway between the keys: red goes from 1 to 0 and gives 0.5, green goes from 1 to 0.5 and
    // gives 0.75.
    EXPECT_FLOAT_EQ(a->r, 0.5f);
    EXPECT_FLOAT_EQ(a->g, 0.75f);
    EXPECT_FLOAT_EQ(a->a, 0.5f);
    Apply(&color->super.super, rig.skeleton, 1, 0.5f); // half way towards (0, 0.5, 1, 0)
    // The blend starts from the colour the last call left in the slot: red goes half the way from
    // 0.5 to 0, which is 0.25.
    EXPECT_FLOAT_EQ(a->r, 0.25f);
    EXPECT_FLOAT_EQ(a->a, 0.25f);

    Skin* skin = rig.data->defaultSkin = Skin_Create("default");
    rig.data->skins = Runtime_NewArray<Skin*>(1);
    rig.data->skins[rig.data->skinsCount++] = skin;
    Attachment* box = &BoundingBoxAttachment_Create("box")->super;
    // Attachment keys hold names that are looked up by slot in the skin, so the box has to be
    // added for slot 0, the slot the timeline drives.
    Skin_AddAttachment(skin, 0, "box", box);
    AttachmentTimeline* attachment = AttachmentTimeline_Create(3);
    AttachmentTimeline_SetFrame(attachment, 0, 0, "box");
    AttachmentTimeline_SetFrame(attachment, 1, 1, nullptr);
    AttachmentTimeline_SetFrame(attachment, 2, 2, "missing");
    attachment->slotIndex = 0;
    Apply(&attachment->super, rig.skeleton, 0.5f);
    EXPECT_EQ(a->attachment, box);
    Apply(&attachment->super, rig.skeleton, 1.5f);
    EXPECT_EQ(a->attachment, nullptr);
    // The box is put back first; otherwise the slot would already be empty and the check on the
    // unknown name would prove nothing.
    Slot_SetAttachment(a, box);
    Apply(&attachment->super, rig.skeleton, 2);
    EXPECT_EQ(a->attachment, nullptr);

    DrawOrderTimeline* drawOrder = DrawOrderTimeline_Create(2, 3);
    // Each entry names the slot drawn at that position, so slot 2 is drawn first and slot 1 last.
    const int order[3] = {2, 0, 1};
    DrawOrderTimeline_SetFrame(drawOrder, 0, 0, order);
    DrawOrderTimeline_SetFrame(drawOrder, 1, 1, nullptr);
    Apply(&drawOrder->super, rig.skeleton, 0.5f);
    EXPECT_EQ(rig.skeleton->drawOrder[0], rig.skeleton->slots[2]);
    EXPECT_EQ(rig.skeleton->drawOrder[2], rig.skeleton->slots[1]);
    Apply(&drawOrder->super, rig.skeleton, 1);
    // A key without an order brings back the setup order.
    EXPECT_EQ(rig.skeleton->drawOrder[0], rig.skeleton->slots[0]);

    Timeline_Dispose(&color->super.super);
    Timeline_Dispose(&attachment->super);
    Timeline_Dispose(&drawOrder->super);
}

TEST(SkeletonAnimation, DeformOnlyTheAttachmentTheSlotShows)
{
    Rig rig;
    Slot* slot = rig.skeleton->slots[1];
    MeshAttachment* shown = MeshAttachment_Create("shown");
    MeshAttachment* other = MeshAttachment_Create("other");
    FFDTimeline* ffd = FFDTimeline_Create(2, 4);
    ffd->slotIndex = 1;
    // The deformation is tied to one attachment and applies only while the slot shows it. The
    // first call below finds the other mesh in the slot and must leave no vertices.
    ffd->attachment = &other->super;
    const float first[4] = {0, 0, 0, 0}, second[4] = {2, 4, 6, 8};
    FFDTimeline_SetFrame(ffd, 0, 1, first);
    FFDTimeline_SetFrame(ffd, 1, 2, second);

    Slot_SetAttachment(slot, &shown->super);
    Apply(&ffd->super.super, rig.skeleton, 1.5f);
    EXPECT_EQ(slot->attachmentVerticesCount, 0);

    Slot_SetAttachment(slot, &other->super);
    Apply(&ffd->super.super, rig.skeleton, 1.5f);
    ASSERT_EQ(slot->attachmentVerticesCount, 4);
    // Time 1.5 is halfway between the keys, so the last value is halfway from 0 to 8.
    EXPECT_FLOAT_EQ(slot->attachmentVertices[3], 4);
    Apply(&ffd->super.super, rig.skeleton, 9, 0.5f);
    // Past the last key the target is 8, and alpha 0.5 goes half the way there from the 4 already
    // in the slot.
    EXPECT_FLOAT_EQ(slot->attachmentVertices[3], 6);
    Apply(&ffd->super.super, rig.skeleton, 0.5f); // before the first key: no deformation
    EXPECT_EQ(slot->attachmentVerticesCount, 0);

    Timeline_Dispose(&ffd->super.super);
    // These meshes were never added to a skin, so the test releases them itself, after the
    // timeline that points to one of them.
    Attachment_Dispose(&shown->super);
    Attachment_Dispose(&other->super);
}

TEST(SkeletonAnimation, LoopingWrapsBothTimes)
{
    Rig rig;
    BoneTimeline* translate = TranslateTimeline_Create(2);
    TranslateTimeline_SetFrame(translate, 0, 0, 0, 0);
    TranslateTimeline_SetFrame(translate, 1, 2, 8, 0);
    Animation* animation = Animation_Create("walk", 1);
    Animation_AddTimeline(animation, &translate->super.super);
    animation->duration = 2;
    Animation_Apply(animation, rig.skeleton, 0, 5, 1, nullptr);
    // With looping, time 5 wraps by the duration of 2 to time 1, halfway to the key of 8. The
    // offset counts from the setup x of 1.
    EXPECT_FLOAT_EQ(rig.Root()->x, 1 + 4);
    Animation_Apply(animation, rig.skeleton, 0, 5, 0, nullptr);
    // Without looping, time 5 is past the last key and the full 8 applies. It is added to the
    // setup x, not to the 5 left by the call before.
    EXPECT_FLOAT_EQ(rig.Root()->x, 1 + 8);
    // A timeline without frames does nothing; the animation has no room for another.
    BoneTimeline* empty = RotateTimeline_Create(0);
    // The animation was created with room for one timeline, which the translation already takes,
    // so adding another must be refused.
    EXPECT_FALSE(Animation_AddTimeline(animation, &empty->super.super));
    Animation_Dispose(animation);
}
} // namespace
