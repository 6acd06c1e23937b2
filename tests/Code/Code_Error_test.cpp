/*
 * Checks what the player of a game sees when code fails: the runtime report with its header,
 * failing line, call stack and locals, and the compile errors with line and position. Most runtime
 * tests assemble a small game with a debug file, run it with the release console swapped for a
 * capture, and compare the text. The later tests cover code objects, which can be empty, constant
 * or compiled, and the table of room creation codes. Error state, event context and switches are
 * globals, so a test has to reset what it changes before the next one runs.
 */
#include "Code/Code_Code.h"
#include "Code/Code_Compile.h"
#include "Code/Code_Error.h"
#include "Code/Code_ScriptError.h"
#include "Code/VM_Exec.h"
#include "Graphics/Graphics_Shader.h"
#include "Object/Object_Class.h"
#include "Object/Object_Event.h"
#include "Platform/Platform_Memory.h"
#include "Run/Run_CommandLine.h"
#include "Run/Run_Error.h"
#include "Run/Run_Main.h"
#include "Test_Functions.h"
#include "Timeline/Timeline_Class.h"
#include "Variable/Variable_List.h"
#include "Variable/Variable_Names.h"
#include "support/Support_CompileGame.h"
#include "support/Support_Console.h"
#include "support/Test_VM.h"

#include <gtest/gtest.h>
#include <array>
#include <cstring>
#include <string>

using namespace zktest;

namespace
{
// Routes the release console into a capture.
class ScopedReleaseCapture
{
  public:
    // Remembers the console in place before replacing it, so captures can nest as long as they end
    // in reverse order.
    ScopedReleaseCapture() : m_saved(ReleaseConsole) { ReleaseConsole = &console; }
    ~ScopedReleaseCapture() { ReleaseConsole = m_saved; }
    CaptureConsole console;

  private:
    tagIConsole* m_saved;
};

// One code entry for the debug file. The text of a line entry is searched for in the source, which
// spares the tests from counting positions by hand.
struct Source
{
    std::string text;
    std::vector<std::pair<uint32_t, std::string>> lines; // code offset, text the position points at
};

// A debug-information file with a line table and a source text per code.
std::vector<uint8_t> DebugFile(const std::vector<Source>& codes)
{
    std::vector<CodeDebugInfo> info;
    for (const Source& c : codes)
    {
        CodeDebugInfo& d = info.emplace_back(CodeDebugInfo{c.text, {}});
        // The first match counts, so the text must not occur earlier in the source: a short one
        // such as "if" would also match inside a word.
        for (const auto& [offset, text] : c.lines)
            d.lines.emplace_back(static_cast<int32_t>(offset), static_cast<int32_t>(c.text.find(text)));
    }
    return DebugInfoFile(info);
}

// The report reads the event context and names from their owners: the
// fixture runs as the create event of an object named obj_player.
class ErrorReportTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        vmtest::RegisterTestFunctions();
        Variable_Global_Init();
        Error_Reset();
        // The order is type, number, object, action, and TearDown hands the four back to SetEvent
        // in the same order.
        m_saved = {Event_Type, Event_Number, Event_Object, Event_Action};
        AddObject();
    }
    // The object the event belongs to (again after a game load, which
    // replaces the object table).
    void AddObject()
    {
        m_object = Object_Add();
        Object_Find(m_object)->TakeName(ZK_STRDUP("obj_player"));
        SetEvent(0, 0, m_object, 0);
    }
    void TearDown() override
    {
        SetEvent(m_saved[0], m_saved[1], m_saved[2], m_saved[3]);
        Object_FreeAll(); // the one made here, and any a loaded game made
        Error_Reset();
        // A fatal error leaves a nonzero exit code, which would otherwise stay set for the tests
        // that follow.
        g_ExitCode = 0;
    }
    static void SetEvent(int type, int number, int object, int action)
    {
        Event_Type = type;
        Event_Number = number;
        Event_Object = object;
        Event_Action = action;
    }
    int m_object = -1;
    std::array<int, 4> m_saved{};
};

