// The bytecode generator: turns a checked syntax tree into VM instructions.
#include "Code/Code_Generate.h"

#include "Code/Code_Lex.h"
#include "Code/VM_Instructions.h"
#include "Platform/Platform_Memory.h"
#include "Variable/Variable_List.h"

#include <cmath>
#include <cstring>
#include <string>
#include <unordered_map>

// ---------------------------------------------------------------------------
// VMWriteBuffer

VMWriteBuffer::VMWriteBuffer(int32_t capacity)
{
    // Reserve grows by doubling, which would never get anywhere from a size of 0.
    if (capacity < 16) capacity = 16;
    m_size = capacity;
    m_data = static_cast<uint8_t*>(ZK_ALLOC(static_cast<size_t>(capacity)));
}

VMWriteBuffer::~VMWriteBuffer()
{
    ZK_FREE(m_data);
    m_data = nullptr;
}

void VMWriteBuffer::Reserve(int32_t bytes)
{
    // Growing moves the data to a new block, so code that comes back to a word later keeps its
    // position, not a pointer. With 64 bytes full and 4 asked for, the size becomes 128.
    while (m_size - m_write < bytes)
    {
        int32_t capacity = m_size * 2;
        uint8_t* data = static_cast<uint8_t*>(ZK_ALLOC(static_cast<size_t>(capacity)));
        memcpy(data, m_data, static_cast<size_t>(m_write));
        ZK_FREE(m_data);
        m_data = data;
        m_size = capacity;
    }
}

void VMWriteBuffer::WriteWord(uint32_t word)
{
    Reserve(4);
    memcpy(m_data + m_write, &word, 4);
    m_write += 4;
}

void VMWriteBuffer::WriteInt64(int64_t value)
{
    // The low word goes first, so on a little-endian machine the eight bytes read back as one
    // 64-bit value. The cast to unsigned keeps the shift free of sign bits.
    uint64_t u = static_cast<uint64_t>(value);
    WriteWord(static_cast<uint32_t>(u));
    WriteWord(static_cast<uint32_t>(u >> 32));
}

void VMWriteBuffer::WriteDouble(double value)
{
    uint64_t u;
    memcpy(&u, &value, 8);
    WriteInt64(static_cast<int64_t>(u));
}

// ---------------------------------------------------------------------------
// Labels

struct CodeLabel
{
    CodeLabel* next; // in the generator's list of every label
    const char* name;
    // Byte position in the code; it means something only once placed is set.
    int32_t offset;
    int32_t* pending; // offsets of branch words written before placing
    int32_t pendingCount;
    int32_t pendingCapacity;
    bool placed;
    int32_t uses; // breaks aimed at the label
};

namespace
{
// Type codes of the instruction word.
constexpr uint8_t T_D = eVMT_Double;
constexpr uint8_t T_F = eVMT_Float;
constexpr uint8_t T_I = eVMT_Int;
constexpr uint8_t T_L = eVMT_Long;
constexpr uint8_t T_B = eVMT_Bool;
constexpr uint8_t T_V = eVMT_Variable;
constexpr uint8_t T_S = eVMT_String;
constexpr uint8_t T_E = eVMT_Error;

int TypeSize(uint8_t type)
{
    switch (type)
    {
        case T_D:
        case T_L:
            return 8;
        case T_V:
            return 16;
        default:
            return 4;
    }
}

uint8_t Wider(uint8_t left, uint8_t right)
{
    // On equal sizes the left type wins: int and bool give whichever stands on the left.
    return TypeSize(left) < TypeSize(right) ? right : left;
}

// The type an arithmetic instruction leaves, as the VM produces it. A pair
// that fails stops the run there, but the code check still needs the stack
// to hold a number in its place.
uint8_t ArithResult(uint32_t opcode, uint8_t left, uint8_t right)
{
    const uint8_t type = VM_ArithResultType(static_cast<uint8_t>(opcode), left, right);
    return type == eVMT_Error ? T_D : type;
}

// Variable reference bits of push.v and pop.v.
constexpr uint32_t kRefNoIndex = 0x80000000u;
constexpr uint32_t kRefInstanceId = 0x40000000u;
constexpr uint32_t kRefSelectorInWord = 0x20000000u;
constexpr int32_t kInstanceIdBase = 100000;

// The string-table index of a string constant. Texts are kept once: an index
// handed out before is reused while the table still holds the same text there.
int32_t StringIndex(const char* text)
{
    static std::unordered_map<std::string, int32_t> s_Known;
    if (text == nullptr) text = "";
    auto found = s_Known.find(text);
    if (found != s_Known.end())
    {
        // The map outlives changes to the string table, so a remembered index counts only if the
        // table still holds this text there. Otherwise the text is added again and the map entry
        // is overwritten with the new index.
        const char* there = Code_GetString(found->second);
        if (there != nullptr && strcmp(there, text) == 0) return found->second;
    }
    int32_t index = Code_AddRuntimeString(text);
    s_Known[text] = index;
    return index;
}

// Whether a constant selector fits the instruction's 16-bit immediate, and
// the immediate and reference bits that encode it.
bool EncodeSelector(int32_t selector, uint32_t* immediate, uint32_t* bits)
{
    // Selector -1 becomes immediate 0xFFFF. 100005 becomes 5 with kRefInstanceId also set, which
    // tells it from a plain 5; this form reaches up to 165535. 40000 fits neither range, so the
    // caller has to push it as a stack item.
    if (selector >= -32768 && selector <= 32767)
    {
        *immediate = static_cast<uint32_t>(selector) & 0xFFFFu;
        *bits = kRefSelectorInWord;
        return true;
    }
    if (selector >= kInstanceIdBase && selector - kInstanceIdBase <= 0xFFFF)
    {
        *immediate = static_cast<uint32_t>(selector - kInstanceIdBase);
        *bits = kRefSelectorInWord | kRefInstanceId;
        return true;
    }
    return false;
}
} // namespace

