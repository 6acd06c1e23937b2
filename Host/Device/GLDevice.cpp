// The OpenGL backend: an OpenGL 3.3 core context on the SDL window. Every
// frame is drawn into framebuffer objects (the back buffer is a texture) and
// blitted to the window at Present. Memory row 0 of every image is its top
// row, as on the platform it stands in for; only the blit to the window flips.
// Nothing else is drawn into the window.
// The fixed-function pipeline is generated GLSL, one program per state key.
// The vertex stage moves the picture half a pixel right and down so that
// pixel centres fall where the platform puts them, and maps depth 0..1 to
// GL's -1..1.
#include "Host/Device/Device.h"
#include "Host/Device/Device_Internal.h"

#include <SDL.h>
#include <epoxy/gl.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <string>
#include <unordered_map>

namespace host
{
namespace
{
class GLDevice;
class GLTexture;

struct GLFormat
{
    GLint internal;
    GLenum format, type;
};

GLFormat FormatFor(uint32_t f)
{
    switch (f)
    {
        case FMT_A4R4G4B4:
            return {GL_RGBA4, GL_BGRA, GL_UNSIGNED_SHORT_4_4_4_4_REV};
        case FMT_R5G6B5:
            return {GL_RGB565, GL_RGB, GL_UNSIGNED_SHORT_5_6_5};
        case FMT_R16F:
            return {GL_R16F, GL_RED, GL_HALF_FLOAT};
        case FMT_R32F:
            return {GL_R32F, GL_RED, GL_FLOAT};
        case FMT_D16:
            return {GL_DEPTH_COMPONENT16, GL_DEPTH_COMPONENT, GL_UNSIGNED_SHORT};
        case FMT_D32:
        case FMT_D24S8:
            return {GL_DEPTH24_STENCIL8, GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8};
        default: // A8R8G8B8, X8R8G8B8 and the block formats, decoded
            // Sized, so that every driver stores the texels as red, green,
            // blue, alpha whatever order they arrive in. Storage in the
            // arriving blue-first order (what an unsized format gets) sends
            // some software rasterisers down fast paths that mix up the
            // channels of a modulated texture; uploads and read-backs convert
            // instead.
            return {GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE};
    }
}

bool IsDepthFormat(uint32_t f)
{
    return f == FMT_D16 || f == FMT_D32 || f == FMT_D24S8;
}

// Uploads one memory level into the GL texture level bound on unit 0 (block
// formats decoded).
void UploadLevel(uint32_t level, MemoryLevel& l)
{
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    if (Format_IsBlock(l.format))
    {
        std::vector<uint8_t> bgra((size_t)l.width * l.height * 4);
        Format_DecodeBlocks(l.format, l.bytes.data(), l.width, l.height, bgra.data());
        glTexSubImage2D(GL_TEXTURE_2D, (GLint)level, 0, 0, (GLsizei)l.width, (GLsizei)l.height, GL_BGRA,
                        GL_UNSIGNED_BYTE, bgra.data());
        return;
    }
    GLFormat f = FormatFor(l.format);
    int bpp = Format_BytesPerPixel(l.format);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, bpp ? (GLint)(l.pitch / (uint32_t)bpp) : 0);
    glTexSubImage2D(GL_TEXTURE_2D, (GLint)level, 0, 0, (GLsizei)l.width, (GLsizei)l.height, f.format, f.type,
                    l.bytes.data());
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
}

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
    GLSurface(GLDevice* device, uint32_t format, uint32_t w, uint32_t h, uint32_t samples, bool lockable,
              bool depth);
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
    Kind kind;
    GLuint texture = 0, renderbuffer = 0; // texture: a plain target's own
    uint32_t level = 0;
    uint32_t m_format, m_width, m_height, m_usage, m_pool, m_samples = 0;
    bool m_lockable = false;
    bool m_depth = false;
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
        if (!(flags & LOCK_READONLY)) m_dirtyLevels |= 1ull << level;
        return D3D_OK;
    }
    HRESULT UnlockRect(uint32_t level) override;
    HRESULT AddDirtyRect(const Rect*) override { return D3D_OK; }
    GLuint m_texture = 0;
    std::vector<MemoryLevel> m_levels;
    uint32_t m_format, m_usage, m_pool;
    uint64_t m_dirtyLevels = 0;
    GLDevice* m_device;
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

Layout LayoutFromFVF(uint32_t fvf)
{
    Layout l;
    int off = 0;
    if (fvf & FVF_XYZRHW)
    {
        l.position = 0;
        l.rhw = true;
        off = 16;
    }
    else if (fvf & FVF_XYZ)
    {
        l.position = 0;
        off = 12;
    }
    if (fvf & FVF_NORMAL)
    {
        l.normal = off;
        off += 12;
    }
    if (fvf & FVF_DIFFUSE)
    {
        l.colour = off;
        off += 4;
    }
    if (fvf & FVF_TEX1) l.tex = off;
    return l;
}

// The elements of an FVF vertex, for game shaders that read it.
std::vector<VertexElement> ElementsFromFVF(uint32_t fvf)
{
    std::vector<VertexElement> list;
    uint16_t off = 0;
    auto add = [&](uint8_t type, uint8_t usage, uint16_t size)
    {
        list.push_back({0, off, type, 0, usage, 0});
        off = (uint16_t)(off + size);
    };
    if (fvf & FVF_XYZRHW)
        add(DECLTYPE_FLOAT4, DECLUSAGE_POSITIONT, 16);
    else if (fvf & FVF_XYZ)
        add(DECLTYPE_FLOAT3, DECLUSAGE_POSITION, 12);
    if (fvf & FVF_NORMAL) add(DECLTYPE_FLOAT3, DECLUSAGE_NORMAL, 12);
    if (fvf & FVF_DIFFUSE) add(DECLTYPE_D3DCOLOR, DECLUSAGE_COLOR, 4);
    if (fvf & FVF_TEX1) add(DECLTYPE_FLOAT2, DECLUSAGE_TEXCOORD, 8);
    return list;
}

Layout LayoutFromDeclaration(const std::vector<VertexElement>& elements)
{
    Layout l;
    for (const VertexElement& e : elements)
    {
        if (e.UsageIndex != 0) continue;
        switch (e.Usage)
        {
            case DECLUSAGE_POSITION:
                l.position = e.Offset;
                l.positionSize = e.Type == DECLTYPE_FLOAT2 ? 2 : 3;
                break;
            case DECLUSAGE_POSITIONT:
                l.position = e.Offset;
                l.rhw = true;
                break;
            case DECLUSAGE_NORMAL:
                l.normal = e.Offset;
                break;
            case DECLUSAGE_COLOR:
                if (e.Type == DECLTYPE_D3DCOLOR) l.colour = e.Offset;
                break;
            case DECLUSAGE_TEXCOORD:
                l.tex = e.Offset;
                break;
            default:
                break;
        }
    }
    return l;
}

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

class GLDirect3D;

class GLDevice : public Device
{
  public:
    GLDevice(SDL_Window* window, SDL_GLContext context) : m_window(window), m_context(context) {}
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
    HRESULT GetBackBuffer(uint32_t, uint32_t, uint32_t, Surface** out) override
    {
        m_backBuffer->AddRef();
        *out = m_backBuffer;
        return D3D_OK;
    }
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
    HRESULT GetRenderTarget(uint32_t index, Surface** out) override
    {
        *out = nullptr;
        if (index >= 4 || !m_targets[index]) return D3DERR_NOTAVAILABLE;
        m_targets[index]->AddRef();
        *out = m_targets[index];
        return D3D_OK;
    }
    HRESULT SetDepthStencilSurface(Surface* surface) override
    {
        if (surface) surface->AddRef();
        if (m_depth) m_depth->Release();
        m_depth = static_cast<GLSurface*>(surface);
        m_framebufferDirty = true;
        return D3D_OK;
    }
    HRESULT GetDepthStencilSurface(Surface** out) override
    {
        *out = nullptr;
        if (!m_depth) return D3DERR_NOTAVAILABLE;
        m_depth->AddRef();
        *out = m_depth;
        return D3D_OK;
    }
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
    // Binds a texture on unit 0 to make or fill it. That unit is stage 0's,
    // so the next draw binds stage 0's texture again.
    void BindTextureForUpload(GLuint texture)
    {
        glBindTexture(GL_TEXTURE_2D, texture);
        m_textureDirty |= 1u;
    }
    // Binds the framebuffer of the current targets for drawing.
    void BindTargets();
    // Reads a surface's pixels (top row first) into the memory level.
    bool ReadSurface(GLSurface* s, MemoryLevel* out);
    void ForgetSurface(GLSurface* s)
    {
        if (m_boundTargets[0] == s || m_boundTargets[1] == s || m_boundTargets[2] == s ||
            m_boundTargets[3] == s || m_boundDepth == s)
            m_framebufferDirty = true;
    }

  private:
    // The copy of StretchRect, its arguments checked.
    void Copy(GLSurface* s, const Rect& a, GLSurface* d, const Rect& b, uint32_t filter);
    void MakeBackBuffer(uint32_t w, uint32_t h, bool depth, uint32_t depthFormat, uint32_t samples);
    // A multisampled surface resolved into a single-sampled one of its size
    // and format, kept for the next use; a single-sampled surface itself.
    GLSurface* Resolved(GLSurface* s, GLSurface** keep);
    // The kept single-sampled surface of like's size and format, made anew
    // when it has none or another.
    GLSurface* Scratch(GLSurface** keep, const GLSurface* like);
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
    GLSurface* m_backBuffer = nullptr;
    GLSurface* m_autoDepth = nullptr;
    GLSurface* m_targets[4] = {};
    GLSurface* m_depth = nullptr;
    GLSurface* m_boundTargets[4] = {};
    GLSurface* m_boundDepth = nullptr;
    GLuint m_drawFbo = 0, m_readFbo = 0, m_blitFbo = 0;
    uint32_t m_sampleCounts = 0;
    // Single-sampled copies made of multisampled surfaces: what they are
    // read, scaled or shown from. Each is filled and used within one call.
    GLSurface* m_resolved = nullptr;
    // Present resolves the back buffer into a scratch of its own, so a read
    // or copy after it never finds the shown picture in the shared one.
    GLSurface* m_presented = nullptr;
    GLSurface* m_scaled = nullptr;
    bool m_windowAlpha = false; // the window has an alpha channel: made opaque before it is shown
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
};

// Every object that frees GL names makes the device's context current first:
// other windows (the debug mode's) make their own contexts current, and
// closing them leaves none.
GLVertexShader::~GLVertexShader()
{
    if (!stage.shader) return;
    stage.device->MakeCurrent();
    glDeleteShader(stage.shader);
}
GLPixelShader::~GLPixelShader()
{
    if (!stage.shader) return;
    stage.device->MakeCurrent();
    glDeleteShader(stage.shader);
}

