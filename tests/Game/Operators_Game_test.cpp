// Operators in whole games, on every way the runner runs code: the VM, the
// tree (-oldexec), call tracing and the profiler. Results are typed as the VM
// computes them (a long with a double is a double), integer quotients and
// remainders follow each route's rule, and a negated comparison converts as
// every boolean does.
#include "support/GameFileObjects.h"
#include "support/GameFileWriter.h"
#include "support/GameFileWriter_Room.h"
#include "support/RunnerProcess.h"
#include "support/Support_CompileGame.h"
#include "support/Support_Game.h"
#include "support/Test_VM.h"

#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <vector>

using namespace zktest;

namespace
{
// A case: one statement that prints one line, the line the VM prints and the
// line the tree prints (null: the VM's).
struct PrintCase
{
    const char* source;
    const char* vm;
    const char* tree;
};

// The ways a game runs: the switches, whether the tree runs the code, and the
// file the profiler writes its report to (in the run's own directory).
struct Route
{
    std::vector<std::string> args;
    bool tree;
};
const Route kRoutes[] = {
    {{}, false},
    {{"-oldexec"}, true},
    {{"-trace"}, false},
    {{"-profiledump", "profile.txt", "0"}, false},
};

std::string RouteName(const Route& route)
{
    std::string name;
    for (const std::string& a : route.args)
        name += a + " ";
    return name.empty() ? "VM" : name;
}

// The lines the game printed between its "begin" and "end" lines (call
// tracing writes its own lines in between).
std::vector<std::string> Printed(const std::string& output)
{
    std::vector<std::string> lines;
    std::istringstream in(output);
    std::string line;
    bool on = false;
    while (std::getline(in, line))
    {
        if (line == "begin")
            on = true;
        else if (line == "end")
            on = false;
        else if (on && line.rfind("func call = ", 0) != 0 && line.rfind("script call = ", 0) != 0 &&
                 line.rfind("script = ", 0) != 0)
            lines.push_back(line);
    }
    return lines;
}

void ExpectClean(const RunResult& r)
{
    EXPECT_FALSE(r.timedOut) << r.console;
    EXPECT_EQ(r.console.find("Sanitizer"), std::string::npos) << r.console;
    EXPECT_EQ(r.console.find("runtime error"), std::string::npos) << r.console;
}

// Runs the cases as the room's creation code, given as source text that the
// runner compiles at start, on every route.
void ExpectPrintedOnEveryRoute(const std::string& setup, const std::vector<PrintCase>& cases)
{
    std::string code = "show_debug_message('begin');\n" + setup + "\n";
    for (const PrintCase& c : cases)
        code += std::string(c.source) + "\n";
    code += "show_debug_message('end');\ngame_end();\n";
    GameFileWriter w;
    w.AddOneRoomHeader();
    RoomInfo room;
    room.codeText = code;
    AddRooms(w, {room}, true, false);
    const std::vector<uint8_t> game = w.Build();
    for (const Route& route : kRoutes)
    {
        SCOPED_TRACE(RouteName(route));
        RunOptions run;
        run.extraArgs = route.args;
        const RunResult r = RunGame(game, run);
        ExpectClean(r);
        EXPECT_EQ(r.exitCode, 0) << r.output << r.console;
        const std::vector<std::string> lines = Printed(r.output);
        ASSERT_EQ(lines.size(), cases.size()) << r.output << r.console;
        for (size_t i = 0; i < cases.size(); ++i)
        {
            const char* want = route.tree && cases[i].tree != nullptr ? cases[i].tree : cases[i].vm;
            EXPECT_EQ(lines[i], want) << cases[i].source;
        }
    }
}
} // namespace

