// Gamepad functions: read and set the state of the four pad slots that the
// input layer polls once per step (IO_Gamepad).
#include "Code/Code_Error.h"
#include "Code/Code_Function.h"
#include "Function/Function_Convert.h"
#include "Function/Function_Services.h"
#include "IO/IO_Gamepad.h"
#include "Platform/Platform_Console.h"

namespace
{

// The shared checks of every handler: the argument count, the one-time
// warning of a missing controller library for the functions that touch the
// pads, then the device. Null when the handler stops (its result stays the
// default).
CGamepad* PadArgument(int argc, const SValue* args, int needed, bool warn)
{
    // Only too few arguments are refused; extra ones are ignored. Since each caller needs at least
    // one, argument 0 can be read below.
    if (argc < needed)
    {
        Error_Show("Wrong number of arguments to function or script.", false);
        return nullptr;
    }
    // Comes before the device check, so the warning also appears for a slot number out of range.
    // It does not stop the handler.
    if (warn && !Gamepad_XInputAvailable()) Gamepad_WarnNoXInput();
    int device = Arg_Rounded(argc, args, 0);
    // Keeps the index within 0 to Gamepad_Count() - 1 before it reaches Gamepad_Get.
    if (device < 0 || device >= Gamepad_Count()) return nullptr;
    return Gamepad_Get(device);
}

void F_GamepadIsSupported(SValue* r, CInstance*, CInstance*, int, SValue*)
{
    Value_SetReal(r, Gamepad_XInputAvailable() ? 1.0 : 0.0);
}
void F_GamepadGetDeviceCount(SValue* r, CInstance*, CInstance*, int, SValue*)
{
    Value_SetReal(r, Gamepad_Count());
}
void F_GamepadIsConnected(SValue* r, CInstance*, CInstance*, int argc, SValue* args)
{
    // The pattern of most handlers here: the default goes in first and is overwritten only when
    // PadArgument yields a pad, so a wrong count or device leaves 0.
    Value_SetReal(r, 0.0);
    if (CGamepad* pad = PadArgument(argc, args, 1, false)) Value_SetReal(r, pad->IsConnected() ? 1.0 : 0.0);
}
void F_GamepadGetDescription(SValue* r, CInstance*, CInstance*, int argc, SValue* args)
{
    CGamepad* pad = PadArgument(argc, args, 1, false);
    // Set in one step, as the default is a string: a refused device gives empty text, not a
    // number.
    Value_SetString(r, pad != nullptr ? pad->Description() : "");
}
void F_GamepadGetButtonThreshold(SValue* r, CInstance*, CInstance*, int argc, SValue* args)
{
    Value_SetReal(r, 0.0);
    if (CGamepad* pad = PadArgument(argc, args, 1, false)) Value_SetReal(r, pad->threshold);
}
void F_GamepadGetAxisDeadzone(SValue* r, CInstance*, CInstance*, int argc, SValue* args)
{
    Value_SetReal(r, 0.0);
    if (CGamepad* pad = PadArgument(argc, args, 1, false)) Value_SetReal(r, pad->deadzone);
}

// Stores a value 0..1 in single precision; the message and no change otherwise.
void SetUnitField(SValue* r, int argc, const SValue* args, float CGamepad::*field, const char* message)
{
    // Shared body of the two setters; the pointer to member tells which float of the pad is
    // written. The result is 0 whether or not the value was stored.
    Value_SetReal(r, 0.0);
    CGamepad* pad = PadArgument(argc, args, 2, false);
    if (pad == nullptr) return;
    const float value = Arg_Float(argc, args, 1);
    // Written as a negated range so that NaN is refused as well: every comparison with NaN is
    // false, and a test for below 0 or above 1 would let it through. The ends 0 and 1 are
    // accepted.
    if (!(value >= 0.0f && value <= 1.0f))
    {
        Error_Show(message, false);
        return;
    }
    pad->*field = value;
}
void F_GamepadSetButtonThreshold(SValue* r, CInstance*, CInstance*, int argc, SValue* args)
{
    SetUnitField(r, argc, args, &CGamepad::threshold, "Button threshold is outside the accepted range");
}
void F_GamepadSetAxisDeadzone(SValue* r, CInstance*, CInstance*, int argc, SValue* args)
{
    SetUnitField(r, argc, args, &CGamepad::deadzone, "Axis dead zone is outside the accepted range");
}

void F_GamepadButtonCount(SValue* r, CInstance*, CInstance*, int argc, SValue* args)
{
    Value_SetReal(r, 0.0);
    // Passes true for the warning, unlike the queries above, which stay silent when the controller
    // library is absent.
    if (CGamepad* pad = PadArgument(argc, args, 1, true)) Value_SetReal(r, pad->ButtonCount());
}
void F_GamepadAxisCount(SValue* r, CInstance*, CInstance*, int argc, SValue* args)
{
    Value_SetReal(r, 0.0);
    if (CGamepad* pad = PadArgument(argc, args, 1, true)) Value_SetReal(r, pad->AxisCount());
}

// The test method is a template argument, so each instantiation is an ordinary function with the
// handler signature that Function_Add takes. Check, pressed and released share this body and
// differ only in that argument.
template <bool (CGamepad::*Test)(int) const>
void F_GamepadButtonTest(SValue* r, CInstance*, CInstance*, int argc, SValue* args)
{
    Value_SetReal(r, 0.0);
    // The script's button number is translated by Gamepad_MapButton first; the pad's methods
    // expect the mapped index, so a new button function has to do the same.
    if (CGamepad* pad = PadArgument(argc, args, 2, true))
        Value_SetReal(r, (pad->*Test)(Gamepad_MapButton(Arg_Rounded(argc, args, 1))) ? 1.0 : 0.0);
}
void F_GamepadButtonValue(SValue* r, CInstance*, CInstance*, int argc, SValue* args)
{
    Value_SetReal(r, 0.0);
    if (CGamepad* pad = PadArgument(argc, args, 2, true))
        Value_SetReal(r, pad->ButtonValue(Gamepad_MapButton(Arg_Rounded(argc, args, 1))));
}
void F_GamepadAxisValue(SValue* r, CInstance*, CInstance*, int argc, SValue* args)
{
    Value_SetReal(r, 0.0);
    // Axes have their own mapping; a number sent through the button mapping would not fit here.
    if (CGamepad* pad = PadArgument(argc, args, 2, true))
        Value_SetReal(r, pad->AxisValue(Gamepad_MapAxis(Arg_Rounded(argc, args, 1))));
}
void F_GamepadSetVibration(SValue* r, CInstance*, CInstance*, int argc, SValue* args)
{
    Value_SetReal(r, 0.0);
    // Both strengths are handed on as given, with no range check at this level.
    if (CGamepad* pad = PadArgument(argc, args, 3, true))
        pad->SetVibration(Arg_Float(argc, args, 1), Arg_Float(argc, args, 2));
}
// The colour 0xBBGGRR becomes 0x01RRGGBB.
void F_GamepadSetColour(SValue* r, CInstance*, CInstance*, int argc, SValue* args)
{
    Value_SetReal(r, 0.0);
    CGamepad* pad = PadArgument(argc, args, 2, true);
    if (pad == nullptr) return;
    const uint32_t c = static_cast<uint32_t>(Arg_Rounded(argc, args, 1));
    // Red moves up 16 bits, green stays, blue moves down. 0xFF8040 splits into 0x40, 0x80 and 0xFF
    // and becomes 0x014080FF. The shift binds tighter than the &, so c >> 16 & 0xFF shifts first,
    // and bits above the low 24 are dropped.
    const uint32_t value = 0x01000000u | (c & 0xFFu) << 16 | (c & 0xFF00u) | (c >> 16 & 0xFFu);
    DebugConsole->Output("setting pad color to 0x%x\n", value);
    pad->SetColour(value);
}
} // namespace

