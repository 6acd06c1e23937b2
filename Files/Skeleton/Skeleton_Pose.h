// A posed skeleton: bones with local and world transforms, and slots showing
// attachments, over shared setup data.
#pragma once
#include "Skeleton/Skeleton_Data.h"

struct Skeleton;

struct Bone
{
    BoneData* data;
    Bone* parent;
    float x, y, rotation, scaleX, scaleY; // local
    // World transform, row by row: world = (a x + b y + worldX, c x + d y + worldY).
    float a, b, worldX;
    float c, d, worldY;
    float worldRotation;
    float worldScaleX, worldScaleY;
};

// The process-wide y-down flag: when set, roots are placed and oriented for a
// screen whose y grows downwards.
void Bone_SetYDown(int yDown);
int Bone_GetYDown();

Bone* Bone_Create(BoneData* data, Bone* parent);
void Bone_Dispose(Bone* self);
void Bone_SetToSetupPose(Bone* self);
void Bone_UpdateWorldTransform(Bone* self, int flipX, int flipY);

struct Slot
{
    SlotData* data;
    Skeleton* skeleton;
    Bone* bone;
    float r, g, b, a;
    Attachment* attachment; // borrowed
    // Deformed vertices written by deform timelines; a count of 0 means none.
    int attachmentVerticesCapacity;
    int attachmentVerticesCount;
    float* attachmentVertices;
    float attachmentTime;
};

Slot* Slot_Create(SlotData* data, Skeleton* skeleton, Bone* bone);
void Slot_Dispose(Slot* self);
void Slot_SetAttachment(Slot* self, Attachment* attachment);
void Slot_SetAttachmentTime(Slot* self, float time);
float Slot_GetAttachmentTime(const Slot* self);
void Slot_SetToSetupPose(Slot* self);

struct Skeleton
{
    SkeletonData* data;
    int bonesCount;
    Bone** bones;
    Bone* root;
    int slotsCount;
    Slot** slots;
    Slot** drawOrder;
    Skin* skin; // borrowed
    float r, g, b, a;
    float time;
    int flipX, flipY;
    float x, y;
};

Skeleton* Skeleton_Create(SkeletonData* data);
void Skeleton_Dispose(Skeleton* self);
void Skeleton_UpdateWorldTransform(const Skeleton* self);
void Skeleton_SetToSetupPose(const Skeleton* self);
void Skeleton_SetBonesToSetupPose(const Skeleton* self);
void Skeleton_SetSlotsToSetupPose(const Skeleton* self);

Bone* Skeleton_FindBone(const Skeleton* self, const char* boneName);
int Skeleton_FindBoneIndex(const Skeleton* self, const char* boneName);
Slot* Skeleton_FindSlot(const Skeleton* self, const char* slotName);
int Skeleton_FindSlotIndex(const Skeleton* self, const char* slotName);

void Skeleton_SetSkin(Skeleton* self, Skin* skin);
// None removes the skin (true); an unknown name changes nothing (false).
int Skeleton_SetSkinByName(Skeleton* self, const char* skinName);

Attachment* Skeleton_GetAttachmentForSlotName(const Skeleton* self, const char* slotName,
                                              const char* attachmentName);
Attachment* Skeleton_GetAttachmentForSlotIndex(const Skeleton* self, int slotIndex,
                                               const char* attachmentName);
// False when no slot has that name or the attachment is found in no skin.
int Skeleton_SetAttachment(Skeleton* self, const char* slotName, const char* attachmentName);

void Skeleton_Update(Skeleton* self, float deltaTime);
