/*
 * Keeps a table of textures addressed by index and turns requests to draw whole textures, parts,
 * tiles and texture pages into vertices for the graphics batch. Loaders get a platform texture,
 * take a slot and fill it; freed slots are used again, so a serial number tells one occupant from
 * the next. Drawers check the id, lay out the corners, turn them about the position where an angle
 * is given, and emit quads. Page handles copy an entry and remember the texture's serial, so a
 * handle that outlives its texture resolves to an entry the drawers refuse.
 */
#include "Graphics/Graphics_Texture.h"
#include "Graphics/Graphics_Bitmap32.h"
#include "Graphics/Graphics_D3D.h"
#include "Graphics/Graphics_Draw.h"
#include "Platform/Platform_Memory.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <unordered_map>
#include <vector>

namespace
{
constexpr const char* kTag = "Files/Graphics/Graphics_Texture";
// The stride has to match what Vertex fills in: x, y, z, colour, u and v at four bytes each.
constexpr int kFan = 6, kStride = 24;
// The page tiler never asks the batch for more than this many vertices at once.
constexpr int kMaxTileVertices = 65536;
// More tiles than this in one call are refused: no target shows them.
constexpr double kMaxTiles = 1 << 24;

// Entries are allocated one by one, so a TextureEntry pointer survives the growth of this array.
// Slots are never removed before GR_Texture_ClearTable.
TextureEntry** g_textures = nullptr;
int g_textureCount = 0;

// A live page handle: who holds it, what it named and the texture it drew then.
struct PageHandle
{
    const void* holder;
    const TexturePageEntry* source; // only a key: never read after it was copied
    // A copy from the latest request for the handle, usable without touching the holder.
    TexturePageEntry entry;
    uint32_t textureSerial;
};
std::unordered_map<int, PageHandle> g_pages;                                  // live handles
// Ordered by holder first, so one holder's handles lie side by side for GR_TexturePage_Revoke.
std::map<std::pair<uintptr_t, uintptr_t>, int> g_pageHandles; // (holder, entry) addresses -> handle
int g_nextPageHandle = kTexturePageHandleBase;
// 0 is kept free to mean no live texture; Fill steps over it on wrap.
uint32_t g_textureSerial = 0;

float Inverse(int size)
{
    return size > 0 ? 1.0f / (float)size : 0.0f;
}

TextureEntry* Valid(int id)
{
    // A valid entry can still hold a null texture, because some loaders fill a slot even when they
    // got none.
    if (id < 0 || id >= g_textureCount) return nullptr;
    TextureEntry* e = g_textures[id];
    return e->used ? e : nullptr;
}

// width and height are the image's size, the other pair the size of the texture that holds it. An
// image 100 wide in a texture 128 wide gets the inverse 1 / 128, so its right edge lies at u
// 0.78125.
void Fill(int id, PlatformTexture* t, int width, int height, int textureWidth, int textureHeight)
{
    TextureEntry* e = g_textures[id];
    e->texture = t;
    e->width = (int16_t)width;
    e->height = (int16_t)height;
    e->inverseWidth = Inverse(textureWidth);
    e->inverseHeight = Inverse(textureHeight);
    e->used = 1;
    if (++g_textureSerial == 0) ++g_textureSerial;
    e->serial = g_textureSerial;
}

// 0.5 gives 127 here and 128 in AlphaRounded. Values below 0 and NaN give 0, since NaN fails the
// test for at least 0; values above 1 give 255.
uint8_t AlphaTruncated(float alpha)
{
    const float a = alpha * 255.0f;
    return (uint8_t)(a > 255.0f ? 255 : !(a >= 0.0f) ? 0 : (int)a);
}

uint8_t AlphaRounded(float alpha)
{
    const float a = alpha * 255.0f;
    return (uint8_t)(a > 255.0f ? 255 : !(a >= 0.0f) ? 0 : std::lround(a));
}

// The corner ids ride in bits 16 and 0 of the colour: TL (0, 0), TR (0, 1),
// BR (1, 0), BL (1, 1).
void Corners(uint32_t tl, uint32_t tr, uint32_t br, uint32_t bl, bool ids, uint32_t out[4])
{
    out[0] = tl, out[1] = tr, out[2] = br, out[3] = bl;
    if (!ids || !DrawState.cornerIds) return;
    static const uint32_t kBits[4] = {0x00000, 0x00001, 0x10000, 0x10001};
    for (int i = 0; i < 4; ++i)
        out[i] = (out[i] & ~0x10001u) | kBits[i];
}

// Local corners TL, TR, BR, BL turned by the angle about (x, y) into px/py.
void Place(const float lx[4], const float ly[4], float x, float y, float angle, float threshold, float px[4],
           float py[4])
{
    if (std::fabs(angle) < threshold)
    {
        for (int i = 0; i < 4; ++i)
            px[i] = x + lx[i], py[i] = y + ly[i];
        return;
    }
    const float s = std::sin(angle), c = std::cos(angle);
    for (int i = 0; i < 4; ++i)
    {
        // A quarter turn takes the local point (10, 0) to (x, y - 10), so on a y-down screen
        // positive angles turn anticlockwise.
        px[i] = x + lx[i] * c + ly[i] * s;
        py[i] = y - lx[i] * s + ly[i] * c;
    }
}

inline void Vertex(BatchVertex* v, float x, float y, uint32_t colour, float u, float w)
{
    v->x = x;
    v->y = y;
    v->z = DrawState.depth;
    v->colour = colour;
    v->u = u;
    v->v = w;
}

// One quad from corners TL, TR, BR, BL with their colours and the texture
// rectangle, drawn as a triangle fan of its own.
void EmitFan(PlatformTexture* t, const float px[4], const float py[4], const uint32_t c[4], float u0,
             float v0, float u1, float v1)
{
    const float us[4] = {u0, u1, u1, u0}, vs[4] = {v0, v0, v1, v1};
    BatchVertex* v = static_cast<BatchVertex*>(Graphics::AllocVerts(kFan, t, kStride, 4));
    for (int k = 0; k < 4; ++k)
        Vertex(v + k, px[k], py[k], c[k], us[k], vs[k]);
}

// One quad from corners TL, TR, BR, BL with their colours and the texture
// rectangle, drawn as two triangles across the diagonal TL-BR
// (host::QUAD_DIAGONAL_02) or TR-BL (_13).
void EmitQuad(PlatformTexture* t, uint32_t diagonal, const float px[4], const float py[4],
              const uint32_t c[4], float u0, float v0, float u1, float v1)
{
    const float us[4] = {u0, u1, u1, u0}, vs[4] = {v0, v0, v1, v1};
    BatchVertex* v = static_cast<BatchVertex*>(Graphics::AllocQuads((int)diagonal, t, kStride, 1));
    for (int k = 0; k < 4; ++k)
        Vertex(v + k, px[k], py[k], c[k], us[k], vs[k]);
}

// Gives the corners in the order top left, top right, bottom right, bottom left, which Place keeps
// and both emitters rely on.
void Rect(float l, float t, float r, float b, float lx[4], float ly[4])
{
    lx[0] = l, ly[0] = t;
    lx[1] = r, ly[1] = t;
    lx[2] = r, ly[2] = b;
    lx[3] = l, ly[3] = b;
}

// The page entry and its texture's table entry, or null.
TextureEntry* PageTexture(TexturePageEntry* entry)
{
    return entry ? Valid(entry->texture) : nullptr;
}

// A stored target size of 0 is drawn (and kept) as 1.
void FixTargetSize(TexturePageEntry* e)
{
    if (e->targetWidth == 0) e->targetWidth = 1;
    if (e->targetHeight == 0) e->targetHeight = 1;
}

bool PageExt(TexturePageEntry* entry, float xOrigin, float yOrigin, float x, float y, float xScale,
             float yScale, float angle, uint32_t argb)
{
    TextureEntry* te = PageTexture(entry);
    if (te == nullptr) return false;
    TexturePageEntry& e = *entry;
    FixTargetSize(&e);
    // The kept pixels sit at targetX, targetY inside the untrimmed image. With origin 16, targetX
    // 4 and scale 2 the left edge falls 24 units left of the position.
    const float left = (xOrigin - e.targetX) * -xScale, top = (yOrigin - e.targetY) * -yScale;
    float lx[4], ly[4], px[4], py[4];
    Rect(left, top, left + xScale * e.targetWidth, top + yScale * e.targetHeight, lx, ly);
    Place(lx, ly, x, y, angle, 0.001f, px, py);
    uint32_t c[4];
    Corners(argb, argb, argb, argb, true, c);
    // Source pixels times the inverse size give texture coordinates: sourceX 64 and width 32 in a
    // 256 wide texture span 0.25 to 0.375.
    EmitQuad(te->texture, host::QUAD_DIAGONAL_02, px, py, c, e.sourceX * te->inverseWidth,
             e.sourceY * te->inverseHeight, (e.sourceX + e.sourceWidth) * te->inverseWidth,
             (e.sourceY + e.sourceHeight) * te->inverseHeight);
    return true;
}

// Steps shared by the two page part drawers: clips the part to the kept
// pixels, moving the position by the trimmed amount. False when nothing of
// the part is kept.
bool ClipPart(const TexturePageEntry& e, float& left, float& top, float& width, float& height, float& x,
              float& y, float xScale, float yScale, float s, float c, float* sx, float* sy, float* w,
              float* h)
{
    // The part is given in untrimmed coordinates. With targetX 8, left 2 and width 20, the first 6
    // columns hold no pixels: width drops to 14, sx is 0, and the upright position moves 6 right
    // at scale 1. For a turned part the shift follows its rotated axes.
    if (e.targetX > left)
    {
        const float d = e.targetX - left;
        width -= d;
        *sx = 0;
        x += std::trunc(d * c * xScale);
        y -= std::trunc(d * s * yScale);
    }
    else
        *sx = left - e.targetX;
    if (e.targetY > top)
    {
        const float d = e.targetY - top;
        height -= d;
        *sy = 0;
        x += std::trunc(d * s * xScale);
        y += std::trunc(d * c * yScale);
    }
    else
        *sy = top - e.targetY;
    *w = std::min(width, (float)e.targetWidth);
    *h = std::min(height, (float)e.targetHeight);
    // A part wholly before the kept area goes negative: targetX 8, left 0 and width 5 leave -3.
    return *w > 0 && *h > 0;
}
} // namespace

