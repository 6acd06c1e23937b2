// The skeleton functions: animations, mixes, skins, slot attachments, bone
// data and collision outlines of the calling instance's skeleton, and the
// draw_skeleton family that draws a skeleton sprite without an instance.
// Names must be strings: a number is never read as a text.
#include "Animation/Animation_Skeleton.h"
#include "Code/Code_Error.h"
#include "Code/Code_Function.h"
#include "Function/Function_Convert.h"
#include "Function/Function_Services.h"
#include "Object/Object_Sprite.h"
#include "Sprite/Sprite_Main.h"

#include <string>

using namespace fnarg;

namespace
{
// Reports a wrong argument count; true when the count is right.
bool Count(const char* name, int argc, int wanted)
{
    if (argc == wanted) return true;
    Error_ShowRuntime((std::string(name) + ": Illegal argument count").c_str(), false);
    return false;
}

// Returns nothing, so a handler can report and leave in one statement, return TypeError(...). The
// result keeps whatever the handler stored before its checks, which is -1 in the handlers that
// call this.
void TypeError(const char* name)
{
    Error_ShowRuntime((std::string(name) + ": Illegal argument type").c_str(), false);
}

// Stores -1 first, so each early return below leaves it as the answer, and replaces it with 1 once
// the skeleton has been given the animation. A wrong count or type is reported; an instance
// without a skeleton just gets -1. What SetAnimation makes of the name is not looked at, so 1 does
// not prove that the animation exists.
void F_SkeletonAnimationSet(ZK_ARGS)
{
    Value_SetReal(result, -1);
    if (!Count("skeleton_animation_set", argc, 1)) return;
    if (!Arg_IsString(argc, args, 0)) return TypeError("skeleton_animation_set");
    // Yields null when the calling instance has no skeleton, so the test must come before any use
    // of s.
    SkeletonInstance* s = SkeletonInstance::Of(self);
    if (s == nullptr) return;
    s->SetAnimation(Arg_TextIfString(argc, args, 0));
    // The new animation starts from image 0. Without this the instance would keep the image index
    // it had reached in the previous one.
    self->i_imageindex = 0;
    Value_SetReal(result, 1);
}

// As F_SkeletonAnimationSet, but argument 1 gives a track, rounded to a whole number, and the
// instance's image index is left as it is.
void F_SkeletonAnimationSetExt(ZK_ARGS)
{
    Value_SetReal(result, -1);
    if (!Count("skeleton_animation_set_ext", argc, 2)) return;
    if (!Arg_IsString(argc, args, 0) || !Arg_IsNumber(argc, args, 1))
        return TypeError("skeleton_animation_set_ext");
    SkeletonInstance* s = SkeletonInstance::Of(self);
    if (s == nullptr) return;
    s->SetAnimationExt(Arg_TextIfString(argc, args, 0), Arg_Rounded(argc, args, 1));
    Value_SetReal(result, 1);
}

// skeleton_animation_get and skeleton_animation_get_ext: track 0 unless one
// argument names the track.
void F_SkeletonAnimationGet(ZK_ARGS)
{
    SkeletonInstance* s = SkeletonInstance::Of(self);
    // Only a count of exactly one reads an argument. A call without arguments gives track 0 under
    // either name, and an argument of 1 gives track 1.
    const int track = argc == 1 ? Arg_Rounded(argc, args, 0) : 0;
    // The answer is a text in both cases: an instance without a skeleton gives the empty string,
    // not -1.
    Value_SetString(result, s != nullptr ? s->GetAnimationName(track) : "");
}

void F_SkeletonAnimationGetDuration(ZK_ARGS)
{
    // 0 stands as the duration when there is no skeleton. No count or type error is reported here,
    // unlike in the setters.
    Value_SetReal(result, 0);
    SkeletonInstance* s = SkeletonInstance::Of(self);
    if (s != nullptr) Value_SetReal(result, s->GetAnimationDuration(Arg_TextIfString(argc, args, 0)));
}

// Takes two animation names and a number for the mix between them. The names are type-checked and
// passed on in the order given; the number is converted to float.
void F_SkeletonAnimationMix(ZK_ARGS)
{
    Value_SetReal(result, -1);
    if (!Count("skeleton_animation_mix", argc, 3)) return;
    if (!Arg_IsString(argc, args, 0) || !Arg_IsString(argc, args, 1))
        return TypeError("skeleton_animation_mix");
    SkeletonInstance* s = SkeletonInstance::Of(self);
    if (s == nullptr) return;
    s->SetMix(Arg_TextIfString(argc, args, 0), Arg_TextIfString(argc, args, 1), Arg_Float(argc, args, 2));
    Value_SetReal(result, 1);
}

// Same course as F_SkeletonAnimationSet, -1 until the skeleton has been given the skin name, but
// the image index is not touched.
void F_SkeletonSkinSet(ZK_ARGS)
{
    Value_SetReal(result, -1);
    if (!Count("skeleton_skin_set", argc, 1)) return;
    if (!Arg_IsString(argc, args, 0)) return TypeError("skeleton_skin_set");
    SkeletonInstance* s = SkeletonInstance::Of(self);
    if (s == nullptr) return;
    s->SetSkin(Arg_TextIfString(argc, args, 0));
    Value_SetReal(result, 1);
}

// The empty string means that the instance has no skeleton.
void F_SkeletonSkinGet(ZK_ARGS)
{
    SkeletonInstance* s = SkeletonInstance::Of(self);
    Value_SetString(result, s != nullptr ? s->GetSkinName() : "");
}

void F_SkeletonAttachmentSet(ZK_ARGS)
{
    Value_SetReal(result, -1);
    if (!Count("skeleton_attachment_set", argc, 2)) return;
    // Only the slot name has to be a string. Argument 1 may be a text or a number, so its kind is
    // sorted out below instead of being refused.
    if (!Arg_IsString(argc, args, 0)) return TypeError("skeleton_attachment_set");
    SkeletonInstance* s = SkeletonInstance::Of(self);
    if (s == nullptr) return;
    // A number names a sprite, whose name is the attachment's; a sprite that
    // does not exist (or any other kind of value) clears the slot.
    const char* name = Arg_TextIfString(argc, args, 1);
    if (Arg_IsNumber(argc, args, 1))
    {
        // Rounded, so 3.6 names sprite 4. The existence test comes before the name is asked for,
        // and a missing sprite turns into a null name.
        const int sprite = Arg_Rounded(argc, args, 1);
        name = Sprite_Exists(sprite) ? Sprite_GetName(sprite) : nullptr;
    }
    s->SetAttachment(Arg_TextIfString(argc, args, 0), name);
    // Clearing a slot counts as success too: the answer is 1 whether name is a text or null.
    Value_SetReal(result, 1);
}

void F_SkeletonAttachmentGet(ZK_ARGS)
{
    SkeletonInstance* s = SkeletonInstance::Of(self);
    Value_SetString(result, s != nullptr ? s->GetAttachmentName(Arg_TextIfString(argc, args, 0)) : "");
}

// Builds an attachment from one image of a sprite. The arguments are the attachment name, the
// sprite, the image and five numbers handed on as floats in their order.
void F_SkeletonAttachmentCreate(ZK_ARGS)
{
    Value_SetReal(result, -1);
    if (!Count("skeleton_attachment_create", argc, 8)) return;
    SkeletonInstance* s = SkeletonInstance::Of(self);
    if (s == nullptr) return;
    const int sprite = Arg_Rounded(argc, args, 1), image = Arg_Rounded(argc, args, 2);
    const char* name = Arg_TextIfString(argc, args, 0);
    // A missing name, an unknown sprite or a negative image creates nothing, silently, and the
    // answer is still 1. The answer -1 is kept for a wrong count or an instance without a
    // skeleton.
    if (name != nullptr && Sprite_Exists(sprite) && image >= 0)
        s->CreateAttachment(name, Sprite_Get(sprite), image, Arg_Float(argc, args, 3),
                            Arg_Float(argc, args, 4), Arg_Float(argc, args, 5), Arg_Float(argc, args, 6),
                            Arg_Float(argc, args, 7));
    Value_SetReal(result, 1);
}

void F_SkeletonCollisionDrawSet(ZK_ARGS)
{
    Value_SetReal(result, -1);
    if (!Count("skeleton_collision_draw_set", argc, 1)) return;
    if (!Arg_IsNumber(argc, args, 0)) return TypeError("skeleton_collision_draw_set");
    SkeletonInstance* s = SkeletonInstance::Of(self);
    if (s == nullptr) return;
    // Values above one half switch the drawing on: 1 does, while 0.5, 0 and negative numbers
    // switch it off.
    s->SetDrawCollision(Arg_Real(argc, args, 0) > 0.5);
    Value_SetReal(result, 1);
}

using BoneOperation = bool (*)(SkeletonInstance*, const char*, int);

// Shared body of the four bone functions, which differ only in the operation passed in. The answer
// has three values: -1 for a wrong count or an instance without a skeleton, otherwise 1 or 0 as
// the operation returned true or false.
void Bone(const char* name, BoneOperation op, ZK_ARGS)
{
    Value_SetReal(result, -1);
    if (!Count(name, argc, 2)) return;
    SkeletonInstance* s = SkeletonInstance::Of(self);
    if (s == nullptr) return;
    Value_SetReal(result, op(s, Arg_TextIfString(argc, args, 0), Arg_Rounded(argc, args, 1)) ? 1 : 0);
}

void F_SkeletonBoneDataGet(SValue* result, CInstance* self, CInstance* other, int argc, SValue* args)
{
    // The lambda captures nothing, which is what lets it convert to the plain function pointer
    // BoneOperation. With a capture it would not compile.
    Bone("skeleton_bone_data_get", [](SkeletonInstance* s, const char* b, int m) { return s->GetBoneData(b, m); },
         result, self, other, argc, args);
}

void F_SkeletonBoneDataSet(SValue* result, CInstance* self, CInstance* other, int argc, SValue* args)
{
    Bone("skeleton_bone_data_set", [](SkeletonInstance* s, const char* b, int m) { return s->SetBoneData(b, m); },
         result, self, other, argc, args);
}

void F_SkeletonBoneStateGet(SValue* result, CInstance* self, CInstance* other, int argc, SValue* args)
{
    Bone("skeleton_bone_state_get", [](SkeletonInstance* s, const char* b, int m) { return s->GetBoneState(b, m); },
         result, self, other, argc, args);
}

void F_SkeletonBoneStateSet(SValue* result, CInstance* self, CInstance* other, int argc, SValue* args)
{
    Bone("skeleton_bone_state_set", [](SkeletonInstance* s, const char* b, int m) { return s->SetBoneState(b, m); },
         result, self, other, argc, args);
}

// The skeleton of the sprite named by argument 0 (rounded); null, silently,
// for anything but a skeleton sprite.
SkeletonSprite* SkeletonSpriteArg(int argc, const SValue* args)
{
    const int index = Arg_Rounded(argc, args, 0);
    // Tested before Sprite_Get, so the pointer used below belongs to an existing sprite.
    if (!Sprite_Exists(index)) return nullptr;
    CSprite* sprite = Sprite_Get(index);
    // The kind is checked first, then the cast gives null if the pointer is null or holds another
    // type. Callers therefore need one null test for all these cases.
    return sprite->m_kind == 2 ? dynamic_cast<SkeletonSprite*>(sprite->m_pSkeleton) : nullptr;
}

// Draws straight from the sprite's skeleton and needs no calling instance. The result stays -1
// even after drawing, so a script cannot tell from it whether anything was drawn.
void F_DrawSkeleton(ZK_ARGS)
{
    (void)self;
    Value_SetReal(result, -1);
    if (!Count("draw_skeleton", argc, 11)) return;
    // Argument 3 is cut to a whole number, so 2.9 is passed on as 2. Arguments 4 to 8 and 10 go on
    // as floats, and argument 9 as an unsigned 32-bit value.
    if (SkeletonSprite* s = SkeletonSpriteArg(argc, args))
        s->DrawFrame(Arg_TextIfString(argc, args, 1), Arg_TextIfString(argc, args, 2),
                     Arg_Truncated(argc, args, 3), Arg_Float(argc, args, 4), Arg_Float(argc, args, 5),
                     Arg_Float(argc, args, 6), Arg_Float(argc, args, 7), Arg_Float(argc, args, 8),
                     (uint32_t)Arg_Truncated(argc, args, 9), Arg_Float(argc, args, 10));
}

// Same argument layout as F_DrawSkeleton, except that argument 3 is a time and keeps its fraction:
// 0.75 stays 0.75 here, where draw_skeleton would take it as 0.
void F_DrawSkeletonTime(ZK_ARGS)
{
    (void)self;
    Value_SetReal(result, -1);
    if (!Count("draw_skeleton_time", argc, 11)) return;
    if (SkeletonSprite* s = SkeletonSpriteArg(argc, args))
        s->DrawTime(Arg_TextIfString(argc, args, 1), Arg_TextIfString(argc, args, 2),
                    Arg_Float(argc, args, 3), Arg_Float(argc, args, 4), Arg_Float(argc, args, 5),
                    Arg_Float(argc, args, 6), Arg_Float(argc, args, 7), Arg_Float(argc, args, 8),
                    (uint32_t)Arg_Truncated(argc, args, 9), Arg_Float(argc, args, 10));
}

// Takes one text where the two other drawing functions take two, so the numbers sit one place
// earlier: the whole number is argument 2 and the floats are 3 to 7. The result stays -1 here too.
void F_DrawSkeletonCollision(ZK_ARGS)
{
    (void)self;
    Value_SetReal(result, -1);
    if (!Count("draw_skeleton_collision", argc, 9)) return;
    if (SkeletonSprite* s = SkeletonSpriteArg(argc, args))
        s->DrawCollision(Arg_TextIfString(argc, args, 1), Arg_Truncated(argc, args, 2),
                         Arg_Float(argc, args, 3), Arg_Float(argc, args, 4), Arg_Float(argc, args, 5),
                         Arg_Float(argc, args, 6), Arg_Float(argc, args, 7));
}
} // namespace

