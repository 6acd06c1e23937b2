// Dynamic libraries: loading a shared object, finding an exported symbol and
// unloading it. Built on dlopen.
#pragma once
#include <string>

namespace host
{
// Loads a shared object (all symbols resolved now, kept private to it). A path
// without a '/' is searched for along the dynamic loader's library path.
// Returns its handle, or null; each successful load is undone by one LibraryClose.
void* LibraryOpen(const char* path);
// Address of an exported symbol, or null.
void* LibrarySymbol(void* library, const char* name);
void LibraryClose(void* library);
// The loader's text for the last failure of the calling thread (empty when none).
std::string LibraryError();
} // namespace host
