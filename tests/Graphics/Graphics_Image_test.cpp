// Image decoding (PNG, JPEG, GIF from memory) over fixtures encoded here with
// the same libraries, and the refusal of damaged, truncated and oversized data.
#include "Image/Image_Decode.h"
#include "Host/Device/DeviceImage.h"
#include "Platform/Platform_Memory.h"
#include "support/Support_ImageFiles.h"

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <gif_lib.h>
#include <gtest/gtest.h>
#include <jpeglib.h>
#include <png.h>
#include <string>
#include <vector>
#include <zlib.h>

namespace
{
using Bytes = std::vector<uint8_t>;

struct PngSpec
{
    int colourType, bitDepth, width, height;
    Bytes rows;          // packed rows as the PNG stores them
    Bytes palette;       // r, g, b triples
    Bytes paletteAlpha;  // tRNS for palette images
    int greyTransparent; // tRNS grey value, -1 none
};

void PngAppend(png_structp png, png_bytep data, png_size_t n)
{
    Bytes* out = static_cast<Bytes*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + n);
}

Bytes EncodePng(const PngSpec& s)
{
    Bytes out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png)))
    {
        png_destroy_write_struct(&png, &info);
        ADD_FAILURE() << "encoding failed";
        return {};
    }
    png_set_write_fn(png, &out, PngAppend, nullptr);
    png_set_IHDR(png, info, s.width, s.height, s.bitDepth, s.colourType, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    std::vector<png_color> pal;
    for (size_t i = 0; i + 2 < s.palette.size(); i += 3)
        pal.push_back({s.palette[i], s.palette[i + 1], s.palette[i + 2]});
    if (!pal.empty()) png_set_PLTE(png, info, pal.data(), (int)pal.size());
    if (!s.paletteAlpha.empty())
        png_set_tRNS(png, info, s.paletteAlpha.data(), (int)s.paletteAlpha.size(), nullptr);
    if (s.greyTransparent >= 0)
    {
        png_color_16 c{};
        c.gray = (png_uint_16)s.greyTransparent;
        png_set_tRNS(png, info, nullptr, 0, &c);
    }
    png_write_info(png, info);
    size_t rowBytes = s.rows.size() / s.height;
    for (int y = 0; y < s.height; ++y)
        png_write_row(png, s.rows.data() + y * rowBytes);
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

using zktest::EncodeJpeg;

int GifAppend(GifFileType* gif, const GifByteType* data, int n)
{
    Bytes* out = static_cast<Bytes*>(gif->UserData);
    out->insert(out->end(), data, data + n);
    return n;
}

// A 4 x 3 screen with a 4-colour global table; the image covers (1, 1) 2 x 2
// and uses a local table when asked. transparent < 0: no control extension.
Bytes EncodeGif(int transparent, bool transparentFlag, bool localTable, const Bytes& raster)
{
    Bytes out;
    int error = 0;
    GifFileType* gif = EGifOpen(&out, GifAppend, &error);
    EGifSetGifVersion(gif, true);
    GifColorType global[4] = {{0, 0, 0}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}};
    GifColorType local[4] = {{10, 20, 30}, {40, 50, 60}, {70, 80, 90}, {100, 110, 120}};
    ColorMapObject* g = GifMakeMapObject(4, global);
    ColorMapObject* l = localTable ? GifMakeMapObject(4, local) : nullptr;
    EGifPutScreenDesc(gif, 4, 3, 2, 0, g);
    if (transparent >= 0)
    {
        GifByteType ext[4] = {(GifByteType)(transparentFlag ? 1 : 0), 0, 0, (GifByteType)transparent};
        EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, ext);
    }
    EGifPutImageDesc(gif, 1, 1, 2, 2, false, l);
    for (int y = 0; y < 2; ++y)
        EGifPutLine(gif, const_cast<GifPixelType*>(raster.data() + y * 2), 2);
    EGifCloseFile(gif, &error);
    GifFreeMapObject(g);
    if (l) GifFreeMapObject(l);
    return out;
}

