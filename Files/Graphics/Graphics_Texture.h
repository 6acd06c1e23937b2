// The texture table, texture-page entries and the textured-quad drawers.
//
// Every drawable image lives in a texture of the table, addressed by its
// index (the texture id). Images of the game file are reached through
// texture-page entries: records in the game file image saying which
// rectangle of which texture holds an image and how it was trimmed. The
// drawers turn a texture or a page entry plus position, origin, scale,
// rotation (radians) and colours into quads in the vertex batch.
//
// Script-visible texture handles are a texture id, -1 for none, or a
// texture-page handle (GR_TexturePage_Handle): a validated number, never an
// address. A page handle names one holder's use of one entry; it dies when
// the holder lets the entry go (GR_TexturePage_Revoke) and its number is
// never given out again, so a new sprite at the old one's address does not
// answer to it.
#pragma once
#include "Render/Render_API.h"

#include <cstdint>

class CBitmap32;
class TBitmap;

struct TextureEntry
{
    PlatformTexture* texture; // null after it was freed (or when the device could not make it)
    int16_t width, height;    // the image inside the texture
    float inverseWidth;       // 1 / the width of the texture itself
    float inverseHeight;
    uint8_t used;
    uint32_t serial; // new for every texture put in the slot: tells a reused id from the one first seen
};

// 22 bytes, little-endian, used in place inside the game file image (so
// byte-aligned); every field is a signed 16-bit value.
struct __attribute__((packed)) TexturePageEntry
{
    int16_t sourceX, sourceY, sourceWidth, sourceHeight; // the region on the texture
    int16_t targetX, targetY;                            // kept pixels inside the untrimmed image
    int16_t targetWidth, targetHeight;                   // drawn size of the kept pixels (0 becomes 1)
    int16_t untrimmedWidth, untrimmedHeight;
    int16_t texture; // TXTR index in the file, the texture id once loaded
};
static_assert(sizeof(TexturePageEntry) == 22, "texture-page entries are 22 bytes");

// ---- the table ----
int GR_Texture_AllocSlot();
// -1 when the device cannot make the texture (the slot stays free).
int GR_Texture_Create(int width, int height, bool renderTarget);
int GR_Texture_CreateFromMemory(const void* data, int size);
int GR_Texture_AddPlatformTexture(PlatformTexture* texture, int width, int height);
// size = width x height x 4: raw pixel words; otherwise an encoded image.
int GR_Texture_CreateFromImage(int width, int height, const void* data, int size);
int GR_Texture_CreateFromChunk(const void* data, uint32_t size, int ignored, int flag);
int GR_Texture_CreateFromBitmap32(const CBitmap32* bitmap);
int GR_Texture_CreateFromTBitmap(TBitmap* bitmap, bool removeBack, bool smooth);
// Pixels 0x00FFFFFF + alpha << 24 from an 8-bit map (rows width bytes apart).
int GR_Texture_CreateFromAlphaMap(int width, int height, const uint8_t* alpha);
void GR_Texture_Upload(int id, const void* pixels);
TextureEntry* GR_Texture_Free(int id);
bool GR_Texture_Exists(int id);
TextureEntry* GR_Texture_Entry(int id); // null unless valid and used
PlatformTexture* GR_Texture_Get(int id);
// The serial of the texture in the slot, 0 unless the id is valid.
uint32_t GR_Texture_Serial(int id);
// The texture of the id while it is still the one whose serial was taken; null otherwise.
PlatformTexture* GR_Texture_GetIfSame(int id, uint32_t serial);
float GR_Texture_GetWidth(int id);
float GR_Texture_GetHeight(int id);
void GR_Texture_Preload(int id);
void GR_Texture_SetPriority(int id, int priority);
void GR_Texture_Bind(int id);
void GR_Texture_ClearTable();
void GR_Texture_FreeAll();
void GR_Texture_Shutdown();
void GR_Texture_Flush();
int GR_Texture_Count();

// ---- texture-page handles ----
constexpr int kTexturePageHandleBase = 0x100000; // above every texture id and the old 16384 limit
// The handle of an entry as used by a holder (a sprite, background or font;
// null: the entry itself), registered on first use; -1 for a null entry. The
// same holder and entry give the same handle until the holder revokes it.
int GR_TexturePage_Handle(const TexturePageEntry* entry, const void* holder = nullptr);
// False for anything not handed out or revoked. Otherwise *out is the entry
// as it was when the handle was last handed out; its texture is -1 when the
// texture it named then has been freed since (even if its id was reused).
bool GR_TexturePage_FromHandle(int handle, TexturePageEntry* out);
// Ends every handle of the holder: called when it frees, replaces or lets go
// of its entries, before their memory goes.
void GR_TexturePage_Revoke(const void* holder);
// Drops every handle (the entries they named are going away).
void GR_TexturePage_ForgetHandles();
// True when the entry's region lies inside its texture's image (or the
// texture has no known size).
bool GR_TexturePage_Check(const TexturePageEntry* entry);

// ---- quad drawers (colours BGR with an alpha 0..1 unless stated; angles in radians) ----
bool GR_Texture_DrawQuad(PlatformTexture* texture, float x0, float y0, float x1, float y1, float x2, float y2,
                         float x3, float y3, float uLeft, float vTop, float uRight, float vBottom,
                         uint32_t tl, uint32_t tr, uint32_t br, uint32_t bl); // device ARGB colours
bool GR_Texture_Draw(int id, float x, float y);
bool GR_Texture_DrawStretched(int id, float x, float y, float width, float height, uint32_t colour,
                              float alpha);
bool GR_Texture_DrawExt(int id, float xOrigin, float yOrigin, float x, float y, float xScale, float yScale,
                        float angle, uint32_t colour, float alpha);
bool GR_Texture_DrawPart(int id, float left, float top, float width, float height, float x, float y,
                         float xScale, float yScale, float angle, uint32_t colour, float alpha);
bool GR_Texture_DrawGeneral(int id, float left, float top, float width, float height, float x, float y,
                            float xScale, float yScale, float angle, uint32_t c1, uint32_t c2, uint32_t c3,
                            uint32_t c4, float alpha);
bool GR_Texture_DrawTiled(int id, float xOrigin, float yOrigin, float x, float y, float xScale, float yScale,
                          bool hRepeat, bool vRepeat, float clipLeft, float clipTop, float clipWidth,
                          float clipHeight, uint32_t colour, float alpha);
bool GR_TexturePage_Draw(TexturePageEntry* entry, float x, float y);
bool GR_TexturePage_DrawPos(TexturePageEntry* entry, float x1, float y1, float x2, float y2, float x3,
                            float y3, float x4, float y4, uint32_t colour, float alpha);
bool GR_TexturePage_DrawExt(TexturePageEntry* entry, float xOrigin, float yOrigin, float x, float y,
                            float xScale, float yScale, float angle, uint32_t colour, float alpha);
bool GR_TexturePage_DrawPart(TexturePageEntry* entry, float left, float top, float width, float height,
                             float x, float y, float xScale, float yScale, float angle, uint32_t colour,
                             float alpha);
bool GR_TexturePage_DrawGeneral(TexturePageEntry* entry, float left, float top, float width, float height,
                                float x, float y, float xScale, float yScale, float angle, uint32_t c1,
                                uint32_t c2, uint32_t c3, uint32_t c4, float alpha);
bool GR_TexturePage_DrawTiled(TexturePageEntry* entry, float xOrigin, float yOrigin, float x, float y,
                              float xScale, float yScale, bool hRepeat, bool vRepeat, float clipLeft,
                              float clipTop, float clipWidth, float clipHeight, uint32_t colour, float alpha);
