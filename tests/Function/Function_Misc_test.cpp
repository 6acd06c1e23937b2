// The debug overlay switch from script source.
#include "Debug/Debug_Services.h"
#include "Function_Fixture.h"

TEST_F(FunctionTest, DebugOverlaySwitchesAboveOneHalf)
{
    const int saved = DebugOverlayFlags;
    DebugOverlayFlags = 0x10;
    Number("show_debug_overlay(0.6);");
    EXPECT_EQ(DebugOverlayFlags, 0x12);
    Number("show_debug_overlay('0');"); // not a real: nothing changes
    EXPECT_EQ(DebugOverlayFlags, 0x12);
    Number("show_debug_overlay(0.5);");
    EXPECT_EQ(DebugOverlayFlags, 0x10);
    DebugOverlayFlags = saved;
}
