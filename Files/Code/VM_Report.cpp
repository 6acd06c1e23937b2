/*
 * Turns the current run into report text by walking from the running code outward through its
 * callers. The position in each code is looked up in its line table, which yields the line, the
 * source text and sometimes a name that is preferred over the code's own. All entry points start
 * from VM_CurrentState and accept it being null. The guard class at the end saves and restores
 * that same global, so a nested run does not change what a later report describes.
 */
#include "Code/VM_Report.h"
#include "Code/Code_Code.h"
#include "Code/Code_Error.h"
#include "Code/Code_Function.h"
#include "Code/VM_Disasm.h"
#include "Code/VM_Exec.h"
#include "Platform/Platform_Memory.h"
#include "Variable/Variable_List.h"

#include <cstring>

namespace
{
// The action number of an object code named "ztl_Object...": the decimal
// digits that end the name (0 when it ends in none).
bool ActionFromName(const char* name, int* action)
{
    // A name that does not match leaves *action untouched, so the caller keeps the value found
    // earlier.
    if (name == nullptr || std::strncmp(name, "ztl_Object", 10) != 0) return false;
    size_t n = std::strlen(name);
    size_t i = n;
    while (i > 0 && name[i - 1] >= '0' && name[i - 1] <= '9')
        --i;
    // For a name ending in "_12" the scan stops at the underscore and v goes 1, then 12.
    int v = 0;
    for (size_t k = i; k < n; ++k)
        v = v * 10 + (name[k] - '0');
    *action = v;
    return true;
}

const char kDashes[] =
    "--------------------------------------------------------------------------------------------";
} // namespace

VMErrorPlace VM_ErrorPlace()
{
    VMErrorPlace place;
    VMState* st = VM_CurrentState;
    if (st == nullptr) return place;
    place.running = true;
    const bool hasCode = st->codeBuffer != nullptr;
    int line = -1;
    char* lineName = nullptr;
    const LineTableEntry* entry = nullptr;
    const VMCodeNames here = VM_Names(st);
    if (hasCode)
    {
        entry = LineTable_Find(here.lineTable, st->pc);
        line = Code_GetLineNumber(entry, here.text, &lineName);
        ActionFromName(lineName, &place.action);
    }
    const char* currentName = lineName != nullptr ? lineName : (here.name ? here.name : "");

    if (st->callDepth > 0)
    {
        TErrStreamConsole stack;
        stack.Output("%s\n", kDashes);
        stack.Output("stack frame is\n%s (line %d)\n", currentName, line);
        uint8_t* fp = st->framePointer;
        for (int i = 0; i < st->callDepth; ++i)
        {
            const VMFrame* f = reinterpret_cast<const VMFrame*>(fp);
            // A frame without a code buffer ends the walk, even if callDepth counts further
            // frames.
            if (f->codeBuffer == nullptr) break;
            const VMCodeNames caller = VM_CallerNames(st, f);
            if (f->codeBuffer->m_data != nullptr)
            {
                const LineTableEntry* fe = LineTable_Find(caller.lineTable, (int)f->pc);
                char* frameName = nullptr;
                int frameLine = Code_GetLineNumber(fe, caller.text, &frameName);
                // Each matching caller overwrites the number, so the outermost matching frame
                // decides it: 3 in the running code and 7 in its caller give 7.
                ActionFromName(frameName, &place.action);
                const char* shown = frameName != nullptr ? frameName : (caller.name ? caller.name : "");
                stack.Output("called from - %s (line %d) - %s\n", shown, frameLine,
                             Code_GetSourceLine(fe, caller.text));
                ZK_FREE(frameName);
            }
            else
                stack.Output("%s\n", caller.name ? caller.name : "");
            fp = f->framePointer;
        }
        place.frames = stack.Text();
    }

    TErrStreamConsole at;
    if (hasCode)
        at.Output(" at %s (line %d) - %s\n", currentName, line, Code_GetSourceLine(entry, here.text));
    else
        at.Output("at %s\n", here.name ? here.name : "");
    place.at = at.Text();
    // Freed only here because currentName may point into it and is still read for the "at" line.
    ZK_FREE(lineName);
    return place;
}

CInstance* VM_ErrorSelf()
{
    return VM_CurrentState != nullptr ? VM_CurrentState->self : nullptr;
}

void VM_DumpErrorLocals(tagIConsole* out, const char* dashes)
{
    const VMState* st = VM_CurrentState;
    CVariableList* locals = st != nullptr ? st->locals : nullptr;
    if (locals == nullptr || locals->Count() <= 0) return;
    out->Output("%s\n", dashes);
    out->Output("Local Variables : \n");
    // A named object, so it lives until the function returns and covers the Dump call.
    VMLocalsView view(st);
    locals->Dump(out);
}

VMKeepCurrentRun::VMKeepCurrentRun() : m_saved(VM_CurrentState), m_savedFunction(VM_CurrentFunction) {}

// Runs on every way out of the scope, and nested guards unwind innermost first. Only the pointer
// and the number were saved, not the state's contents.
VMKeepCurrentRun::~VMKeepCurrentRun()
{
    VM_CurrentState = m_saved;
    VM_CurrentFunction = m_savedFunction;
}
