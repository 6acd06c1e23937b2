// Colours, 2D primitives, the texture table and the textured-quad drawers:
// vertices on the recording device, and golden frames on the GL backend.
#include "Graphics/Graphics_Draw.h"
#include "Graphics/Graphics_Texture.h"
#include "Graphics_Fixture.h"
#include "support/Support_Golden.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace
{
// The vertices of the last draw call, as 24-byte vertices (the count from its
// primitive type and count; quads as the triangle list they draw).
std::vector<BatchVertex> LastVertices()
{
    GraphicsFlush();
    const std::vector<std::string>& calls = host::Recording_Log().calls;
    unsigned type = 0, start = 0, count = 0;
    for (auto c = calls.rbegin(); c != calls.rend(); ++c)
        if (std::sscanf(c->c_str(), "DrawPrimitive %u %u %u", &type, &start, &count) == 3)
            break;
        else if (std::sscanf(c->c_str(), "DrawQuads %u %u %u", &type, &start, &count) == 3)
        {
            type = 4, count *= 2;
            break;
        }
    size_t n = type == 1   ? count
               : type == 2 ? 2 * count
               : type == 4 ? 3 * count
               : type      ? count + (type == 3 ? 1 : 2)
                           : 0;
    const std::vector<uint8_t>& bytes = host::Recording_LastDrawBytes();
    n = std::min(n, bytes.size() / sizeof(BatchVertex));
    std::vector<BatchVertex> v(n);
    if (n) std::memcpy(v.data(), bytes.data(), n * sizeof(BatchVertex));
    return v;
}

class TextureTable : public RecordedDevice
{
  protected:
    void SetUp() override
    {
        RecordedDevice::SetUp();
        Open();
        GR_Texture_ClearTable();
        DrawState = DrawStateRecord{};
        GR_Draw_Init();
    }
    void TearDown() override
    {
        GR_Texture_FreeAll();
        RecordedDevice::TearDown();
    }
    // A texture of w x h raw pixels (the texture itself rounds up to powers of two).
    static int Make(int w, int h)
    {
        std::vector<uint32_t> p((size_t)w * h, 0xFFFFFFFFu);
        return GR_Texture_CreateFromImage(w, h, p.data(), w * h * 4);
    }
};
} // namespace

TEST(Colours, PackingAlphaAndMerging)
{
    EXPECT_EQ(ColourAlphaToARGB(0x0000FF, 1.5f), 0xFFFF0000u);
    EXPECT_EQ(ColourAlphaToARGB(0x0000FF, -0.2f), 0x00FF0000u);
    EXPECT_EQ(ColourAlphaToARGB(0x123456, 0.5f), 0x7F563412u);
    EXPECT_EQ(MakeColourRGB(0x112, 0x34, 0x56), 0x563412u);
    EXPECT_EQ(AlphaToByte(0.999), 254u);
    EXPECT_EQ(ColourMerge(0x000000, 0xFF00FF, 0.5), 0x800080u);
    DrawState = DrawStateRecord{};
    GR_Draw_SetAlpha(1.5);
    EXPECT_EQ(DrawState.alpha, 255u);
    GR_Draw_SetAlpha(0.5);
    EXPECT_EQ(DrawState.alpha, 127u);
    GR_Draw_SetColour(0x0000FF);
    EXPECT_EQ(GR_Draw_GetColourARGB(), 0x7FFF0000u);
    EXPECT_EQ(GR_Draw_GetColour(), 0x7F0000FFu);
    EXPECT_EQ(GR_Draw_GetColourRed(), 255);
    GR_Draw_SetColourRGBA(1, 2, 3, 2.0);
    EXPECT_EQ(GR_Draw_GetColourARGB(), 0xFF010203u);
    EXPECT_DOUBLE_EQ(GR_Draw_GetAlpha(), 1.0);
    for (auto [asked, got] : {std::pair{3, 4}, {70, 64}, {30, 28}, {24, 24}})
    {
        GR_Draw_SetCirclePrecision(asked);
        EXPECT_EQ(DrawState.circlePrecision, got) << asked;
    }
    EXPECT_FLOAT_EQ(DrawState.cosTable[24], 1.0f);
    // Not a number counts as no alpha.
    EXPECT_EQ(ColourAlphaToARGB(0xFFFFFF, std::nanf("")), 0x00FFFFFFu);
    EXPECT_EQ(AlphaToByte(std::nan("")), 0u);
    GR_Draw_SetAlpha(std::nan(""));
    EXPECT_EQ(DrawState.alpha, 0u);
}

