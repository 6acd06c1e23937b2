/*
 * Gathers errors that end running code into the innermost live FatalErrorCapture, while Runtime
 * and Show pass their reports to the sink outside. Captures nest like a stack: each saves the
 * previous sink and capture and puts them back, so they must be destroyed in reverse order.
 */
#include "support/Support_ErrorSink.h"

#include "Code/VM_Exec.h"
#include "Code/VM_Report.h"

namespace zktest
{
namespace
{
FatalErrorCapture* g_capture = nullptr;
const ErrorSink* g_outer = nullptr;

void Runtime(const char* message, bool fatal, bool)
{
    Error_PassRuntimeOn(g_outer, message, fatal);
}

void Show(const char* text, bool fatal, bool)
{
    Error_PassShowOn(g_outer, text, fatal);
}

// As the runner's: every run stops, but for a stack overflow, which ends only its run.
void Abort(const char* text, ErrorAbort kind)
{
    if (kind != ErrorAbort::Overflow) VM_StopRuns();
    if (g_capture == nullptr) return;
    (kind == ErrorAbort::Call ? g_capture->callErrors : g_capture->errors).push_back(text != nullptr ? text : "");
    if (kind != ErrorAbort::Call) g_capture->frames.push_back(VM_ErrorPlace().frames);
}

const ErrorSink g_captureSink{Runtime, Show, Abort};
} // namespace

FatalErrorCapture::FatalErrorCapture() : m_saved(Error_SetSink(&g_captureSink)), m_outerCapture(g_capture)
{
    // In a nested capture the sink found is g_captureSink itself; taking it as g_outer would make
    // Runtime and Show pass reports back to themselves.
    if (m_saved != &g_captureSink) g_outer = m_saved;
    g_capture = this;
}

FatalErrorCapture::~FatalErrorCapture()
{
    g_capture = m_outerCapture;
    Error_SetSink(m_saved);
    VM_ClearStop();
    Code_ErrorFlag = false;
}
} // namespace zktest
