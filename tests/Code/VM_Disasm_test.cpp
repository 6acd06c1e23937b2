/*
 * Tests three readers of compiled code: the disassembler, the line table that ties code offsets to
 * source positions, and the validator that accepts or refuses code before it runs. Most programs
 * are written as assembly text and assembled first, so the expected listings and reasons follow
 * from real instruction words. The line tests build their tables by hand, and the validator runs
 * against small fixed limits so that its bounds are easy to cross.
 */
#include "Code/Code_Code.h"
#include "Code/VM_Disasm.h"
#include "Code/VM_Instructions.h"
#include "Code/VM_Validate.h"
#include "Platform/Platform_Memory.h"
#include "Test_Functions.h"
#include "support/Support_Console.h"
#include "support/Test_Assembler.h"

#include <gtest/gtest.h>
#include <cstring>
#include <string>
#include <vector>

using namespace zktest;

namespace
{
// Assembles the source with the registered names, disassembles the result into a captured console
// and returns the listing.
std::string List(const std::string& source)
{
    AsmContext ctx = RegistryAsmContext();
    AsmResult a = Assemble(source, ctx);
    // EXPECT rather than ASSERT, since ASSERT can only be used in a function that returns void.
    EXPECT_TRUE(a.ok) << a.error;
    CaptureConsole out;
    VMBuffer buffer(a.code.data(), (int)a.code.size());
    VM_Disassemble(&buffer, &out);
    return out.text;
}

// Presents the entries as the raw bytes of a line table. The caller deletes the buffer, and the
// callers here keep the vector alive until then.
VMBuffer* Table(std::vector<LineTableEntry>& entries)
{
    return new VMBuffer(reinterpret_cast<uint8_t*>(entries.data()),
                        (int)(entries.size() * sizeof(LineTableEntry)));
}
} // namespace

TEST(Disassembler, ListingLines)
{
    // Registers the built-ins first, because the call listed below is looked up by the name
    // record.
    vmtest::RegisterTestFunctions();
    // Columns: offset, the bytes up to column 36, the name with its suffixes
    // up to column 46, then the operand.
    EXPECT_EQ(List("push.e 5"), "00000000 : 05000fc0                 push.e    5\n");
    // Bytes appear in memory order, low byte first. push.b carries a 4-byte operand, so the second
    // instruction begins at offset 8.
    EXPECT_EQ(List("push.b true\npush.b false"), "00000000 : 000004c001000000         push.b    true\n"
                                                 "00000008 : 000004c000000000         push.b    false\n");
    // Branches are stored as a distance in words but listed as an absolute target: bt at offset 12
    // holds -3, and 12 - 3 * 4 is 0.
    EXPECT_EQ(List("L: push.e 1\nconv.i.b\nadd.i.v\nbt L\nb L"),
              "00000000 : 01000fc0                 push.e    1\n"
              "00000004 : 00004203                 conv.i.b  \n"
              "00000008 : 00005208                 add.i.v   \n"
              "0000000c : fdffffb8                 bt        0x00000000\n"
              "00000010 : fcffffb7                 b         0x00000000\n");
    std::string call = List("call.i record 1");
    // Matches only the name and operand, as the encoded id comes from registration. The argument
    // count is not listed.
    EXPECT_NE(call.find("call.i    record\n"), std::string::npos) << call;
    std::string var = List("push.v self.listed_var");
    EXPECT_NE(var.find("push.v    $listed_var$\n"), std::string::npos) << var;
    std::string text = List("push.s \"hi there\"");
    EXPECT_NE(text.find("push.s    \"hi there\"\n"), std::string::npos) << text;
    // An unknown instruction byte still yields a line and takes just its own word.
    EXPECT_EQ(List(".word 0x01000000"), "00000000 : 00000001                 unknown.d.d\n");
}

// push.d needs 12 bytes but the buffer ends at 8. The bytes present are listed, the operand stays
// blank, and the returned offset is the end of the buffer.
TEST(Disassembler, ACutInstructionEndsTheListing)
{
    uint32_t w = VM_MakeWord(eVM_PUSH, eVMT_Double, 0, 0);
    uint8_t bytes[8];
    std::memcpy(bytes, &w, 4);
    std::memset(bytes + 4, 0, 4);
    CaptureConsole out;
    EXPECT_EQ(VM_DisassembleInstruction(bytes, 0, &out, 8), 8);
    EXPECT_EQ(out.text, "00000000 : 000000c000000000         push.d    \n");
}

