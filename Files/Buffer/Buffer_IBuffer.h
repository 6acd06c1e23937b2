// The binary buffer interface as far as the script engine uses it: typed writes and
// reads at the position, and the string forms. The buffer kinds (fixed, grow, wrap,
// fast, network) derive from it and give the typed operations their bodies.
//
// Contract
// - Data types: 1 u8, 2 s8, 3 u16, 4 s16, 5 u32, 6 s32, 7 f16, 8 f32, 9 f64, 10 bool,
//   11 NUL-terminated string, 12 u64 (the value record's 8 payload bytes as they are).
// - Write(type, value) writes the value at the (aligned) position and advances; returns
//   0, -1 for a bad type, -2 for no room. Read(type, out) reads into `out` (real; a new
//   string for type 11); past the end the value is the real -3.
// - Fields are public so callers that validate a stream can see what is left.
#pragma once
#include "Code/Code_Value.h"
#include <cstdint>

enum : int
{
    eBuffer_U8 = 1,
    eBuffer_S8 = 2,
    eBuffer_U16 = 3,
    eBuffer_S16 = 4,
    eBuffer_U32 = 5,
    eBuffer_S32 = 6,
    eBuffer_F16 = 7,
    eBuffer_F32 = 8,
    eBuffer_F64 = 9,
    eBuffer_Bool = 10,
    eBuffer_String = 11,
    eBuffer_U64 = 12,
};

class IBuffer
{
  public:
    virtual ~IBuffer() = default;
    virtual int Write(int type, SValue* value) = 0;
    virtual int Read(int type, SValue* value) = 0;
    // Moves the position: base 0 from the start, 1 relative, 2 from the end;
    // any other base moves nothing. Returns the position.
    virtual int Seek(int base, int offset);
    // Reallocates the block to the new size (contents kept up to the smaller size).
    virtual void Resize(int newSize);

    // Raw byte runs at the position, without alignment; each returns the count moved.
    int WriteBytes(const void* source, int elementSize, int count);
    int ReadBytes(void* destination, int elementSize, int count);

    // Writes the text and its zero byte; null is written as the one-byte text 0x04.
    int WriteString(const char* text);
    // A new memory-manager copy of the next string (the caller frees it); null for 0x04.
    char* ReadString();
    // Bytes from the position to the end of the data (never negative).
    int Remaining() const
    {
        int end = m_UsedSize < m_Size ? m_UsedSize : m_Size;
        return m_Pos < end ? end - m_Pos : 0;
    }

    unsigned char* m_pRaw = nullptr; // block as allocated
    int32_t m_RawSize = 0;
    unsigned char* m_pData = nullptr; // first usable byte
    int32_t m_Size = 0;               // usable bytes
    int32_t m_Alignment = 1;
    int32_t m_Kind = 0; // 0 fixed, 1 grow, 2 wrap, 3 fast, 5 network
    int32_t m_Pos = 0;
    int32_t m_UsedSize = 0; // end of the data written
    int32_t m_WrapOffset = 0;
    SValue m_Scratch{};
    bool m_OwnsMemory = false;
};
