/*
 * Carries out the operations on instances: creating, changing and destroying them, moving them,
 * and asking what lies at a place or inside a shape. Most queries go through FindInSelector, which
 * turns an object number into a walk over live instances and lets a visitor accept or pass over
 * each. Placement tests put the instance at the asked position, run the collision tests and put it
 * back; the contact, outside and bounce moves are built from such tests. Destruction runs the
 * destroy event and marks the instance, which stays in its lists for the room to remove.
 */
#include "Object/Object_Command.h"
#include "Code/Code_Error.h"
#include "Code/VM_Exec.h"
#include "Object/Object_Class.h"
#include "Object/Object_Event.h"
#include "Object/Object_Instance.h"
#include "Room/Room_Class.h"
#include "Object/Object_Sprite.h"

#include <cmath>
#include <cstdio>

namespace
{
constexpr double kPi = 3.1415927410125732; // the f32 nearest pi, as everywhere in the world model

// Drops a result to single precision, so that steps and positions are rounded before they are used
// further.
inline float F32(double v)
{
    return static_cast<float>(v);
}

bool Live(const CInstance* i)
{
    return !i->i_marked && !i->i_deactivated;
}

// Calls visit for every live instance the selector names, in list order,
// until it returns true; that instance is the result.
template <typename F> CInstance* FindInSelector(int object, F visit)
{
    // Three kinds of number are told apart here: OBJECT_ALL walks the room's active list, anything
    // above 99999 is an instance id, and the rest are object indices. The link to the next
    // instance is read after the visit, so a visitor must not take the instance out of its list.
    if (object == OBJECT_ALL)
    {
        if (Run_Room == nullptr) return nullptr;
        for (CInstance* i = Run_Room->m_Active.m_pFirst; i != nullptr; i = i->i_next)
            if (Live(i) && visit(i)) return i;
        return nullptr;
    }
    if (object > 99999)
    {
        CInstance* i = Instance_Find(object);
        return i != nullptr && Live(i) && visit(i) ? i : nullptr;
    }
    // The recursive list also holds the instances of descendants, so asking for a parent object
    // finds its children's instances too.
    CObject* o = Object_Find(object);
    if (o == nullptr) return nullptr;
    for (SLinkedListNode<CInstance>* n = o->m_InstancesRecursive.m_pFirst; n != nullptr; n = n->m_pNext)
    {
        CInstance* i = n->m_pObj;
        if (i != nullptr && Live(i) && visit(i)) return i;
    }
    return nullptr;
}

// Moves the instance to (x, y) for the duration of the test and back.
template <typename F> auto WithPlacement(CInstance* instance, double x, double y, F test)
{
    // The result is taken before the instance moves back, so it reflects the trial position. The
    // test must return normally, since an exception would leave the instance displaced.
    float oldX = instance->i_x, oldY = instance->i_y;
    instance->SetPosition(x, y);
    auto result = test();
    instance->SetPosition(oldX, oldY);
    return result;
}

bool PlaceCheck(CInstance* instance, double x, double y, bool solidOnly)
{
    // True means the place is free, so without a room every place is.
    if (Run_Room == nullptr) return true;
    return WithPlacement(instance, x, y,
                         [&]
                         {
                             for (CInstance* o = Run_Room->m_Active.m_pFirst; o != nullptr; o = o->i_next)
                             {
                                 // The flag is checked first, sparing non-solid instances the
                                 // costlier collision test. The instance itself needs no
                                 // exclusion, because Collision_Instance returns false when both
                                 // sides are the same.
                                 if (solidOnly && !o->i_solid) continue;
                                 if (Collision_Instance(o, instance, true)) return false;
                             }
                             return true;
                         });
}

// A step count from a distance: 1000 when none is given, else the distance
// rounded (halves to even); huge values are capped at the largest count.
int StepCount(double maxDistance)
{
    // Zero and negative distances mean 1000 steps. NaN fails both comparisons and gives none.
    if (!(maxDistance > 0)) return maxDistance <= 0 ? 1000 : 0;
    // A distance of 2.5 gives 2 steps, and 0.4 gives 0, so a small positive distance does not move
    // at all.
    double n = std::nearbyint(maxDistance);
    return n >= 2147483647.0 ? 2147483647 : static_cast<int>(n);
}

// With againstAll every instance blocks, otherwise only solid ones do.
bool FreeAt(CInstance* instance, double x, double y, bool againstAll)
{
    return againstAll ? Command_PlaceEmpty(instance, x, y) : Command_PlaceFree(instance, x, y);
}

void ReportNumber(const char* text, int n)
{
    Error_ShowRuntime(Command_NumberMessage(text, n), false);
}

// Destroy event once, then the mark that lets the room remove the instance.
void DestroyOnce(CInstance* instance)
{
    if (instance->i_destroyrun) return;
    // Set before the event runs, so a destroy handler that destroys its own instance returns at
    // the check above instead of recursing. The mark comes after the event, which keeps the
    // instance visible to queries and collisions while its handler runs.
    instance->i_destroyrun = true;
    PerformEvent_Instance(instance, instance, EVENT_DESTROY, 0);
    instance->i_marked = true;
}
} // namespace

