// The legacy back end: samples of four sources, fades, and music through the
// multimedia command strings.
#include "Sound/Audio_Main.h"
#include "Sound/Sound_Hardware.h"
#include "Sound/Sound_Image.h"
#include "Host/Media/Media.h"
#include "Platform/Platform_File.h"
#include "support/GameFileWriter.h"
#include "support/RunnerProcess.h"
#include "support/Support_Console.h"
#include "support/Support_Sound.h"

#include <AL/al.h>
#include <gtest/gtest.h>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

using namespace zktest;

namespace
{
// The command strings sent to the media layer, in order. Tests clear it midway to look only at
// what follows.
std::vector<std::string> g_commands;
void Record(const char* command)
{
    // Stored as a copy, so the list does not depend on the sender's buffer.
    g_commands.push_back(command);
}

// Holds the text that GameRoot points into, so it must not change while a returned pointer is in
// use. It ends with a slash, because file names are appended to it directly.
std::string g_gameRoot;
const char* GameRoot()
{
    return g_gameRoot.c_str();
}

// Starts the legacy back end afresh for each test and shuts it down after it. The engine flags,
// the observer and File_GameRoot are globals, so a test that changes the game's folder relies on
// TearDown to restore it.
class HardwareTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        // Both flags are set before the hardware starts: sound on, and the legacy back end instead
        // of the newer engine.
        g_AudioDisabled = false;
        g_NewAudioEngine = false;
        Sound_StartHardware();
        g_commands.clear();
        // Set after the start, so the list holds only commands caused by the test itself.
        host::MediaSetObserver(Record);
        m_savedRoot = File_GameRoot;
    }
    void TearDown() override
    {
        // The observer goes first, so commands sent during the shutdown are not recorded.
        host::MediaSetObserver(nullptr);
        SoundHardware::Quit();
        File_GameRoot = m_savedRoot;
    }
    const char* (*m_savedRoot)() = nullptr;
};
} // namespace

TEST_F(HardwareTest, PlayingMusicTwiceClosesTheFirstAndReusesTheAlias)
{
    TempDir dir;
    ASSERT_TRUE(dir.Write("tone.mp3", ToneFile("mp3", 2.0)));
    std::string path = dir.Path() + "/tone.mp3";
    ScopedDebugCapture capture;
    g_SoundHardware->PlayMP3(path.c_str(), false);
    EXPECT_TRUE(g_SoundHardware->PlayingMP3());
    g_SoundHardware->PlayMP3(path.c_str(), true);
    // The same command is expected twice: closing the first track frees number 1, and the second
    // open takes it again.
    std::string open = "open \"" + path + "\" type mpegvideo alias MediaFile1";
    // The first status query comes from the PlayingMP3 check, the second from the next PlayMP3,
    // which finds the track still playing and therefore rewinds, stops and closes it before it
    // opens the new one. The looping play differs only by the word repeat.
    std::vector<std::string> expected = {open,
                                         "set MediaFile1 time format milliseconds",
                                         "set MediaFile1 seek exactly on",
                                         "play MediaFile1",
                                         "setaudio MediaFile1 volume to 1000",
                                         "status MediaFile1 mode",
                                         "status MediaFile1 mode",
                                         "seek MediaFile1 to start",
                                         "stop MediaFile1",
                                         "close MediaFile1",
                                         open,
                                         "set MediaFile1 time format milliseconds",
                                         "set MediaFile1 seek exactly on",
                                         "play MediaFile1 repeat",
                                         "setaudio MediaFile1 volume to 1000"};
    EXPECT_EQ(g_commands, expected);
    EXPECT_EQ(capture.console.text, "");
    EXPECT_EQ(Music_AliasNumber(), 1);

    // A fade above 1 goes on to MCI volumes above 1000; a zero time is one tick.
    g_commands.clear();
    // The marker stands in the sample's place and selects the music. The volume is scaled by 1000,
    // so 1.5 becomes 1500, and the single command goes out by the end of the tick.
    EXPECT_EQ(g_SoundHardware->SetVolume(SOUND_MUSIC_MARKER, 1.5f, 0), 1);
    g_SoundHardware->Tick();
    EXPECT_EQ(g_commands, std::vector<std::string>{"setaudio MediaFile1 volume to 1500"});
    g_SoundHardware->StopMusic();
    EXPECT_EQ(Music_AliasNumber(), 0);
    EXPECT_STREQ(Music_CurrentName(), "");
}

