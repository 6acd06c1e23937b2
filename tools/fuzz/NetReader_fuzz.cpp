// libFuzzer target: a server client's login reader and the packet framing of
// scripted sockets, fed arbitrary bytes in arbitrary pieces.
//   cmake -B build/fuzz -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang \
//         -DZK_FUZZ=ON -DZK_SANITIZE=ON -DZK_TESTS=OFF && cmake --build build/fuzz --target netreader_fuzz
//   build/fuzz/tools/netreader_fuzz -max_len=4096
// The input: byte 0 picks the client's state (odd: greeted, so the first
// piece is a login), then pieces of {length byte, bytes}.
#include "Networking/Net_Layer.h"
#include "Networking/Net_Server.h"
#include "Networking/Net_Socket.h"
#include "Buffer/Buffer_Standard.h"
#include "DS/DS_Map.h"
#include "Platform/Platform_Console.h"

#include <cstdio>

namespace
{
volatile uint32_t g_sink;

// Reads every byte of each delivered packet so that a bad length shows.
void Touch(int map, bool)
{
    CDS_Map* m = DsMap_Get(map);
    if (m == nullptr) return;
    SValue key{};
    Value_SetString(&key, "buffer");
    DsMapEntry* e = m->Find(&key);
    Value_Free(&key);
    if (e == nullptr) return;
    IBuffer* b = Buffer_Get(static_cast<int>(e->value.val));
    if (b == nullptr) return;
    uint32_t sum = 0;
    for (int i = 0; i < b->m_Size; ++i)
        sum += b->m_pData[i];
    g_sink = sum;
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    std::freopen("/dev/null", "w", stdout);
    g_NetEvents.perform = Touch;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0 || size > 1 << 16) return 0;
    Net_ClearSlots();
    zkServer server;
    int slot = Net_AllocSlot();
    zkSocket* client = new zkSocket(data[0] & 2 ? 1 : 0);
    client->m_slot = slot;
    client->m_state = (data[0] & 1) ? 1 : 2;
    g_NetSlots[slot].socket = client;
    server.m_master.Add(client);
    {
        NetPollScope scope;
        size_t pos = 1;
        while (pos < size && Net_SlotSocket(slot) == client && !client->m_dead)
        {
            size_t n = data[pos++];
            if (n > size - pos) n = size - pos;
            server.HandleData(client, data + pos, static_cast<int>(n));
            pos += n;
        }
    }
    Net_DestroyAll();
    return 0;
}
