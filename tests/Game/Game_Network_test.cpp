// Whole games on the real runner with sockets and the profiler: a game's TCP
// server greets, logs in and hears a test client written here, its events
// reach the game with async_load; -profiledump writes its report.
#include "support/Support_Game.h"
#include "support/Support_EventKinds.h"

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <cstring>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace zktest;

namespace
{
void PutWord(std::vector<uint8_t>& b, uint32_t w)
{
    for (int i = 0; i < 4; ++i)
        b.push_back(static_cast<uint8_t>(w >> (8 * i)));
}

// How long the client waits for each thing the game is due to do: generous
// (a sanitizer build on a small, busy machine is slow); each wait ends as soon
// as it is met.
constexpr auto kDue = std::chrono::seconds(60);

// Reads exactly n bytes within the time.
bool ReadExactly(int fd, uint8_t* out, size_t n)
{
    size_t got = 0;
    const auto deadline = std::chrono::steady_clock::now() + kDue;
    while (got < n && std::chrono::steady_clock::now() < deadline)
    {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 10) <= 0) continue;
        ssize_t r = recv(fd, out + got, n - got, 0);
        if (r <= 0) return false;
        got += static_cast<size_t>(r);
    }
    return got == n;
}

// The test client: connects (retrying while the game starts), logs in, sends
// two framed packets in one write and waits until the game closes.
void Client(int port, std::atomic<int>* stage)
{
    int fd = -1;
    const auto deadline = std::chrono::steady_clock::now() + kDue;
    while (fd < 0 && std::chrono::steady_clock::now() < deadline)
    {
        fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0)
        {
            close(fd);
            fd = -1;
            poll(nullptr, 0, 20);
        }
    }
    if (fd < 0) return;
    uint8_t greeting[18];
    if (ReadExactly(fd, greeting, 18) && std::memcmp(greeting, "ZT:Studio-Connect", 18) == 0)
    {
        *stage = 1;
        std::vector<uint8_t> login;
        for (uint32_t w : {0x5a17c3e9u, 0x6b2d94f1u, 16u, 0u})
            PutWord(login, w);
        send(fd, login.data(), login.size(), MSG_NOSIGNAL);
        uint8_t accept[12];
        if (ReadExactly(fd, accept, 12))
        {
            *stage = 2;
            std::vector<uint8_t> two;
            for (int size : {3, 5})
            {
                PutWord(two, 0xDEADC0DE);
                PutWord(two, 12);
                PutWord(two, static_cast<uint32_t>(size));
                two.insert(two.end(), static_cast<size_t>(size), static_cast<uint8_t>(size));
            }
            send(fd, two.data(), two.size(), MSG_NOSIGNAL);
            uint8_t rest;
            ReadExactly(fd, &rest, 1); // until the game ends
        }
    }
    close(fd);
}
} // namespace

TEST(GameNetwork, ServerEventsReachTheGame)
{
    int port = FreeLoopbackPort();
    ObjectSource net{
        "obj_net",
        false,
        false,
        true,
        0,
        -1,
        {{CREATE, 0,
          "n = 0; server = network_create_server(0, " + std::to_string(port) +
              ", 4); show_debug_message('server ' + string(server)); alarm[0] = 1800;"},
         {OTHER, 68,
          "var t; t = ds_map_find_value(async_load, 'type');"
          "if (t == 1) show_debug_message('connect ' + string(ds_map_find_value(async_load, 'id')) + ' ' +"
          "  ds_map_find_value(async_load, 'ip'));"
          "if (t == 3) { n += 1; show_debug_message('data ' + string(ds_map_find_value(async_load, "
          "'size'))); if (n == 2) game_end(); }"},
         {ALARM, 0, "show_debug_message('timed out'); game_end();"}}};
    std::atomic<int> stage{0};
    std::thread client(Client, port, &stage);
    RunResult r = RunGame(BuildGameOrFail(OneRoomGame({net})));
    client.join();
    ExpectCleanExit(r);
    EXPECT_EQ(r.output, "server 0\nconnect 0 127.0.0.1\ndata 3\ndata 5\n");
    EXPECT_EQ(stage.load(), 2);
}

