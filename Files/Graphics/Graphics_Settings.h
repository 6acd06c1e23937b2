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

// Blend factors are those of render states 6 and 7: 1 zero, 2 one, 3 source
// colour, 4 inverse source colour, 5 source alpha, 6 inverse source alpha, 7
// destination alpha, 8 inverse destination alpha, 9 destination colour, 10
// inverse destination colour, 11 source alpha saturated.
void GR_SetBlendModeExt(int source, int destination);
// 0 normal, 1 add, 2 max, 3 subtract; any other value is normal.
void GR_SetBlendMode(int mode);
void GR_SetColourWriteEnable(bool red, bool green, bool blue, bool alpha);
void GR_3D_SetCulling(bool flag);
void GR_3D_SetHidden(bool flag);
void GR_3D_SetLighting(bool flag);
void GR_3D_SetShading(bool smooth);
void GR_3D_SetZWriteEnable(bool flag);
void GR_3D_SetPerspective(bool flag);
void GR_3D_SetFog(bool enable, uint32_t colour, int start, int end);
void GR_3D_ApplyFogRange();
// Only while a device exists.
void GR_SetAlphaTest(bool flag);
bool GR_GetAlphaTest();
void GR_SetAlphaTestRef(int value);
int GR_GetAlphaTestRef();
void GR_SetAlphaTestFunc(int code);
int GR_GetAlphaTestFunc();
// Every stage, or one stage (stages above 7 are ignored).
void GR_Texture_SetInterpolation(bool flag);
void GR_Texture_SetInterpolationExt(int stage, bool flag);
void GR_Texture_SetRepeat(bool flag);
void GR_Texture_SetRepeatExt(int stage, bool flag);
// Stage 0's flags; for a stage above 7 repeat is false and interpolation true.
bool GR_Texture_GetRepeat();
bool GR_Texture_GetInterpolation();
bool GR_Texture_GetRepeatExt(int stage);
bool GR_Texture_GetInterpolationExt(int stage);
void GR_Texture_SetBlending(bool flag);
