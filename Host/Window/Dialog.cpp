#include "Host/Window/Dialog.h"

#include "Host/Font/Font.h"
#include "Host/Window/MessageBox.h"
#include "Host/Window/TextPaint.h"
#include "Host/Window/Window.h"
#include "Host/Window/X11.h"

#include <SDL.h>

#include <cstdio>
#include <cstring>
#include <vector>

namespace host
{
namespace
{
// Length of the UTF-8 character that starts with byte c (1 for a stray byte).
size_t CharLength(unsigned char c)
{
    if (c >= 0xF0 && c < 0xF8) return 4;
    if (c >= 0xE0) return c < 0xF0 ? 3 : 1;
    if (c >= 0xC0) return 2;
    return 1;
}

// The longest prefix of at most `limit` bytes that ends on a character boundary.
size_t CutLength(const char* text, size_t limit)
{
    size_t at = 0;
    while (text[at] != '\0')
    {
        size_t n = CharLength(static_cast<unsigned char>(text[at]));
        size_t have = 0;
        while (have < n && text[at + have] != '\0')
            ++have;
        if (have < n || at + n > limit) break;
        at += n;
    }
    return at;
}

void Log(const char* caption, const char* text)
{
    if (caption != nullptr && *caption)
        std::fprintf(stderr, "%s: %s\n", caption, text != nullptr ? text : "");
    else
        std::fprintf(stderr, "%s\n", text != nullptr ? text : "");
    std::fflush(stderr);
}

// A window of its own with labels, edit fields and two buttons, drawn with
// the software renderer so it never touches the game's graphics context.
class FormWindow
{
  public:
    struct Field
    {
        TextField* field;
        bool masked;
        SDL_Rect box;
    };
    struct Label
    {
        std::string text;
        int x, y;
    };

    bool Open(const char* caption, int width, int height)
    {
        if (!SDL_WasInit(SDL_INIT_VIDEO))
        {
            if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return false;
            m_startedVideo = true;
        }
        // Over the game window, on its monitor, and owned by it, so that a
        // window manager keeps it above the game.
        const unsigned long owner = DialogOwnerWindow();
        int x = SDL_WINDOWPOS_CENTERED, y = SDL_WINDOWPOS_CENTERED;
        X11_DialogPlace(nullptr, owner, width, height, &x, &y);
        m_window = SDL_CreateWindow(caption != nullptr ? caption : "", x, y, width, height,
                                    SDL_WINDOW_ALWAYS_ON_TOP | SDL_WINDOW_HIDDEN);
        if (m_window == nullptr) return false;
        m_renderer = SDL_CreateRenderer(m_window, -1, SDL_RENDERER_SOFTWARE);
        if (m_renderer == nullptr) return false;
        // (The renderer may have made the window anew.)
        X11_SetOwner(m_window, owner);
        // A display lost as it is shown stops the game, and the dialog
        // answers Cancel (Run).
        X11_ShowWindow(m_window);
        m_font = CreateFont(-14, 400, false, false, false, "Sans");
        m_painter = new TextPainter(m_renderer, m_font);
        m_width = width;
        m_height = height;
        m_ok = {width - 190, height - 40, 80, 28};
        m_cancel = {width - 100, height - 40, 80, 28};
        SDL_StartTextInput();
        return true;
    }

    ~FormWindow()
    {
        SDL_StopTextInput();
        delete m_painter;
        if (m_font != nullptr) DeleteFont(m_font);
        // A window whose display went away is left as it is: the window
        // system would wait for its answer for ever.
        if (Display_Lost()) return;
        if (m_renderer != nullptr) SDL_DestroyRenderer(m_renderer);
        if (m_window != nullptr) SDL_DestroyWindow(m_window);
        if (m_startedVideo) SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }

    std::vector<Label> labels;
    std::vector<Field> fields;

