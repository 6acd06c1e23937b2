// The bytecode VM: one run per piece of code, script calls inside the run on
// the same stack, the argument slots, the locals pool and fatal VM errors.
#pragma once
#include "Code/Code_Value.h"
#include <cstddef>
#include <cstdint>
#include <cstring>

class CCode;
class CInstance;
class CVariableList;
class VMBuffer;
struct SFunctionEntry;

// The state of one run. Pointer fields are pointer-sized; the stack pointer
// lives in the run loop and is stored here only while the error report or the
// debugger may look (it is valid whenever the loop calls out).
struct VMState
{
    uint8_t* stackBase;    // lowest address of the current stack block
    CVariableList* locals; // locals of the current call depth
    CInstance* self;
    CInstance* other;
    uint8_t* framePointer;    // current script frame, or at depth 0 the initial top
    VMBuffer* codeBuffer;     // the running code's bytecode (its words and size)
    // The running script's code record (its line table, text and name: see
    // VM_Names) in a frame; null at depth 0, where the run's own code runs.
    const CCode* script;
    const char* runName;        // the name of the run's own code
    VMBuffer* runLineTable;     // its line table, or null
    const char* runText;        // its source text, or null
    int32_t stackSize;        // bytes in the current stack block
    int32_t operandSize;      // operand size of the instruction being executed
    int32_t pc;               // byte offset of the next instruction word
    int32_t callDepth;        // script frames on the stack
    uint8_t* stackPointer;    // top item while the loop is calling out
    struct VMArguments* arguments; // the arguments code at depth 0 sees (those current when the run began)
    struct VMSeriesWalk* walk;     // a series walk's source of further runs (VM_WalkSeries), or null
};

// The argument slots a running code sees: argument0 .. argument15, argument[]
// and argument_count. Slot k lives at slots[k + base] while k + base < 16: a
// script call leaves its arguments where the caller pushed them, and they are
// the last `count` slots of its frame (base = 16 - count). The slots from
// count on are the frame's first ones, slots[k - count]; they hold nothing
// until written and read as real 0 till then (`made` of them are written).
// A block outside any frame has base 0 and all 16 slots.
struct VMArguments
{
    int32_t count; // argument_count
    int32_t base;  // 16 - the slots given in place
    int32_t made;  // slots[0 .. made) of those below base hold values
    int32_t plain; // a frame's given slots hold reals only and none was written (nothing to release)
    SValue slots[16];

    // The record of slot k (0 .. 15) to read; an unset one is a real 0 record.
    const SValue* Read(int k) const
    {
        const int p = k + base;
        if (p < 16) [[likely]]
            return &slots[p];
        return p - 16 < made ? &slots[p - 16] : &kUnset;
    }
    // The record of slot k (0 .. 15) to write; an unset one becomes real 0 first.
    SValue* Slot(int k)
    {
        plain = 0; // written: LeaveFrame looks at what the slots hold
        int p = k + base;
        if (p < 16) [[likely]]
            return &slots[p];
        p -= 16;
        for (; made <= p; ++made)
            slots[made] = SValue{};
        return &slots[p];
    }
    static const SValue kUnset;
};

// Where the slots of an arguments block lie that need no look at its base:
// slot k below inPlace is zero[k], and zero + inPlace is the end of the
// block's slots. 16 bytes, moved as one unit.
struct VMArgumentView
{
    SValue* zero;
    int32_t inPlace;
    int32_t unused;
};
static_assert(sizeof(VMArgumentView) == 16);

