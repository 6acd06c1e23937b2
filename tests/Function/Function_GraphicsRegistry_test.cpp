// The registry of the graphics functions: every name with its argument
// count, checked against a table written from the function reference. Groups
// that the runner does not have yet are listed but only their registered
// names are checked.
#include "Code/Code_Function.h"
#include "Function/Function_Services.h"

#include <gtest/gtest.h>
#include <string>

namespace
{
// Compares the runner's function table with hand-written tables of script names and argument
// counts. Each table becomes a Group through MakeGroup, and the single test walks the groups,
// looks up every name and compares the registered count with the row. Nothing is called or drawn,
// so only the registration is checked, not what a function does. The comparison goes one way: a
// function that is registered but has no row here is not noticed.
struct Registered
{
    // The exact script name given to Function_Find. Names with both a colour and a color spelling
    // need a row for each, since every spelling is looked up on its own and one missing alias
    // would otherwise go unseen.
    const char* name;
    // The count the registration must declare, compared for equality, with 0 for a function that
    // takes nothing. For example, draw_rectangle has 5 (two corners and the outline flag), while
    // draw_rectangle_colour has 9 because four corner colours are added.
    int args;
};

// Colour, alpha, blend, clearing, shapes and primitives.
const Registered kDrawing[] = {
    {"draw_set_colour", 1},
    {"draw_set_color", 1},
    {"draw_set_alpha", 1},
    {"draw_get_colour", 0},
    {"draw_get_color", 0},
    {"draw_get_alpha", 0},
    {"make_colour_rgb", 3},
    {"make_color_rgb", 3},
    {"make_colour", 3},
    {"make_color", 3},
    {"make_colour_hsv", 3},
    {"make_color_hsv", 3},
    {"colour_get_red", 1},
    {"color_get_red", 1},
    {"colour_get_green", 1},
    {"color_get_green", 1},
    {"colour_get_blue", 1},
    {"color_get_blue", 1},
    {"colour_get_hue", 1},
    {"color_get_hue", 1},
    {"colour_get_saturation", 1},
    {"color_get_saturation", 1},
    {"colour_get_value", 1},
    {"color_get_value", 1},
    {"merge_colour", 3},
    {"merge_color", 3},
    {"draw_set_blend_mode", 1},
    {"draw_set_blend_mode_ext", 2},
    {"draw_set_colour_write_enable", 4},
    {"draw_set_color_write_enable", 4},
    {"draw_set_alpha_test", 1},
    {"draw_get_alpha_test", 0},
    {"draw_set_alpha_test_ref_value", 1},
    {"draw_get_alpha_test_ref_value", 0},
    {"draw_enable_alphablend", 1},
    {"draw_clear", 1},
    {"draw_clear_alpha", 2},
    {"draw_point", 2},
    {"draw_line", 4},
    {"draw_line_width", 5},
    {"draw_rectangle", 5},
    {"draw_roundrect", 5},
    {"draw_roundrect_ext", 7},
    {"draw_triangle", 7},
    {"draw_circle", 4},
    {"draw_ellipse", 5},
    {"draw_arrow", 5},
    {"draw_button", 5},
    {"draw_healthbar", 11},
    {"draw_path", 4},
    {"draw_point_colour", 3},
    {"draw_point_color", 3},
    {"draw_line_colour", 6},
    {"draw_line_color", 6},
    {"draw_line_width_colour", 7},
    {"draw_line_width_color", 7},
    {"draw_rectangle_colour", 9},
    {"draw_rectangle_color", 9},
    {"draw_roundrect_colour", 7},
    {"draw_roundrect_color", 7},
    {"draw_roundrect_colour_ext", 9},
    {"draw_roundrect_color_ext", 9},
    {"draw_triangle_colour", 10},
    {"draw_triangle_color", 10},
    {"draw_circle_colour", 6},
    {"draw_circle_color", 6},
    {"draw_ellipse_colour", 7},
    {"draw_ellipse_color", 7},
    {"draw_set_circle_precision", 1},
    {"draw_primitive_begin", 1},
    {"draw_primitive_begin_texture", 2},
    {"draw_primitive_end", 0},
    {"draw_vertex", 2},
    {"draw_vertex_colour", 4},
    {"draw_vertex_color", 4},
    {"draw_vertex_texture", 4},
    {"draw_vertex_texture_colour", 6},
    {"draw_vertex_texture_color", 6},
};
// Sprite and background drawing.
const Registered kSprites[] = {
    {"draw_self", 0},
    {"draw_sprite", 4},
    {"draw_sprite_ext", 9},
    {"draw_sprite_pos", 11},
    {"draw_sprite_part", 8},
    {"draw_sprite_part_ext", 12},
    {"draw_sprite_general", 16},
    {"draw_sprite_stretched", 6},
    {"draw_sprite_stretched_ext", 8},
    {"draw_sprite_tiled", 4},
    {"draw_sprite_tiled_ext", 8},
    {"draw_background", 3},
    {"draw_background_ext", 8},
    {"draw_background_part", 7},
    {"draw_background_part_ext", 11},
    {"draw_background_general", 15},
    {"draw_background_stretched", 5},
    {"draw_background_stretched_ext", 7},
    {"draw_background_tiled", 3},
    {"draw_background_tiled_ext", 7},
};
// Textures, fonts and text.
const Registered kTextures[] = {
    {"sprite_get_texture", 2},
    {"background_get_texture", 1},
    {"font_get_texture", 1},
    {"sprite_get_uvs", 2},
    {"background_get_uvs", 1},
    {"font_get_uvs", 1},
    {"texture_exists", 1},
    {"texture_get_width", 1},
    {"texture_get_height", 1},
    {"texture_preload", 1},
    {"texture_set_priority", 2},
    {"draw_texture_flush", 0},
    {"texture_set_interpolation", 1},
    {"texture_set_interpolation_ext", 2},
    {"texture_set_repeat", 1},
    {"texture_set_repeat_ext", 2},
    {"texture_set_blending", 1},
    {"shader_enable_corner_id", 1},
    {"draw_set_font", 1},
    {"draw_set_halign", 1},
    {"draw_set_valign", 1},
    {"string_width", 1},
    {"string_height", 1},
    {"string_width_ext", 3},
    {"string_height_ext", 3},
    {"draw_text", 3},
    {"draw_text_ext", 5},
    {"draw_text_transformed", 6},
    {"draw_text_ext_transformed", 8},
    {"draw_text_colour", 8},
    {"draw_text_color", 8},
    {"draw_text_ext_colour", 10},
    {"draw_text_ext_color", 10},
    {"draw_text_transformed_colour", 11},
    {"draw_text_transformed_color", 11},
    {"draw_text_ext_transformed_colour", 13},
    {"draw_text_ext_transformed_color", 13},
};
// Display, window, screen saving and pixels.
const Registered kDisplay[] = {
    {"display_get_width", 0},
    {"display_get_height", 0},
    {"display_get_colordepth", 0},
    {"display_get_frequency", 0},
    {"display_get_orientation", 0},
    {"display_set_size", 2},
    {"display_set_colordepth", 1},
    {"display_set_frequency", 1},
    {"display_set_all", 4},
    {"display_test_all", 4},
    {"display_reset", 2},
    {"display_mouse_get_x", 0},
    {"display_mouse_get_y", 0},
    {"display_mouse_set", 2},
    {"draw_enable_drawevent", 1},
    {"draw_enable_swf_aa", 1},
    {"draw_set_swf_aa_level", 1},
    {"draw_get_swf_aa_level", 0},
    {"window_set_visible", 1},
    {"window_get_visible", 0},
    {"window_set_fullscreen", 1},
    {"window_get_fullscreen", 0},
    {"window_set_showborder", 1},
    {"window_set_showicons", 1},
    {"window_set_stayontop", 1},
    {"window_set_sizeable", 1},
    {"window_get_showborder", 0},
    {"window_get_showicons", 0},
    {"window_get_stayontop", 0},
    {"window_get_sizeable", 0},
    {"window_set_caption", 1},
    {"window_get_caption", 0},
    {"window_set_cursor", 1},
    {"window_get_cursor", 0},
    {"window_set_position", 2},
    {"window_set_size", 2},
    {"window_center", 0},
    {"window_default", 0},
    {"window_get_x", 0},
    {"window_get_y", 0},
    {"window_get_width", 0},
    {"window_get_height", 0},
    {"window_mouse_set", 2},
    {"window_view_mouse_set", 3},
    {"window_views_mouse_get_x", 0},
    {"window_views_mouse_get_y", 0},
    {"window_views_mouse_set", 2},
    {"screen_save", 1},
    {"screen_save_part", 5},
};
// The window colour and rectangle, the mouse in window and view coordinates
// and the pixels on screen.
const Registered kWindowViews[] = {
    {"window_set_colour", 1},  {"window_set_color", 1},        {"window_get_colour", 0},
    {"window_get_color", 0},   {"window_set_rectangle", 4},    {"window_mouse_get_x", 0},
    {"window_mouse_get_y", 0}, {"window_view_mouse_get_x", 1}, {"window_view_mouse_get_y", 1},
    {"draw_getpixel_ext", 2},  {"draw_getpixel", 2},
};
// Surfaces.
const Registered kSurfaces[] = {
    {"surface_create", 2},
    {"surface_resize", 3},
    {"surface_exists", 1},
    {"surface_free", 1},
    {"surface_get_width", 1},
    {"surface_get_height", 1},
    {"surface_get_texture", 1},
    {"surface_set_target", 1},
    {"surface_set_target_ext", 2},
    {"surface_reset_target", 0},
    {"draw_surface", 3},
    {"draw_surface_ext", 8},
    {"draw_surface_part", 7},
    {"draw_surface_part_ext", 11},
    {"draw_surface_general", 15},
    {"draw_surface_stretched", 5},
    {"draw_surface_stretched_ext", 7},
    {"draw_surface_tiled", 3},
    {"draw_surface_tiled_ext", 7},
    {"surface_save", 2},
    {"surface_save_part", 6},
    {"surface_getpixel_ext", 3},
    {"surface_getpixel", 3},
    {"surface_copy", 4},
    {"surface_copy_part", 8},
};
// Tiles.
const Registered kTiles[] = {
    {"tile_add", 8},
    {"tile_exists", 1},
    {"tile_delete", 1},
    {"tile_get_x", 1},
    {"tile_get_y", 1},
    {"tile_get_left", 1},
    {"tile_get_top", 1},
    {"tile_get_width", 1},
    {"tile_get_height", 1},
    {"tile_get_depth", 1},
    {"tile_get_visible", 1},
    {"tile_get_xscale", 1},
    {"tile_get_yscale", 1},
    {"tile_get_blend", 1},
    {"tile_get_alpha", 1},
    {"tile_get_background", 1},
    {"tile_set_position", 3},
    {"tile_set_visible", 2},
    {"tile_set_background", 2},
    {"tile_set_region", 5},
    {"tile_set_depth", 2},
    {"tile_set_scale", 3},
    {"tile_set_blend", 2},
    {"tile_set_alpha", 2},
    {"tile_get_count", 0},
    {"tile_get_id", 1},
    {"tile_get_ids", 0},
    {"tile_get_ids_at_depth", 1},
    {"tile_find", 3},
    {"tile_delete_at", 3},
    {"tile_layer_hide", 1},
    {"tile_layer_show", 1},
    {"tile_layer_delete", 1},
    {"tile_layer_shift", 3},
    {"tile_layer_find", 3},
    {"tile_layer_delete_at", 3},
    {"tile_layer_depth", 2},
};

// Skeletons.
const Registered kSkeletons[] = {
    {"skeleton_animation_set", 1},
    {"skeleton_animation_set_ext", 2},
    {"skeleton_animation_get", 0},
    {"skeleton_animation_get_ext", 1},
    {"skeleton_animation_get_duration", 1},
    {"skeleton_animation_mix", 3},
    {"skeleton_skin_set", 1},
    {"skeleton_skin_get", 0},
    {"skeleton_attachment_set", 2},
    {"skeleton_attachment_get", 1},
    {"skeleton_attachment_create", 8},
    {"skeleton_collision_draw_set", 1},
    {"skeleton_bone_data_get", 2},
    {"skeleton_bone_data_set", 2},
    {"skeleton_bone_state_get", 2},
    {"skeleton_bone_state_set", 2},
    {"draw_skeleton", 11},
    {"draw_skeleton_time", 11},
    {"draw_skeleton_collision", 9},
};

// One table together with what the test needs to walk it. It only points at the rows and does not
// own them; the tables are constants at namespace scope, so they outlive every Group.
struct Group
{
    // Used only in failure messages, to show which table the offending row is in.
    const char* label;
    // The first row of the table. The array's length is lost in this pointer, which is why count
    // travels with it.
    const Registered* names;
    // The number of rows, and the exclusive upper limit of the index in the test's loop.
    size_t count;
    bool required; // every name must be registered
};
// Taking the array by reference lets the compiler deduce N from its type, so a row can be added to
// a table without changing a number anywhere. For kWindowViews, with its 11 rows, N is 11. A plain
// pointer would not match this parameter, so a wrong length cannot be passed by hand.
template <size_t N> Group MakeGroup(const char* label, const Registered (&names)[N], bool required)
{
    // The values fill the Group in the order its fields are declared, so reordering the fields
    // means changing this line as well.
    return {label, names, N, required};
}
} // namespace

