// Drawing functions: the draw colour and alpha, making and taking apart
// colours, blend, colour-write and alpha-test state, clearing, the 2D shapes
// and the user primitive. Each handler converts its arguments and calls one
// operation of the drawing core.
#include "Code/Code_Error.h"
#include "Code/Code_Function.h"
#include "Function/Function_Convert.h"
#include "Function/Function_Services.h"
#include "Graphics/Graphics_Draw.h"
#include "Graphics/Graphics_RenderState.h"
#include "Graphics/Graphics_Settings.h"
#include "Path/Path_Class.h"
#include "Path/Path_Load.h"
#include "Platform/Platform_Colour.h"
#include "Variable/Variable_Convert.h"

#include <cmath>

namespace
{
// Short form used by the handlers that return a number. The plain setters and drawing handlers
// never touch r, so their result stays what the caller prepared.
void Result(SValue* r, double v)
{
    Value_SetReal(r, v);
}

// The colour channel remainders keep the sign of the colour.
double Channel(int32_t colour, int32_t divisor)
{
    // Division by 1, 256 or 65536 brings the wanted channel to the bottom, and the remainder cuts
    // off those above. For 3302600 (red 200, green 100, blue 50), dividing by 256 gives 12900, and
    // 12900 % 256 is 100. A mask would give the same for positive colours but not for negative
    // ones: -1 yields -1 here, not 255.
    return (double)((colour / divisor) % 256);
}

void F_DrawSetColour(SValue* r, CInstance*, CInstance*, int argc, SValue* args)
{
    (void)r;
    // The void cast above only marks the result parameter as unused; the handler signature is
    // fixed, so it cannot be left out.
    GR_Draw_SetColour(Arg_Colour(argc, args, 0));
}
void F_DrawSetAlpha(SValue* r, CInstance*, CInstance*, int argc, SValue* args)
{
    (void)r;
    GR_Draw_SetAlpha(Arg_Float(argc, args, 0));
}
void F_DrawGetColour(SValue* r, CInstance*, CInstance*, int argc, SValue* args)
{
    (void)argc, (void)args;
    // The mask drops the top byte, so the script gets the 24-bit colour whatever the drawing core
    // keeps above it.
    Result(r, (double)(GR_Draw_GetColour() & 0xFFFFFFu));
}
void F_DrawGetAlpha(SValue* r, CInstance*, CInstance*, int argc, SValue* args)
{
    (void)argc, (void)args;
    Result(r, GR_Draw_GetAlpha());
}
void F_MakeColourRGB(SValue* r, CInstance*, CInstance*, int argc, SValue* args)
{
    // Nothing is limited to 0..255 here. Red 300 with green and blue 0 gives 300, which reads back
    // as red 44 and green 1.
    const int32_t red = Arg_Truncated(argc, args, 0), green = Arg_Truncated(argc, args, 1),
                  blue = Arg_Truncated(argc, args, 2);
    // Signed 32-bit arithmetic that wraps: a channel above 255 spills into the next.
    const uint32_t v = ((uint32_t)blue * 256u + (uint32_t)green) * 256u + (uint32_t)red;
    // The sum is made unsigned, where overflow is defined to wrap, and then read as signed, so a
    // large blue turns the result negative: blue 32768 gives 2147483648, returned as -2147483648.
    Result(r, (double)(int32_t)v);
}
void F_MakeColourHSV(SValue* r, CInstance*, CInstance*, int argc, SValue* args)
{
    // The casts to uint8_t keep only the low eight bits, so out-of-range components wrap instead
    // of stopping at the limit: 256 becomes 0, 300 becomes 44 and -1 becomes 255.
    ColourTriple hsv;
    Colour_MakeHSV(&hsv, (uint8_t)Arg_Rounded(argc, args, 0), (uint8_t)Arg_Rounded(argc, args, 1),
                   (uint8_t)Arg_Rounded(argc, args, 2));
    Result(r, (double)Colour_FromHSV(&hsv));
}
void F_ColourGetRed(SValue* r, CInstance*, CInstance*, int argc, SValue* args)
{
    // Divisor 1 leaves the colour as it is, since red is the lowest byte; green and blue below use
    // 256 and 65536.
    Result(r, Channel(Arg_Rounded(argc, args, 0), 1));
}
void F_ColourGetGreen(SValue* r, CInstance*, CInstance*, int argc, SValue* args)
{
    Result(r, Channel(Arg_Rounded(argc, args, 0), 256));
}
void F_ColourGetBlue(SValue* r, CInstance*, CInstance*, int argc, SValue* args)
{
    Result(r, Channel(Arg_Rounded(argc, args, 0), 65536));
}
// Converts the whole colour for the three getters below, which each take one element: b[0] is hue,
// b[1] saturation and b[2] value. A script asking for all three pays for three conversions.
ColourTriple HSVOf(int argc, const SValue* args)
{
    ColourTriple hsv;
    Colour_ToHSV(&hsv, Arg_Colour(argc, args, 0));
    return hsv;
}
void F_ColourGetHue(SValue* r, CInstance*, CInstance*, int argc, SValue* args)
{
    Result(r, HSVOf(argc, args).b[0]);
}
void F_ColourGetSaturation(SValue* r, CInstance*, CInstance*, int argc, SValue* args)
{
    Result(r, HSVOf(argc, args).b[1]);
}
void F_ColourGetValue(SValue* r, CInstance*, CInstance*, int argc, SValue* args)
{
    Result(r, HSVOf(argc, args).b[2]);
}
void F_MergeColour(SValue* r, CInstance*, CInstance*, int argc, SValue* args)
{
    // The amount is passed as a double and is not limited here, so what happens outside 0 to 1 is
    // decided in Colour_Merge.
    Result(r, (double)Colour_Merge(Arg_Colour(argc, args, 0), Arg_Colour(argc, args, 1),
                                   Arg_Real(argc, args, 2)));
}

void F_DrawSetBlendMode(SValue* r, CInstance*, CInstance*, int argc, SValue* args)
{
    (void)r;
    // Takes one combined mode, where the ext version below passes two separate factors.
    GR_SetBlendMode(Arg_Rounded(argc, args, 0));
}
void F_DrawSetBlendModeExt(SValue* r, CInstance*, CInstance*, int argc, SValue* args)
{
    (void)r;
    GR_SetBlendModeExt(Arg_Rounded(argc, args, 0), Arg_Rounded(argc, args, 1));
}
void F_DrawSetColourWriteEnable(SValue* r, CInstance*, CInstance*, int argc, SValue* args)
{
    (void)r;
    // The four flags are independent and go on in the order the script gives them.
    GR_SetColourWriteEnable(Arg_FlagStrict(argc, args, 0), Arg_FlagStrict(argc, args, 1),
                            Arg_FlagStrict(argc, args, 2), Arg_FlagStrict(argc, args, 3));
}
void F_DrawSetAlphaTest(SValue* r, CInstance*, CInstance*, int argc, SValue* args)
{
    (void)r;
    GR_SetAlphaTest(Arg_FlagStrict(argc, args, 0));
}
void F_DrawGetAlphaTest(SValue* r, CInstance*, CInstance*, int argc, SValue* args)
{
    (void)argc, (void)args;
    // Turns the state into the 1 or 0 that scripts use as true and false.
    Result(r, GR_GetAlphaTest() ? 1.0 : 0.0);
}
void F_DrawSetAlphaTestRefValue(SValue* r, CInstance*, CInstance*, int argc, SValue* args)
{
    (void)r;
    GR_SetAlphaTestRef(Arg_Rounded(argc, args, 0));
}
void F_DrawGetAlphaTestRefValue(SValue* r, CInstance*, CInstance*, int argc, SValue* args)
{
    (void)argc, (void)args;
    Result(r, (double)(uint32_t)GR_GetAlphaTestRef());
}
void F_DrawEnableAlphaBlend(SValue* r, CInstance*, CInstance*, int argc, SValue* args)
{
    // Set first, so both error returns below leave 0; a successful call returns 0 as well.
    Result(r, 0.0);
    // Checks for exactly one argument at run time, on top of the count given at registration.
    if (argc != 1)
    {
        Error_ShowRuntime("Illegal argument count", false);
        return;
    }
    if (!Arg_IsReal(argc, args, 0))
    {
        Error_ShowRuntime("Illegal argument type: true/false expected", false);
        return;
    }
    // Writes to the render state manager directly, not through a GR_ function like its neighbours.
    // The number is passed on as it is, not reduced to 0 or 1, so an argument of 2 sets the state
    // to 2.
    g_RenderStateManager.SetRenderState(12, (uint32_t)Arg_Truncated(argc, args, 0));
}

void F_DrawClear(SValue* r, CInstance*, CInstance*, int argc, SValue* args)
{
    (void)r;
    // The OR fills the top byte, so the clear is opaque whatever the argument holds there:
    // 0x0000FF becomes 0xFF0000FF. F_DrawClearAlpha takes the alpha as its own argument instead.
    GR_Draw_Clear(Arg_Colour(argc, args, 0) | 0xFF000000u);
}
void F_DrawClearAlpha(SValue* r, CInstance*, CInstance*, int argc, SValue* args)
{
    (void)r;
    GR_Draw_ClearAlpha(Arg_Colour(argc, args, 0), Arg_Float(argc, args, 1));
}
void F_DrawPoint(SValue* r, CInstance*, CInstance*, int argc, SValue* args)
{
    (void)r;
    GR_Draw_Point(Arg_Float(argc, args, 0), Arg_Float(argc, args, 1));
}
void F_DrawLine(SValue* r, CInstance*, CInstance*, int argc, SValue* args)
{
    (void)r;
    GR_Draw_Line(Arg_Float(argc, args, 0), Arg_Float(argc, args, 1), Arg_Float(argc, args, 2),
                 Arg_Float(argc, args, 3));
}
void F_DrawLineWidth(SValue* r, CInstance*, CInstance*, int argc, SValue* args)
{
    (void)r;
    // The first four arguments are the two end points, as in F_DrawLine; the width comes last.
    GR_Draw_LineWidth(Arg_Float(argc, args, 0), Arg_Float(argc, args, 1), Arg_Float(argc, args, 2),
                      Arg_Float(argc, args, 3), Arg_Float(argc, args, 4));
}
void F_DrawRectangle(SValue* r, CInstance*, CInstance*, int argc, SValue* args)
{
    (void)r;
    GR_Draw_Rectangle(Arg_Float(argc, args, 0), Arg_Float(argc, args, 1), Arg_Float(argc, args, 2),
                      Arg_Float(argc, args, 3), Arg_FlagSingle(argc, args, 4));
}
void F_DrawRoundRect(SValue* r, CInstance*, CInstance*, int argc, SValue* args)
{
    (void)r;
    // Both corner radii are fixed at 10 here. F_DrawRoundRectExt takes them from arguments 4 and
    // 5, which moves its flag from 4 to 6.
    GR_Draw_RoundRect(Arg_Float(argc, args, 0), Arg_Float(argc, args, 1), Arg_Float(argc, args, 2),
                      Arg_Float(argc, args, 3), 10.0f, 10.0f, Arg_FlagSingle(argc, args, 4));
}
void F_DrawRoundRectExt(SValue* r, CInstance*, CInstance*, int argc, SValue* args)
{
    (void)r;
    GR_Draw_RoundRect(Arg_Float(argc, args, 0), Arg_Float(argc, args, 1), Arg_Float(argc, args, 2),
                      Arg_Float(argc, args, 3), Arg_Float(argc, args, 4), Arg_Float(argc, args, 5),
                      Arg_FlagSingle(argc, args, 6));
}
void F_DrawTriangle(SValue* r, CInstance*, CInstance*, int argc, SValue* args)
{
    (void)r;
    GR_Draw_Triangle(Arg_Float(argc, args, 0), Arg_Float(argc, args, 1), Arg_Float(argc, args, 2),
                     Arg_Float(argc, args, 3), Arg_Float(argc, args, 4), Arg_Float(argc, args, 5),
                     Arg_FlagSingle(argc, args, 6));
}
void F_DrawCircle(SValue* r, CInstance*, CInstance*, int argc, SValue* args)
{
    (void)r;
    GR_Draw_Circle(Arg_Float(argc, args, 0), Arg_Float(argc, args, 1), Arg_Float(argc, args, 2),
                   Arg_FlagSingle(argc, args, 3));
}
void F_DrawEllipse(SValue* r, CInstance*, CInstance*, int argc, SValue* args)
{
    (void)r;
    GR_Draw_Ellipse(Arg_Float(argc, args, 0), Arg_Float(argc, args, 1), Arg_Float(argc, args, 2),
                    Arg_Float(argc, args, 3), Arg_FlagSingle(argc, args, 4));
}
void F_DrawArrow(SValue* r, CInstance*, CInstance*, int argc, SValue* args)
{
    (void)r;
    GR_Draw_Arrow(Arg_Float(argc, args, 0), Arg_Float(argc, args, 1), Arg_Float(argc, args, 2),
                  Arg_Float(argc, args, 3), Arg_Float(argc, args, 4));
}
void F_DrawButton(SValue* r, CInstance*, CInstance*, int argc, SValue* args)
{
    (void)r;
    GR_Draw_Button(Arg_Float(argc, args, 0), Arg_Float(argc, args, 1), Arg_Float(argc, args, 2),
                   Arg_Float(argc, args, 3), Arg_FlagSingle(argc, args, 4));
}
void F_DrawHealthbar(SValue* r, CInstance*, CInstance*, int argc, SValue* args)
{
    (void)r;
    // The script gives two bar colours but the core takes three: the middle one is an even mix of
    // low and high. They are kept in variables because each is used twice.
    const uint32_t low = Arg_Colour(argc, args, 6), high = Arg_Colour(argc, args, 7);
    // Arguments 0 to 3 are the corners, 4 the amount and 5 the back colour; 8 is a number rather
    // than a flag, so it is rounded, while 9 and 10 are read as flags.
    GR_Draw_Healthbar(Arg_Float(argc, args, 0), Arg_Float(argc, args, 1), Arg_Float(argc, args, 2),
                      Arg_Float(argc, args, 3), Arg_Float(argc, args, 4), Arg_Colour(argc, args, 5), low,
                      Colour_Merge(low, high, 0.5), high, Arg_Rounded(argc, args, 8),
                      Arg_FlagSingle(argc, args, 9), Arg_FlagSingle(argc, args, 10));
}
void F_DrawPath(SValue* r, CInstance*, CInstance*, int argc, SValue* args)
{
    (void)r;
    const int path = Arg_Rounded(argc, args, 0);
    // Checked before Path_Get, since its result is used at once without a null check.
    if (!Path_Exists(path))
    {
        Error_ShowRuntime("Trying to drawn non-existing path.", false);
        return;
    }
    const bool absolute = Arg_FlagSingle(argc, args, 3);
    // For an absolute path the x and y arguments are ignored and an offset of 0 is passed, so the
    // path is drawn at its own coordinates; otherwise they are handed on to Draw.
    Path_Get(path)->Draw(absolute ? 0.0 : Arg_Real(argc, args, 1), absolute ? 0.0 : Arg_Real(argc, args, 2),
                         absolute);
}
void F_DrawPointColour(SValue* r, CInstance*, CInstance*, int argc, SValue* args)
{
    (void)r;
    GR_Draw_PointColour(Arg_Float(argc, args, 0), Arg_Float(argc, args, 1), Arg_Colour(argc, args, 2));
}
void F_DrawLineColour(SValue* r, CInstance*, CInstance*, int argc, SValue* args)
{
    (void)r;
    // The two colours follow the two points, one for each end. The colour versions from here on
    // keep the argument order of the plain ones and put the colours after the geometry, with the
    // flag, where there is one, still last.
    GR_Draw_LineColour(Arg_Float(argc, args, 0), Arg_Float(argc, args, 1), Arg_Float(argc, args, 2),
                       Arg_Float(argc, args, 3), Arg_Colour(argc, args, 4), Arg_Colour(argc, args, 5));
}
void F_DrawLineWidthColour(SValue* r, CInstance*, CInstance*, int argc, SValue* args)
{
    (void)r;
    GR_Draw_LineWidthColour(Arg_Float(argc, args, 0), Arg_Float(argc, args, 1), Arg_Float(argc, args, 2),
                            Arg_Float(argc, args, 3), Arg_Float(argc, args, 4), Arg_Colour(argc, args, 5),
                            Arg_Colour(argc, args, 6));
}
void F_DrawRectangleColour(SValue* r, CInstance*, CInstance*, int argc, SValue* args)
{
    (void)r;
    // Four colours in arguments 4 to 7 push the flag to 8; reading it at 4, as the plain rectangle
    // does, would take the first colour for the flag.
    GR_Draw_RectangleColour(Arg_Float(argc, args, 0), Arg_Float(argc, args, 1), Arg_Float(argc, args, 2),
                            Arg_Float(argc, args, 3), Arg_Colour(argc, args, 4), Arg_Colour(argc, args, 5),
                            Arg_Colour(argc, args, 6), Arg_Colour(argc, args, 7),
                            Arg_FlagSingle(argc, args, 8));
}
void F_DrawRoundRectColour(SValue* r, CInstance*, CInstance*, int argc, SValue* args)
{
    (void)r;
    // Uses the same fixed radii of 10 as F_DrawRoundRect, so the plain and coloured versions round
    // alike; change both together.
    GR_Draw_RoundRectColour(Arg_Float(argc, args, 0), Arg_Float(argc, args, 1), Arg_Float(argc, args, 2),
                            Arg_Float(argc, args, 3), 10.0f, 10.0f, Arg_Colour(argc, args, 4),
                            Arg_Colour(argc, args, 5), Arg_FlagSingle(argc, args, 6));
}
void F_DrawRoundRectColourExt(SValue* r, CInstance*, CInstance*, int argc, SValue* args)
{
    (void)r;
    // Radii in 4 and 5 as in the plain ext version, then two colours in 6 and 7, then the flag.
    GR_Draw_RoundRectColour(Arg_Float(argc, args, 0), Arg_Float(argc, args, 1), Arg_Float(argc, args, 2),
                            Arg_Float(argc, args, 3), Arg_Float(argc, args, 4), Arg_Float(argc, args, 5),
                            Arg_Colour(argc, args, 6), Arg_Colour(argc, args, 7),
                            Arg_FlagSingle(argc, args, 8));
}
void F_DrawTriangleColour(SValue* r, CInstance*, CInstance*, int argc, SValue* args)
{
    (void)r;
    // Three points take arguments 0 to 5, then comes one colour per point in 6 to 8 and the flag
    // in 9.
    GR_Draw_TriangleColour(Arg_Float(argc, args, 0), Arg_Float(argc, args, 1), Arg_Float(argc, args, 2),
                           Arg_Float(argc, args, 3), Arg_Float(argc, args, 4), Arg_Float(argc, args, 5),
                           Arg_Colour(argc, args, 6), Arg_Colour(argc, args, 7), Arg_Colour(argc, args, 8),
                           Arg_FlagSingle(argc, args, 9));
}
void F_DrawCircleColour(SValue* r, CInstance*, CInstance*, int argc, SValue* args)
{
    (void)r;
    // Two colours follow the centre and radius, which puts the flag at 5 instead of 3.
    GR_Draw_CircleColour(Arg_Float(argc, args, 0), Arg_Float(argc, args, 1), Arg_Float(argc, args, 2),
                         Arg_Colour(argc, args, 3), Arg_Colour(argc, args, 4), Arg_FlagSingle(argc, args, 5));
}
void F_DrawEllipseColour(SValue* r, CInstance*, CInstance*, int argc, SValue* args)
{
    (void)r;
    GR_Draw_EllipseColour(Arg_Float(argc, args, 0), Arg_Float(argc, args, 1), Arg_Float(argc, args, 2),
                          Arg_Float(argc, args, 3), Arg_Colour(argc, args, 4), Arg_Colour(argc, args, 5),
                          Arg_FlagSingle(argc, args, 6));
}
void F_DrawSetCirclePrecision(SValue* r, CInstance*, CInstance*, int argc, SValue* args)
{
    (void)r;
    // One setting kept by the drawing core, not an argument of each shape, so it holds for later
    // drawing until it is set again.
    GR_Draw_SetCirclePrecision(Arg_Rounded(argc, args, 0));
}

// Opens a user primitive. A script calls one of the begin functions, adds points with the vertex
// functions and finishes with draw_primitive_end. Nothing is stored in these handlers; the drawing
// core holds the primitive between the calls, so the order of calls matters.
void F_DrawPrimitiveBegin(SValue* r, CInstance*, CInstance*, int argc, SValue* args)
{
    (void)r;
    // The -1 stands for no texture.
    GR_Draw_PrimitiveBegin(Arg_Rounded(argc, args, 0), -1);
}
void F_DrawPrimitiveBeginTexture(SValue* r, CInstance*, CInstance*, int argc, SValue* args)
{
    (void)r;
    // A texture id or texture-page handle, as a number or a pointer-kind value;
    // the primitive validates it.
    const int texture = argc > 1 ? (int)Arg_GetPointerOrNumber(argc, args, 1) : -1;
    // When the second argument is absent the texture is -1, and the call does the same as
    // F_DrawPrimitiveBegin.
    GR_Draw_PrimitiveBegin(Arg_Rounded(argc, args, 0), texture);
}
void F_DrawPrimitiveEnd(SValue* r, CInstance*, CInstance*, int argc, SValue* args)
{
    (void)r, (void)argc, (void)args;
    GR_Draw_PrimitiveEnd();
}
void F_DrawVertex(SValue* r, CInstance*, CInstance*, int argc, SValue* args)
{
    (void)r;
    // Gives a position alone. The other three vertex functions add a colour with alpha, a texture
    // position, or both.
    GR_Draw_Vertex(Arg_Float(argc, args, 0), Arg_Float(argc, args, 1));
}
void F_DrawVertexColour(SValue* r, CInstance*, CInstance*, int argc, SValue* args)
{
    (void)r;
    // Alpha is its own argument, as the colour from a script is expected to carry only blue, green
    // and red.
    GR_Draw_VertexColour(Arg_Float(argc, args, 0), Arg_Float(argc, args, 1), Arg_Colour(argc, args, 2),
                         Arg_Float(argc, args, 3));
}
void F_DrawVertexTexture(SValue* r, CInstance*, CInstance*, int argc, SValue* args)
{
    (void)r;
    // Arguments 2 and 3 are the position in the texture, so they are fractions and must stay
    // floats; rounding them as for a colour would lose them.
    GR_Draw_VertexTexture(Arg_Float(argc, args, 0), Arg_Float(argc, args, 1), Arg_Float(argc, args, 2),
                          Arg_Float(argc, args, 3));
}
void F_DrawVertexTextureColour(SValue* r, CInstance*, CInstance*, int argc, SValue* args)
{
    (void)r;
    // Position, then texture position, then colour and alpha: the colour is at 4 here but at 2 in
    // F_DrawVertexColour.
    GR_Draw_VertexTextureColour(Arg_Float(argc, args, 0), Arg_Float(argc, args, 1), Arg_Float(argc, args, 2),
                                Arg_Float(argc, args, 3), Arg_Colour(argc, args, 4),
                                Arg_Float(argc, args, 5));
}

} // namespace

