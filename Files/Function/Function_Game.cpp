// Instance, room and game functions: the "Game.." group, which also holds
// the motion and the collision functions.
#include "Function/Function_Services.h"
#include "Function/Function_Convert.h"
#include "Function/Function_Instance.h"
#include "Function/Function_Motion.h"
#include "Code/Code_Function.h"
#include "Code/VM_Exec.h"
#include "Object/Object_Class.h"
#include "Object/Object_Command.h"
#include "Object/Object_Event.h"
#include "Object/Object_Instance.h"
#include "Object/Object_Motion.h"
#include "Platform/Platform_Console.h"
#include "Platform/Platform_Time.h"
#include "Room/Room_Class.h"
#include "Room/Room_Command.h"
#include "Room/Room_Table.h"
#include "Run/Run_Save.h"
#include "Run/Run_State.h"

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

using namespace fnarg;

namespace
{
// Result the lookup handlers give when no instance matches. The selector tests below take numbers
// above 99999 as instance ids, so a negative number cannot be mistaken for one.
constexpr double kNoone = -4;

// ---------------------------------------------------------------------------
// Activation. A change only sets the flag and enters the instance in the
// pending list; the room moves it between its lists when the pass ends.

void Deactivate(CInstance* i)
{
    // The pending entry says nothing about direction: the flag alone tells which way the instance
    // goes. An instance switched off and on again in one pass therefore ends in the state set
    // last, and F_InstanceDeactivateAll relies on this to bring self back.
    PtrArray_AddUnique(&g_InstanceChangeActivation, i);
    i->i_deactivated = true;
}

// Mirror of Deactivate. It does not look at i_marked, so callers have to keep destroyed instances
// away from it.
void Activate(CInstance* i)
{
    PtrArray_AddUnique(&g_InstanceChangeActivation, i);
    i->i_deactivated = false;
}

// The collection list, shared by the activation functions.
std::vector<CInstance*>& Collection()
{
    // Built once, on the first call, with room for 32 entries; the vector still grows past that
    // when a room holds more. Every caller gets the same vector, so collecting again while looping
    // over an earlier result would clear the list under that loop.
    static std::vector<CInstance*> list = []
    {
        std::vector<CInstance*> l;
        l.reserve(32);
        return l;
    }();
    return list;
}

// Live instances of the active list, then of the deactivated list.
std::vector<CInstance*>& Instance_CollectActive()
{
    std::vector<CInstance*>& list = Collection();
    // clear() keeps the capacity, so repeated calls reuse the memory. Without a room the list
    // comes back empty and the callers' loops do nothing.
    list.clear();
    if (Run_Room == nullptr) return list;
    // Both lists are needed because the flag changes at once while the move between lists waits:
    // an instance activated earlier in this pass may still sit in m_Deactive.
    for (InstanceList* l : {&Run_Room->m_Active, &Run_Room->m_Deactive})
        for (CInstance* i = l->m_pFirst; i != nullptr; i = i->i_next)
            if (Live(i)) list.push_back(i);
    return list;
}

// Instances that are not destroyed and whose deactivated flag is set.
std::vector<CInstance*>& Instance_CollectDeactivated()
{
    std::vector<CInstance*>& list = Collection();
    list.clear();
    if (Run_Room == nullptr) return list;
    // The same delay in the other direction: an instance deactivated earlier in this pass can
    // still be linked in m_Active, and has to be found here to be activated again.
    for (InstanceList* l : {&Run_Room->m_Active, &Run_Room->m_Deactive})
        for (CInstance* i = l->m_pFirst; i != nullptr; i = i->i_next)
            if (!i->i_marked && i->i_deactivated) list.push_back(i);
    return list;
}

// True for an instance of the object itself or of one of its descendants. When i_object is null
// only the plain index comparison counts.
bool OfObject(const CInstance* i, int object)
{
    return i->i_objindex == object || (i->i_object != nullptr && i->i_object->IsDescendantOf(object));
}

// Rectangle used by the region functions, kept as four edges rather than as a position and a size,
// so that OutsideRegion can compare edges directly.
struct Region
{
    // Chooses the side that is acted on: true for instances that overlap the region, false for
    // those wholly outside it.
    bool inside;
    float left, top, right, bottom;
};
// Shared by the activate and deactivate region functions. Each of them refills it through
// SetRegion before testing, so a value from an earlier call is not used.
Region ActivationRegion;

// True when the instance (its box, or its position without sprite and mask)
// lies wholly outside the region.
bool OutsideRegion(CInstance* i, const Region& r)
{
    // Starts as a box of no size at the position, which is what gets tested when the instance has
    // no extent.
    double l = i->i_x, t = i->i_y, rt = i->i_x, b = i->i_y;
    if (Instance_HasExtent(i))
    {
        // The box is brought up to date before it is read; otherwise an instance that moved since
        // the last computation would be tested at its old place.
        if (i->i_bboxdirty) i->Compute_BoundingBox();
        l = i->i_bbox[CInstance::BBOX_LEFT];
        t = i->i_bbox[CInstance::BBOX_TOP];
        rt = i->i_bbox[CInstance::BBOX_RIGHT];
        b = i->i_bbox[CInstance::BBOX_BOTTOM];
    }
    // The comparisons are strict, so a box that just touches an edge counts as overlapping. With
    // r.left at 100, a box whose right edge is 100 is not outside, while one ending at 99 is.
    return r.left > rt || l > r.right || r.top > b || t > r.bottom;
}

// Reads left, top, width, height and the inside flag from arguments 0 to 4 and turns the size into
// edges. Arguments 10, 20, 100, 50 give left 10, top 20, right 110 and bottom 70.
void SetRegion(int argc, SValue* args)
{
    const float left = Arg_Float(argc, args, 0), top = Arg_Float(argc, args, 1);
    ActivationRegion = {Arg_Flag(argc, args, 4), left, top, (float)(left + Arg_Float(argc, args, 2)),
                        (float)(top + Arg_Float(argc, args, 3))};
}

// Script transitions recorded by transition_define, by kind.
std::vector<std::pair<int, std::string>> g_transitions;

bool TransFunctionExists(int kind)
{
    // Both ends count: 1 and 21 give true, while 0 and 22 write the console line and give false.
    if (kind >= 1 && kind <= 21) return true;
    DebugConsole->Output("TransFunctionExists()\n");
    return false;
}
} // namespace

