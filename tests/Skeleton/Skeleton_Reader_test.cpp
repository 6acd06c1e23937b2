// Skeleton JSON files: a skeleton and atlas of our own making (bones, a mesh, a
// skinned mesh, a bounding box, two skins, two animations) read and posed at
// chosen times against transforms worked out by hand; then the reader's
// defaults and its refusals of malformed files.
#include "Skeleton/Skeleton_Animation.h"
#include "Skeleton/Skeleton_Atlas.h"
#include "Skeleton/Skeleton_Attachment.h"
#include "Skeleton/Skeleton_Runtime.h"
#include "Skeleton/Skeleton_Pose.h"
#include "Skeleton/Skeleton_Json.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

namespace
{
// Reads skeleton JSON against an atlas text held in memory, builds a skeleton from it, applies
// animations at chosen times and compares bones, vertices and draw order with transforms worked
// out by hand. Loaded runs the chain of atlas, reader, data and skeleton, and undoes it backwards.
// The later tests wrap one fault in an otherwise valid document and compare the reader's error
// text. A fault in the skeleton itself gives no data, while a faulty animation is dropped, its
// error is kept and the data is still returned.
constexpr float kTolerance = 1e-3f;

// One 64x64 page, so texture coordinates come out as simple fractions. The head2 region is rotated
// to test the swapped corners, and the others are upright.
const char* const kAtlas = "\n"
                           "skel.png\n"
                           "size: 64,64\n"
                           "format: RGBA8888\n"
                           "filter: Linear,Linear\n"
                           "repeat: none\n"
                           "body\n"
                           "  rotate: false\n"
                           "  xy: 0, 0\n"
                           "  size: 32, 32\n"
                           "  orig: 32, 32\n"
                           "  offset: 0, 0\n"
                           "  index: -1\n"
                           "head\n"
                           "  rotate: false\n"
                           "  xy: 32, 0\n"
                           "  size: 16, 8\n"
                           "  orig: 16, 8\n"
                           "  offset: 0, 0\n"
                           "  index: -1\n"
                           "head2\n"
                           "  rotate: true\n"
                           "  xy: 32, 16\n"
                           "  size: 16, 8\n"
                           "  orig: 16, 8\n"
                           "  offset: 0, 0\n"
                           "  index: -1\n"
                           "skin\n"
                           "  rotate: false\n"
                           "  xy: 0, 32\n"
                           "  size: 32, 32\n"
                           "  orig: 32, 32\n"
                           "  offset: 0, 0\n"
                           "  index: -1\n";

// root at (10, 20); hip 5 along it, turned 90; arm 10 along the hip, twice as
// long in x; tail 5 below the root, keeping its own 30 degrees.
const char* const kSkeleton = R"({
"skeleton": { "hash": "ours", "width": 64, "height": 64 },
"bones": [
  { "name": "root", "x": 10, "y": 20 },
  { "name": "hip", "parent": "root", "x": 5, "rotation": 90, "length": 12 },
  { "name": "arm", "parent": "hip", "x": 10, "scaleX": 2 },
  { "name": "tail", "parent": "root", "y": -5, "rotation": 30, "inheritRotation": false }
],
"slots": [
  { "name": "body", "bone": "hip", "attachment": "body" },
  { "name": "skin", "bone": "root", "attachment": "skin", "color": "FF000080" },
  { "name": "hitbox", "bone": "root", "attachment": "hitbox", "additive": true },
  { "name": "head", "bone": "arm", "attachment": "head" }
],
"skins": {
  "default": {
    "body": { "body": { "type": "mesh", "vertices": [ 0, 0, 10, 0, 0, 10 ], "triangles": [ 0, 1, 2 ],
                        "uvs": [ 0, 0, 1, 0, 0, 1 ], "hull": 3, "edges": [ 0, 2, 2, 4 ] } },
    "skin": { "skin": { "type": "skinnedmesh", "uvs": [ 0, 0, 1, 0, 0, 1 ], "triangles": [ 0, 1, 2 ],
                        "vertices": [ 1, 1, 0, 0, 1,   2, 0, 0, 0, 0.5, 2, 0, 0, 0.5,   1, 3, 0, 0, 1 ] } },
    "hitbox": { "hitbox": { "type": "boundingbox", "vertices": [ 0, 0, 10, 0, 10, 10 ] } },
    "head": { "head": { "width": 20, "height": 10 } }
  },
  "alt": {
    "head": { "head": { "path": "head2", "width": 20, "height": 10, "color": "00FF00FF" } }
  }
},
"events": { "step": { "int": 1, "float": 0.5, "string": "left" } },
"animations": {
  "walk": {
    "slots": { "body": { "color": [ { "time": 0, "color": "FFFFFFFF" }, { "time": 1, "color": "00000000" } ] } },
    "bones": {
      "hip": { "rotate": [ { "time": 0, "angle": 0 }, { "time": 1, "angle": 90 } ] },
      "arm": { "translate": [ { "time": 0, "x": 0, "y": 0 }, { "time": 1, "x": 10, "y": 0 } ] }
    },
    "events": [ { "time": 0.5, "name": "step" } ]
  },
  "wave": {
    "bones": { "arm": { "rotate": [ { "time": 0, "angle": 0, "curve": "stepped" }, { "time": 2, "angle": 40 } ] } },
    "slots": { "head": { "attachment": [ { "time": 0, "name": "head" }, { "time": 1.5, "name": null } ] } },
    "ffd": { "default": { "body": { "body": [ { "time": 0 }, { "time": 2, "offset": 2, "vertices": [ 2, 2 ] } ] } } },
    "drawOrder": [ { "time": 1, "offsets": [ { "slot": "head", "offset": -2 } ] } ]
  }
}
})";

