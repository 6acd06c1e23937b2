// Display modes of the screens the window system knows (one adapter per
// screen), the desktop size and mode changes. Built on SDL2.
#pragma once
#include <cstdint>

namespace host
{
struct DisplayModeInfo
{
    int x, y, width, height, bitsPerPixel, refresh;
};
// The current mode of a screen; false when it cannot be read.
bool Display_GetCurrent(uint32_t adapter, DisplayModeInfo* out);
// Mode number n of a screen (0, 1, ... until it returns false).
bool Display_GetMode(uint32_t adapter, int n, DisplayModeInfo* out);
// Whether a mode with the given fields exists (fields <= 0 are not compared);
// with apply, the game window takes it for full screen.
bool Display_ChangeMode(int width, int height, int refresh, int bits, bool apply);
// The size of the monitor the game window is on, or before there is a
// window of the first screen (640 x 480 when unknown).
void Display_ScreenSize(int* width, int* height);
} // namespace host
