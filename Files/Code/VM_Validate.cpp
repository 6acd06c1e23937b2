/*
 * Checks a piece of bytecode before it is run, by following what its instructions would do to the
 * stack without executing them. Decode first goes straight through the words, marks where
 * instructions begin and where branches lead, and tests operands against the counts in the
 * context. Flow then walks the paths from offset 0 with a stack of item kinds instead of values,
 * and joins the stacks where paths meet until nothing changes any more. Flow relies on the marks
 * Decode leaves, so the order is fixed. The first failure ends the check with a reason and an
 * offset; on success the caller can also get the stack found before each instruction reached, as a
 * map searched by offset.
 */
#include "Code/VM_Validate.h"
#include "Code/VM_Instructions.h"

#include <cstdarg>
#include <cstdio>
#include <vector>

namespace
{
// What an item on the stack is, as far as memory safety goes: a plain scalar
// (.d .f .i .l .b), an owned text pointer (.s), a value record (.v), a
// with-loop environment block, or items that differ between the paths joining
// at an instruction (zero or more): the code may carry them along but never
// touch them. A continue inside a switch inside a loop leaves the switch
// value behind at every turn, so a loop's head sees a stack that grows from
// turn to turn.
using ItemClass = VMItemKind;
constexpr ItemClass kNone = eVMItem_None;
constexpr ItemClass kScalar = eVMItem_Scalar;
constexpr ItemClass kText = eVMItem_Text;
constexpr ItemClass kRecord = eVMItem_Record;
constexpr ItemClass kEnv = eVMItem_Env;
constexpr ItemClass kOpaque = eVMItem_Unknown;
// An opaque stretch that holds nothing but records: it can still be released.
constexpr ItemClass kOpaqueRecords = eVMItem_Records;

bool IsOpaque(uint8_t c)
{
    return c == kOpaque || c == kOpaqueRecords;
}

// Deeper than the compiler's type stack ever goes.
constexpr size_t kMaxDepth = 1024;

ItemClass ClassOf(int type)
{
    switch (type)
    {
        case eVMT_Double:
        case eVMT_Float:
        case eVMT_Int:
        case eVMT_Long:
        case eVMT_Bool:
            return kScalar;
        case eVMT_String:
            return kText;
        case eVMT_Variable:
            return kRecord;
        default:
            return kNone;
    }
}

// Sizes on the run's stack, used to move items by byte count. The 0 of an environment or an opaque
// entry tells TakeBytes that the item cannot be taken this way.
int BytesOf(ItemClass c)
{
    return c == kRecord ? 16 : (c == kScalar || c == kText) ? 8 : 0;
}

bool IsPlainType(int t)
{
    return t >= 0 && t <= 6;
}

// The state of one check of one code. The code, the context and the message buffer belong to the
// caller and must stay alive while it runs.
struct Validator
{
    const uint8_t* code;
    uint32_t length;
    const VMValidateContext& ctx;
    char* msg;
    size_t msgSize;
    // Fail prints this offset, so whoever moves on to another instruction sets it first.
    uint32_t at = 0;        // offset of the instruction being checked
    bool endUnsure = false; // some path falls off the end with unknown items on top
    // The stack before each instruction (recorded only for a map).
    bool recording = false;
    std::vector<uint8_t> seen;                   // per word
    std::vector<std::vector<uint8_t>> seenState; // per word, the last state (the final one)
    bool endSeen = false;
    std::vector<uint8_t> endState;

    std::vector<uint8_t> isStart;  // per word: an instruction begins here
    std::vector<uint8_t> isTarget; // per word: a branch leads here
    // Only offset 0 and places reached by a branch get a state here; an instruction in a straight
    // run takes its stack from the one before it.
    std::vector<uint8_t> hasState; // per word (plus one for the end)
    std::vector<std::vector<uint8_t>> states;
    // Offsets whose state is new or has changed and from which the walk must go on. An offset may
    // be in here twice, which costs a second walk but does no harm.
    std::vector<uint32_t> work;

