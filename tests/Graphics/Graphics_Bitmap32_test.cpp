// CBitmap32: construction, pixel operations, the stream form and PNG writing.
#include "Graphics/Graphics_Bitmap32.h"
#include "Platform/Platform_Bitmap.h"
#include "Platform/Platform_Memory.h"
#include "Platform/Platform_Stream.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <gtest/gtest.h>
#include <png.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{
// Checks CBitmap32 by building tiny images, running one operation and comparing whole 32-bit pixel
// words, with alpha in the top byte and then red, green and blue. Colour arguments have red in the
// low byte instead, so expected values often look swapped. Row builds the one-line inputs and
// PixelsOf copies results out, giving an empty list for a bitmap without pixels. A failed
// construction shows through IsValid, so the refusal cases test that. The later tests take images
// through platform bitmaps, streams and a PNG file.
std::vector<uint32_t> PixelsOf(const CBitmap32& b)
{
    if (b.Pixels() == nullptr) return {};
    return std::vector<uint32_t>(b.Pixels(), b.Pixels() + (size_t)b.GetWidth() * b.GetHeight());
}

CBitmap32 Row(std::vector<uint32_t> words)
{
    // The fill colour does not matter, as the loop overwrites each pixel, alpha included.
    CBitmap32 b((int)words.size(), 1, 0);
    for (size_t i = 0; i < words.size(); ++i)
        b.Pixels()[i] = words[i];
    return b;
}
} // namespace

TEST(Bitmap32, SolidImagesAndSubImages)
{
    // A width of 0 is raised to 1, so the image holds 1 × 5 pixels, or 20 bytes. The colour
    // carries no alpha and the pixels come out opaque.
    CBitmap32 solid(0, 5, 0x0000FF); // red in BGR
    ASSERT_TRUE(solid.IsValid());
    EXPECT_EQ(solid.GetWidth(), 1);
    EXPECT_EQ(solid.GetHeight(), 5);
    EXPECT_EQ(solid.GetData().size, 20);
    EXPECT_EQ(solid.Pixels()[4], 0xFFFF0000u);

    CBitmap32 src(4, 3, 0);
    for (int i = 0; i < 12; ++i)
        src.Pixels()[i] = (uint32_t)i;
    CBitmap32 part(src, 1, 1, 3, 2); // reaches the right and bottom edges exactly
    ASSERT_TRUE(part.IsValid());
    // Pixel values equal their index, y * 4 + x, so the rectangle at (1, 1) starts with 5 and its
    // second row with 9.
    EXPECT_EQ(PixelsOf(part), (std::vector<uint32_t>{5, 6, 7, 9, 10, 11}));
    struct Rect
    {
        int x, y, w, h;
    };
    // A rectangle that does not fit is refused, not clipped: 2 + 3 passes the width of 4, and 1 +
    // 3 the height of 3. The negative origins have far edges inside the image, so only the check
    // on the origin can refuse them.
    for (Rect r :
         {Rect{2, 0, 3, 1}, Rect{0, 1, 1, 3}, Rect{-1, 0, 2, 2}, Rect{0, -2, 2, 4}, Rect{0, 0, 0, 1}})
    {
        CBitmap32 bad(src, r.x, r.y, r.w, r.h);
        EXPECT_FALSE(bad.IsValid()) << r.x << "," << r.y << " " << r.w << "x" << r.h;
        EXPECT_EQ(bad.Pixels(), nullptr);
    }
}

