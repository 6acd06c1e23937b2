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
#define ZK_DRAW_FN(name) void name(SValue* r, CInstance*, CInstance*, int argc, SValue* args)

void Result(SValue* r, double v)
{
    Value_SetReal(r, v);
}

// The colour channel remainders keep the sign of the colour.
double Channel(int32_t colour, int32_t divisor)
{
    return (double)((colour / divisor) % 256);
}

ZK_DRAW_FN(F_DrawSetColour)
{
    (void)r;
    GR_Draw_SetColour(Arg_Colour(argc, args, 0));
}
ZK_DRAW_FN(F_DrawSetAlpha)
{
    (void)r;
    GR_Draw_SetAlpha(Arg_Float(argc, args, 0));
}
ZK_DRAW_FN(F_DrawGetColour)
{
    (void)argc, (void)args;
    Result(r, (double)(GR_Draw_GetColour() & 0xFFFFFFu));
}
ZK_DRAW_FN(F_DrawGetAlpha)
{
    (void)argc, (void)args;
    Result(r, GR_Draw_GetAlpha());
}
ZK_DRAW_FN(F_MakeColourRGB)
{
    const int32_t red = Arg_Truncated(argc, args, 0), green = Arg_Truncated(argc, args, 1),
                  blue = Arg_Truncated(argc, args, 2);
    // Signed 32-bit arithmetic that wraps: a channel above 255 spills into the next.
    const uint32_t v = ((uint32_t)blue * 256u + (uint32_t)green) * 256u + (uint32_t)red;
    Result(r, (double)(int32_t)v);
}
ZK_DRAW_FN(F_MakeColourHSV)
{
    ColourTriple hsv;
    Colour_MakeHSV(&hsv, (uint8_t)Arg_Rounded(argc, args, 0), (uint8_t)Arg_Rounded(argc, args, 1),
                   (uint8_t)Arg_Rounded(argc, args, 2));
    Result(r, (double)Colour_FromHSV(&hsv));
}
ZK_DRAW_FN(F_ColourGetRed)
{
    Result(r, Channel(Arg_Rounded(argc, args, 0), 1));
}
ZK_DRAW_FN(F_ColourGetGreen)
{
    Result(r, Channel(Arg_Rounded(argc, args, 0), 256));
}
ZK_DRAW_FN(F_ColourGetBlue)
{
    Result(r, Channel(Arg_Rounded(argc, args, 0), 65536));
}
ColourTriple HSVOf(int argc, const SValue* args)
{
    ColourTriple hsv;
    Colour_ToHSV(&hsv, Arg_Colour(argc, args, 0));
    return hsv;
}
ZK_DRAW_FN(F_ColourGetHue)
{
    Result(r, HSVOf(argc, args).b[0]);
}
ZK_DRAW_FN(F_ColourGetSaturation)
{
    Result(r, HSVOf(argc, args).b[1]);
}
ZK_DRAW_FN(F_ColourGetValue)
{
    Result(r, HSVOf(argc, args).b[2]);
}
ZK_DRAW_FN(F_MergeColour)
{
    Result(r, (double)Colour_Merge(Arg_Colour(argc, args, 0), Arg_Colour(argc, args, 1),
                                   Arg_Real(argc, args, 2)));
}

