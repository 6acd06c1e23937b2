// The computing instructions: conv, the arithmetic and logic operators, the
// shifts, neg, not and the six comparisons, for every pair of operand types.
#include "Code/VM_Internal.h"
#include "Platform/Platform_Memory.h"
#include "Platform/Platform_String.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

namespace
{
// A reduced operand: a value record stands for the plain type of its kind.
enum RType : uint8_t
{
    // Each value repeats an eVMT_* code, so a reduced tag can be compared directly with an
    // instruction's type field (s.t == to in VM_DoConv) and handed to VM_ArithResultType.
    // Renumbering them apart would break both.
    R_D = eVMT_Double,
    R_F = eVMT_Float,
    R_I = eVMT_Int,
    R_L = eVMT_Long,
    R_B = eVMT_Bool,
    R_S = eVMT_String,
};
// A string operand is held here as a bare pointer to the same text as its stack item, with no copy
// made. Exactly one of the two may free it: the item if a reduction fails, the Red once both
// operands have been reduced.
struct Red
{
    // Names the valid union member. R_I and R_B share i, which is why so many default branches
    // below read i without testing for booleans.
    uint8_t t;
    union
    {
        double d;
        float f;
        int32_t i;
        int64_t l;
        char* s;
    };
};

// Only the wording of the error differs by mode; which records are accepted is the same in all
// three.
enum ReduceTexts
{
    kTextsPlain,   // the reduction texts
    kTextsMul,     // "Variable is malformed" for malformed records
    kTextsMulLeft, // and also for an array
};

// Reads an item as its plain type. Returns an error text or null. The item is
// not changed: on success a string's text now belongs to the caller as well.
const char* Reduce(uint8_t* p, int type, Red* r, ReduceTexts texts)
{
    // Variable never appears as a result tag: a record is replaced by the plain type of its kind.
    // An int32 record holding 7 gives R_I with i = 7, just like a plain int on the stack.
    switch (type)
    {
        case eVMT_Double:
            r->t = R_D;
            r->d = VM_F64(p);
            return nullptr;
        case eVMT_Float:
            r->t = R_F;
            r->f = VM_F32(p);
            return nullptr;
        case eVMT_Int:
            r->t = R_I;
            r->i = VM_I32(p);
            return nullptr;
        case eVMT_Long:
            r->t = R_L;
            r->l = VM_I64(p);
            return nullptr;
        case eVMT_Bool:
            r->t = R_B;
            r->i = VM_I32(p);
            return nullptr;
        case eVMT_String:
            r->t = R_S;
            r->s = VM_Str(p);
            return nullptr;
        case eVMT_Variable:
        {
            // The kind is masked first because the high byte of the kind word is not part of it.
            // Only real, string, int64 and int32 records can be reduced; every other kind ends in
            // an error text.
            const SValue* v = VM_Rec(p);
            switch (v->kind & VALUE_KIND_MASK)
            {
                case VALUE_REAL:
                    r->t = R_D;
                    r->d = v->val;
                    return nullptr;
                case VALUE_STRING:
                    r->t = R_S;
                    r->s = v->str;
                    return nullptr;
                case VALUE_INT64:
                    r->t = R_L;
                    r->l = v->v64;
                    return nullptr;
                case VALUE_INT32:
                    r->t = R_I;
                    r->i = v->v32;
                    return nullptr;
                case VALUE_ARRAY:
                    // VM_DoBinary passes the mulLeft mode for the left factor only, so an array on
                    // the left of a multiplication reports a malformed variable while one on the
                    // right reports illegal array use.
                    return texts == kTextsMulLeft ? "Variable is malformed" : "illegal array use";
                case VALUE_UNDEFINED:
                    return "undefined value";
                case VALUE_PTR:
                    return "illegal pointer use";
                default:
                    return texts == kTextsPlain ? "Malformed variable" : "Variable is malformed";
            }
        }
        default:
            return "Malformed variable";
    }
}

// Converts numeric tags only. The default reads i, which serves ints and booleans but would be
// meaningless for a string, so callers must have dealt with texts first. Large 64-bit values round
// to the nearest double.
double ToDouble(const Red& r)
{
    switch (r.t)
    {
        case R_D:
            return r.d;
        case R_F:
            return r.f;
        case R_L:
            return (double)r.l;
        default:
            return (double)r.i;
    }
}
int64_t ToInt64(const Red& r)
{
    switch (r.t)
    {
        case R_D:
            return VM_Trunc64(r.d);
        case R_F:
            return VM_Trunc64(r.f);
        case R_L:
            return r.l;
        default:
            return r.i;
    }
}

// add, sub or mul of two numbers of one type (unsigned integers wrap).
template <typename T> T AddSubMul(uint8_t op, T a, T b)
{
    // Any operator other than add and sub multiplies, so the caller has to limit op to the three.
    // Integer callers pass unsigned types because signed overflow is undefined in C++, whereas
    // unsigned wraps.
    return op == eVM_ADD ? a + b : op == eVM_SUB ? a - b : a * b;
}

// The pair is chosen between when VM_ArithResultType rejects the operand types: onString if either
// operand is a text, onError otherwise. For add and mul the two are the same.
struct OpTexts
{
    const char* onString;
    const char* onError;
};
OpTexts TextsOf(uint8_t op)
{
    switch (op)
    {
        case eVM_MUL:
            return {"DoMul :: Execution Error", "DoMul :: Execution Error"};
        case eVM_DIV:
            return {"DoDiv :: Execution Engine - Cannot operate on string type", "DoDiv :: Execution Error"};
        case eVM_REM:
            return {"DoRem :: Execution Engine - Cannot operate on string type", "DoRem :: Execution Error"};
        case eVM_MOD:
            return {"DoMod :: Execution Engine - Cannot operate on string type", "DoMod :: Execution Error"};
        case eVM_ADD:
            return {"DoAdd :: Execution Error", "DoAdd :: Execution Error"};
        case eVM_SUB:
            return {"DoSub :: Execution Engine - Cannot operate on string type", "DoSub:: Execution Error"};
        case eVM_AND:
            return {"DoAnd :: Execution Engine - Cannot operate on string type", "DoAnd :: Execution Error"};
        case eVM_OR:
            return {"DoOr :: Execution Engine - Cannot operate on string type", "DoOr :: Execution Error"};
        case eVM_XOR:
            return {"DoXor :: Execution Engine - Cannot operate on string type", "DoXor :: Execution Error"};
        case eVM_SHL:
            return {"DoShl :: Execution Engine - Cannot operate on string type", "DoShl :: Execution Error"};
        default:
            return {"DoShr :: Execution Engine - Cannot operate on string type", "DoShr :: Execution Error"};
    }
}

// Pushes a result: a value record when a declared type is .v, else a plain item.
uint8_t* PushResult(uint8_t* sp, bool record, const Red& r)
{
    // The stack grows downwards, so a push lowers sp by 16 bytes for a record or 8 for a plain
    // item. sp must already be past the consumed operands, whose bytes may be overwritten here; r
    // therefore has to hold everything still needed.
    if (record)
    {
        sp -= 16;
        SValue* v = VM_Rec(sp);
        // A record made from scratch must carry no owner tag. The old stack bytes may hold
        // anything, so leaving the word as it was could make this record look like the owner of an
        // array block.
        v->flags = 0;
        switch (r.t)
        {
            case R_D:
                v->val = r.d;
                v->kind = VALUE_REAL;
                break;
            case R_I:
                // Clears all 8 payload bytes before the low 4 are set, so no leftover stack bytes
                // remain in the upper half.
                v->v64 = 0;
                v->v32 = r.i;
                v->kind = VALUE_INT32;
                break;
            case R_L:
                v->v64 = r.l;
                v->kind = VALUE_INT64;
                break;
            case R_S:
                v->str = r.s;
                v->kind = VALUE_STRING;
                break;
            default:
                // Records have no boolean kind, so a boolean result becomes an int32 record of 0
                // or 1. VM_DoBinary builds no R_F result, hence float has no case here or in the
                // plain switch below.
                v->v64 = 0;
                v->v32 = r.i;
                v->kind = VALUE_INT32;
                break;
        }
        return sp;
    }
    sp -= 8;
    switch (r.t)
    {
        case R_D:
            VM_F64(sp) = r.d;
            break;
        case R_L:
            VM_I64(sp) = r.l;
            break;
        case R_S:
            VM_Str(sp) = r.s;
            break;
        default:
            VM_PutI32(sp, r.i);
            break;
    }
    return sp;
}

char* Concat(const char* a, const char* b)
{
    // A null text counts as empty. The result is a new block even when both sides are empty, and
    // neither source is freed here: the caller still owns both.
    size_t la = a ? std::strlen(a) : 0, lb = b ? std::strlen(b) : 0;
    // The block is not cleared, so the two copies and the terminator must between them write every
    // byte of it.
    char* s = static_cast<char*>(ZK_ALLOC_NOCLEAR(la + lb + 1));
    if (la) std::memcpy(s, a, la);
    if (lb) std::memcpy(s + la, b, lb);
    s[la + lb] = 0;
    return s;
}

char* Repeat(const char* a, int64_t n)
{
    size_t la = a ? std::strlen(a) : 0;
    if (n < 0) n = 0;
    // Caps the count so that the text and its terminator fit in one memory manager block.
    // Comparing through a division avoids computing la * n, which could overflow before it was
    // checked. The repeat count shrinks to a whole number of copies, so the text is never cut in
    // the middle of one.
    if (la != 0 && (uint64_t)n > (MemoryManager::kMaxBlock - 1) / la)
        n = (int64_t)((MemoryManager::kMaxBlock - 1) / la);
    size_t total = la * (size_t)n;
    char* s = static_cast<char*>(ZK_ALLOC_NOCLEAR(total + 1));
    for (int64_t k = 0; k < n; ++k)
        std::memcpy(s + (size_t)k * la, a, la);
    s[total] = 0;
    return s;
}

// Errors in the middle of an instruction: the report first, while the
// operands still lie where they were (a local's text may be among them, see
// VMLocalsView), then the operands are released so that a run that ends
// quietly (debugger evaluation, tests) leaves nothing behind.
uint8_t* FailBinary(VMState* st, uint8_t* sp, int t1, int t2, const char* text)
{
    VM_ErrorAt(st, "%s", text);
    // Used while the stack items still own their texts, even if the left one has already been
    // reduced. Releasing goes through the items alone; freeing L.s as well would free the same
    // text twice. The second item starts where the first ends.
    VM_ReleaseItem(sp, t1);
    VM_ReleaseItem(sp + VM_StackSize(t1), t2);
    return nullptr;
}
uint8_t* FailReduced(VMState* st, Red& l, Red& r, const char* text)
{
    VM_ErrorAt(st, "%s", text);
    // The counterpart of FailBinary for after both reductions, when the texts belong to l and r.
    // Numbers need no release, and the stack items must not be released in addition.
    if (l.t == R_S) ZK_FREE(l.s);
    if (r.t == R_S) ZK_FREE(r.s);
    return nullptr;
}
} // namespace

