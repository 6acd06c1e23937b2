// Shared pieces of the libFuzzer targets: quiet consoles, built-in functions
// that cannot touch the machine, and runs of untrusted code that end by
// themselves.
#pragma once
#include <cstddef>
#include <cstdint>

class CInstance;
class VMBuffer;

namespace fuzz
{
// Standard output goes to /dev/null (the loader and the consoles log a lot).
void Quiet();
// What the runner's pre-initialisation sets up once per process: the
// built-in variables, the run-time compiler and the built-in constants.
void PreInit();
// Replaces the handler of every registered function that could reach files,
// windows, sound, the network, other processes or the game's state by one
// that returns real 0. Pure functions (strings, maths, arrays) keep theirs.
void MakeFunctionsSafe();
// While alive: run-time errors end only the failing run (as while the
// debugger evaluates an expression), and a run ends after a bounded number
// of branches.
struct UntrustedRun
{
    UntrustedRun();
    ~UntrustedRun();
};
// A copy of the bytes in a memory-manager block (at least one byte).
uint8_t* Copy(const uint8_t* data, size_t size);

// The size a decoder gave with its last image.
extern int g_ImageWidth, g_ImageHeight;
// Aborts unless a decoded image (null: none) is within the texture limits
// and every one of its width x height pixels can be read.
void CheckImage(const uint32_t* pixels);
// The device's texture-from-file decoder on the same bytes, checked the same way.
void CheckDeviceImage(const uint8_t* data, size_t size);
// Opens ALUT with a current OpenAL context on the null output device.
void OpenNullAudio();
} // namespace fuzz
