// The action library in process: the registry's names and argument counts,
// what the drawing actions hand to the drawing cores, and the particle slots.
#include "Function/Function_Action.h"
#include "Code/Code_Error.h"
#include "Code/Code_Function.h"
#include "Object/Object_Event.h"
#include "Object/Object_Instance.h"
#include "Object/Object_Sprite.h"
#include "Particle/Particle.h"
#include "Room/Room_RunState.h"
#include "Run/Run_Window.h"
#include "Option/Option_Main.h"
#include "support/Support_QuietErrors.h"
#include "support/Support_Game.h"

#include <gtest/gtest.h>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace
{
// Calls script actions by their registered names and checks what they pass on or leave behind.
// Call resolves a name through Routine, packs plain numbers into SValue arguments and invokes the
// routine directly, with no script involved. The drawing tests put their own lambdas into
// g_ActionDraw and read back what those lambdas recorded, while the other tests read run state,
// options and particle slots. These are process-wide globals, so the fixture restores the drawing
// hooks, and a test that changes lives, a sprite slot or the cursor option puts it back itself.
struct NameCount
{
    const char* name;
    int count;
};

// Every action name with the argument count it is registered with.
const NameCount kActions[] = {
    {"action_set_relative", 1},
    {"action_move", 2},
    {"action_set_motion", 2},
    {"action_move_point", 3},
    {"action_set_hspeed", 1},
    {"action_set_vspeed", 1},
    {"action_set_gravity", 2},
    {"action_reverse_xdir", 0},
    {"action_reverse_ydir", 0},
    {"action_set_friction", 1},
    {"action_move_to", 2},
    {"action_move_start", 0},
    {"action_move_random", 2},
    {"action_snap", 2},
    {"action_wrap", 1},
    {"action_move_contact", 3},
    {"action_bounce", 2},
    {"action_path", 4},
    {"action_path_end", 0},
    {"action_path_position", 1},
    {"action_path_speed", 1},
    {"action_linear_step", 4},
    {"action_potential_step", 4},
    {"action_path_old", 3},
    {"action_create_object", 3},
    {"action_create_object_motion", 5},
    {"action_create_object_random", 6},
    {"action_change_object", 2},
    {"action_kill_object", 0},
    {"action_kill_position", 2},
    {"action_set_sprite", 2},
    {"action_sprite_set", 3},
    {"action_sprite_transform", 4},
    {"action_sprite_color", 2},
    {"action_sprite_colour", 2},
    {"action_sound", 2},
    {"action_end_sound", 1},
    {"action_if_sound", 1},
    {"action_previous_room", 1},
    {"action_next_room", 1},
    {"action_current_room", 1},
    {"action_another_room", 2},
    {"action_if_previous_room", 0},
    {"action_if_next_room", 0},
    {"action_set_alarm", 2},
    {"action_sleep", 2},
    {"action_set_timeline", 2},
    {"action_set_timeline_position", 1},
    {"action_set_timeline_speed", 1},
    {"action_timeline_set", 4},
    {"action_timeline_start", 0},
    {"action_timeline_pause", 0},
    {"action_timeline_stop", 0},
    {"action_message", 1},
    {"action_show_info", 0},
    {"action_show_video", 3},
    {"action_end_game", 0},
    {"action_restart_game", 0},
    {"action_save_game", 1},
    {"action_load_game", 1},
    {"action_replace_sprite", 3},
    {"action_replace_sound", 2},
    {"action_replace_background", 2},
    {"action_if", 1},
    {"action_if_empty", 3},
    {"action_if_collision", 3},
    {"action_if_object", 3},
    {"action_if_number", 3},
    {"action_if_dice", 1},
    {"action_if_question", 1},
    {"action_if_mouse", 1},
    {"action_if_aligned", 2},
    {"action_if_variable", 3},
    {"action_execute_script", 6},
    {"action_inherited", 0},
    {"action_set_score", 1},
    {"action_if_score", 2},
    {"action_draw_score", 3},
    {"action_highscore_show", 11},
    {"action_highscore_clear", 0},
    {"action_highscore", 0},
    {"action_set_life", 1},
    {"action_if_life", 2},
    {"action_draw_life", 3},
    {"action_draw_life_images", 3},
    {"action_set_health", 1},
    {"action_if_health", 2},
    {"action_draw_health", 6},
    {"action_set_caption", 6},
    {"action_draw_sprite", 4},
    {"action_draw_background", 4},
    {"action_draw_variable", 3},
    {"action_draw_text", 3},
    {"action_draw_text_transformed", 6},
    {"action_draw_rectangle", 5},
    {"action_draw_gradient_hor", 6},
    {"action_draw_gradient_vert", 6},
    {"action_draw_ellipse", 5},
    {"action_draw_ellipse_gradient", 6},
    {"action_draw_line", 4},
    {"action_draw_arrow", 5},
    {"action_color", 1},
    {"action_colour", 1},
    {"action_font", 2},
    {"action_fullscreen", 1},
    {"action_snapshot", 1},
    {"action_effect", 6},
    {"action_draw_font", 1},
    {"action_draw_font_old", 6},
    {"action_fill_color", 1},
    {"action_fill_colour", 1},
    {"action_line_color", 1},
    {"action_line_colour", 1},
    {"action_partsyst_create", 1},
    {"action_partsyst_destroy", 0},
    {"action_partsyst_clear", 0},
    {"action_parttype_create_old", 6},
    {"action_parttype_create", 6},
    {"action_parttype_color", 6},
    {"action_parttype_colour", 6},
    {"action_parttype_life", 3},
    {"action_parttype_speed", 6},
    {"action_parttype_gravity", 3},
    {"action_parttype_secondary", 5},
    {"action_partemit_create", 6},
    {"action_partemit_destroy", 1},
    {"action_partemit_burst", 3},
    {"action_partemit_stream", 3},
    {"action_cd_play", 2},
    {"action_cd_stop", 0},
    {"action_cd_pause", 0},
    {"action_cd_resume", 0},
    {"action_cd_present", 0},
    {"action_cd_playing", 0},
    {"action_set_cursor", 2},
    {"action_webpage", 1},
};

// Resolves in two steps, name to id and then id to routine, and gives null for a name that is not
// registered. The name and count that Function_GetInfo also fills in are dropped here.
TRoutine Routine(const char* name)
{
    int id = -1;
    if (!Function_Find(name, &id)) return nullptr;
    const char* found;
    TRoutine routine = nullptr;
    int count;
    Function_GetInfo(id, &found, &routine, &count);
    return routine;
}

// Calls an action with real arguments for self (null: none); returns the result as a real.
double Call(const char* name, std::vector<double> numbers, CInstance* self = nullptr)
{
    TRoutine routine = Routine(name);
    // EXPECT is used because an ASSERT macro returns without a value and so cannot stand in a
    // function returning double. The plain check below does the early exit, with -1 as the result.
    EXPECT_NE(routine, nullptr) << name;
    if (routine == nullptr) return -1;
    // An empty list gives an argument count of 0, which is how the actions without parameters are
    // called.
    std::vector<SValue> args(numbers.size());
    for (size_t i = 0; i < numbers.size(); ++i)
        Value_SetReal(&args[i], numbers[i]);
    SValue result;
    // Starting from a real 0 gives an action that never writes its result a defined value to read
    // back.
    Value_SetReal(&result, 0.0);
    // The same instance is passed for both instance parameters, so an action run through here
    // cannot tell the two apart.
    routine(&result, self, self, static_cast<int>(args.size()), args.data());
    // The number is copied out before the result value is released.
    double value = result.val;
    Value_Free(&result);
    return value;
}

// Saves the whole hook table before each test and writes it back afterwards, so a test may replace
// any entry without undoing it. A lambda left in the table would go on recording into this file's
// variables during later tests.
class ActionTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        zktest::EnsureRunnerNames();
        m_draw = g_ActionDraw;
    }
    void TearDown() override { g_ActionDraw = m_draw; }
    static std::string Reported() { return zktest::TakeReported(); }
    zktest::QuietErrors m_quiet;
    ActionDrawHooks m_draw;
};

