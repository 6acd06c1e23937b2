// The audio engine on a real OpenAL device (the null driver in tests): assets
// from the game file, voices and stealing, stops, fades, pitch, lengths,
// emitters and the listener.
#include "Sound/Audio_Emitter.h"
#include "Sound/Audio_Main.h"
#include "Sound/Audio_Ogg.h"
#include "Sound/Sound_Hardware.h"
#include "Room/Room_Class.h"
#include "support/GameFileWriter.h"
#include "support/Support_Console.h"
#include "support/Support_Sound.h"
#include "Sound/Audio_Fixture.h"

#include <AL/al.h>
#include <gtest/gtest.h>
#include <chrono>
#include <cstring>
#include <map>
#include <thread>

using namespace zktest;

namespace
{
int g_fakeState = AL_PLAYING;
int FakeState(uint32_t)
{
    return g_fakeState;
}

const std::vector<uint8_t>& OggTone(double seconds, int channels = 1)
{
    static std::map<std::pair<double, int>, std::vector<uint8_t>> cache;
    auto& bytes = cache[{seconds, channels}];
    if (bytes.empty()) bytes = ToneFile("ogg", seconds, 440, channels, 22050);
    return bytes;
}

class AudioTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        m_realState = Audio_SourceStateHook;
        g_AudioDisabled = false;
        g_NewAudioEngine = true;
        Sound_StartHardware();
        ASSERT_EQ(g_Audio.sourceCount, 128);
    }
    void TearDown() override
    {
        Audio_SourceStateHook = m_realState;
        SoundHardware::Quit();
        Run_Room = nullptr;
        g_NewAudioEngine = false;
    }

    void Load(const std::vector<SoundSource>& sounds) { LoadSounds(&m_file, sounds); }

    // Ticks as the frame loop does until the condition holds or the time is up;
    // the seconds it took (the limit when it never held).
    template <typename Cond> double TickUntil(Cond cond, double limit) { return TickAudioUntil(cond, limit, 5); }

    float SourceGain(int playId)
    {
        CAudioVoice* v = nullptr;
        for (int i = 0; i < g_Audio.voiceCount; ++i)
            if (g_Audio.voices[i]->m_playId == playId) v = g_Audio.voices[i];
        float g = -1;
        if (v) alGetSourcef(Audio_VoiceSource(v), AL_GAIN, &g);
        return g;
    }

    int (*m_realState)(uint32_t) = nullptr;
    std::vector<uint8_t> m_file;
};
} // namespace

TEST_F(AudioTest, SoundAndAudioChunksWrittenByHand)
{
    // SOND: two slots, the second empty; the entry names a WAV of kind 0 at AUDO 0.
    // AUDO: one entry of 4 bytes. Strings carry their length word before them.
    std::vector<uint8_t> f(8, 0); // room for a container header; offsets count from 0
    auto u32 = [&](uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            f.push_back((uint8_t)(v >> (8 * i)));
    };
    auto text = [&](const char* s)
    {
        u32((uint32_t)std::strlen(s));
        uint32_t at = (uint32_t)f.size();
        f.insert(f.end(), s, s + std::strlen(s) + 1);
        while (f.size() % 4)
            f.push_back(0);
        return at;
    };
    uint32_t name = text("snd_a"), ext = text(".wav"), file = text("snd_a.wav");
    uint32_t entry = (uint32_t)f.size();
    float volume = 0.75f;
    uint32_t vbits;
    std::memcpy(&vbits, &volume, 4);
    for (uint32_t v : {name, 0u, ext, file, 0u, vbits, 0u, 1u, 0u})
        u32(v);
    uint32_t audoEntry = (uint32_t)f.size();
    u32(4), u32(0x01020304);
    uint32_t sond = (uint32_t)f.size();
    u32(2), u32(entry), u32(0);
    uint32_t audo = (uint32_t)f.size();
    u32(1), u32(audoEntry);

    ASSERT_TRUE(Audio_Load(f.data(), (uint32_t)f.size(), sond, 12));
    ASSERT_TRUE(Audio_WAVs(f.data(), (uint32_t)f.size(), audo, 8));
    ASSERT_EQ(g_Audio.assetCount, 2);
    CAudioAsset* a = Audio_GetAsset(0);
    ASSERT_NE(a, nullptr);
    EXPECT_STREQ(a->m_fileName, "snd_a.wav");
    EXPECT_STREQ(g_Audio.names[0], "snd_a");
    EXPECT_EQ(a->m_gain, 0.75f);
    EXPECT_EQ(a->EmbeddedSize(), 4u);
    EXPECT_EQ(a->EmbeddedBytes(), f.data() + audoEntry + 4);
    EXPECT_EQ(Audio_GetAsset(1), nullptr);
    EXPECT_EQ(Audio_FindByName("snd_a"), 0);
    EXPECT_EQ(Audio_FindByName("snd"), -1);

    // Offsets that leave the file are refused before anything is kept.
    struct Bad
    {
        uint32_t at, value;
        bool sond;
    } cases[] = {
        {sond + 4, (uint32_t)f.size() - 8, true}, // entry runs past the end
        {entry, 0xFFFFFF00u, true},               // name offset outside
        {sond, 0x40000000u, true},                // count larger than the chunk
        {audoEntry, 0x7FFFFFFFu, false},          // AUDO entry size past the end
        {audo + 4, (uint32_t)f.size() + 4, false},
    };
    for (const Bad& c : cases)
    {
        std::vector<uint8_t> copy = f;
        WriteU32(copy, c.at, c.value);
        ScopedDebugCapture capture;
        bool ok = c.sond ? Audio_Load(copy.data(), (uint32_t)copy.size(), sond, 12)
                         : Audio_WAVs(copy.data(), (uint32_t)copy.size(), audo, 8);
        EXPECT_FALSE(ok) << "at " << c.at;
        EXPECT_NE(capture.console.text.find(c.sond ? "SOND: " : "AUDO: "), std::string::npos)
            << capture.console.text;
    }
}

