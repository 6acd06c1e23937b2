// Whole games on the offscreen GL driver that draw text and large images,
// read back from their snapshots: sprite fonts of every kind of sprite in
// every drawer, a TrueType line larger than the glyph cache holds at once,
// the built-in font's metrics, a 4096 x 4096 image as a sprite and as a
// background beside a strip whose frames are wider than the largest texture,
// and the frames drawn for image indices no whole number holds.
#include "Host/Font/Font.h"
#include "support/Support_Game.h"
#include "support/Support_Golden.h"
#include "support/Support_GoldenGame.h"

#include <gtest/gtest.h>
#include <array>
#include <cstdlib>
#include <filesystem>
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

const char* kSnapAtThirdStep = "n += 1; if (n == 3) { action_snapshot(\"shot.png\"); game_end(); }";

std::string Text(const std::vector<uint8_t>& b)
{
    return std::string(b.begin(), b.end());
}

// Channels of rows [a, a + rows) and [b, b + rows) of a shot width pixels
// wide that differ by more than 1.
int RowsDiffer(const std::vector<uint8_t>& shot, int width, int a, int b, int rows)
{
    int bad = 0;
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < width * 4; ++x)
            bad += std::abs((int)shot[(size_t)(a + y) * width * 4 + x] -
                            (int)shot[(size_t)(b + y) * width * 4 + x]) > 1;
    return bad;
}

// One object drawing on black in a room of width x height, which snapshots its third step.
GameSource TextGame(const std::string& create, const std::string& draw, int width, int height)
{
    ObjectSource o{"obj_text",
                   false,
                   false,
                   true,
                   0,
                   -1,
                   {{kCreate, 0, create}, {kDraw, 0, draw}, {kStep, 0, kSnapAtThirdStep}}};
    GameSource game = OneRoomGame({o}, 30, "background_colour = 0; background_showcolour = true;");
    game.rooms[0].width = width;
    game.rooms[0].height = height;
    return game;
}

// The snapshot a game saved somewhere under its directory; empty when none.
std::string FindShot(const TempDir& dir)
{
    std::error_code ec;
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir.Path(), ec))
        if (e.path().filename() == "shot.png") return e.path().string();
    return "";
}

// A strip of count frames of width x height side by side as texture 0, and a
// page record for each frame.
void AddStrip(GameFileWriter& w, int16_t count, int16_t width, int16_t height,
              const std::vector<uint32_t>& strip)
{
    std::vector<std::array<int16_t, 11>> pages;
    for (int16_t k = 0; k < count; ++k)
        pages.push_back({(int16_t)(width * k), 0, width, height, 0, 0, width, height, width, height, 0});
    w.AddTexturePageRecords(pages);
    w.AddTextures({{0, PngFromPixels(count * width, height, strip)}});
}

// Pixels of the rectangle that are not black.
int Lit(const std::vector<uint8_t>& shot, int width, int x0, int y0, int x1, int y1)
{
    int lit = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
        {
            const uint8_t* p = &shot[((size_t)y * width + x) * 4];
            lit += (p[0] | p[1] | p[2]) != 0;
        }
    return lit;
}
} // namespace

