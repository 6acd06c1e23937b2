// Recording the input of every step and playing it back.
#include "IO/IO_Input.h"
#include "Platform/Platform_Memory.h"
#include "Run/Run_CommandLine.h"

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

TEST_F(RecordFile, ACutOffFrameAndAnUnterminatedTextAreSafe)
{
    std::vector<unsigned char> frame(IO_RECORD_FRAME_SIZE, 'x'); // no terminator anywhere
    frame[2052] = 7;
    frame.resize(IO_RECORD_FRAME_SIZE * 2 - 10, 1);
    {
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(frame.data()), (std::streamsize)frame.size());
    }
    Start(false, true);
    IO_Update();
    // 1,024 units of U+7878, three bytes each in UTF-8, and no more.
    EXPECT_EQ(std::string(IO_GetKeyboardString()).size(), 3072u);
    IO_Update(); // the cut-off second frame is not played
    EXPECT_EQ(std::string(IO_GetKeyboardString()).size(), 3072u);
    EXPECT_FALSE(IO_Key_Pressed('x'));
}
