// Legacy sounds restored into the back end's slots, the CD operations on a
// drive of the test's own, MCI_command, and the sound group's registry.
#include "Sound/Audio_Main.h"
#include "Sound/Sound_CD.h"
#include "Sound/Sound_Functions.h"
#include "Sound/Sound_Hardware.h"
#include "Sound/Sound_Legacy.h"
#include "Code/Code_Error.h"
#include "Code/Code_Function.h"
#include "Host/Media/Media.h"
#include "Platform/Platform_File.h"
#include "Platform/Platform_Memory.h"
#include "support/GameFileWriter.h"
#include "support/RunnerProcess.h"
#include "support/Support_Console.h"
#include "support/Support_Game.h"
#include "support/Support_Sound.h"

#include <AL/al.h>
#include <gtest/gtest.h>
#include <map>
#include <string>
#include <vector>

using namespace zktest;

namespace
{
// Filled by Record, which SetUp installs as the media observer. Tests clear it just before the
// step they check, so that commands sent earlier, for instance while loading, do not count.
std::vector<std::string> g_commands;
void Record(const char* command)
{
    g_commands.push_back(command);
}

// GameRoot takes no context, so the folder it returns has to live in a global. The tests end it
// with "/" because file names are appended to it directly.
std::string g_gameRoot;
const char* GameRoot()
{
    return g_gameRoot.c_str();
}

// Calls a registered function with real or string arguments.
struct Arg
{
    // The constructors are implicit so that a call can pass a list such as {0, 0.5}. The int
    // overload is needed: a literal 0 converts equally well to a double and to a null const char*,
    // which would be ambiguous without it.
    Arg(int i) : real(i) {}
    Arg(double d) : real(d) {}
    Arg(const char* s) : isString(true), text(s) {}
    double real = 0;
    bool isString = false;
    std::string text;
};

// Builds the SValue arguments, runs the registered routine directly and frees the arguments. The
// result is handed over as it is, so a caller that gets a string must release it with Value_Free.
SValue Call(const char* name, std::vector<Arg> in = {})
{
    EnsureRunnerNames();
    int id = -1;
    EXPECT_TRUE(Function_Find(name, &id)) << name;
    std::vector<SValue> args(in.size());
    for (size_t i = 0; i < in.size(); ++i)
    {
        if (in[i].isString)
            Value_SetString(&args[i], in[i].text.c_str());
        else
            Value_SetReal(&args[i], in[i].real);
    }
    SValue result;
    // A handler that writes no result therefore answers 0.
    Value_SetReal(&result, 0);
    // EXPECT_TRUE above records a failure but goes on, so an unknown name arrives here with id
    // still -1 and must not index the table.
    if (id >= 0) g_Functions[id].routine(&result, nullptr, nullptr, (int)args.size(), args.data());
    for (SValue& a : args)
        Value_Free(&a);
    return result;
}

// Reads the number and drops the rest of the value without freeing it, so it suits functions that
// answer with a real; string results go through Call.
double CallReal(const char* name, std::vector<Arg> in = {})
{
    return Call(name, std::move(in)).val;
}

// Asks OpenAL itself instead of the sound code, so the count holds whatever the audio flags say.
// The sample must not be null.
int PlayingSources(const SoundSample* s)
{
    int n = 0;
    for (ALuint src : s->sources)
    {
        ALint state = 0;
        alGetSourcei(src, AL_SOURCE_STATE, &state);
        n += state == AL_PLAYING;
    }
    return n;
}

class LegacyTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        EnsureRunnerNames();
        // Both flags are globals that gate the legacy functions, and one test sets them, so they
        // are put into a known state here.
        g_AudioDisabled = false;
        g_NewAudioEngine = false;
        Sound_StartHardware();
        g_commands.clear();
        host::MediaSetObserver(Record);
        // Some tests point these at a temporary folder that is gone when the test ends; TearDown
        // puts the saved functions back.
        m_savedRoot = File_GameRoot;
        m_savedWorking = File_WorkingRoot;
    }
    void TearDown() override
    {
        // The observer goes first, so that nothing sent during the shutdown is recorded.
        host::MediaSetObserver(nullptr);
        SoundHardware::Quit();
        Sound_FreeAll();
        File_GameRoot = m_savedRoot;
        File_WorkingRoot = m_savedWorking;
    }

    // The sounds as SOND and AUDO chunks, read and preloaded as at start-up.
    void Load(const std::vector<SoundSource>& sounds)
    {
        GameFileWriter w;
        AddSoundChunks(w, sounds);
        // Kept in a member because the view below points into these bytes; a local vector would be
        // gone once Load returns.
        m_file = w.Build();
        uint32_t so, ss, ao, as;
        // A failed ASSERT leaves Load but not the test that called it, which is why tests check
        // the sample before they use it.
        ASSERT_TRUE(FindChunk(m_file, "SOND", &so, &ss));
        ASSERT_TRUE(FindChunk(m_file, "AUDO", &ao, &as));
        GameFileView view{m_file.data(), (uint32_t)m_file.size()};
        ASSERT_TRUE(Sound_Init(view, so, ss));
        ASSERT_TRUE(Wave_Init(view, ao, as));
        ASSERT_TRUE(Sound_PreloadAll());
    }

    // Null has three causes: no such sound, a sound without a valid slot (m_slot is -1), or a slot
    // that holds no sample, as music sounds have.
    SoundSample* Sample(int sound)
    {
        CSound* s = Sound_Get(sound);
        return s && SoundSlot_IsValid(s->m_slot) ? g_SoundSlots[s->m_slot].sample : nullptr;
    }

    const char* (*m_savedRoot)() = nullptr;
    const char* (*m_savedWorking)() = nullptr;
    std::vector<uint8_t> m_file;
};
} // namespace

