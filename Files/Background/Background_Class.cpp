// The background record: its texture, building its image from pixels, files
// and colours, copying, reading a game-file page back into an image, and the
// drawing wrappers over the textured-quad drawers.
#include "Background/Background_Main.h"
#include "Graphics/Graphics_Bitmap32.h"
#include "Graphics/Graphics_Texture.h"
#include "Render/Render_API.h"
#include "Image/Image_Decode.h"
#include "Platform/Platform_Bitmap.h"
#include "Platform/Platform_Console.h"
#include "Platform/Platform_File.h"
#include "Platform/Platform_Memory.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace
{
// A background's image sits in one of two places: an entry of a game-file texture page, or a
// 32-bit bitmap of its own with a texture made from it. GetTexture and the drawers look for the
// page entry first and fall back to the record's own texture. The creators clear the record, store
// the flags, build the bitmap and then call CreateTexture, which reads the preload flag. Encoded
// files pass through LoadFromFile and LoadFromMemory, whose decoded pixels end up in
// CreateFromBlock. Angles arrive in degrees and are turned into radians before they reach the quad
// drawers.
float Radians(float degrees)
{
    // The constant is pi rounded to single precision, so 180 degrees gives exactly the float
    // nearest to pi.
    return (float)((double)degrees * 3.1415927410125732 / 180.0);
}

// The length test comes first so that data shorter than the signature is never read past its end.
bool Starts(const uint8_t* data, int size, const char* magic, int length)
{
    return size >= length && std::memcmp(data, magic, (size_t)length) == 0;
}
} // namespace

// Returns the record to its empty state, flags included, so callers must store new flags after
// this call. The page entry is only let go, not deleted, because it lies inside the game file.
void CBackground::Clear()
{
    delete m_pBitmap;
    m_pBitmap = nullptr;
    FreeTexture();
    m_width = m_height = 0;
    m_transparent = m_smooth = m_preload = 0;
    GR_TexturePage_Revoke(this);
    m_pPageEntry = nullptr;
}

int CBackground::GetTexture() const
{
    return m_pPageEntry != nullptr ? GR_TexturePage_Handle(m_pPageEntry, this) : m_textureId;
}

// An id of -1 means no texture, which makes a second call harmless.
void CBackground::FreeTexture()
{
    if (m_textureId >= 0) GR_Texture_Free(m_textureId);
    m_textureId = -1;
}

// Frees the old texture first, so it can be called again whenever the bitmap changes. A record
// without a bitmap, such as one drawn from a page entry, ends with id -1.
void CBackground::CreateTexture()
{
    FreeTexture();
    m_textureId = m_pBitmap != nullptr ? GR_Texture_CreateFromBitmap32(m_pBitmap) : -1;
    if (m_preload && m_textureId >= 0) GR_Texture_Preload(m_textureId);
}

void CBackground::Assign(const CBackground& other)
{
    // Clear would destroy the source if a record were assigned to itself.
    if (&other == this) return;
    Clear();
    m_width = other.m_width;
    m_height = other.m_height;
    m_transparent = other.m_transparent;
    m_smooth = other.m_smooth;
    m_preload = other.m_preload;
    // The page entry is shared by both records, while a bitmap is copied, so each record owns and
    // deletes its own.
    m_pPageEntry = other.m_pPageEntry;
    if (other.m_pBitmap != nullptr) m_pBitmap = new CBitmap32(*other.m_pBitmap);
    CreateTexture();
}