// Registers the groups if needed, then checks every row of every table. The fixture class is not
// used because no script has to run: the lookup and the declared count are enough.
TEST(GraphicsRegistry, EveryNameWithItsArgumentCount)
{
    // Shared by the probes and the loop below. Each successful lookup overwrites it, so it is only
    // meaningful right after one.
    int id;
    // One name is probed for the whole group. The table is global and another test in the same
    // process may have filled it, in which case registering again is skipped.
    if (!Function_Find("tile_add", &id)) InitGraphicsFunctions();
    // Looked up after the graphics functions are in place, so the second group is added only if
    // the name is still missing then. The drawing table requires this name.
    if (!Function_Find("draw_enable_alphablend", &id)) InitD3DFunctions();
    // All eight groups are required, so one unregistered name fails the test. Passing false
    // instead allows a table to list names ahead of their registration. A new table has no effect
    // until it has an entry here.
    const Group groups[] = {
        MakeGroup("drawing", kDrawing, true),
        MakeGroup("sprites", kSprites, true),
        MakeGroup("textures", kTextures, true),
        MakeGroup("display", kDisplay, true),
        MakeGroup("window views", kWindowViews, true),
        MakeGroup("surfaces", kSurfaces, true),
        MakeGroup("tiles", kTiles, true),
        MakeGroup("skeletons", kSkeletons, true),
    };
    // The checks inside are EXPECT, not ASSERT, so a mismatch does not stop the loops and one run
    // lists every wrong name and count.
    for (const Group& g : groups)
        for (size_t i = 0; i < g.count; ++i)
        {
            const Registered& r = g.names[i];
            // The lookup does two jobs: it tells whether the name exists and it sets the id that
            // the count check below reads.
            if (!Function_Find(r.name, &id))
            {
                // Reached only for a name that was not found. It fails for a required group and
                // passes silently for an optional one.
                EXPECT_FALSE(g.required) << g.label << ": " << r.name << " is not registered";
                // Without a match, id does not belong to this name, so going on would compare the
                // row with some other function's count.
                continue;
            }
            // This applies to optional groups too: a name may be absent there, but once registered
            // it must have the right count. If tile_add were registered with 7 arguments, the
            // row's 8 would fail here and the message would give the table and the name.
            EXPECT_EQ(Function_GetArgCount(id), r.args) << g.label << ": " << r.name;
        }
}
