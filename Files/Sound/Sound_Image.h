// A check of sound file images before ALUT reads them: ALUT trusts the sizes
// inside a file image and reads past its end when they lie.
#pragma once
#include <cstdint>

// True for a RIFF WAVE image whose chunks all lie inside it, with a "fmt "
// chunk of PCM (8 or 16 bits) or mu-law samples on one or two channels before
// its "data" chunk.
bool Sound_WavImageIsWhole(const uint8_t* bytes, uint32_t size);
