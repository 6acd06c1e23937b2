// Builds game data files for tests: a "FORM" container of chunks in the order
// they are added, with every offset resolved when the file is built.
//
// Strings follow the file's convention: a string offset is the offset of the
// first character, the 32-bit length stands in the 4 bytes before it and a
// NUL follows. Every string used by any chunk is pooled (once per text) into
// the STRG chunk, placed where AddSTRG was called or else at the end.
//
// Code entries go into the CODE chunk; variable and function references into
// code become the VARI and FUNC chunks with their reference chains (each
// operand word holds the distance to the next reference of the same name).
#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <array>
#include <vector>

namespace zktest
{

class GameFileWriter;

// The data of one chunk with placeholders that are resolved at build time.
class ChunkBuilder
{
  public:
    uint32_t Pos() const { return (uint32_t)m_data.size(); }
    ChunkBuilder& U8(uint8_t v);
    ChunkBuilder& U16(uint16_t v);
    ChunkBuilder& U32(uint32_t v);
    ChunkBuilder& S32(int32_t v) { return U32((uint32_t)v); }
    ChunkBuilder& U64(uint64_t v);
    ChunkBuilder& Bytes(const void* data, size_t size);
    ChunkBuilder& Zeros(size_t n);
    // A u32 holding the file offset of a pooled string's first character.
    ChunkBuilder& StringRef(const std::string& text);
    // A u32 holding the file offset of a position in this chunk's data.
    ChunkBuilder& LocalRef(uint32_t posInChunk);
    // A u32 whose local position is given later with SetLocalRef; returns its slot.
    uint32_t LocalRefSlot();
    void SetLocalRef(uint32_t slot, uint32_t posInChunk);
    // A u32 holding the file offset of byte offset `at` of code entry `code`'s bytecode.
    ChunkBuilder& CodeRef(uint32_t code, uint32_t at);
    // A u32 holding the file offset of record `index` of the TPAG chunk (as
    // AddTexturePages or AddTexturePageRecords write it).
    ChunkBuilder& PageRef(uint32_t index);
    void PutU32(uint32_t pos, uint32_t v);
    const std::vector<uint8_t>& Data() const { return m_data; }

  private:
    friend class GameFileWriter;
    enum class Fix
    {
        String,
        Local,
        Code,
        Page
    };
    struct Fixup
    {
        uint32_t pos;
        Fix kind;
        std::string text;
        uint32_t a = 0, b = 0;
    };
    std::vector<uint8_t> m_data;
    std::vector<Fixup> m_fixups;
};

struct GameHeaderInfo
{
    uint8_t debugDisabled = 1;
    uint8_t version = 13;
    std::string tag = "GEN8";
    std::string configName = "Default";
    std::string gameName = "TestGame";
    int32_t lastInstanceId = 100000;
    int32_t lastTileId = 10000000;
    int32_t gameId = 1234;
    int32_t width = 640, height = 480;
    uint32_t infoFlags = 0;
    int64_t value104 = 0;
    int64_t capabilityMask = -1;
    int32_t steamAppId = 0;
    std::vector<uint32_t> roomOrder;
};

struct GameOptionsInfo
{
    bool oldLayout = false;
    int32_t layoutVersion = 2;                                  // new layout only
    uint32_t flags = 0x10 | 0x200 | 0x7C00 | 0x10000 | 0x40000; // the defaults that are on
    int32_t scale = 100;
    int32_t windowColour = 0xFFFFFF;
    int32_t colourDepth = 0, resolution = 0, refresh = 0;
    std::string text26;
    int32_t value28 = 0;
    std::vector<std::pair<std::string, std::string>> constants;
};

struct TextureInfo
{
    uint32_t flags = 0;
    std::vector<uint8_t> image; // empty: image offset 0
};

class GameFileWriter
{
  public:
    // An arbitrary chunk, in order.
    ChunkBuilder& AddChunk(const std::string& tag);
    // A chunk of exact bytes (no placeholders).
    void AddRawChunk(const std::string& tag, const std::vector<uint8_t>& data);

    void AddHeader(const GameHeaderInfo& h = {});
    void AddOptions(const GameOptionsInfo& o = {});
    // The header (its room order made room 0 alone) and the options of a game
    // of one room.
    void AddOneRoomHeader(GameHeaderInfo h = {}, const GameOptionsInfo& o = {});
    void AddTexturePages(const std::vector<int16_t>& pages);
    // Whole texture-page records: source x, y, w, h, target x, y, w, h,
    // untrimmed w, h, TXTR index.
    void AddTexturePageRecords(const std::vector<std::array<int16_t, 11>>& records);
    void AddTextures(const std::vector<TextureInfo>& textures);
    // Place the generated chunks here (each defaults to the end when not placed).
    void AddCODE();
    void AddVARI();
    void AddFUNC();
    void AddSTRG();
    // The chunks of compiled code: CODE, VARI, FUNC and STRG, in this order.
    void AddCodeChunks();

    // A code entry; returns its index. Bytecode is whole 32-bit words.
    uint32_t AddCode(const std::string& name, const std::vector<uint32_t>& words);
    // A reference from instruction word at byte offset `at` of code `code`.
    void VariableRef(const std::string& name, uint32_t code, uint32_t at);
    void FunctionRef(const std::string& name, uint32_t code, uint32_t at);
    // A name in VARI or FUNC with no references.
    void Variable(const std::string& name);
    void Function(const std::string& name);
    // Index of a string in the STRG table (pooling it).
    uint32_t StringIndex(const std::string& text);

    std::vector<uint8_t> Build() const;
    // Build and write; false when the file cannot be written.
    bool WriteTo(const std::string& path) const;

  private:
    enum class Kind
    {
        Plain,
        Code,
        Vari,
        Func,
        Strg
    };
    struct Chunk
    {
        std::string tag;
        Kind kind;
        ChunkBuilder data;
    };
    struct Ref
    {
        uint32_t code, at;
    };
    struct Named
    {
        std::string name;
        std::vector<Ref> refs;
    };
    void Intern(std::vector<std::string>& pool, const std::string& s) const;
    Named& NamedEntry(std::vector<Named>& list, const std::string& name);
    bool Has(Kind k) const;

    std::vector<Chunk> m_chunks;
    std::vector<std::pair<std::string, std::vector<uint32_t>>> m_code;
    std::vector<Named> m_vars, m_funcs;
    std::vector<std::string> m_strings; // STRG order
};

// Reads a little-endian u32 from a byte vector (tests poke at built files).
uint32_t ReadU32(const std::vector<uint8_t>& v, size_t at);
void WriteU32(std::vector<uint8_t>& v, size_t at, uint32_t x);

} // namespace zktest

namespace zktest
{
// Finds the first chunk with the tag in a built file: the data offset and size.
bool FindChunk(const std::vector<uint8_t>& file, const std::string& tag, uint32_t* offset, uint32_t* size);
} // namespace zktest
