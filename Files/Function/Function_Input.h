// The mouse-button rule shared by the mouse functions and the per-device mouse
// functions: button 0 asks that none of buttons 1..3 is in the table, -1 that
// any is, 1..3 that button; any other button answers false.
#pragma once

bool MouseButton_CheckDown(int button, int device);
bool MouseButton_CheckPressed(int button, int device);
bool MouseButton_CheckReleased(int button, int device);

// The keyboard, mouse and joystick functions (Function_Input).
void InitInputFunctions();
