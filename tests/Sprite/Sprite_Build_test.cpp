// Sprites made while the game runs: strips split from PNG files, adds that
// fail and give their slot back, web adds and their completion, frames
// appended and merged, alpha from another sprite, and the sprite table's
// stream form (written by hand here, and saved and loaded again).
#include "Sprite_ImageFolder.h"
#include "Code/Code_Value.h"
#include "DS/DS_Map.h"
#include "Graphics/Graphics_Bitmap32.h"
#include "Graphics/Graphics_Texture.h"
#include "Platform/Platform_Bitmap.h"
#include "Platform/Platform_File.h"
#include "Platform/Platform_Stream.h"
#include "Sprite/Sprite_Services.h"
#include "support/GameFileSprites.h"
#include "support/Support_Console.h"

#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace
{
// A w x h image whose pixel (x, y) has red x, green y, blue 7 and the given alpha.
std::vector<uint32_t> Gradient(int w, int h, uint32_t alpha = 0xFF)
{
    std::vector<uint32_t> px;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            px.push_back(alpha << 24 | (uint32_t)x << 16 | (uint32_t)y << 8 | 7u);
    return px;
}

// A bitmap as the screen and surface captures give it (32 bits, red, green,
// blue, alpha bytes), of one colour.
std::unique_ptr<TBitmap> Captured(int w, int h, uint32_t argb)
{
    CBitmap32 b(w, h, 0);
    std::fill_n(b.Pixels(), (size_t)w * h, argb);
    return std::unique_ptr<TBitmap>(b.CreateTBitmap32());
}

// A sprite of owned frames, one colour (0xAARRGGBB) each.
std::unique_ptr<CSprite> Owned(int w, int h, std::vector<uint32_t> colours)
{
    std::unique_ptr<CSprite> s(Sprite_NewRecord());
    s->m_width = w, s->m_height = h, s->m_precise = 1;
    for (uint32_t c : colours)
    {
        s->m_bitmaps.push_back(new CBitmap32(w, h, 0));
        std::fill_n(s->m_bitmaps.back()->Pixels(), (size_t)w * h, c);
    }
    s->m_numb = (int)colours.size();
    return s;
}

class SpriteBuild : public ImageFolderTest
{
  protected:
    void SetUp() override
    {
        ImageFolderTest::SetUp();
        m_strip = Gradient(96, 32);
        ASSERT_TRUE(m_dir.Write("strip.png", zktest::PngFromPixels(96, 32, m_strip)));
        std::vector<uint8_t> png = zktest::PngFromPixels(96, 32, m_strip);
        ASSERT_TRUE(m_dir.Write("cut.png", std::vector<uint8_t>(png.begin(), png.begin() + png.size() / 2)));
        ASSERT_TRUE(m_dir.Write("text.png", std::string("just some text")));
        ASSERT_TRUE(m_dir.Write("ship.ZKS", png));
        Sprite_Init();
    }
    void TearDown() override
    {
        Sprite_Init();
        ImageFolderTest::TearDown();
    }
    std::vector<uint32_t> m_strip;
};
} // namespace

TEST_F(SpriteBuild, AStripSplitsIntoFramesSideBySide)
{
    struct Case
    {
        int frames;
        int count, width;
    } cases[] = {{3, 3, 32}, {5, 5, 19}, {0, 1, 96}, {96, 96, 1}};
    for (const Case& c : cases)
    {
        const int index = Sprite_Add("strip.png", c.frames, true, true, false, true, 4, 5);
        ASSERT_GE(index, 0) << c.frames;
        const CSprite* s = Sprite_Get(index);
        ASSERT_EQ(s->m_numb, c.count) << c.frames;
        ASSERT_EQ(s->m_bitmaps.size(), (size_t)c.count);
        EXPECT_EQ(s->m_width, c.width);
        EXPECT_EQ(s->m_height, 32);
        EXPECT_EQ(s->m_xorigin, 4);
        EXPECT_EQ(s->m_yorigin, 5);
        EXPECT_TRUE(s->m_ownPageEntries);
        EXPECT_EQ(s->m_pageEntries.size(), (size_t)c.count);
        // The last frame's bottom-right pixel comes from its own column of the image.
        const CBitmap32* last = s->m_bitmaps.back();
        ASSERT_EQ(last->GetWidth(), c.width);
        EXPECT_EQ(last->Pixels()[31 * c.width + c.width - 1], m_strip[31 * 96 + c.count * c.width - 1]) << c.frames;
        // Precise and transparent: one mask per frame, all solid.
        EXPECT_EQ(s->MaskCount(), c.count);
    }
}

