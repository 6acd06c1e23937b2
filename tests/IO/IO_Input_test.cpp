// The pending and current sides of keyboard and mouse input, merged once per step.
#include "IO/IO_Input.h"
#include "Run/Run_CommandLine.h"

#include <gtest/gtest.h>
#include <string>

namespace
{
// Each test feeds events through the IO_On... handlers, which fill the pending side. The getters
// read the current side, so a test sees those events only after IO_Update merges them.
class Input : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        // Both switches must be off before IO_Init: in playback mode IO_Update does not merge the
        // window's input, and the events sent by these tests would never arrive.
        g_Switches.recording = g_Switches.playback = false;
        IO_Init();
        IO_Update(); // past the first merge, which takes the current state as pending
    }
    void TearDown() override { IO_Finish(); }
};

// Sends one character per byte with no UTF-8 decoding, so the text must be ASCII.
void TypeText(const char* ascii)
{
    for (const char* p = ascii; *p; ++p)
        IO_OnChar(static_cast<uint8_t>(*p));
}
} // namespace

TEST_F(Input, KeyPressAndReleaseBetweenStepsLastsOneStep)
{
    IO_OnKeyDown('A', false);
    IO_OnKeyUp('A');
    // Both events fall before one merge, so the pressed and released flags are set together while
    // the held flag ends up false.
    IO_Update();
    EXPECT_TRUE(IO_Key_Pressed('A'));
    EXPECT_TRUE(IO_Key_Released('A'));
    EXPECT_FALSE(IO_Key_Down('A'));
    EXPECT_EQ(IO_GetLastKey(), 'A');
    IO_Update();
    EXPECT_FALSE(IO_Key_Pressed('A'));
    EXPECT_FALSE(IO_Key_Released('A'));
}

TEST_F(Input, HeldKeyWithAutoRepeatIsPressedOnce)
{
    IO_OnKeyDown(37, false);
    IO_Update();
    EXPECT_TRUE(IO_Key_Pressed(37));
    EXPECT_TRUE(IO_Key_Down(37));
    EXPECT_EQ(IO_GetCurrentKey(), 37);
    IO_OnKeyDown(39, false);
    IO_OnKeyDown(37, true); // auto-repeat of the first key
    IO_Update();
    EXPECT_FALSE(IO_Key_Pressed(37));
    EXPECT_TRUE(IO_Key_Down(37));
    // 39 went down after 37, but the auto-repeat makes 37 the last key again without counting as a
    // new press.
    EXPECT_EQ(IO_GetLastKey(), 37);
    // Releasing a key other than keyboard_key leaves keyboard_key alone.
    IO_OnKeyUp(39);
    IO_Update();
    EXPECT_EQ(IO_GetCurrentKey(), 37);
    IO_OnKeyUp(37);
    IO_Update();
    EXPECT_EQ(IO_GetCurrentKey(), 0);
    EXPECT_TRUE(IO_Key_Released(37));
}

TEST_F(Input, KeyMapAppliesToDownAndUp)
{
    IO_SetKeyMap('A', 'B');
    EXPECT_EQ(IO_GetKeyMap('A'), 'B');
    EXPECT_EQ(IO_GetKeyMap(300), 300);
    IO_OnKeyDown('A', false);
    IO_Update();
    EXPECT_TRUE(IO_Key_Pressed('B'));
    EXPECT_FALSE(IO_Key_Pressed('A'));
    // The release goes through the same map as the press; otherwise 'B' would stay held.
    IO_OnKeyUp('A');
    IO_Update();
    EXPECT_TRUE(IO_Key_Released('B'));
    // A map to a code above 255 makes the key do nothing.
    IO_SetKeyMap('C', 400);
    IO_OnKeyDown('C', false);
    IO_Update();
    EXPECT_EQ(IO_GetLastKey(), 'B');
    IO_ResetKeyMap();
    EXPECT_EQ(IO_GetKeyMap('A'), 'A');
}

