/*
 * Keeps a priority queue as unsorted pairs, so adding needs no search while finding the least or
 * greatest priority scans the whole queue. Values and priorities sit in two arrays that share one
 * index, so every step that grows, moves or drops a pair must do it to both. Removing one pair
 * goes through RemoveAt, which fills the gap from the end, so a position found earlier may name
 * another pair afterwards. The string form holds all priorities before all values, and a read
 * replaces the contents only once both arrays have been parsed.
 */
#include "DS/DS_Priority.h"
#include "DS/DS_Table.h"
#include "DS/DS_Value.h"
#include "Platform/Platform_Memory.h"
#include "Platform/Platform_Stream.h"

#include <climits>

namespace
{
// The largest count a queue may reach (its storage stays within 32-bit counts).
constexpr int kMaxCount = INT_MAX / 2;

// Frees a block of `count` values read so far.
void FreeBlock(SValue* items, int count)
{
    DsValue_FreeRange(items, count);
    ZK_FREE(items);
}

// Reads n values into a new block; null with *ok false when the text is damaged.
SValue* ReadValues(DsReader& reader, int32_t n, bool legacy, bool* ok)
{
    *ok = true;
    // A count of 0 is valid and gives null with *ok true, so callers must test ok and not the
    // pointer.
    if (n <= 0) return nullptr;
    SValue* items = static_cast<SValue*>(ZK_ALLOC(sizeof(SValue) * static_cast<size_t>(n)));
    for (int32_t i = 0; i < n; ++i)
    {
        if (!reader.ReadValue(&items[i], legacy))
        {
            // The count takes in the element whose read failed: a failure at i = 2 releases items
            // 0 to 2.
            FreeBlock(items, i + 1);
            *ok = false;
            return nullptr;
        }
    }
    return items;
}
} // namespace

CDS_Priority::~CDS_Priority()
{
    Clear();
}

void CDS_Priority::Add(const SValue* value, const SValue* priority)
{
    // A full queue drops the pair without telling the caller.
    if (m_count >= kMaxCount) return;
    // Copies first: the arguments may be slots of this queue, which growing moves.
    SValue v, p;
    Value_SetReal(&v, 0.0);
    Value_SetReal(&p, 0.0);
    Value_Copy(&v, value);
    Value_Copy(&p, priority);
    if (m_count >= m_valueCapacity)
    {
        // ReAlloc zero-fills the added part: new slots are real 0.
        size_t bytes = sizeof(SValue) * static_cast<size_t>(m_count + 16);
        // Both arrays grow in step, from 0 to 16 to 32 pairs; after a read of 5 pairs the next add
        // makes room for 21.
        m_values = static_cast<SValue*>(ZK_REALLOC(m_values, bytes));
        m_priorities = static_cast<SValue*>(ZK_REALLOC(m_priorities, bytes));
        m_valueCapacity = m_priorityCapacity = m_count + 16;
    }
    // Plain assignment hands over what v and p hold, so they are not released here.
    m_values[m_count] = v;
    m_priorities[m_count] = p;
    ++m_count;
}

int CDS_Priority::Best(int sign) const
{
    int best = 0;
    // Only a strictly better priority replaces best, which keeps the lowest position on ties: for
    // 3, 1, 1 and sign -1, best becomes 1 and stays there.
    for (int i = 1; i < m_count; ++i)
        if (DsValue_Compare(&m_priorities[i], &m_priorities[best]) == sign) best = i;
    return best;
}

int CDS_Priority::FindValue(const SValue* value) const
{
    for (int i = 0; i < m_count; ++i)
        if (DsValue_Compare(&m_values[i], value) == 0) return i;
    return -1;
}

bool CDS_Priority::ChangePriority(const SValue* value, const SValue* priority)
{
    int pos = FindValue(value);
    if (pos < 0) return false;
    SValue p;
    Value_SetReal(&p, 0.0);
    // Copied before the old priority is released, since the argument may be that very slot.
    Value_Copy(&p, priority);
    DsValue_FreeRange(&m_priorities[pos], 1);
    m_priorities[pos] = p;
    return true;
}

