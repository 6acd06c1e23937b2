// The run loop's form of a checked code: one entry per 32-bit word of the
// bytecode, made once when the code first runs. The entry of an instruction
// holds its word and, for the common sequences below, the decoded operands of
// the whole sequence, so the loop runs them as one step without decoding the
// words again. An entry of a sequence only ever takes its quick way when the
// items and variables it meets are the plain ones it was made for; otherwise
// it runs its first instruction as the bytecode says and carries on with the
// next entry. Every entry stays valid on its own, so a branch into the middle
// of a sequence finds the entry of the instruction it lands on.
//
// Only a code that passed VM_ValidateCode is translated: its instructions are
// whole, its branches land on instructions, and each instruction finds the
// kinds of items it expects, which the sequences rely on.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "Code/Code_Value.h"

class VMBuffer;

enum VMXOp : uint8_t
{
    eVMX_Generic = 0,      // the instruction itself
    eVMX_End,              // past the last instruction: the code ends here
    eVMX_PushLocal,        // push.v local a
    eVMX_ArithK,           // push K; op.i.v | op.d.v: top record op d
    eVMX_CmpKBranch,       // push K; cmp.i.v | cmp.d.v; bt | bf b
    eVMX_LocalArithKStore, // push.v local a; push K; op.x.v; pop.v.v local b
    eVMX_LocalCmpKBranch,  // push.v local a; push K; cmp.x.v; bt | bf b
    eVMX_LocalLocalArith,  // push.v local a; push.v local b; op.v.v
    eVMX_ArithStoreLocal,  // op.v.v; pop.v.v local b
    // push.e -7; push.v local a; conv.v.i; push.i 32000; mul.i.i; push.v
    // local c; conv.v.i; add.i.i; pop.v.v local[] b
    eVMX_LocalArray2Write,
    eVMX_LocalAppendText, // push.v local a; push.s K; add.s.v; pop.v.v local a
    eVMX_ArithVV,         // op.v.v
    eVMX_PushSelf,        // push.v self.a (sub: 0 self, 1 without a selector, 2 global)
    eVMX_PopSelf,         // pop.v.v self.a (sub as for PushSelf)
    // push.v self.a; push K; op.x.v; pop.v.v self.b (pad: forms of a, b << 2, kVMSameSelfVariable)
    eVMX_SelfArithKStore,
    eVMX_PushRecordK,        // push K; conv.x.v
    eVMX_LocalConcatText,    // push.v local a; push.s K; add.s.v (pad: see JoinTextStores)
    eVMX_ArgumentArithK,     // push.v self.argumentN (N in a); push K; op.x.v (pad 1: see JoinCallArguments)
    eVMX_ArgumentCmpKBranch, // push.v self.argumentN; push K; cmp.x.v; bt | bf b
    eVMX_PushBuiltin,        // push.v self.a of a built-in variable with a getter
    eVMX_CallScript,         // call.i of script a (index) with pad arguments (b, sub, callee: see the loop)
    // push.v local a; push.e -7; push.v local c; conv.v.i; push.v local[] b;
    // op.v.v; pop.v.v local a
    eVMX_LocalArray1Accum,
    eVMX_LocalArray2Accum, // ... the two-index form of the element: rows c, columns e
    eVMX_PopBuiltin,       // pop.v.v self.a of a built-in variable with a setter
    // push.v local a, then pad (the chain) pairs push K; op.x.v, each of
    // which has its own eVMX_ArithK entry holding the operation and K, then
    // op.v.v (sub): the record on top op the result; pop.v.v local b. The
    // pairs lie side by side in plan, as constant operands (op: VMXChainOp,
    // k), the last one marked
    eVMX_ArithLocalChainStore,
    // push.v local a; push.v local b, then a chain of one or more pairs on b
    // as above, its pairs 16 bytes (four entries) after the entry; op.v.v
    // (sub): a op the result, pushed (plan: the pairs as above)
    eVMX_LocalLocalChain,
    eVMX_PushRecordK2,   // push K; conv.x.v; push K2; conv.y.v (K2: VM_SecondConstant)
    eVMX_PushRecordText, // push.s K; conv.s.v (K: text, textLength)
    // The pushes of all arguments of a script call, each a plain operand
    // (VMXOperand), then the call.i at a bytes on (an eVMX_CallScript entry):
    // the records written at once (plan: VMXCallPlan), then the call
    eVMX_CallOperands,
    // push.v argumentN, then pad pairs each an operand and op.v.v (plan:
    // the operands, see VMXUnit); ret.v (sub eVMXO_ArgumentSum: every pair
    // adds an argument)
    eVMX_OperandChainReturn,
    eVMX_ArithReturn, // op.v.v; ret.v
    // call.i of built-in function a with pad arguments (sub: see JoinBuiltinAdds):
    // its handler in routine, read from the table in generation b
    eVMX_CallBuiltin,
    eVMX_PopEnv, // popenv b (the normal form): the block again at b for the next instance
    // push.v local a; the call.i of a built-in with that one argument right
    // after it: the real pushed, then the call (Neg: push.v local a; neg.v.x;
    // sub: the call's, see JoinBuiltinAdds)
    eVMX_CallBuiltinLocal,
    eVMX_CallBuiltinNegLocal,
    // push.i 1; sub.i.i; dup.i; conv.i.b; bt b: the end of a repeat loop, its
    // count on top of the stack
    eVMX_RepeatEnd,
    // eVMX_CallBuiltin of a function with a real form (Function_SetReal),
    // with arguments, the form in form, and eVMX_CallBuiltinLocal with such
    // a call
    eVMX_CallBuiltinReal,
    eVMX_CallRealLocal,
    eVMX_CallRealNegLocal,
    // push.v local a right before an eVMX_CallBuiltinLocal or its kin: the
    // real pushed, then that entry's step
    eVMX_PushLocalThenCall,
    // The end of a loop: push.v local a; push K; add.x.v or sub.x.v;
    // pop.v.v local a; b to the loop's test, an eVMX_LocalCmpKBranch on local
    // a that leaves the loop with bf (sub: its comparison). The step adds d
    // (a subtract: the add of its negation); the entry of the push's operand
    // word keeps the test's bound (d) and where the step goes on (a: bytes on
    // into the loop's body, b: bytes on when the test leaves the loop)
    eVMX_LocalAddLoop,
    eVMX_Count
};

