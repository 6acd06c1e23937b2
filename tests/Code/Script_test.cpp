/*
 * Runs small assembly scripts through Script_Execute and checks the table lookups, the handling of
 * arguments and the report of a failed run. Each test fills a TestGame and loads it before using
 * the script functions, which address scripts by slot number. The scripts report what they see
 * through the record built-in, whose texts are then read from Records(). Argument slots, error
 * text and execution switches are globals shared by the tests, so the fixture puts them back after
 * each one.
 */
#include "Code/Code_Code.h"
#include "Code/Code_Error.h"
#include "Code/VM_Exec.h"
#include "Run/Run_CommandLine.h"
#include "Script/Script_Main.h"
#include "Test_Functions.h"
#include "support/Test_VM.h"

#include <gtest/gtest.h>

using namespace zktest;
using vmtest::Records;

namespace
{
class ScriptTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        vmtest::RegisterTestFunctions();
        Records().clear();
    }
    void TearDown() override
    {
        Records().clear();
        // A test may leave a string in a slot, as the one on restored slots does, so the slots are
        // released here.
        ArgumentSlots_Free();
        Error_Reset();
        g_Switches.useBytecode = true;
    }
};
} // namespace

TEST_F(ScriptTest, TableLookups)
{
    TestGame g;
    g.DeclareScript("first");
    // Declaring fixes the slot order, and AddScript fills a slot already declared under that name.
    // The result is first at 0, missing at 1 and second at 2, three slots in all.
    g.DeclareScript("missing"); // an empty slot
    g.AddScript("first", "push.e 1\npopz.i\n");
    g.AddScript("second", "push.e 2\npopz.i\n");
    ASSERT_TRUE(g.Load());
    EXPECT_EQ(Script_Count(), 3);
    EXPECT_TRUE(Script_Exists(0));
    EXPECT_FALSE(Script_Exists(1));
    EXPECT_STREQ(Script_GetName(0), "first");
    EXPECT_STREQ(Script_GetName(2), "second");
    EXPECT_STREQ(Script_GetName(-1), "<undefined>");
    EXPECT_STREQ(Script_GetName(1), "<undefined>");
    EXPECT_STREQ(Script_GetName(3), "<undefined>");
    EXPECT_EQ(Script_Find("second"), 2);
    EXPECT_EQ(Script_Find("Second"), -1);
    EXPECT_EQ(Script_Find("missing"), -1);
    EXPECT_EQ(Script_Get(1), nullptr);
    EXPECT_EQ(Script_Get(7), nullptr);
    SValue r{};
    EXPECT_FALSE(Script_Execute(1, nullptr, nullptr, 0, &r, nullptr));
    EXPECT_FALSE(Script_Execute(9, nullptr, nullptr, 0, &r, nullptr));
}

TEST_F(ScriptTest, ExecuteSetsAndRestoresTheSlotsAndTheCount)
{
    TestGame g;
    // Records the argument count, then slots 1 and 2, and returns slot 0. Slot 2 lies past the two
    // arguments passed, so it must read as 0 and not as the caller's string.
    g.AddScript("peek", R"(
        call.i arg_count 0
        call.i record 1
        popz.v
        push.e 1
        conv.i.v
        call.i arg 1
        call.i record 1
        popz.v
        push.e 2
        conv.i.v
        call.i arg 1
        call.i record 1
        popz.v
        push.e 0
        conv.i.v
        call.i arg 1
        ret.v
    )");
    ASSERT_TRUE(g.Load());
    // The caller's own slots and count.
    Value_SetString(&ArgumentSlots[2], "callers");
    // Five differs from the two arguments passed below, so a count left unrestored would show.
    ArgumentCount = 5;
    SValue args[2];
    Value_SetReal(&args[0], 10);
    Value_SetString(&args[1], "eleven");
    SValue r{};
    ASSERT_TRUE(Script_Execute(0, nullptr, nullptr, 2, &r, args));
    EXPECT_EQ(Records(), (std::vector<std::string>{"2", "eleven", "0"}));
    EXPECT_EQ(r.kind, VALUE_REAL);
    EXPECT_EQ(r.val, 10);
    EXPECT_EQ(ArgumentCount, 5);
    ASSERT_EQ(ArgumentSlots[2].kind, VALUE_STRING);
    EXPECT_STREQ(ArgumentSlots[2].str, "callers");
    EXPECT_STREQ(args[1].str, "eleven"); // the arguments are copied, not taken
    Value_Free(&args[1]);
}

TEST_F(ScriptTest, AFailedRunNamesTheScript)
{
    TestGame g;
    g.AddScript("scr_broken", "push.e 1\npopz.i\n");
    ASSERT_TRUE(g.Load());
    g_Switches.useBytecode = false; // the tree path refuses a null self
    SValue r{};
    EXPECT_FALSE(Script_Execute(0, nullptr, nullptr, 0, &r, nullptr));
    ASSERT_EQ(r.kind, VALUE_STRING);
    EXPECT_STREQ(r.str, "ERROR");
    ASSERT_NE(Code_ErrorText, nullptr);
    // Searching backwards from position 0 can only match at the start, so this checks the prefix
    // and leaves the rest of the report free.
    EXPECT_EQ(std::string(Code_ErrorText).rfind("In script scr_broken:\nError in code at line 1:", 0), 0u)
        << Code_ErrorText;
    Value_Free(&r);
}
