// The OpenGL backend's types, shared by its files:
//   GLDevice.cpp                the device: context, back buffer and default
//                               framebuffer, render targets, clears, blits,
//                               resolves and read-back; the interface object
//   GLDevice_Surfaces.cpp       surfaces, textures and vertex buffers
//   GLDevice_FixedFunction.cpp  render states and the fixed-function pipeline
//                               as generated GLSL
//   GLDevice_Draw.cpp           draw calls, vertex arrays and game shaders
#pragma once
#include "Host/Device/Device.h"
#include "Host/Device/Device_Internal.h"

#include <SDL.h>
#include <epoxy/gl.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

namespace host::gl
{
class GLDevice;
class GLTexture;

struct GLFormat
{
    GLint internal;
    GLenum format, type;
};

// The storage of a format; blueFirst asks for blue-first storage where the
// format has it (see BlueFirstStorable).
GLFormat FormatFor(uint32_t f, bool blueFirst = false);
bool IsDepthFormat(uint32_t f);
// Whether a format can be stored blue-first: 32-bit colour.
inline bool BlueFirstStorable(uint32_t f)
{
    return f == FMT_A8R8G8B8 || f == FMT_X8R8G8B8;
}
// Uploads one memory level into the GL texture level bound on unit 0 (block
// formats decoded).
void UploadLevel(uint32_t level, MemoryLevel& l);
// Uploads the rectangle r of a level from its memory (the whole level for a
// block format, whose blocks decode together).
void UploadLevelRect(uint32_t level, MemoryLevel& l, const Rect& r);

// A surface: a texture level, a render buffer, or (system memory) just bytes.
class GLSurface : public Surface
{
  public:
    enum Kind
    {
        TextureLevel,
        Renderbuffer,
    };
    GLSurface(GLDevice* device, GLTexture* owner, GLuint texture, uint32_t level, uint32_t format, uint32_t w,
              uint32_t h, uint32_t usage, uint32_t pool);
    // A render target or depth surface; a single-sampled colour one of a
    // storable format is stored blue-first where blueFirst.
    GLSurface(GLDevice* device, uint32_t format, uint32_t w, uint32_t h, uint32_t samples, bool lockable,
              bool depth, bool blueFirst = false);
    ~GLSurface() override;
    HRESULT GetDesc(SurfaceDesc* d) override
    {
        *d = {m_format, m_usage, m_pool, m_samples, m_width, m_height};
        return D3D_OK;
    }
    HRESULT LockRect(LockedRect* out, const Rect* rect, uint32_t flags) override;
    HRESULT UnlockRect() override;
    // Attaches this surface to the bound framebuffer at the attachment point.
    void Attach(GLenum target, GLenum attachment);
    // The GL texture that holds the texels: for a level of a texture, the owner's.
    GLuint Name() const;
    // Whether the two are the same texels (two objects may stand for one level).
    friend bool SameTexels(const GLSurface* a, const GLSurface* b)
    {
        if (a->renderbuffer || b->renderbuffer) return a->renderbuffer == b->renderbuffer;
        return a->Name() != 0 && a->Name() == b->Name() && a->level == b->level;
    }
    // Whether the two store their texels alike (format and order): GL
    // resolves a multisampled buffer only into one stored as it is.
    friend bool SameStorage(const GLSurface* a, const GLSurface* b)
    {
        return a->m_format == b->m_format && a->m_blueFirst == b->m_blueFirst;
    }
    Kind kind;
    GLuint texture = 0, renderbuffer = 0; // texture: a plain target's own
    uint32_t level = 0;
    uint32_t m_format, m_width, m_height, m_usage, m_pool, m_samples = 0;
    bool m_lockable = false;
    bool m_depth = false;
    bool m_blueFirst = false; // stored blue-first (see FormatFor)
    GLDevice* m_device;
    GLTexture* m_owner = nullptr;
    MemoryLevel m_readBack; // lockable render targets: the pixels read at lock time
    // Depth surfaces: a clear of the whole surface not yet done (GL depth and
    // stencil bits), with its values; it is done before a draw tests against it.
    GLbitfield m_pendingClear = 0;
    float m_pendingDepth = 1.0f;
    GLint m_pendingStencil = 0;
};

class GLTexture : public Texture
{
  public:
    // With an image, level 0 starts as it (see CreateTextureWithImage) and
    // is uploaded once, from the memory kept or else from the image itself.
    GLTexture(GLDevice* device, uint32_t w, uint32_t h, uint32_t levels, uint32_t usage, uint32_t format,
              uint32_t pool, const void* image = nullptr, uint32_t imageWidth = 0, uint32_t imageHeight = 0,
              uint32_t pitch = 0);
    ~GLTexture() override;
    uint32_t GetLevelCount() override { return (uint32_t)m_levels.size(); }
    HRESULT GetLevelDesc(uint32_t level, SurfaceDesc* d) override
    {
        if (level >= m_levels.size()) return D3DERR_INVALIDCALL;
        *d = {m_format, m_usage, m_pool, 0, m_levels[level].width, m_levels[level].height};
        return D3D_OK;
    }
    HRESULT GetSurfaceLevel(uint32_t level, Surface** out) override
    {
        if (level >= m_levels.size()) return D3DERR_INVALIDCALL;
        *out = new GLSurface(m_device, this, m_texture, level, m_format, m_levels[level].width,
                             m_levels[level].height, m_usage, m_pool);
        return D3D_OK;
    }
    HRESULT LockRect(uint32_t level, LockedRect* out, const Rect* rect, uint32_t flags) override
    {
        if (level >= m_levels.size() || (m_pool == POOL_DEFAULT && !(m_usage & USAGE_DYNAMIC)))
            return D3DERR_INVALIDCALL;
        MemoryLevel& l = m_levels[level];
        Rect c;
        if (!ClipRect(rect, l.width, l.height, &c)) return D3DERR_INVALIDCALL;
        out->Pitch = (int32_t)l.pitch;
        out->pBits = l.At((uint32_t)c.left, (uint32_t)c.top);
        if (!(flags & LOCK_READONLY)) AddDirty(level, c);
        return D3D_OK;
    }
    HRESULT UnlockRect(uint32_t level) override;
    HRESULT AddDirtyRect(const Rect*) override { return D3D_OK; }
    GLuint m_texture = 0;
    std::vector<MemoryLevel> m_levels;
    uint32_t m_format, m_usage, m_pool;
    bool m_blueFirst = false; // a render target's copy, stored as targets are
    // Each level's texels written through locks since its last upload, as
    // one rectangle (empty when clean; one per level from the start): the
    // unlock uploads only that, so a glyph cached into a large page sends its
    // cell, not the page.
    std::vector<Rect> m_dirty;
    GLDevice* m_device;

