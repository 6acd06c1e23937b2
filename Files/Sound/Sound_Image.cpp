/*
 * Checks that a WAVE image is well formed by walking its chunks, and only then lets ALUT build an
 * OpenAL buffer from it.
 */
#include "Sound/Sound_Image.h"

#include <AL/alut.h>

#include <cstring>

namespace
{
// Reads little-endian bytes one at a time, so the pointer needs no alignment.
uint32_t U32(const uint8_t* p)
{
    return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}
uint16_t U16(const uint8_t* p)
{
    return (uint16_t)(p[0] | p[1] << 8);
}
} // namespace

bool Sound_WavImageIsWhole(const uint8_t* bytes, uint32_t size)
{
    if (bytes == nullptr || size < 12 || std::memcmp(bytes, "RIFF", 4) != 0 ||
        std::memcmp(bytes + 8, "WAVE", 4) != 0)
        return false;
    bool haveFormat = false;
    // Held in 64 bits, so adding a large chunk length cannot wrap round.
    uint64_t at = 12;
    while (at + 8 <= size)
    {
        const uint8_t* chunk = bytes + at;
        uint64_t length = U32(chunk + 4);
        // The loop condition guarantees the 8 header bytes, so this subtraction cannot go below
        // zero.
        if (length > size - at - 8) return false;
        if (std::memcmp(chunk, "fmt ", 4) == 0)
        {
            if (length < 16) return false;
            uint16_t format = U16(chunk + 8), channels = U16(chunk + 10), bits = U16(chunk + 22);
            uint32_t rate = U32(chunk + 12);
            bool pcm = format == 1 && (bits == 8 || bits == 16);
            bool mulaw = format == 7 && bits == 8;
            if (!(pcm || mulaw) || channels < 1 || channels > 2 || rate == 0) return false;
            haveFormat = true;
        }
        else if (std::memcmp(chunk, "data", 4) == 0)
            return haveFormat;
        // A chunk of 5 bytes takes 8 + 5 + 1 = 14.
        at += 8 + length + (length & 1); // chunks are padded to even sizes
    }
    return false;
}

uint32_t Sound_BufferFromImage(const uint8_t* bytes, uint32_t size, int* alutError)
{
    // ALUT takes the size as a signed 32-bit number, so larger images are refused.
    if (size > 0x7FFFFFFFu || !Sound_WavImageIsWhole(bytes, size))
    {
        *alutError = ALUT_ERROR_CORRUPT_OR_TRUNCATED_DATA;
        return AL_NONE;
    }
    ALuint buffer = alutCreateBufferFromFileImage(bytes, (ALsizei)size);
    *alutError = alutGetError();
    return buffer;
}
