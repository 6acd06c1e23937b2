// The socket layer over loopback with a test client written here: the
// server's greeting, login and refusal, framed packets and their events,
// UDP servers, script-side client sockets, and events that destroy what is
// being polled. Ports are chosen by the system; every wait is bounded.
#include "Networking/Net_Framing.h"
#include "Networking/Net_Layer.h"
#include "Networking/Net_Server.h"
#include "Networking/Net_Socket.h"
#include "Buffer/Buffer_Standard.h"
#include "DS/DS_Map.h"
#include "support/Support_Console.h"

#include <arpa/inet.h>
#include <functional>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace
{
using Bytes = std::vector<uint8_t>;

struct Event
{
    int type = 0;
    int id = -1;
    int socket = -1;
    std::string ip;
    int size = -1;
    int port = -1;
    Bytes data;
};

std::vector<Event> g_events;
std::function<void(const Event&)> g_onEvent;

const DsMapEntry* Entry(int map, const char* key)
{
    CDS_Map* m = DsMap_Get(map);
    if (m == nullptr) return nullptr;
    SValue k{};
    Value_SetString(&k, key);
    const DsMapEntry* e = m->Find(&k);
    Value_Free(&k);
    return e;
}

int Real(int map, const char* key)
{
    const DsMapEntry* e = Entry(map, key);
    return e != nullptr && Value_Kind(&e->value) == VALUE_REAL ? static_cast<int>(e->value.val) : -100;
}

void Record(int map, bool)
{
    Event ev;
    ev.type = Real(map, "type");
    ev.id = Real(map, "id");
    ev.socket = Real(map, "socket");
    ev.size = Real(map, "size");
    ev.port = Real(map, "port");
    if (const DsMapEntry* ip = Entry(map, "ip"); ip != nullptr && Value_Kind(&ip->value) == VALUE_STRING)
        ev.ip = ip->value.str != nullptr ? ip->value.str : "";
    if (IBuffer* b = Buffer_Get(Real(map, "buffer")); b != nullptr && ev.type == 3)
        ev.data.assign(b->m_pData, b->m_pData + b->m_Size);
    g_events.push_back(ev);
    if (g_onEvent) g_onEvent(ev);
}

Bytes Frame(const Bytes& payload)
{
    Bytes b(12);
    Net_PutHeader(b.data(), static_cast<int>(payload.size()));
    b.insert(b.end(), payload.begin(), payload.end());
    return b;
}

Bytes Words(std::initializer_list<uint32_t> words)
{
    Bytes b;
    for (uint32_t w : words)
    {
        uint8_t p[4];
        Net_PutWord(p, w);
        b.insert(b.end(), p, p + 4);
    }
    return b;
}

// Sleeps a little without a busy loop.
void Nap()
{
    poll(nullptr, 0, 2);
}

// How many naps a wait for what is due may take: twenty seconds or more, for
// a sanitizer build on a small, busy machine; each wait ends as soon as it is met.
constexpr int kDueNaps = 10000;

// Polls the layer until the condition holds (or the naps are used up).
template <typename Done> bool PollUntil(Done done)
{
    for (int i = 0; i < kDueNaps; ++i)
    {
        Net_Poll();
        if (done()) return true;
        Nap();
    }
    return false;
}

// The other end: a plain POSIX TCP or UDP socket on loopback.
class Peer
{
  public:
    explicit Peer(int type = SOCK_STREAM) : m_fd(socket(AF_INET, type, 0)) {}
    ~Peer()
    {
        if (m_fd >= 0) close(m_fd);
    }
    bool Connect(int port)
    {
        sockaddr_in a = Loopback(port);
        return connect(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) == 0;
    }
    void Write(const Bytes& b) { ASSERT_EQ(send(m_fd, b.data(), b.size(), MSG_NOSIGNAL), (ssize_t)b.size()); }
    void SendTo(int port, const Bytes& b)
    {
        sockaddr_in a = Loopback(port);
        ASSERT_EQ(sendto(m_fd, b.data(), b.size(), 0, reinterpret_cast<sockaddr*>(&a), sizeof(a)),
                  (ssize_t)b.size());
    }
    // Reads exactly n bytes while polling the layer; fewer when the peer ends
    // or the time is up.
    Bytes Read(size_t n)
    {
        Bytes out;
        for (int i = 0; i < kDueNaps && out.size() < n; ++i)
        {
            Net_Poll();
            pollfd p{m_fd, POLLIN, 0};
            if (poll(&p, 1, 2) <= 0) continue;
            uint8_t buf[256];
            ssize_t r = recv(m_fd, buf, std::min(sizeof(buf), n - out.size()), 0);
            if (r <= 0) break;
            out.insert(out.end(), buf, buf + r);
        }
        return out;
    }
    // True when the peer closed the connection (within the time).
    bool Ended()
    {
        for (int i = 0; i < kDueNaps; ++i)
        {
            Net_Poll();
            pollfd p{m_fd, POLLIN, 0};
            if (poll(&p, 1, 2) <= 0) continue;
            uint8_t b;
            return recv(m_fd, &b, 1, 0) <= 0;
        }
        return false;
    }
    int Port() const
    {
        sockaddr_in a{};
        socklen_t n = sizeof(a);
        getsockname(m_fd, reinterpret_cast<sockaddr*>(&a), &n);
        return ntohs(a.sin_port);
    }
    int Fd() const { return m_fd; }
    // A logged-in client of the server on that port.
    void Login(int port)
    {
        ASSERT_TRUE(Connect(port));
        Bytes greeting = Read(18);
        ASSERT_EQ(greeting, Bytes(kNetGreeting, kNetGreeting + 18));
        Write(Words({kNetLogin[0], kNetLogin[1], 16, 0}));
        ASSERT_EQ(Read(12), Words({kNetAccept[0], kNetAccept[1], 12}));
    }

  private:
    static sockaddr_in Loopback(int port)
    {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        return a;
    }
    int m_fd;
};

class NetLoopback : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        Net_ClearSlots();
        g_events.clear();
        g_onEvent = nullptr;
        g_NetEvents.perform = Record;
    }
    void TearDown() override
    {
        Net_DestroyAll();
        g_NetEvents = NetEventHooks{};
        g_onEvent = nullptr;
        if (Net_EventMap >= 0) DsMap_Delete(Net_EventMap);
        Net_EventMap = -1;
    }
    // A script's server in a slot, as network_create_server makes it.
    int Server(int kind, int maxClients)
    {
        int slot = Net_AllocSlot();
        zkServer* s = new zkServer();
        g_NetSlots[slot].server = s;
        EXPECT_EQ(s->Start(kind, 0, maxClients, false), 0);
        s->SetId(slot);
        return slot;
    }
    int PortOf(int slot) { return Net_SlotServer(slot)->LocalPort(); }
    std::vector<Event> EventsOfType(int type)
    {
        std::vector<Event> r;
        for (const Event& e : g_events)
            if (e.type == type) r.push_back(e);
        return r;
    }
};

