// Shared by the two backends, not by their callers.
#pragma once
#include "Host/Device/Device.h"
#include "Host/OS/OS.h"

#include <cstring>
#include <memory>
#include <new>
#include <utility>
#include <vector>

namespace host
{
uint32_t Adapters_Count();
// The desktop mode of an adapter (1024 x 768, 60 Hz when the window system cannot say).
bool Adapters_DesktopMode(uint32_t adapter, DisplayMode* mode);
void Adapters_Identifier(uint32_t adapter, const char* description, AdapterIdentifier* out);
Direct3D* GLDirect3DCreate();

// One level of pixels kept in memory: rows of Format_Pitch bytes.
// Bytes whose growth leaves the new ones unwritten, for storage that is
// filled at once after it is made (assign still writes what it is given).
template <typename T> struct UnclearedAllocator : std::allocator<T>
{
    template <typename U> struct rebind
    {
        using other = UnclearedAllocator<U>;
    };
    UnclearedAllocator() = default;
    template <typename U> UnclearedAllocator(const UnclearedAllocator<U>&) {}
    T* allocate(size_t n)
    {
        T* p = std::allocator<T>::allocate(n);
        AdviseLargeBlock(p, n * sizeof(T));
        return p;
    }
    template <typename U> void construct(U* p) { ::new (static_cast<void*>(p)) U; }
    template <typename U, typename... A> void construct(U* p, A&&... a)
    {
        ::new (static_cast<void*>(p)) U(std::forward<A>(a)...);
    }
};

struct MemoryLevel
{
    uint32_t format = 0, width = 0, height = 0, pitch = 0, rows = 0;
    std::vector<uint8_t, UnclearedAllocator<uint8_t>> bytes;
    void Allocate(uint32_t f, uint32_t w, uint32_t h)
    {
        Size(f, w, h);
        bytes.assign((size_t)pitch * rows, 0);
    }
    // Level 0 of a 32-bit format filled from an image at the top left, cut
    // to the level; only what the image leaves uncovered is cleared.
    void AllocateWithImage(uint32_t f, uint32_t w, uint32_t h, const void* image, uint32_t imageWidth,
                           uint32_t imageHeight, uint32_t imagePitch)
    {
        Size(f, w, h);
        bytes.clear();
        bytes.resize((size_t)pitch * rows);
        const uint32_t cw = imageWidth < w ? imageWidth : w, ch = imageHeight < h ? imageHeight : h;
        const uint8_t* src = static_cast<const uint8_t*>(image);
        for (uint32_t y = 0; y < rows; ++y)
        {
            uint8_t* row = bytes.data() + (size_t)y * pitch;
            const size_t copied = y < ch ? (size_t)cw * 4 : 0;
            if (copied) std::memcpy(row, src + (size_t)y * imagePitch, copied);
            std::memset(row + copied, 0, pitch - copied);
        }
    }
    void Size(uint32_t f, uint32_t w, uint32_t h)
    {
        format = f;
        width = w;
        height = h;
        pitch = Format_Pitch(f, w);
        rows = Format_Rows(f, h);
    }
    // Address of pixel (x, y) or, for block formats, of the block holding it.
    uint8_t* At(uint32_t x, uint32_t y)
    {
        if (Format_IsBlock(format))
            return bytes.data() + (size_t)(y / 4) * pitch + (size_t)(x / 4) * (format == FMT_DXT1 ? 8 : 16);
        return bytes.data() + (size_t)y * pitch + (size_t)x * (uint32_t)Format_BytesPerPixel(format);
    }
};

// Clips a rectangle (null = whole) to a level; false when nothing is left.
inline bool ClipRect(const Rect* r, uint32_t w, uint32_t h, Rect* out)
{
    Rect c = r ? *r : Rect{0, 0, (int32_t)w, (int32_t)h};
    if (c.left < 0) c.left = 0;
    if (c.top < 0) c.top = 0;
    if (c.right > (int32_t)w) c.right = (int32_t)w;
    if (c.bottom > (int32_t)h) c.bottom = (int32_t)h;
    *out = c;
    return c.right > c.left && c.bottom > c.top;
}

// The render-target bookkeeping of a device, the same in both backends: the
// back buffer and its automatic depth surface, the four render targets and
// the depth surface set, each pointer holding a reference. S is the
// backend's surface class. The device calls ReleaseTargets in its own
// destructor, while the surfaces can still reach it.
template <typename S> class DeviceTargets
{
  protected:
    // Takes the new back buffer and automatic depth surface (a reference
    // each, depth may be null): the back buffer becomes target 0 and the
    // depth surface the one set; targets 1 to 3 are unset.
    void SetBackBuffer(S* back, S* autoDepth)
    {
        ReleaseTargets();
        m_backBuffer = back;
        m_autoDepth = autoDepth;
        m_backBuffer->AddRef();
        m_targets[0] = m_backBuffer;
        m_depth = m_autoDepth;
        if (m_depth) m_depth->AddRef();
    }
    void ReleaseTargets()
    {
        for (S** s : {&m_targets[0], &m_targets[1], &m_targets[2], &m_targets[3], &m_depth, &m_backBuffer,
                      &m_autoDepth})
            if (*s)
            {
                (*s)->Release();
                *s = nullptr;
            }
    }
    HRESULT BackBuffer(Surface** out) const
    {
        m_backBuffer->AddRef();
        *out = m_backBuffer;
        return D3D_OK;
    }
    // Target `index` (0 to 3; 0 never unset) becomes the surface.
    void SetTarget(uint32_t index, S* surface)
    {
        if (surface) surface->AddRef();
        if (m_targets[index]) m_targets[index]->Release();
        m_targets[index] = surface;
    }
    HRESULT Target(uint32_t index, Surface** out) const
    {
        *out = nullptr;
        if (index >= 4 || !m_targets[index]) return D3DERR_NOTAVAILABLE;
        m_targets[index]->AddRef();
        *out = m_targets[index];
        return D3D_OK;
    }
    void SetDepth(S* surface)
    {
        if (surface) surface->AddRef();
        if (m_depth) m_depth->Release();
        m_depth = surface;
    }
    HRESULT Depth(Surface** out) const
    {
        *out = nullptr;
        if (!m_depth) return D3DERR_NOTAVAILABLE;
        m_depth->AddRef();
        *out = m_depth;
        return D3D_OK;
    }

    S* m_backBuffer = nullptr;
    S* m_autoDepth = nullptr;
    S* m_targets[4] = {};
    S* m_depth = nullptr;
};
} // namespace host
