/*
 * Defines the one shared switch set, starting with its declared defaults.
 */
#include "Platform/Platform_Switches.h"

RunnerSwitches g_Switches;
