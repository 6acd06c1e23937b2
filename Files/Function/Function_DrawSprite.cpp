// The sprite and background drawing functions: draw_self and the draw_sprite
// and draw_background families. Each checks that its resource exists,
// refuses the sprite kinds its operation cannot draw, converts its arguments
// and calls one drawing operation of the sprite or background.
#include "Code/Code_Error.h"
#include "Function/Function_Convert.h"
#include "Function/Function_Action.h"
#include "Function/Function_Services.h"
#include "Graphics/Graphics_View.h"
#include "Graphics/Graphics_Draw.h"
#include "Networking/Net_Http.h"
#include "Particle/Particle_Draw.h"
#include "Room/Room_Class.h"
#include "Run/Run_DrawRoom.h"
#include "Sprite/Sprite_Draw.h"
#include "Sprite/Sprite_Services.h"

#include <cmath>
#include <cstdio>

using namespace fnarg;

namespace
{
// Full value in each of the three colour bytes. The plain part, stretched and tiled forms pass it
// together with DrawAlpha(), where their _ext forms read both from the script.
constexpr uint32_t kWhite = 0xFFFFFF;

// The sprite named by argument 0 (truncated), or null after the error.
CSprite* SpriteArg(int argc, SValue* args)
{
    // Truncation drops the fraction, so 2.7 names sprite 2.
    const int index = Arg_Truncated(argc, args, 0);
    // Tested before Sprite_Get, so a caller has one null case to handle, and the message for it
    // has been shown by then.
    if (!Sprite_Exists(index))
    {
        Error_ShowRuntime("Trying to draw non-existing sprite.", false);
        return nullptr;
    }
    return Sprite_Get(index);
}

// The background named by argument 0 (rounded, halves to even), or null after the error.
CBackground* BackgroundArg(int argc, SValue* args)
{
    // Unlike a sprite index this one is rounded: 2.7 names background 3, 2.5 goes to 2 and 3.5 to
    // 4.
    const int index = Arg_Rounded(argc, args, 0);
    if (!Background_Exists(index))
    {
        Error_ShowRuntime("Trying to draw non-existing background.", false);
        return nullptr;
    }
    return Background_Get(index);
}

// A whole frame index: the value in single precision, rounded down; below 0
// (a value no whole number holds gives the smallest one) the calling
// instance's own image.
int SubImage(int argc, SValue* args, int i, const CInstance* self)
{
    // The floor has to come before the conversion. With it -0.5 becomes -1 and selects the
    // instance's own image; truncation alone would turn it into frame 0. A value such as 2.9 gives
    // frame 2 either way.
    const int f = Real_TruncInt32(std::floor(Arg_Float(argc, args, i)));
    if (f >= 0) return f;
    // An instance image index of 3.75 gives frame 3. Without a calling instance the result is
    // frame 0.
    return self != nullptr ? Real_TruncInt32(std::floor(self->i_imageindex)) : 0;
}

// Read anew at each draw, so the plain forms follow the alpha that is current when they are
// called. The _ext forms take theirs from an argument and ignore it.
float DrawAlpha()
{
    return (float)GR_Draw_GetAlpha();
}

// Width of the area the tiled forms fill, which starts at 0, 0. With no current room it is 0
// rather than a read through a null pointer.
float RoomWidth()
{
    return Run_Room != nullptr ? (float)Run_Room->m_width : 0.0f;
}
float RoomHeight()
{
    return Run_Room != nullptr ? (float)Run_Room->m_height : 0.0f;
}

// False after the refusal message for the kinds a part or general draw cannot draw.
bool BitmapOnly(const CSprite* s, const char* name)
{
    // Kinds 1 and 2 are refused, and any other value passes as a bitmap. The drawing forms that do
    // not call this hand all kinds on to the sprite.
    const char* why = s->m_kind == 1 ? "not supported for vector sprites"
                      : s->m_kind == 2 ? "not supported for skeleton based sprites"
                                       : nullptr;
    if (why == nullptr) return true;
    char message[128];
    // The longest text built here, draw_sprite_part_ext with the skeleton reason, is 62
    // characters, well inside the buffer. A longer name would be cut off, not overrun it.
    std::snprintf(message, sizeof(message), "%s: %s", name, why);
    Error_ShowRuntime(message, false);
    return false;
}

// Takes no script arguments: sprite, frame, position, scale, angle, blend and alpha are all read
// from the calling instance.
void F_DrawSelf(ZK_ARGS)
{
    // The null test must stay first, since the second half reads a field of self.
    if (self == nullptr || !Sprite_Exists(self->i_spriteindex))
    {
        Error_ShowRuntime("Trying to draw non-existing sprite.", false);
        return;
    }
    // Names the drawing instance for as long as SpriteDraw runs. Afterwards the field is null,
    // whatever it held before, so code that runs later cannot take this instance for the current
    // one.
    g_RoomDraw.currentInstance = self;
    Sprite_Get(self->i_spriteindex)
        ->SpriteDraw(Real_TruncInt32(std::floor(self->i_imageindex)), self->i_x, self->i_y,
                     self->i_imagescalex, self->i_imagescaley, self->i_imageangle,
                     (uint32_t)self->i_imageblend, self->i_imagealpha);
    g_RoomDraw.currentInstance = nullptr;
}

// Arguments: sprite, frame, x, y. There is no kind check, so vector and skeleton sprites are
// handed on as well.
void F_DrawSprite(ZK_ARGS)
{
    if (CSprite* s = SpriteArg(argc, args))
        s->SpriteDrawSimple(SubImage(argc, args, 1, self), Arg_Float(argc, args, 2),
                            Arg_Float(argc, args, 3));
}

// Adds x scale, y scale, angle, blend and alpha as arguments 4 to 8. The blend is read as bits,
// because single precision keeps 24 significant bits and could lose the low ones of a full 32-bit
// value.
void F_DrawSpriteExt(ZK_ARGS)
{
    if (CSprite* s = SpriteArg(argc, args))
        s->SpriteDraw(SubImage(argc, args, 1, self), Arg_Float(argc, args, 2), Arg_Float(argc, args, 3),
                      Arg_Float(argc, args, 4), Arg_Float(argc, args, 5), Arg_Float(argc, args, 6),
                      Arg_Bits(argc, args, 7), Arg_Float(argc, args, 8));
}

// The frame is truncated here and does not go through SubImage, so -1 is passed on as -1 and does
// not select the instance's own image. Arguments 2 to 9 go through in order as eight coordinates,
// the blend has all 32 bits set, and argument 10 is the alpha.
void F_DrawSpritePos(ZK_ARGS)
{
    CSprite* s = SpriteArg(argc, args);
    if (s == nullptr || !BitmapOnly(s, "draw_sprite_pos")) return;
    s->DrawPos(Arg_Truncated(argc, args, 1), Arg_Float(argc, args, 2), Arg_Float(argc, args, 3),
               Arg_Float(argc, args, 4), Arg_Float(argc, args, 5), Arg_Float(argc, args, 6),
               Arg_Float(argc, args, 7), Arg_Float(argc, args, 8), Arg_Float(argc, args, 9), 0xFFFFFFFFu,
               Arg_Float(argc, args, 10));
}

// Arguments 2 to 5 choose the part of the frame (left, top, width, height) and 6 and 7 say where
// it goes. Both scales are fixed at 1.
void F_DrawSpritePart(ZK_ARGS)
{
    CSprite* s = SpriteArg(argc, args);
    if (s == nullptr || !BitmapOnly(s, "draw_sprite_part")) return;
    s->DrawPart(SubImage(argc, args, 1, self), Arg_Float(argc, args, 2), Arg_Float(argc, args, 3),
                Arg_Float(argc, args, 4), Arg_Float(argc, args, 5), Arg_Float(argc, args, 6),
                Arg_Float(argc, args, 7), 1, 1, kWhite, DrawAlpha());
}

// The same first eight arguments as the plain part form, then x scale, y scale, blend and alpha in
// 8 to 11.
void F_DrawSpritePartExt(ZK_ARGS)
{
    CSprite* s = SpriteArg(argc, args);
    if (s == nullptr || !BitmapOnly(s, "draw_sprite_part_ext")) return;
    s->DrawPart(SubImage(argc, args, 1, self), Arg_Float(argc, args, 2), Arg_Float(argc, args, 3),
                Arg_Float(argc, args, 4), Arg_Float(argc, args, 5), Arg_Float(argc, args, 6),
                Arg_Float(argc, args, 7), Arg_Float(argc, args, 8), Arg_Float(argc, args, 9),
                Arg_Bits(argc, args, 10), Arg_Float(argc, args, 11));
}

// Arguments 2 to 10 are the part, its position, the scales and the angle. Four separate colours
// follow in 11 to 14, and one alpha in 15 applies to the whole draw.
void F_DrawSpriteGeneral(ZK_ARGS)
{
    CSprite* s = SpriteArg(argc, args);
    if (s == nullptr || !BitmapOnly(s, "draw_sprite_general")) return;
    s->DrawGeneral(SubImage(argc, args, 1, self), Arg_Float(argc, args, 2), Arg_Float(argc, args, 3),
                   Arg_Float(argc, args, 4), Arg_Float(argc, args, 5), Arg_Float(argc, args, 6),
                   Arg_Float(argc, args, 7), Arg_Float(argc, args, 8), Arg_Float(argc, args, 9),
                   Arg_Float(argc, args, 10), Arg_Bits(argc, args, 11), Arg_Bits(argc, args, 12),
                   Arg_Bits(argc, args, 13), Arg_Bits(argc, args, 14), Arg_Float(argc, args, 15));
}

// Arguments 4 and 5 are the size to draw at, not scale factors. The kind check is not made here,
// so a sprite of any kind reaches DrawStretched.
void F_DrawSpriteStretched(ZK_ARGS)
{
    if (CSprite* s = SpriteArg(argc, args))
        s->DrawStretched(SubImage(argc, args, 1, self), Arg_Float(argc, args, 2), Arg_Float(argc, args, 3),
                         Arg_Float(argc, args, 4), Arg_Float(argc, args, 5), kWhite, DrawAlpha());
}

void F_DrawSpriteStretchedExt(ZK_ARGS)
{
    if (CSprite* s = SpriteArg(argc, args))
        s->DrawStretched(SubImage(argc, args, 1, self), Arg_Float(argc, args, 2), Arg_Float(argc, args, 3),
                         Arg_Float(argc, args, 4), Arg_Float(argc, args, 5), Arg_Bits(argc, args, 6),
                         Arg_Float(argc, args, 7));
}

// Repeats in both directions at scale 1 over the area from 0, 0 to the room's size, with arguments
// 2 and 3 as the starting position. Without a room that area is empty.
void F_DrawSpriteTiled(ZK_ARGS)
{
    if (CSprite* s = SpriteArg(argc, args))
        s->DrawTiled(SubImage(argc, args, 1, self), Arg_Float(argc, args, 2), Arg_Float(argc, args, 3), 1, 1,
                     true, true, 0, 0, RoomWidth(), RoomHeight(), kWhite, DrawAlpha());
}

// Arguments 4 and 5 replace the fixed scales, 6 and 7 the white blend and the current alpha. The
// filled area is still the whole room.
void F_DrawSpriteTiledExt(ZK_ARGS)
{
    if (CSprite* s = SpriteArg(argc, args))
        s->DrawTiled(SubImage(argc, args, 1, self), Arg_Float(argc, args, 2), Arg_Float(argc, args, 3),
                     Arg_Float(argc, args, 4), Arg_Float(argc, args, 5), true, true, 0, 0, RoomWidth(),
                     RoomHeight(), Arg_Bits(argc, args, 6), Arg_Float(argc, args, 7));
}

// A background has no frame, so from here on each argument sits one place earlier than in the
// matching sprite function: x is 1, not 2.
void F_DrawBackground(ZK_ARGS)
{
    if (CBackground* b = BackgroundArg(argc, args))
        b->Draw(Arg_Float(argc, args, 1), Arg_Float(argc, args, 2));
}

void F_DrawBackgroundExt(ZK_ARGS)
{
    if (CBackground* b = BackgroundArg(argc, args))
        b->DrawExt(Arg_Float(argc, args, 1), Arg_Float(argc, args, 2), Arg_Float(argc, args, 3),
                   Arg_Float(argc, args, 4), Arg_Float(argc, args, 5), Arg_Bits(argc, args, 6),
                   Arg_Float(argc, args, 7));
}

// Left, top, width and height are arguments 1 to 4, the position 5 and 6. This is the order
// RoomBackgroundPart passes too.
void F_DrawBackgroundPart(ZK_ARGS)
{
    if (CBackground* b = BackgroundArg(argc, args))
        b->DrawPart(Arg_Float(argc, args, 1), Arg_Float(argc, args, 2), Arg_Float(argc, args, 3),
                    Arg_Float(argc, args, 4), Arg_Float(argc, args, 5), Arg_Float(argc, args, 6), 1, 1,
                    kWhite, DrawAlpha());
}

void F_DrawBackgroundPartExt(ZK_ARGS)
{
    if (CBackground* b = BackgroundArg(argc, args))
        b->DrawPart(Arg_Float(argc, args, 1), Arg_Float(argc, args, 2), Arg_Float(argc, args, 3),
                    Arg_Float(argc, args, 4), Arg_Float(argc, args, 5), Arg_Float(argc, args, 6),
                    Arg_Float(argc, args, 7), Arg_Float(argc, args, 8), Arg_Bits(argc, args, 9),
                    Arg_Float(argc, args, 10));
}

// Nine floats in 1 to 9, the four colours in 10 to 13 and the alpha in 14.
void F_DrawBackgroundGeneral(ZK_ARGS)
{
    if (CBackground* b = BackgroundArg(argc, args))
        b->DrawGeneral(Arg_Float(argc, args, 1), Arg_Float(argc, args, 2), Arg_Float(argc, args, 3),
                       Arg_Float(argc, args, 4), Arg_Float(argc, args, 5), Arg_Float(argc, args, 6),
                       Arg_Float(argc, args, 7), Arg_Float(argc, args, 8), Arg_Float(argc, args, 9),
                       Arg_Bits(argc, args, 10), Arg_Bits(argc, args, 11), Arg_Bits(argc, args, 12),
                       Arg_Bits(argc, args, 13), Arg_Float(argc, args, 14));
}

void F_DrawBackgroundStretched(ZK_ARGS)
{
    if (CBackground* b = BackgroundArg(argc, args))
        b->DrawStretched(Arg_Float(argc, args, 1), Arg_Float(argc, args, 2), Arg_Float(argc, args, 3),
                         Arg_Float(argc, args, 4), kWhite, DrawAlpha());
}

void F_DrawBackgroundStretchedExt(ZK_ARGS)
{
    if (CBackground* b = BackgroundArg(argc, args))
        b->DrawStretched(Arg_Float(argc, args, 1), Arg_Float(argc, args, 2), Arg_Float(argc, args, 3),
                         Arg_Float(argc, args, 4), Arg_Bits(argc, args, 5), Arg_Float(argc, args, 6));
}

// Fills the room's area like the sprite version, so the position only shifts the pattern and does
// not limit where it appears.
void F_DrawBackgroundTiled(ZK_ARGS)
{
    if (CBackground* b = BackgroundArg(argc, args))
        b->DrawTiled(Arg_Float(argc, args, 1), Arg_Float(argc, args, 2), 1, 1, true, true, 0, 0, RoomWidth(),
                     RoomHeight(), kWhite, DrawAlpha());
}

void F_DrawBackgroundTiledExt(ZK_ARGS)
{
    if (CBackground* b = BackgroundArg(argc, args))
        b->DrawTiled(Arg_Float(argc, args, 1), Arg_Float(argc, args, 2), Arg_Float(argc, args, 3),
                     Arg_Float(argc, args, 4), true, true, 0, 0, RoomWidth(), RoomHeight(),
                     Arg_Bits(argc, args, 5), Arg_Float(argc, args, 6));
}

// ---- what others draw through ----

void ActionSprite(int sprite, int frame, float x, float y, float xscale, float yscale, float angle, uint32_t blend,
                  float alpha)
{
    // A missing sprite is skipped without a message, unlike SpriteArg. The frame is already whole
    // and is passed on as it is, so a negative one does not select an instance's image.
    if (CSprite* s = Sprite_Get(sprite)) s->SpriteDraw(frame, x, y, xscale, yscale, angle, blend, alpha);
}

// One flag switches repetition in both directions together, and the clip area starts at 0, 0 with
// the size the caller gives.
void ActionBackground(int background, float x, float y, bool tiled, int clipWidth, int clipHeight, uint32_t blend,
                      float alpha)
{
    if (CBackground* b = Background_Get(background))
        b->DrawTiled(x, y, 1, 1, tiled, tiled, 0, 0, (float)clipWidth, (float)clipHeight, blend, alpha);
}

bool ActionBackgroundReplace(int background, const char* file)
{
    const CBackground* b = Background_Get(background);
    if (b == nullptr) return false;
    // The transparency, smoothing and preload settings of the present background are passed along,
    // so the new image takes them over and the caller need name just the file.
    return Background_Replace(background, file, b->GetTransparent(), b->GetSmooth(), b->GetPreload());
}

// The pointer is used without a test, so the caller must pass an existing sprite. The colour
// changes type but keeps its bits.
void ParticleSprite(CSprite* sprite, int frame, float x, float y, float xscale, float yscale, float angle,
                    int colour, float alpha)
{
    sprite->SpriteDraw(frame, x, y, xscale, yscale, angle, (uint32_t)colour, alpha);
}

// Room drawing: an instance's own sprite (frame rounded down), the room's
// background layers and its tiles.
void RoomSprite(CSprite* sprite, float frame, float x, float y, float xscale, float yscale, float angle,
                uint32_t colour, float alpha)
{
    sprite->SpriteDraw(Real_TruncInt32(std::floor(frame)), x, y, xscale, yscale, angle, colour, alpha);
}

// Here the frame is an int already, so it needs no rounding, in contrast to RoomSprite.
void RoomSpriteSimple(CSprite* sprite, int frame, float x, float y)
{
    sprite->SpriteDrawSimple(frame, x, y);
}

// Each direction has its own repeat flag and the clip area its own origin, which the script
// functions fix at true and 0, 0. A missing background draws nothing.
void RoomBackgroundTiled(int background, float x, float y, float xscale, float yscale, bool hRepeat, bool vRepeat,
                         float clipLeft, float clipTop, float clipWidth, float clipHeight, uint32_t colour,
                         float alpha)
{
    if (CBackground* b = Background_Get(background))
        b->DrawTiled(x, y, xscale, yscale, hRepeat, vRepeat, clipLeft, clipTop, clipWidth, clipHeight, colour,
                     alpha);
}

void RoomBackgroundPart(int background, float left, float top, float width, float height, float x, float y,
                        float xscale, float yscale, uint32_t colour, float alpha)
{
    if (CBackground* b = Background_Get(background))
        b->DrawPart(left, top, width, height, x, y, xscale, yscale, colour, alpha);
}

// A download for an image resource: the user data of the request until its cleanup.
struct ImageRequest
{
    // Receives the finished download. The index and flags below are handed back to it unchanged,
    // so it can tell which image the bytes are for.
    ImageDownloadDone done;
    int index;
    int flags;
};

// Translates the general HTTP callback into the image one: it unpacks the request's address,
// status and bytes, and returns whatever the image callback returns. It does not free the data,
// which is left to ImageRequestCleanup.
int ImageRequestDone(HTTP_REQ_CONTEXT* request, void* data, int* map)
{
    const ImageRequest* r = static_cast<const ImageRequest*>(data);
    return r->done(request->m_pURL, request->m_httpStatus, reinterpret_cast<const uint8_t*>(request->m_pData),
                   request->m_dataLength, r->index, r->flags, map);
}

void ImageRequestCleanup(HTTP_REQ_CONTEXT* request)
{
    delete static_cast<ImageRequest*>(request->m_pUserData);
    // Cleared so that nothing reaches the deleted block through the request, and a second cleanup
    // would delete null, which does nothing.
    request->m_pUserData = nullptr;
}

bool ImageDownload(const char* url, ImageDownloadDone done, int index, int flags)
{
    // Allocated on the heap because the record has to outlive this call: both callbacks use it
    // later, and the cleanup deletes it.
    return Http_Get(url, ImageRequestDone, ImageRequestCleanup, new ImageRequest{done, index, flags});
}
} // namespace

