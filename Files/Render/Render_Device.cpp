// The one graphics device: adapters and their display modes, creation with
// its fallback, resets and window-mode switches, the scene of each frame and
// its present, and the display services of the display_ functions.
#include "Render/Render_API.h"
#include "Host/Device/Display.h"
#include "Host/Device/DeviceImage.h"
#include "Host/Window/Window.h"
#include "Platform/Platform_Console.h"
#include "Platform/Platform_Memory.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

GraphicsHooks g_GraphicsHooks;
DeviceStateRecord DeviceState;

namespace
{
// Without an installed hook a switch counts as absent, so the defaults apply.
bool HasSwitch(const char* name)
{
    return g_GraphicsHooks.hasSwitch && g_GraphicsHooks.hasSwitch(name);
}
} // namespace

// The caption falls back to an empty one both when no hook is set and when the hook returns null.
void Graphics_MessageBox(const char* text)
{
    const char* caption = g_GraphicsHooks.windowCaption ? g_GraphicsHooks.windowCaption() : "";
    host::MessageBox(caption ? caption : "", text, host::kMessageBoxOk);
}

// The mode lists go first, because the table that holds their pointers is freed after them. The
// count of zero keeps later readers such as Graphics_FindDisplayMode away from the freed table.
void Graphics_FreeAdapters()
{
    for (int i = 0; i < DeviceState.adapterCount; ++i)
        ZK_FREE(DeviceState.adapters[i].modes);
    ZK_FREE(DeviceState.adapters);
    DeviceState.adapters = nullptr;
    DeviceState.adapterCount = 0;
}

// Builds the table from scratch, so pointers into the old one, such as a mode from
// Graphics_FindDisplayMode, end here. Adapters without a hardware device are skipped and the rest
// packed together, so a table index need not equal the ordinal: if ordinal 0 is rejected, ordinal
// 1 sits in slot 0. Without an interface or adapters the table stays empty.
void Graphics_EnumAdapters()
{
    Graphics_FreeAdapters();
    host::Direct3D* d3d = DeviceState.d3d;
    if (d3d == nullptr) return;
    uint32_t count = d3d->GetAdapterCount();
    if (count == 0) return;
    DisplayAdapter* table = static_cast<DisplayAdapter*>(ZK_ALLOC(sizeof(DisplayAdapter) * count));
    int kept = 0;
    for (uint32_t ordinal = 0; ordinal < count; ++ordinal)
    {
        DisplayAdapter& a = table[kept];
        if (host::Failed(d3d->GetDeviceCaps(ordinal, host::DEVTYPE_HAL, &a.caps)) ||
            a.caps.DeviceType != host::DEVTYPE_HAL)
        {
            // The caps were written straight into the slot, and the next ordinal uses the same
            // slot because kept has not moved on.
            std::memset(&a, 0, sizeof a);
            continue;
        }
        a.groupCount = a.caps.NumberOfAdaptersInGroup;
        host::AdapterIdentifier id;
        if (!host::Failed(d3d->GetAdapterIdentifier(ordinal, 0, &id)))
        {
            std::snprintf(a.description, sizeof a.description, "%s", id.Description);
            std::snprintf(a.deviceName, sizeof a.deviceName, "%s", id.DeviceName);
        }
        a.ordinal = ordinal;
        host::DisplayModeInfo mode;
        // If the system cannot tell the current mode, 640x480 with 8 bits at 60 Hz stands in, so
        // the desktop fields are filled either way.
        if (!host::Display_GetCurrent(ordinal, &mode)) mode = {0, 0, 640, 480, 8, 60};
        a.desktopX = mode.x;
        a.desktopY = mode.y;
        a.desktopWidth = mode.width;
        a.desktopHeight = mode.height;
        a.desktopBits = mode.bitsPerPixel;
        a.desktopRefresh = mode.refresh;
        // Count the 16- and 32-bit modes, then fill them in the system's order.
        uint32_t n = 0;
        host::DisplayModeInfo m;
        for (int i = 0; host::Display_GetMode(ordinal, i, &m); ++i)
            if (m.bitsPerPixel == 16 || m.bitsPerPixel == 32) ++n;
        a.modes = n ? static_cast<DisplayModeEntry*>(ZK_ALLOC(sizeof(DisplayModeEntry) * n)) : nullptr;
        uint32_t filled = 0;
        // The system is asked twice, so the bound on filled keeps a list that grew in between from
        // running past the array. If it shrank, modeCount takes the number really written.
        for (int i = 0; filled < n && host::Display_GetMode(ordinal, i, &m); ++i)
        {
            if (m.bitsPerPixel != 16 && m.bitsPerPixel != 32) continue;
            DisplayModeEntry& e = a.modes[filled++];
            e.width = (int16_t)m.width;
            e.height = (int16_t)m.height;
            e.bitsPerPixel = (uint8_t)m.bitsPerPixel;
            e.refresh = (uint8_t)m.refresh;
            // This is the index in the system's own list, counting the skipped modes too. If mode
            // 0 has 8 bits and mode 1 has 32, the first entry stored here carries 1.
            e.modeNumber = (uint16_t)i;
            e.adapter = ordinal;
        }
        a.modeCount = filled;
        // Bit 1 marks a desktop that stands upright, taller than it is wide.
        if (a.desktopWidth < a.desktopHeight) a.flags |= 1;
        // Direct3D 9 reports a group of zero adapters for a subordinate head. Bit 2 marks such a
        // head for the linking pass below, which can run only when the slots of the table are
        // final.
        if (a.groupCount == 0)
        {
            a.flags |= 2;
            a.masterOrdinal = a.caps.MasterAdapterOrdinal;
        }
        ++kept;
    }
    // Subordinates form a list headed at their master.
    for (int i = 0; i < kept; ++i)
    {
        DisplayAdapter& s = table[i];
        if (!(s.flags & 2)) continue;
        // The search is by ordinal, not by slot, since rejected adapters shift the slots. A
        // subordinate whose master was not kept finds no match and joins no list.
        for (int j = 0; j < kept; ++j)
        {
            DisplayAdapter& m = table[j];
            if (j == i || m.ordinal != s.masterOrdinal) continue;
            s.master = &m;
            // Each one is put in front of those already linked, so with the master in slot 0 and
            // subordinates in slots 1 and 2 the chain runs 0, 2, 1.
            s.nextSubordinate = m.nextSubordinate;
            m.nextSubordinate = &s;
            break;
        }
    }
    DeviceState.adapters = table;
    DeviceState.adapterCount = kept;
}

