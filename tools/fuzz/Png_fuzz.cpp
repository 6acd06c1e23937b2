// libFuzzer target: PNG files through both decoders that take them in, the
// runner's (sprites, backgrounds, texture pages, skeleton pages) and the
// device's texture-from-file loader. A decoded image must be inside the
// texture limits and exactly width x height pixels.
#include "Fuzz_Support.h"
#include "Image/Image_Decode.h"
#include "Host/Device/DeviceImage.h"

#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::Quiet();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 1 << 20) return 0;
    fuzz::CheckImage(Image_DecodePNG(data, (int)size, &fuzz::g_ImageWidth, &fuzz::g_ImageHeight, false));
    Image_FreePNG();
    fuzz::CheckDeviceImage(data, size);
    return 0;
}
