// The game window end to end: SDL events pushed onto the queue go through the
// message pump and the window procedure into the input state of the next step.
#include "Code/VM_Exec.h"
#include "Graphics/Graphics_Services.h"
#include "Host/Window/Window.h"
#include "IO/IO_Input.h"
#include "Option/Option_Main.h"
#include "Platform/Platform_OS.h"
#include "Run/Run_CommandLine.h"
#include "Run/Run_GameFile.h"
#include "Run/Run_Main.h"
#include "Run/Run_Window.h"
#include "support/Test_VM.h"

#include <SDL.h>
#include <cstring>
#include <gtest/gtest.h>

namespace
{
void Push(SDL_Event e)
{
    ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError();
}

void PushKey(bool down, SDL_Scancode sc, SDL_Keycode sym, uint16_t mod = 0, bool repeat = false)
{
    SDL_Event e{};
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.key.repeat = repeat;
    e.key.keysym.scancode = sc;
    e.key.keysym.sym = sym;
    e.key.keysym.mod = mod;
    Push(e);
}

void PushText(const char* utf8)
{
    SDL_Event e{};
    e.type = SDL_TEXTINPUT;
    std::strncpy(e.text.text, utf8, sizeof e.text.text - 1);
    Push(e);
}

void PushButton(bool down, uint8_t button, int x, int y)
{
    SDL_Event e{};
    e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
    e.button.button = button;
    e.button.x = x;
    e.button.y = y;
    Push(e);
}

void PushWindowEvent(uint8_t event)
{
    SDL_Event e{};
    e.type = SDL_WINDOWEVENT;
    e.window.event = event;
    e.window.windowID = SDL_GetWindowID(static_cast<SDL_Window*>(Window_GetHandle()));
    Push(e);
}

void DrainEvents()
{
    while (host::Events_Poll() != host::EventKind::None)
    {
    }
}

// Pumps the messages and runs the input part of a step.
void Step()
{
    ProcessMessages();
    IO_Update();
}

class GameWindow : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        ASSERT_TRUE(host::Events_Init());
        Window_ResetState();
        DrainEvents();
        g_Switches.recording = g_Switches.playback = false;
        g_GameFile.infoFlags = 0x20 | 0x40; // show the cursor, sizeable
        g_GameFile.defaultWidth = 640;
        g_GameFile.defaultHeight = 480;
        g_GameOptions.altEnterFullscreen = true;
        g_DisplayState = DisplayState{};
        g_Running = true;
        Window_Create(640, 480);
        ASSERT_TRUE(Window_Exists());
        // The device shows the window at its first present; the first size message goes by.
        GR_D3D_Init(Window_GetHandle(), 640, 480, g_GameFile.infoFlags);
        Graphics::ShowPendingWindow();
        IO_Init();
        Step();
    }
    void TearDown() override
    {
        IO_Finish();
        // Each test makes its own device, which shows its own window.
        GR_D3D_Shutdown();
        Window_ResetState();
        DrainEvents();
        g_Running = false;
        // A quit the pump met was a stop request seen: the next test starts with none.
        VM_HoldStopRequests(true);
        VM_HoldStopRequests(false);
    }
};
} // namespace

TEST_F(GameWindow, CreationClampsToTheScreenAndStartsFocused)
{
    EXPECT_EQ(Window_GetWidth(), 640);
    EXPECT_EQ(Window_GetHeight(), 480);
    EXPECT_EQ(WindowShared.windowActive, 1);
    EXPECT_EQ(Window_GetCursor(), 0);
    EXPECT_FALSE(g_DisplayState.resetPending); // showing the window requested no reset
    Window_ResetState();
    DrainEvents();
    int screenW, screenH;
    ASSERT_TRUE(host::Screen_GetSize(&screenW, &screenH));
    Window_Create(screenW + 4000, screenH + 3000);
    EXPECT_EQ(g_DisplayState.clientWidth, screenW);
    EXPECT_EQ(g_DisplayState.clientHeight, screenH);
    EXPECT_EQ(Window_GetWidth(), screenW);
    EXPECT_EQ(g_DisplayState.windowedWidth, 640);
}

