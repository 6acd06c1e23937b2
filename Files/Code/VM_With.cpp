/*
 * Turns a with target into a set of instances and steps through them by way of a block on the VM
 * stack. VM_PushEnvironment resolves the target, collects candidates in the shared g_Chosen
 * buffer, copies them into the block and sets self and other for the first turn. VM_PopEnvironment
 * then takes one instance per turn from that block, and finally restores the saved self and other.
 * Since nothing reads g_Chosen once the block is built, a with nested in the body can overwrite
 * it. Blocks for three or more instances own a heap list, which must come back through
 * VM_PopEnvironment or VM_DropEnvironment to be reused or freed.
 */
#include "Code/VM_With.h"
#include "Code/VM_Exec.h"
#include "Code/VM_Instructions.h"
#include "Code/VM_Internal.h"
#include "Platform/Platform_Memory.h"
#include "Variable/Variable_Builtin.h"

namespace
{
// Instances chosen by one pushenv; reused, so a with statement allocates
// only the list block of three or more instances.
CInstance** g_Chosen = nullptr;
int g_ChosenCount = 0;
int g_ChosenCapacity = 0;

// Instance list blocks of with loops that ended, kept for the next ones so
// that a with over many instances allocates nothing once warm.
constexpr int kSpareLists = 8;
intptr_t* g_SpareLists[kSpareLists] = {};

// First fit, not best fit: the first spare of at least n words leaves its slot and belongs to the
// caller. Its contents are stale, so the caller must write all n words.
intptr_t* TakeList(int n)
{
    const size_t bytes = sizeof(intptr_t) * (size_t)n;
    for (intptr_t*& spare : g_SpareLists)
        if (spare != nullptr && MemoryManager::GetSize(spare) >= bytes)
        {
            intptr_t* list = spare;
            spare = nullptr;
            return list;
        }
    return static_cast<intptr_t*>(ZK_ALLOC_NOCLEAR(bytes));
}

// Takes ownership of list: it goes into an empty slot, else replaces the first smaller spare, else
// is freed. The second loop runs only when every slot is filled, so it never asks for the size of
// a null block.
void GiveList(void* list)
{
    for (intptr_t*& spare : g_SpareLists)
        if (spare == nullptr)
        {
            spare = static_cast<intptr_t*>(list);
            return;
        }
    // Keep the larger blocks.
    for (intptr_t*& spare : g_SpareLists)
        if (MemoryManager::GetSize(spare) < MemoryManager::GetSize(list))
        {
            ZK_FREE(spare);
            spare = static_cast<intptr_t*>(list);
            return;
        }
    ZK_FREE(list);
}

bool Eligible(CInstance* inst)
{
    if (inst == nullptr) return false;
    if (g_VariableWorld.marked != nullptr && g_VariableWorld.marked(inst)) return false;
    if (g_VariableWorld.deactivated != nullptr && g_VariableWorld.deactivated(inst)) return false;
    return true;
}

// Doubles from a minimum of 64, or jumps straight to n if that is larger: at capacity 64, a
// request for 65 gives 128 and one for 200 gives 200.
void Reserve(int n)
{
    if (n <= g_ChosenCapacity) return;
    int cap = g_ChosenCapacity < 64 ? 64 : g_ChosenCapacity * 2;
    if (cap < n) cap = n;
    MemoryManager::SetLengthT(g_Chosen, sizeof(CInstance*) * (size_t)cap, __FILE__, __LINE__);
    g_ChosenCapacity = cap;
}

void Add(CInstance* inst)
{
    if (g_ChosenCount >= g_ChosenCapacity) Reserve(g_ChosenCount + 1);
    g_Chosen[g_ChosenCount++] = inst;
}

bool VisitEligible(CInstance* inst, void*)
{
    if (Eligible(inst)) Add(inst);
    return false;
}

// The eligible instances of the walk for target (an object index or all) as
// g_Chosen[0 .. g_ChosenCount); false when the object does not exist.
bool Gather(int target)
{
    // When this hook is set it replaces the walks below. A result above the capacity is the room
    // needed: with capacity 0 and 70 instances, Reserve(70) makes room and the second call fills
    // it.
    if (g_VariableWorld.gatherEligible != nullptr)
    {
        int n = g_VariableWorld.gatherEligible(target, g_Chosen, g_ChosenCapacity);
        if (n > g_ChosenCapacity)
        {
            Reserve(n);
            n = g_VariableWorld.gatherEligible(target, g_Chosen, g_ChosenCapacity);
        }
        g_ChosenCount = n < 0 ? 0 : n;
        // A negative count means no such object, except for all, which then counts as an empty
        // set.
        return n >= 0 || target == eVMSel_All;
    }
    if (target == eVMSel_All)
    {
        if (g_VariableWorld.forEachActive != nullptr) g_VariableWorld.forEachActive(VisitEligible, nullptr);
        return true;
    }
    return g_VariableWorld.forEachFamily != nullptr && g_VariableWorld.forEachFamily(target, VisitEligible, nullptr);
}

// Compares the index for equality, so an instance of another object is left out even if that
// object belongs to the target's family.
bool VisitOfObject(CInstance* inst, void* context)
{
    int object = *static_cast<int*>(context);
    if (Eligible(inst) && g_VariableWorld.objectIndex != nullptr &&
        g_VariableWorld.objectIndex(inst) == object)
        Add(inst);
    return false;
}

uint8_t* PushSingle(uint8_t* sp, CInstance* self, CInstance* other)
{
    sp -= 24;
    VM_Word(sp + 16) = reinterpret_cast<intptr_t>(self);
    VM_Word(sp + 8) = reinterpret_cast<intptr_t>(other);
    VM_Word(sp) = 0;
    return sp;
}
} // namespace

