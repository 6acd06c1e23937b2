// Keyboard, mouse and joystick functions of the interaction group. The
// keyboard and mouse functions read the runner's per-step input tables; the
// joystick functions and the direct keyboard queries ask the system at the
// moment of the call.
#include "Function/Function_Input.h"
#include "Code/Code_Function.h"
#include "Code/Code_Services.h"
#include "Function/Function_Convert.h"
#include "Host/Input/Input.h"
#include "Host/Window/Window.h"
#include "IO/IO_Input.h"
#include "Run/Run_Main.h"

#include <chrono>
#include <thread>

namespace
{

// Answers script calls about input and writes each answer into the result value. The key and
// button checks take the table to read as a function pointer, so one rule for the special codes
// serves the down, pressed and released variants. Waiting and clearing also run
// Code_ProcessMessages, through which pending input comes in. Joystick handlers go through
// JoystickOf, which initialises the input layer before a device is read, and they fall back to a
// fixed answer when the read fails. InitInputFunctions binds the handlers to their script names.
void SetFlag(SValue* result, bool on)
{
    Value_SetReal(result, on ? 1.0 : 0.0);
}

// Key 0: no key 0..255 in the table; key 1: any key; 2..255: that key.
bool KeyCheck(bool (*table)(int), int key)
{
    // Both special codes scan the table and stop at the first hit; code 0 is simply the opposite
    // answer of code 1.
    if (key == 0 || key == 1)
    {
        bool any = false;
        for (int k = 0; k < IO_KEY_COUNT && !any; ++k)
            any = table(k);
        return key == 1 ? any : !any;
    }
    // The range is tested before the table is read, so a key such as -5 answers false without a
    // lookup.
    return key >= 2 && key < IO_KEY_COUNT && table(key);
}

bool ButtonCheck(bool (*table)(int, int), int button, int device)
{
    // The special codes differ from KeyCheck: 1 is an ordinary button here, so "any" is -1.
    if (button == 0 || button == -1)
    {
        bool any = table(1, device) || table(2, device) || table(3, device);
        return button == -1 ? any : !any;
    }
    return button >= 1 && button <= 3 && table(button, device);
}

// Waits for the last key or button to become non-zero, handling window
// messages meanwhile. It also stops when the run is ending (the window was
// closed) and, with no display, when nothing pending brought input: no
// player can answer there, and blocking for ever would hang the run.
void WaitFor(int (*last)())
{
    for (;;)
    {
        // Messages are handled before the tests, so even a run without a display gets one pass in
        // which pending input can end the wait normally.
        Code_ProcessMessages();
        if (last() != 0 || !g_Running || !host::HasDisplay()) return;
        // Keeps the loop from using a whole processor core; the price is that input may be noticed
        // about 50 ms late.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

// WaitFor takes a function without parameters, so this fixes the device to 0.
int LastButton0()
{
    return IO_GetLastButton(0);
}

// An id argument of 2 selects the second joystick, anything else the first.
int JoystickOf(int argc, const SValue* args)
{
    // Done on every call, so no joystick function depends on another having been called first.
    host::Input_Init();
    // The result is a zero-based index: id 2 gives 1, while ids 0, 1 and 3 all give 0.
    return Arg_Rounded(argc, args, 0) == 2 ? 1 : 0;
}

// Callers use the state only when this returns true.
bool ReadJoystick(int argc, const SValue* args, host::JoystickState* state)
{
    return host::Joystick_Read(JoystickOf(argc, args), state);
}

// A raw axis position 0..65535 as -1..1, in single precision.
double AxisValue(uint32_t raw)
{
    // Raw 0 gives -1 and 32767 gives 0. Raw 65535 lands just above 1, since it is one more than
    // twice 32767, so callers must not rely on 1 as a strict limit.
    return static_cast<double>(static_cast<float>(raw) / 32767.0f - 1.0f);
}

int JoystickDirection(int argc, const SValue* args)
{
    host::JoystickState s;
    // 101 is also the centred answer (3 + 98), so a joystick that cannot be read looks like one at
    // rest.
    if (!ReadJoystick(argc, args, &s)) return 101;
    // The row and column add up to one code from 97 to 105. With x 10000 and y 10000 the result is
    // 6 + 97 = 103; with x 50000 and y 30000 it is 3 + 99 = 102. The limits 20000 and 44000
    // themselves still count as the middle.
    int row = s.y < 20000 ? 6 : s.y <= 44000 ? 3 : 0;
    int column = s.x < 20000 ? 97 : s.x <= 44000 ? 98 : 99;
    return row + column;
}
} // namespace

bool MouseButton_CheckDown(int button, int device)
{
    return ButtonCheck(IO_Button_Down, button, device);
}
bool MouseButton_CheckPressed(int button, int device)
{
    return ButtonCheck(IO_Button_Pressed, button, device);
}
bool MouseButton_CheckReleased(int button, int device)
{
    return ButtonCheck(IO_Button_Released, button, device);
}

namespace
{
// ---- keyboard ----

void F_KeyboardCheck(SValue* r, CInstance*, CInstance*, int argc, SValue* args)
{
    SetFlag(r, KeyCheck(IO_Key_Down, Arg_Rounded(argc, args, 0)));
}
void F_KeyboardCheckPressed(SValue* r, CInstance*, CInstance*, int argc, SValue* args)
{
    SetFlag(r, KeyCheck(IO_Key_Pressed, Arg_Rounded(argc, args, 0)));
}
void F_KeyboardCheckReleased(SValue* r, CInstance*, CInstance*, int argc, SValue* args)
{
    SetFlag(r, KeyCheck(IO_Key_Released, Arg_Rounded(argc, args, 0)));
}
void F_KeyboardCheckDirect(SValue* r, CInstance*, CInstance*, int argc, SValue* args)
{
    // Bypasses KeyCheck, so 0 and 1 are not special codes here. The argument is truncated, not
    // rounded: 65.7 asks for key 65, where keyboard_check would ask for 66.
    SetFlag(r, host::Keyboard_AsyncState(Arg_Truncated(argc, args, 0)));
}
void F_KeyboardClear(SValue* r, CInstance*, CInstance*, int argc, SValue* args)
{
    Value_SetReal(r, 0.0);
    // Comes before the clear because a key message still waiting would otherwise be handled
    // afterwards and bring the key back.
    Code_ProcessMessages();
    IO_Key_Clear(Arg_Rounded(argc, args, 0));
}
void F_KeyboardGetMap(SValue* r, CInstance*, CInstance*, int argc, SValue* args)
{
    Value_SetReal(r, IO_GetKeyMap(Arg_Rounded(argc, args, 0)));
}
void F_KeyboardSetMap(SValue* r, CInstance*, CInstance*, int argc, SValue* args)
{
    Value_SetReal(r, 0.0);
    IO_SetKeyMap(Arg_Rounded(argc, args, 0), Arg_Rounded(argc, args, 1));
}
void F_KeyboardUnsetMap(SValue* r, CInstance*, CInstance*, int, SValue*)
{
    Value_SetReal(r, 0.0);
    IO_ResetKeyMap();
}
void F_KeyboardGetNumlock(SValue* r, CInstance*, CInstance*, int, SValue*)
{
    SetFlag(r, host::Keyboard_NumLockOn());
}
void F_KeyboardSetNumlock(SValue* r, CInstance*, CInstance*, int argc, SValue* args)
{
    Value_SetReal(r, 0.0);
    // Num Lock is a toggle, so the key is posted only when the state has to change; posting it
    // every time would turn the light off when it is already on and should stay on.
    if (host::Keyboard_NumLockOn() == Arg_Flag(argc, args, 0)) return;
    host::Keyboard_PostKey(0x90, true);
    // The release follows at once, so the key is not left held down.
    host::Keyboard_PostKey(0x90, false);
}
void F_KeyboardKeyPress(SValue* r, CInstance*, CInstance*, int argc, SValue* args)
{
    Value_SetReal(r, 0.0);
    // Posts only the press; the script has to call keyboard_key_release for the other half.
    host::Keyboard_PostKey(Arg_Rounded(argc, args, 0), true);
}
void F_KeyboardKeyRelease(SValue* r, CInstance*, CInstance*, int argc, SValue* args)
{
    Value_SetReal(r, 0.0);
    host::Keyboard_PostKey(Arg_Rounded(argc, args, 0), false);
}
void F_KeyboardWait(SValue* r, CInstance*, CInstance*, int, SValue*)
{
    Value_SetReal(r, 0.0);
    // Forgets the last key first, or a key pressed before the call would end the wait at once.
    IO_SetLastKey(0);
    WaitFor(IO_GetLastKey);
}

// ---- mouse (device 0) ----

void F_MouseCheckButton(SValue* r, CInstance*, CInstance*, int argc, SValue* args)
{
    SetFlag(r, MouseButton_CheckDown(Arg_Rounded(argc, args, 0), 0));
}
void F_MouseCheckButtonPressed(SValue* r, CInstance*, CInstance*, int argc, SValue* args)
{
    SetFlag(r, MouseButton_CheckPressed(Arg_Rounded(argc, args, 0), 0));
}
void F_MouseCheckButtonReleased(SValue* r, CInstance*, CInstance*, int argc, SValue* args)
{
    SetFlag(r, MouseButton_CheckReleased(Arg_Rounded(argc, args, 0), 0));
}
void F_MouseClear(SValue* r, CInstance*, CInstance*, int argc, SValue* args)
{
    Value_SetReal(r, 0.0);
    Code_ProcessMessages();
    // -1 stands for all three buttons, as in the button checks, while IO_Button_Clear gets one
    // button at a time. Pending messages are handled first for the same reason as in
    // F_KeyboardClear.
    if (Arg_Truncated(argc, args, 0) == -1)
    {
        for (int b = 1; b <= 3; ++b)
            IO_Button_Clear(b, 0);
        return;
    }
    IO_Button_Clear(Arg_Rounded(argc, args, 0), 0);
}
void F_MouseWait(SValue* r, CInstance*, CInstance*, int, SValue*)
{
    Value_SetReal(r, 0.0);
    // Without this reset an earlier click would satisfy WaitFor immediately.
    IO_SetLastButton(0, 0);
    WaitFor(LastButton0);
}
void F_MouseWheelUp(SValue* r, CInstance*, CInstance*, int, SValue*)
{
    SetFlag(r, IO_WheelUp(0));
}
void F_MouseWheelDown(SValue* r, CInstance*, CInstance*, int, SValue*)
{
    SetFlag(r, IO_WheelDown(0));
}

// Read by nothing on this platform; kept for the scripts that set it.
uint8_t g_DoubleClickEnabled = 1;

void F_DeviceMouseDbclickEnable(SValue* r, CInstance*, CInstance*, int argc, SValue* args)
{
    Value_SetReal(r, 0.0);
    // A wrong count or an argument that is not a real leaves the setting as it was. Exactly 0.5
    // switches it off.
    if (argc != 1 || !Arg_IsReal(argc, args, 0)) return;
    g_DoubleClickEnabled = Arg_Real(argc, args, 0) > 0.5 ? 1 : 0;
}
void F_IoClear(SValue* r, CInstance*, CInstance*, int, SValue*)
{
    Value_SetReal(r, 0.0);
    // Same order as in F_KeyboardClear: input still queued is taken in and then wiped with the
    // rest.
    Code_ProcessMessages();
    IO_Clear();
}
void F_IoHandle(SValue* r, CInstance*, CInstance*, int, SValue*)
{
    Value_SetReal(r, 0.0);
    // Takes in pending messages but, unlike io_clear, keeps the input they bring.
    Code_ProcessMessages();
}

// ---- joysticks ----

void F_JoystickExists(SValue* r, CInstance*, CInstance*, int argc, SValue* args)
{
    host::JoystickState s;
    // The state itself is not used; whether the read succeeds is the answer.
    SetFlag(r, ReadJoystick(argc, args, &s));
}
void F_JoystickName(SValue* r, CInstance*, CInstance*, int argc, SValue* args)
{
    host::JoystickCaps caps;
    Value_SetString(r, host::Joystick_GetCaps(JoystickOf(argc, args), &caps) ? caps.name : "");
}
void F_JoystickAxes(SValue* r, CInstance*, CInstance*, int argc, SValue* args)
{
    host::JoystickCaps caps;
    Value_SetReal(r, host::Joystick_GetCaps(JoystickOf(argc, args), &caps) ? caps.axes : 0);
}
void F_JoystickButtons(SValue* r, CInstance*, CInstance*, int argc, SValue* args)
{
    host::JoystickCaps caps;
    Value_SetReal(r, host::Joystick_GetCaps(JoystickOf(argc, args), &caps) ? caps.buttons : 0);
}
void F_JoystickHasPov(SValue* r, CInstance*, CInstance*, int argc, SValue* args)
{
    host::JoystickCaps caps;
    // The order of the test matters: caps holds an answer only after Joystick_GetCaps has
    // succeeded.
    SetFlag(r, host::Joystick_GetCaps(JoystickOf(argc, args), &caps) && caps.caps != 0);
}
void F_JoystickDirection(SValue* r, CInstance*, CInstance*, int argc, SValue* args)
{
    Value_SetReal(r, JoystickDirection(argc, args));
}
void F_JoystickCheckButton(SValue* r, CInstance*, CInstance*, int argc, SValue* args)
{
    Value_SetReal(r, 0.0);
    host::JoystickState s;
    if (!ReadJoystick(argc, args, &s)) return;
    int button = Arg_Rounded(argc, args, 1);
    // Button 1 is bit 0, so button 3 tests bit 2. The range test must come first, because shifting
    // a 32-bit value by a negative count or by 32 and more is undefined.
    SetFlag(r, button >= 1 && button <= 32 && (s.buttons >> (button - 1)) & 1u);
}
// The axis is a pointer to a member of JoystickState fixed at compile time, so each axis gets its
// own handler from this one body. An unreadable joystick gives 0, the same as a centred axis.
template <uint32_t host::JoystickState::*Axis>
void F_JoystickPos(SValue* r, CInstance*, CInstance*, int argc, SValue* args)
{
    Value_SetReal(r, 0.0);
    host::JoystickState s;
    if (ReadJoystick(argc, args, &s)) Value_SetReal(r, AxisValue(s.*Axis));
}
void F_JoystickPov(SValue* r, CInstance*, CInstance*, int argc, SValue* args)
{
    Value_SetReal(r, -1.0);
    host::JoystickState s;
    if (!ReadJoystick(argc, args, &s)) return;
    // The raw value counts hundredths of a degree: 9000 gives 90. Anything above 360 is no
    // direction and keeps the -1 set above, for example 65535, which would be 655.35.
    double degrees = s.pov / 100.0;
    if (degrees <= 360.0) Value_SetReal(r, degrees);
}
} // namespace

void InitInputFunctions()
{
    Function_Add("keyboard_check", F_KeyboardCheck, 1);
    Function_Add("keyboard_check_pressed", F_KeyboardCheckPressed, 1);
    Function_Add("keyboard_check_released", F_KeyboardCheckReleased, 1);
    Function_Add("keyboard_check_direct", F_KeyboardCheckDirect, 1);
    Function_Add("keyboard_clear", F_KeyboardClear, 1);
    Function_Add("keyboard_get_map", F_KeyboardGetMap, 1);
    Function_Add("keyboard_set_map", F_KeyboardSetMap, 2);
    Function_Add("keyboard_unset_map", F_KeyboardUnsetMap, 0);
    Function_Add("keyboard_get_numlock", F_KeyboardGetNumlock, 0);
    Function_Add("keyboard_set_numlock", F_KeyboardSetNumlock, 1);
    Function_Add("keyboard_key_press", F_KeyboardKeyPress, 1);
    Function_Add("keyboard_key_release", F_KeyboardKeyRelease, 1);
    Function_Add("keyboard_wait", F_KeyboardWait, 0);
    Function_Add("mouse_check_button", F_MouseCheckButton, 1);
    Function_Add("mouse_check_button_pressed", F_MouseCheckButtonPressed, 1);
    Function_Add("mouse_check_button_released", F_MouseCheckButtonReleased, 1);
    Function_Add("mouse_clear", F_MouseClear, 1);
    Function_Add("mouse_wait", F_MouseWait, 0);
    Function_Add("mouse_wheel_up", F_MouseWheelUp, 0);
    Function_Add("mouse_wheel_down", F_MouseWheelDown, 0);
    Function_Add("device_mouse_dbclick_enable", F_DeviceMouseDbclickEnable, 1);
    Function_Add("io_clear", F_IoClear, 0);
    Function_Add("io_handle", F_IoHandle, 0);
    Function_Add("joystick_exists", F_JoystickExists, 1);
    Function_Add("joystick_name", F_JoystickName, 1);
    Function_Add("joystick_axes", F_JoystickAxes, 1);
    Function_Add("joystick_buttons", F_JoystickButtons, 1);
    Function_Add("joystick_has_pov", F_JoystickHasPov, 1);
    Function_Add("joystick_direction", F_JoystickDirection, 1);
    Function_Add("joystick_check_button", F_JoystickCheckButton, 2);
    // Each line instantiates F_JoystickPos for another member; a further axis needs only a member
    // and a line here.
    Function_Add("joystick_xpos", F_JoystickPos<&host::JoystickState::x>, 1);
    Function_Add("joystick_ypos", F_JoystickPos<&host::JoystickState::y>, 1);
    Function_Add("joystick_zpos", F_JoystickPos<&host::JoystickState::z>, 1);
    Function_Add("joystick_rpos", F_JoystickPos<&host::JoystickState::r>, 1);
    Function_Add("joystick_upos", F_JoystickPos<&host::JoystickState::u>, 1);
    Function_Add("joystick_vpos", F_JoystickPos<&host::JoystickState::v>, 1);
    Function_Add("joystick_pov", F_JoystickPov, 1);
}
