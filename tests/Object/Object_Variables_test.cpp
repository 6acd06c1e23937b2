// The built-in variables: the registry's ids and read-only marks, and the
// instance group's getters and setters (conversions, clamped indices,
// derived values, pending depth changes, physics).
#include "Object/Object_Class.h"
#include "Object/Object_Instance.h"
#include "Object/Object_Physics.h"
#include "Physics/Physics_World.h"
#include "Room/Room_Class.h"
#include "Run/Run_Variables.h"
#include "Run/Run_Mainloop.h"
#include "Object/Object_Sprite.h"
#include "Variable/Variable_Builtin.h"
#include "support/Support_Game.h"

#include <gtest/gtest.h>
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

namespace
{
// Every built-in variable in id order; '*' marks a read-only one.
const char* const kRegistry =
    "x y xprevious yprevious xstart ystart hspeed vspeed direction speed friction gravity gravity_direction "
    "object_index* id* alarm solid visible persistent depth bbox_left* bbox_right* bbox_top* bbox_bottom* "
    "sprite_index image_index image_single image_number* sprite_width* sprite_height* sprite_xoffset* "
    "sprite_yoffset* image_xscale image_yscale image_angle image_alpha image_blend image_speed mask_index "
    "path_index* path_position path_positionprevious path_speed path_scale path_orientation path_endaction "
    "timeline_index timeline_position timeline_speed timeline_running timeline_loop async_load* iap_data* "
    "phy_rotation phy_position_x phy_position_y phy_angular_velocity phy_linear_velocity_x "
    "phy_linear_velocity_y phy_speed_x phy_speed_y phy_angular_damping phy_linear_damping phy_bullet "
    "phy_fixed_rotation phy_active phy_mass* phy_inertia* phy_com_x* phy_com_y* phy_speed* phy_dynamic* "
    "phy_kinematic* phy_sleeping* phy_position_xprevious* phy_position_yprevious* phy_collision_points* "
    "phy_collision_x* phy_collision_y* phy_col_normal_x* phy_col_normal_y* display_aa* delta_time* "
    "webgl_enabled* "
    "argument_relative* argument argument0 argument1 argument2 argument3 argument4 argument5 argument6 "
    "argument7 argument8 argument9 argument10 argument11 argument12 argument13 argument14 argument15 "
    "argument_count* debug_mode* room room_first* room_last* transition_kind transition_steps score lives "
    "health game_id* game_guid* working_directory* temp_directory* program_directory* instance_count* "
    "instance_id* room_width* room_height* room_caption room_speed room_persistent background_color "
    "background_showcolor background_colour background_showcolour background_visible background_foreground "
    "background_index background_x background_y background_width* background_height* background_htiled "
    "background_vtiled background_xscale background_yscale background_hspeed background_vspeed "
    "background_blend background_alpha view_enabled view_current* view_visible view_xview view_yview "
    "view_wview view_hview view_xport view_yport view_wport view_hport view_angle view_hborder view_vborder "
    "view_hspeed view_vspeed view_object view_surface_id mouse_x* mouse_y* mouse_button mouse_lastbutton "
    "keyboard_key keyboard_lastkey keyboard_lastchar keyboard_string cursor_sprite show_score show_lives "
    "show_health caption_score caption_lives caption_health fps* fps_real* current_time* current_year* "
    "current_month* current_day* current_weekday* current_hour* current_minute* current_second* event_type* "
    "event_number* event_object* event_action* secure_mode* error_occurred error_last application_surface* "
    "os_type* os_device* os_version* os_browser* browser_width* browser_height*";

// An unregistered name is reported here, but the test goes on with the negative id, because
// EXPECT_GE does not end it.
int Id(const char* name)
{
    int id = BuiltinVar_Find(name);
    EXPECT_GE(id, 0) << name;
    return id;
}

// Gives each test one object, one room set as the running room and one instance placed in it. The
// helpers below reach that instance through Variable_GetValue_Direct and Variable_SetValue_Direct,
// so the tests cover the id lookup, the array index and the conversions together. Some tests also
// look at the instance's fields to see what was really stored.
class InstanceVariables : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        zktest::EnsureRunnerNames();
        Object_Init();
        Object_Add();
        m_room = new CRoom();
        Run_Room = m_room;
        // The object index 0 relies on Object_Init and the single Object_Add above. TearDown has
        // no delete for this pointer: it clears the room's list with InstanceList::DELETE, so the
        // instance has to be inserted there.
        m_inst = new CInstance(0, 0, 100001, 0, true);
        m_room->m_Active.InsertByDepth(m_inst);
    }
    void TearDown() override
    {
        m_room->m_Active.Clear(InstanceList::DELETE);
        // Reset before the room is deleted, so that the global does not point at freed memory
        // while the remaining cleanup runs.
        Run_Room = nullptr;
        delete m_room;
        Instance_DeleteAll();
        // The queue is global and the depth test ends with its instance still in it. Left alone,
        // the entry would outlive the instance and upset the next test that expects a count of 0.
        PtrArray_Clear(&g_InstanceChangeDepth);
        for (int i = 0; i < 4; ++i)
            Sprite_Set(i, nullptr);
        Object_FreeEventLists();
        Object_FreeAll();
    }

    // Reports a failed read but still returns a number, so use TryGet where failure is the
    // expected result. The number is copied out before Value_Free releases the value.
    double Get(const char* name, int32_t index = ARRAY_INDEX_NONE)
    {
        SValue v{};
        EXPECT_TRUE(Variable_GetValue_Direct(m_inst, Id(name), index, &v)) << name;
        double d = v.val;
        Value_Free(&v);
        return d;
    }
    // Hands the result of the read back instead of expecting success, for variables that must fail
    // in the state under test.
    bool TryGet(const char* name, double* out = nullptr)
    {
        SValue v{};
        bool ok = Variable_GetValue_Direct(m_inst, Id(name), ARRAY_INDEX_NONE, &v);
        if (out != nullptr) *out = v.val;
        Value_Free(&v);
        return ok;
    }
    // Returns whether the write was accepted, which is not the same as whether the value was
    // stored unchanged: a NaN position, for example, gives true and leaves the body's position
    // finite.
    bool Set(const char* name, double value, int32_t index = ARRAY_INDEX_NONE)
    {
        SValue v{};
        Value_SetReal(&v, value);
        return Variable_SetValue_Direct(m_inst, Id(name), index, &v);
    }

    CRoom* m_room = nullptr;
    CInstance* m_inst = nullptr;
};

