// Whole games drawn by the real runner on the offscreen GL driver: each game
// saves a snapshot of a frame, which is compared with a golden image.
#include "support/Support_Game.h"
#include "support/Support_GoldenGame.h"
#include "support/Support_EventKinds.h"

#include <gtest/gtest.h>
#include <vector>

using namespace zktest;

namespace
{
constexpr int kDrawEnd = 73, kPostDraw = 77;

const char* kSnapshotAtStep3 = "n += 1; if (n == 3) { action_snapshot(\"shot.png\"); game_end(); }";

ObjectSource Controller(std::vector<EventSource> events)
{
    events.push_back({CREATE, 0, "n = 0;"});
    events.push_back({STEP, 0, kSnapshotAtStep3});
    return ObjectSource{"obj_controller", false, false, true, 0, -1, events};
}
} // namespace

// Two views side by side: each clears to the room colour of its own, and a
// shape straddling the split shows its halves in both.
TEST(RoomDrawGame, TwoViewsInSplitScreenWithTheirOwnBackgroundColours)
{
    GameSource game = OneRoomGame(
        {Controller({
            {DRAW, 0, "draw_set_colour(65280); draw_rectangle(52, 20, 75, 43, false);"
                      "draw_set_colour(16777215); draw_circle(20, 32, 8, false);"},
            {DRAW, kDrawEnd, "if (view_current == 0) background_colour = 16711680;"},
            {DRAW, kPostDraw, "background_colour = 255;"},
        })},
        30,
        "background_colour = 255; background_showcolour = true; view_enabled = true;"
        "view_visible[0] = true; view_xview[0] = 0; view_wview[0] = 64; view_hview[0] = 64;"
        "view_xport[0] = 0; view_wport[0] = 64; view_hport[0] = 64;"
        "view_visible[1] = true; view_xview[1] = 40; view_wview[1] = 64; view_hview[1] = 64;"
        "view_xport[1] = 64; view_wport[1] = 64; view_hport[1] = 64;");
    game.rooms[0].width = 128;
    game.rooms[0].height = 64;
    Golden_ExpectGameShot(game, "room_split_views", 128, 64);
}

// A split screen clears depth once per view. View 1 draws a depth-tested
// rectangle, farther each frame, so it shows only if each view's clear reached
// the buffer. The shot must match the game drawn with the software
// rasteriser's fast linear path turned off.
TEST(RoomDrawGame, SplitScreenDepthClearsMatchTheFrameOfTheOtherRasteriserPath)
{
    ObjectSource o{"obj_views",
                   false,
                   false,
                   true,
                   0,
                   -1,
                   {{CREATE, 0, "n = 0;"},
                    {STEP, 0, "n += 1; if (n == 33) { action_snapshot(\"shot.png\"); game_end(); }"},
                    {DRAW, 0,
                     "draw_set_colour(65280); draw_rectangle(52, 20, 75, 43, false);"
                     "if (view_current == 1) { d3d_start(); d3d_set_depth(n * 10); draw_set_colour(16776960);"
                     "  draw_rectangle(60, 8, 90, 30, false); d3d_end(); }"}}};
    GameSource game = OneRoomGame(
        {o}, 30,
        "background_colour = 255; background_showcolour = true; view_enabled = true;"
        "view_visible[0] = true; view_xview[0] = 0; view_wview[0] = 64; view_hview[0] = 64;"
        "view_xport[0] = 0; view_wport[0] = 64; view_hport[0] = 64;"
        "view_visible[1] = true; view_xview[1] = 40; view_wview[1] = 64; view_hview[1] = 64;"
        "view_xport[1] = 64; view_wport[1] = 64; view_hport[1] = 64;");
    game.rooms[0].width = 128;
    game.rooms[0].height = 64;
    Golden_ExpectSameGameShot(game, 128, 64, {{"LP_PERF", "no_rast_linear"}});
}

