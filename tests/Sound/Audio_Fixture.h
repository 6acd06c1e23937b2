// What the in-process audio tests share: sounds loaded as at start-up, and
// the engine ticked as the frame loop ticks it.
#pragma once
#include "Sound/Audio_Main.h"
#include "support/GameFileWriter.h"
#include "support/Support_Sound.h"

#include <gtest/gtest.h>
#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

namespace zktest
{
// The sounds as SOND and AUDO chunks of a file (kept in *file, which the
// engine reads in place), read and prepared as at start-up.
inline void LoadSounds(std::vector<uint8_t>* file, const std::vector<SoundSource>& sounds)
{
    GameFileWriter w;
    AddSoundChunks(w, sounds);
    *file = w.Build();
    uint32_t so, ss, ao, as;
    ASSERT_TRUE(FindChunk(*file, "SOND", &so, &ss));
    ASSERT_TRUE(FindChunk(*file, "AUDO", &ao, &as));
    ASSERT_TRUE(Audio_Load(file->data(), (uint32_t)file->size(), so, ss));
    ASSERT_TRUE(Audio_WAVs(file->data(), (uint32_t)file->size(), ao, as));
    Audio_PrepareAssets();
}

// Ticks every `everyMs` milliseconds until the condition holds or `limit`
// seconds are up; the seconds it took (the limit when it never held).
template <typename Cond> double TickAudioUntil(Cond cond, double limit, int everyMs)
{
    auto start = std::chrono::steady_clock::now();
    for (;;)
    {
        Audio_Tick();
        double t = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (cond() || t >= limit) return t;
        std::this_thread::sleep_for(std::chrono::milliseconds(everyMs));
    }
}
} // namespace zktest