// The pad bit of an eVMX_SelfArithKStore whose a and b are one variable of one list.
inline constexpr uint8_t kVMSameSelfVariable = 16;

// The locals a sequence names carry, above the variable id, the slot the run
// keeps the local's node in (1 .. kVMLocalSlots - 1; 0: no slot, look it up).
inline constexpr int kVMLocalSlotShift = 24;
inline constexpr int32_t kVMLocalIdMask = (1 << kVMLocalSlotShift) - 1;
inline constexpr int kVMLocalSlots = 256;

struct VMXEntry
{
    const void* label; // the loop's handler (filled by the loop)
    uint32_t word;     // the instruction word
    uint8_t op;        // VMXOp
    uint8_t sub;       // opcode of the arithmetic or comparison
    uint8_t length;    // bytes the sequence covers
    uint8_t pad;       // bt or bf of a branch; selector forms
    int32_t a;         // variable ids (locals: with their slot), argument slot
    union
    {
        int32_t b;          // variable id, branch target
        int32_t textLength; // bytes of text
    };
    union
    {
        double d;               // the constant operand
        const char* text;       // the constant text
        const VMXEntry* callee; // a called script's entries, while b is VM_CodeGeneration
        // a built-in's handler or real form, while b is g_FunctionGeneration
        void (*routine)(SValue* result, class CInstance* self, class CInstance* other, int argc, SValue* args);
        double (*form)(int argc, const SValue* args);
        const union VMXUnit* plan; // the operands of eVMX_CallOperands and the chains
        struct
        {
            int32_t c; // a third variable id
            int32_t e; // a fourth one
        };
    };
};
// 32 bytes: the loop finds the entry of byte offset pc at entries + 8 x pc.
static_assert(sizeof(VMXEntry) == 32, "an entry is 32 bytes");

