#include "Host/Window/Window.h"

#include <SDL.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace host
{
namespace
{
bool g_eventsUp = false;
}

bool HasDisplay()
{
    const char* driver = std::getenv("SDL_VIDEODRIVER");
    if (driver != nullptr && (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0))
        return false;
    const char* x = std::getenv("DISPLAY");
    const char* w = std::getenv("WAYLAND_DISPLAY");
    return (x != nullptr && *x) || (w != nullptr && *w);
}

int MessageBox(const char* caption, const char* text, int kind)
{
    int def = (kind == kMessageBoxYesNo) ? kIdYes : kIdOk;
    if (!HasDisplay())
    {
        if (caption != nullptr && *caption)
            std::fprintf(stderr, "%s: %s\n", caption, text ? text : "");
        else
            std::fprintf(stderr, "%s\n", text ? text : "");
        std::fflush(stderr);
        return def;
    }
    SDL_MessageBoxButtonData buttons[2];
    int count = 0;
    if (kind == kMessageBoxYesNo)
    {
        buttons[0] = {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT, kIdYes, "Yes"};
        buttons[1] = {SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, kIdNo, "No"};
        count = 2;
    }
    else if (kind == kMessageBoxOkCancel)
    {
        buttons[0] = {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT, kIdOk, "OK"};
        buttons[1] = {SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, kIdCancel, "Cancel"};
        count = 2;
    }
    else
    {
        buttons[0] = {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT | SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, kIdOk,
                      "OK"};
        count = 1;
    }
    SDL_MessageBoxData data{};
    data.flags = SDL_MESSAGEBOX_INFORMATION;
    data.title = caption ? caption : "";
    data.message = text ? text : "";
    data.numbuttons = count;
    data.buttons = buttons;
    int hit = def;
    if (SDL_ShowMessageBox(&data, &hit) != 0)
    {
        std::fprintf(stderr, "%s: %s\n", data.title, data.message);
        return def;
    }
    return hit < 0 ? def : hit;
}

bool Events_Init()
{
    if (g_eventsUp) return true;
    if (SDL_InitSubSystem(SDL_INIT_EVENTS) != 0) return false;
    g_eventsUp = true;
    return true;
}

void Events_Shutdown()
{
    if (!g_eventsUp) return;
    SDL_QuitSubSystem(SDL_INIT_EVENTS);
    g_eventsUp = false;
}

EventKind Events_Poll()
{
    if (!g_eventsUp) return EventKind::None;
    SDL_Event e;
    if (!SDL_PollEvent(&e)) return EventKind::None;
    if (e.type == SDL_QUIT) return EventKind::Quit;
    return EventKind::Other;
}

void Events_PostQuit()
{
    if (!g_eventsUp) return;
    SDL_Event e{};
    e.type = SDL_QUIT;
    SDL_PushEvent(&e);
}
} // namespace host
