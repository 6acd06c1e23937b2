#include "Platform/Platform_Memory.h"
#include "Host/OS/Sanitizers.h"

#include <gtest/gtest.h>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

TEST(MemoryManager, ZeroSizeGivesNullAndChangesNothing)
{
    int64_t bytes = MemoryManager::BytesInUse(), blocks = MemoryManager::BlocksInUse();
    EXPECT_EQ(MemoryManager::Alloc(0, __FILE__, __LINE__, true), nullptr);
    EXPECT_EQ(MemoryManager::ReAlloc(nullptr, 0, __FILE__, __LINE__), nullptr);
    EXPECT_EQ(MemoryManager::BytesInUse(), bytes);
    EXPECT_EQ(MemoryManager::BlocksInUse(), blocks);
    EXPECT_EQ(MemoryManager::GetSize(nullptr), 0u);
    MemoryManager::Free(nullptr);
}

TEST(MemoryManager, CountersFollowAllocAndFree)
{
    int64_t bytes = MemoryManager::BytesInUse(), blocks = MemoryManager::BlocksInUse();
    void* p = ZK_ALLOC(100);
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(MemoryManager::IsAllocated(p));
    EXPECT_EQ(MemoryManager::GetSize(p), 100u);
    EXPECT_EQ(MemoryManager::BytesInUse(), bytes + 100);
    EXPECT_EQ(MemoryManager::BlocksInUse(), blocks + 1);
    for (int i = 0; i < 100; ++i)
        EXPECT_EQ(static_cast<unsigned char*>(p)[i], 0);
    MemoryManager::Free(p);
    EXPECT_EQ(MemoryManager::BytesInUse(), bytes);
    EXPECT_EQ(MemoryManager::BlocksInUse(), blocks);
}

TEST(MemoryManager, BlocksNeverShrinkAndGrowByCopying)
{
    int64_t bytes = MemoryManager::BytesInUse();
    char* p = static_cast<char*>(ZK_ALLOC(10));
    std::memset(p, 'x', 10);
    EXPECT_EQ(ZK_REALLOC(p, 10), p);
    EXPECT_EQ(ZK_REALLOC(p, 4), p);
    EXPECT_EQ(ZK_REALLOC(p, 0), p);
    char* q = static_cast<char*>(ZK_REALLOC(p, 20));
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(std::memcmp(q, "xxxxxxxxxx", 10), 0);
    for (int i = 10; i < 20; ++i)
        EXPECT_EQ(q[i], 0);
    EXPECT_EQ(MemoryManager::BytesInUse(), bytes + 20);
    void* r = nullptr;
    MemoryManager::SetLength(&r, 8, __FILE__, __LINE__);
    EXPECT_EQ(MemoryManager::GetSize(r), 8u);
    MemoryManager::Free(q);
    MemoryManager::Free(r);
    EXPECT_EQ(MemoryManager::BytesInUse(), bytes);
}

TEST(MemoryManager, ForeignPointersAreNotOursAndGoToFree)
{
    void* m = std::malloc(64);
    ASSERT_NE(m, nullptr);
    EXPECT_FALSE(MemoryManager::IsAllocated(m));
    EXPECT_FALSE(MemoryManager::IsAllocated(nullptr));
    int64_t blocks = MemoryManager::BlocksInUse();
    MemoryManager::Free(m); // released through free(); the leak checker sees no leak
    EXPECT_EQ(MemoryManager::BlocksInUse(), blocks);
}

// Pointers the manager did not make are never taken for its own, even where
// the bytes in front of them look like its header or an aligned block's
// marker: inside a heap block and inside one of the manager's own blocks.
TEST(MemoryManager, LookalikeHeadersDoNotMakeAPointerOurs)
{
    const MemoryBlockHeader fake{40, MemoryManager::kGuard0, MemoryManager::kGuard1, 0};
    unsigned char* heap = static_cast<unsigned char*>(std::malloc(256));
    unsigned char* ours = static_cast<unsigned char*>(ZK_ALLOC(256));
    ASSERT_NE(heap, nullptr);
    for (unsigned char* block : {heap, ours})
    {
        std::memcpy(block + 16, &fake, 16);       // a header in front of block + 32
        const uint32_t marker = 0x80000000u + 16; // leads back to block + 32 from block + 48
        std::memcpy(block + 44, &marker, 4);
        for (const unsigned char* p : {block + 32, block + 48})
        {
            EXPECT_FALSE(MemoryManager::IsAllocated(p)) << (p - block);
            EXPECT_EQ(MemoryManager::GetSize(p), 0u) << (p - block);
        }
    }
    EXPECT_TRUE(MemoryManager::IsAllocated(ours));
    EXPECT_EQ(MemoryManager::GetSize(ours), 256u);
    MemoryManager::Free(ours);
    MemoryManager::Free(heap);
}

