// Fonts from font files: every character of the face gets its metrics when
// the font is made; glyph images are rendered on first use into cells of one
// 512 x 512 texture, the glyph cache, whose cells are reused first in, first
// out by assignment.
#include "Font/Font_Main.h"
#include "Font/Font_Table.h"
#include "Host/Font/Font.h"
#include "Platform/Platform_Console.h"
#include "Platform/Platform_File.h"
#include "Platform/Platform_Memory.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <climits>
#include <cstring>
#include <string>

namespace
{
constexpr int kCacheSize = 512, kGap = 2;
constexpr uint32_t kEmptyPixel = 0x00FFFFFFu; // white, transparent

FT_Library g_library = nullptr;

// 26.6 to whole pixels, rounding up.
inline long Ceil64(long v)
{
    // Adding 63 before the shift makes part of a pixel count as a whole one: 64 gives 1 and 65
    // gives 2. The shift rounds down, so -65 gives -1.
    return (v + 63) >> 6;
}
inline int16_t Narrow(long v)
{
    return (int16_t)std::clamp<long>(v, INT16_MIN, INT16_MAX);
}

// The font file's bytes: the save area, then the bundle, then an installed
// face of that family name. The block is the loader's, handed over whole.
uint8_t* ReadFontFile(const char* name, bool bold, bool italic, size_t* size)
{
    *size = 0;
    if (name == nullptr || name[0] == 0) return nullptr;
    if (File_ExistsSave(name)) return File_LoadFromSave(name, size);
    if (File_ExistsBundle(name)) return File_LoadFromBundle(name, size);
    std::string path;
    if (host::FindInstalledFontFile(name, bold, italic, &path)) return File_LoadWhole(path.c_str(), size);
    return nullptr;
}
} // namespace

// OpenFreeTypeFace calls this on demand. A repeated call returns true at once, and after a failure
// g_library is null again, so the next font tries afresh.
bool Font_InitFreeType()
{
    if (g_library != nullptr) return true;
    const FT_Error e = FT_Init_FreeType(&g_library);
    if (e != 0)
    {
        g_library = nullptr;
        DebugConsole->Output("Error while initialising FreeType %d\n", (int)e);
        return false;
    }
    return true;
}

void Font_DoneFreeType()
{
    // FT_Done_FreeType also destroys the faces still open in the library, so each font has to run
    // CloseFace before this; a later FT_Done_Face would get a dead pointer.
    if (g_library != nullptr) FT_Done_FreeType(g_library);
    g_library = nullptr;
}

CFontZT::CFontZT(const char* name, int size, bool bold, bool italic, int first, int last)
{
    m_name = Font_CopyName(name);
    m_size = size;
    m_bold = bold ? 1 : 0;
    m_italic = italic ? 1 : 0;
    m_first = std::max(first, 0);
    m_last = std::min(last, 255);
    m_charset = 0;
    m_antialias = 3;
    LoadFreeType();
}

void CFontZT::LoadFreeType()
{
    // A face and page of an earlier load go first: the face reads the bytes.
    CloseFace();
    FreeTexture();
    ReleaseFileData();
    m_fileData.reset(ReadFontFile(m_name, m_bold != 0, m_italic != 0, &m_fileSize));
    if (m_fileData == nullptr)
    {
        m_fileSize = 0;
        DebugConsole->Output("FreeType :: unable to find font file %s\n", m_name != nullptr ? m_name : "");
        return;
    }
    OpenFreeTypeFace();
}

bool CFontZT::LoadFreeTypeBytes(const uint8_t* data, size_t size, int pixels)
{
    m_size = pixels;
    CloseFace();
    FreeTexture();
    ReleaseFileData();
    if (data == nullptr || size == 0 || size > MemoryManager::kMaxBlock) return false;
    // The caller may free data after the call, while the face goes on reading m_fileData, so the
    // font keeps a copy.
    m_fileData.reset(static_cast<uint8_t*>(ZK_ALLOC_NOCLEAR(size)));
    std::memcpy(m_fileData.get(), data, size);
    m_fileSize = size;
    OpenFreeTypeFace();
    // Each failure path of OpenFreeTypeFace releases the file data, so bytes still held mean that
    // the face opened.
    return m_fileData != nullptr;
}

