/*
 * Runs one step of the game: DoAStep refreshes the input, animates the instances, raises the
 * events in a fixed order, moves and collides the instances, then draws the room and scrolls its
 * backgrounds. Events go out in passes, each with a stamp from a global counter that shuts out
 * instances with a later creation count. Handlers may destroy, create or change instances while a
 * list is being walked, so the walks take the successor first, and queued changes are applied
 * between the phases by UpdateActiveLists. A room or game request left by a handler ends the step
 * at the next check, before anything is drawn.
 */
#include "Run/Run_Step.h"
#include "Run/Run_Game.h"
#include "Run/Run_Error.h"
#include "Run/Run_Mainloop.h"
#include "Run/Run_Save.h"
#include "Object/Object_Class.h"
#include "Object/Object_Event.h"
#include "Object/Object_Instance.h"
#include "Room/Room_Class.h"
#include "Timeline/Timeline_Class.h"
#include "Option/Option_Main.h"
#include "IO/IO_Input.h"
#include "Graphics/Graphics_Services.h"
#include "Sprite/Sprite_Services.h"
#include "Physics/Physics_Services.h"
#include "Networking/Net_Services.h"
#include "Networking/Net_Layer.h"
#include "DS/DS_Services.h"
#include "Debug/Debug_Services.h"
#include "Run/Run_CommandLine.h"
#include "Platform/Platform_Time.h"
#include "Run/Run_Main.h"
#include "Code/Code_Args.h"
#include "Code/VM_Exec.h"

#include <cmath>
#include <initializer_list>

// Hook for the joystick events; while it is null HandleJoystick does nothing.
void (*Step_JoystickPass)() = nullptr;

namespace
{
// Mouse position of the last and of this step, in room coordinates.
double g_mouseLastX = 0, g_mouseLastY = 0, g_mouseX = 0, g_mouseY = 0;

// Hands out the counter's value before raising it. With the counter at 10 the pass gets stamp 10
// and the counter goes to 11, so an instance that takes its creation count from the counter during
// the pass gets 11 and fails the test 11 <= 10.
inline int64_t NewPassStamp()
{
    return g_EventPassCounter++;
}

// Must be asked right before each event, not once per pass, because an earlier handler of the same
// pass may have marked or deactivated the instance.
inline bool Eligible(const CInstance* inst, int64_t stamp)
{
    return !inst->i_marked && !inst->i_deactivated && inst->i_createcounter <= stamp;
}

// Walks the objects listed for (type, sub), ascending, and each one's own
// instances first to last, taking the successor before the visit. The list
// is read afresh at every object, as a handler may rebuild the lists.
template <typename Visit> void WalkListed(int type, int sub, Visit&& visit)
{
    // Sub-events can come from computed numbers, so both indices are checked before they reach the
    // table.
    if (type < 0 || type >= EVENT_TYPE_COUNT || sub < 0 || sub >= 256) return;
    // A reference, not a copy: the count and the entries read below are those of the moment, even
    // after a handler has rebuilt the list.
    const EventObjectList& list = g_EventObjectLists[type][sub];
    for (int i = 0; i < list.count; ++i)
    {
        CObject* object = Object_Find(list.objects[i]);
        if (object == nullptr) continue;
        SLinkedListNode<CInstance>* next;
        for (SLinkedListNode<CInstance>* n = object->m_Instances.m_pFirst; n != nullptr; n = next)
        {
            next = n->m_pNext;
            visit(n->m_pObj);
        }
    }
}

// The instances WalkListed visits, those eligible for the pass only, one by
// one as EventPass::PerformEach takes them: each successor is taken before
// the visit, and the list and each object's first instance are read when
// the walk reaches them.
struct ListedCursor
{
    const EventObjectList* list;
    int64_t stamp;
    // Starts one before the first entry, since Next raises it before reading the list.
    int index = -1; // the object whose instances are being walked
    SLinkedListNode<CInstance>* next = nullptr;

