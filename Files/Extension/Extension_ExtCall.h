// Calls of functions exported by external libraries: a definition names a
// library and an exported function and fixes the calling convention, the
// argument count and the kind of every argument and of the result; calls pass
// script values by the definition's id and turn the return into a value.
//
// Contract
// - Libraries are shared objects. A game names Windows libraries ("name.dll");
//   for a name ending in ".dll" (any case) the file looked for is the same
//   name ending in ".so", and then the name as given. The save area is
//   searched first, then the game's folder (the file layer's mappings), each
//   for the ".so" name and then for the name as given; the first file that
//   exists is loaded and its path becomes the definition's library path. When
//   neither holds one, the name goes to the dynamic loader unchanged (its
//   ".so" name tried first), which searches the system's library path.
// - Calling conventions: stdcall (1) and cdecl (any other value) are both
//   the platform's C convention; the code is kept in the definition.
// - At most 16 arguments; with more than 4 every argument is a real; with at
//   most 4 each argument, and the result, is a real (passed as a double) or a
//   string (a pointer to NUL-terminated text).
// - A value of another kind than its argument's is converted, never passed
//   raw: a real argument takes a real's value, an integer's value converted,
//   anything else 0; a string argument takes a string's text ("" for a string
//   without text) or any other value's text form.
// - While the "-ext" switch is on every call leaves real 0 and calls nothing.
#pragma once
#include "Code/Code_Value.h"

inline constexpr int EXTCALL_MAX_ARGUMENTS = 16;
inline constexpr int EXTCALL_MAX_MIXED = 4; // strings allowed up to this many arguments

// One successful definition.
struct SDllFunction
{
    char* libraryPath = nullptr;  // path the library was loaded from (owned)
    void* module = nullptr;       // null once the library has been freed
    char* functionName = nullptr; // name the definition asked for (owned)
    void* address = nullptr;
    int32_t convention = 0; // 1 stdcall, anything else cdecl
    int32_t argumentCount = 0;
    int32_t argumentKinds[EXTCALL_MAX_ARGUMENTS + 1] = {}; // 0 real, 1 string
    int32_t resultKind = 0;                                // 0 real, 1 string
    int32_t reserved = 0;
    void* callInfo = nullptr; // the prepared call description (owned)
};

// Defines a function; returns its definition id, or -1 (too many arguments,
// strings with more than 4 arguments, library or export not found).
int ExtCall_Define(const char* library, const char* function, int convention, int argumentCount,
                   const int* argumentKinds, int resultKind);
// Calls definition id with argc values; result becomes real 0 first and stays
// so for an unknown id, another argument count than the definition's, a freed
// library or while "-ext" is on.
void ExtCall_Invoke(int id, int argc, const SValue* args, SValue* result);
// Frees the library of every definition loaded from that path (one unload);
// those definitions return real 0 until the library is defined again. The
// text is compared with each stored path as given and as a definition of
// that name would resolve it now.
void ExtCall_FreeLibrary(const char* library);
// Frees every library still loaded.
void ExtCall_FreeAll();
// Deletes every definition without freeing the libraries (process end).
void ExtCall_DeleteAll();

int ExtCall_Count();
// The definition, or null for an unknown id.
const SDllFunction* ExtCall_Get(int id);
// The export name tried when the plain name is not found: "_%s@%d" with the
// argument bytes, 8 for each real and 4 for each string (a new block).
char* ExtCall_DecoratedName(const char* function, int argumentCount, const int* argumentKinds);
// The path a definition of this library name would load (see above).
char* ExtCall_ResolveLibrary(const char* library);
