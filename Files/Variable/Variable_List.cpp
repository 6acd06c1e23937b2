/*
 * Keeps each variable in a node that sits in two chains at once: a bucket chain that lookups walk
 * and a chain of the whole list that clearing walks. Reads and writes find the node by id and hand
 * the element index to the value functions; a write adds a missing node first. Clearing moves
 * nodes to a free list shared by all lists, and new nodes are drawn from there. Saving writes a
 * count and then name and value pairs, and loading turns the names back into ids.
 */
#include "Variable/Variable_List.h"
#include "Buffer/Buffer_IBuffer.h"
#include "Platform/Platform_Console.h"
#include "Platform/Platform_Memory.h"
#include "Variable/Variable_Names.h"

#include <cstring>

bool g_UnsetVariablesAreErrors = false;

namespace
{
// Cleared nodes of every list, linked through pNextList.
SVariable* g_FreeNodes = nullptr;
int g_FreeNodeCount = 0;
int64_t g_AllocatedNodes = 0;
} // namespace

CVariableList::CVariableList() : m_pFirst(nullptr), m_count(0)
{
    std::memset(m_buckets, 0, sizeof m_buckets);
}

CVariableList::~CVariableList()
{
    Clear();
}

int CVariableList::FreeNodeCount()
{
    return g_FreeNodeCount;
}
int64_t CVariableList::AllocatedNodeCount()
{
    return g_AllocatedNodes;
}

// The node returned is in neither chain yet: until Insert links it, Clear cannot reach it. Links
// and value are reset here because a reused node still holds its free-list link.
SVariable* CVariableList::NewNode(int id)
{
    SVariable* node = g_FreeNodes;
    if (node != nullptr)
    {
        g_FreeNodes = node->pNextList;
        --g_FreeNodeCount;
    }
    else
    {
        node = new SVariable;
        ++g_AllocatedNodes;
    }
    node->pNext = nullptr;
    node->pNextList = nullptr;
    Value_SetReal(&node->value, 0.0);
    node->id = id;
    return node;
}

// Ids 100000 and 100064 both fall in bucket 32, and the later one becomes the head. There is no
// check for an existing id, so FindOrAddNode calls Find first; a second node with the same id
// would hide the older one from Find.
void CVariableList::Insert(SVariable* node)
{
    int bucket = node->id & (VARIABLE_LIST_BUCKETS - 1);
    node->pNext = m_buckets[bucket];
    m_buckets[bucket] = node;
    node->pNextList = m_pFirst;
    m_pFirst = node;
    ++m_count;
}

void CVariableList::Clear()
{
    SVariable* node = m_pFirst;
    while (node != nullptr)
    {
        // Taken before pNextList is overwritten with the free-list link below.
        SVariable* next = node->pNextList;
        Value_Free(&node->value);
        node->pNext = nullptr;
        node->pNextList = g_FreeNodes;
        g_FreeNodes = node;
        ++g_FreeNodeCount;
        node = next;
    }
    std::memset(m_buckets, 0, sizeof m_buckets);
    m_pFirst = nullptr;
    m_count = 0;
}

bool CVariableList::GetValue(int id, int32_t index, SValue* result)
{
    // Reset on every read, even when the variable is missing and no element is looked up, so an
    // earlier failure does not linger.
    ArrayIndexFailure.failed = false;
    SVariable* node = Find(id);
    if (node != nullptr) return Value_GetIndexed(result, &node->value, index);
    if (g_UnsetVariablesAreErrors)
    {
        Value_SetReal(result, VARIABLE_UNSET_VALUE);
        return false;
    }
    Value_SetReal(result, 0.0);
    return true;
}

bool CVariableList::SetValue(int id, int32_t index, SValue* value)
{
    ArrayIndexFailure.failed = false;
    return Value_SetIndexed(&FindOrAddNode(id)->value, value, index);
}

SVariable* CVariableList::FindOrAddNode(int id)
{
    SVariable* node = Find(id);
    if (node != nullptr) return node;
    node = NewNode(id);
    Insert(node);
    return node;
}

void CVariableList::CopyFrom(const CVariableList* other)
{
    Clear();
    if (other == nullptr || other == this) return;
    for (int b = 0; b < VARIABLE_LIST_BUCKETS; ++b)
    {
        // Insert puts each copy at the head, so a bucket's chain comes out in reverse order.
        // Lookups by id do not depend on that order.
        for (SVariable* from = other->m_buckets[b]; from != nullptr; from = from->pNext)
        {
            SVariable* node = NewNode(from->id);
            Value_DeepCopy(&node->value, &from->value);
            Insert(node);
        }
    }
}

void CVariableList::Save(IBuffer* buffer) const
{
    SValue count;
    // Insert links a node into its bucket and counts it together, so the loops below write exactly
    // this many entries.
    Value_SetReal(&count, m_count);
    buffer->Write(eBuffer_S32, &count);
    for (int b = 0; b < VARIABLE_LIST_BUCKETS; ++b)
    {
        for (SVariable* node = m_buckets[b]; node != nullptr; node = node->pNext)
        {
            buffer->WriteString(Variable_Name(node->id));
            Value_Save(&node->value, buffer);
        }
    }
}

bool CVariableList::Load(IBuffer* buffer)
{
    Clear();
    if (buffer->Remaining() < 4) return false;
    SValue word{};
    buffer->Read(eBuffer_S32, &word);
    int32_t count = Value_Kind(&word) == VALUE_REAL ? static_cast<int32_t>(word.val) : 0;
    if (count < 1) return true;
    // Each entry needs at least a name byte and a kind word.
    if (count > buffer->Remaining() / 5) return false;
    for (int32_t i = 0; i < count; ++i)
    {
        int left = buffer->Remaining();
        // The name must end in a zero byte within the bytes left; this is checked before
        // ReadString goes looking for its end.
        if (left < 1 || std::memchr(buffer->m_pData + buffer->m_Pos, 0, static_cast<size_t>(left)) == nullptr)
        {
            Clear();
            return false;
        }
        char* name = buffer->ReadString();
        int id = name != nullptr ? Variable_FindUserName(name) : -1;
        bool ok;
        if (id < 0)
        {
            DebugConsole->Output("WARNING: Load game failed to find variable \"%s\"\n",
                                 name != nullptr ? name : "");
            SValue skipped{};
            // The value of an unknown name is still read, because the next entry starts right
            // after it.
            ok = Value_Load(&skipped, buffer);
            Value_Free(&skipped);
        }
        else
        {
            SVariable* node = NewNode(id);
            ok = Value_Load(&node->value, buffer);
            Insert(node); // inserted either way so that Clear gives it back
        }
        // Released before the test so that the failure path does not leak it.
        ZK_FREE(name);
        if (!ok)
        {
            Clear();
            return false;
        }
    }
    return true;
}

void CVariableList::Dump(tagIConsole* console) const
{
    for (int b = 0; b < VARIABLE_LIST_BUCKETS; ++b)
    {
        for (SVariable* node = m_buckets[b]; node != nullptr; node = node->pNext)
        {
            console->Output("%s(%d) = ", Variable_Name(node->id), node->id);
            Value_Dump(console, &node->value);
            console->Output("\n");
        }
    }
}
