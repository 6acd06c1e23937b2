// The built-in bitmap font: a 256 x 128 glyph sheet drawn from a 5 x 7 pixel
// design (letters with a descender reach two rows lower), and the glyph table of the characters 32 to 136
// (four bytes per character: x and y of the glyph's top-left texel, width and height). The sheet is white;
// its alpha is the coverage (0 or 255). The same picture is the compiled-in image the debug overlay uses and
// the default text font.
#pragma once
#include <cstdint>

inline constexpr int kDebugFontFirst = 32;
inline constexpr int kDebugFontLast = 136;
inline constexpr int kDebugFontSheetWidth = 256;
inline constexpr int kDebugFontSheetHeight = 128;
// A tab moves the pen to the next multiple of this (a pen on one stays).
inline constexpr int kDebugFontTabStop = 64;

// (last - first + 1) x 4 bytes.
const uint8_t* DebugFont_Glyphs();
// 0 or 255 at sheet pixel (x, y); 0 outside the sheet.
uint8_t DebugFont_Coverage(int x, int y);
