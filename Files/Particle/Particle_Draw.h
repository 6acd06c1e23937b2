// What particle drawing takes from the sprite drawer and the renderer's
// drawing state. Null members give the least behaviour: sprite particles are
// not drawn, shapes are drawn at depth 0, and the blend mode is set through
// the renderer's source/destination blend factors.
#pragma once

class CSprite;
struct PlatformTexture;

struct ParticleDrawHooks
{
    // Draws a sprite frame (frame already inside the frame count) at x, y
    // with scales, angle in degrees, colour (red in the low byte) and alpha.
    void (*drawSprite)(CSprite* sprite, int frame, float x, float y, float xscale, float yscale, float angle,
                       int colour, float alpha) = nullptr;
    // The renderer's current drawing depth (the z of 2D vertices).
    float (*drawingDepth)() = nullptr;
    // 0 normal, 1 additive.
    void (*setBlendMode)(int mode) = nullptr;
};
extern ParticleDrawHooks g_ParticleDrawHooks;

// Releases the shape textures (shutdown).
void Particle_FreeTextures();
// The texture of a built-in shape 0..13, null before the textures exist.
PlatformTexture* Particle_ShapeTexture(int shape);
