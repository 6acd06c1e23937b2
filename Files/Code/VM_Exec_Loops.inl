// Loop and return steps of the translated tier: the end of a repeat and of a with block, the returns of a
// real, the tests and chains on one local or argument, and the loop end i = i + d; i <cmp> K. A piece of
// VM_Exec.cpp, included once, inside Run, after VM_Exec_Calls.inl (the order is the machine code's: see
// VM_Translate.md).

x_repeat_end:
    // The count on top less one, as sub.i.i makes it; the branch back,
    // counted as bt counts it, while it is not zero (the 4096th branch takes
    // the instructions, which pump the messages).
    if (VM_XBRANCH_READY())
    {
        const int32_t n = (int32_t)((uint32_t)VM_I32(sp) - 1u);
        VM_PutI32(sp, n);
        ++g_BranchCounter;
        if (n != 0)
        {
            pc = xe->b;
            VM_XNEXT;
        }
        VM_XSKIP_NEXT;
    }
    VM_XGENERIC();

x_popenv:
{
    // The end of a with block over a list of instances (VM_With.h) with
    // instances left: the next one becomes self and the block runs again,
    // as VM_PopEnvironment moves on. Every other block takes op_popenv, and so
    // does this one while a hook is on (a frame past its stop's grace is cut at the turn).
    if (VM_Word(sp) == -1)
    {
        const intptr_t* cursor = reinterpret_cast<const intptr_t*>(VM_Word(sp + 8)) - 1;
        if (*cursor != 0 && !VM_AnyHook())
        {
            VM_Word(sp + 8) = reinterpret_cast<intptr_t>(cursor);
            st->self = reinterpret_cast<CInstance*>(*cursor);
            pc = xe->b;
            VM_XNEXT;
        }
    }
    VM_XGENERIC();
}

x_operand_chain_return:
{
    // An argument (op K), then operations each with an argument or a
    // constant, the value kept in a register (OperandChain), returned.
    if (!OperandChain<true>(xe, VM_ArgumentView.zero, VM_ArgumentView.inPlace, &xr)) [[unlikely]]
        VM_XGENERIC();
    ArrayIndexFailure.failed = false; // as the argument reads leave it
    if (st->callDepth == 0 || sp < st->framePointer) [[unlikely]]
        VM_XGENERIC();
    goto x_return_real;
}

#define X_ARITH_RETURN(LABEL_, OP_)                                                                          \
    LABEL_:                                                                                                  \
    {                                                                                                        \
        const SValue* right = VM_Rec(sp);                                                                    \
        const SValue* left = VM_Rec(sp + 16);                                                                \
        if (((left->kind | right->kind) & VALUE_KIND_MASK) == VALUE_REAL && st->callDepth > 0 &&             \
            sp + 32 >= st->framePointer)                                                                     \
        {                                                                                                    \
            const RealRead r = ArithRead(OP_, left->val, right->val);                                        \
            if (r.ok)                                                                                        \
            {                                                                                                \
                sp += 32;                                                                                    \
                xr = r.v;                                                                                    \
                goto x_return_real;                                                                          \
            }                                                                                                \
        }                                                                                                    \
        VM_XGENERIC();                                                                                       \
    }
    X_ARITH_RETURN(x_arith_return_add, eVM_ADD)
    X_ARITH_RETURN(x_arith_return_sub, eVM_SUB)
    X_ARITH_RETURN(x_arith_return_mul, eVM_MUL)
    X_ARITH_RETURN(x_arith_return_div, eVM_DIV)
    X_ARITH_RETURN(x_arith_return_mod, eVM_MOD)
#undef X_ARITH_RETURN

x_return_real:
{
    // A script's result xr, a real, from a step that took everything it
    // read off the stack (sp is the frame's address): the frame is left and
    // the caller goes on at its kept entries, or through its instructions
    // when it has none. (The caller's entries and pc are read from the frame
    // itself, not through the state.)
    const VMFrame* f = reinterpret_cast<const VMFrame*>(st->framePointer);
    const VMXEntry* resume = static_cast<const VMXEntry*>(f->resume);
    pc = (int32_t)f->pc;
    sp = LeaveFrame<true>(st);
    Value_SetReal(VM_Rec(sp), xr);
    if (resume != nullptr) [[likely]]
    {
        // the result lies above the arguments the caller pushed, with head room to spare
        xt = resume;
        VM_XNEXT;
    }
    VM_TRANSLATED();
    VM_NEXT;
}

// Sequences that read one value as a real: READ_(v) is true with v set, for a
// local (a) or an argument slot (a), as the read instruction would give it.
#define X_READ_LOCAL(VAR_) LocalReal(st->locals, xe->a, &(VAR_))
#define X_READ_ARGUMENT(VAR_) (ArgumentReal(xe->a, &(VAR_)) && (ArrayIndexFailure.failed = false, true))

