// Bytecode from a game file is checked once at load; code that could not run
// safely stops the game before it starts.
#include "Code/VM_Exec.h"
#include "Code/VM_Instructions.h"
#include "Test_Functions.h"
#include "support/GameFileWriter.h"
#include "support/RunnerProcess.h"
#include "support/Test_VM.h"

#include <gtest/gtest.h>
#include <string>

using namespace zktest;

namespace
{
std::vector<uint8_t> GameWithCode(const std::vector<uint32_t>& words)
{
    GameFileWriter w;
    w.AddHeader();
    w.AddOptions();
    w.AddCode("ztl_Object_obj_bad_Create_0", words);
    w.StringIndex("only string");
    return w.Build();
}

void ExpectRefused(const RunResult& r, const std::string& reason)
{
    EXPECT_NE(r.exitCode, 0);
    EXPECT_FALSE(r.timedOut);
    EXPECT_NE(r.console.find("Invalid code in ztl_Object_obj_bad_Create_0: " + reason), std::string::npos)
        << r.console;
    EXPECT_NE(r.console.find("Failed to load the game"), std::string::npos) << r.console;
    EXPECT_EQ(r.console.find("ERROR: AddressSanitizer"), std::string::npos);
    EXPECT_EQ(r.console.find("runtime error:"), std::string::npos);
    EXPECT_EQ(r.console.find("Run_Start"), std::string::npos);
}
} // namespace

TEST(CodeLoad, ABranchOutsideTheCodeIsRefused)
{
    RunResult r = RunGame(GameWithCode({VM_MakeWord(eVM_PUSH, eVMT_Error, 0, 1), VM_MakeBranch(eVM_BT, 40)}));
    ExpectRefused(r, "branch leads outside the code (target 164) at offset 00000004");
}

TEST(CodeLoad, AStringIndexOutsideTheTableIsRefused)
{
    // The file's string table holds the code's name, the header's names and
    // the one string; index 50 lies beyond it.
    RunResult r = RunGame(GameWithCode(
        {VM_MakeWord(eVM_PUSH, eVMT_String, 0, 0), 50, VM_MakeWord(eVM_POPZ, eVMT_String, 0, 0)}));
    ExpectRefused(r, "string index 50 outside the string table");
}

TEST(CodeLoad, GoodCodeLoads)
{
    RunResult r = RunGame(GameWithCode(
        {VM_MakeWord(eVM_PUSH, eVMT_String, 0, 0), 0, VM_MakeWord(eVM_POPZ, eVMT_String, 0, 0)}));
    EXPECT_EQ(r.exitCode, 0) << r.console;
    EXPECT_EQ(r.console.find("Invalid code"), std::string::npos);
}

TEST(CodeLoadDeathTest, AFatalVMErrorEndsTheProcessWithAFailure)
{
    vmtest::RegisterTestFunctions();
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            SValue r = RunAsm("push.i 1\npush.i 0\ndiv.i.i\nconv.i.v\n");
            (void)r;
        },
        ::testing::ExitedWithCode(255), "DoDiv :: Divide by zero");
}
