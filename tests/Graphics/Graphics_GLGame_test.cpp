// Whole games drawn by the real runner on the GL device: every kind of texture
// source reads back the colours written here by hand, whichever way the
// driver rasterises (its fast linear path on and off, headless and in a real
// X window); anti-aliasing; the window rectangle; the snapshot action.
#include "support/Support_Game.h"
#include "support/Support_GoldenGame.h"
#include "support/Support_VectorBlob.h"
#include "support/Support_XDisplay.h"
#include "support/Support_EventKinds.h"
#include "Host/Device/DeviceImage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

using namespace zktest;

namespace
{
std::string Text(const std::vector<uint8_t>& bytes)
{
    return std::string(bytes.begin(), bytes.end());
}

// A "RAW " image: kind 0 holds red, green, blue, alpha bytes; kind 1 16-bit
// words with nibbles alpha, red, green, blue from the lowest up.
std::vector<uint8_t> RawImage(uint32_t w, uint32_t h, uint32_t kind, const std::vector<uint8_t>& pixel)
{
    std::vector<uint8_t> b(16);
    std::memcpy(b.data(), "RAW ", 4);
    std::memcpy(b.data() + 4, &w, 4);
    std::memcpy(b.data() + 8, &h, 4);
    std::memcpy(b.data() + 12, &kind, 4);
    for (uint32_t i = 0; i < w * h; ++i)
        b.insert(b.end(), pixel.begin(), pixel.end());
    return b;
}

struct Rgb
{
    int r, g, b;
};

// The sources, in the order the game draws them, with the colour each shows
// at its reading point.
struct Source
{
    const char* name;
    Rgb colour;
};
const Source kSources[] = {
    {"game page, PNG", {0xE0, 0x30, 0x30}},
    {"game page, RAW kind 0", {0x20, 0x40, 0xF0}},
    {"game page, RAW kind 1", {0xCC, 0x44, 0x22}},
    {"sprite_add of a PNG file", {0xD0, 0x20, 0x10}},
    {"sprite_create_from_surface", {0x30, 0xA0, 0xD0}},
    {"background_add of a PNG file", {0x10, 0xC0, 0xE0}},
    {"user surface", {0xE0, 0x10, 0x40}},
    {"file font", {0xF0, 0x60, 0x20}},
    {"vector sprite", {0xDA, 0x27, 0x27}},
    {"sprite font", {0xE0, 0x30, 0x30}},
    {"game font", {0x60, 0xC0, 0x30}},
};
constexpr int kSourceCount = sizeof kSources / sizeof kSources[0];
const char* const kVariants[] = {"1:1", "scaled", "rotated", "bm_add", "bm_max", "bm_subtract", "1:1 again"};
constexpr int kVariantCount = 7;
constexpr int kBackground = 0x20; // the room colour, grey

// What a source of colour c shows in variant v over the background b.
int Expected(int c, int v)
{
    const int b = kBackground;
    switch (v)
    {
        case 3:
            return std::min(255, c + b);
        case 4: // the source, and the destination by the source's inverse
            return std::min(255, c + (b * (255 - c) + 127) / 255);
        case 5:
            return (b * (255 - c) + 127) / 255;
        default:
            return c;
    }
}

// Each frame draws one source in one variant at (32, 32) alone, reads the
// pixel at a point well inside it (its offset turned and scaled as the
// source is) and prints "source variant colour". All sources go 1:1 twice
// first, so that many frames in a row hold nothing but whole-pixel quads.
GameSource SourcesGame()
{
    const std::string create =
        "n = -1; surf = -1; spr_surf = -1;"
        "spr_file = sprite_add(\"red.png\", 1, false, false, 0, 0);"
        "bg_file = background_add(\"cyan.png\", false, false);"
        "fnt_file = font_add(\"DejaVu Sans\", 24, true, false, 32, 127);"
        "fnt_sprite = font_add_sprite_ext(spr_png, \"A\", false, 0);";
    const std::string step = "n += 1; if (n > " + std::to_string(kSourceCount * kVariantCount) + ") game_end();";
    const std::string draw =
        "var S; S = " + std::to_string(kSourceCount) + ";"
        "if (n == 0) {"
        "  surf = surface_create(16, 16); surface_set_target(surf);"
        "  draw_clear_alpha(make_colour_rgb(224, 16, 64), 1); surface_reset_target();"
        "  var t; t = surface_create(16, 16); surface_set_target(t);"
        "  draw_clear_alpha(make_colour_rgb(48, 160, 208), 1); surface_reset_target();"
        "  spr_surf = sprite_create_from_surface(t, 0, 0, 16, 16, false, false, 0, 0); surface_free(t);"
        "}"
        "if (n >= 1) {"
        "  var k, s, v, xs, ys, rot, ox, oy, px, py;"
        "  k = n - 1; xs = 1; ys = 1; rot = 0; ox = 8; oy = 8;"
        "  if (k < 2 * S) { s = k mod S; v = 6 * (k div S); }"
        "  else { s = (k - 2 * S) div 5; v = 1 + (k - 2 * S) mod 5; }"
        "  if (v == 1) { xs = 2; ys = 2; }"
        "  if (v == 2) rot = 30;"
        "  if (v == 3) draw_set_blend_mode(bm_add);"
        "  if (v == 4) draw_set_blend_mode(bm_max);"
        "  if (v == 5) draw_set_blend_mode(bm_subtract);"
        "  draw_set_colour(c_white);"
        "  if (s == 0) draw_sprite_ext(spr_png, 0, 32, 32, xs, ys, rot, c_white, 1);"
        "  if (s == 1) draw_sprite_ext(spr_raw0, 0, 32, 32, xs, ys, rot, c_white, 1);"
        "  if (s == 2) draw_sprite_ext(spr_raw1, 0, 32, 32, xs, ys, rot, c_white, 1);"
        "  if (s == 3) draw_sprite_ext(spr_file, 0, 32, 32, xs, ys, rot, c_white, 1);"
        "  if (s == 4) draw_sprite_ext(spr_surf, 0, 32, 32, xs, ys, rot, c_white, 1);"
        "  if (s == 5) draw_background_ext(bg_file, 32, 32, xs, ys, rot, c_white, 1);"
        "  if (s == 6) draw_surface_ext(surf, 32, 32, xs, ys, rot, c_white, 1);"
        "  if (s == 7) { draw_set_font(fnt_file); draw_set_colour(make_colour_rgb(240, 96, 32));"
        "    ox = string_width(\"I\") div 2; oy = string_height(\"I\") div 2;"
        "    draw_text_transformed(32, 32, \"I\", xs, ys, rot); }"
        "  if (s == 8) { draw_sprite_ext(spr_vector, 0, 32, 32, xs, ys, rot, c_white, 1); ox = 12; oy = 12; }"
        "  if (s == 9) { draw_set_font(fnt_sprite); draw_text_transformed(32, 32, \"A\", xs, ys, rot); }"
        "  if (s == 10) { draw_set_font(0); draw_set_colour(make_colour_rgb(96, 192, 48));"
        "    draw_text_transformed(32, 32, \"A\", xs, ys, rot); }"
        "  draw_set_blend_mode(bm_normal);"
        "  px = 32 + ox * xs * cos(degtorad(rot)) + oy * ys * sin(degtorad(rot));"
        "  py = 32 - ox * xs * sin(degtorad(rot)) + oy * ys * cos(degtorad(rot));"
        "  show_debug_message(string(s) + \" \" + string(v) + \" \" + string(draw_getpixel(floor(px), floor(py))));"
        "}";
    ObjectSource o{"obj_sources", false, false, true, 0, -1, {{CREATE, 0, create}, {STEP, 0, step}, {DRAW, 0, draw}}};
    GameSource game = OneRoomGame({o}, 240, "background_colour = 2105376; background_showcolour = true;");
    game.rooms[0].width = 128;
    game.rooms[0].height = 128;
    auto sprite = [](const char* name, int page)
    {
        SpriteInfo s;
        s.name = name;
        s.width = s.height = 16;
        s.right = s.bottom = 15;
        s.pages = {page};
        return s;
    };
    SpriteInfo vector;
    vector.name = "spr_vector";
    vector.vector = VectorSpriteBlob();
    game.sprites = {sprite("spr_png", 0), sprite("spr_raw0", 1), sprite("spr_raw1", 2), vector};
    game.addChunks = [](GameFileWriter& w)
    {
        w.AddTexturePageRecords({{0, 0, 16, 16, 0, 0, 16, 16, 16, 16, 0},
                                 {0, 0, 16, 16, 0, 0, 16, 16, 16, 16, 1},
                                 {0, 0, 16, 16, 0, 0, 16, 16, 16, 16, 2},
                                 {0, 0, 16, 16, 0, 0, 16, 16, 16, 16, 3}});
        w.AddTextures({{0, PngFromPixels(16, 16, std::vector<uint32_t>(256, 0xFFE03030u))},
                       {0, RawImage(16, 16, 0, {0x20, 0x40, 0xF0, 0xFF})},
                       {0, RawImage(16, 16, 1, {0xCF, 0x24})},
                       {0, PngFromPixels(16, 16, std::vector<uint32_t>(256, 0xFFFFFFFFu))}});
        // Font 0: "A" alone, a white 16 x 16 glyph on page 3.
        ChunkBuilder& c = w.AddChunk("FONT");
        c.U32(1);
        // (The slot is taken before the position after it is read.)
        const uint32_t entry = c.LocalRefSlot();
        c.SetLocalRef(entry, c.Pos());
        const float one = 1.0f;
        uint32_t bits;
        std::memcpy(&bits, &one, 4);
        c.StringRef("fnt_game").StringRef("Arial").U32(16).U32(0).U32(0).U32(0x01000041).U32(65).PageRef(3);
        c.U32(bits).U32(bits).U32(1);
        const uint32_t glyph = c.LocalRefSlot();
        c.SetLocalRef(glyph, c.Pos());
        for (uint16_t v : {65, 0, 0, 16, 16, 16, 0})
            c.U16(v);
    };
    return game;
}

// Runs a one-object game on the headless driver with the GL device and
// returns what it printed.
RunResult RunOnGL(const GameSource& game, const TempDir& dir)
{
    RunOptions o;
    o.environment = {{"SDL_VIDEODRIVER", "offscreen"}, {"ZK_DEVICE", "gl"}, {"ASAN_OPTIONS", "detect_leaks=0"}};
    RunResult r = RunGameIn(dir, BuildGameOrFail(game), o);
    ExpectCleanExit(r);
    return r;
}

ObjectSource Object(const std::string& create, const std::string& step, const std::string& draw = "")
{
    ObjectSource o{"obj", false, false, true, 0, -1, {{CREATE, 0, create}, {STEP, 0, step}}};
    if (!draw.empty()) o.events.push_back({DRAW, 0, draw});
    return o;
}

} // namespace

