/*
 * Lets tests compile source text and compare the outcome as plain strings. BuildTree makes sure
 * the registries are filled, builds the tree, and turns it into text with TreeText, or else takes
 * the global error text apart into message and position. The function, constant and variable
 * registries are shared by the whole process, so the helpers that depend on them call
 * EnsureCompiler first.
 */
#include "support/Support_Compile.h"

#include "Code/Code_Code.h"
#include "Code/Code_Compile.h"
#include "Code/Code_Constant.h"
#include "Code/Code_Error.h"
#include "Code/Code_ScriptError.h"
#include "Code/Code_Function.h"
#include "Code/Code_Tree.h"
#include "Variable/Variable_Builtin.h"
#include "Variable/Variable_Names.h"

#include <cstdio>
#include <cstring>

namespace
{
// Returns the number of its arguments.
void TestAny(SValue* result, CInstance*, CInstance*, int argc, SValue*)
{
    Value_SetReal(result, argc);
}
} // namespace

namespace zktest
{
void EnsureCompiler()
{
    // Other tests of the same program may empty the registries: refill what is missing.
    Code_InitCompiler();
    if (Constant_Count() == 0) Constant_RegisterBuiltins();
    int id = -1;
    // Looking a name up first makes repeated calls harmless: an entry that is still registered is
    // not added twice.
    if (!Function_Find("test_any", &id)) Function_Add("test_any", TestAny, -1);
    if (!Function_Find("test_two", &id)) Function_Add("test_two", TestAny, 2);
    if (BuiltinVar_Find("test_builtin") < 0) BuiltinVar_Add("test_builtin", nullptr, nullptr);
}

// The id is looked up on each call and not cached, since the registry may have been emptied and
// refilled in between.
int TestFunctionAny()
{
    EnsureCompiler();
    int id = -1;
    Function_Find("test_any", &id);
    return id;
}

int TestFunctionTwo()
{
    EnsureCompiler();
    int id = -1;
    Function_Find("test_two", &id);
    return id;
}

std::string TreeText(const STreeNode* n)
{
    char buffer[128];
    std::string out;
    snprintf(buffer, sizeof(buffer), "(%d", n->kind);
    out += buffer;
    if (n->kind == TREE_CONSTANT && n->value.kind == VALUE_REAL)
    {
        snprintf(buffer, sizeof(buffer), ":%g", n->value.val);
        out += buffer;
    }
    else if (n->kind == TREE_CONSTANT && n->value.kind == VALUE_STRING)
        out += ":'" + std::string(n->value.str ? n->value.str : "") + "'";
    // A declared name is printed in place of its number. For other nodes an op of 0 is left out,
    // except on a call, which still shows " op0".
    if (n->kind == TREE_VARIABLE || n->kind == TREE_SIMPLE_VARIABLE)
        out += std::string(" ") + Variable_Name(n->op);
    else if (n->kind == TREE_CONSTANT && n->op)
        out += std::string(" =") + Variable_Name(n->op);
    else if (n->op || n->kind == TREE_CALL)
    {
        snprintf(buffer, sizeof(buffer), " op%d", n->op);
        out += buffer;
    }
    if (n->kind == TREE_SIMPLE_VARIABLE)
    {
        snprintf(buffer, sizeof(buffer), " i%d", n->instance);
        out += buffer;
    }
    // Children follow in order, each in its own brackets, so the nesting of the text mirrors the
    // tree.
    for (int i = 0; i < n->childCount; ++i)
        out.append(" ").append(TreeText(&n->children[i]));
    return out + ")";
}

TreeResult BuildTree(const char* source, bool expression)
{
    EnsureCompiler();
    TreeResult result;
    CCode code(source, expression);
    result.ok = Code_BuildTree(&code);
    // A constant may come back without a tree; it gives an empty string, because TreeText reads
    // its node without a null check.
    if (result.ok)
        result.tree = code.kind == eCodeKind_Constant && code.tree == nullptr ? "" : TreeText(code.tree);
    else if (Code_ErrorText)
    {
        // For "position 5: text" the column is 5, the stored position 4, and the message starts
        // two characters after the colon, at "text". Without "position " in the error, the message
        // stays empty and the position -1.
        const char* at = strstr(Code_ErrorText, "position ");
        if (at)
        {
            int column = 0;
            sscanf(at, "position %d", &column);
            result.position = column - 1;
            const char* colon = strchr(at, ':');
            if (colon) result.message = colon + 2;
        }
    }
    // Freed on success and failure alike, and only after the tree has been turned into text.
    Code_FreeTree(&code);
    return result;
}
} // namespace zktest
