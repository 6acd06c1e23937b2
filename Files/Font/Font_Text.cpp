/*
 * Keeps the text settings, breaks strings into lines and places those lines for drawing or
 * measuring. A draw or measure call goes through Prepare, which picks the active font, fills the
 * shared line buffer with GR_Text_SplitLines and settles a negative separation. PlaceLines or its
 * transformed twin then shifts the start point for the alignment and hands the lines to the font.
 * The font must be selected before splitting, because word wrapping reads its advances from
 * g_TextState.active. The shared buffer is refilled on the next call, so line pointers must not be
 * kept.
 */
#include "Font/Font_Text.h"
#include "Font/Font_Table.h"
#include "Graphics/Graphics_Draw.h"
#include "Platform/Platform_DebugFont.h"
#include "Platform/Platform_OS.h"
#include "Platform/Platform_UTF8.h"

#include <cmath>
#include <cstring>

TextState g_TextState;

namespace
{
constexpr int kNoLimit = 10000000;
constexpr uint16_t kCR = 13, kLF = 10, kSpace = 32;

// One set of line buffers serves every call: drawing runs no script.
TextLines g_lines;

// Values other than 1 and 2 become 0, so 3 or -1 means left or top. The drawing code can then test
// for 1 and 2 alone.
int Align(int value)
{
    return value == 1 || value == 2 ? value : 0;
}

// The terminator overwrites the character at end, normally the break or space that closed the
// line. The buffer holds one entry more than the text, so end may equal the text length. Starts
// are stored as offsets, which Line() turns into pointers.
void AddLine(TextLines& lines, int start, int end)
{
    lines.buffer[(size_t)end] = 0;
    lines.starts.push_back(start);
}

// The active font, its lines and the separation (below 0: the height of "M").
CFontZT* Prepare(const char* text, int* separation, int limit)
{
    // Selecting comes first because GR_Text_SplitLines measures with the active font set here.
    CFontZT* font = GR_Text_SelectFont();
    // Cleared before the null test, since GR_Text_SplitLines leaves the list alone for a null text
    // and callers would otherwise count the lines of the previous call.
    g_lines.Clear();
    if (font == nullptr || text == nullptr) return nullptr;
    GR_Text_SplitLines(text, limit, g_lines);
    if (*separation < 0)
    {
        static const uint16_t kM[2] = {'M', 0};
        *separation = font->TextHeight(kM);
    }
    return font;
}
} // namespace

// An index without a font is stored as -1, not as given, so GR_Text_GetFont then reports -1.
void GR_Text_SetFont(int font)
{
    if (Font_Exists(font))
        g_TextState.font = font;
    else
    {
        GR_Text_CreateDefaultFont();
        g_TextState.font = -1;
    }
}
int GR_Text_GetFont()
{
    return g_TextState.font;
}
void GR_Text_SetHAlign(int align)
{
    g_TextState.halign = Align(align);
}
void GR_Text_SetVAlign(int align)
{
    g_TextState.valign = Align(align);
}
int GR_Text_GetHAlign()
{
    return g_TextState.halign;
}
int GR_Text_GetVAlign()
{
    return g_TextState.valign;
}

// The index is looked up again on each call, so a font deleted after it was chosen falls back to
// the built-in one while the stored index stays as it is.
CFontZT* GR_Text_SelectFont()
{
    CFontZT* font = Font_Get(g_TextState.font);
    if (font == nullptr)
    {
        GR_Text_CreateDefaultFont();
        font = g_TextState.defaultFont;
    }
    g_TextState.active = font;
    return font;
}

void GR_Text_CreateDefaultFont()
{
    // Made once; without a device there is no sheet and the font only measures.
    if (g_TextState.defaultFont != nullptr) return;
    std::vector<uint8_t> alpha((size_t)kDebugFontSheetWidth * kDebugFontSheetHeight);
    for (int y = 0; y < kDebugFontSheetHeight; ++y)
        for (int x = 0; x < kDebugFontSheetWidth; ++x)
            alpha[(size_t)y * kDebugFontSheetWidth + x] = DebugFont_Coverage(x, y);
    // The texture has to exist before the font, whose constructor takes its number.
    g_TextState.defaultTexture = GR_Texture_CreateFromAlphaMap(kDebugFontSheetWidth, kDebugFontSheetHeight,
                                                               alpha.data());
    g_TextState.defaultFont =
        new CFontZT(DebugFont_Glyphs(), kDebugFontFirst, kDebugFontLast, g_TextState.defaultTexture);
}

