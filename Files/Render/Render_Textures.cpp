// Device textures and render targets: creation from a size, from pixels or
// from an image in memory (the "RAW " form included), uploads, binding,
// resolving render targets, and the stack of saved render targets.
#include "Render/Render_API.h"
#include "Host/Device/DeviceImage.h"
#include "Platform/Platform_Console.h"
#include "Platform/Platform_Memory.h"

#include <algorithm>
#include <cstring>

// Creates, fills, binds and destroys texture records, which are linked into one global list. A
// plain texture's surface is its own level 0, while a render target has a separate surface for
// drawing and a texture for sampling. Setting a target marks its record as pending, and SetTexture
// resolves a pending record before binding it, so drawing becomes visible when the texture is next
// used. Pixels set from memory are kept in the record's own copy, and the upload functions send
// that copy to the device. Surface_PushTarget and Surface_PopTarget save and restore the bound
// targets in last-in, first-out order.
PlatformTexture* g_TextureList = nullptr;
// Grows by one when SetTexture binds a texture other than the one it bound before, whatever the
// stage.
int g_TextureSwaps = 0;

namespace
{
// Held for comparison, without a reference. Destroy clears it, because a new texture could be
// given the same address and would then not be counted as a swap.
host::Texture* g_lastBound = nullptr;

// One saved arrangement of targets. Its non-null pointers carry references taken by
// Surface_PushTarget and given up by Surface_PopTarget.
struct TargetLevel
{
    host::Surface* targets[4];
    host::Surface* depth;
};
TargetLevel g_targetStack[8];
int g_targetDepth = 0;
// The render targets set here last, by slot; only compared with.
host::Surface* g_boundTargets[4] = {};

// Whether the surface may still be drawn on: it is a target now or one that
// a surface_reset_target brings back.
bool TargetInUse(const host::Surface* s)
{
    for (const host::Surface* b : g_boundTargets)
        if (b == s) return true;
    // Only levels below g_targetDepth are live. They matter because popping makes their surfaces
    // targets again.
    for (int d = 0; d < g_targetDepth; ++d)
        for (const host::Surface* b : g_targetStack[d].targets)
            if (b == s) return true;
    return false;
}

void Link(PlatformTexture* t)
{
    t->next = g_TextureList;
    g_TextureList = t;
}

// Walks the links themselves rather than the records, so removing the head needs no separate case.
// A record that is not in the list is left out of it without error.
void Unlink(PlatformTexture* t)
{
    for (PlatformTexture** p = &g_TextureList; *p; p = &(*p)->next)
        if (*p == t)
        {
            *p = t->next;
            break;
        }
    t->next = nullptr;
}

// Stores width - 1 and height - 1 in 13 bits each and levels - 1 in the top 6, which is why sizes
// run from 1 to 8192. A 256 by 128 texture with one level packs as 255 + (127 << 13).
uint32_t PackSize(int w, int h, int levels)
{
    return (uint32_t)((w - 1) & 0x1FFF) | (uint32_t)((h - 1) & 0x1FFF) << 13 |
           (uint32_t)((levels - 1) & 0x3F) << 26;
}

int BytesPerPixel(const PlatformTexture* t)
{
    return t->format == 11 ? 2 : 4;
}

// Releases what a record holds, unlinks and deletes it.
void Destroy(PlatformTexture* t)
{
    // The address may be reused by a later surface, which TargetInUse would then wrongly take for
    // a bound target.
    for (host::Surface*& b : g_boundTargets)
        if (b == t->surface) b = nullptr;
    if (t->surface) t->surface->Release();
    if (t->depth) t->depth->Release();
    if (t->texture)
    {
        if (g_lastBound == t->texture) g_lastBound = nullptr;
        t->texture->Release();
    }
    // The block is freed, not the pixels pointer, which may lie a few bytes inside the block or
    // point into the device texture's own memory.
    ZK_FREE(t->pixelBlock);
    Unlink(t);
    delete t;
}

// Copies rows of pixels into a locked level (nothing to do when the rows are
// the level's own memory).
void CopyRows(const host::LockedRect& r, const uint8_t* src, int rowBytes, int rows, int srcPitch)
{
    if (r.pBits == src && r.Pitch == srcPitch) return;
    // Source and level can have different row lengths, so each side advances by its own pitch.
    for (int y = 0; y < rows; ++y)
        std::memcpy(static_cast<uint8_t*>(r.pBits) + (size_t)y * (uint32_t)r.Pitch,
                    src + (size_t)y * srcPitch, (size_t)rowBytes);
}
} // namespace