// The counts given here repeat the ones the handlers check through Count. A changed argument count
// has to be changed in both places, or one of them will refuse the call.
void InitSkeletonFunctions()
{
    Function_Add("skeleton_animation_set", F_SkeletonAnimationSet, 1);
    Function_Add("skeleton_animation_set_ext", F_SkeletonAnimationSetExt, 2);
    Function_Add("skeleton_animation_get", F_SkeletonAnimationGet, 0);
    Function_Add("skeleton_animation_get_ext", F_SkeletonAnimationGet, 1);
    // One handler for both: the track with one argument, else track 0.
    Function_Admit("skeleton_animation_get", {1});
    Function_Admit("skeleton_animation_get_ext", {0});
    Function_Add("skeleton_animation_get_duration", F_SkeletonAnimationGetDuration, 1);
    Function_Add("skeleton_animation_mix", F_SkeletonAnimationMix, 3);
    Function_Add("skeleton_skin_set", F_SkeletonSkinSet, 1);
    Function_Add("skeleton_skin_get", F_SkeletonSkinGet, 0);
    Function_Add("skeleton_attachment_set", F_SkeletonAttachmentSet, 2);
    Function_Add("skeleton_attachment_get", F_SkeletonAttachmentGet, 1);
    Function_Add("skeleton_attachment_create", F_SkeletonAttachmentCreate, 8);
    Function_Add("skeleton_collision_draw_set", F_SkeletonCollisionDrawSet, 1);
    Function_Add("skeleton_bone_data_get", F_SkeletonBoneDataGet, 2);
    Function_Add("skeleton_bone_data_set", F_SkeletonBoneDataSet, 2);
    Function_Add("skeleton_bone_state_get", F_SkeletonBoneStateGet, 2);
    Function_Add("skeleton_bone_state_set", F_SkeletonBoneStateSet, 2);
    Function_Add("draw_skeleton", F_DrawSkeleton, 11);
    Function_Add("draw_skeleton_time", F_DrawSkeletonTime, 11);
    Function_Add("draw_skeleton_collision", F_DrawSkeletonCollision, 9);
}
