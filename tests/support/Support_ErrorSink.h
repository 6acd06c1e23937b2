// A test's error sink: while a FatalErrorCapture lives, an error that ends the
// running code is collected and stops the runs active then, as the runner's
// sink does (a stack overflow ends only its run), but the process goes on. Run-time errors that built-ins report go on
// to the sink outside (the runner's, where the test program links it) without
// their console line.
#pragma once
#include "Code/Code_Error.h"

#include <string>
#include <vector>

namespace zktest
{
class FatalErrorCapture
{
  public:
    FatalErrorCapture();
    ~FatalErrorCapture();
    FatalErrorCapture(const FatalErrorCapture&) = delete;
    FatalErrorCapture& operator=(const FatalErrorCapture&) = delete;
    // The texts of the instructions' own errors and of stack overflows.
    std::vector<std::string> errors;
    // Beside each of those, the report's "stack frame is" and "called from"
    // lines (empty for an error outside any script frame).
    std::vector<std::string> frames;
    // The texts of errors raised through VM_Error (argument checks, value
    // operations), which return to their caller with a safe default; the
    // running code then calls nothing more and ends at its next check.
    std::vector<std::string> callErrors;
    std::string Last() const { return errors.empty() ? std::string() : errors.back(); }

  private:
    const ErrorSink* m_saved;
    FatalErrorCapture* m_outerCapture;
};
} // namespace zktest