// What the fake drawing cores were handed.
struct Drawn
{
    // Only the values that differ between calls are kept. Scale, angle, blend and alpha must be
    // the same for each image and are checked inside the hook itself.
    int sprite, frame;
    float x, y;
};
// Hook calls append to this list, so a test has to clear it before counting the draws of its next
// step.
std::vector<Drawn> g_drawn;
// Entries 0 to 3 hold the back, low, middle and high colours, and entry 4 holds the direction.
uint32_t g_bar[5];
bool g_barBack;
} // namespace

// Compares the table and the registry in both directions. The first loop finds actions that are
// missing or have another argument count; the second pass finds registered actions that the table
// lacks and names registered twice.
TEST_F(ActionTest, RegistryHoldsEveryActionOnceWithItsArgumentCount)
{
    // The same figure is expected of the registry below. If a 137th action were registered, each
    // table lookup would still succeed and only the later size check would fail, so a new action
    // needs a table row and both figures raised.
    ASSERT_EQ(sizeof kActions / sizeof kActions[0], 136u);
    for (const NameCount& a : kActions)
    {
        int id = -1;
        // Stops the test at an unknown name, because id would still be -1 in the argument count
        // query.
        ASSERT_TRUE(Function_Find(a.name, &id)) << a.name;
        EXPECT_EQ(Function_GetArgCount(id), a.count) << a.name;
    }
    std::map<std::string, int> registered;
    // Seven characters is the length of the prefix "action_", so other functions in the registry
    // are not counted.
    for (int i = 0; i < g_FunctionCount; ++i)
        if (std::strncmp(g_Functions[i].name, "action_", 7) == 0) ++registered[g_Functions[i].name];
    EXPECT_EQ(registered.size(), 136u);
    for (const auto& [name, times] : registered)
        EXPECT_EQ(times, 1) << name;
}

