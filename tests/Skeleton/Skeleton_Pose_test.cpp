// Skeletons built in code: world transforms with flips and the y-down flag,
// skins and setup attachments, and the world vertices of every attachment kind.
#include "Skeleton/Skeleton_Attachment.h"
#include "Skeleton/Skeleton_Runtime.h"
#include "Skeleton/Skeleton_Pose.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
// Builds skeletons from data filled in by hand, updates their world transforms and compares bones,
// slots and attachment vertices with worked-out numbers. The fixtures own the data and the
// skeleton made from it: bones, slots and skins go into the data first, then Make creates the
// skeleton. World positions are valid only after an update, so the bone tests update before they
// read. Some attachments borrow arrays from the test's stack, and these pointers are cleared
// before the attachments are disposed of.
constexpr float kTolerance = 1e-4f;
constexpr float kPi = 3.14159265f;

// Root at (rx, ry) and a child at (5, 0) turned 90 degrees, its own rotation
// optionally not inherited.
struct TwoBones
{
    SkeletonData* data = SkeletonData_Create();
    // Stays null until Make runs, which gives Skinned the time to add its slots and skins to the
    // data.
    Skeleton* skeleton = nullptr;

    TwoBones(float rx, float ry, float rootRotation = 0)
    {
        data->bones = Runtime_NewArray<BoneData*>(2);
        // The root must exist before the child, which takes its parent as a pointer at creation.
        BoneData* root = data->bones[0] = BoneData_Create("root", nullptr);
        root->x = rx, root->y = ry, root->rotation = rootRotation;
        BoneData* child = data->bones[1] = BoneData_Create("child", root);
        child->x = 5, child->rotation = 90;
        data->bonesCount = 2;
    }
    ~TwoBones()
    {
        // The skeleton goes before the data because its bones and slots were created from that
        // data and refer to it.
        Skeleton_Dispose(skeleton);
        SkeletonData_Dispose(data);
        // The y-down flag belongs to no skeleton, so it is put back for the tests that follow.
        Bone_SetYDown(0);
    }
    // Call it once per fixture: the destructor disposes of the one skeleton the pointer holds.
    Skeleton* Make()
    {
        skeleton = Skeleton_Create(data);
        return skeleton;
    }
};

TEST(SkeletonPose, RootPlacementWithFlipsAndYDown)
{
    struct Case
    {
        int yDown, flipX, flipY;
        // The matrix is listed by rows, a b then c d. A flip in x negates worldX and the first
        // row, a flip in y negates worldY and the second.
        float worldX, worldY, a, b, c, d;
    } cases[] = {
        {0, 0, 0, 3, 10, 1, 0, 0, 1},
        {1, 0, 0, 3, -10, 1, 0, 0, -1}, // y-down: the root's y and the second row turn
        {1, 0, 1, 3, 10, 1, 0, 0, 1},   // flipping y with y-down on cancels it
        {0, 0, 1, 3, -10, 1, 0, 0, -1},
        {0, 1, 0, -3, 10, -1, 0, 0, 1},
    };
    for (const Case& c : cases)
    {
        // A new fixture per case, so that its destructor also resets the y-down flag between
        // cases.
        TwoBones bones(3, 10);
        Skeleton* skeleton = bones.Make();
        ASSERT_NE(skeleton, nullptr);
        Bone_SetYDown(c.yDown);
        skeleton->flipX = c.flipX;
        skeleton->flipY = c.flipY;
        Skeleton_UpdateWorldTransform(skeleton);
        const Bone* root = skeleton->root;
        EXPECT_FLOAT_EQ(root->worldX, c.worldX) << c.yDown << c.flipX << c.flipY;
        EXPECT_FLOAT_EQ(root->worldY, c.worldY) << c.yDown << c.flipX << c.flipY;
        EXPECT_NEAR(root->a, c.a, kTolerance);
        EXPECT_NEAR(root->b, c.b, kTolerance);
        EXPECT_NEAR(root->c, c.c, kTolerance);
        EXPECT_NEAR(root->d, c.d, kTolerance);
    }
}

