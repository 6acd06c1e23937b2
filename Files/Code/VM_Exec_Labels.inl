// The run loop's label tables, filled by the first run: the plain instructions by opcode, the translated
// steps by kind and by operation, the real-form calls by argument count and the add after them. A piece of
// VM_Exec.cpp, included once, inside Run, first (the order is the machine code's: see VM_Translate.md).

// The entries of one sequence kind for each arithmetic operation, or for
// each comparison, at the labels PREFIX_add ... PREFIX_mod or PREFIX_lt ... PREFIX_gt.
#define X_ARITH_LABELS(KIND_, PREFIX_)                                                                       \
    (s_xsub[KIND_][eVM_ADD - eVM_MUL] = &&PREFIX_##_add, s_xsub[KIND_][eVM_SUB - eVM_MUL] = &&PREFIX_##_sub, \
     s_xsub[KIND_][eVM_MUL - eVM_MUL] = &&PREFIX_##_mul, s_xsub[KIND_][eVM_DIV - eVM_MUL] = &&PREFIX_##_div, \
     s_xsub[KIND_][eVM_MOD - eVM_MUL] = &&PREFIX_##_mod)
#define X_CMP_LABELS(KIND_, PREFIX_)                                                                         \
    (s_xsub[KIND_][eVM_SLT - eVM_SLT] = &&PREFIX_##_lt, s_xsub[KIND_][eVM_SLE - eVM_SLT] = &&PREFIX_##_le,   \
     s_xsub[KIND_][eVM_SEQ - eVM_SLT] = &&PREFIX_##_eq, s_xsub[KIND_][eVM_SNE - eVM_SLT] = &&PREFIX_##_ne,   \
     s_xsub[KIND_][eVM_SGE - eVM_SLT] = &&PREFIX_##_ge, s_xsub[KIND_][eVM_SGT - eVM_SLT] = &&PREFIX_##_gt)
// The built-in calls from a local, per the add after the call (sub 0 to 2).
#define X_CALL_LOCAL_LABELS(KIND_, PREFIX_)                                                                  \
    (s_xtable[KIND_] = nullptr, s_xsub[KIND_][0] = &&PREFIX_##_0, s_xsub[KIND_][1] = &&PREFIX_##_1,          \
     s_xsub[KIND_][2] = &&PREFIX_##_2)
    static bool s_tableReady = false;
    if (!s_tableReady)
    {
        for (void*& e : s_table)
            e = &&op_invalid;
        s_table[eVM_CONV] = &&op_conv;
        s_table[eVM_MUL] = &&op_mul;
        s_table[eVM_DIV] = &&op_div;
        s_table[eVM_REM] = &&op_arith;
        s_table[eVM_MOD] = &&op_mod;
        s_table[eVM_ADD] = &&op_add;
        s_table[eVM_SUB] = &&op_sub;
        s_table[eVM_AND] = &&op_arith;
        s_table[eVM_OR] = &&op_arith;
        s_table[eVM_XOR] = &&op_arith;
        s_table[eVM_NEG] = &&op_neg;
        s_table[eVM_NOT] = &&op_not;
        s_table[eVM_SHL] = &&op_arith;
        s_table[eVM_SHR] = &&op_arith;
        s_table[eVM_SLT] = &&op_cmp;
        s_table[eVM_SLE] = &&op_cmp;
        s_table[eVM_SEQ] = &&op_cmp;
        s_table[eVM_SNE] = &&op_cmp;
        s_table[eVM_SGE] = &&op_cmp;
        s_table[eVM_SGT] = &&op_cmp;
        s_table[eVM_POP] = &&op_pop;
        s_table[eVM_DUP] = &&op_dup;
        s_table[eVM_RET] = &&op_ret;
        s_table[eVM_EXIT] = &&op_exit;
        s_table[eVM_POPZ] = &&op_popz;
        s_table[eVM_B] = &&op_b;
        s_table[eVM_BT] = &&op_bt;
        s_table[eVM_BF] = &&op_bf;
        s_table[eVM_PUSHENV] = &&op_pushenv;
        s_table[eVM_POPENV] = &&op_popenv;
        s_table[eVM_PUSH] = &&op_push;
        s_table[eVM_CALL] = &&op_call;
        s_table[eVM_BREAK] = &&op_break;
        s_xtable[eVMX_Generic] = nullptr;
        s_xtable[eVMX_End] = &&x_end;
        s_xtable[eVMX_PushLocal] = &&x_push_local;
        s_xtable[eVMX_ArithK] = nullptr;
        s_xtable[eVMX_CmpKBranch] = nullptr;
        s_xtable[eVMX_LocalArithKStore] = nullptr;
        s_xtable[eVMX_LocalCmpKBranch] = nullptr;
        s_xtable[eVMX_LocalLocalArith] = nullptr;
        s_xtable[eVMX_ArithStoreLocal] = nullptr;
        s_xtable[eVMX_LocalArray2Write] = &&x_local_array2_write;
        s_xtable[eVMX_LocalAppendText] = &&x_local_append_text;
        s_xtable[eVMX_ArithVV] = nullptr;
        s_xtable[eVMX_PushSelf] = &&x_push_self;
        s_xtable[eVMX_PopSelf] = &&x_pop_self;
        s_xtable[eVMX_SelfArithKStore] = nullptr;
        X_ARITH_LABELS(eVMX_SelfArithKStore, x_self_arith_k_store);
        s_xtable[eVMX_PushRecordK] = &&x_push_record_k;
        s_xtable[eVMX_LocalConcatText] = &&x_local_concat_text;
        s_xtable[eVMX_ArgumentArithK] = nullptr;
        s_xtable[eVMX_ArgumentCmpKBranch] = nullptr;
        s_xtable[eVMX_PushBuiltin] = &&x_push_builtin;
        s_xtable[eVMX_CallScript] = &&x_call_script;
        s_xtable[eVMX_LocalArray1Accum] = &&x_local_array1_accum;
        s_xtable[eVMX_LocalArray2Accum] = &&x_local_array2_accum;
        s_xtable[eVMX_PopBuiltin] = &&x_pop_builtin;
        s_xtable[eVMX_PushRecordK2] = &&x_push_record_k2;
        s_xtable[eVMX_PushRecordText] = &&x_push_record_text;
        s_xtable[eVMX_CallOperands] = &&x_call_operands;
        s_xtable[eVMX_CallBuiltin] = &&x_call_builtin;
        s_xtable[eVMX_PopEnv] = &&x_popenv;
        X_CALL_LOCAL_LABELS(eVMX_CallBuiltinLocal, x_call_builtin_local);
        X_CALL_LOCAL_LABELS(eVMX_CallBuiltinNegLocal, x_call_builtin_neg_local);
        s_xtable[eVMX_CallBuiltinReal] = &&x_call_builtin_real;
        X_CALL_LOCAL_LABELS(eVMX_CallRealLocal, x_call_real_local);
        X_CALL_LOCAL_LABELS(eVMX_CallRealNegLocal, x_call_real_neg_local);
        s_xtable[eVMX_PushLocalThenCall] = &&x_push_local_then_call;
        s_xtable[eVMX_RepeatEnd] = &&x_repeat_end;
        s_xtable[eVMX_OperandChainReturn] = &&x_operand_chain_return;
        s_xtable[eVMX_ArithReturn] = nullptr;
        X_ARITH_LABELS(eVMX_ArithReturn, x_arith_return);
        s_xtable[eVMX_ArithLocalChainStore] = nullptr;
        s_xtable[eVMX_LocalAddLoop] = nullptr;
        X_CMP_LABELS(eVMX_LocalAddLoop, x_local_add_loop);
        s_xtable[eVMX_LocalLocalChain] = nullptr;
        X_ARITH_LABELS(eVMX_LocalLocalChain, x_local_local_chain);
        X_ARITH_LABELS(eVMX_ArithLocalChainStore, x_arith_local_chain_store);
        X_ARITH_LABELS(eVMX_ArgumentArithK, x_argument_arith_k);
        X_CMP_LABELS(eVMX_ArgumentCmpKBranch, x_argument_cmp_k_branch);
        X_ARITH_LABELS(eVMX_ArithVV, x_arith_vv);
        X_ARITH_LABELS(eVMX_ArithK, x_arith_k);
        X_ARITH_LABELS(eVMX_LocalArithKStore, x_local_arith_k_store);
        X_ARITH_LABELS(eVMX_LocalLocalArith, x_local_local_arith);
        X_ARITH_LABELS(eVMX_ArithStoreLocal, x_arith_store_local);
        X_CMP_LABELS(eVMX_CmpKBranch, x_cmp_k_branch);
        X_CMP_LABELS(eVMX_LocalCmpKBranch, x_local_cmp_k_branch);
        static_assert(kVMRealFormSteps == 4);
        void* const real[kVMRealFormSteps + 1][3] = {
            {nullptr, nullptr, nullptr},
            {&&x_call_real_1_0, &&x_call_real_1_1, &&x_call_real_1_2},
            {&&x_call_real_2_0, &&x_call_real_2_1, &&x_call_real_2_2},
            {&&x_call_real_3_0, &&x_call_real_3_1, &&x_call_real_3_2},
            {&&x_call_real_4_0, &&x_call_real_4_1, &&x_call_real_4_2}};
        std::memcpy(s_xreal, real, sizeof real);
        s_tableReady = true;
    }
