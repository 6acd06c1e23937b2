// Dialog functions of the interaction group: the modal message, question and
// input dialogs and their asynchronous forms.
#include "Function/Function_Services.h"
#include "Function/Function_Action.h"
#include "Code/Code_Function.h"
#include "Debug/Debug_Remote.h"
#include "IO/IO_Input.h"
#include "Platform/Platform_Console.h"
#include "Platform/Platform_Memory.h"
#include "Platform/Platform_OS.h"
#include "Run/Run_Dialog.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace
{
// A string argument's text, or null when it has none.
const char* NonEmptyText(int argc, const SValue* args, int i)
{
    const char* text = Arg_Text(argc, args, i);
    return text != nullptr && text[0] != '\0' ? text : nullptr;
}

// Rounded to the nearest integer, ties to even; NaN and values beyond the
// 32-bit range give 0.
int32_t Rounded(double d)
{
    const double r = std::nearbyint(d);
    return r >= -2147483648.0 && r <= 2147483647.0 ? static_cast<int32_t>(r) : 0;
}

const char* Caption()
{
    const char* caption =
        g_MessageBoxHooks.windowCaption != nullptr ? g_MessageBoxHooks.windowCaption() : nullptr;
    return caption != nullptr ? caption : "";
}

// The text a dialog shows for an argument: a string's own text with '#' made
// a line break (in place), or a real as "%d" when integral, else "%.2f".
// Null for a string with no text.
const char* ShownText(int argc, SValue* args, int i, char* buffer, size_t size)
{
    if (Arg_IsString(argc, args, i))
    {
        char* text = Arg_Record(argc, args, i)->str;
        if (text == nullptr || text[0] == '\0') return nullptr;
        Text_HashToNewline(text);
        return text;
    }
    const double d = Arg_Real(argc, args, i);
    if (d == std::floor(d) && d >= -2147483648.0 && d <= 2147483647.0)
        std::snprintf(buffer, size, "%d", static_cast<int>(d));
    else
        std::snprintf(buffer, size, "%.2f", d);
    return buffer;
}

// A prompt argument: the string's text (with line breaks) or the real formatted.
const char* PromptText(int argc, SValue* args, int i, char* buffer, size_t size)
{
    const char* text = ShownText(argc, args, i, buffer, size);
    return text != nullptr ? text : "";
}
// Keeps a connected remote debugger served while a modal dialog holds the
// main thread.
class DebuggerPollScope
{
  public:
    DebuggerPollScope() : m_on(Debug_IsConnected())
    {
        if (m_on) Debug_StartPollThread();
    }
    ~DebuggerPollScope()
    {
        if (m_on) Debug_StopPollThread();
    }
    DebuggerPollScope(const DebuggerPollScope&) = delete;
    DebuggerPollScope& operator=(const DebuggerPollScope&) = delete;

  private:
    bool m_on;
};
} // namespace

// show_message (text): the text in the message box; 1.
void F_ShowMessage(SValue* result, CInstance*, CInstance*, int argc, SValue* args)
{
    Value_SetReal(result, 1.0);
    if (argc < 1) return;
    char number[64];
    const char* text = ShownText(argc, args, 0, number, sizeof number);
    if (text == nullptr) return;
    {
        DebuggerPollScope poll;
        ShowMessageBox(text);
    }
    IO_Clear();
}

// show_question (text): 1 when the player answers Yes, else 0.
void F_ShowQuestion(SValue* result, CInstance*, CInstance*, int argc, SValue* args)
{
    if (argc < 1) return;
    char number[64];
    const char* text = PromptText(argc, args, 0, number, sizeof number);
    DebuggerPollScope poll;
    Value_SetReal(result, Question_Show(Caption(), text) ? 1.0 : 0.0);
    IO_Clear();
}

// get_string (prompt, default): the typed text; empty when cancelled.
void F_GetString(SValue* result, CInstance*, CInstance*, int argc, SValue* args)
{
    char defaultNumber[64];
    const char* defaultText = nullptr;
    if (argc >= 2 && Arg_IsString(argc, args, 1))
        defaultText = NonEmptyText(argc, args, 1);
    else if (argc >= 2)
    {
        std::snprintf(defaultNumber, sizeof defaultNumber, "%.2f", Arg_Real(argc, args, 1));
        defaultText = defaultNumber;
    }
    if (defaultText == nullptr)
    {
        Value_SetString(result, "");
        return;
    }
    char number[64];
    const char* prompt = PromptText(argc, args, 0, number, sizeof number);
    char* typed = nullptr;
    DebuggerPollScope poll;
    Value_SetString(result, InputQuery_Show(Caption(), prompt, defaultText, &typed) ? typed : "");
    ZK_FREE(typed);
    IO_Clear();
}

