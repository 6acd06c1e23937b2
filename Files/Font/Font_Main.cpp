/*
 * Loads fonts from the game file, a stream or a built-in glyph table, indexes their glyphs by
 * character code and draws lines of text as textured quads. The loaders fill m_glyphs with
 * pointers, into the game file or into m_ownGlyphs, and BuildIndex makes the table that FindGlyph
 * reads. Drawing goes to SpriteFont_Draw for a sprite font, to DrawQuads for one colour and to
 * DrawQuadsColour for four. FindGlyph also renders missing images of a font with a glyph cache, so
 * a mere lookup can change the texture and take a cell from another glyph.
 */
#include "Font/Font_Main.h"
#include "Font/Font_Sprite.h"
#include "Graphics/Graphics_Draw.h"
#include "Platform/Platform_DebugFont.h"
#include "Platform/Platform_GameFile.h"
#include "Platform/Platform_Memory.h"
#include "Platform/Platform_Stream.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
constexpr int kStride = 24;
// Characters per vertex reservation: a very long line is drawn in runs.
constexpr int kRun = 2048;
// Largest sheet a font stream may describe.
constexpr int32_t kMaxSheet = 16384;

float F32At(const GameFileView& f, uint32_t offset)
{
    const uint32_t bits = f.U32At(offset);
    float v;
    std::memcpy(&v, &bits, 4);
    return v;
}

// The vertex colours of one glyph: TL, TR, BR, BL, with the corner ids in
// bits 0 and 16 while they are switched on.
void CornerColours(uint32_t argb, uint32_t out[4])
{
    // Corner ids take over the lowest bit of blue and of red: 0xFF204060 becomes 0xFF204060,
    // 0xFF204061, 0xFF214060 and 0xFF214061. Either channel changes by at most 1.
    out[0] = out[1] = out[2] = out[3] = argb;
    if (!DrawState.cornerIds) return;
    out[0] = argb & ~0x10001u;
    out[1] = (argb & ~0x10001u) | 0x00001u;
    out[2] = (argb & ~0x10001u) | 0x10000u;
    out[3] = argb | 0x10001u;
}

inline void Put(BatchVertex* v, float x, float y, uint32_t colour, float u, float w)
{
    v->x = x;
    v->y = y;
    v->z = DrawState.depth;
    v->colour = colour;
    v->u = u;
    v->v = w;
}

// Glyphs of the line being drawn, resolved before any vertex is reserved
// (resolving may render into the glyph cache and upload).
std::vector<SFontGlyph*> g_lineGlyphs;
} // namespace

char* Font_CopyName(const char* text)
{
    if (text == nullptr) return nullptr;
    const size_t n = std::strlen(text);
    char* out = static_cast<char*>(MemoryManager::Alloc(n + 1, __FILE__, __LINE__, true));
    std::memcpy(out, text, n + 1);
    return out;
}

// Counts 16-bit units, so a surrogate pair counts as two; the drawers look each unit up by itself.
int utf16_strlen(const uint16_t* text)
{
    if (text == nullptr) return 0;
    int n = 0;
    while (text[n] != 0)
        ++n;
    return n;
}

CFontZT::CFontZT() = default;

// The table holds four bytes per glyph, x, y, width and height, for the codes first to last in
// order. The width also serves as the advance, with an offset of 0.
CFontZT::CFontZT(const uint8_t* glyphs, int first, int last, int texture)
{
    m_name = Font_CopyName("debug");
    m_size = 10;
    m_charset = 0;
    m_antialias = 3;
    m_first = first;
    m_last = last;
    m_textureWidth = 256;
    m_textureHeight = 128;
    m_ownPage = TexturePageEntry{0, 0, 256, 128, 0, 0, 256, 128, 256, 128, (int16_t)texture};
    m_page = &m_ownPage;
    m_tabStop = kDebugFontTabStop;
    const int count = glyphs != nullptr && last >= first ? last - first + 1 : 0;
    m_ownGlyphs.resize((size_t)count);
    for (int i = 0; i < count; ++i)
    {
        const uint8_t* t = glyphs + 4 * i;
        m_ownGlyphs[(size_t)i] = SFontGlyph{(uint16_t)(first + i), t[0], t[1], t[2], t[3], t[2], 0};
        m_maxHeight = std::max<int>(m_maxHeight, t[3]);
    }
    // The line height is that of '@'; the glyphs with a descender reach below it.
    if (first <= '@' && '@' <= last && glyphs != nullptr) m_maxHeight = glyphs[4 * ('@' - first) + 3];
    UseOwnGlyphs();
}