// Covers three lives, no lives and a missing sprite for the life images, then uses the same hook
// and sprite for action_draw_sprite. The steps depend on their order, since each count relies on
// what the list held before.
TEST_F(ActionTest, LifeImagesDrawFrameZeroOncePerLifeSideBySide)
{
    g_drawn.clear();
    g_ActionDraw.sprite = [](int sprite, int frame, float x, float y, float xs, float ys, float angle,
                             uint32_t blend, float alpha)
    {
        EXPECT_EQ(xs, 1.0f);
        EXPECT_EQ(ys, 1.0f);
        EXPECT_EQ(angle, 0.0f);
        EXPECT_EQ(blend, 0xFFFFFFu);
        EXPECT_EQ(alpha, 1.0f);
        g_drawn.push_back({sprite, frame, x, y});
    };
    CSprite sprite;
    // The width is the distance between images: from x = 10 the three lives land at 10, 26 and 42.
    // The height differs from it so that a step taken from the wrong dimension would show.
    sprite.m_width = 16;
    sprite.m_height = 8;
    Sprite_Set(7, &sprite);
    const int lives = g_RunState.lives;
    g_RunState.lives = 3;
    Call("action_draw_life_images", {10, 20, 7});
    ASSERT_EQ(g_drawn.size(), 3u);
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_EQ(g_drawn[i].sprite, 7);
        EXPECT_EQ(g_drawn[i].frame, 0);
        EXPECT_EQ(g_drawn[i].x, 10.0f + 16.0f * i);
        EXPECT_EQ(g_drawn[i].y, 20.0f);
    }
    g_drawn.clear();
    g_RunState.lives = 0;
    Call("action_draw_life_images", {10, 20, 7});
    g_RunState.lives = 2;
    Call("action_draw_life_images", {10, 20, 8}); // no such sprite: nothing, silently
    // One check covers both calls above, the one with no lives and the one with lives but an empty
    // sprite slot.
    EXPECT_TRUE(g_drawn.empty());
    EXPECT_EQ(Reported(), "");

    // A missing sprite for action_draw_sprite is reported; a subimage is floored.
    Call("action_draw_sprite", {8, 0, 0, 0});
    EXPECT_NE(Reported().find("Trying to draw a non-existing sprite."), std::string::npos);
    Call("action_draw_sprite", {7, 1, 2, 2.7});
    // The list was still empty before this call, because the draw with the missing sprite never
    // reached the hook. The single entry therefore belongs to the valid sprite.
    ASSERT_EQ(g_drawn.size(), 1u);
    EXPECT_EQ(g_drawn[0].frame, 2);
    g_RunState.lives = lives;
    // The slot was given the address of a local object, so it is emptied before that object goes
    // out of scope.
    Sprite_Set(7, nullptr);
}

