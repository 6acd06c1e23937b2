/*
 * Gives the script compiler and VM a world of fake instances to work on. The constructor fills the
 * g_VariableWorld hooks with functions that search one shared instance list, and registers the
 * built-in variables; LoadScripts and Run then compile source text and execute it against those
 * hooks. The list, the hooks and the stored built-in value are globals, so one ScriptWorld should
 * live at a time, and its destructor resets them.
 */
#include "support/Support_ScriptWorld.h"
#include "Code/VM_Translate.h"

#include "Code/Code_Code.h"
#include "Code/Code_Error.h"
#include "Code/Code_ScriptError.h"
#include "Code/VM_Exec.h"
#include "Script/Script_Main.h"
#include "Variable/Variable_Builtin.h"
#include "Variable/Variable_List.h"
#include "support/GameFileWriter.h"
#include "support/Support_Compile.h"

#include <cmath>
#include <cstddef>
#include <memory>
#include <string>
#include <utility>

namespace zktest
{
namespace
{
// Registers the name only if it is missing, then overwrites the accessors in either case, so a
// second ScriptWorld in the same program can call this again. A null setter makes the variable
// read-only.
void AddBuiltin(const char* name, TGetVarRoutine getter, TSetVarRoutine setter)
{
    if (BuiltinVar_Find(name) < 0) BuiltinVar_Add(name, getter, setter);
    SBuiltinVariable& entry = g_BuiltinVariables[BuiltinVar_Find(name)];
    entry.getter = getter;
    entry.setter = setter;
    entry.can_set = setter != nullptr;
}

// Like an instance of the runner, it keeps a pointer to its variables, which
// the run loop reads at its offset.
struct FakeInstance
{
    FakeInstance(int id_, int object_) : id(id_), object(object_) {}
    int id;
    int object;
    // Points at the list inside the same object, so an instance must stay at its address; the
    // world holds each one through a unique_ptr for that reason, and the vector can grow freely.
    CVariableList* variables = &list;
    CVariableList list;
};

std::vector<std::unique_ptr<FakeInstance>>* s_Instances = nullptr;
SValue s_Builtin = {};

// Instances travel through the VM as CInstance pointers but are really FakeInstance objects; these
// two casts are the way in and out.
FakeInstance* Fake(CInstance* instance)
{
    return reinterpret_cast<FakeInstance*>(instance);
}
CInstance* AsInstance(FakeInstance* fake)
{
    return reinterpret_cast<CInstance*>(fake);
}

bool GetBuiltin(CInstance*, int32_t, SValue* result)
{
    Value_Copy(result, &s_Builtin);
    return true;
}

bool SetBuiltin(CInstance*, int32_t, SValue* value)
{
    // The old value is released before the copy overwrites it, or a string held there would leak.
    Value_Free(&s_Builtin);
    Value_Copy(&s_Builtin, value);
    return true;
}

// argument0 .. argument15, argument[] and argument_count read the VM's slots.
template <int N> bool GetArgument(CInstance*, int32_t, SValue* result)
{
    Value_Copy(result, VM_Arguments()->Read(N));
    return true;
}

template <int N> bool SetArgument(CInstance*, int32_t, SValue* value)
{
    SValue* slot = VM_Arguments()->Slot(N);
    Value_Free(slot);
    Value_Copy(slot, value);
    return true;
}

// Expands once per index: for N = 3 it registers "argument3" with GetArgument<3> and
// SetArgument<3>, and puts the same getter into VM_ArgumentGetters[3].
template <int... N> void AddArguments(std::integer_sequence<int, N...>)
{
    (AddBuiltin(("argument" + std::to_string(N)).c_str(), GetArgument<N>, SetArgument<N>), ...);
    ((VM_ArgumentGetters[N] = GetArgument<N>), ...);
}

// Visits the instances that pass the filter in order of creation and stops as soon as a visitor
// returns true.
void Walk(bool (*filter)(FakeInstance*, int), int arg, TInstanceVisitor visit, void* context)
{
    if (s_Instances == nullptr) return;
    for (auto& i : *s_Instances)
        if (filter(i.get(), arg) && visit(AsInstance(i.get()), context)) return;
}
} // namespace

ScriptWorld::ScriptWorld()
{
    EnsureCompiler();
    s_Instances = new std::vector<std::unique_ptr<FakeInstance>>();
    // The first entry is the self instance; Self relies on it staying at index 0.
    s_Instances->push_back(std::unique_ptr<FakeInstance>(new FakeInstance(100000, 0)));
    g_VariableWorld.variables = [](CInstance* i) { return Fake(i)->variables; };
    g_VariableWorld.variablesAtOffset = g_VariableWorld.variables;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
    // The run loop reads the pointer at this byte offset without calling a hook, so the offset
    // must name the pointer member and not the list itself. The compiler warns because
    // FakeInstance is not a standard-layout type.
    g_VariableWorld.variablesOffset = offsetof(FakeInstance, variables);
#pragma GCC diagnostic pop
    g_VariableWorld.marked = [](CInstance*) { return false; };
    g_VariableWorld.deactivated = [](CInstance*) { return false; };
    g_VariableWorld.objectIndex = [](CInstance* i) { return Fake(i)->object; };
    g_VariableWorld.findInstance = [](int id) -> CInstance*
    {
        for (auto& i : *s_Instances)
            if (i->id == id) return AsInstance(i.get());
        return nullptr;
    };
    g_VariableWorld.forEachActive = [](TInstanceVisitor visit, void* context)
    { Walk([](FakeInstance*, int) { return true; }, 0, visit, context); };
    g_VariableWorld.forEachFamily = [](int object, TInstanceVisitor visit, void* context)
    {
        Walk([](FakeInstance* i, int o) { return i->object == o; }, object, visit, context);
        return true;
    };
    g_VariableWorld.gatherEligible = [](int object, CInstance** out, int room)
    {
        int n = 0;
        for (auto& i : *s_Instances)
            if (object == -3 || i->object == object)
            {
                // Counting goes on after the buffer is full, so the result is the number of
                // matches and may exceed room: 5 matches with room for 3 store 3 and return 5.
                // Object -3 matches every instance.
                if (n < room) out[n] = AsInstance(i.get());
                ++n;
            }
        return n;
    };
    AddBuiltin("test_builtin", GetBuiltin, SetBuiltin);
    AddArguments(std::make_integer_sequence<int, 16>{});
    AddBuiltin(
        "argument",
        [](CInstance*, int32_t index, SValue* result)
        {
            // An index outside 0 to 15 makes the read fail instead of reaching past the argument
            // slots.
            if (index < 0 || index >= 16) return false;
            Value_Copy(result, VM_Arguments()->Read(index));
            return true;
        },
        nullptr);
    AddBuiltin(
        "argument_count",
        [](CInstance*, int32_t, SValue* result)
        {
            Value_SetReal(result, VM_Arguments()->count);
            return true;
        },
        nullptr);
    Value_Free(&s_Builtin);
    Value_SetReal(&s_Builtin, 0);
}

ScriptWorld::~ScriptWorld()
{
    Script_FreeAll();
    g_VariableWorld = VariableWorldHooks{};
    delete s_Instances;
    s_Instances = nullptr;
    Value_Free(&s_Builtin);
    // The global is cleared only if it still points into this world's buffer, which is about to be
    // freed; a file set by someone else is left alone.
    if (g_GameCode.file == m_scriptFile.data())
    {
        g_GameCode.file = nullptr;
        g_GameCode.fileLength = 0;
    }
}

int ScriptWorld::AddInstance(int object)
{
    // The list already holds the self instance, so the first call sees size 1 and returns 100001.
    int id = 100000 + static_cast<int>(s_Instances->size());
    s_Instances->push_back(std::unique_ptr<FakeInstance>(new FakeInstance(id, object)));
    return id;
}

CInstance* ScriptWorld::Self() const
{
    return AsInstance((*s_Instances)[0].get());
}

CInstance* ScriptWorld::Instance(int id) const
{
    return g_VariableWorld.findInstance(id);
}

CVariableList* ScriptWorld::Variables(int id) const
{
    CInstance* i = Instance(id);
    return i ? Fake(i)->variables : nullptr;
}

bool ScriptWorld::LoadScripts(const std::vector<ScriptSource>& scripts)
{
    m_error.clear();
    GameFileWriter writer;
    writer.AddHeader();
    GameCodeCompiler::AddSourceScriptChunk(writer, scripts);
    // The built file is kept in a member because g_GameCode.file points into it for as long as the
    // scripts are loaded.
    m_scriptFile = writer.Build();
    uint32_t offset = 0, size = 0;
    if (!FindChunk(m_scriptFile, "SCPT", &offset, &size)) return false;
    g_GameCode.file = m_scriptFile.data();
    g_GameCode.fileLength = m_scriptFile.size();
    g_GameCode.hasCode = false;
    if (!Script_LoadChunk(m_scriptFile.data() + offset, size)) return false;
    // Compile errors are reported as fatal errors by Script_Prepare; compile
    // here first to keep the message.
    for (const ScriptSource& s : scripts)
    {
        CCode code(s.source.c_str(), false);
        if (!code.Compile(("Script." + s.name).c_str()))
        {
            m_error = Code_ErrorText ? Code_ErrorText : "";
            return false;
        }
    }
    return Script_Prepare();
}

bool ScriptWorld::Run(const std::string& source, SValue* result)
{
    m_error.clear();
    CCode code(source.c_str(), false);
    if (!code.Compile("test"))
    {
        m_error = Code_ErrorText ? Code_ErrorText : "";
        return false;
    }
    // Set only after a successful compile, so a compile error leaves the caller's result
    // untouched, while a program without a return value yields 0.
    Value_SetReal(result, 0);
    return Code_Execute(Self(), Self(), &code, result);
}

// Real, 32-bit and 64-bit results are converted to double; other kinds leave the NaN, as a failed
// run does. Very large 64-bit values can lose low digits.
double ScriptWorld::RunNumber(const std::string& source)
{
    SValue result = {};
    double value = NAN;
    if (Run(source, &result))
    {
        if (result.kind == VALUE_REAL)
            value = result.val;
        else if (result.kind == VALUE_INT32)
            value = result.v32;
        else if (result.kind == VALUE_INT64)
            value = static_cast<double>(result.v64);
    }
    Value_Free(&result);
    return value;
}

std::string ScriptWorld::RunText(const std::string& source)
{
    SValue result = {};
    std::string text = "<not a string>";
    // A failed run and a result of another kind both give the marker text, which keeps them apart
    // from an empty string.
    if (Run(source, &result) && result.kind == VALUE_STRING) text = result.str ? result.str : "";
    Value_Free(&result);
    return text;
}
} // namespace zktest
