/*
 * Collects the bounding boxes a skeleton currently shows as world-space polygons and answers
 * point, segment and overlap queries on them. SkeletonBounds_Update must run first, and again
 * after each pose change, since the queries read only what it stored. boundingBoxes and polygons
 * are parallel arrays in which the first count entries are current. The polygons are owned and
 * kept between updates for reuse, while the boxes are borrowed from the slots.
 */
#include "Skeleton/Skeleton_Bounds.h"
#include "Skeleton/Skeleton_Runtime.h"

#include <cstring>

Polygon* Polygon_Create(int capacity)
{
    Polygon* self = Runtime_New<Polygon>();
    self->capacity = capacity > 0 ? capacity : 0;
    self->vertices = Runtime_NewArray<float>(self->capacity);
    return self;
}

void Polygon_Dispose(Polygon* self)
{
    if (self == nullptr) return;
    Runtime_Free(self->vertices);
    Runtime_Free(self);
}

bool Polygon_ContainsPoint(const Polygon* self, float x, float y)
{
    const float* v = self->vertices;
    // Clearing the lowest bit drops an unpaired last float, so 7 becomes 6.
    int n = self->count & ~1; // whole x, y pairs only
    if (n < 2) return false;
    // Starting from the last vertex makes the first pass test the closing edge.
    int prev = n - 2;
    bool inside = false;
    for (int i = 0; i < n - 1; i += 2)
    {
        float xi = v[i], yi = v[i + 1], xj = v[prev], yj = v[prev + 1];
        // Counting one end as below and the other as at or above makes a line through a shared
        // vertex count once, and it skips horizontal edges, so yj - yi is not zero. For the square
        // 0 to 10 and the point (5, 5), only the edge at x = 0 lies to the left, giving one flip:
        // inside.
        if ((yi < y && yj >= y) || (yj < y && yi >= y))
            if (xi + (y - yi) / (yj - yi) * (xj - xi) < x) inside = !inside;
        prev = i;
    }
    return inside;
}

namespace
{
bool Between(float v, float a, float b)
{
    // The ends may come in either order and both count as within. NaN fails each comparison, so it
    // is rejected.
    return a <= b ? (a <= v && v <= b) : (b <= v && v <= a);
}
} // namespace

bool Polygon_IntersectsSegment(const Polygon* self, float x1, float y1, float x2, float y2)
{
    const float* v = self->vertices;
    int n = self->count & ~1; // whole x, y pairs only
    if (n < 2) return false;
    float w12 = x1 - x2, h12 = y1 - y2;
    float det1 = x1 * y2 - y1 * x2;
    float x3 = v[n - 2], y3 = v[n - 1];
    for (int i = 0; i < n - 1; i += 2)
    {
        float x4 = v[i], y4 = v[i + 1];
        float det2 = x3 * y4 - y3 * x4;
        float w34 = x3 - x4, h34 = y3 - y4;
        // Solves for the crossing of the two infinite lines; the range checks then confine it to
        // both segments. For the segment (-5, 5) to (5, 5) and the edge (0, 0) to (0, 10), det3 is
        // 100 and the crossing is (0, 5).
        float det3 = w12 * h34 - h12 * w34;
        // Parallel edges (det3 0) give no finite crossing; the comparisons below fail for them.
        float x = (det1 * w34 - w12 * det2) / det3;
        if (Between(x, x3, x4) && Between(x, x1, x2))
        {
            float y = (det1 * h34 - h12 * det2) / det3;
            if (Between(y, y3, y4) && Between(y, y1, y2)) return true;
        }
        x3 = x4;
        y3 = y4;
    }
    return false;
}

SkeletonBounds* SkeletonBounds_Create()
{
    return Runtime_New<SkeletonBounds>();
}

void SkeletonBounds_Dispose(SkeletonBounds* self)
{
    if (self == nullptr) return;
    // Runs to capacity, not count, because polygons from earlier, fuller updates stay allocated
    // beyond count.
    for (int i = 0; i < self->capacity; ++i)
        Polygon_Dispose(self->polygons[i]);
    Runtime_Free(self->polygons);
    Runtime_Free(self->boundingBoxes);
    Runtime_Free(self);
}