namespace Graphics
{
// Maps the engine's format codes to device formats, and passes a code outside the table on as a
// device format. Code 11 becomes the 4-4-4-4 format unless the caller is reading an image from
// memory.
uint32_t DeviceFormat(int code, bool fromMemory)
{
    switch (code)
    {
        case 0:
            return 0xFFFFFFFFu;
        case 1:
            return host::FMT_DXT1;
        case 2:
            return host::FMT_DXT2;
        case 3:
            return host::FMT_DXT3;
        case 4:
            return host::FMT_DXT4;
        case 5:
            return host::FMT_DXT5;
        case 6:
            return host::FMT_A8R8G8B8;
        case 7:
            return host::FMT_D32;
        case 8:
            return host::FMT_D24S8;
        case 9:
            return host::FMT_R16F;
        case 10:
            return host::FMT_R32F;
        case 11:
            return fromMemory ? 11u : host::FMT_A4R4G4B4;
        default:
            return (uint32_t)code;
    }
}

// Gives the smallest power of two that is at least n: 100 becomes 128 and 128 stays. The result
// stops at 4096, so 5000 gives 4096, and n of 1 or less gives 1.
int NextPowerOfTwo(int n)
{
    int p = 1;
    while (p < n && p < 4096)
        p *= 2;
    return p;
}

int GetMaxTextureSize()
{
    return 4096;
}

} // namespace Graphics