// Covers the way from a code offset to a table entry, and from the entry's position to a line
// number and the text of the source line.
TEST(LineMapping, FindAndLines)
{
    std::vector<LineTableEntry> entries = {{0, 0}, {8, 12}, {20, 30}};
    VMBuffer* lines = Table(entries);
    EXPECT_EQ(LineTable_Find(nullptr, 4), nullptr);
    EXPECT_EQ(LineTable_Find(lines, 4)->position, 0);
    EXPECT_EQ(LineTable_Find(lines, 8)->position, 12);
    // The entry in force is the last one that starts at or before the offset, so 19 still belongs
    // to the entry at 8, and an offset past the table gets the last entry.
    EXPECT_EQ(LineTable_Find(lines, 19)->position, 12);
    EXPECT_EQ(LineTable_Find(lines, 400)->position, 30);
    std::vector<LineTableEntry> late = {{8, 1}};
    VMBuffer* lateLines = Table(late);
    // An offset before the first entry has no entry at all.
    EXPECT_EQ(LineTable_Find(lateLines, 4), nullptr);
    delete lines;
    delete lateLines;

    const char* text = "a = 1;\nb = 2;\n#line abc 10\nc = 3;\nd = 4;\n";
    // Builds an entry from where the text first occurs; its code offset is left at 0 because the
    // line lookups here need just the position.
    auto at = [&](const char* what) { return LineTableEntry{0, (int32_t)(std::strstr(text, what) - text)}; };
    LineTableEntry first = at("a = 1"), fourth = at("c = 3"), fifth = at("d = 4"), second = at("b = 2");
    EXPECT_EQ(Code_GetLineNumber(&first, text, nullptr), 1);
    EXPECT_EQ(Code_GetLineNumber(&second, text, nullptr), 2);
    EXPECT_EQ(Code_GetLineNumber(&fourth, text, nullptr), 10);
    char* name = nullptr;
    EXPECT_EQ(Code_GetLineNumber(&fifth, text, &name), 11);
    ASSERT_NE(name, nullptr);
    EXPECT_STREQ(name, "abc");
    // The name comes back as an allocation that the caller has to release.
    ZK_FREE(name);
    EXPECT_EQ(Code_GetLineNumber(nullptr, text, nullptr), -1);
    LineTableEntry beyond{0, 1000};
    EXPECT_EQ(Code_GetLineNumber(&beyond, text, nullptr), 12); // the last byte: the line after "d = 4;"

    EXPECT_STREQ(Code_GetSourceLine(nullptr, text), "<unknown source line>");
    // The source line runs on over line feeds until a carriage return.
    LineTableEntry start{0, 0};
    EXPECT_STREQ(Code_GetSourceLine(&start, "x;\r\ny = 1;\r\nz;"), "x;");
    // A position past the end of the source gives the last line.
    EXPECT_STREQ(Code_GetSourceLine(&beyond, "x;\r\ny = 1;\r\nz;"), "z;");
    EXPECT_STREQ(Code_GetSourceLine(&start, "one\ntwo"), "one\ntwo");
    LineTableEntry second2{0, 5};
    // Position 5 is the space after y, inside the line, and the whole line is returned from its
    // start.
    EXPECT_STREQ(Code_GetSourceLine(&second2, "x;\r\ny = 1;\r\nz;"), "y = 1;");
    // Positions count UTF-8 characters: "é" is one.
    LineTableEntry third{0, 7};
    // Character 7 is the carriage return that ends abc, and it still counts as part of that line.
    EXPECT_STREQ(Code_GetSourceLine(&third, "\xc3\xa9\xc3\xa9\r\nabc\r\nlast"), "abc");
}

namespace
{
// One program for the validator and the start of the reason it must give.
struct Verdict
{
    const char* program;
    const char* reason; // nullptr: accepted
};

// Small limits that the table is written around: string indices 0 and 1, functions 0 to 9, the
// single script 100000, built-in variables 0 to 4 and user variables 100000 to 100002 are known.
VMValidateContext Context()
{
    VMValidateContext c;
    c.stringCount = 2;
    c.functionCount = 10;
    c.scriptCount = 1;
    c.builtinVariableCount = 5;
    c.userVariableCount = 3;
    return c;
}
} // namespace

