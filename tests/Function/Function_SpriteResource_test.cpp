// The sprite and background resource functions in a whole game: sprites added
// from a PNG strip beside the game, adds that fail and give their index back,
// the queries, deleting, saving a strip and a frame as PNG files that libpng
// reads back exactly, and a background above the largest texture size.
#include "support/RunnerProcess.h"
#include "support/Support_Game.h"
#include "support/Support_Golden.h"

#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <vector>

using namespace zktest;

namespace
{
// Pixel (x, y) opaque with red x, green y and blue 3 x (x / 32).
std::vector<uint32_t> Strip()
{
    std::vector<uint32_t> px;
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 96; ++x)
            px.push_back(0xFF000000u | (uint32_t)x << 16 | (uint32_t)y << 8 | (uint32_t)(3 * (x / 32)));
    return px;
}

std::string Bytes(const std::vector<uint8_t>& b)
{
    return std::string(b.begin(), b.end());
}

// The file of that name anywhere under the directory (the save area lies inside it).
std::string Find(const TempDir& dir, const std::string& name)
{
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir.Path()))
        if (e.path().filename() == name) return e.path().string();
    return "";
}
} // namespace

TEST(SpriteResourceGame, AddQuerySaveAndDeleteSprites)
{
    const std::string code = R"(
var s, t, d, b;
s = sprite_add("strip.png", 3, false, false, 0, 0);
show_debug_message(string(s) + " " + string(sprite_get_number(s)) + " " + string(sprite_get_width(s)) + " " + string(sprite_get_height(s)));
show_debug_message(sprite_add("junk.png", 3, false, false, 0, 0));
show_debug_message(sprite_add("strip.png", 97, false, false, 0, 0));
show_debug_message(sprite_add("absent.png", 1, false, false, 0, 0));
t = sprite_add("strip.png", 1, true, false, 4, 5);
show_debug_message(string(t) + " " + sprite_get_name(t) + " " + string(sprite_get_width(t)) + " " + string(sprite_get_yoffset(t)) + " " + string(sprite_get_transparent(t)));
sprite_save_strip(s, "strip_out.png");
sprite_save(s, 2, "frame2.png");
sprite_merge(t, s);
show_debug_message(sprite_get_number(t));
d = sprite_duplicate(s);
show_debug_message(string(d) + " " + string(sprite_get_number(d)));
sprite_delete(s);
show_debug_message(string(sprite_get_width(s)) + " " + sprite_get_name(s) + " " + string(sprite_exists(s)));
sprite_delete(s);
b = background_add("huge.png", false, false);
show_debug_message(string(b) + " " + string(background_get_width(b)) + " " + string(background_get_height(b)));
background_save(b, "bg_out.png");
game_end();
)";
    ObjectSource o{"obj_sprites", false, false, true, 0, -1, {{0, 0, code}}};
    TempDir dir;
    RunOptions options;
    const std::vector<uint32_t> strip = Strip();
    options.extraFiles["strip.png"] = Bytes(PngFromPixels(96, 32, strip));
    options.extraFiles["junk.png"] = "\x89PNG\r\n\x1a\n cut short";
    options.extraFiles["huge.png"] = Bytes(PngFromPixels(5000, 300, std::vector<uint32_t>(5000 * 300, 0xFF00FF00)));
    options.extraArgs = {"-debugoutput", dir.Path() + "/debug.txt"};
    RunResult r = RunGameIn(dir, BuildGameOrFail(OneRoomGame({o})), options);
    EXPECT_EQ(r.exitCode, 0) << r.console;
    const std::string before = "0 3 32 32\n"
                               "-1\n-1\n-1\n"
                               "1 __newsprite1 96 5 1\n"
                               "4\n"
                               "2 3\n"
                               "-1 <undefined> 0\n";
    EXPECT_EQ(r.output.substr(0, before.size()), before) << r.output;
    // Deleting it again is a run-time error the game goes on after.
    const size_t error = r.output.find("Trying to delete non-existing sprite.");
    EXPECT_NE(error, std::string::npos) << r.output;
    ASSERT_GE(r.output.size(), before.size());
    EXPECT_EQ(r.output.substr(r.output.size() - 11), "0 4096 300\n");
    EXPECT_NE(dir.Read("debug.txt").find(
                  "Error creating background: image width or height exceeds maximum texture size of 4096\n"),
              std::string::npos);

    // The strip comes back pixel for pixel; frame 2 is the last third.
    int w = 0, h = 0;
    std::vector<uint8_t> bgra;
    ASSERT_TRUE(Golden_ReadPng(Find(dir, "strip_out.png"), &w, &h, &bgra));
    ASSERT_EQ(w, 96);
    ASSERT_EQ(h, 32);
    EXPECT_EQ(std::memcmp(bgra.data(), strip.data(), bgra.size()), 0);
    ASSERT_TRUE(Golden_ReadPng(Find(dir, "frame2.png"), &w, &h, &bgra));
    ASSERT_EQ(w, 32);
    for (int y : {0, 31})
        EXPECT_EQ(std::memcmp(bgra.data() + (size_t)y * 32 * 4, strip.data() + (size_t)y * 96 + 64, 32 * 4), 0);
    // The stand-in of the large background is opaque blue.
    ASSERT_TRUE(Golden_ReadPng(Find(dir, "bg_out.png"), &w, &h, &bgra));
    EXPECT_EQ(w, 4096);
    EXPECT_EQ(bgra[0], 0xFF);
    EXPECT_EQ(bgra[1], 0);
    EXPECT_EQ(bgra[2], 0);
    EXPECT_EQ(bgra[3], 0xFF);
}