TEST_F(SpriteBuild, FailedAddsGiveTheirSlotBackAndLeaveNothingBehind)
{
    ScopedDebugCapture capture;
    ASSERT_EQ(Sprite_Add("strip.png", 3, false, false, false, false, 0, 0), 0);
    for (const char* name : {"missing.png", "text.png", "cut.png", "ship.ZKS", "HTTP://example.invalid/a.png"})
        EXPECT_EQ(Sprite_Add(name, 3, false, false, false, false, 0, 0), -1) << name;
    // More frames than columns: no frames of zero width.
    EXPECT_EQ(Sprite_Add("strip.png", 97, false, false, false, false, 0, 0), -1);
    EXPECT_EQ(Sprite_Add(nullptr, 1, false, false, false, false, 0, 0), -1);
    EXPECT_EQ(Sprite_Count(), 1);
    EXPECT_EQ(Sprite_Add("strip.png", 1, false, false, false, false, 0, 0), 1);
    EXPECT_STREQ(Sprite_GetName(1), "__newsprite1");
    EXPECT_EQ(Sprite_AddAlpha("text.png", 1, false, false, 0, 0), -1);
    EXPECT_EQ(Sprite_Count(), 2);

    // A replacement that fails keeps the old frames; one out of range changes nothing.
    EXPECT_FALSE(Sprite_Replace(0, "cut.png", 1, false, false, false, false, 0, 0));
    EXPECT_EQ(Sprite_Get(0)->m_numb, 3);
    EXPECT_FALSE(Sprite_Replace(2, "strip.png", 1, false, false, false, false, 0, 0));
    EXPECT_FALSE(Sprite_ReplaceAlpha(-1, "strip.png", 1, false, false, 0, 0));
    EXPECT_EQ(Sprite_Count(), 2);
    EXPECT_TRUE(Sprite_Replace(0, "strip.png", 2, false, false, false, false, 0, 0));
    EXPECT_EQ(Sprite_Get(0)->m_width, 48);
}

TEST_F(SpriteBuild, TransparentTakesTheBottomLeftColourAwayElseTheAlphaStays)
{
    // Half-transparent pixels, and the bottom-left colour also in the top-left corner.
    std::vector<uint32_t> px = Gradient(4, 4, 0x80);
    px[0] = px[12];
    ASSERT_TRUE(m_dir.Write("soft.png", zktest::PngFromPixels(4, 4, px)));
    const CSprite* kept = Sprite_Get(Sprite_Add("soft.png", 1, false, false, false, false, 0, 0));
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(kept->m_bitmaps[0]->Pixels()[5], px[5]);
    const CSprite* removed = Sprite_Get(Sprite_Add("soft.png", 1, false, true, false, false, 0, 0));
    ASSERT_NE(removed, nullptr);
    EXPECT_EQ(removed->m_bitmaps[0]->Pixels()[5] >> 24, 0xFFu);
    EXPECT_EQ(removed->m_bitmaps[0]->Pixels()[0] >> 24, 0u);
    EXPECT_EQ(removed->m_bitmaps[0]->Pixels()[12] >> 24, 0u);
    const CSprite* alpha = Sprite_Get(Sprite_AddAlpha("soft.png", 1, false, false, 0, 0));
    ASSERT_NE(alpha, nullptr);
    EXPECT_TRUE(alpha->m_transparent);
    EXPECT_EQ(alpha->m_bitmaps[0]->Pixels()[0], px[0]);
}

