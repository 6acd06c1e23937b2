// The Game.. group: every name with its argument count, and the geometry
// tests that need no instance.
#include "Function_Fixture.h"

#include <string>
#include <utility>
#include <vector>

namespace
{
// Checks the registered names and argument counts of the movement, collision, instance and room
// functions, and runs short script programs whose numeric answers are known. Programs that should
// answer normally go through Number; those expected to report an error go through
// m_world.RunNumber and are followed by a look at Reported. The fixture registers the function
// group before a test if it is not there yet, since both the lookups and the scripts depend on it.
class GameGroup : public FunctionTest
{
  protected:
    void SetUp() override
    {
        FunctionTest::SetUp();
        int id;
        // One name stands for the whole group: if it is found, the group is taken as registered
        // and is not registered a second time.
        if (!Function_Find("point_in_triangle", &id)) InitMotionFunctions();
    }
};
} // namespace

// Looks only from the list to the registry, so a function registered without a row here goes
// unnoticed by this test.
TEST_F(GameGroup, EveryNameWithItsArgumentCount)
{
    const std::vector<std::pair<const char*, int>> names = {
        {"motion_set", 2},
        {"motion_add", 2},
        {"move_towards_point", 3},
        {"move_random", 2},
        {"move_snap", 2},
        {"move_wrap", 3},
        {"move_contact", 1},
        {"move_contact_solid", 2},
        {"move_contact_all", 2},
        {"move_outside_solid", 2},
        {"move_outside_all", 2},
        {"move_bounce", 1},
        {"move_bounce_solid", 1},
        {"move_bounce_all", 1},
        {"path_start", 4},
        {"path_end", 0},
        {"mp_linear_step", 4},
        {"mp_linear_step_object", 4},
        {"mp_potential_step", 4},
        {"mp_potential_step_object", 4},
        {"mp_potential_settings", 4},
        {"mp_linear_path", 5},
        {"mp_linear_path_object", 5},
        {"mp_potential_path", 6},
        {"mp_potential_path_object", 6},
        {"mp_grid_create", 6},
        {"mp_grid_destroy", 1},
        {"mp_grid_clear_all", 1},
        {"mp_grid_clear_cell", 3},
        {"mp_grid_clear_rectangle", 5},
        {"mp_grid_add_cell", 3},
        {"mp_grid_get_cell", 3},
        {"mp_grid_add_rectangle", 5},
        {"mp_grid_add_instances", 3},
        {"mp_grid_path", 7},
        {"mp_grid_draw", 1},
        {"mp_grid_to_ds_grid", 2},
        {"place_free", 2},
        {"place_empty", 2},
        {"place_meeting", 3},
        {"place_snapped", 2},
        {"position_empty", 2},
        {"position_meeting", 3},
        {"collision_point", 5},
        {"collision_rectangle", 7},
        {"collision_ellipse", 7},
        {"collision_circle", 6},
        {"collision_line", 7},
        {"distance_to_point", 2},
        {"distance_to_object", 1},
        {"point_in_rectangle", 6},
        {"point_in_triangle", 8},
        {"point_in_circle", 5},
        {"rectangle_in_rectangle", 8},
        {"rectangle_in_triangle", 10},
        {"rectangle_in_circle", 7},
        {"instance_create", 3},
        {"instance_copy", 1},
        {"instance_destroy", 0},
        {"instance_change", 2},
        {"instance_sprite", 1},
        {"instance_exists", 1},
        {"instance_number", 1},
        {"instance_find", 2},
        {"instance_position", 3},
        {"instance_place", 3},
        {"instance_nearest", 3},
        {"instance_furthest", 3},
        {"position_destroy", 2},
        {"position_change", 4},
        {"instance_deactivate_all", 1},
        {"instance_deactivate_object", 1},
        {"instance_deactivate_region", 6},
        {"instance_activate_all", 0},
        {"instance_activate_object", 1},
        {"instance_activate_region", 5},
        {"room_goto", 1},
        {"room_goto_previous", 0},
        {"room_goto_next", 0},
        {"room_restart", 0},
        {"room_previous", 1},
        {"room_next", 1},
        {"game_end", 0},
        {"game_restart", 0},
        {"game_save", 1},
        {"game_load", 1},
        {"game_save_buffer", 1},
        {"game_load_buffer", 1},
        {"transition_define", 2},
        {"transition_exists", 1},
        {"sleep", 1},
    };
    // Guards the list itself, so a row lost in an edit fails here instead of quietly reducing what
    // is checked.
    EXPECT_EQ(names.size(), 91u);
    for (const auto& [name, count] : names)
    {
        int id = -1;
        ASSERT_TRUE(Function_Find(name, &id)) << name;
        EXPECT_EQ(Function_GetArgCount(id), count) << name;
    }
}

