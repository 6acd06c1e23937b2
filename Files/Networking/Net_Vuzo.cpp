// The services script functions over the game runner: the configuration name
// and player_run.
#include "Networking/Net_Vuzo.h"
#include "Code/Code_Error.h"
#include "Code/Code_Function.h"
#include "Networking/Net_Services.h"
#include "Platform/Platform_File.h"
#include "Platform/Platform_Memory.h"

#include <cstring>

ServicesRunnerHooks g_ServicesRunner;

namespace
{

// The runner's path of a file a script names: the bundle when only the bundle
// has it, else the save area (at most 1,023 characters).
char* MapPath(const char* name)
{
    char path[1024];
    if (!File_ExistsSave(name) && File_ExistsBundle(name))
        File_BundlePath(path, sizeof path, name);
    else
        File_SavePath(path, sizeof path, name);
    return ZK_STRDUP(path);
}

} // namespace

// os_get_config, Vuzo_GetConfig (): the configuration name of the game file.
void F_OsGetConfig(SValue* result, CInstance*, CInstance*, int, SValue*)
{
    const char* name = g_ServicesRunner.configName != nullptr ? g_ServicesRunner.configName() : nullptr;
    Value_SetStringOwned(result, name != nullptr && name[0] != 0 ? ZK_STRDUP(name) : nullptr);
}

// player_run (game file, exit file): ends this game and runs the other one.
void F_PlayerRun(SValue* result, CInstance*, CInstance*, int argc, SValue* args)
{
    if (argc != 2)
    {
        Error_ShowRuntime("Incorrect arguments to player_run()", false);
        return;
    }
    const char* game = Arg_GetString(argc, args, 0);
    const char* exitName = Arg_GetString(argc, args, 1);
    if (game == nullptr || exitName == nullptr) return;
    char* gamePath = MapPath(game);
    char* exitPath;
    if (exitName[0] == 0)
    {
        const char* given = g_ServicesRunner.exitFile != nullptr ? g_ServicesRunner.exitFile() : nullptr;
        exitPath = given != nullptr ? ZK_STRDUP(given) : nullptr;
    }
    else
        exitPath = MapPath(exitName);
    if (g_ServicesRunner.runNext != nullptr)
        g_ServicesRunner.runNext(gamePath, exitPath);
    else
    {
        ZK_FREE(gamePath);
        ZK_FREE(exitPath);
    }
}
