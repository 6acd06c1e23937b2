// Code objects: one piece of script code (an event action, a script, a
// creation code, an expression), either compiled bytecode from the game file
// or source text compiled at run time; the code list, the room-instance code
// table, the game file's code and string tables as the code layer sees them,
// and Code_Execute, the one entry through which code runs.
#pragma once
#include "Code/Code_Value.h"
#include <cstddef>
#include <cstdint>
#include <memory>

struct VMSeries;
struct VMStackMap;
struct VMTranslation;

class CInstance;
struct STreeNode;

// A block of bytecode or a line table. The base class only views memory (a
// CODE entry or a line table inside the loaded files); buffers that own their
// storage derive from it and free it in their destructor.
// Counts the code buffers freed and the changes of the script table; the run
// loop keeps the targets of script calls it resolved only while it stays the same.
// Never 0, which marks a call not resolved yet: a count that wraps skips it.
extern uint32_t VM_CodeGeneration;
inline void VM_NewCodeGeneration()
{
    if (++VM_CodeGeneration == 0) VM_CodeGeneration = 1;
}

class VMBuffer
{
  public:
    VMBuffer() = default;
    VMBuffer(uint8_t* data, int size) : m_size(size), m_data(data) {}
    virtual ~VMBuffer() { VM_NewCodeGeneration(); }
    VMBuffer(const VMBuffer&) = delete;
    VMBuffer& operator=(const VMBuffer&) = delete;

    int m_size = 0;            // bytes
    uint8_t* m_data = nullptr; // 32-bit words; writable for breakpoints
    // Falling off the end may leave items of unknown kind on top (see
    // VM_ValidateCode): the run then hands over no result from there.
    bool m_endUnsure = false;
    // The stack items before each instruction, from the code check (none for
    // code that was not checked): what a run leaves behind when it ends early.
    std::shared_ptr<const VMStackMap> m_stackMap;
    // The run loop's form of the code (VM_Translation), made when it first runs.
    std::shared_ptr<VMTranslation> m_translation;
    bool m_translationRefused = false;
};

// A buffer that owns a memory-manager block.
class VMOwnedBuffer : public VMBuffer
{
  public:
    VMOwnedBuffer(const void* data, int size);
    ~VMOwnedBuffer() override;
};

enum ECodeKind : int32_t
{
    eCodeKind_Program = 1,
    eCodeKind_Expression = 2,
    eCodeKind_Constant = 3,
};

class CCode
{
  public:
    // A code from source text (not copied: the caller keeps it alive).
    CCode(const char* text, bool expression);
    // A code from the game file's CODE entry `index`.
    CCode(int index, bool expression);
    virtual ~CCode();
    CCode(const CCode&) = delete;
    CCode& operator=(const CCode&) = delete;

    // Compiles a code built from text; false with Code_ErrorText on failure.
    bool Compile(const char* name);

    CCode* next = nullptr;            // code list link (codes from an index only)
    int32_t kind = eCodeKind_Program; // ECodeKind
    bool compiled = false;
    const char* source = nullptr; // not owned
    STreeNode* tree = nullptr;    // syntax tree made by the compiler (owned through its hooks)
    SValue value{};               // the constant of a kind-3 code
    VMBuffer* code = nullptr;     // bytecode, or null
    VMBuffer* lines = nullptr;    // line table, or null
    const char* text = nullptr;   // source text for line mapping (owned when textOwned)
    char* name = nullptr;         // owned when nameOwned; else points into the game file
    int32_t index = -1;           // CODE entry, -1 for a code from text
    bool fromText = false;

    bool nameOwned = false;
    bool textOwned = false;
    bool codeOwned = false; // code and lines were made for this object (not views)
    bool linesOwned = false;
};

// ---- the code list and the room-instance code table ----
extern CCode* g_pFirstCode;
extern int g_CodeListCount;
// Adds a creation code of a room instance record; returns its table index.
int Code_AddToRoomTable(int reference, bool expression);
// The room-instance code at `index`, null outside the table.
CCode* Code_Get(int index);
void Code_FreeRoomTable();

