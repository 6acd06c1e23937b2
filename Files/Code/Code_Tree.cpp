// The syntax tree of the run-time compiler and its whole-tree operations.
#include "Code/Code_Tree.h"

#include "Platform/Platform_Memory.h"

#include <algorithm>
#include <cstring>

namespace
{
// Child arrays gathered by Tree_Free before they are released; kept between
// calls (main thread only).
STreeNode** s_Gathered = nullptr;
size_t s_GatheredCapacity = 0;

void Gather(size_t& count, STreeNode* array)
{
    if (count == s_GatheredCapacity)
    {
        s_GatheredCapacity += 512;
        s_Gathered =
            static_cast<STreeNode**>(ZK_REALLOC(s_Gathered, s_GatheredCapacity * sizeof(STreeNode*)));
    }
    s_Gathered[count++] = array;
}
} // namespace

void Tree_Free(STreeNode* node, bool freeNodeToo)
{
    if (node == nullptr) return;
    // Walk the subtree breadth-first through the gathered arrays themselves:
    // every gathered array's nodes are visited once, releasing their values
    // and gathering their own arrays.
    size_t count = 0;
    if (node->children) Gather(count, node->children);
    int32_t rootChildren = node->childCount;
    node->children = nullptr;
    node->childCount = 0;
    // Each gathered array is paired with its length through the visit order:
    // lengths are kept in a parallel scratch list.
    int32_t* lengths = nullptr;
    size_t lengthCapacity = 0;
    auto pushLength = [&](size_t at, int32_t n)
    {
        if (at >= lengthCapacity)
        {
            lengthCapacity = std::max<size_t>(lengthCapacity * 2, at + 64);
            lengths = static_cast<int32_t*>(ZK_REALLOC(lengths, lengthCapacity * sizeof(int32_t)));
        }
        lengths[at] = n;
    };
    if (count) pushLength(0, rootChildren);
    for (size_t i = 0; i < count; ++i)
    {
        STreeNode* array = s_Gathered[i];
        for (int32_t c = 0; c < lengths[i]; ++c)
        {
            STreeNode* child = &array[c];
            Value_Free(&child->value);
            if (child->children)
            {
                pushLength(count, child->childCount);
                Gather(count, child->children);
            }
            child->children = nullptr;
            child->childCount = 0;
        }
    }
    // A shared array is released once.
    std::sort(s_Gathered, s_Gathered + count);
    for (size_t i = 0; i < count; ++i)
        if (i == 0 || s_Gathered[i] != s_Gathered[i - 1]) ZK_FREE(s_Gathered[i]);
    ZK_FREE(lengths);
    Value_Free(&node->value);
    if (freeNodeToo) ZK_FREE(node);
}

void Tree_Copy(STreeNode* destination, const STreeNode* source)
{
    Tree_Free(destination, false);
    destination->kind = source->kind;
    destination->op = source->op;
    destination->instance = source->instance;
    destination->childCount = source->childCount;
    destination->position = source->position;
    destination->children = nullptr;
    if (source->childCount > 0)
    {
        destination->children =
            static_cast<STreeNode*>(ZK_ALLOC(sizeof(STreeNode) * static_cast<size_t>(source->childCount)));
        for (int32_t i = 0; i < source->childCount; ++i)
            Tree_Copy(&destination->children[i], &source->children[i]);
    }
    destination->value = {};
    Value_Copy(&destination->value, &source->value);
}

void Tree_Reset(STreeNode* node, int32_t position)
{
    Tree_Free(node, false);
    node->kind = TREE_EMPTY;
    node->op = 0;
    node->instance = 0;
    node->value = {};
    node->childCount = 0;
    node->children = nullptr;
    node->position = position;
}

STreeNode* Tree_AddChild(STreeNode* node, int32_t position)
{
    // Grown geometrically: the capacity is the block's size.
    size_t needed = sizeof(STreeNode) * (static_cast<size_t>(node->childCount) + 1);
    if (node->children == nullptr || MemoryManager::GetSize(node->children) < needed)
    {
        size_t capacity = node->childCount < 4 ? 4 : static_cast<size_t>(node->childCount) * 2;
        node->children = static_cast<STreeNode*>(ZK_REALLOC(node->children, capacity * sizeof(STreeNode)));
    }
    STreeNode* child = &node->children[node->childCount++];
    memset(static_cast<void*>(child), 0, sizeof(STreeNode));
    child->kind = TREE_EMPTY;
    child->position = position;
    return child;
}

void Tree_Move(STreeNode* destination, STreeNode* source)
{
    *destination = *source;
    source->kind = TREE_EMPTY;
    source->op = 0;
    source->instance = 0;
    source->value = {};
    source->childCount = 0;
    source->children = nullptr;
}
