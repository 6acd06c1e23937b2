// Vector sprite data for tests (version 6, 96 x 64 pixels, one frame): a red
// square with a white top edge at (5, 5), a gradient square clipped to a
// triangle at (28, 5), the gradient again unclipped at (50, 5) and a second
// red square at (50, 25).
#pragma once
#include <cstdint>
#include <vector>

namespace zktest
{
std::vector<uint8_t> VectorSpriteBlob();
} // namespace zktest