TEST(SkeletonPose, ChildrenFollowTheParentMatrix)
{
    TwoBones bones(0, 0, 30);
    bones.data->bones[0]->scaleX = 2;
    Skeleton* skeleton = bones.Make();
    ASSERT_NE(skeleton, nullptr);
    ASSERT_EQ(skeleton->bones[1]->parent, skeleton->root);
    Skeleton_UpdateWorldTransform(skeleton);
    const Bone* child = skeleton->bones[1];
    // (5, 0) through a root turned 30 degrees and scaled 2 along its x.
    const float c30 = std::cos(30 * kPi / 180), s30 = std::sin(30 * kPi / 180);
    // The child's 5 along the root's x axis is stretched to 10 and then turned by 30 degrees.
    EXPECT_NEAR(child->worldX, 10 * c30, kTolerance);
    EXPECT_NEAR(child->worldY, 10 * s30, kTolerance);
    // World rotation is the sum along the chain, 30 + 90, and the world scale is the product, 2 *
    // 1.
    EXPECT_FLOAT_EQ(child->worldRotation, 120);
    EXPECT_FLOAT_EQ(child->worldScaleX, 2);
    // The matrix entry is the scale times the cosine of the world rotation: 2 * cos 120 = -1.
    EXPECT_NEAR(child->a, 2 * std::cos(120 * kPi / 180), kTolerance);

    // Without inherited rotation and scale the child keeps its own, and still
    // takes its position from the parent.
    bones.data->bones[1]->inheritRotation = 0;
    bones.data->bones[1]->inheritScale = 0;
    // The flags were changed on the data of a living skeleton, and the next update has to follow
    // them.
    Skeleton_UpdateWorldTransform(skeleton);
    EXPECT_FLOAT_EQ(child->worldRotation, 90);
    EXPECT_FLOAT_EQ(child->worldScaleX, 1);
    EXPECT_NEAR(child->worldX, 10 * c30, kTolerance);
    EXPECT_NEAR(child->a, 0, kTolerance);
    // At 90 degrees with scale 1 the first column (a, c) is (0, 1), so the child's x axis points
    // straight up.
    EXPECT_NEAR(child->c, 1, kTolerance);
}

// Two slots on the root; a default skin and a "red" skin.
struct Skinned : TwoBones
{
    // The fixture keeps these pointers to compare addresses, since the three attachments share the
    // name "a". It does not dispose of them itself.
    RegionAttachment* defaultA;
    RegionAttachment* redA;
    RegionAttachment* laterA;
    Skin* red;

    Skinned() : TwoBones(0, 0)
    {
        data->slots = Runtime_NewArray<SlotData*>(2);
        data->slots[0] = SlotData_Create("body", data->bones[0]);
        SlotData_SetAttachmentName(data->slots[0], "a");
        data->slots[1] = SlotData_Create("hand", data->bones[1]);
        // No skin has an attachment of this name, so the slot must come up empty.
        SlotData_SetAttachmentName(data->slots[1], "nowhere");
        data->slotsCount = 2;
        data->skins = Runtime_NewArray<Skin*>(2);
        // The default skin is one object reached in two ways, through the list and through
        // defaultSkin.
        Skin* dflt = data->skins[0] = data->defaultSkin = Skin_Create("default");
        red = data->skins[1] = Skin_Create("red");
        data->skinsCount = 2;
        // The assignment inside the argument keeps the typed pointer while the skin gets the
        // embedded base.
        Skin_AddAttachment(dflt, 0, "a", &(defaultA = RegionAttachment_Create("a"))->super);
        Skin_AddAttachment(red, 0, "a", &(redA = RegionAttachment_Create("a"))->super);
        // Same slot and name as redA, to settle which of the two a lookup finds.
        Skin_AddAttachment(red, 0, "a", &(laterA = RegionAttachment_Create("a"))->super);
        Skin_AddAttachment(dflt, 0, "b", &RegionAttachment_Create("b")->super);
    }
};

