// The global variables and the declared-global flags of `globalvar`.
#include "Buffer/Buffer_IBuffer.h"
#include "Platform/Platform_Memory.h"
#include "Variable/Variable_Builtin.h"
#include "Variable/Variable_List.h"

#include <cstring>

// Owned here. It is null until Variable_Global_Init or the first access through Globals(), and
// Variable_Shutdown sets it back to null.
CVariableList* g_GlobalVariables = nullptr;
uint8_t* g_GlobalDeclared = nullptr;
int g_GlobalDeclaredCount = 0;

namespace
{
constexpr int kDeclaredInitial = 10000;
constexpr int kDeclaredGrowBy = 1000;

// Resizes the flag table and keeps the flags that fit: going from 10000 to 11000 entries copies
// the first 10000 bytes. A count of zero or less leaves a null table with count 0, and
// Variable_Global_IsDeclared then answers false without touching the table.
void SetDeclaredCount(int count)
{
    if (count <= 0)
    {
        ZK_FREE(g_GlobalDeclared);
        g_GlobalDeclared = nullptr;
        g_GlobalDeclaredCount = 0;
        return;
    }
    uint8_t* table = static_cast<uint8_t*>(ZK_ALLOC(static_cast<size_t>(count)));
    int keep = count < g_GlobalDeclaredCount ? count : g_GlobalDeclaredCount;
    if (keep > 0) std::memcpy(table, g_GlobalDeclared, static_cast<size_t>(keep));
    ZK_FREE(g_GlobalDeclared);
    g_GlobalDeclared = table;
    g_GlobalDeclaredCount = count;
}

// Makes the list on first use, so an access before Variable_Global_Init or after Variable_Shutdown
// works on an empty list.
CVariableList& Globals()
{
    if (g_GlobalVariables == nullptr) g_GlobalVariables = new CVariableList();
    return *g_GlobalVariables;
}
} // namespace

void Variable_Global_Init()
{
    delete g_GlobalVariables;
    g_GlobalVariables = new CVariableList();
    // Dropping the table first leaves nothing for the next call to copy, so no earlier flag
    // carries over.
    SetDeclaredCount(0);
    SetDeclaredCount(kDeclaredInitial);
}

bool Variable_Global_Get(int id, int32_t index, SValue* result)
{
    return Globals().GetValue(id, index, result);
}

void Variable_Global_Set(int id, int32_t index, SValue* value)
{
    Globals().SetValue(id, index, value);
}

SVariable* Variable_Global_Declare(int id)
{
    int position = id - VARIABLE_USER_BASE;
    if (position < 0) return nullptr;
    if (position >= g_GlobalDeclaredCount)
    {
        int count = g_GlobalDeclaredCount;
        // Grows in whole steps: id 110000 is position 10000, one past a table of 10000, so the
        // count becomes 11000.
        while (position >= count)
            count += kDeclaredGrowBy;
        SetDeclaredCount(count);
    }
    g_GlobalDeclared[position] = 1;
    return Globals().FindOrAddNode(id);
}


void Variable_Global_Save(IBuffer* buffer)
{
    Globals().Save(buffer);
    SValue v;
    Value_SetReal(&v, g_GlobalDeclaredCount);
    buffer->Write(eBuffer_S32, &v);
    for (int i = 0; i < g_GlobalDeclaredCount; ++i)
    {
        Value_SetReal(&v, g_GlobalDeclared[i] != 0 ? 1.0 : 0.0);
        buffer->Write(eBuffer_S32, &v);
    }
}

bool Variable_Global_Load(IBuffer* buffer)
{
    // Everything is read aside first: a damaged stream leaves the globals as they were.
    CVariableList* list = new CVariableList();
    bool ok = list->Load(buffer);
    int32_t count = 0;
    if (ok && buffer->Remaining() >= 4)
    {
        SValue v{};
        buffer->Read(eBuffer_S32, &v);
        count = static_cast<int32_t>(v.val);
        // Each flag was saved as a 4-byte word, so a count of 10000 needs 40000 bytes left. This
        // is settled before the count sizes an allocation.
        ok = count >= 0 && count <= buffer->Remaining() / 4;
    }
    else
        ok = false;
    if (!ok)
    {
        delete list;
        return false;
    }
    uint8_t* flags = count > 0 ? static_cast<uint8_t*>(ZK_ALLOC(static_cast<size_t>(count))) : nullptr;
    for (int32_t i = 0; i < count; ++i)
    {
        SValue v{};
        buffer->Read(eBuffer_S32, &v);
        flags[i] = v.val != 0.0 ? 1 : 0;
    }
    // No step from here on can report failure, so the old list and table are given up only now.
    delete g_GlobalVariables;
    g_GlobalVariables = list;
    ZK_FREE(g_GlobalDeclared);
    g_GlobalDeclared = flags;
    g_GlobalDeclaredCount = count;
    return true;
}

void Variable_Shutdown()
{
    for (int i = 0; i < g_BuiltinVariableCount; ++i)
    {
        ZK_FREE(g_BuiltinVariables[i].name);
        g_BuiltinVariables[i].name = nullptr;
    }
    g_BuiltinVariableCount = 0;
    // The destructor clears the list, which puts its nodes on the shared free list instead of
    // deleting them.
    delete g_GlobalVariables;
    g_GlobalVariables = nullptr;
    SetDeclaredCount(0);
}
