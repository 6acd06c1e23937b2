/*
 * Builds, edits, saves and converts images held as one block of 32-bit words. The filling
 * constructors go through Allocate, which empties the object before setting block, byte size,
 * width, height and valid flag together, so a refused size or failed read leaves an empty, invalid
 * bitmap. Images from a TBitmap or a handed-over block then pass through Finish, where background
 * removal makes the alpha-0 pixels that edge smoothing works from. The editing methods change the
 * block in place, except Stretch, which swaps in a new one. Stream and PNG output read the block
 * without altering it.
 */
#include "Graphics/Graphics_Bitmap32.h"
#include "Platform/Platform_Replace.h"
#include "Platform/Platform_StopWatch.h"
#include "Graphics/Graphics_Services.h"
#include "Platform/Platform_Bitmap.h"
#include "Platform/Platform_Console.h"
#include "Platform/Platform_Memory.h"
#include "Platform/Platform_Stream.h"

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <png.h>

namespace
{
constexpr const char* kTag = "Files/Graphics/Graphics_Bitmap32";
// Larger images are refused: the pixel block must stay addressable in 32 bits.
constexpr int64_t kMaxPixels = (int64_t)16384 * 16384 / 2;

// The size_t cast comes first so that the whole product is worked out in size_t. Callers check the
// size with SizeFits beforehand.
uint32_t* NewPixels(int width, int height)
{
    return static_cast<uint32_t*>(MemoryManager::Alloc((size_t)width * height * 4, kTag, __LINE__, true));
}

// The 64-bit parameters keep the product of two int sizes from overflowing. The limit is 134217728
// pixels, or 536870912 bytes, so width * height * 4 in plain int also fits once this has passed.
bool SizeFits(int64_t width, int64_t height)
{
    return width > 0 && height > 0 && width * height <= kMaxPixels;
}
} // namespace

// Bytes 1 and 3 stay where they are, so 0x00112233 becomes 0x00332211, and a second call gives the
// first value back.
uint32_t Bitmap32_Swap(uint32_t c)
{
    return (c & 0xFF00FF00u) | (c & 0xFF) << 16 | ((c >> 16) & 0xFF);
}

uint32_t Bitmap32_Mix(uint32_t c1, uint32_t c2, double t)
{
    uint32_t out = 0;
    for (int shift = 0; shift < 24; shift += 8)
    {
        const double a = (c1 >> shift) & 0xFF, b = (c2 >> shift) & 0xFF;
        // With bytes 0 and 255 and t = 0.5 the sum is 127.5, which rounds to 128; with 0 and 5 it
        // is 2.5, which rounds to 2. The top bytes of both colours are dropped, so a caller that
        // wants an opaque pixel has to set alpha itself.
        out |= ((uint32_t)std::nearbyint(a * (1.0 - t) + b * t) & 0xFF) << shift;
    }
    return out;
}

bool CBitmap32::Allocate(int width, int height)
{
    Clear();
    if (!SizeFits(width, height)) return false;
    m_data.pixels = NewPixels(width, height);
    m_data.size = width * height * 4;
    m_width = width;
    m_height = height;
    m_valid = true;
    return true;
}

CBitmap32::CBitmap32(int width, int height, uint32_t colour)
{
    if (!Allocate(std::max(width, 1), std::max(height, 1))) return;
    // The OR forces alpha to 255 whatever the top byte of the argument held: red given as 0x0000FF
    // is stored as 0xFFFF0000.
    std::fill_n(m_data.pixels, (size_t)m_width * m_height, 0xFF000000u | Bitmap32_Swap(colour));
}

CBitmap32::CBitmap32(const CBitmap32& other)
{
    Assign(other);
}

CBitmap32::CBitmap32(const CBitmap32& other, int x, int y, int w, int h)
{
    // The sums are made in 64 bits, since x + w in int could overflow and slip past the
    // comparison.
    if (!other.m_valid || x < 0 || y < 0 || w <= 0 || h <= 0 || (int64_t)x + w > other.m_width ||
        (int64_t)y + h > other.m_height)
        return;
    if (!Allocate(w, h)) return;
    // Copied row by row because the source rows are other.m_width pixels apart while the new ones
    // are w apart.
    for (int row = 0; row < h; ++row)
        std::memcpy(m_data.pixels + (size_t)row * w,
                    other.m_data.pixels + (size_t)(y + row) * other.m_width + x, (size_t)w * 4);
}

