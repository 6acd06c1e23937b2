// The frame-timing bars and the frame-rate line drawn at the frame end over
// a cleared frame, on the GL backend.
#include "Debug/Debug_Overlay.h"
#include "Debug/Debug_Services.h"
#include "Graphics/Graphics_Services.h"
#include "Graphics_Fixture.h"
#include "Platform/Platform_BuiltinImage.h"
#include "support/Support_Golden.h"

namespace
{
// Fake time in microseconds, read through DebugOverlay_Clock. It sits at namespace scope so that
// the lambda reading it needs no capture and converts to a plain function pointer.
int64_t g_now = 0;

class OverlayFrame : public GLFrame
{
  protected:
    void SetUp() override
    {
        GLFrame::SetUp();
        // A skip in the base SetUp only returns to here, so this must stop too, before any global
        // is saved or replaced.
        if (IsSkipped()) return;
        m_clock = DebugOverlay_Clock;
        m_flags = DebugOverlayFlags;
        m_surface = g_AppSurface;
        DebugOverlay_Clock = [] { return g_now; };
        g_AppSurface.recordedWidth = kW;
        g_AppSurface.recordedHeight = kH;
        g_GraphicsHooks.overlayDraw = DebugOverlay_EndFrame;
        // The font sheet is built-in image 15, as the runner's start-up provides it.
        m_fromMemory = BuiltinImage_TextureFromMemory;
        BuiltinImage_TextureFromMemory = Graphics::CreateTextureFromMemory;
        BuiltinImage_SetTable(BuiltinImage_CompiledTable());
        DebugOverlay_Init();
    }
    void TearDown() override
    {
        // TearDown also runs after a skipped SetUp. The members then still hold their initial
        // values, and restoring them would put a null clock in place of the real one.
        if (!IsSkipped())
        {
            DebugOverlay_Clock = m_clock;
            DebugOverlayFlags = m_flags;
            g_AppSurface = m_surface;
            BuiltinImage_TextureFromMemory = m_fromMemory;
            BuiltinImage_SetTable(nullptr);
        }
        GLFrame::TearDown();
    }

  private:
    int64_t (*m_clock)() = nullptr;
    int m_flags = 0;
    AppSurfaceState m_surface;
    void* (*m_fromMemory)(const void*, int, void*, int, int) = nullptr;
};

TEST_F(OverlayFrame, BarsAndTheFrameRateLineMatchTheGoldenImage)
{
    DebugOverlayFlags = 2;
    Graphics::Clear(0xFF403020, 1.0f, 0, 3);
    // A 25 ms frame (40 fps): input, update, draw with a nested text record, scroll.
    g_now = 0;
    Timing_StartFrame();
    const struct
    {
        uint32_t colour;
        const char* name;
        int64_t start, end;
    } records[] = {{0xFF00FF00, "IO&Vuzo", 0, 2000},
                   {0xFF0000FF, "Update", 2000, 9000},
                   {0xFF00FFFF, "Draw", 9000, 20000},
                   {0xFF008080, "Scroll", 20000, 23000}};
    for (const auto& r : records)
    {
        // Time moves only by these assignments, so each one comes before the call it is meant to
        // time.
        g_now = r.start;
        Timing_Begin(r.colour, r.name);
        // The colour picks out the Draw record. Text runs from 12000 to 16000, inside Draw's 9000
        // to 20000, and ends before Draw does.
        if (r.colour == 0xFF00FFFF)
        {
            g_now = 12000;
            Timing_Begin(0x00FFFF00, "Text");
            g_now = 16000;
            Timing_End(0x00FFFF00, "Text");
        }
        g_now = r.end;
        Timing_End(r.colour, r.name);
    }
    // The last record ends at 23000, so 2000 microseconds of the frame belong to no record. The
    // whole frame gives 1000000 / 25000 = 40 frames per second.
    g_now = 25000;
    std::vector<uint8_t> f = Frame();
    // Stops the test here, so the comparison below never reads kW x kH pixels from an empty
    // buffer.
    ASSERT_FALSE(f.empty());
    EXPECT_FLOAT_EQ(DebugOverlay_RealFps, 40.0f);
    std::string message;
    EXPECT_TRUE(zktest::Golden_Compare("overlay_timing_bars", f.data(), kW, kH, &message)) << message;
}
} // namespace
