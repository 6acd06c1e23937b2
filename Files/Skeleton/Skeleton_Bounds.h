// The world-space polygons of the bounding boxes a posed skeleton shows, with
// the axis-aligned box around them, and hit tests against them.
#pragma once
#include "Skeleton/Skeleton_Attachment.h"
#include "Skeleton/Skeleton_Pose.h"

struct Polygon
{
    float* vertices; // x, y pairs
    int count;       // floats in use
    int capacity;    // floats allocated
};

Polygon* Polygon_Create(int capacity);
void Polygon_Dispose(Polygon* self);
// Even-odd rule; strict on x, so a point on a left edge is outside.
bool Polygon_ContainsPoint(const Polygon* self, float x, float y);
// True when the segment crosses an edge (a segment wholly inside does not).
bool Polygon_IntersectsSegment(const Polygon* self, float x1, float y1, float x2, float y2);

struct SkeletonBounds
{
    int count;
    BoundingBoxAttachment** boundingBoxes;
    Polygon** polygons;
    float minX, minY, maxX, maxY;
    int capacity;
};

SkeletonBounds* SkeletonBounds_Create();
void SkeletonBounds_Dispose(SkeletonBounds* self);
void SkeletonBounds_Update(SkeletonBounds* self, Skeleton* skeleton, bool updateAabb);
bool SkeletonBounds_AabbContainsPoint(const SkeletonBounds* self, float x, float y);
bool SkeletonBounds_AabbIntersectsSegment(const SkeletonBounds* self, float x1, float y1, float x2, float y2);
bool SkeletonBounds_AabbIntersectsSkeleton(const SkeletonBounds* self, const SkeletonBounds* other);
// The first bounding box (in slot order) that holds the point or whose polygon
// the segment crosses; none.
BoundingBoxAttachment* SkeletonBounds_ContainsPoint(const SkeletonBounds* self, float x, float y);
BoundingBoxAttachment* SkeletonBounds_IntersectsSegment(const SkeletonBounds* self, float x1, float y1,
                                                        float x2, float y2);
Polygon* SkeletonBounds_GetPolygon(const SkeletonBounds* self, const BoundingBoxAttachment* boundingBox);
