// The plain tier: the first instruction, `dispatch`, and one label per instruction as the code holds it
// (op_*). Also what a translated entry runs when it cannot take its quick way (VM_XGENERIC). A piece of
// VM_Exec.cpp, included once, inside Run, after VM_Exec_StepMacros.inl: the first steps laid out (the order
// is the machine code's: see VM_Translate.md).

    VM_TRANSLATED();
    // The first instruction through the translation too (the checks of
    // `dispatch` are for the end of the code and a stack that must grow).
    if (xt != nullptr && pc < st->codeBuffer->m_size && sp >= stackLimit)
    {
        xe = VM_ENTRY(pc);
        w = xe->word;
        pc += 4;
        goto * xe->label;
    }
dispatch:
    if (pc >= st->codeBuffer->m_size)
    {
        if (st->callDepth == 0) goto done;
        // The script fell off its end: it returns real 0.
        if (sp < st->framePointer) ReleaseLeft(st, sp, st->framePointer, st->codeBuffer->m_size, 0, false);
        sp = LeaveFrame(st);
        std::memset(sp, 0, 16);
        VM_RELOAD();
        VM_NEXT;
    }
    if (sp < stackLimit)
    {
        if (GrowStack(st, level, &sp, &endMark))
            stackLimit = st->stackBase + kVMStackHeadroom;
        else
        {
            VM_SYNC();
            VM_FAILED_AT(pc, 0, true);
            StackOverflow(st);
            goto failed;
        }
    }
    if (xt != nullptr && VM_DebugChecks) xt = nullptr;
    w = VM_ReadU32(st->codeBuffer->m_data + pc);
    pc += 4;
    if (VM_DebugChecks) [[unlikely]]
    {
        if (replant)
        {
            replant = false;
            VM_PlantBreakpoints();
        }
        st->pc = pc - 4;
        if (DebugCheck(st)) w = kStepBreakWord;
        VM_UpdateDebugChecks();
        if (!VM_DebugChecks && w != kStepBreakWord) VM_TRANSLATED();
    }
    goto* s_table[w >> 24];

