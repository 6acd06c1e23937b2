/*
 * Checks a bitmap class through its pixels, sizes and block layout, mostly on .bmp files built in
 * memory. The helpers turn rows of bytes into file bytes and a stream rewound to its start; a test
 * may damage the bytes between the two steps, then loads the stream and reads pixels back through
 * scan-line addresses. The tests lean on one layout: the bitmap's block holds a file's bytes from
 * offset 2 on, so a field at file offset 18 sits at 16 in the block and pixels of a table-less
 * image begin at 52. Tests make their own bitmaps, so no order between them matters.
 */
#include "Platform/Platform_Bitmap.h"
#include "Platform/Platform_Memory.h"
#include "Platform/Platform_Stream.h"

#include <gtest/gtest.h>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

namespace
{
void Put16(std::vector<uint8_t>& b, size_t at, uint32_t v)
{
    b[at] = uint8_t(v);
    b[at + 1] = uint8_t(v >> 8);
}
void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + i] = uint8_t(v >> (8 * i));
}

// A .bmp file: 14-byte file header, 40-byte information header, an optional
// colour table (blue, green, red, 0 per entry), then rows bottom-up, each
// padded to four bytes. `rows` gives the unpadded bytes of each row, top
// row first.
std::vector<uint8_t> MakeBmp(int width, int height, int bits, const std::vector<std::vector<uint8_t>>& rows,
                             const std::vector<uint32_t>& table = {})
{
    // Rounds a row up to whole 32-bit units: 3 pixels at 24 bits are 72 bits, (72 + 31) / 32 = 3
    // units, 12 bytes.
    const size_t stride = (size_t(width) * bits + 31) / 32 * 4;
    const size_t pixelOffset = 54 + table.size() * 4;
    // The zero fill matters: header fields not set below, such as the compression at offset 30,
    // and the padding of each row rely on it.
    std::vector<uint8_t> b(pixelOffset + stride * height, 0);
    b[0] = 'B';
    b[1] = 'M';
    Put32(b, 2, uint32_t(b.size()));
    Put32(b, 10, uint32_t(pixelOffset));
    Put32(b, 14, 40);
    Put32(b, 18, uint32_t(width));
    Put32(b, 22, uint32_t(height));
    Put16(b, 26, 1);
    Put16(b, 28, uint32_t(bits));
    Put32(b, 46, uint32_t(table.size()));
    for (size_t i = 0; i < table.size(); ++i)
        Put32(b, 54 + 4 * i, table[i]);
    // Row y lands at file row height - 1 - y, so the top row is last. `rows` needs at least
    // `height` entries, none longer than the stride: a longer top row would be copied past the end
    // of the vector.
    for (int y = 0; y < height; ++y)
        std::memcpy(&b[pixelOffset + stride * (height - 1 - y)], rows[y].data(), rows[y].size());
    return b;
}

std::unique_ptr<CStream> StreamOf(const std::vector<uint8_t>& bytes)
{
    auto s = std::make_unique<CStream>();
    s->Write(bytes.data(), int32_t(bytes.size()));
    // Writing leaves the position at the end; without the rewind a load would start there instead
    // of at the signature.
    s->SetPosition(0);
    return s;
}

// Needs a 32-bit image and a pixel inside it, as the row address is used without a check. The
// bytes are read in the machine's order, so on a little-endian one bytes 1, 2, 3, 4 give
// 0x04030201.
uint32_t Pixel32(TBitmap& bmp, int x, int y)
{
    uint8_t* row = nullptr;
    int stride = 0;
    bmp.GetScanLine(y, &row, &stride);
    uint32_t v;
    std::memcpy(&v, row + 4 * x, 4);
    return v;
}
} // namespace