TEST_F(AudioTest, KindsDecideHowAnAssetPlays)
{
    Load({{"w", 0, 1, ".wav", ToneWav(0.1)},
          {"f", 5, 1, ".ogg", OggTone(0.5)},
          {"m", 102, 1, ".ogg", OggTone(0.5)},
          {"d", 103, 1, ".ogg", OggTone(1.0)},
          {"x", 200, 1, ".wav", ToneWav(0.1)}});
    EXPECT_GT((int)Audio_GetAsset(0)->m_buffer, 0);
    EXPECT_GT((int)Audio_GetAsset(4)->m_buffer, 0);
    EXPECT_EQ(Audio_GetType(1), 1);
    EXPECT_EQ(Audio_GetType(2), 0);
    EXPECT_EQ(Audio_GetType(0), 0);
    EXPECT_EQ(Audio_GetType(9), -1);
    // Decoded at load: one buffer holding every sample of the file.
    ALint size = 0;
    alGetBufferi(Audio_GetAsset(3)->m_buffer, AL_SIZE, &size);
    EXPECT_EQ(size / 2, 22050);
    EXPECT_FLOAT_EQ((float)Audio_GetLength(3), 1.0f);
    // Streamed from memory: measured by the decoder.
    EXPECT_FLOAT_EQ((float)Audio_GetLength(2), 0.5f);
    EXPECT_EQ(Audio_GetAsset(2)->m_totalSamples, 11025);
}

TEST_F(AudioTest, LengthOfAWavFromItsBuffer)
{
    // 88200 bytes of 16-bit stereo at 22050 Hz.
    Load({{"w", 0, 1, ".wav", ToneWav(1.0, 440, 2, 22050)}});
    EXPECT_EQ(Audio_GetLength(0), 1.0);
    EXPECT_EQ(Audio_GetLength(5), -1.0);
}

TEST_F(AudioTest, VoiceStealingByPriority)
{
    Load({{"w", 0, 1, ".wav", ToneWav(0.05)}, {"s", 102, 1, ".ogg", OggTone(0.5)}});
    Audio_SourceStateHook = FakeState; // every source keeps playing
    g_fakeState = AL_PLAYING;
    struct Case
    {
        std::vector<std::pair<int, int>> special; // {source, priority}; others 10
        int streamedSource;                       // -1: none
        std::vector<std::pair<int, int>> plays;   // {asset, priority} -> expected source or -1
        std::vector<int> expected;
    } cases[] = {
        {{}, -1, {{0, 10}}, {-1}},
        {{{3, 1}, {7, 1}, {5, 4}}, -1, {{0, 10}, {0, 10}, {0, 10}, {0, 10}}, {3, 7, 5, -1}},
        {{{9, 3}}, -1, {{0, 3}, {0, 2}}, {-1, -1}},
        // A sound that does not stream cannot take a streamed voice; one that streams can.
        {{}, 2, {{0, 10}, {1, 10}}, {-1, 2}},
    };
    for (const Case& c : cases)
    {
        Audio_StopAll(true);
        g_fakeState = AL_STOPPED; // every voice is free again
        for (int i = 0; i < 128; ++i)
        {
            int priority = 10;
            for (auto [s, p] : c.special)
                if (s == i) priority = p;
            if (i == c.streamedSource) priority = 0;
            int id = Audio_PlaySimple(i == c.streamedSource ? 1 : 0, priority, 1);
            ASSERT_GT(id, kAudioFirstPlayId);
            g_fakeState = AL_PLAYING;
            ASSERT_EQ(Audio_FindVoice(id)->m_sourceIndex, i);
        }
        for (size_t k = 0; k < c.plays.size(); ++k)
        {
            int id = Audio_PlaySimple(c.plays[k].first, c.plays[k].second, 0);
            int got = id < 0 ? -1 : Audio_FindVoice(id)->m_sourceIndex;
            EXPECT_EQ(got, c.expected[k]) << "play " << k;
        }
    }
}

