/*
 * Records timed spans of a frame, turns the frame's total into a rate and draws a debug overlay
 * over the finished picture. Timing_Begin and Timing_End fill g_Timing as a stack of nested spans,
 * and DebugOverlay_EndFrame closes them, updates the statistics, handles the mouse and draws
 * between DebugOverlay_BeginDraw and DebugOverlay_EndDraw. What appears depends on the bits of
 * DebugOverlayFlags, which two hidden click sequences and the banner's own buttons change. Text is
 * drawn from a glyph sheet that DebugOverlay_Init must have loaded; without it the text functions
 * still measure but draw nothing.
 */
#include "Debug/Debug_Overlay.h"
#include "Debug/Debug_Services.h"
#include "Graphics/Graphics_RenderState.h"
#include "Graphics/Graphics_Texture.h"
#include "Graphics/Graphics_View.h"
#include "Render/Render_API.h"
#include "Platform/Platform_BuiltinImage.h"
#include "Platform/Platform_Console.h"
#include "Platform/Platform_DebugFont.h"
#include "Platform/Platform_GameFile.h"
#include "Platform/Platform_Maths.h"
#include "Platform/Platform_Time.h"
#include "Room/Room_Class.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

TimingState g_Timing;
FpsStats g_FpsStats;
DebugOverlayHooks g_DebugOverlayHooks;
// The timing code reads time only through this pointer, in microseconds, so another clock can be
// put in its place.
int64_t (*DebugOverlay_Clock)() = Time_NowMicros;
// Bit 1 shows the banner, bit 2 the timing bars and frame rate, and bit 8 the FPS switch, which is
// drawn only inside the banner.
int DebugOverlayFlags = 0;
float DebugOverlay_RealFps = 0.0f;

namespace
{
constexpr float kBarScale = 66666.664f; // 1/15 s is the graph's full width
constexpr int kTriangleList = 4, kLineList = 2, kVertexFormat = 24;

PlatformTexture* g_fontTexture = nullptr;
int g_fontId = -1;
int g_lineHeight = 0;
int g_clickStep = 0;

// Holds one set of device state between DebugOverlay_BeginDraw and DebugOverlay_EndDraw, so those
// calls must come in pairs and must not nest.
struct SavedDrawState
{
    bool zEnable, fog, lighting;
    int culling;
    float view[16], projection[16];
} g_saved;

// Column, row and tolerance per step of the two hidden click sequences.
constexpr uint32_t Step(int column, int row, int tolerance)
{
    // One byte per field, unpacked again in DebugOverlay_MatchClick: Step(6, 4, 2) gives 0x020406.
    return (uint32_t)column | (uint32_t)row << 8 | (uint32_t)tolerance << 16;
}
constexpr uint32_t kShowBanner[7] = {Step(2, 1, 1), Step(6, 4, 2), Step(8, 2, 1), Step(6, 4, 2),
                                     Step(7, 8, 1), Step(6, 4, 2), Step(1, 7, 1)};
constexpr uint32_t kShowFpsSwitch[8] = {Step(1, 2, 1), Step(1, 2, 1), Step(8, 3, 1), Step(8, 3, 1),
                                        Step(7, 9, 1), Step(7, 9, 1), Step(2, 8, 1), Step(2, 8, 1)};

// Alpha and green stay in place while the outer two colour bytes change sides: 0xFF000080 becomes
// 0xFF800000.
uint32_t SwapRedBlue(uint32_t c)
{
    return (c & 0xFF00FF00u) | ((c >> 16) & 0xFF) | ((c & 0xFF) << 16);
}

// Compares addresses along the texture list and never reads through t, so it can be asked about a
// texture that has already been freed.
bool TextureAlive(PlatformTexture* t)
{
    for (PlatformTexture* p = g_TextureList; p != nullptr; p = p->next)
        if (p == t) return true;
    return false;
}

// A glyph is four bytes: left, top, width and height in sheet pixels. Characters outside the
// font's range give null, which callers taking arbitrary text must check.
const uint8_t* Glyph(unsigned c)
{
    if (c < (unsigned)kDebugFontFirst || c > (unsigned)kDebugFontLast) return nullptr;
    return DebugFont_Glyphs() + 4 * (c - kDebugFontFirst);
}

// Writes two triangles and moves the caller's pointer on by six vertices, so room for six must be
// allocated for each call.
void Quad(BatchVertex*& v, float l, float t, float r, float b, float z, uint32_t colour, float u0 = 0,
          float v0 = 0, float u1 = 0, float v1 = 0)
{
    *v++ = {l, t, z, colour, u0, v0};
    *v++ = {r, t, z, colour, u1, v0};
    *v++ = {r, b, z, colour, u1, v1};
    *v++ = {r, b, z, colour, u1, v1};
    *v++ = {l, b, z, colour, u0, v1};
    *v++ = {l, t, z, colour, u0, v0};
}

// Draws the text as well as measuring it. Output is cut to 1023 bytes plus the terminator.
int FormattedWidth(float x, float y, uint32_t colour, const char* format, va_list args)
{
    char text[1024];
    std::vsnprintf(text, sizeof text, format, args);
    return DebugFont_DrawText(x, y, 1.0f, 1.0f, colour, text, (int)sizeof text);
}
} // namespace