// Looks at the first table entry only. A mode that covers the wanted size in both directions is
// preferred; failing that, the one closest in area is taken. The result points into the adapter
// table and is null when there are no adapters or no listed modes.
const DisplayModeEntry* Graphics_FindDisplayMode(int w, int h)
{
    if (DeviceState.adapterCount == 0) return nullptr;
    const DisplayAdapter& a = DeviceState.adapters[0];
    const DisplayModeEntry* best = nullptr;
    int bestH = 999999999, bestW = 999999999;
    for (uint32_t i = 0; i < a.modeCount; ++i)
    {
        const DisplayModeEntry& m = a.modes[i];
        int eh = m.height - h, ew = m.width - w;
        // Both excesses must shrink for a mode to replace the best one. For 1000x700, 1024x768
        // leaves 24 and 68; a later 1280x720 leaves 280 and 20 and is passed over. Among modes of
        // equal size the first listed stays.
        if (eh >= 0 && ew >= 0 && eh < bestH && ew < bestW)
        {
            best = &m;
            bestH = eh;
            bestW = ew;
        }
    }
    if (best) return best;
    // Here no mode is large enough, so areas are compared as a ratio. For 4000x3000, 1920x1080 has
    // about 0.17 of the area and a distance of about 0.83. On a tie a 32-bit mode beats one of
    // another depth, and between two 32-bit modes the refresh nearer 60 wins.
    double target = (double)w * (double)h, bestDistance = 99999999.0;
    for (uint32_t i = 0; i < a.modeCount; ++i)
    {
        const DisplayModeEntry& m = a.modes[i];
        double d = std::fabs(1.0 - ((double)m.width * (double)m.height) / target);
        if (d < bestDistance)
        {
            best = &m;
            bestDistance = d;
        }
        else if (d == bestDistance && best && m.bitsPerPixel == 32 &&
                 (best->bitsPerPixel != 32 || std::abs(60 - m.refresh) < std::abs(60 - best->refresh)))
            best = &m;
    }
    return best;
}

