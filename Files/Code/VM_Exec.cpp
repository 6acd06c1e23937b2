// The bytecode run loop. One function holds the whole dispatch: the program
// counter and the stack pointer in locals, one jump through a table
// indexed by the whole opcode byte per instruction, and every debugger check
// behind a single flag. Nothing is allocated per instruction except the texts
// that string instructions make.
//
// One translation unit in pieces (VM_Exec_*.inl), each included once where it
// stands below: the helpers by concern at file scope, then Run's label tables,
// step macros and step families inside Run, in the order the compiler must
// see them. The helpers stay in this unit because the loop's code depends on
// seeing their bodies (inlining, and the registers a call is known to leave
// alone); the steps' order is their place in the machine code, which moves the
// timings (VM_Translate.md says which orders are load-bearing).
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
#include "Platform/Platform_StopWatch.h"
#include "Platform/Platform_Time.h"
#include "Script/Script_Main.h"
#include "Variable/Variable_Builtin.h"
#include "Variable/Variable_List.h"
#include "Variable/Variable_Names.h"

#include <algorithm>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

// A kind shifted left by 8 is 0 for a real alone, whatever its flags (a built-in call's one-word test).
static_assert(VALUE_REAL == 0 && VALUE_KIND_MASK == 0x00FFFFFFu);

VMState* VM_CurrentState = nullptr;
VMArguments VM_RootArguments{};
const SValue VMArguments::kUnset{};
alignas(16) VMArgumentView VM_ArgumentView{VM_RootArguments.slots, 16, 0};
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
int VM_TreeRunDepth = 0;
SBreakpoint VM_Breakpoints[256];
bool (*VM_BranchHook)() = nullptr;
const char* (*VM_DebugString)(int index) = nullptr;
bool (*VM_ExtensionCall)(int number, int argc, SValue* args, SValue* result) = nullptr;

