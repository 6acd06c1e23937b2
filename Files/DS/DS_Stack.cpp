/*
 * Implements the stack and the queue over growing arrays of values, plus index-based wrappers that
 * look the structure up in its table and report a missing one. Removing an element only moves a
 * counter: the value stays in its slot, still owned by the structure, until the slot is reused or
 * the storage released. That is why adding releases the target slot first and why clearing and
 * destruction cover the whole capacity, not just the live part. Reading parses into a new block
 * and swaps it in only on success.
 */
#include "DS/DS_Stack.h"
#include "DS/DS_Table.h"
#include "DS/DS_Value.h"
#include "Platform/Platform_Memory.h"
#include "Platform/Platform_Stream.h"

#include <climits>
#include <cstring>

namespace
{
// Half the int range, so that the growth by 16 cannot overflow.
constexpr int kMaxCount = INT_MAX / 2;

// Enlarges to exactly `needed` slots and never shrinks. The block may move, so the caller must
// store the result and drop older slot pointers. Added slots come zero-filled, as real 0, so they
// can be released like used ones.
SValue* Grow(SValue* items, int* capacity, int needed)
{
    if (needed <= *capacity) return items;
    items = static_cast<SValue*>(ZK_REALLOC(items, sizeof(SValue) * static_cast<size_t>(needed)));
    *capacity = needed;
    return items;
}

// Reads n values into a new block; null with *ok false when the text is damaged.
SValue* ReadValues(DsReader& reader, int32_t n, bool legacy, bool* ok)
{
    *ok = true;
    if (n <= 0) return nullptr;
    SValue* items = static_cast<SValue*>(ZK_ALLOC(sizeof(SValue) * static_cast<size_t>(n)));
    for (int32_t i = 0; i < n; ++i)
    {
        if (!reader.ReadValue(&items[i], legacy))
        {
            DsValue_FreeRange(items, i + 1);
            ZK_FREE(items);
            *ok = false;
            return nullptr;
        }
    }
    return items;
}
} // namespace

// ---- stack ----

CDS_Stack::~CDS_Stack()
{
    DsValue_FreeRange(m_items, m_capacity);
    ZK_FREE(m_items);
}

void CDS_Stack::Push(const SValue* value)
{
    if (m_count >= kMaxCount) return;
    SValue copy;
    Value_SetReal(&copy, 0.0);
    // Taken before Grow, since the argument may be a slot of this stack that growing moves.
    Value_Copy(&copy, value);
    if (m_count >= m_capacity) m_items = Grow(m_items, &m_capacity, m_count + 16);
    SValue* slot = &m_items[m_count++];
    slot->kind &= VALUE_KIND_MASK;
    Value_Free(slot); // an old value left above the top
    *slot = copy;
}

SValue* CDS_Stack::Pop()
{
    if (m_count <= 0) return nullptr;
    // The value is not released, so the caller can still read it; a later Push writes over this
    // same slot.
    return &m_items[--m_count];
}

void CDS_Stack::Clear()
{
    // Popped values above the top are released too; the storage itself is kept for reuse.
    DsValue_FreeRange(m_items, m_capacity);
    m_count = 0;
}

void CDS_Stack::Copy(const CDS_Stack* source)
{
    if (source == this) return;
    Clear();
    // Grow does nothing when the storage already suffices, so an empty source needs no special
    // case.
    m_items = Grow(m_items, &m_capacity, source->m_count);
    for (int i = 0; i < source->m_count; ++i) Value_Copy(&m_items[i], &source->m_items[i]);
    m_count = source->m_count;
}

void CDS_Stack::Write(CStream* s) const
{
    DsStream_WriteInt32(s, DS_MAGIC_STACK);
    DsStream_WriteInt32(s, m_count);
    for (int i = 0; i < m_count; ++i) DsStream_WriteValue(s, &m_items[i]);
}

bool CDS_Stack::Read(const char* hex, bool legacy)
{
    DsReader reader(hex);
    if (reader.ReadInt32() != DS_MAGIC_STACK) return false;
    int32_t n = reader.ReadCount();
    if (n < 0) return false;
    bool ok;
    SValue* items = ReadValues(reader, n, legacy, &ok);
    if (!ok) return false;
    DsValue_FreeRange(m_items, m_capacity);
    ZK_FREE(m_items);
    m_items = items;
    // The storage is exactly full now: after reading 3 values, the next Push grows it to 19.
    m_count = m_capacity = n;
    return true;
}

// ---- queue ----

CDS_Queue::~CDS_Queue()
{
    DsValue_FreeRange(m_items, m_capacity);
    ZK_FREE(m_items);
}

void CDS_Queue::Enqueue(const SValue* value)
{
    // The limit is on the tail position, not on the number of waiting elements, because slots
    // before the head take up storage too.
    if (m_tail >= kMaxCount) return;
    SValue copy;
    Value_SetReal(&copy, 0.0);
    Value_Copy(&copy, value);
    if (m_tail >= m_capacity) m_items = Grow(m_items, &m_capacity, m_tail + 16);
    SValue* slot = &m_items[m_tail++];
    slot->kind &= VALUE_KIND_MASK;
    Value_Free(slot);
    *slot = copy;
}

