// The game-file image: the checked reader of a loaded block and the
// process-wide record of the loaded game file that every loader reads.
//
// Every offset, count and size read from the file is checked against the bytes
// that are there before it is used.
#pragma once
#include <cstddef>
#include <cstdint>

// Chunk tags compared as one little-endian word.
constexpr uint32_t GameFile_Tag(const char (&t)[5])
{
    return (uint32_t)(uint8_t)t[0] | (uint32_t)(uint8_t)t[1] << 8 | (uint32_t)(uint8_t)t[2] << 16 |
           (uint32_t)(uint8_t)t[3] << 24;
}

// Checked access to a loaded block (game file or debug file). Offsets are from
// the start of the block.
struct GameFileView
{
    uint8_t* base = nullptr;
    uint32_t length = 0;

    // True when [offset, offset + size) lies inside the block.
    bool Has(uint64_t offset, uint64_t size) const { return offset <= length && size <= length - offset; }
    bool U8(uint64_t offset, uint8_t* out) const;
    bool U16(uint64_t offset, uint16_t* out) const;
    bool U32(uint64_t offset, uint32_t* out) const;
    bool S32(uint64_t offset, int32_t* out) const;
    bool S64(uint64_t offset, int64_t* out) const;
    // Unchecked reads for offsets already checked with Has.
    uint32_t U32At(uint64_t offset) const;
    void PutU32(uint64_t offset, uint32_t value) const;
    // The text at a string offset: its 32-bit length stands in the 4 bytes
    // before it and a NUL follows it, all inside the block. Null when offset
    // is 0 or the text is not whole.
    const char* String(uint32_t offset) const;
    // A table of a count word at offset then count entries of entrySize bytes;
    // false when the table does not fit.
    bool Table(uint64_t offset, uint32_t entrySize, uint32_t* count) const;
};

// One chunk's data as a reader sees it: file offset and size of the data.
struct GameFileChunk
{
    uint32_t tag;
    uint32_t offset; // of the data, from the start of the file
    uint32_t size;
};

// A chunk reader of the main pass: false when the chunk's data is bad (the
// reader has said why on the console).
using GameFileReader = bool (*)(const GameFileView& file, const GameFileChunk& chunk);

// Process-wide state of the loaded game file. Pointers are offsets into the
// block (0 for none) so nothing here depends on where the block lies.
struct GameFileState
{
    GameFileView file;
    // Header
    uint32_t header = 0;  // data offset of GEN8/GEN7/GENL, 0 when none
    int formatNumber = 0; // 800, or 700 for GEN7/GENL
    int formatVersion = 0;
    uint8_t debugDisabled = 1;
    char* configName = nullptr; // copies
    char* gameName = nullptr;
    int32_t gameId = 0;
    int32_t lastInstanceId = 0;
    int32_t lastTileId = 0;
    uint32_t identifierBlock = 0; // offset of the 16 bytes at header + 24
    int64_t value104 = 0;
    int64_t capabilityMask = -1;
    int32_t steamAppId = 0;
    int32_t defaultWidth = 0, defaultHeight = 0;
    uint32_t infoFlags = 0;
    // Code, strings, variables
    bool codePresent = false;
    uint32_t codeCount = 0, codeOffsets = 0;   // offsets table: codeCount u32 words
    uint32_t codeChunk = 0, codeChunkSize = 0; // where references may point
    uint32_t stringCount = 0, stringOffsets = 0;
    uint32_t variTable = 0, variWords = 0;
    // Textures
    uint32_t tpagCount = 0, tpagOffsets = 0;
    bool tpagPresent = false;
    int* textureIds = nullptr; // memory-manager array, one per TXTR entry
    uint32_t textureCount = 0;
    // Debug-information file
    GameFileView debug;
    uint32_t dbgiCount = 0, dbgiOffsets = 0;
    uint32_t scptCount = 0, scptOffsets = 0;
    uint32_t instCount = 0, instOffsets = 0;
};
extern GameFileState g_GameFile;

// The text of a chunk tag, for messages.
void GameFile_TagText(uint32_t tag, char out[5]);
