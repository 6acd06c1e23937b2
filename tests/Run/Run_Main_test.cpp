#include "Run/Run_Main.h"
#include "Host/Window/Window.h"

#include <SDL.h>
#include <gtest/gtest.h>

TEST(MessagePump, QuitStopsTheLoopAndLeavesLaterMessagesQueued)
{
    ASSERT_TRUE(host::Events_Init());
    while (host::Events_Poll() != host::EventKind::None)
    {
    }
    g_Running = true;
    host::Events_PostQuit();
    SDL_Event user{};
    user.type = SDL_USEREVENT;
    SDL_PushEvent(&user);
    ProcessMessages();
    EXPECT_FALSE(g_Running);
    EXPECT_EQ(host::Events_Poll(), host::EventKind::Other); // still queued behind the quit
    EXPECT_EQ(host::Events_Poll(), host::EventKind::None);
    host::Events_Shutdown();
}
