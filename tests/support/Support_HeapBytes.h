// The bytes the C heap has handed out and not taken back, for tests that check
// what a sequence of calls leaves allocated. Under AddressSanitizer its
// allocator's own count; otherwise the heap's statistics of the main arena
// (the tests that use it allocate on the main thread).
#pragma once
#include "Host/OS/Sanitizers.h"

#include <cstddef>

#if ZK_ASAN
// AddressSanitizer's run-time library has it (g++ ships no header for it).
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#else
#include <malloc.h>
#endif

namespace zktest
{
inline size_t HeapBytesInUse()
{
#if ZK_ASAN
    return __sanitizer_get_current_allocated_bytes();
#else
    return mallinfo2().uordblks;
#endif
}
} // namespace zktest
