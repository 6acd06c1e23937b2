// Sprite and background drawing: culling by the sprite's radius, the quads
// each drawing operation makes on the recording device, failed draws, copies
// read back from texture pages, and golden images on the GL device.
#include "Graphics/Graphics_Fixture.h"
#include "Graphics/Graphics_3D.h"
#include "Graphics/Graphics_Bitmap32.h"
#include "Graphics/Graphics_Surface.h"
#include "Graphics/Graphics_View.h"
#include "Graphics/Graphics_D3D.h"
#include "Graphics/Graphics_Draw.h"
#include "Graphics/Graphics_Texture.h"
#include "Platform/Platform_Bitmap.h"
#include "Sprite/Sprite_Services.h"
#include "support/Support_Console.h"
#include "support/Support_Golden.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace
{
struct Vertex
{
    float x, y, z;
    uint32_t colour;
    float u, v;
};

// The vertices drawn since the last look (quads as the triangle list they draw).
std::vector<Vertex> Drawn()
{
    GraphicsFlush();
    std::vector<Vertex> out;
    unsigned type = 0, start = 0, count = 0;
    for (const std::string& line : host::Recording_Log().calls)
        if (std::sscanf(line.c_str(), "DrawPrimitive %u %u %u", &type, &start, &count) == 3 ||
            std::sscanf(line.c_str(), "DrawQuads %u %u %u", &type, &start, &count) == 3)
        {
            const std::vector<uint8_t>& bytes = host::Recording_LastDrawBytes();
            out.resize(line[4] == 'Q' ? count * 6 : count * 3);
            if (bytes.size() >= out.size() * sizeof(Vertex)) std::memcpy(out.data(), bytes.data(), out.size() * sizeof(Vertex));
        }
    host::Recording_Log().calls.clear();
    return out;
}

// Frame images of one colour each (BGR), with textures and own page entries.
std::unique_ptr<CSprite> OwnedSprite(int w, int h, int ox, int oy, std::vector<uint32_t> colours = {0xFFFFFF})
{
    std::unique_ptr<CSprite> s(Sprite_NewRecord());
    s->m_width = w, s->m_height = h, s->m_xorigin = ox, s->m_yorigin = oy;
    for (uint32_t c : colours)
        s->m_bitmaps.push_back(new CBitmap32(w, h, c));
    s->m_numb = (int)colours.size();
    s->CreateTextures();
    s->InitLocalTPE();
    s->ComputeCullRadius();
    return s;
}

void SetCull(int32_t left, int32_t top, int32_t right, int32_t bottom)
{
    g_RoomDraw.cull[0] = left, g_RoomDraw.cull[1] = top, g_RoomDraw.cull[2] = right, g_RoomDraw.cull[3] = bottom;
}

class SpriteDrawing : public RecordedDevice
{
  protected:
    void SetUp() override
    {
        RecordedDevice::SetUp();
        Open();
        DrawState = DrawStateRecord{};
        SetCull(0, 0, 640, 480);
    }
    void TearDown() override
    {
        g_RoomDraw = RoomDrawState{};
        g_Graphics3D.mode3D = false;
        GR_Surface_SetCullingOff(false);
        GR_Texture_FreeAll();
        RecordedDevice::TearDown();
    }
};
} // namespace