// The rules that frame a report are 92 characters wide.
const std::string kHashes(92, '#');
const std::string kDashes(92, '-');
} // namespace

TEST_F(ErrorReportTest, FatalErrorInACreateEventWithTwoFrames)
{
    TestGame g;
    // Entry order: create code 0, scr_outer 1, scr_inner 2.
    g.DeclareScript("scr_outer");
    g.DeclareScript("scr_inner");
    uint32_t create = g.AddCode("ztl_Object_obj_player_Create_0", "call.i scr_outer 0\npopz.v\n");
    g.AddScript("scr_outer", "call.i scr_inner 0\npopz.v\n");
    g.AddScript("scr_inner", R"(
        push.e 1
        pop.v.i local.a
        push.s "boom"
        conv.s.v
        call.i report_error 1
        popz.v
    )");
    // The entries follow the order of the codes, create code first. In scr_inner the assignment
    // takes bytes 0 to 11, so the call at 12 and later belongs to the second source line, the one
    // the report must name.
    g.debugFile = DebugFile({
        {"scr_outer();\r\n", {{0, "scr_outer"}}},
        {"// outer\r\nscr_inner();\r\n", {{0, "scr_inner"}}},
        {"var a = 1;\r\nreport_error(\"boom\");\r\n", {{0, "var a"}, {12, "report_error"}}},
    });
    ASSERT_TRUE(g.Load());
    AddObject();
    ScopedReleaseCapture capture;
    SValue r = g.Run(create);
    Value_Free(&r);
    // The action number is printed from one: Event_Action is 0 here and shows as 1. The failing
    // frame appears twice, after the message with its source text and at the top of the stack with
    // its line alone; the callers follow, innermost first.
    const std::string report = kHashes + "\n" +
                               "FATAL ERROR in\n"
                               "action number 1\n"
                               "of Create Event\n"
                               "for object obj_player:\n"
                               "\n"
                               "\n"
                               "boom\n"
                               " at scr_inner (line 2) - report_error(\"boom\");\n" +
                               kHashes + "\n" + kDashes + "\n" +
                               "stack frame is\n"
                               "scr_inner (line 2)\n"
                               "called from - scr_outer (line 2) - scr_inner();\n"
                               "called from - ztl_Object_obj_player_Create_0 (line 1) - scr_outer();\n";
    // The dump prints the variable's id beside its name. The id depends on what was registered
    // before, so it is looked up and not written out.
    const std::string dump =
        kDashes + "\nLocal Variables : \na(" + std::to_string(Variable_FindUserName("a")) + ") = 1\n";
    // The console gets the report and the dump of the locals, while Error_Last below keeps the
    // report alone.
    EXPECT_EQ(capture.console.text, "ERROR!!! :: " + report + "\n" + dump);
    EXPECT_TRUE(Error_FatalShown);
    EXPECT_TRUE(Error_Occurred);
    ASSERT_NE(Error_Last, nullptr);
    EXPECT_EQ(std::string(Error_Last), report);
    EXPECT_NE(g_ExitCode, 0);

    // After a fatal error nothing more is shown.
    capture.console.text.clear();
    Error_ShowRuntime("second", false);
    Error_Show("third", true);
    EXPECT_EQ(capture.console.text, "");
}

