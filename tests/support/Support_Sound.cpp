/*
 * Supplies sound tests with input and measures what comes out. On the way in, tones are made as
 * WAV bytes here or by an external generator, and AddSoundChunks packs sounds into a game file. On
 * the way out, RecordingEnvironment makes OpenAL Soft write its mix to a WAV file, ReadRecording
 * splits that file into left and right samples, and ToneAmplitude tells how strongly a frequency
 * sounds in a stretch of them.
 */
#include "support/Support_Sound.h"
#include "support/GameFileWriter.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <unistd.h>

namespace zktest
{
void AddSoundChunks(GameFileWriter& w, const std::vector<SoundSource>& sounds)
{
    ChunkBuilder& sond = w.AddChunk("SOND");
    sond.U32((uint32_t)sounds.size());
    std::vector<uint32_t> slots;
    // One reference slot per sound comes first; each is filled in once the position of its entry
    // is known.
    for (size_t i = 0; i < sounds.size(); ++i)
        slots.push_back(sond.LocalRefSlot());
    for (size_t i = 0; i < sounds.size(); ++i)
    {
        const SoundSource& s = sounds[i];
        sond.SetLocalRef(slots[i], sond.Pos());
        uint32_t volume;
        // Copies the four bytes of the volume unchanged, since the entry stores its bit pattern
        // and not a rounded integer.
        std::memcpy(&volume, &s.volume, 4);
        sond.StringRef(s.name).S32(s.kind).StringRef(s.extension).StringRef(s.name + s.extension);
        // The last field is the sound's index in AUDO. Both chunks list the sounds in the same
        // order, and AUDO keeps a place for sounds without data, so the index holds for both.
        sond.U32(0).U32(volume).U32(0).U32(1).U32((uint32_t)i);
    }
    ChunkBuilder& audo = w.AddChunk("AUDO");
    audo.U32((uint32_t)sounds.size());
    std::vector<uint32_t> entries;
    for (const SoundSource& s : sounds)
    {
        if (s.data.empty())
        {
            audo.U32(0); // no entry
            entries.push_back(UINT32_MAX);
        }
        else
            entries.push_back(audo.LocalRefSlot());
    }
    for (size_t i = 0; i < sounds.size(); ++i)
    {
        if (entries[i] == UINT32_MAX) continue;
        audo.SetLocalRef(entries[i], audo.Pos());
        audo.U32((uint32_t)sounds[i].data.size()).Bytes(sounds[i].data.data(), sounds[i].data.size());
        // Pads to a multiple of four: data ending at position 21 gets three zero bytes, and the
        // next entry starts at 24.
        while (audo.Pos() % 4)
            audo.U8(0);
    }
}

std::vector<uint8_t> ToneWav(double seconds, double frequency, int channels, int rate)
{
    // For 0.1 s of stereo at 22050 Hz this gives 2205 frames and 8820 data bytes, so the RIFF size
    // written below is 8856.
    long frames = std::lround(seconds * rate);
    uint32_t data = (uint32_t)(frames * channels * 2);
    std::vector<uint8_t> out{'R', 'I', 'F', 'F'};
    auto u32 = [&](uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            out.push_back((uint8_t)(v >> (8 * i)));
    };
    auto u16 = [&](uint16_t v)
    {
        out.push_back((uint8_t)v);
        out.push_back((uint8_t)(v >> 8));
    };
    u32(36 + data);
    out.insert(out.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    u32(16), u16(1), u16((uint16_t)channels), u32((uint32_t)rate), u32((uint32_t)(rate * channels * 2));
    u16((uint16_t)(channels * 2)), u16(16);
    out.insert(out.end(), {'d', 'a', 't', 'a'});
    u32(data);
    for (long i = 0; i < frames; ++i)
    {
        // Half of full scale, so a peak is about 16384; the same sample goes to every channel.
        int16_t s = (int16_t)std::lround(0.5 * std::sin(2.0 * M_PI * frequency * (double)i / rate) * 32767.0);
        for (int c = 0; c < channels; ++c)
            u16((uint16_t)s);
    }
    return out;
}

std::vector<uint8_t> ToneFile(const std::string& format, double seconds, double frequency, int channels,
                              int rate)
{
#ifdef ZK_TONEGEN_PATH
    char path[] = "/tmp/zk_toneXXXXXX";
    // Creates the file to reserve a unique name; the descriptor is not needed, as the generator
    // opens the path itself.
    int fd = mkstemp(path);
    if (fd < 0) return {};
    close(fd);
    char command[1024];
    std::snprintf(command, sizeof command, "'%s' %s '%s' %g %g %d %d", ZK_TONEGEN_PATH, format.c_str(), path,
                  seconds, frequency, channels, rate);
    std::vector<uint8_t> bytes;
    if (std::system(command) == 0)
    {
        std::ifstream in(path, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    std::remove(path);
    return bytes;
#else
    return {};
#endif
}

std::map<std::string, std::string> RecordingEnvironment(const std::string& configPath,
                                                        const std::string& wavPath)
{
    // The temporary stream closes at the end of this statement, so the configuration is complete
    // on disk before a runner can be started with it.
    std::ofstream(configPath) << "[general]\nchannels = stereo\nfrequency = 22050\nsample-type = int16\n"
                                 "[wave]\nfile = "
                              << wavPath << "\n";
    return {{"ALSOFT_DRIVERS", "wave"}, {"ALSOFT_CONF", configPath}};
}

bool ReadRecording(const std::string& wavPath, Recording* out)
{
    std::ifstream in(wavPath, std::ios::binary);
    std::vector<uint8_t> b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto u16 = [&](size_t at) { return (uint32_t)(b[at] | (b[at + 1] << 8)); };
    auto u32 = [&](size_t at) { return u16(at) | (u16(at + 2) << 16); };
    if (b.size() < 12 || std::memcmp(b.data(), "RIFF", 4) != 0 || std::memcmp(b.data() + 8, "WAVE", 4) != 0)
        return false;
    int channels = 0, bits = 0;
    // The writer fills in the sizes when it closes: a run that did not close
    // the device leaves them 0, and the data then runs to the end of the file.
    for (size_t at = 12; at + 8 <= b.size();)
    {
        const uint32_t size = u32(at + 4);
        if (std::memcmp(b.data() + at, "fmt ", 4) == 0 && at + 24 <= b.size())
        {
            // Offsets count from the chunk's name: its 8-byte header and the 2-byte format tag
            // precede the channel count at 10; the rate is at 12 and the sample bits at 22.
            channels = (int)u16(at + 10);
            out->rate = (int)u32(at + 12);
            bits = (int)u16(at + 22);
        }
        else if (std::memcmp(b.data() + at, "data", 4) == 0)
        {
            // The format chunk must have come first; anything but 16-bit stereo is refused.
            if (channels != 2 || bits != 16) return false;
            const size_t end = size == 0 ? b.size() : std::min(b.size(), at + 8 + (size_t)size);
            for (size_t p = at + 8; p + 4 <= end; p += 4)
            {
                // The cast to int16_t restores the sign: 0x8000 becomes -32768 and so -1.0.
                out->left.push_back((float)(int16_t)u16(p) / 32768.0f);
                out->right.push_back((float)(int16_t)u16(p + 2) / 32768.0f);
            }
            return true;
        }
        // RIFF chunks are padded to even length, so a chunk of size 5 takes 8 + 5 + 1 = 14 bytes.
        at += 8 + size + (size & 1);
    }
    return false;
}

double ToneAmplitude(const std::vector<float>& samples, size_t start, size_t count, double frequency,
                     int rate)
{
    // The correlation with a sine and a cosine of the frequency.
    double re = 0, im = 0;
    size_t n = 0;
    for (size_t i = start; i < samples.size() && n < count; ++i, ++n)
    {
        const double phase = 2.0 * M_PI * frequency * (double)(i - start) / rate;
        re += samples[i] * std::cos(phase);
        im += samples[i] * std::sin(phase);
    }
    // A sine of amplitude A correlates to A * n / 2 over whole periods, whatever its phase, so
    // doubling and dividing by n gives A back: a ToneWav tone measures about 0.5. An empty range
    // gives 0.
    return n == 0 ? 0.0 : 2.0 * std::sqrt(re * re + im * im) / (double)n;
}
} // namespace zktest
