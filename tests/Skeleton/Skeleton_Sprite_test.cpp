// Skeleton sprites and their per-instance skeletons: loading from a game
// file's sprite record and from files, posing by image index, the script-
// facing operations, bounding boxes and hit tests.
#include "Animation/Animation_Skeleton.h"
#include "Platform/Platform_GameFile.h"
#include "Room/Room_Class.h"
#include "Sprite/Sprite_Services.h"
#include "Skeleton/Skeleton_Animation.h"
#include "Skeleton/Skeleton_Attachment.h"
#include "Skeleton/Skeleton_Runtime.h"
#include "Skeleton/Skeleton_Pose.h"
#include "Skeleton/Skeleton_Bounds.h"

#include "support/Support_SkeletonRig.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

using namespace zktest;

namespace
{
void Put(std::vector<uint8_t>& b, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b.push_back((uint8_t)(v >> (8 * i)));
}

// Stored byte = plain byte + key; the key starts at 0x5D and becomes
// k * (k + 1) modulo 256 after every byte.
void PutScrambled(std::vector<uint8_t>& b, const std::string& text)
{
    uint8_t k = 0x5D;
    for (char c : text)
    {
        b.push_back((uint8_t)((uint8_t)c + k));
        k = (uint8_t)(k * (k + 1));
    }
}

// One slot holding skeleton sprite "sk": a versioned record of kind 2 with
// the rig's JSON and atlas texts and no page image.
std::vector<uint8_t> SkeletonChunk(int32_t jsonLengthOverride = -1)
{
    std::vector<uint8_t> b;
    Put(b, 1);  // slots
    Put(b, 16); // record of slot 0
    Put(b, 2);  // name at 12: its length, the text, a NUL
    for (char c : {'s', 'k', '\0', '\0'})
        b.push_back((uint8_t)c);
    // Record at 16: name, width, height, box left, right, bottom, top,
    // transparent, smooth, preload, box mode, precise, x and y origin, then
    // -1 for a versioned record.
    for (uint32_t v : {12u, 64u, 64u, 0u, 63u, 63u, 0u, 1u, 0u, 1u, 0u, 1u, 32u, 32u, 0xFFFFFFFFu})
        Put(b, v);
    Put(b, 1); // version
    Put(b, 2); // kind: skeleton
    Put(b, 0); // stepped over
    const std::string json = kRigJson, atlas = kRigAtlas;
    Put(b, jsonLengthOverride >= 0 ? (uint32_t)jsonLengthOverride : (uint32_t)json.size());
    Put(b, (uint32_t)atlas.size());
    Put(b, 0);            // page image length
    Put(b, 64), Put(b, 64); // page size
    PutScrambled(b, json);
    PutScrambled(b, atlas);
    return b;
}

bool LoadChunk(std::vector<uint8_t>& b)
{
    GameFileView view{b.data(), (uint32_t)b.size()};
    return Sprite_LoadChunk(view, GameFileChunk{0, 0, (uint32_t)b.size()});
}

class SkeletonSpriteTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        Skeleton_InstallHooks();
        m_room.m_speed = 60;
        Run_Room = &m_room;
        std::vector<uint8_t> b = SkeletonChunk();
        ASSERT_TRUE(LoadChunk(b));
        m_sprite = Sprite_Get(0);
        ASSERT_NE(m_sprite, nullptr);
        m_data = dynamic_cast<SkeletonSprite*>(m_sprite->m_pSkeleton);
        ASSERT_NE(m_data, nullptr);
        m_skeleton = std::make_unique<SkeletonInstance>(m_data);
    }
    void TearDown() override
    {
        m_skeleton.reset();
        Sprite_Init();
        Run_Room = nullptr;
    }
    float ArmRotation() const { return Skeleton_FindBone(m_skeleton->GetSkeletonPose(), "arm")->rotation; }
    void Pose(int frame, float x = 0, float y = 0, float xscale = 1, float yscale = 1)
    {
        m_skeleton->Pose(frame, x, y, xscale, yscale, 0, nullptr);
    }

    CRoom m_room;
    CSprite* m_sprite = nullptr;
    SkeletonSprite* m_data = nullptr;
    std::unique_ptr<SkeletonInstance> m_skeleton;
};
} // namespace