TEST_F(SpriteBuild, WebAddsFillTheirSlotWhenTheReplyDecodes)
{
    ScopedDebugCapture capture;
    ASSERT_EQ(Sprite_Add("https://example.invalid/s.png", 3, false, false, false, false, 2, 1), 0);
    ASSERT_EQ(Requests().size(), 1u);
    EXPECT_EQ(Sprite_Get(0)->m_numb, 0); // empty until the reply
    EXPECT_EQ(Sprite_Add("strip.png", 1, false, false, false, false, 0, 0), 1);

    const std::vector<uint8_t> png = zktest::PngFromPixels(96, 32, m_strip);
    struct Case
    {
        int status;
        const uint8_t* data;
        int length;
        double mapStatus;
        int frames; // 3: the reply decodes
    } cases[] = {
        {404, png.data(), 10, 0, 0},
        {200, nullptr, 0, -1, 0},
        {200, (const uint8_t*)"GIF8 broken", 11, 0, 0},
        {200, png.data(), (int)png.size(), 0, 3},
    };
    for (const Case& c : cases)
    {
        // Each reply answers its own request: a replacement of slot 0 with 2 frames.
        EXPECT_FALSE(Sprite_Replace(0, "http://example.invalid/t.png", 2, false, false, false, false, 6, 0));
        const ImageRequest r = Requests().back();
        int map = -1;
        EXPECT_EQ(r.done(r.url.c_str(), c.status, c.data, c.length, r.index, r.tag, &map), 60);
        ASSERT_GE(map, 0);
        SValue key{};
        for (auto [name, want] : {std::pair<const char*, double>{"http_status", c.status},
                                  {"status", c.mapStatus},
                                  {"id", 0}})
        {
            Value_SetString(&key, name);
            const DsMapEntry* e = DsMap_Get(map)->Find(&key);
            ASSERT_NE(e, nullptr) << name;
            EXPECT_EQ(e->value.val, want) << name << " " << c.status;
            Value_Free(&key);
        }
        DsMap_Delete(map);
        EXPECT_EQ(Sprite_Get(0)->m_numb, c.frames == 3 ? 2 : 0) << c.status;
    }
    EXPECT_NE(capture.console.text.find("Failed to decode data in Sprite_Add http://example.invalid/t.png\n"),
              std::string::npos);
    EXPECT_EQ(Sprite_Get(0)->m_xorigin, 6);

    // The add's own reply, with its frames and origin; a slot deleted before
    // its reply arrives is left alone.
    const ImageRequest first = Requests()[0];
    int map = -1;
    first.done(first.url.c_str(), 200, png.data(), (int)png.size(), first.index, first.tag, &map);
    DsMap_Delete(map);
    EXPECT_EQ(Sprite_Get(0)->m_numb, 3);
    EXPECT_EQ(Sprite_Get(0)->m_yorigin, 1);
    ASSERT_TRUE(Sprite_Delete(0));
    first.done(first.url.c_str(), 200, png.data(), (int)png.size(), first.index, first.tag, &map);
    DsMap_Delete(map);
    EXPECT_FALSE(Sprite_Exists(0));
}

TEST_F(SpriteBuild, AppendedAndMergedFramesTakeTheSpritesSize)
{
    std::unique_ptr<CSprite> s = Owned(32, 32, {0xFF0000FF, 0xFF00FF00, 0xFFFF0000});
    std::unique_ptr<TBitmap> big = Captured(64, 64, 0xFF123456);
    ASSERT_TRUE(s->AddFrameFromBitmap(big.get(), false, false, true));
    ASSERT_EQ(s->m_numb, 4);
    EXPECT_EQ(s->m_bitmaps[3]->GetWidth(), 32);
    EXPECT_EQ(s->m_bitmaps[3]->GetHeight(), 32);
    EXPECT_EQ(s->m_pageEntries.size(), 4u);

    std::unique_ptr<CSprite> two = Owned(8, 8, {0xFF000001, 0xFF000002});
    ASSERT_TRUE(s->Merge(*two));
    ASSERT_EQ(s->m_numb, 6);
    EXPECT_EQ(s->m_bitmaps[5]->GetWidth(), 32);
    EXPECT_EQ(s->m_bitmaps[5]->Pixels()[32 * 32 - 1], 0xFF000002u);
    EXPECT_EQ(s->MaskCount(), 6);
    // Merging a sprite into itself doubles it.
    ASSERT_TRUE(two->Merge(*two));
    EXPECT_EQ(two->m_numb, 4);
    EXPECT_EQ(two->m_bitmaps[3]->Pixels()[0], 0xFF000002u);

    // Alpha from a 2-frame sprite onto a 5-frame one: frames 0, 1, 0, 1, 0.
    std::unique_ptr<CSprite> five = Owned(2, 2, {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF});
    std::unique_ptr<CSprite> masks = Owned(2, 2, {0xFF303030, 0xFF606060});
    ASSERT_TRUE(five->SetAlphaFromSprite(*masks));
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(five->m_bitmaps[(size_t)i]->Pixels()[0] >> 24, i % 2 == 0 ? 0x30u : 0x60u) << i;
}

