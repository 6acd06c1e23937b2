// DDS files read into pixels: one file written out byte by byte, a table of
// pixel formats, a table of malformed headers, and the built-in images made
// into textures through the texture-from-memory call.
#include "Graphics/Graphics_Services.h"
#include "Graphics_Fixture.h"
#include "Host/Device/DeviceDds.h"
#include "Host/Device/DeviceImage.h"
#include "Platform/Platform_BuiltinImage.h"

#include <cstring>
#include <functional>

namespace
{
using Bytes = std::vector<uint8_t>;

void Put32(Bytes& b, size_t at, uint32_t v)
{
    for (int k = 0; k < 4; ++k)
        b[at + k] = (uint8_t)(v >> (8 * k));
}

// A header for a plain 2D image: caps, height, width and pixel format given.
Bytes Header(uint32_t w, uint32_t h, uint32_t pfFlags, uint32_t fourCC, uint32_t bits, uint32_t r, uint32_t g,
             uint32_t b, uint32_t a)
{
    Bytes d(128, 0);
    std::memcpy(d.data(), "DDS ", 4);
    Put32(d, 4, 124);
    Put32(d, 8, 0x1007);
    Put32(d, 12, h);
    Put32(d, 16, w);
    Put32(d, 76, 32);
    Put32(d, 80, pfFlags);
    Put32(d, 84, fourCC);
    Put32(d, 88, bits);
    Put32(d, 92, r);
    Put32(d, 96, g);
    Put32(d, 100, b);
    Put32(d, 104, a);
    Put32(d, 108, 0x1000);
    return d;
}

struct Decoded
{
    bool ok = false;
    Bytes px;
    uint32_t w = 0, h = 0, levels = 0;
    uint32_t At(uint32_t x, uint32_t y) const // 0xAARRGGBB
    {
        const uint8_t* p = px.data() + ((size_t)y * w + x) * 4;
        return (uint32_t)p[3] << 24 | (uint32_t)p[2] << 16 | (uint32_t)p[1] << 8 | p[0];
    }
};

Decoded Decode(const Bytes& file)
{
    Decoded d;
    d.ok = host::Dds_Decode(file.data(), file.size(), &d.px, &d.w, &d.h, &d.levels);
    return d;
}
} // namespace

