// The process entry and the restart loop.
#pragma once

// Runs the restart loop on the command line already in the command-line area;
// returns the process exit code (0 unless start-up or the game failed).
int WinMain();
bool PreInitRunner();
void ShutdownRunner();
void BuildRestartCommandLine();
