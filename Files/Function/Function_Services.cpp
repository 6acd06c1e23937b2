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
#include "Networking/Net_Services.h"
#include "Networking/Net_Vuzo.h"
#include "Run/Run_Startup.h"

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <unistd.h>
#include <locale.h>
#include <wctype.h>
#include <string>

// The graphics group in its registration order: display, the draw-event
// switch, window, screen saving and pixels, then the drawing groups, fonts
// and text, tiles, surfaces, skeletons, and the vector-sprite switches last.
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
    InitSkeletonFunctions();
    InitSwfFunctions();
}
// The resource group in its registration order: sprites, backgrounds,
// sounds, fonts, scripts, paths, time lines, objects, rooms and the asset
// lookups.
void InitResourceFunctions()
{
    InitSpriteResourceFunctions();
    InitBackgroundResourceFunctions();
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

namespace
{
// What the locale variables were read from: the environment's table, its
// entry count and last entry, and the entries the variables were found in.
// setenv and unsetenv replace an entry's pointer, add at the end or shift
// entries down, so an unchanged record means the variables read the same and
// the table needs no search (a case conversion asks on every call).
struct LocaleEnvironment
{
    static constexpr int kVariables = 4;
    char** table = nullptr;
    size_t count = 0;
    char* last = nullptr;
    size_t at[kVariables] = {};
    char* entry[kVariables] = {}; // null: the variable was missing
    bool valid = false;

    static bool Names(const char* entry, const char* name)
    {
        const size_t n = std::strlen(name);
        return std::strncmp(entry, name, n) == 0 && entry[n] == '=';
    }

    bool Unchanged() const
    {
        if (!valid || environ != table || table == nullptr || table[count] != nullptr ||
            (count > 0 && table[count - 1] != last))
            return false;
        for (int i = 0; i < kVariables; ++i)
            if (entry[i] != nullptr && table[at[i]] != entry[i]) return false;
        return true;
    }

    void Take(const char* const* names)
    {
        table = environ;
        valid = table != nullptr;
        if (!valid) return;
        count = 0;
        while (table[count] != nullptr)
            ++count;
        last = count > 0 ? table[count - 1] : nullptr;
        for (int i = 0; i < kVariables; ++i)
        {
            entry[i] = nullptr;
            for (size_t k = 0; k < count; ++k)
                if (Names(table[k], names[i]))
                {
                    at[i] = k;
                    entry[i] = table[k];
                    break;
                }
        }
    }
};
} // namespace

namespace
{
// The plain characters' case mappings in the current user locale, so that
// mapping a text need not ask the locale for each of them.
uint16_t s_upperCase[128];
uint16_t s_lowerCase[128];

void FillCaseTables(locale_t locale)
{
    for (wint_t c = 0; c < 128; ++c)
    {
        wint_t upper = iswlower_l(c, locale) ? towupper_l(c, locale) : c;
        wint_t lower = iswupper_l(c, locale) ? towlower_l(c, locale) : c;
        s_upperCase[c] = static_cast<uint16_t>(upper <= 0xFFFF ? upper : c);
        s_lowerCase[c] = static_cast<uint16_t>(lower <= 0xFFFF ? lower : c);
    }
}
} // namespace

locale_t Function_UserLocale()
{
    static const char* const kNames[LocaleEnvironment::kVariables] = {"LC_ALL", "LC_CTYPE", "LC_TIME", "LANG"};
    static LocaleEnvironment s_environment;
    static locale_t s_locale = nullptr;
    static std::string s_names;
    if (s_locale != nullptr && s_environment.Unchanged()) return s_locale;
    s_environment.Take(kNames);
    std::string names;
    for (const char* variable : kNames)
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
        FillCaseTables(made);
    }
    return s_locale;
}

const uint16_t* Function_UserCaseTable(bool upper)
{
    Function_UserLocale();
    return upper ? s_upperCase : s_lowerCase;
}