TEST_F(AudioTest, DeferredStopTakesEffectOnTheSecondTick)
{
    Load({{"w", 0, 1, ".wav", ToneWav(2.0)}});
    int id = Audio_PlaySimple(0, 1, 1);
    ASSERT_TRUE(Audio_IsPlaying(id));
    CAudioVoice* v = Audio_FindVoice(id);
    ALuint source = Audio_VoiceSource(v);
    Audio_StopSound(id);
    EXPECT_EQ(SourceGain(id), 0.0f);
    EXPECT_FALSE(Audio_IsPlaying(id));
    EXPECT_EQ(v->m_priority, kAudioStoppingPriority);
    Audio_Tick();
    EXPECT_TRUE(v->m_active);
    EXPECT_EQ(Audio_SourceState(source), AL_PLAYING);
    Audio_Tick();
    EXPECT_FALSE(v->m_active);
    EXPECT_EQ(Audio_SourceState(source), AL_STOPPED);
    // Stopping an asset stops every voice of it the same way.
    int a = Audio_PlaySimple(0, 1, 1), b = Audio_PlaySimple(0, 1, 1);
    Audio_StopSound(0);
    EXPECT_FALSE(Audio_IsPlaying(a) || Audio_IsPlaying(b));
}

TEST_F(AudioTest, FadeTicksFollowTheRoomSpeed)
{
    CRoom room;
    struct
    {
        CRoom* room;
        int speed, ms, ticks;
    } cases[] = {{&room, 60, 1000, 62}, {&room, 2000, 1000, 1000}, {nullptr, 0, 1000, 30},
                 {&room, 30, 0, 1},     {&room, 0, 1000, 1000},    {&room, -5, 20, 20}};
    for (auto& c : cases)
    {
        room.m_speed = c.speed;
        Run_Room = c.room;
        EXPECT_EQ(Audio_FadeTicks(c.ms), c.ticks) << c.speed << " " << c.ms;
    }
    Run_Room = nullptr;
}

TEST_F(AudioTest, GainFadeOnAPlayIdReachesZeroInItsTicks)
{
    Load({{"w", 0, 0.5f, ".wav", ToneWav(1.0)}});
    CRoom room;
    room.m_speed = 60;
    Run_Room = &room;
    int id = Audio_PlaySimple(0, 1, 1);
    CAudioVoice* v = Audio_FindVoice(id);
    Audio_SetGain(id, 0, 1000);
    EXPECT_EQ(v->m_fadeFrames, 62);
    EXPECT_FLOAT_EQ(v->m_fadeStep, -1.0f / 62);
    for (int i = 0; i < 61; ++i)
        Audio_Tick();
    EXPECT_GT(v->m_gain, 0.01f);
    Audio_Tick();
    EXPECT_NEAR(v->m_gain, 0.0f, 1e-6);
    EXPECT_EQ(v->m_fadeFrames, 0);
    EXPECT_NEAR(SourceGain(id), 0.0f, 1e-6);

    // Immediate gains: set once, the same value again does nothing; the
    // product with the asset's gain goes to the source.
    Audio_SetGain(id, 0.5, 0);
    EXPECT_FLOAT_EQ(SourceGain(id), 0.25f);
    alSourcef(Audio_VoiceSource(v), AL_GAIN, 0.9f);
    Audio_SetGain(id, 0.5, 0);
    EXPECT_FLOAT_EQ(SourceGain(id), 0.9f);

    // An asset fade towards 2 stops at 1; an immediate 2 is kept as it is.
    Audio_SetGain(0, 2.0, 100);
    for (int i = 0; i < 20; ++i)
        Audio_Tick();
    EXPECT_EQ(Audio_GetAsset(0)->m_gain, 1.0f);
    Audio_SetGain(0, 2.0, 0);
    EXPECT_EQ(Audio_GetAsset(0)->m_gain, 2.0f);
}

