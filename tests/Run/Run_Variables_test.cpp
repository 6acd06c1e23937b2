// The built-in global variables: arguments, run state, the running room's
// layers and views, input through its hooks, captions, errors and clock.
#include "Code/Code_Error.h"
#include "Code/VM_Exec.h"
#include "Graphics/Graphics_Transition.h"
#include "IO/IO_Input.h"
#include "Object/Object_Instance.h"
#include "Platform/Platform_Memory.h"
#include "Room/Room_Class.h"
#include "Run/Run_State.h"
#include "Variable/Variable_Builtin.h"
#include "support/Support_Console.h"
#include "support/Support_Game.h"

#include <gtest/gtest.h>
#include <cmath>
#include <ctime>
#include <string>

namespace
{
// Each test starts with fresh globals and an empty room installed as Run_Room. The helpers below
// look a variable up by name and read or write it through the direct variable functions, so a test
// exercises the name lookup and the getter or setter together.
class GlobalVariables : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        zktest::EnsureRunnerNames();
        Run_InitGlobals();
        m_room = new CRoom();
        Run_Room = m_room;
    }
    void TearDown() override
    {
        // Cleanup goes through m_room rather than Run_Room, because a test may set Run_Room to
        // null and the room and its instances must still be released.
        m_room->m_Active.Clear(InstanceList::DELETE);
        Run_Room = nullptr;
        delete m_room;
        Instance_DeleteAll();
        Run_FreeGlobals();
    }

    static int Id(const char* name)
    {
        int id = BuiltinVar_Find(name);
        // This is an EXPECT because an ASSERT can only be used in a function returning void. An
        // unknown name is reported and the negative id still goes to the caller.
        EXPECT_GE(id, 0) << name;
        return id;
    }
    // Reads into a fresh value the caller frees (through Real or Text).
    static bool Read(const char* name, SValue* v, int32_t index = ARRAY_INDEX_NONE)
    {
        *v = SValue{};
        // The instance is null because these variables belong to the game or the room, not to an
        // instance.
        return Variable_GetValue_Direct(nullptr, Id(name), index, v);
    }
    static double Real(const char* name, int32_t index = ARRAY_INDEX_NONE)
    {
        SValue v;
        EXPECT_TRUE(Read(name, &v, index)) << name;
        EXPECT_EQ(Value_Kind(&v), VALUE_REAL) << name;
        // The number is copied out before the value is freed. The kind check above means that
        // integer and flag variables must also read back as reals.
        double d = v.val;
        Value_Free(&v);
        return d;
    }
    static std::string Text(const char* name)
    {
        SValue v;
        EXPECT_TRUE(Read(name, &v)) << name;
        EXPECT_EQ(Value_Kind(&v), VALUE_STRING) << name;
        // A null string comes back as empty text, so this helper cannot tell "no text" from "empty
        // text". Tests that care also look at the underlying pointer.
        std::string s = v.str != nullptr ? v.str : "";
        Value_Free(&v);
        return s;
    }
    static bool Set(const char* name, double value, int32_t index = ARRAY_INDEX_NONE)
    {
        SValue v{};
        Value_SetReal(&v, value);
        return Variable_SetValue_Direct(nullptr, Id(name), index, &v);
    }
    static bool SetText(const char* name, const char* text)
    {
        SValue v{};
        Value_SetString(&v, text);
        bool ok = Variable_SetValue_Direct(nullptr, Id(name), ARRAY_INDEX_NONE, &v);
        // The value is freed straight after the write, so a later read only succeeds if the setter
        // kept its own copy.
        Value_Free(&v);
        return ok;
    }

    CRoom* m_room = nullptr;
};

TEST_F(GlobalVariables, TransitionKindIsPutBackToZero)
{
    ScopedDebugCapture capture;
    // The write reports success even though the value is discarded; only the console line tells
    // the game that 5 was not accepted.
    EXPECT_TRUE(Set("transition_kind", 5));
    EXPECT_EQ(Real("transition_kind"), 0);
    EXPECT_EQ(capture.console.text, "BUG: Room transitions don't function well - setting to 0 - look at "
                                    "Variable_BuiltIn SV_TransitionKind() .\n");
}

