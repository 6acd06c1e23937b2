// The console interface through which all diagnostic text goes, its two
// process-wide instances, and the plain message box.
#pragma once
#include <cstdarg>

struct tagIConsole
{
    virtual ~tagIConsole() = default;
    virtual bool Initialise(int a, int b) = 0;
    virtual void Output(const char* format, ...) __attribute__((format(printf, 2, 3))) = 0;
};

class TConsole : public tagIConsole
{
  public:
    explicit TConsole(bool debugConsole) : m_unused(0), m_isDebug(debugConsole) {}
    bool Initialise(int, int) override { return true; }
    void Output(const char* format, ...) override __attribute__((format(printf, 2, 3)));
    void OutputV(const char* format, va_list args);

    // The -debugoutput (debug console) or -output (release console) log file;
    // null switches the file off. The name is copied. A regular file is opened
    // for each line; anything else (a named pipe, a socket, a device) is
    // written through the descriptor given, which the console then owns. A
    // line that cannot be written switches the log off, said once through the
    // logFailure sink (a pipe whose reader went away among them).
    void SetLogFile(const char* name, int heldDescriptor = -1);
    const char* LogFile() const { return m_logFile; }
    // The line to the log file alone, without the console's lock (see
    // Console_WriteLastWords); false when it could not be written.
    bool WriteLogLineUnlocked(const char* text) { return m_logFile != nullptr && WriteLine(text); }

  private:
    void LogFailed(int error);
    bool WriteLine(const char* text);

    int m_unused;
    bool m_isDebug;
    char* m_logFile = nullptr;
    int m_logFd = -1;
};

// The runner's last line before the process ends from another thread (the
// stop watch): on standard output and in the log files of both consoles,
// written with the system's calls alone. A line under way is waited for
// briefly; a console stuck in its write (a reader that no longer reads) is
// passed by instead of waited on.
void Console_WriteLastWords(const char* text);

// A line the player is told of (a save that could not be made): in the
// release console (standard output, its sinks and its log file) and in the
// debug console's log file too (once where both switches name one file).
void Console_Tell(const char* text);

extern tagIConsole* DebugConsole;
extern tagIConsole* ReleaseConsole;
TConsole& DebugConsoleObject();
TConsole& ReleaseConsoleObject();

// Where console text goes beyond standard output and the log file; filled in by
// the debugger subsystem at start-up. Each is called with the buffered text.
struct ConsoleSinks
{
    void (*debugWindow)(const char* text) = nullptr;   // debug window of debug mode, when open
    void (*remoteDebugger)(const char* text) = nullptr; // remote debugger, when connected
    // A log file that could not be written (file name, the system's reason);
    // the console goes on without it. Unset, standard error is told.
    void (*logFailure)(bool debugConsole, const char* file, const char* reason) = nullptr;
};
extern ConsoleSinks g_ConsoleSinks;

// Size of the buffer that the debug window, the debugger and the log file receive.
inline constexpr int kConsoleBufferSize = 4096;

// Shows a plain message box captioned with the game window's caption; returns its result.
int ShowMessageBox(const char* text);
int ShowMessageBoxCaption(const char* text, const char* caption);

// What ShowMessageBox needs of the window and the renderer; filled in by their owners.
struct MessageBoxHooks
{
    void (*restoreWindowed)() = nullptr;
    const char* (*windowCaption)() = nullptr;
};
extern MessageBoxHooks g_MessageBoxHooks;
