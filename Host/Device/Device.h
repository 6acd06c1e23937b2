// The graphics device: the Direct3D 9 calls the renderer makes, with their
// numeric constants and reference-counted resources, and nothing more. Two
// backends stand behind it: GLDevice (OpenGL 3.3 core on SDL2, every frame
// drawn into framebuffer objects) and RecordingDevice (no GPU: records each
// call, keeps resources in memory, can be told to fail a chosen call).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace host
{
using HRESULT = int32_t;
constexpr HRESULT D3D_OK = 0;
constexpr HRESULT D3DERR_INVALIDCALL = (HRESULT)0x8876086C;
constexpr HRESULT D3DERR_NOTAVAILABLE = (HRESULT)0x8876086A;
constexpr HRESULT D3DERR_DEVICELOST = (HRESULT)0x88760868;
constexpr HRESULT D3DERR_DEVICENOTRESET = (HRESULT)0x88760869;
constexpr HRESULT D3DERR_OUTOFVIDEOMEMORY = (HRESULT)0x8876017C;
constexpr HRESULT E_OUTOFMEMORY = (HRESULT)0x8007000E;
inline bool Failed(HRESULT hr)
{
    return hr < 0;
}

constexpr uint32_t MakeFourCC(char a, char b, char c, char d)
{
    return (uint32_t)(uint8_t)a | (uint32_t)(uint8_t)b << 8 | (uint32_t)(uint8_t)c << 16 |
           (uint32_t)(uint8_t)d << 24;
}
// D3DFORMAT values.
enum : uint32_t
{
    FMT_UNKNOWN = 0,
    FMT_A8R8G8B8 = 21,
    FMT_X8R8G8B8 = 22,
    FMT_R5G6B5 = 23,
    FMT_A4R4G4B4 = 26,
    FMT_D32 = 71,
    FMT_D24S8 = 75,
    FMT_D16 = 80,
    FMT_R16F = 111,
    FMT_R32F = 114,
    FMT_DXT1 = MakeFourCC('D', 'X', 'T', '1'),
    FMT_DXT2 = MakeFourCC('D', 'X', 'T', '2'),
    FMT_DXT3 = MakeFourCC('D', 'X', 'T', '3'),
    FMT_DXT4 = MakeFourCC('D', 'X', 'T', '4'),
    FMT_DXT5 = MakeFourCC('D', 'X', 'T', '5'),
};
enum : uint32_t
{
    USAGE_RENDERTARGET = 1,
    USAGE_DEPTHSTENCIL = 2,
    USAGE_WRITEONLY = 8,
    USAGE_DYNAMIC = 0x200,
};
enum : uint32_t
{
    POOL_DEFAULT = 0,
    POOL_MANAGED = 1,
    POOL_SYSTEMMEM = 2,
};
enum : uint32_t
{
    LOCK_READONLY = 0x10,
    LOCK_NOOVERWRITE = 0x1000,
    LOCK_DISCARD = 0x2000,
    LOCK_NO_DIRTY_UPDATE = 0x8000,
};
enum : uint32_t
{
    CLEAR_TARGET = 1,
    CLEAR_ZBUFFER = 2,
    CLEAR_STENCIL = 4,
};
enum : uint32_t
{
    FVF_XYZ = 0x2,
    FVF_XYZRHW = 0x4,
    FVF_NORMAL = 0x10,
    FVF_DIFFUSE = 0x40,
    FVF_TEX1 = 0x100,
};
// D3DRENDERSTATETYPE values the renderer sends.
enum : uint32_t
{
    RS_ZENABLE = 7,
    RS_FILLMODE = 8,
    RS_SHADEMODE = 9,
    RS_ZWRITEENABLE = 14,
    RS_ALPHATESTENABLE = 15,
    RS_LASTPIXEL = 16,
    RS_SRCBLEND = 19,
    RS_DESTBLEND = 20,
    RS_CULLMODE = 22,
    RS_ZFUNC = 23,
    RS_ALPHAREF = 24,
    RS_ALPHAFUNC = 25,
    RS_DITHERENABLE = 26,
    RS_ALPHABLENDENABLE = 27,
    RS_FOGENABLE = 28,
    RS_SPECULARENABLE = 29,
    RS_FOGCOLOR = 34,
    RS_FOGTABLEMODE = 35,
    RS_FOGSTART = 36,
    RS_FOGEND = 37,
    RS_FOGDENSITY = 38,
    RS_RANGEFOGENABLE = 48,
    RS_STENCILENABLE = 52,
    RS_STENCILFAIL = 53,
    RS_STENCILZFAIL = 54,
    RS_STENCILPASS = 55,
    RS_STENCILFUNC = 56,
    RS_STENCILREF = 57,
    RS_STENCILMASK = 58,
    RS_STENCILWRITEMASK = 59,
    RS_LIGHTING = 137,
    RS_AMBIENT = 139,
    RS_FOGVERTEXMODE = 140,
    RS_NORMALIZENORMALS = 143,
    RS_COLORWRITEENABLE = 168,
    RS_BLENDOP = 171,
    RS_COUNT = 210,
};
// D3DSAMPLERSTATETYPE.
enum : uint32_t
{
    SAMP_ADDRESSU = 1,
    SAMP_ADDRESSV = 2,
    SAMP_MAGFILTER = 5,
    SAMP_MINFILTER = 6,
    SAMP_MIPFILTER = 7,
    SAMP_COUNT = 14,
};
enum : uint32_t
{
    TEXF_NONE = 0,
    TEXF_POINT = 1,
    TEXF_LINEAR = 2,
};
enum : uint32_t
{
    TADDRESS_WRAP = 1,
    TADDRESS_MIRROR = 2,
    TADDRESS_CLAMP = 3,
};
// D3DTEXTURESTAGESTATETYPE and the operations and arguments used.
enum : uint32_t
{
    TSS_COLOROP = 1,
    TSS_COLORARG1 = 2,
    TSS_COLORARG2 = 3,
    TSS_ALPHAOP = 4,
    TSS_ALPHAARG1 = 5,
    TSS_ALPHAARG2 = 6,
    TSS_COUNT = 33,
    TOP_DISABLE = 1,
    TOP_SELECTARG1 = 2,
    TOP_SELECTARG2 = 3,
    TOP_MODULATE = 4,
    TA_DIFFUSE = 0,
    TA_CURRENT = 1,
    TA_TEXTURE = 2,
};
enum : uint32_t
{
    TS_VIEW = 2,
    TS_PROJECTION = 3,
    TS_WORLD = 256,
};
enum : uint32_t
{
    PT_POINTLIST = 1,
    PT_LINELIST = 2,
    PT_LINESTRIP = 3,
    PT_TRIANGLELIST = 4,
    PT_TRIANGLESTRIP = 5,
    PT_TRIANGLEFAN = 6,
};
// The two ways DrawQuads splits a quad of corners 0 to 3 into triangles:
// across the diagonal 0-2 as (0, 1, 2) and (2, 3, 0), or across 1-3 as
// (0, 1, 3) and (1, 2, 3).
enum : uint32_t
{
    QUAD_DIAGONAL_02 = 0,
    QUAD_DIAGONAL_13 = 1,
};
enum : uint32_t
{
    DEVTYPE_HAL = 1,
    CREATE_FPU_PRESERVE = 0x2,
    CREATE_SOFTWARE_VERTEXPROCESSING = 0x20,
    CREATE_HARDWARE_VERTEXPROCESSING = 0x40,
    SWAPEFFECT_DISCARD = 1,
    SWAPEFFECT_COPY = 3,
    PRESENT_INTERVAL_DEFAULT = 0,
    PRESENT_INTERVAL_IMMEDIATE = 0x80000000u,
    LIGHT_POINT = 1,
    LIGHT_DIRECTIONAL = 3,
    PRASTERCAPS_FOGVERTEX = 0x80,
    PRASTERCAPS_FOGTABLE = 0x100,
};
// D3DDECLTYPE and D3DDECLUSAGE.
enum : uint8_t
{
    DECLTYPE_FLOAT1 = 0,
    DECLTYPE_FLOAT2 = 1,
    DECLTYPE_FLOAT3 = 2,
    DECLTYPE_FLOAT4 = 3,
    DECLTYPE_D3DCOLOR = 4,
    DECLTYPE_UBYTE4 = 5,
    DECLTYPE_UNUSED = 17,
    DECLUSAGE_POSITION = 0,
    DECLUSAGE_BLENDWEIGHT = 1,
    DECLUSAGE_BLENDINDICES = 2,
    DECLUSAGE_NORMAL = 3,
    DECLUSAGE_PSIZE = 4,
    DECLUSAGE_TEXCOORD = 5,
    DECLUSAGE_TANGENT = 6,
    DECLUSAGE_BINORMAL = 7,
    DECLUSAGE_TESSFACTOR = 8,
    DECLUSAGE_POSITIONT = 9,
    DECLUSAGE_COLOR = 10,
    DECLUSAGE_FOG = 11,
    DECLUSAGE_DEPTH = 12,
    DECLUSAGE_SAMPLE = 13,
    DECLUSAGE_NONE = 0xFF, // a shader input whose semantic names no element usage
};

struct Rect
{
    int32_t left, top, right, bottom;
};
struct LockedRect
{
    int32_t Pitch;
    void* pBits;
};
struct Viewport
{
    uint32_t X, Y, Width, Height;
    float MinZ, MaxZ;
};
struct ColourValue
{
    float r, g, b, a;
};
struct Vector3
{
    float x, y, z;
};
struct Light
{
    uint32_t Type;
    ColourValue Diffuse, Specular, Ambient;
    Vector3 Position, Direction;
    float Range, Falloff, Attenuation0, Attenuation1, Attenuation2, Theta, Phi;
};
struct Material
{
    ColourValue Diffuse, Ambient, Specular, Emissive;
    float Power;
};
struct VertexElement
{
    uint16_t Stream, Offset;
    uint8_t Type, Method, Usage, UsageIndex;
};
struct PresentParameters
{
    uint32_t BackBufferWidth, BackBufferHeight, BackBufferFormat, BackBufferCount;
    uint32_t MultiSampleType, MultiSampleQuality, SwapEffect;
    void* DeviceWindow;
    int32_t Windowed, EnableAutoDepthStencil;
    uint32_t AutoDepthStencilFormat, Flags, FullScreen_RefreshRateInHz, PresentationInterval;
};
struct Caps
{
    uint32_t DeviceType, AdapterOrdinal;
    uint32_t RasterCaps, MaxTextureWidth, MaxTextureHeight;
    uint32_t VertexShaderVersion, PixelShaderVersion, NumSimultaneousRTs;
    uint32_t MasterAdapterOrdinal, AdapterOrdinalInGroup, NumberOfAdaptersInGroup;
};
struct DisplayMode
{
    uint32_t Width, Height, RefreshRate, Format;
};
struct AdapterIdentifier
{
    char Driver[512];
    char Description[512];
    char DeviceName[32];
};
struct SurfaceDesc
{
    uint32_t Format, Usage, Pool, MultiSampleType, Width, Height;
};

// Reference counting as the platform does it: a new object holds one reference.
class Unknown
{
  public:
    uint32_t AddRef() { return ++m_refs; }
    uint32_t Release()
    {
        uint32_t n = --m_refs;
        if (n == 0) delete this;
        return n;
    }

  protected:
    virtual ~Unknown() = default;

  private:
    uint32_t m_refs = 1;
};

class Surface : public Unknown
{
  public:
    virtual HRESULT GetDesc(SurfaceDesc* desc) = 0;
    // Lockable surfaces only (textures' levels, lockable render targets).
    virtual HRESULT LockRect(LockedRect* out, const Rect* rect, uint32_t flags) = 0;
    virtual HRESULT UnlockRect() = 0;
};

class Texture : public Unknown
{
  public:
    virtual uint32_t GetLevelCount() = 0;
    virtual HRESULT GetLevelDesc(uint32_t level, SurfaceDesc* desc) = 0;
    virtual HRESULT GetSurfaceLevel(uint32_t level, Surface** out) = 0;
    virtual HRESULT LockRect(uint32_t level, LockedRect* out, const Rect* rect, uint32_t flags) = 0;
    virtual HRESULT UnlockRect(uint32_t level) = 0;
    virtual HRESULT AddDirtyRect(const Rect* rect) = 0;
};

class VertexBuffer : public Unknown
{
  public:
    virtual HRESULT Lock(uint32_t offset, uint32_t size, void** out, uint32_t flags) = 0;
    virtual HRESULT Unlock() = 0;
};

class VertexDeclaration : public Unknown
{
  public:
    // The elements, end marker excluded.
    virtual const std::vector<VertexElement>& Elements() const = 0;
};

// One stage of a game shader as the device takes it: GLSL 3.30 text and where
// each constant register lives in the stage's constant block (the block the
// text declares under blockName). The shader compiler in Host/Shader makes it.
enum ShaderRegisterSet : uint8_t
{
    REGSET_BOOL = 0,
    REGSET_INT4 = 1,
    REGSET_FLOAT4 = 2,
    REGSET_SAMPLER = 3,
};
struct ShaderConstantSlot
{
    std::string name;     // as the game's source names it
    std::string glslName; // samplers: the GLSL uniform
    uint8_t registerSet;  // ShaderRegisterSet
    uint32_t registerIndex, registerCount;
    uint32_t cls, type; // the constant table's class and type codes
    uint32_t rows, columns, elements, bytes;
    // In the constant block: element e, register k of it lies at
    // offset + e * arrayStride + k * registerStride and holds components values.
    uint32_t offset = 0, arrayStride = 0, registerStride = 16, components = 4;
    uint32_t registersPerElement = 1;
};
// A vertex stage's input: the element usage and usage index its semantic
// names, the attribute location the text gives it, and whether it is read as
// integers (0 floats, 1 signed, 2 unsigned).
struct ShaderInput
{
    uint8_t usage, usageIndex;
    uint32_t location;
    uint8_t integer = 0;
};
struct ShaderCode
{
    bool vertex = true;
    std::string glsl;
    std::string blockName; // empty when the stage has no constants
    uint32_t blockSize = 0;
    std::vector<ShaderConstantSlot> constants; // the constant table, in order
    std::vector<ShaderInput> inputs;           // vertex stage only
};
constexpr uint32_t kVertexFloatRegisters = 256, kPixelFloatRegisters = 224;
constexpr uint32_t kIntRegisters = 16, kBoolRegisters = 16;

class VertexShader : public Unknown
{
};
class PixelShader : public Unknown
{
};

class Device : public Unknown
{
  public:
    virtual HRESULT TestCooperativeLevel() = 0;
    virtual HRESULT Reset(PresentParameters* pp) = 0;
    virtual HRESULT Present(const Rect* src, const Rect* dst, void* window, const void* dirty) = 0;
    virtual HRESULT BeginScene() = 0;
    virtual HRESULT EndScene() = 0;
    virtual HRESULT GetDeviceCaps(Caps* caps) = 0;
    virtual HRESULT GetDisplayMode(uint32_t swapChain, DisplayMode* mode) = 0;
    virtual HRESULT GetBackBuffer(uint32_t swapChain, uint32_t index, uint32_t type, Surface** out) = 0;

    virtual HRESULT CreateTexture(uint32_t width, uint32_t height, uint32_t levels, uint32_t usage,
                                  uint32_t format, uint32_t pool, Texture** out, void* shared) = 0;
    // CreateTexture for a 32-bit format whose level 0 starts as an image
    // instead of zero: `imageWidth` x `imageHeight` pixels in rows of `pitch`
    // bytes, placed at the top left and cut to the level (the rest zero;
    // further levels zero). A backend writes its storage once and uploads a
    // GPU texture once; this plain form makes the texture, then copies the
    // image in through a lock.
    virtual HRESULT CreateTextureWithImage(uint32_t width, uint32_t height, uint32_t levels, uint32_t usage,
                                           uint32_t format, uint32_t pool, const void* image,
                                           uint32_t imageWidth, uint32_t imageHeight, uint32_t pitch,
                                           Texture** out);
    virtual HRESULT CreateRenderTarget(uint32_t width, uint32_t height, uint32_t format, uint32_t multiSample,
                                       uint32_t quality, int32_t lockable, Surface** out, void* shared) = 0;
    virtual HRESULT CreateDepthStencilSurface(uint32_t width, uint32_t height, uint32_t format,
                                              uint32_t multiSample, uint32_t quality, int32_t discard,
                                              Surface** out, void* shared) = 0;
    virtual HRESULT CreateVertexBuffer(uint32_t length, uint32_t usage, uint32_t fvf, uint32_t pool,
                                       VertexBuffer** out, void* shared) = 0;
    virtual HRESULT CreateVertexDeclaration(const VertexElement* elements, VertexDeclaration** out) = 0;
    virtual HRESULT UpdateTexture(Texture* source, Texture* destination) = 0;
    virtual HRESULT StretchRect(Surface* source, const Rect* sourceRect, Surface* destination,
                                const Rect* destinationRect, uint32_t filter) = 0;

    virtual HRESULT SetRenderTarget(uint32_t index, Surface* surface) = 0;
    virtual HRESULT GetRenderTarget(uint32_t index, Surface** out) = 0;
    virtual HRESULT SetDepthStencilSurface(Surface* surface) = 0;
    virtual HRESULT GetDepthStencilSurface(Surface** out) = 0;
    virtual HRESULT SetViewport(const Viewport* viewport) = 0;
    virtual HRESULT Clear(uint32_t count, const Rect* rects, uint32_t flags, uint32_t argb, float z,
                          uint32_t stencil) = 0;

    virtual HRESULT SetTransform(uint32_t kind, const float* matrix) = 0;
    virtual HRESULT SetRenderState(uint32_t state, uint32_t value) = 0;
    virtual HRESULT SetSamplerState(uint32_t stage, uint32_t state, uint32_t value) = 0;
    virtual HRESULT SetTextureStageState(uint32_t stage, uint32_t state, uint32_t value) = 0;
    virtual HRESULT SetTexture(uint32_t stage, Texture* texture) = 0;
    virtual HRESULT SetMaterial(const Material* material) = 0;
    virtual HRESULT SetLight(uint32_t index, const Light* light) = 0;
    virtual HRESULT LightEnable(uint32_t index, int32_t enable) = 0;

    virtual HRESULT SetFVF(uint32_t fvf) = 0;
    virtual HRESULT SetVertexDeclaration(VertexDeclaration* declaration) = 0;
    virtual HRESULT SetStreamSource(uint32_t stream, VertexBuffer* buffer, uint32_t offset,
                                    uint32_t stride) = 0;
    virtual HRESULT DrawPrimitive(uint32_t type, uint32_t startVertex, uint32_t primitiveCount) = 0;
    // `quadCount` quads of four vertices each from the stream source, from
    // `startVertex` on, each drawn as the two triangles `diagonal` names: the
    // same triangles, vertices in the same order, as a triangle list of six
    // vertices a quad, from two thirds of the vertices. The indices come from
    // one index buffer the device builds once.
    virtual HRESULT DrawQuads(uint32_t diagonal, uint32_t startVertex, uint32_t quadCount) = 0;

    // Game shaders. While both a vertex and a pixel shader are set they draw in
    // place of the fixed-function pipeline. Constants are device registers, as
    // on the platform: they outlive the shader that was set when they were written.
    virtual HRESULT CreateVertexShader(const ShaderCode* code, VertexShader** out) = 0;
    virtual HRESULT CreatePixelShader(const ShaderCode* code, PixelShader** out) = 0;
    virtual HRESULT SetVertexShader(VertexShader* shader) = 0;
    virtual HRESULT SetPixelShader(PixelShader* shader) = 0;
    virtual HRESULT SetVertexShaderConstantF(uint32_t start, const float* data, uint32_t count) = 0;
    virtual HRESULT SetVertexShaderConstantI(uint32_t start, const int32_t* data, uint32_t count) = 0;
    virtual HRESULT SetVertexShaderConstantB(uint32_t start, const int32_t* data, uint32_t count) = 0;
    virtual HRESULT SetPixelShaderConstantF(uint32_t start, const float* data, uint32_t count) = 0;
    virtual HRESULT SetPixelShaderConstantI(uint32_t start, const int32_t* data, uint32_t count) = 0;
    virtual HRESULT SetPixelShaderConstantB(uint32_t start, const int32_t* data, uint32_t count) = 0;
};

// The constant registers of one stage, kept by both backends.
struct ShaderRegisters
{
    std::vector<float> f; // 4 per register
    int32_t i[kIntRegisters * 4] = {};
    int32_t b[kBoolRegisters] = {};
    explicit ShaderRegisters(uint32_t floatCount) : f((size_t)floatCount * 4, 0.0f) {}
    HRESULT SetF(uint32_t start, const float* data, uint32_t count);
    HRESULT SetI(uint32_t start, const int32_t* data, uint32_t count);
    HRESULT SetB(uint32_t start, const int32_t* data, uint32_t count);
    // Lays the registers out as the stage's constant block (blockSize bytes).
    void FillBlock(const ShaderCode& code, std::vector<uint8_t>& block) const;
};

// The interface object: adapters, their display modes, device creation.
class Direct3D : public Unknown
{
  public:
    virtual uint32_t GetAdapterCount() = 0;
    virtual HRESULT GetAdapterIdentifier(uint32_t adapter, uint32_t flags, AdapterIdentifier* out) = 0;
    virtual HRESULT GetDeviceCaps(uint32_t adapter, uint32_t type, Caps* caps) = 0;
    virtual HRESULT GetAdapterDisplayMode(uint32_t adapter, DisplayMode* mode) = 0;
    virtual HRESULT CheckDeviceMultiSampleType(uint32_t adapter, uint32_t type, uint32_t format,
                                               int32_t windowed, uint32_t samples, uint32_t* quality) = 0;
    virtual HRESULT CreateDevice(uint32_t adapter, uint32_t type, void* window, uint32_t behaviour,
                                 PresentParameters* pp, Device** out) = 0;
};

// Bytes per pixel of the uncompressed formats (0 for the block formats and unknown ones).
int Format_BytesPerPixel(uint32_t format);
bool Format_IsBlock(uint32_t format);
// Bytes of one row of 4x4 blocks, or of pixels, of a level of the given width.
uint32_t Format_Pitch(uint32_t format, uint32_t width);
// Rows of storage (block rows for block formats) of a level of the given height.
uint32_t Format_Rows(uint32_t format, uint32_t height);
// Decodes a block-compressed image (DXT1-5) into blue-green-red-alpha pixels.
void Format_DecodeBlocks(uint32_t format, const uint8_t* blocks, uint32_t width, uint32_t height,
                         uint8_t* bgra);

// Which backend Direct3DCreate9 returns: ZK_DEVICE=gl or recording choose;
// otherwise GL, except on the headless "dummy" video driver, which cannot give
// a GL context, where the recording device stands in.
enum class DeviceBackend
{
    Auto,
    GL,
    Recording,
};
void Device_SetBackend(DeviceBackend backend);
// How GL devices made from now on store single-sampled colour render targets
// (the back buffer, surfaces and the textures they are copied into):
// blue-first by default, the order of the window and of the pixels the
// runner reads and writes, so that showing a frame copies it as it is; or
// red-first, as textures are stored. Either gives the same pixels.
enum class TargetStorage
{
    BlueFirst,
    RedFirst,
};
void Device_SetTargetStorage(TargetStorage storage);
TargetStorage Device_GetTargetStorage();
Direct3D* Direct3DCreate9(uint32_t sdkVersion);
} // namespace host