TEST_F(AudioTest, PitchIsClampedAndAssetPitchAppliesToLaterPlays)
{
    Load({{"w", 0, 1, ".wav", ToneWav(1.0)}});
    int id = Audio_PlaySimple(0, 1, 1);
    ALuint s = Audio_VoiceSource(Audio_FindVoice(id));
    float p = 0;
    for (auto [in, out] : {std::pair{0.0f, 0.0039f}, {1000.0f, 256.0f}, {1.5f, 1.5f}})
    {
        Audio_SetPitch(id, in);
        alGetSourcef(s, AL_PITCH, &p);
        EXPECT_FLOAT_EQ(p, out);
    }
    Audio_SetPitch(0, 0.5f);
    alGetSourcef(s, AL_PITCH, &p);
    EXPECT_FLOAT_EQ(p, 1.5f);
    int later = Audio_PlaySimple(0, 1, 1);
    alGetSourcef(Audio_VoiceSource(Audio_FindVoice(later)), AL_PITCH, &p);
    EXPECT_FLOAT_EQ(p, 0.5f);
}

TEST_F(AudioTest, HandlesAndBadInput)
{
    Load({{"w", 0, 1, ".wav", ToneWav(0.2)},
          {"bad", 0, 1, ".wav", {'R', 'I', 'F', 'F', 9, 9, 9, 9, 'W', 'A', 'V', 'E'}},
          {"none", 0, 1, ".wav", {}}});
    ScopedDebugCapture capture;
    EXPECT_EQ(Audio_PlaySimple(99, 1, 0), 0);
    EXPECT_EQ(Audio_PlaySimple(-1, 1, 0), 0);
    EXPECT_NE(capture.console.text.find("Error: no sound exists for soundid 99\n"), std::string::npos);
    // A corrupt WAV has no buffer: its play id comes back and nothing plays.
    EXPECT_EQ(Audio_GetAsset(1)->m_buffer, 0u);
    int id = Audio_PlaySimple(1, 1, 0);
    EXPECT_GT(id, kAudioFirstPlayId);
    EXPECT_FALSE(Audio_IsPlaying(id));
    EXPECT_FALSE(Audio_IsPlaying(2));
    // 200000 is a play id, never an asset index.
    EXPECT_FALSE(Audio_IsPlaying(kAudioFirstPlayId));
    EXPECT_FALSE(Audio_Exists(kAudioFirstPlayId));
    EXPECT_TRUE(Audio_Exists(0));
    int playing = Audio_PlaySimple(0, 1, 0);
    EXPECT_TRUE(Audio_Exists(playing));
    EXPECT_TRUE(Audio_IsPlaying(0));
}

TEST_F(AudioTest, PauseAndResume)
{
    Load({{"w", 0, 1, ".wav", ToneWav(1.0)}});
    int id = Audio_PlaySimple(0, 1, 1);
    Audio_PauseSound(id);
    EXPECT_TRUE(Audio_IsPaused(id));
    EXPECT_TRUE(Audio_IsPlaying(id)); // a paused voice still counts as playing
    Audio_ResumeAll();
    EXPECT_FALSE(Audio_IsPaused(id));
    Audio_PauseAll();
    EXPECT_TRUE(Audio_IsPaused(0));
}

TEST_F(AudioTest, ChannelCountRebuildsThePool)
{
    Load({{"w", 0, 1, ".wav", ToneWav(0.2)}});
    Audio_PlaySimple(0, 1, 0);
    ScopedDebugCapture capture;
    Audio_SetChannelCount(1);
    EXPECT_EQ(g_Audio.sourceCount, 2);
    EXPECT_EQ(g_Audio.voiceCount, 0);
    Audio_SetChannelCount(2);
    EXPECT_EQ(capture.console.text, "Audio setting channel count to 2\n");
    EXPECT_GT(Audio_PlaySimple(0, 1, 0), 0);
    EXPECT_GT(Audio_PlaySimple(0, 1, 0), 0);
    EXPECT_EQ(g_Audio.voiceCount, 2);

    // A pool no device can make: the error, and plays that find no source.
    for (int n : {1 << 20, 2000000000})
    {
        capture.console.text.clear();
        Audio_SetChannelCount(n);
        EXPECT_NE(capture.console.text.find("Error creating audio sources"), std::string::npos);
        int id = Audio_PlaySimple(0, 1, 0);
        EXPECT_GT(id, kAudioFirstPlayId);
        EXPECT_FALSE(Audio_IsPlaying(id));
    }
    Audio_SetChannelCount(4);
    EXPECT_TRUE(Audio_IsPlaying(Audio_PlaySimple(0, 1, 0)));
}

