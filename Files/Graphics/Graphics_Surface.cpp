/*
 * Keeps a hash table of surface records, each naming a texture in the texture table, and a stack
 * of saved drawing state for surfaces used as render targets. Binding to slot 0 saves the
 * viewport, view and bound ids, pushes the device's target stack and points drawing at the
 * surface; resetting steps both stacks back together. Freeing or resizing a surface releases its
 * texture first, which also resets the target if the surface is bound. The drawing functions look
 * up the record and hand its texture to the texture drawers.
 */
#include "Graphics/Graphics_Surface.h"
#include "Buffer/Buffer_IBuffer.h"
#include "Code/Code_Args.h"
#include "Code/Code_Error.h"
#include "Graphics/Graphics_D3D.h"
#include "Graphics/Graphics_Services.h"
#include "Graphics/Graphics_Texture.h"
#include "Graphics/Graphics_View.h"
#include "Platform/Platform_Bitmap.h"
#include "Platform/Platform_Hash.h"
#include "Platform/Platform_Memory.h"

#include <cstring>

namespace
{
constexpr int kFrameWords = 14;
constexpr int kStackWords = 36 * kFrameWords;
// Depth moves in steps of 14, so the deepest push allowed starts at 490 and ends at 504, exactly
// the 36 frames the array holds.
constexpr int kStackLimitWords = 496; // no push once the stack holds more than this

struct SurfaceState
{
    CHash<CSurface>* table = nullptr;
    int nextId = 0;
    int bound[4] = {-1, -1, -1, -1};
    int32_t stack[kStackWords] = {};
    int depth = 0; // words
    uint8_t cullingOff = 0;
};
SurfaceState g_surfaces;

CHash<CSurface>& Table()
{
    if (g_surfaces.table == nullptr) g_surfaces.table = new CHash<CSurface>(128);
    return *g_surfaces.table;
}

bool IsAppSurface(int id)
{
    return (uint32_t)id == g_AppSurface.surfaceId;
}

void SetAppSurfaceSize(int width, int height)
{
    g_AppSurface.portWidth = width;
    g_AppSurface.portHeight = height;
}

void RemoveRecord(int id)
{
    Table().Delete(id, HASH_DESTROY);
}

void PushFrame()
{
    // Only the stack changes here; the live state stays as it was, so a failed bind is undone by
    // lowering the depth alone.
    int32_t* f = g_surfaces.stack + g_surfaces.depth;
    const GraphicsGlobals& g = g_Graphics;
    f[0] = g.viewportX;
    f[1] = g.viewportY;
    f[2] = g.viewportWidth;
    f[3] = g.viewportHeight;
    // The frame holds integers, so a fractional view position or angle does not come back exactly
    // after a reset.
    f[4] = Real_TruncInt32(g.viewX);
    f[5] = Real_TruncInt32(g.viewY);
    f[6] = Real_TruncInt32(g.viewWidth);
    f[7] = Real_TruncInt32(g.viewHeight);
    f[8] = Real_TruncInt32(g.viewAngle);
    f[9] = g_surfaces.cullingOff;
    for (int i = 0; i < 4; ++i)
        f[10 + i] = g_surfaces.bound[i];
    g_surfaces.depth += kFrameWords;
}

// Takes the top frame off and makes its values current; the viewport and
// projection are set by the caller.
const int32_t* PopFrame()
{
    g_surfaces.depth -= kFrameWords;
    const int32_t* f = g_surfaces.stack + g_surfaces.depth;
    g_Graphics.viewportX = f[0];
    g_Graphics.viewportY = f[1];
    g_Graphics.viewportWidth = f[2];
    g_Graphics.viewportHeight = f[3];
    g_Graphics.viewX = (float)f[4];
    g_Graphics.viewY = (float)f[5];
    g_Graphics.viewWidth = (float)f[6];
    g_Graphics.viewHeight = (float)f[7];
    g_Graphics.viewAngle = (float)f[8];
    g_surfaces.cullingOff = (uint8_t)f[9];
    for (int i = 0; i < 4; ++i)
        g_surfaces.bound[i] = f[10 + i];
    // The words stay in the array above the new depth, so the pointer is good until the next push
    // overwrites them.
    return f;
}

void RestoreProjection(const int32_t* f)
{
    if (g_RoomDraw.guiFlag)
    {
        GR_SetGUIProjection();
        return;
    }
    GR_SetViewport(f[0], f[1], f[2], f[3]);
    GR_SetViewProjection((float)f[4], (float)f[5], (float)f[6], (float)f[7], (float)f[8]);
}

PlatformTexture* AppSurfaceTexture()
{
    if (!g_AppSurface.inUse) return nullptr;
    CSurface* s = GR_Surface_Find((int)g_AppSurface.surfaceId);
    return s ? GR_Texture_Get(s->texture) : nullptr;
}

// The caller gets the buffer and has to free it; width and height are written only on success.
unsigned char* ReadSurfacePixels(int id, int* width, int* height)
{
    CSurface* s = GR_Surface_Find(id);
    if (s == nullptr || s->width <= 0 || s->height <= 0) return nullptr;
    PlatformTexture* t = GR_Texture_Get(s->texture);
    if (t == nullptr) return nullptr;
    uint8_t* pixels = Graphics::ReadTexturePixels(t, 0, 0, s->width, s->height);
    if (pixels == nullptr) return nullptr;
    *width = s->width;
    *height = s->height;
    return pixels;
}
} // namespace

