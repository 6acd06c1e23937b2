// Motion and path-planning functions: setting and adding motion, moving to
// free places, into contact and out of other instances, bouncing, following
// paths, the linear and potential-field planners and motion-planning grids.
#include "Function/Function_Motion.h"
#include "Code/Code_Error.h"
#include "Function/Function_Convert.h"
#include "Motion/Motion_Grid.h"
#include "Motion/Motion_Potential.h"
#include "Object/Object_Class.h"
#include "Object/Object_Command.h"
#include "Object/Object_Instance.h"
#include "Object/Object_Sprite.h"
#include "Path/Path_Load.h"
#include "Platform/Platform_Random.h"
#include "Room/Room_Class.h"

#include <cmath>

using namespace fnarg;

namespace
{
// Translates script calls for movement, paths and motion planning into calls on the instance, the
// Command, Motion and MPGrid services. Most handlers only unpack and convert their arguments, and
// those that act on an instance do nothing when self is null. The real work done here is the
// choice of a random place, wrapping around the room, and resolving a selector into the instances
// to add to a grid. Planners that write a path first fetch it through PathToFill, which reports a
// bad index. InitMotionPlanningFunctions ties the handlers to their script names and argument
// counts.
constexpr int kAll = -3;

// The path of a planner, or null after "Trying to assign to a non-existing path.".
CPath* PathToFill(int index)
{
    CPath* path = Path_Exists(index) ? Path_Get(index) : nullptr;
    if (path == nullptr) Error_ShowRuntime("Trying to assign to a non-existing path.", false);
    return path;
}

// Script results carry truth values as reals, so true becomes 1 and false becomes 0.
void SetBool(SValue* result, bool b)
{
    Value_SetReal(result, b ? 1.0 : 0.0);
}
} // namespace

// Direction is argument 0 and speed argument 1, each applied through its own setter on the
// instance.
void F_MotionSet(SValue*, CInstance* self, CInstance*, int argc, SValue* args)
{
    if (self == nullptr) return;
    self->SetDirection(Arg_Float(argc, args, 0));
    self->SetSpeed(Arg_Float(argc, args, 1));
}

// Passes direction and speed on in one call, so the instance combines them with the motion it
// already has instead of replacing it.
void F_MotionAdd(SValue*, CInstance* self, CInstance*, int argc, SValue* args)
{
    if (self != nullptr) self->AddMotion(Arg_Float(argc, args, 0), Arg_Float(argc, args, 1));
}

void F_MoveTowardsPoint(SValue*, CInstance* self, CInstance*, int argc, SValue* args)
{
    if (self != nullptr)
        Command_MoveTowardsPoint(self, Arg_Float(argc, args, 0), Arg_Float(argc, args, 1),
                                 Arg_Float(argc, args, 2));
}