op_push:
{
    const uint8_t* operand = st->codeBuffer->m_data + pc;
    switch (VM_WordT1(w))
    {
        case eVMT_Double:
        case eVMT_Long:
            sp -= 8;
            std::memcpy(sp, operand, 8);
            pc += 8;
            VM_NEXT;
        case eVMT_Int:
        case eVMT_Bool:
            sp -= 8;
            VM_PutI32(sp, (int32_t)VM_ReadU32(operand));
            pc += 4;
            VM_NEXT;
        case eVMT_Float:
            sp -= 8;
            VM_I64(sp) = 0;
            std::memcpy(sp, operand, 4);
            pc += 4;
            VM_NEXT;
        case eVMT_Error:
            sp -= 8;
            VM_PutI32(sp, VM_WordImmSigned(w));
            VM_NEXT;
        case eVMT_String:
            sp -= 8;
            VM_Str(sp) = String_Duplicate(Code_GetString((int32_t)VM_ReadU32(operand)));
            pc += 4;
            VM_NEXT;
        case eVMT_DebugString:
            sp -= 8;
            VM_Str(sp) =
                String_Duplicate(VM_DebugString ? VM_DebugString((int32_t)VM_ReadU32(operand)) : nullptr);
            pc += 4;
            VM_NEXT;
        case eVMT_Variable:
        {
            uint32_t ref = VM_ReadU32(operand);
            pc += 4;
            if ((ref & (kVarNoIndex | kVarSelectorInWord | kVarInstanceBias)) ==
                    (kVarNoIndex | kVarSelectorInWord) &&
                VM_WordImmSigned(w) == eVMSel_Local) [[likely]]
            {
                // A whole local holding a number or undefined is copied as it is.
                const SVariable* node = st->locals->Find((int)(ref & kVarIdMask));
                if (node != nullptr)
                {
                    const uint32_t k = node->value.kind & VALUE_KIND_MASK;
                    if (k == VALUE_REAL || k == VALUE_INT32 || k == VALUE_INT64 || k == VALUE_UNDEFINED)
                    {
                        sp -= 16;
                        SValue* v = VM_Rec(sp);
                        v->v64 = node->value.v64;
                        v->flags = 0;
                        v->kind = node->value.kind;
                        VM_NEXT;
                    }
                }
            }
            int id = (int)(ref & kVarIdMask);
            int32_t index = kArrayNoIndex;
            int32_t sel;
            if (!(ref & kVarNoIndex))
            {
                index = VM_I32(sp);
                sp += 8;
            }
            if (ref & kVarSelectorInWord)
                sel =
                    (ref & kVarInstanceBias) ? kFirstScriptId + (int32_t)VM_WordImm(w) : VM_WordImmSigned(w);
            else
            {
                sel = VM_I32(sp);
                sp += 8;
            }
            sp -= 16;
            SValue* v = VM_Rec(sp);
            *v = SValue{};
            bool ok;
            if (sel == eVMSel_Local) [[likely]]
            {
                // A whole number or undefined value is copied as it is.
                if (index == kArrayNoIndex)
                {
                    const SVariable* node = st->locals->Find(id);
                    if (node != nullptr)
                    {
                        const uint32_t k = node->value.kind & VALUE_KIND_MASK;
                        if (k == VALUE_REAL || k == VALUE_INT32 || k == VALUE_INT64 || k == VALUE_UNDEFINED)
                        {
                            v->v64 = node->value.v64;
                            v->kind = node->value.kind;
                            VM_NEXT;
                        }
                    }
                }
                ok = st->locals->GetValue(id, index, v);
            }
            else
            {
                VM_SYNC();
                ok = ReadVariable(st, sel, id, index, v);
                VM_CurrentState = st;
                VM_RECHECK();
            }
            // A read that raised (an index into a value that is no array:
            // VM_Error) ends the run at once, as the instruction's own error does.
            if (ok && !VM_RunsStopping()) [[likely]]
                VM_NEXT;
            VM_SYNC();
            if (!ok) ReadFailed(st, sel, id, index);
            Value_Free(v);
            sp += 16;
            VM_FAILED_AT(pc - 8, ((ref & kVarNoIndex) ? 0 : 1) + ((ref & kVarSelectorInWord) ? 0 : 1), false);
            goto failed;
        }
        default:
            VM_NEXT; // types 8 to 14 push nothing
    }
}

