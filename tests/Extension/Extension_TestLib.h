// Shared pieces of the extension tests: the test library's path and copies of
// it under other names, the game file name the library lookup starts from,
// and a scope that leaves the external-call state as it found it.
#pragma once
#include "support/RunnerProcess.h"

#include <string>

namespace exttest
{
// The built test library (a full path).
const char* LibraryPath();
// The test library's bytes (to place copies of it).
std::string LibraryBytes();
// Points the game file name (and so the game folder) at dir/game.win, or
// nowhere for an empty dir; forgets the cached folders.
void SetGameFolder(const std::string& dir);

// Resets the switches, the error state and the definitions on entry and exit.
class ExtCallScope
{
  public:
    ExtCallScope();
    ~ExtCallScope();
};
} // namespace exttest