// move_random (hsnap, vsnap): up to 100 random places that keep the box in
// the room; the first free one is taken.
void F_MoveRandom(SValue*, CInstance* self, CInstance*, int argc, SValue* args)
{
    if (self == nullptr || Run_Room == nullptr) return;
    // The snaps are rounded to whole numbers, so 0.3 becomes 0 and turns snapping off for that
    // axis.
    const double hsnap = Arg_Rounded(argc, args, 0), vsnap = Arg_Rounded(argc, args, 1);
    const double roomW = Run_Room->m_width, roomH = Run_Room->m_height;
    // Without a sprite or mask there is no box to keep inside, and the position itself ranges over
    // the room.
    double x1 = 0, x2 = roomW, y1 = 0, y2 = roomH;
    if (Sprite_Exists(self->i_spriteindex) || Sprite_Exists(self->i_maskindex))
    {
        // The box is computed lazily, so a stale one must be refreshed before its edges are read.
        if (self->i_bboxdirty) self->Compute_BoundingBox();
        const int32_t* b = self->i_bbox;
        // The offset from box edge to position turns room limits into position limits. In a room
        // 640 wide, with x 100 and a box from 84 to 115, x1 is 16 and x2 is 625: the first puts
        // the left edge at 0, the second the right edge at 640.
        x1 = std::nearbyint((double)self->i_x - b[CInstance::BBOX_LEFT]);
        x2 = std::nearbyint(roomW + self->i_x - b[CInstance::BBOX_RIGHT]);
        y1 = std::nearbyint((double)self->i_y - b[CInstance::BBOX_TOP]);
        y2 = std::nearbyint(roomH + self->i_y - b[CInstance::BBOX_BOTTOM]);
    }
    auto pick = [](double low, double high, double snap)
    {
        const double width = high - low;
        double v = low;
        // The bounds keep the cast to a 32-bit integer valid. If the range is narrower than 1, as
        // when the box fills the room, low is used with no random draw.
        if (width >= 1.0 && width <= 2147483647.0) v += (int32_t)Random_Int((int32_t)width);
        // Snaps down to a multiple of snap: 37 with a snap of 16 gives 2.3125, then 2, then 32. A
        // snap of zero or less skips this and avoids dividing by zero.
        if (snap > 0) v = snap * std::floor((double)((float)v / (float)snap));
        return v;
    };
    // The limit guarantees an end in a crowded room; after 100 failures the instance stays where
    // it was.
    for (int k = 0; k < 100; ++k)
    {
        // x is drawn before y on each try, and this order decides which random numbers go to which
        // axis.
        const double x = pick(x1, x2, hsnap), y = pick(y1, y2, vsnap);
        if (Command_PlaceFree(self, x, y))
        {
            self->SetPosition(x, y);
            return;
        }
    }
}

void F_MoveSnap(SValue*, CInstance* self, CInstance*, int argc, SValue* args)
{
    if (self != nullptr) Command_MoveSnap(self, Arg_Float(argc, args, 0), Arg_Float(argc, args, 1));
}

// move_wrap (hor, vert, margin): past the margin on one side, in on the other.
void F_MoveWrap(SValue*, CInstance* self, CInstance*, int argc, SValue* args)
{
    if (self == nullptr || Run_Room == nullptr) return;
    const float margin = Arg_Float(argc, args, 2);
    const float roomW = (float)Run_Room->m_width, roomH = (float)Run_Room->m_height;
    if (Arg_Flag(argc, args, 0))
    {
        // With a room width of 640 and a margin of 16, x -20 becomes 640 - 20 + 32 = 652. That is
        // still within 656, the right limit, so the next test does not send it back. A position
        // exactly on a limit does not wrap.
        if (self->i_x < -margin) self->SetPosition((float)(roomW + self->i_x + 2 * margin), self->i_y);
        // The mirror case: 660 becomes 660 - 640 - 32 = -12, just inside the left limit of -16.
        if (self->i_x > roomW + margin) self->SetPosition((float)(self->i_x - roomW - 2 * margin), self->i_y);
    }
    if (Arg_Flag(argc, args, 1))
    {
        // Uses the x left by the horizontal step, so an instance past a corner wraps on both axes
        // in one call.
        if (self->i_y < -margin) self->SetPosition(self->i_x, (float)(roomH + self->i_y + 2 * margin));
        if (self->i_y > roomH + margin) self->SetPosition(self->i_x, (float)(self->i_y - roomH - 2 * margin));
    }
}

void F_MoveContact(SValue*, CInstance* self, CInstance*, int argc, SValue* args)
{
    if (self == nullptr) return;
    const float dir = Arg_Float(argc, args, 0);
    // The current place decides the direction of the work: from a free one the instance moves
    // until contact, from a blocked one it moves out. Both use a fixed distance of 1000.
    if (Command_PlaceFree(self, self->i_x, self->i_y))
        Command_MoveContact(self, dir, 1000, false);
    else
        Command_MoveOutside(self, dir, 1000, false);
}