  private:
    void AddDirty(uint32_t level, const Rect& c)
    {
        Rect& d = m_dirty[level];
        if (d.right <= d.left)
            d = c;
        else
            d = Rect{std::min(d.left, c.left), std::min(d.top, c.top), std::max(d.right, c.right),
                     std::max(d.bottom, c.bottom)};
    }
};

// Locks map the GL buffer itself, so vertices are written once, straight into
// it: a discarding lock lets the driver give the buffer fresh storage, a
// no-overwrite lock writes beside ranges earlier draws may still read.
class GLVertexBuffer : public VertexBuffer
{
  public:
    GLVertexBuffer(GLDevice* device, uint32_t length);
    ~GLVertexBuffer() override;
    HRESULT Lock(uint32_t offset, uint32_t size, void** out, uint32_t flags) override;
    HRESULT Unlock() override
    {
        Unmap();
        return D3D_OK;
    }
    // A draw reads the buffer as last written: a buffer still locked is unmapped first.
    void Prepare() { Unmap(); }
    void Unmap();
    GLDevice* m_device;
    GLuint m_buffer = 0;
    uint64_t m_serial = 0; // GL names are reused; vertex arrays remember this instead
    uint32_t m_length;
    bool m_mapped = false;
};

class GLDeclaration : public VertexDeclaration
{
  public:
    GLDeclaration(std::vector<VertexElement> e, uint64_t serial) : m_elements(std::move(e)), m_serial(serial)
    {
    }
    const std::vector<VertexElement>& Elements() const override { return m_elements; }
    std::vector<VertexElement> m_elements;
    uint64_t m_serial; // names the declaration for the game shaders' vertex arrays
};

// Where each fixed-function input sits in a vertex: offset, or -1 when absent.
struct Layout
{
    int position = -1, normal = -1, colour = -1, tex = -1;
    int positionSize = 3; // floats read for the position (2: z is 0)
    bool rhw = false;
    uint32_t Key() const
    {
        return ((uint32_t)(position + 1) | (uint32_t)(normal + 1) << 8 | (uint32_t)(colour + 1) << 16 |
                (((uint32_t)(tex + 1) << 24) ^ (rhw ? 0x80000000u : 0))) ^
               (positionSize == 2 ? 0x40000000u : 0);
    }
};

Layout LayoutFromFVF(uint32_t fvf);
// The elements of an FVF vertex, for game shaders that read it.
std::vector<VertexElement> ElementsFromFVF(uint32_t fvf);
Layout LayoutFromDeclaration(const std::vector<VertexElement>& elements);

struct Program
{
    GLuint id = 0;
    GLint wvp, world, worldView, viewport, ambient, matDiffuse, matAmbient, matEmissive;
    GLint lightDiffuse, lightPosition, lightDirection, lightAttenuation;
    GLint fogColour, fogParams, alphaRef, tex0;
};

// A game shader stage: its code and the compiled GL shader object.
struct GLStage
{
    ShaderCode code;
    GLuint shader = 0;
    uint64_t serial = 0;
    GLDevice* device = nullptr; // whose context the shader object lives in
};
class GLVertexShader : public VertexShader
{
  public:
    ~GLVertexShader() override;
    GLStage stage;
};
class GLPixelShader : public PixelShader
{
  public:
    ~GLPixelShader() override;
    GLStage stage;
};
// A linked vertex and pixel stage.
struct UserProgram
{
    GLuint id = 0; // 0: linking failed, the fixed function draws
    GLint halfPixel = -1;
    GLuint block[2] = {GL_INVALID_INDEX, GL_INVALID_INDEX};
};

class GLDevice : public Device, protected DeviceTargets<GLSurface>
{
  public:
    // blueFirstTargets: single-sampled colour targets are stored blue-first
    // (see BlueFirstTarget).
    GLDevice(SDL_Window* window, SDL_GLContext context, bool blueFirstTargets)
        : m_window(window), m_context(context), m_blueFirstTargets(blueFirstTargets)
    {
    }
    ~GLDevice() override;
    bool Init(const PresentParameters& pp);
    // Bits 2, 4, 8 and 16 set for the sample counts colour and depth buffers
    // can both have exactly here.
    uint32_t SampleCounts() const { return m_sampleCounts; }

