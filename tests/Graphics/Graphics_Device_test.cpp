// The device, its display modes and frames, on the recording backend.
#include "Graphics_Fixture.h"

#include <cstring>
#include <utility>
#include <vector>

namespace
{
// The order of the modes matters, because the expected result is an index into them and ties are
// settled by position.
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
    // The parameter is copied into a local that outlives the search. The adapter points into its
    // mode list, and the result is checked by address, so equal modes at different positions are
    // told apart.
    ModeCase c = GetParam();
    DisplayAdapter adapter{};
    adapter.modes = c.modes.data();
    adapter.modeCount = (uint32_t)c.modes.size();
    DeviceState.adapters = &adapter;
    DeviceState.adapterCount = 1;
    const DisplayModeEntry* got = Graphics_FindDisplayMode(c.w, c.h);
    // The adapter lives on this stack frame, so the global pointer to it must be dropped before
    // the test returns.
    DeviceState.adapters = nullptr;
    DeviceState.adapterCount = 0;
    if (c.expected < 0)
        EXPECT_EQ(got, nullptr);
    else
        EXPECT_EQ(got, &c.modes[(size_t)c.expected]);
}

// An 800x600 request takes the mode that covers it, not the larger one after it. No mode is 5000
// wide, so those cases go by nearness: 1024x768 (786432 pixels) is closer to 5000x600 (3000000)
// than 640x480 (307200). At equal size the deeper colour wins, then the refresh rate nearer 60: 70
// is 10 away, 85 is 25. 75 and 45 are both 15 away, so the first stays.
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
    // -1 means that no size is waiting for the next reset.
    EXPECT_EQ(DeviceState.resetWidth, -1);
}

TEST_F(RecordedDevice, AFailedCreationFallsBackToD16AndSoftwareProcessing)
{
    // Without a number, FailCall fails just the next call of that name, so the second attempt goes
    // through.
    host::Recording_Log().FailCall("CreateDevice");
    ASSERT_TRUE(Graphics_CreateDevice(nullptr, 640, 480, 0));
    std::vector<std::string> created = Lines("CreateDevice");
    ASSERT_EQ(created.size(), 2u);
    EXPECT_NE(created[0].find("-> failed"), std::string::npos);
    // The retry changes the behaviour flags, the depth format and the swap effect together, but
    // keeps the size and the colour format.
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
    // Vertex memory is handed out even with no device, so a caller can still write its vertices;
    // the flush after it then has nowhere to draw them.
    EXPECT_NE(Graphics::AllocVerts(4, nullptr, 24, 6), nullptr);
    GraphicsFlush();
}

TEST_F(RecordedDevice, MultisampleCountsOutsideTheListTurnItOff)
{
    // 3, 32 and 0 are not accepted counts. 258 loses its high byte, 258 - 256 = 2, and 2 is
    // accepted.
    for (int n : {3, 32, 0, 258})
    {
        Graphics::SetMultisample(n);
        EXPECT_EQ(DeviceState.multisample, n == 258 ? 2 : 0) << n; // taken as a byte
    }
    Graphics::SetMultisample(8);
    EXPECT_EQ(DeviceState.multisample, 8);
    // Direct3D 9 allows multisampling only with the discard swap effect, so the effect has to
    // follow the count both ways.
    EXPECT_EQ(DeviceState.swapEffect, host::SWAPEFFECT_DISCARD);
    Graphics::SetMultisample(3);
    EXPECT_EQ(DeviceState.swapEffect, host::SWAPEFFECT_COPY);
}

TEST_F(RecordedDevice, AFrameEndsOnceAndTheFirstPresentShowsTheWindow)
{
    Open();
    Graphics::BeginFrame();
    Graphics::EndFrame();
    // The second call finds no open scene and must not send another EndScene.
    Graphics::EndFrame();
    EXPECT_EQ(Count("BeginScene"), 1);
    EXPECT_EQ(Count("EndScene"), 1);
    // Ending a frame does not show the window; the first successful Present does and clears the
    // flag, which leaves ShowPendingWindow nothing to do.
    EXPECT_TRUE(DeviceState.showWindowPending);
    EXPECT_TRUE(Graphics::Present());
    EXPECT_FALSE(DeviceState.showWindowPending);
    EXPECT_FALSE(Graphics::ShowPendingWindow());
}

