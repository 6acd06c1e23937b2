// Every test program that links the whole runner shows run-time errors as the
// runner does: its error sink is installed before the tests start, as the
// runner installs it at start-up, with the VM's start-up behind it. A test
// that wants the texts instead installs its own sink over it (Test_VM.h).
#include "Run/Run_Error.h"

namespace
{
struct InstallRunnerErrors
{
    InstallRunnerErrors()
    {
        Run_InstallErrorSink();
        Run_ErrorSinkVMStarted();
    }
} g_installRunnerErrors;
} // namespace
