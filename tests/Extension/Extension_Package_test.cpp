// Extension packages: the EXTN chunk, preparing, lookups, calls of each kind
// of function (through the VM too) and the initialisation and finalisation
// functions.
#include "Extension_Chunk.h"
#include "Extension_TestLib.h"

#include "Code/Code_Constant.h"
#include "Code/Code_Error.h"
#include "Code/Code_Function.h"
#include "Code/VM_Exec.h"
#include "Extension/Extension_Class.h"
#include "Extension/Extension_ExtCall.h"
#include "Extension/Extension_Main.h"
#include "Platform/Platform_Memory.h"
#include "Run/Run_CommandLine.h"
#include "Run/Run_Extension.h"
#include "support/Support_Compile.h"
#include "support/Support_Console.h"
#include "support/Support_ScriptWorld.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

using namespace exttest;

namespace
{
// While it lives, release messages go to its own console. Fatal errors report there, so a test can
// read the text; without the restore, a later test would write to a destroyed console.
class ScopedReleaseCapture
{
  public:
    // The initialiser list saves the old pointer before the body replaces it.
    ScopedReleaseCapture() : m_saved(ReleaseConsole) { ReleaseConsole = &console; }
    ~ScopedReleaseCapture() { ReleaseConsole = m_saved; }
    CaptureConsole console;

  private:
    tagIConsole* m_saved;
};

// The test library as a package's "testext.dll" in a game folder.
class ExtensionTest : public ::testing::Test
{
  protected:
    // The copy is named testext.so while the packages ask for testext.dll: the lookup has to turn
    // the Windows name into the local one beside the game file.
    void SetUp() override
    {
        ASSERT_TRUE(m_game.Write("testext.so", LibraryBytes()));
        SetGameFolder(m_game.Path());
    }

    // Kind 1 marks a file whose functions are exports of a library. Tests for the other kinds fill
    // in their own FileDesc.
    FileDesc LibraryFile(std::vector<FunctionDesc> functions)
    {
        FileDesc f;
        f.name = "testext.dll";
        f.kind = 1;
        f.functions = std::move(functions);
        return f;
    }

    PackageDesc Package(std::vector<std::optional<FileDesc>> files, const std::string& name = "pkg")
    {
        PackageDesc p;
        p.name = name;
        p.files = std::move(files);
        return p;
    }

    // Replaces whatever was loaded before, and keeps the bytes in the fixture for the rest of the
    // test.
    bool Load(const std::vector<std::optional<PackageDesc>>& packages)
    {
        m_file = ExtensionFile(packages);
        return LoadExtensions(m_file);
    }

    // Calls a function by its extension id with real arguments only. A result of another kind
    // comes back as -12345, so it fails the caller's comparison instead of passing as a number.
    static double CallReal(int id, std::vector<double> reals)
    {
        std::vector<SValue> args(reals.size());
        for (size_t i = 0; i < reals.size(); ++i)
            Value_SetReal(&args[i], reals[i]);
        SValue r{};
        EXPECT_TRUE(Extension_CallById(id, (int)args.size(), args.data(), &r));
        double d = Value_Kind(&r) == VALUE_REAL ? r.val : -12345;
        Value_Free(&r);
        return d;
    }

    // Declared first, so it is built before the temporary folder and destroyed after it. Its
    // destructor also clears the folder name given in SetUp.
    ExtCallScope m_scope;
    zktest::TempDir m_game;
    std::vector<uint8_t> m_file;
};

// The number after the name is the extension id. In the type list at the end, 2 goes with a real
// argument and 1 with a string.
const FunctionDesc kAdd{"ext_add", 1, 12, 2, "", {2, 2}};
const FunctionDesc kConcat{"ext_concat", 2, 0, 1, "", {1, 1}};
} // namespace

