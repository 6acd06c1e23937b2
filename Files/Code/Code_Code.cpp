/*
 * Holds the game file's string and code tables, the code objects made from their entries or from
 * source text, and the functions that run them. Code_PrepareTables checks the offsets against the
 * file's length and validates the bytecode; the entries point into the file, so it has to stay
 * loaded while they are in use. Codes with an index of zero or more join a linked list, which lets
 * Code_BindListedCodes complete those created before the tables were ready. Room codes sit in a
 * separate table that owns them. Running goes to the VM or to the interpreter hook, as
 * g_Switches.useBytecode says.
 */
#include "Code/Code_Code.h"
#include "Code/Code_Compile.h"
#include "Code/Code_Error.h"
#include "Code/Code_Function.h"
#include "Code/Code_ScriptError.h"
#include "Code/VM_Exec.h"
#include "Platform/Platform_String.h"
#include "Code/VM_Instructions.h"
#include "Code/VM_Validate.h"
#include "Code/Code_Services.h"
#include "Code/Code_Substitution.h"
#include "Platform/Platform_Console.h"
#include "Platform/Platform_Memory.h"
#include "Platform/Platform_Stream.h"
#include "Platform/Platform_Switches.h"
#include "Script/Script_Main.h"
#include "Variable/Variable_Builtin.h"
#include "Variable/Variable_Names.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <vector>

uint32_t VM_CodeGeneration = 1; // 0 marks a script call the run loop has not resolved yet

// Head of the list linked through CCode::next. The constructor taking an index adds at the front
// and the destructor unlinks.
CCode* g_pFirstCode = nullptr;
int g_CodeListCount = 0;
CodeCompilerHooks g_CodeCompiler;
GameCodeTables g_GameCode;

