// The extension packages of the game: the EXTN chunk, preparing the packages
// (constants, library definitions, script code), the lookups the function
// registry and the VM use, calls by extension id, and the initialisation and
// finalisation functions run when the game starts and ends.
//
// Contract
// - Extension functions share the function namespace: a function's global id
//   is its extension id + 500000. Function_Find reaches Extension_FindFunction
//   and Extension_GetArgCount through g_FunctionLookup, and the VM reaches
//   Extension_CallById through VM_ExtensionCall; both are installed when this
//   layer is linked in and again by Extension_LoadChunk.
// - The id tables exist after Extension_Prepare; before it every call by id
//   returns false.
// - Package slots may be empty (a chunk entry of 0, or a dropped package);
//   every pass over the table skips them.
#pragma once
#include "Code/Code_Value.h"
#include <cstddef>
#include <cstdint>

class CCode;
class CInstance;
class CExtensionPackage;
class CExtensionFunction;

// Call kinds of the id tables.
inline constexpr int EXTENSION_CALL_DLL = 0;
inline constexpr int EXTENSION_CALL_SCRIPT = 1;
inline constexpr int EXTENSION_CALL_INTERNAL = 2;

// The package table (slots may be null).
extern CExtensionPackage** g_ExtensionPackages;
extern int g_ExtensionPackageCount;

// Reads the EXTN chunk (data offset and size inside the loaded game file).
// False, with a message on the console, when an offset, count or text does
// not fit the chunk or the file.
bool Extension_LoadChunk(const uint8_t* file, size_t fileLength, uint32_t chunkOffset, uint32_t chunkSize);
// Replaces the package table by count empty slots (tests build packages in them).
void Extension_SetPackageCount(int count);
// Drops the packages of the reserved folder, defines the constants, makes the
// id tables, defines the library functions and compiles the script functions.
// False after a script function failed to compile (shown as a fatal error).
bool Extension_Prepare();

// Extension id of the first function of that exact name, or -1.
int Extension_FindFunction(const char* name);
// Argument count of the first function with that id, -100 when none.
int Extension_GetArgCount(int id);
// A new copy of the name of the first function with that id and a name, or null.
char* Extension_GetFunctionName(int id);
// The id tables (-1 / 0 / null outside them).
int Extension_GetCallKind(int id);
CCode* Extension_GetCode(int id);
int Extension_GetDllId(int id);
CExtensionFunction* Extension_GetFunction(int id);
// The highest function id over the kept packages (-1 before Extension_Prepare).
int Extension_MaxId();

// The tree interpreter's call: library, internal and script functions.
bool Extension_Call(int id, CInstance* self, CInstance* other, int argc, SValue* args, SValue* result);
// The VM's call: library and internal functions; false for a script function
// or an id outside the tables.
bool Extension_CallById(int id, int argc, SValue* args, SValue* result);
// An internal function: leaves one console line and the result as it was.
void Extension_CallInternal(int id, int argc, SValue* args, SValue* result);

// Frees the packages, the id tables and the script codes, and deletes the
// library definitions (the libraries stay loaded).
void Extension_Shutdown();
