#include "Function/Function_Services.h"

// Each group registers its functions as the function library grows.
void InitMathFunctions() {}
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
void InitGamepadFunctions() {}
void Platform_PowerSaveEnable(bool) {}
void Platform_LockOrientation(bool, bool, bool, bool) {}

bool ActionRelativeFlag = false;
