/*
 * Wraps dlopen with null checks and opens lazy libraries at their first symbol lookup.
 */
#include "Host/OS/Library.h"

#include <dlfcn.h>

#include <mutex>

namespace host
{
void* LibraryOpen(const char* path)
{
    if (path == nullptr || path[0] == 0) return nullptr;
    return dlopen(path, RTLD_NOW | RTLD_LOCAL);
}

void* LibrarySymbol(void* library, const char* name)
{
    if (library == nullptr || name == nullptr) return nullptr;
    return dlsym(library, name);
}

void LibraryClose(void* library)
{
    if (library != nullptr) dlclose(library);
}

std::string LibraryError()
{
    // Reading clears the text: an immediate second call returns empty.
    const char* e = dlerror();
    return e ? e : "";
}

void* LazyLibrary::Symbol(const char* name)
{
    static std::mutex opening;
    {
        std::lock_guard<std::mutex> lock(opening);
        if (!m_tried)
        {
            // Set whatever the outcome: a failed open is never retried.
            m_tried = true;
            m_handle = LibraryOpen(m_soname);
        }
    }
    // Needs no lock: m_handle stays unchanged after the first pass.
    return LibrarySymbol(m_handle, name);
}
} // namespace host
