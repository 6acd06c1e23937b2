// Whole games on the GL device that draw a sprite (of every kind that owns its
// textures), background or font and free it (delete, replace, merge over it)
// in the same Draw event, while its quads are still waiting in the open
// batch: the presented frame shows what was drawn, read back from the game's
// snapshot.
#include "support/Support_EventKinds.h"
#include "support/Support_Game.h"
#include "support/Support_Golden.h"
#include "support/Support_GoldenGame.h"
#include "support/Support_VectorBlob.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

using namespace zktest;

namespace
{
constexpr int kRoomWidth = 400, kRoomHeight = 448;
constexpr int kGround = 0x20; // the room colour, grey

std::string Text(const std::vector<uint8_t>& b)
{
    return std::string(b.begin(), b.end());
}

// A 64 x 64 picture: a red 32 x 32 square in the middle of a transparent ground.
std::vector<uint32_t> SquarePixels()
{
    std::vector<uint32_t> p(64 * 64, 0x00000000u);
    for (int y = 16; y < 48; ++y)
        for (int x = 16; x < 48; ++x)
            p[(size_t)y * 64 + x] = 0xFFFF0000u;
    return p;
}

// Three 16 x 16 glyph frames side by side, each a pattern of its own with
// transparent holes.
std::vector<uint32_t> GlyphPixels()
{
    std::vector<uint32_t> p(48 * 16);
    const uint32_t colours[3] = {0xFFF0C020u, 0xFF20C0F0u, 0xFF80F040u};
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 48; ++x)
        {
            const int k = x / 16;
            p[(size_t)y * 48 + x] = (x + y + k) % 3 == 0 ? 0u : colours[k];
        }
    return p;
}

struct PictureRoute
{
    const char* name;
    std::string code; // draws at (X, Y) and frees what it drew
};

const std::string kAddSquare = "sprite_add(\"square.png\", 1, false, false, 0, 0)";
const std::string kAddBlue = "sprite_add(\"blue.png\", 1, false, false, 0, 0)";
const std::string kAddGlyphs = "sprite_add(\"glyphs.png\", 3, false, false, 0, 0)";
const std::string kAddFont = "font_add(\"DejaVuSans.ttf\", 20, false, false, 32, 127)";

// Each route draws the square's picture with its top-left corner at (X, Y).
const std::vector<PictureRoute>& PictureRoutes()
{
    static const std::vector<PictureRoute> routes = {
        {"game-file sprite, replaced", "draw_sprite(spr_square, 0, X, Y); sprite_replace(spr_square, "
                                       "\"blue.png\", 1, false, false, 0, 0);"},
        {"game-file sprite, deleted", "draw_sprite(spr_square2, 0, X, Y); sprite_delete(spr_square2);"},
        {"sprite_add, deleted", "a = " + kAddSquare + "; draw_sprite(a, 0, X, Y); sprite_delete(a);"},
        {"sprite_add, replaced",
         "a = " + kAddSquare +
             "; draw_sprite(a, 0, X, Y); sprite_replace(a, \"blue.png\", 1, false, false, 0, 0);"
             "sprite_delete(a);"},
        {"sprite_create_from_surface, deleted",
         "s = surface_create(64, 64); surface_set_target(s); draw_clear_alpha(c_black, 0);"
         "draw_sprite(sq, 0, 0, 0); surface_reset_target();"
         "a = sprite_create_from_surface(s, 0, 0, 64, 64, false, false, 0, 0); surface_free(s);"
         "draw_sprite(a, 0, X, Y); sprite_delete(a);"},
        {"sprite_add, merged into",
         "a = " + kAddSquare + "; b = " + kAddBlue +
             "; draw_sprite(a, 0, X, Y); sprite_merge(a, b); sprite_delete(a); sprite_delete(b);"},
        {"background_add, deleted",
         "a = background_add(\"square.png\", false, false); draw_background(a, X, Y); background_delete(a);"},
        {"background_add, replaced",
         "a = background_add(\"square.png\", false, false); draw_background(a, X, Y);"
         "background_replace(a, \"blue.png\", false, false); background_delete(a);"},
    };
    return routes;
}

