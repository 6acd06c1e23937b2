// Room transitions: the old room captured into one surface, the new room's
// first frame into another, and steps + 1 frames that combine the two by one
// of the built-in effects. The captures are pictures of the whole window, as
// it shows each room, whatever the rooms' sizes. Script transitions are
// recorded by kind; only the built-in kinds play.
#include "Graphics/Graphics_Transition.h"

#include "Graphics/Graphics_3D.h"
#include "Graphics/Graphics_D3D.h"
#include "Graphics/Graphics_Draw.h"
#include "Graphics/Graphics_RenderState.h"
#include "Graphics/Graphics_Surface.h"
#include "Graphics/Graphics_View.h"
#include "Render/Render_API.h"

#include "Code/Code_Error.h"
#include "Code/Code_Function.h"
#include "Platform/Platform_Console.h"
#include "Platform/Platform_Memory.h"

#include <cmath>
#include <cstring>
#include <vector>

namespace
{
struct TransitionState
{
    int kind = 0;
    int oldSurface = -1, newSurface = -1;
    int captureDepth = 0;      // the target stack's depth with the new room's capture bound
    int width = 0, height = 0; // the captures' size: the window's client area
    int steps = 80;
    std::vector<int> functions;
    std::vector<char*> names;
} g_transition;

constexpr int kBuiltInCount = 21;

int Round(double v)
{
    return (int)std::lround(v);
}

void Log(const char* text)
{
    DebugConsole->Output("%s", text);
}

// What the game had set when a whole picture began: put back when it ends.
struct GameStates
{
    uint32_t colour = 0, alpha = 0;
    float depth = 0.0f;
    bool mode3D = false;
    GraphicsGlobals view; // viewport and projection
    Graphics::MatrixSnapshot matrices;
    uint32_t renderStates[33] = {};
    uint32_t samplerStates[4] = {}; // stage 0's filters and addressing
    void* shader = nullptr;
} g_gameStates;

// Takes what the game's drawing left set (its drawing flushed with them); the
// shader is taken off until RestoreGameStates puts it back.
void SaveGameStates(GameStates& g)
{
    GraphicsFlush();
    g.colour = DrawState.colour;
    g.alpha = DrawState.alpha;
    g.depth = DrawState.depth;
    g.mode3D = g_Graphics3D.mode3D;
    g.view = g_Graphics;
    Graphics::SaveMatrices(g.matrices);
    g.shader = g_GraphicsHooks.takeActiveShader ? g_GraphicsHooks.takeActiveShader() : nullptr;
    const CRenderStateManager& r = g_RenderStateManager;
    for (int id = 0; id <= 32; ++id)
        g.renderStates[id] = r.GetRenderState(id);
    for (int kind = 0; kind < 4; ++kind)
        g.samplerStates[kind] = r.GetSamplerState(0, kind);
}

void RestoreGameStates(GameStates& g)
{
    GraphicsFlush();
    CRenderStateManager& r = g_RenderStateManager;
    for (int id = 0; id <= 32; ++id)
        r.SetRenderState(id, g.renderStates[id]);
    for (int kind = 0; kind < 4; ++kind)
        r.SetSamplerState(0, kind, g.samplerStates[kind]);
    r.Flush();
    if (g.view.viewportWidth >= 0)
        GR_SetViewport(g.view.viewportX, g.view.viewportY, g.view.viewportWidth, g.view.viewportHeight);
    g_Graphics.viewX = g.view.viewX, g_Graphics.viewY = g.view.viewY;
    g_Graphics.viewWidth = g.view.viewWidth, g_Graphics.viewHeight = g.view.viewHeight;
    g_Graphics.viewAngle = g.view.viewAngle, g_Graphics.orthographic = g.view.orthographic;
    g_Graphics.zNear = g.view.zNear, g_Graphics.zFar = g.view.zFar;
    // Stored as the game left them (no second half-pixel correction), and
    // read back by the game as it set them.
    Graphics::RestoreMatrices(g.matrices);
    if (g_GraphicsHooks.restoreShader) g_GraphicsHooks.restoreShader(g.shader);
    g.shader = nullptr;
    g_Graphics3D.mode3D = g.mode3D;
    DrawState.colour = g.colour;
    DrawState.alpha = g.alpha;
    DrawState.depth = g.depth;
}

// A whole picture (a capture's alpha, a frame of the effect) is drawn the
// same whatever the game's drawing left set: white at alpha 1 at depth 0,
// flat, one unit a pixel of the window from its top-left corner, without the
// game's world matrix, shader, depth test, culling, fog, lighting, alpha test
// or stencil, with point sampling and clamped addressing, writing the
// channels asked for, blended (source over) when asked. Everything the game
// can read back or that shapes its later drawing is kept aside and put back
// by EndPicture.
void BeginPicture(int W, int H, bool blend, uint32_t channels)
{
    static constexpr float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    SaveGameStates(g_gameStates); // the game's own drawing goes with its states
    CRenderStateManager& r = g_RenderStateManager;
    DrawState.colour = 0xFFFFFFFFu;
    DrawState.alpha = 255;
    DrawState.depth = 0.0f;
    g_Graphics3D.mode3D = false;
    Graphics::SetMatrix(kMatrixWorld, kIdentity);
    GR_SetViewport(0, 0, W, H);
    GR_SetViewProjection(0.0f, 0.0f, (float)W, (float)H, 0.0f);
    r.SetRenderState(1, 0);  // depth test
    r.SetRenderState(4, 0);  // depth write
    r.SetRenderState(2, 3);  // solid fill
    r.SetRenderState(5, 0);  // alpha test
    r.SetRenderState(8, 0);  // culling
    r.SetRenderState(13, 0); // fog
    r.SetRenderState(21, 0); // lighting
    r.SetRenderState(25, 0); // stencil
    r.SetRenderState(12, blend ? 1 : 0);
    r.SetRenderState(6, 5); // source alpha
    r.SetRenderState(7, 6); // inverse source alpha
    r.SetRenderState(24, channels);
    // Sampled texel for pixel, whatever the game's interpolation and repeat:
    // the turning and scaling kinds draw sharp, and no edge wraps round.
    for (int kind = 0; kind < 4; ++kind)
        r.SetSamplerState(0, kind, 1); // point filters, clamped addressing
    r.Flush();
}

void EndPicture()
{
    RestoreGameStates(g_gameStates);
}

// A capture starts as the window's colour, opaque: what the window shows
// wherever the room drawing leaves it (keep-aspect bars).
void BeginCapture(int surface)
{
    GR_Surface_SetTarget(surface);
    GR_Draw_ClearAlpha(Window_GetColour(), 1.0);
}

// Targets the game's drawing left set above a capture come off, as the
// frame's end takes them off the window: the capture gets its alpha and the
// effect's frames reach the window.
void LevelTargets(int depth)
{
    while (GR_Surface_StackDepth() > depth && GR_Surface_ResetTarget())
    {
    }
}

// The window shows its picture opaque, so the capture is made so: alpha 1
// everywhere (the room drawing clears the bars with alpha 0, and translucent
// drawing lowers it), colours untouched. Then the steps' blending sees only
// the alpha each step asks for.
void EndCapture(int W, int H)
{
    BeginPicture(W, H, false, 8); // alpha alone is written
    auto* v = static_cast<BatchVertex*>(Graphics::AllocVerts(host::PT_TRIANGLELIST, nullptr, 24, 6));
    if (v != nullptr)
    {
        const float r = (float)W, b = (float)H, z = DrawState.depth;
        const uint32_t white = 0xFFFFFFFFu;
        v[0] = {0, 0, z, white, 0, 0};
        v[1] = {r, 0, z, white, 0, 0};
        v[2] = {r, b, z, white, 0, 0};
        v[3] = {r, b, z, white, 0, 0};
        v[4] = {0, b, z, white, 0, 0};
        v[5] = {0, 0, z, white, 0, 0};
    }
    EndPicture();
}

void DrawPart(int surface, int left, int top, int width, int height)
{
    if (width <= 0 || height <= 0) return;
    GR_Surface_DrawPart(surface, (float)left, (float)top, (float)width, (float)height, (float)left,
                        (float)top, 1.0f, 1.0f, 0xFFFFFF, 1.0f);
}

// The reveal of kinds 1-4: the part of B on the side the new room comes from.
void Reveal(int kind, int A, int B, int W, int H, double x)
{
    GR_Surface_Draw(A, 0, 0);
    int w = Round(W * x), h = Round(H * x);
    switch (kind)
    {
        case 1:
            return DrawPart(B, 0, 0, w, H);
        case 2:
            return DrawPart(B, W - w, 0, w, H);
        case 3:
            return DrawPart(B, 0, 0, W, h);
        default:
            return DrawPart(B, 0, H - h, W, h);
    }
}

void Interlaced(int kind, int A, int B, int W, int H, double x)
{
    int e = g_transition.steps, c = Round(e * x), n = e / 2;
    if (c >= e)
    {
        GR_Surface_Draw(B, 0, 0);
        return;
    }
    if (c > n && n > 0)
        Reveal(kind - 9, A, B, W, H, (double)(c - n) / n);
    else
        GR_Surface_Draw(A, 0, 0);
    bool columns = kind == 10 || kind == 11;
    bool positive = kind == 10 || kind == 12;
    double band = (columns ? W : H) / (double)e;
    for (int i = 0; i <= n; ++i)
    {
        if (!(positive ? i <= c : i >= n - c)) continue;
        int at = Round(2 * i * band), size = Round(band);
        if (columns)
            DrawPart(B, at, 0, size, H);
        else
            DrawPart(B, 0, at, W, size);
    }
}

void Rotate(int A, int B, int W, int H, double x, double sign)
{
    GR_Surface_Draw(A, 0, 0);
    double r = sign * 2.0 * M_PI * std::sqrt(x);
    int cx = W / 2, cy = H / 2;
    double left = cx - x * (std::cos(r) * W / 2 + std::sin(r) * H / 2);
    double top = cy - x * (std::cos(r) * H / 2 - std::sin(r) * W / 2);
    GR_Surface_DrawExt(B, (float)left, (float)top, (float)x, (float)x, (float)(r * 180.0 / M_PI), 0xFFFFFF,
                       1.0f);
}
} // namespace

