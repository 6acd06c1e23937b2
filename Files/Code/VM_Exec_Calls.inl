// Call steps of the translated tier: script calls (with the frameless return of a chain), built-in calls
// from the stack or from a local, the real-form calls. X_CALL_BUILTIN_REAL stays defined for
// VM_Exec_RealTail.inl. A piece of VM_Exec.cpp, included once, inside Run, after VM_Exec_Values.inl (the
// order is the machine code's: see VM_Translate.md).

// A call of a script resolved before (the entry keeps the callee's entries
// while no code was freed and the script table did not change): the frame as
// op_call makes it, then straight on into the callee's first entry. The next
// entry hangs only on the kept pointer, not on the chain of loads from the
// script table to the callee's translation. PLAIN_: the step before pushed
// the arguments as reals, so the frame has nothing to release and the
// callee's test and chain below read no argument's kind.
//
// When the callee is nothing but `return <chain>` (bit 4 of sub), or begins
// with `if (argumentN cmp K) return <chain>` (bit 2) and the test falls
// through to the return, the result is the chain's value, made here without
// a frame. Only when nothing could tell the difference: the callee's test
// and chain see real arguments and no zero divisor (so nothing fails
// inside), the test's branch is counted and is not the one that pumps the
// messages, no debugger is attached and the frame would have fitted the
// stack. Otherwise the call is made; when the test, made under the same
// conditions, jumps, the callee begins at its target as the test's step
// would go on. The test's comparison and branch were kept in the entry when
// the call was resolved: each has its own code here, no choice at run time.
#define X_CALL_TEST_FORM(OP_)                                                                                \
    case CallTestForm(OP_, eVM_BF):                                                                          \
        if (!VM_EpsilonCompare(OP_, a, k)) goto test_jumps;                                                  \
        break;                                                                                               \
    case CallTestForm(OP_, eVM_BT):                                                                          \
        if (VM_EpsilonCompare(OP_, a, k)) goto test_jumps;                                                   \
        break;