// Reads the description of the first adapter, so the adapter table must be filled before. It only
// turns the two settings on; values already set by the -intel switch stay when the name does not
// match.
void Graphics_DetectManualClears()
{
    if (HasSwitch("-vanillaGFX") || DeviceState.adapterCount == 0) return;
    char text[512];
    std::snprintf(text, sizeof text, "%s", DeviceState.adapters[0].description);
    // The description is a copy, so the table keeps its original spelling. The cast matters
    // because tolower is undefined for negative char values.
    for (char* p = text; *p; ++p)
        *p = (char)std::tolower((unsigned char)*p);
    if (std::strstr(text, "intel") == nullptr) return;
    DeviceState.manualClear = DeviceState.smallBatch = true;
    DebugConsole->Output("Switching to manual clears\n");
}

// Bits of info: 1 full screen, 2 vertical sync, 4 software vertex processing, 8 interpolation, 16
// keep aspect, 0x40 a sizeable frame. Returns false after a message when the interface or the
// desktop mode cannot be had, but ends the process when both attempts at a device fail.
bool Graphics_CreateDevice(void* window, int width, int height, uint32_t info)
{
    DeviceStateRecord& s = DeviceState;
    s.window = window;
    // A device made for a window shows it at its first present, also when an
    // earlier device of the process already showed another one.
    s.showWindowPending = true;
    // No desktop window manager library here: the plain interface and its pools.
    s.plainInterface = true;
    uint32_t interval = host::PRESENT_INTERVAL_IMMEDIATE;
    if (info & 2)
    {
        s.vsync = true;
        interval = host::PRESENT_INTERVAL_DEFAULT;
    }
    if (info & 8)
    {
        s.interpolate = true;
        std::memset(s.stageInterpolate, 1, sizeof s.stageInterpolate);
    }
    bool software = (info & 4) || HasSwitch("-software");
    // Direct3D 9 may switch the calling thread's floating-point unit to single precision; the
    // preserve flag keeps double calculations elsewhere in the program at full precision.
    uint32_t behaviour = software ? host::CREATE_SOFTWARE_VERTEXPROCESSING | host::CREATE_FPU_PRESERVE
                                  : host::CREATE_HARDWARE_VERTEXPROCESSING | host::CREATE_FPU_PRESERVE;
    if (info & 16) s.keepAspect = true;
    if (HasSwitch("-intel")) s.manualClear = s.smallBatch = true;

    DebugConsole->Output("Create D3D9 interface\n");
    s.d3d = host::Direct3DCreate9(32);
    if (s.d3d == nullptr)
    {
        Graphics_MessageBox("Failed to create Direct3D 9 device");
        return false;
    }
    DebugConsole->Output("Enumerate Adapters\n");
    // The table has to exist before the next two calls, which read the first adapter's description
    // and its modes.
    Graphics_EnumAdapters();
    Graphics_DetectManualClears();
    // Only the adapter is taken from the mode found. The back buffer keeps the requested size, or
    // the screen's size in full screen, even when the mode is larger.
    const DisplayModeEntry* mode = Graphics_FindDisplayMode(width, height);
    uint32_t adapter = mode ? mode->adapter : 0;
    // Full screen covers the monitor the window is on.
    if ((info & 1) && s.adapterCount > 0) host::Display_ScreenSize(&width, &height);
    DebugConsole->Output("Selected Resolution: %dx%d\n", width, height);
    DebugConsole->Output("Get Current Desktop Display Mode\n");
    host::DisplayMode desktop;
    if (host::Failed(s.d3d->GetAdapterDisplayMode(adapter, &desktop)))
    {
        Graphics_MessageBox("Failed to retrieve display mode.");
        return false;
    }
    DebugConsole->Output("Prepare to create device\n");
    // This refers to the stored parameters, not a copy. WindowedMode changes some fields and
    // resets with the rest as they were left here, including the depth format of whichever attempt
    // succeeded.
    host::PresentParameters& pp = s.present;
    pp = {};
    pp.BackBufferWidth = (uint32_t)width;
    pp.BackBufferHeight = (uint32_t)height;
    pp.BackBufferFormat = host::FMT_A8R8G8B8;
    // The copy swap effect permits just one back buffer.
    pp.BackBufferCount = 1;
    pp.SwapEffect = host::SWAPEFFECT_COPY;
    pp.EnableAutoDepthStencil = 1;
    pp.AutoDepthStencilFormat = host::FMT_D24S8;
    pp.PresentationInterval = interval;
    pp.DeviceWindow = window;
    bool fullscreen = (info & 1) != 0;
    pp.Windowed = fullscreen ? 0 : 1;
    // The three flags start out equal. Later requestFullscreen is the wish WindowedMode carries
    // out, and fullscreenActive tells it whether the window was in full screen before.
    s.fullscreen = s.fullscreenActive = s.requestFullscreen = fullscreen;
    // The style the window was made with: a popup for a full-screen start.
    s.windowStyle = fullscreen ? 0x90000000u : (info & 0x40) ? 0x10CF0000u : 0x10CA0000u;
    s.multisample = 0;
    s.swapEffect = host::SWAPEFFECT_COPY;
    DebugConsole->Output("Creating D3D device - ARGB=32bit, D24S8, SwapEffect=Copy, %s\n",
                         software ? "Software vertex processing" : "Hardware vertex processing");
    if (host::Failed(s.d3d->CreateDevice(adapter, host::DEVTYPE_HAL, window, behaviour, &pp, &s.device)))
    {
        // The second attempt asks for less: 16-bit depth without stencil, the discard swap effect
        // and software vertex processing, whatever info asked for.
        pp.AutoDepthStencilFormat = host::FMT_D16;
        pp.SwapEffect = host::SWAPEFFECT_DISCARD;
        DebugConsole->Output(
            "Creating D3D device - ARGB=32bit, D16, SwapEffect=Discard, Software Vertex Processing\n");
        if (host::Failed(s.d3d->CreateDevice(
                adapter, host::DEVTYPE_HAL, window,
                host::CREATE_SOFTWARE_VERTEXPROCESSING | host::CREATE_FPU_PRESERVE, &pp, &s.device)))
        {
            Graphics_MessageBox(
                "Failed to create Direct3D Screen requirements and that your drivers are up-to-date. "
                "If your graphics card has little memory, try switching your computer to a lower "
                "resolution.");
            // Leaving here means the code below can use the device without testing it.
            std::exit(-1);
        }
    }
    DebugConsole->Output("Creating screen render target\n");
    s.backBufferWidth = width;
    s.backBufferHeight = height;
    DebugConsole->Output("Get Device Caps\n");
    s.device->GetDeviceCaps(&s.caps);
    s.multisampleMask = 0;
    // Each sample count is its own bit in the mask, so support for 2 and 4 samples gives 6.
    for (uint32_t n : {2u, 4u, 8u, 16u})
        if (!host::Failed(
                s.d3d->CheckDeviceMultiSampleType(0, host::DEVTYPE_HAL, desktop.Format, 1, n, nullptr)))
            s.multisampleMask |= (int)n;
    // The limit is kept between 1 and 4: a device that reports 8 targets gets 4, and one that
    // reports 0 gets 1.
    s.renderTargetLimit = (int)(s.caps.NumSimultaneousRTs < 4 ? s.caps.NumSimultaneousRTs : 4);
    if (s.renderTargetLimit < 1) s.renderTargetLimit = 1;
    // A width of -1 means that no new size is waiting for WindowedMode.
    s.resetWidth = s.resetHeight = -1;
    DebugConsole->Output("Graphics initialisation end...\n");
    return true;
}

