/*
 * Reads little-endian values out of a loaded block, testing the range first, and holds the single
 * record of the loaded game file. The readers that return bool leave the output untouched on
 * failure, so a caller must test the result before using the value.
 */
#include "Platform/Platform_GameFile.h"

GameFileState g_GameFile;

// ---------------------------------------------------------------------------
// Checked access

bool GameFileView::U8(uint64_t offset, uint8_t* out) const
{
    if (!Has(offset, 1)) return false;
    *out = base[offset];
    return true;
}

bool GameFileView::U16(uint64_t offset, uint16_t* out) const
{
    if (!Has(offset, 2)) return false;
    *out = (uint16_t)(base[offset] | base[offset + 1] << 8);
    return true;
}

uint32_t GameFileView::U32At(uint64_t offset) const
{
    // Built byte by byte, so the offset needs no alignment and the host's byte order does not
    // matter.
    const uint8_t* p = base + offset;
    return p[0] | p[1] << 8 | p[2] << 16 | (uint32_t)p[3] << 24;
}

void GameFileView::PutU32(uint64_t offset, uint32_t value) const
{
    uint8_t* p = base + offset;
    p[0] = (uint8_t)value;
    p[1] = (uint8_t)(value >> 8);
    p[2] = (uint8_t)(value >> 16);
    p[3] = (uint8_t)(value >> 24);
}

bool GameFileView::U32(uint64_t offset, uint32_t* out) const
{
    if (!Has(offset, 4)) return false;
    *out = U32At(offset);
    return true;
}

bool GameFileView::S32(uint64_t offset, int32_t* out) const
{
    uint32_t v;
    if (!U32(offset, &v)) return false;
    *out = (int32_t)v;
    return true;
}

bool GameFileView::S64(uint64_t offset, int64_t* out) const
{
    if (!Has(offset, 8)) return false;
    *out = (int64_t)((uint64_t)U32At(offset) | (uint64_t)U32At(offset + 4) << 32);
    return true;
}

const char* GameFileView::String(uint32_t offset) const
{
    // Keeps offset - 4 from wrapping below zero and puts the length word inside the block before
    // it is read.
    if (offset < 4 || !Has(offset, 0)) return nullptr;
    uint32_t n = U32At(offset - 4);
    if (!Has(offset, (uint64_t)n + 1) || base[(uint64_t)offset + n] != 0) return nullptr;
    return reinterpret_cast<const char*>(base + offset);
}

bool GameFileView::Table(uint64_t offset, uint32_t entrySize, uint32_t* count) const
{
    uint32_t n;
    // The product is taken in 64 bits: 0x40000000 entries of 4 bytes would wrap to 0 in 32 bits
    // and pass.
    if (!U32(offset, &n) || !Has(offset + 4, (uint64_t)n * entrySize)) return false;
    *count = n;
    return true;
}

void GameFile_TagText(uint32_t tag, char out[5])
{
    for (int i = 0; i < 4; ++i)
    {
        // The lowest byte comes first, matching GameFile_Tag.
        char c = (char)(tag >> (8 * i));
        out[i] = (c >= 32 && c < 127) ? c : '?';
    }
    out[4] = 0;
}
