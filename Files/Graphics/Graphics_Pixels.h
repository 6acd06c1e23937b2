// In-place passes over blocks of 4-byte pixels (height rows of width pixels,
// no padding), used by the screen and surface savers. Each returns the
// address just past the last pixel; nothing happens when width or height is
// 0 or less (the block itself is returned then).
#pragma once
#include <cstdint>

// Exchanges bytes 0 and 2 of every pixel: blue-green-red-alpha becomes
// red-green-blue-alpha and back.
uint8_t* Pixels_SwapRB(uint8_t* pixels, int width, int height);
// Sets byte 3 (alpha) of every pixel to 255.
uint8_t* Pixels_SetOpaque(uint8_t* pixels, int width, int height);

// Writes red-green-blue-alpha pixels as a PNG file under the name mapped into
// the save area; false (nothing written) when the name is refused there or
// the file cannot be written.
bool Pixels_SavePng(const char* name, const uint8_t* pixels, int width, int height);

// Saves the part (x, y, w, h) of the picture on screen, cut to the client
// area and to the surface it is read from, as an opaque PNG under the name
// (as Pixels_SavePng); nothing without a device or when nothing is left.
void Pixels_SaveScreen(const char* name, int x, int y, int w, int h);