// A script frame. Its arguments block ends exactly where the caller's items
// end: the call's arguments stay where they were pushed and become the block's
// last slots, and the frame's last 16 bytes receive the result.
//
// The caller's locals .. script lie in the order the state keeps them, so a
// call saves them and a return restores them as one 48-byte block. The
// caller's frame pointer is an address in the run's stack block: a block
// that grows moves every kept one with it (see GrowStack).
struct VMFrame
{
    intptr_t pc;        // caller's pc
    const void* resume; // caller's translated entries (null: it ran from the words)
    // The caller's argument view (VM_ArgumentView), given back as it was by
    // the return: one 16-byte move each way, no look at the caller's block.
    // Its slots are an address in the run's stack block, or a block outside
    // it (depth 0): a block that grows moves the first kind (see GrowStack).
    VMArgumentView callerArguments;
    CVariableList* locals;
    CInstance* self;
    CInstance* other;
    uint8_t* framePointer; // caller's frame pointer (at depth 0 the run's initial top)
    VMBuffer* codeBuffer;  // never null in a frame made by a call
    const CCode* script;   // caller's code record (null: the run's own code)
    VMArguments arguments; // the callee's own
};
static_assert(sizeof(VMFrame) == offsetof(VMFrame, arguments) + sizeof(VMArguments) &&
                  sizeof(VMArguments) == offsetof(VMArguments, slots) + sizeof(SValue) * 16,
              "a frame ends with its argument slots");
static_assert(sizeof(VMFrame) % 8 == 0, "frames keep the stack 8-aligned");
// The block a call saves: the state's fields from locals to script, as the frame keeps them.
inline constexpr size_t kVMCallerBlock = offsetof(VMState, script) + sizeof(void*) - offsetof(VMState, locals);
static_assert(kVMCallerBlock == 48 &&
                  offsetof(VMFrame, self) - offsetof(VMFrame, locals) ==
                      offsetof(VMState, self) - offsetof(VMState, locals) &&
                  offsetof(VMFrame, other) - offsetof(VMFrame, locals) ==
                      offsetof(VMState, other) - offsetof(VMState, locals) &&
                  offsetof(VMFrame, framePointer) - offsetof(VMFrame, locals) ==
                      offsetof(VMState, framePointer) - offsetof(VMState, locals) &&
                  offsetof(VMFrame, codeBuffer) - offsetof(VMFrame, locals) ==
                      offsetof(VMState, codeBuffer) - offsetof(VMState, locals) &&
                  offsetof(VMFrame, script) - offsetof(VMFrame, locals) ==
                      offsetof(VMState, script) - offsetof(VMState, locals),
              "a frame keeps the caller's block in the state's order");

// Where a code stands, for reports and the debugger: its line table (or
// null), source text (or null) and name.
struct VMCodeNames
{
    VMBuffer* lineTable;
    const char* text;
    const char* name;
};
// Of the running code, and of the code that made the call of frame f.
VMCodeNames VM_Names(const VMState* state);
VMCodeNames VM_CallerNames(const VMState* state, const VMFrame* f);

inline constexpr int kVMStackBlock = 16384;
inline constexpr int kVMStackHeadroom = 1024;
// The stack of one run starts at 16384 bytes and doubles when it runs low, up
// to this size. Script calls nest at most kVMMaxCallDepth deep inside one run,
// and runs (code started by a function that code called) kVMMaxRunDepth deep.
// Going past any of these is a stack overflow: the "Stack overflow..."
// message box, then the end of the game.
inline constexpr int kVMStackLimit = 64 * 1024 * 1024;
inline constexpr int kVMMaxCallDepth = 65536;
inline constexpr int kVMMaxRunDepth = 1000;