// ---- surfaces and textures ----

GLSurface::GLSurface(GLDevice* device, GLTexture* owner, GLuint tex, uint32_t lvl, uint32_t format,
                     uint32_t w, uint32_t h, uint32_t usage, uint32_t pool)
    : kind(TextureLevel), texture(owner ? 0 : tex), level(lvl), m_format(format), m_width(w), m_height(h),
      m_usage(usage), m_pool(pool), m_device(device), m_owner(owner)
{
    m_lockable = pool != POOL_DEFAULT;
    if (owner) owner->AddRef();
}

GLSurface::GLSurface(GLDevice* device, uint32_t format, uint32_t w, uint32_t h, uint32_t samples,
                     bool lockable, bool depth)
    : kind(Renderbuffer), m_format(format), m_width(w), m_height(h),
      m_usage(depth ? USAGE_DEPTHSTENCIL : USAGE_RENDERTARGET), m_pool(POOL_DEFAULT), m_samples(samples),
      m_lockable(lockable), m_depth(depth), m_device(device)
{
    device->MakeCurrent();
    GLFormat f = FormatFor(format);
    if (!depth && samples < 2)
    {
        // A plain colour target is a texture, so blits and read-back treat both kinds alike.
        kind = TextureLevel;
        glGenTextures(1, &texture);
        device->BindTextureForUpload(texture);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
        glTexImage2D(GL_TEXTURE_2D, 0, f.internal, (GLsizei)w, (GLsizei)h, 0, f.format, f.type, nullptr);
        return;
    }
    glGenRenderbuffers(1, &renderbuffer);
    glBindRenderbuffer(GL_RENDERBUFFER, renderbuffer);
    if (samples >= 2)
        glRenderbufferStorageMultisample(GL_RENDERBUFFER, (GLsizei)samples, f.internal, (GLsizei)w,
                                         (GLsizei)h);
    else
        glRenderbufferStorage(GL_RENDERBUFFER, f.internal, (GLsizei)w, (GLsizei)h);
}

GLVertexBuffer::GLVertexBuffer(GLDevice* device, uint32_t length) : m_device(device), m_length(length)
{
    static uint64_t s_serial = 0;
    m_serial = ++s_serial;
    glGenBuffers(1, &m_buffer);
    glBindBuffer(GL_ARRAY_BUFFER, m_buffer);
    glBufferData(GL_ARRAY_BUFFER, length, nullptr, GL_STREAM_DRAW);
}

GLVertexBuffer::~GLVertexBuffer()
{
    m_device->MakeCurrent();
    Unmap();
    glDeleteBuffers(1, &m_buffer);
}

HRESULT GLVertexBuffer::Lock(uint32_t offset, uint32_t size, void** out, uint32_t flags)
{
    *out = nullptr;
    if (size == 0) size = offset < m_length ? m_length - offset : 0;
    if (offset > m_length || size > m_length - offset || size == 0) return D3DERR_INVALIDCALL;
    m_device->MakeCurrent();
    // A second lock replaces the first.
    Unmap();
    glBindBuffer(GL_ARRAY_BUFFER, m_buffer);
    GLbitfield access = GL_MAP_WRITE_BIT;
    if (flags & LOCK_READONLY)
        access = GL_MAP_READ_BIT;
    else if (flags & LOCK_DISCARD)
        access |= GL_MAP_INVALIDATE_BUFFER_BIT;
    else if (flags & LOCK_NOOVERWRITE)
        access |= GL_MAP_UNSYNCHRONIZED_BIT;
    void* p = glMapBufferRange(GL_ARRAY_BUFFER, (GLintptr)offset, (GLsizeiptr)size, access);
    if (p == nullptr) return D3DERR_INVALIDCALL;
    m_mapped = true;
    *out = p;
    return D3D_OK;
}

void GLVertexBuffer::Unmap()
{
    if (!m_mapped) return;
    m_device->MakeCurrent();
    glBindBuffer(GL_ARRAY_BUFFER, m_buffer);
    glUnmapBuffer(GL_ARRAY_BUFFER);
    m_mapped = false;
}

GLSurface::~GLSurface()
{
    m_device->ForgetSurface(this);
    if (m_owner)
        m_owner->Release();
    else if (texture || renderbuffer)
    {
        m_device->MakeCurrent();
        if (texture) glDeleteTextures(1, &texture);
        if (renderbuffer) glDeleteRenderbuffers(1, &renderbuffer);
    }
}

void GLSurface::Attach(GLenum target, GLenum attachment)
{
    if (renderbuffer)
        glFramebufferRenderbuffer(target, attachment, GL_RENDERBUFFER, renderbuffer);
    else
        glFramebufferTexture2D(target, attachment, GL_TEXTURE_2D, Name(), (GLint)level);
}

GLuint GLSurface::Name() const
{
    return m_owner ? m_owner->m_texture : texture;
}

HRESULT GLSurface::LockRect(LockedRect* out, const Rect* rect, uint32_t flags)
{
    if (m_owner) return m_owner->LockRect(level, out, rect, flags);
    if (!m_lockable || m_depth) return D3DERR_INVALIDCALL;
    if (!m_device->ReadSurface(this, &m_readBack)) return D3DERR_INVALIDCALL;
    Rect c;
    if (!ClipRect(rect, m_width, m_height, &c)) return D3DERR_INVALIDCALL;
    out->Pitch = (int32_t)m_readBack.pitch;
    out->pBits = m_readBack.At((uint32_t)c.left, (uint32_t)c.top);
    return D3D_OK;
}

HRESULT GLTexture::UnlockRect(uint32_t level)
{
    if (level >= m_levels.size()) return D3DERR_INVALIDCALL;
    if (m_texture && (m_dirtyLevels & (1ull << level)))
    {
        m_device->MakeCurrent();
        m_device->BindTextureForUpload(m_texture);
        UploadLevel(level, m_levels[level]);
        m_dirtyLevels &= ~(1ull << level);
    }
    return D3D_OK;
}

HRESULT GLSurface::UnlockRect()
{
    if (m_owner) return m_owner->UnlockRect(level);
    return D3D_OK;
}

GLTexture::GLTexture(GLDevice* device, uint32_t w, uint32_t h, uint32_t levels, uint32_t usage,
                     uint32_t format, uint32_t pool, const void* image, uint32_t imageWidth,
                     uint32_t imageHeight, uint32_t pitch)
    : m_format(format), m_usage(usage), m_pool(pool), m_device(device)
{
    if (levels == 0)
    {
        levels = 1;
        for (uint32_t s = w > h ? w : h; s > 1; s >>= 1)
            ++levels;
    }
    m_levels.resize(levels);
    bool keepMemory = pool != POOL_DEFAULT || (usage & USAGE_DYNAMIC);
    for (uint32_t i = 0; i < levels; ++i)
    {
        uint32_t lw = (w >> i) ? (w >> i) : 1, lh = (h >> i) ? (h >> i) : 1;
        if (keepMemory && i == 0 && image != nullptr)
            m_levels[i].AllocateWithImage(format, lw, lh, image, imageWidth, imageHeight, pitch);
        else if (keepMemory)
            m_levels[i].Allocate(format, lw, lh);
        else
            m_levels[i].Size(format, lw, lh);
    }
    if (pool == POOL_SYSTEMMEM) return; // staging only: no GL object
    device->MakeCurrent();
    GLFormat f = FormatFor(format);
    glGenTextures(1, &m_texture);
    device->BindTextureForUpload(m_texture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, (GLint)levels - 1);
    // A level whose memory is kept is made from it; an image with no memory
    // kept goes up from the caller's rows, whatever of the level it leaves
    // uncovered as zeros.
    const bool imageOnly = image != nullptr && !keepMemory;
    const uint32_t cw = imageWidth < w ? imageWidth : w, ch = imageHeight < h ? imageHeight : h;
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    for (uint32_t i = 0; i < levels; ++i)
    {
        const void* data = nullptr;
        if (keepMemory && !IsDepthFormat(format) && !Format_IsBlock(format))
        {
            data = m_levels[i].bytes.data();
            glPixelStorei(GL_UNPACK_ROW_LENGTH,
                          (GLint)(m_levels[i].pitch / (uint32_t)Format_BytesPerPixel(format)));
        }
        else if (imageOnly && i == 0 && cw == w && ch == h)
        {
            data = image;
            glPixelStorei(GL_UNPACK_ROW_LENGTH, (GLint)(pitch / 4));
        }
        glTexImage2D(GL_TEXTURE_2D, (GLint)i, f.internal, (GLsizei)m_levels[i].width,
                     (GLsizei)m_levels[i].height, 0, f.format, f.type, data);
        glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
        if (imageOnly && i == 0 && data == nullptr)
        {
            std::vector<uint8_t> zeros((size_t)w * h * 4, 0);
            glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, (GLsizei)w, (GLsizei)h, f.format, f.type, zeros.data());
            glPixelStorei(GL_UNPACK_ROW_LENGTH, (GLint)(pitch / 4));
            glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, (GLsizei)cw, (GLsizei)ch, f.format, f.type, image);
            glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
        }
    }
    if (keepMemory && !IsDepthFormat(format))
        for (uint32_t i = 0; i < levels; ++i)
            if (Format_IsBlock(format)) UploadLevel(i, m_levels[i]);
}

GLTexture::~GLTexture()
{
    if (!m_texture) return;
    m_device->MakeCurrent();
    glDeleteTextures(1, &m_texture);
}

// ---- the device ----

GLDevice::~GLDevice()
{
    MakeCurrent();
    for (GLSurface*& s : m_targets)
        if (s) s->Release();
    if (m_depth) m_depth->Release();
    for (GLTexture*& t : m_textures)
        if (t) t->Release();
    if (m_declaration) m_declaration->Release();
    if (m_stream) m_stream->Release();
    if (m_backBuffer) m_backBuffer->Release();
    if (m_autoDepth) m_autoDepth->Release();
    if (m_resolved) m_resolved->Release();
    if (m_presented) m_presented->Release();
    if (m_scaled) m_scaled->Release();
    for (auto& p : m_programs)
        glDeleteProgram(p.second.id);
    if (m_vs) m_vs->Release();
    if (m_ps) m_ps->Release();
    for (auto& p : m_userPrograms)
        if (p.second.id) glDeleteProgram(p.second.id);
    glDeleteBuffers(2, m_constantBuffers);
    if (m_quadIndices) glDeleteBuffers(1, &m_quadIndices);
    for (auto& v : m_vertexArrays)
        glDeleteVertexArrays(1, &v.second.vao);
    for (auto& v : m_shaderArrays)
        glDeleteVertexArrays(1, &v.second.arrays.vao);
    glDeleteSamplers(8, m_samplers);
    glDeleteFramebuffers(1, &m_drawFbo);
    glDeleteFramebuffers(1, &m_readFbo);
    glDeleteFramebuffers(1, &m_blitFbo);
    SDL_GL_MakeCurrent(m_window, nullptr);
    SDL_GL_DeleteContext(m_context);
}