// ---- the table ----

int GR_Texture_AllocSlot()
{
    // The lowest free slot is handed out first. It counts as free until Fill marks it, so no
    // second slot may be taken before that.
    for (int i = 0; i < g_textureCount; ++i)
        if (!g_textures[i]->used) return i;
    g_textures = static_cast<TextureEntry**>(MemoryManager::ReAlloc(
        g_textures, sizeof(TextureEntry*) * (size_t)(g_textureCount + 1), kTag, __LINE__));
    g_textures[g_textureCount] =
        static_cast<TextureEntry*>(MemoryManager::Alloc(sizeof(TextureEntry), kTag, __LINE__, true));
    return g_textureCount++;
}

int GR_Texture_Create(int width, int height, bool renderTarget)
{
    PlatformTexture* t = Graphics::CreateTexture(width, height, 1, renderTarget ? 1 : 0, 6);
    if (t == nullptr) return -1;
    const int id = GR_Texture_AllocSlot();
    // The inverse sizes come from the texture's own width and height, which need not equal the
    // size asked for; the entry keeps the asked size.
    Fill(id, t, width, height, t->Width(), t->Height());
    return id;
}

// Takes a slot even when no texture results, so the id is never -1: GR_Texture_Exists then says
// true while GR_Texture_Get gives null.
int GR_Texture_CreateFromMemory(const void* data, int size)
{
    TextureImageInfo info{};
    PlatformTexture* t = Graphics::CreateTextureFromMemory(data, size, &info, 6);
    const int id = GR_Texture_AllocSlot();
    Fill(id, t, info.width, info.height, info.width, info.height);
    return id;
}

