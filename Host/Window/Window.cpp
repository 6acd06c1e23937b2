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

int CodeErrorDialog(const char* text, bool canIgnore)
{
    const int def = canIgnore ? 0 : 1;
    if (!HasDisplay())
    {
        std::fprintf(stderr, "%s\n", text ? text : "");
        std::fflush(stderr);
        return def;
    }
    enum
    {
        kAbort = 3,
        kIgnore = 4,
        kCopy = 1063,
        kClear = 1064,
    };
    const char* shown = text ? text : "";
    bool cleared = false;
    for (;;)
    {
        SDL_MessageBoxButtonData buttons[4];
        int count = 0;
        buttons[count++] = {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT, kAbort, "Abort"};
        if (canIgnore) buttons[count++] = {0, kIgnore, "Ignore"};
        buttons[count++] = {0, kCopy, "Copy"};
        buttons[count++] = {0, kClear, "Clear"};
        SDL_MessageBoxData data{};
        data.flags = SDL_MESSAGEBOX_ERROR;
        data.title = "Code Error";
        data.message = shown;
        data.numbuttons = count;
        data.buttons = buttons;
        int hit = -1;
        if (SDL_ShowMessageBox(&data, &hit) != 0)
        {
            std::fprintf(stderr, "%s\n", shown);
            return def;
        }
        if (hit == kAbort) return 1;
        if (hit == kIgnore) return 0;
        if (hit == kCopy)
        {
            if (!cleared && text != nullptr) SDL_SetClipboardText(text);
            continue;
        }
        if (hit == kClear)
        {
            cleared = true;
            shown = " ";
        }
        // Closing the box without a button answers nothing: show it again.
    }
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