// An error at the bottom of a recursion deep enough that the run's stack grew
// (and moved) several times on the way down: the report lists every frame
// with its caller and line, and the locals are those of the failing call.
TEST_F(ErrorReportTest, AnErrorDeepInARecursionListsEveryFrame)
{
    TestGame g;
    g.DeclareScript("scr_deep");
    uint32_t create = g.AddCode("ztl_Object_obj_player_Create_0", "push.e 200\nconv.i.v\ncall.i scr_deep 1\npopz.v\n");
    // Stores its argument in n and calls itself with n - 1. At n = 0 the branch to More is not
    // taken and the error is raised, so from 200 down there are 201 frames of this script.
    g.AddScript("scr_deep", R"(
        push.e 0
        conv.i.v
        call.i arg 1
        pop.v.v local.n
        push.v local.n
        push.e 0
        seq.i.v
        bf More
        push.s "deep"
        conv.s.v
        call.i report_error 1
        popz.v
        push.e 0
        conv.i.v
        ret.v
    More:
        push.v local.n
        push.e 1
        sub.i.v
        call.i scr_deep 1
        ret.v
    )");
    // Byte offsets: the report at 44 .. 68, the recursive call from 80 on.
    g.debugFile = DebugFile({
        {"scr_deep(200);\r\n", {{0, "scr_deep"}}},
        {"var n = argument0;\r\nif (n == 0)\r\nreport_error(\"deep\");\r\nreturn scr_deep(n - 1);\r\n",
         {{0, "var n"}, {24, "if"}, {44, "report_error"}, {80, "return"}}},
    });
    ASSERT_TRUE(g.Load());
    AddObject();
    ScopedReleaseCapture capture;
    SValue r = g.Run(create);
    Value_Free(&r);
    std::string report = kHashes + "\n" +
                         "FATAL ERROR in\n"
                         "action number 1\n"
                         "of Create Event\n"
                         "for object obj_player:\n"
                         "\n"
                         "\n"
                         "deep\n"
                         " at scr_deep (line 3) - report_error(\"deep\");\n" +
                         kHashes + "\n" + kDashes + "\n" +
                         "stack frame is\n"
                         "scr_deep (line 3)\n";
    // The failing frame has n = 0 and is listed above; the frames with n from 1 to 200 are its
    // callers, which makes 200 equal lines before the create code.
    for (int i = 0; i < 200; ++i)
        report += "called from - scr_deep (line 4) - return scr_deep(n - 1);\n";
    report += "called from - ztl_Object_obj_player_Create_0 (line 1) - scr_deep(200);\n";
    // Each frame has its own n, so a 0 here proves that the dump reads the innermost one.
    const std::string dump =
        kDashes + "\nLocal Variables : \nn(" + std::to_string(Variable_FindUserName("n")) + ") = 0\n";
    EXPECT_EQ(capture.console.text, "ERROR!!! :: " + report + "\n" + dump);
    // No locals may stay in the pool after a run that ended in an error.
    EXPECT_EQ(VM_LocalsPoolDepth(), 0);
    VM_FreeStacks(); // the grown stack
}

TEST_F(ErrorReportTest, WithoutARunTheReportHasNoStack)
{
    ScopedReleaseCapture capture;
    // With the display off the report still reaches the console. The flag is global and is set
    // again right after the call.
    Error_DisplayEnabled = false;
    Error_ShowRuntime("just text", true);
    Error_DisplayEnabled = true;
    // Without a running code there is no failing line, no stack and no dump of locals: the report
    // ends with the closing rule.
    EXPECT_EQ(capture.console.text,
              "ERROR!!! :: " + kHashes +
                  "\nFATAL ERROR in\naction number 1\nof Create Event\nfor object obj_player:"
                  "\n\n\njust text\n" +
                  kHashes + "\n\n");
}

TEST_F(ErrorReportTest, ObjectCodeNamesGiveTheActionNumber)
{
    // A "#line" directive naming an object code that ends in 2.
    TestGame g;
    // The entry's own name says nothing about an event, so name and action in the report can only
    // come from the directive.
    uint32_t code = g.AddCode("some_code", "push.s \"bad\"\nconv.s.v\ncall.i report_error 1\npopz.v\n");
    g.debugFile = DebugFile(
        {{"x\n#line ztl_Object_obj_player_Create_2 1\nreport_error(\"bad\");\n", {{0, "report_error"}}}});
    ASSERT_TRUE(g.Load());
    ScopedReleaseCapture capture;
    g.Run(code);
    EXPECT_NE(capture.console.text.find("action number 2\n"), std::string::npos) << capture.console.text;
    EXPECT_NE(capture.console.text.find(" at ztl_Object_obj_player_Create_2 (line 1) - "), std::string::npos)
        << capture.console.text;
}

