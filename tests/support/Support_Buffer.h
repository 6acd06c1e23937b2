// A small in-memory buffer for tests of code that saves and loads through IBuffer:
// little-endian, alignment 1, grows when written (kind 1) or stays fixed (kind 0).
#pragma once
#include "Buffer/Buffer_IBuffer.h"
#include <cstddef>
#include <vector>

class TestBuffer : public IBuffer
{
  public:
    explicit TestBuffer(int size = 0, int kind = 1);
    ~TestBuffer() override;
    int Write(int type, SValue* value) override;
    int Read(int type, SValue* value) override;

    void Rewind() { m_Pos = 0; }
    // The bytes written so far (up to the used size).
    std::vector<unsigned char> Bytes() const;
    // Replaces the contents with `bytes` (position 0, used size = size).
    void SetBytes(const std::vector<unsigned char>& bytes);

  private:
    void Reserve(size_t size);
};