uint8_t* VM_PushEnvironment(VMState* st, int32_t target, uint8_t* sp, bool* jump, const char** error)
{
    CInstance* S = st->self;
    CInstance* O = st->other;
    *jump = false;
    *error = nullptr;
    switch (target)
    {
        case eVMSel_Self:
        case eVMSel_Unspecified:
            st->other = S;
            // The block holds the old pair S and O, not the new one, because popenv restores from
            // it.
            return PushSingle(sp, S, O);
        case eVMSel_Other:
            st->self = O;
            st->other = S;
            return PushSingle(sp, S, O);
        case eVMSel_Global:
            *error = "Cannot use global in with statement";
            return sp;
        case eVMSel_Local:
            *error = "Cannot use local in with statement";
            return sp;
        case eVMSel_All:
            break;
        default:
            if (target < 0)
            {
                *jump = true;
                // Even a skipped loop pushes a block, so the stack has the same shape for popenv
                // whether or not the body ran.
                return PushSingle(sp, S, O);
            }
            break;
    }
    // From 100000 up the target is an instance id, below that an object index.
    if (target >= 100000)
    {
        CInstance* inst =
            g_VariableWorld.findInstance != nullptr ? g_VariableWorld.findInstance(target) : nullptr;
        if (!Eligible(inst))
        {
            *jump = true;
            return PushSingle(sp, S, O);
        }
        st->self = inst;
        st->other = S;
        return PushSingle(sp, S, O);
    }
    // The instances of all, or of an object index, in their order.
    g_ChosenCount = 0;
    if (!Gather(target))
    {
        *jump = true;
        return PushSingle(sp, S, O);
    }
    // Instances whose object change or activation is still pending are added after those Gather
    // found.
    if (target != eVMSel_All)
    {
        int object = target;
        if (g_VariableWorld.forEachPendingObjectChange != nullptr)
            g_VariableWorld.forEachPendingObjectChange(VisitOfObject, &object);
        if (g_VariableWorld.forEachPendingActivation != nullptr)
            g_VariableWorld.forEachPendingActivation(VisitOfObject, &object);
    }
    st->other = S;
    const int n = g_ChosenCount;
    if (n == 0)
    {
        // The body is skipped, so other goes back to its value from before the with.
        st->other = O;
        *jump = true;
        return PushSingle(sp, S, O);
    }
    if (n == 1)
    {
        st->self = g_Chosen[0];
        return PushSingle(sp, S, O);
    }
    // Runs g_Chosen[0] first and leaves g_Chosen[1] on the stack above the 0 word of a single
    // block.
    if (n == 2)
    {
        sp = PushSingle(sp, S, O);
        sp -= 8;
        VM_Word(sp) = reinterpret_cast<intptr_t>(g_Chosen[1]);
        st->self = g_Chosen[0];
        return sp;
    }
    // Runs from the last instance to the first. For A, B, C the list is 0, A, B and self starts as
    // C; the cursor starts at list + 3 and steps down to B, then A, then the 0 that ends the loop.
    intptr_t* list = TakeList(n);
    list[0] = 0;
    for (int i = 0; i < n - 1; ++i)
        list[i + 1] = reinterpret_cast<intptr_t>(g_Chosen[i]);
    sp -= 40;
    VM_Word(sp + 32) = reinterpret_cast<intptr_t>(S);
    VM_Word(sp + 24) = reinterpret_cast<intptr_t>(O);
    VM_Word(sp + 16) = reinterpret_cast<intptr_t>(list);
    VM_Word(sp + 8) = reinterpret_cast<intptr_t>(list + n);
    VM_Word(sp) = -1;
    st->self = g_Chosen[n - 1];
    return sp;
}