// Every texture source, drawn alone 1:1, scaled, turned and in each blend
// mode, shows its own colour (red never stands in for blue) on each route a
// frame may take: the driver's linear rasteriser allowed and turned off, on
// the headless driver and in an X window.
TEST(GLGame, EveryTextureSourceShowsItsColoursOnEveryRasteriserPath)
{
    if (!Golden_OffscreenDriver()) GTEST_SKIP() << "no offscreen video driver";
    const std::vector<uint8_t> file = BuildGameOrFail(SourcesGame());
    struct Route
    {
        const char* name;
        std::map<std::string, std::string> environment;
        bool x11;
    };
    const Route routes[] = {
        {"offscreen", {{"SDL_VIDEODRIVER", "offscreen"}}, false},
        {"offscreen, linear rasteriser off", {{"SDL_VIDEODRIVER", "offscreen"}, {"LP_PERF", "no_rast_linear"}}, false},
        {"x11", {{"SDL_VIDEODRIVER", "x11"}}, true},
    };
    for (const Route& route : routes)
    {
        SCOPED_TRACE(route.name);
        TempDir dir;
        RunOptions o;
        o.environment = route.environment;
        o.environment["ZK_DEVICE"] = "gl";
        o.extraFiles = {{"red.png", Text(PngFromPixels(16, 16, std::vector<uint32_t>(256, 0xFFD02010u)))},
                        {"cyan.png", Text(PngFromPixels(16, 16, std::vector<uint32_t>(256, 0xFF10C0E0u)))}};
        if (route.x11)
        {
            if (!HaveXvfb())
            {
                std::printf("no xvfb-run: the X window route is not tried\n");
                continue;
            }
            o = OnVirtualDisplay(o, 640, 480);
        }
        // The driver leaves two small blocks behind at exit after turned draws.
        o.environment["ASAN_OPTIONS"] = "detect_leaks=0";
        RunResult r = RunGameIn(dir, file, o);
        ExpectCleanExit(r);
        std::istringstream lines(r.output);
        int seen = 0;
        for (int s, v, colour; lines >> s >> v >> colour; ++seen)
        {
            ASSERT_TRUE(s >= 0 && s < kSourceCount && v >= 0 && v < kVariantCount) << r.output;
            const Rgb& want = kSources[s].colour;
            const Rgb got{colour & 255, (colour >> 8) & 255, (colour >> 16) & 255};
            const int slack = v >= 3 && v <= 5 ? 2 : 1;
            EXPECT_TRUE(std::abs(got.r - Expected(want.r, v)) <= slack &&
                        std::abs(got.g - Expected(want.g, v)) <= slack &&
                        std::abs(got.b - Expected(want.b, v)) <= slack)
                << kSources[s].name << ", " << kVariants[v] << ": got " << got.r << "," << got.g << "," << got.b
                << ", want " << Expected(want.r, v) << "," << Expected(want.g, v) << "," << Expected(want.b, v);
        }
        EXPECT_EQ(seen, kSourceCount * kVariantCount) << r.output;
    }
}

