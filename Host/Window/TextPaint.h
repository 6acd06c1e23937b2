// Text drawn into an SDL software renderer with a font of the font layer:
// each glyph is rendered once into a texture of the renderer and reused. The
// small windows of our own (input dialogs, the debug window) draw with it.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>

struct SDL_Renderer;
struct SDL_Texture;

namespace host
{
struct FontHandle;

// The code point of the UTF-8 character at *at, moving *at past it (a stray
// or cut byte counts as one character of its own value).
uint32_t DecodeUtf8(const std::string& s, size_t* at);

class TextPainter
{
  public:
    // The font is borrowed; the renderer must outlive the painter.
    TextPainter(SDL_Renderer* renderer, FontHandle* font);
    ~TextPainter();
    TextPainter(const TextPainter&) = delete;
    TextPainter& operator=(const TextPainter&) = delete;

    // Draws one line with its top at y; characters that would pass clipRight
    // are left out. Returns the pen position after the text.
    int Draw(const std::string& utf8, int x, int y, uint32_t rgb, int clipRight = 1 << 30);
    int Width(const std::string& utf8);
    // Ascent plus descent of the font (a default when there is no font).
    int LineHeight() const;

  private:
    struct Glyph
    {
        SDL_Texture* texture = nullptr; // null for blank glyphs
        int left = 0, top = 0, width = 0, height = 0, advance = 0;
    };
    const Glyph& Find(uint32_t cp);

    SDL_Renderer* m_renderer;
    FontHandle* m_font;
    std::unordered_map<uint32_t, Glyph> m_glyphs;
};
} // namespace host