namespace
{
// An object whose draw events append their names to the global log and whose
// step event prints the log of the frame before and ends the game.
GameSource EventOrderGame(const std::string& roomCode)
{
    auto log = [](const char* name) { return std::string("global.log += \"") + name + " \";"; };
    ObjectSource o{"obj_log",
                   false,
                   false,
                   true,
                   0,
                   -1,
                   {{CREATE, 0, "global.log = \"\"; n = 0;"},
                    {STEP, 0,
                     "n += 1; if (n == 3) { show_debug_message(global.log); game_end(); } global.log = \"\";"},
                    {DRAW, 76, log("pre")},
                    {DRAW, 72, log("begin")},
                    {DRAW, 0, log("draw")},
                    {DRAW, 73, log("end")},
                    {DRAW, 77, log("post")},
                    {DRAW, 74, log("guibegin")},
                    {DRAW, 64, log("gui")},
                    {DRAW, 75, log("guiend")}}};
    return OneRoomGame({o}, 30, roomCode);
}
} // namespace

// The draw events run in their fixed order once per frame, the room's part
// once per visible view; with views on but none visible only the window's
// events run.
TEST(RoomDrawGame, DrawEventsRunInTheirOrderOncePerView)
{
    struct Case
    {
        const char* roomCode;
        const char* log;
    } cases[] = {
        {"", "pre begin draw end post guibegin gui guiend"},
        {"view_enabled = true; view_visible[0] = true; view_visible[2] = true;",
         "pre begin draw end begin draw end post guibegin gui guiend"},
        {"view_enabled = true;", "pre post guibegin gui guiend"},
        // Views and ports of no extent show nothing and divide by nothing.
        {"view_enabled = true; view_visible[0] = true; view_wview[0] = 0;"
         "view_visible[1] = true; view_hport[1] = 0;",
         "pre post guibegin gui guiend"},
    };
    for (const Case& c : cases)
    {
        RunResult r = RunGame(BuildGameOrFail(EventOrderGame(c.roomCode)));
        ExpectCleanExit(r);
        EXPECT_NE(r.output.find(std::string(c.log) + " \n"), std::string::npos) << c.roomCode << "\n" << r.output;
    }
}

// A tile and an instance at the same depth: the instance is drawn first, so
// the tile covers it; a tile of greater depth lies under the instance.
TEST(RoomDrawGame, AnInstanceIsDrawnBeforeATileOfTheSameDepth)
{
    ObjectSource box = Controller({{DRAW, 0, "draw_set_colour(65280); draw_rectangle(4, 4, 27, 27, false);"}});
    GameSource game = OneRoomGame({box}, 30, "background_colour = 8421504; background_showcolour = true;");
    game.rooms[0].width = 64;
    game.rooms[0].height = 32;
    std::vector<uint32_t> red(16 * 16, 0xFFFF0000u), blue(16 * 16, 0xFF0000FFu);
    game.addChunks = [red, blue](GameFileWriter& w) {
        w.AddTexturePageRecords({{0, 0, 16, 16, 0, 0, 16, 16, 16, 16, 0}, {0, 0, 16, 16, 0, 0, 16, 16, 16, 16, 1}});
        w.AddTextures({{0, PngFromPixels(16, 16, red)}, {0, PngFromPixels(16, 16, blue)}});
        BackgroundInfo a, b;
        a.name = "bg_red", a.page = 0;
        b.name = "bg_blue", b.page = 1;
        AddBackgrounds(w, {a, b});
    };
    RoomTileInfo same; // red, at the instance's depth
    same.x = 16, same.y = 16, same.background = 0, same.width = same.height = 16, same.id = 10000001;
    RoomTileInfo below; // blue, deeper
    below.x = 0, below.y = 0, below.background = 1, below.width = below.height = 16, below.depth = 100,
    below.id = 10000002;
    game.rooms[0].tiles = {same, below};
    Golden_ExpectGameShot(game, "room_tile_instance_depth", 64, 32);
}

