// What the services script functions (os_get_config, Vuzo_GetConfig and
// player_run) read of the game runner.
#pragma once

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