CFontZT::~CFontZT()
{
    Clear();
    ClearCacheCells();
}

// Puts the font back to an empty state; both loaders start with it and the destructor runs it.
// m_charset and m_antialias are left alone, so they outlast a reload.
void CFontZT::Clear()
{
    MemoryManager::Free(m_name);
    m_name = nullptr;
    m_size = 12;
    m_bold = m_italic = 0;
    m_first = 32;
    m_last = 128;
    m_xscale = m_yscale = 1.0f;
    m_pad = 0.5f;
    m_sprite = -1;
    CloseFace();
    FreeTexture();
    ReleaseFileData();
    m_alphaMap.clear();
    m_alphaMap.shrink_to_fit();
    m_textureWidth = m_textureHeight = m_maxHeight = 0;
    GR_TexturePage_Revoke(this);
    m_page = nullptr;
    m_glyphs.clear();
    m_ownGlyphs.clear();
    m_index.clear();
    m_indexBase = 0;
}

// m_glyphs and the cache cells hold addresses of elements of m_ownGlyphs, so that vector must not
// grow or be reordered later without another call here and an empty cache.
void CFontZT::UseOwnGlyphs()
{
    std::stable_sort(m_ownGlyphs.begin(), m_ownGlyphs.end(),
                     [](const SFontGlyph& a, const SFontGlyph& b) { return a.code < b.code; });
    m_glyphs.resize(m_ownGlyphs.size());
    for (size_t i = 0; i < m_ownGlyphs.size(); ++i)
        m_glyphs[i] = &m_ownGlyphs[i];
    BuildIndex();
}

// Makes a table from code minus the lowest code to a position in m_glyphs, with -1 for codes the
// font lacks. Codes 32, 65 and 66 give a base of 32 and 35 entries, where entry 33 holds 1.
void CFontZT::BuildIndex()
{
    m_index.clear();
    m_indexBase = 0;
    if (m_glyphs.empty()) return;
    int low = 0xFFFF, high = 0;
    for (const SFontGlyph* g : m_glyphs)
    {
        low = std::min<int>(low, g->code);
        high = std::max<int>(high, g->code);
    }
    m_indexBase = low;
    m_index.assign((size_t)(high - low + 1), -1);
    // The first glyph of a code wins when a font holds two.
    for (size_t i = m_glyphs.size(); i-- > 0;)
        m_index[(size_t)(m_glyphs[i]->code - low)] = (int32_t)i;
}

