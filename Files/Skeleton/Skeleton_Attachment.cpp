/*
 * Builds the things a slot can show, binds them to atlas regions and turns their local geometry
 * into world-space vertices. A loader request goes through a function pointer to
 * AtlasNewAttachment, which looks up the region, creates the matching kind and copies the region's
 * data into it. Quads then need their offsets computed, and meshes their texture coordinates, once
 * the remaining fields are filled in. The world-vertex functions read the bones' current world
 * values, so those must be up to date first. Each kind stores its own dispose function in the
 * shared head, so it can be freed without the caller knowing its type.
 */
#include "Skeleton/Skeleton_Attachment.h"
#include "Skeleton/Skeleton_Atlas.h"
#include "Skeleton/Skeleton_Runtime.h"
#include "Skeleton/Skeleton_Pose.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace
{
constexpr double kPi = 3.141592653589793;

// T must have the Attachment head as its first member, named super, because the dispose functions
// cast the head's address back to T. Only the head is filled in here; defaults such as scale and
// colour are left to the callers.
template <typename T> T* NewAttachment(const char* name, int type, void (*dispose)(Attachment*))
{
    T* self = Runtime_New<T>();
    if (self == nullptr) return nullptr;
    self->super.name = Runtime_CopyString(name);
    self->super.type = type;
    self->super.dispose = dispose;
    return self;
}

void DisposeRegion(Attachment* base)
{
    // The cast works because super is the first member, so both pointers hold the same address.
    // The struct goes last, since base lies inside it. rendererObject points at a region that
    // belongs to the atlas, so it is left alone.
    RegionAttachment* self = reinterpret_cast<RegionAttachment*>(base);
    Runtime_Free(self->path);
    Runtime_Free(base->name);
    Runtime_Free(self);
}

void DisposeMesh(Attachment* base)
{
    MeshAttachment* self = reinterpret_cast<MeshAttachment*>(base);
    Runtime_Free(self->path);
    Runtime_Free(self->vertices);
    Runtime_Free(self->regionUVs);
    Runtime_Free(self->uvs);
    Runtime_Free(self->triangles);
    Runtime_Free(self->edges);
    Runtime_Free(base->name);
    Runtime_Free(self);
}

// A skinned mesh owns bones and weights in place of a plain vertices array. An owned array added
// to the struct needs its own line here, or it leaks.
void DisposeSkinnedMesh(Attachment* base)
{
    SkinnedMeshAttachment* self = reinterpret_cast<SkinnedMeshAttachment*>(base);
    Runtime_Free(self->path);
    Runtime_Free(self->bones);
    Runtime_Free(self->weights);
    Runtime_Free(self->regionUVs);
    Runtime_Free(self->uvs);
    Runtime_Free(self->triangles);
    Runtime_Free(self->edges);
    Runtime_Free(base->name);
    Runtime_Free(self);
}

void DisposeBoundingBox(Attachment* base)
{
    BoundingBoxAttachment* self = reinterpret_cast<BoundingBoxAttachment*>(base);
    Runtime_Free(self->vertices);
    Runtime_Free(base->name);
    Runtime_Free(self);
}

// Region texture coordinates relative to the region, made absolute.
float* RegionToTexture(const float* regionUVs, int count, float u, float v, float u2, float v2, int rotate)
{
    // count is in floats, not vertices, and the caller owns the new array.
    float* uvs = Runtime_NewArray<float>(count);
    if (uvs == nullptr) return nullptr;
    const float width = u2 - u, height = v2 - v;
    for (int i = 0; i + 1 < count; i += 2)
    {
        // A rotated region lies on its side in the page, so the relative y runs along u and the
        // relative x runs backwards along v. With u 0.25 to 0.75 and v 0 to 0.5, the relative
        // point (0.5, 1) gives (0.5, 0.5) unrotated and (0.75, 0.25) rotated.
        if (rotate)
        {
            uvs[i] = u + regionUVs[i + 1] * width;
            uvs[i + 1] = v + height - regionUVs[i] * height;
        }
        else
        {
            uvs[i] = u + regionUVs[i] * width;
            uvs[i + 1] = v + regionUVs[i + 1] * height;
        }
    }
    return uvs;
}

// Each (x, y) pair in the bone's space to world space, plus the skeleton position.
void ToWorld(const float* local, int count, float x, float y, const Bone* bone, float* out)
{
    // The translation is the same for each point, so it is summed once outside the loop.
    const float X = x + bone->worldX, Y = y + bone->worldY;
    for (int i = 0; i + 1 < count; i += 2)
    {
        // Both inputs are read before either output is written, so out may be the same array as
        // local. With a=0, b=-1, c=1, d=0 and a total translation of (10, 0), the point (2, 3)
        // becomes (7, 2).
        const float vx = local[i], vy = local[i + 1];
        out[i] = vx * bone->a + vy * bone->b + X;
        out[i + 1] = vx * bone->c + vy * bone->d + Y;
    }
}

template <typename T> void CopyRegionInto(T* self, const AtlasRegion* region)
{
    // The region is borrowed, not copied, so the atlas must outlive any use of this pointer. The
    // cast only drops const to fit the void* field.
    self->rendererObject = const_cast<AtlasRegion*>(region);
    self->regionOffsetX = region->offsetX;
    self->regionOffsetY = region->offsetY;
    self->regionWidth = region->width;
    self->regionHeight = region->height;
    self->regionOriginalWidth = region->originalWidth;
    self->regionOriginalHeight = region->originalHeight;
}

// Stores just the region's corners. A mesh has no vertex coordinates of its own at this point, so
// the absolute ones wait for the UpdateUVs call.
template <typename T> void CopyRegionUVs(T* self, const AtlasRegion* region)
{
    self->regionU = region->u;
    self->regionV = region->v;
    self->regionU2 = region->u2;
    self->regionV2 = region->v2;
    self->regionRotate = region->rotate;
}

Attachment* AtlasNewAttachment(AttachmentLoader* base, Skin*, int type, const char* name, const char* path)
{
    AtlasAttachmentLoader* self = reinterpret_cast<AtlasAttachmentLoader*>(base);
    const AtlasRegion* region = nullptr;
    // Bounding boxes have no texture, so they skip the lookup and need no path. The lookup uses
    // path rather than name, which lets attachments with different names share one region.
    if (type == ATTACHMENT_REGION || type == ATTACHMENT_MESH || type == ATTACHMENT_SKINNED_MESH)
    {
        region = Atlas_FindRegion(self->atlas, path);
        if (region == nullptr)
        {
            AttachmentLoader_SetError(base, "Region not found: ", path);
            return nullptr;
        }
    }
    switch (type)
    {
        case ATTACHMENT_REGION:
        {
            RegionAttachment* attachment = RegionAttachment_Create(name);
            if (attachment == nullptr) return nullptr;
            CopyRegionInto(attachment, region);
            // A quad's texture coordinates depend on nothing but the region, so they can be final
            // here, unlike those of a mesh.
            RegionAttachment_SetUVs(attachment, region->u, region->v, region->u2, region->v2, region->rotate);
            return &attachment->super;
        }
        case ATTACHMENT_MESH:
        {
            MeshAttachment* attachment = MeshAttachment_Create(name);
            if (attachment == nullptr) return nullptr;
            CopyRegionInto(attachment, region);
            CopyRegionUVs(attachment, region);
            return &attachment->super;
        }
        case ATTACHMENT_SKINNED_MESH:
        {
            SkinnedMeshAttachment* attachment = SkinnedMeshAttachment_Create(name);
            if (attachment == nullptr) return nullptr;
            CopyRegionInto(attachment, region);
            CopyRegionUVs(attachment, region);
            return &attachment->super;
        }
        case ATTACHMENT_BOUNDING_BOX:
        {
            BoundingBoxAttachment* attachment = BoundingBoxAttachment_Create(name);
            return attachment ? &attachment->super : nullptr;
        }
        default:
            AttachmentLoader_SetKindError(base, type);
            return nullptr;
    }
}

void AtlasLoaderDispose(AttachmentLoader* base)
{
    // The error texts hang from the loader and must go before it. The atlas is not freed, because
    // the loader only borrows it.
    AttachmentLoader_DisposeErrors(base);
    Runtime_Free(base);
}
} // namespace