bool GLDevice::Init(const PresentParameters& pp)
{
    MakeCurrent();
    glGenFramebuffers(1, &m_drawFbo);
    glGenFramebuffers(1, &m_readFbo);
    glGenFramebuffers(1, &m_blitFbo);
    glGenSamplers(8, m_samplers);
    // Attributes a layout lacks read these values.
    glVertexAttrib4f(1, 0.0f, 0.0f, 0.0f, 0.0f);
    glVertexAttrib4f(2, 1.0f, 1.0f, 1.0f, 1.0f);
    glVertexAttrib4f(3, 0.0f, 0.0f, 0.0f, 0.0f);
    glProvokingVertex(GL_FIRST_VERTEX_CONVENTION);
    glFrontFace(GL_CCW);
    static const float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    std::memcpy(m_world, kIdentity, 64);
    std::memcpy(m_view, kIdentity, 64);
    std::memcpy(m_projection, kIdentity, 64);
    // The platform's initial render, sampler and stage states.
    m_rs[RS_ZENABLE] = pp.EnableAutoDepthStencil ? 1 : 0;
    m_rs[RS_FILLMODE] = 3;
    m_rs[RS_SHADEMODE] = 2;
    m_rs[RS_ZWRITEENABLE] = 1;
    m_rs[RS_SRCBLEND] = 2;
    m_rs[RS_DESTBLEND] = 1;
    m_rs[RS_CULLMODE] = 3;
    m_rs[RS_ZFUNC] = 4;
    m_rs[RS_ALPHAFUNC] = 8;
    m_rs[RS_FOGEND] = 0x3F800000;
    m_rs[RS_FOGDENSITY] = 0x3F800000;
    m_rs[RS_STENCILFAIL] = m_rs[RS_STENCILZFAIL] = m_rs[RS_STENCILPASS] = 1;
    m_rs[RS_STENCILFUNC] = 8;
    m_rs[RS_STENCILMASK] = m_rs[RS_STENCILWRITEMASK] = 0xFFFFFFFF;
    m_rs[RS_LIGHTING] = 1;
    m_rs[RS_COLORWRITEENABLE] = 15;
    m_rs[RS_BLENDOP] = 1;
    for (auto& s : m_samp)
    {
        s[SAMP_ADDRESSU] = s[SAMP_ADDRESSV] = TADDRESS_WRAP;
        s[SAMP_MAGFILTER] = s[SAMP_MINFILTER] = TEXF_POINT;
        s[SAMP_MIPFILTER] = TEXF_NONE;
    }
    for (uint32_t i = 0; i < 8; ++i)
    {
        m_tss[i][TSS_COLOROP] = i == 0 ? TOP_MODULATE : TOP_DISABLE;
        m_tss[i][TSS_ALPHAOP] = i == 0 ? TOP_SELECTARG1 : TOP_DISABLE;
        m_tss[i][TSS_COLORARG1] = m_tss[i][TSS_ALPHAARG1] = TA_TEXTURE;
        m_tss[i][TSS_COLORARG2] = m_tss[i][TSS_ALPHAARG2] = TA_CURRENT;
    }
    m_interval = pp.PresentationInterval;
    SDL_GL_SetSwapInterval(m_interval == PRESENT_INTERVAL_IMMEDIATE ? 0 : 1);
    m_sampleCounts = 0;
    GLint most = 0;
    glGetIntegerv(GL_MAX_SAMPLES, &most);
    GLuint probe = 0;
    glGenRenderbuffers(1, &probe);
    glBindRenderbuffer(GL_RENDERBUFFER, probe);
    for (GLint n : {2, 4, 8, 16})
    {
        // A driver may give more samples than asked: only an exact count counts.
        bool exact = n <= most;
        for (GLenum f : {GL_RGBA8, GL_DEPTH24_STENCIL8})
        {
            if (!exact) break;
            GLint got = 0;
            glRenderbufferStorageMultisample(GL_RENDERBUFFER, n, f, 1, 1);
            glGetRenderbufferParameteriv(GL_RENDERBUFFER, GL_RENDERBUFFER_SAMPLES, &got);
            exact = got == n;
        }
        if (exact) m_sampleCounts |= (uint32_t)n;
    }
    glDeleteRenderbuffers(1, &probe);
    // A window given an alpha channel is made opaque before it is shown.
    GLint alphaBits = 0;
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, GL_BACK_LEFT, GL_FRAMEBUFFER_ATTACHMENT_ALPHA_SIZE,
                                          &alphaBits);
    m_windowAlpha = glGetError() == GL_NO_ERROR && alphaBits > 0;
    while (glGetError() != GL_NO_ERROR)
    {
    }
    MakeBackBuffer(pp.BackBufferWidth, pp.BackBufferHeight, pp.EnableAutoDepthStencil != 0,
                   pp.AutoDepthStencilFormat, pp.MultiSampleType);
    return glGetError() == GL_NO_ERROR;
}

void GLDevice::MakeBackBuffer(uint32_t w, uint32_t h, bool depth, uint32_t depthFormat, uint32_t samples)
{
    if (samples < 2 || !(m_sampleCounts & samples) || (samples & (samples - 1))) samples = 0;
    if (w == 0 || h == 0) SDL_GL_GetDrawableSize(m_window, (int*)&w, (int*)&h);
    if (w == 0) w = 1;
    if (h == 0) h = 1;
    if (m_backBuffer) m_backBuffer->Release();
    if (m_autoDepth) m_autoDepth->Release();
    m_backBuffer = new GLSurface(this, FMT_A8R8G8B8, w, h, samples, false, false);
    m_autoDepth = depth ? new GLSurface(this, depthFormat, w, h, samples, false, true) : nullptr;
    for (GLSurface*& s : m_targets)
        if (s)
        {
            s->Release();
            s = nullptr;
        }
    m_backBuffer->AddRef();
    m_targets[0] = m_backBuffer;
    if (m_depth) m_depth->Release();
    m_depth = m_autoDepth;
    if (m_depth) m_depth->AddRef();
    m_viewport = {0, 0, w, h, 0.0f, 1.0f};
    m_viewportDirty = m_framebufferDirty = true;
}

HRESULT GLDevice::Reset(PresentParameters* pp)
{
    MakeCurrent();
    if (pp->Windowed)
        SDL_SetWindowFullscreen(m_window, 0);
    else
        SDL_SetWindowFullscreen(m_window, SDL_WINDOW_FULLSCREEN_DESKTOP);
    m_interval = pp->PresentationInterval;
    SDL_GL_SetSwapInterval(m_interval == PRESENT_INTERVAL_IMMEDIATE ? 0 : 1);
    MakeBackBuffer(pp->BackBufferWidth, pp->BackBufferHeight, pp->EnableAutoDepthStencil != 0,
                   pp->AutoDepthStencilFormat, pp->MultiSampleType);
    return D3D_OK;
}

HRESULT GLDevice::Present(const Rect*, const Rect*, void*, const void*)
{
    MakeCurrent();
    while (glGetError() != GL_NO_ERROR)
    {
    }
    int w = 0, h = 0;
    SDL_GL_GetDrawableSize(m_window, &w, &h);
    GLSurface* shown = Resolved(m_backBuffer, &m_presented);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, m_readFbo);
    shown->Attach(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    glDisable(GL_SCISSOR_TEST);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    // The one thing drawn into the window: the back buffer, pixel for pixel
    // where the sizes agree. Row 0 of the back buffer is the top of the
    // picture; the window's is the bottom.
    glBlitFramebuffer(0, 0, (GLint)m_backBuffer->m_width, (GLint)m_backBuffer->m_height, 0, h, w, 0,
                      GL_COLOR_BUFFER_BIT,
                      (uint32_t)w == m_backBuffer->m_width && (uint32_t)h == m_backBuffer->m_height ? GL_NEAREST
                                                                                                    : GL_LINEAR);
    if (m_windowAlpha)
    {
        // A window with alpha is shown opaque, whatever alpha the picture has.
        glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_TRUE);
        glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    }
    SDL_GL_SwapWindow(m_window);
    m_framebufferDirty = m_statesDirty = true;
    m_unflushedVertices = 0;
    return glGetError() == GL_OUT_OF_MEMORY ? D3DERR_DEVICELOST : D3D_OK;
}

HRESULT GLDevice::GetDeviceCaps(Caps* caps)
{
    std::memset(caps, 0, sizeof *caps);
    caps->DeviceType = DEVTYPE_HAL;
    caps->RasterCaps = PRASTERCAPS_FOGTABLE | PRASTERCAPS_FOGVERTEX;
    GLint max = 4096, rts = 4;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &max);
    glGetIntegerv(GL_MAX_DRAW_BUFFERS, &rts);
    caps->MaxTextureWidth = caps->MaxTextureHeight = (uint32_t)max;
    caps->VertexShaderVersion = 0xFFFE0300;
    caps->PixelShaderVersion = 0xFFFF0300;
    caps->NumSimultaneousRTs = (uint32_t)(rts < 4 ? rts : 4);
    caps->NumberOfAdaptersInGroup = 1;
    return D3D_OK;
}

HRESULT GLDevice::CreateTexture(uint32_t w, uint32_t h, uint32_t levels, uint32_t usage, uint32_t format,
                                uint32_t pool, Texture** out, void*)
{
    *out = nullptr;
    GLint max = 4096;
    MakeCurrent();
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &max);
    if (w == 0 || h == 0 || w > (uint32_t)max || h > (uint32_t)max) return D3DERR_INVALIDCALL;
    if (format == (uint32_t)-1 || format == 0) format = FMT_A8R8G8B8;
    if (Format_BytesPerPixel(format) == 0 && !Format_IsBlock(format)) return D3DERR_INVALIDCALL;
    while (glGetError() != GL_NO_ERROR)
    {
    }
    GLTexture* t = new GLTexture(this, w, h, levels, usage, format, pool);
    if (glGetError() == GL_OUT_OF_MEMORY)
    {
        t->Release();
        return D3DERR_OUTOFVIDEOMEMORY;
    }
    *out = t;
    return D3D_OK;
}

