// The replaced operators stay in a file of their own: inlined into a caller,
// the compiler would pair its new with the malloc and free underneath.
#include "Bench_CountingNew.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace
{
std::atomic<long> g_news{0};
}

long Bench_NewCalls()
{
    return g_news.load();
}

void* operator new(std::size_t size)
{
    g_news.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept
{
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept
{
    std::free(p);
}