    Validator(const uint8_t* c, uint32_t l, const VMValidateContext& x, char* m, size_t ms)
        : code(c), length(l), ctx(x), msg(m), msgSize(ms)
    {
    }

    // Always returns false, so a check can fail and leave in one statement. The reason is cut to
    // 255 characters before the offset is added, and without a buffer only the result remains.
    bool Fail(const char* fmt, ...) __attribute__((format(printf, 2, 3)))
    {
        if (msg != nullptr && msgSize > 0)
        {
            char reason[256];
            va_list ap;
            va_start(ap, fmt);
            std::vsnprintf(reason, sizeof reason, fmt, ap);
            va_end(ap);
            std::snprintf(msg, msgSize, "%s at offset %08x", reason, at);
        }
        return false;
    }

    // Branch forms whose bits 0-23 are a real jump offset.
    static bool IsJump(uint32_t w)
    {
        // A popenv in its break-out form is left out: its low bits are no offset, so it must
        // neither mark a target nor be followed.
        uint8_t op = VM_WordOp(w);
        if (op == eVM_B || op == eVM_BT || op == eVM_BF || op == eVM_PUSHENV) return true;
        return op == eVM_POPENV && VM_WordTypes(w) != kPopEnvBreakOut;
    }

    bool Decode()
    {
        if (length % 4 != 0)
        {
            // Points at the incomplete last word: a length of 10 reports offset 8.
            at = length & ~3u;
            return Fail("code length %u is not a whole number of words", length);
        }
        // The extra element stands for the end of the code, which a branch may name as its target.
        isStart.assign(length / 4 + 1, 0);
        isTarget.assign(length / 4 + 1, 0);
        for (uint32_t off = 0; off < length;)
        {
            at = off;
            uint32_t w = VM_ReadU32(code + off);
            uint8_t op = VM_WordOp(w);
            if (!VM_IsValidOpcode(op)) return Fail("unknown instruction byte 0x%02x", op);
            uint32_t len = (uint32_t)VM_InstructionLength(w);
            // Compared as what is left rather than as off + len, which could wrap. off is below
            // length here, so the subtraction cannot.
            if (len > length - off) return Fail("operand runs past the end of the code");
            isStart[off / 4] = 1;
            off += len;
        }
        // Static checks of every instruction.
        for (uint32_t off = 0; off < length;)
        {
            at = off;
            uint32_t w = VM_ReadU32(code + off);
            // This needs a second pass, since a forward branch is tested against the isStart marks
            // of words that the first pass had not yet reached.
            if (!CheckOperands(off, w)) return false;
            off += (uint32_t)VM_InstructionLength(w);
        }
        return true;
    }

    bool Target(uint32_t off, uint32_t w, uint32_t* target)
    {
        *target = 0;
        // The distance counts words from the branch instruction itself: at offset 16 a branch of
        // -2 gives 16 - 8 = 8. The sum is made in 64 bits so that a target before the code shows
        // as negative instead of wrapping.
        int64_t t = (int64_t)off + 4 * (int64_t)VM_WordBranch(w);
        if (t < 0 || t > (int64_t)length)
            return Fail("branch leads outside the code (target %lld)", (long long)t);
        // A target equal to length is allowed and skips this test: it means falling off the end,
        // where no instruction begins.
        if (t < (int64_t)length && !isStart[(size_t)t / 4])
            return Fail("branch leads into the middle of an instruction (target %08x)", (uint32_t)t);
        *target = (uint32_t)t;
        return true;
    }

    // Ids below 10000 are built-in, those from 100000 on are user variables, and the range between
    // is refused. With 5 user variables 100004 passes and 100005 fails. A negative user count
    // switches that upper limit off.
    bool CheckVariable(uint32_t operand)
    {
        int32_t id = (int32_t)(operand & kVarIdMask);
        if (id < 10000)
        {
            if (id >= ctx.builtinVariableCount) return Fail("unknown built-in variable %d", id);
        }
        else if (id < 100000)
            return Fail("variable id %d is neither built-in nor a user variable", id);
        else if (ctx.userVariableCount >= 0 && id - 100000 >= ctx.userVariableCount)
            return Fail("unknown user variable %d", id);
        return true;
    }

