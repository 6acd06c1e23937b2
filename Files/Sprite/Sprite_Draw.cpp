// Sprite drawing: picks the frame, culls against the view being drawn by the
// sprite's radius, and hands the frame to the quad drawer of its form (a
// texture-page entry or its own texture). Nothing here allocates or flushes:
// quads go into the open batch.
#include "Sprite/Sprite_Draw.h"
#include "Graphics/Graphics_3D.h"
#include "Graphics/Graphics_Surface.h"
#include "Graphics/Graphics_View.h"
#include "Graphics/Graphics_D3D.h"
#include "Graphics/Graphics_Texture.h"
#include "Platform/Platform_Console.h"
#include "Sprite/Sprite_Main.h"

#include <cmath>

SpriteDrawHooks g_SpriteDrawHooks;

namespace
{
enum
{
    kScopeSpriteDraw = 15,
    kScopeSpriteDrawSimple = 16,
};

// True when a sprite at (x, y) reaching ex across and ey down can touch the
// culling rectangle of the view being drawn.
bool InView(float x, float y, float ex, float ey)
{
    const int32_t* c = g_RoomDraw.cull; // left, top, right, bottom
    return (double)c[1] - y <= ey && (double)y - c[3] <= ey && (double)c[0] - x <= ex && (double)x - c[2] <= ex;
}

// The simple and general draws cull unless a surface is the target or culling is off.
bool CullsSimple()
{
    return GR_Surface_GetTarget(0) < 0 && !GR_Surface_IsCullingOff();
}

// The radius times a scale, kept in single precision before its size is taken.
float Reach(int32_t radius, float scale)
{
    return std::fabs((float)((double)(float)radius * (double)scale));
}

void Failed(const CSprite* s)
{
    DebugConsole->Output("Error attempting to draw sprite %s\n", Sprite_GetName(s->m_index));
}

// The frame's own page entry (game file or its own), or null when the sprite
// draws from texture ids.
inline TexturePageEntry* Page(const CSprite* s, int f, bool* hasPages)
{
    *hasPages = !s->m_pageEntries.empty();
    return *hasPages && (size_t)f < s->m_pageEntries.size() ? s->m_pageEntries[(size_t)f] : nullptr;
}

inline int TextureId(const CSprite* s, int f)
{
    return (size_t)f < s->m_textureIds.size() ? s->m_textureIds[(size_t)f] : -1;
}
} // namespace

void CSprite::SpriteDraw(int frame, float x, float y, float xscale, float yscale, float angle, uint32_t colour,
                         float alpha)
{
    CProfileScope scope(kScopeSpriteDraw);
    const int f = WrapFrame(frame);
    if (f < 0) return;
    if (!GR_3D_GetMode() && !GR_Surface_IsCullingOff())
    {
        const float extent = std::fmax(Reach(m_cullRadius, xscale), Reach(m_cullRadius, yscale));
        if (!InView(x, y, extent, extent)) return;
    }
    if (m_kind == 1)
    {
        if (g_SpriteDrawHooks.vector)
            g_SpriteDrawHooks.vector(this, f, (float)m_xorigin, (float)m_yorigin, x, y, xscale, yscale, angle,
                                     colour, alpha);
        return;
    }
    if (m_kind == 2)
    {
        if (g_SpriteDrawHooks.skeleton) g_SpriteDrawHooks.skeleton(this, f, x, y, xscale, yscale, angle, colour, alpha);
        return;
    }
    const float radians = Sprite_Radians(angle);
    bool pages;
    TexturePageEntry* e = Page(this, f, &pages);
    const bool ok = pages ? GR_TexturePage_DrawExt(e, (float)m_xorigin, (float)m_yorigin, x, y, xscale, yscale,
                                                   radians, colour, alpha)
                          : GR_Texture_DrawExt(TextureId(this, f), (float)m_xorigin, (float)m_yorigin, x, y,
                                               xscale, yscale, radians, colour, alpha);
    if (!ok) Failed(this);
}

void CSprite::SpriteDrawSimple(int frame, float x, float y)
{
    CProfileScope scope(kScopeSpriteDrawSimple);
    const int f = WrapFrame(frame);
    if (f < 0) return;
    if (CullsSimple())
    {
        const float r = (float)m_cullRadius;
        if (!InView(x, y, r, r)) return;
    }
    if (m_kind == 1)
    {
        if (g_SpriteDrawHooks.vector)
            g_SpriteDrawHooks.vector(this, f, (float)m_xorigin, (float)m_yorigin, x, y, 1, 1, 0, 0xFFFFFFFFu, 1);
        return;
    }
    if (m_kind == 2)
    {
        if (g_SpriteDrawHooks.skeleton) g_SpriteDrawHooks.skeleton(this, f, x, y, 1, 1, 0, 0xFFFFFFFFu, 1);
        return;
    }
    const float px = x - (float)m_xorigin, py = y - (float)m_yorigin;
    bool pages;
    TexturePageEntry* e = Page(this, f, &pages);
    const bool ok = pages ? GR_TexturePage_Draw(e, px, py) : GR_Texture_Draw(TextureId(this, f), px, py);
    if (!ok) Failed(this);
}

