#include "Graphics/Graphics_View.h"
#include "Code/Code_Args.h"
#include "Graphics/Graphics_D3D.h"
#include "Graphics/Graphics_Draw.h"
#include "Graphics/Graphics_RenderState.h"
#include "Graphics/Graphics_Services.h"
#include "Graphics/Graphics_Settings.h"
#include "Graphics/Graphics_Surface.h"
#include "Graphics/Graphics_Texture.h"
#include "Render/Render_API.h"
#include "Host/Window/Window.h"
#include "Platform/Platform_Maths.h"

#include <cmath>

RoomDrawState g_RoomDraw;

namespace
{
DrawnPort g_ports[kDrawnPorts];
int g_activePorts = 0;
uint32_t g_windowColour = 0xFF000000u;

// Rounds to the nearest integer (halves to even, as the FPU does; NaN and
// values out of range give INT32_MIN).
int Round(double v)
{
    return Real_RoundInt32(v);
}

bool Usable(int index)
{
    return index >= 0 && index < kDrawnPorts && g_ports[index].active;
}

// Where a point of the drawing plane lands on the target, in whole-pixel
// units with pixel edges at integers; false when the transform is not a flat
// one (no perspective) or the point falls outside the depth range.
bool TargetPoint(const float* m, float x, float y, float z, double* px, double* py)
{
    const double cx = x * m[0] + y * m[4] + z * m[8] + m[12], cy = x * m[1] + y * m[5] + z * m[9] + m[13],
                 cz = x * m[2] + y * m[6] + z * m[10] + m[14];
    if (m[3] != 0.0f || m[7] != 0.0f || m[11] != 0.0f || m[15] != 1.0f || !(cz >= 0.0 && cz <= 1.0))
        return false;
    const GraphicsGlobals& g = g_Graphics;
    // Pixel centres sit half a pixel in from the edges.
    *px = g.viewportX + (cx + 1.0) / 2.0 * g.viewportWidth + 0.5;
    *py = g.viewportY + (1.0 - cy) / 2.0 * g.viewportHeight + 0.5;
    return true;
}

bool WholePixel(double v, int* out)
{
    const double r = std::nearbyint(v);
    if (std::fabs(v - r) > 1e-3 || std::fabs(r) > 65536.0) return false;
    *out = (int)r;
    return true;
}

// The application surface drawn one texel to one pixel at a whole-pixel
// place, with point sampling and nothing that changes its texels on the way
// (shader, blending, alpha test, fog, lighting, depth or stencil test, masked
// channels, culling), puts exactly its texels on the target: the device then
// copies them, which costs far less than drawing them. The copy reads the
// surface's render target, so its texture is not resolved for this. With
// `clear` the target is cleared to that colour first (colour, depth and
// stencil); a copy over all of the target leaves the colour out, as the copy
// replaces every pixel of it. *cleared says whether the clear was made.
bool CopyAppSurface(PlatformTexture* t, int sw, int sh, float x, float y, float w, float h,
                    const uint32_t* clear, bool* cleared)
{
    host::Device* d = DeviceState.device;
    if (d == nullptr || t == nullptr || t->surface == nullptr || t->Width() != sw || t->Height() != sh)
        return false;
    if (g_GraphicsHooks.shaderActive && g_GraphicsHooks.shaderActive()) return false;
    GraphicsFlush(); // the states set for the drawing reach the device
    // A state never sent since the device was made has the device's initial
    // value (depth test on where there is a depth buffer: taken as on).
    auto state = [](uint32_t id, uint32_t initial)
    { return g_DeviceStates.cache[id] == 0xFFFFFFFFu ? initial : g_DeviceStates.cache[id]; };
    if (state(host::RS_ALPHABLENDENABLE, 0) != 0 || state(host::RS_ALPHATESTENABLE, 0) != 0 ||
        state(host::RS_ZENABLE, 1) != 0 || state(host::RS_STENCILENABLE, 0) != 0 ||
        state(host::RS_FOGENABLE, 0) != 0 || state(host::RS_LIGHTING, 1) != 0 ||
        state(host::RS_CULLMODE, 3) != 1 || state(host::RS_COLORWRITEENABLE, 15) != 15 ||
        state(host::RS_FILLMODE, 3) != 3)
        return false;
    const float* m = g_DeviceStates.matrices[kMatrixWorldViewProjection];
    double x0, y0, x1, y1;
    int left, top, right, bottom;
    if (!TargetPoint(m, x, y, DrawState.depth, &x0, &y0) ||
        !TargetPoint(m, x + w, y + h, DrawState.depth, &x1, &y1) || !WholePixel(x0, &left) ||
        !WholePixel(y0, &top) || !WholePixel(x1, &right) || !WholePixel(y1, &bottom))
        return false;
    // Axis-aligned, unmirrored, one texel per pixel, wholly inside the viewport.
    const GraphicsGlobals& g = g_Graphics;
    if (m[1] != 0.0f || m[4] != 0.0f || right - left != sw || bottom - top != sh || left < g.viewportX ||
        top < g.viewportY || right > g.viewportX + g.viewportWidth || bottom > g.viewportY + g.viewportHeight)
        return false;
    host::SurfaceDesc source{};
    if (host::Failed(t->surface->GetDesc(&source)) || source.MultiSampleType >= 2) return false;
    host::Surface* target = nullptr;
    if (host::Failed(d->GetRenderTarget(0, &target)) || target == nullptr) return false;
    host::SurfaceDesc targetDesc{};
    const bool all = !host::Failed(target->GetDesc(&targetDesc)) && left == 0 && top == 0 &&
                     right == (int)targetDesc.Width && bottom == (int)targetDesc.Height;
    if (clear)
    {
        Graphics::Clear(*clear, 1.0f, 0, all ? 6 : 7);
        *cleared = !all;
    }
    const host::Rect from{0, 0, sw, sh}, to{left, top, right, bottom};
    const bool copied = !host::Failed(d->StretchRect(t->surface, &from, target, &to, host::TEXF_POINT));
    target->Release();
    return copied;
}

// Keeps a division out of inf and NaN: a zero or negative extent maps nothing.
bool Positive(double v)
{
    return v > 0.0;
}
} // namespace

