#include "Code/Code_Error.h"
#include "Platform/Platform_Memory.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

char* Code_ErrorText = nullptr;
bool Code_ErrorFlag = false;
bool Error_FatalShown = false;
bool Error_GameHalted = false;
bool Error_Occurred = false;
char* Error_Last = nullptr;
bool Error_DisplayEnabled = true;
bool Error_AllFatal = false;

namespace
{
// Shared by every TErrStreamConsole: one message is cut at 16383 bytes.
char s_streamScratch[16384];

const ErrorSink* g_sink = nullptr;

// A copy of src into *block, reusing the block when it is large enough.
void SetText(char** block, const char* src)
{
    if (src == nullptr)
    {
        ZK_FREE(*block);
        *block = nullptr;
        return;
    }
    size_t n = std::strlen(src) + 1;
    if (*block == nullptr || MemoryManager::GetSize(*block) < n)
    {
        ZK_FREE(*block);
        *block = static_cast<char*>(ZK_ALLOC_NOCLEAR(n));
    }
    std::memcpy(*block, src, n);
}
} // namespace

TErrStreamConsole::TErrStreamConsole() : m_capacity(102400)
{
    m_text = static_cast<char*>(ZK_ALLOC(m_capacity));
    m_text[0] = 0;
}

TErrStreamConsole::~TErrStreamConsole()
{
    ZK_FREE(m_text);
}

void TErrStreamConsole::Output(const char* format, ...)
{
    va_list ap;
    va_start(ap, format);
    if (std::vsnprintf(s_streamScratch, sizeof s_streamScratch, format, ap) < 0) s_streamScratch[0] = 0;
    va_end(ap);
    const size_t add = std::strlen(s_streamScratch);
    if (m_length + add + 2 >= m_capacity)
    {
        // Grown by half again at least: a report of a deep call stack
        // appends tens of thousands of lines, and growing by one line's worth
        // at a time would copy the whole text again every few lines.
        m_capacity = std::max(m_capacity + add + 1024, m_capacity + m_capacity / 2);
        m_text = static_cast<char*>(ZK_REALLOC(m_text, m_capacity));
    }
    std::memcpy(m_text + m_length, s_streamScratch, add + 1);
    m_length += add;
}

void Code_SetErrorText(const char* text)
{
    SetText(&Code_ErrorText, text);
}

void Error_Reset()
{
    Code_SetErrorText(nullptr);
    Code_ErrorFlag = false;
    Error_FatalShown = false;
    Error_GameHalted = false;
    Error_Occurred = false;
    SetText(&Error_Last, nullptr);
}

const ErrorSink* Error_SetSink(const ErrorSink* sink)
{
    const ErrorSink* previous = g_sink;
    g_sink = sink;
    return previous;
}

void Error_Record(const char* text, bool fatal)
{
    SetText(&Error_Last, text);
    Error_Occurred = true;
    if (fatal) Error_FatalShown = true;
}

void Error_PassRuntimeOn(const ErrorSink* outer, const char* message, bool fatal)
{
    if (outer != nullptr && outer->runtime != nullptr)
        outer->runtime(message, fatal, false);
    else
        Error_Record(message, fatal || Error_AllFatal);
}

void Error_PassShowOn(const ErrorSink* outer, const char* text, bool fatal)
{
    if (outer != nullptr && outer->show != nullptr)
        outer->show(text, fatal, false);
    else
        Error_Record(text, fatal || Error_AllFatal);
}

void Error_ShowRuntime(const char* message, bool fatal)
{
    if (message == nullptr) message = "";
    if (Error_FatalShown) return;
    if (g_sink != nullptr && g_sink->runtime != nullptr)
        g_sink->runtime(message, fatal, true);
    else
        Error_Show(message, fatal);
}

void Error_Show(const char* text, bool fatal)
{
    if (Error_FatalShown) return;
    if (g_sink != nullptr && g_sink->show != nullptr)
    {
        g_sink->show(text, fatal, true);
        return;
    }
    // No sink: the text is logged and recorded, and the game goes on.
    ReleaseConsole->Output("ERROR!!! :: %s\n", text ? text : "");
    Error_Record(text, fatal || Error_AllFatal);
}

void Error_Abort(const char* text, ErrorAbort kind)
{
    if (g_sink == nullptr || g_sink->abort == nullptr)
    {
        // No sink: the text, then the end of the process, as after any
        // fatal error; the open frames cannot be trusted any more.
        if (kind != ErrorAbort::Overflow) ReleaseConsole->Output("%s\n", text ? text : "");
        std::fflush(stdout);
        std::fflush(stderr);
        std::exit(-1);
    }
    g_sink->abort(text, kind);
    Code_ErrorFlag = true;
}

char* Error_FormatDialogText(const char* text)
{
    if (text == nullptr) text = "";
    const size_t capacity = 2 * std::strlen(text) + 256;
    std::string out = "\r\n";
    out.append(43, '_');
    out += "\r\n";
    std::string current;
    for (const char* p = text; *p != 0; ++p)
    {
        char c = *p;
        if (c == '\t')
            current.append(7, ' ');
        else if (c == '\r' || c == '\n')
        {
            out += current;
            out += "\r\n";
            current.clear();
            if ((p[1] == '\r' || p[1] == '\n')) ++p;
        }
        else
            current += c;
        if (out.size() + current.size() >= capacity) break;
    }
    out += current;
    if (out.size() >= capacity) out.resize(capacity - 1);
    char* result = static_cast<char*>(ZK_ALLOC_NOCLEAR(out.size() + 1));
    std::memcpy(result, out.c_str(), out.size() + 1);
    return result;
}

