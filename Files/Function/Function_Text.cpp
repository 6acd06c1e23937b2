// Texture, font and text functions (part of the graphics group): texture
// handles and coordinates of sprites and fonts, texture state, the font and
// alignment of text, measuring strings and drawing text.
//
// The text drawn by the draw_text functions (and measured by the string_
// functions) is a string as it is; any number is first printed as an integer
// when it is one in single precision, else with two decimals. Arrays and
// pointers are refused with "Illegal argument type".
#include "Code/Code_Error.h"
#include "Code/Code_Function.h"
#include "Font/Font_Table.h"
#include "Font/Font_Text.h"
#include "Code/Code_Args.h"
#include "Function/Function_Services.h"
#include "Graphics/Graphics_Draw.h"
#include "Graphics/Graphics_Settings.h"
#include "Graphics/Graphics_Texture.h"
#include "Object/Object_Instance.h"
#include "Object/Object_Sprite.h"
#include "Platform/Platform_GameFile.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <initializer_list>

namespace
{

// The text of a value to draw or measure, in `buffer` when it has to be
// printed; null (after the message) for a kind that has no text.
const char* TextArgument(int argc, const SValue* args, int i, char (&buffer)[1024])
{
    const SValue& v = Arg_At(argc, args, i);
    switch (Value_Kind(&v))
    {
        case VALUE_STRING:
            // The string is returned where it lies, not copied to the buffer, so its length is not
            // limited to 1024. The pointer is good only as long as the value keeps its string.
            return v.str != nullptr ? v.str : "";
        case VALUE_REAL:
        case VALUE_INT32:
        case VALUE_INT64:
        case VALUE_UNDEFINED:
        {
            // Narrowing to float first decides what counts as an integer: 3 prints as "3" and 2.5
            // as "2.50", while 16777217 has no exact float and prints as "16777216". Integer and
            // undefined values take the same path through VarReal.
            const float x = (float)VarReal(&v);
            const double n = std::nearbyint((double)x);
            // The bound lies just below the largest long long, about 9.22e18, so the cast stays
            // defined. Larger whole numbers and infinity take the "%.2f" branch, and so does NaN,
            // which is not equal to itself. Even the largest float needs about 40 digits, well
            // within the buffer.
            if ((float)n == x && std::fabs(n) < 9.2e18)
                std::snprintf(buffer, sizeof buffer, "%lld", (long long)n);
            else
                std::snprintf(buffer, sizeof buffer, "%.2f", (double)x);
            return buffer;
        }
        default:
        {
            char message[128];
            // The message is prefixed with the name of the running script function, since this
            // helper serves both measuring and drawing. The null that follows tells the caller to
            // stop.
            std::snprintf(message, sizeof message, "%s: Illegal argument type", Function_CurrentName());
            Error_ShowRuntime(message, false);
            return nullptr;
        }
    }
}

// Stores the handle as a pointer-kind value; the step through intptr_t gives the int the width of
// a pointer first. TextureId takes such a value back and narrows it to int again.
void SetHandle(SValue* result, int handle)
{
    Value_SetPointer(result, (void*)(intptr_t)handle);
}

// The page entry of a frame of a sprite (the game file's or its own), or null.
TexturePageEntry* SpriteFramePage(const CSprite& s, int frame)
{
    // Both tests are needed: an empty list would make n zero below and the remainder a division by
    // zero.
    if (s.m_numb <= 0 || s.m_pageEntries.empty()) return nullptr;
    const int n = (int)s.m_pageEntries.size();
    // Wraps the frame number in both directions. The remainder keeps the sign in C++, so n is
    // added and the remainder taken again: with 4 frames, 5 gives 1, and -1 gives -1, then 3.
    return s.m_pageEntries[(size_t)(((frame % n) + n) % n)];
}

// Picks the frame for the sprite functions. A negative argument 1 means the calling instance's
// current frame, or frame 0 when there is no instance. The number may exceed the frame count,
// because SpriteFramePage wraps it.
int SubImage(CInstance* self, int argc, const SValue* args)
{
    const int sub = Arg_Rounded(argc, args, 1);
    if (sub >= 0) return sub;
    // Floor comes before the conversion so that an index of -0.5 becomes -1, the last frame after
    // wrapping, where truncation alone would give 0.
    return self != nullptr ? Real_TruncInt32(std::floor(self->i_imageindex)) : 0;
}
} // namespace