#define X_CALL_SCRIPT(PLAIN_)                                                                                \
    {                                                                                                        \
        __label__ test_jumps;                                                                                \
        const VMXEntry* entries = xe->callee;                                                                \
        if (xe->b != (int32_t)VM_CodeGeneration) [[unlikely]]                                                \
            goto x_call_script_resolve;                                                                      \
        /* (the generation is never 0, an entry's until resolved: a matching one holds its callee) */        \
        if (st->callDepth >= kVMMaxCallDepth || VM_AnyHook()) [[unlikely]]                                   \
            goto x_call_script_resolve;                                                                      \
        /* (a debug server keeps the debugger's checks on, so VM_AnyHook() sent its calls the long way) */   \
        if ((xe->sub & 6) && sp - (int)sizeof(VMFrame) >= stackLimit)                                        \
        {                                                                                                    \
            const int argc = xe->pad;                                                                        \
            const SValue* given = VM_Rec(sp); /* argument k at given[k] */                                   \
            const VMXEntry* chain = entries;                                                                 \
            bool quick = true;                                                                               \
            if (xe->sub & 2)                                                                                 \
            {                                                                                                \
                const VMXEntry* test = entries;                                                              \
                chain = reinterpret_cast<const VMXEntry*>(reinterpret_cast<const char*>(test) +              \
                                                          test->length * 8);                                 \
                quick = test->a < argc &&                                                                    \
                        ((PLAIN_) || (given[test->a].kind & VALUE_KIND_MASK) == VALUE_REAL) &&               \
                        VM_XBRANCH_READY();                                                                  \
                if (quick)                                                                                   \
                {                                                                                            \
                    /* the test's own comparison and branch, as the call was resolved with */                \
                    const double a = given[test->a].val, k = test->d;                                        \
                    switch ((xe->sub >> 3) & 15)                                                             \
                    {                                                                                        \
                        X_CALL_TEST_FORM(eVM_SLT)                                                            \
                        X_CALL_TEST_FORM(eVM_SLE)                                                            \
                        X_CALL_TEST_FORM(eVM_SEQ)                                                            \
                        X_CALL_TEST_FORM(eVM_SNE)                                                            \
                        X_CALL_TEST_FORM(eVM_SGE)                                                            \
                        case 12:                                                                             \
                        case 13:                                                                             \
                        case 14:                                                                             \
                        case 15: /* never made: as the one below */                                          \
                            X_CALL_TEST_FORM(eVM_SGT)                                                        \
                    }                                                                                        \
                    ++g_BranchCounter; /* the test's branch, taken back below if the chain has no value */   \
                    if (false)                                                                               \
                    {                                                                                        \
                    test_jumps:                                                                              \
                        /* the test jumps: the frame begins at its target, the branch counted as the */      \
                        /* test's own step counts it; the stack was found to hold the frame above */         \
                        CCode* cc = g_Scripts[xe->a]->GetCode();                                             \
                        sp = EnterFrame<false>(st, sp, xe->pad, pc + 4, cc, cc->code, xt,                    \
                                               (xe->sub & 1) != 0, PLAIN_);                                  \
                        xt = entries;                                                                        \
                        ++g_BranchCounter;                                                                   \
                        ArrayIndexFailure.failed = false;                                                    \
                        pc = entries->b;                                                                     \
                        VM_XNEXT;                                                                            \
                    }                                                                                        \
                }                                                                                            \
            }                                                                                                \
            double v;                                                                                        \
            if (quick && OperandChain<!(PLAIN_)>(chain, given, argc, &v))                                    \
            {                                                                                                \
                ArrayIndexFailure.failed = false; /* as the argument reads leave it */                       \
                /* the given records the chain did not read are released as a frame would */                 \
                if (!(PLAIN_))                                                                               \
                {                                                                                            \
                    uint32_t kinds = 0;                                                                      \
                    for (int k = 0; k < argc; ++k)                                                           \
                        kinds |= given[k].kind & VALUE_KIND_MASK;                                            \
                    if (kinds != VALUE_REAL) ReleaseRecords(VM_Rec(sp), argc);                               \
                }                                                                                            \
                sp += 16 * argc - 16;                                                                        \
                Value_SetReal(VM_Rec(sp), v);                                                                \
                pc += 4;                                                                                     \
                VM_XNEXT;                                                                                    \
            }                                                                                                \
            if (quick) g_BranchCounter -= (xe->sub >> 1) & 1; /* the callee's test counts it itself */       \
        }                                                                                                    \
        CCode* cc = g_Scripts[xe->a]->GetCode();                                                             \
        sp = EnterFrame<false>(st, sp, xe->pad, pc + 4, cc, cc->code, xt, (xe->sub & 1) != 0, PLAIN_);       \
        pc = 0;                                                                                              \
        xt = entries;                                                                                        \
        VM_XNEXT_PUSHED;                                                                                     \
    }
x_call_script:
    X_CALL_SCRIPT(false)
x_call_script_plain:
    X_CALL_SCRIPT(true)
#undef X_CALL_SCRIPT
#undef X_CALL_TEST_FORM
x_call_script_resolve:
    if (!ResolveScriptCall(st, const_cast<VMXEntry*>(xe))) VM_XGENERIC();
    goto x_call_script;

x_call_operands:
{
    // The arguments of a script call, all plain operands: the constants'
    // records copied as made, the others read; any of them no real, and the
    // pushes run as they are. Then the call's own entry.
    const VMXUnit* plan = xe->plan;
    const int n = plan->call.count;
    uint8_t* to = sp - 16 * n;
    if (to < stackLimit) [[unlikely]] // the pushes one by one grow the stack
        VM_XGENERIC();
    CopyUnits(to, plan + 1, n);
    const VMXUnit* o = plan + 1 + n;
    for (int m = plan->call.reads; m > 0; --m, ++o)
    {
        const RealRead r = OperandReal(o->operand, st->locals);
        if (!r.ok) [[unlikely]]
            VM_XGENERIC();
        Value_SetReal(VM_Rec(to + 16 * o->operand.slot), r.v);
    }
    if (plan->call.argumentReads) ArrayIndexFailure.failed = false; // as the argument reads leave it
    sp = to;
    pc += xe->a;
    xe = VM_ENTRY(pc - 4);
    w = xe->word;
    goto x_call_script_plain;
}