TEST(GameNetwork, ProfileDumpWritesTheReport)
{
    ObjectSource counter{"obj_counter",
                         false,
                         false,
                         true,
                         0,
                         -1,
                         {{CREATE, 0, "n = 0;"}, {STEP, 0, "n += 1; if (n == 5) game_end();"}}};
    // A path is the player's; a bare name goes to the save area, which a
    // first run in a fresh home makes for it.
    struct Case
    {
        bool bare;
        const char* written;
    } cases[] = {{false, "profile.txt"}, {true, "home/data/TestGame/profile.txt"}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.written);
        TempDir dir;
        RunOptions options;
        options.extraArgs = {"-profiledump", c.bare ? "profile.txt" : dir.Path() + "/profile.txt", "0"};
        RunResult r = RunGameIn(dir, BuildGameOrFail(OneRoomGame({counter}, 60)), options);
        ExpectCleanExit(r);
        EXPECT_EQ(r.console.find("was refused"), std::string::npos) << r.console;
        std::string text = dir.Read(c.written);
        std::string head = dir.Path() + "/game.win (Win32)\n\nFrame Count:                   ";
        ASSERT_EQ(text.substr(0, head.size()), head) << text;
        EXPECT_NE(text.find("\nFrame total ms:                "), std::string::npos);
        EXPECT_NE(text.find("\nAverage frame time(ms):        "), std::string::npos);
        const std::string calls =
            "\n\nCALL                                               MS/FRAME     MS/CALL      CALLS/FRAME\n";
        EXPECT_NE(text.find(calls), std::string::npos);
        EXPECT_NE(text.find("\n[DoAStep]     "), std::string::npos) << text;
        // The drawing engine's frame scopes are timed as well.
        EXPECT_NE(text.find("\n[Start_Frame]     "), std::string::npos) << text;
        EXPECT_NE(text.find("\n[SoundTick]     "), std::string::npos) << text;
    }
}

TEST(GameNetwork, ABroadcastReachesAServerListeningOnItsPort)
{
    // The game plays in a network of its own, its loopback the only link and
    // the route of broadcasts: it hears its own broadcast on any machine,
    // and sends nothing onto the machine's network.
    RunOptions options;
    options.launcher = {
        "unshare", "--net", "--map-root-user",
        "sh",      "-c",    "ip link set lo up && ip route add 255.255.255.255/32 dev lo && exec \"$@\"",
        "sh"};
    ObjectSource net{
        "obj_net",
        false,
        false,
        true,
        0,
        -1,
        {{CREATE, 0,
          "server = network_create_server(1, 6510, 4); sock = network_create_socket(1);"
          "var b; b = buffer_create(16, 1, 1); buffer_write(b, 11, 'hello');"
          "show_debug_message('sent ' + string(network_send_broadcast(sock, 6510, b, buffer_tell(b))));"
          "network_send_broadcast(sock, 6510, 99, 4);" // no such buffer: a message, and the game goes on
          "alarm[0] = 1800;"},
         {OTHER, 68,
          "if (ds_map_find_value(async_load, 'type') == 3 && ds_map_find_value(async_load, 'id') == server) {"
          "  var b; b = ds_map_find_value(async_load, 'buffer');"
          "  show_debug_message('data ' + string(ds_map_find_value(async_load, 'size')) + ' '"
          "    + buffer_read(b, 11));"
          "  game_end();"
          "}"},
         {ALARM, 0, "show_debug_message('timed out'); game_end();"}}};
    RunResult r = RunGame(BuildGameOrFail(OneRoomGame({net})), options);
    ExpectCleanExit(r);
    // The bytes written, "hello" and its end, came back whole.
    EXPECT_EQ(r.output.substr(0, 7), "sent 0\n") << r.output;
    EXPECT_NE(r.output.find("\nIllegal Buffer ID\n"), std::string::npos) << r.output;
    const std::string heard = "\ndata 6 hello\n";
    ASSERT_GE(r.output.size(), heard.size()) << r.output;
    EXPECT_EQ(r.output.substr(r.output.size() - heard.size()), heard) << r.output << r.console;
}