TEST(SpriteResourceGame, SpritesAndBackgroundsFromASurface)
{
    const std::string code = R"(
var sf, s, b;
sf = surface_create(8, 4);
surface_set_target(sf);
draw_clear(c_red);
surface_reset_target();
s = sprite_create_from_surface(sf, 0, 0, 8, 4, false, false, 1, 2);
show_debug_message(string(s) + " " + string(sprite_get_width(s)) + " " + string(sprite_get_height(s)) + " " + string(sprite_get_number(s)) + " " + string(sprite_get_xoffset(s)));
sprite_add_from_surface(s, sf, 0, 0, 2, 2, false, false);
show_debug_message(string(sprite_get_number(s)) + " " + string(sprite_get_width(s)));
sprite_save(s, 1, "added.png");
b = background_create_from_surface(sf, 0, 0, 8, 4, false, false);
show_debug_message(string(background_get_width(b)) + " " + string(background_get_height(b)));
s = sprite_create_from_screen(0, 0, 0, 0, false, false, 0, 0);
show_debug_message(string(s) + " " + string(sprite_exists(s)) + " " + string(sprite_get_number(s)));
game_end();
)";
    ObjectSource o{"obj_surface", false, false, true, 0, -1, {{0, 0, code}}};
    TempDir dir;
    RunOptions options;
    options.environment = {{"ZK_DEVICE", "recording"}, {"ZK_DEVICE_LOG", dir.Path() + "/device.log"}};
    RunResult r = RunGameIn(dir, BuildGameOrFail(OneRoomGame({o})), options);
    EXPECT_EQ(r.exitCode, 0) << r.console;
    // An empty screen rectangle still gives a new, empty sprite.
    EXPECT_EQ(r.output, "0 8 4 1 1\n2 8\n8 4\n1 1 0\n") << r.console;
    // The appended 2 x 2 capture is stretched to the sprite's 8 x 4, all red.
    int w = 0, h = 0;
    std::vector<uint8_t> bgra;
    ASSERT_TRUE(Golden_ReadPng(Find(dir, "added.png"), &w, &h, &bgra));
    ASSERT_EQ(w, 8);
    ASSERT_EQ(h, 4);
    EXPECT_EQ(bgra[(3 * 8 + 7) * 4 + 2], 0xFF);
    EXPECT_EQ(bgra[(3 * 8 + 7) * 4 + 0], 0);
}