// Lookups by name or id take the first match, walking packages, then files, then functions. The
// descriptions repeat names and ids on purpose, with argument lists of different lengths to show
// which record answered.
TEST_F(ExtensionTest, LookupsFollowPackageFileAndFunctionOrder)
{
    FileDesc a = LibraryFile({{"first", 3, 12, 2, "ext_add", {2, 2}}, {"twice", 4, 12, 2, "ext_add", {2}}});
    // "twice" is here again with id 5, but file a comes first and its id 4 wins. Both "negative"
    // records share a name, and only the one with id 6 can be returned.
    FileDesc b = LibraryFile({{"twice", 5, 12, 2, "ext_add", {}},
                              {"negative", -2, 12, 2, "ext_add", {}},
                              {"negative", 6, 12, 2, "ext_add", {2, 2, 2}},
                              {"", 7, 12, 2, "ext_add", {}},
                              {"named_later", 7, 12, 2, "ext_add", {2, 2, 2, 2}},
                              {"dup_a", 8, 12, 2, "ext_add", {2}},
                              {"dup_b", 8, 12, 2, "ext_add", {2, 2}}});
    ASSERT_TRUE(Load({std::nullopt, Package({a, std::nullopt}), Package({b})}));
    ASSERT_EQ(g_ExtensionPackageCount, 3);
    // A missing package keeps its slot as a null pointer, so the others hold their index and a
    // walk over the table has to test for null.
    EXPECT_EQ(g_ExtensionPackages[0], nullptr);
    CExtensionPackage* p = g_ExtensionPackages[1];
    EXPECT_STREQ(p->m_pFolder, "Extensions");
    EXPECT_STREQ(p->m_pThird, "third");
    ASSERT_EQ(p->m_FileCount, 2);
    EXPECT_EQ(p->m_pFiles[1]->m_FunctionCount, 0); // an empty file
    // Only two argument types are declared, and an index past them still answers 2.
    EXPECT_EQ(p->m_pFiles[0]->m_pFunctions[0]->GetArgType(20), 2);

    EXPECT_EQ(Extension_FindFunction("first"), 3);
    EXPECT_EQ(Extension_FindFunction("twice"), 4);
    EXPECT_EQ(Extension_FindFunction("negative"), 6); // a negative id does not end the search
    EXPECT_EQ(Extension_FindFunction("Twice"), -1);
    EXPECT_EQ(Extension_FindFunction("missing"), -1);
    EXPECT_EQ(Extension_GetArgCount(4), 1);
    // An unknown id gives -100 here, while an unknown name gives -1 above. Callers must not mix up
    // the two values.
    EXPECT_EQ(Extension_GetArgCount(99), -100);
    // The returned name belongs to the caller, hence the ZK_FREE. Another record with id 7 stands
    // before this one in the file.
    char* name = Extension_GetFunctionName(7);
    EXPECT_STREQ(name, "named_later");
    ZK_FREE(name);
    EXPECT_EQ(Extension_GetFunctionName(99), nullptr);

    // The registry resolves the names to extension ids.
    int id = -1;
    ASSERT_TRUE(Function_Find("first", &id));
    // The registry's id is 500000 plus the extension id, here 500000 + 3.
    EXPECT_EQ(id, 500003);
    EXPECT_EQ(Function_GetArgCount(500003), 2);

    // Two functions with one id: the tables keep the later, the lookups report the first.
    ASSERT_TRUE(Extension_Prepare());
    EXPECT_EQ(Extension_MaxId(), 8);
    EXPECT_STREQ(Extension_GetFunction(8)->m_pName, "dup_b");
    // One argument is dup_a's count, while the table entry one line above is dup_b, which has two.
    EXPECT_EQ(Extension_GetArgCount(8), 1);
    // A negative id gets no table entry although a function declares it, and 0 is a gap below the
    // highest id.
    EXPECT_EQ(Extension_GetFunction(-2), nullptr);
    EXPECT_EQ(Extension_GetFunction(0), nullptr);
}