// A long (a 32-bit int plus 3000000000) with a double, on either side of every
// arithmetic operator: the VM computes a double and the code reads it as one.
TEST(OperatorGames, LongWithDoubleGivesADoubleInCompiledCode)
{
    // L is 3000000001 and S 11, both longs in the VM.
    const std::string L = "((a | 0) + 3000000000)";
    const std::string S = "((a | 0) + 3000000010 - 3000000000)";
    std::vector<std::string> sources = {
        "r = " + L + " * 0.5; show_debug_message(r);",
        "show_debug_message(0.5 * " + L + ");",
        "show_debug_message(" + L + " + 0.5);",
        "show_debug_message(0.5 + " + L + ");",
        "show_debug_message(" + L + " - 0.5);",
        "show_debug_message(0.5 - " + L + ");",
        "show_debug_message(" + L + " / 0.5);",
        "show_debug_message(55 / " + S + " * 0.5);",
        "show_debug_message(5.5 / " + S + ");",
        "show_debug_message(" + S + " div 2.5);",
        "show_debug_message(27.5 div " + S + ");",
        "show_debug_message(" + S + " mod 2.5);",
        "show_debug_message(27.5 mod " + S + ");",
        "r = 0; r += " + S + " * 0.25; show_debug_message(r);",
        "show_debug_message(string(" + L + " * 0.5));",
    };
    const char* want[] = {"1500000000.50",
                          "1500000000.50",
                          "3000000001.50",
                          "3000000001.50",
                          "3000000000.50",
                          "-3000000000.50",
                          "6000000002",
                          "2.50",
                          "0.50",
                          "5",
                          "2",
                          "1",
                          "5.50",
                          "2.75",
                          "1500000000.50"};
    std::vector<PrintCase> cases;
    for (size_t i = 0; i < sources.size(); ++i)
        cases.push_back({sources[i].c_str(), want[i], nullptr});
    ExpectPrintedOnEveryRoute("var a; a = 1;", cases);
}

// div and mod on fractional, negative and large operands. Folded constants
// take the truncated 32-bit quotient on every route (the remainder is
// left - right * t); at run time the tree does the same, while the VM takes
// the floating remainder and a 64-bit quotient.
TEST(OperatorGames, IntegerQuotientAndRemainderFoldedAndComputed)
{
    const std::vector<PrintCase> cases = {
        // Folded while compiling.
        {"show_debug_message(0.7 mod 0.1);", "0", nullptr},
        {"show_debug_message((0.7 mod 0.1) * 100000000000000000);", "0", nullptr},
        {"show_debug_message(-4 mod 2);", "0", nullptr},
        {"show_debug_message(-7.5 mod 2);", "-1.50", nullptr},
        {"show_debug_message(5000000000.5 mod 3);", "2.50", nullptr},
        {"show_debug_message(10000000001 mod 3);", "16442450945", nullptr},
        {"show_debug_message(-7.5 div 2);", "-3", nullptr},
        {"show_debug_message(7.9 div -2.9);", "-3", nullptr},
        {"show_debug_message(10000000000 div 3);", "-715827882", nullptr},
        {"show_debug_message(-2147483648 div -1);", "2147483648", nullptr},
        // Computed from variables.
        {"l = 0.7; r = 0.1; show_debug_message((l mod r) * 100000000000000000);", "2.78", "0"},
        {"l = -4; r = 2; show_debug_message(l mod r);", "0", nullptr},
        {"l = -7.5; r = 2; show_debug_message(l mod r);", "-1.50", nullptr},
        {"l = 5000000000.5; r = 3; show_debug_message(l mod r);", "2.50", nullptr},
        {"l = 10000000001; r = 3; show_debug_message(l mod r);", "2", "16442450945"},
        {"l = -7.5; r = 2; show_debug_message(l div r);", "-3", nullptr},
        {"l = 7.9; r = -2.9; show_debug_message(l div r);", "-3", nullptr},
        {"l = 10000000000; r = 3; show_debug_message(l div r);", "3333333333", "-715827882"},
        {"l = -2147483648; r = -1; show_debug_message(l div r);", "2147483648", nullptr},
    };
    ExpectPrintedOnEveryRoute("", cases);
}

// A negated comparison: the VM negates the boolean and every conversion of a
// boolean gives 1 or 0 (1 for any value but 0); the tree negates the real 1.
TEST(OperatorGames, NegatedComparisonsConvertAsBooleans)
{
    const std::vector<PrintCase> cases = {
        {"show_debug_message(-(xx < 2));", "1", "-1"},
        {"show_debug_message(-(xx > 2));", "0", nullptr},
        {"b = -(xx < 2); show_debug_message(b);", "1", "-1"},
        {"c = 5; c += -(xx < 2); show_debug_message(c);", "6", "4"},
        {"c = 5; c -= -(xx < 2); show_debug_message(c);", "4", "6"},
        {"show_debug_message(string(-(xx < 2)));", "1", "-1"},
        {"show_debug_message(-(xx < 2) + 0);", "1", "-1"},
        {"show_debug_message(-(xx < 2) == -1);", "1", nullptr},
        // bf takes any non-zero item as true; the tree's if wants more than 0.5.
        {"if (-(xx < 2)) show_debug_message('taken'); else show_debug_message('not taken');", "taken",
         "not taken"},
    };
    ExpectPrintedOnEveryRoute("xx = 1;", cases);
}

