// Load-time check of bytecode that comes from a game file. Code that passes
// cannot make the VM read or write outside its stack, its code or its tables:
// instructions are whole and known, branches land on instructions, string,
// function and variable ids are in range, and the stack items each
// instruction takes are of the kind it expects along every path.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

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

// What the items on the stack are, as the check sees them.
enum VMItemKind : uint8_t
{
    eVMItem_None = 0,
    eVMItem_Scalar = 1,  // .d .f .i .l .b: one 8-byte slot, owns nothing
    eVMItem_Text = 2,    // .s: a slot holding an owned text
    eVMItem_Record = 3,  // .v: a 16-byte value record
    eVMItem_Env = 4,     // a with-loop environment block
    eVMItem_Unknown = 5, // zero or more items that differ between the paths
    eVMItem_Records = 6, // zero or more value records, as many as the paths left
};

// The items on the stack before each instruction of a checked code (and at
// its end), bottom first: what a run that stops there leaves behind, so that
// the VM can release it.
struct VMStackMap
{
    std::vector<uint32_t> offsets; // instruction offsets reached, ascending; the code's length last
    std::vector<uint32_t> starts;  // where each entry's kinds begin in kinds (one more at the end)
    std::vector<uint8_t> kinds;
    // The kinds before the instruction at offset; false when no path reaches it.
    bool At(uint32_t offset, const uint8_t** first, size_t* count) const;
};

// True when the code may run. Otherwise message receives a one-line reason
// naming the offset of the offending instruction. Paths may reach a point
// with different stacks (a continue inside a switch leaves the switch value
// behind); the items they differ in are then never to be touched. When such
// items may lie on top where the code falls off its end, *endUnsure is set:
// the top item is then no result to hand over (VMBuffer::m_endUnsure).
// With a map, it receives the stack items of every instruction that runs.
bool VM_ValidateCode(const uint8_t* code, uint32_t length, const VMValidateContext& context, char* message,
                     size_t messageSize, bool* endUnsure = nullptr, VMStackMap* map = nullptr);