    HRESULT TestCooperativeLevel() override { return D3D_OK; }
    HRESULT Reset(PresentParameters* pp) override;
    HRESULT Present(const Rect*, const Rect*, void*, const void*) override;
    HRESULT BeginScene() override { return D3D_OK; }
    HRESULT EndScene() override { return D3D_OK; }
    HRESULT GetDeviceCaps(Caps* caps) override;
    HRESULT GetDisplayMode(uint32_t, DisplayMode* mode) override
    {
        return Adapters_DesktopMode(0, mode) ? D3D_OK : D3DERR_INVALIDCALL;
    }
    HRESULT GetBackBuffer(uint32_t, uint32_t, uint32_t, Surface** out) override { return BackBuffer(out); }
    HRESULT CreateTexture(uint32_t w, uint32_t h, uint32_t levels, uint32_t usage, uint32_t format,
                          uint32_t pool, Texture** out, void*) override;
    HRESULT CreateTextureWithImage(uint32_t w, uint32_t h, uint32_t levels, uint32_t usage, uint32_t format,
                                   uint32_t pool, const void* image, uint32_t imageWidth,
                                   uint32_t imageHeight, uint32_t pitch, Texture** out) override;
    HRESULT CreateRenderTarget(uint32_t w, uint32_t h, uint32_t format, uint32_t ms, uint32_t,
                               int32_t lockable, Surface** out, void*) override;
    HRESULT CreateDepthStencilSurface(uint32_t w, uint32_t h, uint32_t format, uint32_t ms, uint32_t, int32_t,
                                      Surface** out, void*) override;
    HRESULT CreateVertexBuffer(uint32_t length, uint32_t, uint32_t, uint32_t, VertexBuffer** out,
                               void*) override
    {
        *out = nullptr;
        if (length == 0) return D3DERR_INVALIDCALL;
        MakeCurrent();
        *out = new GLVertexBuffer(this, length);
        return D3D_OK;
    }
    HRESULT CreateVertexDeclaration(const VertexElement* e, VertexDeclaration** out) override
    {
        std::vector<VertexElement> list;
        for (; e->Stream != 0xFF; ++e)
            list.push_back(*e);
        *out = new GLDeclaration(std::move(list), m_nextSerial++);
        return D3D_OK;
    }
    HRESULT UpdateTexture(Texture* source, Texture* destination) override;
    HRESULT StretchRect(Surface* source, const Rect* sr, Surface* destination, const Rect* dr,
                        uint32_t filter) override;
    HRESULT SetRenderTarget(uint32_t index, Surface* surface) override;
    HRESULT GetRenderTarget(uint32_t index, Surface** out) override { return Target(index, out); }
    HRESULT SetDepthStencilSurface(Surface* surface) override
    {
        SetDepth(static_cast<GLSurface*>(surface));
        m_framebufferDirty = true;
        return D3D_OK;
    }
    HRESULT GetDepthStencilSurface(Surface** out) override { return Depth(out); }
    HRESULT SetViewport(const Viewport* v) override
    {
        m_viewport = *v;
        m_viewportDirty = true;
        return D3D_OK;
    }
    HRESULT Clear(uint32_t count, const Rect* rects, uint32_t flags, uint32_t argb, float z,
                  uint32_t stencil) override;
    HRESULT SetTransform(uint32_t kind, const float* m) override
    {
        float* dst = kind == TS_VIEW         ? m_view
                     : kind == TS_PROJECTION ? m_projection
                     : kind == TS_WORLD      ? m_world
                                             : nullptr;
        if (dst == nullptr) return D3DERR_INVALIDCALL;
        std::memcpy(dst, m, 64);
        m_matricesDirty = true;
        return D3D_OK;
    }
    HRESULT SetRenderState(uint32_t state, uint32_t value) override
    {
        if (state >= RS_COUNT) return D3DERR_INVALIDCALL;
        if (m_rs[state] != value)
        {
            m_rs[state] = value;
            m_statesDirty = true;
        }
        return D3D_OK;
    }
    HRESULT SetSamplerState(uint32_t stage, uint32_t state, uint32_t value) override
    {
        if (stage >= 8 || state >= SAMP_COUNT) return D3DERR_INVALIDCALL;
        if (m_samp[stage][state] != value)
        {
            m_samp[stage][state] = value;
            m_samplerDirty |= 1u << stage;
        }
        return D3D_OK;
    }
    HRESULT SetTextureStageState(uint32_t stage, uint32_t state, uint32_t value) override
    {
        if (stage >= 8 || state >= TSS_COUNT) return D3DERR_INVALIDCALL;
        m_tss[stage][state] = value;
        return D3D_OK;
    }
    HRESULT SetTexture(uint32_t stage, Texture* texture) override
    {
        if (stage >= 8) return D3DERR_INVALIDCALL;
        if (texture) texture->AddRef();
        if (m_textures[stage]) m_textures[stage]->Release();
        m_textures[stage] = static_cast<GLTexture*>(texture);
        m_textureDirty |= 1u << stage;
        return D3D_OK;
    }
    HRESULT SetMaterial(const Material* m) override
    {
        m_material = *m;
        return D3D_OK;
    }
    HRESULT SetLight(uint32_t index, const Light* l) override
    {
        if (index >= 8) return D3DERR_INVALIDCALL;
        m_lights[index] = *l;
        return D3D_OK;
    }
    HRESULT LightEnable(uint32_t index, int32_t enable) override
    {
        if (index >= 8) return D3DERR_INVALIDCALL;
        if (enable)
            m_lightMask |= 1u << index;
        else
            m_lightMask &= ~(1u << index);
        return D3D_OK;
    }
    HRESULT SetFVF(uint32_t fvf) override
    {
        m_fvf = fvf;
        if (fvf != 0 && m_declaration)
        {
            m_declaration->Release();
            m_declaration = nullptr;
        }
        return D3D_OK;
    }
    HRESULT SetVertexDeclaration(VertexDeclaration* d) override
    {
        if (d) d->AddRef();
        if (m_declaration) m_declaration->Release();
        m_declaration = static_cast<GLDeclaration*>(d);
        if (d) m_fvf = 0;
        return D3D_OK;
    }
    HRESULT SetStreamSource(uint32_t stream, VertexBuffer* buffer, uint32_t offset, uint32_t stride) override
    {
        if (stream != 0) return D3DERR_INVALIDCALL;
        if (buffer) buffer->AddRef();
        if (m_stream) m_stream->Release();
        m_stream = static_cast<GLVertexBuffer*>(buffer);
        m_streamOffset = offset;
        m_streamStride = stride;
        return D3D_OK;
    }
    HRESULT DrawPrimitive(uint32_t type, uint32_t start, uint32_t count) override;
    HRESULT DrawQuads(uint32_t diagonal, uint32_t start, uint32_t count) override;

