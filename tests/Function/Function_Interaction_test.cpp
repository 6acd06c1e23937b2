// The file dialogs, show_error, the functions this platform does not show, the
// splash players and the high-score settings.
#include "Function_Fixture.h"
#include "Function/Function_Action.h"
#include "Platform/Platform_File.h"
#include "Run/Run_Score.h"
#include "support/RunnerProcess.h"
#include "support/Support_Console.h"

#include <cstring>
#include <string>
#include <vector>

namespace
{
// The interaction functions are registered once per process; show_info stands for the whole group
// in the lookup.
class Interaction : public FunctionTest
{
  protected:
    void SetUp() override
    {
        FunctionTest::SetUp();
        int id;
        if (!Function_Find("show_info", &id)) InitInteractionFunctions();
    }
};

// Follows the next pointers and compares whole paths, so the same file written another way is not
// found. An empty list gives false.
bool Picked(PickedFile* list, const std::string& path)
{
    for (PickedFile* p = list; p != nullptr; p = p->next)
        if (path == p->path) return true;
    return false;
}
} // namespace

TEST_F(Interaction, FileDialogsTakeTheDefaultHeadlessAndCheckTheirArguments)
{
    zktest::TempDir dir;
    // The file must exist on disk, because the open dialog accepts its default name only for a
    // file that is there.
    ASSERT_TRUE(dir.Write("level.txt", std::string("x")));
    const std::string existing = dir.Path() + "/level.txt";
    const std::string missing = dir.Path() + "/none.txt";
    // The filter alternates descriptions and patterns, parted by bars. The inner quotes make it a
    // string literal once it is joined into the script.
    const std::string filter = "'Levels|*.txt|All|*.*'";

    EXPECT_EQ(Text("return get_open_filename(" + filter + ", '" + existing + "');"), existing);
    // A path the dialog returned is also entered in a list of picked files, with separate lists
    // for opening and saving.
    EXPECT_TRUE(Picked(PickedOpenFiles, existing));
    // An open dialog cannot confirm a file that is not there: Cancel.
    EXPECT_EQ(Text("return get_open_filename(" + filter + ", '" + missing + "');"), "");
    // A save dialog may name a file that does not exist yet, so the path refused above is accepted
    // here.
    EXPECT_EQ(Text("return get_save_filename_ext(" + filter + ", '" + missing + "', '', 'Save');"), missing);
    EXPECT_TRUE(Picked(PickedSaveFiles, missing));
    EXPECT_FALSE(Picked(PickedOpenFiles, missing));
    // Wrong kinds or counts show nothing.
    for (const char* call : {"get_open_filename(1, 'a.txt')", "get_save_filename('*.txt', 5)",
                             "get_open_filename_ext('*.txt', 'a', 'b', 4)", "get_save_filename('', '')"})
        EXPECT_EQ(Text(std::string("return ") + call + ";"), "") << call;
}

TEST_F(Interaction, UnsupportedFunctionsSayWhatTheyAre)
{
    // Console texts are compared letter for letter, with their spacing and line ends. The last two
    // rows name files that do not exist: the call returns 0 and prints nothing.
    struct Case
    {
        const char* call;
        const char* result;
        const char* console;
    } cases[] = {
        {"show_info()", "0", "show_info(str) not supported\n"},
        {"show_message_ext('a', 'b', 'c', 'd')", "1",
         "show_message_ext(str,but1,but2,but3) not impleneted\n"},
        {"get_directory('x')", "", "get_directory(dname) not implemented.\n"},
        {"message_size(1, 2)", "0", "message_size(w,h)not impleneted\n"},
        {"splash_show_image('nothing.png', 10)", "0", ""},
        {"show_text('nothing.txt', 1, 255, 10)", "0", ""},
    };
    for (const Case& c : cases)
    {
        ScopedDebugCapture capture;
        EXPECT_EQ(Text(std::string("return string(") + c.call + ");"), c.result) << c.call;
        EXPECT_EQ(capture.console.text, c.console) << c.call;
    }
}

