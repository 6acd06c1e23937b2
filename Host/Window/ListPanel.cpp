/*
 * Draws small list windows with SDL and turns their input into PanelEvents for an owner. Create
 * enters each finished panel in g_panels; Panels_TakeEvent finds the panel by window id and passes
 * the event to Take, which pages the list itself or reports through Emit. The setters mostly store
 * contents, and Redraw lays them out, draws them and drops the borrowed row pointers, so SetRows
 * has to come before each Redraw. Take tests clicks against the positions the last Layout left,
 * and so against the picture last drawn.
 */
#include "Host/Window/ListPanel.h"

#include "Host/Font/Font.h"
#include "Host/Window/TextPaint.h"
#include "Host/Window/Window.h"
#include "Host/Window/X11.h"

#include <SDL.h>

#include <algorithm>
#include <cstdint>

namespace host
{
namespace
{
constexpr int kMargin = 6;
constexpr int kButtonHeight = 24;
constexpr int kScrollWidth = 12;
constexpr uint32_t kInk = 0x000000, kFaint = 0x606060, kPaper = 0xFFFFFF, kFace = 0xF0F0F0,
                   kChosen = 0x3070D0, kLine = 0xA0A0A0;

// Borrowed pointers: Create adds a panel once it is complete, and the destructor takes it out, so
// events find live panels here.
std::vector<ListPanel*> g_panels;

void SetColour(SDL_Renderer* r, uint32_t rgb)
{
    // The colour is packed as 0xRRGGBB: 0x3070D0 gives red 48, green 112, blue 208, drawn opaque.
    SDL_SetRenderDrawColor(r, (rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF, 255);
}

void Fill(SDL_Renderer* r, int x, int y, int w, int h, uint32_t rgb)
{
    SetColour(r, rgb);
    SDL_Rect box{x, y, w, h};
    SDL_RenderFillRect(r, &box);
}

void Frame(SDL_Renderer* r, int x, int y, int w, int h, uint32_t rgb)
{
    SetColour(r, rgb);
    SDL_Rect box{x, y, w, h};
    SDL_RenderDrawRect(r, &box);
}

// The window an SDL event belongs to (0 for events of no window).
uint32_t EventWindow(const SDL_Event& e)
{
    switch (e.type)
    {
        case SDL_WINDOWEVENT:
            return e.window.windowID;
        case SDL_KEYDOWN:
        case SDL_KEYUP:
            return e.key.windowID;
        case SDL_TEXTINPUT:
            return e.text.windowID;
        case SDL_TEXTEDITING:
            return e.edit.windowID;
        case SDL_MOUSEMOTION:
            return e.motion.windowID;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP:
            return e.button.windowID;
        case SDL_MOUSEWHEEL:
            return e.wheel.windowID;
        default:
            return 0;
    }
}
} // namespace

// The loop returns straight after Take, so a handler that deletes the panel, which changes
// g_panels, does not disturb the iteration.
bool Panels_TakeEvent(const void* sdlEvent)
{
    if (g_panels.empty() || sdlEvent == nullptr) return false;
    const SDL_Event& e = *static_cast<const SDL_Event*>(sdlEvent);
    const uint32_t id = EventWindow(e);
    // WindowId gives 0 for a panel without a window, so 0 must not reach the comparison below.
    if (id == 0) return false;
    for (ListPanel* p : g_panels)
        if (p->WindowId() == id)
        {
            p->Take(sdlEvent);
            return true;
        }
    return false;
}

ListPanel* ListPanel::Create(const char* title, int left, int top, int right, int bottom, Handler handler,
                             void* user)
{
    if (!SDL_WasInit(SDL_INIT_VIDEO) && !Video_Init()) return nullptr;
    // A placement read from a file may be anything: the size is kept sane.
    const int width = static_cast<int>(std::clamp<int64_t>(int64_t(right) - left, 120, 8192));
    // Subtracted in 64 bits, as extreme coordinates would overflow an int. Top 500 and bottom 300
    // give -200, which becomes 80.
    const int height = static_cast<int>(std::clamp<int64_t>(int64_t(bottom) - top, 80, 8192));
    auto* p = new ListPanel();
    p->m_window = SDL_CreateWindow(title != nullptr ? title : "", left, top, width, height,
                                   SDL_WINDOW_HIDDEN | SDL_WINDOW_RESIZABLE);
    // The renderer is tried only when there is a window, so the one null test below covers both
    // failures.
    if (p->m_window != nullptr) p->m_renderer = SDL_CreateRenderer(p->m_window, -1, SDL_RENDERER_SOFTWARE);
    if (p->m_renderer == nullptr)
    {
        // The destructor copes with a half-built panel: it tests the handles, and removing a panel
        // that was not yet in g_panels does nothing.
        delete p;
        return nullptr;
    }
    // Kept with the game window by a window manager.
    X11_SetOwner(p->m_window, X11_WindowId(static_cast<SDL_Window*>(GameWindow_Handle())));
    p->m_font = CreateFont(-12, 400, false, false, false, "Sans");
    p->m_painter = new TextPainter(p->m_renderer, p->m_font);
    // The 4 extra pixels are the space around a line of text. Layout, drawing and hit tests all
    // count in this height, and it divides, so it must stay above zero.
    p->m_rowHeight = p->m_painter->LineHeight() + 4;
    p->m_handler = handler;
    p->m_user = user;
    g_panels.push_back(p);
    return p;
}

bool ListPanel::PlaceOverGame(int width, int height, int* left, int* top)
{
    return X11_DialogPlace(nullptr, X11_WindowId(static_cast<SDL_Window*>(GameWindow_Handle())), width,
                           height, left, top);
}

ListPanel::~ListPanel()
{
    g_panels.erase(std::remove(g_panels.begin(), g_panels.end(), this), g_panels.end());
    // The painter was built on the renderer and the font, so it goes before both; the renderer
    // goes before its window.
    delete m_painter;
    if (m_font != nullptr) DeleteFont(m_font);
    if (m_renderer != nullptr) SDL_DestroyRenderer(m_renderer);
    if (m_window != nullptr) SDL_DestroyWindow(m_window);
}

unsigned ListPanel::WindowId() const
{
    return m_window != nullptr ? SDL_GetWindowID(m_window) : 0;
}

void ListPanel::SetTitle(const std::string& title)
{
    SDL_SetWindowTitle(m_window, title.c_str());
}

void ListPanel::Show(bool shown)
{
    if (shown == m_shown) return;
    m_shown = shown;
    if (shown)
        SDL_ShowWindow(m_window);
    else
        SDL_HideWindow(m_window);
    m_dirty = true;
}

// Right and bottom are exclusive: x 100 and width 300 give right 400. Passed back to Create, the
// rectangle yields the same size, within Create's limits.
void ListPanel::GetPlacement(int* left, int* top, int* right, int* bottom) const
{
    int x = 0, y = 0, w = 0, h = 0;
    SDL_GetWindowPosition(m_window, &x, &y);
    SDL_GetWindowSize(m_window, &w, &h);
    *left = x;
    *top = y;
    *right = x + w;
    *bottom = y + h;
}

void ListPanel::SetButtons(const std::vector<PanelButton>& buttons)
{
    // The laid-out positions still belong to the old buttons until the next Redraw, which is why
    // Take checks both lengths.
    m_buttons = buttons;
    m_dirty = true;
}

// An empty text means no check box. A click does not change m_checked: the owner gets a Check
// event and sets the new state here.
void ListPanel::SetCheck(int id, const std::string& text, bool checked)
{
    m_checkId = id;
    m_checkText = text;
    m_checked = checked;
}

void ListPanel::SetStatus(const std::vector<std::string>& texts)
{
    m_status = texts;
}

void ListPanel::SetColumns(const std::vector<std::string>& headings)
{
    // Cut to three because Redraw uses the number of headings as its column count and indexes
    // m_rows with it.
    m_headings.assign(headings.begin(), headings.begin() + std::min<size_t>(headings.size(), 3));
}

void ListPanel::SetRows(int column, const std::deque<std::string>* rows)
{
    if (column < 0 || column >= 3) return;
    m_rows[column] = rows;
    // Column 0 alone decides how many rows there are. The count outlives the pointers, which
    // Redraw clears, so Take can still check clicks and arrow keys against it.
    if (column == 0) m_rowCount = rows != nullptr ? rows->size() : 0;
}

// The chosen flags are copied, unlike the rows. Row -1 leaves the scroll position alone.
void ListPanel::SetSelection(int row, const std::vector<bool>* chosen)
{
    m_selected = row;
    if (chosen != nullptr)
        m_chosen = *chosen;
    else
        m_chosen.clear();
    // The selected row stays in view.
    const int inView = RowsInView();
    if (row >= 0 && row < m_first) m_first = row;
    // Scrolls just far enough: with 10 rows in view from row 0, selecting row 14 gives 14 - 10 + 1
    // = 5, so rows 5 to 14 show. Before the first Layout the height is 0 and one row counts as in
    // view; Layout then limits the result.
    if (row >= 0 && inView > 0 && row >= m_first + inView) m_first = row - inView + 1;
}

int ListPanel::RowsInView() const
{
    // One row height is taken off for the headings and a margin for the bottom edge. Height 300,
    // list top 60 and row height 18 give 216 / 18 = 12 rows.
    const int rows = (m_height - m_listTop - m_rowHeight - kMargin) / m_rowHeight;
    // At least one, even in a window too short for the list, so paging still moves and the scroll
    // bar has a track.
    return rows > 1 ? rows : 1;
}

// Stacks buttons, check box, status texts and list from the top down, storing positions that
// Redraw and Take share. It is also where m_first gets its upper limit, so other code may leave it
// past the end until the next Redraw.
void ListPanel::Layout()
{
    SDL_GetWindowSize(m_window, &m_width, &m_height);
    int x = kMargin, y = kMargin;
    m_buttonX.assign(m_buttons.size(), 0);
    m_buttonY.assign(m_buttons.size(), 0);
    m_buttonW.assign(m_buttons.size(), 0);
    for (size_t i = 0; i < m_buttons.size(); ++i)
    {
        // 7 pixels on each side of the text; Redraw starts the text at the same 7.
        const int w = m_painter->Width(m_buttons[i].text) + 14;
        // Wraps only when a button already stands on this line, so one wider than the window does
        // not leave an empty line before it. In a window 200 wide the limit is 194: after a first
        // button 100 wide, x is 110, and one 90 wide moves down to y 34.
        if (x > kMargin && x + w > m_width - kMargin)
        {
            x = kMargin;
            y += kButtonHeight + 4;
        }
        m_buttonX[i] = x;
        m_buttonY[i] = y;
        m_buttonW[i] = w;
        x += w + 4;
    }
    if (!m_buttons.empty()) y += kButtonHeight + kMargin;
    // -1 tells Redraw and Take that there is no check box.
    m_checkY = -1;
    if (!m_checkText.empty())
    {
        m_checkY = y;
        y += m_rowHeight;
    }
    if (!m_status.empty())
    {
        // Status texts two to a line.
        y += m_rowHeight * static_cast<int>((m_status.size() + 1) / 2);
        // Redraw subtracts this same 4 when it works back from m_listTop to the first status line;
        // the two must change together.
        y += 4;
    }
    m_listTop = y;
    // m_listTop has to be set first, as RowsInView reads it. With 30 rows and 12 in view, the last
    // first row is 18; a list that fits gives 0.
    const int maxFirst = std::max(0, static_cast<int>(m_rowCount) - RowsInView());
    m_first = std::clamp(m_first, 0, maxFirst);
}

void ListPanel::Redraw()
{
    if (m_renderer == nullptr) return;
    Layout();
    SDL_Renderer* r = m_renderer;
    SetColour(r, kFace);
    SDL_RenderClear(r);
    const int textInset = (m_rowHeight - m_painter->LineHeight()) / 2;
    for (size_t i = 0; i < m_buttons.size(); ++i)
    {
        Fill(r, m_buttonX[i], m_buttonY[i], m_buttonW[i], kButtonHeight, kPaper);
        Frame(r, m_buttonX[i], m_buttonY[i], m_buttonW[i], kButtonHeight, kLine);
        m_painter->Draw(m_buttons[i].text, m_buttonX[i] + 7,
                        m_buttonY[i] + (kButtonHeight - m_painter->LineHeight()) / 2, kInk);
    }
    if (m_checkY >= 0)
    {
        // Leaves 3 pixels above and below. At row height 18 the box is 12 and the mark inside it
        // 6.
        const int box = m_rowHeight - 6;
        Fill(r, kMargin, m_checkY + 3, box, box, kPaper);
        Frame(r, kMargin, m_checkY + 3, box, box, kInk);
        if (m_checked) Fill(r, kMargin + 3, m_checkY + 6, box - 6, box - 6, kInk);
        m_painter->Draw(m_checkText, kMargin + box + 6, m_checkY + textInset, kInk);
    }
    // Status lines follow the check box, or else the position is found by undoing Layout's
    // additions: three texts take two lines.
    int y = m_checkY >= 0 ? m_checkY + m_rowHeight : m_listTop - m_rowHeight * int((m_status.size() + 1) / 2) - 4;
    const int half = (m_width - 2 * kMargin) / 2;
    for (size_t i = 0; i < m_status.size(); ++i)
    {
        const int x = kMargin + (i % 2 == 0 ? 0 : half);
        m_painter->Draw(m_status[i], x, y + textInset, kInk, x + half - 4);
        if (i % 2 == 1) y += m_rowHeight;
    }

    // The list: headings, rows, and the scroll bar at the right.
    const int columns = std::max<int>(1, static_cast<int>(m_headings.size()));
    const int listWidth = m_width - 2 * kMargin - kScrollWidth;
    const int columnWidth = listWidth / columns;
    const int inView = RowsInView();
    Fill(r, kMargin, m_listTop, listWidth, m_rowHeight, kFace);
    // The second test matters when there are no headings: columns is then 1 but m_headings[0] does
    // not exist.
    for (int c = 0; c < columns && c < static_cast<int>(m_headings.size()); ++c)
        m_painter->Draw(m_headings[c], kMargin + c * columnWidth + 4, m_listTop + textInset, kFaint,
                        kMargin + (c + 1) * columnWidth - 4);
    const int rowsTop = m_listTop + m_rowHeight;
    Fill(r, kMargin, rowsTop, listWidth, inView * m_rowHeight, kPaper);
    for (int v = 0; v < inView; ++v)
    {
        const size_t row = static_cast<size_t>(m_first + v);
        if (row >= m_rowCount) break;
        const int ry = rowsTop + v * m_rowHeight;
        // Either the single selection or a set flag highlights a row. m_chosen may be shorter than
        // the list, and rows past its end count as not chosen.
        const bool chosen = static_cast<int>(row) == m_selected || (row < m_chosen.size() && m_chosen[row]);
        if (chosen) Fill(r, kMargin, ry, listWidth, m_rowHeight, kChosen);
        for (int c = 0; c < columns; ++c)
        {
            const std::deque<std::string>* rows = m_rows[c];
            // Columns may be unset or shorter than column 0; their missing cells stay blank.
            if (rows == nullptr || row >= rows->size()) continue;
            m_painter->Draw((*rows)[row], kMargin + c * columnWidth + 4, ry + textInset, chosen ? kPaper : kInk,
                            kMargin + (c + 1) * columnWidth - 4);
        }
    }
    Frame(r, kMargin, m_listTop, listWidth + kScrollWidth, (inView + 1) * m_rowHeight, kLine);
    // The thumb shows which part of the rows is in view.
    const int track = inView * m_rowHeight;
    const int x = kMargin + listWidth;
    Fill(r, x, rowsTop, kScrollWidth, track, kFace);
    if (m_rowCount > static_cast<size_t>(inView))
    {
        // The thumb is to the track as the rows in view are to all rows, but at least 8 pixels. A
        // track of 216 with 12 of 48 rows gives 54; at first row 18 it sits at (216 - 54) * 18 /
        // 36 = 81. The products are made in 64 bits so that long lists do not overflow.
        const int thumb = std::max(8, static_cast<int>(int64_t(track) * inView / int64_t(m_rowCount)));
        const int at = static_cast<int>(int64_t(track - thumb) * m_first /
                                        std::max<int64_t>(1, int64_t(m_rowCount) - inView));
        Fill(r, x + 2, rowsTop + at, kScrollWidth - 4, thumb, kLine);
    }
    SDL_RenderPresent(r);
    // From here the owner may change or free its rows. Another Redraw without SetRows draws no row
    // texts, though m_rowCount stays.
    for (auto& rows : m_rows)
        rows = nullptr;
    m_dirty = false;
}

bool ListPanel::ReadPixels(std::vector<unsigned char>* bgra, int* width, int* height) const
{
    int w = 0, h = 0;
    if (SDL_GetRendererOutputSize(m_renderer, &w, &h) != 0 || w <= 0 || h <= 0) return false;
    bgra->assign(static_cast<size_t>(w) * h * 4, 0);
    // ARGB8888 is a packed 32-bit format, so on a little-endian machine its bytes lie in memory as
    // blue, green, red, alpha. Width and height are set only on success.
    if (SDL_RenderReadPixels(m_renderer, nullptr, SDL_PIXELFORMAT_ARGB8888, bgra->data(), w * 4) != 0) return false;
    *width = w;
    *height = h;
    return true;
}

void ListPanel::Emit(const PanelEvent& e)
{
    if (m_handler != nullptr) m_handler(e, m_user);
}

// Paging changes m_first here, while a selection is only reported: the highlight moves when the
// owner calls SetSelection. Each Emit is followed by a return that touches no member, because the
// handler may delete the panel; keep it so.
void ListPanel::Take(const void* sdlEvent)
{
    const SDL_Event& e = *static_cast<const SDL_Event*>(sdlEvent);
    PanelEvent out;
    switch (e.type)
    {
        case SDL_WINDOWEVENT:
            if (e.window.event == SDL_WINDOWEVENT_CLOSE)
            {
                out.kind = PanelEventKind::Close;
                Emit(out);
            }
            else
                m_dirty = true;
            return;
        case SDL_MOUSEWHEEL:
        {
            // A flipped wheel reports its sign reversed; negating it makes positive mean away from
            // the user again. The panel does not scroll by itself here.
            const int y = e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -e.wheel.y : e.wheel.y;
            if (y == 0) return;
            out.kind = PanelEventKind::Wheel;
            out.delta = y * 120;
            Emit(out);
            return;
        }
        case SDL_KEYDOWN:
        {
            const int inView = RowsInView();
            // Below zero means no row to select. Up from row 0 gives -1 and falls through to a Key
            // event, while Down with nothing selected (-1) gives row 0.
            int to = -2;
            switch (e.key.keysym.sym)
            {
                case SDLK_PAGEUP:
                    m_first = std::max(0, m_first - inView);
                    m_dirty = true;
                    return;
                case SDLK_PAGEDOWN:
                    // May pass the end of the list; Layout pulls it back at the next Redraw.
                    m_first += inView;
                    m_dirty = true;
                    return;
                case SDLK_HOME:
                    m_first = 0;
                    m_dirty = true;
                    return;
                case SDLK_END:
                    m_first = static_cast<int>(m_rowCount);
                    m_dirty = true;
                    return;
                case SDLK_UP:
                    to = m_selected - 1;
                    break;
                case SDLK_DOWN:
                    to = m_selected + 1;
                    break;
                default:
                    break;
            }
            if (to >= 0 && to < static_cast<int>(m_rowCount))
            {
                out.kind = PanelEventKind::Select;
                out.row = to;
                Emit(out);
                return;
            }
            out.kind = PanelEventKind::Key;
            out.key = VirtualKeyFromSDL(e.key.keysym.scancode, e.key.keysym.sym);
            out.repeat = e.key.repeat != 0;
            out.ctrl = (e.key.keysym.mod & KMOD_CTRL) != 0;
            // A code of 0 means the key has no virtual key, and nothing is reported.
            if (out.key != 0) Emit(out);
            return;
        }
        case SDL_MOUSEBUTTONDOWN:
        {
            if (e.button.button != SDL_BUTTON_LEFT) return;
            const int mx = e.button.x, my = e.button.y;
            for (size_t i = 0; i < m_buttons.size() && i < m_buttonX.size(); ++i)
                if (mx >= m_buttonX[i] && mx < m_buttonX[i] + m_buttonW[i] && my >= m_buttonY[i] &&
                    my < m_buttonY[i] + kButtonHeight)
                {
                    out.kind = PanelEventKind::Button;
                    out.id = m_buttons[i].id;
                    Emit(out);
                    return;
                }
            // The whole left half of the line counts, so a click on the text works as well as one
            // on the box.
            if (m_checkY >= 0 && my >= m_checkY && my < m_checkY + m_rowHeight && mx < m_width / 2)
            {
                out.kind = PanelEventKind::Check;
                out.id = m_checkId;
                Emit(out);
                return;
            }
            const int rowsTop = m_listTop + m_rowHeight;
            const int inView = RowsInView();
            // Leaves out the headings and the space under the rows, so the offset divided below is
            // never negative.
            if (my < rowsTop || my >= rowsTop + inView * m_rowHeight) return;
            if (mx >= m_width - kMargin - kScrollWidth)
            {
                // The scroll bar: a page up or down.
                const int track = inView * m_rowHeight;
                // The half of the track that was clicked decides the direction, not the place of
                // the thumb. Only the lower limit is applied here, the upper one by Layout.
                m_first += (my - rowsTop) < track / 2 ? -inView : inView;
                m_first = std::max(0, m_first);
                m_dirty = true;
                return;
            }
            // With first row 5 and row height 18, a click 40 pixels below rowsTop gives 5 + 2 =
            // row 7.
            const int row = m_first + (my - rowsTop) / m_rowHeight;
            if (row >= static_cast<int>(m_rowCount)) return;
            // SDL counts the presses, so a double click arrives as Select for the first and
            // Activate for the second.
            out.kind = e.button.clicks >= 2 ? PanelEventKind::Activate : PanelEventKind::Select;
            out.row = row;
            // Mouse button events carry no modifier keys, so Ctrl is read from the keyboard state.
            out.additive = (SDL_GetModState() & KMOD_CTRL) != 0;
            Emit(out);
            return;
        }
        default:
            return;
    }
}
} // namespace host