TEST(BuiltinRegistry, IdsAndReadOnlyMarksFollowTheRegistrationOrder)
{
    // A registry filled from empty, as at start-up, whatever other tests added before.
    g_BuiltinVariableCount = 0;
    BuiltinVar_RegisterAll();
    std::istringstream in(kRegistry);
    std::string word;
    int id = 0;
    for (; in >> word; ++id)
    {
        bool readOnly = word.back() == '*';
        if (readOnly) word.pop_back();
        // Has to be an ASSERT: the lines below index g_BuiltinVariables with this id, and a
        // registry shorter than the list would be read past its filled part.
        ASSERT_LT(id, g_BuiltinVariableCount);
        EXPECT_STREQ(BuiltinVar_Name(id), word.c_str()) << "id " << id;
        EXPECT_EQ(g_BuiltinVariables[id].can_set, !readOnly) << word;
        // A write to a read-only variable fails before any setter runs.
        if (readOnly)
        {
            SValue v{};
            Value_SetReal(&v, 1.0);
            EXPECT_FALSE(Variable_SetValue_Direct(nullptr, id, ARRAY_INDEX_NONE, &v)) << word;
        }
    }
    // The two counts catch different mistakes. 200 pins the length of the list above, while the
    // registry's count catches a variable registered after the list's last word, which the loop
    // would not reach.
    EXPECT_EQ(id, 200);
    EXPECT_EQ(g_BuiltinVariableCount, id);
}