// display_reset asks for 4 samples: the device offers them (display_aa has
// the bit) and the slanted edges of a white square turned on black get
// pixels between the two; without anti-aliasing there are none.
TEST(GLGame, AntiAliasingGivesSlantedEdgesIntermediatePixels)
{
    if (!Golden_OffscreenDriver()) GTEST_SKIP() << "no offscreen video driver";
    for (int aa : {0, 4})
    {
        SCOPED_TRACE(aa);
        const std::string draw =
            "draw_sprite_ext(spr_white, 0, 20, 8, 2, 2, -30, c_white, 1);"
            "if (n == 3) { var i, c, mid, lit; mid = 0; lit = 0;"
            "  for (i = 0; i < 64; i += 1) { c = draw_getpixel(i, 24) & 255; if (c > 0 && c < 255) mid += 1;"
            "    if (c == 255) lit += 1; }"
            "  show_debug_message(string(display_aa) + \" \" + string(mid) + \" \" + string(lit)); }";
        GameSource game = OneRoomGame({Object("n = 0; display_reset(" + std::to_string(aa) + ", false);",
                                              "n += 1; if (n == 4) game_end();", draw)},
                                      60, "background_colour = 0; background_showcolour = true;");
        SpriteInfo white;
        white.name = "spr_white";
        white.width = white.height = 16;
        white.right = white.bottom = 15;
        white.pages = {0};
        game.sprites = {white};
        game.addChunks = [](GameFileWriter& w)
        {
            w.AddTexturePageRecords({{0, 0, 16, 16, 0, 0, 16, 16, 16, 16, 0}});
            w.AddTextures({{0, PngFromPixels(16, 16, std::vector<uint32_t>(256, 0xFFFFFFFFu))}});
        };
        TempDir dir;
        RunResult r = RunOnGL(game, dir);
        int mask = -1, mid = -1, lit = -1;
        std::istringstream(r.output) >> mask >> mid >> lit;
        EXPECT_TRUE(mask & 4) << r.output;
        EXPECT_GT(lit, 10) << r.output;
        if (aa == 0)
            EXPECT_EQ(mid, 0) << r.output;
        else
            EXPECT_GT(mid, 0) << r.output;
    }
}

// window_set_rectangle moves the window and gives it the size asked for.
TEST(GLGame, TheWindowRectangleSetsTheSize)
{
    if (!Golden_OffscreenDriver()) GTEST_SKIP() << "no offscreen video driver";
    GameSource game = OneRoomGame({Object(
        "n = 0;", "n += 1; if (n == 1) window_set_rectangle(10, 20, 300, 200);"
                  "if (n == 4) { show_debug_message(string(window_get_width()) + \"x\" +"
                  "                                 string(window_get_height())); game_end(); }")});
    TempDir dir;
    EXPECT_EQ(RunOnGL(game, dir).output, "300x200\n");
}

// window_set_size compares with the size the window has now, whatever size
// it was made with: A, then B, then back to A each change the window, and
// asking every step for the size it has (B) resets nothing, so a surface made
// before survives and the application surface exists in every step.
TEST(GLGame, TheWindowSizeIsComparedWithTheCurrentSize)
{
    if (!Golden_OffscreenDriver()) GTEST_SKIP() << "no offscreen video driver";
    const std::string size = "string(window_get_width()) + \"x\" + string(window_get_height())";
    GameSource game = OneRoomGame({Object(
        "n = 0; s = -1; lost = 0; w0 = 0; h0 = 0;",
        "n += 1;"
        "if (n == 1) { w0 = window_get_width(); h0 = window_get_height(); show_debug_message(" + size + ");"
        "  window_set_size(400, 300); }"
        "if (n == 4) { show_debug_message(" + size + "); window_set_size(w0, h0); }"
        "if (n == 7) { show_debug_message(" + size + "); window_set_size(400, 300); }"
        "if (n == 10) { show_debug_message(" + size + "); s = surface_create(16, 16); }"
        "if (n > 10 && n <= 16) {"
        "  if (!surface_exists(s) || !surface_exists(application_surface)) lost += 1;"
        "  window_set_size(window_get_width(), window_get_height()); }"
        "if (n == 17) { show_debug_message(string(lost) + \" \" + " + size + "); game_end(); }")});
    for (const bool x11 : {false, true})
    {
        SCOPED_TRACE(x11 ? "x11" : "offscreen");
        TempDir dir;
        RunOptions o;
        o.environment = {{"SDL_VIDEODRIVER", x11 ? "x11" : "offscreen"},
                         {"ZK_DEVICE", "gl"},
                         {"ASAN_OPTIONS", "detect_leaks=0"}};
        o.timeoutSeconds = 60;
        if (x11)
        {
            if (!HaveXvfb())
            {
                std::printf("no xvfb-run: the X window route is not tried\n");
                continue;
            }
            o = OnVirtualDisplay(o, 640, 480);
        }
        RunResult r = RunGameIn(dir, BuildGameOrFail(game), o);
        ExpectCleanExit(r);
        std::istringstream lines(r.output);
        std::string first, second, third, fourth, last;
        std::getline(lines, first);
        std::getline(lines, second);
        std::getline(lines, third);
        std::getline(lines, fourth);
        std::getline(lines, last);
        EXPECT_NE(first, "400x300") << r.output;
        EXPECT_EQ(second, "400x300") << r.output;
        EXPECT_EQ(third, first) << r.output;
        EXPECT_EQ(fourth, "400x300") << r.output;
        EXPECT_EQ(last, "0 400x300") << r.output;
    }
}