// Holds everything one document needs. The data and skeleton can be null after construction, so a
// test checks data before it looks up bones or slots.
struct Loaded
{
    Atlas* atlas = nullptr;
    SkeletonJson* json = nullptr;
    SkeletonData* data = nullptr;
    Skeleton* skeleton = nullptr;

    explicit Loaded(const char* text = kSkeleton)
    {
        atlas = Atlas_Create(kAtlas, (int)std::strlen(kAtlas), "", nullptr);
        // The reader gets the atlas because attachments are matched to its regions by their path
        // while the text is read.
        json = SkeletonJson_Create(atlas);
        data = SkeletonJson_ReadSkeletonData(json, text);
        // A refused document has no data to build from, so the skeleton stays null and the
        // malformed cases can still use this type.
        if (data) skeleton = Skeleton_Create(data);
    }
    ~Loaded()
    {
        // Undone in reverse order: the skeleton refers to the data, and region attachments in the
        // data point at regions of the atlas.
        Skeleton_Dispose(skeleton);
        SkeletonData_Dispose(data);
        SkeletonJson_Dispose(json);
        Atlas_Dispose(atlas);
    }
    // Turns a null error into an empty text, so that it can be streamed into a message or compared
    // as a string.
    const char* Error() const { return json->error ? json->error : ""; }
    Bone* B(const char* name) const { return Skeleton_FindBone(skeleton, name); }
    Slot* S(const char* name) const { return Skeleton_FindSlot(skeleton, name); }
};

// Checks a bone's world position and its rotation in degrees. The null check leaves this helper
// and not the test, and the bone's name is added to each message because the failures are reported
// here and not at the call.
void ExpectBone(const Bone* bone, float worldX, float worldY, float worldRotation)
{
    ASSERT_NE(bone, nullptr);
    EXPECT_NEAR(bone->worldX, worldX, kTolerance) << bone->data->name;
    EXPECT_NEAR(bone->worldY, worldY, kTolerance) << bone->data->name;
    EXPECT_NEAR(bone->worldRotation, worldRotation, kTolerance) << bone->data->name;
}

