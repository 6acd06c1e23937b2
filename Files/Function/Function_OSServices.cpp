// OS, display, GUI-layer and application functions of the services layer, and
// the device mouse functions it registers under two names each.
#include "Code/Code_Error.h"
#include "Code/Code_Function.h"
#include "Function/Function_Services.h"
#include "Function/Function_Input.h"
#include "Graphics/Graphics_Services.h"
#include "Graphics/Graphics_View.h"
#include "IO/IO_Input.h"
#include "Networking/Net_Services.h"
#include "Networking/Net_Vuzo.h"
#include "Platform/Platform_File.h"
#include "Platform/Platform_Memory.h"
#include "Platform/Platform_OS.h"
#include "Run/Run_Startup.h"
#include "Variable/Variable_Convert.h"

#include <ifaddrs.h>
#include <net/if.h>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

namespace
{
// The match is exact, so a call with too many arguments fails as well as one with too few. On
// false the message has already been shown, so a caller has only to return.
bool CountIs(int argc, int expected)
{
    if (argc == expected) return true;
    Error_ShowRuntime("Illegal argument count", false);
    return false;
}

// The language codes the services layer knows, in the order they are searched.
const char* const kLanguages[] = {
    "af",  "sq", "gsw", "am",  "ar", "hy",  "as", "az",  "ba",  "eu",  "be",  "bn", "br",  "bg",  "ku",
    "chr", "ca", "zh",  "co",  "hr", "cs",  "da", "prs", "dv",  "nl",  "en",  "et", "fo",  "fil", "fi",
    "fr",  "fy", "gl",  "ka",  "de", "el",  "kl", "gu",  "ha",  "haw", "he",  "hi", "hu",  "is",  "ig",
    "id",  "iu", "ga",  "xh",  "zu", "it",  "ja", "kn",  "kk",  "km",  "qut", "rw", "kok", "ko",  "ky",
    "lo",  "lv", "lt",  "dsb", "lb", "mk",  "ms", "ml",  "mt",  "mi",  "arn", "mr", "moh", "mn",  "ne",
    "no",  "oc", "or",  "ps",  "pl", "pt",  "ff", "pa",  "quz", "ro",  "rm",  "ru", "sah", "smn", "sa",
    "nso", "tn", "si",  "sk",  "sl", "es",  "sw", "sv",  "syr", "tg",  "tzm", "ta", "tt",  "te",  "th",
    "bo",  "ti", "tr",  "tk",  "uk", "hsb", "ur", "ug",  "uz",  "ca",  "vi",  "cy", "wo",  "ii",  "yo",
};

// The user's default locale name as the environment gives it ("de_DE.UTF-8").
std::string UserLocaleName()
{
    // The order is the precedence that POSIX gives these variables for messages: the first one
    // that is set and not empty decides, and the later ones are not read.
    for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"})
    {
        const char* value = std::getenv(variable);
        // An empty value counts as unset, so LC_ALL="" with LANG="fr_FR" gives "fr_FR". The text
        // is copied into the returned string, so it stays valid if the environment changes later.
        if (value != nullptr && value[0] != 0) return value;
    }
    return "";
}

// The language of the user's locale when the table has it, else "--".
std::string Platform_GetLanguage()
{
    std::string name = UserLocaleName();
    // "de_DE.UTF-8" gives end 2 and so "de". Without a separator end is npos and substr takes the
    // whole name: "C" becomes "c", which the table lacks, and an empty name stays empty; both end
    // as "--".
    size_t end = name.find_first_of("_.@");
    std::string language = name.substr(0, end);
    // The cast to unsigned char is needed because std::tolower is undefined for negative values
    // other than EOF, which a plain char above 127 can be.
    for (char& c : language)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // The whole code must match, not just its beginning. "zh_TW" gives "zh", while "nb_NO" gives
    // "--" because the table has "no" but not "nb".
    for (const char* code : kLanguages)
        if (language == code) return code;
    return "--";
}

// The country of the user's locale ("DE" of "de_DE.UTF-8"); empty when none.
std::string Platform_GetRegion()
{
    std::string name = UserLocaleName();
    // A name without an underscore, such as "en" or "C", has no country part and gives the empty
    // string. The case is kept as found, unlike the language, which is lowered first.
    size_t start = name.find('_');
    if (start == std::string::npos) return "";
    size_t end = name.find_first_of(".@", start);
    // For "de_DE.UTF-8" start is 2 and end is 5, so 5 - 2 - 1 = 2 characters are taken from
    // position 3: "DE". For plain "de_DE" end is npos and the rest of the name is taken; doing the
    // subtraction with npos is avoided.
    return name.substr(start + 1, end == std::string::npos ? std::string::npos : end - start - 1);
}

// Connected when an interface other than loopback is up with an address.
bool Platform_IsNetworkConnected()
{
    ifaddrs* list = nullptr;
    // A failed query counts as not connected. No list was handed out in that case, so there is
    // nothing to free.
    if (getifaddrs(&list) != 0) return false;
    bool connected = false;
    // The walk ends at the first interface that qualifies. ifa_addr can be null for an interface
    // without an address, hence the test. The flags describe the local interface only, so a
    // network without a route to the internet still counts as connected.
    for (ifaddrs* a = list; a != nullptr && !connected; a = a->ifa_next)
        connected = a->ifa_addr != nullptr && (a->ifa_flags & IFF_UP) && !(a->ifa_flags & IFF_LOOPBACK);
    // The entries belong to the list and are gone after this call; only the bool is carried past
    // it.
    freeifaddrs(list);
    return connected;
}

void F_OsGetLanguage(SValue* r, CInstance*, CInstance*, int, SValue*)
{
    Value_SetString(r, Platform_GetLanguage().c_str());
}

void F_OsGetRegion(SValue* r, CInstance*, CInstance*, int, SValue*)
{
    Value_SetString(r, Platform_GetRegion().c_str());
}

void F_DisplayDpi(SValue* r, CInstance*, CInstance*, int, SValue*)
{
    Value_SetReal(r, 96.0);
}

// The marker for an offset the script did not pass. Zero cannot serve, since it is an offset a
// script may ask for. The value is 2 to the power 31, which a float holds exactly, so it can be
// compared for equality.
constexpr float kOffsetNotGiven = 2147483648.0f;

void F_DisplaySetGuiSize(SValue*, CInstance*, CInstance*, int argc, SValue* args)
{
    // The count is checked before any field is written, so a wrong call leaves the current GUI
    // layout as it was.
    if (!CountIs(argc, 2)) return;
    DisplayState& d = g_DisplayState;
    d.guiWidth = Arg_Truncated(argc, args, 0);
    d.guiHeight = Arg_Truncated(argc, args, 1);
    // Offsets, maximise flag and scales are reset along with the size, so nothing from an earlier
    // display_set_gui_maximise call carries over into the fixed size.
    d.guiOffsetX = d.guiOffsetY = kOffsetNotGiven;
    d.guiMaximise = false;
    d.guiScaleX = d.guiScaleY = 1.0f;
    if (g_RoomDraw.guiFlag) GR_SetGUIViewMatrix(); // what follows is drawn with it
}

void F_DisplaySetGuiMaximise(SValue*, CInstance*, CInstance*, int argc, SValue* args)
{
    DisplayState& d = g_DisplayState;
    // A negative size makes GuiWidth and GuiHeight fall back to the display size, which drops a
    // size set earlier by display_set_gui_size.
    d.guiWidth = d.guiHeight = -1;
    d.guiOffsetX = d.guiOffsetY = kOffsetNotGiven;
    d.guiMaximise = true;
    d.guiScaleX = d.guiScaleY = 1.0f;
    // The order here is the order of the script's arguments: x scale, y scale, x offset, y offset.
    float* fields[4] = {&d.guiScaleX, &d.guiScaleY, &d.guiOffsetX, &d.guiOffsetY};
    // The defaults are written above and only the arguments given replace them. A call with (2, 2)
    // sets both scales to 2 and leaves both offsets at kOffsetNotGiven; a call with none keeps
    // scale 1. Arguments past the fourth are ignored.
    for (int i = 0; i < argc && i < 4; ++i)
        *fields[i] = Arg_Float(argc, args, i);
    // This has to come after the loop, so that the matrix is set with the new scales and offsets
    // in place.
    if (g_RoomDraw.guiFlag) GR_SetGUIViewMatrix();
}

double GuiWidth()
{
    // Zero counts as a size that was set; only a negative value falls back. Each axis decides for
    // itself, so a GUI size of (640, -1) reports 640 wide and the display's height.
    return g_DisplayState.guiWidth >= 0 ? g_DisplayState.guiWidth : Platform_GetDisplayWidth();
}
double GuiHeight()
{
    return g_DisplayState.guiHeight >= 0 ? g_DisplayState.guiHeight : Platform_GetDisplayHeight();
}

void F_DisplayGetGuiWidth(SValue* r, CInstance*, CInstance*, int, SValue*)
{
    Value_SetReal(r, GuiWidth());
}

void F_DisplayGetGuiHeight(SValue* r, CInstance*, CInstance*, int, SValue*)
{
    Value_SetReal(r, GuiHeight());
}

void F_OsIsNetworkConnected(SValue* r, CInstance*, CInstance*, int, SValue*)
{
    Value_SetReal(r, Platform_IsNetworkConnected() ? 1.0 : 0.0);
}

void F_OsPowersaveEnable(SValue*, CInstance*, CInstance*, int argc, SValue* args)
{
    // A missing or non-numeric argument is ignored without a message, and the power-save state
    // stays as it was.
    if (argc >= 1 && Arg_IsNumber(argc, args, 0)) Platform_PowerSaveEnable(Arg_FlagStrict(argc, args, 0));
}

void F_OsLockOrientation(SValue*, CInstance*, CInstance*, int argc, SValue* args)
{
    if (argc < 1) return;
    // Only the sign matters: every value above 0 asks for the same lock, and 0 or less clears all
    // four flags.
    if (Arg_GetInt32(argc, args, 0) <= 0)
        Platform_LockOrientation(false, false, false, false); // the game's own settings: none here
    else
        Platform_LockOrientation(true, false, false, false); // the window's landscape
}

// Raw mouse positions are kept for devices 0 to 10.
int RawDevice(int argc, const SValue* args)
{
    // A missing argument and a device out of range both come back as -1, so the callers need a
    // single test. They then leave the result unwritten and show no message.
    if (argc < 1) return -1;
    int32_t device = Arg_Truncated(argc, args, 0);
    return device >= 0 && device <= 10 ? device : -1;
}

void F_DeviceMouseRawX(SValue* r, CInstance*, CInstance*, int argc, SValue* args)
{
    int device = RawDevice(argc, args);
    if (device >= 0) Value_SetReal(r, IO_GetMouseX(device));
}

void F_DeviceMouseRawY(SValue* r, CInstance*, CInstance*, int argc, SValue* args)
{
    int device = RawDevice(argc, args);
    if (device >= 0) Value_SetReal(r, IO_GetMouseY(device));
}

// A device's mouse position (devices 0 to 9) in GUI-layer coordinates: the
// GUI position drawn at that window pixel, through the placement the GUI
// layer is drawn with (its size over the display rectangle beside
// keep-aspect bars, or the maximise scales and offsets from the window's
// corner). A position over a bar maps outside the GUI's range. Without a
// window size: floor(gui size / display size * raw position).
void MouseToGui(SValue* r, int argc, const SValue* args, bool horizontal, const char* error)
{
    // The to_gui names are registered for both 0 and 1 arguments, so an empty argument list has to
    // be caught here, before argument 0 is read.
    if (argc != 1 || !Arg_IsNumber(argc, args, 0))
    {
        Error_Show(error, false);
        return;
    }
    int32_t device = Arg_Truncated(argc, args, 0);
    if (device < 0 || device > 9) return;
    // Both coordinates are mapped although one is returned, because GR_WindowToGUI takes the
    // position as a point.
    double x, y;
    if (GR_WindowToGUI(IO_GetMouseX(device), IO_GetMouseY(device), &x, &y))
    {
        const double u = horizontal ? x : y;
        // An infinite or NaN coordinate is not passed to the script; the result is left unwritten.
        // The return below applies either way, so the size ratio further down is used only when
        // GR_WindowToGUI gives false.
        if (std::isfinite(u)) Value_SetReal(r, u);
        return;
    }
    const double raw = horizontal ? IO_GetMouseX(device) : IO_GetMouseY(device);
    double display = horizontal ? Platform_GetDisplayWidth() : Platform_GetDisplayHeight();
    // Guards the division below. Written as a negated comparison it would turn away NaN as well as
    // zero and negative sizes.
    if (!(display > 0)) return;
    double gui = horizontal ? GuiWidth() : GuiHeight();
    // With a GUI width of 320, a display width of 1280 and a raw x of 641, this is floor(0.25 *
    // 641) = 160. Floor rounds downwards for negative positions too, so a raw x of -1 gives -1 and
    // not 0.
    Value_SetReal(r, std::floor(gui / display * raw));
}

void F_DeviceMouseXToGui(SValue* r, CInstance*, CInstance*, int argc, SValue* args)
{
    MouseToGui(r, argc, args, true, "Too few arguments to device_mouse_x_to_gui()");
}

void F_DeviceMouseYToGui(SValue* r, CInstance*, CInstance*, int argc, SValue* args)
{
    MouseToGui(r, argc, args, false, "Too few arguments to device_mouse_y_to_gui()");
}

void F_WindowHasFocus(SValue* r, CInstance*, CInstance*, int, SValue*)
{
    Value_SetReal(r, 1.0);
}

void F_CodeIsCompiled(SValue*, CInstance*, CInstance*, int argc, SValue*)
{
    CountIs(argc, 0);
}

void F_ZtlReleaseMode(SValue*, CInstance*, CInstance*, int argc, SValue* args)
{
    if (argc != 1 || !Arg_IsNumber(argc, args, 0))
    {
        Error_Show("Too few arguments to ztl_release_mode()", false);
        return;
    }
    // The flag is inverted: a true argument turns release mode off, a false one turns it on.
    Script_SetReleaseMode(!(Arg_FlagStrict(argc, args, 0)));
}

void F_ApplicationSurfaceDrawEnable(SValue*, CInstance*, CInstance*, int argc, SValue* args)
{
    if (!CountIs(argc, 1)) return;
    if (!Arg_IsNumber(argc, args, 0))
    {
        Error_ShowRuntime("Illegal argument type", false);
        return;
    }
    g_AppSurface.drawEnabled = Arg_FlagStrict(argc, args, 0);
}

void F_ApplicationSurfaceEnable(SValue*, CInstance*, CInstance*, int argc, SValue* args)
{
    if (!CountIs(argc, 1)) return;
    AppSurfaceState& s = g_AppSurface;
    // This reads the state from before the call, so the assignment to enabled must stay last. If
    // the surface was on, the next size is set whether the call keeps it on or turns it off; if it
    // was off, the next size is kept.
    if (s.enabled)
    {
        // A negative port size means none is set, and the back buffer's size is used instead, for
        // each axis separately.
        s.nextWidth = s.portWidth >= 0 ? s.portWidth : g_DisplayState.backBufferWidth;
        s.nextHeight = s.portHeight >= 0 ? s.portHeight : g_DisplayState.backBufferHeight;
    }
    s.enabled = Arg_FlagStrict(argc, args, 0);
}

void F_ApplicationSurfaceIsEnabled(SValue* r, CInstance*, CInstance*, int, SValue*)
{
    Value_SetReal(r, g_AppSurface.enabled ? 1.0 : 0.0);
}

// The part of the window that shows the application surface: x, y, width, height.
void F_ApplicationGetPosition(SValue* r, CInstance*, CInstance*, int, SValue*)
{
    int left = 0, top = 0, right = 0, bottom = 0;
    Window_GetDisplayRect(&left, &top, &right, &bottom);
    // The rectangle comes as edges and the script gets sizes: left 100 and right 1180 give x 100
    // and width 1080.
    Result_MakeRealArray(r, {double(left), double(top), double(right - left), double(bottom - top)});
}

// ---- the device mouse functions (device, button) and (device) ----

// Button -1 any, 0 none, 1 .. 3 one button; devices 0 to 9.
template <bool (*Test)(int, int)> void MouseButton(SValue* r, int argc, const SValue* args)
{
    if (!CountIs(argc, 2)) return;
    int32_t device = Arg_Truncated(argc, args, 0);
    int32_t button = Arg_Truncated(argc, args, 1);
    // The script passes (device, button) but Test takes (button, device), so the order is swapped
    // here. Both are ints, so the compiler would not notice a mix-up. The numbers go to Test as
    // given, without a range check here.
    Value_SetReal(r, Test(button, device) ? 1.0 : 0.0);
}

void F_DeviceMouseCheckButton(SValue* r, CInstance*, CInstance*, int argc, SValue* args)
{
    MouseButton<MouseButton_CheckDown>(r, argc, args);
}
void F_DeviceMouseCheckButtonPressed(SValue* r, CInstance*, CInstance*, int argc, SValue* args)
{
    MouseButton<MouseButton_CheckPressed>(r, argc, args);
}
void F_DeviceMouseCheckButtonReleased(SValue* r, CInstance*, CInstance*, int argc, SValue* args)
{
    MouseButton<MouseButton_CheckReleased>(r, argc, args);
}
void F_DeviceMouseX(SValue* r, CInstance*, CInstance*, int argc, SValue* args)
{
    if (CountIs(argc, 1)) Value_SetReal(r, Views_MouseX(Arg_Truncated(argc, args, 0)));
}
void F_DeviceMouseY(SValue* r, CInstance*, CInstance*, int argc, SValue* args)
{
    if (CountIs(argc, 1)) Value_SetReal(r, Views_MouseY(Arg_Truncated(argc, args, 0)));
}

// The runner's path of a file a script names: the bundle when only the bundle
// has it, else the save area (at most 1,023 characters).
char* MapPath(const char* name)
{
    char path[1024];
    // The save area wins when both places have the file. A file found in neither also gets a
    // save-area path, so an exit file that is yet to be written can be named.
    if (!File_ExistsSave(name) && File_ExistsBundle(name))
        File_BundlePath(path, sizeof path, name);
    else
        File_SavePath(path, sizeof path, name);
    // path lives on the stack, so the caller gets a heap copy, which it owns and has to free with
    // ZK_FREE or hand on.
    return ZK_STRDUP(path);
}

// player_run (game file, exit file): ends this game and runs the other one.
void F_PlayerRun(SValue* result, CInstance*, CInstance*, int argc, SValue* args)
{
    if (argc != 2)
    {
        Error_Show("Incorrect arguments to player_run()", false);
        return;
    }
    const char* game = Arg_GetString(argc, args, 0);
    const char* exitName = Arg_GetString(argc, args, 1);
    // Nothing has been allocated yet, so returning here leaves nothing to free.
    if (game == nullptr || exitName == nullptr) return;
    char* gamePath = MapPath(game);
    char* exitPath;
    // An empty exit name means the exit file this game was itself given, if there is one. Without
    // the hook, or when it returns null, exitPath is null and is passed on as such.
    if (exitName[0] == 0)
    {
        const char* given = g_ServicesRunner.exitFile != nullptr ? g_ServicesRunner.exitFile() : nullptr;
        // The given name is copied so that exitPath is a separate heap string, as it is when it
        // comes from MapPath, and both can be handed on or freed alike.
        exitPath = given != nullptr ? ZK_STRDUP(given) : nullptr;
    }
    else
        exitPath = MapPath(exitName);
    // Both strings pass to runNext and are not touched here afterwards. Only without that hook are
    // they freed here, and the call then has no further effect.
    if (g_ServicesRunner.runNext != nullptr)
        g_ServicesRunner.runNext(gamePath, exitPath);
    else
    {
        ZK_FREE(gamePath);
        ZK_FREE(exitPath);
    }
}
} // namespace

