/*
 * Shows a game's dialogs to the player: some calls wait for the answer, others return an id and
 * deliver the answer later as an event. Each asynchronous dialog is a request that joins the HTTP
 * requests and also a queue, from which one is shown at a time, oldest first. Dialog_Step opens
 * the shown one and watches for its answer, Dialog_Finish stores the answer on the request, and
 * Dialog_Result turns it into a map and takes the request off the queue, which brings up the next.
 * The text buffers, mode and shown id are shared and describe one dialog only.
 */
#include "Run/Run_Dialog.h"

#include "DS/DS_Services.h"
#include "Graphics/Graphics_Services.h"
#include "Host/Window/Dialog.h"
#include "Host/Window/Window.h"
#include "Host/Window/X11.h"
#include "Platform/Platform_Console.h"
#include "Platform/Platform_Memory.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace
{
// Linked through m_pQueueNext, so the oldest request, the one to show, is the last in the chain.
// Taking a request out of the queue does not delete it.
DIALOG_REQ_CONTEXT* g_DialogQueue = nullptr; // newest first

// Shared state of the one dialog that runs at a time.
const char* g_DialogCaption = nullptr;
// Caption and prompt are not copies: they point at a literal or into the shown request's own
// strings, and are good only while that request lives. The prompt is null for a login.
const char* g_DialogPrompt = nullptr;
char g_DialogText[DIALOG_TEXT_SIZE];
char g_DialogPassword[DIALOG_TEXT_SIZE];
// DIALOG_MODE_ASYNC from the moment a request is chosen for showing until it is answered,
// otherwise 0. Dialog_Step does nothing while it is 0.
int g_DialogMode = 0;
// The id of the request whose turn it is, or -1. It is set before the dialog is on the screen;
// g_DialogOpen tells whether it is there.
int g_DialogShownId = -1;
bool g_DialogOpen = false; // the shown request's dialog is on the screen, the game playing on

char* CopyOrNull(const char* text)
{
    return text != nullptr ? ZK_STRDUP(text) : nullptr;
}

const char* OrEmpty(const char* text)
{
    return text != nullptr ? text : "";
}

// Puts data on the request: a copy of the text, with its size and length.
void SetData(HTTP_REQ_CONTEXT* r, const char* text, int length)
{
    const size_t n = std::strlen(text);
    // The old data goes first, so text must not point into it.
    ZK_FREE(r->m_pData);
    r->m_pData = static_cast<char*>(ZK_ALLOC(n + 1));
    std::memcpy(r->m_pData, text, n);
    // The size covers the whole block, while the length is whatever the caller means by it: for a
    // login it is the user name alone.
    r->m_dataSize = static_cast<int>(n + 1);
    r->m_dataLength = length;
}

// The bytes [from, from + length) of the data as a terminated text, never
// reading outside the data block or beyond its first zero.
void DataText(const HTTP_REQ_CONTEXT* r, int from, int length, char* out)
{
    out[0] = '\0';
    if (r->m_pData == nullptr || from < 0 || from >= r->m_dataSize || length <= 0) return;
    size_t n = 0;
    // The smaller of what the block still holds and what was asked for, so a caller may pass a
    // length that is too large. The loop also stops at DIALOG_TEXT_SIZE - 1, which means out must
    // have room for DIALOG_TEXT_SIZE bytes.
    const size_t limit = static_cast<size_t>(r->m_dataSize - from) < static_cast<size_t>(length)
                             ? static_cast<size_t>(r->m_dataSize - from)
                             : static_cast<size_t>(length);
    while (n < limit && n < size_t(DIALOG_TEXT_SIZE - 1) && r->m_pData[from + n] != '\0')
        ++n;
    std::memcpy(out, r->m_pData + from, n);
    out[n] = '\0';
}

int Dialog_Result(HTTP_REQ_CONTEXT* request, void*, int* mapIndex)
{
    auto* d = static_cast<DIALOG_REQ_CONTEXT*>(request);
    auto result = std::make_unique<DialogResult>();
    // The pairs point into the result's own text buffers, so the result has to live until the map
    // has been made.
    Dialog_BuildResult(d, result.get());
    const int map = DsMap_FromPairs(result->count, result->pairs);
    if (mapIndex != nullptr) *mapIndex = map;
    // Comes after the result is built, as it moves the shared state on to the next request. The
    // request itself stays alive here.
    DialogQueue_Remove(d);
    return DIALOG_ASYNC_EVENT;
}

// The dialog's kind on the window layer.
host::AsyncDialogKind HostKind(int kind)
{
    switch (kind)
    {
        case DIALOG_QUESTION:
            return host::AsyncDialogKind::Question;
        case DIALOG_MESSAGE:
            return host::AsyncDialogKind::Message;
        case DIALOG_LOGIN:
            return host::AsyncDialogKind::Login;
        default:
            return host::AsyncDialogKind::Input;
    }
}

// The texts a request's dialog starts with: the input's default, the
// login's user name and password.
void StartTexts(const DIALOG_REQ_CONTEXT* d)
{
    // Emptied for each kind, so a password from an earlier login is not handed to another dialog.
    g_DialogPassword[0] = '\0';
    if (d->m_kind == DIALOG_LOGIN)
    {
        // A login request keeps the user name in its caption and the password in its prompt, as
        // DialogAsync_Login queues them.
        host::CopyTextCut(g_DialogText, sizeof g_DialogText, OrEmpty(d->m_pCaption));
        host::CopyTextCut(g_DialogPassword, sizeof g_DialogPassword, OrEmpty(d->m_pPrompt));
    }
    else
        host::CopyTextCut(g_DialogText, sizeof g_DialogText,
                          d->m_kind == DIALOG_INPUT ? OrEmpty(d->m_pDefault) : "");
}

// Completes the shown request with the player's answer (ok: OK or Yes; the
// entered texts in the shared buffers).
void Dialog_Finish(DIALOG_REQ_CONTEXT* d, bool ok)
{
    const int id = d->m_id;
    switch (d->m_kind)
    {
        case DIALOG_INPUT:
            if (!ok) g_DialogText[0] = '\0';
            if (g_DialogMode == DIALOG_MODE_ASYNC) DialogAsync_Complete(id, ok ? 1 : 0, g_DialogText);
            break;
        case DIALOG_QUESTION:
            // The text doubles as the number the game gets: Dialog_BuildResult reads "1" as value
            // 1 and the empty text as 0.
            std::strcpy(g_DialogText, ok ? "1" : "");
            if (g_DialogMode == DIALOG_MODE_ASYNC) DialogAsync_Complete(id, ok ? 1 : 0, g_DialogText);
            DebugConsole->Output(ok ? "Finished dialog - IDOK\n" : "Finished dialog - IDCANCEL\n");
            break;
        case DIALOG_MESSAGE:
            // A message has no refusal, so ok is ignored and the status is 1 however it was
            // closed.
            std::strcpy(g_DialogText, "OK");
            if (g_DialogMode == DIALOG_MODE_ASYNC) DialogAsync_Complete(id, 1, g_DialogText);
            break;
        case DIALOG_LOGIN:
        {
            if (g_DialogMode != DIALOG_MODE_ASYNC) break;
            if (!ok)
            {
                DialogAsync_CompleteLogin(id, 0, "");
                break;
            }
            // The length, not the '#', marks where the user name ends, so a name may contain '#'
            // itself. User "ann" with password "pw" is passed on as 3 and "ann#pw".
            const size_t userLength = std::strlen(g_DialogText);
            std::string joined = std::string(g_DialogText) + "#" + g_DialogPassword;
            DialogAsync_CompleteLogin(id, static_cast<int>(userLength), joined.c_str());
            break;
        }
        default:
            DialogAsync_Complete(id, 0, "");
            break;
    }
    // Keeps Dialog_Step idle until DialogQueue_ShowNext picks a request again.
    g_DialogMode = 0;
}

// Shows the dialog of the shown request in the modal form and completes it
// with the answer.
void Dialog_Present(DIALOG_REQ_CONTEXT* d)
{
    StartTexts(d);
    bool ok = true;
    switch (d->m_kind)
    {
        case DIALOG_INPUT:
            ok = host::InputDialog(g_DialogCaption, g_DialogPrompt, g_DialogText, sizeof g_DialogText);
            break;
        case DIALOG_QUESTION:
            ok = host::QuestionDialog(g_DialogCaption, g_DialogPrompt);
            break;
        case DIALOG_MESSAGE:
            host::AcknowledgeDialog(g_DialogCaption, g_DialogPrompt);
            break;
        case DIALOG_LOGIN:
            ok = host::LoginDialog(g_DialogCaption, g_DialogText, sizeof g_DialogText, g_DialogPassword,
                                   sizeof g_DialogPassword);
            break;
        default:
            ok = false;
            break;
    }
    Dialog_Finish(d, ok);
}

// The per-step callback of the shown request: its dialog is opened by a
// process of its own while the game plays on, and looked at each step until
// it is answered. Where it cannot be shown so (headless, a stop request) the
// modal form answers at once.
void Dialog_Step(HTTP_REQ_CONTEXT* request)
{
    // Set while the modal form is up, so that a step made from inside it returns at once and does
    // not open a second dialog.
    static bool presenting = false;
    auto* d = static_cast<DIALOG_REQ_CONTEXT*>(request);
    if (presenting || d->m_id != g_DialogShownId || d->m_status == 7 || g_DialogMode != DIALOG_MODE_ASYNC)
        return;
    if (g_DialogOpen)
    {
        host::DialogAnswer answer;
        if (!host::AsyncDialog_Answered(&answer))
        {
            // No answer yet and still on the screen: look again at the next step.
            if (host::AsyncDialog_IsOpen()) return;
            // Taken down unanswered (a stop): asked again, answering at once.
            g_DialogOpen = false;
        }
        else
        {
            // Cleared before the request is completed, so that DialogAsync_CloseShown will not try
            // to close a dialog that has already been answered.
            g_DialogOpen = false;
            host::CopyTextCut(g_DialogText, sizeof g_DialogText, answer.text.c_str());
            host::CopyTextCut(g_DialogPassword, sizeof g_DialogPassword, answer.password.c_str());
            Dialog_Finish(d, answer.ok);
            return;
        }
    }
    // Fills the buffers from the request each time the dialog is opened, so one that was taken
    // down and is asked again starts from its first texts.
    StartTexts(d);
    // One size serves for both texts, as the two buffers are equally large.
    if (host::AsyncDialog_Open(HostKind(d->m_kind), g_DialogCaption, g_DialogPrompt, g_DialogText,
                               g_DialogPassword, sizeof g_DialogText))
    {
        g_DialogOpen = true;
        return;
    }
    presenting = true;
    Dialog_Present(d);
    presenting = false;
}

DIALOG_REQ_CONTEXT* Dialog_Queue(int kind, const char* caption, const char* prompt, const char* defaultText)
{
    // Taken before the new request is linked in. When others are waiting, an older one has its
    // turn and the new request must not disturb it.
    const bool wasEmpty = g_DialogQueue == nullptr;
    auto* d = new DIALOG_REQ_CONTEXT(kind, caption, prompt, defaultText);
    d->m_pQueueNext = g_DialogQueue;
    g_DialogQueue = d;
    if (wasEmpty) DialogQueue_ShowNext();
    return d;
}
} // namespace