TEST_F(Input, OutOfRangeCodesReadZeroAndAreIgnored)
{
    // -1 and 256 lie just outside the key range 0 to 255.
    for (int bad : {-1, 256, 100000})
    {
        EXPECT_FALSE(IO_Key_Down(bad));
        EXPECT_FALSE(IO_Key_Pressed(bad));
        IO_Key_Clear(bad);
        IO_SetKeyMap(bad, 5);
        IO_SetCurrentKey(bad);
    }
    // Devices run from 0 to 9, so 10 is the first one past the end.
    for (int device : {-1, 10})
    {
        EXPECT_EQ(IO_GetMouseButton(device), 0);
        EXPECT_FALSE(IO_Button_Down(1, device));
        EXPECT_FALSE(IO_WheelUp(device));
        IO_SetMouseButton(1, device);
    }
    for (int button : {0, 4, -1})
    {
        EXPECT_FALSE(IO_Button_Pressed(button, 0));
        IO_SetMouseButton(button, 0);
    }
    // A 4 or -1 let through by the loop above would show here as the button of device 0.
    EXPECT_EQ(IO_GetMouseButton(0), 0);
}

TEST_F(Input, TypedTextBackspaceControlCharactersAndRestart)
{
    TypeText("ab");
    IO_OnChar(8);
    IO_OnChar(13); // stored as the last character only
    IO_Update();
    EXPECT_STREQ(IO_GetKeyboardString(), "a");
    EXPECT_EQ(IO_GetLastChar(), 13);
    IO_OnChar(8);
    IO_OnChar(8); // backspace on an empty string changes nothing
    IO_Update();
    EXPECT_STREQ(IO_GetKeyboardString(), "");

    std::string typed(1023, 'x');
    // The different last letter shows which character survives the restart below.
    typed.back() = 'y';
    TypeText(typed.c_str());
    IO_Update();
    EXPECT_EQ(std::string(IO_GetKeyboardString()), typed);
    // With 1,023 characters already typed, the next one is not appended: the string restarts from
    // its last character, so 'y' and 'z' give "yz".
    IO_OnChar('z');
    IO_Update();
    EXPECT_STREQ(IO_GetKeyboardString(), "yz");
}

TEST_F(Input, KeyboardStringSetterKeepsAtMost1024UnitsAndConvertsUtf8)
{
    // After the 'h' come characters of two, three and four UTF-8 bytes. The last takes a pair of
    // UTF-16 units, which must be joined again when the string is read.
    IO_SetKeyboardString("h\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80");
    EXPECT_STREQ(IO_GetKeyboardString(), "h\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80");
    IO_SetKeyboardString(nullptr);
    EXPECT_STREQ(IO_GetKeyboardString(), "");

    // A longer text keeps 1,024 characters, and typing afterwards restarts
    // from a character that is really there.
    std::string longText(2000, 'q');
    // Index 1023 is the last character kept, so this 'e' is the one the restart must pick up.
    longText[1023] = 'e';
    IO_SetKeyboardString(longText.c_str());
    EXPECT_EQ(std::string(IO_GetKeyboardString()), longText.substr(0, 1024));
    IO_OnChar('!');
    IO_Update();
    EXPECT_STREQ(IO_GetKeyboardString(), "e!");
}

TEST_F(Input, LastKeyAndLastCharSetters)
{
    IO_OnKeyDown('K', false);
    IO_Update();
    IO_SetLastKey(50);
    EXPECT_EQ(IO_GetLastKey(), 50);
    // The set value has to reach the pending side too, or this merge would bring 'K' back.
    IO_Update();
    EXPECT_EQ(IO_GetLastKey(), 50);
    EXPECT_EQ(IO_GetCurrentKey(), 0); // the pending current key was cleared
    IO_SetLastChar(0x1C8);            // low byte 0xC8 as a signed byte
    // 0xC8 is 200, or -56 as a signed byte; widened to 16 bits that is 65536 - 56 = 0xFFC8.
    EXPECT_EQ(IO_GetLastChar(), 0xFFC8);
}