// Sprite fonts of both kinds of sprite (frames on game-file texture pages
// and frames of a strip added at run time), monospaced and proportional:
// draw_text, draw_text_transformed and draw_text_colour each draw the line as
// draw_sprite draws its frames one by one.
TEST(TextDrawGame, SpriteFontsDrawInEveryDrawerWhateverTheirSprite)
{
    if (!Golden_OffscreenDriver()) GTEST_SKIP() << "no offscreen video driver";
    // Ten frames of 8 x 12, every pixel opaque and different from its neighbours.
    std::vector<uint32_t> strip(80 * 12);
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 80; ++x)
            strip[(size_t)y * 80 + x] = 0xFF000000u | (uint32_t)(40 + 20 * (x / 8)) << 16 |
                                        (uint32_t)(30 * (x % 8) + 20) << 8 | (uint32_t)(20 * y + 10);
    SpriteInfo digits;
    digits.name = "spr_digits";
    digits.width = 8;
    digits.height = 12;
    digits.right = 7;
    digits.bottom = 11;
    digits.pages = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    const std::string create = "n = 0; added = sprite_add(\"digits.png\", 10, false, false, 0, 0);";
    // Variant v: the game's sprite or the added one, monospaced or proportional.
    std::string draw = "draw_set_colour(c_white); draw_set_alpha(1);";
    for (int v = 0; v < 4; ++v)
    {
        const std::string sprite = v < 2 ? "spr_digits" : "added", y = std::to_string(v * 64);
        draw +=
            "f = font_add_sprite_ext(" + sprite + ", \"0123456789\", " + (v % 2 ? "true" : "false") + ", 2);";
        draw += "for (k = 0; k < 10; k += 1) draw_sprite(" + sprite + ", k, 4 + k * 10, " + y + ");";
        draw += "draw_set_font(f);";
        draw += "draw_text(4, " + y + " + 16, \"0123456789\");";
        draw += "draw_text_transformed(4, " + y + " + 32, \"0123456789\", 1, 1, 0);";
        draw += "draw_text_colour(4, " + y + " + 48, \"0123456789\", c_white, c_white, c_white, c_white, 1);";
        draw += "draw_set_font(-1); font_delete(f);";
    }
    GameSource game = TextGame(create, draw, 112, 256);
    game.sprites = {digits};
    game.addChunks = [strip](GameFileWriter& w) { AddStrip(w, 10, 8, 12, strip); };
    std::vector<uint8_t> shot;
    ASSERT_NO_FATAL_FAILURE(
        Golden_TakeGameShot(game, 112, 256, {{"digits.png", Text(PngFromPixels(80, 12, strip))}}, &shot));
    const char* drawers[3] = {"draw_text", "draw_text_transformed", "draw_text_colour"};
    for (int v = 0; v < 4; ++v)
    {
        EXPECT_EQ(Lit(shot, 112, 0, v * 64, 112, v * 64 + 12), 10 * 8 * 12) << "variant " << v;
        for (int d = 1; d <= 3; ++d)
            EXPECT_EQ(RowsDiffer(shot, 112, v * 64, v * 64 + 16 * d, 12), 0)
                << drawers[d - 1] << ", " << (v < 2 ? "game sprite" : "added sprite") << ", "
                << (v % 2 ? "proportional" : "monospaced");
    }
}

// A line of distinct capitals at 150 pixels, more than the glyph cache holds
// at that size at once, draws as the same glyphs drawn one by one.
TEST(TextDrawGame, ALargeTrueTypeLineDrawsEveryGlyph)
{
    if (!Golden_OffscreenDriver()) GTEST_SKIP() << "no offscreen video driver";
    std::string path;
    if (!host::FindInstalledFontFile("DejaVu Sans", false, false, &path))
        GTEST_SKIP() << "DejaVu Sans is not installed";
    const std::string create = "n = 0; f = font_add(\"DejaVu Sans\", 150, false, false, 32, 127);";
    const std::string draw = "draw_set_font(f); draw_set_colour(c_white);"
                             "draw_text(0, 0, \"ABCDE\");"
                             "x0 = 0; for (i = 1; i <= 5; i += 1) { c = string_char_at(\"ABCDE\", i);"
                             "draw_text(x0, 220, c); x0 += string_width(c); }";
    GameSource game = TextGame(create, draw, 600, 440);
    std::vector<uint8_t> shot;
    ASSERT_NO_FATAL_FAILURE(Golden_TakeGameShot(game, 600, 440, {}, &shot));
    // Each glyph's place in the reference holds ink, and the line matches it.
    for (int k = 0; k < 5; ++k)
        EXPECT_GT(Lit(shot, 600, k * 100, 220, k * 100 + 100, 420), 500) << "glyph " << k;
    EXPECT_EQ(RowsDiffer(shot, 600, 0, 220, 200), 0);
}

