// CHash: a chained hash table keyed by 32-bit integers, values held by pointer.
//
// Contract
// - The bucket count is fixed when the table is made and must be a power of two; the
//   table never grows or rehashes. An entry lives in bucket key & mask.
// - The same key may be added more than once; lookups and deletes find the earliest.
// - Nodes are memory-manager blocks. The table does not own its values unless a delete
//   mode says so: HASH_KEEP leaves the value alone, HASH_DESTROY destroys it as the
//   table's element (HashElementTraits<T>::Destroy, `delete` unless specialised),
//   HASH_FREE frees it with MemoryManager::Free.
// - Iteration: buckets in ascending order, each chain in insertion order. Walks stop at
//   the first null value, so tables hold no null values.
#pragma once
#include "Platform/Platform_Memory.h"
#include <cstdint>

enum : int
{
    HASH_KEEP = 0,
    HASH_DESTROY = 1,
    HASH_FREE = 2,
};

// How HASH_DESTROY destroys an element; owners of a value type specialise it.
template <typename T> struct HashElementTraits
{
    static void Destroy(T* value) { delete value; }
};

template <typename T> struct CHashNode
{
    CHashNode* m_pPrev;
    CHashNode* m_pNext;
    int32_t m_key;
    T* m_pObj;
};

template <typename T> class CHash
{
  public:
    struct Bucket
    {
        CHashNode<T>* m_pFirst;
        CHashNode<T>* m_pLast;
    };

    explicit CHash(int bucketCount)
    {
        m_pBuckets = static_cast<Bucket*>(ZK_ALLOC(sizeof(Bucket) * static_cast<size_t>(bucketCount)));
        m_mask = bucketCount - 1;
        m_count = 0;
    }
    ~CHash() { Destroy(); }
    CHash(const CHash&) = delete;
    CHash& operator=(const CHash&) = delete;

    void Add(int32_t key, T* value)
    {
        CHashNode<T>* node = static_cast<CHashNode<T>*>(ZK_ALLOC(sizeof(CHashNode<T>)));
        Bucket& b = m_pBuckets[key & m_mask];
        node->m_pPrev = b.m_pLast;
        node->m_pNext = nullptr;
        node->m_key = key;
        node->m_pObj = value;
        if (b.m_pLast != nullptr)
            b.m_pLast->m_pNext = node;
        else
            b.m_pFirst = node;
        b.m_pLast = node;
        ++m_count;
    }

    // The value of the first entry with the key, or null.
    T* Find(int32_t key) const
    {
        if (m_pBuckets == nullptr) return nullptr;
        for (CHashNode<T>* n = m_pBuckets[key & m_mask].m_pFirst; n != nullptr; n = n->m_pNext)
            if (n->m_key == key) return n->m_pObj;
        return nullptr;
    }

    bool Delete(int32_t key, int mode)
    {
        if (m_pBuckets == nullptr) return false;
        Bucket& b = m_pBuckets[key & m_mask];
        for (CHashNode<T>* n = b.m_pFirst; n != nullptr; n = n->m_pNext)
        {
            if (n->m_key != key) continue;
            if (n->m_pPrev != nullptr)
                n->m_pPrev->m_pNext = n->m_pNext;
            else
                b.m_pFirst = n->m_pNext;
            if (n->m_pNext != nullptr)
                n->m_pNext->m_pPrev = n->m_pPrev;
            else
                b.m_pLast = n->m_pPrev;
            Release(n->m_pObj, mode);
            ZK_FREE(n);
            --m_count;
            return true;
        }
        return false;
    }

    bool Remove(int32_t key) { return Delete(key, HASH_KEEP); }

    void Clear(int mode)
    {
        if (m_pBuckets == nullptr) return;
        for (int i = m_mask; i >= 0; --i)
        {
            CHashNode<T>* n = m_pBuckets[i].m_pFirst;
            m_pBuckets[i].m_pFirst = nullptr;
            m_pBuckets[i].m_pLast = nullptr;
            while (n != nullptr)
            {
                CHashNode<T>* next = n->m_pNext;
                Release(n->m_pObj, mode);
                ZK_FREE(n);
                --m_count;
                n = next;
            }
        }
    }

    // Destroys every value, then frees the buckets.
    void Destroy()
    {
        if (m_pBuckets == nullptr) return;
        Clear(HASH_DESTROY);
        ZK_FREE(m_pBuckets);
        m_pBuckets = nullptr;
    }

    int GetCount() const { return m_count; }
    int GetMask() const { return m_mask; }
    Bucket* GetBuckets() const { return m_pBuckets; }

  private:
    static void Release(T* value, int mode)
    {
        if (value == nullptr) return;
        if (mode == HASH_DESTROY)
            HashElementTraits<T>::Destroy(value);
        else if (mode == HASH_FREE)
            MemoryManager::Free(value);
    }

    Bucket* m_pBuckets;
    int32_t m_mask;
    int32_t m_count;
};

template <typename T> class CHashIterator
{
  public:
    CHashIterator() = default;
    explicit CHashIterator(CHash<T>* table) { Begin(table); }

    T* Begin(CHash<T>* table)
    {
        m_pHash = table;
        m_bucket = 0;
        m_pNode = nullptr;
        return SeekBucket();
    }

    T* SeekBucket()
    {
        if (m_pHash != nullptr && m_pHash->GetBuckets() != nullptr && m_bucket >= 0)
        {
            for (; m_bucket <= m_pHash->GetMask(); ++m_bucket)
            {
                CHashNode<T>* first = m_pHash->GetBuckets()[m_bucket].m_pFirst;
                if (first != nullptr)
                {
                    m_pNode = first;
                    return first->m_pObj;
                }
            }
        }
        m_bucket = -1;
        m_pNode = nullptr;
        return nullptr;
    }

    T* Next()
    {
        if (m_pNode == nullptr) return nullptr;
        m_pNode = m_pNode->m_pNext;
        if (m_pNode != nullptr) return m_pNode->m_pObj;
        ++m_bucket;
        return SeekBucket();
    }

    T* Value() const { return m_pNode != nullptr ? m_pNode->m_pObj : nullptr; }
    int Key() const { return m_pNode != nullptr ? m_pNode->m_key : 0; }

  private:
    CHash<T>* m_pHash = nullptr;
    int32_t m_bucket = -1;
    CHashNode<T>* m_pNode = nullptr;
};