void GR_Text_FreeDefaultFont()
{
    // The active pointer is dropped first so that it does not point at the deleted font. With
    // defaultFont back at null, the next GR_Text_CreateDefaultFont builds a new one.
    if (g_TextState.active == g_TextState.defaultFont) g_TextState.active = nullptr;
    delete g_TextState.defaultFont;
    g_TextState.defaultFont = nullptr;
    GR_Texture_Free(g_TextState.defaultTexture);
    g_TextState.defaultTexture = -1;
}

void GR_Text_SplitLines(const char* text, int limit, TextLines& lines)
{
    if (text == nullptr) return;
    const bool limited = limit >= 0;
    if (!limited) limit = kNoLimit;
    lines.Clear();
    const size_t bytes = std::strlen(text);
    // The text is copied because Text_HashToNewline rewrites it in place. Its result is used as
    // the number of characters to decode, with one more entry for the closing zero.
    lines.copy.resize(bytes + 1);
    std::memcpy(lines.copy.data(), text, bytes + 1);
    const int n = Text_HashToNewline(lines.copy.data());
    lines.buffer.resize((size_t)n + 1);
    const char* p = lines.copy.data();
    for (int i = 0; i < n; ++i)
        lines.buffer[(size_t)i] = utf8_get_char(&p);
    lines.buffer[(size_t)n] = 0;
    uint16_t* b = lines.buffer.data();
    CFontZT* font = g_TextState.active;

    int s = 0;
    while (s < n)
    {
        if (!limited || font == nullptr)
        {
            // A break at the very end adds no empty line: "a" plus CR gives one line, since s then
            // equals n and the loop ends.
            int e = s;
            while (e < n && b[e] != kCR && b[e] != kLF)
                ++e;
            AddLine(lines, s, e); // a CR LF pair gives an empty line between them
            s = e + 1;
            continue;
        }
        // Leading spaces stay on the line but are not measured.
        int e = s;
        while (e < n && b[e] == kSpace)
            ++e;
        // Adds advances until the limit is reached. With advances of 10 and a limit of 25, three
        // characters give 30, so e steps back to two; with a limit of 20 the sum stops exactly at
        // two and both stay.
        int sum = 0;
        while (e < n && b[e] != kCR && sum < limit)
            sum += font->GetCharShift(b[e++]);
        if (sum > limit) --e;
        if (e < n && b[e] == kCR)
        {
            AddLine(lines, s, e);
            s = e + 1;
            continue;
        }
        if (e <= s) break; // not even one character fits: the rest has no lines
        int end, next;
        if (e >= n || b[e] == kSpace)
        {
            end = e;
            next = e + 1;
        }
        else
        {
            // The run stopped inside a word, so go back to the last space. With advances of 10 and
            // a limit of 60, "one two" stops before its last "o", returns to index 3 and yields
            // "one", then "two".
            int q = e - 1;
            while (q >= s && b[q] != kSpace)
                --q;
            if (q >= s)
            {
                end = q;
                next = q + 1;
            }
            else
            {
                // A word wider than the limit stays whole.
                while (e < n && b[e] != kSpace && b[e] != kCR)
                    ++e;
                end = e;
                next = e + 1;
            }
        }
        // Trailing spaces are cut so they do not count in centred or right-aligned widths. A piece
        // of nothing but spaces adds no line, unlike an empty line closed by a CR. Since next lies
        // beyond both s and end, the loop advances and does not meet the zero just written.
        while (end > s && b[end - 1] == kSpace)
            --end;
        if (end > s) AddLine(lines, s, end);
        s = next;
    }
}

int GR_Text_Width(const char* text, int separation, int limit)
{
    CFontZT* font = Prepare(text, &separation, limit);
    int width = 0;
    for (int i = 0; font != nullptr && i < g_lines.Count(); ++i)
        width = std::max(width, font->TextWidth(g_lines.Line(i)));
    return width;
}

// One "M" height plus the separation between lines: a height of 16, a separation of 20 and 3 lines
// give 16 + 40 = 56. A null or empty text gives 0.
int GR_Text_Height(const char* text, int separation, int limit)
{
    CFontZT* font = Prepare(text, &separation, limit);
    const int n = g_lines.Count();
    if (font == nullptr || n == 0) return 0;
    static const uint16_t kM[2] = {'M', 0};
    return font->TextHeight(kM) + separation * (n - 1);
}

