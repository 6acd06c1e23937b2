// The sprite and background resource functions: queries, adding from files,
// web addresses, the screen and surfaces, replacing, copying, merging,
// deleting and saving as PNG files, origins, boxes and collision masks. Each
// checks its resource and the kinds its operation refuses, converts its
// arguments and calls one operation of the sprite or background tables.
// The argument counts of the creation functions depend on the game file's
// format (800 for the newer header, 700 for the older ones).
#include "Code/Code_Error.h"
#include "Function/Function_Convert.h"
#include "Function/Function_Services.h"
#include "Graphics/Graphics_Bitmap32.h"
#include "Graphics/Graphics_D3D.h"
#include "Graphics/Graphics_Pixels.h"
#include "Graphics/Graphics_Surface.h"
#include "Platform/Platform_Bitmap.h"
#include "Platform/Platform_Console.h"
#include "Platform/Platform_GameFile.h"
#include "Room/Room_Class.h"
#include "Sprite/Sprite_Services.h"

#include <algorithm>
#include <cstdio>
#include <memory>

using namespace fnarg;

namespace
{
// Instances drawing or colliding with the sprite measure their box again.
void MarkSpriteChanged(int sprite)
{
    // With no room there are no instances to mark. Otherwise both lists are walked, the
    // deactivated one too, so that an instance activated later does not go on with a box measured
    // from the old sprite.
    if (Run_Room == nullptr) return;
    for (InstanceList* list : {&Run_Room->m_Active, &Run_Room->m_Deactive})
        for (CInstance* i = list->m_pFirst; i != nullptr; i = i->i_next)
            if (i->i_spriteindex == sprite || i->i_maskindex == sprite) i->i_bboxdirty = true;
}

// The sprite of argument i, after the message when there is none (no
// message for a null text).
CSprite* SpriteOrError(int argc, const SValue* args, int i, const char* message)
{
    // The index is rounded before the lookup. Nothing is written to a result here, so a caller
    // that must return a value on failure has to set it before the call.
    const int index = Arg_Rounded(argc, args, i);
    if (Sprite_Exists(index)) return Sprite_Get(index);
    if (message != nullptr) Error_ShowRuntime(message, false);
    return nullptr;
}

// False after the message when the sprite is not a bitmap sprite.
bool BitmapSprite(const CSprite* s, const char* vectorMessage)
{
    // Kind 0 is a bitmap sprite, 1 a vector sprite and 2 a skeleton sprite. Both other kinds are
    // refused here with the one text given, so a caller that wants to tell them apart picks the
    // text itself, as sprite_duplicate does.
    if (s->m_kind == 0) return true;
    Error_ShowRuntime(vectorMessage, false);
    return false;
}

// The vector and skeleton refusals of assign and merge, destination vector,
// source vector, destination skeleton, source skeleton in that order.
bool SameKindPair(const CSprite* to, const CSprite* from, const char* function)
{
    // The longest refusal with its function name in front comes to under a hundred characters, and
    // snprintf would cut a longer one to fit.
    char text[160];
    const char* what = nullptr;
    // The first match decides the message, so a vector destination with a skeleton source is
    // reported as a vector destination. Two sprites of the same refused kind are refused as well:
    // the pair passes only when neither is a vector or skeleton sprite.
    if (to->m_kind == 1)
        what = "not supported for vector sprites - destination sprite is a vector sprite";
    else if (from->m_kind == 1)
        what = "not supported for vector sprites - source sprite is a vector sprite";
    else if (to->m_kind == 2)
        what = "not supported for skeleton based sprites - destination sprite is a skeleton sprite";
    else if (from->m_kind == 2)
        what = "not supported for skeleton based sprites - source sprite is a skeleton sprite";
    if (what == nullptr) return true;
    std::snprintf(text, sizeof text, "%s: %s", function, what);
    Error_ShowRuntime(text, false);
    return false;
}

// ---- queries ----

template <typename Get>
void SpriteProperty(SValue* result, int argc, const SValue* args, Get get)
{
    // A missing sprite raises no error and gives -1. Sprite_Get is called without an existence
    // check, so the null test here is what protects the getter. An origin or box edge of -1 reads
    // the same as a missing sprite.
    const CSprite* s = Sprite_Get(Arg_Rounded(argc, args, 0));
    Value_SetReal(result, s != nullptr ? (double)get(*s) : -1.0);
}

void F_SpriteExists(ZK_ARGS)
{
    Value_SetReal(result, Sprite_Exists(Arg_Rounded(argc, args, 0)) ? 1 : 0);
}
void F_SpriteGetName(ZK_ARGS)
{
    Value_SetString(result, Sprite_GetName(Arg_Rounded(argc, args, 0)));
}
// Each use makes one complete handler. EXPR is pasted into the body of a lambda whose parameter is
// named s, so it has to refer to the sprite by that name. SpriteProperty turns its value into a
// double, which lets counts and flags share one path.
#define SPRITE_GETTER(NAME, EXPR)                                                                                  \
    void NAME(ZK_ARGS)                                                                                                \
    {                                                                                                              \
        SpriteProperty(result, argc, args, [](const CSprite& s) { return EXPR; });                                 \
    }
// The flags come out as 1 or 0. m_precise holds a number and is compared with zero, so a nonzero
// value of it reads as 1.
SPRITE_GETTER(F_SpriteGetNumber, s.m_numb)
SPRITE_GETTER(F_SpriteGetWidth, s.m_width)
SPRITE_GETTER(F_SpriteGetHeight, s.m_height)
SPRITE_GETTER(F_SpriteGetTransparent, s.m_transparent ? 1 : 0)
SPRITE_GETTER(F_SpriteGetSmooth, s.m_smooth ? 1 : 0)
SPRITE_GETTER(F_SpriteGetPreload, s.m_preload ? 1 : 0)
SPRITE_GETTER(F_SpriteGetPrecise, s.m_precise != 0 ? 1 : 0)
SPRITE_GETTER(F_SpriteGetXOffset, s.m_xorigin)
SPRITE_GETTER(F_SpriteGetYOffset, s.m_yorigin)
SPRITE_GETTER(F_SpriteGetBBoxMode, s.m_bboxmode)
SPRITE_GETTER(F_SpriteGetBBoxLeft, s.m_bboxLeft)
SPRITE_GETTER(F_SpriteGetBBoxRight, s.m_bboxRight)
SPRITE_GETTER(F_SpriteGetBBoxTop, s.m_bboxTop)
SPRITE_GETTER(F_SpriteGetBBoxBottom, s.m_bboxBottom)
#undef SPRITE_GETTER

// ---- origin, box and masks ----

void F_SpriteSetOffset(ZK_ARGS)
{
    // The index is kept beside the pointer because MarkSpriteChanged compares instances by sprite
    // index.
    const int index = Arg_Rounded(argc, args, 0);
    CSprite* s = Sprite_Get(index);
    // A missing sprite is passed over without a message, as in the other setters of origin, box
    // mode, box and precision.
    if (s == nullptr) return;
    // Both coordinates have to be stored before the radius is computed, since it is taken from the
    // finished origin.
    s->m_xorigin = Arg_Rounded(argc, args, 1);
    s->m_yorigin = Arg_Rounded(argc, args, 2);
    // The culling radius is measured from the origin.
    s->ComputeCullRadius();
    // Instance boxes depend on the origin, so those measured before the move are out of date.
    MarkSpriteChanged(index);
}
void F_SpriteSetBBoxMode(ZK_ARGS)
{
    const int index = Arg_Rounded(argc, args, 0);
    CSprite* s = Sprite_Get(index);
    if (s == nullptr) return;
    // The mode is handed on as a plain number with no range check here. Changing it can change the
    // box, so the instances are marked afterwards.
    s->SetBBoxMode(Arg_Rounded(argc, args, 1));
    MarkSpriteChanged(index);
}
void F_SpriteSetBBox(ZK_ARGS)
{
    const int index = Arg_Rounded(argc, args, 0);
    CSprite* s = Sprite_Get(index);
    if (s == nullptr) return;
    // Arguments 1 to 4 become the four entries of the rectangle in the order the script gives
    // them, with no sorting or clamping here.
    const int32_t rect[4] = {Arg_Rounded(argc, args, 1), Arg_Rounded(argc, args, 2),
                             Arg_Rounded(argc, args, 3), Arg_Rounded(argc, args, 4)};
    s->SetBBox(rect);
    MarkSpriteChanged(index);
}
void F_SpriteSetPrecise(ZK_ARGS)
{
    const int index = Arg_Rounded(argc, args, 0);
    CSprite* s = Sprite_Get(index);
    if (s == nullptr) return;
    const bool precise = Arg_Flag(argc, args, 1);
    // Only switching precise collision on is refused, and only for a sprite that is not a bitmap
    // and has no masks. Switching it off is accepted for each kind, and a vector or skeleton
    // sprite that already has masks may be switched on.
    if (precise && s->m_kind != 0 && !s->HasMasks())
    {
        Error_ShowRuntime("sprite_set_precise: can't set precise collision on vector sprite with no collision "
                          "masks generated",
                          false);
        // The refusal leaves the sprite as it was, so there is nothing to mark.
        return;
    }
    s->SetPrecise(precise);
    MarkSpriteChanged(index);
}
void F_SpriteCollisionMask(ZK_ARGS)
{
    const int index = Arg_Rounded(argc, args, 0);
    CSprite* s = SpriteOrError(argc, args, 0, "Trying to save non-existing sprite bitmap.");
    if (s == nullptr || !BitmapSprite(s, "sprite_collision_mask: not supported for vector sprites")) return;
    // The nine arguments are the sprite, a strict flag, a number, the four of this rectangle at 3
    // to 6, and two more numbers at 7 and 8.
    const int32_t rect[4] = {Arg_Rounded(argc, args, 3), Arg_Rounded(argc, args, 4),
                             Arg_Rounded(argc, args, 5), Arg_Rounded(argc, args, 6)};
    // The precise setting is switched on directly. Only bitmap sprites get this far, so the test
    // for existing masks made by sprite_set_precise does not apply.
    s->m_precise = 1;
    s->SetCollisionMask(Arg_FlagStrict(argc, args, 1), Arg_Rounded(argc, args, 2), rect,
                        Arg_Rounded(argc, args, 7), Arg_Rounded(argc, args, 8));
    MarkSpriteChanged(index);
}
void F_SpriteSetAlphaFromSprite(ZK_ARGS)
{
    // The null texts make both lookups silent: a missing sprite ends the call without a message,
    // while a sprite of the wrong kind does raise one.
    CSprite* s = SpriteOrError(argc, args, 0, nullptr);
    // The second sprite is looked up only when the first exists, so the single null test on the
    // next line covers both.
    CSprite* from = s != nullptr ? SpriteOrError(argc, args, 1, nullptr) : nullptr;
    if (from == nullptr) return;
    if (s->m_kind != 0)
    {
        Error_ShowRuntime("sprite_set_alpha_from_sprite: not supported with vector sprites - sprite to change is a "
                          "vector sprite",
                          false);
        return;
    }
    if (from->m_kind != 0)
    {
        Error_ShowRuntime("sprite_set_alpha_from_sprite: not supported with vector sprites - sprite to derive "
                          "transparency from is a vector sprite",
                          false);
        return;
    }
    s->SetAlphaFromSprite(*from);
}

// ---- adding and replacing ----

void F_SpriteAdd(ZK_ARGS)
{
    // The result is -1 until Sprite_Add has returned its index.
    Value_SetReal(result, -1);
    const char* file = Arg_TextIfString(argc, args, 0);
    const int frames = Arg_Rounded(argc, args, 1);
    int index;
    // The 6-argument form leaves out two flags, which are passed as false. Its arguments 2 and 3
    // therefore land where arguments 3 and 4 of the 8-argument form go, and the origin moves from
    // 6 and 7 to 4 and 5. A count other than 6 is read as the long form.
    if (argc == 6)
        index = Sprite_Add(file, frames, false, Arg_Flag(argc, args, 2), Arg_FlagStrict(argc, args, 3), false,
                           Arg_Rounded(argc, args, 4), Arg_Rounded(argc, args, 5));
    else
        index = Sprite_Add(file, frames, Arg_Flag(argc, args, 2), Arg_Flag(argc, args, 3),
                           Arg_FlagStrict(argc, args, 4), Arg_FlagStrict(argc, args, 5),
                           Arg_Rounded(argc, args, 6), Arg_Rounded(argc, args, 7));
    Value_SetReal(result, index);
}
void F_SpriteReplace(ZK_ARGS)
{
    // Zero is the result of each refusal below, and is replaced only after Sprite_Replace has run.
    Value_SetReal(result, 0);
    const int index = Arg_Rounded(argc, args, 0);
    if (!Sprite_Exists(index))
    {
        Error_ShowRuntime("Trying to replace non-existing sprite.", false);
        return;
    }
    // The branches further down tell only 7 from the rest, so other counts have to be stopped
    // here.
    if (argc != 7 && argc != 9)
    {
        Error_ShowRuntime("sprite_replace: illegal argument count", false);
        return;
    }
    // Each argument's type is checked before the first conversion. Argument 1, the file name, must
    // be a string and the others must be real numbers, so a number passed as text is refused
    // instead of converted.
    for (int i = 0; i < argc; ++i)
        if (Arg_Kind(argc, args, i) != (i == 1 ? VALUE_STRING : VALUE_REAL))
        {
            Error_ShowRuntime("sprite_replace: illegal argument type", false);
            return;
        }
    const char* file = Arg_TextOrEmpty(argc, args, 1);
    const int frames = Arg_Rounded(argc, args, 2);
    bool ok;
    // The 7-argument form fills the two missing flags with true, where sprite_add fills them with
    // false. Its arguments 3 and 4 go where arguments 4 and 5 of the 9-argument form go, and the
    // origin is read from 5 and 6 instead of 7 and 8.
    if (argc == 7)
        ok = Sprite_Replace(index, file, frames, true, Arg_FlagStrict(argc, args, 3),
                            Arg_FlagStrict(argc, args, 4), true, Arg_Rounded(argc, args, 5),
                            Arg_Rounded(argc, args, 6));
    else
        ok = Sprite_Replace(index, file, frames, Arg_Flag(argc, args, 3), Arg_Flag(argc, args, 4),
                            Arg_FlagStrict(argc, args, 5), Arg_FlagStrict(argc, args, 6),
                            Arg_Rounded(argc, args, 7), Arg_Rounded(argc, args, 8));
    Value_SetReal(result, ok ? 1 : 0);
}
// This is registered only for the older format and has one argument count, so there is no choice
// of forms. The index from Sprite_AddAlpha goes straight to the script.
void F_SpriteAddAlpha(ZK_ARGS)
{
    Value_SetReal(result, Sprite_AddAlpha(Arg_TextIfString(argc, args, 0), Arg_Rounded(argc, args, 1),
                                          Arg_Flag(argc, args, 2), Arg_FlagStrict(argc, args, 3),
                                          Arg_Rounded(argc, args, 4), Arg_Rounded(argc, args, 5)));
}
void F_SpriteReplaceAlpha(ZK_ARGS)
{
    const int index = Arg_Rounded(argc, args, 0);
    if (!Sprite_Exists(index))
    {
        Error_ShowRuntime("Trying to replace non-existing sprite.", false);
        return;
    }
    // The arguments are those of sprite_add_alpha moved up by one, because the sprite to replace
    // comes first. Success is reported as 1 and failure as 0.
    Value_SetReal(result,
                  Sprite_ReplaceAlpha(index, Arg_TextIfString(argc, args, 1), Arg_Rounded(argc, args, 2),
                                      Arg_Flag(argc, args, 3), Arg_FlagStrict(argc, args, 4),
                                      Arg_Rounded(argc, args, 5), Arg_Rounded(argc, args, 6))
                      ? 1
                      : 0);
}

// A captured rectangle of the screen or of a surface; null when there is none.
using Captured = std::unique_ptr<TBitmap>;
// Four arguments are read from position at onwards. The unique_ptr takes over the bitmap, so it is
// freed on the callers' early returns too.
Captured Screen(int argc, const SValue* args, int at)
{
    return Captured(GR_ScreenToTBitmap(Arg_Rounded(argc, args, at), Arg_Rounded(argc, args, at + 1),
                                       Arg_Rounded(argc, args, at + 2), Arg_Rounded(argc, args, at + 3)));
}
// Five arguments are read, one more than for the screen. Each later position in the surface
// functions is therefore one higher than in the matching screen function.
Captured Surface(int argc, const SValue* args, int at)
{
    return Captured(GR_Surface_ToTBitmap(Arg_Rounded(argc, args, at), Arg_Rounded(argc, args, at + 1),
                                         Arg_Rounded(argc, args, at + 2), Arg_Rounded(argc, args, at + 3),
                                         Arg_Rounded(argc, args, at + 4)));
}

// The new sprite of sprite_create_from_screen and _surface: made first, its
// index the result whatever follows. The short forms take (removeback,
// smooth); the long ones (precise, transparent, smooth, preload).
void CreateSprite(SValue* result, int argc, const SValue* args, Captured image, int at, bool shortForm,
                  bool shortPreload, bool longKeepsAlpha)
{
    // The image was captured while the caller built the arguments, so the capture comes before the
    // sprite is made. The background functions do it the other way round.
    const int index = Sprite_Create();
    Value_SetReal(result, index);
    CSprite* s = Sprite_Get(index);
    // A failed capture still leaves the script with the index of a new sprite, only with no image
    // put into it.
    if (image == nullptr || s == nullptr) return;
    if (shortForm)
    {
        // One flag sets two parameters: when the background is removed the captured alpha is not
        // kept, and when it is not removed the alpha is kept. The precise setting is fixed to true
        // in this form. For the screen, at is 4, so the flags are arguments 4 and 5 and the origin
        // is 6 and 7, which makes 8 in all.
        const bool removeBack = Arg_FlagStrict(argc, args, at);
        s->CreateFromBitmap(image.get(), true, removeBack, Arg_FlagStrict(argc, args, at + 1), shortPreload,
                            Arg_Rounded(argc, args, at + 2), Arg_Rounded(argc, args, at + 3), !removeBack);
    }
    else
        s->CreateFromBitmap(image.get(), Arg_FlagStrict(argc, args, at), Arg_FlagStrict(argc, args, at + 1),
                            Arg_FlagStrict(argc, args, at + 2), Arg_FlagStrict(argc, args, at + 3),
                            Arg_Rounded(argc, args, at + 4), Arg_Rounded(argc, args, at + 5), longKeepsAlpha);
}
void F_SpriteCreateFromScreen(ZK_ARGS)
{
    // The rectangle takes arguments 0 to 3, so the options begin at 4. The short form adds four
    // more and ends at 8, the long one adds six and ends at 10. The screen preloads in the short
    // form and does not keep alpha in the long one.
    CreateSprite(result, argc, args, Screen(argc, args, 0), 4, argc <= 8, true, false);
}
void F_SpriteCreateFromSurface(ZK_ARGS)
{
    // With the surface in front of the rectangle the options begin at 5 and the short form ends at
    // 9. The last two settings are the reverse of the screen's: no preload in the short form,
    // alpha kept in the long one.
    CreateSprite(result, argc, args, Surface(argc, args, 0), 5, argc <= 9, false, true);
}

// sprite_add_from_screen and _surface: a frame appended to an existing bitmap sprite.
void AddFrame(int argc, const SValue* args, int at, bool surface, const char* vectorMessage)
{
    CSprite* s = SpriteOrError(argc, args, 0, "Trying to add to non-existing sprite.");
    if (s == nullptr || !BitmapSprite(s, vectorMessage)) return;
    // Argument 0 is the sprite, so the capture starts at 1. It ends at 4 for the screen and at 5
    // for a surface, which is why the callers pass 5 and 6 as the position of the flags.
    Captured image = surface ? Surface(argc, args, 1) : Screen(argc, args, 1);
    // When nothing was captured the sprite keeps its frames and no message is shown.
    if (image == nullptr) return;
    // The older forms, 5 arguments for the screen and 6 for a surface, end before these two flags.
    // There the flags are whatever Arg_FlagStrict gives for a position past argc. As in
    // CreateSprite, the captured alpha is kept exactly when the background is not removed.
    const bool removeBack = Arg_FlagStrict(argc, args, at);
    s->AddFrameFromBitmap(image.get(), removeBack, Arg_FlagStrict(argc, args, at + 1), !removeBack);
    MarkSpriteChanged(Arg_Rounded(argc, args, 0));
}
void F_SpriteAddFromScreen(ZK_ARGS)
{
    AddFrame(argc, args, 5, false, "sprite_add_from_screen: not supported with vector sprites");
}
void F_SpriteAddFromSurface(ZK_ARGS)
{
    AddFrame(argc, args, 6, true, "sprite_add_from_surface: not supported with vector sprites");
}

// Names registered with this handler can still be called: the script gets -1 and a console line,
// not a runtime error, and the arguments are not looked at.
void F_Unsupported(ZK_ARGS)
{
    DebugConsole->Output("unsupported function\n");
    Value_SetReal(result, -1);
}

// ---- copying and deleting ----

void F_SpriteDelete(ZK_ARGS)
{
    // The existence check comes first so that a wrong index gets its own message, and
    // Sprite_Delete runs only for a sprite that exists.
    const int index = Arg_Rounded(argc, args, 0);
    if (!Sprite_Exists(index))
    {
        Error_ShowRuntime("Trying to delete non-existing sprite.", false);
        return;
    }
    Value_SetReal(result, Sprite_Delete(index) ? 1 : 0);
}
void F_SpriteDuplicate(ZK_ARGS)
{
    Value_SetReal(result, -1);
    const CSprite* s = SpriteOrError(argc, args, 0, "Trying to duplicate non-existing sprite.");
    // The null test comes first, so the kind is read only from a real sprite. The text is chosen
    // before the kind is checked: for a bitmap sprite the skeleton text is picked but not shown.
    if (s == nullptr || !BitmapSprite(s, s->m_kind == 1 ? "sprite_duplicate: not supported for vector sprites"
                                                        : "sprite_duplicate: not supported for skeleton based sprites"))
        return;
    Value_SetReal(result, Sprite_Duplicate(Arg_Rounded(argc, args, 0)));
}
void F_SpriteAssign(ZK_ARGS)
{
    // Both sprites are looked up before anything changes, the source only when the destination
    // exists, so at most one missing sprite is reported.
    const CSprite* to = SpriteOrError(argc, args, 0, "Cannot assign to non-existing sprite");
    const CSprite* from = to != nullptr ? SpriteOrError(argc, args, 1, "Cannot assign from non-existing sprite") : nullptr;
    if (from == nullptr || !SameKindPair(to, from, "sprite_assign")) return;
    // Sprite_Assign works on indexes. The pointers above served only the checks and are not used
    // after it.
    const int index = Arg_Rounded(argc, args, 0);
    if (!Sprite_Assign(index, Arg_Rounded(argc, args, 1)))
        Error_ShowRuntime("Error assigning a sprite.", false);
    // The instances are marked whether or not the assignment succeeded. After a failure this costs
    // no more than measuring a box again.
    MarkSpriteChanged(index);
}
void F_SpriteMerge(ZK_ARGS)
{
    CSprite* to = SpriteOrError(argc, args, 0, "Trying to merge to non-existing sprite.");
    const CSprite* from = to != nullptr ? SpriteOrError(argc, args, 1, "Trying to merge from non-existing sprite.") : nullptr;
    if (from == nullptr || !SameKindPair(to, from, "sprite_merge")) return;
    // Merge changes only the destination, so only instances using that sprite are marked. Both
    // arguments may name the same sprite, in which case Merge gets its own sprite as the source.
    to->Merge(*from);
    MarkSpriteChanged(Arg_Rounded(argc, args, 0));
}

// ---- saving ----

// The sprite and file name of the save functions, after their messages.
CSprite* SaveTarget(int argc, const SValue* args, int fileArg, const char* vectorMessage, const char** file)
{
    // The checks run in the order sprite, kind, file name, and the first failure gives the only
    // message. The file pointer is set only once the first two have passed, so callers must test
    // the returned sprite before using it.
    CSprite* s = SpriteOrError(argc, args, 0, "Trying to save non-existing sprite bitmap.");
    if (s == nullptr || !BitmapSprite(s, vectorMessage)) return nullptr;
    *file = Arg_TextIfString(argc, args, fileArg);
    // A null text and an empty one are treated alike.
    if (*file == nullptr || **file == '\0')
    {
        Error_ShowRuntime("Trying to save sprite bitmap to empty image file name.", false);
        return nullptr;
    }
    return s;
}

// The rows of a 32-bit bitmap (bytes red, green, blue, alpha) as a PNG file
// in the save area.
bool SaveBitmap(TBitmap* bitmap, const char* file)
{
    // Without a bitmap, rows stays null and the size zero, so callers may pass null and get false.
    int stride = 0;
    const uint8_t* rows = bitmap != nullptr ? bitmap->GetScanLine(0, nullptr, &stride) : nullptr;
    const int w = bitmap != nullptr ? bitmap->GetWidth() : 0, h = bitmap != nullptr ? bitmap->GetHeight() : 0;
    // Pixels_SavePng is given no stride, so the rows have to follow each other without gaps, top
    // row first. A bitmap 10 pixels wide must have a stride of exactly 40; padded rows or a
    // negative stride are refused instead of being written skewed.
    if (rows == nullptr || stride != w * 4) return false;
    return Pixels_SavePng(file, rows, w, h);
}

void F_SpriteSave(ZK_ARGS)
{
    const char* file = nullptr;
    // The file name is argument 2 here because the frame number comes between it and the sprite.
    // In sprite_save_strip it is argument 1.
    const CSprite* s = SaveTarget(argc, args, 2, "sprite_save: not supported for vector sprites", &file);
    if (s == nullptr) return;
    // The frame bitmap is owned here and freed on return. The frame number is not checked against
    // the frame count first; a null bitmap is reported on the console and not as a script error.
    std::unique_ptr<TBitmap> frame(s->GetFrameBitmap(Arg_Rounded(argc, args, 1)));
    if (frame == nullptr)
    {
        DebugConsole->Output("sprite_save() failed - no bitmap data available\n");
        return;
    }
    SaveBitmap(frame.get(), file);
}
void F_SpriteSaveStrip(ZK_ARGS)
{
    const char* file = nullptr;
    const CSprite* s = SaveTarget(argc, args, 1, "sprite_save_strip: not supported for vector sprites", &file);
    // A sprite without frames writes no file and shows no message.
    if (s == nullptr || s->m_numb <= 0) return;
    const int w = s->m_width, h = s->m_height, n = s->m_numb;
    // The frame list may be shorter than the frame count, so its size is checked before it is
    // indexed. The last test keeps a whole strip row of w * n pixels, at four bytes each, within a
    // 32-bit int; the product is made in 64 bits so that it cannot overflow itself. Eight frames
    // of 64 pixels give a row of 512 pixels, or 2048 bytes.
    bool complete = s->m_bitmaps.size() >= (size_t)n && w > 0 && h > 0 && (int64_t)w * n <= 0x7FFFFFFF / 4;
    // The loop ends at the first frame that has no pixels or differs in size from the sprite. The
    // copy below uses one width and height for all frames and would otherwise read outside a
    // smaller one.
    for (int f = 0; complete && f < n; ++f)
    {
        const CBitmap32* b = s->m_bitmaps[(size_t)f];
        complete = b != nullptr && b->Pixels() != nullptr && b->GetWidth() == w && b->GetHeight() == h;
    }
    if (!complete)
    {
        DebugConsole->Output("sprite_save_strip() failed - Missing bitmap data\n");
        return;
    }
    // Opaque black behind the frames, which lie side by side.
    CBitmap32 strip(w * n, h, 0);
    // The strip may be too large to allocate, and its pixels must not be touched then.
    if (!strip.IsValid()) return;
    // Each frame row is copied to its own column of the strip. With w 32 and 3 frames, row 2 of
    // frame 1 starts at pixel 64 in the frame and at 2 * 96 + 32 = 224 in the strip. The frames
    // cover the strip completely, and their alpha is copied along with the colours.
    for (int f = 0; f < n; ++f)
        for (int y = 0; y < h; ++y)
            std::copy_n(s->m_bitmaps[(size_t)f]->Pixels() + (size_t)y * w, w,
                        strip.Pixels() + (size_t)y * w * n + (size_t)f * w);
    // This is a separate bitmap owned here, made because SaveBitmap takes a TBitmap. If it is
    // null, SaveBitmap returns false and writes nothing.
    std::unique_ptr<TBitmap> bitmap(strip.CreateTBitmap32());
    SaveBitmap(bitmap.get(), file);
}

// Calls to names registered with this handler succeed with 0 and change nothing.
void F_Nothing(ZK_ARGS)
{
    Value_SetReal(result, 0);
}

// ---- backgrounds ----

template <typename Get>
void BackgroundProperty(SValue* result, int argc, const SValue* args, Get get)
{
    // This works like SpriteProperty: a missing background gives -1 without a message.
    const CBackground* b = Background_Get(Arg_Rounded(argc, args, 0));
    Value_SetReal(result, b != nullptr ? (double)get(*b) : -1.0);
}

void F_BackgroundExists(ZK_ARGS)
{
    Value_SetReal(result, Background_Exists(Arg_Rounded(argc, args, 0)) ? 1 : 0);
}
void F_BackgroundGetName(ZK_ARGS)
{
    Value_SetString(result, Background_GetName(Arg_Rounded(argc, args, 0)));
}
// The expression has to call its background b, the parameter of the lambda it is pasted into.
#define BACKGROUND_GETTER(NAME, EXPR)                                                                              \
    void NAME(ZK_ARGS)                                                                                                \
    {                                                                                                              \
        BackgroundProperty(result, argc, args, [](const CBackground& b) { return EXPR; });                         \
    }
BACKGROUND_GETTER(F_BackgroundGetWidth, b.GetWidth())
BACKGROUND_GETTER(F_BackgroundGetHeight, b.GetHeight())
BACKGROUND_GETTER(F_BackgroundGetTransparent, b.GetTransparent() ? 1 : 0)
BACKGROUND_GETTER(F_BackgroundGetSmooth, b.GetSmooth() ? 1 : 0)
BACKGROUND_GETTER(F_BackgroundGetPreload, b.GetPreload() ? 1 : 0)
#undef BACKGROUND_GETTER

void F_BackgroundSetAlphaFromBackground(ZK_ARGS)
{
    CBackground* b = Background_Get(Arg_Rounded(argc, args, 0));
    const CBackground* from = Background_Get(Arg_Rounded(argc, args, 1));
    // Both backgrounds must exist. If either is missing the call does nothing and shows no
    // message.
    if (b != nullptr && from != nullptr) b->SetAlphaFromBackground(*from);
}

// A trailing preload flag: given, or true when the short form leaves it out.
bool TrailingPreload(int argc, const SValue* args, int i)
{
    // The index is also the argument count of the short form. With i at 3, a call with 3 arguments
    // gives true and one with 4 reads argument 3.
    return argc > i ? Arg_FlagStrict(argc, args, i) : true;
}

void F_BackgroundCreateColour(ZK_ARGS)
{
    // The background is made first and its index returned even if it could not be filled.
    const int index = Background_Create();
    if (CBackground* b = Background_Get(index))
        b->CreateColour(Arg_Rounded(argc, args, 0), Arg_Rounded(argc, args, 1),
                        (uint32_t)Arg_Rounded(argc, args, 2), TrailingPreload(argc, args, 3));
    Value_SetReal(result, index);
}
void F_BackgroundCreateGradient(ZK_ARGS)
{
    const int index = Background_Create();
    // Arguments 0 to 4 are the same in both forms, so only the preload flag at 5 depends on the
    // count. The casts pass the two colours on as unsigned 32-bit values.
    if (CBackground* b = Background_Get(index))
        b->CreateGradient(Arg_Rounded(argc, args, 0), Arg_Rounded(argc, args, 1),
                          (uint32_t)Arg_Rounded(argc, args, 2), (uint32_t)Arg_Rounded(argc, args, 3),
                          Arg_Rounded(argc, args, 4), TrailingPreload(argc, args, 5));
    Value_SetReal(result, index);
}
void F_BackgroundCreateFromScreen(ZK_ARGS)
{
    const int index = Background_Create();
    // The result is set before the capture, so the script gets the index even when there is no
    // image.
    Value_SetReal(result, index);
    Captured image = Screen(argc, args, 0);
    CBackground* b = Background_Get(index);
    if (image == nullptr || b == nullptr) return;
    // The rectangle takes arguments 0 to 3. The 6-argument form does not preload, unlike the short
    // forms that use TrailingPreload, and keeps the captured alpha unless the background is
    // removed. The 7-argument form reads the preload flag from 6 and does not keep alpha at all.
    if (argc <= 6)
    {
        const bool removeBack = Arg_FlagStrict(argc, args, 4);
        b->CreateFromBitmap(image.get(), removeBack, Arg_FlagStrict(argc, args, 5), false, !removeBack);
    }
    else
        b->CreateFromBitmap(image.get(), Arg_FlagStrict(argc, args, 4), Arg_FlagStrict(argc, args, 5),
                            Arg_FlagStrict(argc, args, 6), false);
}
void F_BackgroundCreateFromSurface(ZK_ARGS)
{
    const int index = Background_Create();
    Value_SetReal(result, index);
    Captured image = Surface(argc, args, 0);
    CBackground* b = Background_Get(index);
    if (image == nullptr || b == nullptr) return;
    // One call serves both forms, since they differ only in the preload flag at 7. Alpha is kept
    // whenever the transparent flag is off, with 8 arguments as well as with 7, which differs from
    // the long screen form.
    const bool transparent = Arg_FlagStrict(argc, args, 5);
    b->CreateFromBitmap(image.get(), transparent, Arg_FlagStrict(argc, args, 6),
                        TrailingPreload(argc, args, 7), !transparent);
}
void F_BackgroundAdd(ZK_ARGS)
{
    // The index from Background_Add is the result as it stands. Only the preload flag depends on
    // the form: 3 arguments mean true, 4 give it.
    Value_SetReal(result, Background_Add(Arg_TextIfString(argc, args, 0), Arg_Flag(argc, args, 1),
                                         Arg_Flag(argc, args, 2), TrailingPreload(argc, args, 3)));
}
void F_BackgroundAddAlpha(ZK_ARGS)
{
    Value_SetReal(result, Background_AddAlpha(Arg_TextIfString(argc, args, 0), Arg_Flag(argc, args, 1)));
}
// The background slot to replace, after the message when there is none.
bool ReplaceableBackground(int index)
{
    if (Background_Exists(index)) return true;
    Error_ShowRuntime("Trying to replace non-existing background.", false);
    return false;
}
void F_BackgroundReplace(ZK_ARGS)
{
    const int index = Arg_Rounded(argc, args, 0);
    // After the message the function returns without writing a result.
    if (!ReplaceableBackground(index)) return;
    Value_SetReal(result, Background_Replace(index, Arg_TextIfString(argc, args, 1), Arg_Flag(argc, args, 2),
                                             Arg_Flag(argc, args, 3), TrailingPreload(argc, args, 4))
                              ? 1
                              : 0);
}
void F_BackgroundReplaceAlpha(ZK_ARGS)
{
    const int index = Arg_Rounded(argc, args, 0);
    if (!ReplaceableBackground(index)) return;
    Value_SetReal(
        result,
        Background_ReplaceAlpha(index, Arg_TextIfString(argc, args, 1), Arg_Flag(argc, args, 2)) ? 1 : 0);
}
void F_BackgroundDelete(ZK_ARGS)
{
    const int index = Arg_Rounded(argc, args, 0);
    if (!Background_Exists(index))
    {
        Error_ShowRuntime("Trying to delete non-existing background.", false);
        return;
    }
    Value_SetReal(result, Background_Delete(index) ? 1 : 0);
}
void F_BackgroundDuplicate(ZK_ARGS)
{
    Value_SetReal(result, -1);
    const int index = Arg_Rounded(argc, args, 0);
    if (!Background_Exists(index))
    {
        Error_ShowRuntime("Trying to duplicate non-existing background.", false);
        return;
    }
    Value_SetReal(result, Background_Duplicate(index));
}
void F_BackgroundAssign(ZK_ARGS)
{
    // Neither index is checked here. Background_Assign reports a failure through its return value,
    // and the one message covers whatever the cause was.
    if (!Background_Assign(Arg_Rounded(argc, args, 0), Arg_Rounded(argc, args, 1)))
        Error_ShowRuntime("Error assigning a background.", false);
}
void F_BackgroundSave(ZK_ARGS)
{
    const CBackground* b = Background_Get(Arg_Rounded(argc, args, 0));
    if (b == nullptr)
    {
        Error_ShowRuntime("Trying to save non-existing background bitmap.", false);
        return;
    }
    // The background is checked before the file name, the same order as in SaveTarget.
    const char* file = Arg_TextIfString(argc, args, 1);
    if (file == nullptr || *file == '\0')
    {
        Error_ShowRuntime("Trying to save background bitmap to empty image file name.", false);
        return;
    }
    // A background without a bitmap and a failed conversion both leave image null and share the
    // console line below. The converted bitmap is a separate one, freed on return.
    std::unique_ptr<TBitmap> image(b->m_pBitmap != nullptr ? b->m_pBitmap->CreateTBitmap32() : nullptr);
    if (image == nullptr)
    {
        DebugConsole->Output("background_save() failed - no bitmap data available\n");
        return;
    }
    SaveBitmap(image.get(), file);
}

// The newer forms unless an older header chunk was read (before any game
// file, as for the compiler's name table, the newer ones).
bool NewFormat()
{
    // Only 700 selects the older forms, so an unset or other number counts as new.
    return g_GameFile.formatNumber != 700;
}
} // namespace

