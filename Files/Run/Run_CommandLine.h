// The command-line area, its tokeniser, the runner switches and the start-up
// move of '@' files.
#pragma once
#include "Platform/Platform_Switches.h"

#include <cstdint>

inline constexpr int kCommandLineSize = 8192;
inline constexpr int kTokenSize = 4096;
inline constexpr int kMaxArguments = 100;

extern char g_CommandLine[kCommandLineSize];
extern char g_Token[kTokenSize];
extern char* g_Arguments[kMaxArguments]; // memory-manager copies of every token read
extern int g_ArgumentCount;

// Game file name: null when no game is known; absolute after the parse.
extern char* g_GameFileName;

// Copies the process arguments into the command-line area, quoting any
// argument with blanks so the tokeniser keeps it whole; cut at 8,191 characters.
void CommandLine_SetFromArgs(int argc, char** argv);
// Copies a text into the command-line area, cut at 8,191 characters.
void CommandLine_Set(const char* text);

// Reads the next token from pos; the token goes to g_Token and to the argument
// list. Returns the position of the character that ended the token.
const char* CommandLine_NextToken(const char* pos);
void ParseCommandLine(const char* text);
// Moves every plain file of the current directory whose name holds '@' to the
// path that name spells with each '@' read as a separator.
void UnflattenAtFiles();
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