TEST_F(SpriteBuild, FramesOfGameFilePagesAreNeverLeftWithoutImages)
{
    // A sprite whose three frames are game-file pages that cannot be read
    // back here: appending and merging refuse and change nothing.
    TexturePageEntry page{0, 0, 4, 4, 0, 0, 4, 4, 4, 4, -1};
    std::unique_ptr<CSprite> paged(Sprite_NewRecord());
    paged->m_width = paged->m_height = 4;
    paged->m_numb = 3;
    paged->m_pageEntries = {&page, &page, &page};
    paged->m_pageBacked = true;
    std::unique_ptr<TBitmap> frame = Captured(4, 4, 0xFFFFFFFF);
    EXPECT_FALSE(paged->AddFrameFromBitmap(frame.get(), false, false, true));
    std::unique_ptr<CSprite> owned = Owned(4, 4, {0xFFFFFFFF});
    EXPECT_FALSE(paged->Merge(*owned));
    EXPECT_FALSE(owned->Merge(*paged));
    EXPECT_FALSE(paged->SetAlphaFromSprite(*owned));
    EXPECT_EQ(paged->m_numb, 3);
    EXPECT_TRUE(paged->m_bitmaps.empty());
    EXPECT_EQ(paged->m_pageEntries.size(), 3u);
    EXPECT_EQ(owned->m_numb, 1);
    EXPECT_EQ(paged->GetFrameBitmap(0), nullptr);
    paged->m_pageEntries.clear();
}

namespace
{
// The stream form of one 2 x 1 frame image: version 540, present, width,
// height, then the pixels as a compressed sub-stream.
void WriteFrame(CStream& out, uint32_t left, uint32_t right)
{
    out.WriteInt32(540);
    out.WriteInt32(1);
    out.WriteInt32(2);
    out.WriteInt32(1);
    CStream raw(0);
    raw.WriteInt32((int32_t)left);
    raw.WriteInt32((int32_t)right);
    raw.SetPosition(0);
    out.WriteCompressed(&raw);
}
} // namespace