TEST(Bitmap, StrideAndFormatCodes)
{
    // Strides of sized bitmaps are cut to whole bytes, not padded to four: 10 pixels at 1 bit give
    // 1, and 7 at 4 bits are 28 bits and give 3. A 15-bit pixel takes two bytes, so 7 of them give
    // 14.
    struct Case
    {
        int width, format, stride;
    } cases[] = {{10, 6, 30}, {10, 1, 1}, {7, 2, 3}, {7, 3, 7}, {7, 4, 14}, {7, 5, 14}, {7, 7, 28}};
    for (const Case& c : cases)
    {
        TBitmap bmp;
        bmp.SetWidth(c.width);
        bmp.SetPixelFormat(c.format);
        EXPECT_EQ(bmp.GetStride(), c.stride) << c.width << " " << c.format;
    }
    // Pairs of bit count and format code. Counts without a format of their own, here 0 and 12,
    // give 7, the code for 32 bits.
    const int bits[][2] = {{1, 1}, {4, 2}, {8, 3}, {15, 4}, {16, 5}, {24, 6}, {32, 7}, {0, 7}, {12, 7}};
    for (auto& b : bits)
        EXPECT_EQ(BitmapFormat_FromBits(b[0]), b[1]);
}

TEST(Bitmap, NewBitmapAndScanLines)
{
    TBitmap bmp;
    EXPECT_EQ(bmp.GetWidth(), 0);
    EXPECT_EQ(bmp.GetPixelFormat(), kBitmapFormat32);
    EXPECT_EQ(bmp.GetChangeCount(), -1);
    EXPECT_EQ(bmp.GetHandle(), nullptr);

    bmp.SetPixelFormat(kBitmapFormat32);
    bmp.SetWidth(3);
    bmp.SetHeight(2);
    // Three setter calls take the count from -1 to 2, although the format set is the one the
    // bitmap already had.
    EXPECT_EQ(bmp.GetChangeCount(), 2);
    uint8_t* row = nullptr;
    int stride = 0;
    // The return value is the start of the pixels and `row` the address of the row asked for. Row
    // 1 is at 52 + 12 = 64 in a block of 76 bytes, so row[11] below is the block's last byte.
    uint8_t* pixels = bmp.GetScanLine(1, &row, &stride);
    ASSERT_NE(pixels, nullptr);
    EXPECT_EQ(stride, 12);
    EXPECT_EQ(row, pixels + 12);
    EXPECT_EQ(bmp.GetBlockSize(), 12 * 2 + 52);
    EXPECT_EQ(pixels, bmp.GetBlock() + 52);
    EXPECT_EQ(row[11], 0); // zeroed

    // A row outside the image has no address.
    bmp.GetScanLine(2, &row, nullptr);
    // `row` still held the address of row 1 before the call, so null shows that the call overwrote
    // it.
    EXPECT_EQ(row, nullptr);
    // Growing the image after the block was made gets a block that holds it.
    bmp.SetHeight(100);
    bmp.GetScanLine(99, &row, &stride);
    ASSERT_NE(row, nullptr);
    // The last byte of the grown image, at 52 + 99 * 12 + 11 = 1251, which needs a block of at
    // least 1252 bytes.
    row[11] = 7;
    EXPECT_GE(bmp.GetBlockSize(), 12 * 100 + 52);
    // Sizes that cannot be held give no pixels rather than a short block.
    bmp.SetWidth(-1);
    EXPECT_EQ(bmp.GetScanLine(0, &row, &stride), nullptr);
    // 0x40000000 pixels of 4 bytes are 2^32 bytes a row, which wraps to 0 in 32 bits; the size has
    // to be refused before such a product is used.
    bmp.SetWidth(0x40000000);
    EXPECT_EQ(bmp.GetScanLine(0, &row, &stride), nullptr);
    EXPECT_EQ(stride, 0);
}