// Preparing removes a package with the reserved folder name, and with it go its functions, its
// share of the highest id and its constants. The other package stays at index 1.
TEST_F(ExtensionTest, ReservedFolderIsDroppedAndConstantsDefined)
{
    PackageDesc kept = Package({LibraryFile({kAdd})}, "kept");
    PackageDesc reserved = Package({LibraryFile({{"reserved_fn", 9, 12, 2, "ext_add", {2, 2}}})}, "reserved");
    reserved.folder = "VuzoGames";
    ASSERT_TRUE(Load({reserved, kept}));
    EXPECT_EQ(Extension_FindFunction("reserved_fn"), 9); // found until the package is prepared

    // Constants come only from the stream form: given here by hand.
    auto addConstant = [](int package, const char* name, const char* value)
    {
        CExtensionFile* f = g_ExtensionPackages[package]->m_pFiles[0];
        // The count comes first, because it creates the entry that the next two lines fill.
        f->SetConstantCount(1);
        f->m_pConstants[0]->SetName(name);
        f->m_pConstants[0]->SetValue(value);
    };
    addConstant(0, "EXT_RESERVED_K", "1");
    // A constant's value is an expression, not a plain number: 6 * 7 has to come out as 42. That
    // is why the compiler is made ready before Extension_Prepare.
    addConstant(1, "EXT_KEPT_K", "6 * 7");
    zktest::EnsureCompiler();
    ASSERT_TRUE(Extension_Prepare());
    EXPECT_EQ(g_ExtensionPackages[0], nullptr);
    EXPECT_EQ(Extension_FindFunction("reserved_fn"), -1);
    EXPECT_EQ(Extension_GetArgCount(9), -100);
    // The highest id drops from 9 to 1, since only kept's ext_add is left.
    EXPECT_EQ(Extension_MaxId(), 1);
    const SValue* k = Constant_Find("EXT_KEPT_K");
    ASSERT_NE(k, nullptr);
    EXPECT_EQ(k->val, 42);
    EXPECT_EQ(Constant_Find("EXT_RESERVED_K"), nullptr);
}

// Follows library functions from their descriptions to a definition, then calls them by id, from
// compiled scripts and through Extension_Call. A function that gets no definition still exists:
// calling it succeeds and gives 0.
TEST_F(ExtensionTest, LibraryFunctionsAreCalledByIdAndFromScripts)
{
    // Five arguments with one string among them: no definition is made for this mix, so its DLL id
    // is -1 and the call below gives 0 instead of a sum.
    FunctionDesc fiveWithString{"ext_sum5", 3, 12, 2, "", {2, 2, 1, 2, 2}};
    FunctionDesc missing{"ext_missing", 4, 12, 2, "no_such_export", {}};
    // Scripts call it plus, while the library exports it as ext_add.
    FunctionDesc renamed{"plus", 5, 12, 2, "ext_add", {2, 2}};
    ASSERT_TRUE(Load({Package({LibraryFile({kAdd, kConcat, fiveWithString, missing, renamed})})}));
    ASSERT_TRUE(Extension_Prepare());
    EXPECT_GE(Extension_GetDllId(1), 0);
    EXPECT_EQ(Extension_GetDllId(3), -1); // strings with more than 4 arguments
    EXPECT_EQ(Extension_GetDllId(4), -1);
    EXPECT_EQ(Extension_GetCallKind(1), EXTENSION_CALL_DLL);
    EXPECT_EQ(std::string(ExtCall_Get(Extension_GetDllId(1))->libraryPath), m_game.Path() + "/testext.so");

    EXPECT_EQ(CallReal(1, {2, 3}), 5);
    EXPECT_EQ(CallReal(5, {10, 3}), 13);
    EXPECT_EQ(CallReal(3, {1, 2, 3, 4, 5}), 0);
    EXPECT_EQ(CallReal(4, {}), 0);
    SValue r{};
    // Ids that no function has make the call itself fail, unlike id 4, which is declared but has
    // no export behind it.
    EXPECT_FALSE(Extension_CallById(6, 0, nullptr, &r));
    EXPECT_FALSE(Extension_CallById(-1, 0, nullptr, &r));

    // Through the compiler and the VM, and through the tree interpreter's call.
    zktest::ScriptWorld world;
    EXPECT_EQ(world.RunNumber("return ext_add(2, 3) * 2;"), 10);
    EXPECT_EQ(world.RunText("return ext_concat('ab', '12');"), "ab12");
    // plus(1, 1) gives 2 and ext_missing() adds 0, so the script runs on to its end.
    EXPECT_EQ(world.RunNumber("return plus(1, 1) + ext_missing();"), 2);
    SValue args[2];
    Value_SetString(&args[0], "x");
    Value_SetString(&args[1], "y");
    EXPECT_TRUE(Extension_Call(2, world.Self(), world.Self(), 2, args, &r));
    EXPECT_STREQ(r.str, "xy");
    Value_Free(&r);
    // The call does not take over its arguments: both strings are still the test's to free, as is
    // the result.
    Value_Free(&args[0]);
    Value_Free(&args[1]);

    // -ext: every call gives real 0.
    g_Switches.noExternalCalls = true;
    // The switch is set after the definitions were made, so it has to be looked at on each call.
    // The fixture's scope turns it off again.
    EXPECT_EQ(world.RunNumber("return ext_add(2, 3);"), 0);
}

