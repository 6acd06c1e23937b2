#include "Function/Function_Services.h"
#include "Function/Function_Instance.h"
#include "IO/IO_Gamepad.h"

#include <ctime>

// Each group registers its functions as the function library grows.
void InitMathFunctions() {}
void InitGraphicsFunctions() {}
// The action and resource functions built so far, in their places of the groups' orders.
void InitActionFunctions()
{
    Function_Add("action_inherited", F_ActionInherited, 0);
}
void InitResourceFunctions()
{
    Function_Add("object_set_parent", F_ObjectSetParent, 2);
    Function_Add("object_add", F_ObjectAdd, 0);
    Function_Add("object_delete", F_ObjectDelete, 1);
    Function_Add("object_event_clear", F_ObjectEventClear, 3);
}
// The dialog and high-score functions so far.
void InitInteractionFunctions()
{
    InitDialogFunctions();
    InitHighscoreFunctions();
}
void InitD3DFunctions() {}
// The gamepad functions are not registered yet; the pads are made all the same.
void InitGamepadFunctions() { Gamepad_Init(); }
void Platform_PowerSaveEnable(bool) {}
void Platform_LockOrientation(bool, bool, bool, bool) {}

bool ActionRelativeFlag = false;

const struct tm* date_now_tm()
{
    static struct tm s_now;
    time_t now = std::time(nullptr);
    localtime_r(&now, &s_now);
    return &s_now;
}

void Pixels_SwapRedBlue(unsigned char* pixels, int count)
{
    if (pixels == nullptr) return;
    for (int i = 0; i < count; ++i)
    {
        unsigned char t = pixels[i * 4];
        pixels[i * 4] = pixels[i * 4 + 2];
        pixels[i * 4 + 2] = t;
    }
}
