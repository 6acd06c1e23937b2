// Instance collision tests against a point, a rectangle, an ellipse, a line
// segment and another instance. Each rejects on the bounding box first (in
// floating point), then on the flags, and only then hands over to the mask
// tests of the sprite or, for skeleton-animated instances, of the skeleton.
// Marked (destroyed) instances never collide.
#include "Object/Object_Skeleton.h"
#include "Code/Code_Services.h"
#include "Object/Object_Instance.h"
#include "Object/Object_Sprite.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace
{
// Shorthand for indexing i_bbox. Right and bottom name the last covered pixel, so the tests below
// add 1 to them: a box with left 10 and right 19 holds every x from 10 up to, but not including,
// 20.
enum
{
    L = CInstance::BBOX_LEFT,
    T = CInstance::BBOX_TOP,
    R = CInstance::BBOX_RIGHT,
    B = CInstance::BBOX_BOTTOM,
};

// Round to the nearest integer, ties to even.
inline double Round(double v)
{
    // Under the default rounding mode 2.5 becomes 2 and 3.5 becomes 4.
    return std::nearbyint(v);
}

// A whole number handed to a mask test; values no int holds are clamped and
// NaN becomes 0.
int ToInt(double v)
{
    // NaN is the one value unequal to itself. It must be caught first, since both range checks
    // below are false for it and the cast would then be undefined.
    if (!(v == v)) return 0;
    if (v <= -2147483648.0) return INT32_MIN;
    if (v >= 2147483647.0) return INT32_MAX;
    return (int)v;
}

inline int RoundToInt(double v)
{
    return ToInt(Round(v));
}

// The image index is cut towards zero, so 2.9 gives frame 2 and -0.5 gives frame 0. Nothing here
// wraps it to the sprite's frame count.
inline int Frame(const CInstance* i)
{
    return ToInt(std::trunc((double)i->i_imageindex));
}

// A mask index of 0 or more takes precedence over the instance's own sprite. The result can be
// null, so callers pass it through HasFrames before using it.
CSprite* MaskSprite(const CInstance* i)
{
    return Sprite_Get(i->i_maskindex >= 0 ? i->i_maskindex : i->i_spriteindex);
}

inline bool HasFrames(const CSprite* s)
{
    return s != nullptr && s->m_numb > 0;
}

// A skeleton's own box, when it gives one, stands in for the sprite's; then
// a dirty box is computed.
void SkeletonBoxStep(CInstance* i)
{
    // This step has to run before anything reads i_bbox, because the stored box may be stale until
    // then.
    CSkeletonInstance* skeleton = i->GetSkeleton();
    int32_t box[4];
    if (skeleton != nullptr && skeleton->GetBoundingBox(box, Frame(i), i->i_x, i->i_y, i->i_imagescalex,
                                                        i->i_imagescaley, i->i_imageangle))
    {
        for (int k = 0; k < 4; ++k)
            i->i_bbox[k] = box[k];
        // Clearing the flag keeps the computation below from replacing the skeleton's box. Setting
        // i_precise makes the rectangle, ellipse and line tests go on to the skeleton instead of
        // settling for the box.
        i->i_bboxdirty = false;
        i->i_precise = true;
    }
    if (i->i_bboxdirty) i->Compute_BoundingBox();
}

// The rejection shared by the rectangle, ellipse and line tests.
bool OutsideBox(const CInstance* i, double x1, double y1, double x2, double y2)
{
    // The corners may come in either order, as min and max sort them. With right at 19, a shape
    // starting at x 20 is rejected and one starting at 19.5 is kept. Working in double also means
    // that adding 1 cannot overflow.
    const int32_t* b = i->i_bbox;
    return (double)b[R] + 1.0 <= std::min(x1, x2) || (double)b[L] > std::max(x1, x2) ||
           (double)b[B] + 1.0 <= std::min(y1, y2) || (double)b[T] > std::max(y1, y2) || i->i_marked;
}

// The edges are widened to 64 bits so that adding 1 to the largest int cannot overflow. Boxes
// spanning 0 to 9 and 10 to 19 do not overlap, as 10 < 9 + 1 is false; 0 to 10 and 10 to 19 share
// a column and do.
bool BoxesOverlap(const CInstance* a, const CInstance* b)
{
    const int32_t *p = a->i_bbox, *q = b->i_bbox;
    return (int64_t)q[L] < (int64_t)p[R] + 1 && (int64_t)p[L] < (int64_t)q[R] + 1 &&
           (int64_t)q[T] < (int64_t)p[B] + 1 && (int64_t)p[T] < (int64_t)q[B] + 1;
}

// True when (px, py) lies in the ellipse inscribed in the whole-number
// rectangle e (left, top, right, bottom); centre and half sizes are whole
// numbers, truncated towards zero.
bool InEllipse(const double e[4], double px, double py)
{
    // For the rectangle 0, 0, 9, 9 the centre is 4 and the half size 4 on both axes. The point (8,
    // 4) gives 1 + 0 and is inside, while (9, 4) gives 1.5625 and is outside.
    double cx = std::trunc((e[0] + e[2]) / 2.0), cy = std::trunc((e[1] + e[3]) / 2.0);
    double hw = std::trunc((e[2] - e[0]) / 2.0), hh = std::trunc((e[3] - e[1]) / 2.0);
    // A half size of 0 leaves only the centre line inside.
    double ex = hw != 0.0 ? (px - cx) / hw : (px == cx ? 0.0 : HUGE_VAL);
    // Off the centre line of a flat ellipse the term is infinite, so the sum below can never be 1
    // or less.
    double ey = hh != 0.0 ? (py - cy) / hh : (py == cy ? 0.0 : HUGE_VAL);
    return ex * ex + ey * ey <= 1.0;
}

// Opens the named engine scope while the profiler records.
struct ProfileScope
{
    // Remembers whether this scope was begun, so that a recording started halfway through does not
    // get an end without a beginning.
    bool open;
    explicit ProfileScope(int id) : open(Profiler_Recording)
    {
        if (open) Profiler_Begin(6, id);
    }
    ~ProfileScope()
    {
        if (open && Profiler_Recording) Profiler_End();
    }
};
} // namespace

