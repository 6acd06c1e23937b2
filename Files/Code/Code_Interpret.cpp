// The tree interpreter: a recursive walk over the checked syntax tree.
//
// The parser bounds the height of one tree; what it cannot bound is the
// nesting of runs (a script calling itself, events and scripts calling each
// other), so every statement and expression checks the room left on the
// native stack and ends the run with an error before it runs out.
#include "Code/Code_Interpret.h"

#include "Code/Code_Code.h"
#include "Code/Code_Compile.h"
#include "Code/Code_Error.h"
#include "Code/Code_Function.h"
#include "Code/Code_Lex.h"
#include "Code/Code_Operator.h"
#include "Code/Code_ScriptError.h"
#include "Code/Code_Tree.h"
#include "Code/VM_Exec.h"
#include "Code/VM_Report.h"
#include "Script/Script_Main.h"
#include "Variable/Variable_Builtin.h"
#include "Variable/Variable_List.h"
#include "Variable/Variable_Names.h"

#include <algorithm>
#include <pthread.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

bool (*Interpret_ExtensionCall)(int number, CInstance* self, CInstance* other, int argc, SValue* args,
                                SValue* result) = nullptr;

namespace
{
// ---- the native stack ----

// Room kept below the deepest level for what it calls (built-in functions,
// error reports); the sanitizers' larger frames need it too.
constexpr uintptr_t kStackReserve = 512 * 1024;
// Used when the thread's stack cannot be asked for.
constexpr uintptr_t kStackFallbackBudget = 1024 * 1024;
// Never more than this below the first frame seen, whatever the stack size.
constexpr uintptr_t kStackBudgetMax = 64u * 1024 * 1024;

thread_local uintptr_t t_StackFloor = 0;

uintptr_t FindStackFloor(uintptr_t here)
{
    uintptr_t floor = here > kStackFallbackBudget ? here - kStackFallbackBudget : 0;
    pthread_attr_t attr;
    if (pthread_getattr_np(pthread_self(), &attr) == 0)
    {
        void* address = nullptr;
        size_t size = 0;
        if (pthread_attr_getstack(&attr, &address, &size) == 0 && address != nullptr)
        {
            uintptr_t low = reinterpret_cast<uintptr_t>(address) + kStackReserve;
            if (low < here && here <= reinterpret_cast<uintptr_t>(address) + size) floor = low;
        }
        pthread_attr_destroy(&attr);
    }
    if (here > kStackBudgetMax && floor < here - kStackBudgetMax) floor = here - kStackBudgetMax;
    return floor;
}

__attribute__((noinline)) bool StackExhausted()
{
    uintptr_t here = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
    if (t_StackFloor == 0) t_StackFloor = FindStackFloor(here);
    return here < t_StackFloor;
}

const char kStackOverflow[] = "Stack overflow...";

// ---- helpers ----

int Fail(ExecContext* context, const STreeNode* node, const char* message)
{
    Code_CompileError(context->code, node->position, message);
    return EXEC_ERROR;
}

// What the running code ends with once the runs were stopped: an error's
// stop (reported already) ends it as an error; a stop request's as a loop's
// poll ends it, without one.
int StopCode()
{
    return VM_StoppedByRequest() ? EXEC_STOPPED : EXEC_ERROR;
}

bool HoldsReal(const SValue* v)
{
    return Value_Kind(v) == VALUE_REAL;
}

// A value that is released when it goes out of scope.
struct Temp
{
    SValue v{};
    Temp() = default;
    Temp(const Temp&) = delete;
    Temp& operator=(const Temp&) = delete;
    ~Temp() { Value_Free(&v); }
};

// dst (released first) becomes a copy of src; an empty text becomes a string
// without text.
void CopyValue(SValue* dst, const SValue* src)
{
    Value_Free(dst);
    Value_Copy(dst, src);
    if (Value_Kind(dst) == VALUE_STRING && dst->str != nullptr && dst->str[0] == 0)
    {
        Value_Free(dst);
        Value_SetStringOwned(dst, nullptr);
    }
}

// Releases a working value. It is left as real 0, not undefined, so that a
// program or script ending without a value gives 0 as the VM does.
void Release(SValue* v)
{
    Value_Free(v);
    Value_SetReal(v, 0.0);
}

// if: a real above one half. Loops: a real not below one half once rounded to
// single precision, so 0.5 is false for if and true for the loops.
bool TrueForIf(const SValue* v)
{
    return v->val > 0.5;
}
bool TrueForLoop(const SValue* v)
{
    return !(static_cast<float>(v->val) < 0.5f);
}

// ---- variables ----

struct VariableTarget
{
    int selector;
    int id;
    int32_t index; // ARRAY_INDEX_NONE without indices
};

int CheckIndex(ExecContext* context, const STreeNode* node, const SValue* v, int32_t* out)
{
    if (!HoldsReal(v)) return Fail(context, node, "Wrong type of array index");
    int32_t i = Operator_RoundInt32(v->val);
    if (i < 0) return Fail(context, node, "Negative array index");
    if (i >= ARRAY_DIMENSION) return Fail(context, node, "Array index >= 32000");
    *out = i;
    return EXEC_OK;
}

int Exec_VariableTarget(ExecContext* context, const STreeNode* node, VariableTarget* target)
{
    if (node->kind == TREE_SIMPLE_VARIABLE)
    {
        *target = {node->instance, node->op, ARRAY_INDEX_NONE};
        return EXEC_OK;
    }
    target->id = node->op;
    target->index = ARRAY_INDEX_NONE;
    {
        Temp instance;
        const STreeNode* child = &node->children[0];
        int rc = Exec_Expression(context, child, &instance.v);
        if (rc != EXEC_OK) return rc;
        if (!HoldsReal(&instance.v)) return Fail(context, child, "Wrong type of variable index");
        target->selector = Operator_RoundInt32(instance.v.val);
    }
    if (node->childCount > 1)
    {
        Temp first;
        int32_t row = 0;
        int rc = Exec_Expression(context, &node->children[1], &first.v);
        if (rc == EXEC_OK) rc = CheckIndex(context, &node->children[1], &first.v, &row);
        if (rc != EXEC_OK) return rc;
        target->index = row;
        if (node->childCount > 2)
        {
            Temp second;
            int32_t column = 0;
            rc = Exec_Expression(context, &node->children[2], &second.v);
            if (rc == EXEC_OK) rc = CheckIndex(context, &node->children[2], &second.v, &column);
            if (rc != EXEC_OK) return rc;
            target->index = row * ARRAY_DIMENSION + column;
        }
    }
    return EXEC_OK;
}

// Reads a variable into result (cleared first); false when the read failed.
bool ReadTarget(ExecContext* context, const VariableTarget& t, SValue* result)
{
    Value_Free(result);
    *result = SValue{};
    ArrayIndexFailure.failed = false;
    bool ok;
    switch (t.selector)
    {
        case -7:
            // Before the first assignment to a local there is no locals list,
            // and reading a local then fails.
            ok = context->locals != nullptr && context->locals->GetValue(t.id, t.index, result);
            break;
        case -6:
            if (Variable_Global_IsDeclared(t.id))
                ok = Variable_Global_Get(t.id, t.index, result);
            else
                ok = Variable_GetValue_Direct(context->self, t.id, t.index, result);
            break;
        case -1:
            ok = Variable_GetValue_Direct(context->self, t.id, t.index, result);
            break;
        case -2:
            ok = Variable_GetValue_Direct(context->other, t.id, t.index, result);
            break;
        case -5:
            ok = Variable_Global_Get(t.id, t.index, result);
            break;
        case -4:
            ok = false;
            break;
        default:
            ok = (t.selector == -3 || t.selector >= 0) &&
                 Variable_GetValue_Owner(t.selector, t.id, t.index, result);
            break;
    }
    return ok && !ArrayIndexFailure.failed;
}

int ReadFailed(ExecContext* context, const STreeNode* node, const VariableTarget& t)
{
    std::string message = std::string("Unknown variable ") + Variable_Name(t.id);
    if (t.index != ARRAY_INDEX_NONE && t.index != 0) message += " or array index out of bounds";
    return Fail(context, node, message.c_str());
}

int Exec_ReadVariable(ExecContext* context, const STreeNode* node, SValue* result)
{
    VariableTarget target;
    int rc = Exec_VariableTarget(context, node, &target);
    if (rc != EXEC_OK) return rc;
    // A read that raised (an index into a value that is no array) stopped
    // the runs: the run ends at once.
    if (ReadTarget(context, target, result)) return VM_RunsStopping() ? StopCode() : EXEC_OK;
    Value_Free(result);
    return ReadFailed(context, node, target);
}

// Stores value into the target; false when the store failed.
bool StoreTarget(ExecContext* context, const VariableTarget& t, SValue* value)
{
    ArrayIndexFailure.failed = false;
    bool ok;
    switch (t.selector)
    {
        case -7:
            if (context->locals == nullptr) context->locals = new CVariableList();
            ok = context->locals->SetValue(t.id, t.index, value);
            break;
        case -6:
            if (Variable_Global_IsDeclared(t.id))
            {
                Variable_Global_Set(t.id, t.index, value);
                ok = true;
            }
            else
                ok = Variable_SetValue_Direct(context->self, t.id, t.index, value);
            break;
        case -5:
            Variable_Global_Set(t.id, t.index, value);
            ok = true;
            break;
        case -1:
            ok = Variable_SetValue_Direct(context->self, t.id, t.index, value);
            break;
        case -2:
            ok = Variable_SetValue_Direct(context->other, t.id, t.index, value);
            break;
        case -4:
            ok = false;
            break;
        default:
            ok = (t.selector == -3 || t.selector >= 0) &&
                 Variable_SetValue_Owner(t.selector, t.id, t.index, value);
            break;
    }
    return ok && !ArrayIndexFailure.failed;
}

int CompoundOperator(int assignment)
{
    switch (assignment)
    {
        case TOKEN_ADD_ASSIGN:
            return TOKEN_PLUS;
        case TOKEN_SUB_ASSIGN:
            return TOKEN_MINUS;
        case TOKEN_MUL_ASSIGN:
            return TOKEN_TIMES;
        case TOKEN_DIV_ASSIGN:
            return TOKEN_DIVIDE;
        case TOKEN_OR_ASSIGN:
            return TOKEN_BIT_OR;
        case TOKEN_AND_ASSIGN:
            return TOKEN_BIT_AND;
        case TOKEN_XOR_ASSIGN:
            return TOKEN_BIT_XOR;
        default:
            return 0;
    }
}

// w is the statement's working value.
int Exec_Assignment(ExecContext* context, const STreeNode* node, SValue* w)
{
    const STreeNode* targetNode = &node->children[0];
    VariableTarget target;
    int rc = Exec_VariableTarget(context, targetNode, &target);
    if (rc != EXEC_OK) return rc;
    Temp v;
    rc = Exec_Expression(context, &node->children[1], &v.v);
    if (rc != EXEC_OK) return rc;
    if (node->op == TOKEN_ASSIGN)
    {
        // The value moves into the working value.
        Value_Free(w);
        *w = v.v;
        v.v = SValue{};
        if (Value_Kind(w) == VALUE_STRING && w->str != nullptr && w->str[0] == 0)
        {
            Value_Free(w);
            Value_SetStringOwned(w, nullptr);
        }
    }
    else
    {
        if (!ReadTarget(context, target, w))
        {
            Value_Free(w);
            return ReadFailed(context, node, target);
        }
        if (VM_RunsStopping()) return StopCode();
        if (!Operator_Binary(context->code, node->position, CompoundOperator(node->op), w, &v.v))
            return EXEC_ERROR;
    }
    if (!StoreTarget(context, target, w)) return Fail(context, node, "Cannot assign to the variable");
    return EXEC_OK;
}

// ---- calls ----

int Exec_Call(ExecContext* context, const STreeNode* node, SValue* result)
{
    constexpr int kSlots = 16;
    SValue slots[kSlots] = {};
    const int argc = node->childCount < kSlots ? node->childCount : kSlots;
    int rc = EXEC_OK;
    for (int i = 0; i < argc && rc == EXEC_OK; ++i)
        rc = Exec_Expression(context, &node->children[i], &slots[i]);
    if (VM_RunsStopping()) rc = StopCode(); // the running code was stopped
    if (rc == EXEC_OK)
    {
        const int id = node->op;
        if (id >= 0 && id < FUNCTION_SCRIPT_BASE)
        {
            Value_Free(result);
            Value_SetReal(result, 0.0);
            if (id < g_FunctionCount && g_Functions[id].routine != nullptr)
            {
                SFunctionEntry& f = g_Functions[id];
                ++f.usageCount;
                VM_CurrentFunction = id;
                f.routine(result, context->self, context->other, argc, slots);
            }
            else
                rc = Fail(context, node, "Unknown function or script.");
        }
        else if (id >= FUNCTION_SCRIPT_BASE && id < FUNCTION_EXTENSION_BASE)
        {
            Value_Free(result);
            *result = SValue{};
            if (!Script_Execute(id - FUNCTION_SCRIPT_BASE, context->self, context->other, argc, result,
                                slots))
            {
                // A failed run has recorded its message; an unknown script has not.
                if (!Code_ErrorFlag) Fail(context, node, "Unknown function or script.");
                rc = EXEC_ERROR;
            }
        }
        else if (id >= FUNCTION_EXTENSION_BASE)
        {
            Value_Free(result);
            Value_SetReal(result, 0.0);
            if (Interpret_ExtensionCall != nullptr &&
                !Interpret_ExtensionCall(id - FUNCTION_EXTENSION_BASE, context->self, context->other, argc,
                                         slots, result))
            {
                if (!Code_ErrorFlag) Fail(context, node, "Unknown function or script.");
                rc = EXEC_ERROR;
            }
        }
        else
            rc = Fail(context, node, "Unknown function or script.");
        if (VM_RunsStopping()) rc = StopCode();
    }
    for (SValue& slot : slots)
        Value_Free(&slot);
    return rc;
}

// ---- operators ----

int Exec_Unary(ExecContext* context, const STreeNode* node, SValue* result)
{
    const STreeNode* operand = &node->children[0];
    int rc = Exec_Expression(context, operand, result);
    if (rc != EXEC_OK) return rc;
    return Operator_Unary(context->code, operand->position, node->op, result) ? EXEC_OK : EXEC_ERROR;
}

// Both operands are always evaluated: &&, || and ^^ do not short-circuit.
int Exec_Binary(ExecContext* context, const STreeNode* node, SValue* result)
{
    int rc = Exec_Expression(context, &node->children[0], result);
    if (rc != EXEC_OK) return rc;
    Temp right;
    const STreeNode* rightNode = &node->children[1];
    rc = Exec_Expression(context, rightNode, &right.v);
    if (rc != EXEC_OK) return rc;
    return Operator_Binary(context->code, rightNode->position, node->op, result, &right.v) ? EXEC_OK
                                                                                           : EXEC_ERROR;
}

// ---- statements ----

int Exec_If(ExecContext* context, const STreeNode* node, SValue* result)
{
    bool holds;
    {
        Temp condition;
        int rc = Exec_Expression(context, &node->children[0], &condition.v);
        if (rc != EXEC_OK) return rc;
        if (!HoldsReal(&condition.v)) return Fail(context, &node->children[0], "Expression expected");
        holds = TrueForIf(&condition.v);
    }
    if (holds) return Exec_Statement(context, &node->children[1], result);
    if (node->childCount > 2) return Exec_Statement(context, &node->children[2], result);
    return EXEC_OK;
}

// Every turn of a loop after its first (where the VM's code branches back):
// EXEC_OK to go on, or the code that ends the run (the runs were stopped by
// an error: EXEC_ERROR; a stop request or the branch hook: see
// EXEC_STOPPED), as a VM run's branches end it. A loop's test that leaves it
// is no turn.
int LoopTurn()
{
    switch (VM_LoopTurn())
    {
        case VMLoopTurn::Go:
            return EXEC_OK;
        case VMLoopTurn::Stopped:
            return EXEC_ERROR;
        default:
            return EXEC_STOPPED;
    }
}

// Evaluates a loop condition: EXEC_OK with *holds, or an error code.
int LoopCondition(ExecContext* context, const STreeNode* node, const char* message, bool* holds)
{
    Temp condition;
    int rc = Exec_Expression(context, node, &condition.v);
    if (rc != EXEC_OK) return rc;
    if (!HoldsReal(&condition.v)) return Fail(context, node, message);
    *holds = TrueForLoop(&condition.v);
    return EXEC_OK;
}

int Exec_While(ExecContext* context, const STreeNode* node, SValue* result)
{
    for (;;)
    {
        bool holds = false;
        int rc = LoopCondition(context, &node->children[0], "bool expression expected", &holds);
        if (rc != EXEC_OK) return rc;
        if (!holds) return EXEC_OK;
        Release(result);
        rc = Exec_Statement(context, &node->children[1], result);
        if (rc == EXEC_BREAK) return EXEC_OK;
        if (rc != EXEC_OK && rc != EXEC_CONTINUE) return rc;
        if (int turn = LoopTurn(); turn != EXEC_OK) return turn;
    }
}

int Exec_DoUntil(ExecContext* context, const STreeNode* node, SValue* result)
{
    for (;;)
    {
        int rc = Exec_Statement(context, &node->children[0], result);
        if (rc == EXEC_BREAK) return EXEC_OK;
        if (rc != EXEC_OK && rc != EXEC_CONTINUE) return rc;
        bool holds = false;
        rc = LoopCondition(context, &node->children[1], "bool expression expected", &holds);
        if (rc != EXEC_OK) return rc;
        if (holds) return EXEC_OK;
        if (int turn = LoopTurn(); turn != EXEC_OK) return turn;
    }
}

int Exec_For(ExecContext* context, const STreeNode* node, SValue* result)
{
    {
        Temp work;
        int rc = Exec_Statement(context, &node->children[0], &work.v);
        if (rc != EXEC_OK) return rc;
    }
    for (;;)
    {
        bool holds = false;
        int rc = LoopCondition(context, &node->children[1], "Expression expected", &holds);
        if (rc != EXEC_OK) return rc;
        if (!holds) return EXEC_OK;
        rc = Exec_Statement(context, &node->children[3], result);
        if (rc == EXEC_BREAK) return EXEC_OK;
        if (rc != EXEC_OK && rc != EXEC_CONTINUE) return rc;
        {
            Temp work;
            rc = Exec_Statement(context, &node->children[2], &work.v);
            if (rc != EXEC_OK) return rc;
        }
        if (int turn = LoopTurn(); turn != EXEC_OK) return turn;
    }
}

int Exec_Repeat(ExecContext* context, const STreeNode* node, SValue* result)
{
    int32_t n;
    {
        Temp count;
        int rc = Exec_Expression(context, &node->children[0], &count.v);
        if (rc != EXEC_OK) return rc;
        if (!HoldsReal(&count.v)) return Fail(context, &node->children[0], "Repeat count must be a number");
        n = Operator_RoundInt32(count.v.val);
    }
    for (int32_t i = 0; i < n; ++i)
    {
        if (i > 0)
            if (int turn = LoopTurn(); turn != EXEC_OK) return turn;
        int rc = Exec_Statement(context, &node->children[1], result);
        if (rc == EXEC_BREAK) return EXEC_OK;
        if (rc != EXEC_OK && rc != EXEC_CONTINUE) return rc;
    }
    return EXEC_OK;
}

// ---- with ----

bool Usable(CInstance* instance)
{
    if (instance == nullptr) return false;
    if (g_VariableWorld.marked != nullptr && g_VariableWorld.marked(instance)) return false;
    if (g_VariableWorld.deactivated != nullptr && g_VariableWorld.deactivated(instance)) return false;
    return true;
}

bool Collect(CInstance* instance, void* list)
{
    static_cast<std::vector<CInstance*>*>(list)->push_back(instance);
    return false;
}

// Runs the body once with self = instance and other = the previous self.
int Exec_WithInstance(ExecContext* context, CInstance* instance, const STreeNode* body, SValue* result)
{
    CInstance* savedSelf = context->self;
    CInstance* savedOther = context->other;
    context->other = savedSelf;
    context->self = instance;
    int rc = Exec_Statement(context, body, result);
    context->self = savedSelf;
    context->other = savedOther;
    return rc;
}

int Exec_With(ExecContext* context, const STreeNode* node, SValue* result)
{
    int32_t s;
    {
        Temp target;
        int rc = Exec_Expression(context, &node->children[0], &target.v);
        if (rc != EXEC_OK) return rc;
        if (!HoldsReal(&target.v)) return Fail(context, &node->children[0], "Object id expected");
        s = Operator_RoundInt32(target.v.val);
    }
    if (s == -7) return Fail(context, node, "Cannot use local in with statement.");
    if (s == -5) return Fail(context, node, "Cannot use global in with statement.");

    // The instances are chosen before the body first runs, the destroyed and
    // the deactivated left out; the walk is fixed then, as the VM's is: one
    // the body destroys or deactivates still gets its turn.
    std::vector<CInstance*> chosen;
    if (s == -3)
    {
        if (g_VariableWorld.forEachActive != nullptr) g_VariableWorld.forEachActive(Collect, &chosen);
    }
    else if (s == -2)
        chosen.push_back(context->other);
    else if (s == -1 || s == -6)
        chosen.push_back(context->self);
    else if (s >= 0 && s < VARIABLE_USER_BASE)
    {
        if (g_VariableWorld.forEachFamily != nullptr) g_VariableWorld.forEachFamily(s, Collect, &chosen);
    }
    else if (s >= VARIABLE_USER_BASE)
    {
        if (g_VariableWorld.findInstance != nullptr) chosen.push_back(g_VariableWorld.findInstance(s));
    }
    chosen.erase(std::remove_if(chosen.begin(), chosen.end(), [](CInstance* i) { return !Usable(i); }),
                 chosen.end());
    // Each turn after the first is a loop's turn (the VM's with takes no
    // branch for its first instance either).
    bool first = true;
    for (CInstance* instance : chosen)
    {
        if (!first)
            if (int turn = LoopTurn(); turn != EXEC_OK) return turn;
        first = false;
        int rc = Exec_WithInstance(context, instance, &node->children[1], result);
        if (rc == EXEC_BREAK) return EXEC_OK;
        if (rc != EXEC_OK && rc != EXEC_CONTINUE) return rc;
    }
    return EXEC_OK;
}

// ---- switch ----

// Same kind and equal: reals exactly, strings byte-wise (a string without
// text is the empty string); other kinds never match.
bool SwitchMatches(const SValue* v, const SValue* w)
{
    if (Value_Kind(v) != Value_Kind(w)) return false;
    if (Value_Kind(v) == VALUE_REAL) return v->val == w->val;
    if (Value_Kind(v) == VALUE_STRING)
        return std::strcmp(v->str != nullptr ? v->str : "", w->str != nullptr ? w->str : "") == 0;
    return false;
}

bool IsLabel(const STreeNode* node)
{
    return node->kind == TOKEN_CASE || node->kind == TREE_CASE_CONSTANT || node->kind == TOKEN_DEFAULT;
}

int Exec_Switch(ExecContext* context, const STreeNode* node, SValue* result)
{
    int32_t start = -1;
    {
        Temp v;
        int rc = Exec_Expression(context, &node->children[0], &v.v);
        if (rc != EXEC_OK) return rc;
        for (int32_t i = 1; i < node->childCount && start < 0; ++i)
        {
            const STreeNode* label = &node->children[i];
            if (label->kind == TOKEN_DEFAULT)
                start = i;
            else if (label->kind == TREE_CASE_CONSTANT)
            {
                if (SwitchMatches(&v.v, &label->children[0].value)) start = i;
            }
            else if (label->kind == TOKEN_CASE)
            {
                Temp w;
                rc = Exec_Expression(context, &label->children[0], &w.v);
                if (rc != EXEC_OK) return rc;
                if (SwitchMatches(&v.v, &w.v)) start = i;
            }
        }
    }
    if (start < 0) return EXEC_OK;
    for (int32_t i = start + 1; i < node->childCount; ++i)
    {
        const STreeNode* statement = &node->children[i];
        if (IsLabel(statement)) continue;
        int rc = Exec_Statement(context, statement, result);
        if (rc == EXEC_BREAK) return EXEC_OK;
        if (rc != EXEC_OK) return rc;
    }
    return EXEC_OK;
}
} // namespace