ZK_DRAW_FN(F_DrawSetBlendMode)
{
    (void)r;
    GR_SetBlendMode(Arg_Rounded(argc, args, 0));
}
ZK_DRAW_FN(F_DrawSetBlendModeExt)
{
    (void)r;
    GR_SetBlendModeExt(Arg_Rounded(argc, args, 0), Arg_Rounded(argc, args, 1));
}
ZK_DRAW_FN(F_DrawSetColourWriteEnable)
{
    (void)r;
    GR_SetColourWriteEnable(Arg_FlagStrict(argc, args, 0), Arg_FlagStrict(argc, args, 1),
                            Arg_FlagStrict(argc, args, 2), Arg_FlagStrict(argc, args, 3));
}
ZK_DRAW_FN(F_DrawSetAlphaTest)
{
    (void)r;
    GR_SetAlphaTest(Arg_FlagStrict(argc, args, 0));
}
ZK_DRAW_FN(F_DrawGetAlphaTest)
{
    (void)argc, (void)args;
    Result(r, GR_GetAlphaTest() ? 1.0 : 0.0);
}
ZK_DRAW_FN(F_DrawSetAlphaTestRefValue)
{
    (void)r;
    GR_SetAlphaTestRef(Arg_Rounded(argc, args, 0));
}
ZK_DRAW_FN(F_DrawGetAlphaTestRefValue)
{
    (void)argc, (void)args;
    Result(r, (double)(uint32_t)GR_GetAlphaTestRef());
}
ZK_DRAW_FN(F_DrawEnableAlphaBlend)
{
    Result(r, 0.0);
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
    g_RenderStateManager.SetRenderState(12, (uint32_t)Arg_Truncated(argc, args, 0));
}

