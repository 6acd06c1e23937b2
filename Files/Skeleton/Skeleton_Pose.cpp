/*
 * Builds a posed skeleton over shared setup data and turns its local bone values into world
 * transforms. Creation makes one bone and one slot for each entry in the data, in the same order,
 * so an index means the same thing in both. Callers then change local values or attachments, and
 * Skeleton_UpdateWorldTransform works out the matrices from them; until that runs, the world
 * fields are out of date. Attachments are found by slot index and name, in the current skin first
 * and then in the default skin. The skeleton's clock serves as the time base for the slots'
 * attachment times.
 */
#include "Skeleton/Skeleton_Pose.h"
#include "Skeleton/Skeleton_Runtime.h"

#include <cmath>
#include <cstring>

namespace
{
// Shared by every skeleton in the process; a change shows in a bone only at its next world update.
int g_yDown = 0;

constexpr double kPi = 3.141592653589793;

// A null name matches nothing, not even another null, so unnamed entries are never found by the
// searches below.
bool Same(const char* a, const char* b)
{
    return a != nullptr && b != nullptr && std::strcmp(a, b) == 0;
}
} // namespace

void Bone_SetYDown(int yDown)
{
    g_yDown = yDown;
}

int Bone_GetYDown()
{
    return g_yDown;
}

// The data is read at once for the setup pose, so it must not be null. A null parent makes the
// bone a root.
Bone* Bone_Create(BoneData* data, Bone* parent)
{
    Bone* self = Runtime_New<Bone>();
    if (self == nullptr) return nullptr;
    self->data = data;
    self->parent = parent;
    Bone_SetToSetupPose(self);
    return self;
}

void Bone_Dispose(Bone* self)
{
    Runtime_Free(self);
}

// Resets local values only; the world matrix keeps its old contents until the next update.
void Bone_SetToSetupPose(Bone* self)
{
    self->x = self->data->x;
    self->y = self->data->y;
    self->rotation = self->data->rotation;
    self->scaleX = self->data->scaleX;
    self->scaleY = self->data->scaleY;
}

// Reads the parent's finished matrix, so the parent must be updated first in the same pass.
void Bone_UpdateWorldTransform(Bone* self, int flipX, int flipY)
{
    // The two flips cancel out: with flipY and y-down both set, the rows are not negated.
    const bool flipRows = (flipY != 0) != (g_yDown != 0);
    const Bone* parent = self->parent;
    if (parent != nullptr)
    {
        // The parent's matrix already contains the flips, so a child's position must not be
        // flipped again; only a root negates its own.
        self->worldX = self->x * parent->a + self->y * parent->b + parent->worldX;
        self->worldY = self->x * parent->c + self->y * parent->d + parent->worldY;
        if (self->data->inheritScale)
        {
            self->worldScaleX = parent->worldScaleX * self->scaleX;
            self->worldScaleY = parent->worldScaleY * self->scaleY;
        }
        else
        {
            self->worldScaleX = self->scaleX;
            self->worldScaleY = self->scaleY;
        }
        // Rotations add up in degrees without regard to flips, which are applied to the matrix
        // alone.
        self->worldRotation =
            self->data->inheritRotation ? parent->worldRotation + self->rotation : self->rotation;
    }
    else
    {
        self->worldX = flipX ? -self->x : self->x;
        self->worldY = flipRows ? -self->y : self->y;
        self->worldScaleX = self->scaleX;
        self->worldScaleY = self->scaleY;
        self->worldRotation = self->rotation;
    }
    const float radians = (float)(self->worldRotation * kPi / 180);
    const float cosine = std::cos(radians);
    const float sine = std::sin(radians);
    // Columns a, c and b, d are the bone's scaled x and y axes. With rotation 90, scaleX 2 and
    // scaleY 1, this gives about a = 0, c = 2, b = -1, d = 0.
    self->a = cosine * self->worldScaleX;
    self->c = sine * self->worldScaleX;
    self->b = -sine * self->worldScaleY;
    self->d = cosine * self->worldScaleY;
    // Negating a whole row mirrors that world axis; in the example above, flipX turns b into 1 and
    // leaves c at 2.
    if (flipX)
    {
        self->a = -self->a;
        self->b = -self->b;
    }
    if (flipRows)
    {
        self->c = -self->c;
        self->d = -self->d;
    }
}

Slot* Slot_Create(SlotData* data, Skeleton* skeleton, Bone* bone)
{
    Slot* self = Runtime_New<Slot>();
    if (self == nullptr) return nullptr;
    self->data = data;
    self->skeleton = skeleton;
    self->bone = bone;
    return self;
}

