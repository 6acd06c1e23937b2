// Mapping between window, application-surface and room coordinates through
// the drawn ports, with letterboxing, rotation and sizes of zero.
#include "Graphics/Graphics_Services.h"
#include "Graphics/Graphics_View.h"
#include "Render/Render_API.h"

#include <gtest/gtest.h>

namespace
{
// Runs the mapping functions on plain global records instead of a real window: a test writes the
// client size, the surface size and the ports, then compares the mapped points with numbers worked
// out by hand. The mapping goes from the window through the display rectangle to the application
// surface, and through a port into the room. The records outlive a test, so SetUp starts from
// default values, no ports and an 800 x 800 window.
class Views : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        DeviceState = DeviceStateRecord{};
        g_AppSurface = AppSurfaceState{};
        g_RoomDraw = RoomDrawState{};
        View_ResetPorts();
        Window(800, 800);
    }
    void TearDown() override
    {
        DeviceState = DeviceStateRecord{};
        g_DisplayState = DisplayState{};
        g_AppSurface = AppSurfaceState{};
        View_ResetPorts();
    }
    static void Window(int w, int h)
    {
        g_DisplayState.clientWidth = w;
        g_DisplayState.clientHeight = h;
    }
    static void AppSurface(int w, int h, bool keepAspect)
    {
        g_AppSurface.inUse = true;
        g_AppSurface.portWidth = g_AppSurface.recordedWidth = w;
        g_AppSurface.portHeight = g_AppSurface.recordedHeight = h;
        DeviceState.keepAspect = keepAspect;
    }
    // Accepts whatever view index it is given, so the choice of view in View_WindowToRoomAny rests
    // on the ports alone.
    static bool AllVisible(int) { return true; }
};

TEST_F(Views, TheDisplayRectangleLetterboxesTheApplicationSurface)
{
    // The smaller of the two scales wins when the aspect ratio is kept. 400 x 300 in 800 x 800
    // scales by 2 to 800 x 600, leaving 100 above and below; in 800 x 400 it scales by 4/3 to 533
    // wide, from 133 to 666 with the fractions dropped.
    struct Case
    {
        int clientW, clientH, surfaceW, surfaceH;
        bool keep;
        int left, top, right, bottom;
    } cases[] = {
        {800, 800, 400, 300, true, 0, 100, 800, 700},
        {800, 400, 400, 300, true, 133, 0, 666, 400},
        {800, 800, 400, 300, false, 0, 0, 800, 800},
        {800, 800, 0, 0, true, 0, 0, 800, 800}, // no surface size yet
    };
    for (const Case& c : cases)
    {
        Window(c.clientW, c.clientH);
        AppSurface(c.surfaceW, c.surfaceH, c.keep);
        int l, t, r, b;
        Window_GetDisplayRect(&l, &t, &r, &b);
        EXPECT_EQ(l, c.left) << c.clientW << "x" << c.clientH;
        EXPECT_EQ(t, c.top);
        EXPECT_EQ(r, c.right);
        EXPECT_EQ(b, c.bottom);
    }
}

TEST_F(Views, ALetterboxedMouseMapsIntoTheRoom)
{
    AppSurface(400, 300, true);
    // The port covers the whole 400 x 300 surface and shows 200 x 150 of the room from (1000,
    // 2000), so a surface pixel is half a room unit: (200, 150) adds (100, 75).
    View_SetPort(0, 0, 0, 400, 300, 1000, 2000, 200, 150, 0, -1);
    int x = -1, y = -1;
    // Window (400, 400) is display (400, 300): application surface (200, 150), room (1100, 2075).
    View_WindowToRoomAny(400, 400, &x, &y, AllVisible, 5000, 5000);
    EXPECT_EQ(x, 1100);
    EXPECT_EQ(y, 2075);
    Window_ToAppSurface(400, 400, &x, &y);
    EXPECT_EQ(x, 200);
    EXPECT_EQ(y, 150);
}

TEST_F(Views, ARotatedViewMapsBothWays)
{
    Window(200, 200);
    AppSurface(200, 200, false);
    // Window, surface and port are the same size, so only the view's scale and its 90 degree turn
    // act. The point (200, 100) lies 100 right of the port's centre, which is 50 room units,
    // turned to 50 below the view's centre (50, 50).
    View_SetPort(0, 0, 0, 200, 200, 0, 0, 100, 100, 90, -1);
    int x = -1, y = -1;
    // The port's right-middle shows the view's bottom-middle.
    View_WindowToRoom(0, 200, 100, &x, &y);
    EXPECT_EQ(x, 50);
    EXPECT_EQ(y, 100);
    View_RoomToPort(0, 50, 100, &x, &y);
    EXPECT_EQ(x, 200);
    EXPECT_EQ(y, 100);
    int wx = -1, wy = -1;
    ASSERT_TRUE(View_RoomToWindow(0, 50, 100, &wx, &wy));
    EXPECT_EQ(wx, 200);
    EXPECT_EQ(wy, 100);
}

