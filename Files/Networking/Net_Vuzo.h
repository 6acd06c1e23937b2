// The services script functions over the game runner: the configuration name
// (os_get_config, Vuzo_GetConfig) and player_run.
#pragma once
#include "Code/Code_Function.h"

// What the services functions read of the game runner; the runner fills these
// in. Null members give nothing (no name, no exit file, no next game).
struct ServicesRunnerHooks
{
    // The configuration name of the game file's header (null when none).
    const char* (*configName)() = nullptr;
    // The exit file named on the command line with -exit (null when none).
    const char* (*exitFile)() = nullptr;
    // Makes the two paths (memory-manager copies, now owned by the runner) the
    // next game and its exit file; the main loop then ends this game.
    void (*runNext)(char* game, char* exitFile) = nullptr;
};
extern ServicesRunnerHooks g_ServicesRunner;

void F_OsGetConfig(SValue* result, CInstance* self, CInstance* other, int argc, SValue* args);
void F_PlayerRun(SValue* result, CInstance* self, CInstance* other, int argc, SValue* args);
