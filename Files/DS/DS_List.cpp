/*
 * Stores a growable array of values and keeps ownership straight as elements are copied in,
 * shifted, overwritten or released. Incoming values are copied before storage moves, since they
 * may be slots of the same list; shifts and swaps then move raw bits, so one slot owns each
 * string. Mark bits are stripped before a single element is freed, which leaves the nested
 * structure alive; Clear instead destroys nested structures first. The functions at the end reach
 * lists by index through the shared table g_DsLists.
 */
#include "DS/DS_List.h"
#include "DS/DS_Table.h"
#include "DS/DS_Value.h"
#include "Platform/Platform_Memory.h"
#include "Platform/Platform_Random.h"
#include "Platform/Platform_Stream.h"

#include <climits>
#include <cstring>

namespace
{
// The largest count a list may reach (its storage stays within 32-bit counts).
constexpr int kMaxCount = INT_MAX / 2;

// Exchanges the raw bits without copying or freeing, so ownership travels with them; equal
// pointers are harmless.
void Swap(SValue* a, SValue* b)
{
    SValue t = *a;
    *a = *b;
    *b = t;
}
} // namespace

CDS_List::~CDS_List()
{
    Clear();
    ZK_FREE(m_items);
}

// Only ever grows. Pointers to elements taken before the call may dangle afterwards.
void CDS_List::Reserve(int capacity)
{
    if (capacity <= m_capacity) return;
    // ReAlloc zero-fills the added part: new slots are real 0.
    m_items = static_cast<SValue*>(ZK_REALLOC(m_items, sizeof(SValue) * static_cast<size_t>(capacity)));
    m_capacity = capacity;
}

void CDS_List::Add(const SValue* value)
{
    // A full list drops the value silently; AddMoved reports the same case with false.
    if (m_count >= kMaxCount) return;
    if (m_count >= m_capacity)
    {
        // `value` may be one of this list's own slots: copy it before the storage moves.
        SValue copy;
        Value_SetReal(&copy, 0.0);
        Value_Copy(&copy, value);
        Reserve(NextCapacity());
        // The copy's bits go straight into the slot, which becomes the owner, so the copy must not
        // be freed here.
        m_items[m_count++] = copy;
        return;
    }
    Value_Copy(&m_items[m_count++], value);
}

// The value must lie outside this list's storage, because it is read after Reserve may have moved
// that storage.
bool CDS_List::AddMoved(SValue* value)
{
    if (m_count >= kMaxCount) return false;
    if (m_count >= m_capacity) Reserve(NextCapacity());
    m_items[m_count++] = *value;
    *value = SValue{};
    return true;
}

bool CDS_List::Insert(int pos, const SValue* value)
{
    if (pos < 0 || pos > m_count || m_count >= kMaxCount) return false;
    SValue copy;
    Value_SetReal(&copy, 0.0);
    // Taken before Reserve and memmove, either of which could move or overwrite a value that is
    // one of this list's slots.
    Value_Copy(&copy, value);
    // Grows while one slot is still spare: with 15 elements in a capacity of 16, 16 >= 16 reserves
    // 32.
    if (m_count + 1 >= m_capacity) Reserve(m_count + 1 + 16);
    std::memmove(&m_items[pos + 1], &m_items[pos], sizeof(SValue) * static_cast<size_t>(m_count - pos));
    // The slot still holds the bits of the element now at pos + 1, so it is overwritten without
    // being freed.
    m_items[pos] = copy;
    ++m_count;
    return true;
}

bool CDS_List::Set(int pos, const SValue* value, SValue* oldValue)
{
    if (pos < 0 || pos >= kMaxCount) return false;
    SValue copy;
    Value_SetReal(&copy, 0.0);
    Value_Copy(&copy, value);
    if (pos >= m_count)
    {
        // Setting position 5 of an empty list reserves 22 slots and makes the count 6, with slots
        // 0 to 4 reading as real 0.
        if (pos + 1 >= m_capacity) Reserve(pos + 1 + 16);
        m_count = pos + 1; // the slots between hold real 0
    }
    SValue* slot = &m_items[pos];
    if (oldValue != nullptr) DsValue_CopyUnmarked(oldValue, slot);
    // Without its marks the element is freed as a plain value, and a structure it named stays
    // alive.
    slot->kind &= VALUE_KIND_MASK;
    Value_Free(slot);
    *slot = copy;
    return true;
}

bool CDS_List::Replace(int pos, const SValue* value)
{
    // Unlike Set, refuses a position at or past the count, so the list never grows here.
    if (pos < 0 || pos >= m_count) return false;
    return Set(pos, value);
}

bool CDS_List::Delete(int pos)
{
    if (pos < 0 || pos >= m_count) return false;
    m_items[pos].kind &= VALUE_KIND_MASK;
    Value_Free(&m_items[pos]);
    std::memmove(&m_items[pos], &m_items[pos + 1], sizeof(SValue) * static_cast<size_t>(m_count - pos - 1));
    --m_count;
    // After the shift the last slot duplicates its neighbour's bits. Resetting it keeps a single
    // owner and the rule that storage beyond the count is real 0.
    Value_SetReal(&m_items[m_count], 0.0);
    return true;
}

int CDS_List::FindIndex(const SValue* value) const
{
    for (int i = 0; i < m_count; ++i)
        if (DsValue_Compare(&m_items[i], value) == 0) return i;
    return -1;
}