TEST_F(SkeletonSpriteTest, TheGameFileRecordGivesASkeletonSprite)
{
    EXPECT_EQ(m_sprite->m_kind, 2);
    EXPECT_EQ(m_sprite->m_numb, 2147483647);
    EXPECT_EQ(Sprite_Find("sk"), 0);
    EXPECT_TRUE(m_data->IsValid());
    EXPECT_EQ(Bone_GetYDown(), 1); // set at start-up, before anything is drawn
    // A new skeleton shows the first animation, looping, in the default skin.
    EXPECT_STREQ(m_skeleton->GetAnimationName(0), "walk");
    EXPECT_STREQ(m_skeleton->GetSkinName(), "default");
    EXPECT_EQ(m_skeleton->GetFrameCount(), 120); // 2 s at room speed 60
    Run_Room = nullptr;
    EXPECT_EQ(m_skeleton->GetFrameCount(), 60); // 30 without a room
}

TEST(SkeletonSpriteLoad, RecordsWhoseTextsLeaveTheChunkAreRefused)
{
    Skeleton_InstallHooks();
    std::vector<uint8_t> b = SkeletonChunk(1 << 20);
    EXPECT_FALSE(LoadChunk(b));
    EXPECT_EQ(Sprite_Get(0), nullptr);
    // Texts that are inside the chunk but are no skeleton fail the chunk too.
    b = SkeletonChunk(3);
    EXPECT_FALSE(LoadChunk(b));
    Sprite_Init();
}

TEST(SkeletonSpriteLoad, FromAJsonFileWithItsAtlasBesideIt)
{
    char dir[] = "/tmp/zk_skeleton_XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string base = std::string(dir) + "/hero";
    auto write = [](const std::string& path, const char* text) {
        FILE* f = std::fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fputs(text, f);
        std::fclose(f);
    };
    write(base + ".json", kRigJson);
    // No atlas yet: the load fails.
    EXPECT_EQ(SkeletonSprite::LoadFromFile((base + ".JSON").c_str()), nullptr);
    write(base + ".atlas", kRigAtlas);
    // The suffix is matched in any letter case; the files read are hero.json and hero.atlas.
    std::unique_ptr<SkeletonSprite> s(SkeletonSprite::LoadFromFile((base + ".JSON").c_str()));
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->Data()->animationsCount, 2);
    EXPECT_EQ(SkeletonSprite::LoadFromFile((base + ".atlas").c_str()), nullptr); // not a .json
    std::remove((base + ".json").c_str());
    std::remove((base + ".atlas").c_str());
    rmdir(dir);
}

TEST_F(SkeletonSpriteTest, TheImageIndexSelectsTheAnimationTime)
{
    Pose(0);
    EXPECT_NEAR(ArmRotation(), 0, 1e-3);
    Pose(30); // 0.5 s of the 0..90 degree swing
    EXPECT_NEAR(ArmRotation(), 45, 1e-3);
    Pose(115);
    // From 115 to 5 is ten frames forwards across the loop, not 110 back.
    Pose(5);
    EXPECT_NEAR(ArmRotation(), 7.5f, 1e-2);
    EXPECT_EQ(m_skeleton->LastFrame(), 5);
}

TEST_F(SkeletonSpriteTest, ASetMixCrossfadesThroughTheState)
{
    Pose(0);
    m_skeleton->SetMix("walk", "wave", 0.2f);
    m_skeleton->SetAnimation("wave");
    EXPECT_STREQ(m_skeleton->GetAnimationName(0), "wave");
    EXPECT_EQ(m_skeleton->GetFrameCount(), 60);
    Pose(6); // 0.1 s: walk at 9 degrees, wave at 45, half mixed
    EXPECT_NEAR(ArmRotation(), 27, 0.5);
    Pose(18); // mixed in
    EXPECT_NEAR(ArmRotation(), 45, 1e-3);
    // Names that match nothing change nothing.
    m_skeleton->SetAnimation("nothing");
    m_skeleton->SetAnimationExt("walk", -1);
    EXPECT_STREQ(m_skeleton->GetAnimationName(0), "wave");
    m_skeleton->SetAnimationExt("walk", 2);
    EXPECT_STREQ(m_skeleton->GetAnimationName(2), "walk");
    EXPECT_STREQ(m_skeleton->GetAnimationName(1), "");
    EXPECT_STREQ(m_skeleton->GetAnimationName(3), "");
    m_skeleton->SetAnimationExt("walk", 1 << 30); // no track array of that size
    EXPECT_STREQ(m_skeleton->GetAnimationName(1 << 30), "");
    EXPECT_FLOAT_EQ(m_skeleton->GetAnimationDuration("walk"), 2);
    EXPECT_FLOAT_EQ(m_skeleton->GetAnimationDuration("nothing"), 0);
}

