// External calls: definitions, calls of each shape, bad calls, freeing, and
// finding a library named as a Windows library.
#include "Extension_TestLib.h"

#include "Extension/Extension_ExtCall.h"
#include "Platform/Platform_Memory.h"
#include "Run/Run_CommandLine.h"

#include <gtest/gtest.h>
#include <cstdlib>
#include <string>
#include <vector>

using namespace exttest;

namespace
{
const int kReals[17] = {};

// Calls definition id with the values; the result is returned (caller frees).
SValue Call(int id, std::vector<SValue> args)
{
    // Zeroed first, because ExtCall_Invoke releases whatever the result holds before it writes to
    // it.
    SValue result{};
    ExtCall_Invoke(id, (int)args.size(), args.data(), &result);
    // The arguments are used up here, so a caller must not free or reuse a string value it has
    // passed in.
    for (SValue& a : args)
        Value_Free(&a);
    return result;
}

SValue Real(double d)
{
    SValue v;
    Value_SetReal(&v, d);
    return v;
}

SValue Text(const char* s)
{
    SValue v{};
    Value_SetString(&v, s);
    return v;
}

double CallReal(int id, std::vector<SValue> args)
{
    SValue r = Call(id, std::move(args));
    EXPECT_EQ(Value_Kind(&r), VALUE_REAL);
    // A result of the wrong kind becomes -12345, which no test expects, so the comparison at the
    // call fails as well.
    double d = Value_Kind(&r) == VALUE_REAL ? r.val : -12345;
    Value_Free(&r);
    return d;
}

std::string CallText(int id, std::vector<SValue> args)
{
    SValue r = Call(id, std::move(args));
    EXPECT_EQ(Value_Kind(&r), VALUE_STRING);
    std::string s = Value_Kind(&r) == VALUE_STRING && r.str ? r.str : "<none>";
    Value_Free(&r);
    return s;
}

int DefineN(const char* function, int count, std::vector<int> kinds, int result,
            const char* library = nullptr)
{
    // Padding with 0, the kind of a real, lets a test list kinds only up to its last string; {}
    // means all reals. Seventeen entries also cover the refused definition of 17 arguments.
    kinds.resize(17);
    return ExtCall_Define(library ? library : LibraryPath(), function, 0, count, kinds.data(), result);
}

// Reads the library's own count of calls, which is how a test tells a refused call from one that
// ran and returned 0. Reading it does not raise it: two readings with no other call between them
// are equal.
double Calls()
{
    static int id = -1;
    // The id outlives a single test, so the function is defined again when the id is unknown or
    // its library has been freed.
    if (ExtCall_Get(id) == nullptr || ExtCall_Get(id)->module == nullptr) id = DefineN("ext_calls", 0, {}, 0);
    return CallReal(id, {});
}
} // namespace

TEST(ExtCall, DefinitionLimitsAndMissingTargets)
{
    ExtCallScope scope;
    struct Case
    {
        const char* what;
        const char* function;
        int count;
        std::vector<int> kinds;
        const char* library;
        bool ok;
    };
    const std::vector<Case> cases = {
        {"16 reals", "ext_sum16", 16, {}, nullptr, true},
        {"17 arguments", "ext_sum16", 17, {}, nullptr, false},
        {"5 arguments, one string", "ext_sum5", 5, {0, 0, 1, 0, 0}, nullptr, false},
        {"4 arguments, two strings", "ext_mix4", 4, {1, 0, 1, 0}, nullptr, true},
        {"negative count", "ext_add", -1, {}, nullptr, false},
        {"missing export", "ext_no_such_function", 0, {}, nullptr, false},
        {"missing library", "ext_add", 2, {}, "/nonexistent/folder/library.dll", false},
        {"empty library name", "ext_add", 2, {}, "", false},
    };
    // A refused definition must give a negative id and leave the count alone, so that it uses up
    // no entry. Strings are allowed up to four arguments: two strings among 4 pass, one string
    // among 5 does not.
    for (const Case& c : cases)
    {
        int before = ExtCall_Count();
        int id = DefineN(c.function, c.count, c.kinds, 0, c.library);
        EXPECT_EQ(id >= 0, c.ok) << c.what;
        EXPECT_EQ(ExtCall_Count(), before + (c.ok ? 1 : 0)) << c.what;
    }
}