SValue* CDS_Queue::Dequeue()
{
    if (m_head == m_tail) return nullptr;
    SValue* removed = &m_items[m_head];
    ++m_head;
    // Once more than 16 slots before the head are spent and they outnumber the live ones, the live
    // ones move to the front. With head 17 and tail 33, 33 / 2 is 16, so slots 17 to 32 move to 0
    // to 15. The removed value in slot 16 is not overwritten: the live count is always below the
    // head here, so the returned pointer still holds it.
    if (m_head > 16 && m_head > m_tail / 2)
    {
        for (int i = m_head; i < m_tail; ++i)
        {
            SValue* dst = &m_items[i - m_head];
            dst->kind &= VALUE_KIND_MASK;
            Value_Free(dst);
            *dst = m_items[i]; // a move: the source slot is zeroed below
            Value_SetReal(&m_items[i], 0.0);
        }
        m_tail -= m_head;
        m_head = 0;
    }
    return removed;
}

void CDS_Queue::Clear()
{
    DsValue_FreeRange(m_items, m_capacity);
    m_head = m_tail = 0;
}

void CDS_Queue::Copy(const CDS_Queue* source)
{
    if (source == this) return;
    Clear();
    m_items = Grow(m_items, &m_capacity, source->m_capacity);
    // Copies the whole storage, spent slots included, so head and tail can be taken over
    // unchanged.
    for (int i = 0; i < source->m_capacity; ++i) Value_Copy(&m_items[i], &source->m_items[i]);
    m_head = source->m_head;
    m_tail = source->m_tail;
}

void CDS_Queue::Write(CStream* s) const
{
    // Read expects this same order: tail, head, capacity, then every slot.
    DsStream_WriteInt32(s, DS_MAGIC_QUEUE);
    DsStream_WriteInt32(s, m_tail);
    DsStream_WriteInt32(s, m_head);
    DsStream_WriteInt32(s, m_capacity);
    for (int i = 0; i < m_capacity; ++i) DsStream_WriteValue(s, &m_items[i]);
}

bool CDS_Queue::Read(const char* hex, bool legacy)
{
    DsReader reader(hex);
    if (reader.ReadInt32() != DS_MAGIC_QUEUE) return false;
    int32_t tail = reader.ReadInt32();
    int32_t head = reader.ReadInt32();
    int32_t n = reader.ReadCount();
    // Head and tail must lie within the storage the text describes.
    if (n < 0 || head < 0 || tail < head || tail > n) return false;
    bool ok;
    SValue* items = ReadValues(reader, n, legacy, &ok);
    if (!ok) return false;
    DsValue_FreeRange(m_items, m_capacity);
    ZK_FREE(m_items);
    // With tail 5, head 2 and 16 slots, elements 2 to 4 are live and the rest is only storage.
    m_items = items;
    m_capacity = n;
    m_head = head;
    m_tail = tail;
    return true;
}

// ---- operations for other subsystems ----

CDS_Stack* DsStack_Get(int64_t index)
{
    return g_DsStacks.Get(index);
}

CDS_Queue* DsQueue_Get(int64_t index)
{
    return g_DsQueues.Get(index);
}

void DsStack_PushValues(int count, SValue** values)
{
    CDS_Stack* stack = count >= 2 && values != nullptr ? DsStack_Get(Ds_IndexTrunc(values[0])) : nullptr;
    if (stack == nullptr)
    {
        Ds_ReportMissing();
        return;
    }
    // The last argument ends on top: a count of 3 pushes values[1], then values[2].
    for (int i = 1; i < count; ++i) stack->Push(values[i]);
}

SValue* DsStack_Pop(int index)
{
    CDS_Stack* stack = DsStack_Get(index);
    if (stack == nullptr)
    {
        Ds_ReportMissing();
        return nullptr;
    }
    return stack->Pop();
}

int DsQueue_Create()
{
    return g_DsQueues.Insert(new CDS_Queue());
}

void DsQueue_Enqueue(int index, int count, const DsQueuePair* pairs)
{
    // A negative index or an empty request is ignored silently; only an index of 0 or more without
    // a queue is reported.
    if (index < 0 || count < 1 || pairs == nullptr) return;
    CDS_Queue* queue = DsQueue_Get(index);
    if (queue == nullptr)
    {
        Ds_ReportMissing();
        return;
    }
    for (int i = 0; i < count; ++i)
    {
        SValue v;
        if (pairs[i].text != nullptr)
            Value_SetString(&v, pairs[i].text);
        else
            Value_SetReal(&v, pairs[i].real);
        queue->Enqueue(&v);
        // Enqueue made its own copy, so this one must be released on each pass.
        Value_Free(&v);
    }
}

void DsQueue_Dequeue(int index, SValue* out)
{
    // On this return and the next, `out` keeps its old value.
    if (index < 0) return;
    CDS_Queue* queue = DsQueue_Get(index);
    if (queue == nullptr)
    {
        Ds_ReportMissing();
        return;
    }
    SValue* removed = queue->Dequeue();
    Value_Free(out);
    if (removed == nullptr)
        Value_SetReal(out, 0.0);
    else
        Value_Copy(out, removed);
}

int DsQueue_Size(int index)
{
    CDS_Queue* queue = index >= 0 ? DsQueue_Get(index) : nullptr;
    if (index >= 0 && queue == nullptr) Ds_ReportMissing();
    // A missing queue counts as size 0 after the report.
    return queue != nullptr ? queue->Size() : 0;
}

void DsQueue_Clear(int index)
{
    if (index < 0) return;
    CDS_Queue* queue = DsQueue_Get(index);
    if (queue == nullptr)
    {
        Ds_ReportMissing();
        return;
    }
    queue->Clear();
}