CBitmap32::CBitmap32(TBitmap* bitmap, bool removeBack, bool smooth)
{
    FromTBitmapRGB(bitmap);
    Finish(removeBack, smooth);
}

CBitmap32::CBitmap32(TBitmap* bitmap, bool removeBack, bool smooth, bool keepAlpha)
{
    if (keepAlpha)
        FromTBitmapRGBA(bitmap);
    else
        FromTBitmapRGB(bitmap);
    Finish(removeBack, smooth);
}

CBitmap32::CBitmap32(uint32_t* block, int width, int height, bool removeBack, bool smooth, bool keepAlpha)
{
    // Ownership passes to the object on entry, so a refused size must release the block here; the
    // caller must not free it in either case.
    if (block == nullptr || !SizeFits(width, height))
    {
        MemoryManager::Free(block);
        return;
    }
    m_data.pixels = block;
    m_data.size = width * height * 4;
    m_width = width;
    m_height = height;
    m_valid = true;
    if (!keepAlpha)
        for (size_t i = 0, n = (size_t)width * height; i < n; ++i)
            block[i] |= 0xFF000000u;
    Finish(removeBack, smooth);
}

// Gives up before Allocate when the format, row pointer or stride does not fit, which leaves the
// bitmap in its invalid starting state. A negative stride fails the same test.
void CBitmap32::FromTBitmapRGB(TBitmap* bitmap)
{
    if (bitmap == nullptr) return;
    const int format = bitmap->GetPixelFormat();
    if (format != kBitmapFormat24 && format != kBitmapFormat32) return;
    const int w = bitmap->GetWidth(), h = bitmap->GetHeight(), bytes = format == kBitmapFormat24 ? 3 : 4;
    int stride = 0;
    const uint8_t* rows = bitmap->GetScanLine(0, nullptr, &stride);
    if (rows == nullptr || stride < w * bytes || !Allocate(w, h)) return;
    for (int y = 0; y < h; ++y)
    {
        // Source rows are stepped by stride because they may be padded, while the destination is
        // packed. Bytes 10, 20, 30 (hex) become 0xFF302010; the fourth byte of a 32-bit source is
        // ignored.
        const uint8_t* in = rows + (size_t)y * stride;
        uint32_t* out = m_data.pixels + (size_t)y * w;
        for (int x = 0; x < w; ++x, in += bytes)
            out[x] = 0xFF000000u | (uint32_t)in[2] << 16 | (uint32_t)in[1] << 8 | in[0];
    }
}

void CBitmap32::FromTBitmapRGBA(TBitmap* bitmap)
{
    if (bitmap == nullptr || bitmap->GetPixelFormat() != kBitmapFormat32) return;
    const int w = bitmap->GetWidth(), h = bitmap->GetHeight();
    int stride = 0;
    const uint8_t* rows = bitmap->GetScanLine(0, nullptr, &stride);
    if (rows == nullptr || stride < w * 4 || !Allocate(w, h)) return;
    for (int y = 0; y < h; ++y)
        std::memcpy(m_data.pixels + (size_t)y * w, rows + (size_t)y * stride, (size_t)w * 4);
}

// Removal has to run first, because SmoothEdges only acts around pixels whose alpha is 0. Asking
// for smoothing without removal therefore changes nothing.
void CBitmap32::Finish(bool removeBack, bool smooth)
{
    if (!removeBack) return;
    RemoveBackground();
    if (smooth) SmoothEdges();
}

