// The sprite and background drawing functions in process on the recording
// device: their names and argument counts, the missing-resource and kind
// refusals, how sub-images and indices are read, and what reaches the
// drawing operations.
#include "Code/Code_Error.h"
#include "Code/Code_Function.h"
#include "Graphics/Graphics_Bitmap32.h"
#include "Graphics/Graphics_View.h"
#include "Graphics/Graphics_Draw.h"
#include "Graphics/Graphics_Fixture.h"
#include "Graphics/Graphics_Texture.h"
#include "Object/Object_Instance.h"
#include "Room/Room_Class.h"
#include "Sprite/Sprite_Draw.h"
#include "Sprite/Sprite_Services.h"
#include "support/Support_Game.h"
#include "support/Support_QuietErrors.h"

#include <cstdio>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace
{
struct Vertex
{
    float x, y, z;
    uint32_t colour;
    float u, v;
};

// The vertices of the last draw call since the last look (quads as the
// triangle list they draw).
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
            out.assign(line[4] == 'Q' ? count * 6 : count * 3, Vertex{});
            if (bytes.size() >= out.size() * sizeof(Vertex))
                std::memcpy(out.data(), bytes.data(), out.size() * sizeof(Vertex));
        }
    host::Recording_Log().calls.clear();
    return out;
}

void Call(const char* name, std::vector<double> numbers, CInstance* self = nullptr)
{
    int id = -1;
    ASSERT_TRUE(Function_Find(name, &id)) << name;
    std::vector<SValue> args(numbers.size());
    for (size_t i = 0; i < numbers.size(); ++i)
        Value_SetReal(&args[i], numbers[i]);
    SValue result;
    Value_SetReal(&result, 0.0);
    g_Functions[id].routine(&result, self, self, (int)args.size(), args.data());
    EXPECT_EQ(result.val, 0.0) << name;
    Value_Free(&result);
}

// Sprite 0: four 8 x 8 frames side by side on one 32 x 8 texture, so the
// left u of a drawn quad names its frame; sprite 1 an empty slot; background
// 0 a 16 x 16 colour, background 2 another.
class SpriteDrawFunctions : public RecordedDevice
{
  protected:
    void SetUp() override
    {
        RecordedDevice::SetUp();
        Open();
        zktest::EnsureRunnerNames();
        DrawState = DrawStateRecord{};
        g_RoomDraw = RoomDrawState{};
        g_RoomDraw.cull[2] = g_RoomDraw.cull[3] = 1000;
        std::vector<uint32_t> px(32 * 8, 0xFFFFFFFFu);
        const int id = GR_Texture_CreateFromImage(32, 8, px.data(), 32 * 8 * 4);
        for (int16_t f = 0; f < 4; ++f)
            m_pages[f] = TexturePageEntry{(int16_t)(8 * f), 0, 8, 8, 0, 0, 8, 8, 8, 8, (int16_t)id};
        Sprite_Init();
        Background_Init();
        ASSERT_EQ(Sprite_Create(), 0);
        ASSERT_EQ(Sprite_Create(), 1);
        Sprite_Delete(1);
        CSprite* s = Sprite_Get(0);
        s->m_width = s->m_height = 8;
        s->m_numb = 4;
        s->m_pageEntries = {&m_pages[0], &m_pages[1], &m_pages[2], &m_pages[3]};
        s->m_pageBacked = true;
        s->ComputeCullRadius();
        for (int i = 0; i < 3; ++i)
        {
            Background_Create();
            Background_Get(i)->CreateColour(16, 16, 0x00FF00, false);
        }
        Background_Delete(1);
        m_room.m_width = 40;
        m_room.m_height = 24;
        m_savedRoom = Run_Room;
        Run_Room = &m_room;
        host::Recording_Log().calls.clear();
    }
    void TearDown() override
    {
        Run_Room = m_savedRoom;
        g_SpriteDrawHooks = SpriteDrawHooks{};
        g_RoomDraw = RoomDrawState{};
        Sprite_Init();
        Background_Init();
        GR_Texture_FreeAll();
        RecordedDevice::TearDown();
    }
    // The message of the last error report (the line after its heading), "" for none.
    static std::string Reported()
    {
        const std::string text = zktest::TakeReported();
        const size_t at = text.rfind("\n\n\n");
        if (at == std::string::npos) return text;
        return text.substr(at + 3, text.find('\n', at + 3) - (at + 3));
    }
    // The frame of sprite 0 the last quad showed (-1: nothing drawn).
    static int DrawnFrame()
    {
        std::vector<Vertex> v = Drawn();
        return v.empty() ? -1 : (int)(v[0].u * 4 + 0.5f);
    }
    TexturePageEntry m_pages[4];
    CRoom m_room;
    CRoom* m_savedRoom = nullptr;
    zktest::QuietErrors m_quiet;
};

