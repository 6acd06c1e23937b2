// The frame clock of the main loop: the wait that keeps frames at the room
// speed, frames per second, and the switches the debugger and window set.
#pragma once
#include "Room/Room_RunState.h" // g_FrameClock

#include <cstdint>

// The wait of a frame: 1,000,000 / speed less the time already gone, never
// negative, at most one second.
int64_t Mainloop_FrameWait(int speed, int64_t elapsed);
// The room speed the frame runs at: 60 without a room; a speed of 0 or less
// in the room is raised to 1 there first.
int Mainloop_RoomSpeed();
