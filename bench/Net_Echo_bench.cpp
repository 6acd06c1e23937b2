// Loopback echo of small framed packets: through the runner's sockets (a
// script's client socket logged in to a server of the same process, the
// server's data event answering through the accepted client, both ends read
// by the per-step poll), beside the same exchange over plain POSIX sockets.
// Read the ratio of the packet rates.
#include "Networking/Net_Framing.h"
#include "Networking/Net_Layer.h"
#include "Networking/Net_Server.h"
#include "Networking/Net_Socket.h"
#include "Buffer/Buffer_Standard.h"
#include "DS/DS_Map.h"

#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <cstring>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace
{
// Measures round trips of one small packet at a time over loopback, all in one thread.
// BM_RunnerSockets drives both ends through Net_Poll, with Echo as the event hook that answers on
// the server side and counts in g_echoed on the client side. BM_PlainSockets makes the same
// exchange with blocking calls, using the same header and payload size, so the two item rates can
// be compared.
constexpr int kPackets = 10000;
constexpr int kPayload = 16;

int g_clientSlot = -1;
int g_echoed = 0;

// Reads a number from an event map, or -1 when the key is missing. The temporary key can be freed
// before the result is read because the entry belongs to the map.
double MapReal(int map, const char* key)
{
    SValue k{};
    Value_SetString(&k, key);
    DsMapEntry* e = DsMap_Get(map)->Find(&k);
    Value_Free(&k);
    return e != nullptr ? e->value.val : -1;
}

// The server side answers every packet; the client side counts the answers.
void Echo(int map, bool)
{
    if (MapReal(map, "type") != 3) return;
    int id = static_cast<int>(MapReal(map, "id"));
    // Both ends report through this one hook. An event carrying the client's slot is an answer
    // that came back; another id is taken as the accepted client, and the data goes back through
    // its socket.
    if (id == g_clientSlot)
    {
        ++g_echoed;
        return;
    }
    IBuffer* b = Buffer_Get(static_cast<int>(MapReal(map, "buffer")));
    if (zkSocket* s = Net_SlotSocket(id); s != nullptr && b != nullptr) s->SendPacket(b->m_pData, b->m_Size);
}

void BM_RunnerSockets(benchmark::State& state)
{
    Net_ClearSlots();
    g_NetEvents.perform = Echo;
    int serverSlot = Net_AllocSlot();
    zkServer* server = new zkServer();
    g_NetSlots[serverSlot].server = server;
    if (server->Start(0, 0, 4, false) != 0)
    {
        state.SkipWithError("server did not start");
        return;
    }
    server->SetId(serverSlot);
    // Set before the login, because Echo compares event ids with it to tell the two ends apart.
    g_clientSlot = Net_AllocSlot();
    zkSocket* client = new zkSocket(0);
    client->m_slot = g_clientSlot;
    client->AllocReceiveBuffer(65536);
    g_NetSlots[g_clientSlot].socket = client;
    if (client->ConnectLogin("127.0.0.1", server->LocalPort()) != 0)
    {
        state.SkipWithError("no login");
        return;
    }
    uint8_t payload[kPayload] = {1, 2, 3};
    for (auto _ : state)
    {
        g_echoed = 0;
        for (int i = 0; i < kPackets; ++i)
        {
            client->SendPacket(payload, kPayload);
            int want = i + 1;
            // One packet is in flight at a time: packet 0 waits for g_echoed to reach 1 before
            // packet 1 is sent. The spin limit ends the wait if an answer does not come.
            for (int spin = 0; g_echoed < want && spin < 100000; ++spin)
                Net_Poll();
        }
    }
    state.SetItemsProcessed(state.iterations() * kPackets);
    // The server and client were stored in g_NetSlots and are not deleted here; this call takes
    // the slots down. The hooks are reset afterwards.
    Net_DestroyAll();
    g_NetEvents = NetEventHooks{};
}
BENCHMARK(BM_RunnerSockets)->Unit(benchmark::kMillisecond);

// Reads one whole frame (blocking).
bool ReadFrame(int fd, uint8_t* out, int size)
{
    int got = 0;
    while (got < size)
    {
        // TCP may deliver a frame in pieces, so each call asks only for the rest: with 12 of 20
        // bytes read, the next asks for 8.
        ssize_t r = recv(fd, out + got, static_cast<size_t>(size - got), 0);
        // 0 means the peer closed the connection and -1 an error; either way the frame is
        // incomplete.
        if (r <= 0) return false;
        got += static_cast<int>(r);
    }
    return true;
}

void BM_PlainSockets(benchmark::State& state)
{
    int listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof(a));
    listen(listener, 1);
    socklen_t n = sizeof(a);
    // The port was left at 0, so the system chose one at bind. This writes it back into the
    // address that connect uses.
    getsockname(listener, reinterpret_cast<sockaddr*>(&a), &n);
    int client = socket(AF_INET, SOCK_STREAM, 0);
    // Connecting before accept works in a single thread because the kernel completes the handshake
    // through the listen queue.
    connect(client, reinterpret_cast<sockaddr*>(&a), sizeof(a));
    int server = accept(listener, nullptr, nullptr);
    int one = 1;
    // Without this, Nagle's algorithm could hold small packets back and the run would measure that
    // delay.
    setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
    setsockopt(server, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
    uint8_t frame[kNetHeaderSize + kPayload] = {};
    Net_PutHeader(frame, kPayload);
    uint8_t in[sizeof(frame)];
    for (auto _ : state)
        for (int i = 0; i < kPackets; ++i)
        {
            send(client, frame, sizeof(frame), MSG_NOSIGNAL);
            if (!ReadFrame(server, in, sizeof(in))) break;
            send(server, in, sizeof(in), MSG_NOSIGNAL);
            if (!ReadFrame(client, in, sizeof(in))) break;
        }
    state.SetItemsProcessed(state.iterations() * kPackets);
    close(client);
    close(server);
    close(listener);
}
BENCHMARK(BM_PlainSockets)->Unit(benchmark::kMillisecond);
} // namespace