    // Runs until OK (true) or Cancel, closing or quitting (false). A quit
    // message, a close request of the game's window or a termination signal
    // cancels within a few milliseconds; other windows' close requests stay
    // for the game's pump.
    bool Run()
    {
        const uint32_t id = SDL_GetWindowID(m_window);
        SDL_Window* gameWindow = static_cast<SDL_Window*>(GameWindow_Handle());
        const uint32_t game = gameWindow != nullptr ? SDL_GetWindowID(gameWindow) : 0;
        std::vector<SDL_Event> requeue; // quit requests, for the game's pump
        PlayerWait wait;
        int result = -1;
        bool drawn = false, quit = false;
        while (result < 0)
        {
            if (StopRequested())
            {
                result = 0;
                break;
            }
            if (!drawn) Draw();
            drawn = true;
            SDL_Event e;
            if (!SDL_WaitEventTimeout(&e, 10)) continue;
            drawn = false;
            switch (e.type)
            {
                case SDL_QUIT:
                    requeue.push_back(e);
                    result = 0;
                    quit = true;
                    break;
                case SDL_WINDOWEVENT:
                    if (e.window.event != SDL_WINDOWEVENT_CLOSE) break;
                    if (e.window.windowID != id) requeue.push_back(e);
                    if (e.window.windowID == id || e.window.windowID == game) result = 0;
                    quit = quit || e.window.windowID == game;
                    break;
                case SDL_KEYDOWN:
                    if (e.key.windowID != id) break;
                    if (e.key.keysym.sym == SDLK_RETURN || e.key.keysym.sym == SDLK_KP_ENTER)
                        result = 1;
                    else if (e.key.keysym.sym == SDLK_ESCAPE)
                        result = 0;
                    else if (e.key.keysym.sym == SDLK_BACKSPACE && !fields.empty())
                        fields[m_focus].field->Backspace();
                    else if (e.key.keysym.sym == SDLK_TAB && !fields.empty())
                        m_focus = (m_focus + 1) % fields.size();
                    break;
                case SDL_TEXTINPUT:
                    if (e.text.windowID == id && !fields.empty()) fields[m_focus].field->Insert(e.text.text);
                    break;
                case SDL_MOUSEBUTTONDOWN:
                {
                    if (e.button.windowID != id) break;
                    SDL_Point p{e.button.x, e.button.y};
                    if (SDL_PointInRect(&p, &m_ok)) result = 1;
                    if (SDL_PointInRect(&p, &m_cancel)) result = 0;
                    for (size_t i = 0; i < fields.size(); ++i)
                        if (SDL_PointInRect(&p, &fields[i].box)) m_focus = i;
                    break;
                }
                default:
                    break;
            }
        }
        // Quitting answers Cancel; the request stays queued for the game's pump.
        for (SDL_Event& q : requeue)
            SDL_PushEvent(&q);
        if (quit) QuitAnswered();
        return result == 1;
    }

  private:
    void Text(const std::string& s, int x, int y)
    {
        if (m_painter != nullptr) m_painter->Draw(s, x, y, 0x000000);
    }

    void Box(const SDL_Rect& r, bool focused)
    {
        SDL_SetRenderDrawColor(m_renderer, 255, 255, 255, 255);
        SDL_RenderFillRect(m_renderer, &r);
        SDL_SetRenderDrawColor(m_renderer, focused ? 0 : 120, focused ? 90 : 120, focused ? 200 : 120, 255);
        SDL_RenderDrawRect(m_renderer, &r);
    }

    void Draw()
    {
        SDL_SetRenderDrawColor(m_renderer, 240, 240, 240, 255);
        SDL_RenderClear(m_renderer);
        for (const Label& l : labels)
            Text(l.text, l.x, l.y);
        for (size_t i = 0; i < fields.size(); ++i)
        {
            Box(fields[i].box, i == m_focus);
            std::string shown = fields[i].field->Text();
            if (fields[i].masked) shown.assign(shown.size(), '*');
            Text(shown + (i == m_focus ? "|" : ""), fields[i].box.x + 4, fields[i].box.y + 4);
        }
        Box(m_ok, false);
        Text("OK", m_ok.x + 28, m_ok.y + 5);
        Box(m_cancel, false);
        Text("Cancel", m_cancel.x + 16, m_cancel.y + 5);
        SDL_RenderPresent(m_renderer);
    }

