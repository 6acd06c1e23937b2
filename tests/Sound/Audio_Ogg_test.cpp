// Ogg Vorbis streaming on the four worker threads, against a real OpenAL
// device (the null driver plays at real-time pace). Built with
// -fsanitize=thread and run with TSAN_OPTIONS=suppressions=scripts/tsan-openal.supp,
// this test is the check that the threads share only what their locks and
// atomics guard.
#include "Sound/Audio_Main.h"
#include "Sound/Audio_Ogg.h"
#include "Sound/Sound_Hardware.h"
#include "Platform/Platform_File.h"
#include "support/GameFileWriter.h"
#include "support/RunnerProcess.h"
#include "support/Support_Console.h"
#include "support/Support_Sound.h"
#include "Sound/Audio_Fixture.h"

#include <AL/al.h>
#include <gtest/gtest.h>
#include <chrono>
#include <map>
#include <thread>

using namespace zktest;

namespace
{
const std::vector<uint8_t>& OggTone(double seconds, int channels = 1)
{
    static std::map<std::pair<double, int>, std::vector<uint8_t>> cache;
    auto& bytes = cache[{seconds, channels}];
    if (bytes.empty()) bytes = ToneFile("ogg", seconds, 440, channels, 22050);
    return bytes;
}

class OggTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        g_AudioDisabled = false;
        g_NewAudioEngine = true;
        Sound_StartHardware();
    }
    void TearDown() override
    {
        SoundHardware::Quit();
        g_NewAudioEngine = false;
    }
    void Load(const std::vector<SoundSource>& sounds) { LoadSounds(&m_file, sounds); }
    // Ticks every 10 ms (as a fast frame loop would) for the given seconds, or
    // until the condition holds; the seconds taken.
    template <typename Cond> double TickFor(double limit, Cond cond) { return TickAudioUntil(cond, limit, 10); }
    std::vector<uint8_t> m_file;
};
} // namespace

TEST(OggMapping, SourcesToThreadsAndSlots)
{
    EXPECT_EQ(COggAudio::ThreadOf(6), 2);
    EXPECT_EQ(COggAudio::SlotOf(6), 1);
    COggAudio ogg;
    ogg.Init(4, 130);
    EXPECT_EQ(ogg.m_channelCount, 132);
    ogg.Destroy();
}

TEST_F(OggTest, SlotsBeyondThePoolHaveNoSource)
{
    Load({{"m", 102, 1, ".ogg", OggTone(0.2)}});
    Audio_SetChannelCount(130);
    ASSERT_TRUE(g_OggAudio.CreateThread(2));
    SOggThread& t = g_OggAudio.m_threads[2];
    EXPECT_EQ(t.channelCount, 33);
    EXPECT_EQ(t.channels[31].sourceIndex, 126);
    EXPECT_EQ(t.channels[32].sourceIndex, -1); // source 130
    EXPECT_EQ(g_OggAudio.Channel(130), nullptr);
}

TEST_F(OggTest, AStreamEndsAfterItsLengthAndALoopGoesOn)
{
    Load({{"once", 102, 1, ".ogg", OggTone(1.0)}, {"loop", 102, 1, ".ogg", OggTone(1.0, 2)}});
    int once = Audio_PlaySimple(0, 1, 0);
    int loop = Audio_PlaySimple(1, 1, 1);
    ASSERT_GT(once, kAudioFirstPlayId);
    ASSERT_TRUE(Audio_IsPlaying(once));
    // The device plays in real time, so the stream cannot end before its
    // length; how late it ends depends on the machine's load, so only its end
    // is required.
    double ended = TickFor(60.0, [&] { return !Audio_IsPlaying(once); });
    EXPECT_GT(ended, 0.85);
    EXPECT_LT(ended, 60.0);
    EXPECT_TRUE(Audio_IsPlaying(loop));
    TickFor(1.5, [] { return false; }); // past the end of the looping stream's first round
    ASSERT_TRUE(Audio_IsPlaying(loop));
    ALint state = 0;
    alGetSourcei(Audio_VoiceSource(Audio_FindVoice(loop)), AL_SOURCE_STATE, &state);
    EXPECT_EQ(state, AL_PLAYING);
    // A deferred stop of a stream ends it through its channel.
    Audio_StopSound(loop);
    TickFor(60.0, [&] { return !Audio_IsPlaying(1); });
    EXPECT_FALSE(Audio_IsPlaying(1));
}

