/*
 * Setters here record a script's choice in g_GraphicsSettings and, apart from the perspective
 * flag, pass it to the device layer, mostly as a numbered state through the render state manager.
 * The getters read only the record and never ask the device. Because the record holds plain
 * values, it outlives the device states and can be replayed after a reset. Fog is the one setting
 * with a second step: its range depends on the current projection and is worked out separately
 * from the stored distances.
 */
#include "Graphics/Graphics_Settings.h"
#include "Graphics/Graphics_3D.h"
#include "Graphics/Graphics_D3D.h"
#include "Graphics/Graphics_RenderState.h"
#include "Render/Render_API.h"

#include <cstring>

GraphicsSettings g_GraphicsSettings;

namespace
{
uint32_t FloatBits(float f)
{
    uint32_t u;
    std::memcpy(&u, &f, 4);
    return u;
}

CRenderStateManager& R()
{
    return g_RenderStateManager;
}
} // namespace

void GR_SetBlendModeExt(int source, int destination)
{
    g_GraphicsSettings.sourceBlend = source;
    g_GraphicsSettings.destinationBlend = destination;
    R().SetRenderState(6, (uint32_t)source);
    R().SetRenderState(7, (uint32_t)destination);
}

void GR_SetBlendMode(int mode)
{
    switch (mode)
    {
        case 1: // add
            GR_SetBlendModeExt(5, 2);
            break;
        case 2: // max
            GR_SetBlendModeExt(5, 4);
            break;
        case 3: // subtract
            // The source gets weight zero and the destination one minus the source colour: a black
            // source leaves the destination its full weight, a white one takes it all away.
            GR_SetBlendModeExt(1, 4);
            break;
        default: // normal
            GR_SetBlendModeExt(5, 6);
            break;
    }
}

void GR_SetColourWriteEnable(bool red, bool green, bool blue, bool alpha)
{
    // One bit for each channel: red and alpha alone give 1 + 8 = 9, all four give the default 15.
    int mask = (red ? 1 : 0) | (green ? 2 : 0) | (blue ? 4 : 0) | (alpha ? 8 : 0);
    g_GraphicsSettings.colourWriteMask = mask;
    R().SetRenderState(24, (uint32_t)mask);
}

void GR_3D_SetCulling(bool flag)
{
    g_GraphicsSettings.culling = flag;
    R().SetRenderState(8, flag ? 2 : 0);
}

void GR_3D_SetHidden(bool flag)
{
    g_GraphicsSettings.hidden = flag;
    // The record keeps the wish even in 2D, but the state is switched on only while 3D mode is
    // active. Calling this with true in 2D therefore stores true and sends 0.
    R().SetRenderState(1, flag && GR_3D_GetMode() ? 1 : 0);
}

void GR_3D_SetLighting(bool flag)
{
    g_GraphicsSettings.lighting = flag;
    R().SetRenderState(21, flag ? 1 : 0);
}

void GR_3D_SetShading(bool smooth)
{
    g_GraphicsSettings.smoothShading = smooth;
    R().SetRenderState(3, smooth ? 2 : 1);
}

void GR_3D_SetZWriteEnable(bool flag)
{
    g_GraphicsSettings.depthWrite = flag;
    R().SetRenderState(4, flag ? 1 : 0);
}

void GR_3D_SetPerspective(bool flag)
{
    g_GraphicsSettings.perspective = flag;
}

void GR_3D_SetFog(bool enable, uint32_t colour, int start, int end)
{
    GraphicsSettings& s = g_GraphicsSettings;
    s.fogEnable = enable;
    s.fogColour = colour;
    // Exchanges the lowest and third bytes and forces the top byte to 255: 0x102030 becomes
    // 0xFF302010.
    s.fogColourARGB = 0xFF000000u | ((colour & 0xFF) << 16) | (colour & 0xFF00) | ((colour >> 16) & 0xFF);
    // Only the low 16 bits of each distance count, read as a signed number, so 40000 is stored as
    // -25536.
    s.fogStart = (float)(int16_t)start;
    s.fogEnd = (float)(int16_t)end;
    int support = Graphics::GetFogSupport();
    if (!enable)
    {
        R().SetRenderState(13, 0);
        return;
    }
    R().SetRenderState(13, 1);
    if (support == 1)
        R().SetRenderState(16, 3);
    else if (support == 2)
    {
        R().SetRenderState(23, 3);
        R().SetRenderState(20, 1);
    }
    else
    {
        // With neither kind of fog support the state just switched on is taken back and the record
        // is cleared too, while the colour and distances stay stored.
        s.fogEnable = false;
        R().SetRenderState(13, 0);
        return;
    }
    R().SetRenderState(15, s.fogColourARGB);
    GR_3D_ApplyFogRange();
}