TEST_F(GameWindow, ModifiersRecordTheirGenericAndSideCodes)
{
    PushKey(true, SDL_SCANCODE_RSHIFT, SDLK_RSHIFT);
    PushKey(true, SDL_SCANCODE_LCTRL, SDLK_LCTRL);
    PushKey(true, SDL_SCANCODE_RALT, SDLK_RALT);
    Step();
    for (int code : {16, 161, 17, 162, 18, 165})
        EXPECT_TRUE(IO_Key_Pressed(code)) << code;
    for (int code : {160, 163, 164})
        EXPECT_FALSE(IO_Key_Down(code)) << code;
    PushKey(false, SDL_SCANCODE_RSHIFT, SDLK_RSHIFT);
    PushKey(true, SDL_SCANCODE_LSHIFT, SDLK_LSHIFT);
    Step();
    EXPECT_TRUE(IO_Key_Released(161));
    EXPECT_TRUE(IO_Key_Pressed(160));
    EXPECT_TRUE(IO_Key_Down(16));
}

TEST_F(GameWindow, KeysAndTypedTextReachTheStep)
{
    PushKey(true, SDL_SCANCODE_A, SDLK_a);
    PushText("a");
    PushKey(true, SDL_SCANCODE_LEFT, SDLK_LEFT);
    PushKey(true, SDL_SCANCODE_F5, SDLK_F5);
    PushKey(true, SDL_SCANCODE_KP_7, SDLK_KP_7);
    PushText("\xC3\xA9\xF0\x9F\x98\x80");
    Step();
    for (int code : {65, 37, 116, 103})
        EXPECT_TRUE(IO_Key_Pressed(code)) << code;
    EXPECT_EQ(IO_GetLastKey(), 103);
    EXPECT_STREQ(IO_GetKeyboardString(), "a\xC3\xA9\xF0\x9F\x98\x80");
    EXPECT_EQ(IO_GetLastChar(), 0xDE00); // the low half of the last character's pair

    // Control characters come from their keys: Backspace removes one unit,
    // Ctrl+letter and Escape set only the last character.
    PushKey(true, SDL_SCANCODE_BACKSPACE, SDLK_BACKSPACE);
    PushKey(true, SDL_SCANCODE_BACKSPACE, SDLK_BACKSPACE, 0, true);
    PushKey(true, SDL_SCANCODE_C, SDLK_c, KMOD_LCTRL);
    Step();
    EXPECT_STREQ(IO_GetKeyboardString(), "a\xC3\xA9");
    EXPECT_EQ(IO_GetLastChar(), 3);
    EXPECT_TRUE(IO_Key_Pressed(8));
    PushKey(true, SDL_SCANCODE_ESCAPE, SDLK_ESCAPE);
    Step();
    EXPECT_EQ(IO_GetLastChar(), 27);
    EXPECT_STREQ(IO_GetKeyboardString(), "a\xC3\xA9");
}

TEST_F(GameWindow, MouseButtonsWheelAndPosition)
{
    SDL_Event move{};
    move.type = SDL_MOUSEMOTION;
    move.motion.x = 100;
    move.motion.y = 50;
    Push(move);
    PushButton(true, SDL_BUTTON_RIGHT, 100, 50);
    PushButton(true, SDL_BUTTON_LEFT, 101, 51);
    PushButton(true, SDL_BUTTON_X1, 0, 0); // no such button here
    SDL_Event wheel{};
    wheel.type = SDL_MOUSEWHEEL;
    wheel.wheel.y = -1;
    Push(wheel);
    Step();
    EXPECT_EQ(IO_GetMouseX(0), 100);
    EXPECT_EQ(IO_GetMouseY(0), 50);
    EXPECT_TRUE(IO_Button_Pressed(2, 0));
    EXPECT_TRUE(IO_Button_Pressed(1, 0));
    EXPECT_FALSE(IO_Button_Down(3, 0));
    EXPECT_EQ(IO_GetMouseButton(0), 1);
    EXPECT_TRUE(IO_WheelDown(0));
    EXPECT_FALSE(IO_WheelUp(0));
    EXPECT_EQ(g_TouchPending[0].state, (int32_t)0x80000003u);
    EXPECT_EQ(g_TouchPending[0].x, 100); // the merge moves slot 0 with the mouse

    PushButton(false, SDL_BUTTON_LEFT, 101, 51);
    wheel.wheel.y = 2;
    Push(wheel);
    Step();
    EXPECT_TRUE(IO_Button_Released(1, 0));
    EXPECT_TRUE(IO_WheelUp(0));
    EXPECT_EQ(g_TouchPending[0].state, 0);
}