op_pop:
{
    const int t1 = VM_WordT1(w), t2 = VM_WordT2(w);
    if (t1 == eVMT_Error)
    {
        // Stack exchange: n and m are the signed bytes of the immediate.
        int n = (int8_t)(w & 0xFF), m = (int8_t)((w >> 8) & 0xFF);
        if (n != 0 && t2 <= 6 && 4 * n == VM_ClassicSize(t2))
        {
            int k = VM_StackSize(t2);
            uint8_t tmp[16];
            std::memcpy(tmp, sp, (size_t)k);
            std::memmove(sp, sp + k, (size_t)k);
            std::memcpy(sp + k, tmp, (size_t)k);
        }
        if (m < 0) std::memset(sp + 8 * m, 0, (size_t)(-8 * m));
        sp += 8 * m;
        VM_NEXT;
    }
    if (t1 != eVMT_Variable && t1 != eVMT_Int)
        VM_FAIL_AT(pc - 4, 0, "Pop :: Execution Error - Instruction malformed");
    uint32_t ref = VM_ReadU32(st->codeBuffer->m_data + pc);
    pc += 4;
    if (t1 == eVMT_Variable &&
        (ref & (kVarNoIndex | kVarSelectorInWord | kVarInstanceBias)) == (kVarNoIndex | kVarSelectorInWord) &&
        VM_WordImmSigned(w) == eVMSel_Local) [[likely]]
    {
        // A whole local that holds no array takes a number or a record that
        // is no array: the value moves in (the same as the path below).
        SVariable* node = st->locals->Find((int)(ref & kVarIdMask));
        if (node != nullptr && (node->value.kind & VALUE_KIND_MASK) != VALUE_ARRAY)
        {
            if (t2 == eVMT_Variable && (VM_Rec(sp)->kind & VALUE_KIND_MASK) != VALUE_ARRAY)
            {
                Value_Free(&node->value);
                VM_MoveRecord(&node->value, sp);
                node->value.flags = 0;
                sp += 16;
                VM_NEXT;
            }
            if (t2 == eVMT_Int || t2 == eVMT_Double)
            {
                const double d = t2 == eVMT_Int ? (double)VM_I32(sp) : VM_F64(sp);
                Value_Free(&node->value);
                Value_SetReal(&node->value, d);
                sp += 8;
                VM_NEXT;
            }
        }
    }
    const int id = (int)(ref & kVarIdMask);
    int32_t index = kArrayNoIndex;
    int32_t sel = 0;
    SValue val;
    // Every operand is off the stack from here on.
    const int popped = 1 + ((ref & kVarNoIndex) ? 0 : 1) + ((ref & kVarSelectorInWord) ? 0 : 1);
    uint8_t* valueItem = nullptr;
    if (t1 == eVMT_Int)
    {
        valueItem = sp;
        sp += VM_StackSize(t2);
    }
    if (!(ref & kVarNoIndex))
    {
        index = VM_I32(sp);
        sp += 8;
    }
    if (ref & kVarSelectorInWord)
        sel = (ref & kVarInstanceBias) ? kFirstScriptId + (int32_t)VM_WordImm(w) : VM_WordImmSigned(w);
    else
    {
        sel = VM_I32(sp);
        sp += 8;
    }
    if (valueItem == nullptr)
    {
        valueItem = sp;
        sp += VM_StackSize(t2);
    }
    switch (t2)
    {
        case eVMT_Double:
            Value_SetReal(&val, VM_F64(valueItem));
            break;
        case eVMT_Int:
            Value_SetReal(&val, (double)VM_I32(valueItem));
            break;
        case eVMT_Long:
            Value_SetReal(&val, (double)VM_I64(valueItem));
            break;
        case eVMT_Bool:
            Value_SetReal(&val, VM_I32(valueItem) != 0 ? 1.0 : 0.0);
            break;
        case eVMT_String:
            Value_SetStringOwned(&val, VM_Str(valueItem));
            break;
        case eVMT_Variable:
            VM_MoveRecord(&val, valueItem);
            break;
        default:
            VM_FAIL_AT(pc - 8, popped, "Pop :: Execution Engine");
    }
    if (sel == eVMSel_Local && index == kArrayNoIndex) [[likely]]
    {
        // The popped record moves into an existing variable that holds no array.
        SVariable* node = st->locals->Find(id);
        if (node != nullptr && (node->value.kind & VALUE_KIND_MASK) != VALUE_ARRAY &&
            (val.kind & VALUE_KIND_MASK) != VALUE_ARRAY)
        {
            Value_Free(&node->value);
            VM_MoveRecord(&node->value, &val);
            node->value.flags = 0;
            VM_NEXT;
        }
    }
    ArrayIndexFailure.failed = false;
    int written;
    if (sel == eVMSel_Local) [[likely]]
        written = st->locals->SetValue(id, index, &val) ? 1 : 0;
    else
    {
        VM_SYNC();
        written = WriteVariable(st, sel, id, index, &val);
        VM_CurrentState = st;
        VM_RECHECK();
    }
    if (written == 1 && !ArrayIndexFailure.failed) [[likely]]
    {
        Value_Free(&val);
        VM_NEXT;
    }
    Value_Free(&val);
    if (written < 0)
        VM_FAIL_AT(pc - 8, popped, "Pop :: Execution Error - Variable references invalid object (%d).%s", sel,
                   Variable_Name(id));
    if (ArrayIndexFailure.failed)
        VM_FAIL_AT(pc - 8, popped, "Pop :: Execution Error - Variable index out of range %s",
                   Variable_Name(id));
    VM_FAIL_AT(pc - 8, popped, "Pop :: Execution Error - Variable set failed %s - read only variable?",
               Variable_Name(id));
}