// Registers the group. Names containing colour are entered twice, once for each spelling, with the
// same handler and count, so a new one needs both lines or scripts using the other spelling will
// not find it.
void InitDrawFunctions()
{
    Function_Add("draw_set_colour", F_DrawSetColour, 1);
    Function_Add("draw_set_color", F_DrawSetColour, 1);
    Function_Add("draw_set_alpha", F_DrawSetAlpha, 1);
    Function_Add("draw_get_colour", F_DrawGetColour, 0);
    Function_Add("draw_get_color", F_DrawGetColour, 0);
    Function_Add("draw_get_alpha", F_DrawGetAlpha, 0);
    Function_Add("make_colour_rgb", F_MakeColourRGB, 3);
    Function_Add("make_color_rgb", F_MakeColourRGB, 3);
    // A shorter name for make_colour_rgb, served by the same handler.
    Function_Add("make_colour", F_MakeColourRGB, 3);
    Function_Add("make_color", F_MakeColourRGB, 3);
    Function_Add("make_colour_hsv", F_MakeColourHSV, 3);
    Function_Add("make_color_hsv", F_MakeColourHSV, 3);
    Function_Add("colour_get_red", F_ColourGetRed, 1);
    Function_Add("color_get_red", F_ColourGetRed, 1);
    Function_Add("colour_get_green", F_ColourGetGreen, 1);
    Function_Add("color_get_green", F_ColourGetGreen, 1);
    Function_Add("colour_get_blue", F_ColourGetBlue, 1);
    Function_Add("color_get_blue", F_ColourGetBlue, 1);
    Function_Add("colour_get_hue", F_ColourGetHue, 1);
    Function_Add("color_get_hue", F_ColourGetHue, 1);
    Function_Add("colour_get_saturation", F_ColourGetSaturation, 1);
    Function_Add("color_get_saturation", F_ColourGetSaturation, 1);
    Function_Add("colour_get_value", F_ColourGetValue, 1);
    Function_Add("color_get_value", F_ColourGetValue, 1);
    Function_Add("merge_colour", F_MergeColour, 3);
    Function_Add("merge_color", F_MergeColour, 3);
    Function_Add("draw_set_blend_mode", F_DrawSetBlendMode, 1);
    Function_Add("draw_set_blend_mode_ext", F_DrawSetBlendModeExt, 2);
    Function_Add("draw_set_colour_write_enable", F_DrawSetColourWriteEnable, 4);
    Function_Add("draw_set_color_write_enable", F_DrawSetColourWriteEnable, 4);
    Function_Add("draw_set_alpha_test", F_DrawSetAlphaTest, 1);
    Function_Add("draw_get_alpha_test", F_DrawGetAlphaTest, 0);
    Function_Add("draw_set_alpha_test_ref_value", F_DrawSetAlphaTestRefValue, 1);
    Function_Add("draw_get_alpha_test_ref_value", F_DrawGetAlphaTestRefValue, 0);
    Function_Add("draw_clear", F_DrawClear, 1);
    Function_Add("draw_clear_alpha", F_DrawClearAlpha, 2);
    Function_Add("draw_point", F_DrawPoint, 2);
    Function_Add("draw_line", F_DrawLine, 4);
    Function_Add("draw_line_width", F_DrawLineWidth, 5);
    Function_Add("draw_rectangle", F_DrawRectangle, 5);
    Function_Add("draw_roundrect", F_DrawRoundRect, 5);
    Function_Add("draw_roundrect_ext", F_DrawRoundRectExt, 7);
    Function_Add("draw_triangle", F_DrawTriangle, 7);
    Function_Add("draw_circle", F_DrawCircle, 4);
    Function_Add("draw_ellipse", F_DrawEllipse, 5);
    Function_Add("draw_arrow", F_DrawArrow, 5);
    Function_Add("draw_button", F_DrawButton, 5);
    // The count is one more than the highest index read: F_DrawHealthbar reads arguments 0 to 10,
    // hence 11.
    Function_Add("draw_healthbar", F_DrawHealthbar, 11);
    Function_Add("draw_path", F_DrawPath, 4);
    Function_Add("draw_point_colour", F_DrawPointColour, 3);
    Function_Add("draw_point_color", F_DrawPointColour, 3);
    Function_Add("draw_line_colour", F_DrawLineColour, 6);
    Function_Add("draw_line_color", F_DrawLineColour, 6);
    Function_Add("draw_line_width_colour", F_DrawLineWidthColour, 7);
    Function_Add("draw_line_width_color", F_DrawLineWidthColour, 7);
    Function_Add("draw_rectangle_colour", F_DrawRectangleColour, 9);
    Function_Add("draw_rectangle_color", F_DrawRectangleColour, 9);
    Function_Add("draw_roundrect_colour", F_DrawRoundRectColour, 7);
    Function_Add("draw_roundrect_color", F_DrawRoundRectColour, 7);
    Function_Add("draw_roundrect_colour_ext", F_DrawRoundRectColourExt, 9);
    Function_Add("draw_roundrect_color_ext", F_DrawRoundRectColourExt, 9);
    Function_Add("draw_triangle_colour", F_DrawTriangleColour, 10);
    Function_Add("draw_triangle_color", F_DrawTriangleColour, 10);
    Function_Add("draw_circle_colour", F_DrawCircleColour, 6);
    Function_Add("draw_circle_color", F_DrawCircleColour, 6);
    Function_Add("draw_ellipse_colour", F_DrawEllipseColour, 7);
    Function_Add("draw_ellipse_color", F_DrawEllipseColour, 7);
    Function_Add("draw_set_circle_precision", F_DrawSetCirclePrecision, 1);
    // One argument, the kind of primitive; the texture version below takes the texture as a
    // second.
    Function_Add("draw_primitive_begin", F_DrawPrimitiveBegin, 1);
    Function_Add("draw_primitive_begin_texture", F_DrawPrimitiveBeginTexture, 2);
    Function_Add("draw_primitive_end", F_DrawPrimitiveEnd, 0);
    Function_Add("draw_vertex", F_DrawVertex, 2);
    Function_Add("draw_vertex_colour", F_DrawVertexColour, 4);
    Function_Add("draw_vertex_color", F_DrawVertexColour, 4);
    Function_Add("draw_vertex_texture", F_DrawVertexTexture, 4);
    Function_Add("draw_vertex_texture_colour", F_DrawVertexTextureColour, 6);
    Function_Add("draw_vertex_texture_color", F_DrawVertexTextureColour, 6);
}

// Kept apart from InitDrawFunctions, so this function has to be called as well for the two names
// to exist. Both lead to one handler and behave alike.
void InitAlphaBlendFunctions()
{
    Function_Add("draw_enable_alphablend", F_DrawEnableAlphaBlend, 1);
    Function_Add("Vuzo_EnableAlphaBlend", F_DrawEnableAlphaBlend, 1);
}