void CSprite::DrawStretched(int frame, float x, float y, float width, float height, uint32_t colour, float alpha)
{
    if (m_numb <= 0 || width <= 0 || height <= 0 || m_width <= 0 || m_height <= 0 || m_kind == 2) return;
    const int f = WrapFrame(frame);
    const float sx = (float)((double)width / m_width), sy = (float)((double)height / m_height);
    if (m_kind == 1)
    {
        if (g_SpriteDrawHooks.vector) g_SpriteDrawHooks.vector(this, f, 0, 0, x, y, sx, sy, 0, colour, alpha);
        return;
    }
    bool pages;
    TexturePageEntry* e = Page(this, f, &pages);
    const bool ok = pages ? GR_TexturePage_DrawExt(e, 0, 0, x, y, sx, sy, 0, colour, alpha)
                          : GR_Texture_DrawExt(TextureId(this, f), 0, 0, x, y, sx, sy, 0, colour, alpha);
    if (!ok) Failed(this);
}

void CSprite::DrawPos(int frame, float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4,
                      uint32_t colour, float alpha)
{
    const int f = WrapFrame(frame);
    if (f < 0 || m_pageEntries.empty()) return;
    bool pages;
    TexturePageEntry* e = Page(this, f, &pages);
    if (!GR_TexturePage_DrawPos(e, x1, y1, x2, y2, x3, y3, x4, y4, colour, alpha)) Failed(this);
}

void CSprite::DrawPart(int frame, float left, float top, float width, float height, float x, float y,
                       float xscale, float yscale, uint32_t colour, float alpha)
{
    const int f = WrapFrame(frame);
    if (f < 0 || m_kind != 0) return;
    bool pages;
    TexturePageEntry* e = Page(this, f, &pages);
    const bool ok = pages ? GR_TexturePage_DrawPart(e, left, top, width, height, x, y, xscale, yscale, 0, colour,
                                                    alpha)
                          : GR_Texture_DrawPart(TextureId(this, f), left, top, width, height, x, y, xscale,
                                                yscale, 0, colour, alpha);
    if (!ok) Failed(this);
}

void CSprite::DrawGeneral(int frame, float left, float top, float width, float height, float x, float y,
                          float xscale, float yscale, float angle, uint32_t c1, uint32_t c2, uint32_t c3,
                          uint32_t c4, float alpha)
{
    const int f = WrapFrame(frame);
    if (f < 0 || m_kind != 0) return;
    if (CullsSimple() && !InView(x, y, Reach(m_cullRadius, xscale), Reach(m_cullRadius, yscale)))
        return;
    const float radians = Sprite_Radians(angle);
    bool pages;
    TexturePageEntry* e = Page(this, f, &pages);
    const bool ok = pages ? GR_TexturePage_DrawGeneral(e, left, top, width, height, x, y, xscale, yscale,
                                                       radians, c1, c2, c3, c4, alpha)
                          : GR_Texture_DrawGeneral(TextureId(this, f), left, top, width, height, x, y, xscale,
                                                   yscale, radians, c1, c2, c3, c4, alpha);
    if (!ok) Failed(this);
}

void CSprite::DrawTiled(int frame, float x, float y, float xscale, float yscale, bool hRepeat, bool vRepeat,
                        float clipLeft, float clipTop, float clipWidth, float clipHeight, uint32_t colour,
                        float alpha)
{
    const int f = WrapFrame(frame);
    if (f < 0 || m_kind == 2) return;
    if (m_kind == 1)
    {
        if (g_SpriteDrawHooks.vectorTiled)
            g_SpriteDrawHooks.vectorTiled(this, f, x, y, xscale, yscale, hRepeat, vRepeat, clipLeft, clipTop,
                                          clipWidth, clipHeight, colour, alpha);
        return;
    }
    bool pages;
    TexturePageEntry* e = Page(this, f, &pages);
    const bool ok =
        pages ? GR_TexturePage_DrawTiled(e, (float)m_xorigin, (float)m_yorigin, x, y, xscale, yscale, hRepeat,
                                         vRepeat, clipLeft, clipTop, clipWidth, clipHeight, colour, alpha)
              : GR_Texture_DrawTiled(TextureId(this, f), (float)m_xorigin, (float)m_yorigin, x, y, xscale, yscale,
                                     hRepeat, vRepeat, clipLeft, clipTop, clipWidth, clipHeight, colour, alpha);
    if (!ok) Failed(this);
}