bool CInstance::CollisionPoint(double px, double py, bool precise)
{
    SkeletonBoxStep(this);
    // Written as the negation of an inside test, so a NaN coordinate, for which every comparison
    // is false, counts as outside.
    if (!((double)i_bbox[L] <= px && px < (double)i_bbox[R] + 1.0 && (double)i_bbox[T] <= py &&
          py < (double)i_bbox[B] + 1.0))
        return false;
    if (i_marked) return false;
    CSprite* mask = MaskSprite(this);
    // Frames are required even when the box alone would decide, so a point never hits an instance
    // without a usable mask sprite. The rectangle, ellipse and line tests look at the mask only
    // after their box-only exit.
    if (!HasFrames(mask)) return false;
    if (!precise || !mask->m_precise) return true;
    // The skeleton gets the unrounded position and point, the sprite mask whole numbers.
    if (i_skeleton != nullptr)
        return i_skeleton->PointCollision(Frame(this), i_x, i_y, i_imagescalex, i_imagescaley, i_imageangle,
                                          (float)px, (float)py);
    return mask->PointCollision(Frame(this), i_bbox, RoundToInt(i_x), RoundToInt(i_y), i_imagescalex,
                                i_imagescaley, i_imageangle, RoundToInt(px), RoundToInt(py));
}

bool CInstance::CollisionRectangle(double x1, double y1, double x2, double y2, bool precise)
{
    SkeletonBoxStep(this);
    if (OutsideBox(this, x1, y1, x2, y2)) return false;
    // i_precise is read only after SkeletonBoxStep, which sets it when a skeleton supplies the
    // box.
    if (!precise || !i_precise) return true;
    CSprite* mask = MaskSprite(this);
    if (!HasFrames(mask)) return false;
    if (i_skeleton != nullptr)
        return i_skeleton->RectangleCollision(Frame(this), i_x, i_y, i_imagescalex, i_imagescaley,
                                              i_imageangle, (float)x1, (float)y1, (float)x2, (float)y2);
    // The mask test gets sorted, rounded edges: x values of 11.5 and 10.5 become left 10 and right
    // 12.
    const int32_t rect[4] = {RoundToInt(std::min(x1, x2)), RoundToInt(std::min(y1, y2)),
                             RoundToInt(std::max(x1, x2)), RoundToInt(std::max(y1, y2))};
    return mask->RectangleCollision(Frame(this), i_bbox, RoundToInt(i_x), RoundToInt(i_y), i_imagescalex,
                                    i_imagescaley, i_imageangle, rect);
}

