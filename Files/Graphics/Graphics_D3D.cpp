/*
 * Brings the graphics device up and down, puts the stored settings onto it, brackets each frame,
 * and sets the viewport and camera. GR_D3D_Init comes first and GR_D3D_Shutdown last, with a
 * Start_Frame and Finish_Frame pair around each frame's drawing. Sizes, view and white texture are
 * kept in g_Graphics, which the screen-reading functions also consult. Lower layers call back
 * through hooks that Init fills in, so a reset can reapply the settings from g_GraphicsSettings.
 */
#include "Graphics/Graphics_D3D.h"
#include "Graphics/Graphics_3D.h"
#include "Graphics/Graphics_Model3D.h"
#include "Graphics/Graphics_Vertex.h"
#include "Graphics/Graphics_RenderState.h"
#include "Graphics/Graphics_Settings.h"
#include "Graphics/Graphics_Texture.h"
#include "Render/Render_API.h"
#include "Host/Device/Display.h"
#include "Host/Window/Window.h"
#include "Platform/Platform_Bitmap.h"
#include "Platform/Platform_Console.h"
#include "Platform/Platform_Maths.h"
#include "Platform/Platform_Memory.h"
#include "Platform/Platform_Time.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

GraphicsGlobals g_Graphics;
GraphicsEngineHooks g_GraphicsEngineHooks;

namespace
{
constexpr float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

bool Mode3D()
{
    return GR_3D_GetMode();
}

// Each side is limited by itself, so the shape can change: 2000 x 500 on a 1920 x 1080 screen
// becomes 1920 x 500.
void ClampToMonitor(int* w, int* h)
{
    int sw, sh;
    host::Display_ScreenSize(&sw, &sh);
    if (*w > sw) *w = sw;
    if (*h > sh) *h = sh;
}
} // namespace

CProfileScope::CProfileScope(int id)
{
    // Remembers whether a begin was really sent. If profiling is switched on while the scope is
    // open, the destructor must not send an end that has no begin.
    m_open = g_GraphicsHooks.profiling && *g_GraphicsHooks.profiling && g_GraphicsHooks.profilerBegin;
    if (m_open) g_GraphicsHooks.profilerBegin(6, id);
}

CProfileScope::~CProfileScope()
{
    if (m_open && g_GraphicsHooks.profiling && *g_GraphicsHooks.profiling && g_GraphicsHooks.profilerEnd)
        g_GraphicsHooks.profilerEnd();
}

// The clamped size is stored before anything else, and an unsupported colour depth stops the
// start-up before a device is made. Otherwise the device's own result is held back and returned
// after the remaining set-up has run.
bool GR_D3D_Init(void* window, int width, int height, uint32_t options)
{
    int w = width, h = height;
    ClampToMonitor(&w, &h);
    g_Graphics.screenWidth = w;
    g_Graphics.screenHeight = h;
    // Unknown (-1) passes: the window system could not say.
    int depth = Graphics::GetDisplayColourDepth();
    if (depth != 16 && depth != 32 && depth != -1)
    {
        ShowMessageBox(
            "This program requires 16-bit (High Color) or 32-bit (Full Color) mode. Please change this in "
            "your display properties and run again.");
        return false;
    }
    bool result = Graphics_CreateDevice(window, w, h, options);
    g_GraphicsHooks.settingsInit = GR_D3D_SettingsInit;
    // This hook and the ones after it are filled only when empty, so a handler installed earlier
    // stays in force; settingsInit above is always replaced.
    if (g_GraphicsHooks.reset == nullptr) g_GraphicsHooks.reset = [] { GR_D3D_Reset(); };
    if (g_GraphicsHooks.setScreenSize == nullptr) g_GraphicsHooks.setScreenSize = GR_SetScreenSize;
    if (g_GraphicsHooks.applyFogRange == nullptr) g_GraphicsHooks.applyFogRange = GR_3D_ApplyFogRange;
    // The static buffers of frozen vertex buffers and compiled models go before the device.
    if (g_GraphicsEngineHooks.freeUserVertexBuffers == nullptr)
        g_GraphicsEngineHooks.freeUserVertexBuffers = [] {
            VertexBuffer_FreeDeviceBuffers();
            Model_ReleaseAllBuffers();
        };
    Graphics::SetMatrix(kMatrixWorld, kIdentity);
    GR_Texture_ClearTable();
    GR_D3D_SettingsInit();
    Graphics::Clear(0, 1.0f, 0, 7);
    int cw = w, ch = h;
    host::GameWindow_GetClientSize(&cw, &ch);
    // The window may report no client area yet, and a zero size would break the projection, so the
    // requested size is used instead.
    if (cw <= 0 || ch <= 0) cw = w, ch = h;
    DeviceState.clientWidth = cw;
    DeviceState.clientHeight = ch;
    if (DeviceState.device)
    {
        GraphicsFlush();
        GR_SetViewport(0, 0, cw, ch);
    }
    GR_SetViewProjection(0.0f, 0.0f, (float)cw, (float)ch, 0.0f);
    Graphics::StartDeviceLayer();
    GR_D3D_CreateWhiteTexture();
    return result;
}

