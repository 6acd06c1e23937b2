// Whole games with sounds on the real runner (ALSOFT_DRIVERS=null), and the
// audio script functions' argument checks.
#include "Sound/Audio_Main.h"
#include "Sound/Sound_Functions.h"
#include "Code/Code_Error.h"
#include "Code/Code_Function.h"
#include "support/GameFileWriter.h"
#include "support/Support_Game.h"

#include <gtest/gtest.h>
#include <cstdlib>
#include <string>

using namespace zktest;

namespace
{
enum
{
    CREATE = 0,
    STEP = 3,
};

// One object that plays sound 0 at creation and prints, each step, nothing
// until the sound has ended; then the step count and the end of the game.
GameSource WavGame(double seconds)
{
    ObjectSource o{"obj_player",
                   false,
                   false,
                   true,
                   0,
                   -1,
                   {{CREATE, 0,
                     "steps = 0; snd = audio_play_sound(0, 1, 0); show_debug_message(snd > 200000);"
                     "show_debug_message(audio_is_playing(snd));"
                     "id2 = audio_play_sound(0, 5, 1); audio_sound_gain(id2, 0, 500);"
                     "audio_stop_sound(id2); show_debug_message(audio_is_playing(id2));"},
                    {STEP, 0,
                     "steps += 1; if (!audio_is_playing(snd) || steps > 120) {"
                     "show_debug_message(steps); game_end(); }"}}};
    GameSource g = OneRoomGame({o}, 30);
    g.newAudio = true;
    g.sounds = {{"snd_tone", 0, 1.0f, ".wav", ToneWav(seconds)}};
    return g;
}
} // namespace

TEST(SoundGame, AWavPlaysForItsLength)
{
    RunResult r = RunGame(BuildGameOrFail(WavGame(0.5)));
    ExpectCleanExit(r);
    // 0.5 s at 30 steps a second is about 15 steps (fewer on a slow machine).
    ASSERT_EQ(r.output.substr(0, 6), "1\n1\n0\n") << r.output;
    int steps = std::atoi(r.output.c_str() + 6);
    EXPECT_GE(steps, 5) << r.output;
    EXPECT_LE(steps, 25) << r.output;
    EXPECT_NE(r.console.find("Audio_Load()\n"), std::string::npos);
    EXPECT_NE(r.console.find("Audio_WAVs()\n"), std::string::npos);
}

TEST(SoundGame, NoAudioSwitchTurnsSoundOff)
{
    RunOptions options;
    options.extraArgs = {"-noaudio"};
    RunResult r = RunGame(BuildGameOrFail(WavGame(0.5)), options);
    ExpectCleanExit(r);
    EXPECT_EQ(r.output, "0\n0\n0\n1\n");
}

TEST(SoundGame, SoundEntriesOutsideTheFileStopTheLoad)
{
    GameSource g = WavGame(0.1);
    std::vector<uint8_t> file = BuildGameOrFail(g);
    uint32_t at, size;
    ASSERT_TRUE(FindChunk(file, "SOND", &at, &size));
    WriteU32(file, at + 4, (uint32_t)file.size() - 4);
    RunResult r = RunGame(file);
    EXPECT_NE(r.exitCode, 0);
    EXPECT_FALSE(r.timedOut);
    EXPECT_NE(r.console.find("SOND: entry 0 at offset"), std::string::npos) << r.console;
}

TEST(SoundFunctions, PlaySoundChecksItsArguments)
{
    EnsureRunnerNames();
    int id = -1;
    ASSERT_TRUE(Function_Find("audio_play_sound", &id));
    TRoutine play = g_Functions[id].routine;
    bool display = Error_DisplayEnabled;
    Error_DisplayEnabled = false;
    SValue args[3];
    for (SValue& a : args)
        Value_SetReal(&a, 0);
    Value_SetString(&args[1], "high");
    SValue result;
    Value_SetReal(&result, 0);
    play(&result, nullptr, nullptr, 3, args);
    EXPECT_EQ(result.val, -1.0);
    Value_SetReal(&result, 0);
    play(&result, nullptr, nullptr, 2, args);
    EXPECT_EQ(result.val, -1.0);
    Value_Free(&args[1]);
    Error_DisplayEnabled = display;
    // Registered in the order of the sound group.
    int stop = -1, playing = -1, gain = -1;
    ASSERT_TRUE(Function_Find("audio_stop_sound", &stop));
    ASSERT_TRUE(Function_Find("audio_is_playing", &playing));
    ASSERT_TRUE(Function_Find("audio_sound_gain", &gain));
    EXPECT_LT(id, stop);
    EXPECT_LT(stop, playing);
    EXPECT_LT(playing, gain);
}
