// The syntax tree of the run-time compiler and its whole-tree operations.
#pragma once
#include <cstdint>

#include "Code/Code_Value.h"

// Node kinds beyond the token kinds they reuse (statements and operators
// keep the token number of their keyword or operator).
enum ETreeKind : int32_t
{
    TREE_EMPTY_PROGRAM = -2,
    TREE_EMPTY = -1, // an empty statement; also every node just reset
    TREE_CONSTANT = 5,
    TREE_CALL = 6,
    TREE_VARIABLE = 7,        // instance expression, then 0 to 2 indices
    TREE_SIMPLE_VARIABLE = 8, // constant instance in the node (made by the checks)
    TREE_CASE_CONSTANT = 31,  // case label with a constant (made by the checks)
    TREE_ASSIGNMENT = 101,
    TREE_BLOCK = 1000,
    TREE_UNARY = 1010,
    TREE_BINARY = 1011,
};

struct STreeNode
{
    int32_t kind;
    int32_t op;       // operator or assignment token, function id or variable id
    int32_t instance; // constant instance selector of a simple variable
    SValue value;     // the constant of a constant node
    int32_t childCount;
    STreeNode* children; // owned array of childCount nodes, or null
    int32_t position;    // byte offset in the source text
};

// Releases every value and child array of the subtree, the node's own value,
// and the node record itself when freeNodeToo is set. Not recursive.
void Tree_Free(STreeNode* node, bool freeNodeToo);

// Makes destination a deep copy of source (its previous children released).
void Tree_Copy(STreeNode* destination, const STreeNode* source);

// Releases the node's children and value; kind -1, no children, position set.
void Tree_Reset(STreeNode* node, int32_t position);

// Appends a reset child (at the given position) and returns it. The address
// stays valid until the next child is added.
STreeNode* Tree_AddChild(STreeNode* node, int32_t position);

// Moves source into destination (which must be reset); source becomes reset.
void Tree_Move(STreeNode* destination, STreeNode* source);