bool CInstance::CollisionEllipse(double x1, double y1, double x2, double y2, bool precise)
{
    SkeletonBoxStep(this);
    if (OutsideBox(this, x1, y1, x2, y2)) return false;
    // An ellipse that rounds to no width or no height is tested as a rectangle. For example, x
    // from 3.6 to 4.4 rounds to 4 at both ends.
    if (Round(x1) == Round(x2) || Round(y1) == Round(y2)) return CollisionRectangle(x1, y1, x2, y2, precise);
    const double e[4] = {Round(std::min(x1, x2)), Round(std::min(y1, y2)), Round(std::max(x1, x2)),
                         Round(std::max(y1, y2))};
    const double left = i_bbox[L], top = i_bbox[T], right = i_bbox[R], bottom = i_bbox[B];
    const double cx = (x1 + x2) / 2.0, cy = (y1 + y2) / 2.0;
    // A box across either centre line meets the ellipse; otherwise one of its
    // corners must lie in it.
    bool meets = (cx >= left && cx <= right) || (cy >= top && cy <= bottom);
    // With the ellipse in 0, 0, 20, 20, a box whose top left corner is (15, 15) gives 0.25 + 0.25
    // and meets it. A corner at (18, 18) gives 0.64 + 0.64, so that box misses although the two
    // rectangles overlap.
    if (!meets)
        meets = InEllipse(e, left, top) || InEllipse(e, left, bottom) || InEllipse(e, right, top) ||
                InEllipse(e, right, bottom);
    if (!meets) return false;
    if (!precise || !i_precise) return true;
    CSprite* mask = MaskSprite(this);
    if (!HasFrames(mask)) return false;
    const int32_t rect[4] = {ToInt(e[0]), ToInt(e[1]), ToInt(e[2]), ToInt(e[3])};
    // Unlike the other shape tests, this one hands the skeleton a rounded position.
    if (i_skeleton != nullptr)
        return i_skeleton->EllipseCollision(Frame(this), (float)Round(i_x), (float)Round(i_y), i_imagescalex,
                                            i_imagescaley, i_imageangle, rect[0], rect[1], rect[2], rect[3]);
    return mask->EllipseCollision(Frame(this), i_bbox, RoundToInt(i_x), RoundToInt(i_y), i_imagescalex,
                                  i_imagescaley, i_imageangle, rect);
}

bool CInstance::CollisionLine(double x1, double y1, double x2, double y2, bool precise)
{
    SkeletonBoxStep(this);
    if (OutsideBox(this, x1, y1, x2, y2)) return false;
    // Both coordinates are swapped together, so the segment stays the same and merely runs from
    // left to right, as the clipping below expects.
    if (x2 < x1)
    {
        std::swap(x1, x2);
        std::swap(y1, y2);
    }
    // The box rejection leaves left <= x2 and x1 < right + 1, so both clips
    // divide by a positive width.
    const double left = i_bbox[L], right = (double)i_bbox[R] + 1.0;
    // Cuts the segment at the box's left edge. From (0, 0) to (10, 10) with left at 4, y1 becomes
    // 0 + 4 * 10 / 10 = 4 and x1 becomes 4.
    if (left > x1)
    {
        y1 = y1 + (left - x1) * (y2 - y1) / (x2 - x1);
        x1 = left;
    }
    // Starts from the end point already clipped above, which still lies on the same line.
    // Continuing that example with the right edge at 8, y2 becomes 4 + 4 * 6 / 6 = 8.
    if (right < x2)
    {
        y2 = y1 + (right - x1) * (y2 - y1) / (x2 - x1);
        x2 = right;
    }
    const double top = i_bbox[T], bottom = (double)i_bbox[B] + 1.0;
    // Within the box's columns the segment can now miss only by lying wholly above or wholly
    // below. This drops slanted lines whose bounding rectangle touches the box but which pass by a
    // corner.
    if ((y1 < top && y2 < top) || (y1 >= bottom && y2 >= bottom)) return false;
    if (!precise || !i_precise) return true;
    CSprite* mask = MaskSprite(this);
    if (!HasFrames(mask)) return false;
    if (i_skeleton != nullptr)
        return i_skeleton->LineCollision(Frame(this), i_x, i_y, i_imagescalex, i_imagescaley, i_imageangle,
                                         (float)x1, (float)y1, (float)x2, (float)y2);
    return mask->LineCollision(Frame(this), i_bbox, RoundToInt(i_x), RoundToInt(i_y), i_imagescalex,
                               i_imagescaley, i_imageangle, RoundToInt(x1), RoundToInt(y1), RoundToInt(x2),
                               RoundToInt(y2));
}