TEST_F(Input, MouseClickBetweenStepsReportsOnlyTheRelease)
{
    IO_OnMouseMove(15, 25);
    IO_OnMouseDown(2, 15, 25);
    // Unlike a key, a button released before the merge loses its pending press; only the release
    // and the last button remain.
    IO_OnMouseUp(2, 15, 25);
    IO_Update();
    EXPECT_FALSE(IO_Button_Pressed(2, 0));
    EXPECT_TRUE(IO_Button_Released(2, 0));
    EXPECT_FALSE(IO_Button_Down(2, 0));
    EXPECT_EQ(IO_GetLastButton(0), 2);
    EXPECT_EQ(IO_GetMouseX(0), 15);
    EXPECT_EQ(IO_GetMouseY(0), 25);

    IO_OnMouseDown(1, 3, 4);
    // The touch slot follows the left button at once, before any merge.
    EXPECT_EQ(g_TouchPending[0].state, (int32_t)0x80000003u);
    IO_Update();
    EXPECT_TRUE(IO_Button_Pressed(1, 0));
    EXPECT_TRUE(IO_Button_Down(1, 0));
    EXPECT_EQ(IO_GetMouseButton(0), 1);
    IO_Update();
    EXPECT_FALSE(IO_Button_Pressed(1, 0));
    EXPECT_TRUE(IO_Button_Down(1, 0));
    IO_OnMouseUp(1, 3, 4);
    EXPECT_EQ(g_TouchPending[0].state, 0);
    IO_Update();
    EXPECT_EQ(IO_GetMouseButton(0), 0);
}

TEST_F(Input, WheelFlagsLastOneStep)
{
    bool handled = false;
    IO_OnWheelUp(&handled);
    EXPECT_TRUE(handled);
    // Two notches in one step set the same flag and are not counted, so a single merge later it is
    // gone.
    IO_OnWheelUp(&handled);
    IO_Update();
    EXPECT_TRUE(IO_WheelUp(0));
    EXPECT_FALSE(IO_WheelDown(0));
    IO_Update();
    EXPECT_FALSE(IO_WheelUp(0));
}

TEST_F(Input, ValuesSetBeforeTheFirstStepSurviveIt)
{
    // A second IO_Init puts the state back before its first merge, which SetUp had already passed.
    IO_Init();
    IO_SetKeyboardString("kept");
    IO_Update();
    EXPECT_STREQ(IO_GetKeyboardString(), "kept");
}

TEST_F(Input, ClearLeavesOtherDevicesAndKeyboardClearKeepsTheString)
{
    // Device 4 is the witness: IO_Clear below resets device 0 but must leave this button set until
    // IO_ClearMouseDevice(4).
    IO_SetMouseButton(3, 4);
    IO_OnKeyDown('A', false);
    IO_OnMouseDown(1, 0, 0);
    IO_Update();
    IO_SetKeyboardString("text");
    IO_ClearKeyboard();
    EXPECT_FALSE(IO_Key_Down('A'));
    EXPECT_STREQ(IO_GetKeyboardString(), "text");
    IO_Clear();
    EXPECT_STREQ(IO_GetKeyboardString(), "");
    EXPECT_FALSE(IO_Button_Down(1, 0));
    EXPECT_EQ(IO_GetMouseButton(4), 3);
    // The pending copies went too: the next merge brings nothing back.
    IO_Update();
    EXPECT_FALSE(IO_Key_Down('A'));
    EXPECT_FALSE(IO_Button_Down(1, 0));
    IO_ClearMouseDevice(4);
    EXPECT_EQ(IO_GetMouseButton(4), 0);
}

TEST_F(Input, KeyAndButtonClearReachThePendingCopies)
{
    IO_OnKeyDown('Q', false);
    IO_OnMouseDown(3, 0, 0);
    // Both presses are still only pending here. If the clears touched just the current side, the
    // merge below would report them anyway.
    IO_Key_Clear('Q');
    IO_Button_Clear(3, 0);
    IO_Update();
    EXPECT_FALSE(IO_Key_Pressed('Q'));
    EXPECT_FALSE(IO_Key_Down('Q'));
    EXPECT_FALSE(IO_Button_Down(3, 0));
    EXPECT_FALSE(IO_Button_Pressed(3, 0));
}
