// Modal and asynchronous dialogs: text input, yes/no questions, messages and
// logins.
//
// The modal forms block until the player answers. The asynchronous forms
// return a request id at once: each makes a DIALOG_REQ_CONTEXT on the global
// request list and puts it on the dialog queue, which shows one dialog at a
// time in the order of the calls. The shown request is presented by its
// per-step callback when the step's asynchronous pass reaches it (on the main
// thread, outside script code): its dialog is shown by a process of its own
// while the game plays on, and each later pass looks whether it was answered.
// The answer completes the request (state 7), and the same pass runs its
// result callback, which builds the result map, shows the next queued dialog
// and has asynchronous event 63 performed.
//
// With no display every dialog takes its default answer at once: OK with the
// default text, Yes, OK, and the login with its default name and password.
// So does one shown after a stop request, as if cancelled.
#pragma once
#include "DS/DS_Services.h"
#include "Networking/Net_Services.h"

#include <cstddef>

enum DialogKind
{
    DIALOG_INPUT = 0,
    DIALOG_QUESTION = 1,
    DIALOG_MESSAGE = 2,
    DIALOG_LOGIN = 3,
};

inline constexpr int DIALOG_TEXT_SIZE = 8194; // the shared text buffers, terminator included
inline constexpr int DIALOG_ASYNC_EVENT = 63; // the asynchronous dialog event
inline constexpr int DIALOG_MODE_ASYNC = 3;   // the mode while an asynchronous dialog is shown

struct DIALOG_REQ_CONTEXT : HTTP_REQ_CONTEXT
{
    // Makes the request (next id, on the request list, active) with copies of
    // the texts (null stays null) and the result callback of its kind.
    DIALOG_REQ_CONTEXT(int kind, const char* caption, const char* prompt, const char* defaultText);
    ~DIALOG_REQ_CONTEXT() override;

    DIALOG_REQ_CONTEXT* m_pQueueNext = nullptr; // next (older) entry of the dialog queue
    char* m_pCaption = nullptr;                 // for a login: the default user name
    char* m_pPrompt = nullptr;                  // for a login: the default password
    char* m_pDefault = nullptr;                 // an input dialog's initial text
    int m_kind = DIALOG_INPUT;
};

// Modal input: the default (null: empty) cut to the buffer; true on OK with
// the entered text in *result (its block reused when large enough, else
// replaced); false on Cancel with *result unchanged.
bool InputQuery_Show(const char* caption, const char* prompt, const char* defaultText, char** result);
// Modal yes/no question: true for Yes.
bool Question_Show(const char* caption, const char* text);

// Asynchronous forms: each returns the new request's id.
int DialogAsync_Input(const char* caption, const char* prompt, const char* defaultText);
int DialogAsync_Question(const char* caption, const char* question);
int DialogAsync_Message(const char* caption, const char* message);
int DialogAsync_Login(const char* user, const char* password);

// Completion of the shown dialog: for the request with that id (nothing when
// it is no longer on the list) state 7, the status and a copy of the text as
// its data. The login form keeps the user name's length as data length and
// splits "user#password" at the '#'.
void DialogAsync_Complete(int id, int status, const char* text);
void DialogAsync_CompleteLogin(int id, int userLength, const char* text);

// The queue: the oldest entry is shown; removing an entry shows the next.
void DialogQueue_ShowNext();
void DialogQueue_Remove(DIALOG_REQ_CONTEXT* request);
// The id of the request whose dialog is shown, -1 for none.
int DialogQueue_ShownId();
// Forgets the queue and the shown dialog (the requests stay on the request list).
void DialogQueue_Reset();
// With an asynchronous dialog open: raises it over the game window again
// (a change of the window may have raised the game over it).
void Dialog_KeepInSight();
// Takes the shown dialog off the screen unanswered (the game is stopping);
// its request stays shown, and a later step asks again.
void DialogAsync_CloseShown();

// The result of a finished dialog request as the pairs of its result map.
struct DialogResult
{
    int count = 0;
    DsMapPair pairs[4];
    // Storage of the text values.
    char result[DIALOG_TEXT_SIZE];
    char user[DIALOG_TEXT_SIZE];
    char password[DIALOG_TEXT_SIZE];
};
void Dialog_BuildResult(const DIALOG_REQ_CONTEXT* request, DialogResult* out);