void View_SetPort(int index, float portX, float portY, float portW, float portH, float viewX, float viewY,
                  float viewW, float viewH, float angle, int surfaceId)
{
    if (index < 0 || index >= kDrawnPorts) return;
    DrawnPort& p = g_ports[index];
    if (!p.active) ++g_activePorts;
    p = DrawnPort{true, viewX, viewY, viewW, viewH, portX, portY, portW, portH, angle, surfaceId};
}

void View_ClearPort(int index)
{
    if (index < 0 || index >= kDrawnPorts) return;
    if (g_ports[index].active) --g_activePorts;
    g_ports[index].active = false;
}

void View_ClearPorts()
{
    for (DrawnPort& p : g_ports)
        p.active = false;
    g_activePorts = 0;
}

void View_ResetPorts()
{
    View_ClearPorts();
}

const DrawnPort* View_GetPort(int index)
{
    return index >= 0 && index < kDrawnPorts ? &g_ports[index] : nullptr;
}

int View_ActivePortCount()
{
    return g_activePorts;
}

void View_WindowSize(int* width, int* height)
{
    *width = DeviceState.clientWidth;
    *height = DeviceState.clientHeight;
    if (DeviceState.device == nullptr || *width <= 0 || *height <= 0)
    {
        *width = g_DisplayState.clientWidth;
        *height = g_DisplayState.clientHeight;
    }
}

int GR_GetAppSurfaceWidth()
{
    return g_AppSurface.recordedWidth;
}

int GR_GetAppSurfaceHeight()
{
    return g_AppSurface.recordedHeight;
}

