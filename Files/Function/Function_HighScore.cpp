// High-score functions of the interaction group: the table of the ten best
// scores (Run_Score) as scripts see it.
#include "Function/Function_Services.h"
#include "Function/Function_Action.h"
#include "Code/Code_Function.h"
#include "IO/IO_Input.h"
#include "Platform/Platform_Console.h"
#include "Platform/Platform_Memory.h"
#include "Run/Run_Score.h"
#include "Run/Run_State.h"

#include <cmath>
#include <cstdio>

namespace
{
// Rounded to the nearest integer, ties to even; NaN and values beyond the
// 32-bit range give 0 (a place that is not in the table).
int32_t Rounded(double d)
{
    const double r = std::nearbyint(d);
    return r >= -2147483648.0 && r <= 2147483647.0 ? static_cast<int32_t>(r) : 0;
}

// Settings of a table display that this platform does not show; kept for
// the scripts that set them.
struct HighScoreLook
{
    int32_t background = -1;
    bool border = true;
    int32_t backColour = 0xF0FBFF, newColour = 0xFF, otherColour = 0;
    char* fontName = nullptr; // null: "Times New Roman"
    int32_t fontSize = 12;
};
HighScoreLook g_Look;

void SetFontName(const char* name)
{
    ZK_FREE(g_Look.fontName);
    g_Look.fontName = nullptr;
    if (name != nullptr && name[0] != '\0') g_Look.fontName = ZK_STRDUP(name);
}
} // namespace

// highscore_show (score): the table is not shown on this platform.
void F_HighscoreShow(SValue* result, CInstance*, CInstance*, int argc, SValue* args)
{
    HighScore_Show(argc >= 1 ? Rounded(Arg_Real(argc, args, 0)) : 0);
    IO_Clear();
}

// highscore_show_ext (score, background, border, new colour, other colour, font, size)
void F_HighscoreShowExt(SValue* result, CInstance*, CInstance*, int argc, SValue* args)
{
    g_Look.background = Rounded(Arg_Real(argc, args, 1));
    g_Look.border = Arg_Flag(argc, args, 2);
    g_Look.newColour = Rounded(Arg_Real(argc, args, 3));
    g_Look.otherColour = Rounded(Arg_Real(argc, args, 4));
    SetFontName(Arg_Text(argc, args, 5));
    g_Look.fontSize = Rounded(Arg_Real(argc, args, 6));
    F_HighscoreShow(result, nullptr, nullptr, argc, args);
}

void F_HighscoreSetBackground(SValue* result, CInstance*, CInstance*, int argc, SValue* args)
{
    g_Look.background = Rounded(Arg_Real(argc, args, 0));
}
void F_HighscoreSetBorder(SValue* result, CInstance*, CInstance*, int argc, SValue* args)
{
    g_Look.border = Arg_Flag(argc, args, 0);
}
void F_HighscoreSetColors(SValue* result, CInstance*, CInstance*, int argc, SValue* args)
{
    g_Look.backColour = Rounded(Arg_Real(argc, args, 0));
    g_Look.newColour = Rounded(Arg_Real(argc, args, 1));
    g_Look.otherColour = Rounded(Arg_Real(argc, args, 2));
}
void F_HighscoreSetFont(SValue* result, CInstance*, CInstance*, int argc, SValue* args)
{
    SetFontName(Arg_Text(argc, args, 0));
    g_Look.fontSize = Rounded(Arg_Real(argc, args, 1));
    DebugConsole->Output("Function F_HighscoreSetFont has no implementation.\n\n");
}
// highscore_set_strings (caption, empty place, closing hint): texts or none.
void F_HighscoreSetStrings(SValue* result, CInstance*, CInstance*, int argc, SValue* args)
{
    const char* texts[3] = {};
    for (int i = 0; i < 3; ++i)
        texts[i] = Arg_Text(argc, args, i);
    HighScore_SetStrings(texts[0], texts[1], texts[2]);
}

// highscore_clear () and action_highscore_clear (): every place the empty-place name with 0.
void F_HighscoreClear(SValue* result, CInstance*, CInstance*, int argc, SValue* args)
{
    HighScore_Clear();
}

