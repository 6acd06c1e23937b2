// Blend, alpha-test, fog and texture-filter settings: stored, requested, and
// sent again after a device reset; and one golden frame of the blend modes.
#include "Graphics/Graphics_Draw.h"
#include "Graphics/Graphics_Settings.h"
#include "Graphics_Fixture.h"
#include "support/Support_Golden.h"

#include <algorithm>

namespace
{
// Compares whole lines, so a state number or value that merely begins the same does not count as a
// match.
bool Has(const std::vector<std::string>& lines, const std::string& line)
{
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}
} // namespace

TEST_F(RecordedDevice, BlendModesAndStoredSettings)
{
    Open();
    g_GraphicsSettings = GraphicsSettings{};
    struct Mode
    {
        int mode, source, destination;
    };
    // Modes 0 to 3 each have a factor pair of their own. 7 and -1 are outside that range and must
    // come out as mode 0's pair, 5 and 6.
    for (Mode m : {Mode{0, 5, 6}, Mode{1, 5, 2}, Mode{2, 5, 4}, Mode{3, 1, 4}, Mode{7, 5, 6}, Mode{-1, 5, 6}})
    {
        GR_SetBlendMode(m.mode);
        EXPECT_EQ(g_GraphicsSettings.sourceBlend, m.source) << m.mode;
        EXPECT_EQ(g_GraphicsSettings.destinationBlend, m.destination) << m.mode;
    }
    GR_SetAlphaTestRef(40);
    GR_SetAlphaTestFunc(7);
    GR_SetAlphaTest(true);
    EXPECT_TRUE(GR_GetAlphaTest());
    EXPECT_EQ(GR_GetAlphaTestRef(), 40);
    EXPECT_EQ(GR_GetAlphaTestFunc(), 7);
    // Repeat is kept per stage: turning on stage 3 leaves the plain getter false. Reading a stage
    // out of range gives false here, while the interpolation getter below answers true for stage
    // 12.
    GR_Texture_SetRepeatExt(3, true);
    GR_Texture_SetRepeatExt(9, true); // ignored
    EXPECT_FALSE(GR_Texture_GetRepeat());
    EXPECT_TRUE(GR_Texture_GetRepeatExt(3));
    EXPECT_FALSE(GR_Texture_GetRepeatExt(9));
    GR_Texture_SetInterpolationExt(0, false);
    EXPECT_FALSE(GR_Texture_GetInterpolation());
    EXPECT_TRUE(GR_Texture_GetInterpolationExt(12));
    // The distance is cut to 16 bits: 70000 - 65536 = 4464. The colour holds red in its low byte,
    // so 0x0000FF becomes 0xFFFF0000 once red and blue are swapped and full alpha is added.
    GR_3D_SetFog(true, 0x0000FF, 70000, -10); // 70000 arrives as 4464
    EXPECT_EQ(g_GraphicsSettings.fogStart, 4464.0f);
    EXPECT_EQ(g_GraphicsSettings.fogColourARGB, 0xFFFF0000u);
    GR_3D_SetZWriteEnable(false);
    GR_3D_SetPerspective(false);
    EXPECT_FALSE(g_GraphicsSettings.perspective);
    GR_3D_SetHidden(true); // 3D mode is off: no depth test
    // The setters leave their states with the manager, so the log is read only after a flush.
    // State 14 must then arrive as 0 from the depth-write call.
    g_RenderStateManager.Flush();
    EXPECT_TRUE(Has(Lines("SetRenderState"), "SetRenderState 14 0"));
    EXPECT_FALSE(Has(Lines("SetRenderState"), "SetRenderState 7 1"));

    // No device: the alpha-test flag stays as it was.
    GR_SetAlphaTest(false);
    host::Device* device = DeviceState.device;
    // The pointer is only set aside for one call and put back before the check, since the fixture
    // still needs the device.
    DeviceState.device = nullptr;
    GR_SetAlphaTest(true);
    DeviceState.device = device;
    EXPECT_FALSE(GR_GetAlphaTest());
}

TEST_F(RecordedDevice, FogNeedsTableOrVertexFog)
{
    Open();
    g_GraphicsSettings = GraphicsSettings{};
    // With both capability bits cleared the request for fog is stored as off, and state 28 is not
    // sent as 1.
    DeviceState.caps.RasterCaps &= ~(uint32_t)(host::PRASTERCAPS_FOGTABLE | host::PRASTERCAPS_FOGVERTEX);
    GR_3D_SetFog(true, 0xFFFFFF, 10, 100);
    EXPECT_FALSE(g_GraphicsSettings.fogEnable);
    g_RenderStateManager.Flush();
    EXPECT_FALSE(Has(Lines("SetRenderState"), "SetRenderState 28 1"));
}

