// What a stop request does to the code running, in both tiers of the VM and in
// the tree interpreter: a stop taken mid-run changes nothing the code does;
// once the stop's grace is over the code runs on through its ifs, switches,
// && and || (and the scripts it calls) to its next loop turn, where it ends.
#include "Code/Code_Function.h"
#include "Code/VM_Exec.h"
#include "Function/Function_Services.h"
#include "Test_Interpret.h"
#include "support/Support_Compile.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

using namespace interpret_test;

namespace
{
std::string g_Log;

// test_log(text): adds the text and a space to the log; 1.
void TestLog(SValue* result, CInstance*, CInstance*, int argc, SValue* args)
{
    const SValue* v = argc > 0 ? &args[0] : nullptr;
    g_Log += v != nullptr && Value_Kind(v) == VALUE_STRING && v->str != nullptr ? v->str : "?";
    g_Log += ' ';
    Value_SetReal(result, 1);
}

// test_stop(): takes a stop request as the runner does after a wait that a
// stop ended; the code goes on. 1.
void TestStop(SValue* result, CInstance*, CInstance*, int, SValue*)
{
    g_Log += "| ";
    VM_TakeStopRequest();
    Value_SetReal(result, 1);
}

// test_cut(): takes a stop request whose grace is over at once. 1.
void TestCut(SValue* result, CInstance*, CInstance*, int, SValue*)
{
    g_Log += "| ";
    VM_TakeStopRequest();
    VM_EndStopGrace();
    Value_SetReal(result, 1);
}

// The code, and the scripts it calls, with each "@" a point where the stop
// may be taken: ifs and elses, a switch, && and || (each operand logged),
// each kind of loop (with continue, break and a switch inside), a with over
// three instances, scripts that loop, call themselves and start nothing, and an
// exit.
const char* const kProgram = R"(var i, k;
@test_log("a");
if (test_log("p") && !test_log("q") || test_log("r")) { @test_log("b"); } else test_log("x1");
if (!test_log("s") || test_log("t") && test_log("u")) { if (0) test_log("x2"); else { @test_log("c"); } }
k = 2;
switch (k) { case 1: test_log("x3"); break; case 2: @test_log("d"); case 3: test_log("e"); break; default: test_log("x4"); }
@i = 0;
while (i < 3) { test_log("w" + string(i)); if (i == 1 && test_log("v")) { @test_log("w!"); } i += 1; }
@i = 0;
do { i += 1; if (i == 2) { @continue; } test_log("u" + string(i)); } until (i >= 3);
@for (i = 0; i < 4; i += 1) {
    switch (i) { case 0: @test_log("s0"); break; case 1: @continue; case 2: @break; }
    test_log("f" + string(i));
    if (i == 2) break;
}
@repeat (2) { @test_log("r"); }
@with (3) { @test_log("with"); }
@test_log("loop " + string(scr_loop(0)));
@test_log("deep " + string(scr_deep(5)));
test_log("plain " + string(scr_plain(3)));
if (test_log("y") || test_log("o")) { @test_log("exit"); exit; }
test_log("x6");
)";

const std::vector<zktest::ScriptSource> kStopScripts = {
    {"scr_loop", "var j; j = 0; while (j < 3) { @test_log(\"l\" + string(j)); if (j == 1 || argument0) "
                 "{ @test_log(\"m\"); } j += 1; } test_log(\"n\"); return j;"},
    {"scr_deep", "if (argument0 > 0) return scr_deep(argument0 - 1) + 1; @test_log(\"bottom\"); "
                 "repeat (2) { if (argument0 == 0) { @test_log(\"z\"); } } return 0;"},
    {"scr_plain", "return argument0 * 2;"},
};

// The text with its point `chosen` (counted from `first`) made the call
// `stop` and the others dropped; `first` moves past the text's points.
std::string StopAt(const std::string& text, int chosen, int* first, const char* stop)
{
    std::string made;
    for (const char c : text)
        if (c != '@')
            made += c;
        else if ((*first)++ == chosen)
            made += stop;
    return made;
}

// The log of a run of the program stopped at the point (-1: none), the
// scripts loaded afresh; the stop is then let go, as the end events' hold
// lets it go.
std::string StoppedRun(int point, bool bytecode, bool plain, int* points, const char* stop = "test_cut(); ")
{
    g_Switches.useBytecode = bytecode;
    zktest::ScriptWorld world;
    for (int i = 0; i < 3; ++i)
        world.AddInstance(3);
    int at = 0;
    const std::string program = StopAt(kProgram, point, &at, stop);
    std::vector<zktest::ScriptSource> scripts;
    for (const zktest::ScriptSource& s : kStopScripts)
        scripts.push_back({s.name, StopAt(s.source, point, &at, stop)});
    *points = at;
    if (!world.LoadScripts(scripts)) return "error: " + world.Error();
    VM_TranslatedRuns = !plain;
    g_Log.clear();
    SValue result{};
    if (!world.Run(program, &result)) return "error: " + world.Error();
    Value_Free(&result);
    VM_TranslatedRuns = true;
    VM_HoldStopRequests(true);
    VM_HoldStopRequests(false);
    return g_Log;
}

