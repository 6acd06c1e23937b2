// Room drawing for every frame, and the mouse in room coordinates: the
// runner's side of views, where the room, its instances and the engines meet.
#include "Run/Run_DrawRoom.h"
#include "Code/Code_Args.h"
#include "Code/VM_Exec.h"
#include "Code/Code_Error.h"
#include "Graphics/Graphics_3D.h"
#include "Graphics/Graphics_Draw.h"
#include "Graphics/Graphics_Settings.h"
#include "Graphics/Graphics_Services.h"
#include "Host/Device/Display.h"
#include "IO/IO_Input.h"
#include "Object/Object_Class.h"
#include "Object/Object_Event.h"
#include "Object/Object_Sprite.h"
#include "Particle/Particle.h"
#include "Platform/Platform_Console.h"
#include "Room/Room_Class.h"
#include "Room/Room_RunState.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cmath>

// Draws the current room once per frame and turns mouse positions into room coordinates. DrawRoom
// drives it: it readies the application surface, runs the pre-draw event on the window, then moves
// the views and sorts the tiles before DrawTheRoom runs for each visible view, or once for the
// whole room. After that come the post-draw event, the copy of the surface to the window, the GUI
// events and the cursor. The stages share g_RoomDraw (port scale, cull rectangle, view being
// drawn), g_AppSurface and g_RunState.currentView, so each stage saves or resets what the next one
// reads.
RoomDrawHooks g_RoomDrawHooks;