TEST_F(GlobalVariables, RunStateConversions)
{
    Set("score", 2.5);
    EXPECT_EQ(Real("score"), 2); // halves to even
    // Another tie that goes to the even neighbour: 0.5 lies between 0 and 1 and becomes 0.
    Set("lives", 0.5);
    EXPECT_EQ(Real("lives"), 0);
    Set("health", 2.5);
    EXPECT_EQ(Real("health"), 2.5); // not rounded
    Set("cursor_sprite", 3.6);
    EXPECT_EQ(Real("cursor_sprite"), 4);

    // The writes above must not have raised the flag. The first write to a show variable raises
    // it, even when that write switches the caption off.
    EXPECT_FALSE(g_RunState.captionsSet);
    Set("show_score", 0.4);
    EXPECT_EQ(Real("show_score"), 0);
    EXPECT_TRUE(g_RunState.captionsSet);
    Set("show_lives", 1);
    EXPECT_EQ(Real("show_lives"), 1);
    EXPECT_FALSE(g_RunState.showHealth);

    // A caption is a copy of the text: freeing the value leaves it; a value
    // without text leaves no caption.
    SValue v{};
    Value_SetString(&v, "Points: ");
    ASSERT_TRUE(Variable_SetValue_Direct(nullptr, Id("caption_score"), ARRAY_INDEX_NONE, &v));
    Value_Free(&v);
    EXPECT_EQ(Text("caption_score"), "Points: ");
    Set("caption_score", 1);
    // The pointer is checked as well, since Text gives the same empty result for null and for an
    // empty string.
    EXPECT_EQ(g_RunState.captionScore, nullptr);
    EXPECT_EQ(Text("caption_score"), "");
}

// A value rounded beyond the 32-bit range, and NaN, give the integer
// indefinite as the processor's conversion does: the smallest integer, which
// the steps of a transition take as their least, 1.
TEST_F(GlobalVariables, IntegersBeyondTheirRangeAreTheIntegerIndefinite)
{
    struct Case
    {
        // One written value is checked against two variables: score shows the bare conversion,
        // steps the same conversion followed by the lower limit of 1. For example, 2147483647.5 is
        // a tie that rounds to the even 2147483648, one past the range, so score reads -2147483648
        // and steps reads 1. 4294967297 must not wrap round to 1 in score.
        double written, score, steps;
    } cases[] = {
        {2147483647.0, 2147483647.0, 2147483647.0},
        {2147483647.4, 2147483647.0, 2147483647.0},
        {-2147483648.0, -2147483648.0, 1},
        {2147483647.5, -2147483648.0, 1},
        {2147483648.0, -2147483648.0, 1},
        {1e10, -2147483648.0, 1},
        {4294967297.0, -2147483648.0, 1},
        {-2147483649.0, -2147483648.0, 1},
        {INFINITY, -2147483648.0, 1},
        {NAN, -2147483648.0, 1},
        {100000, 100000, 100000},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.written);
        Set("score", c.written);
        EXPECT_EQ(Real("score"), c.score);
        Set("transition_steps", c.written);
        EXPECT_EQ(Real("transition_steps"), c.steps);
    }
    Set("show_score", 1e10);
    // A huge positive number leaves the flag off, in line with the conversion above, which turns
    // 1e10 into a negative integer.
    EXPECT_EQ(Real("show_score"), 0);
    // The last row leaves 100000 steps in the transition state, so a modest count is put back for
    // whatever runs next in this process.
    GR_Transition_SetSteps(80);
}

