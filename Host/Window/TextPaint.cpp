/*
 * Draws UTF-8 text glyph by glyph from a cache that fills on first use. Draw and Width walk a
 * string the same way: DecodeUtf8 yields a code point and moves on, Find returns its glyph,
 * rendering it with FreeType if it is new, and the advance moves the pen. The cache is keyed by
 * code point alone, so the font's size must not change once text was drawn or measured.
 */
#include "Host/Window/TextPaint.h"

#include "Host/Font/Font.h"

#include <SDL.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <vector>

namespace host
{
uint32_t DecodeUtf8(const std::string& s, size_t* at)
{
    const unsigned char c = static_cast<unsigned char>(s[*at]);
    size_t n = c >= 0xF0 && c < 0xF8 ? 4 : c >= 0xE0 && c < 0xF0 ? 3 : c >= 0xC0 && c < 0xE0 ? 2 : 1;
    if (*at + n > s.size()) n = 1;
    // Setting n to 1 also ends the loop: the lead byte stands alone and the next call starts right
    // after it.
    for (size_t i = 1; i < n; ++i)
        if ((static_cast<unsigned char>(s[*at + i]) & 0xC0) != 0x80) n = 1;
    // For E2 82 AC, n is 3: 0xE2 & 0x0F gives 2, the next bytes make it 0x82 and then 0x20AC.
    uint32_t cp = n == 1 ? c : (n == 2 ? c & 0x1F : (n == 3 ? c & 0x0F : c & 0x07));
    for (size_t i = 1; i < n; ++i)
        cp = (cp << 6) | (static_cast<unsigned char>(s[*at + i]) & 0x3F);
    *at += n;
    return cp;
}

TextPainter::TextPainter(SDL_Renderer* renderer, FontHandle* font) : m_renderer(renderer), m_font(font) {}

TextPainter::~TextPainter()
{
    for (auto& g : m_glyphs)
        if (g.second.texture != nullptr) SDL_DestroyTexture(g.second.texture);
}

int TextPainter::LineHeight() const
{
    if (m_font == nullptr || m_font->face == nullptr) return 16;
    const FT_Size_Metrics& m = m_font->face->size->metrics;
    // Metrics are in 1/64 pixel and the descender is negative: 832 - (-192) = 1024, which is 16
    // pixels.
    return static_cast<int>((m.ascender - m.descender) >> 6);
}

const TextPainter::Glyph& TextPainter::Find(uint32_t cp)
{
    auto found = m_glyphs.find(cp);
    if (found != m_glyphs.end()) return found->second;
    Glyph g;
    FT_Face face = m_font != nullptr ? m_font->face : nullptr;
    if (face != nullptr && FT_Load_Char(face, cp, FT_LOAD_RENDER) == 0)
    {
        const FT_Bitmap& bm = face->glyph->bitmap;
        g.left = face->glyph->bitmap_left;
        // bitmap_top counts upwards from the baseline; with an ascender of 13 and a bitmap_top of
        // 10 the glyph starts 3 pixels below the line's top.
        g.top = static_cast<int>(face->size->metrics.ascender >> 6) - face->glyph->bitmap_top;
        g.width = static_cast<int>(bm.width);
        g.height = static_cast<int>(bm.rows);
        g.advance = static_cast<int>(face->glyph->advance.x >> 6);
        if (g.width > 0 && g.height > 0 && bm.pixel_mode == FT_PIXEL_MODE_GRAY)
        {
            // White with the coverage as alpha; the colour comes from the colour mod.
            std::vector<uint32_t> pixels(static_cast<size_t>(g.width) * g.height);
            for (int row = 0; row < g.height; ++row)
                for (int col = 0; col < g.width; ++col)
                    pixels[static_cast<size_t>(row) * g.width + col] =
                        (uint32_t(bm.buffer[row * bm.pitch + col]) << 24) | 0xFFFFFFu;
            g.texture = SDL_CreateTexture(m_renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STATIC, g.width,
                                          g.height);
            if (g.texture != nullptr)
            {
                SDL_UpdateTexture(g.texture, nullptr, pixels.data(), g.width * 4);
                SDL_SetTextureBlendMode(g.texture, SDL_BLENDMODE_BLEND);
            }
        }
    }
    // A glyph that failed to load is stored as well, blank and with no advance, so it is not tried
    // again.
    return m_glyphs.emplace(cp, g).first->second;
}

int TextPainter::Draw(const std::string& utf8, int x, int y, uint32_t rgb, int clipRight)
{
    int pen = x;
    size_t at = 0;
    while (at < utf8.size())
    {
        const Glyph& g = Find(DecodeUtf8(utf8, &at));
        if (pen + g.advance > clipRight) break;
        if (g.texture != nullptr)
        {
            // The texture is shared by all draws of this glyph, so the colour is set each time.
            SDL_SetTextureColorMod(g.texture, (rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF);
            SDL_Rect to{pen + g.left, y + g.top, g.width, g.height};
            SDL_RenderCopy(m_renderer, g.texture, nullptr, &to);
        }
        pen += g.advance;
    }
    return pen;
}

int TextPainter::Width(const std::string& utf8)
{
    int width = 0;
    size_t at = 0;
    while (at < utf8.size())
        width += Find(DecodeUtf8(utf8, &at)).advance;
    return width;
}
} // namespace host
