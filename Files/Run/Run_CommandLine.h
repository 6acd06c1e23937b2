// The command line, the runner switches and the start-up move of '@' files.
#pragma once
#include "Platform/Platform_Switches.h"

#include <cstdint>
#include <string>
#include <vector>

inline constexpr int kCommandLineSize = 8192;
inline constexpr int kTokenSize = 4096;
inline constexpr int kMaxArguments = 100;

// The command line of the next turn of the restart loop: one token per
// argument, exactly as the shell gave it (the first is the program's path),
// or the switches a restart asks for. At most 8,191 characters in all, with a
// blank between two tokens.
extern std::vector<std::string> g_CommandLine;
extern char* g_Arguments[kMaxArguments]; // memory-manager copies of the tokens parsed
extern int g_ArgumentCount;

// Game file name: null when no game is known; absolute after the parse.
extern char* g_GameFileName;
// Makes the game file the player named (with -game, or picked in the chooser)
// the game file: the system's path, absolute, read as it is.
void CommandLine_SetGameFile(const char* name);

// Makes the process arguments the command line, each one token.
void CommandLine_SetFromArgs(int argc, char** argv);
// Makes these tokens the command line, cut at 8,191 characters.
void CommandLine_Set(std::vector<std::string> tokens);

// Reads the switches from the tokens; each token (cut at 4,095 characters)
// goes to the argument list, which keeps the first hundred.
void ParseCommandLine(const std::vector<std::string>& tokens);
// The tokens of the last parse that are neither a switch nor a switch's argument.
const std::vector<std::string>& CommandLine_OtherArguments();
// Moves every plain file of the current directory whose name holds '@' to the
// path that name spells with each '@' read as a separator.
void UnflattenAtFiles();
// True when the game file exists and the working directory is its folder:
// only there are the '@' files the game's own.
bool CommandLine_InGameFolder();
// Asks for the '@' files to be moved once the game file has loaded (or takes
// the request back); UnflattenAtFilesOnceLoaded then moves them, once.
void CommandLine_AskToUnflatten(bool ask);
void UnflattenAtFilesOnceLoaded();
void CommandLine_FreeArguments();

// The three cached paths (owned here, never freed by callers).
const char* GetGameDirectory();
const char* GetSaveDirectory();
const char* GetExecutablePath();
// Forgets the cached game and save directories (tests, restart of another game).
void CommandLine_ResetCachedPaths();
// The game's name and save-area flag from the game file header; the save
// directory is built from them.
void Run_SetGameIdentity(const char* gameName, bool roamingSaveArea);
