// Value steps of the translated tier: pushes and pops of locals, self and built-in variables, arithmetic
// and comparisons with a constant or a local, local arrays, texts. A piece of VM_Exec.cpp, included once,
// inside Run, after VM_Exec_Plain.inl (the order is the machine code's: see VM_Translate.md).

    // ---- translated sequences (see VM_Translate.h) ----

x_end:
    goto dispatch;

x_push_local:
{
    // The slot's node: an empty slot's kind is none of those below, and the
    // list's node is looked up then.
    const SVariable* node = static_cast<VMLocals*>(st->locals)->slots[(uint32_t)xe->a >> kVMLocalSlotShift];
x_push_local_node:
    {
        const uint32_t kind = node->value.kind; // read once: the stores below may alias it
        const uint32_t k = kind & VALUE_KIND_MASK;
        // Nothing to share: the record is copied as it is (a real first, the usual value).
        if (k == VALUE_REAL || (k <= VALUE_UNDEFINED && ((1u << k) & kPlainKinds))) [[likely]]
        {
            const int64_t bits = node->value.v64;
            sp -= 16;
            SValue* v = VM_Rec(sp);
            v->v64 = bits;
            v->flags = 0;
            v->kind = kind;
            VM_XSKIP_NEXT_PUSHED;
        }
        if (k == VALUE_STRING)
        {
            // A copy of the text, as the full read makes it.
            sp -= 16;
            SValue* v = VM_Rec(sp);
            v->str = Value_DupText(node->value.str);
            v->flags = 0;
            v->kind = kind;
            VM_XSKIP_NEXT_PUSHED;
        }
    }
    if (node == &g_EmptySlot) [[unlikely]]
    {
        node = FindLocalSlow(static_cast<VMLocals*>(st->locals), xe->a);
        if (node != nullptr) goto x_push_local_node;
    }
    VM_XGENERIC();
}

#define X_ARITH_K(LABEL_, OP_)                                                                               \
    LABEL_:                                                                                                  \
    {                                                                                                        \
        SValue* v = VM_Rec(sp);                                                                              \
        double r;                                                                                            \
        if ((v->kind & VALUE_KIND_MASK) == VALUE_REAL && RealArith(OP_, v->val, xe->d, &r))                  \
        {                                                                                                    \
            Value_SetReal(v, r);                                                                             \
            VM_XSKIP_NEXT;                                                                                   \
        }                                                                                                    \
        VM_XGENERIC();                                                                                       \
    }
    X_ARITH_K(x_arith_k_add, eVM_ADD)
    X_ARITH_K(x_arith_k_sub, eVM_SUB)
    X_ARITH_K(x_arith_k_mul, eVM_MUL)
    X_ARITH_K(x_arith_k_div, eVM_DIV)
    X_ARITH_K(x_arith_k_mod, eVM_MOD)
#undef X_ARITH_K

#define X_CMP_K_BRANCH(LABEL_, OP_)                                                                          \
    LABEL_:                                                                                                  \
    {                                                                                                        \
        const SValue* v = VM_Rec(sp);                                                                        \
        if ((v->kind & VALUE_KIND_MASK) == VALUE_REAL && VM_XBRANCH_READY())                                 \
        {                                                                                                    \
            ++g_BranchCounter;                                                                               \
            const bool truth = VM_EpsilonCompare(OP_, v->val, xe->d);                                        \
            sp += 16;                                                                                        \
            if (truth == (xe->pad == eVM_BT))                                                                \
            {                                                                                                \
                pc = xe->b;                                                                                  \
                VM_XNEXT;                                                                                    \
            }                                                                                                \
            VM_XSKIP_NEXT;                                                                                   \
        }                                                                                                    \
        VM_XGENERIC();                                                                                       \
    }
    X_CMP_K_BRANCH(x_cmp_k_branch_lt, eVM_SLT)
    X_CMP_K_BRANCH(x_cmp_k_branch_le, eVM_SLE)
    X_CMP_K_BRANCH(x_cmp_k_branch_eq, eVM_SEQ)
    X_CMP_K_BRANCH(x_cmp_k_branch_ne, eVM_SNE)
    X_CMP_K_BRANCH(x_cmp_k_branch_ge, eVM_SGE)
    X_CMP_K_BRANCH(x_cmp_k_branch_gt, eVM_SGT)