// A track that ended by itself is closed when the next one starts: the alias
// numbering starts over after a stop, and the track asked for is the track heard.
TEST_F(HardwareTest, MusicThatEndedByItselfIsClosedBeforeTheNextOpens)
{
    TempDir dir;
    ASSERT_TRUE(dir.Write("a.mp3", ToneFile("mp3", 0.1)));
    ASSERT_TRUE(dir.Write("b.mp3", ToneFile("mp3", 2.0)));
    const std::string a = dir.Path() + "/a.mp3", b = dir.Path() + "/b.mp3";
    ScopedDebugCapture capture;
    g_SoundHardware->PlayMP3(a.c_str(), false);
    // It plays in real time; how late it ends depends on the machine's load.
    for (int i = 0; i < 6000 && g_SoundHardware->PlayingMP3(); ++i)
        usleep(10000);
    // The rest only has meaning once the track has ended, so the test stops here otherwise.
    ASSERT_FALSE(g_SoundHardware->PlayingMP3());
    g_commands.clear();
    g_SoundHardware->PlayMP3(b.c_str(), false);
    // One status query shows that the track is no longer playing, so the close follows without the
    // seek and stop that a playing track gets.
    EXPECT_EQ(std::vector<std::string>(g_commands.begin(), g_commands.begin() + 3),
              (std::vector<std::string>{"status MediaFile1 mode", "close MediaFile1",
                                        "open \"" + b + "\" type mpegvideo alias MediaFile1"}));
    g_SoundHardware->StopMusic();
    g_SoundHardware->PlayMP3(b.c_str(), false);
    EXPECT_EQ(capture.console.text, "");
    EXPECT_EQ(Music_AliasNumber(), 1);
    EXPECT_TRUE(g_SoundHardware->PlayingMP3());
    char length[32];
    // Asked of the media layer directly, under the alias the back end uses. The reply is in
    // milliseconds: about 2000 for b, where a would give about 100.
    ASSERT_EQ(host::MediaSendString("status MediaFile1 length", length, sizeof length), host::MEDIA_OK);
    EXPECT_NEAR(std::atoi(length), 2000, 100); // b's length, not a's
}

TEST_F(HardwareTest, MusicNamesAndMissingFiles)
{
    TempDir dir;
    ASSERT_TRUE(dir.Write("song.mp3", ToneFile("mp3", 0.5)));
    g_gameRoot = dir.Path() + "/";
    File_GameRoot = GameRoot;
    // A MIDI name plays the mp3 of the same stem from the game's folder.
    g_SoundHardware->PlayMIDI("song.mid", false);
    // A name without a folder gets the game's folder in front, while the full paths of the tests
    // above were passed on unchanged.
    EXPECT_EQ(g_commands.at(0), "open \"" + g_gameRoot + "song.mp3\" type mpegvideo alias MediaFile1");
    EXPECT_TRUE(g_SoundHardware->PlayingMP3());

    ScopedDebugCapture capture;
    g_SoundHardware->PlayMP3("absent.mp3", false);
    EXPECT_NE(capture.console.text.find("error opening mp3 file " + g_gameRoot + "absent.mp3 - "),
              std::string::npos)
        << capture.console.text;
    // After a failed open no music is playing, not even the song started before it.
    EXPECT_FALSE(g_SoundHardware->PlayingMP3());
}

TEST_F(HardwareTest, SamplesCycleThroughFourSources)
{
    std::vector<uint8_t> wav = ToneWav(1.0);
    SoundSample* s = g_SoundHardware->Load(wav.data(), (uint32_t)wav.size());
    ASSERT_NE(s, nullptr);
    int slot = SoundSlot_Alloc(0);
    g_SoundSlots[slot].sample = s;
    for (int i = 0; i < 5; ++i)
        g_SoundHardware->Play(s, false);
    // The five plays use sources 0, 1, 2, 3 and 0 again, so the next one is 1.
    EXPECT_EQ(s->nextSource, 1);
    EXPECT_TRUE(g_SoundHardware->Playing(s));
    // A fade of the sample at the next tick; no room means 30 steps a second.
    EXPECT_EQ(g_SoundHardware->SetVolume(s, 0.5f, 0), 1);
    g_SoundHardware->Tick();
    float gain = 0;
    // The latest play used source 0, so the new gain on source 3 shows that a fade is not limited
    // to the source played last.
    alGetSourcef(s->sources[3], AL_GAIN, &gain);
    EXPECT_FLOAT_EQ(gain, 0.5f);
    g_SoundHardware->Stop(s);
    // One Stop silences every source of the sample, not just the latest.
    EXPECT_FALSE(g_SoundHardware->Playing(s));

    ScopedDebugCapture capture;
    // Only the start of a RIFF header: no format and no data, so the load returns null and reports
    // it.
    const uint8_t junk[8] = {'R', 'I', 'F', 'F', 0, 0, 0, 0};
    EXPECT_EQ(g_SoundHardware->Load(junk, sizeof junk), nullptr);
    EXPECT_NE(capture.console.text.find("ALUT error on load"), std::string::npos);
}