void Attachment_Dispose(Attachment* self)
{
    if (self != nullptr) self->dispose(self);
}

RegionAttachment* RegionAttachment_Create(const char* name)
{
    RegionAttachment* self = NewAttachment<RegionAttachment>(name, ATTACHMENT_REGION, DisposeRegion);
    if (self == nullptr) return nullptr;
    self->scaleX = self->scaleY = 1;
    self->r = self->g = self->b = self->a = 1;
    return self;
}

// Must run again after a change to position, scale, rotation, size or region data, because the
// world-vertex function reads nothing but the stored offsets.
void RegionAttachment_UpdateOffset(RegionAttachment* self)
{
    // The original size is the image before its borders were trimmed, and it must not be zero.
    // Take width 200, original width 100, packed width 80, offset 10 and scale 1: the factor is 2,
    // so localX is -100 + 20 = -80 and localX2 is -80 + 160 = 80. The quad covers just the trimmed
    // part, in its right place.
    const float regionScaleX = self->width / (float)self->regionOriginalWidth * self->scaleX;
    const float regionScaleY = self->height / (float)self->regionOriginalHeight * self->scaleY;
    const float localX = -self->width / 2 * self->scaleX + (float)self->regionOffsetX * regionScaleX;
    const float localY = -self->height / 2 * self->scaleY + (float)self->regionOffsetY * regionScaleY;
    const float localX2 = localX + (float)self->regionWidth * regionScaleX;
    const float localY2 = localY + (float)self->regionHeight * regionScaleY;
    // rotation is in degrees. At 90 the unrotated corner (-80, -50) turns to (50, -80) before x
    // and y are added.
    const float radians = (float)(self->rotation * kPi / 180);
    const float cosine = std::cos(radians), sine = std::sin(radians);
    float* o = self->offset;
    o[REGION_X1] = localX * cosine - localY * sine + self->x;
    o[REGION_Y1] = localY * cosine + localX * sine + self->y;
    o[REGION_X2] = localX * cosine - localY2 * sine + self->x;
    o[REGION_Y2] = localY2 * cosine + localX * sine + self->y;
    o[REGION_X3] = localX2 * cosine - localY2 * sine + self->x;
    o[REGION_Y3] = localY2 * cosine + localX2 * sine + self->y;
    o[REGION_X4] = localX2 * cosine - localY * sine + self->x;
    o[REGION_Y4] = localY * cosine + localX2 * sine + self->y;
}

