// Collision and geometry functions: whether self would be free or meet
// others at a place, which instance lies at a point or meets a shape, box
// distances, and point, rectangle, triangle and circle tests.
#include "Function/Function_Motion.h"
#include "Function/Function_Collision.h"
#include "Function/Function_Convert.h"
#include "Object/Object_Class.h"
#include "Object/Object_Command.h"
#include "Object/Object_Instance.h"
#include "Room/Room_Class.h"

#include <algorithm>
#include <cmath>

using namespace fnarg;

namespace
{
// What a script gets in place of an instance id when a collision function finds nothing.
constexpr double kNoone = -4;
// The answer when there is nothing to measure to, and the starting value when looking for the
// smallest distance.
constexpr double kFar = 1000000;

void SetBool(SValue* result, bool b)
{
    Value_SetReal(result, b ? 1.0 : 0.0);
}

void SetFound(SValue* result, const CInstance* found)
{
    Value_SetReal(result, found != nullptr ? found->i_id : kNoone);
}

// Recomputes the box only when it is marked out of date. Call it before reading i_bbox, or the
// distances may come from an earlier position.
void BoxCurrent(CInstance* i)
{
    if (i->i_bboxdirty) i->Compute_BoundingBox();
}

// All four edges count as inside. The bounds are not sorted, so with x1 greater than x2, or y1
// greater than y2, no point passes.
bool PointInRectangle(float px, float py, float x1, float y1, float x2, float y2)
{
    return x1 <= px && px <= x2 && y1 <= py && py <= y2;
}

// Takes corner 1 as origin and writes the point as v times the edge to corner 2 plus u times the
// edge to corner 3. For corners (0,0), (10,0), (0,10), point (2,3) gives v = 0.2 and u = 0.3,
// which is inside.
bool PointInTriangle(float px, float py, float x1, float y1, float x2, float y2, float x3, float y3)
{
    const float ex = x2 - x1, ey = y2 - y1, fx = x3 - x1, fy = y3 - y1, qx = px - x1, qy = py - y1;
    const float ee = ex * ex + ey * ey, ef = ex * fx + ey * fy, ff = fx * fx + fy * fy;
    const float pe = qx * ex + qy * ey, pf = qx * fx + qy * fy;
    const float det = ee * ff - ef * ef;
    // The determinant is 0 when the corners lie on one line, and stops being finite when huge
    // coordinates overflow. Both are answered before the division below.
    if (det == 0.0f || !std::isfinite(det)) return false; // degenerate
    const float inv = 1.0f / det;
    const float u = (ee * pf - pe * ef) * inv, v = (ff * pe - pf * ef) * inv;
    // The edges that meet at corner 1 count as inside, but the edge between corners 2 and 3 does
    // not, because the sum must stay below 1. In the triangle above, (5,5) gives 0.5 + 0.5 and is
    // outside.
    return u >= 0.0f && v >= 0.0f && u + v < 1.0f;
}

// 1 when all four corners pass, 2 when some do, 0 when none.
template <typename In> double Corners(float x1, float y1, float x2, float y2, In in)
{
    // Each corner adds one, and only these four points are tested, not the sides or the area
    // between them.
    const int n = (in(x1, y1) ? 1 : 0) + (in(x2, y1) ? 1 : 0) + (in(x2, y2) ? 1 : 0) + (in(x1, y2) ? 1 : 0);
    return n == 4 ? 1 : n > 0 ? 2 : 0;
}
} // namespace

// Shortest straight distance between two bounding boxes, 0 when they touch or overlap. The first
// instance is the candidate: if it is missing, marked, deactivated or the same as the second, the
// result is kFar, so callers can pass lookups without checking them.
double Instance_BoxDistance(CInstance* b, CInstance* a)
{
    if (b == nullptr || a == nullptr || b == a || b->i_marked || b->i_deactivated) return kFar;
    BoxCurrent(a);
    BoxCurrent(b);
    enum
    {
        L = CInstance::BBOX_LEFT,
        T = CInstance::BBOX_TOP,
        R = CInstance::BBOX_RIGHT,
        B = CInstance::BBOX_BOTTOM
    };
    // Gap along one axis, 0 when the ranges meet. Range 0 to 10 against 15 to 20 gives -5; the
    // sign does not matter because the gap is squared. 64-bit values keep the subtraction of two
    // distant 32-bit edges from overflowing.
    auto gap = [](int64_t bl, int64_t br, int64_t al, int64_t ar) -> int64_t
    {
        if (br < al) return br - al;
        if (ar < bl) return bl - ar;
        return 0;
    };
    const double dx = (double)gap(b->i_bbox[L], b->i_bbox[R], a->i_bbox[L], a->i_bbox[R]);
    const double dy = (double)gap(b->i_bbox[T], b->i_bbox[B], a->i_bbox[T], a->i_bbox[B]);
    // Gaps of 3 and 4 give 5. The root is narrowed to float, so large distances carry only float
    // precision.
    return (float)std::sqrt(dx * dx + dy * dy);
}

