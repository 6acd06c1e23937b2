// Variables read and written by selector, and the debugger's check before an instruction. A piece of
// VM_Exec.cpp, included once, at file scope, after VM_Exec_Operands.inl (the order is the machine code's:
// see VM_Translate.md).

// ---- variables ----

bool ReadVariable(VMState* st, int sel, int id, int32_t index, SValue* v)
{
    ArrayIndexFailure.failed = false;
    switch (sel)
    {
        case eVMSel_Self:
        case eVMSel_Other:
        {
            CInstance* inst = sel == eVMSel_Self ? st->self : st->other;
            if (inst == nullptr && id >= VARIABLE_USER_BASE) return false;
            return Variable_GetValue_Direct(inst, id, index, v);
        }
        case eVMSel_All:
            return Variable_GetValue_Owner(sel, id, index, v);
        case eVMSel_Noone:
            return true;
        case eVMSel_Global:
            return Variable_Global_Get(id, index, v);
        case eVMSel_Unspecified:
            if (Variable_Global_IsDeclared(id)) return Variable_Global_Get(id, index, v);
            if (st->self == nullptr && id >= VARIABLE_USER_BASE) return false;
            return Variable_GetValue_Direct(st->self, id, index, v);
        case eVMSel_Local:
            return st->locals->GetValue(id, index, v);
        case eVMSel_LocalOrSelf:
            if (st->locals != nullptr && st->locals->GetValue(id, index, v)) return true;
            if (st->self == nullptr) return false;
            *v = SValue{};
            return Variable_GetValue_Direct(st->self, id, index, v);
        default:
            if (sel >= 0) return Variable_GetValue_Owner(sel, id, index, v);
            return false;
    }
}

// Returns 1 written, 0 failed, -1 invalid selector.
int WriteVariable(VMState* st, int sel, int id, int32_t index, SValue* v)
{
    switch (sel)
    {
        case eVMSel_Self:
        case eVMSel_Other:
        {
            CInstance* inst = sel == eVMSel_Self ? st->self : st->other;
            if (inst == nullptr && id >= VARIABLE_USER_BASE) return 0;
            return Variable_SetValue_Direct(inst, id, index, v) ? 1 : 0;
        }
        case eVMSel_Global:
            Variable_Global_Set(id, index, v);
            return 1;
        case eVMSel_Unspecified:
            if (Variable_Global_IsDeclared(id))
            {
                Variable_Global_Set(id, index, v);
                return 1;
            }
            if (st->self == nullptr && id >= VARIABLE_USER_BASE) return 0;
            return Variable_SetValue_Direct(st->self, id, index, v) ? 1 : 0;
        case eVMSel_Local:
            return st->locals->SetValue(id, index, v) ? 1 : 0;
        case eVMSel_LocalOrSelf:
            if (st->locals != nullptr && st->locals->Contains(id))
                return st->locals->SetValue(id, index, v) ? 1 : 0;
            if (st->self != nullptr) return Variable_SetValue_Direct(st->self, id, index, v) ? 1 : 0;
            return 1;
        default:
            if (sel >= 0) return Variable_SetValue_Owner(sel, id, index, v) ? 1 : 0;
            return -1;
    }
}

void ReadFailed(VMState* st, int sel, int id, int32_t index)
{
    if (ArrayIndexFailure.failed)
        VM_ErrorAt(st, "Push :: Execution Error - Variable Index [%d,%d] out of range [%d,%d] - %d.%s(%d,%d)",
                   ArrayIndexFailure.row, ArrayIndexFailure.column, ArrayIndexFailure.rowCount,
                   ArrayIndexFailure.rowLength, sel, Variable_Name(id), id, index);
    else
        VM_ErrorAt(st, "Push :: Execution Error - Variable Get %d.%s(%d, %d)", sel, Variable_Name(id), id,
                   index);
}

// ---- the debugger's checks before an instruction ----

// Returns true when the instruction must be replaced by a debugger stop.
bool DebugCheck(VMState* st)
{
    if (Debug_ServerInstance != nullptr && ++g_InstructionCounter > 20000)
    {
        g_InstructionCounter = 0;
        if (Time_NowMicros() - Debug_LastTickTime > 500000) Debugger_Tick();
    }
    if (const VMCodeNames here = VM_Names(st); VM_StepMode >= 0 && here.text != nullptr)
    {
        const LineTableEntry* e = LineTable_Find(here.lineTable, st->pc);
        int line = Code_GetLineNumber(e, here.text, nullptr);
        if (here.text != VM_StepText || line != VM_StepLine)
        {
            if (VM_StepMode == 0)
                VM_BreakFlag = true;
            else if (VM_StepMode == 1 && st->callDepth <= VM_StepDepth)
                VM_BreakFlag = true;
            else if (VM_StepMode == 2 && st->callDepth <= VM_StepDepth && here.text != VM_StepText)
                VM_BreakFlag = true;
        }
    }
    if (VM_BreakFlag)
    {
        VM_BreakFlag = false;
        VM_StepMode = -1;
        return true;
    }
    return false;
}
