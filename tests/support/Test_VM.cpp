/*
 * Runs assembled listings for tests in two ways. RunAsm assembles against the live registries and
 * executes the bytes directly, while TestGame collects codes and scripts in a game file writer,
 * builds the file, loads it and runs entries from it. For TestGame the order is declare or add,
 * then Load, then Run. Names that are not built in get a provisional variable id at assembly and
 * are listed as references with the writer, so that loading can give them their real ids. Assembly
 * errors are recorded as test failures and do not throw.
 */
#include "support/Test_VM.h"
#include "Code/Code_Code.h"
#include "Code/Code_Error.h"
#include "Code/Code_Function.h"
#include "Code/Code_ScriptError.h"
#include "Code/VM_Exec.h"
#include "Debug/Debug_Services.h"
#include "Platform/Platform_Memory.h"
#include "Run/Run_GameFile.h"
#include "Script/Script_Main.h"
#include "Variable/Variable_Builtin.h"

#include <gtest/gtest.h>
#include <cctype>
#include <cstring>

namespace zktest
{
SValue RunAsm(const std::string& source, CInstance* self, CInstance* other, const char* name)
{
    SValue result{};
    Value_SetUndefined(&result);
    AsmContext ctx = RegistryAsmContext();
    AsmResult a = Assemble(source, ctx);
    if (!a.ok)
    {
        ADD_FAILURE() << "assembly failed: " << a.error;
        return result;
    }
    // The buffer is given a pointer into a.code, so a has to stay alive until VM_Execute returns.
    VMBuffer buffer(a.code.data(), (int)a.code.size());
    VM_Execute(name, self, other, &buffer, &result, nullptr, nullptr);
    return result;
}

// The string resolver captures this, which ties the context to this object's writer; a copied
// TestGame would still write strings into the first one.
TestGame::TestGame()
{
    context.resolveVariable = [](const std::string& name)
    {
        int id = BuiltinVar_Find(name.c_str());
        // The answer must not be negative, or VariableId would start numbering the names in the
        // context's own list.
        return id >= 0 ? id : 100000; // user ids are given by the loader's VARI patching
    };
    context.resolveFunction = [](const std::string& name)
    {
        int id = -1;
        return Function_Find(name.c_str(), &id) ? id : -1;
    };
    context.resolveString = [this](const std::string& text) { return (int)writer.StringIndex(text); };
    writer.AddHeader();
}

// The code objects are deleted before the tables and the game file they were made over are freed.
// Resetting g_GameCode last leaves the next test an empty set of tables. This runs after a failed
// Load as well.
TestGame::~TestGame()
{
    for (CCode* c : m_codes)
        delete c;
    Script_Shutdown();
    Code_FreeRoomTable();
    Code_FreeTables();
    GameFile_Free();
    g_GameCode = GameCodeTables{};
}

// A script's position in this list is its index, and calls encode kFirstScriptId plus that
// position. Names must therefore not be reordered or removed once code has been assembled; a
// repeated name keeps its first place.
void TestGame::DeclareScript(const std::string& name)
{
    for (const std::string& s : context.scripts)
        if (s == name) return;
    context.scripts.push_back(name);
}

// On an assembly error nothing is added to the writer and 0 is returned.
uint32_t TestGame::AddCode(const std::string& name, const std::string& source)
{
    AsmResult a = Assemble(source, context);
    if (!a.ok)
    {
        ADD_FAILURE() << "assembly of " << name << " failed: " << a.error;
        return 0;
    }
    uint32_t index = writer.AddCode(name, a.words());
    // Built-in variables already have their final id in the operand, so just the other names are
    // listed for patching.
    for (const AsmReference& r : a.variables)
        if (BuiltinVar_Find(r.name.c_str()) < 0) writer.VariableRef(r.name, index, r.offset);
    for (const AsmReference& r : a.functions)
    {
        // A call written with a number, such as 100000, has no name to look up and keeps the id it
        // was assembled with.
        bool numeric = !r.name.empty() && (std::isdigit((unsigned char)r.name[0]) || r.name[0] == '-');
        if (!numeric) writer.FunctionRef(r.name, index, r.offset);
    }
    return index;
}

// Works like TestGame::AddCode but with a new context for each call. That context has no script
// list, so a called name must be known to Function_Find or be given as a number.
uint32_t AddAssembledCode(GameFileWriter& writer, const std::string& name, const std::string& source)
{
    AsmContext context;
    context.resolveVariable = [](const std::string& n)
    {
        int id = BuiltinVar_Find(n.c_str());
        return id >= 0 ? id : 100000; // user ids are given by the loader's VARI patching
    };
    context.resolveFunction = [](const std::string& n)
    {
        int id = -1;
        return Function_Find(n.c_str(), &id) ? id : -1;
    };
    context.resolveString = [&writer](const std::string& text) { return (int)writer.StringIndex(text); };
    AsmResult a = Assemble(source, context);
    if (!a.ok)
    {
        ADD_FAILURE() << "assembly of " << name << " failed: " << a.error;
        return 0;
    }
    uint32_t index = writer.AddCode(name, a.words());
    for (const AsmReference& r : a.variables)
        if (BuiltinVar_Find(r.name.c_str()) < 0) writer.VariableRef(r.name, index, r.offset);
    for (const AsmReference& r : a.functions)
    {
        bool numeric = !r.name.empty() && (std::isdigit((unsigned char)r.name[0]) || r.name[0] == '-');
        if (!numeric) writer.FunctionRef(r.name, index, r.offset);
    }
    return index;
}

int TestGame::AddScript(const std::string& name, const std::string& source)
{
    // Declared before assembly so that the script can call itself.
    DeclareScript(name);
    uint32_t code = AddCode(name, source);
    m_scripts.push_back({name, code});
    for (size_t i = 0; i < context.scripts.size(); ++i)
        if (context.scripts[i] == name) return (int)i;
    return -1;
}

uint32_t TestGame::AddRawCode(const std::string& name, const std::vector<uint32_t>& words)
{
    return writer.AddCode(name, words);
}

std::vector<uint8_t> TestGame::Build()
{
    // Scripts in the order their names were declared (the ids calls use).
    if (!context.scripts.empty())
    {
        ChunkBuilder& c = writer.AddChunk("SCPT");
        const size_t n = context.scripts.size();
        // Slots follow the declared order, not the order of adding. A name that was declared but
        // not added stays null, and if a name was added twice the later entry wins.
        std::vector<const ScriptEntry*> entries(n, nullptr);
        for (size_t i = 0; i < n; ++i)
            for (const ScriptEntry& s : m_scripts)
                if (s.name == context.scripts[i]) entries[i] = &s;
        // Records follow the offset table, 8 bytes each; an empty slot is 0.
        c.U32((uint32_t)n);
        // Offset of the first record, counted from the script count: 4 bytes for the count and 4
        // for each slot. With three scripts the records start at 16, and if the middle one is
        // empty the table reads 16, 0, 24.
        uint32_t record = 4 + 4 * (uint32_t)n;
        for (size_t i = 0; i < n; ++i)
        {
            if (entries[i] == nullptr)
                c.U32(0);
            else
            {
                c.LocalRef(record);
                record += 8;
            }
        }
        // Must visit the slots in the same order and skip the same ones as the loop above, or the
        // offsets would point at the wrong records.
        for (size_t i = 0; i < n; ++i)
            if (entries[i] != nullptr)
            {
                c.StringRef(entries[i]->name);
                c.U32(entries[i]->code);
            }
    }
    return writer.Build();
}

bool TestGame::Load()
{
    std::vector<uint8_t> bytes = Build();
    // The loader gets a heap block of its own because bytes dies with this function. It is not
    // freed here, not even on failure; the destructor calls GameFile_Free.
    uint8_t* block = static_cast<uint8_t*>(ZK_ALLOC_NOCLEAR(bytes.size()));
    std::memcpy(block, bytes.data(), bytes.size());
    GameFile_SetBlock(block, (uint32_t)bytes.size());
    m_loaded =
        GameFile_PrePass(block, (uint32_t)bytes.size()) && GameFile_LoadChunks(block, (uint32_t)bytes.size());
    if (!m_loaded) return false;
    if (!debugFile.empty())
    {
        uint8_t* debug = static_cast<uint8_t*>(ZK_ALLOC_NOCLEAR(debugFile.size()));
        std::memcpy(debug, debugFile.data(), debugFile.size());
        // Debug data is loaded after the chunks and before the tables are published; a failure
        // here ends the load.
        if (!DebugFile_Load(debug, (uint32_t)debugFile.size())) return m_loaded = false;
    }
    GameFile_PublishCodeTables();
    // The tables must be published before they are checked, and Script_Prepare runs only when the
    // code check succeeded.
    m_loaded = Code_PrepareTables() && Script_Prepare();
    return m_loaded;
}

// Makes a new object on each call, even for the same index. They are kept until the destructor
// deletes them, so the caller must not.
CCode* TestGame::Code(uint32_t index)
{
    CCode* c = new CCode((int)index, false);
    m_codes.push_back(c);
    return c;
}

// Needs a successful Load first, since the index refers to the loaded code entries. The code
// object made for the run lives as long as the TestGame.
SValue TestGame::Run(uint32_t index, CInstance* self, CInstance* other)
{
    SValue result{};
    Value_SetUndefined(&result);
    Code_Execute(self, other, Code(index), &result);
    return result;
}
} // namespace zktest
