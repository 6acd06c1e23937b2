#include "Function/Function_Services.h"
#include "Extension/Extension_Main.h"

// Each group registers its functions as the function library grows.
void InitMotionFunctions() {}
void InitMathFunctions() {}
void InitGraphicsFunctions() {}
void InitActionFunctions() {}
void InitResourceFunctions() {}
void InitInteractionFunctions() {}
void InitD3DFunctions() {}
void InitMiscFunctions()
{
    InitExternalCallFunctions();
}
void InitGamepadFunctions() {}
void Platform_PowerSaveEnable(bool) {}
void Platform_LockOrientation(bool, bool, bool, bool) {}

bool ActionRelativeFlag = false;