// A 64 x 64 sprite with its origin in the middle reaches 46 pixels; the
// rectangle's left edge is 0.
TEST_F(SpriteDrawing, SpritesOutsideTheViewByMoreThanTheirRadiusAreCulled)
{
    auto s = OwnedSprite(64, 64, 32, 32);
    ASSERT_EQ(s->m_cullRadius, 46);
    enum Op
    {
        Ext,
        Simple,
        General
    };
    struct Case
    {
        Op op;
        float x, y, xscale, yscale;
        bool mode3D, cullingOff;
        bool drawn;
    };
    const Case cases[] = {
        {Ext, -40, 240, 1, 1, false, false, true},
        {Ext, -46, 240, 1, 1, false, false, true},
        {Ext, -47, 240, 1, 1, false, false, false},
        {Ext, -23, 240, 0.5f, 0.5f, false, false, true},
        {Ext, -24, 240, 0.5f, 0.5f, false, false, false},
        {Ext, -24, 240, 0.5f, -2, false, false, true}, // the larger scale counts, either sign
        {Ext, 640 + 47, 240, 1, 1, false, false, false},
        {Ext, 320, -47, 1, 1, false, false, false},
        {Ext, 320, 480 + 46, 1, 1, false, false, true},
        {Ext, -5000, 240, 1, 1, true, false, true},  // 3D mode draws everything
        {Ext, -5000, 240, 1, 1, false, true, true},  // so does the culling-off flag
        {Simple, -40, 240, 0.1f, 0.1f, false, false, true},
        {Simple, -47, 240, 4, 4, false, false, false}, // the scale plays no part
        {Simple, -5000, 240, 1, 1, true, false, false},
        {Simple, -5000, 240, 1, 1, false, true, true},
        {General, -24, 240, 0.5f, 2, false, false, false}, // x reach 23
        {General, 100, -60, 0.5f, 2, false, false, true},  // y reach 92
        {General, 100, -93, 0.5f, 2, false, false, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(::testing::Message() << c.op << " at " << c.x << "," << c.y);
        g_Graphics3D.mode3D = c.mode3D;
        GR_Surface_SetCullingOff(c.cullingOff);
        if (c.op == Ext) s->SpriteDraw(0, c.x, c.y, c.xscale, c.yscale, 0, 0xFFFFFF, 1);
        if (c.op == Simple) s->SpriteDrawSimple(0, c.x, c.y);
        if (c.op == General)
            s->DrawGeneral(0, 0, 0, 64, 64, c.x, c.y, c.xscale, c.yscale, 0, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF,
                           0xFFFFFF, 1);
        EXPECT_EQ(Drawn().size(), c.drawn ? 6u : 0u);
    }
}

TEST_F(SpriteDrawing, FramesWrapAndEachFrameDrawsItsOwnTexture)
{
    auto s = OwnedSprite(4, 4, 0, 0, {0x000001, 0x000002, 0x000003, 0x000004, 0x000005});
    for (auto [frame, expected] : {std::pair{-1, 4}, {7, 2}, {-6, 4}, {5, 0}, {0, 0}})
    {
        SCOPED_TRACE(frame);
        EXPECT_EQ(s->WrapFrame(frame), expected);
        EXPECT_EQ(s->GetTexture(frame), s->m_textureIds[(size_t)expected]);
    }
    CSprite empty;
    EXPECT_EQ(empty.WrapFrame(3), -1);
    empty.SpriteDraw(3, 10, 10, 1, 1, 0, 0xFFFFFF, 1);
    EXPECT_TRUE(Drawn().empty());
}

// The stretched rectangle ignores the origin; the simple draw puts the origin
// at the position; both keep their exact size.
TEST_F(SpriteDrawing, StretchedAndSimpleDrawsCoverExactlyTheirRectangles)
{
    auto s = OwnedSprite(32, 32, 16, 16);
    auto box = [](const std::vector<Vertex>& v)
    {
        std::array<float, 4> b{1e9f, 1e9f, -1e9f, -1e9f};
        for (const Vertex& p : v)
            b = {std::min(b[0], p.x), std::min(b[1], p.y), std::max(b[2], p.x), std::max(b[3], p.y)};
        return b;
    };
    s->DrawStretched(0, 100, 100, 32, 32, 0xFFFFFF, 1);
    EXPECT_EQ(box(Drawn()), (std::array<float, 4>{100, 100, 132, 132}));
    s->DrawStretched(0, 10, 20, 64, 8, 0xFFFFFF, 1);
    EXPECT_EQ(box(Drawn()), (std::array<float, 4>{10, 20, 74, 28}));
    s->SpriteDrawSimple(0, 100, 100);
    EXPECT_EQ(box(Drawn()), (std::array<float, 4>{84, 84, 116, 116}));
    for (auto [w, h] : {std::pair{0.0f, 10.0f}, {10.0f, 0.0f}, {-5.0f, 10.0f}})
    {
        s->DrawStretched(0, 0, 0, w, h, 0xFFFFFF, 1);
        EXPECT_TRUE(Drawn().empty());
    }
}

TEST_F(SpriteDrawing, AFrameWithoutAUsableTextureLogsTheSpriteOncePerDraw)
{
    auto s = OwnedSprite(8, 8, 0, 0);
    TexturePageEntry bad{0, 0, 8, 8, 0, 0, 8, 8, 8, 8, 999};
    TexturePageEntry* own = s->m_pageEntries[0];
    s->m_pageEntries[0] = &bad;
    ScopedDebugCapture capture;
    s->SpriteDraw(0, 10, 10, 1, 1, 0, 0xFFFFFF, 1);
    s->m_pageEntries[0] = nullptr;
    s->SpriteDrawSimple(0, 10, 10);
    s->m_pageEntries[0] = own;
    EXPECT_TRUE(Drawn().empty());
    const std::string line = std::string("Error attempting to draw sprite ") + Sprite_GetName(s->m_index) + "\n";
    EXPECT_EQ(capture.console.text, line + line);
}

// Backgrounds hand their page or texture to the drawers with no origin.
TEST_F(SpriteDrawing, BackgroundsDrawFromTheirPageOrTheirTexture)
{
    CBackground b;
    b.CreateColour(20, 10, 0x0000FF, false);
    ASSERT_GE(b.m_textureId, 0);
    b.DrawStretched(5, 6, 40, 20, 0xFFFFFF, 1);
    std::vector<Vertex> v = Drawn();
    ASSERT_EQ(v.size(), 6u);
    EXPECT_EQ(v[0].x, 5);
    EXPECT_EQ(v[2].x, 45);
    EXPECT_EQ(v[2].y, 26);
    b.DrawStretched(5, 6, 0, 20, 0xFFFFFF, 1);
    EXPECT_TRUE(Drawn().empty());
    b.DrawTiled(-5, 0, 1, 1, true, false, 0, 0, 60, 30, 0xFFFFFF, 1);
    GraphicsFlush();
    EXPECT_EQ(Count("DrawPrimitive"), 4); // 20 wide from -5 across 60: four copies, one row
    b.Clear();
    EXPECT_EQ(b.m_textureId, -1);
}

// A copy of a sprite or background from a texture page gets images of its
// own with the page's pixels; the source keeps its page.
TEST_F(SpriteDrawing, CopiesOfPageBackedResourcesReadTheirPixelsBack)
{
    std::vector<uint32_t> px(16 * 16);
    for (size_t i = 0; i < px.size(); ++i)
        px[i] = 0xFF000000u | (uint32_t)i;
    const int id = GR_Texture_CreateFromImage(16, 16, px.data(), 16 * 16 * 4);
    ASSERT_GE(id, 0);
    // A 4 x 3 region at (2, 5), trimmed by (1, 1) inside a 6 x 5 image.
    TexturePageEntry page{2, 5, 4, 3, 1, 1, 4, 3, 6, 5, (int16_t)id};

    std::unique_ptr<CSprite> source(Sprite_NewRecord());
    source->m_width = 6, source->m_height = 5, source->m_numb = 1;
    source->m_pageEntries = {&page};
    source->m_pageBacked = true;
    CSprite copy;
    copy.Assign(*source);
    EXPECT_EQ(copy.m_pageEntries[0], &page); // shared until read back
    ASSERT_TRUE(copy.ReadBackFrames());
    ASSERT_EQ(copy.m_bitmaps.size(), 1u);
    const uint32_t* p = copy.m_bitmaps[0]->Pixels();
    EXPECT_EQ(p[0], 0u);                               // trimmed away: clear
    EXPECT_EQ(p[1 * 6 + 1], px[5 * 16 + 2]);           // the region's first pixel at the target offset
    EXPECT_EQ(p[3 * 6 + 4], px[7 * 16 + 5]);           // and its last
    copy.ForgetPageEntries();
    copy.CreateTextures();
    copy.InitLocalTPE();
    EXPECT_TRUE(copy.m_ownPageEntries);
    EXPECT_NE(copy.GetTexture(0), GR_TexturePage_Handle(&page));
    EXPECT_EQ(source->m_pageEntries[0], &page);
    copy.Clear();

    CBackground bg, dup;
    bg.m_pPageEntry = &page;
    bg.m_width = 6, bg.m_height = 5;
    dup.Assign(bg);
    ASSERT_TRUE(dup.ReadBackBitmap());
    EXPECT_EQ(dup.m_pPageEntry, nullptr);
    EXPECT_GE(dup.m_textureId, 0);
    EXPECT_EQ(dup.m_pBitmap->Pixels()[0], px[5 * 16 + 2]);
    EXPECT_FALSE(dup.ReadBackBitmap()); // already has its own image
    dup.Clear();
}

TEST_F(SpriteDrawing, AFrameAddedToAPageBackedSpriteReadsTheOtherFramesBackFirst)
{
    std::vector<uint32_t> px(4 * 4, 0xFF336699u);
    const int id = GR_Texture_CreateFromImage(4, 4, px.data(), 4 * 4 * 4);
    ASSERT_GE(id, 0);
    TexturePageEntry page{0, 0, 4, 4, 0, 0, 4, 4, 4, 4, (int16_t)id};
    std::unique_ptr<CSprite> s(Sprite_NewRecord());
    s->m_width = s->m_height = 4, s->m_numb = 1;
    s->m_pageEntries = {&page};
    s->m_pageBacked = true;
    CBitmap32 capture(8, 8, 0x0000FF); // red, as the screen gives it
    std::unique_ptr<TBitmap> bitmap(capture.CreateTBitmap32());
    ASSERT_TRUE(s->AddFrameFromBitmap(bitmap.get(), false, false, false));
    ASSERT_EQ(s->m_numb, 2);
    ASSERT_EQ(s->m_bitmaps.size(), 2u);
    EXPECT_EQ(s->m_bitmaps[0]->Pixels()[15], 0xFF336699u);
    EXPECT_EQ(s->m_bitmaps[1]->GetWidth(), 4);
    EXPECT_TRUE(s->m_ownPageEntries);
    EXPECT_NE(s->m_pageEntries[0], &page);
    EXPECT_GE(s->GetTexture(1), 0);
}

// ---- golden images on the GL device ----

namespace
{
// Four coloured quadrants of 8 x 8 and a white border row, as a 16 x 16 frame.
std::vector<uint32_t> Quadrants()
{
    std::vector<uint32_t> px(16 * 16);
    const uint32_t quadrant[4] = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0xFFFFFFFFu};
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            px[(size_t)y * 16 + x] = y == 0 ? 0xFFFFFF00u : quadrant[(y / 8) * 2 + x / 8];
    return px;
}

class SpriteFrame : public GLFrame
{
  protected:
    void SetUp() override
    {
        GLFrame::SetUp();
        if (IsSkipped()) return;
        DrawState = DrawStateRecord{};
        SetCull(-1000, -1000, 1000, 1000);
    }
    void TearDown() override
    {
        g_RoomDraw = RoomDrawState{};
        GLFrame::TearDown();
    }
    void Expect(const char* golden)
    {
        std::vector<uint8_t> f = Frame();
        ASSERT_FALSE(f.empty());
        std::string message;
        EXPECT_TRUE(zktest::Golden_Compare(golden, f.data(), kW, kH, &message)) << message;
    }
};
} // namespace