void DebugOverlay_Init()
{
    // Can be called again: the sheet is created anew only when the kept pointer no longer matches
    // its id or has left the texture list.
    g_Timing.depth = 0;
    g_Timing.started = false;
    // The sheet is built-in image 15, whose glyphs the glyph table places.
    if (g_fontTexture == nullptr || GR_Texture_Get(g_fontId) != g_fontTexture || !TextureAlive(g_fontTexture))
    {
        PlatformTexture* sheet = static_cast<PlatformTexture*>(BuiltinImage_CreateTexture(15));
        g_fontId = sheet != nullptr
                       ? GR_Texture_AddPlatformTexture(sheet, kDebugFontSheetWidth, kDebugFontSheetHeight)
                       : -1;
        g_fontTexture = sheet;
    }
    // The line height is the height of the '@' glyph plus two pixels of spacing.
    g_lineHeight = Glyph('@')[3] + 2;
}

int DebugFont_LineHeight()
{
    return g_lineHeight;
}

// ---- timing records ----

void Timing_StartFrame()
{
    g_Timing.depth = 0;
    // Must be set before Timing_Begin below, which would otherwise call back into this function
    // without end. "Total" thereby becomes record 0, where DebugOverlay_EndFrame looks for it.
    g_Timing.started = true;
    g_Timing.frameStart = DebugOverlay_Clock();
    g_Timing.count = 0;
    g_TextureSwaps = 0;
    g_Batch.drawCalls = 0;
    Timing_Begin(0xFF000080, "Total");
}

void Timing_Begin(uint32_t colour, const char* name)
{
    // The first span after a frame end opens the new frame by itself, so an explicit
    // Timing_StartFrame is optional.
    if (!g_Timing.started) Timing_StartFrame();
    if (g_Timing.count >= kTimingMaxRecords) return;
    TimingRecord& r = g_Timing.records[g_Timing.count++];
    r.start = DebugOverlay_Clock();
    r.end = r.start;
    r.colour = colour;
    r.name = name;
    g_Timing.open[g_Timing.depth++] = &r;
}

// Closes the innermost open record; the colour and name are ignored, so calls must be nested like
// brackets.
void Timing_End(uint32_t, const char*)
{
    if (g_Timing.depth <= 0) return;
    g_Timing.open[--g_Timing.depth]->end = DebugOverlay_Clock();
}

// ---- the frame end ----