std::vector<uint32_t> DecodePng(const Bytes& b, int* w, int* h)
{
    uint32_t* p = Image_DecodePNG(b.data(), (int)b.size(), w, h, false);
    std::vector<uint32_t> out;
    if (p) out.assign(p, p + (size_t)*w * *h);
    Image_FreePNG();
    return out;
}

// Decodes with one of the owned-block decoders and copies the pixels out.
using Decoder = uint32_t* (*)(const void*, int, int*, int*);
std::vector<uint32_t> Take(Decoder decode, const Bytes& file, int* w, int* h)
{
    *w = *h = 0;
    uint32_t* p = decode(file.data(), (int)file.size(), w, h);
    std::vector<uint32_t> out;
    if (p) out.assign(p, p + (size_t)*w * *h);
    MemoryManager::Free(p);
    return out;
}
} // namespace

TEST(ImageDecode, PngColourTypesAndDepthsGiveOpaqueOrKeyedPixels)
{
    struct Case
    {
        const char* name;
        PngSpec spec;
        std::vector<uint32_t> expected;
    };
    const Case cases[] = {
        // 4-bit palette without transparency: every pixel opaque.
        {"palette4",
         {PNG_COLOR_TYPE_PALETTE, 4, 3, 1, {0x01, 0x20}, {0, 0, 0, 255, 0, 0, 0, 0, 255}, {}, -1},
         {0xFF000000, 0xFFFF0000, 0xFF0000FF}},
        // 2-bit palette with per-entry alpha.
        {"palette2-trns",
         {PNG_COLOR_TYPE_PALETTE, 2, 2, 1, {0x10}, {1, 2, 3, 4, 5, 6}, {0x80}, -1},
         {0x80010203, 0xFF040506}},
        // 1-bit grey: black and white, opaque.
        {"grey1", {PNG_COLOR_TYPE_GRAY, 1, 2, 1, {0x40}, {}, {}, -1}, {0xFF000000, 0xFFFFFFFF}},
        // 8-bit grey with a transparent value.
        {"grey8-trns", {PNG_COLOR_TYPE_GRAY, 8, 2, 1, {7, 9}, {}, {}, 9}, {0xFF070707, 0x00090909}},
        {"grey-alpha",
         {PNG_COLOR_TYPE_GRAY_ALPHA, 8, 1, 2, {0x40, 0x10, 0xC0, 0xFF}, {}, {}, -1},
         {0x10404040, 0xFFC0C0C0}},
        // 16-bit channels keep their high byte.
        {"rgb16",
         {PNG_COLOR_TYPE_RGB, 16, 1, 1, {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC}, {}, {}, -1},
         {0xFF12569A}},
        {"rgba8", {PNG_COLOR_TYPE_RGB_ALPHA, 8, 1, 1, {1, 2, 3, 4}, {}, {}, -1}, {0x04010203}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Bytes file = EncodePng(c.spec);
        int w = 0, h = 0;
        EXPECT_EQ(DecodePng(file, &w, &h), c.expected);
        EXPECT_EQ(w, c.spec.width);
        EXPECT_EQ(h, c.spec.height);
    }
}

TEST(ImageDecode, ThePngRecordIsSharedUntilFreed)
{
    Bytes a = EncodePng({PNG_COLOR_TYPE_GRAY, 8, 1, 1, {1}, {}, {}, -1});
    Bytes b = EncodePng({PNG_COLOR_TYPE_GRAY, 8, 2, 1, {2, 2}, {}, {}, -1});
    int w, h;
    uint32_t* first = Image_DecodePNG(a.data(), (int)a.size(), &w, &h, false);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(Image_DecodePNG(b.data(), (int)b.size(), &w, &h, false), first);
    EXPECT_EQ(w, 1);
    Image_FreePNG();
    Image_DecodePNG(b.data(), (int)b.size(), &w, &h, false);
    EXPECT_EQ(w, 2);
    Image_FreePNG();
    Image_FreePNG(); // nothing to free: no effect
}

TEST(ImageDecode, JpegColourAndGreyDecodeToOpaquePixels)
{
    Bytes rgb(8 * 8 * 3), grey(8 * 8, 0x80);
    for (size_t i = 0; i < rgb.size(); i += 3)
        rgb[i] = 200, rgb[i + 1] = 100, rgb[i + 2] = 50;
    int w = 0, h = 0;
    Bytes file = EncodeJpeg(8, 8, 3, rgb);
    std::vector<uint32_t> p = Take(Image_DecodeJPEG, file, &w, &h);
    ASSERT_EQ(p.size(), 64u);
    EXPECT_EQ(w, 8);
    for (uint32_t v : p)
    {
        EXPECT_EQ(v >> 24, 0xFFu);
        EXPECT_NEAR((int)((v >> 16) & 0xFF), 200, 2);
        EXPECT_NEAR((int)((v >> 8) & 0xFF), 100, 2);
        EXPECT_NEAR((int)(v & 0xFF), 50, 2);
    }
    file = EncodeJpeg(8, 8, 1, grey);
    p = Take(Image_DecodeJPEG, file, &w, &h);
    ASSERT_EQ(p.size(), 64u);
    EXPECT_EQ(p[0] >> 24, 0xFFu);
    EXPECT_NEAR((int)(p[0] & 0xFF), 0x80, 1);
    EXPECT_EQ((p[0] >> 16) & 0xFF, p[0] & 0xFF); // grey: red = blue
}

// Both JPEG decoders (the runner's and the device's) refuse a header that
// declares far more pixels than the data could describe, and scan data that
// stop early at a marker or at the end, instead of padding every missing row.
TEST(ImageDecode, JpegSizesBeyondTheDataAndScansCutShortAreRefused)
{
    Bytes rgb(16 * 16 * 3);
    for (size_t i = 0; i < rgb.size(); ++i)
        rgb[i] = (uint8_t)(i * 7);
    const Bytes jpeg = EncodeJpeg(16, 16, 3, rgb);
    auto marker = [&jpeg](uint8_t code)
    {
        for (size_t i = 0; i + 1 < jpeg.size(); ++i)
            if (jpeg[i] == 0xFF && jpeg[i + 1] == code) return i;
        return jpeg.size();
    };
    const size_t sof = marker(0xC0), sos = marker(0xDA);
    ASSERT_LT(sos, jpeg.size());
    const size_t scan = sos + 2 + (size_t)(jpeg[sos + 2] << 8 | jpeg[sos + 3]);
    Bytes large = jpeg; // 8192 x 8192 from a few hundred bytes
    large[sof + 5] = large[sof + 7] = 0x20;
    large[sof + 6] = large[sof + 8] = 0x00;
    Bytes marked(jpeg.begin(), jpeg.begin() + (long)scan + 2); // the end marker inside the scan
    marked.push_back(0xFF);
    marked.push_back(0xD9);
    const Bytes cut(jpeg.begin(), jpeg.begin() + (long)scan + 2);
    struct Case
    {
        const char* name;
        const Bytes& file;
        bool decodes;
    } cases[] = {
        {"whole", jpeg, true}, {"large", large, false}, {"marked", marked, false}, {"cut", cut, false}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        int w = 0, h = 0;
        EXPECT_EQ(Take(Image_DecodeJPEG, c.file, &w, &h).size(), c.decodes ? 256u : 0u);
        std::vector<uint8_t> bgra;
        uint32_t dw = 0, dh = 0, kind = 0;
        EXPECT_EQ(host::Image_Decode(c.file.data(), c.file.size(), &bgra, &dw, &dh, &kind), c.decodes);
    }
}

TEST(ImageDecode, GifTransparencyLocalTablesAndFrameRectangle)
{
    const Bytes raster = {1, 2, 3, 3};
    struct Case
    {
        const char* name;
        int transparent;
        bool flag, local;
        std::vector<uint32_t> inner; // the 2 x 2 frame at (1, 1)
    };
    const Case cases[] = {
        {"no extension", -1, false, false, {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFF0000FF}},
        {"flag clear", 2, false, false, {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFF0000FF}},
        {"transparent 2", 2, true, false, {0xFFFF0000, 0x0000FF00, 0xFF0000FF, 0xFF0000FF}},
        {"local table", 1, true, true, {0x0028323C, 0xFF46505A, 0xFF646E78, 0xFF646E78}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Bytes file = EncodeGif(c.transparent, c.flag, c.local, raster);
        int w = 0, h = 0;
        std::vector<uint32_t> p = Take(Image_DecodeGIF, file, &w, &h);
        ASSERT_EQ(w, 4);
        ASSERT_EQ(h, 3);
        ASSERT_EQ(p.size(), 12u);
        std::vector<uint32_t> expected(12, 0);
        expected[5] = c.inner[0], expected[6] = c.inner[1], expected[9] = c.inner[2],
        expected[10] = c.inner[3];
        EXPECT_EQ(p, expected);
    }
}

// Written by hand: a 4-colour table but 3-bit codes, and the last pixel of the
// 2 x 2 frame at (1, 1) uses index 7, beyond the table: it stays transparent.
TEST(ImageDecode, GifIndexBeyondTheColourTableIsTransparent)
{
    const Bytes file = {'G',  'I', 'F',  '8',  '9',  'a', 4, 0,   3, 0, 0x81, 0,   0, // screen, 4-entry table
                        0,    0,   0,    255,  0,    0,   0, 255, 0, 0, 0,    255,    // the table
                        0x2C, 1,   0,    1,    0,    2,   0, 2,   0, 0, // image at (1, 1), 2 x 2
                        3,    3,   0x18, 0x32, 0x97, 0,                 // codes 8 1 2 3 7 9
                        0x3B};
    int w = 0, h = 0;
    std::vector<uint32_t> p = Take(Image_DecodeGIF, file, &w, &h);
    ASSERT_EQ(p.size(), 12u);
    EXPECT_EQ(p[5], 0xFFFF0000u);
    EXPECT_EQ(p[6], 0xFF00FF00u);
    EXPECT_EQ(p[9], 0xFF0000FFu);
    EXPECT_EQ(p[10], 0u);
}

// The 2 x 2 frame of a small file in screens of other sizes: up to 4096 x 4096
// the screen is taken as declared; beyond, only when the file is long enough
// for its data to fill it (a 68-byte file asked for 673 MB of screen).
TEST(ImageDecode, GifScreenBeyondTheLargestTextureMustBeOneTheDataCouldFill)
{
    struct Case
    {
        int width, height;
        size_t padding; // bytes after the trailer
        bool decoded;
    };
    const Case cases[] = {
        {4096, 4096, 0, true},
        {4097, 4096, 0, false},
        {14601, 11532, 0, false},
        {4097, 4096, 6200, true}, // 6,200 bytes of codes could give 16.9 million pixels
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
        Bytes file = EncodeGif(-1, false, false, {1, 2, 3, 3});
        file[6] = (uint8_t)c.width, file[7] = (uint8_t)(c.width >> 8);
        file[8] = (uint8_t)c.height, file[9] = (uint8_t)(c.height >> 8);
        file.resize(file.size() + c.padding, 0);
        int w = 0, h = 0;
        uint32_t* p = Image_DecodeGIF(file.data(), (int)file.size(), &w, &h);
        EXPECT_EQ(p != nullptr, c.decoded);
        if (p == nullptr) continue;
        EXPECT_EQ(w, c.width);
        EXPECT_EQ(h, c.height);
        EXPECT_EQ(p[c.width + 1], 0xFFFF0000u); // the frame at (1, 1)
        EXPECT_EQ(p[(size_t)c.width * c.height - 1], 0u);
        MemoryManager::Free(p);
    }
}

// Every fixture cut short, with damaged bytes, or with an absurd size is
// refused; nothing is read outside the data (the sanitizers watch).
TEST(ImageDecode, DamagedTruncatedAndOversizedDataAreRefused)
{
    Bytes png = EncodePng({PNG_COLOR_TYPE_RGB, 8, 4, 4, Bytes(48, 0x55), {}, {}, -1});
    Bytes rgb(16 * 16 * 3, 0x40);
    Bytes jpeg = EncodeJpeg(16, 16, 3, rgb);
    Bytes gif = EncodeGif(1, true, false, {1, 2, 3, 0});
    int w, h;
    for (size_t cut : {size_t(0), size_t(5), size_t(8), size_t(20), size_t(40)})
    {
        SCOPED_TRACE(cut);
        Bytes p(png.begin(), png.begin() + std::min(cut, png.size() - 1));
        EXPECT_EQ(Image_DecodePNG(p.data(), (int)p.size(), &w, &h, false), nullptr);
        EXPECT_EQ(w, -1);
        Bytes j(jpeg.begin(), jpeg.begin() + std::min(cut * 4, jpeg.size() - 3));
        EXPECT_EQ(Image_DecodeJPEG(j.data(), (int)j.size(), &w, &h), nullptr);
        Bytes g(gif.begin(), gif.begin() + std::min(cut, gif.size() - 2));
        EXPECT_EQ(Image_DecodeGIF(g.data(), (int)g.size(), &w, &h), nullptr);
    }
    Bytes p = png;
    p[0] = 'X';
    EXPECT_EQ(Image_DecodePNG(p.data(), (int)p.size(), &w, &h, false), nullptr);
    p = png;
    p[33] ^= 0xFF; // inside the image data: the checksum fails
    EXPECT_EQ(Image_DecodePNG(p.data(), (int)p.size(), &w, &h, false), nullptr);
    p = png;
    p[16] = 0x7F; // width far beyond the limit (the header checksum is rewritten)
    uint32_t crc = (uint32_t)crc32(0, p.data() + 12, 17);
    p[29] = (uint8_t)(crc >> 24), p[30] = (uint8_t)(crc >> 16), p[31] = (uint8_t)(crc >> 8),
    p[32] = (uint8_t)crc;
    EXPECT_EQ(Image_DecodePNG(p.data(), (int)p.size(), &w, &h, false), nullptr);
    Bytes j = jpeg;
    j[0] = 0; // no start-of-image marker
    EXPECT_EQ(Image_DecodeJPEG(j.data(), (int)j.size(), &w, &h), nullptr);
    Bytes g = gif;
    g[6] = 0, g[7] = 0; // screen width 0
    EXPECT_EQ(Image_DecodeGIF(g.data(), (int)g.size(), &w, &h), nullptr);
    EXPECT_EQ(Image_DecodeGIF(nullptr, 10, &w, &h), nullptr);
    EXPECT_EQ(Image_DecodeJPEG(nullptr, 10, &w, &h), nullptr);
}

TEST(ImageDecode, HalvingAveragesTwoByTwoBlocksInPlace)
{
    uint32_t p[4 * 2] = {0x00000000, 0x04080C10, 0xFF000000, 0xFF000000,
                         0x04080C10, 0x04080C10, 0x01000000, 0x00000000};
    Image_HalveBox(2, 1, p, 4, 2, p);
    EXPECT_EQ(p[0], 0x0306090Cu);
    EXPECT_EQ(p[1], 0x7F000000u);
}

// Hand-made ETC1 blocks: individual and differential base colours, the flip
// bit and the per-pixel modifiers; a 5 x 3 image keeps only the inside of its
// two blocks.
TEST(ImageDecode, Etc1BlocksAndPvrHeaders)
{
    // Block 1: individual, colours (0x8, 0x4, 0x2) and (0xF, 0x0, 0x0), tables 0 and 7, not
    // flipped; pixel (0,0) modifier index 0 (+2), pixel (2,0) index 3 (-183).
    // Block 2: differential, base 5-bit (16, 8, 4) with deltas (+1, -1, 0), flipped, table 1 both;
    // pixel (0,0) index 2 (-5), pixel (0,2) index 1 (+17).
    const uint8_t blocks[16] = {0x8F, 0x40, 0x20, 0x1C, 0x01, 0x00, 0x01, 0x00,
                                0x81, 0x47, 0x20, 0x27, 0x00, 0x01, 0x00, 0x04};
    uint32_t* p = Image_DecodeETC1(blocks, 16, 5, 3);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p[0], 0xFF8A4624u);         // 0x88 + 2, 0x44 + 2, 0x22 + 2
    EXPECT_EQ(p[2], 0xFF480000u);         // second sub-block (0xFF, 0, 0) - 183, clamped
    EXPECT_EQ(p[4], 0xFF7F3D1Cu);         // block 2 (0,0): (0x84, 0x42, 0x21) - 5
    EXPECT_EQ(p[2 * 5 + 4], 0xFF9D4A32u); // block 2 (0,2), lower half: (0x8C, 0x39, 0x21) + 17
    MemoryManager::Free(p);
    EXPECT_EQ(Image_DecodeETC1(blocks, 15, 5, 3), nullptr); // two blocks need 16 bytes
    EXPECT_EQ(Image_DecodeETC1(blocks, 16, 0, 3), nullptr);

    int size = 0;
    uint8_t* h = PVRHeader_Create(8, 4, 4, 4, 4, true, &size);
    ASSERT_NE(h, nullptr);
    // Levels 8x4, 4x2, 2x1, 1x1, each at least 4x4, 4 bits a pixel: 16 + 8 + 8 + 8 bytes.
    EXPECT_EQ(size, 52 + 40);
    uint32_t words[13];
    std::memcpy(words, h, sizeof words);
    EXPECT_EQ(words[0], 52u);
    EXPECT_EQ(words[1], 4u);
    EXPECT_EQ(words[2], 8u);
    EXPECT_EQ(words[5], 40u);
    EXPECT_EQ(words[6], 4u);
    EXPECT_EQ(words[12], 1u);
    MemoryManager::Free(h);
}

namespace
{
// An 8-byte PVRTC block: the modulation word, then the colour word.
void PutPvrtcBlock(std::vector<uint8_t>& data, size_t index, uint32_t modulation, uint32_t colours)
{
    std::memcpy(&data[index * 8], &modulation, 4);
    std::memcpy(&data[index * 8 + 4], &colours, 4);
}
// Colour words: A opaque red (bit 15, red bits 10..14) and B opaque blue
// (bit 31, blue bits 16..20); A white; B black; the mode bit is bit 0.
constexpr uint32_t kRedBlue = 0x8000u | 31u << 10 | 0x80000000u | 31u << 16;
constexpr uint32_t kWhiteBlack = 0x8000u | 0x7FFEu | 0x80000000u;
constexpr uint32_t kBlackBlack = 0x8000u | 0x80000000u;
} // namespace

// Hand-made PVRTC blocks: the modulation codes and their weights, punch-through
// alpha, translucent colours, bilinear mixing of neighbouring blocks with
// wrapping, Morton order, and the two-bit direct and interpolated modes.
TEST(ImageDecode, PvrtcBlocks)
{
    struct Texel
    {
        int x, y;
        uint32_t pixel;
    };
    struct Case
    {
        const char* what;
        int width, height, bits;
        std::vector<std::pair<uint32_t, uint32_t>> blocks; // modulation, colours; in stored order
        std::vector<Texel> expect;
    };
    const uint32_t codes = 0u | 1u << 2 | 2u << 4 | 3u << 6; // row 0: codes 0, 1, 2, 3
    const std::vector<Case> cases = {
        {"4-bit weights 0, 3/8, 5/8, 1",
         8, 8, 4, {{codes, kRedBlue}, {codes, kRedBlue}, {codes, kRedBlue}, {codes, kRedBlue}},
         {{0, 0, 0xFFFF0000u}, {1, 0, 0xFF9F005Fu}, {2, 0, 0xFF5F009Fu}, {3, 0, 0xFF0000FFu}}},
        {"4-bit punch-through: halves, code 2 clear",
         8, 8, 4, {{codes, kRedBlue | 1}, {codes, kRedBlue | 1}, {codes, kRedBlue | 1}, {codes, kRedBlue | 1}},
         {{0, 0, 0xFFFF0000u}, {1, 0, 0xFF7F007Fu}, {2, 0, 0x007F007Fu}, {3, 0, 0xFF0000FFu}}},
        // Translucent A: alpha 7 of 3 bits, red 15, green 0, blue 7 of 3 bits.
        {"translucent colour A",
         8, 8, 4, {{0, 7u << 12 | 15u << 8 | 7u << 1}, {0, 7u << 12 | 15u << 8 | 7u << 1},
                   {0, 7u << 12 | 15u << 8 | 7u << 1}, {0, 7u << 12 | 15u << 8 | 7u << 1}},
         {{5, 5, 0xEEFF00FFu}}},
        // Only block (0,0) is white: its centre is white, half-way to the next
        // centre is half, and texel 0 mixes with the wrapped last column.
        {"bilinear between block centres, wrapping",
         8, 8, 4, {{0, kWhiteBlack}, {0, kBlackBlack}, {0, kBlackBlack}, {0, kBlackBlack}},
         {{2, 2, 0xFFFFFFFFu}, {4, 2, 0xFF808080u}, {0, 2, 0xFF808080u}, {6, 6, 0xFF000000u}}},
        {"2-bit direct: one bit a texel",
         16, 8, 2, {{1u << 9, kRedBlue}, {1u << 9, kRedBlue}, {1u << 9, kRedBlue}, {1u << 9, kRedBlue}},
         {{0, 0, 0xFFFF0000u}, {1, 1, 0xFF0000FFu}}},
        {"2-bit interpolated: every stored code 3",
         16, 8, 2, {{~0u, kRedBlue | 1}, {~0u, kRedBlue | 1}, {~0u, kRedBlue | 1}, {~0u, kRedBlue | 1}},
         {{0, 0, 0xFF0000FFu}, {1, 0, 0xFF0000FFu}, {5, 3, 0xFF0000FFu}}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> data(c.blocks.size() * 8);
        for (size_t i = 0; i < c.blocks.size(); ++i) PutPvrtcBlock(data, i, c.blocks[i].first, c.blocks[i].second);
        uint32_t* p = Image_DecodePVRTC(data.data(), (int)data.size(), c.width, c.height, c.bits);
        ASSERT_NE(p, nullptr);
        for (const Texel& t : c.expect) EXPECT_EQ(p[t.y * c.width + t.x], t.pixel) << t.x << "," << t.y;
        MemoryManager::Free(p);
    }

    // Morton order over 4 x 2 blocks: block (2, 0) is the fifth stored block.
    std::vector<uint8_t> data(8 * 8);
    for (size_t i = 0; i < 8; ++i) PutPvrtcBlock(data, i, 0, i == 4 ? kWhiteBlack : kBlackBlack);
    uint32_t* p = Image_DecodePVRTC(data.data(), (int)data.size(), 16, 8, 4);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p[2 * 16 + 10], 0xFFFFFFFFu);
    EXPECT_EQ(p[2 * 16 + 2], 0xFF000000u);
    MemoryManager::Free(p);

    EXPECT_EQ(Image_DecodePVRTC(data.data(), 31, 8, 8, 4), nullptr); // 2 x 2 blocks need 32 bytes
    EXPECT_EQ(Image_DecodePVRTC(data.data(), 64, 8, 8, 3), nullptr);
    EXPECT_EQ(Image_DecodePVRTC(data.data(), 64, 0, 8, 4), nullptr);
    EXPECT_EQ(Image_DecodePVRTC(nullptr, 64, 8, 8, 4), nullptr);
}
