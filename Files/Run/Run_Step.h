// One step of the game world: input, animation, then the event passes in a
// fixed order (begin step, timelines, alarms, keyboard, joystick, mouse,
// step, movement, outside and boundary, asynchronous, collisions, end step),
// with the deferred list changes applied after every pass and an early end
// when a pass asked for a room change or a game end; then particles, drawing
// and background scrolling.
#pragma once
#include "Room/Room_RunState.h" // g_AsyncLoadMap

void DoAStep();

// The passes (each walks the per-event object lists and skips instances that
// were made after the pass started).
void HandleStep(int kind); // 0 normal, 1 begin, 2 end
void HandleTimelines();
void HandleAlarm();
void HandleKeyboard();
void HandleJoystick();
void HandleMouse();
// True when the room's physics world stepped instead.
bool HandleInstanceMovement(bool anyPath);
void HandleOther();
void HandleAsyncEvents();
void HandleCollision();
void UpdateActiveLists();

// Performs an asynchronous "other" event (60..64, 67, 69..72) on every
// eligible instance whose object has it; also while a request is pending.
void PerformAsyncEvent(int sub);
// A global pass: the event (type, sub) for every eligible instance of the
// objects listed for it.
void Step_GlobalPass(int type, int sub);

// The joystick pass, filled in by the gamepad input (nothing until then).
extern void (*Step_JoystickPass)();