// The value; push K; cmp.x.v; bt | bf.
#define X_READ_CMP_K_BRANCH(LABEL_, OP_, READ_)                                                              \
    LABEL_:                                                                                                  \
    {                                                                                                        \
        double a;                                                                                            \
        if (READ_(a) && VM_XBRANCH_READY())                                                                  \
        {                                                                                                    \
            ++g_BranchCounter;                                                                               \
            if (VM_EpsilonCompare(OP_, a, xe->d) == (xe->pad == eVM_BT))                                     \
            {                                                                                                \
                pc = xe->b;                                                                                  \
                VM_XNEXT;                                                                                    \
            }                                                                                                \
            VM_XSKIP_NEXT;                                                                                   \
        }                                                                                                    \
        VM_XGENERIC();                                                                                       \
    }
// The value; push K; op.x.v: the result pushed.
#define X_READ_ARITH_K(LABEL_, OP_, READ_)                                                                   \
    LABEL_:                                                                                                  \
    {                                                                                                        \
        double a, r;                                                                                         \
        if (READ_(a) && RealArith(OP_, a, xe->d, &r))                                                        \
        {                                                                                                    \
            sp -= 16;                                                                                        \
            Value_SetReal(VM_Rec(sp), r);                                                                    \
            if (xe->pad != 0 && sp >= stackLimit)                                                            \
            {                                                                                                \
                /* the one argument of the script call that follows: a real, so its frame is plain */        \
                pc += xe->length;                                                                            \
                xe = reinterpret_cast<const VMXEntry*>(reinterpret_cast<const char*>(xe) + xe->length * 8);  \
                w = xe->word;                                                                                \
                goto x_call_script_plain;                                                                    \
            }                                                                                                \
            VM_XSKIP_NEXT_PUSHED;                                                                            \
        }                                                                                                    \
        VM_XGENERIC();                                                                                       \
    }
    X_READ_CMP_K_BRANCH(x_local_cmp_k_branch_lt, eVM_SLT, X_READ_LOCAL)
    X_READ_CMP_K_BRANCH(x_local_cmp_k_branch_le, eVM_SLE, X_READ_LOCAL)
    X_READ_CMP_K_BRANCH(x_local_cmp_k_branch_eq, eVM_SEQ, X_READ_LOCAL)
    X_READ_CMP_K_BRANCH(x_local_cmp_k_branch_ne, eVM_SNE, X_READ_LOCAL)
    X_READ_CMP_K_BRANCH(x_local_cmp_k_branch_ge, eVM_SGE, X_READ_LOCAL)
    X_READ_CMP_K_BRANCH(x_local_cmp_k_branch_gt, eVM_SGT, X_READ_LOCAL)
    X_READ_CMP_K_BRANCH(x_argument_cmp_k_branch_lt, eVM_SLT, X_READ_ARGUMENT)
    X_READ_CMP_K_BRANCH(x_argument_cmp_k_branch_le, eVM_SLE, X_READ_ARGUMENT)
    X_READ_CMP_K_BRANCH(x_argument_cmp_k_branch_eq, eVM_SEQ, X_READ_ARGUMENT)
    X_READ_CMP_K_BRANCH(x_argument_cmp_k_branch_ne, eVM_SNE, X_READ_ARGUMENT)
    X_READ_CMP_K_BRANCH(x_argument_cmp_k_branch_ge, eVM_SGE, X_READ_ARGUMENT)
    X_READ_CMP_K_BRANCH(x_argument_cmp_k_branch_gt, eVM_SGT, X_READ_ARGUMENT)
    X_READ_ARITH_K(x_argument_arith_k_add, eVM_ADD, X_READ_ARGUMENT)
    X_READ_ARITH_K(x_argument_arith_k_sub, eVM_SUB, X_READ_ARGUMENT)
    X_READ_ARITH_K(x_argument_arith_k_mul, eVM_MUL, X_READ_ARGUMENT)
    X_READ_ARITH_K(x_argument_arith_k_div, eVM_DIV, X_READ_ARGUMENT)
    X_READ_ARITH_K(x_argument_arith_k_mod, eVM_MOD, X_READ_ARGUMENT)