// Without a self there is nothing to place, and the result is left as the caller set it.
// F_PlaceEmpty, F_PlaceMeeting and F_PlaceSnapped do the same.
void F_PlaceFree(SValue* result, CInstance* self, CInstance*, int argc, SValue* args)
{
    if (self != nullptr)
        SetBool(result, Command_PlaceFree(self, Arg_Float(argc, args, 0), Arg_Float(argc, args, 1)));
}

void F_PlaceEmpty(SValue* result, CInstance* self, CInstance*, int argc, SValue* args)
{
    if (self != nullptr)
        SetBool(result, Command_PlaceEmpty(self, Arg_Float(argc, args, 0), Arg_Float(argc, args, 1)));
}

void F_PlaceMeeting(SValue* result, CInstance* self, CInstance* other, int argc, SValue* args)
{
    if (self == nullptr) return;
    // SelfOther is given both instances so that a selector referring to one of them can be
    // resolved before the test. The number comes through Arg_Rounded here but Arg_Truncated in
    // F_PositionMeeting, so a selector with a fraction may be read differently by the two.
    const int selector = SelfOther(Arg_Rounded(argc, args, 2), self, other);
    SetBool(result, Command_PlaceMeeting(self, selector, Arg_Float(argc, args, 0), Arg_Float(argc, args, 1)));
}

void F_PlaceSnapped(SValue* result, CInstance* self, CInstance*, int argc, SValue* args)
{
    if (self == nullptr) return;
    // Compares the value with the nearest multiple of the step. With a step of 32, 64.0005 is
    // 0.0005 from 64 and passes, while 70 is 6 away and fails. A step of 0 or less never fails,
    // which also avoids dividing by 0.
    auto fails = [](double v, double snap)
    { return snap > 0 && std::fabs(v - (double)Real_RoundInt32(v / snap) * snap) >= 0.001; };
    SetBool(result,
            !fails(self->i_x, Arg_Float(argc, args, 0)) && !fails(self->i_y, Arg_Float(argc, args, 1)));
}

void F_PositionEmpty(SValue* result, CInstance*, CInstance*, int argc, SValue* args)
{
    // The opposite of a position test against all objects, so it shares its rules with
    // position_meeting.
    SetBool(result, !Command_PositionMeeting(Arg_Float(argc, args, 0), Arg_Float(argc, args, 1), OBJECT_ALL));
}

void F_PositionMeeting(SValue* result, CInstance* self, CInstance* other, int argc, SValue* args)
{
    const int selector = SelfOther(Arg_Truncated(argc, args, 2), self, other);
    SetBool(result, Command_PositionMeeting(Arg_Float(argc, args, 0), Arg_Float(argc, args, 1), selector));
}

// Argument 2 selects what to look for and is passed on without SelfOther; the last two are flags.
// F_CollisionRectangle, F_CollisionEllipse and F_CollisionLine follow the same pattern after their
// coordinates.
void F_CollisionPoint(SValue* result, CInstance* self, CInstance*, int argc, SValue* args)
{
    SetFound(result, Command_CollisionPoint(self, Arg_Float(argc, args, 0), Arg_Float(argc, args, 1),
                                            Arg_Rounded(argc, args, 2), Arg_Flag(argc, args, 3),
                                            Arg_Flag(argc, args, 4)));
}

void F_CollisionRectangle(SValue* result, CInstance* self, CInstance*, int argc, SValue* args)
{
    SetFound(result, Command_CollisionRectangle(self, Arg_Float(argc, args, 0), Arg_Float(argc, args, 1),
                                                Arg_Float(argc, args, 2), Arg_Float(argc, args, 3),
                                                Arg_Rounded(argc, args, 4), Arg_Flag(argc, args, 5),
                                                Arg_Flag(argc, args, 6)));
}

void F_CollisionEllipse(SValue* result, CInstance* self, CInstance*, int argc, SValue* args)
{
    SetFound(result, Command_CollisionEllipse(self, Arg_Float(argc, args, 0), Arg_Float(argc, args, 1),
                                              Arg_Float(argc, args, 2), Arg_Float(argc, args, 3),
                                              Arg_Rounded(argc, args, 4), Arg_Flag(argc, args, 5),
                                              Arg_Flag(argc, args, 6)));
}

void F_CollisionCircle(SValue* result, CInstance* self, CInstance*, int argc, SValue* args)
{
    // A circle is tested as the ellipse filling its bounding square: centre (50,40) with radius 10
    // becomes 40, 30, 60, 50.
    const float x = Arg_Float(argc, args, 0), y = Arg_Float(argc, args, 1), r = Arg_Float(argc, args, 2);
    SetFound(result, Command_CollisionEllipse(self, x - r, y - r, x + r, y + r, Arg_Rounded(argc, args, 3),
                                              Arg_Flag(argc, args, 4), Arg_Flag(argc, args, 5)));
}