TEST(ExtCall, EachShapeOfArgumentsAndResult)
{
    ExtCallScope scope;
    EXPECT_EQ(CallReal(DefineN("ext_add", 2, {}, 0), {Real(2.5), Real(4)}), 6.5);
    std::vector<SValue> sixteen;
    for (int i = 1; i <= 16; ++i)
        sixteen.push_back(Real(i));
    EXPECT_EQ(CallReal(DefineN("ext_sum16", 16, {}, 0), sixteen), 1496); // the sum of i * i
    // Each argument lands in its own decimal digit, the first in the units and the fifth in the
    // ten thousands, so swapped arguments would show.
    EXPECT_EQ(CallReal(DefineN("ext_sum5", 5, {}, 0), {Real(1), Real(2), Real(3), Real(4), Real(5)}), 54321);
    EXPECT_EQ(CallText(DefineN("ext_five_text", 5, {}, 1), {Real(1), Real(2), Real(3), Real(4), Real(5)}),
              "1|2|3|4|5");
    EXPECT_EQ(CallText(DefineN("ext_concat", 2, {1, 1}, 1), {Text("ab"), Text("cd")}), "abcd");
    // Strings and reals alternate here, so a value passed as the wrong kind or in the wrong place
    // changes the text.
    EXPECT_EQ(CallText(DefineN("ext_mix4", 4, {1, 0, 1, 0}, 1), {Text("x"), Real(1.5), Text("y"), Real(-2)}),
              "x:1.5:y:-2");
    EXPECT_EQ(CallReal(DefineN("ext_length_times", 2, {1, 0}, 0), {Text("abc"), Real(2)}), 6);

    // A null text returned gives a string without text.
    SValue r = Call(DefineN("ext_null_text", 0, {}, 1), {});
    EXPECT_EQ(Value_Kind(&r), VALUE_STRING);
    EXPECT_EQ(r.str, nullptr);
    Value_Free(&r);
}

TEST(ExtCall, ValuesOfAnotherKindAreConverted)
{
    ExtCallScope scope;
    int concat = DefineN("ext_concat", 2, {1, 1}, 1);
    // A real given for a string argument is passed as its text, 5 as "5".
    EXPECT_EQ(CallText(concat, {Real(5), Text("x")}), "5x");
    SValue noText{};
    Value_SetStringOwned(&noText, nullptr);
    // A string value without text counts as an empty text.
    EXPECT_EQ(CallText(concat, {noText, Text("y")}), "y");
    int add = DefineN("ext_add", 2, {}, 0);
    SValue i32, i64;
    Value_SetInt32(&i32, 7);
    Value_SetInt64(&i64, 1000000000000LL);
    // The sum is beyond 32 bits, so a 64-bit integer cut short on its way to a real would show.
    EXPECT_EQ(CallReal(add, {i32, i64}), 1000000000007.0);
    // A string given for a real argument is not parsed: "3" counts as 0, and 0 + 2 gives 2.
    EXPECT_EQ(CallReal(add, {Text("3"), Real(2)}), 2);
}

TEST(ExtCall, BadCallsGiveRealZeroAndCallNothing)
{
    ExtCallScope scope;
    int add = DefineN("ext_add", 2, {}, 0);
    int concat = DefineN("ext_concat", 2, {1, 1}, 1);
    double calls = Calls();

    EXPECT_EQ(CallReal(add, {Real(1)}), 0);                   // too few arguments
    EXPECT_EQ(CallReal(add, {Real(1), Real(2), Real(3)}), 0); // too many
    EXPECT_EQ(CallReal(-1, {}), 0);                           // unknown ids
    // Ids count up from 0, so the count itself is the first id not in use.
    EXPECT_EQ(CallReal(ExtCall_Count(), {Real(1), Real(2)}), 0);
    EXPECT_EQ(Calls(), calls);

    // The result is released first: a string result left in it does not leak.
    SValue result{};
    Value_SetString(&result, "old");
    SValue args[2] = {Real(1), Real(2)};
    // One argument for a definition of two: the call is refused, yet the old string must still be
    // replaced by a real 0.
    ExtCall_Invoke(add, 1, args, &result);
    EXPECT_EQ(Value_Kind(&result), VALUE_REAL);
    EXPECT_EQ(result.val, 0);

    // -ext switches every call off, string results included.
    g_Switches.noExternalCalls = true;
    EXPECT_EQ(CallReal(add, {Real(1), Real(2)}), 0);
    EXPECT_EQ(CallReal(concat, {Text("a"), Text("b")}), 0);
    // Switched back before the counter is read, since Calls() is an external call too and would
    // otherwise give 0.
    g_Switches.noExternalCalls = false;
    EXPECT_EQ(Calls(), calls);
    EXPECT_EQ(CallReal(add, {Real(1), Real(2)}), 3);
    // One more than before: of all the calls above, just the last addition reached the library.
    EXPECT_EQ(Calls(), calls + 1);
}

