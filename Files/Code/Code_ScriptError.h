// Fatal script errors raised outside an instruction: the value operations and the
// argument helpers of built-in functions report through VM_Error.
//
// Contract
// - VM_Error formats the text (at most 1023 characters) into VM_ErrorText.
// - While the debugger evaluates an expression (Debug_EvaluatingExpression) it sets
//   Code_ErrorFlag and returns; callers then go on with a safe default.
// - Otherwise the report is shown through VM_ErrorReporter (the run-time error report
//   fills it in; until then the text goes to the consoles) and the process ends with a
//   non-zero exit code: a fatal script error is never a success.
#pragma once

void VM_Error(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Text of the last fatal script error.
extern char VM_ErrorText[1024];
// Set by an error that did not end the process (expression evaluation).
extern bool Code_ErrorFlag;
// Shows the report for a fatal error (text, fatal); null prints to the consoles.
extern void (*VM_ErrorReporter)(const char* text, bool fatal);
