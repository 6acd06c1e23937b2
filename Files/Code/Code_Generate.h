// The bytecode generator: turns a checked syntax tree into VM instructions.
//
// A compile-time stack of the types the VM's value stack will hold is kept
// beside the code, and conversions are inserted so that every instruction
// sees the operand types it was emitted for.
#pragma once
#include <cstdint>

#include "Code/Code_Tree.h"
#include "Code/Code_Code.h"

// A code buffer that owns its storage and grows by doubling.
class VMWriteBuffer : public VMBuffer
{
  public:
    explicit VMWriteBuffer(int32_t capacity);
    ~VMWriteBuffer() override;

    void Reserve(int32_t bytes);
    void WriteWord(uint32_t word);
    void WriteInt(int32_t value) { WriteWord(static_cast<uint32_t>(value)); }
    void WriteInt64(int64_t value);
    void WriteDouble(double value);
    void WriteBool(bool value) { WriteWord(value ? 1u : 0u); }
    int32_t Position() const { return m_write; }
    uint32_t* WordAt(int32_t offset) { return reinterpret_cast<uint32_t*>(m_data + offset); }
    // Ends writing: the size becomes the number of bytes written.
    void Finish() { m_size = m_write; }

  private:
    int32_t m_write = 0;
};

struct CodeLabel;

class CodeGen
{
  public:
    void Init(int32_t codeCapacity, int32_t lineCapacity);
    ~CodeGen();

    void EmitProgram(const STreeNode* root);
    void EmitExpressionCode(const STreeNode* root);
    // Hands the buffers over (each null when nothing was written to it).
    void Finish(VMBuffer** code, VMBuffer** lines);

  private:
    void EmitOp(uint32_t opcode, uint32_t type, uint32_t immediate = 0);
    void EmitOp2(uint32_t opcode, uint32_t t1, uint32_t t2, uint32_t immediate = 0);
    void EmitBranch(uint32_t opcode, CodeLabel* label);
    void PlaceLabel(CodeLabel* label);
    CodeLabel* NewLabel(const char* name);

    void PushType(uint8_t type);
    uint8_t PopType();
    uint8_t TopType() const;
    void ConvertTo(uint8_t type);

    void EmitExpression(const STreeNode* node);
    void EmitConstant(const STreeNode* node);
    void EmitCall(const STreeNode* node);
    void EmitVariableRead(const STreeNode* node);
    void EmitVariableAccess(const STreeNode* node, bool store, uint8_t valueType);
    void EmitUnary(const STreeNode* node);
    void EmitBinary(const STreeNode* node);
    void ConvertForOperator(int op);

    void EmitStatement(const STreeNode* node);
    void EmitAssignment(const STreeNode* node);
    void EmitStore(const STreeNode* target, uint8_t type);
    void EmitSwitch(const STreeNode* node);
    void EmitLoopBody(const STreeNode* body, CodeLabel* continueTarget, CodeLabel* breakTarget);

    VMWriteBuffer* m_code = nullptr;
    VMWriteBuffer* m_lines = nullptr;
    // The compile-time type stack; grows as deep as the expressions need.
    uint8_t* m_types = nullptr;
    int32_t m_typeCapacity = 0;
    int32_t m_typeDepth = 0;
    int32_t m_typeMaxDepth = 0;
    CodeLabel* m_continue = nullptr;
    CodeLabel* m_break = nullptr;
    // Types of the switch values on the VM stack, innermost last; a continue
    // discards those above the depth recorded by its loop.
    uint8_t* m_switchTypes = nullptr;
    int32_t m_switchCapacity = 0;
    int32_t m_switchDepth = 0;
    int32_t m_loopSwitchDepth = 0;
    CodeLabel* m_labels = nullptr; // every label made, freed at the end
};
