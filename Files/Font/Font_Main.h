// Fonts: 16-bit text turned into glyph quads.
//
// Three kinds of font share CFontZT: fonts of the game file's FONT chunk
// (glyph cells on a texture-page region, the glyph records used in place),
// sprite fonts (one sprite frame per character) and fonts rasterised at run
// time from a font file into a glyph cache texture. A font also comes from
// the serialised font stream (an 8-bit alpha sheet) and the built-in bitmap
// font.
//
// Glyphs are found by direct index: a table over the span of the font's codes
// gives the first glyph of each code, so drawing a character costs one lookup.
#pragma once
#include "Graphics/Graphics_Texture.h"
#include "Platform/Platform_Memory.h"

#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

class CStream;
struct GameFileView;
struct FT_FaceRec_;

// 14 bytes, as the game file stores them (used in place, so byte-aligned).
struct __attribute__((packed)) SFontGlyph
{
    uint16_t code;
    int16_t x, y;   // cell in the glyph sheet; -1, -1 while a cached glyph has no cell
    int16_t width;  // cell width; for a sprite font the frame index
    int16_t height; // cell height
    int16_t shift;  // pen advance after the glyph
    int16_t offset; // horizontal offset of the cell from the pen
};
static_assert(sizeof(SFontGlyph) == 14, "glyph records are 14 bytes");

// Number of 16-bit units before the terminating zero (0 for null).
int utf16_strlen(const uint16_t* text);
// A memory-manager copy of the text (null for null).
char* Font_CopyName(const char* text);

class CFontZT
{
  public:
    // Glyph cache of a font from a file: cells of one texture, reused first in, first out.
    struct Cell
    {
        Cell* next;
        Cell* prev;
        SFontGlyph* glyph;
        int x, y;
    };
    struct GlyphCache
    {
        Cell* head = nullptr; // most recently assigned
        Cell* tail = nullptr; // assigned longest ago (or never)
        PlatformTexture* texture = nullptr;
        int textureId = -1;
        int cellCount = 0;
        FT_FaceRec_* face = nullptr;
        int cellWidth = 0, cellHeight = 0;
        int textureWidth = 0, textureHeight = 0;
        int gapX = 0, gapY = 0;
        std::vector<Cell> cells;
    };

    CFontZT();
    // The built-in bitmap font: four bytes (x, y, width, height) per character first..last.
    CFontZT(const uint8_t* glyphs, int first, int last, int texture);
    // A font from a font file (save area, bundle, or an installed face of that name).
    CFontZT(const char* name, int size, bool bold, bool italic, int first, int last);
    // A sprite font: one frame per character of the UTF-8 map.
    CFontZT(int sprite, const char* map, bool proportional, int separation);
    virtual ~CFontZT();
    CFontZT(const CFontZT&) = delete;
    CFontZT& operator=(const CFontZT&) = delete;

    void Clear();
    // The FONT entry at entryOffset of the game file. False (font cleared)
    // when the entry, its glyph records or its names lie outside the file.
    bool LoadFromChunk(const GameFileView& file, uint32_t entryOffset);
    // The serialised form; false for another version or a truncated or
    // inconsistent stream (the font is left cleared).
    bool LoadFromStream(CStream* stream);
    void CreateTexture();
    void FreeTexture();
    // The page handle of the glyph sheet when there is one, else the texture id.
    int GetTexture() const;
    const TexturePageEntry* GetPageEntry() const { return m_page; }

    const char* GetFontName() const { return m_name; }
    int GetSize() const { return m_size; }
    bool GetBold() const { return m_bold != 0; }
    bool GetItalic() const { return m_italic != 0; }
    int GetFirst() const { return m_first; }
    int GetLast() const { return m_last; }
    int GetSprite() const { return m_sprite; }
    int GetCharset() const { return m_charset; }
    int GetAntialias() const { return m_antialias; }
    float GetXScale() const { return m_xscale; }
    float GetYScale() const { return m_yscale; }
    int GetTextureId() const { return m_textureId; }
    int GlyphCount() const { return (int)m_glyphs.size(); }
    const SFontGlyph* Glyph(int i) const { return m_glyphs[(size_t)i]; }
    int MaxHeight() const { return m_maxHeight; }
    float Pad() const { return m_pad; }
    const GlyphCache& Cache() const { return m_cache; }

