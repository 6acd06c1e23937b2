// The debug window of debug mode: a form with run controls, status texts and
// a watch list, and child windows listing the globals, the room's instances,
// the console messages and the variables of up to six chosen instances. The
// form is refreshed at the end of every step and keeps its layout and
// watches in "Debug.ini".
//
// Contract
// - The model (watches, rows, selections, placements, settings) works with
//   or without a display: headless no window is made, every question takes
//   its default answer and tests drive the model through the same calls the
//   windows make.
// - "Debug.ini" is applied on the first refresh and written when the form
//   closes; a form that closes before its first refresh applies the file
//   first, so its watches are written back rather than lost. Counts and
//   placements read from the file are checked before use.
// - Main thread only, except DebugForm_AddMessage (any thread that prints).
#pragma once
#include "Code/Code_Value.h"

#include <cstddef>
#include <deque>
#include <string>
#include <vector>

class CInstance;
class IniFile;
namespace host
{
class ListPanel;
struct PanelEvent;
} // namespace host

inline constexpr int kDebugInfoWindows = 10; // the tenth is not used
inline constexpr int kDebugGlobalsWindow = 0;
inline constexpr int kDebugInstancesWindow = 1;
inline constexpr int kDebugMessagesWindow = 2;
inline constexpr int kDebugLocalsFirst = 3;
inline constexpr int kDebugLocalsLast = 8;
inline constexpr size_t kDebugMessageChars = 4096; // bytes kept of one console line
inline constexpr size_t kDebugMessageRows = 65536; // the oldest rows go beyond this
inline constexpr size_t kDebugInputSize = 4097;    // the input dialog's text, terminator included

// Command ids of the form's menu and toolbar, and the "Display FPS" box.
enum DebugFormCommand
{
    DEBUG_CMD_RUN = 32771,
    DEBUG_CMD_PAUSE = 32772,
    DEBUG_CMD_STEP = 32773,
    DEBUG_CMD_RESTART = 32774,
    DEBUG_CMD_STOP = 32775,
    DEBUG_CMD_ADD_WATCH = 32776,
    DEBUG_CMD_DELETE_WATCH = 32777,
    DEBUG_CMD_CLEAR_WATCHES = 32778,
    DEBUG_CMD_CHANGE_WATCH = 32779,
    DEBUG_CMD_SHOW_GLOBALS = 32786,
    DEBUG_CMD_SHOW_LOCALS = 32787,
    DEBUG_CMD_SHOW_INSTANCES = 32788,
    DEBUG_CMD_SHOW_MESSAGES = 32789,
    DEBUG_CTL_DISPLAY_FPS = 1081,
};

struct DebugPlacement
{
    int left = 0, top = 0, right = 0, bottom = 0;
    bool Empty() const { return right <= left; }
};

struct CDebugInfoWindow
{
    host::ListPanel* window = nullptr;
    std::string section; // "GlobalsWindow", ... (at most 256 characters)
    std::string caption;
    int columns = 0;
    int controls[3] = {};
    int instanceId = -1; // locals windows: the shown instance
    int selected = -1;
    bool visible = false;
    bool repaint = false;
    bool multiSelect = false; // the messages window
    DebugPlacement placement;
    int scroll = 0;
    std::deque<std::string> rows[3];
    std::vector<bool> chosen; // rows selected together (messages window)
};

struct DebugWatch
{
    std::string expression;
    std::string value;
};

// Status texts of the form, in the order of its controls 1062, 1080, 1063,
// 1064, 1083 and 1082.
enum DebugStatusText
{
    DEBUG_STATUS_ROOM_SPEED,
    DEBUG_STATUS_FPS,
    DEBUG_STATUS_INSTANCES,
    DEBUG_STATUS_MOUSE_ID,
    DEBUG_STATUS_TEX_SWAPS,
    DEBUG_STATUS_VERTEX_BATCHES,
    DEBUG_STATUS_COUNT
};

struct DebugFormState
{
    bool open = false;
    bool visible = false;
    bool settingsLoaded = false;
    host::ListPanel* window = nullptr;
    std::vector<DebugWatch> watches;
    int watchSelected = -1; // row of the watch lists (row n is watch n)
    CInstance* scratch = nullptr;
    CDebugInfoWindow windows[kDebugInfoWindows];
    IniFile* settings = nullptr;
    std::string status[DEBUG_STATUS_COUNT];
    int formLeft = 0, formTop = 0; // where child windows without a placement start
    int busy = 0;                   // a command is running (its own pumps add none)
    bool evaluating = false;        // the watches are being evaluated
};
extern DebugFormState g_DebugForm;

// What the form needs of the frame loop; filled by Runner_InstallHooks. A
// hook left empty does nothing.
struct DebugFormHooks
{
    void (*runStart)() = nullptr;
    void (*runStop)() = nullptr;
    // One step of a paused game, its frame and the request it leaves.
    void (*stepOnce)() = nullptr;
    // Restarts the game as the form's restart command does.
    void (*restart)() = nullptr;
    void (*processMessages)() = nullptr;
};
extern DebugFormHooks g_DebugFormHooks;

namespace CDebugForm
{
void Create();
void Close();
void Update();
void Show(bool visible);
bool HandleMessage(void* message);
bool IsOpen();

// The form's commands (menu, toolbar and the "Display FPS" box).
void Command(int id);
// "Debug.ini" applied to and written from the form.
void ApplySettings(const IniFile& ini);
void WriteSettings(IniFile& ini);
void EvaluateWatches();
// Watch list operations (the dialogs of add and change are asked by Command).
void AddWatch(const char* expression);
void DeleteSelectedWatch();
void ClearWatches();
void SelectWatch(int row);
// Shows the locals of the instance a text names (an id or an object name).
void ShowLocals(const char* text);
void ShowLocalsOf(int instanceId);
// The locals window that shows the id, else the first hidden one, else the last.
int LocalsWindowFor(int instanceId);
void ShowWindow(int index);
void HideWindow(int index);
// Rebuilds a child window's rows from the world.
void RebuildRows(int index);
// Double-click on a row of a child window.
void ActivateRow(int index, int row);
// Makes and draws the windows of the form and its shown child windows
// (the refresh and the message pump call it where there is a display).
void Paint();
// The messages window's chosen rows (all when none is chosen), each followed by a line feed.
std::string MessagesText();
} // namespace CDebugForm

// The text a watch or variable value shows: strings as their text, reals by
// the precision they need; other kinds a short description.
std::string DebugForm_FormatValue(const SValue* value);
// The input dialog of the form's questions; true with the entered text.
bool DebugForm_InputQuery(const char* caption, const char* prompt, std::string* text);