TEST(SkeletonReader, ReadsOurSkeletonAndPosesItsSetup)
{
    Loaded s;
    ASSERT_NE(s.data, nullptr) << s.Error();
    ASSERT_NE(s.skeleton, nullptr);
    EXPECT_EQ(s.json->error, nullptr);
    EXPECT_EQ(s.data->bonesCount, 4);
    EXPECT_EQ(s.data->slotsCount, 4);
    EXPECT_EQ(s.data->skinsCount, 2);
    ASSERT_NE(s.data->defaultSkin, nullptr);
    EXPECT_STREQ(s.data->defaultSkin->name, "default");
    EXPECT_FLOAT_EQ(s.data->bones[1]->length, 12);
    // The tail says false for rotation and nothing about scale, which shows both the value read
    // and the default of 1.
    EXPECT_EQ(s.data->bones[3]->inheritRotation, 0);
    EXPECT_EQ(s.data->bones[3]->inheritScale, 1);
    const SlotData* skinSlot = s.data->slots[1];
    EXPECT_FLOAT_EQ(skinSlot->r, 1);
    EXPECT_FLOAT_EQ(skinSlot->g, 0);
    // The last two digits are the alpha: hexadecimal 80 is 128 of 255.
    EXPECT_FLOAT_EQ(skinSlot->a, 128.0f / 255);
    EXPECT_EQ(s.data->slots[2]->additiveBlending, 1);
    EXPECT_EQ(s.data->eventsCount, 1);
    EXPECT_STREQ(s.data->events[0]->stringValue, "left");

    // Until this call the world transforms have not been worked out from the setup pose.
    Skeleton_UpdateWorldTransform(s.skeleton);
    ExpectBone(s.B("root"), 10, 20, 0);
    ExpectBone(s.B("hip"), 15, 20, 90);
    // The hip points up, so the arm's 10 along it goes from (15, 20) to (15, 30), and it inherits
    // the 90 degrees.
    ExpectBone(s.B("arm"), 15, 30, 90);
    // The tail hangs 5 below the root at (10, 15) and keeps its own 30 degrees.
    ExpectBone(s.B("tail"), 10, 15, 30);
    EXPECT_NEAR(s.B("arm")->c, 2, kTolerance); // scale 2 along the arm, which points up

    // The mesh on the hip: (0, 0), (10, 0), (0, 10) turned 90 degrees about (15, 20).
    const Slot* body = s.S("body");
    ASSERT_NE(body->attachment, nullptr);
    // The type is checked before the cast, since the cast itself would accept an attachment of
    // another kind.
    ASSERT_EQ(body->attachment->type, ATTACHMENT_MESH);
    const MeshAttachment* mesh = reinterpret_cast<const MeshAttachment*>(body->attachment);
    EXPECT_EQ(mesh->hullLength, 3);
    EXPECT_EQ(mesh->edgesCount, 4);
    // The body region covers 32 of the page's 64 pixels from its corner, so a coordinate of 1 in
    // the file becomes 0.5 on the page.
    const float meshUVs[6] = {0, 0, 0.5f, 0, 0, 0.5f};
    for (int i = 0; i < 6; i++)
        EXPECT_FLOAT_EQ(mesh->uvs[i], meshUVs[i]) << i;
    // Sized for the largest user, a region with four corners of two numbers.
    float world[8];
    MeshAttachment_ComputeWorldVertices(mesh, 0, 0, body, world);
    // A point (x, y) on the hip lands at (15 - y, 20 + x): (10, 0) goes to (15, 30) and (0, 10) to
    // (5, 20).
    const float meshWorld[6] = {15, 20, 15, 30, 5, 20};
    for (int i = 0; i < 6; i++)
        EXPECT_NEAR(world[i], meshWorld[i], kTolerance) << i;

    // The skinned mesh: the hip's origin, half the root and half the arm, the tail's origin.
    const Slot* skin = s.S("skin");
    ASSERT_EQ(skin->attachment->type, ATTACHMENT_SKINNED_MESH);
    const SkinnedMeshAttachment* skinned = reinterpret_cast<const SkinnedMeshAttachment*>(skin->attachment);
    // The file mixes counts, bones and weights in one list. Split up, three vertices with four
    // influences give 3 + 4 = 7 bone numbers.
    EXPECT_EQ(skinned->bonesCount, 7);
    // Four influences with x, y and weight each.
    EXPECT_EQ(skinned->weightsCount, 12);
    SkinnedMeshAttachment_ComputeWorldVertices(skinned, 0, 0, skin, world);
    // The middle vertex is halfway between the root at (10, 20) and the arm at (15, 30).
    const float skinnedWorld[6] = {15, 20, 12.5f, 25, 10, 15};
    for (int i = 0; i < 6; i++)
        EXPECT_NEAR(world[i], skinnedWorld[i], kTolerance) << i;

    const Slot* hitbox = s.S("hitbox");
    ASSERT_EQ(hitbox->attachment->type, ATTACHMENT_BOUNDING_BOX);
    BoundingBoxAttachment_ComputeWorldVertices(
        reinterpret_cast<const BoundingBoxAttachment*>(hitbox->attachment), 0, 0, hitbox->bone, world);
    // The third corner, (10, 10), moved by the root's position (10, 20).
    EXPECT_NEAR(world[4], 20, kTolerance);
    EXPECT_NEAR(world[5], 30, kTolerance);

    // The head: 20x10 about the arm's origin; the arm's x axis points up and is doubled.
    const Slot* head = s.S("head");
    ASSERT_EQ(head->attachment->type, ATTACHMENT_REGION);
    const RegionAttachment* region = reinterpret_cast<const RegionAttachment*>(head->attachment);
    EXPECT_STREQ(region->path, "head");
    // The attachment names no path, so its key "head" serves as the path that picked this atlas
    // region.
    EXPECT_STREQ(static_cast<AtlasRegion*>(region->rendererObject)->name, "head");
    RegionAttachment_ComputeWorldVertices(region, 0, 0, head->bone, world);
    // On the arm a point (x, y) lands at (15 - y, 30 + 2x): (-10, -5) goes to (20, 10) and (10, 5)
    // to (10, 50).
    EXPECT_NEAR(world[REGION_X1], 20, kTolerance); // (-10, -5)
    EXPECT_NEAR(world[REGION_Y1], 10, kTolerance);
    EXPECT_NEAR(world[REGION_X3], 10, kTolerance); // (10, 5)
    EXPECT_NEAR(world[REGION_Y3], 50, kTolerance);
    // Corner 1 takes the left edge and the lower one of the head region: 32 / 64 and 8 / 64.
    EXPECT_FLOAT_EQ(region->uvs[REGION_X1], 0.5f);
    EXPECT_FLOAT_EQ(region->uvs[REGION_Y1], 0.125f);

    // The other skin swaps the head for the rotated region.
    EXPECT_TRUE(Skeleton_SetSkinByName(s.skeleton, "alt"));
    // The slot is the same object as before; changing the skin replaced the attachment it points
    // to.
    const RegionAttachment* alt = reinterpret_cast<const RegionAttachment*>(head->attachment);
    ASSERT_NE(alt, region);
    EXPECT_STREQ(alt->path, "head2");
    EXPECT_FLOAT_EQ(alt->g, 1);
    EXPECT_FLOAT_EQ(alt->r, 0);
    EXPECT_FLOAT_EQ(alt->uvs[REGION_X1], (32.0f + 8) / 64); // rotated: corner 1 takes (u', v')
    // The 16x8 region lies on its side from (32, 16), so it ends 8 to the right and 16 further
    // down, at (40, 32).
    EXPECT_FLOAT_EQ(alt->uvs[REGION_Y1], (16.0f + 16) / 64);
}