void DebugOverlay_EndFrame()
{
    if (!g_Timing.started) Timing_StartFrame();
    // Every record still open ends with the frame, "Total" last, so the frame
    // time is the frame's work even when a record was left open.
    while (g_Timing.depth > 0)
        Timing_End(0, nullptr);

    const TimingRecord& total = g_Timing.records[0];
    // A frame shorter than the clock's tick counts as one microsecond, so the
    // rate stays finite.
    const int64_t frameTime = total.end - total.start > 0 ? total.end - total.start : 1;
    // Times are in microseconds: a frame of 4000 gives 250 fps.
    const float rate = 1000000.0f / (float)frameTime;
    const int fps = (int)rate;
    FpsStats& s = g_FpsStats;
    // The count is tested before it is raised, so starting from zero the first 101 frames leave
    // the statistics alone and slow start-up frames do not set the minimum.
    if (s.frames > 100)
    {
        if (fps < s.minimum) s.minimum = fps;
        if (fps > s.maximum) s.maximum = fps;
        // A running average in which the newest frame weighs half: an average of 60 followed by a
        // frame at 100 gives 80.
        s.average = (int)(((int64_t)fps + s.average) / 2);
    }
    ++s.frames;
    DebugOverlay_RealFps = rate;

    // Clicks are handled before drawing, so a changed flag shows in this same frame. "Total" is
    // already closed, which keeps the overlay's own cost out of the measured time.
    DebugOverlay_HandleClicks();
    DebugOverlay_BeginDraw();
    if (DebugOverlayFlags & 2)
    {
        if (!(g_DebugOverlayHooks.remoteDebugging && g_DebugOverlayHooks.remoteDebugging()))
            DebugOverlay_DrawBars();
        DebugFont_PrintOutlined(0, 0, 0xFF000000u, 0xFFFFFFFFu, "%dfps\t\t(%d)(%d)", fps, g_TextureSwaps,
                                g_Batch.drawCalls);
    }
    if (DebugOverlayFlags & 1) DebugOverlay_DrawBanner();
    DebugOverlay_EndDraw();
    // Makes the next Timing_Begin start a fresh frame.
    g_Timing.started = false;
}

void DebugOverlay_PrintFpsStats()
{
    static const char kDashes[] = "---------------------------------------------------------------";
    DebugConsole->Output("%s\n", kDashes);
    DebugConsole->Output("minFPS, maxFPS, avgFPS\n");
    DebugConsole->Output("%d, %d, %d\n", g_FpsStats.minimum, g_FpsStats.maximum, g_FpsStats.average);
    DebugConsole->Output("%s\n", kDashes);
}

// ---- 2D set-up ----

void DebugOverlay_BeginDraw()
{
    // Geometry already batched has to be drawn under the old states and matrices before these are
    // replaced.
    GraphicsFlush();
    const DeviceStatesRecord& d = g_DeviceStates;
    g_saved.zEnable = d.zEnable;
    g_saved.culling = d.culling;
    g_saved.lighting = d.lighting;
    g_saved.fog = d.fogEnable;
    Graphics::GetMatrix(kMatrixView, g_saved.view);
    Graphics::GetMatrix(kMatrixProjection, g_saved.projection);

    // A back buffer without a size counts as one pixel, which keeps the divisions below away from
    // zero.
    const int w = DeviceState.backBufferWidth > 0 ? DeviceState.backBufferWidth : 1;
    const int h = DeviceState.backBufferHeight > 0 ? DeviceState.backBufferHeight : 1;
    Matrix4 view = {{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}};
    // Moves the origin from the screen's centre to its top left corner: at 800 by 600 the shift is
    // about -400 and -300. The negative height given to the projection makes y grow downwards, and
    // 16000 puts the overlay's small z values midway in the depth range.
    view.m[12] = (float)(-(w / 2)) - 1.0f / (float)w;
    view.m[13] = (float)(-(h / 2)) + 1.0f / (float)h;
    view.m[14] = 16000.0f;
    Matrix4 projection;
    Matrix_Ortho(projection, (float)w, (float)-h, 1.0f, 32000.0f);
    Graphics::SetMatrix(kMatrixView, view.m);
    Graphics::SetMatrix(kMatrixProjection, projection.m);
    static const float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    Graphics::SetMatrix(kMatrixWorld, kIdentity);
    Graphics::SetRenderState(8, 0);
    Graphics::SetRenderState(1, 0);
    Graphics::SetRenderState(21, 0);
    Graphics::SetRenderState(13, 0);
    Graphics::SetRenderState(12, 1);
    Graphics::SetTexture(0, g_fontTexture);
}

