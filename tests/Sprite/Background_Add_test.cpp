// Backgrounds added at run time: from files in the game's folder, from web
// addresses through the download hook (its completion event map and
// decoding), failures that must leave things as they were, and images above
// the largest texture size.
#include "Sprite_ImageFolder.h"
#include "Code/Code_Value.h"
#include "DS/DS_Map.h"
#include "Graphics/Graphics_Bitmap32.h"
#include "Platform/Platform_File.h"
#include "Sprite/Sprite_Services.h"
#include "support/GameFileSprites.h"
#include "support/Support_Console.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace
{
// A 5 x 3 image whose pixel (x, y) is opaque with red x and green y.
std::vector<uint32_t> Pixels()
{
    std::vector<uint32_t> px;
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x)
            px.push_back(0xFF000000u | (uint32_t)x << 16 | (uint32_t)y << 8);
    return px;
}

double MapReal(int map, const char* key)
{
    SValue k{};
    Value_SetString(&k, key);
    DsMapEntry* e = DsMap_Get(map)->Find(&k);
    Value_Free(&k);
    return e != nullptr ? e->value.val : -100;
}

class BackgroundAdd : public ImageFolderTest
{
  protected:
    void SetUp() override
    {
        ImageFolderTest::SetUp();
        m_png = zktest::PngFromPixels(5, 3, Pixels());
        ASSERT_TRUE(m_dir.Write("pic.png", m_png));
        ASSERT_TRUE(m_dir.Write("junk.png", std::string("\x89PNG not really")));
        Background_Init();
    }
    void TearDown() override
    {
        Background_Init();
        ImageFolderTest::TearDown();
    }
    std::vector<uint8_t> m_png;
};
} // namespace

TEST_F(BackgroundAdd, FilesAddAndFailuresLeaveNoSlotAndNoChange)
{
    ScopedDebugCapture capture;
    ASSERT_EQ(Background_Add("pic.png", false, false, false), 0);
    CBackground* b = Background_Get(0);
    ASSERT_NE(b->m_pBitmap, nullptr);
    EXPECT_EQ(b->GetWidth(), 5);
    EXPECT_EQ(b->GetHeight(), 3);
    EXPECT_EQ(b->m_pBitmap->Pixels()[1 * 5 + 4], Pixels()[1 * 5 + 4]);
    EXPECT_STREQ(Background_GetName(0), "__newbackground0");

    EXPECT_EQ(Background_Add("missing.png", false, false, false), -1);
    EXPECT_EQ(Background_Add("junk.png", false, false, false), -1);
    EXPECT_EQ(Background_Count(), 1); // the failed add gave its slot back
    EXPECT_NE(capture.console.text.find("Failed to decode background data in "), std::string::npos);
    EXPECT_EQ(Background_AddAlpha("pic.png", false), 1);

    // A replacement that does not decode keeps the old image and texture.
    const int texture = b->m_textureId;
    EXPECT_FALSE(Background_Replace(0, "junk.png", false, false, false));
    EXPECT_EQ(b->GetWidth(), 5);
    EXPECT_EQ(b->m_textureId, texture);
    EXPECT_FALSE(Background_Replace(5, "pic.png", false, false, false));
    // Replacing into an empty slot makes the record there.
    Background_Delete(1);
    EXPECT_TRUE(Background_Replace(1, "pic.png", true, false, false));
    EXPECT_TRUE(Background_Get(1)->GetTransparent());
}

TEST_F(BackgroundAdd, WebAddressesTakeASlotAtOnceAndFillItWhenTheReplyDecodes)
{
    ASSERT_EQ(Background_Add("https://example.invalid/a.png", true, false, true), 0);
    ASSERT_EQ(Requests().size(), 1u);
    EXPECT_EQ(Requests()[0].index, 0);
    EXPECT_EQ(Requests()[0].tag, 1 | 4);
    EXPECT_EQ(Background_Get(0)->GetWidth(), 0);
    // An upper-case scheme is a file name.
    EXPECT_EQ(Background_Add("HTTP://example.invalid/a.png", false, false, false), -1);
    EXPECT_EQ(Requests().size(), 1u);
    // Replacing from a web address reports false at once.
    EXPECT_FALSE(Background_Replace(0, "http://example.invalid/b.png", false, false, false));
    EXPECT_EQ(Requests().size(), 2u);

    const ImageRequest& r = Requests()[0];
    int map = -1;
    const char body[] = "not found";
    EXPECT_EQ(r.done(r.url.c_str(), 404, (const uint8_t*)body, 9, r.index, r.tag, &map), 60);
    ASSERT_GE(map, 0);
    EXPECT_EQ(MapReal(map, "http_status"), 404);
    EXPECT_EQ(MapReal(map, "status"), 0);
    EXPECT_EQ(MapReal(map, "id"), 0);
    EXPECT_EQ(Background_Get(0)->GetWidth(), 0);
    DsMap_Delete(map);

    EXPECT_EQ(r.done(r.url.c_str(), 500, nullptr, 0, r.index, r.tag, &map), 60);
    EXPECT_EQ(MapReal(map, "status"), -1);
    DsMap_Delete(map);

    EXPECT_EQ(r.done(r.url.c_str(), 200, m_png.data(), (int)m_png.size(), r.index, r.tag, &map), 60);
    EXPECT_EQ(Background_Get(0)->GetWidth(), 5);
    EXPECT_TRUE(Background_Get(0)->GetTransparent());
    DsMap_Delete(map);

    // A slot deleted before its reply arrives is left alone.
    Background_Delete(0);
    EXPECT_EQ(r.done(r.url.c_str(), 200, m_png.data(), (int)m_png.size(), r.index, r.tag, &map), 60);
    EXPECT_FALSE(Background_Exists(0));
    DsMap_Delete(map);
}

TEST_F(BackgroundAdd, ImagesAboveTheLargestTextureBecomeABluePlaceholder)
{
    ScopedDebugCapture capture;
    std::vector<uint32_t> wide((size_t)5000 * 3, 0xFFFF0000u);
    CBackground b;
    EXPECT_TRUE(b.CreateFromPixels(wide.data(), 5000, 3, false, false, false, false));
    EXPECT_EQ(b.GetWidth(), 4096);
    EXPECT_EQ(b.GetHeight(), 3);
    ASSERT_NE(b.m_pBitmap, nullptr);
    EXPECT_EQ(b.m_pBitmap->Pixels()[4095], 0xFF0000FFu);
    EXPECT_EQ(capture.console.text,
              "Error creating background: image width or height exceeds maximum texture size of 4096\n");
    b.Clear();
}
