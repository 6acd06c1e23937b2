// The built-in global variables (script arguments, run state, the running
// room with its background layers and views, input, clock, event context,
// errors and platform), registered after the instance group by
// BuiltinVar_RegisterGlobal (Variable_Builtin.h).
#pragma once
#include <cstdint>

// What the input variables (mouse_button, mouse_lastbutton, keyboard_key,
// keyboard_lastkey, keyboard_lastchar, keyboard_string) need of the keyboard
// and mouse state. The input code fills these in at start-up with its IO_
// query and set functions; until then an unset member reads 0 (or an empty
// text) and a write does nothing.
struct InputVariableHooks
{
    int (*getMouseButton)(int device) = nullptr;
    void (*setMouseButton)(int button, int device) = nullptr;
    int (*getLastButton)(int device) = nullptr;
    void (*setLastButton)(int button, int device) = nullptr;
    int (*getCurrentKey)() = nullptr;
    void (*setCurrentKey)(int key) = nullptr;
    int (*getLastKey)() = nullptr;
    void (*setLastKey)(int key) = nullptr;
    uint16_t (*getLastChar)() = nullptr;
    void (*setLastChar)(int character) = nullptr;
    const char* (*getKeyboardString)() = nullptr; // UTF-8
    void (*setKeyboardString)(const char* utf8) = nullptr;
};
extern InputVariableHooks g_InputVariables;