// A lost device is reset at the next frame; every stored setting reaches the
// new device again.
TEST_F(RecordedDevice, EveryStoredSettingIsSentAgainAfterAReset)
{
    Open();
    g_GraphicsSettings = GraphicsSettings{};
    DeviceState.interpolate = true;
    // Fog is refused without a fog capability, so the bit is set here for the expected fog states
    // to be sent.
    DeviceState.caps.RasterCaps |= host::PRASTERCAPS_FOGTABLE;
    g_GraphicsHooks.reset = [] { GR_D3D_Reset(); };
    GR_SetBlendMode(1);
    GR_SetColourWriteEnable(true, false, true, true);
    GR_SetAlphaTestRef(99);
    GR_SetAlphaTestFunc(3);
    GR_SetAlphaTest(true);
    GR_3D_SetCulling(true);
    GR_Texture_SetRepeat(true);
    GR_3D_SetFog(true, 0x00FF00, 0, 500);
    // Sending everything now and then emptying the log means that a line found later was sent
    // after this point, not left over from the setters.
    g_RenderStateManager.FlushAll();
    host::Recording_Log().calls.clear();
    host::Recording_Log().FailCall("TestCooperativeLevel");
    Graphics::BeginFrame();
    Graphics::EndFrame();
    ASSERT_EQ(Count("Reset"), 1);
    std::vector<std::string> rs = Lines("SetRenderState"), ss = Lines("SetSamplerState");
    // State 168 is the colour write mask: red 1, blue 4 and alpha 8 without green's 2 make 13.
    // State 34 is the fog colour in decimal, 0xFF00FF00.
    for (const char* line :
         {"SetRenderState 19 5", "SetRenderState 20 2", "SetRenderState 168 13", "SetRenderState 24 99",
          "SetRenderState 25 3", "SetRenderState 15 1", "SetRenderState 22 3", "SetRenderState 28 1",
          "SetRenderState 35 3", "SetRenderState 34 4278255360"})
        EXPECT_TRUE(Has(rs, line)) << line;
    // The first number is the sampler. Samplers 0 and 7 are both looked at, because the plain
    // settings must reach more than the first one.
    for (const char* line : {"SetSamplerState 0 5 2", "SetSamplerState 0 6 2", "SetSamplerState 7 6 2",
                             "SetSamplerState 0 1 1", "SetSamplerState 7 2 1"})
        EXPECT_TRUE(Has(ss, line)) << line;
}

// One quad per blend mode and factor pair over a two-colour background, and
// the alpha test dropping the faint half of a quad.
TEST_F(GLFrame, BlendModesAndAlphaTestMatchTheGoldenImage)
{
    DrawState = DrawStateRecord{};
    GR_Draw_ClearAlpha(0x000000, 1);
    GR_Draw_RectangleColour(0, 0, 95, 31, 0x604020, 0x604020, 0x604020, 0x604020, false);
    GR_Draw_RectangleColour(0, 32, 95, 63, 0x20A0E0, 0x20A0E0, 0x20A0E0, 0x20A0E0, false);
    const uint32_t colour = 0x40C0FF; // orange
    struct Pair
    {
        int source, destination;
    };
    int x = 2;
    // Each quad spans rows 20 to 43 and so crosses the seam between the backgrounds at row 32. The
    // modes start at x = 2, 14, 26 and 38, and the factor pairs carry on from 50 to 86.
    for (int mode = 0; mode < 4; ++mode, x += 12)
    {
        GR_SetBlendMode(mode);
        GR_Draw_SetAlpha(0.75);
        GR_Draw_RectangleColour((float)x, 20, (float)x + 9, 43, colour, colour, colour, colour, false);
    }
    for (Pair p : {Pair{2, 2}, Pair{9, 1}, Pair{7, 8}, Pair{3, 10}})
    {
        GR_SetBlendModeExt(p.source, p.destination);
        GR_Draw_RectangleColour((float)x, 20, (float)x + 9, 43, colour, colour, colour, colour, false);
        x += 12;
    }
    GR_SetBlendMode(0);
    GR_Draw_SetAlpha(1);
    GR_SetAlphaTestRef(128);
    GR_SetAlphaTest(true);
    // A fan without a texture, its corners given in order round the quad. Alpha runs from 0.2 (51)
    // at x = 2 to 1.0 (255) at x = 94 and passes the reference 128 near x = 37.
    GR_Draw_PrimitiveBegin(6, -1);
    GR_Draw_VertexColour(2, 50, 0xFFFFFF, 0.2);
    GR_Draw_VertexColour(94, 50, 0xFFFFFF, 1.0);
    GR_Draw_VertexColour(94, 62, 0xFFFFFF, 1.0);
    GR_Draw_VertexColour(2, 62, 0xFFFFFF, 0.2);
    GR_Draw_PrimitiveEnd();
    // The batch is drawn while the alpha test is still on, so switching it off below cannot affect
    // this quad.
    GraphicsFlush();
    GR_SetAlphaTest(false);
    std::vector<uint8_t> f = Frame();
    ASSERT_FALSE(f.empty());
    std::string message;
    EXPECT_TRUE(zktest::Golden_Compare("draw_blend_modes", f.data(), kW, kH, &message)) << message;
}