    HRESULT CreateVertexShader(const ShaderCode* code, VertexShader** out) override
    {
        if (code == nullptr || !code->vertex) return D3DERR_INVALIDCALL;
        auto* v = new GLVertexShader();
        v->stage.device = this;
        if (!CompileStage(*code, &v->stage))
        {
            v->Release();
            return D3DERR_INVALIDCALL;
        }
        *out = v;
        return D3D_OK;
    }
    HRESULT CreatePixelShader(const ShaderCode* code, PixelShader** out) override
    {
        if (code == nullptr || code->vertex) return D3DERR_INVALIDCALL;
        auto* p = new GLPixelShader();
        p->stage.device = this;
        if (!CompileStage(*code, &p->stage))
        {
            p->Release();
            return D3DERR_INVALIDCALL;
        }
        *out = p;
        return D3D_OK;
    }
    HRESULT SetVertexShader(VertexShader* shader) override
    {
        if (shader) shader->AddRef();
        if (m_vs) m_vs->Release();
        m_vs = static_cast<GLVertexShader*>(shader);
        return D3D_OK;
    }
    HRESULT SetPixelShader(PixelShader* shader) override
    {
        if (shader) shader->AddRef();
        if (m_ps) m_ps->Release();
        m_ps = static_cast<GLPixelShader*>(shader);
        return D3D_OK;
    }
    HRESULT SetVertexShaderConstantF(uint32_t start, const float* d, uint32_t count) override
    {
        return m_constants[0].SetF(start, d, count);
    }
    HRESULT SetVertexShaderConstantI(uint32_t start, const int32_t* d, uint32_t count) override
    {
        return m_constants[0].SetI(start, d, count);
    }
    HRESULT SetVertexShaderConstantB(uint32_t start, const int32_t* d, uint32_t count) override
    {
        return m_constants[0].SetB(start, d, count);
    }
    HRESULT SetPixelShaderConstantF(uint32_t start, const float* d, uint32_t count) override
    {
        return m_constants[1].SetF(start, d, count);
    }
    HRESULT SetPixelShaderConstantI(uint32_t start, const int32_t* d, uint32_t count) override
    {
        return m_constants[1].SetI(start, d, count);
    }
    HRESULT SetPixelShaderConstantB(uint32_t start, const int32_t* d, uint32_t count) override
    {
        return m_constants[1].SetB(start, d, count);
    }

