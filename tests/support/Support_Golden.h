// Golden-image comparison for drawing tests: a frame read back from the
// device (blue, green, red, alpha bytes, rows top first) against a PNG in
// tests/golden/, each channel within a tolerance (1 by default). A failing
// comparison writes the frame and a diff image (mismatching pixels red, the
// rest a dimmed copy) into the build directory and says where.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace zktest
{
// True when the frame matches tests/golden/<name>.png; otherwise *message
// tells the size or pixel difference and the files written.
bool Golden_Compare(const std::string& name, const uint8_t* bgra, int width, int height, std::string* message,
                    int tolerance = 1);
// Reads a PNG file of any 8-bit colour type into blue-green-red-alpha rows.
bool Golden_ReadPng(const std::string& path, int* width, int* height, std::vector<uint8_t>* bgra);
// Writes blue-green-red-alpha pixels as a PNG (for new goldens and diffs).
bool Golden_WritePng(const std::string& path, const uint8_t* bgra, int width, int height);
} // namespace zktest
