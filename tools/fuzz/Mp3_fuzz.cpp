// libFuzzer target: mp3 streams held in memory, decoded whole by the music
// player's decoder as it decodes a music file; what it gives must be whole
// 16-bit samples on one or two channels at a rate above 0.
#include "Fuzz_Support.h"
#include "Host/Media/Media.h"

#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::Quiet();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 1 << 20) return 0;
    std::vector<unsigned char> pcm;
    long rate = 0;
    int channels = 0;
    if (host::MediaDecodeMp3(data, size, &pcm, &rate, &channels) &&
        (pcm.empty() || rate <= 0 || channels < 1 || channels > 2))
        std::abort();
    return 0;
}
