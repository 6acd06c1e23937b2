/*
 * Keeps the debugger's windows for a running game: a main form with status texts and watched
 * expressions, and child windows listing globals, instances, messages and one instance's
 * variables. The state lives in g_DebugForm as text rows; Update refreshes it during the run, and
 * Paint copies it to panels made on demand. Input goes the other way: panels queue events,
 * HandleMessage takes them out, and FormEvent or ChildEvent turns them into Command and other
 * CDebugForm calls. Create must come first; Close saves the settings and drops the state.
 */
#include "Debug/Debug_Form.h"

#include "Code/Code_Code.h"
#include "Code/Code_Error.h"
#include "Code/Code_ScriptError.h"
#include "Code/Code_Services.h"
#include "Debug/Debug_Evaluate.h"
#include "Debug/Debug_Remote.h"
#include "Debug/Debug_Services.h"
#include "Graphics/Graphics_Services.h"
#include "Render/Render_API.h"
#include "Host/Window/Dialog.h"
#include "Host/Window/ListPanel.h"
#include "Host/Window/Window.h"
#include "Object/Object_Class.h"
#include "Object/Object_Instance.h"
#include "Platform/Platform_Console.h"
#include "Platform/Platform_IniFile.h"
#include "Platform/Platform_Memory.h"
#include "Room/Room_Class.h"
#include "Room/Room_RunState.h"
#include "Sprite/Sprite_Main.h"
#include "Variable/Variable_Builtin.h"
#include "Variable/Variable_List.h"
#include "Variable/Variable_Names.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <utility>

DebugFormState g_DebugForm;
DebugFormHooks g_DebugFormHooks;

