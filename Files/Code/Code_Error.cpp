#include "Code/Code_Error.h"
#include "Code/Code_Code.h"
#include "Code/Code_ScriptError.h"
#include "Code/VM_Disasm.h"
#include "Code/VM_Exec.h"
#include "Code/Code_Services.h"
#include "Host/Window/Window.h"
#include "Platform/Platform_Memory.h"
#include "Platform/Platform_Time.h"
#include "Variable/Variable_Builtin.h"
#include "Variable/Variable_List.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

char* Code_ErrorText = nullptr;
bool Error_FatalShown = false;
bool Error_Occurred = false;
char* Error_Last = nullptr;
bool Error_DisplayEnabled = true;
bool Error_AllFatal = false;
ErrorFormState ErrorForm;
ErrorReportHooks g_ErrorReport;

namespace
{
// Shared by every TErrStreamConsole: one message is cut at 16383 bytes.
char s_streamScratch[16384];

const char kDashes[] =
    "--------------------------------------------------------------------------------------------";
const char kHashes[] =
    "############################################################################################";
static_assert(sizeof(kDashes) == 93 && sizeof(kHashes) == 93, "92 characters");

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

// The action number of an object code named "ztl_Object...": the decimal
// digits that end the name (0 when it ends in none).
bool ActionFromName(const char* name, int* action)
{
    if (name == nullptr || std::strncmp(name, "ztl_Object", 10) != 0) return false;
    size_t n = std::strlen(name);
    size_t i = n;
    while (i > 0 && name[i - 1] >= '0' && name[i - 1] <= '9')
        --i;
    int v = 0;
    for (size_t k = i; k < n; ++k)
        v = v * 10 + (name[k] - '0');
    *action = v;
    return true;
}
} // namespace

TErrStreamConsole::TErrStreamConsole() : m_capacity(102400)
{
    m_text = static_cast<char*>(ZK_ALLOC((size_t)m_capacity));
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
    std::vsnprintf(s_streamScratch, sizeof s_streamScratch, format, ap);
    va_end(ap);
    int have = (int)std::strlen(m_text);
    int add = (int)std::strlen(s_streamScratch);
    if (have + add + 2 >= m_capacity)
    {
        m_capacity = m_capacity + add + 1024;
        m_text = static_cast<char*>(ZK_REALLOC(m_text, (size_t)m_capacity));
    }
    std::memcpy(m_text + have, s_streamScratch, (size_t)add + 1);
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
    Error_Occurred = false;
    SetText(&Error_Last, nullptr);
    ErrorForm = ErrorFormState{};
}

