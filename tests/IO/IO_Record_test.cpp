// Recording the input of every step and playing it back.
#include "IO/IO_Input.h"
#include "Platform/Platform_Memory.h"
#include "Run/Run_CommandLine.h"

#include <algorithm>
#include <cstdio>
#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <string>
#include <vector>

namespace
{
class RecordFile : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        path = (std::filesystem::temp_directory_path() /
                ("zk_input_" + std::to_string(::getpid()) + "_" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".rec"))
                   .string();
        ZK_FREE(g_Switches.recordFile);
        g_Switches.recordFile = ZK_STRDUP(path.c_str());
    }
    void TearDown() override
    {
        IO_Finish();
        g_Switches.recording = g_Switches.playback = false;
        ZK_FREE(g_Switches.recordFile);
        g_Switches.recordFile = nullptr;
        std::remove(path.c_str());
    }
    std::vector<unsigned char> Bytes() const
    {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
    bool Start(bool record, bool playback)
    {
        IO_Finish();
        g_Switches.recording = record;
        g_Switches.playback = playback;
        return IO_Init();
    }
    std::string path;
};

int32_t S32(const std::vector<unsigned char>& b, size_t at)
{
    return (int32_t)(b[at] | b[at + 1] << 8 | b[at + 2] << 16 | (uint32_t)b[at + 3] << 24);
}
} // namespace

TEST_F(RecordFile, FramesHoldTheStateOfEachStepAndPlayBack)
{
    EXPECT_TRUE(Start(true, false));
    IO_Update();
    IO_OnKeyDown('W', false);
    IO_OnChar('w');
    IO_OnMouseMove(320, 200);
    IO_OnMouseDown(3, 320, 200);
    IO_Update();
    IO_Update();
    IO_CloseRecordFile();

    std::vector<unsigned char> b = Bytes();
    ASSERT_EQ(b.size(), 3u * IO_RECORD_FRAME_SIZE);
    const size_t f = IO_RECORD_FRAME_SIZE; // the second frame
    EXPECT_EQ(b[f + 0], 'w');              // keyboard_lastchar
    EXPECT_EQ(b[f + 2], 'w');              // keyboard_string
    EXPECT_EQ(S32(b, f + 2052), 'W');      // keyboard_lastkey
    EXPECT_EQ(S32(b, f + 2056), 'W');      // keyboard_key
    EXPECT_EQ(b[f + 2060 + 'W'], 1);       // held
    EXPECT_EQ(b[f + 2572 + 'W'], 1);       // pressed
    EXPECT_EQ(S32(b, f + 2828), 3);        // mouse_lastbutton of device 0
    EXPECT_EQ(S32(b, f + 2868), 3);        // mouse_button of device 0
    EXPECT_EQ(b[f + 2908 + 2], 1);         // device 0, button 3 down
    EXPECT_EQ(b[f + 2968 + 2], 1);         // device 0, button 3 pressed
    EXPECT_EQ(S32(b, f + 3026), 320);
    EXPECT_EQ(S32(b, f + 3030), 200);
    EXPECT_EQ(b[2 * f + 2572 + 'W'], 0); // pressed lasted one step

    // Playback ignores the window and takes the recorded frames in turn.
    EXPECT_TRUE(Start(false, true));
    EXPECT_TRUE(IO_IsPlayingBack());
    IO_Update();
    IO_OnKeyDown('Z', false);
    IO_Update();
    EXPECT_FALSE(IO_Key_Pressed('Z'));
    EXPECT_TRUE(IO_Key_Pressed('W'));
    EXPECT_TRUE(IO_Button_Down(3, 0));
    EXPECT_EQ(IO_GetMouseX(0), 320);
    EXPECT_STREQ(IO_GetKeyboardString(), "w");
    IO_Update();
    EXPECT_FALSE(IO_Key_Pressed('W'));
    // Past the end held keys stay held and nothing is pressed.
    IO_Update();
    IO_Update();
    EXPECT_TRUE(IO_Key_Down('W'));
    EXPECT_FALSE(IO_Key_Pressed('W'));
    EXPECT_FALSE(IO_Key_Pressed('Z'));
}

// A replay that cannot be read fails the start (the runner ends the run);
// the window's input is not merged meanwhile.
TEST_F(RecordFile, PlaybackWinsAndAMissingFileFails)
{
    std::remove(path.c_str());
    EXPECT_FALSE(Start(true, true));
    EXPECT_TRUE(IO_IsPlayingBack());
    EXPECT_FALSE(IO_IsRecording());
    // No file to play: the window's input is not merged either.
    IO_Update();
    IO_OnKeyDown('A', false);
    IO_Update();
    EXPECT_FALSE(IO_Key_Pressed('A'));
    EXPECT_FALSE(std::filesystem::exists(path));
}

// A recording's text may lack its terminator: it is read up to the last unit.
TEST_F(RecordFile, AnUnterminatedTextIsSafe)
{
    std::vector<unsigned char> frame(IO_RECORD_FRAME_SIZE, 0);
    std::fill(frame.begin() + 2, frame.begin() + 2052, 'x'); // no terminator anywhere
    {
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(frame.data()), (std::streamsize)frame.size());
    }
    ASSERT_TRUE(Start(false, true));
    IO_Update();
    // 1,024 units of U+7878, three bytes each in UTF-8, and no more.
    EXPECT_EQ(std::string(IO_GetKeyboardString()).size(), 3072u);
}

// A file that is no recording is refused at the start, whatever it is: empty,
// cut inside a frame, or bytes that are no input state (a flag that is
// neither 0 nor 1, in any frame); nothing of it is played.
TEST_F(RecordFile, AFileThatIsNoRecordingIsRefused)
{
    std::vector<unsigned char> frame(IO_RECORD_FRAME_SIZE, 0);
    frame[2060 + 'W'] = 1; // W held
    auto frames = [&](int n)
    {
        std::vector<unsigned char> bytes;
        for (int i = 0; i < n; ++i)
            bytes.insert(bytes.end(), frame.begin(), frame.end());
        return bytes;
    };
    struct Case
    {
        const char* name;
        std::vector<unsigned char> bytes;
        bool plays;
    } cases[] = {
        {"two frames", frames(2), true},
        {"empty", {}, false},
        {"cut inside its second frame", frames(2), false},
        {"text", std::vector<unsigned char>(IO_RECORD_FRAME_SIZE, 'x'), false},
        {"a key flag of 2 in its third frame", frames(3), false},
        {"a wheel flag of 7 in its second frame", frames(2), false},
    };
    cases[2].bytes.resize(cases[2].bytes.size() - 10);
    cases[4].bytes[2 * IO_RECORD_FRAME_SIZE + 2316] = 2;
    cases[5].bytes[IO_RECORD_FRAME_SIZE + 3010] = 7;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        {
            std::ofstream out(path, std::ios::binary | std::ios::trunc);
            out.write(reinterpret_cast<const char*>(c.bytes.data()), (std::streamsize)c.bytes.size());
        }
        EXPECT_EQ(Start(false, true), c.plays);
        IO_Update();
        EXPECT_EQ(IO_Key_Down('W'), c.plays);
    }
}