TEST(Dds, AFileWrittenByHandFromTheLayout)
{
    // An 8 x 4 DXT5 image with two mip levels: two blocks, then one block for 4 x 2.
    const Bytes file = {
        'D', 'D', 'S', ' ',     // magic
        124, 0, 0, 0,           // header size
        0x07, 0x10, 0x0A, 0x00, // flags: caps, height, width, pixel format, mip count, linear size
        4, 0, 0, 0,             // height
        8, 0, 0, 0,             // width
        32, 0, 0, 0,            // linear size: two blocks of 16 bytes
        0, 0, 0, 0,             // depth
        2, 0, 0, 0,             // mip levels
        0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, // reserved, 11 words
        0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, //
        32, 0, 0, 0,            // pixel format size
        4, 0, 0, 0,             // pixel format flags: four-character code
        'D', 'X', 'T', '5',     //
        0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, // bit count and four masks
        0x08, 0x10, 0x40, 0x00, // caps: complex, texture, mip map
        0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, // caps 2 to 4, reserved
        // Block 1: alpha 255 and 0 with every index 1 (all clear) except pixel 0 (index 0,
        // opaque) and pixel 1 (index 2, 6/7 of the way to 255); colours pure red and pure
        // blue, pixel 0 red, pixel 1 blue, pixel 2 index 2 (two thirds red), the rest red.
        255, 0,                             // alpha endpoints
        0x50, 0x92, 0x24, 0x49, 0x92, 0x24, // 3-bit indices: 0, 2, then 1 for every other pixel
        0x00, 0xF8, 0x1F, 0x00,             // colour 0 red (565 0xF800), colour 1 blue (0x001F)
        0x24, 0x00, 0x00, 0x00,             // 2-bit indices: pixel 1 -> 1, pixel 2 -> 2
        // Block 2: alpha from 40 down to 20 in the six-step mode (40 > 20 so eight steps);
        // every pixel index 0 (alpha 40); one colour, green (0x07E0).
        40, 20, 0, 0, 0, 0, 0, 0, //
        0xE0, 0x07, 0xE0, 0x07, 0, 0, 0, 0,
        // Level 1 (4 x 2): one block, present but not decoded.
        255, 255, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0};
    ASSERT_EQ(file.size(), 128u + 48u);
    Decoded d = Decode(file);
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(d.w, 8u);
    EXPECT_EQ(d.h, 4u);
    EXPECT_EQ(d.levels, 2u);
    EXPECT_EQ(d.At(0, 0), 0xFFFF0000u);
    EXPECT_EQ(d.At(1, 0), 0xDA0000FFu); // alpha (6 x 255 + 0) / 7 = 218
    EXPECT_EQ(d.At(2, 0), 0x00AA0055u); // clear; colour (2 red + blue) / 3
    EXPECT_EQ(d.At(3, 3), 0x00FF0000u);
    EXPECT_EQ(d.At(4, 0), 0x2800FF00u);
    EXPECT_EQ(d.At(7, 3), 0x2800FF00u);

    // The same bytes cut short of the level the header claims are refused.
    Bytes cut(file.begin(), file.end() - 1);
    Decoded none;
    none.px = {1, 2, 3};
    EXPECT_FALSE(host::Dds_Decode(cut.data(), cut.size(), &none.px, &none.w, &none.h, nullptr));
    EXPECT_EQ(none.px, (Bytes{1, 2, 3})); // nothing written on failure
    EXPECT_EQ(none.w, 0u);

    // Through the image decoder the texture helper uses.
    Bytes px;
    uint32_t w = 0, h = 0, kind = 0;
    ASSERT_TRUE(host::Image_Decode(file.data(), file.size(), &px, &w, &h, &kind));
    EXPECT_EQ(kind, 4u);
    EXPECT_EQ(px, d.px);
}