    // Drains the current object's instances, then moves on to the next listed object. An unknown
    // object or one without instances leaves next null, and the loop simply goes on to the
    // following entry. Null means that the list is exhausted.
    CInstance* Next()
    {
        for (;;)
        {
            while (SLinkedListNode<CInstance>* n = next)
            {
                next = n->m_pNext;
                if (Eligible(n->m_pObj, stamp)) return n->m_pObj;
            }
            if (++index >= list->count) return nullptr;
            CObject* object = Object_Find(list->objects[index]);
            next = object != nullptr ? object->m_Instances.m_pFirst : nullptr;
        }
    }
};

// Walks the running room's active list first to last, successor first.
template <typename Visit> void WalkActive(Visit&& visit)
{
    if (Run_Room == nullptr) return;
    CInstance* next;
    for (CInstance* inst = Run_Room->m_Active.m_pFirst; inst != nullptr; inst = next)
    {
        next = inst->i_next;
        visit(inst);
    }
}

// Tests against the position HandleMouse stored for this step, so it must run after that update.
// Only instances under the mouse get the event.
void PositionalPass(int sub)
{
    int64_t stamp = NewPassStamp();
    WalkListed(EVENT_MOUSE, sub,
               [&](CInstance* inst)
               {
                   if (Eligible(inst, stamp) &&
                       inst->CollisionPoint(static_cast<float>(g_mouseX), static_cast<float>(g_mouseY), true))
                       PerformEvent_Instance(inst, inst, EVENT_MOUSE, sub);
               });
}

// An instance has extent when its sprite or its mask sprite exists.
bool HasExtent(CInstance* inst)
{
    return Sprite_Exists(inst->i_spriteindex) || Sprite_Exists(inst->i_maskindex);
}

// The box is recomputed only when it is marked dirty, so this call has to come before a read of
// i_bbox.
void UpdateBox(CInstance* inst)
{
    if (inst->i_bboxdirty) inst->Compute_BoundingBox();
}

// A room or game request: the rest of the step starts no code.
bool RequestPending()
{
    return g_RunState.requestCode != REQUEST_NONE;
}
} // namespace

// Raises one event for the eligible instances of the objects listed for it, wherever they stand.
// The stamp is taken before the range check, so even a refused sub-event advances the pass
// counter.
void Step_GlobalPass(int type, int sub)
{
    int64_t stamp = NewPassStamp();
    if (type < 0 || type >= EVENT_TYPE_COUNT || sub < 0 || sub >= 256) return;
    EventPass pass(type, sub);
    ListedCursor cursor{&g_EventObjectLists[type][sub], stamp};
    pass.PerformEach(cursor);
}

// Applies the object, depth and activation changes that were queued while lists were being walked.
// It must run between walks, not within one, as it may rearrange the lists the walks follow.
void UpdateActiveLists()
{
    CProfiler::Begin(6, 7);
    if (g_InstanceChangeObject.count > 0) Instance_ApplyObjectChanges();
    if (g_InstanceChangeDepth.count > 0) Instance_ApplyDepthChanges();
    if (g_InstanceChangeActivation.count > 0)
    {
        if (Run_Room != nullptr) Run_Room->ApplyActivationChanges();
        // Emptied even without a room, so the entries do not wait for a later one.
        PtrArray_Clear(&g_InstanceChangeActivation);
    }
    CProfiler::End();
}

// DoAStep calls this three times a step: kind 1 before the input events, kind 0 before the
// movement and kind 2 after the collisions.
void HandleStep(int kind)
{
    CProfiler::Begin(6, 4);
    Step_GlobalPass(EVENT_STEP, kind);
    CProfiler::End();
}

void HandleAlarm()
{
    CProfiler::Begin(6, 8);
    // One stamp serves all twelve alarms, so an instance created by the handler of a low alarm
    // with a later creation count does not have its higher alarms counted down in the same step.
    int64_t stamp = NewPassStamp();
    for (int a = 0; a < 12; ++a)
    {
        WalkListed(EVENT_ALARM, a,
                   [&](CInstance* inst)
                   {
                       if (!Eligible(inst, stamp)) return;
                       // A timer of 1 drops to 0 and fires; on the next step it drops to -1 and
                       // rests there. A timer set to 5 before this phase therefore fires in the
                       // fifth pass, and one set to 0 never fires. Since the count drops before
                       // the event, a handler can set its own alarm again.
                       if (inst->i_timer[a] >= 0) --inst->i_timer[a];
                       if (inst->i_timer[a] == 0) PerformEvent_Instance(inst, inst, EVENT_ALARM, a);
                   });
    }
    CProfiler::End();
}