namespace
{
// One 64 x 16 texture: a 16 x 16 frame of four coloured quadrants with a
// yellow top row at (0, 0), and a 20 x 12 background of red-to-blue columns
// at (24, 0). Sprite 0 ("spr_quad", origin in the middle) and background 0
// ("bg_stripes") show them.
void AddArt(GameSource& game)
{
    SpriteInfo quad;
    quad.name = "spr_quad";
    quad.width = quad.height = 16;
    quad.right = quad.bottom = 15;
    quad.xorigin = quad.yorigin = 8;
    quad.pages = {0};
    game.sprites = {quad};
    game.addChunks = [](GameFileWriter& w)
    {
        std::vector<uint32_t> px(64 * 16, 0);
        const uint32_t quadrant[4] = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0xFFFFFFFFu};
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x)
                px[(size_t)y * 64 + x] = y == 0 ? 0xFFFFFF00u : quadrant[(y / 8) * 2 + x / 8];
        for (int y = 0; y < 12; ++y)
            for (int x = 0; x < 20; ++x)
                px[(size_t)y * 64 + 24 + x] = 0xFF000000u | (uint32_t)(255 - 12 * x) << 16 | (uint32_t)(12 * x);
        w.AddTexturePageRecords({{0, 0, 16, 16, 0, 0, 16, 16, 16, 16, 0}, {24, 0, 20, 12, 0, 0, 20, 12, 20, 12, 0}});
        w.AddTextures({{0, PngFromPixels(64, 16, px)}});
        AddBackgrounds(w, {BackgroundInfo{"bg_stripes", 0, 0, 1, 1}});
    };
}
} // namespace

// Instances drawing their own sprite turned, scaled, flipped and blended, and
// a draw event drawing it with draw_sprite_ext and draw_sprite.
TEST(RoomDrawGame, SpritesAtRotationScaleAndBlend)
{
    ObjectSource turned{"obj_turned", false, false, true, 0, -1,
                        {{CREATE, 0, "x = 24; y = 32; image_angle = 30; image_xscale = 1.5; image_yscale = 1.5;"}}};
    turned.sprite = 0;
    ObjectSource flipped{"obj_flipped", false, false, true, 0, -1,
                         {{CREATE, 0, "x = 60; y = 20; image_xscale = 2; image_yscale = -1;"
                                      "image_blend = 65535; image_alpha = 0.5;"}}};
    flipped.sprite = 0;
    GameSource game = OneRoomGame(
        {Controller({{DRAW, 0, "draw_sprite_ext(spr_quad, 0, 80, 48, 0.75, 0.75, -90, 16744576, 1);"
                               "draw_sprite(spr_quad, 0, 50, 50); draw_sprite(spr_quad, 0, 200, 50);"}}),
         turned, flipped},
        30, "background_colour = 4210752; background_showcolour = true;");
    game.rooms[0].width = 96;
    game.rooms[0].height = 64;
    AddArt(game);
    // The same picture as the sprite drawer draws in process, saved opaque.
    Golden_ExpectGameShot(game, "sprite_rotate_scale_blend_shot", 96, 64);
}

// A room background layer tiled in both directions from (-7, 5); a draw event
// puts a darker half-size copy and a part of it on top.
TEST(RoomDrawGame, TiledBackgrounds)
{
    GameSource game = OneRoomGame(
        {Controller({{DRAW, 0, "draw_background_ext(0, 30, 20, 0.5, 0.5, 0, 8421504, 1);"
                               "draw_background_part(0, 0, 0, 10, 6, 70, 40);"}})},
        30,
        "background_showcolour = false; background_index[0] = 0; background_visible[0] = true;"
        "background_htiled[0] = true; background_vtiled[0] = true; background_x[0] = -7; background_y[0] = 5;");
    game.rooms[0].width = 96;
    game.rooms[0].height = 64;
    AddArt(game);
    Golden_ExpectGameShot(game, "room_background_tiled", 96, 64);
}

