// The render-state manager, device states, matrices, clearing, lights and
// read-back, on the recording backend.
#include "Buffer/Buffer_Standard.h"
#include "Debug/Debug_Services.h"
#include "Graphics/Graphics_D3D.h"
#include "Graphics_Fixture.h"

#include <cstring>

// Drives the render-state manager and the Graphics calls against a device that records its calls
// as text lines, then compares those lines and the values read back. A state request waits in the
// manager until a flush, then passes a cache that drops values the device already has. Both are
// globals, reached as g_RenderStateManager and g_DeviceStates. Calls().clear() separates setup
// traffic from the calls a check counts.
TEST_F(RecordedDevice, OnlyChangedStatesReachTheDevice)
{
    Open();
    CRenderStateManager& r = g_RenderStateManager;
    r.SetRenderState(12, 0);
    r.SetRenderState(12, 1); // back to what the device has: nothing pending
    EXPECT_FALSE(r.HasDirtyStates());
    // The manager's numbering is not the device's: state 8 with value 1 arrives as state 22 with
    // value 2, and sampler state 2 with value 1 on stage 1 arrives as state 1 with value 3.
    r.SetRenderState(8, 1);
    r.SetSamplerState(1, 2, 1);
    GraphicsFlush();
    EXPECT_EQ(Lines("SetRenderState"), std::vector<std::string>{"SetRenderState 22 2"});
    EXPECT_EQ(Lines("SetSamplerState"), std::vector<std::string>{"SetSamplerState 1 1 3"});
    Calls().clear();
    Graphics::SetRenderState(8, 1); // the cache has it
    Graphics::SetRenderState(14, 5);
    Graphics::SetRenderState(33, 5);
    EXPECT_TRUE(Calls().empty());
    // The first full flush may still send states the cache lacks, so its calls are thrown away
    // before the second one is counted.
    r.FlushAll();
    Calls().clear();
    r.FlushAll(); // resends the listed states through the cache: already there
    EXPECT_EQ(Count("SetRenderState"), 0);
    // The direct call above gave state 33 the value 5, yet the manager reads it as 0; sampler
    // stage 8 reads as 0 too.
    EXPECT_EQ(r.GetRenderState(33), 0u);
    EXPECT_EQ(r.GetSamplerState(8, 0), 0u);
    EXPECT_EQ(r.GetRenderState(6), 5u);
}

TEST_F(RecordedDevice, FlushAllResendsAfterTheCacheIsCleared)
{
    Open();
    Graphics::SetDefaultStates();
    Calls().clear();
    // Fills the cache with a value that differs from nearly all defaults, so that FlushAll has to
    // send those states again.
    std::fill(std::begin(g_DeviceStates.cache), std::end(g_DeviceStates.cache), 0xFFFFFFFFu);
    g_RenderStateManager.FlushAll();
    // 22 ids; the stencil write mask's all-ones value equals the cleared cache entry.
    EXPECT_EQ(Count("SetRenderState"), 21);
}

// The device is not opened here, since saving, restoring and writing states touch the manager
// alone. No flush happens between save and restore, so the restored values equal the ones last
// sent and nothing is left dirty.
TEST_F(RecordedDevice, SavedStatesComeBackAsRequests)
{
    CRenderStateManager& r = g_RenderStateManager;
    r.SaveStates();
    r.SetRenderState(5, 1);
    r.SetSamplerState(0, 0, 1);
    r.RestoreStates();
    EXPECT_FALSE(r.HasDirtyStates());
    EXPECT_EQ(r.GetRenderState(5), 0u);
    Buffer_Standard buffer(256, 0, 1);
    // The result counts values, not bytes: 32 values of 4 bytes move the buffer position to 128.
    EXPECT_EQ(r.WriteToBuffer(&buffer), 32);
    EXPECT_EQ(buffer.m_Pos, 128);
}