void VM_ReleaseItem(uint8_t* p, int type)
{
    // Plain numbers own nothing, so only strings and records need work. Afterwards a string slot
    // is null and a record is undefined, and no dangling pointer is left in the stack bytes.
    if (type == eVMT_String)
    {
        ZK_FREE(VM_Str(p));
        VM_Str(p) = nullptr;
    }
    else if (type == eVMT_Variable)
        Value_Free(VM_Rec(p));
}

// Takes both operands off the stack, computes in the type VM_ArithResultType picks, and pushes one
// result. Returns the new stack pointer, or null after an error has been reported and the operands
// released.
uint8_t* VM_DoBinary(uint32_t w, uint8_t* sp, VMState* st)
{
    const uint8_t op = VM_WordOp(w);
    const int t1 = VM_WordT1(w), t2 = VM_WordT2(w);
    const OpTexts texts = TextsOf(op);
    const int s1 = VM_StackSize(t1), s2 = VM_StackSize(t2);
    // Refused before either slot is read: without a valid size the position of the left operand
    // cannot be worked out, so nothing is released here either.
    if (s1 == 0 || s2 == 0 || t1 > 6 || t2 > 6)
    {
        VM_ErrorAt(st, "%s", texts.onError);
        return nullptr;
    }
    // The right operand was pushed last and lies on top with type t1; the left lies beneath it
    // with type t2. The order matters for sub, div, mod and the shifts. With an 8-byte int above a
    // 16-byte record, rp is sp, lp is sp + 8 and top becomes sp + 24.
    uint8_t* rp = sp;
    uint8_t* lp = sp + s1;
    Red L, R;
    // The left operand is reduced first, so when both are unusable it is the left one's error that
    // gets reported.
    const char* e = Reduce(lp, t2, &L, op == eVM_MUL ? kTextsMulLeft : kTextsPlain);
    if (e == nullptr) e = Reduce(rp, t1, &R, op == eVM_MUL ? kTextsMul : kTextsPlain);
    if (e != nullptr) return FailBinary(st, sp, t1, t2, e);
    // The operand items are consumed from here on: their texts are in L and R.
    const bool record = t1 == eVMT_Variable || t2 == eVMT_Variable;
    // The stack as it stands with both operands popped. PushResult writes below this point, over
    // their old bytes.
    uint8_t* top = sp + s1 + s2;
    Red res;

    // The result's type decides the computation (doubles, 32 or 64 bits).
    const uint8_t type = VM_ArithResultType(op, L.t, R.t);
    // Both reductions succeeded by now, so this exit and the later ones must use FailReduced,
    // which frees the texts through L and R.
    if (type == eVMT_Error)
        return FailReduced(st, L, R, L.t == R_S || R.t == R_S ? texts.onString : texts.onError);
    if (type == eVMT_String)
    {
        res.t = R_S;
        // For add both operands are texts and both are freed after joining. The other string
        // result is a repetition with the count on the left and the text on the right: 3 * "ab"
        // gives "ababab". There only R holds a text to free.
        if (op == eVM_ADD)
        {
            res.s = Concat(L.s, R.s);
            ZK_FREE(L.s);
        }
        else
            res.s = Repeat(R.s, L.t == R_D ? VM_Trunc64(L.d) : L.i);
        ZK_FREE(R.s);
        return PushResult(top, record, res);
    }
    if (type == eVMT_Bool)
    {
        res.t = R_B;
        // And and or count only the value 1 as true, while xor counts any non-zero value. A
        // boolean holding -1 therefore gives 0 in an and with 1, but acts as true in an xor.
        if (op == eVM_AND)
            res.i = (L.i == 1 && R.i == 1) ? 1 : 0;
        else if (op == eVM_OR)
            res.i = (L.i == 1 || R.i == 1) ? 1 : 0;
        else
            res.i = ((L.i != 0) != (R.i != 0)) ? 1 : 0;
        return PushResult(top, record, res);
    }

    // With neither flag set the result is 64-bit, which is what the last branch of each case below
    // computes.
    const bool hasD = type == eVMT_Double;
    const bool bothI = type == eVMT_Int;
    switch (op)
    {
        case eVM_ADD:
        case eVM_SUB:
        case eVM_MUL:
            if (hasD)
            {
                double a = ToDouble(L), b = ToDouble(R);
                res.t = R_D;
                res.d = AddSubMul(op, a, b);
            }
            else if (bothI)
            {
                // Computed as uint32_t so that overflow wraps: 2147483647 + 1 gives -2147483648.
                uint32_t a = (uint32_t)L.i, b = (uint32_t)R.i;
                res.t = R_I;
                res.i = (int32_t)AddSubMul(op, a, b);
            }
            else
            {
                // An int mixed with a 64-bit operand is sign-extended by ToInt64 before the cast
                // to unsigned, so negative ints keep their value in the wrapped arithmetic.
                uint64_t a = (uint64_t)ToInt64(L), b = (uint64_t)ToInt64(R);
                res.t = R_L;
                res.l = (int64_t)AddSubMul(op, a, b);
            }
            break;
        case eVM_DIV:
            if (hasD)
            {
                double b = ToDouble(R);
                // Any divisor closer to zero than 1e-10 counts as zero, not just an exact 0.0:
                // dividing by 1e-11 is an error, dividing by 1e-9 is not.
                if (std::fabs(b) < 1e-10) return FailReduced(st, L, R, "DoDiv :: Divide by zero");
                res.t = R_D;
                res.d = ToDouble(L) / b;
            }
            else if (bothI)
            {
                if (R.i == 0) return FailReduced(st, L, R, "DoDiv :: Divide by zero");
                res.t = R_I;
                // Division by -1 is done as a wrapping negation, because the lowest int divided by
                // -1 does not fit in an int and is undefined in C++ (a trap on x86). Here it
                // yields the lowest int again. The same guard returns in the integer branches
                // below.
                res.i = (R.i == -1) ? (int32_t)(0u - (uint32_t)L.i) : L.i / R.i;
            }
            else
            {
                int64_t a = ToInt64(L), b = ToInt64(R);
                if (b == 0) return FailReduced(st, L, R, "DoDiv :: Divide by zero");
                res.t = R_L;
                res.l = (b == -1) ? (int64_t)(0ull - (uint64_t)a) : a / b;
            }
            break;
        case eVM_REM:
            // Despite its name this operator yields the whole quotient, not the remainder: 7 and 2
            // give 3, -7 and 2 give -3. An int by a double divides in 32 bits after truncating the
            // divisor, so 7 and 2.9 give 7 / 2 = 3.0.
            if (L.t == R_I && R.t == R_D)
            {
                int32_t b = VM_Trunc32(R.d);
                // Tested after truncation, so a divisor of 0.5 is a division by zero here although
                // eVM_DIV accepts it.
                if (b == 0) return FailReduced(st, L, R, "DoRem :: Divide by zero");
                res.t = R_D;
                res.d = (double)((b == -1) ? (int32_t)(0u - (uint32_t)L.i) : L.i / b);
            }
            else if (hasD)
            {
                // Other pairs with a double truncate both sides to 64 bits before dividing: 7.9
                // and 2.0 give 3.0, returned as a double.
                int64_t a = ToInt64(L), b = ToInt64(R);
                if (b == 0) return FailReduced(st, L, R, "DoRem :: Divide by zero");
                res.t = R_D;
                res.d = (double)((b == -1) ? (int64_t)(0ull - (uint64_t)a) : a / b);
            }
            else if (bothI)
            {
                if (R.i == 0) return FailReduced(st, L, R, "DoRem :: Divide by zero");
                res.t = R_I;
                res.i = (R.i == -1) ? (int32_t)(0u - (uint32_t)L.i) : L.i / R.i;
            }
            else
            {
                int64_t a = ToInt64(L), b = ToInt64(R);
                if (b == 0) return FailReduced(st, L, R, "DoRem :: Divide by zero");
                res.t = R_L;
                res.l = (b == -1) ? (int64_t)(0ull - (uint64_t)a) : a / b;
            }
            break;
        case eVM_MOD:
            if (hasD)
            {
                double b = ToDouble(R);
                if (std::fabs(b) < 1e-10) return FailReduced(st, L, R, "DoMod :: Divide by zero");
                res.t = R_D;
                // The result takes the sign of the left operand, as % does for the integers below:
                // -7.5 and 2.0 give -1.5.
                res.d = std::fmod(ToDouble(L), b);
            }
            else if (bothI)
            {
                if (R.i == 0) return FailReduced(st, L, R, "DoMod :: Divide by zero");
                res.t = R_I;
                // Every integer is divisible by -1, so the answer is known to be 0. Computing it
                // would be undefined for the lowest int, as with the division.
                res.i = (R.i == -1) ? 0 : L.i % R.i;
            }
            else
            {
                int64_t a = ToInt64(L), b = ToInt64(R);
                if (b == 0) return FailReduced(st, L, R, "DoMod :: Divide by zero");
                res.t = R_L;
                res.l = (b == -1) ? 0 : a % b;
            }
            break;
        case eVM_AND:
        case eVM_OR:
        case eVM_XOR:
        {
            // All three work on 64-bit integers whatever the operand types, and only the result is
            // converted back. 6.9 and 3.0 under and become 6 & 3 = 2, returned as 2.0.
            int64_t a = ToInt64(L), b = ToInt64(R);
            int64_t v = op == eVM_AND ? (a & b) : op == eVM_OR ? (a | b) : (a ^ b);
            if (hasD)
            {
                res.t = R_D;
                res.d = (double)v;
            }
            else if (bothI)
            {
                res.t = R_I;
                // Narrowing loses nothing: both inputs were sign-extended from 32 bits, so the
                // upper half of v only repeats its sign bit.
                res.i = (int32_t)v;
            }
            else
            {
                res.t = R_L;
                res.l = v;
            }
            break;
        }
        case eVM_SHL:
        case eVM_SHR:
        {
            const bool left = op == eVM_SHL;
            if (bothI)
            {
                // Only the low five bits of the count are used, so a shift by 33 moves by 1. The
                // left shift goes through unsigned to keep negative values defined; the right
                // shift keeps the sign.
                int c = R.i & 31;
                res.t = R_I;
                res.i = left ? (int32_t)((uint32_t)L.i << c) : (L.i >> c);
            }
            else if (L.t == R_I && R.t == R_D)
            {
                // An int shifted by a double is still a 32-bit shift with a count of 0 to 31,
                // though the result is a double: 1 shifted left by 33.0 gives 2.0.
                int c = (int)(VM_Trunc64(R.d) & 31);
                res.t = R_D;
                res.d = (double)(left ? (int32_t)((uint32_t)L.i << c) : (L.i >> c));
            }
            else
            {
                int64_t a = ToInt64(L);
                // The 64-bit form keeps eight bits of the count instead of five, so 256 moves by 0
                // and -1 becomes 255.
                int c = (int)(ToInt64(R) & 0xFF);
                int64_t v;
                // C++ leaves shifts of 64 or more undefined, so their outcome is spelled out:
                // everything shifted out on the left, and on the right only the sign remains, -1
                // or 0.
                if (c >= 64)
                    v = left ? 0 : (a < 0 ? -1 : 0);
                else
                    v = left ? (int64_t)((uint64_t)a << c) : (a >> c);
                if (hasD)
                {
                    res.t = R_D;
                    res.d = (double)v;
                }
                else
                {
                    res.t = R_L;
                    res.l = v;
                }
            }
            break;
        }
        default:
            return FailReduced(st, L, R, texts.onError);
    }
    return PushResult(top, record, res);
}

