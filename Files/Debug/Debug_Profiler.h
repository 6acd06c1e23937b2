// The profiler: code regions open and close scopes, each scope a node of a
// call tree keyed by (kind, id) that sums calls and microseconds, in total and
// for the current frame. Report mode writes a text report file every
// interval and at game end; debugger mode appends a sample per frame and
// hands totals, tree and samples to the debugger's update reply.
//
// Contract
// - Scope kinds: 0 built-in function (registry index), 1 compiled code (code
//   index), 6 engine region (index of the scope name table). Ids keep their
//   low 28 bits.
// - Begin and End do nothing unless the current frame is recorded
//   (Profiler_Recording); a scope left open at frame end is dropped by the
//   next BeginFrame.
// - The profiler's own time is measured and taken out of every scope, step
//   and frame time; the last frame's share is published for the frame wait.
// - Main thread only.
#pragma once
#include <cstdint>

class IBuffer;

namespace CProfiler
{
// Report mode with a file name (interval in seconds, 0: at game end only);
// debugger mode without one.
void Start(const char* file, int intervalSeconds);
void SetRecording(bool on);
void SetPaused(bool paused);
void BeginFrame();
void EndFrame();
void BeginStep();
void EndStep();
void Begin(int kind, int id);
void End();
// Writes the report at game end (report mode).
void Finish();
void Shutdown();
// The debugger's block of totals, tree and samples; then Reset.
void WriteDebugBlock(IBuffer* buffer);
void Reset();

// The clock the profiler reads (microseconds); null restores the run's clock.
void SetClock(int64_t (*now)());

// What the tests and the debugger read of the state.
struct Node
{
    uint32_t key; // kind << 28 | id & 0x0FFFFFFF; 0 for the root
    uint64_t calls;
    uint64_t total;
    int32_t firstChild;
    int32_t nextSibling;
    uint32_t frameTime;
};
int NodeCount();
const Node* GetNode(int index);
int FrameCount();
} // namespace CProfiler

// True while the current frame is recorded: every scope opener tests it.
extern bool& Profiler_Recording;
// The profiler's own time in the last recorded frame, taken off the frame's
// elapsed time before the frame-rate wait.
extern int64_t Profiler_LastFrameOverhead;

// What the report needs of the runner; filled in at start-up.
struct ProfilerHooks
{
    const char* (*gameFile)() = nullptr; // the game file's path
};
extern ProfilerHooks g_ProfilerHooks;

// The name of an engine region (kind 6), null outside the table.
const char* Profiler_ScopeName(int id);
// Writes the report file now.
void Profiler_Dump();