TEST_F(TextureTable, IdsAreReusedAndSizesAreFractionsOfTheTexture)
{
    int ids[5];
    for (int& id : ids)
        id = Make(100, 20);
    EXPECT_EQ(ids[4], 4);
    EXPECT_FLOAT_EQ(GR_Texture_GetWidth(ids[0]), 0.78125f); // 100 of 128
    EXPECT_FLOAT_EQ(GR_Texture_GetHeight(ids[0]), 0.625f);  // 20 of 32
    ASSERT_NE(GR_Texture_Free(3), nullptr);
    EXPECT_FALSE(GR_Texture_Exists(3));
    EXPECT_EQ(GR_Texture_Get(3), nullptr);
    EXPECT_EQ(Make(4, 4), 3);
    for (int bad : {-1, 5, 1000})
    {
        EXPECT_EQ(GR_Texture_Free(bad), nullptr);
        EXPECT_FLOAT_EQ(GR_Texture_GetWidth(bad), 1.0f);
        EXPECT_FALSE(GR_Texture_DrawExt(bad, 0, 0, 0, 0, 1, 1, 0, 0xFFFFFF, 1));
    }
    PlatformTexture* kept = GR_Texture_Get(0);
    GR_Texture_ClearTable(); // the device textures stay
    EXPECT_EQ(Make(2, 2), 0);
    EXPECT_NE(GR_Texture_Get(0), kept);
    Graphics::FreeTexture(kept);
    EXPECT_EQ(GR_Texture_Create(-5, 4, false), -1);
    EXPECT_EQ(GR_Texture_Count(), 1);
    uint8_t alpha[6] = {0, 0x80, 0xFF, 1, 2, 3};
    int a = GR_Texture_CreateFromAlphaMap(3, 2, alpha);
    ASSERT_GE(a, 0);
    EXPECT_EQ(GR_Texture_Entry(a)->width, 3);
}

// Handles given to scripts are checked numbers: a texture id, or a
// texture-page handle the table handed out.
TEST_F(TextureTable, PageHandlesAndTheUserPrimitive)
{
    int id = Make(16, 16);
    TexturePageEntry page{4, 4, 8, 8, 0, 0, 8, 8, 8, 8, (int16_t)id};
    int handle = GR_TexturePage_Handle(&page);
    EXPECT_GT(handle, 16384);
    EXPECT_EQ(GR_TexturePage_Handle(&page), handle);
    TexturePageEntry seen{};
    ASSERT_TRUE(GR_TexturePage_FromHandle(handle, &seen));
    EXPECT_EQ(std::memcmp(&seen, &page, sizeof page), 0);
    EXPECT_FALSE(GR_TexturePage_FromHandle(handle + 1, &seen));
    EXPECT_FALSE(GR_TexturePage_FromHandle(20000, &seen));
    // A handle ends with its holder's use of the entry; the entry held again
    // (or another at its address) gets a number never given out before.
    int holder = 0;
    const int held = GR_TexturePage_Handle(&page, &holder);
    EXPECT_NE(held, handle);
    GR_TexturePage_Revoke(&holder);
    EXPECT_FALSE(GR_TexturePage_FromHandle(held, &seen));
    EXPECT_TRUE(GR_TexturePage_FromHandle(handle, &seen));
    const int again = GR_TexturePage_Handle(&page, &holder);
    EXPECT_NE(again, held);
    EXPECT_NE(again, handle);
    GR_TexturePage_Revoke(&holder);

    GR_Draw_PrimitiveBegin(4, handle);
    EXPECT_EQ(DrawState.primitiveTexture, id);
    GR_Draw_VertexTexture(0, 0, 0, 0);
    GR_Draw_VertexTexture(10, 0, 1, 0);
    GR_Draw_VertexTexture(0, 10, 1, 1);
    GR_Draw_PrimitiveEnd();
    std::vector<BatchVertex> v = LastVertices();
    ASSERT_EQ(v.size(), 3u);
    EXPECT_FLOAT_EQ(v[1].u, 12.0f / 16); // (8 x 1 + 4) / 16
    EXPECT_FLOAT_EQ(v[2].v, 12.0f / 16);

    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    for (int bad : {500, 20000, kTexturePageHandleBase + 7})
    {
        GR_Draw_PrimitiveBegin(4, bad);
        EXPECT_EQ(DrawState.primitiveTexture, -1) << bad;
        EXPECT_FALSE(DrawState.primitiveMapped);
    }
    std::string out = testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr();
    EXPECT_NE(out.find("Illegal texture supplied."), std::string::npos) << out;

    GR_Draw_PrimitiveBegin(7, -1); // not a kind: nothing is drawn
    GR_Draw_Vertex(1, 1);
    int draws = Count("DrawPrimitive");
    GR_Draw_PrimitiveEnd();
    GraphicsFlush();
    EXPECT_EQ(Count("DrawPrimitive"), draws);
    GR_Draw_PrimitiveBegin(1, -1);
    for (int i = 0; i < 1100; ++i)
        GR_Draw_Vertex(i, 0);
    EXPECT_EQ(DrawState.vertexCount, 1001);
}