const char* Command_NumberMessage(const char* text, int n)
{
    // One buffer serves all calls, so a message lasts only until the next call. Text that does not
    // fit is cut off, and the result stays terminated.
    static char buffer[1024];
    std::snprintf(buffer, sizeof buffer, "%s%d", text != nullptr ? text : "", n);
    return buffer;
}

// ===========================================================================
// Creating, changing and destroying

CInstance* Command_CreateInstance(int objectIndex, double x, double y)
{
    if (!Object_Exists(objectIndex))
    {
        ReportNumber("Creating instance for non-existing object: ", objectIndex);
        return nullptr;
    }
    if (Run_Room == nullptr) return nullptr;
    // The instance joins the room before its create event runs, and the caller gets it only after
    // that event has finished.
    CInstance* instance = Run_Room->AddInstance(x, y, objectIndex);
    PerformEvent_Create(instance);
    return instance;
}

void Command_DestroyInstance(CInstance* instance)
{
    // Nothing is freed here. The instance is only marked, and a second call on it has no effect.
    if (instance == nullptr) return;
    DestroyOnce(instance);
}

void Command_ChangeInstance(CInstance* instance, int objectIndex, bool performEvents)
{
    if (!Object_Exists(objectIndex))
    {
        ReportNumber("Asking to change into non-existing object: ", objectIndex);
        return;
    }
    // Changing to the object it already has does nothing, and no events run.
    if (instance == nullptr || instance->i_objindex == objectIndex) return;
    // The destroy event runs before the change and the create event after it, so the old object
    // handles the first and the new object the second. i_destroyrun is left alone, so a later real
    // destruction still runs its own destroy event.
    if (performEvents && !instance->i_destroyrun) PerformEvent_Instance(instance, instance, EVENT_DESTROY, 0);
    instance->ChangeObject(objectIndex);
    if (performEvents) PerformEvent_Instance(instance, instance, EVENT_CREATE, 0);
}

void Command_SetSprite(CInstance* instance, int spriteIndex)
{
    // The sprite is checked before the instance, so a bad index is reported even when there is no
    // instance.
    if (!Sprite_Exists(spriteIndex))
    {
        ReportNumber("Setting instance to non-existing sprite: ", spriteIndex);
        return;
    }
    if (instance != nullptr) instance->SetSprite(spriteIndex);
}

int Command_InstanceNumber(int object)
{
    // Instance ids and OBJECT_ALL skip this check, as they do not name an object.
    if (object != OBJECT_ALL && object <= 99999 && !Object_Exists(object)) return 0;
    int count = 0;
    // The visitor never accepts, which makes the walk go through all the live instances.
    FindInSelector(object,
                   [&](CInstance*)
                   {
                       ++count;
                       return false;
                   });
    if (object == OBJECT_ALL || object > 99999) return count;
    // Instances changed into the object this step are still in their old
    // object's lists. Those old lists already counted them when the old object
    // belongs to this object's family; the others are counted here.
    for (int k = 0; k < g_InstanceChangeObject.count; ++k)
    {
        CInstance* i = static_cast<CInstance*>(g_InstanceChangeObject.items[k]);
        if (i == nullptr || !Live(i) || i->i_objindex != object) continue;
        CObject* listed = i->i_prevobject;
        // Say object 5 is a child of object 3. An instance changed from 5 to 3 was already counted
        // through the recursive list of 3 and is skipped, while one changed from an unrelated
        // object 8 is added.
        if (listed != nullptr && (listed->m_index == object || listed->IsDescendantOf(object))) continue;
        ++count;
    }
    return count;
}

