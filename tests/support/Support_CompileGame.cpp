/*
 * Compiles scripts into a game file under construction and builds the debug file that goes with
 * it. Names are declared first; Compile then runs the compiler with the shared lookups pointed at
 * them, rewrites the code for the file's own tables and hands it to the GameFileWriter with the
 * references to be linked. The lookup functions take no context, so s_Scripts and s_Resources
 * carry it as globals and only one compile can run at a time. Line tables gather in m_debug until
 * DebugFile writes them.
 */
#include "support/Support_CompileGame.h"

#include <algorithm>

#include "Code/Code_Code.h"
#include "Code/Code_Error.h"
#include "Code/Code_Function.h"
#include "Code/VM_Instructions.h"
#include "Extension/Extension_Main.h"
#include "Platform/Platform_Memory.h"
#include "Variable/Variable_List.h"
#include "Variable/Variable_Names.h"
#include "support/Support_Compile.h"

#include <cstring>

namespace zktest
{
namespace
{
// The scripts of the game being written, visible to the compiler's function
// lookup while it compiles.
const std::vector<ScriptSource>* s_Scripts = nullptr;

// Gives the position in the list, without FUNCTION_SCRIPT_BASE, which FunctionName takes off an id
// before it indexes the same list. Of two scripts with one name the first is found; -1 means there
// is none.
int FindDeclaredScript(const char* name)
{
    if (s_Scripts == nullptr) return -1;
    for (size_t i = 0; i < s_Scripts->size(); ++i)
        if ((*s_Scripts)[i].name == name) return static_cast<int>(i);
    return -1;
}

std::string FunctionName(int id)
{
    // An id of FUNCTION_SCRIPT_BASE + 2 names the third declared script. This needs s_Scripts, so
    // a successful Compile clears it only after its walk over the code.
    if (id >= FUNCTION_SCRIPT_BASE && id < FUNCTION_EXTENSION_BASE && s_Scripts &&
        id - FUNCTION_SCRIPT_BASE < static_cast<int>(s_Scripts->size()))
        return (*s_Scripts)[id - FUNCTION_SCRIPT_BASE].name;
    if (id >= 0 && id < g_FunctionCount) return g_Functions[id].name;
    if (id >= FUNCTION_EXTENSION_BASE)
    {
        char* name = Extension_GetFunctionName(id - FUNCTION_EXTENSION_BASE);
        std::string text = name ? name : "";
        ZK_FREE(name);
        return text;
    }
    return "";
}

// Bytes that follow an instruction word for its first type. Compile steps through the code by
// this, so a wrong size would make it read operands as instructions from there on. Types not
// listed add nothing: a Double push is 3 words long, one of an unlisted type 1.
uint32_t OperandSize(uint32_t type)
{
    switch (type)
    {
        case eVMT_Double:
        case eVMT_Long:
            return 8;
        case eVMT_Float:
        case eVMT_Int:
        case eVMT_Bool:
        case eVMT_Variable:
        case eVMT_String:
        case eVMT_DebugString:
            return 4;
        default:
            return 0;
    }
}

// The resource names of the game being compiled, per kind, for the
// compiler's constant lookup.
const std::vector<std::string>* s_Resources[CONSTANT_RES_COUNT] = {};

// A finder is handed just a name, so the kind is fixed as a template argument and each kind gets a
// function of its own. A kind whose list is null finds nothing.
template <int Kind> int FindResource(const char* name)
{
    const std::vector<std::string>* names = s_Resources[Kind];
    if (names == nullptr || name == nullptr) return -1;
    for (size_t i = 0; i < names->size(); ++i)
        if ((*names)[i] == name) return static_cast<int>(i);
    return -1;
}

// Indexed by kind: entry k must be the finder made for kind k, or names would resolve against
// another kind's list.
constexpr ConstantResourceFind kResourceFinders[CONSTANT_RES_COUNT] = {
    FindResource<0>, FindResource<1>, FindResource<2>, FindResource<3>, FindResource<4>,
    FindResource<5>, FindResource<6>, FindResource<7>, FindResource<8>, FindResource<9>,
};
static_assert(CONSTANT_RES_COUNT == 10, "one finder per resource kind");

// While a compile runs, the declared kinds resolve against the game's names.
class ResourceScope
{
  public:
    explicit ResourceScope(std::vector<std::string> (&resources)[CONSTANT_RES_COUNT])
    {
        for (int k = 0; k < CONSTANT_RES_COUNT; ++k)
        {
            auto kind = static_cast<EConstantResource>(k);
            // Saved before the skip below, since the destructor puts back every kind, replaced or
            // not. A kind without declared names keeps its earlier lookup.
            m_saved[k] = Constant_GetResourceLookup(kind);
            if (resources[k].empty()) continue;
            s_Resources[k] = &resources[k];
            Constant_SetResourceLookup(kind, kResourceFinders[k]);
        }
    }
    ~ResourceScope()
    {
        for (int k = 0; k < CONSTANT_RES_COUNT; ++k)
        {
            Constant_SetResourceLookup(static_cast<EConstantResource>(k), m_saved[k]);
            s_Resources[k] = nullptr;
        }
    }