TEST_F(OggTest, BadStreamsEndAtOnceWithoutStuckThreads)
{
    std::vector<uint8_t> truncated = OggTone(1.0);
    truncated.resize(truncated.size() / 3);
    std::vector<uint8_t> garbage(4000, 0x5A);
    ScopedDebugCapture capture;
    Load({{"garbage", 102, 1, ".ogg", garbage},
          {"empty", 102, 1, ".ogg", OggTone(0.0)},
          {"truncated", 102, 1, ".ogg", truncated},
          {"missing", 3, 1, ".ogg", {1}},
          {"decoded", 103, 1, ".ogg", garbage}});
    int g = Audio_PlaySimple(0, 1, 0);
    int e = Audio_PlaySimple(1, 1, 1); // a looping stream without samples
    int t = Audio_PlaySimple(2, 1, 0);
    int m = Audio_PlaySimple(3, 1, 0);
    EXPECT_GT(g, 0);
    EXPECT_FALSE(Audio_IsPlaying(m));
    // A stuck stream would never end; how soon they end depends on the machine's load.
    double took =
        TickFor(60.0, [&] { return !Audio_IsPlaying(g) && !Audio_IsPlaying(e) && !Audio_IsPlaying(t); });
    EXPECT_LT(took, 60.0);
    EXPECT_NE(capture.console.text.find("ov_open_callbacks error"), std::string::npos)
        << capture.console.text;
    EXPECT_NE(
        capture.console.text.find("COggAudio::PlaySound- could not find audio file for sound missing.ogg\n"),
        std::string::npos);
    EXPECT_NE(capture.console.text.find("opening ogg stream for decoded.ogg\n"), std::string::npos);
    EXPECT_EQ(Audio_GetAsset(4)->m_buffer, 0u);
    // Streams over a thread that is shut down while they play.
    Audio_PlaySimple(2, 1, 1);
    Audio_SetChannelCount(8);
}

TEST_F(OggTest, QuietStreamsAreNotDecoded)
{
    Load({{"quiet", 102, 0.01f, ".ogg", OggTone(0.5)}});
    int id = Audio_PlaySimple(0, 1, 0);
    // Below 0.05 the buffers go round again as they are: the stream never ends.
    TickFor(0.8, [] { return false; });
    EXPECT_TRUE(Audio_IsPlaying(id));
}

namespace
{
std::string g_root;
const char* TestRoot()
{
    return g_root.c_str();
}
} // namespace

TEST_F(OggTest, StreamsFromAFileBesideTheGame)
{
    TempDir dir;
    ASSERT_TRUE(dir.Write("music.ogg", OggTone(0.3)));
    g_root = dir.Path() + "/";
    const char* (*saved)() = File_GameRoot;
    File_GameRoot = TestRoot;
    Load({{"music", 5, 1, ".ogg", {1}}});
    int id = Audio_PlaySimple(0, 1, 0);
    EXPECT_TRUE(Audio_IsPlaying(id));
    EXPECT_STREQ(Audio_GetAsset(0)->m_filePath, (g_root + "music.ogg").c_str());
    EXPECT_NEAR(Audio_GetLength(0), 0.3, 1e-6);
    double ended = TickFor(60.0, [&] { return !Audio_IsPlaying(id); });
    EXPECT_GT(ended, 0.2);
    EXPECT_LT(ended, 60.0); // it ends (how late depends on the machine's load)
    File_GameRoot = saved;
}