// The last argument separates the variants: false here for solid instances, true in
// move_contact_all for all of them. The move_outside and move_bounce pairs follow the same
// pattern.
void F_MoveContactSolid(SValue*, CInstance* self, CInstance*, int argc, SValue* args)
{
    if (self != nullptr) Command_MoveContact(self, Arg_Float(argc, args, 0), Arg_Real(argc, args, 1), false);
}

void F_MoveContactAll(SValue*, CInstance* self, CInstance*, int argc, SValue* args)
{
    if (self != nullptr) Command_MoveContact(self, Arg_Float(argc, args, 0), Arg_Real(argc, args, 1), true);
}

// Unlike move_contact, this goes straight to moving out, without first testing whether the current
// place is free.
void F_MoveOutsideSolid(SValue*, CInstance* self, CInstance*, int argc, SValue* args)
{
    if (self != nullptr) Command_MoveOutside(self, Arg_Float(argc, args, 0), Arg_Real(argc, args, 1), false);
}

void F_MoveOutsideAll(SValue*, CInstance* self, CInstance*, int argc, SValue* args)
{
    if (self != nullptr) Command_MoveOutside(self, Arg_Float(argc, args, 0), Arg_Real(argc, args, 1), true);
}

// Serves two script names, move_bounce and move_bounce_solid.
void F_MoveBounce(SValue*, CInstance* self, CInstance*, int argc, SValue* args)
{
    if (self != nullptr) Command_MoveBounce(self, Arg_Flag(argc, args, 0), false);
}

void F_MoveBounceAll(SValue*, CInstance* self, CInstance*, int argc, SValue* args)
{
    if (self != nullptr) Command_MoveBounce(self, Arg_Flag(argc, args, 0), true);
}

// path_start (path, speed, endaction, absolute).
void F_PathStart(SValue*, CInstance* self, CInstance*, int argc, SValue* args)
{
    if (self == nullptr) return;
    // StartPath takes the opposite sense, so the flag is inverted in the call; 0.5 already counts
    // as absolute.
    const bool absolute = Arg_Float(argc, args, 3) >= 0.5f;
    // The order differs from the script's: the end action is argument 2 but goes last, after the
    // flag made from argument 3.
    self->StartPath(Arg_Rounded(argc, args, 0), Arg_Float(argc, args, 1), 1.0, 0.0, !absolute,
                    Arg_Rounded(argc, args, 2));
}

// Stopping goes through StartPath as well, with path index -1 and speed 0, so there is no separate
// routine for ending a path.
void F_PathEnd(SValue*, CInstance* self, CInstance*, int, SValue*)
{
    if (self != nullptr) self->StartPath(-1, 0.0, 1.0, 0.0, true, 0);
}

// Takes x, y, speed and a flag. The selector is fixed to kAll, and the flag tells the planner
// whether all instances count or not. With no self, result stays unset.
void F_MpLinearStep(SValue* result, CInstance* self, CInstance*, int argc, SValue* args)
{
    if (self == nullptr) return;
    SetBool(result, Motion_LinearStep(self, Arg_Float(argc, args, 0), Arg_Float(argc, args, 1),
                                      Arg_Float(argc, args, 2), kAll, Arg_Flag(argc, args, 3)));
}

// Here the fourth argument is the selector itself, and the flag is fixed to true. The other
// _object variants differ from their plain forms in the same way.
void F_MpLinearStepObject(SValue* result, CInstance* self, CInstance*, int argc, SValue* args)
{
    if (self == nullptr) return;
    SetBool(result, Motion_LinearStep(self, Arg_Float(argc, args, 0), Arg_Float(argc, args, 1),
                                      Arg_Float(argc, args, 2), Arg_Rounded(argc, args, 3), true));
}

// Reads the same four arguments as mp_linear_step, so a script can swap one planner for the other
// without changing the call.
void F_MpPotentialStep(SValue* result, CInstance* self, CInstance*, int argc, SValue* args)
{
    if (self == nullptr) return;
    SetBool(result, Motion_PotentialStep(self, Arg_Float(argc, args, 0), Arg_Float(argc, args, 1),
                                         Arg_Float(argc, args, 2), kAll, Arg_Flag(argc, args, 3)));
}

