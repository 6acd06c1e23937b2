// The per-run temporary directory, path and directory helpers, opening
// documents, launching programs and '#' line breaks. Every string result is a
// new memory-manager block owned by the caller.
#pragma once
#include <csignal>

// The run's own directory "zt_ttt_<n>" in the system's temporary directory
// (or in base), with "zt_ttt_<n>.lock" beside it locked while the run lives.
// Before it is made, the directories of runs that ended without removing
// theirs (killed) are removed: those whose lock file no live process holds.
bool File_InitTempDirectory();
bool File_InitTempDirectoryIn(const char* base);
char* File_GetTempDirectory();
void File_DeleteTempDirectory();
char* File_MakeTempName(const char* suffix);
char* File_GetCurrentDirectory();
bool File_Exists(const char* path);
bool Directory_Exists(const char* path);
char* File_ExtractDirectory(const char* path);
char* File_ExtractDrive(const char* path);
char* File_ExtractExt(const char* path);
char* File_ExtractName(const char* path);
bool Directory_CreatePath(const char* path);
bool Directory_DeleteTree(const char* path);

bool OS_ShellExecute(const char* file, const char* parameters, const char* directory);
// With wait, the program is waited for to its end, through a stop too; a
// stop signal (SIGTERM, SIGINT, SIGHUP) that comes during the wait ends it
// with what it started: a moment to end by itself (Ctrl+C and a closed
// terminal reach it as they reach the runner), then SIGTERM, then SIGKILL.
bool OS_ExecuteProgram(const char* program, const char* arguments, const char* directory, bool wait);

// Rewrites '#' as a carriage return in place ("\#" gives a literal '#');
// returns the number of characters of the result.
int Text_HashToNewline(char* text);
void StringToFont();

// Pumps window messages while a launched program is waited for (a quit it
// meets is taken as a stop when the program has ended: the wait goes on).
extern int (*OS_MessagePump)();

// Set when the process is asked to stop (SIGTERM, SIGINT, SIGHUP, or the game
// window's display gone; a window close comes as a quit message): the frame
// under way runs on (VM_StopTaken) and the frame loop ends after it, as after
// a quit. The runner clears it
// once it has acted on it; the game's end events then run whole, whatever
// requests come meanwhile.
extern volatile std::sig_atomic_t OS_StopRequested;
// How many stop signals have come (each SIGTERM, SIGINT and SIGHUP).
extern volatile std::sig_atomic_t OS_StopSignals;
// Set by the runner when it clears such a request to run the game's end
// events: a dialog they open (a goodbye message, a question, the error
// dialog, a file chooser) answers at once as if cancelled, as one open at the
// request did, so that a game stopped with no one at the screen never waits
// for a player. After a window close they wait as in any frame.
extern volatile std::sig_atomic_t OS_StopEnding;
// Set by the runner: whether the game's code has taken a stop it is to heed
// now (a window close taken as one too; none while stops are held, as in the
// end events). A dialog of that code then answers at once, as on a signal
// (a program it waits for is still waited for).
extern bool (*OS_StopTakenByCode)();
// Sends SIGTERM, SIGINT and SIGHUP, and the loss of the display, to
// OS_StopRequested (instead of ending the process). The first such request
// also arms the stop watch (Platform_StopWatch.h): when the runner then makes
// no progress for a few seconds (code of a driver that never returns), or
// the end events run far too long, the process ends with a code of its own.
void OS_CatchStopSignals();
// Ends the watch: called once the stopped game has ended and the runner has shut down.
void OS_EndStopWatch();

// The machine's identity (the settings store's "MachineGuid" of
// "SOFTWARE\Microsoft\Cryptography" under the machine root), or
// "NOT SUPPORTED" when it cannot be read; a new memory-manager block.
char* Platform_GetMachineId();

// The platform switches of power saving and screen orientation (nothing here).
void Platform_PowerSaveEnable(bool enable);
void Platform_LockOrientation(bool landscape, bool landscapeFlipped, bool portrait, bool portraitFlipped);
