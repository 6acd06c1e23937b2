#include "Debug/Debug_Evaluate.h"

#include "Code/Code_Error.h"
#include "Code/VM_Exec.h"

namespace
{
// The sink the evaluation's errors go on to (the runner's).
const ErrorSink* g_outer = nullptr;

// An error that would end the game ends only the evaluation: the watch shows
// "Unable to evaluate" and the game stays held. Nothing of it is recorded.
bool EndsTheEvaluation(bool fatal)
{
    if (!fatal && !Error_AllFatal) return false;
    Code_ErrorFlag = true;
    return true;
}

void Runtime(const char* message, bool fatal, bool)
{
    if (!EndsTheEvaluation(fatal)) Error_PassRuntimeOn(g_outer, message, false);
}

void Show(const char* text, bool fatal, bool)
{
    if (!EndsTheEvaluation(fatal)) Error_PassShowOn(g_outer, text, false);
}

// Only the evaluation's runs end: the stop is cleared when the evaluation
// ends, before the run it may be nested in goes on.
void Abort(const char*, ErrorAbort)
{
    VM_StopRuns();
}

const ErrorSink g_evaluationSink{Runtime, Show, Abort};
} // namespace

DebugEvaluation::DebugEvaluation() : m_saved(Error_SetSink(&g_evaluationSink)), m_display(Error_DisplayEnabled)
{
    if (m_saved != &g_evaluationSink) g_outer = m_saved;
    Error_DisplayEnabled = false;
    Code_ErrorFlag = false;
}

DebugEvaluation::~DebugEvaluation()
{
    VM_ClearStop();
    Code_ErrorFlag = false;
    Error_DisplayEnabled = m_display;
    Error_SetSink(m_saved);
}