namespace
{
// Console lines may come from any thread that prints.
std::mutex g_MessageLock;

// First rows of the globals window, in this order, before the game's own globals. A name that is
// not registered keeps its row and shows 0.
const char* const kBuiltinGlobals[] = {
    "mouse_x",          "mouse_y",          "mouse_button",      "mouse_button",   "mouse_lastbutton",
    "keyboard_key",     "keyboard_lastkey", "keyboard_lastchar", "keyboard_string", "score",
    "lives",            "health",           "room",              "room_width",     "room_height",
    "room_speed",       "room_persistent",  "cursor_sprite",     "working_directory", "temp_directory",
    "program_directory", "secure_mode",     "error_occurred",    "error_last",
};

// First rows of a locals window, read through the getters of the instance shown; the instance's
// own variables follow them.
const char* const kBuiltinLocals[] = {
    "x",
    "y",
    "direction",
    "speed",
    "hspeed",
    "vspeed",
    "friction",
    "gravity",
    "gravity_direction",
    "id",
    "object_index",
    "sprite_index",
    "image_index",
    "image_angle",
    "image_speed",
    "image_scale",
    "image_alpha",
    "mask_index",
    "solid",
    "visible",
    "persistent",
    "depth",
    "path_index",
    "path_position",
    "path_orientation",
    "path_scale",
    "phy_rotation",
    "phy_position_x",
    "phy_position_y",
    "phy_angular_velocity",
    "phy_linear_velocity_x",
    "phy_linear_velocity_y",
    "phy_speed_x",
    "phy_speed_y",
    "phy_bullet",
    "phy_fixed_rotation",
    "phy_active",
    "phy_mass",
    "phy_inertia",
    "phy_com_x",
    "phy_com_y",
    "phy_dynamic",
    "phy_kinematic",
    "phy_sleeping",
    "phy_collision_points",
    "phy_collision_x",
    "phy_collision_y",
    "phy_col_normal_x",
    "phy_col_normal_y",
};

std::string Printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Printf(const char* format, ...)
{
    // Longer results are cut to 511 characters. The longest whole double that
    // DebugForm_FormatValue prints with "%.0f" has 309 digits and a sign, so it fits.
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    return text;
}

// The instance that watches and built-in globals are evaluated on, so that neither needs one from
// the room. It is made on first use and owned by g_DebugForm; Close deletes it and clears the
// pointer, after which the next call makes a new one.
CInstance* Scratch()
{
    DebugFormState& f = g_DebugForm;
    if (f.scratch == nullptr) f.scratch = new CInstance(0.0f, 0.0f, 0, 0, false);
    return f.scratch;
}

// A built-in variable's value through its getter; 0 when it is not registered.
std::string BuiltinText(const char* name, CInstance* instance)
{
    const int id = BuiltinVar_Find(name);
    if (id < 0 || g_BuiltinVariables[id].getter == nullptr) return "0";
    // The getter fills v, so it is freed on both ways out, also when the getter reports failure.
    SValue v{};
    if (!g_BuiltinVariables[id].getter(instance, ARRAY_INDEX_NONE, &v))
    {
        Value_Free(&v);
        return "0";
    }
    std::string text = DebugForm_FormatValue(&v);
    Value_Free(&v);
    return text;
}

// Name and value rows of every variable of a list, in its bucket order.
void ListRows(const CVariableList* list, std::vector<std::string>* names, std::vector<std::string>* values)
{
    if (list == nullptr) return;
    for (int b = 0; b < VARIABLE_LIST_BUCKETS; ++b)
        for (const SVariable* v = list->BucketHead(b); v != nullptr; v = v->pNext)
        {
            const char* name = Variable_Name(v->id);
            // A variable without a name still gets a row, which keeps names and values the same
            // length.
            names->push_back(name != nullptr ? name : "");
            values->push_back(DebugForm_FormatValue(&v->value));
        }
}

bool Live(const CInstance* i)
{
    // Instances that are deactivated or marked stay in the room's active list, so each walk over
    // that list here has to skip them itself.
    return !i->i_deactivated && !i->i_marked;
}

// The first live instance of the room whose id is the number, or (without a
// number) whose object is named by the text.
CInstance* FindInstance(int id, const char* objectName)
{
    if (Run_Room == nullptr) return nullptr;
    for (CInstance* i = Run_Room->m_Active.m_pFirst; i != nullptr; i = i->i_next)
    {
        if (!Live(i)) continue;
        // With a name given the id is ignored, so callers pass 0 for it.
        if (objectName == nullptr ? i->i_id == id : std::strcmp(Object_GetName(i->i_objindex), objectName) == 0)
            return i;
    }
    return nullptr;
}

// Replaces a column's rows with new ones, leaving equal rows alone; true when
// the count changed.
bool SetRows(std::deque<std::string>& rows, std::vector<std::string>& fresh)
{
    // Rows {a, b, c} with fresh {a, x} become {a, x}: a is left alone, b is swapped for x, c is
    // popped, and the result is true. A change of text alone returns false. The fresh strings are
    // moved or swapped out, so the caller must not use them afterwards.
    const bool resized = rows.size() != fresh.size();
    for (size_t r = 0; r < fresh.size(); ++r)
    {
        if (r < rows.size())
        {
            if (rows[r] != fresh[r]) rows[r].swap(fresh[r]);
        }
        else
            rows.push_back(std::move(fresh[r]));
    }
    while (rows.size() > fresh.size())
        rows.pop_back();
    return resized;
}

// Replaces the placeholders that Create put in the status texts. The DEBUG_STATUS values index
// f.status, and PaintForm hands the whole array over in that order. Without a room, speed and
// instance count show 0.
void RefreshStatus()
{
    DebugFormState& f = g_DebugForm;
    f.status[DEBUG_STATUS_ROOM_SPEED] = Printf("Room Speed: %d", Run_Room != nullptr ? Run_Room->m_speed : 0);
    f.status[DEBUG_STATUS_FPS] = Printf("FPS: %d", g_FrameClock.fps);
    f.status[DEBUG_STATUS_TEX_SWAPS] = Printf("Num Tex Swaps: %d", g_TextureSwaps);
    f.status[DEBUG_STATUS_VERTEX_BATCHES] = Printf("Num Vertex Batches: %d", g_Batch.drawCalls);
    f.status[DEBUG_STATUS_INSTANCES] = Printf("inst: %d", Run_Room != nullptr ? Run_Room->m_Active.m_Count : 0);
}

// The instance under the mouse: its id in the status text; with a button
// down and Ctrl held its locals are shown.
void MouseInstance()
{
    DebugFormState& f = g_DebugForm;
    CInstance* found = nullptr;
    if (Run_Room != nullptr)
    {
        // The mouse position is in room coordinates of view 0, and the first hit in list order
        // wins; depth plays no part when instances overlap.
        const double x = Views_MouseX(0), y = Views_MouseY(0);
        for (CInstance* i = Run_Room->m_Active.m_pFirst; i != nullptr; i = i->i_next)
            if (Live(i) && i->CollisionPoint(x, y, true))
            {
                found = i;
                break;
            }
    }
    if (found == nullptr)
    {
        f.status[DEBUG_STATUS_MOUSE_ID] = "mouse id: ";
        return;
    }
    f.status[DEBUG_STATUS_MOUSE_ID] = Printf("mouse id: %d", found->i_id);
    // The button is read as text through the built-in's getter and turned back into a number; no
    // button, or an unregistered variable, gives 0. Key code 17 is Ctrl.
    const int button = std::atoi(BuiltinText("mouse_button", Scratch()).c_str());
    if (button > 0 && host::Keyboard_AsyncState(17)) CDebugForm::ShowLocalsOf(found->i_id);
}

void InitWindow(CDebugInfoWindow& w, const char* section, int columns, int c0, int c1, int c2)
{
    // The whole slot is overwritten, its panel pointer included, without deleting a panel. Create
    // can do this because it returns early while the form is open, and Close has deleted the
    // panels by then.
    w = CDebugInfoWindow{};
    // The section name doubles as the sign that a slot is in use: painting, settings and row
    // building skip a slot whose section is empty.
    w.section.assign(section, std::min<size_t>(std::strlen(section), 256));
    w.columns = columns;
    w.controls[0] = c0;
    w.controls[1] = c1;
    w.controls[2] = c2;
}

bool ReadBool(const IniFile& ini, const char* section, const char* key)
{
    const char* v = ini.ReadString(section, key, "false");
    // Only the exact lower-case "true" counts; a missing key or any other spelling is false.
    return v != nullptr && std::strcmp(v, "true") == 0;
}

// A whole decimal number of the ini (no trailing text, within int range).
bool ReadNumber(const IniFile& ini, const char* section, const char* key, int* out)
{
    const char* v = ini.ReadString(section, key, nullptr);
    if (v == nullptr) return false;
    while (*v == ' ' || *v == '\t')
        ++v;
    char* end = nullptr;
    // strtol reports a value out of range through errno but never resets it, so an old error would
    // otherwise refuse a good number.
    errno = 0;
    const long n = std::strtol(v, &end, 10);
    if (end == v || errno != 0 || n < INT_MIN || n > INT_MAX) return false;
    while (*end == ' ' || *end == '\t')
        ++end;
    // Blanks may surround the number, anything else refuses it: " 42 " gives 42, "42px" fails. On
    // failure *out keeps its value.
    if (*end != '\0') return false;
    *out = static_cast<int>(n);
    return true;
}

void WriteInt(IniFile& ini, const char* section, const char* key, int value)
{
    // Room for the longest int, "-2147483648", which takes 11 characters and the terminator.
    char text[16];
    std::snprintf(text, sizeof text, "%d", value);
    ini.WriteString(section, key, text);
}

// ---- the windows on screen ----

constexpr int kFormWindow = -1;
// Input of the windows waits here until the message pump hands it to the
// form (never while a command of the form runs).
std::vector<std::pair<int, host::PanelEvent>> g_PanelEvents;

void OnPanelEvent(const host::PanelEvent& e, void* user)
{
    // The user pointer carries no address but the window's number, packed in when the panel was
    // made: an index into f.windows, or kFormWindow for the main form. Acting on the event waits
    // for HandleMessage.
    g_PanelEvents.emplace_back(static_cast<int>(reinterpret_cast<intptr_t>(user)), e);
}

const std::vector<host::PanelButton>& FormButtons()
{
    // Each id comes back in the event when its button is pressed and goes straight to Command, so
    // a new button needs a case there.
    static const std::vector<host::PanelButton> kButtons = {
        {DEBUG_CMD_RUN, "Run"},
        {DEBUG_CMD_PAUSE, "Pause"},
        {DEBUG_CMD_STEP, "Step"},
        {DEBUG_CMD_RESTART, "Restart"},
        {DEBUG_CMD_STOP, "Stop"},
        {DEBUG_CMD_ADD_WATCH, "Add Watch"},
        {DEBUG_CMD_CHANGE_WATCH, "Change Watch"},
        {DEBUG_CMD_DELETE_WATCH, "Delete Watch"},
        {DEBUG_CMD_CLEAR_WATCHES, "Clear Watches"},
        {DEBUG_CMD_SHOW_GLOBALS, "Show Global Variables"},
        {DEBUG_CMD_SHOW_LOCALS, "Show Instance Variables"},
        {DEBUG_CMD_SHOW_INSTANCES, "Show Instances"},
        {DEBUG_CMD_SHOW_MESSAGES, "Show Messages"},
    };
    return kButtons;
}

void PaintForm()
{
    DebugFormState& f = g_DebugForm;
    // The panel is made at the first paint that finds the form visible, not by Create. If that
    // fails the pointer stays null and the next paint tries again.
    if (f.window == nullptr && f.visible)
    {
        // Over the game window, on its monitor.
        int left = 40, top = 40;
        host::ListPanel::PlaceOverGame(440, 560, &left, &top);
        f.window =
            host::ListPanel::Create("Zentravik Debugger", left, top, left + 440, top + 560, OnPanelEvent,
                                    reinterpret_cast<void*>(static_cast<intptr_t>(kFormWindow)));
        if (f.window == nullptr) return;
        f.window->SetButtons(FormButtons());
        f.window->SetColumns({"Expressions", "Values"});
    }
    if (f.window == nullptr) return;
    int right = 0, bottom = 0;
    // The position is read back at each paint because ShowWindow places new child windows relative
    // to it, and the user may have moved the form. Right and bottom are not kept.
    f.window->GetPlacement(&f.formLeft, &f.formTop, &right, &bottom);
    f.window->Show(f.visible);
    if (!f.visible) return;
    f.window->SetCheck(DEBUG_CTL_DISPLAY_FPS, "Display FPS", (DebugOverlayFlags & 2) != 0);
    f.window->SetStatus(std::vector<std::string>(std::begin(f.status), std::end(f.status)));
    // SetRows takes columns, while the watches are stored as pairs, so the two columns are built
    // anew for each paint.
    std::deque<std::string> expressions, values;
    for (const DebugWatch& w : f.watches)
    {
        expressions.push_back(w.expression);
        values.push_back(w.value);
    }
    f.window->SetRows(0, &expressions);
    f.window->SetRows(1, &values);
    f.window->SetSelection(f.watchSelected);
    f.window->Redraw();
}

void PaintWindow(int index)
{
    CDebugInfoWindow& w = g_DebugForm.windows[index];
    if (w.section.empty()) return;
    if (!w.visible)
    {
        // A hidden window keeps its panel, so showing it again goes on with the same one.
        if (w.window != nullptr) w.window->Show(false);
        return;
    }
    if (w.window == nullptr)
    {
        const DebugPlacement& p = w.placement;
        // The stored placement is used only when the panel is made. From then on the panel's own
        // position counts, and TakePlacements reads it back on closing.
        w.window = host::ListPanel::Create(w.caption.c_str(), p.left, p.top, p.right, p.bottom, OnPanelEvent,
                                           reinterpret_cast<void*>(static_cast<intptr_t>(index)));
        if (w.window == nullptr) return;
        if (index == kDebugInstancesWindow)
            w.window->SetColumns({"ID", "Object Name", "Sprite Name"});
        else if (index == kDebugMessagesWindow)
            w.window->SetColumns({""});
        else
            w.window->SetColumns({"", ""});
    }
    w.window->SetTitle(w.caption);
    w.window->Show(true);
    std::unique_lock<std::mutex> lock(g_MessageLock, std::defer_lock);
    // Message rows can be added by another thread during the copy, so only this window needs the
    // lock. It is held until the method returns, which covers the chosen flags and the repaint
    // flag too.
    if (index == kDebugMessagesWindow) lock.lock();
    for (int c = 0; c < w.columns && c < 3; ++c)
        w.window->SetRows(c, &w.rows[c]);
    w.window->SetSelection(w.selected, w.multiSelect ? &w.chosen : nullptr);
    w.window->Redraw();
    w.repaint = false;
}

// Draws the windows; without a display nothing is made or drawn.
void PaintIfShown()
{
    if (host::HasDisplay()) CDebugForm::Paint();
}

// The placement of each shown child window as it is on the screen now.
void TakePlacements()
{
    // Has to run while the panels still exist, so Close calls it before deleting them. A window
    // that was never painted has no panel and keeps the placement it had.
    for (CDebugInfoWindow& w : g_DebugForm.windows)
        if (w.window != nullptr && w.visible)
            w.window->GetPlacement(&w.placement.left, &w.placement.top, &w.placement.right, &w.placement.bottom);
}

int Clamp(int v, int lo, int hi)
{
    // The lower bound is tested first. With an empty list Clamp(row, -1, rows - 1) has both bounds
    // at -1, which means nothing selected.
    return v < lo ? lo : (v > hi ? hi : v);
}

void ChildEvent(int index, const host::PanelEvent& e)
{
    CDebugInfoWindow& w = g_DebugForm.windows[index];
    const int rows = static_cast<int>(w.rows[0].size());
    switch (e.kind)
    {
        case host::PanelEventKind::Select:
            if (w.multiSelect)
            {
                std::lock_guard<std::mutex> lock(g_MessageLock);
                // A plain click starts from an empty choice; an additive one keeps it and only
                // makes sure there is a flag for each row.
                if (!e.additive) w.chosen.assign(static_cast<size_t>(rows), false);
                if (w.chosen.size() < static_cast<size_t>(rows)) w.chosen.resize(static_cast<size_t>(rows), false);
                // An additive click flips the row's flag. A plain click has just cleared the
                // flags, and the second half of the test sets this one in any case.
                if (e.row >= 0 && e.row < rows) w.chosen[static_cast<size_t>(e.row)] = !w.chosen[static_cast<size_t>(e.row)] || !e.additive;
            }
            w.selected = Clamp(e.row, -1, rows - 1);
            break;
        case host::PanelEventKind::Activate:
            // Selection is clamped, but the raw row is passed on: ActivateRow refuses a row
            // outside the list instead of acting on the nearest one.
            w.selected = Clamp(e.row, -1, rows - 1);
            CDebugForm::ActivateRow(index, e.row);
            break;
        case host::PanelEventKind::Wheel:
            // A wheel notch is 120, and turning up moves to a smaller row: from row 5 a delta of
            // 240 selects row 3. Deltas below 120 divide to 0 and move nothing.
            if (rows > 0) w.selected = Clamp(w.selected - e.delta / 120, 0, rows - 1);
            break;
        case host::PanelEventKind::Key:
            // Ctrl+C copies the messages.
            if (index == kDebugMessagesWindow && e.ctrl && e.key == 'C')
                host::Clipboard_SetText(CDebugForm::MessagesText().c_str());
            break;
        case host::PanelEventKind::Close:
            // Closing a child only hides it; its rows, placement and panel remain.
            CDebugForm::HideWindow(index);
            break;
        default:
            break;
    }
}

void FormEvent(const host::PanelEvent& e)
{
    DebugFormState& f = g_DebugForm;
    switch (e.kind)
    {
        case host::PanelEventKind::Button:
        case host::PanelEventKind::Check:
            // The check box shares this path with the buttons because its id is handled in Command
            // too.
            CDebugForm::Command(e.id);
            break;
        case host::PanelEventKind::Select:
            CDebugForm::SelectWatch(e.row);
            break;
        case host::PanelEventKind::Activate:
            CDebugForm::SelectWatch(e.row);
            // Activating a row is a shortcut for selecting it and pressing Change Watch, which
            // works on the selected row, so the selection has to come first.
            CDebugForm::Command(DEBUG_CMD_CHANGE_WATCH);
            break;
        case host::PanelEventKind::Wheel:
            // With nothing selected the count starts from row 0. SelectWatch keeps the result
            // within the list.
            if (!f.watches.empty()) CDebugForm::SelectWatch((f.watchSelected < 0 ? 0 : f.watchSelected) - e.delta / 120);
            break;
        case host::PanelEventKind::Key:
            if (e.key == 0x2E && !e.repeat) CDebugForm::DeleteSelectedWatch(); // Delete
            break;
        case host::PanelEventKind::Close:
            CDebugForm::Close();
            break;
        default:
            break;
    }
}
} // namespace