// ---------------------------------------------------------------------------
// Instances

void F_InstanceCopy(SValue* result, CInstance* self, CInstance*, int argc, SValue* args)
{
    // Without a calling instance there is nothing to copy, and without a room nowhere to put it;
    // the result is then left as it was.
    if (self == nullptr || Run_Room == nullptr) return;
    CInstance* copy = Run_Room->AddInstance(self->i_x, self->i_y, self->i_objindex);
    // The id given by AddInstance is kept aside and written back after CopyFrom, so the copy keeps
    // its own number whatever CopyFrom puts there. Two instances with one id could not be told
    // apart by id lookups.
    const int id = copy->i_id;
    copy->CopyFrom(self, true);
    copy->i_id = id;
    // The create event runs after the values are copied and the id restored, so its code sees the
    // finished copy. An argument below 0.5 skips the event.
    if (Arg_Float(argc, args, 0) >= 0.5f) PerformEvent_Create(copy);
    Value_SetReal(result, id);
}

void F_InstanceSprite(SValue*, CInstance* self, CInstance*, int argc, SValue* args)
{
    Command_SetSprite(self, Arg_Truncated(argc, args, 0));
}

// Resolves a selector in a fixed order: all, self (-1), other (-2), any other negative number
// (false), an instance id above 99999, and last an object index.
bool Instance_Exists(CInstance* self, CInstance* other, int selector)
{
    // Tested ahead of the check for negative selectors, so that check cannot swallow this special
    // value.
    if (selector == OBJECT_ALL)
    {
        if (Run_Room != nullptr)
            for (CInstance* i = Run_Room->m_Active.m_pFirst; i != nullptr; i = i->i_next)
                if (Live(i)) return true;
        return false;
    }
    if (selector == -1) return Live(self);
    if (selector == -2) return Live(other);
    if (selector < 0) return false;
    // The border between objects and instances: 99999 is still looked up as an object index,
    // 100000 as an instance id.
    if (selector > 99999) return Live(Instance_Find(selector));
    if (CObject* o = Object_Find(selector))
        for (SLinkedListNode<CInstance>* n = o->m_InstancesRecursive.m_pFirst; n != nullptr; n = n->m_pNext)
            if (Live(n->m_pObj)) return true;
    // Activated in this pass: not yet back in the object's lists.
    for (int k = 0; k < g_InstanceChangeActivation.count; ++k)
    {
        CInstance* i = static_cast<CInstance*>(g_InstanceChangeActivation.items[k]);
        if (Live(i) && i->i_objindex == selector) return true;
    }
    return false;
}

