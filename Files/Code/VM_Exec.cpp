// The bytecode run loop. One function holds the whole dispatch: the program
// counter and the stack pointer in locals, one jump through a table
// indexed by the whole opcode byte per instruction, and every debugger check
// behind a single flag. Nothing is allocated per instruction except the texts
// that string instructions make.
#include "Code/VM_Exec.h"
#include "Code/Code_Code.h"
#include "Code/Code_Error.h"
#include "Code/Code_Function.h"
#include "Code/Code_ScriptError.h"
#include "Code/VM_Disasm.h"
#include "Code/VM_Internal.h"
#include "Code/VM_Report.h"
#include "Code/VM_Translate.h"
#include "Code/VM_Validate.h"
#include "Code/VM_With.h"
#include "Code/Code_Services.h"
#include "Platform/Platform_Console.h"
#include "Platform/Platform_Memory.h"
#include "Platform/Platform_String.h"
#include "Platform/Platform_OS.h"
#include "Platform/Platform_Time.h"
#include "Script/Script_Main.h"
#include "Variable/Variable_Builtin.h"
#include "Variable/Variable_List.h"
#include "Variable/Variable_Names.h"

#include <bit>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

// A kind shifted left by 8 is 0 for a real alone, whatever its flags (a built-in call's one-word test).
static_assert(VALUE_REAL == 0 && VALUE_KIND_MASK == 0x00FFFFFFu);

VMState* VM_CurrentState = nullptr;
VMArguments VM_RootArguments{};
const SValue VMArguments::kUnset{};
VMArguments* VM_Arguments = &VM_RootArguments;
SValue* VM_ArgumentZero = VM_RootArguments.slots;
int32_t VM_ArgumentsInPlace = 16;
SValue (&ArgumentSlots)[16] = VM_RootArguments.slots;
int& ArgumentCount = VM_RootArguments.count;
VMCallGate VM_CallGate{1, {}};
uint32_t& g_FunctionGeneration = VM_CallGate.functionGeneration;
bool& VM_TraceCalls = VM_CallGate.hooks.traceCalls;
bool& Profiler_Recording = VM_CallGate.hooks.profilerRecording;
int VM_StepMode = -1;
const char* VM_StepText = nullptr;
int VM_StepLine = -1;
int VM_StepDepth = 0;
bool VM_BreakFlag = false;
bool& VM_DebugChecks = VM_CallGate.hooks.debugChecks;
bool VM_TranslatedRuns = true;
SBreakpoint VM_Breakpoints[256];
bool (*VM_BranchHook)() = nullptr;
const char* (*VM_DebugString)(int index) = nullptr;
bool (*VM_ExtensionCall)(int number, int argc, SValue* args, SValue* result) = nullptr;

namespace
{
int g_InstructionCounter = 0;
uint32_t g_BranchCounter = 0;

// What an empty slot of a locals list holds (see VMLocals): a node of no
// list, whose kind is none a value has, so that a step's test of a local's
// kind also finds a slot not filled yet, without a test of its own.
SVariable g_EmptySlot{nullptr, nullptr, {{0}, 0, VALUE_KIND_MASK}, 0};

// A locals list of the pool, with the nodes the running code's sequences
// found by slot (see VM_Translate.h). A slot holds a node of this list or
// g_EmptySlot: nodes stay where they are until the list is cleared, and the
// list is cleared only through Release, which empties the slots too.
struct VMLocals final : CVariableList
{
    VMLocals()
    {
        for (SVariable*& slot : slots)
            slot = &g_EmptySlot;
    }
    SVariable* slots[kVMLocalSlots];  // [0] stays empty
    uint32_t slotsHigh = 0;           // the slots from this one on are empty
    // A local whose text moved onto the stack to grow there until the code
    // stores it back (eVMX_LocalConcatText with pad): the local holds real 0
    // meanwhile, and its value is the first lentLength bytes of the text
    // lentDistance bytes below the stack's end, while lentCode runs between
    // lentFrom and lentTo (see VMLocalsView). Null lentCode: none.
    int32_t lentId = 0;
    const VMBuffer* lentCode = nullptr;
    int32_t lentFrom = 0, lentTo = 0;
    ptrdiff_t lentDistance = 0;
    size_t lentLength = 0;

    void Release()
    {
        if (Count() == 0) return; // a slot is set only after its node was found
        lentCode = nullptr;
        Clear();
        for (uint32_t i = 0; i < slotsHigh; ++i)
            slots[i] = &g_EmptySlot;
        slotsHigh = 0;
    }
};

// The locals list of every script call whose code reaches no local (see
// VMTranslation::usesLocals): it stays empty, so such a call takes no list of
// the pool. Made by the first call that resolves such a target.
VMLocals* g_NoLocals = nullptr;

// Locals lists, one per depth, never freed while the game runs.
CVariableList** g_LocalsPool = nullptr;
int g_LocalsCapacity = 0;
int g_LocalsDepth = 0;

// Stack blocks, one per nesting level of runs, kept for reuse.
struct StackBlock
{
    uint8_t* data;
    int size;
};
StackBlock* g_Stacks = nullptr;
int g_StackLevels = 0;
int g_RunDepth = 0;

constexpr uint32_t kBreakWord = 0xFFFF0000u;     // planted breakpoint
constexpr uint32_t kStepBreakWord = 0xFF0F0000u; // stop made by the step check

bool DebugChecksNeeded()
{
    return Debug_ServerInstance != nullptr || VM_StepMode >= 0 || VM_BreakFlag;
}

// A built-in call's entry made under another generation of the function
// table, or met with a hook on: true when no hook is on and the function
// still has the kind of routine the entry was made for (a real form or
// none); the entry then takes the table's routine again. Out of the run
// loop, where the calls' steps need nothing of it.
[[gnu::noinline]] bool RefreshBuiltinEntry(VMXEntry* entry)
{
    if (VM_AnyHook() || entry->a >= g_FunctionCount) return false;
    const SFunctionEntry& f = g_Functions[entry->a];
    const bool form = entry->pad >= 1 && f.real != nullptr;
    if (form != (entry->op == eVMX_CallBuiltinReal)) return false;
    if (form)
        entry->form = f.real;
    else
        entry->routine = f.routine;
    entry->b = (int32_t)g_FunctionGeneration;
    return true;
}

// Between two runs of a series walk: the finished run's locals go, then the
// next instance's run is readied as VM_RunSeries readies it. False ends the
// walk (no instance, or a hook that VM_RunSeries must see to). The hook word
// covers the debugger's state too: it was off when the walk began, and
// whatever turns the state on (a server, a step, a stop) sets the debugger's
// byte at once (VM_UpdateDebugChecks), so DebugChecksNeeded() implies it.
inline bool WalkOn(VMState* st)
{
    static_cast<VMLocals*>(st->locals)->Release();
    if (VM_AnyHook()) return false;
    CInstance* next = st->walk->next(st->walk);
    if (next == nullptr) return false;
    Code_ErrorFlag = false;
    st->self = next;
    st->other = next;
    st->pc = 0;
    st->stackPointer = st->framePointer;
    VM_CurrentState = st;
    return true;
}
} // namespace

