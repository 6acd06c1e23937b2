#include "Code/VM_Translate.h"
#include "Code/Code_Code.h"
#include "Code/Code_Function.h"
#include "Code/VM_Instructions.h"
#include "Code/VM_Validate.h"
#include "Variable/Variable_Builtin.h"

#include <cmath>
#include <cstring>
#include <new>

TArgumentGetter VM_ArgumentGetters[16] = {};

VMTranslation::~VMTranslation()
{
    delete[] entries;
}

namespace
{
// The instructions from one offset on, decoded as far as the code goes.
constexpr int kWindow = 12; // the longest sequence
struct Window
{
    const uint8_t* code;
    int size;
    int at[kWindow + 1]; // at[n]: where the last decoded instruction ends
    uint32_t word[kWindow];
    uint32_t operand[kWindow]; // the first operand word, 0 without one
    int n = 0;

    Window(const uint8_t* c, int s, int start) : code(c), size(s)
    {
        int p = start;
        while (n < kWindow && p < size)
        {
            const uint32_t w = VM_ReadU32(code + p);
            const int len = VM_InstructionLength(w);
            if (p + len > size) break;
            at[n] = p;
            word[n] = w;
            operand[n] = len > 4 ? VM_ReadU32(code + p + 4) : 0;
            ++n;
            p += len;
        }
        at[n] = p;
    }
    int End(int k) const { return k < n ? at[k] : at[n]; }
    uint8_t Op(int k) const { return VM_WordOp(word[k]); }
    uint8_t Types(int k) const { return VM_WordTypes(word[k]); }
};

bool IsArith(uint8_t op)
{
    return op == eVM_ADD || op == eVM_SUB || op == eVM_MUL || op == eVM_DIV || op == eVM_MOD;
}
bool IsCompare(uint8_t op)
{
    return op >= eVM_SLT && op <= eVM_SGT;
}
bool IsCondBranch(uint8_t op)
{
    return op == eVM_BT || op == eVM_BF;
}

constexpr uint32_t kRefForm = kVarNoIndex | kVarSelectorInWord | kVarInstanceBias;

// push.v / pop.v.v of a whole local: the id, or -1.
int WholeLocal(const Window& x, int k, uint8_t op)
{
    if (k >= x.n || x.Op(k) != op) return -1;
    const uint32_t w = x.word[k];
    if (VM_WordT1(w) != eVMT_Variable) return -1;
    if (op == eVM_POP && VM_WordT2(w) != eVMT_Variable) return -1;
    if ((x.operand[k] & kRefForm) != (kVarNoIndex | kVarSelectorInWord)) return -1;
    if (VM_WordImmSigned(w) != eVMSel_Local) return -1;
    return (int)(x.operand[k] & kVarIdMask);
}

// push.v / pop.v.v of a whole user variable of self or the globals, with the
// selector self, global or none: the id, or -1; *form is 0 for self, 1 for
// the form without a selector, 2 for global.
int WholeSelf(const Window& x, int k, uint8_t op, int* form)
{
    if (k >= x.n || x.Op(k) != op) return -1;
    const uint32_t w = x.word[k];
    if (VM_WordT1(w) != eVMT_Variable) return -1;
    if (op == eVM_POP && VM_WordT2(w) != eVMT_Variable) return -1;
    if ((x.operand[k] & kRefForm) != (kVarNoIndex | kVarSelectorInWord)) return -1;
    const int sel = VM_WordImmSigned(w);
    if (sel != eVMSel_Self && sel != eVMSel_Unspecified && sel != eVMSel_Global) return -1;
    const int id = (int)(x.operand[k] & kVarIdMask);
    if (id < VARIABLE_USER_BASE) return -1;
    *form = sel == eVMSel_Self ? 0 : sel == eVMSel_Unspecified ? 1 : 2;
    return id;
}

// push.v / pop.v.v of an element of a variable whose selector lies on the
// stack below the index: the id, or -1.
int StackSelectorElement(const Window& x, int k, uint8_t op)
{
    if (k >= x.n || x.Op(k) != op) return -1;
    const uint32_t w = x.word[k];
    if (VM_WordT1(w) != eVMT_Variable) return -1;
    if (op == eVM_POP && VM_WordT2(w) != eVMT_Variable) return -1;
    if ((x.operand[k] & kRefForm) != 0) return -1;
    return (int)(x.operand[k] & kVarIdMask);
}

// A number pushed as a constant, followed at k + 1 by an instruction taking
// it as its right operand of type *type.
bool Constant(const Window& x, int k, double* value, int* type)
{
    if (k >= x.n || x.Op(k) != eVM_PUSH) return false;
    const uint32_t w = x.word[k];
    switch (VM_WordT1(w))
    {
        case eVMT_Error:
            *value = VM_WordImmSigned(w);
            *type = eVMT_Int;
            return true;
        case eVMT_Int:
            *value = (int32_t)x.operand[k];
            *type = eVMT_Int;
            return true;
        case eVMT_Double:
        {
            double d;
            std::memcpy(&d, x.code + x.at[k] + 4, 8);
            *value = d;
            *type = eVMT_Double;
            return true;
        }
        default:
            return false;
    }
}

// An arithmetic or comparison at k whose right operand is of type `right`
// and whose left one is a record.
bool TakesRecordAnd(const Window& x, int k, int right)
{
    return k < x.n && VM_WordT1(x.word[k]) == right && VM_WordT2(x.word[k]) == eVMT_Variable;
}

bool KnownDivisor(uint8_t op, double d)
{
    return (op != eVM_DIV && op != eVM_MOD) || std::fabs(d) >= 1e-10;
}

// The pairs push K; op.x.v from k on, each an arithmetic with the record on
// its left and the constant on its right (the form eVMX_ArithK takes): how
// many follow, at most kMaxChain.
constexpr int kMaxChain = 4;
int ConstantChain(const Window& x, int k)
{
    int n = 0;
    double value = 0;
    int type = 0;
    while (n < kMaxChain && Constant(x, k + 2 * n, &value, &type) && k + 2 * n + 1 < x.n &&
           TakesRecordAnd(x, k + 2 * n + 1, type) && IsArith(x.Op(k + 2 * n + 1)) &&
           KnownDivisor(x.Op(k + 2 * n + 1), value))
        ++n;
    return n;
}

bool IsArithVV(const Window& x, int k)
{
    return k < x.n && IsArith(x.Op(k)) && x.Types(k) == ((eVMT_Variable << 4) | eVMT_Variable);
}

int BranchTarget(const Window& x, int k)
{
    return x.at[k] + 4 * VM_WordBranch(x.word[k]);
}

// push.e -7; push.v local a; conv.v.i: the local's id, or -1.
int LocalIndex(const Window& x, int k)
{
    if (k + 2 >= x.n || x.Op(k) != eVM_PUSH || VM_WordT1(x.word[k]) != eVMT_Error ||
        VM_WordImmSigned(x.word[k]) != eVMSel_Local)
        return -1;
    const int id = WholeLocal(x, k + 1, eVM_PUSH);
    if (id < 0 || x.Op(k + 2) != eVM_CONV || x.Types(k + 2) != ((eVMT_Int << 4) | eVMT_Variable)) return -1;
    return id;
}

// push.v local a; conv.v.i (a column index): the id, or -1.
int LocalColumn(const Window& x, int k)
{
    const int id = WholeLocal(x, k, eVM_PUSH);
    if (id < 0 || k + 1 >= x.n || x.Op(k + 1) != eVM_CONV ||
        x.Types(k + 1) != ((eVMT_Int << 4) | eVMT_Variable))
        return -1;
    return id;
}

// push.i 32000; mul.i.i at k (the row of a two-index access).
bool RowScale(const Window& x, int k)
{
    return k + 1 < x.n && x.Op(k) == eVM_PUSH && VM_WordT1(x.word[k]) == eVMT_Int &&
           (int32_t)x.operand[k] == ARRAY_DIMENSION && x.Op(k + 1) == eVM_MUL &&
           x.Types(k + 1) == ((eVMT_Int << 4) | eVMT_Int);
}

// At k, the access of an element of a local array by locals: push.e -7;
// push.v local i; conv.v.i; then, for one index, push.v (op eVM_PUSH) or
// pop.v.v (eVM_POP) of the element of array b; for two, push.i 32000;
// mul.i.i; push.v local j; conv.v.i; add.i.i; then the element. The number
// of instructions it covers (4 or 9; *column is -1 for one index), or 0.
int LocalElementAccess(const Window& x, int k, uint8_t op, int* index, int* array, int* column)
{
    if ((*index = LocalIndex(x, k)) < 0) return 0;
    if ((*array = StackSelectorElement(x, k + 3, op)) >= 0)
    {
        *column = -1;
        return 4;
    }
    if (RowScale(x, k + 3) && (*column = LocalColumn(x, k + 5)) >= 0 && x.n > k + 8 &&
        x.Op(k + 7) == eVM_ADD && x.Types(k + 7) == ((eVMT_Int << 4) | eVMT_Int) &&
        (*array = StackSelectorElement(x, k + 8, op)) >= 0)
        return 9;
    return 0;
}

bool IsArgumentRead(const Window& x, int k, int* slot)
{
    if (k >= x.n || x.Op(k) != eVM_PUSH || VM_WordT1(x.word[k]) != eVMT_Variable) return false;
    if ((x.operand[k] & kRefForm) != (kVarNoIndex | kVarSelectorInWord)) return false;
    // Without a selector a built-in variable is the instance's own, as with self.
    const int sel = VM_WordImmSigned(x.word[k]);
    if (sel != eVMSel_Self && sel != eVMSel_Unspecified) return false;
    const int id = (int)(x.operand[k] & kVarIdMask);
    if (id < 0 || id >= g_BuiltinVariableCount || g_BuiltinVariables[id].getter == nullptr) return false;
    for (int i = 0; i < 16; ++i)
        if (VM_ArgumentGetters[i] != nullptr && g_BuiltinVariables[id].getter == VM_ArgumentGetters[i])
        {
            *slot = i;
            return true;
        }
    return false;
}

// push.v of a whole built-in variable of self, with the selector self or
// none (which for a built-in variable is self too), that has a getter.
bool IsBuiltinRead(const Window& x, int k, int* id)
{
    if (k >= x.n || x.Op(k) != eVM_PUSH || VM_WordT1(x.word[k]) != eVMT_Variable) return false;
    if ((x.operand[k] & kRefForm) != (kVarNoIndex | kVarSelectorInWord)) return false;
    const int sel = VM_WordImmSigned(x.word[k]);
    if (sel != eVMSel_Self && sel != eVMSel_Unspecified) return false;
    *id = (int)(x.operand[k] & kVarIdMask);
    return *id < g_BuiltinVariableCount && *id < VARIABLE_USER_BASE &&
           g_BuiltinVariables[*id].getter != nullptr;
}

// pop.v.v of a whole built-in variable of self, with the selector self or
// none, that has a setter.
bool IsBuiltinWrite(const Window& x, int k, int* id)
{
    if (k >= x.n || x.Op(k) != eVM_POP || VM_WordT1(x.word[k]) != eVMT_Variable ||
        VM_WordT2(x.word[k]) != eVMT_Variable)
        return false;
    if ((x.operand[k] & kRefForm) != (kVarNoIndex | kVarSelectorInWord)) return false;
    const int sel = VM_WordImmSigned(x.word[k]);
    if (sel != eVMSel_Self && sel != eVMSel_Unspecified) return false;
    *id = (int)(x.operand[k] & kVarIdMask);
    return *id < g_BuiltinVariableCount && *id < VARIABLE_USER_BASE && g_BuiltinVariables[*id].can_set &&
           g_BuiltinVariables[*id].setter != nullptr;
}

// After a value pushed at 0: push K; cmp.x.v; bt | bf. Fills the entry as op.
bool ConstantCompareBranch(const Window& x, VMXOp op, VMXEntry& e)
{
    double k = 0;
    int type = 0;
    if (!Constant(x, 1, &k, &type) || x.n <= 3 || !TakesRecordAnd(x, 2, type) || !IsCompare(x.Op(2)) ||
        !IsCondBranch(x.Op(3)))
        return false;
    e.op = op;
    e.sub = x.Op(2);
    e.d = k;
    e.b = BranchTarget(x, 3);
    e.pad = x.Op(3);
    e.length = (uint8_t)(x.End(4) - x.at[0]);
    return true;
}

// After a value pushed at 0: push K; op.x.v. Fills the entry as op.
bool ConstantArith(const Window& x, VMXOp op, VMXEntry& e)
{
    double k = 0;
    int type = 0;
    if (!Constant(x, 1, &k, &type) || x.n <= 2 || !TakesRecordAnd(x, 2, type) || !IsArith(x.Op(2)) ||
        !KnownDivisor(x.Op(2), k))
        return false;
    e.op = op;
    e.sub = x.Op(2);
    e.d = k;
    e.length = (uint8_t)(x.End(3) - x.at[0]);
    return true;
}

bool IsReturnOfRecord(const Window& x, int k)
{
    return k < x.n && x.Op(k) == eVM_RET && VM_WordT1(x.word[k]) == eVMT_Variable;
}

// call.i of a script with argc arguments at k.
bool IsScriptCall(const Window& x, int k, int argc)
{
    return k < x.n && x.Op(k) == eVM_CALL && VM_WordT1(x.word[k]) == eVMT_Int &&
           (int32_t)x.operand[k] >= kFirstScriptId && (int32_t)x.operand[k] < kFirstExtensionId &&
           (int)VM_WordImm(x.word[k]) == argc;
}

// A plain operand (see VMXOperand) from instruction 0 of x: the instructions
// it covers, or 0 for none.
int PlainOperand(const Window& x, VMXOperand* o)
{
    double k = 0;
    int type = 0, slot = 0, id;
    *o = VMXOperand{};
    if (Constant(x, 0, &k, &type) && x.n > 1 && x.Op(1) == eVM_CONV &&
        x.Types(1) == ((eVMT_Variable << 4) | type))
    {
        o->kind = eVMXO_Constant;
        o->k = k;
        return 2;
    }
    if ((id = WholeLocal(x, 0, eVM_PUSH)) >= 0)
    {
        o->kind = eVMXO_Local;
        o->id = id;
    }
    else if (IsArgumentRead(x, 0, &slot))
    {
        o->kind = eVMXO_Argument;
        o->id = slot;
    }
    else
        return 0;
    // ... op K
    if (Constant(x, 1, &k, &type) && x.n > 2 && TakesRecordAnd(x, 2, type) && IsArith(x.Op(2)) &&
        KnownDivisor(x.Op(2), k))
    {
        o->kind = o->kind == eVMXO_Local ? eVMXO_LocalK : eVMXO_ArgumentK;
        o->op = x.Op(2);
        o->k = k;
        return 3;
    }
    return 1;
}

// The chains: at an argument read, an operand (the argument, or the argument
// op K), then pairs of an operand and op.v.v, then ret.v. The operands go
// into units (the entry keeps their index in b until the units are placed).
void PlanChains(const uint8_t* code, int size, VMXEntry* entries, std::vector<VMXUnit>& units)
{
    for (int p = 0; p < size; p += 4)
    {
        VMXEntry& e = entries[p / 4];
        if (e.length == 0) continue; // not an instruction's start
        VMXOperand first, pairs[kVMXMaxChainPairs];
        Window x(code, size, p);
        int n = PlainOperand(x, &first);
        if (n == 0 || (first.kind != eVMXO_Argument && first.kind != eVMXO_ArgumentK)) continue;
        int q = x.End(n), count = 0;
        for (; count < kVMXMaxChainPairs; ++count)
        {
            // push K; op.x.v, or push.v argumentN; op.v.v
            const Window y(code, size, q);
            VMXOperand& o = pairs[count];
            o = VMXOperand{};
            double k = 0;
            int type = 0, slot = 0;
            if (Constant(y, 0, &k, &type) && y.n > 1 && TakesRecordAnd(y, 1, type) && IsArith(y.Op(1)))
            {
                o.kind = eVMXO_Constant;
                o.k = k;
            }
            else if (IsArgumentRead(y, 0, &slot) && IsArithVV(y, 1))
            {
                o.kind = eVMXO_Argument;
                o.id = slot;
            }
            else
                break;
            o.op = y.Op(1);
            q = y.End(2);
        }
        const Window z(code, size, q);
        if (!IsReturnOfRecord(z, 0)) continue;
        e.op = eVMX_OperandChainReturn;
        e.pad = (uint8_t)count;
        e.a = first.id; // the highest argument slot read
        bool sum = count > 0, run = count > 0;
        for (int i = 0; i < count; ++i)
        {
            if (pairs[i].kind == eVMXO_Argument && pairs[i].id > e.a) e.a = pairs[i].id;
            sum = sum && pairs[i].kind == eVMXO_Argument && pairs[i].op == eVM_ADD;
            run = run && pairs[i].id == pairs[0].id + i;
        }
        e.sub = sum && run ? eVMXO_ArgumentRun : sum ? eVMXO_ArgumentSum : 0;
        e.length = (uint8_t)(z.End(1) - p);
        e.b = (int32_t)units.size();
        VMXUnit u{};
        u.operand = first;
        units.push_back(u);
        for (int i = 0; i < count; ++i)
        {
            u.operand = pairs[i];
            units.push_back(u);
        }
    }
}

// The calls whose arguments are all plain operands: the entry of the first
// one becomes eVMX_CallOperands with its plan (index in b until placed).
void PlanCalls(const uint8_t* code, int size, VMXEntry* entries, std::vector<VMXUnit>& units)
{
    for (int p = 0; p < size; p += 4)
    {
        if (entries[p / 4].length == 0) continue; // not an instruction's start
        VMXOperand operands[kMaxScriptArguments];
        int q = p, count = 0;
        bool call = false;
        for (;;)
        {
            const Window x(code, size, q);
            if (count > 1 && IsScriptCall(x, 0, count))
            {
                call = entries[q / 4].op == eVMX_CallScript;
                break;
            }
            int n;
            if (count == kMaxScriptArguments || (n = PlainOperand(x, &operands[count])) == 0) break;
            ++count;
            q = x.End(n);
        }
        if (!call) continue;
        VMXEntry& e = entries[p / 4];
        e.op = eVMX_CallOperands;
        e.length = (uint8_t)VM_InstructionLength(e.word);
        e.pad = (uint8_t)count;
        e.a = q - p;
        e.b = (int32_t)units.size();
        VMXUnit head{};
        head.call.count = count;
        units.push_back(head);
        const size_t at = units.size();
        // The records top first: the last operand pushed lies on top.
        for (int i = count; i-- > 0;)
        {
            VMXUnit r{};
            Value_SetReal(&r.record, operands[i].kind == eVMXO_Constant ? operands[i].k : 0.0);
            units.push_back(r);
        }
        int reads = 0, argumentReads = 0;
        for (int i = 0; i < count; ++i)
            if (operands[i].kind != eVMXO_Constant)
            {
                VMXUnit r{};
                r.operand = operands[i];
                r.operand.slot = (uint8_t)(count - 1 - i);
                if (r.operand.kind == eVMXO_Argument || r.operand.kind == eVMXO_ArgumentK) argumentReads = 1;
                units.push_back(r);
                ++reads;
            }
        units[at - 1].call.reads = reads;
        units[at - 1].call.argumentReads = argumentReads;
        p = q - 4; // the operands inside belong to this call
    }
}

void Translate(const uint8_t* code, int size, VMXEntry* out)
{
    for (int p = 0; p < size;)
    {
        VMXEntry& e = out[p / 4];
        const uint32_t w0 = VM_ReadU32(code + p);
        const int len0 = VM_InstructionLength(w0);
        if (p + len0 > size) break;
        e.word = w0;
        e.op = eVMX_Generic;
        e.length = (uint8_t)len0;
        const Window x(code, size, p);
        double k = 0;
        int type = 0, slot = 0, id, id2, id3;

        if ((id = WholeLocal(x, 0, eVM_PUSH)) >= 0)
        {
            e.op = eVMX_PushLocal;
            e.a = id;
            int n = 0, row = 0, array = 0, column = 0, chain2 = 0;
            const int chain = ConstantChain(x, 1), after = 1 + 2 * chain;
            // push.v local a; <an element of a local array>; op.v.v; pop.v.v local a
            if ((n = LocalElementAccess(x, 1, eVM_PUSH, &row, &array, &column)) > 0 && x.n > n + 2 &&
                IsArith(x.Op(n + 1)) && x.Types(n + 1) == ((eVMT_Variable << 4) | eVMT_Variable) &&
                WholeLocal(x, n + 2, eVM_POP) == id)
            {
                e.op = column < 0 ? eVMX_LocalArray1Accum : eVMX_LocalArray2Accum;
                e.sub = x.Op(n + 1);
                e.b = array;
                e.c = row;
                e.e = column < 0 ? 0 : column;
                e.length = (uint8_t)(x.End(n + 3) - p);
            }
            // push.v local a; push.v local b; <chain>; op.v.v, not stored into a
            // local (push.v local b on takes that as its own sequence)
            else if ((id2 = WholeLocal(x, 1, eVM_PUSH)) >= 0 &&
                     IsArithVV(x, 2 + 2 * (chain2 = ConstantChain(x, 2))) &&
                     WholeLocal(x, 3 + 2 * chain2, eVM_POP) < 0)
            {
                const int at = 2 + 2 * chain2;
                e.op = chain2 >= 1 ? eVMX_LocalLocalChain : eVMX_LocalLocalArith;
                e.sub = x.Op(at);
                e.pad = (uint8_t)chain2;
                e.b = id2;
                e.length = (uint8_t)(x.End(at + 1) - p);
            }
            // push.v local a; <chain>; op.v.v; pop.v.v local b
            else if (IsArithVV(x, after) && (id2 = WholeLocal(x, after + 1, eVM_POP)) >= 0)
            {
                e.op = eVMX_ArithLocalChainStore;
                e.sub = x.Op(after);
                e.pad = (uint8_t)chain;
                e.b = id2;
                e.length = (uint8_t)(x.End(after + 2) - p);
            }
            // push.v local a; push K; op.x.v; pop.v.v local b
            else if (Constant(x, 1, &k, &type) && x.n > 2 && TakesRecordAnd(x, 2, type) && IsArith(x.Op(2)) &&
                     KnownDivisor(x.Op(2), k) && (id2 = WholeLocal(x, 3, eVM_POP)) >= 0)
            {
                e.op = eVMX_LocalArithKStore;
                e.sub = x.Op(2);
                e.b = id2;
                e.d = k;
                e.length = (uint8_t)(x.End(4) - p);
            }
            // push.v local a; push K; cmp.x.v; bt|bf
            else if (ConstantCompareBranch(x, eVMX_LocalCmpKBranch, e))
            {
            }
            // push.v local a; push.s K; add.s.v, then pop.v.v local a or not
            else if (x.n > 2 && x.Op(1) == eVM_PUSH && VM_WordT1(x.word[1]) == eVMT_String &&
                     x.Op(2) == eVM_ADD && x.Types(2) == ((eVMT_Variable << 4) | eVMT_String))
            {
                const char* text = Code_GetString((int32_t)x.operand[1]);
                if (text != nullptr)
                {
                    const bool back = WholeLocal(x, 3, eVM_POP) == id;
                    e.op = back ? eVMX_LocalAppendText : eVMX_LocalConcatText;
                    e.text = text;
                    e.textLength = (int32_t)std::strlen(text);
                    e.length = (uint8_t)(x.End(back ? 4 : 3) - p);
                }
            }
        }
        else if (Constant(x, 0, &k, &type) && x.n > 1 && x.Op(1) == eVM_CONV &&
                 x.Types(1) == ((eVMT_Variable << 4) | type))
        {
            e.op = eVMX_PushRecordK;
            e.d = k;
            e.length = (uint8_t)(x.End(2) - p);
            double k2;
            int type2;
            if (x.n > 3 && Constant(x, 2, &k2, &type2) && x.Op(3) == eVM_CONV &&
                x.Types(3) == ((eVMT_Variable << 4) | type2))
            {
                e.op = eVMX_PushRecordK2;
                VM_SetSecondConstant(e, k2);
                e.length = (uint8_t)(x.End(4) - p);
            }
        }
        else if (x.n > 1 && x.Op(0) == eVM_PUSH && VM_WordT1(x.word[0]) == eVMT_String &&
                 x.Op(1) == eVM_CONV && x.Types(1) == ((eVMT_Variable << 4) | eVMT_String))
        {
            const char* text = Code_GetString((int32_t)x.operand[0]);
            if (text != nullptr)
            {
                e.op = eVMX_PushRecordText;
                e.text = text;
                e.textLength = (int32_t)std::strlen(text);
                e.length = (uint8_t)(x.End(2) - p);
            }
        }
        else if (Constant(x, 0, &k, &type) && x.n > 1 && TakesRecordAnd(x, 1, type) && IsArith(x.Op(1)) &&
                 KnownDivisor(x.Op(1), k))
        {
            e.op = eVMX_ArithK;
            e.sub = x.Op(1);
            e.d = k;
            e.length = (uint8_t)(x.End(2) - p);
        }
        else if (Constant(x, 0, &k, &type) && x.n > 2 && TakesRecordAnd(x, 1, type) && IsCompare(x.Op(1)) &&
                 IsCondBranch(x.Op(2)))
        {
            e.op = eVMX_CmpKBranch;
            e.sub = x.Op(1);
            e.d = k;
            e.b = BranchTarget(x, 2);
            e.pad = x.Op(2);
            e.length = (uint8_t)(x.End(3) - p);
        }
        else if (x.n > 1 && IsArith(x.Op(0)) && x.Types(0) == ((eVMT_Variable << 4) | eVMT_Variable) &&
                 IsReturnOfRecord(x, 1))
        {
            e.op = eVMX_ArithReturn;
            e.sub = x.Op(0);
            e.length = (uint8_t)(x.End(2) - p);
        }
        else if (x.n > 1 && IsArith(x.Op(0)) && x.Types(0) == ((eVMT_Variable << 4) | eVMT_Variable) &&
                 (id2 = WholeLocal(x, 1, eVM_POP)) >= 0)
        {
            e.op = eVMX_ArithStoreLocal;
            e.sub = x.Op(0);
            e.b = id2;
            e.length = (uint8_t)(x.End(2) - p);
        }
        else if (IsArith(x.Op(0)) && x.Types(0) == ((eVMT_Variable << 4) | eVMT_Variable))
        {
            e.op = eVMX_ArithVV;
            e.sub = x.Op(0);
        }
        else if ((id = LocalIndex(x, 0)) >= 0)
        {
            // push.e -7; push.v local a; conv.v.i; push.i 32000; mul.i.i; push.v
            // local c; conv.v.i; add.i.i; pop.v.v of an element
            if (RowScale(x, 3) && (id3 = LocalColumn(x, 5)) >= 0 && x.n > 8 && x.Op(7) == eVM_ADD &&
                x.Types(7) == ((eVMT_Int << 4) | eVMT_Int) &&
                (id2 = StackSelectorElement(x, 8, eVM_POP)) >= 0)
            {
                e.op = eVMX_LocalArray2Write;
                e.a = id;
                e.b = id2;
                e.c = id3;
                e.length = (uint8_t)(x.End(9) - p);
            }
        }
        else if (int form = 0; (id = WholeSelf(x, 0, eVM_PUSH, &form)) >= 0)
        {
            e.op = eVMX_PushSelf;
            e.sub = (uint8_t)form;
            e.a = id;
            int form2 = 0;
            // push.v self.a; push K; op.x.v; pop.v.v self.b
            if (Constant(x, 1, &k, &type) && x.n > 2 && TakesRecordAnd(x, 2, type) && IsArith(x.Op(2)) &&
                KnownDivisor(x.Op(2), k) && (id2 = WholeSelf(x, 3, eVM_POP, &form2)) >= 0)
            {
                e.op = eVMX_SelfArithKStore;
                e.sub = x.Op(2);
                e.pad = (uint8_t)(form | (form2 << 2) | (id == id2 && form == form2 ? kVMSameSelfVariable : 0));
                e.b = id2;
                e.d = k;
                e.length = (uint8_t)(x.End(4) - p);
            }
        }
        else if (int form = 0; (id = WholeSelf(x, 0, eVM_POP, &form)) >= 0)
        {
            e.op = eVMX_PopSelf;
            e.sub = (uint8_t)form;
            e.a = id;
        }
        else if (IsArgumentRead(x, 0, &slot))
        {
            // push.v argumentN; push K; cmp.x.v; bt|bf, or push K; op.x.v
            if (ConstantCompareBranch(x, eVMX_ArgumentCmpKBranch, e) ||
                ConstantArith(x, eVMX_ArgumentArithK, e))
                e.a = slot;
        }
        else if (x.Op(0) == eVM_CALL && VM_WordT1(w0) == eVMT_Int && x.n > 0 &&
                 (int32_t)x.operand[0] >= kFirstScriptId && (int32_t)x.operand[0] < kFirstExtensionId &&
                 VM_WordImm(w0) <= kMaxScriptArguments)
        {
            // The target is the script's index; the run finds its code through
            // the table at each call (a script's code may be made later).
            e.op = eVMX_CallScript;
            e.a = (int32_t)x.operand[0] - kFirstScriptId;
            e.pad = (uint8_t)VM_WordImm(w0);
            e.b = 0; // resolved by the first call
            e.callee = nullptr;
        }
        else if (x.Op(0) == eVM_CALL && VM_WordT1(w0) == eVMT_Int && x.n > 0 && (int32_t)x.operand[0] >= 0 &&
                 (int32_t)x.operand[0] < g_FunctionCount && VM_WordImm(w0) <= 255)
        {
            // The handler (or real form) as the table has it now; a call under
            // another generation of the table takes the instruction.
            const SFunctionEntry& f = g_Functions[(int32_t)x.operand[0]];
            e.a = (int32_t)x.operand[0];
            e.pad = (uint8_t)VM_WordImm(w0);
            e.b = (int32_t)g_FunctionGeneration;
            if (e.pad >= 1 && f.real != nullptr)
            {
                e.op = eVMX_CallBuiltinReal;
                e.form = f.real;
            }
            else
            {
                e.op = eVMX_CallBuiltin;
                e.routine = f.routine;
            }
        }
        else if (x.Op(0) == eVM_POPENV && VM_WordTypes(w0) != kPopEnvBreakOut)
        {
            e.op = eVMX_PopEnv;
            e.b = BranchTarget(x, 0);
        }
        else if (IsBuiltinRead(x, 0, &id))
        {
            e.op = eVMX_PushBuiltin;
            e.a = id;
        }
        else if (IsBuiltinWrite(x, 0, &id))
        {
            e.op = eVMX_PopBuiltin;
            e.a = id;
        }
        p += len0;
    }
    VMXEntry& end = out[size / 4];
    end.op = eVMX_End;
    end.word = 0;
    end.length = 0;
}

// A chain sequence reads its operations and constants from the eVMX_ArithK
// entries of its pairs, the first one 8 bytes (two entries) after its own
// entry, or 16 (four) after one that reads two locals: one whose pairs are not all such entries runs its
// instruction as it is.
void CheckChains(VMXEntry* entries, int count)
{
    for (int i = 0; i < count; ++i)
    {
        VMXEntry& e = entries[i];
        const bool two = e.op == eVMX_LocalLocalChain;
        if (e.op != eVMX_ArithLocalChainStore && !two) continue;
        int k = i + 2;
        bool whole = VM_InstructionLength(e.word) == 8;
        if (two)
        {
            whole = whole && i + 2 < count && VM_InstructionLength(entries[i + 2].word) == 8;
            k = i + 4;
        }
        for (int n = 0; whole && n < e.pad; ++n)
        {
            whole = k < count && entries[k].op == eVMX_ArithK && entries[k].length >= 8;
            if (whole) k += entries[k].length / 4;
        }
        if (!whole)
        {
            e.op = eVMX_Generic;
            e.length = (uint8_t)VM_InstructionLength(e.word);
        }
    }
}

// The pairs of the local chains that CheckChains kept, copied side by side
// into units as constant operands (the entry keeps their index in c until
// the units are placed), so that the step reads them from one place without
// the pairs' lengths: each unit's operation as the chain's switch takes it
// (VMXChainOp), the last one marked. A remainder by a whole constant that a
// 32-bit remainder takes exactly and without overflow is eVMXC_ModWhole.
void PlanLocalChains(VMXEntry* entries, int count, std::vector<VMXUnit>& units)
{
    for (int i = 0; i < count; ++i)
    {
        VMXEntry& e = entries[i];
        if (e.op != eVMX_ArithLocalChainStore && e.op != eVMX_LocalLocalChain) continue;
        int k = i + (e.op == eVMX_LocalLocalChain ? 4 : 2);
        const int32_t at = (int32_t)units.size();
        for (int n = 0; n < e.pad; ++n)
        {
            // each pair as CheckChains found it, or the instruction as it is
            if (k >= count || entries[k].op != eVMX_ArithK || entries[k].length < 8)
            {
                units.resize((size_t)at);
                e.op = eVMX_Generic;
                e.length = (uint8_t)VM_InstructionLength(e.word);
                break;
            }
            const VMXEntry& pair = entries[k];
            VMXUnit u{};
            u.operand.kind = eVMXO_Constant;
            u.operand.k = pair.d;
            constexpr double kInt32 = 2147483648.0;
            switch (pair.sub)
            {
                case eVM_ADD:
                    u.operand.op = eVMXC_Add;
                    break;
                case eVM_SUB:
                    u.operand.op = eVMXC_Sub;
                    break;
                case eVM_MUL:
                    u.operand.op = eVMXC_Mul;
                    break;
                case eVM_DIV:
                    u.operand.op = eVMXC_Div;
                    break;
                default: // eVM_MOD
                    u.operand.op = eVMXC_Mod;
                    if (pair.d > -kInt32 && pair.d < kInt32 && (double)(int32_t)pair.d == pair.d &&
                        pair.d != -1)
                    {
                        u.operand.op = eVMXC_ModWhole;
                        u.operand.id = (int32_t)pair.d;
                    }
                    break;
            }
            units.push_back(u);
            k += pair.length / 4;
        }
        if (e.op == eVMX_Generic) continue;
        if ((int32_t)units.size() == at)
        {
            VMXUnit end{};
            end.operand.op = eVMXC_End;
            units.push_back(end);
        }
        units.back().operand.op |= kVMXChainLast;
        e.c = at;
    }
}

// The end of a loop: a local stepped by adding a constant (or subtracting a
// number, which is the add of its negation to the bit) and stored back, then
// a branch to the loop's test of that local against a constant that leaves
// the loop with bf, becomes one step (eVMX_LocalAddLoop) that also runs the
// branch and the test. The branch and the test keep their own entries; the
// step keeps what it needs of the test beside it, so that it neither chooses
// its operation nor reads the test's entry at run time. Runs on numbered
// locals: the same local has the same field everywhere.
void JoinLoopSteps(VMXEntry* entries, int count)
{
    for (int i = 0; i < count; ++i)
    {
        VMXEntry& e = entries[i];
        if (e.op != eVMX_LocalArithKStore || e.a != e.b || e.length < 4) continue;
        const bool add = e.sub == eVM_ADD || (e.sub == eVM_SUB && !std::isnan(e.d));
        // (the push.v is 8 bytes: the entry of its operand word is no instruction's)
        if (!add || VM_InstructionLength(e.word) != 8) continue;
        const int next = i + e.length / 4;
        if (next >= count || VM_WordOp(entries[next].word) != eVM_B || entries[next].length == 0) continue;
        const int32_t top = 4 * next + 4 * VM_WordBranch(entries[next].word);
        if (top < 0 || top / 4 >= count) continue;
        const VMXEntry& test = entries[top / 4];
        if (test.op != eVMX_LocalCmpKBranch || test.a != e.a || test.pad != eVM_BF) continue;
        VMXEntry& loop = entries[i + 1];
        loop.a = top + test.length - 4 * i;
        loop.b = test.b - 4 * i;
        loop.d = test.d;
        if (e.sub == eVM_SUB) e.d = -e.d;
        e.op = eVMX_LocalAddLoop;
        e.sub = test.sub;
    }
}

// A built-in call followed by add.v.v, alone (sub 1) or with the pop into a
// local (sub 2), as their eVMX_ArithVV or eVMX_ArithStoreLocal entry right
// after the call's: the call adds a real result to a real below it itself
// and goes on past that entry.
void JoinBuiltinAdds(VMXEntry* entries, int count)
{
    for (int i = 0; i + 2 < count; ++i)
    {
        VMXEntry& e = entries[i];
        if ((e.op != eVMX_CallBuiltin && e.op != eVMX_CallBuiltinReal) || VM_InstructionLength(e.word) != 8)
            continue;
        const VMXEntry& next = entries[i + 2];
        if (next.sub != eVM_ADD) continue;
        e.sub = next.op == eVMX_ArithVV ? 1 : next.op == eVMX_ArithStoreLocal ? 2 : 0;
    }
}

// A text made from a local and a constant (eVMX_LocalConcatText) whose
// value is stored back into the same local, with nothing between that could
// read the local (no instruction naming its id in any form, no branch, no
// return): the local's text can move into the new one and grow in place,
// since nothing sees the local again before the store replaces it. Only an
// error report does, and it finds the local's text where the move put it: the
// new text stays where it was pushed until the store takes it, taken by
// nothing but adds onto its end (the items on the stack before each
// instruction, from the code's stack map, tell what an instruction takes).
// Then pad is 1 + the words from the sequence's end to the store.
void JoinTextStores(const uint8_t* code, int size, VMXEntry* entries, const VMStackMap& map)
{
    constexpr int kMaxBetween = 32;
    const auto items = [&map](int at, size_t* n)
    {
        const uint8_t* kinds;
        return map.At((uint32_t)at, &kinds, n);
    };
    for (int p = 0; p < size; p += 4)
    {
        VMXEntry& e = entries[p / 4];
        if (e.op != eVMX_LocalConcatText) continue;
        const uint32_t id = (uint32_t)e.a & kVarIdMask;
        const int from = p + e.length;
        size_t held; // the items up to the new text
        if (!items(from, &held) || held == 0) continue;
        int q = from;
        for (int n = 0; n < kMaxBetween && q < size; ++n)
        {
            const Window x(code, size, q);
            if (x.n == 0) break;
            const uint8_t op = x.Op(0);
            if ((op & kVMOpBranch) || op == eVM_RET || op == eVM_EXIT) break;
            size_t before, after;
            if (!items(q, &before) || !items(x.End(1), &after) || before < held) break;
            if ((op == eVM_PUSH || op == eVM_POP) && (x.operand[0] & kVarIdMask) == id &&
                VM_InstructionLength(x.word[0]) == 8 &&
                (VM_WordT1(x.word[0]) == eVMT_Variable ||
                 (op == eVM_POP && VM_WordT1(x.word[0]) == eVMT_Int)))
            {
                if (WholeLocal(x, 0, eVM_POP) == (int)id && before == held && (q - from) / 4 < 255)
                    e.pad = (uint8_t)(1 + (q - from) / 4);
                break;
            }
            // What the instruction takes: one result for all but the stores.
            const bool plain = op == eVM_PUSH || op == eVM_CALL || op == eVM_POPZ ||
                               (op >= eVM_CONV && op <= eVM_SGT) ||
                               (op == eVM_POP && VM_WordT1(x.word[0]) != eVMT_Error);
            if (!plain) break;
            const size_t results = op == eVM_POP || op == eVM_POPZ ? 0 : 1;
            if (before + results < after) break;
            const size_t taken = before + results - after;
            if (taken > before - held &&
                !(op == eVM_ADD && taken == 2 && before == held + 1 && after == held))
                break;
            q = x.End(1);
        }
    }
}

// An argument op K as the one argument of a script call: the step goes on
// into the call itself (pad 1).
void JoinCallArguments(VMXEntry* entries, int count)
{
    for (int i = 0; i < count; ++i)
    {
        VMXEntry& e = entries[i];
        if (e.op != eVMX_ArgumentArithK || e.length < 4) continue;
        const int next = i + e.length / 4;
        if (next < count && entries[next].op == eVMX_CallScript && entries[next].pad == 1) e.pad = 1;
    }
}

// The end of a repeat loop (eVMX_RepeatEnd) at an instruction that is no
// sequence of its own.
void JoinRepeatEnds(const uint8_t* code, int size, VMXEntry* entries)
{
    for (int p = 0; p < size; p += 4)
    {
        VMXEntry& e = entries[p / 4];
        if (e.op != eVMX_Generic || e.length == 0) continue;
        const Window x(code, size, p);
        if (x.n < 5 || x.Op(0) != eVM_PUSH || VM_WordT1(x.word[0]) != eVMT_Int || x.operand[0] != 1 ||
            x.Op(1) != eVM_SUB || x.Types(1) != ((eVMT_Int << 4) | eVMT_Int) || x.Op(2) != eVM_DUP ||
            x.Types(2) != eVMT_Int || VM_WordImm(x.word[2]) != 0 || x.Op(3) != eVM_CONV ||
            x.Types(3) != ((eVMT_Bool << 4) | eVMT_Int) || x.Op(4) != eVM_BT)
            continue;
        e.op = eVMX_RepeatEnd;
        e.b = BranchTarget(x, 4);
        e.length = (uint8_t)(x.End(5) - p);
    }
}

// A local pushed (and negated) as the one argument of a built-in call: one
// step with the call's (eVMX_CallBuiltinLocal and its kin).
void JoinBuiltinLocals(const uint8_t* code, int size, VMXEntry* entries, int count)
{
    for (int p = 0; p + 12 <= size; p += 4)
    {
        VMXEntry& e = entries[p / 4];
        if (e.op != eVMX_PushLocal || e.length != 8) continue;
        const uint32_t next = VM_ReadU32(code + p + 8);
        const bool negated = VM_WordOp(next) == eVM_NEG && VM_WordT1(next) == eVMT_Variable;
        const int at = p + (negated ? 12 : 8);
        if (at / 4 >= count) continue;
        const VMXEntry& call = entries[at / 4];
        if ((call.op != eVMX_CallBuiltin && call.op != eVMX_CallBuiltinReal) || call.pad != 1) continue;
        if (call.op == eVMX_CallBuiltinReal)
            e.op = negated ? eVMX_CallRealNegLocal : eVMX_CallRealLocal;
        else
            e.op = negated ? eVMX_CallBuiltinNegLocal : eVMX_CallBuiltinLocal;
        e.sub = call.sub; // the add after the call, which picks the step
        e.length = (uint8_t)(at - p);
    }
}

// A local pushed right before a built-in call from a local (the left side
// of x + f(y), or the first argument of g(x, f(y))): the push goes on into
// that call's step at once (eVMX_PushLocalThenCall).
void JoinLocalsBeforeCalls(VMXEntry* entries, int count)
{
    for (int i = 0; i + 2 < count; ++i)
    {
        VMXEntry& e = entries[i];
        if (e.op != eVMX_PushLocal || e.length != 8) continue;
        const uint8_t next = entries[i + 2].op;
        if (next == eVMX_CallBuiltinLocal || next == eVMX_CallBuiltinNegLocal || next == eVMX_CallRealLocal ||
            next == eVMX_CallRealNegLocal)
            e.op = eVMX_PushLocalThenCall;
    }
}

// Whether an instruction of the code may reach a local (see VMTranslation).
bool UsesLocals(const uint8_t* code, int size)
{
    for (int p = 0; p < size;)
    {
        const uint32_t w = VM_ReadU32(code + p);
        const int len = VM_InstructionLength(w);
        if (len <= 0 || p + len > size) return true;
        const uint8_t op = VM_WordOp(w);
        const bool variable = (op == eVM_PUSH && VM_WordT1(w) == eVMT_Variable) ||
                              (op == eVM_POP && (VM_WordT1(w) == eVMT_Variable || VM_WordT1(w) == eVMT_Int));
        if (variable)
        {
            if (len < 8) return true;
            const uint32_t ref = VM_ReadU32(code + p + 4);
            if (!(ref & kVarSelectorInWord)) return true;
            const int sel = VM_WordImmSigned(w);
            if (!(ref & kVarInstanceBias) && (sel == eVMSel_Local || sel == eVMSel_LocalOrSelf)) return true;
        }
        p += len;
    }
    return false;
}

// Gives each local the sequences name a slot of the run's locals (the first
// 255 distinct ones; later ones go without) and writes it above the id. An
// entry naming an id too wide for the field runs its instruction as it is.
class LocalSlots
{
  public:
    // The field for a local id, or -1 when the id does not fit.
    int32_t Field(int32_t id)
    {
        if (id < 0 || id > kVMLocalIdMask) return -1;
        int slot = 0;
        for (int i = 0; i < m_count; ++i)
            if (m_ids[i] == id) slot = i + 1;
        if (slot == 0 && m_count < kVMLocalSlots - 1)
        {
            m_ids[m_count++] = id;
            slot = m_count;
        }
        return id | (int32_t)((uint32_t)slot << kVMLocalSlotShift);
    }