void F_InstanceExists(SValue* result, CInstance* self, CInstance* other, int argc, SValue* args)
{
    // Converts with Arg_Truncated where F_InstanceNumber uses Arg_Rounded, so the two can take a
    // fractional selector for different numbers.
    Value_SetReal(result, Instance_Exists(self, other, Arg_Truncated(argc, args, 0)) ? 1 : 0);
}

void F_InstanceNumber(SValue* result, CInstance* self, CInstance* other, int argc, SValue* args)
{
    const int selector = Arg_Rounded(argc, args, 0);
    // Self and other are answered here, as 0 or 1, because Command_InstanceNumber receives only
    // the selector and has no way to know which instances are meant.
    if (selector == -1 || selector == -2)
        Value_SetReal(result, Live(selector == -1 ? self : other) ? 1 : 0);
    else
        Value_SetReal(result, Command_InstanceNumber(selector));
}

void F_InstanceFind(SValue* result, CInstance*, CInstance*, int argc, SValue* args)
{
    // Set first, so that each early return below, and a search that runs off the end of a list,
    // leaves noone as the result.
    Value_SetReal(result, kNoone);
    const int selector = Arg_Truncated(argc, args, 0), n = Arg_Truncated(argc, args, 1);
    if (n < 0) return;
    if (selector == OBJECT_ALL)
    {
        if (Run_Room == nullptr) return;
        // Starts at -1 because the counter is raised before it is compared, which makes n
        // zero-based. The && raises it for live instances alone: with a live, a dead and a live
        // instance in the list, n = 1 gives the third one.
        int counter = -1;
        for (CInstance* i = Run_Room->m_Active.m_pFirst; i != nullptr; i = i->i_next)
            if (Live(i) && ++counter == n)
            {
                Value_SetReal(result, i->i_id);
                return;
            }
        return;
    }
    // An id names a single instance, so it can only be number 0; a higher n finds nothing.
    if (selector > 99999)
    {
        CInstance* i = Instance_Find(selector);
        if (n == 0 && Live(i)) Value_SetReal(result, i->i_id);
        return;
    }
    CObject* o = Object_Find(selector);
    if (o == nullptr) return;
    // Same zero-based count as above, now over the object's own list instead of the whole room.
    int counter = -1;
    for (SLinkedListNode<CInstance>* node = o->m_InstancesRecursive.m_pFirst; node != nullptr;
         node = node->m_pNext)
        if (Live(node->m_pObj) && ++counter == n)
        {
            Value_SetReal(result, node->m_pObj->i_id);
            return;
        }
}

void F_InstancePosition(SValue* result, CInstance*, CInstance*, int argc, SValue* args)
{
    CInstance* i = Command_InstancePosition(Arg_Float(argc, args, 0), Arg_Float(argc, args, 1),
                                            Arg_Truncated(argc, args, 2));
    // The id is returned rather than the instance, so scripts hold a number that later calls look
    // up again; noone stands for no hit.
    Value_SetReal(result, i != nullptr ? i->i_id : kNoone);
}

void F_InstancePlace(SValue* result, CInstance* self, CInstance*, int argc, SValue* args)
{
    // Set before the check of self because, unlike F_InstancePosition, this search is made on
    // behalf of the calling instance and cannot run without one.
    Value_SetReal(result, kNoone);
    if (self == nullptr) return;
    CInstance* i = Command_InstancePlace(self, Arg_Float(argc, args, 0), Arg_Float(argc, args, 1),
                                         Arg_Truncated(argc, args, 2));
    if (i != nullptr) Value_SetReal(result, i->i_id);
}

void F_InstanceNearest(SValue* result, CInstance*, CInstance*, int argc, SValue* args)
{
    CInstance* i = Command_InstanceNearest(Arg_Float(argc, args, 0), Arg_Float(argc, args, 1),
                                           Arg_Truncated(argc, args, 2));
    Value_SetReal(result, i != nullptr ? i->i_id : kNoone);
}

void F_InstanceFurthest(SValue* result, CInstance*, CInstance*, int argc, SValue* args)
{
    CInstance* i = Command_InstanceFurthest(Arg_Float(argc, args, 0), Arg_Float(argc, args, 1),
                                            Arg_Truncated(argc, args, 2));
    Value_SetReal(result, i != nullptr ? i->i_id : kNoone);
}

void F_PositionDestroy(SValue*, CInstance*, CInstance*, int argc, SValue* args)
{
    Command_PositionDestroy(Arg_Float(argc, args, 0), Arg_Float(argc, args, 1));
}

