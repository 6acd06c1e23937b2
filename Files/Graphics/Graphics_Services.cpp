#include "Graphics/Graphics_Services.h"
#include "Platform/Platform_Console.h"

namespace
{
int g_transitionSteps = 80;
bool g_deviceUp = false;
int g_textureCount = 0;
} // namespace

bool GR_D3D_Init(void*, int, int, uint32_t)
{
    g_deviceUp = true;
    return true;
}
bool GR_D3D_Start_Frame() { return g_deviceUp; }
bool GR_D3D_Finish_Frame(bool) { return g_deviceUp; }
bool GR_D3D_Reset() { return true; }
void GR_D3D_Shutdown() { g_deviceUp = false; }
namespace Graphics
{
bool ChangeDisplayMode(int, int, int, int) { return true; }
void* CreateTextureFromMemory(const void*, int, void*, int, int) { return nullptr; }
void RestoreWindowed() {}
} // namespace Graphics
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
