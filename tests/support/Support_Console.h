// A console that keeps what is written to it, for tests of dumps and messages.
#pragma once
#include "Platform/Platform_Console.h"
#include <string>

class CaptureConsole : public tagIConsole
{
  public:
    bool Initialise(int, int) override { return true; }
    void Output(const char* format, ...) override __attribute__((format(printf, 2, 3)));
    std::string text;
};

// Routes DebugConsole into a capture for the lifetime of the object.
class ScopedDebugCapture
{
  public:
    ScopedDebugCapture() : m_saved(DebugConsole) { DebugConsole = &console; }
    ~ScopedDebugCapture() { DebugConsole = m_saved; }
    CaptureConsole console;

  private:
    tagIConsole* m_saved;
};
