// Run-time errors: where they are raised and the one sink they go to.
//
// Raising only records the error and hands it on: Error_ShowRuntime (a message
// the report is built around), Error_Show (a finished text) and, in
// Code_ScriptError.h and VM_Exec.h, the errors after which the running code
// cannot go on. The sink decides what the player sees: the runner installs the
// one that builds the report, shows the dialog (or waits for the debugger),
// dumps the variables and ends the game; the debugger installs one while it
// evaluates an expression; a test installs one that collects the texts.
// Without a sink the texts go to the release console, and an error the
// running code cannot go on from ends the process (exit code -1).
#pragma once
#include "Platform/Platform_Console.h"
#include <cstddef>
#include <cstdint>

// The error state (main thread only).
extern char* Code_ErrorText;      // last compile or run-time error text, or null
extern bool Code_ErrorFlag;       // set when an error ended a run but not the process
extern bool Error_FatalShown;     // after a fatal error nothing more is shown
extern bool Error_Occurred;       // error_occurred
extern char* Error_Last;          // error_last (owned), or null
extern bool Error_DisplayEnabled; // the dialog and the variable dumps are on
extern bool Error_AllFatal;       // game option: every shown error is fatal
// The game is halted: an error the running code could not go on from ended it
// (VM_HaltGame, VM_Exec.h). From then on no code of the game runs, and the
// run state's request reads as the quit whatever is stored in it. Cleared
// only by Error_Reset (tests).
extern bool Error_GameHalted;

// Where an error that ends the running code came from.
enum class ErrorAbort
{
    Call,     // VM_Error: a built-in or a value operation, in a run or outside one
    Run,      // VM_ErrorAt: an instruction of the running code
    Overflow, // the stack ran out; its message box has been shown
};

// What a raised error is handed to. `log` is false where the error's console
// line is to be left out (an expression the debugger evaluates). The three
// sinks: the runner's (the report, then the end of the game), the debugger's
// evaluation (the error recorded, the evaluation's runs stopped) and a test's
// (collected, the runs stopped).
struct ErrorSink
{
    // A run-time error: the report around message is built and shown.
    void (*runtime)(const char* message, bool fatal, bool log) = nullptr;
    // A finished text, shown as it is.
    void (*show)(const char* text, bool fatal, bool log) = nullptr;
    // An error after which the running code cannot go on (see ErrorAbort).
    // When it returns, Code_ErrorFlag is set; the run of an instruction's own
    // error or of a stack overflow has ended. To end the other runs too (an
    // error raised inside a call: VM_Error), the sink calls VM_StopRuns
    // (VM_Exec.h): each active run then ends at its next check, and where
    // a run started by a built-in ends, the code that called that built-in
    // ends too. A sink that does not leaves a VM_Error's caller to go on
    // with its safe default.
    void (*abort)(const char* text, ErrorAbort kind) = nullptr;
};
// Installs sink (null: none) and returns the one it replaces.
const ErrorSink* Error_SetSink(const ErrorSink* sink);

// Builds the run-time report around message and shows it.
void Error_ShowRuntime(const char* message, bool fatal);
// Shows a finished text: dialog (or debugger), log, error_last, and the end
// of the game when fatal.
void Error_Show(const char* text, bool fatal);
// Hands an error the running code cannot go on after to the sink (see
// ErrorSink::abort) and sets Code_ErrorFlag when the sink returns.
void Error_Abort(const char* text, ErrorAbort kind);
// What a sink records of a shown text: error_last and error_occurred, and
// after a fatal one that nothing more is shown.
void Error_Record(const char* text, bool fatal);
// What a sink put in front of another (an evaluation, a test) does with a
// shown error: outer shows it without its console line; with no outer sink
// it is only recorded.
void Error_PassRuntimeOn(const ErrorSink* outer, const char* message, bool fatal);
void Error_PassShowOn(const ErrorSink* outer, const char* text, bool fatal);

// The text the dialog shows for a message (line breaks and tabs expanded).
// Returns a new memory-manager block.
char* Error_FormatDialogText(const char* text);
// Replaces Code_ErrorText with a copy of text (null clears it).
void Code_SetErrorText(const char* text);
// Clears the whole error state, the halt included (tests).
void Error_Reset();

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
    size_t m_capacity;
    size_t m_length = 0; // of the text, so an append never measures it again
    char* m_text;
};
