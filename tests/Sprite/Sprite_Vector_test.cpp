// Reading vector sprite data from blobs laid out word by word, and what the
// reader makes of them: header forms, fills, gradients, paths with fringes,
// bitmaps, frames and mask runs; damaged data refused.
#include "Sprite/Sprite_Vector.h"

#include <gtest/gtest.h>
#include <cstring>
#include <string>
#include <vector>

namespace
{
// A blob of little-endian words.
struct Blob
{
    std::vector<uint8_t> b;
    Blob& W(uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            b.push_back((uint8_t)(v >> (8 * i)));
        return *this;
    }
    Blob& F(float f)
    {
        uint32_t w;
        std::memcpy(&w, &f, 4);
        return W(w);
    }
    Blob& Rgba(uint8_t r, uint8_t g, uint8_t bl, uint8_t a)
    {
        return W((uint32_t)r | g << 8 | bl << 16 | (uint32_t)a << 24);
    }
    Blob& Bytes(std::vector<uint8_t> v)
    {
        b.insert(b.end(), v.begin(), v.end());
        while (b.size() % 4)
            b.push_back(0);
        return *this;
    }
};

// One shape item (id 7): one sub-shape with a solid fill, a linear gradient
// and one line colour, and one path: a square of four fill points in two
// triangles, a stroke of three points, and with version 5 on a fill fringe.
void Shape(Blob& d, uint32_t version)
{
    d.W(1).W(7).F(0).F(200).F(0).F(200);                        // kind, id, bounds
    d.W(1);                                                     // sub-shapes
    d.W(2).W(1).W(1);                                           // fills, line colours, paths
    d.W(1).Rgba(255, 0, 0, 255);                                // solid red
    d.W(2).W(0).F(1).F(0).F(10).F(0).F(1).F(20).W(0).W(0).W(0); // linear gradient, matrix
    d.W(2).W(0).Rgba(0, 0, 0, 255).W(255).Rgba(255, 255, 255, 255);
    d.Rgba(0, 0, 255, 128); // line colour
    d.W(0).W(1).W(0);       // word read past, fill style 1, line colour 0
    d.W(4).W(0).W(2).W(3).W(1);
    if (version >= 5) d.W(1).W(4);
    if (version >= 6) d.W(0).W(0);
    for (float v : {0.f, 0.f, 100.f, 0.f, 100.f, 100.f, 0.f, 100.f})
        d.F(v);
    d.W(0).W(1).W(2).W(0x10000).W(2).W(3); // an index word's high half is ignored
    for (float v : {0.f, 0.f, 10.f, 0.f, 10.f, 10.f})
        d.F(v);
    d.W(0).W(1).W(2);
    if (version >= 5)
    {
        d.W(0).W(1);
        for (int i = 0; i < 8; ++i)
            d.F(i & 1 ? 0.5f : -0.5f);
    }
}

// Frames: one frame of two objects, the first a clipping object of depth 1
// clipping up to depth 3.
void Frames(Blob& d, uint32_t masks)
{
    d.W(0).W(1).F(0).F(2000).F(0).F(1000).W(masks).W(10).W(4);
    d.W(2).F(0).F(2000).F(0).F(1000);
    for (int o = 0; o < 2; ++o)
    {
        d.W(1).W(0).W(o + 1).W(o == 0 ? 3 : 0);
        d.W(256).W(128).W(64).W(256); // multipliers R, G, B, A
        d.W(1).W(2).W(3).W(4);        // offsets R, G, B, A
        d.F(0).F(200).F(0).F(100);
        d.F(1).F(0).F(0).F(0).F(1).F(0).W(0).W(0).W(0);
    }
}

Blob Data(uint32_t version, uint32_t tableBytes, uint32_t masks = 1)
{
    Blob d;
    if (version == 4 && tableBytes == 0)
        d.W(0);
    else
        d.W(0x80000000u | tableBytes).W(version);
    d.Bytes(std::vector<uint8_t>(tableBytes, 0xAB));
    d.W(2);
    // A bitmap item (id 9): colour-indexed 2 x 2, parts of 8, 0 and 8 bytes.
    d.W(2).W(9).W(5).W(2).W(2).W(8).W(0).W(8);
    d.Bytes({0, 1, 0, 0, 1, 0, 0, 0, 255, 0, 0, 255, 0, 255, 0, 255});
    Shape(d, version);
    Frames(d, masks);
    if (masks) d.W(3).Bytes({0x85, 0x00, 0xFF});
    return d;
}
} // namespace

