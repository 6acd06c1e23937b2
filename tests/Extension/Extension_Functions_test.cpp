// The script functions external_define, external_call, external_free and
// their fixed forms, run from script source.
#include "Extension_TestLib.h"

#include "Code/Code_Error.h"
#include "Code/Code_Function.h"
#include "Extension/Extension_Main.h"
#include "Function/Function_Services.h"
#include "Run/Run_CommandLine.h"
#include "support/Support_Console.h"
#include "support/Support_ScriptWorld.h"

#include <gtest/gtest.h>
#include <string>

using namespace exttest;

namespace
{
// Points the global ReleaseConsole at a capturing console for as long as the object lives, then
// puts the former one back. A new object starts with its own console, so text from an earlier case
// cannot satisfy a later check.
class ScopedReleaseCapture
{
  public:
    ScopedReleaseCapture() : m_saved(ReleaseConsole) { ReleaseConsole = &console; }
    ~ScopedReleaseCapture() { ReleaseConsole = m_saved; }
    CaptureConsole console;

  private:
    tagIConsole* m_saved;
};

class ExternalFunctionsTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        int id;
        // The function table outlasts a single test, so the functions are registered only when
        // they are not there yet.
        if (!Function_Find("external_define", &id)) InitExternalCallFunctions();
    }
    // The source with LIB replaced by the library's path as a string literal.
    static std::string WithLibrary(std::string source)
    {
        const std::string literal = "'" + std::string(LibraryPath()) + "'";
        // The search goes on behind the inserted literal, so a path that itself contains LIB is
        // not replaced again. Any other LIB in a source would be replaced too, even inside a
        // longer word.
        for (size_t at = source.find("LIB"); at != std::string::npos;
             at = source.find("LIB", at + literal.size()))
            source.replace(at, 3, literal);
        return source;
    }
    // Runs the source and also expects that it raised no script error, so a test of a misused
    // function shows that the script carried on.
    double Number(const std::string& source)
    {
        double d = m_world.RunNumber(WithLibrary(source));
        EXPECT_EQ(m_world.Error(), "") << source;
        return d;
    }
    std::string Text(const std::string& source)
    {
        std::string s = m_world.RunText(WithLibrary(source));
        EXPECT_EQ(m_world.Error(), "") << source;
        return s;
    }

    ExtCallScope m_scope;
    zktest::ScriptWorld m_world;
};
} // namespace

TEST_F(ExternalFunctionsTest, DefineAndCall)
{
    EXPECT_EQ(
        Text("var d; d = external_define(LIB, 'ext_concat', dll_cdecl, ty_string, 2, ty_string, ty_string);"
             "return external_call(d, 'ab', 'cd');"),
        "abcd");
    // The general form takes the convention, the result type and the count before the argument
    // types. The length of 'four' times 2.5 gives 10.
    EXPECT_EQ(
        Number("var d; d = external_define(LIB, 'ext_length_times', dll_stdcall, ty_real, 2, ty_string, 0);"
               "return external_call(d, 'four', 2.5);"),
        10);
    EXPECT_EQ(Text("var d; d = external_define5(LIB, 'ext_five_text', 1);"
                   "return external_call5(d, 1, 2, 3, 4, 5);"),
              "1|2|3|4|5");
    // A definition made by a fixed form can be called through the general one as well: 20 + 22
    // plus 1 + 1 gives 44.
    EXPECT_EQ(Number("var d; d = external_define2(LIB, 'ext_add', ty_real, ty_real, ty_real);"
                     "return external_call2(d, 20, 22) + external_call(d, 1, 1);"),
              44);
    // The fixed forms take the argument types first and the result type last: here string, real,
    // string, real, then a string result.
    EXPECT_EQ(Text("var d; d = external_define4(LIB, 'ext_mix4', 1, 0, 1, 0, 1);"
                   "return external_call4(d, 'a', 1, 'b', 2);"),
              "a:1:b:2");
    // A null text from the library acts as an empty string in the script, so adding 'x' leaves
    // just "x".
    EXPECT_EQ(Text("return external_call0(external_define0(LIB, 'ext_null_text', 1)) + 'x';"), "x");
    // A call with another number of arguments than the definition's gives 0.
    EXPECT_EQ(Number("var d; d = external_define2(LIB, 'ext_add', 0, 0, 0); return external_call(d, 1);"), 0);
    EXPECT_EQ(Number("return external_call(-1);"), 0);
}