// ---------------------------------------------------------------------------
// CodeGen

void CodeGen::Init(int32_t codeCapacity, int32_t lineCapacity)
{
    // Both buffers belong to the generator until Finish hands them over; every Emit method writes
    // through m_code, so Init has to come first.
    m_code = new VMWriteBuffer(codeCapacity);
    m_lines = new VMWriteBuffer(lineCapacity);
    m_typeDepth = m_typeMaxDepth = 0;
    m_continue = m_break = nullptr;
    m_switchDepth = m_loopSwitchDepth = 0;
}

CodeGen::~CodeGen()
{
    delete m_code;
    delete m_lines;
    ZK_FREE(m_types);
    ZK_FREE(m_switchTypes);
    while (m_labels)
    {
        CodeLabel* next = m_labels->next;
        ZK_FREE(m_labels->pending);
        ZK_FREE(m_labels);
        m_labels = next;
    }
}

void CodeGen::Finish(VMBuffer** code, VMBuffer** lines)
{
    // The caller takes over each buffer that holds something; an empty one is deleted here and
    // reported as null. Clearing both members at the end keeps the destructor from deleting what
    // was handed out.
    m_code->Finish();
    m_lines->Finish();
    if (m_code->Position() == 0)
    {
        delete m_code;
        *code = nullptr;
    }
    else
        *code = m_code;
    if (m_lines->Position() == 0)
    {
        delete m_lines;
        *lines = nullptr;
    }
    else
        *lines = m_lines;
    m_code = m_lines = nullptr;
}

void CodeGen::EmitOp(uint32_t opcode, uint32_t type, uint32_t immediate)
{
    // The opcode fills the top byte, the type the next one and the immediate the low 16 bits.
    // Masking lets a negative immediate through as its low half: -5 is stored as 0xFFFB.
    m_code->WriteWord((opcode << 24) | ((type & 0xFF) << 16) | (immediate & 0xFFFF));
}

void CodeGen::EmitOp2(uint32_t opcode, uint32_t t1, uint32_t t2, uint32_t immediate)
{
    // t1, the low half of the type byte, is the operand on top of the stack, and t2 the one below
    // it. For eVM_CONV, t1 is the type converted from and t2 the type converted to.
    m_code->WriteWord((opcode << 24) | ((t2 & 0xF) << 20) | ((t1 & 0xF) << 16) | (immediate & 0xFFFF));
}

CodeLabel* CodeGen::NewLabel(const char* name)
{
    // Only name and next are filled in; the code counts on the rest being zero: not placed, no
    // pending branches, no uses. Labels live until the destructor, and the name is not copied.
    CodeLabel* label = static_cast<CodeLabel*>(ZK_ALLOC(sizeof(CodeLabel)));
    label->name = name;
    label->next = m_labels;
    m_labels = label;
    return label;
}