// Checks the offsets of the entry before any of the fields is stored, so the reads further down
// need no tests. A refused entry leaves the font cleared, not as it was.
bool CFontZT::LoadFromChunk(const GameFileView& f, uint32_t entry)
{
    Clear();
    if (!f.Has(entry, 44)) return false;
    const uint32_t glyphCount = f.U32At(entry + 40);
    // The 64-bit sum matters: in 32 bits, four times a count of 0x40000000 would wrap to 0 and
    // pass.
    if (!f.Has(entry + 44ull, 4ull * glyphCount)) return false;
    for (uint32_t i = 0; i < glyphCount; ++i)
        if (!f.Has(f.U32At(entry + 44 + 4 * i), sizeof(SFontGlyph))) return false;
    const uint32_t faceName = f.U32At(entry + 4), page = f.U32At(entry + 28);
    if (faceName != 0 && f.String(faceName) == nullptr) return false;
    if (page != 0 && !f.Has(page, sizeof(TexturePageEntry))) return false;

    m_page = page != 0 ? reinterpret_cast<const TexturePageEntry*>(f.base + page) : nullptr;
    m_size = (int32_t)f.U32At(entry + 8);
    m_bold = f.U32At(entry + 12) != 0;
    m_italic = f.U32At(entry + 16) != 0;
    // One word holds three values: 0x04010020 means first character 32, charset 1 and antialias 4
    // - 1 = 3. A zero in either of the upper two bytes leaves that field as it was.
    const uint32_t packed = f.U32At(entry + 20);
    if ((packed >> 16) & 0xFF) m_charset = (int)((packed >> 16) & 0xFF);
    if (packed >> 24) m_antialias = (int)(packed >> 24) - 1;
    m_first = (int)(packed & 0xFFFF);
    m_last = (int32_t)f.U32At(entry + 24);
    m_textureWidth = m_page ? m_page->sourceWidth : 0;
    m_textureHeight = m_page ? m_page->sourceHeight : 0;
    m_xscale = F32At(f, entry + 32);
    m_yscale = F32At(f, entry + 36);
    m_maxHeight = 0;
    m_glyphs.resize(glyphCount);
    for (uint32_t i = 0; i < glyphCount; ++i)
    {
        // The records are used in place, so the game file's memory must outlive the font or its
        // next Clear.
        SFontGlyph* g = reinterpret_cast<SFontGlyph*>(f.base + f.U32At(entry + 44 + 4 * i));
        m_glyphs[i] = g;
        m_maxHeight = std::max<int>(m_maxHeight, g->height);
    }
    BuildIndex();
    m_name = Font_CopyName(f.String(faceName));
    return true;
}

// Reads the fields, 256 glyph records and the alpha map, and leaves the texture to CreateTexture.
// A failure at any step ends with an empty font and false.
bool CFontZT::LoadFromStream(CStream* s)
{
    Clear();
    if (s == nullptr) return false;
    const int32_t version = s->ReadInt32();
    if (version != 540 && version != 800) return false;
    s->ReadString(&m_name);
    m_size = s->ReadInt32();
    m_bold = s->ReadBool() ? 1 : 0;
    m_italic = s->ReadBool() ? 1 : 0;
    const uint32_t packed = (uint32_t)s->ReadInt32();
    if ((packed >> 16) & 0xFF) m_charset = (int)((packed >> 16) & 0xFF);
    if (packed >> 24) m_antialias = (int)(packed >> 24) - 1;
    m_first = (int)(packed & 0xFFFF);
    m_last = s->ReadInt32();
    // 256 records of six words, then the sheet's size: all must be there.
    if (s->GetSize() - s->GetPosition() < 256 * 24 + 8)
    {
        Clear();
        return false;
    }
    m_ownGlyphs.resize(256);
    for (int i = 0; i < 256; ++i)
    {
        int32_t v[6];
        for (int32_t& w : v)
            w = s->ReadInt32();
        m_ownGlyphs[(size_t)i] = SFontGlyph{(uint16_t)i,           (int16_t)v[0], (int16_t)v[1], (int16_t)v[2],
                                            (int16_t)v[3],         (int16_t)v[4], (int16_t)v[5]};
        m_maxHeight = std::max<int>(m_maxHeight, (int16_t)v[3]);
    }
    const int32_t w = s->ReadInt32(), h = s->ReadInt32();
    // The alpha map is W x H bytes: a sheet that holds fewer is refused.
    const int32_t at = s->GetPosition(), stored = s->ReadInt32();
    s->SetPosition(at);
    // The stored length counts only as far as the stream goes: a 256 x 128 sheet needs 32768
    // bytes, and a stored 32768 with 1000 bytes left is refused. Version 540 stores its sheet
    // compressed, so there the read below decides.
    const int64_t there = std::min<int64_t>(stored, (int64_t)s->GetSize() - at - 4);
    // The limit on both sides also keeps w * h inside an int: 16384 * 16384 is 268435456.
    bool fits = w >= 0 && h >= 0 && w <= kMaxSheet && h <= kMaxSheet && (version == 540 || there >= (int64_t)w * h);
    CStream* sheet = !fits ? nullptr : version == 540 ? s->ReadCompressedSubStream() : s->ReadSubStream();
    if (sheet != nullptr)
    {
        m_alphaMap.resize((size_t)w * h);
        fits = (int64_t)sheet->Read(m_alphaMap.data(), w * h) == (int64_t)w * h;
        CStream_Delete(sheet);
    }
    if (sheet == nullptr || !fits)
    {
        Clear();
        return false;
    }
    m_textureWidth = w;
    m_textureHeight = h;
    UseOwnGlyphs();
    return true;
}