namespace
{
constexpr float kNoParticles = -1e8f; // a particle depth at or below this: none left

bool Mode3D()
{
    return GR_3D_GetMode();
}

void SetDepth(float depth)
{
    GR_3D_SetDepth(depth);
}

// Shared test of the draw walks. It is asked when an instance's turn comes, so an instance hidden
// or marked by an earlier draw event of the same walk is skipped.
bool Drawable(const CInstance* inst)
{
    return !inst->i_marked && !inst->i_deactivated && inst->i_visible;
}

// A normal draw event replaces the automatic sprite: when the object has one, the sprite is not
// drawn here. An instance without an object, or whose object lacks the event, falls through to its
// sprite, and one without a valid sprite draws nothing.
void DrawInstance(CInstance* inst)
{
    if (inst->i_object != nullptr && Object_AnyHasEvent(EVENT_DRAW, DRAW_EVENT_NORMAL) &&
        inst->i_object->HasEvent(EVENT_DRAW, DRAW_EVENT_NORMAL))
    {
        PerformEvent_Instance(inst, inst, EVENT_DRAW, DRAW_EVENT_NORMAL);
        return;
    }
    CSprite* sprite = Sprite_Get(inst->i_spriteindex);
    if (sprite == nullptr) return;
    // Names the instance for the sprite hooks only while they run; the draw event path above
    // returns before this is set.
    g_RoomDraw.currentInstance = inst;
    // The simple hook takes no scale, angle, colour or alpha, so all of them must have exactly
    // their neutral values. It gets a whole frame number, rounded down (2.7 gives 2, -0.5 gives
    // -1), while the full hook gets the image index unrounded.
    if (inst->i_imagescalex == 1.0f && inst->i_imagescaley == 1.0f && inst->i_imageangle == 0.0f &&
        inst->i_imageblend == 0xFFFFFF && inst->i_imagealpha == 1.0f)
    {
        if (g_RoomDrawHooks.spriteDrawSimple)
            g_RoomDrawHooks.spriteDrawSimple(sprite, Real_TruncInt32(std::floor(inst->i_imageindex)),
                                             inst->i_x, inst->i_y);
    }
    else if (g_RoomDrawHooks.spriteDraw)
        g_RoomDrawHooks.spriteDraw(sprite, inst->i_imageindex, inst->i_x, inst->i_y, inst->i_imagescalex,
                                   inst->i_imagescaley, inst->i_imageangle, (uint32_t)inst->i_imageblend,
                                   inst->i_imagealpha);
    g_RoomDraw.currentInstance = nullptr;
}

// The next drawable instance at or before inst, walking towards the first.
CInstance* SkipHidden(CInstance* inst)
{
    while (inst != nullptr && !Drawable(inst))
        inst = inst->i_prev;
    return inst;
}

// The first visible tile at or after i; m_tileCount when none is left, which DrawMerged takes as
// the end of the tiles.
int NextTile(const CRoom* room, int i)
{
    while (i < room->m_tileCount && !room->m_pTiles[i].visible)
        ++i;
    return i;
}

void DrawTile(const RoomTile& t, const int32_t cull[4])
{
    // The depth is set before the early returns, so a tile that is culled still changes it. The
    // cap of 11000 keeps even the deepest tile in front of the backgrounds, which DrawTheRoom puts
    // at 12000.
    SetDepth(std::min(t.depth, 11000.0f));
    if (!Background_Exists(t.background) || g_RoomDrawHooks.backgroundPart == nullptr) return;
    float x1 = t.x, x2 = t.x + t.width * t.xscale, y1 = t.y, y2 = t.y + t.height * t.yscale;
    // A negative scale extends the tile to the left or upwards: x 100, width 32 and scale -1 give
    // 100 and 68, swapped to 68 and 100 for the cull test. The hook still gets the unswapped
    // position and the signed scale.
    if (x1 > x2) std::swap(x1, x2);
    if (y1 > y2) std::swap(y1, y2);
    if (x2 < cull[0] || x1 > cull[2] || y2 < cull[1] || y1 > cull[3]) return;
    g_RoomDrawHooks.backgroundPart(t.background, (float)t.left, (float)t.top, (float)t.width, (float)t.height,
                                   t.x, t.y, t.xscale, t.yscale, t.blend, t.alpha);
}

// Instances, tiles (when withTiles) and automatically drawn particle systems,
// merged from the greatest depth down.
void DrawMerged(const int32_t cull[4], bool withTiles)
{
    CRoom* room = Run_Room;
    float p = ParticleSystem_MaxDrawDepth();
    // Instances are walked from the last to the first and tiles by rising index. The merge only
    // compares the heads of the three sequences, so it relies on the instance list having its
    // greatest depth last and on SortTiles having run before.
    CInstance* inst = SkipHidden(room->m_Active.m_pLast);
    // Without tiles the index starts at the end, so haveTile stays false throughout the loop.
    int tile = withTiles ? NextTile(room, 0) : room->m_tileCount;
    for (;;)
    {
        const bool haveP = p > kNoParticles;
        const bool haveTile = tile < room->m_tileCount;
        if (!haveP && inst == nullptr && !haveTile) break;
        // Once only instances remain there is nothing to compare, and the depth need be set only
        // in 3D mode.
        if (!withTiles && !haveP)
        {
            // Only instances are left.
            while (inst != nullptr)
            {
                // The neighbour is read before drawing because the draw event runs game code that
                // may change this instance. SkipHidden looks at the neighbour only afterwards, so
                // a change of its visibility made by that event counts at once.
                CInstance* next = inst->i_prev;
                if (Mode3D()) SetDepth(std::min(inst->i_depth, 11000.0f));
                DrawInstance(inst);
                inst = SkipHidden(next);
            }
            break;
        }
        const float tileDepth = haveTile ? room->m_pTiles[tile].depth : 0.0f;
        // The comparisons settle ties: particles must be strictly deeper than an instance but only
        // as deep as a tile. With all three at depth 100 the instance is drawn first, then the
        // particles, then the tile.
        if (haveP && (inst == nullptr || p > inst->i_depth) && (!haveTile || p >= tileDepth))
        {
            SetDepth(std::min(p, 11000.0f));
            ParticleSystem_DrawAtDepth(p);
            p = ParticleSystem_NextDrawDepth(p);
        }
        else if (inst != nullptr && (!haveTile || inst->i_depth >= tileDepth))
        {
            SetDepth(std::min(inst->i_depth, 11000.0f));
            CInstance* next = inst->i_prev;
            DrawInstance(inst);
            inst = SkipHidden(next);
        }
        else
        {
            DrawTile(room->m_pTiles[tile], cull);
            tile = NextTile(room, tile + 1);
        }
    }
    GraphicsFlush();
}

// Called twice per room pass, with foreground false before the instances and true after them. The
// cull edges become a position and an extent for the hook: 10, 20, 650, 500 is passed as 10, 20,
// 640, 480.
void DrawBackgrounds(const int32_t cull[4], bool foreground)
{
    if (g_RoomDrawHooks.backgroundTiled == nullptr) return;
    for (const RoomBackground& b : Run_Room->m_Backgrounds)
    {
        if (!b.visible || b.foreground != foreground || !Background_Exists(b.index)) continue;
        g_RoomDrawHooks.backgroundTiled(b.index, b.x, b.y, b.xscale, b.yscale, b.htiled, b.vtiled, (float)cull[0],
                                        (float)cull[1], (float)(cull[2] - cull[0]), (float)(cull[3] - cull[1]),
                                        b.blend, b.alpha);
    }
}

// Numbers above 99999 are taken as instance ids, all others as object indices. For an object, the
// first instance in its list that is neither marked nor deactivated is followed; an invisible one
// can be followed too.
CInstance* FollowedInstance(int follow)
{
    if (follow > 99999)
    {
        CInstance* inst = Instance_Find(follow);
        return inst != nullptr && !inst->i_marked && !inst->i_deactivated ? inst : nullptr;
    }
    CObject* object = Object_Find(follow);
    if (object == nullptr) return nullptr;
    for (SLinkedListNode<CInstance>* n = object->m_Instances.m_pFirst; n != nullptr; n = n->m_pNext)
        if (n->m_pObj != nullptr && !n->m_pObj->i_marked && !n->m_pObj->i_deactivated) return n->m_pObj;
    return nullptr;
}

// One axis of view following: the new left (or top) edge of the view.
float Follow(float view, float size, int centre, int border, int speed, int roomSize)
{
    float to;
    // The centre and the border are whole numbers a script sets: their sum is
    // taken in 64 bits, so no value of either overflows it.
    const float low = (float)((int64_t)centre - border), high = (float)((int64_t)centre + border);
    // Borders that meet or overlap leave no free zone between them, so the view is centred.
    // Otherwise it moves just far enough: with view 0, size 640, border 32 and centre 700, high is
    // 732 and the new edge is 92.
    if (2.0f * (float)border >= size)
        to = (float)centre - size / 2.0f;
    else if (low < view)
        to = low;
    else if (high > view + size)
        to = high - size;
    else
        to = view;
    if (to < 0.0f) to = 0.0f;
    // Tested after the left edge, so the right edge wins in a room smaller than the view: room 500
    // and size 640 give -140.
    if (to + size > (float)roomSize) to = (float)roomSize - size;
    // A negative speed means no limit, and 0 holds the view still. The limit comes after the
    // clamping to the room, so a view outside the room returns at this speed rather than in one
    // jump.
    if (speed >= 0)
    {
        if (to < view - (float)speed) to = view - (float)speed;
        if (to > view + (float)speed) to = view + (float)speed;
    }
    return to;
}

bool RoomViewVisible(int view)
{
    return Run_Room != nullptr && view >= 0 && view < kRoomViews && Run_Room->m_Views[view].visible;
}

// A device outside 0 to 9 gives 0, 0. With no room the window position is returned unchanged;
// otherwise RoomViewVisible tells the conversion which views may be considered.
void Views_MouseXY(int* x, int* y, int device)
{
    *x = *y = 0;
    if (device < 0 || device > 9) return;
    const int wx = IO_GetMouseX(device), wy = IO_GetMouseY(device);
    if (Run_Room == nullptr)
    {
        *x = wx;
        *y = wy;
        return;
    }
    View_WindowToRoomAny(wx, wy, x, y, RoomViewVisible, Run_Room->m_width, Run_Room->m_height);
}

// A minimised window has no client area; drawing keeps a 1 x 1 one so that
// no projection divides by zero.
void ClientSize(int* w, int* h)
{
    View_WindowSize(w, h);
    if (*w < 1) *w = 1;
    if (*h < 1) *h = 1;
}

// Step 1 of the frame: the application surface exists at the size it should have.
void PrepareAppSurface()
{
    AppSurfaceState& a = g_AppSurface;
    int cw, ch;
    ClientSize(&cw, &ch);
    if (a.enabled)
    {
        // The next size is taken over only while the surface is not in use; a surface in use
        // changes its size through resizePending below.
        if (!a.inUse)
        {
            a.portWidth = a.nextWidth;
            a.portHeight = a.nextHeight;
        }
        if (a.portWidth <= 0 || a.portHeight <= 0)
        {
            a.portWidth = g_Graphics.screenWidth;
            a.portHeight = g_Graphics.screenHeight;
        }
        // Made anew whenever the id is negative or its surface no longer exists, so a lost surface
        // is replaced in the next frame at the current port size.
        if ((int)a.surfaceId < 0 || !GR_Surface_Exists((int)a.surfaceId))
        {
            const int w = a.portWidth, h = a.portHeight;
            a.surfaceId = (uint32_t)GR_Surface_Create(w, h, -1);
            if ((int)a.surfaceId >= 0)
            {
                a.portWidth = a.recordedWidth = w;
                a.portHeight = a.recordedHeight = h;
                DebugConsole->Output("Application Surface created: w=%d, h=%d\n", w, h);
            }
            else
                a.surfaceId = kNoSurface;
        }
        if (a.resizePending && GR_Surface_Exists((int)a.surfaceId))
        {
            // Cleared before the attempt, so a failed resize is not tried again. The id is dropped
            // instead, this frame is drawn without the surface, and the next one creates a new
            // surface above.
            a.resizePending = false;
            if (GR_Surface_Resize((int)a.surfaceId, a.pendingWidth, a.pendingHeight))
            {
                a.portWidth = a.recordedWidth = a.pendingWidth;
                a.portHeight = a.recordedHeight = a.pendingHeight;
                DebugConsole->Output("Application Surface resized: w=%d, h=%d\n", a.portWidth, a.portHeight);
            }
            else
                a.surfaceId = kNoSurface;
        }
    }
    else
    {
        // With the surface switched off the room is drawn straight to the window, so the port size
        // follows the client area.
        a.portWidth = cw;
        a.portHeight = ch;
        if (GR_Surface_Exists((int)a.surfaceId)) GR_Surface_Free((int)a.surfaceId, true);
        a.surfaceId = kNoSurface;
    }
    // Decided afresh each frame, after creation and resizing had their chance to fail; the rest of
    // DrawRoom tests this flag rather than the enabled setting.
    a.inUse = a.enabled && GR_Surface_Exists((int)a.surfaceId);
}

// The four values are edges in the order left, top, right, bottom, not a position and a size.
void SetCull(int32_t cull[4], int32_t l, int32_t t, int32_t r, int32_t b)
{
    cull[0] = l;
    cull[1] = t;
    cull[2] = r;
    cull[3] = b;
}

void DrawViews()
{
    CRoom* room = Run_Room;
    // Cleared once before the loop: a clear for each view could wipe the views drawn before it.
    if (room->m_clearViewBackground) GR_Draw_Clear(Window_GetColour());
    for (int i = 0; i < kRoomViews; ++i)
    {
        g_RunState.currentView = i;
        const RoomView& v = room->m_Views[i];
        // A view or port of no extent shows nothing.
        if (!v.visible || !(v.viewWidth != 0.0f && v.viewHeight != 0.0f) || v.portWidth == 0 || v.portHeight == 0)
            continue;
        // Saved here and put back after the view, so that nothing done while drawing it changes
        // the scale for the next view.
        const float scaleX = g_RoomDraw.portScaleX, scaleY = g_RoomDraw.portScaleY;
        bool boundSurface = false;
        CSurface* target = v.surfaceId != -1 ? GR_Surface_Find(v.surfaceId) : nullptr;
        if (target != nullptr)
        {
            // Queued drawing is flushed before the target changes, so that it ends up on the
            // target it was meant for.
            GraphicsFlush();
            boundSurface = GR_Surface_SetTargetExt(0, v.surfaceId);
            if (boundSurface)
            {
                g_RoomDraw.viewTexture = GR_Texture_Get(target->texture);
                // On a surface of its own the view fills all of it, and the port position and size
                // are not used. If the surface is missing or cannot be bound, the view is drawn at
                // its port instead.
                GR_SetViewport(0, 0, target->width, target->height);
            }
        }
        if (!boundSurface)
        {
            int vp[4];
            View_PortViewport((float)v.portX, (float)v.portY, (float)v.portWidth, (float)v.portHeight, scaleX,
                              scaleY, vp);
            GR_SetViewport(vp[0], vp[1], vp[2], vp[3]);
        }
        GR_SetViewProjection(v.viewX, v.viewY, v.viewWidth, v.viewHeight, v.angle);
        int32_t cull[4];
        const float vx = v.viewX, vy = v.viewY, vw = v.viewWidth, vh = v.viewHeight;
        // An unrotated view is widened by almost a pixel so that partly covered pixels count: x
        // 10.5 and width 100 give 9 to 111. A rotated one grows by half its other dimension on
        // each side, which covers any angle: 640 x 480 at 0, 0 gives -240, -320, 880, 800.
        if (std::fabs(v.angle) < 0.001f)
            SetCull(cull, Real_TruncInt32(vx - 0.999f), Real_TruncInt32(vy - 0.999f),
                    Real_TruncInt32(vx + vw + 0.999f), Real_TruncInt32(vy + vh + 0.999f));
        else
            SetCull(cull, Real_TruncInt32(vx - vh / 2), Real_TruncInt32(vy - vw / 2),
                    Real_TruncInt32(vx + vw + vh / 2), Real_TruncInt32(vy + vh + vw / 2));
        g_RoomDraw.drawingView = i;
        DrawTheRoom(cull);
        g_RoomDraw.drawingView = -1;
        if (boundSurface)
        {
            g_RoomDraw.viewTexture = nullptr;
            GR_Surface_ResetTarget();
        }
        g_RoomDraw.portScaleX = scaleX;
        g_RoomDraw.portScaleY = scaleY;
    }
    GraphicsFlush();
}

void DrawCursor()
{
    CSprite* cursor = Sprite_Get(g_RunState.cursorSprite);
    if (cursor == nullptr || g_RoomDrawHooks.spriteDraw == nullptr) return;
    int cw, ch;
    ClientSize(&cw, &ch);
    // The translation moves the origin from the centre of the client area to its top left corner,
    // so the cursor can be placed by the mouse's window position in pixels.
    const float view[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, -cw * 0.5f, -ch * 0.5f, 16000.0f, 1};
    Graphics::SetMatrix(kMatrixView, view);
    g_RoomDrawHooks.spriteDraw(cursor, 0.0f, (float)IO_GetMouseX(0), (float)IO_GetMouseY(0), 1.0f, 1.0f, 0.0f,
                               0xFFFFFF, 1.0f);
}
} // namespace