void F_CollisionLine(SValue* result, CInstance* self, CInstance*, int argc, SValue* args)
{
    SetFound(result, Command_CollisionLine(self, Arg_Float(argc, args, 0), Arg_Float(argc, args, 1),
                                           Arg_Float(argc, args, 2), Arg_Float(argc, args, 3),
                                           Arg_Rounded(argc, args, 4), Arg_Flag(argc, args, 5),
                                           Arg_Flag(argc, args, 6)));
}

// Measures from self's bounding box, not from its position. An axis on which the point lies within
// the box adds 0, so a point inside gives 0. For a box from 0 to 32 on both axes, the point
// (35,36) gives 3 and 4, so 5.
void F_DistanceToPoint(SValue* result, CInstance* self, CInstance*, int argc, SValue* args)
{
    if (self == nullptr) return;
    BoxCurrent(self);
    const double x = Arg_Float(argc, args, 0), y = Arg_Float(argc, args, 1);
    const int32_t* b = self->i_bbox;
    const double dx = x < b[CInstance::BBOX_LEFT]    ? x - b[CInstance::BBOX_LEFT]
                      : x > b[CInstance::BBOX_RIGHT] ? x - b[CInstance::BBOX_RIGHT]
                                                     : 0.0;
    const double dy = y < b[CInstance::BBOX_TOP]      ? y - b[CInstance::BBOX_TOP]
                      : y > b[CInstance::BBOX_BOTTOM] ? y - b[CInstance::BBOX_BOTTOM]
                                                      : 0.0;
    Value_SetReal(result, std::sqrt(dx * dx + dy * dy));
}

void F_DistanceToObject(SValue* result, CInstance* self, CInstance* other, int argc, SValue* args)
{
    // Set before the check of self, so here a missing self gives kFar instead of leaving the
    // result alone.
    Value_SetReal(result, kFar);
    if (self == nullptr) return;
    // The ranges decide how the number is read: -2 is other, OBJECT_ALL is every live instance in
    // the room, anything above 99999 is an instance id, and the rest are object indexes. An id or
    // object that is not found leaves the distance at kFar.
    const int selector = Arg_Truncated(argc, args, 0);
    double best = kFar;
    if (selector == -2)
        best = Instance_BoxDistance(other, self);
    else if (selector == OBJECT_ALL)
    {
        // With no running room there is nothing to walk and best keeps its starting value.
        if (Run_Room != nullptr)
            for (CInstance* i = Run_Room->m_Active.m_pFirst; i != nullptr; i = i->i_next)
                if (Live(i) && i != self) best = std::min(best, Instance_BoxDistance(i, self));
    }
    else if (selector > 99999)
        best = Instance_BoxDistance(Instance_Find(selector), self);
    else if (CObject* o = Object_Find(selector))
        for (SLinkedListNode<CInstance>* n = o->m_InstancesRecursive.m_pFirst; n != nullptr; n = n->m_pNext)
            best = std::min(best, Instance_BoxDistance(n->m_pObj, self));
    Value_SetReal(result, best);
}

void F_PointInRectangle(SValue* result, CInstance*, CInstance*, int argc, SValue* args)
{
    SetBool(result,
            PointInRectangle(Arg_Float(argc, args, 0), Arg_Float(argc, args, 1), Arg_Float(argc, args, 2),
                             Arg_Float(argc, args, 3), Arg_Float(argc, args, 4), Arg_Float(argc, args, 5)));
}

void F_PointInTriangle(SValue* result, CInstance*, CInstance*, int argc, SValue* args)
{
    SetBool(result,
            PointInTriangle(Arg_Float(argc, args, 0), Arg_Float(argc, args, 1), Arg_Float(argc, args, 2),
                            Arg_Float(argc, args, 3), Arg_Float(argc, args, 4), Arg_Float(argc, args, 5),
                            Arg_Float(argc, args, 6), Arg_Float(argc, args, 7)));
}

void F_PointInCircle(SValue* result, CInstance*, CInstance*, int argc, SValue* args)
{
    const float dx = Arg_Float(argc, args, 0) - Arg_Float(argc, args, 2),
                dy = Arg_Float(argc, args, 1) - Arg_Float(argc, args, 3);
    // A point exactly on the circle counts as inside. A negative radius contains nothing, since
    // the root is never below 0.
    SetBool(result, Arg_Float(argc, args, 4) >= std::sqrt(dx * dx + dy * dy));
}

