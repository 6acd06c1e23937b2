// Sprite fonts: one sprite frame per character.
#pragma once
#include "Font/Font_Main.h"

// Draws the line with the font's sprite: each glyph's frame (its width field)
// at the pen, scaled and turned (degrees); spaces only advance. With four
// colours the frames are coloured across the line's width.
void SpriteFont_Draw(CFontZT& font, float x, float y, const uint16_t* text, float xscale, float yscale,
                     float angle, uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4, float alpha,
                     bool fourColour);
