// Phase 4 of the run-time compiler: tree checks and constant folding.
//
// A post-order walk that rewrites the tree in place. The walk is recursive;
// the parser has bounded the tree's height.
#include "Code/Code_Check.h"

#include "Code/Code_Compile.h"
#include "Code/Code_Error.h"
#include "Code/Code_ScriptError.h"
#include "Code/Code_Lex.h"
#include "Code/Code_Operator.h"

#include <unordered_set>

namespace
{
// Ids declared by the "var" statements met so far in the code under
// examination. Not limited in number.
std::unordered_set<int32_t> s_Locals;

bool IsConstant(const STreeNode& node)
{
    return node.kind == TREE_CONSTANT;
}

// Called once a folded node has its own copy of the result, since the operands' values go with the
// children.
void DropChildren(STreeNode* node)
{
    SValue keep = node->value; // moved out and back: the value stays
    node->value = {};
    Tree_Free(node, false);
    node->value = keep;
}

// Children come first, so operands are already folded when their operator is examined: in (1 + 2)
// * 3 the sum becomes the constant 3, then the product folds to 9. Nothing is returned;
// Code_ErrorFlag, tested after each child, stops the levels above.
void Check(CCode* code, STreeNode* node)
{
    for (int32_t i = 0; i < node->childCount; ++i)
    {
        Check(code, &node->children[i]);
        if (Code_ErrorFlag) return;
    }
    switch (node->kind)
    {
        case TOKEN_VAR:
            for (int32_t i = 0; i < node->childCount; ++i)
                s_Locals.insert(node->children[i].op);
            break;
        case TREE_VARIABLE:
        {
            STreeNode& instance = node->children[0];
            if (!IsConstant(instance)) break;
            // Has to come before the instance is rounded into the node below, so that a declared
            // name carries -7 there too.
            if (instance.value.kind == VALUE_REAL && instance.value.val == -6.0 && s_Locals.count(node->op))
                instance.value.val = -7.0;
            if (node->childCount != 1) break;
            if (instance.value.kind != VALUE_REAL)
            {
                Code_CompileError(code, instance.position, "Left hand side must be a real value.");
                return;
            }
            node->kind = TREE_SIMPLE_VARIABLE;
            node->instance = Operator_RoundInt32(instance.value.val);
            break;
        }
        case TREE_UNARY:
        {
            STreeNode& operand = node->children[0];
            if (!IsConstant(operand)) break;
            Value_Free(&node->value);
            node->value = {};
            Value_Copy(&node->value, &operand.value);
            node->kind = TREE_CONSTANT;
            int op = node->op;
            node->op = 0;
            // The operand lives among the children, so its position is read before they are
            // dropped; they are dropped even when the operator fails.
            bool ok = Operator_Unary(code, operand.position, op, &node->value);
            DropChildren(node);
            if (!ok) return;
            break;
        }
        case TREE_BINARY:
        {
            STreeNode& left = node->children[0];
            STreeNode& right = node->children[1];
            if (!IsConstant(left) || !IsConstant(right)) break;
            // The result is left in the left operand: for 2 + 3 that child becomes 5 and is then
            // copied up. On failure the node keeps its kind and children.
            if (!Operator_Binary(code, right.position, node->op, &left.value, &right.value)) return;
            Value_Free(&node->value);
            node->value = {};
            Value_Copy(&node->value, &left.value);
            node->kind = TREE_CONSTANT;
            node->op = 0;
            DropChildren(node);
            break;
        }
        case TOKEN_CASE:
            // The label is folded by now, so case 1 + 2 counts as constant too.
            if (IsConstant(node->children[0])) node->kind = TREE_CASE_CONSTANT;
            break;
        default:
            break;
    }
}
} // namespace

bool Code_CheckTree(CCode* code, STreeNode* root)
{
    s_Locals.clear();
    Code_ErrorFlag = false;
    Check(code, root);
    return !Code_ErrorFlag;
}