void DebugOverlay_EndDraw()
{
    // The overlay's vertices must go out while its own states still hold, so this comes before the
    // restoring. The world matrix is left at identity and texture stage 0 empty.
    GraphicsFlush();
    Graphics::SetTexture(0, nullptr);
    Graphics::SetRenderState(12, 1);
    Graphics::SetRenderState(1, g_saved.zEnable ? 1 : 0);
    Graphics::SetRenderState(8, (uint32_t)g_saved.culling);
    Graphics::SetRenderState(21, g_saved.lighting ? 1 : 0);
    Graphics::SetRenderState(13, g_saved.fog ? 1 : 0);
    Graphics::RestoreMatrix(kMatrixView, g_saved.view);
    Graphics::RestoreMatrix(kMatrixProjection, g_saved.projection);
    g_RenderStateManager.FlushAll();
}

// ---- bars and banner ----

void DebugOverlay_DrawBars()
{
    const float W = (float)GR_GetAppSurfaceWidth();
    const int n = g_Timing.count;
    if (n > 0)
    {
        auto* v = static_cast<BatchVertex*>(Graphics::AllocVerts(kTriangleList, nullptr, kVertexFormat, 6 * n));
        if (v == nullptr) return;
        for (int i = 0; i < n; ++i)
        {
            const TimingRecord& r = g_Timing.records[i];
            // Positions are relative to the frame start: on a surface 800 wide, 8333 microseconds
            // span about 100 pixels. Records are drawn in the order they began, so nested spans
            // cover the ones around them, and a frame longer than 1/15 s runs past the right edge.
            const float l = (float)(r.start - g_Timing.frameStart) / kBarScale * W;
            const float x1 = (float)(r.end - g_Timing.frameStart) / kBarScale * W;
            Quad(v, l, 10.0f, x1, 20.0f, 0.5f, SwapRedBlue(r.colour));
        }
    }
    auto* v = static_cast<BatchVertex*>(Graphics::AllocVerts(kLineList, nullptr, kVertexFormat, 10));
    if (v == nullptr) return;
    const int q = (int)W / 4; // ticks at every 1/60 s
    for (int k = 0; k < 5; ++k)
    {
        *v++ = {(float)(k * q), 8.0f, 0.4f, 0xFFFFFFFFu, 0, 0};
        *v++ = {(float)(k * q), 20.0f, 0.4f, 0xFFFFFFFFu, 0, 0};
    }
}

void DebugOverlay_DrawBanner()
{
    const float W = (float)GR_GetAppSurfaceWidth();
    auto* v = static_cast<BatchVertex*>(Graphics::AllocVerts(kTriangleList, nullptr, kVertexFormat, 6));
    if (v != nullptr) Quad(v, 0, 0, W, 100.0f, 0.0f, 0xC0000000u);
    DebugFont_PrintCentred(40, W, 0xFFFFFFFFu, "Vuzo Games Runner v%d.%d(%d)[%s]%c", 1, 2, 0, "r0", ' ');
    if (g_GameFile.header != 0)
    {
        int major = 0, minor = 0;
        if (g_DebugOverlayHooks.gameVersion) g_DebugOverlayHooks.gameVersion(&major, &minor);
        DebugFont_PrintCentred(54, W, 0xFFFFFFFFu, "Game : %s v%d.%d",
                               g_GameFile.gameName ? g_GameFile.gameName : "", major, minor);
    }
    // This position and that of the FPS text below belong to the click rectangles in
    // DebugOverlay_HandleClicks; move them together.
    DebugFont_Print(W - 80.0f, 80.0f, 0xFFFFFFFFu, "CLOSE");
    if (DebugOverlayFlags & 8)
        DebugFont_Print(10.0f, 10.0f, 0xFFFFFFFFu, DebugOverlayFlags & 2 ? "FPS : ON" : "FPS : OFF");
}

