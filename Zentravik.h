// The process entry and the restart loop.
#pragma once

// Runs the restart loop on the command line already in the command-line area;
// returns the process exit code (0 unless start-up or the game failed).
int WinMain();
// Each layer fills the interfaces the layers below it call it through, and
// waits pump the runner's messages; once per process, before the first run.
void InstallLayerHooks();
bool PreInitRunner();
// After the game of one run has ended: input, sound and profiler stopped, the
// runner shut down and the restart command line built.
void EndRun();
void ShutdownRunner();
void BuildRestartCommandLine();
// Writes "MidiDump.dmp" in the working directory: the process's modules and the
// writable data of the runner's own module. `context` is the crash context or null.
// Nothing calls it in normal running; it is there for a crash handler.
void WriteMiniDump(const void* context);