    // Every call that issues GL commands makes the context current first:
    // other windows (the debug mode's) make their own contexts current.
    void MakeCurrent()
    {
        if (SDL_GL_GetCurrentContext() != m_context) SDL_GL_MakeCurrent(m_window, m_context);
    }
    // Spare storage. Games make and free the same large resources again and
    // again: a font's glyph page (1 MB), a surface (a target texture, the
    // colour target drawn into and its depth buffer, 4 MB each at 1024 x
    // 1024), several in one step or a burst of them at once. Made anew, each
    // costs the driver a fresh mapping cleared page by page. A released plain
    // texture or render buffer of kSpareMinBytes or more is kept whole (GL
    // storage, and the memory level of a managed texture) and serves the next
    // one made of the same kind, size, format and storage at once, cleared as
    // a new one starts. GL orders that clear after every draw handed to it
    // before, so such draws still read the old texels: the driver finishes
    // them first. At most kSpareBytes are kept, the oldest going back first,
    // and a spare unused for kSpareFrames presents goes back.
    struct SpareKey
    {
        uint32_t kind; // 0 texture with a memory level, 1 texture without, 2 render buffer
        uint32_t width, height, format, samples;
        bool blueFirst;
        bool operator==(const SpareKey&) const = default;
    };
    static constexpr size_t kSpareMinBytes = 256 << 10, kSpareBytes = 48u << 20;
    static constexpr uint64_t kSpareFrames = 600;
    // The key of a texture or surface that may be kept; false for one that may not.
    static bool SpareKeyOf(const GLTexture& t, SpareKey* key);
    static bool SpareKeyOf(const GLSurface& s, SpareKey* key);
    // A spare of the key, its GL name (and memory level) moved out and its
    // contents cleared as a new one starts; false when none is kept.
    bool TakeSpare(const SpareKey& key, GLuint* name, MemoryLevel* level);
    void KeepSpare(const SpareKey& key, GLuint name, MemoryLevel&& level);
    // Gives back the spares unused too long (all of them with everything).
    void ReleaseSpares(bool everything);
    size_t SpareBytesKept() const { return m_spareBytes; }
    // Hands the driver the work queued so far and holds a sync object on it
    // until later work is known to be done. Called wherever that work ends:
    // before the draw framebuffer changes (other targets, blits, clears of a
    // buffer alone, read-back, the window at Present) and before texels are
    // sent up, which make the driver end it there anyway, and every some
    // thousands of vertices. A software rasteriser whose threads signal the
    // end of each piece of work may otherwise have that signal's memory freed
    // under it: its own check for finished work reads the count without the
    // lock, and when that drops the last reference to the signal, the thread
    // still inside it writes into freed memory (heap corruption, or a thread
    // that waits for good). A signal held here is released only after a
    // later one was seen done, when every thread has left it.
    void HandOver();
    size_t HandOversHeld() const { return m_handedOver.size(); }
    // Binds a texture on unit 0 to make or fill it. That unit is stage 0's,
    // so the next draw binds stage 0's texture again.
    void BindTextureForUpload(GLuint texture)
    {
        glBindTexture(GL_TEXTURE_2D, texture);
        m_textureDirty |= 1u;
    }
    // Whether a colour target of the format and samples is stored blue-first.
    // That is the window's order and the order of the pixels the runner reads
    // and writes: the flipped copy of the back buffer into the window needs
    // no conversion, which a software rasteriser does by shading every pixel.
    // Multisampled targets stay red-first (GL picks their order), and so do
    // all targets made while the back buffer is multisampled, so that its
    // resolves and copies stay between buffers stored alike.
    bool BlueFirstTarget(uint32_t format, uint32_t samples) const
    {
        return m_blueFirstTargets && !m_backBufferMultisampled && samples < 2 && BlueFirstStorable(format);
    }
    // Binds the draw framebuffer object with the current render targets and
    // the depth surface attached. The depth surface stays attached whether or
    // not a draw tests it; a blue-first target that has none (or one too
    // small) gets a stand-in that nothing tests. A software rasteriser draws
    // into a blue-first target without one on a fixed-point path that samples
    // textures at other places, so this keeps every target's pixels alike.
    void BindDrawFramebuffer();
    // Whether the draw framebuffer has the depth surface set attached (not
    // none or the stand-in): depth and stencil tests are done only then.
    bool DepthAttached() const { return m_depth && m_attachedDepth == m_depth; }
    // Reads back a surface's pixels (top row first) into the memory level,
    // resolving a multisampled one first.
    bool ReadBack(GLSurface* s, MemoryLevel* out);
    void ForgetSurface(GLSurface* s)
    {
        if (m_attachedTargets[0] == s || m_attachedTargets[1] == s || m_attachedTargets[2] == s ||
            m_attachedTargets[3] == s || m_attachedDepth == s)
            m_framebufferDirty = true;
    }