// Raises the events of each key and then the summary passes, where sub-event 1 stands for some key
// and 0 for none. If key 65 alone has just gone down, the order is keyboard 65, key press 65,
// keyboard 1, key press 1 and key release 0.
void HandleKeyboard()
{
    bool anyDown = false, anyPressed = false, anyReleased = false;
    for (int k = 8; k < 256; ++k)
    {
        // Read once before the events, so a keyboard handler that alters the key state cannot
        // suppress the press event. A press also counts as down, so a key tapped within one step
        // still gets its keyboard event.
        bool pressed = IO_Key_Pressed(k);
        if (IO_Key_Down(k) || pressed)
        {
            anyDown = true;
            Step_GlobalPass(EVENT_KEYBOARD, k);
            if (pressed)
            {
                anyPressed = true;
                Step_GlobalPass(EVENT_KEYPRESS, k);
            }
        }
        if (IO_Key_Released(k))
        {
            anyReleased = true;
            Step_GlobalPass(EVENT_KEYRELEASE, k);
        }
    }
    Step_GlobalPass(EVENT_KEYBOARD, anyDown ? 1 : 0);
    Step_GlobalPass(EVENT_KEYPRESS, anyPressed ? 1 : 0);
    Step_GlobalPass(EVENT_KEYRELEASE, anyReleased ? 1 : 0);
}

void HandleJoystick()
{
    if (Step_JoystickPass != nullptr) Step_JoystickPass();
}

// For button b from 1 to 3 the positional sub-events are b - 1 while down, b + 3 on press and b +
// 6 on release; the global ones are b + 49, b + 52 and b + 55. Button 2 on press thus raises 5
// under the mouse, then 12 and 54 everywhere.
void HandleMouse()
{
    CProfiler::Begin(6, 9);
    // The old position must be saved before the new one is read, because the enter and leave
    // passes below compare the two.
    g_mouseLastX = g_mouseX;
    g_mouseLastY = g_mouseY;
    g_mouseX = Views_MouseX(0);
    g_mouseY = Views_MouseY(0);

    bool anyDown = false;
    for (int b = 1; b <= 3; ++b)
        if (IO_Button_Down(b, 0) || IO_Button_Pressed(b, 0))
        {
            anyDown = true;
            PositionalPass(b - 1);
            Step_GlobalPass(EVENT_MOUSE, b + 49);
        }
    // Sub-event 3 goes to instances under the mouse when no button was down or pressed in this
    // step.
    if (!anyDown) PositionalPass(3);
    for (int b = 1; b <= 3; ++b)
        if (IO_Button_Pressed(b, 0))
        {
            PositionalPass(b + 3);
            // Raised once per pressed button, so two buttons pressed in the same step raise it
            // twice; 13 works the same way for releases.
            Step_GlobalPass(EVENT_MOUSE, 12);
            Step_GlobalPass(EVENT_MOUSE, b + 52);
        }
    for (int b = 1; b <= 3; ++b)
        if (IO_Button_Released(b, 0))
        {
            PositionalPass(b + 6);
            Step_GlobalPass(EVENT_MOUSE, 13);
            Step_GlobalPass(EVENT_MOUSE, b + 55);
        }

    float nx = static_cast<float>(g_mouseX), ny = static_cast<float>(g_mouseY);
    float lx = static_cast<float>(g_mouseLastX), ly = static_cast<float>(g_mouseLastY);
    // Both points are tested against the place the instance has now. With the mouse at rest they
    // are equal, so an instance that slides under a still mouse gets neither the enter event 10
    // nor the leave event 11.
    int64_t stamp = NewPassStamp();
    WalkListed(EVENT_MOUSE, 10,
               [&](CInstance* inst)
               {
                   if (Eligible(inst, stamp) && inst->CollisionPoint(nx, ny, true) &&
                       !inst->CollisionPoint(lx, ly, true))
                       PerformEvent_Instance(inst, inst, EVENT_MOUSE, 10);
               });
    stamp = NewPassStamp();
    WalkListed(EVENT_MOUSE, 11,
               [&](CInstance* inst)
               {
                   if (Eligible(inst, stamp) && inst->CollisionPoint(lx, ly, true) &&
                       !inst->CollisionPoint(nx, ny, true))
                       PerformEvent_Instance(inst, inst, EVENT_MOUSE, 11);
               });
    if (IO_WheelUp(0)) Step_GlobalPass(EVENT_MOUSE, 60);
    if (IO_WheelDown(0)) Step_GlobalPass(EVENT_MOUSE, 61);
    CProfiler::End();
}

