// What the steps read and write: locals by slot, plain operands and argument chains, elements of local
// arrays, room in a text. A piece of VM_Exec.cpp, included once, at file scope, after VM_Exec_Arith.inl
// (the order is the machine code's: see VM_Translate.md).

// The node of the local a sequence names (id and slot in `field`), or null
// while the local does not exist.
[[gnu::noinline]] SVariable* FindLocalSlow(VMLocals* locals, int32_t field)
{
    SVariable* node = locals->Find(field & kVMLocalIdMask);
    const uint32_t slot = (uint32_t)field >> kVMLocalSlotShift;
    if (node != nullptr && slot != 0)
    {
        locals->slots[slot] = node;
        if (slot >= locals->slotsHigh) locals->slotsHigh = slot + 1;
    }
    return node;
}
[[gnu::always_inline]] inline SVariable* FindLocal(CVariableList* list, int32_t field)
{
    VMLocals* locals = static_cast<VMLocals*>(list);
    if (SVariable* node = locals->slots[(uint32_t)field >> kVMLocalSlotShift]; node != &g_EmptySlot) return node;
    return FindLocalSlow(locals, field);
}
// The slot of a field that lies in memory (an entry's), read as the field's
// high byte: one load where the shift of the whole field takes three. Its
// node, or g_EmptySlot.
[[gnu::always_inline]] inline SVariable* SlotAt(CVariableList* list, const int32_t* field)
{
    static_assert(std::endian::native == std::endian::little && kVMLocalSlotShift == 24,
                  "the slot is the field's fourth byte");
    return static_cast<VMLocals*>(list)->slots[reinterpret_cast<const uint8_t*>(field)[3]];
}
// The node of a local whose kind passes `test`, or null, for a slot that
// held `node` (which did not pass): one not filled yet is filled now.
template <typename Test>
[[gnu::noinline]] SVariable* FillSlotOfKind(CVariableList* list, int32_t field, SVariable* node, Test test)
{
    if (node != &g_EmptySlot) return nullptr;
    node = FindLocalSlow(static_cast<VMLocals*>(list), field);
    return node != nullptr && test(node->value.kind) ? node : nullptr;
}
[[gnu::always_inline]] inline bool IsRealKind(uint32_t kind)
{
    return (kind & VALUE_KIND_MASK) == VALUE_REAL;
}
// The node of the local a sequence names (its field in an entry) when it
// holds a real, else null. The kind's test finds an empty slot too.
[[gnu::always_inline]] inline SVariable* RealLocalAt(CVariableList* list, const int32_t* field)
{
    SVariable* node = SlotAt(list, field);
    if (IsRealKind(node->value.kind)) [[likely]]
        return node;
    return FillSlotOfKind(list, *field, node, IsRealKind);
}
// The node of the local a field in hand names when its kind passes IsKind,
// else null. The kind's test finds an empty slot too. (The steps read
// operands through nodes, not through a double whose address is taken, which
// would cost the run loop's frame a slot per step in a sanitized build.)
template <bool (*IsKind)(uint32_t)>
[[gnu::always_inline]] inline SVariable* LocalOfKind(CVariableList* list, int32_t field)
{
    SVariable* node = static_cast<VMLocals*>(list)->slots[(uint32_t)field >> kVMLocalSlotShift];
    if (IsKind(node->value.kind)) [[likely]]
        return node;
    return FillSlotOfKind(list, field, node, IsKind);
}
[[gnu::always_inline]] inline bool IsTextKind(uint32_t kind)
{
    return (kind & VALUE_KIND_MASK) == VALUE_STRING;
}
[[gnu::always_inline]] inline bool IsArrayKind(uint32_t kind)
{
    return (kind & VALUE_KIND_MASK) == VALUE_ARRAY;
}
[[gnu::always_inline]] inline SVariable* RealLocal(CVariableList* list, int32_t field)
{
    return LocalOfKind<IsRealKind>(list, field);
}
[[gnu::always_inline]] inline SVariable* TextLocal(CVariableList* list, int32_t field)
{
    return LocalOfKind<IsTextKind>(list, field);
}
[[gnu::always_inline]] inline SVariable* ArrayLocal(CVariableList* list, int32_t field)
{
    return LocalOfKind<IsArrayKind>(list, field);
}