CBitmap32::CBitmap32(int width, int height, uint32_t colour1, uint32_t colour2, int kind)
{
    const int w = std::max(width, 1), h = std::max(height, 1);
    if (!Allocate(w, h)) return;
    uint32_t* p = m_data.pixels;
    // A painted colour g lands as bytes B = g >> 16, G = g >> 8, R = g: opaque swap(g).
    auto paint = [&](int x, int y, uint32_t g) { p[(size_t)y * w + x] = 0xFF000000u | Bitmap32_Swap(g); };
    // Half the shorter side: the distance from the border to the middle for kind 2, and the number
    // of rings for kind 3.
    const double f = std::min(w, h) * 0.5;
    switch (kind)
    {
        case 0:
        case 1:
        case 2:
        case 4:
        case 5:
            // Kinds 0 and 1 divide by the full size, so the last column or row stops short of
            // colour2: with w = 4, t runs 0, 0.25, 0.5, 0.75. The others measure the distance to
            // the nearest edge, so kind 4 with w = 4 gives 0, 0.5, 0.5, 0.
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x)
                {
                    double t;
                    if (kind == 0)
                        t = (double)x / w;
                    else if (kind == 1)
                        t = (double)y / h;
                    else if (kind == 2)
                        t = std::min({x, w - 1 - x, y, h - 1 - y}) / f;
                    else if (kind == 4)
                        t = std::min(x, w - 1 - x) / (w * 0.5);
                    else
                        t = std::min(y, h - 1 - y) / (h * 0.5);
                    paint(x, y, Bitmap32_Mix(colour1, colour2, t));
                }
            break;
        case 3:
            // Pixels outside the largest ellipse, such as the corners, are not reached by the
            // rings below, so the whole image gets colour1 first.
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x)
                    paint(x, y, Bitmap32_Mix(colour1, colour2, 0.0));
            // Ellipses are painted from the outside in, each over the last, so a pixel keeps the
            // colour of the smallest one that holds it. Reversing the order would leave only the
            // outermost colour. As i stays below f, both radii stay above 0 and the divisions are
            // sound.
            for (int i = 0; i < f; ++i)
            {
                const uint32_t g = Bitmap32_Mix(colour1, colour2, i / f);
                const double rw = (w - 2 * i) * 0.5, rh = (h - 2 * i) * 0.5;
                for (int y = i; y < h - i; ++y)
                    for (int x = i; x < w - i; ++x)
                    {
                        const double dx = (x - w * 0.5) / rw, dy = (y - h * 0.5) / rh;
                        if (dx * dx + dy * dy <= 1.0) paint(x, y, g);
                    }
            }
            break;
        default:
            // The painted image stays black: opaque black after conversion.
            std::fill_n(p, (size_t)w * h, 0xFF000000u);
            break;
    }
}

// The version word picks the layout, and an unknown version leaves the bitmap invalid. A short
// read of the pixels clears the bitmap again, so a partly filled image does not survive.
CBitmap32::CBitmap32(CStream* stream)
{
    if (stream == nullptr) return;
    const int32_t version = stream->ReadInt32();
    if (version == 540)
    {
        if (!stream->ReadBool()) return;
        const int32_t w = stream->ReadInt32(), h = stream->ReadInt32();
        CStream* packed = stream->ReadCompressedSubStream();
        if (packed == nullptr) return;
        // Allocate refuses sizes outside the limits, and the && then skips the read. Either way
        // control reaches the delete, so the substream is released.
        if (Allocate(w, h) && packed->Read(m_data.pixels, m_data.size) != m_data.size) Clear();
        CStream_Delete(packed);
        return;
    }
    if (version == 800)
    {
        const int32_t w = stream->ReadInt32(), h = stream->ReadInt32(), length = stream->ReadInt32();
        // SizeFits goes first so that the 64-bit product cannot overflow on wild sizes. The stored
        // length must match exactly: a 2 x 3 image needs 24.
        if (!SizeFits(w, h) || (int64_t)length != (int64_t)w * h * 4) return;
        if (Allocate(w, h) && stream->Read(m_data.pixels, m_data.size) != m_data.size) Clear();
    }
}

CBitmap32::~CBitmap32()
{
    MemoryManager::Free(m_data.pixels);
}

void CBitmap32::Clear()
{
    MemoryManager::Free(m_data.pixels);
    m_data = {};
    m_valid = false;
    m_width = m_height = 0;
}