void CFontZT::CreateTexture()
{
    // The glyph cache's texture is the font's own and lives with its face.
    if (m_cache.face != nullptr) return;
    FreeTexture();
    if (m_sprite < 0 && m_name != nullptr && m_name[0] != 0 && !m_alphaMap.empty())
        m_textureId = GR_Texture_CreateFromAlphaMap(m_textureWidth, m_textureHeight, m_alphaMap.data());
}

void CFontZT::FreeTexture()
{
    if (m_textureId >= 0) GR_Texture_Free(m_textureId);
    // For a font from a font file both ids name one texture, so the cache must forget it too or it
    // would hold a freed id.
    if (m_textureId == m_cache.textureId)
    {
        m_cache.textureId = -1;
        m_cache.texture = nullptr;
    }
    m_textureId = -1;
}

int CFontZT::GetTexture() const
{
    if (m_page != nullptr) return GR_TexturePage_Handle(m_page, this);
    return m_textureId;
}

SFontGlyph* CFontZT::FindGlyph(int code)
{
    // As unsigned, a code below the base becomes huge and fails the same test: 10 - 32 gives
    // 4294967274.
    const unsigned k = (unsigned)(code - m_indexBase);
    if (k >= m_index.size()) return nullptr;
    const int32_t i = m_index[k];
    if (i < 0) return nullptr;
    SFontGlyph* g = m_glyphs[(size_t)i];
    // Rendering may take the cell of another glyph and set its x and y to -1, so a pointer from an
    // earlier lookup stays valid while its place in the texture may not.
    if (g->x == -1 && g->y == -1 && m_cache.tail != nullptr) CacheGlyph(g);
    return g;
}

// The lookup goes through FindGlyph, so measuring text with a cached font can render glyphs too.
int CFontZT::GetCharShift(int code)
{
    const SFontGlyph* g = FindGlyph(code);
    return g != nullptr ? g->shift : 0;
}

int CFontZT::TextWidth(const uint16_t* text)
{
    if (text == nullptr) return 0;
    int width = 0;
    for (; *text != 0; ++text)
        width = *text == 9 && m_tabStop > 0 ? (int)TabStop((float)width) : width + GetCharShift(*text);
    return width;
}

bool CFontZT::Sheet(PlatformTexture** texture, float* inverseWidth, float* inverseHeight) const
{
    TextureEntry* e = m_page != nullptr ? GR_Texture_Entry(m_page->texture) : GR_Texture_Entry(m_textureId);
    if (e == nullptr || e->texture == nullptr) return false;
    *texture = e->texture;
    *inverseWidth = e->inverseWidth;
    *inverseHeight = e->inverseHeight;
    return true;
}

// The tail is the cell CacheGlyph takes next, so it alone needs the test. m_runMarks runs parallel
// to m_ownGlyphs and holds the number of the last run that used each glyph.
bool CFontZT::TailHeldByRun(uint32_t run) const
{
    const Cell* tail = m_cache.tail;
    if (tail == nullptr || tail->glyph == nullptr || m_ownGlyphs.empty()) return false;
    const size_t k = (size_t)(tail->glyph - m_ownGlyphs.data());
    return k < m_runMarks.size() && m_runMarks[k] == run;
}

