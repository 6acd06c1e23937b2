// Whole games on the GL device that keep a texture handle (of a sprite, a
// background, a font or a surface) past the end of what it named, and then
// hand it to every kind of function that takes one. The handle must be known
// as gone: the queries answer as for a bad handle, the drawing functions
// refuse it with "Illegal texture supplied.", nothing reads freed memory (the
// runner is the sanitizer build) and nothing draws a texture made later.
#include "support/Support_EventKinds.h"
#include "support/Support_Game.h"
#include "support/Support_Golden.h"
#include "support/Support_GoldenGame.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

using namespace zktest;

namespace
{
std::string Text(const std::vector<uint8_t>& b)
{
    return std::string(b.begin(), b.end());
}

std::vector<uint32_t> Solid(uint32_t argb)
{
    return std::vector<uint32_t>(64 * 64, argb);
}

const std::map<std::string, std::string>& Files()
{
    static const std::map<std::string, std::string> files = {
        {"red.png", Text(PngFromPixels(64, 64, Solid(0xFFFF0000u)))},
        {"blue.png", Text(PngFromPixels(64, 64, Solid(0xFF0000FFu)))},
        {"DejaVuSans.ttf", ""}, // filled in by the test
    };
    return files;
}

// Where a handle comes from and how what it names goes away; both set h.
struct HandleRoute
{
    const char* name;
    std::string make; // sets h to a live handle
    std::string free; // ends what h names
};

const std::string kAddRed = "sprite_add(\"red.png\", 1, false, false, 0, 0)";
const std::string kAddBlue = "sprite_add(\"blue.png\", 1, false, false, 0, 0)";

const std::vector<HandleRoute>& Routes()
{
    static const std::vector<HandleRoute> routes = {
        {"game-file sprite, deleted", "h = sprite_get_texture(spr_red, 0);", "sprite_delete(spr_red);"},
        {"game-file sprite, assigned over", "h = sprite_get_texture(spr_red, 0);",
         "sprite_assign(spr_red, " + kAddBlue + ");"},
        {"sprite_add, deleted", "s = " + kAddRed + "; h = sprite_get_texture(s, 0);", "sprite_delete(s);"},
        {"sprite_add, replaced", "s = " + kAddRed + "; h = sprite_get_texture(s, 0);",
         "sprite_replace(s, \"blue.png\", 1, false, false, 0, 0);"},
        {"sprite_add, merged into", "s = " + kAddRed + "; h = sprite_get_texture(s, 0);",
         "sprite_merge(s, " + kAddBlue + ");"},
        {"game-file background, deleted", "h = background_get_texture(bg_red);",
         "background_delete(bg_red);"},
        {"background_add, deleted",
         "b = background_add(\"red.png\", false, false); h = background_get_texture(b);",
         "background_delete(b);"},
        {"font_add, deleted",
         "f = font_add(\"DejaVuSans.ttf\", 20, false, false, 32, 127); draw_set_font(f);"
         "draw_text(0, 0, \"A\"); h = font_get_texture(f);",
         "draw_set_font(-1); font_delete(f);"},
        {"surface, freed", "u = surface_create(64, 64); h = surface_get_texture(u);", "surface_free(u);"},
    };
    return routes;
}

// The functions that refuse a handle that names nothing, and what each needs first.
struct Taker
{
    const char* name;
    std::string prepare;
    std::string call;
};

const std::vector<Taker>& Takers()
{
    static const std::vector<Taker> takers = {
        {"draw_primitive_begin_texture", "",
         "draw_primitive_begin_texture(pr_trianglestrip, h); draw_vertex_texture(0, 0, 0, 0);"
         "draw_vertex_texture(8, 0, 1, 0); draw_vertex_texture(0, 8, 0, 1); draw_primitive_end();"},
        {"d3d_primitive_begin_texture", "",
         "d3d_primitive_begin_texture(pr_trianglelist, h); d3d_vertex_texture(0, 0, 0, 0, 0);"
         "d3d_vertex_texture(8, 0, 0, 1, 0); d3d_vertex_texture(0, 8, 0, 0, 1); d3d_primitive_end();"},
        {"d3d_draw_block", "", "d3d_draw_block(0, 0, 0, 8, 8, 8, h, 1, 1);"},
        {"d3d_model_draw",
         "m = d3d_model_create(); d3d_model_primitive_begin(m, pr_trianglelist);"
         "d3d_model_vertex_texture(m, 0, 0, 0, 0, 0); d3d_model_vertex_texture(m, 8, 0, 0, 1, 0);"
         "d3d_model_vertex_texture(m, 0, 8, 0, 0, 1); d3d_model_primitive_end(m);",
         "d3d_model_draw(m, 0, 0, 0, h);"},
        {"vertex_submit",
         "vertex_format_begin(); vertex_format_add_position(); vertex_format_add_colour();"
         "vertex_format_add_textcoord(); fmt = vertex_format_end(); vb = vertex_create_buffer();"
         "vertex_begin(vb, fmt); repeat (3) { vertex_position(vb, 0, 0); vertex_argb(vb, -1);"
         "vertex_texcoord(vb, 0, 0); } vertex_end(vb);",
         "vertex_submit(vb, pr_trianglelist, h);"},
    };
    return takers;
}

GameSource HandleGame(const HandleRoute& route, const Taker& taker)
{
    // The queries first (none is an error), then the function that refuses.
    const std::string code =
        "var h, s, b, f, u, m, fmt, vb; draw_set_colour(c_white);" + taker.prepare + route.make +
        "show_debug_message(\"live \" + string(texture_get_texel_width(h) < 1));" + route.free +
        "show_debug_message(\"exists \" + string(texture_exists(h)));"
        "show_debug_message(\"size \" + string(texture_get_width(h)) + \" \" + "
        "string(texture_get_height(h)));"
        "show_debug_message(\"texel \" + string(texture_get_texel_width(h)) + \" \" +"
        "string(texture_get_texel_height(h)));"
        "show_debug_message(\"stage \" + string(texture_set_stage(0, h)));" +
        taker.call + "game_end();";
    ObjectSource o{"obj", false, false, true, 0, -1, {{DRAW, 0, code}}};
    GameSource game = OneRoomGame({o});
    SpriteInfo red;
    red.name = "spr_red";
    red.width = red.height = 64;
    red.right = red.bottom = 63;
    red.pages = {0};
    game.sprites = {red};
    game.addChunks = [](GameFileWriter& w)
    {
        w.AddTexturePageRecords({{0, 0, 64, 64, 0, 0, 64, 64, 64, 64, 0}});
        w.AddTextures({{0, PngFromPixels(64, 64, Solid(0xFFFF0000u))}});
        AddBackgrounds(w, {BackgroundInfo{"bg_red", 0, 0, 1, 0}});
    };
    return game;
}

std::map<std::string, std::string> FilesWithFont()
{
    std::map<std::string, std::string> files = Files();
    std::ifstream face("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", std::ios::binary);
    files["DejaVuSans.ttf"] =
        std::string((std::istreambuf_iterator<char>(face)), std::istreambuf_iterator<char>());
    return files;
}

RunResult Play(const GameSource& game, const std::map<std::string, std::string>& files)
{
    RunOptions o;
    o.environment = {{"SDL_VIDEODRIVER", "offscreen"}, {"ZK_DEVICE", "gl"}};
    o.extraFiles = files;
    return RunGame(BuildGameOrFail(game), o);
}
} // namespace

