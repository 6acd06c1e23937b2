/*
 * Assembles a small game file from raw instruction words, runs the disassembler on it as a
 * separate process and checks parts of the listing. The same file then serves a second run limited
 * to one code entry, and a last run names a file that doesn't exist.
 */
#include "Code/VM_Instructions.h"
#include "support/GameFileWriter.h"
#include "support/RunnerProcess.h"

#include <gtest/gtest.h>
#include <cstdio>
#include <string>

using namespace zktest;

namespace
{
std::string RunDis(const std::string& args, int* status) { return RunTool("zkdis", args, status); }
} // namespace

TEST(zkdis, ListsTheCodeWithNames)
{
    GameFileWriter w;
    w.AddHeader();
    w.AddOptions();
    uint32_t hello = w.StringIndex("hello");
    // push.e 5; pop.v.i self.lives; push.s "hello"; popz.s
    uint32_t a = w.AddCode("ztl_Object_obj_Create_0", {VM_MakeWord(eVM_PUSH, eVMT_Error, 0, 5),
                                                       VM_MakeWord(eVM_POP, eVMT_Variable, eVMT_Int, 0xFFFF),
                                                       0xA0000000u, VM_MakeWord(eVM_PUSH, eVMT_String, 0, 0),
                                                       hello, VM_MakeWord(eVM_POPZ, eVMT_String, 0, 0)});
    // The push before it takes one word, so the pop that refers to lives starts at byte 4. The
    // whole entry is six words, hence the 24 bytes in the listing.
    w.VariableRef("lives", a, 4);
    w.AddCode("other", {VM_MakeBranch(eVM_B, 1)});
    TempDir dir;
    ASSERT_TRUE(dir.Write("g.win", w.Build()));
    int status;
    std::string out = RunDis(dir.Path() + "/g.win", &status);
    EXPECT_EQ(status, 0) << out;
    EXPECT_NE(out.find("== code 0 ztl_Object_obj_Create_0 (24 bytes)\n"), std::string::npos) << out;
    EXPECT_NE(out.find("00000000 : 05000fc0                 push.e    5\n"), std::string::npos) << out;
    EXPECT_NE(out.find("pop.v.i   $lives$\n"), std::string::npos) << out;
    EXPECT_NE(out.find("push.s    \"hello\"\n"), std::string::npos) << out;
    // The branch distance of 1 counts words and is printed as a byte address, 4.
    EXPECT_NE(
        out.find("== code 1 other (4 bytes)\n00000000 : 010000b7                 b         0x00000004\n"),
        std::string::npos)
        << out;

    // The extra argument 1 selects the entry with that index, so the name of entry 0 must not
    // appear.
    out = RunDis(dir.Path() + "/g.win 1", &status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(out.find("ztl_Object"), std::string::npos) << out;
    RunDis(dir.Path() + "/missing.win", &status);
    EXPECT_NE(status, 0);
}
