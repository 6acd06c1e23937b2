// Gamepads and joysticks, read from SDL's virtual controllers.
#include "IO/IO_Gamepad.h"
#include "Run/Run_GameFile.h"

#include <SDL.h>
#include <cmath>
#include <gtest/gtest.h>
#include <vector>

namespace
{
// Reads one axis of a fresh pad with 16 buttons and 4 axes after a single update. The mask keeps
// the write inside the array and drops the flag bits: index 4 stores to axis 0 and -1 to axis 3.
// An out-of-range read therefore has a nonzero value nearby, and a result of 0 shows that the
// index was refused.
float Plain(int index, float value, float deadzone)
{
    CGamepad pad(16, 4);
    pad.SetConnected(true);
    pad.deadzone = deadzone;
    float buttons[16] = {}, axes[4] = {};
    axes[index & 3] = value;
    pad.Update(buttons, axes);
    return pad.AxisValue(index);
}
} // namespace

TEST(Gamepad, AxisDeadzoneSignsAndFlags)
{
    EXPECT_FLOAT_EQ(Plain(0, 0.1f, 0.2f), 0.0f);
    // What lies beyond the dead zone is stretched back to the full range: (0.6 - 0.2) / (1 - 0.2)
    // = 0.5. With a dead zone of 1 the same formula would be 0 / 0.
    EXPECT_NEAR(Plain(0, 0.6f, 0.2f), 0.5f, 1e-6);
    EXPECT_NEAR(Plain(0, -0.6f, 0.2f), -0.5f, 1e-6);
    EXPECT_NEAR(Plain(1 | GAMEPAD_NEGATE_AXIS, 0.6f, 0.2f), -0.5f, 1e-6);
    EXPECT_FLOAT_EQ(Plain(0, 1.0f, 1.0f), 0.0f); // no NaN from a full dead zone
    EXPECT_FLOAT_EQ(Plain(4, 1.0f, 0.0f), 0.0f);
    EXPECT_FLOAT_EQ(Plain(-1, 1.0f, 0.0f), 0.0f);

    CGamepad pad(16, 4);
    pad.SetConnected(true);
    pad.deadzone = 0.2f;
    float buttons[16] = {}, axes[4] = {0.1f, -0.7f, 0, 0};
    buttons[5] = 0.75f;
    pad.Update(buttons, axes);
    // A button read as an axis skips the dead zone scaling, which would have made 0.75 into
    // 0.6875.
    EXPECT_FLOAT_EQ(pad.AxisValue(5 | GAMEPAD_BUTTON_AS_AXIS), 0.75f);
    // Axis read as a button: 0x2000 the negative side, 0x4000 ignored.
    EXPECT_FLOAT_EQ(pad.ButtonValue(0 | GAMEPAD_AXIS_AS_BUTTON), 0.0f);
    EXPECT_FLOAT_EQ(pad.ButtonValue(0 | GAMEPAD_AXIS_AS_BUTTON | GAMEPAD_NEGATIVE), 0.0f);
    // The negative side comes back as a positive strength, and unscaled: 0.7, not the 0.625 an
    // axis read would give.
    EXPECT_NEAR(pad.ButtonValue(1 | GAMEPAD_AXIS_AS_BUTTON | GAMEPAD_NEGATIVE | GAMEPAD_IGNORED), 0.7f, 1e-6);
    EXPECT_TRUE(pad.ButtonPressed(1 | GAMEPAD_AXIS_AS_BUTTON | GAMEPAD_NEGATIVE));
    EXPECT_EQ(pad.ButtonCount(), 16);
    // Button 5 still held 0.75 at the last update, so the 0 below comes from the lost connection.
    pad.SetConnected(false);
    EXPECT_EQ(pad.AxisCount(), 0);
    EXPECT_FLOAT_EQ(pad.ButtonValue(5), 0.0f);
}

TEST(Gamepad, ScriptCodes)
{
    // Small numbers pass through as plain indices. In an axis result the 0x8000 bit flips the
    // sign, so 0x8001 is axis 1 negated. A code without a mapping gives 0, which is also a real
    // index.
    struct Case
    {
        int code, button, axis;
    } cases[] = {
        {5, 5, 5},           {0x8001, 12, 0}, {0x8005, 8, 0},      {0x8009, 5, 0},
        {0x800A, 4, 0},      {0x800D, 0, 0},  {0x8010, 3, 0},      {0x8011, 0, 0},
        {0x8012, 0, 0x8001}, {0x8013, 0, 2},  {0x8014, 0, 0x8003}, {0x9000, 0, 0},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(Gamepad_MapButton(c.code), c.button) << std::hex << c.code;
        EXPECT_EQ(Gamepad_MapAxis(c.code), c.axis) << std::hex << c.code;
    }
}

