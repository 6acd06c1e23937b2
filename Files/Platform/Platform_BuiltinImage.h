// The table of images built into the executable: particle shapes (1 to 14),
// the debug overlay's image (15: the glyph sheet of Platform_DebugFont) and two
// images nothing draws (0 and 16).
//
// Table layout: u32 count (17), then per image {u32 size, u32 offset from the
// start of the table}. Images 0 to 14 are 64x64 DXT5 DDS files, 15 a 256x128
// DXT5 DDS file, 16 a 1024x1024 PNG file.
#pragma once
#include <cstdint>

inline constexpr uint32_t kBuiltinImageCount = 17;

// The executable's own table (drawn once, on first use; the same bytes every time).
const uint8_t* BuiltinImage_CompiledTable();
// Records the table that the other calls read (pre-initialisation).
void BuiltinImage_SetTable(const uint8_t* table);
// Has the other calls read the images of the executable's own table, each
// drawn when first asked for (the PNG, which nothing draws, is the slow one),
// with the same bytes (start-up).
void BuiltinImage_UseCompiledOnDemand();
// Image i of the recorded table: false, null and 0 for an index at or beyond
// the count or when no table is recorded.
bool BuiltinImage_Get(uint32_t index, const uint8_t** data, uint32_t* size);
// A texture made from image i (an index beyond the table passes no data).
void* BuiltinImage_CreateTexture(uint32_t index);

// Makes a texture record from an image in memory; the renderer fills it at
// start-up. Until then there is no texture (null).
extern void* (*BuiltinImage_TextureFromMemory)(const void* data, int size, void* scratch, int a, int b);
