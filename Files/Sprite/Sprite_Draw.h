// Sprite drawing: the CSprite drawing operations (declared with the record in
// Object/Object_Sprite.h) and what they need of the engines above them.
#pragma once
#include "Object/Object_Sprite.h"

#include <cstdint>

// Vector and skeleton frames are drawn by their own engines; while an entry
// is null, sprites of that kind draw nothing.
struct SpriteDrawHooks
{
    // Frame of a vector sprite with its origin at (x, y); angle in degrees.
    void (*vector)(CSprite* sprite, int frame, float xOrigin, float yOrigin, float x, float y, float xscale,
                   float yscale, float angle, uint32_t colour, float alpha) = nullptr;
    void (*vectorTiled)(CSprite* sprite, int frame, float x, float y, float xscale, float yscale, bool hRepeat,
                        bool vRepeat, float clipLeft, float clipTop, float clipWidth, float clipHeight,
                        uint32_t colour, float alpha) = nullptr;
    // A skeleton sprite posed at a frame for the instance being drawn (g_RoomDraw.currentInstance) or a temporary state.
    void (*skeleton)(CSprite* sprite, int frame, float x, float y, float xscale, float yscale, float angle,
                     uint32_t colour, float alpha) = nullptr;
};
extern SpriteDrawHooks g_SpriteDrawHooks;

// Points the vector entries of g_SpriteDrawHooks at the vector drawer.
void Sprite_InstallVectorDrawing();

// Degrees to radians with the single-precision pi the engine uses throughout.
inline float Sprite_Radians(float degrees)
{
    return (float)((double)degrees * 3.1415927410125732 / 180.0);
}
