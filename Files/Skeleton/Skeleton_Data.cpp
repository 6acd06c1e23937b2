/*
 * Creates, searches and frees the shared description of a skeleton: bones, slots, skins, events
 * and animations. SkeletonData owns all of these and frees them together, while links between
 * them, such as a bone's parent or a slot's bone, are plain borrowed pointers. A skin is a linked
 * list of attachments keyed by slot index and name, and it owns those attachments. Skin_AttachAll
 * carries a live skeleton from one skin to another by looking up the same keys in the new skin.
 */
#include "Skeleton/Skeleton_Data.h"
#include "Skeleton/Skeleton_Animation.h"
#include "Skeleton/Skeleton_Attachment.h"
#include "Skeleton/Skeleton_Runtime.h"
#include "Skeleton/Skeleton_Pose.h"

#include <cstring>

BoneData* BoneData_Create(const char* name, BoneData* parent)
{
    BoneData* self = Runtime_New<BoneData>();
    if (self == nullptr) return nullptr;
    self->name = Runtime_CopyString(name);
    // The parent is borrowed and is not freed with this bone.
    self->parent = parent;
    // A scale of 1 with both inherit flags on leaves the bone neutral, so a reader needs to set
    // only what differs.
    self->scaleX = self->scaleY = 1;
    self->inheritScale = self->inheritRotation = 1;
    return self;
}

void BoneData_Dispose(BoneData* self)
{
    if (self == nullptr) return;
    Runtime_Free(self->name);
    Runtime_Free(self);
}

SlotData* SlotData_Create(const char* name, BoneData* boneData)
{
    SlotData* self = Runtime_New<SlotData>();
    if (self == nullptr) return nullptr;
    self->name = Runtime_CopyString(name);
    self->boneData = boneData;
    self->r = self->g = self->b = self->a = 1;
    return self;
}

void SlotData_Dispose(SlotData* self)
{
    if (self == nullptr) return;
    Runtime_Free(self->name);
    Runtime_Free(self->attachmentName);
    Runtime_Free(self);
}

void SlotData_SetAttachmentName(SlotData* self, const char* attachmentName)
{
    // The old name is freed before the copy is made, so attachmentName must not be this slot's own
    // current string.
    Runtime_Free(self->attachmentName);
    self->attachmentName = Runtime_CopyString(attachmentName);
}

EventData* EventData_Create(const char* name)
{
    EventData* self = Runtime_New<EventData>();
    if (self == nullptr) return nullptr;
    self->name = Runtime_CopyString(name);
    return self;
}

void EventData_Dispose(EventData* self)
{
    if (self == nullptr) return;
    Runtime_Free(self->name);
    Runtime_Free(self->stringValue);
    Runtime_Free(self);
}

Skin* Skin_Create(const char* name)
{
    Skin* self = Runtime_New<Skin>();
    if (self == nullptr) return nullptr;
    self->name = Runtime_CopyString(name);
    return self;
}

void Skin_Dispose(Skin* self)
{
    if (self == nullptr) return;
    for (SkinEntry* entry = self->entries; entry != nullptr;)
    {
        // next is read before the entry is freed, as the entry cannot be read afterwards.
        SkinEntry* next = entry->next;
        Attachment_Dispose(entry->attachment);
        Runtime_Free(entry->name);
        Runtime_Free(entry);
        entry = next;
    }
    Runtime_Free(self->name);
    Runtime_Free(self);
}

// Takes ownership of the attachment whatever happens: if no entry can be made, it is disposed
// here, so the caller must not use it after a failure.
void Skin_AddAttachment(Skin* self, int slotIndex, const char* name, Attachment* attachment)
{
    SkinEntry* entry = Runtime_New<SkinEntry>();
    if (entry == nullptr)
    {
        Attachment_Dispose(attachment);
        return;
    }
    entry->slotIndex = slotIndex;
    entry->name = Runtime_CopyString(name);
    entry->attachment = attachment;
    // New entries go to the front. A second attachment under the same slot and name therefore
    // hides the earlier one from lookups, though both are freed with the skin.
    entry->next = self->entries;
    self->entries = entry;
}

Attachment* Skin_GetAttachment(const Skin* self, int slotIndex, const char* name)
{
    // Accepting a null skin or name lets callers search without checking first; the answer is then
    // simply none.
    if (self == nullptr || name == nullptr) return nullptr;
    for (const SkinEntry* entry = self->entries; entry != nullptr; entry = entry->next)
        if (entry->slotIndex == slotIndex && entry->name && std::strcmp(entry->name, name) == 0)
            return entry->attachment;
    return nullptr;
}