// The same instructions written by hand: conversions from a boolean that neg
// made -1, a long and a double combined either way, and the VM's own div and
// mod on fractional, negative and large operands. -oldexec has no tree for
// such code: it runs the VM as well.
TEST(OperatorGames, AssembledOperatorsOnEveryRoute)
{
    struct Case
    {
        const char* code; // leaves one value record to print
        const char* printed;
    };
    const Case cases[] = {
        {"push.e 1\nconv.i.b\nneg.b\nconv.b.v\n", "1"},
        {"push.e 0\nconv.i.b\nneg.b\nconv.b.v\n", "0"},
        {"push.e 1\nconv.i.b\nneg.b\npop.v.b self.n\npush.v self.n\n", "1"},
        {"push.e 1\nconv.i.b\nneg.b\nconv.b.i\nconv.i.v\n", "1"},
        {"push.e 1\nconv.i.b\nneg.b\nconv.b.l\nconv.l.v\n", "1"},
        {"push.e 1\nconv.i.b\nneg.b\nconv.b.d\nconv.d.v\n", "1"},
        {"push.e 1\nconv.i.b\nneg.b\nconv.b.s\nconv.s.v\n", "true"},
        {"push.e 1\nconv.i.b\nneg.b\nnot.b\nconv.b.v\n", "0"},
        {"push.l 3000000001\npush.d 0.5\nmul.d.l\nconv.d.v\n", "1500000000.50"},
        {"push.d 0.5\npush.l 3000000001\nsub.l.d\nconv.d.v\n", "-3000000000.50"},
        {"push.l 11\npush.d 2.5\nrem.d.l\nconv.d.v\n", "5"},
        {"push.d 27.5\npush.l 11\nmod.l.d\nconv.d.v\n", "5.50"},
        {"push.d -7.5\npush.e 2\nmod.i.d\nconv.d.v\n", "-1.50"},
        {"push.d -7.5\npush.e 2\nrem.i.d\nconv.d.v\n", "-3"},
        {"push.e -7\npush.d 2.9\nrem.d.i\nconv.d.v\n", "-3"},
        {"push.d 10000000000\npush.e 3\nrem.i.d\nconv.d.v\n", "3333333333"},
        {"push.l 10000000001\npush.e 3\nmod.i.l\nconv.l.v\n", "2"},
        {"push.e -7\npush.e 2\nmod.i.i\nconv.i.v\n", "-1"},
    };
    std::string create = "push.s \"begin\"\nconv.s.v\ncall.i show_debug_message 1\npopz.v\n";
    for (const Case& c : cases)
        create += std::string(c.code) + "call.i show_debug_message 1\npopz.v\n";
    // Last, a divisor that truncates to 0 stops the game.
    create += "push.s \"end\"\nconv.s.v\ncall.i show_debug_message 1\npopz.v\n"
              "push.e 7\npush.d 0.5\nrem.d.i\nconv.d.v\ncall.i show_debug_message 1\npopz.v\n";
    GameSource source = OneRoomGame({{"obj_ops", false, false, true, 0, -1, {{0, 0, "", 0}}}});
    source.addChunks = [create](GameFileWriter& w)
    { AddAssembledCode(w, "ztl_Object_obj_ops_Create_0", create); };
    const std::vector<uint8_t> game = BuildGameOrFail(source);
    for (const Route& route : kRoutes)
    {
        SCOPED_TRACE(RouteName(route));
        RunOptions run;
        run.extraArgs = route.args;
        const RunResult r = RunGame(game, run);
        ExpectClean(r);
        EXPECT_NE(r.exitCode, 0) << r.console;
        EXPECT_NE(r.output.find("DoRem :: Divide by zero"), std::string::npos) << r.output << r.console;
        const std::vector<std::string> lines = Printed(r.output);
        ASSERT_EQ(lines.size(), std::size(cases)) << r.output << r.console;
        for (size_t i = 0; i < lines.size(); ++i)
            EXPECT_EQ(lines[i], cases[i].printed) << cases[i].code;
    }
}
