// Graphics start-up, reset and frame: the engine-side layer over the device.
// It opens the device for the game window, puts every stored drawing setting
// back after creation or reset, wraps each frame, keeps the drawing-area size,
// the viewport and the 2D/3D view and projection, and reads screen pixels.
#pragma once
#include <cstdint>

class TBitmap;
struct PlatformTexture;

bool GR_D3D_Init(void* window, int width, int height, uint32_t options);
void GR_D3D_SettingsInit();
bool GR_D3D_Reset();
void GR_D3D_Shutdown();
bool GR_D3D_Start_Frame();
bool GR_D3D_Finish_Frame(bool present);
bool GR_D3D_ShowBlankFrame();
void GR_D3D_CreateWhiteTexture();
void GR_D3D_FreeWhiteTexture();
void GR_D3D_ClearAll();
void GR_D3D_ReportError(int32_t code, const char* format, ...) __attribute__((format(printf, 2, 3)));
void GR_GetScreenSize(int* width, int* height);
void GR_SetScreenSize(int width, int height);
void GR_SetViewport(int x, int y, int width, int height);
void GR_SetViewProjection(float x, float y, float width, float height, float angle);
TBitmap* GR_ScreenToTBitmap(int x, int y, int width, int height);
TBitmap* GR_ScreenToTBitmapFull();
// The pixel at (x, y) of the screen read-back (the application surface while
// it is in use, else the back buffer), read within the drawing area or
// within the given size; 0 when it cannot be read.
int32_t GR_GetPixel(int x, int y);
int32_t GR_GetPixelWithin(int width, int height, int x, int y);

struct GraphicsGlobals
{
    int screenWidth = 640, screenHeight = 480;
    int viewportX = -1, viewportY = -1, viewportWidth = -1, viewportHeight = -1;
    float viewX = -1.0f, viewY = -1.0f, viewWidth = -1.0f, viewHeight = -1.0f, viewAngle = -1.0f;
    bool orthographic = true;
    float zNear = 1.0f, zFar = 32000.0f;
    int whiteTextureId = -1;
    PlatformTexture* whiteTexture = nullptr;
    int64_t presentTime = 0;
};
extern GraphicsGlobals g_Graphics;

// What start-up and frames ask of the engine pieces above the device layer;
// each does the least until its owner fills it.
struct GraphicsEngineHooks
{
    void (*freeUserVertexBuffers)() = nullptr;
    // The width and height of the drawing rectangle room drawing keeps (0: the drawing area).
    void (*drawRectangleSize)(int* width, int* height) = nullptr;
};
extern GraphicsEngineHooks g_GraphicsEngineHooks;

// Times a named engine scope for the profiler while profiling is on.
class CProfileScope
{
  public:
    explicit CProfileScope(int id);
    ~CProfileScope();

  private:
    bool m_open;
};