// ---- entry points ----

int Exec_Program(ExecContext* context, const STreeNode* root, SValue* result)
{
    if (root->kind == TREE_EMPTY_PROGRAM) return EXEC_OK;
    if (root->kind == TREE_BLOCK) return Exec_Block(context, root, result);
    return Fail(context, root, "This is not a program.");
}

int Exec_Block(ExecContext* context, const STreeNode* block, SValue* result)
{
    for (int32_t i = 0; i < block->childCount; ++i)
    {
        Release(result);
        int rc = Exec_Statement(context, &block->children[i], result);
        if (rc != EXEC_OK) return rc;
    }
    return EXEC_OK;
}

int Exec_Statement(ExecContext* context, const STreeNode* node, SValue* result)
{
    if (VM_RunsStopping()) return StopCode(); // the running code was stopped
    if (StackExhausted()) return Fail(context, node, kStackOverflow);
    switch (node->kind)
    {
        case TREE_CALL:
            return Exec_Call(context, node, result);
        case TOKEN_IF:
            return Exec_If(context, node, result);
        case TOKEN_WHILE:
            return Exec_While(context, node, result);
        case TOKEN_DO:
            return Exec_DoUntil(context, node, result);
        case TOKEN_FOR:
            return Exec_For(context, node, result);
        case TOKEN_REPEAT:
            return Exec_Repeat(context, node, result);
        case TOKEN_BREAK:
            return EXEC_BREAK;
        case TOKEN_CONTINUE:
            return EXEC_CONTINUE;
        case TOKEN_WITH:
            return Exec_With(context, node, result);
        case TOKEN_RETURN:
        {
            int rc = Exec_Expression(context, &node->children[0], result);
            return rc == EXEC_OK ? EXEC_EXIT : rc;
        }
        case TOKEN_EXIT:
            return EXEC_EXIT;
        case TOKEN_SWITCH:
            return Exec_Switch(context, node, result);
        case TOKEN_CASE:
        case TREE_CASE_CONSTANT:
            return Fail(context, node, "Case statement only allowed inside switch statement.");
        case TOKEN_DEFAULT:
            return Fail(context, node, "Default statement only allowed inside switch statement.");
        case TOKEN_VAR:
            return EXEC_OK;
        case TOKEN_GLOBALVAR:
            for (int32_t i = 0; i < node->childCount; ++i)
                Variable_Global_Declare(node->children[i].op);
            return EXEC_OK;
        case TREE_ASSIGNMENT:
            return Exec_Assignment(context, node, result);
        case TREE_BLOCK:
            return Exec_Block(context, node, result);
        default:
            return Fail(context, node, "Statement expected.");
    }
}

