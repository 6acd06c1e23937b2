// The SPRT chunk reader on bytes written by hand: packed mask bits, one mask
// for several frames, empty slots, and records cut short.
#include "Platform/Platform_GameFile.h"
#include "Sprite/Sprite_Services.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace
{
void Put(std::vector<uint8_t>& b, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b.push_back((uint8_t)(v >> (8 * i)));
}

// Two slots: sprite "sp" (10 x 2, three frames, one mask) and an empty one.
std::vector<uint8_t> Chunk(uint32_t maskCount = 1)
{
    std::vector<uint8_t> b;
    Put(b, 2);  // slots
    Put(b, 20); // record of slot 0
    Put(b, 0);  // slot 1 empty
    Put(b, 2);  // name at 16: its length, the text, a NUL
    for (char c : {'s', 'p', '\0', '\0'})
        b.push_back((uint8_t)c);
    // Record at 20: name, width, height, left, right, bottom, top, transparent,
    // smooth, preload, box mode, precise, x origin, y origin, frame count.
    for (uint32_t v : {16u, 10u, 2u, 0u, 9u, 1u, 0u, 1u, 0u, 1u, 0u, 1u, 0u, 0u, 3u})
        Put(b, v);
    Put(b, 0), Put(b, 0), Put(b, 0); // no page entries
    Put(b, maskCount);
    // Rows of two bytes, most significant bit first: pixels 0 and 8, then 9.
    for (uint8_t v : {0x80, 0x80, 0x00, 0x40})
        b.push_back(v);
    return b;
}

bool Load(std::vector<uint8_t>& b)
{
    GameFileView view{b.data(), (uint32_t)b.size()};
    return Sprite_LoadChunk(view, GameFileChunk{0, 0, (uint32_t)b.size()});
}
} // namespace

TEST(SpriteLoad, PackedMasksAndSlots)
{
    std::vector<uint8_t> b = Chunk();
    ASSERT_TRUE(Load(b));
    CSprite* s = Sprite_Get(0);
    ASSERT_NE(s, nullptr);
    EXPECT_FALSE(Sprite_Exists(1));
    EXPECT_EQ(Sprite_Find("sp"), 0);
    EXPECT_EQ(s->m_numb, 3);
    EXPECT_EQ(s->m_bboxRight, 9);
    EXPECT_EQ(s->m_bboxBottom, 1);
    ASSERT_EQ(s->MaskCount(), 1);
    const uint8_t* m = s->MaskForFrame(2); // one mask serves every frame
    ASSERT_NE(m, nullptr);
    const std::vector<uint8_t> expect = {1, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    EXPECT_EQ(std::vector<uint8_t>(m, m + 20), expect);
    Sprite_Init();
    EXPECT_EQ(Sprite_Get(0), nullptr);
}

TEST(SpriteLoad, RecordsCutShortAreRefused)
{
    // Masks shorter than declared, a huge mask count, a record past the end.
    std::vector<uint8_t> full = Chunk();
    for (size_t cut : {(size_t)99, (size_t)96, (size_t)85})
    {
        std::vector<uint8_t> b(full.begin(), full.begin() + (long)cut);
        EXPECT_FALSE(Load(b)) << cut;
        EXPECT_EQ(Sprite_Get(0), nullptr);
    }
    std::vector<uint8_t> many = Chunk(0x40000000u);
    EXPECT_FALSE(Load(many));
    EXPECT_EQ(Sprite_Get(0), nullptr);
}
