#include "Debug/Debug_Evaluate.h"

#include "Code/Code_Error.h"

namespace
{
// The sink the evaluation's errors go on to (the runner's).
const ErrorSink* g_outer = nullptr;

void Runtime(const char* message, bool fatal, bool)
{
    if (g_outer != nullptr && g_outer->runtime != nullptr)
        g_outer->runtime(message, fatal, false);
    else
        Error_Record(message, fatal || Error_AllFatal);
}

void Show(const char* text, bool fatal, bool)
{
    if (g_outer != nullptr && g_outer->show != nullptr)
        g_outer->show(text, fatal, false);
    else
        Error_Record(text, fatal || Error_AllFatal);
}

// Only the evaluation's run ends.
void Abort(const char*, ErrorAbort) {}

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
    Code_ErrorFlag = false;
    Error_DisplayEnabled = m_display;
    Error_SetSink(m_saved);
}