void CodeGen::EmitBranch(uint32_t opcode, CodeLabel* label)
{
    int32_t at = m_code->Position();
    if (label->placed)
    {
        // Distances count words from the branch word itself. A branch at byte 20 to a label at
        // byte 8 gives -3, stored in 24 bits as 0xFFFFFD.
        int32_t distance = (label->offset - at) / 4;
        m_code->WriteWord((opcode << 24) | (static_cast<uint32_t>(distance) & 0xFFFFFFu));
        return;
    }
    // A forward branch is written with distance 0, and its position is noted for PlaceLabel to
    // fill in.
    m_code->WriteWord(opcode << 24);
    if (label->pendingCount == label->pendingCapacity)
    {
        label->pendingCapacity = label->pendingCapacity ? label->pendingCapacity * 2 : 4;
        label->pending = static_cast<int32_t*>(
            ZK_REALLOC(label->pending, sizeof(int32_t) * static_cast<size_t>(label->pendingCapacity)));
    }
    label->pending[label->pendingCount++] = at;
}

void CodeGen::PlaceLabel(CodeLabel* label)
{
    // Placing writes no instruction, so several labels can share one position. From here on
    // EmitBranch writes the distance directly; the branches noted earlier are patched now. A label
    // at byte 40 gives a branch at byte 12 the distance 7.
    label->offset = m_code->Position();
    label->placed = true;
    for (int32_t i = 0; i < label->pendingCount; ++i)
    {
        uint32_t* word = m_code->WordAt(label->pending[i]);
        int32_t distance = (label->offset - label->pending[i]) / 4;
        *word = (*word & 0xFF000000u) | (static_cast<uint32_t>(distance) & 0xFFFFFFu);
    }
    label->pendingCount = 0;
}

void CodeGen::PushType(uint8_t type)
{
    // The type stack follows, while code is generated, what the VM's stack will hold at run time.
    // PushType and PopType emit nothing, so they have to be paired by hand with the instructions
    // that push and consume values.
    if (m_typeDepth == m_typeCapacity)
    {
        m_typeCapacity = m_typeCapacity ? m_typeCapacity * 2 : 64;
        m_types = static_cast<uint8_t*>(ZK_REALLOC(m_types, static_cast<size_t>(m_typeCapacity)));
    }
    m_types[m_typeDepth++] = type;
    if (m_typeDepth > m_typeMaxDepth) m_typeMaxDepth = m_typeDepth;
}

uint8_t CodeGen::PopType()
{
    // An empty stack gives T_E instead of reading below the array.
    return m_typeDepth > 0 ? m_types[--m_typeDepth] : T_E;
}

uint8_t CodeGen::TopType() const
{
    return m_typeDepth > 0 ? m_types[m_typeDepth - 1] : T_E;
}

void CodeGen::ConvertTo(uint8_t type)
{
    // The item changes its type in place, so the depth is the same afterwards. No instruction is
    // written when the type already fits.
    uint8_t t = PopType();
    if (t != type) EmitOp2(eVM_CONV, t, type);
    PushType(type);
}

// --- expressions -----------------------------------------------------------

void CodeGen::EmitExpression(const STreeNode* node)
{
    // The emitters called here leave their result's type on the type stack, which the caller reads
    // and pops once an instruction consumes the value.
    switch (node->kind)
    {
        case TREE_CONSTANT:
            EmitConstant(node);
            break;
        case TREE_CALL:
            EmitCall(node);
            break;
        case TREE_VARIABLE:
        case TREE_SIMPLE_VARIABLE:
            EmitVariableRead(node);
            break;
        case TREE_UNARY:
            EmitUnary(node);
            break;
        case TREE_BINARY:
            EmitBinary(node);
            break;
        default:
            break;
    }
}

void CodeGen::EmitConstant(const STreeNode* node)
{
    const SValue& value = node->value;
    if (value.kind == VALUE_STRING)
    {
        EmitOp(eVM_PUSH, T_S);
        m_code->WriteInt(StringIndex(value.str));
        PushType(T_S);
        return;
    }
    if (value.kind != VALUE_REAL) return;
    double d = value.val;
    // Whole numbers within the 64-bit range are pushed as integers.
    if (d >= -9223372036854775808.0 && d < 9223372036854775808.0 && d == std::trunc(d))
    {
        // The range test above excludes 2^63 itself, which a double can hold but an int64_t
        // cannot, so this cast is defined. NaN and the infinities fail the test and are pushed as
        // doubles.
        int64_t n = static_cast<int64_t>(d);
        if (n >= -32768 && n <= 32767)
        {
            // Small numbers travel in the instruction's own immediate, marked by T_E in the type
            // field, yet the item on the stack is an int. 7 takes one word, 100000 two and
            // 3000000000 three.
            EmitOp(eVM_PUSH, T_E, static_cast<uint32_t>(n));
            PushType(T_I);
        }
        else if (n >= INT32_MIN && n <= INT32_MAX)
        {
            EmitOp(eVM_PUSH, T_I);
            m_code->WriteInt(static_cast<int32_t>(n));
            PushType(T_I);
        }
        else
        {
            EmitOp(eVM_PUSH, T_L);
            m_code->WriteInt64(n);
            PushType(T_L);
        }
        return;
    }
    EmitOp(eVM_PUSH, T_D);
    m_code->WriteDouble(d);
    PushType(T_D);
}