TransitionHooks g_TransitionHooks;

void GR_Transition_SetSteps(int steps)
{
    g_transition.steps = steps > 0 ? steps : 1;
}

int GR_Transition_GetSteps()
{
    return g_transition.steps;
}

bool GR_Transition_Define(int kind, const char* scriptName)
{
    int id = -1;
    if (scriptName == nullptr || !Function_Find(scriptName, &id)) return false;
    GR_Transition_Register(kind, scriptName, id);
    return true;
}

void GR_Transition_Register(int kind, const char* name, int function)
{
    if (kind < 1 || kind > 999999) return;
    TransitionState& t = g_transition;
    if ((size_t)kind >= t.functions.size())
    {
        t.functions.resize((size_t)kind + 1000, -1);
        t.names.resize((size_t)kind + 1000, nullptr);
    }
    t.functions[(size_t)kind] = function;
    ZK_FREE(t.names[(size_t)kind]);
    t.names[(size_t)kind] = name ? ZK_STRDUP(name) : nullptr;
}

int GR_Transition_TableSize()
{
    return (int)g_transition.functions.size();
}

bool TransFunctionExists(int kind)
{
    if (GR_Transition_IsBuiltIn(kind)) return true;
    Log("TransFunctionExists()\n");
    return false;
}

bool GR_Transition_IsBuiltIn(int kind)
{
    return kind >= 1 && kind <= kBuiltInCount;
}