void F_PositionChange(SValue*, CInstance*, CInstance*, int argc, SValue* args)
{
    Command_PositionChange(Arg_Float(argc, args, 0), Arg_Float(argc, args, 1), Arg_Truncated(argc, args, 2),
                           Arg_Flag(argc, args, 3));
}

void F_InstanceDeactivateAll(SValue*, CInstance* self, CInstance*, int argc, SValue* args)
{
    // Loops over the collected copy of the pointers, not over the room's own linked lists. Self is
    // switched off along with the rest.
    for (CInstance* i : Instance_CollectActive())
        Deactivate(i);
    // Undoes the change for self when the argument asks for it. The pending entry stays, but the
    // flag is false again. A destroyed self is left alone.
    if (self != nullptr && Arg_Flag(argc, args, 0) && !self->i_marked) Activate(self);
}

void F_InstanceDeactivateObject(SValue*, CInstance* self, CInstance* other, int argc, SValue* args)
{
    const int selector = Arg_Rounded(argc, args, 0);
    // Self and other come as pointers with the call, so no lookup is needed, only a null check.
    if (selector == -1 || selector == -2)
    {
        CInstance* i = selector == -1 ? self : other;
        if (i != nullptr) Deactivate(i);
    }
    else if (selector == OBJECT_ALL)
    {
        for (CInstance* i : Instance_CollectActive())
            Deactivate(i);
    }
    else if (selector > 99999)
    {
        CInstance* i = Instance_Find(selector);
        if (Live(i)) Deactivate(i);
    }
    else if (Object_Exists(selector))
    {
        // Takes in descendants too, through OfObject: deactivating a parent object deactivates the
        // instances of its children.
        for (CInstance* i : Instance_CollectActive())
            if (OfObject(i, selector)) Deactivate(i);
    }
}

void F_InstanceDeactivateRegion(SValue*, CInstance* self, CInstance*, int argc, SValue* args)
{
    SetRegion(argc, args);
    // The two flags differ exactly when the instance is on the chosen side. With inside true, an
    // overlapping instance gives false != true and is deactivated; with inside false, one wholly
    // outside gives true != false and is deactivated. The other two combinations are equal and are
    // skipped.
    for (CInstance* i : Instance_CollectActive())
        if (OutsideRegion(i, ActivationRegion) != ActivationRegion.inside) Deactivate(i);
    // Argument 5 keeps the caller active. This also switches self back on when an earlier call,
    // not this one, had deactivated it.
    if (self != nullptr && Arg_Float(argc, args, 5) >= 0.5f && !self->i_marked && self->i_deactivated)
        Activate(self);
}

void F_InstanceActivateAll(SValue*, CInstance*, CInstance*, int, SValue*)
{
    for (CInstance* i : Instance_CollectDeactivated())
        Activate(i);
}

void F_InstanceActivateObject(SValue*, CInstance* self, CInstance* other, int argc, SValue* args)
{
    const int selector = Arg_Rounded(argc, args, 0);
    if (selector == -1 || selector == -2)
    {
        CInstance* i = selector == -1 ? self : other;
        // Activates without looking at the deactivated flag first; for an instance that is already
        // active the flag simply keeps its value.
        if (i != nullptr && !i->i_marked) Activate(i);
    }
    else if (selector == OBJECT_ALL)
    {
        for (CInstance* i : Instance_CollectDeactivated())
            Activate(i);
    }
    else if (selector > 99999)
    {
        CInstance* i = Instance_Find(selector);
        // The id lookup can name a destroyed or an active instance, so both flags are checked
        // here; the collected lists in the other branches have already been filtered this way.
        if (i != nullptr && !i->i_marked && i->i_deactivated) Activate(i);
    }
    else
    {
        for (CInstance* i : Instance_CollectDeactivated())
            if (OfObject(i, selector)) Activate(i);
    }
}

void F_InstanceActivateRegion(SValue*, CInstance*, CInstance*, int argc, SValue* args)
{
    SetRegion(argc, args);
    // Same side test as in F_InstanceDeactivateRegion, applied to the instances now switched off.
    // There is no argument for self here, which is why this function is registered with five
    // arguments and the other with six.
    for (CInstance* i : Instance_CollectDeactivated())
        if (OutsideRegion(i, ActivationRegion) != ActivationRegion.inside) Activate(i);
}

// ---------------------------------------------------------------------------
// Rooms and the game

