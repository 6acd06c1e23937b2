// Phase 3 of the run-time compiler: a recursive-descent parser from the
// symbol list to the syntax tree.
#pragma once
#include "Code/Code_Symbol.h"
#include "Code/Code_Tree.h"

class CCode;

// Deepest nesting the parser accepts (statements, brackets and unary
// operators together) and the greatest height of a finished tree. Deeper code
// is refused with a compile error instead of overflowing the stack of the
// parser or of the passes that walk the tree.
inline constexpr int kParseMaxDepth = 1000;
inline constexpr int kTreeMaxHeight = 1000;

// Parses a whole program into root. True when no error was recorded.
bool Code_ParseProgram(CCode* code, SymbolList* symbols, STreeNode* root);

// Parses one expression into root; an empty text gives the constant 0.
bool Code_ParseExpression(CCode* code, SymbolList* symbols, STreeNode* root);

// Height of a tree (a lone node is 1), computed without recursion.
int Tree_Height(const STreeNode* root, const STreeNode** deepest);