TEST_F(SkeletonSpriteTest, ANegativeScaleFlipsAndKeepsTheRootScalePositive)
{
    Pose(0, 10, 20, -2, 1);
    const Skeleton* s = m_skeleton->GetSkeletonPose();
    EXPECT_TRUE(s->flipX);
    EXPECT_FALSE(s->flipY);
    EXPECT_FLOAT_EQ(s->root->scaleX, 2);
    EXPECT_FLOAT_EQ(s->x, 10);
    // The arm bone lies 8 to the left of the root once mirrored and doubled.
    EXPECT_NEAR(Skeleton_FindBone(s, "arm")->worldX, -16, 1e-3);
}

TEST_F(SkeletonSpriteTest, SkinsAndAttachmentsByName)
{
    m_skeleton->SetAttachment("arm", "claw"); // found in a skin that is not current
    EXPECT_STREQ(m_skeleton->GetAttachmentName("arm"), "claw");
    m_skeleton->SetAttachment("arm", "nothing");
    EXPECT_STREQ(m_skeleton->GetAttachmentName("arm"), "claw");
    m_skeleton->SetAttachment("arm", nullptr);
    EXPECT_STREQ(m_skeleton->GetAttachmentName("arm"), "");
    EXPECT_STREQ(m_skeleton->GetAttachmentName("nothing"), "");
    m_skeleton->SetSkin("blue");
    EXPECT_STREQ(m_skeleton->GetSkinName(), "blue");
    m_skeleton->SetSkin(nullptr);
    EXPECT_STREQ(m_skeleton->GetSkinName(), "default");
}

TEST_F(SkeletonSpriteTest, BoundingBoxAndHitTests)
{
    int32_t box[4];
    ASSERT_TRUE(m_skeleton->GetBoundingBox(box, 0, 100, 50, 1, 1, 0));
    EXPECT_EQ(std::vector<int32_t>(box, box + 4), (std::vector<int32_t>{84, 34, 116, 66}));
    struct Case
    {
        const char* what;
        bool hit;
        float x1, y1, x2, y2;
    };
    // The polygon is the square 84..116 x 34..66.
    const Case rectangles[] = {
        {"wholly inside the polygon", true, 95, 45, 105, 55},
        {"across an edge", true, 80, 40, 90, 45},
        {"holding the polygon", true, 70, 20, 130, 80},
        {"apart", false, 120, 40, 130, 45},
    };
    for (const Case& c : rectangles)
        EXPECT_EQ(m_skeleton->RectangleCollision(0, 100, 50, 1, 1, 0, c.x1, c.y1, c.x2, c.y2), c.hit) << c.what;
    EXPECT_TRUE(m_skeleton->PointCollision(0, 100, 50, 1, 1, 0, 100, 50));
    EXPECT_FALSE(m_skeleton->PointCollision(0, 100, 50, 1, 1, 0, 120, 50));
    EXPECT_TRUE(m_skeleton->LineCollision(0, 100, 50, 1, 1, 0, 80, 50, 90, 50));
    EXPECT_TRUE(m_skeleton->LineCollision(0, 100, 50, 1, 1, 0, 90, 50, 110, 50)); // inside, crossing nothing
    EXPECT_FALSE(m_skeleton->LineCollision(0, 100, 50, 1, 1, 0, 120, 40, 130, 60));

    // Ellipses, a degenerate one (zero width) being a vertical segment.
    EXPECT_TRUE(m_skeleton->EllipseCollision(0, 100, 50, 1, 1, 0, 90, 40, 110, 60));
    EXPECT_TRUE(m_skeleton->EllipseCollision(0, 100, 50, 1, 1, 0, 100, 30, 100, 70));
    EXPECT_FALSE(m_skeleton->EllipseCollision(0, 100, 50, 1, 1, 0, 120, 30, 120, 70));
    EXPECT_TRUE(m_skeleton->EllipseCollision(0, 100, 50, 1, 1, 0, 100, 50, 100, 50));

    // A bitmap sprite of 8 x 8 without masks (solid over its frame), placed
    // by its box; a precise one whose only solid cell lies outside the polygon.
    CSprite block;
    block.m_numb = 1;
    block.m_width = block.m_height = 8;
    const int32_t inside[4] = {96, 46, 103, 53}, outside[4] = {117, 46, 124, 53};
    EXPECT_TRUE(m_skeleton->SpriteCollision(0, 100, 50, 1, 1, 0, &block, inside, 0, 96, 46, 1, 1, 0));
    EXPECT_FALSE(m_skeleton->SpriteCollision(0, 100, 50, 1, 1, 0, &block, outside, 0, 117, 46, 1, 1, 0));
    std::vector<uint8_t> cells(64, 0);
    cells[7] = 1; // (7, 0)
    ASSERT_TRUE(block.SetMasks(1, 8, 8, cells));
    const int32_t edge[4] = {110, 46, 117, 53};
    EXPECT_FALSE(m_skeleton->SpriteCollision(0, 100, 50, 1, 1, 0, &block, edge, 0, 110, 46, 1, 1, 0));
    cells[7] = 0, cells[0] = 1; // (0, 0), inside the polygon
    ASSERT_TRUE(block.SetMasks(1, 8, 8, cells));
    EXPECT_TRUE(m_skeleton->SpriteCollision(0, 100, 50, 1, 1, 0, &block, edge, 0, 110, 46, 1, 1, 0));

    // Another skeleton: one polygon wholly inside the other collides.
    SkeletonInstance small(m_data);
    EXPECT_TRUE(m_skeleton->SkeletonCollision(0, 100, 50, 1, 1, 0, &small, 0, 100, 50, 0.5f, 0.5f, 0));
    EXPECT_TRUE(small.SkeletonCollision(0, 100, 50, 0.5f, 0.5f, 0, m_skeleton.get(), 0, 100, 50, 1, 1, 0));
    EXPECT_FALSE(m_skeleton->SkeletonCollision(0, 100, 50, 1, 1, 0, &small, 0, 200, 50, 0.5f, 0.5f, 0));
}

