// libFuzzer target: the remote debugger's command reader, fed arbitrary bytes
// in arbitrary pieces as a debugger client would send them. Watch code that
// passes the bytecode check runs with safe built-in functions only.
//   cmake -B build/fuzz -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang \
//         -DZK_FUZZ=ON -DZK_SANITIZE=ON -DZK_TESTS=OFF && cmake --build build/fuzz --target debugcommand_fuzz
//   build/fuzz/tools/debugcommand_fuzz -max_len=4096
// The input: pieces of {length byte, bytes}, each handed over as one read.
#include "Buffer/Buffer_Standard.h"
#include "Debug/Debug_Remote.h"
#include "Networking/Net_Framing.h"
#include "Networking/Net_Socket.h"
#include "Fuzz_Support.h"

#include <memory>
#include <vector>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::Quiet();
    fuzz::PreInit();
    fuzz::MakeFunctionsSafe();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0 || size > 1 << 16) return 0;
    fuzz::UntrustedRun untrusted;
    zkSocket client(0);
    client.m_debugger = true;
    client.m_pReply = std::make_unique<Buffer_Standard>(131072, 1, 1);
    // What zkServer keeps between reads of a debugger client.
    std::vector<uint8_t> held;
    size_t at = 0;
    while (at < size)
    {
        const size_t n = std::min<size_t>(data[at], size - at - 1);
        held.insert(held.end(), data + at + 1, data + at + 1 + n);
        at += 1 + n;
        size_t pos = 0;
        while (pos < held.size())
        {
            const int left = static_cast<int>(held.size() - pos);
            if (left < 8 || !Net_IsDebugCommand(held.data() + pos, left))
            {
                if (left >= 8 || !Net_IsDebugCommandStart(held.data() + pos, left)) pos = held.size();
                break;
            }
            client.m_pReply->Seek(0, 0);
            const int used = Debug_HandlePacket(&client, held.data() + pos, left);
            if (used <= 0) break;
            pos += static_cast<size_t>(std::min(used, left));
        }
        held.erase(held.begin(), held.begin() + static_cast<std::ptrdiff_t>(pos));
    }
    Debug_ClearBreakpoints();
    return 0;
}
