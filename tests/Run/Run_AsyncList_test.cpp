// The asynchronous request list as the step's asynchronous pass walks it.
#include "DS/DS_Map.h"
#include "Networking/Net_Services.h"
#include "Run/Run_Step.h"

#include <gtest/gtest.h>
#include <vector>

namespace
{
std::vector<int> g_delivered;
int g_cleanups = 0;

// Stands in for a request's result callback: it notes the order of delivery and hands the pass a
// map holding the id.
int Finish(HTTP_REQ_CONTEXT* r, void*, int* map)
{
    g_delivered.push_back(r->m_id);
    DsMapPair pair = {"id", static_cast<double>(r->m_id), nullptr};
    *map = DsMap_FromPairs(1, &pair);
    return 0; // no event: the record and its map still go
}

void Cleanup(HTTP_REQ_CONTEXT*)
{
    ++g_cleanups;
}

// The list holds the record from here on, and the pass deletes those it delivers, so callers do
// not free what they get.
HTTP_REQ_CONTEXT* Request(int capacity = 0)
{
    auto* r = new HTTP_REQ_CONTEXT();
    r->m_pProcess = Finish;
    r->m_pCleanup = Cleanup;
    Http_AddRequest(r, capacity);
    return r;
}

bool Listed(HTTP_REQ_CONTEXT* request)
{
    for (HTTP_REQ_CONTEXT* r = g_pHttpRequests; r != nullptr; r = r->m_pNext)
        if (r == request) return true;
    return false;
}
} // namespace

TEST(AsyncList, DeliversNewestFirstAndLeavesInactiveRecords)
{
    g_delivered.clear();
    g_cleanups = 0;
    HTTP_REQ_CONTEXT* a = Request();
    HTTP_REQ_CONTEXT* b = Request(8);
    HTTP_REQ_CONTEXT* idle = Request();
    EXPECT_EQ(b->m_id, a->m_id + 1);
    // The content length is -1 until one is known, and the buffer of the asked capacity starts
    // filled with 0xFF.
    EXPECT_EQ(b->m_contentLength, -1);
    ASSERT_EQ(b->m_dataSize, 8);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(static_cast<unsigned char>(b->m_pData[i]), 0xFF);
    // The id is copied first because the pass deletes the record that a points to.
    int firstId = a->m_id;
    a->m_status = 7;
    b->m_status = 7;
    idle->m_status = 7;
    // All three have the finished status, so only this flag keeps the record from being delivered.
    idle->m_active = false;
    HandleAsyncEvents();
    EXPECT_EQ(g_delivered, (std::vector<int>{firstId + 1, firstId}));
    EXPECT_EQ(g_cleanups, 2);
    EXPECT_TRUE(Listed(idle));
    AsyncRequest_Remove(idle);
    EXPECT_FALSE(Listed(idle));
    HTTP_REQ_CONTEXT unlisted;
    AsyncRequest_Remove(&unlisted); // not on the list: nothing happens
}
