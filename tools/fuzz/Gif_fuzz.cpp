// libFuzzer target: GIF files through the runner's decoder (sprites and
// backgrounds from files and from web addresses, vector sprite bitmaps). A
// decoded image must be inside the texture limits and exactly width x height
// pixels.
#include "Fuzz_Support.h"
#include "Image/Image_Decode.h"
#include "Platform/Platform_Memory.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::Quiet();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 1 << 20) return 0;
    uint32_t* pixels = Image_DecodeGIF(data, (int)size, &fuzz::g_ImageWidth, &fuzz::g_ImageHeight);
    fuzz::CheckImage(pixels);
    ZK_FREE(pixels);
    return 0;
}
