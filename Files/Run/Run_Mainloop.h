// The frame clock of the main loop: the wait that keeps frames at the room
// speed, frames per second, and the switches the debugger and window set.
#pragma once
#include <cstdint>

struct FrameClock
{
    int64_t frameStart = 0;
    int64_t nextFrameTime = 0; // when the current frame is due to end
    int64_t elapsed = 0;
    int64_t wait = 0; // microseconds waited in this frame
    int64_t fpsSecondStart = 0;
    int32_t framesCounted = 0;
    int32_t fps = 0;       // `fps`
    int64_t stepStart = 0; // clock at the start of the last step
    int64_t stepDelta = 0; // `delta_time`
    bool frameSync = true; // 0: frames do not wait (the debugger clears it)
    bool displayResetPending = false;
};
extern FrameClock g_FrameClock;

// The wait of a frame: 1,000,000 / speed less the time already gone, never
// negative, at most one second.
int64_t Mainloop_FrameWait(int speed, int64_t elapsed);
// The room speed the frame runs at: 60 without a room; a speed of 0 or less
// in the room is raised to 1 there first.
int Mainloop_RoomSpeed();