TEST(Bitmap, LoadsThirtyTwoBitRowsTopFirst)
{
    auto bytes = MakeBmp(2, 2, 32, {{1, 2, 3, 4, 5, 6, 7, 8}, {9, 10, 11, 12, 13, 14, 15, 16}});
    TBitmap bmp;
    auto s = StreamOf(bytes);
    ASSERT_TRUE(bmp.LoadFromStream(s.get()));
    EXPECT_EQ(bmp.GetWidth(), 2);
    EXPECT_EQ(bmp.GetHeight(), 2);
    EXPECT_EQ(bmp.GetPixelFormat(), kBitmapFormat32);
    // The file has 54 + 16 = 70 bytes and the block 68: the file without its two signature bytes.
    EXPECT_EQ(bmp.GetBlockSize(), int(bytes.size()) - 2);
    EXPECT_EQ(Pixel32(bmp, 0, 0), 0x04030201u);
    EXPECT_EQ(Pixel32(bmp, 1, 1), 0x100F0E0Du);
    // The file stored the top row last: after loading the block's first row is it.
    EXPECT_EQ(bmp.GetBlock()[52], 1);
    EXPECT_EQ(bmp.GetChangeCount(), 1); // the free before the load and the load
}

TEST(Bitmap, PaddedTwentyFourBitRowsKeepTheirPadding)
{
    // Width 3 at 24 bits: 9 bytes of pixels in a 12-byte file row.
    auto bytes = MakeBmp(3, 2, 24, {{1, 2, 3, 4, 5, 6, 7, 8, 9}, {10, 11, 12, 13, 14, 15, 16, 17, 18}});
    TBitmap bmp;
    auto s = StreamOf(bytes);
    ASSERT_TRUE(bmp.LoadFromStream(s.get()));
    EXPECT_EQ(bmp.GetPixelFormat(), kBitmapFormat24);
    uint8_t* row = nullptr;
    int stride = 0;
    bmp.GetScanLine(1, &row, &stride);
    // A loaded image keeps the file's padded stride, whereas a bitmap sized by its setters has
    // unpadded rows. Code that walks rows must therefore use the stride it is given, not width
    // times 3.
    EXPECT_EQ(stride, 12);
    EXPECT_EQ(row[0], 10);
    EXPECT_EQ(row[8], 18);
}

TEST(Bitmap, EightBitPaletteExpandsToThirtyTwoBits)
{
    // Entries are stored low byte first, so the low byte is blue. Entries 0 and 2 stay black, and
    // the pixel value 200 below has no entry at all.
    std::vector<uint32_t> table(4, 0);
    table[3] = 30u << 16 | 20u << 8 | 10u; // blue 10, green 20, red 30
    table[1] = 0x00FFFFFFu;
    auto bytes = MakeBmp(3, 2, 8, {{3, 1, 3}, {1, 3, 200}}, table);
    TBitmap bmp;
    auto s = StreamOf(bytes);
    ASSERT_TRUE(bmp.LoadFromStream(s.get()));
    EXPECT_EQ(bmp.GetPixelFormat(), kBitmapFormat32);
    EXPECT_EQ(bmp.GetBlockSize(), 3 * 2 * 4 + 52);
    EXPECT_EQ(Pixel32(bmp, 0, 0), 0xFF1E140Au); // alpha 255, red 30, green 20, blue 10
    EXPECT_EQ(Pixel32(bmp, 1, 0), 0xFFFFFFFFu);
    EXPECT_EQ(Pixel32(bmp, 1, 1), 0xFF1E140Au);
    EXPECT_EQ(Pixel32(bmp, 2, 1), 0xFF000000u); // an index past the four entries
}

TEST(Bitmap, StreamsThatAreNotBitmaps)
{
    TBitmap bmp;
    CStream empty;
    EXPECT_FALSE(bmp.LoadFromStream(&empty));
    EXPECT_FALSE(bmp.LoadFromStream(nullptr));
    // Eight bytes with another signature. One bitmap takes every refused stream here, so the null
    // block at the end covers them together.
    auto png = StreamOf({0x89, 'P', 'N', 'G', 0, 0, 0, 0});
    EXPECT_FALSE(bmp.LoadFromStream(png.get()));
    EXPECT_EQ(bmp.GetBlock(), nullptr);
}

