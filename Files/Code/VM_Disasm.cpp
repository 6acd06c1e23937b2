/*
 * Turns bytecode into readable listing lines and maps code offsets back to source text. For a
 * listing, VM_Disassemble steps through a buffer by feeding each offset returned by
 * VM_DisassembleInstruction back into it; that function builds its text in a Line and takes
 * mnemonics and type suffixes from the lookup functions. Source mapping takes two steps:
 * LineTable_Find picks a table entry, then Code_GetLineNumber or Code_GetSourceLine applies it to
 * the script text. Both accept the null entry a failed lookup gives.
 */
#include "Code/VM_Disasm.h"
#include "Code/Code_Code.h"
#include "Code/VM_Instructions.h"
#include "Code/Code_Function.h"
#include "Variable/Variable_Names.h"
#include "Platform/Platform_Console.h"
#include "Platform/Platform_Memory.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

// Accepts exactly the opcodes that VM_OpcodeName can name, so a new opcode has to be added to both
// switches. The listing does not ask this function; it prints an unlisted opcode as "unknown".
bool VM_IsValidOpcode(uint8_t op)
{
    switch (op)
    {
        case eVM_CONV:
        case eVM_MUL:
        case eVM_DIV:
        case eVM_REM:
        case eVM_MOD:
        case eVM_ADD:
        case eVM_SUB:
        case eVM_AND:
        case eVM_OR:
        case eVM_XOR:
        case eVM_NEG:
        case eVM_NOT:
        case eVM_SHL:
        case eVM_SHR:
        case eVM_SLT:
        case eVM_SLE:
        case eVM_SEQ:
        case eVM_SNE:
        case eVM_SGE:
        case eVM_SGT:
        case eVM_POP:
        case eVM_DUP:
        case eVM_RET:
        case eVM_EXIT:
        case eVM_POPZ:
        case eVM_B:
        case eVM_BT:
        case eVM_BF:
        case eVM_PUSHENV:
        case eVM_POPENV:
        case eVM_PUSH:
        case eVM_CALL:
        case eVM_BREAK:
            return true;
        default:
            return false;
    }
}

const char* VM_OpcodeName(uint8_t op)
{
    switch (op)
    {
        case eVM_CONV:
            return "conv";
        case eVM_MUL:
            return "mul";
        case eVM_DIV:
            return "div";
        case eVM_REM:
            return "rem";
        case eVM_MOD:
            return "mod";
        case eVM_ADD:
            return "add";
        case eVM_SUB:
            return "sub";
        case eVM_AND:
            return "and";
        case eVM_OR:
            return "or";
        case eVM_XOR:
            return "xor";
        case eVM_NEG:
            return "neg";
        case eVM_NOT:
            return "not";
        case eVM_SHL:
            return "shl";
        case eVM_SHR:
            return "shr";
        case eVM_SLT:
            return "slt";
        case eVM_SLE:
            return "sle";
        case eVM_SEQ:
            return "seq";
        case eVM_SNE:
            return "sne";
        case eVM_SGE:
            return "sge";
        case eVM_SGT:
            return "sgt";
        case eVM_POP:
            return "pop";
        case eVM_DUP:
            return "dup";
        case eVM_RET:
            return "ret";
        case eVM_EXIT:
            return "exit";
        case eVM_POPZ:
            return "popz";
        case eVM_B:
            return "b";
        case eVM_BT:
            return "bt";
        case eVM_BF:
            return "bf";
        case eVM_PUSHENV:
            return "pushenv";
        case eVM_POPENV:
            return "popenv";
        case eVM_PUSH:
            return "push";
        case eVM_CALL:
            return "call";
        case eVM_BREAK:
            return "break";
        default:
            return "unknown";
    }
}

// Takes one 4-bit type, so callers split the packed type byte first. Each known suffix is two
// characters long, which the column counting in VM_DisassembleInstruction relies on; other types
// give an empty string.
const char* VM_TypeSuffix(int type)
{
    switch (type)
    {
        case 0:
            return ".d";
        case 1:
            return ".f";
        case 2:
            return ".i";
        case 3:
            return ".l";
        case 4:
            return ".b";
        case 5:
            return ".v";
        case 6:
            return ".s";
        case 15:
            return ".e";
        default:
            return "";
    }
}

namespace
{
// Appends to a line buffer, keeping the terminating NUL inside it.
struct Line
{
    char text[1024];
    size_t len = 0;
    void Add(const char* fmt, ...) __attribute__((format(printf, 2, 3)))
    {
        // Once the buffer holds 1023 characters, further text is dropped without notice.
        if (len >= sizeof text - 1) return;
        va_list ap;
        va_start(ap, fmt);
        int n = std::vsnprintf(text + len, sizeof text - len, fmt, ap);
        va_end(ap);
        // vsnprintf returns the length the full text would have had, not what it stored, so the
        // sum is clamped to keep len on the terminating NUL. A negative result, an encoding error,
        // leaves len as it was.
        if (n > 0) len = std::min(sizeof text - 1, len + (size_t)n);
    }
    // The counter comes in by value, so the caller's own column count does not move and must be
    // brought up to date separately.
    void PadTo(int column, int counter)
    {
        for (; counter < column; ++counter)
            Add(" ");
    }
};
} // namespace