// ===========================================================================
// Moving

void Command_MoveSnap(CInstance* instance, double hsnap, double vsnap)
{
    double x = instance->i_x, y = instance->i_y;
    // With a snap of 16, x 37 gives 2.3125, rounds to 2 and lands on 32. Halves go to the even
    // multiple, so 40 also lands on 32 and 56 on 64. A snap of zero or less leaves its axis alone.
    if (hsnap > 0) x = F32(std::nearbyint(x / hsnap) * hsnap);
    if (vsnap > 0) y = F32(std::nearbyint(y / vsnap) * vsnap);
    instance->SetPosition(x, y);
}

void Command_Wrap(CInstance* instance, bool horizontal, bool vertical)
{
    if (Run_Room == nullptr) return;
    // Without a sprite both sizes stay 0, and the instance wraps by exactly the room's size.
    double w = 0, h = 0;
    if (CSprite* s = Sprite_Get(instance->i_spriteindex))
    {
        w = F32(s->m_width * (double)instance->i_imagescalex);
        h = F32(s->m_height * (double)instance->i_imagescaley);
    }
    const double roomW = Run_Room->m_width, roomH = Run_Room->m_height;
    if (horizontal)
    {
        // In a room 640 wide with a scaled width of 32, x -5 moving left becomes 640 - 5 + 32 =
        // 667, and x 640 moving right becomes -32. Requiring the matching speed keeps an instance
        // just placed beyond one edge from being sent straight back.
        if (instance->i_hspeed < 0 && instance->i_x < 0)
            instance->SetPosition(roomW + instance->i_x + w, instance->i_y);
        if (instance->i_hspeed > 0 && instance->i_x >= roomW)
            instance->SetPosition(instance->i_x - roomW - w, instance->i_y);
    }
    if (vertical)
    {
        // The horizontal part may have moved the instance, so its current x is read again here.
        if (instance->i_vspeed < 0 && instance->i_y < 0)
            instance->SetPosition(instance->i_x, roomH + instance->i_y + h);
        if (instance->i_vspeed > 0 && instance->i_y >= roomH)
            instance->SetPosition(instance->i_x, instance->i_y - roomH - h);
    }
}

void Command_MoveTowardsPoint(CInstance* instance, double x, double y, double speed)
{
    // The offset to the target is stored as the two speed components first, and the wanted speed
    // is set last. From (10, 50) towards (40, 10) the components are 30 and -40 before SetSpeed
    // runs.
    instance->SetHSpeed(x - instance->i_x);
    instance->SetVSpeed(y - instance->i_y);
    instance->SetSpeed(speed);
}

void Command_MoveContact(CInstance* instance, double direction, double maxDistance, bool againstAll)
{
    int n = StepCount(maxDistance);
    // An instance that starts out blocked is not moved at all.
    if (!FreeAt(instance, instance->i_x, instance->i_y, againstAll)) return;
    // The direction is in degrees, counted anticlockwise, while y grows downwards, which is why
    // the sine is subtracted. Direction 90 moves up by 1 per step.
    float r = F32(direction * kPi / 180.0);
    float c = F32(std::cos((double)r)), s = F32(std::sin((double)r));
    for (int k = 0; k < n; ++k)
    {
        float nx = F32(instance->i_x + (double)c), ny = F32(instance->i_y - (double)s);
        // The next place is tested before moving there, so the instance ends on the last free step
        // and never enters a blocked one.
        if (!FreeAt(instance, nx, ny, againstAll)) break;
        instance->SetPosition(nx, ny);
    }
}

bool Command_MoveOutside(CInstance* instance, double direction, double maxDistance, bool againstAll)
{
    int n = StepCount(maxDistance);
    float r = F32(direction * kPi / 180.0);
    float c = F32(std::cos((double)r)), s = F32(std::sin((double)r));
    bool free = FreeAt(instance, instance->i_x, instance->i_y, againstAll);
    for (int k = 0; !free && k < n; ++k)
    {
        // Here the move comes before the test, as the instance starts inside something. If the
        // steps run out it stays where the last one left it and the result is false; if it was
        // free from the start, it does not move.
        instance->SetPosition(F32(instance->i_x + (double)c), F32(instance->i_y - (double)s));
        free = FreeAt(instance, instance->i_x, instance->i_y, againstAll);
    }
    return free;
}

