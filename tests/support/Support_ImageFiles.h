// Image files for tests and fuzz seeds, encoded with the image libraries.
#pragma once
#include <cstdint>
#include <vector>

namespace zktest
{
// A JPEG of w x h pixels of `components` samples each (1 grey, 3 RGB), rows
// top first; progressive scans when asked.
std::vector<uint8_t> EncodeJpeg(int w, int h, int components, const std::vector<uint8_t>& samples,
                                int quality = 100, bool progressive = false);
} // namespace zktest