// Compares the operand below (left) with the one on top (right), and replaces both by one 8-byte
// item holding 0 or 1. The result is plain even when an operand was a record.
uint8_t* VM_DoCompare(uint32_t w, uint8_t* sp, VMState* st)
{
    const uint8_t op = VM_WordOp(w);
    const int t1 = VM_WordT1(w), t2 = VM_WordT2(w);
    const int s1 = VM_StackSize(t1), s2 = VM_StackSize(t2);
    if (s1 == 0 || s2 == 0 || t1 > 6 || t2 > 6)
    {
        VM_ErrorAt(st, "DoSet :: Invalid comparison type");
        return nullptr;
    }
    Red L, R;
    const char* e = Reduce(sp + s1, t2, &L, kTextsPlain);
    if (e == nullptr) e = Reduce(sp, t1, &R, kTextsPlain);
    if (e != nullptr) return FailBinary(st, sp, t1, t2, e);
    // Both operands popped and one 8-byte item pushed. The address lies inside the left operand's
    // bytes, so it is written only after L and R have been read.
    uint8_t* top = sp + s1 + s2 - 8;
    int result = 0;
    bool ok = true;
    if (L.t == R_S || R.t == R_S)
    {
        if (L.t == R_S && R.t == R_S)
        {
            // Byte-wise order with a null text equal to an empty one. Texts are compared only with
            // texts; a text against a number is an invalid comparison.
            int c = std::strcmp(L.s ? L.s : "", R.s ? R.s : "");
            c = c < 0 ? -1 : c > 0 ? 1 : 0;
            switch (op)
            {
                case eVM_SLT:
                    result = c < 0;
                    break;
                case eVM_SLE:
                    result = c <= 0;
                    break;
                case eVM_SEQ:
                    result = c == 0;
                    break;
                case eVM_SNE:
                    result = c != 0;
                    break;
                case eVM_SGE:
                    result = c >= 0;
                    break;
                default:
                    result = c > 0;
                    break;
            }
        }
        else
            ok = false;
        if (L.t == R_S) ZK_FREE(L.s);
        if (R.t == R_S) ZK_FREE(R.s);
    }
    else if (L.t == R_F || R.t == R_F || (L.t == R_B && R.t == R_L) || (L.t == R_L && R.t == R_B))
        ok = false;
    else
    {
        double D;
        // A double against a boolean drops the fraction of the difference, so 1.5 against true
        // gives trunc(0.5) = 0, the same difference as for 1.0.
        if ((L.t == R_D && R.t == R_B) || (L.t == R_B && R.t == R_D))
            D = std::trunc(ToDouble(L) - ToDouble(R));
        else if (L.t == R_D || R.t == R_D)
            D = ToDouble(L) - ToDouble(R);
        else
            D = (double)((__int128)ToInt64(L) - (__int128)ToInt64(R));
        // The numeric cases hand over the difference and compare it with 0. For integers it is
        // formed in 128 bits, where it cannot overflow, and only then converted: 9007199254740993
        // and 9007199254740992 differ by 1, though as doubles they would be the same.
        result = VM_EpsilonCompare(op, D, 0);
    }
    VM_PutI32(top, ok ? result : 0);
    if (!ok)
    {
        VM_ErrorAt(st, "DoSet :: Invalid comparison type");
        return nullptr;
    }
    return top;
}