TEST(Bitmap, MalformedFilesLoadNothing)
{
    // 54 header bytes, a 16-byte table and three 4-byte rows make 82 bytes. A height of 4 would
    // need 86, which is why that small change below already counts as rows past the end.
    const auto good =
        MakeBmp(4, 3, 8, {{0, 1, 2, 3}, {3, 2, 1, 0}, {1, 1, 1, 1}}, {0xFF, 0xFF00, 0xFF0000, 0});
    struct Case
    {
        const char* what;
        size_t at; // byte to overwrite (file offsets)
        int width; // 2 or 4 bytes
        uint32_t value;
    } cases[] = {
        {"info header too small", 14, 4, 12},
        {"info header past the file", 14, 4, 0x7FFFFFF0u},
        {"zero width", 18, 4, 0},
        {"negative width", 18, 4, 0xFFFFFFFFu},
        {"top-down rows", 22, 4, uint32_t(-3)},
        {"rows past the end", 22, 4, 4},
        {"huge size", 18, 4, 0x7FFFFFFFu},
        {"huge height", 22, 4, 0x7FFFFFFFu},
        {"unknown bit count", 28, 2, 2},
        {"64 bits", 28, 2, 64},
        {"run-length compression", 30, 4, 1},
        {"pixels past the end", 10, 4, 0x7FFFFFFFu},
        {"pixels inside the header", 10, 4, 20},
        {"pixel offset below the signature", 10, 4, 1},
    };
    for (const Case& c : cases)
    {
        // Each case damages a fresh copy and loads into a new bitmap, so one case's damage or
        // block cannot affect the next.
        auto bytes = good;
        if (c.width == 2)
            Put16(bytes, c.at, c.value);
        else
            Put32(bytes, c.at, c.value);
        TBitmap bmp;
        auto s = StreamOf(bytes);
        EXPECT_FALSE(bmp.LoadFromStream(s.get())) << c.what;
        EXPECT_EQ(bmp.GetBlock(), nullptr) << c.what;
    }
    // Cut short anywhere: never a crash, never an image from missing bytes.
    for (size_t n = 2; n < good.size(); ++n)
    {
        TBitmap bmp;
        auto s = StreamOf(std::vector<uint8_t>(good.begin(), good.begin() + n));
        EXPECT_FALSE(bmp.LoadFromStream(s.get())) << n;
    }
}

TEST(Bitmap, RandomlyDamagedFilesNeverReadOutsideTheBlock)
{
    const auto good = MakeBmp(5, 4, 24, std::vector<std::vector<uint8_t>>(4, std::vector<uint8_t>(15, 9)));
    // The fixed seed gives the same numbers on each run, so a failing round can be repeated.
    std::mt19937 rng(1234);
    for (int n = 0; n < 3000; ++n)
    {
        auto bytes = good;
        const int flips = 1 + int(rng() % 4);
        // Offsets 2 to 53 are hit: the signature stays, so damage reaches the header checks rather
        // than ending at the first two bytes.
        for (int f = 0; f < flips; ++f)
            bytes[2 + rng() % 52] = uint8_t(rng());
        TBitmap bmp;
        auto s = StreamOf(bytes);
        if (bmp.LoadFromStream(s.get()))
        {
            uint8_t* row = nullptr;
            int stride = 0;
            // Either load result is allowed. When a load succeeds, the end of the last row is the
            // furthest byte the image claims, so reading it tests the accepted width, height and
            // pixel offset together.
            bmp.GetScanLine(bmp.GetHeight() - 1, &row, &stride);
            ASSERT_NE(row, nullptr);
            // Being volatile keeps the compiler from dropping a read whose value is not used.
            volatile uint8_t last = row[stride - 1]; // inside the block under the sanitizer
            (void)last;
        }
    }
}