TEST(MemoryManager, AlignedBlocksAreRecognised)
{
    for (size_t align : {16u, 64u, 256u, 4096u})
    {
        void* p = MemoryManager::AllocAligned(100, align, __FILE__, __LINE__, true);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % align, 0u);
        EXPECT_TRUE(MemoryManager::IsAllocated(p));
        // A pointer that does not start its block carries a marker and is never released;
        // one that happens to start it is an ordinary block.
        if (MemoryManager::GetSize(p) == 0)
        {
            MemoryManager::Free(p);
            EXPECT_TRUE(MemoryManager::IsAllocated(p));
        }
        else
            MemoryManager::Free(p);
    }
}

// The totals stay right when blocks change threads: made on threads that end
// (their counts stay behind), freed on another one.
TEST(MemoryManager, CountersSumOverThreads)
{
    int64_t bytes = MemoryManager::BytesInUse(), blocks = MemoryManager::BlocksInUse();
    std::vector<void*> made(4);
    for (int round = 0; round < 2; ++round)
    {
        std::vector<std::thread> threads;
        for (size_t i = 0; i < made.size(); ++i)
            threads.emplace_back([&made, i] { made[i] = ZK_ALLOC(10 + i); });
        for (std::thread& t : threads)
            t.join();
        EXPECT_EQ(MemoryManager::BytesInUse(), bytes + 10 + 11 + 12 + 13);
        EXPECT_EQ(MemoryManager::BlocksInUse(), blocks + 4);
        for (void* p : made)
            MemoryManager::Free(p);
        EXPECT_EQ(MemoryManager::BytesInUse(), bytes);
        EXPECT_EQ(MemoryManager::BlocksInUse(), blocks);
    }
}

// Small blocks that were freed come back for later requests of their size
// class: every request still gets its own size, cleared when asked, and the
// totals count the request, not the class.
TEST(MemoryManager, ReusedSmallBlocksKeepSizeClearingAndTotals)
{
    int64_t bytes = MemoryManager::BytesInUse(), blocks = MemoryManager::BlocksInUse();
    for (size_t size : {1u, 15u, 16u, 17u, 100u, 255u, 256u, 257u, 1000u})
    {
        SCOPED_TRACE(size);
        // Dirty blocks of the class go back first.
        std::vector<unsigned char*> dirty;
        for (int i = 0; i < 40; ++i)
        {
            dirty.push_back(static_cast<unsigned char*>(ZK_ALLOC_NOCLEAR(size)));
            std::memset(dirty.back(), 0xAB, size);
        }
        for (unsigned char* p : dirty)
            MemoryManager::Free(p);
        std::vector<unsigned char*> made;
        for (int i = 0; i < 40; ++i)
        {
            unsigned char* p = static_cast<unsigned char*>(ZK_ALLOC(size));
            ASSERT_TRUE(MemoryManager::IsAllocated(p));
            EXPECT_EQ(MemoryManager::GetSize(p), size);
            for (size_t k = 0; k < size; ++k)
                ASSERT_EQ(p[k], 0) << "byte " << k << " of block " << i;
            std::memset(p, i, size); // blocks given out together do not overlap
            made.push_back(p);
        }
        for (int i = 0; i < 40; ++i)
            for (size_t k = 0; k < size; ++k)
                ASSERT_EQ(made[i][k], i);
        EXPECT_EQ(MemoryManager::BytesInUse(), bytes + 40 * static_cast<int64_t>(size));
        EXPECT_EQ(MemoryManager::BlocksInUse(), blocks + 40);
        // A block that grows within its class and beyond keeps its bytes.
        unsigned char* grown = static_cast<unsigned char*>(ZK_REALLOC(made[0], size + 1));
        EXPECT_EQ(MemoryManager::GetSize(grown), size + 1);
        EXPECT_EQ(grown[0], 0);
        EXPECT_EQ(grown[size], 0);
        made[0] = grown;
        for (unsigned char* p : made)
            MemoryManager::Free(p);
        EXPECT_EQ(MemoryManager::BytesInUse(), bytes);
        EXPECT_EQ(MemoryManager::BlocksInUse(), blocks);
    }
}

// Threads that free small blocks (their own or another thread's) keep some
// for reuse and hand them back to the heap when they end.
TEST(MemoryManager, EndingThreadsReturnTheirFreedSmallBlocks)
{
    const int64_t blocks = MemoryManager::BlocksInUse();
    std::vector<void*> fromMain;
    for (int i = 0; i < 64; ++i)
        fromMain.push_back(ZK_ALLOC(1 + i * 4));
    // Counted once the main thread has taken its blocks: they may come off
    // its own list, which earlier tests in the process have filled.
    const int64_t kept = MemoryManager::BlocksKeptForReuse();
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back(
            [&fromMain, t]
            {
                for (int i = t * 16; i < t * 16 + 16; ++i)
                    MemoryManager::Free(fromMain[i]);
                for (int round = 0; round < 100; ++round)
                {
                    char* text = static_cast<char*>(ZK_ALLOC_NOCLEAR(1 + round % 200));
                    text[round % 200] = 'x';
                    MemoryManager::Free(text);
                }
                EXPECT_GT(MemoryManager::BlocksKeptForReuse(), 0);
            });
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(MemoryManager::BlocksInUse(), blocks);
    EXPECT_EQ(MemoryManager::BlocksKeptForReuse(), kept);
}

