/*
 * Sets and clears the global state that the extension tests share: game file name, file roots,
 * switches, error state and external definitions. ExtCallScope puts known values in place on entry
 * and clears them on exit, so tests can follow one another in one process. Call SetGameFolder
 * inside such a scope, whose end drops the name again.
 */
#include "Extension_TestLib.h"

#include "Code/Code_Error.h"
#include "Extension/Extension_ExtCall.h"
#include "Extension/Extension_Main.h"
#include "Platform/Platform_File.h"
#include "Platform/Platform_Memory.h"
#include "Run/Run_CommandLine.h"
#include "Run/Run_Main.h"

#include <fstream>
#include <sstream>

namespace exttest
{
const char* LibraryPath()
{
    return ZK_TEST_EXTLIB;
}

std::string LibraryBytes()
{
    std::ifstream in(LibraryPath(), std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void SetGameFolder(const std::string& dir)
{
    // The global owns its text: each call frees the old copy before it stores a new one.
    ZK_FREE(g_GameFileName);
    g_GameFileName = dir.empty() ? nullptr : ZK_STRDUP((dir + "/game.win").c_str());
    CommandLine_ResetCachedPaths();
}

ExtCallScope::ExtCallScope()
{
    // The file layer's roots as the runner sets them: the game's folder is
    // also the working folder.
    File_GameRoot = GetGameDirectory;
    File_SaveRoot = GetSaveDirectory;
    File_WorkingRoot = GetGameDirectory;
    g_Switches.noExternalCalls = false;
    g_Switches.steam = false;
    Error_Reset();
    Error_DisplayEnabled = false;
    ExtCall_FreeAll();
    Extension_Shutdown();
}

ExtCallScope::~ExtCallScope()
{
    g_Switches.noExternalCalls = false;
    g_Switches.steam = false;
    Error_Reset();
    Error_DisplayEnabled = true;
    g_ExitCode = 0;
    ExtCall_FreeAll();
    Extension_Shutdown();
    SetGameFolder("");
    File_GameRoot = File_SaveRoot = File_WorkingRoot = nullptr;
}
} // namespace exttest
