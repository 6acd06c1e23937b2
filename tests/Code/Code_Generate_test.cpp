// The bytecode generator, seen through the disassembler's listing.
#include "Code/Code_Code.h"
#include "Code/VM_Disasm.h"
#include "support/Support_Compile.h"
#include "support/Support_Console.h"

#include <gtest/gtest.h>
#include <sstream>
#include <string>

namespace
{
// The instructions of a compiled code, one per line, without the offset and
// hex columns and with runs of blanks collapsed: "push.e 5; pop.v.i $x$".
std::string Listing(const char* source, bool expression = false)
{
    zktest::EnsureCompiler();
    CCode code(source, expression);
    if (!code.Compile("listing")) return "compile error";
    if (code.code == nullptr) return "";
    CaptureConsole console;
    VM_Disassemble(code.code, &console);
    std::istringstream lines(console.text);
    std::string line, out;
    while (std::getline(lines, line))
    {
        std::istringstream words(line);
        std::string word, text;
        words >> word >> word >> word; // offset, ":", hex
        while (words >> word)
            text += (text.empty() ? "" : " ") + word;
        if (!text.empty()) out += (out.empty() ? "" : "; ") + text;
    }
    return out;
}
} // namespace

TEST(Generator, Listings)
{
    struct Case
    {
        const char* source;
        const char* listing;
    } cases[] = {
        {"", ""},
        {"var a; ;", ""},
        {"x = 5", "push.e 5; pop.v.i $x$"},
        {"x = 40000", "push.i 40000; pop.v.i $x$"},
        {"x = 3000000000", "push.l 3000000000; pop.v.l $x$"},
        {"x = 0.5", "push.d 0.500000; pop.v.d $x$"},
        {"x = -0.0", "push.e 0; pop.v.i $x$"},
        {"var a; x = a + 1", "push.v $a$; push.e 1; add.i.v; pop.v.v $x$"},
        {"if (x) y = 1", "push.v $x$; conv.v.b; bf 0x0000001c; push.e 1; pop.v.i $y$"},
        {"x = !y", "push.v $y$; conv.v.b; not.b.d; pop.v.b $x$"},
        {"x = ~y", "push.v $y$; conv.v.i; not.i.d; pop.v.i $x$"},
        {"x = -y", "push.v $y$; neg.v.d; pop.v.v $x$"},
        {"test_two(1, 2)", "push.e 2; conv.i.v; push.e 1; conv.i.v; call.i test_two; popz.v"},
        {"x = a[i, j]",
         "push.e -6; push.v $i$; conv.v.i; push.i 32000; mul.i.i; push.v $j$; conv.v.i; add.i.i; "
         "push.v $a$; pop.v.v $x$"},
        {"x += 1", "push.v $x$; push.e 1; add.i.v; pop.v.v $x$"},
        {"x |= y", "push.v $x$; push.v $y$; conv.v.i; or.i.v; pop.v.v $x$"},
        {"x = y && 2", "push.v $y$; conv.v.b; push.e 2; conv.i.b; and.b.b; pop.v.b $x$"},
        {"x = (y > 1) + 1", "push.v $y$; push.e 1; sgt.i.v; conv.b.i; push.e 1; add.i.i; pop.v.i $x$"},
        {"x = y << 2", "push.v $y$; conv.v.i; push.e 2; shl.i.i; pop.v.i $x$"},
        {"x = y mod 2.5", "push.v $y$; push.d 2.500000; mod.d.v; pop.v.v $x$"},
        {"x = 'a' + y", "push.s \"a\"; push.v $y$; add.v.s; pop.v.v $x$"},
        {"exit", "exit.i"},
        {"return 1", "push.e 1; conv.i.v; ret.v"},
        {"while (x) break", "push.v $x$; conv.v.b; bf 0x00000018; b 0x00000018; b 0x00000000"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Listing(c.source), c.listing) << c.source;
    // An expression code leaves a .v on the stack.
    EXPECT_EQ(Listing("y + 1", true), "push.v $y$; push.e 1; add.i.v");
    EXPECT_EQ(Listing("y > 1", true), "push.v $y$; push.e 1; sgt.i.v; conv.b.v");
}

TEST(Generator, SelectorsThatDoNotFitTheInstructionGoOnTheStack)
{
    // An instance id up to 165535 and a selector in -32768 .. 32767 fit the
    // 16-bit immediate; anything else is pushed as an .i and popped by the access.
    struct Case
    {
        const char* source;
        int pushedSelector; // -1 when the selector is in the instruction
        uint32_t immediate;
        uint32_t referenceBits; // bits 29-31 of the variable reference
    } cases[] = {
        {"(100005).z = 1", -1, 5, 0xE0000000u},    {"(-5).z = 1", -1, 0xFFFB, 0xA0000000u},
        {"(32767).z = 1", -1, 32767, 0xA0000000u}, {"(200000).z = 1", 200000, 0, 0x80000000u},
        {"(40000).z = 1", 40000, 0, 0x80000000u},  {"(-40000).z = 1", -40000, 0, 0x80000000u},
    };
    zktest::EnsureCompiler();
    for (const Case& c : cases)
    {
        CCode code(c.source, false);
        ASSERT_TRUE(code.Compile("selector")) << c.source;
        const uint32_t* w = reinterpret_cast<const uint32_t*>(code.code->m_data);
        size_t pop = 1; // after push.e 1
        if (c.pushedSelector != -1)
        {
            EXPECT_EQ(w[1] >> 16, 0xC002u) << c.source; // push.i
            EXPECT_EQ(static_cast<int32_t>(w[2]), c.pushedSelector) << c.source;
            pop = 3;
        }
        EXPECT_EQ(w[pop] >> 24, 0x41u) << c.source;
        EXPECT_EQ(w[pop] & 0xFFFF, c.immediate) << c.source;
        EXPECT_EQ(w[pop + 1] & 0xE0000000u, c.referenceBits) << c.source;
    }
}

TEST(Generator, LoopsAndSwitches)
{
    // repeat keeps its count on the stack; continue goes to the decrement.
    EXPECT_EQ(Listing("repeat (3) continue"), "push.e 3; dup.i; push.i 0; sle.i.i; bt 0x00000034; b "
                                              "0x0000001c; push.i 1; sub.i.i; dup.i; conv.i.b; "
                                              "bt 0x00000018; popz.i");
    // A continue inside a switch first discards the switch value.
    EXPECT_EQ(Listing("while (1) switch (x) { case 1: continue; }"),
              "push.e 1; conv.i.b; bf 0x00000038; push.v $x$; dup.v; push.e 1; seq.i.v; bt 0x00000028; "
              "b 0x00000030; popz.v; b 0x00000000; popz.v; b 0x00000000");
    // A with-loop left by a break ends through the break-out popenv.
    std::string with = Listing("with (1) break");
    EXPECT_NE(with.find("pushenv"), std::string::npos);
    EXPECT_EQ(with.substr(with.rfind(';') + 2).substr(0, 6), "popenv");
}
