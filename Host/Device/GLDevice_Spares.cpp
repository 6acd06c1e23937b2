// The OpenGL backend's spare storage: released textures and render buffers
// kept for the next ones of their kind (see GLDevice::SpareKey).
#include "Host/Device/GLDevice.h"

namespace host::gl
{
namespace
{
size_t StorageBytes(const GLDevice::SpareKey& k)
{
    const int bpp = k.format == FMT_D16                  ? 2
                    : Format_BytesPerPixel(k.format) > 0 ? Format_BytesPerPixel(k.format)
                                                         : 4;
    return (size_t)k.width * k.height * (size_t)bpp * (k.samples < 2 ? 1 : k.samples);
}
} // namespace

bool GLDevice::SpareKeyOf(const GLTexture& t, SpareKey* key)
{
    if (t.m_levels.size() != 1) return false;
    const MemoryLevel& l = t.m_levels[0];
    const bool memory = !l.bytes.empty() || t.m_pool == POOL_MANAGED;
    // Plain managed textures (a glyph page), and render targets' textures:
    // 32-bit texels a GL framebuffer can clear.
    if (Format_BytesPerPixel(t.m_format) != 4 || IsDepthFormat(t.m_format) || Format_IsBlock(t.m_format))
        return false;
    if (memory ? !(t.m_usage == 0 && t.m_pool == POOL_MANAGED)
               : !((t.m_usage == USAGE_RENDERTARGET || t.m_usage == 0) && t.m_pool == POOL_DEFAULT))
        return false;
    *key = SpareKey{memory ? 0u : 1u, l.width, l.height, t.m_format, 0, t.m_blueFirst};
    return StorageBytes(*key) >= kSpareMinBytes && StorageBytes(*key) <= kSpareBytes / 4;
}

bool GLDevice::SpareKeyOf(const GLSurface& s, SpareKey* key)
{
    if (s.m_owner != nullptr || s.m_lockable) return false;
    if (!s.m_depth && Format_BytesPerPixel(s.m_format) != 4) return false;
    *key = SpareKey{s.kind == GLSurface::TextureLevel ? 1u : 2u, s.m_width,    s.m_height, s.m_format,
                    s.m_samples < 2 ? 0u : s.m_samples,          s.m_blueFirst};
    return StorageBytes(*key) >= kSpareMinBytes && StorageBytes(*key) <= kSpareBytes / 4;
}

bool GLDevice::TakeSpare(const SpareKey& key, GLuint* name, MemoryLevel* level)
{
    size_t i = m_spares.size();
    while (i-- > 0) // the most recent first
        if (m_spares[i].key == key) break;
    if (i == (size_t)-1) return false;
    Spare& s = m_spares[i];
    *name = s.name;
    s.name = 0;
    if (key.kind == 0) *level = std::move(s.level);
    DropSpare(i);
    MakeCurrent();
    HandOver(); // draws that used it before
    if (key.kind == 0)
    {
        // The memory level cleared in place (its capacity is its size) and
        // sent up as a new texture's is.
        level->Allocate(key.format, key.width, key.height);
        BindTextureForUpload(*name);
        UploadLevel(0, *level);
        return true;
    }
    // Storage without a memory level starts cleared, as the driver gives a
    // new one: colour, depth and stencil all zero.
    const bool depth = IsDepthFormat(key.format);
    const GLenum point = !depth                  ? GL_COLOR_ATTACHMENT0
                         : key.format == FMT_D16 ? GL_DEPTH_ATTACHMENT
                                                 : GL_DEPTH_STENCIL_ATTACHMENT;
    glBindFramebuffer(GL_FRAMEBUFFER, m_blitFbo);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
    if (key.kind == 1)
        glFramebufferTexture2D(GL_FRAMEBUFFER, point, GL_TEXTURE_2D, *name, 0);
    else
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, point, GL_RENDERBUFFER, *name);
    glDrawBuffer(depth ? GL_NONE : GL_COLOR_ATTACHMENT0);
    glReadBuffer(GL_NONE);
    glDisable(GL_SCISSOR_TEST);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glDepthMask(GL_TRUE);
    glStencilMask(0xFF);
    glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    glClearDepth(0.0);
    glClearStencil(0);
    glClear(depth ? GL_DEPTH_BUFFER_BIT | (key.format == FMT_D16 ? 0 : GL_STENCIL_BUFFER_BIT)
                  : GL_COLOR_BUFFER_BIT);
    HandOver(); // the clear
    if (key.kind == 1)
        glFramebufferTexture2D(GL_FRAMEBUFFER, point, GL_TEXTURE_2D, 0, 0);
    else
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, point, GL_RENDERBUFFER, 0);
    glDrawBuffer(GL_COLOR_ATTACHMENT0);
    glReadBuffer(GL_COLOR_ATTACHMENT0);
    m_statesDirty = true; // masks, scissor and clear values were changed
    return true;
}

void GLDevice::KeepSpare(const SpareKey& key, GLuint name, MemoryLevel&& level)
{
    const size_t bytes = StorageBytes(key) + level.bytes.capacity();
    while (!m_spares.empty() && m_spareBytes + bytes > kSpareBytes)
        DropSpare(0);
    m_spares.push_back(Spare{key, name, std::move(level), bytes, m_presents});
    m_spareBytes += bytes;
}

void GLDevice::DropSpare(size_t i)
{
    Spare& s = m_spares[i];
    if (s.name != 0)
    {
        MakeCurrent();
        if (s.key.kind == 2)
            glDeleteRenderbuffers(1, &s.name);
        else
            glDeleteTextures(1, &s.name);
    }
    m_spareBytes -= s.bytes;
    m_spares.erase(m_spares.begin() + (std::ptrdiff_t)i);
}

void GLDevice::ReleaseSpares(bool everything)
{
    // Oldest first: one left unused that long means the game stopped making its kind.
    while (!m_spares.empty() && (everything || m_presents - m_spares.front().released > kSpareFrames))
        DropSpare(0);
}
} // namespace host::gl