TEST(Bitmap32, BackgroundRemovalBleedingAndSmoothing)
{
    CBitmap32 b = Row({0xFFFF0000, 0xFF00FF00, 0xFF00FF00});
    b.RemoveBackground(); // the bottom-left pixel is red: red goes
    // The removed pixel has alpha 0 but takes the green of its opaque neighbour, so no red remains
    // in its colour.
    EXPECT_EQ(PixelsOf(b), (std::vector<uint32_t>{0x0000FF00, 0xFF00FF00, 0xFF00FF00}));

    // Green is the key here, so three of the four pixels go and only the red one stays opaque.
    CBitmap32 keyed = Row({0xFF00FF00, 0xFFFF0000, 0xFF00FF00, 0xFF00FF00});
    keyed.RemoveBackground();
    // The pixel right of red takes red's colour; the last takes nothing opaque
    // from its left (that one is coloured but transparent).
    EXPECT_EQ(PixelsOf(keyed), (std::vector<uint32_t>{0x00FF0000, 0xFFFF0000, 0x00FF0000, 0x0000FF00}));

    CBitmap32 s = Row({0x00000000, 0xFF123456, 0x00000000});
    s.SmoothEdges();
    // Between two transparent neighbours the alpha falls from 255 to 191 (0xBF), while the colour
    // bits stay as they were.
    EXPECT_EQ(s.Pixels()[1], 0xBF123456u);
}

TEST(Bitmap32, StretchAlphaFromImageAndBoundingBox)
{
    CBitmap32 b = Row({1, 2, 3});
    b.Stretch(5, 1);
    // Each target x reads source x * 3 / 5 rounded down: 0, 0, 1, 1, 2. Pixels are repeated, not
    // blended.
    EXPECT_EQ(PixelsOf(b), (std::vector<uint32_t>{1, 1, 2, 2, 3}));
    EXPECT_EQ(b.GetData().size, 20);

    CBitmap32 a = Row({0xFF000000, 0x80FFFFFF, 0xFF303030});
    // The mask's own alpha is 0; its brightness is what counts, so white stands for 255 and leaves
    // the lower 0x80 alone.
    CBitmap32 mask = Row({0x00FFFFFF, 0x00FFFFFF});
    a.SetAlphaFromBitmap(&mask); // only the overlap; the lower alpha wins
    EXPECT_EQ(PixelsOf(a), (std::vector<uint32_t>{0xFF000000, 0x80FFFFFF, 0xFF303030}));
    CBitmap32 dark = Row({0x00303030});
    a.SetAlphaFromBitmap(&dark);
    // Grey 0x30 is below the old alpha of 0xFF and replaces it; the black colour is untouched.
    EXPECT_EQ(a.Pixels()[0], 0x30000000u);

    CBitmap32 box(5, 4, 0);
    // The constructor fills with opaque black, which would count as content, so the pixels are
    // cleared to alpha 0 first.
    std::fill_n(box.Pixels(), 20, 0u);
    int32_t* r = box.GetBoundingBox();
    // The order is left, top, right, bottom. With nothing visible the minimums stay at the last
    // column and row and the maximums at 0, so left > right marks an empty box.
    EXPECT_EQ(std::vector<int32_t>(r, r + 4), (std::vector<int32_t>{4, 3, 0, 0}));
    // The array belongs to the caller and is freed through MemoryManager, even when the bitmap is
    // invalid, as below.
    MemoryManager::Free(r);
    box.Pixels()[1 * 5 + 3] = 0x01000000;
    box.Pixels()[2 * 5 + 1] = 0x01000000;
    r = box.GetBoundingBox();
    // Pixels at (3, 1) and (1, 2) give an inclusive box, and an alpha of 1 is enough to count.
    EXPECT_EQ(std::vector<int32_t>(r, r + 4), (std::vector<int32_t>{1, 1, 3, 2}));
    MemoryManager::Free(r);
    CBitmap32 none;
    r = none.GetBoundingBox();
    EXPECT_EQ(std::vector<int32_t>(r, r + 4), (std::vector<int32_t>{0, 0, 0, 0}));
    MemoryManager::Free(r);
}