// ---- values ----

std::string DebugForm_FormatValue(const SValue* value)
{
    if (value == nullptr) return "undefined";
    switch (Value_Kind(value))
    {
        case VALUE_STRING:
            return value->str != nullptr ? value->str : "";
        case VALUE_REAL:
            break;
        case VALUE_INT32:
            return Printf("%d", value->v32);
        case VALUE_INT64:
            return Printf("%lld", static_cast<long long>(value->v64));
        case VALUE_ARRAY:
            return "<array>";
        case VALUE_PTR:
            return "<pointer>";
        case VALUE_UNDEFINED:
            return "undefined";
        default:
            return "<unknown>";
    }
    const double x = value->val;
    const double n = std::nearbyint(x);
    // The tolerance lets a real that misses a whole number by rounding print without decimals.
    // Such values leave here; the rest go on to the fractions.
    if (std::fabs(x - n) < 1e-12)
    {
        // Whole numbers beyond the int range print in full rather than overflow.
        if (n >= INT_MIN && n <= INT_MAX) return Printf("%d", static_cast<int>(n));
        return Printf("%.0f", n);
    }
    static const struct
    {
        double scale;
        const char* format;
    } kSteps[] = {{100.0, "%.2f"}, {10000.0, "%.4f"}, {1000000.0, "%.6f"}, {100000000.0, "%.8f"}};
    // The first scale that makes the value whole picks the format, so digits come in pairs: 2.5
    // gives 250 and prints "2.50"; 0.125 gives 12.5, then 1250, and prints "0.1250". One third
    // fits no step and prints "0.3333333333".
    for (const auto& s : kSteps)
    {
        const double scaled = x * s.scale;
        if (std::fabs(scaled - std::nearbyint(scaled)) < 1e-12) return Printf(s.format, x);
    }
    return Printf("%10.10f", x);
}

