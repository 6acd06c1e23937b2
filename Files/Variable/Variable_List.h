// Variable lists: small hash tables of values keyed by user variable id, one per
// instance, one for the globals and one per running piece of code (locals).
//
// Contract
// - Ids stored in lists are user variable ids (100000 and above, never negative);
//   the bucket of an id is id & 63.
// - A list owns its nodes' values. Nodes are plain records allocated with `new`; a
//   cleared node goes to one free list shared by every list of the process, and new
//   nodes come from that free list first, so clearing and refilling lists allocates
//   nothing after warm-up. Main thread only.
// - GetValue writes its result without releasing it (pass a cleared value).
// - Save/Load write variables by name (Variable_Name) and resolve names again when
//   loading; Load checks every count and value against the bytes left and fails
//   cleanly (false) on a damaged stream.
#pragma once
#include "Code/Code_Value.h"
#include <cstdint>

struct tagIConsole;
class IBuffer;

struct SVariable
{
    SVariable* pNext;     // next in the same bucket
    SVariable* pNextList; // next in the list's chain of all variables; free-list link
    SValue value;         // a new node holds real 0
    int32_t id;
};

inline constexpr int VARIABLE_LIST_BUCKETS = 64;

class CVariableList
{
  public:
    CVariableList();
    virtual ~CVariableList();
    CVariableList(const CVariableList&) = delete;
    CVariableList& operator=(const CVariableList&) = delete;

    void Clear();
    bool Contains(int id) const { return Find(id) != nullptr; }
    // Reads the variable (or one element) into `result`. A missing variable gives real 0
    // and true, or, with unset variables as errors, real 12345678.9 and false.
    bool GetValue(int id, int32_t index, SValue* result);
    // Writes the variable (or one element), adding it first when missing.
    bool SetValue(int id, int32_t index, SValue* value);
    SVariable* FindOrAddNode(int id);
    // Clears this list and fills it with a deep copy of every variable of `other`.
    void CopyFrom(const CVariableList* other);
    void Save(IBuffer* buffer) const;
    bool Load(IBuffer* buffer);
    void Dump(tagIConsole* console) const;

    SVariable* Find(int id) const
    {
        for (SVariable* v = m_buckets[id & (VARIABLE_LIST_BUCKETS - 1)]; v != nullptr; v = v->pNext)
            if (v->id == id) return v;
        return nullptr;
    }
    int Count() const { return m_count; }
    // Iteration order of saving and dumping: buckets in order, each from its head.
    SVariable* BucketHead(int bucket) const { return m_buckets[bucket]; }
    // All variables, most recently added first.
    SVariable* First() const { return m_pFirst; }

    // Nodes waiting on the shared free list (for tests and diagnostics).
    static int FreeNodeCount();
    // Nodes allocated from the system since the start of the process.
    static int64_t AllocatedNodeCount();

  private:
    SVariable* NewNode(int id);
    void Insert(SVariable* node);

    SVariable* m_buckets[VARIABLE_LIST_BUCKETS];
    SVariable* m_pFirst;
    int32_t m_count;
};

// The unset-variable option: reading a variable that was never set is an error.
// Set by the game options (flag 0x400000); off by default.
extern bool g_UnsetVariablesAreErrors;
inline constexpr double VARIABLE_UNSET_VALUE = 12345678.9;

// ---- global variables ----
extern CVariableList* g_GlobalVariables;
extern uint8_t* g_GlobalDeclared; // 1 = declared with globalvar, indexed by id - 100000
extern int g_GlobalDeclaredCount; // entries in g_GlobalDeclared

void Variable_Global_Init();
bool Variable_Global_Get(int id, int32_t index, SValue* result);
void Variable_Global_Set(int id, int32_t index, SValue* value);
SVariable* Variable_Global_Declare(int id);
// Inline: the run loop asks for every variable without a selector.
inline bool Variable_Global_IsDeclared(int id)
{
    const int position = id - 100000; // VARIABLE_USER_BASE
    return position >= 0 && position < g_GlobalDeclaredCount && g_GlobalDeclared[position] != 0;
}
void Variable_Global_Save(IBuffer* buffer);
// False when the stream is damaged.
bool Variable_Global_Load(IBuffer* buffer);
void Variable_Shutdown();
