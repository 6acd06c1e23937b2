// Run-time error reporting: the report that names where the game was (object
// and event, time line moment or shader) with the script call stack, the
// code-error dialog, error_occurred / error_last, and compile-error records.
#pragma once
#include "Platform/Platform_Console.h"
#include <cstdint>

class CCode;
class CVariableList;

// The error state (main thread only). Code_ErrorFlag is the script-error
// layer's (Code_ScriptError.h).
extern char* Code_ErrorText;      // last compile or run-time error text, or null
extern bool Error_FatalShown;     // after a fatal error nothing more is shown
extern bool Error_Occurred;       // error_occurred
extern char* Error_Last;          // error_last (owned), or null
extern bool Error_DisplayEnabled; // the dialog and the variable dumps are on
extern bool Error_AllFatal;       // game option: every shown error is fatal

// The code-error dialog's state.
struct ErrorFormState
{
    const char* text = nullptr; // UTF-8, owned by the caller of the dialog
    bool canIgnore = false;
};
extern ErrorFormState ErrorForm;

// A console that collects text instead of printing it.
class TErrStreamConsole : public tagIConsole
{
  public:
    TErrStreamConsole();
    ~TErrStreamConsole() override;
    bool Initialise(int, int) override { return true; }
    void Output(const char* format, ...) override __attribute__((format(printf, 2, 3)));
    const char* Text() const { return m_text; }

  private:
    int m_capacity;
    char* m_text;
};

// What the report needs of event dispatch, objects, time lines and shaders;
// filled in by their owners. Null members give an empty context.
struct ErrorReportHooks
{
    // event_type, event_number, event_object, event_action.
    void (*eventContext)(int* type, int* number, int* object, int* action) = nullptr;
    const char* (*eventTitle)(int type, int number) = nullptr;
    const char* (*objectName)(int index) = nullptr;
    const char* (*timeLineName)(int index) = nullptr;
    // The shader whose compile error is being reported (event_type -1).
    const char* (*shaderName)() = nullptr;
    bool (*shaderIsFragment)() = nullptr;
    // The self instance's variables for the dump.
    CVariableList* (*instanceVariables)(void* instance) = nullptr;
    // Drops pending input after a dialog (IO_Clear).
    void (*clearInput)() = nullptr;
    // The run state's quit request (-400) after a fatal error.
    void (*requestQuit)() = nullptr;
    // The debug window's refresh before an error is shown.
    void (*updateDebugForm)() = nullptr;
};
extern ErrorReportHooks g_ErrorReport;

// Builds the run-time report around message and shows it.
void Error_ShowRuntime(const char* message, bool fatal);
// Shows a finished text: dialog (or debugger), log, error_last, and the end
// of the game when fatal.
void Error_Show(const char* text, bool fatal);
// Records the first compile error of a compile in Code_ErrorText.
void Code_CompileError(CCode* code, int position, const char* message);
// Prepares the dialog text and shows it; true when the user chose Abort.
bool Error_ShowDialog(const char* text, bool canIgnore);
// Runs the modal dialog: 1 Abort, 0 Ignore.
int ErrorForm_Run();
// The text the dialog shows for a message (line breaks and tabs expanded).
// Returns a new memory-manager block.
char* Error_FormatDialogText(const char* text);
// Replaces Code_ErrorText with a copy of text (null clears it).
void Code_SetErrorText(const char* text);
// Clears the whole error state (a new game, tests).
void Error_Reset();