TEST(SkeletonReader, PosesTheWalkAtHalfASecond)
{
    Loaded s;
    ASSERT_NE(s.data, nullptr) << s.Error();
    ASSERT_EQ(s.data->animationsCount, 2);
    Animation* walk = SkeletonData_FindAnimation(s.data, "walk");
    ASSERT_NE(walk, nullptr);
    // The duration is the time of the latest key among the timelines.
    EXPECT_FLOAT_EQ(walk->duration, 1);
    ASSERT_EQ(walk->timelinesCount, 4);
    // Slots, then bones, then events.
    EXPECT_EQ(walk->timelines[0]->type, TIMELINE_COLOR);
    EXPECT_EQ(walk->timelines[1]->type, TIMELINE_ROTATE);
    EXPECT_EQ(walk->timelines[2]->type, TIMELINE_TRANSLATE);
    EXPECT_EQ(walk->timelines[3]->type, TIMELINE_EVENT);

    // Zeroed before use: applying the animation adds events to the list, and the test releases it
    // afterwards.
    FiredEvents fired = {};
    // The arguments after the skeleton are the previous time, the new time and whether to loop.
    // The end of the span belongs to it, so the event keyed at exactly 0.5 fires.
    Animation_Apply(walk, s.skeleton, 0, 0.5f, 1, &fired);
    Skeleton_UpdateWorldTransform(s.skeleton);
    // hip: 90 + 45; arm: 10 + 5 along the hip, now pointing at 135 degrees.
    EXPECT_NEAR(s.B("hip")->rotation, 135, kTolerance);
    // Keyed values are added to the setup pose: halfway from 0 to 10 on top of the arm's own 10.
    EXPECT_NEAR(s.B("arm")->x, 15, kTolerance);
    const float half = std::sqrt(0.5f);
    ExpectBone(s.B("hip"), 15, 20, 135);
    // 15 units at 135 degrees go left and up by 15 * sqrt(0.5) from the hip at (15, 20).
    ExpectBone(s.B("arm"), 15 - 15 * half, 20 + 15 * half, 135);
    ExpectBone(s.B("tail"), 10, 15, 30);
    EXPECT_NEAR(s.S("body")->r, 0.5f, kTolerance);
    ASSERT_EQ(fired.count, 1);
    // The fired event points at the shared definition, and as its key gives no values of its own,
    // the definition's 1, 0.5 and "left" come through.
    EXPECT_EQ(fired.events[0]->data, s.data->events[0]);
    EXPECT_EQ(fired.events[0]->intValue, 1);
    EXPECT_FLOAT_EQ(fired.events[0]->floatValue, 0.5f);
    EXPECT_STREQ(fired.events[0]->stringValue, "left");
    FiredEvents_Dispose(&fired);

    // Past the end, looping: 1.25 is a quarter of the way round again.
    Animation_Apply(walk, s.skeleton, 0.5f, 1.25f, 1, nullptr);
    Skeleton_UpdateWorldTransform(s.skeleton);
    // 1.25 wraps to 0.25, a quarter of the way to 90 degrees. The value starts from the setup
    // again and does not build on the 135 degrees left by the first call.
    ExpectBone(s.B("hip"), 15, 20, 90 + 22.5f);
    EXPECT_NEAR(s.B("arm")->x, 12.5f, kTolerance);
}

TEST(SkeletonReader, PosesTheWaveWithDeformDrawOrderAndAttachments)
{
    Loaded s;
    ASSERT_NE(s.data, nullptr) << s.Error();
    Animation* wave = SkeletonData_FindAnimation(s.data, "wave");
    ASSERT_NE(wave, nullptr);
    EXPECT_FLOAT_EQ(wave->duration, 2);
    ASSERT_EQ(wave->timelinesCount, 4);
    // The attachment and rotate timelines take the first two places, so the deform and draw order
    // follow them.
    EXPECT_EQ(wave->timelines[2]->type, TIMELINE_FFD);
    EXPECT_EQ(wave->timelines[3]->type, TIMELINE_DRAWORDER);

    Animation_Apply(wave, s.skeleton, 0, 0.5f, 0, nullptr);
    EXPECT_EQ(s.skeleton->drawOrder[1], s.S("skin")); // before its key the draw order is the setup's

    Animation_Apply(wave, s.skeleton, 0.5f, 1, 0, nullptr);
    Skeleton_UpdateWorldTransform(s.skeleton);
    // The first key is stepped, so its angle holds until the next one; a linear curve would give
    // 20 at this time.
    EXPECT_NEAR(s.B("arm")->rotation, 0, kTolerance); // stepped until 2
    // The head moved two places up: body, head, skin, hitbox.
    EXPECT_EQ(s.skeleton->drawOrder[0], s.S("body"));
    EXPECT_EQ(s.skeleton->drawOrder[1], s.S("head"));
    EXPECT_EQ(s.skeleton->drawOrder[2], s.S("skin"));
    EXPECT_EQ(s.skeleton->drawOrder[3], s.S("hitbox"));
    // Half of the (2, 2) offset of the mesh's second vertex: (11, 1) on the hip.
    const Slot* body = s.S("body");
    // The slot holds whole vertices and not differences: six numbers, with the keyed offset
    // already added to the mesh's own.
    ASSERT_EQ(body->attachmentVerticesCount, 6);
    // The key's "offset": 2 skips the first vertex's two numbers, so its values belong to the
    // second. Halfway between the keys that is (10, 0) + (1, 1).
    EXPECT_NEAR(body->attachmentVertices[2], 11, kTolerance);
    EXPECT_NEAR(body->attachmentVertices[3], 1, kTolerance);
    float world[6];
    MeshAttachment_ComputeWorldVertices(reinterpret_cast<const MeshAttachment*>(body->attachment), 0, 0, body,
                                        world);
    // (11, 1) on the hip lands at (15 - 1, 20 + 11).
    EXPECT_NEAR(world[2], 14, kTolerance);
    EXPECT_NEAR(world[3], 31, kTolerance);
    // The key that empties the slot is at 1.5 and has not been reached.
    EXPECT_NE(s.S("head")->attachment, nullptr);

    // Without looping, a time equal to the duration shows the last keys and does not start over.
    Animation_Apply(wave, s.skeleton, 1, 2, 0, nullptr);
    Skeleton_UpdateWorldTransform(s.skeleton);
    EXPECT_EQ(s.S("head")->attachment, nullptr);
    // The arm turns 40 degrees on top of its 90 and stays where it was, since rotation does not
    // move its origin.
    ExpectBone(s.B("arm"), 15, 30, 130);
}