void InitSpriteResourceFunctions()
{
    // The format is read once, and the counts registered below do not follow a later change of the
    // number unless this function runs again.
    const bool v800 = NewFormat();
    Function_Add("sprite_exists", F_SpriteExists, 1);
    Function_Add("sprite_get_name", F_SpriteGetName, 1);
    // The older spelling shares the handler, so both names give the same answer.
    Function_Add("sprite_name", F_SpriteGetName, 1);
    Function_Add("sprite_get_number", F_SpriteGetNumber, 1);
    Function_Add("sprite_get_width", F_SpriteGetWidth, 1);
    Function_Add("sprite_get_height", F_SpriteGetHeight, 1);
    Function_Add("sprite_get_transparent", F_SpriteGetTransparent, 1);
    Function_Add("sprite_get_smooth", F_SpriteGetSmooth, 1);
    Function_Add("sprite_get_preload", F_SpriteGetPreload, 1);
    Function_Add("sprite_get_xoffset", F_SpriteGetXOffset, 1);
    Function_Add("sprite_get_yoffset", F_SpriteGetYOffset, 1);
    Function_Add("sprite_get_bbox_mode", F_SpriteGetBBoxMode, 1);
    Function_Add("sprite_get_bbox_left", F_SpriteGetBBoxLeft, 1);
    Function_Add("sprite_get_bbox_right", F_SpriteGetBBoxRight, 1);
    Function_Add("sprite_get_bbox_top", F_SpriteGetBBoxTop, 1);
    Function_Add("sprite_get_bbox_bottom", F_SpriteGetBBoxBottom, 1);
    Function_Add("sprite_get_precise", F_SpriteGetPrecise, 1);
    Function_Add("sprite_set_offset", F_SpriteSetOffset, 3);
    Function_Add("sprite_set_bbox_mode", F_SpriteSetBBoxMode, 2);
    Function_Add("sprite_set_bbox", F_SpriteSetBBox, 5);
    Function_Add("sprite_set_precise", F_SpriteSetPrecise, 2);
    Function_Add("sprite_collision_mask", F_SpriteCollisionMask, 9);
    Function_Add("sprite_set_alpha_from_sprite", F_SpriteSetAlphaFromSprite, 2);
    // These counts have to agree with the handlers, which tell the forms apart by argc alone. In
    // the newer format the creation and replace functions are two arguments shorter, while the two
    // that add a frame are two longer because they take flags.
    Function_Add("sprite_add", F_SpriteAdd, v800 ? 6 : 8);
    Function_Add("sprite_create_from_screen", F_SpriteCreateFromScreen, v800 ? 8 : 10);
    Function_Add("sprite_add_from_screen", F_SpriteAddFromScreen, v800 ? 7 : 5);
    Function_Add("sprite_create_from_surface", F_SpriteCreateFromSurface, v800 ? 9 : 11);
    Function_Add("sprite_add_from_surface", F_SpriteAddFromSurface, v800 ? 8 : 6);
    Function_Add("sprite_replace", F_SpriteReplace, v800 ? 7 : 9);
    // Each handler takes the forms of both formats.
    Function_Admit("sprite_add", {6, 8});
    // The counts must stay on either side of the handler's test: argc <= 8 is the short form here
    // and argc <= 9 for the surface. Another count admitted here would be read as one of these two
    // forms.
    Function_Admit("sprite_create_from_screen", {8, 10});
    Function_Admit("sprite_add_from_screen", {5, 7});
    Function_Admit("sprite_create_from_surface", {9, 11});
    Function_Admit("sprite_add_from_surface", {6, 8});
    Function_Admit("sprite_replace", {7, 9});
    // These names depend on the format. The newer one has stubs for the two sprite-to-sprite
    // functions and can save a strip; the older one has the alpha loaders instead, and
    // sprite_save_strip is not registered for it.
    if (v800)
    {
        Function_Add("sprite_add_sprite", F_Unsupported, 1);
        Function_Add("sprite_replace_sprite", F_Unsupported, 2);
        Function_Add("sprite_save_strip", F_SpriteSaveStrip, 2);
    }
    else
    {
        Function_Add("sprite_add_alpha", F_SpriteAddAlpha, 6);
        Function_Add("sprite_replace_alpha", F_SpriteReplaceAlpha, 7);
    }
    Function_Add("sprite_delete", F_SpriteDelete, 1);
    Function_Add("sprite_duplicate", F_SpriteDuplicate, 1);
    Function_Add("sprite_assign", F_SpriteAssign, 2);
    Function_Add("sprite_merge", F_SpriteMerge, 2);
    Function_Add("sprite_save", F_SpriteSave, 3);
    // These three are accepted for scripts that call them, but do nothing and return 0.
    Function_Add("sprite_set_cache_size", F_Nothing, 2);
    Function_Add("sprite_set_cache_size_ext", F_Nothing, 3);
    Function_Add("sprite_get_tpe", F_Nothing, 2);
}

