// The general script-function groups the start-up registers, and the platform
// switches of the function library.
#pragma once

void InitMotionFunctions();
void InitMathFunctions();
void InitGraphicsFunctions();
void InitActionFunctions();
void InitResourceFunctions();
void InitInteractionFunctions();
void InitD3DFunctions();
void InitMiscFunctions();
void InitGamepadFunctions();
// Parts of the math group (Function_Type, Function_String).
void InitTypeFunctions();
void InitStringFunctions();
// Part of the misc group (Function_Date).
void InitDateFunctions();
// Parts of the interaction group (Function_Dialog, Function_HighScore).
void InitDialogFunctions();
void InitHighscoreFunctions();

struct SValue;
// The value's text as string() forms it, in a new memory-manager block the
// caller frees.
char* Value_ToNewString(const SValue* value);

// Fills the runner's function-library groups (g_FunctionLibrary) with the
// groups above; the entry calls it at start-up.
void Function_InstallHooks();
