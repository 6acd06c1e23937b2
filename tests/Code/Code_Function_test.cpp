#include "Code/Code_Function.h"
#include "Code/Code_ScriptError.h"
#include "Debug/Debug_Services.h"

#include <gtest/gtest.h>
#include <cmath>
#include <cstring>
#include <string>

namespace
{
void F_One(SValue* result, CInstance*, CInstance*, int, SValue*)
{
    Value_SetReal(result, 1);
}
void F_Two(SValue* result, CInstance*, CInstance*, int, SValue*)
{
    Value_SetReal(result, 2);
}

int ScriptFind(const char* name)
{
    return std::strcmp(name, "scr_shared") == 0 ? 7 : -1;
}
int ExtensionFind(const char* name)
{
    if (std::strcmp(name, "ext_zero") == 0) return 0;
    return std::strcmp(name, "ext_fn") == 0 || std::strcmp(name, "scr_shared") == 0 ? 3 : -1;
}
int ExtensionArgCount(int number)
{
    return number == 3 ? 2 : -100;
}

class FunctionTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        Function_FreeAll();
        g_FunctionLookup = FunctionLookupHooks{};
    }
    void TearDown() override
    {
        Function_FreeAll();
        g_FunctionLookup = FunctionLookupHooks{};
        VM_CurrentFunction = -1;
        Debug_EvaluatingExpression = false;
        Code_ErrorFlag = false;
    }
};
} // namespace

TEST_F(FunctionTest, RegistryGrowsBy500)
{
    char name[32];
    for (int i = 0; i < 500; ++i)
    {
        std::snprintf(name, sizeof name, "f%d", i);
        EXPECT_EQ(Function_Add(name, F_One, i % 3), i + 1);
    }
    EXPECT_EQ(g_FunctionCapacity, 500);
    Function_Add("f500", F_Two, -1);
    EXPECT_EQ(g_FunctionCapacity, 1000);
    EXPECT_EQ(g_FunctionCount, 501);
    int id;
    ASSERT_TRUE(Function_Find("f499", &id));
    EXPECT_EQ(id, 499);
    EXPECT_EQ(g_Functions[499].usageCount, -1);
    EXPECT_EQ(Function_GetArgCount(499), 499 % 3);
    EXPECT_EQ(Function_GetArgCount(500), -1);
    const char* n = nullptr;
    TRoutine r = nullptr;
    int argc = 0;
    Function_GetInfo(500, &n, &r, &argc);
    EXPECT_STREQ(n, "f500");
    EXPECT_EQ(r, &F_Two);
    EXPECT_EQ(argc, -1);
}

TEST_F(FunctionTest, LookupsByNameAndId)
{
    Function_Add("scr_shared", F_One, 0);
    Function_Add("dup", F_One, 1);
    Function_Add("dup", F_Two, 2);
    Function_Add("ext_fn", F_One, 0);

    int id = 123;
    EXPECT_FALSE(Function_Find("", &id));
    EXPECT_EQ(id, -1);
    id = 123;
    EXPECT_FALSE(Function_Find(nullptr, &id));
    EXPECT_EQ(id, -1);
    EXPECT_FALSE(Function_Find("Dup", &id)); // case-sensitive
    EXPECT_TRUE(Function_Find("dup", &id));
    EXPECT_EQ(id, 1); // the earlier of two entries

    g_FunctionLookup.scriptFind = ScriptFind;
    g_FunctionLookup.extensionFind = ExtensionFind;
    g_FunctionLookup.extensionArgCount = ExtensionArgCount;
    EXPECT_TRUE(Function_Find("scr_shared", &id)); // a script hides both others
    EXPECT_EQ(id, FUNCTION_SCRIPT_BASE + 7);
    EXPECT_TRUE(Function_Find("ext_fn", &id)); // an extension hides a built-in
    EXPECT_EQ(id, FUNCTION_EXTENSION_BASE + 3);
    EXPECT_TRUE(Function_Find("ext_zero", &id));
    EXPECT_EQ(id, FUNCTION_EXTENSION_BASE);

    struct Case
    {
        int id;
        int count;
    } cases[] = {
        {0, 0},
        {2, 2},
        {g_FunctionCount, -100},
        {-1, -100},
        {FUNCTION_SCRIPT_BASE, -1},
        {FUNCTION_EXTENSION_BASE - 1, -1},
        {FUNCTION_EXTENSION_BASE + 3, 2},
        {FUNCTION_EXTENSION_BASE + 4, -100},
    };
    for (auto& c : cases)
        EXPECT_EQ(Function_GetArgCount(c.id), c.count) << c.id;

    Function_Replace("dup", F_Two);
    EXPECT_EQ(g_Functions[1].routine, &F_Two);
    EXPECT_EQ(g_Functions[2].routine, &F_Two);
    Function_Replace("absent", F_One); // nothing happens
}

