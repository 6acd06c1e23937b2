#include "Function/Function_Services.h"
#include "Function/Function_File.h"
#include "Function/Function_Action.h"
#include "Function/Function_Instance.h"
#include "Function/Function_Input.h"
#include "Code/Code_Error.h"
#include "Code/Code_Function.h"
#include "Font/Font_Text.h"
#include "Graphics/Graphics_Draw.h"
#include "Graphics/Graphics_Services.h"
#include "IO/IO_Gamepad.h"
#include "Networking/Net_Platform.h"
#include "Networking/Net_Vuzo.h"
#include "Runner/Runner_Startup.h"

#include <clocale>
#include <cstdlib>
#include <locale.h>
#include <string>

// The graphics group in its registration order: display, the draw-event
// switch, window, screen saving and pixels, then the drawing groups, fonts
// and text, tiles, surfaces, and the vector-sprite switches last.
void InitGraphicsFunctions()
{
    InitDisplayFunctions();
    InitWindowFunctions();
    InitScreenSaveFunctions();
    InitDrawFunctions();
    InitSpriteDrawFunctions();
    InitTextFunctions();
    InitTileFunctions();
    InitSurfaceFunctions();
    InitSwfFunctions();
}
// The resource group in its registration order: sprites, backgrounds,
// sounds, fonts, scripts, paths, time lines, objects, rooms and the asset
// lookups.
void InitResourceFunctions()
{
    InitSoundResourceFunctions();
    InitFontResourceFunctions();
    InitScriptResourceFunctions();
    InitPathResourceFunctions();
    InitTimelineResourceFunctions();
    InitObjectResourceFunctions();
    InitRoomResourceFunctions();
    InitAssetFunctions();
}
// The keyboard, mouse, joystick, dialog and high-score functions.
void InitInteractionFunctions()
{
    InitInputFunctions();
    InitDialogFunctions();
    InitSplashFunctions();
    InitHighscoreFunctions();
}

namespace
{
void F_OSIsPaused(SValue* result, CInstance*, CInstance*, int argc, SValue*)
{
    Value_SetReal(result, 0.0);
    if (argc != 0)
    {
        Error_ShowRuntime("Illegal argument count", false);
        return;
    }
    if (OSPause_IsPaused()) Value_SetReal(result, 1.0);
}
} // namespace

// The services script functions, group by group: virtual keys, URLs, cloud
// and device queries; achievements, advertising and social networks; the OS
// pause event and the device mouse; OS, display, GUI and application; base64
// and digests; the services that answer fixed values.
void InitServicesFunctions()
{
    InitDeviceServiceFunctions();
    InitSocialServiceFunctions();
    Function_Add("os_is_paused", F_OSIsPaused, 0);
    Function_Add("Vuzo_OSPauseEvent", F_OSIsPaused, 0);
    InitDeviceMouseFunctions();
    InitOSServiceFunctions();
    InitDigestFunctions();
    InitInertServiceFunctions();
}

void Function_InstallHooks()
{
    g_ServicesFunctions = InitServicesFunctions;
    g_FunctionLibrary.motion = InitMotionFunctions;
    g_FunctionLibrary.math = InitMathFunctions;
    g_FunctionLibrary.graphics = InitGraphicsFunctions;
    g_FunctionLibrary.action = InitActionFunctions;
    g_FunctionLibrary.resource = InitResourceFunctions;
    g_FunctionLibrary.interaction = InitInteractionFunctions;
    g_FunctionLibrary.d3d = InitD3DFunctions;
    g_FunctionLibrary.misc = InitMiscFunctions;
    g_FunctionLibrary.gamepad = InitGamepadFunctions;
    g_FunctionLibrary.buffer = InitBufferFunctions;
    g_FunctionLibrary.file = InitFileFunctions;
    g_ActionDraw.rectangleColour = GR_Draw_RectangleColour;
    g_ActionDraw.rectangle = GR_Draw_Rectangle;
    g_ActionDraw.ellipse = GR_Draw_Ellipse;
    g_ActionDraw.ellipseColour = GR_Draw_EllipseColour;
    g_ActionDraw.line = GR_Draw_Line;
    g_ActionDraw.arrow = GR_Draw_Arrow;
    g_ActionDraw.healthbar = GR_Draw_Healthbar;
    g_ActionDraw.setColour = GR_Draw_SetColour;
    g_ActionDraw.text = GR_Text_Draw;
    g_ActionDraw.textTransformed =
        [](float x, float y, const char* text, float xscale, float yscale, float angle)
    { GR_Text_DrawTransformed(x, y, text, -1, -1, xscale, yscale, angle); };
    g_ActionDraw.textWidth = [](const char* text, int separation, int width)
    { return (float)GR_Text_Width(text, separation, width); };
    g_ActionDraw.setFont = GR_Text_SetFont;
    g_ActionDraw.setHAlign = GR_Text_SetHAlign;
    InstallSpriteDrawHooks();
}

locale_t Function_UserLocale()
{
    static locale_t s_locale = nullptr;
    static std::string s_names;
    std::string names;
    for (const char* variable : {"LC_ALL", "LC_CTYPE", "LC_TIME", "LANG"})
    {
        const char* value = std::getenv(variable);
        names += value != nullptr ? value : "";
        names += '\n';
    }
    if (s_locale == nullptr || names != s_names)
    {
        locale_t made = newlocale(LC_ALL_MASK, "", nullptr);
        if (made == nullptr) made = newlocale(LC_ALL_MASK, "C", nullptr);
        if (s_locale != nullptr) freelocale(s_locale);
        s_locale = made;
        s_names = names;
    }
    return s_locale;
}
