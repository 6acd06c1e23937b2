// The environment every test runs in, whatever the desktop around it: no X or
// Wayland display (a run on X is given its own by its launcher), no session
// bus, the C.UTF-8 locale's texts, and only the virtual joysticks a test
// attaches itself. Every test program seals its own environment so before its
// tests start (Support_TestEnvironment.cpp), and every run of the runner gets
// it (RunnerProcess.h).
#pragma once
#include <cstdlib>
#include <initializer_list>

namespace zktest
{
// SDL's hints (names and values) that leave only the virtual joysticks
// (vendor and product 0), whatever is plugged into the machine.
inline constexpr const char* kVirtualJoysticksOnly[][2] = {
    {"SDL_GAMECONTROLLER_IGNORE_DEVICES_EXCEPT", "0x0000/0x0000"},
    {"SDL_JOYSTICK_HIDAPI", "0"},
};
// A session bus address that leads nowhere.
inline constexpr const char* kNoSessionBus = "unix:path=/nonexistent/zentravik-tests-bus";

inline void SealTestEnvironment()
{
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "XAUTHORITY", "LANGUAGE"})
        unsetenv(name);
    setenv("DBUS_SESSION_BUS_ADDRESS", kNoSessionBus, 1);
    setenv("LC_ALL", "C.UTF-8", 1);
    for (const auto& hint : kVirtualJoysticksOnly)
        setenv(hint[0], hint[1], 1);
}
} // namespace zktest