// Returns true when a physics world moved the room; DoAStep then skips HandleCollision. Without a
// room nothing moves and the answer is false.
bool HandleInstanceMovement(bool anyPath)
{
    if (Run_Room == nullptr) return false;
    if (Run_Room->m_pPhysicsWorld != nullptr)
    {
        PhysicsWorldUpdate(Run_Room->m_speed, anyPath);
        return true;
    }
    CProfiler::Begin(6, 5);
    int64_t stamp = NewPassStamp();
    WalkActive(
        [&](CInstance* inst)
        {
            // Unlike the event passes, the movement does not ask Eligible: an instance newer than
            // the stamp still moves, and only its path event is held back. Friction and gravity
            // change the speed first, and the path event runs before the position is advanced, so
            // a speed set in that handler already counts in this step.
            inst->ApplyFrictionAndGravity();
            if (inst->AdvancePath() && inst->i_createcounter <= stamp)
                PerformEvent_Instance(inst, inst, EVENT_OTHER, 8);
            inst->SetPosition(static_cast<double>(inst->i_x) + inst->i_hspeed,
                              static_cast<double>(inst->i_y) + inst->i_vspeed);
        });
    CProfiler::End();
    return false;
}

// Raises the events for leaving or crossing the room's bounds and, with views enabled, those of
// each visible view. An instance without a sprite or mask is judged by its position alone.
void HandleOther()
{
    if (Run_Room == nullptr) return;
    CProfiler::Begin(6, 10);
    const double width = Run_Room->m_width, height = Run_Room->m_height;

    // Outside room: once per exit.
    int64_t stamp = NewPassStamp();
    WalkListed(EVENT_OTHER, 0,
               [&](CInstance* inst)
               {
                   if (!Eligible(inst, stamp)) return;
                   bool inside;
                   if (HasExtent(inst))
                   {
                       UpdateBox(inst);
                       const int32_t* b = inst->i_bbox;
                       // Touching counts as inside: in a room 640 wide a box whose left edge is
                       // 640 is still inside, and at 641 it is out.
                       inside = b[CInstance::BBOX_RIGHT] >= 0 && b[CInstance::BBOX_LEFT] <= width &&
                                b[CInstance::BBOX_BOTTOM] >= 0 && b[CInstance::BBOX_TOP] <= height;
                   }
                   else
                       inside = inst->i_x >= 0 && inst->i_x <= width && inst->i_y >= 0 && inst->i_y <= height;
                   if (inside)
                       inst->i_outside = false;
                   else
                   {
                       // The flag is set after the event, whatever the handler did. An instance
                       // that its handler puts back into the room keeps the flag until a later
                       // pass finds it inside, and only then can it fire again.
                       if (!inst->i_outside) PerformEvent_Instance(inst, inst, EVENT_OTHER, 0);
                       inst->i_outside = true;
                   }
               });

    // Intersect boundary: every step while the box crosses the room's edge.
    stamp = NewPassStamp();
    WalkListed(EVENT_OTHER, 1,
               [&](CInstance* inst)
               {
                   if (!Eligible(inst, stamp)) return;
                   bool hit;
                   if (HasExtent(inst))
                   {
                       UpdateBox(inst);
                       const int32_t* b = inst->i_bbox;
                       // True whenever the box is not wholly within the room, so it also holds for
                       // a box that is completely outside. A box from -1 to 30 hits; one from 0 to
                       // 30 does not on that axis.
                       hit = !(b[CInstance::BBOX_LEFT] >= 0 && b[CInstance::BBOX_RIGHT] <= width &&
                               b[CInstance::BBOX_TOP] >= 0 && b[CInstance::BBOX_BOTTOM] <= height);
                   }
                   else
                       hit = inst->i_x < 0 || inst->i_x > width || inst->i_y < 0 || inst->i_y > height;
                   if (hit) PerformEvent_Instance(inst, inst, EVENT_OTHER, 1);
               });

    if (!Run_Room->m_enableViews)
    {
        // The early return has to close the profiler section opened above.
        CProfiler::End();
        return;
    }
    // Outside view v and intersect view boundary v, for each visible view.
    for (int group = 0; group < 2; ++group)
    {
        stamp = NewPassStamp();
        for (int v = 0; v < kRoomViews; ++v)
        {
            const RoomView& view = Run_Room->m_Views[v];
            if (!view.visible) continue;
            // The edges are rounded to whole numbers to be compared with the integer boxes; in the
            // default rounding mode halves go to the even neighbour, so 10.5 gives 10 and 11.5
            // gives 12. They are fixed before the walk, so a handler that moves the view does not
            // shift the test for the instances after it.
            double l = std::nearbyint(static_cast<double>(view.viewX));
            double t = std::nearbyint(static_cast<double>(view.viewY));
            double r = std::nearbyint(static_cast<double>(view.viewX) + view.viewWidth);
            double bt = std::nearbyint(static_cast<double>(view.viewY) + view.viewHeight);
            int sub = (group == 0 ? 40 : 50) + v;
            WalkListed(EVENT_OTHER, sub,
                       [&](CInstance* inst)
                       {
                           if (!Eligible(inst, stamp)) return;
                           bool fire;
                           if (HasExtent(inst))
                           {
                               UpdateBox(inst);
                               const int32_t* b = inst->i_bbox;
                               if (group == 0)
                                   fire = !(l <= b[CInstance::BBOX_RIGHT] && b[CInstance::BBOX_LEFT] <= r &&
                                            t <= b[CInstance::BBOX_BOTTOM] && b[CInstance::BBOX_TOP] <= bt);
                               else
                                   fire = !(b[CInstance::BBOX_LEFT] >= l && b[CInstance::BBOX_RIGHT] <= r &&
                                            b[CInstance::BBOX_TOP] >= t && b[CInstance::BBOX_BOTTOM] <= bt);
                           }
                           else
                               fire = inst->i_x < l || inst->i_x > r || inst->i_y < t || inst->i_y > bt;
                           // No flag is kept as for the room, so this fires in every step in which
                           // the condition holds.
                           if (fire) PerformEvent_Instance(inst, inst, EVENT_OTHER, sub);
                       });
        }
    }
    CProfiler::End();
}