HRESULT GLDevice::CreateTextureWithImage(uint32_t w, uint32_t h, uint32_t levels, uint32_t usage,
                                         uint32_t format, uint32_t pool, const void* image,
                                         uint32_t imageWidth, uint32_t imageHeight, uint32_t pitch,
                                         Texture** out)
{
    *out = nullptr;
    GLint max = 4096;
    MakeCurrent();
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &max);
    if (w == 0 || h == 0 || w > (uint32_t)max || h > (uint32_t)max) return D3DERR_INVALIDCALL;
    if (Format_BytesPerPixel(format) != 4 || IsDepthFormat(format) || image == nullptr)
        return D3DERR_INVALIDCALL;
    while (glGetError() != GL_NO_ERROR)
    {
    }
    GLTexture* t =
        new GLTexture(this, w, h, levels, usage, format, pool, image, imageWidth, imageHeight, pitch);
    if (glGetError() == GL_OUT_OF_MEMORY)
    {
        t->Release();
        return D3DERR_OUTOFVIDEOMEMORY;
    }
    *out = t;
    return D3D_OK;
}

HRESULT GLDevice::CreateRenderTarget(uint32_t w, uint32_t h, uint32_t format, uint32_t ms, uint32_t,
                                     int32_t lockable, Surface** out, void*)
{
    *out = nullptr;
    if (w == 0 || h == 0 || w > 16384 || h > 16384 || IsDepthFormat(format)) return D3DERR_INVALIDCALL;
    *out = new GLSurface(this, format, w, h, ms, lockable != 0, false);
    return D3D_OK;
}

HRESULT GLDevice::CreateDepthStencilSurface(uint32_t w, uint32_t h, uint32_t format, uint32_t ms, uint32_t,
                                            int32_t, Surface** out, void*)
{
    *out = nullptr;
    if (w == 0 || h == 0 || w > 16384 || h > 16384 || !IsDepthFormat(format)) return D3DERR_INVALIDCALL;
    *out = new GLSurface(this, format, w, h, ms, false, true);
    return D3D_OK;
}

HRESULT GLDevice::UpdateTexture(Texture* source, Texture* destination)
{
    if (!source || !destination) return D3DERR_INVALIDCALL;
    GLTexture* s = static_cast<GLTexture*>(source);
    GLTexture* d = static_cast<GLTexture*>(destination);
    if (d->m_texture == 0) return D3DERR_INVALIDCALL;
    MakeCurrent();
    BindTextureForUpload(d->m_texture);
    for (size_t i = 0; i < s->m_levels.size() && i < d->m_levels.size(); ++i)
        if (s->m_levels[i].width == d->m_levels[i].width && s->m_levels[i].height == d->m_levels[i].height &&
            !s->m_levels[i].bytes.empty())
            UploadLevel((uint32_t)i, s->m_levels[i]);
    return D3D_OK;
}

HRESULT GLDevice::StretchRect(Surface* source, const Rect* sr, Surface* destination, const Rect* dr,
                              uint32_t filter)
{
    GLSurface* s = static_cast<GLSurface*>(source);
    GLSurface* d = static_cast<GLSurface*>(destination);
    if (!s || !d || s->m_depth || d->m_depth) return D3DERR_INVALIDCALL;
    Rect a = sr ? *sr : Rect{0, 0, (int32_t)s->m_width, (int32_t)s->m_height};
    Rect b = dr ? *dr : Rect{0, 0, (int32_t)d->m_width, (int32_t)d->m_height};
    if (a.left < 0 || a.top < 0 || a.right > (int32_t)s->m_width || a.bottom > (int32_t)s->m_height ||
        b.left < 0 || b.top < 0 || b.right > (int32_t)d->m_width || b.bottom > (int32_t)d->m_height ||
        a.right <= a.left || a.bottom <= a.top || b.right <= b.left || b.bottom <= b.top)
        return D3DERR_INVALIDCALL;
    MakeCurrent();
    while (glGetError() != GL_NO_ERROR)
    {
    }
    if (SameTexels(s, d))
    {
        // A copy within one surface reads the source as it was: the part
        // goes through a single-sampled copy first (a blit inside one
        // texture or buffer is undefined where the rectangles overlap).
        GLSurface* between = Scratch(&m_resolved, s);
        Copy(s, a, between, a, TEXF_POINT);
        Copy(between, a, d, b, filter);
    }
    else
        Copy(s, a, d, b, filter);
    return glGetError() == GL_NO_ERROR ? D3D_OK : D3DERR_INVALIDCALL;
}

void GLDevice::Copy(GLSurface* s, const Rect& a, GLSurface* d, const Rect& b, uint32_t filter)
{
    // A blit from a multisampled buffer keeps the rectangle and the format, one
    // into such a buffer the size and the format: anything else goes through
    // single-sampled copies.
    const bool sameSize = a.right - a.left == b.right - b.left && a.bottom - a.top == b.bottom - b.top;
    if (s->m_samples >= 2 &&
        (d->m_samples >= 2 || !sameSize || a.left != b.left || a.top != b.top || s->m_format != d->m_format))
        s = Resolved(s, &m_resolved);
    if (d->m_samples >= 2 && (!sameSize || s->m_format != d->m_format))
    {
        GLSurface* between = Scratch(&m_scaled, d);
        Copy(s, a, between, b, filter);
        Copy(between, b, d, b, filter);
        return;
    }
    glBindFramebuffer(GL_READ_FRAMEBUFFER, m_readFbo);
    s->Attach(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, m_blitFbo);
    d->Attach(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0);
    glDrawBuffer(GL_COLOR_ATTACHMENT0);
    glDisable(GL_SCISSOR_TEST);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glBlitFramebuffer(a.left, a.top, a.right, a.bottom, b.left, b.top, b.right, b.bottom, GL_COLOR_BUFFER_BIT,
                      filter == TEXF_LINEAR && !sameSize ? GL_LINEAR : GL_NEAREST);
    m_framebufferDirty = m_statesDirty = true;
}

bool GLDevice::ReadSurface(GLSurface* s, MemoryLevel* out)
{
    MakeCurrent();
    out->Allocate(FMT_A8R8G8B8, s->m_width, s->m_height);
    s = Resolved(s, &m_resolved);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, m_readFbo);
    s->Attach(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0);
    glReadBuffer(GL_COLOR_ATTACHMENT0);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, (GLsizei)s->m_width, (GLsizei)s->m_height, GL_BGRA, GL_UNSIGNED_BYTE,
                 out->bytes.data());
    return glGetError() == GL_NO_ERROR;
}

HRESULT GLDevice::SetRenderTarget(uint32_t index, Surface* surface)
{
    if (index >= 4 || (index == 0 && !surface)) return D3DERR_INVALIDCALL;
    GLSurface* s = static_cast<GLSurface*>(surface);
    if (s && s->m_depth) return D3DERR_INVALIDCALL;
    if (s) s->AddRef();
    if (m_targets[index]) m_targets[index]->Release();
    m_targets[index] = s;
    if (index == 0)
    {
        m_viewport = {0, 0, s->m_width, s->m_height, 0.0f, 1.0f};
        m_viewportDirty = true;
    }
    m_framebufferDirty = true;
    return D3D_OK;
}

GLSurface* GLDevice::Scratch(GLSurface** keep, const GLSurface* like)
{
    GLSurface*& r = *keep;
    if (!r || r->m_width != like->m_width || r->m_height != like->m_height || r->m_format != like->m_format)
    {
        if (r) r->Release();
        r = new GLSurface(this, like->m_format, like->m_width, like->m_height, 0, false, false);
    }
    return r;
}

GLSurface* GLDevice::Resolved(GLSurface* s, GLSurface** keep)
{
    if (s->m_samples < 2) return s;
    GLSurface* r = Scratch(keep, s);
    const Rect all{0, 0, (int32_t)s->m_width, (int32_t)s->m_height};
    Copy(s, all, r, all, TEXF_POINT);
    return r;
}

void GLDevice::BindTargets()
{
    glBindFramebuffer(GL_FRAMEBUFFER, m_drawFbo);
    if (!m_framebufferDirty) return;
    GLenum buffers[4];
    for (int i = 0; i < 4; ++i)
    {
        if (m_targets[i])
            m_targets[i]->Attach(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0 + (GLenum)i);
        else
            glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0 + (GLenum)i, GL_TEXTURE_2D, 0, 0);
        buffers[i] = m_targets[i] ? GL_COLOR_ATTACHMENT0 + (GLenum)i : GL_NONE;
        m_boundTargets[i] = m_targets[i];
    }
    glDrawBuffers(4, buffers);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, 0);
    if (m_depth)
    {
        // A depth buffer larger than the target is fine on the platform; GL wants it no smaller.
        GLenum point = m_depth->m_format == FMT_D16 ? GL_DEPTH_ATTACHMENT : GL_DEPTH_STENCIL_ATTACHMENT;
        // And it must have as many samples per pixel.
        const auto samples = [](const GLSurface* x) { return x->m_samples < 2 ? 0u : x->m_samples; };
        if (m_depth->m_width >= m_targets[0]->m_width && m_depth->m_height >= m_targets[0]->m_height &&
            samples(m_depth) == samples(m_targets[0]))
            m_depth->Attach(GL_FRAMEBUFFER, point);
    }
    m_boundDepth = m_depth;
    m_framebufferDirty = false;
}

void GLDevice::ApplyViewport()
{
    glViewport((GLint)m_viewport.X, (GLint)m_viewport.Y, (GLsizei)m_viewport.Width, (GLsizei)m_viewport.Height);
    glDepthRange(m_viewport.MinZ, m_viewport.MaxZ);
    glScissor((GLint)m_viewport.X, (GLint)m_viewport.Y, (GLsizei)m_viewport.Width, (GLsizei)m_viewport.Height);
    m_viewportDirty = false;
}

void ClearColour(uint32_t argb)
{
    glClearColor((float)((argb >> 16) & 255) / 255.0f, (float)((argb >> 8) & 255) / 255.0f,
                 (float)(argb & 255) / 255.0f, (float)(argb >> 24) / 255.0f);
}