#undef X_CMP_K_BRANCH

#define X_LOCAL_ARITH_K_STORE(LABEL_, OP_)                                                                   \
    LABEL_:                                                                                                  \
    {                                                                                                        \
        double r;                                                                                            \
        SVariable* source = RealLocal(st->locals, xe->a);                                                    \
        if (source != nullptr && RealArith(OP_, source->value.val, xe->d, &r))                               \
        {                                                                                                    \
            /* i = i op K: the local holds a real, so nothing is released */                                 \
            if (xe->a == xe->b)                                                                              \
            {                                                                                                \
                Value_SetReal(&source->value, r);                                                            \
                VM_XSKIP_NEXT;                                                                               \
            }                                                                                                \
            if (SVariable* node = StorableLocal(st->locals, xe->b))                                          \
            {                                                                                                \
                Value_Free(&node->value);                                                                    \
                Value_SetReal(&node->value, r);                                                              \
                VM_XSKIP_NEXT;                                                                               \
            }                                                                                                \
        }                                                                                                    \
        VM_XGENERIC();                                                                                       \
    }
    X_LOCAL_ARITH_K_STORE(x_local_arith_k_store_add, eVM_ADD)
    X_LOCAL_ARITH_K_STORE(x_local_arith_k_store_sub, eVM_SUB)
    X_LOCAL_ARITH_K_STORE(x_local_arith_k_store_mul, eVM_MUL)
    X_LOCAL_ARITH_K_STORE(x_local_arith_k_store_div, eVM_DIV)
    X_LOCAL_ARITH_K_STORE(x_local_arith_k_store_mod, eVM_MOD)
#undef X_LOCAL_ARITH_K_STORE

#define X_ARITH_VV(LABEL_, OP_)                                                                              \
    LABEL_:                                                                                                  \
    {                                                                                                        \
        const SValue* right = VM_Rec(sp);                                                                    \
        const SValue* left = VM_Rec(sp + 16);                                                                \
        double r;                                                                                            \
        if (((left->kind | right->kind) & VALUE_KIND_MASK) == VALUE_REAL &&                                  \
            RealArith(OP_, left->val, right->val, &r))                                                       \
        {                                                                                                    \
            sp += 16;                                                                                        \
            Value_SetReal(VM_Rec(sp), r);                                                                    \
            VM_XSKIP_NEXT;                                                                                   \
        }                                                                                                    \
        VM_XGENERIC();                                                                                       \
    }

#define X_ARITH_VV_OR(LABEL_, OP_, FALLBACK_)                                                                \
    LABEL_:                                                                                                  \
    {                                                                                                        \
        const SValue* right = VM_Rec(sp);                                                                    \
        const SValue* left = VM_Rec(sp + 16);                                                                \
        double r;                                                                                            \
        if (((left->kind | right->kind) & VALUE_KIND_MASK) == VALUE_REAL &&                                  \
            RealArith(OP_, left->val, right->val, &r))                                                       \
        {                                                                                                    \
            sp += 16;                                                                                        \
            Value_SetReal(VM_Rec(sp), r);                                                                    \
            VM_XSKIP_NEXT;                                                                                   \
        }                                                                                                    \
        FALLBACK_;                                                                                           \
    }
    X_ARITH_VV_OR(x_arith_vv_add, eVM_ADD, goto x_concat_vv)
    X_ARITH_VV(x_arith_vv_sub, eVM_SUB)
    X_ARITH_VV(x_arith_vv_mul, eVM_MUL)
    X_ARITH_VV(x_arith_vv_div, eVM_DIV)
    X_ARITH_VV(x_arith_vv_mod, eVM_MOD)
#undef X_ARITH_VV
#undef X_ARITH_VV_OR