// Frees the slot's own vertex buffer but not the attachment, which is borrowed.
void Slot_Dispose(Slot* self)
{
    if (self == nullptr) return;
    Runtime_Free(self->attachmentVertices);
    Runtime_Free(self);
}

// Restarts the attachment time even when the same attachment is set again. Only the vertex count
// is cleared, so the buffer stays for reuse.
void Slot_SetAttachment(Slot* self, Attachment* attachment)
{
    // Deformed vertices belong to the attachment they were made for.
    if (attachment != self->attachment) self->attachmentVerticesCount = 0;
    self->attachment = attachment;
    self->attachmentTime = self->skeleton->time;
}

// Stores a start time rather than an age: at skeleton time 10, setting 3 stores 7, and at time 12
// the getter returns 5.
void Slot_SetAttachmentTime(Slot* self, float time)
{
    self->attachmentTime = self->skeleton->time - time;
}

float Slot_GetAttachmentTime(const Slot* self)
{
    return self->skeleton->time - self->attachmentTime;
}

// Finds the slot's index by comparing data pointers, then looks its setup attachment up through
// the skins. A name found in no skin clears the slot.
void Slot_SetToSetupPose(Slot* self)
{
    self->r = self->data->r;
    self->g = self->data->g;
    self->b = self->data->b;
    self->a = self->data->a;
    if (self->data->attachmentName == nullptr)
    {
        Slot_SetAttachment(self, nullptr);
        return;
    }
    const SkeletonData* data = self->skeleton->data;
    int index = -1;
    for (int i = 0; i < data->slotsCount; i++)
        if (data->slots[i] == self->data)
        {
            index = i;
            break;
        }
    Slot_SetAttachment(self,
                       Skeleton_GetAttachmentForSlotIndex(self->skeleton, index, self->data->attachmentName));
}

Skeleton* Skeleton_Create(SkeletonData* data)
{
    Skeleton* self = Runtime_New<Skeleton>();
    if (self == nullptr) return nullptr;
    self->data = data;
    self->r = self->g = self->b = self->a = 1;
    self->bones = Runtime_NewArray<Bone*>(data->bonesCount);
    self->slots = Runtime_NewArray<Slot*>(data->slotsCount);
    self->drawOrder = Runtime_NewArray<Slot*>(data->slotsCount);
    // A null array counts as a failure only when its count is above zero.
    if ((data->bonesCount > 0 && self->bones == nullptr) ||
        (data->slotsCount > 0 && !(self->slots && self->drawOrder)))
    {
        Skeleton_Dispose(self);
        return nullptr;
    }
    for (int i = 0; i < data->bonesCount; i++)
    {
        BoneData* boneData = data->bones[i];
        Bone* parent = nullptr;
        // Only earlier bones are searched, so the data must list parents before children; a bone
        // whose parent is not among them becomes a root.
        for (int j = 0; j < i; j++)
            if (data->bones[j] == boneData->parent)
            {
                parent = self->bones[j];
                break;
            }
        self->bones[i] = Bone_Create(boneData, parent);
        if (self->bones[i] == nullptr)
        {
            Skeleton_Dispose(self);
            return nullptr;
        }
        // The count grows only after a bone exists, so disposal after a failure visits just the
        // finished ones.
        self->bonesCount = i + 1;
    }
    self->root = self->bonesCount > 0 ? self->bones[0] : nullptr;
    for (int i = 0; i < data->slotsCount; i++)
    {
        SlotData* slotData = data->slots[i];
        Bone* bone = nullptr;
        for (int j = 0; j < self->bonesCount; j++)
            if (data->bones[j] == slotData->boneData)
            {
                bone = self->bones[j];
                break;
            }
        self->slots[i] = Slot_Create(slotData, self, bone);
        if (self->slots[i] == nullptr)
        {
            Skeleton_Dispose(self);
            return nullptr;
        }
        self->slotsCount = i + 1;
        // Needs the slot's skeleton and that skeleton's data, both set by now.
        Slot_SetToSetupPose(self->slots[i]);
        self->drawOrder[i] = self->slots[i];
    }
    return self;
}

// Leaves the setup data and the skin alone, as neither is owned here.
void Skeleton_Dispose(Skeleton* self)
{
    if (self == nullptr) return;
    for (int i = 0; i < self->bonesCount; i++)
        Bone_Dispose(self->bones[i]);
    Runtime_Free(self->bones);
    for (int i = 0; i < self->slotsCount; i++)
        Slot_Dispose(self->slots[i]);
    Runtime_Free(self->slots);
    Runtime_Free(self->drawOrder);
    Runtime_Free(self);
}

// Index order is enough, because creation links a bone only to a parent with a lower index.
void Skeleton_UpdateWorldTransform(const Skeleton* self)
{
    for (int i = 0; i < self->bonesCount; i++)
        Bone_UpdateWorldTransform(self->bones[i], self->flipX, self->flipY);
}

