// The stack's growth and overflow, what a run leaves on the stack, and the edges of a run: labelling a
// translation, resolving a script call, a debugger stop, the result at the end. A piece of VM_Exec.cpp,
// included once, at file scope, after VM_Exec_Variables.inl and before Run (the order is the machine
// code's: see VM_Translate.md).

// Grows the stack block of this level: a block twice as large (so a deep
// recursion costs a logarithmic number of copies), the old contents copied to
// its upper part, every pointer into the stack moved with it (the state's, and
// those the frames keep). False at the limit.
bool GrowStack(VMState* st, int level, uint8_t** sp, uint8_t** endMark)
{
    if (st->stackSize >= kVMStackLimit) return false;
    const int newSize = st->stackSize > kVMStackLimit / 2 ? kVMStackLimit : st->stackSize * 2;
    const int added = newSize - st->stackSize;
    uint8_t* newBase = static_cast<uint8_t*>(ZK_ALLOC_NOCLEAR((size_t)newSize));
    uint8_t* oldBase = st->stackBase;
    std::memcpy(newBase + added, oldBase, (size_t)st->stackSize);
    std::memset(newBase, 0, (size_t)added);
    ptrdiff_t delta = (newBase + added) - oldBase;
    *sp += delta;
    *endMark += delta;
    st->framePointer += delta;
    // Every frame keeps its caller's frame pointer, which moves too, and its
    // caller's argument view, which moves where it lies in the block (a
    // caller at depth 0 sees a block outside it).
    uint8_t* fp = st->framePointer;
    for (int depth = st->callDepth; depth > 0; --depth)
    {
        VMFrame* f = reinterpret_cast<VMFrame*>(fp);
        f->framePointer += delta;
        const uintptr_t zero = reinterpret_cast<uintptr_t>(f->callerArguments.zero);
        if (zero - reinterpret_cast<uintptr_t>(oldBase) <= (uintptr_t)st->stackSize)
            f->callerArguments.zero = reinterpret_cast<SValue*>(zero + delta);
        fp = f->framePointer;
    }
    st->stackBase = newBase;
    st->stackSize = newSize;
    ZK_FREE(oldBase);
    if (st->callDepth > 0) VM_SetArguments(DepthArguments(st)); // the frame's block moved
    g_Stacks[level].data = newBase;
    g_Stacks[level].size = newSize;
    return true;
}

// The recursion went too deep: the message box, then, in a running game, the
// process ends as after any fatal error (the open frames cannot be trusted
// any more); where the error sink returns (the debugger's evaluation, a test)
// only the run ends.
void StackOverflow(VMState* st)
{
    const char* name = st != nullptr ? VM_Names(st).name : nullptr;
    ShowMessageBoxCaption(name != nullptr ? name : "", "Stack overflow...");
    Error_Abort("Stack overflow...", ErrorAbort::Overflow);
}

// ---- what a run leaves on the stack ----
//
// Items carry no type, so what a code leaves behind (a return from inside a
// switch or a with, an exit, an error in the middle of an expression) is
// told by the stack map of its code check: the kinds of the items before
// each instruction. Texts, records and with blocks are released; unknown
// items (paths that left different stacks) are left as they are, unless they
// are all records and the items below them have known sizes. The items
// above an unknown stretch are found from the top, those below it from the
// bottom of the frame, where the first item ends.

// A stretch of records of unknown length lies at sp, kinds[0 .. below) under
// it: when those all have known sizes, the stretch is what lies between and
// its records are released. Returns where the items below begin, or null.
uint8_t* ReleaseRecordStretch(uint8_t* sp, const uint8_t* limit, const uint8_t* kinds, size_t below)
{
    const uint8_t* low = limit;
    for (size_t i = 0; i < below; ++i)
    {
        if (kinds[i] != eVMItem_Scalar && kinds[i] != eVMItem_Text && kinds[i] != eVMItem_Record)
            return nullptr;
        low -= kinds[i] == eVMItem_Record ? 16 : 8;
    }
    if (low < sp || (low - sp) % 16 != 0) return nullptr;
    for (; sp < low; sp += 16)
        Value_Free(VM_Rec(sp));
    return sp;
}