    // Looks at one instruction on its own: its types, table indexes and branch target. Whether the
    // stack suits it is left to Run, so unreachable instructions get this check but no stack
    // check.
    bool CheckOperands(uint32_t off, uint32_t w)
    {
        uint8_t op = VM_WordOp(w);
        int t1 = VM_WordT1(w), t2 = VM_WordT2(w);
        const uint8_t* operand = code + off + 4;
        if (IsJump(w))
        {
            uint32_t t;
            if (!Target(off, w, &t)) return false;
            // Run joins stacks only at marked words, so all marks must be there before Flow
            // starts.
            isTarget[t / 4] = 1;
            return true;
        }
        switch (op)
        {
            case eVM_PUSH:
                if (t1 == eVMT_String)
                {
                    int32_t idx = (int32_t)VM_ReadU32(operand);
                    if (idx < 0 || idx >= ctx.stringCount)
                        return Fail("string index %d outside the string table (%d entries)", idx,
                                    ctx.stringCount);
                }
                else if (t1 == eVMT_DebugString && !ctx.allowDebugStrings)
                    return Fail("push of a debugger string in game code");
                else if (t1 == eVMT_Variable)
                    return CheckVariable(VM_ReadU32(operand));
                return true;
            case eVM_POP:
                if (t1 == eVMT_Variable || t1 == eVMT_Int)
                {
                    if (!IsPlainType(t2)) return Fail("pop of an unknown value type %d", t2);
                    return CheckVariable(VM_ReadU32(operand));
                }
                if (t1 == eVMT_Error)
                {
                    if (!IsPlainType(t2)) return Fail("stack exchange of an unknown type %d", t2);
                    return true;
                }
                return Fail("malformed pop");
            case eVM_CALL:
            {
                if (t1 != eVMT_Int) return Fail("call without an integer function id");
                int32_t id = (int32_t)VM_ReadU32(operand);
                int argc = VM_WordImm(w);
                // The id alone picks the table: built-in functions first, then scripts from
                // kFirstScriptId, then extension functions from kFirstExtensionId. Only scripts
                // have their argument count limited here, and a negative extensionCount accepts
                // any extension id.
                if (id < 0) return Fail("unknown function id %d", id);
                if (id < kFirstScriptId)
                {
                    if (id >= ctx.functionCount) return Fail("unknown function id %d", id);
                }
                else if (id < kFirstExtensionId)
                {
                    if (id - kFirstScriptId >= ctx.scriptCount) return Fail("call of unknown script %d", id);
                    if (argc > kMaxScriptArguments)
                        return Fail("script call with %d arguments (at most %d)", argc, kMaxScriptArguments);
                }
                else if (ctx.extensionCount >= 0 && id - kFirstExtensionId >= ctx.extensionCount)
                    return Fail("unknown extension function id %d", id);
                return true;
            }
            case eVM_DUP:
                if (t2 == 0 && t1 <= 6)
                {
                    // The word holds the number of items less one, so an immediate of 0 copies one
                    // item.
                    int bytes = ((int)VM_WordImm(w) + 1) * VM_StackSize(t1);
                    if (bytes > kVMMaxDupBytes)
                        return Fail("dup of %d items does not fit the stack", VM_WordImm(w) + 1);
                }
                return true;
            case eVM_CONV:
                if (!IsPlainType(t1) || !IsPlainType(t2)) return Fail("conversion between unknown types");
                return true;
            case eVM_BREAK:
                // A debugger stop resumes at its own word: an operand behind it
                // would be run as an instruction.
                if (VM_WordImm(w) == kBreakDebugger && VM_TypeSize(t1) != 0)
                    return Fail("debugger stop with an operand");
                return true;
            default:
                if ((op >= eVM_MUL && op <= eVM_XOR) || (op >= eVM_SHL && op <= eVM_SGT))
                    if (!IsPlainType(t1) || !IsPlainType(t2)) return Fail("operator on unknown types");
                return true;
        }
    }