CInstance* g_seen = nullptr;
} // namespace

TEST_F(SpriteDrawFunctions, MissingResourcesAndRefusedKindsAreReportedAndDrawNothing)
{
    struct Case
    {
        const char* name;
        std::vector<double> args;
        int kind;
        const char* message;
    };
    const Case cases[] = {
        {"draw_sprite", {1, 0, 0, 0}, 0, "Trying to draw non-existing sprite."},
        {"draw_sprite_ext", {-1, 0, 0, 0, 1, 1, 0, 0, 1}, 0, "Trying to draw non-existing sprite."},
        {"draw_sprite_tiled", {7, 0, 0, 0}, 0, "Trying to draw non-existing sprite."},
        {"draw_sprite_general", {9, 0, 0, 0, 8, 8, 0, 0, 1, 1, 0, 0, 0, 0, 0, 1}, 1,
         "Trying to draw non-existing sprite."},
        {"draw_sprite_general", {0, 0, 0, 0, 8, 8, 0, 0, 1, 1, 0, 0, 0, 0, 0, 1}, 1,
         "draw_sprite_general: not supported for vector sprites"},
        {"draw_sprite_general", {0, 0, 0, 0, 8, 8, 0, 0, 1, 1, 0, 0, 0, 0, 0, 1}, 2,
         "draw_sprite_general: not supported for skeleton based sprites"},
        {"draw_sprite_part", {0, 0, 0, 0, 8, 8, 0, 0}, 1, "draw_sprite_part: not supported for vector sprites"},
        {"draw_sprite_part_ext", {0, 0, 0, 0, 8, 8, 0, 0, 1, 1, 0, 1}, 2,
         "draw_sprite_part_ext: not supported for skeleton based sprites"},
        {"draw_sprite_pos", {0, 0, 0, 0, 8, 0, 8, 8, 0, 8, 1}, 1, "draw_sprite_pos: not supported for vector sprites"},
        {"draw_background", {1, 0, 0}, 0, "Trying to draw non-existing background."},
        {"draw_background_tiled_ext", {3, 0, 0, 1, 1, 0, 1}, 0, "Trying to draw non-existing background."},
        {"draw_background_ext", {0.6, 0, 0, 1, 1, 0, 0, 1}, 0, "Trying to draw non-existing background."},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.message);
        Sprite_Get(0)->m_kind = c.kind;
        Call(c.name, c.args);
        EXPECT_EQ(Reported(), c.message) << c.name;
        EXPECT_TRUE(Drawn().empty());
    }
}

// A sprite index is truncated, a background index rounded halves to even.
TEST_F(SpriteDrawFunctions, IndicesAndSubImagesAreReadAsTheFamilyReadsThem)
{
    CInstance self(0, 0, 100001, -1, false);
    self.i_imageindex = 2.7f;
    struct Case
    {
        const char* name;
        std::vector<double> args;
        int frame;
    };
    const Case cases[] = {
        {"draw_sprite", {0.9, 1, 10, 10}, 1},
        {"draw_sprite", {0, 2.9, 10, 10}, 2},
        {"draw_sprite", {0, 5, 10, 10}, 1},     // wraps in the frame count
        {"draw_sprite", {0, -1, 10, 10}, 2},    // the instance's image, floored
        {"draw_sprite", {0, -0.5, 10, 10}, 2},  // any negative sub-image
        {"draw_sprite_ext", {0, -3, 10, 10, 1, 1, 0, 0xFFFFFF, 1}, 2},
        {"draw_sprite_pos", {0, -1, 0, 0, 8, 0, 8, 8, 0, 8, 1}, 3}, // passed on: the last frame
        {"draw_sprite_pos", {0, 2.9, 0, 0, 8, 0, 8, 8, 0, 8, 1}, 2},
        {"draw_sprite_stretched", {0, 3, 0, 0, 16, 16}, 3},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(::testing::Message() << c.name << " " << c.args[1]);
        Call(c.name, c.args, &self);
        EXPECT_EQ(Reported(), "");
        EXPECT_EQ(DrawnFrame(), c.frame);
    }
    for (double index : {1.9, 2.5})
    {
        Call("draw_background_stretched", {index, 0, 0, 4, 4}, &self);
        EXPECT_EQ(Reported(), "") << index;
        EXPECT_EQ(Drawn().size(), 6u) << index;
    }
}