// A negative id asks for a new record; any other id has to be in the table already and gets a new
// texture. Its old texture index is overwritten, so GR_Surface_Resize releases that texture before
// calling here.
int GR_Surface_Create(int width, int height, int id)
{
    CHash<CSurface>& table = Table();
    CSurface* s;
    if (id < 0)
    {
        id = g_surfaces.nextId;
        // Ids still in use are skipped: with 0 and 1 live and nextId at 0, the new surface gets 2
        // and nextId becomes 3.
        while (table.Find(id) != nullptr)
            ++id;
        s = new CSurface{id, -1, 0, 0};
        g_surfaces.nextId = id + 1;
        table.Add(id, s);
    }
    else
    {
        s = table.Find(id);
        if (s == nullptr) return -1;
    }
    int texture = width > 0 && height > 0 ? GR_Texture_Create(width, height, true) : -1;
    if (texture < 0)
    {
        // Failure drops the record even when it existed before, so a failed resize loses the
        // surface and its id.
        if (IsAppSurface(id)) SetAppSurfaceSize(1, 1);
        RemoveRecord(id);
        return -1;
    }
    s->texture = texture;
    s->width = width;
    s->height = height;
    if (IsAppSurface(id)) SetAppSurfaceSize(width, height);
    return id;
}

CSurface* GR_Surface_Find(int id)
{
    return g_surfaces.table ? g_surfaces.table->Find(id) : nullptr;
}

bool GR_Surface_Exists(int id)
{
    return GR_Surface_Find(id) != nullptr;
}

// Frees the texture but keeps the record, and leaves width and height for the caller to clear.
// Null means the id is unknown.
CSurface* GR_Surface_ReleaseTexture(int id)
{
    CSurface* s = GR_Surface_Find(id);
    if (s == nullptr) return nullptr;
    // A bound surface has to leave the target before its texture goes. The reset can rewrite the
    // bound ids from the saved frame, so the scan stops after it.
    for (int slot = 0; slot < 4; ++slot)
        if (g_surfaces.bound[slot] == id)
        {
            GR_Surface_ResetTarget();
            break;
        }
    if (s->texture >= 0) GR_Texture_Free(s->texture);
    s->texture = -1;
    return s;
}

bool GR_Surface_FreeTexture(int id)
{
    GraphicsFlush();
    CSurface* s = GR_Surface_ReleaseTexture(id);
    if (s == nullptr) return false;
    // The id stays valid: GR_Surface_Exists still says true, and drawing it does nothing until a
    // resize gives it a texture.
    s->width = s->height = 0;
    if (IsAppSurface(id)) SetAppSurfaceSize(1, 1);
    return true;
}

bool GR_Surface_Free(int id, bool force)
{
    if (IsAppSurface(id) && !force) return false;
    GraphicsFlush();
    if (GR_Surface_ReleaseTexture(id) == nullptr) return false;
    RemoveRecord(id);
    return true;
}