// ---- the hidden click sequences ----

namespace
{
float g_mx = 0, g_my = 0;
}

// Splits the surface into ten columns and ten rows and compares the click's cell with the current
// step. At 640 by 480 a click at (150, 60) falls in column 2, row 1, the first step of
// kShowBanner. Returns true only on the click that completes the sequence.
bool DebugOverlay_MatchClick(int* counter, const uint32_t* table, int steps, float mx, float my)
{
    const float W = (float)GR_GetAppSurfaceWidth(), H = (float)GR_GetAppSurfaceHeight();
    if (W <= 0 || H <= 0 || steps <= 0) return false;
    const float fc = mx / W * 10.0f, fr = my / H * 10.0f;
    // Written as a negated test so that NaN is refused too. Such a click leaves the progress as it
    // was.
    if (!(fc > -1.0f && fc < 10.0f && fr > -1.0f && fr < 10.0f)) return false;
    const int column = (int)fc, row = (int)fr;
    // The counter is shared by sequences of seven and eight steps, so a value left by the longer
    // one can lie past the end of the shorter.
    if (*counter < 0 || *counter >= steps) *counter = 0;
    const uint32_t step = table[*counter];
    const int sc = (int)(step & 0xFF), sr = (int)((step >> 8) & 0xFF), tol = (int)((step >> 16) & 0xFF);
    if (std::abs(column - sc) <= tol && std::abs(row - sr) <= tol)
    {
        if (++*counter >= steps)
        {
            *counter = 0;
            return true;
        }
        return false;
    }
    *counter = 0;
    return false;
}

void DebugOverlay_HandleClicks()
{
    int x = 0, y = 0;
    if (g_DebugOverlayHooks.mouse) g_DebugOverlayHooks.mouse(&x, &y);
    float tw = 0, th = 0;
    if (Run_Room != nullptr)
    {
        tw = (float)Run_Room->m_width;
        th = (float)Run_Room->m_height;
        if (Run_Room->m_enableViews && Run_Room->m_Views[0].visible)
        {
            tw = (float)Run_Room->m_Views[0].portWidth;
            th = (float)Run_Room->m_Views[0].portHeight;
        }
    }
    const int bw = DeviceState.backBufferWidth, bh = DeviceState.backBufferHeight;
    // Scales window pixels to the port of view 0 when views are on and it is visible, otherwise to
    // the room: x 400 in a back buffer 800 wide becomes 160 for a width of 320. Without a room the
    // pixels are used as they are.
    g_mx = bw > 0 && tw > 0 ? (float)x * tw / (float)bw : (float)x;
    g_my = bh > 0 && th > 0 ? (float)y * th / (float)bh : (float)y;
    const float mx = g_mx, my = g_my;
    const bool released = g_DebugOverlayHooks.leftReleased && g_DebugOverlayHooks.leftReleased();
    if (!released) return;
    const float W = (float)GR_GetAppSurfaceWidth();
    if (DebugOverlayFlags & 1)
    {
        if (mx > W - 80 && mx < W - 16 && my >= 81 && my <= 95)
        {
            // Bit 2 is kept, so bars switched on from the banner stay after it closes.
            DebugOverlayFlags &= ~(1 | 8);
            return;
        }
        if (DebugOverlayFlags & 8)
        {
            if (mx >= 11 && mx <= 73 && my >= 11 && my <= 25) DebugOverlayFlags ^= 2;
            return;
        }
        if (DebugOverlay_MatchClick(&g_clickStep, kShowFpsSwitch, 8, mx, my)) DebugOverlayFlags |= 8;
        return;
    }
    if (DebugOverlay_MatchClick(&g_clickStep, kShowBanner, 7, mx, my)) DebugOverlayFlags |= 1;
}