namespace
{
struct Colours
{
    // When false, the colours and alpha here are ignored and the current drawing colour and alpha
    // are used.
    bool four;
    uint32_t c1, c2, c3, c4;
    float alpha;
};

void PlaceLines(float x, float y, const char* text, int separation, int limit, const Colours& c)
{
    CFontZT* font = Prepare(text, &separation, limit);
    const int n = g_lines.Count();
    if (font == nullptr || n == 0) return;
    // Integer arithmetic keeps the shift whole: a separation of 15 and 3 lines move y up by 22,
    // not 22.5.
    if (g_TextState.valign == 1) y -= (float)(separation * n / 2);
    if (g_TextState.valign == 2) y -= (float)(separation * n);
    const uint32_t colour = GR_Draw_GetColour();
    const float alpha = (float)GR_Draw_GetAlpha();
    for (int i = 0; i < n; ++i, y += (float)separation)
    {
        const uint16_t* line = g_lines.Line(i);
        // An empty line draws nothing, but the loop step still moves y down, so blank lines keep
        // their space.
        if (*line == 0) continue;
        int offset = 0;
        if (g_TextState.halign != 0)
        {
            const int width = font->TextWidth(line);
            offset = g_TextState.halign == 1 ? -(width / 2) : -width;
        }
        if (c.four)
            font->DrawTextColour(x + (float)offset, y, line, c.c1, c.c2, c.c3, c.c4, c.alpha);
        else
            font->DrawText(x + (float)offset, y, line, colour, alpha);
    }
}

void PlaceLinesTransformed(float x, float y, const char* text, int separation, int limit, float xscale,
                           float yscale, float angle, const Colours& c)
{
    CFontZT* font = Prepare(text, &separation, limit);
    const int n = g_lines.Count();
    if (font == nullptr || n == 0) return;
    const double t = angle * M_PI / 180.0;
    const double s = std::sin(t), co = std::cos(t);
    // The step from one line to the next, turned with the text. At 90 degrees it is (separation *
    // yscale, 0), so lines advance to the right while the text itself runs up the screen.
    const double stepX = s * yscale * separation, stepY = co * yscale * separation;
    double px = x, py = y;
    if (g_TextState.valign == 1) px -= stepX * n / 2, py -= stepY * n / 2;
    if (g_TextState.valign == 2) px -= stepX * n, py -= stepY * n;
    const uint32_t colour = GR_Draw_GetColour();
    const float alpha = (float)GR_Draw_GetAlpha();
    for (int i = 0; i < n; ++i, px += stepX, py += stepY)
    {
        const uint16_t* line = g_lines.Line(i);
        if (*line == 0) continue;
        double h = 0;
        if (g_TextState.halign != 0)
        {
            const double width = (double)font->TextWidth(line) * xscale;
            h = g_TextState.halign == 1 ? -width / 2 : -width;
        }
        // The alignment shift h runs along the rotated baseline, whose direction is (co, -s)
        // because y grows downwards.
        const float lx = (float)(px + h * co), ly = (float)(py - h * s);
        if (c.four)
            font->DrawTextTransformedColour(lx, ly, line, xscale, yscale, angle, c.c1, c.c2, c.c3, c.c4, c.alpha);
        else
            font->DrawTextTransformed(lx, ly, line, xscale, yscale, angle, colour, alpha);
    }
}
} // namespace

namespace
{
// The "Text" record of the debug overlay's timing bars around text drawing.
struct TextTiming
{
    TextTiming()
    {
        if (g_GraphicsHooks.timingBegin != nullptr) g_GraphicsHooks.timingBegin(kColour, "Text");
    }
    ~TextTiming()
    {
        if (g_GraphicsHooks.timingEnd != nullptr) g_GraphicsHooks.timingEnd(kColour, "Text");
    }
    static constexpr uint32_t kColour = 0x00FFFF00;
};
} // namespace

void GR_Text_Draw(float x, float y, const char* text, int separation, int limit)
{
    // Lives until the function returns, so the timed span covers splitting and measuring as well
    // as drawing.
    TextTiming timing;
    PlaceLines(x, y, text, separation, limit, Colours{false, 0, 0, 0, 0, 0});
}

void GR_Text_DrawColour(float x, float y, const char* text, int separation, int limit, uint32_t c1, uint32_t c2,
                        uint32_t c3, uint32_t c4, float alpha)
{
    PlaceLines(x, y, text, separation, limit, Colours{true, c1, c2, c3, c4, alpha});
}

void GR_Text_DrawTransformed(float x, float y, const char* text, int separation, int limit, float xscale,
                             float yscale, float angle)
{
    TextTiming timing;
    PlaceLinesTransformed(x, y, text, separation, limit, xscale, yscale, angle, Colours{false, 0, 0, 0, 0, 0});
}

void GR_Text_DrawTransformedColour(float x, float y, const char* text, int separation, int limit, float xscale,
                                   float yscale, float angle, uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4,
                                   float alpha)
{
    PlaceLinesTransformed(x, y, text, separation, limit, xscale, yscale, angle,
                          Colours{true, c1, c2, c3, c4, alpha});
}
