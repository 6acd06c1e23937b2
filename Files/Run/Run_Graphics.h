// The runner's side of the graphics device.
#pragma once

// Fills what the device layer asks of the window and the command line.
void Run_InstallGraphicsHooks();
// The display reset the frame loop performs when one is pending.
bool Run_DisplayReset();
// Copies the device's back-buffer size, full-screen state and multisample
// support into the window's display state.
void Run_SyncDisplayState();
