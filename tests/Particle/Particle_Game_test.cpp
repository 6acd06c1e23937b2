// The particle and effect functions from scripts, through the real runner.
#include "Code/Code_Function.h"
#include "Physics/Physics_Services.h"
#include "support/Support_Game.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

using namespace zktest;

// Runs one script in a real game and compares everything it prints. Calls with ids that name
// nothing are mixed in between valid ones, so the clean exit and the later output also show that
// such calls do not stop the script.
TEST(ParticleGame, ScriptsDriveTypesSystemsEmittersAndEffects)
{
    ObjectSource o;
    o.name = "obj_probe";
    // The first count is the burst of 12. The single update adds 3 from the stream, and as the
    // shortest life is 10 steps no particle has died by then, which gives 15.
    o.events.push_back(
        {0, 0,
         "var t, s, e; t = part_type_create(); s = part_system_create();"
         "part_type_life(t, 10.5, 20.5);" // ties to even: 10 and 20
         "part_type_sprite(t, -1, 0.5, 0.49, 1);"
         "e = part_emitter_create(s);"
         "part_emitter_region(s, e, 0, 100, 0, 100, ps_shape_rectangle, ps_distr_gaussian);"
         "part_emitter_burst(s, e, t, 12);"
         "show_debug_message(part_particles_count(s));"
         "part_emitter_stream(s, e, t, 3); part_system_automatic_update(s, 0);"
         "part_system_update(s);"
         "show_debug_message(part_particles_count(s));"
         "show_debug_message(part_emitter_exists(s, e)); show_debug_message(part_emitter_exists(s, e + 1));"
         "show_debug_message(part_attractor_create(s + 5));"
         "part_particles_create(s, 0, 0, t + 40, 5);"
         "part_type_size(-3, 1, 1, 1, 1); part_system_depth(99, 1); part_changer_kind(s, 7, 1);"
         "effect_create_above(12, 0, 0, 0, c_white);"
         "show_debug_message(part_type_create());"
         "effect_create_below(ef_explosion, 50, 50, 1, c_red);"
         "part_type_destroy(t); show_debug_message(part_type_exists(t));"
         "part_system_destroy(s); show_debug_message(part_system_exists(s));"
         "show_debug_message(part_particles_count(s));"
         "game_end();"});
    RunResult r = RunGame(BuildGameOrFail(OneRoomGame({o})));
    ExpectCleanExit(r);
    // One line for each show_debug_message, in script order: the counts 12 and 15, the emitter
    // that exists and the one that does not, -1 for an attractor in a system that does not exist,
    // 36 as the next type's id, then 0 for the destroyed type, the destroyed system and its
    // particle count.
    EXPECT_EQ(r.output, "12\n15\n1\n0\n-1\n36\n0\n0\n0\n");
    // The message for the unknown type goes to the console and not to the script's output, so it
    // is looked for separately.
    EXPECT_NE(r.console.find("part_particles_create :: particle type does not exist!"), std::string::npos)
        << r.console;
}

