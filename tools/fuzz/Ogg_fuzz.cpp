// libFuzzer target: Ogg Vorbis sound data held in memory, as the runner takes
// a game file's compressed sounds: measured (duration, rate, channels), then
// decoded whole into an OpenAL buffer of the null output device, as sounds
// that decode at load are.
#include "Fuzz_Support.h"
#include "Sound/Audio_Main.h"
#include "Sound/Audio_Ogg.h"

#include <AL/al.h>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::Quiet();
    fuzz::OpenNullAudio();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0 || size > 1 << 20) return 0;
    static char name[] = "fuzz.ogg";
    CAudioAsset asset;
    asset.m_fileName = name;
    asset.m_streamFromMemory = true;
    asset.m_compressed = data;
    asset.m_compressedSize = (uint32_t)size;
    g_OggAudio.MeasureAsset(&asset);
    ALuint buffer = DecompressOgg(&asset);
    if (buffer != 0) alDeleteBuffers(1, &buffer);
    return 0;
}