const SValue* CDS_Priority::FindPriority(const SValue* value) const
{
    int pos = FindValue(value);
    return pos >= 0 ? &m_priorities[pos] : nullptr;
}

void CDS_Priority::RemoveAt(int pos)
{
    int last = m_count - 1;
    DsValue_FreeRange(&m_values[pos], 1);
    DsValue_FreeRange(&m_priorities[pos], 1);
    // With pairs A, B, C, D, removing position 1 moves D there and leaves A, D, C.
    if (pos != last)
    {
        // A move: the last slots are emptied without release.
        m_values[pos] = m_values[last];
        m_priorities[pos] = m_priorities[last];
        Value_SetReal(&m_values[last], 0.0);
        Value_SetReal(&m_priorities[last], 0.0);
    }
    m_count = last;
}

bool CDS_Priority::DeleteValue(const SValue* value)
{
    int pos = FindValue(value);
    if (pos < 0) return false;
    RemoveAt(pos);
    return true;
}

void CDS_Priority::DeleteBest(int sign, SValue* out)
{
    out->kind &= VALUE_KIND_MASK;
    Value_Free(out);
    Value_SetReal(out, 0.0);
    if (m_count == 0) return;
    int best = Best(sign);
    *out = m_values[best]; // a move: the slot is emptied before the pair is removed
    // Without this, RemoveAt would release the value that out now holds.
    Value_SetReal(&m_values[best], 0.0);
    RemoveAt(best);
}

void CDS_Priority::Clear()
{
    DsValue_FreeRange(m_values, m_count);
    DsValue_FreeRange(m_priorities, m_count);
    ZK_FREE(m_values);
    ZK_FREE(m_priorities);
    m_values = m_priorities = nullptr;
    m_count = m_valueCapacity = m_priorityCapacity = 0;
}

void CDS_Priority::Copy(const CDS_Priority* source)
{
    // Clear would otherwise empty the source before it is read.
    if (source == this) return;
    Clear();
    int n = source->m_count;
    if (n == 0) return;
    size_t bytes = sizeof(SValue) * static_cast<size_t>(n);
    m_values = static_cast<SValue*>(ZK_ALLOC(bytes));
    m_priorities = static_cast<SValue*>(ZK_ALLOC(bytes));
    for (int i = 0; i < n; ++i)
    {
        Value_Copy(&m_values[i], &source->m_values[i]);
        Value_Copy(&m_priorities[i], &source->m_priorities[i]);
    }
    m_count = m_valueCapacity = m_priorityCapacity = n;
}

void CDS_Priority::Write(CStream* s) const
{
    DsStream_WriteInt32(s, DS_MAGIC_PRIORITY);
    DsStream_WriteInt32(s, m_count);
    for (int i = 0; i < m_count; ++i) DsStream_WriteValue(s, &m_priorities[i]);
    for (int i = 0; i < m_count; ++i) DsStream_WriteValue(s, &m_values[i]);
}

bool CDS_Priority::Read(const char* hex, bool legacy)
{
    DsReader reader(hex);
    if (reader.ReadInt32() != DS_MAGIC_PRIORITY) return false;
    int32_t n = reader.ReadCount();
    if (n < 0) return false;
    bool ok;
    SValue* priorities = ReadValues(reader, n, legacy, &ok);
    if (!ok) return false;
    SValue* values = ReadValues(reader, n, legacy, &ok);
    if (!ok)
    {
        if (priorities != nullptr) FreeBlock(priorities, n);
        return false;
    }
    // Both blocks are complete here; a failure before this point leaves the old contents as they
    // were.
    Clear();
    m_values = values;
    m_priorities = priorities;
    m_count = m_valueCapacity = m_priorityCapacity = n;
    return true;
}

CDS_Priority* DsPriority_Get(int64_t index)
{
    return g_DsPriorities.Get(index);
}
