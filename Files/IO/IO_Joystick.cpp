// Joysticks 1 and 2: their positions and buttons become joystick events
// (mouse-event subtypes) once per step while the condition holds.
#include "IO/IO_Gamepad.h"
#include "Object/Object_Class.h"
#include "Run/Run_Step.h"

// Reads each joystick marked present and performs an event for every direction and button active
// at that moment, with no memory of the pass before. Bit 0x10000 starts set, so the first pass
// detects before it reads.
uint32_t g_JoystickFlags = 0x10000;

void Joystick_Detect()
{
    host::Input_Init();
    for (int n = 0; n < 2; ++n)
    {
        host::JoystickState state;
        if (host::Joystick_Read(n, &state))
            g_JoystickFlags |= 1u << n;
        else
            g_JoystickFlags &= ~(1u << n);
    }
}

void Joystick_HandleEvents(JoystickEventRoutine perform)
{
    if (g_JoystickFlags & 0x10000)
    {
        g_JoystickFlags &= ~0x10000u;
        Joystick_Detect();
    }
    if ((g_JoystickFlags & 0x3) == 0 || perform == nullptr) return;
    for (int n = 0; n < 2; ++n)
    {
        if (!(g_JoystickFlags & (1u << n))) continue;
        host::JoystickState s;
        if (!host::Joystick_Read(n, &s)) continue;
        // Buttons start at base + 5, so joystick 2's button 3 is bit 2 and subtype 31 + 4 + 3 =
        // 38.
        int base = n == 0 ? 16 : 31; // left, right, up, down, then buttons 1..8
        // Values from 20000 to 44000 count as centred.
        if (s.x < 20000) perform(base);
        if (s.x > 44000) perform(base + 1);
        if (s.y < 20000) perform(base + 2);
        if (s.y > 44000) perform(base + 3);
        for (int b = 1; b <= 8; ++b)
            if (s.buttons & (1u << (b - 1))) perform(base + 4 + b);
    }
}

void IO_JoystickPass()
{
    Joystick_HandleEvents([](int subtype) { Step_GlobalPass(EVENT_MOUSE, subtype); });
}
