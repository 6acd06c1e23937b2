// The OpenGL backend: an OpenGL 3.3 core context on the SDL window. Every
// frame is drawn into framebuffer objects (the back buffer is a texture) and
// blitted to the default framebuffer (the window's) at Present. Memory row 0
// of every image is its top row, as on the platform it stands in for; only
// the blit to the default framebuffer flips. Nothing else is drawn into it.
// The fixed-function pipeline is generated GLSL, one program per state key.
// The vertex stage moves the picture half a pixel right and down so that
// pixel centres fall where the platform puts them, and maps depth 0..1 to
// GL's -1..1.
#include "Host/Device/GLDevice.h"
#include "Host/Window/Window.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstdio>

namespace host::gl
{
GLDevice::~GLDevice()
{
    MakeCurrent();
    // Once all work is done, the signals held can go.
    glFinish();
    for (const HandedOver& h : m_handedOver)
    {
        glDeleteSync(h.asked);
        glDeleteSync(h.held);
    }
    m_handedOver.clear();
    ReleaseTargets();
    for (GLTexture*& t : m_textures)
        if (t) t->Release();
    ReleaseSpares(true);
    if (m_declaration) m_declaration->Release();
    if (m_stream) m_stream->Release();
    if (m_resolveTarget) m_resolveTarget->Release();
    if (m_presentResolveTarget) m_presentResolveTarget->Release();
    if (m_blitIntermediate) m_blitIntermediate->Release();
    if (m_standInDepth) m_standInDepth->Release();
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
    const GLenum error = glGetError();
    if (error != GL_NO_ERROR) std::fprintf(stderr, "GL device: setting up the context gave error 0x%x\n", error);
    return error == GL_NO_ERROR;
}

void GLDevice::MakeBackBuffer(uint32_t w, uint32_t h, bool depth, uint32_t depthFormat, uint32_t samples)
{
    if (samples < 2 || !(m_sampleCounts & samples) || (samples & (samples - 1))) samples = 0;
    if (w == 0 || h == 0) SDL_GL_GetDrawableSize(m_window, (int*)&w, (int*)&h);
    if (w == 0) w = 1;
    if (h == 0) h = 1;
    ReleaseTargets();
    m_backBufferMultisampled = samples >= 2;
    SetBackBuffer(new GLSurface(this, FMT_A8R8G8B8, w, h, samples, false, false,
                                BlueFirstTarget(FMT_A8R8G8B8, samples)),
                  depth ? new GLSurface(this, depthFormat, w, h, samples, false, true) : nullptr);
    m_viewport = {0, 0, w, h, 0.0f, 1.0f};
    m_viewportDirty = m_framebufferDirty = true;
}

HRESULT GLDevice::Reset(PresentParameters* pp)
{
    MakeCurrent();
    // A window whose display went away stays as it is.
    GameWindow_SetFullscreen(m_window, pp->Windowed == 0);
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
    // With the display gone nothing is shown, and the window's own
    // framebuffer, which asks the display for its size, is left alone.
    if (Display_Lost())
    {
        ReleaseSpares(false);
        return D3D_OK;
    }
    int w = 0, h = 0;
    SDL_GL_GetDrawableSize(m_window, &w, &h);
    GLSurface* shown = Resolve(m_backBuffer, &m_presentResolveTarget);
    HandOver(); // the frame
    glBindFramebuffer(GL_READ_FRAMEBUFFER, m_readFbo);
    shown->Attach(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    glDisable(GL_SCISSOR_TEST);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    // The one thing drawn into the default framebuffer: the back buffer
    // (resolved when multisampled), pixel for pixel where the sizes agree.
    // Row 0 of the back buffer is the top of the picture; the default
    // framebuffer's is the bottom.
    glBlitFramebuffer(0, 0, (GLint)m_backBuffer->m_width, (GLint)m_backBuffer->m_height, 0, h, w, 0,
                      GL_COLOR_BUFFER_BIT,
                      (uint32_t)w == m_backBuffer->m_width && (uint32_t)h == m_backBuffer->m_height ? GL_NEAREST
                                                                                                    : GL_LINEAR);
    if (m_windowAlpha)
    {
        // A default framebuffer with alpha is shown opaque, whatever alpha the picture has.
        glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_TRUE);
        glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    }
    HandOver(); // its copy into the window
    SDL_GL_SwapWindow(m_window);
    ++m_presents;
    ReleaseSpares(false);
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
    *out = new GLSurface(this, format, w, h, ms, lockable != 0, false, BlueFirstTarget(format, ms));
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
    HandOver(); // draws that read the texture before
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
        GLSurface* between = ResolveTarget(&m_resolveTarget, s);
        Blit(s, a, between, a, TEXF_POINT);
        Blit(between, a, d, b, filter);
    }
    else
        Blit(s, a, d, b, filter);
    return glGetError() == GL_NO_ERROR ? D3D_OK : D3DERR_INVALIDCALL;
}

