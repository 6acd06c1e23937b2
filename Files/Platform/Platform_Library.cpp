/*
 * Opens the library at most once under a lock shared by every instance, remembers failure too,
 * then looks symbols up.
 */
#include "Platform/Platform_Library.h"

#include <dlfcn.h>

#include <mutex>

void* LazyLibrary::Symbol(const char* name)
{
    static std::mutex opening;
    {
        std::lock_guard<std::mutex> lock(opening);
        if (!m_tried)
        {
            m_tried = true;
            m_handle = dlopen(m_soname, RTLD_NOW | RTLD_LOCAL);
        }
    }
    return m_handle != nullptr ? dlsym(m_handle, name) : nullptr;
}