void Window_GetDisplayRect(int* left, int* top, int* right, int* bottom)
{
    int cw, ch;
    View_WindowSize(&cw, &ch);
    *left = *top = 0;
    *right = cw;
    *bottom = ch;
    const int sw = g_AppSurface.portWidth, sh = g_AppSurface.portHeight;
    if (!DeviceState.keepAspect || !g_AppSurface.inUse || sw <= 0 || sh <= 0) return;
    const double a = (double)sw / (double)sh;
    if ((double)ch > (double)cw / a)
    {
        const double g = (double)sh / (double)sw * cw;
        *top = (int)((ch - g) / 2.0);
        *bottom = (int)(*top + g);
    }
    else
    {
        const double d = ch * a;
        *left = (int)((cw - d) / 2.0);
        *right = (int)(*left + d);
    }
}

void Window_ToAppSurface(int windowX, int windowY, int* x, int* y)
{
    int left, top, right, bottom, cw, ch;
    Window_GetDisplayRect(&left, &top, &right, &bottom);
    View_WindowSize(&cw, &ch);
    const double spanW = cw - 2 * left, spanH = ch - 2 * top;
    if (Positive(spanW)) *x = (int)((double)g_AppSurface.recordedWidth / spanW * (windowX - left));
    if (Positive(spanH)) *y = (int)((double)g_AppSurface.recordedHeight / spanH * (windowY - top));
}

void View_WindowToRoom(int index, int x, int y, int* roomX, int* roomY)
{
    if (!Usable(index)) return;
    const DrawnPort& p = g_ports[index];
    if (p.portW == 0.0f || p.portH == 0.0f) return;
    int left, top, right, bottom, cw, ch;
    Window_GetDisplayRect(&left, &top, &right, &bottom);
    View_WindowSize(&cw, &ch);
    const double spanW = cw - 2 * left, spanH = ch - 2 * top;
    const double sx = g_RoomDraw.portScaleX, sy = g_RoomDraw.portScaleY;
    int sw = g_AppSurface.portWidth, sh = g_AppSurface.portHeight;
    if (sw <= 0 || sh <= 0) sw = cw, sh = ch;
    if (!Positive(spanW) || !Positive(spanH) || sx == 0.0 || sy == 0.0) return;
    int ax = Real_TruncInt32((double)sw / spanW / sx * x);
    int ay = Real_TruncInt32((double)sh / spanH / sy * y);
    ax = Real_TruncInt32((double)ax - Real_TruncInt32(p.portX));
    ay = Real_TruncInt32((double)ay - Real_TruncInt32(p.portY));
    const double lx = (double)ax * p.viewW / p.portW, ly = (double)ay * p.viewH / p.portH;
    if (std::fabs(p.angle) < 0.01f)
    {
        *roomX = Round(p.viewX + lx);
        *roomY = Round(p.viewY + ly);
        return;
    }
    const double t = -p.angle * M_PI / 180.0;
    const double dx = lx - p.viewW / 2.0, dy = ly - p.viewH / 2.0;
    *roomX = Round(p.viewX + p.viewW / 2.0 + std::cos(t) * dx + std::sin(t) * dy);
    *roomY = Round(p.viewY + p.viewH / 2.0 - std::sin(t) * dx + std::cos(t) * dy);
}

void View_RoomToPort(int index, float roomX, float roomY, int* portX, int* portY)
{
    *portX = Round(roomX);
    *portY = Round(roomY);
    if (!Usable(index)) return;
    const DrawnPort& p = g_ports[index];
    if (p.viewW == 0.0f || p.viewH == 0.0f) return;
    const double px = (roomX - p.viewX) * (double)p.portW / p.viewW;
    const double py = (roomY - p.viewY) * (double)p.portH / p.viewH;
    if (std::fabs(p.angle) < 0.01f)
    {
        *portX = Round(p.portX + px);
        *portY = Round(p.portY + py);
        return;
    }
    const double t = p.angle * M_PI / 180.0;
    const double dx = px - p.portW / 2.0, dy = py - p.portH / 2.0;
    *portX = Round(p.portX + p.portW / 2.0 + std::cos(t) * dx + std::sin(t) * dy);
    *portY = Round(p.portY + p.portH / 2.0 - std::sin(t) * dx + std::cos(t) * dy);
}