TEST_F(Views, MappingFindsTheViewThatShowsThePoint)
{
    Window(400, 200);
    AppSurface(400, 200, false);
    g_RoomDraw.portScaleX = g_RoomDraw.portScaleY = 1.0f;
    View_SetPort(0, 0, 0, 200, 200, 0, 0, 200, 200, 0, -1);
    // Window x 250 is 50 into this port, whose view starts at room x 500: hence 550 below. View 0
    // ends at x 200 and can't claim the point.
    View_SetPort(1, 200, 0, 200, 200, 500, 0, 200, 200, 0, -1);
    int x, y;
    View_WindowToRoomAny(50, 60, &x, &y, AllVisible, 1000, 1000);
    EXPECT_EQ(x, 50);
    EXPECT_EQ(y, 60);
    View_WindowToRoomAny(250, 60, &x, &y, AllVisible, 1000, 1000);
    EXPECT_EQ(x, 550);
    // A port that draws into a surface is never mapped through.
    View_SetPort(1, 200, 0, 200, 200, 500, 0, 200, 200, 0, 3);
    View_WindowToRoomAny(250, 60, &x, &y, AllVisible, 1000, 1000);
    // Only the result through view 1 is ruled out; what the point maps to instead is left open.
    EXPECT_NE(x, 550);
}

// A minimised window, zero-sized ports and a zero port scale map nothing and
// keep what the outputs held.
TEST_F(Views, ZeroSizesMapNothing)
{
    AppSurface(400, 300, false);
    // View 0 has a port without width, view 1 a view without size, and view 2 is sound, so that
    // the later steps fail on the window or the scale alone. View 5, used below, is never set.
    View_SetPort(0, 0, 0, 0, 300, 0, 0, 100, 100, 0, -1);
    View_SetPort(1, 0, 0, 400, 300, 0, 0, 0, 0, 0, -1);
    View_SetPort(2, 0, 0, 400, 300, 0, 0, 100, 100, 0, -1);
    int x = 7, y = 9;
    View_WindowToRoom(0, 10, 10, &x, &y);
    View_WindowToRoom(5, 10, 10, &x, &y);
    EXPECT_EQ(x, 7);
    EXPECT_EQ(y, 9);
    int px, py;
    // With no view size to scale by, the room point itself comes back, rounded to nearest: 5.6
    // gives 6, where truncation would give 5.
    View_RoomToPort(1, 3.4f, 5.6f, &px, &py);
    EXPECT_EQ(px, 3);
    EXPECT_EQ(py, 6);

    Window(0, 0);
    View_WindowToRoom(2, 10, 10, &x, &y);
    Window_ToAppSurface(10, 10, &x, &y);
    View_WindowToRoomAny(10, 10, &x, &y, [](int) { return false; }, 640, 480);
    EXPECT_EQ(x, 7);
    EXPECT_EQ(y, 9);

    // The window gets a size again, so the zero scale is the only thing left to stop the mapping.
    Window(800, 600);
    g_RoomDraw.portScaleX = 0.0f;
    View_WindowToRoom(2, 10, 10, &x, &y);
    EXPECT_EQ(x, 7);
}

TEST_F(Views, PortsAreCountedOnceAndIndicesBeyondTheTableIgnored)
{
    View_SetPort(3, 0, 0, 10, 10, 0, 0, 10, 10, 0, -1);
    // Setting a port that is already active replaces it without raising the count, and clearing it
    // twice below must not take the count under zero.
    View_SetPort(3, 0, 0, 20, 20, 0, 0, 20, 20, 0, -1);
    View_SetPort(32, 0, 0, 20, 20, 0, 0, 20, 20, 0, -1);
    EXPECT_EQ(View_ActivePortCount(), 1);
    View_ClearPort(3);
    View_ClearPort(3);
    View_ClearPort(-1);
    EXPECT_EQ(View_ActivePortCount(), 0);
    EXPECT_EQ(View_GetPort(32), nullptr);
}

TEST(WindowColour, KeepsTheColourOpaque)
{
    // The top byte 0x12 is replaced by 0xFF on the way in, and the getter leaves that byte out.
    EXPECT_EQ(Window_SetColour(0x12345678u), 0xFF345678u);
    EXPECT_EQ(Window_GetColour(), 0x345678u);
    // The colour is global and no fixture resets it, so it is put back to black here.
    Window_SetColour(0);
}
} // namespace