void Error_ShowRuntime(const char* message, bool fatal)
{
    if (message == nullptr) message = "";
    int eventType = 0, eventNumber = 0, eventObject = -1, eventAction = 0;
    if (g_ErrorReport.eventContext != nullptr)
        g_ErrorReport.eventContext(&eventType, &eventNumber, &eventObject, &eventAction);
    int action = eventAction + 1;

    VMState* st = VM_CurrentState;
    bool hasCode = st != nullptr && st->codeBuffer != nullptr;
    int line = -1;
    char* lineName = nullptr;
    const LineTableEntry* entry = nullptr;
    const VMCodeNames here = st != nullptr ? VM_Names(st) : VMCodeNames{};
    if (hasCode)
    {
        entry = LineTable_Find(here.lineTable, st->pc);
        line = Code_GetLineNumber(entry, here.text, &lineName);
        ActionFromName(lineName, &action);
    }
    const char* currentName = lineName != nullptr ? lineName : (here.name ? here.name : "");

    TErrStreamConsole stack;
    if (st != nullptr && st->callDepth > 0)
    {
        stack.Output("%s\n", kDashes);
        stack.Output("stack frame is\n%s (line %d)\n", currentName, line);
        uint8_t* fp = st->framePointer;
        for (int i = 0; i < st->callDepth; ++i)
        {
            const VMFrame* f = reinterpret_cast<const VMFrame*>(fp);
            if (f->codeBuffer == nullptr) break;
            const VMCodeNames caller = VM_CallerNames(st, f);
            if (f->codeBuffer->m_data != nullptr)
            {
                const LineTableEntry* fe = LineTable_Find(caller.lineTable, (int)f->pc);
                char* frameName = nullptr;
                int frameLine = Code_GetLineNumber(fe, caller.text, &frameName);
                ActionFromName(frameName, &action);
                const char* shown = frameName != nullptr ? frameName : (caller.name ? caller.name : "");
                stack.Output("called from - %s (line %d) - %s\n", shown, frameLine,
                             Code_GetSourceLine(fe, caller.text));
                ZK_FREE(frameName);
            }
            else
                stack.Output("%s\n", caller.name ? caller.name : "");
            fp = st->stackBase + st->stackSize - f->frameDistance;
        }
    }

    std::string header;
    {
        char* buffer = static_cast<char*>(ZK_ALLOC(32768));
        const char* prefix = fatal ? "FATAL " : "";
        if (eventType == -1)
        {
            bool fragment = g_ErrorReport.shaderIsFragment != nullptr && g_ErrorReport.shaderIsFragment();
            const char* shader = g_ErrorReport.shaderName != nullptr ? g_ErrorReport.shaderName() : "";
            std::snprintf(buffer, 32767, "%s%s\n\n\n%s\n",
                          fragment ? "FATAL ERROR in Fragment Shader compilation\n\nShaderName: "
                                   : "FATAL ERROR in Vertex Shader compilation\n\nShaderName: ",
                          shader ? shader : "", message);
        }
        else if (eventType == 100000)
        {
            const char* tl =
                g_ErrorReport.timeLineName != nullptr ? g_ErrorReport.timeLineName(eventObject) : "";
            std::snprintf(buffer, 32767,
                          "%sERROR in\naction number %d\nat time step%d\nof time line %s:\n\n\n%s", prefix,
                          action, eventNumber, tl ? tl : "", message);
        }
        else
        {
            const char* title =
                g_ErrorReport.eventTitle != nullptr ? g_ErrorReport.eventTitle(eventType, eventNumber) : "";
            const char* object =
                g_ErrorReport.objectName != nullptr ? g_ErrorReport.objectName(eventObject) : "";
            std::snprintf(buffer, 32767, "%sERROR in\naction number %d\nof %s\nfor object %s:\n\n\n%s",
                          prefix, action, title ? title : "", object ? object : "", message);
        }
        header = buffer;
        ZK_FREE(buffer);
    }

    TErrStreamConsole report;
    report.Output("%s\n", kHashes);
    report.Output("%s\n", header.c_str());
    if (st != nullptr)
    {
        if (hasCode)
            report.Output(" at %s (line %d) - %s\n", currentName, line, Code_GetSourceLine(entry, here.text));
        else
            report.Output("at %s\n", here.name ? here.name : "");
    }
    report.Output("%s\n", kHashes);
    report.Output("%s", stack.Text());
    ZK_FREE(lineName);

    if (Error_FatalShown) return;
    Error_Show(report.Text(), fatal);
    if (!Error_DisplayEnabled) return;
    CVariableList* locals = st != nullptr ? st->locals : nullptr;
    CVariableList* selfVars = nullptr;
    if (st != nullptr && st->self != nullptr)
    {
        if (g_ErrorReport.instanceVariables != nullptr)
            selfVars = g_ErrorReport.instanceVariables(st->self);
        else if (g_VariableWorld.variables != nullptr)
            selfVars = g_VariableWorld.variables(st->self);
    }
    if (locals != nullptr && locals->Count() > 0)
    {
        ReleaseConsole->Output("%s\n", kDashes);
        ReleaseConsole->Output("Local Variables : \n");
        VMLocalsView view(st);
        locals->Dump(ReleaseConsole);
    }
    if (selfVars != nullptr && selfVars->Count() > 0)
    {
        ReleaseConsole->Output("%s\n", kDashes);
        ReleaseConsole->Output("Self Variables : \n");
        selfVars->Dump(ReleaseConsole);
    }
    if (g_GlobalVariables != nullptr && g_GlobalVariables->Count() > 0)
    {
        ReleaseConsole->Output("%s\n", kDashes);
        ReleaseConsole->Output("Global Variables : \n");
        g_GlobalVariables->Dump(ReleaseConsole);
    }
}

