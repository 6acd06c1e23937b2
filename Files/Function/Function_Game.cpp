// Instance, room and game functions: the "Game.." group.
#include "Function/Function_Services.h"
#include "Function/Function_Instance.h"
#include "Code/Code_Function.h"
#include "Room/Room_Command.h"
#include "Run/Run_Save.h"
#include "Run/Run_State.h"

#include <cmath>

namespace
{
// Rounded to the nearest integer (halves to even); reals beyond the 32-bit
// range and NaN give a number that names no room.
int Rounded(const SValue& v)
{
    double r = std::nearbyint(v.val);
    return r >= -2147483648.0 && r <= 2147483647.0 ? static_cast<int>(r) : -1;
}
} // namespace

// room_goto (room): the room changes at the end of this frame.
void F_RoomGoto(SValue* result, CInstance* self, CInstance* other, int argc, SValue* args)
{
    Command_GotoRoom(Rounded(args[0]), g_RunState.transitionKind);
}

// game_end (): the game ends at the end of this frame.
void F_GameEnd(SValue* result, CInstance* self, CInstance* other, int argc, SValue* args)
{
    Command_EndGame();
}

// game_restart (): the game starts again from its first room at the end of this frame.
void F_GameRestart(SValue* result, CInstance* self, CInstance* other, int argc, SValue* args)
{
    Command_RestartGame();
}

// game_save (name): the whole saved game into the file in the save area.
void F_GameSave(SValue* result, CInstance* self, CInstance* other, int argc, SValue* args)
{
    Value_SetReal(result, -1);
    if (argc == 1 && Value_Kind(&args[0]) == VALUE_STRING && args[0].str != nullptr)
        Run_SaveGame(args[0].str);
}

// game_load (name): the saved game is loaded at the start of the next step.
void F_GameLoad(SValue* result, CInstance* self, CInstance* other, int argc, SValue* args)
{
    Value_SetReal(result, -1);
    if (argc == 1 && Value_Kind(&args[0]) == VALUE_STRING && args[0].str != nullptr)
        Run_LoadGame(args[0].str);
}

// game_save_buffer (buffer): the saved game into the buffer at its position.
void F_GameSaveBuffer(SValue* result, CInstance* self, CInstance* other, int argc, SValue* args)
{
    Value_SetReal(result, -1);
    if (argc == 1 && Value_Kind(&args[0]) == VALUE_REAL) Run_SaveGameToBufferIndex(Rounded(args[0]));
}

// game_load_buffer (buffer): the saved game in the buffer is loaded at the start of the next step.
void F_GameLoadBuffer(SValue* result, CInstance* self, CInstance* other, int argc, SValue* args)
{
    Value_SetReal(result, -1);
    if (argc == 1 && Value_Kind(&args[0]) == VALUE_REAL) Run_QueueLoadBuffer(Rounded(args[0]));
}

// The group's functions built so far, in their places of its order.
void InitMotionFunctions()
{
    Function_Add("place_free", F_PlaceFree, 2);
    Function_Add("collision_line", F_CollisionLine, 7);
    Function_Add("instance_create", F_InstanceCreate, 3);
    Function_Add("instance_destroy", F_InstanceDestroy, 0);
    Function_Add("instance_change", F_InstanceChange, 2);
    Function_Add("room_goto", F_RoomGoto, 1);
    Function_Add("game_end", F_GameEnd, 0);
    Function_Add("game_restart", F_GameRestart, 0);
    Function_Add("game_save", F_GameSave, 1);
    Function_Add("game_load", F_GameLoad, 1);
    Function_Add("game_save_buffer", F_GameSaveBuffer, 1);
    Function_Add("game_load_buffer", F_GameLoadBuffer, 1);
}
