#include "Function/Function_Services.h"
#include "IO/IO_Gamepad.h"
#include "Runner/Runner_Startup.h"

// Each group registers its functions as the function library grows.
void InitGraphicsFunctions() {}
void InitActionFunctions() {}
void InitResourceFunctions() {}
// The dialog and high-score functions so far.
void InitInteractionFunctions()
{
    InitDialogFunctions();
    InitHighscoreFunctions();
}
void InitD3DFunctions() {}
// The gamepad functions are not registered yet; the pads are made all the same.
void InitGamepadFunctions()
{
    Gamepad_Init();
}

void Function_InstallHooks()
{
    g_FunctionLibrary.motion = InitMotionFunctions;
    g_FunctionLibrary.math = InitMathFunctions;
    g_FunctionLibrary.graphics = InitGraphicsFunctions;
    g_FunctionLibrary.action = InitActionFunctions;
    g_FunctionLibrary.resource = InitResourceFunctions;
    g_FunctionLibrary.interaction = InitInteractionFunctions;
    g_FunctionLibrary.d3d = InitD3DFunctions;
    g_FunctionLibrary.misc = InitMiscFunctions;
    g_FunctionLibrary.gamepad = InitGamepadFunctions;
}
