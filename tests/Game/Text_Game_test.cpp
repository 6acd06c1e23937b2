// Whole games that measure and draw text (drawn in the step event, which runs
// whether or not rooms are drawn): the built-in font, fonts added from font
// files (found by family name or missing) and the font functions' answers.
#include "support/Support_Game.h"

#include <gtest/gtest.h>
#include <string>

using namespace zktest;

TEST(TextGame, FontsAreAddedMeasuredAndQueried)
{
    const std::string create =
        "show_debug_message(string_width(\"Hello\"));"
        "show_debug_message(string_height(\"a#b\"));"
        "show_debug_message(string_width(12.5));"
        "show_debug_message(string_width_ext(\"aa aa aa\", -1, 20));"
        "f = font_add(\"nowhere.ttf\", 12, false, false, 32, 127);"
        "show_debug_message(f);"
        "show_debug_message(font_exists(f));"
        "show_debug_message(font_get_name(f));"
        "draw_set_font(f);"
        "show_debug_message(string_width(\"Hello\"));"
        "show_debug_message(font_get_size(7));"
        "show_debug_message(\"[\" + font_get_fontname(7) + \"]\");"
        "g = font_add(\"DejaVu Sans\", 20, true, false, 32, 127);"
        "draw_set_font(g);"
        "show_debug_message(font_get_bold(g));"
        "show_debug_message(string_width(\"Hello\") > 40);"
        "show_debug_message(font_delete(f));"
        "show_debug_message(font_exists(f));";
    const std::string step = "draw_set_halign(fa_center); draw_text(100, 100, \"Hello#World\");"
                             "draw_text_transformed_colour(10, 10, 42, 2, 2, 30, c_red, c_red, c_blue, c_blue, 1);"
                             "game_end();";
    ObjectSource o;
    o.name = "obj";
    o.events = {{0, 0, create}, {3, 0, step}};
    RunResult r = RunGame(BuildGameOrFail(OneRoomGame({o})));
    ExpectCleanExit(r);
    EXPECT_EQ(r.output, "26\n26\n25\n12\n0\n1\n__newfont0\n0\n-1\n[]\n1\n1\n1\n0\n");
}