TEST_F(TextureTable, PageDrawersPlaceTheKeptPixels)
{
    int id = Make(64, 64); // the texture is 64 x 64: inverses 1/64
    // Kept 10 x 6 pixels at (2, 3) of a 20 x 20 image, stored at (16, 32).
    TexturePageEntry page{16, 32, 10, 6, 2, 3, 0, 6, 20, 20, (int16_t)id};
    ASSERT_TRUE(GR_TexturePage_Draw(&page, 100, 50));
    EXPECT_EQ(page.targetWidth, 1); // a stored 0 is drawn and kept as 1
    std::vector<BatchVertex> v = LastVertices();
    ASSERT_EQ(v.size(), 6u);
    EXPECT_FLOAT_EQ(v[0].x, 102);
    EXPECT_FLOAT_EQ(v[0].y, 53);
    EXPECT_FLOAT_EQ(v[2].x, 103);
    EXPECT_FLOAT_EQ(v[2].y, 59);
    EXPECT_FLOAT_EQ(v[0].u, 16.0f / 64);
    EXPECT_FLOAT_EQ(v[2].v, 38.0f / 64);
    page.targetWidth = 10;

    // A part starting left of the kept pixels begins at them, moved right
    // by the trimmed amount (scaled, truncated).
    ASSERT_TRUE(GR_TexturePage_DrawPart(&page, 0, 3, 8, 2, 100, 50, 1.5f, 1, 0, 0xFFFFFF, 1));
    v = LastVertices();
    ASSERT_EQ(v.size(), 6u);
    EXPECT_FLOAT_EQ(v[0].x, 103); // 100 + trunc(2 x 1.5)
    EXPECT_FLOAT_EQ(v[0].y, 50);
    EXPECT_FLOAT_EQ(v[4].x, 103 + 6 * 1.5f); // width 8 - 2 = 6
    EXPECT_FLOAT_EQ(v[0].u, 16.0f / 64);
    EXPECT_FLOAT_EQ(v[4].u, 22.0f / 64);
    int draws = Count("DrawQuads");
    EXPECT_TRUE(GR_TexturePage_DrawPart(&page, 0, 0, 2, 2, 0, 0, 1, 1, 0, 0xFFFFFF, 1)); // all trimmed away
    GraphicsFlush();
    EXPECT_EQ(Count("DrawQuads"), draws);

    // Corner ids in bits 16 and 0 of the colours.
    DrawState.cornerIds = true;
    ASSERT_TRUE(GR_TexturePage_DrawExt(&page, 0, 0, 0, 0, 1, 1, 0, 0x000000, 1));
    v = LastVertices();
    EXPECT_EQ(v[0].colour, 0xFF000000u); // top-left
    EXPECT_EQ(v[1].colour, 0xFF000001u); // top-right
    EXPECT_EQ(v[2].colour, 0xFF010000u); // bottom-right
    EXPECT_EQ(v[4].colour, 0xFF010001u); // bottom-left
    DrawState.cornerIds = false;

    // Rotation by a quarter turn about the position.
    ASSERT_TRUE(GR_TexturePage_DrawExt(&page, 2, 3, 10, 10, 1, 1, (float)(M_PI / 2), 0xFFFFFF, 1));
    v = LastVertices();
    EXPECT_NEAR(v[1].x, 10, 1e-4); // local (10, 0) turns to (0, -10)
    EXPECT_NEAR(v[1].y, 0, 1e-4);

    // The game-file loader refuses entries whose region leaves the image.
    EXPECT_TRUE(GR_TexturePage_Check(&page));
    for (TexturePageEntry bad : {TexturePageEntry{60, 0, 5, 5, 0, 0, 5, 5, 5, 5, (int16_t)id},
                                 TexturePageEntry{0, -1, 5, 5, 0, 0, 5, 5, 5, 5, (int16_t)id},
                                 TexturePageEntry{0, 0, -5, 5, 0, 0, 5, 5, 5, 5, (int16_t)id}})
        EXPECT_FALSE(GR_TexturePage_Check(&bad))
            << bad.sourceX << "," << bad.sourceY << " " << bad.sourceWidth;
    page.texture = 99;
    EXPECT_FALSE(GR_TexturePage_Draw(&page, 0, 0));
    EXPECT_FALSE(GR_TexturePage_Draw(nullptr, 0, 0));
}

