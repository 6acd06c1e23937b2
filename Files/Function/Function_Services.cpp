#include "Function/Function_Services.h"
#include "IO/IO_Gamepad.h"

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
void Platform_PowerSaveEnable(bool) {}
void Platform_LockOrientation(bool, bool, bool, bool) {}

bool ActionRelativeFlag = false;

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
