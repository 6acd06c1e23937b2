/*
 * Defines the run state globals at their starting values before any game.
 */
#include "Room/Room_RunState.h"

RunState g_RunState;
FrameClock g_FrameClock;
int g_AsyncLoadMap = -1;
volatile bool g_Running = false;
bool g_Paused = false;