extern VMState* VM_CurrentState;
// The arguments the running code sees (VM_Arguments()): a script frame's, a
// block of a caller outside the loop (Script_Execute, extension calls) or the
// root block. A run begins with the ones current when it starts, as does the
// code of any event it performs. Kept as the view of the slots that need no
// look at the block: slot k below inPlace is zero[k] (a call's given
// arguments, or all 16 of a block outside any frame). The block's slots end
// where the view's end, so the block itself is known from the view.
extern VMArgumentView VM_ArgumentView;
inline VMArguments* VM_Arguments();
inline void VM_SetArguments(VMArguments* a);
// The root block, what code run from outside any call sees, and its slots
// and count.
extern VMArguments VM_RootArguments;
extern SValue (&ArgumentSlots)[16];
extern int& ArgumentCount;
// Runs `body` with a block of its own as the current arguments: argc of args
// copied into its first slots, the others real 0; the block's values are
// released afterwards and the caller's come back unchanged.
template <typename Body> auto VM_WithArguments(int argc, const SValue* args, Body&& body);
// The switches that send a call the long way (call tracing, the profiler's
// recording, the debugger's checks, a stop), one byte each in one word: a
// call tests them all with one read (VM_AnyHook). The names below are their
// bytes.
struct alignas(4) VMHooks
{
    bool traceCalls;
    bool profilerRecording;
    bool debugChecks;
    // kStopRuns: VM_StopRuns, every active run ends at its next check;
    // kCutDue: the frame a stop came in has run past its grace, so that a
    // with's next turn looks at the stops, as a branch back does.
    uint8_t stops;
};
inline constexpr uint8_t kStopRuns = 1, kCutDue = 2;
// What a translated built-in call reads once before it calls: the function
// table's generation (g_FunctionGeneration) in the low half and the hooks in
// the high half. An entry made under generation g takes its quick way while
// the word is g: the table unchanged and every hook off.
struct alignas(8) VMCallGate
{
    uint32_t functionGeneration;
    VMHooks hooks;
};
extern VMCallGate VM_CallGate;
// The hooks' word: 0 while every hook is off.
inline uint32_t VM_HookWord()
{
    uint32_t word;
    std::memcpy(&word, &VM_CallGate.hooks, sizeof word);
    return word;
}
inline bool VM_AnyHook()
{
    return VM_HookWord() != 0;
}
inline bool VM_CallGateOpen(int32_t generation)
{
    static_assert(offsetof(VMCallGate, hooks) == 4, "the hooks are the high half");
    uint64_t word;
    std::memcpy(&word, &VM_CallGate, sizeof word);
    return word == (uint32_t)generation;
}
extern bool& VM_TraceCalls;

inline VMArguments* VM_Arguments()
{
    static_assert(sizeof(VMArguments) == offsetof(VMArguments, slots) + 16 * sizeof(SValue));
    SValue* end = VM_ArgumentView.zero + VM_ArgumentView.inPlace;
    return reinterpret_cast<VMArguments*>(reinterpret_cast<char*>(end) - sizeof(VMArguments));
}

inline void VM_SetArguments(VMArguments* a)
{
    VM_ArgumentView.zero = a->slots + a->base;
    VM_ArgumentView.inPlace = 16 - a->base;
}

template <typename Body> auto VM_WithArguments(int argc, const SValue* args, Body&& body)
{
    VMArguments block;
    block.count = argc;
    block.base = 0;
    block.made = 0;
    block.plain = 0;
    for (int i = 0; i < 16; ++i)
    {
        block.slots[i] = SValue{};
        if (i < argc) Value_Copy(&block.slots[i], &args[i]);
    }
    const VMArgumentView caller = VM_ArgumentView;
    VM_SetArguments(&block);
    auto outcome = body();
    VM_ArgumentView = caller;
    for (SValue& v : block.slots)
        Value_Free(&v);
    return outcome;
}

// Debugger step state and breakpoints (the debugger fills them).
extern int VM_StepMode; // -1 none, 0, 1 or 2
extern const char* VM_StepText;
extern int VM_StepLine;
extern int VM_StepDepth;
extern bool VM_BreakFlag;
struct SBreakpoint
{
    uint32_t savedWord;
    uint32_t* address; // null for a free entry
};
extern SBreakpoint VM_Breakpoints[256];
void VM_PlantBreakpoints();
void VM_UnplantBreakpoints();

// Every debugger check of the run loop sits behind this one flag; it is on
// while a debug server runs, a step is under way or a stop is requested.
// VM_UpdateDebugChecks recomputes it (the debugger calls it at once after
// changing the server, the step state or the break flag: a series walk reads
// only this flag between its runs).
extern bool& VM_DebugChecks;
void VM_UpdateDebugChecks();
// What an error report lists as the locals of a run, for the report's time: a
// local whose text the running code has moved onto the stack, to grow it there
// and store it back (see JoinTextStores), holds that text again meanwhile.
class VMLocalsView
{
  public:
    explicit VMLocalsView(const VMState* st);
    ~VMLocalsView();
    VMLocalsView(const VMLocalsView&) = delete;
    VMLocalsView& operator=(const VMLocalsView&) = delete;

  private:
    struct SVariable* m_node = nullptr;
};

