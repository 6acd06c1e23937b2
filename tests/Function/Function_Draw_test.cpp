// The colour and drawing-state functions from script source: colour packing
// and its signed remainders, the two flag thresholds, and the argument checks
// of the alpha-blend switch.
#include "Function_Fixture.h"
#include "Graphics/Graphics_Draw.h"

#include <vector>

namespace
{
// Evaluates colour and drawing-state scripts through the fixture's Number and compares the results
// exactly. SetUp calls each registration only when its probe name is missing, because an earlier
// test may have filled the function table already. The alpha-blend switch has a registration of
// its own.
class ColourAndDrawState : public FunctionTest
{
  protected:
    void SetUp() override
    {
        FunctionTest::SetUp();
        int id;
        if (!Function_Find("draw_set_colour", &id)) InitDrawFunctions();
        if (!Function_Find("draw_enable_alphablend", &id)) InitAlphaBlendFunctions();
    }
};

struct Case
{
    const char* expression;
    double expected;
};

TEST_F(ColourAndDrawState, ColoursPackAndUnpackAsScriptsSeeThem)
{
    // Red is the lowest part, then green, then blue. Components are not masked: 32768 * 65536 is
    // 2^31, which wraps to -2147483648. The getters keep the sign: -256 / 256 is -1, and -1 % 256
    // stays -1.
    const std::vector<Case> cases = {
        {"make_colour_rgb(255, 0, 0)", 255},
        {"make_color_rgb(256, 0, 0)", 256}, // spills into green
        {"colour_get_green(make_colour_rgb(256, 0, 0))", 1},
        {"make_colour(0.9, 0, 0)", 0}, // truncated
        {"make_colour_rgb(0, 0, 255)", 16711680},
        {"make_colour_rgb(0, 0, 32768)", -2147483648.0}, // wraps to a negative word
        {"colour_get_red(-1)", -1},
        {"color_get_green(-256)", -1},
        {"colour_get_blue(16711680)", 255},
        {"make_colour_hsv(256, 255, 255) == make_colour_hsv(0, 255, 255)", 1},
        {"colour_get_value(16777215)", 255},
        {"colour_get_saturation(255)", 255},
        {"merge_colour(255, 16711680, 0.5)", 0x800080},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Number(std::string("return ") + c.expression + ";"), c.expected) << c.expression;
}

TEST_F(ColourAndDrawState, DrawStateReadsBack)
{
    EXPECT_EQ(Number("draw_set_alpha(0.25); draw_set_colour(16777215); return draw_get_colour();"), 16777215);
    // 0.25 * 255 is 63.75, kept as the whole number 63, so the alpha reads back slightly lower
    // than it was set.
    EXPECT_EQ(Number("return draw_get_alpha();"), 63.0 / 255.0);
    Number("draw_set_alpha(1); draw_set_color(255);");
    EXPECT_EQ(GR_Draw_GetColour() & 0xFFFFFFu, 255u);
}

TEST_F(ColourAndDrawState, TheAlphaBlendSwitchChecksItsArgument)
{
    EXPECT_EQ(Number("return draw_enable_alphablend(\"yes\");"), 0);
    EXPECT_NE(Reported().find("Illegal argument type: true/false expected"), std::string::npos);
    EXPECT_EQ(Number("return Vuzo_EnableAlphaBlend(1);"), 0);
    // Both calls return 0, so only the report tells a refusal from a success. Reading it above
    // also emptied it for this check.
    EXPECT_EQ(Reported(), "");
}
} // namespace
