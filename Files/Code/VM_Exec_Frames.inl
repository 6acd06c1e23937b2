// Frames and arguments: the arguments a depth sees, the copies of records, entering and leaving a script's
// frame, a result turned into a record. A piece of VM_Exec.cpp, included once, at file scope inside
// VM_Exec.cpp's anonymous namespace, first of the helpers (the order is the machine code's: see
// VM_Translate.md).

// ---- frames ----

// The arguments the code at the current depth sees: the frame's, or at depth
// 0 those the run began with.
inline VMArguments* DepthArguments(VMState* st)
{
    return st->callDepth > 0 ? &reinterpret_cast<VMFrame*>(st->framePointer)->arguments : st->arguments;
}

// Reads argument slot k as a real: false when it holds anything else.
[[gnu::always_inline]] inline bool ArgumentReal(int k, double* out)
{
    const SValue* v = k < VM_ArgumentView.inPlace ? VM_ArgumentView.zero + k : VM_Arguments()->Read(k);
    if ((v->kind & VALUE_KIND_MASK) != VALUE_REAL) return false;
    *out = v->val;
    return true;
}

// The kinds a record holds without sharing anything (bit per kind).
constexpr uint32_t kPlainKinds =
    (1u << VALUE_REAL) | (1u << VALUE_INT32) | (1u << VALUE_INT64) | (1u << VALUE_UNDEFINED);

// Whether n records are all reals. Most built-ins are given reals only: the
// kinds ORed together tell, the first four without a loop.
[[gnu::always_inline]] inline bool AllReal(const SValue* records, int n)
{
    static_assert(VALUE_REAL == 0);
    if (n == 1) // most calls: no table jump
        return (records[0].kind & VALUE_KIND_MASK) == VALUE_REAL;
    uint32_t kinds = 0;
    switch (n)
    {
        default:
            for (int i = 4; i < n; ++i)
                kinds |= records[i].kind;
            [[fallthrough]];
        case 4:
            kinds |= records[3].kind;
            [[fallthrough]];
        case 3:
            kinds |= records[2].kind;
            [[fallthrough]];
        case 2:
            kinds |= records[1].kind;
            [[fallthrough]];
        case 1:
            kinds |= records[0].kind;
            [[fallthrough]];
        case 0:
            break;
    }
    return (kinds & VALUE_KIND_MASK) == VALUE_REAL;
}

// The first test of a leaf callee as the script call step keeps it (bits 3
// to 6 of its sub): the comparison (eVM_SLT .. eVM_SGT) and the branch (bt or
// bf), 0 to 11.
constexpr int CallTestForm(int op, int branch)
{
    return (op - eVM_SLT) * 2 + (branch == eVM_BT ? 1 : 0);
}

// Releases what n records own; the records themselves are not reset.
[[gnu::noinline]] void ReleaseRecords(SValue* records, int n)
{
    for (int i = 0; i < n; ++i)
    {
        const uint32_t k = records[i].kind & VALUE_KIND_MASK;
        if (k == VALUE_STRING || k == VALUE_ARRAY) Value_FreeSlow(&records[i]);
    }
}

// Releases what the argument slots of a frame's block own.
[[gnu::noinline]] void ReleaseArguments(VMArguments* a)
{
    for (int p = 0; p < a->made; ++p)
        Value_Free(&a->slots[p]);
    for (int p = a->base; p < 16; ++p)
        Value_Free(&a->slots[p]);
}

// Copies the caller's block (kVMCallerBlock bytes) as three 16-byte moves;
// a plain memcpy of it may become a string move, whose start costs more than
// the whole copy.
[[gnu::always_inline]] inline void CopyCallerBlock(void* to, const void* from)
{
    static_assert(kVMCallerBlock == 48);
    const __m128i a = _mm_loadu_si128(static_cast<const __m128i*>(from));
    const __m128i b = _mm_loadu_si128(static_cast<const __m128i*>(from) + 1);
    const __m128i c = _mm_loadu_si128(static_cast<const __m128i*>(from) + 2);
    _mm_storeu_si128(static_cast<__m128i*>(to), a);
    _mm_storeu_si128(static_cast<__m128i*>(to) + 1, b);
    _mm_storeu_si128(static_cast<__m128i*>(to) + 2, c);
}

// Copies n (0 .. kMaxScriptArguments) 16-byte units to `to`, unrolled: a
// call's records as its plan made them. Entered at the case of n, the copy
// needs no count kept or compared per record.
[[gnu::always_inline]] inline void CopyUnits(uint8_t* to, const VMXUnit* from, int n)
{
#define X_COPY_UNIT(K_)                                                                                      \
    case K_:                                                                                                 \
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to) + ((K_)-1),                                          \
                         _mm_loadu_si128(reinterpret_cast<const __m128i*>(from) + ((K_)-1)));                \
        [[fallthrough]];
    static_assert(kMaxScriptArguments == 16, "one case per count of records");
    switch (n)
    {
        X_COPY_UNIT(16)
        X_COPY_UNIT(15)
        X_COPY_UNIT(14)
        X_COPY_UNIT(13)
        X_COPY_UNIT(12)
        X_COPY_UNIT(11)
        X_COPY_UNIT(10)
        X_COPY_UNIT(9)
        X_COPY_UNIT(8)
        X_COPY_UNIT(7)
        X_COPY_UNIT(6)
        X_COPY_UNIT(5)
        X_COPY_UNIT(4)
        X_COPY_UNIT(3)
        X_COPY_UNIT(2)
        X_COPY_UNIT(1)
        default:
            break;
    }
