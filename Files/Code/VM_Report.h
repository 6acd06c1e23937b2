// Where the VM stands, for an error report: the running code's name, line and
// source line, the "called from" frames, the action number the code names
// give, the self instance and the locals. Read from the current run
// (VM_CurrentState); nothing outside the VM's files reads its frames.
#pragma once
#include "Platform/Platform_Console.h"

#include <string>

class CInstance;

struct VMErrorPlace
{
    bool running = false; // a run is current
    int action = -1;      // the action number an object code's name ends in; -1 none
    std::string at;       // the report's line naming the running code (empty: none)
    std::string frames;   // "stack frame is" and a line per caller (empty at depth 0)
};
VMErrorPlace VM_ErrorPlace();
// The current run's self instance, or null.
CInstance* VM_ErrorSelf();
// Lists the current run's locals on out under dashes and the "Local Variables"
// head, as the running code had stored them; nothing when there are none.
void VM_DumpErrorLocals(tagIConsole* out, const char* dashes);

struct VMState;
// Keeps the current run and the built-in being called across a run made
// inside it or from outside the VM (a debugger's watch while it is stopped,
// an event a built-in performs): the inner run leaves both as it found them,
// so a built-in that ran code still reports its own errors from where it was
// called, on its own self, under its own name.
class VMKeepCurrentRun
{
  public:
    VMKeepCurrentRun();
    ~VMKeepCurrentRun();
    VMKeepCurrentRun(const VMKeepCurrentRun&) = delete;
    VMKeepCurrentRun& operator=(const VMKeepCurrentRun&) = delete;

  private:
    VMState* m_saved;
    int m_savedFunction;
};
