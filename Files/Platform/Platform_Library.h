// A shared library opened on first use: a game that never needs it (HTTP
// transfers, zip archives) does not load it, nor the libraries it pulls in,
// at start-up.
#pragma once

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
