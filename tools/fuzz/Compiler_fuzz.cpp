// libFuzzer target: script source through the run-time compiler (lexer,
// parser, checks, bytecode generator) as a program or an expression, and what
// compiles run once, by the VM or by the tree interpreter.
#include "Fuzz_Support.h"
#include "Code/Code_Code.h"
#include "Code/Code_Compile.h"
#include "Code/Code_Function.h"
#include "Run/Run_CommandLine.h"
#include "Run/Run_Startup.h"
#include "Variable/Variable_List.h"

#include <string>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::Quiet();
    fuzz::PreInit();
    InitZTLFunctions();
    fuzz::MakeFunctionsSafe();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > 1 << 14) return 0;
    // The first byte picks the form and the executor; the rest is the text.
    const bool expression = (data[0] & 1) != 0;
    const bool tree = (data[0] & 2) != 0;
    std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    text = text.c_str(); // the compiler reads up to the first NUL
    const bool savedMode = g_Switches.useBytecode;
    g_Switches.useBytecode = !tree;
    CCode* code = new CCode(text.c_str(), expression);
    if (code->Compile("fuzz"))
    {
        fuzz::UntrustedRun untrusted;
        Variable_Global_Init();
        SValue result{};
        Code_Execute(nullptr, nullptr, code, &result);
        Value_Free(&result);
        ArgumentSlots_Free();
    }
    delete code;
    g_Switches.useBytecode = savedMode;
    return 0;
}