namespace
{
VMCodeNames NamesOf(const VMState* st, const CCode* script)
{
    if (script != nullptr) return {script->lines, script->text, script->name};
    return {st->runLineTable, st->runText, st->runName};
}
} // namespace

VMCodeNames VM_Names(const VMState* st)
{
    return NamesOf(st, st->script);
}

VMCodeNames VM_CallerNames(const VMState* st, const VMFrame* f)
{
    return NamesOf(st, f->script);
}

void VM_UpdateDebugChecks()
{
    VM_DebugChecks = DebugChecksNeeded();
}

int VM_TypeStackSize(int type)
{
    return VM_StackSize(type);
}

void VM_Init()
{
    for (SBreakpoint& b : VM_Breakpoints)
    {
        b.savedWord = 0;
        b.address = nullptr;
    }
    g_InstructionCounter = 0;
    VM_UpdateDebugChecks();
}

void VM_Shutdown() {}

void VM_PlantBreakpoints()
{
    for (SBreakpoint& b : VM_Breakpoints)
        if (b.address != nullptr) std::memcpy(b.address, &kBreakWord, 4);
}

void VM_UnplantBreakpoints()
{
    for (SBreakpoint& b : VM_Breakpoints)
        if (b.address != nullptr) std::memcpy(b.address, &b.savedWord, 4);
}

CVariableList* VM_PushLocals()
{
    if (g_LocalsDepth >= g_LocalsCapacity)
    {
        // Doubling keeps a deep recursion from copying the pool at every call.
        const int capacity = g_LocalsCapacity > 0 ? g_LocalsCapacity * 2 : 16;
        MemoryManager::SetLengthT(g_LocalsPool, sizeof(CVariableList*) * (size_t)capacity, __FILE__,
                                  __LINE__);
        for (int i = g_LocalsCapacity; i < capacity; ++i)
            g_LocalsPool[i] = nullptr;
        g_LocalsCapacity = capacity;
    }
    CVariableList*& slot = g_LocalsPool[g_LocalsDepth];
    if (slot == nullptr)
        slot = new VMLocals();
    else
        static_cast<VMLocals*>(slot)->Release();
    ++g_LocalsDepth;
    return slot;
}

namespace
{
// The next list of the pool, as VM_PushLocals gives it, without the call
// when the list is there and empty.
[[gnu::always_inline]] inline CVariableList* NextLocals()
{
    if (g_LocalsDepth < g_LocalsCapacity) [[likely]]
        if (CVariableList* list = g_LocalsPool[g_LocalsDepth]; list != nullptr && list->Count() == 0)
        {
            ++g_LocalsDepth;
            return list;
        }
    return VM_PushLocals();
}
} // namespace

VMLocalsView::VMLocalsView(const VMState* st)
{
    if (st == nullptr || st->locals == nullptr || st->codeBuffer == nullptr) return;
    const VMLocals* locals = static_cast<const VMLocals*>(st->locals);
    if (locals->lentCode != st->codeBuffer || st->pc <= locals->lentFrom || st->pc > locals->lentTo) return;
    SVariable* node = st->locals->Find(locals->lentId);
    if (node == nullptr || node->value.kind != VALUE_REAL || node->value.val != 0) return;
    // The text, where the move pushed it, unless the stack no longer reaches it.
    const ptrdiff_t distance = locals->lentDistance;
    if (distance < 16 || distance > st->stackSize) return;
    uint8_t* at = st->stackBase + st->stackSize - distance;
    if (st->stackPointer == nullptr || at < st->stackPointer) return;
    const SValue* text = VM_Rec(at);
    const size_t length = locals->lentLength;
    if ((text->kind & VALUE_KIND_MASK) != VALUE_STRING || text->str == nullptr ||
        strnlen(text->str, length) < length)
        return;
    char* copy = static_cast<char*>(ZK_ALLOC_NOCLEAR(length + 1));
    std::memcpy(copy, text->str, length);
    copy[length] = '\0';
    Value_SetStringOwned(&node->value, copy);
    m_node = node;
}

VMLocalsView::~VMLocalsView()
{
    if (m_node == nullptr) return;
    Value_Free(&m_node->value);
    Value_SetReal(&m_node->value, 0);
}

void VM_PopLocals()
{
    if (g_LocalsDepth > 0)
    {
        --g_LocalsDepth;
        static_cast<VMLocals*>(g_LocalsPool[g_LocalsDepth])->Release();
    }
}

int VM_LocalsPoolDepth()
{
    return g_LocalsDepth;
}
int VM_LocalsPoolSize()
{
    return g_LocalsCapacity;
}

void VM_ErrorAt(VMState* state, const char* format, ...)
{
    char text[1024];
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(text, sizeof text, format, ap);
    va_end(ap);
    // The runner's sink shows the report and ends the process; where the sink
    // returns only this run ends, and the run loop unwinds its frames.
    Error_Abort(text, ErrorAbort::Run);
    if (state != nullptr) state->pc = state->codeBuffer->m_size;
}