// The built-in font: a space advances 7, the line is as high as '@' (13),
// a tab moves the pen to the next multiple of 64 (a pen on one stays), and a
// character without a glyph draws nothing and does not advance.
TEST(TextDrawGame, TheBuiltInFontKeepsItsMetrics)
{
    if (!Golden_OffscreenDriver()) GTEST_SKIP() << "no offscreen video driver";
    const std::string create = "n = 0;"
                               "show_debug_message(string_width(\" \"));"
                               "show_debug_message(string_height(\"@\"));"
                               "show_debug_message(string_height(\"a#b\"));"
                               "show_debug_message(string_width(\"A\" + chr(9) + \"B\"));"
                               "show_debug_message(string_width(chr(9) + \"B\"));"
                               "show_debug_message(string_width(chr(200) + chr(31)));";
    const std::string draw = "draw_set_colour(c_white); draw_text(0, 0, \"A\" + chr(9) + \"B\");"
                             "draw_text(10, 20, chr(9) + \"B\"); draw_text(0, 40, chr(200) + \"B\");";
    GameSource game = TextGame(create, draw, 96, 64);
    TempDir dir;
    RunOptions options;
    options.environment = {{"SDL_VIDEODRIVER", "offscreen"}, {"ZK_DEVICE", "gl"}};
    RunResult r = RunGameIn(dir, BuildGameOrFail(game), options);
    ExpectCleanExit(r);
    EXPECT_EQ(r.output, "7\n13\n26\n70\n6\n0\n");
    std::vector<uint8_t> shot;
    int w = 0, h = 0;
    ASSERT_TRUE(Golden_ReadPng(FindShot(dir), &w, &h, &shot)) << r.console;
    ASSERT_GE(w, 96);
    ASSERT_GE(h, 64);
    // "A", nothing up to the stop at 64, then "B"; from x 10 the tab reaches 64 too.
    EXPECT_GT(Lit(shot, w, 0, 0, 6, 15), 0);
    EXPECT_EQ(Lit(shot, w, 6, 0, 64, 15), 0);
    EXPECT_GT(Lit(shot, w, 64, 0, 70, 15), 0);
    EXPECT_EQ(Lit(shot, w, 0, 20, 64, 35), 0);
    EXPECT_GT(Lit(shot, w, 64, 20, 70, 35), 0);
    EXPECT_GT(Lit(shot, w, 0, 40, 6, 55), 0);
}

// A 4096 x 4096 PNG loads as a sprite and as a background and draws pixel for
// pixel; a strip whose frames would be wider than the largest texture is
// refused with the file's name, and loads when cut into frames that fit.
TEST(ImageDrawGame, LargeImagesLoadAndFramesBeyondTheTextureLimitAreRefused)
{
    if (!Golden_OffscreenDriver()) GTEST_SKIP() << "no offscreen video driver";
    constexpr int kSide = 4096;
    std::vector<uint32_t> big((size_t)kSide * kSide);
    for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x)
            big[(size_t)y * kSide + x] = 0xFF000000u | (uint32_t)((x * 7 + y) & 255) << 16 |
                                         (uint32_t)((y * 3) & 255) << 8 | (uint32_t)((x ^ y) & 255);
    RunOptions options;
    options.extraFiles["big.png"] = Text(PngFromPixels(kSide, kSide, big));
    options.extraFiles["wide.png"] =
        Text(PngFromPixels(8192, 4, std::vector<uint32_t>(8192 * 4, 0xFF808080u)));
    const std::string create =
        "n = 0; s = sprite_add(\"big.png\", 1, false, false, 0, 0);"
        "b = background_add(\"big.png\", false, false);"
        "show_debug_message(string(sprite_get_width(s)) + \" \" + string(background_get_height(b)));"
        "show_debug_message(sprite_add(\"wide.png\", 1, false, false, 0, 0));"
        "w = sprite_add(\"wide.png\", 2, false, false, 0, 0);"
        "show_debug_message(string(sprite_get_number(w)) + \" \" + string(sprite_get_width(w)));";
    ObjectSource o{"obj_big",
                   false,
                   false,
                   true,
                   0,
                   -1,
                   {{0, 0, create},
                    {8, 0, "draw_sprite(s, 0, 0, 0); draw_background(b, 0, 32);"},
                    {3, 0, "n += 1; if (n == 3) { action_snapshot(\"shot.png\"); game_end(); }"}}};
    GameSource game = OneRoomGame({o});
    game.rooms[0].width = 64;
    game.rooms[0].height = 64;
    TempDir dir;
    options.environment = {{"SDL_VIDEODRIVER", "offscreen"}, {"ZK_DEVICE", "gl"}};
    options.extraArgs = {"-debugoutput", dir.Path() + "/debug.txt"};
    RunResult r = RunGameIn(dir, BuildGameOrFail(game), options);
    ExpectCleanExit(r);
    EXPECT_EQ(r.output, "4096 4096\n-1\n2 4096\n");
    EXPECT_NE(dir.Read("debug.txt").find("wide.png"), std::string::npos);
    int w = 0, h = 0;
    std::vector<uint8_t> shot;
    ASSERT_TRUE(Golden_ReadPng(FindShot(dir), &w, &h, &shot)) << r.console;
    ASSERT_GE(w, 64);
    ASSERT_GE(h, 64);
    // The sprite at the top, the background from row 32: both the image's top-left corner.
    int bad = 0;
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x)
        {
            const uint32_t want = big[(size_t)(y % 32) * kSide + x];
            const uint8_t* got = &shot[((size_t)y * w + x) * 4];
            for (int c = 0; c < 3; ++c)
                bad += std::abs((int)got[c] - (int)((want >> (8 * c)) & 0xFF)) > 1;
        }
    EXPECT_EQ(bad, 0);
}

