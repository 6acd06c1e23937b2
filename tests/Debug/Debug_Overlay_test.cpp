// Timing records, frame-rate statistics, the hidden click sequences and the
// debug font's metrics, without a device (nothing is drawn, everything else runs).
#include "Debug/Debug_Overlay.h"
#include "Debug/Debug_Services.h"
#include "Font/Font_Text.h"
#include "Graphics/Graphics_Services.h"
#include "Render/Render_API.h"
#include "Platform/Platform_DebugFont.h"
#include "Room/Room_Class.h"
#include "support/Support_Console.h"

#include <gtest/gtest.h>
#include <climits>

namespace
{
int64_t g_now = 0;
bool g_released = false;
int g_mouseX = 0, g_mouseY = 0;

class OverlayTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        m_clock = DebugOverlay_Clock;
        m_hooks = g_DebugOverlayHooks;
        m_flags = DebugOverlayFlags;
        m_room = Run_Room;
        m_surface = g_AppSurface;
        m_device = DeviceState;
        DebugOverlay_Clock = [] { return g_now; };
        g_DebugOverlayHooks = DebugOverlayHooks{};
        g_DebugOverlayHooks.leftReleased = [] { return g_released; };
        g_DebugOverlayHooks.mouse = [](int* x, int* y)
        {
            *x = g_mouseX;
            *y = g_mouseY;
        };
        DebugOverlayFlags = 0;
        Run_Room = nullptr;
        g_AppSurface.recordedWidth = DeviceState.backBufferWidth = 640;
        g_AppSurface.recordedHeight = DeviceState.backBufferHeight = 480;
        g_now = 1000;
        g_released = false;
        Click(9, 9); // on no step of either sequence: drops what an earlier test left matched
        g_Timing.started = false;
        g_Timing.depth = g_Timing.count = 0;
        g_FpsStats = FpsStats{};
        g_now = 1000;
    }
    void TearDown() override
    {
        DebugOverlay_Clock = m_clock;
        g_DebugOverlayHooks = m_hooks;
        DebugOverlayFlags = m_flags;
        Run_Room = m_room;
        g_AppSurface = m_surface;
        DeviceState = m_device;
    }
    // One frame of the given length in microseconds.
    static void Frame(int64_t micros)
    {
        Timing_StartFrame();
        g_now += micros;
        DebugOverlay_EndFrame();
    }
    // A left click released in the middle of a cell of the 10 x 10 grid (64 x 48 pixels).
    static void Click(int column, int row) { ClickAt(column * 64 + 32, row * 48 + 24); }
    static void ClickAt(int x, int y)
    {
        g_mouseX = x;
        g_mouseY = y;
        g_released = true;
        Frame(1000);
        g_released = false;
    }

  private:
    int64_t (*m_clock)() = nullptr;
    DebugOverlayHooks m_hooks;
    int m_flags = 0;
    CRoom* m_room = nullptr;
    AppSurfaceState m_surface;
    DeviceStateRecord m_device;
};

TEST_F(OverlayTest, TimingRecordsNestAndStopAtTheTableSize)
{
    Timing_Begin(0xFF0000FF, "Update"); // starts the frame: "Total" comes first
    ASSERT_EQ(g_Timing.count, 2);
    EXPECT_STREQ(g_Timing.records[0].name, "Total");
    EXPECT_EQ(g_Timing.records[0].colour, 0xFF000080u);
    g_now = 1500;
    Timing_Begin(0xFF00FF00, "Inner");
    g_now = 1700;
    Timing_End(0, nullptr);
    g_now = 2000;
    Timing_End(0, nullptr);
    EXPECT_EQ(g_Timing.records[2].start, 1500);
    EXPECT_EQ(g_Timing.records[2].end, 1700);
    EXPECT_EQ(g_Timing.records[1].start, 1000);
    EXPECT_EQ(g_Timing.records[1].end, 2000);
    EXPECT_EQ(g_Timing.depth, 1); // "Total" stays open

    while (g_Timing.count < kTimingMaxRecords)
        Timing_Begin(0xFFFFFFFF, "x");
    const int depth = g_Timing.depth;
    Timing_Begin(0xFFFFFFFF, "the 1025th"); // ignored
    EXPECT_EQ(g_Timing.count, kTimingMaxRecords);
    EXPECT_EQ(g_Timing.depth, depth);
    for (int i = 0; i < 2 * kTimingMaxRecords; ++i) // more ends than begins
        Timing_End(0, nullptr);
    EXPECT_EQ(g_Timing.depth, 0);

    // The frame end starts the next frame afresh.
    DebugOverlay_EndFrame();
    EXPECT_FALSE(g_Timing.started);
    Timing_Begin(0xFF0000FF, "Update");
    EXPECT_EQ(g_Timing.count, 2);
}