    // What two paths agree on: the items they share at the bottom and at the
    // top, with one opaque entry for whatever lies between (an opaque entry
    // stands for zero or more items, so the join covers both stacks). When
    // all that lies between on both paths is records, the entry says so.
    static std::vector<uint8_t> Join(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b)
    {
        // For example, [value] joined with [value, value] shares one item at the bottom and leaves
        // one value between, giving [value, records]. When a loop then brings [value, records,
        // value], the result is again [value, records], so the state settles although the real
        // stack keeps growing.
        size_t p = 0;
        while (p < a.size() && p < b.size() && a[p] == b[p])
            ++p;
        size_t q = 0;
        // Bounded by what the bottom run left over, so that no item counts as shared twice when
        // one stack is the shorter one.
        while (q < a.size() - p && q < b.size() - p && a[a.size() - 1 - q] == b[b.size() - 1 - q])
            ++q;
        auto onlyRecords = [](const std::vector<uint8_t>& s, size_t from, size_t to)
        {
            for (size_t i = from; i < to; ++i)
                if (s[i] != kRecord && s[i] != kOpaqueRecords) return false;
            return true;
        };
        bool records = onlyRecords(a, p, a.size() - q) && onlyRecords(b, p, b.size() - q);
        std::vector<uint8_t> j(a.begin(), a.begin() + (ptrdiff_t)p);
        // An opaque entry at the edge of the shared bottom is swallowed by the new one, and the
        // same is done at the top below. Without this, opaque entries would pile up side by side
        // at each turn of a loop and the state would never settle. The result stays a records
        // entry only if the swallowed one was too.
        if (!j.empty() && IsOpaque(j.back()))
        {
            records = records && j.back() == kOpaqueRecords;
            j.pop_back();
        }
        size_t from = a.size() - q;
        if (from < a.size() && IsOpaque(a[from]))
        {
            records = records && a[from] == kOpaqueRecords;
            ++from;
        }
        j.push_back(records ? kOpaqueRecords : kOpaque);
        // The shared top is equal in both stacks, so copying it from a is enough.
        j.insert(j.end(), a.begin() + (ptrdiff_t)from, a.end());
        return j;
    }

    // Records the state reaching an offset, joined with what reached it
    // before; st becomes the joined state. *changed tells whether the offset
    // must be followed (again).
    bool Merge(uint32_t off, std::vector<uint8_t>& st, bool* changed)
    {
        size_t i = off / 4;
        *changed = false;
        // The end has no instruction to follow, so its state is never marked as changed. It is
        // kept only for the map, while the test of the top item is made for each path that
        // arrives.
        if (off == length)
        {
            if (recording)
            {
                if (!endSeen)
                    endState = st;
                else if (endState != st)
                    endState = Join(endState, st);
                endSeen = true;
            }
            // Falling off the end hands the top item over as the result.
            if (st.empty() || st.back() == kRecord) return true;
            if (IsOpaque(st.back()))
            {
                endUnsure = true;
                return true;
            }
            return Fail("code ends with a non-value item on the stack");
        }
        // The first path to arrive sets the state as it is and must always be followed, even with
        // an empty stack.
        if (!hasState[i])
        {
            hasState[i] = 1;
            states[i] = st;
            *changed = true;
            return true;
        }
        if (states[i] == st) return true;
        std::vector<uint8_t> j = Join(states[i], st);
        if (j.size() > kMaxDepth) return Fail("stack deeper than %zu items", kMaxDepth);
        st = j;
        // The old state already covered this path, so the walk made from it holds for this one as
        // well.
        if (j == states[i]) return true;
        states[i] = std::move(j);
        *changed = true;
        return true;
    }