// room_goto (room): the room changes at the end of this frame.
void F_RoomGoto(SValue*, CInstance*, CInstance*, int argc, SValue* args)
{
    // The transition kind is read when the script makes the call, so setting it later in the same
    // frame does not alter this request.
    Command_GotoRoom(Arg_Rounded(argc, args, 0), g_RunState.transitionKind);
}

void F_RoomGotoPrevious(SValue*, CInstance*, CInstance*, int, SValue*)
{
    Command_PreviousRoom();
}

void F_RoomGotoNext(SValue*, CInstance*, CInstance*, int, SValue*)
{
    Command_NextRoom();
}

void F_RoomRestart(SValue*, CInstance*, CInstance*, int, SValue*)
{
    Command_RestartRoom();
}

void F_RoomPrevious(SValue* result, CInstance*, CInstance*, int argc, SValue* args)
{
    const int room = Arg_Rounded(argc, args, 0);
    // The && binds tighter than the ?:, so Room_Previous is asked only about an existing room that
    // is not the first. An unknown room and the first room both give -1.
    Value_SetReal(result, Room_Exists(room) && room != Room_First() ? Room_Previous(room) : -1);
}

void F_RoomNext(SValue* result, CInstance*, CInstance*, int argc, SValue* args)
{
    const int room = Arg_Rounded(argc, args, 0);
    // Mirror of F_RoomPrevious: the last room has no successor and gives -1, as does an unknown
    // one.
    Value_SetReal(result, Room_Exists(room) && room != Room_Last() ? Room_Next(room) : -1);
}

// game_end (): the game ends at the end of this frame.
void F_GameEnd(SValue*, CInstance*, CInstance*, int, SValue*)
{
    Command_EndGame();
}

// game_restart (): the game starts again from its first room at the end of this frame.
void F_GameRestart(SValue*, CInstance*, CInstance*, int, SValue*)
{
    Command_RestartGame();
}

// game_save (name): the whole saved game into the file in the save area.
void F_GameSave(SValue* result, CInstance*, CInstance*, int argc, SValue* args)
{
    // The result is -1 on every path, so it does not tell a script whether the save was made.
    Value_SetReal(result, -1);
    // The type is tested before the text is fetched, and a null text is refused, so Run_SaveGame
    // is called with a real string or not at all.
    if (argc == 1 && Arg_IsString(argc, args, 0) && Arg_Text(argc, args, 0) != nullptr)
        Run_SaveGame(Arg_Text(argc, args, 0));
}

// game_load (name): the saved game is loaded at the start of the next step.
void F_GameLoad(SValue* result, CInstance*, CInstance*, int argc, SValue* args)
{
    // As in F_GameSave, the result stays -1 whether or not a load was requested.
    Value_SetReal(result, -1);
    if (argc == 1 && Arg_IsString(argc, args, 0) && Arg_Text(argc, args, 0) != nullptr)
        Run_LoadGame(Arg_Text(argc, args, 0));
}

// game_save_buffer (buffer): the saved game into the buffer at its position.
void F_GameSaveBuffer(SValue* result, CInstance*, CInstance*, int argc, SValue* args)
{
    Value_SetReal(result, -1);
    // A buffer is named by its number, so the test is for a real here, where the file version asks
    // for a string.
    if (argc == 1 && Arg_IsReal(argc, args, 0)) Run_SaveGameToBufferIndex(Arg_Rounded(argc, args, 0));
}

// game_load_buffer (buffer): the saved game in the buffer is loaded at the start of the next step.
void F_GameLoadBuffer(SValue* result, CInstance*, CInstance*, int argc, SValue* args)
{
    Value_SetReal(result, -1);
    if (argc == 1 && Arg_IsReal(argc, args, 0)) Run_QueueLoadBuffer(Arg_Rounded(argc, args, 0));
}

// transition_define (kind, script name): 1 when the script exists (it is
// recorded for the kind), else 0.
void F_TransitionDefine(SValue* result, CInstance*, CInstance*, int argc, SValue* args)
{
    const int kind = Arg_Rounded(argc, args, 0);
    const char* name = Arg_Text(argc, args, 1);
    // Function_Find needs somewhere to write the id, but only its answer matters: the transition
    // is remembered by name, not by id.
    int id = -1;
    // Leaves the result untouched, so an unknown script gives the default value the caller
    // prepared.
    if (name == nullptr || !Function_Find(name, &id)) return;
    // A kind outside 1 to 999999 is not recorded, yet the function still returns 1, because the
    // result speaks only of the script.
    if (kind >= 1 && kind <= 999999)
    {
        bool stored = false;
        // A kind already in the list gets its name replaced, so there is one entry per kind:
        // defining 30 twice leaves the second name. The std::string copies the text, so the entry
        // does not depend on the argument's memory.
        for (auto& t : g_transitions)
            if (t.first == kind)
            {
                t.second = name;
                stored = true;
            }
        if (!stored) g_transitions.emplace_back(kind, name);
    }
    Value_SetReal(result, 1);
}