void InitDeviceMouseFunctions()
{
    // Both names of a pair share one handler. The count registered here has to agree with the one
    // the handler passes to CountIs, 2 for the button functions and 1 for the positions, or calls
    // would end in its error message.
    Function_Add("Vuzo_MouseCheckButton", F_DeviceMouseCheckButton, 2);
    Function_Add("device_mouse_check_button", F_DeviceMouseCheckButton, 2);
    Function_Add("Vuzo_MouseCheckButtonPressed", F_DeviceMouseCheckButtonPressed, 2);
    Function_Add("device_mouse_check_button_pressed", F_DeviceMouseCheckButtonPressed, 2);
    Function_Add("Vuzo_MouseCheckButtonReleased", F_DeviceMouseCheckButtonReleased, 2);
    Function_Add("device_mouse_check_button_released", F_DeviceMouseCheckButtonReleased, 2);
    Function_Add("Vuzo_MouseX", F_DeviceMouseX, 1);
    Function_Add("device_mouse_x", F_DeviceMouseX, 1);
    Function_Add("Vuzo_MouseY", F_DeviceMouseY, 1);
    Function_Add("device_mouse_y", F_DeviceMouseY, 1);
}

void InitOSServiceFunctions()
{
    Function_Add("os_get_language", F_OsGetLanguage, 0);
    Function_Add("os_get_region", F_OsGetRegion, 0);
    Function_Add("display_get_dpi_x", F_DisplayDpi, 0);
    Function_Add("display_get_dpi_y", F_DisplayDpi, 0);
    Function_Add("display_set_gui_size", F_DisplaySetGuiSize, 2);
    Function_Add("display_set_gui_maximise", F_DisplaySetGuiMaximise, 2);
    Function_Admit("display_set_gui_maximise", {0, 1, 3, 4}); // scales and offsets, each optional
    Function_Add("display_get_gui_width", F_DisplayGetGuiWidth, 0);
    Function_Add("display_get_gui_height", F_DisplayGetGuiHeight, 0);
    Function_Add("os_is_network_connected", F_OsIsNetworkConnected, 0);
    Function_Add("os_powersave_enable", F_OsPowersaveEnable, 1);
    Function_Add("os_lock_orientation", F_OsLockOrientation, 1);
    Function_Add("device_mouse_raw_x", F_DeviceMouseRawX, 1);
    Function_Add("Vuzo_MouseXRaw", F_DeviceMouseRawX, 1);
    Function_Add("device_mouse_raw_y", F_DeviceMouseRawY, 1);
    Function_Add("Vuzo_MouseYRaw", F_DeviceMouseRawY, 1);
    // Added once for each count, so that a call without an argument reaches MouseToGui and gets
    // the message naming the function.
    Function_Add("device_mouse_x_to_gui", F_DeviceMouseXToGui, 0);
    Function_Add("device_mouse_x_to_gui", F_DeviceMouseXToGui, 1);
    Function_Add("device_mouse_y_to_gui", F_DeviceMouseYToGui, 0);
    Function_Add("device_mouse_y_to_gui", F_DeviceMouseYToGui, 1);
    Function_Add("window_has_focus", F_WindowHasFocus, 0);
    Function_Add("code_is_compiled", F_CodeIsCompiled, 0);
    Function_Add("ztl_release_mode", F_ZtlReleaseMode, 1);
    Function_Add("application_surface_draw_enable", F_ApplicationSurfaceDrawEnable, 1);
    Function_Add("application_surface_enable", F_ApplicationSurfaceEnable, 1);
    Function_Add("application_surface_is_enabled", F_ApplicationSurfaceIsEnabled, 0);
    Function_Add("application_get_position", F_ApplicationGetPosition, 0);
    Function_Add("player_run", F_PlayerRun, 2);
}