int Exec_Expression(ExecContext* context, const STreeNode* node, SValue* result)
{
    if (StackExhausted()) return Fail(context, node, kStackOverflow);
    switch (node->kind)
    {
        case TREE_CONSTANT:
            CopyValue(result, &node->value);
            return EXEC_OK;
        case TREE_CALL:
            return Exec_Call(context, node, result);
        case TREE_VARIABLE:
        case TREE_SIMPLE_VARIABLE:
            return Exec_ReadVariable(context, node, result);
        case TREE_UNARY:
            return Exec_Unary(context, node, result);
        case TREE_BINARY:
            return Exec_Binary(context, node, result);
        default:
            return Fail(context, node, "(Sub-)expression expected.");
    }
}

bool Code_Interpret(CInstance* self, CInstance* other, CCode* code, SValue* result)
{
    if (result != nullptr) Release(result);
    // Bytecode from the game file has no syntax tree: it runs in the VM. A
    // code with neither has nothing to run.
    if (code->tree == nullptr)
    {
        if (code->code != nullptr)
        {
            if (result != nullptr) *result = SValue{};
            VM_Execute(code->name, self, other, code->code, result, code->lines, code->text);
        }
        return true;
    }
    SValue scratch{};
    SValue* out = result != nullptr ? result : &scratch;
    const VMKeepCurrentRun keep; // the calls it makes name their own built-ins
    // The outermost running code begins and ends with no stop of the runs.
    const bool outermost = VM_TreeRunDepth == 0 && VM_RunDepth() == 0;
    if (outermost) VM_ClearStop();
    ++VM_TreeRunDepth;
    ExecContext context;
    context.self = self;
    context.other = other;
    context.code = code;
    int rc;
    if (code->kind == eCodeKind_Constant)
    {
        CopyValue(out, &code->value);
        rc = EXEC_OK;
    }
    else if (StackExhausted())
        rc = Fail(&context, code->tree, kStackOverflow);
    else if (code->kind == eCodeKind_Expression)
        rc = Exec_Expression(&context, code->tree, out);
    else
        rc = Exec_Program(&context, code->tree, out);
    --VM_TreeRunDepth;
    if (outermost) VM_ClearStop();
    delete context.locals;
    Value_Free(&scratch);
    return rc != EXEC_ERROR;
}
