// libFuzzer target: sound file images (RIFF WAVE) as the runner takes them
// from the game file and from sound files: the check of the chunk sizes, then
// ALUT's reader into an OpenAL buffer of the null output device.
#include "Fuzz_Support.h"
#include "Sound/Sound_Image.h"

#include <AL/al.h>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::Quiet();
    fuzz::OpenNullAudio();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 1 << 20) return 0;
    int error = 0;
    ALuint buffer = Sound_BufferFromImage(data, (uint32_t)size, &error);
    if (buffer != AL_NONE) alDeleteBuffers(1, &buffer);
    return 0;
}
