/*
 * Checks the registry of built-in functions and the readers that handlers use to fetch their
 * arguments. Names are resolved through hooks to scripts and extensions as well as to the
 * registry, and the id ranges tell the three apart. The strict readers report a wrong kind under
 * the name of the current function and return a default, while the lenient ones convert or fall
 * back silently. Registry, hooks, current function and error flag are global, so the fixture
 * clears them around the tests.
 */
#include "Code/Code_Function.h"
#include "Code/Code_ScriptError.h"
#include "Debug/Debug_Services.h"

#include "support/Support_ErrorSink.h"

#include <gtest/gtest.h>
#include <cmath>
#include <cstring>
#include <string>

namespace
{
// The two routines exist to be told apart by address, which shows which entry a lookup or a
// replacement reached.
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
// Index 0 is a valid answer and only a negative one means unknown, which ext_zero puts to the
// test. scr_shared is known here and to ScriptFind, so that the order of the lookups shows.
int ExtensionFind(const char* name)
{
    if (std::strcmp(name, "ext_zero") == 0) return 0;
    return std::strcmp(name, "ext_fn") == 0 || std::strcmp(name, "scr_shared") == 0 ? 3 : -1;
}
// Answers -100 for a number it does not know, the same value Function_GetArgCount gives for an id
// outside the registry.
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
        // Function_Add returns the new number of entries, so the id of the added function is one
        // less.
        EXPECT_EQ(Function_Add(name, F_One, i % 3), i + 1);
    }
    EXPECT_EQ(g_FunctionCapacity, 500);
    // The first 500 entries fill the capacity exactly; this one makes it grow to 1000.
    Function_Add("f500", F_Two, -1);
    EXPECT_EQ(g_FunctionCapacity, 1000);
    EXPECT_EQ(g_FunctionCount, 501);
    int id;
    ASSERT_TRUE(Function_Find("f499", &id));
    EXPECT_EQ(id, 499);
    EXPECT_EQ(g_Functions[499].usageCount, -1);
    // The counts were registered as i % 3, so entry 499 has 1. Entry 500 was added with -1, which
    // stands for any number of arguments.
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

    // The preset 123 shows that a failed search writes -1 and does not just leave the id alone.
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
    // Both entries of the name are replaced, though a lookup would only ever find the first.
    EXPECT_EQ(g_Functions[1].routine, &F_Two);
    EXPECT_EQ(g_Functions[2].routine, &F_Two);
    Function_Replace("absent", F_One); // nothing happens
}