void CodeGen::EmitCall(const STreeNode* node)
{
    // Arguments are emitted from last to first, so they are also evaluated in that order and the
    // first ends up on top. For f(a, b) the code of b comes before that of a.
    for (int32_t i = node->childCount - 1; i >= 0; --i)
    {
        EmitExpression(&node->children[i]);
        uint8_t t = PopType();
        if (t != T_V) EmitOp2(eVM_CONV, t, T_V);
    }
    // The immediate is the argument count; the function id follows in a word of its own.
    EmitOp(eVM_CALL, T_I, static_cast<uint32_t>(node->childCount));
    m_code->WriteInt(node->op);
    PushType(T_V);
}

// Pushes the instance and index items of a variable access and writes the
// push.v or pop.v that uses them.
void CodeGen::EmitVariableAccess(const STreeNode* node, bool store, uint8_t valueType)
{
    uint32_t opcode = store ? eVM_POP : eVM_PUSH;
    // The first type is the variable's; a store names the value's type in the second, so the value
    // needs no conversion beforehand.
    uint32_t t1 = T_V, t2 = store ? valueType : 0;
    // The variable id keeps 29 bits, because the top three of the reference word are the kRef
    // flags.
    uint32_t id = static_cast<uint32_t>(node->op) & 0x1FFFFFFFu;
    uint32_t immediate = 0, bits = 0;
    if (node->kind == TREE_SIMPLE_VARIABLE && EncodeSelector(node->instance, &immediate, &bits))
    {
        EmitOp2(opcode, t1, t2, immediate);
        m_code->WriteWord(id | kRefNoIndex | bits);
        return;
    }
    // The selector as a stack item: an expression, or a constant selector
    // that does not fit the instruction's 16 bits.
    if (node->kind == TREE_SIMPLE_VARIABLE)
    {
        EmitOp(eVM_PUSH, T_I);
        m_code->WriteInt(node->instance);
        PushType(T_I);
    }
    else
    {
        EmitExpression(&node->children[0]);
        ConvertTo(T_I);
    }
    bool indexed = node->kind == TREE_VARIABLE && node->childCount > 1;
    if (indexed)
    {
        EmitExpression(&node->children[1]);
        ConvertTo(T_I);
        if (node->childCount > 2)
        {
            // Two indices are folded into one int, first * 32000 + second: a[2, 5] reads item
            // 64005. The pushed 32000 needs no PushType, since the multiplication consumes it at
            // once and an int stays on top.
            EmitOp(eVM_PUSH, T_I);
            m_code->WriteInt(32000);
            EmitOp2(eVM_MUL, T_I, T_I);
            EmitExpression(&node->children[2]);
            ConvertTo(T_I);
            EmitOp2(eVM_ADD, T_I, T_I);
            PopType();
        }
        PopType();
    }
    // The instruction consumes selector and index, so their types go now. The type of a stored
    // value is not here any more: the caller popped it before the call.
    PopType();
    EmitOp2(opcode, t1, t2);
    // With kRefNoIndex clear, an index lies on the stack above the selector. kRefSelectorInWord
    // stays clear in both cases, because the selector was pushed.
    m_code->WriteWord(id | (indexed ? 0u : kRefNoIndex));
}

void CodeGen::EmitVariableRead(const STreeNode* node)
{
    EmitVariableAccess(node, false, 0);
    PushType(T_V);
}

void CodeGen::EmitUnary(const STreeNode* node)
{
    EmitExpression(&node->children[0]);
    uint8_t t = TopType();
    switch (node->op)
    {
        case TOKEN_NOT:
            // Logical and bitwise not share eVM_NOT, and only the operand type in the word tells
            // them apart. Numbers and variables therefore become bool here, while the bitwise case
            // below turns reals and variables into int.
            if (t == T_D || t == T_F || t == T_I || t == T_L || t == T_V) ConvertTo(T_B);
            EmitOp(eVM_NOT, TopType());
            break;
        case TOKEN_MINUS:
            EmitOp(eVM_NEG, t);
            break;
        case TOKEN_BIT_NOT:
            if (t == T_D || t == T_F || t == T_V) ConvertTo(T_I);
            EmitOp(eVM_NOT, TopType());
            break;
        default:
            break;
    }
}