HRESULT GLDevice::Clear(uint32_t count, const Rect* rects, uint32_t flags, uint32_t argb, float z,
                        uint32_t stencil)
{
    const bool whole = count == 0 || rects == nullptr;
    MakeCurrent();
    if (m_depth && (flags & (CLEAR_ZBUFFER | CLEAR_STENCIL)))
    {
        // Most frames clear the depth buffer and then never test against it:
        // a clear of all of it waits for the first draw that does. It covers
        // all of it only where the buffer is attached (no smaller than the
        // target), the framebuffer is no smaller than it, and so is the viewport.
        GLSurface* d = m_depth;
        const bool all = whole && d->m_width == m_targets[0]->m_width &&
                         d->m_height == m_targets[0]->m_height && !m_targets[1] && !m_targets[2] &&
                         !m_targets[3] && m_viewport.X == 0 && m_viewport.Y == 0 &&
                         m_viewport.Width >= d->m_width && m_viewport.Height >= d->m_height;
        if (all)
        {
            if (flags & CLEAR_ZBUFFER)
            {
                d->m_pendingClear |= GL_DEPTH_BUFFER_BIT;
                d->m_pendingDepth = z;
            }
            if (flags & CLEAR_STENCIL)
            {
                d->m_pendingClear |= GL_STENCIL_BUFFER_BIT;
                d->m_pendingStencil = (GLint)stencil;
            }
            flags &= ~(uint32_t)(CLEAR_ZBUFFER | CLEAR_STENCIL);
        }
        else
        {
            ClearPendingDepth(d); // part of the buffer: the whole-buffer clear before it comes first
        }
    }
    BindTargets();
    ApplyViewport();
    glEnable(GL_SCISSOR_TEST);
    GLbitfield bits = 0;
    if (flags & CLEAR_TARGET)
    {
        bits |= GL_COLOR_BUFFER_BIT;
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        ClearColour(argb);
    }
    if ((flags & CLEAR_ZBUFFER) && m_depth)
    {
        bits |= GL_DEPTH_BUFFER_BIT;
        glDepthMask(GL_TRUE);
        glClearDepth(z);
    }
    if ((flags & CLEAR_STENCIL) && m_depth)
    {
        bits |= GL_STENCIL_BUFFER_BIT;
        glStencilMask(0xFF);
        glClearStencil((GLint)stencil);
    }
    if (whole)
    {
        if (bits != 0) glClear(bits);
    }
    else
    {
        for (uint32_t i = 0; i < count; ++i)
        {
            Rect c;
            if (!ClearedPart(&rects[i], 16384, 16384, &c)) continue;
            glScissor(c.left, c.top, c.right - c.left, c.bottom - c.top);
            glClear(bits);
        }
        m_viewportDirty = true; // draws are cut to the viewport again, not to the last rectangle
    }
    m_statesDirty = true; // masks and scissor were changed
    return D3D_OK;
}

bool GLDevice::ClearedPart(const Rect* rect, uint32_t w, uint32_t h, Rect* out) const
{
    const int64_t x = m_viewport.X, y = m_viewport.Y;
    Rect r{(int32_t)x, (int32_t)y, (int32_t)std::min<int64_t>(x + m_viewport.Width, INT32_MAX),
           (int32_t)std::min<int64_t>(y + m_viewport.Height, INT32_MAX)};
    if (rect)
    {
        r.left = std::max(r.left, rect->left);
        r.top = std::max(r.top, rect->top);
        r.right = std::min(r.right, rect->right);
        r.bottom = std::min(r.bottom, rect->bottom);
    }
    return ClipRect(&r, w, h, out);
}

void GLDevice::ClearPendingDepth(GLSurface* d)
{
    if (d == nullptr || d->m_pendingClear == 0) return;
    // Cleared on a framebuffer of its own, so that all of it is cleared
    // whatever the colour targets are now.
    const GLenum point = d->m_format == FMT_D16 ? GL_DEPTH_ATTACHMENT : GL_DEPTH_STENCIL_ATTACHMENT;
    glBindFramebuffer(GL_FRAMEBUFFER, m_blitFbo);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
    d->Attach(GL_FRAMEBUFFER, point);
    glDrawBuffer(GL_NONE);
    glReadBuffer(GL_NONE);
    glDisable(GL_SCISSOR_TEST);
    glDepthMask(GL_TRUE);
    glStencilMask(0xFF);
    glClearDepth(d->m_pendingDepth);
    glClearStencil(d->m_pendingStencil);
    glClear(d->m_pendingClear);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, point, GL_RENDERBUFFER, 0);
    glDrawBuffer(GL_COLOR_ATTACHMENT0);
    glReadBuffer(GL_COLOR_ATTACHMENT0);
    d->m_pendingClear = 0;
    m_statesDirty = true; // masks and scissor were changed
}

// ---- fixed-function emulation ----

GLenum BlendFactor(uint32_t v, bool alpha)
{
    switch (v)
    {
        case 1:
            return GL_ZERO;
        case 2:
            return GL_ONE;
        case 3:
            return GL_SRC_COLOR;
        case 4:
            return GL_ONE_MINUS_SRC_COLOR;
        case 5:
            return GL_SRC_ALPHA;
        case 6:
            return GL_ONE_MINUS_SRC_ALPHA;
        case 7:
            return GL_DST_ALPHA;
        case 8:
            return GL_ONE_MINUS_DST_ALPHA;
        case 9:
            return GL_DST_COLOR;
        case 10:
            return GL_ONE_MINUS_DST_COLOR;
        case 11:
            return alpha ? GL_ONE : GL_SRC_ALPHA_SATURATE;
        case 14:
            return GL_CONSTANT_COLOR;
        case 15:
            return GL_ONE_MINUS_CONSTANT_COLOR;
        case 16:
            return GL_SRC1_COLOR;
        case 17:
            return GL_ONE_MINUS_SRC1_COLOR;
        default:
            return GL_ONE;
    }
}

GLenum CompareFunc(uint32_t v)
{
    static const GLenum k[9] = {GL_ALWAYS,  GL_NEVER,    GL_LESS,   GL_EQUAL, GL_LEQUAL,
                                GL_GREATER, GL_NOTEQUAL, GL_GEQUAL, GL_ALWAYS};
    return v <= 8 ? k[v] : GL_ALWAYS;
}

GLenum StencilOp(uint32_t v)
{
    static const GLenum k[9] = {GL_KEEP, GL_KEEP,   GL_ZERO,      GL_REPLACE,  GL_INCR,
                                GL_DECR, GL_INVERT, GL_INCR_WRAP, GL_DECR_WRAP};
    return v <= 8 ? k[v] : GL_KEEP;
}

void GLDevice::ApplyStates()
{
    const uint32_t* r = m_rs;
    glEnable(GL_SCISSOR_TEST);
    if (r[RS_ZENABLE] && m_depth)
    {
        glEnable(GL_DEPTH_TEST);
        glDepthFunc(CompareFunc(r[RS_ZFUNC]));
    }
    else
        glDisable(GL_DEPTH_TEST);
    glDepthMask(r[RS_ZWRITEENABLE] && r[RS_ZENABLE] ? GL_TRUE : GL_FALSE);
    glPolygonMode(GL_FRONT_AND_BACK, r[RS_FILLMODE] == 1   ? GL_POINT
                                     : r[RS_FILLMODE] == 2 ? GL_LINE
                                                           : GL_FILL);
    // The platform's clockwise is counter-clockwise here: rows run top-down.
    if (r[RS_CULLMODE] == 2 || r[RS_CULLMODE] == 3)
    {
        glEnable(GL_CULL_FACE);
        glCullFace(r[RS_CULLMODE] == 2 ? GL_FRONT : GL_BACK);
    }
    else
        glDisable(GL_CULL_FACE);
    if (r[RS_ALPHABLENDENABLE])
    {
        glEnable(GL_BLEND);
        uint32_t s = r[RS_SRCBLEND], d = r[RS_DESTBLEND];
        if (s == 12) // source alpha for both
            s = 5, d = 6;
        else if (s == 13)
            s = 6, d = 5;
        glBlendFuncSeparate(BlendFactor(s, false), BlendFactor(d, false), BlendFactor(s, true),
                            BlendFactor(d, true));
        static const GLenum kOps[6] = {GL_FUNC_ADD, GL_FUNC_ADD, GL_FUNC_SUBTRACT, GL_FUNC_REVERSE_SUBTRACT,
                                       GL_MIN,      GL_MAX};
        glBlendEquation(r[RS_BLENDOP] <= 5 ? kOps[r[RS_BLENDOP]] : GL_FUNC_ADD);
    }
    else
        glDisable(GL_BLEND);
    uint32_t cw = r[RS_COLORWRITEENABLE];
    glColorMask(cw & 1 ? GL_TRUE : GL_FALSE, cw & 2 ? GL_TRUE : GL_FALSE, cw & 4 ? GL_TRUE : GL_FALSE,
                cw & 8 ? GL_TRUE : GL_FALSE);
    if (r[RS_STENCILENABLE] && m_depth && m_depth->m_format != FMT_D16)
    {
        glEnable(GL_STENCIL_TEST);
        glStencilFunc(CompareFunc(r[RS_STENCILFUNC]), (GLint)r[RS_STENCILREF], r[RS_STENCILMASK]);
        glStencilOp(StencilOp(r[RS_STENCILFAIL]), StencilOp(r[RS_STENCILZFAIL]),
                    StencilOp(r[RS_STENCILPASS]));
        glStencilMask(r[RS_STENCILWRITEMASK]);
    }
    else
        glDisable(GL_STENCIL_TEST);
    m_statesDirty = false;
}

uint64_t GLDevice::StateKey(const Layout& layout)
{
    const uint32_t* r = m_rs;
    uint64_t k = 0;
    auto put = [&k](uint64_t v, int bits) { k = (k << bits) | (v & ((1ull << bits) - 1)); };
    put(layout.rhw, 1);
    put(layout.normal >= 0, 1);
    put(layout.colour >= 0, 1);
    put(layout.tex >= 0, 1);
    bool lit = r[RS_LIGHTING] && !layout.rhw;
    put(lit, 1);
    put(lit ? m_lightMask : 0, 8);
    uint32_t pointMask = 0;
    for (int i = 0; i < 8; ++i)
        if (m_lights[i].Type == LIGHT_POINT) pointMask |= 1u << i;
    put(lit ? pointMask : 0, 8);
    put(lit && r[RS_NORMALIZENORMALS], 1);
    bool fog = r[RS_FOGENABLE] != 0;
    uint32_t table = r[RS_FOGTABLEMODE], vertex = r[RS_FOGVERTEXMODE];
    uint32_t fogMode = fog ? (table != 0 ? table : vertex) : 0;
    put(fogMode > 3 ? 3 : fogMode, 2);
    put(fog && table != 0, 1);
    put(fog && table == 0 && r[RS_RANGEFOGENABLE], 1);
    put(r[RS_ALPHATESTENABLE] ? (r[RS_ALPHAFUNC] > 8 ? 8 : r[RS_ALPHAFUNC]) : 0, 4);
    put(m_textures[0] != nullptr, 1);
    put(m_tss[0][TSS_COLOROP], 5);
    put(m_tss[0][TSS_COLORARG1], 3);
    put(m_tss[0][TSS_COLORARG2], 3);
    put(m_tss[0][TSS_ALPHAOP], 5);
    put(m_tss[0][TSS_ALPHAARG1], 3);
    put(m_tss[0][TSS_ALPHAARG2], 3);
    put(r[RS_SHADEMODE] == 1, 1);
    return k;
}