void CDS_List::FindValue(int pos, SValue* out) const
{
    if (pos < 0 || pos >= m_count)
    {
        // Even here the old content of out is released, so out must hold a valid value on entry.
        Value_Free(out);
        Value_SetReal(out, 0.0);
        return;
    }
    DsValue_CopyUnmarked(out, &m_items[pos]);
}

// Insertion sort by neighbour swaps: each element sinks left until a pair is in order, so cost can
// grow with the square of the count. Ascending, 3 1 2 becomes 1 3 2, then 1 2 3.
void CDS_List::Sort(bool ascending)
{
    for (int i = 1; i < m_count; ++i)
    {
        for (int j = i; j >= 1; --j)
        {
            int c = DsValue_Compare(&m_items[j - 1], &m_items[j]);
            // Ascending swaps only on a result of 1, so equal elements keep their order.
            // Descending swaps on anything but 1, equality included, so a run of equal elements
            // ends up reversed.
            bool exchange = ascending ? c == 1 : c != 1;
            if (!exchange) break;
            Swap(&m_items[j - 1], &m_items[j]);
        }
    }
}

void CDS_List::Shuffle()
{
    if (m_count <= 0) return;
    // 64-bit because eight times the largest count does not fit in 32 bits. Ten elements take 80
    // swaps and 160 random draws.
    int64_t steps = static_cast<int64_t>(m_count) * 8;
    for (int64_t k = 1; k <= steps; ++k)
    {
        uint32_t a = Random_Int(m_count);
        uint32_t b = Random_Int(m_count);
        Swap(&m_items[a], &m_items[b]);
    }
}

void CDS_List::Clear()
{
    // A nested structure may lead back to this list; the flag ends that cycle.
    if (m_busy) return;
    m_busy = true;
    // Take the elements out first, so a nested structure that reaches this
    // list again finds it empty.
    SValue* items = m_items;
    int count = m_count;
    int capacity = m_capacity;
    m_items = nullptr;
    m_count = 0;
    m_capacity = 0;
    for (int i = 0; i < count; ++i)
        if (DsValue_IsMarked(&items[i])) Ds_DestroyMarked(&items[i]);
    DsValue_FreeRange(items, count);
    // The old storage is kept for reuse unless something was added while the nested structures
    // were destroyed; then the newer storage stays.
    if (m_items == nullptr)
    {
        m_items = items;
        m_capacity = capacity;
    }
    else
        ZK_FREE(items);
    m_busy = false;
}

void CDS_List::Copy(const CDS_List* source)
{
    if (source == this) return;
    // The old elements are released without destroying what their marks name.
    DsValue_FreeRange(m_items, m_count);
    Reserve(source->m_capacity);
    // Runs over the source's whole capacity, so its real 0 slots past the count are carried over
    // too.
    for (int i = 0; i < source->m_capacity; ++i) Value_Copy(&m_items[i], &source->m_items[i]);
    m_count = source->m_count;
}

// Writes the magic, the count, then the elements in order; Read expects the same sequence.
void CDS_List::Write(CStream* s) const
{
    DsStream_WriteInt32(s, DS_MAGIC_LIST);
    DsStream_WriteInt32(s, m_count);
    for (int i = 0; i < m_count; ++i) DsStream_WriteValue(s, &m_items[i]);
}

bool CDS_List::Read(const char* hex, bool legacy)
{
    DsReader reader(hex);
    if (reader.ReadInt32() != DS_MAGIC_LIST) return false;
    int32_t n = reader.ReadCount();
    if (n < 0) return false;
    // Elements are read into separate storage, so damaged text leaves the current contents alone.
    SValue* items = n > 0 ? static_cast<SValue*>(ZK_ALLOC(sizeof(SValue) * static_cast<size_t>(n))) : nullptr;
    for (int32_t i = 0; i < n; ++i)
    {
        if (!reader.ReadValue(&items[i], legacy))
        {
            // Includes element i, which may be partly filled when its read fails.
            DsValue_FreeRange(items, i + 1);
            ZK_FREE(items);
            return false;
        }
    }
    // The old elements are released without destroying what their marks name.
    DsValue_FreeRange(m_items, m_count);
    ZK_FREE(m_items);
    m_items = items;
    m_count = n;
    m_capacity = n;
    return true;
}

int DsList_AllocSlot()
{
    return g_DsLists.AllocSlot();
}

CDS_List* DsList_Get(int64_t index)
{
    return g_DsLists.Get(index);
}

int DsList_Create()
{
    return g_DsLists.Insert(new CDS_List());
}

void DsList_AddInt(int index, int64_t value)
{
    CDS_List* list = DsList_Get(index);
    if (list == nullptr)
    {
        Ds_ReportMissing();
        return;
    }
    SValue v;
    // Whole numbers are exact up to 2^53; 9007199254740993 is stored as 9007199254740992.
    Value_SetReal(&v, static_cast<double>(value));
    list->Add(&v);
}

void DsList_AddString(int index, const char* text)
{
    CDS_List* list = DsList_Get(index);
    if (list == nullptr)
    {
        Ds_ReportMissing();
        return;
    }
    SValue v;
    Value_SetString(&v, text);
    list->Add(&v);
    // Add made its own copy, so the temporary string is released here.
    Value_Free(&v);
}