namespace
{
// Where the game saved a file of that name, under the run's folder.
std::string Find(const TempDir& dir, const std::string& name)
{
    std::error_code ec;
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir.Path(), ec))
        if (e.path().filename() == name) return e.path().string();
    return "";
}

// A PNG's size and its pixels.
bool ReadPng(const std::string& path, int* w, int* h, std::vector<uint8_t>* rgba)
{
    std::vector<uint8_t> bytes;
    {
        FILE* f = std::fopen(path.c_str(), "rb");
        if (f == nullptr) return false;
        uint8_t buf[4096];
        for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;)
            bytes.insert(bytes.end(), buf, buf + n);
        std::fclose(f);
    }
    std::vector<uint8_t> bgra;
    uint32_t gw = 0, gh = 0, kind = 0;
    if (!host::Image_Decode(bytes.data(), bytes.size(), &bgra, &gw, &gh, &kind)) return false;
    *w = (int)gw, *h = (int)gh;
    *rgba = bgra;
    return true;
}
} // namespace

// action_snapshot saves what screen_save saves: the picture of the
// application surface as far as the window shows it (a surface smaller than
// the window gives a picture of the surface's size), every pixel opaque, also
// where the game drew translucent.
TEST(GLGame, TheSnapshotActionSavesWhatScreenSaveSaves)
{
    if (!Golden_OffscreenDriver()) GTEST_SKIP() << "no offscreen video driver";
    GameSource game = OneRoomGame(
        {Object("n = 0;",
                "n += 1; if (n == 1) surface_resize(application_surface, 48, 40);"
                "if (n == 4) { action_snapshot(\"a.png\"); screen_save(\"b.png\"); game_end(); }",
                "draw_set_alpha(0.5); draw_set_colour(c_red); draw_rectangle(4, 4, 30, 30, false);"
                "draw_set_alpha(1);")},
        60, "background_colour = 4210752; background_showcolour = true;");
    game.rooms[0].width = 64;
    game.rooms[0].height = 64;
    TempDir dir;
    RunResult r = RunOnGL(game, dir);
    int aw = 0, ah = 0, bw = 0, bh = 0;
    std::vector<uint8_t> a, b;
    ASSERT_TRUE(ReadPng(Find(dir, "a.png"), &aw, &ah, &a)) << r.console;
    ASSERT_TRUE(ReadPng(Find(dir, "b.png"), &bw, &bh, &b)) << r.console;
    EXPECT_EQ(aw, 48);
    EXPECT_EQ(ah, 40);
    EXPECT_EQ(bw, aw);
    EXPECT_EQ(bh, ah);
    EXPECT_TRUE(a == b);
    int translucent = 0;
    for (size_t i = 3; i < a.size(); i += 4)
        if (a[i] != 255) ++translucent;
    EXPECT_EQ(translucent, 0);
}