// highscore_add (name, score): a name that is not a string gives a place without a name.
void F_HighscoreAdd(SValue* result, CInstance*, CInstance*, int argc, SValue* args)
{
    if (argc < 2) return;
    const char* name = Arg_Text(argc, args, 0);
    HighScore_Add(name, Rounded(Arg_Real(argc, args, 1)));
}

// highscore_add_current (): the current score under the name "DEFAULT".
void F_HighscoreAddCurrent(SValue* result, CInstance*, CInstance*, int argc, SValue* args)
{
    HighScore_Add("DEFAULT", g_RunState.score);
    IO_Clear();
}

// highscore_value (place): the score of place 1 to 10; 0 for any other place.
void F_HighscoreValue(SValue* result, CInstance*, CInstance*, int argc, SValue* args)
{
    if (argc < 1) return;
    Value_SetReal(result, HighScore_GetValue(Rounded(Arg_Real(argc, args, 0))));
}

// highscore_name (place): the name of place 1 to 10 ("<nobody>" for any other
// place), a string with no text for a place without a name.
void F_HighscoreName(SValue* result, CInstance*, CInstance*, int argc, SValue* args)
{
    const char* name = argc >= 1 ? HighScore_GetName(Rounded(Arg_Real(argc, args, 0))) : nullptr;
    Value_SetString(result, name != nullptr ? name : "");
}

// draw_highscore (x1, y1, x2, y2): the ten places in rows a tenth of the
// height apart, names at the left, scores right-aligned to x2, in the current
// font, colour and alignment.
void F_DrawHighscore(SValue* result, CInstance*, CInstance*, int argc, SValue* args)
{
    if (g_ActionDraw.text == nullptr) return;
    const double x1 = Arg_Real(argc, args, 0), y1 = Arg_Real(argc, args, 1);
    const double x2 = Arg_Real(argc, args, 2), y2 = Arg_Real(argc, args, 3);
    const int32_t left = Rounded(Arg_Real(argc, args, 0)), top = Rounded(Arg_Real(argc, args, 1));
    const int32_t w = Rounded(x2 - x1), rowHeight = Rounded((y2 - y1) / 10.0);
    for (int place = 1; place <= HIGHSCORE_ENTRIES; ++place)
    {
        const float y =
            static_cast<float>(static_cast<int64_t>(top) + static_cast<int64_t>(place - 1) * rowHeight);
        const char* name = HighScore_GetName(place);
        g_ActionDraw.text(static_cast<float>(left), y, name != nullptr ? name : "", -1, -1);
        char score[256];
        std::snprintf(score, sizeof score, "%d", HighScore_GetValue(place));
        const float scoreWidth =
            g_ActionDraw.textWidth != nullptr ? g_ActionDraw.textWidth(score, -1, -1) : 0.0f;
        g_ActionDraw.text(static_cast<float>(static_cast<int64_t>(left) + w) - scoreWidth, y, score, -1, -1);
    }
}

void InitHighscoreFunctions()
{
    Function_Add("highscore_show", F_HighscoreShow, 1);
    Function_Add("highscore_show_ext", F_HighscoreShowExt, 7);
    Function_Add("highscore_set_background", F_HighscoreSetBackground, 1);
    Function_Add("highscore_set_border", F_HighscoreSetBorder, 1);
    Function_Add("highscore_set_colors", F_HighscoreSetColors, 3);
    Function_Add("highscore_set_font", F_HighscoreSetFont, 3);
    Function_Add("highscore_set_strings", F_HighscoreSetStrings, 3);
    Function_Add("highscore_clear", F_HighscoreClear, 0);
    Function_Add("highscore_add", F_HighscoreAdd, 2);
    Function_Add("highscore_add_current", F_HighscoreAddCurrent, 0);
    Function_Add("highscore_value", F_HighscoreValue, 1);
    Function_Add("highscore_name", F_HighscoreName, 1);
    Function_Add("draw_highscore", F_DrawHighscore, 4);
}