#define X_LOCAL_LOCAL_ARITH(LABEL_, OP_)                                                                     \
    LABEL_:                                                                                                  \
    {                                                                                                        \
        double a, b, r;                                                                                      \
        if (LocalReal(st->locals, xe->a, &a) && LocalReal(st->locals, xe->b, &b) &&                          \
            RealArith(OP_, a, b, &r))                                                                        \
        {                                                                                                    \
            sp -= 16;                                                                                        \
            Value_SetReal(VM_Rec(sp), r);                                                                    \
            VM_XSKIP_NEXT_PUSHED;                                                                            \
        }                                                                                                    \
        VM_XGENERIC();                                                                                       \
    }
    X_LOCAL_LOCAL_ARITH(x_local_local_arith_add, eVM_ADD)
    X_LOCAL_LOCAL_ARITH(x_local_local_arith_sub, eVM_SUB)
    X_LOCAL_LOCAL_ARITH(x_local_local_arith_mul, eVM_MUL)
    X_LOCAL_LOCAL_ARITH(x_local_local_arith_div, eVM_DIV)
    X_LOCAL_LOCAL_ARITH(x_local_local_arith_mod, eVM_MOD)
#undef X_LOCAL_LOCAL_ARITH

#define X_ARITH_STORE_LOCAL(LABEL_, OP_, FALLBACK_)                                                          \
    LABEL_:                                                                                                  \
    {                                                                                                        \
        const SValue* right = VM_Rec(sp);                                                                    \
        const SValue* left = VM_Rec(sp + 16);                                                                \
        double r;                                                                                            \
        if (((left->kind | right->kind) & VALUE_KIND_MASK) == VALUE_REAL &&                                  \
            RealArith(OP_, left->val, right->val, &r))                                                       \
            if (SVariable* node = StorableLocal(st->locals, xe->b))                                          \
            {                                                                                                \
                Value_Free(&node->value);                                                                    \
                Value_SetReal(&node->value, r);                                                              \
                sp += 32;                                                                                    \
                VM_XSKIP_NEXT;                                                                               \
            }                                                                                                \
        FALLBACK_;                                                                                           \
    }
    X_ARITH_STORE_LOCAL(x_arith_store_local_add, eVM_ADD, goto x_concat_vv_store_local)
    X_ARITH_STORE_LOCAL(x_arith_store_local_sub, eVM_SUB, VM_XGENERIC())
    X_ARITH_STORE_LOCAL(x_arith_store_local_mul, eVM_MUL, VM_XGENERIC())
    X_ARITH_STORE_LOCAL(x_arith_store_local_div, eVM_DIV, VM_XGENERIC())
    X_ARITH_STORE_LOCAL(x_arith_store_local_mod, eVM_MOD, VM_XGENERIC())
#undef X_ARITH_STORE_LOCAL

x_local_array2_write:
{
    // The value (below the selector and index the sequence pushes) moves into
    // the element of a block the local may write in place: an existing element
    // directly, a new one with the growth of the full store. A value that is
    // an array takes the full way (it may make the block reach itself).
    SValue* value = VM_Rec(sp);
    double i, j;
    int32_t row, column;
    SValue* arrayValue;
    if ((value->kind & VALUE_KIND_MASK) != VALUE_ARRAY && LocalReal(st->locals, xe->a, &i) &&
        LocalReal(st->locals, xe->c, &j) && ElementPlace(VM_Trunc32(i), VM_Trunc32(j), &row, &column))
        if (SValueArray* block = WritableLocalArray(st->locals, xe->b, &arrayValue))
        {
            ArrayIndexFailure.failed = false;
            if (row < block->length && column < block->pRows[row].length)
            {
                SValue* element = &block->pRows[row].pArray[column];
                Value_Free(element);
                *element = *value;
                element->flags = 0;
            }
            else
                Array_SetElementMoveAt(arrayValue, value, row, column); // row, column >= 0: it stores
            sp += 16;
            VM_XSKIP_NEXT;
        }
    VM_XGENERIC();
}

