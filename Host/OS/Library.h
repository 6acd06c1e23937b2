// Dynamic libraries: loading a shared object, finding an exported symbol and
// unloading it, and libraries opened on first use. Built on dlopen.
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

// A shared library opened on first use: a game that never needs it (HTTP
// transfers, zip archives) does not load it, nor the libraries it pulls in,
// at start-up. When it is not installed every symbol is null and its user
// takes its own failure path. It stays loaded for the rest of the process.
class LazyLibrary
{
  public:
    explicit LazyLibrary(const char* soname) : m_soname(soname) {}
    LazyLibrary(const LazyLibrary&) = delete;
    LazyLibrary& operator=(const LazyLibrary&) = delete;

    // The address of one of its symbols, the library opened on the first call
    // (from any thread); null when the library or the symbol is missing.
    void* Symbol(const char* name);
    // Sets each `out` to its named symbol as a function (pairs of pointer and
    // name); false when any is missing.
    template <typename F, typename... More> bool Bind(F*& out, const char* name, More&... more)
    {
        out = reinterpret_cast<F*>(Symbol(name));
        if constexpr (sizeof...(More) == 0)
            return out != nullptr;
        else
            return out != nullptr && Bind(more...);
    }

  private:
    const char* m_soname;
    void* m_handle = nullptr;
    bool m_tried = false;
};
} // namespace host
