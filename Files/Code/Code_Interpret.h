// The tree interpreter: runs a compiled code by walking its checked syntax
// tree instead of its bytecode (the -oldexec switch).
//
// Contract
// - Every operation takes an output value and returns a result code; errors
//   are recorded once through Code_CompileError at the position of the node
//   at fault, and the run ends with EXEC_ERROR.
// - A statement uses the code's result value as its working value: a call
//   leaves its result there, an assignment the assigned value, a return the
//   returned value. A block releases it before each statement.
// - The native stack is watched: code that nests too deeply (script
//   recursion, or events and scripts calling each other) ends with the error
//   "Stack overflow..." instead of overflowing it.
// - Main thread only. A context is local to one run; scripts called from the
//   tree run through Code_Execute again with their own context.
#pragma once
#include "Code/Code_Value.h"

class CCode;
class CInstance;
class CVariableList;
struct STreeNode;

enum EExecResult : int
{
    EXEC_OK = 0,
    EXEC_ERROR = -1, // already recorded in Code_ErrorText
    EXEC_EXIT = -2,  // exit or return
    EXEC_BREAK = -3,
    EXEC_CONTINUE = -4,
    // The cut of a frame that ran on past a stop's grace, or the branch hook,
    // ended a loop, as they end a VM run: the run ends without an error. A cut
    // ends every active run so (VM_StoppedByRequest).
    EXEC_STOPPED = -5,
};

struct ExecContext
{
    CInstance* self = nullptr;
    CInstance* other = nullptr;
    CVariableList* locals = nullptr; // made by the first assignment to a local
    CCode* code = nullptr;           // for error positions
};

int Exec_Program(ExecContext* context, const STreeNode* root, SValue* result);
int Exec_Block(ExecContext* context, const STreeNode* block, SValue* result);
int Exec_Statement(ExecContext* context, const STreeNode* node, SValue* result);
int Exec_Expression(ExecContext* context, const STreeNode* node, SValue* result);

// Calls extension function `number` (id - 500000) for the tree, with self and
// other (script-kind extension functions run code); false when the call
// failed (Code_ErrorText then says why). Filled in by the extension layer;
// null leaves the result at real 0.
extern bool (*Interpret_ExtensionCall)(int number, CInstance* self, CInstance* other, int argc, SValue* args,
                                       SValue* result);

// Runs a compiled code from text for a pair of instances (both non-null): an
// expression code evaluates its tree into result, a program runs it. The
// result (may be null) is released first. False when the run failed, with
// the message in Code_ErrorText. Installed as the code objects' interpreter.
bool Code_Interpret(CInstance* self, CInstance* other, CCode* code, SValue* result);