TEST_F(LegacyTest, PlaysRotateThroughFourSourcesAndVolumesFade)
{
    // Ten seconds is long enough that no source runs out by itself while the playing ones are
    // counted.
    Load({{"snd_long", 0, 0.75f, ".wav", ToneWav(10.0)}});
    ASSERT_NE(Sample(0), nullptr); // preloaded
    SoundSample* s = Sample(0);
    // The stored volume reaches the sample at the tick after the restore.
    EXPECT_EQ(s->fadeFrames, 1);
    // The sample starts at full volume and has one step to reach the stored one: (0.75 - 1) / 1 =
    // -0.25.
    EXPECT_FLOAT_EQ(s->fadeStep, -0.25f);

    for (int i = 0; i < 5; ++i)
        CallReal("sound_play", {0});
    EXPECT_EQ(s->nextSource, 1); // sources 0, 1, 2, 3, then 0 again
    // Five plays give four playing sources, since the fifth restarts source 0.
    EXPECT_EQ(PlayingSources(s), 4);
    EXPECT_EQ(CallReal("sound_isplaying", {0}), 1.0);

    // sound_volume stores the volume; sound_fade leaves the stored volume as it is.
    CallReal("sound_volume", {0, 0.5});
    EXPECT_DOUBLE_EQ(Sound_Get(0)->m_volume, 0.5);
    // The new volume is heard only after a tick. Source 2 is read below to show that the gain
    // reaches sources other than the last one started.
    g_SoundHardware->Tick();
    float gain = 0;
    alGetSourcef(s->sources[2], AL_GAIN, &gain);
    EXPECT_FLOAT_EQ(gain, 0.5f);
    CallReal("sound_fade", {0, 0, 1000});
    EXPECT_DOUBLE_EQ(Sound_Get(0)->m_volume, 0.5);
    // 1000 / 33 is 30.3, cut to 30 whole steps.
    EXPECT_EQ(s->fadeFrames, 30); // 1000 ms at 33 ms a tick (no room: 30 steps a second)
    // The fade runs from the current 0.5 down to 0, so each of the 30 steps takes off about
    // 0.0167.
    EXPECT_FLOAT_EQ(s->fadeStep, -0.5f / 30);

    CallReal("sound_stop", {0});
    EXPECT_EQ(PlayingSources(s), 0);
    EXPECT_EQ(CallReal("sound_isplaying", {0}), 0.0);

    // A discarded sound is restored into a new slot at its next play.
    int old = Sound_Get(0)->m_slot;
    Sound_Get(0)->Discard();
    CallReal("sound_loop", {0});
    EXPECT_NE(Sound_Get(0)->m_slot, old);
    // Discard leaves the old slot marked as in use, so the restore has to take another one.
    EXPECT_TRUE(g_SoundSlots[old].inUse);
    EXPECT_EQ(PlayingSources(Sample(0)), 1);
    CallReal("sound_stop_all");
    EXPECT_EQ(PlayingSources(Sample(0)), 0);

    // The master volume is applied at the next play.
    CallReal("sound_global_volume", {0.5});
    // The sample was restored by sound_loop and starts at full volume again; this tick brings it
    // to the stored 0.5 before the play multiplies in the master volume.
    g_SoundHardware->Tick();
    CallReal("sound_play", {0});
    // Source 1, because sound_loop took source 0 of the restored sample.
    alGetSourcef(Sample(0)->sources[1], AL_GAIN, &gain);
    EXPECT_FLOAT_EQ(gain, 0.5f * 0.5f); // the stored volume set above
}