// Lets through the sub-events 60 to 64, 67 and 69 to 72; others, such as 65 or 68, are dropped
// without a pass.
void PerformAsyncEvent(int sub)
{
    bool known = (sub >= 60 && sub <= 64) || sub == 67 || (sub >= 69 && sub <= 72);
    if (!known) return;
    int64_t stamp = NewPassStamp();
    WalkListed(EVENT_OTHER, sub,
               [&](CInstance* inst)
               {
                   if (Eligible(inst, stamp)) PerformEvent(inst, inst, inst->i_objindex, EVENT_OTHER, sub);
               });
}

// Polls the services first, then walks the request list: each active request does a piece of its
// work, status 3 reports progress and status 7 delivers the result and removes the request.
void HandleAsyncEvents()
{
    IAP_HandleEvents();
    Push_HandleQueue();
    Script_HandleCallbacks();
    Http_PollThreads();

    // Trails one behind r so that a finished request can be unlinked; null means that r is the
    // head.
    HTTP_REQ_CONTEXT* previous = nullptr;
    HTTP_REQ_CONTEXT* r = g_pHttpRequests;
    // After an error that ended the game (in one of these events) no request
    // does its work or is delivered any more: no file of a pending save is written.
    while (r != nullptr && !Run_GameHalted())
    {
        if (!r->m_active)
        {
            previous = r;
            r = r->m_pNext;
            continue;
        }
        // Runs before the status is read, so a request that finishes in this call is delivered in
        // the same step.
        if (r->m_pStep != nullptr) r->m_pStep(r);
        if (r->m_status == 3)
        {
            g_AsyncLoadMap = -1;
            if (r->m_pProcess != nullptr)
            {
                // An entry carries either a number or, in its third field, a text; a missing URL
                // is passed as an empty text.
                DsMapPair pairs[5] = {{"id", static_cast<double>(r->m_id), nullptr},
                                      {"status", 1.0, nullptr},
                                      {"url", 0.0, r->m_pURL != nullptr ? r->m_pURL : ""},
                                      {"contentLength", static_cast<double>(r->m_contentLength), nullptr},
                                      {"sizeDownloaded", static_cast<double>(r->m_downloaded), nullptr}};
                // The map exists only while the event runs: handlers find it through
                // g_AsyncLoadMap, and afterwards it is deleted and the index goes back to -1.
                g_AsyncLoadMap = DsMap_FromPairs(5, pairs);
                PerformAsyncEvent(62);
                if (g_AsyncLoadMap >= 0) DsMap_Delete(g_AsyncLoadMap);
                g_AsyncLoadMap = -1;
            }
        }
        else if (r->m_status == 7)
        {
            // Unlink, deliver, delete, and walk again from the head.
            if (previous != nullptr)
                previous->m_pNext = r->m_pNext;
            else
                g_pHttpRequests = r->m_pNext;
            g_AsyncLoadMap = -1;
            if (r->m_pProcess != nullptr)
            {
                // The callback may store a map index and returns the sub-event to raise; a result
                // below 60 raises none. The request is already off the list here, so handlers that
                // walk or extend the list do not meet it.
                int event = r->m_pProcess(r, r->m_pUserData, &g_AsyncLoadMap);
                if (event >= 60) PerformAsyncEvent(event);
                if (g_AsyncLoadMap >= 0) DsMap_Delete(g_AsyncLoadMap);
            }
            g_AsyncLoadMap = -1;
            // Must come before the delete, as it is handed the request itself.
            if (r->m_pCleanup != nullptr) r->m_pCleanup(r);
            delete r;
            previous = nullptr;
            // Handlers may have changed the list, so neither the old successor nor previous can be
            // relied on. Active requests that come before the removed one are therefore stepped
            // again within this game step.
            r = g_pHttpRequests;
            continue;
        }
        previous = r;
        r = r->m_pNext;
    }
}