  private:
    int32_t m_ids[kVMLocalSlots - 1];
    int m_count = 0;
};

// The locals a plan's operands read get their fields; false when one does not fit.
bool NumberOperands(LocalSlots& slots, VMXUnit* u, int n)
{
    for (int i = 0; i < n; ++i)
    {
        VMXOperand& o = u[i].operand;
        if (o.kind != eVMXO_Local && o.kind != eVMXO_LocalK) continue;
        const int32_t field = slots.Field(o.id);
        if (field < 0) return false;
        o.id = field;
    }
    return true;
}

void NumberLocals(VMXEntry* entries, int count, std::vector<VMXUnit>& units)
{
    LocalSlots slots;
    for (int i = 0; i < count; ++i)
    {
        VMXEntry& e = entries[i];
        bool a = false, b = false, c = false, x = false;
        switch (e.op)
        {
            case eVMX_CallOperands:
            {
                VMXUnit* plan = units.data() + e.b;
                if (!NumberOperands(slots, plan + 1 + plan->call.count, plan->call.reads))
                {
                    e.op = eVMX_Generic;
                    e.length = (uint8_t)VM_InstructionLength(e.word);
                }
                continue;
            }
            case eVMX_OperandChainReturn:
                if (!NumberOperands(slots, units.data() + e.b, 1 + e.pad))
                {
                    e.op = eVMX_Generic;
                    e.length = (uint8_t)VM_InstructionLength(e.word);
                }
                continue;
            case eVMX_PushLocal:
            case eVMX_LocalCmpKBranch:
            case eVMX_LocalAppendText:
            case eVMX_LocalConcatText:
                a = true;
                break;
            case eVMX_LocalArithKStore:
            case eVMX_LocalLocalArith:
            case eVMX_ArithLocalChainStore:
            case eVMX_LocalLocalChain:
                a = b = true;
                break;
            case eVMX_LocalArray2Write:
            case eVMX_LocalArray1Accum:
                a = b = c = true;
                break;
            case eVMX_LocalArray2Accum:
                a = b = c = x = true;
                break;
            case eVMX_ArithStoreLocal:
                b = true;
                break;
            default:
                continue;
        }
        const int32_t fa = a ? slots.Field(e.a) : 0, fb = b ? slots.Field(e.b) : 0,
                      fc = c ? slots.Field(e.c) : 0, fx = x ? slots.Field(e.e) : 0;
        if (fa < 0 || fb < 0 || fc < 0 || fx < 0)
        {
            e.op = eVMX_Generic;
            e.length = (uint8_t)VM_InstructionLength(e.word);
            continue;
        }
        if (a) e.a = fa;
        if (b) e.b = fb;
        if (c) e.c = fc;
        if (x) e.e = fx;
    }
}
} // namespace