TEST_F(LegacyTest, TableLookupsAddReplaceAndDelete)
{
    Load({{"snd_a", 0, 1.0f, ".wav", ToneWav(0.1)}, {"snd_b", 0, 1.0f, ".wav", {}}});
    EXPECT_EQ(Sound_Find("snd_b"), 1);
    EXPECT_EQ(Sound_Find("snd_c"), -1);
    char* name = Sound_GetName(0);
    EXPECT_STREQ(name, "snd_a");
    // The name is a copy that the caller frees, and this includes "<undefined>" for a bad index.
    ZK_FREE(name);
    // The table holds sounds 0 and 1, so these are the indices just outside it on both sides.
    for (int bad : {-1, 2})
    {
        name = Sound_GetName(bad);
        EXPECT_STREQ(name, "<undefined>");
        ZK_FREE(name);
        EXPECT_EQ(Sound_Get(bad), nullptr);
    }
    // Without data the sound has no slot.
    EXPECT_EQ(Sound_Get(1)->m_slot, -1);

    // A missing file: -1, and nothing is added.
    EXPECT_EQ(Sound_Add("/no/such/sound.wav", 0, true), -1);
    EXPECT_EQ(Sound_Count(), 2);
    TempDir dir;
    ASSERT_TRUE(dir.Write("added.wav", ToneWav(0.2)));
    g_gameRoot = dir.Path() + "/";
    File_GameRoot = File_WorkingRoot = GameRoot;
    std::string path = dir.Path() + "/added.wav";
    int added = Sound_Add(path.c_str(), 0, false);
    ASSERT_EQ(added, 2);
    EXPECT_STREQ(Sound_Get(added)->m_extension, ".wav");
    // The stored file name drops the folder, while the sound's own name stays the full path it was
    // added with, as the Sound_Find below shows.
    EXPECT_STREQ(Sound_Get(added)->m_fileName, "added.wav");
    EXPECT_EQ(Sound_Get(added)->m_slot, -1); // not preloaded
    EXPECT_EQ(Sound_Find(path.c_str()), added);

    EXPECT_FALSE(Sound_Replace(-1, path.c_str(), 0, true));
    // Three sounds exist now, so 3 is the first index past the end.
    EXPECT_FALSE(Sound_Replace(3, path.c_str(), 0, true));
    // A replacement that does not load keeps the sound that was there.
    const CSound* kept = Sound_Get(1);
    EXPECT_FALSE(Sound_Replace(1, "/no/such/sound.wav", 0, true));
    // The same pointer, so the old record itself stays in the table and not a rebuilt copy.
    EXPECT_EQ(Sound_Get(1), kept);
    EXPECT_TRUE(Sound_Replace(1, path.c_str(), 0, true));
    // Sound 1 was loaded without data and had no slot, so a sample here can only come from the
    // replacement.
    ASSERT_NE(Sample(1), nullptr); // preloaded from the file's bytes

    EXPECT_TRUE(Sound_Delete(0));
    EXPECT_FALSE(Sound_Delete(0));
    EXPECT_FALSE(Sound_IsValid(0));
    EXPECT_EQ(Sound_Find("snd_a"), -1);
}

