// System functions of the misc group: the program's priority, the window
// title, the text clipboard and the native handles of the window and the
// graphics device.
#include "Code/Code_Function.h"
#include "Function/Function_Convert.h"
#include "Function/Function_Services.h"
#include "Render/Render_API.h"
#include "Host/OS/OS.h"
#include "Host/Window/Window.h"
#include "Run/Run_Window.h"

#include <cstdlib>

namespace
{
// set_program_priority (level): -3 idle .. 3 realtime; other values normal.
void F_SetProgramPriority(SValue* r, CInstance*, CInstance*, int argc, SValue* args)
{
    struct Level
    {
        int priorityClass, threadPriority;
    };
    static const Level kLevels[7] = {
        {0x40, -15}, {0x20, -2}, {0x20, -1}, {0x20, 0}, {0x20, 1}, {0x80, 2}, {0x100, 15},
    };
    Value_SetReal(r, 0.0);
    const int level = Arg_Rounded(argc, args, 0);
    const Level& l = level >= -3 && level <= 3 ? kLevels[level + 3] : kLevels[3];
    host::SetPriority(l.priorityClass, l.threadPriority);
}

// set_application_title (title): only a string changes the title.
void F_SetApplicationTitle(SValue* r, CInstance*, CInstance*, int argc, SValue* args)
{
    Value_SetReal(r, 0.0);
    if (argc < 1 || !Arg_IsString(argc, args, 0)) return;
    host::GameWindow_SetTitle(Arg_TextOrEmpty(argc, args, 0));
}

void F_ClipboardHasText(SValue* r, CInstance*, CInstance*, int, SValue*)
{
    Value_SetReal(r, host::Clipboard_HasText() ? 1.0 : 0.0);
}

void F_ClipboardGetText(SValue* r, CInstance*, CInstance*, int, SValue*)
{
    char* text = host::Clipboard_GetText();
    Value_SetString(r, text != nullptr ? text : "");
    std::free(text);
}

// clipboard_set_text (text): anything but a string with text puts the empty text there.
void F_ClipboardSetText(SValue* r, CInstance*, CInstance*, int argc, SValue* args)
{
    Value_SetReal(r, 0.0);
    host::Clipboard_SetText(Arg_TextOrEmpty(argc, args, 0));
}

void F_WindowHandle(SValue* r, CInstance*, CInstance*, int, SValue*)
{
    Value_SetPointer(r, Window_GetHandle());
}

void F_WindowDevice(SValue* r, CInstance*, CInstance*, int, SValue*)
{
    Value_SetPointer(r, DeviceState.device);
}
} // namespace

void InitSystemFunctions()
{
    Function_Add("set_program_priority", F_SetProgramPriority, 1);
    Function_Add("set_application_title", F_SetApplicationTitle, 1);
    Function_Add("clipboard_has_text", F_ClipboardHasText, 0);
    Function_Add("clipboard_get_text", F_ClipboardGetText, 0);
    Function_Add("clipboard_set_text", F_ClipboardSetText, 1);
    Function_Add("window_handle", F_WindowHandle, 0);
    Function_Add("window_device", F_WindowDevice, 0);
}
