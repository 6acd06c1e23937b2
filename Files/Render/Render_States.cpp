// Matrices and their products, clearing (by a drawn quad where the adapter
// needs it), lights and the material, render and sampler states through a
// cache of the values last sent, the device defaults, and pixel read-back.
#include "Graphics/Graphics_RenderState.h"
#include "Render/Render_API.h"
#include "Platform/Platform_Maths.h"
#include "Platform/Platform_Memory.h"

#include <cstring>

// Keeps one shared record, g_DeviceStates, of what was last sent to the device, and puts state
// changes, clears, lights and pixel reads through to Direct3D. Render states pass through Send,
// which drops a value the cache already holds. Matrices pass through StoreMatrix, which rebuilds
// the products and informs the fog and shader hooks. The drawn clear borrows states, matrices,
// shader and targets, and puts them back when it is done. Pixel reads and region copies flush the
// open batch first so that queued drawing is included. SetDefaultStates has to run after a device
// is created or reset, since the cache would otherwise describe values the device no longer has.
DeviceStatesRecord g_DeviceStates;

namespace Graphics
{
// Optional hook: when it is set and yields a texture with a surface, ReadScreenPixels reads that
// surface instead of the back buffer.
PlatformTexture* (*applicationSurfaceTexture)() = nullptr;
}

namespace
{
constexpr float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// The constructor runs during static initialisation, so the matrices are valid before a device
// exists. It relies on g_DeviceStates being defined earlier in the same file, which fixes the
// order of construction.
struct MatrixInit
{
    MatrixInit()
    {
        for (auto& m : g_DeviceStates.matrices)
            std::memcpy(m, kIdentity, sizeof kIdentity);
        std::memcpy(g_DeviceStates.projectionAsSet, kIdentity, sizeof kIdentity);
        // Filling with 0xFF bytes makes each 32-bit entry 0xFFFFFFFF, the mark for a value not yet
        // sent, so the first real value differs and reaches the device.
        std::memset(g_DeviceStates.cache, 0xFF, sizeof g_DeviceStates.cache);
        std::memset(g_DeviceStates.saved, 0xFF, sizeof g_DeviceStates.saved);
        std::memset(g_DeviceStates.samplers, 0xFF, sizeof g_DeviceStates.samplers);
    }
} g_matrixInit;

// Tells SaveDeviceStates which state numbers to leave out: 64 to 95 and those listed. The -1 ends
// the search, so it must stay last.
bool InvalidId(uint32_t id)
{
    static const int kInvalid[] = {1,  2,  3,  4,  5,  6,  10, 11, 12, 13,  17,  18,  21,  30,  31, 32,
                                   33, 39, 41, 43, 44, 45, 46, 49, 51, 114, 153, 164, 196, 197, -1};
    if (id >= 64 && id <= 95) return true;
    for (int i = 0; kInvalid[i] >= 0; ++i)
        if ((uint32_t)kInvalid[i] == id) return true;
    return false;
}

// The device must exist, and the callers here check that. The id is tested against RS_COUNT before
// it is used as an index into the cache.
void Send(uint32_t id, uint32_t value)
{
    if (id >= host::RS_COUNT || g_DeviceStates.cache[id] == value) return;
    g_DeviceStates.cache[id] = value;
    DeviceState.device->SetRenderState(id, value);
}

// Exchanges the lowest byte with the third one and keeps the other two: 0x11223344 becomes
// 0x11443322. Applying it twice gives the colour back.
uint32_t SwapRedBlue(uint32_t c)
{
    return (c & 0xFF00FF00u) | ((c >> 16) & 0xFF) | ((c & 0xFF) << 16);
}

host::ColourValue ColourOf(uint32_t bgr)
{
    return {(float)(bgr & 255) / 255.0f, (float)((bgr >> 8) & 255) / 255.0f,
            (float)((bgr >> 16) & 255) / 255.0f, 0.0f};
}

bool DisplayModeReadable()
{
    host::DisplayMode m;
    return !host::Failed(DeviceState.device->GetDisplayMode(0, &m));
}

// A lockable 32-bit render target that receives a stretched copy and gives its pixels.
uint8_t* CopyThroughTarget(host::Surface* source, const host::Rect& from, int copyW, int copyH, int targetW,
                           int targetH, int blockW, int blockH)
{
    host::Device* d = DeviceState.device;
    host::Surface* target = nullptr;
    // The argument 1 asks for a lockable target. Direct3D 9 does not let an ordinary render target
    // be locked, which is why the pixels take this extra copy.
    if (host::Failed(d->CreateRenderTarget((uint32_t)targetW, (uint32_t)targetH, host::FMT_A8R8G8B8, 0, 0, 1,
                                           &target, nullptr)))
        return nullptr;
    host::Rect to{0, 0, copyW, copyH};
    uint8_t* block = nullptr;
    host::LockedRect r;
    // Both callers pass a source rectangle of copyW by copyH, so the copy keeps its scale and the
    // linear filter blends nothing.
    if (!host::Failed(d->StretchRect(source, &from, target, &to, host::TEXF_LINEAR)) &&
        !host::Failed(target->LockRect(&r, nullptr, host::LOCK_READONLY)))
    {
        // Allocated only once the lock has succeeded, so a failed copy or lock returns null. The
        // caller owns the block, whose rows are packed at blockW * 4 bytes.
        block = static_cast<uint8_t*>(ZK_ALLOC((size_t)blockW * blockH * 4));
        // The target's pitch may be larger than its visible row, so rows are copied one at a time.
        // With a block 100 wide and a target 104 wide, 400 bytes are taken from each row.
        for (int y = 0; y < blockH && y < targetH; ++y)
            std::memcpy(block + (size_t)y * blockW * 4,
                        static_cast<uint8_t*>(r.pBits) + (size_t)y * (uint32_t)r.Pitch,
                        (size_t)(blockW < targetW ? blockW : targetW) * 4);
        target->UnlockRect();
    }
    target->Release();
    return block;
}
} // namespace

