// Splitting reads into framed packets: complete frames, headerless reads,
// frames cut short on streams and in datagrams, and length words that cannot
// be frames; the packet dump of -networkdebug.
#include "Networking/Net_Framing.h"
#include "Networking/Net_Layer.h"
#include "Networking/Net_Socket.h"
#include "Platform/Platform_Switches.h"
#include "support/Support_Console.h"

#include <gtest/gtest.h>
#include <utility>
#include <vector>

namespace
{
using Bytes = std::vector<uint8_t>;

// The length word comes from the caller and not from the payload, so a frame can announce more or
// less than it carries: Frame(5, {1, 2}) is 14 bytes long but promises 5 bytes after its header.
Bytes Frame(uint32_t length, const Bytes& payload)
{
    Bytes b(12);
    Net_PutWord(b.data(), kNetPacketMagic);
    Net_PutWord(b.data() + 4, 12);
    Net_PutWord(b.data() + 8, length);
    b.insert(b.end(), payload.begin(), payload.end());
    return b;
}

Bytes Cat(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

struct Split
{
    std::vector<std::pair<int, int>> packets; // offset, length
    // Bytes the splitter reports as consumed; when this is below the input size, the rest is an
    // unfinished frame.
    int used = 0;
};

// The callback always returns true, so the splitter runs to its own end. Bounds are checked for
// each packet as it is handed over, so a range outside the input fails even where the expected
// list is wrong too.
Split SplitAll(const Bytes& b, bool stream)
{
    Split s;
    s.used = Net_SplitPackets(b.data(), static_cast<int>(b.size()), stream,
                              [&](int offset, int length)
                              {
                                  EXPECT_GE(offset, 0);
                                  EXPECT_LE(offset + length, static_cast<int>(b.size()));
                                  s.packets.emplace_back(offset, length);
                                  return true;
                              });
    return s;
}

TEST(NetFraming, SplitsReads)
{
    // 15 and 14 bytes, 29 in all; the second payload starts at 15 + 12 = 27.
    const Bytes two = Cat(Frame(3, {1, 2, 3}), Frame(2, {4, 5}));
    // Cutting this at 10 bytes leaves the magic and header size whole but splits the length word.
    const Bytes header = Frame(4, {});
    // On a stream an unfinished frame stays unconsumed, because later reads can complete it: 13 of
    // 16 bytes are used when three header bytes follow a frame. A datagram has no later part, so
    // its remainder is delivered as it stands. Length words that are negative (0xFFFFFFF0 is -16
    // as a signed word) or above the limit turn the whole input into one headerless packet, header
    // bytes included.
    struct Case
    {
        const char* what;
        Bytes bytes;
        bool stream;
        std::vector<std::pair<int, int>> packets;
        int used;
    } cases[] = {
        {"two frames in one read", two, true, {{12, 3}, {27, 2}}, 29},
        {"no header: one packet", {9, 8, 7, 6, 5, 4, 3, 2, 1}, true, {{0, 9}}, 9},
        {"fewer than 8 bytes", {0xDE, 0xC0, 0xAD, 0xDE, 12}, true, {{0, 5}}, 5},
        {"empty payload", Frame(0, {}), true, {{12, 0}}, 12},
        {"frame then garbage", Cat(Frame(1, {7}), {1, 2}), true, {{12, 1}, {13, 2}}, 15},
        {"frame then a header's start (stream)", Cat(Frame(1, {7}), {0xDE, 0xC0, 0xAD}), true, {{12, 1}}, 13},
        {"frame then a header's start (datagram)",
         Cat(Frame(1, {7}), {0xDE, 0xC0}),
         false,
         {{12, 1}, {13, 2}},
         15},
        {"header cut at 10 bytes (stream)", Bytes(header.begin(), header.begin() + 10), true, {}, 0},
        {"header cut at 10 bytes (datagram)",
         Bytes(header.begin(), header.begin() + 10),
         false,
         {{0, 10}},
         10},
        {"payload still arriving (stream)", Cat(Frame(1, {7}), Frame(5, {1, 2})), true, {{12, 1}}, 13},
        {"short payload in a datagram", Frame(5, {1, 2}), false, {{12, 2}}, 14},
        {"negative length", Frame(0xFFFFFFF0u, {1, 2}), true, {{0, 14}}, 14},
        {"length beyond the limit", Frame(kNetMaxPayload + 1u, {1}), true, {{0, 13}}, 13},
    };
    for (const Case& c : cases)
    {
        Split s = SplitAll(c.bytes, c.stream);
        EXPECT_EQ(s.packets, c.packets) << c.what;
        EXPECT_EQ(s.used, c.used) << c.what;
    }
}

// Refusing the first packet ends the callbacks, yet all 39 bytes count as used, even the third
// frame, which announces 9 bytes and has 1. A caller that stops therefore has no remainder to
// keep.
TEST(NetFraming, StopsWhenAskedAndUsesEverything)
{
    Bytes b = Cat(Cat(Frame(1, {1}), Frame(1, {2})), Frame(9, {3}));
    int calls = 0;
    int used = Net_SplitPackets(b.data(), static_cast<int>(b.size()), true,
                                [&](int, int)
                                {
                                    ++calls;
                                    return false;
                                });
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(used, static_cast<int>(b.size()));
}

TEST(NetFraming, LoginAndGreetingWords)
{
    uint8_t login[16];
    for (int i = 0; i < 4; ++i)
        Net_PutWord(login + 4 * i, kNetLogin[i]);
    EXPECT_TRUE(Net_IsLogin(login, 16));
    EXPECT_TRUE(Net_IsLogin(login, 12));
    EXPECT_FALSE(Net_IsLogin(login, 11)); // never read past the bytes there
    // Only the third word changes, so the refusal comes from its value and not from the length.
    Net_PutWord(login + 8, 15);
    EXPECT_FALSE(Net_IsLogin(login, 16));
    EXPECT_EQ(Net_Word(login + 12), 0u);

    EXPECT_TRUE(Net_IsGreeting(reinterpret_cast<const uint8_t*>(kNetGreeting), 18));
    EXPECT_FALSE(Net_IsGreeting(reinterpret_cast<const uint8_t*>(kNetGreeting), 17));
}
} // namespace

namespace
{
TEST(NetFraming, NetworkDebugDumpsSentPackets)
{
    ScopedDebugCapture capture;
    g_Switches.networkDebug = true;
    zkSocket socket(0); // no system socket: the send fails after the dump
    uint8_t bytes[20];
    // Eighteen letters and two spaces fill one row of 16 and a second row of 4, covering a partial
    // row and the dot that stands for a space in the text column.
    for (int i = 0; i < 20; ++i)
        bytes[i] = static_cast<uint8_t>(i < 18 ? 'A' + i : ' ');
    EXPECT_EQ(socket.SendPacket(bytes, 20), -1);
    // The switch is global, so it is turned off again before later tests run.
    g_Switches.networkDebug = false;
    EXPECT_EQ(capture.console.text, "WRI : 00000000 ::  41 42 43 44 45 46 47 48 49 4a 4b 4c 4d 4e 4f 50\t"
                                    " A B C D E F G H I J K L M N O P\n"
                                    "00000010 ::  51 52 20 20\t Q R . .\n");
}
} // namespace