// A call to a function of a kind 4 file only writes a debug line. A function of a kind 3 file has
// nothing to call and gives 0.
TEST_F(ExtensionTest, InternalFunctionsLeaveOneLineAndTheResult)
{
    FileDesc internal;
    internal.name = "internal";
    internal.kind = 4;
    internal.functions = {{"int_fn", 3, 12, 2, "", {2}}};
    FileDesc other;
    other.name = "other";
    other.kind = 3;
    other.functions = {{"other_fn", 4, 12, 2, "", {}}};
    ASSERT_TRUE(Load({Package({internal, other})}));
    ASSERT_TRUE(Extension_Prepare());
    EXPECT_EQ(Extension_GetCallKind(3), EXTENSION_CALL_INTERNAL);
    EXPECT_EQ(Extension_GetCallKind(4), EXTENSION_CALL_DLL); // no call target: kind 0 with no definition

    ScopedDebugCapture debug;
    SValue arg, r;
    Value_SetReal(&arg, 1);
    // The 7 is a marker: the internal call must leave it alone, and the call of id 4 must then
    // overwrite it with 0.
    Value_SetReal(&r, 7);
    EXPECT_TRUE(Extension_CallById(3, 1, &arg, &r));
    EXPECT_EQ(r.val, 7);
    EXPECT_EQ(debug.console.text, "Calling ext func   3 with 1 arguments\n");
    EXPECT_TRUE(Extension_CallById(4, 0, nullptr, &r));
    EXPECT_EQ(r.val, 0);
}

// Functions of a kind 2 file are script text. Extension_Prepare compiles them, and Extension_Call
// runs them with the arguments in the global argument slots.
TEST_F(ExtensionTest, ScriptFunctionsRunWithTheirArguments)
{
    FileDesc script;
    script.name = "code.ztl";
    script.kind = 2;
    script.functions = {{"scr_fn", 2, 12, 2, "", {2, 2}}, {"scr_empty", 3, 12, 2, "", {}}};
    ASSERT_TRUE(Load({Package({script}, "scripted")}));
    // The text is set between loading and preparing, because preparing turns it into code.
    g_ExtensionPackages[0]->m_pFiles[0]->m_pFunctions[0]->SetScript(
        "return argument0 * 10 + argument1 + argument_count;");
    zktest::ScriptWorld world;
    ASSERT_TRUE(Extension_Prepare());
    EXPECT_EQ(Extension_GetCallKind(2), EXTENSION_CALL_SCRIPT);
    EXPECT_NE(Extension_GetCode(2), nullptr);
    EXPECT_EQ(Extension_GetCallKind(3), EXTENSION_CALL_DLL); // no text: no code
    EXPECT_EQ(Extension_GetCode(3), nullptr);

    // The caller's argument slots come back unchanged.
    Value_SetString(&ArgumentSlots[0], "caller");
    // Together with slot 0 this plays a script that is already running with one argument. The call
    // below needs the same slots for its own two.
    ArgumentCount = 1;
    SValue args[2], r{};
    Value_SetReal(&args[0], 4);
    Value_SetReal(&args[1], 5);
    EXPECT_TRUE(Extension_Call(2, world.Self(), world.Self(), 2, args, &r));
    // 4 * 10 + 5 gives 45, and argument_count adds 2.
    EXPECT_EQ(r.val, 47);
    EXPECT_STREQ(ArgumentSlots[0].str, "caller");
    EXPECT_EQ(Value_Kind(&ArgumentSlots[1]), VALUE_REAL);
    EXPECT_EQ(ArgumentCount, 1);
    // The slots are global and outlive the test, so the string is freed and the count put back by
    // hand.
    Value_Free(&ArgumentSlots[0]);
    ArgumentCount = 0;
    Value_Free(&r);

    // The VM's call does not run script functions; nor does a function without code.
    EXPECT_FALSE(Extension_CallById(2, 2, args, &r));
    // The refused call still writes its result: r is 0, not left over from before.
    EXPECT_EQ(r.val, 0);
    EXPECT_TRUE(Extension_Call(3, world.Self(), world.Self(), 0, nullptr, &r));
    EXPECT_EQ(r.val, 0);
    // Compiled code takes the VM's route, so the script function gives 0 here instead of 1 * 10 +
    // 2 + 2 = 14.
    EXPECT_EQ(world.RunNumber("return scr_fn(1, 2);"), 0);
}