DIALOG_REQ_CONTEXT::DIALOG_REQ_CONTEXT(int kind, const char* caption, const char* prompt,
                                       const char* defaultText)
{
    Http_AddRequest(this);
    m_pProcess = Dialog_Result;
    m_pStep = Dialog_Step;
    // The request keeps copies because its dialog may open long after the call that queued it; the
    // destructor frees them.
    m_pCaption = CopyOrNull(caption);
    m_pPrompt = CopyOrNull(prompt);
    m_pDefault = CopyOrNull(defaultText);
    m_kind = kind;
    m_active = true;
}

DIALOG_REQ_CONTEXT::~DIALOG_REQ_CONTEXT()
{
    // A request deleted while still queued leaves the queue (without showing
    // the next: whoever deletes it decides that).
    for (DIALOG_REQ_CONTEXT** p = &g_DialogQueue; *p != nullptr; p = &(*p)->m_pQueueNext)
        if (*p == this)
        {
            *p = m_pQueueNext;
            break;
        }
    // Done before the strings are freed, as the shared caption and prompt may point at them. With
    // the id at -1 no step opens a dialog until DialogQueue_ShowNext runs.
    if (g_DialogShownId == m_id)
    {
        DialogAsync_CloseShown();
        g_DialogShownId = -1;
    }
    ZK_FREE(m_pCaption);
    ZK_FREE(m_pPrompt);
    ZK_FREE(m_pDefault);
}