// Looks up glyphs from start and returns where the run ends. With three cells, all empty, ABCDA
// gives the run ABC, since D would take the cell of A, and then DA: D takes the cell of A, and A
// that of B, which belongs to the earlier run.
int CFontZT::ResolveRun(const uint16_t* text, int start, int n)
{
    // Fonts without a glyph cache resolve the whole run at once.
    const bool cached = m_cache.tail != nullptr && !m_ownGlyphs.empty();
    if (cached && m_runMarks.size() != m_ownGlyphs.size()) m_runMarks.assign(m_ownGlyphs.size(), 0);
    uint32_t run = 0;
    if (cached && (run = ++m_runCount) == 0)
    {
        // A mark of 0 means not used yet, so when the counter wraps to 0 the old marks are wiped
        // and numbering restarts at 1.
        std::fill(m_runMarks.begin(), m_runMarks.end(), 0u);
        run = m_runCount = 1;
    }
    int end = start;
    for (; end < n && end - start < kRun; ++end)
    {
        // The first glyph is exempt, so each run moves on by at least one character and the loop
        // in DrawQuads ends.
        if (cached && end > start)
        {
            // A glyph without a cell takes the tail: when a glyph of this run
            // holds it, the run ends here and is drawn before the cell is reused.
            const unsigned k = (unsigned)(text[end] - m_indexBase);
            const int32_t i = k < m_index.size() ? m_index[k] : -1;
            if (i >= 0 && m_glyphs[(size_t)i]->x == -1 && m_glyphs[(size_t)i]->y == -1 && TailHeldByRun(run))
                break;
        }
        SFontGlyph* g = FindGlyph(text[end]);
        g_lineGlyphs[(size_t)end] = g;
        if (cached && g != nullptr) m_runMarks[(size_t)(g - m_ownGlyphs.data())] = run;
    }
    return end;
}