namespace
{
int g_InstructionCounter = 0;
uint32_t g_BranchCounter = 0;
// The runs' stop came from a cut frame, not from an error (see
// VM_StoppedByRequest).
bool g_StopByRequest = false;
// A stop request was taken (VM_StopTaken): the frame loop ends after this
// frame, which runs on as it would without one. While stops are held
// (g_HoldDepth above 0: the end events) a request is kept in g_HeldRequest
// and taken when the hold ends.
bool g_StopTaken = false;
int g_HoldDepth = 0;
bool g_HeldRequest = false;
// When the grace of the code running ends (steady clock, microseconds); the
// frame was cut (until the end events); the runner has said so.
int64_t g_GraceEnd = 0;
// Past this time (kStopFrameLimitMillis after the stop) no code of the frame
// gets a grace of its own any more: a frame of many endless loops still ends.
int64_t g_GraceLimit = 0;
bool g_FrameCut = false;
bool g_CutSaid = false;

int64_t SteadyMicros()
{
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

inline void SetCutDue(bool due)
{
    VM_CallGate.hooks.stops = (uint8_t)((VM_CallGate.hooks.stops & ~kCutDue) | (due ? kCutDue : 0));
}

void TakeStop()
{
    if (g_StopTaken) return;
    g_StopTaken = true;
    const int64_t now = SteadyMicros();
    g_GraceEnd = now + int64_t(kStopGraceMillis) * 1000;
    g_GraceLimit = now + int64_t(kStopFrameLimitMillis) * 1000;
}

// The next counted branch (or loop turn of the tree) looks at the stops.
inline void LookAtNextBranch()
{
    g_BranchCounter |= 4095u;
}

void StopRunsByRequest()
{
    if (VM_RunsStopping()) return; // an error's stop stays one
    VM_StopRuns();
    g_StopByRequest = true;
}

// Whether the frame a stop came in has run past its grace: from then on its
// next loop turn cuts it.
bool GraceOver()
{
    if ((VM_CallGate.hooks.stops & kCutDue) != 0) return true;
    if (!VM_StopTaken() || SteadyMicros() < g_GraceEnd) return false;
    SetCutDue(true);
    return true;
}

// The runs under way end; what the frame has left runs as it would, with a
// grace of its own, up to the frame's limit.
void CutFrame()
{
    g_FrameCut = true;
    SetCutDue(false);
    StopRunsByRequest();
    g_GraceEnd = std::min(SteadyMicros() + int64_t(kStopGraceMillis) * 1000, g_GraceLimit);
    if (!g_CutSaid) OS_SayFrameCut(kStopGraceMillis);
    g_CutSaid = true;
}

void Hold(bool keep)
{
    if (g_HoldDepth++ == 0) g_HeldRequest = keep && (g_StopTaken || OS_StopRequested != 0);
    g_StopTaken = false;
    g_FrameCut = false;
    SetCutDue(false);
}

void Release()
{
    if (g_HoldDepth == 0 || --g_HoldDepth > 0) return;
    if (g_HeldRequest) TakeStop();
    g_HeldRequest = false;
}

// The look of every 4096th branch: the messages are pumped; true when the
// loop is to end there: the runs were stopped, or the branch hook says so.
// A stop request seen there is taken: the frame runs on. Once the frame has
// run past its grace after the stop, it is cut at its next loop turn (turn:
// the branch goes back; every branch looks until one does): every active run
// ends, and the rest of the frame starts no code.
[[gnu::noinline]] bool BranchPoll(bool turn)
{
    if ((VM_CallGate.hooks.stops & kCutDue) != 0 && !VM_RunsStopping())
    {
        if (!turn)
        {
            LookAtNextBranch();
            return false;
        }
        CutFrame();
        return true;
    }
    const bool quit = Code_ProcessMessages() != 0;
    if (quit) VM_TakeStopRequest();
    if (g_HoldDepth == 0 && GraceOver() && !VM_RunsStopping())
    {
        if (!turn)
        {
            LookAtNextBranch();
            return false;
        }
        CutFrame();
    }
    return VM_RunsStopping() || (VM_BranchHook != nullptr && VM_BranchHook());
}

// The test every run's start makes: the game was halted.
inline bool RunRefused()
{
    return Error_GameHalted;
}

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

void VM_StopRuns()
{
    VM_CallGate.hooks.stops |= kStopRuns;
    g_StopByRequest = false;
}

void VM_ClearStop()
{
    VM_CallGate.hooks.stops &= (uint8_t)~kStopRuns;
    g_StopByRequest = false;
}

bool VM_StopTaken()
{
    if (g_HoldDepth > 0) return false;
    if (OS_StopRequested != 0) TakeStop();
    return g_StopTaken;
}

void VM_TakeStopRequest()
{
    if (g_HoldDepth > 0)
        g_HeldRequest = true;
    else
        TakeStop();
    OS_WatchStop();
}

bool VM_FrameCut()
{
    return g_FrameCut;
}

void VM_RenewStopGrace()
{
    if (g_HoldDepth > 0 || !VM_StopTaken()) return;
    g_GraceEnd = SteadyMicros() + int64_t(kStopGraceMillis) * 1000;
    g_GraceLimit = std::max(g_GraceLimit, g_GraceEnd);
    SetCutDue(false);
}

void VM_EndStopGrace()
{
    if (g_HoldDepth > 0 || !VM_StopTaken()) return;
    g_GraceEnd = 0;
    SetCutDue(true);
    LookAtNextBranch();
}

bool VM_StopAtWait()
{
    if (!VM_StopTaken()) return false;
    // The next loop turn cuts a frame past its grace, however few branches
    // its waits leave between the polls.
    if (GraceOver()) LookAtNextBranch();
    return true;
}

bool VM_StopPending()
{
    if (g_HoldDepth > 0) return g_HeldRequest || OS_StopRequested != 0;
    return VM_StopTaken();
}

void VM_HoldStopRequests(bool hold)
{
    if (hold)
        Hold(false);
    else
        Release();
}

bool VM_RunsRefused()
{
    return RunRefused();
}

bool VM_StoppedByRequest()
{
    return VM_RunsStopping() && g_StopByRequest;
}

VMLoopTurn VM_LoopTurn()
{
    if ((++g_BranchCounter & 4095u) == 0 && BranchPoll(true)) [[unlikely]]
        return VM_RunsStopping() && !g_StopByRequest ? VMLoopTurn::Stopped : VMLoopTurn::Ended;
    if (!VM_RunsStopping()) [[likely]]
        return VMLoopTurn::Go;
    return g_StopByRequest ? VMLoopTurn::Ended : VMLoopTurn::Stopped;
}

void VM_HaltGame()
{
    Error_GameHalted = true;
    VM_StopRuns();
}

int VM_RunDepth()
{
    return g_RunDepth;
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
    // The runner's sink shows the report and ends the game; where the sink
    // returns this run ends, and the run loop unwinds its frames.
    Error_Abort(text, ErrorAbort::Run);
    if (state != nullptr) state->pc = state->codeBuffer->m_size;
}

namespace
{
#include "Code/VM_Exec_Frames.inl"
#include "Code/VM_Exec_Arith.inl"
#include "Code/VM_Exec_Operands.inl"
#include "Code/VM_Exec_Variables.inl"
#include "Code/VM_Exec_Unwind.inl"

void Run(VMState* st, SValue* result, int level)
{
    static void* s_table[256];
    static void* s_xtable[eVMX_Count];
    static void* s_xsub[eVMX_Count][8]; // per operation, for the arithmetic and comparison sequences
    static void* s_xreal[kVMRealFormSteps + 1][3]; // real-form calls per argument count and add after
#include "Code/VM_Exec_Labels.inl"

    st->arguments = VM_Arguments();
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
#include "Code/VM_Exec_StepMacros.inl"

    // The steps: the plain tier, then the translated tier's families.
#include "Code/VM_Exec_Plain.inl"
#include "Code/VM_Exec_Values.inl"
#include "Code/VM_Exec_Calls.inl"
#include "Code/VM_Exec_Loops.inl"
#include "Code/VM_Exec_RealTail.inl"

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
#undef VM_STOPPED_IN_CALL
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
    if (RunRefused()) [[unlikely]]
        return; // an error ended the game, or a stop: none of its code runs any more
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
    if (level == 0) VM_ClearStop(); // a stop asked for outside any run stops nothing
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
    if (level == 0) VM_ClearStop(); // the stopped runs have all ended
}

bool VM_OpenSeries(VMSeries* series, const char* name, VMBuffer* code, VMBuffer* lineTable, const char* text,
                   int profileId)
{
    series->level = -1;
    if (RunRefused() || code == nullptr || code->m_data == nullptr || code->m_size <= 0) return false;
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
    if (RunRefused()) [[unlikely]]
        return; // opened before an error or a stop ended the game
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
    if (series->level == 0) VM_ClearStop(); // a stop asked for outside any run stops nothing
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
    if (series->level == 0) VM_ClearStop(); // the stopped runs have all ended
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