void CodeGen::ConvertForOperator(int op)
{
    // Conversion reaches only the top item, so EmitBinary calls this after each operand, before
    // the next one covers it. Comparisons are not listed and keep their operand types.
    switch (op)
    {
        case TOKEN_AND:
        case TOKEN_OR:
        case TOKEN_XOR:
            ConvertTo(T_B);
            break;
        case TOKEN_PLUS:
        case TOKEN_MINUS:
        case TOKEN_TIMES:
        case TOKEN_DIVIDE:
        case TOKEN_DIV:
        case TOKEN_MOD:
            // A comparison leaves a bool, so in (a < b) + 1 the left side becomes an int first.
            // Strings and variables stay as they are.
            if (TopType() == T_B) ConvertTo(T_I);
            break;
        case TOKEN_BIT_OR:
        case TOKEN_BIT_AND:
        case TOKEN_BIT_XOR:
        case TOKEN_SHIFT_LEFT:
        case TOKEN_SHIFT_RIGHT:
            ConvertTo(T_I);
            break;
        default:
            break;
    }
}

void CodeGen::EmitBinary(const STreeNode* node)
{
    EmitExpression(&node->children[0]);
    ConvertForOperator(node->op);
    EmitExpression(&node->children[1]);
    ConvertForOperator(node->op);
    // The right operand was pushed last, so its type comes off first.
    uint8_t r = PopType();
    uint8_t l = PopType();
    uint32_t opcode;
    bool comparison = false;
    switch (node->op)
    {
        // Inside an expression a single = compares; assignments are statements and go through
        // EmitAssignment.
        case TOKEN_ASSIGN:
        case TOKEN_EQUAL:
            opcode = eVM_SEQ;
            comparison = true;
            break;
        case TOKEN_LESS:
            opcode = eVM_SLT;
            comparison = true;
            break;
        case TOKEN_LESS_EQUAL:
            opcode = eVM_SLE;
            comparison = true;
            break;
        case TOKEN_NOT_EQUAL:
            opcode = eVM_SNE;
            comparison = true;
            break;
        case TOKEN_GREATER_EQUAL:
            opcode = eVM_SGE;
            comparison = true;
            break;
        case TOKEN_GREATER:
            opcode = eVM_SGT;
            comparison = true;
            break;
        case TOKEN_PLUS:
            opcode = eVM_ADD;
            break;
        case TOKEN_MINUS:
            opcode = eVM_SUB;
            break;
        case TOKEN_TIMES:
            opcode = eVM_MUL;
            break;
        case TOKEN_DIVIDE:
            opcode = eVM_DIV;
            break;
        // TOKEN_DIV maps to eVM_REM, while eVM_DIV serves TOKEN_DIVIDE; the similar names are easy
        // to swap.
        case TOKEN_DIV:
            opcode = eVM_REM;
            break;
        case TOKEN_MOD:
            opcode = eVM_MOD;
            break;
        // The logical and the bitwise operators share opcodes. ConvertForOperator has already made
        // both operands bool or both int, and those types in the word keep the two apart.
        case TOKEN_AND:
        case TOKEN_BIT_AND:
            opcode = eVM_AND;
            break;
        case TOKEN_OR:
        case TOKEN_BIT_OR:
            opcode = eVM_OR;
            break;
        case TOKEN_XOR:
        case TOKEN_BIT_XOR:
            opcode = eVM_XOR;
            break;
        case TOKEN_SHIFT_LEFT:
            opcode = eVM_SHL;
            break;
        case TOKEN_SHIFT_RIGHT:
            opcode = eVM_SHR;
            break;
        default:
            PushType(Wider(l, r));
            return;
    }
    EmitOp2(opcode, r, l);
    PushType(comparison ? T_B : ArithResult(opcode, l, r));
}

void CodeGen::EmitExpressionCode(const STreeNode* root)
{
    // The value is left on the stack as a variable; no return instruction is written here.
    EmitExpression(root);
    ConvertTo(T_V);
}

// --- statements ------------------------------------------------------------

void CodeGen::EmitProgram(const STreeNode* root)
{
    if (root->kind != TREE_BLOCK) return;
    for (int32_t i = 0; i < root->childCount; ++i)
        EmitStatement(&root->children[i]);
}

