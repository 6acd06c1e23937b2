// The keyboard, mouse, joystick and gamepad functions over injected input,
// and the system functions (priority, title, clipboard).
#include "Function_Fixture.h"
#include "Host/Input/Input.h"
#include "Host/OS/OS.h"
#include "Host/Window/Window.h"
#include "IO/IO_Gamepad.h"
#include "IO/IO_Input.h"
#include "Run/Run_CommandLine.h"
#include "support/Support_Console.h"
#include "support/Support_Game.h"

#include <SDL.h>
#include <vector>

namespace
{
// Tests built on this fixture inject input with the IO_On functions, call IO_Update to begin a new
// step, and then read the result through script calls.
class InputFunctions : public FunctionTest
{
  protected:
    void SetUp() override
    {
        FunctionTest::SetUp();
        int id;
        if (!Function_Find("keyboard_check", &id)) InitInteractionFunctions();
        if (!Function_Find("gamepad_is_supported", &id)) InitGamepadFunctions();
        if (!Function_Find("device_mouse_check_button", &id)) InitDeviceMouseFunctions();
        // Both switches are shared by the whole process and are turned off before the input layer
        // starts, so the tests run with neither recording nor playback.
        g_Switches.recording = g_Switches.playback = false;
        IO_Init();
        // One update before the test body gives each test a first step with no input in it.
        IO_Update();
    }
    void TearDown() override
    {
        // The input layer is closed before the base fixture is taken down, in the reverse order of
        // SetUp.
        IO_Finish();
        FunctionTest::TearDown();
    }
    // Each call's number, in order.
    std::vector<double> Numbers(const std::vector<std::string>& calls)
    {
        std::vector<double> out;
        for (const std::string& c : calls)
            out.push_back(Number("return " + c + ";"));
        return out;
    }
};
} // namespace

// Code 0 asks whether no key is down and code 1 whether any key is. Codes outside the table, here
// 256 and -1, answer 0 and do not read beyond it.
TEST_F(InputFunctions, KeyboardCheckOfNoKeyAnyKeyAndCodesOutsideTheTable)
{
    const std::vector<std::string> calls = {"keyboard_check(0)",  "keyboard_check(1)",
                                            "keyboard_check(65)", "keyboard_check(256)",
                                            "keyboard_check(-1)", "keyboard_check_pressed(1)"};
    EXPECT_EQ(Numbers(calls), (std::vector<double>{1, 0, 0, 0, 0, 0}));
    IO_OnKeyDown('A', false);
    IO_Update();
    // With A held, code 65, the no-key answer turns to 0, any-key and 65 turn to 1, and the
    // pressed check is 1 for this step.
    EXPECT_EQ(Numbers(calls), (std::vector<double>{0, 1, 1, 0, 0, 1}));
    IO_Update(); // still held, no longer pressed in this step
    EXPECT_EQ(Numbers(calls), (std::vector<double>{0, 1, 1, 0, 0, 0}));
    IO_OnKeyUp('A');
    IO_Update();
    // In the step of the release the key counts as released and as up at once, so the no-key check
    // is already 1 again.
    EXPECT_EQ(Numbers({"keyboard_check_released(1)", "keyboard_check_released(65)", "keyboard_check(0)"}),
              (std::vector<double>{1, 1, 1}));
}

// For the mouse 0 means no button and -1 means any button; the buttons themselves are 1 to 3, and
// 4 answers 0.
TEST_F(InputFunctions, MouseButtonsNoneAnyEachAndClear)
{
    const std::vector<std::string> calls = {"mouse_check_button(0)", "mouse_check_button(-1)",
                                            "mouse_check_button(1)", "mouse_check_button(2)",
                                            "mouse_check_button(3)", "mouse_check_button(4)"};
    EXPECT_EQ(Numbers(calls), (std::vector<double>{1, 0, 0, 0, 0, 0}));
    for (int button = 1; button <= 3; ++button)
    {
        IO_OnMouseDown(button, 5, 5);
        IO_Update();
        std::vector<double> expected = {0, 1, 0, 0, 0, 0};
        // Button n stands at index n + 1 in the list of calls, so button 2 sets the entry at index
        // 3. The entry at index 1, any button, is 1 for each of them.
        expected[1 + button] = 1;
        EXPECT_EQ(Numbers(calls), expected) << button;
        EXPECT_EQ(Number("return mouse_check_button_pressed(" + std::to_string(button) + ");"), 1.0);
        // The device function reads the same state for device 0 and also takes -1 as any button.
        EXPECT_EQ(Number("return device_mouse_check_button(0, -1);"), 1.0);
        // The release lets the next pass start with no button down; otherwise the expected list
        // would need two entries set.
        IO_OnMouseUp(button, 5, 5);
        IO_Update();
        EXPECT_EQ(Number("return mouse_check_button_released(-1);"), 1.0);
    }
    IO_OnMouseDown(1, 5, 5);
    IO_OnMouseDown(2, 5, 5);
    IO_Update();
    // Numbers runs its calls in order, so the clear has happened before the two checks. It wipes
    // both held buttons, which makes the no-button check 1 although no release was injected.
    EXPECT_EQ(Numbers({"mouse_clear(-1)", "mouse_check_button_pressed(1)", "mouse_check_button(0)"}),
              (std::vector<double>{0, 0, 1}));
}

