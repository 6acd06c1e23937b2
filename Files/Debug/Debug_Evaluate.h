// While the debugger evaluates an expression (a watch of the debug window or
// of the remote debugger) errors go to its own sink: an error that ends the
// run, and a fatal error (every shown error, with the game's option that makes
// them fatal), end only the evaluation (Code_ErrorFlag is set, and the caller
// shows "Unable to evaluate"); the game is not ended and stays held. Any other
// run-time error a built-in reports goes on to the sink outside without its
// console line. The dialog and the variable dumps are off meanwhile.
#pragma once

class DebugEvaluation
{
  public:
    DebugEvaluation();
    ~DebugEvaluation();
    DebugEvaluation(const DebugEvaluation&) = delete;
    DebugEvaluation& operator=(const DebugEvaluation&) = delete;

  private:
    const struct ErrorSink* m_saved;
    bool m_display;
};