namespace
{
// ---- frames ----

// The arguments the code at the current depth sees: the frame's, or at depth
// 0 those the run began with.
inline VMArguments* DepthArguments(VMState* st)
{
    return st->callDepth > 0 ? &reinterpret_cast<VMFrame*>(st->framePointer)->arguments : st->arguments;
}

// Reads argument slot k as a real: false when it holds anything else.
[[gnu::always_inline]] inline bool ArgumentReal(int k, double* out)
{
    const SValue* v = k < VM_ArgumentsInPlace ? VM_ArgumentZero + k : VM_Arguments->Read(k);
    if ((v->kind & VALUE_KIND_MASK) != VALUE_REAL) return false;
    *out = v->val;
    return true;
}

// The kinds a record holds without sharing anything (bit per kind).
constexpr uint32_t kPlainKinds =
    (1u << VALUE_REAL) | (1u << VALUE_INT32) | (1u << VALUE_INT64) | (1u << VALUE_UNDEFINED);

// Whether n records are all reals. Most built-ins are given reals only: the
// kinds ORed together tell, the first four without a loop.
[[gnu::always_inline]] inline bool AllReal(const SValue* records, int n)
{
    static_assert(VALUE_REAL == 0);
    if (n == 1) // most calls: no table jump
        return (records[0].kind & VALUE_KIND_MASK) == VALUE_REAL;
    uint32_t kinds = 0;
    switch (n)
    {
        default:
            for (int i = 4; i < n; ++i)
                kinds |= records[i].kind;
            [[fallthrough]];
        case 4:
            kinds |= records[3].kind;
            [[fallthrough]];
        case 3:
            kinds |= records[2].kind;
            [[fallthrough]];
        case 2:
            kinds |= records[1].kind;
            [[fallthrough]];
        case 1:
            kinds |= records[0].kind;
            [[fallthrough]];
        case 0:
            break;
    }
    return (kinds & VALUE_KIND_MASK) == VALUE_REAL;
}

// The first test of a leaf callee as the script call step keeps it (bits 3
// to 6 of its sub): the comparison (eVM_SLT .. eVM_SGT) and the branch (bt or
// bf), 0 to 11.
constexpr int CallTestForm(int op, int branch)
{
    return (op - eVM_SLT) * 2 + (branch == eVM_BT ? 1 : 0);
}

// Releases what n records own; the records themselves are not reset.
[[gnu::noinline]] void ReleaseRecords(SValue* records, int n)
{
    for (int i = 0; i < n; ++i)
    {
        const uint32_t k = records[i].kind & VALUE_KIND_MASK;
        if (k == VALUE_STRING || k == VALUE_ARRAY) Value_FreeSlow(&records[i]);
    }
}

// Releases what the argument slots of a frame's block own.
[[gnu::noinline]] void ReleaseArguments(VMArguments* a)
{
    for (int p = 0; p < a->made; ++p)
        Value_Free(&a->slots[p]);
    for (int p = a->base; p < 16; ++p)
        Value_Free(&a->slots[p]);
}

// Copies the caller's block (kVMCallerBlock bytes) as three 16-byte moves;
// a plain memcpy of it may become a string move, whose start costs more than
// the whole copy.
[[gnu::always_inline]] inline void CopyCallerBlock(void* to, const void* from)
{
    static_assert(kVMCallerBlock == 48);
    const __m128i a = _mm_loadu_si128(static_cast<const __m128i*>(from));
    const __m128i b = _mm_loadu_si128(static_cast<const __m128i*>(from) + 1);
    const __m128i c = _mm_loadu_si128(static_cast<const __m128i*>(from) + 2);
    _mm_storeu_si128(static_cast<__m128i*>(to), a);
    _mm_storeu_si128(static_cast<__m128i*>(to) + 1, b);
    _mm_storeu_si128(static_cast<__m128i*>(to) + 2, c);
}

// Copies n (0 .. kMaxScriptArguments) 16-byte units to `to`, unrolled: a
// call's records as its plan made them. Entered at the case of n, the copy
// needs no count kept or compared per record.
[[gnu::always_inline]] inline void CopyUnits(uint8_t* to, const VMXUnit* from, int n)
{
#define X_COPY_UNIT(K_)                                                                                      \
    case K_:                                                                                                 \
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to) + ((K_)-1),                                          \
                         _mm_loadu_si128(reinterpret_cast<const __m128i*>(from) + ((K_)-1)));                \
        [[fallthrough]];
    static_assert(kMaxScriptArguments == 16, "one case per count of records");
    switch (n)
    {
        X_COPY_UNIT(16)
        X_COPY_UNIT(15)
        X_COPY_UNIT(14)
        X_COPY_UNIT(13)
        X_COPY_UNIT(12)
        X_COPY_UNIT(11)
        X_COPY_UNIT(10)
        X_COPY_UNIT(9)
        X_COPY_UNIT(8)
        X_COPY_UNIT(7)
        X_COPY_UNIT(6)
        X_COPY_UNIT(5)
        X_COPY_UNIT(4)
        X_COPY_UNIT(3)
        X_COPY_UNIT(2)
        X_COPY_UNIT(1)
        default:
            break;
    }
#undef X_COPY_UNIT
}

