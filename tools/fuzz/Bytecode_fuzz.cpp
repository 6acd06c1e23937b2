// libFuzzer target: bytecode through the load-time check and, when it passes,
// through the VM (with built-in functions that cannot reach the machine,
// a few strings and user variables to name, no instances).
#include "Fuzz_Support.h"
#include "Code/Code_Code.h"
#include "Code/Code_Function.h"
#include "Code/VM_Exec.h"
#include "Code/VM_Validate.h"
#include "Platform/Platform_Memory.h"
#include "Run/Run_Startup.h"
#include "Variable/Variable_Builtin.h"
#include "Variable/Variable_List.h"
#include "Variable/Variable_Names.h"

#include <memory>
#include <string>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::Quiet();
    fuzz::PreInit();
    InitZTLFunctions();
    fuzz::MakeFunctionsSafe();
    for (const char* s : {"", "a", "text", "12.5"})
        Code_AddRuntimeString(s);
    for (int i = 0; i < 8; ++i)
        Variable_AddUserName(("u" + std::to_string(i)).c_str());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Accepts up to 65536 bytes; longer input is skipped before any work is done.
    if (size > 1 << 16) return 0;
    // The limits given to the check. String, function and variable counts are read from the
    // running tables on each input; scripts and extensions are zero, as this target adds none.
    VMValidateContext ctx;
    ctx.stringCount = Code_StringCount();
    ctx.functionCount = g_FunctionCount;
    ctx.scriptCount = 0;
    ctx.extensionCount = 0;
    ctx.builtinVariableCount = g_BuiltinVariableCount;
    ctx.userVariableCount = Variable_UserNameCount();
    char why[256];
    bool endUnsure = false;
    auto map = std::make_shared<VMStackMap>();
    // Rejected input leaves here before the copy is made, so there is nothing to free. endUnsure
    // and the map go in by pointer and are handed on to the VMBuffer below, which ties the run to
    // the check of the same bytes.
    if (!VM_ValidateCode(data, (uint32_t)size, ctx, why, sizeof why, &endUnsure, map.get())) return 0;
    uint8_t* bytes = fuzz::Copy(data, size);
    {
        // The inner block destroys the VMBuffer before ZK_FREE releases the bytes it was built
        // from.
        fuzz::UntrustedRun untrusted;
        Variable_Global_Init();
        VMBuffer code(bytes, (int)size);
        code.m_endUnsure = endUnsure;
        code.m_stackMap = map;
        // Zeroed so that Value_Free gets a defined value even when the run stores no result.
        SValue result{};
        VM_Execute("fuzz", nullptr, nullptr, &code, &result, nullptr, nullptr);
        Value_Free(&result);
        ArgumentSlots_Free();
    }
    ZK_FREE(bytes);
    return 0;
}