// Called at start-up and again after a reset, to bring the device in line with g_GraphicsSettings.
// SetDefaultStates has to come first, or it would undo the settings made after it; FlushAll comes
// last, once every state has been set.
void GR_D3D_SettingsInit()
{
    if (DeviceState.device == nullptr) return;
    const GraphicsSettings& s = g_GraphicsSettings;
    CRenderStateManager& r = g_RenderStateManager;
    Graphics::SetDefaultStates();
    r.SetRenderState(12, 1);
    r.SetRenderState(8, s.culling ? 2 : 0);
    GR_SetBlendModeExt(s.sourceBlend, s.destinationBlend);
    GR_3D_SetLighting(s.lighting);
    r.SetRenderState(3, s.smoothShading ? 2 : 1);
    GR_3D_SetHidden(s.hidden);
    GR_3D_SetFog(s.fogEnable, s.fogColour, (int)s.fogStart, (int)s.fogEnd);
    Graphics::SetTexture(0, nullptr);
    GR_Texture_SetInterpolation(DeviceState.interpolate);
    GraphicsFlush();
    Graphics::SetTextureBlending(s.textureBlending);
    GR_Texture_SetRepeat(s.repeat[0] != 0);
    // One bit for each argument in order: a mask of 5 turns on the first and third channels and
    // turns off the other two.
    int m = s.colourWriteMask;
    GR_SetColourWriteEnable(m & 1, m & 2, m & 4, m & 8);
    if (DeviceState.device) r.SetRenderState(5, s.alphaTest ? 1 : 0);
    GR_SetAlphaTestRef(s.alphaTestRef);
    GR_SetAlphaTestFunc(s.alphaTestFunc);
    r.FlushAll();
}

// Surfaces are freed before WindowedMode is tried and are not rebuilt here, so they are gone even
// when this returns false. Only a successful reset goes on to clear the screen and reapply the
// settings.
bool GR_D3D_Reset()
{
    DebugConsole->Output("Free all surfaces\n");
    if (g_GraphicsHooks.freeAllSurfaces) g_GraphicsHooks.freeAllSurfaces();
    DebugConsole->Output("Graphics::Reset()\n");
    if (!WindowedMode()) return false;
    DebugConsole->Output("Graphics::Clear()\n");
    Graphics::Clear(0, 1.0f, 0, 7);
    DebugConsole->Output("D3D Settings Init\n");
    GR_D3D_SettingsInit();
    return true;
}

// Everything that lives on the device is released first; the device layer itself must go last.
void GR_D3D_Shutdown()
{
    GR_D3D_FreeWhiteTexture();
    if (g_GraphicsHooks.freeAllSurfaces) g_GraphicsHooks.freeAllSurfaces();
    if (g_GraphicsEngineHooks.freeUserVertexBuffers) g_GraphicsEngineHooks.freeUserVertexBuffers();
    Graphics::FreeBatchBuffers();
    Graphics::ShutdownDeviceLayer();
}