// What the window shows in a real X window, on each route a frame takes to
// it: the application surface copied over all of the back buffer (frames back
// to back, where the next frame's clear takes the copy's place, and frames
// paced by the room speed, where the frame is shown before the wait), no
// application surface, the game drawing the application surface itself, a
// window and surface twice the room's size, a window twice the surface's size
// (the surface drawn stretched), and a frame that draws on another surface
// between the application surface's clear and its first draw. Each frame
// draws its own colour and a square further right; during frame 5 the game
// copies the X screen, which then shows frame 4 whole, or frame 3 where frame
// 4 leaves a surface target set (its drawing stops there and the window keeps
// the frame before; the runner reports the unbalanced surface stack, and the
// dialog, where the X server can show it, is ignored, with the window placed
// clear of it).
TEST(GLGame, TheWindowShowsTheLastFrameOnEveryRoute)
{
    if (!HaveXvfb()) GTEST_SKIP() << "no xvfb-run";
    constexpr uint32_t kColours[] = {0x2040C0, 0xC04020, 0x30A050}; // 0xRRGGBB, by frame mod 3
    constexpr uint32_t kSquare = 0xF0E010;
    const struct
    {
        const char* name;
        int speed;
        const char* create;
        const char* postDraw;
        int scale;
        const char* step;
        const char* preDraw;
        int shown = 4;
        int errors = 0; // reported, each in the code-error dialog where X can show it
    } routes[] = {
        {"application surface copied, back to back", 9999, "", "", 1},
        {"application surface copied, paced", 30, "", "", 1},
        {"no application surface", 9999, "application_surface_enable(false);", "", 1},
        {"the game draws the application surface", 9999, "application_surface_draw_enable(false);",
         "draw_surface(application_surface, 0, 0);", 1},
        {"window and surface twice the room's size", 9999, "", "", 2},
        {"window twice the surface's size", 9999, "", "", 2,
         "if (n == 1) surface_resize(application_surface, 64, 48);"},
        {"another surface drawn on before the application surface", 9999, "s = -1;", "", 1, "",
         "if (!surface_exists(s)) s = surface_create(16, 16); surface_set_target(s); draw_clear(c_white);"
         "draw_rectangle(0, 0, 7, 7, false); surface_reset_target();"},
        {"a surface target left set", 9999, "u = -1; window_set_position(0, 0);", "", 1, "",
         "if (n == 4) { if (!surface_exists(u)) u = surface_create(8, 8); surface_set_target(u); }", 3, 1},
    };
    for (const auto& route : routes)
    {
        SCOPED_TRACE(route.name);
        TempDir dir;
        // Room enough for the dialog beside the window.
        VirtualDisplay display(dir, 1024, 768);
        const std::string screen = display.ScreenFile(), shot = dir.Path() + "/shot.xwd";
        auto colour = [](uint32_t rgb)
        {
            return "make_colour_rgb(" + std::to_string(rgb >> 16) + ", " + std::to_string(rgb >> 8 & 255) +
                   ", " + std::to_string(rgb & 255) + ")";
        };
        const std::string draw =
            std::string(route.preDraw ? route.preDraw : "") +
            "var c; c = n mod 3;"
            "if (c == 0) draw_clear(" +
            colour(kColours[0]) +
            ");"
            "if (c == 1) draw_clear(" +
            colour(kColours[1]) +
            ");"
            "if (c == 2) draw_clear(" +
            colour(kColours[2]) +
            ");"
            "draw_set_colour(" +
            colour(kSquare) +
            ");"
            "draw_rectangle(10 * n - 8, 16, 10 * n - 1, 23, false);"
            "if (n == 5) { display_mouse_get_x();" // a round trip: the X server has drawn what it was sent
            "  execute_program(\"/bin/cp\", \"" +
            screen + " " + shot +
            "\", true);"
            "  show_debug_message(string(window_get_x()) + \" \" + string(window_get_y())); }";
        // The window as large as the room or twice that, and the pointer over it hidden.
        const std::string create = "n = 0; window_set_cursor(cr_none); window_set_size(" +
                                   std::to_string(64 * route.scale) + ", " +
                                   std::to_string(48 * route.scale) + ");" + route.create;
        ObjectSource o = Object(
            create, std::string("n += 1; if (n > 5) game_end();") + (route.step ? route.step : ""), draw);
        if (*route.postDraw) o.events.push_back({DRAW, 77, route.postDraw});
        GameSource game = OneRoomGame({o}, route.speed);
        game.rooms[0].width = 64;
        game.rooms[0].height = 48;
        RunOptions options = display.Options();
        options.environment["ZK_DEVICE"] = "gl";
        options.environment["ASAN_OPTIONS"] = "detect_leaks=0";
        CodeErrorDialogs dialogs(display, std::vector<CodeErrorButton>(route.errors, CodeErrorButton::Ignore));
        options.whileRunning = std::ref(dialogs);
        RunResult r = RunGameIn(dir, BuildGameOrFail(game), options);
        ExpectCleanExit(r);
        if (!CodeErrorDialogs::ShownInText(r.console))
        {
            EXPECT_EQ(dialogs.Seen().size(), (size_t)route.errors) << r.console;
        }
        int x0 = -1, y0 = -1, w = 0, h = 0;
        // The window's place is the output's last line.
        const std::string out = r.output.substr(0, r.output.find_last_not_of('\n') + 1);
        std::istringstream(out.substr(out.find_last_of('\n') + 1)) >> x0 >> y0;
        std::vector<uint32_t> pixels;
        ASSERT_TRUE(ReadXwd(shot, &w, &h, &pixels)) << r.console;
        const int s = route.scale;
        ASSERT_TRUE(x0 >= 0 && y0 >= 0 && x0 + 64 * s <= w && y0 + 48 * s <= h) << r.output;
        // The frame shown, every pixel: its colour with its square (frame 4's
        // over (32, 16) to (39, 23)).
        const int f = route.shown, left = 10 * f - 8;
        int wrong = 0;
        for (int y = 0; y < 48 * s; ++y)
            for (int x = 0; x < 64 * s; ++x)
            {
                const int px = x / s, py = y / s;
                const uint32_t want =
                    px >= left && px < left + 8 && py >= 16 && py < 24 ? kSquare : kColours[f % 3];
                const uint32_t got = pixels[(size_t)(y0 + y) * w + x0 + x];
                if (got != want && wrong++ == 0)
                    ADD_FAILURE() << "at " << x << "," << y << ": " << std::hex << got << ", want " << want;
            }
        EXPECT_EQ(wrong, 0);
    }
}

// A display reset (the window resized, full screen switched) loses every
// surface; the application surface is made again at the size the game gave
// it (by surface_resize or by the room's view port), not at the window's.
TEST(GLGame, TheApplicationSurfaceKeepsItsSizeThroughADisplayReset)
{
    if (!Golden_OffscreenDriver()) GTEST_SKIP() << "no offscreen video driver";
    struct Case
    {
        bool x11;
        bool byPort;
        const char* reset;
    };
    const Case cases[] = {
        {false, false, "window_set_size(400, 300);"},   {false, true, "window_set_size(400, 300);"},
        {false, false, "window_set_fullscreen(true);"}, {false, true, "window_set_fullscreen(true);"},
        {true, false, "window_set_size(400, 300);"},    {true, true, "window_set_fullscreen(true);"}};
    for (const auto& [x11, byPort, reset] : cases)
    {
        SCOPED_TRACE(std::string(x11 ? "x11 " : "offscreen ") + (byPort ? "port " : "surface_resize ") +
                     reset);
        GameSource game = OneRoomGame(
            {Object("n = 0;",
                    std::string(byPort ? "n += 1;"
                                       : "n += 1; if (n == 1) surface_resize(application_surface, 96, 72);") +
                        "if (n == 3) " + reset +
                        "if (n == 6) { show_debug_message(string(surface_get_width(application_surface)) +"
                        " \"x\" + string(surface_get_height(application_surface))); game_end(); }")});
        if (byPort)
        {
            game.rooms[0].enableViews = true;
            game.rooms[0].views.resize(8);
            RoomViewInfo& v = game.rooms[0].views[0];
            v.visible = true;
            v.viewW = v.portW = 96;
            v.viewH = v.portH = 72;
        }
        TempDir dir;
        RunOptions o;
        o.environment = {{"SDL_VIDEODRIVER", x11 ? "x11" : "offscreen"},
                         {"ZK_DEVICE", "gl"},
                         {"ASAN_OPTIONS", "detect_leaks=0"}};
        o.timeoutSeconds = 60;
        if (x11)
        {
            if (!HaveXvfb())
            {
                std::printf("no xvfb-run: the X window route is not tried\n");
                continue;
            }
            o = OnVirtualDisplay(o, 640, 480);
        }
        RunResult r = RunGameIn(dir, BuildGameOrFail(game), o);
        ExpectCleanExit(r);
        EXPECT_EQ(r.output, "96x72\n") << r.console;
    }
}