TEST_F(InstanceVariables, SettersConvertAsTheirFieldsNeed)
{
    // One write and the value read back after it. Both are doubles, so a row also shows precision
    // lost in a float field: 10.7 comes back as (double)10.7f, which is not equal to 10.7.
    struct Case
    {
        const char* name;
        double written, read;
    };
    // Halves go to the even neighbour: 2.5 gives 2 and 3.5 gives 4. The row with 4294967297 tells
    // the integer indefinite from wrapping: its f32 is 2^32, whose low 32 bits are 0 and would
    // read as 0, while the indefinite is not 0 and reads as 1.
    const Case cases[] = {
        {"x", 10.7, (double)10.7f},
        {"xstart", 0.1, (double)0.1f},
        {"image_alpha", 3.5, 3.5}, // not clamped
        // B2: the f32, rounded, is not 0; negatives count
        {"solid", -1, 1},
        {"visible", 0.4, 0},
        {"visible", 0.5, 0}, // halves to even
        {"visible", 1.5, 1},
        {"persistent", 0.6, 1},
        // B1: rounds to 1 or more
        {"timeline_running", -1, 0},
        {"timeline_running", 1.5, 1},
        {"timeline_loop", 0.5, 0},
        // FI
        {"timeline_index", 2.5, 2},
        {"path_endaction", 3.5, 4},
        {"image_blend", 16777215, 16777215},
        {"image_blend", -1, 4294967295.0}, // read as unsigned
        // clamped to 0..1
        {"path_positionprevious", 1.5, 1},
        {"path_positionprevious", -0.5, 0},
        {"path_position", 2, 1},
        {"image_index", 7.25, 7.25}, // no wrapping
        // I and FI beyond the 32-bit range, and NaN: the integer indefinite,
        // which B1 reads as below 1 and B2 as not 0
        {"timeline_index", 1e10, -2147483648.0},
        {"timeline_index", 16777216.0, 16777216.0},
        {"timeline_index", 2147483647.0, -2147483648.0}, // its f32 is 2^31
        {"path_endaction", NAN, -2147483648.0},
        {"path_endaction", -INFINITY, -2147483648.0},
        {"visible", 4294967297.0, 1},
        {"visible", NAN, 1},
        {"timeline_running", 1e10, 0},
        {"timeline_running", 1.5, 1},
    };
    // The rows share one instance and run in order, so each is read back before the next write.
    // The last row is what the check after the loop sees.
    for (const Case& c : cases)
    {
        EXPECT_TRUE(Set(c.name, c.written)) << c.name;
        EXPECT_EQ(Get(c.name), c.read) << c.name << " = " << c.written;
    }
    // The last row wrote 1.5, which rounds to 2. The field holds true, not the rounded number.
    EXPECT_EQ(m_inst->i_timelinerunning, true);

    // Values of other kinds: integers by value, a string as 0.
    SValue i32{};
    Value_SetInt32(&i32, 12);
    EXPECT_TRUE(Variable_SetValue_Direct(m_inst, Id("y"), ARRAY_INDEX_NONE, &i32));
    EXPECT_EQ(Get("y"), 12.0);
    SValue text{};
    // y holds 12 from the write before, so reading 0 shows that the string was written as 0,
    // neither parsed as 5 nor ignored.
    Value_SetString(&text, "5");
    EXPECT_TRUE(Variable_SetValue_Direct(m_inst, Id("y"), ARRAY_INDEX_NONE, &text));
    EXPECT_EQ(Get("y"), 0.0);
    Value_Free(&text);
}