TEST_F(ErrorReportTest, TimeLineAndShaderHeaders)
{
    const int timeLine = TimeLine_Add();
    // With event type 100000 the number is the time step and the object is the index of the time
    // line. Action 2 prints as 3.
    SetEvent(100000, 30, timeLine, 2);
    ScopedReleaseCapture capture;
    Error_DisplayEnabled = false;
    // Passing false gives the header "ERROR in" without "FATAL" and leaves Error_FatalShown clear,
    // so later reports are not held back. The shader part below relies on this.
    Error_ShowRuntime("oops", false);
    EXPECT_NE(capture.console.text.find("ERROR in\naction number 3\nat time step30\nof time line " +
                                        std::string(TimeLine_GetName(timeLine)) + ":\n\n\noops"),
              std::string::npos)
        << capture.console.text;
    EXPECT_FALSE(Error_FatalShown);
    TimeLine_Delete(timeLine);

    CShader shader;
    shader.name = "sh_glow";
    shader.errorInFragment = 1;
    // While a shader is set its header replaces the one of the event, and it says "FATAL" although
    // the call passes false. errorInFragment selects the word Fragment.
    Shader_SetErrorContext(&shader);
    capture.console.text.clear();
    Error_ShowRuntime("syntax", false);
    // The context is a pointer to a local, so it is cleared before the shader goes out of scope.
    Shader_SetErrorContext(nullptr);
    EXPECT_NE(capture.console.text.find(
                  "FATAL ERROR in Fragment Shader compilation\n\nShaderName: sh_glow\n\n\nsyntax\n"),
              std::string::npos)
        << capture.console.text;
    Error_DisplayEnabled = true;
}

TEST(ErrorDialog, TextLayout)
{
    char* t = Error_FormatDialogText("a\tb\r\nc\n\nd\re");
    // The text gets a line of 43 underscores on top. The tab becomes spaces, each kind of line end
    // (CR LF, LF or a lone CR) becomes CR LF, and the empty line between c and d is dropped.
    EXPECT_EQ(std::string(t), "\r\n" + std::string(43, '_') + "\r\na       b\r\nc\r\nd\r\ne");
    ZK_FREE(t);
    // Abort of a non-fatal error makes it fatal; with no display the dialog
    // takes its default (Ignore when offered).
    EXPECT_FALSE(Error_ShowDialog("x", true));
}

TEST(CompileError, LineAndPositionAndOnlyTheFirst)
{
    Error_Reset();
    CCode program("x = 1;\n  y = ;\nz", false);
    Code_CompileError(&program, 11, "unexpected");
    Code_CompileError(&program, 0, "second");
    ASSERT_NE(Code_ErrorText, nullptr);
    EXPECT_STREQ(Code_ErrorText, "Error in code at line 2:\n     y = ;\n\nat position 5: unexpected");
    Error_Reset();
    CCode one("abc", false);
    Code_CompileError(&one, 0, "m");
    EXPECT_STREQ(Code_ErrorText, "Error in code at line 1:\n   abc\n\nat position 1: m");
    Error_Reset();
    CCode expr("1 + ", true);
    // An offset past the end is cut to the length of the text: "1 + " has 4 characters, so 99 is
    // reported as position 5. An expression is quoted whole, without a line number.
    Code_CompileError(&expr, 99, "end");
    EXPECT_STREQ(Code_ErrorText, "Error in expression: 1 + \n position 5: end");
    Error_Reset();
}