bool GR_Surface_Resize(int id, int width, int height)
{
    GraphicsFlush();
    CSurface* s = GR_Surface_ReleaseTexture(id);
    if (s == nullptr) return false;
    s->width = s->height = 0;
    if (IsAppSurface(id)) SetAppSurfaceSize(1, 1);
    return GR_Surface_Create(width, height, id) >= 0;
}

int GR_Surface_GetWidth(int id)
{
    // The application surface answers with the size in g_AppSurface, so after its texture is freed
    // it reports 1 by 1 where another surface reports 0.
    if (IsAppSurface(id) && GR_Surface_Exists(id)) return g_AppSurface.portWidth;
    CSurface* s = GR_Surface_Find(id);
    return s ? s->width : -1;
}

int GR_Surface_GetHeight(int id)
{
    if (IsAppSurface(id) && GR_Surface_Exists(id)) return g_AppSurface.portHeight;
    CSurface* s = GR_Surface_Find(id);
    return s ? s->height : -1;
}

int GR_Surface_GetTexture(int id)
{
    CSurface* s = GR_Surface_Find(id);
    return s ? s->texture : -1;
}

// Binds a surface to a target slot. Only slot 0 saves a frame and changes viewport and view; slots
// 1 to 3 just set the device target and record the id.
bool GR_Surface_SetTargetExt(int slot, int id)
{
    if (slot < 0 || slot > 3 || DeviceState.device == nullptr) return false;
    // Batched vertices belong to the target that was set when they were queued, so they go out
    // before it changes.
    GraphicsFlush();
    CSurface* s = GR_Surface_Find(id);
    if (s == nullptr) return false;
    // Binding the surface already in the slot succeeds without a push, so the depth does not grow.
    if (g_surfaces.bound[slot] == id) return true;
    PlatformTexture* texture = GR_Texture_Get(s->texture);
    if (texture == nullptr || g_surfaces.depth > kStackLimitWords) return false;
    if (slot > 0)
    {
        if (!Graphics::SetRenderTargetTexture(slot, texture)) return false;
        g_surfaces.bound[slot] = id;
        return true;
    }
    // The frame has to be taken before the viewport, view and culling flag change below.
    PushFrame();
    if (!Surface_PushTarget())
    {
        // Both stacks must stay level: the frame goes again.
        g_surfaces.depth -= kFrameWords;
        Error_Show("surface stack is full - ensure surface_reset_target() is called for each surface_set_target().",
                   false);
        return false;
    }
    if (!Graphics::SetRenderTargetTexture(0, texture))
    {
        Surface_PopTarget();
        g_surfaces.depth -= kFrameWords;
        return false;
    }
    // One view unit equals one pixel: a 256 by 128 surface gets viewport and view 0, 0, 256, 128
    // with no rotation.
    GR_SetViewport(0, 0, s->width, s->height);
    GR_SetViewProjection(0.0f, 0.0f, (float)s->width, (float)s->height, 0.0f);
    g_surfaces.bound[0] = id;
    g_surfaces.cullingOff = 1;
    return true;
}

bool GR_Surface_SetTarget(int id)
{
    return GR_Surface_SetTargetExt(0, id);
}

// Steps both stacks down by one and makes the saved state current. False means there was no
// device, or one of the two stacks had nothing to pop.
bool GR_Surface_ResetTarget()
{
    if (DeviceState.device == nullptr) return false;
    GraphicsFlush();
    if (!Surface_PopTarget())
    {
        // The device has no level to give back; the own stack must not keep one either.
        if (g_surfaces.depth >= kFrameWords) PopFrame();
        return false;
    }
    if (g_surfaces.depth < kFrameWords)
    {
        // The device gave up a level with no frame to match, so there is no state to restore and
        // only the id is cleared.
        g_surfaces.bound[0] = -1;
        return false;
    }
    RestoreProjection(PopFrame());
    return true;
}

void GR_Surface_EmptyTargetStack()
{
    while (g_surfaces.depth >= kFrameWords)
    {
        const int before = g_surfaces.depth;
        // Without a device the reset returns before it touches the stack, so the frame is popped
        // here; otherwise the loop would never end.
        if (!GR_Surface_ResetTarget() && g_surfaces.depth == before) RestoreProjection(PopFrame());
    }
    Surface_PopAllTargets();
}