TEST_F(InstanceVariables, PositionMarksTheBoxAndTheBoxIsRecomputedOnRead)
{
    // Read for its side effect: computing the box clears the dirty mark, which gives the checks
    // below a known start.
    Get("bbox_left");
    EXPECT_FALSE(m_inst->i_bboxdirty);
    Set("x", 10.7);
    EXPECT_TRUE(m_inst->i_bboxdirty);
    EXPECT_EQ(Get("bbox_left"), 10.0); // no sprite: the truncated position
    EXPECT_FALSE(m_inst->i_bboxdirty);

    // Mask, scales and angle mark the box only when they change.
    Set("mask_index", m_inst->i_maskindex);
    // These count as unchanged because a new instance has scale 1 and angle 0. With other starting
    // values the box would be marked and the check below would fail.
    Set("image_xscale", 1);
    Set("image_angle", 0);
    EXPECT_FALSE(m_inst->i_bboxdirty);
    // 3.4 is rounded before it is stored, so the mask becomes 3.
    Set("mask_index", 3.4);
    EXPECT_EQ(m_inst->i_maskindex, 3);
    EXPECT_TRUE(m_inst->i_bboxdirty);
}

TEST_F(InstanceVariables, AlarmIndexOutsideTheTwelveSelectsAlarmZero)
{
    // 12 is the first index past the end, and 32000 + 3 must not be taken for alarm 3.
    for (int32_t index : {12, -1, ARRAY_INDEX_NONE, 32000 + 3})
    {
        // Clears the 5 of the previous round, which would otherwise let a write that went nowhere
        // pass.
        Set("alarm", 0, 0);
        EXPECT_TRUE(Set("alarm", 5, index));
        EXPECT_EQ(m_inst->GetAlarm(0), 5) << index;
        // The getter has to map a bad index the same way as the setter, or the value just written
        // could not be read back with the index used to write it.
        EXPECT_EQ(Get("alarm", index), 5);
    }
    Set("alarm", 7.5, 11);
    EXPECT_EQ(Get("alarm", 11), 8);
}

TEST_F(InstanceVariables, DepthQueuesTheInstanceOnceAndOnlyForANewDepth)
{
    // Writing the depth the instance already has must leave the queue empty.
    Set("depth", m_inst->i_depth);
    EXPECT_EQ(g_InstanceChangeDepth.count, 0);
    Set("depth", 10);
    Set("depth", 20);
    EXPECT_EQ(g_InstanceChangeDepth.count, 1);
    // The new depth is readable at once, although the instance is still waiting in the queue.
    EXPECT_EQ(Get("depth"), 20);
    // Emptied so that the count of 1 below can come only from the NaN write.
    PtrArray_Clear(&g_InstanceChangeDepth);
    Set("depth", NAN); // NaN always differs
    EXPECT_EQ(g_InstanceChangeDepth.count, 1);
}

TEST_F(InstanceVariables, ImageSingleStartsOrStopsTheAnimation)
{
    // Set through the fields, so that the first read meets a running animation: with a speed other
    // than 0, image_single reads as -1 and not as the frame.
    m_inst->i_imageindex = 2;
    m_inst->i_imagespeed = 0.5f;
    EXPECT_EQ(Get("image_single"), -1);
    // Writing -1 sets the speed to 1 but keeps frame 2, while writing 3 selects that frame and
    // sets the speed to 0.
    Set("image_single", -1);
    EXPECT_EQ(Get("image_speed"), 1);
    EXPECT_EQ(Get("image_index"), 2);
    Set("image_single", 3);
    EXPECT_EQ(Get("image_index"), 3);
    EXPECT_EQ(Get("image_speed"), 0);
    EXPECT_EQ(Get("image_single"), 3);
}