  private:
    // The framebuffer blit of StretchRect, its arguments checked; through a
    // resolve or an intermediate surface where GL cannot blit directly.
    void Blit(GLSurface* s, const Rect& a, GLSurface* d, const Rect& b, uint32_t filter);
    void MakeBackBuffer(uint32_t w, uint32_t h, bool depth, uint32_t depthFormat, uint32_t samples);
    // A multisampled surface resolved into a single-sampled one of its size
    // and format, kept for the next use; a single-sampled surface itself.
    GLSurface* Resolve(GLSurface* s, GLSurface** keep);
    // The kept single-sampled surface of like's size and format (a resolve
    // target or a blit intermediate), made anew when it has none or another.
    GLSurface* ResolveTarget(GLSurface** keep, const GLSurface* like);
    void ApplyStates();
    void ApplyViewport();
    void ClearPendingDepth(GLSurface* depth);
    // The part of the target a clear of the rectangle (all when null) covers:
    // within the viewport and w x h; false when nothing.
    bool ClearedPart(const Rect* rect, uint32_t w, uint32_t h, Rect* out) const;
    Program* ProgramFor(const Layout& layout, uint64_t key);
    uint64_t StateKey(const Layout& layout);
    void BindLayout(const Layout& layout);
    // The vertex array that feeds each input of the set vertex shader the
    // element of the same usage and usage index, for the current stream.
    void BindShaderInputs();
    void BindStages();
    bool CompileStage(const ShaderCode& code, GLStage* out);
    // The linked program of the set shaders with its constants loaded; null
    // when none is set or it does not link.
    UserProgram* UseUserProgram();