TEST(ParticleGame, EveryFunctionIsRegisteredWithItsArgumentCount)
{
    int id = 0;
    // The function table is shared by the whole process and another test may have filled it
    // already. Registering again could add entries twice and upset the count at the end.
    if (!Function_Find("part_type_create", &id)) InitParticleFunctions();
    // Both spellings, color and colour, have rows of their own, because each is a separate entry
    // in the function table.
    const std::vector<std::pair<const char*, int>> expected = {
        {"part_type_create", 0}, {"part_type_destroy", 1}, {"part_type_exists", 1}, {"part_type_clear", 1},
        {"part_type_shape", 2}, {"part_type_sprite", 5}, {"part_type_size", 5}, {"part_type_scale", 3},
        {"part_type_life", 3}, {"part_type_step", 3}, {"part_type_death", 3}, {"part_type_speed", 5},
        {"part_type_direction", 5}, {"part_type_orientation", 6}, {"part_type_gravity", 3},
        {"part_type_color_mix", 3}, {"part_type_color_rgb", 7}, {"part_type_color_hsv", 7},
        {"part_type_color1", 2}, {"part_type_color2", 3}, {"part_type_color3", 4}, {"part_type_color", 4},
        {"part_type_colour_mix", 3}, {"part_type_colour_rgb", 7}, {"part_type_colour_hsv", 7},
        {"part_type_colour1", 2}, {"part_type_colour2", 3}, {"part_type_colour3", 4}, {"part_type_colour", 4},
        {"part_type_alpha1", 2}, {"part_type_alpha2", 3}, {"part_type_alpha3", 4}, {"part_type_alpha", 4},
        {"part_type_blend", 2}, {"part_system_create", 0}, {"part_system_destroy", 1},
        {"part_system_exists", 1}, {"part_system_clear", 1}, {"part_system_draw_order", 2},
        {"part_system_depth", 2}, {"part_system_position", 3}, {"part_system_automatic_update", 2},
        {"part_system_automatic_draw", 2}, {"part_system_update", 1}, {"part_system_drawit", 1},
        {"part_particles_create", 5}, {"part_particles_create_color", 6}, {"part_particles_create_colour", 6},
        {"part_particles_clear", 1}, {"part_particles_count", 1}, {"part_emitter_create", 1},
        {"part_emitter_destroy", 2}, {"part_emitter_destroy_all", 1}, {"part_emitter_exists", 2},
        {"part_emitter_clear", 2}, {"part_emitter_region", 8}, {"part_emitter_burst", 4},
        {"part_emitter_stream", 4}, {"part_attractor_create", 1}, {"part_attractor_destroy", 2},
        {"part_attractor_destroy_all", 1}, {"part_attractor_exists", 2}, {"part_attractor_clear", 2},
        {"part_attractor_position", 4}, {"part_attractor_force", 6}, {"part_destroyer_create", 1},
        {"part_destroyer_destroy", 2}, {"part_destroyer_destroy_all", 1}, {"part_destroyer_exists", 2},
        {"part_destroyer_clear", 2}, {"part_destroyer_region", 7}, {"part_deflector_create", 1},
        {"part_deflector_destroy", 2}, {"part_deflector_destroy_all", 1}, {"part_deflector_exists", 2},
        {"part_deflector_clear", 2}, {"part_deflector_region", 6}, {"part_deflector_kind", 3},
        {"part_deflector_friction", 3}, {"part_changer_create", 1}, {"part_changer_destroy", 2},
        {"part_changer_destroy_all", 1}, {"part_changer_exists", 2}, {"part_changer_clear", 2},
        {"part_changer_region", 7}, {"part_changer_kind", 3}, {"part_changer_types", 4},
        {"effect_create_above", 5}, {"effect_create_below", 5}, {"effect_clear", 0},
    };
    for (const auto& [name, count] : expected)
    {
        SCOPED_TRACE(name);
        // Stops at a missing name, since id would still hold the previous function and the next
        // line would check the wrong entry.
        ASSERT_TRUE(Function_Find(name, &id));
        EXPECT_EQ(Function_GetArgCount(id), count);
    }
    // part_type_color and part_type_colour3 are one function.
    int a = 0, b = 0;
    TRoutine ra = nullptr, rb = nullptr;
    const char* name = nullptr;
    int count = 0;
    ASSERT_TRUE(Function_Find("part_type_color", &a) && Function_Find("part_type_colour3", &b));
    // Only the routine pointers matter here; name and count are overwritten by the second call and
    // not used.
    Function_GetInfo(a, &name, &ra, &count);
    Function_GetInfo(b, &name, &rb, &count);
    EXPECT_EQ(ra, rb);
    // The loop above finds names missing from the table of functions. This count finds the
    // opposite, a part_ or effect_ function that was registered but is not in the expected list.
    int names = 0;
    for (int i = 0; i < g_FunctionCount; ++i)
    {
        std::string n = g_Functions[i].name;
        // rfind with position 0 can match only at the start, so this is a prefix test and a name
        // with part_ further in is not counted.
        if (n.rfind("part_", 0) == 0 || n.rfind("effect_", 0) == 0) ++names;
    }
    EXPECT_EQ(names, (int)expected.size());
}
