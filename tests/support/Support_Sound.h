// Sounds for test games: the SOND and AUDO chunks, a synthesized tone as WAV
// bytes, and Ogg Vorbis and mp3 tones written by the tonegen tool.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace zktest
{
class GameFileWriter;

struct SoundSource
{
    std::string name;
    int kind = 0; // 0 WAV in memory, 1-100 streamed from file, 102 Ogg streamed, 103 Ogg decoded at load
    float volume = 1.0f;
    std::string extension = ".wav";
    std::vector<uint8_t> data; // the AUDO entry's bytes; empty: no entry (offset 0)
};

// SOND (one entry per sound, AUDO index = its position) then AUDO.
void AddSoundChunks(GameFileWriter& writer, const std::vector<SoundSource>& sounds);

// A sine tone of 16-bit samples as a WAV file.
std::vector<uint8_t> ToneWav(double seconds, double frequency = 440, int channels = 1, int rate = 22050);
// A tone in "wav", "ogg" or "mp3" written by tonegen; empty when it fails.
std::vector<uint8_t> ToneFile(const std::string& format, double seconds, double frequency = 440,
                              int channels = 1, int rate = 22050);
} // namespace zktest
