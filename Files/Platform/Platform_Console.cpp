/*
 * Sends diagnostic text to standard output, to the optional sinks and to a log file per console,
 * and shows message boxes. Output passes its arguments to OutputV, which holds one process-wide
 * lock while it formats and distributes the text. A failed log write there ends in LogFailed,
 * which drops that console's log. Console_WriteLastWords takes another path: it writes directly
 * and goes on without the lock if it cannot get it in time.
 */
#include "Platform/Platform_Console.h"
#include "Platform/Platform_Memory.h"
#include "Host/Window/Window.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <unistd.h>

namespace
{
// Calls are serialised process-wide so lines from worker threads never interleave.
std::recursive_mutex& ConsoleLock()
{
    // The mutex is recursive because Console_Tell holds it while calling Output, which locks it
    // again, and a sink may print too.
    static std::recursive_mutex m;
    return m;
}
} // namespace

ConsoleSinks g_ConsoleSinks;
MessageBoxHooks g_MessageBoxHooks;

TConsole& DebugConsoleObject()
{
    // Built on first call, so the object exists even when another file's static initialiser asks
    // for it.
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

void TConsole::SetLogFile(const char* name, int heldDescriptor)
{
    std::lock_guard<std::recursive_mutex> lock(ConsoleLock());
    std::free(m_logFile);
    m_logFile = name ? strdup(name) : nullptr;
    if (m_logFd >= 0) close(m_logFd);
    // The console takes over the descriptor here and closes it when the log is replaced or fails.
    // With a null name it has no use for one, so it is closed below.
    m_logFd = name ? heldDescriptor : -1;
    if (name == nullptr && heldDescriptor >= 0) close(heldDescriptor);
}

bool TConsole::WriteLine(const char* text)
{
    // A regular file is opened and closed for every line so the log survives
    // a crash; what is held stays open (closing a pipe would end its reader).
    const int fd = m_logFd >= 0
                       ? m_logFd
                       : open(m_logFile, O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK | O_CLOEXEC, 0666);
    if (fd < 0) return false;
    bool ok = true;
    // A write may take just part of the text, so the loop continues with the rest. An interrupted
    // write is retried; another error, or a write of zero bytes, ends it as a failure.
    for (size_t left = std::strlen(text); left > 0 && ok;)
    {
        const ssize_t n = write(fd, text, left);
        if (n > 0)
        {
            text += n;
            left -= static_cast<size_t>(n);
        }
        else if (n == 0 || errno != EINTR)
            ok = false;
    }
    if (fd != m_logFd)
    {
        // close can overwrite errno, so the write's error is put back for OutputV to report. A
        // failing close after a good write counts as a failed line and keeps its own errno.
        const int error = errno;
        if (close(fd) != 0 && ok) return false;
        errno = error;
    }
    return ok;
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
    // The first formatting call uses up args, so the second needs its own copy.
    va_copy(copy, args);
    std::vfprintf(stdout, format, args);
    char buffer[kConsoleBufferSize];
    // Text beyond 4095 characters is cut for the sinks and the log, while standard output gets it
    // whole.
    std::vsnprintf(buffer, sizeof buffer, format, copy);
    va_end(copy);
    if (g_ConsoleSinks.debugWindow) g_ConsoleSinks.debugWindow(buffer);
    if (g_ConsoleSinks.remoteDebugger) g_ConsoleSinks.remoteDebugger(buffer);
    if (m_logFile != nullptr)
    {
        // Cleared so that a failure that sets no errno is reported as EIO instead of a leftover
        // error.
        errno = 0;
        if (!WriteLine(buffer)) LogFailed(errno != 0 ? errno : EIO);
    }
    std::fflush(stdout);
}

void TConsole::LogFailed(int error)
{
    char* name = m_logFile;
    // The log is detached before the sink is called, so a sink that prints to this console finds
    // no log file and cannot fail on it again.
    m_logFile = nullptr;
    if (m_logFd >= 0) close(m_logFd);
    m_logFd = -1;
    std::fflush(stdout);
    if (g_ConsoleSinks.logFailure)
        g_ConsoleSinks.logFailure(m_isDebug, name, std::strerror(error));
    else
        std::fprintf(stderr, "cannot write the log file %s: %s\n", name, std::strerror(error));
    std::free(name);
}

namespace
{
// The line in the debug console's log as well, where it is not the release
// console's log file (that has the line already).
void AlsoInTheDebugLog(const char* text)
{
    TConsole& release = ReleaseConsoleObject();
    TConsole& debug = DebugConsoleObject();
    // A log that failed during Output has a null name by now, so the debug log still gets the
    // line.
    if (release.LogFile() == nullptr || debug.LogFile() == nullptr ||
        std::strcmp(release.LogFile(), debug.LogFile()) != 0)
        debug.WriteLogLineUnlocked(text);
}
} // namespace

void Console_Tell(const char* text)
{
    std::lock_guard<std::recursive_mutex> lock(ConsoleLock());
    // The "%s" keeps percent signs in the text from being read as format directives.
    ReleaseConsoleObject().Output("%s", text);
    AlsoInTheDebugLog(text);
}

void Console_WriteLastWords(const char* text)
{
    std::recursive_mutex& lock = ConsoleLock();
    bool locked = lock.try_lock();
    // Waits at most about half a second, 50 times 10 ms, then goes on without the lock.
    for (int i = 0; i < 50 && !locked; ++i)
    {
        usleep(10 * 1000);
        locked = lock.try_lock();
    }
    // Flushing puts buffered text ahead of the direct write below. Without the lock it is skipped,
    // since another thread may be stuck inside stdout.
    if (locked) std::fflush(stdout);
    const char* rest = text;
    for (size_t left = std::strlen(rest); left > 0;)
    {
        const ssize_t n = write(STDOUT_FILENO, rest, left);
        if (n > 0)
            rest += n, left -= static_cast<size_t>(n);
        else if (n == 0 || errno != EINTR)
            break;
    }
    ReleaseConsoleObject().WriteLogLineUnlocked(text);
    // Both switches may name the same file: the line goes there once.
    AlsoInTheDebugLog(text);
    if (locked) lock.unlock();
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