// Routes whose picture is compared with the same drawn by a twin that stays.
struct TwinRoute
{
    const char* name;
    std::string code;      // draws at (8, Y) and frees the font or sprite
    std::string reference; // the same picture at (200, Y), with nothing freed
    int height;            // of the rows compared
};

const std::vector<TwinRoute>& TwinRoutes()
{
    static const std::string hello = "draw_set_font(twin); draw_text(200, Y, \"HELLO\");";
    static const std::string glyphs = "draw_set_font(glyphTwin); draw_text(200, Y, \"ABCA\");";
    static const std::string glyphFont =
        "g = " + kAddGlyphs + "; f = font_add_sprite_ext(g, \"ABC\", false, 0);";
    static const std::vector<TwinRoute> routes = {
        {"font_add, deleted",
         "f = " + kAddFont +
             "; draw_set_font(f); draw_text(8, Y, \"HELLO\"); draw_set_font(-1); font_delete(f);",
         hello, 40},
        {"font_add, replaced",
         "f = " + kAddFont +
             "; draw_set_font(f); draw_text(8, Y, \"HELLO\"); draw_set_font(-1);"
             "font_replace(f, \"DejaVuSans.ttf\", 30, false, false, 32, 127); font_delete(f);",
         hello, 40},
        {"font_add_sprite_ext, deleted",
         glyphFont + "draw_set_font(f); draw_text(8, Y, \"ABCA\"); draw_set_font(-1); font_delete(f);",
         glyphs, 40},
        {"font_add_sprite_ext, its sprite deleted",
         glyphFont + "draw_set_font(f); draw_text(8, Y, \"ABCA\"); sprite_delete(g); draw_set_font(-1);"
                     "font_delete(f);",
         glyphs, 40},
        // Its gradient fills are textures of its own.
        {"vector sprite, deleted", "draw_sprite(spr_vector, 0, 8, Y); sprite_delete(spr_vector);",
         "draw_sprite(spr_vector2, 0, 200, Y);", 64},
    };
    return routes;
}

int PictureX(size_t i)
{
    return 8 + 96 * (int)(i % 4);
}
int PictureY(size_t i)
{
    return 8 + 80 * (int)(i / 4);
}
int TwinY(size_t i)
{
    return 176 + 48 * (int)i;
}

// Every route in the Draw event of the second frame; the third step saves
// that frame and ends the game.
GameSource FreedWhileDrawnGame()
{
    const std::string create = "n = 0; sq = " + kAddSquare + "; twin = " + kAddFont +
                               "; glyphTwin = font_add_sprite_ext(" + kAddGlyphs + ", \"ABC\", false, 0);";
    std::string draw = "if (n == 2) { var X, Y, a, b, s, f, g; draw_set_colour(c_white);";
    for (size_t i = 0; i < PictureRoutes().size(); ++i)
        draw += "X = " + std::to_string(PictureX(i)) + "; Y = " + std::to_string(PictureY(i)) + ";" +
                PictureRoutes()[i].code;
    for (size_t i = 0; i < TwinRoutes().size(); ++i)
        draw += "Y = " + std::to_string(TwinY(i)) + ";" + TwinRoutes()[i].reference + TwinRoutes()[i].code;
    draw += "}";
    const std::string step = "n += 1; if (n == 3) { action_snapshot(\"shot.png\"); game_end(); }";
    ObjectSource o{"obj", false, false, true, 0, -1, {{CREATE, 0, create}, {STEP, 0, step}, {DRAW, 0, draw}}};
    GameSource game = OneRoomGame({o}, 30, "background_colour = 2105376; background_showcolour = true;");
    game.rooms[0].width = kRoomWidth;
    game.rooms[0].height = kRoomHeight;
    SpriteInfo square;
    square.name = "spr_square";
    square.width = square.height = 64;
    square.right = square.bottom = 63;
    square.pages = {0};
    SpriteInfo square2 = square;
    square2.name = "spr_square2";
    SpriteInfo vector;
    vector.name = "spr_vector";
    vector.vector = VectorSpriteBlob();
    SpriteInfo vector2 = vector;
    vector2.name = "spr_vector2";
    game.sprites = {square, square2, vector, vector2};
    game.addChunks = [](GameFileWriter& w)
    {
        w.AddTexturePageRecords({{0, 0, 64, 64, 0, 0, 64, 64, 64, 64, 0}});
        w.AddTextures({{0, PngFromPixels(64, 64, SquarePixels())}});
    };
    return game;
}

