// The run-time compiler as the code objects use it.
#include "Code/Code_Compile.h"

#include "Code/Code_Check.h"
#include "Code/Code_Code.h"
#include "Code/Code_Error.h"
#include "Code/Code_Function.h"
#include "Code/Code_Generate.h"
#include "Code/Code_Interpret.h"
#include "Code/Code_Lex.h"
#include "Code/Code_Parse.h"
#include "Code/Code_Services.h"
#include "Code/Code_Symbol.h"
#include "Code/VM_Validate.h"
#include "Platform/Platform_Memory.h"
#include "Script/Script_Main.h"
#include "Variable/Variable_Builtin.h"
#include "Variable/Variable_Names.h"

#include <cstdio>
#include <cstring>
#include <string>

bool Code_BuildTree(CCode* code)
{
    // An existing root is reused. The root stays on code->tree when a phase fails, so
    // Code_FreeTree has to release it in that case too.
    if (code->tree == nullptr) code->tree = static_cast<STreeNode*>(ZK_ALLOC(sizeof(STreeNode)));
    STreeNode* root = code->tree;
    TokenList tokens = {};
    SymbolList symbols = {};
    bool ok = Lex_Tokenise(code, &tokens) && Symbols_Resolve(code, &tokens, &symbols);
    if (ok)
        ok = code->kind == eCodeKind_Program ? Code_ParseProgram(code, &symbols, root)
                                             : Code_ParseExpression(code, &symbols, root);
    if (ok) ok = Code_CheckTree(code, root);
    if (ok && code->kind == eCodeKind_Expression && root->kind == TREE_CONSTANT)
    {
        code->kind = eCodeKind_Constant;
        // The constant gets its own copy because the tree is released separately; Code_FreeTree
        // frees both.
        Value_Free(&code->value);
        Value_Copy(&code->value, &root->value);
    }
    // Reached after a failed phase as well, since failures only clear ok and never return early.
    TokenList_Free(&tokens);
    SymbolList_Free(&symbols);
    return ok;
}

void Code_GenerateBytecode(CCode* code)
{
    if (code->tree == nullptr || code->kind == eCodeKind_Constant) return;
    CodeGen generator;
    generator.Init(16, 16);
    if (code->kind == eCodeKind_Program)
        generator.EmitProgram(code->tree);
    else
        generator.EmitExpressionCode(code->tree);
    VMBuffer* bytecode = nullptr;
    VMBuffer* lines = nullptr;
    generator.Finish(&bytecode, &lines);
    if (bytecode != nullptr)
    {
        // The generated code passes the same check as a game file's; its map
        // lets the VM release what a run leaves on the stack (a return from
        // inside a switch or a with, an error). Code the check refuses would
        // be the generator's fault: it still runs, only without a map.
        VMValidateContext ctx;
        ctx.stringCount = Code_StringCount();
        ctx.functionCount = g_FunctionCount;
        ctx.scriptCount = Script_Count();
        ctx.builtinVariableCount = g_BuiltinVariableCount;
        auto map = std::make_shared<VMStackMap>();
        if (VM_ValidateCode(bytecode->m_data, (uint32_t)bytecode->m_size, ctx, nullptr, 0,
                            &bytecode->m_endUnsure, map.get()))
            bytecode->m_stackMap = std::move(map);
    }
    code->code = bytecode;
    code->lines = lines;
    // Ownership follows the pointers, so a buffer that was not produced is not marked as owned.
    code->codeOwned = bytecode != nullptr;
    code->linesOwned = lines != nullptr;
}

// Also releases the constant of a constant code: it is a copy of the root's.
void Code_FreeTree(CCode* code)
{
    Value_Free(&code->value);
    if (code->tree == nullptr) return;
    Tree_Free(code->tree, true);
    code->tree = nullptr;
}

void Code_InitCompiler()
{
    g_CodeCompiler.buildTree = Code_BuildTree;
    g_CodeCompiler.generate = Code_GenerateBytecode;
    g_CodeCompiler.freeTree = Code_FreeTree;
    g_CodeCompiler.interpret = Code_Interpret;
}

void Code_CompileError(CCode* code, int position, const char* message)
{
    Code_RestoreWindowed();
    if (Code_ErrorFlag) return;
    Code_ErrorFlag = true;
    const char* source = code != nullptr && code->source != nullptr ? code->source : "";
    int length = (int)std::strlen(source);
    if (position < 0) position = 0;
    // A position equal to the length is allowed and means just past the last character, so the
    // scan below stays inside the text.
    if (position > length) position = length;
    int line = 1, column = 0, lineStart = 0;
    for (int i = 0; i < position; ++i)
    {
        if (source[i] == '\n')
        {
            ++line;
            column = 0;
            lineStart = i + 1;
        }
        else if (source[i] != '\r')
            ++column;
    }
    int lineEnd = lineStart;
    while (source[lineEnd] != 0 && source[lineEnd] != '\n')
        ++lineEnd;
    std::string sourceLine(source + lineStart, (size_t)(lineEnd - lineStart));
    if (message == nullptr) message = "";
    std::string text;
    int needed;
    // A null code also takes the expression branch, with an empty source.
    if (code != nullptr && code->kind == eCodeKind_Program)
    {
        // The first call only measures; its count leaves out the terminator, hence the extra byte
        // for the second call.
        needed = std::snprintf(nullptr, 0, "Error in code at line %d:\n   %s\n\nat position %d: %s", line,
                               sourceLine.c_str(), column + 1, message);
        text.resize((size_t)needed + 1);
        std::snprintf(text.data(), text.size(), "Error in code at line %d:\n   %s\n\nat position %d: %s",
                      line, sourceLine.c_str(), column + 1, message);
    }
    else
    {
        needed = std::snprintf(nullptr, 0, "Error in expression: %s\n position %d: %s", source, column + 1,
                               message);
        text.resize((size_t)needed + 1);
        std::snprintf(text.data(), text.size(), "Error in expression: %s\n position %d: %s", source,
                      column + 1, message);
    }
    Code_SetErrorText(text.c_str());
}