namespace
{
// A texture record; with an image (w x h 32-bit pixels, format code 6, not a
// target) level 0 starts as the image at the top left, cut to the texture.
PlatformTexture* MakeTexture(int w, int h, int mipLevels, int flags, int code, const uint32_t* image,
                             int imageWidth, int imageHeight)
{
    using namespace Graphics;
    host::Device* device = DeviceState.device;
    if (device == nullptr || w <= 0 || h <= 0) return nullptr;
    uint32_t format = DeviceFormat(code, false);
    bool target = (flags & 1) != 0;
    uint32_t pool;
    if (target)
    {
        // A record holds sizes up to 8192; a larger target cannot be described.
        if (w > 8192 || h > 8192)
        {
            DebugConsole->Output("CreateTexture failed - %08x\n", (unsigned)host::D3DERR_INVALIDCALL);
            return nullptr;
        }
        pool = host::POOL_DEFAULT;
    }
    else
    {
        // Plain textures are rounded up, so 300 by 200 becomes 512 by 256, and the image fills
        // only the top-left part. Render targets keep their exact size.
        w = NextPowerOfTwo(w);
        h = NextPowerOfTwo(h);
        pool = DeviceState.plainInterface ? host::POOL_MANAGED : host::POOL_DEFAULT;
    }
    PlatformTexture* t = new PlatformTexture{};
    // The record keeps the engine's code, not the device format, so later users translate it with
    // DeviceFormat again.
    t->format = (uint32_t)code;
    t->packedSize = PackSize(w, h, mipLevels);
    // Linked before the device objects exist, so that a failed creation can go through Destroy,
    // which also unlinks.
    Link(t);
    host::HRESULT hr;
    // Direct3D 9 cannot sample a multisampled surface, so drawing goes to a separate surface and
    // is later resolved into the texture. The depth surface uses the same size and multisample
    // setting, as it must to be bound together with it.
    if (target)
    {
        // Each of the three objects must exist; a failure of any ends the creation.
        hr = device->CreateTexture((uint32_t)w, (uint32_t)h, 1, host::USAGE_RENDERTARGET, format,
                                   host::POOL_DEFAULT, &t->texture, nullptr);
        if (!host::Failed(hr))
            hr = device->CreateRenderTarget((uint32_t)w, (uint32_t)h, format,
                                            (uint32_t)DeviceState.multisample, 0, 0, &t->surface, nullptr);
        if (!host::Failed(hr))
            hr = device->CreateDepthStencilSurface(
                (uint32_t)w, (uint32_t)h, DeviceState.present.AutoDepthStencilFormat,
                (uint32_t)DeviceState.multisample, 0, 1, &t->depth, nullptr);
    }
    else if (image != nullptr && host::Format_BytesPerPixel(format) == 4)
        hr = device->CreateTextureWithImage((uint32_t)w, (uint32_t)h, 1, 0, format, pool, image,
                                            (uint32_t)imageWidth, (uint32_t)imageHeight,
                                            (uint32_t)imageWidth * 4, &t->texture);
    else
        hr = device->CreateTexture((uint32_t)w, (uint32_t)h, 1, 0, format, pool, &t->texture, nullptr);
    // The record starts zeroed, so Destroy can tell which of the objects were made and releases
    // just those.
    if (host::Failed(hr))
    {
        DebugConsole->Output("CreateTexture failed - %08x\n", (unsigned)hr);
        Destroy(t);
        return nullptr;
    }
    // GetSurfaceLevel adds a reference, so Destroy can release the surface in the same way whether
    // it is a level of the texture or a separate target.
    if (t->surface == nullptr) t->texture->GetSurfaceLevel(0, &t->surface);
    t->flags = pool == host::POOL_MANAGED ? kTextureManagedPool : kTextureDefaultPool;
    // The memory copy of level 0. A managed texture keeps that level in memory
    // itself, where it stays while the texture lives: that memory serves, so
    // the pixels are not held twice. Others get a cleared block of their own.
    host::LockedRect kept{};
    if (pool == host::POOL_MANAGED &&
        !host::Failed(t->texture->LockRect(0, &kept, nullptr, host::LOCK_READONLY)))
    {
        t->texture->UnlockRect(0);
        // The uploads step through pixels at width times pixel size, so the level's memory can
        // serve only if its rows have no padding. At 512 pixels of 4 bytes the pitch must be 2048.
        // The start must also lie on a 16-byte boundary.
        if (kept.Pitch == w * BytesPerPixel(t) && ((uintptr_t)kept.pBits & 15) == 0)
            t->pixels = static_cast<uint8_t*>(kept.pBits);
    }
    if (t->pixels == nullptr)
    {
        // The 16 extra bytes leave room to move the start up to the next multiple of 16. An
        // address ending in 8, for instance, moves up by 8. The original address stays in
        // pixelBlock for freeing.
        t->pixelBlock = static_cast<uint8_t*>(
            MemoryManager::Alloc((size_t)w * (size_t)h * 4 + 16, "Files/Render/Render_Textures", 300, true));
        t->pixels = reinterpret_cast<uint8_t*>(((uintptr_t)t->pixelBlock + 15) & ~(uintptr_t)15);
        if (image != nullptr)
            for (int y = 0; y < h && y < imageHeight; ++y)
                std::memcpy(t->pixels + (size_t)y * w * 4, image + (size_t)y * imageWidth,
                            (size_t)std::min(w, imageWidth) * 4);
    }
    return t;
}
} // namespace