TEST(SkeletonReader, ScaleMultipliesLengthsAndPositions)
{
    Atlas* atlas = Atlas_Create(kAtlas, (int)std::strlen(kAtlas), "", nullptr);
    SkeletonJson* json = SkeletonJson_Create(atlas);
    // The scale is applied while reading, so it has to be set before the call.
    json->scale = 2;
    SkeletonData* data = SkeletonJson_ReadSkeletonData(json, kSkeleton);
    ASSERT_NE(data, nullptr) << json->error;
    EXPECT_FLOAT_EQ(data->bones[0]->x, 20);
    EXPECT_FLOAT_EQ(data->bones[2]->scaleX, 2); // scales are not lengths
    const BoneTimeline* translate =
        reinterpret_cast<const BoneTimeline*>(SkeletonData_FindAnimation(data, "walk")->timelines[2]);
    // Each key of this timeline takes three numbers, time, x and y, so index 4 is the second key's
    // x, 10 * 2.
    EXPECT_FLOAT_EQ(translate->frames[4], 20);
    const FFDTimeline* ffd =
        reinterpret_cast<const FFDTimeline*>(SkeletonData_FindAnimation(data, "wave")->timelines[2]);
    // Both parts are scaled: the vertex's own 10 becomes 20 and the keyed 2 becomes 4.
    EXPECT_FLOAT_EQ(ffd->frameVertices[1][2], 20 + 4);
    SkeletonData_Dispose(data);
    SkeletonJson_Dispose(json);
    Atlas_Dispose(atlas);
}

TEST(SkeletonReader, DefaultsAndSmallDocuments)
{
    // No "name" or "path": the skin key names the attachment and its region.
    // "Default" is an ordinary skin. A draw-order key moving slot 2 of four up by two.
    Loaded s(R"({"bones": [{"name": "b"}],
      "slots": [{"name": "s0", "bone": "b", "color": "FF00008"}, {"name": "s1", "bone": "b", "attachment": null},
                {"name": "s2", "bone": "b"}, {"name": "s3", "bone": "b"}],
      "skins": {"Default": {"s0": {"head": {}}}},
      "events": {"e": {}},
      "animations": {
        "order": {"drawOrder": [{"time": 0.25, "offsets": [{"slot": "s2", "offset": -2}]}, {"time": 0.5}]},
        "beat": {"events": [{"time": 0.4, "name": "e"}, {"time": 1.5, "name": "e", "string": "x"}]}
      }})");
    ASSERT_NE(s.data, nullptr) << s.Error();
    EXPECT_EQ(s.data->defaultSkin, nullptr);
    EXPECT_FLOAT_EQ(s.data->slots[0]->r, -1); // seven digits: every channel -1
    EXPECT_FLOAT_EQ(s.data->slots[0]->a, -1);
    // An explicit null is read as no setup attachment, not as an error.
    EXPECT_EQ(s.data->slots[1]->attachmentName, nullptr);
    // The attachment is looked up in its skin directly, because without a default skin the
    // skeleton shows none.
    const Attachment* head = Skin_GetAttachment(s.data->skins[0], 0, "head");
    ASSERT_NE(head, nullptr);
    EXPECT_STREQ(head->name, "head");
    const RegionAttachment* region = reinterpret_cast<const RegionAttachment*>(head);
    EXPECT_STREQ(region->path, "head");
    // A fixed default and not the atlas size: the head region is 16 pixels wide.
    EXPECT_FLOAT_EQ(region->width, 32);
    EXPECT_FLOAT_EQ(region->scaleX, 1);

    const DrawOrderTimeline* order =
        reinterpret_cast<const DrawOrderTimeline*>(SkeletonData_FindAnimation(s.data, "order")->timelines[0]);
    ASSERT_NE(order->drawOrders[0], nullptr);
    // An entry is the slot drawn at that place. Slot 2 moves to place 2 - 2 = 0, and the slots
    // without an offset fill the free places in their old order.
    const int expected[4] = {2, 0, 1, 3};
    for (int i = 0; i < 4; i++)
        EXPECT_EQ(order->drawOrders[0][i], expected[i]) << i;
    // A key without offsets stores no array, which stands for the setup order.
    EXPECT_EQ(order->drawOrders[1], nullptr);

    const Animation* beat = SkeletonData_FindAnimation(s.data, "beat");
    ASSERT_NE(beat, nullptr);
    EXPECT_EQ(beat->timelinesCount, 1);
    // The latest event key also sets the duration when there are no other timelines.
    EXPECT_FLOAT_EQ(beat->duration, 1.5f);
    const EventTimeline* events = reinterpret_cast<const EventTimeline*>(beat->timelines[0]);
    // Neither the definition nor the first key has a string, so it stays null; the second key
    // brings its own.
    EXPECT_EQ(events->events[0]->stringValue, nullptr);
    EXPECT_STREQ(events->events[1]->stringValue, "x");
}

TEST(SkeletonReader, ASkeletonWithoutSlotsPosesItsDrawOrder)
{
    Loaded s(R"({"bones": [{"name": "b"}], "animations": {"a": {"drawOrder": [{"time": 0}]}}})");
    ASSERT_NE(s.data, nullptr) << s.Error();
    ASSERT_NE(s.skeleton, nullptr);
    // The key holds no order and there are no slots to put in place, so the test is that this call
    // returns normally.
    Animation_Apply(s.data->animations[0], s.skeleton, 0, 1, 0, nullptr);
    EXPECT_EQ(s.skeleton->slotsCount, 0);
}