// reserveMissing chooses what a character without an image leaves in the batch: a quad of no area
// when DrawText calls, nothing when DrawTextTransformed does.
void CFontZT::DrawQuads(float x, float y, const uint16_t* text, float sx, float sy, float angle, uint32_t colour,
                        float alpha, bool reserveMissing)
{
    const int n = utf16_strlen(text);
    PlatformTexture* texture;
    float iw, ih;
    if (n == 0 || !Sheet(&texture, &iw, &ih)) return;
    g_lineGlyphs.resize((size_t)n);

    uint32_t c[4];
    CornerColours(ColourAlphaToARGB(colour, alpha), c);
    const float p = m_pad;
    const float px = m_page ? m_page->sourceX : 0.0f, py = m_page ? m_page->sourceY : 0.0f;
    const float uvPad = m_page ? p : 0.0f;
    const bool turned = std::fabs(angle) >= 0.001f;
    const float r = angle * 0.017453292f;
    const float cr = turned ? std::cos(r) : 1.0f, sr = turned ? std::sin(r) : 0.0f;
    float penX = x, penY = y;
    // The line is drawn in runs: each run's glyphs are resolved (rendered
    // into the glyph cache as needed) before its vertices are reserved, and a
    // run ends before a glyph that would take the cell of one of its own.
    for (int start = 0, end = 0; start < n; start = end)
    {
        end = ResolveRun(text, start, n);
        const int count = end - start;
        BatchVertex* v =
            static_cast<BatchVertex*>(Graphics::AllocQuads(host::QUAD_DIAGONAL_02, texture, kStride, count));
        int used = 0;
        for (int i = start; i < end; ++i)
        {
            const SFontGlyph* g = g_lineGlyphs[(size_t)i];
            if (text[i] == 9 && m_tabStop > 0)
            {
                // Unturned, the stops are whole pixels of the frame; turned,
                // they are measured along the line from its start.
                if (!turned)
                    penX = TabStop(penX);
                else
                {
                    // The line runs along (cr, -sr), since y grows downwards. At 90 degrees a pen
                    // 10 above its start gives along = 10.
                    const float along = (penX - x) * cr - (penY - y) * sr, to = TabStop(along);
                    penX += (to - along) * cr;
                    penY -= (to - along) * sr;
                }
            }
            // A glyph the cache could not place (no cells) draws nothing.
            if (g == nullptr || (g->x == -1 && g->y == -1))
            {
                if (g != nullptr && !turned)
                {
                    penX += g->shift * sx;
                }
                else if (g != nullptr)
                {
                    penX += cr * sx * g->shift;
                    penY -= sr * sx * g->shift;
                }
                if (reserveMissing)
                {
                    for (int k = 0; k < 4; ++k)
                        Put(v + used + k, 0, 0, c[0], 0, 0);
                    used += 4;
                }
                continue;
            }
            float qx[4], qy[4];
            if (!turned)
            {
                // With the pen at 10, offset 1, width 8, scale 2 and pad 0.5 the quad goes from
                // 11.5 to 28.5; the pad is in screen pixels and is not scaled.
                const float left = penX + g->offset * sx - p, top = penY - p;
                const float right = penX + g->offset * sx + p + g->width * sx, bottom = penY + p + g->height * sy;
                qx[0] = left, qy[0] = top;
                qx[1] = right, qy[1] = top;
                qx[2] = right, qy[2] = bottom;
                qx[3] = left, qy[3] = bottom;
                penX += g->shift * sx;
            }
            else
            {
                const float cs = cr * sx, ss = sr * sx;
                const float ox = penX + cs * g->offset, oy = penY - ss * g->offset;
                const float w = g->width * sx, h = g->height * sy;
                qx[0] = ox - p, qy[0] = oy - p;
                qx[1] = ox + w * cr - p, qy[1] = oy - w * sr - p;
                qx[2] = ox + w * cr + h * sr + p, qy[2] = oy - w * sr + h * cr + p;
                qx[3] = ox + h * sr + p, qy[3] = oy + h * cr + p;
                penX += cs * g->shift;
                penY -= ss * g->shift;
            }
            // The pad widens the texture rectangle too: a page at 100, x of 20, width 8 and pad
            // 0.5 give 119.5 to 128.5 texels, 9 in all, as wide as the quad at scale 1.
            const float uL = (px + g->x - uvPad) * iw, vT = (py + g->y - uvPad) * ih;
            const float uR = (px + g->x + g->width + uvPad) * iw, vB = (py + g->y + g->height + uvPad) * ih;
            BatchVertex* q = v + used;
            Put(q + 0, qx[0], qy[0], c[0], uL, vT);
            Put(q + 1, qx[1], qy[1], c[1], uR, vT);
            Put(q + 2, qx[2], qy[2], c[2], uR, vB);
            Put(q + 3, qx[3], qy[3], c[3], uL, vB);
            used += 4;
        }
        // Vertices reserved for skipped characters go back: 5 characters with 2 missing use 12 of
        // 20, and 8 return.
        if (used < 4 * count) Graphics::ReturnVerts(4 * count - used);
    }
}

void CFontZT::DrawText(float x, float y, const uint16_t* text, uint32_t colour, float alpha)
{
    if (m_sprite >= 0)
    {
        SpriteFont_Draw(*this, x, y, text, m_xscale, m_yscale, 0.0f, colour, colour, colour, colour, alpha, false);
        return;
    }
    DrawQuads(x, y, text, m_xscale, m_yscale, 0.0f, colour, alpha, true);
}

// The scales given here replace m_xscale and m_yscale; they are not multiplied with them.
void CFontZT::DrawTextTransformed(float x, float y, const uint16_t* text, float xscale, float yscale, float angle,
                                  uint32_t colour, float alpha)
{
    if (m_sprite >= 0)
    {
        SpriteFont_Draw(*this, x, y, text, xscale, yscale, angle, colour, colour, colour, colour, alpha, false);
        return;
    }
    DrawQuads(x, y, text, xscale, yscale, angle, colour, alpha, false);
}