double Views_MouseX(int device)
{
    int x, y;
    Views_MouseXY(&x, &y, device);
    return x;
}

double Views_MouseY(int device)
{
    int x, y;
    Views_MouseXY(&x, &y, device);
    return y;
}

void Room_PerformDrawEvent(const int32_t cull[4], int type, int subtype)
{
    Room_PerformDrawEventClearing(cull, type, subtype, false);
}

// Runs the event for drawable instances from the first of the list to the last, the reverse of the
// normal drawing order. With clear set, the window is cleared just before the first instance that
// performs the event. The result tells the caller whether that happened, so it is false when no
// instance performed the event.
bool Room_PerformDrawEventClearing(const int32_t cull[4], int type, int subtype, bool clear)
{
    // Stored even when no event follows, so g_RoomDraw.cull holds the rectangle of the latest
    // stage.
    std::copy(cull, cull + 4, g_RoomDraw.cull);
    if (Run_Room == nullptr || !Object_AnyHasEvent(type, subtype)) return false;
    bool cleared = false;
    for (CInstance* inst = Run_Room->m_Active.m_pFirst; inst != nullptr;)
    {
        CInstance* next = inst->i_next;
        if (Drawable(inst) && inst->i_object != nullptr && inst->i_object->HasEvent(type, subtype))
        {
            if (clear && !cleared)
            {
                GR_Draw_Clear(Window_GetColour());
                cleared = true;
            }
            PerformEvent_Instance(inst, inst, type, subtype);
        }
        inst = next;
    }
    return cleared;
}