// A one-row array of reals owned by the result.
void Result_MakeRealArray(SValue* result, std::initializer_list<double> values)
{
    // Releases what the result held before; once pArray is overwritten below, the old content
    // could no longer be reached from it.
    Value_Free(result);
    SValueArray* block = Array_Create(result);
    // The block and the kind must both be in place before the loop, because Array_SetElement is
    // handed the result itself and has to find an array there.
    result->pArray = block;
    result->kind = VALUE_ARRAY;
    int i = 0;
    for (double d : values)
    {
        SValue v;
        Value_SetReal(&v, d);
        Array_SetElement(result, &v, i++);
    }
}

namespace
{
// Texture coordinates of a handle: the page entry's rectangle on its texture,
// else the whole texture.
void UVs(SValue* result, int handle)
{
    TexturePageEntry e;
    // The entry is read only after GR_TexturePage_FromHandle has succeeded, as it is not filled in
    // otherwise. A handle without an entry and an entry without a texture both end in the
    // whole-texture answer.
    const PlatformTexture* t = GR_TexturePage_FromHandle(handle, &e) ? GR_Texture_Get(e.texture) : nullptr;
    if (t == nullptr)
    {
        Result_MakeRealArray(result, {0, 0, 1, 1});
        return;
    }
    // Pixels become fractions of the texture, in the order left, top, right, bottom. On a texture
    // of 256 by 128, an entry at 64, 32 with a size of 64 by 32 gives 0.25, 0.25, 0.5, 0.5.
    const float iw = 1.0f / (float)t->Width(), ih = 1.0f / (float)t->Height();
    Result_MakeRealArray(result, {e.sourceX * (double)iw, e.sourceY * (double)ih,
                                  (e.sourceX + e.targetWidth) * (double)iw,
                                  (e.sourceY + e.targetHeight) * (double)ih});
}

// Shared check of the two sprite texture functions. On null the message has already been shown,
// and the callers return without writing a result.
const CSprite* TextureSprite(int argc, const SValue* args)
{
    const int index = Arg_Rounded(argc, args, 0);
    if (!Sprite_Exists(index))
    {
        Error_ShowRuntime("Trying to get texture from non-existing sprite.", false);
        return nullptr;
    }
    return Sprite_Get(index);
}

void F_SpriteGetTexture(ZK_ARGS)
{
    const CSprite* s = TextureSprite(argc, args);
    if (s == nullptr) return;
    // Kinds 1 and 2 are refused with a message of their own and the result -1, before any page
    // entry is looked up.
    if (s->m_kind == 1 || s->m_kind == 2)
    {
        Error_ShowRuntime(s->m_kind == 1 ? "sprite_get_texture: not supported for vector sprites"
                                         : "sprite_get_texture: not supported for skeleton based sprites",
                          false);
        Value_SetReal(result, -1);
        return;
    }
    // SpriteFramePage may return null for a sprite without frames; the sprite is passed along with
    // it, so GR_TexturePage_Handle receives both.
    SetHandle(result, GR_TexturePage_Handle(SpriteFramePage(*s, SubImage(self, argc, args)), s));
}

void F_SpriteGetUVs(ZK_ARGS)
{
    const CSprite* s = TextureSprite(argc, args);
    if (s == nullptr) return;
    // Stricter than sprite_get_texture: any kind other than 0 is refused, and the result is left
    // as it was instead of being set to -1.
    if (s->m_kind != 0)
    {
        Error_ShowRuntime("sprite_get_uvs: not supported for vector sprites", false);
        return;
    }
    UVs(result, GR_TexturePage_Handle(SpriteFramePage(*s, SubImage(self, argc, args)), s));
}

// The background counterpart of TextureSprite: shows the message and returns null for an unknown
// index, and the callers then leave the result alone.
const CBackground* TextureBackground(int argc, const SValue* args)
{
    const int index = Arg_Rounded(argc, args, 0);
    if (!Background_Exists(index))
    {
        Error_ShowRuntime("Trying to get texture from non-existing background.", false);
        return nullptr;
    }
    return Background_Get(index);
}

void F_BackgroundGetTexture(ZK_ARGS)
{
    if (const CBackground* b = TextureBackground(argc, args)) SetHandle(result, b->GetTexture());
}

void F_BackgroundGetUVs(ZK_ARGS)
{
    if (const CBackground* b = TextureBackground(argc, args)) UVs(result, b->GetTexture());
}

// Font_Get doubles as the existence test here, its null being the sign of a missing font, so no
// separate check comes first.
CFontZT* TextureFont(int argc, const SValue* args)
{
    CFontZT* font = Font_Get(Arg_Rounded(argc, args, 0));
    if (font == nullptr) Error_ShowRuntime("trying to get texture from non-existing font", false);
    return font;
}

void F_FontGetTexture(ZK_ARGS)
{
    if (CFontZT* font = TextureFont(argc, args)) SetHandle(result, font->GetTexture());
}

void F_FontGetUVs(ZK_ARGS)
{
    if (CFontZT* font = TextureFont(argc, args)) UVs(result, font->GetTexture());
}

// Accepts a pointer-kind handle, as sprite_get_texture and surface_get_texture return it, or a
// plain number. Without arguments it gives -1. Note the parameter order: args comes before argc
// here.
int TextureId(const SValue* args, int argc)
{
    return argc > 0 ? (int)Arg_GetPointerOrNumber(argc, args, 0) : -1;
}

void F_TextureExists(ZK_ARGS)
{
    Value_SetReal(result, GR_Texture_Exists(TextureId(args, argc)) ? 1 : 0);
}
void F_TextureGetWidth(ZK_ARGS)
{
    Value_SetReal(result, GR_Texture_GetWidth(TextureId(args, argc)));
}
void F_TextureGetHeight(ZK_ARGS)
{
    Value_SetReal(result, GR_Texture_GetHeight(TextureId(args, argc)));
}
// Writes no result, like the texture setters that follow; they just pass their arguments on.
void F_TexturePreload(ZK_ARGS)
{
    GR_Texture_Preload(TextureId(args, argc));
}
void F_TextureSetPriority(ZK_ARGS)
{
    GR_Texture_SetPriority(TextureId(args, argc), Arg_Rounded(argc, args, 1));
}
void F_TextureSetInterpolation(ZK_ARGS)
{
    GR_Texture_SetInterpolation(Arg_FlagSingle(argc, args, 0));
}
// The flag moves to argument 1 here, behind a number in argument 0 that the plain version does not
// have. The repeat pair is laid out the same way.
void F_TextureSetInterpolationExt(ZK_ARGS)
{
    GR_Texture_SetInterpolationExt(Arg_Rounded(argc, args, 0), Arg_FlagSingle(argc, args, 1));
}
void F_TextureSetRepeat(ZK_ARGS)
{
    GR_Texture_SetRepeat(Arg_FlagSingle(argc, args, 0));
}
void F_TextureSetRepeatExt(ZK_ARGS)
{
    GR_Texture_SetRepeatExt(Arg_Rounded(argc, args, 0), Arg_FlagSingle(argc, args, 1));
}
void F_TextureSetBlending(ZK_ARGS)
{
    GR_Texture_SetBlending(Arg_FlagSingle(argc, args, 0));
}

void F_ShaderEnableCornerId(ZK_ARGS)
{
    // This is the result on all paths, the successful one included, so it tells a script nothing
    // about success.
    Value_SetReal(result, -1);
    if (argc != 1)
    {
        Error_ShowRuntime("draw_enable_corner_id: Illegal argument count", false);
        return;
    }
    // Only a real is accepted; a value of another kind gets the message and the setting stays as
    // it was.
    if (!Arg_IsReal(argc, args, 0))
    {
        Error_ShowRuntime("draw_enable_corner_id: Illegal argument type", false);
        return;
    }
    // Strictly above one half counts as on: 1 switches it on, while 0 and 0.5 switch it off.
    DrawState.cornerIds = Arg_Real(argc, args, 0) > 0.5;
}

// ---- fonts and text ----

void F_DrawSetFont(ZK_ARGS)
{
    GR_Text_SetFont(Arg_Rounded(argc, args, 0));
}
void F_DrawSetHAlign(ZK_ARGS)
{
    GR_Text_SetHAlign(Arg_Rounded(argc, args, 0));
}
void F_DrawSetVAlign(ZK_ARGS)
{
    GR_Text_SetVAlign(Arg_Rounded(argc, args, 0));
}

// Measures: (text, separation, width) at arguments 0, 1 and 2 when extended.
void Measure(SValue* result, int argc, SValue* args, bool extended, bool height)
{
    // The buffer lives here and not in TextArgument because the text may point into it until the
    // measuring is done.
    char buffer[1024];
    const char* text = TextArgument(argc, args, 0, buffer);
    if (text == nullptr) return;
    // In the plain versions -1 stands for "not given" in both places, so that one pair of GR_Text
    // calls serves all four functions.
    const int sep = extended ? Arg_Rounded(argc, args, 1) : -1,
              width = extended ? Arg_Rounded(argc, args, 2) : -1;
    Value_SetReal(result, height ? GR_Text_Height(text, sep, width) : GR_Text_Width(text, sep, width));
}
// The two flags are extended, then height; the four string functions are the four combinations.
void F_StringWidth(ZK_ARGS)
{
    Measure(result, argc, args, false, false);
}
void F_StringHeight(ZK_ARGS)
{
    Measure(result, argc, args, false, true);
}
void F_StringWidthExt(ZK_ARGS)
{
    Measure(result, argc, args, true, false);
}
void F_StringHeightExt(ZK_ARGS)
{
    Measure(result, argc, args, true, true);
}

// Every draw_text variant: x, y, text, then [sep, w], then [xscale, yscale,
// angle], then [c1, c2, c3, c4, alpha].
void DrawTextVariant(int argc, SValue* args, bool extended, bool transformed, bool coloured)
{
    char buffer[1024];
    const char* text = TextArgument(argc, args, 2, buffer);
    if (text == nullptr) return;
    // Index of the next optional argument. With all groups present, separation and width are at 3
    // and 4, scales and angle at 5 to 7, colours at 8 to 11 and alpha at 12, 13 arguments in all.
    // With colours alone they start at 3 and alpha is at 7.
    int i = 3;
    int sep = -1, width = -1;
    if (extended)
    {
        // Each step of i stands in its own statement. Put into one call's argument list, the steps
        // would run in no fixed order and the values could be mixed up.
        sep = Arg_Rounded(argc, args, i++);
        width = Arg_Rounded(argc, args, i++);
    }
    // Neutral values for the variants without a transformation: scale 1 and angle 0.
    float xs = 1, ys = 1, angle = 0;
    if (transformed)
    {
        xs = Arg_Float(argc, args, i++);
        ys = Arg_Float(argc, args, i++);
        angle = Arg_Float(argc, args, i++);
    }
    const float x = Arg_Float(argc, args, 0), y = Arg_Float(argc, args, 1);
    // The plain calls pass no colour or alpha and return here, before the colour arguments are
    // read; a script calling these variants has not supplied any.
    if (!coloured)
    {
        if (transformed)
            GR_Text_DrawTransformed(x, y, text, sep, width, xs, ys, angle);
        else
            GR_Text_Draw(x, y, text, sep, width);
        return;
    }
    const uint32_t c1 = Arg_Colour(argc, args, i), c2 = Arg_Colour(argc, args, i + 1),
                   c3 = Arg_Colour(argc, args, i + 2), c4 = Arg_Colour(argc, args, i + 3);
    const float alpha = Arg_Float(argc, args, i + 4);
    if (transformed)
        GR_Text_DrawTransformedColour(x, y, text, sep, width, xs, ys, angle, c1, c2, c3, c4, alpha);
    else
        GR_Text_DrawColour(x, y, text, sep, width, c1, c2, c3, c4, alpha);
}

// The three flags are extended, transformed and coloured, in that order, and must agree with the
// argument count registered for the name.
void F_DrawText(ZK_ARGS)
{
    DrawTextVariant(argc, args, false, false, false);
}
void F_DrawTextExt(ZK_ARGS)
{
    DrawTextVariant(argc, args, true, false, false);
}
void F_DrawTextTransformed(ZK_ARGS)
{
    DrawTextVariant(argc, args, false, true, false);
}
void F_DrawTextExtTransformed(ZK_ARGS)
{
    DrawTextVariant(argc, args, true, true, false);
}
void F_DrawTextColour(ZK_ARGS)
{
    DrawTextVariant(argc, args, false, false, true);
}
void F_DrawTextExtColour(ZK_ARGS)
{
    DrawTextVariant(argc, args, true, false, true);
}
void F_DrawTextTransformedColour(ZK_ARGS)
{
    DrawTextVariant(argc, args, false, true, true);
}
void F_DrawTextExtTransformedColour(ZK_ARGS)
{
    DrawTextVariant(argc, args, true, true, true);
}
} // namespace

