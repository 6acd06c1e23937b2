// The step macros: what every step uses to sync the state, fetch the next instruction or entry, skip a
// sequence, branch and fail. Undefined at the end of Run. A piece of VM_Exec.cpp, included once, inside
// Run, after its locals and before every step (the order is the machine code's: see VM_Translate.md).


// The state the error report and the debugger read, written before any call out.
#define VM_SYNC()                                                                                            \
    do                                                                                                       \
    {                                                                                                        \
        st->pc = pc;                                                                                         \
        st->stackPointer = sp;                                                                               \
    } while (0)
// After a call out: this run is current again, and the code may have changed.
#define VM_RELOAD()                                                                                          \
    do                                                                                                       \
    {                                                                                                        \
        VM_CurrentState = st;                                                                                \
        pc = st->pc;                                                                                         \
        VM_TRANSLATED();                                                                                     \
    } while (0)
// The running code's translation, or none while the debugger checks every
// instruction (that mode reads the words themselves, breakpoints included).
#define VM_TRANSLATED()                                                                                      \
    do                                                                                                       \
    {                                                                                                        \
        xt = nullptr;                                                                                        \
        if (!VM_DebugChecks && VM_TranslatedRuns && st->codeBuffer != nullptr)                               \
            if (VMTranslation* t_ = st->codeBuffer->m_translation ? st->codeBuffer->m_translation.get()      \
                                                                  : VM_Translation(st->codeBuffer))          \
            {                                                                                                \
                if (!t_->labelled) LabelEntries(t_, s_table, s_xtable, s_xsub, s_xreal);                     \
                xt = t_->entries;                                                                            \
            }                                                                                                \
    } while (0)
// After a call out that may have started a debugger check.
#define VM_RECHECK()                                                                                         \
    do                                                                                                       \
    {                                                                                                        \
        if (VM_DebugChecks) [[unlikely]]                                                                     \
            xt = nullptr;                                                                                    \
    } while (0)
// The entry of the instruction at byte offset pc (a multiple of 4; entries
// are 32 bytes, one per 4-byte word).
#define VM_ENTRY(pc_) reinterpret_cast<const VMXEntry*>(reinterpret_cast<const char*>(xt) + (intptr_t)(pc_)*8)
// The next instruction: each handler ends in its own indirect jump, and only
// the end of the code, a stack that needs to grow or a debugger check take
// the long way through `dispatch`.
#define VM_NEXT                                                                                              \
    do                                                                                                       \
    {                                                                                                        \
        if (xt != nullptr) [[likely]]                                                                        \
        {                                                                                                    \
            if (sp < stackLimit) [[unlikely]]                                                                \
                goto dispatch;                                                                               \
            xe = VM_ENTRY(pc);                                                                               \
            w = xe->word;                                                                                    \
            pc += 4;                                                                                         \
            goto * xe->label;                                                                                \
        }                                                                                                    \
        if (pc >= st->codeBuffer->m_size || sp < stackLimit || VM_DebugChecks) [[unlikely]]                  \
            goto dispatch;                                                                                   \
        w = VM_ReadU32(st->codeBuffer->m_data + pc);                                                         \
        pc += 4;                                                                                             \
        goto* s_table[w >> 24];                                                                              \
    } while (0)
// The next entry after a translated sequence that left the stack no deeper
// than it found it: the stack had its head room before the sequence, so it
// still has it (sequences run only while there is a translation).
#define VM_XNEXT                                                                                             \
    do                                                                                                       \
    {                                                                                                        \
        xe = VM_ENTRY(pc);                                                                                   \
        w = xe->word;                                                                                        \
        pc += 4;                                                                                             \
        goto * xe->label;                                                                                    \
    } while (0)
// The next entry after a translated sequence that pushed: only the stack's
// head room needs a look (sequences run only while there is a translation).
#define VM_XNEXT_PUSHED                                                                                      \
    do                                                                                                       \
    {                                                                                                        \
        if (sp < stackLimit) [[unlikely]]                                                                    \
            goto dispatch;                                                                                   \
        VM_XNEXT;                                                                                            \
    } while (0)
// A translated entry that cannot take its quick way: its first instruction
// runs as it is (w holds its word, pc points past the word).
#define VM_XGENERIC() goto* s_table[w >> 24]
// Past the whole sequence of the entry.
#define VM_XSKIP() (pc += xe->length - 4)
// Past the whole sequence of the entry, then its next entry as VM_XNEXT and
// VM_XNEXT_PUSHED go on. The next entry's address is taken from this one's,
// not from pc, so it waits on one load of the length, not on pc's sums too.
#define VM_XSKIP_NEXT                                                                                        \
    do                                                                                                       \
    {                                                                                                        \
        const intptr_t l_ = xe->length;                                                                      \
        pc += (int32_t)l_;                                                                                   \
        xe = reinterpret_cast<const VMXEntry*>(reinterpret_cast<const char*>(xe) + l_ * 8);                  \
        w = xe->word;                                                                                        \
        goto * xe->label;                                                                                    \
    } while (0)
#define VM_XSKIP_NEXT_PUSHED                                                                                 \
    do                                                                                                       \
    {                                                                                                        \
        if (sp < stackLimit) [[unlikely]]                                                                    \
        {                                                                                                    \
            VM_XSKIP();                                                                                      \
            goto dispatch;                                                                                   \
        }                                                                                                    \
        VM_XSKIP_NEXT;                                                                                       \
    } while (0)
// A conditional branch of a sequence, counted as bt and bf count (the 4096th
// takes the full way, which pumps the messages).
#define VM_XBRANCH_READY() (((g_BranchCounter + 1) & 4095u) != 0)
// A computing instruction: on failure its handler has released the operands.
#define VM_CHECK(expr)                                                                                       \
    do                                                                                                       \
    {                                                                                                        \
        VM_SYNC();                                                                                           \
        uint8_t* r_ = (expr);                                                                                \
        if (r_ == nullptr)                                                                                   \
        {                                                                                                    \
            VM_FAILED_AT(pc - 4, OperandItems(w), true);                                                     \
            goto failed;                                                                                     \
        }                                                                                                    \
        sp = r_;                                                                                             \
    } while (0)
// Records where the failing instruction stood (see failAt).
#define VM_FAILED_AT(at_, gone_, present_)                                                                   \
    do                                                                                                       \
    {                                                                                                        \
        failAt = (at_);                                                                                      \
        failGone = (gone_);                                                                                  \
        failPresent = (present_);                                                                            \
    } while (0)
// The error report, then the run ends: the instruction started at `at_` and
// took `gone_` items off the stack.
#define VM_FAIL_AT(at_, gone_, ...)                                                                          \
    do                                                                                                       \
    {                                                                                                        \
        VM_SYNC();                                                                                           \
        VM_FAILED_AT(at_, gone_, false);                                                                     \
        VM_ErrorAt(st, __VA_ARGS__);                                                                         \
        goto failed;                                                                                         \
    } while (0)
// The runs were stopped (VM_StopRuns) during the call at pc - 8, whose
// arguments at sp have been released: its result res_ goes, and the run ends
// with the call's argc_ items gone.
#define VM_STOPPED_IN_CALL(res_, argc_)                                                                      \
    do                                                                                                       \
    {                                                                                                        \
        Value_Free(&(res_));                                                                                 \
        sp += 16 * (argc_);                                                                                  \
        VM_FAILED_AT(pc - 8, (argc_), false);                                                                \
        goto failed;                                                                                         \
    } while (0)
// A branch word's target: its own offset plus 4 x its word offset.
#define VM_TARGET() (pc - 4 + 4 * VM_WordBranch(w))