// The value of a plain operand (VMXOperand) as its instructions would push
// it, when that is a real. An operand's constant operation has a divisor the
// translation checked.
[[gnu::always_inline]] inline RealRead OperandReal(const VMXOperand& o, CVariableList* locals)
{
    double v;
    switch (o.kind)
    {
        case eVMXO_Constant:
            return {o.k, true};
        case eVMXO_Local:
        case eVMXO_LocalK:
        {
            const SVariable* node = RealLocal(locals, o.id);
            if (node == nullptr) return {0, false};
            v = node->value.val;
            break;
        }
        default:
        {
            const SValue* slot =
                o.id < VM_ArgumentView.inPlace ? VM_ArgumentView.zero + o.id : VM_Arguments()->Read(o.id);
            if ((slot->kind & VALUE_KIND_MASK) != VALUE_REAL) return {0, false};
            v = slot->val;
            break;
        }
    }
    if (o.kind == eVMXO_LocalK || o.kind == eVMXO_ArgumentK) v = KnownArith(o.op, v, o.k);
    return {v, true};
}

// The value of a chain entry (eVMX_OperandChainReturn):
// an argument (op K), then operations each with an argument or a constant,
// on the arguments `given` (argument k at given[k] for k below inPlace; the
// chain reads only such ones, else it has no value). The kinds of the
// arguments read are ORed and looked at once at the end. A division or
// remainder by less than 1e-10 or an argument that is no real: no value.
// KINDS false: the caller knows every given record holds a real (a call
// step whose arguments were pushed as reals), so no kind is read at all.
// The pairs of a chain after its first value r (whose argument's kind is
// `kinds`): apart from the run loop, so that the value, the kinds and the
// pointers stay in registers through the loop.
template <bool KINDS>
[[gnu::noinline]] RealRead ChainPairs(const VMXUnit* u, int n, const SValue* given, double r, uint32_t kinds)
{
    for (; n > 0; --n)
    {
        ++u;
        double v = u->operand.k;
        if (u->operand.kind == eVMXO_Argument)
        {
            if (KINDS) kinds |= given[u->operand.id].kind;
            v = given[u->operand.id].val;
        }
        if (!FastDivisor(u->operand.op, v)) [[unlikely]]
            return {0, false};
        r = KnownArith(u->operand.op, r, v);
    }
    if (KINDS && (kinds & VALUE_KIND_MASK) != VALUE_REAL) [[unlikely]]
        return {0, false};
    return {r, true};
}

// ChainPairs of pairs that all add an argument (eVMXO_ArgumentSum): no
// operation to choose and no divisor to look at, the sum made in the same
// order.
template <bool KINDS>
[[gnu::noinline]] RealRead ArgumentSum(const VMXUnit* u, int n, const SValue* given, double r, uint32_t kinds)
{
    for (; n > 0; --n)
    {
        ++u;
        const SValue* v = given + u->operand.id;
        if (KINDS) kinds |= v->kind;
        r += v->val;
    }
    if (KINDS && (kinds & VALUE_KIND_MASK) != VALUE_REAL) [[unlikely]]
        return {0, false};
    return {r, true};
}

