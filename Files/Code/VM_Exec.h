// The bytecode VM: one run per piece of code, script calls inside the run on
// the same stack, the argument slots, the locals pool and fatal VM errors.
#pragma once
#include "Code/Code_Value.h"
#include <cstddef>
#include <cstdint>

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
    const uint8_t* codeBytes; // first instruction word of the running code
    uint8_t* framePointer;    // current script frame, or at depth 0 the initial top
    VMBuffer* codeBuffer;     // the running code's bytecode
    intptr_t reserved;        // carried through calls, never interpreted
    const char* name;         // the running code's name
    VMBuffer* lineTable;      // the running code's line table, or null
    const char* text;         // the running code's source text, or null
    int32_t stackSize;        // bytes in the current stack block
    int32_t operandSize;      // operand size of the instruction being executed
    int32_t pc;               // byte offset of the next instruction word
    int32_t callDepth;        // script frames on the stack
    int32_t codeSize;         // byte length of the running code
    uint8_t* stackPointer;    // top item while the loop is calling out
};

// A script frame, written on the stack below the call's arguments. It ends
// exactly where the arguments began, so its last 16 bytes receive the result.
struct VMFrame
{
    intptr_t pc;            // caller's pc
    intptr_t reserved;      // caller's reserved word
    intptr_t argumentCount; // caller's ArgumentCount
    intptr_t frameDistance; // caller's stack size + stack base - frame pointer
    CInstance* self;
    CInstance* other;
    VMBuffer* codeBuffer; // never null in a frame made by a call
    VMBuffer* lineTable;
    const char* text;
    const char* name;
    CVariableList* locals;
    intptr_t argumentHigh; // caller's ArgumentSlotsHigh: how many of `arguments` were saved
    const void* resume;    // caller's translated entries (null: it ran from the words)
    SValue arguments[16];  // the caller's argument slots (the first argumentHigh of them)
};
static_assert(sizeof(VMFrame) % 8 == 0, "frames keep the stack 8-aligned");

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
extern SValue ArgumentSlots[16];
extern int ArgumentCount;
// The argument slots from this one on are real 0 with nothing to release, so
// a script call saves and clears only the slots below it. Code that writes
// the slots other than through the run loop sets it to 16.
extern int ArgumentSlotsHigh;
extern bool VM_TraceCalls;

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
// VM_UpdateDebugChecks recomputes it (the debugger calls it after changing
// the step state or the break flag).
extern bool VM_DebugChecks;
void VM_UpdateDebugChecks();

// When set, a fatal VM error calls it with the text and ends only the run
// (as while the debugger evaluates an expression) instead of the process.
extern void (*VM_FatalErrorHook)(const char* text);
// When set, called with the message pump every 4096 branches; true ends the
// run there as an error would (tools that run untrusted code bound its time).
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
void VM_CloseSeries(VMSeries* series);
// Frees the cached stack blocks and the locals pool (process shutdown, tests).
void VM_FreeStacks();
// The locals list for the next depth of the pool.
CVariableList* VM_PushLocals();
void VM_PopLocals();
// Fatal error inside a run: the report, then the process ends (exit code -1);
// while the debugger evaluates an expression only the run ends.
void VM_ErrorAt(VMState* state, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Stack size in bytes of a type code (8 for plain items, 16 for .v, 0 above 6).
int VM_TypeStackSize(int type);
// A new memory-manager copy of text, or null.
char* String_Duplicate(const char* text);

// Test and diagnostic counters.
int VM_LocalsPoolDepth();
int VM_LocalsPoolSize();