void Command_MoveBounce(CInstance* instance, bool advanced, bool againstAll)
{
    bool hit = false;
    if (!FreeAt(instance, instance->i_x, instance->i_y, againstAll))
    {
        // Stepping back to the previous position counts as a hit, so the advanced bounce below
        // turns the instance even if both neighbouring angles are free.
        instance->SetPosition(instance->i_xprevious, instance->i_yprevious);
        hit = true;
    }
    // Read after the possible step back, since all the probes below start from here.
    const double x = instance->i_x, y = instance->i_y;
    if (advanced)
    {
        const double speed = instance->i_speed;
        // Probes the place one step ahead at the given angle and the current speed; the instance
        // itself ends up where it was.
        auto freeAtAngle = [&](float angle)
        {
            double rad = angle * kPi / 180.0;
            return FreeAt(instance, x + (double)F32(std::cos(rad) * speed), y - (double)F32(std::sin(rad) * speed),
                          againstAll);
        };
        // The heading is rounded to a multiple of 10 degrees, 47 to 50 for instance. The sweeps
        // look for the first free angle on either side, up to 350 degrees away, and do not probe
        // the base angle itself.
        const float base = F32(std::nearbyint(instance->i_direction / 10.0) * 10.0);
        float a = base, b = base;
        for (int k = 1; k <= 35; ++k)
        {
            a = F32(base - 10.0 * k);
            if (freeAtAngle(a)) break;
            hit = true;
        }
        for (int k = 1; k <= 35; ++k)
        {
            b = F32(base + 10.0 * k);
            if (freeAtAngle(b))
            {
                // Both neighbouring angles were free at once and there was no step back, so there
                // is nothing to bounce off.
                if (!hit) return;
                break;
            }
            hit = true;
        }
        // Mirrors the heading about the middle of the blocked range. Moving at 320 onto a flat
        // floor, with 180 the first free angle one way and 360 the other, gives 180 + 360 + 180 -
        // 320 = 400, which is 40 degrees.
        instance->SetDirection((double)a + (double)b + 180.0 - (double)base);
        return;
    }
    const double hs = instance->i_hspeed, vs = instance->i_vspeed;
    // Each axis is probed alone and then both together, which separates a wall from a floor and
    // from a corner met only diagonally.
    const bool h = FreeAt(instance, x + hs, y, againstAll);
    const bool v = FreeAt(instance, x, y + vs, againstAll);
    const bool d = FreeAt(instance, x + hs, y + vs, againstAll);
    bool negateH = false, negateV = false;
    // A blocked horizontal step turns the horizontal speed, and the vertical one only if that is
    // blocked by itself too. When just the combined step is blocked, both turn.
    if (!h)
    {
        negateH = true;
        negateV = !v;
    }
    else if (!v)
        negateV = true;
    else if (!d)
        negateH = negateV = true;
    if (negateH) instance->SetHSpeed(-0.0 - instance->i_hspeed);
    if (negateV) instance->SetVSpeed(-0.0 - instance->i_vspeed);
}

// ===========================================================================
// Placement

bool Command_PlaceEmpty(CInstance* instance, double x, double y)
{
    return PlaceCheck(instance, x, y, false);
}

bool Command_PlaceFree(CInstance* instance, double x, double y)
{
    return PlaceCheck(instance, x, y, true);
}

bool Command_PlaceTest(CInstance* instance, double x, double y, bool empty)
{
    // Asking for an empty place makes every instance count; otherwise only solid ones do.
    return PlaceCheck(instance, x, y, !empty);
}

CInstance* Command_InstancePlace(CInstance* instance, double x, double y, int object)
{
    // The instance found is noted while the caller stands at the trial position. The caller can
    // never be the result, as Collision_Instance rejects a pair made of one instance.
    return WithPlacement(instance, x, y,
                         [&] {
                             return FindInSelector(object,
                                                   [&](CInstance* o) { return Collision_Instance(o, instance, true); });
                         });
}

bool Command_PlaceMeeting(CInstance* instance, int object, double x, double y)
{
    return Command_InstancePlace(instance, x, y, object) != nullptr;
}