// A compile error in a package's script makes Extension_Prepare fail with a fatal error that names
// the package.
TEST_F(ExtensionTest, ScriptFunctionThatDoesNotCompileStopsTheStart)
{
    FileDesc script;
    script.name = "code.ztl";
    script.kind = 2;
    script.functions = {{"scr_bad", 0, 12, 2, "", {}}};
    ASSERT_TRUE(Load({Package({script}, "broken")}));
    g_ExtensionPackages[0]->m_pFiles[0]->m_pFunctions[0]->SetScript("return (1 + ;");
    zktest::EnsureCompiler();
    ScopedReleaseCapture capture;
    EXPECT_FALSE(Extension_Prepare());
    // Looks for the line inside the output instead of comparing the whole, so other text may stand
    // around it.
    EXPECT_NE(capture.console.text.find("ERROR!!! :: COMPILATION ERROR in extension package broken\n"),
              std::string::npos)
        << capture.console.text;
    EXPECT_TRUE(Error_FatalShown);
}

// ext_initialised reports a count inside the library that ext_init raises by one and ext_final
// lowers again. The test compares with the value read beforehand, so it does not depend on where
// the count starts.
TEST_F(ExtensionTest, InitialisationAndFinalisationFunctions)
{
    FileDesc lib = LibraryFile({{"ext_init", 1, 12, 2, "", {}},
                                {"ext_final", 2, 12, 2, "", {}},
                                {"ext_initialised", 3, 12, 2, "", {}}});
    lib.init = "ext_init";
    lib.final = "ext_final";
    // A file without functions or such names stands first, so both walks have to pass over it to
    // reach lib at index 1.
    FileDesc quiet = LibraryFile({});
    ASSERT_TRUE(Load({Package({quiet, lib})}));
    ASSERT_TRUE(Extension_Prepare());
    double before = CallReal(3, {});
    EXPECT_TRUE(Extension_RunInitFunctions());
    EXPECT_EQ(CallReal(3, {}), before + 1);
    EXPECT_TRUE(Extension_RunFinalFunctions());
    EXPECT_EQ(CallReal(3, {}), before);

    // A name that is nowhere is a fatal error.
    g_ExtensionPackages[0]->m_pFiles[1]->SetInit("nope");
    ScopedReleaseCapture capture;
    EXPECT_FALSE(Extension_RunInitFunctions());
    EXPECT_EQ(capture.console.text, "ERROR!!! :: Could not locate initialization function nope\n");
    // Clears the first fatal error before the second is raised. The captured text is emptied too,
    // because the last check compares it whole.
    Error_Reset();
    g_ExtensionPackages[0]->m_pFiles[1]->SetFinal("gone");
    capture.console.text.clear();
    EXPECT_FALSE(Extension_RunFinalFunctions());
    EXPECT_EQ(capture.console.text, "ERROR!!! :: Could not locate finalization function gone\n");
}

// When a script has the name given as the initialisation function, the script runs and the
// library's function of that name does not: marks goes up and the library's count stays.
TEST_F(ExtensionTest, AScriptOfTheInitialisationNameRunsInstead)
{
    FileDesc lib = LibraryFile({{"ext_init", 1, 12, 2, "", {}}, {"ext_initialised", 3, 12, 2, "", {}}});
    lib.init = "ext_init";
    ASSERT_TRUE(Load({Package({lib})}));
    zktest::ScriptWorld world;
    // Static, so the lambda can reach it without a capture.
    static int marks = 0;
    int id;
    // The registry outlives the test, so a repeated run finds the function there and must not add
    // it twice.
    if (!Function_Find("ext_test_mark", &id))
        Function_Add(
            "ext_test_mark", [](SValue*, CInstance*, CInstance*, int, SValue*) { ++marks; }, 0);
    ASSERT_TRUE(world.LoadScripts({{"ext_init", "ext_test_mark();"}})) << world.Error();
    ASSERT_TRUE(Extension_Prepare());
    double before = CallReal(3, {});
    marks = 0;
    EXPECT_TRUE(Extension_RunInitFunctions());
    EXPECT_EQ(marks, 1);
    EXPECT_EQ(CallReal(3, {}), before);
}