TEST_F(NetLoopback, LoginPacketsAndDisconnect)
{
    ScopedDebugCapture capture;
    int server = Server(0, 4);
    Peer peer;
    peer.Login(PortOf(server));
    ASSERT_TRUE(PollUntil([] { return !g_events.empty(); }));
    const Event connected = g_events[0];
    EXPECT_EQ(connected.type, 1);
    EXPECT_EQ(connected.id, server);
    EXPECT_NE(connected.socket, server);
    EXPECT_EQ(connected.ip, "127.0.0.1");
    EXPECT_NE(
        capture.console.text.find("Client(" + std::to_string(connected.socket) + ") Connected: 127.0.0.1\n"),
        std::string::npos);

    // Two framed packets in one write: two events with exactly their payloads.
    Bytes two = Frame({1, 2, 3});
    Bytes second = Frame({4, 5, 6, 7, 8});
    two.insert(two.end(), second.begin(), second.end());
    peer.Write(two);
    ASSERT_TRUE(PollUntil([&] { return EventsOfType(3).size() == 2; }));
    auto data = EventsOfType(3);
    EXPECT_EQ(data[0].data, (Bytes{1, 2, 3}));
    EXPECT_EQ(data[0].size, 3);
    EXPECT_EQ(data[1].data, (Bytes{4, 5, 6, 7, 8}));
    EXPECT_EQ(data[0].id, connected.socket);

    // A frame split across writes arrives whole.
    Bytes split = Frame({9, 9, 9, 9, 9, 9});
    peer.Write(Bytes(split.begin(), split.begin() + 10));
    for (int i = 0; i < 5; ++i)
    {
        Net_Poll();
        Nap();
    }
    EXPECT_EQ(EventsOfType(3).size(), 2u);
    peer.Write(Bytes(split.begin() + 10, split.end()));
    ASSERT_TRUE(PollUntil([&] { return EventsOfType(3).size() == 3; }));
    EXPECT_EQ(EventsOfType(3)[2].data, Bytes(6, 9));

    // A huge length word is no frame: the bytes come as one packet.
    Bytes huge = Words({kNetPacketMagic, 12, 0x7FFFFFFF, 0x01020304});
    peer.Write(huge);
    ASSERT_TRUE(PollUntil([&] { return EventsOfType(3).size() == 4; }));
    EXPECT_EQ(EventsOfType(3)[3].data, huge);

    close(peer.Fd());
    ASSERT_TRUE(PollUntil([&] { return !EventsOfType(2).empty(); }));
    const Event gone = EventsOfType(2)[0];
    EXPECT_EQ(gone.id, server);
    EXPECT_EQ(gone.socket, connected.socket);
    EXPECT_EQ(gone.ip, "");
    EXPECT_FALSE(g_NetSlots[connected.socket].inUse);
    EXPECT_EQ(Net_SlotServer(server)->m_clientCount, 0);
}

