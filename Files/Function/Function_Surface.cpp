// Surface functions: create, resize, free and query surfaces, make them the
// render target, draw them, save them as PNG files, read pixels and copy
// rectangles between them.
#include "Code/Code_Error.h"
#include "Code/Code_Function.h"
#include "Function/Function_Convert.h"
#include "Function/Function_Services.h"
#include "Graphics/Graphics_Pixels.h"
#include "Graphics/Graphics_Services.h"
#include "Graphics/Graphics_Surface.h"
#include "Platform/Platform_Memory.h"
#include "Room/Room_Class.h"

namespace
{

// Supplies the alpha for the plain part, stretched and tiled draws, whose scripts pass none. The
// _ext and general variants take their alpha from an argument, so the current draw alpha does not
// enter through them.
float DrawAlpha()
{
    return static_cast<float>(GR_Draw_GetAlpha());
}

// The surface named by argument i, or false with the message.
bool SurfaceArgument(int argc, const SValue* args, int i, int* id)
{
    *id = Arg_Rounded(argc, args, i);
    // The id is stored before this test, so *id holds the rounded number even when the answer is
    // false. Callers must stop on false and not use it.
    if (GR_Surface_Exists(*id)) return true;
    Error_ShowRuntime("Trying to use non-existing surface.", false);
    return false;
}

// Looks up in two steps: surface id to texture id, then texture id to the platform texture. It
// makes no check of its own, so callers run SurfaceArgument on the id first.
PlatformTexture* TextureOf(int id)
{
    return GR_Texture_Get(GR_Surface_GetTexture(id));
}

// ---- management ----

// The largest side a surface may have.
constexpr int kMaxSurfaceSide = 8192;

// Rounds both sides before testing them, so 0.4 becomes 0 and is refused with the message. Just
// the lower bound is tested here; an oversized request goes on to GR_Surface_Create.
void F_SurfaceCreate(SValue* r, CInstance*, CInstance*, int argc, SValue* args)
{
    Value_SetReal(r, 0.0);
    const int w = Arg_Rounded(argc, args, 0), h = Arg_Rounded(argc, args, 1);
    if (w <= 0 || h <= 0)
    {
        Error_ShowRuntime("Invalid surface dimensions", false);
        return;
    }
    // A size the device cannot make is no surface: -1, never the valid id 0.
    Value_SetReal(r, GR_Surface_Create(w, h, -1));
}

// Checks run from cheap to specific: argument count, argument kinds, size, the application
// surface, then existence. The result stays 0 unless a resize is done or recorded.
void F_SurfaceResize(SValue* r, CInstance*, CInstance*, int argc, SValue* args)
{
    Value_SetReal(r, 0.0);
    if (argc != 3)
    {
        Error_ShowRuntime("Invalid argument count", false);
        return;
    }
    if (!Arg_IsNumber(argc, args, 0) || !Arg_IsNumber(argc, args, 1) || !Arg_IsNumber(argc, args, 2))
    {
        Error_ShowRuntime("Invalid arguments", false);
        return;
    }
    const double wd = Arg_Real(argc, args, 1), hd = Arg_Real(argc, args, 2);
    // The limits are tested on the doubles because converting one outside the int range is
    // undefined behaviour. The test is written as "not inside the range" so that NaN, which fails
    // every comparison, is refused too. 8192 itself is accepted.
    if (!(wd > 0 && hd > 0 && wd <= kMaxSurfaceSide && hd <= kMaxSurfaceSide))
    {
        Error_ShowRuntime("Invalid surface dimensions", false);
        return;
    }
    const int id = Arg_Truncated(argc, args, 0);
    const int w = static_cast<int>(wd), h = static_cast<int>(hd);
    // A fraction below 1 passes the test above but truncates to nothing: 0.5 is greater than 0,
    // yet becomes 0 as an int. This second test catches it.
    if (w <= 0 || h <= 0)
    {
        Error_ShowRuntime("Invalid surface dimensions", false);
        return;
    }
    // The application surface is not resized here. The wanted size is recorded for later and the
    // result is 1 for a recorded request, not a finished one. This comes before the existence
    // test, so the request is taken without asking GR_Surface_Exists.
    if (static_cast<uint32_t>(id) == g_AppSurface.surfaceId)
    {
        // Plain assignments: a second request made while one is still pending replaces its size,
        // so 640 by 480 followed by 800 by 600 leaves 800 by 600.
        g_AppSurface.pendingWidth = w;
        g_AppSurface.pendingHeight = h;
        g_AppSurface.resizePending = true;
        Value_SetReal(r, 1.0);
        return;
    }
    if (!GR_Surface_Exists(id))
    {
        Error_ShowRuntime("Surface does not exist", false);
        return;
    }
    Value_SetReal(r, GR_Surface_Resize(id, w, h) ? 1.0 : 0.0);
}

// Answers without raising a message, so a script can test an id before passing it to the draw
// functions, which do complain about a missing surface.
void F_SurfaceExists(SValue* r, CInstance*, CInstance*, int argc, SValue* args)
{
    Value_SetReal(r, GR_Surface_Exists(Arg_Rounded(argc, args, 0)) ? 1.0 : 0.0);
}
void F_SurfaceFree(SValue* r, CInstance*, CInstance*, int argc, SValue* args)
{
    // The result is 0 whatever happens, and no existence check is made here, so this function
    // itself shows no message for an unknown id.
    Value_SetReal(r, 0.0);
    GR_Surface_Free(Arg_Rounded(argc, args, 0), false);
}
// Hands the id straight on without SurfaceArgument, as the height and texture queries do. The
// answer for an unknown id is therefore whatever GR_Surface_GetWidth gives.
void F_SurfaceGetWidth(SValue* r, CInstance*, CInstance*, int argc, SValue* args)
{
    Value_SetReal(r, GR_Surface_GetWidth(Arg_Rounded(argc, args, 0)));
}
void F_SurfaceGetHeight(SValue* r, CInstance*, CInstance*, int argc, SValue* args)
{
    Value_SetReal(r, GR_Surface_GetHeight(Arg_Rounded(argc, args, 0)));
}
// The texture id as a pointer-kind value, usable as a texture handle.
void F_SurfaceGetTexture(SValue* r, CInstance*, CInstance*, int argc, SValue* args)
{
    Value_SetPointer(
        r, reinterpret_cast<void*>(static_cast<intptr_t>(GR_Surface_GetTexture(Arg_Rounded(argc, args, 0)))));
}
// The result is 1 when the target was changed and 0 when GR_Surface_SetTarget refused; the surface
// is not checked here first.
void F_SurfaceSetTarget(SValue* r, CInstance*, CInstance*, int argc, SValue* args)
{
    Value_SetReal(r, GR_Surface_SetTarget(Arg_Rounded(argc, args, 0)) ? 1.0 : 0.0);
}
void F_SurfaceSetTargetExt(SValue* r, CInstance*, CInstance*, int argc, SValue* args)
{
    Value_SetReal(r, GR_Surface_SetTargetExt(Arg_Rounded(argc, args, 0), Arg_Rounded(argc, args, 1)) ? 1.0
                                                                                                     : 0.0);
}
void F_SurfaceResetTarget(SValue* r, CInstance*, CInstance*, int, SValue*)
{
    Value_SetReal(r, GR_Surface_ResetTarget() ? 1.0 : 0.0);
}

// ---- drawing ----

void F_DrawSurface(SValue* r, CInstance*, CInstance*, int argc, SValue* args)
{
    // Set before the surface check so that the result is a defined number on the error path as
    // well.
    Value_SetReal(r, 0.0);
    int id;
    if (SurfaceArgument(argc, args, 0, &id))
        GR_Surface_Draw(id, Arg_Float(argc, args, 1), Arg_Float(argc, args, 2));
}
void F_DrawSurfaceExt(SValue* r, CInstance*, CInstance*, int argc, SValue* args)
{
    Value_SetReal(r, 0.0);
    int id;
    if (!SurfaceArgument(argc, args, 0, &id)) return;
    GR_Surface_DrawExt(id, Arg_Float(argc, args, 1), Arg_Float(argc, args, 2), Arg_Float(argc, args, 3),
                       Arg_Float(argc, args, 4), Arg_Float(argc, args, 5), Arg_Colour(argc, args, 6),
                       Arg_Float(argc, args, 7));
}
// Arguments 1 to 4 select the part and 5 and 6 place it. The rest is fixed: scale 1 in both
// directions, white, which leaves the colours unchanged, and the current draw alpha.
void F_DrawSurfacePart(SValue* r, CInstance*, CInstance*, int argc, SValue* args)
{
    Value_SetReal(r, 0.0);
    int id;
    if (!SurfaceArgument(argc, args, 0, &id)) return;
    GR_Surface_DrawPart(id, Arg_Float(argc, args, 1), Arg_Float(argc, args, 2), Arg_Float(argc, args, 3),
                        Arg_Float(argc, args, 4), Arg_Float(argc, args, 5), Arg_Float(argc, args, 6), 1.0f,
                        1.0f, 0xFFFFFF, DrawAlpha());
}
// Goes through the same GR_Surface_DrawPart call as the plain version, with arguments 7 to 10 in
// place of its fixed scales, white and draw alpha. A change to that call has to be made in both.
void F_DrawSurfacePartExt(SValue* r, CInstance*, CInstance*, int argc, SValue* args)
{
    Value_SetReal(r, 0.0);
    int id;
    if (!SurfaceArgument(argc, args, 0, &id)) return;
    GR_Surface_DrawPart(id, Arg_Float(argc, args, 1), Arg_Float(argc, args, 2), Arg_Float(argc, args, 3),
                        Arg_Float(argc, args, 4), Arg_Float(argc, args, 5), Arg_Float(argc, args, 6),
                        Arg_Float(argc, args, 7), Arg_Float(argc, args, 8), Arg_Colour(argc, args, 9),
                        Arg_Float(argc, args, 10));
}
// After the nine numbers at 1 to 9 come four colours at 10 to 13 and the alpha at 14, which makes
// the 15 arguments it is registered with.
void F_DrawSurfaceGeneral(SValue* r, CInstance*, CInstance*, int argc, SValue* args)
{
    Value_SetReal(r, 0.0);
    int id;
    if (!SurfaceArgument(argc, args, 0, &id)) return;
    GR_Surface_DrawGeneral(id, Arg_Float(argc, args, 1), Arg_Float(argc, args, 2), Arg_Float(argc, args, 3),
                           Arg_Float(argc, args, 4), Arg_Float(argc, args, 5), Arg_Float(argc, args, 6),
                           Arg_Float(argc, args, 7), Arg_Float(argc, args, 8), Arg_Float(argc, args, 9),
                           Arg_Colour(argc, args, 10), Arg_Colour(argc, args, 11), Arg_Colour(argc, args, 12),
                           Arg_Colour(argc, args, 13), Arg_Float(argc, args, 14));
}
// Arguments 3 and 4 give the size to fill, not a scale. Colour and alpha are filled in here, while
// the _ext version reads them from arguments 5 and 6.
void F_DrawSurfaceStretched(SValue* r, CInstance*, CInstance*, int argc, SValue* args)
{
    Value_SetReal(r, 0.0);
    int id;
    if (!SurfaceArgument(argc, args, 0, &id)) return;
    GR_Surface_DrawStretched(id, Arg_Float(argc, args, 1), Arg_Float(argc, args, 2), Arg_Float(argc, args, 3),
                             Arg_Float(argc, args, 4), 0xFFFFFF, DrawAlpha());
}
void F_DrawSurfaceStretchedExt(SValue* r, CInstance*, CInstance*, int argc, SValue* args)
{
    Value_SetReal(r, 0.0);
    int id;
    if (!SurfaceArgument(argc, args, 0, &id)) return;
    GR_Surface_DrawStretched(id, Arg_Float(argc, args, 1), Arg_Float(argc, args, 2), Arg_Float(argc, args, 3),
                             Arg_Float(argc, args, 4), Arg_Colour(argc, args, 5), Arg_Float(argc, args, 6));
}
// Gives 0 when no room is current, so the tiled draws pass an empty area instead of reading
// through a null pointer.
float RoomWidth()
{
    return Run_Room != nullptr ? static_cast<float>(Run_Room->m_width) : 0.0f;
}
float RoomHeight()
{
    return Run_Room != nullptr ? static_cast<float>(Run_Room->m_height) : 0.0f;
}
// The area covered starts at 0, 0 and ends at the room's size, so a room of 640 by 480 is tiled
// over 640 by 480 whatever the x and y arguments are.
void F_DrawSurfaceTiled(SValue* r, CInstance*, CInstance*, int argc, SValue* args)
{
    Value_SetReal(r, 0.0);
    int id;
    if (!SurfaceArgument(argc, args, 0, &id)) return;
    GR_Surface_DrawTiled(id, Arg_Float(argc, args, 1), Arg_Float(argc, args, 2), 1.0f, 1.0f, true, true, 0.0f,
                         0.0f, RoomWidth(), RoomHeight(), 0xFFFFFF, DrawAlpha());
}
void F_DrawSurfaceTiledExt(SValue* r, CInstance*, CInstance*, int argc, SValue* args)
{
    Value_SetReal(r, 0.0);
    int id;
    if (!SurfaceArgument(argc, args, 0, &id)) return;
    GR_Surface_DrawTiled(id, Arg_Float(argc, args, 1), Arg_Float(argc, args, 2), Arg_Float(argc, args, 3),
                         Arg_Float(argc, args, 4), true, true, 0.0f, 0.0f, RoomWidth(), RoomHeight(),
                         Arg_Colour(argc, args, 5), Arg_Float(argc, args, 6));
}

// ---- saving, pixels and copies ----

// The file name argument; null (with the message) when it has no text.
const char* SaveName(int argc, const SValue* args, int i)
{
    const char* name = Arg_Text(argc, args, i);
    if (name != nullptr && name[0] != '\0') return name;
    Error_ShowRuntime("Trying to save surface to empty image file name.", false);
    return nullptr;
}

// Writes (x, y, w, h) of the surface with its own alpha.
void SaveSurface(int id, const char* name, int x, int y, int w, int h)
{
    // An empty rectangle ends quietly: no message and no file.
    if (w <= 0 || h <= 0) return;
    // The block belongs to this function from here on and must be released with ZK_FREE. Null
    // means that nothing was read, and then no file is written.
    uint8_t* block = Graphics::ReadTexturePixels(TextureOf(id), x, y, w, h);
    if (block == nullptr) return;
    // The pixels arrive with blue first, while PNG data has red first. The swap works on the block
    // itself and so has to come before the save.
    Pixels_SwapRB(block, w, h);
    Pixels_SavePng(name, block, w, h);
    ZK_FREE(block);
}

// The surface is checked before the name, so a call with both wrong shows just the surface
// message. The result is 0 whether or not a file was written.
void F_SurfaceSave(SValue* r, CInstance*, CInstance*, int argc, SValue* args)
{
    Value_SetReal(r, 0.0);
    int id;
    if (!SurfaceArgument(argc, args, 0, &id)) return;
    const char* name = SaveName(argc, args, 1);
    if (name != nullptr) SaveSurface(id, name, 0, 0, GR_Surface_GetWidth(id), GR_Surface_GetHeight(id));
}
// Arguments 2 to 5 are x, y, width and height. They are passed on unclipped; SaveSurface rejects a
// width or height of 0 or less.
void F_SurfaceSavePart(SValue* r, CInstance*, CInstance*, int argc, SValue* args)
{
    Value_SetReal(r, 0.0);
    int id;
    if (!SurfaceArgument(argc, args, 0, &id)) return;
    const char* name = SaveName(argc, args, 1);
    if (name == nullptr) return;
    SaveSurface(id, name, Arg_Rounded(argc, args, 2), Arg_Rounded(argc, args, 3), Arg_Rounded(argc, args, 4),
                Arg_Rounded(argc, args, 5));
}

// The texel as red in the low byte, then green, blue and alpha; 0 when it cannot be read.
double SurfacePixel(int argc, const SValue* args)
{
    int id;
    if (!SurfaceArgument(argc, args, 0, &id)) return 0.0;
    uint8_t* p = Graphics::ReadTexturePixels(TextureOf(id), Arg_Rounded(argc, args, 1),
                                             Arg_Rounded(argc, args, 2), 1, 1);
    if (p == nullptr) return 0.0;
    // The bytes in memory are blue, green, red, alpha. For 30 20 10 FF in hex, red 10 goes to the
    // low byte, and the value is FF302010. Widening to uint32_t before shifting matters: an alpha
    // of 128 or more shifted by 24 would not fit a signed int.
    const uint32_t value = static_cast<uint32_t>(p[2]) | static_cast<uint32_t>(p[1]) << 8 |
                           static_cast<uint32_t>(p[0]) << 16 | static_cast<uint32_t>(p[3]) << 24;
    ZK_FREE(p);
    return value;
}
void F_SurfaceGetpixelExt(SValue* r, CInstance*, CInstance*, int argc, SValue* args)
{
    Value_SetReal(r, SurfacePixel(argc, args));
}
void F_SurfaceGetpixel(SValue* r, CInstance*, CInstance*, int argc, SValue* args)
{
    // Drops the alpha byte: FF302010 in hex becomes 302010, which is 3153936. The way through
    // double loses nothing, since a double holds every 32-bit integer exactly.
    Value_SetReal(r, static_cast<double>(static_cast<uint32_t>(SurfacePixel(argc, args)) & 0xFFFFFFu));
}

void F_SurfaceCopy(SValue* r, CInstance*, CInstance*, int argc, SValue* args)
{
    Value_SetReal(r, 0.0);
    int dest, src;
    // The destination is argument 0 and the source argument 3, with the position between them. The
    // test stops at the first bad surface, so at most one message appears.
    if (!SurfaceArgument(argc, args, 0, &dest) || !SurfaceArgument(argc, args, 3, &src)) return;
    Graphics::CopyTextureRegion(TextureOf(dest), Arg_Rounded(argc, args, 1), Arg_Rounded(argc, args, 2),
                                TextureOf(src), 0, 0, GR_Surface_GetWidth(src), GR_Surface_GetHeight(src));
}
// Arguments 1 and 2 are the place in the destination, 4 and 5 the corner in the source, 6 and 7
// the width and height. surface_copy differs in taking the whole source from 0, 0.
void F_SurfaceCopyPart(SValue* r, CInstance*, CInstance*, int argc, SValue* args)
{
    Value_SetReal(r, 0.0);
    int dest, src;
    if (!SurfaceArgument(argc, args, 0, &dest) || !SurfaceArgument(argc, args, 3, &src)) return;
    Graphics::CopyTextureRegion(TextureOf(dest), Arg_Rounded(argc, args, 1), Arg_Rounded(argc, args, 2),
                                TextureOf(src), Arg_Rounded(argc, args, 4), Arg_Rounded(argc, args, 5),
                                Arg_Rounded(argc, args, 6), Arg_Rounded(argc, args, 7));
}
} // namespace