// Fills the tables through which actions, particles and room drawing reach sprites and
// backgrounds, so it has to run before any of them draws by these entries.
void InstallSpriteDrawHooks()
{
    g_ActionDraw.sprite = ActionSprite;
    g_ActionDraw.background = ActionBackground;
    g_ActionDraw.backgroundReplace = ActionBackgroundReplace;
    g_ParticleDrawHooks.drawSprite = ParticleSprite;
    g_RoomDrawHooks.spriteDraw = RoomSprite;
    g_RoomDrawHooks.spriteDrawSimple = RoomSpriteSimple;
    g_RoomDrawHooks.backgroundTiled = RoomBackgroundTiled;
    g_RoomDrawHooks.backgroundPart = RoomBackgroundPart;
    g_ImageDownload.get = ImageDownload;
    Sprite_InstallVectorDrawing();
}

// Each count is one more than the highest argument index its handler reads: draw_sprite_general
// reads up to 15 and is registered with 16. Change both together.
void InitSpriteDrawFunctions()
{
    Function_Add("draw_self", F_DrawSelf, 0);
    Function_Add("draw_sprite", F_DrawSprite, 4);
    Function_Add("draw_sprite_ext", F_DrawSpriteExt, 9);
    Function_Add("draw_sprite_pos", F_DrawSpritePos, 11);
    Function_Add("draw_sprite_part", F_DrawSpritePart, 8);
    Function_Add("draw_sprite_part_ext", F_DrawSpritePartExt, 12);
    Function_Add("draw_sprite_general", F_DrawSpriteGeneral, 16);
    Function_Add("draw_sprite_stretched", F_DrawSpriteStretched, 6);
    Function_Add("draw_sprite_stretched_ext", F_DrawSpriteStretchedExt, 8);
    Function_Add("draw_sprite_tiled", F_DrawSpriteTiled, 4);
    Function_Add("draw_sprite_tiled_ext", F_DrawSpriteTiledExt, 8);
    Function_Add("draw_background", F_DrawBackground, 3);
    Function_Add("draw_background_ext", F_DrawBackgroundExt, 8);
    Function_Add("draw_background_part", F_DrawBackgroundPart, 7);
    Function_Add("draw_background_part_ext", F_DrawBackgroundPartExt, 11);
    Function_Add("draw_background_general", F_DrawBackgroundGeneral, 15);
    Function_Add("draw_background_stretched", F_DrawBackgroundStretched, 5);
    Function_Add("draw_background_stretched_ext", F_DrawBackgroundStretchedExt, 7);
    Function_Add("draw_background_tiled", F_DrawBackgroundTiled, 3);
    Function_Add("draw_background_tiled_ext", F_DrawBackgroundTiledExt, 7);
}
