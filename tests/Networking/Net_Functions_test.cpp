// The network_ script functions run from script source: argument checks,
// server limits, connecting, the sizes sends report, datagrams, resolving and
// destroying.
#include "Networking/Net_Functions.h"
#include "Networking/Net_Layer.h"
#include "Networking/Net_Server.h"
#include "Buffer/Buffer_Standard.h"
#include "Code/Code_Error.h"
#include "Code/Code_Function.h"
#include "DS/DS_Map.h"
#include "support/Support_Console.h"
#include "support/Support_QuietErrors.h"
#include "support/Support_ScriptWorld.h"

#include <cstring>
#include <gtest/gtest.h>
#include <poll.h>
#include <string>

namespace
{
// Filled by Count, which is installed as a plain function and so keeps its results at file scope.
// SetUp resets only the counter; the id and size mean something only once a data event has been
// counted.
int g_dataEvents = 0;
int g_lastId = -1;
int g_lastSize = -1;

// Gives -100 for a missing key, which differs from the -1 the globals start with. The map must
// exist, since it is used without a check. The entry belongs to the map, so it can still be read
// after the lookup key is freed.
double MapReal(int map, const char* key)
{
    SValue k{};
    Value_SetString(&k, key);
    DsMapEntry* e = DsMap_Get(map)->Find(&k);
    Value_Free(&k);
    return e != nullptr ? e->value.val : -100;
}

// Only type 3, the data event, is counted; connects and disconnects pass without changing the
// totals.
void Count(int map, bool)
{
    if (MapReal(map, "type") != 3) return;
    ++g_dataEvents;
    g_lastId = static_cast<int>(MapReal(map, "id"));
    g_lastSize = static_cast<int>(MapReal(map, "size"));
}

class NetFunctions : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        int id;
        // The function table outlives a single test, so the functions are registered only when a
        // lookup does not find them.
        if (!Function_Find("network_create_socket", &id)) InitNetworkingFunctions();
        // With all slots free, allocation starts at 0, and the tests rely on that when they write
        // slot numbers into script source.
        Net_ClearSlots();
        g_NetEvents.perform = Count;
        g_dataEvents = 0;
        m_buffer = Buffer_CreateOfKind(16, 0, 1);
    }
    void TearDown() override
    {
        Buffer_Delete(m_buffer);
        // Servers and sockets go first, while the hook is still in place; the event map is deleted
        // last and its index set to -1, so the next test does not find a stale one.
        Net_DestroyAll();
        g_NetEvents = NetEventHooks{};
        if (Net_EventMap >= 0) DsMap_Delete(Net_EventMap);
        Net_EventMap = -1;
    }
    // Also requires that the script ended without an error, so a -1 seen by a test is the
    // function's own result and not an aborted script.
    double Number(const std::string& source)
    {
        double d = m_world.RunNumber(source);
        EXPECT_EQ(m_world.Error(), "") << source;
        return d;
    }
    static bool Reported(const char* text) { return zktest::TakeReported(text); }
    std::string Buf() const { return std::to_string(m_buffer); }

    zktest::ScriptWorld m_world;
    zktest::QuietErrors m_quiet;
    int m_buffer = -1;
};