// Restores the caller from the frame at the frame pointer; returns the
// address of the frame's last 16 bytes (the call's result slot). A call runs
// with its caller's self and other, and only a with block changes them, whose
// end gives them back: the frame's copy is the one to go back to in any case.
// KEEP_PC: the caller's pc is left to the run loop (the state's is written
// before any call out).
template <bool KEEP_PC = false> [[gnu::always_inline]] inline uint8_t* LeaveFrame(VMState* st)
{
    VMFrame* f = reinterpret_cast<VMFrame*>(st->framePointer);
    uint8_t* resultSlot = st->framePointer + sizeof(VMFrame) - 16;
    // The callee's arguments are released where they lie (the result slot is
    // one of them). Most calls pass reals only: the kinds of the given slots
    // ORed together tell, and any other kind takes the full release.
    // A call that pushed reals only and whose slots nothing wrote since has
    // nothing to release.
    VMArguments* a = &f->arguments;
    if (!a->plain)
    {
        uint32_t kinds = 0;
        for (const SValue *p = a->slots + a->base, *end = a->slots + kMaxScriptArguments; p < end; ++p)
        {
            kinds |= p->kind;
            asm("" : "+r"(kinds)); // kind by kind: a 16-byte load of a just pushed record would wait
        }
        if ((kinds & VALUE_KIND_MASK) != VALUE_REAL || a->made != 0) [[unlikely]]
            ReleaseArguments(a);
    }
    if (!KEEP_PC) st->pc = (int32_t)f->pc;
    // The list of a call that reaches no local stays empty: nothing to give back.
    if (VMLocals* mine = static_cast<VMLocals*>(st->locals); mine != g_NoLocals)
    {
        mine->Release();
        if (g_LocalsDepth > 0) --g_LocalsDepth;
    }
    CopyCallerBlock(&st->locals, &f->locals);
    --st->callDepth;
    VM_SetArguments(DepthArguments(st));
    if (Profiler_Recording) Profiler_End();
    return resultSlot;
}

// Makes the frame of a call of script code `callee` (of cc) with argc
// arguments lying top first at sp, the caller resuming at pc: the arguments
// stay where they are as the last slots of the frame's arguments block, the
// caller's state goes into the frame and the run's state becomes the
// callee's. Returns the frame's address (the new top). The state's pc is
// set to 0 where the loop reads it back (SET_PC).
template <bool SET_PC = true>
[[gnu::always_inline]] inline uint8_t* EnterFrame(VMState* st, uint8_t* sp, int argc, int32_t pc, CCode* cc,
                                                  VMBuffer* callee, const void* resume, bool ownLocals = true,
                                                  bool plain = false)
{
    uint8_t* frameAddress = sp + 16 * argc - (int)sizeof(VMFrame);
    VMFrame* f = reinterpret_cast<VMFrame*>(frameAddress);
    f->arguments.count = argc;
    f->arguments.base = kMaxScriptArguments - argc;
    f->arguments.made = 0;
    f->arguments.plain = plain;
    VM_Arguments = &f->arguments;
    VM_ArgumentZero = reinterpret_cast<SValue*>(sp); // the last pushed is argument0
    VM_ArgumentsInPlace = argc;
    f->pc = pc;
    f->resume = resume;
    CopyCallerBlock(&f->locals, &st->locals);
    if (SET_PC) st->pc = 0;
    st->codeBuffer = callee;
    st->script = cc;
    st->framePointer = frameAddress;
    st->locals = ownLocals ? NextLocals() : g_NoLocals;
    ++st->callDepth;
    return frameAddress;
}

// Turns the item of type t at p into a whole value record in out (numbers and
// booleans as reals, a text moved into a string record), as the caller of a
// script expects its result.
void ItemToRecord(uint8_t* p, int t, SValue* out)
{
    SValue v{};
    switch (t)
    {
        case eVMT_Double:
            v.val = VM_F64(p);
            break;
        case eVMT_Float:
            v.val = VM_F32(p);
            break;
        case eVMT_Int:
            v.val = VM_I32(p);
            break;
        case eVMT_Bool:
            v.val = VM_I32(p) != 0 ? 1.0 : 0.0;
            break;
        case eVMT_Long:
            v.val = (double)VM_I64(p);
            break;
        case eVMT_String:
            v.kind = VALUE_STRING;
            v.str = VM_Str(p);
            break;
        case eVMT_Variable:
            VM_MoveRecord(&v, p);
            break;
        default:
            break;
    }
    *out = v;
}

// Reads a number operand for the fast paths: 2 for a real (a .d item or a
// real record), 1 for a .i item, 0 for anything else (the full path decides).
inline int FastNumber(uint8_t* p, int t, double* d)
{
    if (t == eVMT_Variable)
    {
        const SValue* v = VM_Rec(p);
        if ((v->kind & VALUE_KIND_MASK) != VALUE_REAL) return 0;
        *d = v->val;
        return 2;
    }
    if (t == eVMT_Double)
    {
        *d = VM_F64(p);
        return 2;
    }
    if (t == eVMT_Int)
    {
        *d = VM_I32(p);
        return 1;
    }
    return 0;
}

// The real operands of a binary instruction where a value record takes part
// (v.v, v.i, i.v, v.d, d.v) and every record holds a real: *a is the left
// operand, *b the right, *bytes the stack bytes both items fill. False for
// any other pair (the full path decides).
[[gnu::always_inline]] inline bool RecordRealPair(uint32_t w, uint8_t* sp, double* a, double* b, int* bytes)
{
    switch (VM_WordTypes(w))
    {
        case (eVMT_Variable << 4) | eVMT_Variable:
        {
            const SValue* r = VM_Rec(sp);
            const SValue* l = VM_Rec(sp + 16);
            if (((r->kind | l->kind) & VALUE_KIND_MASK) != VALUE_REAL) return false;
            *a = l->val;
            *b = r->val;
            *bytes = 32;
            return true;
        }
        case (eVMT_Variable << 4) | eVMT_Int:
        {
            const SValue* l = VM_Rec(sp + 8);
            if ((l->kind & VALUE_KIND_MASK) != VALUE_REAL) return false;
            *a = l->val;
            *b = VM_I32(sp);
            *bytes = 24;
            return true;
        }
        case (eVMT_Int << 4) | eVMT_Variable:
        {
            const SValue* r = VM_Rec(sp);
            if ((r->kind & VALUE_KIND_MASK) != VALUE_REAL) return false;
            *a = VM_I32(sp + 16);
            *b = r->val;
            *bytes = 24;
            return true;
        }
        case (eVMT_Variable << 4) | eVMT_Double:
        {
            const SValue* l = VM_Rec(sp + 8);
            if ((l->kind & VALUE_KIND_MASK) != VALUE_REAL) return false;
            *a = l->val;
            *b = VM_F64(sp);
            *bytes = 24;
            return true;
        }
        case (eVMT_Double << 4) | eVMT_Variable:
        {
            const SValue* r = VM_Rec(sp);
            if ((r->kind & VALUE_KIND_MASK) != VALUE_REAL) return false;
            *a = VM_F64(sp + 16);
            *b = r->val;
            *bytes = 24;
            return true;
        }
        default:
            return false;
    }
}