TEST(StaleTextureHandle, EveryFunctionThatTakesAHandleKnowsItsTextureIsGone)
{
    if (!Golden_OffscreenDriver()) GTEST_SKIP() << "no offscreen video driver";
    const std::map<std::string, std::string> files = FilesWithFont();
    ASSERT_FALSE(files.at("DejaVuSans.ttf").empty());
    // Every route with the function of the report, every function with two
    // routes: a page handle of a sprite made at run time, and a texture id.
    std::vector<std::pair<const HandleRoute*, const Taker*>> cases;
    for (const HandleRoute& r : Routes())
        cases.push_back({&r, &Takers()[0]});
    for (size_t t = 1; t < Takers().size(); ++t)
        for (const char* route : {"sprite_add, deleted", "surface, freed"})
            for (const HandleRoute& r : Routes())
                if (std::string(r.name) == route) cases.push_back({&r, &Takers()[t]});
    for (const auto& [route, taker] : cases)
    {
        SCOPED_TRACE(std::string(route->name) + " / " + taker->name);
        const RunResult r = Play(HandleGame(*route, *taker), files);
        EXPECT_FALSE(r.timedOut);
        EXPECT_EQ(r.console.find("Sanitizer"), std::string::npos) << r.console;
        EXPECT_EQ(r.console.find("runtime error"), std::string::npos) << r.console;
        // Live, the handle named a texture.
        EXPECT_NE(r.output.find("live 1\n"), std::string::npos) << r.output;
        // Gone: what the queries answer for a bad handle, the stage unbound.
        EXPECT_NE(r.output.find("exists 0\nsize 1 1\ntexel 1 1\nstage -1\n"), std::string::npos) << r.output;
        // The fatal refusal ends the game.
        EXPECT_NE(r.output.find("Illegal texture supplied."), std::string::npos) << r.output;
        EXPECT_EQ(r.exitCode, 1) << r.console;
    }
}