namespace Graphics
{
// A scene depth of 0 is what BeginFrame needs to open a frame. The font is loaded only when there
// is a device, and once, since an existing font ends the function early.
void StartDeviceLayer()
{
    DeviceState.sceneDepth = 0;
    if (g_GraphicsHooks.overlayInit) g_GraphicsHooks.overlayInit();
    std::memset(g_DeviceStates.cache, 0xFF, sizeof g_DeviceStates.cache);
    std::memset(g_DeviceStates.saved, 0xFF, sizeof g_DeviceStates.saved);
    std::memset(g_DeviceStates.samplers, 0xFF, sizeof g_DeviceStates.samplers);
    if (DeviceState.device == nullptr || DeviceState.debugFont) return;
    // The debug font lies in the current directory; without it there is no font.
    FILE* f = std::fopen("font.png", "rbe");
    if (f == nullptr) return;
    std::vector<uint8_t> bytes;
    uint8_t buf[4096];
    size_t n;
    // Reading in pieces spares asking for the file size: 10000 bytes arrive as 4096, 4096 and
    // 1808.
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
        bytes.insert(bytes.end(), buf, buf + n);
    std::fclose(f);
    // Textures in the managed pool survive a device reset, so WindowedMode need not load the font
    // again. ShutdownDeviceLayer releases it.
    host::CreateTextureFromFileInMemoryEx(
        DeviceState.device, bytes.data(), (uint32_t)bytes.size(), host::D3DX_DEFAULT, host::D3DX_DEFAULT,
        host::D3DX_DEFAULT, 0, host::D3DX_DEFAULT, host::POOL_MANAGED, nullptr, &DeviceState.debugFont);
}

// Takes things down in the reverse order of their dependence: targets and font before the device,
// the device before the interface. The nulled device pointer makes later calls such as BeginFrame
// and Present return early.
void ShutdownDeviceLayer()
{
    Surface_PopAllTargets();
    if (DeviceState.debugFont) DeviceState.debugFont->Release();
    DeviceState.debugFont = nullptr;
    if (DeviceState.device) DeviceState.device->Release();
    DeviceState.device = nullptr;
    if (DeviceState.d3d) DeviceState.d3d->Release();
    DeviceState.d3d = nullptr;
    Graphics_FreeAdapters();
}
} // namespace Graphics