// PushRecordK2 keeps its second constant in the bytes of a and b.
inline double VM_SecondConstant(const VMXEntry& e)
{
    double k;
    std::memcpy(&k, reinterpret_cast<const char*>(&e) + offsetof(VMXEntry, a), sizeof k);
    return k;
}
inline void VM_SetSecondConstant(VMXEntry& e, double k)
{
    std::memcpy(reinterpret_cast<char*>(&e) + offsetof(VMXEntry, a), &k, sizeof k);
}
static_assert(offsetof(VMXEntry, b) == offsetof(VMXEntry, a) + 4 &&
                  offsetof(VMXEntry, d) >= offsetof(VMXEntry, a) + 8,
              "a and b hold a second constant");

// A value pushed as a record by one to three instructions, which a step
// reads itself: push K; conv.x.v (a real constant), push.v of a whole local
// or of argumentN, either of the last two optionally followed by push K;
// op.x.v. Any value but a real at run time leaves the instructions to run
// as they are.
enum VMXOperandKind : uint8_t
{
    eVMXO_Constant = 0,
    eVMXO_Local,     // id: the local's field (id and slot)
    eVMXO_LocalK,    // the local op k
    eVMXO_Argument,  // id: the argument slot
    eVMXO_ArgumentK, // the argument op k
    // (the sub of a chain whose pairs are all an argument added)
    eVMXO_ArgumentSum,
    // (... whose pairs add the slots one after another, the first pair's
    // slot, the next one, and so on)
    eVMXO_ArgumentRun,
};
// The most pairs of a chain (its bytes fit the entry's length).
inline constexpr int kVMXMaxChainPairs = 14;
// The operation of a unit of a local's chain (eVMX_LocalLocalChain,
// eVMX_ArithLocalChainStore; see VMXOperand): the index of its label in the
// chain's jump tables (RunChain). The last unit of a chain has kVMXChainLast
// set, so the chain needs neither a count nor an end mark; an empty chain is
// one eVMXC_End unit. (rem itself never forms a chain.)
enum VMXChainOp : uint8_t
{
    eVMXC_End = 0, // nothing (always with kVMXChainLast): the value as it is
    eVMXC_Add,
    eVMXC_Sub,
    eVMXC_Mul,
    eVMXC_Div,
    // the remainder by a whole constant below 2^31 away from zero other than
    // -1, the divisor also in id: the translation made the divisor's test,
    // and no 32-bit remainder of it overflows (as INT32_MIN % -1 would)
    eVMXC_ModWhole,
    eVMXC_Mod, // any other remainder
};
inline constexpr uint8_t kVMXChainLast = 8;
struct VMXOperand
{
    uint8_t kind; // VMXOperandKind
    uint8_t op;   // the operation with k (the K forms), or of a chain's pair
    uint8_t slot; // a call's record the operand goes into (0: the top one)
    uint8_t pad;
    int32_t id;
    double k;
};
static_assert(sizeof(VMXOperand) == 16, "an operand is 16 bytes");

// The operands of a call (eVMX_CallOperands), as units of the translation:
// the head, then `count` records as they lie on the stack (top first; the
// constants made, the others filled when the call runs), then the `reads`
// operands that are no constants.
struct VMXCallPlan
{
    int32_t count;
    int32_t reads;
    int32_t argumentReads; // some operand reads an argument
    int32_t pad;
};
// A chain's operands: the first value, then the pairs (see eVMX_OperandChainReturn).
union VMXUnit
{
    VMXCallPlan call;
    SValue record;
    VMXOperand operand;
};
static_assert(sizeof(VMXUnit) == 16, "a unit is 16 bytes");

struct VMTranslation
{
    VMXEntry* entries = nullptr; // size / 4 + 1 entries (the last: eVMX_End)
    int32_t count = 0;
    bool labelled = false; // the loop has filled the labels
    // Some instruction may read or write a local (one names the local or
    // selector -7 or -8, or takes its selector from the stack). A script
    // call of a code without any runs with no locals list of its own.
    bool usesLocals = true;
    std::vector<VMXUnit> units; // the plans entries point into
    ~VMTranslation();
};

// The built-in variables argument0 .. argument15 as the runner registers them:
// the read of one is the slot itself (filled by the runner; null: unknown).
typedef bool (*TArgumentGetter)(class CInstance* self, int32_t index, struct SValue* result);
extern TArgumentGetter VM_ArgumentGetters[16];

// The translation of a checked code (null for a code without a stack map,
// i.e. one the check did not pass). Made on the first call and kept.
VMTranslation* VM_Translation(VMBuffer* code);
