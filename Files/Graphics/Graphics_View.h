// Window, views and coordinate mapping. The room is drawn into the
// application surface through up to eight views, and the application surface
// is shown in the window, possibly letterboxed. The drawn-port table says, for
// the frame just drawn, which part of the room each view showed and where;
// mapping runs between window pixels, application-surface pixels and room
// units through it.
#pragma once
#include <cstdint>

class CInstance;

constexpr int kDrawnPorts = 32;

struct DrawnPort
{
    bool active;
    float viewX, viewY, viewW, viewH;
    float portX, portY, portW, portH;
    float angle;
    int32_t surfaceId;
};

// What room drawing keeps for the frame being drawn; the surface, sprite and
// tile drawers read it.
struct RoomDrawState
{
    float portScaleX = 1.0f, portScaleY = 1.0f; // port coordinates to application-surface pixels
    // The port scale the room's views were drawn with this frame (the one
    // above is 1 again while the post-draw events run).
    float viewScaleX = 1.0f, viewScaleY = 1.0f;
    bool guiFlag = false;                 // while the GUI events run
    int drawingView = -1;                 // the room view being drawn (0-7), -1 outside
    int32_t cull[4] = {0, 0, 0, 0};       // left, top, right, bottom of the view in room units
    void* viewTexture = nullptr;          // the view surface's texture while one is drawn into
    CInstance* currentInstance = nullptr; // whose default sprite is being drawn
    // Target frames that were bound before the room drawing began (a room
    // transition's capture) and that it leaves in place.
    int baseStackDepth = 0;
};
extern RoomDrawState g_RoomDraw;

// ---- the drawn ports ----
void View_SetPort(int index, float portX, float portY, float portW, float portH, float viewX, float viewY,
                  float viewW, float viewH, float angle, int surfaceId);
void View_ClearPort(int index);
void View_ClearPorts();
void View_ResetPorts();
const DrawnPort* View_GetPort(int index); // null outside 0-31
int View_ActivePortCount();

// ---- sizes ----
// The window's client size the mapping uses.
void View_WindowSize(int* width, int* height);
int GR_GetAppSurfaceWidth();
int GR_GetAppSurfaceHeight();

// ---- mapping (outputs are left alone when there is nothing to map through) ----
void Window_ToAppSurface(int windowX, int windowY, int* x, int* y);
// x and y are window coordinates less the display rectangle's left and top.
void View_WindowToRoom(int index, int x, int y, int* roomX, int* roomY);
void View_RoomToPort(int index, float roomX, float roomY, int* portX, int* portY);
// Through whichever visible view shows the point; isVisible says whether the
// room's view i (0-7) is visible and draws to no surface; null: no room.
void View_WindowToRoomAny(int windowX, int windowY, int* roomX, int* roomY, bool (*isVisible)(int view),
                          int roomWidth, int roomHeight);
// Where room point (x, y) of drawn port index lies in the window, or false.
bool View_RoomToWindow(int index, float roomX, float roomY, int* windowX, int* windowY);
// The viewport a port is drawn into on the application surface at the port
// scale: x, y, width, height.
void View_PortViewport(float portX, float portY, float portW, float portH, float scaleX, float scaleY,
                       int viewport[4]);
// The application-surface pixel that shows room point (x, y) as the room was
// drawn: through drawn port index and the views' port scale or, with a room
// size given (a room without views), the room stretched over the surface.
// The pixel is the first whose centre lies at or past the point on each axis,
// the one a shape beginning there fills. False when the port shows nothing
// in the application surface (inactive, of no extent, or drawn into a view
// surface).
bool View_RoomToAppSurface(int index, float roomX, float roomY, int roomWidth, int roomHeight, int* x,
                           int* y);

// ---- window colour ----
uint32_t Window_SetColour(uint32_t bgr);
uint32_t Window_GetColour();

// ---- projections and the application surface on the window ----
void GR_SetGUIProjection();
void GR_SetGUIViewMatrix();
// The GUI-layer position shown at window pixel (x, y), through the placement
// the GUI layer is drawn with (GUI size, keep-aspect bars, maximise scales
// and offsets); NaN on an axis where the layer has no extent. False without
// a window size.
bool GR_WindowToGUI(int windowX, int windowY, double* x, double* y);
// Device states for drawing a whole picture as it is (the application surface
// onto the window, a transition's captures), whatever the game has set: no
// culling, depth test, lighting, fog, alpha test or stencil, and alpha
// blending (source alpha over the rest) only when asked. Sent past the
// render-state manager: CRenderStateManager::FlushAll brings its states back.
void GR_SetPictureStates(bool blend);
// Draws the surface onto the render target at the rectangle; full: with the
// states of the application surface's own drawing (no blending, tests or
// culling). clearFirst: the target is cleared to the window colour first.
void GR_DrawAppSurfaceToWindow(int id, float x, float y, float width, float height, bool keepAspect,
                               bool interpolate, bool full, bool clearFirst = false);
void GR_DrawMarker(float x, float y, float alpha);