std::string Arg(uint32_t a)
{
    return a == TA_TEXTURE ? "tex" : "diff"; // diffuse and current are the same in stage 0
}

std::string Op(uint32_t op, const std::string& a1, const std::string& a2, const char* sw)
{
    std::string x = a1 + sw, y = a2 + sw;
    switch (op)
    {
        case TOP_DISABLE:
            return std::string("diff") + sw;
        case TOP_SELECTARG1:
            return x;
        case TOP_SELECTARG2:
            return y;
        case 5:
            return "min(" + x + "*" + y + "*2.0, 1.0)";
        case 6:
            return "min(" + x + "*" + y + "*4.0, 1.0)";
        case 7:
            return "min(" + x + "+" + y + ", 1.0)";
        default:
            return x + "*" + y;
    }
}

GLuint Compile(GLenum kind, const std::string& source)
{
    GLuint s = glCreateShader(kind);
    const char* text = source.c_str();
    glShaderSource(s, 1, &text, nullptr);
    glCompileShader(s);
    GLint ok = 0;
    glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
    if (!ok)
    {
        char log[2048];
        glGetShaderInfoLog(s, sizeof log, nullptr, log);
        std::fprintf(stderr, "GLDevice: shader compile failed: %s\n", log);
    }
    return s;
}

Program* GLDevice::ProgramFor(const Layout& layout, uint64_t key)
{
    auto found = m_programs.find(key);
    if (found != m_programs.end()) return &found->second;
    const uint32_t* r = m_rs;
    bool lit = r[RS_LIGHTING] && !layout.rhw;
    bool flat = r[RS_SHADEMODE] == 1;
    bool fog = r[RS_FOGENABLE] && (r[RS_FOGTABLEMODE] != 0 || r[RS_FOGVERTEXMODE] != 0);
    uint32_t fogMode = r[RS_FOGTABLEMODE] != 0 ? r[RS_FOGTABLEMODE] : r[RS_FOGVERTEXMODE];
    std::string q = flat ? "flat " : "";
    std::string vs =
        "#version 330 core\n"
        "layout(location=0) in vec4 aPos;\nlayout(location=1) in vec3 aNormal;\n"
        "layout(location=2) in vec4 aColour;\nlayout(location=3) in vec2 aTex;\n"
        "uniform mat4 uWVP, uWorld, uWorldView;\nuniform vec4 uViewport;\n"
        "uniform vec4 uAmbient, uMatDiffuse, uMatAmbient, uMatEmissive;\n"
        "uniform vec4 uLightDiffuse[8], uLightPosition[8], uLightDirection[8], uLightAttenuation[8];\n" +
        q + "out vec4 vColour;\nout vec2 vTex;\nout float vFog;\nvoid main() {\n  vec4 p;\n";
    if (layout.rhw)
        vs += "  float w = aPos.w != 0.0 ? 1.0 / aPos.w : 1.0;\n"
              "  p = vec4(((aPos.x - uViewport.x) * uViewport.z) * 2.0 - 1.0,"
              " 1.0 - ((aPos.y - uViewport.y) * uViewport.w) * 2.0, aPos.z, 1.0) * w;\n";
    else
        vs += "  p = uWVP * vec4(aPos.xyz, 1.0);\n";
    if (lit)
    {
        vs += "  vec3 P = (uWorld * vec4(aPos.xyz, 1.0)).xyz;\n  vec3 N = mat3(uWorld) * aNormal;\n";
        if (r[RS_NORMALIZENORMALS]) vs += "  if (dot(N, N) > 0.0) N = normalize(N);\n";
        vs += std::string("  vec4 md = ") + (layout.colour >= 0 ? "aColour" : "uMatDiffuse") + ";\n";
        vs += "  vec3 c = uAmbient.rgb * uMatAmbient.rgb + uMatEmissive.rgb;\n";
        for (int i = 0; i < 8; ++i)
        {
            if (!(m_lightMask & (1u << i))) continue;
            std::string n = std::to_string(i);
            if (m_lights[i].Type == LIGHT_POINT)
                vs += "  { vec3 d = uLightPosition[" + n +
                      "].xyz - P; float l = length(d);\n"
                      "    vec4 a = uLightAttenuation[" +
                      n +
                      "];\n"
                      "    float att = (a.w > 0.0 && l > a.w) ? 0.0 : 1.0 / max(a.x + a.y * l + a.z * l * l, "
                      "1e-6);\n"
                      "    if (l > 0.0) c += uLightDiffuse[" +
                      n + "].rgb * md.rgb * max(dot(N, d / l), 0.0) * att; }\n";
            else
                vs += "  c += uLightDiffuse[" + n +
                      "].rgb * md.rgb * max(dot(N, -normalize(uLightDirection[" + n + "].xyz)), 0.0);\n";
        }
        vs += "  vColour = vec4(clamp(c, 0.0, 1.0), md.a);\n";
    }
    else
        vs += "  vColour = aColour;\n";
    vs += "  vTex = aTex;\n";
    if (fog)
    {
        bool table = r[RS_FOGTABLEMODE] != 0;
        if (layout.rhw)
            vs += "  vFog = aPos.z;\n";
        else if (table)
            // Orthographic projections give no eye depth: the platform uses device depth then.
            vs += "  vFog = (uWVP[3][3] == 1.0 && uWVP[2][3] == 0.0) ? p.z : p.w;\n";
        else if (r[RS_RANGEFOGENABLE])
            vs += "  vFog = length((uWorldView * vec4(aPos.xyz, 1.0)).xyz);\n";
        else
            vs += "  vFog = (uWorldView * vec4(aPos.xyz, 1.0)).z;\n";
    }
    else
        vs += "  vFog = 0.0;\n";
    vs += "  p.x += p.w * uViewport.z;\n  p.y -= p.w * uViewport.w;\n"
          "  gl_Position = vec4(p.x, -p.y, 2.0 * p.z - p.w, p.w);\n}\n";

    std::string fs = "#version 330 core\n" + q +
                     "in vec4 vColour;\nin vec2 vTex;\nin float vFog;\nuniform sampler2D uTex0;\n"
                     "uniform vec4 uFogColour, uFogParams;\nuniform float uAlphaRef;\nout vec4 oColour;\n"
                     "void main() {\n  vec4 diff = vColour;\n";
    fs += m_textures[0] ? "  vec4 tex = texture(uTex0, vTex);\n" : "  vec4 tex = vec4(1.0);\n";
    fs += "  vec4 o = vec4(" +
          Op(m_tss[0][TSS_COLOROP], Arg(m_tss[0][TSS_COLORARG1]), Arg(m_tss[0][TSS_COLORARG2]), ".rgb") +
          ", " + Op(m_tss[0][TSS_ALPHAOP], Arg(m_tss[0][TSS_ALPHAARG1]), Arg(m_tss[0][TSS_ALPHAARG2]), ".a") +
          ");\n";
    if (r[RS_ALPHATESTENABLE])
    {
        static const char* kCmp[9] = {"", "false", "<", "==", "<=", ">", "!=", ">=", "true"};
        uint32_t f = r[RS_ALPHAFUNC] >= 1 && r[RS_ALPHAFUNC] <= 8 ? r[RS_ALPHAFUNC] : 8;
        if (f == 1)
            fs += "  discard;\n";
        else if (f != 8)
            fs += std::string("  if (!(floor(o.a * 255.0 + 0.5) ") + kCmp[f] + " uAlphaRef)) discard;\n";
    }
    if (fog)
    {
        // uFogParams: start, end, density.
        if (fogMode == 1)
            fs += "  float f = exp(-uFogParams.z * abs(vFog));\n";
        else if (fogMode == 2)
            fs += "  float f = exp(-pow(uFogParams.z * abs(vFog), 2.0));\n";
        else
            fs += "  float f = uFogParams.y == uFogParams.x ? (abs(vFog) < uFogParams.x ? 1.0 : 0.0)"
                  " : (uFogParams.y - abs(vFog)) / (uFogParams.y - uFogParams.x);\n";
        fs += "  o.rgb = mix(uFogColour.rgb, o.rgb, clamp(f, 0.0, 1.0));\n";
    }
    fs += "  oColour = o;\n}\n";

    Program p;
    GLuint v = Compile(GL_VERTEX_SHADER, vs), f = Compile(GL_FRAGMENT_SHADER, fs);
    p.id = glCreateProgram();
    glAttachShader(p.id, v);
    glAttachShader(p.id, f);
    glBindAttribLocation(p.id, 0, "aPos");
    glLinkProgram(p.id);
    glDeleteShader(v);
    glDeleteShader(f);
    p.wvp = glGetUniformLocation(p.id, "uWVP");
    p.world = glGetUniformLocation(p.id, "uWorld");
    p.worldView = glGetUniformLocation(p.id, "uWorldView");
    p.viewport = glGetUniformLocation(p.id, "uViewport");
    p.ambient = glGetUniformLocation(p.id, "uAmbient");
    p.matDiffuse = glGetUniformLocation(p.id, "uMatDiffuse");
    p.matAmbient = glGetUniformLocation(p.id, "uMatAmbient");
    p.matEmissive = glGetUniformLocation(p.id, "uMatEmissive");
    p.lightDiffuse = glGetUniformLocation(p.id, "uLightDiffuse");
    p.lightPosition = glGetUniformLocation(p.id, "uLightPosition");
    p.lightDirection = glGetUniformLocation(p.id, "uLightDirection");
    p.lightAttenuation = glGetUniformLocation(p.id, "uLightAttenuation");
    p.fogColour = glGetUniformLocation(p.id, "uFogColour");
    p.fogParams = glGetUniformLocation(p.id, "uFogParams");
    p.alphaRef = glGetUniformLocation(p.id, "uAlphaRef");
    p.tex0 = glGetUniformLocation(p.id, "uTex0");
    return &m_programs.emplace(key, p).first->second;
}

void Multiply(float* out, const float* a, const float* b)
{
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
        {
            float s = 0.0f;
            for (int k = 0; k < 4; ++k)
                s += a[i * 4 + k] * b[k * 4 + j];
            out[i * 4 + j] = s;
        }
}