TEST_F(InputFunctions, SynthesisedKeysReachTheTablesWhenMessagesAreHandled)
{
    // Nothing drains the window's queue in this process but the handlers.
    Number("keyboard_key_press(75);");
    // A synthesised press only queues a window message. IO_Update does not read that queue, so
    // keyboard_check stays 0, while the direct check sees the key at once.
    IO_Update();
    EXPECT_EQ(Number("return keyboard_check(75);"), 0.0);
    EXPECT_EQ(Number("return keyboard_check_direct(75);"), 1.0);
    host::WindowMessage m;
    // Poll classes a key message as Other; which key and which direction is found in the message
    // it fills in.
    ASSERT_EQ(host::Events_Poll(&m), host::EventKind::Other);
    EXPECT_EQ(m.kind, host::MessageKind::KeyDown);
    EXPECT_EQ(m.key, 75);
    // Three calls are made but one message follows: the release of 75. The polls below rely on
    // that count.
    Number("keyboard_key_release(75); keyboard_key_press(300); keyboard_key_press(-1);");
    ASSERT_EQ(host::Events_Poll(&m), host::EventKind::Other);
    EXPECT_EQ(m.kind, host::MessageKind::KeyUp);
    EXPECT_EQ(host::Events_Poll(&m), host::EventKind::None); // codes outside 0..255 send nothing
    EXPECT_EQ(Number("return keyboard_check_direct(75);"), 0.0);

    // Num Lock: a change sends a press and a release, no change sends nothing.
    const bool on = Number("return keyboard_get_numlock();") == 1.0;
    // The machine's own Num Lock state is not known beforehand, so each script is chosen from the
    // value read above. Setting the state it already has must leave the queue empty.
    Number(on ? "keyboard_set_numlock(1);" : "keyboard_set_numlock(0);");
    EXPECT_EQ(host::Events_Poll(&m), host::EventKind::None);
    Number(on ? "keyboard_set_numlock(0);" : "keyboard_set_numlock(1);");
    EXPECT_EQ(Number("return keyboard_get_numlock();"), on ? 0.0 : 1.0);
    ASSERT_EQ(host::Events_Poll(&m), host::EventKind::Other);
    EXPECT_EQ(m.kind, host::MessageKind::KeyDown);
    EXPECT_EQ(m.key, 0x90);
    ASSERT_EQ(host::Events_Poll(&m), host::EventKind::Other);
    EXPECT_EQ(m.kind, host::MessageKind::KeyUp);
    // Putting the state back queues messages of its own. The loop below drains them so that a
    // later test in this process does not receive them.
    Number(on ? "keyboard_set_numlock(1);" : "keyboard_set_numlock(0);"); // put it back
    while (host::Events_Poll(&m) != host::EventKind::None)
    {
    }
}

TEST_F(InputFunctions, KeyboardWaitReturnsWithoutADisplay)
{
    // The last key and button start as non-zero, so the zeros checked below prove that the two
    // waits cleared them. The test would hang if a wait blocked without a display.
    IO_SetLastKey(65);
    IO_SetLastButton(1, 0);
    Number("keyboard_wait(); mouse_wait();");
    EXPECT_EQ(IO_GetLastKey(), 0);
    EXPECT_EQ(IO_GetLastButton(0), 0);
}