void Skeleton_SetToSetupPose(const Skeleton* self)
{
    Skeleton_SetBonesToSetupPose(self);
    Skeleton_SetSlotsToSetupPose(self);
}

void Skeleton_SetBonesToSetupPose(const Skeleton* self)
{
    for (int i = 0; i < self->bonesCount; i++)
        Bone_SetToSetupPose(self->bones[i]);
}

void Skeleton_SetSlotsToSetupPose(const Skeleton* self)
{
    for (int i = 0; i < self->slotsCount; i++)
    {
        // The slots array never changes order, so it serves as the setup draw order.
        self->drawOrder[i] = self->slots[i];
        Slot_SetToSetupPose(self->slots[i]);
    }
}

Bone* Skeleton_FindBone(const Skeleton* self, const char* boneName)
{
    int i = Skeleton_FindBoneIndex(self, boneName);
    return i < 0 ? nullptr : self->bones[i];
}

int Skeleton_FindBoneIndex(const Skeleton* self, const char* boneName)
{
    for (int i = 0; i < self->bonesCount; i++)
        if (Same(self->bones[i]->data->name, boneName)) return i;
    return -1;
}

Slot* Skeleton_FindSlot(const Skeleton* self, const char* slotName)
{
    int i = Skeleton_FindSlotIndex(self, slotName);
    return i < 0 ? nullptr : self->slots[i];
}

int Skeleton_FindSlotIndex(const Skeleton* self, const char* slotName)
{
    for (int i = 0; i < self->slotsCount; i++)
        if (Same(self->slots[i]->data->name, slotName)) return i;
    return -1;
}

// With no earlier skin, slots take their setup attachments from the new one, and a slot whose name
// it lacks keeps what it shows. Passing null removes the skin but leaves the shown attachments in
// place.
void Skeleton_SetSkin(Skeleton* self, Skin* skin)
{
    if (skin != nullptr)
    {
        if (self->skin != nullptr)
            Skin_AttachAll(skin, self, self->skin);
        else
            for (int i = 0; i < self->slotsCount; i++)
            {
                const char* name = self->slots[i]->data->attachmentName;
                if (name == nullptr) continue;
                Attachment* attachment = Skin_GetAttachment(skin, i, name);
                if (attachment != nullptr) Slot_SetAttachment(self->slots[i], attachment);
            }
    }
    // Assigned last, since the branch above depends on the old skin.
    self->skin = skin;
}

int Skeleton_SetSkinByName(Skeleton* self, const char* skinName)
{
    if (skinName == nullptr)
    {
        Skeleton_SetSkin(self, nullptr);
        return 1;
    }
    Skin* skin = SkeletonData_FindSkin(self->data, skinName);
    if (skin == nullptr) return 0;
    Skeleton_SetSkin(self, skin);
    return 1;
}

Attachment* Skeleton_GetAttachmentForSlotName(const Skeleton* self, const char* slotName,
                                              const char* attachmentName)
{
    return Skeleton_GetAttachmentForSlotIndex(self, SkeletonData_FindSlotIndex(self->data, slotName),
                                              attachmentName);
}

Attachment* Skeleton_GetAttachmentForSlotIndex(const Skeleton* self, int slotIndex,
                                               const char* attachmentName)
{
    // An index of -1 stands for a slot that was not found.
    if (slotIndex == -1) return nullptr;
    if (self->skin != nullptr)
    {
        Attachment* attachment = Skin_GetAttachment(self->skin, slotIndex, attachmentName);
        if (attachment != nullptr) return attachment;
    }
    if (self->data->defaultSkin != nullptr)
        return Skin_GetAttachment(self->data->defaultSkin, slotIndex, attachmentName);
    return nullptr;
}

// Only the first slot with the name is considered. A null attachment name clears it, while a
// failed lookup leaves it as it was.
int Skeleton_SetAttachment(Skeleton* self, const char* slotName, const char* attachmentName)
{
    for (int i = 0; i < self->slotsCount; i++)
    {
        Slot* slot = self->slots[i];
        if (!Same(slot->data->name, slotName)) continue;
        if (attachmentName == nullptr)
        {
            Slot_SetAttachment(slot, nullptr);
            return 1;
        }
        Attachment* attachment = Skeleton_GetAttachmentForSlotIndex(self, i, attachmentName);
        if (attachment == nullptr) return 0;
        Slot_SetAttachment(slot, attachment);
        return 1;
    }
    return 0;
}

// Advances the clock only; bones and slots are not touched, though attachment ages grow with it.
void Skeleton_Update(Skeleton* self, float deltaTime)
{
    self->time += deltaTime;
}
