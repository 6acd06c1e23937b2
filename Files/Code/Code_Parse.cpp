// Phase 3 of the run-time compiler: a recursive-descent parser from the
// symbol list to the syntax tree.
//
// Every rule takes the index of its first symbol and an output node, resets
// the node, and returns the index of the first symbol it did not use. After
// every sub-rule the caller returns at once when Code_ErrorFlag is set, so
// parsing stops at the first error.
#include "Code/Code_Parse.h"

#include "Code/Code_Compile.h"
#include "Code/Code_Error.h"
#include "Code/Code_ScriptError.h"
#include "Code/Code_Code.h"
#include "Code/Code_Function.h"
#include "Variable/Variable_Builtin.h"
#include "Platform/Platform_Memory.h"

namespace
{
// Handed out by Sym for a list without symbols, so even an empty list reads as an immediate end of
// text.
const SSymbol kEndSymbol = {TOKEN_EOF, 0, {}, 0};

// Changed only through DepthGuard and set back to 0 by both entry points, so a new parse never
// starts with a leftover count.
int s_Depth = 0; // nesting of the rules that may recurse

// Lookahead may run past the end: an index beyond the list gives the last symbol again. Loops here
// stop on TOKEN_EOF, so the list has to end with that symbol; if it ended with a semicolon,
// SkipSemicolons would never finish.
const SSymbol& Sym(const SymbolList* list, int index)
{
    if (list->count <= 0) return kEndSymbol;
    if (index >= list->count) return list->symbols[list->count - 1];
    return list->symbols[index];
}

int Kind(const SymbolList* list, int index)
{
    return Sym(list, index).kind;
}
int Pos(const SymbolList* list, int index)
{
    return Sym(list, index).position;
}

bool Error(CCode* code, const SymbolList* list, int index, const char* message)
{
    Code_CompileError(code, Pos(list, index), message);
    return false;
}

// Counts one level of nesting; false (with the error recorded) when too deep.
struct DepthGuard
{
    // The rule that made the guard must test this and return before it recurses further.
    bool ok;
    DepthGuard(CCode* code, const SymbolList* list, int index)
    {
        // The count goes up even when the limit is exceeded, because the destructor takes one off
        // in either case. With a limit of 1000, the 1000th open level passes and the 1001st is
        // refused.
        ok = ++s_Depth <= kParseMaxDepth;
        if (!ok) Error(code, list, index, "Code is nested too deeply.");
    }
    ~DepthGuard() { --s_Depth; }
};

int ParseStatement(CCode* code, SymbolList* list, int index, STreeNode* out);
int ParseExpression(CCode* code, SymbolList* list, int index, STreeNode* out);
int ParsePostfix(CCode* code, SymbolList* list, int index, STreeNode* out);

int SkipSemicolons(const SymbolList* list, int index)
{
    while (Kind(list, index) == TOKEN_SEMICOLON)
        ++index;
    return index;
}

// "{" statements "}"; index is at the "{".
int ParseBlock(CCode* code, SymbolList* list, int index, STreeNode* out)
{
    // The block takes the position of the symbol after the brace, not of the brace itself.
    Tree_Reset(out, Pos(list, index + 1));
    out->kind = TREE_BLOCK;
    ++index;
    for (;;)
    {
        int kind = Kind(list, index);
        if (kind == TOKEN_END) return index + 1;
        if (kind == TOKEN_EOF)
        {
            Error(code, list, index, "Symbol  } expected.");
            return index;
        }
        // The child is added before it is parsed, so a failed statement still hangs in the tree
        // under its parent. The loop ends because ParseStatement either uses at least one symbol
        // or records an error.
        STreeNode* child = Tree_AddChild(out, Pos(list, index));
        index = ParseStatement(code, list, index, child);
        if (Code_ErrorFlag) return index;
    }
}

// A function or script symbol with its bracketed arguments, which become the children in source
// order. Both expressions and statements come here. The node keeps the symbol's id in op, and the
// argument count is checked only after the closing bracket.
int ParseCall(CCode* code, SymbolList* list, int index, STreeNode* out)
{
    const SSymbol& name = Sym(list, index);
    Tree_Reset(out, name.position);
    out->kind = TREE_CALL;
    out->op = name.id;
    ++index;
    if (Kind(list, index) != TOKEN_OPEN)
    {
        Error(code, list, index, "Symbol ( expected.");
        return index;
    }
    ++index;
    // An empty list is handled apart, since ParseExpression would report the ")" as an unexpected
    // symbol. For the same reason a comma just before the ")" is an error.
    if (Kind(list, index) == TOKEN_CLOSE)
        ++index;
    else
    {
        for (;;)
        {
            STreeNode* arg = Tree_AddChild(out, Pos(list, index));
            index = ParseExpression(code, list, index, arg);
            if (Code_ErrorFlag) return index;
            int kind = Kind(list, index);
            if (kind == TOKEN_COMMA)
            {
                ++index;
                continue;
            }
            if (kind == TOKEN_CLOSE)
            {
                ++index;
                break;
            }
            Error(code, list, index, kind == TOKEN_EOF ? "Symbol ) expected." : "Symbol , or ) expected.");
            return index;
        }
    }
    // More than 16 arguments are refused whatever the function accepts. The error carries the
    // position of the symbol after the ")", because index has already moved on.
    if (out->childCount > 16 || !Function_AcceptsArgCount(out->op, out->childCount))
        Error(code, list, index, "Wrong number of arguments to function or script.");
    return index;
}

// A variable symbol with up to two indices; child 0 is the constant -6.
int ParseVariable(CCode* code, SymbolList* list, int index, STreeNode* out)
{
    const SSymbol& name = Sym(list, index);
    Tree_Reset(out, name.position);
    out->kind = TREE_VARIABLE;
    out->op = name.id;
    ++index;
    // The instance child is always present and always first, so indices start at child 1: a[4, 7]
    // gets the children -6, 4 and 7. ParsePostfix relies on this when it swaps in the expression
    // before a dot.
    STreeNode* instance = Tree_AddChild(out, Pos(list, index));
    instance->kind = TREE_CONSTANT;
    Value_SetReal(&instance->value, -6.0);
    if (Kind(list, index) != TOKEN_OPEN_INDEX) return index;
    ++index;
    for (;;)
    {
        STreeNode* child = Tree_AddChild(out, Pos(list, index));
        index = ParseExpression(code, list, index, child);
        if (Code_ErrorFlag) return index;
        int kind = Kind(list, index);
        if (kind == TOKEN_COMMA)
        {
            ++index;
            continue;
        }
        if (kind == TOKEN_CLOSE_INDEX)
        {
            ++index;
            break;
        }
        Error(code, list, index, kind == TOKEN_EOF ? "Symbol ] expected." : "Symbol , or ] expected.");
        return index;
    }
    // Three children are the instance and two indices; a[1, 2, 3] makes four and is refused. The
    // test waits for the "]", so a syntax error within the brackets is reported first.
    if (out->childCount > 3) Error(code, list, index, "Only 1- and 2-dimensional arrays are supported.");
    return index;
}

// A constant, call, variable, bracketed expression or unary operator. It counts a nesting level of
// its own besides the one in ParseExpression, so a pair of brackets costs two: a lone constant
// expression reaches depth 2, 499 pairs around it reach 1000 and pass, and 500 pairs are refused.
int ParsePrimary(CCode* code, SymbolList* list, int index, STreeNode* out)
{
    const SSymbol& symbol = Sym(list, index);
    Tree_Reset(out, symbol.position);
    DepthGuard guard(code, list, index);
    if (!guard.ok) return index;
    switch (symbol.kind)
    {
        case SYMBOL_CONSTANT:
            out->kind = TREE_CONSTANT;
            Value_Copy(&out->value, &symbol.value);
            return index + 1;
        case SYMBOL_FUNCTION:
            return ParseCall(code, list, index, out);
        case SYMBOL_VARIABLE:
            return ParseVariable(code, list, index, out);
        case TOKEN_OPEN:
            // The inner expression is written straight into out, so brackets leave no node behind
            // and only shape the tree.
            index = ParseExpression(code, list, index + 1, out);
            if (Code_ErrorFlag) return index;
            if (Kind(list, index) != TOKEN_CLOSE)
            {
                Error(code, list, index, "Symbol ) expected.");
                return index;
            }
            return index + 1;
        case TOKEN_NOT:
        case TOKEN_PLUS:
        case TOKEN_MINUS:
        case TOKEN_BIT_NOT:
        {
            out->kind = TREE_UNARY;
            out->op = symbol.kind;
            STreeNode* operand = Tree_AddChild(out, Pos(list, index + 1));
            // The operand is a postfix expression, not a whole one, so a unary operator binds
            // tighter than the binary operators but looser than a dot: -a.b * c groups as (-(a.b))
            // * c. Repeated signs such as - - a recurse through here, and the guard above counts
            // each of them.
            return ParsePostfix(code, list, index + 1, operand);
        }
        default:
            Error(code, list, index, "Unexpected symbol in expression.");
            return index;
    }
}

// A primary followed by any number of "." variable selections.
int ParsePostfix(CCode* code, SymbolList* list, int index, STreeNode* out)
{
    index = ParsePrimary(code, list, index, out);
    while (!Code_ErrorFlag && Kind(list, index) == TOKEN_DOT)
    {
        ++index;
        if (Kind(list, index) != SYMBOL_VARIABLE)
        {
            Error(code, list, index, "Variable name expected.");
            return index;
        }
        // ParseVariable resets out, so the tree built so far has to be moved aside first. Each
        // turn wraps the previous one: for a.b.c the root is c, its child 0 is b, and child 0 of b
        // is a.
        STreeNode instance{};
        Tree_Move(&instance, out);
        index = ParseVariable(code, list, index, out);
        // The expression so far replaces the "no instance" constant.
        Tree_Free(&out->children[0], false);
        // Done before the error test on purpose. ParseVariable adds child 0 before it parses an
        // index, so the slot exists even after a failure, and the parts held in the local node
        // return to the tree instead of being lost.
        Tree_Move(&out->children[0], &instance);
        if (Code_ErrorFlag) return index;
    }
    return index;
}

// Operator levels from the lowest precedence (0) to the highest (5).
bool IsOperatorOfLevel(int level, int kind)
{
    // Operators of one level group from left to right, so a or b and c, all on level 0, means (a
    // or b) and c. Levels 1 and 5 test ranges of token numbers and therefore depend on the order
    // in which the tokens are declared.
    switch (level)
    {
        case 0:
            return kind == TOKEN_AND || kind == TOKEN_OR || kind == TOKEN_XOR;
        case 1:
            // Within an expression TOKEN_ASSIGN is a comparison. It only assigns where
            // ParseAssignment takes it after the target.
            return kind == TOKEN_ASSIGN || (kind >= TOKEN_LESS && kind <= TOKEN_GREATER);
        case 2:
            return kind == TOKEN_BIT_OR || kind == TOKEN_BIT_AND || kind == TOKEN_BIT_XOR;
        case 3:
            return kind == TOKEN_SHIFT_LEFT || kind == TOKEN_SHIFT_RIGHT;
        case 4:
            return kind == TOKEN_PLUS || kind == TOKEN_MINUS;
        case 5:
            return kind >= TOKEN_TIMES && kind <= TOKEN_MOD;
        default:
            return false;
    }
}

// Parses one precedence level by first parsing the next higher one, then folding each operator of
// its own level around the result. Past level 5 it hands over to ParsePostfix.
int ParseLevel(CCode* code, SymbolList* list, int index, STreeNode* out, int level)
{
    if (level > 5) return ParsePostfix(code, list, index, out);
    int start = Pos(list, index);
    index = ParseLevel(code, list, index, out, level + 1);
    while (!Code_ErrorFlag && IsOperatorOfLevel(level, Kind(list, index)))
    {
        STreeNode left{};
        // What has been parsed becomes the left child of a new binary node in the same place,
        // which makes operators left-associative: 1 - 2 - 3 becomes (1 - 2) - 3. The binary node
        // keeps the position of its first operand, not of the operator.
        Tree_Move(&left, out);
        Tree_Reset(out, start);
        out->kind = TREE_BINARY;
        out->op = Kind(list, index);
        Tree_Move(Tree_AddChild(out, start), &left);
        ++index;
        STreeNode* right = Tree_AddChild(out, Pos(list, index));
        // The right side starts one level higher, so it cannot swallow another operator of this
        // level; that one is left to the next turn of the loop.
        index = ParseLevel(code, list, index, right, level + 1);
    }
    return index;
}

// Entry to the operator levels and the place where expression nesting is counted. One counted
// level stands for several real calls, ParseLevel 0 to 6 among them, which matters when
// kParseMaxDepth is raised.
int ParseExpression(CCode* code, SymbolList* list, int index, STreeNode* out)
{
    DepthGuard guard(code, list, index);
    if (!guard.ok)
    {
        // The node is reset even on refusal, since ParseLevel, which would otherwise lead to a
        // reset, is not reached.
        Tree_Reset(out, Pos(list, index));
        return index;
    }
    return ParseLevel(code, list, index, out, 0);
}

// "var" and "globalvar": names, each optionally followed by ",".
int ParseDeclaration(CCode* code, SymbolList* list, int index, STreeNode* out)
{
    while (Kind(list, index) == SYMBOL_VARIABLE)
    {
        const SSymbol& name = Sym(list, index);
        // Ids below VARIABLE_USER_BASE belong to builtin variables, which cannot be declared.
        if (name.id < VARIABLE_USER_BASE)
        {
            Error(code, list, index, "Cannot redeclare a builtin variable.");
            return index;
        }
        STreeNode* child = Tree_AddChild(out, name.position);
        // Each name becomes a constant node that carries the variable's id in op; its value is not
        // used here.
        child->kind = TREE_CONSTANT;
        child->op = name.id;
        ++index;
        // Because the comma is optional, the list runs on until a symbol that is not a variable.
        // Without a semicolon, a following statement that starts with a variable is taken as one
        // more name, and its "=" is then an error.
        if (Kind(list, index) == TOKEN_COMMA) ++index;
    }
    return index;
}

// Child 0 is the target, child 1 the value, and op the assignment token, so compound assignments
// keep their own operator.
int ParseAssignment(CCode* code, SymbolList* list, int index, STreeNode* out)
{
    out->kind = TREE_ASSIGNMENT;
    STreeNode* target = Tree_AddChild(out, Pos(list, index));
    // The target is read by ParsePostfix and not by ParseExpression, which would take the "=" as a
    // comparison. In a = b = c the first "=" therefore assigns and the second compares b with c.
    index = ParsePostfix(code, list, index, target);
    if (Code_ErrorFlag) return index;
    if (target->kind != TREE_VARIABLE)
    {
        Error(code, list, index, "Variable name expected.");
        return index;
    }
    int kind = Kind(list, index);
    // Two ranges of token numbers hold the assignment operators, so their order in the token list
    // matters.
    if (!((kind >= TOKEN_ASSIGN && kind <= TOKEN_DIV_ASSIGN) ||
          (kind >= TOKEN_OR_ASSIGN && kind <= TOKEN_XOR_ASSIGN)))
    {
        Error(code, list, index, "Assignment operator expected.");
        return index;
    }
    out->op = kind;
    ++index;
    return ParseExpression(code, list, index, Tree_AddChild(out, Pos(list, index)));
}

// Parses a child statement or expression at index into a new child of out.
int Child(CCode* code, SymbolList* list, int index, STreeNode* out, bool statement)
{
    STreeNode* child = Tree_AddChild(out, Pos(list, index));
    return statement ? ParseStatement(code, list, index, child) : ParseExpression(code, list, index, child);
}

// Picks the rule from the first symbol. Children are added in source order, and that order is the
// layout of each node: a do loop has its body first and its condition second, while and with the
// other way round.
int ParseStatementBody(CCode* code, SymbolList* list, int index, STreeNode* out)
{
    int kind = Kind(list, index);
    if (kind >= TOKEN_BEGIN && kind <= TOKEN_GLOBALVAR && kind != TOKEN_BEGIN)
    {
        // Statements that start with a keyword take the position after it.
        out->position = Pos(list, index + 1);
        // The keyword's token number serves directly as the node kind. Blocks are left out because
        // ParseBlock sets kind and position itself.
        out->kind = kind;
    }
    switch (kind)
    {
        case TOKEN_SEMICOLON:
            out->kind = TREE_EMPTY;
            return index + 1;
        case TOKEN_BEGIN:
            return ParseBlock(code, list, index, out);
        case SYMBOL_FUNCTION:
            // A statement that starts with a function symbol is a plain call and ends at its ")",
            // so a call result cannot begin an assignment target.
            return ParseCall(code, list, index, out);
        case TOKEN_IF:
            index = Child(code, list, index + 1, out, false);
            if (Code_ErrorFlag) return index;
            if (Kind(list, index) == TOKEN_THEN) ++index;
            index = Child(code, list, index, out, true);
            if (Code_ErrorFlag) return index;
            // ParseStatement has already skipped semicolons after the first branch, so an else is
            // found even in "if (a) b = 1; else b = 2;". The node has two children without an else
            // and three with one. An else goes to the nearest open if.
            if (Kind(list, index) == TOKEN_ELSE) index = Child(code, list, index + 1, out, true);
            return index;
        case TOKEN_WHILE:
        case TOKEN_WITH:
            index = Child(code, list, index + 1, out, false);
            if (Code_ErrorFlag) return index;
            if (Kind(list, index) == TOKEN_DO) ++index;
            return Child(code, list, index, out, true);
        case TOKEN_DO:
            index = Child(code, list, index + 1, out, true);
            if (Code_ErrorFlag) return index;
            if (Kind(list, index) != TOKEN_UNTIL)
            {
                Error(code, list, index, "Keyword until expected.");
                return index;
            }
            return Child(code, list, index + 1, out, false);
        case TOKEN_FOR:
            ++index;
            if (Kind(list, index) != TOKEN_OPEN)
            {
                Error(code, list, index, "Symbol ( expected.");
                return index;
            }
            // A for node has four children: start statement, condition, step statement and body.
            // The start is a full statement and normally uses up its own semicolon, so the test
            // after it finds none left.
            index = Child(code, list, index + 1, out, true);
            if (Code_ErrorFlag) return index;
            if (Kind(list, index) == TOKEN_SEMICOLON) ++index;
            index = Child(code, list, index, out, false);
            if (Code_ErrorFlag) return index;
            if (Kind(list, index) == TOKEN_SEMICOLON) ++index;
            index = Child(code, list, index, out, true);
            if (Code_ErrorFlag) return index;
            if (Kind(list, index) != TOKEN_CLOSE)
            {
                Error(code, list, index, "Symbol ) expected.");
                return index;
            }
            return Child(code, list, index + 1, out, true);
        case TOKEN_REPEAT:
            index = Child(code, list, index + 1, out, false);
            if (Code_ErrorFlag) return index;
            return Child(code, list, index, out, true);
        case TOKEN_EXIT:
        case TOKEN_BREAK:
        case TOKEN_CONTINUE:
            return index + 1;
        case TOKEN_RETURN:
            return Child(code, list, index + 1, out, false);
        case TOKEN_SWITCH:
            // Child 0 is the value switched on. Labels and statements follow as flat siblings:
            // "case 1: b = 2; break; default: c = 3;" adds five children after it, and a statement
            // is not nested under its label.
            index = Child(code, list, index + 1, out, false);
            if (Code_ErrorFlag) return index;
            if (Kind(list, index) != TOKEN_BEGIN)
            {
                Error(code, list, index, "Symbol {  expected.");
                return index;
            }
            ++index;
            for (;;)
            {
                int next = Kind(list, index);
                if (next == TOKEN_END) return index + 1;
                if (next == TOKEN_EOF)
                {
                    Error(code, list, index, "Symbol  } expected.");
                    return index;
                }
                index = Child(code, list, index, out, true);
                if (Code_ErrorFlag) return index;
            }
        case TOKEN_CASE:
            index = Child(code, list, index + 1, out, false);
            if (Code_ErrorFlag) return index;
            [[fallthrough]];
        case TOKEN_DEFAULT:
            // A case label arrives here with index already past its expression, while default
            // still stands on its keyword. A case node has its expression as the only child, a
            // default node has none.
            if (kind == TOKEN_DEFAULT) ++index;
            if (Kind(list, index) != TOKEN_COLON)
            {
                Error(code, list, index, "Symbol : expected.");
                return index;
            }
            return index + 1;
        case TOKEN_VAR:
        case TOKEN_GLOBALVAR:
            return ParseDeclaration(code, list, index + 1, out);
        case TOKEN_EOF:
            Error(code, list, index, "Unexpected end of code reached.");
            return index;
        default:
            return ParseAssignment(code, list, index, out);
    }
}

// The rule for one statement, used by blocks, loops and branches alike. Trailing semicolons are
// dropped here in one place, so callers see the next real symbol. The node is reset before the
// depth test so that it is valid even when refused.
int ParseStatement(CCode* code, SymbolList* list, int index, STreeNode* out)
{
    Tree_Reset(out, Pos(list, index));
    DepthGuard guard(code, list, index);
    if (!guard.ok) return index;
    index = ParseStatementBody(code, list, index, out);
    if (Code_ErrorFlag) return index;
    return SkipSemicolons(list, index);
}

// Refuses a finished tree that is higher than the passes walking it allow.
bool CheckHeight(CCode* code, const STreeNode* root)
{
    const STreeNode* deepest = nullptr;
    if (Tree_Height(root, &deepest) <= kTreeMaxHeight) return true;
    Code_CompileError(code, deepest->position, "Code is nested too deeply.");
    return false;
}
} // namespace