// Turns a page-backed record into one with its own pixels. Each failure returns before a member
// changes, so the record then still draws from its page.
bool CBackground::ReadBackBitmap()
{
    if (m_pBitmap != nullptr || m_pPageEntry == nullptr) return false;
    const TexturePageEntry& e = *m_pPageEntry;
    TextureEntry* te = GR_Texture_Entry(e.texture);
    if (te == nullptr || e.sourceWidth <= 0 || e.sourceHeight <= 0) return false;
    uint8_t* block = Graphics::GetTexturePixels(te->texture, e.sourceX, e.sourceY, e.sourceWidth, e.sourceHeight);
    if (block == nullptr) return false;
    CBitmap32* b = new CBitmap32(e.sourceWidth, e.sourceHeight, 0);
    // Four bytes a pixel: a 16 x 8 source rectangle copies 512 bytes. The block belongs to this
    // method and is freed straight after.
    std::memcpy(b->Pixels(), block, (size_t)e.sourceWidth * e.sourceHeight * 4);
    MemoryManager::Free(block);
    m_pBitmap = b;
    // The bitmap holds just the source rectangle, so the record takes its size from there; e stays
    // readable after the pointer is dropped, as it refers to the game file's data.
    m_width = e.sourceWidth;
    m_height = e.sourceHeight;
    GR_TexturePage_Revoke(this);
    m_pPageEntry = nullptr;
    CreateTexture();
    return true;
}

void CBackground::CreateColour(int width, int height, uint32_t colour, bool preload)
{
    // Must come before the preload flag is stored, because it resets that flag and CreateTexture
    // reads it below.
    Clear();
    m_preload = preload;
    m_pBitmap = new CBitmap32(width, height, colour);
    m_width = m_pBitmap->GetWidth();
    m_height = m_pBitmap->GetHeight();
    CreateTexture();
}

void CBackground::CreateGradient(int width, int height, uint32_t colour1, uint32_t colour2, int kind,
                                 bool preload)
{
    Clear();
    m_preload = preload;
    m_pBitmap = new CBitmap32(width, height, colour1, colour2, kind);
    m_width = m_pBitmap->GetWidth();
    m_height = m_pBitmap->GetHeight();
    CreateTexture();
}

namespace
{
// Too large for one texture: an opaque blue stand-in of the largest size
// shows where the image should be.
bool MakePlaceholder(CBackground& b, int width, int height)
{
    const int limit = Graphics::GetMaxTextureSize();
    DebugConsole->Output(
        "Error creating background: image width or height exceeds maximum texture size of %d\n", limit);
    b.m_width = std::min(width, limit);
    b.m_height = std::min(height, limit);
    b.m_pBitmap = new CBitmap32(b.m_width, b.m_height, 0xFF0000u); // opaque blue
    b.CreateTexture();
    return true;
}

// A side exactly equal to the limit still fits.
bool OverLimit(int width, int height)
{
    return width > Graphics::GetMaxTextureSize() || height > Graphics::GetMaxTextureSize();
}
} // namespace

bool CBackground::CreateFromBitmap(TBitmap* bitmap, bool transparent, bool smooth, bool preload, bool keepAlpha)
{
    Clear();
    m_transparent = transparent;
    m_smooth = smooth;
    m_preload = preload;
    // By now the old image is gone, so a null bitmap leaves an empty record that carries the new
    // flags.
    if (bitmap == nullptr) return false;
    m_width = bitmap->GetWidth();
    m_height = bitmap->GetHeight();
    if (OverLimit(m_width, m_height)) return MakePlaceholder(*this, m_width, m_height);
    m_pBitmap = keepAlpha ? new CBitmap32(bitmap, transparent, smooth, true)
                          : new CBitmap32(bitmap, transparent, smooth);
    CreateTexture();
    return m_pBitmap->IsValid();
}

// Takes ownership of the block on each path: it is freed when the size is over the limit,
// otherwise handed to the new bitmap.
bool CBackground::CreateFromBlock(uint32_t* block, int width, int height, bool transparent, bool smooth,
                                  bool preload, bool keepAlpha)
{
    Clear();
    m_transparent = transparent;
    m_smooth = smooth;
    m_preload = preload;
    if (OverLimit(width, height))
    {
        MemoryManager::Free(block);
        return MakePlaceholder(*this, width, height);
    }
    if (block == nullptr) return false;
    m_width = width;
    m_height = height;
    // The block becomes the background's image: it is not copied again.
    m_pBitmap = new CBitmap32(block, width, height, transparent, smooth, keepAlpha);
    CreateTexture();
    return m_pBitmap->IsValid();
}