TEST(VectorData, HeaderFormsAndTheWholeLayout)
{
    struct Case
    {
        uint32_t version, table;
        size_t fringe;
    };
    for (Case c : {Case{4, 0, 0}, Case{5, 16, 2}, Case{6, 3, 2}})
    {
        Blob d = Data(c.version, c.table);
        VectorData v;
        std::string why;
        ASSERT_TRUE(Vector_Parse(d.b.data(), d.b.size(), &v, &why)) << c.version << ": " << why;
        EXPECT_EQ(v.version, c.version);
        EXPECT_EQ(v.jpegTableLength, c.table);
        ASSERT_EQ(v.items.size(), 2u);
        const VectorItem& bitmap = v.items[0];
        EXPECT_EQ(bitmap.kind, kVectorItemBitmap);
        EXPECT_EQ(bitmap.partLength[2], 8u);
        EXPECT_EQ(d.b[bitmap.partOffset[2] + 8 - 4], 0); // second colour-table entry: 0, 255, 0, 255
        const VectorItem& shape = v.items[1];
        ASSERT_EQ(shape.shapes.size(), 1u);
        const VectorSubShape& s = shape.shapes[0];
        ASSERT_EQ(s.fills.size(), 2u);
        EXPECT_EQ(s.fills[0].colour, 0xFFFF0000u);
        EXPECT_EQ(s.fills[1].kind, kVectorFillGradient);
        EXPECT_EQ(s.fills[1].matrix.m[12], 10.0f);
        EXPECT_EQ(s.fills[1].matrix.m[13], 20.0f);
        EXPECT_EQ(s.lineColours[0], 0x800000FFu);
        const VectorPath& p = s.paths[0];
        EXPECT_EQ(p.fillStyle, 1);
        EXPECT_EQ(p.fillPoints.size(), 8u);
        EXPECT_EQ(p.fillTriangles, (std::vector<uint16_t>{0, 1, 2, 0, 2, 3}));
        EXPECT_EQ(p.strokeTriangles.size(), 3u);
        EXPECT_EQ(p.fillFringe.size(), c.fringe);
        ASSERT_EQ(v.frames.size(), 1u);
        const VectorObject& clip = v.frames[0].objects[0];
        EXPECT_EQ(clip.clipDepth, 3);
        EXPECT_EQ(clip.multiply[0], 64);  // blue
        EXPECT_EQ(clip.multiply[2], 256); // red
        EXPECT_EQ(clip.add[0], 3);
        EXPECT_EQ(clip.fringeAdd[2], 1);
        EXPECT_FLOAT_EQ(v.bounds[1], 100.0f); // 2000 twentieths
        EXPECT_FLOAT_EQ(clip.bounds[1], 10.0f);
        EXPECT_EQ(v.maskWidth, 10u);
        ASSERT_EQ(v.maskRuns.size(), 1u);
    }
}

TEST(VectorData, DamagedDataAreRefused)
{
    Blob good = Data(6, 0);
    VectorData v;
    std::string why;
    ASSERT_TRUE(Vector_Parse(good.b.data(), good.b.size(), &v, &why)) << why;
    // Every cut short of the whole is refused, wherever it falls.
    for (size_t n = 0; n + 4 < good.b.size(); n += 4)
        EXPECT_FALSE(Vector_Parse(good.b.data(), n, &v, &why)) << n;
    struct Change
    {
        const char* what;
        size_t word;
        uint32_t value;
    };
    // Word positions in Data(6, 0): header 0, version 1, item count 2, bitmap 3..14, shape from 15.
    const Change changes[] = {
        {"table length past the end", 0, 0x80FFFFFFu},
        {"item count", 2, 0x40000000u},
        {"bitmap part length", 8, 0xFFFFFFF0u},
        {"sub-shape count", 21, 0x20000000u},
        {"path count", 24, 0x10000000u},
        {"gradient stop count", 38, 0x30000000u},
        {"fill point count", 47, 0x00FFFFFFu},
        {"triangle index past the points", 65, 4},
        {"stroke index past the points", 77, 3},
        {"fringe index past the points", 80, 4},
    };
    for (const Change& c : changes)
    {
        Blob d = good;
        ASSERT_LT(c.word * 4 + 4, d.b.size());
        std::memcpy(&d.b[c.word * 4], &c.value, 4);
        EXPECT_FALSE(Vector_Parse(d.b.data(), d.b.size(), &v, &why)) << c.what;
        EXPECT_TRUE(v.items.empty()) << c.what;
    }
    EXPECT_FALSE(Vector_Parse(nullptr, 0, &v, &why));
}

TEST(VectorData, MaskRunsFillCellsAndStopAtTheLastOne)
{
    // 0x85: six solid cells; 0x00: one free cell; 0xFF: 128 solid cells, cut at 40.
    std::vector<uint8_t> cells = Vector_DecodeMask({0x85, 0x00, 0xFF, 0xFF}, 10, 4);
    ASSERT_EQ(cells.size(), 40u);
    EXPECT_EQ(std::vector<uint8_t>(cells.begin(), cells.begin() + 8),
              (std::vector<uint8_t>{1, 1, 1, 1, 1, 1, 0, 1}));
    EXPECT_EQ(cells.back(), 1);
    EXPECT_EQ(Vector_DecodeMask({0x01}, 4, 1), (std::vector<uint8_t>{0, 0, 0, 0}));
}

TEST(VectorData, GradientColours)
{
    VectorFillStyle g;
    EXPECT_EQ(Vector_GradientColourAt(g, 10), 0u);
    g.stops = {{0, 0xFF000000u}, {255, 0xFFFFFFFFu}};
    EXPECT_EQ(Vector_GradientColourAt(g, 128), 0xFE7F7F7Fu);
    EXPECT_EQ(Vector_GradientColourAt(g, 300), 0xFFFFFFFFu);
    EXPECT_EQ(Vector_GradientColourAt(g, -5), 0xFF000000u);
    g.stops = {{100, 0xFF0000FFu}, {100, 0xFFFF0000u}};
    EXPECT_EQ(Vector_GradientColourAt(g, 50), 0xFF0000FFu);  // before the first stop
    EXPECT_EQ(Vector_GradientColourAt(g, 100), 0xFF0000FFu); // equal ratios: f = 0
    EXPECT_EQ(Vector_GradientColourAt(g, 200), 0xFFFF0000u); // past the last
}