void GLDevice::BindLayout(const Layout& layout)
{
    uint32_t key = layout.Key();
    VertexArray& va = m_vertexArrays[key];
    if (va.vao == 0) glGenVertexArrays(1, &va.vao);
    glBindVertexArray(va.vao);
    if (va.buffer == m_stream->m_serial && va.offset == m_streamOffset && va.stride == m_streamStride) return;
    va.buffer = m_stream->m_serial;
    va.offset = m_streamOffset;
    va.stride = m_streamStride;
    glBindBuffer(GL_ARRAY_BUFFER, m_stream->m_buffer);
    auto at = [&](int offset)
    { return reinterpret_cast<const void*>((uintptr_t)(m_streamOffset + (uint32_t)offset)); };
    GLsizei stride = (GLsizei)m_streamStride;
    if (layout.position >= 0)
    {
        glEnableVertexAttribArray(0);
        glVertexAttribPointer(0, layout.rhw ? 4 : layout.positionSize, GL_FLOAT, GL_FALSE, stride,
                              at(layout.position));
    }
    if (layout.normal >= 0)
    {
        glEnableVertexAttribArray(1);
        glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, stride, at(layout.normal));
    }
    if (layout.colour >= 0)
    {
        glEnableVertexAttribArray(2);
        glVertexAttribPointer(2, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, stride, at(layout.colour));
    }
    if (layout.tex >= 0)
    {
        glEnableVertexAttribArray(3);
        glVertexAttribPointer(3, 2, GL_FLOAT, GL_FALSE, stride, at(layout.tex));
    }
}

void GLDevice::BindShaderInputs()
{
    uint64_t source = m_declaration ? m_declaration->m_serial : (uint64_t)m_fvf | 1ull << 63;
    ShaderArray& sa = m_shaderArrays[{m_vs->stage.serial, source}];
    VertexArray& va = sa.arrays;
    if (va.vao == 0)
    {
        glGenVertexArrays(1, &va.vao);
        std::vector<VertexElement> fvfElements;
        if (!m_declaration) fvfElements = ElementsFromFVF(m_fvf);
        const std::vector<VertexElement>& elements = m_declaration ? m_declaration->m_elements : fvfElements;
        for (const ShaderInput& in : m_vs->stage.code.inputs)
        {
            const VertexElement* e = nullptr;
            for (const VertexElement& x : elements)
                if (x.Stream == 0 && x.Usage == in.usage && x.UsageIndex == in.usageIndex)
                {
                    e = &x;
                    break;
                }
            InputArray a{in.location, 4, GL_UNSIGNED_BYTE, GL_FALSE, in.integer != 0, e ? e->Offset : 0u, 4};
            bool fed = e != nullptr;
            if (fed && e->Type <= DECLTYPE_FLOAT4)
                a.size = e->Type + 1, a.type = GL_FLOAT, a.bytes = 4u * (uint32_t)a.size, fed = !a.integer;
            else if (fed && e->Type == DECLTYPE_D3DCOLOR && !a.integer)
                a.size = GL_BGRA, a.normalised = GL_TRUE;
            else if (fed && e->Type != DECLTYPE_UBYTE4 && e->Type != DECLTYPE_D3DCOLOR)
                fed = false;
            if (fed) sa.fed.push_back(a);
        }
    }
    glBindVertexArray(va.vao);
    if (va.buffer != m_stream->m_serial || va.offset != m_streamOffset || va.stride != m_streamStride)
    {
        va.buffer = m_stream->m_serial;
        va.offset = m_streamOffset;
        va.stride = m_streamStride;
        glBindBuffer(GL_ARRAY_BUFFER, m_stream->m_buffer);
        sa.unfed.clear();
        for (const ShaderInput& in : m_vs->stage.code.inputs)
        {
            const InputArray* a = nullptr;
            for (const InputArray& x : sa.fed)
                if (x.location == in.location) a = &x;
            // An element reaching past the vertex would read past the buffer's end.
            if (a && a->offset + a->bytes <= m_streamStride)
            {
                glEnableVertexAttribArray(a->location);
                const void* at = reinterpret_cast<const void*>((uintptr_t)(m_streamOffset + a->offset));
                if (a->integer)
                    glVertexAttribIPointer(a->location, a->size, a->type, (GLsizei)m_streamStride, at);
                else
                    glVertexAttribPointer(a->location, a->size, a->type, a->normalised,
                                          (GLsizei)m_streamStride, at);
                continue;
            }
            glDisableVertexAttribArray(in.location);
            // Locations 1 to 3 keep the fixed function's constants, which suit
            // the normal, colour and texture coordinate the shaders put there.
            if (in.location > 3 && in.location < 16)
                sa.unfed.push_back({in.location, in.integer                    ? (uint8_t)(2 + in.integer)
                                                 : in.usage == DECLUSAGE_COLOR ? (uint8_t)1
                                                                               : (uint8_t)2});
        }
    }
    for (const auto& [location, kind] : sa.unfed)
    {
        if (m_constantKinds[location] == kind) continue;
        m_constantKinds[location] = kind;
        if (kind == 1)
            glVertexAttrib4f(location, 1.0f, 1.0f, 1.0f, 1.0f);
        else if (kind == 2)
            glVertexAttrib4f(location, 0.0f, 0.0f, 0.0f, 1.0f);
        else if (kind == 3)
            glVertexAttribI4i(location, 0, 0, 0, 0);
        else
            glVertexAttribI4ui(location, 0, 0, 0, 0);
    }
}

GLint AddressMode(uint32_t v)
{
    switch (v)
    {
        case TADDRESS_MIRROR:
            return GL_MIRRORED_REPEAT;
        case TADDRESS_CLAMP:
            return GL_CLAMP_TO_EDGE;
        case 4:
            return GL_CLAMP_TO_BORDER;
        default:
            return GL_REPEAT;
    }
}

void GLDevice::Draw(GLenum mode, GLint first, GLsizei count, int diagonal)
{
    constexpr uint32_t kFlushVertices = 16384;
    if (diagonal < 0)
        glDrawArrays(mode, first, count);
    else
    {
        if (m_quadIndices == 0)
        {
            static const uint16_t kOrder[2][6] = {{0, 1, 2, 2, 3, 0}, {0, 1, 3, 1, 2, 3}};
            std::vector<uint16_t> indices((size_t)2 * kQuadsPerDraw * 6);
            for (size_t d = 0, i = 0; d < 2; ++d)
                for (uint32_t q = 0; q < kQuadsPerDraw; ++q)
                    for (uint16_t k : kOrder[d])
                        indices[i++] = (uint16_t)(q * 4 + k);
            glGenBuffers(1, &m_quadIndices);
            glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, m_quadIndices);
            glBufferData(GL_ELEMENT_ARRAY_BUFFER, (GLsizeiptr)(indices.size() * 2), indices.data(),
                         GL_STATIC_DRAW);
        }
        // The element buffer binding belongs to the vertex array bound now.
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, m_quadIndices);
        const uintptr_t table = (uintptr_t)diagonal * kQuadsPerDraw * 6 * sizeof(uint16_t);
        for (GLsizei quads = count / 4; quads > 0;)
        {
            const GLsizei n = quads > (GLsizei)kQuadsPerDraw ? (GLsizei)kQuadsPerDraw : quads;
            glDrawElementsBaseVertex(GL_TRIANGLES, n * 6, GL_UNSIGNED_SHORT,
                                     reinterpret_cast<const void*>(table), first);
            first += n * 4;
            quads -= n;
        }
    }
    m_unflushedVertices += (uint32_t)count;
    if (m_unflushedVertices >= kFlushVertices)
    {
        glFlush();
        m_unflushedVertices = 0;
    }
}

HRESULT GLDevice::DrawPrimitive(uint32_t type, uint32_t start, uint32_t count)
{
    if (!m_stream || m_streamStride == 0 || count == 0) return D3DERR_INVALIDCALL;
    uint32_t vertices;
    GLenum mode;
    switch (type)
    {
        case PT_LINELIST:
            vertices = count * 2, mode = GL_LINES;
            break;
        case PT_LINESTRIP:
            vertices = count + 1, mode = GL_LINE_STRIP;
            break;
        case PT_TRIANGLELIST:
            vertices = count * 3, mode = GL_TRIANGLES;
            break;
        case PT_TRIANGLESTRIP:
            vertices = count + 2, mode = GL_TRIANGLE_STRIP;
            break;
        case PT_TRIANGLEFAN:
            vertices = count + 2, mode = GL_TRIANGLE_FAN;
            break;
        default:
            vertices = count, mode = GL_POINTS;
            break;
    }
    return DrawStream(mode, start, vertices, -1);
}

HRESULT GLDevice::DrawQuads(uint32_t diagonal, uint32_t start, uint32_t count)
{
    if (!m_stream || m_streamStride == 0 || count == 0 || diagonal > QUAD_DIAGONAL_13)
        return D3DERR_INVALIDCALL;
    if (count > 0x3FFFFFFFu) return D3DERR_INVALIDCALL;
    return DrawStream(GL_TRIANGLES, start, count * 4, (int)diagonal);
}