TEST(Bitmap32, GradientsMixTheTwoColours)
{
    // The last argument picks the shape: 0 runs left to right, 1 top to bottom and 3 in rings
    // towards the centre. The position is divided by the full size, so the second colour is
    // approached but not reached.
    CBitmap32 h(4, 4, 0x000000, 0xFFFFFF, 0);
    ASSERT_TRUE(h.IsValid());
    // t = 0, 0.25, 0.5, 0.75: 127.5 goes to the even 128.
    EXPECT_EQ((std::vector<uint32_t>(h.Pixels() + 4, h.Pixels() + 8)),
              (std::vector<uint32_t>{0xFF000000, 0xFF404040, 0xFF808080, 0xFFBFBFBF}));
    CBitmap32 v(1, 2, 0x0000FF, 0xFF0000, 1); // red to blue, in BGR
    // The second of two rows has t = 0.5, so red and blue both become 127.5, rounded to 0x80.
    EXPECT_EQ(PixelsOf(v), (std::vector<uint32_t>{0xFFFF0000, 0xFF800080}));
    CBitmap32 e(8, 8, 0x000000, 0xFFFFFF, 3);
    EXPECT_EQ(e.Pixels()[0], 0xFF000000u);         // corner: outside every ring
    EXPECT_EQ(e.Pixels()[4 * 8 + 4], 0xFFBFBFBFu); // centre: the last ring, t = 3/4
    EXPECT_EQ(Bitmap32_Mix(0x000000, 0x0000FF, 0.5), 0x000080u);
    // Only the red and blue bytes change places; the top byte and green stay.
    EXPECT_EQ(Bitmap32_Swap(0x11223344), 0x11443322u);
}

TEST(Bitmap32, PlatformBitmapsInAndOut)
{
    CBitmap32 b = Row({0x80112233, 0xFF445566});
    TBitmap* t32 = b.CreateTBitmap32();
    ASSERT_NE(t32, nullptr);
    // The fourth argument keeps the source alpha; without it, as for rgb below, the pixels become
    // opaque and 0x80 turns into 0xFF.
    CBitmap32 rgba(t32, false, false, true);
    // Red first in the 32-bit bitmap, read back as blue first: red and blue exchanged.
    EXPECT_EQ(PixelsOf(rgba), (std::vector<uint32_t>{0x80332211, 0xFF665544}));
    CBitmap32 rgb(t32, false, false);
    EXPECT_EQ(PixelsOf(rgb), (std::vector<uint32_t>{0xFF332211, 0xFF665544}));
    // The created platform bitmaps belong to the caller.
    delete t32;
    TBitmap* t24 = b.CreateTBitmap24();
    ASSERT_NE(t24, nullptr);
    CBitmap32 back(t24, false, false);
    // The 24-bit route keeps red and blue in place, but has no room for alpha, so 0x80 comes back
    // as 0xFF.
    EXPECT_EQ(PixelsOf(back), (std::vector<uint32_t>{0xFF112233, 0xFF445566}));
    CBitmap32 noAlpha(t24, false, false, true); // keep alpha wants 32 bits
    EXPECT_FALSE(noAlpha.IsValid());
    delete t24;
    TBitmap eight;
    eight.SetPixelFormat(kBitmapFormat8);
    eight.SetWidth(2);
    eight.SetHeight(2);
    CBitmap32 other(&eight, false, false);
    EXPECT_FALSE(other.IsValid());
    CBitmap32 invalid;
    EXPECT_EQ(invalid.CreateTBitmap24(), nullptr);
}

