// Process-wide run flags, the message pump and the restart loop's pieces.
#pragma once
#include "Code/Code_Services.h" // g_ExitCode
#include "Room/Room_RunState.h" // g_Running, g_Paused

#include <cstdint>

extern bool g_RestartRequested;   // set by BuildRestartCommandLine
extern bool g_ExitGameGiven;      // an exit-game name came with the restart
// Pending game and exit-game names of player_run (memory-manager strings).
extern char* g_PendingGameName;
extern char* g_PendingExitGameName;

// Drains the event queue; a quit message or a stop request (OS_StopRequested)
// clears the running flag and ends the pump at once, leaving the messages
// behind it queued. Returns 1 when it met one of them, else 0.
int ProcessMessages();
// Tells the user on standard error why the game cannot run ("zentravik: "
// and the text, one line).
void Run_ReportFailure(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Says that the file of a switch (-output, -debugoutput, -record) cannot be
// written, and why; the game plays on without it.
void Run_ReportUnwritable(const char* option, const char* file, const char* reason);
// Ends the process now with the given exit code after flushing the consoles.
[[noreturn]] void Run_ExitProcess(int code);
// True while the game window has the focus (or when there is no window).
bool Window_IsGameWindowActive();
// Fills the hooks the lower layers call the runner through: the script
// engine's message pump, process exit and dialog window; the entry calls it
// at start-up.
void Runner_InstallHooks();
// The debug window's single step of a paused game: one step, its frame, and
// the room or game change it asked for.
void Run_DebugStep();
