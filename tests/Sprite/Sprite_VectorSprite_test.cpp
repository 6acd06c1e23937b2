// Vector data loaded into a sprite record: the size, box, origin, masks and
// culling radius it takes, from a file or from a versioned SPRT record, and
// damaged data refused without touching the sprite.
#include "Platform/Platform_GameFile.h"
#include "Sprite/Sprite_Services.h"
#include "Sprite/Sprite_Vector.h"
#include "Platform/Platform_File.h"
#include "support/RunnerProcess.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace
{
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
};

// Version 4 data: one solid triangle, two frames; the frame list spans
// (1.5, 9.75) x (0.5, 3.9) pixels; with masks, two of 10 x 4 cells.
std::vector<uint8_t> Data(bool masks, uint32_t maskWidth = 10, uint32_t maskHeight = 4)
{
    Blob d;
    d.W(0).W(1);                                     // no JPEG table, version 4; one item
    d.W(1).W(1).F(0).F(200).F(0).F(80).W(1);         // shape, id 1, bounds, one sub-shape
    d.W(1).W(0).W(1).W(1).W(0xFF0000FFu);            // one solid fill, no lines, one path
    d.W(0).W(0).W(0xFFFFFFFFu).W(3).W(0).W(1).W(0).W(0); // fill 0, no stroke; counts
    d.F(0).F(0).F(200).F(0).F(0).F(80).W(0).W(1).W(2);
    d.W(0).W(2).F(30).F(195).F(10).F(78).W(masks ? 2 : 0).W(maskWidth).W(maskHeight);
    for (float x : {20.f, 40.f})
    {
        d.W(1).F(x).F(100).F(0).F(60); // one object; bounds of the frame
        d.W(1).W(0).W(1).W(0).W(256).W(256).W(256).W(256).W(0).W(0).W(0).W(0);
        d.F(0).F(10).F(0).F(4).F(1).F(0).F(0).F(0).F(1).F(0).W(0).W(0).W(0);
    }
    if (masks)
    {
        d.W(2).W(0x0085); // six solid cells, one free
        d.W(1).W(0xA7);   // forty solid cells
    }
    return d.b;
}

std::unique_ptr<CSprite> Record()
{
    std::unique_ptr<CSprite> s(Sprite_NewRecord());
    s->Clear();
    s->m_kind = 1;
    return s;
}
} // namespace

TEST(VectorSprite, FromAFileTheDataGiveSizeBoxOriginMasksAndRadius)
{
    for (bool masks : {true, false})
    {
        std::vector<uint8_t> d = Data(masks);
        std::unique_ptr<CSprite> s = Record();
        s->m_bboxmode = 2;
        s->m_preload = false;
        ASSERT_TRUE(s->LoadVector(d.data(), d.size(), 5, 2)) << masks;
        EXPECT_EQ(s->m_numb, 2);
        EXPECT_EQ(s->m_width, masks ? 10 : 9);
        EXPECT_EQ(s->m_height, masks ? 4 : 3);
        EXPECT_EQ(s->m_precise, masks ? 1 : 0);
        EXPECT_EQ(s->m_bboxmode, 0);
        EXPECT_TRUE(s->m_preload);
        EXPECT_EQ(std::vector<int>({s->m_bboxLeft, s->m_bboxTop, s->m_bboxRight, s->m_bboxBottom}),
                  std::vector<int>({1, 0, 9, 3}));
        EXPECT_EQ(s->m_xorigin, 5);
        EXPECT_EQ(s->m_yorigin, 2);
        EXPECT_EQ(s->m_cullRadius, 4); // sqrt(20) from (5, 2) to the box's corners
        ASSERT_EQ(s->MaskCount(), masks ? 2 : 0);
        if (masks)
        {
            const uint8_t* m = s->MaskForFrame(0);
            EXPECT_EQ(std::vector<uint8_t>(m, m + 8), (std::vector<uint8_t>{1, 1, 1, 1, 1, 1, 0, 0}));
            m = s->MaskForFrame(1);
            EXPECT_EQ(std::vector<uint8_t>(m, m + 40), std::vector<uint8_t>(40, 1));
        }
        int32_t b[4];
        s->GetFrameBounds(1, b);
        EXPECT_EQ(std::vector<int>(b, b + 4), std::vector<int>({2, 0, 5, 3})); // (40, 100, 0, 60) / 20
        EXPECT_EQ(s->GetTexture(0), -1);
    }
}

TEST(VectorSprite, FromTheGameFileAnImpreciseRecordKeepsItsBoxAndOrigin)
{
    std::vector<uint8_t> d = Data(true);
    std::unique_ptr<CSprite> s = Record();
    s->m_precise = 0;
    s->m_bboxRight = s->m_bboxBottom = 7;
    s->m_xorigin = 3;
    s->m_vectorFromGame = true;
    ASSERT_TRUE(s->LoadVector(d.data(), d.size(), 5, 2));
    EXPECT_EQ(s->m_width, 10); // the masks' size
    EXPECT_EQ(s->m_precise, 0);
    EXPECT_EQ(s->MaskCount(), 0);
    EXPECT_EQ(s->m_bboxRight, 7);
    EXPECT_EQ(s->m_xorigin, 3);
    // An automatic box still comes from the vector bounds.
    s->ComputeBoundingBox();
    EXPECT_EQ(s->m_bboxRight, 9);
}