namespace
{
// Owns its objects; a slot is null where the record has no creation code.
CCode** g_RoomCodes = nullptr;
int g_RoomCodeCount = 0;
int g_RoomCodeCapacity = 0;

// The checked CODE entries.
struct CodeEntry
{
    const char* name;
    uint8_t* bytes;
    uint32_t length;
    bool endUnsure; // see VMBuffer::m_endUnsure
};
CodeEntry* g_Entries = nullptr;
int g_EntryCount = 0;
// Kept apart from CodeEntry because that array is a raw allocation, which runs no constructors.
// Shared ownership lets a bound code keep its map after the tables are cleared.
std::vector<std::shared_ptr<const VMStackMap>> g_EntryMaps; // parallel to g_Entries

// Texts of push.s: the game file's strings, then strings of run-time code.
const char** g_Strings = nullptr;
int g_StringCount = 0;
// Indexes below this are the file's strings; run-time strings follow them.
int g_FileStringCount = 0;
int g_StringCapacity = 0;
// Parallel to g_Strings: true where the text was duplicated and must be freed, false where it
// points into the game file.
bool* g_StringOwned = nullptr;

uint32_t ReadU32(const uint8_t* p)
{
    return VM_ReadU32(p);
}

// A NUL-terminated text at `offset` of a block, or null when it does not end
// inside the block.
const char* TextAt(const uint8_t* base, size_t length, uint32_t offset)
{
    // Offset 0 stands for no text, so the first byte of a block can't start one.
    if (base == nullptr || offset == 0 || offset >= length) return nullptr;
    if (std::memchr(base + offset, 0, length - offset) == nullptr) return nullptr;
    return reinterpret_cast<const char*>(base + offset);
}

// Reads table entry i of a chunk of the form {u32 count, count u32}; false
// outside the table or the block.
bool TableEntry(const uint8_t* table, size_t tableSize, uint32_t i, uint32_t* value)
{
    if (table == nullptr || tableSize < 4) return false;
    uint32_t count = ReadU32(table);
    // Entry i takes the four bytes from 4 + 4 * i, so entry 2 needs a table of at least 16 bytes.
    // The sum is made in 64 bits so that a huge index can't wrap past the test.
    if (i >= count || 4 + 4 * (uint64_t)i + 4 > tableSize) return false;
    *value = ReadU32(table + 4 + 4 * (size_t)i);
    return true;
}

bool LoadError(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// Returns false in every case, so a caller can report and fail in one statement. Text past the
// 1024-byte buffer is cut.
bool LoadError(const char* fmt, ...)
{
    char text[1024];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(text, sizeof text, fmt, ap);
    va_end(ap);
    Error_Show(text, true);
    return false;
}

void AppendString(const char* text, bool owned)
{
    // Both arrays grow together, to 64 entries first and then by doubling, so one capacity serves
    // for the two.
    if (g_StringCount >= g_StringCapacity)
    {
        int cap = g_StringCapacity < 64 ? 64 : g_StringCapacity * 2;
        MemoryManager::SetLengthT(g_Strings, sizeof(const char*) * (size_t)cap, __FILE__, __LINE__);
        MemoryManager::SetLengthT(g_StringOwned, sizeof(bool) * (size_t)cap, __FILE__, __LINE__);
        g_StringCapacity = cap;
    }
    g_Strings[g_StringCount] = text;
    g_StringOwned[g_StringCount] = owned;
    ++g_StringCount;
}
} // namespace

// ---- buffers ----

VMOwnedBuffer::VMOwnedBuffer(const void* data, int size)
{
    m_size = size;
    // An empty buffer still allocates one byte, and nothing is copied into it.
    m_data = static_cast<uint8_t*>(ZK_ALLOC_NOCLEAR(size > 0 ? (size_t)size : 1));
    if (size > 0) std::memcpy(m_data, data, (size_t)size);
}

VMOwnedBuffer::~VMOwnedBuffer()
{
    ZK_FREE(m_data);
}

// ---- the game file's tables ----

void Code_FreeTables()
{
    ZK_FREE(g_Entries);
    g_Entries = nullptr;
    g_EntryCount = 0;
    g_EntryMaps.clear();
    // Runs before either array is freed, since the flags tell which texts belong to the table.
    for (int i = 0; i < g_StringCount; ++i)
        if (g_StringOwned[i]) ZK_FREE(const_cast<char*>(g_Strings[i]));
    ZK_FREE(g_Strings);
    ZK_FREE(g_StringOwned);
    g_Strings = nullptr;
    g_StringOwned = nullptr;
    g_StringCount = g_FileStringCount = g_StringCapacity = 0;
}

// Starts from empty tables, so a repeated call also discards run-time strings and the indexes
// given out for them. Functions, scripts and variable names have to be registered beforehand,
// because their counts become limits for the validation at the end.
bool Code_PrepareTables()
{
    Code_FreeTables();
    const GameCodeTables& t = g_GameCode;
    const uint8_t* file = t.file;
    const size_t size = t.fileLength;
    // Tells whether a range lies wholly in the file; the offset tables are tested with it before
    // their first word is read.
    auto inFile = [&](const uint8_t* p, uint64_t bytes)
    { return file != nullptr && p >= file && (uint64_t)(p - file) + bytes <= size; };

    if (t.stringCount > 0 && !inFile(t.stringOffsets, 4ull * t.stringCount))
        return LoadError("Error on load\nString table runs past the end of the file\n");
    for (uint32_t i = 0; i < t.stringCount; ++i)
    {
        uint32_t off = ReadU32(t.stringOffsets + 4 * (size_t)i);
        const char* text = nullptr;
        if (off != 0)
        {
            // A string's offset leads to four bytes that are skipped; the text starts after them.
            if ((uint64_t)off + 4 > size)
                return LoadError("Error on load\nString %u lies outside the file\n", i);
            text = TextAt(file, size, off + 4);
            if (text == nullptr) return LoadError("Error on load\nString %u is not terminated\n", i);
        }
        // A string with offset 0 is added as null rather than left out, so that table position i
        // stays string index i.
        AppendString(text, false);
    }
    g_FileStringCount = g_StringCount;

    if (t.codeCount > 0 && !inFile(t.codeOffsets, 4ull * t.codeCount))
        return LoadError("Error on load\nCode table runs past the end of the file\n");
    if (t.codeCount > 0) g_Entries = static_cast<CodeEntry*>(ZK_ALLOC(sizeof(CodeEntry) * t.codeCount));
    g_EntryCount = (int)t.codeCount;
    for (uint32_t i = 0; i < t.codeCount; ++i)
    {
        uint32_t off = ReadU32(t.codeOffsets + 4 * (size_t)i);
        if (off == 0 || (uint64_t)off + 8 > size)
            return LoadError("Error on load\nCode entry %u lies outside the file\n", i);
        uint32_t nameOffset = ReadU32(file + off);
        uint32_t length = ReadU32(file + off + 4);
        // An entry is a name offset, a length and then the code: at offset 100 with length 20 the
        // code starts at 108 and the file must have at least 128 bytes.
        if ((uint64_t)off + 8 + length > size)
            return LoadError("Error on load\nCode entry %u runs past the end of the file\n", i);
        const char* name = nullptr;
        // An entry may have no name, but a name offset other than 0 must lead to a text that ends
        // inside the file.
        if (nameOffset != 0 && (name = TextAt(file, size, nameOffset)) == nullptr)
            return LoadError("Error on load\nName of code entry %u lies outside the file\n", i);
        g_Entries[i].name = name;
        g_Entries[i].bytes = const_cast<uint8_t*>(file + off + 8);
        g_Entries[i].length = length;
        g_Entries[i].endUnsure = false;
    }

    // The second pass waits until the strings are all in, so that the string limit is the final
    // count.
    VMValidateContext ctx;
    ctx.stringCount = g_FileStringCount;
    ctx.functionCount = g_FunctionCount;
    ctx.scriptCount = Script_Count();
    ctx.builtinVariableCount = g_BuiltinVariableCount;
    ctx.userVariableCount = Variable_UserNameCount();
    g_EntryMaps.resize((size_t)g_EntryCount);
    for (int i = 0; i < g_EntryCount; ++i)
    {
        char why[512];
        auto map = std::make_shared<VMStackMap>();
        const bool ok = VM_ValidateCode(g_Entries[i].bytes, g_Entries[i].length, ctx, why, sizeof why,
                                        &g_Entries[i].endUnsure, map.get());
        g_EntryMaps[(size_t)i] = std::move(map);
        if (!ok)
            return LoadError("Error on load\nInvalid code in %s: %s\n",
                             g_Entries[i].name ? g_Entries[i].name : "<unnamed>", why);
    }
    return true;
}

const char* Code_GetString(int index)
{
    // The casts fold two tests into one: -1 becomes 4294967295, which is past any count.
    if ((unsigned)index >= (unsigned)g_StringCount) return nullptr;
    return g_Strings[index];
}

int Code_StringCount()
{
    return g_StringCount;
}

int Code_AddRuntimeString(const char* text)
{
    // The table owns the copy and a null text is stored as an empty string. Equal texts are not
    // merged, so each call gives a new index, which holds until Code_FreeTables.
    AppendString(String_Duplicate(text != nullptr ? text : ""), true);
    return g_StringCount - 1;
}

bool Code_GetEntry(int index, const char** name, uint8_t** bytes, uint32_t* length)
{
    // The out pointers may be null, and nothing is written for an index outside the table.
    if (index < 0 || index >= g_EntryCount) return false;
    if (name) *name = g_Entries[index].name;
    if (bytes) *bytes = g_Entries[index].bytes;
    if (length) *length = g_Entries[index].length;
    return true;
}

int Code_EntryCount()
{
    return g_EntryCount;
}

// ---- code objects ----

CodeSubstitutionTable g_CodeSubstitution;

void Code_BuildSubstitutionTable(int32_t seed)
{
    CStream_BuildSubstitution(seed, g_CodeSubstitution.forward, g_CodeSubstitution.inverse);
    // Keeps the constructor below from building again with the default seed, so a table built
    // earlier with another seed stays in force.
    g_CodeSubstitution.built = true;
}

CCode::CCode(const char* sourceText, bool expression)
{
    if (!g_CodeSubstitution.built) Code_BuildSubstitutionTable(kCodeSubstitutionSeed);
    kind = expression ? eCodeKind_Expression : eCodeKind_Program;
    source = sourceText;
    // Keeps a code made from text out of the linked list and out of the destructor's search of it.
    index = -1;
    fromText = true;
}

namespace
{
// Gives a code made from a CODE entry its bytecode, name, source text and
// line table; false while the code table does not hold the entry.
bool BindEntry(CCode* c)
{
    const char* entryName = nullptr;
    uint8_t* bytes = nullptr;
    uint32_t length = 0;
    if (!Code_GetEntry(c->index, &entryName, &bytes, &length)) return false;
    c->code = new VMBuffer(bytes, (int)length);
    c->code->m_endUnsure = g_Entries[c->index].endUnsure;
    // Shares the map made by Code_PrepareTables instead of validating the bytecode again.
    if ((size_t)c->index < g_EntryMaps.size()) c->code->m_stackMap = g_EntryMaps[(size_t)c->index];
    c->name = const_cast<char*>(entryName);
    const GameCodeTables& t = g_GameCode;
    // Both lookups below are optional: without usable debug data the code still binds, with an
    // empty source and no line table.
    uint32_t off;
    // Source text from the debug-information file.
    if (TableEntry(t.dscpt, t.dscptSize, (uint32_t)c->index, &off) && off != 0 &&
        (uint64_t)off + 4 <= t.debugLength)
        c->source = TextAt(t.debugFile, t.debugLength, ReadU32(t.debugFile + off));
    // Line table: u32 n, then n words (pairs of code offset and position).
    if (TableEntry(t.dbgi, t.dbgiSize, (uint32_t)c->index, &off) && off != 0 &&
        (uint64_t)off + 4 <= t.debugLength)
    {
        uint32_t n = ReadU32(t.debugFile + off);
        if ((uint64_t)off + 4 + 4ull * n <= t.debugLength)
        {
            uint8_t* data = const_cast<uint8_t*>(t.debugFile + off + 4);
            // Counts whole pairs of eight bytes and drops an odd last word: n = 7 gives 3 pairs,
            // 24 bytes.
            int bytesOfTable = (int)(n / 2 * 8);
            // The table holds 32-bit words but may start at any byte of the debug file, so a
            // misaligned one is copied to an aligned block.
            if (reinterpret_cast<uintptr_t>(data) % alignof(int32_t) == 0)
                c->lines = new VMBuffer(data, bytesOfTable);
            else
            {
                c->lines = new VMOwnedBuffer(data, bytesOfTable);
                c->linesOwned = true;
            }
        }
    }
    if (c->source == nullptr) c->source = "";
    c->text = c->source;
    return true;
}
} // namespace

CCode::CCode(int codeIndex, bool expression)
{
    // Set before BindEntry, which looks the entry up by it. If the table isn't ready the code
    // stays without bytecode until Code_BindListedCodes.
    index = codeIndex;
    fromText = false;
    if (!BindEntry(this)) source = "";
    text = source;
    // An entry is bytecode already, so Compile will rename such a code but refuse to build it.
    compiled = true;
    kind = expression ? eCodeKind_Expression : eCodeKind_Program;
    if (codeIndex >= 0)
    {
        next = g_pFirstCode;
        g_pFirstCode = this;
        ++g_CodeListCount;
    }
}

void Code_BindListedCodes()
{
    // Objects, rooms and timelines are read before the code table is ready:
    // their codes find their entries now.
    for (CCode* c = g_pFirstCode; c != nullptr; c = c->next)
        if (c->code == nullptr && c->index >= 0 && !c->fromText) BindEntry(c);
}

CCode::~CCode()
{
    if (index >= 0)
    {
        // Walks the links rather than the objects, so the first code and a later one are unlinked
        // the same way.
        for (CCode** p = &g_pFirstCode; *p != nullptr; p = &(*p)->next)
            if (*p == this)
            {
                *p = next;
                --g_CodeListCount;
                break;
            }
    }
    // A compiled constant shares its text with the tree's root.
    if (tree != nullptr && g_CodeCompiler.freeTree != nullptr)
        g_CodeCompiler.freeTree(this);
    else
        Value_Free(&value);
    delete code;
    delete lines;
    if (textOwned) ZK_FREE(const_cast<char*>(text));
    // A name bound from an entry points into the game file and is not freed; only the copy made by
    // Compile is.
    if (nameOwned) ZK_FREE(name);
}

bool CCode::Compile(const char* newName)
{
    // The name first, whatever happens next.
    if (newName == nullptr)
    {
        if (nameOwned) ZK_FREE(name);
        name = nullptr;
        nameOwned = false;
    }
    else
    {
        size_t n = std::strlen(newName) + 1;
        // An owned block is reused when it is large enough. A borrowed name is never written to,
        // as it lies in the game file.
        if (!nameOwned || name == nullptr || MemoryManager::GetSize(name) < n)
        {
            if (nameOwned) ZK_FREE(name);
            name = static_cast<char*>(ZK_ALLOC_NOCLEAR(n));
            nameOwned = true;
        }
        std::memcpy(name, newName, n);
        // White space becomes an underscore, so "my code" is stored as "my_code".
        for (char* p = name; *p != 0; ++p)
            if (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\v' || *p == '\f' || *p == '\r') *p = '_';
    }
    if (compiled)
    {
        Code_CompileError(this, 0, "Internal Error: Recompiling compiled code.");
        return false;
    }
    if (g_CodeCompiler.buildTree == nullptr)
    {
        Code_CompileError(this, 0, "Internal Error: no compiler available.");
        return false;
    }
    if (!g_CodeCompiler.buildTree(this)) return false;
    // Set before any bytecode is generated, so a code that yields none still counts as compiled.
    compiled = true;
    if (g_Switches.useBytecode)
    {
        if (source != nullptr)
        {
            text = String_Duplicate(source);
            textOwned = true;
        }
        if (g_CodeCompiler.generate != nullptr) g_CodeCompiler.generate(this);
        // Empty bytecode is dropped, so Code_Execute finds none and returns true without entering
        // the VM.
        if (code != nullptr && code->m_size == 0)
        {
            delete code;
            code = nullptr;
        }
    }
    return true;
}

// ---- the room-instance code table ----

int Code_AddToRoomTable(int reference, bool expression)
{
    if (g_RoomCodeCount >= g_RoomCodeCapacity)
    {
        // Grows by half, rounding up: 5 gives 8. A capacity of 0 stays 0 here and takes the size
        // of the code table instead.
        int cap = (g_RoomCodeCapacity * 3 + 1) / 2;
        if (cap == 0) cap = (int)g_GameCode.codeCount;
        // A game without a code table still keeps its creation codes.
        if (cap <= g_RoomCodeCount) cap = g_RoomCodeCount + 16;
        MemoryManager::SetLengthT(g_RoomCodes, sizeof(CCode*) * (size_t)cap, __FILE__, __LINE__);
        g_RoomCodeCapacity = cap;
    }
    CCode* c = nullptr;
    // The reference has two meanings: an entry index with -1 for none when the game has a code
    // table, otherwise the file offset of source text with 0 for none.
    if (g_GameCode.hasCode)
    {
        if (reference != -1) c = new CCode(reference, expression);
    }
    else if (reference != 0) // offset 0: the record has no creation code
        c = new CCode(TextAt(g_GameCode.file, g_GameCode.fileLength, (uint32_t)reference), expression);
    // A null is stored too, so the returned index is valid either way and Code_Get gives null for
    // it.
    g_RoomCodes[g_RoomCodeCount] = c;
    return g_RoomCodeCount++;
}

CCode* Code_Get(int index)
{
    if (index < 0 || index >= g_RoomCodeCount) return nullptr;
    return g_RoomCodes[index];
}

void Code_FreeRoomTable()
{
    // Deleting a code also takes it off the linked list. Indexes from Code_AddToRoomTable mean
    // nothing after this.
    for (int i = 0; i < g_RoomCodeCount; ++i)
        delete g_RoomCodes[i];
    ZK_FREE(g_RoomCodes);
    g_RoomCodes = nullptr;
    g_RoomCodeCount = g_RoomCodeCapacity = 0;
}

// ---- running code ----

bool Code_Execute(CInstance* self, CInstance* other, CCode* code, SValue* result)
{
    // Cleared before anything can return, so the flag never carries over an error from an earlier
    // run.
    Code_ErrorFlag = false;
    // After an error that ended the game none of its code runs
    // (VM_RunsRefused); the bytecode's way is held at the VM's entries, the tree's here.
    if (code == nullptr || VM_RunsRefused()) return true;
    // This branch returns true whatever happens in the VM; a false result comes only from the
    // tree's way further down.
    if (g_Switches.useBytecode)
    {
        if ((code->kind == eCodeKind_Program || code->kind == eCodeKind_Expression) && code->code != nullptr)
        {
            if (Profiler_Recording) Profiler_Begin(1, code->index);
            VM_Execute(code->name, self, other, code->code, result, code->lines, code->text);
            if (Profiler_Recording) Profiler_End();
            return true;
        }
        if (code->kind == eCodeKind_Constant && result != nullptr) Value_Copy(result, &code->value);
        return true;
    }
    if (!code->compiled)
    {
        Code_CompileError(code, 0, "Internal Error: Executing non-compiled code->");
        return false;
    }
    // Answered before the instances are tested, so a constant can be evaluated without any.
    if (code->kind == eCodeKind_Constant)
    {
        if (result != nullptr) Value_Copy(result, &code->value);
        return true;
    }
    if (self == nullptr || other == nullptr)
    {
        Code_CompileError(code, 0, "Internal Error: Executing code for nil instance.");
        return false;
    }
    // Without an interpreter the run counts as done and the result is left as it was.
    if (g_CodeCompiler.interpret == nullptr) return true;
    return g_CodeCompiler.interpret(self, other, code, result);
}

bool Code_OpenSeries(CCode* code, VMSeries* series)
{
    // Only programs and expressions in bytecode mode have a series; for the rest the caller gets
    // false and the series is not touched.
    if (code == nullptr || !g_Switches.useBytecode) return false;
    if (code->kind != eCodeKind_Program && code->kind != eCodeKind_Expression) return false;
    return VM_OpenSeries(series, code->name, code->code, code->lines, code->text, code->index);
}

bool Code_ExecuteOrReport(CInstance* self, CInstance* other, CCode* code, SValue* result)
{
    bool ok = Code_Execute(self, other, code, result);
    if (!ok)
    {
        Error_ShowRuntime(Code_ErrorText, false);
        // The error has been shown, so the flag is cleared for later code; the caller still learns
        // of the failure from the return value.
        Code_ErrorFlag = false;
    }
    return ok;
}

bool Code_ExecuteQuiet(CInstance* self, CInstance* other, CCode* code, SValue* result)
{
    bool ok = Code_Execute(self, other, code, result);
    if (!ok && result != nullptr)
    {
        // The old value is released before the text "ERROR" takes its place, so the result has to
        // be an initialised value on entry. Unlike Code_ExecuteOrReport, nothing is shown and the
        // flag is not cleared.
        Value_Free(result);
        Value_SetStringOwned(result, String_Duplicate("ERROR"));
    }
    return ok;
}
