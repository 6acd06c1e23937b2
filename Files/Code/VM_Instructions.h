// The bytecode format: instruction words, opcode bytes, operand types and
// variable references, shared by the VM, the disassembler, the load-time
// validator and every producer of code.
//
// An instruction is one 32-bit little-endian word:
//   bits 24-31 opcode byte, bits 20-23 t2, bits 16-19 t1, bits 0-15 immediate.
// Opcode bit 0x40: an operand follows the word, its size fixed by t1.
// Opcode bit 0x20: branch form; bits 0-23 are a signed offset in words from the
// branch word itself.
#pragma once
#include <cstdint>
#include <cstring>

// Opcode bytes. No other byte is a valid instruction.
enum VMOpcode : uint8_t
{
    eVM_CONV = 0x03,
    eVM_MUL = 0x04,
    eVM_DIV = 0x05,
    eVM_REM = 0x06,
    eVM_MOD = 0x07,
    eVM_ADD = 0x08,
    eVM_SUB = 0x09,
    eVM_AND = 0x0A,
    eVM_OR = 0x0B,
    eVM_XOR = 0x0C,
    eVM_NEG = 0x0D,
    eVM_NOT = 0x0E,
    eVM_SHL = 0x0F,
    eVM_SHR = 0x10,
    eVM_SLT = 0x11,
    eVM_SLE = 0x12,
    eVM_SEQ = 0x13,
    eVM_SNE = 0x14,
    eVM_SGE = 0x15,
    eVM_SGT = 0x16,
    eVM_POP = 0x41,
    eVM_DUP = 0x82,
    eVM_RET = 0x9D,
    eVM_EXIT = 0x9E,
    eVM_POPZ = 0x9F,
    eVM_B = 0xB7,
    eVM_BT = 0xB8,
    eVM_BF = 0xB9,
    eVM_PUSHENV = 0xBB,
    eVM_POPENV = 0xBC,
    eVM_PUSH = 0xC0,
    eVM_CALL = 0xDA,
    eVM_BREAK = 0xFF,
};

inline constexpr uint8_t kVMOpOperand = 0x40; // an operand follows the word
inline constexpr uint8_t kVMOpBranch = 0x20;  // bits 0-23 are a word offset

// Operand types (t1, t2).
enum VMType : uint8_t
{
    eVMT_Double = 0,
    eVMT_Float = 1,
    eVMT_Int = 2,
    eVMT_Long = 3,
    eVMT_Bool = 4,
    eVMT_Variable = 5,
    eVMT_String = 6,
    eVMT_DebugString = 7, // push only: a string of the debugger's evaluation table
    eVMT_Error = 15,      // .e: the 16-bit immediate of the word
};

// Instance selectors of variable references and with-loop targets.
enum VMSelector : int32_t
{
    eVMSel_Self = -1,
    eVMSel_Other = -2,
    eVMSel_All = -3,
    eVMSel_Noone = -4,
    eVMSel_Global = -5,
    eVMSel_Unspecified = -6, // global when declared global, else self
    eVMSel_Local = -7,
    eVMSel_LocalOrSelf = -8,
};

// Variable reference operand (push.v / pop.v).
inline constexpr uint32_t kVarIdMask = 0x1FFFFFFFu;
inline constexpr uint32_t kVarSelectorInWord = 0x20000000u; // selector is the immediate
inline constexpr uint32_t kVarInstanceBias = 0x40000000u;   // 100000 added to the selector
inline constexpr uint32_t kVarNoIndex = 0x80000000u;        // no array index popped
inline constexpr int32_t kArrayNoIndex = (int32_t)0x80000000;

// Function id spaces of the call instruction.
inline constexpr int32_t kFirstScriptId = 100000;
// Extension function n has the id 500000 + n, the same rule as the function
// registry, so extension function 0 is reachable (ids below are scripts).
inline constexpr int32_t kFirstExtensionId = 500000;
// Script calls pass their arguments through the 16 argument slots.
inline constexpr int kMaxScriptArguments = 16;

// Break immediates.
inline constexpr uint16_t kBreakDebugger = 0x0000;
inline constexpr uint16_t kBreakArrayIndex = 0xFFFF;
// The popenv break-out form carries 0xF0 in bits 16-23.
inline constexpr uint8_t kPopEnvBreakOut = 0xF0;

// Word fields.
inline uint8_t VM_WordOp(uint32_t w)
{
    return (uint8_t)(w >> 24);
}
inline uint8_t VM_WordT1(uint32_t w)
{
    return (uint8_t)((w >> 16) & 0xF);
}
inline uint8_t VM_WordT2(uint32_t w)
{
    return (uint8_t)((w >> 20) & 0xF);
}
inline uint8_t VM_WordTypes(uint32_t w)
{
    return (uint8_t)(w >> 16);
}
inline uint16_t VM_WordImm(uint32_t w)
{
    return (uint16_t)w;
}
inline int32_t VM_WordImmSigned(uint32_t w)
{
    return (int16_t)(uint16_t)w;
}
// Signed 24-bit branch offset in words.
inline int32_t VM_WordBranch(uint32_t w)
{
    return ((int32_t)(w << 8)) >> 8;
}