// The self test is needed because Clear would free the very pixels about to be copied. The copy
// gets its own block, so the two bitmaps can be changed and destroyed independently; an empty
// source leaves this one empty.
void CBitmap32::Assign(const CBitmap32& other)
{
    if (&other == this) return;
    Clear();
    m_valid = other.m_valid;
    m_width = other.m_width;
    m_height = other.m_height;
    if (other.m_data.pixels != nullptr && other.m_data.size > 0)
    {
        m_data.pixels =
            static_cast<uint32_t*>(MemoryManager::Alloc((size_t)other.m_data.size, kTag, __LINE__, false));
        std::memcpy(m_data.pixels, other.m_data.pixels, (size_t)other.m_data.size);
        m_data.size = other.m_data.size;
    }
}

void CBitmap32::RemoveBackground()
{
    if (!m_valid || m_width == 0 || m_height == 0) return;
    uint32_t* p = m_data.pixels;
    // The first pixel of the last row, the bottom left corner, sets the background colour. Alpha
    // is masked off here and in the loop, so pixels match on colour alone, wherever they lie in
    // the image.
    const uint32_t key = p[(size_t)(m_height - 1) * m_width] & 0xFFFFFF;
    for (size_t i = 0, n = (size_t)m_width * m_height; i < n; ++i)
        if ((p[i] & 0xFFFFFF) == key) p[i] &= 0xFFFFFF;
    // The matching pixels still hold the key colour under alpha 0. Filtered drawing can mix that
    // colour into the visible edge, so it is replaced with a neighbour's.
    BleedTransparentColour();
}

// Gives each fully transparent pixel the colour of a neighbour that is not, trying left, right,
// above, then below. Alpha stays 0, so a pixel filled here never serves as a source for the next:
// the colour spreads exactly one pixel, and the scan order does not matter.
void CBitmap32::BleedTransparentColour()
{
    if (!m_valid || m_data.pixels == nullptr) return;
    uint32_t* p = m_data.pixels;
    const int w = m_width, h = m_height;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
        {
            uint32_t& c = p[(size_t)y * w + x];
            if ((c >> 24) != 0) continue;
            const uint32_t* from = nullptr;
            if (x > 0 && (p[(size_t)y * w + x - 1] >> 24) != 0)
                from = &p[(size_t)y * w + x - 1];
            else if (x < w - 1 && (p[(size_t)y * w + x + 1] >> 24) != 0)
                from = &p[(size_t)y * w + x + 1];
            else if (y > 0 && (p[(size_t)(y - 1) * w + x] >> 24) != 0)
                from = &p[(size_t)(y - 1) * w + x];
            else if (y < h - 1 && (p[(size_t)(y + 1) * w + x] >> 24) != 0)
                from = &p[(size_t)(y + 1) * w + x];
            if (from) c = *from & 0xFFFFFF;
        }
}

// Each transparent pixel takes 0x20 of alpha from every pixel in the 3 x 3 square around it, so
// the loss adds up. An opaque pixel on a straight edge has three such neighbours and drops from
// 255 to 159.
void CBitmap32::SmoothEdges()
{
    if (!m_valid || m_width == 0 || m_height == 0) return;
    uint32_t* p = m_data.pixels;
    const int w = m_width, h = m_height;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
        {
            if ((p[(size_t)y * w + x] >> 24) != 0) continue;
            for (int ny = std::max(y - 1, 0); ny <= std::min(y + 1, h - 1); ++ny)
                for (int nx = std::max(x - 1, 0); nx <= std::min(x + 1, w - 1); ++nx)
                {
                    uint32_t& c = p[(size_t)ny * w + nx];
                    // The test prevents a borrow that would wrap alpha round to a high value, and
                    // it also skips the transparent centre pixel. An opaque pixel with eight
                    // transparent neighbours stops at 31 after seven steps.
                    if ((c >> 24) >= 0x20) c -= 0x20000000u;
                }
        }
}

