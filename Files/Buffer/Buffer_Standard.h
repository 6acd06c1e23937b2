// The standard buffer kinds (fixed, grow, wrap; any other kind number behaves
// as fixed) and the buffer table that script buffers and saved games live in.
//
// Contract
// - A buffer made with a size holds size + alignment zero bytes, so a zero byte
//   always follows the data (string reads stop there).
// - Write returns 0, -1 (bad or unsupported type) or -2 (no room); Read gives -3
//   past the end. Both align the position first.
// - The table owns its buffers; an index is checked on every lookup.
#pragma once
#include "Buffer/Buffer_IBuffer.h"

class Buffer_Standard : public IBuffer
{
  public:
    // A new zero-filled block; the alignment is rounded up to a power of two (1 .. 1024).
    Buffer_Standard(int size, int kind, int alignment);
    // Works on the caller's memory without copying; releases it only when owns is set.
    Buffer_Standard(void* memory, int size, int kind, int alignment, bool owns);
    // No block, size 0, grow kind, alignment 1.
    Buffer_Standard();
    ~Buffer_Standard() override;
    Buffer_Standard(const Buffer_Standard&) = delete;
    Buffer_Standard& operator=(const Buffer_Standard&) = delete;

    int Write(int type, SValue* value) override;
    int Read(int type, SValue* value) override;
    void Peek(int offset, int type, SValue* value) override;
    void Poke(int offset, int type, SValue* value) override;
};

// Kind 3: bytes only (type u8), no alignment, the used size never changes.
class Buffer_Fast : public Buffer_Standard
{
  public:
    using Buffer_Standard::Buffer_Standard;
    int Write(int type, SValue* value) override;
    int Read(int type, SValue* value) override;
    void Peek(int offset, int type, SValue* value) override;
    void Poke(int offset, int type, SValue* value) override;
};

// Kind 5: multi-byte values big-endian; grows on writes whatever its kind.
class Buffer_Network : public Buffer_Standard
{
  public:
    using Buffer_Standard::Buffer_Standard;
    int Write(int type, SValue* value) override;
    int Read(int type, SValue* value) override;
    void Peek(int offset, int type, SValue* value) override;
    void Poke(int offset, int type, SValue* value) override;
};

// The size in bytes of a buffer data type (0 for strings and unknown types).
int Buffer_SizeOf(int type);

IBuffer* Buffer_Get(int index);
// The serial number of the buffer at the index (every buffer put in the table
// gets a new one); 0 for an empty slot. Work that outlives a script call keeps
// index and serial, and finds its buffer again with Buffer_GetSame.
uint64_t Buffer_Serial(int index);
// The buffer at the index when it is still the one with that serial; else null.
IBuffer* Buffer_GetSame(int index, uint64_t serial);
int Buffer_AllocSlot();
// Kind 3 makes a fast buffer, 5 a network one, any other number a standard one of that kind.
int Buffer_CreateOfKind(int size, int kind, int alignment);
// A fixed buffer (alignment 1) over the caller's memory; releases it on deletion when owns is set.
int Buffer_WrapMemory(void* memory, int size, bool owns);
// Puts a buffer made elsewhere into a new slot (the table owns it).
int Buffer_AddToTable(IBuffer* buffer);
void Buffer_Delete(int index);
// Destroys every buffer and the table (shutdown).
void Buffer_FreeAll();