TEST_F(NetLoopback, FullServerRefusesWithBye)
{
    ScopedDebugCapture capture;
    int server = Server(0, 1);
    Peer first;
    first.Login(PortOf(server));
    Peer second;
    ASSERT_TRUE(second.Connect(PortOf(server)));
    EXPECT_EQ(second.Read(100), Bytes(kNetBye, kNetBye + 6));
    EXPECT_NE(capture.console.text.find("Client Refused: 127.0.0.1\n"), std::string::npos);
    EXPECT_EQ(Net_SlotServer(server)->m_clientCount, 1);
}

TEST_F(NetLoopback, WrongLoginClosesWithoutEvent)
{
    ScopedDebugCapture capture;
    int server = Server(0, 4);
    struct Case
    {
        const char* what;
        Bytes login;
    } cases[] = {
        {"third word 15", Words({kNetLogin[0], kNetLogin[1], 15, 0})},
        {"garbage", Bytes{'h', 'e', 'l', 'l', 'o'}},
        {"cut short", Words({kNetLogin[0], kNetLogin[1]})},
    };
    for (const Case& c : cases)
    {
        Peer peer;
        ASSERT_TRUE(peer.Connect(PortOf(server))) << c.what;
        ASSERT_EQ(peer.Read(18).size(), 18u) << c.what;
        peer.Write(c.login);
        EXPECT_TRUE(peer.Ended()) << c.what;
    }
    EXPECT_TRUE(g_events.empty());
    size_t n = 0;
    for (size_t p = 0; (p = capture.console.text.find("ERROR: login failed\n", p)) != std::string::npos; ++p)
        ++n;
    EXPECT_EQ(n, 3u);
    // Every failed client gave its slot back.
    for (int i = 0; i < kNetSlotCount; ++i)
        EXPECT_EQ(g_NetSlots[i].inUse, i == server) << i;
    EXPECT_EQ(Net_SlotServer(server)->m_clientCount, 0);
}

TEST_F(NetLoopback, UdpServerEventsCarryTheSender)
{
    int server = Server(1, 1);
    Peer peer(SOCK_DGRAM);
    peer.SendTo(PortOf(server), {}); // an empty datagram must not block the rest
    peer.SendTo(PortOf(server), Frame({1, 2}));
    peer.SendTo(PortOf(server), {7, 7, 7});
    ASSERT_TRUE(PollUntil([] { return g_events.size() >= 2; }));
    ASSERT_EQ(g_events.size(), 2u);
    EXPECT_EQ(g_events[0].type, 3);
    EXPECT_EQ(g_events[0].id, server);
    EXPECT_EQ(g_events[0].data, (Bytes{1, 2}));
    EXPECT_EQ(g_events[0].port, peer.Port());
    EXPECT_EQ(g_events[0].ip, "127.0.0.1");
    EXPECT_EQ(g_events[1].data, (Bytes{7, 7, 7}));
}

TEST_F(NetLoopback, ClientSocketsSendAndReceive)
{
    // A script's TCP socket logs in to a server of the same process.
    int server = Server(0, 4);
    int slot = Net_AllocSlot();
    zkSocket* client = new zkSocket(0);
    client->m_slot = slot;
    client->AllocReceiveBuffer(65536);
    g_NetSlots[slot].socket = client;
    ScopedDebugCapture capture;
    ASSERT_EQ(client->ConnectLogin("localhost", PortOf(server)), 0);
    EXPECT_NE(capture.console.text.find("Socket Connected.\n"), std::string::npos);
    ASSERT_EQ(EventsOfType(1).size(), 1u);
    int accepted = EventsOfType(1)[0].socket;

    Bytes payload = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    EXPECT_EQ(client->SendPacket(payload.data(), 10), 22);
    ASSERT_TRUE(PollUntil([&] { return EventsOfType(3).size() == 1; }));
    EXPECT_EQ(EventsOfType(3)[0].data, payload);
    EXPECT_EQ(EventsOfType(3)[0].id, accepted);

    // The accepted client answers through its slot; the script's socket
    // raises the data event with its own slot.
    zkSocket* back = Net_SlotSocket(accepted);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->SendPacket(payload.data(), 3), 15);
    ASSERT_TRUE(PollUntil([&] { return EventsOfType(3).size() == 2; }));
    EXPECT_EQ(EventsOfType(3)[1].id, slot);
    EXPECT_EQ(EventsOfType(3)[1].data, (Bytes{1, 2, 3}));

    // Resolution and a refused connection.
    char text[16];
    EXPECT_TRUE(Net_ResolveToText("localhost", text));
    EXPECT_STREQ(text, "127.0.0.1");
    zkSocket raw(0);
    EXPECT_EQ(raw.ConnectLogin("127.0.0.1", 1), -1);
    EXPECT_EQ(raw.m_socket, host::net::kNoHandle);
}