int VM_DisassembleInstruction(const uint8_t* code, int offset, tagIConsole* console, int size)
{
    // Fewer than four bytes cannot hold an instruction word. Returning size ends the loop in
    // VM_Disassemble.
    if (offset < 0 || size - offset < 4) return size;
    uint32_t w = VM_ReadU32(code + offset);
    uint8_t op = VM_WordOp(w);
    uint8_t types = VM_WordTypes(w);
    int length = 4 + ((op & kVMOpOperand) ? VM_TypeSize(types) : 0);
    if (length > size - offset) length = size - offset; // an operand cut by the end of the code

    Line line;
    line.Add("%08x : ", offset);
    // The width of the prefix just written: eight hex digits plus " : ".
    int counter = 11;
    for (int i = 0; i < length; ++i)
    {
        line.Add("%02x", code[offset + i]);
        counter += 2;
    }
    // Two hex digits per byte: an 8-byte instruction reaches column 11 + 16 = 27 and gets nine
    // blanks, so the mnemonics line up at column 36.
    line.PadTo(36, counter);
    if (counter < 36) counter = 36;
    const char* name = VM_OpcodeName(op);
    line.Add("%s", name);
    counter += (int)std::strlen(name);
    // These two bits of the opcode decide how many type suffixes follow: one for 0x80, two for 0,
    // and none when 0x20 is set.
    if ((op & 0xA0) == 0x80)
    {
        line.Add("%s", VM_TypeSuffix(types & 0xF));
        counter += 2;
    }
    else if ((op & 0xA0) == 0)
    {
        // The low half of the type byte is printed first, then the high half.
        line.Add("%s%s", VM_TypeSuffix(types & 0xF), VM_TypeSuffix(types >> 4));
        counter += 4;
    }
    line.PadTo(46, counter);

    const uint8_t* operand = code + offset + 4;
    // False when the operand was cut by the end of the code; its bytes are then shown in hex but
    // not decoded, as that would read past the buffer. Opcodes without an operand may go on to the
    // branch case, where the target is relative to the instruction itself and counted in words:
    // offset 0x20 with a branch of 3 gives 0x20 + 12 = 0x2c.
    bool whole = length == 4 + VM_TypeSize(types);
    if ((op & kVMOpOperand) && whole)
    {
        switch (types & 0xF)
        {
            case 0:
            {
                // Copied rather than read through a cast pointer, since the operand need not be
                // aligned for a double.
                double d;
                std::memcpy(&d, operand, 8);
                line.Add("%f", d);
                break;
            }
            case 1:
            {
                float f;
                std::memcpy(&f, operand, 4);
                line.Add("%f", (double)f);
                break;
            }
            case 2:
            {
                int32_t v = (int32_t)VM_ReadU32(operand);
                // Ids below kFirstScriptId index the built-in function table; one beyond the
                // table's end prints an empty name. Other ids are printed as numbers.
                if (op == eVM_CALL && v >= 0 && v < kFirstScriptId)
                    line.Add("%s", v < g_FunctionCount ? g_Functions[v].name : "");
                else
                    line.Add("%d", v);
                break;
            }
            case 3:
            {
                int64_t v;
                std::memcpy(&v, operand, 8);
                line.Add("%lld", (long long)v);
                break;
            }
            case 4:
                line.Add("%s", VM_ReadU32(operand) == 1 ? "true" : "false");
                break;
            case 5:
                line.Add("$%s$", Variable_Name((int)(VM_ReadU32(operand) & kVarIdMask)));
                break;
            case 6:
            {
                const char* s = Code_GetString((int32_t)VM_ReadU32(operand));
                line.Add("\"%s\"", s != nullptr ? s : "");
                break;
            }
            case 15:
                // This type keeps its value in the instruction word, so nothing is read from the
                // operand bytes.
                line.Add("%d", VM_WordImmSigned(w));
                break;
            default:
                break;
        }
    }
    else if (op & kVMOpBranch)
        line.Add("0x%08x", (uint32_t)(offset + 4 * VM_WordBranch(w)));
    // The text goes in as an argument, not as the format, because script strings in it may contain
    // percent signs.
    if (console != nullptr) console->Output("%s\n", line.text);
    return offset + (length < 4 ? 4 : length);
}

void VM_Disassemble(const VMBuffer* code, tagIConsole* console)
{
    if (code == nullptr || code->m_data == nullptr) return;
    int size = code->m_size;
    for (int offset = 0; offset < size;)
        offset = VM_DisassembleInstruction(code->m_data, offset, console, size);
}

// ---- Line mapping ----