TEST_F(GlobalVariables, LayersAndViewsClampTheirIndex)
{
    // Too large, negative and absent indexes must all land on layer 0, for reading as well as for
    // writing.
    for (int32_t index : {9, -1, ARRAY_INDEX_NONE, 32000})
    {
        // Clearing the flag on each pass makes sure that this pass's write set it, not the one
        // before.
        m_room->m_Backgrounds[0].visible = false;
        EXPECT_TRUE(Set("background_visible", 1, index));
        EXPECT_TRUE(m_room->m_Backgrounds[0].visible) << index;
        EXPECT_EQ(Real("background_visible", index), 1);
    }
    m_room->m_Views[3].viewX = 12.5f;
    EXPECT_EQ(Real("view_xview", 3), 12.5);
    Set("view_xport", 7.5, 5);
    // The port position is kept as a whole number, so 7.5 becomes 8, while the view position above
    // keeps its fraction.
    EXPECT_EQ(m_room->m_Views[5].portX, 8);
    Set("background_x", 0.1, 7);
    // The layer stores a float, so the comparison is with 0.1f; the double 0.1 would not be equal
    // to it.
    EXPECT_EQ(m_room->m_Backgrounds[7].x, 0.1f);
    Set("background_index", 4, 2);
    EXPECT_EQ(Real("background_width", 2), 0); // no such background
}

TEST_F(GlobalVariables, ColourReadsUnsignedAndBlendSigned)
{
    Set("background_color", 4294967295.0);
    // The value is above the signed 32-bit range, yet all its bits must survive. The conversion
    // used for score would give the smallest integer here instead.
    EXPECT_EQ(m_room->m_colour, 0xFFFFFFFFu);
    EXPECT_EQ(Real("background_color"), 4294967295.0);
    EXPECT_EQ(Real("background_colour"), 4294967295.0);
    Set("background_blend", 4294967295.0, 1);
    EXPECT_EQ(m_room->m_Backgrounds[1].blend, 0xFFFFFFFFu);
    // The stored bits are the same as for the room colour, but this getter reads them as signed,
    // so 0xFFFFFFFF comes back as -1.
    EXPECT_EQ(Real("background_blend", 1), -1);
    Set("background_showcolour", 0);
    EXPECT_FALSE(m_room->m_showColour);
}

TEST_F(GlobalVariables, RoomVariablesNeedARoom)
{
    Set("room_speed", 0.6);
    EXPECT_EQ(Real("room_speed"), 1);
    EXPECT_TRUE(SetText("room_caption", "Level 1"));
    EXPECT_EQ(Text("room_caption"), "Level 1");

    // Only the global pointer is cleared; m_room still owns the room, and TearDown deletes it.
    Run_Room = nullptr;
    SValue v;
    EXPECT_FALSE(Read("room_width", &v));
    EXPECT_FALSE(Set("room_speed", 30));
    EXPECT_FALSE(Set("view_xview", 1, 0));
    // Without a room the two instance variables still read successfully, as a count of 0 and the
    // id -4, whereas the room and view variables above fail.
    EXPECT_EQ(Real("instance_count"), 0);
    EXPECT_EQ(Real("instance_id", 0), -4);
}

TEST_F(GlobalVariables, InstanceIdWalksTheActiveList)
{
    for (int i = 0; i < 3; ++i)
    {
        CInstance* inst = new CInstance(0, 0, 100001 + i, 0, false);
        // Ids and depths rise together, so position n in the list is expected to hold id 100001 +
        // n.
        inst->i_depth = (float)i;
        m_room->m_Active.InsertByDepth(inst);
    }
    EXPECT_EQ(Real("instance_count"), 3);
    EXPECT_EQ(Real("instance_id", 0), 100001);
    EXPECT_EQ(Real("instance_id", 2), 100003);
    // Unlike layers and views, an index outside the list is not clamped: past the end, negative
    // and absent all give -4.
    EXPECT_EQ(Real("instance_id", 3), -4);
    EXPECT_EQ(Real("instance_id", -1), -4);
    EXPECT_EQ(Real("instance_id"), -4);
}