    SDL_Window* m_window;
    SDL_GLContext m_context;
    GLSurface* m_attachedTargets[4] = {};
    GLSurface* m_attachedDepth = nullptr; // attached to the draw framebuffer now, or null
    GLSurface* m_standInDepth = nullptr;  // see BindDrawFramebuffer
    bool m_blueFirstTargets;
    bool m_backBufferMultisampled = false;
    GLuint m_drawFbo = 0, m_readFbo = 0, m_blitFbo = 0;
    uint32_t m_sampleCounts = 0;
    // Resolve targets: single-sampled surfaces that multisampled ones are
    // resolved into to be read back, blitted or presented. Each is filled and
    // used within one call. Present has one of its own, so a read-back or
    // blit after it never finds the presented picture in the shared one.
    GLSurface* m_resolveTarget = nullptr;
    GLSurface* m_presentResolveTarget = nullptr;
    // Where a blit into a multisampled surface is scaled or converted first.
    GLSurface* m_blitIntermediate = nullptr;
    bool m_windowAlpha = false; // the default framebuffer has alpha: made opaque before it is shown
    bool m_framebufferDirty = true;
    Viewport m_viewport{};
    bool m_viewportDirty = true;
    float m_world[16], m_view[16], m_projection[16];
    bool m_matricesDirty = true;
    uint32_t m_rs[RS_COUNT] = {};
    bool m_statesDirty = true;
    uint32_t m_samp[8][SAMP_COUNT] = {};
    uint32_t m_samplerDirty = 0xFF;
    GLuint m_samplers[8] = {};
    uint32_t m_tss[8][TSS_COUNT] = {};
    GLTexture* m_textures[8] = {};
    uint32_t m_textureDirty = 0xFF;
    Material m_material{};
    Light m_lights[8]{};
    uint32_t m_lightMask = 0;
    uint32_t m_fvf = 0;
    GLDeclaration* m_declaration = nullptr;
    GLVertexBuffer* m_stream = nullptr;
    uint32_t m_streamOffset = 0, m_streamStride = 0;
    std::unordered_map<uint64_t, Program> m_programs;
    struct VertexArray
    {
        GLuint vao = 0;
        uint64_t buffer = 0;
        uint32_t offset = ~0u, stride = 0;
    };
    std::unordered_map<uint32_t, VertexArray> m_vertexArrays;
    // A game shader's input fed from a vertex element; bytes is what it reads.
    struct InputArray
    {
        GLuint location;
        GLint size;
        GLenum type;
        GLboolean normalised;
        bool integer;
        uint32_t offset, bytes;
    };
    // Inputs with no element read a constant by kind: 1 white (colours),
    // 2 (0, 0, 0, 1), 3 signed and 4 unsigned integer zeros.
    struct ShaderArray
    {
        VertexArray arrays;
        std::vector<InputArray> fed;
        std::vector<std::pair<GLuint, uint8_t>> unfed; // location, kind; with the stride
    };
    // By the vertex stage's serial and the declaration's serial (an FVF code
    // with the top bit set when no declaration is set).
    struct PairHash
    {
        size_t operator()(const std::pair<uint64_t, uint64_t>& k) const
        {
            return std::hash<uint64_t>()(k.first * 0x9E3779B97F4A7C15ull ^ k.second);
        }
    };
    std::unordered_map<std::pair<uint64_t, uint64_t>, ShaderArray, PairHash> m_shaderArrays;
    uint8_t m_constantKinds[16] = {}; // the constant each attribute location above 3 holds, 0 unknown
    uint32_t m_interval = PRESENT_INTERVAL_IMMEDIATE;
    // Draws `count` vertices from `first` on (for quads: `count` / 4 quads
    // split across `diagonal`) with the states, transforms and stream set;
    // the draw calls' checks and the quads' index buffer are theirs.
    HRESULT DrawStream(GLenum mode, uint32_t first, uint32_t count, int diagonal);
    // Issues the draw, and hands the driver the work queued so far each time
    // some thousands of vertices have gathered, so that it draws the start of
    // a long frame while the rest is still being built: a frame sent only at
    // its end leaves the driver idle while its draws are made.
    void Draw(GLenum mode, GLint first, GLsizei count, int diagonal);
    uint32_t m_unflushedVertices = 0; // drawn since the work was last handed over
    // The quads' indices, built on the first DrawQuads: kQuadsPerDraw quads
    // split across the diagonal 0-2, then as many across 1-3.
    static constexpr uint32_t kQuadsPerDraw = 16384;
    GLuint m_quadIndices = 0;
    GLVertexShader* m_vs = nullptr;
    GLPixelShader* m_ps = nullptr;
    ShaderRegisters m_constants[2] = {ShaderRegisters(kVertexFloatRegisters),
                                      ShaderRegisters(kPixelFloatRegisters)};
    std::unordered_map<uint64_t, UserProgram> m_userPrograms; // by the stages' serials
    GLuint m_constantBuffers[2] = {};
    std::vector<uint8_t> m_blockBytes;
    uint64_t m_nextSerial = 1;
    struct Spare
    {
        SpareKey key;
        GLuint name;
        MemoryLevel level;
        size_t bytes;      // GL storage and memory level
        uint64_t released; // m_presents then
    };
    std::vector<Spare> m_spares; // oldest first
    size_t m_spareBytes = 0;
    void DropSpare(size_t i);
    uint64_t m_presents = 0;
    // Work handed over, oldest first: two sync objects on each, one held and
    // one asked whether it is done (asking lets go of the driver's signal).
    struct HandedOver
    {
        GLsync held, asked;
    };
    std::vector<HandedOver> m_handedOver;
};
} // namespace host::gl