TEST_F(GameGroup, GeometryTests)
{
    // The rectangle tests answer 0, 1 or 2, for outside, wholly inside and partly inside. A first
    // rectangle that encloses the second also answers 0, as 0..20 around 5..8 does. Limits count
    // as inside for circles: (3, 4) lies exactly 5 from the centre, while (3, 4.1) gives 25.81
    // against 25. The last circle is centred 2 beyond the edge at x = 10 with radius 3, so it
    // overlaps.
    const std::vector<std::pair<const char*, double>> cases = {
        {"point_in_rectangle(10, 10, 0, 0, 10, 10)", 1},
        {"point_in_rectangle(5, 5, 10, 0, 0, 10)", 0}, // corners are not reordered
        {"point_in_triangle(0, 0, 0, 0, 10, 0, 0, 10)", 1},
        {"point_in_triangle(0, 10, 0, 0, 10, 0, 0, 10)", 0}, // the third vertex: u + v = 1
        {"point_in_triangle(2, 2, 0, 0, 10, 0, 0, 10)", 1},
        {"point_in_triangle(1, 1, 0, 0, 5, 5, 10, 10)", 0}, // degenerate
        {"point_in_circle(3, 4, 0, 0, 5)", 1},
        {"point_in_circle(3, 4.1, 0, 0, 5)", 0},
        {"rectangle_in_rectangle(0, 0, 10, 10, 0, 0, 10, 10)", 1},
        {"rectangle_in_rectangle(0, 0, 20, 20, 5, 5, 8, 8)", 0},
        {"rectangle_in_rectangle(5, 5, 20, 20, 0, 0, 10, 10)", 2},
        {"rectangle_in_triangle(1, 1, 2, 2, 0, 0, 10, 0, 0, 10)", 1},
        {"rectangle_in_triangle(1, 1, 9, 9, 0, 0, 10, 0, 0, 10)", 2},
        {"rectangle_in_circle(0, 0, 10, 10, 5, 5, 100)", 1},
        {"rectangle_in_circle(0, 0, 10, 10, 50, 50, 10)", 0},
        {"rectangle_in_circle(0, 0, 10, 10, 12, 5, 3)", 2},
    };
    for (const auto& [source, expect] : cases)
        EXPECT_EQ(Number(std::string("return ") + source + ";"), expect) << source;
}

// Passes ids that do not exist and sizes that are too large, and pins the answer or the report
// each gives.
TEST_F(GameGroup, BadGridsAndPathsAnswerWithoutHarm)
{
    EXPECT_EQ(Number("return mp_grid_get_cell(99, 0, 0);"), -1);
    // The grid would need ten thousand million cells, more than a 32-bit integer can count, so -1
    // comes back in place of an id.
    EXPECT_EQ(Number("return mp_grid_create(0, 0, 100000, 100000, 1, 1);"), -1);
    // Neither grid 99 nor path 12345 exists. The report is about the path, and the function still
    // answers 0.
    EXPECT_EQ(m_world.RunNumber("return mp_grid_path(99, 12345, 0, 0, 10, 10, true);"), 0);
    EXPECT_NE(Reported().find("Trying to assign to a non-existing path."), std::string::npos);
    // The id is kept as a double, so std::to_string writes it with decimals, and the scripts below
    // read it as a real number.
    const double g = Number("return mp_grid_create(0, 0, 2, 2, 16, 16);");
    m_world.RunNumber("return mp_grid_to_ds_grid(" + std::to_string(g) + ", 777);");
    EXPECT_NE(Reported().find("Invalid source or destination grid"), std::string::npos);
    Number("return mp_grid_destroy(" + std::to_string(g) + ");");
    // A destroyed grid answers like one that never existed, with the same -1 as grid 99 above.
    EXPECT_EQ(Number("return mp_grid_get_cell(" + std::to_string(g) + ", 0, 0);"), -1);
    // The factor 2 separates the two answers in one number: 1 means only 21 exists, 2 would mean
    // only 22, and 3 both.
    EXPECT_EQ(Number("return transition_exists(21) + transition_exists(22) * 2;"), 1);
    // Each call contributes -1, one for an index below the rooms and one for an index beyond them.
    EXPECT_EQ(Number("return room_previous(-5) + room_next(12345);"), -2);
}