// A software rasteriser may draw whole-pixel, unscaled quads another way than
// the rest. Frame 1 draws only such quads (in several blend modes, point and
// linear filtered, from a texture of no power-of-two size, into a surface,
// and a plain translucent rectangle); frame 2, the one shot, adds scaled,
// filtered, shaded and depth-tested draws between them. The shot must match
// the same game drawn with the rasteriser's fast linear path turned off.
TEST(RoomDrawGame, TexelExactDrawsMatchTheFrameOfTheOtherRasteriserPath)
{
    const std::string exact =
        "draw_sprite(spr_glass, 0, 2, 2);"
        "draw_sprite_ext(spr_glass, 0, 20, 2, 1, 1, 0, 65535, 0.5);"
        "draw_set_blend_mode(bm_add); draw_sprite(spr_glass, 0, 38, 2);"
        "draw_set_blend_mode(bm_subtract); draw_sprite(spr_glass, 0, 56, 2);"
        "draw_set_blend_mode(bm_max); draw_sprite(spr_glass, 0, 74, 2);"
        "draw_set_blend_mode_ext(bm_one, bm_inv_src_alpha); draw_sprite(spr_glass, 0, 92, 2);"
        "draw_set_blend_mode(bm_normal);"
        "draw_background(bg_stripes, 2, 20); draw_sprite(spr_glass, 0, 10, 24);"
        "if (!surface_exists(s)) s = surface_create(24, 24);"
        "surface_set_target(s); draw_clear_alpha(8421504, 1); draw_sprite(spr_glass, 0, 4, 4);"
        "surface_reset_target(); draw_surface(s, 100, 20);"
        "texture_set_interpolation(true); draw_sprite(spr_glass, 0, 110, 2);"
        "draw_background(bg_stripes, 60, 24); texture_set_interpolation(false);"
        "draw_set_alpha(0.5); draw_set_colour(65280); draw_rectangle(40, 30, 55, 40, false); "
        "draw_set_alpha(1);";
    const std::string others =
        "if (n >= 2) {"
        "  draw_sprite_ext(spr_glass, 0, 2, 48, 1.5, 1.5, 0, 16777215, 1);"
        "  draw_sprite(spr_glass, 0, 30, 48);"
        "  texture_set_interpolation(true); draw_sprite(spr_glass, 0, 48.5, 48.25);"
        "  texture_set_interpolation(false);"
        "  draw_rectangle_colour(70, 48, 100, 70, 255, 65280, 16711680, 16777215, false);"
        "  d3d_start(); draw_set_colour(16776960); draw_rectangle(104, 48, 124, 70, false); d3d_end();"
        "  draw_sprite(spr_glass, 0, 2, 76); draw_sprite_ext(spr_glass, 0, 20, 76, 1, 1, 0, 255, 0.75);"
        "}";
    ObjectSource o{"obj_drawer",
                   false,
                   false,
                   true,
                   0,
                   -1,
                   {{CREATE, 0, "n = 0; s = -1;"}, {STEP, 0, kSnapshotAtStep3}, {DRAW, 0, exact + others}}};
    GameSource game = OneRoomGame({o}, 30, "background_colour = 4210752; background_showcolour = true;");
    game.rooms[0].width = 128;
    game.rooms[0].height = 96;
    SpriteInfo glass;
    glass.name = "spr_glass";
    glass.width = glass.height = 16;
    glass.right = glass.bottom = 15;
    glass.pages = {0};
    game.sprites = {glass};
    game.addChunks = [](GameFileWriter& w)
    {
        // A 40 x 20 page: a 16 x 16 frame of colours at every alpha, and 20 x 12 stripes.
        std::vector<uint32_t> px(40 * 20, 0);
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x)
                px[(size_t)y * 40 + x] = (uint32_t)(x * 16 + y) << 24 | (uint32_t)(x * 17) << 16 |
                                         (uint32_t)(255 - y * 13) << 8 | (uint32_t)((x * y * 7) & 255);
        for (int y = 0; y < 12; ++y)
            for (int x = 0; x < 20; ++x)
                px[(size_t)(y + 4) * 40 + 18 + x] =
                    0xFF000000u | (uint32_t)(255 - 12 * x) << 16 | (uint32_t)(20 * y);
        w.AddTexturePageRecords(
            {{0, 0, 16, 16, 0, 0, 16, 16, 16, 16, 0}, {18, 4, 20, 12, 0, 0, 20, 12, 20, 12, 0}});
        w.AddTextures({{0, PngFromPixels(40, 20, px)}});
        AddBackgrounds(w, {BackgroundInfo{"bg_stripes", 0, 0, 1, 1}});
    };
    Golden_ExpectSameGameShot(game, 128, 96, {{"LP_PERF", "no_rast_linear"}});
}
