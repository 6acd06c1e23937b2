// The audio engine's per-frame tick over a full pool: 128 playing voices, half
// of them on 64 emitters, with fades running. Reported in microseconds per
// tick. Run with ALSOFT_DRIVERS=null for a device without output.
#include "Sound/Audio_Emitter.h"
#include "Sound/Audio_Main.h"
#include "Sound/Sound_Hardware.h"

#include <benchmark/benchmark.h>
#include <cmath>
#include <cstring>
#include <vector>

namespace
{
// Appends v low byte first whatever the host's byte order, so 5 becomes 5, 0, 0, 0.
void Put(std::vector<uint8_t>& f, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        f.push_back((uint8_t)(v >> (8 * i)));
}

// A game-file image holding one SOND entry and its AUDO WAV (2 s of a tone).
std::vector<uint8_t> SoundFile(uint32_t* sond, uint32_t* audo)
{
    std::vector<uint8_t> wav;
    const int rate = 22050, frames = 2 * rate;
    wav.insert(wav.end(), {'R', 'I', 'F', 'F'});
    // The size counts what follows it: 36 header bytes and 44100 samples of two bytes, 88236 in
    // all.
    Put(wav, 36 + frames * 2);
    wav.insert(wav.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    Put(wav, 16);
    // Two 16-bit fields share one word: PCM format 1 in the low half, one channel in the high
    // half.
    Put(wav, 1 | 1 << 16);
    Put(wav, rate);
    Put(wav, rate * 2);
    Put(wav, 2 | 16 << 16);
    wav.insert(wav.end(), {'d', 'a', 't', 'a'});
    Put(wav, frames * 2);
    for (int i = 0; i < frames; ++i)
    {
        int16_t s = (int16_t)(8000 * std::sin(i * 0.1));
        wav.push_back((uint8_t)s);
        wav.push_back((uint8_t)(s >> 8));
    }
    std::vector<uint8_t> f(8, 0);
    Put(f, 5);
    uint32_t name = (uint32_t)f.size();
    // Zeros pad the name to eight bytes, so it starts at offset 12 and the entry at 20, still word
    // aligned.
    f.insert(f.end(), {'t', 'o', 'n', 'e', 0, 0, 0, 0});
    uint32_t entry = (uint32_t)f.size();
    float one = 1.0f;
    uint32_t gain;
    // Copies the float's bit pattern; converting it would store the integer 1.
    std::memcpy(&gain, &one, 4);
    for (uint32_t v : {name, 0u, 0u, name, 0u, gain, 0u, 1u, 0u})
        Put(f, v);
    uint32_t audioEntry = (uint32_t)f.size();
    Put(f, (uint32_t)wav.size());
    f.insert(f.end(), wav.begin(), wav.end());
    *sond = (uint32_t)f.size();
    // Each table is a count and one offset from the start of the image, hence the 8 passed with it
    // when loading.
    Put(f, 1);
    Put(f, entry);
    *audo = (uint32_t)f.size();
    Put(f, 1);
    Put(f, audioEntry);
    return f;
}

// Google Benchmark may call this several times while choosing an iteration count, so each call
// starts the hardware, fills the voices and quits again; only the loop is timed.
void BM_AudioTick(benchmark::State& state)
{
    g_AudioDisabled = false;
    g_NewAudioEngine = true;
    Sound_StartHardware();
    uint32_t sond, audo;
    std::vector<uint8_t> file = SoundFile(&sond, &audo);
    Audio_Load(file.data(), (uint32_t)file.size(), sond, 8);
    Audio_WAVs(file.data(), (uint32_t)file.size(), audo, 8);
    Audio_PrepareAssets();
    for (int e = 0; e < 64; ++e)
    {
        int emitter = Audio_EmitterCreate();
        Audio_EmitterSetPosition(emitter, e * 10.0, 0, 0);
        Audio_PlaySound(emitter, 0, 1, 1);
    }
    for (int v = 0; v < 64; ++v)
    {
        int id = Audio_PlaySimple(0, 1, 1);
        Audio_SetGain(id, 0.5, 100000);
    }
    for (auto _ : state)
        Audio_Tick();
    // Read before the shutdown, this shows how many voices remained after the last tick.
    state.counters["voices"] = g_Audio.voiceCount;
    SoundHardware::Quit();
}
BENCHMARK(BM_AudioTick)->Unit(benchmark::kMicrosecond);
} // namespace