// A virtual game controller plugged in before the pads are detected.
class VirtualController : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        g_GameFile.capabilityMask = 0x4;
        ASSERT_TRUE(Gamepad_LoadXInput());
        device = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, SDL_CONTROLLER_AXIS_MAX,
                                           SDL_CONTROLLER_BUTTON_MAX, 0);
        ASSERT_GE(device, 0) << SDL_GetError();
        // The machine's own joysticks are hidden (Support_TestEnvironment.h):
        // the virtual pad is the first device, so it takes the first slot.
        ASSERT_EQ(device, 0) << "a joystick of the machine is seen";
        joystick = SDL_JoystickOpen(device);
        ASSERT_NE(joystick, nullptr);
        // Detection happens here, so the permission bit and the virtual device must both be in
        // place before this call.
        Gamepad_Init();
    }
    void TearDown() override
    {
        Gamepad_Free();
        SDL_JoystickClose(joystick);
        SDL_JoystickDetachVirtual(device);
        g_GameFile.capabilityMask = -1;
        g_JoystickFlags = 0x10000;
    }
    // SDL holds back values set on a virtual joystick until its next joystick update, so a test
    // has to poll or update before it reads them.
    void Set(int axis, int16_t value) { SDL_JoystickSetVirtualAxis(joystick, axis, value); }
    void Button(int button, bool down) { SDL_JoystickSetVirtualButton(joystick, button, down ? 1 : 0); }

    int device = -1;
    SDL_Joystick* joystick = nullptr;
};

TEST_F(VirtualController, PadConnectsAndIsPolledOncePerStep)
{
    CGamepad* pad = Gamepad_Get(0);
    ASSERT_NE(pad, nullptr);
    EXPECT_TRUE(pad->IsConnected());
    EXPECT_STREQ(pad->Description(), "Xbox 360 Controller (XInput STANDARD GAMEPAD)");
    EXPECT_FALSE(Gamepad_Get(1)->IsConnected());

    Button(SDL_CONTROLLER_BUTTON_A, true);
    Set(SDL_CONTROLLER_AXIS_LEFTY, -32768);     // stick pushed up
    Set(SDL_CONTROLLER_AXIS_TRIGGERLEFT, 0);    // trigger halfway: 127 of 255
    Set(SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 300); // just past halfway: 128 of 255
    Gamepad_Poll();
    EXPECT_TRUE(pad->ButtonPressed(Gamepad_MapButton(0x8001)));
    // The trigger's -32768..32767 becomes 0..255 and is then divided by 256. Axis 0 gives 127,
    // just under one half and not down; 300 gives 128, exactly one half, which counts as down.
    EXPECT_NEAR(pad->ButtonValue(10), 127 / 256.0f, 1e-6);
    EXPECT_FALSE(pad->ButtonDown(10));
    EXPECT_TRUE(pad->ButtonDown(11));
    EXPECT_GT(pad->AxisValue(1), 0.99f);                        // up is positive on the pad
    EXPECT_LT(pad->AxisValue(Gamepad_MapAxis(0x8012)), -0.99f); // and negative to scripts
    // Nothing changed since the last poll: the press lasts for one poll, while the held state
    // stays.
    Gamepad_Poll();
    EXPECT_FALSE(pad->ButtonPressed(12));
    EXPECT_TRUE(pad->ButtonDown(12));
    Button(SDL_CONTROLLER_BUTTON_A, false);
    Gamepad_Poll();
    EXPECT_TRUE(pad->ButtonReleased(12));

    // Strengths are clamped to 0..1.
    pad->SetVibration(2.0f, -1.0f);
    EXPECT_FLOAT_EQ(pad->vibrationLeft, 1.0f);
    EXPECT_FLOAT_EQ(pad->vibrationRight, 0.0f);

    // The controller goes away: the next poll disconnects the slot.
    SDL_JoystickClose(joystick);
    // Cleared so that TearDown doesn't close the same handle a second time.
    joystick = nullptr;
    SDL_JoystickDetachVirtual(device);
    device = -1;
    Gamepad_Poll();
    EXPECT_FALSE(pad->IsConnected());
    EXPECT_STREQ(pad->Description(), "");
    EXPECT_FLOAT_EQ(pad->AxisValue(1), 0.0f);
}

TEST_F(VirtualController, NothingIsDetectedWithoutTheGamesPermission)
{
    // The fixture has already detected the pad with permission granted; that must be undone before
    // detection runs again without it.
    Gamepad_Free();
    g_GameFile.capabilityMask = 0;
    Gamepad_Init();
    EXPECT_FALSE(Gamepad_Get(0)->IsConnected());
    Gamepad_Poll();
    // Counts the slots, not the connected pads.
    EXPECT_EQ(Gamepad_Count(), 4);
}

TEST_F(VirtualController, JoystickEventsRepeatEveryStepWhileHeld)
{
    std::vector<int> seen;
    // The callback captures nothing, so it can serve as a plain function pointer; it reaches the
    // local list through this static pointer.
    static std::vector<int>* s_seen;
    s_seen = &seen;
    auto perform = [](int subtype) { s_seen->push_back(subtype); };

    Set(0, -32768);  // x at the left edge
    Button(2, true); // button 3
    SDL_JoystickUpdate();
    Joystick_HandleEvents(perform);
    EXPECT_EQ(seen, (std::vector<int>{16, 23}));
    seen.clear();
    // No input changes between the two calls, so the same events again show that they follow the
    // held state, not its changes.
    Joystick_HandleEvents(perform);
    EXPECT_EQ(seen, (std::vector<int>{16, 23}));

    seen.clear();
    // Centring x and releasing the button must end 16 and 23 without any event for the release,
    // leaving only 19 for y.
    Set(0, 0);
    Set(1, 32767); // y at the bottom
    Button(2, false);
    SDL_JoystickUpdate();
    Joystick_HandleEvents(perform);
    EXPECT_EQ(seen, (std::vector<int>{19}));
}