void Room_DrawLayersByDepth(const int32_t cull[4])
{
    DrawMerged(cull, true);
}

void Room_DrawInstancesAndParticles(const int32_t cull[4])
{
    DrawMerged(cull, false);
}

// The plain walk for a room with neither tiles nor particles. Run_Room must be set, as it must for
// the other layer walks.
void Room_DrawInstances()
{
    for (CInstance* inst = SkipHidden(Run_Room->m_Active.m_pLast); inst != nullptr;)
    {
        CInstance* next = inst->i_prev;
        if (Mode3D()) SetDepth(std::min(inst->i_depth, 11000.0f));
        DrawInstance(inst);
        inst = SkipHidden(next);
    }
}

// Draws one view, or the whole room, from back to front: clear, begin event, backgrounds at depth
// 12000, the merged layers, foregrounds at -12000, and the end event at -13000. Run_Room must not
// be null.
void DrawTheRoom(const int32_t cull[4])
{
    CProfileScope scope(13);
    CRoom* room = Run_Room;
    std::copy(cull, cull + 4, g_RoomDraw.cull);
    if (Mode3D() || room->m_showColour)
    {
        uint32_t flags = 6; // depth and stencil
        // The colour is cleared only when the room shows its colour; 3D mode alone clears just
        // depth and stencil. With neither, nothing is cleared and the earlier picture stays
        // beneath.
        if (room->m_showColour) flags |= 1;
        Graphics::Clear((room->m_colour & 0xFFFFFFu) | 0xFF000000u, 1.0f, 0, flags);
    }
    Room_PerformDrawEvent(cull, EVENT_DRAW, DRAW_EVENT_BEGIN);
    SetDepth(12000.0f);
    DrawBackgrounds(cull, false);
    const bool particles = ParticleSystem_MaxDrawDepth() > -1e9f;
    // Picks the cheapest walk that covers what the room holds. The last branch has neither tiles
    // nor instances, but particle systems may remain, and the full merge draws those.
    if (room->m_tileCount > 0)
        Room_DrawLayersByDepth(cull);
    else if (room->m_Active.m_pFirst != nullptr && particles)
        Room_DrawInstancesAndParticles(cull);
    else if (room->m_Active.m_pFirst != nullptr)
        Room_DrawInstances();
    else
        Room_DrawLayersByDepth(cull);
    SetDepth(-12000.0f);
    DrawBackgrounds(cull, true);
    SetDepth(-13000.0f);
    Room_PerformDrawEvent(cull, EVENT_DRAW, DRAW_EVENT_END);
}