// fmod past 32 bits: two whole numbers below 2^53 take the 64-bit integer
// remainder, anything else fmod itself. Out of line: the loop keeps only the
// 32-bit way (RealMod) inline.
[[gnu::noinline]] double RealModWide(double a, double b)
{
    constexpr double kExact = 9007199254740992.0; // 2^53
    if (a >= -kExact && a <= kExact && b >= -kExact && b <= kExact)
    {
        const int64_t ia = (int64_t)a, ib = (int64_t)b;
        if ((double)ia == a && (double)ib == b)
        {
            const int64_t r = ia % ib;
            return r != 0 ? (double)r : std::copysign(0.0, a);
        }
    }
    return std::fmod(a, b);
}

// fmod for the fast path: two whole numbers take the integer remainder, which
// is exactly what fmod gives them (a zero keeps the sign of the dividend).
// Below 2^31 a 32-bit division, inline in every step that takes a remainder
// (the usual `i mod n`); the rest out of line. b is not zero.
[[gnu::always_inline]] inline double RealMod(double a, double b)
{
    // b is whole and at least 1e-10 away from 0, so not 0; a above -2^31, so
    // no overflow of INT32_MIN % -1.
    constexpr double kInt32 = 2147483648.0;
    if (a > -kInt32 && a < kInt32 && b > -kInt32 && b < kInt32)
    {
        const int32_t ia = (int32_t)a, ib = (int32_t)b;
        if ((double)ia == a && (double)ib == b) [[likely]]
        {
            const int32_t r = ia % ib;
            return r != 0 ? (double)r : std::copysign(0.0, a);
        }
    }
    return RealModWide(a, b);
}

// A binary operation on reals (add, sub, mul, div, mod) as the fast paths do
// it, whose right operand is not within 1e-10 of zero for a division or
// remainder (FastDivisor): the full path reports that error.
[[gnu::always_inline]] inline double KnownArith(uint8_t op, double a, double b)
{
    switch (op)
    {
        case eVM_ADD:
            return a + b;
        case eVM_SUB:
            return a - b;
        case eVM_MUL:
            return a * b;
        case eVM_DIV:
            return a / b;
        default: // eVM_MOD
            return RealMod(a, b);
    }
}
[[gnu::always_inline]] inline bool FastDivisor(uint8_t op, double b)
{
    return (op != eVM_DIV && op != eVM_MOD) || !(std::fabs(b) < 1e-10);
}
// KnownArith where the divisor is not known: false for a division or
// remainder by less than 1e-10.
[[gnu::always_inline]] inline bool RealArith(uint8_t op, double a, double b, double* r)
{
    if (!FastDivisor(op, b)) return false;
    *r = KnownArith(op, a, b);
    return true;
}

// The remainder of r by a whole constant d (the same as k) of a chain
// (eVMXC_ModWhole), as RealMod gives it. One truncation tells a whole r
// below 2^31: out of range and NaN give INT32_MIN, which converts back to r
// only when r is -2^31 itself, whose remainder by d (never -1) is exact. A
// nonzero remainder has r's sign already and a zero one takes it (-0 for a
// negative r): r's sign bit or'ed into the remainder gives both.
[[gnu::always_inline]] inline double ChainModWhole(double r, int32_t d, double k)
{
    const int32_t ia = _mm_cvttsd_si32(_mm_set_sd(r));
    if ((double)ia == r) [[likely]]
    {
        const __m128d sign = _mm_and_pd(_mm_set_sd(r), _mm_set_sd(-0.0));
        return _mm_cvtsd_f64(_mm_or_pd(_mm_set_sd((double)(ia % d)), sign));
    }
    return RealModWide(r, k);
}

// The constant operations that follow a local's read in a chain sequence:
// the units from u on (the entry's plan, the last one marked kVMXChainLast),
// applied to r. The translation checked every divisor (at least 1e-10 away
// from zero), so each is the fast path's operation.
//
// A unit's operation is the index of its label in a table: the jump to it
// is one load and one indirect jump, with no count, bound test or end mark
// (the translation writes only the table's values, and the last unit's
// label returns; the table has an entry for each of the byte's low four
// bits, the ones no operation uses ending the chain). Inline in every step,
// so each step that takes a chain has one jump of its own, and the value
// stays in a register throughout.
// Neither a switch nor a computed goto does as well: GCC keeps the bound
// test of a switch inlined more than once in a function (their unreachable
// defaults merge), and takes a computed goto as able to reach every label
// whose address the run loop takes, so the value, live at those labels,
// would be kept in memory across the whole loop. The jump is an asm goto,
// which reaches only the labels it names (notrack, as a switch's jump, since
// the labels carry no mark of an indirect jump's target).
[[gnu::always_inline]] inline double RunChain(const VMXUnit* u, double r)
{
    static_assert(eVMXC_Add == 1 && eVMXC_Sub == 2 && eVMXC_Mul == 3 && eVMXC_Div == 4 &&
                      eVMXC_ModWhole == 5 && eVMXC_Mod == 6 && kVMXChainLast == 8,
                  "the table lists the labels in the operations' order");
    for (;; ++u)
    {
        asm goto("movzbl %0, %%eax\n\t"
                 "lea 1f(%%rip), %%rdx\n\t"
                 "notrack jmp *(%%rdx,%%rax,8)\n\t"
                 ".pushsection .data.rel.ro.local,\"aw\"\n\t"
                 ".balign 8\n"
                 "1:\t.quad %l[end], %l[add], %l[sub], %l[mul], %l[div], %l[modWhole], %l[mod], %l[end]\n\t"
                 ".quad %l[end], %l[addLast], %l[subLast], %l[mulLast], %l[divLast], %l[modWholeLast], "
                 "%l[modLast], %l[end]\n\t"
                 ".popsection"
                 :
                 : "m"(u->operand.op)
                 : "rax", "rdx"
                 : end, add, sub, mul, div, modWhole, mod, addLast, subLast, mulLast, divLast, modWholeLast,
                   modLast);
#define X_CHAIN_CASE(LABEL_, VALUE_)                                                                         \
    LABEL_:                                                                                                  \
    r = VALUE_;                                                                                              \
    continue;                                                                                                \
    LABEL_##Last:                                                                                            \
    return VALUE_;
        X_CHAIN_CASE(add, r + u->operand.k)
        X_CHAIN_CASE(sub, r - u->operand.k)
        X_CHAIN_CASE(mul, r * u->operand.k)
        X_CHAIN_CASE(div, r / u->operand.k)
        X_CHAIN_CASE(modWhole, ChainModWhole(r, u->operand.id, u->operand.k))
        X_CHAIN_CASE(mod, RealMod(r, u->operand.k))
#undef X_CHAIN_CASE
    end:
        return r;
    }
}

