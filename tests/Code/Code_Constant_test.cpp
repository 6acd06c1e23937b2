// The constant table and identifier resolution.
#include "Code/Code_Constant.h"
#include "support/Support_Compile.h"
#include "support/Support_ScriptWorld.h"

#include <cstring>
#include <gtest/gtest.h>

namespace
{
// A resource lookup answers with the index, or -1 when it does not know the name.
int FindPlayerObject(const char* name)
{
    return strcmp(name, "player") == 0 ? 7 : -1;
}

// Only for constants with a numeric value, since it returns val whatever the kind. A name that
// does not resolve fails the test here and gives the 0 the record starts with.
double Resolved(const char* name)
{
    SValue v = {};
    EXPECT_TRUE(Constant_Resolve(name, &v)) << name;
    double d = v.val;
    Value_Free(&v);
    return d;
}

class ConstantTable : public ::testing::Test
{
  protected:
    // The table is global, so each test starts from a fresh one that holds the built-ins alone.
    void SetUp() override
    {
        zktest::EnsureCompiler();
        Constant_FreeAll();
        Constant_RegisterBuiltins();
    }
    // The lookup hook outlives the test, and while set it would hide constants in later ones, so
    // it is cleared before the table is rebuilt.
    void TearDown() override
    {
        Constant_SetResourceLookup(CONSTANT_RES_OBJECT, nullptr);
        Constant_FreeAll();
        Constant_RegisterBuiltins();
    }
};
} // namespace

TEST_F(ConstantTable, BuiltinsAndLookups)
{
    EXPECT_GE(Constant_Count(), 365); // the built-ins, then the OS constants
    const SValue* left = Constant_Find("VK_LEFT");
    ASSERT_NE(left, nullptr);
    EXPECT_EQ(left->val, 37);
    SValue v = {};
    // Constant_Find ignores case, but resolving an identifier does not: only the lower-case
    // spelling is a name in code.
    EXPECT_FALSE(Constant_Resolve("VK_LEFT", &v));
    // Pi has single precision and is widened to a double, so it differs from the double value
    // after the seventh decimal.
    EXPECT_EQ(Resolved("pi"), 3.1415927410125732);
    EXPECT_EQ(Resolved("local"), -7);
    // Colours keep red in the low byte: 0xFF red, 0xA0 green, 0x40 blue.
    EXPECT_EQ(Resolved("c_orange"), 0x40A0FF);
    EXPECT_EQ(Resolved("gp_axisrv"), 32788);
    EXPECT_EQ(Resolved("bm_inv_dest_colour"), 10);
    EXPECT_FALSE(Constant_Resolve("bm_inv_dest_color", &v));
    EXPECT_EQ(Resolved("cr_size_all"), -22);
    EXPECT_EQ(Resolved("ev_user15"), 25);

    int count = Constant_Count();
    Constant_FreeAll();
    EXPECT_EQ(Constant_Count(), 0);
    EXPECT_EQ(Constant_Find("vk_left"), nullptr);
    EXPECT_FALSE(Constant_Resolve("vk_left", &v));
    Constant_RegisterBuiltins();
    // Registering again after a full clear gives the same count, so nothing is left over or
    // entered twice.
    EXPECT_EQ(Constant_Count(), count);
}

TEST_F(ConstantTable, GameConstantsTakeTheirValues)
{
    // Blanks and tabs around the name are trimmed before it is stored, and the value is evaluated
    // as an expression: 2 * 3.5 is 7.
    EXPECT_TRUE(Constant_DefineUser("  speed \t", "2 * 3.5"));
    EXPECT_EQ(Resolved("speed"), 7);
    EXPECT_TRUE(Constant_DefineUser("title", "\"My game\""));
    SValue v = {};
    ASSERT_TRUE(Constant_Resolve("title", &v));
    EXPECT_EQ(v.kind, VALUE_STRING);
    EXPECT_STREQ(v.str, "My game");
    Value_Free(&v);
    // Earlier constants and built-ins are known to later ones.
    EXPECT_TRUE(Constant_DefineUser("double_speed", "speed * 2 + c_red"));
    // speed is 7, so 7 * 2 gives 14, and c_red adds 255.
    EXPECT_EQ(Resolved("double_speed"), 14 + 255);
    EXPECT_TRUE(Constant_DefineUser("hexed", "$10"));
    EXPECT_EQ(Resolved("hexed"), 16);
    // A value text that does not compile gives 0.
    EXPECT_TRUE(Constant_DefineUser("broken", "1 + # 2"));
    EXPECT_EQ(Resolved("broken"), 0);
    // A game constant hides the built-in of the same name.
    EXPECT_TRUE(Constant_DefineUser("c_red", "5"));
    EXPECT_EQ(Resolved("c_red"), 5);
    EXPECT_EQ(Constant_Find("C_RED")->val, 5);
}

TEST_F(ConstantTable, InvalidNamesAreRefused)
{
    int count = Constant_Count();
    // Refused are an empty name, one that is only blanks, a leading digit, a character that is no
    // letter, digit or underscore, and a letter outside ASCII. A refusal leaves the table as it
    // was.
    for (const char* name : {"", "   ", "1abc", "a-b", "caf\xc3\xa9"})
        EXPECT_FALSE(Constant_DefineUser(name, "1")) << name;
    EXPECT_EQ(Constant_Count(), count);
    EXPECT_TRUE(Constant_IsValidName("_a1"));
    EXPECT_FALSE(Constant_IsValidName(nullptr));
}

TEST_F(ConstantTable, ResourcesHideConstants)
{
    EXPECT_TRUE(Constant_DefineUser("player", "3"));
    EXPECT_EQ(Resolved("player"), 3);
    // The constant stays in the table; the lookup is simply asked first, so the same name now
    // gives 7 and not 3.
    Constant_SetResourceLookup(CONSTANT_RES_OBJECT, FindPlayerObject);
    EXPECT_EQ(Resolved("player"), 7);
    // In compiled code the name is the object's index, not a variable.
    EXPECT_EQ(zktest::BuildTree("player", true).tree, "(5:7)");
}

TEST_F(ConstantTable, ValuesThatNeedARunUseATemporaryInstance)
{
    // Without a world to make the instance such a value is 0.
    EXPECT_TRUE(Constant_DefineUser("needs_run", "test_builtin + 4"));
    EXPECT_EQ(Resolved("needs_run"), 0);

    zktest::ScriptWorld world;
    // The hook lambdas capture nothing, so they reach the world and the counter through statics.
    static zktest::ScriptWorld* s_World = &world;
    static int s_Made = 0;
    g_ConstantInstance.create = []
    {
        ++s_Made;
        return s_World->Self();
    };
    g_ConstantInstance.destroy = [](CInstance*) { --s_Made; };
    // Sets the variable that the next definition reads, so its value is 3 + 4 = 7.
    ASSERT_EQ(world.RunNumber("test_builtin = 3; return 0;"), 0);
    EXPECT_TRUE(Constant_DefineUser("from_vm", "test_builtin + 4"));
    EXPECT_EQ(Resolved("from_vm"), 7);
    // Back at 0, the counter shows that each instance made for a value was also destroyed.
    EXPECT_EQ(s_Made, 0);
    g_ConstantInstance = ConstantInstanceHooks{};
}