void F_RectangleInRectangle(SValue* result, CInstance*, CInstance*, int argc, SValue* args)
{
    // Arguments 4 to 7 are the containing rectangle; 0 to 3 are the one whose corners are tested.
    // 0,0,10,10 against 5,5,20,20 has only corner (10,10) inside, so the result is 2.
    const float l = Arg_Float(argc, args, 4), t = Arg_Float(argc, args, 5), r = Arg_Float(argc, args, 6),
                b = Arg_Float(argc, args, 7);
    Value_SetReal(result, Corners(Arg_Float(argc, args, 0), Arg_Float(argc, args, 1),
                                  Arg_Float(argc, args, 2), Arg_Float(argc, args, 3),
                                  [&](float x, float y) { return PointInRectangle(x, y, l, t, r, b); }));
}

void F_RectangleInTriangle(SValue* result, CInstance*, CInstance*, int argc, SValue* args)
{
    // Arguments 4 to 9 are the triangle's corners. PointInTriangle leaves out the edge opposite
    // the first corner, so a rectangle corner lying on that edge is not counted and can turn a 1
    // into a 2.
    const float x1 = Arg_Float(argc, args, 4), y1 = Arg_Float(argc, args, 5), x2 = Arg_Float(argc, args, 6),
                y2 = Arg_Float(argc, args, 7), x3 = Arg_Float(argc, args, 8), y3 = Arg_Float(argc, args, 9);
    Value_SetReal(result,
                  Corners(Arg_Float(argc, args, 0), Arg_Float(argc, args, 1), Arg_Float(argc, args, 2),
                          Arg_Float(argc, args, 3),
                          [&](float x, float y) { return PointInTriangle(x, y, x1, y1, x2, y2, x3, y3); }));
}

// Does not use Corners, so it also finds a circle that only crosses a side. For rectangle
// 0,0,100,100 and a circle at (50,-5) with radius 10, the nearest point (50,0) is 5 away, yet no
// corner is within reach, so the result is 2.
void F_RectangleInCircle(SValue* result, CInstance*, CInstance*, int argc, SValue* args)
{
    const float sx1 = Arg_Float(argc, args, 0), sy1 = Arg_Float(argc, args, 1),
                sx2 = Arg_Float(argc, args, 2), sy2 = Arg_Float(argc, args, 3), cx = Arg_Float(argc, args, 4),
                cy = Arg_Float(argc, args, 5), r = Arg_Float(argc, args, 6);
    auto d2 = [&](float x, float y) { return (x - cx) * (x - cx) + (y - cy) * (y - cy); };
    // The point of the rectangle nearest the centre (the bounds as given).
    const float nx = std::max(sx1, std::min(cx, sx2)), ny = std::max(sy1, std::min(cy, sy2));
    // Distances are compared squared, which spares the roots. Squaring also drops the sign of the
    // radius, unlike in F_PointInCircle.
    const float r2 = r * r;
    // If even the nearest point is outside, nothing can overlap. A circle that just touches the
    // rectangle passes this test.
    if (d2(nx, ny) > r2)
    {
        Value_SetReal(result, 0);
        return;
    }
    // A circle is convex, so four corners inside mean the whole rectangle is inside.
    const bool all = d2(sx1, sy1) <= r2 && d2(sx2, sy1) <= r2 && d2(sx2, sy2) <= r2 && d2(sx1, sy2) <= r2;
    Value_SetReal(result, all ? 1 : 2);
}

// Each count is one more than the highest argument position its handler reads. Raise it together
// with the handler when adding an argument.
void InitCollisionFunctions()
{
    Function_Add("place_free", F_PlaceFree, 2);
    Function_Add("place_empty", F_PlaceEmpty, 2);
    Function_Add("place_meeting", F_PlaceMeeting, 3);
    Function_Add("place_snapped", F_PlaceSnapped, 2);
    Function_Add("position_empty", F_PositionEmpty, 2);
    Function_Add("position_meeting", F_PositionMeeting, 3);
    Function_Add("collision_point", F_CollisionPoint, 5);
    Function_Add("collision_rectangle", F_CollisionRectangle, 7);
    Function_Add("collision_ellipse", F_CollisionEllipse, 7);
    Function_Add("collision_circle", F_CollisionCircle, 6);
    Function_Add("collision_line", F_CollisionLine, 7);
    Function_Add("distance_to_point", F_DistanceToPoint, 2);
    Function_Add("distance_to_object", F_DistanceToObject, 1);
    Function_Add("point_in_rectangle", F_PointInRectangle, 6);
    Function_Add("point_in_triangle", F_PointInTriangle, 8);
    Function_Add("point_in_circle", F_PointInCircle, 5);
    Function_Add("rectangle_in_rectangle", F_RectangleInRectangle, 8);
    Function_Add("rectangle_in_triangle", F_RectangleInTriangle, 10);
    Function_Add("rectangle_in_circle", F_RectangleInCircle, 7);
}
