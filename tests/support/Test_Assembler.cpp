/*
 * Turns a text listing into bytes of VM code. Assemble makes one Assembler per call; its Run walks
 * the source line by line, strips comments, collects labels and passes the mnemonic and operands
 * to Instruction, which appends words to the result. Branches to labels are written with a zero
 * offset and filled in after the last line, so a label may come after its use. Names and texts
 * turn into numbers through the AsmContext, which the caller owns and which keeps what it learned
 * from one call to the next. The first error stops the run, and its message carries the line
 * number.
 */
#include "Test_Assembler.h"
#include "Code/Code_Code.h"
#include "Code/Code_Function.h"
#include "Code/VM_Instructions.h"
#include "Variable/Variable_Builtin.h"
#include "Variable/Variable_Names.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <sstream>

namespace zktest
{
// The copy keeps the host's byte order, the same one Emit32 wrote with, so the words come back as
// they were emitted. Bytes beyond the last full four would be dropped. An empty code skips memcpy,
// because data() of an empty vector may be null.
std::vector<uint32_t> AsmResult::words() const
{
    std::vector<uint32_t> w(code.size() / 4);
    if (!w.empty()) std::memcpy(w.data(), code.data(), w.size() * 4);
    return w;
}

// A negative resolver result is not an error here: the name falls through to the user list. With
// no resolver, x, y, x gives 100000, 100001, 100000. The list grows with each new name, so ids
// stay stable across codes assembled with the same context.
int AsmContext::VariableId(const std::string& name)
{
    if (resolveVariable)
    {
        int id = resolveVariable(name);
        if (id >= 0) return id;
    }
    for (size_t i = 0; i < userVariables.size(); ++i)
        if (userVariables[i] == name) return 100000 + (int)i;
    userVariables.push_back(name);
    return 100000 + (int)userVariables.size() - 1;
}

// Scripts are searched first, so a script hides a resolver function of the same name. -1 means
// nobody knows the name, and the call instruction turns that into an error.
int AsmContext::FunctionId(const std::string& name) const
{
    for (size_t i = 0; i < scripts.size(); ++i)
        if (scripts[i] == name) return kFirstScriptId + (int)i;
    if (resolveFunction) return resolveFunction(name);
    return -1;
}

// A resolver replaces the local table completely: its result is returned unchecked and strings
// stays untouched.
int AsmContext::StringIndex(const std::string& text)
{
    if (resolveString) return resolveString(text);
    for (size_t i = 0; i < strings.size(); ++i)
        if (strings[i] == text) return (int)i;
    strings.push_back(text);
    return (int)strings.size() - 1;
}

namespace
{
struct OpInfo
{
    const char* name;
    uint8_t op;
};
// Matched against the part of the mnemonic before its first dot; type letters are parsed
// separately. A new instruction that has an operand needs its own branch in Instruction too,
// because the fallthrough there refuses operands.
const OpInfo kOps[] = {
    {"conv", eVM_CONV},       {"mul", eVM_MUL},       {"div", eVM_DIV},   {"rem", eVM_REM},
    {"mod", eVM_MOD},         {"add", eVM_ADD},       {"sub", eVM_SUB},   {"and", eVM_AND},
    {"or", eVM_OR},           {"xor", eVM_XOR},       {"neg", eVM_NEG},   {"not", eVM_NOT},
    {"shl", eVM_SHL},         {"shr", eVM_SHR},       {"slt", eVM_SLT},   {"sle", eVM_SLE},
    {"seq", eVM_SEQ},         {"sne", eVM_SNE},       {"sge", eVM_SGE},   {"sgt", eVM_SGT},
    {"pop", eVM_POP},         {"dup", eVM_DUP},       {"ret", eVM_RET},   {"exit", eVM_EXIT},
    {"popz", eVM_POPZ},       {"b", eVM_B},           {"bt", eVM_BT},     {"bf", eVM_BF},
    {"pushenv", eVM_PUSHENV}, {"popenv", eVM_POPENV}, {"push", eVM_PUSH}, {"call", eVM_CALL},
    {"break", eVM_BREAK},
};

// Exactly one letter is accepted. An empty part, as in "conv..i", gives -1 like an unknown letter
// does.
int TypeCode(const std::string& s)
{
    if (s.size() != 1) return -1;
    switch (s[0])
    {
        case 'd':
            return eVMT_Double;
        case 'f':
            return eVMT_Float;
        case 'i':
            return eVMT_Int;
        case 'l':
            return eVMT_Long;
        case 'b':
            return eVMT_Bool;
        case 'v':
            return eVMT_Variable;
        case 's':
            return eVMT_String;
        case 'e':
            return eVMT_Error;
        default:
            return -1;
    }
}

// Base 0 lets the prefix choose the radix: 0x10 is 16 and 010 is 8. The whole text must be a
// number, and *out is left alone on failure, so callers that preset a default keep it.
bool ParseInt(const std::string& s, long long* out)
{
    if (s.empty()) return false;
    char* end = nullptr;
    errno = 0;
    long long v = std::strtoll(s.c_str(), &end, 0);
    if (*end != 0 || errno != 0)
    {
        // Allow unsigned 32-bit hex words such as 0xFFFF0000.
        errno = 0;
        // The unsigned try reaches values above the signed 64-bit maximum, which made strtoll
        // report a range error. 0xFFFFFFFFFFFFFFFF is accepted this way and becomes -1 in the
        // cast.
        unsigned long long u = std::strtoull(s.c_str(), &end, 0);
        if (*end != 0 || errno != 0) return false;
        v = (long long)u;
    }
    *out = v;
    return true;
}

// The carriage return counts as blank, so sources with CRLF line ends assemble like those with LF.
// A blank text gives an empty one.
std::string Trim(const std::string& s)
{
    size_t a = s.find_first_not_of(" \t\r");
    if (a == std::string::npos) return "";
    size_t b = s.find_last_not_of(" \t\r");
    return s.substr(a, b - a + 1);
}

// Splits operands on blanks, keeping a double-quoted text whole (with \" and \\ escapes).
bool SplitOperands(const std::string& s, std::vector<std::string>* out, std::string* err)
{
    size_t i = 0;
    while (i < s.size())
    {
        while (i < s.size() && (s[i] == ' ' || s[i] == '\t'))
            ++i;
        if (i >= s.size()) break;
        if (s[i] == '"')
        {
            // The opening quote stays in the operand as a mark and the closing one is dropped: "a
            // b" is stored with one leading quote. push.s uses the mark to tell a text from a
            // #index.
            std::string t = "\"";
            ++i;
            bool closed = false;
            while (i < s.size())
            {
                char c = s[i++];
                if (c == '\\' && i < s.size())
                {
                    char e = s[i++];
                    t += e == 'n' ? '\n' : e == 't' ? '\t' : e;
                    continue;
                }
                if (c == '"')
                {
                    closed = true;
                    break;
                }
                t += c;
            }
            if (!closed)
            {
                *err = "unterminated string";
                return false;
            }
            out->push_back(t);
        }
        else
        {
            // A bare operand runs to the next blank. Commas do not separate operands, and a quote
            // in the middle is an ordinary character.
            size_t j = i;
            while (j < s.size() && s[j] != ' ' && s[j] != '\t')
                ++j;
            out->push_back(s.substr(i, j - i));
            i = j;
        }
    }
    return true;
}

// A branch whose label is resolved at the end of Run. wordOffset is a byte offset into res.code,
// and line is kept so that a missing label is reported where it was used.
struct Fixup
{
    size_t wordOffset;
    std::string label;
    int line;
};

struct Assembler
{
    AsmContext& ctx;
    AsmResult res;
    // Label name to the byte offset of the instruction that follows it; Run divides by 4 when it
    // computes a distance.
    std::map<std::string, uint32_t> labels;
    std::vector<Fixup> fixups;
    int line = 0;