namespace
{
// A virtual joystick with six axes, four buttons and a hat, as joystick 1.
class VirtualJoystick : public InputFunctions
{
  protected:
    void SetUp() override
    {
        InputFunctions::SetUp();
        // SDL's joystick part must be running before a virtual device can be attached.
        ASSERT_TRUE(host::Input_Init());
        device = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 6, 4, 1);
        ASSERT_GE(device, 0) << SDL_GetError();
        // The machine's own joysticks are hidden (Support_TestEnvironment.h):
        // the virtual one is the first device, joystick 1.
        ASSERT_EQ(device, 0) << "a joystick of the machine is seen";
        // The values of a virtual device are set through an open handle, not through its index.
        joystick = SDL_JoystickOpen(device);
        ASSERT_NE(joystick, nullptr);
    }
    void TearDown() override
    {
        // TearDown also runs when an ASSERT in SetUp has failed, and after a test that detached
        // the joystick itself; in both cases there is no handle left to close.
        if (joystick != nullptr) Detach();
        InputFunctions::TearDown();
    }
    // The handle is closed before its device is removed. Clearing the pointer keeps TearDown from
    // doing both a second time.
    void Detach()
    {
        SDL_JoystickClose(joystick);
        SDL_JoystickDetachVirtual(device);
        joystick = nullptr;
    }
    // Positions are given as 0 to 65535 and shifted into SDL's signed range: 10000 becomes -22768,
    // 32767 becomes -1 and 65535 becomes 32767.
    void Set(int x, int y, uint8_t hat)
    {
        SDL_JoystickSetVirtualAxis(joystick, 0, static_cast<int16_t>(x - 32768));
        SDL_JoystickSetVirtualAxis(joystick, 1, static_cast<int16_t>(y - 32768));
        SDL_JoystickSetVirtualHat(joystick, 0, hat);
        // SDL applies values set on a virtual device at the next update, so without this call the
        // functions would still see the old position.
        SDL_JoystickUpdate();
    }
    // The index stays -1 until a device is attached.
    int device = -1;
    SDL_Joystick* joystick = nullptr;
};
} // namespace

TEST_F(VirtualJoystick, PositionsDirectionsButtonsAndHat)
{
    const std::vector<std::string> calls = {
        "joystick_exists(1)", "joystick_direction(0)",       "joystick_xpos(1)",
        "joystick_pov(1)",    "joystick_check_button(1, 1)", "joystick_check_button(1, 33)",
        "joystick_axes(1)",   "joystick_buttons(1)",         "joystick_has_pov(1)"};
    Set(32767, 32767, SDL_HAT_CENTERED);
    // Joystick 0 answers like joystick 1. The direction is a numeric keypad key code: 101 is
    // keypad 5, the centre. A centred hat gives -1.
    EXPECT_EQ(Numbers(calls), (std::vector<double>{1, 101, 0, -1, 0, 0, 6, 4, 1}));
    // The button is set before Set, whose update makes it visible. SDL counts buttons from 0 and
    // the script from 1, so this is script button 1.
    SDL_JoystickSetVirtualButton(joystick, 0, 1);
    Set(10000, 10000, SDL_HAT_RIGHT);
    // Low x and low y give 103, keypad 7, the upper left, and the hat to the right gives 90
    // degrees. The position 10000 / 32767 - 1, about -0.695, is computed in float like the result,
    // because the comparison is exact.
    EXPECT_EQ(Numbers(calls),
              (std::vector<double>{1, 103, static_cast<float>(10000) / 32767.0f - 1.0f, 90, 1, 0, 6, 4, 1}));
    Set(65535, 50000, SDL_HAT_UP);
    // High x and high y give 99, keypad 3, the lower right. The position is 65535 / 32767 - 1,
    // slightly above 1, so results are not limited to 1.
    EXPECT_EQ(Numbers({"joystick_direction(1)", "joystick_xpos(1)", "joystick_pov(1)"}),
              (std::vector<double>{99, 65535.0f / 32767.0f - 1.0f, 0}));
    EXPECT_NE(Text("return joystick_name(1);"), "");
    // Only 2 names the second joystick, which does not exist.
    EXPECT_EQ(Numbers({"joystick_exists(2)", "joystick_direction(2)", "joystick_xpos(2)", "joystick_pov(2)",
                       "joystick_axes(2)"}),
              (std::vector<double>{0, 101, 0, -1, 0}));
    EXPECT_EQ(Text("return joystick_name(2);"), "");
    Detach();
    // A joystick that disappears during play gives the same neutral answers as one that was never
    // there.
    EXPECT_EQ(Numbers({"joystick_exists(1)", "joystick_direction(1)", "joystick_check_button(1, 1)"}),
              (std::vector<double>{0, 101, 0}));
}