VMTranslation* VM_Translation(VMBuffer* code)
{
    if (code->m_translation) return code->m_translation.get();
    if (code->m_translationRefused) return nullptr;
    // Only a checked code: the sequences rely on what the check proved.
    if (!code->m_stackMap || code->m_data == nullptr || code->m_size <= 0 || code->m_size % 4 != 0 ||
        code->m_size / 4 >= 0x3FFFFFFF)
    {
        code->m_translationRefused = true;
        return nullptr;
    }
    auto t = std::make_shared<VMTranslation>();
    t->count = code->m_size / 4 + 1;
    t->entries = new VMXEntry[(size_t)t->count]();
    Translate(code->m_data, code->m_size, t->entries);
    t->usesLocals = UsesLocals(code->m_data, code->m_size);
    CheckChains(t->entries, t->count);
    JoinTextStores(code->m_data, code->m_size, t->entries, *code->m_stackMap);
    PlanChains(code->m_data, code->m_size, t->entries, t->units);
    PlanCalls(code->m_data, code->m_size, t->entries, t->units);
    PlanLocalChains(t->entries, t->count, t->units);
    NumberLocals(t->entries, t->count, t->units);
    JoinLoopSteps(t->entries, t->count);
    JoinBuiltinAdds(t->entries, t->count);
    JoinRepeatEnds(code->m_data, code->m_size, t->entries);
    JoinCallArguments(t->entries, t->count);
    JoinBuiltinLocals(code->m_data, code->m_size, t->entries, t->count);
    JoinLocalsBeforeCalls(t->entries, t->count);
    // The units are all made: the entries get their addresses.
    for (int i = 0; i < t->count; ++i)
    {
        VMXEntry& e = t->entries[i];
        if (e.op == eVMX_CallOperands || e.op == eVMX_OperandChainReturn) e.plan = t->units.data() + e.b;
        if (e.op == eVMX_ArithLocalChainStore || e.op == eVMX_LocalLocalChain) e.plan = t->units.data() + e.c;
    }
    code->m_translation = std::move(t);
    return code->m_translation.get();
}