TEST_F(TextureTable, TilersCoverTheViewAndRefuseTinyTiles)
{
    int id = Make(8, 8);
    TexturePageEntry page{0, 0, 8, 8, 0, 0, 8, 8, 8, 8, (int16_t)id};
    ASSERT_TRUE(GR_TexturePage_DrawTiled(&page, 0, 0, 3, 3, 1, 1, false, false, 0, 0, 0, 0, 0xFFFFFF, 1));
    EXPECT_EQ(LastVertices().size(), 6u); // no repeat: exactly one image
    g_Graphics.viewX = 0, g_Graphics.viewY = 0, g_Graphics.viewWidth = 64, g_Graphics.viewHeight = 32;
    ASSERT_TRUE(GR_TexturePage_DrawTiled(&page, 0, 0, 3, 3, 1, 1, true, true, 0, 0, 0, 0, 0xFFFFFF, 1));
    std::vector<BatchVertex> v = LastVertices();
    // (7 + 64) / 8 + 2 = 10 columns, (7 + 32) / 8 + 2 = 6 rows, from one tile before the view.
    ASSERT_EQ(v.size(), 10u * 6 * 6);
    EXPECT_FLOAT_EQ(v[1].x, -5);
    EXPECT_FLOAT_EQ(v[1].y, -5);
    // Tiles below a pixel: refused (they would need endless vertices).
    EXPECT_FALSE(GR_TexturePage_DrawTiled(&page, 0, 0, 0, 0, 0.1f, 1, true, false, 0, 0, 0, 0, 0xFFFFFF, 1));
    EXPECT_FALSE(
        GR_TexturePage_DrawTiled(&page, 0, 0, 0, 0, 0.00001f, 1, true, false, 0, 0, 0, 0, 0xFFFFFF, 1));
    // Many tiles: no allocation asks for more than 65536 vertices.
    g_Graphics.viewWidth = 4000, g_Graphics.viewHeight = 800;
    ASSERT_TRUE(GR_TexturePage_DrawTiled(&page, 0, 0, 0, 0, 0.5f, 0.5f, true, true, 0, 0, 0, 0, 0xFFFFFF, 1));
    GraphicsFlush();
    ASSERT_FALSE(Lines("DrawQuads").empty());
    for (const std::string& line : Lines("DrawQuads"))
    {
        unsigned diagonal, start, count;
        ASSERT_EQ(std::sscanf(line.c_str(), "DrawQuads %u %u %u", &diagonal, &start, &count), 3) << line;
        EXPECT_LE(count, 65536u / 4);
    }

    EXPECT_FALSE(GR_Texture_DrawTiled(id, 0, 0, 0, 0, 0.1f, 1, true, true, 0, 0, 64, 64, 0xFFFFFF, 1));
    // Absurd clips and positions are refused rather than tiled for ever.
    EXPECT_FALSE(
        GR_Texture_DrawTiled(id, 0, 0, 0, 0, 1, 1, true, true, -1e30f, 0, 1e30f, 1e30f, 0xFFFFFF, 1));
    EXPECT_FALSE(GR_Texture_DrawTiled(id, 0, 0, 1e20f, 0, 1, 1, true, true, 0, 0, 64, 64, 0xFFFFFF, 1));
    ASSERT_TRUE(GR_Texture_DrawTiled(id, 0, 0, 13, 0, 1, 1, true, false, 0, 0, 20, 8, 0xFFFFFF, 1));
    v = LastVertices(); // each tile a fan of its own: the last one starts at 13 mod 8 - 8 + 16
    ASSERT_EQ(v.size(), 4u);
    EXPECT_FLOAT_EQ(v[0].x, 13);
}