// Works in two passes: first the views that follow something are moved, then the ports are
// recorded from the new positions and the port scale is worked out. With views disabled the ports
// are cleared and the scale stays as the caller set it.
void Room_UpdateViews()
{
    CRoom* room = Run_Room;
    if (room == nullptr) return;
    if (!room->m_enableViews)
    {
        for (int i = 0; i < kRoomViews; ++i)
            View_ClearPort(i);
        return;
    }
    for (RoomView& v : room->m_Views)
    {
        if (!v.visible || v.followObject < 0) continue;
        CInstance* inst = FollowedInstance(v.followObject);
        if (inst == nullptr) continue;
        if (inst->i_bboxdirty) inst->Compute_BoundingBox();
        const int ix = Real_RoundInt32(inst->i_x), iy = Real_RoundInt32(inst->i_y);
        v.viewX = Follow(v.viewX, v.viewWidth, ix, v.hborder, v.hspeed, room->m_width);
        v.viewY = Follow(v.viewY, v.viewHeight, iy, v.vborder, v.vspeed, room->m_height);
    }
    float minX = 999999.0f, minY = 999999.0f, maxX = -999999.0f, maxY = -999999.0f;
    for (int i = 0; i < kRoomViews; ++i)
    {
        // Cleared before the visibility test, so a view hidden since the last frame leaves no old
        // port behind.
        View_ClearPort(i);
        const RoomView& v = room->m_Views[i];
        // A view or port of no extent shows nothing.
        if (!v.visible || !(v.viewWidth != 0.0f && v.viewHeight != 0.0f) || v.portWidth == 0 || v.portHeight == 0)
            continue;
        View_SetPort(i, (float)v.portX, (float)v.portY, (float)v.portWidth, (float)v.portHeight, v.viewX, v.viewY,
                     v.viewWidth, v.viewHeight, v.angle, v.surfaceId);
        minX = std::min(minX, (float)v.portX);
        minY = std::min(minY, (float)v.portY);
        maxX = std::max(maxX, (float)(v.portX + v.portWidth));
        maxY = std::max(maxY, (float)(v.portY + v.portHeight));
    }
    // Ports of no extent leave the scale as it was rather than dividing by zero.
    if (maxX - minX > 0.0f) g_RoomDraw.portScaleX = (float)g_AppSurface.portWidth / (maxX - minX);
    if (maxY - minY > 0.0f) g_RoomDraw.portScaleY = (float)g_AppSurface.portHeight / (maxY - minY);
    g_RoomDraw.viewScaleX = g_RoomDraw.portScaleX;
    g_RoomDraw.viewScaleY = g_RoomDraw.portScaleY;
}