// x = x op element, all locals and reals: the element is read as the
// read sequence reads it, and the result stored as the pop stores it.
#define X_LOCAL_ARRAY_ACCUM(LABEL_, ELEMENT_)                                                                \
    LABEL_:                                                                                                  \
    {                                                                                                        \
        SVariable* acc = RealLocal(st->locals, xe->a);                                                       \
        double i, j = 0, r;                                                                                  \
        if (acc != nullptr && LocalReal(st->locals, xe->c, &i) &&                                            \
            (xe->op == eVMX_LocalArray1Accum || LocalReal(st->locals, xe->e, &j)))                           \
            if (const SValue* element = (ELEMENT_))                                                          \
                if ((element->kind & VALUE_KIND_MASK) == VALUE_REAL &&                                       \
                    RealArith(xe->sub, acc->value.val, element->val, &r))                                    \
                {                                                                                            \
                    ArrayIndexFailure.failed = false;                                                        \
                    Value_SetReal(&acc->value, r);                                                           \
                    VM_XSKIP_NEXT;                                                                           \
                }                                                                                            \
        VM_XGENERIC();                                                                                       \
    }
    X_LOCAL_ARRAY_ACCUM(x_local_array1_accum, LocalElement(st->locals, xe->b, VM_Trunc32(i), nullptr))
    X_LOCAL_ARRAY_ACCUM(x_local_array2_accum,
                        LocalElement2(st->locals, xe->b, VM_Trunc32(i), VM_Trunc32(j), nullptr))
#undef X_LOCAL_ARRAY_ACCUM

x_local_append_text:
{
    // The local's own text grows in place (its block keeps spare room).
    SVariable* node = TextLocal(st->locals, xe->a);
    if (node != nullptr && node->value.str != nullptr)
    {
        const size_t length = std::strlen(node->value.str);
        char* text = RoomForText(node->value.str, length, length + (size_t)xe->textLength + 1);
        node->value.str = text;
        std::memcpy(text + length, xe->text, (size_t)xe->textLength + 1);
        VM_XSKIP_NEXT;
    }
    VM_XGENERIC();
}

x_push_self:
{
    if (CVariableList* list = HomeVariables(st, xe->a, xe->sub))
        if (const SVariable* node = list->Find(xe->a))
        {
            const uint32_t k = node->value.kind & VALUE_KIND_MASK;
            if (k != VALUE_ARRAY)
            {
                ArrayIndexFailure.failed = false;
                sp -= 16;
                SValue* v = VM_Rec(sp);
                if (k == VALUE_REAL || k == VALUE_INT32 || k == VALUE_INT64 || k == VALUE_UNDEFINED)
                {
                    // Nothing to share: the record is copied as it is.
                    v->v64 = node->value.v64;
                    v->flags = 0;
                    v->kind = node->value.kind;
                }
                else
                {
                    v->kind = VALUE_UNDEFINED;
                    Value_Copy(v, &node->value);
                }
                VM_XSKIP_NEXT_PUSHED;
            }
        }
    VM_XGENERIC();
}

x_pop_self:
{
    SValue* value = VM_Rec(sp);
    if ((value->kind & VALUE_KIND_MASK) != VALUE_ARRAY)
        if (CVariableList* list = HomeVariables(st, xe->a, xe->sub))
            if (SVariable* node = list->Find(xe->a))
                if ((node->value.kind & VALUE_KIND_MASK) != VALUE_ARRAY)
                {
                    ArrayIndexFailure.failed = false;
                    Value_Free(&node->value);
                    node->value = *value;
                    node->value.flags = 0;
                    sp += 16;
                    VM_XSKIP_NEXT;
                }
    VM_XGENERIC();
}