TEST_F(GameWindow, AltEnterTogglesFullscreenOnlyWhenTheOptionAllows)
{
    g_DisplayState.backBufferWidth = 640;
    g_DisplayState.backBufferHeight = 480;
    PushKey(true, SDL_SCANCODE_RETURN, SDLK_RETURN, KMOD_LALT);
    Step();
    EXPECT_TRUE(Window_GetFullscreen());
    EXPECT_TRUE(g_DisplayState.resetPending);
    EXPECT_EQ(g_WindowRestoreWidth, 640);
    EXPECT_TRUE(IO_Key_Pressed(13)); // the key is still recorded
    PushKey(true, SDL_SCANCODE_RETURN, SDLK_RETURN, KMOD_LALT, true);
    Step();
    EXPECT_TRUE(Window_GetFullscreen());
    PushKey(true, SDL_SCANCODE_RETURN, SDLK_RETURN, KMOD_LALT);
    Step();
    EXPECT_FALSE(Window_GetFullscreen());

    g_GameOptions.altEnterFullscreen = false;
    PushKey(true, SDL_SCANCODE_RETURN, SDLK_RETURN, KMOD_LALT);
    Step();
    EXPECT_FALSE(Window_GetFullscreen());
}

TEST_F(GameWindow, UserResizeRequestsADisplayReset)
{
    SDL_Window* w = static_cast<SDL_Window*>(Window_GetHandle());
    SDL_SetWindowSize(w, 800, 600);
    PushWindowEvent(SDL_WINDOWEVENT_MINIMIZED); // never a reset
    Step();
    EXPECT_FALSE(g_DisplayState.resetPending);
    PushWindowEvent(SDL_WINDOWEVENT_RESIZED);
    Step();
    EXPECT_TRUE(g_DisplayState.resetPending);
    EXPECT_TRUE(g_DisplayState.keepPosition);
    EXPECT_EQ(g_DisplayState.requestedWidth, 800);
    EXPECT_EQ(g_DisplayState.requestedHeight, 600);

    // While fullscreen is requested size messages change nothing.
    g_DisplayState.resetPending = false;
    Window_SetFullscreen(true);
    g_DisplayState.resetPending = false;
    SDL_SetWindowSize(w, 700, 500);
    PushWindowEvent(SDL_WINDOWEVENT_RESIZED);
    Step();
    EXPECT_FALSE(g_DisplayState.resetPending);
    Window_SetSize(300, 200);
    EXPECT_EQ(g_DisplayState.requestedWidth, 800);
}

TEST_F(GameWindow, SetSizeRequestsAResetOnlyForANewSize)
{
    g_DisplayState.resetPending = false;
    Window_SetSize(640, 480);
    EXPECT_EQ(g_DisplayState.requestedWidth, 640);
    EXPECT_FALSE(g_DisplayState.resetPending);
    Window_SetSize(320, 240);
    EXPECT_EQ(g_DisplayState.requestedHeight, 240);
    EXPECT_TRUE(g_DisplayState.resetPending);
}

TEST_F(GameWindow, FocusDecidesWhetherTheMouseCanBeMoved)
{
    int x, y;
    Window_SetMousePosition(5, 6);
    PushWindowEvent(SDL_WINDOWEVENT_FOCUS_LOST);
    Step();
    EXPECT_EQ(WindowShared.windowActive, 0);
    Window_SetMousePosition(33, 44);
    SDL_GetMouseState(&x, &y);
    EXPECT_EQ(x, 5);
    PushWindowEvent(SDL_WINDOWEVENT_FOCUS_GAINED);
    Step();
    EXPECT_EQ(WindowShared.windowActive, 1);
    Window_SetMousePosition(33, 44);
    SDL_GetMouseState(&x, &y);
    EXPECT_EQ(x, 33);
    EXPECT_EQ(y, 44);
}