    // Starts with an empty stack at offset 0 and works until no state changes. The code must not
    // be empty, since offset 0 would then be the end; VM_ValidateCode returns before that.
    bool Flow()
    {
        hasState.assign(length / 4 + 1, 0);
        states.assign(length / 4 + 1, {});
        bool changed;
        at = 0;
        std::vector<uint8_t> empty;
        if (!Merge(0, empty, &changed)) return false;
        work.push_back(0);
        // Each join makes a state more general, so the walk ends; the bound
        // only keeps a pathological code from taking long.
        uint64_t budget = 64ull * (length / 4 + 16);
        // Each walk taken from the list uses one unit: a code of 40 bytes, or 10 words, may take
        // 64 x 26 = 1664 walks before it is refused.
        while (!work.empty())
        {
            if (budget-- == 0) return Fail("code too tangled to check");
            uint32_t off = work.back();
            work.pop_back();
            // Read when the walk starts and not when it was queued, so it includes joins made
            // since. It has to be a copy, because Run alters it and may also merge into the same
            // offset.
            std::vector<uint8_t> st = states[off / 4];
            if (!Run(off, st)) return false;
        }
        return true;
    }

    bool Differs() { return Fail("stack differs between the paths that lead here"); }

    // The opaque test comes before the comparison: such an entry may stand for no item at all, so
    // removing it would leave the real stack unknown.
    bool Pop(std::vector<uint8_t>& st, ItemClass c)
    {
        if (st.empty()) return Fail("stack underflow");
        if (IsOpaque(st.back())) return Differs();
        if (st.back() != c)
            return Fail("instruction expects a %s but finds a %s", Name(c), Name((ItemClass)st.back()));
        st.pop_back();
        return true;
    }
    static const char* Name(ItemClass c)
    {
        switch (c)
        {
            case kScalar:
                return "number";
            case kText:
                return "string";
            case kRecord:
                return "value";
            case kEnv:
                return "with environment";
            default:
                return "nothing";
        }
    }
    bool Push(std::vector<uint8_t>& st, ItemClass c)
    {
        if (st.size() >= kMaxDepth) return Fail("stack deeper than %zu items", kMaxDepth);
        st.push_back(c);
        return true;
    }
    // Removes whole items that make exactly `bytes` bytes from the top; fails
    // when that would cut an item or reach a with environment.
    bool TakeBytes(std::vector<uint8_t>& st, int bytes, std::vector<uint8_t>* taken)
    {
        while (bytes > 0)
        {
            if (st.empty()) return Fail("stack underflow");
            ItemClass c = (ItemClass)st.back();
            if (IsOpaque(c)) return Differs();
            int b = BytesOf(c);
            // A with environment has size 0 and stops here. Taking 16 bytes accepts one record or
            // two 8-byte items; taking 8 bytes from a record fails.
            if (b == 0 || b > bytes) return Fail("stack rearrangement cuts through an item");
            bytes -= b;
            // Items come off the top one by one, so each goes to the front to keep the list in
            // stack order, bottom first.
            if (taken) taken->insert(taken->begin(), c);
            st.pop_back();
        }
        return true;
    }

