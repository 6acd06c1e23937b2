// What particle drawing takes from the sprite drawer, filled by the sprite
// functions at start-up: while the member is null, sprite particles are not drawn.
#pragma once

class CSprite;
struct PlatformTexture;

struct ParticleDrawHooks
{
    // Draws a sprite frame (frame already inside the frame count) at x, y
    // with scales, angle in degrees, colour (red in the low byte) and alpha.
    void (*drawSprite)(CSprite* sprite, int frame, float x, float y, float xscale, float yscale, float angle,
                       int colour, float alpha) = nullptr;
};
extern ParticleDrawHooks g_ParticleDrawHooks;

// Releases the shape textures (shutdown).
void Particle_FreeTextures();
// The texture of a built-in shape 0..13, null before the textures exist.
PlatformTexture* Particle_ShapeTexture(int shape);