// Tests the instances of each listed object pair against each other and raises the collision event
// on both sides.
void HandleCollision()
{
    CProfiler::Begin(6, 0);
    for (int p = 0; p < g_CollisionPairs.count; ++p)
    {
        // Copied, because a handler may rebuild the pair table while this pair is still being
        // worked on.
        const CollisionPair pair = g_CollisionPairs.pairs[p];
        CObject* object = Object_Find(pair.objectIndex);
        CObject* other = Object_Find(pair.otherIndex);
        if (object == nullptr || other == nullptr || object->m_Instances.m_pFirst == nullptr) continue;
        int64_t stamp = NewPassStamp();
        SLinkedListNode<CInstance>* nextA;
        for (SLinkedListNode<CInstance>* na = object->m_Instances.m_pFirst; na != nullptr; na = nextA)
        {
            nextA = na->m_pNext;
            CInstance* a = na->m_pObj;
            if (!Eligible(a, stamp)) continue;
            SLinkedListNode<CInstance>* nextB;
            for (SLinkedListNode<CInstance>* nb = other->m_Instances.m_pFirst; nb != nullptr; nb = nextB)
            {
                nextB = nb->m_pNext;
                CInstance* b = nb->m_pObj;
                // The pair may name the same object twice, so an instance is kept from meeting
                // itself. The first instance is checked again for every partner, as the previous
                // collision event may have destroyed it.
                if (b == a || !Eligible(b, stamp) || !Eligible(a, stamp)) continue;
                if (!Collision_Instance(a, b)) continue;
                // Decided before the events, so a handler that changes the solid flag does not
                // split the step back from the second move below.
                bool solid = a->i_solid || b->i_solid;
                auto stepBack = [](CInstance* i)
                {
                    i->SetPosition(i->i_xprevious, i->i_yprevious);
                    i->i_pathposition = i->i_pathpositionprevious;
                };
                // With a solid partner both return to where they stood at the start of the step,
                // so the handlers see them before the overlap.
                if (solid)
                {
                    stepBack(a);
                    stepBack(b);
                }
                PerformEvent_Instance(a, b, EVENT_COLLISION, b->i_objindex);
                PerformEvent_Instance(b, a, EVENT_COLLISION, a->i_objindex);
                if (solid)
                {
                    // Repeats the move with the speeds the handlers left. An instance that went
                    // from 10 to 15 is back at 10: with its speed set to 0 it stays there, with
                    // speed 5 it reaches 15 again and, if that still overlaps, is put back to 10.
                    for (CInstance* i : {a, b})
                    {
                        i->AdvancePath();
                        i->SetPosition(static_cast<double>(i->i_x) + i->i_hspeed,
                                       static_cast<double>(i->i_y) + i->i_vspeed);
                    }
                    if (Collision_Instance(a, b))
                    {
                        stepBack(a);
                        stepBack(b);
                    }
                }
            }
        }
    }
    CProfiler::End();
}