bool DebugForm_InputQuery(const char* caption, const char* prompt, std::string* text)
{
    char buffer[kDebugInputSize];
    // The text is both the starting content and the result, cut to the buffer's size. After a
    // cancel it is left as the caller gave it.
    host::CopyTextCut(buffer, sizeof buffer, text != nullptr ? text->c_str() : "");
    // A connected debugger is served while the dialog holds the main thread.
    const bool serve = Debug_IsConnected();
    if (serve) Debug_StartPollThread();
    const bool ok = host::InputDialog(caption, prompt, buffer, sizeof buffer);
    if (serve) Debug_StopPollThread();
    if (ok && text != nullptr) *text = buffer;
    return ok;
}

// ---- messages ----

void DebugForm_AddMessage(const char* text)
{
    DebugFormState& f = g_DebugForm;
    if (text == nullptr || !f.open) return;
    std::lock_guard<std::mutex> lock(g_MessageLock);
    CDebugInfoWindow& w = f.windows[kDebugMessagesWindow];
    // Each line of the text becomes a row, the newest at the top.
    const char* p = text;
    // "a\nb" puts b above a. An empty line in the middle makes an empty row, but a newline at the
    // very end adds none, since the loop stops at the terminator.
    while (*p != '\0')
    {
        const char* end = p;
        while (*end != '\0' && *end != '\n')
            ++end;
        size_t n = static_cast<size_t>(end - p);
        // Drops the carriage return of a CR LF line end.
        if (n > 0 && p[n - 1] == '\r') --n;
        char line[kDebugMessageChars + 1];
        std::string piece(p, n);
        host::CopyTextCut(line, sizeof line, piece.c_str());
        w.rows[0].emplace_front(line);
        // The chosen flags and the selection are kept by row number, so both move down one with
        // the rows and stay on the same message.
        if (!w.chosen.empty()) w.chosen.insert(w.chosen.begin(), false);
        if (w.selected >= 0) ++w.selected;
        if (w.rows[0].size() > kDebugMessageRows)
        {
            w.rows[0].pop_back();
            if (w.chosen.size() > kDebugMessageRows) w.chosen.resize(kDebugMessageRows);
            // The selected message was the one just dropped from the bottom, so nothing is
            // selected any more.
            if (w.selected >= static_cast<int>(kDebugMessageRows)) w.selected = -1;
        }
        w.repaint = true;
        p = *end == '\n' ? end + 1 : end;
    }
}