inline uint32_t VM_MakeWord(uint8_t op, uint8_t t1, uint8_t t2, uint16_t imm)
{
    return ((uint32_t)op << 24) | ((uint32_t)(t2 & 0xF) << 20) | ((uint32_t)(t1 & 0xF) << 16) | imm;
}
inline uint32_t VM_MakeBranch(uint8_t op, int32_t wordOffset)
{
    return ((uint32_t)op << 24) | ((uint32_t)wordOffset & 0xFFFFFFu);
}

inline uint32_t VM_ReadU32(const uint8_t* p)
{
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

// Size in bytes of the operand that follows a word with bit 0x40 (and of a
// type in the game file's code): 8 for .d and .l; 4 for .f, .i, .b, .v, .s and
// type 7; 0 for every other code. Only the low 4 bits of the code count.
inline int VM_TypeSize(int type)
{
    switch (type & 0xF)
    {
        case 0:
        case 3:
            return 8;
        case 1:
        case 2:
        case 4:
        case 5:
        case 6:
        case 7:
            return 4;
        default:
            return 0;
    }
}

// Stack items. This VM's stack is made of 8-byte slots and every item fills a
// whole number of them: .i, .f and .b one slot (the value in its low 4 bytes),
// .d and .l one slot, .s one slot holding the text pointer, .v two slots (a
// whole 16-byte SValue). Pointers and value records are therefore always
// naturally aligned on the stack, and a string item can hold a 64-bit pointer.
// The rearranging pop (pop.e) is the one instruction whose immediate speaks of
// stack sizes: its exchange count n is read against the classic item sizes of
// VM_ClassicSize (4 for .s), and its move count m counts 8-byte slots of this
// stack (see the pop handler).
inline constexpr int kVMSlot = 8;
inline int VM_StackSize(int type)
{
    switch (type & 0xF)
    {
        case 0:
        case 1:
        case 2:
        case 3:
        case 4:
        case 6:
            return 8;
        case 5:
            return 16;
        default:
            return 0;
    }
}
// Item sizes of the classic 4-byte-slot layout: 8 for .d and .l, 16 for .v, 4
// for the other codes up to 6, 0 above.
inline int VM_ClassicSize(int type)
{
    switch (type & 0xF)
    {
        case 0:
        case 3:
            return 8;
        case 5:
            return 16;
        case 1:
        case 2:
        case 4:
        case 6:
            return 4;
        default:
            return 0;
    }
}

// Whether a byte is one of the opcode bytes of the instruction set.
bool VM_IsValidOpcode(uint8_t op);
// Listing names: "unknown" for any other byte; suffixes by 4-bit type code,
// "" for codes without one.
const char* VM_OpcodeName(uint8_t op);
const char* VM_TypeSuffix(int type);
// Byte length of the instruction starting with word w (4, plus the operand).
inline int VM_InstructionLength(uint32_t w)
{
    return 4 + ((VM_WordOp(w) & kVMOpOperand) ? VM_TypeSize(VM_WordT1(w)) : 0);
}

// The type of the item a binary arithmetic instruction (mul .. xor, shl, shr)
// leaves, from the types of its left (t2) and right (t1) operands: a value
// record when either is one (its kind then follows the values it holds); a
// text for text + text and for a double or int times a text; a boolean for
// and, or and xor of two booleans; for two numbers a double when either is a
// double, an int when both are ints, else a long. Any other pair stops the run
// (eVMT_Error). The VM computes in this type and the compiler's type stack
// and the load-time check follow it, so the three never disagree.
inline constexpr uint8_t VM_ArithResultType(uint8_t op, int left, int right)
{
    if (left == eVMT_Variable || right == eVMT_Variable) return eVMT_Variable;
    if (left == eVMT_String || right == eVMT_String)
    {
        if (op == eVM_ADD && left == eVMT_String && right == eVMT_String) return eVMT_String;
        if (op == eVM_MUL && right == eVMT_String && (left == eVMT_Double || left == eVMT_Int))
            return eVMT_String;
        return eVMT_Error;
    }
    if (left == eVMT_Bool && right == eVMT_Bool && (op == eVM_AND || op == eVM_OR || op == eVM_XOR))
        return eVMT_Bool;
    const auto number = [](int t) { return t == eVMT_Double || t == eVMT_Int || t == eVMT_Long; };
    if (!number(left) || !number(right)) return eVMT_Error;
    if (left == eVMT_Double || right == eVMT_Double) return eVMT_Double;
    return left == eVMT_Int && right == eVMT_Int ? eVMT_Int : eVMT_Long;
}