TEST_F(FunctionTest, LongNamesAreCut)
{
    std::string longName(80, 'x');
    Function_Add(longName.c_str(), F_One, 0);
    EXPECT_EQ(std::strlen(g_Functions[0].name), 63u);
}

TEST_F(FunctionTest, ArgumentConversions)
{
    SValue args[6];
    Value_SetReal(&args[0], -2.7);
    Value_SetInt64(&args[1], (int64_t(1) << 32) + 5);
    Value_SetInt32(&args[2], -9);
    Value_SetReal(&args[3], 3e10);
    int x;
    Value_SetPointer(&args[4], &x);
    Value_SetReal(&args[5], std::nan(""));

    EXPECT_EQ(Arg_GetInt32(args, 0), -2);
    EXPECT_EQ(Arg_GetInt32(args, 1), 5);
    EXPECT_EQ(Arg_GetInt32(args, 2), -9);
    EXPECT_EQ(Arg_GetInt32(args, 3), INT32_MIN); // out of range, as the hardware converts
    EXPECT_EQ(Arg_GetInt32(args, 5), INT32_MIN);
    EXPECT_EQ(Arg_GetInt64(args, 0), -2);
    EXPECT_EQ(Arg_GetInt64(args, 1), (int64_t(1) << 32) + 5);
    EXPECT_EQ(Arg_GetInt64(args, 2), -9);
    EXPECT_EQ(Arg_GetInt64(args, 3), 30000000000);
    EXPECT_EQ(Arg_GetReal(args, 0), -2.7);
    EXPECT_EQ(Arg_GetReal(args, 1), 4294967301.0);
    EXPECT_EQ(Arg_GetReal(args, 2), -9.0);
    EXPECT_EQ(Arg_GetFloat(args, 0), -2.7f);
    EXPECT_EQ(Arg_GetPointerOrNumber(args, 0), -2);
    EXPECT_EQ(Arg_GetPointerOrNumber(args, 1), 5);
    EXPECT_EQ(Arg_GetPointerOrNumber(args, 4), reinterpret_cast<intptr_t>(&x)); // the whole pointer
    EXPECT_EQ(Arg_GetPointer(args, 4), &x);

    SValue s;
    Value_SetString(&s, "txt");
    EXPECT_EQ(Arg_GetString(&s, 0), s.str); // not a copy
    Value_Free(&s);
}

TEST_F(FunctionTest, WrongArgumentKindsReportTheFunctionAndPosition)
{
    Function_Add("first", F_One, 1);
    Function_Add("string_length", F_One, 1);
    VM_CurrentFunction = 1;
    Debug_EvaluatingExpression = true; // errors return with the default

    SValue args[3];
    Value_SetReal(&args[0], 1);
    Value_SetString(&args[1], "abc");
    Value_SetUndefined(&args[2]);
    struct Case
    {
        bool (*call)(SValue*);
        const char* text;
    } cases[] = {
        {[](SValue* a) { return Arg_GetString(a, 0) == nullptr; },
         "string_length argument 1 incorrect type expecting a String"},
        {[](SValue* a) { return Arg_GetReal(a, 1) == 0.0; },
         "string_length argument 2 incorrect type expecting a Number"},
        {[](SValue* a) { return Arg_GetFloat(a, 2) == 0.0f; },
         "string_length argument 3 incorrect type expecting a Number"},
        {[](SValue* a) { return Arg_GetInt32(a, 1) == 0; },
         "string_length argument 2 incorrect type expecting a Number"},
        {[](SValue* a) { return Arg_GetInt64(a, 2) == 0; },
         "string_length argument 3 incorrect type expecting a Number"},
        {[](SValue* a) { return Arg_GetPointerOrNumber(a, 1) == -1; },
         "string_length argument 2 incorrect type expecting a Number or Pointer"},
        {[](SValue* a) { return Arg_GetPointer(a, 0) == nullptr; },
         "string_length argument 1 incorrect type expecting a Pointer"},
    };
    for (auto& c : cases)
    {
        Code_ErrorFlag = false;
        EXPECT_TRUE(c.call(args)) << c.text;
        EXPECT_TRUE(Code_ErrorFlag);
        EXPECT_STREQ(VM_ErrorText, c.text);
    }
    Value_Free(&args[1]);
}
