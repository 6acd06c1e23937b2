// Pieces of the run loop that live outside its dispatch function: the typed
// computing instructions and item helpers. Each instruction function takes
// the word and the stack pointer and returns the new stack pointer, or null
// after a fatal error (the run then ends).
#pragma once
#include "Code/Code_Value.h"
#include "Code/VM_Exec.h"
#include "Code/VM_Instructions.h"
#include <cmath>
#include <cstdint>
#include <emmintrin.h>
#include <cstring>

uint8_t* VM_DoBinary(uint32_t word, uint8_t* sp, VMState* state);  // mul .. xor, shl, shr
uint8_t* VM_DoCompare(uint32_t word, uint8_t* sp, VMState* state); // slt .. sgt
uint8_t* VM_DoNeg(uint32_t word, uint8_t* sp, VMState* state);
uint8_t* VM_DoNot(uint32_t word, uint8_t* sp, VMState* state);
uint8_t* VM_DoConv(uint32_t word, uint8_t* sp, VMState* state);

// Releases what a stack item of the given type owns (.s text, .v record).
void VM_ReleaseItem(uint8_t* p, int type);

// Truncation toward zero as the processor's conversion does it: NaN and values
// out of range give the smallest integer of the width.
inline int32_t VM_Trunc32(double d)
{
    // The instruction itself gives INT32_MIN for NaN and values out of range.
    return _mm_cvttsd_si32(_mm_set_sd(d));
}
inline int64_t VM_Trunc64(double d)
{
    return (d >= -9223372036854775808.0 && d < 9223372036854775808.0) ? (int64_t)d : INT64_MIN;
}

// Item access: every item starts on an 8-byte boundary.
inline int32_t& VM_I32(uint8_t* p)
{
    return *reinterpret_cast<int32_t*>(p);
}
inline int64_t& VM_I64(uint8_t* p)
{
    return *reinterpret_cast<int64_t*>(p);
}
inline double& VM_F64(uint8_t* p)
{
    return *reinterpret_cast<double*>(p);
}
inline float& VM_F32(uint8_t* p)
{
    return *reinterpret_cast<float*>(p);
}
inline char*& VM_Str(uint8_t* p)
{
    return *reinterpret_cast<char**>(p);
}
inline SValue* VM_Rec(uint8_t* p)
{
    return reinterpret_cast<SValue*>(p);
}
inline intptr_t& VM_Word(uint8_t* p)
{
    return *reinterpret_cast<intptr_t*>(p);
}

// Copies a 16-byte value record as its two 8-byte halves. Records are written
// that way (a value, then flags and kind), and a whole 16-byte load of one
// just written waits until the two stores have left the store buffer; half
// by half each load is served by its store at once.
inline void VM_MoveRecord(void* dst, const void* src)
{
    uint64_t low, high;
    std::memcpy(&low, src, 8);
    std::memcpy(&high, static_cast<const char*>(src) + 8, 8);
    asm("" : "+r"(low), "+r"(high)); // keeps the halves apart (no 16-byte move)
    std::memcpy(dst, &low, 8);
    std::memcpy(static_cast<char*>(dst) + 8, &high, 8);
}

// A comparison of two numbers with the maths epsilon, as every comparing
// instruction makes it on D = a - b (D < -E, D <= E, -E < D < E, D < -E or
// D > E, D >= -E, D > E for slt .. sgt). Where that form negates E this one
// takes b - a, which is -D to the bit, or |D|: negation and |.| are exact and
// keep the order, so every answer is the same, NaN and any E included. A
// caller that holds only the difference passes it as a, with b 0.
[[gnu::always_inline]] inline bool VM_EpsilonCompare(uint8_t op, double a, double b)
{
    const double E = g_MathEpsilon;
    switch (op)
    {
        case eVM_SLT:
            return b - a > E; // D < -E
        case eVM_SLE:
            return a - b <= E;
        case eVM_SEQ:
            return std::fabs(a - b) < E; // -E < D && D < E
        case eVM_SNE:
            return std::fabs(a - b) > E; // D < -E || D > E
        case eVM_SGE:
            return b - a <= E; // D >= -E
        default:
            return a - b > E;
    }
}

// Writes a plain 32-bit item filling its whole slot.
inline void VM_PutI32(uint8_t* p, int32_t v)
{
    VM_I64(p) = v;
}
