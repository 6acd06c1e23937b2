// The device, its display modes and frames, on the recording backend.
#include "Graphics_Fixture.h"

#include <cstring>

namespace
{
struct ModeCase
{
    const char* what;
    std::vector<DisplayModeEntry> modes;
    int w, h;
    int expected; // index of the chosen mode, -1 for none
};

class ModeChoice : public RecordedDevice, public ::testing::WithParamInterface<ModeCase>
{
};

DisplayModeEntry Mode(int w, int h, int bits, int hz)
{
    return DisplayModeEntry{(int16_t)w, (int16_t)h, (uint8_t)bits, (uint8_t)hz, 0, 0};
}
} // namespace

TEST_P(ModeChoice, PicksTheCoveringOrNearestMode)
{
    ModeCase c = GetParam();
    DisplayAdapter adapter{};
    adapter.modes = c.modes.data();
    adapter.modeCount = (uint32_t)c.modes.size();
    DeviceState.adapters = &adapter;
    DeviceState.adapterCount = 1;
    const DisplayModeEntry* got = Graphics_FindDisplayMode(c.w, c.h);
    DeviceState.adapters = nullptr;
    DeviceState.adapterCount = 0;
    if (c.expected < 0)
        EXPECT_EQ(got, nullptr);
    else
        EXPECT_EQ(got, &c.modes[(size_t)c.expected]);
}

INSTANTIATE_TEST_SUITE_P(
    Graphics, ModeChoice,
    ::testing::Values(
        ModeCase{"covering",
                 {Mode(640, 480, 32, 60), Mode(800, 600, 32, 60), Mode(1024, 768, 32, 60)},
                 800,
                 600,
                 1},
        ModeCase{"nearest area", {Mode(640, 480, 32, 60), Mode(1024, 768, 32, 60)}, 5000, 600, 1},
        ModeCase{"32 bits beat 16", {Mode(1024, 768, 16, 60), Mode(1024, 768, 32, 60)}, 5000, 600, 1},
        ModeCase{"refresh nearer 60", {Mode(1024, 768, 32, 85), Mode(1024, 768, 32, 70)}, 5000, 600, 1},
        ModeCase{"a tie keeps the earlier", {Mode(1024, 768, 32, 75), Mode(1024, 768, 32, 45)}, 5000, 600, 0},
        ModeCase{"no modes", {}, 800, 600, -1}));

TEST_F(RecordedDevice, CreationUsesTheFirstFormatAndLogsItsSteps)
{
    ASSERT_TRUE(Graphics_CreateDevice(nullptr, 320, 200, 2));
    std::vector<std::string> created = Lines("CreateDevice");
    ASSERT_EQ(created.size(), 1u);
    EXPECT_NE(created[0].find(" 0x42 320x200 format=21 depth=75 swap=3 windowed=1 interval=0x0"),
              std::string::npos)
        << created[0];
    EXPECT_TRUE(DeviceState.vsync);
    EXPECT_EQ(DeviceState.backBufferWidth, 320);
    EXPECT_EQ(DeviceState.renderTargetLimit, 4);
    EXPECT_EQ(DeviceState.resetWidth, -1);
}

TEST_F(RecordedDevice, AFailedCreationFallsBackToD16AndSoftwareProcessing)
{
    host::Recording_Log().FailCall("CreateDevice");
    ASSERT_TRUE(Graphics_CreateDevice(nullptr, 640, 480, 0));
    std::vector<std::string> created = Lines("CreateDevice");
    ASSERT_EQ(created.size(), 2u);
    EXPECT_NE(created[0].find("-> failed"), std::string::npos);
    EXPECT_NE(created[1].find(" 0x22 640x480 format=21 depth=80 swap=1"), std::string::npos) << created[1];
    EXPECT_EQ(DeviceState.swapEffect, host::SWAPEFFECT_COPY); // the stored effect stays copy
}