TEST(VectorSprite, DamagedDataLeaveTheSpriteAsItWas)
{
    std::vector<uint8_t> d = Data(true);
    std::unique_ptr<CSprite> s = Record();
    s->m_width = 33;
    std::string why;
    for (size_t cut : {size_t(0), size_t(8), d.size() / 2, d.size() - 4})
    {
        EXPECT_FALSE(s->LoadVector(d.data(), cut, 0, 0, &why)) << cut;
        EXPECT_FALSE(why.empty());
    }
    EXPECT_FALSE(s->LoadVector(nullptr, 0, 0, 0));
    EXPECT_EQ(s->m_width, 33);
    EXPECT_EQ(s->m_vector, nullptr);
    EXPECT_FALSE(s->LoadVectorFile("no such sprite.zks", 0, 0));
}

// A run byte covers at most 128 cells: a mask size the runs cannot reach is
// refused before any cell is made (the masks hold two run bytes and one).
TEST(VectorSprite, MasksLargerThanTheirRunsCanReachAreRefused)
{
    struct Case
    {
        uint32_t width, height;
        bool loads;
    };
    const Case cases[] = {{10, 4, true}, {16, 8, true}, {16, 9, false}, {10752, 8448, false}};
    for (const Case& c : cases)
    {
        std::vector<uint8_t> d = Data(true, c.width, c.height);
        std::unique_ptr<CSprite> s = Record();
        std::string why;
        EXPECT_EQ(s->LoadVector(d.data(), d.size(), 0, 0, &why), c.loads) << c.width << " x " << c.height;
        EXPECT_EQ(s->MaskCount(), c.loads ? 2 : 0) << c.width;
        if (!c.loads)
        {
            EXPECT_NE(why.find("run bytes, too few for " + std::to_string(c.width) + " x " +
                               std::to_string(c.height) + " cells"),
                      std::string::npos)
                << why;
        }
    }
}

// A versioned record of kind 1 carries the vector data from offset 72 to the
// end of the chunk.
TEST(VectorSprite, AVersionedRecordLoadsItsVectorData)
{
    auto chunk = [](const std::vector<uint8_t>& data)
    {
        Blob b;
        b.W(1).W(16).W(1).W('v'); // one slot, record at 16; name "v" at 12
        // name, width, height, left, right, bottom, top, transparent, smooth,
        // preload, box mode, precise, x origin, y origin, frame count -1,
        // version, kind 1, a word stepped over
        for (uint32_t v : {12u, 1u, 1u, 0u, 0u, 0u, 0u, 1u, 0u, 1u, 0u, 1u, 4u, 1u, 0xFFFFFFFFu, 3u, 1u, 0u})
            b.W(v);
        b.b.insert(b.b.end(), data.begin(), data.end());
        return b.b;
    };
    std::vector<uint8_t> d = Data(false);
    std::vector<uint8_t> c = chunk(d);
    ASSERT_TRUE(Sprite_LoadChunk(GameFileView{c.data(), (uint32_t)c.size()}, GameFileChunk{0, 0, (uint32_t)c.size()}));
    CSprite* s = Sprite_Get(0);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->m_kind, 1);
    EXPECT_EQ(s->m_numb, 2);
    EXPECT_EQ(s->m_bboxRight, 9);
    EXPECT_EQ(s->m_xorigin, 4);
    EXPECT_EQ(s->m_cullRadius, 5); // from (4, 1) to (9, 3)

    d.resize(d.size() - 8);
    c = chunk(d);
    EXPECT_FALSE(Sprite_LoadChunk(GameFileView{c.data(), (uint32_t)c.size()}, GameFileChunk{0, 0, (uint32_t)c.size()}));
    EXPECT_EQ(Sprite_Get(0), nullptr);
    Sprite_Init();
}

namespace
{
std::string g_folder;
const char* Folder()
{
    return g_folder.c_str();
}
} // namespace

// sprite_add takes a ".zks" file in any case as vector data; sprite_replace
// reads every file as an image.
TEST(VectorSprite, AddedFromAVectorFileButNotReplacedFromOne)
{
    zktest::TempDir dir;
    g_folder = dir.Path();
    const char* (*saved)() = File_GameRoot;
    File_GameRoot = Folder;
    const std::vector<uint8_t> d = Data(false);
    ASSERT_TRUE(dir.Write("ship.ZKS", d));
    ASSERT_TRUE(dir.Write("bad.zks", std::vector<uint8_t>(d.begin(), d.begin() + 12)));
    Sprite_Init();
    const int index = Sprite_Add("ship.ZKS", 1, false, false, false, false, 4, 1);
    ASSERT_EQ(index, 0);
    EXPECT_EQ(Sprite_Get(0)->m_kind, 1);
    EXPECT_NE(Sprite_Get(0)->m_vector, nullptr);
    EXPECT_EQ(Sprite_Get(0)->m_xorigin, 4);
    EXPECT_EQ(Sprite_Add("bad.zks", 1, false, false, false, false, 0, 0), -1);
    EXPECT_EQ(Sprite_Count(), 1);
    EXPECT_FALSE(Sprite_Replace(0, "ship.ZKS", 1, false, false, false, false, 0, 0));
    Sprite_Init();
    File_GameRoot = saved;
}
