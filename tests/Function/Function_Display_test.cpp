// The display and window functions that need no device: the drawing
// switches, the cursor option and the window flags that do nothing here.
#include "Function_Fixture.h"
#include "Graphics/Graphics_Swf.h"
#include "Option/Option_Main.h"
#include "Room/Room_RunState.h"

namespace
{
// Runs short scripts and checks what they leave in a getter, in the error report or in the globals
// behind the switches. SetUp adds the graphics functions to the base fixture's groups only when a
// probe name is missing. Within a test, later checks build on the state earlier lines left.
class DisplayFunctions : public FunctionTest
{
  protected:
    void SetUp() override
    {
        FunctionTest::SetUp();
        int id;
        if (!Function_Find("window_set_cursor", &id)) InitGraphicsFunctions();
    }
};
} // namespace

TEST_F(DisplayFunctions, SwitchesCheckTheirArgumentsAndClampTheLevel)
{
    struct Case
    {
        const char* call;
        double level;
        const char* error; // "" for none
    } cases[] = {
        {"draw_set_swf_aa_level(2)", 1.0, ""},
        {"draw_set_swf_aa_level(-1)", 0.0, ""},
        {"draw_set_swf_aa_level(0.25)", 0.25, ""},
        {"draw_set_swf_aa_level('x')", 0.25, "Illegal argument type"},
    };
    // The rows depend on their order: the string in the last one is refused, so the getter must
    // still give the 0.25 set by the row before.
    for (const Case& c : cases)
    {
        Number(std::string(c.call) + ";");
        EXPECT_EQ(Number("return draw_get_swf_aa_level();"), c.level) << c.call;
        const std::string error = Reported();
        if (c.error[0] == 0)
            EXPECT_EQ(error, "") << c.call;
        else
            EXPECT_NE(error.find(c.error), std::string::npos) << c.call << ": " << error;
    }
    // The switch turns on from 0.5, so 0.4 counts as off, and the refused string leaves it off.
    Number("draw_enable_drawevent(0.4);");
    EXPECT_FALSE(g_RunState.drawingEnabled);
    Number("draw_enable_drawevent('yes');");
    EXPECT_NE(Reported().find("Illegal argument type"), std::string::npos);
    EXPECT_FALSE(g_RunState.drawingEnabled);
    Number("draw_enable_drawevent(0.5); draw_enable_swf_aa(1);");
    EXPECT_TRUE(g_RunState.drawingEnabled);
    EXPECT_TRUE(g_SwfAntiAlias);
    // The global outlives the test, so it is switched back off for later ones.
    g_SwfAntiAlias = false;
}

TEST_F(DisplayFunctions, CursorOptionAndWindowFlags)
{
    Number("window_set_cursor(-1);");
    EXPECT_FALSE(g_GameOptions.showCursor);
    EXPECT_EQ(Number("return window_get_cursor();"), -1.0);
    Number("window_set_cursor(0);");
    EXPECT_TRUE(g_GameOptions.showCursor);
    // Three flags share one number: 0 + 0 + 10 * 1 is 10 when both setters were ignored and the
    // window is visible.
    EXPECT_EQ(Number("window_set_showborder(1); window_set_stayontop(1); return window_get_showborder() + "
                     "window_get_stayontop() + 10 * window_get_visible();"),
              10.0);
}
