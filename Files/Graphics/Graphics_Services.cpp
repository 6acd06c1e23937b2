#include "Graphics/Graphics_Services.h"
#include "Code/Code_Services.h"
#include "Platform/Platform_BuiltinImage.h"
#include "Platform/Platform_Console.h"
#include "Platform/Platform_Memory.h"
#include "Host/Window/Window.h"

namespace
{
int g_transitionSteps = 80;
bool g_deviceUp = false;
int g_textureCount = 0;
} // namespace

DisplayState g_DisplayState;

// The device shows the window it draws into; the back buffer has the window's size.
bool GR_D3D_Init(void*, int width, int height, uint32_t)
{
    g_deviceUp = true;
    g_DisplayState.backBufferWidth = width;
    g_DisplayState.backBufferHeight = height;
    host::GameWindow_Show();
    return true;
}

void Window_GetDisplayRect(int* x, int* y, int* width, int* height)
{
    *x = *y = 0;
    *width = g_DisplayState.clientWidth;
    *height = g_DisplayState.clientHeight;
}
bool GR_D3D_Start_Frame() { return g_deviceUp; }
bool GR_D3D_Finish_Frame(bool) { return g_deviceUp; }
// The reset that a resize or fullscreen request asked for: nothing to redo yet.
bool GR_D3D_Reset()
{
    g_DisplayState.resetPending = false;
    return true;
}
void GR_D3D_Shutdown() { g_deviceUp = false; }
namespace Graphics
{
bool ChangeDisplayMode(int, int, int, int) { return true; }
void* CreateTextureFromMemory(const void*, int, void*, int, int) { return nullptr; }
unsigned char* ReadScreenPixels(int, int) { return nullptr; }
// Nothing is drawn: the vertices go to a scratch block that the next call reuses.
namespace
{
VertexReservation s_lastReservation;
}

void* AllocVerts(int primitiveType, void* texture, int vertexSize, int count)
{
    static void* s_scratch = nullptr;
    static size_t s_size = 0;
    size_t need = (size_t)(vertexSize > 0 ? vertexSize : 1) * (size_t)(count > 0 ? count : 1);
    if (need > s_size)
    {
        ZK_FREE(s_scratch);
        s_scratch = ZK_ALLOC(need);
        s_size = need;
    }
    s_lastReservation = VertexReservation{primitiveType, texture, vertexSize, count, s_scratch};
    return s_scratch;
}

const VertexReservation& LastVertexReservation()
{
    return s_lastReservation;
}
void RestoreWindowed() {}
} // namespace Graphics
bool write_png_file(const char*, const unsigned char*, int, int) { return false; }
void Graphics_PrintFrameStats() {}
void GR_Draw_Init() {}
void View_ResetPorts() {}
void GR_Texture_Shutdown() { g_textureCount = 0; }
int GR_Texture_CreateFromChunk(const void*, uint32_t, int, int) { return g_textureCount++; }
void Shader_FreeAll() {}
void GR_Text_FreeDefaultFont() {}
void Room_SetDisplaySize() {}
void Window_SetColour(uint32_t) {}
int GR_Transition_GetSteps() { return g_transitionSteps; }
void GR_Transition_SetSteps(int steps) { g_transitionSteps = steps < 1 ? 1 : steps; }
void GR_SetGUIViewMatrix() {}
void DrawRoom() {}
void InitVertexBufferFunctions() {}
void InitShaderFunctions() {}
void InitVertexFormatFunctions() {}
void Vertex_SetReleaseMode(bool) {}

AppSurfaceState g_AppSurface;
double Views_MouseX(int) { return 0.0; }
double Views_MouseY(int) { return 0.0; }
void GR_ResetGUILayer() {}
void GR_Draw_PrimitiveBegin(int, int) {}
void GR_Draw_Vertex(double, double) {}
void GR_Draw_PrimitiveEnd() {}
void GR_Draw_RectangleColour(float, float, float, float, uint32_t, uint32_t, uint32_t, uint32_t, bool) {}

void Graphics_InstallHooks()
{
    BuiltinImage_TextureFromMemory = Graphics::CreateTextureFromMemory;
    g_ScriptRunner.restoreWindowed = Graphics::RestoreWindowed;
    g_WorldDraw.primitiveBegin = GR_Draw_PrimitiveBegin;
    g_WorldDraw.vertex = GR_Draw_Vertex;
    g_WorldDraw.primitiveEnd = GR_Draw_PrimitiveEnd;
    g_WorldDraw.rectangleColour = GR_Draw_RectangleColour;
    g_WorldDraw.resetGUILayer = GR_ResetGUILayer;
}