TEST_F(ExternalFunctionsTest, FreeingTheLibrary)
{
    EXPECT_EQ(Number("global.d = external_define2(LIB, 'ext_add', 0, 0, 0); external_free(LIB);"
                     "return external_call2(global.d, 1, 2);"),
              0);
    // After the free above, a new definition loads the library again and its calls work.
    EXPECT_EQ(Number("global.d = external_define2(LIB, 'ext_add', 0, 0, 0);"
                     "return external_call2(global.d, 1, 2);"),
              3);
}

TEST_F(ExternalFunctionsTest, MisusedDefinitionsReportErrors)
{
    struct Case
    {
        const char* source;
        const char* message;
        double result;
    };
    const Case cases[] = {
        {"return external_define(LIB, 'ext_add', 0, 0, 2, 0);",
         "Wrong number of arguments to external_define()", 0},
        {"return external_define(LIB, 'ext_add', 0, 0);", "Wrong number of arguments to external_define()",
         0},
        {"return external_define(LIB, 'ext_sum5', 0, 0, 5, 0, 0, 1, 0, 0);",
         "DLL functions with more than 4 arguments cannot have string arguments", 0},
        {"return external_define('nowhere.dll', 'f', 0, 0, 0);", "Error defining an external function.", -1},
        {"return external_define2(LIB, 'ext_absent', 0, 0, 0);", "Error defining an external function.", -1},
    };
    // Misuse is reported on the release console and is not fatal. A wrong argument list gives 0,
    // while a library or function that cannot be found gives -1.
    for (const Case& c : cases)
    {
        ScopedReleaseCapture capture;
        EXPECT_EQ(Number(c.source), c.result) << c.source;
        EXPECT_NE(capture.console.text.find(c.message), std::string::npos)
            << c.source << capture.console.text;
        EXPECT_FALSE(Error_FatalShown) << c.source;
    }
}

// Calls with more than 16 arguments come only from bytecode: the handler is called directly.
TEST_F(ExternalFunctionsTest, SeventeenArgumentsAreRefused)
{
    int id = -1;
    ASSERT_TRUE(Function_Find("external_define", &id));
    const char* name;
    TRoutine routine;
    int count;
    Function_GetInfo(id, &name, &routine, &count);
    // Five leading arguments (library, function, convention, result type, count) and 17 argument
    // types make 22, so the number of arguments agrees with the count and the limit of 16 is what
    // refuses the definition.
    SValue args[22] = {};
    Value_SetString(&args[0], LibraryPath());
    Value_SetString(&args[1], "ext_sum16");
    Value_SetReal(&args[4], 17);
    ScopedReleaseCapture capture;
    SValue result{};
    routine(&result, nullptr, nullptr, 22, args);
    EXPECT_EQ(result.val, 0);
    EXPECT_NE(capture.console.text.find("DLL functions can have at most 16 arguments"), std::string::npos)
        << capture.console.text;
    // Only the first two arguments hold strings, so they are the ones to release.
    Value_Free(&args[0]);
    Value_Free(&args[1]);
}

TEST_F(ExternalFunctionsTest, SteamModeRegistersNone)
{
    g_Switches.steam = true;
    // SetUp may already have registered the functions, so the test compares the size of the table
    // around this one call instead of looking a name up.
    int before = g_FunctionCount;
    InitExternalCallFunctions();
    EXPECT_EQ(g_FunctionCount, before);
}
