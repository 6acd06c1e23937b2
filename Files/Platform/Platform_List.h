// SLinkedList: a doubly linked list of values held by pointer.
//
// Contract
// - Nodes are memory-manager blocks; the list does not own its values unless a mode
//   says so: LIST_KEEP leaves the value alone, LIST_DESTROY destroys it
//   (ListElementTraits<T>::Destroy, `delete` unless specialised), LIST_FREE frees it with
//   MemoryManager::Free.
// - Walks go from m_pFirst through m_pNext; a walk that may remove the current value
//   takes the next node first.
#pragma once
#include "Platform/Platform_Memory.h"
#include <cstdint>

enum : int
{
    LIST_KEEP = 0,
    LIST_DESTROY = 1,
    LIST_FREE = 2,
};

template <typename T> struct ListElementTraits
{
    static void Destroy(T* value) { delete value; }
};

template <typename T> struct SLinkedListNode
{
    SLinkedListNode* m_pNext;
    SLinkedListNode* m_pPrev;
    T* m_pObj;
};

template <typename T> struct SLinkedList
{
    SLinkedListNode<T>* m_pFirst = nullptr;
    SLinkedListNode<T>* m_pLast = nullptr;
    int32_t m_Count = 0;

    SLinkedList() = default;
    ~SLinkedList() { Clear(LIST_KEEP); }
    SLinkedList(const SLinkedList&) = delete;
    SLinkedList& operator=(const SLinkedList&) = delete;

    SLinkedListNode<T>* Append(T* value)
    {
        auto* node = static_cast<SLinkedListNode<T>*>(ZK_ALLOC(sizeof(SLinkedListNode<T>)));
        node->m_pObj = value;
        node->m_pNext = nullptr;
        node->m_pPrev = m_pLast;
        if (m_pLast != nullptr)
            m_pLast->m_pNext = node;
        else
            m_pFirst = node;
        m_pLast = node;
        ++m_Count;
        return node;
    }

    bool Remove(T* value) { return RemoveFree(value, LIST_KEEP); }

    bool RemoveFree(T* value, int mode)
    {
        for (SLinkedListNode<T>* n = m_pFirst; n != nullptr; n = n->m_pNext)
        {
            if (n->m_pObj != value) continue;
            RemoveNode(n);
            Release(value, mode);
            return true;
        }
        return false;
    }

    // Unlinks and frees a node of this list without searching for it; the
    // value is left alone. The caller keeps the node Append returned.
    void RemoveNode(SLinkedListNode<T>* n)
    {
        if (n->m_pPrev != nullptr)
            n->m_pPrev->m_pNext = n->m_pNext;
        else
            m_pFirst = n->m_pNext;
        if (n->m_pNext != nullptr)
            n->m_pNext->m_pPrev = n->m_pPrev;
        else
            m_pLast = n->m_pPrev;
        ZK_FREE(n);
        --m_Count;
    }

    void Clear(int mode)
    {
        SLinkedListNode<T>* n = m_pFirst;
        m_pFirst = nullptr;
        m_pLast = nullptr;
        m_Count = 0;
        while (n != nullptr)
        {
            SLinkedListNode<T>* next = n->m_pNext;
            Release(n->m_pObj, mode);
            ZK_FREE(n);
            n = next;
        }
    }

  private:
    static void Release(T* value, int mode)
    {
        if (value == nullptr) return;
        if (mode == LIST_DESTROY)
            ListElementTraits<T>::Destroy(value);
        else if (mode == LIST_FREE)
            MemoryManager::Free(value);
    }
};