// The table now owns the texture: GR_Texture_Free releases it. The size given has to be the
// texture's real size, since the inverses come from it.
int GR_Texture_AddPlatformTexture(PlatformTexture* texture, int width, int height)
{
    const int id = GR_Texture_AllocSlot();
    Fill(id, texture, width, height, width, height);
    return id;
}

int GR_Texture_CreateFromImage(int width, int height, const void* data, int size)
{
    TextureImageInfo info{};
    PlatformTexture* t;
    // A size of exactly four bytes per pixel marks raw pixels, such as 1024 bytes for 16 by 16;
    // anything else goes to the image loader. The product is taken in 64 bits, so large dimensions
    // do not wrap an int.
    if (width > 0 && height > 0 && (int64_t)size == (int64_t)width * height * 4)
        t = Graphics::CreateTextureFromPixels(static_cast<const uint32_t*>(data), width, height, &info);
    else
        t = Graphics::CreateTextureFromMemory(data, size, &info, 6);
    const int id = GR_Texture_AllocSlot();
    Fill(id, t, width, height, info.width, info.height);
    return id;
}

int GR_Texture_CreateFromChunk(const void* data, uint32_t size, int, int)
{
    TextureImageInfo info{};
    // The loader takes an int, so a larger size is capped instead of turning negative. Null data
    // still takes a slot, with no texture in it.
    const int bytes = size > (uint32_t)INT32_MAX ? INT32_MAX : (int)size;
    PlatformTexture* t = data ? Graphics::CreateTextureFromMemory(data, bytes, &info, 6) : nullptr;
    const int id = GR_Texture_AllocSlot();
    Fill(id, t, info.width, info.height, info.width, info.height);
    return id;
}

int GR_Texture_CreateFromBitmap32(const CBitmap32* bitmap)
{
    if (bitmap == nullptr) return -1;
    const int w = bitmap->GetWidth(), h = bitmap->GetHeight();
    return GR_Texture_CreateFromImage(w, h, bitmap->Pixels(), w * h * 4);
}

int GR_Texture_CreateFromTBitmap(TBitmap* bitmap, bool removeBack, bool smooth)
{
    if (bitmap == nullptr) return -1;
    CBitmap32 image(bitmap, removeBack, smooth);
    const int w = image.GetWidth(), h = image.GetHeight();
    return GR_Texture_CreateFromImage(w, h, image.Pixels(), w * h * 4);
}

