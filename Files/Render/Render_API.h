// The device layer: the one graphics device and its display modes, frames,
// device textures and render targets, the vertex batcher, matrices, clearing,
// lights and device states. Every operation does nothing (or returns false or
// null) while there is no device.
#pragma once
#include "Host/Device/Device.h"

#include <cstdint>

// ---- what the device layer asks of the layers above it ----
// The owners fill these at start-up; until then each does the least.
struct GraphicsHooks
{
    void (*processMessages)() = nullptr;           // empties the window message queue once
    bool (*hasSwitch)(const char* name) = nullptr; // "-software", "-intel", "-vanillaGFX" given
    const char* (*windowCaption)() = nullptr;      // caption of the game window
    bool (*resizableWindow)() = nullptr;           // the game's information flag 0x40
    bool (*windowActive)() = nullptr;              // the game window has the focus
    void (*freeAllSurfaces)() = nullptr;           // every surface is lost at a reset
    void (*setScreenSize)(int w, int h) = nullptr; // after a reset that changed the size
    void (*settingsInit)() = nullptr;              // puts the drawing settings back after a reset
    void (*reset)() = nullptr;                     // the graphics reset a lost device needs
    void (*overlayInit)() = nullptr;
    void (*overlayFrameStart)() = nullptr;
    void (*overlayDraw)() = nullptr;
    void (*overlayPrintFrameRates)() = nullptr;
    // The debug overlay's timing records around a piece of drawing (text).
    void (*timingBegin)(uint32_t colour, const char* name) = nullptr;
    void (*timingEnd)(uint32_t colour, const char* name) = nullptr;
    bool* profiling = nullptr; // process-wide profiling flag
    void (*profilerBegin)(int kind, int id) = nullptr;
    void (*profilerEnd)() = nullptr;
    // The base-texture stage of the active shader; null: stage 0.
    int (*baseTextureStage)() = nullptr;
    // Declaration and stride of a user vertex format id (bit 0x1000000 set).
    host::VertexDeclaration* (*formatDeclaration)(uint32_t id) = nullptr;
    int (*formatStride)(uint32_t id) = nullptr;
    // The active shader takes the five matrices (20 float4 constants).
    void (*uploadMatrices)(const float* matrices) = nullptr;
    bool (*shaderActive)() = nullptr;
    void* (*takeActiveShader)() = nullptr; // makes none active, returns the one that was
    void (*restoreShader)(void* shader) = nullptr;
    void (*applyFogRange)() = nullptr; // after a projection change
    void (*textureDeleted)(struct PlatformTexture* texture) = nullptr;
};
extern GraphicsHooks g_GraphicsHooks;

// ---- device, display modes and frames ----

struct DisplayModeEntry
{
    int16_t width, height;
    uint8_t bitsPerPixel, refresh;
    uint16_t modeNumber;
    uint32_t adapter;
};

struct DisplayAdapter
{
    uint32_t flags; // bit 0 desktop taller than wide; bit 1 subordinate adapter of a group
    uint32_t groupCount;
    uint32_t modeCount;
    host::Caps caps;
    char description[512];
    char deviceName[512];
    DisplayModeEntry* modes;
    int32_t desktopX, desktopY, desktopWidth, desktopHeight, desktopBits, desktopRefresh;
    uint32_t ordinal;
    DisplayAdapter* master;          // subordinates: the master's record
    uint32_t masterOrdinal;          // until the table is complete
    DisplayAdapter* nextSubordinate; // masters and subordinates: the next subordinate
};