// Switches both ways, to whatever requestFullscreen says, and also applies a new size,
// multisampling or vertical sync by resetting the device. A false result means there was no
// device, no desktop mode, or two failed resets; a waiting size is then still stored and is used
// by the next call.
bool WindowedMode()
{
    DeviceStateRecord& s = DeviceState;
    bool fullscreen = s.requestFullscreen;
    // A remembered size takes precedence over a waiting one, and is used up by the first switch to
    // a window.
    if (!fullscreen && s.rememberedWidth != -1)
    {
        s.resetWidth = s.rememberedWidth;
        s.resetHeight = s.rememberedHeight;
        s.rememberedWidth = s.rememberedHeight = -1;
    }
    DebugConsole->Output("--Reset Begin\n");
    DebugConsole->Output("Restore Target\n");
    // Direct3D 9 refuses a reset while references to default-pool surfaces are held, so render
    // targets are given up first.
    Surface_PopAllTargets();
    if (s.device == nullptr) return false;
    DebugConsole->Output("Check Display Mode\n");
    host::DisplayMode desktop;
    if (host::Failed(s.d3d->GetAdapterDisplayMode(0, &desktop))) return false;
    // SetMultisample stores its count without asking the device, so support is tested here.
    // Without it the pair for plain drawing is restored.
    if (host::Failed(s.d3d->CheckDeviceMultiSampleType(0, host::DEVTYPE_HAL, desktop.Format, 1,
                                                       (uint32_t)s.multisample, nullptr)))
    {
        s.multisample = 0;
        s.swapEffect = host::SWAPEFFECT_COPY;
    }
    host::PresentParameters& pp = s.present;
    pp.PresentationInterval = s.vsync ? host::PRESENT_INTERVAL_DEFAULT : host::PRESENT_INTERVAL_IMMEDIATE;
    DebugConsole->Output("Free Screen Texture\n");
    DebugConsole->Output("Toggle Fullscreen/windowed mode settings\n");
    int w = s.backBufferWidth, h = s.backBufferHeight;
    bool hasReset = s.resetWidth != -1;
    if (hasReset)
    {
        w = s.resetWidth;
        h = s.resetHeight;
    }
    s.fullscreen = fullscreen;
    if (fullscreen)
    {
        // Read before the flag is overwritten, because only a window that was already in full
        // screen may keep its placement.
        const bool wasFullscreen = s.fullscreenActive;
        s.fullscreenActive = true;
        pp.Windowed = 0;
        s.windowStyle = 0x90000000u;
        // The monitor the window is on, as it is now (the screen may have
        // changed its size since the game started). A window already in full
        // screen keeps the size it has: a window manager or another program
        // that moved it or changed its size had it settle there.
        int px, py, pw = 0, ph = 0;
        if (wasFullscreen && host::GameWindow_GetPlacement(&px, &py, &pw, &ph) && pw > 0 && ph > 0)
        {
            w = pw;
            h = ph;
        }
        else if (s.adapterCount > 0)
            host::Display_ScreenSize(&w, &h);
        s.backBufferWidth = w;
        s.backBufferHeight = h;
    }
    else
    {
        pp.Windowed = 1;
        s.fullscreenActive = false;
        // A style of 0 or 0x01000000 is left alone, and then neither frame call after the reset
        // applies. The popup style of full screen is replaced here.
        if (s.windowStyle != 0 && s.windowStyle != 0x01000000u)
            s.windowStyle = g_GraphicsHooks.resizableWindow && g_GraphicsHooks.resizableWindow()
                                ? 0x10CF0000u
                                : 0x10CA0000u;
        if (!hasReset)
        {
            w = s.windowedWidth;
            h = s.windowedHeight;
            s.clientWidth = w;
            s.clientHeight = h;
        }
    }
    pp.SwapEffect = s.swapEffect;
    pp.BackBufferWidth = (uint32_t)w;
    pp.BackBufferHeight = (uint32_t)h;
    pp.MultiSampleType = (uint32_t)s.multisample;
    DebugConsole->Output("Execute Reset()\n");
    host::HRESULT hr = s.device->Reset(&pp);
    if (host::Failed(hr))
    {
        DebugConsole->Output("Reset() Failed: %X\n", (unsigned)hr);
        s.multisample = 0;
        // The fallback is written to the device state as well as the parameters, so later resets
        // begin with it.
        s.swapEffect = pp.SwapEffect = host::SWAPEFFECT_DISCARD;
        pp.MultiSampleType = 0;
        DebugConsole->Output("Change SWAP+Multisample type effect, try Reset() again\n");
        if (host::Failed(s.device->Reset(&pp))) return false;
    }
    if (hasReset)
    {
        s.backBufferWidth = s.resetWidth;
        s.backBufferHeight = s.resetHeight;
        if (g_GraphicsHooks.setScreenSize) g_GraphicsHooks.setScreenSize(s.resetWidth, s.resetHeight);
    }
    if (!fullscreen)
    {
        DebugConsole->Output("WindowedMode: Setup window prefs\n");
        int ww = hasReset ? s.resetWidth : s.windowedWidth, wh = hasReset ? s.resetHeight : s.windowedHeight;
        // Window, client and back buffer sizes are brought into line, so a later switch without a
        // waiting size returns to this one.
        s.windowedWidth = s.clientWidth = s.backBufferWidth = ww;
        s.windowedHeight = s.clientHeight = s.backBufferHeight = wh;
        // A window that was made for full screen gets the frame of a windowed
        // game. It always takes the size; one the user or the game placed
        // (keep-position) stays where it is, any other is centred.
        if (s.windowStyle == 0x10CF0000u)
            host::GameWindow_SetStyle(host::kWindowSizeable);
        else if (s.windowStyle == 0x10CA0000u)
            host::GameWindow_SetStyle(host::kWindowFramed);
        host::GameWindow_SetClientSize(ww, wh);
        if (!s.keepPosition)
        {
            // The frame (where it is known) is centred with the window.
            int sx, sy, sw, sh, fl, ft, fr, fb;
            // With a 1920x1080 screen at 0,0, a client of 800x600 and frame edges of 8, 31, 8 and
            // 8, the client lands at x = 1104 / 2 + 8 = 560 and y = 441 / 2 + 31 = 251. The frame
            // is added back because the position set is that of the client area.
            host::GameWindow_GetFrame(&fl, &ft, &fr, &fb);
            if (host::Screen_GetBounds(&sx, &sy, &sw, &sh))
                host::GameWindow_SetClientPosition(sx + (sw - ww - fl - fr) / 2 + fl,
                                                   sy + (sh - wh - ft - fb) / 2 + ft);
        }
        if (g_GraphicsHooks.setScreenSize) g_GraphicsHooks.setScreenSize(ww, wh);
        // Keeping the position holds for one reset; the next one centres the window unless it is
        // asked for again.
        s.keepPosition = false;
    }
    else if (hasReset)
    {
        // A size given in full screen is stored as the window's size for the next switch back.
        s.windowedWidth = s.resetWidth;
        s.windowedHeight = s.resetHeight;
    }
    // The contents of the buffers are undefined after a reset, so they are cleared before anything
    // shows.
    Graphics::Clear(0, 1.0f, 0, 7);
    s.resetWidth = s.resetHeight = -1;
    DebugConsole->Output("--Reset End\n");
    if (g_GraphicsHooks.settingsInit) g_GraphicsHooks.settingsInit();
    return true;
}