namespace
{
template <typename F> CInstance* CollisionShape(CInstance* instance, int object, bool notMe, F test)
{
    // If the id names the caller itself and the caller is excluded, no candidate is left.
    if (notMe && object > 99999 && instance != nullptr && instance->i_id == object) return nullptr;
    // Exclusion compares pointers, so with a null instance notMe leaves nobody out.
    return FindInSelector(object, [&](CInstance* o) { return !(notMe && o == instance) && test(o); });
}
} // namespace

CInstance* Command_CollisionPoint(CInstance* instance, double x, double y, int object, bool precise, bool notMe)
{
    return CollisionShape(instance, object, notMe, [&](CInstance* o) { return o->CollisionPoint(x, y, precise); });
}

CInstance* Command_CollisionRectangle(CInstance* instance, double x1, double y1, double x2, double y2, int object,
                                      bool precise, bool notMe)
{
    return CollisionShape(instance, object, notMe,
                          [&](CInstance* o) { return o->CollisionRectangle(x1, y1, x2, y2, precise); });
}

CInstance* Command_CollisionEllipse(CInstance* instance, double x1, double y1, double x2, double y2, int object,
                                    bool precise, bool notMe)
{
    return CollisionShape(instance, object, notMe,
                          [&](CInstance* o) { return o->CollisionEllipse(x1, y1, x2, y2, precise); });
}

CInstance* Command_CollisionLine(CInstance* instance, double x1, double y1, double x2, double y2, int object,
                                 bool precise, bool notMe)
{
    return CollisionShape(instance, object, notMe,
                          [&](CInstance* o) { return o->CollisionLine(x1, y1, x2, y2, precise); });
}

// ===========================================================================
// Position queries

CInstance* Command_InstancePosition(double x, double y, int object)
{
    return FindInSelector(object, [&](CInstance* o) { return o->CollisionPoint(x, y, true); });
}

bool Command_PositionMeeting(double x, double y, int object)
{
    return Command_InstancePosition(x, y, object) != nullptr;
}

namespace
{
// The live instance whose squared distance wins against the best so far;
// for an object the distance is compared in single precision.
CInstance* Extreme(double x, double y, int object, bool nearest)
{
    // Instance ids are not searched, so they give null.
    if (object > 99999) return nullptr;
    const bool single = object != OBJECT_ALL;
    // These are squared distances, so the nearest search only finds instances less than 10000
    // away. For the furthest, -1 lets even a distance of 0 win.
    double best = nearest ? 100000000.0 : -1.0;
    CInstance* found = nullptr;
    FindInSelector(object,
                   [&](CInstance* o)
                   {
                       double dx = o->i_x - x, dy = o->i_y - y;
                       double d = dx * dx + dy * dy;
                       if (single) d = F32(d);
                       // The comparison is strict, so of several equally distant instances the
                       // first in list order is kept. Rounding to single precision can make
                       // slightly different distances equal.
                       if (nearest ? d < best : d > best)
                       {
                           best = d;
                           found = o;
                       }
                       // Returning false keeps the walk going to the end, so the answer is
                       // collected in found and not taken from FindInSelector.
                       return false;
                   });
    return found;
}
} // namespace

CInstance* Command_InstanceNearest(double x, double y, int object)
{
    return Extreme(x, y, object, true);
}

CInstance* Command_InstanceFurthest(double x, double y, int object)
{
    return Extreme(x, y, object, false);
}

void Command_PositionDestroy(double x, double y)
{
    if (Run_Room == nullptr) return;
    for (CInstance* i = Run_Room->m_Active.m_pFirst; i != nullptr;)
    {
        // Taken before the destroy event runs, so the walk does not depend on what the handler
        // does to this instance's link.
        CInstance* next = i->i_next;
        if (i->CollisionPoint(x, y, true) && !i->i_destroyrun) DestroyOnce(i);
        i = next;
    }
}

void Command_PositionChange(double x, double y, int object, bool performEvents)
{
    // Checked once before the walk, so a missing object is reported a single time and not for each
    // instance at the position.
    if (!Object_Exists(object))
    {
        ReportNumber("Asking to change into non-existing object: ", object);
        return;
    }
    if (Run_Room == nullptr) return;
    for (CInstance* i = Run_Room->m_Active.m_pFirst; i != nullptr;)
    {
        CInstance* next = i->i_next;
        // Instances that already have the object pass through unchanged, since
        // Command_ChangeInstance returns early for them.
        if (i->CollisionPoint(x, y, true)) Command_ChangeInstance(i, object, performEvents);
        i = next;
    }
}