namespace CDebugForm
{
void Paint()
{
    // The main form goes first: it refreshes formLeft and formTop.
    if (!g_DebugForm.open) return;
    PaintForm();
    for (int i = 0; i < kDebugInfoWindows; ++i)
        PaintWindow(i);
}

bool IsOpen()
{
    return g_DebugForm.open;
}

void Create()
{
    DebugFormState& f = g_DebugForm;
    if (f.open) return;
    // The file is opened here but its values are applied later, by the first Update that has a
    // room, when a saved instance id can be looked up. settingsLoaded tells whether that has
    // happened.
    f.settings = new IniFile("Debug.ini", false);
    f.settingsLoaded = false;
    f.watches.clear();
    f.watchSelected = -1;
    f.status[DEBUG_STATUS_ROOM_SPEED] = "Room Speed: ###";
    f.status[DEBUG_STATUS_FPS] = "FPS:###";
    f.status[DEBUG_STATUS_INSTANCES] = "Inst: ###";
    f.status[DEBUG_STATUS_MOUSE_ID] = "MouseID: ###";
    f.status[DEBUG_STATUS_TEX_SWAPS] = "Num Tex Swaps:####";
    f.status[DEBUG_STATUS_VERTEX_BATCHES] = "Num Vertex Batches:####";
    InitWindow(f.windows[kDebugGlobalsWindow], "GlobalsWindow", 2, 1059, 1008, 0);
    f.windows[kDebugGlobalsWindow].caption = "Globals";
    InitWindow(f.windows[kDebugInstancesWindow], "InstancesWindow", 3, 1075, 1076, 1074);
    f.windows[kDebugInstancesWindow].caption = "Instances";
    InitWindow(f.windows[kDebugMessagesWindow], "MessagesWindow", 1, 1077, 0, 0);
    f.windows[kDebugMessagesWindow].caption = "Messages";
    f.windows[kDebugMessagesWindow].multiSelect = true;
    for (int i = kDebugLocalsFirst; i <= kDebugLocalsLast; ++i)
    {
        char section[32];
        std::snprintf(section, sizeof section, "LocalsWindow%d", i);
        InitWindow(f.windows[i], section, 2, 1078, 1079, 0);
    }
    f.windows[kDebugInfoWindows - 1] = CDebugInfoWindow{};
    f.open = true;
    // Hooked up after open is set, because DebugForm_AddMessage drops any text that arrives while
    // the form is closed.
    g_ConsoleSinks.debugWindow = DebugForm_AddMessage;
    Show(true);
}

void Show(bool visible)
{
    // Only the flag changes here; the next PaintForm makes, shows or hides the panel. Child
    // windows have flags of their own and are not affected.
    g_DebugForm.visible = visible;
}

void ApplySettings(const IniFile& ini)
{
    DebugFormState& f = g_DebugForm;
    Scratch();
    // Only an explicit "false" turns the display off. A missing key leaves the flag as the game
    // has it.
    if (const char* fps = ini.ReadString("DebugForm", "FPSVisible", nullptr); fps != nullptr && std::strcmp(fps, "false") == 0)
        DebugOverlayFlags &= ~2;
    for (int i = 0; i < kDebugInfoWindows; ++i)
    {
        CDebugInfoWindow& w = f.windows[i];
        if (w.section.empty()) continue;
        const char* s = w.section.c_str();
        const bool visible = ReadBool(ini, s, "Visible");
        // Read into a local so that a section with one bad or missing edge keeps the old placement
        // whole instead of mixing old and new numbers.
        DebugPlacement p;
        if (ReadNumber(ini, s, "left", &p.left) && ReadNumber(ini, s, "top", &p.top) &&
            ReadNumber(ini, s, "right", &p.right) && ReadNumber(ini, s, "bottom", &p.bottom))
            w.placement = p;
        if (!visible) continue;
        if (i >= kDebugLocalsFirst && i <= kDebugLocalsLast)
        {
            int id = -1;
            // A locals window without a usable InstanceID stays hidden, since there would be
            // nothing to list.
            if (!ReadNumber(ini, s, "InstanceID", &id)) continue;
            // The saved instance goes to this window as long as it is free.
            w.instanceId = id;
            w.caption.clear();
            ShowWindow(i);
            RebuildRows(i);
        }
        else
            ShowWindow(i);
    }
    // The section cannot hold more watches than keys: a larger count, or one
    // that is missing or not a number, reads every watch key that is there.
    int keys = 0;
    if (const IniSection* section = ini.FindSection("DebugForm"))
        for (const IniKey* k = section->keys; k != nullptr; k = k->next)
            ++keys;
    int count = 0;
    if (!ReadNumber(ini, "DebugForm", "NumWatches", &count) || count > keys) count = keys;
    for (int n = 0; n < count; ++n)
    {
        char key[32];
        std::snprintf(key, sizeof key, "Watch%d", n);
        // A gap in the numbering is passed over: Watch0 and Watch2 with a count of 3 give two
        // watches. The values stay empty until EvaluateWatches runs.
        if (const char* text = ini.ReadString("DebugForm", key, nullptr)) f.watches.push_back({text, ""});
    }
    f.settingsLoaded = true;
}

void WriteSettings(IniFile& ini)
{
    DebugFormState& f = g_DebugForm;
    ini.WriteString("DebugForm", "FPSVisible", (DebugOverlayFlags & 2) != 0 ? "true" : "false");
    // Watch keys of an earlier, longer list go first so none outlives its list.
    if (const IniSection* section = ini.FindSection("DebugForm"))
    {
        // Names are copied first and deleted afterwards, as deleting a key during the walk would
        // change the list being followed.
        std::vector<std::string> stale;
        for (const IniKey* k = section->keys; k != nullptr; k = k->next)
            if (std::strncmp(k->key, "Watch", 5) == 0 && k->key[5] >= '0' && k->key[5] <= '9') stale.push_back(k->key);
        for (const std::string& key : stale)
            ini.DeleteKey("DebugForm", key.c_str());
    }
    int n = 0;
    for (const DebugWatch& w : f.watches)
    {
        // Empty expressions are left out and the number advances only for those written: "a", "",
        // "b" become Watch0=a and Watch1=b with NumWatches 2.
        if (w.expression.empty()) continue;
        char key[32];
        std::snprintf(key, sizeof key, "Watch%d", n++);
        ini.WriteString("DebugForm", key, w.expression.c_str());
    }
    WriteInt(ini, "DebugForm", "NumWatches", n);
    for (int i = 0; i < kDebugInfoWindows; ++i)
    {
        const CDebugInfoWindow& w = f.windows[i];
        if (w.section.empty()) continue;
        const char* s = w.section.c_str();
        ini.WriteString(s, "Visible", w.visible ? "true" : "false");
        // For a hidden window only Visible is written, so placement keys already in the section
        // stay as they were.
        if (!w.visible) continue;
        WriteInt(ini, s, "left", w.placement.left);
        WriteInt(ini, s, "top", w.placement.top);
        WriteInt(ini, s, "right", w.placement.right);
        WriteInt(ini, s, "bottom", w.placement.bottom);
        WriteInt(ini, s, "InstanceID", w.instanceId);
    }
}

void Close()
{
    DebugFormState& f = g_DebugForm;
    if (!f.open) return;
    Show(false);
    // Closing takes the Run button away, so a game held by Pause is let go on.
    if (g_Paused)
    {
        g_Paused = false;
        g_Running = true;
    }
    // Comes before the settings are written, which use these numbers, and before the panels are
    // deleted below.
    TakePlacements();
    if (f.settings != nullptr)
    {
        // Settings never applied (no step ran) are applied now, so that what
        // the file held is written back instead of an empty form.
        if (!f.settingsLoaded) ApplySettings(*f.settings);
        WriteSettings(*f.settings);
        char* text = f.settings->GetText();
        ZK_FREE(text);
        delete f.settings;
        f.settings = nullptr;
    }
    {
        std::lock_guard<std::mutex> lock(g_MessageLock);
        g_ConsoleSinks.debugWindow = nullptr;
        for (CDebugInfoWindow& w : f.windows)
        {
            delete w.window;
            w = CDebugInfoWindow{};
        }
        delete f.window;
        f.window = nullptr;
        f.open = false;
    }
    g_PanelEvents.clear();
    f.watches.clear();
    f.watchSelected = -1;
    f.settingsLoaded = false;
    delete f.scratch;
    f.scratch = nullptr;
}

bool HandleMessage(void*)
{
    DebugFormState& f = g_DebugForm;
    // While a command is busy the queued events stay where they are and are handled by the first
    // call after it has finished.
    if (!f.open || f.busy > 0) return false;
    bool changed = false;
    while (!g_PanelEvents.empty() && f.open)
    {
        // Copied out and removed before it is handled, because the handler may run Close, which
        // clears the queue. The loop tests open again for the same reason.
        const std::pair<int, host::PanelEvent> e = g_PanelEvents.front();
        g_PanelEvents.erase(g_PanelEvents.begin());
        if (e.first == kFormWindow)
            FormEvent(e.second);
        else if (e.first >= 0 && e.first < kDebugInfoWindows)
            ChildEvent(e.first, e.second);
        changed = true;
    }
    if (!f.open) return false;
    // Panels are also redrawn without input, when one reports itself dirty or a shown child has
    // new rows, such as messages that arrived between steps.
    bool dirty = f.window != nullptr && f.window->Dirty();
    for (const CDebugInfoWindow& w : f.windows)
        dirty = dirty || (w.window != nullptr && (w.window->Dirty() || (w.visible && w.repaint)));
    if (changed || dirty) PaintIfShown();
    // The game window's own messages are left to it.
    return false;
}

// Called while the game runs. Settings go first since they may add watches and open windows that
// this same call then fills; painting goes last so that it shows the new values.
void Update()
{
    DebugFormState& f = g_DebugForm;
    if (!f.open || !g_Running || Run_Room == nullptr) return;
    if (!f.settingsLoaded && f.settings != nullptr) ApplySettings(*f.settings);
    f.settingsLoaded = true;
    if (f.visible)
    {
        RefreshStatus();
        MouseInstance();
        EvaluateWatches();
    }
    // Message rows are not rebuilt: DebugForm_AddMessage is their only source.
    for (int i = 0; i < kDebugInfoWindows; ++i)
        if (f.windows[i].visible && i != kDebugMessagesWindow) RebuildRows(i);
    PaintIfShown();
}

void EvaluateWatches()
{
    DebugFormState& f = g_DebugForm;
    // An error a watch's functions report refreshes the open form, which
    // would evaluate the same watch again without end.
    if (f.evaluating) return;
    f.evaluating = true;
    CInstance* scratch = Scratch();
    {
        // Lives exactly as long as the loop: its constructor switches the error sink and its
        // destructor puts the old one back, before evaluating is cleared.
        DebugEvaluation evaluation;
        for (DebugWatch& w : f.watches)
        {
            // Reset for each watch, so that one that fails does not mark those after it as failed.
            Code_ErrorFlag = false;
            CCode code(w.expression.c_str(), true);
            SValue result{};
            // Both instances passed are the scratch one, so a bare "x" reads the scratch instance.
            // A watch on a room instance has to name it, as ActivateRow does with "(id).name". The
            // flag is tested last because an error can set it during the run.
            if (code.Compile("watch") && Code_ExecuteQuiet(scratch, scratch, &code, &result) && !Code_ErrorFlag)
                w.value = DebugForm_FormatValue(&result);
            else
                w.value = "Unable to evaluate";
            Value_Free(&result);
        }
    }
    f.evaluating = false;
}

void AddWatch(const char* expression)
{
    g_DebugForm.watches.push_back({expression != nullptr ? expression : "", ""});
}

void SelectWatch(int row)
{
    DebugFormState& f = g_DebugForm;
    const int last = static_cast<int>(f.watches.size()) - 1;
    // With three watches row 7 selects 2 and row -2 selects 0; with none the result is -1 for any
    // row.
    f.watchSelected = row < 0 ? (last >= 0 ? 0 : -1) : (row > last ? last : row);
}

void DeleteSelectedWatch()
{
    DebugFormState& f = g_DebugForm;
    const int row = f.watchSelected;
    if (row < 0 || row >= static_cast<int>(f.watches.size())) return;
    f.watches.erase(f.watches.begin() + row);
    // The selection keeps its row number and so lands on the watch that moved up. After the last
    // row is deleted it steps back one, to -1 when the list is empty.
    if (f.watchSelected >= static_cast<int>(f.watches.size())) f.watchSelected = static_cast<int>(f.watches.size()) - 1;
}

void ClearWatches()
{
    g_DebugForm.watches.clear();
    // Row 0 makes the next watch added the selected one. Until then Change and Delete find the row
    // outside the empty list and do nothing.
    g_DebugForm.watchSelected = 0;
}

// Prefers the window that already shows this instance, then the first hidden one. When all are
// taken by other instances the last one is reused and its instance is replaced.
int LocalsWindowFor(int instanceId)
{
    DebugFormState& f = g_DebugForm;
    for (int i = kDebugLocalsFirst; i <= kDebugLocalsLast; ++i)
        if (f.windows[i].visible && f.windows[i].instanceId == instanceId) return i;
    for (int i = kDebugLocalsFirst; i <= kDebugLocalsLast; ++i)
        if (!f.windows[i].visible) return i;
    return kDebugLocalsLast;
}

void ShowLocalsOf(int instanceId)
{
    DebugFormState& f = g_DebugForm;
    const int index = LocalsWindowFor(instanceId);
    CDebugInfoWindow& w = f.windows[index];
    w.instanceId = instanceId;
    // Rows come before showing, so that the caption, which is also built there, is ready when the
    // panel is made.
    RebuildRows(index);
    ShowWindow(index);
}

void ShowLocals(const char* text)
{
    if (text == nullptr) return;
    char* end = nullptr;
    errno = 0;
    const long n = std::strtol(text, &end, 10);
    // strtol gives 0 both for "0" and for text that is no number, so a leading '0' tells them
    // apart. "100012" is looked up as an id, "wall" as an object name; a number too large for an
    // int that does not begin with 0 is tried as a name as well.
    const bool isId = (n != 0 && errno == 0 && n >= INT_MIN && n <= INT_MAX) || text[0] == '0';
    CInstance* i = isId ? FindInstance(static_cast<int>(n), nullptr) : FindInstance(0, text);
    if (i != nullptr) ShowLocalsOf(i->i_id);
}

void ShowWindow(int index)
{
    DebugFormState& f = g_DebugForm;
    if (index < 0 || index >= kDebugInfoWindows || f.windows[index].section.empty()) return;
    CDebugInfoWindow& w = f.windows[index];
    if (!w.visible && w.placement.Empty())
    {
        // This window is not yet visible and so does not count itself. With the form at 40, 40 and
        // two windows shown, it opens at left 56 and top 104, and reaches to 376 and 504.
        int shown = 0;
        for (const CDebugInfoWindow& o : f.windows)
            if (o.visible) ++shown;
        const int left = f.formLeft + 8 * shown, top = f.formTop + 32 * shown;
        w.placement = {left, top, left + 320, top + 400};
    }
    w.visible = true;
    w.repaint = true;
}

void HideWindow(int index)
{
    if (index < 0 || index >= kDebugInfoWindows) return;
    // The panel itself is hidden by the next PaintWindow.
    g_DebugForm.windows[index].visible = false;
}

void RebuildRows(int index)
{
    DebugFormState& f = g_DebugForm;
    if (index < 0 || index >= kDebugInfoWindows || index == kDebugMessagesWindow) return;
    CDebugInfoWindow& w = f.windows[index];
    if (w.section.empty()) return;
    // Built aside in full and merged at the end, so that SetRows can leave equal rows untouched.
    std::vector<std::string> columns[3];
    if (index == kDebugGlobalsWindow)
    {
        CInstance* scratch = Scratch();
        for (const char* name : kBuiltinGlobals)
        {
            columns[0].push_back(name);
            columns[1].push_back(BuiltinText(name, scratch));
        }
        ListRows(g_GlobalVariables, &columns[0], &columns[1]);
    }
    else if (index == kDebugInstancesWindow)
    {
        if (Run_Room != nullptr)
            for (CInstance* i = Run_Room->m_Active.m_pFirst; i != nullptr; i = i->i_next)
            {
                if (!Live(i)) continue;
                columns[0].push_back(Printf("%d", i->i_id));
                columns[1].push_back(Object_GetName(i->i_objindex));
                columns[2].push_back(Sprite_GetName(i->i_spriteindex));
            }
    }
    else
    {
        // The instance is looked up again by id at each rebuild, never kept as a pointer, because
        // it may be gone by the next step. Then the caption says "Unknown" and the list is
        // emptied.
        CInstance* i = w.instanceId >= 0 ? FindInstance(w.instanceId, nullptr) : nullptr;
        w.caption = Printf("Instance Var: %s (%d)", i != nullptr ? Object_GetName(i->i_objindex) : "Unknown",
                           w.instanceId);
        if (i != nullptr)
        {
            for (const char* name : kBuiltinLocals)
            {
                columns[0].push_back(name);
                columns[1].push_back(BuiltinText(name, i));
            }
            ListRows(i->i_variables, &columns[0], &columns[1]);
        }
    }
    bool resized = false;
    for (int c = 0; c < w.columns && c < 3; ++c)
        resized = SetRows(w.rows[c], columns[c]) || resized;
    if (resized) w.repaint = true;
    // A shorter list pulls the selection to its last row, or to -1 when it is empty.
    if (w.selected >= static_cast<int>(w.rows[0].size())) w.selected = static_cast<int>(w.rows[0].size()) - 1;
}

void ActivateRow(int index, int row)
{
    DebugFormState& f = g_DebugForm;
    if (index < 0 || index >= kDebugInfoWindows) return;
    CDebugInfoWindow& w = f.windows[index];
    if (row < 0 || row >= static_cast<int>(w.rows[0].size())) return;
    const std::string name = w.rows[0][static_cast<size_t>(row)];
    if (index == kDebugGlobalsWindow)
        AddWatch(name.c_str());
    else if (index == kDebugInstancesWindow)
        ShowLocalsOf(std::atoi(name.c_str()));
    else if (index >= kDebugLocalsFirst && index <= kDebugLocalsLast)
        AddWatch(Printf("(%d).%s", w.instanceId, name.c_str()).c_str());
    else
        return;
    // Gives the new watch its value at once instead of at the next Update.
    if (index != kDebugInstancesWindow) EvaluateWatches();
}

std::string MessagesText()
{
    std::lock_guard<std::mutex> lock(g_MessageLock);
    const CDebugInfoWindow& w = g_DebugForm.windows[kDebugMessagesWindow];
    bool any = false;
    for (bool c : w.chosen)
        any = any || c;
    std::string text;
    // Chosen rows in the order shown, newest first, or all rows when none is chosen. The flags can
    // be fewer than the rows; a row without a flag counts as not chosen.
    for (size_t r = 0; r < w.rows[0].size(); ++r)
        if (!any || (r < w.chosen.size() && w.chosen[r])) text += w.rows[0][r] + "\n";
    return text;
}

void Command(int id)
{
    DebugFormState& f = g_DebugForm;
    if (!f.open || f.busy > 0) return;
    // Dialogs and hooks can let more input in before they return, and while busy is above 0 it is
    // turned away here and in HandleMessage. Each case must therefore leave with break: a return
    // would skip the decrement and leave the form deaf.
    ++f.busy;
    const DebugFormHooks& h = g_DebugFormHooks;
    switch (id)
    {
        case DEBUG_CMD_RUN:
            if (g_Running && g_Paused && h.runStart != nullptr)
            {
                h.runStart();
                // runStart can come back with the game ended, and then runStop is called as well.
                if (!g_Running && h.runStop != nullptr) h.runStop();
            }
            break;
        case DEBUG_CMD_PAUSE:
            // Only sets the flag that Run and Step ask for.
            if (g_Running && !g_Paused) g_Paused = true;
            break;
        case DEBUG_CMD_STEP:
            if (g_Running && g_Paused && h.stepOnce != nullptr) h.stepOnce();
            break;
        case DEBUG_CMD_RESTART:
            if (g_Running)
            {
                Show(false);
                if (h.restart != nullptr) h.restart();
            }
            break;
        case DEBUG_CMD_STOP:
            if (g_Running && h.runStop != nullptr) h.runStop();
            break;
        case DEBUG_CMD_ADD_WATCH:
        {
            std::string text;
            if (DebugForm_InputQuery("Provide an expression", "Please type in the expression", &text))
            {
                AddWatch(text.c_str());
                EvaluateWatches();
            }
            break;
        }
        case DEBUG_CMD_CHANGE_WATCH:
        {
            const int row = f.watchSelected;
            // The selection can be -1 or point past the list, so it is checked before use.
            if (row < 0 || row >= static_cast<int>(f.watches.size())) break;
            std::string text = f.watches[static_cast<size_t>(row)].expression;
            // The form or the row may be gone by the time the dialog returns, so both are checked
            // again before the row is written.
            if (DebugForm_InputQuery("Provide an expression.", "Please type in the expression", &text) && f.open &&
                row < static_cast<int>(f.watches.size()))
            {
                f.watches[static_cast<size_t>(row)].expression = text;
                EvaluateWatches();
            }
            break;
        }
        case DEBUG_CMD_DELETE_WATCH:
            DeleteSelectedWatch();
            break;
        case DEBUG_CMD_CLEAR_WATCHES:
            ClearWatches();
            break;
        case DEBUG_CMD_SHOW_GLOBALS:
            RebuildRows(kDebugGlobalsWindow);
            ShowWindow(kDebugGlobalsWindow);
            break;
        case DEBUG_CMD_SHOW_INSTANCES:
            RebuildRows(kDebugInstancesWindow);
            ShowWindow(kDebugInstancesWindow);
            break;
        case DEBUG_CMD_SHOW_MESSAGES:
            // No rebuild here, as the rows are already kept up to date while messages come in.
            ShowWindow(kDebugMessagesWindow);
            break;
        case DEBUG_CMD_SHOW_LOCALS:
        {
            std::string text;
            if (DebugForm_InputQuery("Showing Local Variables.", "Please provide the instance id or object name.",
                                     &text) &&
                f.open)
                ShowLocals(text.c_str());
            break;
        }
        case DEBUG_CTL_DISPLAY_FPS:
            // Flips the bit that PaintForm shows as the check mark and WriteSettings saves as
            // FPSVisible.
            DebugOverlayFlags ^= 2;
            break;
        default:
            break;
    }
    --f.busy;
}
} // namespace CDebugForm
