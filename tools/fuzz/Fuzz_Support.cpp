#include "Fuzz_Support.h"
#include "Code/Code_Compile.h"
#include "Code/Code_Constant.h"
#include "Code/Code_Function.h"
#include "Code/Code_ScriptError.h"
#include "Code/VM_Exec.h"
#include "Debug/Debug_Services.h"
#include "Platform/Platform_Memory.h"
#include "Run/Run_Variables.h"
#include "Variable/Variable_Builtin.h"

#include <cstdio>
#include <cstring>

namespace
{
// Name prefixes of functions that only compute.
const char* const kPure[] = {
    "string",     "real",
    "chr",        "ord",
    "ansi_char",  "abs",
    "sign",       "round",
    "floor",      "ceil",
    "frac",       "sqr",
    "power",      "exp",
    "ln",         "log",
    "sin",        "cos",
    "tan",        "arc",
    "dsin",       "dcos",
    "dtan",       "degtor",
    "radtod",     "min",
    "max",        "mean",
    "median",     "clamp",
    "lerp",       "dot_",
    "point_",     "lengthd",
    "is_",        "array_",
    "typeof",     "int64",
    "md5_string", "sha1_string",
    "base64_",    "show_debug_message",
    "choose",     "angle_difference",
    "bool",       "ptr",
};

bool IsPure(const char* name)
{
    for (const char* p : kPure)
        if (std::strncmp(name, p, std::strlen(p)) == 0) return true;
    return false;
}

void Nothing(SValue* result, CInstance*, CInstance*, int, SValue*)
{
    *result = SValue{};
}

int g_Branches = 0;
bool TooLong()
{
    return ++g_Branches > 64; // 64 x 4096 branches
}
} // namespace

namespace fuzz
{
void Quiet()
{
    std::freopen("/dev/null", "w", stdout);
}

void PreInit()
{
    if (BuiltinVar_Find("x") < 0) BuiltinVar_RegisterAll();
    Code_InitCompiler();
    if (Constant_Count() == 0) Constant_RegisterBuiltins();
}

void MakeFunctionsSafe()
{
    for (int i = 0; i < g_FunctionCount; ++i)
        if (!IsPure(g_Functions[i].name)) g_Functions[i].routine = Nothing;
}

UntrustedRun::UntrustedRun()
{
    g_Branches = 0;
    Debug_EvaluatingExpression = true;
    VM_BranchHook = TooLong;
}

UntrustedRun::~UntrustedRun()
{
    Debug_EvaluatingExpression = false;
    VM_BranchHook = nullptr;
    Code_ErrorFlag = false;
}

uint8_t* Copy(const uint8_t* data, size_t size)
{
    uint8_t* block = static_cast<uint8_t*>(ZK_ALLOC(size ? size : 1));
    if (size) std::memcpy(block, data, size);
    return block;
}
} // namespace fuzz
