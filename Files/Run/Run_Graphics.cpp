// The runner's side of the graphics device: what the device layer asks of
// the window and the command line, and the display reset of the frame loop.
#include "Graphics/Graphics_Services.h"
#include "Graphics/Graphics_Transition.h"
#include "Run/Run_Game.h"
#include "Run/Run_CommandLine.h"
#include "Run/Run_Dialog.h"
#include "Run/Run_GameFile.h"
#include "Run/Run_Main.h"
#include "Run/Run_Graphics.h"
#include "Run/Run_Window.h"

#include <cstring>

namespace
{
bool HasSwitch(const char* name)
{
    if (std::strcmp(name, "-software") == 0) return g_Switches.software;
    if (std::strcmp(name, "-intel") == 0) return g_Switches.intelWorkaround1;
    if (std::strcmp(name, "-vanillaGFX") == 0) return g_Switches.vanillaGFX;
    return false;
}
} // namespace

void Run_InstallGraphicsHooks()
{
    GraphicsHooks& h = g_GraphicsHooks;
    h.processMessages = [] { ProcessMessages(); };
    h.windowCaption = Window_GetCaption;
    h.hasSwitch = HasSwitch;
    h.resizableWindow = [] { return (g_GameFile.infoFlags & 0x40) != 0; };
    h.windowActive = [] { return WindowShared.windowActive != 0; };
    g_TransitionHooks.drawCurrentRoom = Run_DrawRoomForTransition;
    g_TransitionHooks.frameShown = []
    {
        ProcessMessages();
        return g_Running;
    };
}

// Hands the window's requests (size, position, full screen) to the device
// reset and takes back the sizes it settled on.
bool Run_DisplayReset()
{
    DisplayState& d = g_DisplayState;
    DeviceStateRecord& s = DeviceState;
    s.requestFullscreen = Window_GetFullscreen();
    // While an asynchronous dialog is open (or waits its turn) the game stays
    // in a window, the dialog in sight: full screen asked for meanwhile (Alt+
    // Enter, the game's call) comes once the last one is answered, as after
    // a box (the frame loop).
    const bool heldWindowed = s.requestFullscreen && DialogQueue_ShownId() >= 0;
    if (heldWindowed)
    {
        s.requestFullscreen = false;
        s.leftFullscreenForDialog = true;
    }
    if (d.requestedWidth != -1)
    {
        s.resetWidth = d.requestedWidth;
        s.resetHeight = d.requestedHeight;
    }
    if (heldWindowed && !s.fullscreen && d.requestedWidth == -1)
    {
        // Nothing changes.
        d.keepPosition = false;
        d.resetPending = false;
        return true;
    }
    s.keepPosition = d.keepPosition;
    // The windowed size kept for the way back: none when the game started in
    // full screen (it comes back to a window of its own size then), also
    // when it returns to full screen after a box.
    if (s.requestFullscreen && !s.fullscreen && g_WindowRestoreWidth > 0)
    {
        s.rememberedWidth = g_WindowRestoreWidth;
        s.rememberedHeight = g_WindowRestoreHeight;
    }
    bool ok = GR_D3D_Reset();
    d.requestedWidth = d.requestedHeight = -1;
    d.keepPosition = false;
    d.resetPending = false;
    Run_SyncDisplayState();
    Dialog_KeepInSight();
    return ok;
}

void Run_SyncDisplayState()
{
    DisplayState& d = g_DisplayState;
    d.backBufferWidth = DeviceState.backBufferWidth;
    d.backBufferHeight = DeviceState.backBufferHeight;
    // The client size the device settled on is the one the window's size
    // requests are compared with from now on.
    if (DeviceState.device != nullptr && DeviceState.clientWidth > 0 && DeviceState.clientHeight > 0)
        Window_RecordClientSize(DeviceState.clientWidth, DeviceState.clientHeight);
    WindowShared.fullscreenActive = DeviceState.fullscreenActive ? 1 : 0;
    Graphics_MultisampleMask = DeviceState.multisampleMask;
}
