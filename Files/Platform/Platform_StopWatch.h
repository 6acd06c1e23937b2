// The watch over a stopped game: after the first stop request (a termination
// signal, a closed terminal, the display gone, the window closed) it ends the process when the
// runner no longer moves on, or when the game's end events take far longer
// than a save does.
#pragma once
#include <atomic>
#include <cstdint>

// The exit code of a process the watch ends.
inline constexpr int kStopWatchExitCode = 124;
// The runner has made no progress this long since the stop request, or since
// its last progress: the process ends.
inline constexpr int kStopStallSeconds = 5;
// The end events may take this long, counted from their start or from the
// stop request, whichever came later (a large save on a slow disk fits;
// service managers wait 90 seconds before they kill).
inline constexpr int kStopEndEventsSeconds = 60;

// Moved on by what shows that the runner is not stuck: the message pump of
// running code (every 4096th branch of the VM, every 4096th loop turn of the
// tree interpreter, a pumped wait). Written by the main thread alone.
extern std::atomic<uint32_t> OS_ProgressCount;
inline void OS_NoteProgress()
{
    OS_ProgressCount.store(OS_ProgressCount.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
}

// Held, on any thread, around the file layer's calls that may wait for the
// disk: a save's writes, sync and rename, a slot's writes, sync and close.
// While one is under way, and when one has ended since the watch last looked,
// the runner moves on, however long a slow disk keeps it waiting; the end
// events' limit still bounds it. Two atomic counts, nothing more.
class TDiskWork
{
  public:
    TDiskWork() noexcept;
    ~TDiskWork();
    TDiskWork(const TDiskWork&) = delete;
    TDiskWork& operator=(const TDiskWork&) = delete;
};

// A stop that came as a quit message (the window closed) starts the watch as
// a signal does, so that end events that never end still end the process.
void OS_WatchStop();

// Says once, where the watch says why it ends the process (the console, the
// -output and -debugoutput logs, standard error), that the frame a stop came
// in ran on past its grace of `graceMillis` and was cut at a loop turn.
void OS_SayFrameCut(int graceMillis);

// A box of the game's waits for the player from begin to end: the watch takes
// the wait for progress, and its time does not count against the end events'
// limit (a player at the screen answers at leisure). A box answered at once
// (after a stop) makes no such wait, and one that could not be shown at all
// ends it uncounted (shown false): neither waited for a player.
void OS_BeginWaitForPlayer();
void OS_EndWaitForPlayer(bool shown);

// Runs the game's end events (endEvents), marking their start for the watch
// and, while they run, for the wait for a launched program (which a stop then
// no longer ends).
void OS_RunEndEvents(void (*endEvents)());
bool OS_InEndEvents();

// The saves the game queued (buffer_save_async, alone or in a group) that
// are not made yet: should the watch end the process, it says how many it
// left unmade and names the first few, where it says why it ended it.
// OS_SaveQueued gives the save's mark, which OS_SaveEnded takes once the
// save is made, refused or dropped. Any thread.
uint64_t OS_SaveQueued(const char* name);
void OS_SaveEnded(uint64_t mark);
// True once the watch is ending the process: a wait that its end cut short
// (a program it ended) goes no further, so no more of the game runs.
bool OS_StopWatchEnding();
// How many saves are named in a line that lists them ("a, b, c and 5 more").
inline constexpr int kSavesNamed = 3;

// For the stop signals' owner (Platform_OS.cpp): starts the watch's thread,
// idle until armed (called once, on the main thread, whose busy time counts
// as progress too); arms it (async-signal-safe; later calls do nothing);
// switches it off for good once the runner has shut down.
void StopWatch_Start();
void StopWatch_Arm();
void StopWatch_End();
