// The environment every test runs in, whatever the desktop around it: no X or
// Wayland display (a run on X is given its own by its launcher), no session
// bus, the C.UTF-8 locale's texts, and only the virtual joysticks a test
// attaches itself. Every test program seals its own environment so before its
// tests start, with a home and XDG folders of its own for the run that it
// removes at its end (Support_TestEnvironment.cpp); every run of the runner
// gets it too, with a home of the run's own (RunnerProcess.h).
#pragma once
#include <cstdlib>
#include <initializer_list>
#include <map>
#include <string>
#include <vector>

#include <unistd.h>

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

// HOME inside home, and the XDG folders of data, configuration, state and
// caches inside home too.
inline void SetHomeFolders(const std::string& home)
{
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_DATA_HOME", (home + "/data").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home + "/config").c_str(), 1);
    setenv("XDG_STATE_HOME", (home + "/state").c_str(), 1);
    setenv("XDG_CACHE_HOME", (home + "/cache").c_str(), 1);
}

// Removes the folder and everything below it (links are removed, never
// followed). A process of the test that is still ending (an X server removing
// its screen file) may take a file away while the folder is emptied: what
// that leaves is removed by another pass.
void RemoveTree(const std::string& path);

// Sets, in a child process about to start the runner, the environment every
// run gets whatever the user's is: the sealed one above, the headless video
// and audio drivers, HOME and the XDG folders inside dir/home (the runtime
// folder stays the test program's); then the given variables over these.
inline void SetRunnerEnvironment(const std::string& dir, const std::map<std::string, std::string>& environment = {})
{
    SealTestEnvironment();
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("ALSOFT_DRIVERS", "null", 1);
    SetHomeFolders(dir + "/home");
    for (const auto& e : environment)
        setenv(e.first.c_str(), e.second.c_str(), 1);
}

// Replaces the child process by the program args[0] (looked up on PATH) with
// these arguments; 127 when it cannot be started.
[[noreturn]] inline void ExecArguments(std::vector<std::string> args)
{
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    _exit(127);
}
} // namespace zktest