// Ties the script names to the functions above. The last number is the argument count and must
// match the highest index the function reads plus one: draw_surface_part_ext reads up to index 10
// and is registered with 11.
void InitSurfaceFunctions()
{
    Function_Add("surface_create", F_SurfaceCreate, 2);
    Function_Add("surface_resize", F_SurfaceResize, 3);
    Function_Add("surface_exists", F_SurfaceExists, 1);
    Function_Add("surface_free", F_SurfaceFree, 1);
    Function_Add("surface_get_width", F_SurfaceGetWidth, 1);
    Function_Add("surface_get_height", F_SurfaceGetHeight, 1);
    Function_Add("surface_get_texture", F_SurfaceGetTexture, 1);
    Function_Add("surface_set_target", F_SurfaceSetTarget, 1);
    Function_Add("surface_set_target_ext", F_SurfaceSetTargetExt, 2);
    Function_Add("surface_reset_target", F_SurfaceResetTarget, 0);
    Function_Add("draw_surface", F_DrawSurface, 3);
    Function_Add("draw_surface_ext", F_DrawSurfaceExt, 8);
    Function_Add("draw_surface_part", F_DrawSurfacePart, 7);
    Function_Add("draw_surface_part_ext", F_DrawSurfacePartExt, 11);
    Function_Add("draw_surface_general", F_DrawSurfaceGeneral, 15);
    Function_Add("draw_surface_stretched", F_DrawSurfaceStretched, 5);
    Function_Add("draw_surface_stretched_ext", F_DrawSurfaceStretchedExt, 7);
    Function_Add("draw_surface_tiled", F_DrawSurfaceTiled, 3);
    Function_Add("draw_surface_tiled_ext", F_DrawSurfaceTiledExt, 7);
    Function_Add("surface_save", F_SurfaceSave, 2);
    Function_Add("surface_save_part", F_SurfaceSavePart, 6);
    Function_Add("surface_getpixel_ext", F_SurfaceGetpixelExt, 3);
    Function_Add("surface_getpixel", F_SurfaceGetpixel, 3);
    Function_Add("surface_copy", F_SurfaceCopy, 4);
    Function_Add("surface_copy_part", F_SurfaceCopyPart, 8);
}