void RegionAttachment_SetUVs(RegionAttachment* self, float u, float v, float u2, float v2, int rotate)
{
    float* uv = self->uvs;
    // The corner order must match UpdateOffset: corner 1 is (localX, localY), then localY2, then
    // localX2, then back to localY. Going from corner 1 to corner 2 changes v in an upright region
    // but u in a rotated one.
    if (rotate)
    {
        uv[REGION_X1] = u2, uv[REGION_Y1] = v2;
        uv[REGION_X2] = u, uv[REGION_Y2] = v2;
        uv[REGION_X3] = u, uv[REGION_Y3] = v;
        uv[REGION_X4] = u2, uv[REGION_Y4] = v;
    }
    else
    {
        uv[REGION_X1] = u, uv[REGION_Y1] = v2;
        uv[REGION_X2] = u, uv[REGION_Y2] = v;
        uv[REGION_X3] = u2, uv[REGION_Y3] = v;
        uv[REGION_X4] = u2, uv[REGION_Y4] = v2;
    }
}

void RegionAttachment_ComputeWorldVertices(const RegionAttachment* self, float x, float y, const Bone* bone,
                                           float* vertices)
{
    ToWorld(self->offset, 8, x, y, bone, vertices);
}

MeshAttachment* MeshAttachment_Create(const char* name)
{
    MeshAttachment* self = NewAttachment<MeshAttachment>(name, ATTACHMENT_MESH, DisposeMesh);
    if (self == nullptr) return nullptr;
    self->r = self->g = self->b = self->a = 1;
    return self;
}

void MeshAttachment_UpdateUVs(MeshAttachment* self)
{
    // The old array is replaced, so this can be called again after a region change. regionUVs,
    // verticesCount and the region corners must be set first.
    Runtime_Free(self->uvs);
    self->uvs = RegionToTexture(self->regionUVs, self->verticesCount, self->regionU, self->regionV,
                                self->regionU2, self->regionV2, self->regionRotate);
}

void MeshAttachment_ComputeWorldVertices(const MeshAttachment* self, float x, float y, const Slot* slot,
                                         float* worldVertices)
{
    const float* vertices = self->vertices;
    // Deformed vertices replace the mesh's own here, whereas for a skinned mesh they are added.
    // The count check keeps a deformation of another length from being read past its end.
    if (slot->attachmentVerticesCount == self->verticesCount) vertices = slot->attachmentVertices;
    ToWorld(vertices, self->verticesCount, x, y, slot->bone, worldVertices);
}

SkinnedMeshAttachment* SkinnedMeshAttachment_Create(const char* name)
{
    SkinnedMeshAttachment* self =
        NewAttachment<SkinnedMeshAttachment>(name, ATTACHMENT_SKINNED_MESH, DisposeSkinnedMesh);
    if (self == nullptr) return nullptr;
    self->r = self->g = self->b = self->a = 1;
    return self;
}

void SkinnedMeshAttachment_UpdateUVs(SkinnedMeshAttachment* self)
{
    Runtime_Free(self->uvs);
    self->uvs = RegionToTexture(self->regionUVs, self->uvsCount, self->regionU, self->regionV, self->regionU2,
                                self->regionV2, self->regionRotate);
}

