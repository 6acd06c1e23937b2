// The runner's error sink: the one place a script error is shown. It builds
// the report (the event, time line or shader it happened in, and where the VM
// stands), shows the code-error dialog or waits for the debugger, writes the
// console line and the variable dumps, and ends the game: through the quit
// request after a fatal error; after an error the running code cannot go on
// from, every run stops and the game ends through the normal shutdown with
// nothing more of it run (exit code -1). A stack overflow has shown its
// message box and ended its run: the game goes on.
#pragma once

// Installs the sink (start-up; tests that play code as the runner does).
void Run_InstallErrorSink();
// From the VM's start-up on, an error of a built-in or value operation that
// ends the run is reported as a run-time error; before it only its text is
// printed.
void Run_ErrorSinkVMStarted();
// True once an error the running code could not go on from has ended the
// game: no more of the game runs (no step, no end events, no restart), and
// the process shuts down as after a quit.
bool Run_GameHalted();
// True once after a fatal error, or one the running code cannot go on from,
// ended the game: the message pump then ends the frame loop, as at a quit
// message, but this end is no stop request of the player's or the system's
// (no dialog takes it for one, and the stop watch stays off).
bool Run_TakeFatalErrorEnd();
// Around the end events of a room (its room end, and the game end): a fatal
// error raised in one ends that event only, its quit request kept aside, so
// that the other instances' end events still run. The end says whether a
// fatal error came meanwhile (the room's end then asks for the quit).
void Run_BeginEndEvents();
bool Run_EndEndEvents();

// The code-error dialog's state while it is up.
struct ErrorFormState
{
    const char* text = nullptr; // UTF-8, owned by the caller of the dialog
    bool canIgnore = false;
};
extern ErrorFormState ErrorForm;

// Prepares the dialog text and shows it (or hands it to a connected debugger
// and waits while it holds the game); true when the user chose Abort.
bool Error_ShowDialog(const char* text, bool canIgnore);
// Runs the modal dialog: 1 Abort, 0 Ignore.
int ErrorForm_Run();
