// The rest of the interaction group: show_error, the file dialogs, the splash
// settings and players, and the message and menu functions that this platform
// does not show (each says so on the debug console).
#include "Code/Code_Error.h"
#include "Code/Code_Function.h"
#include "Code/Code_Services.h"
#include "Function/Function_Convert.h"
#include "Function/Function_Services.h"
#include "Host/Window/Dialog.h"
#include "IO/IO_Input.h"
#include "Platform/Platform_Console.h"
#include "Platform/Platform_File.h"
#include "Platform/Platform_Memory.h"

#include <string>
#include <utility>

namespace
{

// ---- show_error ----

void F_ShowError(SValue* r, CInstance*, CInstance*, int argc, SValue* args)
{
    Value_SetReal(r, 0.0);
    // Without a message there is nothing to show, and the call ends quietly with 0.
    if (argc < 1) return;
    // Any kind of value can be the message, since it is turned into text as string() would. The
    // block belongs to this function and is freed below, after the error display has used it.
    char* text = Value_ToNewString(&Arg_At(argc, args, 0));
    Error_ShowRuntime(text, Arg_Flag(argc, args, 1));
    ZK_FREE(text);
}

// ---- file dialogs ----

// The default name is cut to the 259 bytes of the dialog's buffer.
std::string DefaultName(const char* text)
{
    // A null text becomes an empty name; building a std::string from a null pointer is not
    // allowed.
    std::string name = text != nullptr ? text : "";
    // 259 bytes and the closing zero fill the 260 of the buffer. A name of 259 bytes passes
    // unchanged, and one of 300 is cut to fit.
    if (name.size() > 259)
    {
        char cut[260];
        host::CopyTextCut(cut, sizeof cut, name.c_str());
        name = cut;
    }
    return name;
}

// Exactly `count` string arguments: filter, default name[, directory, title].
void FileDialogFunction(SValue* r, int argc, const SValue* args, int count, bool save)
{
    // The loop runs only while valid holds, so a wrong count skips it and no argument beyond the
    // given ones is read. It stops at the first argument that is not a string.
    bool valid = argc == count;
    for (int i = 0; valid && i < count; ++i)
        valid = Arg_IsString(argc, args, i);
    if (!valid)
    {
        // Misuse is not reported here. The script gets the same empty string as when no file was
        // chosen.
        Value_SetString(r, "");
        return;
    }
    // Only the four-argument forms carry a directory and a title. The short forms pass null for
    // both.
    const char* directory = count == 4 ? Arg_Text(argc, args, 2) : nullptr;
    const char* title = count == 4 ? Arg_Text(argc, args, 3) : nullptr;
    // A full-screen game shows in a window while the chooser is open, as
    // while a box is.
    if (host::FileChooserFound()) Code_RestoreWindowed();
    // The chooser runs as a process of its own, so our current directory stays put.
    std::string chosen;
    // The shortened name is a temporary that lives until this whole statement ends, so its c_str()
    // stays valid for as long as the dialog runs.
    const bool ok = host::FileDialog(save, Arg_Text(argc, args, 0),
                                     DefaultName(Arg_Text(argc, args, 1)).c_str(), directory, title, &chosen);
    // Done before the outcome is looked at, so the input is cleared after a cancelled dialog as
    // well as after a choice.
    IO_Clear();
    if (!ok)
    {
        Value_SetString(r, "");
        return;
    }
    // The path is recorded as picked by the user before the script receives it, in separate calls
    // for saving and opening. The save flag must therefore match the kind of dialog that was
    // shown.
    if (save)
        File_AddPickedSave(chosen.c_str());
    else
        File_AddPickedOpen(chosen.c_str());
    Value_SetString(r, chosen.c_str());
}

void F_GetOpenFilename(SValue* r, CInstance*, CInstance*, int argc, SValue* args)
{
    FileDialogFunction(r, argc, args, 2, false);
}
void F_GetSaveFilename(SValue* r, CInstance*, CInstance*, int argc, SValue* args)
{
    FileDialogFunction(r, argc, args, 2, true);
}
void F_GetOpenFilenameExt(SValue* r, CInstance*, CInstance*, int argc, SValue* args)
{
    FileDialogFunction(r, argc, args, 4, false);
}
void F_GetSaveFilenameExt(SValue* r, CInstance*, CInstance*, int argc, SValue* args)
{
    FileDialogFunction(r, argc, args, 4, true);
}

// ---- functions this platform does not show ----

struct Unsupported
{
    const char* name;
    // The count the name is registered with. The handler itself does not check it.
    int args;
    const char* line;
    int result; // 0, 1, or -1 for a string with no text
    // True for the entries that stand for a box, menu or chooser the player would have answered;
    // false for load_info and the message_ settings.
    bool clearsInput;
};
// One row per script function. The row's position becomes the template argument of its handler,
// and the registration walks the whole table, so a new row needs no other change.
const Unsupported kUnsupported[] = {
    {"show_info", 0, "show_info(str) not supported\n", 0, true},
    {"load_info", 1, "load_info(str) not supported\n", 0, false},
    {"show_message_ext", 4, "show_message_ext(str,but1,but2,but3) not impleneted\n", 1, true},
    {"show_menu", 2, "show_menu(str,default) not implemented.\n", 0, true},
    {"show_menu_pos", 4, "show_menu_pos(X,Y,str,default) not implemented.\n", 0, true},
    {"get_color", 1, "get_color(def) is not implemented\n", 0, true},
    {"get_directory", 1, "get_directory(dname) not implemented.\n", -1, true},
    {"get_directory_alt", 2, "get_directory_alt(capt,root) not implemented.\n", -1, true},
    {"message_background", 1, "message_background(back) not impleneted\n", 0, false},
    {"message_button", 1, "message_button(spr) not impleneted\n", 0, false},
    {"message_text_font", 4, "message_text_font(name,size,color,style) not impleneted\n", 0, false},
    {"message_button_font", 4, "message_button_font(name,size,color,style) not impleneted\n", 0, false},
    {"message_input_font", 4, "message_input_font(name,size,color,style) not impleneted\n", 0, false},
    {"message_alpha", 1, "message_alpha(alpha) not impleneted\n", 0, false},
    {"message_mouse_color", 1, "message_mouse_color(col) not impleneted\n", 0, false},
    {"message_input_color", 1, "message_input_color(col) not impleneted\n", 0, false},
    {"message_position", 2, "message_position(x,y) not impleneted\n", 0, false},
    {"message_size", 2, "message_size(w,h)not impleneted\n", 0, false},
    {"message_caption", 2, "message_caption(show,str) not impleneted\n", 0, false},
};

// A handler is not told under which name it was called, so the row number is compiled in and each
// row has its own function.
template <int Index> void F_Unsupported(SValue* r, CInstance*, CInstance*, int, SValue*)
{
    const Unsupported& u = kUnsupported[Index];
    // The line goes through %s, so a percent sign in a table text would be printed and not taken
    // as a format.
    DebugConsole->Output("%s", u.line);
    // A negative result marks a text answer: get_directory has -1 and gives the empty string,
    // while show_message_ext has 1 and gives the number 1.
    if (u.result < 0)
        Value_SetString(r, "");
    else
        Value_SetReal(r, u.result);
    if (u.clearsInput) IO_Clear();
}

// The fold over the comma operator expands to one Function_Add per index, run in table order.
template <int... I> void AddUnsupported(std::integer_sequence<int, I...>)
{
    (Function_Add(kUnsupported[I].name, F_Unsupported<I>, kUnsupported[I].args), ...);
}

// ---- splash settings and players ----

struct SplashSettings
{
    // Either null or a ZK_STRDUP block owned by this struct. F_SplashSetCaption frees the old
    // block when it replaces it.
    char* caption = nullptr;
    // fullscreen and mainWindow start as opposites. SetSplashScreenFlags keeps them so, but the
    // two setters change one without the other.
    bool fullscreen = false, mainWindow = true, adapt = false, border = true, top = false;
    bool cursor = true, interrupt = true, stopKey = true, stopMouse = true;
    int width = 640, height = 480, colour = 0;
    double scale = 1.0;
};
// The one set of settings shared by the splash_set_ functions and the show_ functions. Values stay
// from call to call until they are set again.
SplashSettings g_Splash;

void F_SplashSetCaption(SValue* r, CInstance*, CInstance*, int argc, SValue* args)
{
    Value_SetReal(r, 0.0);
    ZK_FREE(g_Splash.caption);
    // Reset at once, because a null or empty new caption skips the copy below and would otherwise
    // leave a pointer to the freed block.
    g_Splash.caption = nullptr;
    const char* caption = Arg_Text(argc, args, 0);
    if (caption != nullptr && caption[0] != '\0') g_Splash.caption = ZK_STRDUP(caption);
}

// The field is a template parameter, so one body serves all the on/off settings, and each
// registration names the member it writes.
template <bool SplashSettings::*Field>
void F_SplashSetFlag(SValue* r, CInstance*, CInstance*, int argc, SValue* args)
{
    Value_SetReal(r, 0.0);
    // Rounding comes before the comparison: 0.4 becomes 0 and means off, 1 means on, and negative
    // numbers mean off.
    g_Splash.*Field = Arg_Rounded(argc, args, 0) > 0;
}
void F_SplashSetSize(SValue* r, CInstance*, CInstance*, int argc, SValue* args)
{
    Value_SetReal(r, 0.0);
    // Width and height are rounded to whole numbers and stored without a range check.
    g_Splash.width = Arg_Rounded(argc, args, 0);
    g_Splash.height = Arg_Rounded(argc, args, 1);
}
void F_SplashSetColor(SValue* r, CInstance*, CInstance*, int argc, SValue* args)
{
    Value_SetReal(r, 0.0);
    g_Splash.colour = Arg_Rounded(argc, args, 0);
}
void F_SplashSetScale(SValue* r, CInstance*, CInstance*, int argc, SValue* args)
{
    Value_SetReal(r, 0.0);
    // Kept as a real, unlike the size and colour, so a scale of 1.5 is not rounded.
    g_Splash.scale = Arg_Real(argc, args, 0);
}
// The players have nothing to show on this platform and report success, so
// their "not found" messages never appear; the input is still cleared.
void F_SplashShow(SValue* r, CInstance*, CInstance*, int, SValue*)
{
    Value_SetReal(r, 0.0);
    IO_Clear();
}
// Argument 1 is the full-screen choice in show_image, show_video and show_text alike. The
// main-window flag is set to its opposite, which overrides an earlier splash_set_main.
void SetSplashScreenFlags(int argc, const SValue* args)
{
    g_Splash.fullscreen = Arg_Rounded(argc, args, 1) > 0;
    g_Splash.mainWindow = !g_Splash.fullscreen;
}
void F_ShowImageOrVideo(SValue* r, CInstance*, CInstance*, int argc, SValue* args)
{
    SetSplashScreenFlags(argc, args);
    // F_SplashShow ignores its instances, so null will do for them. It also stores the result,
    // which is why none is set here.
    F_SplashShow(r, nullptr, nullptr, argc, args);
}
void F_ShowText(SValue* r, CInstance*, CInstance*, int argc, SValue* args)
{
    SetSplashScreenFlags(argc, args);
    // The colour is argument 2 and stays in the shared settings afterwards, just as if
    // splash_set_color had been called.
    g_Splash.colour = Arg_Rounded(argc, args, 2);
    F_SplashShow(r, nullptr, nullptr, argc, args);
}
} // namespace