op_dup:
{
    const int t1 = VM_WordT1(w), t2 = VM_WordT2(w);
    if (t2 != 0 || t1 > 6) VM_NEXT;
    const int k = VM_WordImm(w) + 1;
    const int bytes = k * VM_StackSize(t1);
    if (bytes > kVMMaxDupBytes) VM_FAIL_AT(pc - 4, 0, "DoDup :: Execution Error - count %d too large", k);
    if (t1 == eVMT_Variable)
    {
        if (sp + 16 > st->stackBase + st->stackSize)
            VM_FAIL_AT(pc - 4, 0, "DoDup :: Execution Error - stack underflow");
        const SValue* src = VM_Rec(sp);
        for (int i = 0; i < k; ++i)
        {
            sp -= 16;
            *VM_Rec(sp) = SValue{};
            Value_Copy(VM_Rec(sp), src);
        }
    }
    else if (t1 == eVMT_String)
    {
        if (sp + 8 > st->stackBase + st->stackSize)
            VM_FAIL_AT(pc - 4, 0, "DoDup :: Execution Error - stack underflow");
        const char* src = VM_Str(sp);
        for (int i = 0; i < k; ++i)
        {
            sp -= 8;
            VM_Str(sp) = String_Duplicate(src);
        }
    }
    else
    {
        if (sp + bytes > st->stackBase + st->stackSize)
            VM_FAIL_AT(pc - 4, 0, "DoDup :: Execution Error - stack underflow");
        std::memmove(sp - bytes, sp, (size_t)bytes);
        sp -= bytes;
    }
    VM_NEXT;
}

op_popz:
    switch (VM_WordT1(w))
    {
        case eVMT_Double:
        case eVMT_Float:
        case eVMT_Int:
        case eVMT_Long:
        case eVMT_Bool:
            sp += 8;
            break;
        case eVMT_String:
            ZK_FREE(VM_Str(sp));
            sp += 8;
            break;
        case eVMT_Variable:
            Value_Free(VM_Rec(sp));
            sp += 16;
            break;
        default:
            break;
    }
    VM_NEXT;

op_b:
    if ((++g_BranchCounter & 4095u) == 0)
    {
        VM_SYNC();
        const bool end = BranchPoll(VM_WordBranch(w) <= 0); // back: a loop's turn
        VM_CurrentState = st;
        VM_RECHECK();
        if (end)
        {
            VM_FAILED_AT(pc - 4, 0, true);
            goto failed;
        }
    }
    pc = VM_TARGET();
    VM_NEXT;

op_bt:
op_bf:
{
    const bool taken = (VM_I32(sp) != 0) == ((w >> 24) == eVM_BT);
    if ((++g_BranchCounter & 4095u) == 0)
    {
        VM_SYNC();
        const bool end = BranchPoll(taken && VM_WordBranch(w) <= 0); // taken back: a loop's turn
        VM_CurrentState = st;
        VM_RECHECK();
        if (end)
        {
            VM_FAILED_AT(pc - 4, 0, true);
            goto failed;
        }
    }
    sp += 8;
    if (taken) pc = VM_TARGET();
    VM_NEXT;
}

// Arithmetic of reals where a value record takes part: the result is a real
// record, as the full path would make it.
#define VM_REAL_ARITH(OP)                                                                                    \
    do                                                                                                       \
    {                                                                                                        \
        double a_, b_;                                                                                       \
        int n_;                                                                                              \
        if (RecordRealPair(w, sp, &a_, &b_, &n_))                                                            \
        {                                                                                                    \
            sp += n_ - 16;                                                                                   \
            Value_SetReal(VM_Rec(sp), a_ OP b_);                                                             \
            VM_NEXT;                                                                                         \
        }                                                                                                    \
        VM_CHECK(VM_DoBinary(w, sp, st));                                                                    \
        VM_NEXT;                                                                                             \
    } while (0)

// add, sub and mul: two .i items as 32-bit integers that wrap, two .d items
// as reals, reals where a record takes part as above.
#define VM_ADD_SUB_MUL(OP)                                                                                   \
    switch (VM_WordTypes(w))                                                                                 \
    {                                                                                                        \
        case (eVMT_Int << 4) | eVMT_Int:                                                                     \
            VM_PutI32(sp + 8, (int32_t)((uint32_t)VM_I32(sp + 8) OP(uint32_t) VM_I32(sp)));                  \
            sp += 8;                                                                                         \
            VM_NEXT;                                                                                         \
        case (eVMT_Double << 4) | eVMT_Double:                                                               \
            VM_F64(sp + 8) = VM_F64(sp + 8) OP VM_F64(sp);                                                   \
            sp += 8;                                                                                         \
            VM_NEXT;                                                                                         \
        default:                                                                                             \
            VM_REAL_ARITH(OP);                                                                               \
    }