    // Follows one path from off until it ends or joins a known state.
    bool Run(uint32_t off, std::vector<uint8_t>& st)
    {
        // The walk begins with the state already stored for this offset. Merging it again would
        // find no change and end the walk before its first instruction.
        bool first = true;
        bool changed;
        for (;;)
        {
            if (off >= length)
            {
                at = off;
                return Merge(length, st, &changed);
            }
            at = off;
            // Running into a branch target from above counts as one more path to it. If the state
            // did not change, the rest has been or will be followed by an earlier arrival; if it
            // did, st is now the joined stack and the walk simply carries on.
            if (!first && isTarget[off / 4])
            {
                if (!Merge(off, st, &changed)) return false;
                if (!changed) return true;
            }
            first = false;
            if (recording)
            {
                // Overwritten at each visit. A state that changes at a target brings another walk
                // over what follows, so what remains here comes from the last one.
                seen[off / 4] = 1;
                seenState[off / 4] = st;
            }
            uint32_t w = VM_ReadU32(code + off);
            uint32_t next = off + (uint32_t)VM_InstructionLength(w);
            uint8_t op = VM_WordOp(w);
            int t1 = VM_WordT1(w), t2 = VM_WordT2(w);
            switch (op)
            {
                case eVM_CONV:
                    if (!Pop(st, ClassOf(t1)) || !Push(st, ClassOf(t2))) return false;
                    break;
                case eVM_MUL:
                case eVM_DIV:
                case eVM_REM:
                case eVM_MOD:
                case eVM_ADD:
                case eVM_SUB:
                case eVM_AND:
                case eVM_OR:
                case eVM_XOR:
                case eVM_SHL:
                case eVM_SHR:
                {
                    // The first type of the word is the item on top, the right operand, and the
                    // second is the left one below it. The result type is therefore asked for with
                    // t2 before t1.
                    if (!Pop(st, ClassOf(t1)) || !Pop(st, ClassOf(t2))) return false;
                    // A pair that stops the run pushes nothing; a scalar stands in.
                    ItemClass r = ClassOf(VM_ArithResultType(op, t2, t1));
                    if (!Push(st, r == kNone ? kScalar : r)) return false;
                    break;
                }
                case eVM_SLT:
                case eVM_SLE:
                case eVM_SEQ:
                case eVM_SNE:
                case eVM_SGE:
                case eVM_SGT:
                    if (!Pop(st, ClassOf(t1)) || !Pop(st, ClassOf(t2)) || !Push(st, kScalar)) return false;
                    break;
                case eVM_NEG:
                case eVM_NOT:
                    if (ClassOf(t1) != kNone && (!Pop(st, ClassOf(t1)) || !Push(st, ClassOf(t1))))
                        return false;
                    break;
                case eVM_POP:
                    if (t1 == eVMT_Error)
                    {
                        if (!Rearrange(st, w)) return false;
                        break;
                    }
                    else
                    {
                        uint32_t ref = VM_ReadU32(code + off + 4);
                        // Where the value lies depends on the form. With an int first type it is
                        // on top, above selector and index; with a variable first type it lies
                        // below them and is taken last. So pop.v.v on an array element with its
                        // selector on the stack takes the index, the selector and then the record.
                        if (t1 == eVMT_Int && !Pop(st, ClassOf(t2))) return false;
                        if (!(ref & kVarNoIndex) && !Pop(st, kScalar)) return false;
                        if (!(ref & kVarSelectorInWord) && !Pop(st, kScalar)) return false;
                        if (t1 == eVMT_Variable && !Pop(st, ClassOf(t2))) return false;
                    }
                    break;
                case eVM_DUP:
                    if (t2 == 0 && t1 <= 6)
                    {
                        int k = VM_WordImm(w) + 1;
                        ItemClass c = ClassOf(t1);
                        if (c == kScalar)
                        {
                            if ((int)st.size() < k) return Fail("stack underflow");
                            // All k copied items must be known numbers. An opaque entry among them
                            // would leave it open which items are copied.
                            for (int i = 0; i < k; ++i)
                                if (IsOpaque(st[st.size() - 1 - i]))
                                    return Differs();
                                else if (st[st.size() - 1 - i] != kScalar)
                                    return Fail("dup of numbers finds a %s",
                                                Name((ItemClass)st[st.size() - 1 - i]));
                            for (int i = 0; i < k; ++i)
                                if (!Push(st, kScalar)) return false;
                        }
                        else
                        {
                            if (st.empty()) return Fail("stack underflow");
                            if (IsOpaque(st.back())) return Differs();
                            if (st.back() != c) return Fail("dup expects a %s", Name(c));
                            for (int i = 0; i < k; ++i)
                                if (!Push(st, c)) return false;
                        }
                    }
                    break;
                case eVM_RET:
                    if (ClassOf(t1) != kNone && !Pop(st, ClassOf(t1))) return false;
                    // The path ends here, and whatever still lies below the returned item is not
                    // examined.
                    return true;
                case eVM_EXIT:
                    return true;
                case eVM_POPZ:
                    if (ClassOf(t1) != kNone && !Pop(st, ClassOf(t1))) return false;
                    break;
                case eVM_B:
                {
                    uint32_t t;
                    if (!Target(off, w, &t)) return false;
                    // Nothing falls through an unconditional branch, so this walk ends; Jump has
                    // queued the target if it still needs following.
                    return Jump(t, st);
                }
                case eVM_BT:
                case eVM_BF:
                {
                    uint32_t t;
                    // The condition is taken off before the jump, so the target and the next
                    // instruction both start without it.
                    if (!Target(off, w, &t) || !Pop(st, kScalar) || !Jump(t, st)) return false;
                    break;
                }
                case eVM_PUSHENV:
                {
                    uint32_t t;
                    // The number naming the instances is replaced by an environment before the
                    // jump, so both the branch and the body go on with it on the stack, as popenv
                    // requires on top.
                    if (!Target(off, w, &t) || !Pop(st, kScalar) || !Push(st, kEnv) || !Jump(t, st))
                        return false;
                    break;
                }
                case eVM_POPENV:
                    if (!st.empty() && IsOpaque(st.back())) return Differs();
                    if (st.empty() || st.back() != kEnv)
                        return Fail("popenv without a with environment on the stack");
                    // The way back into the body keeps the environment, and only the way out below
                    // drops it. The break-out form has no way back and just drops it.
                    if (VM_WordTypes(w) != kPopEnvBreakOut)
                    {
                        uint32_t t;
                        if (!Target(off, w, &t) || !Jump(t, st)) return false;
                    }
                    st.pop_back();
                    break;
                case eVM_PUSH:
                    if (t1 == eVMT_Variable)
                    {
                        uint32_t ref = VM_ReadU32(code + off + 4);
                        // The index lies above the selector, so it goes first. Reading an element
                        // with both on the stack turns two numbers into one record.
                        if (!(ref & kVarNoIndex) && !Pop(st, kScalar)) return false;
                        if (!(ref & kVarSelectorInWord) && !Pop(st, kScalar)) return false;
                        if (!Push(st, kRecord)) return false;
                    }
                    else if (t1 == eVMT_String || t1 == eVMT_DebugString)
                    {
                        if (!Push(st, kText)) return false;
                    }
                    else if (ClassOf(t1) == kScalar || t1 == eVMT_Error)
                    {
                        if (!Push(st, kScalar)) return false;
                    }
                    break;
                case eVM_CALL:
                    // Each argument must be a record, and the one result takes their place: two
                    // arguments leave the stack one item shorter, none makes it one longer.
                    for (int i = 0; i < VM_WordImm(w); ++i)
                        if (!Pop(st, kRecord)) return false;
                    if (!Push(st, kRecord)) return false;
                    break;
                case eVM_BREAK:
                    // The index is only looked at and stays on the stack for the instruction that
                    // uses it.
                    if (VM_WordImm(w) == kBreakArrayIndex && !st.empty() && IsOpaque(st.back()))
                        return Differs();
                    if (VM_WordImm(w) == kBreakArrayIndex && (st.empty() || st.back() != kScalar))
                        return Fail("array index check without a number on the stack");
                    break;
                default:
                    return Fail("unknown instruction byte 0x%02x", op);
            }
            off = next;
        }
    }