void CodeGen::EmitStore(const STreeNode* target, uint8_t type)
{
    EmitVariableAccess(target, true, type);
}

void CodeGen::EmitAssignment(const STreeNode* node)
{
    const STreeNode* target = &node->children[0];
    const STreeNode* value = &node->children[1];
    if (node->op == TOKEN_ASSIGN)
    {
        // The value goes on the stack first; EmitStore then pushes selector and index above it
        // where needed. In x = 5 the int is stored as it is, with its type named in the
        // instruction.
        EmitExpression(value);
        EmitStore(target, PopType());
        return;
    }
    // The old value is read, combined and stored back, so the target's selector and index
    // expressions are emitted once for the read and once more for the store.
    EmitVariableRead(target);
    // The value read is a variable in every case, so only the right side's type has to be
    // followed, in c.
    PopType();
    EmitExpression(value);
    uint8_t c = PopType();
    uint32_t opcode;
    switch (node->op)
    {
        case TOKEN_ADD_ASSIGN:
            opcode = eVM_ADD;
            break;
        case TOKEN_SUB_ASSIGN:
            opcode = eVM_SUB;
            break;
        case TOKEN_MUL_ASSIGN:
            opcode = eVM_MUL;
            break;
        case TOKEN_DIV_ASSIGN:
            opcode = eVM_DIV;
            break;
        case TOKEN_OR_ASSIGN:
            opcode = eVM_OR;
            break;
        case TOKEN_AND_ASSIGN:
            opcode = eVM_AND;
            break;
        default:
            opcode = eVM_XOR;
            break;
    }
    // Bitwise operators keep int and long operands and convert the rest to int; the arithmetic
    // ones convert only bool.
    if (opcode == eVM_OR || opcode == eVM_AND || opcode == eVM_XOR)
    {
        if (c != T_I && c != T_L)
        {
            EmitOp2(eVM_CONV, c, T_I);
            c = T_I;
        }
    }
    else if (c == T_B)
    {
        EmitOp2(eVM_CONV, T_B, T_I);
        c = T_I;
    }
    EmitOp2(opcode, c, T_V);
    EmitStore(target, T_V);
}

// Emits a loop body with its own continue and break targets. Switch values
// pushed outside the loop stay below its continue target.
void CodeGen::EmitLoopBody(const STreeNode* body, CodeLabel* continueTarget, CodeLabel* breakTarget)
{
    // The outer targets are kept in locals, so loops nest to any depth and get their own targets
    // back. Recording m_switchDepth lets a continue discard only the switch values pushed inside
    // this loop, not those of a switch around it.
    CodeLabel* savedContinue = m_continue;
    CodeLabel* savedBreak = m_break;
    int32_t savedSwitchDepth = m_loopSwitchDepth;
    m_continue = continueTarget;
    m_break = breakTarget;
    m_loopSwitchDepth = m_switchDepth;
    EmitStatement(body);
    m_continue = savedContinue;
    m_break = savedBreak;
    m_loopSwitchDepth = savedSwitchDepth;
}