  private:
    ConstantResourceFind m_saved[CONSTANT_RES_COUNT];
};
} // namespace

GameCodeCompiler::GameCodeCompiler(GameFileWriter& writer) : m_writer(writer)
{
    // The globalvar declarations live in a shared table; marks left by an earlier compile would
    // make Compile turn plain names of this game into global accesses.
    if (g_GlobalDeclared != nullptr)
        std::memset(g_GlobalDeclared, 0, static_cast<size_t>(g_GlobalDeclaredCount));
}

void GameCodeCompiler::DeclareScripts(const std::vector<ScriptSource>& scripts)
{
    // A copy is kept, because s_Scripts points at it during each compile and AddScriptChunk goes
    // through it later.
    m_scripts = scripts;
    std::vector<std::string> names;
    for (const ScriptSource& s : scripts)
        names.push_back(s.name);
    DeclareResources(CONSTANT_RES_SCRIPT, names);
}

void GameCodeCompiler::DeclareResources(EConstantResource kind, const std::vector<std::string>& names)
{
    if (kind >= 0 && kind < CONSTANT_RES_COUNT) m_resources[kind] = names;
}

int GameCodeCompiler::Compile(const std::string& name, const std::string& source, bool expression)
{
    EnsureCompiler();
    m_error.clear();
    // The whole hook set is saved and put back after the compile, on failure as well. Only
    // scriptFind is replaced, so the other hooks keep their values.
    FunctionLookupHooks saved = g_FunctionLookup;
    s_Scripts = &m_scripts;
    g_FunctionLookup.scriptFind = FindDeclaredScript;
    CCode code(source.c_str(), expression);
    bool ok;
    {
        ResourceScope resources(m_resources);
        ok = code.Compile(name.c_str());
    }
    g_FunctionLookup = saved;
    if (!ok)
    {
        m_error = Code_ErrorText ? Code_ErrorText : "compile error";
        s_Scripts = nullptr;
        return -1;
    }
    std::vector<uint32_t> words;
    if (code.code)
    {
        words.resize(static_cast<size_t>(code.code->m_size) / 4);
        memcpy(words.data(), code.code->m_data, words.size() * 4);
    }
    // Rewrite run-time string indices into the game file's string table and
    // collect the references before the entry is added (indices are known).
    struct PendingRef
    {
        bool variable;
        std::string name;
        uint32_t at;
    };
    std::vector<PendingRef> refs;
    for (size_t i = 0; i < words.size();)
    {
        uint32_t word = words[i];
        uint32_t opcode = word >> 24;
        uint32_t t1 = (word >> 16) & 0xF;
        // An operand follows only when bit 0x40 of the opcode is set and 0x20 is clear. For such
        // an opcode with type Int, OperandSize gives 4, so size is 1 and the walk moves on 2
        // words.
        size_t size = (opcode & 0x40) && !(opcode & 0x20) ? OperandSize(t1) / 4 : 0;
        if (size > 0 && i + 1 < words.size())
        {
            uint32_t& operand = words[i + 1];
            // References give the byte offset of the instruction word, not of its operand: an
            // instruction at word 3 is recorded at 12.
            uint32_t at = static_cast<uint32_t>(i * 4);
            if ((opcode == eVM_PUSH || opcode == eVM_POP) && t1 == eVMT_Variable)
            {
                const int id = static_cast<int>(operand & 0x1FFFFFFFu);
                // A plain name declared with globalvar: the loading runner has no
                // such declaration, so the access names the global list itself.
                if ((operand & (1u << 29)) != 0 &&
                    static_cast<int16_t>(word & 0xFFFF) == eVMSel_Unspecified &&
                    Variable_Global_IsDeclared(id))
                    words[i] = (word & 0xFFFF0000u) | static_cast<uint16_t>(eVMSel_Global);
                refs.push_back({true, Variable_Name(id), at});
            }
            else if (opcode == eVM_CALL)
                refs.push_back({false, FunctionName(static_cast<int>(operand)), at});
            else if (opcode == eVM_PUSH && t1 == eVMT_String)
            {
                const char* text = Code_GetString(static_cast<int>(operand));
                operand = m_writer.StringIndex(text ? text : "");
            }
        }
        i += 1 + size;
    }
    s_Scripts = nullptr;
    uint32_t index = m_writer.AddCode(name, words);
    CompiledDebug debug{static_cast<int>(index), {source, {}}};
    if (code.lines != nullptr && code.lines->m_data != nullptr)
    {
        const int n = code.lines->m_size / 8;
        for (int i = 0; i < n; ++i)
        {
            int32_t pair[2];
            memcpy(pair, code.lines->m_data + 8 * i, 8);
            debug.info.lines.emplace_back(pair[0], pair[1]);
        }
    }
    else
    {
        // The compiler makes no line table: one statement per line is assumed,
        // a line beginning after each pop or popz.
        size_t lineStart = 0;
        // With a=1 and b=2 on two lines, and 4 words of code for the first, the table becomes (0,
        // 0) and (16, 4): code offset, then source position.
        debug.info.lines.emplace_back(0, 0);
        for (size_t i = 0; i < words.size();)
        {
            const uint32_t opcode = words[i] >> 24;
            const uint32_t t1 = (words[i] >> 16) & 0xF;
            i += 1 + ((opcode & 0x40) && !(opcode & 0x20) ? OperandSize(t1) / 4 : 0);
            // i is already past the pop here, so it is where the next statement starts. A pop that
            // ends the code opens no line.
            if ((opcode == eVM_POP || opcode == eVM_POPZ) && i < words.size())
            {
                const size_t next = source.find('\n', lineStart);
                if (next == std::string::npos) break;
                lineStart = next + 1;
                debug.info.lines.emplace_back(static_cast<int32_t>(i * 4), static_cast<int32_t>(lineStart));
            }
        }
    }
    m_debug.push_back(std::move(debug));
    for (const PendingRef& r : refs)
    {
        if (r.variable)
            m_writer.VariableRef(r.name, index, r.at);
        else
            m_writer.FunctionRef(r.name, index, r.at);
    }
    return static_cast<int>(index);
}

bool GameCodeCompiler::AddScriptChunk()
{
    std::vector<int> indices;
    for (const ScriptSource& s : m_scripts)
    {
        // All scripts are compiled before the chunk is begun, so a failure leaves no half-made
        // SCPT chunk, although code entries already added stay in the writer.
        int index = Compile("Script." + s.name, s.source);
        if (index < 0) return false;
        indices.push_back(index);
    }
    ChunkBuilder& chunk = m_writer.AddChunk("SCPT");
    chunk.U32(static_cast<uint32_t>(m_scripts.size()));
    // The offset table comes before the records it points to, so its slots are reserved first and
    // filled as each record is begun.
    std::vector<uint32_t> slots;
    for (size_t i = 0; i < m_scripts.size(); ++i)
        slots.push_back(chunk.LocalRefSlot());
    for (size_t i = 0; i < m_scripts.size(); ++i)
    {
        chunk.SetLocalRef(slots[i], chunk.Pos());
        chunk.StringRef(m_scripts[i].name);
        chunk.U32(static_cast<uint32_t>(indices[i]));
    }
    return true;
}

std::vector<uint8_t> DebugInfoFile(const std::vector<CodeDebugInfo>& codes)
{
    GameFileWriter file;
    ChunkBuilder& dbgi = file.AddChunk("DBGI");
    dbgi.U32(static_cast<uint32_t>(codes.size()));
    std::vector<uint32_t> slots;
    for (size_t i = 0; i < codes.size(); ++i)
        slots.push_back(dbgi.LocalRefSlot());
    for (size_t i = 0; i < codes.size(); ++i)
    {
        dbgi.SetLocalRef(slots[i], dbgi.Pos());
        // The count is of values, two to a line: 3 lines give 6.
        dbgi.U32(2 * static_cast<uint32_t>(codes[i].lines.size()));
        for (const auto& [offset, position] : codes[i].lines)
            dbgi.U32(static_cast<uint32_t>(offset)).U32(static_cast<uint32_t>(position));
    }
    ChunkBuilder& scpt = file.AddChunk("SCPT");
    scpt.U32(static_cast<uint32_t>(codes.size()));
    slots.clear();
    for (size_t i = 0; i < codes.size(); ++i)
        slots.push_back(scpt.LocalRefSlot());
    for (size_t i = 0; i < codes.size(); ++i)
    {
        scpt.SetLocalRef(slots[i], scpt.Pos());
        scpt.StringRef(codes[i].source);
    }
    return file.Build();
}

std::vector<uint8_t> GameCodeCompiler::DebugFile() const
{
    int count = 0;
    // Entries are placed by code index, and an index without debug info gets a blank one: indices
    // 0 and 2 give three entries, the middle one empty.
    for (const CompiledDebug& d : m_debug)
        count = std::max(count, d.index + 1);
    std::vector<CodeDebugInfo> codes(static_cast<size_t>(count));
    for (const CompiledDebug& d : m_debug)
        codes[static_cast<size_t>(d.index)] = d.info;
    return DebugInfoFile(codes);
}

// Writes the same table and record layout as AddScriptChunk, but with the source text where that
// puts the code index, so nothing is compiled.
void GameCodeCompiler::AddSourceScriptChunk(GameFileWriter& writer, const std::vector<ScriptSource>& scripts)
{
    ChunkBuilder& chunk = writer.AddChunk("SCPT");
    chunk.U32(static_cast<uint32_t>(scripts.size()));
    std::vector<uint32_t> slots;
    for (size_t i = 0; i < scripts.size(); ++i)
        slots.push_back(chunk.LocalRefSlot());
    for (size_t i = 0; i < scripts.size(); ++i)
    {
        chunk.SetLocalRef(slots[i], chunk.Pos());
        chunk.StringRef(scripts[i].name);
        chunk.StringRef(scripts[i].source);
    }
}
} // namespace zktest
