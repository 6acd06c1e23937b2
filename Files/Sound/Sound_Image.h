// A check of sound file images before ALUT reads them: ALUT trusts the sizes
// inside a file image and reads past its end when they lie.
#pragma once
#include <cstdint>

// True for a RIFF WAVE image whose chunks all lie inside it, with a "fmt "
// chunk of PCM (8 or 16 bits) or mu-law samples on one or two channels before
// its "data" chunk.
bool Sound_WavImageIsWhole(const uint8_t* bytes, uint32_t size);

// An OpenAL buffer of a sound file image that passes the check above, made
// by ALUT (a current context is needed); AL_NONE otherwise. *alutError is
// ALUT's error, or its corrupt-data error for an image the check refused.
uint32_t Sound_BufferFromImage(const uint8_t* bytes, uint32_t size, int* alutError);
