// Assembler for the disassembler's listing syntax, so VM tests read as small
// programs and the game-file writer can hold assembled code.
//
// One instruction per line; ';' or "//" starts a comment; "name:" defines a
// label (alone or before an instruction). Forms:
//   push.e 5          push.i 40000      push.l 3000000000   push.d 0.5
//   push.b true       push.s "text"     push.s #3 (raw string index)
//   push.v self.x     pop.v.i self.x    pop.i.v other.y[]   pop.e.v 4 0
//   add.i.v  conv.i.b  neg.d  not.b  dup.i 1  popz.v  ret.v  exit.i
//   b L1  bt L1  bf L1  pushenv L2  popenv L1  popenv break
//   call.i name 2     call.i 100000 1  (name: a script, then a built-in)
//   break 0  break 65535  .word 0x12345678
// Variable operands: [selector.]name[[]] where selector is self, other, all,
// noone, global, local, localself, stack (popped from the stack), an object
// index (0 .. 99999) or an instance id (100000 and above); a bare name has the
// selector -6. "[]" means the array index is popped from the stack.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace zktest
{
struct AsmReference
{
    uint32_t offset; // byte offset of the instruction word; its operand follows
    std::string name;
};

struct AsmResult
{
    bool ok = false;
    std::string error; // "line N: ..." on failure
    std::vector<uint8_t> code;
    std::vector<AsmReference> variables; // every variable operand, in code order
    std::vector<AsmReference> functions; // every call operand, in code order
    std::vector<uint32_t> words() const;
};

struct AsmContext
{
    // String table shared by every code assembled with this context; push.s
    // "text" reuses an equal entry or appends one.
    std::vector<std::string> strings;
    // When set, gives the string-table index of a text instead.
    std::function<int(const std::string&)> resolveString;
    // Variable ids: a resolver result of 0 or more is used; otherwise names get
    // user ids in order of first use, from 100000.
    std::function<int(const std::string&)> resolveVariable;
    std::vector<std::string> userVariables; // index = id - 100000
    // Function ids: scripts of this list first (100000 + index), then the
    // resolver (for example the built-in function registry).
    std::vector<std::string> scripts;
    std::function<int(const std::string&)> resolveFunction;

    int VariableId(const std::string& name);
    int FunctionId(const std::string& name) const;
    int StringIndex(const std::string& text);
};

AsmResult Assemble(const std::string& source, AsmContext& context);
// A context that resolves against the running registries: built-in variables
// and user variable names, the function registry (and scripts), and strings
// added to the run-time string table.
AsmContext RegistryAsmContext();
} // namespace zktest