// ---- the debug font ----

int DebugFont_DrawText(float x, float y, float xScale, float yScale, uint32_t colour, const char* text,
                       int maxChars)
{
    if (text == nullptr) return 0;
    const float x0 = (float)(int)x, y0 = (float)(int)y;
    int n = 0;
    while (n < maxChars && text[n] != '\0')
        ++n;
    if (n == 0) return 0;
    // Vertices are reserved for all n characters at once. If none are available the loop still
    // runs, so the returned width stays right.
    BatchVertex* v = g_fontTexture != nullptr ? static_cast<BatchVertex*>(Graphics::AllocVerts(
                                                    kTriangleList, g_fontTexture, kVertexFormat, 6 * n))
                                              : nullptr;
    const uint32_t vc = SwapRedBlue(colour);
    float pen = x0;
    int drawn = 0;
    for (int i = 0; i < n; ++i)
    {
        const unsigned c = (unsigned char)text[i];
        if (c == '\t')
        {
            // Tab stops are multiples of 64 pixels from the screen's left edge, not from x: a pen
            // at 70 moves to 128, and a pen already on a stop stays there.
            pen = std::ceil(pen / 64.0f) * 64.0f;
            continue;
        }
        const uint8_t* g = Glyph(c);
        if (g == nullptr) continue;
        const float gw = g[2] * xScale, gh = g[3] * yScale;
        if (c != ' ' && v != nullptr)
        {
            Quad(v, pen, y0, pen + gw, y0 + gh, 0.7f, vc, g[0] / 256.0f, g[1] / 128.0f, (g[0] + g[2]) / 256.0f,
                 (g[1] + g[3]) / 128.0f);
            ++drawn;
        }
        pen += gw;
    }
    // Gives back what spaces, tabs and characters without a glyph left unused: "a b" reserves 18
    // vertices and returns 6. This must happen before anything else allocates from the batch.
    if (v != nullptr && drawn < n) Graphics::ReturnVerts(6 * (n - drawn));
    return (int)(pen - x0);
}

// Adds up glyph widths at scale 1 and knows no tab stops, so it agrees with DebugFont_DrawText
// only for text without tabs.
int DebugFont_TextWidth(const char* text)
{
    int w = 0;
    for (const char* p = text; p && *p; ++p)
        if (const uint8_t* g = Glyph((unsigned char)*p)) w += g[2];
    return w;
}

int DebugFont_Print(float x, float y, uint32_t colour, const char* format, ...)
{
    if (format == nullptr) return 0;
    va_list args;
    va_start(args, format);
    const int w = FormattedWidth(x, y, colour, format, args);
    va_end(args);
    return w;
}

int DebugFont_PrintOutlined(float x, float y, uint32_t outline, uint32_t colour, const char* format, ...)
{
    if (format == nullptr) return 0;
    char text[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    // The outline is the same text drawn four times around the position; the coloured text must
    // come last to lie on top.
    DebugFont_DrawText(x - 1, y, 1, 1, outline, text, (int)sizeof text);
    DebugFont_DrawText(x + 1, y, 1, 1, outline, text, (int)sizeof text);
    DebugFont_DrawText(x, y - 1, 1, 1, outline, text, (int)sizeof text);
    DebugFont_DrawText(x, y + 2, 1, 1, outline, text, (int)sizeof text);
    return DebugFont_DrawText(x, y, 1, 1, colour, text, (int)sizeof text) + 2;
}

void DebugFont_PrintCentred(float y, float width, uint32_t colour, const char* format, ...)
{
    if (format == nullptr) return;
    char text[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    // A width of 800 and a text 101 pixels wide give x 350; DebugFont_DrawText drops any half
    // pixel.
    DebugFont_DrawText((width + 1 - (float)DebugFont_TextWidth(text)) / 2, y, 1, 1, colour, text,
                       (int)sizeof text);
}
