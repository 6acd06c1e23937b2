// A client's reads as a server hands them on, without sockets: frames cut at
// random places arrive whole and in order, and random bytes (with and
// without frame headers) never read past what came in.
#include "Networking/Net_Framing.h"
#include "Networking/Net_Layer.h"
#include "Networking/Net_Server.h"
#include "Networking/Net_Socket.h"
#include "Buffer/Buffer_Standard.h"
#include "DS/DS_Map.h"

#include <gtest/gtest.h>
#include <random>
#include <vector>

namespace
{
using Bytes = std::vector<uint8_t>;
std::vector<Bytes> g_packets;

void Collect(int map, bool)
{
    SValue key{};
    Value_SetString(&key, "buffer");
    DsMapEntry* e = DsMap_Get(map)->Find(&key);
    Value_Free(&key);
    IBuffer* b = Buffer_Get(static_cast<int>(e->value.val));
    g_packets.emplace_back(b->m_pData, b->m_pData + b->m_Size);
}

class NetReader : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        Net_ClearSlots();
        g_packets.clear();
        g_NetEvents.perform = Collect;
        m_slot = Net_AllocSlot();
        m_client = new zkSocket(0);
        m_client->m_slot = m_slot;
        m_client->m_state = 2;
        g_NetSlots[m_slot].socket = m_client;
        m_server.m_master.Add(m_client);
    }
    void TearDown() override
    {
        Net_DestroyAll();
        g_NetEvents = NetEventHooks{};
        if (Net_EventMap >= 0) DsMap_Delete(Net_EventMap);
        Net_EventMap = -1;
    }
    // Hands the bytes over in reads of random sizes (8 bytes or more: a
    // shorter read on its own is a headerless packet).
    void Feed(const Bytes& all, std::mt19937& rng, int maxPiece)
    {
        size_t pos = 0;
        while (pos < all.size())
        {
            size_t n = std::min<size_t>(all.size() - pos, 8 + rng() % (maxPiece - 7));
            m_server.HandleData(m_client, all.data() + pos, static_cast<int>(n));
            pos += n;
        }
    }
    zkServer m_server;
    zkSocket* m_client = nullptr;
    int m_slot = -1;
};

TEST_F(NetReader, FramesCutAnywhereArriveWhole)
{
    std::mt19937 rng(1234);
    for (int round = 0; round < 50; ++round)
    {
        g_packets.clear();
        std::vector<Bytes> sent;
        Bytes stream;
        int count = 1 + static_cast<int>(rng() % 8);
        for (int i = 0; i < count; ++i)
        {
            Bytes payload(rng() % 300);
            for (uint8_t& b : payload)
                b = static_cast<uint8_t>(rng());
            sent.push_back(payload);
            uint8_t header[12];
            Net_PutHeader(header, static_cast<int>(payload.size()));
            stream.insert(stream.end(), header, header + 12);
            stream.insert(stream.end(), payload.begin(), payload.end());
        }
        Feed(stream, rng, 40);
        ASSERT_EQ(g_packets, sent) << "round " << round;
        EXPECT_TRUE(m_client->m_held.empty());
    }
}

TEST_F(NetReader, RandomBytesStayInBounds)
{
    std::mt19937 rng(99);
    for (int round = 0; round < 200; ++round)
    {
        g_packets.clear();
        Bytes bytes(rng() % 200);
        for (uint8_t& b : bytes)
            b = static_cast<uint8_t>(rng());
        // Often a header with an arbitrary length word.
        if (bytes.size() >= 12 && rng() % 2)
        {
            Net_PutWord(bytes.data(), kNetPacketMagic);
            Net_PutWord(bytes.data() + 4, 12);
        }
        Feed(bytes, rng, 64);
        size_t delivered = 0;
        for (const Bytes& p : g_packets)
            delivered += p.size();
        EXPECT_LE(delivered + m_client->m_held.size(), bytes.size());
        EXPECT_LE(m_client->m_held.size(), static_cast<size_t>(kNetHeaderSize + kNetMaxPayload));
        m_client->m_held.clear();
    }
}
} // namespace