// Negates the top item in place, so sp comes back unchanged on success. A record keeps its kind.
uint8_t* VM_DoNeg(uint32_t w, uint8_t* sp, VMState* st)
{
    switch (VM_WordT1(w))
    {
        case eVMT_Double:
            // Subtracting from -0.0 flips the sign of zero too: 0.0 becomes -0.0, whereas 0.0 -
            // 0.0 would stay positive.
            VM_F64(sp) = -0.0 - VM_F64(sp);
            break;
        case eVMT_Float:
            VM_F32(sp) = -0.0f - VM_F32(sp);
            break;
        case eVMT_Int:
        case eVMT_Bool:
            // Unsigned subtraction wraps, so the lowest int stays as it is instead of overflowing.
            // A boolean goes the same way: true becomes -1, which later code has to take as
            // non-zero.
            VM_PutI32(sp, (int32_t)(0u - (uint32_t)VM_I32(sp)));
            break;
        case eVMT_Long:
            VM_I64(sp) = (int64_t)(0ull - (uint64_t)VM_I64(sp));
            break;
        case eVMT_String:
            VM_ReleaseItem(sp, eVMT_String);
            VM_ErrorAt(st, "DoNeg :: Execution Engine - Cannot operate on string type");
            return nullptr;
        case eVMT_Variable:
        {
            SValue* v = VM_Rec(sp);
            switch (v->kind & VALUE_KIND_MASK)
            {
                case VALUE_REAL:
                    v->val = -0.0 - v->val;
                    break;
                case VALUE_INT64:
                    v->v64 = (int64_t)(0ull - (uint64_t)v->v64);
                    break;
                case VALUE_INT32:
                    v->v32 = (int32_t)(0u - (uint32_t)v->v32);
                    break;
                default:
                {
                    Red r;
                    // Called only for its error text. The numeric kinds were handled above, so the
                    // one kind that reduces without an error here is a string, which gets the
                    // string message.
                    const char* e = Reduce(sp, eVMT_Variable, &r, kTextsPlain);
                    if (e == nullptr) e = "DoNeg :: Execution Engine - Cannot operate on string type";
                    VM_ReleaseItem(sp, eVMT_Variable);
                    VM_ErrorAt(st, "%s", e);
                    return nullptr;
                }
            }
            break;
        }
        default:
            break;
    }
    return sp;
}