TEST(CodeObjects, IndexAndTextCodes)
{
    Error_Reset();
    int before = g_CodeListCount;
    // Index -1 means no code: the object is usable, with an empty source, but does not join the
    // code list.
    CCode* none = new CCode(-1, false);
    EXPECT_EQ(none->code, nullptr);
    EXPECT_STREQ(none->source, "");
    EXPECT_EQ(g_CodeListCount, before);
    // An index past the table also has no code, yet this object joins the list, at its head, and
    // leaves it when deleted.
    CCode* beyond = new CCode(40, true);
    EXPECT_EQ(beyond->code, nullptr);
    EXPECT_EQ(beyond->kind, eCodeKind_Expression);
    EXPECT_EQ(g_CodeListCount, before + 1);
    EXPECT_EQ(g_pFirstCode, beyond);
    SValue r;
    Value_SetReal(&r, 5);
    // Running a code that has nothing to run counts as success and does not write the result.
    EXPECT_TRUE(Code_Execute(nullptr, nullptr, beyond, &r));
    EXPECT_EQ(r.val, 5); // untouched
    delete beyond;
    delete none;
    EXPECT_EQ(g_CodeListCount, before);

    // Recompiling a compiled code fails, and its name is stored all the same.
    CCode fromFile(3, false);
    // The blank and the tab in the name both become underscores, and this happens even though the
    // call returns false.
    EXPECT_FALSE(fromFile.Compile("new name\tx"));
    EXPECT_STREQ(fromFile.name, "new_name_x");
    EXPECT_STREQ(
        Code_ErrorText,
        "Error in code at line 1:\n   \n\nat position 1: Internal Error: Recompiling compiled code.");
    Error_Reset();

    // A constant runs without the VM.
    CCode constant("6", true);
    constant.compiled = true;
    constant.kind = eCodeKind_Constant;
    Value_SetReal(&constant.value, 6);
    Value_SetUndefined(&r);
    EXPECT_TRUE(Code_Execute(nullptr, nullptr, &constant, &r));
    EXPECT_EQ(r.val, 6);

    // The tree path with a null self fails; the quiet form leaves "ERROR".
    g_Switches.useBytecode = false;
    CCode expr("1", true);
    expr.compiled = true;
    EXPECT_FALSE(Code_ExecuteQuiet(nullptr, nullptr, &expr, &r));
    EXPECT_EQ(r.kind, VALUE_STRING);
    EXPECT_STREQ(r.str, "ERROR");
    EXPECT_STREQ(Code_ErrorText,
                 "Error in expression: 1\n position 1: Internal Error: Executing code for nil instance.");
    g_Switches.useBytecode = true;
    Value_Free(&r);
    Error_Reset();
}

TEST(CodeObjects, RoomCodeTable)
{
    g_GameCode.hasCode = true;
    // Index -1 still takes a slot, so the numbers returned stay in step with the calls; reading
    // that slot gives nullptr.
    EXPECT_EQ(Code_AddToRoomTable(-1, false), 0);
    EXPECT_EQ(Code_AddToRoomTable(2, false), 1);
    EXPECT_EQ(Code_Get(0), nullptr);
    ASSERT_NE(Code_Get(1), nullptr);
    EXPECT_EQ(Code_Get(1)->index, 2);
    EXPECT_EQ(Code_Get(2), nullptr);
    EXPECT_EQ(Code_Get(-1), nullptr);
    // A game without a code table keeps its creation codes too; text offset 0 means none.
    g_GameCode.hasCode = false;
    // Two slots are in use, so these calls fill 2 to 41. The last one passes offset 0, which
    // leaves slot 41 without a code while slot 40 has one.
    for (int i = 0; i < 40; ++i)
        EXPECT_EQ(Code_AddToRoomTable(i == 39 ? 0 : 8, false), 2 + i);
    EXPECT_NE(Code_Get(40), nullptr);
    EXPECT_EQ(Code_Get(41), nullptr);
    Code_FreeRoomTable();
    g_GameCode = GameCodeTables{};
}