TEST_F(SpriteFrame, ASpriteAtRotationScaleAndBlendMatchesTheGoldenImage)
{
    const std::vector<uint32_t> px = Quadrants();
    const int id = GR_Texture_CreateFromImage(16, 16, px.data(), 16 * 16 * 4);
    TexturePageEntry page{0, 0, 16, 16, 0, 0, 16, 16, 16, 16, (int16_t)id};
    std::unique_ptr<CSprite> s(Sprite_NewRecord());
    s->m_width = s->m_height = 16, s->m_xorigin = s->m_yorigin = 8, s->m_numb = 1;
    s->m_pageEntries = {&page};
    s->m_pageBacked = true;
    s->ComputeCullRadius();
    GR_Draw_ClearAlpha(0x404040, 1);
    s->SpriteDraw(0, 24, 32, 1.5f, 1.5f, 30, 0xFFFFFF, 1);     // turned counter-clockwise
    s->SpriteDraw(0, 60, 20, 2, -1, 0, 0x00FFFF, 0.5f);        // flipped, yellow blend, half alpha
    s->SpriteDraw(0, 80, 48, 0.75f, 0.75f, -90, 0xFF8080, 1);  // a quarter turn clockwise, bluish
    s->SpriteDrawSimple(0, 50, 50);
    Expect("sprite_rotate_scale_blend");
}

TEST_F(SpriteFrame, ATiledBackgroundMatchesTheGoldenImage)
{
    CBackground b;
    b.CreateGradient(20, 12, 0x0000FF, 0xFF0000, 0, false); // red to blue across
    GR_Draw_ClearAlpha(0x000000, 1);
    b.DrawTiled(-7, 5, 1, 1, true, true, 0, 0, (float)kW, (float)kH, 0xFFFFFF, 1);
    b.DrawTiled(30, 20, 0.5f, 0.5f, true, false, 0, 0, (float)kW, (float)kH, 0x808080, 1); // a darker strip
    Expect("background_tiled");
    b.Clear();
}