bool GR_Transition_NoScriptKind()
{
    Log("TransFunctionExists()\n");
    return false;
}

void GR_Transition_ReportMissing()
{
    Log("TransFunctionExists()\n");
    Error_Show("Transition Function does not exist.", false);
}

bool GR_Transition_Start(int kind)
{
    TransitionState& t = g_transition;
    t.kind = kind;
    if (!GR_Transition_IsBuiltIn(kind))
    {
        Log("TransFunctionExists()\n");
        return true;
    }
    // The captures take the picture the room drawing puts on the window: all
    // of its client area, whatever size the rooms are.
    int W = 0, H = 0;
    View_WindowSize(&W, &H);
    t.width = W = W > 0 ? W : 1;
    t.height = H = H > 0 ? H : 1;
    if (t.oldSurface >= 0) GR_Surface_Free(t.oldSurface, false);
    t.oldSurface = GR_Surface_Create(W, H, -1);
    if (t.oldSurface < 0)
    {
        t.kind = -1;
        return true;
    }
    GameStates game;
    SaveGameStates(game);
    const int depth = GR_Surface_StackDepth();
    BeginCapture(t.oldSurface);
    if (g_TransitionHooks.drawCurrentRoom) g_TransitionHooks.drawCurrentRoom();
    LevelTargets(depth + 1);
    EndCapture(W, H);
    if (t.newSurface >= 0) GR_Surface_Free(t.newSurface, false);
    t.newSurface = GR_Surface_Create(W, H, -1);
    if (t.newSurface < 0)
    {
        t.kind = -1;
        GR_Surface_ResetTarget();
        GR_Surface_Free(t.oldSurface, false);
        t.oldSurface = -1;
        RestoreGameStates(game);
        return true;
    }
    // The old room's capture is unbound before the new one is bound, so the
    // target stack holds one frame, which Finish takes off.
    GR_Surface_ResetTarget();
    BeginCapture(t.newSurface);
    t.captureDepth = GR_Surface_StackDepth();
    // The new room's first events, with its capture bound, read the states
    // the game's last frame left, as after a room change with no effect.
    RestoreGameStates(game);
    return true;
}

