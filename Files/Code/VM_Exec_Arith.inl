// Arithmetic on reals as the fast paths do it: number operands, remainders, the chains of constant
// operations after a local's read. A piece of VM_Exec.cpp, included once, at file scope, after
// VM_Exec_Frames.inl (the order is the machine code's: see VM_Translate.md).

// Reads a number operand for the fast paths: 2 for a real (a .d item or a
// real record), 1 for a .i item, 0 for anything else (the full path decides).
inline int FastNumber(uint8_t* p, int t, double* d)
{
    if (t == eVMT_Variable)
    {
        const SValue* v = VM_Rec(p);
        if ((v->kind & VALUE_KIND_MASK) != VALUE_REAL) return 0;
        *d = v->val;
        return 2;
    }
    if (t == eVMT_Double)
    {
        *d = VM_F64(p);
        return 2;
    }
    if (t == eVMT_Int)
    {
        *d = VM_I32(p);
        return 1;
    }
    return 0;
}

// The real operands of a binary instruction where a value record takes part
// (v.v, v.i, i.v, v.d, d.v) and every record holds a real: *a is the left
// operand, *b the right, *bytes the stack bytes both items fill. False for
// any other pair (the full path decides).
[[gnu::always_inline]] inline bool RecordRealPair(uint32_t w, uint8_t* sp, double* a, double* b, int* bytes)
{
    switch (VM_WordTypes(w))
    {
        case (eVMT_Variable << 4) | eVMT_Variable:
        {
            const SValue* r = VM_Rec(sp);
            const SValue* l = VM_Rec(sp + 16);
            if (((r->kind | l->kind) & VALUE_KIND_MASK) != VALUE_REAL) return false;
            *a = l->val;
            *b = r->val;
            *bytes = 32;
            return true;
        }
        case (eVMT_Variable << 4) | eVMT_Int:
        {
            const SValue* l = VM_Rec(sp + 8);
            if ((l->kind & VALUE_KIND_MASK) != VALUE_REAL) return false;
            *a = l->val;
            *b = VM_I32(sp);
            *bytes = 24;
            return true;
        }
        case (eVMT_Int << 4) | eVMT_Variable:
        {
            const SValue* r = VM_Rec(sp);
            if ((r->kind & VALUE_KIND_MASK) != VALUE_REAL) return false;
            *a = VM_I32(sp + 16);
            *b = r->val;
            *bytes = 24;
            return true;
        }
        case (eVMT_Variable << 4) | eVMT_Double:
        {
            const SValue* l = VM_Rec(sp + 8);
            if ((l->kind & VALUE_KIND_MASK) != VALUE_REAL) return false;
            *a = l->val;
            *b = VM_F64(sp);
            *bytes = 24;
            return true;
        }
        case (eVMT_Double << 4) | eVMT_Variable:
        {
            const SValue* r = VM_Rec(sp);
            if ((r->kind & VALUE_KIND_MASK) != VALUE_REAL) return false;
            *a = VM_F64(sp + 16);
            *b = r->val;
            *bytes = 24;
            return true;
        }
        default:
            return false;
    }
}

// fmod past 32 bits: two whole numbers below 2^53 take the 64-bit integer
// remainder, anything else fmod itself. Out of line: the loop keeps only the
// 32-bit way (RealMod) inline.
[[gnu::noinline]] double RealModWide(double a, double b)
{
    constexpr double kExact = 9007199254740992.0; // 2^53
    if (a >= -kExact && a <= kExact && b >= -kExact && b <= kExact)
    {
        const int64_t ia = (int64_t)a, ib = (int64_t)b;
        if ((double)ia == a && (double)ib == b)
        {
            const int64_t r = ia % ib;
            return r != 0 ? (double)r : std::copysign(0.0, a);
        }
    }
    return std::fmod(a, b);
}

// fmod for the fast path: two whole numbers take the integer remainder, which
// is exactly what fmod gives them (a zero keeps the sign of the dividend).
// Below 2^31 a 32-bit division, inline in every step that takes a remainder
// (the usual `i mod n`); the rest out of line. b is not zero.
[[gnu::always_inline]] inline double RealMod(double a, double b)
{
    // b is whole and at least 1e-10 away from 0, so not 0; a above -2^31, so
    // no overflow of INT32_MIN % -1.
    constexpr double kInt32 = 2147483648.0;
    if (a > -kInt32 && a < kInt32 && b > -kInt32 && b < kInt32)
    {
        const int32_t ia = (int32_t)a, ib = (int32_t)b;
        if ((double)ia == a && (double)ib == b) [[likely]]
        {
            const int32_t r = ia % ib;
            return r != 0 ? (double)r : std::copysign(0.0, a);
        }
    }
    return RealModWide(a, b);
}