void GR_3D_ApplyFogRange()
{
    const GraphicsSettings& s = g_GraphicsSettings;
    // An orthographic view needs the distances as fractions of the depth range: with zNear 0 and
    // zFar 1000, a start of 250 and an end of 750 are sent as 0.25 and 0.75. The result is tied to
    // the projection, so this has to run again when the planes or the projection kind change.
    if (g_Graphics.orthographic)
    {
        float range = g_Graphics.zFar - g_Graphics.zNear;
        Graphics::SetRenderStateRaw(host::RS_FOGSTART, FloatBits((s.fogStart - g_Graphics.zNear) / range));
        Graphics::SetRenderStateRaw(host::RS_FOGEND, FloatBits((s.fogEnd - g_Graphics.zNear) / range));
        return;
    }
    R().SetRenderState(17, FloatBits(s.fogStart));
    R().SetRenderState(18, FloatBits(s.fogEnd));
}

void GR_SetAlphaTest(bool flag)
{
    // Without a device the record stays unchanged as well, so GR_GetAlphaTest goes on giving the
    // earlier value.
    if (DeviceState.device == nullptr) return;
    g_GraphicsSettings.alphaTest = flag;
    R().SetRenderState(5, flag ? 1 : 0);
}

bool GR_GetAlphaTest()
{
    return g_GraphicsSettings.alphaTest;
}

void GR_SetAlphaTestRef(int value)
{
    g_GraphicsSettings.alphaTestRef = value;
    R().SetRenderState(10, (uint32_t)value);
}

int GR_GetAlphaTestRef()
{
    return g_GraphicsSettings.alphaTestRef;
}

void GR_SetAlphaTestFunc(int code)
{
    g_GraphicsSettings.alphaTestFunc = code;
    R().SetRenderState(11, (uint32_t)code);
}

int GR_GetAlphaTestFunc()
{
    return g_GraphicsSettings.alphaTestFunc;
}

void GR_Texture_SetInterpolationExt(int stage, bool flag)
{
    if (stage < 0 || stage > 7) return;
    g_GraphicsSettings.interpolate[stage] = flag;
    // The sampler value runs opposite to the flag: 0 stands for interpolation on, 1 for off.
    R().SetSamplerState(stage, 0, flag ? 0 : 1);
    R().SetSamplerState(stage, 1, flag ? 0 : 1);
}

void GR_Texture_SetInterpolation(bool flag)
{
    for (int stage = 0; stage < 8; ++stage)
        GR_Texture_SetInterpolationExt(stage, flag);
}

void GR_Texture_SetRepeatExt(int stage, bool flag)
{
    if (stage < 0 || stage > 7) return;
    g_GraphicsSettings.repeat[stage] = flag;
    R().SetSamplerState(stage, 2, flag ? 0 : 1);
    R().SetSamplerState(stage, 3, flag ? 0 : 1);
}

void GR_Texture_SetRepeat(bool flag)
{
    for (int stage = 0; stage < 8; ++stage)
        GR_Texture_SetRepeatExt(stage, flag);
}

bool GR_Texture_GetRepeat()
{
    return g_GraphicsSettings.repeat[0] != 0;
}

bool GR_Texture_GetInterpolation()
{
    return g_GraphicsSettings.interpolate[0] != 0;
}

bool GR_Texture_GetRepeatExt(int stage)
{
    return stage >= 0 && stage <= 7 && g_GraphicsSettings.repeat[stage] != 0;
}

bool GR_Texture_GetInterpolationExt(int stage)
{
    // The range tests come first so that the array is never read outside its eight entries; a
    // negative stage answers like one above 7.
    return stage < 0 || stage > 7 || g_GraphicsSettings.interpolate[stage] != 0;
}

void GR_Texture_SetBlending(bool flag)
{
    g_GraphicsSettings.textureBlending = flag;
    // Pictures already batched are drawn before the switch, so that they keep the old blending.
    GraphicsFlush();
    Graphics::SetTextureBlending(flag);
}