// Uses the other image's brightness, the mean of its three colour bytes, as an upper limit on
// alpha. Bytes 90, 120 and 150 give 120: alpha 255 falls to 120, alpha 100 stays. Pixels outside
// the area shared by both images are left alone.
void CBitmap32::SetAlphaFromBitmap(const CBitmap32* other)
{
    if (!m_valid || other == nullptr || other->m_data.pixels == nullptr || m_data.pixels == nullptr) return;
    const int w = std::min(m_width, other->m_width), h = std::min(m_height, other->m_height);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
        {
            const uint32_t o = other->m_data.pixels[(size_t)y * other->m_width + x];
            const uint32_t bright = (((o >> 16) & 0xFF) + ((o >> 8) & 0xFF) + (o & 0xFF)) / 3;
            uint32_t& c = m_data.pixels[(size_t)y * m_width + x];
            if (bright < (c >> 24)) c = (c & 0xFFFFFF) | bright << 24;
        }
}

// Nearest-pixel scaling with the source position rounded down: from width 4 to 2 it takes columns
// 0 and 2, from 2 to 4 columns 0, 0, 1, 1. An unfit size leaves the image as it was. Pointers from
// Pixels or GetData are stale after a resize.
void CBitmap32::Stretch(int width, int height)
{
    if (!m_valid || (width == m_width && height == m_height) || !SizeFits(width, height)) return;
    uint32_t* out = NewPixels(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
        {
            const int64_t sx = (int64_t)x * m_width / width, sy = (int64_t)y * m_height / height;
            if (sx < m_width && sy < m_height) out[(size_t)y * width + x] = m_data.pixels[sy * m_width + sx];
        }
    // The old block and the old sizes are needed until the last pixel is sampled, so they are
    // replaced only now.
    MemoryManager::Free(m_data.pixels);
    m_data.pixels = out;
    m_width = width;
    m_height = height;
    m_data.size = width * height * 4;
}

int32_t* CBitmap32::GetBoundingBox() const
{
    int32_t* box = static_cast<int32_t*>(MemoryManager::Alloc(16, kTag, __LINE__, true));
    if (!m_valid || m_width == 0 || m_height == 0 || m_data.pixels == nullptr) return box;
    // Left and top start at the far corner and shrink, while right and bottom grow from the
    // block's starting zeros. With no visible pixel an 8 x 8 image gives {7, 7, 0, 0}, so left
    // greater than right means nothing was found. The edges are inclusive.
    box[0] = m_width - 1;
    box[1] = m_height - 1;
    for (int y = 0; y < m_height; ++y)
        for (int x = 0; x < m_width; ++x)
            if ((m_data.pixels[(size_t)y * m_width + x] >> 24) != 0)
            {
                box[0] = std::min(box[0], x);
                box[1] = std::min(box[1], y);
                box[2] = std::max(box[2], x);
                box[3] = std::max(box[3], y);
            }
    return box;
}

// Alpha is dropped. The caller owns the returned bitmap.
TBitmap* CBitmap32::CreateTBitmap24() const
{
    if (!m_valid || m_data.pixels == nullptr) return nullptr;
    TBitmap* b = new TBitmap();
    b->SetPixelFormat(kBitmapFormat24);
    b->SetWidth(m_width);
    b->SetHeight(m_height);
    int stride = 0;
    uint8_t* rows = b->GetScanLine(0, nullptr, &stride);
    if (rows == nullptr)
    {
        delete b;
        return nullptr;
    }
    for (int y = 0; y < m_height; ++y)
    {
        uint8_t* out = rows + (size_t)y * stride;
        const uint32_t* in = m_data.pixels + (size_t)y * m_width;
        for (int x = 0; x < m_width; ++x, out += 3)
        {
            out[0] = (uint8_t)in[x];
            out[1] = (uint8_t)(in[x] >> 8);
            out[2] = (uint8_t)(in[x] >> 16);
        }
    }
    return b;
}

TBitmap* CBitmap32::CreateTBitmap32() const
{
    if (!m_valid || m_data.pixels == nullptr) return nullptr;
    TBitmap* b = new TBitmap();
    b->SetPixelFormat(kBitmapFormat32);
    b->SetWidth(m_width);
    b->SetHeight(m_height);
    int stride = 0;
    uint8_t* rows = b->GetScanLine(0, nullptr, &stride);
    if (rows == nullptr)
    {
        delete b;
        return nullptr;
    }
    for (int y = 0; y < m_height; ++y)
    {
        uint8_t* out = rows + (size_t)y * stride;
        const uint32_t* in = m_data.pixels + (size_t)y * m_width;
        for (int x = 0; x < m_width; ++x, out += 4)
        {
            // Red goes out first here, unlike in the 24-bit version: 0x80112233 is written as the
            // bytes 11 22 33 80, where that one writes 33 22 11.
            out[0] = (uint8_t)(in[x] >> 16);
            out[1] = (uint8_t)(in[x] >> 8);
            out[2] = (uint8_t)in[x];
            out[3] = (uint8_t)(in[x] >> 24);
        }
    }
    return b;
}

// Writes the layout that the stream constructor reads for version 540, so the two must change
// together. An invalid bitmap is just the version and a false flag.
bool CBitmap32::WriteToStream(CStream* stream) const
{
    stream->WriteInt32(540);
    stream->WriteBool(m_valid ? 1 : 0);
    if (!m_valid) return true;
    stream->WriteInt32(m_width);
    stream->WriteInt32(m_height);
    CStream raw(0);
    if (m_data.size > 0)
    {
        // The temporary stream is given a copy, so the bitmap's own block is never attached to it.
        void* copy = MemoryManager::Alloc((size_t)m_data.size, kTag, __LINE__, false);
        std::memcpy(copy, m_data.pixels, (size_t)m_data.size);
        raw.Attach(copy, m_data.size);
    }
    stream->WriteCompressed(&raw);
    return true;
}

bool CBitmap32::write_png_file(const char* path) const
{
    if (!m_valid || m_data.pixels == nullptr) return false;
    return ::write_png_file(path, reinterpret_cast<const unsigned char*>(m_data.pixels), m_width, m_height);
}

namespace
{
// libpng requires that an error handler does not return. The jump lands at the setjmp in
// write_png_file, which does the logging and clean-up.
[[noreturn]] void PngWriteFail(png_structp png, png_const_charp)
{
    png_longjmp(png, 1);
}
void PngWriteWarn(png_structp, png_const_charp) {}
} // namespace

// Each step that fails logs its line and gives false; the library's errors
// come back through the jump buffer, so a step is marked before it starts.
bool write_png_file(const char* path, const unsigned char* pixels, int width, int height)
{
    if (path == nullptr || pixels == nullptr || width <= 0 || height <= 0) return false;
    // The image goes in place of the file only once it is whole.
    TDiskWork disk;
    TReplaceFile replacement;
    FILE* volatile file = replacement.Open(path, "wb") ? replacement.Stream() : nullptr;
    if (file == nullptr)
    {
        DebugConsole->Output("[write_png_file] File %s could not be opened for writing\n", path);
        return false;
    }
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, PngWriteFail, PngWriteWarn);
    if (png == nullptr)
    {
        DebugConsole->Output("[write_png_file] png_create_write_struct failed\n");
        return false;
    }
    png_infop info = png_create_info_struct(png);
    if (info == nullptr)
    {
        DebugConsole->Output("[write_png_file] png_create_info_struct failed\n");
        png_destroy_write_struct(&png, nullptr);
        return false;
    }
    static const char* const kSteps[] = {"init_io", "writing header", "writing bytes", "end of write"};
    // Volatile because it changes between setjmp and a possible longjmp; an ordinary local could
    // hold a stale value when the error branch reads it.
    volatile int step = 0;
    // Any libpng error in the calls below comes back here with a nonzero result. This branch
    // returns without reaching Commit.
    if (setjmp(png_jmpbuf(png)))
    {
        DebugConsole->Output("[write_png_file] Error during %s\n", kSteps[step]);
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_init_io(png, file);
    step = 1;
    png_set_IHDR(png, info, (png_uint_32)width, (png_uint_32)height, 8, PNG_COLOR_TYPE_RGB_ALPHA,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    step = 2;
    // The source has no padding, so row y starts y * width * 4 bytes in.
    for (int y = 0; y < height; ++y)
        png_write_row(png, pixels + (size_t)y * width * 4);
    step = 3;
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return replacement.Commit();
}
