// The debugger link in-process: replies built for a client without a socket
// (value encoding, buffer pages, missing things), the console capture's
// limit, and commands that arrive cut short or lie about their size.
#include "Buffer/Buffer_Standard.h"
#include "Debug/Debug_Remote.h"
#include "Debug/Debug_Wire.h"
#include "Networking/Net_Socket.h"
#include "Platform/Platform_Memory.h"
#include "support/DebugClient.h"

#include <gtest/gtest.h>
#include <random>

using namespace zktest;

namespace
{
// A debugger client with a reply buffer and no system socket.
struct FakeClient
{
    zkSocket socket{0};
    FakeClient()
    {
        socket.m_debugger = true;
        socket.m_pReply = std::make_unique<Buffer_Standard>(131072, 1, 1);
    }
    // The reply of a command, header included (empty when none).
    Bytes Reply(const Bytes& command)
    {
        socket.m_pReply->Seek(0, 0);
        const int n = Debug_BuildReply(&socket, command.data(), static_cast<int>(command.size()));
        return Bytes(socket.m_pReply->m_pData, socket.m_pReply->m_pData + n);
    }
};
} // namespace

TEST(DebugLink, StringValueIsLengthPlusOneBytesAndNul)
{
    Buffer_Standard b(16, 1, 1);
    DebugWriter w(&b);
    SValue v{};
    Value_SetString(&v, "abc");
    w.Value(v);
    Value_Free(&v);
    EXPECT_EQ(Bytes(b.m_pData, b.m_pData + w.Pos()), (Bytes{1, 0, 0, 0, 4, 0, 0, 0, 'a', 'b', 'c', 0}));
}

TEST(DebugLink, BufferPagesAndMissingBuffers)
{
    const int index = Buffer_CreateOfKind(3000, 1, 1);
    ASSERT_GE(index, 0);
    IBuffer* b = Buffer_Get(index);
    for (int i = 0; i < 3000; ++i)
        b->m_pData[i] = static_cast<uint8_t>(i);
    FakeClient c;
    // Page 100 lies past the end: the last page (offset 2048, 952 bytes).
    Bytes reply = c.Reply(DebugClient::CommandWithPayload(
        15, Payload().S32(3).S32(index).U32(100).S32(index).U32(1).S32(index + 50).U32(0).bytes()));
    ASSERT_GE(reply.size(), 12u);
    EXPECT_EQ(Bytes(reply.begin(), reply.begin() + 4), (Bytes{0xDE, 0xC0, 0x11, 0xBE}));
    const Bytes body(reply.begin() + 12, reply.end());
    ReplyReader r(body);
    ASSERT_EQ(r.U32(), 3u);
    EXPECT_EQ(r.S32(), index);
    EXPECT_EQ(r.U32(), 3000u);
    EXPECT_EQ(r.U32(), 1u); // grow
    EXPECT_EQ(r.U32(), 1u);
    r.U32();
    EXPECT_EQ(r.U32(), 2048u);
    ASSERT_EQ(r.U32(), 952u);
    r.Skip(952);
    EXPECT_EQ(r.S32(), index);
    r.Skip(16);
    EXPECT_EQ(r.U32(), 1024u);
    ASSERT_EQ(r.U32(), 1024u);
    r.Skip(1024);
    EXPECT_EQ(r.S32(), index + 50);
    EXPECT_EQ(r.U32(), 0xFFFFFFFFu);
    EXPECT_EQ(r.Left(), 0u);
    EXPECT_FALSE(r.failed);
}

TEST(DebugLink, ConsoleCaptureDropsTextThatDoesNotFitWhole)
{
    g_DebugLink.captureOn = true;
    const std::string big(40000, 'x');
    Debug_AppendConsoleText(big.c_str());
    EXPECT_EQ(g_DebugLink.captureUsed, 0);
    const std::string half(16000, 'y');
    Debug_AppendConsoleText(half.c_str());
    Debug_AppendConsoleText(half.c_str());
    EXPECT_EQ(g_DebugLink.captureUsed, 32000);
    Debug_AppendConsoleText(std::string(767, 'z').c_str()); // 32,767 would pass the limit
    EXPECT_EQ(g_DebugLink.captureUsed, 32000);
    g_DebugLink.captureOn = false;
    ZK_FREE(g_DebugLink.capture);
    g_DebugLink.capture = nullptr;
    g_DebugLink.captureUsed = 0;
}

TEST(DebugLink, CommandsCutShortWaitAndLyingSizesAreDropped)
{
    FakeClient c;
    const Bytes update = DebugClient::Command(1, 5, 0);
    // Fewer than 44 bytes of a plain command, fewer than its size of one
    // with payload: nothing used yet.
    EXPECT_EQ(Debug_HandlePacket(&c.socket, update.data(), 43), 0);
    const Bytes views = DebugClient::CommandWithPayload(12, Payload().U32(1).U32(0).U32(0).S32(0).bytes());
    EXPECT_EQ(Debug_HandlePacket(&c.socket, views.data(), static_cast<int>(views.size()) - 1), 0);
    // Sizes below the header or beyond the limit: the fixed packet is dropped.
    for (uint32_t size : {0u, 15u, 0x7FFFFFFFu, 0xFFFFFFFFu})
    {
        Bytes lying = DebugClient::Command(9, size);
        EXPECT_EQ(Debug_HandlePacket(&c.socket, lying.data(), 44), 44) << size;
    }
    // Unknown numbers use their 44 bytes without a reply.
    for (uint32_t command : {0u, 5u, 18u, 0xFFFFFFFFu})
        EXPECT_TRUE(c.Reply(DebugClient::Command(command)).empty()) << command;
}

TEST(DebugLink, RandomPayloadsNeverReadPastTheirBytes)
{
    // Every command with payload, fed random bytes of random lengths: the
    // sanitizers catch any read or write outside them.
    std::mt19937 random(1234);
    FakeClient c;
    for (uint32_t command : {7u, 8u, 9u, 11u, 12u, 15u, 16u, 17u})
        for (int round = 0; round < 300; ++round)
        {
            Bytes payload(random() % 96);
            for (uint8_t& b : payload)
                b = static_cast<uint8_t>(random() % 4 == 0 ? 0xFF : random() % 8);
            Bytes packet = DebugClient::CommandWithPayload(command, payload);
            c.Reply(packet);
        }
    SUCCEED();
}