namespace Graphics
{
PlatformTexture* CreateTexture(int w, int h, int mipLevels, int flags, int code)
{
    return MakeTexture(w, h, mipLevels, flags, code, nullptr, 0, 0);
}

bool UploadTexture(PlatformTexture* t, int level, int w, int h, const void* pixels)
{
    if (t == nullptr || t->texture == nullptr || t->pixels == nullptr || pixels == nullptr || level < 0 ||
        level > 12)
        return false;
    // The texture may be larger than the image, because its sides were rounded up.
    int tw = t->Width(), th = t->Height(), bpp = BytesPerPixel(t);
    // Never more than the texture holds: a larger image gives its top-left part.
    int cw = w < tw ? w : tw, ch = h < th ? h : th;
    const uint8_t* src = static_cast<const uint8_t*>(pixels);
    // Source rows are w pixels long and the copy's rows are tw. An image 100 wide in a texture 128
    // wide leaves the last 28 pixels of each row as they were.
    for (int y = 0; y < ch; ++y)
        std::memcpy(t->pixels + (size_t)y * tw * bpp, src + (size_t)y * w * bpp, (size_t)cw * bpp);
    // A level's sides are halved once per level and stop at 1: 256 at level 3 is 32.
    int lw = tw >> level, lh = th >> level;
    if (lw < 1) lw = 1;
    if (lh < 1) lh = 1;
    host::LockedRect r;
    if (t->flags & kTextureManagedPool)
    {
        if (host::Failed(t->texture->LockRect((uint32_t)level, &r, nullptr, 0))) return false;
        CopyRows(r, t->pixels, lw * bpp, lh, lw * bpp);
        t->texture->UnlockRect((uint32_t)level);
        return true;
    }
    // A texture in the default pool cannot be locked, so the pixels go through a temporary one in
    // system memory. UpdateTexture needs both to have the same format and matching sizes.
    host::Texture* staging = nullptr;
    if (host::Failed(DeviceState.device->CreateTexture((uint32_t)tw, (uint32_t)th, 1, 0,
                                                       DeviceFormat((int)t->format, false),
                                                       host::POOL_SYSTEMMEM, &staging, nullptr)))
    {
        DebugConsole->Output("Failed CreateTexture on SystemMem");
        return false;
    }
    bool ok = !host::Failed(staging->LockRect((uint32_t)level, &r, nullptr, 0));
    if (ok)
    {
        CopyRows(r, t->pixels, lw * bpp, lh, lw * bpp);
        ok = !host::Failed(staging->UnlockRect((uint32_t)level));
    }
    if (ok)
    {
        t->texture->AddDirtyRect(nullptr);
        DeviceState.device->UpdateTexture(staging, t->texture);
    }
    // Reached whether or not the lock worked, so the temporary texture is released on both
    // outcomes.
    staging->Release();
    return ok;
}

// Sends pixels the caller has already changed in t->pixels. A record without a device texture
// counts as done, while one without a memory copy fails.
bool UploadTextureRegion(PlatformTexture* t, int x, int y, int w, int h)
{
    if (t == nullptr || t->pixels == nullptr) return false;
    if (t->texture == nullptr) return true;
    int tw = t->Width(), th = t->Height();
    // Cuts the region to the texture: x = -10 with w = 50 covers columns 0 to 39. A region that
    // lies wholly outside is a success with nothing to send.
    int left = x > 0 ? x : 0, top = y > 0 ? y : 0;
    int right = x + w < tw ? x + w : tw, bottom = y + h < th ? y + h : th;
    if (left >= tw || top >= th || x + w < 0 || y + h < 0 || right - left <= 0 || bottom - top <= 0)
        return true;
    host::LockedRect r;
    if (t->flags & kTextureManagedPool)
    {
        host::Rect rect{left, top, right, bottom};
        if (host::Failed(t->texture->LockRect(0, &r, &rect, 0))) return false;
        // The source starts at the region's first pixel but still advances by whole texture rows.
        // The locked side starts at the region itself.
        CopyRows(r, t->pixels + ((size_t)top * tw + left) * 4, (right - left) * 4, bottom - top, tw * 4);
        t->texture->UnlockRect(0);
        return true;
    }
    host::Texture* staging = nullptr;
    if (host::Failed(DeviceState.device->CreateTexture((uint32_t)tw, (uint32_t)th, 1, 0, host::FMT_A8R8G8B8,
                                                       host::POOL_SYSTEMMEM, &staging, nullptr)))
    {
        DebugConsole->Output("Failed CreateTexture on SystemMem");
        return false;
    }
    bool ok = !host::Failed(staging->LockRect(0, &r, nullptr, host::LOCK_NO_DIRTY_UPDATE));
    if (ok)
    {
        // This path copies the whole memory copy into the temporary texture, and the region serves
        // only to decide whether there is anything to do.
        CopyRows(r, t->pixels, tw * 4, th, tw * 4);
        ok = !host::Failed(staging->UnlockRect(0));
    }
    if (ok)
    {
        t->texture->AddDirtyRect(nullptr);
        DeviceState.device->UpdateTexture(staging, t->texture);
    }
    staging->Release();
    return ok;
}

PlatformTexture* CreateTextureFromPixels(const uint32_t* pixels, int w, int h, TextureImageInfo* info)
{
    if (pixels == nullptr || w <= 0 || h <= 0) return nullptr;
    // Rounded here so that info can report the texture's real size: a 100 by 60 image gives 128 by
    // 64. MakeTexture rounds again without changing it.
    int tw = NextPowerOfTwo(w), th = NextPowerOfTwo(h);
    if (info) *info = {tw, th, 32, 0, 6, -1, 6};
    // Made with its image: the device writes its storage once.
    return MakeTexture(tw, th, 1, 0, 6, pixels, w, h);
}

PlatformTexture* CreateTextureFromMemory(const void* data, int size, TextureImageInfo* info, int code)
{
    if (DeviceState.device == nullptr || data == nullptr || size <= 0) return nullptr;
    // The "RAW " form is converted in place, so the caller's block must be writable and holds the
    // reordered pixels afterwards. Decoding the same block again would swap them back.
    uint8_t* bytes = static_cast<uint8_t*>(const_cast<void*>(data));
    if (size >= 4 && std::memcmp(bytes, "RAW ", 4) == 0)
    {
        // The header is 16 bytes: the tag, width, height and kind. Kind 0 has 4 bytes per pixel
        // and kind 1 has 2.
        if (size < 16) return nullptr;
        uint32_t w, h, kind;
        std::memcpy(&w, bytes + 4, 4);
        std::memcpy(&h, bytes + 8, 4);
        std::memcpy(&kind, bytes + 12, 4);
        if (kind > 1) return nullptr;
        // The pixels must lie inside the block and fit a texture record.
        uint64_t need = (uint64_t)w * h * (kind == 0 ? 4u : 2u);
        // The size is worked out in 64 bits, since 65536 by 65536 pixels would wrap in 32. The
        // limit of 8192 per side also rejects products too large even for 64. The subtraction
        // cannot go below zero, because size is at least 16 here.
        if (w == 0 || h == 0 || w > 8192 || h > 8192 || need > (uint64_t)size - 16)
        {
            DebugConsole->Output("CreateTexture failed - %08x\n", (unsigned)host::D3DERR_INVALIDCALL);
            return nullptr;
        }
        int engine = kind == 0 ? 6 : 11;
        if (info) *info = {(int)w, (int)h, kind == 0 ? 32 : 16, 0, engine, -1, engine};
        uint8_t* p = bytes + 16;
        // Swaps the first and third byte of each pixel, which puts red and blue in the order the
        // device format uses.
        if (kind == 0)
            for (uint64_t i = 0; i < (uint64_t)w * h; ++i)
            {
                uint8_t r = p[i * 4];
                p[i * 4] = p[i * 4 + 2];
                p[i * 4 + 2] = r;
            }
        else
            for (uint64_t i = 0; i < (uint64_t)w * h; ++i)
            {
                // Read and written byte by byte, so the pixels need no alignment.
                uint16_t v = (uint16_t)(p[i * 2] | p[i * 2 + 1] << 8);
                // Reverses the four 4-bit channels: 0x1234 becomes 0x4321.
                v = (uint16_t)((v & 0xF) << 12 | (v & 0xF0) << 4 | (v & 0xF00) >> 4 | (v & 0xF000) >> 12);
                p[i * 2] = (uint8_t)v;
                p[i * 2 + 1] = (uint8_t)(v >> 8);
            }
        // The texture's sides are rounded up, while info above reports the size from the header.
        // The upload then places the pixels at the top left.
        PlatformTexture* t = CreateTexture((int)w, (int)h, 0, 0, engine);
        if (t) UploadTexture(t, 0, (int)w, (int)h, p);
        return t;
    }
    uint32_t pool = DeviceState.plainInterface ? host::POOL_MANAGED : host::POOL_DEFAULT;
    host::ImageInfo image{};
    host::Texture* texture = nullptr;
    host::CreateTextureFromFileInMemoryEx(DeviceState.device, data, (uint32_t)size, host::D3DX_DEFAULT,
                                          host::D3DX_DEFAULT, host::D3DX_DEFAULT, 0, DeviceFormat(code, true),
                                          pool, &image, &texture);
    // A record is returned even when the image could not be decoded, with no device texture and a
    // zeroed info, so a non-null result alone does not mean success. These records have no memory
    // copy, so both upload functions return false for them.
    PlatformTexture* t = new PlatformTexture{};
    t->format = (uint32_t)code;
    t->texture = texture;
    if (texture)
    {
        t->packedSize = PackSize((int)image.Width, (int)image.Height, (int)image.MipLevels);
        texture->GetSurfaceLevel(0, &t->surface);
        if (info)
            *info = {(int)image.Width,
                     (int)image.Height,
                     (int)image.Depth,
                     (int)image.MipLevels,
                     code,
                     (int)image.ResourceType,
                     (int)image.ImageFileFormat};
    }
    else if (info)
        *info = {};
    t->flags = pool == host::POOL_MANAGED ? kTextureManagedPool : kTextureDefaultPool;
    Link(t);
    return t;
}

void SetTexture(int stage, PlatformTexture* t)
{
    if (stage < 0 || stage > 8 || DeviceState.device == nullptr) return;
    if (t == nullptr)
    {
        DeviceState.device->SetTexture((uint32_t)stage, nullptr);
        return;
    }
    // Must come before the bind: until it is resolved, the texture still shows what the target
    // held at the last resolve.
    if (t->flags & kTextureResolvePending) ResolveTexture(t);
    DeviceState.device->SetTexture((uint32_t)stage, t->texture);
    // Unbinding with null leaves the last texture remembered, so binding the same one again is not
    // counted as a swap.
    if (t->texture != g_lastBound)
    {
        ++g_TextureSwaps;
        g_lastBound = t->texture;
    }
}

void ResolveTexture(PlatformTexture* t)
{
    if (t == nullptr) return;
    // Cleared before the checks, so a record that cannot be resolved does not try again at every
    // bind. The end of the function sets the flag again for a target still in use.
    t->flags &= ~(uint32_t)kTextureResolvePending;
    if (t->texture == nullptr || t->surface == nullptr || DeviceState.device == nullptr) return;
    host::Surface* level = nullptr;
    if (host::Failed(t->texture->GetSurfaceLevel(0, &level))) return;
    host::Rect r{0, 0, t->Width(), t->Height()};
    // Copies the drawn surface into level 0 at the same size, which also merges the samples of a
    // multisampled surface.
    DeviceState.device->StretchRect(t->surface, &r, level, &r, host::TEXF_LINEAR);
    level->Release();
    // A target still in use is drawn on after this read: the texture is
    // brought up to date again before its next use.
    if (TargetInUse(t->surface)) t->flags |= kTextureResolvePending;
}

void FreeTexture(PlatformTexture* t)
{
    if (t == nullptr) return;
    // The open batch samples its texture only when it is drawn: draw it while
    // the texture still holds its pixels. Whatever frees a texture (a sprite,
    // background or font deleted or replaced, a glyph cache, particles) comes
    // through here.
    if (g_Batch.texture == t && g_Batch.type >= 0) GraphicsFlush();
    // A key left from a batch closed at the frame's end names no batch.
    if (g_Batch.texture == t) g_Batch.texture = nullptr;
    // The hook receives the record while it is still whole, since Destroy deletes it in the next
    // step.
    if (g_GraphicsHooks.textureDeleted) g_GraphicsHooks.textureDeleted(t);
    Destroy(t);
}

void FlushTexture(PlatformTexture*) {}

bool SetRenderTargetTexture(int index, PlatformTexture* t)
{
    host::Device* d = DeviceState.device;
    if (d == nullptr) return false;
    // Queued drawing belongs to the current target, so it goes out before the switch.
    GraphicsFlush();
    if (index < 0 || index >= DeviceState.renderTargetLimit || t == nullptr) return false;
    host::HRESULT hr = d->SetRenderTarget((uint32_t)index, t->surface);
    // Recorded only when the device accepted the surface, so TargetInUse reflects what is really
    // bound.
    if (!host::Failed(hr)) g_boundTargets[index] = t->surface;
    // The depth surface follows slot 0 alone. A target brings its own, made at the same size as
    // its colour surface.
    if (index == 0 && !host::Failed(hr)) hr = d->SetDepthStencilSurface(t->depth);
    t->flags |= kTextureResolvePending;
    return !host::Failed(hr);
}

// Switched on, the texture is multiplied by the vertex colour, for alpha too. Switched off,
// argument 1 is used alone. That is the texture, either from an earlier call with on or from
// Direct3D's default.
void SetTextureBlending(bool on)
{
    host::Device* d = DeviceState.device;
    if (d == nullptr) return;
    if (on)
    {
        d->SetTextureStageState(0, host::TSS_COLOROP, host::TOP_MODULATE);
        d->SetTextureStageState(0, host::TSS_COLORARG1, host::TA_TEXTURE);
        d->SetTextureStageState(0, host::TSS_COLORARG2, host::TA_DIFFUSE);
        d->SetTextureStageState(0, host::TSS_ALPHAOP, host::TOP_MODULATE);
        d->SetTextureStageState(0, host::TSS_ALPHAARG1, host::TA_TEXTURE);
        d->SetTextureStageState(0, host::TSS_ALPHAARG2, host::TA_DIFFUSE);
    }
    else
    {
        d->SetTextureStageState(0, host::TSS_COLOROP, host::TOP_SELECTARG1);
        d->SetTextureStageState(0, host::TSS_ALPHAOP, host::TOP_SELECTARG1);
    }
}

void ScaleNearest(int dw, int dh, uint32_t* dst, int sw, int sh, const uint32_t* src)
{
    if (dw <= 0 || dh <= 0 || sw <= 0 || sh <= 0) return;
    // Steps in 16.16 fixed point. From 4 to 8 pixels the step is 0x8000, so the columns read are
    // 0, 0, 1, 1, 2, 2, 3, 3. The division rounds down, which keeps the last position inside the
    // source.
    uint32_t stepX = (uint32_t)(((uint64_t)sw << 16) / (uint32_t)dw),
             stepY = (uint32_t)(((uint64_t)sh << 16) / (uint32_t)dh);
    uint32_t fy = 0;
    for (int y = 0; y < dh; ++y, fy += stepY)
    {
        const uint32_t* row = src + (size_t)(fy >> 16) * sw;
        uint32_t fx = 0;
        for (int x = 0; x < dw; ++x, fx += stepX)
            dst[(size_t)y * dw + x] = row[fx >> 16];
    }
}
} // namespace Graphics