void GLDevice::Blit(GLSurface* s, const Rect& a, GLSurface* d, const Rect& b, uint32_t filter)
{
    // A blit from a multisampled buffer keeps the rectangle and the storage,
    // one into such a buffer the size and the storage: anything else goes
    // through single-sampled copies.
    const bool sameSize = a.right - a.left == b.right - b.left && a.bottom - a.top == b.bottom - b.top;
    if (s->m_samples >= 2 &&
        (d->m_samples >= 2 || !sameSize || a.left != b.left || a.top != b.top || !SameStorage(s, d)))
        s = Resolve(s, &m_resolveTarget);
    if (d->m_samples >= 2 && (!sameSize || !SameStorage(s, d)))
    {
        GLSurface* between = ResolveTarget(&m_blitIntermediate, d);
        Blit(s, a, between, b, filter);
        Blit(between, b, d, b, filter);
        return;
    }
    HandOver(); // what was drawn before
    glBindFramebuffer(GL_READ_FRAMEBUFFER, m_readFbo);
    s->Attach(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, m_blitFbo);
    d->Attach(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0);
    glDrawBuffer(GL_COLOR_ATTACHMENT0);
    glDisable(GL_SCISSOR_TEST);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glBlitFramebuffer(a.left, a.top, a.right, a.bottom, b.left, b.top, b.right, b.bottom, GL_COLOR_BUFFER_BIT,
                      filter == TEXF_LINEAR && !sameSize ? GL_LINEAR : GL_NEAREST);
    HandOver(); // the copy
    m_framebufferDirty = m_statesDirty = true;
}

bool GLDevice::ReadBack(GLSurface* s, MemoryLevel* out)
{
    MakeCurrent();
    out->Allocate(FMT_A8R8G8B8, s->m_width, s->m_height);
    s = Resolve(s, &m_resolveTarget);
    HandOver(); // what was drawn into it
    glBindFramebuffer(GL_READ_FRAMEBUFFER, m_readFbo);
    s->Attach(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0);
    glReadBuffer(GL_COLOR_ATTACHMENT0);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, (GLsizei)s->m_width, (GLsizei)s->m_height, GL_BGRA, GL_UNSIGNED_BYTE,
                 out->bytes.data());
    HandOver(); // any copy the read made
    return glGetError() == GL_NO_ERROR;
}

HRESULT GLDevice::SetRenderTarget(uint32_t index, Surface* surface)
{
    if (index >= 4 || (index == 0 && !surface)) return D3DERR_INVALIDCALL;
    GLSurface* s = static_cast<GLSurface*>(surface);
    if (s && s->m_depth) return D3DERR_INVALIDCALL;
    SetTarget(index, s);
    if (index == 0)
    {
        m_viewport = {0, 0, s->m_width, s->m_height, 0.0f, 1.0f};
        m_viewportDirty = true;
    }
    m_framebufferDirty = true;
    return D3D_OK;
}

GLSurface* GLDevice::ResolveTarget(GLSurface** keep, const GLSurface* like)
{
    GLSurface*& r = *keep;
    if (!r || r->m_width != like->m_width || r->m_height != like->m_height || !SameStorage(r, like))
    {
        if (r) r->Release();
        r = new GLSurface(this, like->m_format, like->m_width, like->m_height, 0, false, false,
                          like->m_blueFirst);
    }
    return r;
}

GLSurface* GLDevice::Resolve(GLSurface* s, GLSurface** keep)
{
    if (s->m_samples < 2) return s;
    GLSurface* r = ResolveTarget(keep, s);
    const Rect all{0, 0, (int32_t)s->m_width, (int32_t)s->m_height};
    Blit(s, all, r, all, TEXF_POINT);
    return r;
}