TEST(SkeletonReader, ColourTexts)
{
    struct Case
    {
        const char* text;
        // Expected channels. A text that is not eight digits long fails in every channel, while a
        // bad pair fails only in its own: "FFGG00+F" gives 1, -1, 0, -1, so a sign does not pass
        // as a digit.
        float r, g, b, a;
    } cases[] = {
        {"FF000080", 1, 0, 0, 128.0f / 255}, {"00ff7f01", 0, 1, 127.0f / 255, 1.0f / 255},
        {"FF00008", -1, -1, -1, -1},         {"FF0000800", -1, -1, -1, -1},
        {"FFGG00+F", 1, -1, 0, -1},          {"", -1, -1, -1, -1},
    };
    for (const Case& c : cases)
    {
        // The second argument picks the pair of digits, 0 for red to 3 for alpha, and the pair's
        // value is divided by 255. Lower case is accepted: 7f is 127 / 255.
        EXPECT_FLOAT_EQ(SkeletonJson_ToColor(c.text, 0), c.r) << c.text;
        EXPECT_FLOAT_EQ(SkeletonJson_ToColor(c.text, 1), c.g) << c.text;
        EXPECT_FLOAT_EQ(SkeletonJson_ToColor(c.text, 2), c.b) << c.text;
        EXPECT_FLOAT_EQ(SkeletonJson_ToColor(c.text, 3), c.a) << c.text;
    }
}

// A document with one bone "b" and slots "s0" to "s3" on it, then the given members.
std::string Doc(const std::string& members)
{
    // The comma is added only when members follow, as the reader's JSON refuses one before a
    // closing brace.
    return R"({"bones": [{"name": "b"}], "slots": [{"name": "s0", "bone": "b"}, {"name": "s1", "bone": "b"},
      {"name": "s2", "bone": "b"}, {"name": "s3", "bone": "b"}], "events": {"e": {}})" +
           (members.empty() ? "" : ", " + members) + "}";
}

// Wraps the fields in a mesh named "m" on slot s0 of the default skin. Its path names a region of
// the atlas, so that a refusal comes from the fields. They follow a comma and so must not be
// empty.
std::string Mesh(const std::string& fields)
{
    return Doc(R"("skins": {"default": {"s0": {"m": {"type": "mesh", "path": "body", )" + fields + "}}}}");
}

// The same for a skinned mesh named "k". The default uvs and triangles describe one valid triangle
// of three vertices, so a case can vary the vertices alone.
std::string Skinned(const std::string& vertices, const std::string& uvs = "[0,0, 1,0, 0,1]",
                    const std::string& triangles = "[0,1,2]")
{
    return Doc(R"("skins": {"default": {"s0": {"k": {"type": "skinnedmesh", "path": "skin", "triangles": )" +
               triangles + R"(,
      "uvs": )" +
               uvs + R"(, "vertices": )" + vertices + "}}}}");
}

TEST(SkeletonReader, MalformedSkeletonsFailWithTheirReason)
{
    // Three matching vertices and uvs, leaving the triangles as the one thing at fault. Valid
    // indexes are 0 to 2, and their number must be a multiple of three.
    const std::string mesh = R"("vertices": [0,0, 1,0, 0,1], "uvs": [0,0, 1,0, 0,1])";
    // Skinned vertices are listed as a bone count, then bone, x, y and weight for each influence.
    // Doc has one bone, so index 4 or -1 is out of range; a count of 9 asks for more numbers than
    // are left; and two vertices do not fit three uvs. A count of 0 is accepted, so the case that
    // uses it fails on its triangle index 3.
    struct Case
    {
        std::string json;
        // Compared in full, so the text must also name the right member, bone or attachment. A
        // parent has to stand before its child in the list, which is why "b" is not found although
        // it follows.
        const char* error;
    } cases[] = {
        {R"({"bones": [}ignored)", "Invalid skeleton JSON: }ignored"},
        {"{}", "Missing or invalid member: bones"},
        {R"({"bones": 5})", "Missing or invalid member: bones"},
        {R"({"bones": []})", "Skeleton has no bones"},
        {R"({"bones": [{"name": "a", "parent": "b"}, {"name": "b"}]})", "Parent bone not found: b"},
        {R"({"bones": [{"x": 1}]})", "Missing or invalid member: bone name"},
        {R"({"bones": [{"name": "a"}], "slots": [{"name": "s", "bone": "x"}]})", "spSlot bone not found: x"},
        {R"({"bones": [{"name": "a"}], "slots": [{"name": "s"}]})", "spSlot bone not found: "},
        {R"({"bones": [{"name": "a"}], "slots": [{"bone": "a"}]})", "Missing or invalid member: slot name"},
        {Doc(R"("skins": {"default": {"s0": {"nothere": {}}}})"), "Region not found: nothere"},
        {Doc(R"("skins": {"default": {"s0": {"m": {"type": "mesh", "path": "gone"}}}})"),
         "Region not found: gone"},
        {Doc(R"("skins": {"default": {"s0": {"m": {"type": "sprite"}}}})"),
         "Unknown attachment type: sprite"},
        {Doc(R"("skins": {"default": {"s0": {"m": {"type": 3}}}})"), "Unknown attachment type: "},
        {Doc(R"("skins": ["default"])"), "Missing or invalid member: skins"},
        {Mesh(R"("vertices": [0,0], "triangles": [0,0,0])"), "Invalid mesh attachment: m (no \"uvs\" array)"},
        {Mesh(R"("triangles": [0,1,2], "uvs": [0,0, 1,0, 0,1])"),
         "Invalid mesh attachment: m (no \"vertices\" array)"},
        {Mesh(mesh + R"(, "triangles": [0,1,3])"),
         "Invalid mesh attachment: m (triangle index out of range)"},
        {Mesh(mesh + R"(, "triangles": [0,1,-1])"),
         "Invalid mesh attachment: m (triangle index out of range)"},
        {Mesh(mesh + R"(, "triangles": [0,1])"), "Invalid mesh attachment: m (triangle index out of range)"},
        {Mesh(R"("vertices": [0,0, 1,0, 0], "uvs": [0,0, 1,0, 0], "triangles": [])"),
         "Invalid mesh attachment: m (odd vertex count)"},
        {Mesh(R"("vertices": [0,0, 1,0, 0,1], "uvs": [0,0, 1,0], "triangles": [0,1,2])"),
         "Invalid mesh attachment: m (uvs do not match the vertices)"},
        {Skinned("[1, 0,0,0,1, 1, 0,0,0,1, 1, 4,0,0,1]"),
         "Invalid skinned mesh attachment: k (bone index out of range)"},
        {Skinned("[1, 0,0,0,1, 1, 0,0,0,1, 1, -1,0,0,1]"),
         "Invalid skinned mesh attachment: k (bone index out of range)"},
        {Skinned("[1, 0,0,0,1, 1, 0,0,0,1, 9, 0,0,0,1]"),
         "Invalid skinned mesh attachment: k (vertex bone count out of range)"},
        {Skinned("[1, 0,0,0,1, -3, 0,0,0,1]"),
         "Invalid skinned mesh attachment: k (vertex bone count out of range)"},
        {Skinned("[1, 0,0,0,1, 1, 0,0,0,1]"),
         "Invalid skinned mesh attachment: k (vertices do not match the uvs)"},
        {Skinned("[1, 0,0,0,1, 1, 0,0,0,1, 0]", "[0,0, 1,0, 0,1]", "[0,1,3]"),
         "Invalid skinned mesh attachment: k (triangle index out of range)"},
        {Doc(R"("skins": {"default": {"s0": {"bb": {"type": "boundingbox"}}}})"),
         "Invalid bounding box attachment: bb (no \"vertices\" array)"},
        {Doc(R"("skins": {"default": {"s0": {"bb": {"type": "boundingbox", "vertices": [1, 2, 3]}}}})"),
         "Invalid bounding box attachment: bb (odd vertex count)"},
    };
    for (const Case& c : cases)
    {
        // Each case gets its own reader, so no error is carried over from the case before.
        Loaded s(c.json.c_str());
        EXPECT_EQ(s.data, nullptr) << c.json;
        EXPECT_STREQ(s.Error(), c.error) << c.json;
    }
}

