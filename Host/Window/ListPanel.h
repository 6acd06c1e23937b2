// Small windows of our own beside the game window: a title, a row of text
// buttons, a check box, status texts and a list of one to three columns
// under their headings, drawn with SDL's software renderer. The debug window
// and its child windows are made of these, where there is a display; on the
// offscreen video driver they draw unseen (tests read the pictures back).
//
// A panel never calls its owner while drawing: input becomes events handed
// to the owner's handler from the event pump (Panels_TakeEvent), and the
// owner redraws when it has set new contents or when Dirty says the window
// system lost the picture.
#pragma once
#include <deque>
#include <string>
#include <vector>

struct SDL_Window;
struct SDL_Renderer;

namespace host
{
struct FontHandle;
class TextPainter;

enum class PanelEventKind
{
    Button,   // id: the button's command id
    Check,    // id: the check box's id
    Select,   // row (additive: with Ctrl, for several rows)
    Activate, // row: double-clicked
    Key,      // key: virtual-key code; repeat, ctrl
    Wheel,    // delta: 120 per notch, positive away from the user
    Close,    // the window's close box
};

struct PanelEvent
{
    PanelEventKind kind = PanelEventKind::Button;
    int id = 0;
    int row = -1;
    bool additive = false;
    int key = 0;
    bool repeat = false;
    bool ctrl = false;
    int delta = 0;
};

struct PanelButton
{
    int id;
    std::string text;
};

class ListPanel
{
  public:
    using Handler = void (*)(const PanelEvent& event, void* user);
    // A hidden window with its client area at the rectangle; null when the
    // video system cannot make it.
    static ListPanel* Create(const char* title, int left, int top, int right, int bottom, Handler handler,
                             void* user);
    // Where a panel of this size opens over the game window: centred on it,
    // on its monitor. False (nothing set) without a game window on X.
    static bool PlaceOverGame(int width, int height, int* left, int* top);
    ~ListPanel();
    ListPanel(const ListPanel&) = delete;
    ListPanel& operator=(const ListPanel&) = delete;

    void SetTitle(const std::string& title);
    void Show(bool shown);
    bool Shown() const { return m_shown; }
    // The client area on the screen.
    void GetPlacement(int* left, int* top, int* right, int* bottom) const;
    void SetButtons(const std::vector<PanelButton>& buttons);
    void SetCheck(int id, const std::string& text, bool checked);
    void SetStatus(const std::vector<std::string>& texts);
    void SetColumns(const std::vector<std::string>& headings);
    // The rows of a column, borrowed until the next Redraw returns.
    void SetRows(int column, const std::deque<std::string>* rows);
    // The selected row (-1 none) and, for several, the rows chosen.
    void SetSelection(int row, const std::vector<bool>* chosen = nullptr);
    // Draws the contents set since the last call; the borrowed rows are
    // forgotten afterwards.
    void Redraw();
    bool Dirty() const { return m_dirty; }
    // The last drawn picture as blue, green, red, alpha bytes, rows top first.
    bool ReadPixels(std::vector<unsigned char>* bgra, int* width, int* height) const;

    // Internal: one SDL event of this panel's window.
    void Take(const void* sdlEvent);
    unsigned WindowId() const;

  private:
    ListPanel() = default;
    void Layout();
    int RowsInView() const;
    void Emit(const PanelEvent& e);

    SDL_Window* m_window = nullptr;
    SDL_Renderer* m_renderer = nullptr;
    FontHandle* m_font = nullptr;
    TextPainter* m_painter = nullptr;
    Handler m_handler = nullptr;
    void* m_user = nullptr;
    bool m_shown = false;
    bool m_dirty = true;

    std::vector<PanelButton> m_buttons;
    std::vector<int> m_buttonX, m_buttonY, m_buttonW; // laid out
    int m_checkId = 0;
    std::string m_checkText;
    bool m_checked = false;
    int m_checkY = -1;
    std::vector<std::string> m_status;
    std::vector<std::string> m_headings;
    const std::deque<std::string>* m_rows[3] = {};
    size_t m_rowCount = 0;
    int m_selected = -1;
    std::vector<bool> m_chosen;
    int m_first = 0; // first row in view
    int m_listTop = 0, m_rowHeight = 18, m_width = 0, m_height = 0;
};

// Hands an SDL event that belongs to a panel's window to that panel; false
// for events of other windows (the game's).
bool Panels_TakeEvent(const void* sdlEvent);
} // namespace host