// Image indices no whole number holds (beyond the 32-bit range, infinite, not
// a number) beside ordinary ones: every route that turns an image index into
// a frame draws a frame the sprite has. Such a real's floor becomes the
// smallest integer, as the 32-bit conversion gives it, which the frame rule
// wraps to frame 1 of three; as a sub-image that negative frame means the
// caller's own image index (0).
TEST(ImageDrawGame, ImageIndicesNoWholeNumberHoldsDrawAFrameOnEveryRoute)
{
    if (!Golden_OffscreenDriver()) GTEST_SKIP() << "no offscreen video driver";
    const uint32_t frames[3] = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu}; // ARGB of the 4 x 4 frames
    struct Case
    {
        const char* value; // the image index, as script
        int instanceFrame; // drawn by the room, draw_self and sub-image -1
        int subImageFrame; // given to draw_sprite and draw_sprite_ext as the sub-image
    };
    const Case cases[] = {
        {"2.7", 2, 2},
        {"-0.5", 2, 0},
        {"10000000000", 1, 0},
        {"-10000000000", 1, 0},
        {"4.6 * power(10, 18)", 1, 0},
        {"power(10, 400)", 1, 0},
        {"-power(10, 400)", 1, 0},
        {"power(10, 400) - power(10, 400)", 1, 0},
    };
    // Column k of the rows, from the top: the room's simple draw, its scaled
    // draw, draw_self, draw_sprite with sub-image -1 (instances of image index
    // k), then draw_sprite and draw_sprite_ext given value k.
    std::string create = "n = 0; image_speed = 0;", draw;
    for (size_t k = 0; k < std::size(cases); ++k)
    {
        const std::string v = cases[k].value, x = std::to_string(10 * k);
        create += "v = " + v + ";" + "i = instance_create(" + x +
                  ", 0, obj_frame); i.image_index = v; i.image_speed = 0;" + "i = instance_create(" + x +
                  ", 8, obj_frame); i.image_index = v; i.image_speed = 0; i.image_xscale = 2;" +
                  "i = instance_create(" + x + ", 16, obj_self); i.image_index = v; i.image_speed = 0;";
        draw += "draw_sprite(spr_frames, " + v + ", " + x + ", 32);" + "draw_sprite_ext(spr_frames, " + v +
                ", " + x + ", 40, 1, 1, 0, c_white, 1);";
    }
    const int width = 80, height = 48;
    GameSource game = TextGame(create, draw, width, height);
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
    std::vector<uint32_t> strip(12 * 4);
    for (size_t i = 0; i < strip.size(); ++i)
        strip[i] = frames[i % 12 / 4];
    game.addChunks = [strip](GameFileWriter& w) { AddStrip(w, 3, 4, 4, strip); };
    std::vector<uint8_t> shot;
    ASSERT_NO_FATAL_FAILURE(Golden_TakeGameShot(game, width, height, {}, &shot));
    // The frame whose colour the pixel at (x, y) shows; -1 for none.
    auto frameAt = [&](int x, int y)
    {
        const uint8_t* p = &shot[((size_t)y * width + x) * 4];
        for (int f = 0; f < 3; ++f)
            if (std::abs(p[2] - (int)(frames[f] >> 16 & 0xFF)) <= 1 &&
                std::abs(p[1] - (int)(frames[f] >> 8 & 0xFF)) <= 1 &&
                std::abs(p[0] - (int)(frames[f] & 0xFF)) <= 1)
                return f;
        return -1;
    };
    const char* const routes[] = {"room, simple", "room, scaled", "draw_self",
                                  "sub-image -1", "draw_sprite",  "draw_sprite_ext"};
    for (size_t k = 0; k < std::size(cases); ++k)
        for (int row = 0; row < 6; ++row)
            EXPECT_EQ(frameAt(10 * (int)k + 1, 8 * row + 1),
                      row < 4 ? cases[k].instanceFrame : cases[k].subImageFrame)
                << cases[k].value << ", " << routes[row];
}