void F_MpPotentialStepObject(SValue* result, CInstance* self, CInstance*, int argc, SValue* args)
{
    if (self == nullptr) return;
    SetBool(result, Motion_PotentialStep(self, Arg_Float(argc, args, 0), Arg_Float(argc, args, 1),
                                         Arg_Float(argc, args, 2), Arg_Rounded(argc, args, 3), true));
}

// Self is not passed on, so the settings are not tied to the calling instance.
void F_MpPotentialSettings(SValue*, CInstance*, CInstance*, int argc, SValue* args)
{
    Motion_PotentialSettings(Arg_Float(argc, args, 0), Arg_Float(argc, args, 1), Arg_Float(argc, args, 2),
                             Arg_Flag(argc, args, 3));
}

// Argument 0 is the path to fill, which moves the goal and step size to arguments 1 to 3 and the
// flag to 4.
void F_MpLinearPath(SValue* result, CInstance* self, CInstance*, int argc, SValue* args)
{
    CPath* path = PathToFill(Arg_Rounded(argc, args, 0));
    // The path is looked up before self is tested, so a bad path index is reported even when there
    // is no instance.
    if (path == nullptr || self == nullptr) return;
    SetBool(result, Motion_LinearPath(self, path, Arg_Float(argc, args, 1), Arg_Float(argc, args, 2),
                                      Arg_Float(argc, args, 3), kAll, Arg_Flag(argc, args, 4)));
}

void F_MpLinearPathObject(SValue* result, CInstance* self, CInstance*, int argc, SValue* args)
{
    CPath* path = PathToFill(Arg_Rounded(argc, args, 0));
    if (path == nullptr || self == nullptr) return;
    SetBool(result, Motion_LinearPath(self, path, Arg_Float(argc, args, 1), Arg_Float(argc, args, 2),
                                      Arg_Float(argc, args, 3), Arg_Rounded(argc, args, 4), true));
}

// Has one more number than the linear form, at argument 4, so the flag moves to argument 5.
void F_MpPotentialPath(SValue* result, CInstance* self, CInstance*, int argc, SValue* args)
{
    CPath* path = PathToFill(Arg_Rounded(argc, args, 0));
    if (path == nullptr || self == nullptr) return;
    SetBool(result, Motion_PotentialPath(self, path, Arg_Float(argc, args, 1), Arg_Float(argc, args, 2),
                                         Arg_Float(argc, args, 3), Arg_Float(argc, args, 4), kAll,
                                         Arg_Flag(argc, args, 5)));
}

void F_MpPotentialPathObject(SValue* result, CInstance* self, CInstance*, int argc, SValue* args)
{
    CPath* path = PathToFill(Arg_Rounded(argc, args, 0));
    if (path == nullptr || self == nullptr) return;
    SetBool(result, Motion_PotentialPath(self, path, Arg_Float(argc, args, 1), Arg_Float(argc, args, 2),
                                         Arg_Float(argc, args, 3), Arg_Float(argc, args, 4),
                                         Arg_Rounded(argc, args, 5), true));
}

// The value returned is the grid id that the other mp_grid functions expect as argument 0. All six
// inputs are rounded to whole numbers.
void F_MpGridCreate(SValue* result, CInstance*, CInstance*, int argc, SValue* args)
{
    Value_SetReal(result, MPGrid_Create(Arg_Rounded(argc, args, 0), Arg_Rounded(argc, args, 1),
                                        Arg_Rounded(argc, args, 2), Arg_Rounded(argc, args, 3),
                                        Arg_Rounded(argc, args, 4), Arg_Rounded(argc, args, 5)));
}

void F_MpGridDestroy(SValue*, CInstance*, CInstance*, int argc, SValue* args)
{
    MPGrid_Destroy(Arg_Rounded(argc, args, 0));
}

void F_MpGridClearAll(SValue*, CInstance*, CInstance*, int argc, SValue* args)
{
    MPGrid_ClearAll(Arg_Rounded(argc, args, 0));
}

