// What the services script functions read of the game runner (os_get_config
// and player_run, in Files/Function); the runner fills it at start-up.
#include "Networking/Net_Vuzo.h"

ServicesRunnerHooks g_ServicesRunner;