void CodeGen::EmitSwitch(const STreeNode* node)
{
    // The switch value stays on the VM's stack for the whole statement, though its type is popped
    // here. m_switchTypes remembers the type for a continue that leaves the switch early.
    EmitExpression(&node->children[0]);
    uint8_t c = PopType();
    if (m_switchDepth == m_switchCapacity)
    {
        m_switchCapacity = m_switchCapacity ? m_switchCapacity * 2 : 16;
        m_switchTypes =
            static_cast<uint8_t*>(ZK_REALLOC(m_switchTypes, static_cast<size_t>(m_switchCapacity)));
    }
    m_switchTypes[m_switchDepth++] = c;
    CodeLabel* savedBreak = m_break;
    CodeLabel* end = NewLabel("End");
    // Only break is redirected; a continue inside the switch still aims at the loop around it.
    m_break = end;

    // The tests, in source order; one label per case or default.
    int32_t count = node->childCount;
    CodeLabel** labels = static_cast<CodeLabel**>(ZK_ALLOC(sizeof(CodeLabel*) * static_cast<size_t>(count)));
    for (int32_t i = 1; i < count; ++i)
    {
        const STreeNode* child = &node->children[i];
        if (child->kind == TOKEN_CASE || child->kind == TREE_CASE_CONSTANT)
        {
            // The comparison consumes a copy, so the value itself is still there for the next test
            // and for the eVM_POPZ at the end.
            EmitOp(eVM_DUP, c);
            EmitExpression(&child->children[0]);
            uint8_t b = PopType();
            EmitOp2(eVM_SEQ, b, c);
            labels[i] = NewLabel("Switch Clause");
            EmitBranch(eVM_BT, labels[i]);
        }
        else if (child->kind == TOKEN_DEFAULT)
        {
            labels[i] = NewLabel("Switch Default");
            EmitBranch(eVM_B, labels[i]);
        }
    }
    EmitBranch(eVM_B, end);

    // The clauses; labels are placed before the statement that follows them.
    int32_t firstUnplaced = 1;
    for (int32_t i = 1; i < count; ++i)
    {
        const STreeNode* child = &node->children[i];
        if (child->kind == TOKEN_CASE || child->kind == TREE_CASE_CONSTANT || child->kind == TOKEN_DEFAULT)
            continue;
        // Case labels in a row all land on the statement that follows them. No branch separates
        // the clauses, so one without a break runs on into the next.
        for (int32_t j = firstUnplaced; j < i; ++j)
            if (labels[j] && !labels[j]->placed) PlaceLabel(labels[j]);
        firstUnplaced = i + 1;
        EmitStatement(child);
    }
    // Labels after the last statement have nothing to run and are placed at the end.
    for (int32_t j = firstUnplaced; j < count; ++j)
        if (labels[j] && !labels[j]->placed) PlaceLabel(labels[j]);
    // The end label stands before the pop, so a break, a value without a match and a clause that
    // runs out all drop the switch value exactly once.
    PlaceLabel(end);
    EmitOp(eVM_POPZ, c);
    ZK_FREE(labels);
    m_break = savedBreak;
    --m_switchDepth;
}