op_add:
    VM_ADD_SUB_MUL(+)
op_sub:
    VM_ADD_SUB_MUL(-)
op_mul:
    VM_ADD_SUB_MUL(*)
#undef VM_ADD_SUB_MUL

op_div:
{
    // Reals with a record: a divisor below 1e-10 is the full path's error.
    double a, b;
    int n;
    if (RecordRealPair(w, sp, &a, &b, &n) && std::fabs(b) >= 1e-10)
    {
        sp += n - 16;
        Value_SetReal(VM_Rec(sp), a / b);
        VM_NEXT;
    }
    VM_CHECK(VM_DoBinary(w, sp, st));
    VM_NEXT;
}

op_mod:
{
    double a, b;
    int n;
    if (RecordRealPair(w, sp, &a, &b, &n) && std::fabs(b) >= 1e-10)
    {
        sp += n - 16;
        Value_SetReal(VM_Rec(sp), RealMod(a, b));
        VM_NEXT;
    }
    VM_CHECK(VM_DoBinary(w, sp, st));
    VM_NEXT;
}

op_arith:
    VM_CHECK(VM_DoBinary(w, sp, st));
    VM_NEXT;

op_cmp:
    if (VM_WordTypes(w) == ((eVMT_Int << 4) | eVMT_Int))
    {
        // Integer differences are exact; only an epsilon of 1 or more can
        // make two different integers compare equal.
        const int r = VM_EpsilonCompare(w >> 24, VM_I32(sp + 8), VM_I32(sp));
        sp += 8;
        VM_PutI32(sp, r);
        VM_NEXT;
    }
    {
        double a, b;
        int n;
        if (RecordRealPair(w, sp, &a, &b, &n))
        {
            const int r = VM_EpsilonCompare(w >> 24, a, b);
            sp += n - 8;
            VM_PutI32(sp, r);
            VM_NEXT;
        }
    }
    {
        const int t1 = VM_WordT1(w), t2 = VM_WordT2(w);
        double a, b;
        if ((t1 == eVMT_Variable || t2 == eVMT_Variable || t1 == eVMT_Double || t2 == eVMT_Double) &&
            FastNumber(sp + VM_StackSize(t1), t2, &a) != 0 && FastNumber(sp, t1, &b) != 0)
        {
            const int r = VM_EpsilonCompare(w >> 24, a, b);
            sp += VM_StackSize(t1) + VM_StackSize(t2) - 8;
            VM_PutI32(sp, r);
            VM_NEXT;
        }
    }
    VM_CHECK(VM_DoCompare(w, sp, st));
    VM_NEXT;

op_conv:
    switch (VM_WordTypes(w))
    {
        case (eVMT_Variable << 4) | eVMT_Int: // conv.i.v
        {
            double d = VM_I32(sp);
            sp -= 8;
            Value_SetReal(VM_Rec(sp), d);
            VM_NEXT;
        }
        case (eVMT_Int << 4) | eVMT_Variable: // conv.v.i
        {
            SValue* v = VM_Rec(sp);
            if ((v->kind & VALUE_KIND_MASK) == VALUE_REAL)
            {
                int32_t i = VM_Trunc32(v->val);
                sp += 8;
                VM_PutI32(sp, i);
                VM_NEXT;
            }
            VM_CHECK(VM_DoConv(w, sp, st));
            VM_NEXT;
        }
        case (eVMT_Variable << 4) | eVMT_String: // conv.s.v
        {
            // The record takes over the stack's text (a null one stays a string without text).
            char* text = VM_Str(sp);
            sp -= 8;
            Value_SetStringOwned(VM_Rec(sp), text);
            VM_NEXT;
        }
        case (eVMT_Bool << 4) | eVMT_Variable: // conv.v.b
        {
            SValue* v = VM_Rec(sp);
            if ((v->kind & VALUE_KIND_MASK) == VALUE_REAL)
            {
                int b = v->val > 0.5 ? 1 : 0;
                sp += 8;
                VM_PutI32(sp, b);
                VM_NEXT;
            }
            VM_CHECK(VM_DoConv(w, sp, st));
            VM_NEXT;
        }
        default:
            VM_CHECK(VM_DoConv(w, sp, st));
            VM_NEXT;
    }

