// Load-time check of bytecode that comes from a game file. Code that passes
// cannot make the VM read or write outside its stack, its code or its tables:
// instructions are whole and known, branches land on instructions, string,
// function and variable ids are in range, and the stack items each
// instruction takes are of the kind it expects along every path.
#pragma once
#include <cstddef>
#include <cstdint>

struct VMValidateContext
{
    int32_t stringCount = 0;          // push.s indices below this
    int32_t functionCount = 0;        // built-in function ids below this
    int32_t scriptCount = 0;          // script ids below 100000 + this
    int32_t extensionCount = -1;      // extension ids below 500000 + this; -1: not checked
    int32_t builtinVariableCount = 0; // built-in variable ids below this
    int32_t userVariableCount = -1;   // user variable ids below 100000 + this; -1: not checked
    bool allowDebugStrings = false;   // push with type 7 (debugger evaluation strings)
};

// Largest number of bytes one dup may push, and of slots one pop.e may move;
// the VM's stack keeps more head room than this before every instruction.
inline constexpr int kVMMaxDupBytes = 512;

// True when the code may run. Otherwise message receives a one-line reason
// naming the offset of the offending instruction.
bool VM_ValidateCode(const uint8_t* code, uint32_t length, const VMValidateContext& context, char* message,
                     size_t messageSize);