TEST_F(OverlayTest, TextDrawingIsTimedAsText)
{
    const GraphicsHooks saved = g_GraphicsHooks;
    Debug_InstallHooks();
    Timing_StartFrame();
    GR_Text_Draw(0, 0, "ab", -1, -1);
    GR_Text_DrawTransformed(0, 0, "cd", -1, -1, 2.0f, 2.0f, 30.0f);
    g_GraphicsHooks = saved;
    ASSERT_EQ(g_Timing.count, 3); // "Total" and one record a call
    for (int i : {1, 2})
    {
        EXPECT_STREQ(g_Timing.records[i].name, "Text");
        EXPECT_EQ(g_Timing.records[i].colour, 0x00FFFF00u);
    }
    EXPECT_EQ(g_Timing.depth, 1); // each closed again
}

TEST_F(OverlayTest, FrameRatesIgnoreTheFirst101Frames)
{
    for (int i = 0; i < 101; ++i)
        Frame(20000);
    EXPECT_FLOAT_EQ(DebugOverlay_RealFps, 50.0f);
    EXPECT_EQ(g_FpsStats.minimum, INT_MAX);
    EXPECT_EQ(g_FpsStats.maximum, INT_MIN);
    EXPECT_EQ(g_FpsStats.average, 30);
    Frame(25000); // 40 fps
    EXPECT_EQ(g_FpsStats.minimum, 40);
    EXPECT_EQ(g_FpsStats.maximum, 40);
    EXPECT_EQ(g_FpsStats.average, 35);
    Frame(20000);
    EXPECT_EQ(g_FpsStats.maximum, 50);
    EXPECT_EQ(g_FpsStats.average, 42);
    EXPECT_EQ(g_FpsStats.frames, 103);

    // A frame shorter than the clock's tick gives a finite rate.
    Frame(0);
    EXPECT_FLOAT_EQ(DebugOverlay_RealFps, 1000000.0f);
    EXPECT_EQ(g_FpsStats.maximum, 1000000);

    ScopedDebugCapture capture;
    DebugOverlay_PrintFpsStats();
    const std::string dashes(63, '-');
    EXPECT_EQ(capture.console.text, dashes + "\nminFPS, maxFPS, avgFPS\n40, 1000000, 500021\n" + dashes + "\n");
}

// A step that ends early (a room change) leaves its record open: it ends
// with the frame, and the frame's time is still the time of its work.
TEST_F(OverlayTest, RecordsLeftOpenEndWithTheFrame)
{
    Timing_StartFrame();
    Timing_Begin(0xFF0000FF, "Update");
    Timing_Begin(0xFF00FF00, "Inner");
    g_now += 4000;
    DebugOverlay_EndFrame();
    EXPECT_FLOAT_EQ(DebugOverlay_RealFps, 250.0f);
    EXPECT_EQ(g_Timing.depth, 0);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(g_Timing.records[i].end, g_now) << g_Timing.records[i].name;
}