// Needs the bytes in m_fileData and the earlier face closed, because InitGlyphCache overwrites
// m_cache.face. The new face belongs to this function until that call takes it over; that is why
// the failure paths close it here and not through CloseFace.
void CFontZT::OpenFreeTypeFace()
{
    if (g_library == nullptr && !Font_InitFreeType())
    {
        ReleaseFileData();
        return;
    }
    FT_Face face = nullptr;
    FT_Error e = FT_New_Memory_Face(g_library, m_fileData.get(), (FT_Long)m_fileSize, 0, &face);
    if (e != 0)
    {
        DebugConsole->Output("FreeType :: error = %08x(%d) :: Unable to open font file %s\n", (unsigned)e,
                             (int)e, m_name != nullptr ? m_name : "");
        ReleaseFileData();
        return;
    }
    // A width of 0 follows the height and a resolution of 0 means 72 dpi, where a point is a
    // pixel: size 12 is passed as 768 and gives 12 pixels per em.
    e = FT_Set_Char_Size(face, 0, (FT_F26Dot6)m_size * 64, 0, 0);
    if (e != 0)
        DebugConsole->Output("FreeType :: error = %08x(%d) :: Unable to set font pixel size\n", (unsigned)e, (int)e);
    else if ((e = FT_Select_Charmap(face, FT_ENCODING_UNICODE)) != 0)
        DebugConsole->Output("FreeType :: error = %08x(%d) :: Unable to select unicode font character map\n",
                             (unsigned)e, (int)e);
    if (e != 0)
    {
        FT_Done_Face(face);
        ReleaseFileData();
        return;
    }

    FT_UInt index = 0;
    size_t count = 0;
    for (FT_ULong c = FT_Get_First_Char(face, &index); index != 0; c = FT_Get_Next_Char(face, c, &index))
        ++count;
    m_ownGlyphs.clear();
    m_ownGlyphs.reserve(count + 1);
    // A space of its own first: it has no cell and is never rendered.
    SFontGlyph space{32, 0, 0, 0, 0, 0, 0};
    if (FT_Load_Glyph(face, FT_Get_Char_Index(face, 32), FT_LOAD_DEFAULT) == 0)
        space.shift = Narrow(Ceil64(face->glyph->metrics.horiAdvance));
    // The face normally lists code 32 too, and that glyph is added later. UseOwnGlyphs sorts
    // stably and BuildIndex lets the first of a code win, so lookups get this one, whose x and y
    // of 0 keep FindGlyph from rendering it.
    m_ownGlyphs.push_back(space);
    const long ascender = face->size->metrics.ascender;
    for (FT_ULong c = FT_Get_First_Char(face, &index); index != 0; c = FT_Get_Next_Char(face, c, &index))
    {
        // The pair x = y = -1 means no cell yet; FindGlyph tests it. A glyph that fails to load
        // stays in the list with metrics of 0.
        SFontGlyph g{(uint16_t)c, -1, -1, 0, 0, 0, 0};
        if (FT_Load_Glyph(face, index, FT_LOAD_DEFAULT) == 0)
        {
            const FT_Glyph_Metrics& m = face->glyph->metrics;
            g.width = Narrow(Ceil64(m.width));
            // Height runs from the top of the line, not of the image, down to the image's bottom.
            // With an ascender of 640, a bearing of 448 and a height of 576 it is 768 / 64 = 12
            // pixels, 3 of them empty rows above.
            g.height = Narrow(Ceil64(ascender - m.horiBearingY + m.height));
            g.shift = Narrow(Ceil64(m.horiAdvance));
            g.offset = Narrow(Ceil64(m.horiBearingX));
        }
        m_ownGlyphs.push_back(g);
    }
    UseOwnGlyphs();
    InitGlyphCache(kCacheSize, kCacheSize, face);
    m_textureId = m_cache.textureId;
    m_maxHeight = (int)Ceil64(face->size->metrics.height);
    // DrawQuads widens the texture rectangle only for fonts with a page, so a pad here would
    // stretch the image over a larger quad.
    m_pad = 0.0f;
}

void CFontZT::InitGlyphCache(int width, int height, FT_FaceRec_* face)
{
    GlyphCache& c = m_cache;
    ClearCacheCells();
    c.face = face;
    c.cellWidth = (int)Ceil64(face->size->metrics.max_advance);
    c.cellHeight = (int)Ceil64(face->size->metrics.height);
    // A face too large for one cell of the page gets a larger page (up to the
    // largest texture), so that every glyph of it can still be drawn.
    const int largest = Graphics::GetMaxTextureSize();
    while (width - 2 * kGap < c.cellWidth && width < largest)
        width *= 2;
    while (height - 2 * kGap < c.cellHeight && height < largest)
        height *= 2;
    c.textureWidth = width;
    c.textureHeight = height;
    c.gapX = c.gapY = kGap;
    c.textureId = GR_Texture_Create(width, height, false);
    c.texture = GR_Texture_Get(c.textureId);
    if (c.texture != nullptr && c.texture->pixels != nullptr)
    {
        uint32_t* p = reinterpret_cast<uint32_t*>(c.texture->pixels);
        std::fill(p, p + (size_t)c.texture->Width() * c.texture->Height(), kEmptyPixel);
        Graphics::UploadTextureRegion(c.texture, 0, 0, width, height);
    }
    m_cacheAscender = (int)face->size->metrics.ascender;
    // A cell as large as the page (or of no size) leaves the cache without cells.
    if (c.cellWidth <= 0 || c.cellHeight <= 0 || c.cellWidth > width - 2 * kGap ||
        c.cellHeight > height - 2 * kGap)
        return;
    // For a cell of 20 x 30 on the 512 page: 508 / 32 = 15 rows of 508 / 22 = 23 cells, 345 in
    // all.
    const int count = ((height - 4) / (c.cellHeight + kGap)) * ((width - 4) / (c.cellWidth + kGap));
    // Sized once before the links are made: the cells point at each other, and growth would move
    // them.
    c.cells.resize((size_t)count);
    int x = kGap, y = kGap;
    for (int i = 0; i < count; ++i)
    {
        Cell& cell = c.cells[(size_t)i];
        cell = Cell{i + 1 < count ? &c.cells[(size_t)i + 1] : nullptr, i > 0 ? &c.cells[(size_t)i - 1] : nullptr,
                    nullptr, x, y};
        x += c.cellWidth + kGap;
        if (width - c.cellWidth < x)
        {
            x = kGap;
            y += c.cellHeight + kGap;
        }
    }
    c.cellCount = count;
    // The count can be 0: a cell 507 wide passes the test above, but 508 / 509 is 0. CacheGlyph
    // then finds no tail.
    c.head = count > 0 ? &c.cells.front() : nullptr;
    c.tail = count > 0 ? &c.cells.back() : nullptr;
}

