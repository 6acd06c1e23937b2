// Surfaces: off-screen render targets that scripts draw into and draw with.
// The application surface (the room is drawn into it every frame) is one of
// them. The table hands out ids upward; binding a surface to target slot 0
// pushes a frame of the drawing state (viewport, view rectangle, culling flag,
// bound surfaces) that the matching reset puts back.
#pragma once
#include <cstdint>

class TBitmap;

struct CSurface
{
    int32_t id;
    int32_t texture; // -1 when it has none
    int32_t width, height;
};

// The application surface's id when there is none.
constexpr uint32_t kNoSurface = 0xFEEEDEADu;

int GR_Surface_Create(int width, int height, int id);
CSurface* GR_Surface_Find(int id);
bool GR_Surface_Exists(int id);
CSurface* GR_Surface_ReleaseTexture(int id);
bool GR_Surface_FreeTexture(int id);
bool GR_Surface_Free(int id, bool force);
bool GR_Surface_Resize(int id, int width, int height);
int GR_Surface_GetWidth(int id);
int GR_Surface_GetHeight(int id);
int GR_Surface_GetTexture(int id);
bool GR_Surface_SetTargetExt(int slot, int id);
bool GR_Surface_SetTarget(int id);
bool GR_Surface_ResetTarget();
// Pops every frame still on the target stack (a frame that ends unbalanced),
// so that the next frame starts with nothing bound.
void GR_Surface_EmptyTargetStack();
// Frames on the target stack.
int GR_Surface_StackDepth();
// The surface bound to target slot 0..3, -1 for none (or a slot out of range).
int GR_Surface_GetTarget(int slot);
// Set while a surface is bound to slot 0 or an orthographic 3D projection is
// in use: sprite drawing then skips culling against the view.
bool GR_Surface_IsCullingOff();
void GR_Surface_SetCullingOff(bool off);
void GR_Surface_FreeAll();
int GR_Surface_Count();
// Calls visit for every surface in the table's bucket order.
void GR_Surface_ForEach(void (*visit)(const CSurface& surface, void* user), void* user);

void GR_Surface_Draw(int id, float x, float y);
void GR_Surface_DrawExt(int id, float x, float y, float xScale, float yScale, float angleDegrees, uint32_t colour,
                        float alpha);
void GR_Surface_DrawStretched(int id, float x, float y, float width, float height, uint32_t colour, float alpha);
void GR_Surface_DrawPart(int id, float left, float top, float width, float height, float x, float y,
                         float xScale, float yScale, uint32_t colour, float alpha);
void GR_Surface_DrawGeneral(int id, float left, float top, float width, float height, float x, float y,
                            float xScale, float yScale, float angleDegrees, uint32_t c1, uint32_t c2, uint32_t c3,
                            uint32_t c4, float alpha);
void GR_Surface_DrawTiled(int id, float x, float y, float xScale, float yScale, bool hRepeat, bool vRepeat,
                          float clipLeft, float clipTop, float clipWidth, float clipHeight, uint32_t colour,
                          float alpha);

// A 32-bit bitmap of the surface's pixels; null when there is no device,
// surface or texture, or the read-back fails.
TBitmap* GR_Surface_ToTBitmap(int id, int x, int y, int width, int height);
// A 24-bit BMP file image in a memory-manager block; *outSize receives its size.
uint8_t* GR_MakeBMP(const uint8_t* pixels, int width, int height, int* outSize, int bytesPerPixel);

// Fills the hooks other layers reach surfaces through (buffers, screen
// read-back, device reset).
void GR_Surface_InstallHooks();