namespace Graphics
{
// An index outside 0 to 4 leaves out as it was, so the caller should not rely on it being filled.
void GetMatrix(int index, float* out)
{
    if (index >= 0 && index <= 4) std::memcpy(out, g_DeviceStates.matrices[index], 64);
}

// Gives the projection as the caller passed it, without the half-pixel shift. The two product
// matrices are not served here, and asking for one leaves out unchanged.
void GetMatrixAsSet(int index, float* out)
{
    if (index == kMatrixProjection)
        std::memcpy(out, g_DeviceStates.projectionAsSet, 64);
    else if (index == kMatrixView || index == kMatrixWorld)
        GetMatrix(index, out);
}

namespace
{
// Stores matrix 0-2 and what follows from it; a projection is moved by half
// a pixel when correct is set and the half-pixel flag is on.
void StoreMatrix(int index, const float* m, bool correct)
{
    // Indexes 3 and 4 are products worked out below, so they cannot be set directly.
    if (DeviceState.device == nullptr || index < 0 || index > 2) return;
    // Vertices already queued belong to the old matrices and must be drawn before these change.
    GraphicsFlush();
    DeviceStatesRecord& s = g_DeviceStates;
    if (index == kMatrixProjection && correct) std::memcpy(s.projectionAsSet, m, 64);
    std::memcpy(s.matrices[index], m, 64);
    if (index == kMatrixProjection && correct && s.halfPixel)
    {
        // Clip space is 2 units wide, so on a 640 by 480 viewport half a pixel is 1/640 across and
        // 1/480 down. The shift goes into the translation elements, and only the working copy
        // receives it. The viewport sizes must not be zero here.
        s.matrices[1][12] -= 1.0f / (float)s.viewportWidth;
        s.matrices[1][13] += 1.0f / (float)s.viewportHeight;
    }
    Matrix4 wv, wvp, a, b, c;
    std::memcpy(a.m, s.matrices[kMatrixWorld], 64);
    std::memcpy(b.m, s.matrices[kMatrixView], 64);
    std::memcpy(c.m, s.matrices[kMatrixProjection], 64);
    // Direct3D multiplies row vectors from the left, so the order is world, view, projection.
    // Reversing the factors would give a different transform.
    Matrix_Multiply(wv, a, b);
    Matrix_Multiply(wvp, wv, c);
    std::memcpy(s.matrices[kMatrixWorldView], wv.m, 64);
    std::memcpy(s.matrices[kMatrixWorldViewProjection], wvp.m, 64);
    uint32_t kind = index == 0 ? host::TS_VIEW : index == 1 ? host::TS_PROJECTION : host::TS_WORLD;
    // The device receives the stored matrix, which for a projection includes the shift.
    DeviceState.device->SetTransform(kind, s.matrices[index]);
    // The hooks run last, because the shader upload hands over the address of the whole matrix
    // block and the products in it must already be up to date.
    if (index == kMatrixProjection && g_GraphicsHooks.applyFogRange) g_GraphicsHooks.applyFogRange();
    if (g_GraphicsHooks.shaderActive && g_GraphicsHooks.shaderActive() && g_GraphicsHooks.uploadMatrices)
        g_GraphicsHooks.uploadMatrices(&s.matrices[0][0]);
}
} // namespace

void SetMatrix(int index, const float* m)
{
    StoreMatrix(index, m, true);
}

// For a matrix read back with GetMatrix. A projection saved that way already contains the
// half-pixel shift, and SetMatrix would add it a second time.
void RestoreMatrix(int index, const float* m)
{
    StoreMatrix(index, m, false);
}

// The products are left out because StoreMatrix rebuilds them on restore. The projection is saved
// both shifted and as set, since neither can be had from the other without knowing whether the
// shift was applied.
void SaveMatrices(MatrixSnapshot& s)
{
    GetMatrix(kMatrixView, s.view);
    GetMatrix(kMatrixProjection, s.projection);
    GetMatrix(kMatrixWorld, s.world);
    std::memcpy(s.projectionAsSet, g_DeviceStates.projectionAsSet, 64);
}

void RestoreMatrices(const MatrixSnapshot& s)
{
    RestoreMatrix(kMatrixView, s.view);
    RestoreMatrix(kMatrixWorld, s.world);
    RestoreMatrix(kMatrixProjection, s.projection);
    // RestoreMatrix leaves the as-set projection alone, so it is copied back by hand. Without
    // this, GetMatrixAsSet would still return the temporary one.
    std::memcpy(g_DeviceStates.projectionAsSet, s.projectionAsSet, 64);
}

// In flags, 1 stands for colour, 2 for depth and 4 for stencil. No flags or no device means
// nothing is done, not even a flush.
void Clear(uint32_t colour, float depth, uint32_t stencil, uint32_t flags)
{
    host::Device* d = DeviceState.device;
    if (d == nullptr || flags == 0) return;
    // Queued drawing comes before the clear in time. Left in the batch, it would appear on top of
    // the cleared target.
    GraphicsFlush();
    uint32_t argb = SwapRedBlue(colour);
    if (!DeviceState.manualClear)
    {
        uint32_t f = (flags & 1 ? uint32_t(host::CLEAR_TARGET) : 0u) |
                     (flags & 2 ? uint32_t(host::CLEAR_ZBUFFER) : 0u) |
                     (flags & 4 ? uint32_t(host::CLEAR_STENCIL) : 0u);
        d->Clear(0, nullptr, f, argb, 1.0f, 0);
        return;
    }
    // Some adapters clear wrongly: draw a quad over each target instead.
    host::Surface* targets[4] = {};
    int m = 0;
    // Empty slots are skipped, so targets[j] is the j-th bound target and not necessarily slot j.
    // GetRenderTarget adds a reference to each surface, released near the end. The limit must not
    // exceed the four entries of the array.
    for (int i = 0; i < DeviceState.renderTargetLimit; ++i)
    {
        host::Surface* t = nullptr;
        if (!host::Failed(d->GetRenderTarget((uint32_t)i, &t)) && t) targets[m++] = t;
    }
    host::Surface* depthSurface = nullptr;
    if (host::Failed(d->GetDepthStencilSurface(&depthSurface))) depthSurface = nullptr;
    MatrixSnapshot saved;
    SaveMatrices(saved);
    g_RenderStateManager.SaveStates();
    // The quad is meant for the fixed pipeline, so an active shader is taken off here and handed
    // back through restoreShader at the end.
    void* shader = g_GraphicsHooks.takeActiveShader ? g_GraphicsHooks.takeActiveShader() : nullptr;
    CRenderStateManager& r = g_RenderStateManager;
    // These are the numbers SetRenderState uses, not device ids. Depth testing stays on with a
    // function that passes everything, because Direct3D writes no depth while testing is off.
    // Blending, alpha test, lighting and culling are switched off so that the quad's colour
    // arrives unchanged.
    r.SetRenderState(1, 1);
    r.SetRenderState(9, 8);
    r.SetRenderState(12, 0);
    r.SetRenderState(5, 0);
    r.SetRenderState(21, 0);
    r.SetRenderState(8, 0);
    // Without the colour flag the write mask is 0, so a depth clear leaves the picture alone.
    // Depth writing follows its own flag in the same way.
    r.SetRenderState(24, flags & 1 ? 15 : 0);
    r.SetRenderState(4, flags & 2 ? 1 : 0);
    // The shift must be off before the identity projection is set, or the quad would miss a thin
    // edge of the target.
    g_DeviceStates.halfPixel = false;
    SetMatrix(kMatrixWorld, kIdentity);
    SetMatrix(kMatrixView, kIdentity);
    SetMatrix(kMatrixProjection, kIdentity);
    // With several targets bound, they take turns in slot 0, one quad for each. The push remembers
    // the real arrangement, and the other slots are emptied first.
    if (m > 1)
    {
        Surface_PushTarget();
        for (int i = 1; i < m; ++i)
            d->SetRenderTarget((uint32_t)i, nullptr);
    }
    for (int j = 0; j < m; ++j)
    {
        if (m > 1)
        {
            d->SetRenderTarget(0, targets[j]);
            // The depth surface is attached for the first target only, so the depth is written
            // once.
            d->SetDepthStencilSurface(j == 0 ? depthSurface : nullptr);
        }
        struct V
        {
            float x, y, z;
            uint32_t c;
        };
        // The stride of 16 bytes matches V: three floats and a 32-bit colour. Changing the struct
        // means changing this number too.
        V* v = static_cast<V*>(AllocVerts(host::PT_TRIANGLESTRIP, nullptr, 16, 4));
        // With three identity matrices the corners are already clip coordinates, so -1 to 1 covers
        // the whole viewport, and depth becomes the stored z.
        v[0] = {-1, -1, depth, argb};
        v[1] = {-1, 1, depth, argb};
        v[2] = {1, -1, depth, argb};
        v[3] = {1, 1, depth, argb};
        // The quad has to be drawn before the next pass puts another surface in slot 0.
        GraphicsFlush();
    }
    if (m > 1) Surface_PopTarget();
    for (int j = 0; j < m; ++j)
        targets[j]->Release();
    if (depthSurface) depthSurface->Release();
    g_RenderStateManager.RestoreStates();
    RestoreMatrices(saved);
    if (g_GraphicsHooks.restoreShader) g_GraphicsHooks.restoreShader(shader);
    g_DeviceStates.halfPixel = true;
}

void SetAmbientLight(uint32_t colour)
{
    if (DeviceState.device == nullptr) return;
    host::Material m{};
    // A white material lets the ambient colour and the lights through unchanged, since Direct3D
    // multiplies light by material.
    m.Diffuse = m.Ambient = m.Specular = {1, 1, 1, 1};
    m.Power = 1.0f;
    DeviceState.device->SetMaterial(&m);
    DeviceState.device->SetRenderState(host::RS_AMBIENT, SwapRedBlue(colour));
}

void SetDirectionalLight(int index, float dx, float dy, float dz, uint32_t colour)
{
    if (DeviceState.device == nullptr) return;
    host::Light l{};
    l.Type = host::LIGHT_DIRECTIONAL;
    l.Direction = {dx, dy, dz};
    l.Diffuse = ColourOf(colour);
    // There are eight light slots, and the mask wraps the index into them: 8 lands in slot 0.
    DeviceState.device->SetLight((uint32_t)index & 7, &l);
}

void SetPointLight(int index, float x, float y, float z, float range, uint32_t colour)
{
    if (DeviceState.device == nullptr) return;
    host::Light l{};
    l.Type = host::LIGHT_POINT;
    l.Position = {x, y, z};
    l.Range = range;
    l.Attenuation0 = 1.0f;
    // Direct3D divides the light by Attenuation0 + Attenuation1 * distance. With range 100, a
    // point 100 away gets 1 / (1 + 1), half the light, and points beyond the range get none. A
    // range of zero or less avoids the division and leaves the constant term alone.
    l.Attenuation1 = range > 0.0f ? 1.0f / range : 0.0f;
    l.Diffuse = ColourOf(colour);
    DeviceState.device->SetLight((uint32_t)index & 7, &l);
}

void EnableLight(int index, bool flag)
{
    if (DeviceState.device) DeviceState.device->LightEnable((uint32_t)index & 7, (uint8_t)flag);
}

// Maps the engine's own state numbers to device states. Unknown numbers are ignored, and for
// states with a fixed set of values an unknown value is replaced by a valid one. Some cases also
// record the setting in g_DeviceStates, and they do so before Send, which may skip the device
// call.
void SetRenderState(int id, uint32_t v)
{
    if (DeviceState.device == nullptr) return;
    DeviceStatesRecord& s = g_DeviceStates;
    // Keeps v when it lies within lo to hi and otherwise gives the fallback. For the blend
    // factors, 5 stays 5, while 0 and 20 both become 1.
    auto range = [&v](uint32_t lo, uint32_t hi, uint32_t other) { return v >= lo && v <= hi ? v : other; };
    switch (id)
    {
        case 1:
            s.zEnable = v != 0;
            return Send(host::RS_ZENABLE, v);
        case 2:
            return Send(host::RS_FILLMODE, v == 1 ? 1u : v == 2 ? 2u : 3u);
        case 3:
            return Send(host::RS_SHADEMODE, v == 1 ? 1u : 2u);
        case 4:
            return Send(host::RS_ZWRITEENABLE, v);
        case 5:
            return Send(host::RS_ALPHATESTENABLE, v);
        case 6:
            return Send(host::RS_SRCBLEND, range(2, 17, 1));
        case 7:
            return Send(host::RS_DESTBLEND, range(2, 17, 1));
        case 8:
            // The record keeps the engine's value while the device gets its own: 1 becomes 2, 2
            // becomes 3, and other values become 1, which turns culling off.
            s.culling = (int)v;
            return Send(host::RS_CULLMODE, v == 1 ? 2u : v == 2 ? 3u : 1u);
        case 9:
            return Send(host::RS_ZFUNC, range(1, 7, 8));
        case 10:
            return Send(host::RS_ALPHAREF, v);
        case 11:
            return Send(host::RS_ALPHAFUNC, range(1, 7, 8));
        case 12:
            return Send(host::RS_ALPHABLENDENABLE, v);
        case 13:
            s.fogEnable = v != 0;
            return Send(host::RS_FOGENABLE, v);
        case 15:
            return Send(host::RS_FOGCOLOR, v);
        case 16:
            return Send(host::RS_FOGTABLEMODE, v <= 2 ? v : 3u);
        case 17:
            // Direct3D takes the fog distances as the bit pattern of a float, so v is passed on
            // untouched and the caller must supply those bits.
            return Send(host::RS_FOGSTART, v);
        case 18:
            return Send(host::RS_FOGEND, v);
        case 20:
            return Send(host::RS_RANGEFOGENABLE, v);
        case 21:
            s.lighting = v != 0;
            return Send(host::RS_LIGHTING, v);
        case 23:
            return Send(host::RS_FOGVERTEXMODE, v <= 2 ? v : 3u);
        case 24:
            return Send(host::RS_COLORWRITEENABLE, v & 0xF);
        case 25:
            return Send(host::RS_STENCILENABLE, v);
        case 26:
            return Send(host::RS_STENCILFAIL, range(2, 8, 1));
        case 27:
            return Send(host::RS_STENCILZFAIL, range(2, 8, 1));
        case 28:
            return Send(host::RS_STENCILPASS, range(2, 8, 1));
        case 29:
            return Send(host::RS_STENCILFUNC, range(1, 7, 8));
        case 30:
            return Send(host::RS_STENCILREF, v);
        case 31:
            return Send(host::RS_STENCILMASK, v);
        case 32:
            return Send(host::RS_STENCILWRITEMASK, v);
        default:
            return;
    }
}

// Takes a device state number and sends the value without mapping or range checks. It still goes
// through the cache, but the zEnable, culling, fogEnable and lighting records do not follow it.
void SetRenderStateRaw(uint32_t id, uint32_t value)
{
    if (DeviceState.device) Send(id, value);
}

void SetSamplerStateRaw(int stage, uint32_t state, uint32_t value)
{
    // These limits are also the bounds of the samplers table, so they must be tested before it is
    // indexed.
    if (DeviceState.device == nullptr || stage < 0 || stage > 7 || state > 15) return;
    if (g_DeviceStates.samplers[stage][state] == value) return;
    g_DeviceStates.samplers[stage][state] = value;
    DeviceState.device->SetSamplerState((uint32_t)stage, state, value);
}

// For kinds 0 and 1 the flag picks point over linear filtering. For kinds 2 and 3 it picks
// clamping over wrapping. Other kinds are ignored.
void SetSamplerState(int stage, int kind, bool flag)
{
    switch (kind)
    {
        case 0:
            return SetSamplerStateRaw(stage, host::SAMP_MAGFILTER,
                                      flag ? host::TEXF_POINT : host::TEXF_LINEAR);
        case 1:
            return SetSamplerStateRaw(stage, host::SAMP_MINFILTER,
                                      flag ? host::TEXF_POINT : host::TEXF_LINEAR);
        case 2:
            return SetSamplerStateRaw(stage, host::SAMP_ADDRESSU,
                                      flag ? host::TADDRESS_CLAMP : host::TADDRESS_WRAP);
        case 3:
            return SetSamplerStateRaw(stage, host::SAMP_ADDRESSV,
                                      flag ? host::TADDRESS_CLAMP : host::TADDRESS_WRAP);
        default:
            return;
    }
}

void SetDefaultStates()
{
    // A new or reset device has its own defaults: nothing cached is known to be set.
    std::memset(g_DeviceStates.cache, 0xFF, sizeof g_DeviceStates.cache);
    // Sampler states are only forgotten here. They reach the device again when SetSamplerStateRaw
    // is next asked for them.
    std::memset(g_DeviceStates.samplers, 0xFF, sizeof g_DeviceStates.samplers);
    if (DeviceState.device == nullptr) return;
    // Pairs of device state number and value, not SetRenderState numbers. Since the cache has just
    // been wiped, Send passes the whole list to the device and fills the cache again.
    static const uint32_t kDefaults[][2] = {
        {host::RS_LIGHTING, 1},
        {host::RS_ZENABLE, 1},
        {host::RS_FILLMODE, 3},
        {host::RS_SHADEMODE, 2},
        {host::RS_ZWRITEENABLE, 1},
        {host::RS_ALPHATESTENABLE, 0},
        {host::RS_LASTPIXEL, 1},
        {host::RS_SRCBLEND, 2},
        {host::RS_DESTBLEND, 1},
        {host::RS_CULLMODE, 1},
        {host::RS_ZFUNC, 4},
        {host::RS_ALPHAREF, 128},
        {host::RS_ALPHAFUNC, 8},
        {host::RS_DITHERENABLE, 1},
        {host::RS_ALPHABLENDENABLE, 0},
        {host::RS_FOGENABLE, 0},
        {host::RS_SPECULARENABLE, 0},
        {host::RS_FOGCOLOR, 0},
        {host::RS_FOGTABLEMODE, 0},
        {host::RS_FOGSTART, 0},
        {host::RS_FOGEND, 1},
        {host::RS_STENCILENABLE, 0},
        {host::RS_STENCILZFAIL, 1},
        {host::RS_COLORWRITEENABLE, 15},
        {host::RS_BLENDOP, 1},
        {host::RS_NORMALIZENORMALS, 1},
    };
    for (const auto& d : kDefaults)
        Send(d[0], d[1]);
}

// Copies from the cache, without asking the device. A state not sent since the last wipe is saved
// as the 0xFFFFFFFF mark.
void SaveDeviceStates()
{
    for (uint32_t id = 0; id < host::RS_COUNT; ++id)
        if (!InvalidId(id)) g_DeviceStates.saved[id] = g_DeviceStates.cache[id];
}

// Table fog is preferred when the adapter has both kinds, so 2 means vertex fog alone and 0 means
// neither.
int GetFogSupport()
{
    uint32_t caps = DeviceState.caps.RasterCaps;
    if (caps & host::PRASTERCAPS_FOGTABLE) return 1;
    if (caps & host::PRASTERCAPS_FOGVERTEX) return 2;
    return 0;
}

uint8_t* ReadScreenPixels(int W, int H, int x, int y, int* w, int* h)
{
    host::Device* d = DeviceState.device;
    if (d == nullptr) return nullptr;
    GraphicsFlush();
    if (x < 0) x = 0;
    if (y < 0) y = 0;
    // The size is passed both ways, and the caller must use the values left in w and h. On a
    // screen 640 wide, x = 600 with a width of 100 leaves 40.
    if (x + *w > W) *w = W - x;
    if (y + *h > H) *h = H - y;
    if (*w <= 0 || *h <= 0 || !DisplayModeReadable()) return nullptr;
    host::Surface* source = nullptr;
    PlatformTexture* app = applicationSurfaceTexture ? applicationSurfaceTexture() : nullptr;
    if (app && app->surface)
    {
        source = app->surface;
        // GetBackBuffer returns a surface with a reference added. Adding one here as well lets
        // both routes end in the same Release.
        source->AddRef();
    }
    else if (host::Failed(d->GetBackBuffer(0, 0, 0, &source)))
        return nullptr;
    host::SurfaceDesc desc;
    source->GetDesc(&desc);
    // W and H come from the caller and may be larger than the surface really is, so the rectangle
    // is cut again to its true size.
    if (x + *w > (int)desc.Width) *w = (int)desc.Width - x;
    if (y + *h > (int)desc.Height) *h = (int)desc.Height - y;
    uint8_t* block = nullptr;
    if (*w > 0 && *h > 0)
    {
        host::Rect from{x, y, x + *w, y + *h};
        // The temporary target is rounded up to a multiple of 8, so 100 becomes 104 and 96 stays
        // 96. The returned block keeps the exact size.
        block = CopyThroughTarget(source, from, *w, *h, (*w + 7) & ~7, (*h + 7) & ~7, *w, *h);
    }
    source->Release();
    return block;
}

uint8_t* ReadTexturePixels(PlatformTexture* t, int x, int y, int w, int h)
{
    host::Device* d = DeviceState.device;
    if (d == nullptr || t == nullptr) return nullptr;
    GraphicsFlush();
    if (x < 0) x = 0;
    if (y < 0) y = 0;
    if (w <= 0 || h <= 0 || !DisplayModeReadable()) return nullptr;
    // The returned block stays w by h, and only the part inside the texture is read. In a texture
    // 256 wide, x = 200 with w = 100 copies 56 pixels of each row.
    int cw = w < t->Width() - x ? w : t->Width() - x, ch = h < t->Height() - y ? h : t->Height() - y;
    if (cw <= 0 || ch <= 0 || t->texture == nullptr) return nullptr;
    // Managed textures can be locked directly. Others are read from their surface through a
    // temporary lockable target.
    if (t->flags & kTextureManagedPool)
    {
        host::Rect r{x, y, x + cw, y + ch};
        host::LockedRect lr;
        if (host::Failed(t->texture->LockRect(0, &lr, &r, host::LOCK_READONLY))) return nullptr;
        uint8_t* block = static_cast<uint8_t*>(ZK_ALLOC((size_t)w * h * 4));
        // The locked rectangle starts at its own top-left pixel, so rows count from 0 on both
        // sides. The block advances by w * 4 bytes and the texture by its pitch.
        for (int row = 0; row < ch; ++row)
            std::memcpy(block + (size_t)row * w * 4,
                        static_cast<uint8_t*>(lr.pBits) + (size_t)row * (uint32_t)lr.Pitch, (size_t)cw * 4);
        t->texture->UnlockRect(0);
        return block;
    }
    if (t->surface == nullptr) return nullptr;
    host::Rect from{x, y, x + cw, y + ch};
    return CopyThroughTarget(t->surface, from, cw, ch, w, h, w, h);
}

uint8_t* GetTexturePixels(PlatformTexture* t, int x, int y, int w, int h)
{
    return ReadTexturePixels(t, x, y, w, h);
}

int CopyTextureRegion(PlatformTexture* dst, int dx, int dy, PlatformTexture* src, int sx, int sy, int w,
                      int h)
{
    if (DeviceState.device == nullptr || dst == nullptr || src == nullptr) return 0;
    GraphicsFlush();
    if (sx < 0) sx = 0;
    if (sy < 0) sy = 0;
    if (w <= 0 || h <= 0) return 0;
    // The size shrinks to what fits in both textures. With both 256 wide, dx = 200 and sx = 240, a
    // width of 100 becomes 56 and then 16.
    if (dx + w > dst->Width()) w = dst->Width() - dx;
    if (sx + w > src->Width()) w = src->Width() - sx;
    if (dy + h > dst->Height()) h = dst->Height() - dy;
    if (sy + h > src->Height()) h = src->Height() - sy;
    if (w <= 0 || h <= 0 || !src->surface || !dst->surface) return 0;
    host::Rect a{sx, sy, sx + w, sy + h}, b{dx, dy, dx + w, dy + h};
    dst->flags |= kTextureResolvePending; // its texture is brought up to date before it is drawn
    // Both rectangles have the same size, so nothing is scaled. The device's result is returned,
    // and the early exits above return 0.
    return DeviceState.device->StretchRect(src->surface, &a, dst->surface, &b, host::TEXF_LINEAR);
}
} // namespace Graphics
