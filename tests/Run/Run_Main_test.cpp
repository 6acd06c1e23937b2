#include "Run/Run_Main.h"
#include "Code/VM_Exec.h"
#include "Host/Window/Window.h"

#include <SDL.h>
#include <gtest/gtest.h>

// A quit met by the pump ends the frame loop and counts as a stop request
// seen (no more of the game's code starts until the runner has acted on it).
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
    EXPECT_TRUE(VM_StopTaken());
    VM_HoldStopRequests(true); // as the runner's end of the game does
    VM_HoldStopRequests(false);
    EXPECT_FALSE(VM_StopTaken());
    EXPECT_EQ(host::Events_Poll(), host::EventKind::Other); // still queued behind the quit
    EXPECT_EQ(host::Events_Poll(), host::EventKind::None);
    host::Events_Shutdown();
}
