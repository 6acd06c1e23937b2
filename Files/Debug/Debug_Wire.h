// The remote debugger's wire helpers: a writer that builds a reply in the
// client's reply buffer and a checked reader over a command's payload.
//
// Contract
// - Everything on the wire is little-endian; a reply starts with the magic,
//   a size word patched by Finish, and the reply type.
// - The writer grows the reply buffer geometrically, so a large reply costs
//   a logarithmic number of copies.
// - The reader never reads outside its bytes: the first read that does not
//   fit clears `ok` and gives 0 (or an empty text) from then on.
#pragma once
#include "Buffer/Buffer_IBuffer.h"
#include "Code/Code_Value.h"

#include <cstdint>
#include <cstring>
#include <string>

class CVariableList;

inline constexpr uint32_t kDebugMagic = 0xBE11C0DE;
inline constexpr uint32_t kDebugMissing = 0xFFFFFFFFu;

class DebugWriter
{
  public:
    explicit DebugWriter(IBuffer* buffer) : m_buffer(buffer) {}

    // Starts a reply of a type at the start of the buffer.
    void Begin(uint32_t type);
    // Patches the size word; the reply's length.
    int Finish();

    void Bytes(const void* bytes, int count);
    void U8(uint8_t v) { Bytes(&v, 1); }
    void U32(uint32_t v) { Bytes(&v, 4); }
    void S32(int32_t v) { Bytes(&v, 4); }
    void F32(float v) { Bytes(&v, 4); }
    void F64(double v) { Bytes(&v, 8); }
    void U64(uint64_t v) { Bytes(&v, 8); }
    // u32 length + 1, the bytes, a NUL; null writes `missing`.
    void String(const char* text, const char* missing = "");
    void Value(const SValue& v);
    // u32 count, then {u32 id, value} per variable; count 0 for no list.
    void Variables(const CVariableList* list);
    // Zero bytes up to the next multiple of four from `from`.
    void PadFrom(int from);

    int Pos() const { return m_buffer->m_Pos; }
    void PatchU32(int at, uint32_t v);
    const uint8_t* Data() const { return m_buffer->m_pData; }

  private:
    IBuffer* m_buffer;
};

class DebugReader
{
  public:
    DebugReader(const uint8_t* bytes, int size, int start) : m_bytes(bytes), m_size(size), m_pos(start) {}

    bool ok = true;

    uint32_t U32();
    int32_t S32() { return static_cast<int32_t>(U32()); }
    uint64_t U64();
    double F64();
    uint8_t U8();
    // u32 n, then n bytes (the sender counts a NUL in n); the text up to the
    // first NUL.
    std::string String();
    // A count of records of at least minSize bytes each; one that cannot fit
    // in the bytes left fails.
    int32_t Count(int minSize);
    int Left() const { return m_size - m_pos; }

  private:
    bool Take(void* out, int n);
    const uint8_t* m_bytes;
    int m_size;
    int m_pos;
};