void GLDevice::BindDrawFramebuffer()
{
    if (m_framebufferDirty) HandOver(); // what was drawn into the targets before
    glBindFramebuffer(GL_FRAMEBUFFER, m_drawFbo);
    if (m_framebufferDirty)
    {
        GLenum buffers[4];
        for (int i = 0; i < 4; ++i)
        {
            if (m_targets[i])
                m_targets[i]->Attach(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0 + (GLenum)i);
            else
                glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0 + (GLenum)i, GL_TEXTURE_2D, 0, 0);
            buffers[i] = m_targets[i] ? GL_COLOR_ATTACHMENT0 + (GLenum)i : GL_NONE;
            m_attachedTargets[i] = m_targets[i];
        }
        glDrawBuffers(4, buffers);
    }
    // A depth buffer larger than the target is fine on the platform; GL
    // wants it no smaller, and with as many samples per pixel.
    const GLSurface* target = m_targets[0];
    const auto fits = [target](const GLSurface* x)
    {
        const auto samples = [](const GLSurface* y) { return y->m_samples < 2 ? 0u : y->m_samples; };
        return x && x->m_width >= target->m_width && x->m_height >= target->m_height &&
               samples(x) == samples(target);
    };
    GLSurface* wanted = fits(m_depth) ? m_depth : nullptr;
    if (!wanted && target->m_blueFirst)
    {
        if (!fits(m_standInDepth))
        {
            // Grown to cover this target and every one before it, so that
            // targets of other shapes in turn do not make one each time.
            uint32_t w = target->m_width, h = target->m_height;
            if (m_standInDepth)
            {
                w = std::max(w, m_standInDepth->m_width);
                h = std::max(h, m_standInDepth->m_height);
                m_standInDepth->Release();
            }
            m_standInDepth = new GLSurface(this, FMT_D24S8, w, h, 0, false, true);
        }
        wanted = m_standInDepth;
    }
    if (m_framebufferDirty || wanted != m_attachedDepth)
    {
        if (!m_framebufferDirty) HandOver(); // what was drawn with the other depth buffer
        m_statesDirty = true;                // depth and stencil tests follow what is attached
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, 0);
        if (wanted)
            wanted->Attach(GL_FRAMEBUFFER, wanted->m_format == FMT_D16 ? GL_DEPTH_ATTACHMENT
                                                                       : GL_DEPTH_STENCIL_ATTACHMENT);
        m_attachedDepth = wanted;
    }
    m_framebufferDirty = false;
}

void GLDevice::ApplyViewport()
{
    glViewport((GLint)m_viewport.X, (GLint)m_viewport.Y, (GLsizei)m_viewport.Width, (GLsizei)m_viewport.Height);
    glDepthRange(m_viewport.MinZ, m_viewport.MaxZ);
    glScissor((GLint)m_viewport.X, (GLint)m_viewport.Y, (GLsizei)m_viewport.Width, (GLsizei)m_viewport.Height);
    m_viewportDirty = false;
}

namespace
{
void ClearColour(uint32_t argb)
{
    glClearColor((float)((argb >> 16) & 255) / 255.0f, (float)((argb >> 8) & 255) / 255.0f,
                 (float)(argb & 255) / 255.0f, (float)(argb >> 24) / 255.0f);
}
} // namespace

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
    BindDrawFramebuffer();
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
    HandOver(); // what was drawn before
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
    HandOver(); // the clear
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, point, GL_RENDERBUFFER, 0);
    glDrawBuffer(GL_COLOR_ATTACHMENT0);
    glReadBuffer(GL_COLOR_ATTACHMENT0);
    d->m_pendingClear = 0;
    m_statesDirty = true; // masks and scissor were changed
}

// The interface object.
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
        if (context == nullptr)
        {
            std::fprintf(stderr, "GL device: no context: %s\n", SDL_GetError());
            return D3DERR_NOTAVAILABLE;
        }
        GLDevice* device = new GLDevice(w, context, Device_GetTargetStorage() == TargetStorage::BlueFirst);
        if (pp->Windowed == 0) GameWindow_SetFullscreen(w, true);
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
} // namespace host::gl

namespace host
{
Direct3D* GLDirect3DCreate()
{
    return new gl::GLDirect3D();
}
} // namespace host