// Runs take the translated form of their code (VM_Translate.h). Off, every
// run reads the instructions one by one as it does while a debugger checks
// them, which gives the reference the translated sequences must agree with.
extern bool VM_TranslatedRuns;

// When set, called with the message pump every 4096 branches; true ends the
// run there as an error would (tools that run untrusted code bound its time).
// A frame that runs on past a stop's grace is cut there (every active run
// ends: see VM_StopTaken), so a game stuck in a loop still ends on a
// termination signal or a window close, even when the loop's turns start
// nested runs (a script_execute, an event) in which the poll falls.
extern bool (*VM_BranchHook)();
// The debugger's evaluation strings (push with type 7); null without one.
extern const char* (*VM_DebugString)(int index);
// Calls extension function `number` (id - 500000); filled in by the extension
// layer. Null leaves the result at real 0.
extern bool (*VM_ExtensionCall)(int number, int argc, SValue* args, SValue* result);

void VM_Init();
void VM_Shutdown();
// Runs one code. result (may be null) receives the value left on the stack.
void VM_Execute(const char* name, CInstance* self, CInstance* other, VMBuffer* code, SValue* result,
                VMBuffer* lineTable, const char* text);
void VM_Run(VMState* state, SValue* result);
// Runs of one code for many pairs of instances in a row, as an event pass
// makes them: VM_OpenSeries takes the stack level and the locals list and
// sets the state up once (false when the code has nothing to run or the run
// depth is at its limit: run it through VM_Execute then); each VM_RunSeries
// is one whole run as Code_Execute makes it with no result (the error flag
// cleared, the profiler's record under profileId), changing only self and
// other. An open series holds its level: other runs, from inside its runs or
// between them, take the levels above. VM_CloseSeries gives the level back.
struct VMSeries
{
    VMState state;
    int level = -1; // the stack level taken; -1 while closed
    int profileId = -1;
};
bool VM_OpenSeries(VMSeries* series, const char* name, VMBuffer* code, VMBuffer* lineTable, const char* text,
                   int profileId);