// ArgumentSum of pairs that add the slots from[0 .. n) in that order
// (eVMXO_ArgumentRun, n at most kVMXMaxChainPairs): no plan to read, the
// adds unrolled. Entered at the case of n, the adds run from from[0] up to
// from[n - 1], the order of the chain.
template <bool KINDS>
[[gnu::noinline]] RealRead ArgumentRun(const SValue* from, int n, double r, uint32_t kinds)
{
    const SValue* end = from + n;
#define X_RUN_ADD(K_)                                                                                        \
    case K_:                                                                                                 \
        if (KINDS) kinds |= end[-(K_)].kind;                                                                 \
        r += end[-(K_)].val;                                                                                 \
        [[fallthrough]];
    static_assert(kVMXMaxChainPairs == 14, "one case per count of pairs");
    switch (n)
    {
        X_RUN_ADD(14)
        X_RUN_ADD(13)
        X_RUN_ADD(12)
        X_RUN_ADD(11)
        X_RUN_ADD(10)
        X_RUN_ADD(9)
        X_RUN_ADD(8)
        X_RUN_ADD(7)
        X_RUN_ADD(6)
        X_RUN_ADD(5)
        X_RUN_ADD(4)
        X_RUN_ADD(3)
        X_RUN_ADD(2)
        X_RUN_ADD(1)
        default:
            break;
    }
#undef X_RUN_ADD
    if (KINDS && (kinds & VALUE_KIND_MASK) != VALUE_REAL) [[unlikely]]
        return {0, false};
    return {r, true};
}

template <bool KINDS>
[[gnu::always_inline]] inline bool OperandChain(const VMXEntry* e, const SValue* given, int32_t inPlace,
                                                double* out)
{
    const VMXUnit* u = e->plan;
    if (e->a >= inPlace) [[unlikely]]
        return false;
    const SValue* first = given + u->operand.id;
    double r = first->val;
    if (u->operand.kind == eVMXO_ArgumentK) r = KnownArith(u->operand.op, r, u->operand.k);
    if (e->pad != 0)
    {
        const uint32_t kinds = KINDS ? first->kind : 0;
        const RealRead pairs = e->sub == eVMXO_ArgumentRun
                                   ? ArgumentRun<KINDS>(given + u[1].operand.id, e->pad, r, kinds)
                               : e->sub == eVMXO_ArgumentSum ? ArgumentSum<KINDS>(u, e->pad, given, r, kinds)
                                                             : ChainPairs<KINDS>(u, e->pad, given, r, kinds);
        *out = pairs.v;
        return pairs.ok;
    }
    if (KINDS && (first->kind & VALUE_KIND_MASK) != VALUE_REAL) [[unlikely]]
        return false;
    *out = r;
    return true;
}

// The real held by a local, if it holds one.
[[gnu::always_inline]] inline bool LocalReal(CVariableList* locals, int id, double* d)
{
    const SVariable* node = RealLocal(locals, id);
    if (node == nullptr) return false;
    *d = node->value.val;
    return true;
}

// A local that a number may be stored into as the full path would: an
// existing one that holds no array.
[[gnu::always_inline]] inline SVariable* StorableLocal(CVariableList* locals, int id)
{
    SVariable* node = FindLocal(locals, id);
    if (node == nullptr || (node->value.kind & VALUE_KIND_MASK) == VALUE_ARRAY) return nullptr;
    return node;
}

// The element (row, column) of a local array when it exists and reading it
// changes nothing else (the block already has its owner); null otherwise.
[[gnu::always_inline]] inline SValue* LocalElementAt(CVariableList* locals, int id, int32_t row, int32_t column,
                              SValueArray** blockOut)
{
    SVariable* node = ArrayLocal(locals, id);
    if (node == nullptr) return nullptr;
    SValueArray* block = node->value.pArray;
    if (block == nullptr || block->owner == 0) return nullptr;
    if (row < 0 || row >= block->length || column < 0 || column >= block->pRows[row].length) return nullptr;
    if (blockOut != nullptr) *blockOut = block;
    return &block->pRows[row].pArray[column];
}

// The same at a combined index (row x ARRAY_DIMENSION + column).
[[gnu::always_inline]] inline SValue* LocalElement(CVariableList* locals, int id, int32_t index, SValueArray** blockOut)
{
    if (index >= 0 && index < ARRAY_DIMENSION) return LocalElementAt(locals, id, 0, index, blockOut);
    return LocalElementAt(locals, id, index / ARRAY_DIMENSION, index % ARRAY_DIMENSION, blockOut);
}