// Sizes the drawing area to reach the right and bottom edges of the visible ports, or to the room
// when views are off, and limits it to the screen. Without a room nothing changes.
void Room_SetDisplaySize()
{
    CRoom* room = Run_Room;
    if (room == nullptr) return;
    int w = 0, h = 0;
    if (room->m_enableViews)
    {
        for (const RoomView& v : room->m_Views)
            if (v.visible)
            {
                // Ports from a saved game may be anything: the sums are taken wide.
                w = (int)std::clamp<int64_t>((int64_t)v.portX + v.portWidth, w, INT_MAX);
                h = (int)std::clamp<int64_t>((int64_t)v.portY + v.portHeight, h, INT_MAX);
            }
        w = std::max(w, 8);
        h = std::max(h, 8);
    }
    else
    {
        w = room->m_width;
        h = room->m_height;
    }
    // Start at the wanted size, so a value that the call leaves alone limits nothing.
    int mw = w, mh = h;
    host::Display_ScreenSize(&mw, &mh);
    if (mw > 0 && w > mw) w = mw;
    if (mh > 0 && h > mh) h = mh;
    // A game file without a window size gives the application surface the
    // size of the first room it shows, before any event can reset the display.
    if (g_AppSurface.portWidth <= 0 || g_AppSurface.portHeight <= 0)
    {
        g_AppSurface.portWidth = w;
        g_AppSurface.portHeight = h;
    }
    // Only the drawing area takes the room's size: the application surface
    // keeps its own. The drawing area is compared with itself (the setter
    // changes nothing when it has that size already): a room of the surface's
    // size after a smaller one must not keep the smaller area.
    GR_SetScreenSize(w, h);
}

