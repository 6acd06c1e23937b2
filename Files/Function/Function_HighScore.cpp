// High-score functions of the interaction group: the table of the ten best
// scores (Run_Score) as scripts see it.
#include "Function/Function_Services.h"
#include "Function/Function_Action.h"
#include "Code/Code_Function.h"
#include "IO/IO_Input.h"
#include "Run/Run_Score.h"
#include "Run/Run_State.h"

#include <cmath>

namespace
{
double NumberOf(const SValue& v)
{
    switch (Value_Kind(&v))
    {
        case VALUE_REAL:
            return v.val;
        case VALUE_INT32:
            return v.v32;
        case VALUE_INT64:
            return static_cast<double>(v.v64);
        default:
            return 0.0;
    }
}

// Rounded to the nearest integer, ties to even; NaN and values beyond the
// 32-bit range give 0 (a place that is not in the table).
int32_t Rounded(const SValue& v)
{
    const double r = std::nearbyint(NumberOf(v));
    return r >= -2147483648.0 && r <= 2147483647.0 ? static_cast<int32_t>(r) : 0;
}
} // namespace

// highscore_show (score): the table is not shown on this platform.
void F_HighscoreShow(SValue* result, CInstance*, CInstance*, int argc, SValue* args)
{
    HighScore_Show(argc >= 1 ? Rounded(args[0]) : 0);
    IO_Clear();
}

// highscore_clear () and action_highscore_clear (): every place "<nobody>" with 0.
void F_HighscoreClear(SValue* result, CInstance*, CInstance*, int argc, SValue* args)
{
    HighScore_Clear();
}

// highscore_add (name, score): a name that is not a string gives a place without a name.
void F_HighscoreAdd(SValue* result, CInstance*, CInstance*, int argc, SValue* args)
{
    if (argc < 2) return;
    const char* name = Value_Kind(&args[0]) == VALUE_STRING ? args[0].str : nullptr;
    HighScore_Add(name, Rounded(args[1]));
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
    Value_SetReal(result, HighScore_GetValue(Rounded(args[0])));
}

// highscore_name (place): the name of place 1 to 10 ("<nobody>" for any other
// place), a string with no text for a place without a name.
void F_HighscoreName(SValue* result, CInstance*, CInstance*, int argc, SValue* args)
{
    const char* name = argc >= 1 ? HighScore_GetName(Rounded(args[0])) : nullptr;
    Value_SetString(result, name != nullptr ? name : "");
}

void InitHighscoreFunctions()
{
    Function_Add("highscore_show", F_HighscoreShow, 1);
    Function_Add("highscore_show_ext", F_HighscoreShow, 7);
    Function_Add("highscore_clear", F_HighscoreClear, 0);
    Function_Add("highscore_add", F_HighscoreAdd, 2);
    Function_Add("highscore_add_current", F_HighscoreAddCurrent, 0);
    Function_Add("highscore_value", F_HighscoreValue, 1);
    Function_Add("highscore_name", F_HighscoreName, 1);
}