bool InputQuery_Show(const char* caption, const char* prompt, const char* defaultText, char** result)
{
    Graphics::RestoreWindowed();
    host::CopyTextCut(g_DialogText, sizeof g_DialogText, OrEmpty(defaultText));
    // On a cancel the caller's *result is left as it was.
    if (!host::InputDialog(caption, prompt, g_DialogText, sizeof g_DialogText))
    {
        g_DialogText[0] = '\0';
        return false;
    }
    if (result == nullptr) return true;
    const size_t need = std::strlen(g_DialogText) + 1;
    // A block that is large enough is used again, otherwise it is replaced. *result must therefore
    // be null or a memory-manager block, since its size is asked for and it may be freed.
    if (*result == nullptr || MemoryManager::GetSize(*result) < need)
    {
        ZK_FREE(*result);
        *result = static_cast<char*>(ZK_ALLOC(need));
    }
    std::memcpy(*result, g_DialogText, need);
    return true;
}

bool Question_Show(const char* caption, const char* text)
{
    Graphics::RestoreWindowed();
    return host::QuestionDialog(caption, text);
}

int DialogAsync_Input(const char* caption, const char* prompt, const char* defaultText)
{
    Graphics::RestoreWindowed();
    // Only queues the request: the dialog opens in a later Dialog_Step, and this id comes back as
    // "id" in the event's map.
    return Dialog_Queue(DIALOG_INPUT, caption, prompt, defaultText)->m_id;
}