    // Takes the stack as const and joins into a copy, because after a conditional branch the
    // caller goes on with its own stack, not with the joined one.
    bool Jump(uint32_t target, const std::vector<uint8_t>& st)
    {
        bool changed;
        uint32_t here = at;
        // A failed merge should name the place where the paths meet, so the offset is switched to
        // the target for the call and put back after it.
        at = target;
        std::vector<uint8_t> joined = st;
        if (!Merge(target, joined, &changed)) return false;
        at = here;
        // A jump to the end was fully handled by Merge and has no instruction to queue.
        if (changed && target < length) work.push_back(target);
        return true;
    }

    // pop.e: exchange two groups of type t2 when 4n equals its classic size,
    // then move the stack pointer by m slots.
    bool Rearrange(std::vector<uint8_t>& st, uint32_t w)
    {
        int t2 = VM_WordT2(w);
        // Both counts are signed bytes: a low half of 0x0204 gives n = 4 and m = 2, and 0xFF in
        // the upper byte gives m = -1.
        int n = (int8_t)(w & 0xFF), m = (int8_t)((w >> 8) & 0xFF);
        if (4 * n == VM_ClassicSize(t2) && n != 0)
        {
            int bytes = VM_StackSize(t2);
            std::vector<uint8_t> a, b;
            // a is the group from the top and b the one under it; putting a back first leaves b on
            // top. Groups are matched by bytes, not by items, so with 16-byte groups [value,
            // number, number] becomes [number, number, value].
            if (!TakeBytes(st, bytes, &a) || !TakeBytes(st, bytes, &b)) return false;
            st.insert(st.end(), a.begin(), a.end());
            st.insert(st.end(), b.begin(), b.end());
        }
        // A slot is 8 bytes, so m = 2 drops one record or two single-slot items. A negative m adds
        // that many slots, counted as numbers, and with m = 0 the loop does not run.
        if (m > 0)
        {
            if (!TakeBytes(st, 8 * m, nullptr)) return false;
        }
        else
            for (int i = 0; i < -m; ++i)
                if (!Push(st, kScalar)) return false;
        return true;
    }
};
} // namespace