void VM_RunSeries(VMSeries* series, CInstance* self, CInstance* other);
// A walk of an open series: VM_WalkSeries makes the run for self and other as
// VM_RunSeries does, then after each run asks `next` for the following
// instance and starts its run (the instance as self and other) inside the
// same run loop, until `next` gives none. Each run is the whole run
// VM_RunSeries makes (error flag, locals, arguments, a fresh stack); the
// event context is the caller's work, in `next`. The walk ends before a run
// that the call trace, the profiler's recording or a debugger check would
// watch, leaving that run to VM_RunSeries: `next` is then not asked. With the
// profiler recording at the start, or no walk, only the first run is made.
struct VMSeriesWalk
{
    CInstance* (*next)(VMSeriesWalk* walk); // null ends the walk
};
void VM_WalkSeries(VMSeries* series, CInstance* self, CInstance* other, VMSeriesWalk* walk);
void VM_CloseSeries(VMSeries* series);
// Frees the cached stack blocks and the locals pool (process shutdown, tests).
void VM_FreeStacks();
// The locals list for the next depth of the pool.
CVariableList* VM_PushLocals();
void VM_PopLocals();
// Fatal error inside a run, handed to the error sink (Error_Abort): the
// runner's shows the report and ends the game (exit code -1); where the sink
// returns this run ends, and the others with it when the sink stopped them.
void VM_ErrorAt(VMState* state, const char* format, ...) __attribute__((format(printf, 2, 3)));
// What an error sink calls to end the running code (ErrorSink::abort): every
// run active now ends at its next check, its frames unwound as after an
// instruction's error. A run checks before and after each call out (built-in,
// script, extension), after a variable's read (which raises when it indexes a
// value that is no array: the run ends right there) and at each 4096th
// branch, so nothing it would call runs any more; the tree interpreter checks
// before each statement, after its calls and such reads, and at every turn of
// a loop. The stop lasts until the outermost run has ended, or until the
// evaluation that asked for it clears it; an outermost run begins with none.
void VM_StopRuns();
void VM_ClearStop();
// The runs were stopped by a cut of the frame (a stop's grace ran out), not
// by an error: they end without
// one, as a run ends at such a branch (the tree interpreter's code ends with
// EXEC_STOPPED, not EXEC_ERROR). A VM_StopRuns after it makes it an error's
// stop; false once the stop is cleared.
bool VM_StoppedByRequest();
// A stop request (a termination signal, a lost display: OS_StopRequested; a
// quit message or a window close the message pump met; a dialog closed by
// one) is taken once it is seen: at a 4096th branch, where the runner looks
// (VM_StopTaken takes a pending one), or where it says so
// (VM_TakeStopRequest, which starts the stop watch too). The frame it came in
// runs on as it would without it: every event, script, loop and instance
// creation; the runner then ends the frame loop and runs the end events. Only
// code still running kStopGraceMillis after the stop was taken is cut, at its
// next loop turn (a branch back, a with's move to its next instance, a turn
// of the tree's loops): every active run ends there without an error, and the
// runner says so, once (OS_SayFrameCut). What the frame has left (the rest of
// a room's set-up, the other events) then runs as it would, with a grace of
// its own, until kStopFrameLimitMillis after the stop: from then on code is
// cut at its first loop turn. VM_FrameCut says whether the frame was cut; the end events, which
// no stop cuts, forget it.
inline constexpr int kStopGraceMillis = 2000;
inline constexpr int kStopFrameLimitMillis = 5000;
bool VM_StopTaken();
void VM_TakeStopRequest();
bool VM_FrameCut();
// A wait for a launched program that the code asked for is no part of the
// frame's grace: the code after it gets the whole grace again.
void VM_RenewStopGrace();
// The grace of a taken stop ends now: the code running is cut at its next
// loop turn (what a test uses in place of waiting the grace out).
void VM_EndStopGrace();
// The runner holds stop requests while the game's end events run (room end
// and game end): a taken stop (and a cut) is cleared, the runner having acted
// on it, and until the hold ends no request is taken or cuts a run, so that
// the end events run whole whatever comes. A request that comes meanwhile (a
// termination signal, a quit the pump meets, a dialog a quit closed) is
// kept, and taken when the hold ends. Holds nest.
void VM_HoldStopRequests(bool hold);
// A stop request the code running now is to heed: while stops are held, one
// that came during the hold; otherwise a taken one (VM_StopTaken). What ends
// a wait that is no dialog (the remote debugger's hold of the game).
bool VM_StopPending();
// A wait of the game's own code (sleep) after a stop is not made: true when a
// stop is taken. Past the grace, the next loop turn then cuts the frame, so a
// loop of waits that never comes to a 4096th branch is cut too. Stops held
// (the end events) make no wait short.
bool VM_StopAtWait();
// Runs of the tree interpreter under way (Code_Interpret counts them): with
// the VM's, the level a run starts at.
extern int VM_TreeRunDepth;
// What the runner's sink calls after the report of an error the running code
// cannot go on from: the game is halted for good (Error_GameHalted). The runs
// active now stop as after VM_StopRuns, and no code of the game starts any
// more: VM_Execute, VM_OpenSeries, VM_RunSeries and Code_Execute, the ways
// every event, creation code, script, asynchronous event, extension and
// library code is run, return at once without running it.
void VM_HaltGame();
// No code of the game may start now: it was halted.
bool VM_RunsRefused();
// A turn of a loop outside the run loop (the tree interpreter's), counted
// with the run loop's branches: every 4096th pumps the messages and looks at
// the stops as a branch back does. Stopped: the runs were stopped (an error's
// sink did), at any turn; Ended: the frame was cut (at this turn or since, in
// any run) or the branch hook ends the loop there, as it ends a run; Go: the
// loop goes on.
enum class VMLoopTurn
{
    Go,
    Stopped,
    Ended,
};
VMLoopTurn VM_LoopTurn();
// How many runs are active (nested runs each count).
int VM_RunDepth();
inline bool VM_RunsStopping()
{
    return (VM_CallGate.hooks.stops & kStopRuns) != 0;
}

// Stack size in bytes of a type code (8 for plain items, 16 for .v, 0 above 6).
int VM_TypeStackSize(int type);

// Test and diagnostic counters.
int VM_LocalsPoolDepth();
int VM_LocalsPoolSize();