void InitSplashFunctions()
{
    Function_Add("show_error", F_ShowError, 2);
    Function_Add("get_open_filename", F_GetOpenFilename, 2);
    Function_Add("get_save_filename", F_GetSaveFilename, 2);
    Function_Add("get_open_filename_ext", F_GetOpenFilenameExt, 4);
    Function_Add("get_save_filename_ext", F_GetSaveFilenameExt, 4);
    // The division gives the number of rows, 19 at present, so the sequence runs from 0 to 18 and
    // grows with the table.
    AddUnsupported(std::make_integer_sequence<int, sizeof kUnsupported / sizeof kUnsupported[0]>());
    Function_Add("splash_set_caption", F_SplashSetCaption, 1);
    Function_Add("splash_set_fullscreen", F_SplashSetFlag<&SplashSettings::fullscreen>, 1);
    Function_Add("splash_set_adapt", F_SplashSetFlag<&SplashSettings::adapt>, 1);
    Function_Add("splash_set_border", F_SplashSetFlag<&SplashSettings::border>, 1);
    Function_Add("splash_set_top", F_SplashSetFlag<&SplashSettings::top>, 1);
    Function_Add("splash_set_main", F_SplashSetFlag<&SplashSettings::mainWindow>, 1);
    Function_Add("splash_set_cursor", F_SplashSetFlag<&SplashSettings::cursor>, 1);
    Function_Add("splash_set_interrupt", F_SplashSetFlag<&SplashSettings::interrupt>, 1);
    Function_Add("splash_set_stop_key", F_SplashSetFlag<&SplashSettings::stopKey>, 1);
    Function_Add("splash_set_stop_mouse", F_SplashSetFlag<&SplashSettings::stopMouse>, 1);
    Function_Add("splash_set_size", F_SplashSetSize, 2);
    Function_Add("splash_set_color", F_SplashSetColor, 1);
    Function_Add("splash_set_scale", F_SplashSetScale, 1);
    // The splash_show_ names go straight to F_SplashShow and leave the settings alone, while
    // show_image, show_video and show_text store their own flags first.
    Function_Add("splash_show_video", F_SplashShow, 2);
    Function_Add("splash_show_image", F_SplashShow, 2);
    Function_Add("splash_show_text", F_SplashShow, 2);
    Function_Add("show_image", F_ShowImageOrVideo, 3);
    Function_Add("show_video", F_ShowImageOrVideo, 3);
    Function_Add("show_text", F_ShowText, 4);
}