// get_integer (prompt, default): the typed number; the default when cancelled.
void F_GetInteger(SValue* result, CInstance*, CInstance*, int argc, SValue* args)
{
    if (argc < 2) return;
    char defaultNumber[64];
    const char* defaultText;
    if (Arg_IsString(argc, args, 1))
    {
        // A string default has no number to fall back on: cancelling gives 0.
        defaultText = NonEmptyText(argc, args, 1);
        if (defaultText == nullptr) return;
    }
    else
    {
        const int32_t start = Rounded(Arg_Real(argc, args, 1));
        Value_SetReal(result, start);
        std::snprintf(defaultNumber, sizeof defaultNumber, "%d", start);
        defaultText = defaultNumber;
    }
    char number[64];
    const char* prompt = PromptText(argc, args, 0, number, sizeof number);
    char* typed = nullptr;
    DebuggerPollScope poll;
    if (InputQuery_Show(Caption(), prompt, defaultText, &typed)) Value_SetReal(result, std::atof(typed));
    ZK_FREE(typed);
    IO_Clear();
}

// action_if_question (text): asks with an empty caption; 1 for Yes.
void F_ActionIfQuestion(SValue* result, CInstance*, CInstance*, int argc, SValue* args)
{
    if (argc < 1) return;
    char number[64];
    char* copy = nullptr;
    if (Arg_IsString(argc, args, 0))
    {
        copy = ZK_STRDUP(Arg_TextOrEmpty(argc, args, 0));
        Text_HashToNewline(copy);
    }
    else
        copy = ZK_STRDUP(PromptText(argc, args, 0, number, sizeof number));
    Value_SetReal(result, Question_Show("", copy) ? 1.0 : 0.0);
    ZK_FREE(copy);
    IO_Clear();
}

// show_message_async (text): queues a message dialog; its request id.
void F_ShowMessageAsync(SValue* result, CInstance*, CInstance*, int argc, SValue* args)
{
    Value_SetReal(result, 1.0);
    if (argc < 1) return;
    char number[64];
    const char* text = ShownText(argc, args, 0, number, sizeof number);
    if (text == nullptr) return;
    Value_SetReal(result, DialogAsync_Message(Caption(), text));
    IO_Clear();
}

// show_question_async (text): queues a question dialog; its request id.
void F_ShowQuestionAsync(SValue* result, CInstance*, CInstance*, int argc, SValue* args)
{
    if (argc < 1) return;
    char number[64];
    const char* text = PromptText(argc, args, 0, number, sizeof number);
    Value_SetReal(result, DialogAsync_Question(Caption(), text));
    IO_Clear();
}

// get_string_async and get_integer_async (prompt, default): queue an input
// dialog; its request id. A real default shows as its rounded value.
void F_GetStringAsync(SValue* result, CInstance*, CInstance*, int argc, SValue* args)
{
    Value_SetReal(result, 0.0);
    if (argc < 2) return;
    char defaultNumber[64];
    const char* defaultText;
    if (Arg_IsString(argc, args, 1))
    {
        defaultText = NonEmptyText(argc, args, 1);
        if (defaultText == nullptr) return;
    }
    else
    {
        std::snprintf(defaultNumber, sizeof defaultNumber, "%d", Rounded(Arg_Real(argc, args, 1)));
        defaultText = defaultNumber;
    }
    char number[64];
    const char* prompt = PromptText(argc, args, 0, number, sizeof number);
    Value_SetReal(result, DialogAsync_Input(Caption(), prompt, defaultText));
}

// get_login_async (user name, password): queues a login dialog; its request
// id, or 0 unless given exactly two strings.
void F_GetLoginAsync(SValue* result, CInstance*, CInstance*, int argc, SValue* args)
{
    Value_SetReal(result, 0.0);
    if (argc != 2 || !Arg_IsString(argc, args, 0) || !Arg_IsString(argc, args, 1)) return;
    Value_SetReal(result, DialogAsync_Login(Arg_Text(argc, args, 0), Arg_Text(argc, args, 1)));
}

void InitDialogFunctions()
{
    Function_Add("show_message", F_ShowMessage, 1);
    Function_Add("show_question", F_ShowQuestion, 1);
    Function_Add("get_string", F_GetString, 2);
    Function_Add("get_integer", F_GetInteger, 2);
    Function_Add("show_message_async", F_ShowMessageAsync, 1);
    Function_Add("show_question_async", F_ShowQuestionAsync, 1);
    Function_Add("get_string_async", F_GetStringAsync, 2);
    Function_Add("get_integer_async", F_GetStringAsync, 2);
    Function_Add("get_login_async", F_GetLoginAsync, 2);
}