// Runs the moments that each instance's timeline passes in this step, then advances and wraps its
// position.
void HandleTimelines()
{
    int64_t stamp = NewPassStamp();
    WalkActive(
        [&](CInstance* inst)
        {
            if (!Eligible(inst, stamp) || !inst->i_timelinerunning || inst->i_timelineindex < 0) return;
            CTimeLine* tl = TimeLine_Get(inst->i_timelineindex);
            if (tl == nullptr || tl->GetCount() <= 0) return;
            // Index, position and speed are copied, so the range being run stays the same when a
            // moment changes them on the instance.
            const int index = inst->i_timelineindex;
            const float p = inst->i_timelineposition;
            const float v = inst->i_timelinespeed;
            if (v > 0)
            {
                // Going forward the step covers p up to but not including p + v: from 4 at speed 2
                // the moments at 4 and 5 run, and the one at 6 is left for the next step.
                int end = tl->FirstMomentFrom(static_cast<double>(p) + v);
                for (int m = tl->FirstMomentFrom(p); m < end; ++m)
                    PerformEvent_TimeLine(inst, inst, index, m);
            }
            else if (v < 0)
            {
                // Walking down, the step covers (p + v, p]: a moment on a step's
                // lower bound belongs to the next step, so none runs twice.
                int end = tl->LastMomentUpTo(static_cast<double>(p) + v);
                for (int m = tl->LastMomentUpTo(p); m > end && m >= 0; --m)
                    PerformEvent_TimeLine(inst, inst, index, m);
            }
            else
            {
                // At speed 0 the position moves only when code sets it, so the moments from the
                // previous position up to the new one are run. Once the position rests, both ends
                // are equal and nothing runs; a jump backwards runs nothing either.
                int end = tl->FirstMomentFrom(p);
                for (int m = tl->FirstMomentFrom(inst->i_timelinepositionprevious); m < end; ++m)
                    PerformEvent_TimeLine(inst, inst, index, m);
            }
            // A moment may have freed the timeline or moved the position.
            if (inst->i_timelineposition == p)
                inst->i_timelineposition = static_cast<float>(static_cast<double>(p) + v);
            inst->i_timelinepositionprevious = p;
            CTimeLine* now = TimeLine_Get(index);
            if (inst->i_timelineloop && now != nullptr && now->GetCount() > 0)
            {
                float last = static_cast<float>(now->GetTime(now->GetCount() - 1));
                // Wraps only past the end: with the last moment at 10 and speed 1, position 10 is
                // kept so that its moment runs in the next step, and the 11 that follows becomes
                // 0. Going backwards, a position below 0 becomes 10.
                if (v < 0)
                {
                    if (inst->i_timelineposition < 0) inst->i_timelineposition = last;
                }
                else if (inst->i_timelineposition > last)
                    inst->i_timelineposition = 0;
            }
        });
}