void View_WindowToRoomAny(int windowX, int windowY, int* roomX, int* roomY, bool (*isVisible)(int view),
                          int roomWidth, int roomHeight)
{
    int left, top, right, bottom, cw, ch;
    Window_GetDisplayRect(&left, &top, &right, &bottom);
    View_WindowSize(&cw, &ch);
    const int x = windowX - left, y = windowY - top;
    // Only ports 0-7 have a room view behind them.
    auto candidate = [&](int i) {
        return g_ports[i].active && g_ports[i].surfaceId == -1 && isVisible != nullptr && isVisible(i);
    };
    bool any = false;
    for (int i = 0; i < 8 && !any; ++i)
        any = candidate(i);
    if (any)
    {
        for (int i = 7; i >= 0; --i)
        {
            if (!candidate(i)) continue;
            View_WindowToRoom(i, x, y, roomX, roomY);
            const DrawnPort& p = g_ports[i];
            if (p.viewX <= *roomX && *roomX < p.viewX + p.viewW && p.viewY <= *roomY && *roomY < p.viewY + p.viewH)
                return;
        }
        return;
    }
    if (isVisible == nullptr) roomWidth = roomHeight = 1;
    const double spanW = cw - 2 * left, spanH = ch - 2 * top;
    if (isVisible == nullptr)
    {
        *roomX = x;
        *roomY = y;
        return;
    }
    if (Positive(spanW)) *roomX = (int)((double)x * roomWidth / spanW);
    if (Positive(spanH)) *roomY = (int)((double)y * roomHeight / spanH);
}

bool View_RoomToWindow(int index, float roomX, float roomY, int* windowX, int* windowY)
{
    if (!Usable(index)) return false;
    const DrawnPort& p = g_ports[index];
    if (p.viewW == 0.0f || p.viewH == 0.0f) return false;
    const double ly = (roomY - p.viewY) * (double)p.portH / p.viewH;
    const double lx = (roomX - p.viewX) * (double)p.portW / p.viewW;
    if (std::fabs(p.angle) < 0.01f)
    {
        *windowX = Real_TruncInt32(p.portX + lx);
        *windowY = Real_TruncInt32(p.portY + ly);
        return true;
    }
    const double t = p.angle * M_PI / 180.0;
    const double dx = lx - p.portW / 2.0, dy = ly - p.portH / 2.0;
    *windowX = Real_TruncInt32(p.portX + p.portW / 2.0 + std::cos(t) * dx + std::sin(t) * dy);
    *windowY = Real_TruncInt32(p.portY + p.portH / 2.0 - std::sin(t) * dx + std::cos(t) * dy);
    return true;
}

void View_PortViewport(float portX, float portY, float portW, float portH, float scaleX, float scaleY,
                       int viewport[4])
{
    viewport[0] = Real_TruncInt32(portX * scaleX);
    viewport[1] = Real_TruncInt32(portY * scaleY);
    viewport[2] = Real_TruncInt32(portW * scaleX);
    viewport[3] = Real_TruncInt32(portH * scaleY);
}

bool View_RoomToAppSurface(int index, float roomX, float roomY, int roomWidth, int roomHeight, int* x, int* y)
{
    // The viewport the room was drawn into and the room rectangle it showed.
    double vpX = 0.0, vpY = 0.0, vpW, vpH, viewX = 0.0, viewY = 0.0, viewW, viewH, angle = 0.0;
    if (roomWidth > 0 && roomHeight > 0)
    {
        vpW = g_AppSurface.portWidth;
        vpH = g_AppSurface.portHeight;
        viewW = roomWidth;
        viewH = roomHeight;
    }
    else
    {
        if (!Usable(index)) return false;
        const DrawnPort& p = g_ports[index];
        if (p.surfaceId != -1 || p.viewW == 0.0f || p.viewH == 0.0f || p.portW == 0.0f || p.portH == 0.0f)
            return false;
        int vp[4];
        View_PortViewport(p.portX, p.portY, p.portW, p.portH, g_RoomDraw.viewScaleX, g_RoomDraw.viewScaleY,
                          vp);
        vpX = vp[0], vpY = vp[1], vpW = vp[2], vpH = vp[3];
        viewX = p.viewX, viewY = p.viewY, viewW = p.viewW, viewH = p.viewH, angle = p.angle;
    }
    if (!Positive(vpW) || !Positive(vpH)) return false;
    // The view turns the room about its centre, then the projection scales it
    // onto the viewport.
    const double t = angle * M_PI / 180.0;
    const double dx = roomX - (viewX + viewW / 2.0), dy = roomY - (viewY + viewH / 2.0);
    const bool turned = std::fabs(angle) >= 0.01;
    const double c = turned ? std::cos(t) : 1.0, s = turned ? std::sin(t) : 0.0;
    const double px = vpX + vpW / 2.0 + (c * dx + s * dy) * vpW / viewW;
    const double py = vpY + vpH / 2.0 + (-s * dx + c * dy) * vpH / viewH;
    // A pixel is filled when its centre lies inside a shape, its left and top
    // edges included; the small allowance keeps rounding off an exact edge.
    constexpr double kEdge = 1.0 / 1024.0;
    const double fx = std::ceil(px - 0.5 - kEdge), fy = std::ceil(py - 0.5 - kEdge);
    // A point far outside (or not a number) lies off the surface.
    const bool near = std::fabs(fx) < 1e9 && std::fabs(fy) < 1e9;
    *x = near ? (int)fx : -1;
    *y = near ? (int)fy : -1;
    return true;
}

