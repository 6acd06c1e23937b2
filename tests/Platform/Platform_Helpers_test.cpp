/*
 * Checks the small platform helpers: the CRC, the random generator, string joining and conversion,
 * and the table of built-in images. Fixed results are compared with known values, and the random
 * sequence with a reference generator written out in the test. The string tests also cover who
 * owns a returned block and what happens when a source text lies inside the block being replaced.
 * The image test installs a table, reads all of it, and then compares it with the images drawn on
 * demand.
 */
#include "Platform/Platform_BuiltinImage.h"
#include "Platform/Platform_CRC.h"
#include "Platform/Platform_Memory.h"
#include "Platform/Platform_Random.h"
#include "Platform/Platform_String.h"

#include <gtest/gtest.h>
#include <cstring>
#include <string>
#include <vector>

TEST(CRC, KnownValuesWithoutFinalInversion)
{
    InitCRCTable();
    // The register starts with all bits set and is not inverted at the end, so no input returns
    // the start value. For abc the usual CRC-32 is 0x352441C2, and its inverse 0xCADBBE3D is
    // expected here.
    EXPECT_EQ(CalcCRC_string(""), 0xFFFFFFFFu);
    EXPECT_EQ(CalcCRC_string("abc"), 0xCADBBE3Du);
    EXPECT_EQ(CalcCRC("abc", 3), 0xCADBBE3Du);
    EXPECT_EQ(CalcCRC("abcdef", 3), CalcCRC_string("abc"));
}

TEST(Random, SeedFillsStateFromFifteenBitValuesAndRepeats)
{
    // Seed 0: the first word is (2531011 >> 16) & 0x7FFF = 38; a reference WELL512 step follows.
    Random_Seed(0);
    EXPECT_EQ(Random_GetSeed(), 0u);
    uint32_t S[16], x = 0;
    // The masked 15-bit value is carried into the next step, not the full 32-bit product. From
    // seed 0 the words begin 38, then (38 * 214013 + 2531011) >> 16 = 162.
    for (uint32_t& w : S)
        w = x = ((x * 214013u + 2531011u) >> 16) & 0x7FFF;
    EXPECT_EQ(S[0], 38u);
    uint32_t i = 0;
    std::vector<uint32_t> expected;
    for (int n = 0; n < 40; ++n)
    {
        uint32_t a = S[i], c = S[(i + 13) & 15], b = a ^ c ^ (a << 16) ^ (c << 15), d = S[(i + 9) & 15];
        d ^= d >> 11;
        uint32_t e = b ^ d;
        S[i] = e;
        uint32_t D = e ^ ((e & 0xFED22169u) << 5);
        // Moves the index back by one, wrapping from 0 to 15. It must follow the store of e,
        // because the next line reads the old word in the new slot before replacing it.
        i = (i + 15) & 15;
        S[i] = S[i] ^ b ^ D ^ (S[i] << 2) ^ (b << 18) ^ (d << 28);
        expected.push_back(S[i]);
    }
    std::vector<uint32_t> got;
    for (int n = 0; n < 40; ++n)
        got.push_back(Random_Next());
    EXPECT_EQ(got, expected);
    // Forty steps leave the reference index at 8, so seeding must reset the position as well as
    // the sixteen words for the sequence to repeat.
    Random_Seed(0);
    for (int n = 0; n < 40; ++n)
        EXPECT_EQ(Random_Next(), expected[n]);
}

TEST(Random, RangesOfIntAndReal)
{
    Random_Seed(12345);
    for (int n = 0; n < 2000; ++n)
    {
        EXPECT_LT(Random_Int(6), 6u);
        // A negative bound works by its magnitude, so -6 gives 0 to 5.
        EXPECT_LT(Random_Int(-6), 6u);
        double r = Random_Real(1.0);
        EXPECT_GE(r, 0.0);
        EXPECT_LT(r, 1.0);
        double q = Random_Real(10.0);
        EXPECT_GE(q, 0.0);
        EXPECT_LT(q, 10.0);
    }
    EXPECT_EQ(Random_Int(0), 0u);
    // The magnitude of INT32_MIN is 0x80000000, which does not fit a signed int, so the limit is
    // compared as unsigned.
    EXPECT_LT(Random_Int(INT32_MIN), 0x80000000u);
}

TEST(String, JoinSkipsNullAndEmptyAndReadsItsOwnDestination)
{
    char* s = String_Join(nullptr, "ab", nullptr, "", "c");
    ASSERT_NE(s, nullptr);
    EXPECT_STREQ(s, "ab"
                    "c");
    // The first argument is the block to replace and adds no text itself. The pieces s, "-" and s
    // still point into that block, so they must be read before it is overwritten or released.
    s = String_Join(s, s, "-", s);
    EXPECT_STREQ(s, "abc-abc");
    ZK_FREE(s);
    EXPECT_EQ(String_Join(nullptr, nullptr, "", nullptr), nullptr);
}

