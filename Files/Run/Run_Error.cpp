#include "Run/Run_Error.h"

#include "Code/Code_Error.h"
#include "Code/Code_Services.h"
#include "Code/VM_Exec.h"
#include "Code/VM_Report.h"
#include "Debug/Debug_Services.h"
#include "Graphics/Graphics_Shader.h"
#include "Host/Window/Window.h"
#include "IO/IO_Input.h"
#include "Object/Object_Class.h"
#include "Object/Object_Event.h"
#include "Object/Object_Instance.h"
#include "Platform/Platform_Memory.h"
#include "Platform/Platform_Time.h"
#include "Render/Render_API.h"
#include "Room/Room_RunState.h"
#include "Run/Run_Main.h"
#include "Timeline/Timeline_Class.h"
#include "Variable/Variable_Builtin.h"
#include "Variable/Variable_List.h"

#include <cstdio>
#include <cstdlib>
#include <string>

ErrorFormState ErrorForm;

namespace
{
const char kDashes[] =
    "--------------------------------------------------------------------------------------------";
const char kHashes[] =
    "############################################################################################";
static_assert(sizeof(kDashes) == 93 && sizeof(kHashes) == 93, "92 characters");

bool g_vmStarted = false;
// A fatal error has ended the game: the message pump ends the frame loop at
// its next look (Run_TakeFatalErrorEnd).
bool g_fatalEnd = false;
// The end events are running (Run_BeginEndEvents): a fatal error's quit
// request waits for their end.
int g_endEventsDepth = 0;
bool g_fatalInEndEvents = false;

// The head of the report: the shader being compiled (event type -1), the
// time line moment, or the event and object of the running handler.
std::string ReportHeader(const char* message, bool fatal, int action)
{
    char* buffer = static_cast<char*>(ZK_ALLOC(32768));
    const char* prefix = fatal ? "FATAL " : "";
    if (Event_Type == -1)
    {
        const char* shader = Shader_ErrorName();
        std::snprintf(buffer, 32767, "%s%s\n\n\n%s\n",
                      Shader_ErrorIsFragment() ? "FATAL ERROR in Fragment Shader compilation\n\nShaderName: "
                                               : "FATAL ERROR in Vertex Shader compilation\n\nShaderName: ",
                      shader ? shader : "", message);
    }
    else if (Event_Type == 100000)
    {
        const char* tl = TimeLine_GetName(Event_Object);
        std::snprintf(buffer, 32767, "%sERROR in\naction number %d\nat time step%d\nof time line %s:\n\n\n%s",
                      prefix, action, Event_Number, tl ? tl : "", message);
    }
    else
    {
        const char* title = Event_GetTitle(Event_Type, Event_Number);
        const char* object = Object_GetName(Event_Object);
        std::snprintf(buffer, 32767, "%sERROR in\naction number %d\nof %s\nfor object %s:\n\n\n%s", prefix,
                      action, title ? title : "", object ? object : "", message);
    }
    std::string header = buffer;
    ZK_FREE(buffer);
    return header;
}

// A finished text: the dialog (or the debugger's wait), the console line,
// error_last, and after a fatal error the end of the game.
void Show(const char* text, bool fatal, bool log)
{
    if (Error_FatalShown) return;
    fatal = fatal || Error_AllFatal;
    Graphics::RestoreWindowed();
    if (CDebugForm::IsOpen()) CDebugForm::Update();
    if (Error_DisplayEnabled)
    {
        if (fatal)
            Error_ShowDialog(text, false);
        else
            fatal = Error_ShowDialog(text, true);
    }
    IO_Clear(); // the input that closed the dialog
    if (log) ReleaseConsole->Output("ERROR!!! :: %s\n", text ? text : "");
    Error_Record(text, fatal);
    if (fatal)
    {
        // The end events' passes would give no other instance its event
        // while a request is pending.
        if (g_endEventsDepth > 0)
            g_fatalInEndEvents = true;
        else
            g_RunState.requestCode = REQUEST_QUIT;
        if (g_ExitCode == 0) g_ExitCode = 1;
        g_fatalEnd = true;
    }
}

// The report around message, shown; then, with the dialog on, the locals,
// the self instance's and the global variables.
void Runtime(const char* message, bool fatal, bool log)
{
    if (message == nullptr) message = "";
    const VMErrorPlace place = VM_ErrorPlace();
    const int action = place.action >= 0 ? place.action : Event_Action + 1;
    const std::string header = ReportHeader(message, fatal, action);

    TErrStreamConsole report;
    report.Output("%s\n", kHashes);
    report.Output("%s\n", header.c_str());
    if (place.running) report.Output("%s", place.at.c_str());
    report.Output("%s\n", kHashes);
    report.Output("%s", place.frames.c_str());

    if (Error_FatalShown) return;
    Show(report.Text(), fatal, log);
    if (!Error_DisplayEnabled) return;
    CInstance* self = VM_ErrorSelf();
    CVariableList* selfVars = self != nullptr ? self->i_variables : nullptr;
    VM_DumpErrorLocals(ReleaseConsole, kDashes);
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

// The open frames cannot be trusted any more: the report, then the game is
// halted (every run stops, and none of its code starts again: no event,
// creation code, room start, restart or asynchronous event) and ends through
// the normal shutdown, with exit code -1. Before the VM starts, the text and the
// end of the process. A stack overflow has shown its message box, and only
// its run ends. After a fatal error's report only the runs stop.
void Abort(const char* text, ErrorAbort kind)
{
    if (kind == ErrorAbort::Overflow) return;
    if (kind == ErrorAbort::Call && !g_vmStarted)
    {
        ReleaseConsole->Output("%s\n", text ? text : "");
        Run_ExitProcess(-1);
    }
    if (Error_FatalShown)
    {
        // After a fatal error's report every later one is silent: the code
        // that met this one ends, and the game's end events, which that error
        // leads to, go on with its exit code.
        VM_StopRuns();
        return;
    }
    Runtime(text, true, true);
    VM_HaltGame(); // no code of the game runs any more, and the request stays the quit
    g_ExitCode = -1;
    g_RunState.requestCode = REQUEST_QUIT;
    g_fatalEnd = true;
}

const ErrorSink g_runnerSink{Runtime, Show, Abort};
} // namespace

void Run_InstallErrorSink()
{
    Error_SetSink(&g_runnerSink);
}

void Run_ErrorSinkVMStarted()
{
    g_vmStarted = true;
}

bool Run_GameHalted()
{
    return Error_GameHalted;
}

void Run_BeginEndEvents()
{
    if (g_endEventsDepth++ == 0) g_fatalInEndEvents = false;
}

bool Run_EndEndEvents()
{
    if (g_endEventsDepth > 0) --g_endEventsDepth;
    return g_fatalInEndEvents;
}

bool Run_TakeFatalErrorEnd()
{
    const bool end = g_fatalEnd;
    g_fatalEnd = false;
    return end;
}

int ErrorForm_Run()
{
    // The dialog is given a moment to come up over a window that settles;
    // after a stop it answers at once, and nothing is waited for.
    if (host::HasDisplay() && !host::StopRequested())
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
    Graphics::RestoreWindowed();
    char* dialogText = Error_FormatDialogText(text);
    ErrorForm.text = dialogText;
    ErrorForm.canIgnore = canIgnore;
    bool abort;
    if (Debug_IsConnected())
    {
        Debug_PendingErrorText = dialogText;
        Debug_WaitWhilePaused();
        Debug_PendingErrorText = nullptr;
        abort = false;
    }
    else
        abort = ErrorForm_Run() == 1;
    ErrorForm.text = nullptr;
    ZK_FREE(dialogText);
    return abort;
}