const char* Skin_GetAttachmentName(const Skin* self, int slotIndex, int attachmentIndex)
{
    int i = 0;
    for (const SkinEntry* entry = self->entries; entry != nullptr; entry = entry->next)
    {
        if (entry->slotIndex != slotIndex) continue;
        // The index counts this slot's entries alone, newest first. After adding "a" and then "b"
        // to slot 0, index 0 gives "b" and index 1 gives "a". The skin still owns the returned
        // text.
        if (i == attachmentIndex) return entry->name;
        i++;
    }
    return nullptr;
}

// self is the new skin. oldSkin must not be null, since its list is read at once; a null self
// finds no replacements and leaves the slots as they are.
void Skin_AttachAll(const Skin* self, Skeleton* skeleton, const Skin* oldSkin)
{
    for (const SkinEntry* entry = oldSkin->entries; entry != nullptr; entry = entry->next)
    {
        // Entries keyed by a slot the skeleton does not have name no slot.
        if (entry->slotIndex < 0 || entry->slotIndex >= skeleton->slotsCount) continue;
        Slot* slot = skeleton->slots[entry->slotIndex];
        // Only a slot still showing the old skin's own attachment is switched, compared by
        // pointer. A slot that is empty or shows something else keeps its state.
        if (slot->attachment != entry->attachment) continue;
        Attachment* attachment = Skin_GetAttachment(self, entry->slotIndex, entry->name);
        // With no counterpart in the new skin, the slot goes on showing the old skin's attachment.
        if (attachment != nullptr) Slot_SetAttachment(slot, attachment);
    }
}

SkeletonData* SkeletonData_Create()
{
    return Runtime_New<SkeletonData>();
}

void SkeletonData_Dispose(SkeletonData* self)
{
    if (self == nullptr) return;
    // The order among the groups does not matter, because slot disposal does not follow its bone
    // pointer. Within each group, the elements must go before the array that holds their pointers.
    for (int i = 0; i < self->bonesCount; i++)
        BoneData_Dispose(self->bones[i]);
    Runtime_Free(self->bones);
    for (int i = 0; i < self->slotsCount; i++)
        SlotData_Dispose(self->slots[i]);
    Runtime_Free(self->slots);
    for (int i = 0; i < self->skinsCount; i++)
        Skin_Dispose(self->skins[i]);
    Runtime_Free(self->skins);
    for (int i = 0; i < self->animationsCount; i++)
        Animation_Dispose(self->animations[i]);
    Runtime_Free(self->animations);
    for (int i = 0; i < self->eventsCount; i++)
        EventData_Dispose(self->events[i]);
    Runtime_Free(self->events);
    Runtime_Free(self);
}

namespace
{
bool Same(const char* a, const char* b)
{
    // A null matches nothing, not even another null, so unnamed items are skipped and a search for
    // null finds none.
    return a != nullptr && b != nullptr && std::strcmp(a, b) == 0;
}
} // namespace

BoneData* SkeletonData_FindBone(const SkeletonData* self, const char* name)
{
    int i = SkeletonData_FindBoneIndex(self, name);
    // The index -1 means not found and must be turned into null before it reaches the array.
    return i < 0 ? nullptr : self->bones[i];
}

int SkeletonData_FindBoneIndex(const SkeletonData* self, const char* name)
{
    // Linear search in array order, so the first of several equal names wins. The returned index
    // is also the position in the bones array.
    for (int i = 0; i < self->bonesCount; i++)
        if (Same(self->bones[i]->name, name)) return i;
    return -1;
}

SlotData* SkeletonData_FindSlot(const SkeletonData* self, const char* name)
{
    int i = SkeletonData_FindSlotIndex(self, name);
    return i < 0 ? nullptr : self->slots[i];
}

int SkeletonData_FindSlotIndex(const SkeletonData* self, const char* name)
{
    // This index is the same kind of number that skin entries store as slotIndex.
    for (int i = 0; i < self->slotsCount; i++)
        if (Same(self->slots[i]->name, name)) return i;
    return -1;
}

Skin* SkeletonData_FindSkin(const SkeletonData* self, const char* name)
{
    for (int i = 0; i < self->skinsCount; i++)
        if (Same(self->skins[i]->name, name)) return self->skins[i];
    return nullptr;
}

EventData* SkeletonData_FindEvent(const SkeletonData* self, const char* name)
{
    for (int i = 0; i < self->eventsCount; i++)
        if (Same(self->events[i]->name, name)) return self->events[i];
    return nullptr;
}

Animation* SkeletonData_FindAnimation(const SkeletonData* self, const char* name)
{
    // The result remains owned by the skeleton data and is freed with it.
    for (int i = 0; i < self->animationsCount; i++)
        if (Same(self->animations[i]->name, name)) return self->animations[i];
    return nullptr;
}