// The document's text: what follows the top-level object is not read, and
// numbers read as integers are truncated; a text that ends early, is no JSON
// or nests deeper than any skeleton fails cleanly, its error showing the text
// from where reading stopped.
TEST(SkeletonReader, DocumentTexts)
{
    {
        // A fraction in a yes or no member is cut to an integer, so 0.9 counts as off, while x
        // keeps its 2.5.
        Loaded s(R"({"bones": [{"name": "b", "x": 2.5, "inheritScale": 0.9}]} and the atlas text after it)");
        ASSERT_NE(s.data, nullptr) << s.Error();
        EXPECT_FLOAT_EQ(s.data->bones[0]->x, 2.5f);
        EXPECT_EQ(s.data->bones[0]->inheritScale, 0);
    }
    struct Case
    {
        std::string json;
        // The part after the colon is the text from the point of failure. It is empty when the
        // input ran out and starts at the q for the unknown escape. The message stops at 255
        // characters: a lead of 23 and 232 brackets.
        std::string error;
    } cases[] = {
        {R"({"bones": [{"name": "b"})", "Invalid skeleton JSON: "},
        {R"({"bones": [{"name": "\q"}]})", "Invalid skeleton JSON: q\"}]}"},
        {R"({"bones": )" + std::string(100000, '['), "Invalid skeleton JSON: " + std::string(232, '[')},
    };
    for (const Case& c : cases)
    {
        Loaded s(c.json.c_str());
        // The messages show 40 characters of the input, as one case is over 100000 long.
        EXPECT_EQ(s.data, nullptr) << c.json.substr(0, 40);
        EXPECT_EQ(s.Error(), c.error) << c.json.substr(0, 40);
    }
}

