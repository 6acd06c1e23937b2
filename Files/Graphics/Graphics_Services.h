// What the runner core uses of the renderer. Until drawing exists these do
// the least: the device "starts", frames begin and end, nothing is drawn.
#pragma once
#include <cstdint>

bool GR_D3D_Init(void* window, int width, int height, uint32_t infoFlags);
bool GR_D3D_Start_Frame();
bool GR_D3D_Finish_Frame(bool present);
bool GR_D3D_Reset();
void GR_D3D_Shutdown();
namespace Graphics
{
bool ChangeDisplayMode(int width, int height, int refresh, int bitsPerPixel);
void RestoreWindowed();
} // namespace Graphics
void Graphics_PrintFrameStats();
void GR_Draw_Init();
void View_ResetPorts();
void GR_Texture_Shutdown();
void Shader_FreeAll();
void GR_Text_FreeDefaultFont();
void Room_SetDisplaySize();
void Window_SetColour(uint32_t colour);
int GR_Transition_GetSteps();
void GR_Transition_SetSteps(int steps);
void GR_SetGUIViewMatrix();
void DrawRoom();
void InitVertexBufferFunctions();
void InitShaderFunctions();
void InitVertexFormatFunctions();
void Vertex_SetReleaseMode(bool testing);