TEST_F(LegacyTest, MusicSoundsPlayTheirFileThroughTheMultimediaPlayer)
{
    TempDir dir;
    ASSERT_TRUE(dir.Write("snd_tune.mp3", ToneFile("mp3", 2.0)));
    ASSERT_TRUE(dir.Write("snd_song.mp3", ToneFile("mp3", 2.0)));
    g_gameRoot = dir.Path() + "/";
    File_GameRoot = GameRoot;
    // The embedded data is a different, shorter tone than the files on disk. The commands checked
    // below name the file, not these bytes.
    std::vector<uint8_t> mp3 = ToneFile("mp3", 0.2);
    Load({{"snd_tune", 2, 1.0f, ".mp3", mp3},
          {"snd_upper", 0, 1.0f, ".MP3", mp3},
          {"snd_song", 1, 1.0f, ".mid", ToneWav(0.1)}});
    // A 3D sound with an mp3 extension: a slot of its kind without a sample.
    int slot = Sound_Get(0)->m_slot;
    ASSERT_TRUE(SoundSlot_IsValid(slot));
    EXPECT_EQ(g_SoundSlots[slot].kind, 2);
    EXPECT_EQ(g_SoundSlots[slot].sample, nullptr);

    g_commands.clear();
    CallReal("sound_play", {0});
    ASSERT_FALSE(g_commands.empty());
    EXPECT_EQ(g_commands[0], "open \"" + g_gameRoot + "snd_tune.mp3\" type mpegvideo alias MediaFile1");

    // Upper case is not an mp3 name: its sample slot (which failed to load) plays nothing.
    ScopedDebugCapture capture;
    g_commands.clear();
    // Discarding makes the next play restore the sound, so the load error is printed again while
    // the capture is listening.
    Sound_Get(1)->Discard();
    CallReal("sound_play", {1});
    EXPECT_NE(capture.console.text.find("ALUT error on load"), std::string::npos) << capture.console.text;
    EXPECT_TRUE(g_commands.empty());

    // A MIDI sound plays the mp3 of its stem, and sound_stop stops that music.
    CallReal("sound_play", {2});
    // The name is built from the stem "snd_song" with .mp3 in place of the sound's .mid.
    EXPECT_STREQ(Music_CurrentName(), "snd_song.mp3");
    EXPECT_EQ(CallReal("sound_isplaying", {2}), 1.0);
    g_commands.clear();
    CallReal("sound_stop", {2});
    EXPECT_STREQ(Music_CurrentName(), "");
    std::vector<std::string> stop = {"status MediaFile1 mode", "seek MediaFile1 to start", "stop MediaFile1",
                                     "close MediaFile1"};
    // The whole list is compared, so an extra command or another order fails as well.
    EXPECT_EQ(g_commands, stop);
}

TEST_F(LegacyTest, GatedFunctionsDoNothingWhileTheAudioEngineOwnsTheSounds)
{
    Load({{"snd_a", 0, 1.0f, ".wav", ToneWav(1.0)}});
    // The two flags are tried one at a time, since either alone must keep the sound from starting.
    g_NewAudioEngine = true;
    CallReal("sound_play", {0});
    EXPECT_EQ(PlayingSources(Sample(0)), 0);
    EXPECT_EQ(CallReal("sound_isplaying", {0}), 0.0);
    g_NewAudioEngine = false;
    g_AudioDisabled = true;
    CallReal("sound_play", {0});
    g_AudioDisabled = false;
    EXPECT_EQ(PlayingSources(Sample(0)), 0);
}

