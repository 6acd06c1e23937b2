// A whole game on the offscreen GL driver whose instances hold image indices
// no whole number holds (beyond the 32-bit range, infinite, not a number)
// beside ordinary ones: every route that turns an image index into a frame
// draws a frame the sprite has, read back from the game's snapshot.
#include "support/Support_Game.h"
#include "support/Support_GoldenGame.h"

#include <gtest/gtest.h>
#include <array>
#include <cstdlib>
#include <string>
#include <vector>

using namespace zktest;

namespace
{
enum
{
    kCreate = 0,
    kStep = 3,
    kDraw = 8,
};

// The three 4 x 4 frames' colours (ARGB): red, green, blue.
const uint32_t kFrames[3] = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu};
constexpr int kShotW = 80, kShotH = 48;

struct Case
{
    const char* value; // the image index, as script
    int instanceFrame; // drawn by the room, draw_self and sub-image -1
    int subImageFrame; // given to draw_sprite and draw_sprite_ext as the sub-image
};
// A whole frame below 0 or out of range is the real's floor taken as the
// 32-bit conversion takes it (the smallest integer), which the frame rule
// wraps to frame 1 of three; as a sub-image, that negative frame means the
// caller's own image index (0).
const Case kCases[] = {
    {"2.7", 2, 2},
    {"-0.5", 2, 0},
    {"10000000000", 1, 0},
    {"-10000000000", 1, 0},
    {"4.6 * power(10, 18)", 1, 0},
    {"power(10, 400)", 1, 0},
    {"-power(10, 400)", 1, 0},
    {"power(10, 400) - power(10, 400)", 1, 0},
};
} // namespace

TEST(SpriteFrameGame, ImageIndicesNoWholeNumberHoldsDrawAFrameOnEveryRoute)
{
    if (!Golden_OffscreenDriver()) GTEST_SKIP() << "no offscreen video driver";
    // Column k of the rows, from the top: the room's simple draw, its scaled
    // draw, draw_self, draw_sprite with sub-image -1 (instances of image index
    // k), then draw_sprite and draw_sprite_ext given value k.
    std::string create = "n = 0; image_speed = 0;";
    std::string draw;
    for (size_t k = 0; k < std::size(kCases); ++k)
    {
        const std::string v = kCases[k].value, x = std::to_string(10 * k);
        create += "v = " + v +
                  ";"
                  "i = instance_create(" +
                  x +
                  ", 0, obj_frame); i.image_index = v; i.image_speed = 0;"
                  "i = instance_create(" +
                  x +
                  ", 8, obj_frame); i.image_index = v; i.image_speed = 0;"
                  " i.image_xscale = 2;"
                  "i = instance_create(" +
                  x + ", 16, obj_self); i.image_index = v; i.image_speed = 0;";
        draw += "draw_sprite(spr_frames, " + v + ", " + x +
                ", 32);"
                "draw_sprite_ext(spr_frames, " +
                v + ", " + x + ", 40, 1, 1, 0, c_white, 1);";
    }
    ObjectSource control{"obj_control",
                         false,
                         false,
                         true,
                         0,
                         -1,
                         {{kCreate, 0, create},
                          {kStep, 0, "n += 1; if (n == 3) { action_snapshot(\"shot.png\"); game_end(); }"},
                          {kDraw, 0, draw}}};
    GameSource game = OneRoomGame({control}, 30, "background_colour = 0; background_showcolour = true;");
    game.rooms[0].width = kShotW;
    game.rooms[0].height = kShotH;
    ObjectSource frame{"obj_frame", false, false, true, 0, -1, {}};
    frame.sprite = 0;
    ObjectSource self{"obj_self",
                      false,
                      false,
                      true,
                      0,
                      -1,
                      {{kDraw, 0, "draw_self(); draw_sprite(spr_frames, -1, x, y + 8);"}}};
    self.sprite = 0;
    game.objects.push_back(frame);
    game.objects.push_back(self);
    SpriteInfo sprite;
    sprite.name = "spr_frames";
    sprite.width = sprite.height = 4;
    sprite.right = sprite.bottom = 3;
    sprite.pages = {0, 1, 2};
    game.sprites = {sprite};
    game.addChunks = [](GameFileWriter& w)
    {
        std::vector<uint32_t> strip(12 * 4);
        for (size_t i = 0; i < strip.size(); ++i)
            strip[i] = kFrames[i % 12 / 4];
        std::vector<std::array<int16_t, 11>> pages;
        for (int16_t k = 0; k < 3; ++k)
            pages.push_back({(int16_t)(4 * k), 0, 4, 4, 0, 0, 4, 4, 4, 4, 0});
        w.AddTexturePageRecords(pages);
        w.AddTextures({{0, PngFromPixels(12, 4, strip)}});
    };
    std::vector<uint8_t> shot;
    ASSERT_NO_FATAL_FAILURE(Golden_TakeGameShot(game, kShotW, kShotH, {}, &shot));
    // The frame whose colour the pixel at (x, y) shows; -1 for none.
    auto frameAt = [&](int x, int y)
    {
        const uint8_t* p = &shot[((size_t)y * kShotW + x) * 4];
        for (int f = 0; f < 3; ++f)
        {
            const uint32_t c = kFrames[f];
            if (std::abs(p[2] - (int)(c >> 16 & 0xFF)) <= 1 && std::abs(p[1] - (int)(c >> 8 & 0xFF)) <= 1 &&
                std::abs(p[0] - (int)(c & 0xFF)) <= 1)
                return f;
        }
        return -1;
    };
    const char* const kRoutes[] = {"room, simple", "room, scaled", "draw_self",
                                   "sub-image -1", "draw_sprite",  "draw_sprite_ext"};
    for (size_t k = 0; k < std::size(kCases); ++k)
        for (int row = 0; row < 6; ++row)
        {
            const int want = row < 4 ? kCases[k].instanceFrame : kCases[k].subImageFrame;
            EXPECT_EQ(frameAt(10 * (int)k + 1, 8 * row + 1), want) << kCases[k].value << ", " << kRoutes[row];
        }
}