TEST(ExtCall, LibraryLoadedOnceAndFreedByItsPath)
{
    ExtCallScope scope;
    int add = DefineN("ext_add", 2, {}, 0);
    int concat = DefineN("ext_concat", 2, {1, 1}, 1);
    ASSERT_GE(add, 0);
    ASSERT_GE(concat, 0);
    EXPECT_EQ(ExtCall_Get(add)->module, ExtCall_Get(concat)->module);
    EXPECT_STREQ(ExtCall_Get(add)->libraryPath, LibraryPath());

    ExtCall_FreeLibrary(LibraryPath());
    // Freeing clears the module of every definition that shares the library, but the entries stay,
    // so old ids can still be looked up and calls to them give 0.
    EXPECT_EQ(ExtCall_Get(add)->module, nullptr);
    EXPECT_EQ(ExtCall_Get(concat)->module, nullptr);
    EXPECT_EQ(CallReal(add, {Real(1), Real(2)}), 0);
    EXPECT_EQ(CallReal(concat, {Text("a"), Text("b")}), 0);
    ExtCall_FreeLibrary(LibraryPath()); // nothing left to free

    // Defined again, the library is loaded anew.
    int again = DefineN("ext_add", 2, {}, 0);
    EXPECT_EQ(CallReal(again, {Real(1), Real(2)}), 3);
    // The new definition has its own id; loading the library again does not bring the old one back
    // to life.
    EXPECT_EQ(CallReal(add, {Real(1), Real(2)}), 0);
    ExtCall_FreeAll();
    EXPECT_EQ(ExtCall_Get(again)->module, nullptr);
}

TEST(ExtCall, WindowsLibraryNamesFindTheSharedObject)
{
    ExtCallScope scope;
    zktest::TempDir game, data;
    ASSERT_TRUE(game.Write("plug.so", LibraryBytes()));

    // A full path naming "plug.dll" loads "plug.so" beside it.
    int full = DefineN("ext_add", 2, {}, 0, (game.Path() + "/plug.dll").c_str());
    ASSERT_GE(full, 0);
    EXPECT_EQ(std::string(ExtCall_Get(full)->libraryPath), game.Path() + "/plug.so");
    EXPECT_EQ(CallReal(full, {Real(2), Real(3)}), 5);

    // A plain name is looked for in the game's folder (and any case of ".DLL").
    SetGameFolder(game.Path());
    const char* savedData = std::getenv("XDG_DATA_HOME");
    // Copied because the setenv below may invalidate the pointer getenv returned.
    std::string savedDataText = savedData ? savedData : "";
    setenv("XDG_DATA_HOME", data.Path().c_str(), 1);
    Run_SetGameIdentity("ExtSaveArea", false);
    // The search folders are cached, so they must be worked out again after the environment and
    // the game's identity change.
    CommandLine_ResetCachedPaths();
    int plain = DefineN("ext_add", 2, {}, 0, "plug.DLL");
    ASSERT_GE(plain, 0);
    EXPECT_EQ(std::string(ExtCall_Get(plain)->libraryPath), game.Path() + "/plug.so");

    EXPECT_EQ(ExtCall_Get(plain)->module, ExtCall_Get(full)->module); // the same path: loaded once

    // Freed by the name the game gave.
    ExtCall_FreeLibrary("plug.DLL");
    // Both definitions lose their module, although one was defined by full path and the other by
    // plain name, because they share one loaded library.
    EXPECT_EQ(ExtCall_Get(plain)->module, nullptr);
    EXPECT_EQ(ExtCall_Get(full)->module, nullptr);

    // The save area comes before the game's folder.
    ASSERT_TRUE(data.Write("ExtSaveArea/plug.so", LibraryBytes()));
    int saved = DefineN("ext_add", 2, {}, 0, "plug.dll");
    ASSERT_GE(saved, 0);
    EXPECT_EQ(std::string(ExtCall_Get(saved)->libraryPath), data.Path() + "/ExtSaveArea/plug.so");
    EXPECT_EQ(CallReal(saved, {Real(4), Real(3)}), 7);

    // Names that are no file go to the loader as given.
    EXPECT_EQ(DefineN("ext_add", 2, {}, 0, "no_such_plugin.dll"), -1);

    if (savedData)
        setenv("XDG_DATA_HOME", savedDataText.c_str(), 1);
    else
        unsetenv("XDG_DATA_HOME");
    // The environment, the identity and the cached paths are shared by the whole process, so they
    // are put back for the tests that follow.
    Run_SetGameIdentity("", false);
    CommandLine_ResetCachedPaths();
}

TEST(ExtCall, DecoratedNameCountsArgumentBytes)
{
    const int kinds[3] = {1, 0, 0};
    char* name = ExtCall_DecoratedName("f", 3, kinds);
    // A string takes 4 bytes and a real 8, so one string and two reals give 4 + 8 + 8 = 20.
    EXPECT_STREQ(name, "_f@20");
    // The name is allocated for the caller, who releases it with ZK_FREE.
    ZK_FREE(name);
    name = ExtCall_DecoratedName("g", 0, kReals);
    EXPECT_STREQ(name, "_g@0");
    ZK_FREE(name);
}
