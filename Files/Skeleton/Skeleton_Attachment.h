// What a slot shows: a textured quad, a textured mesh on one bone, a mesh
// weighted to several bones, or an invisible polygon for hit tests; and the
// loaders that make them.
#pragma once

struct Atlas;
struct Bone;
struct Slot;
struct Skin;

enum AttachmentType
{
    ATTACHMENT_REGION = 0,
    ATTACHMENT_BOUNDING_BOX = 1,
    ATTACHMENT_MESH = 2,
    ATTACHMENT_SKINNED_MESH = 3
};

// The head of every attachment kind; dispose frees everything it owns.
struct Attachment
{
    char* name;
    int type;
    void (*dispose)(Attachment* self);
};

void Attachment_Dispose(Attachment* self);

// Corners 1 to 4 of a region, as x, y pairs in its offset and uvs arrays.
enum
{
    REGION_X1 = 0,
    REGION_Y1,
    REGION_X2,
    REGION_Y2,
    REGION_X3,
    REGION_Y3,
    REGION_X4,
    REGION_Y4
};

struct RegionAttachment
{
    Attachment super;
    char* path;
    float x, y, scaleX, scaleY, rotation, width, height;
    float r, g, b, a;
    void* rendererObject; // the AtlasRegion shown
    int regionOffsetX, regionOffsetY;
    int regionWidth, regionHeight;
    int regionOriginalWidth, regionOriginalHeight;
    float offset[8]; // corners in bone space
    float uvs[8];
};

RegionAttachment* RegionAttachment_Create(const char* name);
void RegionAttachment_UpdateOffset(RegionAttachment* self);
void RegionAttachment_SetUVs(RegionAttachment* self, float u, float v, float u2, float v2, int rotate);
// The four corners in world space, given the skeleton position.
void RegionAttachment_ComputeWorldVertices(const RegionAttachment* self, float x, float y, const Bone* bone,
                                           float* vertices);

struct MeshAttachment
{
    Attachment super;
    char* path;
    int verticesCount; // floats, two per vertex
    float* vertices;
    int hullLength;
    float* regionUVs; // verticesCount floats
    float* uvs;       // verticesCount floats
    int trianglesCount;
    int* triangles;
    float r, g, b, a;
    void* rendererObject;
    int regionOffsetX, regionOffsetY;
    int regionWidth, regionHeight;
    int regionOriginalWidth, regionOriginalHeight;
    float regionU, regionV, regionU2, regionV2;
    int regionRotate;
    int edgesCount;
    int* edges;
    float width, height;
};

MeshAttachment* MeshAttachment_Create(const char* name);
void MeshAttachment_UpdateUVs(MeshAttachment* self);
// verticesCount floats: the slot's deformed vertices when it holds exactly as
// many, else the mesh's own.
void MeshAttachment_ComputeWorldVertices(const MeshAttachment* self, float x, float y, const Slot* slot,
                                         float* worldVertices);

struct SkinnedMeshAttachment
{
    Attachment super;
    char* path;
    int bonesCount;
    int* bones; // per vertex: n, then n bone indices
    int weightsCount;
    float* weights; // per influence: x, y, weight
    int trianglesCount;
    int* triangles;
    int uvsCount; // floats, two per vertex
    float* regionUVs;
    float* uvs;
    int hullLength;
    float r, g, b, a;
    void* rendererObject;
    int regionOffsetX, regionOffsetY;
    int regionWidth, regionHeight;
    int regionOriginalWidth, regionOriginalHeight;
    float regionU, regionV, regionU2, regionV2;
    int regionRotate;
    int edgesCount;
    int* edges;
    float width, height;
};

SkinnedMeshAttachment* SkinnedMeshAttachment_Create(const char* name);
void SkinnedMeshAttachment_UpdateUVs(SkinnedMeshAttachment* self);
// Two floats per vertex (uvsCount in all). The slot's deformed vertices, one
// pair per influence, are added when it holds exactly weightsCount / 3 * 2.
void SkinnedMeshAttachment_ComputeWorldVertices(const SkinnedMeshAttachment* self, float x, float y,
                                                const Slot* slot, float* worldVertices);

struct BoundingBoxAttachment
{
    Attachment super;
    int verticesCount;
    float* vertices;
};

BoundingBoxAttachment* BoundingBoxAttachment_Create(const char* name);
void BoundingBoxAttachment_ComputeWorldVertices(const BoundingBoxAttachment* self, float x, float y,
                                                const Bone* bone, float* worldVertices);

// Makes attachments for the skeleton reader. Its error texts say why it made
// none; a loader that makes none without an error text skips the attachment.
struct AttachmentLoader
{
    char* error1;
    char* error2;
    Attachment* (*newAttachment)(AttachmentLoader* self, Skin* skin, int type, const char* name,
                                 const char* path);
    void (*dispose)(AttachmentLoader* self);
};

Attachment* AttachmentLoader_NewAttachment(AttachmentLoader* self, Skin* skin, int type, const char* name,
                                           const char* path);
void AttachmentLoader_SetError(AttachmentLoader* self, const char* error1, const char* error2);
void AttachmentLoader_SetKindError(AttachmentLoader* self, int type);
// Frees the loader's error texts (for loaders of their own making).
void AttachmentLoader_DisposeErrors(AttachmentLoader* self);
void AttachmentLoader_Dispose(AttachmentLoader* self);

// Binds textured attachments to the regions of an atlas it does not own.
struct AtlasAttachmentLoader
{
    AttachmentLoader super;
    Atlas* atlas;
};

AtlasAttachmentLoader* AtlasAttachmentLoader_Create(Atlas* atlas);
