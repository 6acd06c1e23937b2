// The drawing settings scripts change (blend, colour mask, alpha test,
// culling, depth, lighting, shading, fog, texture filtering, repeat and
// blending), kept as plain values so that a device reset can put them back.
#pragma once
#include <cstdint>

struct GraphicsSettings
{
    int sourceBlend = 5, destinationBlend = 6;
    int colourWriteMask = 15;
    bool culling = false, hidden = true, lighting = false, smoothShading = true, depthWrite = true;
    bool perspective = true;
    bool fogEnable = false;
    uint32_t fogColour = 0, fogColourARGB = 0;
    float fogStart = 0.0f, fogEnd = 1.0f;
    bool alphaTest = false;
    int alphaTestRef = 0, alphaTestFunc = 5;
    uint8_t interpolate[8] = {};
    uint8_t repeat[8] = {};
    bool textureBlending = true;
};
extern GraphicsSettings g_GraphicsSettings;

void GR_SetBlendModeExt(int source, int destination);
void GR_SetColourWriteEnable(bool red, bool green, bool blue, bool alpha);
void GR_3D_SetCulling(bool flag);
void GR_3D_SetHidden(bool flag);
void GR_3D_SetLighting(bool flag);
void GR_3D_SetShading(bool smooth);
void GR_3D_SetFog(bool enable, uint32_t colour, int start, int end);
void GR_3D_ApplyFogRange();
void GR_SetAlphaTest(bool flag);
void GR_SetAlphaTestRef(int value);
void GR_SetAlphaTestFunc(int code);
void GR_Texture_SetInterpolation(bool flag);
void GR_Texture_SetRepeat(bool flag);
void GR_Texture_SetBlending(bool flag);