bool GR_D3D_Start_Frame()
{
    if (DeviceState.device == nullptr) return false;
    CProfileScope scope(25);
    Graphics::BeginFrame();
    return true;
}

bool GR_D3D_Finish_Frame(bool present)
{
    if (DeviceState.device == nullptr) return false;
    CProfileScope scope(26);
    Graphics::EndFrame();
    // Only the Present call is timed, so with present false the recorded time is close to zero.
    int64_t start = Time_NowMicros();
    if (present) Graphics::Present();
    g_Graphics.presentTime = Time_NowMicros() - start;
    return true;
}

bool GR_D3D_ShowBlankFrame()
{
    Graphics::BeginFrame();
    Graphics::EndFrame();
    Graphics::Present();
    return true;
}

void GR_D3D_CreateWhiteTexture()
{
    // Does nothing while a white texture exists. GR_D3D_FreeWhiteTexture resets both fields, which
    // lets a later call make a new one.
    if (g_Graphics.whiteTextureId != -1 || g_Graphics.whiteTexture) return;
    static const uint32_t kWhite = 0xFFFFFFFFu;
    g_Graphics.whiteTextureId = GR_Texture_CreateFromImage(1, 1, &kWhite, 4);
    g_Graphics.whiteTexture = GR_Texture_Get(g_Graphics.whiteTextureId);
}

void GR_D3D_FreeWhiteTexture()
{
    if (g_Graphics.whiteTextureId != -1) GR_Texture_Free(g_Graphics.whiteTextureId);
    g_Graphics.whiteTextureId = -1;
    g_Graphics.whiteTexture = nullptr;
}

void GR_D3D_ClearAll()
{
    Graphics::Clear(0, 1.0f, 0, 7);
}

void GR_D3D_ReportError(int32_t code, const char* format, ...)
{
    char message[1024];
    va_list ap;
    va_start(ap, format);
    // A message longer than 1023 characters is cut short rather than overrunning the buffer.
    std::vsnprintf(message, sizeof message, format, ap);
    va_end(ap);
    // The window system keeps no texts for device results.
    DebugConsole->Output("D3DError  :  %08x  :  %s\n", (unsigned)code, message);
}

void GR_GetScreenSize(int* width, int* height)
{
    *width = g_Graphics.screenWidth;
    *height = g_Graphics.screenHeight;
}

void GR_SetScreenSize(int width, int height)
{
    // Clamping comes before the comparison, so an oversized request that ends up at the current
    // size changes nothing.
    ClampToMonitor(&width, &height);
    if (width == g_Graphics.screenWidth && height == g_Graphics.screenHeight) return;
    g_Graphics.screenWidth = width;
    g_Graphics.screenHeight = height;
    if (DeviceState.device) GR_SetViewport(0, 0, width, height);
    GR_SetViewProjection(0.0f, 0.0f, (float)width, (float)height, 0.0f);
}

void GR_SetViewport(int x, int y, int width, int height)
{
    if (DeviceState.device == nullptr) return;
    // Drawing already batched belongs to the old viewport, so it has to go out before the change.
    GraphicsFlush();
    g_Graphics.viewportX = x;
    g_Graphics.viewportY = y;
    g_Graphics.viewportWidth = width;
    g_Graphics.viewportHeight = height;
    g_DeviceStates.viewportWidth = width;
    g_DeviceStates.viewportHeight = height;
    Graphics::SetViewport(x, y, width, height);
}

