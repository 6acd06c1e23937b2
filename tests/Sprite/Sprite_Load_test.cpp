// The SPRT chunk reader on bytes written by hand: packed mask bits, one mask
// for several frames, empty slots, and records cut short.
#include "Platform/Platform_GameFile.h"
#include "Graphics/Graphics_Texture.h"
#include "Font/Font_Table.h"
#include "Sprite/Sprite_Services.h"
#include "support/Support_HeapBytes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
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

TEST(SpriteLoad, AVersionedRecordKeepsItsKindAndGetsARadius)
{
    std::vector<uint8_t> b = Chunk();
    for (int k = 0; k < 4; ++k)
        b[76 + k] = 0xFF, b[84 + k] = k == 0 ? 2 : 0; // frame count -1; kind 2 after the version word
    // The skeleton's text and image lengths and page size at 92: all 0.
    b.resize(112);
    std::fill(b.begin() + 92, b.end(), 0);
    ASSERT_TRUE(Load(b));
    CSprite* s = Sprite_Get(0);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->m_kind, 2);
    EXPECT_EQ(s->m_numb, 0);
    EXPECT_EQ(s->m_cullRadius, 11); // 10 x 2 from (0, 0)
    Sprite_Init();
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

namespace
{
// One 32 x 32 sprite "pg" with its origin at (16, 16) and two frames: the
// first at a 22-byte page entry inside the bytes, the second without one.
std::vector<uint8_t> PagedChunk(uint32_t firstFrameAt)
{
    std::vector<uint8_t> b;
    Put(b, 1);  // slots
    Put(b, 16); // record of slot 0
    Put(b, 2);  // name at 12
    for (char c : {'p', 'g', '\0', '\0'})
        b.push_back((uint8_t)c);
    for (uint32_t v : {12u, 32u, 32u, 0u, 31u, 31u, 0u, 1u, 0u, 1u, 0u, 1u, 16u, 16u, 2u})
        Put(b, v);
    Put(b, firstFrameAt); // frame 0
    Put(b, 0);            // frame 1: no entry
    Put(b, 0);            // no masks
    // The page entry at 88: source 1, 2, 30, 29; target 1, 0, 30, 29; untrimmed 32, 32; texture 7.
    for (uint16_t v : {1, 2, 30, 29, 1, 0, 30, 29, 32, 32, 7})
        b.push_back((uint8_t)v), b.push_back((uint8_t)(v >> 8));
    return b;
}
} // namespace

TEST(SpriteLoad, FramesPointAtTheirTexturePageEntriesInTheFile)
{
    std::vector<uint8_t> b = PagedChunk(88);
    ASSERT_EQ(b.size(), 110u);
    ASSERT_TRUE(Load(b));
    CSprite* s = Sprite_Get(0);
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(s->m_numb, 2);
    ASSERT_EQ(s->m_pageEntries.size(), 2u);
    EXPECT_EQ((const void*)s->m_pageEntries[0], (const void*)(b.data() + 88));
    EXPECT_EQ(s->m_pageEntries[0]->sourceY, 2);
    EXPECT_EQ(s->m_pageEntries[0]->texture, 7);
    EXPECT_EQ(s->m_pageEntries[1], nullptr);
    EXPECT_FALSE(s->m_ownPageEntries);
    EXPECT_FALSE(s->HasMasks());
    EXPECT_EQ(s->m_cullRadius, 23); // computed without masks too
    int32_t bounds[4];
    s->GetFrameBounds(0, bounds);
    EXPECT_EQ(std::vector<int32_t>(bounds, bounds + 4), (std::vector<int32_t>{1, 0, 31, 29}));

    // A frame whose entry would run past the end of the file stops the load.
    for (uint32_t at : {89u, 200u})
    {
        std::vector<uint8_t> bad = PagedChunk(at);
        EXPECT_FALSE(Load(bad)) << at;
        EXPECT_EQ(Sprite_Get(0), nullptr);
    }
    Sprite_Init();
}

// Three slots: "sky" (transparent, preloaded) on a page entry, an empty slot,
// and "Sea" without a page.
static std::vector<uint8_t> BackgroundChunk(uint32_t pageAt)
{
    std::vector<uint8_t> b;
    Put(b, 3);
    Put(b, 32), Put(b, 0), Put(b, 52);
    Put(b, 3); // name "sky" at 20
    for (char c : {'s', 'k', 'y', '\0'})
        b.push_back((uint8_t)c);
    Put(b, 3); // name "Sea" at 28
    for (char c : {'S', 'e', 'a', '\0'})
        b.push_back((uint8_t)c);
    for (uint32_t v : {20u, 1u, 0u, 5u, pageAt}) // entry at 32
        Put(b, v);
    for (uint32_t v : {28u, 0u, 1u, 0u, 0u}) // entry at 52
        Put(b, v);
    // The page entry at 72: a 24 x 10 region of a 40 x 12 image.
    for (uint16_t v : {0, 0, 24, 10, 3, 1, 24, 10, 40, 12, 0})
        b.push_back((uint8_t)v), b.push_back((uint8_t)(v >> 8));
    return b;
}