namespace
{
// A drive of five tracks: it answers the commands a real one answers.
struct FakeDrive
{
    std::string mode = "stopped";
    std::string position = "01:02:03:04";
    bool present = true;
    std::vector<std::string> commands;
};
// DriveSend is installed as a plain function and can carry no state, so it finds the current
// test's drive here. CDTest sets it for the length of a test.
FakeDrive* g_drive = nullptr;

uint32_t DriveSend(const char* command, char* reply, int size)
{
    // Logged before the presence check, so commands sent to an absent drive are recorded too.
    g_drive->commands.push_back(command);
    std::string c = command;
    std::string answer;
    if (!g_drive->present) return host::MEDIA_ERR_NO_DRIVE;
    // A command that matches none of these, such as play or seek, succeeds with an empty reply.
    // The length test matches a prefix, so the whole disc and a single track both answer 185000.
    if (c == "status cdaudio media present")
        answer = "true";
    else if (c == "status cdaudio number of tracks")
        answer = "5";
    else if (c == "status cdaudio mode")
        answer = g_drive->mode;
    else if (c == "status cdaudio position")
        answer = g_drive->position;
    else if (c.rfind("status cdaudio length", 0) == 0)
        answer = "185000";
    std::snprintf(reply, (size_t)size, "%s", answer.c_str());
    return host::MEDIA_OK;
}

class CDTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        g_drive = &m_drive;
        CD_SendHook = DriveSend;
    }
    void TearDown() override
    {
        // The hook is put back before the pointer is cleared, so DriveSend cannot be called with a
        // null drive.
        CD_SendHook = host::MediaSendString;
        g_drive = nullptr;
    }
    // The commands of one operation, without the presence tests.
    std::vector<std::string> Commands()
    {
        std::vector<std::string> out;
        for (const std::string& c : m_drive.commands)
            if (c != "open cdaudio" && c != "status cdaudio media present") out.push_back(c);
        // Emptying the log means the next call returns just what was sent since this one.
        m_drive.commands.clear();
        return out;
    }
    FakeDrive m_drive;
};
} // namespace

TEST_F(CDTest, PlayRangesAndPositions)
{
    using V = std::vector<std::string>;
    const std::string tmsf = "set cdaudio time format tmsf wait";
    const std::string numberOfTracks = "status cdaudio number of tracks";
    // The first track lies after the last, so the time format is set but nothing is played.
    CD_Play(3, 2);
    EXPECT_EQ(Commands(), V({tmsf}));
    // Track 0 is raised to 1. Track 5 is the last on the disc, so no end is given and the play
    // runs to the end.
    CD_Play(0, 5);
    EXPECT_EQ(Commands(), V({tmsf, numberOfTracks, "play cdaudio from 1"}));
    // The end is given as the start of the following track: playing 2 through 3 stops at 4.
    CD_Play(2, 3);
    EXPECT_EQ(Commands(), V({tmsf, numberOfTracks, "play cdaudio from 2 to 4"}));

    // Track 0 is refused without asking the drive. Track 6 is refused after the drive has answered
    // 5, which accounts for the first of the two track counts in the list below.
    EXPECT_EQ(CD_TrackLength(0), 0);
    EXPECT_EQ(Commands(), V{});
    EXPECT_EQ(CD_TrackLength(6), 0);
    EXPECT_EQ(CD_TrackLength(2), 185000);
    EXPECT_EQ(Commands(), V({numberOfTracks, numberOfTracks, "set cdaudio time format milliseconds wait",
                             "status cdaudio length track 2", tmsf}));

    EXPECT_EQ(CD_Track(), 1);
    // The position 01:02:03:04 is track, minutes, seconds, frames. Two minutes and three seconds
    // give 123000 ms, and the frames are left out.
    EXPECT_EQ(CD_TrackPosition(), 2 * 60000 + 3 * 1000);
    // Too short to hold the minutes, so the position is 0; with the full "01:02" the minutes count
    // and the missing seconds are taken as 0.
    m_drive.position = "01:0";
    EXPECT_EQ(CD_TrackPosition(), 0);
    m_drive.position = "01:02";
    EXPECT_EQ(CD_TrackPosition(), 2 * 60000);
    m_drive.position = "04:02:03:04";
    // Drops the queries logged above, so that the next comparison starts from an empty list.
    Commands();

    // Seeking while stopped, playing from there while playing.
    CD_SetTrackPosition(125500);
    EXPECT_EQ(Commands(), V({tmsf, "status cdaudio position", tmsf, "status cdaudio mode",
                             "seek cdaudio to 4:2:5", "set cdaudio time format tmsf"}));
    m_drive.mode = "playing";
    // A position on the whole disc is passed on unchanged in milliseconds, and no track has to be
    // asked for.
    CD_SetPosition(90000);
    EXPECT_EQ(Commands(), V({"set cdaudio time format milliseconds wait", "status cdaudio mode",
                             "play cdaudio from 90000", "set cdaudio time format tmsf"}));
    EXPECT_EQ(CD_Playing(), 1);
    EXPECT_EQ(CD_Paused(), 0);
    m_drive.mode = "stopped";
    // A stopped drive also counts as paused.
    EXPECT_EQ(CD_Paused(), 1);
    EXPECT_EQ(CD_Number(), 5);
    EXPECT_EQ(CD_Length(), 185000);
}