void Error_Show(const char* text, bool fatal)
{
    if (Error_FatalShown) return;
    fatal = fatal || Error_AllFatal;
    Code_RestoreWindowed();
    if (DebugForm_IsOpen()) DebugForm_Update();
    if (Error_DisplayEnabled)
    {
        if (fatal)
            Error_ShowDialog(text, false);
        else
            fatal = Error_ShowDialog(text, true);
    }
    if (g_ErrorReport.clearInput != nullptr) g_ErrorReport.clearInput();
    SetText(&Error_Last, text);
    if (!Debug_EvaluatingExpression) ReleaseConsole->Output("ERROR!!! :: %s\n", text ? text : "");
    Error_Occurred = true;
    if (fatal)
    {
        Error_FatalShown = true;
        if (g_ErrorReport.requestQuit != nullptr) g_ErrorReport.requestQuit();
        if (g_ExitCode == 0) g_ExitCode = 1;
        host::Events_PostQuit();
    }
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

int ErrorForm_Run()
{
    if (host::HasDisplay())
    {
        Time_SleepMicros(100000);
        Code_ProcessMessages();
        Time_SleepMicros(100000);
        Code_ProcessMessages();
    }
    return host::CodeErrorDialog(ErrorForm.text, ErrorForm.canIgnore);
}

bool Error_ShowDialog(const char* text, bool canIgnore)
{
    Code_RestoreWindowed();
    char* dialogText = Error_FormatDialogText(text);
    ErrorForm.text = dialogText;
    ErrorForm.canIgnore = canIgnore;
    bool abort;
    if (Debugger_IsConnected())
    {
        Debug_PendingErrorText = dialogText;
        Debugger_WaitWhilePaused();
        Debug_PendingErrorText = nullptr;
        abort = false;
    }
    else
        abort = ErrorForm_Run() == 1;
    ErrorForm.text = nullptr;
    ZK_FREE(dialogText);
    return abort;
}

void Code_CompileError(CCode* code, int position, const char* message)
{
    Code_RestoreWindowed();
    if (Code_ErrorFlag) return;
    Code_ErrorFlag = true;
    const char* source = code != nullptr && code->source != nullptr ? code->source : "";
    int length = (int)std::strlen(source);
    if (position < 0) position = 0;
    if (position > length) position = length;
    int line = 1, column = 0, lineStart = 0;
    for (int i = 0; i < position; ++i)
    {
        if (source[i] == '\n')
        {
            ++line;
            column = 0;
            lineStart = i + 1;
        }
        else if (source[i] != '\r')
            ++column;
    }
    int lineEnd = lineStart;
    while (source[lineEnd] != 0 && source[lineEnd] != '\n')
        ++lineEnd;
    std::string sourceLine(source + lineStart, (size_t)(lineEnd - lineStart));
    if (message == nullptr) message = "";
    std::string text;
    int needed;
    if (code != nullptr && code->kind == eCodeKind_Program)
    {
        needed = std::snprintf(nullptr, 0, "Error in code at line %d:\n   %s\n\nat position %d: %s", line,
                               sourceLine.c_str(), column + 1, message);
        text.resize((size_t)needed + 1);
        std::snprintf(text.data(), text.size(), "Error in code at line %d:\n   %s\n\nat position %d: %s",
                      line, sourceLine.c_str(), column + 1, message);
    }
    else
    {
        needed = std::snprintf(nullptr, 0, "Error in expression: %s\n position %d: %s", source, column + 1,
                               message);
        text.resize((size_t)needed + 1);
        std::snprintf(text.data(), text.size(), "Error in expression: %s\n position %d: %s", source,
                      column + 1, message);
    }
    Code_SetErrorText(text.c_str());
}
