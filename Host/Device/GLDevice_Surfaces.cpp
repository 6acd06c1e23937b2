// The OpenGL backend's surfaces (texture levels and render buffers),
// textures and vertex buffers.
#include "Host/Device/GLDevice.h"

namespace host::gl
{
// Gives the internal format, transfer format and type that glTexImage2D needs for a Direct3D
// format. The last two must describe the bytes as the memory levels hold them, since uploads pass
// those bytes to GL unchanged. A format without a case of its own is taken for 32-bit blue-first
// texels.
GLFormat FormatFor(uint32_t f, bool blueFirst)
{
    // Unsized, with blue-first texels arriving: GL keeps them in that order.
    if (blueFirst && BlueFirstStorable(f)) return {GL_RGBA, GL_BGRA, GL_UNSIGNED_BYTE};
    switch (f)
    {
        // With the reversed type the first component, blue, sits in the lowest four bits and alpha
        // in the highest, as in a 16-bit ARGB word: 0xF00A is opaque with blue 10.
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
        // D32 shares the 24-bit depth and 8-bit stencil storage of D24S8, so D16 is the one depth
        // format without stencil. TakeSpare counts on this when it picks the attachment point and
        // the bits to clear.
        case FMT_D32:
        case FMT_D24S8:
            return {GL_DEPTH24_STENCIL8, GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8};
        default: // A8R8G8B8, X8R8G8B8 and the block formats, decoded
            // Sized, so that every driver stores the texels as red, green,
            // blue, alpha whatever order they arrive in. Textures stored in
            // the arriving blue-first order (what an unsized format gets)
            // send some software rasterisers down fast paths that mix up the
            // channels of a modulated texture; uploads and read-backs convert
            // instead. Render targets may be stored blue-first (see
            // GLDevice::BlueFirstTarget).
            return {GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE};
    }
}

// Must agree with the depth cases of FormatFor: a depth format missing here would have its memory
// level uploaded by the GLTexture constructor as if it were colour.
bool IsDepthFormat(uint32_t f)
{
    return f == FMT_D16 || f == FMT_D32 || f == FMT_D24S8;
}

void UploadLevel(uint32_t level, MemoryLevel& l)
{
    UploadLevelRect(level, l, Rect{0, 0, (int32_t)l.width, (int32_t)l.height});
}

// Writes to the texture bound at the time, so callers bind it first, and its storage must exist
// already. The rectangle must lie inside the level.
void UploadLevelRect(uint32_t level, MemoryLevel& l, const Rect& r)
{
    // GL assumes rows padded to four bytes by default, which would skew a level of 16-bit texels
    // with an odd width.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    // Compressed levels are decoded to 32-bit texels and sent up whole, whatever the rectangle,
    // because the GL storage is uncompressed. This path needs the row length to be 0, which is why
    // the other uploads here put it back.
    if (Format_IsBlock(l.format))
    {
        std::vector<uint8_t> bgra((size_t)l.width * l.height * 4);
        Format_DecodeBlocks(l.format, l.bytes.data(), l.width, l.height, bgra.data());
        glTexSubImage2D(GL_TEXTURE_2D, (GLint)level, 0, 0, (GLsizei)l.width, (GLsizei)l.height, GL_BGRA,
                        GL_UNSIGNED_BYTE, bgra.data());
        return;
    }
    // Blue-first storage needs no mention here: it changes the internal format, which
    // glTexSubImage2D does not take, and the transfer layout stays the same.
    GLFormat f = FormatFor(l.format);
    int bpp = Format_BytesPerPixel(l.format);
    // Row length counts texels, not bytes: a pitch of 1024 with 4-byte texels gives 256. It lets
    // GL step over full level rows while it reads a narrower rectangle.
    glPixelStorei(GL_UNPACK_ROW_LENGTH, bpp ? (GLint)(l.pitch / (uint32_t)bpp) : 0);
    glTexSubImage2D(GL_TEXTURE_2D, (GLint)level, r.left, r.top, r.right - r.left, r.bottom - r.top, f.format,
                    f.type, l.At((uint32_t)r.left, (uint32_t)r.top));
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
}

// A surface for one texture level. With an owner it stores no GL name of its own and holds a
// reference, so the owner outlives it; without one it takes over the given texture, which the
// destructor then disposes of.
GLSurface::GLSurface(GLDevice* device, GLTexture* owner, GLuint tex, uint32_t lvl, uint32_t format,
                     uint32_t w, uint32_t h, uint32_t usage, uint32_t pool)
    : kind(TextureLevel), texture(owner ? 0 : tex), level(lvl), m_format(format), m_width(w), m_height(h),
      m_usage(usage), m_pool(pool), m_device(device), m_owner(owner)
{
    m_lockable = pool != POOL_DEFAULT;
    m_blueFirst = owner && owner->m_blueFirst;
    if (owner) owner->AddRef();
}

// A render target or depth buffer with storage of its own. Single-sampled colour becomes a
// texture, while depth and multisampled colour become renderbuffers. Blue-first order is limited
// to the texture case.
GLSurface::GLSurface(GLDevice* device, uint32_t format, uint32_t w, uint32_t h, uint32_t samples,
                     bool lockable, bool depth, bool blueFirst)
    : kind(Renderbuffer), m_format(format), m_width(w), m_height(h),
      m_usage(depth ? USAGE_DEPTHSTENCIL : USAGE_RENDERTARGET), m_pool(POOL_DEFAULT), m_samples(samples),
      m_lockable(lockable), m_depth(depth),
      m_blueFirst(blueFirst && !depth && samples < 2 && BlueFirstStorable(format)), m_device(device)
{
    device->MakeCurrent();
    GLFormat f = FormatFor(format, m_blueFirst);
    // Set before the spare lookup, because SpareKeyOf derives the key's kind from it: a key made
    // too early would look for a renderbuffer instead of a texture.
    if (!depth && samples < 2) kind = TextureLevel;
    GLDevice::SpareKey key;
    MemoryLevel none;
    if (GLDevice::SpareKeyOf(*this, &key) &&
        device->TakeSpare(key, kind == TextureLevel ? &texture : &renderbuffer, &none))
        return;
    if (!depth && samples < 2)
    {
        // A plain colour target is a texture, so blits and read-back treat both kinds alike.
        kind = TextureLevel;
        glGenTextures(1, &texture);
        device->BindTextureForUpload(texture);
        // With the default maximum level, GL would treat a texture that has just level 0 as
        // incomplete under mipmap filtering.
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

// The device's context must be current already. The serial starts at 1 and differs for each
// buffer, whereas GL may give a deleted buffer's name to a new one.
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

// Maps part of the buffer. Size 0 means the rest from the offset: with length 1000 and offset 200
// that is 800 bytes, and with offset 1000 nothing is left, so the call is refused.
HRESULT GLVertexBuffer::Lock(uint32_t offset, uint32_t size, void** out, uint32_t flags)
{
    *out = nullptr;
    if (size == 0) size = offset < m_length ? m_length - offset : 0;
    // The offset is tested first, so that the unsigned subtraction cannot wrap.
    if (offset > m_length || size > m_length - offset || size == 0) return D3DERR_INVALIDCALL;
    m_device->MakeCurrent();
    // A second lock replaces the first.
    Unmap();
    glBindBuffer(GL_ARRAY_BUFFER, m_buffer);
    // The first matching flag wins: read-only, then discard, then no-overwrite. Discard lets the
    // driver supply fresh storage; no-overwrite skips synchronisation, so the caller must keep
    // away from bytes that pending draws still read.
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

// Does nothing when no mapping is open, so Lock and the destructor can call it without asking. The
// mapping must end before GL draws from the buffer.
void GLVertexBuffer::Unmap()
{
    if (!m_mapped) return;
    m_device->MakeCurrent();
    glBindBuffer(GL_ARRAY_BUFFER, m_buffer);
    glUnmapBuffer(GL_ARRAY_BUFFER);
    m_mapped = false;
}

// Ends in one of three ways: a level surface drops its reference to the texture, storage with a
// spare key passes to the device's spares, and other storage is deleted.
GLSurface::~GLSurface()
{
    m_device->ForgetSurface(this);
    GLDevice::SpareKey key;
    if (m_owner)
        m_owner->Release();
    else if ((texture || renderbuffer) && GLDevice::SpareKeyOf(*this, &key))
    {
        m_device->MakeCurrent();
        m_device->KeepSpare(key, texture ? texture : renderbuffer, MemoryLevel{});
    }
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

// Asks the owner each time instead of keeping a copy. The result is 0 for a renderbuffer surface
// and for a level of a system-memory texture.
GLuint GLSurface::Name() const
{
    return m_owner ? m_owner->m_texture : texture;
}

// A level surface passes the lock to its texture. A surface on its own must be a lockable colour
// target, and the pointer given out leads into m_readBack, a copy that the next lock refreshes.
HRESULT GLSurface::LockRect(LockedRect* out, const Rect* rect, uint32_t flags)
{
    if (m_owner) return m_owner->LockRect(level, out, rect, flags);
    if (!m_lockable || m_depth) return D3DERR_INVALIDCALL;
    if (!m_device->ReadBack(this, &m_readBack)) return D3DERR_INVALIDCALL;
    Rect c;
    if (!ClipRect(rect, m_width, m_height, &c)) return D3DERR_INVALIDCALL;
    out->Pitch = (int32_t)m_readBack.pitch;
    out->pBits = m_readBack.At((uint32_t)c.left, (uint32_t)c.top);
    return D3D_OK;
}

// Sends up just the rectangle gathered in m_dirty, then empties it, so a second unlock uploads
// nothing. A system-memory texture has no GL name and merely has the rectangle emptied.
HRESULT GLTexture::UnlockRect(uint32_t level)
{
    if (level >= m_levels.size()) return D3DERR_INVALIDCALL;
    if (m_dirty[level].right <= m_dirty[level].left) return D3D_OK;
    if (m_texture)
    {
        m_device->MakeCurrent();
        m_device->HandOver(); // draws that read the texture before
        m_device->BindTextureForUpload(m_texture);
        UploadLevelRect(level, m_levels[level], m_dirty[level]);
    }
    m_dirty[level] = Rect{0, 0, 0, 0};
    return D3D_OK;
}

HRESULT GLSurface::UnlockRect()
{
    if (m_owner) return m_owner->UnlockRect(level);
    return D3D_OK;
}

// Tries a spare first, then sets up the memory levels, and creates the GL texture last because its
// uploads read those levels.
GLTexture::GLTexture(GLDevice* device, uint32_t w, uint32_t h, uint32_t levels, uint32_t usage,
                     uint32_t format, uint32_t pool, const void* image, uint32_t imageWidth,
                     uint32_t imageHeight, uint32_t pitch)
    : m_format(format), m_usage(usage), m_pool(pool), m_device(device)
{
    if (levels == 0)
    {
        levels = 1;
        // Zero levels asks for the full chain, counted by halving the longer side: 256x64 gives 9
        // levels, from 256x64 down to 1x1.
        for (uint32_t s = w > h ? w : h; s > 1; s >>= 1)
            ++levels;
    }
    m_levels.resize(levels);
    m_dirty.assign(levels, Rect{0, 0, 0, 0});
    bool keepMemory = pool != POOL_DEFAULT || (usage & USAGE_DYNAMIC);
    // A render target's texture is stored as single-sampled targets are, so
    // that the copy of the target into it is a copy of memory.
    m_blueFirst = (usage & USAGE_RENDERTARGET) && device->BlueFirstTarget(format, 0);
    if (levels == 1 && image == nullptr)
    {
        // The size must be recorded before the lookup, as SpareKeyOf reads it from the level. On
        // success TakeSpare has filled in both the GL name and the level.
        m_levels[0].Size(format, w, h);
        GLDevice::SpareKey key;
        if (GLDevice::SpareKeyOf(*this, &key) && device->TakeSpare(key, &m_texture, &m_levels[0])) return;
    }
    for (uint32_t i = 0; i < levels; ++i)
    {
        // Sides are halved per level but stay at least 1: level 7 of a 256x64 texture is 2x1.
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
    GLFormat f = FormatFor(format, m_blueFirst);
    glGenTextures(1, &m_texture);
    device->BindTextureForUpload(m_texture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, (GLint)levels - 1);
    // A level whose memory is kept is made from it; an image with no memory
    // kept goes up from the caller's rows, whatever of the level it leaves
    // uncovered as zeros.
    const bool imageOnly = image != nullptr && !keepMemory;
    // The part of the image that fits. A 100x50 image in a 128x64 texture is not a full cover, so
    // zeros go up first and then 100x50 texels over them.
    const uint32_t cw = imageWidth < w ? imageWidth : w, ch = imageHeight < h ? imageHeight : h;
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    for (uint32_t i = 0; i < levels; ++i)
    {
        const void* data = nullptr;
        // Depth levels get storage without data, and block levels are filled after the loop,
        // because their bytes must be decoded first.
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

// The key is worked out before the level is moved, because it depends on the level's size and
// bytes. The spare then keeps the memory along with the GL name.
GLTexture::~GLTexture()
{
    if (!m_texture) return;
    m_device->MakeCurrent();
    GLDevice::SpareKey key;
    if (GLDevice::SpareKeyOf(*this, &key))
        m_device->KeepSpare(key, m_texture, std::move(m_levels[0]));
    else
        glDeleteTextures(1, &m_texture);
}

} // namespace host::gl