// Spreads four corner colours over the whole line. Each glyph is drawn as soon as it is looked up,
// and CacheGlyph flushes before it reuses a cell, so this drawer needs no runs.
void CFontZT::DrawQuadsColour(float x, float y, const uint16_t* text, float sx, float sy, float angle, uint32_t c1,
                              uint32_t c2, uint32_t c3, uint32_t c4, float alpha, bool turned)
{
    if (m_sprite >= 0)
    {
        SpriteFont_Draw(*this, x, y, text, sx, sy, angle, c1, c2, c3, c4, alpha, true);
        return;
    }
    if (text == nullptr || *text == 0) return;
    // A text whose glyphs all have no advance is coloured from its left colours.
    const int total = TextWidth(text);
    const double inverse = total != 0 ? 1.0 / total : 0.0;
    const float r = turned ? angle * 0.017453292f : 0.0f;
    const float cr = std::cos(r), sr = std::sin(r);
    // The page-less sheet (a stream or cached font) is drawn unscaled unless turned.
    const bool page = m_page != nullptr;
    const float gx = page || turned ? sx : 1.0f, gy = page || turned ? sy : 1.0f;
    float penX = x, penY = y;
    int u = 0;
    for (; *text != 0; ++text)
    {
        if (*text == 9 && m_tabStop > 0)
        {
            // As the plain drawer: whole pixels of the frame unturned, along the line turned.
            const float along = turned ? (penX - x) * cr - (penY - y) * sr : penX;
            const float step = TabStop(along) - along;
            penX += cr * step;
            penY -= sr * step;
            // u counts unscaled font units as total does, so the screen step is divided by the
            // scale: 24 at scale 2 adds 12.
            u += gx != 0 ? (int)std::lround(step / gx) : 0;
            continue;
        }
        const SFontGlyph* g = FindGlyph(*text);
        if (g == nullptr) continue;
        // Neighbours share the colour at their border: with shifts of 10 and 30 the second glyph
        // runs from 0.25 to 1 of the way from c1 to c2 on top, and from c4 to c3 below.
        const uint32_t tl = ColourMerge(c1, c2, u * inverse), tr = ColourMerge(c1, c2, (u + g->shift) * inverse);
        const uint32_t br = ColourMerge(c4, c3, (u + g->shift) * inverse), bl = ColourMerge(c4, c3, u * inverse);
        const float ox = penX + cr * g->offset * gx, oy = penY - sr * g->offset * gx;
        if (page)
            GR_TexturePage_DrawGeneral(const_cast<TexturePageEntry*>(m_page), g->x, g->y, g->width, g->height, ox,
                                       oy, gx, gy, r, tl, tr, br, bl, alpha);
        else if (g->x != -1 || g->y != -1)
            GR_Texture_DrawGeneral(m_textureId, g->x, g->y, g->width, g->height, ox, oy, gx, gy, r, tl, tr, br, bl,
                                   alpha);
        u += g->shift;
        penX += cr * g->shift * gx;
        penY -= sr * g->shift * gx;
    }
}

void CFontZT::DrawTextColour(float x, float y, const uint16_t* text, uint32_t c1, uint32_t c2, uint32_t c3,
                             uint32_t c4, float alpha)
{
    DrawQuadsColour(x, y, text, m_xscale, m_yscale, 0.0f, c1, c2, c3, c4, alpha, false);
}

void CFontZT::DrawTextTransformedColour(float x, float y, const uint16_t* text, float xscale, float yscale,
                                        float angle, uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4,
                                        float alpha)
{
    // turned is true even at an angle of 0, so the scales also apply to a font without a page.
    DrawQuadsColour(x, y, text, xscale, yscale, angle, c1, c2, c3, c4, alpha, true);
}