namespace
{
// A way from the application surface to the window: the samples per pixel,
// the window's size (the surface is the room's, 96 x 64) and the header's
// info flags (8 interpolation, 16 keep aspect).
struct WindowRoute
{
    const char* name;
    int aa, windowWidth, windowHeight;
    uint32_t infoFlags;
};
constexpr int kRoomW = 96, kRoomH = 64;
constexpr int kLastFrame = 5; // the frame whose window picture is taken
const Rgb kFrameColours[] = {{32, 64, 192}, {192, 64, 32}, {48, 160, 80}};

std::string ColourCode(const Rgb& c)
{
    return "make_colour_rgb(" + std::to_string(c.r) + ", " + std::to_string(c.g) + ", " + std::to_string(c.b) + ")";
}

// Each frame draws textures scaled and turned at half pixels, text at a
// half-pixel x, gradients, a surface of its own, and the application surface
// read and drawn in the middle of the frame (onto itself and onto another
// surface), then more over it; the GUI layer puts an 8 x 8 block at its top
// left. Each step reads the application surface's pixel under that block
// twice; the post-draw event saves the application surface; frame
// kLastFrame + 1 turns the application surface off and, before drawing
// anything, saves the back buffer, which holds the picture frame kLastFrame
// showed in the window (and, with xwdPath, copies the X screen).
GameSource WindowRouteGame(const WindowRoute& route, const std::string& screenPath, const std::string& shotPath)
{
    const std::string step =
        "n += 1; if (n == 1) surface_resize(application_surface, " + std::to_string(kRoomW) + ", " +
        std::to_string(kRoomH) + ");"
        "if (n >= 3 && n <= " + std::to_string(kLastFrame + 1) + ") { var c1, c2; c1 = draw_getpixel(2, 2);"
        "  c2 = draw_getpixel(2, 2); show_debug_message(\"step \" + string(n) + \" \" + string(c1) + \" \" + string(c2)); }"
        "if (n == " + std::to_string(kLastFrame + 1) + ") application_surface_enable(false);"
        "if (n == " + std::to_string(kLastFrame + 2) + ") game_end();";
    const std::string draw =
        "if (n <= " + std::to_string(kLastFrame) + ") {"
        "  var k, mid; k = n mod 3;"
        "  if (k == 0) draw_clear(" + ColourCode(kFrameColours[0]) + ");"
        "  if (k == 1) draw_clear(" + ColourCode(kFrameColours[1]) + ");"
        "  if (k == 2) draw_clear(" + ColourCode(kFrameColours[2]) + ");"
        "  draw_sprite_ext(spr_checker, 0, 12.5, 20.5, 0.5, 0.5, 0, c_white, 1);"
        "  draw_sprite_ext(spr_checker, 0, 28.5, 18, 2, 2, 30 + n, c_white, 1);"
        "  draw_sprite_ext(spr_checker, 0, 50, 10.5, 1.5, 1, 45, c_white, 0.75);"
        "  draw_sprite_ext(spr_checker, 0, 4, 24, 0.5, 0.5, 0, c_white, 1);"
        "  draw_sprite_ext(spr_checker, 0, 60, 36, 2, 2, 0, c_white, 1);"
        "  draw_sprite_ext(spr_checker, 0, 40.5, 52, 1, 1, 45, c_white, 1);"
        "  draw_set_colour(c_white); draw_text(35.5, 40, \"Ag\");"
        "  draw_rectangle_colour(2, 44, 30, 62, c_red, c_lime, c_blue, c_yellow, false);"
        "  draw_circle_colour(80, 50, 12.5, c_white, c_navy, false);"
        "  draw_line_width_colour(60.5, 2, 94, 30.5, 3, c_orange, c_aqua);"
        "  if (!surface_exists(s)) s = surface_create(24, 24);"
        "  surface_set_target(s); draw_clear_alpha(c_black, 0);"
        "  draw_circle_colour(12, 12, 10.5, c_yellow, c_purple, false); surface_reset_target();"
        "  draw_surface_ext(s, 70.5, 30, 1, 1, 20, c_white, 0.8);"
        "  mid = string(draw_getpixel(20, 20)) + \" \" + string(surface_getpixel_ext(application_surface, 40, 42));"
        "  draw_surface_part(application_surface, 0, 32, 40, 32, 56, 0);"
        "  if (!surface_exists(t)) t = surface_create(48, 32);"
        "  surface_set_target(t); draw_clear_alpha(c_black, 0);"
        "  draw_surface_part(application_surface, 0, 0, 48, 32, 0, 0); surface_reset_target();"
        "  draw_surface_ext(t, 48, 32, 0.5, 0.5, 0, c_white, 1);"
        "  draw_set_colour(c_yellow); draw_rectangle(84, 2, 93, 11, false);"
        "  draw_sprite_ext(spr_checker, 0, 88.5, 56.5, 1, 1, 10, c_white, 1);"
        "  show_debug_message(\"mid \" + string(n) + \" \" + mid); }";
    std::string preDraw = "if (n == " + std::to_string(kLastFrame + 1) + ") { screen_save(\"window.png\");";
    if (!screenPath.empty())
        preDraw += " display_mouse_get_x(); execute_program(\"/bin/cp\", \"" + screenPath + " " + shotPath +
                   "\", true); show_debug_message(\"window \" + string(window_get_x()) + \" \" +"
                   " string(window_get_y()));";
    preDraw += " }";
    ObjectSource o = Object("n = 0; s = -1; t = -1; window_set_cursor(cr_none); display_reset(" +
                                std::to_string(route.aa) + ", false); window_set_size(" +
                                std::to_string(route.windowWidth) + ", " + std::to_string(route.windowHeight) + ");",
                            step, draw);
    o.events.push_back({DRAW, 76, preDraw});
    o.events.push_back({DRAW, 77, "if (n >= 3 && n <= " + std::to_string(kLastFrame) +
                                      ") surface_save(application_surface, \"s\" + string(n) + \".png\");"});
    o.events.push_back({DRAW, 64, "if (n <= " + std::to_string(kLastFrame) +
                                      ") draw_sprite_ext(spr_block, 0, 0, 0, 1, 1, 0, c_fuchsia, 1);"});
    GameSource game = OneRoomGame({o}, 9999);
    game.rooms[0].width = kRoomW;
    game.rooms[0].height = kRoomH;
    game.infoFlags = route.infoFlags;
    auto sprite = [](const char* name, int page)
    {
        SpriteInfo s;
        s.name = name;
        s.width = s.height = 8;
        s.right = s.bottom = 7;
        s.pages = {page};
        return s;
    };
    game.sprites = {sprite("spr_checker", 0), sprite("spr_block", 1)};
    game.addChunks = [](GameFileWriter& w)
    {
        std::vector<uint32_t> checker(64);
        for (int i = 0; i < 64; ++i)
            checker[(size_t)i] = (i % 8 + i / 8) % 2 ? 0xFFE03030u : 0xFF3050E0u;
        w.AddTexturePageRecords({{0, 0, 8, 8, 0, 0, 8, 8, 8, 8, 0}, {0, 0, 8, 8, 0, 0, 8, 8, 8, 8, 1}});
        w.AddTextures({{0, PngFromPixels(8, 8, checker)},
                       {0, PngFromPixels(8, 8, std::vector<uint32_t>(64, 0xFFFFFFFFu))}});
    };
    return game;
}

std::string FileBytes(const std::string& path)
{
    std::string bytes;
    if (FILE* f = std::fopen(path.c_str(), "rb"))
    {
        char buf[65536];
        for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;)
            bytes.append(buf, n);
        std::fclose(f);
    }
    return bytes;
}