TEST_F(SpriteBuild, TheTableReadsItsStreamFormAndKeepsItselfWhenThatIsBad)
{
    // Version 400: slots inline. Slot 0 a version-542 sprite, slot 1 empty,
    // slot 2 a version-800 sprite with one stored mask.
    CStream s(0);
    s.WriteInt32(400);
    s.WriteInt32(3);
    s.WriteInt32(1);
    s.WriteString("old");
    s.WriteInt32(542);
    for (int32_t v : {2, 1, 0, 1, 0, 0}) // width, height, box left, right, bottom, top
        s.WriteInt32(v);
    for (int32_t v : {1, 0, 1, 2, 0, 5, 6, 1}) // transparent, smooth, preload, box mode, precise, origin, frames
        s.WriteInt32(v);
    WriteFrame(s, 0xFF112233, 0x00445566);
    s.WriteInt32(0);
    s.WriteInt32(1);
    s.WriteString("new");
    s.WriteInt32(800);
    for (int32_t v : {3, 4, 2}) // origin, frames
        s.WriteInt32(v);
    WriteFrame(s, 0xFF000000, 0xFF000000);
    WriteFrame(s, 0x00000000, 0xFF000000);
    s.WriteInt32(0); // one mask for all frames
    for (int32_t v : {800, 2, 1, 0, 0, 0, 0, 0, 1})
        s.WriteInt32(v);
    const std::vector<uint8_t> bytes(s.GetBuffer(), s.GetBuffer() + s.GetPosition());

    auto load = [](const std::vector<uint8_t>& b) {
        CStream in(0);
        in.Write(b.data(), (int32_t)b.size());
        in.SetPosition(0);
        return Sprite_LoadFromStream(&in);
    };
    ASSERT_TRUE(load(bytes));
    ASSERT_EQ(Sprite_Count(), 3);
    EXPECT_EQ(Sprite_Find("old"), 0);
    EXPECT_FALSE(Sprite_Exists(1));
    const CSprite* old = Sprite_Get(0);
    EXPECT_EQ(old->m_numb, 1);
    EXPECT_EQ(old->m_bboxmode, 2);
    EXPECT_EQ(old->m_xorigin, 5);
    EXPECT_EQ(old->m_bitmaps[0]->Pixels()[1], 0x00445566u);
    const CSprite* fresh = Sprite_Get(2);
    EXPECT_EQ(fresh->m_numb, 2);
    EXPECT_EQ(fresh->m_width, 2);
    EXPECT_EQ(fresh->m_xorigin, 3);
    ASSERT_EQ(fresh->MaskCount(), 1);
    EXPECT_EQ(fresh->MaskForFrame(1)[0], 0);
    EXPECT_EQ(fresh->MaskForFrame(1)[1], 1);
    EXPECT_EQ(fresh->m_bboxLeft, 0); // the box spans the solid pixels of both frames

    // Another version, data cut short at any point, or a count larger than
    // the data: false, and the table stays as it was.
    std::vector<uint8_t> wrongVersion = bytes;
    wrongVersion[0] = 0x91;
    EXPECT_FALSE(load(wrongVersion));
    for (size_t cut : {(size_t)6, (size_t)40, bytes.size() / 2, bytes.size() - 4})
        EXPECT_FALSE(load(std::vector<uint8_t>(bytes.begin(), bytes.begin() + (long)cut))) << cut;
    std::vector<uint8_t> huge = bytes;
    huge[7] = 0x7F;
    EXPECT_FALSE(load(huge));
    EXPECT_EQ(Sprite_Count(), 3);
    EXPECT_EQ(Sprite_Find("new"), 2);

    // Saved (version 800, each slot compressed) and loaded again.
    ASSERT_EQ(Sprite_Add("strip.png", 3, true, true, false, false, 1, 2), 3);
    CStream saved(0);
    ASSERT_TRUE(Sprite_SaveToStream(&saved));
    Sprite_Init();
    saved.SetPosition(0);
    ASSERT_TRUE(Sprite_LoadFromStream(&saved));
    ASSERT_EQ(Sprite_Count(), 4);
    const CSprite* again = Sprite_Get(3);
    EXPECT_STREQ(Sprite_GetName(3), "__newsprite3");
    EXPECT_EQ(again->m_numb, 3);
    EXPECT_EQ(again->m_width, 32);
    EXPECT_EQ(again->m_yorigin, 2);
    EXPECT_EQ(again->m_bitmaps[2]->Pixels()[33], m_strip[96 + 65]);
    EXPECT_EQ(Sprite_Get(0)->m_bitmaps[0]->Pixels()[0], 0xFF112233u);
}

// Indices are never reused, so a long game that makes and deletes sprites and
// backgrounds goes past a million of them; the ones made then are there to draw
// like the first.
TEST_F(SpriteBuild, ResourcesMadePastAMillionStillExist)
{
    Background_Init();
    constexpr int kMany = 0x100000;
    for (int i = 0; i < kMany; ++i)
    {
        ASSERT_EQ(Sprite_Create(), i);
        ASSERT_TRUE(Sprite_Delete(i));
        ASSERT_EQ(Background_Create(), i);
        ASSERT_TRUE(Background_Delete(i));
    }
    const int s = Sprite_Create(), b = Background_Create();
    ASSERT_EQ(s, kMany);
    ASSERT_EQ(b, kMany);
    EXPECT_TRUE(Sprite_Exists(s));
    ASSERT_NE(Sprite_Get(s), nullptr);
    EXPECT_EQ(Sprite_Get(s)->m_index, s);
    EXPECT_TRUE(Background_Exists(b));
    Background_Init();
}