// Each case changes one 32-bit word of a valid file, and the load must then fail and leave no
// package behind, not even a partly read one.
TEST(ExtensionChunk, MalformedChunksAreRefused)
{
    ExtCallScope scope;
    PackageDesc p;
    FileDesc f;
    f.name = "a.dll";
    f.functions = {{"fa", 1, 12, 2, "", {2, 2}}};
    p.files = {f};
    const std::vector<uint8_t> good = ExtensionFile({p});
    uint32_t at = 0, size = 0;
    ASSERT_TRUE(zktest::FindChunk(good, "EXTN", &at, &size));
    ASSERT_TRUE(LoadExtensions(good));

    // Offsets count from the start of the file, not of the chunk. The chunk begins with the
    // package count, so the first package offset is at + 4; the first file offset is 16 bytes into
    // a package and the first function offset 20 bytes into a file.
    const uint32_t pkg = zktest::ReadU32(good, at + 4);
    const uint32_t file = zktest::ReadU32(good, pkg + 16);
    const uint32_t fn = zktest::ReadU32(good, file + 20);
    struct Case
    {
        const char* what;
        uint32_t offset;
        uint32_t value;
    };
    const uint32_t outside = (uint32_t)good.size() + 100;
    // Some values aim at the arithmetic: 0x40000000 entries of 4 bytes come to 0 in 32 bits, so a
    // size check done in that width would let them through. An offset 8 bytes before the end
    // leaves room for two words, fewer than a package's fixed part.
    const std::vector<Case> cases = {
        {"package count past the chunk", at, 1000000},
        {"package offset outside the file", at + 4, outside},
        {"package offset at the very end", at + 4, (uint32_t)good.size() - 8},
        {"folder name outside the file", pkg, outside},
        {"package name not a text", pkg + 4, 3},
        {"file count past the file", pkg + 12, 0x40000000},
        {"file offset outside the file", pkg + 16, outside},
        {"function count past the file", file + 16, 0xFFFFFFFF},
        {"function offset of 0", file + 20, 0},
        {"function offset outside the file", file + 20, outside},
        {"function name outside the file", fn, outside},
        {"external name outside the file", fn + 16, outside},
        {"id too large", fn + 4, 0x7FFFFFFF},
        {"argument count past the file", fn + 20, 0x10000000},
    };
    for (const Case& c : cases)
    {
        std::vector<uint8_t> bad = good;
        zktest::WriteU32(bad, c.offset, c.value);
        EXPECT_FALSE(LoadExtensions(bad)) << c.what;
        EXPECT_EQ(g_ExtensionPackageCount, 0) << c.what;
    }

    // Records are counted against the file's size, so slots that share a
    // record cannot multiply it: one package of 4092 empty files fits a file
    // of that many words, two slots naming it do not.
    std::vector<uint8_t> big(good);
    // The 4096 added words are a package of four header words and 4092 file slots, which fill the
    // space exactly. The slots are all 0, and a file offset of 0 counts as an empty file, while a
    // function offset of 0 is refused above.
    big.resize(good.size() + 4 * 4096, 0);
    const uint32_t bigPkg = (uint32_t)good.size();
    zktest::WriteU32(big, bigPkg + 12, 4096 - 4);
    zktest::WriteU32(big, at + 4, bigPkg);
    EXPECT_TRUE(LoadExtensions(big));
    ASSERT_EQ(g_ExtensionPackageCount, 1);
    EXPECT_EQ(g_ExtensionPackages[0]->m_FileCount, 4096 - 4);
    // With both slots naming the same package, 2 * 4092 = 8184 files are asked for, more than the
    // file has words.
    zktest::WriteU32(big, at, 2);
    zktest::WriteU32(big, at + 8, bigPkg);
    EXPECT_FALSE(LoadExtensions(big));
    EXPECT_EQ(g_ExtensionPackageCount, 0);

    // A chunk too short for its count.
    EXPECT_FALSE(Extension_LoadChunk(good.data(), good.size(), at, 2));
    EXPECT_FALSE(Extension_LoadChunk(good.data(), good.size(), (uint32_t)good.size() - 2, 4));
}