void SkinnedMeshAttachment_ComputeWorldVertices(const SkinnedMeshAttachment* self, float x, float y,
                                                const Slot* slot, float* worldVertices)
{
    Bone* const* skeletonBones = slot->skeleton->bones;
    const int bonesCount = slot->skeleton->bonesCount;
    // Deformed offsets apply only when they were made for this mesh's influences.
    const float* ffd = nullptr;
    // Each influence takes three floats in weights but two in the deformation. Six weight floats
    // mean two influences, so four deformation floats are expected.
    if (slot->attachmentVerticesCount != 0 && slot->attachmentVerticesCount == self->weightsCount / 3 * 2)
        ffd = slot->attachmentVertices;
    int w = 0, v = 0, b = 0, f = 0;
    // w indexes the output, v the bones array, b the weights and f the deformation. The bound on w
    // keeps writes within uvsCount floats.
    while (v < self->bonesCount && w + 1 < self->uvsCount)
    {
        float wx = 0, wy = 0;
        // nn is the end of this vertex's bone indices. With v at 0 and a count of 2, nn is 3 and
        // the indices sit at 1 and 2.
        const int nn = v + 1 + self->bones[v];
        v++;
        for (; v < nn && v < self->bonesCount && b + 2 < self->weightsCount; v++, b += 3, f += 2)
        {
            const int index = self->bones[v];
            // continue still runs the loop's step, so the weights and deformation stay in line
            // with the bone indices when one is skipped.
            if (index < 0 || index >= bonesCount) continue;
            const Bone* bone = skeletonBones[index];
            float vx = self->weights[b], vy = self->weights[b + 1];
            const float weight = self->weights[b + 2];
            if (ffd != nullptr) vx += ffd[f], vy += ffd[f + 1];
            // Each influence holds the vertex in that bone's own space. World x values of 10 and
            // 20 with weights 0.75 and 0.25 blend to 12.5. The bone's translation is weighted too,
            // so weights that do not sum to 1 pull the vertex off its place.
            wx += (vx * bone->a + vy * bone->b + bone->worldX) * weight;
            wy += (vx * bone->c + vy * bone->d + bone->worldY) * weight;
        }
        // The skeleton position is added once, after blending, so the weights do not scale it.
        worldVertices[w] = wx + x;
        worldVertices[w + 1] = wy + y;
        w += 2;
    }
}

BoundingBoxAttachment* BoundingBoxAttachment_Create(const char* name)
{
    return NewAttachment<BoundingBoxAttachment>(name, ATTACHMENT_BOUNDING_BOX, DisposeBoundingBox);
}

void BoundingBoxAttachment_ComputeWorldVertices(const BoundingBoxAttachment* self, float x, float y,
                                                const Bone* bone, float* worldVertices)
{
    ToWorld(self->vertices, self->verticesCount, x, y, bone, worldVertices);
}

Attachment* AttachmentLoader_NewAttachment(AttachmentLoader* self, Skin* skin, int type, const char* name,
                                           const char* path)
{
    // Clearing first means that any error text found after the call belongs to this request and
    // not to an earlier one.
    AttachmentLoader_DisposeErrors(self);
    return self->newAttachment(self, skin, type, name, path);
}

void AttachmentLoader_SetError(AttachmentLoader* self, const char* error1, const char* error2)
{
    // The old texts are freed before the new ones are copied, so neither argument may point at the
    // loader's current error texts.
    AttachmentLoader_DisposeErrors(self);
    self->error1 = Runtime_CopyString(error1);
    self->error2 = Runtime_CopyString(error2);
}

void AttachmentLoader_SetKindError(AttachmentLoader* self, int type)
{
    // Sixteen characters hold any 32-bit int: -2147483648 takes 11 plus the terminator. The buffer
    // is local, which works because SetError stores a copy.
    char number[16];
    std::snprintf(number, sizeof number, "%d", type);
    AttachmentLoader_SetError(self, "Unknown attachment type: ", number);
}

void AttachmentLoader_DisposeErrors(AttachmentLoader* self)
{
    Runtime_Free(self->error1);
    Runtime_Free(self->error2);
    // Resetting both pointers stops a later call from freeing the same texts twice.
    self->error1 = self->error2 = nullptr;
}

void AttachmentLoader_Dispose(AttachmentLoader* self)
{
    if (self != nullptr) self->dispose(self);
}

AtlasAttachmentLoader* AtlasAttachmentLoader_Create(Atlas* atlas)
{
    AtlasAttachmentLoader* self = Runtime_New<AtlasAttachmentLoader>();
    if (self == nullptr) return nullptr;
    self->super.newAttachment = AtlasNewAttachment;
    self->super.dispose = AtlasLoaderDispose;
    self->atlas = atlas;
    return self;
}