TEST_F(NetFunctions, ArgumentsAndServerLimits)
{
    EXPECT_EQ(Number("return network_create_socket('tcp');"), -1);
    EXPECT_TRUE(Reported("Illegal argument type"));
    EXPECT_EQ(Number("return network_destroy();"), -1);
    EXPECT_TRUE(Reported("Illegal argument count"));

    // The values just outside the accepted range; 1014 below is its upper end.
    for (const char* clients : {"0", "1015"})
    {
        EXPECT_EQ(Number(std::string("return network_create_server(0, 0, ") + clients + ");"), -1) << clients;
        EXPECT_TRUE(Reported("Illegal number of clients for server")) << clients;
    }
    double slot = Number("return network_create_server(0, 0, 1014);");
    // Slot 0 also shows that the refused calls above kept no slot.
    EXPECT_EQ(slot, 0);
    EXPECT_EQ(Net_SlotServer(0)->m_maxClients, 1014);
    // A successful destroy returns -1 just like the faulty call above, so the slot itself is
    // checked.
    EXPECT_EQ(Number("return network_destroy(0);"), -1);
    EXPECT_FALSE(g_NetSlots[0].inUse);

    // A port that is taken: the start fails and the slot is given back.
    ScopedDebugCapture capture;
    // Port 0 lets the system choose, and LocalPort then gives a number that is certainly taken for
    // the second server.
    double first = Number("return network_create_server(1, 0, 1);");
    ASSERT_EQ(first, 0);
    int port = Net_SlotServer(0)->LocalPort();
    EXPECT_EQ(Number("return network_create_server(1, " + std::to_string(port) + ", 1);"), -1);
    EXPECT_NE(capture.console.text.find("Error: Can't bind port\ncannot bind port "), std::string::npos);
    EXPECT_FALSE(g_NetSlots[1].inUse);
}

TEST_F(NetFunctions, ConnectSendResolveAndDestroy)
{
    ASSERT_EQ(Number("return network_create_server(0, 0, 4);"), 0);
    std::string port = std::to_string(Net_SlotServer(0)->LocalPort());
    ASSERT_EQ(Number("return network_create_socket(0);"), 1);
    // Client and server share this one thread, so the login can finish only because connecting
    // also serves the server's side.
    EXPECT_EQ(Number("return network_connect(1, 'localhost', " + port + ");"), 0);
    // 10 bytes and the 12-byte header.
    EXPECT_EQ(Number("return network_send_packet(1, " + Buf() + ", 10);"), 22);
    // The size is not trusted beyond the buffer.
    EXPECT_EQ(Number("return network_send_raw(1, " + Buf() + ", 1000);"), 16);
    // A slot without a socket and an id without a buffer both give the script -1 and raise no
    // script error.
    EXPECT_EQ(Number("return network_send_raw(64, " + Buf() + ", 10);"), -1);
    EXPECT_EQ(Number("return network_send_packet(1, 999, 10);"), -1);
    // Delivery needs polling; the loop ends once both events are in, and otherwise gives up after
    // 10000 waits of 2 ms, about 20 seconds.
    for (int i = 0; i < 10000 && g_dataEvents < 2; ++i)
    {
        Net_Poll();
        poll(nullptr, 0, 2);
    }
    // Even if both sends arrive in one read of 22 + 16 = 38 bytes, they split into a 10-byte
    // payload at offset 12 and a 16-byte packet at 22.
    EXPECT_EQ(g_dataEvents, 2);
    EXPECT_EQ(g_lastSize, 16); // the raw bytes: one headerless packet

    EXPECT_EQ(m_world.RunText("return network_resolve('localhost');"), "127.0.0.1");
    EXPECT_EQ(m_world.RunText("return network_resolve('10.1.2.3');"), "10.1.2.3");

    // A refused connection leaves the socket unconnected.
    EXPECT_EQ(Number("var s; s = network_create_socket(0); return network_connect_raw(s, '127.0.0.1', 1);"),
              -1);
}

TEST_F(NetFunctions, UdpPacketsReachAUdpServer)
{
    ASSERT_EQ(Number("return network_create_server(1, 0, 1);"), 0);
    std::string port = std::to_string(Net_SlotServer(0)->LocalPort());
    // Success is 0 here, not a byte count as with the TCP sends.
    EXPECT_EQ(Number("var u; u = network_create_socket(1); return network_send_udp(u, 'localhost', " + port +
                     ", " + Buf() + ", 5);"),
              0);
    for (int i = 0; i < 10000 && g_dataEvents < 1; ++i)
    {
        Net_Poll();
        poll(nullptr, 0, 2);
    }
    EXPECT_EQ(g_dataEvents, 1);
    // A UDP server accepts no clients, so the event carries the server's own slot.
    EXPECT_EQ(g_lastId, 0);
    // The size asked for, not the 16 bytes of the buffer.
    EXPECT_EQ(g_lastSize, 5);
}
} // namespace