// A real read by a step, or none (ok false: the value is no real, or the
// operation would fail).
struct RealRead
{
    double v;
    bool ok;
};

// An operation on reals as RealArith does it.
[[gnu::always_inline]] inline RealRead ArithRead(uint8_t op, double a, double b)
{
    if (!FastDivisor(op, b)) return {0, false};
    return {KnownArith(op, a, b), true};
}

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
[[gnu::always_inline]] inline RealRead OperandReal(const VMXOperand& o, CVariableList* locals,
                                                   const VMArguments* arguments)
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
            const SValue* slot = o.id < VM_ArgumentsInPlace ? VM_ArgumentZero + o.id : arguments->Read(o.id);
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

// ---- variables ----

bool ReadVariable(VMState* st, int sel, int id, int32_t index, SValue* v)
{
    ArrayIndexFailure.failed = false;
    switch (sel)
    {
        case eVMSel_Self:
        case eVMSel_Other:
        {
            CInstance* inst = sel == eVMSel_Self ? st->self : st->other;
            if (inst == nullptr && id >= VARIABLE_USER_BASE) return false;
            return Variable_GetValue_Direct(inst, id, index, v);
        }
        case eVMSel_All:
            return Variable_GetValue_Owner(sel, id, index, v);
        case eVMSel_Noone:
            return true;
        case eVMSel_Global:
            return Variable_Global_Get(id, index, v);
        case eVMSel_Unspecified:
            if (Variable_Global_IsDeclared(id)) return Variable_Global_Get(id, index, v);
            if (st->self == nullptr && id >= VARIABLE_USER_BASE) return false;
            return Variable_GetValue_Direct(st->self, id, index, v);
        case eVMSel_Local:
            return st->locals->GetValue(id, index, v);
        case eVMSel_LocalOrSelf:
            if (st->locals != nullptr && st->locals->GetValue(id, index, v)) return true;
            if (st->self == nullptr) return false;
            *v = SValue{};
            return Variable_GetValue_Direct(st->self, id, index, v);
        default:
            if (sel >= 0) return Variable_GetValue_Owner(sel, id, index, v);
            return false;
    }
}

// Returns 1 written, 0 failed, -1 invalid selector.
int WriteVariable(VMState* st, int sel, int id, int32_t index, SValue* v)
{
    switch (sel)
    {
        case eVMSel_Self:
        case eVMSel_Other:
        {
            CInstance* inst = sel == eVMSel_Self ? st->self : st->other;
            if (inst == nullptr && id >= VARIABLE_USER_BASE) return 0;
            return Variable_SetValue_Direct(inst, id, index, v) ? 1 : 0;
        }
        case eVMSel_Global:
            Variable_Global_Set(id, index, v);
            return 1;
        case eVMSel_Unspecified:
            if (Variable_Global_IsDeclared(id))
            {
                Variable_Global_Set(id, index, v);
                return 1;
            }
            if (st->self == nullptr && id >= VARIABLE_USER_BASE) return 0;
            return Variable_SetValue_Direct(st->self, id, index, v) ? 1 : 0;
        case eVMSel_Local:
            return st->locals->SetValue(id, index, v) ? 1 : 0;
        case eVMSel_LocalOrSelf:
            if (st->locals != nullptr && st->locals->Contains(id))
                return st->locals->SetValue(id, index, v) ? 1 : 0;
            if (st->self != nullptr) return Variable_SetValue_Direct(st->self, id, index, v) ? 1 : 0;
            return 1;
        default:
            if (sel >= 0) return Variable_SetValue_Owner(sel, id, index, v) ? 1 : 0;
            return -1;
    }
}

void ReadFailed(VMState* st, int sel, int id, int32_t index)
{
    if (ArrayIndexFailure.failed)
        VM_ErrorAt(st, "Push :: Execution Error - Variable Index [%d,%d] out of range [%d,%d] - %d.%s(%d,%d)",
                   ArrayIndexFailure.row, ArrayIndexFailure.column, ArrayIndexFailure.rowCount,
                   ArrayIndexFailure.rowLength, sel, Variable_Name(id), id, index);
    else
        VM_ErrorAt(st, "Push :: Execution Error - Variable Get %d.%s(%d, %d)", sel, Variable_Name(id), id,
                   index);
}

// ---- the debugger's checks before an instruction ----

// Returns true when the instruction must be replaced by a debugger stop.
bool DebugCheck(VMState* st)
{
    if (Debug_ServerInstance != nullptr && ++g_InstructionCounter > 20000)
    {
        g_InstructionCounter = 0;
        if (Time_NowMicros() - Debug_LastTickTime > 500000) Debugger_Tick();
    }
    if (const VMCodeNames here = VM_Names(st); VM_StepMode >= 0 && here.text != nullptr)
    {
        const LineTableEntry* e = LineTable_Find(here.lineTable, st->pc);
        int line = Code_GetLineNumber(e, here.text, nullptr);
        if (here.text != VM_StepText || line != VM_StepLine)
        {
            if (VM_StepMode == 0)
                VM_BreakFlag = true;
            else if (VM_StepMode == 1 && st->callDepth <= VM_StepDepth)
                VM_BreakFlag = true;
            else if (VM_StepMode == 2 && st->callDepth <= VM_StepDepth && here.text != VM_StepText)
                VM_BreakFlag = true;
        }
    }
    if (VM_BreakFlag)
    {
        VM_BreakFlag = false;
        VM_StepMode = -1;
        return true;
    }
    return false;
}