TEST_F(CDTest, WithoutADriveOnlyThePresenceTestIsSent)
{
    CD_SendHook = host::MediaSendString; // the host has no drive
    std::vector<std::string> sent;
    // The observer is a plain function pointer, so the lambda may not capture. It can still name a
    // static local, which leads it to this test's list.
    static std::vector<std::string>* s_sent;
    s_sent = &sent;
    host::MediaSetObserver([](const char* c) { s_sent->push_back(c); });
    EXPECT_EQ(CallReal("cd_present"), 0.0);
    // Forgets what cd_present sent, so the list below belongs to cd_play alone.
    sent.clear();
    EXPECT_EQ(CallReal("cd_play", {1, 3}), 0.0);
    EXPECT_EQ(sent, std::vector<std::string>({"open cdaudio", "status cdaudio media present"}));
    for (const char* query : {"cd_number", "cd_playing", "cd_paused", "cd_track", "cd_length", "cd_position",
                              "cd_track_position"})
        EXPECT_EQ(CallReal(query), 0.0) << query;
    EXPECT_EQ(CallReal("cd_track_length", {1}), 0.0);
    // The door commands are sent regardless.
    sent.clear();
    CallReal("cd_open_door");
    EXPECT_EQ(sent, std::vector<std::string>({"open cdaudio", "set cdaudio door open"}));
    // The observer writes into the local list, so it has to be removed before that list goes out
    // of scope.
    host::MediaSetObserver(nullptr);
}

TEST_F(LegacyTest, MCICommandAnswersWithTheReply)
{
    TempDir dir;
    ASSERT_TRUE(dir.Write("tune.mp3", ToneFile("mp3", 0.5)));
    std::string open = "open \"" + dir.Path() + "/tune.mp3\" type mpegvideo alias tune";
    SValue r = Call("MCI_command", {open.c_str()});
    EXPECT_STREQ(r.str, "");
    // The string belongs to the caller and is released before r is overwritten by the next call.
    Value_Free(&r);
    r = Call("MCI_command", {"status tune mode"});
    EXPECT_STREQ(r.str, "stopped");
    Value_Free(&r);
    // There is no CD drive here, and a command that fails answers with an empty string.
    r = Call("MCI_command", {"status cdaudio mode"});
    EXPECT_STREQ(r.str, "");
    Value_Free(&r);
    // Not a string: nothing is sent.
    g_commands.clear();
    r = Call("MCI_command", {5});
    // The result is a string even for a refused argument. Call starts it as a real 0, so this also
    // shows that the handler wrote it.
    EXPECT_EQ(r.kind, (uint32_t)VALUE_STRING);
    EXPECT_STREQ(r.str, "");
    EXPECT_TRUE(g_commands.empty());
    Value_Free(&r);
}