uint32_t Window_SetColour(uint32_t bgr)
{
    g_windowColour = (bgr & 0xFFFFFFu) + 0xFF000000u;
    return g_windowColour;
}

uint32_t Window_GetColour()
{
    return g_windowColour & 0xFFFFFFu;
}

void GR_SetGUIProjection()
{
    int cw, ch;
    View_WindowSize(&cw, &ch);
    GR_SetViewport(0, 0, cw, ch);
    Matrix4 projection;
    Matrix_Ortho(projection, (float)cw, -(float)ch, 1.0f, 32000.0f);
    Graphics::SetMatrix(kMatrixProjection, projection.m);
    GR_SetGUIViewMatrix();
}

namespace
{
// Where the GUI layer lies: GUI point (x, y) is at (sx x + tx, sy y + ty) of
// the GUI projection's plane, whose centre is the window's.
struct GuiPlacement
{
    float sx = 1.0f, sy = 1.0f, tx = 0.0f, ty = 0.0f;
};
GuiPlacement GuiLayerPlacement()
{
    int left, top, right, bottom, cw, ch;
    Window_GetDisplayRect(&left, &top, &right, &bottom);
    View_WindowSize(&cw, &ch);
    const DisplayState& d = g_DisplayState;
    const float dw = (float)(right - left), dh = (float)(bottom - top);
    GuiPlacement g;
    if (d.guiMaximise)
    {
        constexpr float kNotGiven = 2147483648.0f;
        g.sx = d.guiScaleX;
        g.sy = d.guiScaleY;
        g.tx = -std::floor(cw / 2.0f);
        g.ty = -std::floor(ch / 2.0f);
        if (d.guiOffsetX != kNotGiven) g.tx += d.guiOffsetX;
        if (d.guiOffsetY != kNotGiven) g.ty += d.guiOffsetY;
    }
    else
    {
        if (d.guiWidth > 0) g.sx = dw / (float)d.guiWidth;
        if (d.guiHeight > 0) g.sy = dh / (float)d.guiHeight;
        g.tx = -std::floor(dw / 2.0f);
        g.ty = -std::floor(dh / 2.0f);
    }
    return g;
}

// The GUI unit a window pixel shows on one axis: the projection puts the
// plane's centre at the window's and the half-pixel correction moves it
// half a pixel back, so GUI position u lies at window position
// s u + t + size / 2 - 1/2 with pixel centres at whole numbers, and a pixel
// shows the unit its centre falls in. NaN when the layer has no extent there.
double GuiUnitAt(int pixel, float s, float t, int size)
{
    const double u = std::floor(((double)pixel + 0.5 - (double)t - size / 2.0) / (double)s);
    return std::isfinite(u) ? u : std::nan("");
}
} // namespace