// Grows the stack block of this level: a block twice as large (so a deep
// recursion costs a logarithmic number of copies), the old contents copied to
// its upper part, every pointer into the stack moved with it. Frames hold
// distances from the block's end and need no change. False at the limit.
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
    // Every frame keeps its caller's frame pointer, which moves too.
    uint8_t* fp = st->framePointer;
    for (int depth = st->callDepth; depth > 0; --depth)
    {
        VMFrame* f = reinterpret_cast<VMFrame*>(fp);
        f->framePointer += delta;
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

void Run(VMState* st, SValue* result, int level)
{
    static void* s_table[256];
    static void* s_xtable[eVMX_Count];
    static void* s_xsub[eVMX_Count][8]; // per operation, for the arithmetic and comparison sequences
    static void* s_xreal[kVMRealFormSteps + 1][3]; // real-form calls per argument count and add after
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

    st->arguments = VM_Arguments;
    uint8_t* sp = st->stackPointer;
    uint8_t* endMark = st->framePointer; // the initial top of the stack
    int32_t pc = st->pc;
    bool deliver = true;   // the value left on top becomes the result
    bool returned = false; // a ret at depth 0 put the result on top
    // How the run ended at depth 0: the instruction (its offset, the items it
    // took) whose stack map tells what lies below the result.
    int32_t endAt = -1;
    int endGone = 0;
    // Where a failing instruction stood: the stack map's entry, the items no
    // longer counted from the top, and whether those still lie there.
    int32_t failAt = -1;
    int failGone = 0;
    bool failPresent = true;
    bool replant = false; // breakpoints go back in after the stopped instruction
    uint8_t* stackLimit = st->stackBase + kVMStackHeadroom; // below it the stack grows
    uint32_t w = 0;
    const VMXEntry* xt = nullptr; // the running code's translation
    const VMXEntry* xe = nullptr; // the entry being run
    double xr = 0;                // a script's result on its way to the caller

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
// A branch word's target: its own offset plus 4 x its word offset.
#define VM_TARGET() (pc - 4 + 4 * VM_WordBranch(w))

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
                if (st->locals->GetValue(id, index, v)) VM_NEXT;
            }
            else
            {
                VM_SYNC();
                bool ok = ReadVariable(st, sel, id, index, v);
                VM_CurrentState = st;
                VM_RECHECK();
                if (ok) VM_NEXT;
            }
            VM_SYNC();
            ReadFailed(st, sel, id, index);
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
        // A quit seen here ends this run and, through the request, every run after it.
        if (Code_ProcessMessages() != 0) OS_StopRequested = 1;
        VM_CurrentState = st;
        VM_RECHECK();
        if (OS_StopRequested || (VM_BranchHook != nullptr && VM_BranchHook()))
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
    if ((++g_BranchCounter & 4095u) == 0)
    {
        VM_SYNC();
        // A quit seen here ends this run and, through the request, every run after it.
        if (Code_ProcessMessages() != 0) OS_StopRequested = 1;
        VM_CurrentState = st;
        VM_RECHECK();
        if (OS_StopRequested || (VM_BranchHook != nullptr && VM_BranchHook()))
        {
            VM_FAILED_AT(pc - 4, 0, true);
            goto failed;
        }
    }
    bool truth = VM_I32(sp) != 0;
    sp += 8;
    if (truth == ((w >> 24) == eVM_BT)) pc = VM_TARGET();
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
    bool jump = false;
    sp = VM_PopEnvironment(st, sp, VM_WordTypes(w) == kPopEnvBreakOut, &jump);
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
        const RealRead r = OperandReal(o->operand, st->locals, VM_Arguments);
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
    // as VM_PopEnvironment moves on. Every other block takes op_popenv.
    if (VM_Word(sp) == -1)
    {
        const intptr_t* cursor = reinterpret_cast<const intptr_t*>(VM_Word(sp + 8)) - 1;
        if (*cursor != 0)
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
    if (!OperandChain<true>(xe, VM_ArgumentZero, VM_ArgumentsInPlace, &xr)) [[unlikely]]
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

op_invalid:
    VM_FAIL_AT(pc - 4, 0, "Execution Engine - invalid instruction 0x%08x", w);

failed:
    // An error or a stack overflow ended the run in the middle.
    UnwindFrames(st, sp, endMark, failAt, failGone, failPresent);
    sp = endMark;
    st->pc = st->codeBuffer->m_size;
    goto finish;

done:
    VM_SYNC();
    if (sp < endMark) DeliverResult(st, sp, endMark, result, deliver, returned, endAt, endGone);
finish:
    if (replant) VM_PlantBreakpoints();
    VM_SetArguments(st->arguments);
    st->stackPointer = sp;
    if (st->walk != nullptr && WalkOn(st))
    {
        // The next run of the walk, from the start as Run starts one. The
        // translation stays: the code is the same and no debugger check is on.
        sp = st->stackPointer;
        endMark = st->framePointer;
        pc = 0;
        deliver = true;
        returned = false;
        endAt = -1;
        endGone = 0;
        failAt = -1;
        failGone = 0;
        failPresent = true;
        replant = false;
        stackLimit = st->stackBase + kVMStackHeadroom;
        if (xt == nullptr || !VM_TranslatedRuns) VM_TRANSLATED();
        // The code is not empty (the series is open) and the stack is fresh.
        if (xt == nullptr) goto dispatch;
        xe = xt;
        w = xe->word;
        pc = 4;
        goto * xe->label;
    }
#undef VM_SYNC
#undef VM_RELOAD
#undef VM_NEXT
#undef VM_CHECK
#undef VM_FAIL_AT
#undef VM_FAILED_AT
#undef VM_TARGET
#undef VM_REAL_ARITH
#undef VM_TRANSLATED
#undef VM_RECHECK
#undef VM_XGENERIC
#undef VM_XNEXT
#undef VM_ENTRY
#undef VM_XNEXT_PUSHED
#undef VM_XSKIP
#undef VM_XSKIP_NEXT
#undef VM_XSKIP_NEXT_PUSHED
#undef VM_XBRANCH_READY
}

// Claims the stack block of run level `level` (made on first use) and sets
// every field of a run's state but self, other and locals.
void ReadyRun(VMState* st, int level, VMBuffer* code, VMBuffer* lineTable, const char* text, const char* name)
{
    if (level >= g_StackLevels)
    {
        MemoryManager::SetLengthT(g_Stacks, sizeof(StackBlock) * (size_t)(level + 1), __FILE__, __LINE__);
        g_Stacks[level] = StackBlock{nullptr, 0};
        g_StackLevels = level + 1;
    }
    if (g_Stacks[level].data == nullptr)
    {
        g_Stacks[level].data = static_cast<uint8_t*>(ZK_ALLOC(kVMStackBlock));
        g_Stacks[level].size = kVMStackBlock;
    }
    st->stackBase = g_Stacks[level].data;
    st->stackSize = g_Stacks[level].size;
    st->framePointer = st->stackBase + st->stackSize - 16;
    std::memset(st->framePointer, 0, 16);
    st->stackPointer = st->framePointer;
    st->codeBuffer = code;
    st->script = nullptr;
    st->runLineTable = lineTable;
    st->runText = text;
    st->runName = name;
    st->operandSize = 0;
    st->pc = 0;
    st->callDepth = 0;
    st->walk = nullptr;
}
} // namespace