int GR_Surface_StackDepth()
{
    return g_surfaces.depth / kFrameWords;
}

int GR_Surface_GetTarget(int slot)
{
    return slot >= 0 && slot < 4 ? g_surfaces.bound[slot] : -1;
}

bool GR_Surface_IsCullingOff()
{
    return g_surfaces.cullingOff != 0;
}

void GR_Surface_SetCullingOff(bool off)
{
    g_surfaces.cullingOff = off ? 1 : 0;
}

void GR_Surface_FreeAll()
{
    if (g_surfaces.table == nullptr) return;
    // The visitor releases textures but keeps the records, so the bucket chains stay whole during
    // the walk; the records go in one step afterwards.
    GR_Surface_ForEach([](const CSurface& s, void*) { GR_Surface_ReleaseTexture(s.id); }, nullptr);
    g_surfaces.table->Clear(HASH_DESTROY);
    g_AppSurface.surfaceId = kNoSurface;
}

int GR_Surface_Count()
{
    return g_surfaces.table ? g_surfaces.table->GetCount() : 0;
}

void GR_Surface_ForEach(void (*visit)(const CSurface& surface, void* user), void* user)
{
    if (g_surfaces.table == nullptr) return;
    CHash<CSurface>& table = *g_surfaces.table;
    CHash<CSurface>::Bucket* buckets = table.GetBuckets();
    // The mask is the last bucket index, hence the inclusive end. The next node is read after
    // visit returns, so visit must not remove the surface it is given.
    for (int b = 0; b <= table.GetMask(); ++b)
        for (CHashNode<CSurface>* n = buckets[b].m_pFirst; n != nullptr; n = n->m_pNext)
            visit(*n->m_pObj, user);
}

void GR_Surface_Draw(int id, float x, float y)
{
    if (CSurface* s = GR_Surface_Find(id)) GR_Texture_Draw(s->texture, x, y);
}

void GR_Surface_DrawExt(int id, float x, float y, float xScale, float yScale, float angle, uint32_t colour,
                        float alpha)
{
    // The texture drawers take radians; the factor is pi / 180, so 90 degrees become about 1.5708.
    if (CSurface* s = GR_Surface_Find(id))
        GR_Texture_DrawExt(s->texture, 0.0f, 0.0f, x, y, xScale, yScale, angle * 0.0174532924f, colour, alpha);
}

void GR_Surface_DrawStretched(int id, float x, float y, float width, float height, uint32_t colour, float alpha)
{
    CSurface* s = GR_Surface_Find(id);
    // Written as negated comparisons so that NaN is refused as well; the size checks keep the
    // divisions below from dividing by zero.
    if (s == nullptr || !(width > 0.0f) || !(height > 0.0f) || s->width <= 0 || s->height <= 0) return;
    GR_Texture_DrawExt(s->texture, 0.0f, 0.0f, x, y, width / (float)s->width, height / (float)s->height, 0.0f,
                       colour, alpha);
}

void GR_Surface_DrawPart(int id, float left, float top, float width, float height, float x, float y,
                         float xScale, float yScale, uint32_t colour, float alpha)
{
    if (CSurface* s = GR_Surface_Find(id))
        GR_Texture_DrawPart(s->texture, left, top, width, height, x, y, xScale, yScale, 0.0f, colour, alpha);
}

void GR_Surface_DrawGeneral(int id, float left, float top, float width, float height, float x, float y,
                            float xScale, float yScale, float angle, uint32_t c1, uint32_t c2, uint32_t c3,
                            uint32_t c4, float alpha)
{
    if (CSurface* s = GR_Surface_Find(id))
        GR_Texture_DrawGeneral(s->texture, left, top, width, height, x, y, xScale, yScale, angle * 0.0174532924f,
                               c1, c2, c3, c4, alpha);
}