// Code runs through the VM while g_Switches.useBytecode is on; -oldexec
// switches to the tree interpreter.

// Runs a code for a pair of instances; the value of an expression, constant or
// return statement goes to result (may be null).
bool Code_Execute(CInstance* self, CInstance* other, CCode* code, SValue* result);
// Code_Execute; on failure shows Code_ErrorText as a non-fatal run-time error.
bool Code_ExecuteOrReport(CInstance* self, CInstance* other, CCode* code, SValue* result);
// Code_Execute; on failure the result becomes the string "ERROR".
bool Code_ExecuteQuiet(CInstance* self, CInstance* other, CCode* code, SValue* result);

// An event pass runs one code for many instances in a row. Code_OpenSeries
// readies a series of VM runs (VM_OpenSeries) when Code_Execute would run the
// code as bytecode, and each VM_RunSeries is then Code_Execute with no result
// for one pair of instances. False leaves the series closed: each instance
// goes through Code_Execute.
bool Code_OpenSeries(CCode* code, VMSeries* series);

// Releases the 16 argument slots (process shutdown).
void ArgumentSlots_Free();

// ---- the run-time compiler, filled in by the compiler at start-up ----
struct CodeCompilerHooks
{
    // Phases 1 to 4 over code->source into code->tree (kind 2 parses an
    // expression); false with Code_ErrorText set. A constant expression may
    // turn the code into kind 3 with its value.
    bool (*buildTree)(CCode* code) = nullptr;
    // Bytecode for the checked tree into code->code and code->lines (both may
    // stay null); sets codeOwned/linesOwned for what it made.
    void (*generate)(CCode* code) = nullptr;
    // Releases code->tree.
    void (*freeTree)(CCode* code) = nullptr;
    // Tree interpreter: runs code->tree; false on failure (Code_ErrorText set).
    bool (*interpret)(CInstance* self, CInstance* other, CCode* code, SValue* result) = nullptr;
};
extern CodeCompilerHooks g_CodeCompiler;

// ---- the game file's code and string tables ----
// Filled by the game-file loader: pointers into the loaded blocks, valid for
// the whole run. Code_PrepareTables resolves and checks them once.
struct GameCodeTables
{
    const uint8_t* file = nullptr; // the loaded game file
    size_t fileLength = 0;
    bool hasCode = false; // a CODE chunk was present
    uint32_t codeCount = 0;
    const uint8_t* codeOffsets = nullptr; // codeCount u32 file offsets
    uint32_t stringCount = 0;
    const uint8_t* stringOffsets = nullptr; // stringCount u32 file offsets
    // Debug-information file (".zkdebug"); all null without one.
    const uint8_t* debugFile = nullptr;
    size_t debugLength = 0;
    const uint8_t* dbgi = nullptr; // DBGI chunk data: u32 count, offsets
    size_t dbgiSize = 0;
    const uint8_t* dscpt = nullptr; // SCPT chunk data: u32 count, offsets
    size_t dscptSize = 0;
};
extern GameCodeTables g_GameCode;

// Resolves every CODE entry and string of g_GameCode against the bytes that
// are there, and checks every code's bytecode (VM_ValidateCode) with the
// function, script, variable and string counts known at that moment. On the
// first failure prints "Error on load\n..." and returns false.
bool Code_PrepareTables();
// Binds every listed code made from an index before its entry was known.
void Code_BindListedCodes();
void Code_FreeTables();
// Text of string-table entry `index` (null for an entry of 0 or outside the table).
const char* Code_GetString(int index);
int Code_StringCount();
// The checked CODE entry `index`: its name and bytecode; false outside the table.
bool Code_GetEntry(int index, const char** name, uint8_t** bytes, uint32_t* length);
int Code_EntryCount();

// Run-time compiled code may push texts of a table that continues after the
// game file's strings; the compiler registers them here. Returns the index.
int Code_AddRuntimeString(const char* text);
