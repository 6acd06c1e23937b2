/*
 * Checks colour conversions between packed values, byte triples and hue, saturation and value. A
 * packed colour has red in its low byte and blue in its third, so 0xFF0000 is blue. Hue is scaled
 * so that 255 stands for 360 degrees, which makes 85 green and 170 blue.
 */
#include "Platform/Platform_Colour.h"

#include <gtest/gtest.h>

namespace
{
// Arguments are cut to one byte, so they must lie in 0 to 255.
uint32_t FromHSV(int h, int s, int v)
{
    ColourTriple t;
    Colour_MakeHSV(&t, uint8_t(h), uint8_t(s), uint8_t(v));
    return Colour_FromHSV(&t);
}

std::tuple<int, int, int> ToHSV(uint32_t colour)
{
    ColourTriple t;
    Colour_ToHSV(&t, colour);
    return {t.b[0], t.b[1], t.b[2]};
}
} // namespace

TEST(Colour, TriplesPackIntoTheColourValue)
{
    ColourTriple t;
    Colour_MakeRGBTriple(&t, 0x11, 0x22, 0x33);
    EXPECT_EQ(t.b[0], 0x33);
    // Byte 0 of the triple becomes the high byte of the value: 0x33, 0x22, 0x11 gives 0x332211.
    EXPECT_EQ(Colour_TripleToValue(&t), 0x332211u); // red in the low byte
    ColourTriple s;
    Colour_SwapTriple(&s, &t);
    EXPECT_EQ(Colour_TripleToValue(&s), 0x112233u);
}

TEST(Colour, HSVConversions)
{
    EXPECT_EQ(FromHSV(0, 255, 255), 255u);   // pure red
    EXPECT_EQ(FromHSV(255, 255, 255), 255u); // 360 degrees wraps to 0
    EXPECT_EQ(FromHSV(85, 255, 255), 0x00FF00u);
    EXPECT_EQ(FromHSV(170, 255, 255), 0xFF0000u);
    EXPECT_EQ(FromHSV(0, 0, 128), 0x808080u);    // no saturation: grey of the value
    EXPECT_EQ(FromHSV(42, 255, 255), 0x00FCFFu); // hue 59.3: green = 255 x 0.988 rounded

    EXPECT_EQ(ToHSV(0x000000), std::make_tuple(0, 0, 0));
    EXPECT_EQ(ToHSV(0xFFFFFF), std::make_tuple(0, 0, 255));
    EXPECT_EQ(ToHSV(0xFF0000), std::make_tuple(170, 255, 255)); // 170.5 truncated
    EXPECT_EQ(ToHSV(0x00FF00), std::make_tuple(85, 255, 255));
    EXPECT_EQ(ToHSV(0xFF00FF), std::make_tuple(213, 255, 255)); // magenta: -60 raised to 300
    // Red 128 against 64 for the others: saturation is 255 * 64 / 128 = 127.5, rounded up to 128.
    EXPECT_EQ(ToHSV(0x404080), std::make_tuple(0, 128, 128));
}

TEST(Colour, HSVRoundTripOfFullySaturatedHues)
{
    // Stops at 254 because hue 255 is red again and would come back as 0.
    for (int h = 0; h < 255; ++h)
        EXPECT_EQ(std::get<0>(ToHSV(FromHSV(h, 255, 255))), h) << h;
}

TEST(Colour, MergeRoundsHalfToEvenAndKeepsTheLowByte)
{
    // Each channel is a + (b - a) * blend, and blends outside 0 to 1 are not clamped: 0 to 200 at
    // 2.0 gives 400, and 400 - 256 = 144.
    EXPECT_EQ(Colour_Merge(0x000000, 0xFFFFFF, 0.5), 0x808080u); // 127.5 rounds to 128
    EXPECT_EQ(Colour_Merge(0x000000, 0x0000C8, 2.0), 144u);      // 400 keeps its low 8 bits
    EXPECT_EQ(Colour_Merge(0x0000C8, 0x000000, 2.0), 56u);       // -200 wraps to 56
    EXPECT_EQ(Colour_Merge(0x102030, 0x102030, 0.3), 0x102030u);
    EXPECT_EQ(Colour_Merge(0x0000FF, 0xFF0000, 0.0), 0x0000FFu);
    EXPECT_EQ(Colour_Merge(0x0000FF, 0xFF0000, 1.0), 0xFF0000u);
    EXPECT_EQ(Colour_Merge(0x0000FF, 0xFF0000, 1e300), 0u); // huge and non-finite blends stay defined
    EXPECT_EQ(Colour_Merge(0x0000FF, 0xFF0000, std::numeric_limits<double>::quiet_NaN()), 0u);

    ColourTriple t;
    // Here byte 0 is red, the reverse of Colour_MakeRGBTriple, which puts blue there.
    Colour_MergeToTriple(&t, 0x000000, 0xFFFFFF, 0.5);
    EXPECT_EQ(t.b[0], 128);
    Colour_MergeToTriple(&t, 0x0000FF, 0x000000, 0.0);
    EXPECT_EQ(t.b[0], 255); // red in byte 0
    EXPECT_EQ(t.b[2], 0);
}