void CodeGen::EmitStatement(const STreeNode* node)
{
    switch (node->kind)
    {
        case TREE_BLOCK:
            for (int32_t i = 0; i < node->childCount; ++i)
                EmitStatement(&node->children[i]);
            break;
        case TREE_CALL:
            EmitCall(node);
            // A call used as a statement leaves a result that nobody reads; unless it is dropped,
            // the stack grows with each run.
            EmitOp(eVM_POPZ, PopType());
            break;
        case TREE_ASSIGNMENT:
            EmitAssignment(node);
            break;
        case TOKEN_IF:
        {
            CodeLabel* elseLabel = NewLabel("Else");
            EmitExpression(&node->children[0]);
            ConvertTo(T_B);
            // The branch consumes the condition, so its type goes before either part is emitted.
            PopType();
            EmitBranch(eVM_BF, elseLabel);
            EmitStatement(&node->children[1]);
            if (node->childCount > 2)
            {
                CodeLabel* end = NewLabel("End");
                EmitBranch(eVM_B, end);
                PlaceLabel(elseLabel);
                EmitStatement(&node->children[2]);
                PlaceLabel(end);
            }
            else
                PlaceLabel(elseLabel);
            break;
        }
        case TOKEN_WHILE:
        {
            CodeLabel* repeat = NewLabel("Repeat");
            CodeLabel* end = NewLabel("End");
            PlaceLabel(repeat);
            EmitExpression(&node->children[0]);
            ConvertTo(T_B);
            PopType();
            EmitBranch(eVM_BF, end);
            EmitLoopBody(&node->children[1], repeat, end);
            EmitBranch(eVM_B, repeat);
            PlaceLabel(end);
            break;
        }
        case TOKEN_DO:
        {
            CodeLabel* repeat = NewLabel("Repeat");
            CodeLabel* condition = NewLabel("Repeat");
            CodeLabel* end = NewLabel("End");
            PlaceLabel(repeat);
            // A continue goes on to the condition instead of skipping it. The loop repeats while
            // the condition is false, hence eVM_BF back to the start.
            EmitLoopBody(&node->children[0], condition, end);
            PlaceLabel(condition);
            EmitExpression(&node->children[1]);
            ConvertTo(T_B);
            PopType();
            EmitBranch(eVM_BF, repeat);
            PlaceLabel(end);
            break;
        }
        case TOKEN_FOR:
        {
            CodeLabel* start = NewLabel("Start");
            CodeLabel* repeat = NewLabel("Repeat");
            CodeLabel* end = NewLabel("End");
            EmitStatement(&node->children[0]);
            PlaceLabel(start);
            EmitExpression(&node->children[1]);
            ConvertTo(T_B);
            PopType();
            EmitBranch(eVM_BF, end);
            // The body is child 3 and the step child 2, so they are emitted out of tree order. A
            // continue aims at the step, without which the loop variable would not advance.
            EmitLoopBody(&node->children[3], repeat, end);
            PlaceLabel(repeat);
            EmitStatement(&node->children[2]);
            EmitBranch(eVM_B, start);
            PlaceLabel(end);
            break;
        }
        case TOKEN_REPEAT:
        {
            CodeLabel* repeat = NewLabel("Repeat");
            CodeLabel* decrement = NewLabel("Repeat");
            CodeLabel* end = NewLabel("End");
            EmitExpression(&node->children[0]);
            ConvertTo(T_I);
            PopType();
            // The counter lives on the stack below the body and is tested on a copy, so a count of
            // 0 or less skips the body. repeat (3) leaves 2, 1 and then 0 after the three runs,
            // and 0 converts to false.
            EmitOp(eVM_DUP, T_I);
            EmitOp(eVM_PUSH, T_I);
            m_code->WriteInt(0);
            EmitOp2(eVM_SLE, T_I, T_I);
            EmitBranch(eVM_BT, end);
            PlaceLabel(repeat);
            EmitLoopBody(&node->children[1], decrement, end);
            PlaceLabel(decrement);
            EmitOp(eVM_PUSH, T_I);
            m_code->WriteInt(1);
            EmitOp2(eVM_SUB, T_I, T_I);
            EmitOp(eVM_DUP, T_I);
            EmitOp2(eVM_CONV, T_I, T_B);
            EmitBranch(eVM_BT, repeat);
            PlaceLabel(end);
            // The first test, a break and the normal end all arrive here with the counter still on
            // the stack, so one pop serves them all.
            EmitOp(eVM_POPZ, T_I);
            break;
        }
        case TOKEN_WITH:
        {
            CodeLabel* popEnv = NewLabel("PopEnv");
            CodeLabel* start = NewLabel("Start");
            CodeLabel* end = NewLabel("End");
            EmitExpression(&node->children[0]);
            ConvertTo(T_I);
            PopType();
            // The two environment instructions point at each other: eVM_PUSHENV at the eVM_POPENV
            // word, and that one back to the body's start. A continue goes to eVM_POPENV, as the
            // end of the body does.
            EmitBranch(eVM_PUSHENV, popEnv);
            PlaceLabel(start);
            EmitLoopBody(&node->children[1], popEnv, end);
            PlaceLabel(popEnv);
            EmitBranch(eVM_POPENV, start);
            // A break must leave the environment without going back to the body, so it gets its
            // own eVM_POPENV word with a fixed operand in place of a distance. The normal path
            // jumps over that word, and without a break none of this is written.
            if (end->uses > 0)
            {
                CodeLabel* cleanUp = NewLabel("CleanUpEnd");
                EmitBranch(eVM_B, cleanUp);
                PlaceLabel(end);
                m_code->WriteWord((static_cast<uint32_t>(eVM_POPENV) << 24) | 0x00F00000u);
                PlaceLabel(cleanUp);
            }
            else
                PlaceLabel(end);
            break;
        }
        case TOKEN_SWITCH:
            EmitSwitch(node);
            break;
        case TOKEN_RETURN:
            EmitExpression(&node->children[0]);
            // eVM_RET is written with the variable type only, so a result of another type is
            // converted first.
            ConvertTo(T_V);
            PopType();
            EmitOp(eVM_RET, T_V);
            break;
        case TOKEN_EXIT:
            EmitOp(eVM_EXIT, T_I);
            break;
        case TOKEN_BREAK:
            // Outside a loop or switch there is no target and nothing is emitted. The use count is
            // what the with statement checks for its extra exit.
            if (m_break)
            {
                ++m_break->uses;
                EmitBranch(eVM_B, m_break);
            }
            break;
        case TOKEN_CONTINUE:
            // For a continue in a switch in a loop, m_switchDepth is 1 and m_loopSwitchDepth 0, so
            // one value is popped. m_switchDepth itself stays, because the code that follows is
            // still inside the switch.
            if (m_continue)
            {
                // Discard the values of the switches between here and the loop.
                for (int32_t i = m_switchDepth - 1; i >= m_loopSwitchDepth; --i)
                    EmitOp(eVM_POPZ, m_switchTypes[i]);
                EmitBranch(eVM_B, m_continue);
            }
            break;
        case TOKEN_GLOBALVAR:
            // The names are declared while the code is generated, and no instruction is written.
            for (int32_t i = 0; i < node->childCount; ++i)
                Variable_Global_Declare(node->children[i].op);
            break;
        default:
            break;
    }
}
