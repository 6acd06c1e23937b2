// Game controllers and joysticks on SDL2, read the way the runner's input
// code expects: four pad slots with XInput-style states and two joysticks
// with positions 0..65535.
#pragma once
#include <cstdint>

namespace host
{
// Starts SDL's game-controller and joystick support; false when it cannot
// (the pads are then unavailable). Input_Shutdown closes every open device.
bool Input_Init();
bool Input_Available();
void Input_Shutdown();
// Reads the devices' latest values (once per poll).
void Input_Update();

inline constexpr int kPadSlots = 4;
// Button bits of a pad state.
enum PadButton : uint16_t
{
    kPadUp = 0x0001,
    kPadDown = 0x0002,
    kPadLeft = 0x0004,
    kPadRight = 0x0008,
    kPadStart = 0x0010,
    kPadBack = 0x0020,
    kPadLeftThumb = 0x0040,
    kPadRightThumb = 0x0080,
    kPadLeftShoulder = 0x0100,
    kPadRightShoulder = 0x0200,
    kPadA = 0x1000,
    kPadB = 0x2000,
    kPadX = 0x4000,
    kPadY = 0x8000,
};
// Triggers 0..255; sticks -32768..32767 with vertical positive upwards.
struct PadState
{
    uint16_t buttons = 0;
    uint8_t leftTrigger = 0, rightTrigger = 0;
    int16_t thumbLX = 0, thumbLY = 0, thumbRX = 0, thumbRY = 0;
};
// Puts newly attached controllers into free slots and empties the slots of
// controllers that went away.
void Pads_Refresh();
// The slot's state; false when no controller answers in it.
bool Pad_GetState(int slot, PadState* out);
// The controller's device subtype (1 gamepad); false when none answers.
bool Pad_GetSubtype(int slot, int* subtype);
// Motor speeds 0..65535.
void Pad_SetVibration(int slot, uint16_t left, uint16_t right);

// Joystick n (0 or 1): axes 0..65535 (centre 32767), button bits 0x1.. for buttons 1..32.
// The point-of-view hat in hundredths of a degree clockwise from up; 65535 centred.
struct JoystickState
{
    uint32_t x = 0, y = 0, z = 0, r = 0, u = 0, v = 0;
    uint32_t buttons = 0;
    uint32_t pov = 65535;
};
// False when there is no such joystick or it cannot be read.
bool Joystick_Read(int device, JoystickState* out);
// What a joystick offers: its product name, the axes and buttons in use, and
// the capability bits (1 Z axis, 2 R, 4 U, 8 V, 16 a point-of-view hat).
struct JoystickCaps
{
    char name[260] = {};
    int axes = 0, buttons = 0;
    uint32_t caps = 0;
};
bool Joystick_GetCaps(int device, JoystickCaps* out);
} // namespace host
