/*
 * Formats console output in two passes, first to measure and then to write, and appends it to the
 * captured text at its full length.
 */
#include "support/Support_Console.h"

#include <cstdarg>
#include <cstdio>
#include <vector>

void CaptureConsole::Output(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    va_list copy;
    // The measuring pass uses up args, so the writing pass needs its own copy.
    va_copy(copy, args);
    int n = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    if (n > 0)
    {
        std::vector<char> buf(static_cast<size_t>(n) + 1);
        std::vsnprintf(buf.data(), buf.size(), format, copy);
        text.append(buf.data(), static_cast<size_t>(n));
    }
    va_end(copy);
}