// The counts follow the groups DrawTextVariant reads: 3 for x, y and text, plus 2 when extended, 3
// when transformed and 5 when coloured, so draw_text_ext_colour has 10. Both spellings of colour
// lead to the same function and must be changed together.
void InitTextFunctions()
{
    Function_Add("sprite_get_texture", F_SpriteGetTexture, 2);
    Function_Add("background_get_texture", F_BackgroundGetTexture, 1);
    Function_Add("font_get_texture", F_FontGetTexture, 1);
    Function_Add("sprite_get_uvs", F_SpriteGetUVs, 2);
    Function_Add("background_get_uvs", F_BackgroundGetUVs, 1);
    Function_Add("font_get_uvs", F_FontGetUVs, 1);
    Function_Add("texture_exists", F_TextureExists, 1);
    Function_Add("texture_get_width", F_TextureGetWidth, 1);
    Function_Add("texture_get_height", F_TextureGetHeight, 1);
    Function_Add("texture_preload", F_TexturePreload, 1);
    Function_Add("texture_set_priority", F_TextureSetPriority, 2);
    Function_Add("texture_set_interpolation", F_TextureSetInterpolation, 1);
    Function_Add("texture_set_interpolation_ext", F_TextureSetInterpolationExt, 2);
    Function_Add("texture_set_repeat", F_TextureSetRepeat, 1);
    Function_Add("texture_set_repeat_ext", F_TextureSetRepeatExt, 2);
    Function_Add("texture_set_blending", F_TextureSetBlending, 1);
    Function_Add("shader_enable_corner_id", F_ShaderEnableCornerId, 1);
    Function_Add("draw_set_font", F_DrawSetFont, 1);
    Function_Add("draw_set_halign", F_DrawSetHAlign, 1);
    Function_Add("draw_set_valign", F_DrawSetVAlign, 1);
    Function_Add("string_width", F_StringWidth, 1);
    Function_Add("string_height", F_StringHeight, 1);
    Function_Add("string_width_ext", F_StringWidthExt, 3);
    Function_Add("string_height_ext", F_StringHeightExt, 3);
    Function_Add("draw_text", F_DrawText, 3);
    Function_Add("draw_text_ext", F_DrawTextExt, 5);
    Function_Add("draw_text_transformed", F_DrawTextTransformed, 6);
    Function_Add("draw_text_ext_transformed", F_DrawTextExtTransformed, 8);
    Function_Add("draw_text_colour", F_DrawTextColour, 8);
    Function_Add("draw_text_color", F_DrawTextColour, 8);
    Function_Add("draw_text_ext_colour", F_DrawTextExtColour, 10);
    Function_Add("draw_text_ext_color", F_DrawTextExtColour, 10);
    Function_Add("draw_text_transformed_colour", F_DrawTextTransformedColour, 11);
    Function_Add("draw_text_transformed_color", F_DrawTextTransformedColour, 11);
    Function_Add("draw_text_ext_transformed_colour", F_DrawTextExtTransformedColour, 13);
    Function_Add("draw_text_ext_transformed_color", F_DrawTextExtTransformedColour, 13);
}