// A local holding a real (negated as neg does it when NEG_) pushed as the
// one argument, then the call's own entry right after the push (GO_: its
// step for one argument known a real, made for the call's add, its sub);
// any other value takes the push's own step (the push alone is 8 bytes) or
// the instructions.
#define X_CALL_BUILTIN_LOCAL(LABEL_, GO_, NEG_)                                                              \
    LABEL_:                                                                                                  \
    {                                                                                                        \
        const SVariable* node = RealLocalAt(st->locals, &xe->a);                                             \
        if (node == nullptr) [[unlikely]]                                                                    \
        {                                                                                                    \
            w = xe->word; /* the step before may have gone on into this one */                               \
            if (!(NEG_)) goto x_push_local;                                                                  \
            VM_XGENERIC();                                                                                   \
        }                                                                                                    \
        sp -= 16;                                                                                            \
        Value_SetReal(VM_Rec(sp), (NEG_) ? -0.0 - node->value.val : node->value.val);                        \
        pc += (NEG_) ? 12 : 8;                                                                               \
        xe += (NEG_) ? 3 : 2;                                                                                \
        goto GO_;                                                                                            \
    }
// A local holding a real pushed right before a built-in call from a local:
// that call's step follows at once when the push leaves the stack its head
// room, so that the call's step, like every entry, starts with it (see
// X_CALL_BUILTIN); any other value, or a stack near its limit, takes the
// push's own step.
x_push_local_then_call:
{
    const SVariable* node = RealLocalAt(st->locals, &xe->a);
    if (node == nullptr || sp - 16 < stackLimit) [[unlikely]]
        goto x_push_local;
    sp -= 16;
    Value_SetReal(VM_Rec(sp), node->value.val);
    pc += 8;
    xe += 2;
    goto * xe->label;
}

X_CALL_BUILTIN_LOCAL(x_call_builtin_local_0, x_call_builtin_reals_0, false)
X_CALL_BUILTIN_LOCAL(x_call_builtin_local_1, x_call_builtin_reals_1, false)
X_CALL_BUILTIN_LOCAL(x_call_builtin_local_2, x_call_builtin_reals_2, false)
X_CALL_BUILTIN_LOCAL(x_call_builtin_neg_local_0, x_call_builtin_reals_0, true)
X_CALL_BUILTIN_LOCAL(x_call_builtin_neg_local_1, x_call_builtin_reals_1, true)
X_CALL_BUILTIN_LOCAL(x_call_builtin_neg_local_2, x_call_builtin_reals_2, true)
X_CALL_BUILTIN_LOCAL(x_call_real_local_0, x_call_real_reals_0, false)
X_CALL_BUILTIN_LOCAL(x_call_real_local_1, x_call_real_reals_1, false)
X_CALL_BUILTIN_LOCAL(x_call_real_local_2, x_call_real_reals_2, false)
X_CALL_BUILTIN_LOCAL(x_call_real_neg_local_0, x_call_real_reals_0, true)
X_CALL_BUILTIN_LOCAL(x_call_real_neg_local_1, x_call_real_reals_1, true)
X_CALL_BUILTIN_LOCAL(x_call_real_neg_local_2, x_call_real_reals_2, true)
#undef X_CALL_BUILTIN_LOCAL

x_call_builtin_stale:
{
    // A built-in call whose entry was made under another generation of the
    // function table, or with a hook on: the call goes on through the entry
    // when it takes the table's routine again, otherwise the instruction.
    w = xe->word;
    if (!RefreshBuiltinEntry(const_cast<VMXEntry*>(xe))) VM_XGENERIC();
    goto * xe->label;
}

