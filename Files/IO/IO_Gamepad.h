// Gamepads (four pad slots polled once per step, read by the gamepad script
// functions) and joysticks 1 and 2 (turned into joystick events once per
// step).
#pragma once
#include "Host/Input/Input.h"
#include <cstdint>

// Index flags of the button and axis queries.
inline constexpr int GAMEPAD_AXIS_AS_BUTTON = 0x1000; // on a button index: an axis read as a button
inline constexpr int GAMEPAD_NEGATIVE = 0x2000;       // with it: the negative direction
inline constexpr int GAMEPAD_IGNORED = 0x4000;
inline constexpr int GAMEPAD_BUTTON_AS_AXIS = 0x1000; // on an axis index: a button's value
inline constexpr int GAMEPAD_NEGATE_AXIS = 0x8000;

class CGamepad
{
  public:
    CGamepad(int buttons, int axes);
    ~CGamepad();
    CGamepad(const CGamepad&) = delete;
    CGamepad& operator=(const CGamepad&) = delete;

    void SetConnected(bool connected);
    bool IsConnected() const { return m_connected; }
    void SetDescription(const char* text);
    const char* Description() const { return m_description; }
    int ButtonCount() const { return m_connected ? m_buttonCount : 0; }
    int AxisCount() const { return m_connected ? m_axisCount : 0; }
    bool ButtonDown(int index) const;
    bool ButtonPressed(int index) const;
    bool ButtonReleased(int index) const;
    float ButtonValue(int index) const;
    float AxisValue(int index) const;
    void SetVibration(float left, float right);
    void SetColour(uint32_t colour);
    void Update(const float* buttons, const float* axes);

    float threshold = 0.5f; // a button is down at or above it
    float deadzone = 0.0f;  // axis dead zone 0..1
    float vibrationLeft = 0.0f, vibrationRight = 0.0f;

  private:
    // The value of button index (flags included) from the current or previous poll.
    float Value(int index, bool previous) const;
    float AxisAsButton(int index, const float* axes) const;

    bool m_connected = false;
    int m_buttonCount, m_axisCount;
    float* m_previousButtons;
    float* m_buttons;
    float* m_axes;
    float* m_previousAxes;
    char m_description[512] = {};
};

inline constexpr int GAMEPAD_SLOTS = 4;
// Loads the controller library, makes the four pads and detects them.
void Gamepad_Init();
bool Gamepad_LoadXInput();
bool Gamepad_XInputAvailable();
// Once per run, when the controller library is missing, reports so (non-fatal).
void Gamepad_WarnNoXInput();
void Gamepad_DetectAll();
// Once per step (from IO_Update): reads every connected pad.
void Gamepad_Poll();
void Gamepad_Describe(int slot);
// Turns a pad state into the slot's values and sends the slot's vibration.
void Gamepad_ConvertState(int slot, const host::PadState& state);
// Frees the pads (IO_Finish).
void Gamepad_Free();
// The pad of a slot; null for a slot out of range or when there are no pads.
CGamepad* Gamepad_Get(int slot);
int Gamepad_Count();
// Translate the script's gp_ constants into button and axis indices.
int Gamepad_MapButton(int code);
int Gamepad_MapAxis(int code);

// Joysticks: bit 0x1 joystick 1 present, 0x2 joystick 2, 0x10000 re-detect at
// the next pass (set at start and on every device change).
extern uint32_t g_JoystickFlags;
void Joystick_Detect();
// The joystick pass of the step (after the keyboard events): performs the
// joystick mouse-event subtypes (16..34 and the button subtypes) through
// the step's routine for one subtype.
using JoystickEventRoutine = void (*)(int subtype);
void Joystick_HandleEvents(JoystickEventRoutine perform);
// The step's joystick pass: Joystick_HandleEvents through the step's global pass.
void IO_JoystickPass();
