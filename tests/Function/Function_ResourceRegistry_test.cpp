// The registry of the sprite, background and font resource functions: every
// name with its argument count under each game-file format (the older header
// chunks register the older forms of the creation functions).
#include "Code/Code_Function.h"
#include "Function/Function_Services.h"
#include "Platform/Platform_GameFile.h"
#include "Run/Run_Startup.h"

#include <gtest/gtest.h>

namespace
{
// Registers the resource functions under format 700 and again under 800, and checks the registry
// against one table holding the count expected for each. The registry and g_GameFile are shared by
// the whole process, so the test empties the registry before each round and puts both back at the
// end. The check runs from the table to the registry only: a registered function without a row
// goes unnoticed.
constexpr int kAbsent = -2;
// The mark for an absent function is -2 because -1 is itself a valid count, used for functions
// that take any number of arguments.
struct Registered
{
    const char* name;
    int format700, format800; // kAbsent: not registered
};
// The second number of a row belongs to format 700, the third to 800. sprite_add takes 8 arguments
// and then 6, while sprite_add_from_screen grows from 5 to 7, so the newer form is not always the
// shorter one.
const Registered kResources[] = {
    {"sprite_exists", 1, 1},
    {"sprite_get_name", 1, 1},
    {"sprite_name", 1, 1},
    {"sprite_get_number", 1, 1},
    {"sprite_get_width", 1, 1},
    {"sprite_get_height", 1, 1},
    {"sprite_get_transparent", 1, 1},
    {"sprite_get_smooth", 1, 1},
    {"sprite_get_preload", 1, 1},
    {"sprite_get_precise", 1, 1},
    {"sprite_get_xoffset", 1, 1},
    {"sprite_get_yoffset", 1, 1},
    {"sprite_get_bbox_mode", 1, 1},
    {"sprite_get_bbox_left", 1, 1},
    {"sprite_get_bbox_right", 1, 1},
    {"sprite_get_bbox_top", 1, 1},
    {"sprite_get_bbox_bottom", 1, 1},
    {"sprite_set_offset", 3, 3},
    {"sprite_set_bbox_mode", 2, 2},
    {"sprite_set_bbox", 5, 5},
    {"sprite_set_precise", 2, 2},
    {"sprite_collision_mask", 9, 9},
    {"sprite_set_alpha_from_sprite", 2, 2},
    {"sprite_add", 8, 6},
    {"sprite_create_from_screen", 10, 8},
    {"sprite_add_from_screen", 5, 7},
    {"sprite_create_from_surface", 11, 9},
    {"sprite_add_from_surface", 6, 8},
    {"sprite_replace", 9, 7},
    {"sprite_add_alpha", 6, kAbsent},
    {"sprite_replace_alpha", 7, kAbsent},
    {"sprite_add_sprite", kAbsent, 1},
    {"sprite_replace_sprite", kAbsent, 2},
    {"sprite_save_strip", kAbsent, 2},
    {"sprite_delete", 1, 1},
    {"sprite_duplicate", 1, 1},
    {"sprite_assign", 2, 2},
    {"sprite_merge", 2, 2},
    {"sprite_save", 3, 3},
    {"sprite_set_cache_size", 2, 2},
    {"sprite_set_cache_size_ext", 3, 3},
    {"sprite_get_tpe", 2, 2},
    {"background_exists", 1, 1},
    {"background_get_name", 1, 1},
    {"background_name", 1, 1},
    {"background_get_width", 1, 1},
    {"background_get_height", 1, 1},
    {"background_get_transparent", 1, 1},
    {"background_get_smooth", 1, 1},
    {"background_get_preload", 1, 1},
    {"background_set_alpha_from_background", 2, 2},
    {"background_create_color", 4, 3},
    {"background_create_colour", 4, 3},
    {"background_replace", 5, 4},
    {"background_create_from_screen", 7, 6},
    {"background_create_from_surface", 8, 7},
    {"background_create_gradient", 6, 5},
    {"background_add", 4, 3},
    {"background_add_alpha", 2, kAbsent},
    {"background_replace_alpha", 3, kAbsent},
    {"background_add_background", kAbsent, 1},
    {"background_replace_background", kAbsent, 2},
    {"background_delete", 1, 1},
    {"background_duplicate", 1, 1},
    {"background_assign", 2, 2},
    {"background_save", 2, 2},
    {"font_exists", 1, 1},
    {"font_get_name", 1, 1},
    {"font_name", 1, 1},
    {"font_get_fontname", 1, 1},
    {"font_get_size", 1, 1},
    {"font_get_bold", 1, 1},
    {"font_get_italic", 1, 1},
    {"font_get_first", 1, 1},
    {"font_get_last", 1, 1},
    {"font_add", 6, 6},
    {"font_add_sprite", 4, 4},
    {"font_add_sprite_ext", 4, 4},
    {"font_replace", 7, 7},
    {"font_replace_sprite", 5, 5},
    {"font_replace_sprite_ext", 5, 5},
    {"font_delete", 1, 1},
    {"font_set_cache_size", 2, 2},
};
} // namespace

TEST(ResourceRegistry, EveryNameWithTheArgumentCountOfEachFormat)
{
    const int savedFormat = g_GameFile.formatNumber;
    int id = -1;
    // Must be asked before the first Function_FreeAll. Finding game_end is taken as the sign that
    // the full registration had been done, which decides whether it is repeated at the end.
    const bool wholeRegistry = Function_Find("game_end", &id);
    for (int format : {700, 800})
    {
        // Entries left from the other format would still be found and spoil the rows that expect
        // kAbsent.
        Function_FreeAll();
        // Set before the registration, which picks the forms by this number.
        g_GameFile.formatNumber = format;
        InitResourceFunctions();
        for (const Registered& r : kResources)
        {
            const int want = format == 700 ? r.format700 : r.format800;
            int id = -1;
            const bool found = Function_Find(r.name, &id);
            // EXPECT lets the loop go on after a mismatch, so the restoring steps below are still
            // reached.
            EXPECT_EQ(found, want != kAbsent) << format << ": " << r.name;
            // The id means something only for a found name, and a count is compared only where one
            // is expected.
            if (found && want != kAbsent)
            {
                EXPECT_EQ(Function_GetArgCount(id), want) << format << ": " << r.name;
            }
        }
    }
    // Later tests of this process find the registry as it was.
    Function_FreeAll();
    // Restored before the registration below, so that it runs under the format the process had.
    g_GameFile.formatNumber = savedFormat;
    if (wholeRegistry) InitZTLFunctions();
}