// Cell functions take the grid id and two whole-number cell coordinates, while the rectangle forms
// take the id and four numbers.
void F_MpGridClearCell(SValue*, CInstance*, CInstance*, int argc, SValue* args)
{
    MPGrid_ClearCell(Arg_Rounded(argc, args, 0), Arg_Rounded(argc, args, 1), Arg_Rounded(argc, args, 2));
}

void F_MpGridClearRectangle(SValue*, CInstance*, CInstance*, int argc, SValue* args)
{
    MPGrid_ClearRectangle(Arg_Rounded(argc, args, 0), Arg_Rounded(argc, args, 1), Arg_Rounded(argc, args, 2),
                          Arg_Rounded(argc, args, 3), Arg_Rounded(argc, args, 4));
}

void F_MpGridAddCell(SValue*, CInstance*, CInstance*, int argc, SValue* args)
{
    MPGrid_AddCell(Arg_Rounded(argc, args, 0), Arg_Rounded(argc, args, 1), Arg_Rounded(argc, args, 2));
}

// The only cell function with a result; the cell value is returned as a real.
void F_MpGridGetCell(SValue* result, CInstance*, CInstance*, int argc, SValue* args)
{
    Value_SetReal(result, MPGrid_GetCell(Arg_Rounded(argc, args, 0), Arg_Rounded(argc, args, 1),
                                         Arg_Rounded(argc, args, 2)));
}

void F_MpGridAddRectangle(SValue*, CInstance*, CInstance*, int argc, SValue* args)
{
    MPGrid_AddRectangle(Arg_Rounded(argc, args, 0), Arg_Rounded(argc, args, 1), Arg_Rounded(argc, args, 2),
                        Arg_Rounded(argc, args, 3), Arg_Rounded(argc, args, 4));
}

// mp_grid_add_instances (id, selector, prec): for all and for objects every
// listed instance counts, destroyed and deactivated ones too; an id must name
// a live instance.
void F_MpGridAddInstances(SValue*, CInstance* self, CInstance* other, int argc, SValue* args)
{
    const int id = Arg_Rounded(argc, args, 0), selector = Arg_Rounded(argc, args, 1);
    const bool precise = Arg_Flag(argc, args, 2);
    // An unknown grid ends the call before any instance list is walked.
    if (MPGrid_Get(id) == nullptr) return;
    // The selector is tested from special values to ids: -1 is self, -2 is other, -3 is all, above
    // 99999 is an instance id, and the rest is looked up as an object. So 100001 names one
    // instance and 42 an object.
    if (selector == -1 || selector == -2)
    {
        CInstance* i = selector == -1 ? self : other;
        if (i != nullptr) MPGrid_AddInstance(id, i, precise);
    }
    else if (selector == kAll)
    {
        if (Run_Room == nullptr) return;
        // Follows the room's own chain through i_next, with no test of the state of each instance.
        for (CInstance* i = Run_Room->m_Active.m_pFirst; i != nullptr; i = i->i_next)
            MPGrid_AddInstance(id, i, precise);
    }
    else if (selector > 99999)
    {
        CInstance* i = Instance_Find(selector);
        if (Live(i)) MPGrid_AddInstance(id, i, precise);
    }
    else if (CObject* o = Object_Find(selector))
    {
        // Uses the recursive list, so instances of child objects are included with the object's
        // own. A node may hold no instance and is then skipped.
        for (SLinkedListNode<CInstance>* n = o->m_InstancesRecursive.m_pFirst; n != nullptr; n = n->m_pNext)
            if (n->m_pObj != nullptr) MPGrid_AddInstance(id, n->m_pObj, precise);
    }
}

