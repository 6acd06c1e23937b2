// Sounds for test games: the SOND and AUDO chunks, a synthesized tone as WAV
// bytes, and Ogg Vorbis and mp3 tones written by the tonegen tool.
#pragma once
#include <cstdint>
#include <map>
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

// What the audio device played, recorded by the audio library's wave-file
// writer: the run gets ALSOFT_DRIVERS=wave and a configuration file (written
// to configPath) that sends 16-bit stereo at 22,050 Hz to wavPath.
std::map<std::string, std::string> RecordingEnvironment(const std::string& configPath,
                                                        const std::string& wavPath);
struct Recording
{
    int rate = 0;
    std::vector<float> left, right; // -1 .. 1
};
// Reads a recording; false when the file is missing or not 16-bit PCM.
bool ReadRecording(const std::string& wavPath, Recording* out);
// The amplitude (0 .. 1) of a sine of the frequency in count samples from start.
double ToneAmplitude(const std::vector<float>& samples, size_t start, size_t count, double frequency,
                     int rate);
} // namespace zktest
