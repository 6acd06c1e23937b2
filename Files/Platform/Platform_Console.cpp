#include "Platform/Platform_Console.h"
#include "Platform/Platform_Memory.h"
#include "Host/Window/Window.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace
{
// Calls are serialised process-wide so lines from worker threads never interleave.
std::recursive_mutex& ConsoleLock()
{
    static std::recursive_mutex m;
    return m;
}
} // namespace

ConsoleSinks g_ConsoleSinks;
MessageBoxHooks g_MessageBoxHooks;

TConsole& DebugConsoleObject()
{
    static TConsole c(true);
    return c;
}
TConsole& ReleaseConsoleObject()
{
    static TConsole c(false);
    return c;
}
tagIConsole* DebugConsole = &DebugConsoleObject();
tagIConsole* ReleaseConsole = &ReleaseConsoleObject();

void TConsole::SetLogFile(const char* name)
{
    std::lock_guard<std::recursive_mutex> lock(ConsoleLock());
    std::free(m_logFile);
    m_logFile = name ? strdup(name) : nullptr;
}

void TConsole::Output(const char* format, ...)
{
    if (format == nullptr) return;
    va_list args;
    va_start(args, format);
    OutputV(format, args);
    va_end(args);
}

void TConsole::OutputV(const char* format, va_list args)
{
    if (format == nullptr) return;
    std::lock_guard<std::recursive_mutex> lock(ConsoleLock());
    va_list copy;
    va_copy(copy, args);
    std::vfprintf(stdout, format, args);
    char buffer[kConsoleBufferSize];
    std::vsnprintf(buffer, sizeof buffer, format, copy);
    va_end(copy);
    if (g_ConsoleSinks.debugWindow) g_ConsoleSinks.debugWindow(buffer);
    if (g_ConsoleSinks.remoteDebugger) g_ConsoleSinks.remoteDebugger(buffer);
    if (m_logFile != nullptr)
    {
        // Opened and closed for every line so the log survives a crash.
        errno = 0;
        FILE* f = std::fopen(m_logFile, "a+");
        bool failed = f == nullptr;
        if (f != nullptr)
        {
            failed = std::fputs(buffer, f) == EOF;
            failed = std::fclose(f) != 0 || failed;
        }
        if (failed) LogFailed(errno != 0 ? errno : EIO);
    }
    std::fflush(stdout);
}

void TConsole::LogFailed(int error)
{
    char* name = m_logFile;
    m_logFile = nullptr;
    std::fflush(stdout);
    if (g_ConsoleSinks.logFailure)
        g_ConsoleSinks.logFailure(m_isDebug, name, std::strerror(error));
    else
        std::fprintf(stderr, "cannot write the log file %s: %s\n", name, std::strerror(error));
    std::free(name);
}

int ShowMessageBoxCaption(const char* text, const char* caption)
{
    if (g_MessageBoxHooks.restoreWindowed) g_MessageBoxHooks.restoreWindowed();
    return host::MessageBox(caption ? caption : "", text ? text : "", host::kMessageBoxOk);
}

int ShowMessageBox(const char* text)
{
    const char* caption = g_MessageBoxHooks.windowCaption ? g_MessageBoxHooks.windowCaption() : nullptr;
    return ShowMessageBoxCaption(text, caption ? caption : "");
}