// One run's pictures: the application surface saved after each frame and
// the window's picture of the last frame (PNG bytes), and what it printed.
struct WindowRun
{
    std::map<std::string, std::string> pictures;
    std::string output;
};
} // namespace

// The same frames give the same pixels, byte for byte, on the headless
// driver and in a real X window, on every way from the application surface
// to the window: one sample and four, a window of the surface's size, of
// twice its size, stretched with interpolation, and with keep-aspect bars.
// Each frame's application surface, its pixels read in the middle of the
// frame, and the window's picture agree between the two drivers; in X the
// window shows that picture pixel for pixel, and the picture is the frame's
// whole application surface (drawn after its middle too) placed as the route
// places it, under the GUI layer. Each step's first read of the application
// surface gives the surface's pixel, never the GUI layer's over it.
TEST(GLGame, EveryWayToTheWindowShowsTheSameFrameHeadlessAndInX)
{
    if (!Golden_OffscreenDriver()) GTEST_SKIP() << "no offscreen video driver";
    if (!HaveXvfb()) GTEST_SKIP() << "no xvfb-run";
    const WindowRoute routes[] = {
        {"one sample, the surface's size", 0, kRoomW, kRoomH, 0},
        {"four samples, the surface's size, interpolation", 4, kRoomW, kRoomH, 8},
        {"one sample, twice the surface's size", 0, 2 * kRoomW, 2 * kRoomH, 0},
        {"four samples, twice the surface's size, interpolation", 4, 2 * kRoomW, 2 * kRoomH, 8},
        {"one sample, keep-aspect bars", 0, 2 * kRoomW, 160, 16},
        {"four samples, keep-aspect bars", 4, 2 * kRoomW, 160, 16},
    };
    for (const WindowRoute& route : routes)
    {
        SCOPED_TRACE(route.name);
        WindowRun runs[2];
        std::vector<uint32_t> screen;
        int screenW = 0, screenH = 0, windowX = -1, windowY = -1;
        for (int x11 = 0; x11 < 2; ++x11)
        {
            TempDir dir;
            RunOptions o;
            o.environment = {{"SDL_VIDEODRIVER", x11 ? "x11" : "offscreen"},
                             {"ZK_DEVICE", "gl"},
                             {"ASAN_OPTIONS", "detect_leaks=0"}};
            std::string screenPath, shotPath;
            if (x11)
            {
                o = OnVirtualDisplay(o, 320, 240);
                screenPath = VirtualDisplay(dir).ScreenFile();
                shotPath = dir.Path() + "/shot.xwd";
            }
            RunResult r = RunGameIn(dir, BuildGameOrFail(WindowRouteGame(route, screenPath, shotPath)), o);
            ExpectCleanExit(r);
            std::istringstream lines(r.output);
            for (std::string line; std::getline(lines, line);)
            {
                if (line.rfind("window ", 0) == 0)
                    std::istringstream(line.substr(7)) >> windowX >> windowY;
                else
                    runs[x11].output += line + "\n";
            }
            for (int f = 3; f <= kLastFrame; ++f)
            {
                const std::string name = "s" + std::to_string(f) + ".png";
                runs[x11].pictures[name] = FileBytes(Find(dir, name));
            }
            runs[x11].pictures["window.png"] = FileBytes(Find(dir, "window.png"));
            if (x11)
            {
                ASSERT_TRUE(ReadXwd(shotPath, &screenW, &screenH, &screen)) << r.console;
            }
        }
        // The two drivers agree on every read and every picture.
        EXPECT_EQ(runs[0].output, runs[1].output);
        for (const auto& [name, bytes] : runs[0].pictures)
        {
            EXPECT_FALSE(bytes.empty()) << name;
            EXPECT_TRUE(bytes == runs[1].pictures[name]) << name << " differs between the drivers";
        }
        // Each step's reads give the colour the frame before cleared to.
        std::istringstream lines(runs[0].output);
        int steps = 0;
        for (std::string line; std::getline(lines, line);)
        {
            int n = 0, c1 = -1, c2 = -1;
            if (line.rfind("step ", 0) != 0) continue;
            std::istringstream(line.substr(5)) >> n >> c1 >> c2;
            const Rgb& c = kFrameColours[(n - 1) % 3];
            const int want = c.r | c.g << 8 | c.b << 16;
            EXPECT_EQ(c1, want) << line;
            EXPECT_EQ(c2, want) << line;
            ++steps;
        }
        EXPECT_EQ(steps, kLastFrame - 1) << runs[0].output;
        // The window's picture: the last frame's surface placed by the route,
        // the GUI block over it.
        uint32_t width[2] = {}, height[2] = {}, kind = 0;
        std::vector<uint8_t> surface, window;
        const std::string& last = runs[0].pictures["s" + std::to_string(kLastFrame) + ".png"];
        const std::string& shownPicture = runs[0].pictures["window.png"];
        ASSERT_TRUE(host::Image_Decode(last.data(), last.size(), &surface, &width[0], &height[0], &kind));
        ASSERT_TRUE(host::Image_Decode(shownPicture.data(), shownPicture.size(), &window, &width[1], &height[1], &kind));
        const int sw = (int)width[0], sh = (int)height[0], ww = (int)width[1], wh = (int)height[1];
        ASSERT_EQ(sw, kRoomW);
        ASSERT_EQ(sh, kRoomH);
        ASSERT_EQ(ww, route.windowWidth);
        ASSERT_EQ(wh, route.windowHeight);
        const int scale = ww / sw, top = (route.infoFlags & 16) ? (wh - sh * scale) / 2 : 0;
        const bool linear = (route.infoFlags & 8) && scale > 1;
        auto rgb = [](const std::vector<uint8_t>& bgra, int w, int x, int y)
        {
            const uint8_t* p = &bgra[((size_t)y * w + x) * 4];
            return (uint32_t)p[2] << 16 | (uint32_t)p[1] << 8 | p[0];
        };
        const uint32_t bar = rgb(window, ww, ww - 1, wh - 1);
        int wrong = 0, compared = 0;
        for (int y = 0; y < wh; ++y)
            for (int x = 0; x < ww; ++x)
            {
                const uint32_t got = rgb(window, ww, x, y);
                uint32_t want;
                if (x < 8 && y >= top && y < top + 8)
                    want = 0xFF00FF; // the GUI block
                else if (y < top || y >= top + sh * scale)
                    want = bar;
                else
                {
                    const int tx = x / scale, ty = (y - top) / scale;
                    want = rgb(surface, sw, tx, ty);
                    // Stretched with interpolation, a pixel mixes the texels
                    // around its own: only where they are all alike is it known.
                    bool known = true;
                    for (int dy = -1; dy <= 1 && linear; ++dy)
                        for (int dx = -1; dx <= 1; ++dx)
                            for (bool wrap : {false, true})
                            {
                                const int ux = wrap ? (tx + dx + sw) % sw : std::clamp(tx + dx, 0, sw - 1);
                                const int uy = wrap ? (ty + dy + sh) % sh : std::clamp(ty + dy, 0, sh - 1);
                                known = known && rgb(surface, sw, ux, uy) == want;
                            }
                    if (!known) continue;
                }
                ++compared;
                if (got != want && wrong++ == 0)
                    ADD_FAILURE() << "window picture at " << x << "," << y << ": " << std::hex << got << ", want "
                                  << want;
            }
        EXPECT_EQ(wrong, 0) << "of " << compared;
        EXPECT_GT(compared, ww * wh / 4);
        // The X window shows the window's picture, every pixel.
        ASSERT_TRUE(windowX >= 0 && windowY >= 0 && windowX + ww <= screenW && windowY + wh <= screenH)
            << windowX << "," << windowY;
        int shown = 0;
        for (int y = 0; y < wh; ++y)
            for (int x = 0; x < ww; ++x)
            {
                const uint32_t got = screen[(size_t)(windowY + y) * screenW + windowX + x], want = rgb(window, ww, x, y);
                if (got != want && shown++ == 0)
                    ADD_FAILURE() << "X window at " << x << "," << y << ": " << std::hex << got << ", want " << want;
            }
        EXPECT_EQ(shown, 0);
    }
}

