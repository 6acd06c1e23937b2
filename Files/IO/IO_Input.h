// Keyboard and mouse input: the pending side written by the game window's
// handlers, the current side that the step and the scripts read (merged once
// per step by IO_Update), the key map, touch points, on-screen virtual keys,
// and recording and playing back the input of every step.
//
// Key codes are Windows virtual-key codes 0..255 after the key map; mouse
// buttons are 1 left, 2 right, 3 middle; mouse devices are 0..9 and only
// device 0 is fed by the window. Out-of-range codes, buttons and devices read
// as 0 and are ignored by setters.
#pragma once
#include <cstdint>

class IBuffer;
class IniFile;

inline constexpr int IO_KEY_COUNT = 256;
inline constexpr int IO_MOUSE_DEVICES = 10;
inline constexpr int IO_TOUCH_POINTS = 128;
// keyboard_string: 1,024 UTF-16 units and the terminator.
inline constexpr int IO_STRING_UNITS = 1025;

// Start and end of a run (the "IO Init" phase and the end of the frame loop).
// False when the replay asked for cannot be read (said on standard error).
bool IO_Init();
void IO_Finish();
// Once per step, before the first event pass: clears this step's pressed,
// released and wheel flags, then merges the pending input, polls the
// gamepads and processes the virtual keys (or plays a recorded frame back),
// and records the frame when recording.
void IO_Update();
// The window's part of IO_Update: the pending state becomes the current one.
void IO_MergePending();

// Touch points. The pending block is written by the mouse handlers (slot 0);
// the frame loop copies it over the current block at the start of every pass.
struct TouchPoint
{
    int32_t state; // bit 31 set while the point touches
    int32_t x, y;  // client coordinates
    int32_t field4;
    int32_t field5;
};
extern TouchPoint g_TouchPending[IO_TOUCH_POINTS];
extern TouchPoint g_TouchCurrent[IO_TOUCH_POINTS];
void IO_CopyPendingTouchPoints();
void IO_ClearPendingTouchPoints();

// Pending side: called by the game window's procedure only.
void IO_OnKeyDown(int key, bool repeat);
void IO_OnKeyUp(int key);
void IO_OnChar(uint16_t unit);
void IO_OnMouseDown(int button, int x, int y);
void IO_OnMouseUp(int button, int x, int y);
void IO_OnMouseMove(int x, int y);
void IO_OnWheelUp(bool* handled);
void IO_OnWheelDown(bool* handled);

// Keyboard (current state).
bool IO_Key_Down(int key);
bool IO_Key_Pressed(int key);
bool IO_Key_Released(int key);
void IO_Key_Clear(int key);
void IO_ClearKeyboard();
int IO_GetCurrentKey();
void IO_SetCurrentKey(int key);
int IO_GetLastKey();
void IO_SetLastKey(int key);
uint16_t IO_GetLastChar();
void IO_SetLastChar(int value);
// keyboard_string as UTF-8 in one static buffer that the next call overwrites.
const char* IO_GetKeyboardString();
void IO_SetKeyboardString(const char* utf8);
void IO_ClearKeyboardString();
int IO_GetKeyMap(int key);
void IO_SetKeyMap(int key, int code);
void IO_ResetKeyMap();

// Mouse (current state).
int IO_GetMouseButton(int device);
int IO_GetLastButton(int device);
void IO_SetMouseButton(int button, int device);
void IO_SetLastButton(int button, int device);
bool IO_Button_Down(int button, int device);
bool IO_Button_Pressed(int button, int device);
bool IO_Button_Released(int button, int device);
bool IO_WheelUp(int device);
bool IO_WheelDown(int device);
void IO_Button_Clear(int button, int device);
void IO_ClearMouseDevice(int device);
// Device 0's mouse position in client coordinates.
int IO_GetMouseX(int device);
int IO_GetMouseY(int device);
// Empties keyboard_string, the keyboard and device 0's mouse state, current
// and pending (io_clear, room start, saved-game load, after dialogs).
void IO_Clear();

// Record and playback (-record and -playback): one 3,034-byte frame per step.
inline constexpr int IO_RECORD_FRAME_SIZE = 3034;
// Opens the file of -record or -playback; a failure is said on standard
// error, and false means the replay cannot be read.
bool IO_OpenRecordFile();
void IO_CloseRecordFile();
void IO_RecordFrame();
void IO_PlaybackFrame();
bool IO_IsRecording();
bool IO_IsPlayingBack();
namespace IO_Detail
{
// Copies the current state into a record frame (write) or out of one.
void VisitFrame(bool write, uint8_t* frame);
// True when each flag of the frame (the key tables, the mouse buttons' and
// wheels') is 0 or 1, as in every frame the runner records.
bool FrameFlagsValid(const uint8_t* frame);
// ORs a virtual key's pressed, held and released flags into the current
// state of its key (when not 0) or of device 0's mouse button 1..3.
void DriveVirtualKey(int key, int button, bool pressed, bool held, bool released);
} // namespace IO_Detail

// Virtual keys: a table of 128 records hit-tested against the touch points.
inline constexpr int IO_VIRTUAL_KEY_COUNT = 128;
struct VirtualKey
{
    uint16_t flags; // bit 0 in use (hit-tested), bit 1 visible (drawn)
    uint16_t index; // slot number; the script handle is index + 1
    int32_t x, y, right, bottom, w, h;
    int32_t u, v;   // texture position from the ini file (not drawn)
    int32_t key;    // key code driven; 0 none
    int32_t button; // device 0's mouse button driven when key is 0
};
extern VirtualKey g_VirtualKeys[IO_VIRTUAL_KEY_COUNT];
// True while the table exists (from the first of IO_Init,
// IO_VirtualKeys_LoadIni and IO_VirtualKey_DeleteAll to IO_Finish).
bool IO_VirtualKeys_Allocated();
VirtualKey* IO_VirtualKey_Alloc();
void IO_VirtualKey_Delete(int slot);
void IO_VirtualKey_DeleteAll();
// Frees the table (IO_Finish): no records exist until it is made again.
void IO_VirtualKeys_Free();
// The "IO_VIRTUAL_BUTTONS" section of "options.ini".
void IO_VirtualKeys_LoadIni(const IniFile& ini);
// Saved-game block: s32 851, s32 count, then per record s16 flags, s16 index
// and ten s32 fields. Load is false (and changes nothing) for another version
// or a damaged block.
void IO_VirtualKeys_Save(IBuffer* buffer);
bool IO_VirtualKeys_Load(IBuffer* buffer);
void IO_ProcessVirtualKeys();
// Once per frame after the step: draws the visible virtual keys.
void IO_DrawVirtualKeys();