TEST(SkeletonPose, SkinsAndSetupAttachments)
{
    Skinned s;
    Skeleton* skeleton = s.Make();
    ASSERT_NE(skeleton, nullptr);
    // The setup attachment comes from the default skin; one found nowhere shows nothing.
    EXPECT_EQ(skeleton->slots[0]->attachment, &s.defaultA->super);
    EXPECT_EQ(skeleton->slots[1]->attachment, nullptr);
    // The later of two equal keys wins.
    EXPECT_EQ(Skin_GetAttachment(s.red, 0, "a"), &s.laterA->super);
    EXPECT_STREQ(Skin_GetAttachmentName(s.red, 0, 1), "a");
    // Both "a" entries of red count separately, so the indexes 0 and 1 exist and 2 is past the
    // end.
    EXPECT_EQ(Skin_GetAttachmentName(s.red, 0, 2), nullptr);

    // Skin names are compared with regard to case, and a failed lookup leaves both the skin and
    // the slots as they were.
    EXPECT_FALSE(Skeleton_SetSkinByName(skeleton, "Red"));
    EXPECT_EQ(skeleton->skin, nullptr);
    EXPECT_EQ(skeleton->slots[0]->attachment, &s.defaultA->super);

    EXPECT_TRUE(Skeleton_SetSkinByName(skeleton, "red"));
    // With no skin set before, the slot's setup name "a" is looked up in the new skin.
    EXPECT_EQ(skeleton->slots[0]->attachment, &s.laterA->super);
    // From "red" back to the default: the slot shows red's attachment, so it takes the default's.
    Skeleton_SetSkin(skeleton, s.data->defaultSkin);
    EXPECT_EQ(skeleton->slots[0]->attachment, &s.defaultA->super);
    Skeleton_SetSkin(skeleton, s.red);
    // A null name removes the skin and counts as success, but the slot keeps red's attachment:
    // this is not a return to the setup pose.
    EXPECT_TRUE(Skeleton_SetSkinByName(skeleton, nullptr));
    EXPECT_EQ(skeleton->skin, nullptr);
    EXPECT_EQ(skeleton->slots[0]->attachment, &s.laterA->super);

    // No skin is set at this point, so "b" is found through the default skin.
    EXPECT_TRUE(Skeleton_SetAttachment(skeleton, "body", "b"));
    EXPECT_STREQ(skeleton->slots[0]->attachment->name, "b");
    EXPECT_FALSE(Skeleton_SetAttachment(skeleton, "body", "zzz"));
    EXPECT_FALSE(Skeleton_SetAttachment(skeleton, "nobody", "b"));
    // A null attachment name empties the slot and succeeds, while an unknown name is a failure.
    EXPECT_TRUE(Skeleton_SetAttachment(skeleton, "body", nullptr));
    EXPECT_EQ(skeleton->slots[0]->attachment, nullptr);

    // Spoils the draw order, and the slot was emptied above, so the reset has both to restore.
    skeleton->drawOrder[0] = skeleton->slots[1];
    Skeleton_SetSlotsToSetupPose(skeleton);
    EXPECT_EQ(skeleton->drawOrder[0], skeleton->slots[0]);
    EXPECT_EQ(skeleton->slots[0]->attachment, &s.defaultA->super);
    EXPECT_EQ(Skeleton_FindSlotIndex(skeleton, "hand"), 1);
    EXPECT_EQ(Skeleton_FindBone(skeleton, "Root"), nullptr);
}

TEST(SkeletonPose, SkinEntriesForUnknownSlotsAreSkippedOnSkinChange)
{
    Skinned s;
    Skin_AddAttachment(s.red, -1, "a", &RegionAttachment_Create("ghost")->super);
    // The skeleton has slots 0 and 1, so neither -1 nor 7 may be used as an index into them.
    Skin_AddAttachment(s.red, 7, "a", &RegionAttachment_Create("ghost")->super);
    Skeleton* skeleton = s.Make();
    Skeleton_SetSkin(skeleton, s.red);
    // Red is the skin being left here, with its two ghost entries; slot 0 must still change over
    // normally.
    Skeleton_SetSkin(skeleton, s.data->defaultSkin);
    EXPECT_EQ(skeleton->slots[0]->attachment, &s.defaultA->super);
}