TEST(SkeletonReader, AFaultyAnimationIsDroppedAndTheRestKept)
{
    // A deform key with two gaps, one for where its numbers start in the vertex list and one for
    // the numbers themselves.
    const std::string ffd =
        R"("ffd": {"default": {"s0": {"m": [{"time": 0, "offset": %s, "vertices": %s}]}}})";
    // Fills the gaps from left to right: once the first is replaced, the same search finds the
    // second. It works on a copy, so the pattern can be used again.
    auto Deform = [&](const char* offset, const char* vertices)
    {
        std::string text = ffd;
        text.replace(text.find("%s"), 2, offset);
        text.replace(text.find("%s"), 2, vertices);
        return text;
    };
    // The deformed mesh has six numbers, so three from place 4 run past its end. A start of
    // 2147483647 must be refused without the sum of start and count overflowing.
    struct Case
    {
        // The members of the animation "anim". In the draw order cases slot s1 may not move to 1 +
        // 3 = 4 or 1 - 2 = -1, and s3 may not take place 2 once s1 has moved there. Offsets must
        // name slots in rising order, so repeating s2 is refused too.
        std::string animation;
        const char* error;
    } cases[] = {
        {R"("slots": {"x": {}})", "Slot not found: x"},
        {R"("slots": {"s0": {"wobble": []}})", "Invalid timeline type for a slot: wobble"},
        {R"("bones": {"x": {}})", "spBone not found: x"},
        {R"("bones": {"b": {"shear": []}})", "Invalid timeline type for a bone: shear"},
        {R"("events": [{"time": 0, "name": "x"}])", "Event not found: x"},
        {R"("events": [{"time": 0}])", "Event not found: "},
        {R"("ffd": {"default": {"s0": {"x": []}}})", "Attachment not found: x"},
        {R"("ffd": {"nope": {"s0": {"m": []}}})", "Attachment not found: m"},
        {R"("ffd": {"default": {"s9": {"m": []}}})", "Attachment not found: m"},
        {Deform("4", "[1, 2, 3]"), "Invalid deform frame for attachment: m (vertices out of range)"},
        {Deform("-1", "[1]"), "Invalid deform frame for attachment: m (vertices out of range)"},
        {Deform("2147483647", "[1]"), "Invalid deform frame for attachment: m (vertices out of range)"},
        {R"("bones": {"b": {"rotate": [{"time": 0, "curve": [0.25, 0.5]}, {"time": 1}]}})",
         "Invalid curve in animation: anim (fewer than four numbers)"},
        {R"("slots": {"s0": {"attachment": [{"time": 0}]}})",
         "Missing or invalid member: attachment name (anim)"},
        {R"("slots": {"s0": {"color": [{"time": 0}]}})", "Missing or invalid member: color (anim)"},
        {R"("drawOrder": [{"time": 0, "offsets": [{"slot": "s1", "offset": 3}]}])",
         "Invalid draw order offset: s1 (anim)"},
        {R"("drawOrder": [{"time": 0, "offsets": [{"slot": "s1", "offset": -2}]}])",
         "Invalid draw order offset: s1 (anim)"},
        {R"("drawOrder": [{"time": 0, "offsets": [{"slot": "s1", "offset": 1}, {"slot": "s3", "offset": -1}]}])",
         "Invalid draw order offset: s3 (anim)"},
        {R"("drawOrder": [{"time": 0, "offsets": [{"slot": "s2", "offset": 0}, {"slot": "s1", "offset": 0}]}])",
         "Draw order offsets out of slot order: s1 (anim)"},
        {R"("drawOrder": [{"time": 0, "offsets": [{"slot": "s2", "offset": 0}, {"slot": "s2", "offset": 1}]}])",
         "Draw order offsets out of slot order: s2 (anim)"},
        {R"("drawOrder": [{"time": 0, "offsets": [{"offset": 0}]}])", "Slot not found: "},
    };
    // The skin also has an entry for "s9", a slot the document does not define. Reading the skin
    // accepts it, but a deform timeline for that slot finds no attachment.
    const std::string mesh = R"("skins": {"default": {"s0": {"m": {"type": "mesh", "path": "body",
      "vertices": [0,0, 1,0, 0,1], "uvs": [0,0, 1,0, 0,1], "triangles": [0,1,2]}},
      "s9": {"m": {"type": "boundingbox", "vertices": [0,0]}}}})";
    for (const Case& c : cases)
    {
        // The faulty animation stands before a good one, which shows that reading goes on after
        // the fault.
        const std::string json =
            Doc(mesh + R"(, "animations": {"anim": {)" + c.animation +
                R"(}, "idle": {"bones": {"b": {"rotate": [{"time": 2, "angle": 5}]}}}})");
        Loaded s(json.c_str());
        // Data and an error come back together here, so a null check alone does not tell a caller
        // that an animation was dropped.
        ASSERT_NE(s.data, nullptr) << c.animation << ": " << s.Error();
        EXPECT_STREQ(s.Error(), c.error) << c.animation;
        // The dropped animation leaves no gap: the good one moves to index 0.
        ASSERT_EQ(s.data->animationsCount, 1) << c.animation;
        EXPECT_STREQ(s.data->animations[0]->name, "idle");
        EXPECT_FLOAT_EQ(s.data->animations[0]->duration, 2);
    }
}

TEST(SkeletonReader, ReadingFromAFile)
{
    // Set up by hand, as Loaded would already read a text in its constructor and this test needs a
    // reader to use twice.
    Atlas* atlas = Atlas_Create(kAtlas, (int)std::strlen(kAtlas), "", nullptr);
    SkeletonJson* json = SkeletonJson_Create(atlas);
    EXPECT_EQ(SkeletonJson_ReadSkeletonDataFile(json, "/nonexistent/hero.json"), nullptr);
    // The path is part of the message, and the same reader is used again below with this error
    // still set.
    EXPECT_STREQ(json->error, "Unable to read skeleton file: /nonexistent/hero.json");

    // A writable array, because mkstemp puts the chosen name in place of the X characters.
    char path[] = "/tmp/zkskelXXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    // The stream takes over the descriptor, so closing the stream closes both.
    FILE* f = fdopen(fd, "wb");
    std::fputs(kSkeleton, f);
    // Closing also writes out what is still buffered, so it must come before the file is read.
    std::fclose(f);
    SkeletonData* data = SkeletonJson_ReadSkeletonDataFile(json, path);
    ASSERT_NE(data, nullptr) << json->error;
    // A successful read clears the error left by the failed one.
    EXPECT_EQ(json->error, nullptr);
    EXPECT_EQ(data->animationsCount, 2);
    // The same order as in Loaded: the data first, then the reader, and the atlas last.
    SkeletonData_Dispose(data);
    std::remove(path);
    SkeletonJson_Dispose(json);
    Atlas_Dispose(atlas);
}
} // namespace