// Checks how corner coordinates are offset by the instance position and which corner gets which of
// the two gradient colours.
TEST_F(ActionTest, ShapesTakeRelativeCornersAndGradientCorners)
{
    // Static locals can be used in a lambda without being captured, and a lambda with no captures
    // still converts to a plain function pointer.
    static std::vector<float> seen;
    static uint32_t corners[4];
    g_ActionDraw.rectangleColour = [](float x1, float y1, float x2, float y2, uint32_t c1, uint32_t c2,
                                      uint32_t c3, uint32_t c4, bool outline)
    {
        seen = {x1, y1, x2, y2};
        corners[0] = c1, corners[1] = c2, corners[2] = c3, corners[3] = c4;
        EXPECT_FALSE(outline);
    };
    g_ActionDraw.arrow = [](float x1, float y1, float x2, float y2, float size) {
        seen = {x1, y1, x2, y2, size};
    };
    CInstance self(100, 50, 100001, -1, false);
    // The flag is a global read by the actions, not an argument. With the instance at (100, 50),
    // the corner (1, 2) becomes (101, 52) and (3, 4) becomes (103, 54).
    ActionRelativeFlag = true;
    Call("action_draw_gradient_hor", {1, 2, 3, 4, 0xFF, 0xFF00}, &self);
    EXPECT_EQ(seen, (std::vector<float>{101, 52, 103, 54}));
    // Corners run round the rectangle from (x1, y1). The horizontal gradient gives the first
    // colour to corners 0 and 3, the left side; the vertical one gives it to corners 0 and 1, the
    // top side.
    EXPECT_EQ(corners[0], 0xFFu);
    EXPECT_EQ(corners[1], 0xFF00u);
    EXPECT_EQ(corners[2], 0xFF00u);
    EXPECT_EQ(corners[3], 0xFFu);
    Call("action_draw_gradient_vert", {1, 2, 3, 4, 0xFF, 0xFF00}, &self);
    EXPECT_EQ(corners[0], 0xFFu);
    EXPECT_EQ(corners[1], 0xFFu);
    EXPECT_EQ(corners[2], 0xFF00u);
    EXPECT_EQ(corners[3], 0xFF00u);
    Call("action_draw_arrow", {1, 2, 3, 4, 12}, &self); // the tip size is never relative
    EXPECT_EQ(seen, (std::vector<float>{101, 52, 103, 54, 12}));
    // The same call with the same instance must now pass its coordinates through unchanged.
    // Clearing the flag also keeps later tests from drawing relative to an instance.
    ActionRelativeFlag = false;
    Call("action_draw_arrow", {1, 2, 3, 4, 12}, &self);
    EXPECT_EQ(seen, (std::vector<float>{1, 2, 3, 4, 12}));
}

// Maps the colour codes of the action to the four colours handed to the bar. Code 0 for the back
// hides the background, and codes 0 and 1 for the bar choose three different colours for low,
// middle and high.
TEST_F(ActionTest, HealthBarColourCodes)
{
    g_ActionDraw.healthbar = [](float, float, float, float, float, uint32_t back, uint32_t low, uint32_t mid,
                                uint32_t high, int direction, bool showBack, bool border)
    {
        g_bar[0] = back, g_bar[1] = low, g_bar[2] = mid, g_bar[3] = high;
        g_bar[4] = static_cast<uint32_t>(direction);
        g_barBack = showBack;
        EXPECT_TRUE(border);
    };
    struct Case
    {
        // For a single colour, the bar code is one higher than the back code: back 16 and bar 17
        // both give 0xFFFF00, and back 5 and bar 6 both give 0x80. Back 17 and bar 18 give 0, yet
        // the background is still shown.
        double back, bar;
        uint32_t expected[4];
        bool showBack;
    } cases[] = {
        {0, 1, {0, 0, 0x808080, 0xFFFFFF}, false},
        {2, 0, {0x808080, 0xFF, 0xFFFF, 0xFF00}, true},
        {16, 17, {0xFFFF00, 0xFFFF00, 0xFFFF00, 0xFFFF00}, true},
        {5, 6, {0x80, 0x80, 0x80, 0x80}, true},
        {17, 18, {0, 0, 0, 0}, true},
    };
    for (const Case& c : cases)
    {
        Call("action_draw_health", {0, 0, 100, 10, c.back, c.bar});
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(g_bar[i], c.expected[i]) << c.back << " " << c.bar << " " << i;
        EXPECT_EQ(g_bar[4], 0u);
        EXPECT_EQ(g_barBack, c.showBack);
    }
}

