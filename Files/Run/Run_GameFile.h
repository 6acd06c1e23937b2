// The game data file: one "FORM" container of tagged chunks, read whole into
// memory at start-up and kept for the run. Resources, code and strings are used
// in place. Two passes walk it: the pre-pass (header, code, strings, variable
// references) and the main pass (every chunk through the reader that owns it).
//
// Every offset, count and size read from the file is checked against the bytes
// that are there before it is used; a reader that finds bad data says so on the
// console and the load fails.
#pragma once
#include "Platform/Platform_GameFile.h"

#include <cstddef>
#include <cstdint>

// Takes ownership of a memory-manager block (the whole file).
void GameFile_SetBlock(uint8_t* block, uint32_t length);
// Whether a file of fileLength bytes that begins with head can be a game
// file: checked before the file is read whole, so a big file that is none
// (a video) is refused at once. False with the reason kept and logged.
bool GameFile_HeadFits(const uint8_t* head, size_t headBytes, uint64_t fileLength);
// Pre-pass ("Get Resolution"). False when the file cannot be used; the reason
// has been logged. Unresolvable variable names are reported as fatal errors.
bool GameFile_PrePass(uint8_t* file, uint32_t length);
// Main pass: true when every chunk was known and read.
bool GameFile_LoadChunks(uint8_t* file, uint32_t length);
// The main-pass header step.
void GameFile_ReadGEN8(const GameFileView& file, uint32_t header);
// Records the DBGI, SCPT and INST chunks of a debug-information file (takes
// ownership of the block). False when its structure is bad: the block is then
// freed and the game runs as without a debug file.
bool DebugFile_Load(uint8_t* data, uint32_t length);
// Frees the blocks and forgets every pointer into them.
void GameFile_Free();
// True when the address is one of the bytes of the loaded game data file.
bool GameFile_Contains(const void* address);
// Why the last pass refused the file, for the user (never null).
const char* GameFile_LastError();
// The load error text when the last pass failed on a variable or function name
// that cannot be resolved (a fatal error of the start-up), else null.
const char* GameFile_UnresolvedText();

// Walks the operand words of a code entry's bytecode; false when an
// instruction's operand runs past the end.
bool GameFile_WalkCode(const GameFileView& file, uint32_t start, uint32_t length);

// Reference patching of the VARI and FUNC tables (the data of one chunk). The
// lookup gives the id of a name, negative when unknown. False on bad data or
// an unknown name (reported).
using GameFileNameLookup = int (*)(const char* name);
bool VARI_Load(const GameFileView& file, uint32_t data, uint32_t size, GameFileNameLookup lookup);
bool FUNC_Load(const GameFileView& file, uint32_t data, uint32_t size, GameFileNameLookup lookup);

// Hands the code, string and debug tables to the code layer (g_GameCode).
void GameFile_PublishCodeTables();

// The main pass's dispatch table, for tools and tests: the reader of a tag (null
// for an unknown tag) and the name of the part of the runner that owns it.
struct GameFileDispatch
{
    uint32_t tag;
    GameFileReader reader;
    const char* owner;
};
const GameFileDispatch* GameFile_FindDispatch(uint32_t tag);