// Releases the items kinds[0 .. count) (bottom first) lying top first from sp;
// the first of them ends at limit.
void ReleaseItems(uint8_t* sp, const uint8_t* limit, const uint8_t* kinds, size_t count)
{
    size_t top = count;
    for (; top > 0 && sp < limit; --top)
    {
        switch (kinds[top - 1])
        {
            case eVMItem_Scalar:
                sp += 8;
                continue;
            case eVMItem_Text:
                ZK_FREE(VM_Str(sp));
                sp += 8;
                continue;
            case eVMItem_Record:
                Value_Free(VM_Rec(sp));
                sp += 16;
                continue;
            case eVMItem_Env:
                sp = VM_DropEnvironment(sp);
                continue;
            case eVMItem_Records:
                if (uint8_t* below = ReleaseRecordStretch(sp, limit, kinds, top - 1))
                {
                    sp = below;
                    continue;
                }
                break;
            default:
                break;
        }
        break;
    }
    if (top == 0 || sp >= limit) return;
    // An unknown stretch: the items the paths share below it, bottom first up
    // to the first unknown entry or with block (whose size is told from its top).
    uint8_t* at = const_cast<uint8_t*>(limit);
    for (size_t i = 0; i < top; ++i)
    {
        const uint8_t kind = kinds[i];
        if (kind != eVMItem_Scalar && kind != eVMItem_Text && kind != eVMItem_Record) return;
        const int size = kind == eVMItem_Record ? 16 : 8;
        if (at - size < sp) return;
        at -= size;
        if (kind == eVMItem_Text) ZK_FREE(VM_Str(at));
        if (kind == eVMItem_Record) Value_Free(VM_Rec(at));
    }
}

// The items of the running code between sp and bottom: those before the
// instruction at `at`, less the top `gone` ones, which the instruction took
// off the stack or (with `present`) released where they lie.
void ReleaseLeft(const VMState* st, uint8_t* sp, const uint8_t* bottom, int32_t at, int gone, bool present)
{
    if (sp >= bottom || at < 0 || st->codeBuffer == nullptr) return;
    const VMStackMap* map = st->codeBuffer->m_stackMap.get();
    const uint8_t* kinds;
    size_t n;
    if (map == nullptr || !map->At((uint32_t)at, &kinds, &n) || (size_t)gone > n) return;
    if (present)
        for (size_t i = n; i-- > n - (size_t)gone;)
        {
            if (kinds[i] != eVMItem_Scalar && kinds[i] != eVMItem_Text && kinds[i] != eVMItem_Record) return;
            sp += kinds[i] == eVMItem_Record ? 16 : 8;
        }
    ReleaseItems(sp, bottom, kinds, n - (size_t)gone);
}

// Items an arithmetic, comparison or conversion instruction takes.
int OperandItems(uint32_t w)
{
    const uint8_t op = VM_WordOp(w);
    if (op == eVM_NEG || op == eVM_NOT || op == eVM_CONV) return VM_StackSize(VM_WordT1(w)) != 0 ? 1 : 0;
    return VM_StackSize(VM_WordT1(w)) != 0 && VM_StackSize(VM_WordT2(w)) != 0 ? 2 : 0;
}

// After a run ended in the middle (an error, a stack overflow): the items of
// every open frame are released and the frames left as returns would.
void UnwindFrames(VMState* st, uint8_t* sp, uint8_t* endMark, int32_t at, int gone, bool present)
{
    for (;;)
    {
        ReleaseLeft(st, sp, st->callDepth > 0 ? st->framePointer : endMark, at, gone, present);
        if (st->callDepth == 0) return;
        // The caller's items end where the call's arguments began; they went
        // into the argument slots of the callee.
        sp = st->framePointer + sizeof(VMFrame);
        LeaveFrame(st);
        at = st->pc - 8;
        gone = VM_WordImm(VM_ReadU32(st->codeBuffer->m_data + at));
        present = false;
    }
}

// Fills the labels of a translation's entries from the run loop's tables:
// the instruction's handler for a plain entry, else the step's own handler,
// or the one for the entry's operation (sub) where the step has one per
// arithmetic operation or comparison.
// A real-form call given 1 to kVMRealFormSteps arguments takes the step made
// for its count and the add after it (xreal).
constexpr int kVMRealFormSteps = 4;
void LabelEntries(VMTranslation* t, void* const* table, void* const* xtable, void* const (*xsub)[8],
                  void* const (*xreal)[3])
{
    for (int32_t i = 0; i < t->count; ++i)
    {
        VMXEntry& e = t->entries[i];
        if (e.op == eVMX_CallBuiltinReal && e.pad >= 1 && e.pad <= kVMRealFormSteps && e.sub <= 2)
        {
            e.label = xreal[e.pad][e.sub];
            continue;
        }
        e.label = e.op == eVMX_Generic      ? table[e.word >> 24]
                  : xtable[e.op] != nullptr ? xtable[e.op]
                                            : xsub[e.op][e.sub < eVM_MUL    ? e.sub
                                                         : e.sub >= eVM_SLT ? e.sub - eVM_SLT
                                                                            : e.sub - eVM_MUL];
    }
    t->labelled = true;
}