int DialogAsync_Question(const char* caption, const char* question)
{
    Graphics::RestoreWindowed();
    return Dialog_Queue(DIALOG_QUESTION, caption, question, nullptr)->m_id;
}

int DialogAsync_Message(const char* caption, const char* message)
{
    Graphics::RestoreWindowed();
    return Dialog_Queue(DIALOG_MESSAGE, caption, message, nullptr)->m_id;
}

int DialogAsync_Login(const char* user, const char* password)
{
    Graphics::RestoreWindowed();
    // User name and password travel in the caption and prompt fields; DialogQueue_ShowNext gives
    // the dialog a fixed caption instead.
    return Dialog_Queue(DIALOG_LOGIN, user, password, nullptr)->m_id;
}

void DialogAsync_Complete(int id, int status, const char* text)
{
    HTTP_REQ_CONTEXT* r = Http_FindRequest(id);
    // The request may be gone by the time its answer comes; the answer is then dropped.
    if (r == nullptr) return;
    const char* t = OrEmpty(text);
    r->m_httpStatus = status;
    SetData(r, t, static_cast<int>(std::strlen(t) + 1));
    // Set last, once status and data are in place. Dialog_Step leaves a request with this value
    // alone, so it is not asked twice.
    r->m_status = 7;
}

void DialogAsync_CompleteLogin(int id, int userLength, const char* text)
{
    HTTP_REQ_CONTEXT* r = Http_FindRequest(id);
    if (r == nullptr) return;
    const char* t = OrEmpty(text);
    // The user name cannot be longer than the text it starts.
    const int length = static_cast<int>(std::strlen(t));
    // Held between 0 and the text's length, which keeps the write at m_pData[n] below inside the
    // block of length + 1 bytes.
    const int n = userLength < 0 ? 0 : (userLength > length ? length : userLength);
    r->m_httpStatus = n;
    SetData(r, t, n);
    if (n != 0)
    {
        // Splits the text in place by overwriting the character after the user name: "ann#pw" with
        // n = 3 becomes "ann", a zero, then "pw", and the status is 4. With n = 0 nothing is split
        // and the status stays 0, as for a cancel.
        r->m_pData[n] = '\0';
        r->m_httpStatus = n + 1;
    }
    r->m_status = 7;
}

