// The debug window's form drawn in its own window with the software renderer,
// headless on the offscreen video driver: toolbar, "Display FPS" box, status
// texts and the watch lists with the selected watch.
#include "Debug/Debug_Form.h"
#include "Debug/Debug_Services.h"
#include "Host/Window/ListPanel.h"
#include "Host/Window/Window.h"
#include "Platform/Platform_IniFile.h"
#include "support/Support_Golden.h"

#include <SDL.h>
#include <gtest/gtest.h>
#include <cstdlib>
#include <cstring>

TEST(DebugWindow, FormMatchesTheGoldenImage)
{
    if (!SDL_WasInit(SDL_INIT_VIDEO)) setenv("SDL_VIDEODRIVER", "offscreen", 1);
    const char* driver = host::Video_Init() ? SDL_GetCurrentVideoDriver() : nullptr;
    if (driver == nullptr || std::strcmp(driver, "offscreen") != 0) GTEST_SKIP() << "no offscreen video driver";
    const int flags = DebugOverlayFlags;
    CDebugForm::Create();
    delete g_DebugForm.settings; // nothing read or written
    g_DebugForm.settings = nullptr;
    DebugOverlayFlags = 2;
    g_DebugForm.status[DEBUG_STATUS_ROOM_SPEED] = "Room Speed: 30";
    g_DebugForm.status[DEBUG_STATUS_FPS] = "FPS: 60";
    g_DebugForm.status[DEBUG_STATUS_INSTANCES] = "inst: 3";
    g_DebugForm.status[DEBUG_STATUS_MOUSE_ID] = "mouse id: 100001";
    g_DebugForm.watches = {{"score", "120"}, {"x / 3", "0.3333333333"}, {"1 +", "Unable to evaluate"}};
    g_DebugForm.watchSelected = 1;
    CDebugForm::Paint();
    ASSERT_NE(g_DebugForm.window, nullptr);
    std::vector<unsigned char> bgra;
    int w = 0, h = 0;
    ASSERT_TRUE(g_DebugForm.window->ReadPixels(&bgra, &w, &h));
    std::string message;
    EXPECT_TRUE(zktest::Golden_Compare("debug_window_form", bgra.data(), w, h, &message)) << message;
    CDebugForm::Close();
    DebugOverlayFlags = flags;
}