    SDL_Window* m_window = nullptr;
    SDL_Renderer* m_renderer = nullptr;
    FontHandle* m_font = nullptr;
    TextPainter* m_painter = nullptr;
    bool m_startedVideo = false;
    int m_width = 0, m_height = 0;
    size_t m_focus = 0;
    SDL_Rect m_ok{}, m_cancel{};
};

// The prompt's lines, split after carriage returns and line feeds.
std::vector<std::string> Lines(const char* text)
{
    std::vector<std::string> lines(1);
    for (const char* p = text != nullptr ? text : ""; *p; ++p)
    {
        if (*p == '\r' || *p == '\n')
        {
            if (*p == '\r' && p[1] == '\n') ++p;
            lines.emplace_back();
        }
        else
            lines.back().push_back(*p);
    }
    return lines;
}
} // namespace

void CopyTextCut(char* out, size_t capacity, const char* text)
{
    if (out == nullptr || capacity == 0) return;
    const size_t n = text != nullptr ? CutLength(text, capacity - 1) : 0;
    if (n > 0) std::memcpy(out, text, n);
    out[n] = '\0';
}

void TextField::Set(const char* utf8)
{
    m_text.clear();
    Insert(utf8);
}

void TextField::Insert(const char* utf8)
{
    if (utf8 == nullptr || m_capacity == 0) return;
    const size_t room = m_capacity - 1 > m_text.size() ? m_capacity - 1 - m_text.size() : 0;
    m_text.append(utf8, CutLength(utf8, room));
}

void TextField::Backspace()
{
    if (m_text.empty()) return;
    size_t at = m_text.size() - 1;
    while (at > 0 && (static_cast<unsigned char>(m_text[at]) & 0xC0) == 0x80)
        --at;
    m_text.erase(at);
}

bool InputDialog(const char* caption, const char* prompt, char* text, size_t capacity)
{
    if (text == nullptr || capacity == 0) return false;
    // A stop request that came first answers as Cancel, headless too.
    if (StopRequested()) return false;
    if (!HasDisplay())
    {
        Log(caption, prompt);
        return true;
    }
    TextField field(capacity);
    field.Set(text);
    const std::vector<std::string> lines = Lines(prompt);
    const int height = 110 + 20 * static_cast<int>(lines.size());
    FormWindow w;
    if (!w.Open(caption, 460, height))
    {
        Log(caption, prompt);
        return true;
    }
    for (size_t i = 0; i < lines.size(); ++i)
        w.labels.push_back({lines[i], 20, 14 + 20 * static_cast<int>(i)});
    w.fields.push_back({&field, false, {20, 20 + 20 * static_cast<int>(lines.size()), 420, 26}});
    if (!w.Run()) return false;
    CopyTextCut(text, capacity, field.Text().c_str());
    return true;
}

bool LoginDialog(const char* caption, char* user, size_t userCapacity, char* password,
                 size_t passwordCapacity)
{
    if (user == nullptr || password == nullptr || userCapacity == 0 || passwordCapacity == 0) return false;
    if (StopRequested()) return false;
    if (!HasDisplay())
    {
        Log(caption, user);
        return true;
    }
    TextField name(userCapacity), secret(passwordCapacity);
    name.Set(user);
    secret.Set(password);
    FormWindow w;
    if (!w.Open(caption, 360, 150))
    {
        Log(caption, user);
        return true;
    }
    w.labels.push_back({"Username", 20, 18});
    w.labels.push_back({"Password", 20, 54});
    w.fields.push_back({&name, false, {110, 14, 230, 26}});
    w.fields.push_back({&secret, true, {110, 50, 230, 26}});
    if (!w.Run()) return false;
    CopyTextCut(user, userCapacity, name.Text().c_str());
    CopyTextCut(password, passwordCapacity, secret.Text().c_str());
    return true;
}

bool QuestionDialog(const char* caption, const char* text)
{
    return MessageBox(caption, text, kMessageBoxYesNo) == kIdYes;
}

void AcknowledgeDialog(const char* caption, const char* text)
{
    if (StopRequested()) return;
    if (!HasDisplay())
    {
        Log(caption, text);
        return;
    }
    SDL_MessageBoxButtonData ok = {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT, kIdOk, "OK"};
    SDL_MessageBoxData data{};
    data.flags = SDL_MESSAGEBOX_INFORMATION;
    data.title = caption != nullptr ? caption : "";
    data.message = text != nullptr ? text : "";
    data.numbuttons = 1;
    data.buttons = &ok;
    // Escape or closing the box (or killing it from outside) answers
    // nothing: it is shown again. A box that cannot be shown at all counts
    // as acknowledged, and so does one a quit request took down.
    for (int tries = 0; tries < 100; ++tries)
    {
        int hit = -1;
        const BoxOutcome outcome = ShowBox(data, &hit);
        if (outcome == BoxOutcome::NotShown) Log(caption, text);
        if (outcome == BoxOutcome::Closed) continue;
        if (outcome != BoxOutcome::Answered || hit == kIdOk) return;
    }
}
} // namespace host