TEST_F(GlobalVariables, InputVariablesReadAndWriteTheInputState)
{
    // Clearing and then merging leaves no earlier key or character behind, so the text read below
    // comes from the one character sent next.
    IO_Clear();
    IO_MergePending();
    IO_OnChar(0x20AC);
    IO_MergePending();
    // A character counts only once it is merged, and it reads back as UTF-8: 0x20AC becomes three
    // bytes.
    EXPECT_EQ(Text("keyboard_lastchar"), "\xE2\x82\xAC");
    EXPECT_EQ(Text("keyboard_string"), "\xE2\x82\xAC");
    SetText("keyboard_lastchar", "Ab"); // the first byte only
    EXPECT_EQ(Text("keyboard_lastchar"), "A");
    Set("keyboard_lastchar", 66); // no text: no change
    EXPECT_EQ(Text("keyboard_lastchar"), "A");
    Set("keyboard_key", 65.6);
    EXPECT_EQ(Real("keyboard_key"), 66);
    Set("mouse_lastbutton", 2);
    EXPECT_EQ(Real("mouse_lastbutton"), 2);
    SetText("keyboard_string", "typed");
    EXPECT_EQ(Text("keyboard_string"), "typed");
    IO_Clear();
    EXPECT_EQ(Text("keyboard_lastchar"), "");
}

TEST_F(GlobalVariables, ArgumentsReadAndWriteTheSlots)
{
    Value_SetString(&ArgumentSlots[1], "two");
    Value_SetReal(&ArgumentSlots[0], 1);
    ArgumentCount = 2;

    EXPECT_EQ(Text("argument1"), "two");
    EXPECT_EQ(Real("argument", 0), 1);
    EXPECT_EQ(Real("argument_count"), 2);
    // An element of a slot that is no array reads out of range as 0 and succeeds.
    Set("argument2", 5, 3);
    // Writing element 3 makes slot 2 hold an array, and element 10 of it is then out of range.
    EXPECT_EQ(Real("argument2", 3), 5);
    EXPECT_EQ(Real("argument2", 10), 0);
    // The whole-slot setter puts an index outside 0..15 on slot 0.
    Set("argument", 9, 20);
    // The 9 replaces the 1 stored in slot 0 at the start of the test.
    EXPECT_EQ(Real("argument0"), 9);

    // The slots are globals that this test filled directly, so it releases their strings and
    // arrays and puts the count back itself.
    ArgumentCount = 0;
    for (SValue& slot : ArgumentSlots)
        Value_Free(&slot);
}

TEST_F(GlobalVariables, ErrorsGuidAndClock)
{
    // This flag compares with 0.5 instead of rounding: a tie rounded to even would give 0, but 0.5
    // reads as 1.
    Set("error_occurred", 0.5);
    EXPECT_EQ(Real("error_occurred"), 1);
    Set("error_occurred", 0.49);
    EXPECT_EQ(Real("error_occurred"), 0);
    SetText("error_last", "bad thing");
    EXPECT_EQ(Text("error_last"), "bad thing");
    Set("error_last", 0);
    EXPECT_EQ(Error_Last, nullptr);
    EXPECT_EQ(Text("error_last"), "");

    EXPECT_EQ(Text("game_guid"), "");
    EXPECT_EQ(Real("secure_mode"), 0);
    EXPECT_EQ(Real("os_type"), 0);
    EXPECT_EQ(Real("os_device"), -1);

    std::string program = Text("program_directory");
    EXPECT_FALSE(program.empty());
    EXPECT_NE(program.back(), '/');

    time_t now = std::time(nullptr);
    struct tm local;
    localtime_r(&now, &local);
    // struct tm counts years from 1900 and months from 0, while the game variables use calendar
    // numbers.
    EXPECT_EQ(Real("current_year"), local.tm_year + 1900);
    EXPECT_EQ(Real("current_month"), local.tm_mon + 1);
    double a = Real("current_time");
    // Two reads in quick succession may give the same time, so the clock is only required not to
    // run backwards.
    EXPECT_GE(Real("current_time"), a);
}
} // namespace