// Gives the glyph the tail cell, moves that cell to the head and renders the image. A later hit
// does not move the cell, so age counts from assignment. The glyph must not hold a cell already,
// or two cells would point at it.
CFontZT::Cell* CFontZT::CacheGlyph(SFontGlyph* glyph)
{
    GlyphCache& c = m_cache;
    Cell* cell = c.tail;
    if (cell == nullptr || c.face == nullptr) return nullptr;
    // With a single cell, head and tail are the same and there is no previous cell to become the
    // tail.
    if (cell != c.head)
    {
        c.tail = cell->prev;
        c.tail->next = nullptr;
        cell->prev = nullptr;
        cell->next = c.head;
        c.head->prev = cell;
        c.head = cell;
    }
    if (cell->glyph != nullptr)
    {
        // Quads already batched show the old image: draw them before it goes.
        GraphicsFlush();
        cell->glyph->x = cell->glyph->y = -1;
    }
    cell->glyph = glyph;
    glyph->x = (int16_t)cell->x;
    glyph->y = (int16_t)cell->y;

    PlatformTexture* t = c.texture;
    if (t == nullptr || t->pixels == nullptr) return cell;
    const int pageW = t->Width(), pageH = t->Height();
    // The cell clipped to the page; every pixel written lies inside both.
    const int right = std::min(cell->x + c.cellWidth, pageW), bottom = std::min(cell->y + c.cellHeight, pageH);
    uint32_t* pixels = reinterpret_cast<uint32_t*>(t->pixels);
    for (int y = cell->y; y < bottom; ++y)
        std::fill(pixels + (size_t)y * pageW + cell->x, pixels + (size_t)y * pageW + right, kEmptyPixel);

    FT_Face face = c.face;
    // On a failure, or with a bitmap that is not 8-bit gray, the cell stays transparent but still
    // belongs to the glyph, so rendering is not tried again while the glyph keeps it.
    if (FT_Load_Glyph(face, FT_Get_Char_Index(face, glyph->code), FT_LOAD_DEFAULT) == 0 &&
        FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL) == 0 &&
        face->glyph->bitmap.pixel_mode == FT_PIXEL_MODE_GRAY)
    {
        const FT_Bitmap& b = face->glyph->bitmap;
        // Empty rows above the image, as counted in the glyph's height: 640 - 448 = 192 puts the
        // image 3 rows down.
        const int top = cell->y + (int)Ceil64(m_cacheAscender - face->glyph->metrics.horiBearingY);
        const int rows = (int)b.rows, cols = (int)b.width;
        for (int r = 0; r < rows; ++r)
        {
            const int y = top + r;
            if (y < cell->y || y >= bottom) continue;
            const unsigned char* src =
                b.pitch >= 0 ? b.buffer + (size_t)r * b.pitch : b.buffer + (size_t)(rows - 1 - r) * -b.pitch;
            const int n = std::min(cols, right - cell->x);
            for (int k = 0; k < n; ++k)
                pixels[(size_t)y * pageW + cell->x + k] = kEmptyPixel | (uint32_t)src[k] << 24;
        }
    }
    Graphics::UploadTextureRegion(t, cell->x, cell->y, c.cellWidth, c.cellHeight);
    return cell;
}

void CFontZT::ClearCacheCells()
{
    // The cells point into m_ownGlyphs; once that is empty the pointers are stale and must not be
    // written through.
    for (Cell& cell : m_cache.cells)
        if (cell.glyph != nullptr && !m_ownGlyphs.empty()) cell.glyph->x = cell.glyph->y = -1;
    m_cache.cells.clear();
    m_cache.head = m_cache.tail = nullptr;
    m_cache.cellCount = 0;
}

// Has to run before the glyph list is emptied and before the file data is released: clearing the
// cells writes to the one, and the face reads the other. The texture stays for FreeTexture.
void CFontZT::CloseFace()
{
    ClearCacheCells();
    if (m_cache.face != nullptr) FT_Done_Face(m_cache.face);
    m_cache.face = nullptr;
}
