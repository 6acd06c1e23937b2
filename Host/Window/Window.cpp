/*
 * Turns SDL events into window messages and answers for keyboard and clipboard state. Events_Poll
 * hands out one message per call: first what waits in a small ring, then the next SDL event, which
 * Translate may turn into none, one or several messages. Posted keys enter that same ring, while a
 * posted quit goes through SDL's own queue. All state is kept in file-level variables without a
 * lock, so calls must not overlap.
 */
#include "Host/Window/Window.h"
#include "Host/Window/ListPanel.h"

#include <SDL.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace host
{
namespace
{
// True while we hold our one reference on SDL's event subsystem, so repeated Events_Init calls
// take no second one and a single Events_Shutdown releases it.
bool g_eventsUp = false;
// Messages made from one SDL event that are still to be handed out.
constexpr int kQueueSize = 64;
// A ring: the head is the oldest message and new ones go to (head + count) % 64, so with head 62
// and count 3 the next slot is 1.
WindowMessage g_queue[kQueueSize];
int g_queueHead = 0, g_queueCount = 0;
} // namespace

bool Events_Init()
{
    if (g_eventsUp) return true;
    if (SDL_InitSubSystem(SDL_INIT_EVENTS) != 0) return false;
    g_eventsUp = true;
    return true;
}

void Events_Shutdown()
{
    // Done even when events are not up, because Keyboard_PostKey queues without them.
    g_queueHead = g_queueCount = 0;
    if (!g_eventsUp) return;
    SDL_QuitSubSystem(SDL_INIT_EVENTS);
    g_eventsUp = false;
}

namespace
{

void Queue(const WindowMessage& m)
{
    if (g_queueCount == kQueueSize) return; // one event gives at most 33 messages
    g_queue[(g_queueHead + g_queueCount) % kQueueSize] = m;
    ++g_queueCount;
}

// Typed text as UTF-16 code units, one message each. Malformed bytes are skipped.
void QueueText(const char* text)
{
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
    while (*p)
    {
        uint32_t c = *p;
        int extra = c < 0x80             ? 0
                    : (c & 0xE0) == 0xC0 ? 1
                    : (c & 0xF0) == 0xE0 ? 2
                    : (c & 0xF8) == 0xF0 ? 3
                                         : -1;
        ++p;
        if (extra < 0) continue;
        // Keeps the payload bits of the lead byte: for 0xE2, extra is 2 and the mask 0x3F >> 2 is
        // 0x0F, leaving 2.
        if (extra > 0) c &= 0x3F >> extra;
        bool bad = false;
        for (int i = 0; i < extra; ++i)
        {
            // The terminating zero fails this test too, so a cut sequence never reads past the
            // end. p stays on the offending byte, which is then tried as a new lead byte.
            if ((*p & 0xC0) != 0x80)
            {
                bad = true;
                break;
            }
            c = (c << 6) | (*p++ & 0x3F);
        }
        if (bad || c > 0x10FFFF) continue;
        WindowMessage m;
        m.kind = MessageKind::Char;
        if (c >= 0x10000)
        {
            // Split into a surrogate pair, high half first: 0x1F600 becomes 0xF600, giving 0xD83D
            // and then 0xDE00.
            c -= 0x10000;
            m.unit = static_cast<uint16_t>(0xD800 + (c >> 10));
            Queue(m);
            m.unit = static_cast<uint16_t>(0xDC00 + (c & 0x3FF));
        }
        else
            m.unit = static_cast<uint16_t>(c);
        Queue(m);
    }
}

// The character a key types besides any text: the control characters that
// text input never carries (Backspace, Tab, Enter, Escape, Ctrl+letter).
uint16_t ControlCharacter(const SDL_Keysym& k)
{
    switch (k.sym)
    {
        case SDLK_BACKSPACE:
            return 8;
        case SDLK_TAB:
            return 9;
        case SDLK_RETURN:
        case SDLK_KP_ENTER:
            return 13;
        case SDLK_ESCAPE:
            return 27;
        default:
            break;
    }
    // Ctrl+C gives 3. Ctrl together with Alt is left out because Windows reports AltGr that way,
    // and AltGr types ordinary text.
    if ((k.mod & KMOD_CTRL) && !(k.mod & KMOD_ALT) && k.sym >= SDLK_a && k.sym <= SDLK_z)
        return static_cast<uint16_t>(k.sym - SDLK_a + 1);
    return 0;
}

void TranslateKey(const SDL_KeyboardEvent& e)
{
    WindowMessage m;
    m.kind = e.type == SDL_KEYDOWN ? MessageKind::KeyDown : MessageKind::KeyUp;
    m.key = VirtualKeyFromSDL(e.keysym.scancode, e.keysym.sym);
    // A key without a virtual key code is dropped whole, its control character included.
    if (m.key == 0) return;
    SDL_Scancode sc = e.keysym.scancode;
    m.right = sc == SDL_SCANCODE_RSHIFT || sc == SDL_SCANCODE_RCTRL || sc == SDL_SCANCODE_RALT;
    m.repeat = e.repeat != 0;
    m.alt = (e.keysym.mod & KMOD_ALT) != 0;
    Queue(m);
    // The character follows its key message in the ring, and a repeated key press sends it again.
    if (e.type == SDL_KEYDOWN)
        if (uint16_t c = ControlCharacter(e.keysym))
        {
            WindowMessage ch;
            ch.kind = MessageKind::Char;
            ch.unit = c;
            Queue(ch);
        }
}

// Returns 0 for buttons that have no message, such as the side buttons; Translate drops those
// events.
int ButtonOf(uint8_t sdlButton)
{
    switch (sdlButton)
    {
        case SDL_BUTTON_LEFT:
            return 1;
        case SDL_BUTTON_RIGHT:
            return 2;
        case SDL_BUTTON_MIDDLE:
            return 3;
        default:
            return 0;
    }
}

void Translate(const SDL_Event& e)
{
    WindowMessage m;
    switch (e.type)
    {
        case SDL_WINDOWEVENT:
            switch (e.window.event)
            {
                case SDL_WINDOWEVENT_CLOSE:
                    m.kind = MessageKind::Close;
                    break;
                case SDL_WINDOWEVENT_SHOWN: // as the first size message of a window being shown
                case SDL_WINDOWEVENT_RESIZED:
                case SDL_WINDOWEVENT_MAXIMIZED:
                case SDL_WINDOWEVENT_MINIMIZED:
                case SDL_WINDOWEVENT_RESTORED:
                {
                    m.kind = MessageKind::Size;
                    SDL_Window* w = SDL_GetWindowFromID(e.window.windowID);
                    uint32_t flags = w ? SDL_GetWindowFlags(w) : 0;
                    // Minimized is judged by the event alone, but maximized also by the window's
                    // flags, so a window that is shown or resized while maximized still reports
                    // kSizeMaximized.
                    m.sizeType =
                        e.window.event == SDL_WINDOWEVENT_MINIMIZED ? kSizeMinimized
                        : (e.window.event == SDL_WINDOWEVENT_MAXIMIZED || (flags & SDL_WINDOW_MAXIMIZED))
                            ? kSizeMaximized
                            : kSizeRestored;
                    if (w) SDL_GetWindowSize(w, &m.width, &m.height);
                    break;
                }
                case SDL_WINDOWEVENT_FOCUS_GAINED:
                    m.kind = MessageKind::FocusGained;
                    break;
                case SDL_WINDOWEVENT_FOCUS_LOST:
                    m.kind = MessageKind::FocusLost;
                    break;
                default:
                    break;
            }
            break;
        case SDL_KEYDOWN:
        case SDL_KEYUP:
            TranslateKey(e.key);
            return;
        case SDL_TEXTINPUT:
            QueueText(e.text.text);
            return;
        case SDL_MOUSEMOTION:
            m.kind = MessageKind::MouseMove;
            m.x = e.motion.x;
            m.y = e.motion.y;
            break;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP:
            m.button = ButtonOf(e.button.button);
            if (m.button == 0) return;
            m.kind = e.type == SDL_MOUSEBUTTONDOWN ? MessageKind::MouseDown : MessageKind::MouseUp;
            m.x = e.button.x;
            m.y = e.button.y;
            break;
        case SDL_MOUSEWHEEL:
        {
            int y = e.wheel.y;
            // SDL negates the wheel values under flipped scrolling; this undoes it.
            if (e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED) y = -y;
            m.kind = MessageKind::MouseWheel;
            // One notch counts 120, so y = -2 gives -240.
            m.delta = y * 120;
            break;
        }
        case SDL_JOYDEVICEADDED:
        case SDL_JOYDEVICEREMOVED:
        case SDL_CONTROLLERDEVICEADDED:
        case SDL_CONTROLLERDEVICEREMOVED:
            m.kind = MessageKind::DeviceChange;
            break;
        default:
            break;
    }
    if (m.kind != MessageKind::None) Queue(m);
}

// With a null out the message is still removed, which lets Events_Poll be called without a
// receiver.
bool Dequeue(WindowMessage* out)
{
    if (g_queueCount == 0) return false;
    if (out) *out = g_queue[g_queueHead];
    g_queueHead = (g_queueHead + 1) % kQueueSize;
    --g_queueCount;
    return true;
}
} // namespace

// EventKind::Other does not promise a message: an event that translates to nothing, or that a
// panel took, leaves the message cleared. Only EventKind::None means that nothing was waiting.
EventKind Events_Poll(WindowMessage* message)
{
    if (message) *message = WindowMessage{};
    // The ring is emptied before SDL is asked again, so the messages of one event stay together
    // and in order.
    if (Dequeue(message)) return EventKind::Other;
    if (!g_eventsUp) return EventKind::None;
    SDL_Event e;
    // SDL_PollEvent stops at the end of what its last pump saw; events pushed
    // since (a quit posted while handling a message) are taken as well.
    if (!SDL_PollEvent(&e) && SDL_PeepEvents(&e, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) <= 0)
    {
        // Asked only when no event waits. If the desktop changed, GameWindow_Placed is not called
        // until a later poll.
        MessageKind kind = GameWindow_DesktopChanged() ? MessageKind::DisplayChange
                           : GameWindow_Placed()       ? MessageKind::Placed
                                                       : MessageKind::None;
        if (kind == MessageKind::None) return EventKind::None;
        if (message) message->kind = kind;
        return EventKind::Other;
    }
    if (e.type == SDL_QUIT) return EventKind::Quit;
    // Events of our own small windows (the debug window) go to them, not to the game.
    if (Panels_TakeEvent(&e)) return EventKind::Other;
    Translate(e);
    Dequeue(message);
    return EventKind::Other;
}

// The quit queues behind the events SDL already holds, so those are handled before Events_Poll
// returns EventKind::Quit.
void Events_PostQuit()
{
    if (!g_eventsUp) return;
    SDL_Event e{};
    e.type = SDL_QUIT;
    SDL_PushEvent(&e);
}

// Removes all quits waiting in SDL's queue; other events and the ring are untouched.
void Events_DropQuits()
{
    if (g_eventsUp) SDL_FlushEvent(SDL_QUIT);
}

namespace
{
bool g_syntheticDown[256] = {};
bool g_syntheticNumLock = false;
// Our own clipboard where SDL's is not there, and the last text we gave SDL's
// (SDL does not count an empty text as text).
std::string g_localClipboard;
// Tells an empty text that was set from no text at all.
bool g_localClipboardSet = false;
std::string g_lastSetText;
bool g_lastSetValid = false;

bool VideoUp()
{
    return SDL_WasInit(SDL_INIT_VIDEO) != 0;
}

// Searches through the same mapping TranslateKey uses, as it exists only from scancode to virtual
// key. The keycode comes from the current keyboard layout, so the result can change with it.
SDL_Scancode ScancodeOf(int virtualKey)
{
    for (int sc = SDL_SCANCODE_A; sc < SDL_NUM_SCANCODES; ++sc)
    {
        SDL_Keycode sym = SDL_GetKeyFromScancode(static_cast<SDL_Scancode>(sc));
        if (VirtualKeyFromSDL(sc, sym) == virtualKey) return static_cast<SDL_Scancode>(sc);
    }
    return SDL_SCANCODE_UNKNOWN;
}
} // namespace

void Keyboard_PostKey(int virtualKey, bool down)
{
    if (virtualKey < 0 || virtualKey > 255) return;
    // Flips only when the key goes from up to down, so a repeated press does not flip it back. It
    // must run before the new state is stored.
    if (down && virtualKey == 0x90 && !g_syntheticDown[virtualKey]) g_syntheticNumLock = !g_syntheticNumLock;
    g_syntheticDown[virtualKey] = down;
    WindowMessage m;
    m.kind = down ? MessageKind::KeyDown : MessageKind::KeyUp;
    m.key = virtualKey;
    Queue(m);
}

bool Keyboard_AsyncState(int virtualKey)
{
    if (virtualKey < 0 || virtualKey > 255) return false;
    if (g_syntheticDown[virtualKey]) return true;
    if (!g_eventsUp) return false;
    // Brings SDL's key state up to date; the events gathered stay queued for Events_Poll.
    SDL_PumpEvents();
    SDL_Scancode sc = ScancodeOf(virtualKey);
    if (sc == SDL_SCANCODE_UNKNOWN) return false;
    int count = 0;
    const uint8_t* state = SDL_GetKeyboardState(&count);
    return state != nullptr && sc < count && state[sc] != 0;
}

bool Keyboard_NumLockOn()
{
    // Posted presses invert the real lock: real on and one posted press gives off, a second gives
    // on again.
    bool on = ((SDL_GetModState() & KMOD_NUM) != 0) != g_syntheticNumLock;
    return on && !g_syntheticDown[0x90];
}

bool Clipboard_HasText()
{
    if (!VideoUp()) return g_localClipboardSet;
    if (SDL_HasClipboardText()) return true;
    // SDL calls an empty clipboard text no text; ours is still there when the
    // clipboard holds what we put on it.
    if (!g_lastSetValid || !g_lastSetText.empty()) return false;
    char* now = SDL_GetClipboardText();
    bool ours = now != nullptr && now[0] == '\0';
    SDL_free(now);
    return ours;
}

// The result is null without text; otherwise it is a strdup copy that the caller releases with
// free. SDL's own buffer needs SDL_free, hence the second copy.
char* Clipboard_GetText()
{
    if (!VideoUp()) return g_localClipboardSet ? strdup(g_localClipboard.c_str()) : nullptr;
    if (!Clipboard_HasText()) return nullptr;
    char* text = SDL_GetClipboardText();
    if (text == nullptr) return nullptr;
    char* copy = strdup(text);
    SDL_free(text);
    return copy;
}

bool Clipboard_SetText(const char* utf8)
{
    // Null is stored as an empty text, which Clipboard_HasText still counts as text.
    const char* text = utf8 != nullptr ? utf8 : "";
    if (!VideoUp())
    {
        g_localClipboard = text;
        g_localClipboardSet = true;
        return true;
    }
    // On failure the remembered text stays as it was, since the clipboard did not take the new
    // one.
    if (SDL_SetClipboardText(text) != 0) return false;
    g_lastSetText = text;
    g_lastSetValid = true;
    return true;
}
} // namespace host