void DoAStep()
{
    // A room or game request ends the step inside its "Update" timing record,
    // which is closed on the way out.
#define STEP_CHECK()                                                                                         \
    do                                                                                                       \
    {                                                                                                        \
        UpdateActiveLists();                                                                                 \
        if (RequestPending())                                                                                \
        {                                                                                                    \
            Timing_End(0xFF0000FF, "Update");                                                                \
            return;                                                                                          \
        }                                                                                                    \
    } while (0)

    FrameClock& c = g_FrameClock;
    int64_t now = Time_NowMicros();
    // Time between the starts of two steps, in microseconds; it is taken even when the step is
    // frozen below.
    c.stepDelta = now - c.stepStart;
    c.stepStart = now;

    // A queued load runs before input and events, so the whole step works on the loaded state.
    Run_DoQueuedLoad();

    Timing_Begin(0xFF00FF00, "IO&Vuzo");
    IO_Update();
    Services_Tick();
    Timing_End(0xFF00FF00, "IO&Vuzo");

    // Input and services have been served by now, but no event, drawing or step count follows. No
    // timing record is open at this point, so none has to be closed.
    if (g_GameOptions.freezeWhenInactive && !Window_IsGameWindowActive()) return;

    Timing_Begin(0xFF0000FF, "Update");
    // Gathered before any step event runs. A timeline started later in this step is therefore
    // walked now only if some other instance had one running already.
    bool anyTimeline = false, anyPath = false;
    WalkActive(
        [&](CInstance* inst)
        {
            // These are the positions HandleCollision steps back to, so they must be stored before
            // anything moves in this step.
            inst->i_xprevious = inst->i_x;
            inst->i_yprevious = inst->i_y;
            inst->i_pathpositionprevious = inst->i_pathposition;
            inst->i_imageindex =
                static_cast<float>(static_cast<double>(inst->i_imageindex) + inst->i_imagespeed);
            int n = inst->GetImageNumber();
            // The index is taken as an integer (towards zero): one beyond the
            // integer range is the integer indefinite, below every count, so
            // a huge index stays and ends no animation.
            if (Real_TruncInt32(inst->i_imageindex) >= n)
            {
                inst->i_imageindex = static_cast<float>(static_cast<double>(inst->i_imageindex) - n);
                PerformEvent_Instance(inst, inst, EVENT_OTHER, 7);
            }
            else if (inst->i_imageindex < 0)
            {
                inst->i_imageindex = static_cast<float>(static_cast<double>(inst->i_imageindex) + n);
                PerformEvent_Instance(inst, inst, EVENT_OTHER, 7);
            }
            if (inst->i_timelinerunning) anyTimeline = true;
            if (inst->i_pathindex >= 0) anyPath = true;
        });

    HandleStep(1);
    // Follows each phase, so that changes queued by its handlers are in force for the next one,
    // and a request made in it stops the later phases.
    STEP_CHECK();
    Net_Poll();
    Steam_RunCallbacks();
    STEP_CHECK();
    if (anyTimeline) HandleTimelines();
    STEP_CHECK();
    HandleAlarm();
    STEP_CHECK();
    HandleKeyboard();
    STEP_CHECK();
    HandleJoystick();
    STEP_CHECK();
    HandleMouse();
    STEP_CHECK();
    HandleStep(0);
    STEP_CHECK();
    bool physics = HandleInstanceMovement(anyPath);
    STEP_CHECK();
    HandleOther();
    STEP_CHECK();
    HandleAsyncEvents();
    STEP_CHECK();
    // The physics world has already dealt with this step's movement, so the pair tests are left
    // out for such rooms.
    if (!physics) HandleCollision();
    STEP_CHECK();
    HandleStep(2);
    STEP_CHECK();
    ParticleSystem_UpdateAll();
    Timing_End(0xFF0000FF, "Update");

    Timing_Begin(0xFF00FFFF, "Draw");
    // Destroyed instances stay in the lists, merely marked, through all the events above, which is
    // why the passes test the mark. They are taken out here, before the room is drawn.
    if (Run_Room != nullptr) Run_Room->RemoveMarkedInstances();
    if (g_RunState.drawingEnabled)
    {
        DrawRoom();
        // Drawing can run code too, so its queued changes are applied at once. No request is
        // checked here: the step runs to its end.
        UpdateActiveLists();
    }
    Timing_End(0xFF00FFFF, "Draw");

    Timing_Begin(0xFF008080, "Scroll");
    // Scrolled after the drawing, so the new offsets show in the next frame.
    if (Run_Room != nullptr) Run_Room->ScrollBackgrounds();
    UpdateActiveLists();
    // Wraps after 2^31 steps instead of overflowing.
    g_RunState.stepCounter = static_cast<int>(static_cast<uint32_t>(g_RunState.stepCounter) + 1u);
    if (g_Switches.debugMode && CDebugForm::IsOpen()) CDebugForm::Update();
    Timing_End(0xFF008080, "Scroll");
#undef STEP_CHECK
}
