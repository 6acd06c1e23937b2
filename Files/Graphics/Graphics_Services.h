// What the runner core uses of the renderer: the device, frames, surfaces,
// views and textures, and the hooks the lower layers draw through.
#pragma once
#include "Graphics/Graphics_D3D.h"
#include "Graphics/Graphics_Draw.h"
#include "Graphics/Graphics_Texture.h"
#include "Graphics/Graphics_Surface.h"
#include "Graphics/Graphics_View.h"
#include "Render/Render_API.h"
#include "Object/Object_Services.h" // Graphics_MultisampleMask

#include <cstdint>

// Fills the hooks the lower layers draw through (the world's drawing, the
// built-in images' textures, the error dialog's window) with the functions
// below; the entry calls it at start-up.
void Graphics_InstallHooks();

// The display state that the game window and the input code read and write.
struct DisplayState
{
    int clientWidth = 0, clientHeight = 0;         // the window's client area
    int outerWidth = 0, outerHeight = 0;           // with the frame
    int windowedWidth = 0, windowedHeight = 0;     // the game's default window size
    int requestedWidth = -1, requestedHeight = -1; // client size asked for (-1 none)
    bool resetPending = false;                     // a display reset is due at the next frame
    bool keepPosition = false;                     // the reset leaves the window where it is
    int backBufferWidth = 0, backBufferHeight = 0;
    int desktopWidth = 0, desktopHeight = 0;
    int guiWidth = -1, guiHeight = -1; // -1: the back-buffer size counts
    // The GUI layer's placement: offsets 2147483648 when not given, the
    // maximise flag and the scales of display_set_gui_maximise.
    float guiOffsetX = -1.0f, guiOffsetY = -1.0f;
    bool guiMaximise = false;
    float guiScaleX = 1.0f, guiScaleY = 1.0f;
};
extern DisplayState g_DisplayState;
// The part of the client area that shows the game picture: left, top, right, bottom.
void Window_GetDisplayRect(int* left, int* top, int* right, int* bottom);

namespace Graphics
{
// A texture record made from a DDS or PNG image in memory (the device layer's
// CreateTextureFromMemory); scratch must hold a TextureImageInfo. Null
// without a device or when the image cannot be read.
void* CreateTextureFromMemory(const void* data, int size, void* scratch, int formatCode, int flag);
// The window's pixels (width x height, 4 bytes each, blue-green-red-alpha) from
// the application surface or back buffer as a new memory-manager block; null
// when there is no device.
unsigned char* ReadScreenPixels(int width, int height);
} // namespace Graphics
// Writes 4-byte pixels as an 8-bit RGBA PNG file, each pixel's bytes in
// memory order as red, green, blue and alpha (Graphics_Bitmap32.cpp).
bool write_png_file(const char* path, const unsigned char* pixels, int width, int height);
void Graphics_PrintFrameStats();
void Shader_FreeAll();
void Room_SetDisplaySize();
int GR_Transition_GetSteps();
void GR_Transition_SetSteps(int steps);
void DrawRoom();
// Graphics_Functions.cpp: the vertex-buffer, shader and vertex-format script
// functions; the checked (testing) or fast element writers of the vertex buffers.
void InitVertexBufferFunctions();
void InitShaderFunctions();
void InitVertexFormatFunctions();
void SetVertexChecking(bool checked);
void Vertex_SetReleaseMode(bool testing);

// The display values the run state resets at every turn of the restart loop.
struct AppSurfaceState
{
    uint32_t surfaceId = 0xFEEEDEAD; // no surface
    bool drawEnabled = true;
    int portWidth = -1, portHeight = -1; // the application surface's current size
    bool inUse = true;                   // the enable option as it was when this frame began
    bool resizePending = false;
    int pendingWidth = 0, pendingHeight = 0;
    int recordedWidth = 0, recordedHeight = 0; // the size it was made with
    int other[3] = {-1, -1, -1};
    bool enabled = true;                 // application_surface_enable
    int nextWidth = -1, nextHeight = -1; // the size it is next made with (-1: the window's)
};
extern AppSurfaceState g_AppSurface;
// The mouse position of a device in room coordinates, mapped through the views.
double Views_MouseX(int device);
double Views_MouseY(int device);
// Puts the GUI-layer settings back to their start values (every game-data load).
void GR_ResetGUILayer();