// Copies the caller's pixels, which stay the caller's, into a block that CreateFromBlock takes
// over.
bool CBackground::CreateFromPixels(const uint32_t* pixels, int width, int height, bool transparent, bool smooth,
                                   bool preload, bool keepAlpha)
{
    uint32_t* block = nullptr;
    if (pixels != nullptr && width > 0 && height > 0 && !OverLimit(width, height))
    {
        const size_t bytes = (size_t)width * height * 4;
        block = static_cast<uint32_t*>(ZK_ALLOC_NOCLEAR(bytes));
        std::memcpy(block, pixels, bytes);
    }
    return CreateFromBlock(block, width, height, transparent, smooth, preload, keepAlpha);
}

void CBackground::SetAlphaFromBackground(const CBackground& other)
{
    // A page-backed record has no bitmap until ReadBackBitmap makes one, hence the message.
    if (m_pBitmap == nullptr || other.m_pBitmap == nullptr)
    {
        DebugConsole->Output("Both bitmaps need to be duplicated first\n");
        return;
    }
    m_pBitmap->SetAlphaFromBitmap(other.m_pBitmap);
    // The texture still holds the old alpha, so it is made anew from the changed bitmap.
    CreateTexture();
}

bool CBackground::LoadFromMemory(const char* name, const uint8_t* data, int size, bool transparent, bool smooth,
                                 bool preload, bool keepAlpha)
{
    const char* source = name != nullptr ? name : "";
    // The header's size is checked before anything is decoded: an image too
    // large for a texture gets its stand-in at once, one too large for any
    // decoder is refused.
    int w = 0, h = 0;
    // An unreadable header is not a failure yet; the decoders below still get their try.
    if (data != nullptr && Image_ReadSize(data, size, &w, &h))
    {
        if (w > kImageMaxSide || h > kImageMaxSide)
        {
            DebugConsole->Output("Background %s is %d x %d: too large to decode\n", source, w, h);
            DebugConsole->Output("Failed to decode background data in %s\n", source);
            return false;
        }
        if (OverLimit(w, h))
        {
            DebugConsole->Output("Background %s is %d x %d\n", source, w, h);
            CreateFromBlock(nullptr, w, h, transparent, smooth, preload, keepAlpha);
            return true;
        }
    }
    // The first bytes choose the decoder, not the file name. "GIF8" covers both GIF87a and GIF89a.
    // A decoder that fails leaves px null, and since the signatures exclude one another the data
    // then falls through to the failure message.
    uint32_t* px = nullptr;
    if (data != nullptr && Starts(data, size, "\xFF\xD8\xFF", 3)) px = Image_DecodeJPEG(data, size, &w, &h);
    if (px == nullptr && data != nullptr && Starts(data, size, "GIF8", 4))
        px = Image_DecodeGIF(data, size, &w, &h);
    if (px == nullptr && data != nullptr && Starts(data, size, "\x89PNG", 4))
        px = Image_DecodePNGOwned(data, size, &w, &h);
    if (px != nullptr)
    {
        // The first change to the record on the decoding path, which is why a failed decode keeps
        // the old image. The decoded block passes to the record and is not freed here.
        CreateFromBlock(px, w, h, transparent, smooth, preload, keepAlpha);
        return true;
    }
    DebugConsole->Output("Failed to decode background data in %s\n", source);
    return false;
}

bool CBackground::LoadFromFile(const char* name, bool transparent, bool smooth, bool preload, bool keepAlpha)
{
    size_t size = 0;
    unsigned char* data = nullptr;
    // The save area is asked first, so a saved file hides a bundled one of the same name.
    if (File_ExistsSave(name))
        data = File_LoadFromSave(name, &size);
    else if (File_ExistsBundle(name))
        data = File_LoadFromBundle(name, &size);
    if (data == nullptr) return false;
    // A file that does not decode leaves the background as it was, texture included.
    const bool ok = size <= 0x7FFFFFFF &&
                    LoadFromMemory(name, data, (int)size, transparent, smooth, preload, keepAlpha);
    // Only the encoded bytes are freed here; the decoded pixels are a separate block that the
    // record owns.
    MemoryManager::Free(data);
    return ok;
}

