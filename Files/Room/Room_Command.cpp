/*
 * Turns room and game commands into a request code in g_RunState; the current room is not touched
 * here. Restart, previous and next choose a room number and pass it to Command_GotoRoom, which
 * stores it and then checks that the room exists. Each command overwrites requestCode, so of
 * several commands the last one wins.
 */
#include "Room/Room_Command.h"
#include "Room/Room_Table.h"
#include "Room/Room_RunState.h"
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
        // Replaces the number stored above, so a missing room does not stay requested.
        g_RunState.requestCode = REQUEST_QUIT;
    }
}

void Command_RestartRoom()
{
    Command_GotoRoom(g_RunState.roomIndex, 0);
}

void Command_PreviousRoom()
{
    if (g_RunState.roomIndex == Room_First())
    {
        Error_ShowRuntime("Moving to previous room before the first room.", true);
        g_RunState.requestCode = REQUEST_QUIT;
        g_RunState.transitionKind = 0;
        return;
    }
    Command_GotoRoom(Room_Previous(g_RunState.roomIndex), 0);
}

void Command_NextRoom()
{
    if (g_RunState.roomIndex == Room_Last())
    {
        Error_ShowRuntime("Moving to next room after the last room.", true);
        g_RunState.requestCode = REQUEST_QUIT;
        g_RunState.transitionKind = 0;
        return;
    }
    Command_GotoRoom(Room_Next(g_RunState.roomIndex), 0);
}

void Command_EndGame()
{
    g_RunState.requestCode = REQUEST_END;
}

void Command_RestartGame()
{
    g_RunState.requestCode = REQUEST_RESTART;
}