#if ZK_ASAN
// A freed block that waits for reuse, small (a per-thread list) or large
// (kept for the next request of its size), is still reported when read.
TEST(MemoryManagerDeathTest, ReadOfAFreedBlockWaitingForReuseIsReported)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (size_t size : {24u, 300000u})
    {
        SCOPED_TRACE(size);
        EXPECT_DEATH(
            {
                char* volatile block = static_cast<char*>(ZK_ALLOC(size));
                MemoryManager::Free(block);
                std::printf("%d\n", block[size / 2]);
            },
            "use-after-poison|use-after-free");
    }
}
#endif

// Freed large blocks (256 KB to 4 MB) wait for the next request of about
// their size: that request gets one back, cleared when asked and of its own
// size; a request of another size leaves them waiting; blocks of more than
// 4 MB are never kept, no more than 8 MB wait, the oldest going first, and
// none waits more than 600 frames.
TEST(MemoryManager, FreedLargeBlocksServeTheNextRequestsOfTheirSize)
{
    const int64_t bytes = MemoryManager::BytesInUse(), blocks = MemoryManager::BlocksInUse();
    constexpr size_t kSize = 760000, kOther = 2u << 20;
    unsigned char* a = static_cast<unsigned char*>(ZK_ALLOC_NOCLEAR(kSize));
    std::memset(a, 0xAB, kSize);
    MemoryManager::Free(a);
    const int64_t withA = MemoryManager::LargeBytesKeptForReuse();
    EXPECT_GE(withA, (int64_t)kSize + 16);

    unsigned char* other = static_cast<unsigned char*>(ZK_ALLOC(kOther)); // another size
    EXPECT_NE(other, a);
    EXPECT_EQ(MemoryManager::LargeBytesKeptForReuse(), withA);
    unsigned char* b = static_cast<unsigned char*>(ZK_ALLOC(kSize));
    EXPECT_EQ(b, a);
    EXPECT_LT(MemoryManager::LargeBytesKeptForReuse(), withA);
    EXPECT_EQ(MemoryManager::GetSize(b), kSize);
    EXPECT_EQ(std::count(b, b + kSize, 0), (long)kSize);
    EXPECT_EQ(MemoryManager::BytesInUse(), bytes + (int64_t)(kSize + kOther));
    EXPECT_EQ(MemoryManager::BlocksInUse(), blocks + 2);
    MemoryManager::Free(other);
    MemoryManager::Free(b);
    EXPECT_EQ(MemoryManager::BytesInUse(), bytes);
    EXPECT_EQ(MemoryManager::BlocksInUse(), blocks);

    const int64_t both = MemoryManager::LargeBytesKeptForReuse();
    EXPECT_GE(both, (int64_t)(kSize + kOther + 32));
    MemoryManager::Free(ZK_ALLOC_NOCLEAR((4u << 20) + 1)); // too large to keep
    EXPECT_EQ(MemoryManager::LargeBytesKeptForReuse(), both);
    for (int i = 0; i < 4; ++i)
        MemoryManager::Free(ZK_ALLOC_NOCLEAR((3u << 20) + (size_t)i * (256u << 10)));
    EXPECT_LE(MemoryManager::LargeBytesKeptForReuse(), (int64_t)(8u << 20));
    EXPECT_GE(MemoryManager::LargeBytesKeptForReuse(), (int64_t)(6u << 20)); // the last two

    // A burst: six blocks of two sizes freed together all serve the next six.
    for (int i = 0; i < 601; ++i)
        MemoryManager::EndFrameForLargeBlocks();
    EXPECT_EQ(MemoryManager::LargeBytesKeptForReuse(), 0);
    void* burst[6];
    for (int i = 0; i < 6; ++i)
        burst[i] = ZK_ALLOC_NOCLEAR(i % 2 ? kSize : 300000u);
    for (void* p : burst)
        MemoryManager::Free(p);
    const int64_t kept = MemoryManager::LargeBytesKeptForReuse();
    EXPECT_GE(kept, (int64_t)(3 * (kSize + 300000)));
    void* again[6];
    for (int i = 0; i < 6; ++i)
    {
        again[i] = ZK_ALLOC_NOCLEAR(i % 2 ? kSize : 300000u);
        EXPECT_NE(std::find(burst, burst + 6, again[i]), burst + 6) << i;
    }
    EXPECT_EQ(MemoryManager::LargeBytesKeptForReuse(), 0);
    for (void* p : again)
        MemoryManager::Free(p);
    for (int i = 0; i < 600; ++i)
        MemoryManager::EndFrameForLargeBlocks();
    EXPECT_EQ(MemoryManager::LargeBytesKeptForReuse(), kept); // 600 frames: still kept
    MemoryManager::EndFrameForLargeBlocks();
    EXPECT_EQ(MemoryManager::LargeBytesKeptForReuse(), 0);
}