// A full stack returns false and saves nothing. Without a device an empty level is still pushed,
// so that a later pop has its match.
bool Surface_PushTarget()
{
    if (g_targetDepth >= 8) return false;
    TargetLevel& l = g_targetStack[g_targetDepth];
    std::memset(&l, 0, sizeof l);
    host::Device* d = DeviceState.device;
    if (d)
    {
        // The device hands out a reference with each surface, and the stack keeps it so the
        // surface outlives a release elsewhere. An empty slot is stored as null, and popping
        // empties it again.
        for (int i = 0; i < DeviceState.renderTargetLimit; ++i)
            if (host::Failed(d->GetRenderTarget((uint32_t)i, &l.targets[i]))) l.targets[i] = nullptr;
        if (host::Failed(d->GetDepthStencilSurface(&l.depth))) l.depth = nullptr;
    }
    ++g_targetDepth;
    return true;
}

bool Surface_PopTarget()
{
    host::Device* d = DeviceState.device;
    if (g_targetDepth == 0) return false;
    // The open batch was meant for the targets about to be replaced.
    if (d) GraphicsFlush();
    TargetLevel& l = g_targetStack[--g_targetDepth];
    // Without a device the level still goes, so that emptying the stack ends.
    bool ok = d != nullptr;
    // Stops at the first slot the device refuses, leaving the later slots and the depth surface as
    // they are. g_boundTargets is updated only for slots that changed.
    for (int i = 0; i < DeviceState.renderTargetLimit && ok; ++i)
    {
        ok = !host::Failed(d->SetRenderTarget((uint32_t)i, l.targets[i]));
        if (ok) g_boundTargets[i] = l.targets[i];
    }
    if (ok) ok = !host::Failed(d->SetDepthStencilSurface(l.depth));
    // The saved references go whether or not the level came back whole.
    for (host::Surface*& s : l.targets)
        if (s)
        {
            s->Release();
            s = nullptr;
        }
    if (l.depth) l.depth->Release();
    l.depth = nullptr;
    return ok;
}

// Ends even when restoring fails, because a pop lowers the depth before it touches the device. The
// oldest level comes back last.
void Surface_PopAllTargets()
{
    while (g_targetDepth > 0)
        Surface_PopTarget();
}

int Surface_TargetDepth()
{
    return g_targetDepth;
}