#undef X_COPY_UNIT
}

// Restores the caller from the frame at the frame pointer; returns the
// address of the frame's last 16 bytes (the call's result slot). A call runs
// with its caller's self and other, and only a with block changes them, whose
// end gives them back: the frame's copy is the one to go back to in any case.
// KEEP_PC: the caller's pc is left to the run loop (the state's is written
// before any call out).
template <bool KEEP_PC = false> [[gnu::always_inline]] inline uint8_t* LeaveFrame(VMState* st)
{
    VMFrame* f = reinterpret_cast<VMFrame*>(st->framePointer);
    uint8_t* resultSlot = st->framePointer + sizeof(VMFrame) - 16;
    // The callee's arguments are released where they lie (the result slot is
    // one of them). Most calls pass reals only: the kinds of the given slots
    // ORed together tell, and any other kind takes the full release.
    // A call that pushed reals only and whose slots nothing wrote since has
    // nothing to release.
    VMArguments* a = &f->arguments;
    if (!a->plain)
    {
        uint32_t kinds = 0;
        for (const SValue *p = a->slots + a->base, *end = a->slots + kMaxScriptArguments; p < end; ++p)
        {
            kinds |= p->kind;
            asm("" : "+r"(kinds)); // kind by kind: a 16-byte load of a just pushed record would wait
        }
        if ((kinds & VALUE_KIND_MASK) != VALUE_REAL || a->made != 0) [[unlikely]]
            ReleaseArguments(a);
    }
    if (!KEEP_PC) st->pc = (int32_t)f->pc;
    // The list of a call that reaches no local stays empty: nothing to give back.
    if (VMLocals* mine = static_cast<VMLocals*>(st->locals); mine != g_NoLocals)
    {
        mine->Release();
        if (g_LocalsDepth > 0) --g_LocalsDepth;
    }
    CopyCallerBlock(&st->locals, &f->locals);
    --st->callDepth;
    VM_ArgumentView = f->callerArguments;
    if (Profiler_Recording) Profiler_End();
    return resultSlot;
}

// Makes the frame of a call of script code `callee` (of cc) with argc
// arguments lying top first at sp, the caller resuming at pc: the arguments
// stay where they are as the last slots of the frame's arguments block, the
// caller's state goes into the frame and the run's state becomes the
// callee's. Returns the frame's address (the new top). The state's pc is
// set to 0 where the loop reads it back (SET_PC).
template <bool SET_PC = true>
[[gnu::always_inline]] inline uint8_t* EnterFrame(VMState* st, uint8_t* sp, int argc, int32_t pc, CCode* cc,
                                                  VMBuffer* callee, const void* resume, bool ownLocals = true,
                                                  bool plain = false)
{
    uint8_t* frameAddress = sp + 16 * argc - (int)sizeof(VMFrame);
    VMFrame* f = reinterpret_cast<VMFrame*>(frameAddress);
    f->arguments.count = argc;
    f->arguments.base = kMaxScriptArguments - argc;
    f->arguments.made = 0;
    f->arguments.plain = plain;
    f->callerArguments = VM_ArgumentView;
    VM_ArgumentView.zero = reinterpret_cast<SValue*>(sp); // the last pushed is argument0
    VM_ArgumentView.inPlace = argc; // the block is &f->arguments: its slots end at sp + 16 * argc
    f->pc = pc;
    f->resume = resume;
    CopyCallerBlock(&f->locals, &st->locals);
    if (SET_PC) st->pc = 0;
    st->codeBuffer = callee;
    st->script = cc;
    st->framePointer = frameAddress;
    st->locals = ownLocals ? NextLocals() : g_NoLocals;
    ++st->callDepth;
    return frameAddress;
}

// Turns the item of type t at p into a whole value record in out (numbers and
// booleans as reals, a text moved into a string record), as the caller of a
// script expects its result.
void ItemToRecord(uint8_t* p, int t, SValue* out)
{
    SValue v{};
    switch (t)
    {
        case eVMT_Double:
            v.val = VM_F64(p);
            break;
        case eVMT_Float:
            v.val = VM_F32(p);
            break;
        case eVMT_Int:
            v.val = VM_I32(p);
            break;
        case eVMT_Bool:
            v.val = VM_I32(p) != 0 ? 1.0 : 0.0;
            break;
        case eVMT_Long:
            v.val = (double)VM_I64(p);
            break;
        case eVMT_String:
            v.kind = VALUE_STRING;
            v.str = VM_Str(p);
            break;
        case eVMT_Variable:
            VM_MoveRecord(&v, p);
            break;
        default:
            break;
    }
    *out = v;
}