TEST(Bitmap32, StreamFormRoundTripsAndRefusesDamage)
{
    CBitmap32 b = Row({1, 0xFFFFFFFF, 0x12345678});
    CStream s;
    EXPECT_TRUE(b.WriteToStream(&s));
    // Writing leaves the position at the end, so the stream is rewound before it is read.
    s.SetPosition(0);
    CBitmap32 back(&s);
    ASSERT_TRUE(back.IsValid());
    EXPECT_EQ(PixelsOf(back), PixelsOf(b));

    CStream invalid;
    CBitmap32().WriteToStream(&invalid);
    // An invalid bitmap still writes a short record of 8 bytes, which reads back as invalid.
    EXPECT_EQ(invalid.GetPosition(), 8);
    invalid.SetPosition(0);
    EXPECT_FALSE(CBitmap32(&invalid).IsValid());

    // Version 800: raw words, the length must match the size.
    CStream v800;
    v800.WriteInt32(800);
    v800.WriteInt32(1);
    v800.WriteInt32(2);
    // The length is in bytes: 1 × 2 pixels of 4 bytes.
    v800.WriteInt32(8);
    uint32_t words[2] = {0xAABBCCDD, 7};
    v800.Write(words, 8);
    v800.SetPosition(0);
    CBitmap32 old(&v800);
    EXPECT_EQ(PixelsOf(old), (std::vector<uint32_t>{0xAABBCCDD, 7}));
    struct Bad
    {
        int32_t version, w, h, length;
    };
    // Each row breaks one rule. The length 4 is half of what 1 × 2 needs; -1 × 2 × 4 does equal
    // -8, so the sign itself must be refused; 100000 × 100000 pixels do not fit 32-bit arithmetic;
    // and 799 is an unknown version with an otherwise fitting size.
    for (Bad bad : {Bad{800, 1, 2, 4}, Bad{800, -1, 2, -8}, Bad{800, 100000, 100000, 0}, Bad{799, 1, 1, 4}})
    {
        CStream d;
        d.WriteInt32(bad.version);
        d.WriteInt32(bad.w);
        d.WriteInt32(bad.h);
        d.WriteInt32(bad.length);
        d.Write(words, 4);
        d.SetPosition(0);
        EXPECT_FALSE(CBitmap32(&d).IsValid()) << bad.version << " " << bad.w << "x" << bad.h;
    }
    // A 540 record whose block holds fewer pixels than its size asks for.
    CStream shortBlock;
    Row({1}).WriteToStream(&shortBlock);
    // Overwrites a dimension behind the first two 32-bit values: the record now asks for two
    // pixels while its block still holds one.
    shortBlock.SetPosition(8);
    shortBlock.WriteInt32(2);
    shortBlock.SetPosition(0);
    EXPECT_FALSE(CBitmap32(&shortBlock).IsValid());
}

// The written file read back through libpng without transformations: every
// pixel's bytes in memory order are its red, green, blue and alpha samples.
TEST(Bitmap32, PngWritingRoundTripsThroughTheLibrary)
{
    CBitmap32 b(3, 2, 0);
    // Covers clear, partly clear and opaque pixels, so any scaling of colour by alpha would show.
    // On a little-endian machine 0xFF102030 lies in memory as 30 20 10 FF, and the file's red
    // sample is therefore 0x30.
    const uint32_t words[6] = {0x00000000, 0xFF102030, 0x80FFFFFF, 0x01020304, 0x7F7F7F7F, 0xFEDCBA98};
    std::copy(words, words + 6, b.Pixels());
    // The process id keeps test runs in parallel from sharing a file.
    std::string path = ::testing::TempDir() + "bitmap32_" + std::to_string(getpid()) + ".png";
    ASSERT_TRUE(b.write_png_file(path.c_str()));
    FILE* f = std::fopen(path.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_init_io(png, f);
    png_read_info(png, info);
    EXPECT_EQ(png_get_color_type(png, info), PNG_COLOR_TYPE_RGB_ALPHA);
    EXPECT_EQ(png_get_bit_depth(png, info), 8);
    // The size must hold before the image is read, because the buffer is fixed at 2 rows of 3 × 4
    // = 12 bytes.
    ASSERT_EQ(png_get_image_width(png, info), 3u);
    ASSERT_EQ(png_get_image_height(png, info), 2u);
    std::vector<uint8_t> rows(24);
    png_bytep r[2] = {rows.data(), rows.data() + 12};
    png_read_image(png, r);
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(f);
    std::remove(path.c_str());
    EXPECT_EQ(0, std::memcmp(rows.data(), words, 24));
    // A path that cannot be opened is reported through the return value.
    EXPECT_FALSE(b.write_png_file("/nonexistent-dir/x.png"));
}