void GR_SetGUIViewMatrix()
{
    const GuiPlacement g = GuiLayerPlacement();
    // The eye sits 16000 units in front of the drawing plane, as in the room projection.
    const float view[16] = {g.sx, 0, 0, 0, 0, g.sy, 0, 0, 0, 0, 1, 0, g.tx, g.ty, 16000.0f, 1};
    Graphics::SetMatrix(kMatrixView, view);
}

bool GR_WindowToGUI(int windowX, int windowY, double* x, double* y)
{
    int cw, ch;
    View_WindowSize(&cw, &ch);
    if (cw <= 0 || ch <= 0) return false;
    const GuiPlacement g = GuiLayerPlacement();
    *x = GuiUnitAt(windowX, g.sx, g.tx, cw);
    *y = GuiUnitAt(windowY, g.sy, g.ty, ch);
    return true;
}

void GR_SetPictureStates(bool blend)
{
    Graphics::SaveDeviceStates();
    Graphics::SetRenderState(8, 0);  // culling
    Graphics::SetRenderState(1, 0);  // depth test
    Graphics::SetRenderState(21, 0); // lighting
    Graphics::SetRenderState(13, 0); // fog
    Graphics::SetRenderState(12, blend ? 1 : 0);
    if (blend)
    {
        Graphics::SetRenderState(6, 5); // source alpha
        Graphics::SetRenderState(7, 6); // inverse source alpha
    }
    Graphics::SetRenderState(5, 0);  // alpha test
    Graphics::SetRenderState(25, 0); // stencil
}

void GR_DrawAppSurfaceToWindow(int id, float x, float y, float w, float h, bool keepAspect, bool interpolate,
                               bool full, bool clearFirst)
{
    GraphicsFlush();
    CSurface* s = GR_Surface_Find(id);
    const bool usable =
        s != nullptr && GR_Texture_Get(s->texture) != nullptr && s->width > 0 && s->height > 0;
    // A clear that draws (some adapters') depends on the states set below: it comes first.
    bool cleared = !clearFirst;
    if (!cleared && (!usable || DeviceState.manualClear))
    {
        GR_Draw_Clear(Window_GetColour());
        cleared = true;
    }
    if (!usable) return;
    const float sw = (float)s->width, sh = (float)s->height;
    if (full)
    {
        GR_SetPictureStates(false);
        GR_Texture_SetInterpolationExt(0, interpolate);
    }
    if (keepAspect && w > 0.0f && h > 0.0f)
    {
        const float a = sw / sh;
        if (h > w / a)
        {
            const float drawn = sh / sw * w;
            y += (h - drawn) / 2.0f;
            h = drawn;
        }
        else if (h < w / a)
        {
            const float drawn = h * a;
            x += (w - drawn) / 2.0f;
            w = drawn;
        }
    }
    const uint32_t colour = Window_GetColour();
    if (!(full && !interpolate &&
          CopyAppSurface(GR_Texture_Get(s->texture), s->width, s->height, x, y, w, h,
                         cleared ? nullptr : &colour, &cleared)))
    {
        // The device's clear depends on no render state: made here, it is the clear made before them.
        if (!cleared) GR_Draw_Clear(colour);
        GR_Surface_DrawStretched(id, x, y, w, h, 0xFFFFFF, 1.0f);
    }
    GraphicsFlush();
    if (full) g_RenderStateManager.FlushAll();
}

void GR_DrawMarker(float x, float y, float alpha)
{
    const uint32_t argb = (AlphaToByte(alpha) << 24) | 0xFFFFFFu;
    auto* v = static_cast<BatchVertex*>(Graphics::AllocVerts(host::PT_TRIANGLELIST, nullptr, 24, 6));
    if (v == nullptr) return;
    const float l = x - 32.0f, t = y - 32.0f, r = x + 32.0f, b = y + 32.0f;
    v[0] = {l, t, 1.0f, argb, 0, 0};
    v[1] = {r, t, 1.0f, argb, 0, 0};
    v[2] = {r, b, 1.0f, argb, 0, 0};
    v[3] = {r, b, 1.0f, argb, 0, 0};
    v[4] = {l, b, 1.0f, argb, 0, 0};
    v[5] = {l, t, 1.0f, argb, 0, 0};
}
