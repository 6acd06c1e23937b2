#include "Run/Run_Game.h"
#include "Run/Run_CommandLine.h"
#include "Run/Run_Main.h"
#include "Platform/Platform_Memory.h"
#include "Platform/Platform_Time.h"
#include "Sound/Sound_Services.h"


void Mainloop_Process()
{
    // Without rooms a frame is only the wait at the default speed of 60.
    RoomSpeedSync(1000000 / 60);
    SoundTick();
}

void EndGame() {}

// Until the world model exists there is no room to enter: the game ends at
// once with the running flag clear.
void Run_Start() { g_Running = false; }