// A script call step's target, as op_call would find it: a translated one is
// kept in the entry (its entries, what the callee begins with, the code
// generation) for the next calls. False for anything else (no code yet, a
// code that is not translated, the depth limit, tracing, the profiler),
// which takes op_call.
bool ResolveScriptCall(VMState* st, VMXEntry* entry)
{
    const int32_t index = entry->a;
    CScript* script = (uint32_t)index < (uint32_t)g_ScriptCount ? g_Scripts[index] : nullptr;
    CCode* cc = script != nullptr ? script->GetCode() : nullptr;
    VMBuffer* callee = cc != nullptr ? cc->code : nullptr;
    VMTranslation* t = callee != nullptr ? callee->m_translation.get() : nullptr;
    if (t == nullptr || !t->labelled || entry->pad > kMaxScriptArguments ||
        st->callDepth >= kVMMaxCallDepth || VM_AnyHook())
        return false;
    if (!t->usesLocals && g_NoLocals == nullptr) g_NoLocals = new VMLocals();
    entry->callee = t->entries;
    // The callee's first step a test of an argument that falls through to a
    // return of a chain (see x_call_script).
    const VMXEntry& test = t->entries[0];
    const bool leaf = test.op == eVMX_ArgumentCmpKBranch && test.length >= 4 && test.length / 4 < t->count &&
                      t->entries[test.length / 4].op == eVMX_OperandChainReturn && test.sub >= eVM_SLT &&
                      test.sub <= eVM_SGT && (test.pad == eVM_BT || test.pad == eVM_BF);
    // ... or nothing but that return.
    const bool whole = test.op == eVMX_OperandChainReturn;
    // Bits 3 to 6: the test's comparison and branch (CallTestForm), which
    // pick the call step's own code for it.
    const int form = leaf ? CallTestForm(test.sub, test.pad) : 0;
    entry->sub = (uint8_t)((t->usesLocals ? 1 : 0) | (leaf ? 2 : 0) | (whole ? 4 : 0) | form << 3);
    entry->b = (int32_t)VM_CodeGeneration;
    return true;
}

// A debugger stop: the profiler pauses, the planted breakpoints come out and,
// with a debug server, the run waits here while the debugger holds it. True
// when it waited (anything may have changed meanwhile).
bool HoldAtStop(VMState* st)
{
    Profiler_SetPaused(true);
    VM_UnplantBreakpoints();
    if (Debug_ServerInstance == nullptr) return false;
    VMState* outerStop = Debug_StoppedVM;
    Debug_StoppedVM = st;
    Debugger_WaitWhilePaused();
    Debug_StoppedVM = outerStop;
    VM_CurrentState = st;
    return true;
}

// The end of a run at depth 0 with items left on the stack above endMark:
// the top one becomes the result when the run delivers one, and the rest
// are released as the stack maps say. `returned`: a ret put the result on
// top; endAt, endGone: where the run ended (an exit or a ret; -1 when it
// fell off the end) and the items that instruction took.
void DeliverResult(VMState* st, uint8_t* sp, uint8_t* endMark, SValue* result, bool deliver, bool returned,
                   int32_t endAt, int endGone)
{
    const bool give = deliver && (returned || st->codeBuffer == nullptr || !st->codeBuffer->m_endUnsure) &&
                      result != nullptr;
    if (give) std::memcpy(static_cast<void*>(result), sp, 16);
    if (returned)
    {
        if (!give) Value_Free(VM_Rec(sp));
        ReleaseLeft(st, sp + 16, endMark, endAt, endGone, false);
    }
    else if (endAt >= 0) // exit
        ReleaseLeft(st, sp, endMark, endAt, 0, false);
    else if (give)
        ReleaseLeft(st, sp + 16, endMark, st->codeBuffer->m_size, 1, false);
    else
        ReleaseLeft(st, sp, endMark, st->codeBuffer->m_size, 0, false);
}