// Golden frames of the primitives and a rotated page draw.
TEST_F(GLFrame, PrimitivesMatchTheGoldenImage)
{
    DrawState = DrawStateRecord{};
    GR_Draw_Init();
    GR_Draw_ClearAlpha(0x302010, 1);
    GR_Draw_SetColour(0x00FFFF); // yellow
    GR_Draw_Rectangle(4, 4, 24, 20, true);
    GR_Draw_SetColour(0xFF8000);
    GR_Draw_Rectangle(28, 4, 44, 20, false);
    GR_Draw_SetColour(0xFFFFFF);
    GR_Draw_Circle(70, 16, 12, false);
    GR_Draw_SetColour(0x0000FF);
    GR_Draw_Circle(70, 16, 12, true);
    GR_Draw_Healthbar(4, 28, 44, 36, 50, 0x404040, 0x0000FF, 0x00FF00, 0xFF0000, 0, true, true);
    GR_Draw_SetColour(0xFF00FF);
    GR_Draw_LineWidth(50, 34, 90, 40, 3);
    GR_Draw_Arrow(4, 58, 40, 44, 8);
    GR_Draw_SetColour(0x808080);
    GR_Draw_Button(48, 44, 70, 60, true);
    GR_Draw_SetColour(0x00FF00);
    GR_Draw_RoundRect(74, 44, 92, 60, 8, 8, false);
    std::vector<uint8_t> f = Frame();
    ASSERT_FALSE(f.empty());
    std::string message;
    EXPECT_TRUE(zktest::Golden_Compare("draw_primitives", f.data(), kW, kH, &message)) << message;
}

TEST_F(GLFrame, ARotatedPageDrawMatchesTheGoldenImage)
{
    DrawState = DrawStateRecord{};
    // Four coloured quadrants of 8 x 8 in a 16 x 16 image at (8, 8) of a 32 x 32 texture.
    std::vector<uint32_t> px(32 * 32, 0xFF000000u);
    const uint32_t quadrant[4] = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0xFFFFFFFFu};
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            px[(size_t)(8 + y) * 32 + 8 + x] = quadrant[(y / 8) * 2 + x / 8];
    int id = GR_Texture_CreateFromImage(32, 32, px.data(), 32 * 32 * 4);
    TexturePageEntry page{8, 8, 16, 16, 0, 0, 16, 16, 16, 16, (int16_t)id};
    GR_Draw_ClearAlpha(0x000000, 1);
    ASSERT_TRUE(
        GR_TexturePage_DrawExt(&page, 8, 8, 24, 32, 1.5f, 1.5f, (float)(30 * M_PI / 180), 0xFFFFFF, 1));
    ASSERT_TRUE(GR_TexturePage_DrawExt(&page, 0, 0, 60, 16, 2, 2, 0, 0x00FFFF, 0.5f));
    std::vector<uint8_t> f = Frame();
    ASSERT_FALSE(f.empty());
    std::string message;
    EXPECT_TRUE(zktest::Golden_Compare("draw_page_rotated", f.data(), kW, kH, &message)) << message;
}