void GR_Surface_DrawTiled(int id, float x, float y, float xScale, float yScale, bool hRepeat, bool vRepeat,
                          float clipLeft, float clipTop, float clipWidth, float clipHeight, uint32_t colour,
                          float alpha)
{
    if (CSurface* s = GR_Surface_Find(id))
        GR_Texture_DrawTiled(s->texture, 0.0f, 0.0f, x, y, xScale, yScale, hRepeat, vRepeat, clipLeft, clipTop,
                             clipWidth, clipHeight, colour, alpha);
}

TBitmap* GR_Surface_ToTBitmap(int id, int x, int y, int width, int height)
{
    if (DeviceState.device == nullptr) return nullptr;
    GraphicsFlush();
    CSurface* s = GR_Surface_Find(id);
    if (s == nullptr || width <= 0 || height <= 0) return nullptr;
    PlatformTexture* t = GR_Texture_Get(s->texture);
    if (t == nullptr) return nullptr;
    uint8_t* pixels = Graphics::ReadTexturePixels(t, x, y, width, height);
    if (pixels == nullptr) return nullptr;
    TBitmap* bitmap = new TBitmap();
    bitmap->SetPixelFormat(7);
    bitmap->SetWidth(width);
    bitmap->SetHeight(height);
    // Each row is copied to the address the bitmap gives for it; a row of 100 pixels takes 400
    // bytes.
    for (int row = 0; row < height && row < bitmap->GetHeight(); ++row)
    {
        uint8_t* line = nullptr;
        int stride = 0;
        bitmap->GetScanLine(row, &line, &stride);
        if (line) std::memcpy(line, pixels + (size_t)row * width * 4, (size_t)width * 4);
    }
    ZK_FREE(pixels);
    return bitmap;
}

uint8_t* GR_MakeBMP(const uint8_t* pixels, int width, int height, int* outSize, int bytesPerPixel)
{
    if (outSize) *outSize = 0;
    if (pixels == nullptr || width <= 0 || height <= 0 || bytesPerPixel < 3) return nullptr;
    // BMP rows are padded to four bytes: 5 pixels take 15 bytes and are stored in 16, so a 5 by 2
    // image gives 32 bytes plus the 54 of headers, 86 in all.
    const uint32_t rowBytes = ((uint32_t)width * 3 + 3) & ~3u;
    const uint64_t imageSize = (uint64_t)rowBytes * (uint32_t)height;
    if (imageSize > 0x7FFFFFFFull - 54) return nullptr;
    const uint32_t fileSize = 54 + (uint32_t)imageSize;
    uint8_t* block = static_cast<uint8_t*>(ZK_ALLOC(fileSize));
    auto put16 = [&](int at, uint32_t v) {
        block[at] = (uint8_t)v;
        block[at + 1] = (uint8_t)(v >> 8);
    };
    auto put32 = [&](int at, uint32_t v) {
        put16(at, v & 0xFFFF);
        put16(at + 2, v >> 16);
    };
    block[0] = 'B';
    block[1] = 'M';
    put32(2, fileSize);
    put32(10, 54);
    put32(14, 40);
    put32(18, (uint32_t)width);
    put32(22, (uint32_t)height);
    put16(26, 1);
    put16(28, 24);
    put32(34, (uint32_t)imageSize);
    for (int row = 0; row < height; ++row)
    {
        // A positive height means the rows are stored bottom up, so the last source row comes
        // first. A fourth source byte is skipped.
        const uint8_t* src = pixels + (size_t)(height - 1 - row) * width * bytesPerPixel;
        uint8_t* dst = block + 54 + (size_t)row * rowBytes;
        for (int x = 0; x < width; ++x)
        {
            dst[x * 3] = src[x * bytesPerPixel];
            dst[x * 3 + 1] = src[x * bytesPerPixel + 1];
            dst[x * 3 + 2] = src[x * bytesPerPixel + 2];
        }
    }
    if (outSize) *outSize = (int)fileSize;
    return block;
}

void GR_Surface_InstallHooks()
{
    // Until this has run, GR_Texture_FreeAll finds no hook and leaves the surfaces alone.
    g_BufferSurface.exists = GR_Surface_Exists;
    g_BufferSurface.readPixels = ReadSurfacePixels;
    Graphics::applicationSurfaceTexture = AppSurfaceTexture;
    g_GraphicsHooks.freeAllSurfaces = GR_Surface_FreeAll;
}
