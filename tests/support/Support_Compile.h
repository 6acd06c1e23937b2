// Test helpers around the run-time compiler: compile source text, print a
// syntax tree, read a compile error's message and position.
#pragma once
#include <string>

class CCode;
struct STreeNode;

namespace zktest
{
// Installs the compiler, the built-in constants, and for tests the built-in
// functions "test_any" (any number of arguments) and "test_two" (two) and the
// built-in variable "test_builtin", once per process.
void EnsureCompiler();
int TestFunctionAny();
int TestFunctionTwo();

// A syntax tree as text: "(kind[:value][ opN| name| =name][ iN] children...)":
// variables show their name, declared names "=name", other nodes their op; a
// real is printed with %g, a string in single quotes.
std::string TreeText(const STreeNode* node);

struct TreeResult
{
    bool ok = false;
    std::string tree;    // TreeText of the checked tree when ok
    std::string message; // the compile error's message (after "position N: ")
    int position = -1;   // the error's byte position (single-line sources)
};
// Runs phases 1 to 4 on a program (or, when expression is set, an expression).
TreeResult BuildTree(const char* source, bool expression = false);
} // namespace zktest