    explicit Assembler(AsmContext& c) : ctx(c) {}

    // Returns false so that a caller can report and leave in one statement. Bytes already emitted
    // stay in res.code until Assemble clears them, so instructions may fail after emitting.
    bool Fail(const std::string& msg)
    {
        res.ok = false;
        res.error = "line " + std::to_string(line) + ": " + msg;
        return false;
    }
    void Emit32(uint32_t w)
    {
        uint8_t b[4];
        std::memcpy(b, &w, 4);
        res.code.insert(res.code.end(), b, b + 4);
    }
    // The low half goes first. For the double 0.5, whose bits are 0x3FE0000000000000, the words
    // are 0 and then 0x3FE00000.
    void Emit64(uint64_t w)
    {
        Emit32((uint32_t)w);
        Emit32((uint32_t)(w >> 32));
    }

    // Encodes a variable operand; returns false on a malformed one.
    bool VariableOperand(const std::string& text, uint16_t* imm, uint32_t* operand)
    {
        // Must run before the instruction word is emitted, since the reference recorded below
        // takes the current end of the code as that word's offset.
        std::string s = text;
        bool indexed = false;
        // The length test keeps a bare "[]" from being cut down to an empty name.
        if (s.size() > 2 && s.compare(s.size() - 2, 2, "[]") == 0)
        {
            indexed = true;
            s.resize(s.size() - 2);
        }
        std::string sel, name = s;
        // The first dot splits selector from name, so "a.b.c" has selector a and name b.c.
        size_t dot = s.find('.');
        if (dot != std::string::npos)
        {
            sel = s.substr(0, dot);
            name = s.substr(dot + 1);
        }
        if (name.empty()) return Fail("missing variable name in '" + text + "'");
        uint32_t bits = indexed ? 0u : kVarNoIndex;
        int32_t selector = eVMSel_Unspecified;
        // Becomes false for "stack": the immediate is then 0 and the kVarSelectorInWord bit stays
        // clear, so the selector is not read from the word.
        bool inWord = true;
        static const std::map<std::string, int32_t> kNames = {{"self", eVMSel_Self},
                                                              {"other", eVMSel_Other},
                                                              {"all", eVMSel_All},
                                                              {"noone", eVMSel_Noone},
                                                              {"global", eVMSel_Global},
                                                              {"local", eVMSel_Local},
                                                              {"localself", eVMSel_LocalOrSelf},
                                                              {"unspecified", eVMSel_Unspecified}};
        if (sel.empty())
            selector = eVMSel_Unspecified;
        else if (sel == "stack")
            inWord = false;
        else if (kNames.count(sel))
            selector = kNames.at(sel);
        else
        {
            long long n;
            if (!ParseInt(sel, &n)) return Fail("unknown selector '" + sel + "'");
            // Instance ids do not fit the 16-bit immediate, so they are stored relative to
            // kFirstScriptId with a flag bit. 100005 becomes selector 5 plus kVarInstanceBias, and
            // 165535 is the highest id that passes.
            if (n >= kFirstScriptId)
            {
                if (n - kFirstScriptId > 0xFFFF) return Fail("instance id too large: " + sel);
                bits |= kVarInstanceBias;
                selector = (int32_t)(n - kFirstScriptId);
            }
            else
            {
                // Other numbers must fit a signed 16-bit field, so 32767 passes and 40000 is
                // refused.
                if (n < -32768 || n > 32767) return Fail("selector out of range: " + sel);
                selector = (int32_t)n;
            }
        }
        // The selector travels as the low 16 bits of its signed value: -6 for a bare name becomes
        // 0xFFFA in the immediate.
        if (inWord) bits |= kVarSelectorInWord;
        int id = ctx.VariableId(name);
        if (id < 0) return Fail("unknown variable '" + name + "'");
        res.variables.push_back({(uint32_t)res.code.size(), name});
        *imm = inWord ? (uint16_t)selector : 0;
        *operand = bits | ((uint32_t)id & kVarIdMask);
        return true;
    }