// ---- font resources ----

namespace
{

// A numeric property of the font, -1 when the index names none.
template <typename Get>
void FontProperty(SValue* result, int argc, const SValue* args, Get get)
{
    // The getter runs only on a font that was found. Its answer is widened to double, so the
    // lambdas below may return different number types.
    const CFontZT* font = Font_Get(Arg_Rounded(argc, args, 0));
    Value_SetReal(result, font != nullptr ? (double)get(*font) : -1.0);
}

void F_FontExists(ZK_ARGS)
{
    Value_SetReal(result, Font_Exists(Arg_Rounded(argc, args, 0)) ? 1 : 0);
}
// Passes the index on unchecked, so the text for a missing font is decided by Font_GetName. The
// same function is registered under the shorter name font_name.
void F_FontGetName(ZK_ARGS)
{
    Value_SetString(result, Font_GetName(Arg_Rounded(argc, args, 0)));
}
void F_FontGetFontname(ZK_ARGS)
{
    const CFontZT* font = Font_Get(Arg_Rounded(argc, args, 0));
    // A missing font and a font without a name both give the empty string, so the null pointer
    // never reaches Value_SetString.
    Value_SetString(result, font != nullptr && font->GetFontName() != nullptr ? font->GetFontName() : "");
}
void F_FontGetSize(ZK_ARGS)
{
    FontProperty(result, argc, args, [](const CFontZT& f) { return f.GetSize(); });
}
// Three results are possible: 1 for bold, 0 for not bold and -1 for a missing font. Italic works
// the same way.
void F_FontGetBold(ZK_ARGS)
{
    FontProperty(result, argc, args, [](const CFontZT& f) { return f.GetBold() ? 1 : 0; });
}
void F_FontGetItalic(ZK_ARGS)
{
    FontProperty(result, argc, args, [](const CFontZT& f) { return f.GetItalic() ? 1 : 0; });
}
void F_FontGetFirst(ZK_ARGS)
{
    FontProperty(result, argc, args, [](const CFontZT& f) { return f.GetFirst(); });
}
void F_FontGetLast(ZK_ARGS)
{
    FontProperty(result, argc, args, [](const CFontZT& f) { return f.GetLast(); });
}

// Reads a text, a number, two flags and two more numbers. font_replace takes the same six shifted
// by one, behind the slot to replace.
void F_FontAdd(ZK_ARGS)
{
    Value_SetReal(result, Font_Add(Arg_TextOrEmpty(argc, args, 0), Arg_Rounded(argc, args, 1),
                                   Arg_FlagSingle(argc, args, 2), Arg_FlagSingle(argc, args, 3),
                                   Arg_Rounded(argc, args, 4), Arg_Rounded(argc, args, 5)));
}

// The sprite of a sprite font, after the message when it does not exist.
bool FontSprite(int sprite, const char* message)
{
    // The message is a parameter because adding and replacing word the same failure differently.
    if (Sprite_Exists(sprite)) return true;
    Error_ShowRuntime(message, false);
    return false;
}

void F_FontAddSprite(ZK_ARGS)
{
    // Stands as the answer when the sprite is missing; otherwise the number from Font_AddSprite
    // replaces it.
    Value_SetReal(result, -1);
    const int sprite = Arg_Rounded(argc, args, 0);
    if (!FontSprite(sprite, "Trying to create font from non-existing sprite.")) return;
    Value_SetReal(result, Font_AddSprite(sprite, Arg_Rounded(argc, args, 1), Arg_FlagSingle(argc, args, 2),
                                         Arg_Rounded(argc, args, 3)));
}
// Differs from font_add_sprite in argument 1, which is a text here and a number there; the flag
// and the last number keep their places.
void F_FontAddSpriteExt(ZK_ARGS)
{
    Value_SetReal(result, -1);
    const int sprite = Arg_Rounded(argc, args, 0);
    if (!FontSprite(sprite, "Trying to create font from non-existing sprite.")) return;
    Value_SetReal(result, Font_AddSpriteExt(sprite, Arg_TextOrEmpty(argc, args, 1),
                                            Arg_FlagSingle(argc, args, 2), Arg_Rounded(argc, args, 3)));
}

// The font slot to replace, after the message when there is none.
bool ReplaceableFont(int font)
{
    // Tests the slot range and not Font_Exists: with 5 slots, 0 to 4 pass, and -1 and 5 get the
    // message.
    if (font >= 0 && font < Font_Count()) return true;
    Error_ShowRuntime("Trying to replace non-existing font.", false);
    return false;
}

// When the slot is refused the result is left untouched; otherwise it is 1 or 0 as Font_Replace
// reports.
void F_FontReplace(ZK_ARGS)
{
    const int font = Arg_Rounded(argc, args, 0);
    if (!ReplaceableFont(font)) return;
    Value_SetReal(result, Font_Replace(font, Arg_TextOrEmpty(argc, args, 1), Arg_Rounded(argc, args, 2),
                                       Arg_FlagSingle(argc, args, 3), Arg_FlagSingle(argc, args, 4),
                                       Arg_Rounded(argc, args, 5), Arg_Rounded(argc, args, 6))
                              ? 1
                              : 0);
}
void F_FontReplaceSprite(ZK_ARGS)
{
    const int font = Arg_Rounded(argc, args, 0), sprite = Arg_Rounded(argc, args, 1);
    // The slot is checked before the sprite and the test stops at the first failure, so a call
    // with both wrong shows one message.
    if (!ReplaceableFont(font) || !FontSprite(sprite, "Trying to replace font from non-existing sprite.")) return;
    Value_SetReal(result, Font_ReplaceSprite(font, sprite, Arg_Rounded(argc, args, 2),
                                             Arg_FlagSingle(argc, args, 3), Arg_Rounded(argc, args, 4))
                              ? 1
                              : 0);
}
void F_FontReplaceSpriteExt(ZK_ARGS)
{
    const int font = Arg_Rounded(argc, args, 0), sprite = Arg_Rounded(argc, args, 1);
    if (!ReplaceableFont(font) || !FontSprite(sprite, "Trying to replace font from non-existing sprite.")) return;
    Value_SetReal(result, Font_ReplaceSpriteExt(font, sprite, Arg_TextOrEmpty(argc, args, 2),
                                                Arg_FlagSingle(argc, args, 3), Arg_Rounded(argc, args, 4))
                              ? 1
                              : 0);
}
void F_FontDelete(ZK_ARGS)
{
    const int font = Arg_Rounded(argc, args, 0);
    // Uses Font_Exists where the replace functions test the slot range. After the message the
    // result is left untouched.
    if (!Font_Exists(font))
    {
        Error_ShowRuntime("Trying to delete non-existing font.", false);
        return;
    }
    Value_SetReal(result, Font_Delete(font) ? 1 : 0);
}
// Does nothing and leaves the result alone, but keeps the name callable, so scripts that use it
// still run.
void F_FontSetCacheSize(ZK_ARGS) {}
} // namespace