int GR_Texture_CreateFromAlphaMap(int width, int height, const uint8_t* alpha)
{
    if (alpha == nullptr || width <= 0 || height <= 0) return -1;
    std::vector<uint32_t> pixels((size_t)width * height);
    // Each pixel is white with the map's value as alpha: 0x80 gives 0x80FFFFFF. The sum can't
    // carry, as the low 24 bits are zero in the shifted value.
    for (size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = 0x00FFFFFFu + ((uint32_t)alpha[i] << 24);
    const int id = GR_Texture_Create(width, height, false);
    if (id < 0) return -1;
    if (!Graphics::UploadTexture(GR_Texture_Get(id), 0, width, height, pixels.data()))
    {
        GR_Texture_Free(id);
        return -1;
    }
    return id;
}

void GR_Texture_Upload(int id, const void* pixels)
{
    TextureEntry* e = Valid(id);
    if (e == nullptr || e->texture == nullptr) return;
    // No length is passed: pixels has to cover the entry's full width by height.
    Graphics::UploadTexture(e->texture, 0, e->width, e->height, pixels);
}

// Releases the platform texture and opens the slot for reuse. A slot already free is returned
// unchanged; null means the id is out of range.
TextureEntry* GR_Texture_Free(int id)
{
    if (id < 0 || id >= g_textureCount) return nullptr;
    TextureEntry* e = g_textures[id];
    if (!e->used) return e;
    Graphics::FreeTexture(e->texture);
    e->texture = nullptr;
    e->used = 0;
    return e;
}

bool GR_Texture_Exists(int id)
{
    return Valid(id) != nullptr;
}

TextureEntry* GR_Texture_Entry(int id)
{
    return Valid(id);
}

PlatformTexture* GR_Texture_Get(int id)
{
    TextureEntry* e = Valid(id);
    return e ? e->texture : nullptr;
}

uint32_t GR_Texture_Serial(int id)
{
    TextureEntry* e = Valid(id);
    return e ? e->serial : 0;
}

// Guards a remembered id against slot reuse: if slot 5 was filled with serial 12, freed and filled
// again with serial 13, a holder of (5, 12) gets null and not the newer image.
PlatformTexture* GR_Texture_GetIfSame(int id, uint32_t serial)
{
    TextureEntry* e = Valid(id);
    return e && e->serial == serial ? e->texture : nullptr;
}

// The share of the texture the image covers, not a pixel count: 100 pixels in a 128 wide texture
// give 0.78125. An unknown id gives 1.
float GR_Texture_GetWidth(int id)
{
    TextureEntry* e = Valid(id);
    return e ? e->width * e->inverseWidth : 1.0f;
}

float GR_Texture_GetHeight(int id)
{
    TextureEntry* e = Valid(id);
    return e ? e->height * e->inverseHeight : 1.0f;
}

// Textures live in the driver's memory as soon as they are made: nothing to preload.
void GR_Texture_Preload(int) {}
void GR_Texture_SetPriority(int, int) {}

void GR_Texture_Bind(int id)
{
    Graphics::SetTexture(0, GR_Texture_Get(id));
}

// Drops the entries without releasing platform textures, so live ones have to be freed first, as
// GR_Texture_FreeAll does.
void GR_Texture_ClearTable()
{
    for (int i = 0; i < g_textureCount; ++i)
        MemoryManager::Free(g_textures[i]);
    MemoryManager::Free(g_textures);
    g_textures = nullptr;
    g_textureCount = 0;
    // Ids start from 0 again, so handles made for old ids must go.
    GR_TexturePage_ForgetHandles();
    // The white texture's id went with the table.
    g_Graphics.whiteTextureId = -1;
    g_Graphics.whiteTexture = nullptr;
}

void GR_Texture_FreeAll()
{
    for (int i = 0; i < g_textureCount; ++i)
        if (g_textures[i]->used) GR_Texture_Free(i);
    GR_Texture_ClearTable();
    // The table is empty by now, so when the surfaces free their texture ids GR_Texture_Free finds
    // them out of range and does nothing.
    if (g_GraphicsHooks.freeAllSurfaces) g_GraphicsHooks.freeAllSurfaces();
}

void GR_Texture_Shutdown()
{
    GR_Texture_FreeAll();
}

void GR_Texture_Flush() {}

// Counts slots, free ones included; valid ids lie below it.
int GR_Texture_Count()
{
    return g_textureCount;
}

// ---- texture-page handles ----

int GR_TexturePage_Handle(const TexturePageEntry* entry, const void* holder)
{
    // Returns the same number for the same holder and entry while the handle lives, and refreshes
    // the stored copy on each call.
    if (entry == nullptr) return -1;
    if (holder == nullptr) holder = entry;
    const auto key = std::make_pair((uintptr_t)holder, (uintptr_t)entry);
    auto found = g_pageHandles.find(key);
    int handle;
    if (found != g_pageHandles.end())
        handle = found->second;
    else
    {
        // Numbers are not reused while any is live; past the top they start again.
        do
        {
            handle = g_nextPageHandle;
            g_nextPageHandle = g_nextPageHandle == INT32_MAX ? kTexturePageHandleBase : g_nextPageHandle + 1;
        } while (g_pages.count(handle) != 0);
        g_pageHandles.emplace(key, handle);
    }
    // The holder is alive and holds the entry: take its values as they are now.
    g_pages[handle] = PageHandle{holder, entry, *entry, GR_Texture_Serial(entry->texture)};
    return handle;
}

bool GR_TexturePage_FromHandle(int handle, TexturePageEntry* out)
{
    auto found = g_pages.find(handle);
    if (found == g_pages.end()) return false;
    const PageHandle& h = found->second;
    *out = h.entry;
    // A changed serial means the texture was freed or replaced since the copy. 0 is tested as well
    // because two missing textures would compare equal. With -1 the page drawers refuse the entry.
    if (GR_Texture_Serial(h.entry.texture) != h.textureSerial || h.textureSerial == 0) out->texture = -1;
    return true;
}

// Handles are keyed by address, so they have to be revoked before the holder's memory can be used
// for something else.
void GR_TexturePage_Revoke(const void* holder)
{
    if (holder == nullptr || g_pageHandles.empty()) return;
    auto it = g_pageHandles.lower_bound(std::make_pair((uintptr_t)holder, (uintptr_t)0));
    while (it != g_pageHandles.end() && it->first.first == (uintptr_t)holder)
    {
        g_pages.erase(it->second);
        it = g_pageHandles.erase(it);
    }
}

void GR_TexturePage_ForgetHandles()
{
    g_pages.clear();
    g_pageHandles.clear();
}

bool GR_TexturePage_Check(const TexturePageEntry* e)
{
    if (e == nullptr) return false;
    TextureEntry* te = Valid(e->texture);
    // With no texture of known size there is nothing to check against, and the entry passes.
    if (te == nullptr || te->width <= 0 || te->height <= 0) return true;
    return e->sourceX >= 0 && e->sourceY >= 0 && e->sourceWidth >= 0 && e->sourceHeight >= 0 &&
           e->sourceX + e->sourceWidth <= te->width && e->sourceY + e->sourceHeight <= te->height;
}

// ---- quad drawers ----

bool GR_Texture_DrawQuad(PlatformTexture* texture, float x0, float y0, float x1, float y1, float x2, float y2,
                         float x3, float y3, float uLeft, float vTop, float uRight, float vBottom,
                         uint32_t tl, uint32_t tr, uint32_t br, uint32_t bl)
{
    // Takes a platform texture and finished colours; corner ids are not added here, so a caller
    // that wants them runs Corners first.
    const float px[4] = {x0, x1, x2, x3}, py[4] = {y0, y1, y2, y3};
    const uint32_t c[4] = {tl, tr, br, bl};
    EmitQuad(texture, host::QUAD_DIAGONAL_02, px, py, c, uLeft, vTop, uRight, vBottom);
    return true;
}

bool GR_Texture_Draw(int id, float x, float y)
{
    TextureEntry* e = Valid(id);
    if (e == nullptr) return false;
    float px[4], py[4];
    Rect(x, y, x + e->width, y + e->height, px, py);
    uint32_t c[4];
    const uint32_t white = ColourToARGB(0xFFFFFF, DrawState.alpha);
    Corners(white, white, white, white, true, c);
    EmitQuad(e->texture, host::QUAD_DIAGONAL_02, px, py, c, 0, 0, e->width * e->inverseWidth,
             e->height * e->inverseHeight);
    return true;
}

bool GR_Texture_DrawStretched(int id, float x, float y, float width, float height, uint32_t colour,
                              float alpha)
{
    TextureEntry* e = Valid(id);
    if (e == nullptr) return false;
    float px[4], py[4];
    Rect(x, y, x + width, y + height, px, py);
    const uint32_t a = ColourAlphaToARGB(colour, alpha), c[4] = {a, a, a, a};
    EmitFan(e->texture, px, py, c, 0, 0, e->width * e->inverseWidth, e->height * e->inverseHeight);
    return true;
}

bool GR_Texture_DrawExt(int id, float xOrigin, float yOrigin, float x, float y, float xScale, float yScale,
                        float angle, uint32_t colour, float alpha)
{
    TextureEntry* e = Valid(id);
    if (e == nullptr) return false;
    // An entry of zero size, as a load without a result can leave, is set to 8 by 8 in the table
    // itself; 0.125 makes its coordinates run from 0 to 1.
    if (e->width == 0 || e->height == 0)
    {
        e->width = e->height = 8;
        e->inverseWidth = e->inverseHeight = 0.125f;
    }
    const float left = -xOrigin * xScale, top = -yOrigin * yScale;
    float lx[4], ly[4], px[4], py[4];
    Rect(left, top, left + xScale * e->width, top + yScale * e->height, lx, ly);
    Place(lx, ly, x, y, angle, 0.001f, px, py);
    const uint32_t a = ColourAlphaToARGB(colour, alpha), c[4] = {a, a, a, a};
    EmitQuad(e->texture, host::QUAD_DIAGONAL_02, px, py, c, 0, 0, e->width * e->inverseWidth,
             e->height * e->inverseHeight);
    return true;
}

bool GR_Texture_DrawPart(int id, float left, float top, float width, float height, float x, float y,
                         float xScale, float yScale, float angle, uint32_t colour, float alpha)
{
    TextureEntry* e = Valid(id);
    if (e == nullptr) return false;
    float lx[4], ly[4], px[4], py[4];
    // (x, y) is both the part's top left corner and the point it turns about; left and top only
    // choose texels.
    Rect(0, 0, width * xScale, height * yScale, lx, ly);
    Place(lx, ly, x, y, angle, 0.001f, px, py);
    const uint32_t a = ColourAlphaToARGB(colour, alpha), c[4] = {a, a, a, a};
    EmitFan(e->texture, px, py, c, left * e->inverseWidth, top * e->inverseHeight,
            (left + width) * e->inverseWidth, (top + height) * e->inverseHeight);
    return true;
}

bool GR_Texture_DrawGeneral(int id, float left, float top, float width, float height, float x, float y,
                            float xScale, float yScale, float angle, uint32_t c1, uint32_t c2, uint32_t c3,
                            uint32_t c4, float alpha)
{
    TextureEntry* e = Valid(id);
    if (e == nullptr) return false;
    const float W = width * xScale, H = height * yScale;
    float lx[4], ly[4], px[4], py[4];
    // Same limit as the one given to Place, so the half-pixel shift of the top left applies only
    // to a quad that is really turned.
    if (std::fabs(angle) < 0.01f)
        Rect(0, 0, W, H, lx, ly);
    else
        Rect(-0.5f, -0.5f, W, H, lx, ly);
    Place(lx, ly, x, y, angle, 0.01f, px, py);
    const uint32_t a = AlphaTruncated(alpha);
    const uint32_t c[4] = {ColourToARGB(c1, a), ColourToARGB(c2, a), ColourToARGB(c3, a),
                           ColourToARGB(c4, a)};
    EmitFan(e->texture, px, py, c, left * e->inverseWidth, top * e->inverseHeight,
            (left + width) * e->inverseWidth, (top + height) * e->inverseHeight);
    return true;
}

bool GR_Texture_DrawTiled(int id, float xOrigin, float yOrigin, float x, float y, float xScale, float yScale,
                          bool hRepeat, bool vRepeat, float clipLeft, float clipTop, float clipWidth,
                          float clipHeight, uint32_t colour, float alpha)
{
    TextureEntry* e = Valid(id);
    if (e == nullptr) return false;
    const float fw = e->width * xScale, fh = e->height * yScale;
    // Negated comparisons refuse NaN too. The limits keep the later rounding of x and y within
    // long, which can be 32 bits.
    if (!std::isfinite(fw) || !std::isfinite(fh) || !(std::fabs(x) < 1e9f) || !(std::fabs(y) < 1e9f) ||
        fw > 1e9f || fh > 1e9f)
        return false;
    // Tiles step by whole pixels but keep their scaled size: 32 pixels at scale 1.1 are 35.2 wide
    // and step by 35.
    const int64_t A = (int64_t)fw, B = (int64_t)fh;
    if (A <= 0 || B <= 0) return false;
    const uint32_t a = ColourToARGB(colour, AlphaRounded(alpha)), c[4] = {a, a, a, a};
    const float left = -xOrigin * xScale, right = left + fw, top = -yOrigin * yScale, bottom = top + fh;
    // The clip rectangle is kept within what any target can show, and the
    // tile count within what a frame can hold.
    auto bound = [](float v) { return v >= -1e7f ? std::min(v, 1e7f) : -1e7f; };
    clipLeft = bound(clipLeft), clipTop = bound(clipTop);
    clipWidth = bound(clipWidth), clipHeight = bound(clipHeight);
    // Upper estimate of the tiles: a clip 640 wide with step 32 counts 22 columns. An axis without
    // repeat counts as 1.
    if ((hRepeat ? clipWidth / A + 2 : 1) * (vRepeat ? clipHeight / B + 2 : 1) > kMaxTiles) return false;
    // The first column and row start: one tile step before the clip edge at most.
    auto start = [](float position, int64_t step, bool repeat, float clip)
    {
        int64_t j = (int64_t)std::lround(position);
        if (!repeat) return j;
        // Moves the start to 0 or less by whole steps, then forward to the clip: position 100 with
        // step 32 becomes -28; for a clip at 200 it goes on 7 steps to 196, the last start before
        // the edge.
        j %= step;
        if (j > 0) j -= step;
        if (j + step < clip) j += step * (int64_t)std::ceil((clip - step - j) / (double)step);
        return j;
    };
    const int64_t j0 = start(x, A, hRepeat, clipLeft), k0 = start(y, B, vRepeat, clipTop);
    const float u1 = e->width * e->inverseWidth, v1 = e->height * e->inverseHeight;
    // Without repeat the equality holds once and the loop ends after one pass. Tiles at the clip
    // edges are drawn whole.
    for (int64_t j = j0; hRepeat ? j < clipLeft + clipWidth : j == j0; j += A)
        for (int64_t k = k0; vRepeat ? k < clipTop + clipHeight : k == k0; k += B)
        {
            float px[4], py[4];
            Rect((float)j + left, (float)k + top, (float)j + right, (float)k + bottom, px, py);
            EmitFan(e->texture, px, py, c, 0, 0, u1, v1);
        }
    return true;
}

bool GR_TexturePage_Draw(TexturePageEntry* entry, float x, float y)
{
    return PageExt(entry, 0, 0, x, y, 1, 1, 0, ColourToARGB(0xFFFFFF, DrawState.alpha));
}

bool GR_TexturePage_DrawPos(TexturePageEntry* entry, float x1, float y1, float x2, float y2, float x3,
                            float y3, float x4, float y4, uint32_t colour, float alpha)
{
    TextureEntry* te = PageTexture(entry);
    if (te == nullptr) return false;
    const TexturePageEntry& e = *entry;
    // The four points take the place of position, scale and trim offset: the whole source
    // rectangle is stretched over them.
    const float px[4] = {x1, x2, x3, x4}, py[4] = {y1, y2, y3, y4};
    const uint32_t a = ColourAlphaToARGB(colour, alpha);
    uint32_t c[4];
    Corners(a, a, a, a, true, c);
    EmitQuad(te->texture, host::QUAD_DIAGONAL_02, px, py, c, e.sourceX * te->inverseWidth,
             e.sourceY * te->inverseHeight, (e.sourceX + e.sourceWidth) * te->inverseWidth,
             (e.sourceY + e.sourceHeight) * te->inverseHeight);
    return true;
}

bool GR_TexturePage_DrawExt(TexturePageEntry* entry, float xOrigin, float yOrigin, float x, float y,
                            float xScale, float yScale, float angle, uint32_t colour, float alpha)
{
    return PageExt(entry, xOrigin, yOrigin, x, y, xScale, yScale, angle, ColourAlphaToARGB(colour, alpha));
}

bool GR_TexturePage_DrawPart(TexturePageEntry* entry, float left, float top, float width, float height,
                             float x, float y, float xScale, float yScale, float angle, uint32_t colour,
                             float alpha)
{
    TextureEntry* te = PageTexture(entry);
    if (te == nullptr) return false;
    const TexturePageEntry& e = *entry;
    if (e.targetWidth == 0 || e.targetHeight == 0) FixTargetSize(entry);
    // Same limit as in the call to Place, so ClipPart and Place agree on whether the part is
    // turned.
    const bool turned = std::fabs(angle) >= 0.001f;
    const float s = turned ? std::sin(angle) : 0.0f, c = turned ? std::cos(angle) : 1.0f;
    float sx, sy, w, h;
    // A part that lies wholly in the trimmed-away border has nothing to draw.
    if (!ClipPart(e, left, top, width, height, x, y, xScale, yScale, s, c, &sx, &sy, &w, &h)) return true;
    float lx[4], ly[4], px[4], py[4];
    Rect(0, 0, w * xScale, h * yScale, lx, ly);
    Place(lx, ly, x, y, angle, 0.001f, px, py);
    // Source pixels per target pixel: 32 stored for 64 shown gives 0.5, so an offset sx of 10
    // starts 5 texels into the source.
    const float kx = (float)e.sourceWidth / e.targetWidth, ky = (float)e.sourceHeight / e.targetHeight;
    const uint32_t a = ColourAlphaToARGB(colour, alpha);
    uint32_t cs[4];
    Corners(a, a, a, a, true, cs);
    EmitQuad(te->texture, host::QUAD_DIAGONAL_13, px, py, cs, (e.sourceX + kx * sx) * te->inverseWidth,
             (e.sourceY + ky * sy) * te->inverseHeight, (e.sourceX + kx * sx + kx * w) * te->inverseWidth,
             (e.sourceY + ky * sy + ky * h) * te->inverseHeight);
    return true;
}

bool GR_TexturePage_DrawGeneral(TexturePageEntry* entry, float left, float top, float width, float height,
                                float x, float y, float xScale, float yScale, float angle, uint32_t c1,
                                uint32_t c2, uint32_t c3, uint32_t c4, float alpha)
{
    TextureEntry* te = PageTexture(entry);
    if (te == nullptr) return false;
    const TexturePageEntry& e = *entry;
    const bool turned = std::fabs(angle) >= 0.01f;
    const float s = turned ? std::sin(angle) : 0.0f, c = turned ? std::cos(angle) : 1.0f;
    float sx, sy, w, h;
    if (!ClipPart(e, left, top, width, height, x, y, xScale, yScale, s, c, &sx, &sy, &w, &h)) return true;
    float lx[4], ly[4], px[4], py[4];
    Rect(0, 0, w * xScale, h * yScale, lx, ly);
    Place(lx, ly, x, y, angle, 0.01f, px, py);
    const uint32_t a = AlphaRounded(alpha);
    uint32_t cs[4];
    Corners(ColourToARGB(c1, a), ColourToARGB(c2, a), ColourToARGB(c3, a), ColourToARGB(c4, a), true, cs);
    return GR_Texture_DrawQuad(te->texture, px[0], py[0], px[1], py[1], px[2], py[2], px[3], py[3],
                               (e.sourceX + sx) * te->inverseWidth, (e.sourceY + sy) * te->inverseHeight,
                               (e.sourceX + sx + w) * te->inverseWidth,
                               (e.sourceY + sy + h) * te->inverseHeight, cs[0], cs[1], cs[2], cs[3]);
}

bool GR_TexturePage_DrawTiled(TexturePageEntry* entry, float xOrigin, float yOrigin, float x, float y,
                              float xScale, float yScale, bool hRepeat, bool vRepeat, float, float, float,
                              float, uint32_t colour, float alpha)
{
    if (xScale < 0.0001f || yScale < 0.0001f) return false;
    TextureEntry* te = PageTexture(entry);
    if (te == nullptr || te->texture == nullptr) return false;
    if (!hRepeat && !vRepeat)
        return PageExt(entry, xOrigin, yOrigin, x, y, xScale, yScale, 0, ColourAlphaToARGB(colour, alpha));
    TexturePageEntry& e = *entry;
    FixTargetSize(&e);
    // Tiles repeat at the untrimmed size, so a trimmed border still shows as a gap between the
    // drawn quads.
    const float tw = e.untrimmedWidth * xScale, th = e.untrimmedHeight * yScale;
    // Tiles under one pixel would need more vertices than any view can show.
    if (!(tw >= 1.0f) || !(th >= 1.0f) || !std::isfinite(tw) || !std::isfinite(th)) return false;
    const GraphicsGlobals& g = g_Graphics;
    double coveredW = tw, coveredH = th;
    if (hRepeat)
    {
        // The first tile starts up to two tiles before the view's left edge: with view x 0 and
        // tiles of 64, x 100 becomes -28 and x -10 becomes -74.
        x = std::fmod(x - g.viewX, tw) + g.viewX - tw;
        // The two extra tiles make up for that start: a 640 wide view with tiles of 64 gives 10 +
        // 2 = 12, which reaches the right edge even from -128.
        coveredW = (std::trunc((tw - 1 + g.viewWidth) / tw) + 2) * tw;
    }
    if (vRepeat)
    {
        y = std::fmod(y - g.viewY, th) + g.viewY - th;
        coveredH = (std::trunc((th - 1 + g.viewHeight) / th) + 2) * th;
    }
    if (!std::isfinite(x) || !std::isfinite(y) || !(coveredW >= 0) || !(coveredH >= 0) ||
        (coveredW / tw) * (coveredH / th) > kMaxTiles)
        return false;
    const int64_t n = hRepeat ? (int64_t)(coveredW / tw) : 1, m = vRepeat ? (int64_t)(coveredH / th) : 1;
    if (n <= 0 || m <= 0) return true;
    const float w = e.targetWidth * xScale, h = e.targetHeight * yScale;
    const float ox = x + e.targetX * xScale, oy = y + e.targetY * yScale;
    const float u0 = e.sourceX * te->inverseWidth, v0 = e.sourceY * te->inverseHeight;
    const float u1 = (e.sourceX + e.sourceWidth) * te->inverseWidth,
                v1 = (e.sourceY + e.sourceHeight) * te->inverseHeight;
    const uint32_t a = ColourAlphaToARGB(colour, alpha);
    uint32_t c[4];
    Corners(a, a, a, a, true, c);
    // Whole rows per allocation where a row fits, at least one tile at a time.
    const int64_t tilesPerAllocation = kMaxTileVertices / 4;
    const int64_t total = n * m;
    int64_t done = 0;
    while (done < total)
    {
        // With 12 tiles a row, 16384 / 12 allows 1365 rows, so one allocation holds 16380 tiles. A
        // row longer than 16384 is split, which works because t numbers tiles across allocations.
        int64_t count = total - done;
        if (count > tilesPerAllocation)
            count = n <= tilesPerAllocation ? (tilesPerAllocation / n) * n : tilesPerAllocation;
        // Corners BL, TL, TR, BR: the triangles (BL, TL, TR) and (TR, BR, BL).
        BatchVertex* v = static_cast<BatchVertex*>(
            Graphics::AllocQuads(host::QUAD_DIAGONAL_02, te->texture, kStride, (int)count));
        for (int64_t t = done; t < done + count; ++t, v += 4)
        {
            const int64_t i = t % n, r = t / n;
            // Positions come from the tile number, not from a running sum, so rounding does not
            // build up along a row.
            const float l = ox + i * tw, tp = oy + r * th, rt = l + w, b = tp + h;
            // c is indexed top left, top right, bottom right, bottom left, so the ids stay with
            // their corners although the vertices start at the bottom left.
            Vertex(v + 0, l, b, c[3], u0, v1);
            Vertex(v + 1, l, tp, c[0], u0, v0);
            Vertex(v + 2, rt, tp, c[1], u1, v0);
            Vertex(v + 3, rt, b, c[2], u1, v1);
        }
        done += count;
    }
    return true;
}