// A binary operation on reals (add, sub, mul, div, mod) as the fast paths do
// it, whose right operand is not within 1e-10 of zero for a division or
// remainder (FastDivisor): the full path reports that error.
[[gnu::always_inline]] inline double KnownArith(uint8_t op, double a, double b)
{
    switch (op)
    {
        case eVM_ADD:
            return a + b;
        case eVM_SUB:
            return a - b;
        case eVM_MUL:
            return a * b;
        case eVM_DIV:
            return a / b;
        default: // eVM_MOD
            return RealMod(a, b);
    }
}
[[gnu::always_inline]] inline bool FastDivisor(uint8_t op, double b)
{
    return (op != eVM_DIV && op != eVM_MOD) || !(std::fabs(b) < 1e-10);
}
// KnownArith where the divisor is not known: false for a division or
// remainder by less than 1e-10.
[[gnu::always_inline]] inline bool RealArith(uint8_t op, double a, double b, double* r)
{
    if (!FastDivisor(op, b)) return false;
    *r = KnownArith(op, a, b);
    return true;
}

// The remainder of r by a whole constant d (the same as k) of a chain
// (eVMXC_ModWhole), as RealMod gives it. One truncation tells a whole r
// below 2^31: out of range and NaN give INT32_MIN, which converts back to r
// only when r is -2^31 itself, whose remainder by d (never -1) is exact. A
// nonzero remainder has r's sign already and a zero one takes it (-0 for a
// negative r): r's sign bit or'ed into the remainder gives both.
[[gnu::always_inline]] inline double ChainModWhole(double r, int32_t d, double k)
{
    const int32_t ia = _mm_cvttsd_si32(_mm_set_sd(r));
    if ((double)ia == r) [[likely]]
    {
        const __m128d sign = _mm_and_pd(_mm_set_sd(r), _mm_set_sd(-0.0));
        return _mm_cvtsd_f64(_mm_or_pd(_mm_set_sd((double)(ia % d)), sign));
    }
    return RealModWide(r, k);
}

// The constant operations that follow a local's read in a chain sequence:
// the units from u on (the entry's plan, the last one marked kVMXChainLast),
// applied to r. The translation checked every divisor (at least 1e-10 away
// from zero), so each is the fast path's operation.
//
// A unit's operation is the index of its label in a table: the jump to it
// is one load and one indirect jump, with no count, bound test or end mark
// (the translation writes only the table's values, and the last unit's
// label returns; the table has an entry for each of the byte's low four
// bits, the ones no operation uses ending the chain). Inline in every step,
// so each step that takes a chain has one jump of its own, and the value
// stays in a register throughout.
// Neither a switch nor a computed goto does as well: GCC keeps the bound
// test of a switch inlined more than once in a function (their unreachable
// defaults merge), and takes a computed goto as able to reach every label
// whose address the run loop takes, so the value, live at those labels,
// would be kept in memory across the whole loop. The jump is an asm goto,
// which reaches only the labels it names (notrack, as a switch's jump, since
// the labels carry no mark of an indirect jump's target).
[[gnu::always_inline]] inline double RunChain(const VMXUnit* u, double r)
{
    static_assert(eVMXC_Add == 1 && eVMXC_Sub == 2 && eVMXC_Mul == 3 && eVMXC_Div == 4 &&
                      eVMXC_ModWhole == 5 && eVMXC_Mod == 6 && kVMXChainLast == 8,
                  "the table lists the labels in the operations' order");
    for (;; ++u)
    {
        asm goto("movzbl %0, %%eax\n\t"
                 "lea 1f(%%rip), %%rdx\n\t"
                 "notrack jmp *(%%rdx,%%rax,8)\n\t"
                 ".pushsection .data.rel.ro.local,\"aw\"\n\t"
                 ".balign 8\n"
                 "1:\t.quad %l[end], %l[add], %l[sub], %l[mul], %l[div], %l[modWhole], %l[mod], %l[end]\n\t"
                 ".quad %l[end], %l[addLast], %l[subLast], %l[mulLast], %l[divLast], %l[modWholeLast], "
                 "%l[modLast], %l[end]\n\t"
                 ".popsection"
                 :
                 : "m"(u->operand.op)
                 : "rax", "rdx"
                 : end, add, sub, mul, div, modWhole, mod, addLast, subLast, mulLast, divLast, modWholeLast,
                   modLast);
#define X_CHAIN_CASE(LABEL_, VALUE_)                                                                         \
    LABEL_:                                                                                                  \
    r = VALUE_;                                                                                              \
    continue;                                                                                                \
    LABEL_##Last:                                                                                            \
    return VALUE_;
        X_CHAIN_CASE(add, r + u->operand.k)
        X_CHAIN_CASE(sub, r - u->operand.k)
        X_CHAIN_CASE(mul, r * u->operand.k)
        X_CHAIN_CASE(div, r / u->operand.k)
        X_CHAIN_CASE(modWhole, ChainModWhole(r, u->operand.id, u->operand.k))
        X_CHAIN_CASE(mod, RealMod(r, u->operand.k))
#undef X_CHAIN_CASE
    end:
        return r;
    }
}

// A real read by a step, or none (ok false: the value is no real, or the
// operation would fail).
struct RealRead
{
    double v;
    bool ok;
};

// An operation on reals as RealArith does it.
[[gnu::always_inline]] inline RealRead ArithRead(uint8_t op, double a, double b)
{
    if (!FastDivisor(op, b)) return {0, false};
    return {KnownArith(op, a, b), true};
}