void VM_Run(VMState* state, SValue* result)
{
    Run(state, result, g_RunDepth > 0 ? g_RunDepth - 1 : 0);
}

void VM_Execute(const char* name, CInstance* self, CInstance* other, VMBuffer* code, SValue* result,
                VMBuffer* lineTable, const char* text)
{
    if (VM_TraceCalls) DebugConsole->Output("script = %s\n", name != nullptr ? name : "");
    if (code == nullptr || code->m_data == nullptr || code->m_size <= 0) return;
    const int level = g_RunDepth;
    if (level >= kVMMaxRunDepth) [[unlikely]]
    {
        VMState outer{};
        outer.runName = name;
        StackOverflow(&outer);
        return;
    }
    ++g_RunDepth;
    // Every field is set here (an event pass starts thousands of runs).
    VMState st;
    ReadyRun(&st, level, code, lineTable, text, name);
    st.self = self;
    st.other = other;
    const VMKeepCurrentRun outer;
    VM_CurrentState = &st;
    st.locals = NextLocals();
    VM_DebugChecks = DebugChecksNeeded();
    Run(&st, result, level);
    static_cast<VMLocals*>(st.locals)->Release();
    if (g_LocalsDepth > 0) --g_LocalsDepth;
    --g_RunDepth;
}

bool VM_OpenSeries(VMSeries* series, const char* name, VMBuffer* code, VMBuffer* lineTable, const char* text,
                   int profileId)
{
    series->level = -1;
    if (code == nullptr || code->m_data == nullptr || code->m_size <= 0) return false;
    const int level = g_RunDepth;
    // At the run-depth limit each run reports the overflow itself (VM_Execute).
    if (level >= kVMMaxRunDepth) return false;
    ++g_RunDepth;
    VMState& st = series->state;
    ReadyRun(&st, level, code, lineTable, text, name);
    st.self = nullptr;
    st.other = nullptr;
    st.locals = NextLocals();
    series->level = level;
    series->profileId = profileId;
    return true;
}

void VM_RunSeries(VMSeries* series, CInstance* self, CInstance* other)
{
    VMState& st = series->state;
    Code_ErrorFlag = false;
    if (VM_TraceCalls) DebugConsole->Output("script = %s\n", st.runName != nullptr ? st.runName : "");
    // A run ends at depth 0 with its frames left and its own code and locals
    // back in place. The frame pointer stays 16 bytes below the top of the
    // block, which nothing writes at depth 0 (a grown block keeps its contents
    // at its top).
    st.self = self;
    st.other = other;
    st.pc = 0;
    st.stackPointer = st.framePointer;
    const VMKeepCurrentRun outer;
    VM_CurrentState = &st;
    VM_DebugChecks = DebugChecksNeeded();
    if (Profiler_Recording) [[unlikely]]
    {
        Profiler_Begin(1, series->profileId);
        Run(&st, nullptr, series->level);
        Profiler_End();
    }
    else
        Run(&st, nullptr, series->level);
    static_cast<VMLocals*>(st.locals)->Release();
}

void VM_WalkSeries(VMSeries* series, CInstance* self, CInstance* other, VMSeriesWalk* walk)
{
    // The profiler's record wraps one run: while it records, the run goes alone.
    series->state.walk = Profiler_Recording ? nullptr : walk;
    VM_RunSeries(series, self, other);
    series->state.walk = nullptr;
}

void VM_CloseSeries(VMSeries* series)
{
    if (series->level < 0) return;
    static_cast<VMLocals*>(series->state.locals)->Release();
    if (g_LocalsDepth > 0) --g_LocalsDepth;
    --g_RunDepth;
    series->level = -1;
}

void ArgumentSlots_Free()
{
    for (SValue& v : ArgumentSlots)
    {
        Value_Free(&v);
        v = SValue{};
    }
    ArgumentCount = 0;
    VM_SetArguments(&VM_RootArguments);
}

void VM_FreeStacks()
{
    VM_FreeWithLists();
    for (int i = 0; i < g_StackLevels; ++i)
        ZK_FREE(g_Stacks[i].data);
    ZK_FREE(g_Stacks);
    g_Stacks = nullptr;
    g_StackLevels = 0;
    for (int i = 0; i < g_LocalsCapacity; ++i)
        delete g_LocalsPool[i];
    delete g_NoLocals;
    g_NoLocals = nullptr;
    VM_NewCodeGeneration(); // the calls resolved before may name g_NoLocals
    ZK_FREE(g_LocalsPool);
    g_LocalsPool = nullptr;
    g_LocalsCapacity = 0;
    g_LocalsDepth = 0;
}
