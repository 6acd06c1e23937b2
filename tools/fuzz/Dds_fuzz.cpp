// libFuzzer target: DDS image files decoded into pixels; a decoded image must
// be exactly width x height pixels of four bytes.
//   built by `make build-fuzz` into build/fuzz/tools/dds_fuzz
#include "Host/Device/DeviceDds.h"

#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 1 << 20) return 0;
    std::vector<uint8_t> pixels;
    uint32_t width = 0, height = 0, levels = 0;
    if (!host::Dds_Decode(data, size, &pixels, &width, &height, &levels)) return 0;
    if (width == 0 || height == 0 || levels == 0 || pixels.size() != (size_t)width * height * 4) std::abort();
    return 0;
}