// Finds the offset by binary search, which needs the offsets in rising order. It returns false and
// leaves the outputs alone for an offset without an entry, such as an operand word or an
// instruction no path reaches. An empty stack is a hit with a count of 0. The pointer leads into
// the map's own storage and lasts only as long as that is unchanged.
bool VMStackMap::At(uint32_t offset, const uint8_t** first, size_t* count) const
{
    size_t lo = 0, hi = offsets.size();
    while (lo < hi)
    {
        size_t mid = (lo + hi) / 2;
        if (offsets[mid] < offset)
            lo = mid + 1;
        else
            hi = mid;
    }
    if (lo == offsets.size() || offsets[lo] != offset) return false;
    *first = kinds.data() + starts[lo];
    *count = starts[lo + 1] - starts[lo];
    // Reading starts[lo + 1] is valid for the last entry too, because the map ends with one start
    // more than it has offsets.
    return true;
}

bool VM_ValidateCode(const uint8_t* code, uint32_t length, const VMValidateContext& context, char* message,
                     size_t messageSize, bool* endUnsure, VMStackMap* map)
{
    if (message != nullptr && messageSize > 0) message[0] = 0;
    if (endUnsure != nullptr) *endUnsure = false;
    if (map != nullptr) *map = VMStackMap{};
    // An empty code passes and leaves the map without entries, so every lookup in it fails.
    if (length == 0) return true;
    if (code == nullptr) return false;
    Validator v(code, length, context, message, messageSize);
    if (map != nullptr && length % 4 == 0)
    {
        v.recording = true;
        v.seen.assign(length / 4, 0);
        v.seenState.assign(length / 4, {});
    }
    // The map is filled only after both steps succeed, so a refused code leaves the caller with an
    // empty one.
    if (!v.Decode() || !v.Flow()) return false;
    if (endUnsure != nullptr) *endUnsure = v.endUnsure;
    if (map != nullptr)
    {
        auto add = [map](uint32_t offset, const std::vector<uint8_t>& st)
        {
            // The stacks lie one after another in kinds, and starts tells where each begins.
            // Stacks of 0, 1 and 2 items give the starts 0, 0, 1 and, with the closing one, 3.
            map->offsets.push_back(offset);
            map->starts.push_back((uint32_t)map->kinds.size());
            map->kinds.insert(map->kinds.end(), st.begin(), st.end());
        };
        for (uint32_t i = 0; i < length / 4; ++i)
            if (v.seen[i]) add(4 * i, v.seenState[i]);
        // The end goes last because its offset is larger than that of any instruction, which keeps
        // the offsets sorted for At.
        if (v.endSeen) add(length, v.endState);
        map->starts.push_back((uint32_t)map->kinds.size());
    }
    return true;
}
