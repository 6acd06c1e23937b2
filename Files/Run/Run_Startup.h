// The start-up phases between pre-initialisation and the first frame, and the
// preparation of the game.
#pragma once
#include <cstdint>

class IniFile;

// Runs the phases; a failure leaves the running flag clear and a non-zero exit code.
void StartUpRunner();
// True once the game of this turn has started (its file loaded and its first
// room begun); a file refused at any step of start-up leaves it false.
bool Run_GameStarted();
// Finds and reads the game file, "options.ini" and the debug-information file
// (ends the process with code 1 when there is no game file). False, with the
// reason kept (GameFile_LastError), when the file's head shows it is no game
// file: it is then not read.
bool RunnerLoadGame();
// Registers every group of built-in functions (the pre-pass calls it at the header).
void InitZTLFunctions();
// The groups of the script function library, which lies above the runner;
// InitZTLFunctions registers them in its order among the engines' groups. The
// library fills them at start-up (Function_InstallHooks); until then a group
// registers nothing.
struct FunctionLibraryHooks
{
    void (*motion)() = nullptr;
    void (*math)() = nullptr;
    void (*graphics)() = nullptr;
    void (*action)() = nullptr;
    void (*resource)() = nullptr;
    void (*interaction)() = nullptr;
    void (*d3d)() = nullptr;
    void (*misc)() = nullptr;
    void (*gamepad)() = nullptr;
    void (*buffer)() = nullptr;
    void (*file)() = nullptr;
};
extern FunctionLibraryHooks g_FunctionLibrary;
bool Runner_InitGraphics();
bool Run_LoadAndStartGame();
bool LoadGameData();
bool PrepareGame();
// Targets of the splash and show script functions: nothing to show.
bool Runner_ShowVideo();
bool Runner_ShowImage();
bool Runner_ShowText();
// Swaps the checked and unchecked handlers of the grid and vertex functions.
void Script_SetReleaseMode(bool testing);

// "options.ini" beside the game file, kept for the run (null when there is none).
extern IniFile* g_OptionsIni;
// Reads the "DEFAULT" keys of the options ini file.
void Runner_ReadOptionsIni(const IniFile& ini);

// Orientations the game allows (landscape, landscape flipped, portrait, portrait flipped).
extern bool g_AllowedOrientations[4];

// Settings of the remote debugger.
struct DebuggerSettings
{
    bool newDebugger = false;
    char* address = nullptr; // memory-manager text
    int port = 6502;
    bool active = false;          // the server started
    bool waitForDebugger = false; // the game starts paused
};
extern DebuggerSettings g_DebuggerSettings;

// The working directory of the run: the game file's folder with its final
// separator, fixed once per process; empty before.
void BuiltinVar_InitWorkingDirectory(const char* gameFile);
const char* BuiltinVar_WorkingDirectory();

// Frees what the start-up keeps for the run (options ini, debugger address).
void Runner_FreeStartup();