uint8_t* VM_PopEnvironment(VMState* st, uint8_t* sp, bool breakOut, bool* jump)
{
    *jump = false;
    intptr_t w = VM_Word(sp);
    // The top word tells the forms apart: -1 is a list, 0 a block with nothing left, and other
    // values the next instance of a pair.
    if (w == -1)
    {
        intptr_t* cursor = reinterpret_cast<intptr_t*>(VM_Word(sp + 8));
        if (!breakOut)
        {
            --cursor;
            if (*cursor != 0)
            {
                VM_Word(sp + 8) = reinterpret_cast<intptr_t>(cursor);
                st->self = reinterpret_cast<CInstance*>(*cursor);
                *jump = true;
                return sp;
            }
        }
        // Frees by the base word, as the cursor has moved. Skipping three words leaves sp on saved
        // other, where the other branches also end up.
        GiveList(reinterpret_cast<void*>(VM_Word(sp + 16)));
        sp += 24;
    }
    else if (breakOut)
    {
        // Words up to and including the first 0.
        while (VM_Word(sp) != 0)
            sp += 8;
        sp += 8;
    }
    else
    {
        sp += 8;
        // Popping the instance word turns a pair into a single block, so the next popenv reads 0
        // and ends the loop.
        if (w != 0)
        {
            st->self = reinterpret_cast<CInstance*>(w);
            *jump = true;
            return sp;
        }
    }
    st->other = reinterpret_cast<CInstance*>(VM_Word(sp));
    st->self = reinterpret_cast<CInstance*>(VM_Word(sp + 8));
    return sp + 16;
}

bool VM_EnvironmentGoesOn(uint8_t* sp)
{
    const intptr_t w = VM_Word(sp);
    // Peeks at the word the next popenv would step to, leaving the cursor where it is.
    if (w == -1) return reinterpret_cast<const intptr_t*>(VM_Word(sp + 8))[-1] != 0;
    return w != 0;
}

uint8_t* VM_DropEnvironment(uint8_t* sp)
{
    if (VM_Word(sp) == -1)
    {
        GiveList(reinterpret_cast<void*>(VM_Word(sp + 16)));
        return sp + 40;
    }
    // Words up to and including the first 0, then saved other and self.
    while (VM_Word(sp) != 0)
        sp += 8;
    // Skips the 0, saved other and saved self. A pair not yet advanced thus gives up 8 + 24 = 32
    // bytes, a single block 24.
    return sp + 24;
}

void VM_FreeWithLists()
{
    for (intptr_t*& spare : g_SpareLists)
    {
        ZK_FREE(spare);
        // Cleared so that a later TakeList or GiveList sees an empty slot, not a freed block.
        spare = nullptr;
    }
}