    // Encodes one instruction at the end of res.code. Checks run from the most special form to the
    // plainest: .word, branches, break, push, pop, call, dup, and finally instructions without
    // operands.
    bool Instruction(const std::string& mnemonic, const std::vector<std::string>& ops)
    {
        // Handled before the split at dots, because the leading dot would leave an empty first
        // part. The value is cut to its low 32 bits.
        if (mnemonic == ".word")
        {
            long long v;
            if (ops.size() != 1 || !ParseInt(ops[0], &v)) return Fail(".word needs one number");
            Emit32((uint32_t)v);
            return true;
        }
        std::vector<std::string> parts;
        {
            std::stringstream ss(mnemonic);
            std::string p;
            while (std::getline(ss, p, '.'))
                parts.push_back(p);
        }
        const OpInfo* info = nullptr;
        for (const OpInfo& o : kOps)
            if (parts[0] == o.name) info = &o;
        if (info == nullptr) return Fail("unknown instruction '" + mnemonic + "'");
        // A type that is not written stays 0 in the instruction word, except for call, which falls
        // back to int below.
        int t1 = 0, t2 = 0;
        if (parts.size() > 1 && (t1 = TypeCode(parts[1])) < 0) return Fail("bad type in '" + mnemonic + "'");
        if (parts.size() > 2 && (t2 = TypeCode(parts[2])) < 0) return Fail("bad type in '" + mnemonic + "'");
        if (parts.size() > 3) return Fail("too many types in '" + mnemonic + "'");
        uint8_t op = info->op;

        // break is kept off the label path; it carries a numeric code and is encoded separately
        // below.
        if (op & kVMOpBranch && op != eVM_BREAK)
        {
            if (ops.size() != 1) return Fail(std::string(info->name) + " needs one label");
            if (op == eVM_POPENV && ops[0] == "break")
            {
                Emit32(VM_MakeBranch(op, 0) | ((uint32_t)kPopEnvBreakOut << 16));
                return true;
            }
            long long n;
            // A number wins over a label, so a label called "10" cannot be reached by name: b 10
            // means ten words.
            if (ParseInt(ops[0], &n))
                Emit32(VM_MakeBranch(op, (int32_t)n)); // raw word offset
            else
            {
                // The offset is taken before the word is emitted, so it points at the branch word
                // itself, which is also where the distance is measured from.
                fixups.push_back({res.code.size(), ops[0], line});
                Emit32(VM_MakeBranch(op, 0));
            }
            return true;
        }
        if (op == eVM_BREAK)
        {
            long long n = 0;
            if (ops.size() != 1 || !ParseInt(ops[0], &n)) return Fail("break needs its code");
            Emit32(VM_MakeWord(op, eVMT_Error, 0, (uint16_t)n));
            return true;
        }
        if (op == eVM_PUSH)
        {
            if (parts.size() != 2) return Fail("push needs one type");
            if (ops.size() != 1) return Fail("push needs one operand");
            const std::string& a = ops[0];
            long long n;
            switch (t1)
            {
                // The value sits inside the instruction word and no operand follows. Signed and
                // unsigned spellings are both accepted: -1 and 65535 give the same bits, 0xFFFF.
                case eVMT_Error:
                    if (!ParseInt(a, &n) || n < -32768 || n > 65535)
                        return Fail("push.e needs a 16-bit number");
                    Emit32(VM_MakeWord(op, t1, 0, (uint16_t)n));
                    return true;
                case eVMT_Int:
                    if (!ParseInt(a, &n)) return Fail("push.i needs a number");
                    Emit32(VM_MakeWord(op, t1, 0, 0));
                    // Only the low 32 bits are kept, so 0xFFFFFFFF is the same operand as -1.
                    Emit32((uint32_t)(int32_t)n);
                    return true;
                case eVMT_Long:
                    if (!ParseInt(a, &n)) return Fail("push.l needs a number");
                    Emit32(VM_MakeWord(op, t1, 0, 0));
                    Emit64((uint64_t)n);
                    return true;
                case eVMT_Bool:
                    Emit32(VM_MakeWord(op, t1, 0, 0));
                    if (a == "true" || a == "1")
                        Emit32(1);
                    else if (a == "false" || a == "0")
                        Emit32(0);
                    else
                        return Fail("push.b needs true or false");
                    return true;
                case eVMT_Double:
                case eVMT_Float:
                {
                    char* end = nullptr;
                    double d = std::strtod(a.c_str(), &end);
                    // Rejects both a text with no number at the start and one with anything left
                    // after it, such as 0.5x.
                    if (end == a.c_str() || *end != 0) return Fail("push needs a real number");
                    Emit32(VM_MakeWord(op, t1, 0, 0));
                    if (t1 == eVMT_Double)
                    {
                        uint64_t bits;
                        std::memcpy(&bits, &d, 8);
                        Emit64(bits);
                    }
                    else
                    {
                        float f = (float)d;
                        uint32_t bits;
                        std::memcpy(&bits, &f, 4);
                        Emit32(bits);
                    }
                    return true;
                }
                case eVMT_String:
                    Emit32(VM_MakeWord(op, t1, 0, 0));
                    // The leading quote is the mark left by SplitOperands and is removed before
                    // the lookup; a #index goes in as written, with no check against the string
                    // table.
                    if (!a.empty() && a[0] == '"')
                        Emit32((uint32_t)ctx.StringIndex(a.substr(1)));
                    else if (a.size() > 1 && a[0] == '#' && ParseInt(a.substr(1), &n))
                        Emit32((uint32_t)n);
                    else
                        return Fail("push.s needs a quoted text or #index");
                    return true;
                case eVMT_Variable:
                {
                    uint16_t imm;
                    uint32_t operand;
                    if (!VariableOperand(a, &imm, &operand)) return false;
                    Emit32(VM_MakeWord(op, t1, 0, imm));
                    Emit32(operand);
                    return true;
                }
                default:
                    return Fail("push cannot take this type");
            }
        }
        if (op == eVM_POP)
        {
            if (parts.size() != 3) return Fail("pop needs two types");
            // pop.e names no variable. Its two counts are packed into the immediate, n in the low
            // byte and m in the high byte: "4 1" gives 0x0104, and a missing m counts as 0.
            if (t1 == eVMT_Error)
            {
                long long n = 0, m = 0;
                if (ops.empty() || ops.size() > 2 || !ParseInt(ops[0], &n) ||
                    (ops.size() == 2 && !ParseInt(ops[1], &m)))
                    return Fail("pop.e needs n [m]");
                Emit32(VM_MakeWord(op, t1, t2, (uint16_t)((n & 0xFF) | ((m & 0xFF) << 8))));
                return true;
            }
            if (ops.size() != 1) return Fail("pop needs a variable");
            uint16_t imm;
            uint32_t operand;
            if (!VariableOperand(ops[0], &imm, &operand)) return false;
            Emit32(VM_MakeWord(op, t1, t2, imm));
            // The variable operand is one 32-bit word, so a first type of another size is refused.
            if (VM_TypeSize(t1) != 4) return Fail("pop with this first type has no variable operand");
            Emit32(operand);
            return true;
        }
        if (op == eVM_CALL)
        {
            if (ops.size() != 2) return Fail("call needs a function and an argument count");
            long long id, argc;
            // A numeric function is taken as the id without a lookup. A name must resolve to an id
            // of 0 or more.
            if (!ParseInt(ops[0], &id))
            {
                id = ctx.FunctionId(ops[0]);
                if (id < 0) return Fail("unknown function '" + ops[0] + "'");
            }
            if (!ParseInt(ops[1], &argc)) return Fail("bad argument count");
            // Recorded before the word is emitted, so the offset is that of the call word. The
            // name is the operand as written, which means a numeric call is listed under its
            // digits.
            res.functions.push_back({(uint32_t)res.code.size(), ops[0]});
            Emit32(VM_MakeWord(op, parts.size() > 1 ? t1 : eVMT_Int, 0, (uint16_t)argc));
            // The id takes as many bytes as the call's type has: two words for size 8, one for
            // size 4, none for other sizes.
            int size = VM_TypeSize(parts.size() > 1 ? t1 : eVMT_Int);
            if (size == 8)
                Emit64((uint64_t)id);
            else if (size == 4)
                Emit32((uint32_t)id);
            return true;
        }
        if (op == eVM_DUP)
        {
            long long n = 0;
            if (ops.size() > 1 || (ops.size() == 1 && !ParseInt(ops[0], &n)))
                return Fail("dup takes a count");
            Emit32(VM_MakeWord(op, t1, t2, (uint16_t)n));
            return true;
        }
        if (!ops.empty()) return Fail(std::string(info->name) + " takes no operand");
        Emit32(VM_MakeWord(op, t1, t2, 0));
        return true;
    }