// This instance must have a skeleton, as i_skeleton is used below without a check.
// Collision_Instance ensures that, and has already turned away marked instances.
bool CInstance::CollisionSkeleton(CInstance* other, bool precise)
{
    SkeletonBoxStep(this);
    if (other->GetSkeleton() != nullptr) SkeletonBoxStep(other);
    if (other->i_bboxdirty) other->Compute_BoundingBox();
    if (!BoxesOverlap(this, other)) return false;
    CSprite* otherMask = MaskSprite(other);
    if (!HasFrames(otherMask)) return false;
    if (!precise) return true;
    // The skeleton's side is judged by its own sprite, not its mask sprite, and that sprite may be
    // missing. One precise side is enough to go past the boxes.
    CSprite* own = Sprite_Get(i_spriteindex);
    if (!((own != nullptr && own->m_precise) || otherMask->m_precise)) return true;
    if (other->i_skeleton != nullptr)
        return i_skeleton->SkeletonCollision(Frame(this), i_x, i_y, i_imagescalex, i_imagescaley,
                                             i_imageangle, other->i_skeleton, Frame(other), other->i_x,
                                             other->i_y, other->i_imagescalex, other->i_imagescaley,
                                             other->i_imageangle);
    return i_skeleton->SpriteCollision(Frame(this), i_x, i_y, i_imagescalex, i_imagescaley, i_imageangle,
                                       otherMask, other->i_bbox, Frame(other), other->i_x, other->i_y,
                                       other->i_imagescalex, other->i_imagescaley, other->i_imageangle);
}

// Brings the box up to date without testing anything.
void Collision_UpdateBox(CInstance* instance)
{
    SkeletonBoxStep(instance);
}

bool Collision_Instance(CInstance* self, CInstance* other, bool precise)
{
    if (self == nullptr || other == nullptr || other == self || self->i_marked || other->i_marked)
        return false;
    ProfileScope scope(1);
    // Whichever instance has a skeleton becomes the one the test is called on, so the arguments
    // change places when only the other has one. With two skeletons, self leads.
    if (self->GetSkeleton() != nullptr) return self->CollisionSkeleton(other, precise);
    if (other->GetSkeleton() != nullptr) return other->CollisionSkeleton(self, precise);
    if (other->i_bboxdirty) other->Compute_BoundingBox();
    if (self->i_bboxdirty) self->Compute_BoundingBox();
    if (!BoxesOverlap(self, other)) return false;
    CSprite* a = MaskSprite(self);
    CSprite* b = MaskSprite(other);
    // Both sides need a mask with frames, even when overlapping boxes would be enough for the
    // answer.
    if (!HasFrames(a) || !HasFrames(b)) return false;
    if (!precise || (!a->m_precise && !b->m_precise)) return true;
    return PreciseCollision(a, Frame(self), self->i_bbox, RoundToInt(self->i_x), RoundToInt(self->i_y),
                            self->i_imagescalex, self->i_imagescaley, self->i_imageangle, b, Frame(other),
                            other->i_bbox, RoundToInt(other->i_x), RoundToInt(other->i_y),
                            other->i_imagescalex, other->i_imagescaley, other->i_imageangle);
}