// The decoder over bytes in memory gives what "open" decodes from the file:
// the same length, rate and channels; a cut stream keeps what it holds, and
// bytes that are no stream give nothing.
TEST_F(HardwareTest, AnMp3InMemoryDecodesAsItsFileDoes)
{
    TempDir dir;
    const std::vector<uint8_t> tone = ToneFile("mp3", 0.5, 440, 2, 44100);
    ASSERT_TRUE(dir.Write("tone.mp3", tone));
    char reply[64];
    ASSERT_EQ(host::MediaSendString(("open \"" + dir.Path() + "/tone.mp3\" type mpegvideo alias t").c_str(),
                                    reply, sizeof reply),
              host::MEDIA_OK);
    ASSERT_EQ(host::MediaSendString("status t length", reply, sizeof reply), host::MEDIA_OK);
    host::MediaSendString("close t", nullptr, 0);
    std::vector<unsigned char> pcm;
    long rate = 0;
    int channels = 0;
    ASSERT_TRUE(host::MediaDecodeMp3(tone.data(), tone.size(), &pcm, &rate, &channels));
    EXPECT_EQ(rate, 44100);
    EXPECT_EQ(channels, 2);
    // A frame is 4 bytes, two channels of 16 bits. For example, 88200 bytes are 22050 frames, and
    // 22050 * 1000 / 44100 is 500 ms. The text must equal the reply exactly, rounding included.
    EXPECT_EQ(std::to_string((long)(pcm.size() / 4) * 1000 / rate), reply);
    std::vector<unsigned char> cut;
    // Half of the stream must still decode, to something but to less than the whole.
    ASSERT_TRUE(host::MediaDecodeMp3(tone.data(), tone.size() / 2, &cut, &rate, &channels));
    EXPECT_GT(cut.size(), 0u);
    EXPECT_LT(cut.size(), pcm.size());
    // An MP3 frame begins with the byte 0xFF, which does not occur here, so the decoder finds no
    // frame at all.
    const std::vector<uint8_t> noise(3000, 0x55);
    EXPECT_FALSE(host::MediaDecodeMp3(noise.data(), noise.size(), &cut, &rate, &channels));
}

TEST(Media, CdAudioHasNoDriveAndBadCommandsAreErrors)
{
    char reply[256];
    EXPECT_EQ(host::MediaSendString("open cdaudio", reply, sizeof reply), host::MEDIA_ERR_NO_DRIVE);
    EXPECT_EQ(host::MediaSendString("status cdaudio mode", reply, sizeof reply), host::MEDIA_ERR_NO_DRIVE);
    EXPECT_STREQ(reply, "");
    // An alias that was never opened, an empty command and a missing file each have to return an
    // error.
    EXPECT_NE(host::MediaSendString("play nothing", reply, sizeof reply), host::MEDIA_OK);
    EXPECT_NE(host::MediaSendString("", reply, sizeof reply), host::MEDIA_OK);
    EXPECT_NE(host::MediaSendString("open \"/no/such/file.mp3\" type mpegvideo", reply, sizeof reply),
              host::MEDIA_OK);
    char text[64];
    EXPECT_TRUE(host::MediaGetErrorString(host::MEDIA_ERR_NO_DRIVE, text, sizeof text));
    EXPECT_STREQ(text, "There is no CD drive.");
}

TEST(SoundImage, WavImagesMustBeWhole)
{
    std::vector<uint8_t> good = ToneWav(0.01, 440, 2);
    EXPECT_TRUE(Sound_WavImageIsWhole(good.data(), (uint32_t)good.size()));
    // Every cut inside the chunks, and sizes or formats that lie.
    for (uint32_t n : {0u, 8u, 12u, 20u, 36u, 44u, (uint32_t)good.size() - 1})
        EXPECT_FALSE(Sound_WavImageIsWhole(good.data(), n)) << n;
    // Each entry spoils one field of the 44-byte WAV header: format chunk size at 16, format tag
    // at 20, channels at 22, sample rate at 24, bits per sample at 34, data size at 40. The size
    // 0xFFFFFFF0 would wrap in 32 bits, as adding 20 gives 4. A data size equal to the whole file
    // runs 44 bytes past its end.
    struct
    {
        size_t at;
        uint32_t value;
    } lies[] = {{16, 0xFFFFFFF0u}, {40, (uint32_t)good.size()}, {20, 3}, {22, 0}, {34, 24}, {24, 0}};
    for (auto& l : lies)
    {
        // A fresh copy for each entry, so only one field is wrong at a time.
        std::vector<uint8_t> bad = good;
        // These fields are 16 bits wide, low byte first. A 32-bit write at 20 would also overwrite
        // the channel count at 22, and the image could then be refused for the wrong reason.
        if (l.at == 20 || l.at == 22 || l.at == 34)
        {
            bad[l.at] = (uint8_t)l.value;
            bad[l.at + 1] = (uint8_t)(l.value >> 8);
        }
        else
            WriteU32(bad, l.at, l.value);
        EXPECT_FALSE(Sound_WavImageIsWhole(bad.data(), (uint32_t)bad.size())) << l.at;
    }
}
