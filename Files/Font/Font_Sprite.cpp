/*
 * Builds fonts whose characters are frames of a sprite, and draws lines of text with them. The
 * constructor pairs the codes of a UTF-8 map with the frames in order and keeps one owned glyph
 * record per code, with the frame index in its width field. The drawer looks these records up by
 * code, hands the frame index back to the sprite and moves the pen by the record's shift.
 */
#include "Font/Font_Sprite.h"
#include "Graphics/Graphics_Draw.h"
#include "Object/Object_Sprite.h"
#include "Sprite/Sprite_Draw.h"
#include "Platform/Platform_GameFile.h"
#include "Platform/Platform_UTF8.h"

#include <algorithm>
#include <cmath>

namespace
{
// The texture-page entry of a frame of a sprite from the game file; null otherwise.
TexturePageEntry* FramePage(const CSprite& s, int frame)
{
    if (!s.m_pageBacked || frame < 0 || (size_t)frame >= s.m_pageEntries.size()) return nullptr;
    return s.m_pageEntries[(size_t)frame];
}

// Columns [left, right) of the frame that hold pixels: the kept region of a
// page entry, or the non-transparent columns of the frame's own pixels.
void ContentColumns(const CSprite& s, int frame, int* left, int* right)
{
    *left = 0;
    *right = s.m_width;
    if (const TexturePageEntry* e = FramePage(s, frame))
    {
        *left = e->targetX;
        *right = e->targetX + e->targetWidth;
        return;
    }
    const uint32_t* pixels = frame < s.FrameBitmapCount() ? s.FramePixels(frame) : nullptr;
    if (pixels == nullptr || s.m_width <= 0 || s.m_height <= 0) return;
    int low = s.m_width, high = -1;
    for (int y = 0; y < s.m_height; ++y)
        for (int x = 0; x < s.m_width; ++x)
            if (pixels[(size_t)y * s.m_width + x] >> 24)
            {
                low = std::min(low, x);
                high = std::max(high, x);
            }
    // high stays -1 when no pixel is visible, and the frame then keeps its full width. The right
    // edge is exclusive: pixels in columns 3 to 9 give 3 and 10.
    if (high >= low) *left = low, *right = high + 1;
}
} // namespace

CFontZT::CFontZT(int sprite, const char* map, bool proportional, int separation)
{
    // A missing sprite leaves a font without glyphs, with m_sprite still -1.
    if (!Sprite_Exists(sprite)) return;
    const CSprite& s = *Sprite_Get(sprite);
    m_sprite = sprite;
    std::vector<uint16_t> codes;
    bool hasSpace = false;
    for (const char* p = map != nullptr ? map : ""; *p != 0;)
    {
        const uint16_t c = utf8_get_char(&p);
        hasSpace = hasSpace || c == 32;
        codes.push_back(c);
    }
    const size_t frames = (size_t)std::max(s.m_numb, 0);
    if (codes.size() > frames) codes.resize(frames);
    // The added space goes last so that the pairing of codes and frames stays intact. Its index
    // can lie past the last frame, as the drawer never asks for the frame of a space.
    if (!hasSpace) codes.push_back(32);
    m_ownGlyphs.resize(codes.size());
    int widest = -999;
    for (size_t j = 0; j < codes.size(); ++j)
    {
        int left = 0, right = s.m_width;
        if (proportional && j < frames) ContentColumns(s, (int)j, &left, &right);
        SFontGlyph& g = m_ownGlyphs[j];
        // The negative offset puts the first kept column at the pen. Columns 3 to 9 with a
        // separation of 2 give a shift of 2 + 10 - 3 = 9 and an offset of -3.
        g = SFontGlyph{codes[j],
                       0,
                       0,
                       (int16_t)j,
                       (int16_t)s.m_height,
                       (int16_t)(separation + right - left),
                       (int16_t)-left};
        if (g.code != 32) widest = std::max<int>(widest, g.shift);
    }
    // An added space is as wide as the widest character.
    if (!hasSpace && widest > -999) m_ownGlyphs.back().shift = (int16_t)widest;
    m_maxHeight = s.m_height;
    UseOwnGlyphs();
    m_first = m_glyphs.empty() ? 0 : m_glyphs.front()->code;
    m_last = m_first + (int)m_glyphs.size();
}

void SpriteFont_Draw(CFontZT& font, float x, float y, const uint16_t* text, float xscale, float yscale,
                     float angle, uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4, float alpha, bool fourColour)
{
    if (text == nullptr || !Sprite_Exists(font.GetSprite())) return;
    // The sprite drawer serves every frame form: game-file pages and frames made at run time alike.
    CSprite& s = *Sprite_Get(font.GetSprite());
    const int total = fourColour ? font.TextWidth(text) : 0;
    // A line of zero width gets the factor 0, which avoids a division by zero.
    const double inverse = total != 0 ? 1.0 / total : 0.0;
    const float r = angle * 0.017453292f;
    const float cr = std::cos(r), sr = std::sin(r);
    float penX = x, penY = y, u = 0.0f;
    for (; *text != 0; ++text)
    {
        const SFontGlyph* g = font.FindGlyph(*text);
        if (g == nullptr) continue;
        const float ox = penX + cr * g->offset * xscale, oy = penY - sr * g->offset * xscale;
        if (g->code != 32 && !fourColour)
            s.SpriteDraw(g->width, ox, oy, xscale, yscale, angle, c1, alpha);
        else if (g->code != 32)
            s.DrawGeneral(g->width, 0, 0, (float)s.m_width, (float)s.m_height, ox, oy, xscale, yscale, angle,
                          ColourMerge(c1, c2, u * inverse), ColourMerge(c1, c2, (u + g->shift) * inverse),
                          ColourMerge(c4, c3, (u + g->shift) * inverse), ColourMerge(c4, c3, u * inverse),
                          alpha);
        // y grows downwards, so a positive angle turns the line anticlockwise: at 90 degrees the
        // pen only moves up.
        penX += cr * g->shift * xscale;
        penY -= sr * g->shift * xscale;
        u += g->code == 32 ? g->shift * xscale : g->shift;
    }
}