TEST_F(RecordedDevice, ALostDeviceIsResetAtTheNextFrame)
{
    Open();
    int resets = 0;
    // The hook captures nothing, so it reaches the local counter through a static pointer, which
    // is set again on every run.
    static int* s_resets;
    s_resets = &resets;
    g_GraphicsHooks.reset = [] { ++*s_resets; };
    host::Recording_Log().FailCall("TestCooperativeLevel");
    Graphics::BeginFrame();
    EXPECT_EQ(resets, 1);
    Graphics::EndFrame();
    // Only one cooperative-level test was made to fail, so this frame finds the device usable and
    // the hook is not called again.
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
    // With no reset size waiting, the stored windowed size is used. keepPosition holds for one
    // reset and is cleared by it.
    ASSERT_TRUE(WindowedMode());
    std::vector<std::string> resets = Lines("Reset");
    ASSERT_EQ(resets.size(), 1u);
    EXPECT_NE(resets[0].find("300x200"), std::string::npos) << resets[0];
    EXPECT_FALSE(DeviceState.keepPosition);
    EXPECT_EQ(DeviceState.backBufferWidth, 300);

    // A waiting reset size goes before the windowed size, is stored as the new windowed size, and
    // returns to -1 so that it is used once.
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
    // Four samples also switch the swap effect to discard. The retry drops the samples to 0 but
    // still goes out with swap effect 1.
    Graphics::SetMultisample(4);
    host::Recording_Log().FailCall("Reset");
    EXPECT_TRUE(WindowedMode());
    std::vector<std::string> resets = Lines("Reset");
    ASSERT_EQ(resets.size(), 2u);
    EXPECT_NE(resets[1].find("ms=0 swap=1"), std::string::npos) << resets[1];
    // The numbers pick the first and second of the coming calls, so both the reset and its retry
    // fail and the failure reaches the caller.
    host::Recording_Log().FailCall("Reset", 1);
    host::Recording_Log().FailCall("Reset", 2);
    EXPECT_FALSE(WindowedMode());
}

