#include "Room/Room_Command.h"
#include "Room/Room_Table.h"
#include "Run/Run_State.h"
#include "Code/Code_Error.h"

#include <cstdio>

void Command_GotoRoom(int room, int)
{
    g_RunState.requestCode = room;
    g_RunState.transitionKind = 0;
    if (!Room_Exists(room))
    {
        char text[64];
        std::snprintf(text, sizeof text, "Unexisting room number: %d", room);
        Error_ShowRuntime(text, true);
        g_RunState.requestCode = REQUEST_QUIT;
    }
}

void Command_EndGame()
{
    g_RunState.requestCode = REQUEST_END;
}

void Command_RestartGame()
{
    g_RunState.requestCode = REQUEST_RESTART;
}