// Points the camera at the centre of the view rectangle, (320, 240) for 640 x 480 at the origin.
// The angle is in degrees and turns the up vector: 0 gives (0, 1), 90 gives (-1, 0).
void GR_SetViewProjection(float x, float y, float w, float h, float angle)
{
    g_Graphics.viewX = x;
    g_Graphics.viewY = y;
    g_Graphics.viewWidth = w;
    g_Graphics.viewHeight = h;
    g_Graphics.viewAngle = angle;
    float theta = -angle * 0.017453292f;
    float cx = x + w * 0.5f, cy = y + h * 0.5f;
    Vec3 up{std::sin(theta), std::cos(theta), 0.0f};
    Vec3 target{cx, cy, 0.0f};
    Matrix4 view, projection;
    // These two must match the near and far values passed to the projection calls below.
    g_Graphics.zNear = 1.0f;
    g_Graphics.zFar = 32000.0f;
    bool mode3D = Mode3D();
    if (mode3D && g_GraphicsSettings.perspective)
    {
        // The eye stands w in front of the z = 0 plane. For 640 x 480, a 1 x 0.75 window at
        // distance 1 widens to 640 x 480 there, so flat drawing keeps its size.
        Vec3 eye{cx, cy, -w};
        Matrix_LookAt(view, eye, target, up);
        Graphics::SetMatrix(kMatrixView, view.m);
        g_Graphics.orthographic = false;
        Matrix_Perspective(projection, 1.0f, h / w, 1.0f, 32000.0f);
    }
    else
    {
        // From this eye, the near and far distances cover z from -15999 to 16000.
        Vec3 eye{cx, cy, -16000.0f};
        Matrix_LookAt(view, eye, target, up);
        Graphics::SetMatrix(kMatrixView, view.m);
        g_Graphics.orthographic = true;
        // Outside 3D mode the height is negated, which flips the picture so that y grows
        // downwards.
        Matrix_Ortho(projection, w, mode3D ? h : -h, 1.0f, 32000.0f);
    }
    Graphics::SetMatrix(kMatrixProjection, projection.m);
}

TBitmap* GR_ScreenToTBitmap(int x, int y, int w, int h)
{
    int sw = g_Graphics.screenWidth, sh = g_Graphics.screenHeight;
    if (g_GraphicsEngineHooks.drawRectangleSize) g_GraphicsEngineHooks.drawRectangleSize(&sw, &sh);
    if (x < 0) x = 0;
    if (y < 0) y = 0;
    // A part beyond the right or bottom edge is cut off: x = 600, w = 100 on a 640-wide screen
    // leaves 40. A rectangle wholly outside ends below 1 and gives null.
    if (x + w > sw) w = sw - x;
    if (y + h > sh) h = sh - y;
    if (w < 1 || h < 1) return nullptr;
    TBitmap* bitmap = new TBitmap();
    bitmap->SetWidth(w);
    bitmap->SetHeight(h);
    bitmap->SetPixelFormat(7);
    // The read may change w and h, so the copy below uses the new values and also stops at the
    // bitmap's own height. If the read fails, the bitmap is still returned, without any pixels
    // copied in.
    uint8_t* pixels = Graphics::ReadScreenPixels(sw, sh, x, y, &w, &h);
    if (pixels)
    {
        for (int row = 0; row < h && row < bitmap->GetHeight(); ++row)
        {
            uint8_t* line = nullptr;
            int stride = 0;
            bitmap->GetScanLine(row, &line, &stride);
            if (line) std::memcpy(line, pixels + (size_t)row * w * 4, (size_t)w * 4);
        }
        ZK_FREE(pixels);
    }
    return bitmap;
}

TBitmap* GR_ScreenToTBitmapFull()
{
    return GR_ScreenToTBitmap(0, 0, g_Graphics.screenWidth, g_Graphics.screenHeight);
}

int32_t GR_GetPixel(int x, int y)
{
    return GR_GetPixelWithin(g_Graphics.screenWidth, g_Graphics.screenHeight, x, y);
}

// Reads a 1 x 1 area and exchanges bytes 0 and 2, so a screen word 0xFF112233 comes back as
// 0xFF332211, which is negative as an int32_t. A failed read gives 0, the same as a pixel whose
// bytes are all zero.
int32_t GR_GetPixelWithin(int width, int height, int x, int y)
{
    int w = 1, h = 1;
    uint8_t* p = Graphics::ReadScreenPixels(width, height, x, y, &w, &h);
    if (p == nullptr) return 0;
    uint32_t c;
    std::memcpy(&c, p, 4);
    ZK_FREE(p);
    return (int32_t)((c & 0xFF00FF00u) | ((c >> 16) & 0xFF) | ((c & 0xFF) << 16));
}