TEST_F(OverlayTest, ClickSequencesShowTheBannerAndItsFpsSwitch)
{
    const int first[7][2] = {{2, 1}, {6, 4}, {8, 2}, {6, 4}, {7, 8}, {6, 4}, {1, 7}};
    // Three right, one wrong: the rest of the sequence no longer completes it.
    for (int i = 0; i < 3; ++i)
        Click(first[i][0], first[i][1]);
    Click(0, 9);
    for (int i = 3; i < 7; ++i)
        Click(first[i][0], first[i][1]);
    EXPECT_EQ(DebugOverlayFlags, 0);

    // A click off the screen neither advances nor resets; a press without a
    // release is no click; tolerances of two cells are taken.
    for (int i = 0; i < 3; ++i)
        Click(first[i][0], first[i][1]);
    ClickAt(-200, -200);
    g_mouseX = 0;
    Frame(1000);
    Click(8, 6); // (6, 4) within two cells
    Click(7, 8);
    Click(4, 2); // (6, 4) within two cells
    Click(1, 7);
    EXPECT_EQ(DebugOverlayFlags, 1);

    const int second[8][2] = {{1, 2}, {1, 2}, {8, 3}, {8, 3}, {7, 9}, {7, 9}, {2, 8}, {2, 8}};
    for (const auto& s : second)
        Click(s[0], s[1]);
    EXPECT_EQ(DebugOverlayFlags, 1 | 8);

    ClickAt(40, 18); // the FPS switch
    EXPECT_EQ(DebugOverlayFlags, 1 | 2 | 8);
    ClickAt(40, 18);
    EXPECT_EQ(DebugOverlayFlags, 1 | 8);
    ClickAt(600, 88); // CLOSE
    EXPECT_EQ(DebugOverlayFlags, 0);
}

TEST_F(OverlayTest, ClicksAreScaledToTheRoom)
{
    CRoom room;
    room.m_width = 320;
    room.m_height = 240;
    Run_Room = &room;
    // The room and the surface are half the back buffer: clicks in window
    // pixels land in the room's cells.
    g_AppSurface.recordedWidth = 320;
    g_AppSurface.recordedHeight = 240;
    const int first[7][2] = {{2, 1}, {6, 4}, {8, 2}, {6, 4}, {7, 8}, {6, 4}, {1, 7}};
    for (const auto& s : first) // cells of 32 x 24 room pixels, 64 x 48 window pixels
        ClickAt(s[0] * 64 + 32, s[1] * 48 + 24);
    EXPECT_EQ(DebugOverlayFlags, 1);
    Run_Room = nullptr;
}

TEST_F(OverlayTest, FontPenAdvances)
{
    const uint8_t* a = DebugFont_Glyphs() + 4 * ('A' - kDebugFontFirst);
    const uint8_t* space = DebugFont_Glyphs();
    struct Case
    {
        float x;
        float scale;
        const char* text;
        int maxChars;
        int width;
    } cases[] = {
        {65, 1, "\t", 10, 63},         // to the next multiple of 64
        {64, 1, "\t", 10, 0},          // already on one
        {65.9f, 1, "\t", 10, 63},      // x is truncated first
        {0, 1, "A", 10, a[2]},
        {0, 2, "A", 10, 2 * a[2]},
        {0, 1, " ", 10, space[2]},
        {0, 1, "AAAA", 2, 2 * a[2]},   // the maximum count
        {0, 1, "\x01\x7f", 10, 0},      // 1 draws nothing; 127 has a glyph
        {0, 1, "\xC8\x1F", 10, 0},      // beyond the table
    };
    cases[7].width = DebugFont_Glyphs()[4 * (127 - kDebugFontFirst) + 2];
    for (const Case& c : cases)
        EXPECT_EQ(DebugFont_DrawText(c.x, 0, c.scale, 1, 0xFFFFFFFF, c.text, c.maxChars), c.width)
            << '"' << c.text << "\" at " << c.x;
    EXPECT_EQ(DebugFont_PrintOutlined(0, 0, 0xFF000000, 0xFFFFFFFF, "%c", 'A'), a[2] + 2);
    EXPECT_EQ(DebugFont_PrintOutlined(0, 0, 0xFF000000, 0xFFFFFFFF, nullptr), 0);
    DebugOverlay_Init();
    EXPECT_EQ(DebugFont_LineHeight(), DebugFont_Glyphs()[4 * ('@' - kDebugFontFirst) + 3] + 2);
}
} // namespace
