// The platform-services core: its start-up, the queue of script calls that
// code outside the script engine hands over, and the OS pause event.
#pragma once
#include "Code/Code_Value.h"

// The services script functions, registered at the end of InitVuzoFunctions;
// filled by the function library at start-up (null registers nothing).
extern void (*g_ServicesFunctions)();

// Queues a call of script `script` with `argc` arguments (strings stay
// strings, every other kind goes as its real value). Any thread may call it.
void ScriptCallbackQueue_Add(int script, int argc, const SValue* args);
// Runs every queued call on the main thread. The calls are taken out under the
// queue's lock and run after it is released, so a script that queues another
// call neither blocks nor runs that call in the same pass.
void ScriptCallbackQueue_Process();

// The game window was left for another application: the next services tick
// sets the paused state for one step.
void OSPause_Request();
// True requests a pause; false clears the paused state and any request.
void OSPause_Set(bool paused);
void OSPause_Tick();
bool OSPause_IsPaused();

// Whether achievements are posted (the achievement cache is on); off from the
// services start-up.
void AchievementCache_SetEnabled(bool enabled);
bool AchievementCache_IsEnabled();
