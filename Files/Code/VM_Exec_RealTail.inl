// The real-form call tail of the translated tier. A piece of VM_Exec.cpp, included once, inside Run, after
// every other step (the order is the machine code's: see VM_Translate.md).

    // The real-form call (x_call_builtin_real) with its argument count (1 to 4)
    // and the add after it (0 to 2) known, so that neither the test of the
    // arguments' kinds nor the add chooses at run time. These steps stay after
    // every other step: placed among them, the same code made other steps run
    // slower by where it moved them.
    X_CALL_BUILTIN_REAL(x_call_real_1_0, false, 1, 0)
    X_CALL_BUILTIN_REAL(x_call_real_1_1, false, 1, 1)
    X_CALL_BUILTIN_REAL(x_call_real_1_2, false, 1, 2)
    X_CALL_BUILTIN_REAL(x_call_real_2_0, false, 2, 0)
    X_CALL_BUILTIN_REAL(x_call_real_2_1, false, 2, 1)
    X_CALL_BUILTIN_REAL(x_call_real_2_2, false, 2, 2)
    X_CALL_BUILTIN_REAL(x_call_real_3_0, false, 3, 0)
    X_CALL_BUILTIN_REAL(x_call_real_3_1, false, 3, 1)
    X_CALL_BUILTIN_REAL(x_call_real_3_2, false, 3, 2)
    X_CALL_BUILTIN_REAL(x_call_real_4_0, false, 4, 0)
    X_CALL_BUILTIN_REAL(x_call_real_4_1, false, 4, 1)
    X_CALL_BUILTIN_REAL(x_call_real_4_2, false, 4, 2)
#undef X_CALL_BUILTIN_REAL
#undef X_BUILTIN_ADD
