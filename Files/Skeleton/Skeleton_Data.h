// The setup data of one skeleton file, shared by every skeleton posed from it.
#pragma once

struct Attachment;
struct Animation;

struct BoneData
{
    char* name;
    BoneData* parent; // none for the root
    float length;
    float x, y;
    float rotation; // degrees
    float scaleX, scaleY;
    int inheritScale, inheritRotation;
};

BoneData* BoneData_Create(const char* name, BoneData* parent);
void BoneData_Dispose(BoneData* self);

struct SlotData
{
    char* name;
    BoneData* boneData;
    char* attachmentName; // setup attachment, or none
    float r, g, b, a;
    int additiveBlending;
};

SlotData* SlotData_Create(const char* name, BoneData* boneData);
void SlotData_Dispose(SlotData* self);
void SlotData_SetAttachmentName(SlotData* self, const char* attachmentName);

struct EventData
{
    char* name;
    int intValue;
    float floatValue;
    char* stringValue;
};

EventData* EventData_Create(const char* name);
void EventData_Dispose(EventData* self);

struct SkinEntry
{
    int slotIndex;
    char* name;
    Attachment* attachment;
    SkinEntry* next;
};

// Attachments by (slot index, name); owns them. Adding prepends, so a lookup
// finds the latest of equal keys.
struct Skin
{
    char* name;
    SkinEntry* entries;
};

struct Skeleton;

Skin* Skin_Create(const char* name);
void Skin_Dispose(Skin* self);
void Skin_AddAttachment(Skin* self, int slotIndex, const char* name, Attachment* attachment);
Attachment* Skin_GetAttachment(const Skin* self, int slotIndex, const char* name);
// Name of the n-th entry of that slot in list order, or none.
const char* Skin_GetAttachmentName(const Skin* self, int slotIndex, int attachmentIndex);
// For every slot showing an attachment of oldSkin, the same key of this skin.
void Skin_AttachAll(const Skin* self, Skeleton* skeleton, const Skin* oldSkin);

struct SkeletonData
{
    int bonesCount;
    BoneData** bones; // parents before their children
    int slotsCount;
    SlotData** slots; // setup draw order
    int skinsCount;
    Skin** skins;
    Skin* defaultSkin;
    int eventsCount;
    EventData** events;
    int animationsCount;
    Animation** animations;
};

SkeletonData* SkeletonData_Create();
void SkeletonData_Dispose(SkeletonData* self);

BoneData* SkeletonData_FindBone(const SkeletonData* self, const char* name);
int SkeletonData_FindBoneIndex(const SkeletonData* self, const char* name);
SlotData* SkeletonData_FindSlot(const SkeletonData* self, const char* name);
int SkeletonData_FindSlotIndex(const SkeletonData* self, const char* name);
Skin* SkeletonData_FindSkin(const SkeletonData* self, const char* name);
EventData* SkeletonData_FindEvent(const SkeletonData* self, const char* name);
Animation* SkeletonData_FindAnimation(const SkeletonData* self, const char* name);