TEST_F(ActionTest, QuestionsOfDiceAndCd)
{
    // The outcome of a die is random, so one success would prove little. With one side or less the
    // answer must be yes on each of the twenty rounds.
    for (int i = 0; i < 20; ++i)
    {
        EXPECT_EQ(Call("action_if_dice", {1}), 1.0);
        EXPECT_EQ(Call("action_if_dice", {0.5}), 1.0);
    }
    // No drive: nothing present, nothing playing.
    EXPECT_EQ(Call("action_cd_present", {}), 0.0);
    EXPECT_EQ(Call("action_cd_playing", {}), 0.0);
}

// The second argument acts as a switch with its threshold at 0.5: 0.4 hides the system cursor and
// 0.5 already shows it. The window cursor follows, with -1 for hidden and 0 for shown.
TEST_F(ActionTest, CursorActionSetsSpriteAndSystemCursor)
{
    const bool shown = g_GameOptions.showCursor;
    Call("action_set_cursor", {3, 0.4});
    EXPECT_EQ(g_RunState.cursorSprite, 3);
    EXPECT_FALSE(g_GameOptions.showCursor);
    EXPECT_EQ(Window_GetCursor(), -1);
    Call("action_set_cursor", {-1, 0.5});
    EXPECT_TRUE(g_GameOptions.showCursor);
    EXPECT_EQ(Window_GetCursor(), 0);
    g_GameOptions.showCursor = shown;
}

TEST_F(ActionTest, ParticleSlotsFillOnFirstUseAndAreForgottenOnCreate)
{
    // The destroy runs while the slot record may still hold a system from an earlier action, and
    // only then is the record reset.
    Call("action_partsyst_destroy", {});
    g_ActionParticles.Reset();
    // A type action before any system makes the system and the slot's type.
    Call("action_parttype_life", {2, 10, 20});
    // A copy is kept because the record goes back to -1 on destroy, and the last check still needs
    // the old id.
    const int system = g_ActionParticles.system;
    ASSERT_GE(system, 0);
    EXPECT_TRUE(ParticleSystem_Exists(system));
    // Slot numbers and particle ids are separate: the action is given slot 2, and the slot stores
    // the id of the type made for it.
    const int type = g_ActionParticles.types[2];
    ASSERT_GE(type, 0);
    EXPECT_EQ(ParticleType_Get(type)->lifeMin, 10);
    EXPECT_EQ(ParticleType_Get(type)->lifeMax, 20);

    Call("action_partemit_create", {0, 0, 10, 20, 10, 20});
    ASSERT_GE(g_ActionParticles.emitters[0], 0);
    Call("action_partemit_burst", {0, 2, 5});
    EXPECT_EQ(Reported(), "");
    // The burst names emitter slot 0, type slot 2 and a number of 5, so exactly five particles
    // must exist in a system that held none.
    EXPECT_EQ(Particles_Count(system), 5);

    // Creating again keeps the system, clears it and forgets every slot.
    Call("action_partsyst_create", {-3});
    EXPECT_EQ(g_ActionParticles.system, system);
    EXPECT_EQ(Particles_Count(system), 0);
    for (int i = 0; i < 16; ++i)
    {
        EXPECT_EQ(g_ActionParticles.types[i], -1);
        EXPECT_EQ(g_ActionParticles.emitters[i], -1);
    }
    // The same burst worked before the slots were forgotten. An emitter, unlike a type, is not
    // made on first use, so the action reports an error.
    Call("action_partemit_burst", {0, 2, 5});
    EXPECT_NE(Reported().find("The particle emitter must first be created."), std::string::npos);
    Call("action_partemit_create", {0, 0, 10, 20, 10, 20});
    Call("action_partemit_destroy", {0});
    EXPECT_EQ(g_ActionParticles.emitters[0], -1);
    Call("action_partemit_stream", {0, 2, 5});
    EXPECT_NE(Reported().find("The particle emitter must first be created."), std::string::npos);
    Call("action_parttype_life", {2, 1, 2});
    EXPECT_NE(g_ActionParticles.types[2], type); // a new type for the forgotten slot

    // Slots outside 0..15 are left alone.
    Call("action_parttype_life", {16, 1, 2});
    // Together with 16 above, this tries the first number past each end of the slot range.
    Call("action_partemit_create", {-1, 0, 0, 0, 0, 0});
    Call("action_partsyst_destroy", {});
    EXPECT_EQ(g_ActionParticles.system, -1);
    EXPECT_FALSE(ParticleSystem_Exists(system));
}