struct DeviceStateRecord
{
    void* window = nullptr;
    host::Direct3D* d3d = nullptr;
    bool plainInterface = true;
    host::Device* device = nullptr;
    host::PresentParameters present{};
    host::Caps caps{};
    DisplayAdapter* adapters = nullptr;
    int adapterCount = 0;
    int multisample = 0;
    uint32_t swapEffect = host::SWAPEFFECT_COPY;
    int multisampleMask = 0;
    bool vsync = false;
    int sceneDepth = 0;
    bool fullscreen = false;
    bool fullscreenActive = false;
    uint32_t windowStyle = 0;
    int backBufferWidth = 640, backBufferHeight = 480;
    int windowedWidth = 640, windowedHeight = 480;
    int clientWidth = 0, clientHeight = 0;
    int resetWidth = -1, resetHeight = -1;
    int rememberedWidth = -1, rememberedHeight = -1; // windowed size kept when fullscreen was entered
    bool keepPosition = false;
    bool showWindowPending = true;
    int renderTargetLimit = 1;
    bool manualClear = false, smallBatch = false;
    bool interpolate = false;
    uint8_t stageInterpolate[8] = {};
    bool keepAspect = false;
    bool requestFullscreen = false; // the mode the next reset applies
    // RestoreWindowed left full screen for a box or dialog: the runner takes
    // the game back once none is open.
    bool leftFullscreenForDialog = false;
    host::Texture* debugFont = nullptr;
};
extern DeviceStateRecord DeviceState;

bool Graphics_CreateDevice(void* window, int width, int height, uint32_t infoFlags);
void Graphics_EnumAdapters();
void Graphics_FreeAdapters();
const DisplayModeEntry* Graphics_FindDisplayMode(int width, int height);
void Graphics_DetectManualClears();
void Graphics_MessageBox(const char* text);
bool WindowedMode();

namespace Graphics
{
void StartDeviceLayer();
void ShutdownDeviceLayer();
void BeginFrame();
void EndFrame();
bool Present();
void RestoreWindowed();
bool ShowPendingWindow();
void SetViewport(int x, int y, int width, int height);
void SetMultisample(int count);
void SetVSync(bool flag);
bool ShadersSupported();
void ReportFrameRates();
void FinishInit();
int GetDisplayWidth();
int GetDisplayHeight();
int GetDisplayFrequency();
int GetDisplayColourDepth();
bool TestDisplayMode(int width, int height, int frequency, int bits);
bool ChangeDisplayMode(int width, int height, int frequency, int bits);
bool SetDisplaySize(int width, int height);
bool SetDisplayFrequency(int frequency);
bool SetDisplayColourDepth(int bits);
int GetMouseDisplayX();
int GetMouseDisplayY();
void SetMouseDisplayPosition(int x, int y);
} // namespace Graphics

// ---- device textures and render targets ----

struct PlatformTexture
{
    uint32_t format;     // engine format code, or a raw device format
    uint32_t packedSize; // bits 0-12 width - 1, 13-25 height - 1, 26-31 mip levels - 1
    uint32_t flags;      // 1 resolve pending, 8 default pool, 16 managed pool
    host::Texture* texture;
    host::Surface* surface;
    host::Surface* depth;
    uint8_t* pixelBlock;
    uint8_t* pixels; // pixelBlock rounded up to 16 bytes: the memory copy of level 0
    PlatformTexture* next;

    int Width() const { return (int)(packedSize & 0x1FFF) + 1; }
    int Height() const { return (int)((packedSize >> 13) & 0x1FFF) + 1; }
};
enum
{
    kTextureResolvePending = 1,
    kTextureDefaultPool = 8,
    kTextureManagedPool = 16,
};
extern PlatformTexture* g_TextureList;
extern int g_TextureSwaps;

struct TextureImageInfo
{
    int32_t width, height, depth, mipLevels, format, resourceType, imageFileFormat;
};

namespace Graphics
{
PlatformTexture* CreateTexture(int width, int height, int mipLevels, int flags, int formatCode);
PlatformTexture* CreateTextureFromPixels(const uint32_t* pixels, int width, int height,
                                         TextureImageInfo* info);
PlatformTexture* CreateTextureFromMemory(const void* data, int size, TextureImageInfo* info, int formatCode);
bool UploadTexture(PlatformTexture* texture, int level, int width, int height, const void* pixels);
bool UploadTextureRegion(PlatformTexture* texture, int x, int y, int width, int height);
void SetTexture(int stage, PlatformTexture* texture);
void ResolveTexture(PlatformTexture* texture);
void FreeTexture(PlatformTexture* texture);
void FlushTexture(PlatformTexture* texture);
bool SetRenderTargetTexture(int index, PlatformTexture* texture);
void SetTextureBlending(bool on);
int NextPowerOfTwo(int n);
int GetMaxTextureSize();
void ScaleNearest(int dw, int dh, uint32_t* dst, int sw, int sh, const uint32_t* src);
uint32_t DeviceFormat(int formatCode, bool fromMemory);
} // namespace Graphics
bool Surface_PushTarget();
bool Surface_PopTarget();
void Surface_PopAllTargets();
int Surface_TargetDepth();

