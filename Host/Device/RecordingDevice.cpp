/*
 * Implements the Direct3D interfaces in ordinary memory, with no GPU, so that tests can read back
 * what was called and what was drawn. RecDirect3D makes a RecDevice, which makes the surfaces,
 * textures, buffers and shaders. Logged calls go through one shared Recorder, which writes a line
 * and answers whether this call has been picked to fail; the method then turns that into an error
 * code. Colour clears and stretches change the stored texels, while draws just copy vertex bytes
 * into a shared buffer. A failure has to be set up before the call it is meant for, and objects
 * passed to a device must come from this same backend, because they are cast without a check.
 */
#include "Host/Device/RecordingDevice.h"
#include "Host/Device/Device_Internal.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace host
{
// ---- the log ----

namespace
{
// Null until the environment names a file. It is independent of the lines kept in memory.
FILE* g_logFile = nullptr;
// Shared by the recording devices and replaced by their draws; it has no tie to the device that
// drew last.
std::vector<uint8_t> g_lastDraw;
} // namespace

// Arms one failure: the nth call of that name, counted from now, fails and later ones succeed
// again. Values below 1 mean the next call. The name must be exactly the one the method logs, such
// as "Texture::LockRect".
void Recorder::FailCall(const std::string& name, int nth)
{
    m_failures.push_back({name, nth < 1 ? 1 : nth});
}

// Forgets the lines and also the failures still waiting, so a test must arm its failures after
// this. The log file and the last draw's bytes are left as they are.
void Recorder::Clear()
{
    calls.clear();
    m_failures.clear();
}

// Counts by name without arguments. The name must be followed by a space or the line's end, so
// "SetTexture" counts "SetTexture 0 null" but not "SetTextureStageState 0 1 4". Failed calls count
// too, since their suffix begins with a space.
int Recorder::Count(const std::string& name) const
{
    int n = 0;
    for (const std::string& c : calls)
        if (c.compare(0, name.size(), name) == 0 && (c.size() == name.size() || c[name.size()] == ' ')) ++n;
    return n;
}

// Counts the call against the armed failures and writes its line. Returns true when the call must
// fail; the caller chooses the error code.
bool Recorder::Log(const std::string& name, const std::string& args)
{
    bool fail = false;
    // Entries of the same name count down together: armed with 1 and 3, the first and third calls
    // fail. The index stays put after an erase, because the next entry has moved into that place.
    for (size_t i = 0; i < m_failures.size();)
        if (m_failures[i].name == name && --m_failures[i].remaining == 0)
        {
            fail = true;
            m_failures.erase(m_failures.begin() + (long)i);
        }
        else
            ++i;
    std::string line = args.empty() ? name : name + " " + args;
    if (fail) line += " -> failed";
    if (g_logFile)
    {
        std::fprintf(g_logFile, "%s\n", line.c_str());
        // Flushed line by line, so the file is complete up to the last call even if the process
        // dies in the next one.
        std::fflush(g_logFile);
    }
    // Comes last because it moves the line away. With keepLines off the failures and the file
    // still work, and memory does not grow.
    if (keepLines) calls.push_back(std::move(line));
    return fail;
}

// The one recorder behind the REC macros, made on first use, so it is ready even for a caller that
// runs during static initialisation.
Recorder& Recording_Log()
{
    static Recorder r;
    return r;
}

// Reads the log file's path and a comma-separated list of failures. "CreateTexture:2,Present"
// makes the second CreateTexture and the first Present fail.
void Recording_ConfigureFromEnvironment()
{
    const char* log = std::getenv("ZK_DEVICE_LOG");
    // Opened for appending, so earlier runs stay in the file, and just once, so a second call of
    // this function does not leak the handle.
    if (log && *log && g_logFile == nullptr) g_logFile = std::fopen(log, "ae");
    const char* fail = std::getenv("ZK_DEVICE_FAIL");
    if (fail == nullptr) return;
    std::string spec = fail;
    size_t start = 0;
    while (start < spec.size())
    {
        size_t end = spec.find(',', start);
        if (end == std::string::npos) end = spec.size();
        std::string item = spec.substr(start, end - start);
        size_t colon = item.find(':');
        // No colon means the first call. Text that is not a number gives 0, which FailCall raises
        // to 1.
        int nth = colon == std::string::npos ? 1 : std::atoi(item.c_str() + colon + 1);
        // Empty items, as from a trailing comma, are skipped. With no colon the substring length
        // is npos, which takes the whole item.
        if (!item.empty()) Recording_Log().FailCall(item.substr(0, colon), nth);
        start = end + 1;
    }
}

// Returns a reference to the shared buffer, so a caller that wants to compare two draws must copy
// the first result before the second draw.
const std::vector<uint8_t>& Recording_LastDrawBytes()
{
    return g_lastDraw;
}

namespace
{
// Declared apart from its body to carry the format attribute, which lets the compiler check the
// REC arguments against their format strings.
std::string Fmt(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Fmt(const char* format, ...)
{
    char buf[512];
    va_list ap;
    va_start(ap, format);
    // Cuts the text off at 511 characters rather than overrun, so a very long argument list is
    // logged in part.
    std::vsnprintf(buf, sizeof buf, format, ap);
    va_end(ap);
    return buf;
}
// Logs a call; true when it must fail.
#define REC(name, ...) Recording_Log().Log(name, Fmt(__VA_ARGS__))
// For calls without arguments. The line is then the bare name, with no trailing space.
#define REC0(name) Recording_Log().Log(name, std::string())

std::string RectText(const Rect* r)
{
    return r ? Fmt("(%d,%d,%d,%d)", r->left, r->top, r->right, r->bottom) : std::string("null");
}

class RecTexture;

// A surface that either holds its own memory or looks into one level of a texture. m_level points
// at whichever applies, so the other methods need not tell the two apart.
class RecSurface : public Surface
{
  public:
    // The sample count is kept for GetDesc alone; the memory holds one texel per pixel whatever
    // the count.
    RecSurface(uint32_t format, uint32_t w, uint32_t h, uint32_t usage, uint32_t pool, uint32_t ms,
               bool lockable)
        : m_usage(usage), m_pool(pool), m_multiSample(ms), m_lockable(lockable)
    {
        m_own.Allocate(format, w, h);
        m_level = &m_own;
    }
    RecSurface(RecTexture* owner, MemoryLevel* level, uint32_t usage, uint32_t pool);
    ~RecSurface() override;
    HRESULT GetDesc(SurfaceDesc* d) override
    {
        *d = {m_level->format, m_usage, m_pool, m_multiSample, m_level->width, m_level->height};
        return D3D_OK;
    }
    // Logs first and checks afterwards, so a refused lock appears in the log as well. The pointer
    // leads straight into the level: writes take effect at once and UnlockRect has nothing to
    // copy.
    HRESULT LockRect(LockedRect* out, const Rect* rect, uint32_t flags) override
    {
        if (REC("Surface::LockRect", "%s 0x%x", RectText(rect).c_str(), flags) || !m_lockable)
            return D3DERR_INVALIDCALL;
        Rect c;
        if (!ClipRect(rect, m_level->width, m_level->height, &c)) return D3DERR_INVALIDCALL;
        out->Pitch = (int32_t)m_level->pitch;
        out->pBits = m_level->At((uint32_t)c.left, (uint32_t)c.top);
        return D3D_OK;
    }
    HRESULT UnlockRect() override { return REC0("Surface::UnlockRect") ? D3DERR_INVALIDCALL : D3D_OK; }
    // Gives the device direct access to the texels for StretchRect and Clear, past the lockable
    // test and the log.
    MemoryLevel* Level() { return m_level; }

  private:
    MemoryLevel m_own;
    // Points at m_own or into the owner's level list, so it is valid for the surface's lifetime in
    // both cases.
    MemoryLevel* m_level;
    // Null for a surface with its own memory. Otherwise it holds a reference that the destructor
    // gives back.
    RecTexture* m_owner = nullptr;
    uint32_t m_usage, m_pool, m_multiSample;
    bool m_lockable;
};

// Keeps a memory level for each mip level in whichever pool it is created, so even default-pool
// textures have texels that copies can read and write.
class RecTexture : public Texture
{
  public:
    // With an image, level 0 starts as it (see CreateTextureWithImage).
    RecTexture(uint32_t w, uint32_t h, uint32_t levels, uint32_t usage, uint32_t format, uint32_t pool,
               const void* image = nullptr, uint32_t imageWidth = 0, uint32_t imageHeight = 0,
               uint32_t pitch = 0)
        : m_usage(usage), m_pool(pool)
    {
        // Zero levels asks for the full chain down to 1x1: for 8x2 the longer side halves three
        // times, which gives 4 levels of 8x2, 4x1, 2x1 and 1x1.
        if (levels == 0)
        {
            levels = 1;
            for (uint32_t s = w > h ? w : h; s > 1; s >>= 1)
                ++levels;
        }
        // The list gets its final length here. Level surfaces hold pointers to its elements, so
        // resizing it later would leave them dangling.
        m_levels.resize(levels);
        for (uint32_t i = 0; i < levels; ++i)
            if (i == 0 && image != nullptr)
                m_levels[i].AllocateWithImage(format, w, h, image, imageWidth, imageHeight, pitch);
            else
                m_levels[i].Allocate(format, (w >> i) ? (w >> i) : 1, (h >> i) ? (h >> i) : 1);
    }
    uint32_t GetLevelCount() override { return (uint32_t)m_levels.size(); }
    HRESULT GetLevelDesc(uint32_t level, SurfaceDesc* d) override
    {
        if (level >= m_levels.size()) return D3DERR_INVALIDCALL;
        const MemoryLevel& l = m_levels[level];
        *d = {l.format, m_usage, m_pool, 0, l.width, l.height};
        return D3D_OK;
    }
    // Makes a new surface on each call. Two surfaces of the same level are different objects over
    // the same texels, so comparing their pointers says nothing about the level.
    HRESULT GetSurfaceLevel(uint32_t level, Surface** out) override
    {
        if (REC("Texture::GetSurfaceLevel", "%u", level) || level >= m_levels.size())
            return D3DERR_INVALIDCALL;
        *out = new RecSurface(this, &m_levels[level], m_usage, m_pool);
        return D3D_OK;
    }
    HRESULT LockRect(uint32_t level, LockedRect* out, const Rect* rect, uint32_t flags) override
    {
        // Default-pool textures refuse locks whatever their usage flags. As the log call stands
        // first in the condition, the refusal is still recorded.
        if (REC("Texture::LockRect", "%u %s 0x%x", level, RectText(rect).c_str(), flags) ||
            level >= m_levels.size() || m_pool == POOL_DEFAULT)
            return D3DERR_INVALIDCALL;
        MemoryLevel& l = m_levels[level];
        Rect c;
        if (!ClipRect(rect, l.width, l.height, &c)) return D3DERR_INVALIDCALL;
        out->Pitch = (int32_t)l.pitch;
        out->pBits = l.At((uint32_t)c.left, (uint32_t)c.top);
        return D3D_OK;
    }
    // Logs and nothing more, since LockRect handed out the level's own memory. The level number is
    // not checked.
    HRESULT UnlockRect(uint32_t level) override
    {
        return REC("Texture::UnlockRect", "%u", level) ? D3DERR_INVALIDCALL : D3D_OK;
    }
    HRESULT AddDirtyRect(const Rect* rect) override
    {
        return REC("Texture::AddDirtyRect", "%s", RectText(rect).c_str()) ? D3DERR_INVALIDCALL : D3D_OK;
    }
    std::vector<MemoryLevel>& Levels() { return m_levels; }

  private:
    std::vector<MemoryLevel> m_levels;
    uint32_t m_usage, m_pool;
};

// Lives below RecTexture because it needs the full type to call AddRef. A level surface is
// lockable unless its texture is in the default pool, and it reports no multisampling.
RecSurface::RecSurface(RecTexture* owner, MemoryLevel* level, uint32_t usage, uint32_t pool)
    : m_level(level), m_owner(owner), m_usage(usage), m_pool(pool), m_multiSample(0),
      m_lockable(pool != POOL_DEFAULT)
{
    // Without this reference, releasing the texture first would free the level that m_level points
    // at.
    owner->AddRef();
}

RecSurface::~RecSurface()
{
    if (m_owner) m_owner->Release();
}

// A vertex buffer as a plain byte array, zero-filled at creation. Locks hand out pointers into it,
// and draws read it later through Bytes.
class RecVertexBuffer : public VertexBuffer
{
  public:
    explicit RecVertexBuffer(uint32_t length) : m_bytes(length) {}
    HRESULT Lock(uint32_t offset, uint32_t size, void** out, uint32_t flags) override
    {
        // The offset is tested before the subtraction, which would otherwise wrap. Size 0 passes
        // as it stands, even at the very end of the buffer, and the pointer is the same whatever
        // the size.
        if (REC("VertexBuffer::Lock", "%u %u 0x%x", offset, size, flags) || offset > m_bytes.size() ||
            size > m_bytes.size() - offset)
            return D3DERR_INVALIDCALL;
        *out = m_bytes.data() + offset;
        return D3D_OK;
    }
    HRESULT Unlock() override { return REC0("VertexBuffer::Unlock") ? D3DERR_INVALIDCALL : D3D_OK; }
    std::vector<uint8_t>& Bytes() { return m_bytes; }

  private:
    std::vector<uint8_t> m_bytes;
};

// Holds a copy of the elements without their end marker, so the caller's array may go away after
// creation.
class RecDeclaration : public VertexDeclaration
{
  public:
    explicit RecDeclaration(std::vector<VertexElement> e) : m_elements(std::move(e)) {}
    const std::vector<VertexElement>& Elements() const override { return m_elements; }

  private:
    std::vector<VertexElement> m_elements;
};

// Copies texels with nearest sampling when the sizes differ; no filter is applied. Both rectangles
// must be non-empty and inside their levels, which StretchRect checks before it calls this.
void CopyLevel(MemoryLevel& dst, const Rect& d, MemoryLevel& src, const Rect& s)
{
    int bpp = Format_BytesPerPixel(src.format);
    // Formats without a fixed texel size, or of different sizes, are left uncopied, and
    // StretchRect still reports success. Equal sizes are copied bit for bit, with no conversion
    // between formats.
    if (bpp == 0 || bpp != Format_BytesPerPixel(dst.format)) return;
    int dw = d.right - d.left, dh = d.bottom - d.top, sw = s.right - s.left, sh = s.bottom - s.top;
    for (int y = 0; y < dh; ++y)
    {
        uint8_t* to = dst.At((uint32_t)d.left, (uint32_t)(d.top + y));
        // Integer division picks the source row: from 4 rows to 2 it reads rows 0 and 2, and from
        // 2 to 4 it reads 0, 0, 1 and 1. The columns below work the same way.
        const uint8_t* from = src.At((uint32_t)s.left, (uint32_t)(s.top + y * sh / dh));
        // A row of the same width between two levels is one copy; a level
        // copied onto itself goes texel by texel, in the order it always has.
        if (sw == dw && &dst != &src)
            std::memcpy(to, from, (size_t)dw * (size_t)bpp);
        else
            for (int x = 0; x < dw; ++x)
                std::memcpy(to + (size_t)x * (size_t)bpp, from + (size_t)(x * sw / dw) * (size_t)bpp,
                            (size_t)bpp);
    }
}

// A game shader stage: its code is kept (the tests read it back).
class RecVertexShader : public VertexShader
{
  public:
    explicit RecVertexShader(const ShaderCode& c) : code(c) {}
    ShaderCode code;
};
class RecPixelShader : public PixelShader
{
  public:
    explicit RecPixelShader(const ShaderCode& c) : code(c) {}
    ShaderCode code;
};

// Here count is in registers of four floats. The text stops after 16 values, that is four
// registers, which keeps it well inside the buffer Fmt uses.
std::string ConstantText(const float* d, uint32_t count)
{
    std::string t;
    char b[32];
    for (uint32_t k = 0; k < count * 4 && k < 16; ++k)
    {
        std::snprintf(b, sizeof b, " %g", (double)d[k]);
        t += b;
    }
    return t;
}
// Unlike the float version, count is a number of values. Integer registers therefore pass count
// times 4, while boolean ones pass count as it is.
std::string ConstantText(const int32_t* d, uint32_t count)
{
    std::string t;
    char b[32];
    for (uint32_t k = 0; k < count && k < 16; ++k)
    {
        std::snprintf(b, sizeof b, " %d", d[k]);
        t += b;
    }
    return t;
}

// The device itself. It remembers what later calls need, namely the targets, viewport, stream,
// shaders and constants; the other state setters leave nothing behind but their log line. Target
// bookkeeping comes from DeviceTargets.
class RecDevice : public Device, protected DeviceTargets<Surface>
{
  public:
    explicit RecDevice(const PresentParameters& pp) { MakeBackBuffer(pp); }
    // Gives back the references taken by the setters below. The log line is written for its own
    // sake: a destructor has no way to report a failure, so the answer is dropped.
    ~RecDevice() override
    {
        REC0("Device::Release");
        ReleaseTargets();
        if (m_stream) m_stream->Release();
        if (m_vs) m_vs->Release();
        if (m_ps) m_ps->Release();
    }
    // Arming a failure here imitates a device that is ready to be reset, just as a failure of
    // Present imitates a lost one. The device does not link the two: after a failed Present this
    // still reports success unless it is armed as well.
    HRESULT TestCooperativeLevel() override
    {
        return REC0("TestCooperativeLevel") ? D3DERR_DEVICENOTRESET : D3D_OK;
    }
    // Replaces the back buffer and depth buffer and resets the viewport. Stream, shaders and
    // constants stay set. A failed reset returns before it touches anything, so the former targets
    // remain usable.
    HRESULT Reset(PresentParameters* pp) override
    {
        if (REC("Reset", "%ux%u ms=%u swap=%u windowed=%d interval=0x%x", pp->BackBufferWidth,
                pp->BackBufferHeight, pp->MultiSampleType, pp->SwapEffect, pp->Windowed,
                pp->PresentationInterval))
            return D3DERR_INVALIDCALL;
        MakeBackBuffer(*pp);
        return D3D_OK;
    }
    HRESULT Present(const Rect*, const Rect*, void*, const void*) override
    {
        return REC0("Present") ? D3DERR_DEVICELOST : D3D_OK;
    }
    HRESULT BeginScene() override { return REC0("BeginScene") ? D3DERR_INVALIDCALL : D3D_OK; }
    HRESULT EndScene() override { return REC0("EndScene") ? D3DERR_INVALIDCALL : D3D_OK; }
    // The structure is filled before the call is logged, so a caller sees the same values even
    // when the call is made to fail.
    HRESULT GetDeviceCaps(Caps* caps) override
    {
        std::memset(caps, 0, sizeof *caps);
        caps->DeviceType = DEVTYPE_HAL;
        caps->RasterCaps = PRASTERCAPS_FOGTABLE | PRASTERCAPS_FOGVERTEX;
        // The same limit that the Create methods enforce, so the two must be changed together.
        caps->MaxTextureWidth = caps->MaxTextureHeight = 8192;
        caps->VertexShaderVersion = 0xFFFE0300;
        caps->PixelShaderVersion = 0xFFFF0300;
        // Matches the range of indices that SetRenderTarget accepts.
        caps->NumSimultaneousRTs = 4;
        caps->NumberOfAdaptersInGroup = 1;
        return REC0("GetDeviceCaps") ? D3DERR_INVALIDCALL : D3D_OK;
    }
    // Reports the desktop mode of adapter 0. As with the caps, the result is written before an
    // armed failure is reported.
    HRESULT GetDisplayMode(uint32_t, DisplayMode* mode) override
    {
        Adapters_DesktopMode(0, mode);
        return REC0("GetDisplayMode") ? D3DERR_INVALIDCALL : D3D_OK;
    }
    HRESULT GetBackBuffer(uint32_t, uint32_t, uint32_t, Surface** out) override
    {
        if (REC0("GetBackBuffer")) return D3DERR_INVALIDCALL;
        return BackBuffer(out);
    }
    HRESULT CreateTexture(uint32_t w, uint32_t h, uint32_t levels, uint32_t usage, uint32_t format,
                          uint32_t pool, Texture** out, void*) override
    {
        *out = nullptr;
        // An armed failure looks like running out of video memory, whereas a bad size is an
        // invalid call. Callers can therefore be tested on how they treat each.
        if (REC("CreateTexture", "%ux%u levels=%u usage=0x%x format=%u pool=%u", w, h, levels, usage, format,
                pool))
            return D3DERR_OUTOFVIDEOMEMORY;
        // Sizes from 1 to 8192 are accepted. A larger one is refused before any memory is
        // allocated for it.
        if (w == 0 || h == 0 || w > 8192 || h > 8192) return D3DERR_INVALIDCALL;
        *out = new RecTexture(w, h, levels, usage, format, pool);
        return D3D_OK;
    }
    // Logged as the CreateTexture it stands for, so that a test's failing
    // "CreateTexture" fails it too.
    HRESULT CreateTextureWithImage(uint32_t w, uint32_t h, uint32_t levels, uint32_t usage, uint32_t format,
                                   uint32_t pool, const void* image, uint32_t imageWidth,
                                   uint32_t imageHeight, uint32_t pitch, Texture** out) override
    {
        *out = nullptr;
        if (REC("CreateTexture", "%ux%u levels=%u usage=0x%x format=%u pool=%u", w, h, levels, usage, format,
                pool))
            return D3DERR_OUTOFVIDEOMEMORY;
        // The image must have 4-byte texels and must not be null. A null image would otherwise
        // make a texture with no picture and no error, since RecTexture takes null to mean none.
        if (w == 0 || h == 0 || w > 8192 || h > 8192 || Format_BytesPerPixel(format) != 4 || image == nullptr)
            return D3DERR_INVALIDCALL;
        *out = new RecTexture(w, h, levels, usage, format, pool, image, imageWidth, imageHeight, pitch);
        return D3D_OK;
    }
    HRESULT CreateRenderTarget(uint32_t w, uint32_t h, uint32_t format, uint32_t ms, uint32_t,
                               int32_t lockable, Surface** out, void*) override
    {
        *out = nullptr;
        if (REC("CreateRenderTarget", "%ux%u format=%u ms=%u lockable=%d", w, h, format, ms, lockable))
            return D3DERR_OUTOFVIDEOMEMORY;
        if (w == 0 || h == 0 || w > 8192 || h > 8192) return D3DERR_INVALIDCALL;
        *out = new RecSurface(format, w, h, USAGE_RENDERTARGET, POOL_DEFAULT, ms, lockable != 0);
        return D3D_OK;
    }
    HRESULT CreateDepthStencilSurface(uint32_t w, uint32_t h, uint32_t format, uint32_t ms, uint32_t, int32_t,
                                      Surface** out, void*) override
    {
        *out = nullptr;
        if (REC("CreateDepthStencilSurface", "%ux%u format=%u ms=%u", w, h, format, ms))
            return D3DERR_OUTOFVIDEOMEMORY;
        // Depth surfaces are made unlockable, though their memory exists like that of other
        // surfaces.
        if (w == 0 || h == 0 || w > 8192 || h > 8192) return D3DERR_INVALIDCALL;
        *out = new RecSurface(format, w, h, USAGE_DEPTHSTENCIL, POOL_DEFAULT, ms, false);
        return D3D_OK;
    }
    HRESULT CreateVertexBuffer(uint32_t length, uint32_t usage, uint32_t fvf, uint32_t pool,
                               VertexBuffer** out, void*) override
    {
        *out = nullptr;
        // The log call comes first, so a zero length is recorded too. Both cases return the same
        // error.
        if (REC("CreateVertexBuffer", "%u usage=0x%x fvf=0x%x pool=%u", length, usage, fvf, pool) ||
            length == 0)
            return D3DERR_OUTOFVIDEOMEMORY;
        *out = new RecVertexBuffer(length);
        return D3D_OK;
    }
    // The array must end with an element whose stream is 0xFF; without it the loop would read past
    // the end. The marker itself is not stored.
    HRESULT CreateVertexDeclaration(const VertexElement* e, VertexDeclaration** out) override
    {
        *out = nullptr;
        std::vector<VertexElement> list;
        std::string text;
        for (; e->Stream != 0xFF; ++e)
        {
            list.push_back(*e);
            // Logs offset, type, usage and usage index, with a space between elements: "0:2:0:0
            // 12:4:10:0" stands for two of them.
            text +=
                Fmt("%s%u:%u:%u:%u", text.empty() ? "" : " ", e->Offset, e->Type, e->Usage, e->UsageIndex);
        }
        // The text has to be built before the call is logged, so the list is ready even when the
        // call fails; it is then simply dropped.
        if (REC("CreateVertexDeclaration", "%s", text.c_str())) return D3DERR_INVALIDCALL;
        *out = new RecDeclaration(std::move(list));
        return D3D_OK;
    }
    // Copies level by level up to the shorter chain. A level whose byte size differs from its
    // partner's is skipped without an error, which keeps the destination's bytes in step with its
    // size and pitch.
    HRESULT UpdateTexture(Texture* source, Texture* destination) override
    {
        if (REC0("UpdateTexture") || !source || !destination) return D3DERR_INVALIDCALL;
        auto& s = static_cast<RecTexture*>(source)->Levels();
        auto& d = static_cast<RecTexture*>(destination)->Levels();
        for (size_t i = 0; i < s.size() && i < d.size(); ++i)
            if (s[i].bytes.size() == d[i].bytes.size()) d[i].bytes = s[i].bytes;
        return D3D_OK;
    }
    // Copies between two surfaces, with a null rectangle meaning the whole surface. Texels are
    // taken by nearest sampling whatever the filter, which is merely logged.
    HRESULT StretchRect(Surface* source, const Rect* sr, Surface* destination, const Rect* dr,
                        uint32_t filter) override
    {
        if (REC("StretchRect", "%s %s %u", RectText(sr).c_str(), RectText(dr).c_str(), filter) || !source ||
            !destination)
            return D3DERR_INVALIDCALL;
        MemoryLevel& s = *static_cast<RecSurface*>(source)->Level();
        MemoryLevel& d = *static_cast<RecSurface*>(destination)->Level();
        Rect a = sr ? *sr : Rect{0, 0, (int32_t)s.width, (int32_t)s.height};
        Rect b = dr ? *dr : Rect{0, 0, (int32_t)d.width, (int32_t)d.height};
        // Both rectangles must be inside their surface and have a positive size. CopyLevel divides
        // by the destination's width and height and writes without checks of its own, so nothing
        // invalid may get past here.
        if (a.left < 0 || a.top < 0 || a.right > (int32_t)s.width || a.bottom > (int32_t)s.height ||
            b.left < 0 || b.top < 0 || b.right > (int32_t)d.width || b.bottom > (int32_t)d.height ||
            a.right <= a.left || a.bottom <= a.top || b.right <= b.left || b.bottom <= b.top)
            return D3DERR_INVALIDCALL;
        CopyLevel(d, b, s, a);
        return D3D_OK;
    }
    HRESULT SetRenderTarget(uint32_t index, Surface* surface) override
    {
        // Target 0 cannot be null, while targets 1 to 3 can be cleared that way.
        if (REC("SetRenderTarget", "%u %s", index, surface ? "surface" : "null") || index >= 4 ||
            (index == 0 && !surface))
            return D3DERR_INVALIDCALL;
        SetTarget(index, surface);
        // Setting the first target resets the viewport to its full size, as Direct3D 9 does. A
        // caller that wants a smaller viewport must set it after the target.
        if (index == 0 && surface)
        {
            SurfaceDesc d;
            surface->GetDesc(&d);
            m_viewport = {0, 0, d.Width, d.Height, 0.0f, 1.0f};
        }
        return D3D_OK;
    }
    HRESULT GetRenderTarget(uint32_t index, Surface** out) override
    {
        *out = nullptr;
        if (REC("GetRenderTarget", "%u", index)) return D3DERR_NOTAVAILABLE;
        return Target(index, out);
    }
    HRESULT SetDepthStencilSurface(Surface* surface) override
    {
        if (REC("SetDepthStencilSurface", "%s", surface ? "surface" : "null")) return D3DERR_INVALIDCALL;
        SetDepth(surface);
        return D3D_OK;
    }
    HRESULT GetDepthStencilSurface(Surface** out) override
    {
        *out = nullptr;
        if (REC0("GetDepthStencilSurface")) return D3DERR_NOTAVAILABLE;
        return Depth(out);
    }
    HRESULT SetViewport(const Viewport* v) override
    {
        if (REC("SetViewport", "%u %u %u %u", v->X, v->Y, v->Width, v->Height)) return D3DERR_INVALIDCALL;
        m_viewport = *v;
        return D3D_OK;
    }
    // Fills the colour target's texels so that tests can read them; depth and stencil values go to
    // the log and no further. Target 0 is the one filled, and it must have 4-byte texels.
    HRESULT Clear(uint32_t count, const Rect*, uint32_t flags, uint32_t argb, float z,
                  uint32_t stencil) override
    {
        if (REC("Clear", "%u 0x%x 0x%08x %g %u", count, flags, argb, (double)z, stencil))
            return D3DERR_INVALIDCALL;
        if ((flags & CLEAR_TARGET) && m_targets[0])
        {
            MemoryLevel& l = *static_cast<RecSurface*>(m_targets[0])->Level();
            if (Format_BytesPerPixel(l.format) == 4)
            {
                // A viewport is given as position and size, a rectangle as edges: X 10 and Width
                // 20 become left 10 and right 30. Clipping keeps the fill inside the target even
                // when the viewport reaches beyond it.
                Rect c, v{(int32_t)m_viewport.X, (int32_t)m_viewport.Y,
                          (int32_t)(m_viewport.X + m_viewport.Width),
                          (int32_t)(m_viewport.Y + m_viewport.Height)};
                if (ClipRect(&v, l.width, l.height, &c))
                {
                    // The first row is filled texel by texel, the others copied from it.
                    const size_t row = (size_t)(c.right - c.left) * 4;
                    uint8_t* first = l.At((uint32_t)c.left, (uint32_t)c.top);
                    for (size_t x = 0; x < row; x += 4)
                        std::memcpy(first + x, &argb, 4);
                    for (int32_t y = c.top + 1; y < c.bottom; ++y)
                        std::memcpy(l.At((uint32_t)c.left, (uint32_t)y), first, row);
                }
            }
        }
        return D3D_OK;
    }
    HRESULT SetTransform(uint32_t kind, const float* m) override
    {
        // Four of the sixteen values are enough to tell matrices apart in the log: the x and y
        // scale, then the x and y translation, of a row-vector matrix.
        return REC("SetTransform", "%u %g %g %g %g", kind, (double)m[0], (double)m[5], (double)m[12],
                   (double)m[13])
                   ? D3DERR_INVALIDCALL
                   : D3D_OK;
    }
    HRESULT SetRenderState(uint32_t state, uint32_t value) override
    {
        return REC("SetRenderState", "%u %u", state, value) ? D3DERR_INVALIDCALL : D3D_OK;
    }
    HRESULT SetSamplerState(uint32_t stage, uint32_t state, uint32_t value) override
    {
        return REC("SetSamplerState", "%u %u %u", stage, state, value) ? D3DERR_INVALIDCALL : D3D_OK;
    }
    HRESULT SetTextureStageState(uint32_t stage, uint32_t state, uint32_t value) override
    {
        return REC("SetTextureStageState", "%u %u %u", stage, state, value) ? D3DERR_INVALIDCALL : D3D_OK;
    }
    // Logs whether there is a texture, not which one, and takes no reference. Pointers would
    // differ from run to run and make logs hard to compare.
    HRESULT SetTexture(uint32_t stage, Texture* texture) override
    {
        return REC("SetTexture", "%u %s", stage, texture ? "texture" : "null") ? D3DERR_INVALIDCALL : D3D_OK;
    }
    HRESULT SetMaterial(const Material* m) override
    {
        // The red part of the diffuse colour and the specular power stand for the whole material
        // in the log.
        return REC("SetMaterial", "%g %g", (double)m->Diffuse.r, (double)m->Power) ? D3DERR_INVALIDCALL
                                                                                   : D3D_OK;
    }
    HRESULT SetLight(uint32_t index, const Light* l) override
    {
        return REC("SetLight", "%u type=%u att1=%g", index, l->Type, (double)l->Attenuation1)
                   ? D3DERR_INVALIDCALL
                   : D3D_OK;
    }
    HRESULT LightEnable(uint32_t index, int32_t enable) override
    {
        return REC("LightEnable", "%u %d", index, enable) ? D3DERR_INVALIDCALL : D3D_OK;
    }
    HRESULT SetFVF(uint32_t fvf) override { return REC("SetFVF", "0x%x", fvf) ? D3DERR_INVALIDCALL : D3D_OK; }
    HRESULT SetVertexDeclaration(VertexDeclaration* d) override
    {
        return REC("SetVertexDeclaration", "%s", d ? "declaration" : "null") ? D3DERR_INVALIDCALL : D3D_OK;
    }
    HRESULT SetStreamSource(uint32_t stream, VertexBuffer* buffer, uint32_t offset, uint32_t stride) override
    {
        if (REC("SetStreamSource", "%u %u %u", stream, offset, stride)) return D3DERR_INVALIDCALL;
        // The new buffer is referenced before the old one is released. In the other order, setting
        // the same buffer again could destroy it when the device holds the last reference.
        if (buffer) buffer->AddRef();
        if (m_stream) m_stream->Release();
        m_stream = static_cast<RecVertexBuffer*>(buffer);
        m_offset = offset;
        m_stride = stride;
        return D3D_OK;
    }
    // Keeps the bytes from the first vertex drawn to the end of the buffer, without working out
    // where the primitives stop. A call armed to fail leaves the former bytes in place.
    HRESULT DrawPrimitive(uint32_t type, uint32_t start, uint32_t count) override
    {
        if (REC("DrawPrimitive", "%u %u %u", type, start, count)) return D3DERR_INVALIDCALL;
        g_lastDraw.clear();
        if (m_stream)
        {
            const std::vector<uint8_t>& b = m_stream->Bytes();
            // With offset 16, stride 20 and start 3 the bytes begin at 76. A start beyond the
            // buffer leaves the result empty, and the call still succeeds.
            size_t from = (size_t)m_offset + (size_t)start * m_stride;
            if (from <= b.size()) g_lastDraw.assign(b.begin() + (long)from, b.end());
        }
        return D3D_OK;
    }
    // Logged as itself; the last draw's bytes are the triangle list it draws,
    // six vertices a quad.
    HRESULT DrawQuads(uint32_t diagonal, uint32_t start, uint32_t count) override
    {
        if (REC("DrawQuads", "%u %u %u", diagonal, start, count)) return D3DERR_INVALIDCALL;
        g_lastDraw.clear();
        // The diagonal is used as an index into the table below, so larger values are refused.
        // With no stream there is nothing to expand, and the call succeeds.
        if (m_stream == nullptr || diagonal > QUAD_DIAGONAL_13) return m_stream ? D3DERR_INVALIDCALL : D3D_OK;
        // Corner numbers of the two triangles for each way to cut a quad. The first row shares the
        // edge between corners 0 and 2, the second the edge between 1 and 3.
        static const int kOrder[2][6] = {{0, 1, 2, 2, 3, 0}, {0, 1, 3, 1, 2, 3}};
        const std::vector<uint8_t>& b = m_stream->Bytes();
        const uint64_t from = (uint64_t)m_offset + (uint64_t)start * m_stride;
        // Start counts vertices and each quad takes four: stride 20, start 4 and count 1 need 80 +
        // 80 = 160 bytes, and the draw then yields six vertices, or 120 bytes. The 64-bit sums
        // keep large counts from wrapping past this test.
        if (from + (uint64_t)count * 4 * m_stride > b.size()) return D3DERR_INVALIDCALL;
        g_lastDraw.reserve((size_t)count * 6 * m_stride);
        for (uint32_t q = 0; q < count; ++q)
            for (int k : kOrder[diagonal])
            {
                const auto v = b.begin() + (long)(from + ((uint64_t)q * 4 + (uint64_t)k) * m_stride);
                g_lastDraw.insert(g_lastDraw.end(), v, v + m_stride);
            }
        return D3D_OK;
    }

    // Takes a copy of the code and refuses code meant for the other stage; CreatePixelShader makes
    // the opposite test.
    HRESULT CreateVertexShader(const ShaderCode* code, VertexShader** out) override
    {
        if (REC0("CreateVertexShader") || code == nullptr || !code->vertex) return D3DERR_INVALIDCALL;
        *out = new RecVertexShader(*code);
        return D3D_OK;
    }
    HRESULT CreatePixelShader(const ShaderCode* code, PixelShader** out) override
    {
        if (REC0("CreatePixelShader") || code == nullptr || code->vertex) return D3DERR_INVALIDCALL;
        *out = new RecPixelShader(*code);
        return D3D_OK;
    }
    HRESULT SetVertexShader(VertexShader* shader) override
    {
        if (REC("SetVertexShader", "%s", shader ? "shader" : "null")) return D3DERR_INVALIDCALL;
        // Reference first, release second, so that setting the current shader again does not free
        // it. Null simply drops the old one.
        if (shader) shader->AddRef();
        if (m_vs) m_vs->Release();
        m_vs = shader;
        return D3D_OK;
    }
    HRESULT SetPixelShader(PixelShader* shader) override
    {
        if (REC("SetPixelShader", "%s", shader ? "shader" : "null")) return D3DERR_INVALIDCALL;
        if (shader) shader->AddRef();
        if (m_ps) m_ps->Release();
        m_ps = shader;
        return D3D_OK;
    }
    HRESULT SetVertexShaderConstantF(uint32_t start, const float* d, uint32_t count) override
    {
        // The values are formatted before the call is logged, so the pointer must be readable for
        // count registers even when the call is going to fail. A failed call leaves the registers
        // unchanged.
        if (REC("SetVertexShaderConstantF", "%u %u%s", start, count, ConstantText(d, count).c_str()))
            return D3DERR_INVALIDCALL;
        return m_vc.SetF(start, d, count);
    }
    HRESULT SetVertexShaderConstantI(uint32_t start, const int32_t* d, uint32_t count) override
    {
        // An integer register holds four values, hence the factor for the text, while SetI takes
        // the count in registers.
        if (REC("SetVertexShaderConstantI", "%u %u%s", start, count, ConstantText(d, count * 4).c_str()))
            return D3DERR_INVALIDCALL;
        return m_vc.SetI(start, d, count);
    }
    HRESULT SetVertexShaderConstantB(uint32_t start, const int32_t* d, uint32_t count) override
    {
        if (REC("SetVertexShaderConstantB", "%u %u%s", start, count, ConstantText(d, count).c_str()))
            return D3DERR_INVALIDCALL;
        return m_vc.SetB(start, d, count);
    }
    HRESULT SetPixelShaderConstantF(uint32_t start, const float* d, uint32_t count) override
    {
        if (REC("SetPixelShaderConstantF", "%u %u%s", start, count, ConstantText(d, count).c_str()))
            return D3DERR_INVALIDCALL;
        return m_pc.SetF(start, d, count);
    }
    HRESULT SetPixelShaderConstantI(uint32_t start, const int32_t* d, uint32_t count) override
    {
        if (REC("SetPixelShaderConstantI", "%u %u%s", start, count, ConstantText(d, count * 4).c_str()))
            return D3DERR_INVALIDCALL;
        return m_pc.SetI(start, d, count);
    }
    HRESULT SetPixelShaderConstantB(uint32_t start, const int32_t* d, uint32_t count) override
    {
        if (REC("SetPixelShaderConstantB", "%u %u%s", start, count, ConstantText(d, count).c_str()))
            return D3DERR_INVALIDCALL;
        return m_pc.SetB(start, d, count);
    }

  private:
    // Shared by the constructor and Reset. The old targets are released before the new ones are
    // made, and the depth buffer exists only if the parameters ask for one.
    void MakeBackBuffer(const PresentParameters& pp)
    {
        // A size of 0 becomes 1, so the memory level and the viewport are not empty.
        uint32_t w = pp.BackBufferWidth ? pp.BackBufferWidth : 1,
                 h = pp.BackBufferHeight ? pp.BackBufferHeight : 1;
        ReleaseTargets();
        // The back buffer is 32-bit colour and single-sampled whatever the parameters request, so
        // tests find its texels in one known layout.
        SetBackBuffer(new RecSurface(FMT_A8R8G8B8, w, h, USAGE_RENDERTARGET, POOL_DEFAULT, 0, false),
                      pp.EnableAutoDepthStencil ? new RecSurface(pp.AutoDepthStencilFormat, w, h,
                                                                 USAGE_DEPTHSTENCIL, POOL_DEFAULT, 0, false)
                                                : nullptr);
        m_viewport = {0, 0, w, h, 0.0f, 1.0f};
    }
    Viewport m_viewport{};
    // Holds a reference, as do the two shader pointers below. The setters swap it and the
    // destructor gives it back.
    RecVertexBuffer* m_stream = nullptr;
    uint32_t m_offset = 0, m_stride = 0;
    VertexShader* m_vs = nullptr;
    PixelShader* m_ps = nullptr;
    // One register file for each stage, so a vertex constant and a pixel constant with the same
    // number do not disturb each other.
    ShaderRegisters m_vc{kVertexFloatRegisters}, m_pc{kPixelFloatRegisters};
};

// The entry object. It answers questions about the machine's adapters through the shared Adapters
// functions and makes recording devices, which keep no link back to it.
class RecDirect3D : public Direct3D
{
  public:
    ~RecDirect3D() override { REC0("Direct3D::Release"); }
    uint32_t GetAdapterCount() override
    {
        // Logged like the others, but a count has no error value, so an armed failure shows in the
        // log and does not change the result.
        REC0("GetAdapterCount");
        return Adapters_Count();
    }
    HRESULT GetAdapterIdentifier(uint32_t adapter, uint32_t, AdapterIdentifier* out) override
    {
        if (REC("GetAdapterIdentifier", "%u", adapter)) return D3DERR_INVALIDCALL;
        Adapters_Identifier(adapter, "Recording device", out);
        return D3D_OK;
    }
    HRESULT GetDeviceCaps(uint32_t adapter, uint32_t type, Caps* caps) override
    {
        std::memset(caps, 0, sizeof *caps);
        // Logged under a longer name than the device's own GetDeviceCaps, so the two can be
        // counted and failed separately. Here a failure leaves the caps zeroed.
        if (REC("Direct3D::GetDeviceCaps", "%u %u", adapter, type)) return D3DERR_INVALIDCALL;
        caps->DeviceType = DEVTYPE_HAL;
        caps->AdapterOrdinal = adapter;
        caps->NumberOfAdaptersInGroup = 1;
        caps->NumSimultaneousRTs = 4;
        caps->RasterCaps = PRASTERCAPS_FOGTABLE | PRASTERCAPS_FOGVERTEX;
        caps->MaxTextureWidth = caps->MaxTextureHeight = 8192;
        return D3D_OK;
    }
    HRESULT GetAdapterDisplayMode(uint32_t adapter, DisplayMode* mode) override
    {
        if (REC("GetAdapterDisplayMode", "%u", adapter)) return D3DERR_INVALIDCALL;
        return Adapters_DesktopMode(adapter, mode) ? D3D_OK : D3DERR_INVALIDCALL;
    }
    HRESULT CheckDeviceMultiSampleType(uint32_t adapter, uint32_t, uint32_t, int32_t, uint32_t samples,
                                       uint32_t* quality) override
    {
        // Written before the call is logged, so the caller has a defined value even on failure.
        // The pointer may be null.
        if (quality) *quality = 0;
        if (REC("CheckDeviceMultiSampleType", "%u %u", adapter, samples)) return D3DERR_NOTAVAILABLE;
        // Accepts counts from 0 to 8 without regard to format or adapter.
        return samples <= 8 ? D3D_OK : D3DERR_NOTAVAILABLE;
    }
    // Logs the requested parameters and builds the device from them. An armed failure leaves the
    // out pointer null, and no device is constructed.
    HRESULT CreateDevice(uint32_t adapter, uint32_t type, void*, uint32_t behaviour, PresentParameters* pp,
                         Device** out) override
    {
        *out = nullptr;
        if (REC("CreateDevice", "%u %u 0x%x %ux%u format=%u depth=%u swap=%u windowed=%d interval=0x%x",
                adapter, type, behaviour, pp->BackBufferWidth, pp->BackBufferHeight, pp->BackBufferFormat,
                pp->AutoDepthStencilFormat, pp->SwapEffect, pp->Windowed, pp->PresentationInterval))
            return D3DERR_NOTAVAILABLE;
        *out = new RecDevice(*pp);
        return D3D_OK;
    }
};
} // namespace

// Returns null when a failure is armed under "Direct3DCreate9", which lets a test play a machine
// without Direct3D. Otherwise the caller owns the new object.
Direct3D* RecordingDirect3DCreate()
{
    if (REC0("Direct3DCreate9")) return nullptr;
    return new RecDirect3D();
}
} // namespace host