// The grid id comes first and the path second, so PathToFill reads argument 1 here. Self is not
// used: start and goal are both given as arguments 2 to 5.
void F_MpGridPath(SValue* result, CInstance*, CInstance*, int argc, SValue* args)
{
    CPath* path = PathToFill(Arg_Rounded(argc, args, 1));
    if (path == nullptr) return;
    SetBool(result, MPGrid_PathByIndex(Arg_Rounded(argc, args, 0), path, Arg_Rounded(argc, args, 2),
                                       Arg_Rounded(argc, args, 3), Arg_Rounded(argc, args, 4),
                                       Arg_Rounded(argc, args, 5), Arg_Flag(argc, args, 6)));
}

void F_MpGridDraw(SValue*, CInstance*, CInstance*, int argc, SValue* args)
{
    MPGrid_Draw(Arg_Rounded(argc, args, 0));
}

// Both arguments are ids: the motion grid is the source and the ds_grid the target.
void F_MpGridToDsGrid(SValue*, CInstance*, CInstance*, int argc, SValue* args)
{
    MPGrid_ToDsGrid(Arg_Rounded(argc, args, 0), Arg_Rounded(argc, args, 1));
}

// Each count must cover the highest argument its handler reads: mp_potential_path reads arguments
// 0 to 5 and so has 6. A handler that gains or loses an argument needs its count changed here too.
void InitMotionPlanningFunctions()
{
    Function_Add("motion_set", F_MotionSet, 2);
    Function_Add("motion_add", F_MotionAdd, 2);
    Function_Add("move_towards_point", F_MoveTowardsPoint, 3);
    Function_Add("move_random", F_MoveRandom, 2);
    Function_Add("move_snap", F_MoveSnap, 2);
    Function_Add("move_wrap", F_MoveWrap, 3);
    Function_Add("move_contact", F_MoveContact, 1);
    Function_Add("move_contact_solid", F_MoveContactSolid, 2);
    Function_Add("move_contact_all", F_MoveContactAll, 2);
    Function_Add("move_outside_solid", F_MoveOutsideSolid, 2);
    Function_Add("move_outside_all", F_MoveOutsideAll, 2);
    Function_Add("move_bounce", F_MoveBounce, 1);
    // Shares the handler of move_bounce, so a change to F_MoveBounce affects both names.
    Function_Add("move_bounce_solid", F_MoveBounce, 1);
    Function_Add("move_bounce_all", F_MoveBounceAll, 1);
    Function_Add("path_start", F_PathStart, 4);
    Function_Add("path_end", F_PathEnd, 0);
    Function_Add("mp_linear_step", F_MpLinearStep, 4);
    Function_Add("mp_linear_step_object", F_MpLinearStepObject, 4);
    Function_Add("mp_potential_step", F_MpPotentialStep, 4);
    Function_Add("mp_potential_step_object", F_MpPotentialStepObject, 4);
    Function_Add("mp_potential_settings", F_MpPotentialSettings, 4);
    Function_Add("mp_linear_path", F_MpLinearPath, 5);
    Function_Add("mp_linear_path_object", F_MpLinearPathObject, 5);
    Function_Add("mp_potential_path", F_MpPotentialPath, 6);
    Function_Add("mp_potential_path_object", F_MpPotentialPathObject, 6);
    Function_Add("mp_grid_create", F_MpGridCreate, 6);
    Function_Add("mp_grid_destroy", F_MpGridDestroy, 1);
    Function_Add("mp_grid_clear_all", F_MpGridClearAll, 1);
    Function_Add("mp_grid_clear_cell", F_MpGridClearCell, 3);
    Function_Add("mp_grid_clear_rectangle", F_MpGridClearRectangle, 5);
    Function_Add("mp_grid_add_cell", F_MpGridAddCell, 3);
    Function_Add("mp_grid_get_cell", F_MpGridGetCell, 3);
    Function_Add("mp_grid_add_rectangle", F_MpGridAddRectangle, 5);
    Function_Add("mp_grid_add_instances", F_MpGridAddInstances, 3);
    Function_Add("mp_grid_path", F_MpGridPath, 7);
    Function_Add("mp_grid_draw", F_MpGridDraw, 1);
    Function_Add("mp_grid_to_ds_grid", F_MpGridToDsGrid, 2);
}