TEST(BackgroundLoad, EntriesTheirPagesNamesAndEmptySlots)
{
    std::vector<uint8_t> b = BackgroundChunk(72);
    ASSERT_EQ(b.size(), 94u);
    GameFileView view{b.data(), (uint32_t)b.size()};
    ASSERT_TRUE(Background_LoadChunk(view, GameFileChunk{0, 0, (uint32_t)b.size()}));
    ASSERT_TRUE(Background_Exists(0));
    EXPECT_FALSE(Background_Exists(1));
    EXPECT_STREQ(Background_GetName(1), "<undefined>");
    EXPECT_STREQ(Background_GetName(2), "Sea");
    CBackground* sky = Background_Get(0);
    EXPECT_EQ((const void*)sky->m_pPageEntry, (const void*)(b.data() + 72));
    EXPECT_EQ(sky->GetWidth(), 40); // the untrimmed size
    EXPECT_EQ(sky->GetHeight(), 12);
    EXPECT_TRUE(sky->GetTransparent());
    EXPECT_FALSE(sky->GetSmooth());
    EXPECT_TRUE(sky->GetPreload());
    EXPECT_EQ(sky->m_textureId, -1);
    CBackground* sea = Background_Get(2);
    EXPECT_EQ(sea->m_pPageEntry, nullptr);
    EXPECT_EQ(sea->GetWidth(), 0);
    EXPECT_TRUE(sea->GetSmooth());
    EXPECT_EQ(Background_Find("Sea"), 2);
    EXPECT_EQ(Background_Find("sea"), -1);

    // New backgrounds come after the empty slot; deleting keeps the indices.
    EXPECT_EQ(Background_Create(), 3);
    EXPECT_STREQ(Background_GetName(3), "__newbackground3");
    EXPECT_TRUE(Background_Delete(2));
    EXPECT_FALSE(Background_Delete(2));
    EXPECT_EQ(Background_Find("Sea"), -1);
    EXPECT_EQ(Background_Count(), 4);
    // Assigning from an empty slot makes nothing at the destination.
    EXPECT_FALSE(Background_Assign(1, 2));
    EXPECT_FALSE(Background_Exists(1));
    EXPECT_EQ(Background_Duplicate(2), -1);

    std::vector<uint8_t> bad = BackgroundChunk(80); // the page runs past the end
    GameFileView badView{bad.data(), (uint32_t)bad.size()};
    EXPECT_FALSE(Background_LoadChunk(badView, GameFileChunk{0, 0, (uint32_t)bad.size()}));
    EXPECT_EQ(Background_Count(), 0);
    Background_Init();
}

TEST(SpriteTable, NewSlotsNamesDeletionAndLookups)
{
    std::vector<uint8_t> b = Chunk();
    ASSERT_TRUE(Load(b)); // "sp" and an empty slot
    EXPECT_EQ(Sprite_Create(), 2);
    EXPECT_STREQ(Sprite_GetName(2), "__newsprite2");
    EXPECT_EQ(Sprite_Get(2)->m_index, 2);
    // A failed add gives its slot back; the next add reuses the index.
    EXPECT_EQ(Sprite_Create(), 3);
    Sprite_DropLast();
    EXPECT_EQ(Sprite_Count(), 3);
    EXPECT_EQ(Sprite_Create(), 3);
    EXPECT_STREQ(Sprite_GetName(-1), "<undefined>");
    EXPECT_STREQ(Sprite_GetName(1), "<undefined>");

    EXPECT_TRUE(Sprite_Delete(0));
    EXPECT_FALSE(Sprite_Delete(0));
    EXPECT_FALSE(Sprite_Delete(99));
    EXPECT_EQ(Sprite_Find("sp"), -1);
    EXPECT_EQ(Sprite_Create(), 4); // never the deleted slot
    EXPECT_EQ(Sprite_Duplicate(0), -1);
    EXPECT_FALSE(Sprite_Assign(1, 0));
    EXPECT_FALSE(Sprite_Exists(1));
    EXPECT_FALSE(Sprite_Assign(99, 2));
    // A copy of a sprite whose pages cannot be read back shares them.
    ASSERT_TRUE(Load(b));
    EXPECT_EQ(Sprite_Duplicate(0), 2);
    EXPECT_EQ(Sprite_Get(2)->m_numb, 3);
    Sprite_Init();
    EXPECT_EQ(Sprite_Count(), 0);
}

// Games that add a sprite or a font and delete it again, frame after frame:
// each deleted one keeps only its slot's pointers (the sprite table's and the
// world model's; the font table's), never its record, its name or the rest of
// its slot; a replaced font leaves nothing of the one it replaced.
TEST(SpriteTable, DeletedSpritesAndFontsKeepOnlyTheirSlotPointers)
{
    Sprite_Init();
    Font_Init();
    struct Kind
    {
        const char* what;
        int count;
        std::function<int()> add;
        bool (*remove)(int);
        long long pointers; // per slot
    };
    const Kind kinds[] = {
        {"sprite", 4096, [] { return Sprite_Create(); }, Sprite_Delete, 2},
        {"sprite font", 4096, [] { return Font_AddSpriteExt(-1, "AB", false, 0); }, Font_Delete, 1},
        {"font file", 8, [] { return Font_Add("DejaVu Sans", 12, false, false, 32, 127); }, Font_Delete, 1},
        {"replaced font file", 8,
         []
         {
             const int i = Font_Add("DejaVu Sans", 12, false, false, 32, 127);
             return Font_Replace(i, "DejaVu Sans", 20, true, false, 32, 127) ? i : -1;
         },
         Font_Delete, 1},
    };
    for (const Kind& k : kinds)
    {
        ASSERT_TRUE(k.remove(k.add())) << k.what; // the first use of a face may fill caches
        const size_t before = zktest::HeapBytesInUse();
        for (int i = 0; i < k.count; ++i)
            ASSERT_TRUE(k.remove(k.add())) << k.what;
        const long long grown = (long long)zktest::HeapBytesInUse() - (long long)before;
        // Each array doubles as it grows, so it may hold up to twice the slots.
        EXPECT_LE(grown, 2 * k.count * k.pointers * (long long)sizeof(void*)) << k.what;
    }
    EXPECT_EQ(Sprite_Create(), 4097); // deleted slots are never reused
    Sprite_Init();
    Font_Init();
}