// Complements the top item in place: bit by bit for numbers, logically for a plain boolean only. A
// record holding 1 therefore becomes -2, not 0.
uint8_t* VM_DoNot(uint32_t w, uint8_t* sp, VMState* st)
{
    switch (VM_WordT1(w))
    {
        case eVMT_Double:
            // The fraction is dropped before the complement: 5.7 becomes ~5 = -6.0.
            VM_F64(sp) = (double)~VM_Trunc64(VM_F64(sp));
            break;
        case eVMT_Float:
            VM_F32(sp) = (float)~VM_Trunc32(VM_F32(sp));
            break;
        case eVMT_Int:
            VM_PutI32(sp, ~VM_I32(sp));
            break;
        case eVMT_Long:
            VM_I64(sp) = ~VM_I64(sp);
            break;
        case eVMT_Bool:
            VM_PutI32(sp, VM_I32(sp) == 0 ? 1 : 0);
            break;
        case eVMT_String:
            VM_ReleaseItem(sp, eVMT_String);
            VM_ErrorAt(st, "DoNot :: Execution Engine - Cannot operate on string type");
            return nullptr;
        case eVMT_Variable:
        {
            SValue* v = VM_Rec(sp);
            const char* e = nullptr;
            switch (v->kind & VALUE_KIND_MASK)
            {
                case VALUE_REAL:
                    v->val = (double)~VM_Trunc64(v->val);
                    break;
                case VALUE_INT64:
                    v->v64 = ~v->v64;
                    break;
                case VALUE_INT32:
                    v->v32 = ~v->v32;
                    break;
                case VALUE_STRING:
                    e = "DoNot :: Execution Engine - Cannot operate on string type";
                    break;
                case VALUE_ARRAY:
                    e = "illegal array use";
                    break;
                default:
                    // Undefined and pointer records share this text, unlike in VM_DoNeg, where
                    // Reduce gives each its own message.
                    e = "Malformed variable";
                    break;
            }
            if (e != nullptr)
            {
                VM_ReleaseItem(sp, eVMT_Variable);
                VM_ErrorAt(st, "%s", e);
                return nullptr;
            }
            break;
        }
        default:
            break;
    }
    return sp;
}