namespace Graphics
{
// Opens the scene only at depth 0, so a nested call does nothing. A needed reset comes before
// BeginScene, and the depth is raised last.
void BeginFrame()
{
    DeviceStateRecord& s = DeviceState;
    if (s.device == nullptr || s.sceneDepth != 0) return;
    host::HRESULT hr = s.device->TestCooperativeLevel();
    // A lost device cannot be reset until it reports that it is ready, so the plain interface
    // waits for that second code.
    bool reset = s.plainInterface ? hr == host::D3DERR_DEVICENOTRESET
                                  : (hr == host::D3DERR_DEVICELOST || hr == host::D3DERR_DEVICENOTRESET);
    if (reset && g_GraphicsHooks.reset) g_GraphicsHooks.reset();
    // Tested again because the reset hook may have given up the device.
    if (s.device == nullptr) return;
    s.device->BeginScene();
    Surface_PopAllTargets();
    host::GameWindow_GetClientSize(&s.clientWidth, &s.clientHeight);
    if (g_GraphicsHooks.overlayFrameStart) g_GraphicsHooks.overlayFrameStart();
    g_TextureSwaps = 0;
    g_Batch.drawCalls = 0;
    ++s.sceneDepth;
}

// Works only at depth 1, the partner of a BeginFrame that succeeded. The first flush puts the
// game's drawing down before the overlay, and the later ones send what is still batched before its
// target is popped and the scene closed.
void EndFrame()
{
    DeviceStateRecord& s = DeviceState;
    if (s.device == nullptr || s.sceneDepth != 1) return;
    GraphicsFlush();
    if (g_GraphicsHooks.overlayDraw) g_GraphicsHooks.overlayDraw();
    --s.sceneDepth;
    GraphicsFlush();
    // Targets the game left pushed are unwound to the last one, which is popped separately so that
    // a flush follows it.
    if (Surface_TargetDepth() != 1)
        while (Surface_TargetDepth() > 1)
            Surface_PopTarget();
    Surface_PopTarget();
    GraphicsFlush();
    EndBatchFrame();
    s.device->EndScene();
    Surface_PopAllTargets();
}

// The memory step runs even without a device. A false result covers both a missing device and a
// failed present; BeginFrame checks the device's condition at the next frame.
bool Present()
{
    MemoryManager::EndFrameForLargeBlocks();
    if (DeviceState.device == nullptr) return false;
    ShowPendingWindow();
    return !host::Failed(DeviceState.device->Present(nullptr, nullptr, nullptr, nullptr));
}

// True only when this call finished showing the window. Messages are handled after each of the ten
// tries, and an early return leaves the request standing.
bool ShowPendingWindow()
{
    if (!DeviceState.showWindowPending) return false;
    for (int i = 0; i < 10; ++i)
    {
        // Still waiting for the window manager: shown at a later present.
        if (!host::GameWindow_Show()) return false;
        if (g_GraphicsHooks.processMessages) g_GraphicsHooks.processMessages();
    }
    DeviceState.showWindowPending = false;
    return true;
}

// An open scene is closed around the reset and opened again, so the caller can go on drawing. The
// dialog flag is set only when full screen was really left.
void RestoreWindowed()
{
    ShowPendingWindow();
    if (!DeviceState.fullscreen) return;
    DeviceState.requestFullscreen = false;
    DeviceState.leftFullscreenForDialog = true;
    bool sceneOpen = DeviceState.sceneDepth > 0;
    if (sceneOpen) EndFrame();
    WindowedMode();
    if (sceneOpen) BeginFrame();
}

void SetViewport(int x, int y, int width, int height)
{
    if (DeviceState.device == nullptr) return;
    host::Viewport v{(uint32_t)x, (uint32_t)y, (uint32_t)width, (uint32_t)height, 0.0f, 1.0f};
    DeviceState.device->SetViewport(&v);
}

// Only stores the choice, which WindowedMode applies at its next reset. Direct3D 9 allows
// multisampling only with the discard swap effect, so the two are set together; other counts turn
// it off.
void SetMultisample(int count)
{
    uint8_t c = (uint8_t)count;
    if (c == 2 || c == 4 || c == 8 || c == 16)
    {
        DeviceState.multisample = c;
        DeviceState.swapEffect = host::SWAPEFFECT_DISCARD;
    }
    else
    {
        DeviceState.multisample = 0;
        DeviceState.swapEffect = host::SWAPEFFECT_COPY;
    }
}

// Takes effect when WindowedMode next builds its presentation interval.
void SetVSync(bool flag)
{
    DeviceState.vsync = flag;
}

// The low 16 bits hold the major and minor version, the high ones the shader kind. 0xFFFE0200
// becomes 0x200, version 2.0, and passes; 0xFFFE0104 becomes 0x104 and does not. The caps are
// filled by Graphics_CreateDevice.
bool ShadersSupported()
{
    return (DeviceState.caps.VertexShaderVersion & 0xFFFF) >= 0x200 &&
           (DeviceState.caps.PixelShaderVersion & 0xFFFF) >= 0x200;
}

void ReportFrameRates()
{
    if (g_GraphicsHooks.overlayPrintFrameRates) g_GraphicsHooks.overlayPrintFrameRates();
}

void FinishInit() {}

int GetDisplayWidth()
{
    int w, h;
    host::Display_ScreenSize(&w, &h);
    return w;
}

int GetDisplayHeight()
{
    int w, h;
    host::Display_ScreenSize(&w, &h);
    return h;
}

// Asks about display 0 and gives -1 when its mode cannot be read.
int GetDisplayFrequency()
{
    host::DisplayModeInfo m;
    return host::Display_GetCurrent(0, &m) ? m.refresh : -1;
}

int GetDisplayColourDepth()
{
    host::DisplayModeInfo m;
    return host::Display_GetCurrent(0, &m) ? m.bitsPerPixel : -1;
}

bool TestDisplayMode(int width, int height, int frequency, int bits)
{
    return host::Display_ChangeMode(width, height, frequency, bits, false);
}

bool ChangeDisplayMode(int width, int height, int frequency, int bits)
{
    return host::Display_ChangeMode(width, height, frequency, bits, true);
}

// Passes 0 for the values it does not set, as the two setters below do.
bool SetDisplaySize(int width, int height)
{
    return ChangeDisplayMode(width, height, 0, 0);
}

bool SetDisplayFrequency(int frequency)
{
    return ChangeDisplayMode(0, 0, frequency, 0);
}

bool SetDisplayColourDepth(int bits)
{
    return ChangeDisplayMode(0, 0, 0, bits);
}

int GetMouseDisplayX()
{
    int x, y;
    host::Mouse_GetScreenPosition(&x, &y);
    return x;
}

int GetMouseDisplayY()
{
    int x, y;
    host::Mouse_GetScreenPosition(&x, &y);
    return y;
}

// Ignored while the window is inactive or no hook can tell. The warp takes client coordinates, so
// a screen x of 500 with the client area at 120 becomes 380.
void SetMouseDisplayPosition(int x, int y)
{
    if (!g_GraphicsHooks.windowActive || !g_GraphicsHooks.windowActive()) return;
    int cx, cy;
    host::GameWindow_GetClientPosition(&cx, &cy);
    host::GameWindow_WarpMouse(x - cx, y - cy);
}
} // namespace Graphics