TEST(String, WideConversionsAreByteForByte)
{
    const char text[] = "A\xE9z";
    char16_t* w = String_ToWide(text);
    EXPECT_EQ(w[0], u'A');
    EXPECT_EQ(w[1], (char16_t)0xE9);
    EXPECT_EQ(w[3], 0);
    // Narrowing keeps the low byte only: 0x141 becomes 0x41, the letter A.
    char16_t wide[] = {0x141, 0x42, 0};
    char* back = String_FromWide(wide);
    EXPECT_STREQ(back, "AB");
    ZK_FREE(w);
    ZK_FREE(back);
}

TEST(String, AssignTrimmed)
{
    char* h = nullptr;
    String_AssignTrimmed(&h, "  x\t");
    EXPECT_STREQ(h, "x");
    // A text of blanks leaves an empty string in the holder, unlike a null text, which leaves a
    // null pointer.
    String_AssignTrimmed(&h, "   ");
    ASSERT_NE(h, nullptr);
    EXPECT_STREQ(h, "");
    String_AssignTrimmed(&h, " long text \xC3\xA9");
    EXPECT_STREQ(h, "long text \xC3\xA9"); // bytes above 127 are not blanks
    String_AssignTrimmed(&h, h + 5);       // a text inside the holder's own block
    EXPECT_STREQ(h, "text \xC3\xA9");
    String_AssignTrimmed(&h, nullptr);
    EXPECT_EQ(h, nullptr);
}

TEST(BuiltinImage, TableHoldsSeventeenImagesOfTheirKindsAndSizes)
{
    const uint8_t* table = BuiltinImage_CompiledTable();
    EXPECT_EQ(table, BuiltinImage_CompiledTable());
    BuiltinImage_SetTable(table);
    const uint8_t* data;
    uint32_t size;
    for (uint32_t i = 0; i < 17; ++i)
    {
        ASSERT_TRUE(BuiltinImage_Get(i, &data, &size)) << i;
        if (i < 15)
        {
            // 4224 is a 128-byte DDS header plus 64 * 64 pixels at one byte each, the DXT5 rate.
            // The 256 by 128 image follows the same sum: 128 + 32768 = 32896.
            EXPECT_EQ(size, 4224u) << i;
            EXPECT_EQ(std::memcmp(data, "DDS ", 4), 0);
            EXPECT_EQ(std::memcmp(data + 84, "DXT5", 4), 0);
            EXPECT_EQ(data[16] | data[17] << 8, 64); // width
        }
        else if (i == 15)
        {
            EXPECT_EQ(size, 32896u);
            EXPECT_EQ(data[16] | data[17] << 8, 256);
            EXPECT_EQ(data[12] | data[13] << 8, 128);
        }
        else
        {
            EXPECT_EQ(size, 26666u);
            EXPECT_EQ(std::memcmp(data, "\x89PNG\r\n\x1A\n", 8), 0);
            // A PNG ends with the IEND chunk, whose type is followed by a four-byte checksum,
            // hence the 8.
            EXPECT_EQ(std::memcmp(data + size - 8, "IEND", 4), 0);
        }
    }
    // Particle shapes differ from one another.
    const uint8_t *disk, *square;
    BuiltinImage_Get(2, &disk, &size);
    BuiltinImage_Get(3, &square, &size);
    // Both headers describe the same format, so the comparison skips 128 bytes and looks at pixel
    // data only.
    EXPECT_NE(std::memcmp(disk + 128, square + 128, 4096), 0);
    EXPECT_FALSE(BuiltinImage_Get(17, &data, &size));
    EXPECT_EQ(data, nullptr);
    EXPECT_EQ(size, 0u);

    // Drawn on demand (as the runner reads them), the images are the table's
    // bytes; the last one first, as nothing else asks for it.
    BuiltinImage_UseCompiledOnDemand();
    for (uint32_t k = 0; k < 17; ++k)
    {
        // The order is 16, 0, 1 and so on up to 15.
        const uint32_t i = (k + 16) % 17;
        // Each table entry takes 8 bytes, with the size at 4 + 8 * i and the offset from the table
        // start at 8 + 8 * i, both low byte first. For image 16 these are bytes 132 and 136.
        const uint8_t* expected = table + (table[8 + 8 * i] | table[9 + 8 * i] << 8 | table[10 + 8 * i] << 16);
        ASSERT_TRUE(BuiltinImage_Get(i, &data, &size)) << i;
        EXPECT_EQ(size, (uint32_t)(table[4 + 8 * i] | table[5 + 8 * i] << 8 | table[6 + 8 * i] << 16)) << i;
        EXPECT_EQ(std::memcmp(data, expected, size), 0) << i;
    }
    EXPECT_FALSE(BuiltinImage_Get(17, &data, &size));
    BuiltinImage_SetTable(nullptr);
    EXPECT_FALSE(BuiltinImage_Get(0, &data, &size));
}
