// Listing of bytecode and the mapping of code offsets to source lines.
#pragma once
#include <cstdint>

struct tagIConsole;
class VMBuffer;

// Prints the instruction at offset as one listing line; returns the offset of
// the next instruction. Reads at most `size` bytes of code (the listing stops
// at an instruction cut by the end of the buffer).
int VM_DisassembleInstruction(const uint8_t* code, int offset, tagIConsole* console, int size = 0x7FFFFFFF);
// Every instruction of a code buffer from offset 0.
void VM_Disassemble(const VMBuffer* code, tagIConsole* console);

// One entry of a line table: code offset in bytes, source position.
struct LineTableEntry
{
    int32_t offset;
    int32_t position;
};

// The last entry whose code offset is not beyond offset; null without a table
// or when the first entry already lies beyond it.
const LineTableEntry* LineTable_Find(const VMBuffer* lines, int offset);
// Line number of the entry's source position in text, honouring "#line NAME N"
// directives; -1 without an entry. When name is not null and a directive was
// found, *name receives a new memory-manager block holding NAME.
int Code_GetLineNumber(const LineTableEntry* entry, const char* text, char** name);
// Text of the entry's source line in a static 255-byte buffer, overwritten by
// the next call; "<unknown source line>" without an entry.
const char* Code_GetSourceLine(const LineTableEntry* entry, const char* text);