HRESULT GLDevice::DrawStream(GLenum mode, uint32_t start, uint32_t vertices, int diagonal)
{
    uint64_t from = (uint64_t)m_streamOffset + (uint64_t)start * m_streamStride;
    uint64_t to = from + (uint64_t)vertices * m_streamStride;
    if (to > m_stream->m_length) return D3DERR_INVALIDCALL;
    Layout layout = m_declaration ? LayoutFromDeclaration(m_declaration->m_elements) : LayoutFromFVF(m_fvf);
    if (layout.position < 0) return D3DERR_INVALIDCALL;
    MakeCurrent();
    const bool depthTest = m_rs[RS_ZENABLE] || m_rs[RS_STENCILENABLE];
    if (m_depth && m_depth->m_pendingClear && depthTest) ClearPendingDepth(m_depth);
    float wv[16], wvp[16];
    Multiply(wv, m_world, m_view);
    Multiply(wvp, wv, m_projection);
    BindTargets();
    if (m_viewportDirty) ApplyViewport();
    if (m_statesDirty) ApplyStates();
    if (m_vs && m_ps && !layout.rhw)
    {
        if (UseUserProgram())
        {
            BindStages();
            m_stream->Prepare();
            BindShaderInputs();
            Draw(mode, (GLint)start, (GLsizei)vertices, diagonal);
            return D3D_OK;
        }
    }
    Program* p = ProgramFor(layout, StateKey(layout));
    glUseProgram(p->id);
    glUniformMatrix4fv(p->wvp, 1, GL_FALSE, wvp);
    glUniformMatrix4fv(p->world, 1, GL_FALSE, m_world);
    glUniformMatrix4fv(p->worldView, 1, GL_FALSE, wv);
    glUniform4f(p->viewport, (float)m_viewport.X, (float)m_viewport.Y, 1.0f / (float)m_viewport.Width,
                1.0f / (float)m_viewport.Height);
    if (m_rs[RS_LIGHTING])
    {
        uint32_t a = m_rs[RS_AMBIENT];
        glUniform4f(p->ambient, (float)((a >> 16) & 255) / 255.0f, (float)((a >> 8) & 255) / 255.0f,
                    (float)(a & 255) / 255.0f, (float)(a >> 24) / 255.0f);
        glUniform4fv(p->matDiffuse, 1, &m_material.Diffuse.r);
        glUniform4fv(p->matAmbient, 1, &m_material.Ambient.r);
        glUniform4fv(p->matEmissive, 1, &m_material.Emissive.r);
        float diffuse[32], position[32], direction[32], attenuation[32];
        for (int i = 0; i < 8; ++i)
        {
            const Light& l = m_lights[i];
            std::memcpy(diffuse + i * 4, &l.Diffuse.r, 16);
            float pos[4] = {l.Position.x, l.Position.y, l.Position.z, 1.0f};
            float dir[4] = {l.Direction.x, l.Direction.y, l.Direction.z, 0.0f};
            float att[4] = {l.Attenuation0, l.Attenuation1, l.Attenuation2, l.Range};
            std::memcpy(position + i * 4, pos, 16);
            std::memcpy(direction + i * 4, dir, 16);
            std::memcpy(attenuation + i * 4, att, 16);
        }
        glUniform4fv(p->lightDiffuse, 8, diffuse);
        glUniform4fv(p->lightPosition, 8, position);
        glUniform4fv(p->lightDirection, 8, direction);
        glUniform4fv(p->lightAttenuation, 8, attenuation);
    }
    uint32_t fc = m_rs[RS_FOGCOLOR];
    glUniform4f(p->fogColour, (float)((fc >> 16) & 255) / 255.0f, (float)((fc >> 8) & 255) / 255.0f,
                (float)(fc & 255) / 255.0f, 1.0f);
    float fogStart, fogEnd, density;
    std::memcpy(&fogStart, &m_rs[RS_FOGSTART], 4);
    std::memcpy(&fogEnd, &m_rs[RS_FOGEND], 4);
    std::memcpy(&density, &m_rs[RS_FOGDENSITY], 4);
    glUniform4f(p->fogParams, fogStart, fogEnd, density, 0.0f);
    glUniform1f(p->alphaRef, (float)(m_rs[RS_ALPHAREF] & 255));
    glUniform1i(p->tex0, 0);
    BindStages();
    m_stream->Prepare();
    BindLayout(layout);
    Draw(mode, (GLint)start, (GLsizei)vertices, diagonal);
    return D3D_OK;
}

void GLDevice::BindStages()
{
    for (uint32_t stage = 0; stage < 8; ++stage)
    {
        if (m_samplerDirty & (1u << stage))
        {
            const uint32_t* s = m_samp[stage];
            GLuint id = m_samplers[stage];
            glSamplerParameteri(id, GL_TEXTURE_MAG_FILTER,
                                s[SAMP_MAGFILTER] >= TEXF_LINEAR ? GL_LINEAR : GL_NEAREST);
            bool minLinear = s[SAMP_MINFILTER] >= TEXF_LINEAR;
            GLint min = minLinear ? GL_LINEAR : GL_NEAREST;
            if (s[SAMP_MIPFILTER] == TEXF_POINT)
                min = minLinear ? GL_LINEAR_MIPMAP_NEAREST : GL_NEAREST_MIPMAP_NEAREST;
            if (s[SAMP_MIPFILTER] >= TEXF_LINEAR)
                min = minLinear ? GL_LINEAR_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_LINEAR;
            glSamplerParameteri(id, GL_TEXTURE_MIN_FILTER, min);
            glSamplerParameteri(id, GL_TEXTURE_WRAP_S, AddressMode(s[SAMP_ADDRESSU]));
            glSamplerParameteri(id, GL_TEXTURE_WRAP_T, AddressMode(s[SAMP_ADDRESSV]));
            glBindSampler(stage, id);
        }
        if (m_textureDirty & (1u << stage))
        {
            glActiveTexture(GL_TEXTURE0 + stage);
            glBindTexture(GL_TEXTURE_2D, m_textures[stage] ? m_textures[stage]->m_texture : 0);
        }
    }
    glActiveTexture(GL_TEXTURE0);
    m_samplerDirty = m_textureDirty = 0;
}

bool GLDevice::CompileStage(const ShaderCode& code, GLStage* out)
{
    MakeCurrent();
    out->code = code;
    out->serial = m_nextSerial++;
    out->shader = glCreateShader(code.vertex ? GL_VERTEX_SHADER : GL_FRAGMENT_SHADER);
    const char* text = code.glsl.c_str();
    glShaderSource(out->shader, 1, &text, nullptr);
    glCompileShader(out->shader);
    GLint ok = 0;
    glGetShaderiv(out->shader, GL_COMPILE_STATUS, &ok);
    if (!ok)
    {
        char log[2048];
        glGetShaderInfoLog(out->shader, sizeof log, nullptr, log);
        std::fprintf(stderr, "GLDevice: game shader compile failed: %s\n", log);
    }
    return ok != 0;
}

UserProgram* GLDevice::UseUserProgram()
{
    const GLStage* stages[2] = {&m_vs->stage, &m_ps->stage};
    uint64_t key = stages[0]->serial << 32 | stages[1]->serial;
    auto found = m_userPrograms.find(key);
    if (found == m_userPrograms.end())
    {
        UserProgram up;
        GLuint id = glCreateProgram();
        glAttachShader(id, stages[0]->shader);
        glAttachShader(id, stages[1]->shader);
        glLinkProgram(id);
        GLint ok = 0;
        glGetProgramiv(id, GL_LINK_STATUS, &ok);
        if (!ok)
        {
            char log[2048];
            glGetProgramInfoLog(id, sizeof log, nullptr, log);
            std::fprintf(stderr, "GLDevice: game shader link failed: %s\n", log);
            glDeleteProgram(id);
        }
        else
        {
            up.id = id;
            glUseProgram(id);
            up.halfPixel = glGetUniformLocation(id, "zk_HalfPixel");
            for (int k = 0; k < 2; ++k)
            {
                const ShaderCode& c = stages[k]->code;
                if (!c.blockName.empty())
                {
                    up.block[k] = glGetUniformBlockIndex(id, c.blockName.c_str());
                    if (up.block[k] != GL_INVALID_INDEX) glUniformBlockBinding(id, up.block[k], (GLuint)k);
                }
                for (const ShaderConstantSlot& slot : c.constants)
                    if (slot.registerSet == REGSET_SAMPLER)
                    {
                        GLint at = glGetUniformLocation(id, slot.glslName.c_str());
                        if (at >= 0) glUniform1i(at, (GLint)slot.registerIndex);
                    }
            }
        }
        found = m_userPrograms.emplace(key, up).first;
    }
    UserProgram* up = &found->second;
    if (up->id == 0) return nullptr;
    glUseProgram(up->id);
    glUniform2f(up->halfPixel, 1.0f / (float)m_viewport.Width, 1.0f / (float)m_viewport.Height);
    if (m_constantBuffers[0] == 0) glGenBuffers(2, m_constantBuffers);
    for (int k = 0; k < 2; ++k)
    {
        if (up->block[k] == GL_INVALID_INDEX) continue;
        m_constants[k].FillBlock(stages[k]->code, m_blockBytes);
        glBindBuffer(GL_UNIFORM_BUFFER, m_constantBuffers[k]);
        glBufferData(GL_UNIFORM_BUFFER, (GLsizeiptr)m_blockBytes.size(), m_blockBytes.data(), GL_STREAM_DRAW);
        glBindBufferBase(GL_UNIFORM_BUFFER, (GLuint)k, m_constantBuffers[k]);
    }
    return up;
}

// ---- the interface object ----

class GLDirect3D : public Direct3D
{
  public:
    uint32_t GetAdapterCount() override { return Adapters_Count(); }
    HRESULT GetAdapterIdentifier(uint32_t adapter, uint32_t, AdapterIdentifier* out) override
    {
        if (adapter >= Adapters_Count()) return D3DERR_INVALIDCALL;
        Adapters_Identifier(adapter, "OpenGL device", out);
        return D3D_OK;
    }
    HRESULT GetDeviceCaps(uint32_t adapter, uint32_t, Caps* caps) override
    {
        std::memset(caps, 0, sizeof *caps);
        if (adapter >= Adapters_Count()) return D3DERR_INVALIDCALL;
        caps->DeviceType = DEVTYPE_HAL;
        caps->AdapterOrdinal = adapter;
        caps->NumberOfAdaptersInGroup = 1;
        caps->NumSimultaneousRTs = 4;
        caps->RasterCaps = PRASTERCAPS_FOGTABLE | PRASTERCAPS_FOGVERTEX;
        caps->MaxTextureWidth = caps->MaxTextureHeight = 4096;
        caps->VertexShaderVersion = 0xFFFE0300;
        caps->PixelShaderVersion = 0xFFFF0300;
        return D3D_OK;
    }
    HRESULT GetAdapterDisplayMode(uint32_t adapter, DisplayMode* mode) override
    {
        return Adapters_DesktopMode(adapter, mode) ? D3D_OK : D3DERR_INVALIDCALL;
    }
    HRESULT CheckDeviceMultiSampleType(uint32_t, uint32_t, uint32_t, int32_t, uint32_t samples,
                                       uint32_t* quality) override
    {
        if (quality) *quality = 0;
        // The counts the last device made found exact; none before there is one.
        return samples == 0 || (samples <= 16 && (m_sampleCounts & samples) && !(samples & (samples - 1)))
                   ? D3D_OK
                   : D3DERR_NOTAVAILABLE;
    }
    HRESULT CreateDevice(uint32_t, uint32_t, void* window, uint32_t, PresentParameters* pp,
                         Device** out) override
    {
        *out = nullptr;
        SDL_Window* w = static_cast<SDL_Window*>(window);
        if (w == nullptr || !(SDL_GetWindowFlags(w) & SDL_WINDOW_OPENGL)) return D3DERR_NOTAVAILABLE;
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
        SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
        SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
        SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 0);
        SDL_GLContext context = SDL_GL_CreateContext(w);
        if (context == nullptr) return D3DERR_NOTAVAILABLE;
        GLDevice* device = new GLDevice(w, context);
        if (pp->Windowed == 0) SDL_SetWindowFullscreen(w, SDL_WINDOW_FULLSCREEN_DESKTOP);
        if (!device->Init(*pp))
        {
            device->Release();
            return D3DERR_NOTAVAILABLE;
        }
        m_sampleCounts = device->SampleCounts();
        *out = device;
        return D3D_OK;
    }

  private:
    uint32_t m_sampleCounts = 0;
};
} // namespace

Direct3D* GLDirect3DCreate()
{
    return new GLDirect3D();
}
} // namespace host