TEST_F(InputFunctions, GamepadArgumentsRangesAndColour)
{
    Gamepad_Init(); // the pads went with the input layer's last finish
    // There are four pads, numbered from 0, so 4 and -1 are just outside the range. They answer 0
    // and, as the next check shows, report no error.
    EXPECT_EQ(Numbers({"gamepad_get_device_count()", "gamepad_is_connected(4)", "gamepad_is_connected(-1)",
                       "gamepad_get_button_threshold(0)"}),
              (std::vector<double>{4, 0, 0, 0.5}));
    EXPECT_EQ(Reported(), "");

    Number("gamepad_set_button_threshold(0, 1.5);");
    EXPECT_NE(Reported().find("Button threshold is outside the accepted range"), std::string::npos);
    // A refused value leaves the old threshold of 0.5 in place; the upper limit 1 itself is
    // accepted below.
    EXPECT_EQ(Number("return gamepad_get_button_threshold(0);"), 0.5);
    Number("gamepad_set_button_threshold(0, 1);");
    EXPECT_EQ(Number("return gamepad_get_button_threshold(0);"), 1.0);
    Number("gamepad_set_axis_deadzone(0, -0.1);");
    EXPECT_NE(Reported().find("Axis dead zone is outside the accepted range"), std::string::npos);
    // The threshold goes back to 0.5, the value this test expects at its start.
    Number("gamepad_set_button_threshold(0, 0.5);");

    // Too few arguments: the handler is reached past the compiler's count.
    int id;
    ASSERT_TRUE(Function_Find("gamepad_button_check", &id));
    const char* name;
    TRoutine routine;
    int count;
    Function_GetInfo(id, &name, &routine, &count);
    SValue arg, result;
    Value_SetReal(&arg, 0.0);
    // The result starts at 7 so that the 0 checked below must have been written by the handler.
    Value_SetReal(&result, 7.0);
    routine(&result, nullptr, nullptr, 1, &arg);
    EXPECT_EQ(result.val, 0.0);
    EXPECT_NE(Reported().find("Wrong number of arguments to function or script."), std::string::npos);

    ScopedDebugCapture capture;
    Number("gamepad_set_colour(0, 255); gamepad_set_color(0, 65280);");
    // Red and blue change places and a bit is set above the colour: 255 is 0x0000ff and becomes
    // 0xff0000, printed as 0x1ff0000. Green, 65280 or 0xff00, stays in the middle and prints as
    // 0x100ff00. Both spellings do the same.
    EXPECT_EQ(capture.console.text, "setting pad color to 0x1ff0000\nsetting pad color to 0x100ff00\n");
}

TEST_F(InputFunctions, ClipboardRoundTripAndTitle)
{
    EXPECT_EQ(Text("clipboard_set_text('zk clip'); return clipboard_get_text();"), "zk clip");
    // An empty text still counts as text on the clipboard.
    EXPECT_EQ(Number("clipboard_set_text(''); return clipboard_has_text();"), 1.0);
    EXPECT_EQ(Text("return clipboard_get_text();"), "");
    EXPECT_EQ(Number("return set_application_title(12) + set_application_title('x');"), 0.0);
}

TEST(ProgramPriority, ClassesAndThreadPrioritiesBecomeNiceValues)
{
    // A higher thread priority gives a lower nice value, two for each level: in class 0x20, 1
    // gives -2 and -2 gives 4. The first and last rows reach -20 and 19, the ends of the nice
    // range.
    struct Case
    {
        int cls, thread, nice;
    } cases[] = {{0x100, 15, -20}, {0x80, 2, -14}, {0x20, 1, -2},  {0x20, 0, 0},
                 {0x20, -1, 2},    {0x20, -2, 4},  {0x40, -15, 19}};
    for (const Case& c : cases)
        EXPECT_EQ(host::NiceValueOf(c.cls, c.thread), c.nice) << c.cls << " " << c.thread;
}

TEST(InputGame, KeyPressReachesKeyEventsNextStepAndLocaleComesFromTheEnvironment)
{
    using namespace zktest;
    ObjectSource o;
    o.name = "obj_keys";
    // Key events run before the Step event, so they print the count left by the step before. The
    // press is sent while steps is 0 and is seen at 1; the release is sent when steps reaches 4
    // and is seen at 4.
    o.events = {
        {0, 0, "steps = 0; show_debug_message(os_get_language() + ' ' + os_get_region());"},
        {3, 0,
         "if (steps == 0) keyboard_key_press(75); steps += 1;"
         "if (steps == 4) keyboard_key_release(75); if (steps == 6) game_end();"},
        {9, 75, "show_debug_message('press ' + string(steps));"},
        {5, 75, "show_debug_message('held ' + string(steps));"},
        {10, 75, "show_debug_message('release ' + string(steps));"},
    };
    RunOptions options;
    // LC_ALL and LC_MESSAGES take precedence over LANG, so both are emptied; a value set on the
    // machine would otherwise decide the language.
    options.environment = {{"LANG", "da_DK.UTF-8"}, {"LC_ALL", ""}, {"LC_MESSAGES", ""}};
    RunResult r = RunGame(BuildGameOrFail(OneRoomGame({o})), options);
    ExpectCleanExit(r);
    // The key pressed in the first step goes down in the next one and is held
    // until the step after the release.
    EXPECT_EQ(r.output, "da DK\nheld 1\npress 1\nheld 2\nheld 3\nrelease 4\n");
}