// Registers the font resource names apart from the text functions. Counts follow the highest index
// read plus one, as in font_replace with 7; font_set_cache_size is given 2 although its body reads
// none.
void InitFontResourceFunctions()
{
    Function_Add("font_exists", F_FontExists, 1);
    Function_Add("font_get_name", F_FontGetName, 1);
    Function_Add("font_name", F_FontGetName, 1);
    Function_Add("font_get_fontname", F_FontGetFontname, 1);
    Function_Add("font_get_size", F_FontGetSize, 1);
    Function_Add("font_get_bold", F_FontGetBold, 1);
    Function_Add("font_get_italic", F_FontGetItalic, 1);
    Function_Add("font_get_first", F_FontGetFirst, 1);
    Function_Add("font_get_last", F_FontGetLast, 1);
    Function_Add("font_add", F_FontAdd, 6);
    Function_Add("font_add_sprite", F_FontAddSprite, 4);
    Function_Add("font_add_sprite_ext", F_FontAddSpriteExt, 4);
    Function_Add("font_replace", F_FontReplace, 7);
    Function_Add("font_replace_sprite", F_FontReplaceSprite, 5);
    Function_Add("font_replace_sprite_ext", F_FontReplaceSpriteExt, 5);
    Function_Add("font_delete", F_FontDelete, 1);
    Function_Add("font_set_cache_size", F_FontSetCacheSize, 2);
}