// Each rule has a program that breaks it, and several have a neighbour that just passes, so both
// sides of a limit are held.
TEST(Validator, RefusesWhatCouldNotRunSafely)
{
    // Branch distances count words from the branch itself: b 1 at offset 0 targets 4, the end of
    // the code, and passes, while b 2 targets 8 and fails. push.d fills 12 bytes, so a b -1 after
    // it lands at 8, inside its operand.
    const Verdict cases[] = {
        {"push.e 1\npop.v.i self.100001\n", nullptr},
        {"push.s #1\npopz.s\n", nullptr},
        {"push.s #2\npopz.s\n", "string index 2 outside the string table (2 entries) at offset 00000000"},
        {"push.s #-1\npopz.s\n", "string index -1 outside the string table"},
        {"b 1\n", nullptr}, // to the end of the code
        {"b 2\n", "branch leads outside the code (target 8) at offset 00000000"},
        {"b -1\n", "branch leads outside the code"},
        {"push.d 1\nb -1\npopz.d\n", "branch leads into the middle of an instruction (target 00000008)"},
        {".word 0x01000000\n", "unknown instruction byte 0x01 at offset 00000000"},
        {".word 0xC0000000\n", "operand runs past the end of the code"},
        {"call.i 10 0\npopz.v\n", "unknown function id 10"},
        {"call.i 9 0\npopz.v\n", nullptr},
        {"call.i 100001 0\npopz.v\n", "call of unknown script 100001"},
        {"call.i -5 0\npopz.v\n", "unknown function id -5"},
        {"push.e 0\nconv.i.v\ndup.v 16\ncall.i 100000 17\npopz.v\npopz.v\n",
         "script call with 17 arguments (at most 16)"},
        {"push.v self.100005\npopz.v\n", "unknown user variable 100005"},
        {"push.v self.50000\npopz.v\n", "variable id 50000 is neither built-in nor a user variable"},
        {"push.v self.7\npopz.v\n", "unknown built-in variable 7"},
        {"push.e 1\ndup.i 64\n", "dup of 65 items does not fit the stack"},
        {"popz.v\n", "stack underflow at offset 00000000"},
        {"push.e 1\npopz.v\n", "instruction expects a value but finds a number at offset 00000004"},
        {"push.e 1\npopz.s\n", "instruction expects a string but finds a number"},
        {"push.e 1\nconv.i.v\nadd.i.i\n", "instruction expects a number but finds a value"},
        {"push.e 0\nbt L\npush.e 1\nL: popz.i\n",
         "stack differs between the paths that lead here at offset 0000000c"},
        // Paths that join with different stacks may carry the difference
        // along (a continue inside a switch) but never touch it.
        {"L: push.e 1\nconv.i.v\npush.e 0\nbt L\npopz.v\n", nullptr},
        {"push.e 9\nL: push.e 1\nconv.i.v\npush.e 0\nbt L\npopz.v\npopz.i\n", "stack differs between the paths"},
        {"push.e 3\nL: push.e 7\npush.e 0\nbt L\npopz.i\npopz.i\n", "stack differs between the paths"},
        {".word 0xFF000000\n.word 0\n.word 0\n", "debugger stop with an operand at offset 00000000"},
        {"break 0\n", nullptr},
        {"push.e 1\n", "code ends with a non-value item on the stack"},
        {"push.e 1\nconv.i.v\n", nullptr},
        {"L: popenv L\n", "popenv without a with environment on the stack"},
        {"push.e -3\npushenv E\nS: push.e 1\npopz.i\nE: popenv S\n", nullptr},
        {"push.e -3\npushenv E\nS: push.e 1\nE: popenv S\n", "stack differs between the paths that lead here"},
        {"push.e 1\nbreak 65535\npopz.i\n", nullptr},
        {"break 65535\n", "array index check without a number on the stack"},
        {"push.e 0\nconv.i.v\npush.e 1\npop.e.v 4\n", "stack rearrangement cuts through an item"},
        {"push.e 1\npush.e 2\npop.e.i 1\npopz.i\npopz.i\n", nullptr},
        {"push.d 1\npop.v.f self.100000\n", nullptr},
        {".word 0x41000000\n.word 0\n.word 0\n", "malformed pop"},
        {".word 0xC0070000\n.word 0\npopz.s\n", "push of a debugger string in game code"},
        {".word 0x03F20000\n", "conversion between unknown types"},
        {".word 0xDA030000\n.word 0\n.word 0\npopz.v\n", "call without an integer function id"},
    };
    VMValidateContext ctx = Context();
    for (const Verdict& v : cases)
    {
        AsmContext asmctx;
        // Takes the variable name as a number, so a program can put any id into the code, even one
        // that names no variable.
        asmctx.resolveVariable = [](const std::string& n) { return std::atoi(n.c_str()); };
        AsmResult a = Assemble(v.program, asmctx);
        // The assembler has to accept even the bad programs; otherwise the validator would not be
        // what is tested.
        ASSERT_TRUE(a.ok) << v.program << a.error;
        char why[256];
        bool ok = VM_ValidateCode(a.code.data(), (uint32_t)a.code.size(), ctx, why, sizeof why);
        if (v.reason == nullptr)
            EXPECT_TRUE(ok) << v.program << ": " << why;
        else
        {
            EXPECT_FALSE(ok) << v.program;
            // Compares only the start of the message, so a table row may leave out the offset at
            // its end.
            EXPECT_EQ(std::string(why).rfind(v.reason, 0), 0u) << v.program << ": " << why;
        }
    }
    // A length that is not whole words.
    uint8_t three[3] = {0, 0, 0};
    char why[256];
    EXPECT_FALSE(VM_ValidateCode(three, 3, ctx, why, sizeof why));
}