TEST_F(GameWindow, ClosingTheWindowEndsTheRun)
{
    PushWindowEvent(SDL_WINDOWEVENT_CLOSE);
    ProcessMessages();
    EXPECT_FALSE(Window_Exists());
    EXPECT_FALSE(g_Running);
}

// A game stuck in a loop still pumps the messages at its counted branches:
// closing the window there ends the loop, and no run starts after it until
// the runner has acted on the stop (its end events, which nothing stops).
TEST_F(GameWindow, ClosingTheWindowEndsAStuckLoop)
{
    g_ScriptRunner.processMessages = ProcessMessages;
    PushWindowEvent(SDL_WINDOWEVENT_CLOSE);
    zktest::RunAsm("Top:\nb Top\n");
    EXPECT_FALSE(Window_Exists());
    EXPECT_FALSE(g_Running);
    EXPECT_TRUE(VM_StopTaken());
    zktest::RunAsm("Again:\nb Again\n"); // it does not start
    VM_HoldStopRequests(true);
    EXPECT_FALSE(VM_StopTaken());
    // A quit still queued and a termination signal stop no run while held:
    // a loop over several counted branches runs to its end.
    host::Events_PostQuit();
    OS_StopRequested = 1;
    SValue r = zktest::RunAsm("push.l 20000\npop.v.l local.n\nTop:\npush.v local.n\npush.e 1\nsub.i.v\n"
                              "pop.v.v local.n\npush.v local.n\npush.e 0\nsgt.i.v\nbt Top\npush.v local.n\n");
    EXPECT_EQ(r.kind & 0xFFFFFFu, (uint32_t)VALUE_REAL);
    EXPECT_EQ(r.val, 0.0);
    VM_HoldStopRequests(false);
    OS_StopRequested = 0;
    host::Events_DropQuits();
    g_ScriptRunner.processMessages = nullptr;
}

TEST_F(GameWindow, CaptionCursorAndPosition)
{
    Window_SetCaption("Caf\xC3\xA9");
    EXPECT_STREQ(Window_GetCaption(), "Caf\xC3\xA9");
    EXPECT_STREQ(SDL_GetWindowTitle(static_cast<SDL_Window*>(Window_GetHandle())), "Caf\xC3\xA9");
    Window_SetCaption(nullptr);
    EXPECT_STREQ(Window_GetCaption(), "");

    for (int kind : {5, -3, -23, -22, 0})
    {
        Window_SetCursor(kind);
        EXPECT_EQ(Window_GetCursor(), kind);
    }

    Window_SetPosition(12, 34);
    EXPECT_EQ(Window_GetX(), 12);
    EXPECT_EQ(Window_GetY(), 34);
    g_DisplayState.desktopWidth = 1000;
    g_DisplayState.desktopHeight = 700;
    g_DisplayState.outerWidth = 641;
    g_DisplayState.outerHeight = 480;
    Window_Center();
    EXPECT_EQ(Window_GetX(), 179); // (1000 - 641) / 2, truncated
    EXPECT_EQ(Window_GetY(), 110);
}

TEST(KeyboardHook, SwallowsWindowsKeysInFullscreenAndAltF4)
{
    WindowShared = {};
    WindowShared.windowActive = 1;
    EXPECT_EQ(Window_KeyboardHook(0, 0x100, 91, 0), 0);
    WindowShared.fullscreenActive = 1;
    EXPECT_EQ(Window_KeyboardHook(0, 0x100, 91, 0), 1);
    EXPECT_EQ(Window_KeyboardHook(1, 0x100, 91, 0), 0); // only hook code 0
    g_Running = true;
    EXPECT_EQ(Window_KeyboardHook(0, 0x104, 115, 0x20), 1);
    EXPECT_FALSE(g_Running);
    WindowShared.windowActive = 0;
    EXPECT_EQ(Window_KeyboardHook(0, 0x100, 92, 0), 0);
    WindowShared = {};
}