// Registers the group, then starts the gamepad layer in the last line. The argument counts match
// the number each handler passes to PadArgument.
void InitGamepadFunctions()
{
    Function_Add("gamepad_is_supported", F_GamepadIsSupported, 0);
    Function_Add("gamepad_get_device_count", F_GamepadGetDeviceCount, 0);
    Function_Add("gamepad_is_connected", F_GamepadIsConnected, 1);
    Function_Add("gamepad_get_description", F_GamepadGetDescription, 1);
    Function_Add("gamepad_get_button_threshold", F_GamepadGetButtonThreshold, 1);
    Function_Add("gamepad_set_button_threshold", F_GamepadSetButtonThreshold, 2);
    Function_Add("gamepad_get_axis_deadzone", F_GamepadGetAxisDeadzone, 1);
    Function_Add("gamepad_set_axis_deadzone", F_GamepadSetAxisDeadzone, 2);
    Function_Add("gamepad_button_count", F_GamepadButtonCount, 1);
    // One template, three names: a change to F_GamepadButtonTest changes all three functions.
    Function_Add("gamepad_button_check", F_GamepadButtonTest<&CGamepad::ButtonDown>, 2);
    Function_Add("gamepad_button_check_pressed", F_GamepadButtonTest<&CGamepad::ButtonPressed>, 2);
    Function_Add("gamepad_button_check_released", F_GamepadButtonTest<&CGamepad::ButtonReleased>, 2);
    Function_Add("gamepad_button_value", F_GamepadButtonValue, 2);
    Function_Add("gamepad_axis_count", F_GamepadAxisCount, 1);
    Function_Add("gamepad_axis_value", F_GamepadAxisValue, 2);
    Function_Add("gamepad_set_vibration", F_GamepadSetVibration, 3);
    // Both spellings lead to the same handler.
    Function_Add("gamepad_set_color", F_GamepadSetColour, 2);
    Function_Add("gamepad_set_colour", F_GamepadSetColour, 2);
    Gamepad_Init();
}