// push.v self.a; push K; op.x.v; pop.v.v self.b, one step per operation
// (the translation checked the divisor).
#define X_SELF_ARITH_K_STORE(LABEL_, OP_)                                                                    \
    LABEL_:                                                                                                  \
    {                                                                                                        \
        CVariableList* from = HomeVariables(st, xe->a, xe->pad & 3);                                         \
        double r;                                                                                            \
        if (xe->pad & kVMSameSelfVariable)                                                                   \
        {                                                                                                    \
            /* x = x op K: the variable is found once, and a real stays a real. */                           \
            if (from != nullptr)                                                                             \
                if (SVariable* node = from->Find(xe->a))                                                     \
                    if ((node->value.kind & VALUE_KIND_MASK) == VALUE_REAL &&                                \
                        RealArith(OP_, node->value.val, xe->d, &r))                                          \
                    {                                                                                        \
                        ArrayIndexFailure.failed = false;                                                    \
                        Value_SetReal(&node->value, r);                                                      \
                        VM_XSKIP_NEXT;                                                                       \
                    }                                                                                        \
            VM_XGENERIC();                                                                                   \
        }                                                                                                    \
        CVariableList* to = HomeVariables(st, xe->b, (xe->pad >> 2) & 3);                                    \
        if (from != nullptr && to != nullptr)                                                                \
        {                                                                                                    \
            SVariable* target = to->Find(xe->b);                                                             \
            const SVariable* source = from->Find(xe->a);                                                     \
            if (source != nullptr && target != nullptr &&                                                    \
                (source->value.kind & VALUE_KIND_MASK) == VALUE_REAL &&                                      \
                (target->value.kind & VALUE_KIND_MASK) != VALUE_ARRAY &&                                     \
                RealArith(OP_, source->value.val, xe->d, &r))                                                \
            {                                                                                                \
                ArrayIndexFailure.failed = false;                                                            \
                Value_Free(&target->value);                                                                  \
                Value_SetReal(&target->value, r);                                                            \
                VM_XSKIP_NEXT;                                                                               \
            }                                                                                                \
        }                                                                                                    \
        VM_XGENERIC();                                                                                       \
    }
    X_SELF_ARITH_K_STORE(x_self_arith_k_store_add, eVM_ADD)
    X_SELF_ARITH_K_STORE(x_self_arith_k_store_sub, eVM_SUB)
    X_SELF_ARITH_K_STORE(x_self_arith_k_store_mul, eVM_MUL)
    X_SELF_ARITH_K_STORE(x_self_arith_k_store_div, eVM_DIV)
    X_SELF_ARITH_K_STORE(x_self_arith_k_store_mod, eVM_MOD)
#undef X_SELF_ARITH_K_STORE

x_push_record_k:
    sp -= 16;
    Value_SetReal(VM_Rec(sp), xe->d);
    VM_XSKIP_NEXT_PUSHED;

x_push_record_k2:
    // Two constants in one step (the arguments of a call come in runs of them).
    sp -= 32;
    Value_SetReal(VM_Rec(sp + 16), xe->d);
    Value_SetReal(VM_Rec(sp), VM_SecondConstant(*xe));
    VM_XSKIP_NEXT_PUSHED;

x_push_record_text:
{
    // A copy of the constant text, whose length is known, as a record.
    char* text = static_cast<char*>(ZK_ALLOC_NOCLEAR((size_t)xe->textLength + 1));
    std::memcpy(text, xe->text, (size_t)xe->textLength + 1);
    sp -= 16;
    Value_SetStringOwned(VM_Rec(sp), text);
    VM_XSKIP_NEXT_PUSHED;
}