ZK_DRAW_FN(F_DrawClear)
{
    (void)r;
    GR_Draw_Clear(Arg_Colour(argc, args, 0) | 0xFF000000u);
}
ZK_DRAW_FN(F_DrawClearAlpha)
{
    (void)r;
    GR_Draw_ClearAlpha(Arg_Colour(argc, args, 0), Arg_Float(argc, args, 1));
}
ZK_DRAW_FN(F_DrawPoint)
{
    (void)r;
    GR_Draw_Point(Arg_Float(argc, args, 0), Arg_Float(argc, args, 1));
}
ZK_DRAW_FN(F_DrawLine)
{
    (void)r;
    GR_Draw_Line(Arg_Float(argc, args, 0), Arg_Float(argc, args, 1), Arg_Float(argc, args, 2),
                 Arg_Float(argc, args, 3));
}
ZK_DRAW_FN(F_DrawLineWidth)
{
    (void)r;
    GR_Draw_LineWidth(Arg_Float(argc, args, 0), Arg_Float(argc, args, 1), Arg_Float(argc, args, 2),
                      Arg_Float(argc, args, 3), Arg_Float(argc, args, 4));
}
ZK_DRAW_FN(F_DrawRectangle)
{
    (void)r;
    GR_Draw_Rectangle(Arg_Float(argc, args, 0), Arg_Float(argc, args, 1), Arg_Float(argc, args, 2),
                      Arg_Float(argc, args, 3), Arg_FlagSingle(argc, args, 4));
}
ZK_DRAW_FN(F_DrawRoundRect)
{
    (void)r;
    GR_Draw_RoundRect(Arg_Float(argc, args, 0), Arg_Float(argc, args, 1), Arg_Float(argc, args, 2),
                      Arg_Float(argc, args, 3), 10.0f, 10.0f, Arg_FlagSingle(argc, args, 4));
}
ZK_DRAW_FN(F_DrawRoundRectExt)
{
    (void)r;
    GR_Draw_RoundRect(Arg_Float(argc, args, 0), Arg_Float(argc, args, 1), Arg_Float(argc, args, 2),
                      Arg_Float(argc, args, 3), Arg_Float(argc, args, 4), Arg_Float(argc, args, 5),
                      Arg_FlagSingle(argc, args, 6));
}
ZK_DRAW_FN(F_DrawTriangle)
{
    (void)r;
    GR_Draw_Triangle(Arg_Float(argc, args, 0), Arg_Float(argc, args, 1), Arg_Float(argc, args, 2),
                     Arg_Float(argc, args, 3), Arg_Float(argc, args, 4), Arg_Float(argc, args, 5),
                     Arg_FlagSingle(argc, args, 6));
}
ZK_DRAW_FN(F_DrawCircle)
{
    (void)r;
    GR_Draw_Circle(Arg_Float(argc, args, 0), Arg_Float(argc, args, 1), Arg_Float(argc, args, 2),
                   Arg_FlagSingle(argc, args, 3));
}
ZK_DRAW_FN(F_DrawEllipse)
{
    (void)r;
    GR_Draw_Ellipse(Arg_Float(argc, args, 0), Arg_Float(argc, args, 1), Arg_Float(argc, args, 2),
                    Arg_Float(argc, args, 3), Arg_FlagSingle(argc, args, 4));
}
ZK_DRAW_FN(F_DrawArrow)
{
    (void)r;
    GR_Draw_Arrow(Arg_Float(argc, args, 0), Arg_Float(argc, args, 1), Arg_Float(argc, args, 2),
                  Arg_Float(argc, args, 3), Arg_Float(argc, args, 4));
}
ZK_DRAW_FN(F_DrawButton)
{
    (void)r;
    GR_Draw_Button(Arg_Float(argc, args, 0), Arg_Float(argc, args, 1), Arg_Float(argc, args, 2),
                   Arg_Float(argc, args, 3), Arg_FlagSingle(argc, args, 4));
}
ZK_DRAW_FN(F_DrawHealthbar)
{
    (void)r;
    const uint32_t low = Arg_Colour(argc, args, 6), high = Arg_Colour(argc, args, 7);
    GR_Draw_Healthbar(Arg_Float(argc, args, 0), Arg_Float(argc, args, 1), Arg_Float(argc, args, 2),
                      Arg_Float(argc, args, 3), Arg_Float(argc, args, 4), Arg_Colour(argc, args, 5), low,
                      Colour_Merge(low, high, 0.5), high, Arg_Rounded(argc, args, 8),
                      Arg_FlagSingle(argc, args, 9), Arg_FlagSingle(argc, args, 10));
}
ZK_DRAW_FN(F_DrawPath)
{
    (void)r;
    const int path = Arg_Rounded(argc, args, 0);
    if (!Path_Exists(path))
    {
        Error_ShowRuntime("Trying to drawn non-existing path.", false);
        return;
    }
    const bool absolute = Arg_FlagSingle(argc, args, 3);
    Path_Get(path)->Draw(absolute ? 0.0 : Arg_Real(argc, args, 1), absolute ? 0.0 : Arg_Real(argc, args, 2),
                         absolute);
}
ZK_DRAW_FN(F_DrawPointColour)
{
    (void)r;
    GR_Draw_PointColour(Arg_Float(argc, args, 0), Arg_Float(argc, args, 1), Arg_Colour(argc, args, 2));
}
ZK_DRAW_FN(F_DrawLineColour)
{
    (void)r;
    GR_Draw_LineColour(Arg_Float(argc, args, 0), Arg_Float(argc, args, 1), Arg_Float(argc, args, 2),
                       Arg_Float(argc, args, 3), Arg_Colour(argc, args, 4), Arg_Colour(argc, args, 5));
}
ZK_DRAW_FN(F_DrawLineWidthColour)
{
    (void)r;
    GR_Draw_LineWidthColour(Arg_Float(argc, args, 0), Arg_Float(argc, args, 1), Arg_Float(argc, args, 2),
                            Arg_Float(argc, args, 3), Arg_Float(argc, args, 4), Arg_Colour(argc, args, 5),
                            Arg_Colour(argc, args, 6));
}
ZK_DRAW_FN(F_DrawRectangleColour)
{
    (void)r;
    GR_Draw_RectangleColour(Arg_Float(argc, args, 0), Arg_Float(argc, args, 1), Arg_Float(argc, args, 2),
                            Arg_Float(argc, args, 3), Arg_Colour(argc, args, 4), Arg_Colour(argc, args, 5),
                            Arg_Colour(argc, args, 6), Arg_Colour(argc, args, 7),
                            Arg_FlagSingle(argc, args, 8));
}
ZK_DRAW_FN(F_DrawRoundRectColour)
{
    (void)r;
    GR_Draw_RoundRectColour(Arg_Float(argc, args, 0), Arg_Float(argc, args, 1), Arg_Float(argc, args, 2),
                            Arg_Float(argc, args, 3), 10.0f, 10.0f, Arg_Colour(argc, args, 4),
                            Arg_Colour(argc, args, 5), Arg_FlagSingle(argc, args, 6));
}
ZK_DRAW_FN(F_DrawRoundRectColourExt)
{
    (void)r;
    GR_Draw_RoundRectColour(Arg_Float(argc, args, 0), Arg_Float(argc, args, 1), Arg_Float(argc, args, 2),
                            Arg_Float(argc, args, 3), Arg_Float(argc, args, 4), Arg_Float(argc, args, 5),
                            Arg_Colour(argc, args, 6), Arg_Colour(argc, args, 7),
                            Arg_FlagSingle(argc, args, 8));
}
ZK_DRAW_FN(F_DrawTriangleColour)
{
    (void)r;
    GR_Draw_TriangleColour(Arg_Float(argc, args, 0), Arg_Float(argc, args, 1), Arg_Float(argc, args, 2),
                           Arg_Float(argc, args, 3), Arg_Float(argc, args, 4), Arg_Float(argc, args, 5),
                           Arg_Colour(argc, args, 6), Arg_Colour(argc, args, 7), Arg_Colour(argc, args, 8),
                           Arg_FlagSingle(argc, args, 9));
}
ZK_DRAW_FN(F_DrawCircleColour)
{
    (void)r;
    GR_Draw_CircleColour(Arg_Float(argc, args, 0), Arg_Float(argc, args, 1), Arg_Float(argc, args, 2),
                         Arg_Colour(argc, args, 3), Arg_Colour(argc, args, 4), Arg_FlagSingle(argc, args, 5));
}
ZK_DRAW_FN(F_DrawEllipseColour)
{
    (void)r;
    GR_Draw_EllipseColour(Arg_Float(argc, args, 0), Arg_Float(argc, args, 1), Arg_Float(argc, args, 2),
                          Arg_Float(argc, args, 3), Arg_Colour(argc, args, 4), Arg_Colour(argc, args, 5),
                          Arg_FlagSingle(argc, args, 6));
}
ZK_DRAW_FN(F_DrawSetCirclePrecision)
{
    (void)r;
    GR_Draw_SetCirclePrecision(Arg_Rounded(argc, args, 0));
}