TEST_F(InstanceVariables, SpriteIndexResetsAFrameBeyondTheSprite)
{
    CSprite four;
    four.m_numb = 4;
    four.m_width = 16;
    four.m_height = 8;
    four.m_xorigin = 4;
    four.m_yorigin = 2;
    Sprite_Set(1, &four);

    Set("image_index", 2.5);
    // With no sprite there are no frames, so even frame 2.5 goes back to 0, and size and frame
    // count read as 0.
    Set("sprite_index", -1);
    EXPECT_EQ(Get("image_index"), 0);
    EXPECT_EQ(Get("sprite_width"), 0);
    EXPECT_EQ(Get("image_number"), 0);

    // The limit is the frame count itself: with 4 frames, 3.9 is kept and 4.0 is reset.
    Set("image_index", 3.9);
    Set("sprite_index", 1);
    EXPECT_EQ(Get("image_index"), (double)3.9f);
    EXPECT_EQ(Get("image_number"), 4);
    Set("image_index", 4.0);
    // 1.4 rounds to sprite 1, which is already set, so the frame is checked even when the sprite
    // stays the same.
    Set("sprite_index", 1.4);
    EXPECT_EQ(Get("image_index"), 0);
    EXPECT_TRUE(m_inst->i_bboxdirty);

    // Size and offset are the sprite's values times the scale, sign included: 16 * -2 = -32 and 4
    // * -2 = -8 across, 8 * 0.5 = 4 and 2 * 0.5 = 1 down.
    Set("image_xscale", -2);
    Set("image_yscale", 0.5);
    EXPECT_EQ(Get("sprite_width"), -32);
    EXPECT_EQ(Get("sprite_height"), 4);
    EXPECT_EQ(Get("sprite_xoffset"), -8);
    EXPECT_EQ(Get("sprite_yoffset"), 1);
}

TEST_F(InstanceVariables, ValuesThatDoNotDependOnTheInstance)
{
    g_FrameClock.stepDelta = 33333;
    for (CInstance* who : {m_inst, (CInstance*)nullptr})
    {
        SValue v{};
        ASSERT_TRUE(Variable_GetValue_Direct(who, Id("webgl_enabled"), ARRAY_INDEX_NONE, &v));
        EXPECT_EQ(v.val, 1);
        ASSERT_TRUE(Variable_GetValue_Direct(who, Id("async_load"), ARRAY_INDEX_NONE, &v));
        EXPECT_EQ(v.val, -1);
        ASSERT_TRUE(Variable_GetValue_Direct(who, Id("iap_data"), ARRAY_INDEX_NONE, &v));
        EXPECT_EQ(v.val, -1);
        ASSERT_TRUE(Variable_GetValue_Direct(who, Id("delta_time"), ARRAY_INDEX_NONE, &v));
        EXPECT_EQ(v.val, 33333);
    }
    // The frame clock is global and TearDown does not touch it, so the test puts it back itself.
    g_FrameClock.stepDelta = 0;
    // Per-instance variables fail without an instance.
    SValue v{};
    EXPECT_FALSE(Variable_GetValue_Direct(nullptr, Id("x"), ARRAY_INDEX_NONE, &v));
    Value_SetReal(&v, 1);
    EXPECT_FALSE(Variable_SetValue_Direct(nullptr, Id("x"), ARRAY_INDEX_NONE, &v));
}