void DialogQueue_ShowNext()
{
    DIALOG_REQ_CONTEXT* oldest = g_DialogQueue;
    // An empty queue changes nothing, so callers clear the shown id themselves.
    if (oldest == nullptr) return;
    while (oldest->m_pQueueNext != nullptr)
        oldest = oldest->m_pQueueNext;
    if (oldest->m_kind == DIALOG_LOGIN)
    {
        // The request's own caption holds the user name here, so it must not serve as the title.
        g_DialogCaption = "Login";
        g_DialogPrompt = nullptr;
    }
    else
    {
        g_DialogCaption = OrEmpty(oldest->m_pCaption);
        g_DialogPrompt = OrEmpty(oldest->m_pPrompt);
    }
    g_DialogShownId = oldest->m_id;
    // Lets Dialog_Step act on the request; the dialog itself opens there, not here.
    g_DialogMode = DIALOG_MODE_ASYNC;
}

void DialogQueue_Remove(DIALOG_REQ_CONTEXT* request)
{
    if (request == nullptr) return;
    for (DIALOG_REQ_CONTEXT** p = &g_DialogQueue; *p != nullptr; p = &(*p)->m_pQueueNext)
        if ((*p)->m_id == request->m_id)
        {
            *p = (*p)->m_pQueueNext;
            break;
        }
    request->m_pQueueNext = nullptr;
    // Cleared before the next is chosen, because DialogQueue_ShowNext leaves the id alone when the
    // queue is empty. Had another request been removed, the same oldest one is simply chosen
    // again.
    if (g_DialogShownId == request->m_id) g_DialogShownId = -1;
    DialogQueue_ShowNext();
}

int DialogQueue_ShownId()
{
    return g_DialogShownId;
}

void DialogQueue_Reset()
{
    for (DIALOG_REQ_CONTEXT* d = g_DialogQueue; d != nullptr;)
    {
        // Read before the link is cut. The requests are only unlinked, not deleted.
        DIALOG_REQ_CONTEXT* next = d->m_pQueueNext;
        d->m_pQueueNext = nullptr;
        d = next;
    }
    g_DialogQueue = nullptr;
    DialogAsync_CloseShown();
    g_DialogShownId = -1;
    g_DialogMode = 0;
}

void DialogAsync_CloseShown()
{
    if (!g_DialogOpen) return;
    host::AsyncDialog_Close();
    // The shown id stays, so unless the caller clears it as well, the next Dialog_Step opens the
    // dialog again.
    g_DialogOpen = false;
}

// Each pair holds a name, a number and a text, with a null text for a plain number. The texts
// point into out itself, so the pairs are good only while out stays where it is.
void Dialog_BuildResult(const DIALOG_REQ_CONTEXT* request, DialogResult* out)
{
    out->count = 0;
    out->result[0] = out->user[0] = out->password[0] = '\0';
    if (request == nullptr) return;
    const double id = request->m_id;
    const double status = request->m_httpStatus;
    switch (request->m_kind)
    {
        case DIALOG_INPUT:
        case DIALOG_QUESTION:
            DataText(request, 0, request->m_dataLength, out->result);
            out->pairs[0] = {"id", id, nullptr};
            out->pairs[1] = {"result", 0.0, out->result};
            // Leading digits count and the rest is ignored: "12.5kg" gives 12.5, and a text that
            // is no number gives 0.
            out->pairs[2] = {"value", std::atof(out->result), nullptr};
            out->pairs[3] = {"status", status, nullptr};
            out->count = 4;
            break;
        case DIALOG_LOGIN:
            // The data length is the user name's. For "ann" and "pw" it is 3 in a block of 7, so
            // the password is read from byte 4 and at most 3 bytes are looked at.
            DataText(request, 0, request->m_dataLength, out->user);
            // The password follows the zero after the user name; a cancelled
            // login's data has nothing after its user name.
            DataText(request, request->m_dataLength + 1, request->m_dataSize, out->password);
            out->pairs[0] = {"id", id, nullptr};
            out->pairs[1] = {"username", 0.0, out->user};
            out->pairs[2] = {"password", 0.0, out->password};
            out->pairs[3] = {"status", status, nullptr};
            out->count = 4;
            break;
        default:
            // The "OK" stored for a message is not passed on; the game gets the id and status
            // only.
            out->pairs[0] = {"id", id, nullptr};
            out->pairs[1] = {"status", status, nullptr};
            out->count = 2;
            break;
    }
}

void Dialog_KeepInSight()
{
    // Nothing to raise when no request has its turn.
    if (g_DialogShownId < 0) return;
    host::X11_RaiseOwned(static_cast<SDL_Window*>(host::GameWindow_Handle()));
}