// The add that may follow a built-in call (the entry after the call's, alone
// or with its pop into a local: SUB_, the call's sub, 1 or 2), on the result
// in hand (R_; the call's record is at sp), as that entry makes it, when
// REAL_ holds: the result and the record below it are reals.
#define X_BUILTIN_ADD(REAL_, R_, SUB_)                                                                       \
    if ((SUB_) != 0 && (REAL_))                                                                              \
    {                                                                                                        \
        const VMXEntry* add = xe + 2;                                                                        \
        if ((SUB_) == 1)                                                                                     \
        {                                                                                                    \
            const double r = VM_Rec(sp + 16)->val + (R_);                                                    \
            sp += 16;                                                                                        \
            Value_SetReal(VM_Rec(sp), r);                                                                    \
            pc += 4;                                                                                         \
            xe = add;                                                                                        \
            VM_XSKIP_NEXT; /* the stack no deeper than where the call's step began */                        \
        }                                                                                                    \
        /* the node first: the sum is made after any call that finds it */                                   \
        SVariable* node = SlotAt(st->locals, &add->b);                                                       \
        if (node->value.kind == VALUE_REAL) [[likely]] /* (an empty slot's kind is none) */                  \
        {                                                                                                    \
            Value_SetReal(&node->value, VM_Rec(sp + 16)->val + (R_));                                        \
            sp += 32;                                                                                        \
            pc += 4;                                                                                         \
            xe = add;                                                                                        \
            VM_XSKIP_NEXT;                                                                                   \
        }                                                                                                    \
        if (node == &g_EmptySlot) node = FindLocalSlow(static_cast<VMLocals*>(st->locals), add->b);          \
        const double r = VM_Rec(sp + 16)->val + (R_);                                                        \
        if (node != nullptr && node->value.kind == VALUE_REAL)                                               \
        {                                                                                                    \
            Value_SetReal(&node->value, r);                                                                  \
            sp += 32;                                                                                        \
            pc += 4;                                                                                         \
            xe = add;                                                                                        \
            VM_XSKIP_NEXT;                                                                                   \
        }                                                                                                    \
        if (node != nullptr && (node->value.kind & VALUE_KIND_MASK) != VALUE_ARRAY)                          \
        {                                                                                                    \
            Value_Free(&node->value);                                                                        \
            Value_SetReal(&node->value, r);                                                                  \
            sp += 32;                                                                                        \
            pc += 4;                                                                                         \
            xe = add;                                                                                        \
            VM_XSKIP_NEXT;                                                                                   \
        }                                                                                                    \
    }