void DrawRoom()
{
    CProfileScope scope(12);
    AppSurfaceState& a = g_AppSurface;
    PrepareAppSurface();
    int cw, ch;
    ClientSize(&cw, &ch);
    GR_SetViewport(0, 0, cw, ch);
    GR_SetViewProjection(0.0f, 0.0f, (float)cw, (float)ch, 0.0f);
    g_RoomDraw.portScaleX = g_RoomDraw.portScaleY = 1.0f;

    int32_t cull[4];
    SetCull(cull, 0, 0, cw, ch);
    bool pendingClear = Run_Room != nullptr && Run_Room->m_clearDisplayBuffer && a.inUse;
    // If the event cleared the window itself, the clear is no longer pending; doing it again later
    // would wipe what the event drew. The application surface becomes the target only after this,
    // so the pre-draw event draws on the window.
    if (Room_PerformDrawEventClearing(cull, EVENT_DRAW, DRAW_EVENT_PRE, pendingClear)) pendingClear = false;
    if (a.inUse) GR_Surface_SetTargetExt(0, (int)a.surfaceId);

    if (Run_Room != nullptr)
    {
        // Both must come before any drawing: the views give the rectangles to draw, and the depth
        // merge needs the tiles in order.
        Room_UpdateViews();
        Run_Room->SortTiles();
        g_RoomDraw.viewTexture = nullptr;
        if (Run_Room->m_enableViews)
            DrawViews();
        else
        {
            g_RunState.currentView = 0;
            GraphicsFlush();
            GR_SetViewport(0, 0, a.portWidth, a.portHeight);
            // The whole room is stretched over the port; an extent of at least 1 keeps the
            // projection from dividing by zero.
            GR_SetViewProjection(0.0f, 0.0f, (float)std::max(Run_Room->m_width, 1), (float)std::max(Run_Room->m_height, 1), 0.0f);
            SetCull(cull, 0, 0, Run_Room->m_width, Run_Room->m_height);
            DrawTheRoom(cull);
        }
    }
    if (a.inUse) GR_Surface_ResetTarget();

    // The depth the stack should be back at once the room is drawn. Any other depth ends the frame
    // here, without the post-draw event, the copy to the window, the GUI or the cursor.
    const int base = g_RoomDraw.baseStackDepth;
    if (GR_Surface_StackDepth() != base)
    {
        // A draw event that a frame's cut after a stop ended is no fault of the game's.
        if (!VM_FrameCut())
            Error_Show("Unbalanced surface stack. You MUST use surface_reset_target() for each set.", false);
        // The frames left on the stack go now, so the next frame starts level.
        if (base == 0)
            GR_Surface_EmptyTargetStack();
        else
            while (GR_Surface_StackDepth() > base && GR_Surface_ResetTarget())
            {
            }
        g_RunState.currentView = 0;
        return;
    }

    // The rest of the frame is drawn flat; 3D mode comes back at the end.
    const bool mode3D = Mode3D();
    const bool perspective = g_GraphicsSettings.perspective;
    g_Graphics3D.mode3D = false;
    GR_SetViewport(0, 0, cw, ch);
    GR_SetViewProjection(0.0f, 0.0f, (float)cw, (float)ch, 0.0f);
    const float scaleX = g_RoomDraw.portScaleX, scaleY = g_RoomDraw.portScaleY;
    // The post-draw event works in window pixels, so it sees a scale of 1; the scale of the views
    // is put back after it.
    g_RoomDraw.portScaleX = g_RoomDraw.portScaleY = 1.0f;
    // With nothing drawn between, the window is cleared where the application
    // surface is drawn onto it, which leaves the colour out when it copies the
    // surface over all of the window.
    const bool clearAtSurface =
        pendingClear && a.drawEnabled && a.inUse && !Object_AnyHasEvent(EVENT_DRAW, DRAW_EVENT_POST);
    if (pendingClear && !clearAtSurface) GR_Draw_Clear(Window_GetColour());
    SetCull(cull, 0, 0, cw, ch);
    Room_PerformDrawEvent(cull, EVENT_DRAW, DRAW_EVENT_POST);
    g_RoomDraw.portScaleX = scaleX;
    g_RoomDraw.portScaleY = scaleY;

    if (a.drawEnabled && a.inUse)
        GR_DrawAppSurfaceToWindow((int)a.surfaceId, 0.0f, 0.0f, (float)cw, (float)ch, DeviceState.keepAspect,
                                  DeviceState.interpolate, true, clearAtSurface);

    // The flag was cleared directly above, so it gets the room's value back before the setter
    // switches 3D mode off for the GUI.
    g_Graphics3D.mode3D = mode3D;
    GR_3D_SetMode(false);
    GR_3D_SetDepth(0.0f);
    g_RoomDraw.guiFlag = true;
    GR_SetGUIProjection();
    // Wide enough that GUI drawing at any usual position counts as inside the rectangle.
    SetCull(cull, -100000, -100000, 100000, 100000);
    Room_PerformDrawEvent(cull, EVENT_DRAW, DRAW_EVENT_GUI_BEGIN);
    Room_PerformDrawEvent(cull, EVENT_DRAW, DRAW_EVENT_GUI);
    Room_PerformDrawEvent(cull, EVENT_DRAW, DRAW_EVENT_GUI_END);
    g_RoomDraw.guiFlag = false;
    // Drawn after the GUI events, so that the cursor lies over everything else.
    DrawCursor();
    GR_3D_SetMode(mode3D);
    // Put back after the last mode change, so the next frame starts with the mode and perspective
    // that the room's drawing left.
    g_GraphicsSettings.perspective = perspective;
    g_RunState.currentView = 0;
}