// Copies and clears on the recording backend put exactly the texels that a
// copy texel by texel would: rows of the same width at any offset, stretched
// and shrunk copies, a surface copied onto itself overlapping, and a clear
// cut to the viewport.
TEST_F(RecordedDevice, CopiesAndClearsPutEveryTexelWhereATexelByTexelCopyWould)
{
    Open();
    host::Device* d = DeviceState.device;
    constexpr int kW = 8, kH = 6;
    // Makes a filled surface and a copy of its texels; the caller releases the surface. The step
    // changes every channel and gives all 48 texels different values, so a texel taken from the
    // wrong place shows up.
    auto make = [&](uint32_t seed)
    {
        host::Surface* s = nullptr;
        EXPECT_EQ(d->CreateRenderTarget(kW, kH, host::FMT_A8R8G8B8, 0, 0, 1, &s, nullptr), host::D3D_OK);
        std::vector<uint32_t> texels((size_t)kW * kH);
        for (size_t i = 0; i < texels.size(); ++i)
            texels[i] = seed + (uint32_t)i * 0x01030507u;
        host::LockedRect l{};
        if (s && !host::Failed(s->LockRect(&l, nullptr, 0)))
        {
            // Goes row by row because the pitch may be larger than the 32 bytes of a row.
            for (int y = 0; y < kH; ++y)
                std::memcpy(static_cast<uint8_t*>(l.pBits) + y * l.Pitch, &texels[(size_t)y * kW], kW * 4);
            s->UnlockRect();
        }
        return std::pair{s, texels};
    };
    auto read = [](host::Surface* s)
    {
        // If the lock fails this filler is returned, and it matches none of the patterns, so the
        // comparison fails too.
        std::vector<uint32_t> v((size_t)kW * kH, 0xDEADu);
        host::LockedRect l{};
        if (host::Failed(s->LockRect(&l, nullptr, host::LOCK_READONLY))) return v;
        for (int y = 0; y < kH; ++y)
            std::memcpy(&v[(size_t)y * kW], static_cast<const uint8_t*>(l.pBits) + y * l.Pitch, kW * 4);
        s->UnlockRect();
        return v;
    };
    // The copy done one texel at a time, rows and columns in order.
    auto expected =
        [](std::vector<uint32_t> to, const std::vector<uint32_t>* from, host::Rect a, host::Rect b)
    {
        // With no separate source this refers to the very vector being written, so an overlapping
        // copy reads texels it has already replaced. Copying from (0,0) to (1,1), texel (2,2)
        // takes (1,1), which by then holds the old (0,0).
        const std::vector<uint32_t>& src = from ? *from : to;
        const int dw = b.right - b.left, dh = b.bottom - b.top, sw = a.right - a.left, sh = a.bottom - a.top;
        // Integer division picks the source texel, rounding down. Stretching 3 columns to 8 reads
        // 0 0 0 1 1 1 2 2; shrinking 8 to 3 reads 0, 2 and 5.
        for (int y = 0; y < dh; ++y)
            for (int x = 0; x < dw; ++x)
                to[(size_t)(b.top + y) * kW + b.left + x] =
                    src[(size_t)(a.top + y * sh / dh) * kW + a.left + x * sw / dw];
        return to;
    };
    // Rectangles are left, top, right, bottom, with right and bottom excluded. In the last case
    // rows move up by one, so each is read before it is overwritten and the result is a plain
    // shift.
    const struct
    {
        const char* what;
        host::Rect from, to;
        bool itself;
    } cases[] = {
        {"same size, moved", {1, 1, 5, 4}, {2, 0, 6, 3}, false},
        {"whole", {0, 0, kW, kH}, {0, 0, kW, kH}, false},
        {"stretched", {0, 0, 3, 2}, {0, 0, 8, 6}, false},
        {"shrunk", {0, 0, 8, 6}, {1, 1, 4, 4}, false},
        {"onto itself, down and right", {0, 0, 6, 4}, {1, 1, 7, 5}, true},
        {"onto itself, same size rows", {0, 1, 8, 5}, {0, 0, 8, 4}, true},
    };
    for (const auto& c : cases)
    {
        // Both surfaces are made afresh for each case, so no case sees what an earlier one wrote.
        // The two seeds give patterns with no value in common.
        auto [source, sourceTexels] = make(0x11000000u);
        auto [target, targetTexels] = make(0x22000000u);
        ASSERT_TRUE(source && target);
        host::Surface* to = c.itself ? source : target;
        const std::vector<uint32_t> want = c.itself ? expected(sourceTexels, nullptr, c.from, c.to)
                                                    : expected(targetTexels, &sourceTexels, c.from, c.to);
        ASSERT_EQ(d->StretchRect(source, &c.from, to, &c.to, host::TEXF_POINT), host::D3D_OK) << c.what;
        EXPECT_EQ(read(to), want) << c.what;
        source->Release();
        target->Release();
    }
    // A clear reaches the viewport's texels only.
    auto [target, texels] = make(0x33000000u);
    ASSERT_TRUE(target);
    // In Direct3D 9, binding a render target sets the viewport back to the whole surface, so the
    // viewport has to be set after it.
    ASSERT_EQ(d->SetRenderTarget(0, target), host::D3D_OK);
    const host::Viewport port{1, 2, 5, 3, 0.0f, 1.0f};
    ASSERT_EQ(d->SetViewport(&port), host::D3D_OK);
    ASSERT_EQ(d->Clear(0, nullptr, host::CLEAR_TARGET, 0x80402010u, 1.0f, 0), host::D3D_OK);
    // The viewport starts at (1, 2) and is 5 x 3, which covers columns 1 to 5 and rows 2 to 4. The
    // other 33 of the 48 texels must keep their pattern.
    for (int y = 2; y < 5; ++y)
        for (int x = 1; x < 6; ++x)
            texels[(size_t)y * kW + x] = 0x80402010u;
    EXPECT_EQ(read(target), texels);
    target->Release();
}