TEST(Bitmap, AssignCopiesTheImage)
{
    TBitmap built;
    built.SetWidth(2);
    built.SetHeight(2);
    uint8_t* row = nullptr;
    built.GetScanLine(1, &row, nullptr);
    // With a stride of 8, byte 4 of row 1 is the low byte of pixel (1, 1), hence the 0x55u read
    // from the copy.
    row[4] = 0x55;

    TBitmap copy;
    copy.Assign(&built);
    EXPECT_EQ(copy.GetWidth(), 2);
    EXPECT_EQ(copy.GetHeight(), 2);
    // Different addresses show that the pixels were copied, not shared.
    EXPECT_NE(copy.GetBlock(), built.GetBlock());
    EXPECT_EQ(Pixel32(copy, 1, 1), 0x55u);

    auto bytes = MakeBmp(3, 1, 24, {{1, 2, 3, 4, 5, 6, 7, 8, 9}});
    TBitmap loaded;
    auto s = StreamOf(bytes);
    ASSERT_TRUE(loaded.LoadFromStream(s.get()));
    // Assigning over a bitmap that already holds an image replaces its size and format too: 2 x 2
    // at 32 bits becomes 3 x 1 at 24.
    copy.Assign(&loaded);
    EXPECT_EQ(copy.GetPixelFormat(), kBitmapFormat24);
    copy.GetScanLine(0, &row, nullptr);
    EXPECT_EQ(row[8], 9);

    copy.Assign(&copy); // itself: unchanged
    EXPECT_EQ(copy.GetWidth(), 3);
}

TEST(Bitmap, LoaderHandsOutCopiesOfOneFrame)
{
    const uint32_t pixels[6] = {1, 2, 3, 4, 5, 0xFFEEDDCCu};
    std::unique_ptr<BitmapLoader> loader(BitmapLoader_CreateFromPixels(pixels, 3, 2));
    // False although a frame is there to take, so this result does not say whether GetFrame will
    // work.
    EXPECT_FALSE(loader->Load());
    ASSERT_EQ(loader->GetFrameCount(), 1);
    // The caller owns the returned frame and has to delete it.
    std::unique_ptr<TBitmap> frame(loader->GetFrame(0));
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->GetWidth(), 3);
    EXPECT_EQ(frame->GetHeight(), 2);
    EXPECT_EQ(frame->GetPixelFormat(), kBitmapFormat32);
    // The array runs row by row from the top: (2, 1) is index 1 * 3 + 2 = 5.
    EXPECT_EQ(Pixel32(*frame, 2, 1), 0xFFEEDDCCu);
    EXPECT_EQ(loader->GetFrame(1), nullptr);
    EXPECT_EQ(loader->GetFrame(-1), nullptr);

    std::unique_ptr<BitmapLoader> empty(BitmapLoader_CreateFromPixels(nullptr, 3, 2));
    EXPECT_EQ(empty->GetFrameCount(), 0);
    EXPECT_EQ(empty->GetFrame(0), nullptr);
    // 0x10000 squared is 2^32, which wraps to 0 in 32 bits. The array holds six pixels, so the
    // size must be refused before any copying.
    std::unique_ptr<BitmapLoader> huge(BitmapLoader_CreateFromPixels(pixels, 0x10000, 0x10000));
    EXPECT_EQ(huge->GetFrameCount(), 0);
}

TEST(Bitmap, AttachChecksTheBlockItTakes)
{
    TBitmap bmp;
    // A header that claims more pixels than the block has: freed, not used.
    uint8_t* block = static_cast<uint8_t*>(ZK_ALLOC(52 + 8));
    // Block offsets 8, 16 and 20 hold the pixel offset, width and height, two less than in a file.
    // A 4 x 4 image at 32 bits needs 64 bytes after the 52, and the block has 8.
    uint32_t v = 52;
    std::memcpy(block + 8, &v, 4);
    v = 4;
    std::memcpy(block + 16, &v, 4);
    std::memcpy(block + 20, &v, 4);
    bmp.Attach(block, 60);
    EXPECT_EQ(bmp.GetBlock(), nullptr);

    block = static_cast<uint8_t*>(ZK_ALLOC(52 + 8));
    v = 52;
    std::memcpy(block + 8, &v, 4);
    // Two pixels in one row fill the 8 bytes exactly, so the block is accepted at its limit and
    // kept at the same address.
    v = 2;
    std::memcpy(block + 16, &v, 4);
    v = 1;
    std::memcpy(block + 20, &v, 4);
    bmp.Attach(block, 60);
    EXPECT_EQ(bmp.GetBlock(), block);
    EXPECT_EQ(bmp.GetWidth(), 2);
    EXPECT_EQ(bmp.GetStride(), 8);
}