TEST(SkeletonPose, RegionCornersAndTextureCoordinates)
{
    RegionAttachment* region = RegionAttachment_Create("r");
    region->width = 20, region->height = 10;
    region->regionWidth = 20, region->regionHeight = 10;
    region->regionOriginalWidth = 20, region->regionOriginalHeight = 10;
    RegionAttachment_UpdateOffset(region);
    // The corners go round from lower left by upper left and upper right to lower right, each as x
    // then y.
    const float untrimmed[8] = {-10, -5, -10, 5, 10, 5, 10, -5};
    for (int i = 0; i < 8; i++)
        EXPECT_FLOAT_EQ(region->offset[i], untrimmed[i]) << i;

    // Trimmed on its page: 16x6 of 20x10, 2 and 3 pixels in; drawn at twice the size.
    region->width = 40, region->height = 20;
    region->regionOffsetX = 2, region->regionOffsetY = 3;
    region->regionWidth = 16, region->regionHeight = 6;
    region->x = 100, region->rotation = 90;
    // The offsets are derived, so they must be computed again after a field changes. The scale is
    // 40 / 20 = 2, which turns the trim of 2 and 3 pixels into 4 and 6 units.
    RegionAttachment_UpdateOffset(region);
    // Before turning: corner 1 at (-20 + 4, -10 + 6) = (-16, -4), corner 3 at (-16 + 32, -4 + 12) = (16, 8).
    EXPECT_NEAR(region->offset[REGION_X1], 100 + 4, kTolerance);
    // A quarter turn sends (x, y) to (-y, x): (-16, -4) becomes (4, -16), and x = 100 then moves
    // it to (104, -16).
    EXPECT_NEAR(region->offset[REGION_Y1], -16, kTolerance);
    EXPECT_NEAR(region->offset[REGION_X3], 100 - 8, kTolerance);
    EXPECT_NEAR(region->offset[REGION_Y3], 16, kTolerance);

    RegionAttachment_SetUVs(region, 0.1f, 0.2f, 0.3f, 0.4f, 0);
    // The corners keep the order of the offsets. The lower left one takes u with the larger v,
    // because v grows down the page.
    const float straight[8] = {0.1f, 0.4f, 0.1f, 0.2f, 0.3f, 0.2f, 0.3f, 0.4f};
    for (int i = 0; i < 8; i++)
        EXPECT_FLOAT_EQ(region->uvs[i], straight[i]) << i;
    RegionAttachment_SetUVs(region, 0.1f, 0.2f, 0.3f, 0.4f, 1);
    // A rotated region hands each corner the pair that the corner before it has when straight;
    // corner 1 takes that of corner 4.
    const float rotated[8] = {0.3f, 0.4f, 0.1f, 0.4f, 0.1f, 0.2f, 0.3f, 0.2f};
    for (int i = 0; i < 8; i++)
        EXPECT_FLOAT_EQ(region->uvs[i], rotated[i]) << i;

    Bone bone = {};
    bone.a = 0, bone.b = -1, bone.c = 1, bone.d = 0; // turned 90 degrees
    bone.worldX = 1, bone.worldY = 2;
    float world[8];
    RegionAttachment_ComputeWorldVertices(region, 10, 20, &bone, world);
    // With this matrix x' = -y + 1 + 10 and y' = x + 2 + 20: the bone's position plus the
    // skeleton's offset.
    EXPECT_NEAR(world[0], -region->offset[1] + 11, kTolerance);
    EXPECT_NEAR(world[1], region->offset[0] + 22, kTolerance);
    Attachment_Dispose(&region->super);
}