// The same at two indices: taken as they are when the combined index the
// instructions compute would split back into them, else combined (wrapping)
// as the instructions do.
[[gnu::always_inline]] inline SValue* LocalElement2(CVariableList* locals, int id, int32_t i, int32_t j,
                             SValueArray** blockOut)
{
    constexpr int32_t kPlainRows = (INT32_MAX - (ARRAY_DIMENSION - 1)) / ARRAY_DIMENSION;
    if (j >= 0 && j < ARRAY_DIMENSION && i >= 0 && i <= kPlainRows)
        return LocalElementAt(locals, id, i, j, blockOut);
    return LocalElement(locals, id, (int32_t)((uint32_t)i * (uint32_t)ARRAY_DIMENSION + (uint32_t)j),
                        blockOut);
}

// The (row, column) named by the indices i, j, which the instructions
// combine as i x ARRAY_DIMENSION + j (wrapping) and split back; false for a
// negative combined index (the full path reports it).
inline bool ElementPlace(int32_t i, int32_t j, int32_t* row, int32_t* column)
{
    constexpr int32_t kPlainRows = (INT32_MAX - (ARRAY_DIMENSION - 1)) / ARRAY_DIMENSION;
    if (j >= 0 && j < ARRAY_DIMENSION && i >= 0 && i <= kPlainRows)
    {
        *row = i;
        *column = j;
        return true;
    }
    const int32_t index = (int32_t)((uint32_t)i * (uint32_t)ARRAY_DIMENSION + (uint32_t)j);
    if (index < 0) return false;
    *row = index < ARRAY_DIMENSION ? 0 : index / ARRAY_DIMENSION;
    *column = index < ARRAY_DIMENSION ? index : index % ARRAY_DIMENSION;
    return true;
}

// The block of a local array that an element store may change in place, as
// the full store decides it: one with an owner, which is this record or
// which nothing else shares; null otherwise (the full path decides).
inline SValueArray* WritableLocalArray(CVariableList* locals, int id, SValue** arrayValue)
{
    SVariable* node = ArrayLocal(locals, id);
    if (node == nullptr) return nullptr;
    SValueArray* block = node->value.pArray;
    if (block == nullptr || block->owner == 0 || (block->owner != node->value.flags && block->refcount != 1))
        return nullptr;
    *arrayValue = &node->value;
    return block;
}

// The list where a user variable lives when it is named with the selector
// self (form 0), without one (1) or global (2): self's variables, or the
// globals for the global selector and for a declared global named without
// one; null when the full path must decide (no self, an instance without a
// list, no globals yet).
[[gnu::always_inline]] inline CVariableList* HomeVariables(const VMState* st, int id, int form)
{
    if (form == 2 || (form == 1 && Variable_Global_IsDeclared(id))) return g_GlobalVariables;
    const auto hook = g_VariableWorld.variables;
    if (st->self == nullptr || hook == nullptr) return nullptr;
    if (hook == g_VariableWorld.variablesAtOffset)
        return *reinterpret_cast<CVariableList* const*>(reinterpret_cast<const char*>(st->self) +
                                                        g_VariableWorld.variablesOffset);
    return hook(st->self);
}

// A text of `length` bytes made room for `need` bytes (with its NUL): the
// same block when it is large enough, else a larger one with the text copied
// (twice the old size, so that appending again and again stays linear).
[[gnu::always_inline]] inline char* RoomForText(char* text, size_t length, size_t need)
{
    const size_t room = MemoryManager::GetSize(text);
    if (need <= room) return text;
    size_t grown = room * 2 > need ? room * 2 : need;
    if (grown < 16) grown = 16;
    if (grown > MemoryManager::kMaxBlock && need <= MemoryManager::kMaxBlock)
        grown = MemoryManager::kMaxBlock;
    char* bigger = static_cast<char*>(ZK_ALLOC_NOCLEAR(grown));
    std::memcpy(bigger, text, length);
    ZK_FREE(text);
    return bigger;
}
