// libFuzzer target: the skeleton block of a SPRT record of kind 2 (scrambled
// JSON and atlas texts and a page image), read into a skeleton sprite; a
// skeleton is then made over it, posed at a few frames and hit-tested.
#include "Fuzz_Support.h"
#include "Animation/Animation_Skeleton.h"
#include "Skeleton/Skeleton_Runtime.h"

#include <cstring>
#include <memory>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::Quiet();
    Skeleton_InstallHooks();
    Runtime_SetHost(nullptr); // no device here: pages get no texture
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 8 || size > 1 << 20) return 0;
    // Two 32-bit words split the rest into JSON, atlas and image bytes.
    uint32_t jsonLength, atlasLength;
    std::memcpy(&jsonLength, data, 4);
    std::memcpy(&atlasLength, data + 4, 4);
    const size_t rest = size - 8;
    jsonLength %= (uint32_t)rest + 1;
    atlasLength %= (uint32_t)(rest - jsonLength) + 1;
    const int imageLength = (int)(rest - jsonLength - atlasLength);
    std::unique_ptr<SkeletonSprite> sprite(
        SkeletonSprite::LoadFromData(data + 8, (int)jsonLength, (int)atlasLength, imageLength, 64, 64));
    if (sprite == nullptr) return 0;
    SkeletonInstance skeleton(sprite.get());
    int32_t box[4];
    for (int frame : {0, 7, 3, 1000})
    {
        skeleton.GetBoundingBox(box, frame, 10, 20, -1.5f, 2, 30);
        skeleton.RectangleCollision(frame, 10, 20, 1, 1, 0, 0, 0, 40, 40);
        skeleton.EllipseCollision(frame, 10, 20, 1, 1, 0, 0, 0, 0, 40);
    }
    return 0;
}
