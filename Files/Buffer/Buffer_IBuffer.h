// The binary buffer interface as far as the script engine uses it: typed writes and
// reads at the position, and the string forms. The buffer kinds (fixed, grow, wrap,
// fast, network) derive from it and give the typed operations their bodies.
//
// Contract
// - Data types: 1 u8, 2 s8, 3 u16, 4 s16, 5 u32, 6 s32, 7 f16, 8 f32, 9 f64, 10 bool,
//   11 NUL-terminated string, 12 u64 (the value record's 8 payload bytes as they are).
// - Write(type, value) writes the value at the (aligned) position and advances; returns
//   0, -1 for a bad type, -2 for no room. Read(type, out) reads into `out` (real; a new
//   string for type 11); past the end the value is the real -3. The fast kind
//   refuses every type but u8 with -4.
// - Peek/Poke work at an offset without moving the position or aligning.
// - Block operations take (offset, size) ranges, a size below 0 meaning up to
//   the end; wrap buffers wrap ranges, other kinds clamp them. None reads or
//   writes outside the block.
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
    // The value at the offset (0 when it does not fit); the position is untouched.
    virtual void Peek(int offset, int type, SValue* value) = 0;
    // Stores the value at the offset when it fits; the position is untouched.
    virtual void Poke(int offset, int type, SValue* value) = 0;
    // Moves the position: base 0 from the start, 1 relative, 2 from the end;
    // any other base moves nothing. Returns the position.
    virtual int Seek(int base, int offset);
    // Reallocates the block to the new size (contents kept up to the smaller size).
    virtual void Resize(int newSize);

    // Writes the range as the whole content of a file in the save area; true when written.
    bool Save(const char* fileName, int offset, int size);
    // Loads a file of the save area (else of the game bundle) into the buffer
    // through SetRange; 1 done, 0 when the file cannot be read or is remote.
    int Load(const char* fileName, int sourceOffset, int size, int destinationOffset);
    // The range as base64 text (out value becomes a string).
    void Base64Encode(SValue* out, int offset, int size);
    // Decodes the text and copies size bytes of the decoded block (below 0: all
    // of it) to the offset; 1 done, 0 for a null text.
    int Base64Decode(const char* text, int offset, int size);
    // Lowercase hexadecimal digests of the range.
    void MD5(SValue* out, int offset, int size);
    void SHA1(SValue* out, int offset, int size);
    // Copies the range into another buffer (grows a grow or empty destination).
    int Copy(int offset, int size, IBuffer* destination, int destinationOffset);
    // Fills the range with a value repeated on multiples of the alignment.
    void Fill(int offset, int size, int type, SValue* value, int valueLength, bool pad);
    // Copies a surface's pixels in, row r at offset + r * (width * 4 + modulo).
    void GetSurface(int surface, int mode, int offset, int modulo);
    void SetSurface() {}
    // Copies count bytes (below 0: all) of memory from sourceOffset to the offset.
    int SetRange(const void* memory, int length, int sourceOffset, int count, int destinationOffset);
    // The clamped range as a new memory-manager block; 0 when an out pointer is null.
    int GetRange(unsigned char** block, int* length, int offset, int size);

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

// Copies count bytes (below 0: the whole source) of source from sourceOffset to
// the destination at destinationOffset; see the block-operation rules above.
// Returns the offset just past the last byte written, -1 for a null buffer or
// source or a source length <= 0, 0 when nothing can be written.
int Buffer_CopyIn(IBuffer* destination, const void* source, int sourceLength, int sourceOffset, int count,
                  int destinationOffset, bool grow, bool destinationWraps, bool sourceWraps);

// The bytes of a value by the type table (little-endian); false for float16
// and unknown types. Strings point src at the text and give its length + 1.
bool Buffer_Encode(int type, const SValue* value, unsigned char bytes[8], const unsigned char** src,
                   int64_t* n);
// The size in bytes of a buffer data type (0 for strings and unknown types).
int Buffer_SizeOf(int type);

// How a buffer reaches surfaces: filled by the rendering; while null no surface exists.
struct BufferSurfaceHooks
{
    bool (*exists)(int surface) = nullptr;
    // A new memory-manager block of width * height * 4 bytes of the surface's
    // texture, rows top to bottom; null when the read-back fails.
    unsigned char* (*readPixels)(int surface, int* width, int* height) = nullptr;
};
extern BufferSurfaceHooks g_BufferSurface;