// A local read, a chain of constant operations on it (RunChain), taken as
// the right operand of sub with the record on top, the result stored into
// local b in place of the record. Nothing changes before every operand has
// been found a real, so any other value runs the instructions as they are.
// A local b that holds a real (the usual accumulator) is written over with
// no look at what it held; another one is stored into as the full path does.
#define X_ARITH_LOCAL_CHAIN_STORE(LABEL_, OP_)                                                               \
    LABEL_:                                                                                                  \
    {                                                                                                        \
        const SValue* v = VM_Rec(sp);                                                                        \
        SVariable* node = RealLocalAt(st->locals, &xe->b);                                                   \
        const bool real = node != nullptr;                                                                   \
        if (!real) node = StorableLocal(st->locals, xe->b);                                                  \
        const SVariable* a = RealLocalAt(st->locals, &xe->a);                                                \
        if (node != nullptr && a != nullptr)                                                                 \
        {                                                                                                    \
            const double c = RunChain(xe->plan, a->value.val);                                               \
            if ((v->kind & VALUE_KIND_MASK) == VALUE_REAL && FastDivisor(OP_, c))                            \
            {                                                                                                \
                const double r = KnownArith(OP_, v->val, c);                                                 \
                if (!real) Value_Free(&node->value);                                                         \
                Value_SetReal(&node->value, r);                                                              \
                sp += 16;                                                                                    \
                VM_XSKIP_NEXT;                                                                               \
            }                                                                                                \
        }                                                                                                    \
        VM_XGENERIC();                                                                                       \
    }
    X_ARITH_LOCAL_CHAIN_STORE(x_arith_local_chain_store_add, eVM_ADD)
    X_ARITH_LOCAL_CHAIN_STORE(x_arith_local_chain_store_sub, eVM_SUB)
    X_ARITH_LOCAL_CHAIN_STORE(x_arith_local_chain_store_mul, eVM_MUL)
    X_ARITH_LOCAL_CHAIN_STORE(x_arith_local_chain_store_div, eVM_DIV)
    X_ARITH_LOCAL_CHAIN_STORE(x_arith_local_chain_store_mod, eVM_MOD)
#undef X_ARITH_LOCAL_CHAIN_STORE
// a op (b with its chain), pushed. The chain runs before the other operand
// is read, so that no value waits in memory across the lookups.
#define X_LOCAL_LOCAL_CHAIN(LABEL_, OP_)                                                                     \
    LABEL_:                                                                                                  \
    {                                                                                                        \
        if (const SVariable* b = RealLocalAt(st->locals, &xe->b))                                            \
        {                                                                                                    \
            const double c = RunChain(xe->plan, b->value.val);                                               \
            const SVariable* a = RealLocalAt(st->locals, &xe->a);                                            \
            if (a != nullptr && FastDivisor(OP_, c))                                                         \
            {                                                                                                \
                sp -= 16;                                                                                    \
                Value_SetReal(VM_Rec(sp), KnownArith(OP_, a->value.val, c));                                 \
                VM_XSKIP_NEXT_PUSHED;                                                                        \
            }                                                                                                \
        }                                                                                                    \
        VM_XGENERIC();                                                                                       \
    }
    X_LOCAL_LOCAL_CHAIN(x_local_local_chain_add, eVM_ADD)
    X_LOCAL_LOCAL_CHAIN(x_local_local_chain_sub, eVM_SUB)
    X_LOCAL_LOCAL_CHAIN(x_local_local_chain_mul, eVM_MUL)
    X_LOCAL_LOCAL_CHAIN(x_local_local_chain_div, eVM_DIV)
    X_LOCAL_LOCAL_CHAIN(x_local_local_chain_mod, eVM_MOD)
#undef X_LOCAL_LOCAL_CHAIN
// i = i + d at the end of a loop, then the branch back to the loop's test
// i <cmp> K; bf (eVMX_LocalAddLoop). The entry after this one (the push's
// operand word) holds the bound K and the offsets on from this step (its a
// into the body, its b where the test leaves the loop). Both branches are
// counted as their own entries count them, which take over when one of the
// two would be the 4096th (that one takes the full way). The stored value
// is a real, so the test reads it as its own entry would.
#define X_LOCAL_ADD_LOOP(LABEL_, OP_)                                                                        \
    LABEL_:                                                                                                  \
    {                                                                                                        \
        if (SVariable* node = RealLocalAt(st->locals, &xe->a))                                               \
        {                                                                                                    \
            const double r = node->value.val + xe->d;                                                        \
            Value_SetReal(&node->value, r);                                                                  \
            const VMXEntry* loop = xe + 1;                                                                   \
            if (((g_BranchCounter + 2) & 4095u) < 2) [[unlikely]]                                            \
                VM_XSKIP_NEXT;                                                                               \
            g_BranchCounter += 2;                                                                            \
            const intptr_t on = VM_EpsilonCompare(OP_, r, loop->d) ? loop->a : loop->b;                      \
            pc += (int32_t)on;                                                                               \
            xe = reinterpret_cast<const VMXEntry*>(reinterpret_cast<const char*>(xe) + on * 8);              \
            w = xe->word;                                                                                    \
            goto * xe->label;                                                                                \
        }                                                                                                    \
        VM_XGENERIC();                                                                                       \
    }
    X_LOCAL_ADD_LOOP(x_local_add_loop_lt, eVM_SLT)
    X_LOCAL_ADD_LOOP(x_local_add_loop_le, eVM_SLE)
    X_LOCAL_ADD_LOOP(x_local_add_loop_eq, eVM_SEQ)
    X_LOCAL_ADD_LOOP(x_local_add_loop_ne, eVM_SNE)
    X_LOCAL_ADD_LOOP(x_local_add_loop_ge, eVM_SGE)
    X_LOCAL_ADD_LOOP(x_local_add_loop_gt, eVM_SGT)
#undef X_LOCAL_ADD_LOOP
#undef X_READ_CMP_K_BRANCH
#undef X_READ_ARITH_K
#undef X_READ_LOCAL
#undef X_READ_ARGUMENT

