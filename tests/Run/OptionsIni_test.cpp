/*
 * Feeds options text held in memory to Runner_ReadOptionsIni and checks the globals it fills: the
 * allowed orientations, the trace switch and the debugger's address, port and flag.
 */
#include "Run/Run_Startup.h"
#include "Run/Run_CommandLine.h"
#include "Platform/Platform_IniFile.h"

#include <gtest/gtest.h>

TEST(OptionsIni, DefaultKeys)
{
    IniFile ini;
    ini.LoadFromString("[DEFAULT]\nOrientPortrait=0\nTrace=1\ndebugIP=10.0.0.7:6510\n");
    g_DebuggerSettings.newDebugger = false;
    Runner_ReadOptionsIni(ini);
    EXPECT_TRUE(g_AllowedOrientations[0]);
    EXPECT_TRUE(g_AllowedOrientations[1]);
    EXPECT_FALSE(g_AllowedOrientations[2]);
    EXPECT_TRUE(g_AllowedOrientations[3]);
    EXPECT_TRUE(g_Switches.trace);
    EXPECT_STREQ(g_DebuggerSettings.address, "10.0.0.7");
    EXPECT_EQ(g_DebuggerSettings.port, 6510);
    EXPECT_TRUE(g_DebuggerSettings.newDebugger);

    // Without ':' the whole text is the address and the port stays.
    IniFile plain;
    plain.LoadFromString("[DEFAULT]\ndebugIP=host.local\n");
    // The first read set this flag, so it is lowered again to show that an address without a port
    // does not raise it.
    g_DebuggerSettings.newDebugger = false;
    Runner_ReadOptionsIni(plain);
    EXPECT_STREQ(g_DebuggerSettings.address, "host.local");
    EXPECT_EQ(g_DebuggerSettings.port, 6510);
    EXPECT_FALSE(g_DebuggerSettings.newDebugger);
    EXPECT_TRUE(g_AllowedOrientations[2]);
    // These settings are globals of the process, so they are put back for the tests that follow.
    Runner_FreeStartup();
    g_Switches.trace = false;
}