TEST_F(SkeletonSpriteTest, ANewSkeletonGivesItsBoxBeforeAnyDrawing)
{
    int32_t box[4];
    ASSERT_TRUE(m_skeleton->GetBoundingBox(box, 30, 10, 10, 1, 1, 0));
    EXPECT_EQ(box[0], -5); // -6 + 0.5 truncated towards zero
    EXPECT_EQ(box[3], 26);
}

TEST(SkeletonSlot, DeformedVerticesBelongToTheirAttachment)
{
    SkeletonData* data = SkeletonData_Create();
    data->bones = Runtime_NewArray<BoneData*>(1);
    data->bones[data->bonesCount++] = BoneData_Create("root", nullptr);
    data->slots = Runtime_NewArray<SlotData*>(1);
    data->slots[data->slotsCount++] = SlotData_Create("s", data->bones[0]);
    Skeleton* skeleton = Skeleton_Create(data);
    Slot* slot = skeleton->slots[0];
    MeshAttachment* a = MeshAttachment_Create("a");
    MeshAttachment* b = MeshAttachment_Create("b");
    Slot_SetAttachment(slot, &a->super);
    slot->attachmentVerticesCount = 6;
    Slot_SetAttachment(slot, &a->super); // the same attachment keeps them
    EXPECT_EQ(slot->attachmentVerticesCount, 6);
    Slot_SetAttachment(slot, &b->super);
    EXPECT_EQ(slot->attachmentVerticesCount, 0);
    Skeleton_Dispose(skeleton);
    SkeletonData_Dispose(data);
    Attachment_Dispose(&a->super);
    Attachment_Dispose(&b->super);
}

// A copied instance gets a new skeleton with only the last posed frame and the
// collision-drawing flag; skeletons outlive their sprite's removal.
TEST_F(SkeletonSpriteTest, CopiesTakeTheFrameAndFlagAndOutliveTheSprite)
{
    m_skeleton->SetAnimation("wave");
    m_skeleton->SetDrawCollision(true);
    Pose(30);
    std::unique_ptr<CSkeletonInstance> base(Skeleton_CopyInstance(m_skeleton.get()));
    SkeletonInstance* copy = dynamic_cast<SkeletonInstance*>(base.get());
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->LastFrame(), 30);
    EXPECT_TRUE(copy->DrawsCollision());
    EXPECT_STREQ(copy->GetAnimationName(0), "walk");
    Sprite_Init(); // the sprite and its skeleton data go
    int32_t box[4];
    EXPECT_TRUE(copy->GetBoundingBox(box, 40, 0, 0, 1, 1, 0));
    EXPECT_TRUE(m_skeleton->PointCollision(45, 0, 0, 1, 1, 0, 1, 1));
}