const char* const kWholeLog =
    "a p q r b s t u c d e w0 v w1 v w! w2 v u1 u3 s0 f0 f2 r r with with with l0 l1 m l2 n loop 3 "
    "bottom z z deep 5 plain 6 y o exit ";

void AddTestFunctions()
{
    zktest::EnsureCompiler();
    int id = -1;
    if (!Function_Find("string_length", &id)) InitMathFunctions(); // string()
    if (!Function_Find("test_log", &id)) Function_Add("test_log", TestLog, 1);
    if (!Function_Find("test_stop", &id)) Function_Add("test_stop", TestStop, 0);
    if (!Function_Find("test_cut", &id)) Function_Add("test_cut", TestCut, 0);
}
} // namespace

// A stop taken at any point of the code, in its scripts too, changes nothing
// it does: every line is logged, in both tiers of the VM and in the tree (the
// runner ends the game after the frame).
TEST_F(InterpretTest, AStopLetsTheRunGoOnAsWithoutOne)
{
    AddTestFunctions();
    int points = 0;
    StoppedRun(-1, true, false, &points);
    ASSERT_EQ(points, 23);
    for (int point = -1; point < points; ++point)
    {
        SCOPED_TRACE("stop point " + std::to_string(point));
        int n = 0;
        const std::string translated = StoppedRun(point, true, false, &n, "test_stop(); ");
        // the stop taken where its point is reached (a script's, each time)
        std::string without = translated;
        for (size_t bar = without.find("| "); bar != std::string::npos; bar = without.find("| "))
            without.erase(bar, 2);
        EXPECT_EQ(without, kWholeLog);
        EXPECT_EQ(point >= 0, translated != kWholeLog);
        EXPECT_EQ(StoppedRun(point, true, true, &n, "test_stop(); "), translated) << "one by one";
        EXPECT_EQ(StoppedRun(point, false, false, &n, "test_stop(); "), translated) << "tree";
        EXPECT_FALSE(VM_RunsStopping());
    }
}

// Past the stop's grace, cut at each point in turn, the code logs the same in
// both tiers of the VM and in the tree: on through the ifs, the switch, the &&
// and || and the scripts it calls after the stop, to where a loop goes back
// for its next turn (or a with moves to its next instance), where the run
// ends, and its callers with it.
TEST_F(InterpretTest, ACutRunEndsAtItsNextLoopTurn)
{
    AddTestFunctions();
    int points = 0;
    StoppedRun(-1, true, false, &points);
    std::vector<std::string> logs;
    for (int point = -1; point < points; ++point)
    {
        SCOPED_TRACE("stop point " + std::to_string(point));
        int n = 0;
        const std::string translated = StoppedRun(point, true, false, &n);
        EXPECT_EQ(StoppedRun(point, true, true, &n), translated) << "one by one";
        EXPECT_EQ(StoppedRun(point, false, false, &n), translated) << "tree";
        EXPECT_FALSE(VM_StopTaken());
        EXPECT_FALSE(VM_RunsStopping());
        logs.push_back(translated);
    }
    ASSERT_EQ(logs.size(), 24u); // logs[p + 1]: cut at point p
    EXPECT_EQ(logs[0], kWholeLog);
    // Cut first: on through the ifs, the switch and the while's first turn.
    EXPECT_EQ(logs[1], "| a p q r b s t u c d e w0 v ");
    const auto ends = [&](int point, const std::string& end)
    {
        const std::string& log = logs[point + 1];
        return log.size() >= end.size() && log.compare(log.size() - end.size(), end.size(), end) == 0;
    };
    EXPECT_TRUE(ends(15, "r r | with ")) << logs[16]; // in a with's body: the next instance does not run it
    // before a script call: it starts, and ends at its loop's next turn, its caller with it
    EXPECT_TRUE(ends(16, "with with with | l0 ")) << logs[17];
    EXPECT_TRUE(ends(19, "with with with | l0 ")) << logs[20]; // in a script's loop: to its next turn,
    EXPECT_TRUE(ends(20, "l0 l1 | m ")) << logs[21];           // and its caller ends with it
    // at the bottom of a recursion: its loop's first turn, then the whole recursion ends
    EXPECT_TRUE(ends(21, "| bottom z ")) << logs[22];
    EXPECT_TRUE(ends(22, "bottom | z ")) << logs[23];
}