TEST_F(RecordedDevice, TheProjectionIsCorrectedOnceAndFeedsTheProducts)
{
    Open();
    float p[16] = {2, 0, 0, 0, 0, 3, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    Graphics::SetMatrix(kMatrixProjection, p);
    // Setting the same matrix a second time must start from the values given, not from the
    // corrected ones, or the offset would double to -2/640.
    Graphics::SetMatrix(kMatrixProjection, p);
    float got[16];
    Graphics::GetMatrix(kMatrixProjection, got);
    // Clip space is 2 units wide over 640 pixels, so half a pixel is 1/640. The sign is opposite
    // in y because clip space points up.
    EXPECT_FLOAT_EQ(got[12], -1.0f / 640);
    EXPECT_FLOAT_EQ(got[13], 1.0f / 480);
    float world[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 5, 6, 0, 1};
    Graphics::SetMatrix(kMatrixWorld, world);
    Graphics::GetMatrix(kMatrixWorldViewProjection, got);
    // The world translation is scaled by the projection before the correction is added: 5 * 2 -
    // 1/640 in x and 6 * 3 + 1/480 in y.
    EXPECT_FLOAT_EQ(got[12], 10.0f - 1.0f / 640);
    EXPECT_FLOAT_EQ(got[13], 18.0f + 1.0f / 480);
}

// What is saved with GetMatrix and put back (the overlay drawn over every
// frame, the clear drawn as a quad) comes back as it was, frame after frame:
// the saved projection carries its half-pixel correction already.
TEST_F(RecordedDevice, SavedMatricesComeBackUnmoved)
{
    Open();
    const float p[16] = {2.0f / 640, 0, 0, 0, 0, -2.0f / 480, 0, 0, 0, 0, 1, 0, -1, 1, 0, 1};
    const float v[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, -7, -9, 16000, 1};
    Graphics::SetMatrix(kMatrixProjection, p);
    Graphics::SetMatrix(kMatrixView, v);
    float before[5][16], after[16];
    for (int m = 0; m < 5; ++m)
        Graphics::GetMatrix(m, before[m]);
    DeviceState.backBufferWidth = 640;
    DeviceState.backBufferHeight = 480;
    for (int frame = 0; frame < 3; ++frame)
    {
        DebugOverlay_BeginDraw();
        DebugOverlay_EndDraw();
        // The middle frame clears with a quad and the other two with the device, so both paths run
        // between overlays.
        DeviceState.manualClear = frame == 1;
        Graphics::Clear(0xFF000000u, 1.0f, 0, 7);
    }
    // Compared for exact equality: a tolerance would hide a small drift that grows with the number
    // of frames.
    for (int m = 0; m < 5; ++m)
    {
        Graphics::GetMatrix(m, after);
        for (int i = 0; i < 16; ++i)
            EXPECT_EQ(after[i], before[m][i]) << "matrix " << m << ", element " << i;
    }
    // The projection as set comes back too.
    Graphics::GetMatrixAsSet(kMatrixProjection, after);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(after[i], p[i]) << "element " << i;
}

// What a script reads back is the matrix as it was set (a projection before
// its half-pixel correction), so setting what it read stores the same
// matrices again, however often, whatever the viewport.
TEST_F(RecordedDevice, SettingAMatrixAsReadChangesNothing)
{
    Open();
    const float p[16] = {2.0f / 640, 0, 0, 0, 0, -2.0f / 480, 0, 0, 0, 0, 1, 0, -0.3f, 0.7f, 0, 1};
    const float v[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, -7, -9, 16000, 1};
    const float w[16] = {2, 0, 0, 0, 0, 3, 0, 0, 0, 0, 1, 0, 5, 6, 0, 1};
    // The correction depends on the viewport size, so a second size checks that reading back
    // undoes the correction in force. -0.3, 0.7 and 1/333 have no exact binary form, so adding and
    // then subtracting the offset could miss the original value.
    for (const int viewport : {640, 333})
    {
        GR_SetViewport(0, 0, viewport, viewport);
        Graphics::SetMatrix(kMatrixProjection, p);
        Graphics::SetMatrix(kMatrixView, v);
        Graphics::SetMatrix(kMatrixWorld, w);
        float before[5][16], m[16];
        for (int k = 0; k < 5; ++k)
            Graphics::GetMatrix(k, before[k]);
        // Indices 0 to 2 are written back, but 0 to 4 are compared afterwards, which also covers
        // matrices not set directly.
        for (int round = 0; round < 8; ++round)
            for (int k = 0; k < 3; ++k)
            {
                Graphics::GetMatrixAsSet(k, m);
                Graphics::SetMatrix(k, m);
            }
        for (int k = 0; k < 5; ++k)
        {
            Graphics::GetMatrix(k, m);
            for (int i = 0; i < 16; ++i)
                EXPECT_EQ(m[i], before[k][i])
                    << "viewport " << viewport << ", matrix " << k << ", element " << i;
        }
        Graphics::GetMatrixAsSet(kMatrixProjection, m);
        EXPECT_EQ(m[12], p[12]);
        EXPECT_EQ(m[13], p[13]);
    }
}

TEST_F(RecordedDevice, ClearingByDeviceAndByQuad)
{
    Open();
    // With no clear flags the device must not be called, whatever the colour says.
    Graphics::Clear(0x00332211, 1.0f, 0, 0);
    EXPECT_TRUE(Calls().empty());
    Graphics::Clear(0xFF332211, 1.0f, 0, 3);
    // Red and blue change places on the way to the device: 0x332211 becomes 0x112233.
    EXPECT_EQ(Lines("Clear"), std::vector<std::string>{"Clear 0 0x3 0xff112233 1 0"});

    DeviceState.manualClear = true;
    Calls().clear();
    g_RenderStateManager.SetRenderState(24, 15);
    Graphics::Clear(0, 1.0f, 0, 2); // depth only
    EXPECT_EQ(Count("Clear"), 0);
    EXPECT_EQ(Count("DrawPrimitive"), 1);
    // The quad sends other states too, so the recorded lines are searched for colour writes (state
    // 168) being turned off. Without that, a depth-only clear would paint over the picture.
    bool maskOff = false;
    for (const std::string& l : Lines("SetRenderState"))
        if (l == "SetRenderState 168 0") maskOff = true;
    EXPECT_TRUE(maskOff);
    // The quad changes states for its own draw; the caller's request and the half-pixel setting
    // must survive it.
    EXPECT_EQ(g_RenderStateManager.GetRenderState(24), 15u);
    EXPECT_TRUE(g_DeviceStates.halfPixel);
}

TEST_F(RecordedDevice, LightsAndMaterial)
{
    Open();
    // Index 9 lands on light 1, as a wrap at 8 gives. Range 0 yields attenuation 0 instead of a
    // division by zero, while range 4 yields 1/4.
    Graphics::SetPointLight(9, 1, 2, 3, 0, 0x0000FF);
    Graphics::SetPointLight(2, 1, 2, 3, 4, 0x0000FF);
    Graphics::SetAmbientLight(0x112233);
    EXPECT_EQ(Lines("SetLight"),
              (std::vector<std::string>{"SetLight 1 type=1 att1=0", "SetLight 2 type=1 att1=0.25"}));
    EXPECT_EQ(Lines("SetRenderState"), std::vector<std::string>{"SetRenderState 139 3351057"}); // 0x332211
}

TEST_F(RecordedDevice, TextureReadBackFillsWhatTheTextureHas)
{
    Open();
    PlatformTexture* t = Graphics::CreateTexture(64, 64, 1, 0, 6);
    std::vector<uint32_t> pixels(64 * 64, 0xFF445566u);
    ASSERT_TRUE(Graphics::UploadTexture(t, 0, 64, 64, pixels.data()));
    // The 10 x 10 block starts at 60 in a 64-wide texture, so just its first 4 columns and 4 rows
    // have texels behind them.
    uint8_t* block = Graphics::ReadTexturePixels(t, 60, 60, 10, 10);
    ASSERT_NE(block, nullptr);
    uint32_t inside, outside;
    // Row 3, column 3 is texel (63, 63), the last one. Row 4 would be texel row 64, which does not
    // exist and reads as zero.
    std::memcpy(&inside, block + (3 * 10 + 3) * 4, 4);
    std::memcpy(&outside, block + (4 * 10 + 3) * 4, 4);
    EXPECT_EQ(inside, 0xFF445566u);
    EXPECT_EQ(outside, 0u);
    MemoryManager::Free(block);
    // A block that starts at the texture's edge overlaps nothing, so no memory is returned.
    EXPECT_EQ(Graphics::ReadTexturePixels(t, 64, 0, 4, 4), nullptr);
}

TEST_F(RecordedDevice, ScreenReadBackReturnsTheClearedColour)
{
    Open();
    Graphics::Clear(0xFF0000FF, 1.0f, 0, 1); // red, given with red in the low byte
    int w = 1000, h = 3;
    // The size is passed in and out: from x = 630 on a 640-wide screen, the requested 1000 columns
    // are cut to 10, and the 3 rows stay.
    uint8_t* block = Graphics::ReadScreenPixels(640, 480, 630, 0, &w, &h);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(w, 10);
    EXPECT_EQ(h, 3);
    // The block holds blue first, so red is byte 2 of a pixel.
    EXPECT_EQ(block[2], 255);
    EXPECT_EQ(block[0], 0);
    MemoryManager::Free(block);
    // GR_GetPixel takes no size arguments, so the screen size is put into the globals before the
    // call.
    g_Graphics.screenWidth = 640;
    g_Graphics.screenHeight = 480;
    EXPECT_EQ(GR_GetPixel(5, 5), 0xFF0000FF);
}
