// Buffers and console capture for tests.
#pragma once
#include "Buffer/Buffer_Standard.h"
#include "Buffer/Buffer_IBuffer.h"
#include <cstddef>
#include <vector>

// A grow (or other kind) buffer with alignment 1 that starts empty, for tests of
// code that saves and loads through buffers.
class TestBuffer : public Buffer_Standard
{
  public:
    explicit TestBuffer(int size = 0, int kind = 1) : Buffer_Standard(size, kind, 1) { m_UsedSize = 0; }

    void Rewind() { m_Pos = 0; }
    // The bytes written so far (up to the used size).
    std::vector<unsigned char> Bytes() const;
    // Replaces the contents with `bytes` (position 0, used size = size).
    void SetBytes(const std::vector<unsigned char>& bytes);
};
