#include "IO/IO_Input.h"

void IO_Init() {}
void IO_Finish() {}
void IO_CopyPendingTouchPoints() {}
void IO_ClearPendingTouchPoints() {}