// ---- vertex batcher ----

struct BatchVertex
{
    float x, y, z;
    uint32_t colour;
    float u, v;
};

struct BatchVertexBuffer
{
    BatchVertexBuffer* prev;
    BatchVertexBuffer* next;
    uint32_t flags; // 1 locked, 2 dynamic, 4 used this frame
    host::VertexBuffer* buffer;
    uint32_t format;
    int stride;
    int lockStart;
    int used;
    int capacity;
    uint8_t* locked;
    uint64_t lastUseFrame;

    bool Create(uint32_t format, int count, int flags);
    void Write(const void* bytes, int byteCount);
    void Lock();
    void Unlock();
    void ReleaseBuffer();
};
enum
{
    kBufferLocked = 1,
    kBufferDynamic = 2,
    kBufferUsed = 4,
};
constexpr uint32_t kVertexFormatIdBit = 0x1000000;

struct BatchState
{
    int type = -1;
    PlatformTexture* texture = nullptr;
    int stride = 0;
    BatchVertexBuffer* buffer = nullptr;
    uint8_t* locked = nullptr;
    BatchVertexBuffer* poolHead = nullptr;
    BatchVertexBuffer* poolTail = nullptr;
    uint64_t frame = 10;
    int minimumSize = 16384;
    int buffersCreated = 0;
    int64_t bytesCreated = 0;
    int drawCalls = 0;
};
extern BatchState g_Batch;

namespace Graphics
{
void* AllocVerts(int primitiveType, PlatformTexture* texture, uint32_t format, int count);
// Room for `count` quads of four vertices (corners 0 to 3 in turn), drawn as
// the two triangles across the diagonal host::QUAD_DIAGONAL_02 or _13 names:
// the pixels of the same triangles as a list of six vertices a quad, from
// two thirds of the vertices written and sent. ReturnVerts takes back four
// vertices a quad.
void* AllocQuads(int diagonal, PlatformTexture* texture, uint32_t format, int count);
void ReturnVerts(int count);
void EndBatchFrame();
int GetMaxBatchVerts();
void FreeBatchBuffers();
int GetVertexStride(uint32_t format);
int PrimitiveCount(int type, int vertices);
bool IsVertexBufferValid(BatchVertexBuffer* buffer);
void DrawVertexBuffer(int type, int count, PlatformTexture* texture, BatchVertexBuffer* buffer);
BatchVertexBuffer* FindBatchBuffer(int count, uint32_t format);
BatchVertexBuffer* CreateBatchBuffer(uint32_t format, int count);
} // namespace Graphics
void GraphicsFlush();

// The engine's description of one vertex-format element.
struct VertexFormatElement
{
    int type;   // 1-4 float1-4, 5 colour, 6 ubyte4
    int usage;  // 1 position, 2 colour, 3 normal, 4 texcoord, 5/6 blend weight, ...
    int offset; // bytes
};
// Builds the device declaration of a format; null when creation failed.
host::VertexDeclaration* VertexFormat_CreateDeclaration(const VertexFormatElement* elements, int count);

// ---- matrices, clearing, lights and device states ----

enum MatrixKind
{
    kMatrixView = 0,
    kMatrixProjection = 1,
    kMatrixWorld = 2,
    kMatrixWorldView = 3,
    kMatrixWorldViewProjection = 4,
};
struct DeviceStatesRecord
{
    float matrices[5][16];
    // The projection as it was last set, before its half-pixel correction:
    // what a script reads back, so that setting what it read changes nothing.
    float projectionAsSet[16];
    bool halfPixel = true;
    uint32_t cache[host::RS_COUNT];
    uint32_t saved[host::RS_COUNT];
    uint32_t samplers[8][16];
    bool zEnable = false, fogEnable = false, lighting = false;
    int culling = 0;
    int viewportWidth = 640, viewportHeight = 480;
};
extern DeviceStatesRecord g_DeviceStates;

