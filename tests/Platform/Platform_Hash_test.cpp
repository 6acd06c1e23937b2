/*
 * Checks the bucketed hash table, its iterator and the linked list that holds each bucket's
 * entries. Order matters throughout: entries are appended to their bucket, lookups take the
 * earliest match, and iteration goes bucket by bucket. The other concern is ownership, since a
 * mode argument decides whether removed values are kept, freed as raw blocks or destroyed through
 * HashElementTraits. Item counts its destructions and MemoryManager counts blocks, which lets the
 * tests verify each mode.
 */
#include "Platform/Platform_Hash.h"
#include "Platform/Platform_List.h"

#include <gtest/gtest.h>
#include <vector>

namespace
{
struct Item
{
    int tag;
    static int destroyed;
};
int Item::destroyed = 0;

// Collects tags in iteration order. Begin already yields the first value and null marks the end,
// so an empty table gives an empty vector.
template <typename T> std::vector<int> Walk(CHash<T>& table)
{
    std::vector<int> seen;
    CHashIterator<T> it;
    for (T* v = it.Begin(&table); v != nullptr; v = it.Next())
        seen.push_back(v->tag);
    return seen;
}

std::vector<int> Walk(SLinkedList<Item>& list)
{
    std::vector<int> seen;
    for (auto* n = list.m_pFirst; n != nullptr; n = n->m_pNext)
        seen.push_back(n->m_pObj->tag);
    return seen;
}
} // namespace

// This specialization has to come before any code that makes the table destroy an Item, or the
// general version would be instantiated instead. It deletes the item, so it may only see items
// made with new.
template <> struct HashElementTraits<Item>
{
    static void Destroy(Item* item)
    {
        ++Item::destroyed;
        delete item;
    }
};

TEST(Hash, IterationOrderIsBucketThenInsertion)
{
    CHash<Item> table(512);
    Item a{0}, b{512}, c{1}, d{-1};
    // With 512 buckets, keys 0 and 512 share bucket 0 and stay in the order they were added, while
    // key 1 has bucket 1.
    table.Add(0, &a);
    table.Add(512, &b);
    table.Add(1, &c);
    table.Add(-1, &d); // bucket 511
    EXPECT_EQ(Walk(table), (std::vector<int>{0, 512, 1, -1}));
    EXPECT_EQ(table.GetBuckets()[511].m_pFirst->m_pObj, &d);
    EXPECT_EQ(table.GetCount(), 4);

    CHashIterator<Item> it;
    EXPECT_EQ(it.Begin(&table), &a);
    EXPECT_EQ(it.Value(), &a);
    it.Next();
    it.Next();
    it.Next();
    EXPECT_EQ(it.Next(), nullptr);
    EXPECT_EQ(it.Value(), nullptr);
    EXPECT_EQ(it.Next(), nullptr);
    // The items live on the stack, so they must leave the table before its destructor runs and
    // tries to delete them.
    table.Clear(HASH_KEEP);
}

TEST(Hash, DeleteFindsTheEarliestEntry)
{
    CHash<Item> table(8);
    Item first{1}, second{2}, other{3};
    table.Add(5, &first);
    // 13 is 8 + 5, so this entry lands in bucket 5 between the two entries with key 5.
    table.Add(13, &other);
    table.Add(5, &second);
    EXPECT_EQ(table.Find(5), &first);
    EXPECT_TRUE(table.Delete(5, HASH_KEEP));
    EXPECT_EQ(table.Find(5), &second);
    EXPECT_EQ(table.GetCount(), 2);
    EXPECT_FALSE(table.Delete(6, HASH_KEEP));
    // Key 21 also maps to bucket 5, so the search must compare whole keys and not just find a
    // filled bucket.
    EXPECT_FALSE(table.Remove(21));
    EXPECT_EQ(table.GetCount(), 2);
    EXPECT_EQ(Walk(table), (std::vector<int>{3, 2}));
    EXPECT_TRUE(table.Remove(13));
    EXPECT_TRUE(table.Remove(5));
    EXPECT_EQ(table.GetCount(), 0);
    // Removing the last entry must reset both ends of the bucket's list, or a later append would
    // link to a node that is gone.
    EXPECT_EQ(table.GetBuckets()[5].m_pFirst, nullptr);
    EXPECT_EQ(table.GetBuckets()[5].m_pLast, nullptr);
}

TEST(Hash, ModesOwnTheValuesOrNot)
{
    int64_t blocks = MemoryManager::BlocksInUse();
    Item::destroyed = 0;
    {
        CHash<Item> table(4);
        table.Add(1, new Item{1});
        table.Add(2, new Item{2});
        table.Add(3, new Item{3});
        EXPECT_TRUE(table.Delete(2, HASH_DESTROY));
        EXPECT_EQ(Item::destroyed, 1);
    } // the destructor destroys the rest
    EXPECT_EQ(Item::destroyed, 3);

    CHash<char> blocksTable(4);
    blocksTable.Add(1, static_cast<char*>(ZK_ALLOC(10)));
    blocksTable.Add(2, static_cast<char*>(ZK_ALLOC(10)));
    blocksTable.Clear(HASH_FREE);
    EXPECT_EQ(blocksTable.GetCount(), 0);
    // The table is still in scope when the blocks are counted, so its own storage has to be given
    // up explicitly first.
    blocksTable.Destroy();
    EXPECT_EQ(MemoryManager::BlocksInUse(), blocks);
}

TEST(LinkedList, AppendRemoveAndClear)
{
    SLinkedList<Item> list;
    Item a{1}, b{2}, c{3};
    list.Append(&a);
    list.Append(&b);
    list.Append(&a);
    list.Append(&c);
    EXPECT_EQ(list.m_Count, 4);
    EXPECT_TRUE(list.Remove(&a)); // the first occurrence only
    EXPECT_EQ(Walk(list), (std::vector<int>{2, 1, 3}));
    EXPECT_TRUE(list.Remove(&c));
    // The removed item was the tail, so m_pLast must step back to the entry before it.
    EXPECT_EQ(list.m_pLast->m_pObj, &a);
    EXPECT_FALSE(list.Remove(&c));
    EXPECT_EQ(list.m_Count, 2);
    list.Clear(LIST_KEEP);
    EXPECT_EQ(list.m_pFirst, nullptr);
    EXPECT_EQ(list.m_Count, 0);

    int64_t blocks = MemoryManager::BlocksInUse();
    SLinkedList<char> owned;
    char* one = static_cast<char*>(ZK_ALLOC(4));
    owned.Append(one);
    owned.Append(static_cast<char*>(ZK_ALLOC(4)));
    EXPECT_TRUE(owned.RemoveFree(one, LIST_FREE));
    owned.Clear(LIST_FREE);
    EXPECT_EQ(MemoryManager::BlocksInUse(), blocks);
}
