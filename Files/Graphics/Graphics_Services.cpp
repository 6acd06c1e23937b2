#include "Graphics/Graphics_Services.h"
#include "Graphics/Graphics_Shader.h"
#include "Render/Render_API.h"
#include "Code/Code_Services.h"
#include "Platform/Platform_BuiltinImage.h"
#include "Platform/Platform_Console.h"
#include "Platform/Platform_Memory.h"
#include "Host/Window/Window.h"

#include <cstring>

namespace
{
} // namespace

DisplayState g_DisplayState;

namespace Graphics
{
// The built-in images' form of the call: the scratch record receives the
// image information; the last argument has no use on this platform.
void* CreateTextureFromMemory(const void* data, int size, void* scratch, int formatCode, int)
{
    return CreateTextureFromMemory(data, size, static_cast<TextureImageInfo*>(scratch), formatCode);
}
// The whole width x height block always: a smaller picture fills its top-left part.
unsigned char* ReadScreenPixels(int width, int height)
{
    int w = width, h = height;
    uint8_t* got = ReadScreenPixels(width, height, 0, 0, &w, &h);
    if (got == nullptr || (w == width && h == height)) return got;
    uint8_t* block = static_cast<uint8_t*>(ZK_ALLOC((size_t)width * height * 4));
    for (int y = 0; y < h; ++y)
        std::memcpy(block + (size_t)y * width * 4, got + (size_t)y * w * 4, (size_t)w * 4);
    ZK_FREE(got);
    return block;
}
} // namespace Graphics
void Graphics_PrintFrameStats() {}

AppSurfaceState g_AppSurface;
void GR_ResetGUILayer() {}

void Graphics_InstallHooks()
{
    BuiltinImage_TextureFromMemory = Graphics::CreateTextureFromMemory;
    g_ScriptRunner.restoreWindowed = Graphics::RestoreWindowed;
    // A plain message box too leaves full screen first, so that it shows.
    g_MessageBoxHooks.restoreWindowed = Graphics::RestoreWindowed;
    g_WorldDraw.primitiveBegin = GR_Draw_PrimitiveBegin;
    g_WorldDraw.vertex = GR_Draw_Vertex;
    g_WorldDraw.primitiveEnd = GR_Draw_PrimitiveEnd;
    g_WorldDraw.rectangleColour = GR_Draw_RectangleColour;
    g_WorldDraw.resetGUILayer = GR_ResetGUILayer;
    Shader_InstallHooks();
    GR_Surface_InstallHooks();
}