namespace Graphics
{
void GetMatrix(int index, float* out);
// Matrix 0-2 as it was last set: the stored one, except that a projection
// comes without its half-pixel correction. SetMatrix of what it gives stores
// the same matrix again.
void GetMatrixAsSet(int index, float* out);
void SetMatrix(int index, const float* m);
// Puts back a matrix read with GetMatrix as it was read: a projection read
// back carries its half-pixel correction already and is not moved again. The
// projection as set stays as it is: SaveMatrices and RestoreMatrices put
// back both.
void RestoreMatrix(int index, const float* m);
// View, projection and world as stored and as set, to be put back exactly
// after drawing with matrices of one's own.
struct MatrixSnapshot
{
    float view[16], projection[16], world[16], projectionAsSet[16];
};
void SaveMatrices(MatrixSnapshot& s);
void RestoreMatrices(const MatrixSnapshot& s);
void Clear(uint32_t colour, float depth, uint32_t stencil, uint32_t flags);
void SetAmbientLight(uint32_t colour);
void SetDirectionalLight(int index, float dx, float dy, float dz, uint32_t colour);
void SetPointLight(int index, float x, float y, float z, float range, uint32_t colour);
void EnableLight(int index, bool flag);
void SetRenderState(int id, uint32_t value);
void SetRenderStateRaw(uint32_t id, uint32_t value);
void SetSamplerState(int stage, int kind, bool flag);
void SetSamplerStateRaw(int stage, uint32_t state, uint32_t value);
void SetDefaultStates();
void SaveDeviceStates();
int GetFogSupport();
uint8_t* ReadScreenPixels(int sourceWidth, int sourceHeight, int x, int y, int* width, int* height);
uint8_t* ReadTexturePixels(PlatformTexture* texture, int x, int y, int width, int height);
uint8_t* GetTexturePixels(PlatformTexture* texture, int x, int y, int width, int height);
int CopyTextureRegion(PlatformTexture* destination, int dx, int dy, PlatformTexture* source, int sx, int sy,
                      int width, int height);
// The application surface's texture when one is in use (read-back takes it
// before the back buffer); filled by the surface code.
extern PlatformTexture* (*applicationSurfaceTexture)();
} // namespace Graphics

// ---- shader programs and uniforms ----

class CShader;
struct ShaderUniform
{
    char* name;
    int handle;
    uint8_t vertex; // 1: a constant of the vertex program
    uint32_t registerIndex, registerCount;
    uint32_t cls, type, bytes, columns, elements;
    uint8_t registerSet; // host::ShaderRegisterSet
};
struct ShaderPlatformData
{
    host::VertexShader* vertexShader = nullptr;
    host::ShaderCode* vertexTable = nullptr;
    host::PixelShader* pixelShader = nullptr;
    host::ShaderCode* pixelTable = nullptr;
    ShaderUniform* uniforms = nullptr;
    int uniformCount = 0;
    void Release();
};

bool Shader_Compile(CShader* shader);
void Shader_Reflect(CShader* shader);
int Shader_FindUniform(CShader* shader, const char* name);
int Shader_FindSamplerRegister(CShader* shader, const char* name);
void Shader_Bind(CShader* shader);
// Each writes into the active shader; false when the index names no uniform of it.
bool Shader_SetUniformF(int index, int n, float x, float y, float z, float w);
bool Shader_SetUniformI(int index, int n, float x, float y, float z, float w);
bool Shader_SetUniformB(int index, int n, float x, float y, float z, float w);
bool Shader_SetUniformFArray(int index, const float* values, int count);
bool Shader_SetUniformIArray(int index, const int* values, int count);
bool Shader_SetUniformMatrices(int index, int matrices, const float* values);