TEST(SkeletonPose, MeshAndSkinnedMeshWorldVertices)
{
    TwoBones bones(10, 20);
    Skeleton* skeleton = bones.Make();
    SlotData slotData = {};
    // This slot is not one of the skeleton's own, so the test disposes of it at the end.
    Slot* slot = Slot_Create(&slotData, skeleton, skeleton->bones[1]);
    Skeleton_UpdateWorldTransform(skeleton);
    // child: at (15, 20), turned 90 degrees.

    MeshAttachment* mesh = MeshAttachment_Create("m");
    // Counts are numbers, not points: 4 values are two vertices.
    float vertices[4] = {0, 0, 10, 0};
    float regionUVs[4] = {0, 0, 1, 0.5f};
    mesh->vertices = vertices, mesh->verticesCount = 4;
    mesh->regionUVs = regionUVs;
    // Region coordinates run from 0 to 1 inside this rectangle of the page, so (1, 0.5) maps to
    // (0.5 + 1 * 0.5, 0 + 0.5 * 0.5) = (1, 0.25).
    mesh->regionU = 0.5f, mesh->regionV = 0, mesh->regionU2 = 1, mesh->regionV2 = 0.5f;
    MeshAttachment_UpdateUVs(mesh);
    EXPECT_FLOAT_EQ(mesh->uvs[2], 1);
    EXPECT_FLOAT_EQ(mesh->uvs[3], 0.25f);
    // With a rotated region s and t change roles: (1, 0.5) gives u = 0.5 + 0.5 * 0.5 and v = 0 +
    // 0.5 - 1 * 0.5.
    mesh->regionRotate = 1;
    MeshAttachment_UpdateUVs(mesh);
    EXPECT_FLOAT_EQ(mesh->uvs[2], 0.75f); // u + t * width
    EXPECT_FLOAT_EQ(mesh->uvs[3], 0);     // v + height - s * height

    float world[4];
    MeshAttachment_ComputeWorldVertices(mesh, 1, 1, slot, world);
    // (10, 0) turned by the child is (0, 10); adding its position (15, 20) and the offset (1, 1)
    // gives (16, 31).
    EXPECT_NEAR(world[2], 16, kTolerance);
    EXPECT_NEAR(world[3], 31, kTolerance);
    // Deformed vertices of another count are not this mesh's: its own are drawn.
    float deformed[6] = {0, 0, 0, 10, 0, 0};
    slot->attachmentVertices = deformed;
    slot->attachmentVerticesCount = 6;
    MeshAttachment_ComputeWorldVertices(mesh, 1, 1, slot, world);
    EXPECT_NEAR(world[3], 31, kTolerance);
    slot->attachmentVerticesCount = 4;
    MeshAttachment_ComputeWorldVertices(mesh, 1, 1, slot, world);
    EXPECT_NEAR(world[2], 6, kTolerance); // (0, 10) through the child
    EXPECT_NEAR(world[3], 21, kTolerance);
    // The arrays live on the stack, so the mesh must not hold them when it is disposed of.
    mesh->vertices = nullptr, mesh->regionUVs = nullptr;

    SkinnedMeshAttachment* skinned = SkinnedMeshAttachment_Create("s");
    // Vertex 1: the child alone at (0, 0); vertex 2: half the root at (0, 0), half the child at (10, 0).
    int skinBones[5] = {1, 1, 2, 0, 1};
    // Three numbers per influence: x, y and weight. The bone list above holds, for each vertex, a
    // count followed by that many bone indexes.
    float weights[9] = {0, 0, 1, 0, 0, 0.5f, 10, 0, 0.5f};
    skinned->bones = skinBones, skinned->bonesCount = 5;
    skinned->weights = weights, skinned->weightsCount = 9;
    skinned->uvsCount = 4;
    // The slot still points at the mesh's deformed vertices; a count of 0 makes the skinned mesh
    // use its own.
    slot->attachmentVerticesCount = 0;
    SkinnedMeshAttachment_ComputeWorldVertices(skinned, 1, 2, slot, world);
    EXPECT_NEAR(world[0], 15 + 1, kTolerance);
    EXPECT_NEAR(world[1], 20 + 2, kTolerance);
    // The root puts its share at (10, 20) and the child puts (10, 0) at (15, 30); half of each is
    // (12.5, 25) before the offset.
    EXPECT_NEAR(world[2], 0.5f * 10 + 0.5f * 15 + 1, kTolerance);
    EXPECT_NEAR(world[3], 0.5f * 20 + 0.5f * 30 + 2, kTolerance);
    // Offsets of one pair per influence are added first.
    float offsets[6] = {1, 0, 0, 0, 0, 0};
    slot->attachmentVertices = offsets;
    slot->attachmentVerticesCount = 6;
    SkinnedMeshAttachment_ComputeWorldVertices(skinned, 1, 2, slot, world);
    EXPECT_NEAR(world[0], 15 + 1, kTolerance);
    // The offset (1, 0) is applied in the child's space, where x points up, so the vertex rises
    // from 20 to 21 and does not move sideways.
    EXPECT_NEAR(world[1], 21 + 2, kTolerance);
    slot->attachmentVertices = nullptr, slot->attachmentVerticesCount = 0;
    skinned->bones = nullptr, skinned->weights = nullptr;

    BoundingBoxAttachment* box = BoundingBoxAttachment_Create("box");
    float boxVertices[2] = {0, 10};
    box->vertices = boxVertices, box->verticesCount = 2;
    // A bounding box takes a bone and not a slot. (0, 10) turns into (-10, 0) and lands at (5,
    // 20).
    BoundingBoxAttachment_ComputeWorldVertices(box, 0, 0, skeleton->bones[1], world);
    EXPECT_NEAR(world[0], 5, kTolerance);
    EXPECT_NEAR(world[1], 20, kTolerance);
    box->vertices = nullptr;

    Attachment_Dispose(&mesh->super);
    Attachment_Dispose(&skinned->super);
    Attachment_Dispose(&box->super);
    Slot_Dispose(slot);
}
} // namespace