void SkeletonBounds_Update(SkeletonBounds* self, Skeleton* skeleton, bool updateAabb)
{
    int slots = skeleton->slotsCount;
    if (self->capacity < slots)
    {
        Runtime_Free(self->boundingBoxes);
        self->boundingBoxes = Runtime_NewArray<BoundingBoxAttachment*>(slots);
        // The box pointers are rewritten below, so they need no copy, but the old polygons are
        // carried over for reuse. Entries past the old capacity must start as null for the check
        // in the loop.
        Polygon** polygons = Runtime_NewArray<Polygon*>(slots);
        if (self->capacity > 0)
            std::memcpy(polygons, self->polygons, sizeof(Polygon*) * (size_t)self->capacity);
        Runtime_Free(self->polygons);
        self->polygons = polygons;
        self->capacity = slots;
    }
    // An inverted box lets the first vertex replace all four limits. Without updateAabb, or with
    // no boxes shown, it stays inverted and the box tests reject ordinary coordinates.
    self->minX = self->minY = 2147483648.0f;
    self->maxX = self->maxY = -2147483648.0f;
    self->count = 0;
    for (int i = 0; i < slots; ++i)
    {
        Slot* slot = skeleton->slots[i];
        Attachment* attachment = slot->attachment;
        if (attachment == nullptr || attachment->type != ATTACHMENT_BOUNDING_BOX) continue;
        BoundingBoxAttachment* box = reinterpret_cast<BoundingBoxAttachment*>(attachment);
        // Boxes are packed without gaps, so index may be lower than the slot number and cannot
        // exceed it.
        int index = self->count;
        self->boundingBoxes[index] = box;
        Polygon* polygon = self->polygons[index];
        if (polygon == nullptr || polygon->capacity < box->verticesCount)
        {
            Polygon_Dispose(polygon);
            self->polygons[index] = polygon = Polygon_Create(box->verticesCount);
        }
        polygon->count = box->verticesCount;
        BoundingBoxAttachment_ComputeWorldVertices(box, skeleton->x, skeleton->y, slot->bone,
                                                   polygon->vertices);
        if (updateAabb)
            for (int v = 0; v + 1 < polygon->count; v += 2)
            {
                float x = polygon->vertices[v], y = polygon->vertices[v + 1];
                if (x < self->minX) self->minX = x;
                if (y < self->minY) self->minY = y;
                if (x > self->maxX) self->maxX = x;
                if (y > self->maxY) self->maxY = y;
            }
        ++self->count;
    }
}

bool SkeletonBounds_AabbContainsPoint(const SkeletonBounds* self, float x, float y)
{
    return x >= self->minX && x <= self->maxX && y >= self->minY && y <= self->maxY;
}

bool SkeletonBounds_AabbIntersectsSegment(const SkeletonBounds* self, float x1, float y1, float x2, float y2)
{
    float minX = self->minX, minY = self->minY, maxX = self->maxX, maxY = self->maxY;
    // Rejects segments wholly on one side, so testing the infinite line against the four sides is
    // enough afterwards. For a box from 0 to 10, the segment (-5, 5) to (5, 5) has slope 0 and
    // meets the left side at y = 5: a hit.
    if ((x1 <= minX && x2 <= minX) || (y1 <= minY && y2 <= minY) || (x1 >= maxX && x2 >= maxX) ||
        (y1 >= maxY && y2 >= maxY))
        return false;
    float m = (y2 - y1) / (x2 - x1);
    float y = m * (minX - x1) + y1;
    if (y > minY && y < maxY) return true;
    y = m * (maxX - x1) + y1;
    if (y > minY && y < maxY) return true;
    float x = (minY - y1) / m + x1;
    if (x > minX && x < maxX) return true;
    x = (maxY - y1) / m + x1;
    if (x > minX && x < maxX) return true;
    return false;
}

bool SkeletonBounds_AabbIntersectsSkeleton(const SkeletonBounds* self, const SkeletonBounds* other)
{
    // The comparisons are strict, so boxes spanning 0 to 10 and 10 to 20 only touch and do not
    // intersect.
    return self->minX < other->maxX && self->maxX > other->minX && self->minY < other->maxY &&
           self->maxY > other->minY;
}

BoundingBoxAttachment* SkeletonBounds_ContainsPoint(const SkeletonBounds* self, float x, float y)
{
    for (int i = 0; i < self->count; ++i)
        if (Polygon_ContainsPoint(self->polygons[i], x, y)) return self->boundingBoxes[i];
    return nullptr;
}

BoundingBoxAttachment* SkeletonBounds_IntersectsSegment(const SkeletonBounds* self, float x1, float y1,
                                                        float x2, float y2)
{
    for (int i = 0; i < self->count; ++i)
        if (Polygon_IntersectsSegment(self->polygons[i], x1, y1, x2, y2)) return self->boundingBoxes[i];
    return nullptr;
}

Polygon* SkeletonBounds_GetPolygon(const SkeletonBounds* self, const BoundingBoxAttachment* boundingBox)
{
    // Matches by pointer, so a box shown by two slots gives the first one's polygon. The result
    // stays owned by the bounds, and a later update may overwrite or free it.
    for (int i = 0; i < self->count; ++i)
        if (self->boundingBoxes[i] == boundingBox) return self->polygons[i];
    return nullptr;
}