// call.i of a built-in as op_call makes it, without decoding the word again
// or reading the table (a table changed since the translation, tracing, the
// profiler and the debugger's checks take x_call_builtin_stale). REALS_: the
// step that pushed the arguments knows them all to be reals, which own
// nothing to release; ARGC_: their count (the entry's, or one the step
// knows); SUB_: the entry's sub (see X_BUILTIN_ADD), or the one the step
// was chosen for.
//
// The head room: the step of the call, or of the local pushed as its one
// argument (REALS_), starts with it, as every entry does. The call leaves
// its result where its first argument was, so the stack ends up deeper than
// where the step began only after that push (REALS_) or with no argument,
// and then only when no add takes the result and the item below it: only
// there does the next step need a look at the head room.
#define X_CALL_BUILTIN(LABEL_, REALS_, ARGC_, SUB_)                                                          \
    LABEL_:                                                                                                  \
    {                                                                                                        \
        if (!VM_CallGateOpen(xe->b)) [[unlikely]]                                                            \
            goto x_call_builtin_stale;                                                                       \
        const int argc = (ARGC_);                                                                            \
        SValue* args = VM_Rec(sp);                                                                           \
        pc += 4;                                                                                             \
        VM_SYNC();                                                                                           \
        VM_CurrentFunction = xe->a;                                                                          \
        SValue res{};                                                                                        \
        xe->routine(&res, st->self, st->other, argc, args);                                                  \
        VM_CurrentState = st;                                                                                \
        if (!(REALS_) && !AllReal(args, argc)) [[unlikely]]                                                  \
            ReleaseRecords(args, argc);                                                                      \
        sp += 16 * argc - 16;                                                                                \
        /* One word tells whether the quick way goes on: the hooks (the handler may have turned one on)      \
           and, with an add after the call, the kinds of the result and of the record below it with their    \
           flags byte shifted out (a real's kind is 0). */                                                   \
        if ((VM_HookWord() | ((SUB_) != 0 ? (res.kind | VM_Rec(sp + 16)->kind) << 8 : 0u)) == 0) [[likely]]  \
            X_BUILTIN_ADD(true, res.val, SUB_)                                                               \
        if (VM_AnyHook()) [[unlikely]]                                                                       \
        {                                                                                                    \
            if (Profiler_Recording) Profiler_End();                                                          \
            if (VM_DebugChecks) xt = nullptr; /* as VM_RECHECK: the instructions one by one from here */     \
            if (VM_RunsStopping())                                                                           \
            {                                                                                                \
                sp -= 16 * argc - 16; /* back to the arguments */                                            \
                VM_STOPPED_IN_CALL(res, argc);                                                               \
            }                                                                                                \
        }                                                                                                    \
        VM_MoveRecord(sp, &res); /* the function wrote res half by half */                                   \
        VM_NEXT;                                                                                             \
    }
X_CALL_BUILTIN(x_call_builtin, false, xe->pad, xe->sub)
X_CALL_BUILTIN(x_call_builtin_reals_0, true, 1, 0)
X_CALL_BUILTIN(x_call_builtin_reals_1, true, 1, 1)
X_CALL_BUILTIN(x_call_builtin_reals_2, true, 1, 2)
#undef X_CALL_BUILTIN

// call.i of a built-in with a real form given reals (REALS_: known to be
// reals): the form's number stands for the handler's result. Nothing is
// called out, so nothing is synced; any other argument, a NaN from the form
// or a table changed since the translation take op_call. REALS_, ARGC_ and
// SUB_ as for X_CALL_BUILTIN.
#define X_CALL_BUILTIN_REAL(LABEL_, REALS_, ARGC_, SUB_)                                                     \
    LABEL_:                                                                                                  \
    {                                                                                                        \
        if (!VM_CallGateOpen(xe->b)) [[unlikely]]                                                            \
            goto x_call_builtin_stale;                                                                       \
        const int argc = (ARGC_);                                                                            \
        const SValue* args = VM_Rec(sp);                                                                     \
        if (!(REALS_) && !AllReal(args, argc)) [[unlikely]]                                                  \
            VM_XGENERIC();                                                                                   \
        const double v = xe->form(argc, args);                                                               \
        if (std::isnan(v)) [[unlikely]]                                                                      \
        {                                                                                                    \
            w = xe->word;                                                                                    \
            VM_XGENERIC();                                                                                   \
        }                                                                                                    \
        pc += 4; /* (VM_CurrentFunction, read only inside a handler, is set by each handler's call) */       \
        sp += 16 * argc - 16;                                                                                \
        X_BUILTIN_ADD((VM_Rec(sp + 16)->kind & VALUE_KIND_MASK) == VALUE_REAL, v, SUB_)                      \
        Value_SetReal(VM_Rec(sp), v);                                                                        \
        if (REALS_) VM_XNEXT_PUSHED; /* (a form is given one argument or more: see X_CALL_BUILTIN) */        \
        VM_XNEXT;                                                                                            \
    }
X_CALL_BUILTIN_REAL(x_call_builtin_real, false, xe->pad, xe->sub)
X_CALL_BUILTIN_REAL(x_call_real_reals_0, true, 1, 0)
X_CALL_BUILTIN_REAL(x_call_real_reals_1, true, 1, 1)
X_CALL_BUILTIN_REAL(x_call_real_reals_2, true, 1, 2)