ZK_DRAW_FN(F_DrawPrimitiveBegin)
{
    (void)r;
    GR_Draw_PrimitiveBegin(Arg_Rounded(argc, args, 0), -1);
}
ZK_DRAW_FN(F_DrawPrimitiveBeginTexture)
{
    (void)r;
    // A texture id or texture-page handle, as a number or a pointer-kind value;
    // the primitive validates it.
    const int texture = argc > 1 ? (int)Arg_GetPointerOrNumber(argc, args, 1) : -1;
    GR_Draw_PrimitiveBegin(Arg_Rounded(argc, args, 0), texture);
}
ZK_DRAW_FN(F_DrawPrimitiveEnd)
{
    (void)r, (void)argc, (void)args;
    GR_Draw_PrimitiveEnd();
}
ZK_DRAW_FN(F_DrawVertex)
{
    (void)r;
    GR_Draw_Vertex(Arg_Float(argc, args, 0), Arg_Float(argc, args, 1));
}
ZK_DRAW_FN(F_DrawVertexColour)
{
    (void)r;
    GR_Draw_VertexColour(Arg_Float(argc, args, 0), Arg_Float(argc, args, 1), Arg_Colour(argc, args, 2),
                         Arg_Float(argc, args, 3));
}
ZK_DRAW_FN(F_DrawVertexTexture)
{
    (void)r;
    GR_Draw_VertexTexture(Arg_Float(argc, args, 0), Arg_Float(argc, args, 1), Arg_Float(argc, args, 2),
                          Arg_Float(argc, args, 3));
}
ZK_DRAW_FN(F_DrawVertexTextureColour)
{
    (void)r;
    GR_Draw_VertexTextureColour(Arg_Float(argc, args, 0), Arg_Float(argc, args, 1), Arg_Float(argc, args, 2),
                                Arg_Float(argc, args, 3), Arg_Colour(argc, args, 4),
                                Arg_Float(argc, args, 5));
}
#undef ZK_DRAW_FN