x_local_concat_text:
{
    // The local's text and the constant in one new text (with room to grow).
    SVariable* node = TextLocal(st->locals, xe->a);
    if (node != nullptr && node->value.str != nullptr)
    {
        const size_t length = std::strlen(node->value.str);
        if (xe->pad != 0)
        {
            // Stored back into the local with nothing reading it before: its
            // text moves onto the stack and grows in place; the local holds
            // a real 0 until the store, and lends the text to reports.
            char* text = RoomForText(node->value.str, length, length + (size_t)xe->textLength + 1);
            std::memcpy(text + length, xe->text, (size_t)xe->textLength + 1);
            Value_SetReal(&node->value, 0);
            sp -= 16;
            Value_SetStringOwned(VM_Rec(sp), text);
            VMLocals* locals = static_cast<VMLocals*>(st->locals);
            locals->lentId = node->id;
            locals->lentCode = st->codeBuffer;
            locals->lentFrom = pc - 4 + xe->length;
            locals->lentTo = locals->lentFrom + 4 * (xe->pad - 1) + 8; // past the store
            locals->lentDistance = (st->stackBase + st->stackSize) - sp;
            locals->lentLength = length;
            VM_XSKIP_NEXT_PUSHED;
        }
        const size_t need = length + (size_t)xe->textLength + 1;
        char* text = static_cast<char*>(ZK_ALLOC_NOCLEAR(need < 16 ? 16 : need + need / 2));
        std::memcpy(text, node->value.str, length);
        std::memcpy(text + length, xe->text, (size_t)xe->textLength + 1);
        sp -= 16;
        Value_SetStringOwned(VM_Rec(sp), text);
        VM_XSKIP_NEXT_PUSHED;
    }
    VM_XGENERIC();
}

x_concat_vv:
x_concat_vv_store_local:
{
    // Two texts on the stack: the left one, which the stack owns, grows in place.
    SValue* right = VM_Rec(sp);
    SValue* left = VM_Rec(sp + 16);
    if ((left->kind & VALUE_KIND_MASK) == VALUE_STRING && (right->kind & VALUE_KIND_MASK) == VALUE_STRING &&
        left->str != nullptr && right->str != nullptr)
    {
        const size_t length = std::strlen(left->str), added = std::strlen(right->str);
        left->str = RoomForText(left->str, length, length + added + 1);
        std::memcpy(left->str + length, right->str, added + 1);
        left->flags = 0;
        ZK_FREE(right->str);
        sp += 16;
        if (xe->op != eVMX_ArithStoreLocal)
        {
            VM_XSKIP_NEXT;
        }
        // The entry's pop into a local: the text moves in as the pop would move it.
        if (SVariable* node = StorableLocal(st->locals, xe->b))
        {
            Value_Free(&node->value);
            VM_MoveRecord(&node->value, sp);
            node->value.flags = 0;
            sp += 16;
            VM_XSKIP_NEXT;
        }
        VM_NEXT; // the pop runs as it is
    }
    VM_XGENERIC();
}

x_push_builtin:
{
    // The getter straight from the table, as the full read ends up calling it;
    // a failed read takes the full way, which reports it.
    const TGetVarRoutine getter = g_BuiltinVariables[xe->a].getter;
    if (getter != nullptr)
    {
        VM_SYNC();
        sp -= 16;
        SValue* v = VM_Rec(sp);
        *v = SValue{};
        ArrayIndexFailure.failed = false;
        const bool ok = getter(st->self, kArrayNoIndex, v);
        VM_CurrentState = st;
        VM_RECHECK();
        if (ok)
        {
            VM_XSKIP();
            VM_NEXT;
        }
        Value_Free(v);
        sp += 16;
    }
    VM_XGENERIC();
}

x_pop_builtin:
{
    // The setter straight from the table, as the full store ends up calling it
    // (a built-in variable of self is self's whatever the selector); the record
    // moves off the stack first and is released after, as there.
    const SBuiltinVariable& variable = g_BuiltinVariables[xe->a];
    SValue value = *VM_Rec(sp);
    sp += 16;
    VM_XSKIP();
    VM_SYNC();
    ArrayIndexFailure.failed = false;
    const bool ok =
        variable.can_set && variable.setter != nullptr && variable.setter(st->self, kArrayNoIndex, &value);
    VM_CurrentState = st;
    VM_RECHECK();
    Value_Free(&value);
    if (ok && !ArrayIndexFailure.failed) [[likely]]
        VM_NEXT;
    if (ArrayIndexFailure.failed)
        VM_FAIL_AT(pc - 8, 1, "Pop :: Execution Error - Variable index out of range %s",
                   Variable_Name(xe->a));
    VM_FAIL_AT(pc - 8, 1, "Pop :: Execution Error - Variable set failed %s - read only variable?",
               Variable_Name(xe->a));
}
