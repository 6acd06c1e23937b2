// CStream: the growable little-endian byte stream in memory. One position
// serves reading and writing; writing at the position grows the block,
// reading consumes up to the end of the block.
//
// Contract
// - Only the low 32 bits of size and position count.
// - After writing, the bytes written so far are [0, position); the size may
//   be larger (growth slack, zero-filled). After loading or attaching, the
//   data is [0, size).
// - Reads at or past the end (or before the block) yield 0, 0.0, false or
//   null and leave the position; a typed read that needs more bytes than
//   remain yields 0 and leaves the position too. Nothing reads outside the
//   block, whatever lengths the bytes claim.
// - An external block belongs to someone else: the stream never frees or
//   reallocates it. Writing into a stream that shares someone else's block
//   first takes a private copy of it.
// - Streams returned by ReadSubStream, ReadCompressedSubStream and
//   UnscrambleKeyed belong to the caller (CStream_Delete). A sharing stream
//   must not outlive the stream whose bytes it shares.
#pragma once
#include <cstdint>

class TBitmap;

class CStream
{
  public:
    explicit CStream(int initialSize = 0);
    ~CStream();
    CStream(const CStream&) = delete;
    CStream& operator=(const CStream&) = delete;

    // Uses the caller's block directly (no copy), position 0. The external
    // byte is kept: on a stream that owns its blocks the stream now owns this
    // one (it must come from the memory manager).
    void Attach(void* memory, int32_t size);
    // Marks the block as someone else's (never freed) or the stream's own.
    void SetExternal(bool external) { m_external = external ? 1 : 0; }
    bool IsExternal() const { return m_external != 0; }

    uint8_t* GetBuffer() const { return m_data; }
    int32_t GetSize() const { return static_cast<int32_t>(m_size); }
    int32_t GetPosition() const { return static_cast<int32_t>(m_position); }
    // No range test: reads past the end yield nothing, writes grow the block.
    void SetPosition(int32_t offset) { m_position = offset; }
    // Origin 0 from the start, 1 from the position, 2 from the size; any
    // other origin changes nothing. Returns the position.
    int32_t Seek(int32_t offset, int origin);

    // Copies n bytes to the position, growing the block when needed; 0 for
    // n <= 0, no source, or a position before the block or beyond 2 GB.
    int32_t Write(const void* source, int32_t n);
    // Makes room for n bytes after the position; 0 for n <= 0, else n.
    int32_t Reserve(int32_t n);
    // Copies up to n bytes from the position; returns the count.
    int32_t Read(void* destination, int32_t n);

    // Typed reads.
    int32_t ReadInt32();
    double ReadDouble();
    bool ReadBool();
    // A 32-bit length n, then n bytes. Stores null for length 0 (or a
    // negative one); otherwise a new zeroed, terminated memory-manager block
    // holding the bytes that are there. Returns the number of bytes read.
    int32_t ReadString(char** out);
    // The same, returning the block (null for length 0).
    char* ReadNewString();

    // Typed writes (each grows the block when needed).
    void WriteInt32(int32_t value);
    void WriteInt64(uint32_t low, uint32_t high);
    void WriteDouble(double value);
    // Writes 1 when the flag byte is exactly 1, else 0.
    void WriteBool(uint8_t flag);
    // 32-bit length then the bytes, no terminator; null is length 0.
    void WriteString(const char* text);

    // count 0 without sharing: copies the whole source block. Sharing: this
    // stream refers to the source's next count bytes (at most what remains)
    // without copying; the source's position advances. Otherwise copies up to
    // count bytes from the source's position and advances it. Returns the
    // bytes copied (shared).
    int32_t CopyFrom(CStream* source, int32_t count, bool share);
    // A new owned stream holding the next sub-stream, at position 0.
    CStream* ReadSubStream();
    // A new stream with the inflated bytes of the next compressed sub-stream,
    // at position 0; null on a zlib error or a length of 0.
    CStream* ReadCompressedSubStream();
    // Appends the whole source block deflated as a compressed sub-stream; the
    // source's position is restored afterwards.
    void WriteCompressed(CStream* source);
    // The bitmap form: a 32-bit presence flag, then a compressed sub-stream
    // holding a .bmp file. Null for a zero flag or an image that does not load.
    TBitmap* ReadTBitmap();
    // Reads a 32-bit length and moves the position past that many bytes.
    void SkipBlock();

    // Writes [0, position) to the path as given ("wb"); silent on failure.
    void SaveToFile(const char* path);
    // The named file from the save area, else from the game's folder, from
    // byte offset on becomes the stream's block; nothing when it is in
    // neither. The position is not changed.
    void LoadFromFile(const char* name, int32_t offset);

    // [0, position) as upper-case hexadecimal text (new block, caller frees);
    // stores null when the position is 0 or less. Returns the position.
    int32_t ToHex(char** out);
    // Decodes pairs of hexadecimal digits: the block holds one byte per valid
    // pair, position 0. An empty text changes nothing.
    void FromHex(const char* text);

    // Keyed substitution: bytes [start, start + count) (count <= 0: to the
    // end) are mapped through the inverse table of the seed.
    void Unscramble(int32_t seed, int32_t start, int32_t count);
    // The same, then each byte at offset i has i modulo 256 taken off.
    void UnscrambleIndexed(int32_t seed, int32_t start, int32_t count);
    // Reads a keyed block at the position and returns it decoded in a new
    // owned stream at position 0.
    CStream* UnscrambleKeyed();

  private:
    void Grow(int32_t needed);
    void EnsureRoom(int32_t needed);
    void MakeOwned();
    void ReplaceBlock(uint8_t* data, int32_t size, bool external);
    bool Available(int32_t n) const;
    void UnscrambleRange(int32_t seed, int32_t start, int32_t count, bool indexed);

    uint8_t m_external = 0; // 1: the block is someone else's and never freed
    int64_t m_size = 0;
    int64_t m_position = 0;
    uint8_t* m_data = nullptr;
};

// Deletes a stream made with new; nothing for null.
void CStream_Delete(CStream* stream);

// zlib inflate of the source from its position into the destination (written
// at its position). 0 when the zlib stream ended; -3 for bad or incomplete
// data, -4 for a memory error, -1 for a short write.
int CStream_Inflate(CStream* source, CStream* destination);
// zlib deflate of the source from its position to its size at the level
// (-1: zlib's default) into the destination. 0, or -1 for a short write.
int CStream_Deflate(CStream* source, CStream* destination, int level);

// The substitution tables of a seed: forward[i] and its inverse (entry 0 never moves).
void CStream_BuildSubstitution(int32_t seed, uint8_t forward[256], uint8_t inverse[256]);