TEST(Dds, PixelFormats)
{
    constexpr uint32_t kFourCC = 4, kRgb = 0x40, kAlphaPx = 1, kLum = 0x20000, kAlpha = 2;
    struct Case
    {
        const char* name;
        Bytes file;
        uint32_t first, second; // the pixels at (0, 0) and (1, 0)
    };
    auto with = [](Bytes h, const Bytes& data)
    {
        h.insert(h.end(), data.begin(), data.end());
        return h;
    };
    // DXT1 in its three-colour mode (colour 0 <= colour 1): index 2 is the mean, 3 clear black.
    Bytes dxt1 = {0x1F, 0x00, 0x00, 0xF8, 0x0E, 0, 0, 0}; // blue, red; pixel 0 -> 2, pixel 1 -> 3
    // DXT3: four-bit alpha 0x8 for pixel 0 and 0xF for pixel 1; white.
    Bytes dxt3 = {0xF8, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0};
    // DXT2: colours stored multiplied by alpha (0x88, then 0x77) come back divided by
    // it: 565 0x4210 is blue 132, green 65, red 66; 132 x 255 / 136 rounds to 248.
    Bytes dxt2 = {0x78, 0, 0, 0, 0, 0, 0, 0, 0x10, 0x42, 0x10, 0x42, 0, 0, 0, 0};
    std::vector<Case> cases = {
        {"DXT1", with(Header(2, 1, kFourCC, host::FMT_DXT1, 0, 0, 0, 0, 0), dxt1), 0xFF7F007Fu, 0x00000000u},
        {"DXT3", with(Header(2, 1, kFourCC, host::FMT_DXT3, 0, 0, 0, 0, 0), dxt3), 0x88FFFFFFu, 0xFFFFFFFFu},
        {"DXT2", with(Header(2, 1, kFourCC, host::FMT_DXT2, 0, 0, 0, 0, 0), dxt2), 0x887C7AF8u, 0x778D8BFFu},
        {"A8R8G8B8", with(Header(2, 1, kRgb | kAlphaPx, 0, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000u),
                          {0x33, 0x22, 0x11, 0x80, 4, 5, 6, 7}),
         0x80112233u, 0x07060504u},
        {"X8R8G8B8", with(Header(2, 1, kRgb, 0, 32, 0xFF0000, 0xFF00, 0xFF, 0), {0x33, 0x22, 0x11, 0x80, 4, 5, 6, 7}),
         0xFF112233u, 0xFF060504u},
        {"A8B8G8R8", with(Header(2, 1, kRgb | kAlphaPx, 0, 32, 0xFF, 0xFF00, 0xFF0000, 0xFF000000u),
                          {0x33, 0x22, 0x11, 0x80, 0, 0, 0, 0}),
         0x80332211u, 0x00000000u},
        {"A4R4G4B4", with(Header(2, 1, kRgb | kAlphaPx, 0, 16, 0xF00, 0xF0, 0xF, 0xF000), {0x21, 0x83, 0xFF, 0x0F}),
         0x88332211u, 0x00FFFFFFu},
        {"R5G6B5", with(Header(2, 1, kRgb, 0, 16, 0xF800, 0x7E0, 0x1F, 0), {0x00, 0xF8, 0xE0, 0x07}),
         0xFFFF0000u, 0xFF00FF00u},
        {"L8", with(Header(2, 1, kLum, 0, 8, 0xFF, 0, 0, 0), {0x40, 0xFF}), 0xFF404040u, 0xFFFFFFFFu},
        {"A8L8", with(Header(2, 1, kLum | kAlphaPx, 0, 16, 0xFF, 0, 0, 0xFF00), {0x40, 0x10, 0xFF, 0xFF}),
         0x10404040u, 0xFFFFFFFFu},
        {"A8", with(Header(2, 1, kAlpha, 0, 8, 0, 0, 0, 0xFF), {0x40, 0xFF}), 0x40000000u, 0xFF000000u},
    };
    // R8G8B8 with rows padded to four bytes: the pitch is the stride.
    Bytes padded = Header(1, 2, kRgb, 0, 24, 0xFF0000, 0xFF00, 0xFF, 0);
    Put32(padded, 8, 0x100F);
    Put32(padded, 20, 4);
    cases.push_back({"R8G8B8 padded", with(padded, {0x30, 0x20, 0x10, 0xEE, 0x03, 0x02, 0x01, 0xEE}), 0xFF102030u,
                     0});
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Decoded d = Decode(c.file);
        ASSERT_TRUE(d.ok);
        EXPECT_EQ(d.At(0, 0), c.first);
        if (d.w > 1)
            EXPECT_EQ(d.At(1, 0), c.second);
        else
            EXPECT_EQ(d.At(0, 1), 0xFF010203u);
    }
}

