// libFuzzer target: the game file's pre-pass, main pass and reference
// patching, and the debug-information file, on arbitrary bytes.
//   cmake -B build/fuzz -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang \
//         -DZK_FUZZ=ON -DZK_SANITIZE=ON -DZK_TESTS=OFF && cmake --build build/fuzz --target gamefile_fuzz
//   build/fuzz/tools/gamefile_fuzz -max_len=4096 corpus/
#include "Run/Run_GameFile.h"
#include "Platform/Platform_Console.h"
#include "Platform/Platform_Memory.h"

#include <cstdio>
#include <cstring>

namespace
{
int KnownFunction(const char* name)
{
    return name[0] == 'f' ? 1 : -1;
}

uint8_t* Copy(const uint8_t* data, size_t size)
{
    uint8_t* block = static_cast<uint8_t*>(ZK_ALLOC(size ? size : 1));
    if (size) std::memcpy(block, data, size);
    return block;
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // The loader's log lines would drown the fuzzer's own output.
    std::freopen("/dev/null", "w", stdout);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 1 << 20) return 0;
    uint8_t* block = Copy(data, size);
    GameFile_SetBlock(block, (uint32_t)size);
    if (GameFile_PrePass(block, (uint32_t)size))
    {
        // Function references with a lookup that knows some names, then the main pass.
        for (uint64_t at = 8; at + 8 <= size;)
        {
            uint32_t tag, n;
            std::memcpy(&tag, block + at, 4);
            std::memcpy(&n, block + at + 4, 4);
            if (tag == GameFile_Tag("FUNC")) FUNC_Load(g_GameFile.file, (uint32_t)at + 8, n, KnownFunction);
            at += 8 + (uint64_t)n;
        }
        GameFile_LoadChunks(block, (uint32_t)size);
    }
    DebugFile_Load(Copy(data, size), (uint32_t)size);
    GameFile_Free();
    return 0;
}
