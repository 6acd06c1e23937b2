#include "Room/Room_RunState.h"

RunState g_RunState;
FrameClock g_FrameClock;
int g_AsyncLoadMap = -1;
