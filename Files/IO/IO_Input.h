// Input state kept between the window's handler and the step.
#pragma once
#include <cstdint>

void IO_Init();
void IO_Finish();
// Copies the pending touch-point block over the current one (once a frame).
void IO_CopyPendingTouchPoints();
void IO_ClearPendingTouchPoints();

class IBuffer;

// Once per step: the pending input becomes the current input.
void IO_Update();
// Empties the keyboard and device-0 mouse state (room start, saved-game load).
void IO_Clear();
// Once per frame after the step: draws the visible virtual keys.
void IO_DrawVirtualKeys();

// Current input of the step.
bool IO_Key_Down(int key);
bool IO_Key_Pressed(int key);
bool IO_Key_Released(int key);
bool IO_Button_Down(int button, int device);
bool IO_Button_Pressed(int button, int device);
bool IO_Button_Released(int button, int device);
bool IO_WheelUp(int device);
bool IO_WheelDown(int device);

// Virtual keys: a table of 128 records.
inline constexpr int IO_VIRTUAL_KEY_COUNT = 128;
struct VirtualKey
{
    uint16_t flags; // bit 0 in use, bit 1 visible
    uint16_t index;
    int32_t x, y, right, bottom, w, h, u, v, key, button;
};
extern VirtualKey g_VirtualKeys[IO_VIRTUAL_KEY_COUNT];
void IO_VirtualKey_DeleteAll();
// Saved-game block: s32 851, s32 count, then per record s16 flags, s16 index
// and ten s32 fields. Load is false (and changes nothing) for another version
// or a damaged block.
void IO_VirtualKeys_Save(IBuffer* buffer);
bool IO_VirtualKeys_Load(IBuffer* buffer);
