// libFuzzer target: the skeleton JSON reader, then everything a skeleton sprite
// does with what it read: a skeleton posed by every animation at several times
// (events gathered), every skin set, and the world vertices and triangles of
// every attachment shown. Input: the skeleton JSON; or an atlas text, a NUL
// byte, then the skeleton JSON.
//   built by `make build-fuzz` into build/fuzz/tools/skeleton_fuzz
#include "Skeleton/Skeleton_Animation.h"
#include "Skeleton/Skeleton_Atlas.h"
#include "Skeleton/Skeleton_Attachment.h"
#include "Skeleton/Skeleton_Pose.h"
#include "Skeleton/Skeleton_Json.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace
{
// Stands in when the input holds no NUL byte. Region a is upright and untrimmed; region b is
// rotated and trimmed, 16x8 out of an original 20x10, so skeletons naming either one take both
// paths.
const char kDefaultAtlas[] =
    "p.png\nsize: 64,64\nformat: RGBA8888\nfilter: Linear,Linear\nrepeat: none\n"
    "a\nrotate: false\nxy: 0, 0\nsize: 32, 32\norig: 32, 32\noffset: 0, 0\nindex: -1\n"
    "b\nrotate: true\nxy: 32, 0\nsize: 16, 8\norig: 20, 10\noffset: 2, 1\nindex: -1\n";

// Takes the sum of the values read, which gives each read a use; nothing looks at the total.
float g_sink;

// Reads count floats one by one; a count of 0 reads nothing, so the data pointer of an empty
// vector is acceptable.
void Touch(const float* values, int count)
{
    for (int i = 0; i < count; i++)
        g_sink += values[i];
}

// Expects Skeleton_UpdateWorldTransform to have run since the last pose change, as both callers
// do, because world vertices are computed from the bones' world transforms.
void ShowSlots(Skeleton* skeleton)
{
    // Shared by all slots. Each case sizes it to the float count of its own attachment, so Touch
    // reads just that many.
    std::vector<float> world;
    for (int i = 0; i < skeleton->slotsCount; i++)
    {
        Slot* slot = skeleton->drawOrder[i];
        Attachment* attachment = slot->attachment;
        if (attachment == nullptr) continue;
        switch (attachment->type)
        {
            case ATTACHMENT_REGION:
                // Four corners of x and y make 8 floats.
                world.assign(8, 0);
                RegionAttachment_ComputeWorldVertices(reinterpret_cast<RegionAttachment*>(attachment), 1, 2,
                                                      slot->bone, world.data());
                break;
            case ATTACHMENT_MESH:
            {
                auto* mesh = reinterpret_cast<MeshAttachment*>(attachment);
                // verticesCount counts floats, not points: it sizes the buffer directly, while the
                // triangle loop doubles each index.
                world.assign((size_t)mesh->verticesCount, 0);
                MeshAttachment_ComputeWorldVertices(mesh, 1, 2, slot, world.data());
                // Reads the second float of each pair, the higher index: triangle entry 3 reads
                // float 7 of both world and uvs.
                for (int t = 0; t < mesh->trianglesCount; t++)
                    g_sink +=
                        world[(size_t)mesh->triangles[t] * 2 + 1] + mesh->uvs[mesh->triangles[t] * 2 + 1];
                break;
            }
            case ATTACHMENT_SKINNED_MESH:
            {
                auto* mesh = reinterpret_cast<SkinnedMeshAttachment*>(attachment);
                // A skinned mesh stores its vertices as weighted entries per bone, so the output
                // size comes from the uvs, which have one pair per vertex.
                world.assign((size_t)mesh->uvsCount, 0);
                SkinnedMeshAttachment_ComputeWorldVertices(mesh, 1, 2, slot, world.data());
                for (int t = 0; t < mesh->trianglesCount; t++)
                    g_sink +=
                        world[(size_t)mesh->triangles[t] * 2 + 1] + mesh->uvs[mesh->triangles[t] * 2 + 1];
                break;
            }
            case ATTACHMENT_BOUNDING_BOX:
            {
                auto* box = reinterpret_cast<BoundingBoxAttachment*>(attachment);
                world.assign((size_t)box->verticesCount, 0);
                BoundingBoxAttachment_ComputeWorldVertices(box, 1, 2, slot->bone, world.data());
                break;
            }
        }
        Touch(world.data(), (int)world.size());
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 1 << 20) return 0;
    const uint8_t* nul = static_cast<const uint8_t*>(std::memchr(data, 0, size));
    const char* atlasText = kDefaultAtlas;
    size_t atlasLength = sizeof kDefaultAtlas - 1;
    // Splits at the first NUL. With 10 bytes and the NUL at index 3, the atlas gets 3 bytes and
    // the JSON the 6 from index 4 on.
    if (nul != nullptr)
    {
        atlasText = reinterpret_cast<const char*>(data);
        atlasLength = (size_t)(nul - data);
        size -= atlasLength + 1;
        data = nul + 1;
    }
    Atlas* atlas = Atlas_Create(atlasText, (int)atlasLength, "", nullptr);
    if (atlas == nullptr) return 0;
    // The reader takes a NUL-terminated string and the input has no terminator. The block is
    // exactly size + 1 bytes, so a read past the end leaves the allocation.
    char* json = static_cast<char*>(std::malloc(size + 1));
    std::memcpy(json, data, size);
    json[size] = 0;

    SkeletonJson* reader = SkeletonJson_Create(atlas);
    SkeletonData* skeletonData = SkeletonJson_ReadSkeletonData(reader, json);
    if (skeletonData != nullptr)
    {
        Skeleton* skeleton = Skeleton_Create(skeletonData);
        FiredEvents events = {};
        // The y direction is a runtime-wide setting, so the whole run is repeated for each value,
        // the second time mirrored in x as well.
        for (int yDown = 0; yDown < 2; yDown++)
        {
            Bone_SetYDown(yDown);
            skeleton->flipX = yDown;
            for (int a = 0; a < skeletonData->animationsCount; a++)
            {
                const Animation* animation = skeletonData->animations[a];
                // Covers times before the start, inside, at the end and past it. A duration below
                // 1 also makes time step backwards, such as from 1 to 0.2.
                const float times[] = {-1, 0, 0.1f, 0.5f, 1, animation->duration, animation->duration + 0.3f};
                float last = -1;
                for (float time : times)
                {
                    Animation_Apply(animation, skeleton, last, time, yDown, &events);
                    // Gets the opposite flag to the call above, so over the two yDown passes both
                    // functions see both values.
                    Animation_Mix(animation, skeleton, last, time, !yDown, &events, 0.5f);
                    last = time;
                    Skeleton_UpdateWorldTransform(skeleton);
                    ShowSlots(skeleton);
                }
                // The list has gathered events over all seven times; it is read before being
                // cleared for the next animation.
                for (int e = 0; e < events.count; e++)
                    g_sink += events.events[e]->floatValue;
                FiredEvents_Clear(&events);
            }
            for (int s = 0; s < skeletonData->skinsCount; s++)
            {
                // The skin goes in first, since the setup pose then looks up the slots'
                // attachments through it.
                Skeleton_SetSkin(skeleton, skeletonData->skins[s]);
                Skeleton_SetSlotsToSetupPose(skeleton);
                Skeleton_UpdateWorldTransform(skeleton);
                ShowSlots(skeleton);
            }
            // Drops the last skin and pose so the second pass doesn't start from them.
            Skeleton_SetSkin(skeleton, nullptr);
            Skeleton_SetToSetupPose(skeleton);
        }
        // The skeleton and the gathered events refer to the skeleton data, so the data goes last.
        FiredEvents_Dispose(&events);
        Skeleton_Dispose(skeleton);
        SkeletonData_Dispose(skeletonData);
    }
    // This setting outlives the call; without the reset the next input would begin with y down.
    Bone_SetYDown(0);
    SkeletonJson_Dispose(reader);
    Atlas_Dispose(atlas);
    std::free(json);
    return 0;
}
