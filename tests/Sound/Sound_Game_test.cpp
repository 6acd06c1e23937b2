// Whole games with sounds on the real runner (ALSOFT_DRIVERS=null, or the
// wave-file writer where what is heard matters), and the audio script
// functions' argument checks.
#include "Sound/Audio_Main.h"
#include "Sound/Sound_Functions.h"
#include "Code/Code_Error.h"
#include "Code/Code_Function.h"
#include "support/GameFileWriter.h"
#include "support/Support_Game.h"
#include "support/Support_Sound.h"
#include "support/Support_EventKinds.h"

#include <gtest/gtest.h>
#include <algorithm>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

using namespace zktest;

namespace
{
// One object that plays sound 0 at creation and prints, each step, nothing
// until the sound has ended; then the step count and the end of the game.
GameSource WavGame(double seconds)
{
    // The looping voice id2 is stopped in the event that starts it, so it must read as not playing
    // while snd, started without a loop, goes on. The 120-step limit is four seconds at 30 steps a
    // second and ends the game even if the sound never does.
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
    // The only sound, so it has index 0, the one the script plays.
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
    // The create event prints three lines of two characters each: the handle test, snd playing,
    // id2 stopped. The step count therefore starts at offset 6, and atoi stops at its newline.
    int steps = std::atoi(r.output.c_str() + 6);
    EXPECT_GE(steps, 5) << r.output;
    // The upper bound lies far below the script's 120-step limit, so a sound that never ends fails
    // here.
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
    // No voice is started, so the handle is not above 200000 and neither sound plays. The first
    // step already finds snd silent, prints a count of 1 and ends the game.
    EXPECT_EQ(r.output, "0\n0\n0\n1\n");
}

TEST(SoundGame, SoundEntriesOutsideTheFileStopTheLoad)
{
    GameSource g = WavGame(0.1);
    std::vector<uint8_t> file = BuildGameOrFail(g);
    uint32_t at, size;
    ASSERT_TRUE(FindChunk(file, "SOND", &at, &size));
    // The word after the chunk's entry count is the offset of entry 0. It now points at the last
    // four bytes of the file: a place that exists but has no room for a sound entry.
    WriteU32(file, at + 4, (uint32_t)file.size() - 4);
    RunResult r = RunGame(file);
    EXPECT_NE(r.exitCode, 0);
    // The load has to stop with its own message and a failing exit code; a run that hangs until
    // the time limit does not count.
    EXPECT_FALSE(r.timedOut);
    EXPECT_NE(r.console.find("SOND: entry 0 at offset"), std::string::npos) << r.console;
}

TEST(SoundFunctions, PlaySoundChecksItsArguments)
{
    EnsureRunnerNames();
    int id = -1;
    ASSERT_TRUE(Function_Find("audio_play_sound", &id));
    // The routine is called straight from the function table, with no script or room around it, so
    // self and other are null.
    TRoutine play = g_Functions[id].routine;
    // Both calls below are meant to raise an error, so the display is switched off for them. The
    // flag is global to the test process and is put back at the end; no ASSERT stands between the
    // two, as a failed one would return early and leave it off.
    bool display = Error_DisplayEnabled;
    Error_DisplayEnabled = false;
    SValue args[3];
    for (SValue& a : args)
        Value_SetReal(&a, 0);
    // A string in the place of the priority; the sound index and the loop flag stay valid numbers.
    Value_SetString(&args[1], "high");
    SValue result;
    // The result starts at 0 before each call, so the -1 can only have been written by the
    // routine.
    Value_SetReal(&result, 0);
    play(&result, nullptr, nullptr, 3, args);
    EXPECT_EQ(result.val, -1.0);
    Value_SetReal(&result, 0);
    // One argument fewer than the three the function takes.
    play(&result, nullptr, nullptr, 2, args);
    EXPECT_EQ(result.val, -1.0);
    // Freed only now because both calls read it; the other two arguments are plain numbers.
    Value_Free(&args[1]);
    Error_DisplayEnabled = display;
    // Registered in the order of the sound group.
    int stop = -1, playing = -1, gain = -1;
    ASSERT_TRUE(Function_Find("audio_stop_sound", &stop));
    ASSERT_TRUE(Function_Find("audio_is_playing", &playing));
    ASSERT_TRUE(Function_Find("audio_sound_gain", &gain));
    // The ids are compared with each other and not with fixed numbers, so other functions may be
    // registered before or between these four.
    EXPECT_LT(id, stop);
    EXPECT_LT(stop, playing);
    EXPECT_LT(playing, gain);
}

namespace
{
GameSource CodeGame(const std::string& create, const std::string& step = "")
{
    ObjectSource o{"obj_sounds", false, false, true, 0, -1, {{CREATE, 0, create}}};
    // Without step code the object gets no step event, so the create code has to end the game
    // itself.
    if (!step.empty()) o.events.push_back({STEP, 0, step});
    return OneRoomGame({o}, 30);
}
} // namespace

TEST(SoundGame, LegacySoundsPlayStopAndReportMissingSounds)
{
    GameSource g = CodeGame("for (i = 0; i < 5; i += 1) sound_play(0);"
                            "show_debug_message(sound_isplaying(0));"
                            "sound_volume(0, 0.5); sound_fade(0, 0, 100);"
                            "sound_stop(0); show_debug_message(sound_isplaying(0));"
                            "show_debug_message(audio_system());"
                            "sound_play(3); show_debug_message(sound_isplaying(3));"
                            "show_debug_message(cd_present());"
                            "show_debug_message(MCI_command(\"status cdaudio mode\") == \"\");"
                            "audio_play_music(0, 0);"
                            "game_end();");
    // Five seconds outlast the create event by far, so the first sound_isplaying cannot miss the
    // sound, and the 0 after sound_stop is due to the stop.
    g.sounds = {{"snd_long", 0, 1.0f, ".wav", ToneWav(5.0)}};
    RunResult r = RunGame(BuildGameOrFail(g));
    ExpectCleanExit(r);
    // Playing after the five starts, silent after one sound_stop for all of them, and 0 from
    // audio_system for this engine.
    EXPECT_EQ(r.output.substr(0, 6), "1\n0\n0\n") << r.output;
    EXPECT_NE(r.output.find("Sound does not exist."), std::string::npos) << r.output;
    // After the report about sound 3 come its playing state, cd_present and the comparison of the
    // MCI reply.
    EXPECT_EQ(r.output.substr(r.output.size() - 6), "0\n0\n1\n") << r.output;
    EXPECT_NE(r.console.find("Sound_Init()\n"), std::string::npos);
    EXPECT_NE(r.console.find("Wave_Init()\n"), std::string::npos);
    // The deprecated call leaves a notice on the console and lets the script go on to game_end.
    EXPECT_NE(r.console.find("audio_play_music :: deprecated function\n"), std::string::npos);

    // Without audio the legacy functions do nothing, not even report.
    RunOptions options;
    options.extraArgs = {"-noaudio"};
    r = RunGame(BuildGameOrFail(g), options);
    ExpectCleanExit(r);
    // The same six values with no error text between them. Only the MCI comparison still gives 1;
    // sound_play(3) passes without a report because the missing sound is not looked at.
    EXPECT_EQ(r.output, "0\n0\n0\n0\n0\n1\n");
}

// A machine without a sound device: the runner says so once and plays on as
// with -noaudio, with no error from the audio library at any frame. The
// device is missing through the driver list of the environment and through
// that of a configuration file, for each sound engine.
TEST(SoundGame, NoSoundDeviceRunsAsWithoutAudio)
{
    // Declared outside the loop because the second case's environment names a file in this folder,
    // which must still exist when the runner starts.
    TempDir config;
    const std::string conf = config.Path() + "/alsoft.conf";
    config.Write("alsoft.conf", "[general]\ndrivers = nosuchdriver\n");
    struct Case
    {
        bool newAudio;
        std::map<std::string, std::string> environment;
    } cases[] = {
        {true, {{"ALSOFT_DRIVERS", "nosuchdriver"}}},
        {false, {{"ALSOFT_DRIVERS", ""}, {"ALSOFT_CONF", conf}}},
    };
    for (const Case& c : cases)
    {
        // The script calls functions of both engines whichever one the game uses, and plays again
        // in each of its ten steps. An error raised per call or per frame would thus show up many
        // times on the console.
        GameSource g = CodeGame("steps = 0; s = audio_play_sound(0, 1, 1); show_debug_message(s);"
                                "show_debug_message(audio_is_playing(s)); sound_play(0); sound_loop(0);"
                                "show_debug_message(sound_isplaying(0)); audio_listener_position(1, 2, 3);",
                                "steps += 1; audio_play_sound(0, 1, 0); sound_play(0);"
                                "if (steps == 10) { show_debug_message(steps); game_end(); }");
        g.newAudio = c.newAudio;
        g.sounds = {{"snd_tone", 0, 1.0f, ".wav", ToneWav(0.5)}};
        // Both runs use the same file, so they differ only in the switch and the environment.
        const std::vector<uint8_t> file = BuildGameOrFail(g);
        RunOptions without;
        without.extraArgs = {"-noaudio"};
        // The run with -noaudio supplies the expected values, so the test holds even if the
        // results of the functions without audio change.
        const RunResult expected = RunGame(file, without);
        ExpectCleanExit(expected);
        RunOptions options;
        options.environment = c.environment;
        const RunResult r = RunGame(file, options);
        ExpectCleanExit(r);
        EXPECT_EQ(r.output, expected.output) << c.newAudio;
        // The lines that report errors are those of the run without audio and the one.
        auto errors = [](const std::string& console)
        {
            std::vector<std::string> found;
            std::istringstream lines(console);
            // "rror" matches both "Error" and "error". The lines are kept in their order, since
            // the lists are compared element by element below.
            for (std::string line; std::getline(lines, line);)
                if (line.find("rror") != std::string::npos || line.find("ALUT") != std::string::npos)
                    found.push_back(line);
            return found;
        };
        std::vector<std::string> seen = errors(r.console);
        // This line contains "Error" and so passes the filter above; it must match as a whole and
        // appear exactly once, although sounds are asked for in every step.
        const std::string line = "AL Error : could not open the audio device, the game runs without sound";
        EXPECT_EQ(std::count(seen.begin(), seen.end(), line), 1) << r.console;
        // With the one expected line taken out, what is left must equal the errors of the
        // reference run, in number and order.
        seen.erase(std::remove(seen.begin(), seen.end(), line), seen.end());
        EXPECT_EQ(seen, errors(expected.console)) << r.console;
    }
}

TEST(SoundGame, EmittersListenerAndVoicesUnderTheNullDevice)
{
    // Each printed value checks the calls before it: pause and resume are read back for one voice
    // and then for all. The emitter is freed while s, a looping voice, is still attached to it,
    // and the step event looks at both voices afterwards.
    GameSource g = CodeGame(
        "e = audio_emitter_create(); show_debug_message(audio_emitter_exists(e));"
        "audio_emitter_position(e, 10, 0, 0); audio_emitter_velocity(e, 1, 0, 0);"
        "audio_emitter_gain(e, 0.5); audio_emitter_pitch(e, 1.5); audio_emitter_falloff(e, 10, 100, 1);"
        "audio_listener_position(0, 0, 0); audio_listener_velocity(0, 0, 0);"
        "audio_listener_orientation(0, 0, 1, 0, 1, 0); audio_falloff_set_model(2);"
        "audio_master_gain(0.8); audio_channel_num(16);"
        "s = audio_play_sound_on(e, 0, 1, 5); show_debug_message(s > 200000);"
        "show_debug_message(audio_is_playing(s));"
        "audio_pause_sound(s); show_debug_message(audio_is_paused(s));"
        "audio_resume_sound(s); show_debug_message(audio_is_paused(s));"
        "show_debug_message(audio_exists(s)); show_debug_message(round(audio_sound_length(s) * 10));"
        "a = audio_play_sound_at(0, 5, 5, 0, 10, 100, 1, 1, 1); show_debug_message(a > 200000);"
        "audio_sound_pitch(a, 2); audio_pause_all(); show_debug_message(audio_is_paused(a));"
        "audio_resume_all(); show_debug_message(audio_is_paused(a));"
        "show_debug_message(audio_get_type(0)); show_debug_message(audio_get_type(9));"
        "show_debug_message(audio_system());"
        "audio_emitter_free(e); show_debug_message(audio_emitter_exists(e));"
        "audio_stop_all(); steps = 0;",
        "steps += 1; if (steps == 4) { show_debug_message(audio_is_playing(a));"
        "show_debug_message(audio_is_playing(s)); game_end(); }");
    g.newAudio = true;
    // Half a second makes round(length * 10) print 5. At step 4, about 0.13 s, voice a would still
    // sound even at double pitch, and s loops, so their silence there comes from audio_stop_all.
    g.sounds = {{"snd_long", 0, 1.0f, ".wav", ToneWav(0.5)}};
    RunResult r = RunGame(BuildGameOrFail(g));
    ExpectCleanExit(r);
    // In order: emitter exists; s valid, playing, paused, resumed, existing, length 5; a valid,
    // paused, resumed; type 0 for sound 0 and -1 for the unknown 9; audio_system 1; emitter gone;
    // both voices silent.
    EXPECT_EQ(r.output, "1\n1\n1\n1\n0\n1\n5\n1\n1\n0\n0\n-1\n1\n0\n0\n0\n");
}

TEST(SoundGame, BadHandlesAndIndicesAreHarmless)
{
    // The handles cover negative values, unused ones and numbers too large for an integer:
    // 1000000000000 exceeds 32 bits, and 100000000000000000000 exceeds 64.
    GameSource g = CodeGame(
        "audio_emitter_position(-1, 0, 0, 0); audio_emitter_position(99, 0, 0, 0); audio_emitter_free(-5);"
        "audio_emitter_free(1000000000000); audio_emitter_gain(7, 1); audio_emitter_pitch(-2, 1);"
        "audio_emitter_falloff(100, 1, 1, 1); audio_emitter_velocity(3, 1, 1, 1);"
        "show_debug_message(audio_play_sound_on(42, 0, 0, 1)); show_debug_message(audio_play_sound(77, 1, "
        "0));"
        "show_debug_message(audio_play_sound_at(-3, 0, 0, 0, -1, -1, -1, 0, 1));"
        "audio_stop_sound(-1); audio_pause_sound(99999999999999999999999); audio_resume_sound(-200000);"
        "audio_sound_gain(12345678, 2, -100); audio_sound_pitch(-1, -5);"
        "show_debug_message(audio_sound_length(-1)); show_debug_message(audio_get_type(-1));"
        "show_debug_message(audio_is_playing(-1)); show_debug_message(audio_exists(100000000000000000000));"
        "audio_channel_num(-3); audio_falloff_set_model(99); audio_master_gain(-1);"
        "show_debug_message(cd_track_length(-1)); cd_play(-5, 10000000000); cd_set_position(-1);"
        "cd_set_track_position(-99999999); sound_fade(-1, 0, -5); sound_play(0);"
        "sound_3d_set_sound_cone(0, 0, 0, 0, 0, 0, 0);"
        "show_debug_message(\"alive\"); game_end();");
    g.newAudio = true;
    g.sounds = {{"snd_long", 0, 1.0f, ".wav", ToneWav(0.2)}};
    RunResult r = RunGame(BuildGameOrFail(g));
    ExpectCleanExit(r);
    // Searching backwards from position 0 can only match at the start, so this is a prefix test.
    // Playing on an unknown emitter gives -1, while an unknown sound index gives 0; length and
    // type of -1 give -1, and the remaining queries give 0.
    EXPECT_EQ(r.output.rfind("-1\n0\n0\n-1\n-1\n0\n0\n0\n", 0), 0u) << r.output;
    // The legacy table is empty while the audio engine owns the sounds: the
    // 3D settings, which are not gated, report the missing sound.
    EXPECT_NE(r.output.find("Sound does not exist."), std::string::npos) << r.output;
    // The last line shows that the script got through every call, including the one that reported
    // an error.
    EXPECT_EQ(r.output.substr(r.output.size() - 6), "alive\n") << r.output;
}

TEST(SoundGame, AStringForANumberIsAClearScriptError)
{
    GameSource g = CodeGame("sound_play(\"snd\"); show_debug_message(\"went on\"); game_end();");
    g.sounds = {{"snd_long", 0, 1.0f, ".wav", ToneWav(0.2)}};
    RunResult r = RunGame(BuildGameOrFail(g));
    EXPECT_FALSE(r.timedOut);
    EXPECT_NE(r.exitCode, 0);
    // The message counts arguments from 1.
    EXPECT_NE(r.output.find("sound_play argument 1 incorrect type expecting a Number"), std::string::npos)
        << r.output;
    // The script must halt at the bad argument; the next statement may not run.
    EXPECT_EQ(r.output.find("went on"), std::string::npos);
    // In a build with sanitizers a memory error would also end the run with a failing code, so
    // this tells the script error apart from one.
    EXPECT_EQ(r.console.find("Sanitizer"), std::string::npos) << r.console;
}

// Legacy music, recorded from the audio device: A plays and ends by itself;
// then B is played, stopped and played again. What is heard is A, then B to
// the end, and nothing of A after B starts.
TEST(SoundGame, MusicPlayedAfterATrackEndedIsTheTrackHeard)
{
    // Phase 0 waits for A to end by itself. Phase 1 then runs 25 more steps, shorter than the
    // three seconds of B, so B is still sounding when the game ends. The limit of 300 steps is ten
    // seconds and ends a game whose first track never finishes.
    GameSource g = CodeGame("phase = 0; steps = 0; sound_play(0);",
                            "steps += 1;"
                            "if (phase == 0 && !sound_isplaying(0)) {"
                            "  phase = 1; from = steps; sound_play(1); sound_stop(1); sound_play(1);"
                            "  show_debug_message(sound_isplaying(1)); }"
                            "if ((phase == 1 && steps - from >= 25) || steps > 300) game_end();");
    // The sounds carry no data of their own; the tracks lie beside the game as files of the same
    // names.
    g.sounds = {{"snd_a", 1, 1.0f, ".mp3", {}}, {"snd_b", 1, 1.0f, ".mp3", {}}};
    const std::vector<uint8_t> a = ToneFile("mp3", 0.4, 440), b = ToneFile("mp3", 3.0, 1000);
    ASSERT_FALSE(a.empty() || b.empty());
    TempDir dir;
    RunOptions options;
    options.extraFiles = {{"snd_a.mp3", std::string(a.begin(), a.end())},
                          {"snd_b.mp3", std::string(b.begin(), b.end())}};
    // The configuration and the recording go into the game's folder, which lives until the end of
    // the test, so the recording can be read after the runner has exited.
    options.environment = RecordingEnvironment(dir.Path() + "/alsoft.conf", dir.Path() + "/heard.wav");
    RunResult r = RunGameIn(dir, BuildGameOrFail(g), options);
    ExpectCleanExit(r);
    // Printed once, in the step where B is started, stopped and started again: it must count as
    // playing right away.
    EXPECT_EQ(r.output, "1\n");
    EXPECT_EQ(r.console.find("error"), std::string::npos) << r.console;

    Recording heard;
    ASSERT_TRUE(ReadRecording(dir.Path() + "/heard.wav", &heard));
    // Each 50 ms block: 'A', 'B' or '-' (neither clearly), runs of one kind kept once.
    const size_t block = (size_t)heard.rate / 20;
    std::string kinds;
    int bBlocks = 0;
    // A last block shorter than 50 ms is left out.
    for (size_t at = 0; at + block <= heard.left.size(); at += block)
    {
        const double ta = ToneAmplitude(heard.left, at, block, 440, heard.rate);
        const double tb = ToneAmplitude(heard.left, at, block, 1000, heard.rate);
        // A tone has to be audible and four times as strong as the other. With 0.2 for A and 0.06
        // for B the block is '-', since 0.2 is below 0.24.
        const char k = ta > 0.05 && ta > 4 * tb ? 'A' : (tb > 0.05 && tb > 4 * ta ? 'B' : '-');
        bBlocks += k == 'B';
        // Unclear blocks are skipped and do not split a run: A A - A B B gives "AB". If A came
        // back after B the result would be "ABA".
        if (k != '-' && (kinds.empty() || kinds.back() != k)) kinds += k;
    }
    EXPECT_EQ(kinds, "AB");
    // That is about 16 blocks, so 10 leaves room for a late start or a blurred edge.
    EXPECT_GE(bBlocks, 10); // 25 steps, about 0.8 s
}