// The compiler takes a call of a built-in with the count of any entry of its
// name (the first entry is what the name resolves to) and with the counts
// its handler admits; no other. Scripts and functions of any count take
// every count; an extension function only its own.
TEST_F(FunctionTest, AcceptedArgumentCounts)
{
    Function_Add("two_forms", F_One, 0);
    Function_Add("other", F_One, 2);
    Function_Add("two_forms", F_Two, 1);
    Function_Add("optional", F_One, 2);
    Function_Admit("optional", {0, 4});
    Function_Add("from_one", F_One, 2);
    Function_AdmitFrom("from_one", 1);
    Function_Add("any", F_One, -1);
    Function_Admit("absent", {3}); // nothing happens
    g_FunctionLookup.extensionArgCount = ExtensionArgCount;
    const struct
    {
        int id, count;
        bool accepted;
    } cases[] = {
        {0, 0, true},
        {0, 1, true},
        {0, 2, false},
        {2, 0, true},
        {2, 1, true},
        {1, 1, false},
        {1, 2, true},
        {3, 0, true},
        {3, 1, false},
        {3, 2, true},
        {3, 3, false},
        {3, 4, true},
        {3, 5, false},
        {4, 0, false},
        {4, 1, true},
        {4, 16, true},
        {4, 17, false},
        {5, 9, true},
        {FUNCTION_SCRIPT_BASE, 12, true},
        {FUNCTION_EXTENSION_BASE + 3, 2, true},
        {FUNCTION_EXTENSION_BASE + 3, 1, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Function_AcceptsArgCount(c.id, c.count), c.accepted) << c.id << " with " << c.count;
    // What the registry says of the count stays the registered one.
    EXPECT_EQ(Function_GetArgCount(3), 2);
}

TEST_F(FunctionTest, LongNamesAreCut)
{
    std::string longName(80, 'x');
    Function_Add(longName.c_str(), F_One, 0);
    // The stored name keeps 63 characters and the terminating zero.
    EXPECT_EQ(std::strlen(g_Functions[0].name), 63u);
}

TEST_F(FunctionTest, ArgumentConversions)
{
    // The values sit where conversions can go wrong: a negative fraction, an integer wider than 32
    // bits, a real beyond the int32 range, a pointer and a NaN.
    SValue args[6];
    Value_SetReal(&args[0], -2.7);
    Value_SetInt64(&args[1], (int64_t(1) << 32) + 5);
    Value_SetInt32(&args[2], -9);
    Value_SetReal(&args[3], 3e10);
    int x;
    Value_SetPointer(&args[4], &x);
    Value_SetReal(&args[5], std::nan(""));

    // Reals are cut towards zero, so -2.7 gives -2 and not -3.
    EXPECT_EQ(Arg_GetInt32(6, args, 0), -2);
    // A 64-bit integer keeps only its low 32 bits: 2^32 + 5 gives 5.
    EXPECT_EQ(Arg_GetInt32(6, args, 1), 5);
    EXPECT_EQ(Arg_GetInt32(6, args, 2), -9);
    EXPECT_EQ(Arg_GetInt32(6, args, 3), INT32_MIN); // out of range, as the hardware converts
    EXPECT_EQ(Arg_GetInt32(6, args, 5), INT32_MIN);
    EXPECT_EQ(Arg_GetInt64(6, args, 0), -2);
    EXPECT_EQ(Arg_GetInt64(6, args, 1), (int64_t(1) << 32) + 5);
    EXPECT_EQ(Arg_GetInt64(6, args, 2), -9);
    EXPECT_EQ(Arg_GetInt64(6, args, 3), 30000000000);
    EXPECT_EQ(Arg_GetReal(6, args, 0), -2.7);
    EXPECT_EQ(Arg_GetReal(6, args, 1), 4294967301.0);
    EXPECT_EQ(Arg_GetReal(6, args, 2), -9.0);
    EXPECT_EQ(Arg_GetFloat(6, args, 0), -2.7f);
    EXPECT_EQ(Arg_GetPointerOrNumber(6, args, 0), -2);
    // A number goes through 32 bits here too and loses its upper half; only a pointer is returned
    // in full.
    EXPECT_EQ(Arg_GetPointerOrNumber(6, args, 1), 5);
    EXPECT_EQ(Arg_GetPointerOrNumber(6, args, 4), reinterpret_cast<intptr_t>(&x)); // the whole pointer
    EXPECT_EQ(Arg_GetPointer(6, args, 4), &x);

    SValue s;
    Value_SetString(&s, "txt");
    // The text still belongs to the value, so it must not be used after Value_Free.
    EXPECT_EQ(Arg_GetString(1, &s, 0), s.str); // not a copy
    Value_Free(&s);
}

TEST_F(FunctionTest, WrongArgumentKindsReportTheFunctionAndPosition)
{
    Function_Add("first", F_One, 1);
    Function_Add("string_length", F_One, 1);
    // Selects string_length, the second function added, as the name the messages must carry.
    // Without the right id they would blame another function.
    VM_CurrentFunction = 1;
    zktest::FatalErrorCapture capture; // errors return with the default

    SValue args[3];
    Value_SetReal(&args[0], 1);
    Value_SetString(&args[1], "abc");
    Value_SetUndefined(&args[2]);
    // Each call checks the default its reader returns along with the error. The lambdas capture
    // nothing and so convert to plain function pointers. Messages count arguments from one, so
    // index 0 is argument 1.
    struct Case
    {
        bool (*call)(SValue*);
        const char* text;
    } cases[] = {
        {[](SValue* a) { return Arg_GetString(3, a, 0) == nullptr; },
         "string_length argument 1 incorrect type expecting a String"},
        {[](SValue* a) { return Arg_GetReal(3, a, 1) == 0.0; },
         "string_length argument 2 incorrect type expecting a Number"},
        {[](SValue* a) { return Arg_GetFloat(3, a, 2) == 0.0f; },
         "string_length argument 3 incorrect type expecting a Number"},
        {[](SValue* a) { return Arg_GetInt32(3, a, 1) == 0; },
         "string_length argument 2 incorrect type expecting a Number"},
        {[](SValue* a) { return Arg_GetInt64(3, a, 2) == 0; },
         "string_length argument 3 incorrect type expecting a Number"},
        {[](SValue* a) { return Arg_GetPointerOrNumber(3, a, 1) == -1; },
         "string_length argument 2 incorrect type expecting a Number or Pointer"},
        {[](SValue* a) { return Arg_GetPointer(3, a, 0) == nullptr; },
         "string_length argument 1 incorrect type expecting a Pointer"},
        // A position past the count reads as undefined, never as the record there.
        {[](SValue* a) { return Arg_GetString(1, a, 1) == nullptr; },
         "string_length argument 2 incorrect type expecting a String"},
        {[](SValue* a) { return Arg_GetReal(0, a, 0) == 0.0; },
         "string_length argument 1 incorrect type expecting a Number"},
        {[](SValue* a) { return Arg_GetIndex(0, a, 0) == 0; },
         "string_length argument 1 incorrect type expecting a Number"},
    };
    for (auto& c : cases)
    {
        // Cleared for each case, or the flag left by the one before would satisfy the check.
        Code_ErrorFlag = false;
        EXPECT_TRUE(c.call(args)) << c.text;
        EXPECT_TRUE(Code_ErrorFlag);
        EXPECT_STREQ(VM_ErrorText, c.text);
    }
    Value_Free(&args[1]);
}

// The lenient readers never report: a position at or past the count reads as
// an undefined value (0, false, no text), whatever lies beyond the records
// given. Readers of one family differ only as their names say.
TEST_F(FunctionTest, ArgumentReadersOfEachMeaning)
{
    // Each value is one on which similar readers disagree: 0.5 and a number just below it for
    // flags and rounding, 4294967295 for the limits of 32 bits, and a string where a number is
    // wanted.
    SValue args[6];
    Value_SetReal(&args[0], 0.5);
    Value_SetInt32(&args[1], 7);
    Value_SetString(&args[2], "abc");
    Value_SetReal(&args[3], 4294967295.0);
    Value_SetReal(&args[4], 0.49999999);
    Value_SetReal(&args[5], 99.0); // past the count below: never read
    // One less than the records present, so index 5 holds a real 99 that a reader without a range
    // check would return.
    const int n = 5;

    EXPECT_TRUE(Arg_IsReal(n, args, 0));
    EXPECT_FALSE(Arg_IsReal(n, args, 1));
    EXPECT_TRUE(Arg_IsNumber(n, args, 1));
    EXPECT_FALSE(Arg_IsNumber(n, args, 2));
    EXPECT_TRUE(Arg_IsString(n, args, 2));
    EXPECT_EQ(Arg_Kind(n, args, 5), VALUE_UNDEFINED);
    EXPECT_FALSE(Arg_IsNumber(n, args, 5));
    // The int32 at index 1 already fails this test, since only the kind real counts; with a count
    // of 1 just the first value is looked at.
    EXPECT_FALSE(Arg_AllReal(n, args));
    EXPECT_TRUE(Arg_AllReal(1, args));

    EXPECT_EQ(Arg_Real(n, args, 1), 7.0);
    EXPECT_EQ(Arg_Real(n, args, 2), 0.0);
    EXPECT_EQ(Arg_Real(n, args, 5), 0.0);
    // A flag is true from 0.5 on, while the strict form wants more than 0.5. The value 0.49999999
    // is false as a double.
    EXPECT_TRUE(Arg_Flag(n, args, 0));
    EXPECT_FALSE(Arg_FlagStrict(n, args, 0));
    EXPECT_FALSE(Arg_Flag(n, args, 4));
    EXPECT_TRUE(Arg_FlagSingle(n, args, 4)); // 0.5 once in single precision
    EXPECT_EQ(Arg_Rounded(n, args, 0), 0);   // halves to even
    EXPECT_EQ(Arg_Rounded(n, args, 3), INT32_MIN);
    // 4294967295 does not fit an int32: plain rounding gives INT32_MIN, clamping stops at
    // INT32_MAX, and Arg_Bits keeps all 32 bits. Arg_Colour gives the bit pattern of INT32_MIN,
    // 0x80000000.
    EXPECT_EQ(Arg_RoundedClamped(n, args, 3), INT32_MAX);
    EXPECT_EQ(Arg_Bits(n, args, 3), 0xFFFFFFFFu);
    EXPECT_EQ(Arg_Colour(n, args, 3), 0x80000000u);
    EXPECT_EQ(Arg_Truncated(n, args, 3), INT32_MIN);
    EXPECT_EQ(Arg_Truncated(n, args, 5), 0);

    EXPECT_STREQ(Arg_Text(n, args, 2), "abc");
    EXPECT_EQ(Arg_Text(n, args, 1), nullptr);
    EXPECT_EQ(Arg_Text(n, args, 5), nullptr);
    // The three text readers differ on a number: Arg_Text and Arg_TextIfString give nullptr, and
    // this one gives an empty string that can be used without a check.
    EXPECT_STREQ(Arg_TextOrEmpty(n, args, 1), "");
    EXPECT_EQ(Arg_TextIfString(n, args, 1), nullptr);
    EXPECT_EQ(Arg_Array(n, args, 5), nullptr);
    EXPECT_EQ(Arg_Record(n, args, 5), nullptr);
    EXPECT_EQ(Arg_Record(n, args, 4), &args[4]);

    SValue noText;
    // A string value whose text is null. Arg_TextIfString turns it into an empty string, so its
    // nullptr means that the argument is not a string, while Arg_Text gives nullptr for both.
    Value_SetString(&noText, nullptr);
    EXPECT_EQ(Arg_Text(1, &noText, 0), nullptr);
    EXPECT_STREQ(Arg_TextIfString(1, &noText, 0), "");
    Value_Free(&noText);
    Value_Free(&args[2]);
}
