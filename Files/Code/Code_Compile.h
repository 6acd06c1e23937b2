// The run-time compiler as the code objects use it: phases 1 to 4 into a
// checked syntax tree, then the bytecode generator.
#pragma once

class CCode;

// Installs the compiler into the code objects' compiler hooks. Called once at
// pre-initialisation (and by tests) before any code is compiled from text.
void Code_InitCompiler();

// Lexer, symbols, parser and checks over code->source into code->tree; an
// expression that folds to a constant turns the code into a constant code.
bool Code_BuildTree(CCode* code);
// Bytecode for the checked tree into code->code (null when nothing was emitted).
void Code_GenerateBytecode(CCode* code);
void Code_FreeTree(CCode* code);
// Records the first compile error of a compile in Code_ErrorText.
void Code_CompileError(CCode* code, int position, const char* message);