namespace
{
char* FormatText(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
char* FormatText(const char* fmt, ...)
{
    // Room for the longest output of the formats used here: %lld needs at most 20 characters and a
    // terminator. vsnprintf would cut off anything longer, so a new format has to be checked
    // against this size.
    char scratch[64];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(scratch, sizeof scratch, fmt, ap);
    va_end(ap);
    return String_Duplicate(scratch);
}

// The leading integer of a text, as the runtime library's atoi reads it.
int32_t LeadingInt(const char* s)
{
    // Leading blanks and a sign are accepted and reading stops at the first other character:
    // "12abc" gives 12, "abc" gives 0. Out-of-range numbers stick at the limit, so "3000000000"
    // gives 2147483647.
    long long v = std::strtoll(s, nullptr, 10);
    if (v > INT32_MAX || v < INT32_MIN) return (int32_t)(v > 0 ? INT32_MAX : INT32_MIN);
    return (int32_t)v;
}
} // namespace

// Replaces the top item of type from by its value as type to. The source is first taken into s,
// because the new item overlaps its bytes.
uint8_t* VM_DoConv(uint32_t w, uint8_t* sp, VMState* st)
{
    const int from = VM_WordT1(w), to = VM_WordT2(w);
    if (from > 6 || to > 6)
    {
        VM_ErrorAt(st, "DoConv :: Execution Error");
        return nullptr;
    }
    Red s;
    const char* e = Reduce(sp, from, &s, kTextsPlain);
    if (e != nullptr)
    {
        VM_ReleaseItem(sp, from);
        VM_ErrorAt(st, "%s", e);
        return nullptr;
    }
    // A .f source only comes plain; a .b source too.
    uint8_t* top = sp + VM_StackSize(from);
    // Source and result end at the same address, so the stack pointer moves by the difference in
    // size: down when a plain item becomes a record, up when a record becomes a plain item.
    uint8_t* out = top - VM_StackSize(to);
    Red r;
    r.t = (uint8_t)to;
    r.l = 0;
    // Also taken by a record whose kind already matches, such as a real record converted to
    // double: only the payload moves into a plain item. s.t is never the variable type, so a
    // record converted to a record goes through the next branch.
    if (s.t == to)
    {
        r = s; // same type: kept (a text moves)
    }
    else if (to == eVMT_Variable)
    {
        // All zero is already the real 0.0 without an owner tag, so the numeric cases only set
        // val. Every number becomes a real here, and an int64 beyond 2^53 may lose its lowest
        // digits.
        SValue v{};
        switch (s.t)
        {
            case R_D:
                v.val = s.d;
                break;
            case R_F:
                v.val = s.f;
                break;
            case R_I:
                v.val = (double)s.i;
                break;
            case R_B:
                // Any non-zero boolean (a negated one holds -1) is true.
                v.val = s.i != 0 ? 1.0 : 0.0;
                break;
            case R_L:
                v.val = (double)s.l;
                break;
            case R_S:
                v.kind = VALUE_STRING;
                v.str = String_Duplicate(s.s);
                ZK_FREE(s.s);
                break;
        }
        *VM_Rec(out) = v;
        return out;
    }
    else
    {
        switch (s.t)
        {
            case R_D:
                switch (to)
                {
                    case R_F:
                        r.f = (float)s.d;
                        break;
                    case R_I:
                        r.i = VM_Trunc32(s.d);
                        break;
                    case R_L:
                        r.l = VM_Trunc64(s.d);
                        break;
                    case R_B:
                        // Doubles and floats are true only above 0.5, so 0.5 and -3.0 are false.
                        // Integers differ: any non-zero value is true.
                        r.i = s.d > 0.5 ? 1 : 0;
                        break;
                    case R_S:
                        // %g keeps six significant digits and switches to an exponent for large
                        // values: 1234567.0 becomes "1.23457e+06".
                        r.s = FormatText("%g", s.d);
                        break;
                }
                break;
            case R_F:
                switch (to)
                {
                    case R_D:
                        r.d = s.f;
                        break;
                    case R_I:
                        r.i = VM_Trunc32(s.f);
                        break;
                    case R_L:
                        r.l = VM_Trunc64(s.f);
                        break;
                    case R_B:
                        r.i = s.f > 0.5f ? 1 : 0;
                        break;
                    case R_S:
                        r.s = FormatText("%g", (double)s.f);
                        break;
                }
                break;
            case R_I:
                switch (to)
                {
                    case R_D:
                        r.d = s.i;
                        break;
                    case R_F:
                        r.f = (float)s.i;
                        break;
                    case R_L:
                        r.l = s.i;
                        break;
                    case R_B:
                        r.i = s.i != 0;
                        break;
                    case R_S:
                        r.s = FormatText("%d", s.i);
                        break;
                }
                break;
            case R_L:
                switch (to)
                {
                    case R_D:
                        r.d = (double)s.l;
                        break;
                    case R_F:
                        r.f = (float)s.l;
                        break;
                    case R_I:
                        // Keeps the low 32 bits rather than limiting the value: 4294967297 becomes
                        // 1.
                        r.i = (int32_t)(uint32_t)(uint64_t)s.l;
                        break;
                    case R_B:
                        r.i = s.l != 0;
                        break;
                    case R_S:
                        r.s = FormatText("%lld", (long long)s.l);
                        break;
                }
                break;
            case R_B:
                switch (to)
                {
                    case R_D:
                        r.d = s.i ? 1.0 : 0.0;
                        break;
                    case R_F:
                        r.f = s.i ? 1.0f : 0.0f;
                        break;
                    case R_I:
                        r.i = s.i ? 1 : 0;
                        break;
                    case R_L:
                        r.l = s.i ? 1 : 0;
                        break;
                    case R_S:
                        r.s = String_Duplicate(s.i ? "true" : "false");
                        break;
                }
                break;
            case R_S:
            {
                const char* t = s.s ? s.s : "";
                switch (to)
                {
                    case R_D:
                        r.d = std::strtod(t, nullptr);
                        break;
                    case R_F:
                        r.f = (float)std::strtod(t, nullptr);
                        break;
                    case R_I:
                        r.i = LeadingInt(t);
                        break;
                    case R_L:
                        r.l = LeadingInt(t);
                        break;
                    case R_B:
                        // Only the exact text "true" counts; "True" and "1" both give false.
                        r.i = std::strcmp(t, "true") == 0 ? 1 : 0;
                        break;
                }
                // t points into this text, so it can be released only after the conversion has
                // read it. The same-type branch above skips this because there the text itself
                // moves to the result.
                ZK_FREE(s.s);
                break;
            }
        }
    }
    switch (r.t)
    {
        case R_D:
            VM_F64(out) = r.d;
            break;
        case R_F:
            // A float fills only four bytes of its 8-byte slot; clearing the slot first keeps old
            // stack bytes out of the rest.
            VM_I64(out) = 0;
            VM_F32(out) = r.f;
            break;
        case R_L:
            VM_I64(out) = r.l;
            break;
        case R_S:
            VM_Str(out) = r.s;
            break;
        default:
            VM_PutI32(out, r.i);
            break;
    }
    return out;
}