op_neg:
    if (VM_WordT1(w) == eVMT_Variable && (VM_Rec(sp)->kind & VALUE_KIND_MASK) == VALUE_REAL)
    {
        VM_Rec(sp)->val = -0.0 - VM_Rec(sp)->val;
        VM_NEXT;
    }
    VM_CHECK(VM_DoNeg(w, sp, st));
    VM_NEXT;

op_not:
    VM_CHECK(VM_DoNot(w, sp, st));
    VM_NEXT;

op_call:
{
    if (VM_WordT1(w) != eVMT_Int) VM_FAIL_AT(pc - 4, 0, "DoCall :: Execution Engine type error");
    const int32_t id = (int32_t)VM_ReadU32(st->codeBuffer->m_data + pc);
    pc += 4;
    const int argc = VM_WordImm(w);
    SValue* args = VM_Rec(sp);
    VM_SYNC();
    // The runs were stopped (VM_StopRuns): nothing more is called. Every call
    // step comes here then, since the stop is one of the hooks.
    if (VM_RunsStopping()) [[unlikely]]
    {
        VM_FAILED_AT(pc - 8, 0, true);
        goto failed;
    }
    if (id >= 0 && id < kFirstScriptId)
    {
        if (id >= g_FunctionCount) VM_FAIL_AT(pc - 8, 0, "DoCall :: call to unknown function %d", id);
        const SFunctionEntry& f = g_Functions[id];
        VM_CurrentFunction = id;
        if (VM_TraceCalls) DebugConsole->Output("func call = %s\n", f.name);
        SValue res{};
        if (Profiler_Recording) Profiler_Begin(0, id);
        f.routine(&res, st->self, st->other, argc, args);
        if (Profiler_Recording) Profiler_End();
        VM_CurrentState = st;
        VM_RECHECK();
        if (!AllReal(args, argc)) [[unlikely]]
            ReleaseRecords(args, argc);
        if (VM_RunsStopping()) [[unlikely]]
            VM_STOPPED_IN_CALL(res, argc);
        sp += 16 * argc - 16;
        VM_MoveRecord(sp, &res); // the function wrote res half by half
        VM_NEXT;
    }
    if (id >= kFirstScriptId && id < kFirstExtensionId)
    {
        CScript* script = Script_Get(id - kFirstScriptId);
        if (script == nullptr) VM_FAIL_AT(pc - 8, 0, "call to non-existent script\n");
        CCode* cc = script->GetCode();
        VMBuffer* callee = cc != nullptr ? cc->code : nullptr;
        if (callee == nullptr || callee->m_data == nullptr)
        {
            for (int i = 0; i < argc; ++i)
                Value_Free(&args[i]);
            sp += 16 * argc - 16;
            *VM_Rec(sp) = SValue{};
            VM_NEXT;
        }
        if (argc > kMaxScriptArguments)
            VM_FAIL_AT(pc - 8, 0, "DoCall :: script called with %d arguments (at most %d)", argc,
                       kMaxScriptArguments);
        if (st->callDepth >= kVMMaxCallDepth) [[unlikely]]
        {
            VM_FAILED_AT(pc - 8, 0, true);
            StackOverflow(st);
            goto failed;
        }
        if (VM_TraceCalls) DebugConsole->Output("script call = %s\n", Script_GetName(id - kFirstScriptId));
        uint8_t* frameAddress = EnterFrame(st, sp, argc, pc, cc, callee, xt);
        if (Profiler_Recording) Profiler_Begin(1, cc->index);
        sp = frameAddress;
        VM_RELOAD();
        VM_NEXT;
    }
    if (id >= kFirstExtensionId)
    {
        SValue res{};
        if (VM_ExtensionCall != nullptr) VM_ExtensionCall(id - kFirstExtensionId, argc, args, &res);
        VM_CurrentState = st;
        VM_RECHECK();
        for (int i = 0; i < argc; ++i)
            Value_Free(&args[i]);
        if (VM_RunsStopping()) [[unlikely]]
            VM_STOPPED_IN_CALL(res, argc);
        sp += 16 * argc - 16;
        VM_MoveRecord(sp, &res); // the function wrote res half by half
        VM_NEXT;
    }
    VM_FAIL_AT(pc - 8, 0, "DoCall :: call to unknown function %d", id);
}