    // The glyph of the code (rendered into the glyph cache first when it has
    // no cell), or null.
    SFontGlyph* FindGlyph(int code);
    int GetCharShift(int code);
    // Sum of the shifts (unscaled); 0 for null. With tab stops, a tab moves
    // the sum to the next multiple of the stop.
    int TextWidth(const uint16_t* text);
    int TextHeight(const uint16_t* text) const { return m_maxHeight; }

    // One line each; colours BGR, alpha 0..1, angles in degrees.
    void DrawText(float x, float y, const uint16_t* text, uint32_t colour, float alpha);
    void DrawTextTransformed(float x, float y, const uint16_t* text, float xscale, float yscale, float angle,
                             uint32_t colour, float alpha);
    void DrawTextColour(float x, float y, const uint16_t* text, uint32_t c1, uint32_t c2, uint32_t c3,
                        uint32_t c4, float alpha);
    void DrawTextTransformedColour(float x, float y, const uint16_t* text, float xscale, float yscale,
                                   float angle, uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4, float alpha);

    // Glyph cache (fonts from files).
    void LoadFreeType();
    // The face of a font file's bytes at a size in pixels, as the file
    // constructor opens the file it reads; false when it does not open.
    bool LoadFreeTypeBytes(const uint8_t* data, size_t size, int pixels);
    void InitGlyphCache(int width, int height, FT_FaceRec_* face);
    Cell* CacheGlyph(SFontGlyph* glyph);
    void ClearCacheCells();

  private:
    // The sheet to draw from: texture record and 1/width, 1/height of the
    // texture; false when there is none.
    bool Sheet(PlatformTexture** texture, float* inverseWidth, float* inverseHeight) const;
    void BuildIndex();
    // Closes the glyph cache's face and forgets its cells.
    void CloseFace();
    // Frees the font file's bytes (after the face on them is closed).
    void ReleaseFileData()
    {
        m_fileData.reset();
        m_fileSize = 0;
    }
    // Opens m_fileData as the face and measures every character; the data
    // are cleared when it does not open.
    void OpenFreeTypeFace();
    // Points m_glyphs at the owned records (after they are filled and sorted).
    void UseOwnGlyphs();
    // Shared body of the plain and transformed drawers (page entry or texture).
    void DrawQuads(float x, float y, const uint16_t* text, float sx, float sy, float angle, uint32_t colour,
                   float alpha, bool reserveMissing);
    // The pen after a tab at pen (a multiple of the tab stop stays).
    float TabStop(float pen) const { return std::ceil(pen / (float)m_tabStop) * (float)m_tabStop; }
    // Resolves the glyphs of text[start..] into the line's glyph list up to
    // the end of the next run; returns where the run ends.
    int ResolveRun(const uint16_t* text, int start, int n);
    // True when the glyph cache's next cell holds a glyph marked with run.
    bool TailHeldByRun(uint32_t run) const;
    void DrawQuadsColour(float x, float y, const uint16_t* text, float sx, float sy, float angle, uint32_t c1,
                         uint32_t c2, uint32_t c3, uint32_t c4, float alpha, bool degrees);

    char* m_name = nullptr;
    int m_size = 12;
    uint8_t m_bold = 0, m_italic = 0;
    int m_charset = 0;
    int m_antialias = 0;
    int m_first = 32, m_last = 128;
    int m_sprite = -1;
    int m_textureWidth = 0, m_textureHeight = 0;
    int m_maxHeight = 0;
    std::vector<uint8_t> m_alphaMap;
    int m_textureId = -1;
    const TexturePageEntry* m_page = nullptr;
    std::vector<SFontGlyph*> m_glyphs;    // by code ascending
    std::vector<SFontGlyph> m_ownGlyphs;  // records of fonts that own theirs
    TexturePageEntry m_ownPage{};         // the built-in font's page entry
    std::vector<int32_t> m_index;         // code - m_indexBase -> glyph, -1 none
    int m_indexBase = 0;
    float m_xscale = 1.0f, m_yscale = 1.0f;
    float m_pad = 0.5f;
    int m_tabStop = 0;               // the built-in font's tab stops; 0: a tab is a character like any other
    // The font file behind the cache's face: the block it was read into, held
    // as it is (never copied), freed with the face.
    struct FreeBlock
    {
        void operator()(uint8_t* p) const { MemoryManager::Free(p); }
    };
    std::unique_ptr<uint8_t, FreeBlock> m_fileData;
    size_t m_fileSize = 0;
    GlyphCache m_cache;
    int m_cacheAscender = 0; // pixels from the line top to the baseline
    std::vector<uint32_t> m_runMarks; // per owned glyph: the last run of a drawn line that placed it
    uint32_t m_runCount = 0;
};