TEST(Dds, MalformedHeadersAreRefused)
{
    const Bytes good = [] {
        Bytes f = Header(4, 4, 4, host::FMT_DXT5, 0, 0, 0, 0, 0);
        f.resize(128 + 16, 0);
        return f;
    }();
    ASSERT_TRUE(Decode(good).ok);
    const std::vector<std::pair<const char*, std::function<void(Bytes&)>>> faults = {
        {"magic", [](Bytes& f) { f[3] = 'X'; }},
        {"header size", [](Bytes& f) { Put32(f, 4, 128); }},
        {"pixel format size", [](Bytes& f) { Put32(f, 76, 24); }},
        {"no width flag", [](Bytes& f) { Put32(f, 8, 0x1003); }},
        {"zero width", [](Bytes& f) { Put32(f, 16, 0); }},
        {"too high", [](Bytes& f) { Put32(f, 12, 16385); }},
        {"huge width", [](Bytes& f) { Put32(f, 16, 0xFFFFFFFFu); }},
        {"cube map", [](Bytes& f) { Put32(f, 112, 0xFE00); }},
        {"volume", [](Bytes& f) { Put32(f, 112, 0x200000); }},
        {"depth", [](Bytes& f) { Put32(f, 8, 0x801007); Put32(f, 24, 2); }},
        {"extended header", [](Bytes& f) { std::memcpy(&f[84], "DX10", 4); }},
        {"float format", [](Bytes& f) { Put32(f, 84, 114); }},
        {"more mip levels than sizes", [](Bytes& f) { Put32(f, 8, 0x21007); Put32(f, 28, 4); }},
        {"mip chain missing", [](Bytes& f) { Put32(f, 8, 0x21007); Put32(f, 28, 2); }},
        {"linear size", [](Bytes& f) { Put32(f, 8, 0x81007); Put32(f, 20, 15); }},
        {"top level cut", [](Bytes& f) { f.pop_back(); }},
        {"no pixel layout", [](Bytes& f) { Put32(f, 80, 0x200); }},
        {"bit count", [](Bytes& f) { Put32(f, 80, 0x40); Put32(f, 88, 12); Put32(f, 92, 0xF); }},
        {"mask beyond the bits", [](Bytes& f) { Put32(f, 80, 0x40); Put32(f, 88, 16); Put32(f, 92, 0x10000); }},
        {"alpha flag without mask", [](Bytes& f) { Put32(f, 80, 0x41); Put32(f, 88, 16); Put32(f, 92, 0xF800); }},
        {"rgb without masks", [](Bytes& f) { Put32(f, 80, 0x40); Put32(f, 88, 16); }},
        {"pitch below a row", [](Bytes& f) {
             Put32(f, 80, 0x40); Put32(f, 88, 32); Put32(f, 92, 0xFF); Put32(f, 8, 0x100F); Put32(f, 20, 15);
         }},
        {"uncompressed rows cut", [](Bytes& f) { Put32(f, 80, 0x40); Put32(f, 88, 32); Put32(f, 92, 0xFF); }},
    };
    for (const auto& [name, spoil] : faults)
    {
        SCOPED_TRACE(name);
        Bytes f = good;
        spoil(f);
        EXPECT_FALSE(Decode(f).ok);
    }
    EXPECT_FALSE(host::Dds_Decode(good.data(), 127, nullptr, nullptr, nullptr, nullptr));
    EXPECT_FALSE(host::Dds_Decode(nullptr, 500, nullptr, nullptr, nullptr, nullptr));
}

TEST_F(RecordedDevice, BuiltInImagesBecomeTexturesOfTheirSize)
{
    Open();
    BuiltinImage_SetTable(BuiltinImage_CompiledTable());
    void* (*saved)(const void*, int, void*, int, int) = BuiltinImage_TextureFromMemory;
    BuiltinImage_TextureFromMemory = Graphics::CreateTextureFromMemory;
    for (uint32_t i = 0; i <= 16; ++i)
    {
        SCOPED_TRACE(i);
        const uint8_t* data;
        uint32_t size;
        ASSERT_TRUE(BuiltinImage_Get(i, &data, &size));
        TextureImageInfo info{};
        PlatformTexture* t =
            static_cast<PlatformTexture*>(Graphics::CreateTextureFromMemory(data, (int)size, &info, 0, 1));
        ASSERT_NE(t, nullptr);
        EXPECT_NE(t->texture, nullptr);
        EXPECT_EQ(info.width, i == 16 ? 1024 : i == 15 ? 256 : 64);
        EXPECT_EQ(info.height, i == 16 ? 1024 : i == 15 ? 128 : 64);
        EXPECT_EQ(t->Width(), info.width);
        EXPECT_NE(BuiltinImage_CreateTexture(i), nullptr);
    }
    EXPECT_EQ(BuiltinImage_CreateTexture(17), nullptr);

    // The disk is opaque at its centre and clear in its corners.
    const uint8_t* disk;
    uint32_t size, w, h;
    BuiltinImage_Get(2, &disk, &size);
    Decoded d;
    ASSERT_TRUE(host::Dds_Decode(disk, size, &d.px, &w, &h, nullptr));
    d.w = w;
    EXPECT_EQ(d.At(32, 32), 0xFFFFFFFFu);
    EXPECT_EQ(d.At(0, 0) >> 24, 0u);
    BuiltinImage_TextureFromMemory = saved;
    BuiltinImage_SetTable(nullptr);
}