namespace
{
// Names with their argument counts, in registration order. The position matters: the first test
// below expects entry i to have the id of sound_play plus i, so a new function belongs here at the
// place where it is registered.
const std::vector<std::pair<const char*, int>> kSoundGroup = {
    {"sound_play", 1},
    {"sound_loop", 1},
    {"sound_stop", 1},
    {"sound_stop_all", 0},
    {"sound_isplaying", 1},
    {"sound_volume", 2},
    {"sound_fade", 3},
    {"sound_pan", 2},
    {"sound_background_tempo", 1},
    {"sound_global_volume", 1},
    {"sound_set_search_directory", 1},
    {"sound_effect_set", 2},
    {"sound_effect_chorus", 8},
    {"sound_effect_compressor", 7},
    {"sound_effect_echo", 6},
    {"sound_effect_flanger", 8},
    {"sound_effect_gargle", 3},
    {"sound_effect_equalizer", 4},
    {"sound_effect_reverb", 5},
    {"sound_3d_set_sound_position", 4},
    {"sound_3d_set_sound_velocity", 4},
    {"sound_3d_set_sound_distance", 3},
    {"sound_3d_set_sound_cone", 7},
    {"cd_init", 0},
    {"cd_present", 0},
    {"cd_number", 0},
    {"cd_playing", 0},
    {"cd_paused", 0},
    {"cd_track", 0},
    {"cd_length", 0},
    {"cd_track_length", 1},
    {"cd_position", 0},
    {"cd_track_position", 0},
    {"cd_play", 2},
    {"cd_stop", 0},
    {"cd_pause", 0},
    {"cd_resume", 0},
    {"cd_set_position", 1},
    {"cd_set_track_position", 1},
    {"cd_open_door", 0},
    {"cd_close_door", 0},
    {"MCI_command", 1},
    {"audio_listener_position", 3},
    {"audio_listener_velocity", 3},
    {"audio_listener_orientation", 6},
    {"audio_emitter_position", 4},
    {"audio_emitter_velocity", 4},
    {"audio_system", 0},
    {"audio_emitter_create", 0},
    {"audio_emitter_free", 1},
    {"audio_play_sound", 3},
    {"audio_play_sound_on", 4},
    {"audio_play_sound_at", 9},
    {"audio_falloff_set_model", 1},
    {"audio_stop_sound", 1},
    {"audio_pause_sound", 1},
    {"audio_resume_sound", 1},
    {"audio_pause_all", 0},
    {"audio_resume_all", 0},
    {"audio_is_playing", 1},
    {"audio_is_paused", 1},
    {"audio_exists", 1},
    {"audio_master_gain", 1},
    {"audio_emitter_exists", 1},
    {"audio_get_type", 1},
    {"audio_emitter_gain", 2},
    {"audio_emitter_pitch", 2},
    {"audio_emitter_falloff", 4},
    {"audio_channel_num", 1},
    {"audio_play_music", 2},
    {"audio_stop_music", 0},
    {"audio_pause_music", 0},
    {"audio_resume_music", 0},
    {"audio_music_is_playing", 0},
    {"audio_music_gain", 2},
    {"audio_sound_gain", 3},
    {"audio_sound_pitch", 2},
    {"audio_stop_all", 0},
    {"audio_sound_length", 1},
};
} // namespace

TEST(SoundFunctions, EveryNameIsRegisteredInOrderWithItsArgumentCount)
{
    EnsureRunnerNames();
    int first = -1;
    // Ids are compared relative to sound_play, so functions registered ahead of the group do not
    // disturb the test.
    ASSERT_TRUE(Function_Find("sound_play", &first));
    for (size_t i = 0; i < kSoundGroup.size(); ++i)
    {
        int id = -1;
        ASSERT_TRUE(Function_Find(kSoundGroup[i].first, &id)) << kSoundGroup[i].first;
        EXPECT_EQ(id, first + (int)i) << kSoundGroup[i].first;
        EXPECT_EQ(Function_GetArgCount(id), kSoundGroup[i].second) << kSoundGroup[i].first;
    }
}

TEST(SoundFunctions, ExtraArgumentsAndBadIdsAreHarmless)
{
    // Every function of the group with -1 for each argument it takes, then
    // with one more (a call with fewer never reaches a handler).
    EnsureRunnerNames();
    bool display = Error_DisplayEnabled;
    // The bad ids may raise errors, so their display is off for the run and put back at the end.
    Error_DisplayEnabled = false;
    ScopedDebugCapture capture;
    for (const auto& [name, count] : kSoundGroup)
    {
        int id = -1;
        ASSERT_TRUE(Function_Find(name, &id));
        // Sized for the longer call. The shorter one passes the same array with a smaller count.
        std::vector<SValue> args((size_t)count + 1);
        for (SValue& a : args)
            Value_SetReal(&a, -1);
        for (int argc : {count, count + 1})
        {
            SValue result;
            Value_SetReal(&result, 0);
            g_Functions[id].routine(&result, nullptr, nullptr, argc, args.data());
            // Some handlers of the group, MCI_command among them, answer with a string that has to
            // be released.
            Value_Free(&result);
        }
    }
    Error_DisplayEnabled = display;
}