    bool Run(const std::string& source)
    {
        std::stringstream ss(source);
        std::string raw;
        while (std::getline(ss, raw))
        {
            ++line;
            // Strip comments outside quoted text.
            bool inQuote = false;
            size_t cut = std::string::npos;
            for (size_t i = 0; i < raw.size(); ++i)
            {
                char c = raw[i];
                // A quote after a backslash does not end the text, so a semicolon or slashes
                // behind it are still part of the string.
                if (c == '"' && (i == 0 || raw[i - 1] != '\\')) inQuote = !inQuote;
                if (inQuote) continue;
                if (c == ';' || (c == '/' && i + 1 < raw.size() && raw[i + 1] == '/'))
                {
                    cut = i;
                    break;
                }
            }
            std::string s = Trim(raw.substr(0, cut));
            // Labels.
            for (;;)
            {
                // The loop takes several labels on one line, as in "a: b: ret.v". A colon behind a
                // quote belongs to a text, so push.s "a:b" is left whole.
                size_t colon = s.find(':');
                size_t quote = s.find('"');
                if (colon == std::string::npos || (quote != std::string::npos && quote < colon)) break;
                std::string label = Trim(s.substr(0, colon));
                if (label.empty() || label.find(' ') != std::string::npos) break;
                if (labels.count(label)) return Fail("label defined twice: " + label);
                // The code size at this point is the offset of the next instruction. A label on
                // the last line is therefore valid and points just past the end.
                labels[label] = (uint32_t)res.code.size();
                s = Trim(s.substr(colon + 1));
            }
            if (s.empty()) continue;
            size_t sp = s.find_first_of(" \t");
            std::string mnemonic = s.substr(0, sp);
            std::vector<std::string> ops;
            std::string err;
            if (sp != std::string::npos && !SplitOperands(s.substr(sp), &ops, &err)) return Fail(err);
            if (!Instruction(mnemonic, ops)) return false;
        }
        for (const Fixup& f : fixups)
        {
            auto it = labels.find(f.label);
            if (it == labels.end())
            {
                // Puts the line number back to the branch, since the counter stands at the end of
                // the source by now.
                line = f.line;
                return Fail("unknown label '" + f.label + "'");
            }
            // Distance in words from the branch word, negative for a backward jump. A branch at
            // byte 8 to a label at 20 gives 3; from 20 back to 8 it gives -3, stored as 0xFFFFFD
            // in the low 24 bits.
            int32_t words = ((int32_t)it->second - (int32_t)f.wordOffset) / 4;
            uint32_t w;
            std::memcpy(&w, &res.code[f.wordOffset], 4);
            // The top byte holds the opcode and must survive the patch.
            w = (w & 0xFF000000u) | ((uint32_t)words & 0xFFFFFFu);
            std::memcpy(&res.code[f.wordOffset], &w, 4);
        }
        // The one place that sets ok to true, reached after the last fixup.
        res.ok = true;
        return true;
    }
};
} // namespace

// Assembling with this context changes the running registries: a variable name that is not built
// in is registered as a user name, and quoted texts are added to the run-time strings. The scripts
// list starts empty, so script calls rely on Function_Find until the caller fills it.
AsmContext RegistryAsmContext()
{
    AsmContext c;
    c.resolveVariable = [](const std::string& name)
    {
        int id = BuiltinVar_Find(name.c_str());
        return id >= 0 ? id : Variable_AddUserName(name.c_str());
    };
    c.resolveFunction = [](const std::string& name)
    {
        int id = -1;
        return Function_Find(name.c_str(), &id) ? id : -1;
    };
    c.resolveString = [](const std::string& text) { return Code_AddRuntimeString(text.c_str()); };
    return c;
}

// Names and strings added to the context remain there even when assembly fails. The code is
// emptied on failure, so a half-written program cannot be run; the reference lists are not
// cleared, so check ok before using them.
AsmResult Assemble(const std::string& source, AsmContext& context)
{
    Assembler a(context);
    a.Run(source);
    if (!a.res.ok) a.res.code.clear();
    return a.res;
}
} // namespace zktest