TEST_F(RecordedDevice, NoInterfaceMeansNoDevice)
{
    host::Recording_Log().FailCall("Direct3DCreate9");
    EXPECT_FALSE(Graphics_CreateDevice(nullptr, 640, 480, 0));
    EXPECT_EQ(DeviceState.device, nullptr);
    // Everything is harmless without a device.
    Graphics::BeginFrame();
    Graphics::EndFrame();
    EXPECT_FALSE(Graphics::Present());
    EXPECT_EQ(Graphics::CreateTexture(4, 4, 1, 0, 6), nullptr);
    EXPECT_NE(Graphics::AllocVerts(4, nullptr, 24, 6), nullptr);
    GraphicsFlush();
}

TEST_F(RecordedDevice, MultisampleCountsOutsideTheListTurnItOff)
{
    for (int n : {3, 32, 0, 258})
    {
        Graphics::SetMultisample(n);
        EXPECT_EQ(DeviceState.multisample, n == 258 ? 2 : 0) << n; // taken as a byte
    }
    Graphics::SetMultisample(8);
    EXPECT_EQ(DeviceState.multisample, 8);
    EXPECT_EQ(DeviceState.swapEffect, host::SWAPEFFECT_DISCARD);
    Graphics::SetMultisample(3);
    EXPECT_EQ(DeviceState.swapEffect, host::SWAPEFFECT_COPY);
}

TEST_F(RecordedDevice, AFrameEndsOnceAndTheFirstPresentShowsTheWindow)
{
    Open();
    Graphics::BeginFrame();
    Graphics::EndFrame();
    Graphics::EndFrame();
    EXPECT_EQ(Count("BeginScene"), 1);
    EXPECT_EQ(Count("EndScene"), 1);
    EXPECT_TRUE(DeviceState.showWindowPending);
    EXPECT_TRUE(Graphics::Present());
    EXPECT_FALSE(DeviceState.showWindowPending);
    EXPECT_FALSE(Graphics::ShowPendingWindow());
}

TEST_F(RecordedDevice, ALostDeviceIsResetAtTheNextFrame)
{
    Open();
    int resets = 0;
    static int* s_resets;
    s_resets = &resets;
    g_GraphicsHooks.reset = [] { ++*s_resets; };
    host::Recording_Log().FailCall("TestCooperativeLevel");
    Graphics::BeginFrame();
    EXPECT_EQ(resets, 1);
    Graphics::EndFrame();
    Graphics::BeginFrame();
    EXPECT_EQ(resets, 1);
    Graphics::EndFrame();
}

TEST_F(RecordedDevice, AWindowedResetUsesTheWindowedSizeAndClearsKeepPosition)
{
    Open();
    DeviceState.windowedWidth = 300;
    DeviceState.windowedHeight = 200;
    DeviceState.keepPosition = true;
    ASSERT_TRUE(WindowedMode());
    std::vector<std::string> resets = Lines("Reset");
    ASSERT_EQ(resets.size(), 1u);
    EXPECT_NE(resets[0].find("300x200"), std::string::npos) << resets[0];
    EXPECT_FALSE(DeviceState.keepPosition);
    EXPECT_EQ(DeviceState.backBufferWidth, 300);

    DeviceState.resetWidth = 400;
    DeviceState.resetHeight = 100;
    ASSERT_TRUE(WindowedMode());
    EXPECT_EQ(DeviceState.backBufferWidth, 400);
    EXPECT_EQ(DeviceState.windowedHeight, 100);
    EXPECT_EQ(DeviceState.resetWidth, -1);
}

TEST_F(RecordedDevice, AFailedResetIsRetriedWithoutMultisampling)
{
    Open();
    Graphics::SetMultisample(4);
    host::Recording_Log().FailCall("Reset");
    EXPECT_TRUE(WindowedMode());
    std::vector<std::string> resets = Lines("Reset");
    ASSERT_EQ(resets.size(), 2u);
    EXPECT_NE(resets[1].find("ms=0 swap=1"), std::string::npos) << resets[1];
    host::Recording_Log().FailCall("Reset", 1);
    host::Recording_Log().FailCall("Reset", 2);
    EXPECT_FALSE(WindowedMode());
}
