// Input state kept between the window's handler and the step.
#pragma once

void IO_Init();
void IO_Finish();
// Copies the pending touch-point block over the current one (once a frame).
void IO_CopyPendingTouchPoints();
void IO_ClearPendingTouchPoints();
