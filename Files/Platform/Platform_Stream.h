// CStream: the growable little-endian byte stream in memory. One position
// serves reading and writing; writing at the position grows the block,
// reading consumes up to the end of the block. This holds the raw byte
// operations; typed values, sub-streams and compression build on them.
#pragma once
#include <cstdint>

class CStream
{
  public:
    explicit CStream(int initialSize = 0);
    ~CStream();
    CStream(const CStream&) = delete;
    CStream& operator=(const CStream&) = delete;

    uint8_t* GetBuffer() const { return m_data; }
    int32_t GetSize() const { return static_cast<int32_t>(m_size); }
    int32_t GetPosition() const { return static_cast<int32_t>(m_position); }
    // No range test: reads past the end yield nothing, writes grow the block.
    void SetPosition(int32_t offset) { m_position = offset; }
    // Origin 0 from the start, 1 from the position, 2 from the size; any
    // other origin changes nothing. Returns the position.
    int32_t Seek(int32_t offset, int origin);

    // Copies n bytes to the position, growing the block when needed; 0 for
    // n <= 0 or no source.
    int32_t Write(const void* source, int32_t n);
    // Copies up to n bytes from the position; returns the count.
    int32_t Read(void* destination, int32_t n);

  private:
    void Grow(int32_t needed);

    uint8_t m_external = 0; // 1: the block is someone else's and never freed
    int64_t m_size = 0;
    int64_t m_position = 0;
    uint8_t* m_data = nullptr;
};

// Deletes a stream made with new; nothing for null.
void CStream_Delete(CStream* stream);
