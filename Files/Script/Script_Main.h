// The script table: one CScript per slot of the SCPT chunk, addressed by index
// (script ids in code are index + 100000), and running a script with
// arguments through the argument slots.
#pragma once
#include "Code/Code_Value.h"
#include "Script/Script_Class.h"
#include <cstddef>
#include <cstdint>

class CInstance;
class CStream;

// Reads the SCPT chunk (count, then record offsets from the start of the game
// file, 0 for an empty slot). False, with a message, when a count or an offset
// does not fit the chunk or the file.
bool Script_LoadChunk(const uint8_t* chunk, size_t size);
// Reads the older stream form of the table (version 400: entries inline, 800:
// each entry in its own compressed block). On a bad stream the table is left
// as it was and false is returned.
bool Script_LoadFromStream(CStream* stream);
// Makes every script's code; the first failure is shown as a fatal error.
bool Script_Prepare();
bool Script_Exists(int index);
CScript* Script_Get(int index);
// The table itself, for the run loop's script calls (Script_Get without the call).
extern CScript** g_Scripts;
extern int g_ScriptCount;
// The name of an existing script, else "<undefined>".
const char* Script_GetName(int index);
// Lowest index of an existing script of exactly that name, -1 for none.
int Script_Find(const char* name);
int Script_Count();
// Runs script `index` with argc (at most 16) arguments. The argument slots
// and their count are set for the run and restored afterwards. False for an
// unknown script or a failed run (the result then holds "ERROR" and
// Code_ErrorText names the script).
bool Script_Execute(int index, CInstance* self, CInstance* other, int argc, SValue* result,
                    const SValue* args);
void Script_FreeAll();
void Script_Shutdown();