// The room's size clips the tiles (seen through the texture tiler, which
// draws one fan per tile).
TEST_F(SpriteDrawFunctions, TiledFunctionsClipToTheRoom)
{
    const int index = Sprite_Create();
    CSprite* s = Sprite_Get(index);
    s->m_width = s->m_height = 8;
    s->m_bitmaps.push_back(new CBitmap32(8, 8, 0xFFFFFF));
    s->m_numb = 1;
    s->CreateTextures();
    // 8 x 8 across a 40 x 24 room from (3, 3): six columns, four rows.
    Call("draw_sprite_tiled", {(double)index, 0, 3, 3});
    GraphicsFlush();
    EXPECT_EQ(Count("DrawPrimitive"), 6 * 4);
    host::Recording_Log().calls.clear();
    // 16 x 16 at half scale: the same grid.
    Call("draw_background_tiled_ext", {0, 3, 3, 0.5, 0.5, 0xFFFFFF, 1});
    GraphicsFlush();
    EXPECT_EQ(Count("DrawPrimitive"), 6 * 4);
}

TEST_F(SpriteDrawFunctions, DrawSelfDrawsTheInstanceAsTheCurrentInstance)
{
    CInstance self(30, 20, 100001, -1, false);
    self.i_spriteindex = 0;
    self.i_imageindex = 1.5f;
    self.i_imagescalex = 2;
    self.i_imagescaley = 1;
    self.i_imagealpha = 0.5f;
    self.i_imageblend = 0x0000FF;
    Call("draw_self", {}, &self);
    std::vector<Vertex> v = Drawn();
    ASSERT_EQ(v.size(), 6u);
    EXPECT_EQ(v[0].x, 30);
    EXPECT_EQ(v[2].x, 46);
    EXPECT_EQ((int)(v[0].u * 4 + 0.5f), 1);
    EXPECT_EQ(v[0].colour, 0x7FFF0000u); // red at half alpha
    EXPECT_EQ(g_RoomDraw.currentInstance, nullptr);

    // A skeleton sprite finds the instance through the current instance.
    Sprite_Get(0)->m_kind = 2;
    g_SpriteDrawHooks.skeleton = [](CSprite*, int, float, float, float, float, float, uint32_t, float)
    { g_seen = g_RoomDraw.currentInstance; };
    g_seen = nullptr;
    Call("draw_self", {}, &self);
    EXPECT_EQ(g_seen, &self);
    EXPECT_EQ(g_RoomDraw.currentInstance, nullptr);

    self.i_spriteindex = -1;
    Call("draw_self", {}, &self);
    EXPECT_EQ(Reported(), "Trying to draw non-existing sprite.");
}

// Background texture handles: a missing background is an error with the
// result left 0; a page-backed one gives its page handle and the page's
// rectangle on its texture as UVs.
TEST_F(SpriteDrawFunctions, BackgroundTextureAndUVs)
{
    auto call = [](const char* name, double index, SValue* result) {
        int id = -1;
        ASSERT_TRUE(Function_Find(name, &id)) << name;
        SValue arg;
        Value_SetReal(&arg, index);
        Value_SetReal(result, 0.0);
        g_Functions[id].routine(result, nullptr, nullptr, 1, &arg);
    };
    SValue r;
    for (const char* name : {"background_get_texture", "background_get_uvs"})
        for (double index : {1.0, -1.0, 9.0})
        {
            call(name, index, &r);
            EXPECT_EQ(Reported(), "Trying to get texture from non-existing background.") << name << index;
            EXPECT_EQ(r.kind, VALUE_REAL);
            EXPECT_EQ(r.val, 0.0);
            Value_Free(&r);
        }

    // Frame 2 of the sprite's texture: x 16..24 of 32, the full height.
    Background_Get(2)->m_pPageEntry = &m_pages[2];
    call("background_get_texture", 2, &r);
    EXPECT_EQ(Reported(), "");
    EXPECT_EQ((int)Arg_GetPointerOrNumber(1, &r, 0), GR_TexturePage_Handle(&m_pages[2], Background_Get(2)));
    Value_Free(&r);

    call("background_get_uvs", 2.4, &r);
    EXPECT_EQ(Reported(), "");
    ASSERT_EQ(r.kind, VALUE_ARRAY);
    const double expected[] = {0.5, 0.0, 0.75, 1.0};
    for (int i = 0; i < 4; ++i)
    {
        SValue* e = Array_GetElementSlot(&r, i);
        ASSERT_NE(e, nullptr);
        EXPECT_DOUBLE_EQ(e->val, expected[i]) << i;
    }
    Value_Free(&r);
    Background_Get(2)->m_pPageEntry = nullptr;
}
