// Fatal script errors raised outside an instruction: the value operations and the
// argument helpers of built-in functions report through VM_Error.
//
// Contract
// - VM_Error formats the text (at most 1023 characters) into VM_ErrorText and hands
//   it to the error sink (Error_Abort, Code_Error.h), then returns with
//   Code_ErrorFlag set; callers go on with a safe default. The runner's sink shows
//   the report, stops the runs (VM_StopRuns: the running code calls nothing more)
//   and ends the game with a non-zero exit code: a fatal script error is never a
//   success. The debugger's evaluation and a test's sink stop the runs too.
#pragma once
#include "Code/Code_Error.h"

void VM_Error(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Text of the last fatal script error.
extern char VM_ErrorText[1024];