void GR_Transition_DrawStep(int kind, double x)
{
    const int W = g_transition.width, H = g_transition.height;
    int A = g_transition.oldSurface, B = g_transition.newSurface;
    int wx = Round(W * x), hx = Round(H * x);
    switch (kind)
    {
        case 1:
        case 2:
        case 3:
        case 4:
            return Reveal(kind, A, B, W, H, x);
        case 5:
            GR_Surface_Draw(A, 0, 0);
            return DrawPart(B, Round((W - W * x) / 2), Round((H - H * x) / 2), wx, hx);
        case 6:
        case 7:
        case 8:
        case 9:
        {
            GR_Surface_Draw(A, 0, 0);
            float bx = kind == 6 ? (float)(wx - W) : kind == 7 ? (float)(W - wx) : 0.0f;
            float by = kind == 8 ? (float)(hx - H) : kind == 9 ? (float)(H - hx) : 0.0f;
            return GR_Surface_Draw(B, bx, by);
        }
        case 10:
        case 11:
        case 12:
        case 13:
            return Interlaced(kind, A, B, W, H, x);
        case 14:
            GR_Surface_Draw(A, (float)wx, 0);
            return GR_Surface_Draw(B, (float)(wx - W), 0);
        case 15:
            GR_Surface_Draw(A, (float)-wx, 0);
            return GR_Surface_Draw(B, (float)(W - wx), 0);
        case 16:
            GR_Surface_Draw(A, 0, (float)hx);
            return GR_Surface_Draw(B, 0, (float)(hx - H));
        case 17:
            GR_Surface_Draw(A, 0, (float)-hx);
            return GR_Surface_Draw(B, 0, (float)(H - hx));
        case 18:
            return Rotate(A, B, W, H, x, 1.0);
        case 19:
            return Rotate(A, B, W, H, x, -1.0);
        case 20:
            GR_Surface_Draw(A, 0, 0);
            return GR_Surface_DrawExt(B, 0, 0, 1, 1, 0, 0xFFFFFF, (float)x);
        case 21:
            GR_Draw_ClearAlpha(0, 1.0);
            if (x <= 0.5) return GR_Surface_DrawExt(A, 0, 0, 1, 1, 0, 0xFFFFFF, (float)(1.0 - 2.0 * x));
            return GR_Surface_DrawExt(B, 0, 0, 1, 1, 0, 0xFFFFFF, (float)(2.0 * x - 1.0));
        default:
            return;
    }
}

bool GR_Transition_Finish(bool play)
{
    TransitionState& t = g_transition;
    Log("GR_Transition_Finish\n");
    if (!GR_Transition_IsBuiltIn(t.kind))
    {
        if (!play) return false;
        Log("TransFunctionExists()\n");
        Log("FALSE: GR_D3D_Finish_Frame\n");
        bool result = GR_D3D_Finish_Frame(true);
        Log("return FALSE\n");
        return result;
    }
    Log("TF: 1\n");
    // The game's states as its drawing of the new room left them, before the
    // capture's end rebuilds a flat view for the window: the new room's first
    // step reads them back as after any frame.
    GameStates game;
    SaveGameStates(game);
    LevelTargets(t.captureDepth);
    EndCapture(t.width, t.height);
    GR_Surface_ResetTarget();
    DebugConsole->Output("TF: 2  - %d\n", t.steps);
    for (int i = 0; play && i <= t.steps; ++i)
    {
        Log("TF: 2.1\n");
        GR_D3D_Start_Frame();
        Log("TF: 2.2\n");
        Log("TransFunctionExists()\n");
        Log("TF: 2.3 -2\n");
        // Each step draws over the whole window, one unit a pixel, with the
        // captures as they are whatever states the game left set.
        BeginPicture(t.width, t.height, true, 15);
        GR_Transition_DrawStep(t.kind, (double)i / t.steps);
        EndPicture();
        Log("TF: 2.4\n");
        GR_D3D_Finish_Frame(true);
        // A closed window or a termination signal ends the game within a frame,
        // however many steps are left.
        if (g_TransitionHooks.frameShown && !g_TransitionHooks.frameShown()) break;
    }
    RestoreGameStates(game);
    Log("TF: 3\n");
    GR_Surface_Free(t.oldSurface, false);
    Log("TF: 4\n");
    GR_Surface_Free(t.newSurface, false);
    t.oldSurface = t.newSurface = -1;
    Log("TF: 5\n");
    return false;
}

void GR_Transition_FreeAll()
{
    for (char*& n : g_transition.names)
        ZK_FREE(n);
    g_transition = TransitionState{};
}

int GR_Transition_OldSurface()
{
    return g_transition.oldSurface;
}

int GR_Transition_NewSurface()
{
    return g_transition.newSurface;
}