TEST_F(AudioTest, EmittersAndListener)
{
    Load({{"w", 0, 1, ".wav", ToneWav(1.0)}});
    Audio_GetAsset(0)->m_pitch = 0.5f;
    int e = Audio_EmitterCreate();
    EXPECT_EQ(e, 0);
    Audio_EmitterSetPosition(e, 10, 20, 30);
    Audio_EmitterSetGain(e, 0.5);
    Audio_EmitterSetGain(e, -1); // ignored
    Audio_EmitterFree(e);
    EXPECT_FALSE(Audio_EmitterExists(e));
    EXPECT_EQ(Audio_EmitterCreate(), e); // reused with its old values
    EXPECT_EQ(g_AudioEmitters[e]->m_x, 10.0f);
    EXPECT_EQ(g_AudioEmitters[e]->m_gain, 0.5f);
    for (int i = 0; i < 8; ++i)
        Audio_EmitterCreate();
    EXPECT_EQ(g_AudioEmitterCount, 16);

    // A voice on the emitter: pitch asset x emitter, gain asset x emitter.
    Audio_EmitterSetPitch(e, 2.0);
    int id = Audio_PlaySound(e, 0, 1, 1);
    ALuint s = Audio_VoiceSource(Audio_FindVoice(id));
    float p = 0, g = 0, pos[3] = {};
    alGetSourcef(s, AL_PITCH, &p);
    alGetSourcef(s, AL_GAIN, &g);
    EXPECT_FLOAT_EQ(p, 1.0f);
    EXPECT_FLOAT_EQ(g, 0.5f);
    Audio_EmitterSetPosition(e, 1, 2, 3);
    Audio_Tick();
    alGetSourcefv(s, AL_POSITION, pos);
    EXPECT_EQ(pos[1], 2.0f);

    // Freeing the emitter fades its voices out; playing on it then fails.
    Audio_EmitterFree(e);
    EXPECT_FALSE(Audio_IsPlaying(id));
    ScopedDebugCapture capture;
    EXPECT_EQ(Audio_PlaySound(e, 0, 0, 1), -1);
    EXPECT_EQ(Audio_PlaySound(99, 0, 0, 1), -1);
    Audio_SetFalloffModel(7);
    Audio_SetMasterGain(-1);
    EXPECT_EQ(capture.console.text, "Audio_PlaySound Attempting to play sound on inactive emitter 0\n"
                                    "Attempting to set audio falloff to unknown model\n");
    float master = 1;
    alGetListenerf(AL_GAIN, &master);
    EXPECT_EQ(master, 0.0f);
    Audio_SetFalloffModel(3);
    EXPECT_EQ(alGetInteger(AL_DISTANCE_MODEL), AL_LINEAR_DISTANCE);
}

// The engine's listener (looking along +z, so screen-right is heard on the
// left) is in the library from the start: a sound played before the first
// tick is placed by it, not by the library's own default (looking along -z).
TEST_F(AudioTest, TheListenerIsInPlaceBeforeTheFirstTick)
{
    float orientation[6] = {};
    alGetListenerfv(AL_ORIENTATION, orientation);
    EXPECT_EQ(std::vector<float>(orientation, orientation + 6), (std::vector<float>{0, 0, 1, 0, 1, 0}));
}

TEST_F(AudioTest, EverythingIsOffWithoutTheEngine)
{
    Load({{"w", 0, 1, ".wav", ToneWav(0.2)}});
    g_NewAudioEngine = false;
    EXPECT_EQ(Audio_PlaySimple(0, 1, 0), -1);
    EXPECT_EQ(Audio_EmitterCreate(), -1);
    EXPECT_EQ(Audio_GetLength(0), -1.0);
    EXPECT_EQ(Audio_IsNewAudio(), 0);
    g_NewAudioEngine = true;
    g_AudioDisabled = true;
    EXPECT_EQ(Audio_PlaySimple(0, 1, 0), -1);
    EXPECT_EQ(Audio_GetType(0), -1);
    g_AudioDisabled = false;
}