// Channels of the w x h rectangles at (ax, ay) and (bx, by) that differ by more than 1.
int Differ(const std::vector<uint8_t>& shot, int ax, int ay, int bx, int by, int w, int h)
{
    int bad = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w * 4; ++x)
            bad += std::abs((int)shot[(size_t)(ay + y) * kRoomWidth * 4 + ax * 4 + x] -
                            (int)shot[(size_t)(by + y) * kRoomWidth * 4 + bx * 4 + x]) > 1;
    return bad;
}
} // namespace

TEST(FreedWhileDrawn, EveryRouteThatFreesATextureShowsWhatWasDrawnBeforeIt)
{
    if (!Golden_OffscreenDriver()) GTEST_SKIP() << "no offscreen video driver";
    std::ifstream face("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", std::ios::binary);
    ASSERT_TRUE(face.good());
    const std::map<std::string, std::string> files = {
        {"DejaVuSans.ttf",
         std::string((std::istreambuf_iterator<char>(face)), std::istreambuf_iterator<char>())},
        {"square.png", Text(PngFromPixels(64, 64, SquarePixels()))},
        {"blue.png", Text(PngFromPixels(64, 64, std::vector<uint32_t>(64 * 64, 0xFF0000FFu)))},
        {"glyphs.png", Text(PngFromPixels(48, 16, GlyphPixels()))}};
    std::vector<uint8_t> shot;
    ASSERT_NO_FATAL_FAILURE(
        Golden_TakeGameShot(FreedWhileDrawnGame(), kRoomWidth, kRoomHeight, files, &shot));
    auto pixel = [&](int x, int y) { return &shot[((size_t)y * kRoomWidth + x) * 4]; };
    // The square's picture: red where the square is, the room's grey through
    // the transparent ground (blue, green, red in the shot).
    for (size_t i = 0; i < PictureRoutes().size(); ++i)
    {
        int wrong = 0, firstX = -1, firstY = -1;
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 64; ++x)
            {
                const bool inside = x >= 16 && x < 48 && y >= 16 && y < 48;
                const uint8_t* p = pixel(PictureX(i) + x, PictureY(i) + y);
                const int want[3] = {inside ? 0 : kGround, inside ? 0 : kGround, inside ? 255 : kGround};
                bool ok = true;
                for (int c = 0; c < 3; ++c)
                    ok = ok && std::abs(p[c] - want[c]) <= 1;
                if (!ok && wrong++ == 0) firstX = x, firstY = y;
            }
        EXPECT_EQ(wrong, 0) << PictureRoutes()[i].name << ": first wrong pixel at " << firstX << ","
                            << firstY;
    }
    // Text and the vector sprite: what the twin that stays drew.
    for (size_t i = 0; i < TwinRoutes().size(); ++i)
    {
        const int y = TwinY(i), h = TwinRoutes()[i].height;
        int ink = 0;
        for (int yy = y; yy < y + h; ++yy)
            for (int x = 200; x < 360; ++x)
                ink += pixel(x, yy)[0] != kGround || pixel(x, yy)[1] != kGround || pixel(x, yy)[2] != kGround;
        EXPECT_GT(ink, 40) << TwinRoutes()[i].name << ": the reference is missing";
        EXPECT_EQ(Differ(shot, 8, y, 200, y, 160, h), 0) << TwinRoutes()[i].name;
    }
    if (::testing::Test::HasFailure())
    {
        const std::string path = std::string(ZK_BINARY_DIR) + "/freed_while_drawn.png";
        Golden_WritePng(path, shot.data(), kRoomWidth, kRoomHeight);
        ADD_FAILURE() << "the frame is in " << path;
    }
}