// surface_copy and surface_copy_part of a surface onto itself, overlapping,
// copy the source part as it was before the copy, with one sample and with
// four: every texel of the result is the one the copy moved there, or the
// one that was there.
TEST(GLGame, ASurfaceCopiedOntoItselfTakesTheSourceAsItWas)
{
    if (!Golden_OffscreenDriver()) GTEST_SKIP() << "no offscreen video driver";
    struct Copy
    {
        const char* call;
        int x, y, left, top, width, height; // where to, and the part of the source
    };
    const Copy copies[] = {
        {"surface_copy(s, 3, 2, s)", 3, 2, 0, 0, 16, 16},
        {"surface_copy_part(s, 1, 4, s, 2, 1, 12, 9)", 1, 4, 2, 1, 12, 9},
        {"surface_copy_part(s, 0, 0, s, 2, 3, 14, 13)", 0, 0, 2, 3, 14, 13},
    };
    for (int aa : {0, 4})
        for (const Copy& copy : copies)
        {
            SCOPED_TRACE(std::to_string(aa) + " samples, " + copy.call);
            GameSource game = OneRoomGame({Object(
                "n = 0; display_reset(" + std::to_string(aa) + ", false);",
                "n += 1; if (n == 3) { var s; s = surface_create(16, 16); surface_set_target(s);"
                "  draw_rectangle_colour(0, 0, 15, 15, c_red, c_lime, c_blue, c_white, false);"
                "  draw_set_colour(c_black); draw_line(0, 15, 15, 0); surface_reset_target();"
                "  surface_save(s, \"before.png\"); " +
                    std::string(copy.call) + "; surface_save(s, \"after.png\"); game_end(); }")});
            TempDir dir;
            RunResult r = RunOnGL(game, dir);
            int bw = 0, bh = 0, aw = 0, ah = 0;
            std::vector<uint8_t> before, after;
            ASSERT_TRUE(ReadPng(Find(dir, "before.png"), &bw, &bh, &before)) << r.console;
            ASSERT_TRUE(ReadPng(Find(dir, "after.png"), &aw, &ah, &after)) << r.console;
            ASSERT_EQ(bw, 16);
            ASSERT_EQ(bh, 16);
            ASSERT_EQ(aw, 16);
            ASSERT_EQ(ah, 16);
            int wrong = 0, moved = 0;
            for (int y = 0; y < 16; ++y)
                for (int x = 0; x < 16; ++x)
                {
                    const int sx = x - copy.x + copy.left, sy = y - copy.y + copy.top;
                    const bool inside = x >= copy.x && y >= copy.y && sx < copy.left + copy.width &&
                                        sy < copy.top + copy.height && sx < 16 && sy < 16;
                    const size_t from = inside ? ((size_t)sy * 16 + sx) * 4 : ((size_t)y * 16 + x) * 4;
                    moved += inside;
                    if (std::memcmp(&after[((size_t)y * 16 + x) * 4], &before[from], 4) != 0 && wrong++ == 0)
                        ADD_FAILURE() << "at " << x << "," << y;
                }
            EXPECT_EQ(wrong, 0);
            EXPECT_GT(moved, 0);
        }
}