TEST_F(InstanceVariables, PhysicsVariablesNeedABodyAndSomeAWorld)
{
    // No physics object: every physics variable fails.
    EXPECT_FALSE(TryGet("phy_mass"));
    EXPECT_FALSE(Set("phy_rotation", 10));

    // A 2 x 1 metre box of density 1 at (3, 4) metres, offset so its centre of
    // mass sits 0.5 m right of the origin.
    m_room->m_speed = 30;
    // The scale is 0.1 metres per pixel, so pixel values are multiplied by 0.1 on the way to Box2D
    // and divided by it on the way back.
    CPhysicsWorldB2* world = new CPhysicsWorldB2(0.1f, 30);
    CPhysicsFixture* f = Fixture_Create();
    f->SetPolygonShape();
    for (b2Vec2 p : {b2Vec2(-0.5f, -0.5f), b2Vec2(1.5f, -0.5f), b2Vec2(1.5f, 0.5f), b2Vec2(-0.5f, 0.5f)})
        ASSERT_TRUE(f->AddPoint(p.x, p.y));
    f->m_def.density = 1.0f;
    // Set before binding, as the body takes its place from the instance: pixel (30, 40) becomes
    // (3, 4) metres.
    m_inst->i_x = 30;
    m_inst->i_y = 40;
    ASSERT_EQ(world->BindFixture(f, m_inst, 0, 0), 0);
    Fixture_Delete(f->m_id);
    b2Body* body = static_cast<CPhysicsObjectB2*>(m_inst->i_physicsbody)->m_body;

    // A body without a world in the room: the body's own values only.
    EXPECT_NEAR(Get("phy_mass"), 2, 1e-5);
    // A box about its own centre has m(w² + h²)/12 = 2 * 5 / 12, about 0.833. Moving the axis 0.5
    // m to the body's origin adds 2 * 0.25 = 0.5, so the value is about 1.333.
    EXPECT_NEAR(Get("phy_inertia"), 2 * (4 + 1) / 12.0 + 2 * 0.25, 1e-5);
    EXPECT_FALSE(TryGet("phy_position_x"));
    EXPECT_FALSE(Set("phy_position_x", 5));
    EXPECT_FALSE(TryGet("phy_collision_points"));

    m_room->m_pPhysicsWorld = world;
    EXPECT_NEAR(Get("phy_position_x"), 30, 1e-4);
    // The centre of mass lies at 3 + 0.5 = 3.5 metres, which is pixel 35.
    EXPECT_NEAR(Get("phy_com_x"), 35, 1e-4);
    EXPECT_TRUE(Set("phy_position_y", 100));
    // Compared exactly, so the expected value repeats the arithmetic: the product in double, then
    // one rounding to float. The x check below shows that setting one coordinate keeps the other.
    EXPECT_EQ(body->GetPosition().y, (float)((double)0.1f * 100.0));
    EXPECT_NEAR(body->GetPosition().x, 3.0f, 1e-6);
    // phy_speed is in pixels per step and phy_linear_velocity in pixels per second. 2 pixels at 30
    // steps a second are 60 pixels, or 6 metres, a second.
    EXPECT_TRUE(Set("phy_speed_x", 2));
    EXPECT_EQ(body->GetLinearVelocity().x, (float)((double)0.1f * 2.0 * 30.0));
    EXPECT_NEAR(Get("phy_speed_x"), 2.0, 1e-6);
    EXPECT_NEAR(Get("phy_linear_velocity_x"), 60.0, 1e-4);
    EXPECT_NEAR(Get("phy_speed"), 2.0, 1e-6);

    // Degrees outside, radians inside.
    EXPECT_TRUE(Set("phy_rotation", 90));
    EXPECT_NEAR(body->GetAngle(), 1.5707964f, 1e-6);
    EXPECT_NEAR(Get("phy_rotation"), 90, 1e-4);

    // B3: strictly above 0.5.
    Set("phy_bullet", 0.5);
    EXPECT_EQ(Get("phy_bullet"), 0);
    Set("phy_bullet", 0.6);
    EXPECT_EQ(Get("phy_bullet"), 1);
    // Done on the body itself because phy_sleeping is read-only. A sleeping body still counts as
    // dynamic.
    body->SetAwake(false);
    EXPECT_EQ(Get("phy_sleeping"), 1);
    EXPECT_EQ(Get("phy_dynamic"), 1);

    // Values Box2D cannot take never reach it.
    EXPECT_TRUE(Set("phy_position_x", std::nan("")));
    EXPECT_TRUE(Set("phy_linear_damping", -3));
    EXPECT_TRUE(std::isfinite(body->GetPosition().x));
    EXPECT_EQ(body->GetLinearDamping(), 0.0f);

    // Outside a collision event: a count of 0, and every contact row fails.
    EXPECT_EQ(Get("phy_collision_points"), 0);
    SValue v{};
    EXPECT_FALSE(Variable_GetValue_Direct(m_inst, Id("phy_collision_x"), 0, &v));
}
} // namespace