// The second argument is a number used as a flag: 0.49 still reports the message but is not fatal,
// and 0.5 is.
TEST_F(Interaction, ShowErrorReportsFatalOnlyFromAHalf)
{
    Number("show_error('careful', 0.49);");
    EXPECT_NE(Reported().find("careful"), std::string::npos);
    EXPECT_FALSE(ReportedFatal());
    Number("show_error('stop', 0.5);");
    EXPECT_TRUE(ReportedFatal());
}

TEST_F(Interaction, HighScoreStringsAndFont)
{
    ScopedDebugCapture capture;
    // The three strings are the caption, the name shown for an empty place and the closing hint.
    // An empty hint is read back as a null pointer, not as an empty string.
    Number("highscore_set_strings('Best', '-', ''); highscore_clear(); highscore_set_font('Arial', 10, 0);");
    EXPECT_EQ(capture.console.text, "Function F_HighscoreSetFont has no implementation.\n\n");
    for (int place = 1; place <= 10; ++place)
        EXPECT_STREQ(HighScore_GetName(place), "-");
    EXPECT_STREQ(HighScore_Caption(), "Best");
    EXPECT_EQ(HighScore_CloseHint(), nullptr);
    Number("highscore_add('a', 5); highscore_add('b', 5);");
    // Equal scores keep the order in which they were added, so a stays ahead of b, and the third
    // place still shows the empty name.
    EXPECT_EQ(Text("return highscore_name(1) + highscore_name(2) + highscore_name(3);"), "ab-");
    HighScore_Free();
    // Starting the table again brings back the default name, so the strings set here do not reach
    // later tests.
    HighScore_Init();
    EXPECT_STREQ(HighScore_EmptyName(), "<nobody>");
}

namespace
{
struct DrawnText
{
    float x, y;
    std::string text;
};
// The drawing hooks are lambdas without captures, so they can record only into a variable with
// static storage.
std::vector<DrawnText> g_drawn;
} // namespace

TEST_F(Interaction, DrawHighscoreRowsAndRightAlignedScores)
{
    ActionDrawHooks saved = g_ActionDraw;
    g_ActionDraw.text = [](float x, float y, const char* text, int, int) { g_drawn.push_back({x, y, text}); };
    // A fixed width of 8 for each character makes positions predictable: 1234 is 32 wide and must
    // start at x = 168 to end at 200.
    g_ActionDraw.textWidth = [](const char* text, int, int)
    { return 8.0f * static_cast<float>(std::strlen(text)); };
    g_drawn.clear();
    HighScore_Init();
    HighScore_Add("ann", 1234);
    Number("draw_highscore(0, 0, 200, 100);");
    // The real hooks return before the first check, because a failing ASSERT leaves the test at
    // once and would keep the recording hooks in place.
    g_ActionDraw = saved;
    // Ten places draw a name and a score each, empty places included. The count is asserted
    // because the loop indexes the list without further checks.
    ASSERT_EQ(g_drawn.size(), 20u);
    for (int place = 0; place < 10; ++place)
    {
        const DrawnText& name = g_drawn[place * 2];
        const DrawnText& score = g_drawn[place * 2 + 1];
        EXPECT_EQ(name.x, 0.0f);
        // The height of 100 is shared by ten rows, so each row is 10 high.
        EXPECT_EQ(name.y, place * 10.0f);
        EXPECT_EQ(score.y, place * 10.0f);
        EXPECT_EQ(score.x + 8.0f * score.text.size(), 200.0f);
    }
    EXPECT_EQ(g_drawn[0].text, "ann");
    EXPECT_EQ(g_drawn[1].text, "1234");
    EXPECT_EQ(g_drawn[2].text, "<nobody>");
    // Removes the score added for this test, since the table is shared by the process.
    HighScore_Init();
}