// Walks the tree with a stack on the heap, since the tree may be far too high to recurse into
// before its height is known. When deepest is not null it receives a node at the greatest depth;
// root must not be null.
int Tree_Height(const STreeNode* root, const STreeNode** deepest)
{
    struct Item
    {
        const STreeNode* node;
        int depth;
    };
    Item* stack = nullptr;
    size_t capacity = 0, count = 0;
    int height = 0;
    auto push = [&](const STreeNode* node, int depth)
    {
        if (count == capacity)
        {
            capacity = capacity ? capacity * 2 : 64;
            stack = static_cast<Item*>(ZK_REALLOC(stack, capacity * sizeof(Item)));
        }
        stack[count++] = {node, depth};
    };
    push(root, 1);
    while (count > 0)
    {
        // Copied out by value, because the pushes below may move the array or overwrite the slot.
        Item item = stack[--count];
        // The root has depth 1, which is above 0, so deepest is set on the first turn and
        // CheckHeight can use it. Of equally deep nodes the first one visited stays.
        if (item.depth > height)
        {
            height = item.depth;
            if (deepest) *deepest = item.node;
        }
        for (int32_t i = 0; i < item.node->childCount; ++i)
            push(&item.node->children[i], item.depth + 1);
    }
    ZK_FREE(stack);
    return height;
}

