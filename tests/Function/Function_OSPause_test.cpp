// os_is_paused around a focus loss of the game window.
#include "Code/Code_Function.h"
#include "Function/Function_Services.h"
#include "Networking/Net_Services.h"
#include "support/Support_Console.h"
#include "support/Support_ScriptWorld.h"

#include <gtest/gtest.h>

// Registers one pause event and follows it over three service ticks: the script function still
// reads 0 right after registration, reads 1 between the first and second tick, and is 0 again from
// the second on.
TEST(OSPause, PausedForOneStepAfterTheWindowIsLeft)
{
    int id;
    if (!Function_Find("os_is_paused", &id)) InitServicesFunctions();
    zktest::ScriptWorld world;
    ScopedDebugCapture capture;
    EXPECT_EQ(world.RunNumber("return os_is_paused();"), 0);
    Services_RegisterPauseEvent(); // the window procedure on a focus loss
    EXPECT_EQ(world.RunNumber("return os_is_paused();"), 0);
    Services_Tick();
    EXPECT_EQ(world.RunNumber("return os_is_paused();"), 1);
    EXPECT_EQ(world.RunNumber("return Vuzo_OSPauseEvent();"), 1);
    Services_Tick();
    EXPECT_EQ(world.RunNumber("return os_is_paused();"), 0);
    // With nothing pending this tick must print nothing, as the whole captured text is compared.
    Services_Tick();
    EXPECT_EQ(capture.console.text,
              "Pause event has been registered for this frame\nPause event has been unregistered\n");
}