// A handle kept past its sprite's end draws no texture made later in its
// place (the new sprite's texture takes the freed texture slot): not in a
// primitive begun while it was alive, nor in a model first drawn with it.
TEST(StaleTextureHandle, AHandleOfADeletedSpriteDrawsNoLaterTexture)
{
    if (!Golden_OffscreenDriver()) GTEST_SKIP() << "no offscreen video driver";
    auto quad = [](const std::string& vertex, int x)
    {
        std::string code;
        for (int k = 0; k < 4; ++k)
            code += vertex + std::to_string(x + 32 * (k % 2)) + ", " + std::to_string(32 * (k / 2)) + ", " +
                    (vertex.find("model") != std::string::npos ? "0, " : "") + std::to_string(k % 2) + ", " +
                    std::to_string(k / 2) + ");";
        return code;
    };
    const std::string draw = "if (n == 2) { var s, h, t, m; draw_set_colour(c_white);"
                             "s = " +
                             kAddRed +
                             "; h = sprite_get_texture(s, 0);"
                             "m = d3d_model_create(); d3d_model_primitive_begin(m, pr_trianglestrip);" +
                             quad("d3d_model_vertex_texture(m, ", 0) +
                             "d3d_model_primitive_end(m);"
                             "d3d_model_draw(m, 0, 0, 0, h);" // alive: red at x 0
                             "draw_primitive_begin_texture(pr_trianglestrip, h);"
                             "sprite_delete(s); t = " +
                             kAddBlue + ";" + quad("draw_vertex_texture(", 40) +
                             "draw_primitive_end();"           // begun alive, ended after: x 40
                             "d3d_model_draw(m, 80, 0, 0, h);" // the model's kept handle: x 80
                             "draw_sprite(t, 0, 120, 0); d3d_model_destroy(m); }";
    const std::string step = "n += 1; if (n == 3) { action_snapshot(\"shot.png\"); game_end(); }";
    ObjectSource o{
        "obj", false, false, true, 0, -1, {{CREATE, 0, "n = 0;"}, {STEP, 0, step}, {DRAW, 0, draw}}};
    GameSource game = OneRoomGame({o}, 30, "background_colour = 2105376; background_showcolour = true;");
    game.rooms[0].width = 192;
    game.rooms[0].height = 64;
    std::vector<uint8_t> shot;
    ASSERT_NO_FATAL_FAILURE(Golden_TakeGameShot(game, 192, 64, Files(), &shot));
    // Blue, green, red in the shot.
    struct Expect
    {
        int x;
        const char* what;
        int bgr[3];
    } expected[] = {{16, "the live handle", {0, 0, 255}},
                    {56, "the primitive begun with it", {255, 255, 255}},
                    {96, "the model kept with it", {255, 255, 255}},
                    {136, "the new sprite", {255, 0, 0}}};
    for (const Expect& e : expected)
    {
        const uint8_t* p = &shot[((size_t)16 * 192 + e.x) * 4];
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(p[c], e.bgr[c], 1) << e.what << " channel " << c;
    }
}