void F_TransitionExists(SValue* result, CInstance*, CInstance*, int argc, SValue* args)
{
    Value_SetReal(result, TransFunctionExists(Arg_Rounded(argc, args, 0)) ? 1 : 0);
}

// sleep (ms): waits, pumping window messages; at most 3 seconds.
void F_Sleep(SValue*, CInstance*, CInstance*, int argc, SValue* args)
{
    // Milliseconds to whole microseconds: 1.5 becomes 1500, while 0.0004 becomes 0.4, rounds to 0
    // and returns without waiting.
    const double micros = std::nearbyint(Arg_Real(argc, args, 0) * 1000.0);
    // The zero test comes first, so VM_StopAtWait is asked only when there is something to wait
    // for.
    if (micros <= 0 || VM_StopAtWait()) return;
    // The limit is applied while the value is still a double, so a huge argument cannot overflow
    // the cast. A request of 5000 ms is 5000000 microseconds and becomes 3000000.
    Time_SleepMicros(micros >= 3000000.0 ? 3000000 : (int64_t)micros);
    // Asked again because messages were pumped during the wait. The answer is not needed, as the
    // handler ends here anyway.
    VM_StopAtWait();
}

// Binds script names to handlers. The last number is the argument count and has to agree with the
// indexes the handler reads: F_PositionChange reads arguments 0 to 3 and is registered with 4.
void InitInstanceFunctions()
{
    Function_Add("instance_create", F_InstanceCreate, 3);
    Function_Add("instance_copy", F_InstanceCopy, 1);
    Function_Add("instance_destroy", F_InstanceDestroy, 0);
    Function_Add("instance_change", F_InstanceChange, 2);
    Function_Add("instance_sprite", F_InstanceSprite, 1);
    Function_Add("instance_exists", F_InstanceExists, 1);
    Function_Add("instance_number", F_InstanceNumber, 1);
    Function_Add("instance_find", F_InstanceFind, 2);
    Function_Add("instance_position", F_InstancePosition, 3);
    Function_Add("instance_place", F_InstancePlace, 3);
    Function_Add("instance_nearest", F_InstanceNearest, 3);
    Function_Add("instance_furthest", F_InstanceFurthest, 3);
    Function_Add("position_destroy", F_PositionDestroy, 2);
    Function_Add("position_change", F_PositionChange, 4);
    Function_Add("instance_deactivate_all", F_InstanceDeactivateAll, 1);
    Function_Add("instance_deactivate_object", F_InstanceDeactivateObject, 1);
    // Five arguments for the region, as SetRegion reads them, plus the one that spares the caller.
    Function_Add("instance_deactivate_region", F_InstanceDeactivateRegion, 6);
    Function_Add("instance_activate_all", F_InstanceActivateAll, 0);
    Function_Add("instance_activate_object", F_InstanceActivateObject, 1);
    Function_Add("instance_activate_region", F_InstanceActivateRegion, 5);
    Function_Add("room_goto", F_RoomGoto, 1);
    Function_Add("room_goto_previous", F_RoomGotoPrevious, 0);
    Function_Add("room_goto_next", F_RoomGotoNext, 0);
    Function_Add("room_restart", F_RoomRestart, 0);
    Function_Add("room_previous", F_RoomPrevious, 1);
    Function_Add("room_next", F_RoomNext, 1);
    Function_Add("game_end", F_GameEnd, 0);
    Function_Add("game_restart", F_GameRestart, 0);
    Function_Add("game_save", F_GameSave, 1);
    Function_Add("game_load", F_GameLoad, 1);
    Function_Add("game_save_buffer", F_GameSaveBuffer, 1);
    Function_Add("game_load_buffer", F_GameLoadBuffer, 1);
    Function_Add("transition_define", F_TransitionDefine, 2);
    Function_Add("transition_exists", F_TransitionExists, 1);
    Function_Add("sleep", F_Sleep, 1);
}

// The 91 functions of the group: motion, then collision, then instances,
// rooms and the game.
void InitMotionFunctions()
{
    InitMotionPlanningFunctions();
    InitCollisionFunctions();
    InitInstanceFunctions();
}