bool Code_ParseProgram(CCode* code, SymbolList* list, STreeNode* root)
{
    // Must be cleared before any rule runs, since every rule returns early while it is set.
    Code_ErrorFlag = false;
    s_Depth = 0;
    Tree_Reset(root, Pos(list, 0));
    int index = 0;
    int kind = Kind(list, 0);
    if (kind == TOKEN_EOF)
        root->kind = TREE_EMPTY_PROGRAM;
    else if (kind == TOKEN_BEGIN)
    {
        // A text that opens with a brace must be that one block: anything after its closing brace
        // is an error. Other texts become an implicit block around their statements.
        index = ParseBlock(code, list, 0, root);
        if (!Code_ErrorFlag && Kind(list, index) != TOKEN_EOF)
            Error(code, list, index, "Program ends before end of the code.");
    }
    else
    {
        root->kind = TREE_BLOCK;
        while (!Code_ErrorFlag && Kind(list, index) != TOKEN_EOF)
            index = ParseStatement(code, list, index, Tree_AddChild(root, Pos(list, index)));
    }
    // Skipped after a syntax error, so the first error stays the reported one. The result can be
    // dropped because the flag set by the compile error decides the return value.
    if (!Code_ErrorFlag) CheckHeight(code, root);
    return !Code_ErrorFlag;
}

bool Code_ParseExpression(CCode* code, SymbolList* list, STreeNode* root)
{
    // Same preparation as in Code_ParseProgram, since both entry points share the flag and the
    // nesting count.
    Code_ErrorFlag = false;
    s_Depth = 0;
    Tree_Reset(root, Pos(list, 0));
    if (Kind(list, 0) == TOKEN_EOF)
    {
        root->kind = TREE_CONSTANT;
        Value_SetReal(&root->value, 0.0);
        return true;
    }
    ParseExpression(code, list, 0, root);
    if (!Code_ErrorFlag) CheckHeight(code, root);
    return !Code_ErrorFlag;
}