// ---- drawing ----

void CBackground::Draw(float x, float y)
{
    if (m_pPageEntry != nullptr)
        GR_TexturePage_Draw(m_pPageEntry, x, y);
    else
        GR_Texture_Draw(m_textureId, x, y);
}

void CBackground::DrawExt(float x, float y, float xscale, float yscale, float angle, uint32_t colour, float alpha)
{
    const float r = Radians(angle);
    if (m_pPageEntry != nullptr)
        GR_TexturePage_DrawExt(m_pPageEntry, 0, 0, x, y, xscale, yscale, r, colour, alpha);
    else
        GR_Texture_DrawExt(m_textureId, 0, 0, x, y, xscale, yscale, r, colour, alpha);
}

void CBackground::DrawStretched(float x, float y, float w, float h, uint32_t colour, float alpha)
{
    // Guards the divisions below against an empty record; a zero or negative target size draws
    // nothing.
    if (w <= 0 || h <= 0 || m_width <= 0 || m_height <= 0) return;
    // Stretching is plain scaling: a background 64 wide drawn 160 wide gets an x scale of 2.5.
    const float sx = (float)((double)w / m_width), sy = (float)((double)h / m_height);
    if (m_pPageEntry != nullptr)
        GR_TexturePage_DrawExt(m_pPageEntry, 0, 0, x, y, sx, sy, 0, colour, alpha);
    else
        GR_Texture_DrawExt(m_textureId, 0, 0, x, y, sx, sy, 0, colour, alpha);
}

// Draws without rotation: the 0 before the colour is the angle, so a turned part has to go through
// DrawGeneral.
void CBackground::DrawPart(float left, float top, float width, float height, float x, float y, float xscale,
                           float yscale, uint32_t colour, float alpha)
{
    if (m_pPageEntry != nullptr)
        GR_TexturePage_DrawPart(m_pPageEntry, left, top, width, height, x, y, xscale, yscale, 0, colour, alpha);
    else
        GR_Texture_DrawPart(m_textureId, left, top, width, height, x, y, xscale, yscale, 0, colour, alpha);
}

void CBackground::DrawGeneral(float left, float top, float width, float height, float x, float y, float xscale,
                              float yscale, float angle, uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4,
                              float alpha)
{
    // Both drawers take radians, so the angle is converted once, ahead of the choice between page
    // and texture.
    const float r = Radians(angle);
    if (m_pPageEntry != nullptr)
        GR_TexturePage_DrawGeneral(m_pPageEntry, left, top, width, height, x, y, xscale, yscale, r, c1, c2, c3, c4,
                                   alpha);
    else
        GR_Texture_DrawGeneral(m_textureId, left, top, width, height, x, y, xscale, yscale, r, c1, c2, c3, c4,
                               alpha);
}

void CBackground::DrawTiled(float x, float y, float xscale, float yscale, bool hRepeat, bool vRepeat,
                            float clipLeft, float clipTop, float clipWidth, float clipHeight, uint32_t colour,
                            float alpha)
{
    // The two zeros are the origin, which puts the tiling's reference point at the image's top
    // left corner.
    if (m_pPageEntry != nullptr)
        GR_TexturePage_DrawTiled(m_pPageEntry, 0, 0, x, y, xscale, yscale, hRepeat, vRepeat, clipLeft, clipTop,
                                 clipWidth, clipHeight, colour, alpha);
    else
        GR_Texture_DrawTiled(m_textureId, 0, 0, x, y, xscale, yscale, hRepeat, vRepeat, clipLeft, clipTop,
                             clipWidth, clipHeight, colour, alpha);
}