namespace
{
// Decodes the UTF-8 character at p (at most `avail` bytes); a malformed
// sequence counts as one byte.
uint32_t DecodeUTF8(const unsigned char* p, size_t avail, int* length)
{
    // Reads the first byte unconditionally, so avail must be at least 1.
    unsigned char c = p[0];
    int n = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 1;
    if ((size_t)n > avail) n = 1;
    for (int i = 1; i < n; ++i)
        if ((p[i] & 0xC0) != 0x80) n = 1;
    *length = n;
    if (n == 1) return c;
    // Strips the length bits from the lead byte. For E2 82 AC, n is 3 and the mask 0x0F leaves 2;
    // adding six bits from each following byte gives 0x20AC.
    uint32_t v = c & (0x7F >> n);
    for (int i = 1; i < n; ++i)
        v = (v << 6) | (p[i] & 0x3F);
    return v;
}
} // namespace

const LineTableEntry* LineTable_Find(const VMBuffer* lines, int offset)
{
    if (lines == nullptr || lines->m_data == nullptr) return nullptr;
    int count = lines->m_size / (int)sizeof(LineTableEntry);
    const LineTableEntry* table = reinterpret_cast<const LineTableEntry*>(lines->m_data);
    const LineTableEntry* found = nullptr;
    for (int i = 0; i < count; ++i)
    {
        // Stopping here requires entries sorted by ascending offset. With offsets 0, 8 and 20, a
        // lookup of 12 gives the entry at 8; among equal offsets the last one wins. The result
        // points into the buffer's own data and lives only as long as it does.
        if (table[i].offset > offset) break;
        found = &table[i];
    }
    return found;
}

int Code_GetLineNumber(const LineTableEntry* entry, const char* text, char** name)
{
    if (entry == nullptr || text == nullptr) return -1;
    int length = (int)std::strlen(text);
    int pos = entry->position;
    if (pos > length) pos = length - 1;
    if (pos < 0) return -1;
    const unsigned char* base = reinterpret_cast<const unsigned char*>(text);
    int count = 0;
    const unsigned char* directive = nullptr;
    // Walks backwards counting newlines until it meets the nearest directive or the start of the
    // text.
    for (int p = pos; p >= 0;)
    {
        int n;
        // The extra 1 counts the terminating NUL, which is where the walk starts when the position
        // equals the text length.
        uint32_t c = DecodeUTF8(base + p, (size_t)(length - p) + 1, &n);
        if (c == '\n')
        {
            if (std::strncmp(text + p + 1, "#line ", 6) == 0)
            {
                directive = base + p + 1 + 6;
                break;
            }
            ++count;
        }
        --p;
        // Steps back over continuation bytes so that the next decode starts on a lead byte.
        while (p > 0 && (base[p] & 0xC0) == 0x80)
            --p;
    }
    // Leaves *name untouched, so the caller must set it beforehand if it reads it afterwards.
    if (directive == nullptr) return count + 1;
    const char* s = reinterpret_cast<const char*>(directive);
    while (*s == ' ' || *s == '\t')
        ++s;
    const char* nameStart = s;
    // The name ends at the first blank, so it cannot contain spaces.
    while (*s != 0 && *s != ' ' && *s != '\t' && *s != '\r' && *s != '\n')
        ++s;
    size_t nameLength = (size_t)(s - nameStart);
    while (*s == ' ' || *s == '\t')
        ++s;
    int number = 0;
    while (*s >= '0' && *s <= '9')
        number = number * 10 + (*s++ - '0');
    if (name != nullptr)
    {
        char* copy = static_cast<char*>(ZK_ALLOC(nameLength + 1));
        std::memcpy(copy, nameStart, nameLength);
        copy[nameLength] = 0;
        *name = copy;
    }
    // The newline ending the directive's own line was counted too, hence the minus 1: after "#line
    // foo 10" the next line has count 1 and gets 10 + 1 - 1 = 10.
    return number + count - 1;
}

const char* Code_GetSourceLine(const LineTableEntry* entry, const char* text)
{
    static char s_line[255];
    if (entry == nullptr || text == nullptr) return "<unknown source line>";
    const unsigned char* base = reinterpret_cast<const unsigned char*>(text);
    size_t length = std::strlen(text);
    // Characters in the text.
    int chars = 0;
    for (size_t p = 0; p < length; ++chars)
    {
        int n;
        DecodeUTF8(base + p, length - p, &n);
        p += (size_t)n;
    }
    int limit = entry->position <= chars ? entry->position : chars - 1;
    size_t p = 0, lineStart = 0;
    // Moves forward by whole characters, remembering the start of the line after each newline
    // passed.
    for (int i = 0; i < limit && p < length; ++i)
    {
        int n;
        uint32_t c = DecodeUTF8(base + p, length - p, &n);
        p += (size_t)n;
        if (c == '\n') lineStart = p;
    }
    size_t out = 0;
    for (p = lineStart; p < length && base[p] != '\r';)
    {
        int n;
        DecodeUTF8(base + p, length - p, &n);
        // Stops before a character that would not fit whole with the NUL: at 252 bytes a 3-byte
        // character is left out rather than split.
        if (out + (size_t)n >= sizeof s_line) break;
        std::memcpy(s_line + out, base + p, (size_t)n);
        out += (size_t)n;
        p += (size_t)n;
    }
    s_line[out] = 0;
    return s_line;
}
