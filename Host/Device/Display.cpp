/*
 * Reads display modes from SDL and passes each one through Fill, so that reading the current mode,
 * listing modes and matching a wanted one agree on depth and refresh. Nothing is kept between
 * calls. Until SDL's video subsystem is running, the mode functions return false and the screen
 * size is 640 x 480.
 */
#include "Host/Device/Display.h"
#include "Host/Window/Window.h"

#include <SDL.h>

namespace host
{
namespace
{
void Fill(const SDL_DisplayMode& m, DisplayModeInfo* out)
{
    out->width = m.w;
    out->height = m.h;
    // SDL counts only the bits in use, so a 32-bit pixel without alpha reports 24 and is given as
    // 32.
    out->bitsPerPixel = (int)SDL_BITSPERPIXEL(m.format) == 24 ? 32 : (int)SDL_BITSPERPIXEL(m.format);
    out->refresh = m.refresh_rate > 0 ? m.refresh_rate : 60;
}
} // namespace

bool Display_GetCurrent(uint32_t adapter, DisplayModeInfo* out)
{
    *out = {0, 0, 640, 480, 8, 60};
    // On a false return the defaults above stay in out.
    if (!SDL_WasInit(SDL_INIT_VIDEO)) return false;
    SDL_DisplayMode m;
    if (SDL_GetDesktopDisplayMode((int)adapter, &m) != 0) return false;
    Fill(m, out);
    SDL_Rect r;
    if (SDL_GetDisplayBounds((int)adapter, &r) == 0)
    {
        out->x = r.x;
        out->y = r.y;
    }
    return true;
}

bool Display_GetMode(uint32_t adapter, int n, DisplayModeInfo* out)
{
    if (!SDL_WasInit(SDL_INIT_VIDEO) || n < 0) return false;
    SDL_DisplayMode m;
    if (SDL_GetDisplayMode((int)adapter, n, &m) != 0) return false;
    *out = {};
    Fill(m, out);
    return true;
}

bool Display_ChangeMode(int width, int height, int refresh, int bits, bool apply)
{
    if (!SDL_WasInit(SDL_INIT_VIDEO)) return false;
    int count = SDL_GetNumDisplayModes(0);
    for (int i = 0; i < count; ++i)
    {
        SDL_DisplayMode m;
        if (SDL_GetDisplayMode(0, i, &m) != 0) continue;
        DisplayModeInfo d{};
        Fill(m, &d);
        // Compared after Fill, so asking for 60 Hz also matches a mode whose rate SDL gives as 0.
        if ((width > 0 && d.width != width) || (height > 0 && d.height != height) ||
            (refresh > 0 && d.refresh != refresh) || (bits > 0 && d.bitsPerPixel != bits))
            continue;
        if (apply)
        {
            SDL_Window* w = SDL_GL_GetCurrentWindow();
            if (w) SDL_SetWindowDisplayMode(w, &m);
        }
        return true;
    }
    return false;
}

void Display_ScreenSize(int* width, int* height)
{
    int x, y, w = 0, h = 0;
    // An empty size counts as unknown, even when the bounds were read.
    const bool known = SDL_WasInit(SDL_INIT_VIDEO) && Screen_GetBounds(&x, &y, &w, &h) && w > 0 && h > 0;
    *width = known ? w : 640;
    *height = known ? h : 480;
}
} // namespace host