// Registers both spellings of a colour/color name with one handler.
void AddBoth(const char* colourName, const char* colorName, TRoutine routine, int count)
{
    Function_Add(colourName, routine, count);
    Function_Add(colorName, routine, count);
}
} // namespace

void InitDrawFunctions()
{
    AddBoth("draw_set_colour", "draw_set_color", F_DrawSetColour, 1);
    Function_Add("draw_set_alpha", F_DrawSetAlpha, 1);
    AddBoth("draw_get_colour", "draw_get_color", F_DrawGetColour, 0);
    Function_Add("draw_get_alpha", F_DrawGetAlpha, 0);
    AddBoth("make_colour_rgb", "make_color_rgb", F_MakeColourRGB, 3);
    AddBoth("make_colour", "make_color", F_MakeColourRGB, 3);
    AddBoth("make_colour_hsv", "make_color_hsv", F_MakeColourHSV, 3);
    AddBoth("colour_get_red", "color_get_red", F_ColourGetRed, 1);
    AddBoth("colour_get_green", "color_get_green", F_ColourGetGreen, 1);
    AddBoth("colour_get_blue", "color_get_blue", F_ColourGetBlue, 1);
    AddBoth("colour_get_hue", "color_get_hue", F_ColourGetHue, 1);
    AddBoth("colour_get_saturation", "color_get_saturation", F_ColourGetSaturation, 1);
    AddBoth("colour_get_value", "color_get_value", F_ColourGetValue, 1);
    AddBoth("merge_colour", "merge_color", F_MergeColour, 3);
    Function_Add("draw_set_blend_mode", F_DrawSetBlendMode, 1);
    Function_Add("draw_set_blend_mode_ext", F_DrawSetBlendModeExt, 2);
    AddBoth("draw_set_colour_write_enable", "draw_set_color_write_enable", F_DrawSetColourWriteEnable, 4);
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
    Function_Add("draw_healthbar", F_DrawHealthbar, 11);
    Function_Add("draw_path", F_DrawPath, 4);
    AddBoth("draw_point_colour", "draw_point_color", F_DrawPointColour, 3);
    AddBoth("draw_line_colour", "draw_line_color", F_DrawLineColour, 6);
    AddBoth("draw_line_width_colour", "draw_line_width_color", F_DrawLineWidthColour, 7);
    AddBoth("draw_rectangle_colour", "draw_rectangle_color", F_DrawRectangleColour, 9);
    AddBoth("draw_roundrect_colour", "draw_roundrect_color", F_DrawRoundRectColour, 7);
    AddBoth("draw_roundrect_colour_ext", "draw_roundrect_color_ext", F_DrawRoundRectColourExt, 9);
    AddBoth("draw_triangle_colour", "draw_triangle_color", F_DrawTriangleColour, 10);
    AddBoth("draw_circle_colour", "draw_circle_color", F_DrawCircleColour, 6);
    AddBoth("draw_ellipse_colour", "draw_ellipse_color", F_DrawEllipseColour, 7);
    Function_Add("draw_set_circle_precision", F_DrawSetCirclePrecision, 1);
    Function_Add("draw_primitive_begin", F_DrawPrimitiveBegin, 1);
    Function_Add("draw_primitive_begin_texture", F_DrawPrimitiveBeginTexture, 2);
    Function_Add("draw_primitive_end", F_DrawPrimitiveEnd, 0);
    Function_Add("draw_vertex", F_DrawVertex, 2);
    AddBoth("draw_vertex_colour", "draw_vertex_color", F_DrawVertexColour, 4);
    Function_Add("draw_vertex_texture", F_DrawVertexTexture, 4);
    AddBoth("draw_vertex_texture_colour", "draw_vertex_texture_color", F_DrawVertexTextureColour, 6);
}

void InitAlphaBlendFunctions()
{
    Function_Add("draw_enable_alphablend", F_DrawEnableAlphaBlend, 1);
    Function_Add("Vuzo_EnableAlphaBlend", F_DrawEnableAlphaBlend, 1);
}
