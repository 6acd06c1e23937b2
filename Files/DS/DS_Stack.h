// CDS_Stack and CDS_Queue: the ds stack and queue, with their string forms
// (magic 101 and 201) and the queue operations other subsystems call.
//
// Contract
// - Storage grows by 16 slots and never shrinks while the structure lives;
//   slots outside the live range hold old values (the queue's string form
//   carries its whole storage).
// - Pop and Dequeue return the removed value's slot, valid until the next change.
#pragma once
#include "Code/Code_Value.h"
#include <cstdint>

class CStream;

class CDS_Stack
{
  public:
    CDS_Stack() = default;
    virtual ~CDS_Stack();
    CDS_Stack(const CDS_Stack&) = delete;
    CDS_Stack& operator=(const CDS_Stack&) = delete;

    int Size() const { return m_count; }
    void Push(const SValue* value);
    SValue* Pop();
    SValue* Top() const { return m_count > 0 ? &m_items[m_count - 1] : nullptr; }
    // The element `i` places below the top (0: the top), or null.
    SValue* FromTop(int i) const { return i >= 0 && i < m_count ? &m_items[m_count - 1 - i] : nullptr; }
    void Clear();
    void Copy(const CDS_Stack* source);
    void Write(CStream* s) const;
    bool Read(const char* hex, bool legacy);

  private:
    int m_count = 0;
    int m_capacity = 0;
    SValue* m_items = nullptr;
};

class CDS_Queue
{
  public:
    CDS_Queue() = default;
    virtual ~CDS_Queue();
    CDS_Queue(const CDS_Queue&) = delete;
    CDS_Queue& operator=(const CDS_Queue&) = delete;

    int Size() const { return m_tail - m_head; }
    void Enqueue(const SValue* value);
    SValue* Dequeue();
    SValue* Head() const { return m_head < m_tail ? &m_items[m_head] : nullptr; }
    SValue* Tail() const { return m_head < m_tail ? &m_items[m_tail - 1] : nullptr; }
    // The element `i` places behind the head (0: the head), or null.
    SValue* FromHead(int i) const { return i >= 0 && i < Size() ? &m_items[m_head + i] : nullptr; }
    void Clear();
    void Copy(const CDS_Queue* source);
    void Write(CStream* s) const;
    bool Read(const char* hex, bool legacy);

  private:
    int m_tail = 0;
    int m_head = 0;
    int m_capacity = 0;
    SValue* m_items = nullptr;
};

CDS_Stack* DsStack_Get(int64_t index);
CDS_Queue* DsQueue_Get(int64_t index);

// Pushes values[1..count-1] onto the stack values[0] names (truncated); the
// missing-structure error when there is none or count is below 2.
void DsStack_PushValues(int count, SValue** values);
// Pops the stack; the removed value's slot or null when empty.
SValue* DsStack_Pop(int index);

struct DsQueuePair
{
    double real;
    const char* text;
};
int DsQueue_Create();
void DsQueue_Enqueue(int index, int count, const DsQueuePair* pairs);
// Dequeues into `out` (released first; real 0 when empty).
void DsQueue_Dequeue(int index, SValue* out);
int DsQueue_Size(int index);
void DsQueue_Clear(int index);
