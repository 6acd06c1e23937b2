// The debugger link in-process: replies built for a client without a socket
// (value encoding, buffer pages, missing things), the console capture's
// limit, commands that arrive cut short or lie about their size, the poll
// thread that serves a real client while a dialog holds the main thread, and
// texture and surface pixels read back on the recording device.
#include "Buffer/Buffer_Standard.h"
#include "Code/Code_Code.h"
#include "Code/Code_Services.h"
#include "Code/VM_Exec.h"
#include "Debug/Debug_Remote.h"
#include "Debug/Debug_Wire.h"
#include "Graphics/Graphics_Draw.h"
#include "Graphics/Graphics_Fixture.h"
#include "Graphics/Graphics_Surface.h"
#include "Graphics/Graphics_Texture.h"
#include "Networking/Net_Socket.h"
#include "Platform/Platform_Memory.h"
#include "Room/Room_RunState.h"
#include "support/DebugClient.h"

#include <gtest/gtest.h>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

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

// While a modal dialog holds the main thread, the poll thread serves the
// debugger; the game window belongs to the main thread, so a run served then
// raises it once, on the main thread, when the dialog is over.
TEST(DebugLink, ARunServedByThePollThreadRaisesTheWindowOnTheMainThread)
{
    static std::vector<std::thread::id> raisedOn;
    raisedOn.clear();
    // The server, its poll thread and the hooks go whatever the test's end.
    struct Cleanup
    {
        DebugRunnerHooks saved = g_DebugRunner;
        ~Cleanup()
        {
            Debug_ShutdownServer();
            g_DebugRunner = saved;
            g_Paused = false;
        }
    } cleanup;
    g_DebugRunner = DebugRunnerHooks{};
    g_DebugRunner.bringToFront = [] { raisedOn.push_back(std::this_thread::get_id()); };
    ASSERT_TRUE(Debug_StartServer(nullptr, 0, 0));
    Debug_StartPollThread();
    DebugClient client;
    ASSERT_TRUE(client.Connect(Debug_ServerInstance->Port())) << client.Error();
    DebugReply reply;
    ASSERT_TRUE(client.SendCommand(3));
    ASSERT_TRUE(client.SendCommand(4));
    ASSERT_TRUE(client.Request(DebugClient::Command(1, 9, 0), 1, &reply)) << client.Error();
    EXPECT_EQ(ReplyReader(reply.body).U32(), 0u); // served: running
    EXPECT_TRUE(raisedOn.empty());
    Debug_StopPollThread();
    EXPECT_EQ(raisedOn, std::vector<std::thread::id>{std::this_thread::get_id()});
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

namespace
{
// A listed code of CODE entry 7: a push with an operand, then 299 one-word
// instructions.
struct ListedCode
{
    CCode* code;
    ListedCode()
    {
        std::vector<uint32_t> words = {0xC0020000u, 0x12345678u};
        for (uint32_t i = 0; i < 299; ++i)
            words.push_back(0x9F000000u | i);
        code = new CCode("", false);
        code->index = 7;
        code->code = new VMOwnedBuffer(words.data(), static_cast<int>(words.size() * 4));
        code->codeOwned = true;
        code->next = g_pFirstCode;
        g_pFirstCode = code;
    }
    ~ListedCode()
    {
        Debug_ClearBreakpoints();
        g_pFirstCode = code->next;
        delete code;
    }
    uint32_t Word(int offset) const
    {
        uint32_t w;
        std::memcpy(&w, code->code->m_data + offset, 4);
        return w;
    }
};
constexpr uint64_t kHandle = 8ull << 32; // CODE entry 7
} // namespace

TEST(DebugLink, BreakpointsOnlyOnInstructionsAndAtMost255)
{
    Debug_ClearBreakpoints();
    ListedCode c;
    EXPECT_EQ(Debug_CodeHandle(c.code), kHandle);
    // The operand of the push, odd offsets, past the end, other codes: refused.
    for (uint64_t address : std::vector<uint64_t>{kHandle + 4, kHandle + 2, kHandle + 301 * 4,
                                                  kHandle + 0x100000000ull, 0ull, ~0ull, 3ull << 32})
        EXPECT_FALSE(VM_AddBreakpoint(address)) << std::hex << address;
    // Adding twice keeps one entry; the 256th is ignored.
    EXPECT_TRUE(VM_AddBreakpoint(kHandle));
    EXPECT_TRUE(VM_AddBreakpoint(kHandle));
    for (int i = 0; i < 260; ++i)
        VM_AddBreakpoint(kHandle + 8 + 4 * static_cast<uint64_t>(i));
    int held = 0;
    for (const SBreakpoint& b : VM_Breakpoints)
        held += b.address != nullptr ? 1 : 0;
    EXPECT_EQ(held, 255);
    EXPECT_EQ(VM_Breakpoints[255].address, nullptr);
    // Planting writes the break word over each instruction word; restoring
    // puts the code back as it was.
    VM_PlantBreakpoints();
    EXPECT_EQ(c.Word(0), 0xFFFF0000u);
    EXPECT_EQ(c.Word(4), 0x12345678u); // the operand is never touched
    EXPECT_EQ(c.Word(8), 0xFFFF0000u);
    VM_RestoreBreakpoints();
    EXPECT_EQ(c.Word(0), 0xC0020000u);
    EXPECT_EQ(c.Word(8), 0x9F000000u);
    // Removing an address that is not held changes nothing; removing one frees it.
    VM_RemoveBreakpoint(kHandle + 4 * 290);
    VM_RemoveBreakpoint(kHandle);
    held = 0;
    for (const SBreakpoint& b : VM_Breakpoints)
        held += b.address != nullptr ? 1 : 0;
    EXPECT_EQ(held, 254);
}

namespace
{
// The recording device with a 4 x 2 texture of known pixels and a 3 x 2
// surface cleared to opaque red.
class DebugTexturePixels : public RecordedDevice
{
  protected:
    void SetUp() override
    {
        RecordedDevice::SetUp();
        Open();
        for (uint32_t i = 0; i < 8; ++i)
            m_pixels[i] = 0x80000000u | (i * 0x010203u);
        m_texture = GR_Texture_CreateFromImage(4, 2, m_pixels, sizeof m_pixels);
        m_surface = GR_Surface_Create(3, 2, -1);
        ASSERT_GE(m_texture, 0);
        ASSERT_GE(m_surface, 0);
        ASSERT_TRUE(GR_Surface_SetTarget(m_surface));
        GR_Draw_ClearAlpha(0x0000FF, 1.0);
        ASSERT_TRUE(GR_Surface_ResetTarget());
    }
    void TearDown() override
    {
        GR_Surface_FreeAll();
        GR_Texture_FreeAll();
        RecordedDevice::TearDown();
    }
    uint32_t m_pixels[8];
    int m_texture = -1, m_surface = -1;
};
} // namespace

TEST_F(DebugTexturePixels, TexturesAndSurfacesAreReadWholeAndMissingOnesAnswerMinusOne)
{
    FakeClient c;
    const uint32_t texture = static_cast<uint32_t>(m_texture), surface = static_cast<uint32_t>(m_surface);
    // A texture, a surface, a texture and a surface that do not exist, an
    // unknown kind, a negative id.
    Bytes reply = c.Reply(DebugClient::CommandWithPayload(17, Payload()
                                                                  .S32(6)
                                                                  .U32(texture)
                                                                  .U32(1)
                                                                  .U32(surface)
                                                                  .U32(0)
                                                                  .U32(texture + 40)
                                                                  .U32(1)
                                                                  .U32(surface + 40)
                                                                  .U32(0)
                                                                  .U32(texture)
                                                                  .U32(7)
                                                                  .S32(-1)
                                                                  .U32(1)
                                                                  .bytes()));
    ASSERT_GE(reply.size(), 12u);
    const Bytes body(reply.begin() + 12, reply.end());
    ReplyReader r(body);
    ASSERT_EQ(r.U32(), 6u);

    EXPECT_EQ(r.S32(), m_texture);
    EXPECT_EQ(r.S32(), -1);
    EXPECT_EQ(r.U32(), 4u);
    EXPECT_EQ(r.U32(), 2u);
    ASSERT_EQ(r.U32(), 32u);
    for (uint32_t expected : m_pixels)
        EXPECT_EQ(r.U32(), expected);

    EXPECT_EQ(r.S32(), GR_Surface_GetTexture(m_surface));
    EXPECT_EQ(r.S32(), m_surface);
    EXPECT_EQ(r.U32(), 3u);
    EXPECT_EQ(r.U32(), 2u);
    ASSERT_EQ(r.U32(), 24u);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(r.U32(), 0xFFFF0000u) << i;

    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(r.S32(), -1) << i;
    EXPECT_EQ(r.Left(), 0u);
    EXPECT_FALSE(r.failed);

    // A freed texture has nothing to read.
    GR_Texture_FreeAll();
    reply = c.Reply(DebugClient::CommandWithPayload(17, Payload().S32(1).U32(texture).U32(1).bytes()));
    ASSERT_EQ(reply.size(), 20u);
    EXPECT_EQ(Bytes(reply.begin() + 12, reply.end()), (Bytes{1, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF}));
}