op_ret:
{
    const int t1 = VM_WordT1(w);
    SValue res;
    ItemToRecord(sp, t1, &res);
    sp += VM_StackSize(t1);
    const int taken = VM_StackSize(t1) != 0 ? 1 : 0;
    if (st->callDepth == 0)
    {
        sp -= 16;
        *VM_Rec(sp) = res;
        endAt = pc - 4;
        endGone = taken;
        pc = st->codeBuffer->m_size;
        returned = true;
        VM_NEXT;
    }
    VM_SYNC();
    if (sp < st->framePointer) ReleaseLeft(st, sp, st->framePointer, pc - 4, taken, false);
    sp = LeaveFrame(st);
    *VM_Rec(sp) = res;
    VM_RELOAD();
    VM_NEXT;
}

op_exit:
    if (st->callDepth == 0)
    {
        // The run ends without a result: what lies on the stack here is not a
        // value the code returned.
        deliver = false;
        endAt = pc - 4;
        pc = st->codeBuffer->m_size;
        VM_NEXT;
    }
    VM_SYNC();
    if (sp < st->framePointer) ReleaseLeft(st, sp, st->framePointer, pc - 4, 0, false);
    sp = LeaveFrame(st);
    std::memset(sp, 0, 16);
    VM_RELOAD();
    VM_NEXT;

op_pushenv:
{
    VM_SYNC();
    int32_t target = VM_I32(sp);
    sp += 8;
    bool jump = false;
    const char* error = nullptr;
    sp = VM_PushEnvironment(st, target, sp, &jump, &error);
    VM_CurrentState = st;
    VM_RECHECK();
    if (error != nullptr) VM_FAIL_AT(pc - 4, 1, "%s", error);
    if (jump) pc = VM_TARGET();
    VM_NEXT;
}

op_popenv:
{
    const bool breakOut = VM_WordTypes(w) == kPopEnvBreakOut;
    // The block's run for the next instance is a loop's turn: once a stop's
    // grace is over the frame is cut there, as at a branch back, before the
    // block moves on.
    if ((VM_CallGate.hooks.stops & kCutDue) != 0 && !breakOut && VM_EnvironmentGoesOn(sp)) [[unlikely]]
    {
        VM_SYNC();
        const bool end = BranchPoll(true);
        VM_CurrentState = st;
        VM_RECHECK();
        if (end)
        {
            VM_FAILED_AT(pc - 4, 0, true);
            goto failed;
        }
    }
    bool jump = false;
    sp = VM_PopEnvironment(st, sp, breakOut, &jump);
    if (jump) pc = VM_TARGET();
    VM_NEXT;
}

op_break:
{
    const int32_t stopped = pc - 4; // where this break word lies
    pc += VM_TypeSize(VM_WordT1(w));
    const uint16_t imm = VM_WordImm(w);
    if (imm == kBreakArrayIndex)
    {
        int32_t index = VM_I32(sp);
        if (index < 0) VM_FAIL_AT(stopped, 0, "Array index must be +'ve");
        if (index >= ARRAY_DIMENSION) VM_FAIL_AT(stopped, 0, "Array index must be < %d", ARRAY_DIMENSION);
        VM_NEXT;
    }
    if (imm != kBreakDebugger) VM_NEXT;
    // The debugger stop: hold here, then run the instruction that was covered.
    // The stopped instruction starts at the break word itself (a planted
    // breakpoint covers its word; a step stop replaced only the fetched copy),
    // never inside the break's own operand.
    pc = stopped;
    if (Debug_ServerInstance != nullptr) VM_SYNC();
    if (HoldAtStop(st)) VM_RECHECK();
    replant = true;
    VM_DebugChecks = true;
    w = VM_ReadU32(st->codeBuffer->m_data + pc);
    pc += 4;
    if ((w >> 24) == eVM_BREAK && VM_WordImm(w) == kBreakDebugger)
    {
        // A stop compiled into the code: nothing more to run here.
        pc += VM_TypeSize(VM_WordT1(w));
        VM_NEXT;
    }
    goto* s_table[w >> 24];
}
