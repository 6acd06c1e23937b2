// libFuzzer target: font files (TrueType, OpenType and the other faces the
// font library opens) as font_add takes them: the face opened at a size,
// every character measured, then text measured and laid out, which renders
// its glyphs into the glyph cache. Byte 0 picks the size.
#include "Font/Font_Main.h"
#include "Font/Font_Text.h"
#include "Fuzz_Support.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::Quiet();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > 1 << 20) return 0;
    CFontZT font;
    if (!font.LoadFreeTypeBytes(data + 1, size - 1, 1 + data[0] % 96)) return 0;
    static const uint16_t kLine[] = {'A', 'g', ' ', 'W', 0xE9, 0x20AC, 0x4E2D, 0};
    (void)font.TextWidth(kLine);
    for (int i = 0; i < font.GlyphCount() && i < 512; ++i)
        (void)font.GetCharShift(font.Glyph(i)->code);
    return 0;
}