void InitBackgroundResourceFunctions()
{
    const bool v800 = NewFormat();
    Function_Add("background_exists", F_BackgroundExists, 1);
    Function_Add("background_get_name", F_BackgroundGetName, 1);
    Function_Add("background_name", F_BackgroundGetName, 1);
    Function_Add("background_get_width", F_BackgroundGetWidth, 1);
    Function_Add("background_get_height", F_BackgroundGetHeight, 1);
    Function_Add("background_get_transparent", F_BackgroundGetTransparent, 1);
    Function_Add("background_get_smooth", F_BackgroundGetSmooth, 1);
    Function_Add("background_get_preload", F_BackgroundGetPreload, 1);
    Function_Add("background_set_alpha_from_background", F_BackgroundSetAlphaFromBackground, 2);
    // The newer count is one lower in each of these because the preload flag at the end is left
    // out. Both spellings of colour need their own entry here and again in the admitted counts
    // below.
    Function_Add("background_create_color", F_BackgroundCreateColour, v800 ? 3 : 4);
    Function_Add("background_create_colour", F_BackgroundCreateColour, v800 ? 3 : 4);
    Function_Add("background_replace", F_BackgroundReplace, v800 ? 4 : 5);
    Function_Add("background_create_from_screen", F_BackgroundCreateFromScreen, v800 ? 6 : 7);
    Function_Add("background_create_from_surface", F_BackgroundCreateFromSurface, v800 ? 7 : 8);
    Function_Add("background_create_gradient", F_BackgroundCreateGradient, v800 ? 5 : 6);
    Function_Add("background_add", F_BackgroundAdd, v800 ? 3 : 4);
    // Each handler takes the forms of both formats.
    Function_Admit("background_create_color", {3, 4});
    Function_Admit("background_create_colour", {3, 4});
    Function_Admit("background_replace", {4, 5});
    // The handler takes argc <= 6 as the short form, so 6 and 7 fall on either side of its test.
    // The other handlers in this group need no branch and find the optional flag through
    // TrailingPreload.
    Function_Admit("background_create_from_screen", {6, 7});
    Function_Admit("background_create_from_surface", {7, 8});
    Function_Admit("background_create_gradient", {5, 6});
    Function_Admit("background_add", {3, 4});
    // As with the sprites, the newer format gets stubs that return -1 and the older one the alpha
    // loaders.
    if (v800)
    {
        Function_Add("background_add_background", F_Unsupported, 1);
        Function_Add("background_replace_background", F_Unsupported, 2);
    }
    else
    {
        Function_Add("background_add_alpha", F_BackgroundAddAlpha, 2);
        Function_Add("background_replace_alpha", F_BackgroundReplaceAlpha, 3);
    }
    Function_Add("background_delete", F_BackgroundDelete, 1);
    Function_Add("background_duplicate", F_BackgroundDuplicate, 1);
    Function_Add("background_assign", F_BackgroundAssign, 2);
    Function_Add("background_save", F_BackgroundSave, 2);
}