TEST_F(NetLoopback, UdpSocketSendsFramedDatagram)
{
    int server = Server(1, 1);
    zkSocket udp(1);
    ASSERT_EQ(udp.CreateDatagramSocket(), 0);
    Bytes payload = {5, 4, 3};
    EXPECT_EQ(udp.SendPacketTo("localhost", PortOf(server), payload.data(), 3), 0);
    ASSERT_TRUE(PollUntil([] { return !g_events.empty(); }));
    EXPECT_EQ(g_events[0].data, payload);
    host::net::Address local;
    ASSERT_EQ(host::net::LocalAddress(udp.m_socket, &local), 0);
    EXPECT_EQ(g_events[0].port, local.port);
}

TEST_F(NetLoopback, EventsMayDestroyWhatIsPolled)
{
    int server = Server(0, 4);
    Peer a;
    a.Login(PortOf(server));
    ASSERT_TRUE(PollUntil([] { return !g_events.empty(); }));
    int client = g_events[0].socket;

    // The first of two packets destroys the client's slot; the second is not
    // delivered and nothing is touched after the destruction.
    g_onEvent = [&](const Event& e)
    {
        if (e.type == 3) Net_DestroySlot(e.id);
    };
    Bytes two = Frame({1});
    Bytes more = Frame({2});
    two.insert(two.end(), more.begin(), more.end());
    a.Write(two);
    ASSERT_TRUE(PollUntil([] { return g_events.size() >= 2; }));
    for (int i = 0; i < 5; ++i)
        Net_Poll();
    EXPECT_EQ(EventsOfType(3).size(), 1u);
    EXPECT_FALSE(g_NetSlots[client].inUse);
    EXPECT_TRUE(a.Ended());

    // A connect event that destroys the server itself.
    g_onEvent = [&](const Event& e)
    {
        if (e.type == 1) Net_DestroySlot(server);
    };
    Peer b;
    b.Login(PortOf(server));
    ASSERT_TRUE(PollUntil([&] { return EventsOfType(1).size() == 2; }));
    EXPECT_EQ(Net_SlotServer(server), nullptr);
    for (int i = 0; i < 5; ++i)
        Net_Poll();
}

TEST_F(NetLoopback, SlotsRunOut)
{
    std::vector<int> slots;
    for (int i = 0; i < kNetSlotCount; ++i)
        slots.push_back(Net_AllocSlot());
    EXPECT_EQ(slots.front(), 0);
    EXPECT_EQ(slots.back(), kNetSlotCount - 1);
    EXPECT_EQ(Net_AllocSlot(), -1);

    // A server cannot place a new client: the connection is closed quietly.
    g_NetSlots[63] = NetSlot{};
    int server = Server(0, 4);
    EXPECT_EQ(server, 63);
    Peer peer;
    ASSERT_TRUE(peer.Connect(PortOf(server)));
    EXPECT_TRUE(peer.Ended());
    EXPECT_TRUE(g_events.empty());
}
} // namespace

namespace
{
TEST_F(NetLoopback, PollNestedInAnEventKeepsTheOtherClients)
{
    int server = Server(0, 4);
    Peer a, b;
    a.Login(PortOf(server));
    b.Login(PortOf(server));
    ASSERT_TRUE(PollUntil([&] { return EventsOfType(1).size() == 2; }));
    // Each data event polls the servers again (as a connect from a script
    // does), which may read the other client before the outer poll gets to it.
    g_onEvent = [](const Event& e)
    {
        if (e.type == 3) Net_PollServers();
    };
    a.Write(Frame({1}));
    b.Write(Frame({2}));
    poll(nullptr, 0, 20);
    ASSERT_TRUE(PollUntil([&] { return EventsOfType(3).size() == 2; }));
    for (int i = 0; i < 5; ++i)
        Net_Poll();
    EXPECT_TRUE(EventsOfType(2).empty());
    EXPECT_EQ(Net_SlotServer(server)->m_clientCount, 2);
}
} // namespace
